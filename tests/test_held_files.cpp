// Removals and renames of files that a file server still holds for a moment
// (a handle closed a moment ago, another desk, a scanner): tried again for
// about two seconds where the refusal may pass, at once refused where it
// cannot, and through every removal and rename the storage makes.
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>
#include <chrono>
#include <numeric>
#include <thread>
#include <utility>

#include "file_operations.h"
#include "held_file_operations.h"
#include "journal_backup.h"
#include "journal_file.h"
#include "journal_folder.h"
#include "journal_lock.h"
#include "test_files.h"

#include <cerrno>

#if defined(Q_OS_WIN)
#include <windows.h>
#endif

namespace {

#if defined(Q_OS_WIN)
constexpr int kBusy = ERROR_SHARING_VIOLATION;
#else
constexpr int kBusy = EBUSY;
#endif

enum class Call { Remove, Rename };

bool call(Call kind, const QString& path, QString* error) {
    return kind == Call::Remove ? removeFile(path, error)
                                : renameFile(path, path + QStringLiteral(".new"), error);
}

}  // namespace

class TestHeldFiles : public QObject {
    Q_OBJECT

  private slots:
    void heldFileIsTriedAgain_data();
    void heldFileIsTriedAgain();
    void saveGoesPastHeldNames_data();
    void saveGoesPastHeldNames();
    void takeoverRemovesAHeldLockFile();
    void folderProbeIsRemovedPastAHold();
    void journalReplacedByRemovalAndRenameIsRead_data();
    void journalReplacedByRemovalAndRenameIsRead();
    void readOnAShareOutlastsTheOtherDesksReplace_data();
    void readOnAShareOutlastsTheOtherDesksReplace();
    void temporaryNameTheServerStillHasIsRemoved_data();
    void temporaryNameTheServerStillHasIsRemoved();
};

void TestHeldFiles::heldFileIsTriedAgain_data() {
    QTest::addColumn<Call>("kind");
    QTest::addColumn<int>("code");
    QTest::addColumn<bool>("share");
    QTest::addColumn<int>("refusals");
    QTest::addColumn<bool>("done");
    QTest::addColumn<int>("tries");
#if defined(Q_OS_WIN)
    const int locked = ERROR_LOCK_VIOLATION;
    const int denied = ERROR_ACCESS_DENIED;
    const int missing = ERROR_FILE_NOT_FOUND;
#else
    const int locked = ETXTBSY;
    const int denied = EACCES;
    const int missing = ENOENT;
#endif
    // a held file anywhere; a refused permission only where a server may
    // mean a handle it still holds
    QTest::newRow("busy, once") << Call::Remove << kBusy << false << 1 << true << 2;
    QTest::newRow("busy, renamed") << Call::Rename << kBusy << false << 3 << true << 4;
    QTest::newRow("locked") << Call::Remove << locked << false << 2 << true << 3;
    QTest::newRow("denied on a share") << Call::Remove << denied << true << 4 << true << 5;
    QTest::newRow("denied on a share, renamed")
        << Call::Rename << denied << true << 9 << true << 10;
#if !defined(Q_OS_WIN)
    QTest::newRow("not permitted on a share") << Call::Remove << EPERM << true << 1 << true << 2;
#endif
    QTest::newRow("busy for good") << Call::Remove << kBusy << false << 100 << false << 10;
    QTest::newRow("denied on a share for good")
        << Call::Rename << denied << true << 100 << false << 10;
    QTest::newRow("denied on a local disk") << Call::Remove << denied << false << 100 << false << 1;
    QTest::newRow("not there") << Call::Rename << missing << true << 100 << false << 1;
}

void TestHeldFiles::heldFileIsTriedAgain() {
    QFETCH(Call, kind);
    QFETCH(int, code);
    QFETCH(bool, share);
    QFETCH(int, refusals);
    QFETCH(bool, done);
    QFETCH(int, tries);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("held.csv"));
    QVERIFY(writeFile(path, "held;\r\n"));
    HeldFileOperations ops;
    ops.share = share;
    ops.hold(path, refusals, code);
    QString error;
    QCOMPARE(call(kind, path, &error), done);
    QCOMPARE(int(ops.refused.size()), done ? tries - 1 : tries);
    QCOMPARE(int(ops.pauses.size()), tries - 1);
    QCOMPARE(QFileInfo::exists(path), !done);
    if (done)
        return;
    const int waited = std::accumulate(ops.pauses.begin(), ops.pauses.end(), 0);
    if (tries > 1) {
        // about two seconds, and then the file is named
        QVERIFY2(waited >= 1500 && waited <= 3000, qPrintable(QString::number(waited)));
        QVERIFY2(error.contains(QDir::toNativeSeparators(path)) &&
                     error.contains(QStringLiteral("занят")),
                 qPrintable(error));
    } else {
        // the system's reason, at once
        QVERIFY(!error.isEmpty());
        QVERIFY2(!error.contains(QStringLiteral("занят")), qPrintable(error));
    }
}

void TestHeldFiles::saveGoesPastHeldNames_data() {
    QTest::addColumn<QString>("held");
    // the journal replaced, the file an interrupted save left, the oldest
    // backup past the kept ones
    QTest::newRow("journal") << QStringLiteral("thisyear.csv");
    QTest::newRow("left by an interrupted save") << QStringLiteral("thisyear.csv.saving");
    QTest::newRow("oldest backup") << QStringLiteral("backups/thisyear.2026-01-01*");
}

void TestHeldFiles::saveGoesPastHeldNames() {
    QFETCH(QString, held);
    QTemporaryDir dir;
    const QString journal = dir.filePath(QStringLiteral("thisyear.csv"));
    const QString backups = dir.filePath(QStringLiteral("backups"));
    QVERIFY(writeFile(journal + QStringLiteral(".saving"), "half"));
    const QDateTime first(QDate(2026, 1, 1), QTime(12, 0));
    for (int i = 0; i < kBackupsKept; ++i) {
        QVERIFY(writeFile(journal, "version " + QByteArray::number(i) + ";\r\n"));
        QVERIFY(backupJournalFile(journal, backups, first.addDays(i)).ok);
    }
    QVERIFY(writeFile(journal, "old;\r\n"));
    HeldFileOperations ops;
    ops.hold(dir.filePath(held), 2, kBusy);
    QVERIFY(backupJournalFile(journal, backups, first.addDays(20)).ok);
    const JournalFileResult saved = saveJournalFile(journal, QByteArray("new;\r\n"));
    QVERIFY2(saved.ok, qPrintable(saved.error));
    QCOMPARE(ops.refused.size(), 2);
    QCOMPARE(contents(journal), QByteArray("new;\r\n"));
    QVERIFY(!QFileInfo::exists(journal + QStringLiteral(".saving")));
    QCOMPARE(backupsOf(journal, backups).size(), kBackupsKept);
}

void TestHeldFiles::takeoverRemovesAHeldLockFile() {
    QTemporaryDir dir;
    const QString journal = dir.filePath(QStringLiteral("thisyear.csv"));
    QVERIFY(writeFile(journal, "a;\r\n"));
    // what a desk that crashed leaves on the share, with the server still
    // holding the lock file's handle for a moment
    const QString lockPath = JournalLock::lockPath(journal);
    QVERIFY(writeFile(lockPath, "4242\nkvelta\ndesk1\n"));
    QVERIFY(writeFile(lockPath + QStringLiteral(".who"), "anna\ndesk1\n2026-12-12T17:05:00\n"));
    HeldFileOperations ops;
    ops.hold(lockPath, 2, kBusy);
    JournalLock lock(journal);
    QCOMPARE(lock.acquire(), JournalLock::Result::HeldByOther);
    QCOMPARE(lock.takeOver(), JournalLock::Result::Held);
    QCOMPARE(ops.refused, QStringList({lockPath, lockPath}));
    lock.release();
    QVERIFY(!QFileInfo::exists(lockPath));
    QVERIFY(!QFileInfo::exists(lockPath + QStringLiteral(".who")));
}

void TestHeldFiles::folderProbeIsRemovedPastAHold() {
    QTemporaryDir dir;
    HeldFileOperations ops;
    ops.hold(dir.filePath(QStringLiteral(".journal-probe-*")), 1, kBusy);
    QVERIFY(canCreateFilesIn(dir.path()));
    QCOMPARE(ops.refused.size(), 1);
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList());
}

void TestHeldFiles::journalReplacedByRemovalAndRenameIsRead_data() {
    QTest::addColumn<QString>("from");  // the name the new journal is renamed from
    QTest::newRow("temporary file") << QStringLiteral(".saving");
    QTest::newRow("flushed file of a save on a share") << QStringLiteral(".saved");
    QTest::newRow("file of a save that keeps the old journal") << QStringLiteral(".replaced");
}

// A client of a file share replaces a file by removing it and then renaming
// the new one: a read in between finds the name missing and the save's
// file there, and waits for the rename.
void TestHeldFiles::journalReplacedByRemovalAndRenameIsRead() {
    QFETCH(QString, from);
    QTemporaryDir dir;
    const QString journal = dir.filePath(QStringLiteral("thisyear.csv"));
    const QString temp = journal + from;
    QVERIFY(writeFile(temp, "new;\r\n"));
    // the other desk's client, a moment after it removed the old journal
    std::thread client([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        QFile::rename(temp, journal);
    });
    QByteArray bytes;
    const JournalFileResult read = readJournalFile(journal, bytes);
    client.join();
    QVERIFY2(read.ok, qPrintable(read.error));
    QCOMPARE(bytes, QByteArray("new;\r\n"));
    // a journal that is just missing is told at once
    QVERIFY(QFile::remove(journal));
    QVERIFY(!readJournalFile(journal, bytes).ok);
}

void TestHeldFiles::readOnAShareOutlastsTheOtherDesksReplace_data() {
    QTest::addColumn<bool>("share");
    QTest::newRow("file share") << true;
    QTest::newRow("local disk") << false;
}

// The other desk's save removed the journal and renamed the new one in
// place between this read's open and its look at what failed (on a share:
// whether the path lies on one), so nothing of that save is left beside the
// journal to tell: the read is made again and reads the new journal.
void TestHeldFiles::readOnAShareOutlastsTheOtherDesksReplace() {
    QFETCH(bool, share);
    struct ReplacedMeanwhile final : HeldFileOperations {
        QString from, to;
        bool onFileShare(const QString& path) override {
            // the rename lands the moment the read looks at what failed
            if (!from.isEmpty())
                QFile::rename(std::exchange(from, QString()), to);
            return HeldFileOperations::onFileShare(path);
        }
    };
    QTemporaryDir dir;
    const QString journal = dir.filePath(QStringLiteral("thisyear.csv"));
    ReplacedMeanwhile ops;
    ops.share = share;
    ops.from = dir.filePath(QStringLiteral("elsewhere"));
    ops.to = journal;
    QVERIFY(writeFile(ops.from, "new;\r\n"));
    QByteArray bytes;
    const JournalFileResult read = readJournalFile(journal, bytes);
    QVERIFY2(read.ok, qPrintable(read.error));
    QCOMPARE(bytes, QByteArray("new;\r\n"));
}

void TestHeldFiles::temporaryNameTheServerStillHasIsRemoved_data() {
    QTest::addColumn<bool>("share");
    QTest::newRow("file share") << true;
    QTest::newRow("local disk") << false;
}

// A file server that still has the save's temporary file, which an earlier
// save could not remove and a look at the folder did not show, refuses its
// new creation as existing: on a share that name is removed and the save
// made; a local disk fails at once, as it always did.
void TestHeldFiles::temporaryNameTheServerStillHasIsRemoved() {
    QFETCH(bool, share);
    struct StaleName final : HeldFileOperations {
        QString stale;
        std::unique_ptr<NewFile> create(const QString& path, QString* error) override {
            if (QDir::cleanPath(path) != stale)
                return HeldFileOperations::create(path, error);
            stale.clear();
            // there on the server, unseen by the look before
            writeFile(path, "half");
            if (error)
                *error = qt_error_string(EEXIST);
            return nullptr;
        }
    };
    QTemporaryDir dir;
    const QString journal = dir.filePath(QStringLiteral("thisyear.csv"));
    QVERIFY(writeFile(journal, "old;\r\n"));
    StaleName ops;
    ops.share = share;
    ops.stale = QDir::cleanPath(journal + QStringLiteral(".saving"));
    const JournalFileResult saved = saveJournalFile(journal, QByteArray("new;\r\n"));
    QCOMPARE(saved.ok, share);
    QCOMPARE(contents(journal), share ? QByteArray("new;\r\n") : QByteArray("old;\r\n"));
    QVERIFY2(share || saved.reason.contains(qt_error_string(EEXIST)), qPrintable(saved.reason));
    // the local disk's leftover waits for the next save's clean-up
    QCOMPARE(QFileInfo::exists(journal + QStringLiteral(".saving")), !share);
    QVERIFY(!QFileInfo::exists(journal + QStringLiteral(".saved")));
}

QTEST_GUILESS_MAIN(TestHeldFiles)
#include "test_held_files.moc"
