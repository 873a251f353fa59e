#include "journal_commands.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "grid_model.h"
#include "journal_file.h"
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
    grid.addItem();
    grid.setFormatString(profile.loadHeader);
    grid.setRow(1);
    grid.setCol(0);
}

// Reads path into the grid; false when the file cannot be read.
bool readIntoGrid(GridModel& grid, const JournalProfile& profile, const QString& path) {
    QByteArray bytes;
    if (!readJournalFile(path, bytes).ok)
        return false;
    grid.replaceDataRows(readJournal(std::move(bytes), profile.loadCols));
    // the reader stops in the last row read
    if (grid.rows() > 1) {
        grid.setRow(grid.rows() - 1);
        grid.setCol(grid.cols() - 1);
    }
    return true;
}

// A present journal is a file, not a folder, and not hidden.
bool isPresent(const QString& path) {
    const QFileInfo info(path);
    return info.isFile() && !info.isHidden();
}

QString cellName(int row, int col) {
    return QStringLiteral("строка %1, колонка %2").arg(row).arg(col + 1);
}

// Writes the grid's data rows to path; tells the user when the file was not
// written or when some texts could not be kept as they are.
void writeGrid(GridModel& grid, const JournalProfile& profile, Services& services,
               const QString& path) {
    JournalWriteReport report;
    const QByteArray bytes =
        writeJournal(grid.cells(), 1, profile.saveAllColumns ? -1 : kFixedSaveColumns, &report);
    const JournalFileResult result = saveJournalFile(path, bytes);

    // the current cell ends on the last cell written
    if (grid.rows() > 1) {
        grid.setRow(grid.rows() - 1);
        grid.setCol(profile.saveAllColumns ? grid.cols() - 1
                                           : std::min(kFixedSaveColumns, grid.cols()) - 1);
    }

    if (!result.ok) {
        services.messageBox(
            result.error + QStringLiteral("\nЖурнал на диске остался таким, каким был."),
            profile.title);
    } else if (report.unencodableCells > 0) {
        services.messageBox(
            QStringLiteral("Файл %1 сохранён, но в %2 ячейк. есть знаки, которых нет в "
                           "кодировке Windows-1251: они записаны с заменой. Первая такая "
                           "ячейка: %3.")
                .arg(QDir::toNativeSeparators(path))
                .arg(report.unencodableCells)
                .arg(cellName(report.firstRow, report.firstCol)),
            profile.title);
    }
}

}  // namespace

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

QString currentJournalPath(const JournalProfile& profile, const Services& services) {
    return services.programFolder() + QLatin1Char('/') + profile.dataFile;
}

QString archivePath(const QString& name, const Services& services) {
    return services.programFolder() + QLatin1Char('/') + QLatin1String(kArchiveFolder) +
           QLatin1Char('/') + name + QStringLiteral(".csv");
}

QString findArchiveFile(const QString& name, const Services& services) {
    const QString exact = archivePath(name, services);
    if (isPresent(exact))
        return exact;
    const QString wanted = name + QStringLiteral(".csv");
    const QDir folder(services.programFolder() + QLatin1Char('/') + QLatin1String(kArchiveFolder));
    QStringList names = folder.entryList(QDir::Files, QDir::NoSort);
    std::sort(names.begin(), names.end());
    for (const QString& candidate : names) {
        if (candidate.compare(wanted, Qt::CaseInsensitive) == 0 &&
            isPresent(folder.filePath(candidate))) {
            return folder.filePath(candidate);
        }
    }
    return QString();
}

void loadCurrentJournal(GridModel& grid, const JournalProfile& profile, Services& services,
                        const GridPass& afterLoad) {
    services.setWaitPointer(true);
    prepareGrid(grid, profile, profile.loadResetsSizes);
    const QString path = currentJournalPath(profile, services);
    // a missing journal is no failure: the prepared grid stays
    if (isPresent(path) && !readIntoGrid(grid, profile, path)) {
        services.messageBox(profile.missingMessage, profile.title);
        services.setWaitPointer(false);
        return;
    }
    if (afterLoad)
        afterLoad(grid);
    services.setWaitPointer(false);
}

void loadArchive(GridModel& grid, const JournalProfile& profile, Services& services) {
    const QString name =
        services.inputBox(QString::fromUtf8(kArchivePrompt), QString::fromUtf8(kArchivePrompt))
            .toUpper();
    if (name.isEmpty())
        return;
    const QString missing = QString::fromUtf8(kArchiveMissingMessage);
    if (!isPlainFileName(name)) {
        // a name that cannot name a file in the archive folder reads nothing
        services.messageBox(missing, profile.title);
        return;
    }
    services.setWaitPointer(true);
    prepareGrid(grid, profile, false);
    const QString path = findArchiveFile(name, services);
    if (path.isEmpty() || !readIntoGrid(grid, profile, path)) {
        services.messageBox(missing, profile.title);
    }
    services.setWaitPointer(false);
}

void saveJournal(GridModel& grid, const JournalProfile& profile, Services& services) {
    writeGrid(grid, profile, services, currentJournalPath(profile, services));
}

void saveJournalAs(GridModel& grid, const JournalProfile& profile, Services& services) {
    const QString prompt = QString::fromUtf8(kSaveAsPrompt);
    const QString name = services.inputBox(prompt, prompt).toUpper();
    if (name.isEmpty())
        return;
    if (!isPlainFileName(name)) {
        services.messageBox(QString::fromUtf8(kBadFileNameMessage), profile.title);
        return;
    }
    const QString folder =
        services.programFolder() + QLatin1Char('/') + QLatin1String(kArchiveFolder);
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
        services.messageBox(QStringLiteral("Не удалось создать папку %1. Файл не сохранён.")
                                .arg(QDir::toNativeSeparators(folder)),
                            profile.title);
        return;
    }
    writeGrid(grid, profile, services, archivePath(name, services));
}
