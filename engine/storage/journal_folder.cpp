#include "journal_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

#include "file_operations.h"

namespace {

QString absoluteFolder(const QString& path) {
    return QDir::cleanPath(QDir(path).absolutePath());
}

JournalFolderChoice refuse(const QString& error) {
    return {QString(), error, QString()};
}

}  // namespace

bool canCreateFilesIn(const QString& folder) {
    if (!QFileInfo(folder).isDir())
        return false;
    QString name;
    {
        QTemporaryFile probe(folder + QStringLiteral("/.journal-probe-XXXXXX"));
        // removed by removeFile, past a file server's hold on the handle just
        // closed, rather than by QTemporaryFile's own single try. Its close()
        // keeps the handle open, and a server refuses to remove an open file:
        // the handle goes with the object.
        probe.setAutoRemove(false);
        if (!probe.open())
            return false;
        name = probe.fileName();
    }
    removeFile(name);
    return true;
}

JournalFolderChoice chooseJournalFolder(const std::optional<QString>& requested,
                                        const QString& programFolder, const QString& dataFolder,
                                        const QStringList& subfolders, BuildKind kind,
                                        const QString& journalFile) {
    if (requested) {
        if (requested->isEmpty())
            return refuse(QStringLiteral("Не указана папка для журналов."));
        const QString folder = absoluteFolder(*requested);
        const QString shown = QDir::toNativeSeparators(folder);
        const QFileInfo info(folder);
        if (!info.exists())
            return refuse(QStringLiteral("Папка %1 не существует.").arg(shown));
        if (!info.isDir())
            return refuse(QStringLiteral("%1 — не папка.").arg(shown));
        if (!canCreateFilesIn(folder))
            return refuse(QStringLiteral("В папку %1 нельзя записывать.").arg(shown));
        return {folder, QString(), QString()};
    }

    if (kind == BuildKind::Portable && !programFolder.isEmpty()) {
        const QString folder = absoluteFolder(programFolder);
        const bool writable = canCreateFilesIn(folder);
        // the journal stays where it is: a share that came back read-only
        // must not send new records into another folder without a word
        if (!journalFile.isEmpty() && QFileInfo::exists(QDir(folder).filePath(journalFile))) {
            JournalFolderChoice choice{folder, QString(), QString()};
            if (!writable) {
                choice.readOnlyReason =
                    QStringLiteral(
                        "В папку %1, где лежит журнал %2, сейчас нельзя записывать. "
                        "Журнал открыт только для чтения: изменения в него не "
                        "записываются, пока папка недоступна для записи.")
                        .arg(QDir::toNativeSeparators(folder), journalFile);
            }
            return choice;
        }
        if (writable)
            return {folder, QString(), QString()};
    }

    if (dataFolder.isEmpty())
        return refuse(QStringLiteral("Не найдена папка данных пользователя для журналов."));
    const QString folder = absoluteFolder(dataFolder);
    QDir dir(folder);
    // each folder made is flushed into its parent: a journal saved into a
    // data folder made at this start must not vanish with the folder's name
    // at a power cut
    for (const QString& sub : subfolders) {
        if (!makeFolders(dir.filePath(sub))) {
            return refuse(QStringLiteral("Не удалось создать папку %1.")
                              .arg(QDir::toNativeSeparators(dir.filePath(sub))));
        }
    }
    if (!makeFolders(folder) || !canCreateFilesIn(folder))
        return refuse(
            QStringLiteral("В папку %1 нельзя записывать.").arg(QDir::toNativeSeparators(folder)));
    return {folder, QString(), QString()};
}

BuildKind buildKind(bool installedBuild, const QString& programFolder,
                    const QString& desktopEntry) {
    if (installedBuild)
        return BuildKind::Installed;
    const QDir bin(programFolder);
    // the Windows installer leaves its uninstaller beside the programs
    if (QFileInfo::exists(bin.filePath(QLatin1String(kUninstallerName))))
        return BuildKind::Installed;
    if (bin.dirName() == QLatin1String("bin") &&
        QFileInfo::exists(bin.filePath(QStringLiteral("../share/applications/") + desktopEntry)))
        return BuildKind::Installed;
    return BuildKind::Portable;
}
