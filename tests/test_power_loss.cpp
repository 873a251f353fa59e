// A power loss at any moment of a save: the save runs through the recording
// file operations, and every state the disk could be in after a power loss at
// each point of its operations is built and checked, under the rules of a
// journaling file system in its default mode:
// - what was written to a file before its last flush is on the disk; writes
//   after it may be missing, or there only in part, in whole 4 KiB blocks, and
//   the file may have its old size or its new one;
// - names made, renamed or removed in a folder after the folder's last flush
//   may or may not be there, but reach the disk in the order they were made:
//   a power loss keeps a prefix of them; folders are independent, but for a
//   rename from one folder into another, one step of the file system's
//   journal: the name never leaves its old folder without reaching its new
//   one. An exchange of two names is one change, and so is a rename within
//   one folder. A folder whose own name did
//   not reach the disk is gone with all it holds.
// The same runs on a file share whose client replaces a file by removing it and
// then renaming the new one (and exchanges no names): there the journal's name
// may be empty for a moment, while a whole journal lies under a name of the
// save's own, which the next start puts back.
// In every state the journal's name holds its complete old bytes or its
// complete new ones (the new ones once the save returned), every backup is
// complete, no file of the user is gone, the old journal is kept in a backup
// once the new one is in place (or, between an exchange and the rename of the
// old journal into the backups, under the exchange's name, whole, and made a
// backup by the next start), and the next start removes what the save left. The recovery copy of
// unsaved changes goes through the same: its writing and its removal after a save; a copy that is
// there is whole, the one written last is there and offered once the write returned, and the next
// start offers no copy of changes the journal already holds.
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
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
// the names beside a file under which a save leaves it whole
constexpr const char* kWholeSuffixes[] = {".saved", ".replaced"};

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
        enum Kind { Add, Drop, Swap, Move } kind;
        QString name;
        int file = -1;
        QString other;  // Swap: the name name's file is swapped with; Move: its new name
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
                const int id = fileAt(path);
                if (folderOf(path) == folderOf(other)) {
                    // one step of the folder's changes, as an exchange is
                    Folder& f = folders_[folderOf(path)];
                    f.current.erase(path);
                    f.current[other] = id;
                    f.pending.push_back({Change::Move, path, id, other});
                    break;
                }
                change(path, Change::Drop, -1);
                change(other, Change::Add, id);
                if (folderOf(path) != folderOf(other)) {
                    links_.push_back({folderOf(path), folders_[folderOf(path)].pending.size() - 1,
                                      folderOf(other),
                                      folders_[folderOf(other)].pending.size() - 1});
                }
                break;
            }
            case FileOperation::Kind::Exchange: {
                QVERIFY2(folderOf(path) == folderOf(other), qPrintable(path + " <-> " + other));
                Folder& f = folders_[folderOf(path)];
                std::swap(f.current.at(path), f.current.at(other));
                f.pending.push_back({Change::Swap, path, -1, other});
                break;
            }
            case FileOperation::Kind::Remove:
                change(path, Change::Drop, -1);
                break;
            case FileOperation::Kind::MakeFolder:
                change(path, Change::Add, kFolder);
                break;
            case FileOperation::Kind::SyncFolder:
                syncFolder(path);
                break;
        }
    }

    using Visit = std::function<void(const Files&, const Times&)>;

    // Calls visit with every state a power loss now could leave.
    void crashStates(const Visit& visit) const {
        std::vector<std::pair<QString, const Folder*>> folders;
        for (const auto& [name, folder] : folders_)
            folders.emplace_back(name, &folder);
        std::map<QString, int> names;
        std::map<QString, size_t> kept;
        chooseFolder(folders, 0, names, kept, visit);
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
    // A rename from one folder into another: the name's drop from the first
    // (at dropAt of its pending changes) reaches the disk only with its add to
    // the second (at addAt).
    struct Link {
        QString from;
        size_t dropAt;
        QString to;
        size_t addAt;
    };

    static void applyChange(std::map<QString, int>& entries, const Change& c) {
        if (c.kind == Change::Add) {
            entries[c.name] = c.file;
        } else if (c.kind == Change::Drop) {
            entries.erase(c.name);
        } else if (c.kind == Change::Move) {
            entries.erase(c.name);
            entries[c.other] = c.file;
        } else {
            std::swap(entries[c.name], entries[c.other]);
        }
    }

    // Makes the folder's first count pending changes durable.
    void commit(const QString& name, size_t count) {
        Folder& f = folders_[name];
        for (size_t i = 0; i < count; ++i)
            applyChange(f.durable, f.pending[i]);
        f.pending.erase(f.pending.begin(), f.pending.begin() + qsizetype(count));
        std::vector<Link> left;
        for (Link link : links_) {
            if (link.to == name) {
                if (link.addAt < count)
                    continue;  // the add is on the disk: the drop may follow alone
                link.addAt -= count;
            }
            if (link.from == name) {
                // pulled along by syncFolder before
                if (link.dropAt < count)
                    continue;
                link.dropAt -= count;
            }
            left.push_back(link);
        }
        links_ = left;
    }

    void syncFolder(const QString& name) {
        // a flush of the folder a name left commits the step that took it
        for (;;) {
            const auto pulled = std::find_if(links_.begin(), links_.end(), [&](const Link& l) {
                return l.from == name && l.to != name;
            });
            if (pulled == links_.end())
                break;
            const Link link = *pulled;
            links_.erase(pulled);
            commit(link.to, link.addAt + 1);
        }
        commit(name, folders_[name].pending.size());
    }

    void change(const QString& path, Change::Kind kind, int id) {
        Folder& f = folders_[folderOf(path)];
        if (kind == Change::Add)
            f.current[path] = id;
        else
            f.current.erase(path);
        f.pending.push_back({kind, path, id, {}});
    }

    // Each folder keeps a prefix of its changes since its last flush.
    void chooseFolder(const std::vector<std::pair<QString, const Folder*>>& folders, size_t at,
                      std::map<QString, int>& names, std::map<QString, size_t>& keptOf,
                      const Visit& visit) const {
        if (at == folders.size()) {
            // no name left one folder for another without reaching it
            for (const Link& link : links_) {
                if (keptOf[link.from] > link.dropAt && keptOf[link.to] <= link.addAt)
                    return;
            }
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
        const auto& [name, f] = folders[at];
        std::map<QString, int> entries = f->durable;
        for (size_t kept = 0;; ++kept) {
            std::map<QString, int> all = names;
            all.insert(entries.begin(), entries.end());
            keptOf[name] = kept;
            chooseFolder(folders, at + 1, all, keptOf, visit);
            if (kept == f->pending.size())
                break;
            applyChange(entries, f->pending[kept]);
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
    std::vector<Link> links_;
};

// What is done to the disk.
enum class Save {
    Current,          // the current journal saved
    CurrentFirst,     // the current journal saved where there was none
    CurrentBackedUp,  // the current journal saved, its newest backup holding it already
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
    // on a file share whose client replaces a file by removing it and then
    // renaming the new one, and exchanges no names
    QTest::addColumn<bool>("share");
    QTest::newRow("current journal, ten backups")
        << Save::Current << kBackupsKept << false << true << false;
    QTest::newRow("current journal, first save")
        << Save::CurrentFirst << 0 << false << true << false;
    QTest::newRow("current journal, no backup folder yet")
        << Save::Current << 0 << false << false << false;
    QTest::newRow("save as over an archive")
        << Save::ArchiveReplaced << 3 << false << true << false;
    QTest::newRow("save as, new archive") << Save::ArchiveNew << 0 << false << true << false;
    QTest::newRow("save as, no archive folder yet")
        << Save::ArchiveNew << 0 << false << false << false;
    QTest::newRow("recovery copy, the first") << Save::Copy << 2 << false << true << false;
    QTest::newRow("recovery copy, no backup folder yet")
        << Save::Copy << 0 << false << false << false;
    QTest::newRow("recovery copy over an older one") << Save::Copy << 2 << true << true << false;
    QTest::newRow("recovery copy of an archive")
        << Save::CopyOfArchive << 1 << true << true << false;
    QTest::newRow("saved, the recovery copy removed")
        << Save::CurrentCopyGone << kBackupsKept << true << true << false;
    QTest::newRow("changes dropped, the recovery copy removed")
        << Save::CopyDropped << 0 << true << true << false;
    QTest::newRow("on a share: current journal, ten backups")
        << Save::Current << kBackupsKept << false << true << true;
    QTest::newRow("on a share: current journal, its backup made before")
        << Save::CurrentBackedUp << 2 << false << true << true;
    QTest::newRow("on a share: current journal, first save")
        << Save::CurrentFirst << 0 << false << true << true;
    QTest::newRow("on a share: save as over an archive")
        << Save::ArchiveReplaced << 3 << false << true << true;
    QTest::newRow("on a share: recovery copy over an older one")
        << Save::Copy << 2 << true << true << true;
    QTest::newRow("on a share: saved, the recovery copy removed")
        << Save::CurrentCopyGone << kBackupsKept << true << true << true;
}

void TestPowerLoss::everyStateIsOldOrNew() {
    QFETCH(Save, save);
    QFETCH(int, backups);
    QFETCH(bool, hadCopy);
    QFETCH(bool, folders);
    QFETCH(bool, share);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.path();
    ScriptedServices services(root);
    const bool archive =
        save == Save::ArchiveReplaced || save == Save::ArchiveNew || save == Save::CopyOfArchive;
    const bool writesJournal = save == Save::Current || save == Save::CurrentFirst ||
                               save == Save::CurrentBackedUp || save == Save::ArchiveReplaced ||
                               save == Save::ArchiveNew || save == Save::CurrentCopyGone;
    const bool writesCopy = save == Save::Copy || save == Save::CopyOfArchive;
    const bool hadJournal = save != Save::CurrentFirst && save != Save::ArchiveNew;
    const QString journal = archive ? archivePath(QStringLiteral("2009"), services)
                                    : currentJournalPath(kveltaProfile(), services);
    const QString relative = QDir(root).relativeFilePath(journal);
    const QString copy = recoveryCopyPath(journal, services);
    const QString copyRelative = QDir(root).relativeFilePath(copy);
    // where an exchange leaves the journal it replaced until it is a backup
    const QString replacedRelative = QDir(root).relativeFilePath(replacedPathFor(journal));
    // where a save on a share puts the new journal, whole, before its rename
    const QString flushedRelative = QDir(root).relativeFilePath(flushedPathFor(journal));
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
    if (save == Save::CurrentBackedUp)
        QVERIFY(backupJournalFile(journal, backupFolder, now.addSecs(-7000)).ok);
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
        RecordingFileOperations recording(share ? RecordingFileOperations::Replace::RemovingFirst
                                                : RecordingFileOperations::Replace::InOneStep);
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
            // on a share, between the removal and the rename a whole journal
            // lies under a name of the save's own, for the next start
            const auto wholeAt = [&](const QString& name) {
                const auto at = state.find(name);
                return at != state.end() && journalMay.contains(at->second);
            };
            const bool putBack =
                share && !done && (wholeAt(flushedRelative) || wholeAt(replacedRelative));
            if (found == state.end()) {
                if ((hadJournal || (done && writesJournal)) && !putBack)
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
                    else if (bytes == oldBytes)
                        oldKept = true;
                } else if (bytes != oldBytes) {
                    fault(QStringLiteral("the new backup %1 is not the old journal").arg(name));
                } else {
                    oldKept = true;
                    ++backupsLeft;
                }
            }
            // between an exchange and the rename into the backups: a whole
            // journal, the old one once the new one is in place
            const auto replaced = state.find(replacedRelative);
            if (replaced != state.end()) {
                if (replaced->second == oldBytes)
                    oldKept = true;
                else if (replaced->second != newBytes)
                    fault(QStringLiteral("%1 is neither journal whole (%2 bytes)")
                              .arg(replacedRelative)
                              .arg(replaced->second.size()));
            }
            const auto flushed = state.find(flushedRelative);
            if (flushed != state.end() && flushed->second != newBytes)
                fault(QStringLiteral("%1 is not the new journal whole (%2 bytes)")
                          .arg(flushedRelative)
                          .arg(flushed->second.size()));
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
            // the dropped backups it left to the removals' worker
            waitForPendingRemovals();
            const QList<FoundRecoveryCopy> offered =
                findRecoveryCopies(kveltaProfile(), startServices);
            const Files after = filesUnder(next.path());
            const QByteArray* leftReplaced = replaced != state.end() ? &replaced->second : nullptr;
            const auto held = [&](const QByteArray& bytes) {
                return std::any_of(after.begin(), after.end(), [&](const auto& file) {
                    return (file.first == relative || file.first.startsWith(backupPrefix)) &&
                           file.second == bytes;
                });
            };
            for (const auto& [name, bytes] : after) {
                if (name.endsWith(QLatin1String(".saving")) ||
                    name.endsWith(QLatin1String(".saved")) || name == replacedRelative)
                    fault(QStringLiteral("the next start left %1").arg(name));
                const auto was = state.find(name);
                // a file a share's replace left without its name, put back
                if (was == state.end() &&
                    std::any_of(std::begin(kWholeSuffixes), std::end(kWholeSuffixes),
                                [&](const char* suffix) {
                                    const auto whole = state.find(name + QLatin1String(suffix));
                                    return whole != state.end() && whole->second == bytes;
                                }))
                    continue;
                // the journal an exchange left, made a backup
                if (was == state.end() && leftReplaced && name.startsWith(backupPrefix) &&
                    bytes == *leftReplaced)
                    continue;
                if (was == state.end() || was->second != bytes)
                    fault(QStringLiteral("the next start changed %1").arg(name));
            }
            for (const auto& [name, bytes] : state) {
                // the new file of a save that never returned may go, and a
                // dropped backup whose removal was cut short
                if (name.endsWith(QLatin1String(".saving")) ||
                    name.endsWith(QLatin1String(".removing")) ||
                    name.endsWith(QLatin1String(".saved")) || after.count(name))
                    continue;
                // removed only when the journal or a backup holds its bytes
                if (name != replacedRelative || !held(bytes))
                    fault(QStringLiteral("the next start removed %1").arg(name));
            }
            const auto journalAfter = after.find(relative);
            if (journalAfter == after.end() && (found != state.end() || putBack))
                fault(QStringLiteral("after the next start the journal %1 is gone").arg(relative));
            if (hadJournal && journalAfter != after.end() && journalAfter->second == newBytes &&
                !held(oldBytes))
                fault(QStringLiteral("after the next start no backup holds the old journal"));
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
