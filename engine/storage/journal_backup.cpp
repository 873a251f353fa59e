#include "journal_backup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>
#include <algorithm>
#include <memory>

#if defined(Q_OS_WIN)
#include <windows.h>
#elif defined(Q_OS_UNIX)
#include <unistd.h>
#endif

namespace {

const QString kStampFormat = QStringLiteral("yyyy-MM-dd_HH-mm-ss");
// Big enough that a million-row journal copies in a few dozen calls.
constexpr qint64 kCopyChunk = qint64(4) << 20;

QString baseName(const QString& journalPath) {
    QString name = QFileInfo(journalPath).fileName();
    if (name.endsWith(QStringLiteral(".csv"), Qt::CaseInsensitive))
        name.chop(4);
    return name;
}

// NAME.stamp[-N].csv; captures the stamp and N.
QRegularExpression backupPattern(const QString& journalPath) {
    return QRegularExpression(
        QStringLiteral("^%1\\.(\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d)(?:-(\\d+))?\\.csv$")
            .arg(QRegularExpression::escape(baseName(journalPath))));
}

// What a killed copy leaves: a backup's name and the temporary suffix.
QRegularExpression leftoverPattern(const QString& journalPath) {
    return QRegularExpression(
        QStringLiteral(
            "^%1\\.\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d(?:-\\d+)?\\.csv\\.[A-Za-z0-9]{6}$")
            .arg(QRegularExpression::escape(baseName(journalPath))));
}

QString nativePath(const QString& path) {
    return QDir::toNativeSeparators(path);
}

JournalFileResult failure(const QString& journalPath, const QString& folder, const QString& why) {
    return JournalFileResult{false,
                             QStringLiteral("Не удалось сделать резервную копию файла %1 в папке "
                                            "%2: %3")
                                 .arg(nativePath(journalPath), nativePath(folder), why),
                             why};
}

// Gives the file at source the second name target, where the system and the
// file system allow it. Saves never write a journal in place: they rename a
// new file over it, so the second name keeps the old bytes once the journal
// is replaced. A million-row journal is backed up this way without copying
// its 85 MB (bench_journal: SaveWithBackup against Save); false where links
// are not available (FAT, some network shares), and the caller copies.
bool linkFile(const QString& source, const QString& target) {
#if defined(Q_OS_WIN)
    const std::wstring from = QDir::toNativeSeparators(source).toStdWString();
    const std::wstring to = QDir::toNativeSeparators(target).toStdWString();
    return CreateHardLinkW(to.c_str(), from.c_str(), nullptr) != 0;
#elif defined(Q_OS_UNIX)
    return ::link(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) ==
           0;
#else
    Q_UNUSED(source);
    Q_UNUSED(target);
    return false;
#endif
}

// Copies the file at source to target through a temporary file that is
// renamed when complete.
JournalFileResult copyFile(const QString& journalPath, const QString& folder,
                           const QString& target);

// Removes what an earlier, killed copy of this journal left in folder.
void removeLeftovers(const QString& journalPath, const QDir& folder) {
    const QRegularExpression pattern = leftoverPattern(journalPath);
    const QStringList names = folder.entryList(
        {baseName(journalPath) + QStringLiteral(".*.csv.??????")}, QDir::Files | QDir::Hidden);
    for (const QString& name : names) {
        if (pattern.match(name).hasMatch())
            QFile::remove(folder.filePath(name));
    }
}

}  // namespace

QString backupFileName(const QString& journalPath, const QDateTime& now) {
    return baseName(journalPath) + QLatin1Char('.') + now.toString(kStampFormat) +
           QStringLiteral(".csv");
}

QStringList backupsOf(const QString& journalPath, const QString& folder) {
    const QRegularExpression pattern = backupPattern(journalPath);
    struct Found {
        QString name;
        QString stamp;
        int number;
    };
    std::vector<Found> found;
    const QStringList names = QDir(folder).entryList(
        {baseName(journalPath) + QStringLiteral(".*.csv")}, QDir::Files | QDir::Hidden);
    for (const QString& name : names) {
        const QRegularExpressionMatch m = pattern.match(name);
        if (m.hasMatch())
            found.push_back(
                {name, m.captured(1), m.captured(2).isEmpty() ? 1 : m.captured(2).toInt()});
    }
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        return a.stamp != b.stamp ? a.stamp > b.stamp : a.number > b.number;
    });
    QStringList out;
    for (const Found& f : found)
        out << f.name;
    return out;
}

JournalFileResult backupJournalFile(const QString& journalPath, const QString& folder,
                                    const QDateTime& now, QString* made, BackupMethod method) {
    if (made)
        made->clear();
    const QFileInfo journal(journalPath);
    if (!journal.exists())
        return JournalFileResult{true, {}, {}};
    // a link would keep bytes that nobody may read back; the same whether the
    // file system can link or not
    QFile probe(journalPath);
    if (!probe.open(QIODevice::ReadOnly))
        return failure(journalPath, folder, probe.errorString());
    probe.close();
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder))
        return failure(journalPath, folder, QStringLiteral("не удалось создать папку."));
    const QDir dir(folder);
    removeLeftovers(journalPath, dir);

    // the first free name of this second
    const QString first = backupFileName(journalPath, now);
    QString name = first;
    for (int n = 2; QFileInfo::exists(dir.filePath(name)); ++n) {
        name = first;
        name.insert(name.size() - 4, QStringLiteral("-%1").arg(n));
    }
    const QString target = dir.filePath(name);

    if (method == BackupMethod::Copy || !linkFile(journalPath, target)) {
        const JournalFileResult copied = copyFile(journalPath, folder, target);
        if (!copied.ok)
            return copied;
    }
    if (made)
        *made = target;

    const QStringList kept = backupsOf(journalPath, folder);
    for (qsizetype i = kBackupsKept; i < kept.size(); ++i)
        QFile::remove(dir.filePath(kept[i]));
    return JournalFileResult{true, {}, {}};
}

namespace {

JournalFileResult copyFile(const QString& journalPath, const QString& folder,
                           const QString& target) {
    QFile source(journalPath);
    if (!source.open(QIODevice::ReadOnly))
        return failure(journalPath, folder, source.errorString());
    QSaveFile copy(target);
    copy.setDirectWriteFallback(false);
    if (!copy.open(QIODevice::WriteOnly))
        return failure(journalPath, folder, copy.errorString());
    const std::unique_ptr<char[]> buffer(new char[size_t(kCopyChunk)]);
    for (;;) {
        const qint64 got = source.read(buffer.get(), kCopyChunk);
        if (got < 0) {
            const QString why = source.errorString();
            copy.cancelWriting();
            return failure(journalPath, folder, why);
        }
        if (got == 0)
            break;
        if (copy.write(buffer.get(), got) != got) {
            const QString why = copy.errorString();
            copy.cancelWriting();
            return failure(journalPath, folder, why);
        }
    }
    if (!copy.commit())
        return failure(journalPath, folder, copy.errorString());
    return JournalFileResult{true, {}, {}};
}

}  // namespace
