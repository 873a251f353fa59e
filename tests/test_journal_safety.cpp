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
#include "window_fixture.h"

namespace {

QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// Writes bytes over path and moves its time of change, as another program
// that saves the file would.
void changeBehindTheWindow(const QString& path, const QByteArray& bytes) {
    QVERIFY(writeFile(path, bytes));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(5),
                             QFileDevice::FileModificationTime));
}

const QDateTime kNoon(QDate(2026, 12, 13), QTime(9, 41, 7));

}  // namespace

class TestJournalSafety : public QObject {
    Q_OBJECT

  private slots:
    void backupNames_data();
    void backupNames();
    void tenNewestBackupsStayForEachJournal();
    void saveKeepsThePreviousJournal_data();
    void saveKeepsThePreviousJournal();
    void failedBackupStopsTheSave();
    void backupsAreNoArchiveYears();

    void secondWindowIsReadOnly();
    void lockOfAGoneProgramIsTakenOver();
    void changedFileIsNotOverwrittenUnasked_data();
    void changedFileIsNotOverwrittenUnasked();
};

void TestJournalSafety::backupNames_data() {
    QTest::addColumn<QString>("journal");
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<bool>("copy");
    QTest::newRow("current journal")
        << "thisyear.csv"
        << QStringList{"thisyear.2026-12-13_09-41-07.csv", "thisyear.2026-12-13_09-41-07-2.csv",
                       "thisyear.2026-12-13_09-41-07-3.csv"}
        << false;
    QTest::newRow("current journal, copied")
        << "thisyear.csv"
        << QStringList{"thisyear.2026-12-13_09-41-07.csv", "thisyear.2026-12-13_09-41-07-2.csv",
                       "thisyear.2026-12-13_09-41-07-3.csv"}
        << true;
    QTest::newRow("archive year") << "Archive/2009.csv"
                                  << QStringList{"2009.2026-12-13_09-41-07.csv",
                                                 "2009.2026-12-13_09-41-07-2.csv",
                                                 "2009.2026-12-13_09-41-07-3.csv"}
                                  << false;
}

void TestJournalSafety::backupNames() {
    QFETCH(QString, journal);
    QFETCH(QStringList, names);
    QFETCH(bool, copy);
    const BackupMethod method = copy ? BackupMethod::Copy : BackupMethod::LinkWhenPossible;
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
    QVERIFY(writeFile(journal, "a;\r\n"));
    QVERIFY(writeFile(other, "b;\r\n"));
    QVERIFY(backupJournalFile(other, backups, kNoon).ok);
    // what a killed copy leaves is cleared by the next backup of that journal
    QVERIFY(writeFile(
        QDir(backups).filePath(QStringLiteral("thisyear.2026-01-01_00-00-00.csv.Ab12Cd")), "a"));
    // fourteen backups, the later ones in earlier seconds: order is by name, not by when made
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
    for (const QDateTime& t : times)
        QVERIFY(backupJournalFile(journal, backups, t).ok);
    const QStringList kept = backupsOf(journal, backups);
    QCOMPARE(kept.size(), kBackupsKept);
    QCOMPARE(kept.first(), QStringLiteral("thisyear.2026-12-13_10-41-07.csv"));
    QVERIFY(kept.contains(QStringLiteral("thisyear.2026-12-13_09-42-07-2.csv")));
    QCOMPARE(kept.last(), QStringLiteral("thisyear.2026-12-13_09-41-07.csv"));
    // the other journal's backup and nothing else stays beside them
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
    const QStringList made = backupsOf(path, backups);
    QCOMPARE(made.size(), 1);
    QCOMPARE(contents(QDir(backups).filePath(made[0])), QByteArray("old;\r\n"));
    const QString stamp = made[0].section(QLatin1Char('.'), -2, -2);
    const QDateTime when = QDateTime::fromString(stamp, QStringLiteral("yyyy-MM-dd_HH-mm-ss"));
    QVERIFY2(qAbs(when.secsTo(QDateTime::currentDateTime())) < 60, qPrintable(made[0]));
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
    gone.start(QStringLiteral("true"));
    QVERIFY(gone.waitForFinished());
    const qint64 pid = gone.processId() > 0 ? gone.processId() : 999999;
    {
        QFile lock(JournalLock::lockPath(path));
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write(QByteArray::number(pid) + '\n' + QCoreApplication::applicationName().toUtf8() +
                   '\n' + QSysInfo::machineHostName().toUtf8() + '\n');
    }
    QVERIFY(writeFile(JournalLock::lockPath(path) + QStringLiteral(".who"), "somebody\n"));
    ScriptedServices services(dir.path());
    GridModel grid;
    JournalSession session;
    loadCurrentJournal(grid, kveltaProfile(), services, session);
    QVERIFY2(services.messages.isEmpty(), qPrintable(services.messages.value(0).text));
    // and a live holder keeps it
    JournalLock other(path);
    QCOMPARE(other.acquire(), JournalLock::Result::HeldByOther);
    QCOMPARE(other.holder().user, currentUserName());
}

void TestJournalSafety::changedFileIsNotOverwrittenUnasked_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("archive");
    QTest::addColumn<int>("reply");  // 1 Записать, 0 Отмена, -1 none scripted (Escape)
    QTest::newRow("Отмена") << "kvelta" << false << 0;
    QTest::newRow("Escape") << "dorvik" << false << -1;
    QTest::newRow("Записать") << "kvelta" << false << 1;
    QTest::newRow("archive, Отмена") << "kvelta" << true << 0;
}

void TestJournalSafety::changedFileIsNotOverwrittenUnasked() {
    QFETCH(QString, program);
    QFETCH(bool, archive);
    QFETCH(int, reply);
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

    changeBehindTheWindow(path, "changed by another program;\r\n");
    const QByteArray changed = contents(path);
    const QStringList backupsBefore = backupsOf(path, f.folder.filePath("Backup"));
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
        const QStringList made = backupsOf(path, f.folder.filePath("Backup"));
        QCOMPARE(made.size(), backupsBefore.size() + 1);
        QCOMPARE(contents(QDir(f.folder.filePath("Backup")).filePath(made[0])), changed);
        // written by this window now: the next save asks nothing
        save();
        QCOMPARE(f.services.questions.size(), 1);
    } else {
        QCOMPARE(contents(path), changed);
        QCOMPARE(backupsOf(path, f.folder.filePath("Backup")), backupsBefore);
    }
    QVERIFY(f.services.messages.isEmpty());
}

QTEST_MAIN(TestJournalSafety)
#include "test_journal_safety.moc"
