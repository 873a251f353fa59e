#include "print_commands.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPrinter>
#include <QProgressDialog>
#include <QStandardPaths>
#include <functional>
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

// Why an export into path is refused: what the file is, for the user.
QString programFileRefused(const QString& path, const QString& kind) {
    return QStringLiteral("Файл %1 — %2: в него нельзя записать выгрузку. Выберите другое имя.")
        .arg(QDir::toNativeSeparators(path), kind);
}

// Asks for the file of an export; empty when the user cancelled. A file of
// the programs is refused with a message, and the box opens again for
// another name.
QString askFile(const PrintSource& source, Services& services, const QString& caption,
                const QString& extension, const QString& filter, QString* chosenFilter = nullptr) {
    const QString suggested = suggestedFile(source, extension);
    for (;;) {
        const QString path = services.saveFileName(caption, suggested, filter, chosenFilter);
        if (path.isEmpty())
            return path;
        const QString kind = programFileKind(path, source.profile, services);
        if (kind.isEmpty())
            return path;
        services.messageBox(programFileRefused(path, kind), source.profile.title);
    }
}

// path with its symbolic links resolved, also where the file or the folders
// before it do not exist yet: the nearest present folder is made canonical
// and the names after it are kept, and a link whose target is missing is
// followed to where it points.
QString sameFile(const QString& path) {
    const QString absolute = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    QString current = absolute;
    QStringList missing;  // the names below current, outermost first
    for (int links = 0; links < 40;) {
        const QFileInfo info(current);
        const QString canonical = info.canonicalFilePath();
        if (!canonical.isEmpty()) {
            missing.prepend(canonical);
            return QDir::cleanPath(missing.join(QLatin1Char('/')));
        }
        if (info.isSymLink() && !info.symLinkTarget().isEmpty()) {
            current = QDir::cleanPath(info.symLinkTarget());
            ++links;
            continue;
        }
        const QString parent = QDir::cleanPath(info.absolutePath());
        if (parent == current)
            break;
        missing.prepend(info.fileName());
        current = parent;
    }
    return absolute;
}

bool sameName(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

bool inFolder(const QString& resolved, const QString& folder) {
    const QString inside = sameFile(folder) + QLatin1Char('/');
    return resolved.startsWith(inside, Qt::CaseInsensitive);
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
        if (entry.isSymbolicLink() && sameName(sameFile(entry.filePath()), file))
            return true;
    }
    return false;
}

const QString kJournalKind = QStringLiteral("журнал программы");
const QString kOwnFileKind = QStringLiteral("служебный файл программы");

// What the file at path, spelled as it stands, is to the programs sharing the
// journal folder: kJournalKind, kOwnFileKind, or the empty text.
QString kindOfName(const QString& path, const JournalProfile& profile, const Services& services) {
    const QString folder = services.programFolder() + QLatin1Char('/');
    const QString file = sameFile(path);
    const auto is = [&](const QString& name) {
        return !name.isEmpty() && sameName(file, sameFile(folder + name));
    };
    if (is(profile.dataFile) || is(profile.neighbourDataFile) ||
        inFolder(file, folder + QLatin1String(kArchiveFolder)) ||
        inFolder(file, folder + QLatin1String(kBackupFolder)))
        return kJournalKind;
    // the lock, its note and the temporary files of a save (the one being
    // written, the whole one waiting for its rename on a share, the old
    // journal an exchange set aside) sit beside their journal, wherever a link
    // keeps it
    const QString name = QFileInfo(file).fileName();
    for (const char* suffix :
         {".lock", ".lock.who", ".saving", ".saved", ".replaced", ".removing"}) {
        if (name.endsWith(QLatin1String(suffix), Qt::CaseInsensitive))
            return kOwnFileKind;
    }
    if (is(profile.settingsFile) || is(profile.neighbourSettingsFile))
        return kOwnFileKind;
    return QString();
}

}  // namespace

QString askExportFile(const PrintSource& source, Services& services, const QString& caption,
                      const QString& ending, const QString& filter) {
    return askFile(source, services, caption, ending, filter);
}

QString journalTitle(const PrintSource& source, const Services& services) {
    if (source.journalPath.isEmpty())
        return QString();
    if (sameFile(source.journalPath) == sameFile(currentJournalPath(source.profile, services)))
        return QStringLiteral("текущий год");
    return QStringLiteral("архив ") + QFileInfo(source.journalPath).completeBaseName();
}

QString sheetTitle(const PrintSource& source, const Services& services) {
    if (source.journalPath.isEmpty())
        return QStringLiteral("Журнал");
    if (sameFile(source.journalPath) == sameFile(currentJournalPath(source.profile, services)))
        return QStringLiteral("Журнал %1").arg(services.today().year());
    return QStringLiteral("Архив ") + QFileInfo(source.journalPath).completeBaseName();
}

PrintHeading printHeading(const PrintSource& source, const Services& services) {
    return {QStringLiteral("%1 (%2)").arg(source.profile.caption, source.profile.title),
            journalTitle(source, services), services.today()};
}

QString programFileKind(const QString& path, const JournalProfile& profile,
                        const Services& services) {
    const QString folder = services.programFolder() + QLatin1Char('/');
    // a journal folder copied to Windows must keep its journals too
    for (const QString& spelling : {path, asWindowsReadsIt(path)}) {
        const QString kind = kindOfName(spelling, profile, services);
        if (!kind.isEmpty())
            return kind;
    }
    if (linkedFrom(path, folder + QLatin1String(kArchiveFolder)) ||
        linkedFrom(path, folder + QLatin1String(kBackupFolder)))
        return kJournalKind;
    return QString();
}

bool isSameFile(const QString& a, const QString& b) {
    return sameName(sameFile(a), sameFile(b));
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
        const QString kind =
            file.isEmpty() ? QString() : programFileKind(file, source.profile, services);
        if (!kind.isEmpty()) {
            failure = programFileRefused(file, kind);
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

// Runs an export with the wait pointer, and tells a failure.
void runExport(const PrintSource& source, Services& services,
               const std::function<ExportResult()>& write) {
    services.setWaitPointer(true);
    const ExportResult result = write();
    services.setWaitPointer(false);
    if (!result.ok)
        services.messageBox(result.error, source.profile.title);
}

void exportGridCsv(const PrintSource& source, Services& services) {
    const QString plain = QStringLiteral("CSV (*.csv)");
    const QString forExcel = QStringLiteral("CSV для Excel (разделитель ;) (*.csv)");
    QString chosen;
    const QString path =
        askFile(source, services, QStringLiteral("Экспорт для таблиц"), QStringLiteral(".csv"),
                plain + QStringLiteral(";;") + forExcel, &chosen);
    if (path.isEmpty())
        return;
    const char separator = chosen == forExcel ? ';' : ',';
    runExport(source, services, [&] { return writeCsvFile(source.grid, path, separator); });
}

#ifdef JOURNALS_HAVE_XLSX
void exportGridXlsx(const PrintSource& source, Services& services) {
    const QString path = askFile(source, services, QStringLiteral("Экспорт в Excel"),
                                 QStringLiteral(".xlsx"), QStringLiteral("Книга Excel (*.xlsx)"));
    if (path.isEmpty())
        return;
    runExport(source, services,
              [&] { return writeXlsxFile(source.grid, path, sheetTitle(source, services)); });
}
#endif
