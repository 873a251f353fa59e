#include "journal_commands.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <utility>
#include <vector>

#include "cell_table.h"

#include "file_operations.h"
#include "grid_model.h"
#include "journal_backup.h"
#include "journal_file.h"
#include "journal_format.h"
#include "journal_session.h"
#include "recovery_copy.h"
#include "russian_plural.h"
#include "services.h"

namespace {

// Sets the grid up for a load: the profile's columns and header, the header
// row and one empty data row.
void prepareGrid(GridModel& grid, const JournalProfile& profile, bool resetSizes) {
    grid.setCols(profile.loadCols);
    grid.setRows(1);
    if (resetSizes) {
        grid.setColWidth(0, profile.firstColWidth);
        grid.setRowHeight(0, kHeaderRowHeightTwips);
    }
    grid.appendRow();
    grid.setFormatString(profile.loadHeader);
    grid.setRow(1);
    grid.setCol(0);
}

QString sessionKey(const QString& path) {
    return QFileInfo(path).absoluteFilePath();
}

// Reads path into the grid, set up by prepare once the file is read and
// parsed, so that a read that fails for want of memory leaves the grid as it
// was. When the file cannot be read, the session keeps its name and reason
// receives why.
bool readIntoGrid(GridModel& grid, const JournalProfile& profile, JournalSession& session,
                  const QString& path, QString* reason, const std::function<void()>& prepare) {
    QByteArray bytes;
    const JournalFileResult result = readJournalFile(path, bytes);
    const QString key = sessionKey(path);
    if (!result.ok) {
        if (!session.unreadJournals.contains(key))
            session.unreadJournals.append(key);
        *reason = result.reason;
        return false;
    }
    CellTable table = readJournal(std::move(bytes), profile.loadCols);
    session.unreadJournals.removeAll(key);
    prepare();
    grid.replaceDataRows(std::move(table));
    // the reader stops in the last row read
    if (grid.rows() > 1) {
        grid.setRow(grid.rows() - 1);
        grid.setCol(grid.cols() - 1);
    }
    return true;
}

// A load's message: its first line, and the reason on a second when known.
QString withReason(const QString& message, const QString& reason) {
    return reason.isEmpty() ? message : message + QLatin1Char('\n') + reason;
}

// Whether the user lets the save go on when path is a journal that this
// window could not read.
bool mayReplaceUnread(const JournalProfile& profile, Services& services,
                      const JournalSession& session, const QString& path) {
    const QFileInfo info(path);
    if (!session.unreadJournals.contains(sessionKey(path)) || !info.exists())
        return true;
    return services.question(QStringLiteral("Журнал %1 не был прочитан. Записать таблицу из окна "
                                            "поверх него?")
                                 .arg(info.fileName()),
                             profile.title, QStringLiteral("Записать"), QStringLiteral("Отмена"));
}

// Whether the user lets the save go on when columns past the saved fields
// hold data.
bool mayDropColumns(const GridModel& grid, const JournalProfile& profile, Services& services,
                    int fieldCount) {
    if (fieldCount < 0 || grid.cols() <= fieldCount)
        return true;
    bool data = false;
    for (int c = fieldCount; c < grid.cols() && !data; ++c)
        data = !grid.isColumnEmpty(c);
    if (!data)
        return true;
    const int first = fieldCount + 1;
    const int last = grid.cols();
    const QString text =
        first == last ? QStringLiteral(
                            "Колонка %1 не сохраняется в журнал, а в ней есть данные. Сохранить "
                            "без неё?")
                            .arg(first)
                      : QStringLiteral(
                            "Колонки %1–%2 не сохраняются в журнал, а в них есть данные. "
                            "Сохранить без них?")
                            .arg(first)
                            .arg(last);
    return services.question(text, profile.title, QStringLiteral("Сохранить"),
                             QStringLiteral("Отмена"));
}

// "1 ячейке", "3 ячейках", "21 ячейке": a count of cells after "в".
QString inCells(int count) {
    return QString::number(count) + QLatin1Char(' ') +
           russianPlural(count, QStringLiteral("ячейке"), QStringLiteral("ячейках"),
                         QStringLiteral("ячейках"));
}

QString describeReport(const QString& path, const JournalWriteReport& report) {
    QStringList parts;
    if (report.unencodableCells > 0) {
        parts << QStringLiteral(
                     "в %1 есть знаки, которых нет в кодировке Windows-1251: "
                     "они записаны с заменой на «?». Первая такая ячейка: %2.")
                     .arg(inCells(report.unencodableCells),
                          cellName(report.firstRow, report.firstCol));
    }
    if (report.separatorCells > 0) {
        parts << QStringLiteral(
                     "в %1 есть знаки «;» или переводы строки: они записаны "
                     "пробелами. Первая такая ячейка: %2.")
                     .arg(inCells(report.separatorCells),
                          cellName(report.firstSeparatorRow, report.firstSeparatorCol));
    }
    return QStringLiteral("Файл %1 сохранён, но %2")
        .arg(QDir::toNativeSeparators(path), parts.join(QStringLiteral(" Кроме того, ")));
}

QString fileName(const QString& path) {
    return QFileInfo(path).fileName();
}

// How long Save As waits for another copy that saves the same archive.
constexpr int kArchiveLockWaitMs = 2000;

// Whether a save onto path may go on at all: the file can be replaced, and
// this window is not locked out of it. Tells the user why when it may not.
// A save onto an archive takes archiveLock for the time of its write.
bool mayReplace(const JournalProfile& profile, Services& services, JournalSession& session,
                const QString& path, bool isCurrent, JournalLock& archiveLock) {
    // a save bound to fail takes no lock and makes no backup
    if (const QString reason = services.folderReadOnlyReason(); !reason.isEmpty()) {
        services.messageBox(reason + QStringLiteral("\nЖурнал на диске остался таким, каким был."),
                            profile.title);
        return false;
    }
    const JournalFileResult replaceable = checkJournalReplaceable(path);
    if (!replaceable.ok) {
        services.messageBox(
            replaceable.error + QStringLiteral("\nЖурнал на диске остался таким, каким был."),
            profile.title);
        return false;
    }
    if (!isCurrent) {
        switch (archiveLock.acquire(kArchiveLockWaitMs)) {
            case JournalLock::Result::Held:
                return true;
            case JournalLock::Result::HeldByOther:
                services.messageBox(
                    QStringLiteral("Файл %1 сейчас сохраняет %2. Файл не сохранён.")
                        .arg(QDir::toNativeSeparators(path), describeHolder(archiveLock.holder())),
                    profile.title);
                return false;
            case JournalLock::Result::Unavailable:
                services.messageBox(
                    QStringLiteral("Не удалось сохранить файл %1: %2.\nЖурнал на "
                                   "диске остался таким, каким был.")
                        .arg(QDir::toNativeSeparators(path), archiveLock.unavailableReason()),
                    profile.title);
                return false;
        }
    }
    switch (session.lock(path)) {
        case JournalLock::Result::Held:
            return true;
        case JournalLock::Result::HeldByOther: {
            QString text = QStringLiteral(
                               "Журнал %1 открыт только для чтения: его держит %2. "
                               "Изменения в него не записаны.")
                               .arg(fileName(path), describeHolder(session.holder()));
            if (profile.offersSaveAs)
                text += QStringLiteral(" Их можно сохранить в архив кнопкой «Сохранить как».");
            services.messageBox(text, profile.title);
            return false;
        }
        case JournalLock::Result::Unavailable: {
            QString text =
                QStringLiteral(
                    "Не удалось сохранить файл %1: журнал открыт только для чтения, "
                    "%2.\nЖурнал на диске остался таким, каким был.")
                    .arg(QDir::toNativeSeparators(path), session.lockUnavailableReason());
            if (profile.offersSaveAs)
                text += QStringLiteral(
                    " Изменения можно сохранить в архив кнопкой «Сохранить "
                    "как».");
            services.messageBox(text, profile.title);
            return false;
        }
    }
    return false;
}

// Whether the user lets the save go on over a file that another program
// changed since this window loaded or saved it; writing over loses what that
// program wrote, so Return keeps it.
bool mayOverwriteChanged(const JournalProfile& profile, Services& services,
                         const JournalSession& session, const QString& path) {
    if (!session.changedOnDisk(path))
        return true;
    return services.question(
        QStringLiteral("Файл %1 изменён другой программой после загрузки. Записать поверх?")
            .arg(fileName(path)),
        profile.title, QStringLiteral("Записать"), QStringLiteral("Отмена"));
}

// Chooses the backup that the save of the file at path keeps the file as;
// tells the user why when it cannot. made receives the backup, its path
// empty when none is needed.
bool backUp(const JournalProfile& profile, Services& services, const QString& path,
            BackupMade* made) {
    const BackupMade backup =
        makeBackup(path, backupFolderOf(path, currentJournalPath(profile, services), services),
                   QDateTime::currentDateTime(), BackupMethod::Replaced);
    if (!backup.result.ok) {
        services.messageBox(backup.result.error +
                                QStringLiteral("\nЖурнал не сохранён и остался таким, каким был."),
                            profile.title);
        return false;
    }
    *made = backup;
    return true;
}

// Puts in the grid what a save of fieldCount fields wrote where it wrote
// other than the cell held (separators, characters the code page lacks), so
// that the grid is the journal and the next save has nothing to tell.
void keepWrittenTexts(GridModel& grid, int fieldCount) {
    const int columns = std::min(fieldCount < 0 ? grid.cols() : fieldCount, grid.cols());
    if (columns <= 0 || grid.rows() < 2)
        return;
    grid.editCells(0, columns - 1, [&](CellTable& cells) {
        for (int c = 0; c < columns; ++c) {
            std::vector<std::pair<int, QString>> changed;
            cells.forEachInColumn(c, 1, cells.rowCount() - 1, [&](int r, const CellText& text) {
                // byte texts are written as they are
                if (!text.isBytes()) {
                    QString written = writtenText(text.wideView());
                    if (written != text.wideView())
                        changed.emplace_back(r, std::move(written));
                }
                return true;
            });
            for (const auto& [r, text] : changed)
                cells.setText(r, c, text);
        }
    });
}

// Writes the grid's data rows to path; tells the user when the file was not
// written or when some texts could not be kept as they are. True when the
// file was written.
bool writeGrid(GridModel& grid, const JournalProfile& profile, Services& services,
               JournalSession& session, const QString& path, bool isCurrent) {
    const int fieldCount = profile.savedFields.writerCount();
    // held for the time of this write only
    JournalLock archiveLock(path);
    BackupMade backup;
    if (!mayReplace(profile, services, session, path, isCurrent, archiveLock) ||
        !mayReplaceUnread(profile, services, session, path) ||
        !mayDropColumns(grid, profile, services, fieldCount) ||
        !mayOverwriteChanged(profile, services, session, path) ||
        !backUp(profile, services, path, &backup)) {
        return false;
    }
    JournalWriteReport report;
    const JournalFileResult result = saveJournalWithBackup(
        path,
        [&](QIODevice& file) {
            return writeJournal(
                grid.cells(), 1, fieldCount,
                [&](const char* data, qsizetype size) { return file.write(data, size) == size; },
                &report);
        },
        backup);
    // the journal now holds what the window shows; only now are the oldest
    // backups removed. A save that did not replace the journal leaves the
    // backups as they were.
    if (result.ok) {
        session.unreadJournals.removeAll(sessionKey(path));
        rotateBackups(path, backupFolderOf(path, currentJournalPath(profile, services), services),
                      backup.path);
    } else {
        discardBackup(backup.path);
    }

    // the current cell ends on the last cell written
    if (grid.rows() > 1) {
        grid.setRow(grid.rows() - 1);
        grid.setCol(std::min(profile.savedFields.countFor(grid.cols()), grid.cols()) - 1);
    }

    if (!result.ok) {
        services.messageBox(
            result.error + QStringLiteral("\nЖурнал на диске остался таким, каким был."),
            profile.title);
        return false;
    }
    session.remember(path);
    if (report.unencodableCells > 0 || report.separatorCells > 0) {
        keepWrittenTexts(grid, fieldCount);
        services.messageBox(describeReport(path, report), profile.title);
    }
    return true;
}

// Removes what interrupted saves left: of the current journal at path (its
// lock held), and of every archive whose lock can be taken now; saves of the
// journal itself, of its backups (and the dropped backups whose removal was
// cut short) and of its recovery copy.
void removeInterruptedSaves(const Services& services, const QString& path) {
    removeInterruptedSave(path);
    removeInterruptedBackups(path, backupFolderOf(path, path, services));
    keepInterruptedExchange(path, backupFolderOf(path, path, services));
    removeInterruptedRecoveryCopy(path, services);
    // archives with a temporary file of their own, of a backup or of a recovery copy
    const QDir archives(archiveFolder(services));
    QStringList names;
    for (const QString& name :
         archives.entryList({QStringLiteral("*.csv.saving")}, QDir::Files | QDir::Hidden))
        names << name.chopped(int(qstrlen(".csv.saving")));
    // or the journal an exchange left, or a whole new one a share's replace left
    for (const char* suffix : {".csv.replaced", ".csv.saved"}) {
        for (const QString& name : archives.entryList({QLatin1Char('*') + QLatin1String(suffix)},
                                                      QDir::Files | QDir::Hidden))
            names << name.chopped(int(qstrlen(suffix)));
    }
    static const QRegularExpression backupLeft(
        QStringLiteral("^(.+)\\.\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d(?:-\\d+|\\.\\d+)?\\."
                       "csv\\.(?:[A-Za-z0-9]{6}|removing)$"));
    // an archive's backup or copy is named with the archive folder before the name
    const auto archiveName = [](const QString& stem) {
        const QString prefix = QLatin1String(kArchiveFolder) + QLatin1Char('.');
        return stem.startsWith(prefix) ? stem.mid(prefix.size()) : stem;
    };
    for (const QString& name :
         QDir(backupFolder(services))
             .entryList({QStringLiteral("*.csv.??????"), QStringLiteral("*.csv.removing")},
                        QDir::Files | QDir::Hidden)) {
        const QRegularExpressionMatch m = backupLeft.match(name);
        if (m.hasMatch())
            names << archiveName(m.captured(1));
    }
    // and of a recovery copy or the note beside it
    for (const QString& name : QDir(backupFolder(services))
                                   .entryList({QStringLiteral("*.recovery.csv.saving"),
                                               QStringLiteral("*.recovery.csv.loaded.saving")},
                                              QDir::Files | QDir::Hidden))
        names << archiveName(name.left(name.lastIndexOf(QLatin1String(".recovery.csv"))));
    names.removeDuplicates();
    for (const QString& name : names) {
        const QString archive = archives.filePath(name + QStringLiteral(".csv"));
        if (!isPlainFileName(name) || sessionKey(archive) == sessionKey(path))
            continue;
        JournalLock lock(archive);
        if (lock.acquire() != JournalLock::Result::Held)
            continue;
        removeInterruptedSave(archive);
        const BackupFolder backups = backupFolderOf(archive, path, services);
        removeInterruptedBackups(archive, backups);
        keepInterruptedExchange(archive, backups);
        removeInterruptedRecoveryCopy(archive, services);
    }
}

// Tells the user when the window could not take the lock on its journal:
// read-only, and why. A lock of a program on another computer may be one that
// a crash of that computer left: the user may remove it, after a second
// question that names the computer.
void tellLock(const JournalProfile& profile, Services& services, JournalSession& session,
              const QString& path, JournalLock::Result lock) {
    if (lock == JournalLock::Result::Unavailable) {
        services.messageBox(QStringLiteral("Журнал %1 открыт только для чтения: %2. Записать "
                                           "изменения поверх него нельзя.")
                                .arg(profile.dataFile, session.lockUnavailableReason()),
                            profile.title);
        return;
    }
    if (lock != JournalLock::Result::HeldByOther)
        return;
    if (session.heldOnAnotherComputer()) {
        const QString host = session.holder().host;
        const QString take = QStringLiteral("Снять блокировку");
        if (!services.question(
                QStringLiteral("Журнал %1 открыт на другом компьютере: его держит %2. Если "
                               "программа там уже закрыта (компьютер выключился или программа "
                               "завершилась аварийно), блокировку можно снять. Иначе журнал "
                               "откроется только для чтения.")
                    .arg(profile.dataFile, describeHolder(session.holder())),
                profile.title, take, QStringLiteral("Только чтение")) ||
            !services.question(QStringLiteral("Снять блокировку компьютера %1? Если программа на "
                                              "нём ещё открыта, то, что она запишет в журнал %2, "
                                              "может быть потеряно.")
                                   .arg(host, profile.dataFile),
                               profile.title, take, QStringLiteral("Отмена"))) {
            return;
        }
        const JournalLock::Result taken = session.takeOverLock();
        if (taken == JournalLock::Result::Held) {
            removeInterruptedSaves(services, path);
            return;
        }
        if (taken == JournalLock::Result::Unavailable) {
            tellLock(profile, services, session, path, taken);
            return;
        }
    }
    services.messageBox(
        QStringLiteral("Журнал %1 уже открыт: его держит %2. Журнал открыт только для "
                       "чтения: записать изменения поверх него нельзя, пока та программа "
                       "его не закроет.")
            .arg(profile.dataFile, describeHolder(session.holder())),
        profile.title);
}

}  // namespace

QString cellName(int row, int col) {
    return QStringLiteral("строка %1, колонка %2").arg(row).arg(col + 1);
}

bool isPlainFileName(const QString& name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty() || trimmed == QLatin1String(".") || trimmed == QLatin1String(".."))
        return false;
    for (const QChar ch : name) {
        if (ch.unicode() < 0x20 || ch.unicode() == 0x7F)
            return false;
        if (QStringLiteral("/\\:<>\"|?*").contains(ch))
            return false;
    }
    return !isWindowsDeviceName(name);
}

bool isWindowsDeviceName(const QString& name) {
    QString stem = name.section(QLatin1Char('.'), 0, 0).toUpper();
    while (stem.endsWith(QLatin1Char(' ')))
        stem.chop(1);
    if (stem == QLatin1String("CON") || stem == QLatin1String("PRN") ||
        stem == QLatin1String("AUX") || stem == QLatin1String("NUL"))
        return true;
    if (stem.size() != 4 ||
        !(stem.startsWith(QLatin1String("COM")) || stem.startsWith(QLatin1String("LPT"))))
        return false;
    const QChar digit = stem.at(3);
    return (digit >= QLatin1Char('1') && digit <= QLatin1Char('9')) || digit == QChar(0xB9) ||
           digit == QChar(0xB2) || digit == QChar(0xB3);
}

namespace {

// The load of the current journal; a reader that writes nothing takes no
// lock and removes nothing.
void loadCurrent(GridModel& grid, const JournalProfile& profile, Services& services,
                 JournalSession& session, const GridPass& afterLoad, bool forWriting) {
    services.setWaitPointer(true);
    const QString path = currentJournalPath(profile, services);
    const JournalLock::Result lock =
        forWriting ? session.lock(path) : JournalLock::Result::HeldByOther;
    session.showCurrent(path);
    // what a save interrupted by a crash or a power loss left
    if (lock == JournalLock::Result::Held)
        removeInterruptedSaves(services, path);
    const auto prepare = [&] { prepareGrid(grid, profile, profile.loadResetsSizes); };
    // a missing journal is no failure: the prepared grid stays
    QString reason;
    if (!isPresentJournal(path)) {
        prepare();
        // a hidden journal loads as a missing one, but it is there: no save
        // replaces it unasked
        if (QFileInfo(path).isFile() && !session.unreadJournals.contains(sessionKey(path)))
            session.unreadJournals.append(sessionKey(path));
    } else if (!readIntoGrid(grid, profile, session, path, &reason, prepare)) {
        prepare();
        services.messageBox(withReason(profile.missingMessage, reason), profile.title);
        services.setWaitPointer(false);
        return;
    }
    session.remember(path);
    if (afterLoad)
        afterLoad(grid);
    services.setWaitPointer(false);
    if (!forWriting)
        return;
    // a folder that cannot be written says so once, for the lock as well
    if (const QString reason = services.folderReadOnlyReason(); !reason.isEmpty())
        services.messageBox(reason, profile.title);
    else
        tellLock(profile, services, session, path, lock);
}

}  // namespace

void loadCurrentJournal(GridModel& grid, const JournalProfile& profile, Services& services,
                        JournalSession& session, const GridPass& afterLoad) {
    loadCurrent(grid, profile, services, session, afterLoad, true);
}

void readCurrentJournal(GridModel& grid, const JournalProfile& profile, Services& services,
                        JournalSession& session, const GridPass& afterLoad) {
    loadCurrent(grid, profile, services, session, afterLoad, false);
}

QString chooseArchive(const JournalProfile& profile, Services& services) {
    const QString typed =
        services.inputBox(QString::fromUtf8(kArchivePrompt), QString::fromUtf8(kArchivePrompt));
    if (typed.isEmpty())
        return QString();
    const QString name = typed.trimmed().toUpper();
    // a name that cannot name a file in the archive folder finds nothing
    const QString path = isPlainFileName(name) ? findArchiveFile(name, services) : QString();
    if (path.isEmpty())
        services.messageBox(QString::fromUtf8(kArchiveMissingMessage), profile.title);
    return path;
}

bool loadArchiveFile(GridModel& grid, const JournalProfile& profile, Services& services,
                     JournalSession& session, const QString& path) {
    services.setWaitPointer(true);
    QString reason;
    const bool read = readIntoGrid(grid, profile, session, path, &reason,
                                   [&] { prepareGrid(grid, profile, false); });
    services.setWaitPointer(false);
    if (!read) {
        services.messageBox(withReason(QString::fromUtf8(kArchiveMissingMessage), reason),
                            profile.title);
        return false;
    }
    session.remember(path);
    session.showArchive(path);
    return true;
}

bool loadArchive(GridModel& grid, const JournalProfile& profile, Services& services,
                 JournalSession& session) {
    const QString path = chooseArchive(profile, services);
    return !path.isEmpty() && loadArchiveFile(grid, profile, services, session, path);
}

bool loadRecoveryCopy(GridModel& grid, const JournalProfile& profile, Services& services,
                      JournalSession& session, const QString& copyPath, const QString& journalPath,
                      const std::optional<DiskStamp>& journalAsLoaded) {
    const bool current = journalPath == currentJournalPath(profile, services);
    services.setWaitPointer(true);
    QString reason;
    const bool read = readIntoGrid(grid, profile, session, copyPath, &reason, [&] {
        prepareGrid(grid, profile, current && profile.loadResetsSizes);
    });
    services.setWaitPointer(false);
    if (!read) {
        services.messageBox(withReason(QStringLiteral("Не удалось прочитать копию %1.")
                                           .arg(QDir::toNativeSeparators(copyPath)),
                                       reason),
                            profile.title);
        return false;
    }
    // a grid that no load filled comes back as such, the copy of no journal
    if (journalPath.isEmpty())
        return true;
    if (current) {
        session.lock(journalPath);
        session.showCurrent(journalPath);
    } else {
        session.showArchive(journalPath);
    }
    // a later save asks when the journal changed on disk since the window
    // that wrote the copy loaded it, or, not known, from now on
    if (journalAsLoaded)
        session.rememberAs(journalPath, *journalAsLoaded);
    else
        session.remember(journalPath);
    return true;
}

namespace {

// The save of a window whose lock on the journal at path another program
// took over: nothing is written over the journal; the user is told who holds
// it now and may save the changes into an archive.
bool saveAfterLockLost(GridModel& grid, const JournalProfile& profile, Services& services,
                       JournalSession& session, const QString& path) {
    // from now on the window has the journal read-only
    session.lock(path);
    const QString text = QStringLiteral(
                             "Журнал %1 теперь держит %2: блокировку этого окна сняли. "
                             "Изменения в журнал не записаны.")
                             .arg(fileName(path), describeHolder(session.holder()));
    if (!profile.offersSaveAs) {
        services.messageBox(text, profile.title);
        return false;
    }
    const QStringList buttons = {QStringLiteral("Сохранить как…"), QStringLiteral("Отмена")};
    if (services.choose(text + QStringLiteral(" Сохранить их в архив?"), profile.title, buttons,
                        0) != 0) {
        return false;
    }
    return saveJournalAs(grid, profile, services, session);
}

}  // namespace

bool saveJournal(GridModel& grid, const JournalProfile& profile, Services& services,
                 JournalSession& session) {
    const QString path = currentJournalPath(profile, services);
    if (session.lockLost(path))
        return saveAfterLockLost(grid, profile, services, session, path);
    if (!writeGrid(grid, profile, services, session, path, true))
        return false;
    // the grid is what the current journal now holds
    session.showCurrent(path);
    return true;
}

bool saveShownArchive(GridModel& grid, const JournalProfile& profile, Services& services,
                      JournalSession& session) {
    if (session.shown() != JournalSession::Shown::Archive)
        return false;
    // a copy of an archive that is gone brings the archive back, folder and all
    makeFolders(QFileInfo(session.shownPath()).absolutePath());
    return writeGrid(grid, profile, services, session, session.shownPath(), false);
}

bool saveJournalAs(GridModel& grid, const JournalProfile& profile, Services& services,
                   JournalSession& session) {
    const QString prompt = QString::fromUtf8(kSaveAsPrompt);
    // spaces typed around a name are no part of it
    const QString typed = services.inputBox(prompt, prompt);
    if (typed.isEmpty())
        return false;
    const QString name = typed.trimmed().toUpper();
    if (!isPlainFileName(name)) {
        services.messageBox(QString::fromUtf8(kBadFileNameMessage), profile.title);
        return false;
    }
    // Windows drops a dot at the end of a name: the file would not be the
    // archive that the name asks for
    if (name.endsWith(QLatin1Char('.'))) {
        services.messageBox(QString::fromUtf8(kNameEndsInDotMessage), profile.title);
        return false;
    }
    const QString folder = archiveFolder(services);
    if (!makeFolders(folder)) {
        services.messageBox(QStringLiteral("Не удалось создать папку %1. Файл не сохранён.")
                                .arg(QDir::toNativeSeparators(folder)),
                            profile.title);
        return false;
    }
    const QString path = archivePath(name, services);
    if (!writeGrid(grid, profile, services, session, path, false))
        return false;
    // as a Save As does anywhere, the window now works on the file it wrote
    session.showArchive(path);
    return true;
}
