// What keeps a journal on disk safe from a save: the backup made before a
// save replaces it (names, rotation, a failed backup stops the save), the
// lock that leaves a second window read-only, and the question before a save
// writes over a file that another program changed.
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QTest>

#include "journal_backup.h"
#include "journal_commands.h"
#include "journal_lock.h"
#include "journal_session.h"
#include "recording_file_operations.h"
#include "recovery_copy.h"
#include "test_files.h"
#include "window_fixture.h"

#ifdef Q_OS_UNIX
#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace {

const QDateTime kNoon(QDate(2026, 12, 13), QTime(9, 41, 7));
// Past every buffer that a backup's copy or its comparison reads through.
constexpr qint64 kLargeJournal = (qint64(9) << 20) + 3;

QStringList folderEntries(const QString& folder) {
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System, QDir::Name);
}

// Every file in folder with its bytes.
QMap<QString, QByteArray> folderContents(const QString& folder) {
    QMap<QString, QByteArray> out;
    for (const QString& name : folderEntries(folder))
        out.insert(name, contents(QDir(folder).filePath(name)));
    return out;
}

// The recording operations, refusing what a test asks with the system's
// error: the exchange of two names, the rename of the journal an exchange
// replaced into the backups, new files in the backups' folder.
class RefusingOperations final : public RecordingFileOperations {
  public:
    int exchangeError = 0;
    int keptRenameError = 0;
    bool refuseBackupFiles = false;

    bool exchange(const QString& a, const QString& b) override {
        if (exchangeError == 0)
            return RecordingFileOperations::exchange(a, b);
        errno = exchangeError;
        return false;
    }
    bool rename(const QString& from, const QString& to) override {
        if (keptRenameError == 0 || !from.endsWith(QLatin1String(".replaced")))
            return RecordingFileOperations::rename(from, to);
        errno = keptRenameError;
        return false;
    }
    std::unique_ptr<NewFile> create(const QString& path, QString* error) override {
        if (!refuseBackupFiles || !path.contains(QLatin1String("/Backup/")))
            return RecordingFileOperations::create(path, error);
        *error = QStringLiteral("refused");
        return nullptr;
    }
    // whether a file was made in the backups' folder: a copy
    bool copied() const {
        return std::any_of(operations.begin(), operations.end(), [](const FileOperation& op) {
            return op.kind == FileOperation::Kind::Create &&
                   op.path.contains(QLatin1String("/Backup/"));
        });
    }
};

// Ten backups of the journal at path in backups, each of different bytes,
// made at times in steps of a day from first; the journal keeps its bytes.
void makeTenBackups(const QString& path, const QString& backups, const QDateTime& first) {
    const QByteArray journal = contents(path);
    for (int i = 0; i < kBackupsKept; ++i) {
        QVERIFY(writeFile(path, "version " + QByteArray::number(i) + ";\r\n"));
        QVERIFY(backupJournalFile(path, backups, first.addDays(i)).ok);
    }
    QVERIFY(writeFile(path, journal));
    QCOMPARE(backupsOf(path, backups).size(), kBackupsKept);
}

// A lock file of a program on another computer, as that program's lock
// leaves it, with the note of who took it; the lock file may name the
// computer by its short name, as Windows does.
void writeForeignLock(const QString& journal, const QString& host,
                      const QString& lockHost = QString()) {
    QFile lock(JournalLock::lockPath(journal));
    QVERIFY(lock.open(QIODevice::WriteOnly));
    lock.write("4242\nkvelta\n" + (lockHost.isEmpty() ? host : lockHost).toUtf8() + '\n');
    lock.close();
    QVERIFY(writeFile(JournalLock::lockPath(journal) + QStringLiteral(".who"),
                      "anna\n" + host.toUtf8() + "\n2026-12-12T17:05:00\n"));
}

// The backups a window's saves made of the journal at path, under the names
// those saves give them.
QStringList savedBackupsOf(WindowFixture& f, const QString& path) {
    return backupsOf(path, backupFolderOf(path, currentJournalPath(f.window->profile(), f.services),
                                          f.services));
}

}  // namespace

class TestJournalSafety : public QObject {
    Q_OBJECT

  private slots:
    void backupNames_data();
    void backupNames();
    void tenNewestBackupsStayForEachJournal();
    void saveKeepsThePreviousJournal_data();
    void saveKeepsThePreviousJournal();
    void replacedJournalIsTheBackup_data();
    void replacedJournalIsTheBackup();
    void failedBackupStopsTheSave();
    void backupsAreNoArchiveYears();

    void failedSaveLeavesTheBackups();
    void backupIsAFileOfItsOwn_data();
    void backupIsAFileOfItsOwn();
    void newBackupOutlivesLaterNames();
    void backupsCompareEveryByte_data();
    void backupsCompareEveryByte();
    void unchangedSavesMakeNoBackup();
    void unchangedSaveAsKeepsTheOriginal();
    void saveThroughSymbolicLink_data();
    void saveThroughSymbolicLink();
    void saveAsHoldsTheArchiveLock();

    void secondWindowIsReadOnly();
    void lockOfAGoneProgramIsTakenOver();
    void unreadableLockIsTakenOver_data();
    void unreadableLockIsTakenOver();
    void unusableLockPathIsReadOnly();
    void lockOfAnotherComputer_data();
    void lockOfAnotherComputer();
    void lockNamesTheUserWithoutEnvironment();
    void takenOverJournalOffersTheHoldersCopy();
    void lockTakenOverIsNeverRemoved_data();
    void lockTakenOverIsNeverRemoved();
    void changedFileIsNotOverwrittenUnasked_data();
    void changedFileIsNotOverwrittenUnasked();
};

void TestJournalSafety::backupNames_data() {
    QTest::addColumn<QString>("journal");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("copy");
    QTest::newRow("current journal")
        << "thisyear.csv"
        << QStringList{"thisyear.2026-12-13_09-41-07.1.csv", "thisyear.2026-12-13_09-41-07.2.csv",
                       "thisyear.2026-12-13_09-41-07.3.csv"}
        << false;
    QTest::newRow("current journal, copied")
        << "thisyear.csv"
        << QStringList{"thisyear.2026-12-13_09-41-07.1.csv", "thisyear.2026-12-13_09-41-07.2.csv",
                       "thisyear.2026-12-13_09-41-07.3.csv"}
        << true;
    QTest::newRow("archive year") << "Archive/2009.csv"
                                  << QStringList{"2009.2026-12-13_09-41-07.1.csv",
                                                 "2009.2026-12-13_09-41-07.2.csv",
                                                 "2009.2026-12-13_09-41-07.3.csv"}
                                  << false;
}

void TestJournalSafety::backupNames() {
    QFETCH(QString, journal);
    QFETCH(QStringList, names);
    QFETCH(bool, copy);
    const BackupMethod method = copy ? BackupMethod::Copy : BackupMethod::CloneWhenPossible;
    QTemporaryDir dir;
    const QString path = dir.filePath(journal);
    const QString backups = dir.filePath(QStringLiteral("Backup"));
    // three backups within one second, each of the journal as it was then,
    // and the journal replaced after each as a save replaces it
    QVERIFY(QDir().mkpath(QFileInfo(path).absolutePath()));
    QStringList made;
    for (int i = 0; i < names.size(); ++i) {
        QVERIFY(saveJournalFile(path, QByteArray::number(i) + ";\r\n").ok);
        QString backup;
        const JournalFileResult result = backupJournalFile(path, backups, kNoon, &backup, method);
        QVERIFY2(result.ok, qPrintable(result.error));
        QCOMPARE(QFileInfo(backup).fileName(), names[i]);
        made << backup;
    }
    QVERIFY(saveJournalFile(path, "new;\r\n").ok);
    for (int i = 0; i < names.size(); ++i)
        QCOMPARE(contents(made[i]), QByteArray::number(i) + ";\r\n");
    QStringList newestFirst = names;
    std::reverse(newestFirst.begin(), newestFirst.end());
    QCOMPARE(backupsOf(path, backups), newestFirst);

    // a missing journal needs no backup
    QVERIFY(QFile::remove(path));
    QString none = QStringLiteral("x");
    QVERIFY(backupJournalFile(path, backups, kNoon.addSecs(1), &none, method).ok);
    QVERIFY(none.isEmpty());
    QCOMPARE(backupsOf(path, backups).size(), names.size());
}

void TestJournalSafety::tenNewestBackupsStayForEachJournal() {
    QTemporaryDir dir;
    const QString journal = dir.filePath(QStringLiteral("thisyear.csv"));
    const QString other = dir.filePath(QStringLiteral("Archive/thisyear.old.csv"));
    const QString backups = dir.filePath(QStringLiteral("Backup"));
    QVERIFY(writeFile(other, "b;\r\n"));
    QVERIFY(backupJournalFile(other, backups, kNoon).ok);
    // what a killed copy leaves is cleared by the next backup of that journal
    QVERIFY(writeFile(
        QDir(backups).filePath(QStringLiteral("thisyear.2026-01-01_00-00-00.csv.Ab12Cd")), "a"));
    QVERIFY(writeFile(
        QDir(backups).filePath(QStringLiteral("thisyear.2026-01-01_00-00-00.4.csv.saving")), "a"));
    // and a dropped backup whose removal a killed program never ended
    QVERIFY(writeFile(
        QDir(backups).filePath(QStringLiteral("thisyear.2026-01-01_00-00-00.3.csv.removing")),
        "a"));
    // backups of earlier versions, without a number, count as older than all
    QVERIFY(writeFile(QDir(backups).filePath(QStringLiteral("thisyear.2027-01-01_00-00-00.csv")),
                      "legacy;\r\n"));
    // fourteen backups, the later ones in earlier seconds: order is by when
    // they were made, not by the times in their names
    const QDateTime times[] = {kNoon,
                               kNoon.addSecs(-86400),
                               kNoon.addSecs(60),
                               kNoon.addSecs(60),
                               kNoon.addSecs(-1),
                               kNoon.addSecs(3600),
                               kNoon.addSecs(2),
                               kNoon.addSecs(-7200),
                               kNoon.addSecs(5),
                               kNoon.addSecs(6),
                               kNoon.addSecs(7),
                               kNoon.addSecs(8),
                               kNoon.addSecs(-5),
                               kNoon.addSecs(9)};
    int i = 0;
    for (const QDateTime& t : times) {
        QVERIFY(writeFile(journal, QByteArray::number(i++) + ";\r\n"));
        QVERIFY(backupJournalFile(journal, backups, t).ok);
    }
    const QStringList kept = backupsOf(journal, backups);
    QCOMPARE(kept.size(), kBackupsKept);
    QCOMPARE(kept.first(), QStringLiteral("thisyear.2026-12-13_09-41-16.14.csv"));
    QCOMPARE(kept[1], QStringLiteral("thisyear.2026-12-13_09-41-02.13.csv"));
    QCOMPARE(kept.last(), QStringLiteral("thisyear.2026-12-13_09-41-06.5.csv"));
    QCOMPARE(contents(QDir(backups).filePath(kept.last())), QByteArray("4;\r\n"));
    // the other journal's backup and nothing else stays beside them, once
    // the removals left to the worker have ended
    waitForPendingRemovals();
    QCOMPARE(backupsOf(other, backups).size(), 1);
    QCOMPARE(QDir(backups).entryList(QDir::Files | QDir::Hidden).size(), kBackupsKept + 1);
}

void TestJournalSafety::saveKeepsThePreviousJournal_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("saveAs");
    QTest::newRow("kvelta save") << "kvelta" << false;
    QTest::newRow("kvelta save as") << "kvelta" << true;
    QTest::newRow("dorvik save") << "dorvik" << false;
}

void TestJournalSafety::saveKeepsThePreviousJournal() {
    QFETCH(QString, program);
    QFETCH(bool, saveAs);
    WindowFixture f(program);
    const QString path = saveAs ? archivePath(QStringLiteral("2009"), f.services)
                                : currentJournalPath(f.window->profile(), f.services);
    const QString backups = f.folder.filePath(QStringLiteral("Backup"));
    QVERIFY(writeFile(path, "old;\r\n"));
    f.fill({"new"});
    if (saveAs) {
        f.services.answer(QStringLiteral("2009"));
        f.press("CmdSaveAs");
    } else {
        f.press("CmdSave");
    }
    QVERIFY2(f.services.messages.isEmpty(), qPrintable(f.services.messages.value(0).text));
    QVERIFY(contents(path).startsWith("new;"));
    const QStringList made = savedBackupsOf(f, path);
    QCOMPARE(made.size(), 1);
    QCOMPARE(contents(QDir(backups).filePath(made[0])), QByteArray("old;\r\n"));
    const QString stamp = made[0].section(QLatin1Char('.'), -2, -2);
    const QDateTime when = QDateTime::fromString(stamp, QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    QVERIFY2(qAbs(when.secsTo(QDateTime::currentDateTime())) < 60, qPrintable(made[0]));
}

void TestJournalSafety::replacedJournalIsTheBackup_data() {
    QTest::addColumn<int>("exchangeError");
    QTest::addColumn<int>("keptRenameError");
    QTest::addColumn<bool>("refuseBackupFiles");
    QTest::addColumn<bool>("saved");
    QTest::addColumn<bool>("exchanged");
    QTest::addColumn<bool>("copied");
    // the old journal left beside the new one after the save
    QTest::addColumn<bool>("leftBeside");
    QTest::newRow("exchanged") << 0 << 0 << false << true << true << false << false;
    QTest::newRow("no exchange on this file system")
        << int(EINVAL) << 0 << false << true << false << true << false;
    QTest::newRow("no exchange in this system")
        << int(ENOSYS) << 0 << false << true << false << true << false;
    QTest::newRow("no exchange on a share")
        << int(EXDEV) << 0 << false << true << false << true << false;
    QTest::newRow("exchange fails") << int(EIO) << 0 << false << false << false << false << false;
    QTest::newRow("no exchange, no copy")
        << int(EINVAL) << 0 << true << false << false << false << false;
    QTest::newRow("backups on another volume")
        << 0 << int(EXDEV) << false << true << true << true << false;
    QTest::newRow("backups on another volume, no copy")
        << 0 << int(EXDEV) << true << true << true << false << true;
}

// The save keeps the journal it replaces as its backup, by an exchange where
// the file system offers one and a copy elsewhere; a failure at any step
// leaves the journal old or new, the old one kept once the new one is in
// place, and no temporary file.
void TestJournalSafety::replacedJournalIsTheBackup() {
#ifndef Q_OS_LINUX
    QSKIP("the exchange is refused with errno");
#endif
    QFETCH(int, exchangeError);
    QFETCH(int, keptRenameError);
    QFETCH(bool, refuseBackupFiles);
    QFETCH(bool, saved);
    QFETCH(bool, exchanged);
    QFETCH(bool, copied);
    QFETCH(bool, leftBeside);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("thisyear.csv"));
    const QString backups = dir.filePath(QStringLiteral("Backup"));
    makeTenBackups(path, backups, kNoon.addDays(-20));
    QVERIFY(writeFile(path, "old;\r\n"));
    const QByteArray newBytes = "new;\r\n";
    BackupMade backup;
    JournalFileResult result;
    bool copyMade = false;
    {
        RefusingOperations ops;
        ops.exchangeError = exchangeError;
        ops.keptRenameError = keptRenameError;
        ops.refuseBackupFiles = refuseBackupFiles;
        backup = makeBackup(path, backups, kNoon, BackupMethod::Replaced);
        QVERIFY(backup.result.ok);
        // only named
        QVERIFY(!backup.path.isEmpty() && !QFileInfo::exists(backup.path));
        result = saveJournalWithBackup(
            path, [&](QIODevice& file) { return file.write(newBytes) == newBytes.size(); }, backup);
        if (result.ok)
            rotateBackups(path, backups, backup.path);
        else
            discardBackup(backup.path);
        copyMade = ops.copied();
    }
    QCOMPARE(result.ok, saved);
    QCOMPARE(backup.exchanged, exchanged);
    QCOMPARE(copyMade, copied);
    QCOMPARE(contents(path), saved ? newBytes : QByteArray("old;\r\n"));
    QCOMPARE(QFileInfo::exists(replacedPathFor(path)), leftBeside);
    const QStringList journalAndBackups{QStringLiteral("Backup"), QStringLiteral("thisyear.csv")};
    QCOMPARE(folderEntries(dir.path()),
             journalAndBackups + (leftBeside ? QStringList{QStringLiteral("thisyear.csv.replaced")}
                                             : QStringList()));
    // the next start makes what was left the newest backup
    keepInterruptedExchange(path, backups);
    const QStringList made = backupsOf(path, backups);
    QCOMPARE(made.size(), kBackupsKept);
    QCOMPARE(folderEntries(backups).size(), made.size());
    QCOMPARE(contents(QDir(backups).filePath(made[0])),
             saved ? QByteArray("old;\r\n") : QByteArray("version 9;\r\n"));
    QCOMPARE(folderEntries(dir.path()), journalAndBackups);
}

void TestJournalSafety::failedBackupStopsTheSave() {
    WindowFixture f("kvelta");
    const QString path = f.folder.filePath(QStringLiteral("thisyear.csv"));
    QVERIFY(writeFile(path, "old;\r\n"));
    // a file where the backups' folder should be: no backup can be made
    QVERIFY(writeFile(f.folder.filePath(QStringLiteral("Backup")), "not a folder"));
    f.fill({"new"});
    f.press("CmdSave");
    QCOMPARE(contents(path), QByteArray("old;\r\n"));
    QCOMPARE(f.services.messages.size(), 1);
    const QString text = f.services.messages[0].text;
    QVERIFY2(text.contains(QStringLiteral("резервную копию")) &&
                 text.contains(QDir::toNativeSeparators(f.folder.filePath("Backup"))) &&
                 text.contains(QStringLiteral("не сохранён")),
             qPrintable(text));
}

void TestJournalSafety::backupsAreNoArchiveYears() {
    WindowFixture f("kvelta");
    const QString path = f.folder.filePath(QStringLiteral("thisyear.csv"));
    QVERIFY(writeFile(path, "old;\r\n"));
    f.fill({"new"});
    f.press("CmdSave");
    const QStringList made = backupsOf(path, f.folder.filePath(QStringLiteral("Backup")));
    QCOMPARE(made.size(), 1);
    // neither the backup's name nor a path to it loads as an archive year
    for (const QString& name :
         {made[0].chopped(4), QStringLiteral("../Backup/") + made[0].chopped(4)}) {
        f.services.answer(name);
        f.press("CmdZArch");
        QCOMPARE(f.services.messages.last().text, QStringLiteral("Не могу найти  указанный год."));
        // a name that finds nothing changes nothing
        QCOMPARE(f.grid().cellText(1, 0), QStringLiteral("new"));
    }
}

// A save that does not replace the journal leaves the backups exactly as they
// were: a folder whose file system cannot take the journal's temporary file,
// but can take the backup.
void TestJournalSafety::failedSaveLeavesTheBackups() {
    WindowFixture f("kvelta");
    const QString path = f.folder.filePath(QStringLiteral("thisyear.csv"));
    const QString backups = f.folder.filePath(QStringLiteral("Backup"));
    QVERIFY(writeFile(path, "old;\r\n"));
    makeTenBackups(path, backups, kNoon.addDays(-20));
    const QMap<QString, QByteArray> before = folderContents(backups);
    // a folder where the temporary file should go: the save fails after the backup
    QVERIFY(QDir().mkpath(path + QStringLiteral(".saving/x")));
    f.fill({"new"});
    for (int i = 0; i < 3; ++i) {
        f.press("CmdSave");
        QCOMPARE(f.services.messages.size(), i + 1);
        QVERIFY2(f.services.messages.last().text.contains(QStringLiteral("остался таким")),
                 qPrintable(f.services.messages.last().text));
        QCOMPARE(contents(path), QByteArray("old;\r\n"));
        QCOMPARE(folderContents(backups), before);
    }
}

void TestJournalSafety::backupIsAFileOfItsOwn_data() {
    QTest::addColumn<bool>("saveAs");
    QTest::newRow("save") << false;
    QTest::newRow("save as") << true;
}

// Writing the journal in place (a copy over it, an editor) leaves its backup
// as it was.
void TestJournalSafety::backupIsAFileOfItsOwn() {
    QFETCH(bool, saveAs);
    WindowFixture f("kvelta");
    const QString path = saveAs ? archivePath(QStringLiteral("2009"), f.services)
                                : f.folder.filePath(QStringLiteral("thisyear.csv"));
    const QString backups = f.folder.filePath(QStringLiteral("Backup"));
    QVERIFY(writeFile(path, "old;\r\n"));
    f.fill({"new"});
    if (saveAs) {
        f.services.answer(QStringLiteral("2009"));
        f.press("CmdSaveAs");
    } else {
        f.press("CmdSave");
    }
    QVERIFY2(f.services.messages.isEmpty(), qPrintable(f.services.messages.value(0).text));
    const QStringList made = savedBackupsOf(f, path);
    QCOMPARE(made.size(), 1);
    // in place, as a copy over the journal writes it
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("written in place;\r\n");
    }
    QCOMPARE(contents(QDir(backups).filePath(made[0])), QByteArray("old;\r\n"));
    // and the other way round: writing the backup in place leaves the journal
    {
        QFile backup(QDir(backups).filePath(made[0]));
        QVERIFY(backup.open(QIODevice::ReadWrite));
        backup.write("x");
    }
    QCOMPARE(contents(path), QByteArray("written in place;\r\n"));

    // a backup of the journal as it is now, not replaced afterwards
    QString now;
    QVERIFY(backupJournalFile(path, backups, kNoon, &now).ok);
    QVERIFY(writeFile(path, "restored in place;\r\n"));
    QCOMPARE(contents(now), QByteArray("written in place;\r\n"));
}

// Backups whose names carry later times than the clock now (a clock that was
// ahead, another time zone) never push out the backup just made.
void TestJournalSafety::newBackupOutlivesLaterNames() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("thisyear.csv"));
    const QString backups = dir.filePath(QStringLiteral("Backup"));
    QVERIFY(writeFile(path, "old;\r\n"));
    makeTenBackups(path, backups, kNoon.addDays(30));
    for (int i = 0; i < 3; ++i) {
        const QByteArray bytes = "now " + QByteArray::number(i) + ";\r\n";
        QVERIFY(writeFile(path, bytes));
        QString made;
        const JournalFileResult result = backupJournalFile(path, backups, kNoon.addSecs(i), &made);
        QVERIFY2(result.ok, qPrintable(result.error));
        QVERIFY(!made.isEmpty());
        QCOMPARE(contents(made), bytes);
        const QStringList kept = backupsOf(path, backups);
        QCOMPARE(kept.size(), kBackupsKept);
        // the newest is the one just made, the one before it next
        QCOMPARE(kept.first(), QFileInfo(made).fileName());
        if (i > 0)
            QCOMPARE(contents(QDir(backups).filePath(kept[1])),
                     "now " + QByteArray::number(i - 1) + ";\r\n");
    }
}

// Journals larger than any buffer of the backup's copy and of its comparison
// with the newest backup, the second differing from the first in one byte:
// each gets a backup of its own with its every byte, and a third backup of
// the same bytes is not made.
void TestJournalSafety::backupsCompareEveryByte_data() {
    QTest::addColumn<qint64>("at");  // the byte that differs
    QTest::newRow("first byte") << qint64(0);
    QTest::newRow("past the first MiB") << (qint64(1) << 20) + 5;
    QTest::newRow("past the first 4 MiB") << (qint64(4) << 20) + 7;
    QTest::newRow("just before the last 256 KiB") << kLargeJournal - (qint64(256) << 10) - 1;
    QTest::newRow("last byte") << kLargeJournal - 1;
}

void TestJournalSafety::backupsCompareEveryByte() {
    QFETCH(qint64, at);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("thisyear.csv"));
    const QString backups = dir.filePath(QStringLiteral("Backup"));
    QByteArray first(kLargeJournal, Qt::Uninitialized);
    for (qint64 i = 0; i < first.size(); ++i)
        first[i] = char('a' + i % 26);
    QByteArray second = first;
    second[at] = '#';
    QString made;
    for (const QByteArray& bytes : {first, second}) {
        QVERIFY(writeFile(path, bytes));
        QVERIFY(backupJournalFile(path, backups, kNoon, &made).ok);
        QVERIFY(!made.isEmpty());
        QVERIFY(contents(made) == bytes);
    }
    QVERIFY(backupJournalFile(path, backups, kNoon, &made).ok);
    QVERIFY(made.isEmpty());
    QCOMPARE(backupsOf(path, backups).size(), 2);
}

// A journal that is the same on disk as its newest backup gets no second one.
void TestJournalSafety::unchangedSavesMakeNoBackup() {
    WindowFixture f("kvelta");
    const QString path = f.folder.filePath(QStringLiteral("thisyear.csv"));
    const QString backups = f.folder.filePath(QStringLiteral("Backup"));
    QVERIFY(writeFile(path, "old;\r\n"));
    f.fill({"new"});
    f.press("CmdSave");
    const QByteArray saved = contents(path);
    QVERIFY(QDir(backups).removeRecursively());
    makeTenBackups(path, backups, kNoon.addDays(-20));
    // the journal was written behind the window: read it again
    f.press("CmdZagruz");
    const QStringList before = backupsOf(path, backups);
    for (int i = 0; i < kBackupsKept + 2; ++i)
        f.press("CmdSave");
    QVERIFY2(f.services.messages.isEmpty(), qPrintable(f.services.messages.value(0).text));
    const QStringList after = backupsOf(path, backups);
    QCOMPARE(after.size(), kBackupsKept);
    // one backup of the journal as it was, and nine of those before
    QCOMPARE(contents(QDir(backups).filePath(after[0])), saved);
    QCOMPARE(after.mid(1), before.mid(0, kBackupsKept - 1));
    // a journal of the same size but other bytes is backed up
    f.grid().setCellText(1, 0, QStringLiteral("wen"));
    f.press("CmdSave");
    QCOMPARE(backupsOf(path, backups), after);
    f.grid().setCellText(1, 0, QStringLiteral("nwe"));
    f.press("CmdSave");
    QCOMPARE(contents(QDir(backups).filePath(backupsOf(path, backups)[0])),
             QByteArray(saved).replace("new", "wen"));
}

void TestJournalSafety::unchangedSaveAsKeepsTheOriginal() {
    WindowFixture f("kvelta");
    const QString path = archivePath(QStringLiteral("2009"), f.services);
    const QString backups = f.folder.filePath(QStringLiteral("Backup"));
    QVERIFY(writeFile(path, "original 2009;\r\n"));
    f.fill({"new"});
    for (int i = 0; i < kBackupsKept + 2; ++i) {
        f.services.answer(QStringLiteral("2009"));
        f.press("CmdSaveAs");
    }
    QVERIFY2(f.services.messages.isEmpty(), qPrintable(f.services.messages.value(0).text));
    QStringList held;
    for (const QString& name : savedBackupsOf(f, path))
        held << QString::fromLatin1(contents(QDir(backups).filePath(name)));
    QCOMPARE(held.size(), 2);
    QVERIFY2(held.contains(QStringLiteral("original 2009;\r\n")), qPrintable(held.join('|')));
}

void TestJournalSafety::saveThroughSymbolicLink_data() {
    QTest::addColumn<bool>("relative");
    QTest::newRow("absolute link") << false;
    QTest::newRow("relative link") << true;
}

// A journal that is a symbolic link to a file on a shared drive: the save
// writes the shared file and the link stays; the backup is a copy of the
// shared file's bytes; the lock sits beside the shared file, so that two
// folders linking to one journal share one lock.
void TestJournalSafety::saveThroughSymbolicLink() {
    QFETCH(bool, relative);
#ifndef Q_OS_UNIX
    QSKIP("symbolic links are made on Unix only");
#endif
    QTemporaryDir shared;
    const QString target = shared.filePath(QStringLiteral("journal.csv"));
    QVERIFY(writeFile(target, "shared;\r\n"));
    WindowFixture f("kvelta");
    const QString link = f.folder.filePath(QStringLiteral("thisyear.csv"));
    const QString pointTo = relative ? QDir(f.folder.path()).relativeFilePath(target) : target;
    QVERIFY(QFile::link(pointTo, link));
    QCOMPARE(QFileInfo(link).symLinkTarget(), target);

    f.press("CmdZagruz");
    QVERIFY2(f.services.messages.isEmpty(), qPrintable(f.services.messages.value(0).text));
    QCOMPARE(f.grid().cellText(1, 0), QStringLiteral("shared"));
    QVERIFY(QFileInfo::exists(target + QStringLiteral(".lock")));
    QVERIFY(!QFileInfo::exists(link + QStringLiteral(".lock")));

    // a second folder with its own link to the same journal is read-only
    QTemporaryDir second;
    QVERIFY(QFile::link(target, second.filePath(QStringLiteral("thisyear.csv"))));
    {
        ScriptedServices services(second.path());
        GridModel grid;
        JournalSession session;
        loadCurrentJournal(grid, kveltaProfile(), services, session);
        QCOMPARE(services.messages.size(), 1);
        QVERIFY2(services.messages[0].text.contains(QStringLiteral("только для чтения")),
                 qPrintable(services.messages[0].text));
    }

    f.grid().setCellText(1, 0, QStringLiteral("new"));
    f.press("CmdSave");
    QVERIFY2(f.services.messages.isEmpty(), qPrintable(f.services.messages.value(0).text));
    QVERIFY(QFileInfo(link).isSymbolicLink());
    QCOMPARE(QFileInfo(link).symLinkTarget(), target);
    QVERIFY(contents(target).startsWith("new;"));
    QCOMPARE(folderEntries(shared.path()),
             (QStringList{"journal.csv", "journal.csv.lock", "journal.csv.lock.who"}));
    const QString backups = f.folder.filePath(QStringLiteral("Backup"));
    const QStringList made = backupsOf(link, backups);
    QCOMPARE(made.size(), 1);
    const QFileInfo backup(QDir(backups).filePath(made[0]));
    QVERIFY(!backup.isSymbolicLink());
    QCOMPARE(contents(backup.filePath()), QByteArray("shared;\r\n"));
}

// Save As to an archive holds a lock on that archive while it writes: a
// second copy saving the same archive meanwhile leaves the first one's
// temporary file alone.
void TestJournalSafety::saveAsHoldsTheArchiveLock() {
    WindowFixture f("kvelta");
    const QString path = archivePath(QStringLiteral("2009"), f.services);
    QVERIFY(writeFile(path, "old;\r\n"));
    auto other = std::make_unique<JournalLock>(path);
    QCOMPARE(other->acquire(), JournalLock::Result::Held);
    // the other copy's save, half way through
    QVERIFY(writeFile(path + QStringLiteral(".saving"), "other copy's new b"));
    f.fill({"new"});
    f.services.answer(QStringLiteral("2009"));
    f.press("CmdSaveAs");
    QCOMPARE(f.services.messages.size(), 1);
    QVERIFY2(f.services.messages[0].text.contains(QStringLiteral("2009")) &&
                 f.services.messages[0].text.contains(QStringLiteral("не сохранён")),
             qPrintable(f.services.messages[0].text));
    QCOMPARE(contents(path), QByteArray("old;\r\n"));
    QCOMPARE(contents(path + QStringLiteral(".saving")), QByteArray("other copy's new b"));

    // once the other copy is done, Save As writes and leaves no lock behind
    QVERIFY(QFile::remove(path + QStringLiteral(".saving")));
    other.reset();
    f.services.messages.clear();
    f.services.answer(QStringLiteral("2009"));
    f.press("CmdSaveAs");
    QVERIFY2(f.services.messages.isEmpty(), qPrintable(f.services.messages.value(0).text));
    QVERIFY(contents(path).startsWith("new;"));
    QVERIFY(!QFileInfo::exists(JournalLock::lockPath(path)));
}

void TestJournalSafety::secondWindowIsReadOnly() {
    WindowFixture first("kvelta");
    const QString path = first.folder.filePath(QStringLiteral("thisyear.csv"));
    QVERIFY(writeFile(path, "shared;\r\n"));
    first.press("CmdZagruz");
    QVERIFY(first.services.messages.isEmpty());
    QVERIFY(QFileInfo::exists(JournalLock::lockPath(path)));

    // a second copy on the same folder reads the journal and says who holds it
    ScriptedServices services(first.folder.path());
    const std::unique_ptr<JournalWindow> second = makeKveltaWindow(services);
    second->show();
    QTest::mouseClick(second->button(QStringLiteral("CmdZagruz")), Qt::LeftButton);
    QCOMPARE(second->grid().cellText(1, 0), QStringLiteral("shared"));
    QCOMPARE(services.messages.size(), 1);
    const QString told = services.messages[0].text;
    QVERIFY2(told.contains(QSysInfo::machineHostName()) && told.contains(currentUserName()) &&
                 told.contains(QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"))) &&
                 told.contains(QStringLiteral("только для чтения")),
             qPrintable(told));

    // its save onto the journal is refused, and says why
    second->grid().setCellText(1, 0, QStringLiteral("second"));
    QTest::mouseClick(second->button(QStringLiteral("CmdSave")), Qt::LeftButton);
    QCOMPARE(contents(path), QByteArray("shared;\r\n"));
    QCOMPARE(services.messages.size(), 2);
    QVERIFY2(services.messages[1].text.contains(QStringLiteral("только для чтения")) &&
                 services.messages[1].text.contains(QStringLiteral("Сохранить как")),
             qPrintable(services.messages[1].text));

    // Save As to an archive name still works
    services.answer(QStringLiteral("copy"));
    QTest::mouseClick(second->button(QStringLiteral("CmdSaveAs")), Qt::LeftButton);
    QCOMPARE(services.messages.size(), 2);
    QVERIFY(contents(archivePath(QStringLiteral("COPY"), services)).startsWith("second;"));

    // the first window saves as ever; once it is gone, the second may save
    first.press("CmdSave");
    QVERIFY(first.services.messages.isEmpty());
    first.window.reset();
    QVERIFY(!QFileInfo::exists(JournalLock::lockPath(path)));
    // since its Save As the second window works on the archive COPY: it asks
    // before it writes that over the journal, and the file changed since the
    // second window read it: write over it
    services.reply(true);
    services.reply(true);
    QTest::mouseClick(second->button(QStringLiteral("CmdSave")), Qt::LeftButton);
    QCOMPARE(services.messages.size(), 2);
    QCOMPARE(services.questions.size(), 2);
    QVERIFY(services.questions[0].text.startsWith(QStringLiteral("В таблице архив COPY")));
    QVERIFY(contents(path).startsWith("second;"));
}

void TestJournalSafety::lockOfAGoneProgramIsTakenOver() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("thisyear.csv"));
    QVERIFY(writeFile(path, "a;\r\n"));
    // a lock whose process has ended, on this computer: what a crash leaves
    QProcess gone;
#ifdef Q_OS_WIN
    gone.start(QStringLiteral("cmd"), {QStringLiteral("/c"), QStringLiteral("exit")});
#else
    gone.start(QStringLiteral("true"));
#endif
    QVERIFY(gone.waitForFinished(kPatienceMs));
    const qint64 pid = gone.processId() > 0 ? gone.processId() : 999999;
    {
        QFile lock(JournalLock::lockPath(path));
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write(QByteArray::number(pid) + '\n' + QCoreApplication::applicationName().toUtf8() +
                   '\n' + lockFileHostName().toUtf8() + '\n');
    }
    QVERIFY(writeFile(JournalLock::lockPath(path) + QStringLiteral(".who"), "somebody\n"));
    // and what Qt's removal of such a lock by this program left where a file
    // server refused to remove it: its own lock file naming this process
    const QString staleRemoval = JournalLock::lockPath(path) + QStringLiteral(".rmlock");
    QVERIFY(writeFile(staleRemoval, QByteArray::number(QCoreApplication::applicationPid()) + '\n' +
                                        QCoreApplication::applicationName().toUtf8() + '\n' +
                                        lockFileHostName().toUtf8() + '\n'));
    ScriptedServices services(dir.path());
    GridModel grid;
    JournalSession session;
    loadCurrentJournal(grid, kveltaProfile(), services, session);
    QVERIFY2(services.messages.isEmpty(), qPrintable(services.messages.value(0).text));
    QVERIFY(!QFileInfo::exists(staleRemoval));
    // and a live holder keeps it
    JournalLock other(path);
    QCOMPARE(other.acquire(), JournalLock::Result::HeldByOther);
    QCOMPARE(other.holder().user, currentUserName());
}

void TestJournalSafety::unreadableLockIsTakenOver_data() {
    QTest::addColumn<QByteArray>("lock");
    // what a power cut right after the lock was made leaves
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("garbage") << QByteArray("\x01\xff garbage\n");
    QTest::newRow("no process number") << QByteArray("kvelta\nsomewhere\n");
}

void TestJournalSafety::unreadableLockIsTakenOver() {
    QFETCH(QByteArray, lock);
    WindowFixture f("kvelta");
    const QString path = f.folder.filePath(QStringLiteral("thisyear.csv"));
    QVERIFY(writeFile(path, "a;\r\n"));
    QVERIFY(writeFile(JournalLock::lockPath(path), lock));
    f.press("CmdZagruz");
    QVERIFY2(f.services.messages.isEmpty(), qPrintable(f.services.messages.value(0).text));
    QCOMPARE(f.grid().cellText(1, 0), QStringLiteral("a"));
    // the lock is this program's now, and the journal saves
    JournalLock other(path);
    QCOMPARE(other.acquire(), JournalLock::Result::HeldByOther);
    f.grid().setCellText(1, 0, QStringLiteral("b"));
    f.press("CmdSave");
    QVERIFY2(f.services.messages.isEmpty(), qPrintable(f.services.messages.value(0).text));
    QVERIFY(contents(path).startsWith("b;"));
}

// A lock path that cannot be used (a folder of that name) opens the journal
// read-only and says so; no save writes over the journal.
void TestJournalSafety::unusableLockPathIsReadOnly() {
    WindowFixture f("kvelta");
    const QString path = f.folder.filePath(QStringLiteral("thisyear.csv"));
    QVERIFY(writeFile(path, "a;\r\n"));
    QVERIFY(QDir().mkpath(JournalLock::lockPath(path)));
    f.press("CmdZagruz");
    QCOMPARE(f.grid().cellText(1, 0), QStringLiteral("a"));
    QCOMPARE(f.services.messages.size(), 1);
    const QString told = f.services.messages[0].text;
    QVERIFY2(told.contains(QStringLiteral("только для чтения")) &&
                 told.contains(QDir::toNativeSeparators(JournalLock::lockPath(path))) &&
                 told.contains(QStringLiteral("папка")) && !told.contains(QStringLiteral("держит")),
             qPrintable(told));
    f.grid().setCellText(1, 0, QStringLiteral("b"));
    f.press("CmdSave");
    QCOMPARE(f.services.messages.size(), 2);
    QVERIFY2(f.services.messages[1].text.contains(QStringLiteral("только для чтения")),
             qPrintable(f.services.messages[1].text));
    QCOMPARE(contents(path), QByteArray("a;\r\n"));
    QVERIFY(QFileInfo(JournalLock::lockPath(path)).isDir());
}

void TestJournalSafety::lockOfAnotherComputer_data() {
    QTest::addColumn<QList<bool>>("replies");  // the answers to the questions, in turn
    QTest::addColumn<bool>("takenOver");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("lockHost");  // empty: the same
    QTest::newRow("Только чтение (Escape)") << QList<bool>{} << false << "buh-pc"
                                            << "";
    QTest::newRow("Снять блокировку, then Отмена") << QList<bool>{true, false} << false << "buh-pc"
                                                   << "";
    QTest::newRow("Снять блокировку twice") << QList<bool>{true, true} << true << "buh-pc"
                                            << "";
    QTest::newRow("a long name, short in the lock file")
        << QList<bool>{true, false} << false << "buhgalteriya-glavnyi-ofis-kassa-2"
        << "BUHGALTERIYA-GL";
}

// A lock held on another computer: the user is told who holds it and since
// when, and may take it over after a second question naming the computer.
void TestJournalSafety::lockOfAnotherComputer() {
    QFETCH(QList<bool>, replies);
    QFETCH(bool, takenOver);
    QFETCH(QString, host);
    QFETCH(QString, lockHost);
    WindowFixture f("kvelta");
    const QString path = f.folder.filePath(QStringLiteral("thisyear.csv"));
    QVERIFY(writeFile(path, "a;\r\n"));
    writeForeignLock(path, host, lockHost);
    for (const bool reply : replies)
        f.services.reply(reply);
    f.press("CmdZagruz");
    QCOMPARE(f.grid().cellText(1, 0), QStringLiteral("a"));
    QVERIFY(!f.services.questions.isEmpty());
    const ScriptedServices::Question first = f.services.questions[0];
    // the computer's whole name, however long
    QVERIFY2(first.text.contains(QStringLiteral("anna")) &&
                 first.text.contains(QStringLiteral(" на компьютере %1 с ").arg(host)) &&
                 first.text.contains(QStringLiteral("12.12.2026 17:05")),
             qPrintable(first.text));
    QCOMPARE(first.accept, QStringLiteral("Снять блокировку"));
    QCOMPARE(first.cancel, QStringLiteral("Только чтение"));
    QCOMPARE(f.services.questions.size(), replies.isEmpty() ? 1 : 2);
    if (!replies.isEmpty()) {
        const ScriptedServices::Question second = f.services.questions[1];
        QVERIFY2(second.text.contains(QStringLiteral("компьютера %1?").arg(host)),
                 qPrintable(second.text));
        QCOMPARE(second.accept, QStringLiteral("Снять блокировку"));
        QCOMPARE(second.cancel, QStringLiteral("Отмена"));
    }
    QVERIFY2(f.services.messages.isEmpty(), qPrintable(f.services.messages.value(0).text));
    // the window writes the journal, and keeps its changes' copy, exactly
    // when the lock is its own
    QCOMPARE(f.window->windowTitle().contains(QStringLiteral("только чтение")), !takenOver);
    f.window->history().appendRow();
    QVERIFY(f.window->writeRecoveryCopyNow());
    QCOMPARE(QFile::exists(recoveryCopyPath(path, f.services)), takenOver);

    f.grid().setCellText(1, 0, QStringLiteral("b"));
    f.press("CmdSave");
    if (takenOver) {
        QVERIFY2(f.services.messages.isEmpty(), qPrintable(f.services.messages.value(0).text));
        QVERIFY(contents(path).startsWith("b;"));
        JournalLock other(path);
        QCOMPARE(other.acquire(), JournalLock::Result::HeldByOther);
        QCOMPARE(other.holder().host, QSysInfo::machineHostName());
    } else {
        QVERIFY(!f.services.messages.isEmpty());
        QVERIFY2(f.services.messages.last().text.contains(QStringLiteral("только для чтения")),
                 qPrintable(f.services.messages.last().text));
        QCOMPARE(contents(path), QByteArray("a;\r\n"));
    }
}

// The journal taken over from a program on another computer: the recovery
// copy that program left, with its own lock, is offered before anything is
// written over it.
void TestJournalSafety::takenOverJournalOffersTheHoldersCopy() {
    WindowFixture f("kvelta");
    const QString path = f.folder.filePath(QStringLiteral("thisyear.csv"));
    QVERIFY(writeFile(path, "a;\r\n"));
    writeForeignLock(path, QStringLiteral("buh-pc"));
    const QString copy = recoveryCopyPath(path, f.services);
    QVERIFY(writeFile(copy, win1251(QStringLiteral("с другого компьютера;\r\n"))));
    writeForeignLock(copy, QStringLiteral("buh-pc"));
    f.services.reply(true);  // Снять блокировку
    f.services.reply(true);  // and once more
    f.services.pick(0);      // Восстановить
    f.press("CmdZagruz");
    QCOMPARE(f.services.choices.size(), 1);
    QVERIFY2(f.services.choices[0].text.startsWith(
                 QStringLiteral("Найдена несохранённая копия журнала thisyear.csv")),
             qPrintable(f.services.choices[0].text));
    QCOMPARE(f.grid().cellText(1, 0), QStringLiteral("с другого компьютера"));
    QCOMPARE(contents(path), QByteArray("a;\r\n"));
}

void TestJournalSafety::lockTakenOverIsNeverRemoved_data() {
    QTest::addColumn<QString>("end");  // what the window does after losing the lock
    QTest::newRow("save, Сохранить как…") << "saveAs";
    QTest::newRow("save, Отмена") << "cancel";
    QTest::newRow("Выход, Не сохранять") << "exit";
}

// A program on another computer takes the journal over while this window
// holds it: the window's save writes nothing over the journal, says who holds
// it now and offers an archive instead, and the window never removes the new
// holder's lock.
void TestJournalSafety::lockTakenOverIsNeverRemoved() {
#ifdef Q_OS_WIN
    QSKIP(
        "Windows keeps a lock file that a window holds open from being removed, so no other "
        "computer can take it over this way");
#endif
    QFETCH(QString, end);
    WindowFixture f("kvelta");
    const QString path = f.folder.filePath(QStringLiteral("thisyear.csv"));
    const QString lockFile = JournalLock::lockPath(path);
    QVERIFY(writeFile(path, "a;\r\n"));
    f.press("CmdZagruz");
    QVERIFY(f.window->session().holdsLock(path));
    // the other computer removes this window's lock and makes its own
    QVERIFY(QFile::remove(lockFile));
    QVERIFY(QFile::remove(lockFile + QStringLiteral(".who")));
    writeForeignLock(path, QStringLiteral("buh-pc"));
    const QByteArray foreignLock = contents(lockFile);
    const QByteArray foreignNote = contents(lockFile + QStringLiteral(".who"));
    f.window->history().appendRow();

    if (end == "exit") {
        f.services.pick(1);  // Не сохранять
        f.window->close();
        QVERIFY(!f.window->isVisible());
    } else {
        f.services.pick(end == "saveAs" ? 0 : 1);
        f.services.answer(QStringLiteral("2027"));
        f.press("CmdSave");
        QCOMPARE(f.services.choices.size(), 1);
        const QString told = f.services.choices[0].text;
        QVERIFY2(told.contains(QStringLiteral("anna")) && told.contains(QStringLiteral("buh-pc")) &&
                     told.contains(QStringLiteral("Изменения в журнал не записаны")),
                 qPrintable(told));
        QCOMPARE(f.services.choices[0].buttons,
                 (QStringList{QStringLiteral("Сохранить как…"), QStringLiteral("Отмена")}));
        const QString archive = f.folder.filePath(QStringLiteral("Archive/2027.csv"));
        QCOMPARE(QFile::exists(archive), end == "saveAs");
        QCOMPARE(f.window->windowTitle().endsWith(QStringLiteral(" — только чтение *")),
                 end == "cancel");
        f.services.pick(1);  // Не сохранять, where Выход asks
        f.window->close();
    }
    QCOMPARE(contents(path), QByteArray("a;\r\n"));
    f.window.reset();
    QCOMPARE(contents(lockFile), foreignLock);
    QCOMPARE(contents(lockFile + QStringLiteral(".who")), foreignNote);
    JournalLock third(path);
    QCOMPARE(third.acquire(), JournalLock::Result::HeldByOther);
}

// Without USER and LOGNAME the lock still names the user, from the system's
// account database.
void TestJournalSafety::lockNamesTheUserWithoutEnvironment() {
#ifdef Q_OS_UNIX
    const QByteArray user = qgetenv("USER");
    const QByteArray logname = qgetenv("LOGNAME");
    qunsetenv("USER");
    qunsetenv("LOGNAME");
    const QString name = currentUserName();
    const passwd* account = getpwuid(geteuid());
    if (!user.isNull())
        qputenv("USER", user);
    if (!logname.isNull())
        qputenv("LOGNAME", logname);
    QVERIFY(account);
    QCOMPARE(name, QString::fromLocal8Bit(account->pw_name));
#else
    QSKIP("the account database is asked on Unix here");
#endif
}

void TestJournalSafety::changedFileIsNotOverwrittenUnasked_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("archive");
    QTest::addColumn<int>("reply");  // 1 Записать, 0 Отмена, -1 none scripted (Escape)
    // what the other program's change leaves as it was: nothing, the size,
    // or the time of the last change
    QTest::addColumn<QString>("same");
    QTest::newRow("Отмена") << "kvelta" << false << 0 << "";
    QTest::newRow("Escape") << "dorvik" << false << -1 << "";
    QTest::newRow("Записать") << "kvelta" << false << 1 << "";
    QTest::newRow("archive, Отмена") << "kvelta" << true << 0 << "";
    QTest::newRow("same size, Отмена") << "kvelta" << false << 0 << "size";
    QTest::newRow("same size, Записать") << "dorvik" << false << 1 << "size";
    QTest::newRow("archive, same size, Отмена") << "kvelta" << true << 0 << "size";
    QTest::newRow("same time, Отмена") << "kvelta" << false << 0 << "time";
    QTest::newRow("archive, same time, Записать") << "kvelta" << true << 1 << "time";
}

void TestJournalSafety::changedFileIsNotOverwrittenUnasked() {
    QFETCH(QString, program);
    QFETCH(bool, archive);
    QFETCH(int, reply);
    QFETCH(QString, same);
    WindowFixture f(program);
    const QString path = archive ? archivePath(QStringLiteral("2009"), f.services)
                                 : currentJournalPath(f.window->profile(), f.services);
    QVERIFY(writeFile(path, "loaded;\r\n"));
    if (archive) {
        f.services.answer(QStringLiteral("2009"));
        f.press("CmdZArch");
    } else {
        f.press("CmdZagruz");
    }
    QCOMPARE(f.grid().cellText(1, 0), QStringLiteral("loaded"));

    // unchanged on disk: no question
    const auto save = [&] {
        if (archive) {
            f.services.answer(QStringLiteral("2009"));
            f.press("CmdSaveAs");
        } else {
            f.press("CmdSave");
        }
    };
    save();
    QVERIFY(f.services.questions.isEmpty());
    QVERIFY(f.services.messages.isEmpty());

    const qint64 savedSize = QFileInfo(path).size();
    const QDateTime savedTime = QFileInfo(path).lastModified();
    if (same == QLatin1String("size")) {
        // as many bytes, one changed
        QByteArray bytes = contents(path);
        bytes[0] = bytes[0] == 'X' ? 'Y' : 'X';
        QVERIFY(changeBehindTheWindow(path, bytes));
    } else if (same == QLatin1String("time")) {
        QVERIFY(changeBehindTheWindow(path, "changed by another program;\r\n", savedTime));
    } else {
        QVERIFY(changeBehindTheWindow(path, "changed by another program;\r\n"));
    }
    QCOMPARE(QFileInfo(path).size() == savedSize, same == QLatin1String("size"));
    QCOMPARE(QFileInfo(path).lastModified() == savedTime, same == QLatin1String("time"));
    const QByteArray changed = contents(path);
    const QStringList backupsBefore = savedBackupsOf(f, path);
    if (reply >= 0)
        f.services.reply(reply == 1);
    save();
    QCOMPARE(f.services.questions.size(), 1);
    const ScriptedServices::Question& q = f.services.questions[0];
    QCOMPARE(q.text, QStringLiteral("Файл %1 изменён другой программой после загрузки. "
                                    "Записать поверх?")
                         .arg(QFileInfo(path).fileName()));
    QCOMPARE(q.accept, QStringLiteral("Записать"));
    QCOMPARE(q.cancel, QStringLiteral("Отмена"));
    QCOMPARE(q.caption, f.window->profile().title);
    if (reply == 1) {
        QVERIFY(contents(path).startsWith("loaded;"));
        // and what the other program wrote is in the backup
        const QStringList made = savedBackupsOf(f, path);
        QCOMPARE(made.size(), backupsBefore.size() + 1);
        QCOMPARE(contents(QDir(f.folder.filePath("Backup")).filePath(made[0])), changed);
        // written by this window now: the next save asks nothing
        save();
        QCOMPARE(f.services.questions.size(), 1);
    } else {
        QCOMPARE(contents(path), changed);
        QCOMPARE(savedBackupsOf(f, path), backupsBefore);
    }
    QVERIFY(f.services.messages.isEmpty());
}

QTEST_MAIN(TestJournalSafety)
#include "test_journal_safety.moc"
