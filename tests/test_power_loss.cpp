// A power loss at any moment of a save: the save runs through the recording
// file operations, and every state the disk could be in after a power loss at
// each point of its operations is built and checked, under the rules of a
// journaling file system in its default mode:
// - what was written to a file before its last flush is on the disk; writes
//   after it may be missing, or there only in part, in whole 4 KiB blocks, and
//   the file may have its old size or its new one;
// - names made, renamed or removed in a folder after the folder's last flush
//   may or may not be there, but reach the disk in the order they were made:
//   a power loss keeps a prefix of them; folders are independent.
// In every state the journal's name holds its complete old bytes or its
// complete new ones (the new ones once the save returned), every backup is
// complete, no file of the user is gone, the old journal is kept in a backup
// once the new one is in place, and the next start removes what the save
// left.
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
#include "scripted_services.h"

namespace {

constexpr qint64 kBlock = 4096;
// more torn blocks than this are tried as prefixes only
constexpr int kBlocksInFull = 8;

using Files = std::map<QString, QByteArray>;  // path relative to the folder -> bytes

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// What a window's lock makes beside a journal: not the save's to keep.
bool isLockFile(const QString& path) {
    return path.endsWith(QLatin1String(".lock")) || path.endsWith(QLatin1String(".lock.who"));
}

Files filesUnder(const QString& root) {
    Files out;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = QDir(root).relativeFilePath(path);
        if (!isLockFile(relative))
            out[relative] = contents(path);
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

    explicit Disk(const Files& initial) {
        for (const auto& [path, bytes] : initial) {
            const int id = int(files_.size());
            files_.push_back({bytes, bytes});
            Folder& f = folders_[folderOf(path)];
            f.durable[path] = id;
            f.current[path] = id;
        }
    }

    // Applies one operation; paths relative to the folder.
    void apply(FileOperation::Kind kind, const QString& path, const QString& other, qint64 offset,
               const QByteArray& bytes) {
        switch (kind) {
            case FileOperation::Kind::Create: {
                const int id = int(files_.size());
                files_.push_back({});
                change(path, Change::Add, id);
                break;
            }
            case FileOperation::Kind::Write: {
                QByteArray& c = files_[size_t(fileAt(path))].current;
                if (c.size() < offset + bytes.size())
                    c.resize(offset + bytes.size(), '\0');
                c.replace(offset, bytes.size(), bytes);
                break;
            }
            case FileOperation::Kind::SyncFile: {
                File& f = files_[size_t(fileAt(path))];
                f.durable = f.current;
                break;
            }
            case FileOperation::Kind::Clone:
                files_[size_t(fileAt(path))].current = files_[size_t(fileAt(other))].current;
                break;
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
            case FileOperation::Kind::SyncFolder: {
                Folder& f = folders_[path];
                f.durable = f.current;
                f.pending.clear();
                break;
            }
        }
    }

    // Calls visit with every state a power loss now could leave.
    void crashStates(const std::function<void(const Files&)>& visit) const {
        std::vector<const Folder*> folders;
        for (const auto& [name, folder] : folders_)
            folders.push_back(&folder);
        std::map<QString, int> names;
        chooseFolder(folders, 0, names, visit);
    }

  private:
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
                      std::map<QString, int>& names,
                      const std::function<void(const Files&)>& visit) const {
        if (at == folders.size()) {
            std::vector<std::pair<QString, int>> listed(names.begin(), names.end());
            Files state;
            chooseBytes(listed, 0, state, visit);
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
                     const std::function<void(const Files&)>& visit) const {
        if (at == listed.size()) {
            visit(state);
            return;
        }
        const auto& [name, id] = listed[at];
        for (const QByteArray& bytes : tornVersions(files_[size_t(id)])) {
            state[name] = bytes;
            chooseBytes(listed, at + 1, state, visit);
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

enum class Save { Current, CurrentFirst, ArchiveReplaced, ArchiveNew };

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
    QTest::addColumn<int>("backups");  // backups of the saved file before the save
    QTest::newRow("current journal, ten backups") << Save::Current << kBackupsKept;
    QTest::newRow("current journal, first save") << Save::CurrentFirst << 0;
    QTest::newRow("save as over an archive") << Save::ArchiveReplaced << 3;
    QTest::newRow("save as, new archive") << Save::ArchiveNew << 0;
}

void TestPowerLoss::everyStateIsOldOrNew() {
    QFETCH(Save, save);
    QFETCH(int, backups);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString root = dir.path();
    ScriptedServices services(root);
    const bool archive = save == Save::ArchiveReplaced || save == Save::ArchiveNew;
    const QString journal = archive ? archivePath(QStringLiteral("2009"), services)
                                    : currentJournalPath(kveltaProfile(), services);
    const QString relative = QDir(root).relativeFilePath(journal);
    const QString backupFolder = root + QLatin1Char('/') + QLatin1String(kBackupFolder);
    QVERIFY(QDir().mkpath(backupFolder));
    QVERIFY(QDir().mkpath(root + QLatin1Char('/') + QLatin1String(kArchiveFolder)));

    // the user's files: the current journal, an archive, a file of the user's own
    const QByteArray oldBytes = journalBytes('o', 90);
    const QByteArray newBytes = journalBytes('n', 120);
    QVERIFY(writeFile(root + QStringLiteral("/notes.txt"), "mine\r\n"));
    QVERIFY(writeFile(archivePath(QStringLiteral("2008"), services), journalBytes('8', 5)));
    if (archive)
        QVERIFY(writeFile(currentJournalPath(kveltaProfile(), services), journalBytes('c', 5)));
    for (int i = 0; i < backups; ++i) {
        QVERIFY(writeFile(journal, journalBytes(char('a' + i), 10 + i)));
        QVERIFY(backupJournalFile(journal, backupFolder,
                                  QDateTime(QDate(2026, 1, 1), QTime(8, 0)).addDays(i))
                    .ok);
    }
    const bool hadJournal = save == Save::Current || save == Save::ArchiveReplaced;
    if (hadJournal)
        QVERIFY(writeFile(journal, oldBytes));
    else
        QFile::remove(journal);
    const Files initial = filesUnder(root);

    // the save, recorded
    GridModel grid;
    grid.setCols(kveltaProfile().loadCols);
    grid.replaceDataRows(readJournal(newBytes, kveltaProfile().loadCols));
    QCOMPARE(writeJournal(grid.cells(), 1, kveltaProfile().savedFields.writerCount()), newBytes);
    std::vector<FileOperation> operations;
    bool saved = false;
    {
        RecordingFileOperations recording;
        JournalSession session;
        if (archive) {
            services.answer(QStringLiteral("2009"));
            saved = saveJournalAs(grid, kveltaProfile(), services, session);
        } else {
            saved = saveJournal(grid, kveltaProfile(), services, session);
        }
        operations = recording.operations;
    }
    QVERIFY2(saved && services.messages.isEmpty(), qPrintable(services.messages.value(0).text));
    QCOMPARE(contents(journal), newBytes);

    // every state after every operation
    Disk disk(initial);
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
                       op.other.isEmpty() ? QString() : inFolder(op.other), op.offset, op.bytes);
        }
        const bool done = point == operations.size();
        QStringList faults;
        disk.crashStates([&](const Files& state) {
            if (!faults.isEmpty())
                return;
            // the same state is checked again once the save returned
            QByteArray key = done ? "done\n" : "";
            for (const auto& [name, bytes] : state)
                key += name.toUtf8() + '\0' + QByteArray::number(qHash(bytes)) + '\0';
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
                if (hadJournal || done)
                    fault(QStringLiteral("the journal %1 is gone").arg(relative));
            } else if (found->second != newBytes && (found->second != oldBytes || !hadJournal)) {
                fault(QStringLiteral("the journal %1 is half written (%2 bytes)")
                          .arg(relative)
                          .arg(found->second.size()));
            } else if (done && found->second != newBytes) {
                fault(QStringLiteral("the saved journal %1 is lost: the old one came back")
                          .arg(relative));
            }
            // every other file of the user as it was
            int backupsLeft = 0;
            bool oldKept = !hadJournal;
            for (const auto& [name, bytes] : initial) {
                if (name == relative)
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
                if (!name.startsWith(backupPrefix) || !name.endsWith(QLatin1String(".csv")))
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

            // the next start: in a folder of its own, the program loads its
            // journal and removes what the save left
            QTemporaryDir next;
            for (const auto& [name, bytes] : state)
                writeFile(next.filePath(name), bytes);
            QDir().mkpath(next.filePath(QLatin1String(kBackupFolder)));
            QDir().mkpath(next.filePath(QLatin1String(kArchiveFolder)));
            ScriptedServices startServices(next.path());
            GridModel startGrid;
            JournalSession startSession;
            loadCurrentJournal(startGrid, kveltaProfile(), startServices, startSession);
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
        });
        QVERIFY2(faults.isEmpty(), qPrintable(faults.join(QLatin1Char('\n'))));
    }
    qInfo("%zu operations, %d distinct states checked", operations.size(), states);
}

QTEST_GUILESS_MAIN(TestPowerLoss)
#include "test_power_loss.moc"
