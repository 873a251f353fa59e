#include "journal_folder.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>

namespace {

QString absoluteFolder(const QString& path) {
    return QDir::cleanPath(QDir(path).absolutePath());
}

JournalFolderChoice refuse(const QString& error) {
    return {QString(), error};
}

}  // namespace

bool canCreateFilesIn(const QString& folder) {
    if (!QFileInfo(folder).isDir())
        return false;
    QTemporaryFile probe(folder + QStringLiteral("/.journal-probe-XXXXXX"));
    return probe.open();
}

JournalFolderChoice chooseJournalFolder(const std::optional<QString>& requested,
                                        const QString& programFolder, const QString& dataFolder,
                                        const QStringList& subfolders) {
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
        return {folder, QString()};
    }

    if (!programFolder.isEmpty() && canCreateFilesIn(programFolder))
        return {absoluteFolder(programFolder), QString()};

    if (dataFolder.isEmpty())
        return refuse(QStringLiteral("Не найдена папка данных пользователя для журналов."));
    const QString folder = absoluteFolder(dataFolder);
    QDir dir(folder);
    for (const QString& sub : subfolders) {
        if (!dir.mkpath(sub)) {
            return refuse(QStringLiteral("Не удалось создать папку %1.")
                              .arg(QDir::toNativeSeparators(dir.filePath(sub))));
        }
    }
    if (!dir.mkpath(QStringLiteral(".")) || !canCreateFilesIn(folder))
        return refuse(
            QStringLiteral("В папку %1 нельзя записывать.").arg(QDir::toNativeSeparators(folder)));
    return {folder, QString()};
}
