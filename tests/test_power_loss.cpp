// A power loss at any moment of a save: the save runs through the recording
// file operations, and every state the disk could be in after a power loss at
// each point of its operations is built and checked, under the rules of a
// journaling file system in its default mode:
// - what was written to a file before its last flush is on the disk; writes
//   after it may be missing, or there only in part, in whole 4 KiB blocks, and
//   the file may have its old size or its new one;
// - names made, renamed or removed in a folder after the folder's last flush
//   may or may not be there, but reach the disk in the order they were made:
//   a power loss keeps a prefix of them; folders are independent. A folder
//   whose own name did not reach the disk is gone with all it holds.
// In every state the journal's name holds its complete old bytes or its
// complete new ones (the new ones once the save returned), every backup is
// complete, no file of the user is gone, the old journal is kept in a backup
// once the new one is in place, and the next start removes what the save
// left. The recovery copy of unsaved changes goes through the same: its
// writing and its removal after a save; a copy that is there is whole, the
// one written last is there and offered once the write returned, and the
// next start offers no copy of changes the journal already holds.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <functional>
#include <map>

#include "grid_model.h"
#include "journal_backup.h"
#include "journal_commands.h"
#include "journal_format.h"
#include "kvelta_program.h"
#include "recording_file_operations.h"
#include "recovery_copy.h"
#include "scripted_services.h"
#include "test_files.h"

namespace {

constexpr qint64 kBlock = 4096;
// more torn blocks than this are tried as prefixes only
constexpr int kBlocksInFull = 8;

using Files = std::map<QString, QByteArray>;  // path relative to the folder -> bytes
using Times = std::map<QString, QDateTime>;   // path relative to the folder -> modified

// Writes the file and gives it the time modified.
bool writeFileAt(const QString& path, const QByteArray& bytes, const QDateTime& modified) {
    QFile file(path);
    return writeFile(path, bytes) && file.open(QIODevice::ReadWrite) &&
           file.setFileTime(modified, QFileDevice::FileModificationTime);
}

// What a window's lock makes beside a journal: not the save's to keep.
bool isLockFile(const QString& path) {
    return path.endsWith(QLatin1String(".lock")) || path.endsWith(QLatin1String(".lock.who"));
}

// The folders under root, relative to it.
QStringList foldersUnder(const QString& root) {
    QStringList out;
    QDirIterator it(root, QDir::Dirs | QDir::NoDotAndDotDot | QDir::Hidden,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(root).relativeFilePath(it.next());
    return out;
}

Files filesUnder(const QString& root, Times* times = nullptr) {
    Files out;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(root).relativeFilePath(path);
        if (isLockFile(relative))
            continue;
        out[relative] = contents(path);
        if (times)
            (*times)[relative] = it.fileInfo().lastModified();
    }
    return out;
}

// A journal of kvelta of rows rows, about 45 bytes a row, marked by mark.
QByteArray journalBytes(char mark, int rows) {
    QByteArray bytes;
    for (int r = 0; r < rows; ++r) {
        bytes += QByteArray(1, mark) + "-record " + QByteArray::number(r) + ";KKM-" +
                 QByteArray::number(1000 + r) + ";01.02.2026;;;;;\r\n";
    }
    return bytes;
}

// The disk as the file system keeps it: files (inodes) with what is surely
// on the disk and what the program sees, and folders with their names that
// are surely on the disk and the changes to them since their last flush.
class Disk {
  public:
    struct File {
        QByteArray durable;
        QByteArray current;
        QDateTime modified;  // of the last write; the next start's choices follow it
    };
    struct Change {
        enum Kind { Add, Drop } kind;
        QString name;
        int file = -1;
    };
    struct Folder {
        std::map<QString, int> durable;
        std::map<QString, int> current;
        std::vector<Change> pending;
    };

    Disk(const QStringList& folders, const Files& initial, const Times& modified) {
        for (const QString& path : folders) {
            Folder& f = folders_[folderOf(path)];
            f.durable[path] = kFolder;
            f.current[path] = kFolder;
        }
        for (const auto& [path, bytes] : initial) {
            const int id = int(files_.size());
            files_.push_back({bytes, bytes, modified.at(path)});
            Folder& f = folders_[folderOf(path)];
            f.durable[path] = id;
            f.current[path] = id;
        }
    }

    // Applies one operation, made at when; paths relative to the folder.
    void apply(FileOperation::Kind kind, const QString& path, const QString& other, qint64 offset,
               const QByteArray& bytes, const QDateTime& when) {
        switch (kind) {
            case FileOperation::Kind::Create: {
                const int id = int(files_.size());
                files_.push_back({{}, {}, when});
                change(path, Change::Add, id);
                break;
            }
            case FileOperation::Kind::Write: {
                File& f = files_[size_t(fileAt(path))];
                QByteArray& c = f.current;
                if (c.size() < offset + bytes.size())
                    c.resize(offset + bytes.size(), '\0');
                c.replace(offset, bytes.size(), bytes);
                f.modified = when;
                break;
            }
            case FileOperation::Kind::SyncFile: {
                File& f = files_[size_t(fileAt(path))];
                f.durable = f.current;
                break;
            }
            case FileOperation::Kind::Clone: {
                File& f = files_[size_t(fileAt(path))];
                f.current = files_[size_t(fileAt(other))].current;
                f.modified = when;
                break;
            }
            case FileOperation::Kind::Rename: {
                QVERIFY2(folderOf(path) == folderOf(other), qPrintable(path + " -> " + other));
                const int id = fileAt(path);
                change(path, Change::Drop, -1);
                change(other, Change::Add, id);
                break;
            }
            case FileOperation::Kind::Remove:
                change(path, Change::Drop, -1);
                break;
            case FileOperation::Kind::MakeFolder:
                change(path, Change::Add, kFolder);
                break;
            case FileOperation::Kind::SyncFolder: {
                Folder& f = folders_[path];
                f.durable = f.current;
                f.pending.clear();
                break;
            }
        }
    }

    using Visit = std::function<void(const Files&, const Times&)>;

    // Calls visit with every state a power loss now could leave.
    void crashStates(const Visit& visit) const {
        std::vector<const Folder*> folders;
        for (const auto& [name, folder] : folders_)
            folders.push_back(&folder);
        std::map<QString, int> names;
        chooseFolder(folders, 0, names, visit);
    }

  private:
    // the file of a name that is a folder
    static constexpr int kFolder = -2;

    static QString folderOf(const QString& path) {
        const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
        return slash < 0 ? QString() : path.left(slash);
    }
    int fileAt(const QString& path) {
        const auto& current = folders_[folderOf(path)].current;
        const auto found = current.find(path);
        if (found == current.end()) {
            qWarning("no file %s", qPrintable(path));
            return 0;
        }
        return found->second;
    }
    void change(const QString& path, Change::Kind kind, int id) {
        Folder& f = folders_[folderOf(path)];
        if (kind == Change::Add)
            f.current[path] = id;
        else
            f.current.erase(path);
        f.pending.push_back({kind, path, id});
    }

    // Each folder keeps a prefix of its changes since its last flush.
    void chooseFolder(const std::vector<const Folder*>& folders, size_t at,
                      std::map<QString, int>& names, const Visit& visit) const {
        if (at == folders.size()) {
            // the files whose folders are all there
            const auto reachable = [&](const QString& path) {
                for (QString f = folderOf(path); !f.isEmpty(); f = folderOf(f)) {
                    const auto found = names.find(f);
                    if (found == names.end() || found->second != kFolder)
                        return false;
                }
                return true;
            };
            std::vector<std::pair<QString, int>> listed;
            Times times;
            for (const auto& [name, id] : names) {
                if (id == kFolder || !reachable(name))
                    continue;
                listed.emplace_back(name, id);
                times[name] = files_[size_t(id)].modified;
            }
            Files state;
            chooseBytes(listed, 0, state, times, visit);
            return;
        }
        const Folder& f = *folders[at];
        std::map<QString, int> entries = f.durable;
        for (size_t kept = 0;; ++kept) {
            std::map<QString, int> all = names;
            all.insert(entries.begin(), entries.end());
            chooseFolder(folders, at + 1, all, visit);
            if (kept == f.pending.size())
                break;
            const Change& c = f.pending[kept];
            if (c.kind == Change::Add)
                entries[c.name] = c.file;
            else
                entries.erase(c.name);
        }
    }

    // Each file not flushed since its last write holds its old bytes, its new
    // ones, or a mixture in whole blocks, at its old size or its new one.
    void chooseBytes(const std::vector<std::pair<QString, int>>& listed, size_t at, Files& state,
                     const Times& times, const Visit& visit) const {
        if (at == listed.size()) {
            visit(state, times);
            return;
        }
        const auto& [name, id] = listed[at];
        for (const QByteArray& bytes : tornVersions(files_[size_t(id)])) {
            state[name] = bytes;
            chooseBytes(listed, at + 1, state, times, visit);
        }
        state.erase(name);
    }

    static std::vector<QByteArray> tornVersions(const File& f) {
        if (f.durable == f.current)
            return {f.current};
        std::vector<QByteArray> out;
        QSet<QByteArray> seen;
        for (const qint64 size : {f.durable.size(), f.current.size()}) {
            QByteArray base = f.durable.left(size);
            base.resize(size, '\0');
            QByteArray next = f.current.left(size);
            next.resize(size, '\0');
            std::vector<qint64> differing;
            for (qint64 b = 0; b * kBlock < size; ++b) {
                if (base.mid(b * kBlock, kBlock) != next.mid(b * kBlock, kBlock))
                    differing.push_back(b);
            }
            const auto add = [&](const std::vector<bool>& take) {
                QByteArray v = base;
                for (size_t i = 0; i < differing.size(); ++i) {
                    if (take[i])
                        v.replace(differing[i] * kBlock,
                                  std::min(kBlock, size - differing[i] * kBlock),
                                  next.mid(differing[i] * kBlock, kBlock));
                }
                if (!seen.contains(v)) {
                    seen.insert(v);
                    out.push_back(v);
                }
            };
            const size_t n = differing.size();
            if (n <= size_t(kBlocksInFull)) {
                for (quint32 mask = 0; mask < (1u << n); ++mask) {
                    std::vector<bool> take(n);
                    for (size_t i = 0; i < n; ++i)
                        take[i] = (mask >> i) & 1u;
                    add(take);
                }
            } else {
                for (size_t k = 0; k <= n; ++k) {
                    std::vector<bool> take(n);
                    for (size_t i = 0; i < k; ++i)
                        take[i] = true;
                    add(take);
                }
            }
        }
        return out;
    }

    std::vector<File> files_;
    std::map<QString, Folder> folders_;
};

// What is done to the disk.
enum class Save {
    Current,          // the current journal saved
    CurrentFirst,     // the current journal saved where there was none
    ArchiveReplaced,  // Save As over an archive
    ArchiveNew,       // Save As into a new archive
    Copy,             // the recovery copy of the current journal written
    CopyOfArchive,    // the recovery copy of an archive written
    CurrentCopyGone,  // the current journal saved, then its recovery copy removed
    CopyDropped,      // the changes dropped: the recovery copy removed
};

}  // namespace

Q_DECLARE_METATYPE(Save)

class TestPowerLoss : public QObject {
    Q_OBJECT

  private slots:
    void everyStateIsOldOrNew_data();
    void everyStateIsOldOrNew();
};

void TestPowerLoss::everyStateIsOldOrNew_data() {
    QTest::addColumn<Save>("save");
    QTest::addColumn<int>("backups");   // backups of the journal before
    QTest::addColumn<bool>("hadCopy");  // a recovery copy, newer than its journal, before
    QTest::addColumn<bool>("folders");  // the backup and archive folders are there before
    QTest::newRow("current journal, ten backups") << Save::Current << kBackupsKept << false << true;
    QTest::newRow("current journal, first save") << Save::CurrentFirst << 0 << false << true;
    QTest::newRow("current journal, no backup folder yet") << Save::Current << 0 << false << false;
    QTest::newRow("save as over an archive") << Save::ArchiveReplaced << 3 << false << true;
    QTest::newRow("save as, new archive") << Save::ArchiveNew << 0 << false << true;
    QTest::newRow("save as, no archive folder yet") << Save::ArchiveNew << 0 << false << false;
    QTest::newRow("recovery copy, the first") << Save::Copy << 2 << false << true;
    QTest::newRow("recovery copy, no backup folder yet") << Save::Copy << 0 << false << false;
    QTest::newRow("recovery copy over an older one") << Save::Copy << 2 << true << true;
    QTest::newRow("recovery copy of an archive") << Save::CopyOfArchive << 1 << true << true;
    QTest::newRow("saved, the recovery copy removed")
        << Save::CurrentCopyGone << kBackupsKept << true << true;
    QTest::newRow("changes dropped, the recovery copy removed")
        << Save::CopyDropped << 0 << true << true;
}

void TestPowerLoss::everyStateIsOldOrNew() {
    QFETCH(Save, save);
    QFETCH(int, backups);
    QFETCH(bool, hadCopy);
    QFETCH(bool, folders);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.path();
    ScriptedServices services(root);
    const bool archive =
        save == Save::ArchiveReplaced || save == Save::ArchiveNew || save == Save::CopyOfArchive;
    const bool writesJournal = save == Save::Current || save == Save::CurrentFirst ||
                               save == Save::ArchiveReplaced || save == Save::ArchiveNew ||
                               save == Save::CurrentCopyGone;
    const bool writesCopy = save == Save::Copy || save == Save::CopyOfArchive;
    const bool hadJournal = save != Save::CurrentFirst && save != Save::ArchiveNew;
    const QString journal = archive ? archivePath(QStringLiteral("2009"), services)
                                    : currentJournalPath(kveltaProfile(), services);
    const QString relative = QDir(root).relativeFilePath(journal);
    const QString copy = recoveryCopyPath(journal, services);
    const QString copyRelative = QDir(root).relativeFilePath(copy);
    const QString backupFolder = root + QLatin1Char('/') + QLatin1String(kBackupFolder);
    // the user's files: the current journal, an archive, a file of the user's own
    const QByteArray oldBytes = journalBytes('o', 90);
    const QByteArray newBytes = journalBytes('n', 120);
    QVERIFY(writeFile(root + QStringLiteral("/notes.txt"), "mine\r\n"));
    if (folders) {
        QVERIFY(QDir().mkpath(backupFolder));
        QVERIFY(writeFile(archivePath(QStringLiteral("2008"), services), journalBytes('8', 5)));
    }
    if (archive)
        QVERIFY(writeFile(currentJournalPath(kveltaProfile(), services), journalBytes('c', 5)));
    for (int i = 0; i < backups; ++i) {
        QVERIFY(writeFile(journal, journalBytes(char('a' + i), 10 + i)));
        QVERIFY(backupJournalFile(journal, backupFolder,
                                  QDateTime(QDate(2026, 1, 1), QTime(8, 0)).addDays(i))
                    .ok);
    }
    // the journal an hour before its recovery copy, and both before the save
    const QDateTime now = QDateTime::currentDateTime();
    if (hadJournal)
        QVERIFY(writeFileAt(journal, oldBytes, now.addSecs(-7200)));
    else
        QFile::remove(journal);
    // the grid the save writes, and the copy of it that every column keeps
    GridModel grid;
    grid.setCols(kveltaProfile().loadCols);
    grid.replaceDataRows(readJournal(newBytes, kveltaProfile().loadCols));
    QCOMPARE(writeJournal(grid.cells(), 1, kveltaProfile().savedFields.writerCount()), newBytes);
    const QByteArray newCopyBytes = writeJournal(grid.cells(), 1, -1);
    // a copy is offered when it holds other bytes than its journal: the copy
    // a save makes needless is the copy of the grid that it writes
    const QByteArray oldCopyBytes =
        save == Save::CurrentCopyGone ? newCopyBytes : journalBytes('r', 100);
    if (hadCopy)
        QVERIFY(writeFileAt(copy, oldCopyBytes, now.addSecs(-3600)));
    Times initialTimes;
    const Files initial = filesUnder(root, &initialTimes);
    const QStringList initialFolders = foldersUnder(root);

    // the save, recorded
    std::vector<FileOperation> operations;
    bool saved = false;
    {
        RecordingFileOperations recording;
        JournalSession session;
        RecoveryWriter writer;
        switch (save) {
            case Save::Copy:
            case Save::CopyOfArchive:
                // with the note of the journal as the window loaded it
                saved = writer.writeNow(grid.cells(), copy, diskStamp(journal));
                break;
            case Save::CopyDropped:
                writer.remove(copy);
                saved = true;
                break;
            case Save::ArchiveReplaced:
            case Save::ArchiveNew:
                services.answer(QStringLiteral("2009"));
                saved = saveJournalAs(grid, kveltaProfile(), services, session);
                break;
            default:
                saved = saveJournal(grid, kveltaProfile(), services, session);
                // as the window does once the journal holds its changes
                if (saved && save == Save::CurrentCopyGone)
                    writer.remove(copy);
                break;
        }
        operations = recording.operations;
    }
    QVERIFY2(saved && services.messages.isEmpty(), qPrintable(services.messages.value(0).text));
    QCOMPARE(contents(journal), writesJournal ? newBytes : oldBytes);
    QCOMPARE(contents(copy), writesCopy ? newCopyBytes : QByteArray());
    // the bytes a name may hold
    QList<QByteArray> journalMay;
    if (hadJournal)
        journalMay << oldBytes;
    if (writesJournal)
        journalMay << newBytes;
    QList<QByteArray> copyMay;
    if (hadCopy)
        copyMay << oldCopyBytes;
    if (writesCopy)
        copyMay << newCopyBytes;

    // every state after every operation; the operations are a second apart,
    // after the files that were there
    Disk disk(initialFolders, initial, initialTimes);
    QDateTime latest;
    for (const auto& [name, time] : initialTimes)
        latest = std::max(latest, time);
    QSet<size_t> checked;
    int states = 0;
    const QString backupPrefix = QLatin1String(kBackupFolder) + QLatin1Char('/');
    for (size_t point = 0; point <= operations.size(); ++point) {
        if (point > 0) {
            const FileOperation& op = operations[point - 1];
            const auto inFolder = [&](const QString& path) {
                const QString relative = QDir(root).relativeFilePath(path);
                return relative == QLatin1String(".") ? QString() : relative;
            };
            disk.apply(op.kind, inFolder(op.path),
                       op.other.isEmpty() ? QString() : inFolder(op.other), op.offset, op.bytes,
                       latest.addSecs(qint64(point)));
        }
        const bool done = point == operations.size();
        QStringList faults;
        disk.crashStates([&](const Files& state, const Times& times) {
            if (!faults.isEmpty())
                return;
            // the same state is checked again once the save returned
            QByteArray key = done ? "done\n" : "";
            for (const auto& [name, bytes] : state) {
                key += name.toUtf8() + '\0' + QByteArray::number(qHash(bytes)) + '\0' +
                       QByteArray::number(times.at(name).toMSecsSinceEpoch()) + '\0';
            }
            const size_t hash = qHash(key);
            if (checked.contains(hash))
                return;
            checked.insert(hash);
            ++states;
            const auto fault = [&](const QString& what) {
                faults << QStringLiteral("after operation %1 of %2: %3")
                              .arg(point)
                              .arg(operations.size())
                              .arg(what);
            };
            // the journal: old or new, whole; new once the save returned
            const auto found = state.find(relative);
            if (found == state.end()) {
                if (hadJournal || (done && writesJournal))
                    fault(QStringLiteral("the journal %1 is gone").arg(relative));
            } else if (!journalMay.contains(found->second)) {
                fault(QStringLiteral("the journal %1 is half written (%2 bytes)")
                          .arg(relative)
                          .arg(found->second.size()));
            } else if (done && writesJournal && found->second != newBytes) {
                fault(QStringLiteral("the saved journal %1 is lost: the old one came back")
                          .arg(relative));
            }
            // the recovery copy: none, or a whole one; the one written once
            // its write returned
            const auto copyFound = state.find(copyRelative);
            if (copyFound != state.end() && !copyMay.contains(copyFound->second)) {
                fault(QStringLiteral("the recovery copy %1 is half written (%2 bytes)")
                          .arg(copyRelative)
                          .arg(copyFound->second.size()));
            } else if (done && writesCopy &&
                       (copyFound == state.end() || copyFound->second != newCopyBytes)) {
                fault(QStringLiteral("the recovery copy %1 written is lost").arg(copyRelative));
            }
            // every other file of the user as it was
            int backupsLeft = 0;
            bool oldKept = !hadJournal;
            for (const auto& [name, bytes] : initial) {
                if (name == relative || name == copyRelative)
                    continue;
                const auto now = state.find(name);
                if (name.startsWith(backupPrefix)) {
                    if (now != state.end())
                        ++backupsLeft;
                    continue;
                }
                if (now == state.end() || now->second != bytes)
                    fault(QStringLiteral("the file %1 is gone or changed").arg(name));
            }
            // backups: complete, and the old journal among them once replaced
            for (const auto& [name, bytes] : state) {
                if (!name.startsWith(backupPrefix) || !name.endsWith(QLatin1String(".csv")) ||
                    name == copyRelative)
                    continue;
                const auto before = initial.find(name);
                if (before != initial.end()) {
                    if (before->second != bytes)
                        fault(QStringLiteral("the backup %1 changed").arg(name));
                } else if (bytes != oldBytes) {
                    fault(QStringLiteral("the new backup %1 is not the old journal").arg(name));
                } else {
                    oldKept = true;
                    ++backupsLeft;
                }
            }
            if (found != state.end() && found->second == newBytes && !oldKept)
                fault(QStringLiteral("the new journal is in place, but no backup holds the old"));
            if (backupsLeft < std::min(backups, kBackupsKept))
                fault(QStringLiteral("only %1 backups left").arg(backupsLeft));
            if (!faults.isEmpty())
                return;

            // the next start: in a folder of its own, with the files' times,
            // the program loads its journal, removes what the save left and
            // looks for recovery copies to offer
            QTemporaryDir next;
            for (const auto& [name, bytes] : state)
                writeFileAt(next.filePath(name), bytes, times.at(name));
            QDir().mkpath(next.filePath(QLatin1String(kBackupFolder)));
            QDir().mkpath(next.filePath(QLatin1String(kArchiveFolder)));
            ScriptedServices startServices(next.path());
            GridModel startGrid;
            JournalSession startSession;
            loadCurrentJournal(startGrid, kveltaProfile(), startServices, startSession);
            const QList<FoundRecoveryCopy> offered =
                findRecoveryCopies(kveltaProfile(), startServices);
            const Files after = filesUnder(next.path());
            for (const auto& [name, bytes] : after) {
                if (name.endsWith(QLatin1String(".saving")))
                    fault(QStringLiteral("the next start left %1").arg(name));
                const auto was = state.find(name);
                if (was == state.end() || was->second != bytes)
                    fault(QStringLiteral("the next start changed %1").arg(name));
            }
            for (const auto& [name, bytes] : state) {
                if (!name.endsWith(QLatin1String(".saving")) && !after.count(name))
                    fault(QStringLiteral("the next start removed %1").arg(name));
            }
            bool copyOffered = false;
            for (const FoundRecoveryCopy& f : offered) {
                const QString name = QDir(next.path()).relativeFilePath(f.recoveryPath);
                if (name != copyRelative ||
                    QDir(next.path()).relativeFilePath(f.journalPath) != relative) {
                    fault(QStringLiteral("the next start offers %1").arg(name));
                    continue;
                }
                copyOffered = true;
                if (found != state.end() && found->second == newBytes)
                    fault(
                        QStringLiteral("the next start offers the recovery copy of changes "
                                       "the journal holds"));
            }
            if (done && writesCopy && !copyOffered)
                fault(QStringLiteral("the next start does not offer the recovery copy written"));
        });
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }
    qInfo("%zu operations, %d distinct states checked", operations.size(), states);
}

QTEST_GUILESS_MAIN(TestPowerLoss)
#include "test_power_loss.moc"
