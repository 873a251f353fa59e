#include "journal_paths.h"

#include <QDir>
#include <QFileInfo>
#include <algorithm>

#include "journal_file.h"
#include "services.h"

QString currentJournalPath(const JournalProfile& profile, const Services& services) {
    return services.programFolder() + QLatin1Char('/') + profile.dataFile;
}

QString archiveFolder(const Services& services) {
    return services.programFolder() + QLatin1Char('/') + QLatin1String(kArchiveFolder);
}

QString backupFolder(const Services& services) {
    return services.programFolder() + QLatin1Char('/') + QLatin1String(kBackupFolder);
}

QString archivePath(const QString& name, const Services& services) {
    return archiveFolder(services) + QLatin1Char('/') + name + QStringLiteral(".csv");
}

bool isInArchiveFolder(const QString& path, const Services& services) {
    return QFileInfo(path).absolutePath() == QFileInfo(archiveFolder(services)).absoluteFilePath();
}

BackupFolder backupFolderOf(const QString& journalPath, const QString& currentPath,
                            const Services& services) {
    if (!isInArchiveFolder(journalPath, services))
        return BackupFolder(backupFolder(services));
    const QString name = QFileInfo(journalPath).completeBaseName();
    const QString prefix = QLatin1String(kArchiveFolder) + QLatin1Char('.');
    QStringList older;
    // an earlier version's name that is the current journal's, or that this
    // version gives another archive's backups, is not this archive's
    if (name.compare(QFileInfo(currentPath).completeBaseName(), Qt::CaseInsensitive) != 0 &&
        !name.startsWith(prefix, Qt::CaseInsensitive))
        older << name;
    return BackupFolder(backupFolder(services), prefix + name, older);
}

bool isPresentJournal(const QString& path) {
    const QFileInfo info(path);
    return (info.isFile() && !info.isHidden()) || journalBeingPutInPlace(path);
}

QString findArchiveFile(const QString& name, const Services& services) {
    const QString wanted = name + QStringLiteral(".csv");
    const QDir folder(archiveFolder(services));
    QStringList names = folder.entryList(QDir::Files, QDir::NoSort);
    std::sort(names.begin(), names.end());
    // the file's own name, never the one asked for: a file system that
    // ignores letter case (Windows) opens the file by either, and the window
    // shows the name and its save keeps it
    const auto found = [&](Qt::CaseSensitivity cs) {
        for (const QString& candidate : names) {
            if (candidate.compare(wanted, cs) == 0 && isPresentJournal(folder.filePath(candidate)))
                return archiveFolder(services) + QLatin1Char('/') + candidate;
        }
        return QString();
    };
    const QString exact = found(Qt::CaseSensitive);
    return exact.isEmpty() ? found(Qt::CaseInsensitive) : exact;
}
