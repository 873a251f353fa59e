#include "journal_backup.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "file_operations.h"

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

// The NAME new backups of the journal take.
QString newBackupName(const QString& journalPath, const BackupFolder& folder) {
    return folder.name.isEmpty() ? baseName(journalPath) : folder.name;
}

// Every NAME the journal's backups may have: the new one, then the older.
QStringList backupNames(const QString& journalPath, const BackupFolder& folder) {
    QStringList names{newBackupName(journalPath, folder)};
    for (const QString& name : folder.older) {
        if (!name.isEmpty() && !names.contains(name))
            names << name;
    }
    return names;
}

// NAME.stamp.N.csv, and the older NAME.stamp[-K].csv; captures the stamp, K
// and N.
QRegularExpression backupPattern(const QString& name) {
    return QRegularExpression(
        QStringLiteral(
            "^%1\\.(\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d)(?:-(\\d+)|\\.(\\d+))?\\.csv$")
            .arg(QRegularExpression::escape(name)));
}

// A backup's name with a suffix (a regular expression) after ".csv.".
QRegularExpression suffixedPattern(const QString& name, const char* suffix) {
    return QRegularExpression(
        QStringLiteral(
            "^%1\\.\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d(?:-\\d+|\\.\\d+)?\\.csv\\.%2$")
            .arg(QRegularExpression::escape(name), QLatin1String(suffix)));
}

// What a killed copy leaves: a backup's name and a temporary suffix (".saving",
// or six letters and digits of earlier versions).
QRegularExpression leftoverPattern(const QString& name) {
    return suffixedPattern(name, "[A-Za-z0-9]{6}");
}

// What the rotation renames a backup it drops to, for its removal after the
// save: no backup or journal ends so.
const QString kRemovingSuffix = QStringLiteral(".removing");

// A dropped backup waiting for its removal, under each NAME.
QRegularExpression removingPattern(const QString& name) {
    return suffixedPattern(name, "removing");
}

JournalFileResult failure(const QString& journalPath, const QString& folder, const QString& why) {
    const QString text =
        QStringLiteral("Не удалось сделать резервную копию файла %1 в папке %2: %3")
            .arg(QDir::toNativeSeparators(journalPath), QDir::toNativeSeparators(folder), why);
    return JournalFileResult{false, text, why};
}

struct Found {
    QString name;
    qint64 number;  // -1 for a name of earlier versions
    QString stamp;
    int sameSecond;
};

// The journal's backups in its folder, under each of their names, newest
// first.
std::vector<Found> findBackups(const QString& journalPath, const BackupFolder& folder) {
    std::vector<Found> found;
    for (const QString& backupName : backupNames(journalPath, folder)) {
        const QRegularExpression pattern = backupPattern(backupName);
        const QStringList names =
            QDir(folder.path)
                .entryList({backupName + QStringLiteral(".*.csv")}, QDir::Files | QDir::Hidden);
        for (const QString& name : names) {
            const QRegularExpressionMatch m = pattern.match(name);
            if (!m.hasMatch())
                continue;
            bool numbered = false;
            const qint64 number = m.captured(3).toLongLong(&numbered);
            found.push_back({name, numbered ? number : -1, m.captured(1),
                             m.captured(2).isEmpty() ? 1 : m.captured(2).toInt()});
        }
    }
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) {
        if (a.number != b.number)
            return a.number > b.number;
        return a.stamp != b.stamp ? a.stamp > b.stamp : a.sameSecond > b.sameSecond;
    });
    return found;
}

// Copies the file at source to target through a temporary file that is
// flushed to the disk and renamed when complete; a clone where the file
// system offers one and method allows it.
JournalFileResult copyFile(const QString& journalPath, const QString& folder, const QString& target,
                           BackupMethod method, bool* cloned) {
    QFile source(journalPath);
    if (!source.open(QIODevice::ReadOnly))
        return failure(journalPath, folder, source.errorString());
    // the backup's name is on the disk before the journal is replaced
    QString error;
    const bool copied = replaceFileAtomically(
        target, target + QStringLiteral(".saving"),
        [&](NewFile& copy, QString* why) {
            *cloned = method == BackupMethod::CloneWhenPossible &&
                      fileOperations().clone(journalPath, copy);
            if (*cloned)
                return true;
            const std::unique_ptr<char[]> buffer(new char[size_t(kCopyChunk)]);
            for (;;) {
                const qint64 got = source.read(buffer.get(), kCopyChunk);
                if (got < 0) {
                    *why = source.errorString();
                    return false;
                }
                if (got == 0)
                    return true;
                if (copy.device().write(buffer.get(), got) != got)
                    return false;
            }
        },
        &error);
    if (!copied)
        return failure(journalPath, folder, error);
    return JournalFileResult{true, {}, {}};
}

// The path of the journal's next backup in folder, found holding its backups.
QString nextBackupPath(const QString& journalPath, const BackupFolder& folder,
                       const std::vector<Found>& found, const QDateTime& now);

}  // namespace

QString backupFileName(const QString& journalPath, const QDateTime& now, qint64 number) {
    return baseName(journalPath) + QLatin1Char('.') + now.toString(kStampFormat) +
           QLatin1Char('.') + QString::number(number) + QStringLiteral(".csv");
}

QStringList backupsOf(const QString& journalPath, const BackupFolder& folder) {
    QStringList out;
    for (const Found& f : findBackups(journalPath, folder))
        out << f.name;
    return out;
}

void removeInterruptedBackups(const QString& journalPath, const BackupFolder& folder) {
    const QDir dir(folder.path);
    for (const QString& backupName : backupNames(journalPath, folder)) {
        const QRegularExpression pattern = leftoverPattern(backupName);
        const QStringList names = dir.entryList({backupName + QStringLiteral(".*.csv.??????")},
                                                QDir::Files | QDir::Hidden);
        for (const QString& name : names) {
            if (pattern.match(name).hasMatch())
                removeFile(dir.filePath(name));
        }
        // dropped backups whose removal a killed program never saw end
        const QRegularExpression removing = removingPattern(backupName);
        for (const QString& name : dir.entryList({backupName + QStringLiteral(".*.csv.removing")},
                                                 QDir::Files | QDir::Hidden)) {
            const QString path = dir.filePath(name);
            if (removing.match(name).hasMatch() && !removalPending(path))
                removeFileLater(path);
        }
    }
}

BackupMade makeBackup(const QString& journalPath, const BackupFolder& folder, const QDateTime& now,
                      BackupMethod method) {
    BackupMade out;
    const auto failed = [&](const JournalFileResult& result) {
        out.result = result;
        return out;
    };
    out.result = JournalFileResult{true, {}, {}};
    // the bytes are those of the file a link names
    const QString source = resolvedJournalPath(journalPath);
    if (!QFileInfo::exists(source))
        return out;
    QFile probe(source);
    if (!probe.open(QIODevice::ReadOnly))
        return failed(failure(journalPath, folder.path, probe.errorString()));
    probe.close();
    if (!makeFolders(folder.path))
        return failed(
            failure(journalPath, folder.path, QStringLiteral("не удалось создать папку.")));
    const QDir dir(folder.path);
    removeInterruptedBackups(journalPath, folder);
    keepInterruptedExchange(journalPath, folder);

    const std::vector<Found> found = findBackups(journalPath, folder);
    if (method == BackupMethod::Replaced) {
        out.path = nextBackupPath(journalPath, folder, found, now);
        // read while the save writes: the journal stays as it is until the
        // save has its answer
        if (!found.empty()) {
            out.sameAsNewest = std::async(std::launch::async, sameFileBytes, source,
                                          dir.filePath(found.front().name))
                                   .share();
        }
        return out;
    }
    if (!found.empty() && sameFileBytes(source, dir.filePath(found.front().name)))
        return out;
    const QString target = nextBackupPath(journalPath, folder, found, now);
    const JournalFileResult copied = copyFile(source, folder.path, target, method, &out.cloned);
    if (!copied.ok)
        return failed(failure(journalPath, folder.path, copied.reason));
    out.path = target;
    return out;
}

void discardBackup(const QString& made) {
    if (!made.isEmpty())
        removeFile(made);
}

void rotateBackups(const QString& journalPath, const BackupFolder& folder, const QString& keep) {
    const QString kept = QFileInfo(keep).fileName();
    const QDir dir(folder.path);
    int left = 0;
    // renamed first, a step of the folder's entries alone, and removed after
    // the save has returned: a large backup's removal costs as much as the
    // save itself
    QStringList dropped;
    for (const Found& f : findBackups(journalPath, folder)) {
        if (f.name == kept || left < kBackupsKept - (kept.isEmpty() ? 0 : 1)) {
            if (f.name != kept)
                ++left;
            continue;
        }
        const QString path = dir.filePath(f.name);
        const QString removing = path + kRemovingSuffix;
        // one that cannot be renamed is removed where it is
        dropped << (renameFile(path, removing) ? removing : path);
    }
    for (const QString& path : dropped)
        removeFileLater(path);
}

JournalFileResult backupJournalFile(const QString& journalPath, const BackupFolder& folder,
                                    const QDateTime& now, QString* made, BackupMethod method) {
    const BackupMade backup = makeBackup(journalPath, folder, now, method);
    if (made)
        *made = backup.path;
    if (backup.result.ok)
        rotateBackups(journalPath, folder, backup.path);
    return backup.result;
}

namespace {

// Reads up to size bytes of file from offset into buffer: the count read, or
// -1 on an error.
qint64 readAt(QFile& file, qint64 offset, char* buffer, qint64 size) {
    if (!file.seek(offset))
        return -1;
    qint64 got = 0;
    while (got < size) {
        const qint64 n = file.read(buffer + got, size - got);
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

}  // namespace

bool sameFileBytes(const QString& a, const QString& b) {
    const qint64 size = QFileInfo(a).size();
    if (size != QFileInfo(b).size())
        return false;
    QFile first(a);
    QFile second(b);
    if (!first.open(QIODevice::ReadOnly | QIODevice::Unbuffered) ||
        !second.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return false;
    // two buffers read into again and again: a comparison of two large
    // journals allocates nothing more while it reads them
    constexpr qint64 kChunk = qint64(256) << 10;
    const std::unique_ptr<char[]> buffers(new char[size_t(2 * (kChunk + 1))]);
    char* const x = buffers.get();
    char* const y = x + kChunk + 1;
    // the bytes from offset on, up to count of them: count in both files, and
    // the same
    const auto sameAt = [&](qint64 offset, qint64 count, qint64 asked) {
        const qint64 got = readAt(first, offset, x, asked);
        return got == count && readAt(second, offset, y, asked) == count &&
               std::memcmp(x, y, size_t(count)) == 0;
    };
    // a journal changes most often in its last rows: its tail goes first, and
    // one byte more is asked for, so that a file grown meanwhile differs
    const qint64 tail = std::max<qint64>(size - kChunk, 0);
    if (!sameAt(tail, size - tail, size - tail + 1))
        return false;
    for (qint64 offset = 0; offset < tail; offset += kChunk) {
        const qint64 count = std::min(kChunk, tail - offset);
        if (!sameAt(offset, count, count))
            return false;
    }
    return true;
}

namespace {

QString nextBackupPath(const QString& journalPath, const BackupFolder& folder,
                       const std::vector<Found>& found, const QDateTime& now) {
    const QDir dir(folder.path);
    // the name's own file, whatever the journal's file is called
    const QString named = newBackupName(journalPath, folder) + QStringLiteral(".csv");
    qint64 number = found.empty() ? 1 : std::max<qint64>(found.front().number, 0) + 1;
    while (QFileInfo::exists(dir.filePath(backupFileName(named, now, number))))
        ++number;
    return dir.filePath(backupFileName(named, now, number));
}

}  // namespace

JournalFileResult saveJournalWithBackup(const QString& journalPath,
                                        const std::function<bool(QIODevice& file)>& write,
                                        BackupMade& backup) {
    if (backup.path.isEmpty())
        return saveJournalFile(journalPath, write);
    const QString folder = QFileInfo(backup.path).absolutePath();
    KeepReplaced keep;
    keep.as = backup.path;
    bool needed = true;
    keep.needed = [&] {
        needed = !backup.sameAsNewest.valid() || !backup.sameAsNewest.get();
        return needed;
    };
    keep.copy = [&](const QString& source, QString* why) {
        const JournalFileResult copied =
            copyFile(source, folder, backup.path, BackupMethod::CloneWhenPossible, &backup.cloned);
        if (!copied.ok)
            *why = copied.error;
        return copied.ok;
    };
    const JournalFileResult saved = saveJournalFile(journalPath, write, &keep);
    backup.exchanged = keep.exchanged;
    if (!needed)
        backup.path.clear();
    return saved;
}

void keepInterruptedExchange(const QString& journalPath, const BackupFolder& folder) {
    const QString left = replacedPathFor(journalPath);
    const QFileInfo info(left);
    if (!info.exists() || info.isDir() || info.isSymLink())
        return;
    const std::vector<Found> found = findBackups(journalPath, folder);
    if (sameFileBytes(left, resolvedJournalPath(journalPath)) ||
        (!found.empty() && sameFileBytes(left, QDir(folder.path).filePath(found.front().name)))) {
        removeFile(left);
        return;
    }
    if (!makeFolders(folder.path))
        return;
    const QString target = nextBackupPath(journalPath, folder, found, info.lastModified());
    FileOperations& ops = fileOperations();
    if (renameFile(left, target)) {
        ops.syncFolder(folder.path);
        ops.syncFolder(info.absolutePath());
        return;
    }
    bool cloned = false;
    if (copyFile(left, folder.path, target, BackupMethod::CloneWhenPossible, &cloned).ok) {
        removeFile(left);
        ops.syncFolder(info.absolutePath());
    }
}
