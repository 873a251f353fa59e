#include "print_commands.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPrinter>
#include <QProgressDialog>
#include <QStandardPaths>
#include <memory>
#include <optional>

#include "grid_export.h"
#include "grid_model.h"
#include "journal_commands.h"
#include "journal_profile.h"
#include "services.h"

namespace {

// Work shorter than this shows no progress box.
constexpr qint64 kProgressDelayMs = 500;

// The progress of a long printout in a box with «Отмена», shown once the
// work has run kProgressDelayMs.
class ProgressBox {
  public:
    ProgressBox(QWidget* parent, QString title) : parent_(parent), title_(std::move(title)) {
        clock_.start();
    }

    bool operator()(int page, int pages) {
        if (!dialog_) {
            if (clock_.elapsed() < kProgressDelayMs)
                return true;
            dialog_ = std::make_unique<QProgressDialog>(parent_);
            dialog_->setObjectName(QStringLiteral("PrintProgress"));
            dialog_->setWindowTitle(title_);
            dialog_->setCancelButtonText(QStringLiteral("Отмена"));
            dialog_->setWindowModality(Qt::WindowModal);
            dialog_->setAutoClose(false);
            dialog_->setAutoReset(false);
            dialog_->setMinimumDuration(0);
            dialog_->show();
        }
        dialog_->setRange(0, pages);
        dialog_->setLabelText(pages == 0
                                  ? QStringLiteral("Подготовка страниц…")
                                  : QStringLiteral("Страница %1 из %2").arg(page).arg(pages));
        dialog_->setValue(page);
        QCoreApplication::processEvents();
        return !dialog_->wasCanceled();
    }

  private:
    QWidget* parent_;
    QString title_;
    QElapsedTimer clock_;
    std::unique_ptr<QProgressDialog> dialog_;
};

std::optional<PrintScope> askScope(const PrintSource& source, Services& services,
                                   const QString& question) {
    const DueCounts counts = source.grid.dueCounts();
    QString text = question;
    if (!source.grid.dueRule().isEmpty())
        text += QLatin1Char('\n') + dueSummary(counts, source.grid.dueDays());
    const int answer =
        services.choose(text, source.profile.title,
                        {QString::fromUtf8(kWholeJournalAnswer), QString::fromUtf8(kDueOnlyAnswer),
                         QStringLiteral("Отмена")},
                        counts.total() > 0 ? 1 : 0);
    if (answer == 0)
        return PrintScope::WholeJournal;
    if (answer == 1)
        return PrintScope::DueOnly;
    return std::nullopt;
}

// The file a journal's export is offered as: NAME.ext in the user's documents.
QString suggestedFile(const PrintSource& source, const QString& extension) {
    const QString journal =
        source.journalPath.isEmpty() ? source.profile.dataFile : source.journalPath;
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty())
        folder = QDir::homePath();
    return QDir(folder).filePath(QFileInfo(journal).completeBaseName() + extension);
}

// Why an export into the journal file at path is refused.
QString journalFileRefused(const QString& path) {
    return QStringLiteral(
               "Файл %1 — журнал программы: в него нельзя записать выгрузку. Выберите другое "
               "имя.")
        .arg(QDir::toNativeSeparators(path));
}

// Asks for the file of an export; empty when the user cancelled. A journal
// file is refused with a message, and the box opens again for another name.
QString askFile(const PrintSource& source, Services& services, const QString& caption,
                const QString& extension, const QString& filter) {
    const QString suggested = suggestedFile(source, extension);
    for (;;) {
        const QString path = services.saveFileName(caption, suggested, filter);
        if (path.isEmpty() || !isJournalFile(path, source.profile, services))
            return path;
        services.messageBox(journalFileRefused(path), source.profile.title);
    }
}

QString sameFile(const QString& path) {
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return QDir::cleanPath(canonical.isEmpty() ? info.absoluteFilePath() : canonical);
}

bool inFolder(const QString& path, const QString& folder) {
    const QString inside = sameFile(folder) + QLatin1Char('/');
    return sameFile(path).startsWith(inside, Qt::CaseInsensitive);
}

// The path as Windows reads it: each name without the dots and spaces at its
// end, which Windows drops, so that "dorvik.csv." names dorvik.csv there.
QString asWindowsReadsIt(const QString& path) {
    QStringList names = QDir::cleanPath(QFileInfo(path).absoluteFilePath()).split(QLatin1Char('/'));
    for (QString& name : names) {
        qsizetype end = name.size();
        while (end > 0 &&
               (name.at(end - 1) == QLatin1Char('.') || name.at(end - 1) == QLatin1Char(' ')))
            --end;
        if (end > 0)
            name.truncate(end);
    }
    return names.join(QLatin1Char('/'));
}

// Whether the present file at path is one that a symbolic link in folder
// names: a journal kept elsewhere and linked into the folder.
bool linkedFrom(const QString& path, const QString& folder) {
    if (!QFileInfo::exists(path))
        return false;
    const QString file = sameFile(path);
    for (const QFileInfo& entry :
         QDir(folder).entryInfoList(QDir::Files | QDir::Hidden | QDir::System)) {
        if (entry.isSymbolicLink() &&
            sameFile(entry.filePath()).compare(file, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

// Whether path, spelled as it stands, names the current journal or a file in
// the "Archive" or "Backup" folder.
bool namesJournalFile(const QString& path, const JournalProfile& profile,
                      const Services& services) {
    const QString folder = services.programFolder();
    return sameFile(path).compare(sameFile(currentJournalPath(profile, services)),
                                  Qt::CaseInsensitive) == 0 ||
           inFolder(path, folder + QLatin1Char('/') + QLatin1String(kArchiveFolder)) ||
           inFolder(path, folder + QLatin1Char('/') + QLatin1String(kBackupFolder));
}

}  // namespace

QString journalTitle(const PrintSource& source, const Services& services) {
    if (source.journalPath.isEmpty())
        return QString();
    if (sameFile(source.journalPath) == sameFile(currentJournalPath(source.profile, services)))
        return QStringLiteral("текущий год");
    return QStringLiteral("архив ") + QFileInfo(source.journalPath).completeBaseName();
}

PrintHeading printHeading(const PrintSource& source, const Services& services) {
    return {QStringLiteral("%1 (%2)").arg(source.profile.caption, source.profile.title),
            journalTitle(source, services), services.today()};
}

bool isJournalFile(const QString& path, const JournalProfile& profile, const Services& services) {
    const QString folder = services.programFolder();
    // a journal folder copied to Windows must keep its journals too
    return namesJournalFile(path, profile, services) ||
           namesJournalFile(asWindowsReadsIt(path), profile, services) ||
           linkedFrom(path, folder + QLatin1Char('/') + QLatin1String(kArchiveFolder)) ||
           linkedFrom(path, folder + QLatin1Char('/') + QLatin1String(kBackupFolder));
}

void printGrid(QWidget* parent, const PrintSource& source, Services& services) {
    const std::optional<PrintScope> scope =
        askScope(source, services, QStringLiteral("Что напечатать?"));
    if (!scope)
        return;
    const GridPrintout printout(source.grid, *scope, printHeading(source, services));
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageLayout(printout.pageLayout());
    printer.setDocName(source.profile.title);
    QString failure;
    services.printPreview(printer, [&](QPrinter* target) {
        // the print box may send the pages into a file: never over a journal,
        // which the printer would empty before its first page
        const QString file = target->outputFileName();
        if (!file.isEmpty() && isJournalFile(file, source.profile, services)) {
            failure = journalFileRefused(file);
            return;
        }
        ProgressBox progress(parent, source.profile.title);
        if (printout.print(*target, std::ref(progress)) == PrintResult::Failed)
            failure = QStringLiteral("Не удалось напечатать: принтер не принял страницы.");
    });
    if (!failure.isEmpty())
        services.messageBox(failure, source.profile.title);
}

void saveGridPdf(QWidget* parent, const PrintSource& source, Services& services) {
    const std::optional<PrintScope> scope =
        askScope(source, services, QStringLiteral("Что сохранить в PDF?"));
    if (!scope)
        return;
    const QString path = askFile(source, services, QStringLiteral("Сохранить в PDF"),
                                 QStringLiteral(".pdf"), QStringLiteral("PDF (*.pdf)"));
    if (path.isEmpty())
        return;
    const GridPrintout printout(source.grid, *scope, printHeading(source, services));
    ProgressBox progress(parent, source.profile.title);
    const ExportResult result =
        writePdfFile(printout, path, source.profile.caption, std::ref(progress));
    if (!result.ok && !result.cancelled)
        services.messageBox(result.error, source.profile.title);
}

void exportGridCsv(const PrintSource& source, Services& services) {
    const QString path = askFile(source, services, QStringLiteral("Экспорт для таблиц"),
                                 QStringLiteral(".csv"), QStringLiteral("CSV (*.csv)"));
    if (path.isEmpty())
        return;
    services.setWaitPointer(true);
    const ExportResult result = writeCsvFile(source.grid, path);
    services.setWaitPointer(false);
    if (!result.ok)
        services.messageBox(result.error, source.profile.title);
}
