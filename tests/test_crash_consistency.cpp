// A save killed at any stage leaves the journal whole: save_loop_helper saves
// a million-row kvelta journal over and over, contents A and B in turn, each
// save after a backup, announcing every stage it reaches; the test has it
// stop at one stage and kills it there, several rounds a stage. After every
// kill the journal is exactly A or exactly B, never a mixture, a shorter file
// or nothing, and so is every backup; what the killed save left is its
// temporary files under their own names, and the journal an exchange replaced
// under the exchange's name, whole. The next complete save leaves at
// most kBackupsKept backups and nothing that the killed saves left.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include "file_operations.h"
#include "grid_model.h"
#include "journal_backup.h"
#include "journal_commands.h"
#include "journal_file.h"
#include "kvelta_program.h"
#include "save_loop_content.h"
#include "scripted_services.h"

namespace {

// Generous bound for a helper to reach a stage; it only keeps a broken helper
// from hanging the test.
constexpr int kStageMs = 120'000;
// the rounds at each stage: the helper stops the N-th time it reaches the
// stage. A stop in the helper's second save comes after a complete one; the
// stops in the first saves follow each other with no complete save between.
constexpr int kRounds[] = {2, 1, 1, 1};

QStringList entries(const QString& folder) {
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot |
                                               QDir::Hidden | QDir::System);
    names.sort();
    return names;
}

char other(char marker) {
    return marker == 'A' ? 'B' : 'A';
}

}  // namespace

class TestCrashConsistency : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void killedAtEachStage_data();
    void killedAtEachStage();

  private:
    // Starts the helper saving first the content the journal does not hold,
    // stopping the times-th time it reaches stage, and waits until it stops
    // there; the marker of the content it was saving then, or 0 on failure.
    char runUntil(QProcess& helper, const QByteArray& stage, int times);
    // Kills a helper that stopped at a stage.
    void kill(QProcess& helper);
    // Checks what a killed save may leave: a whole journal and whole
    // backups, and besides them only temporary files under their own names.
    void checkAfterKill(const QString& what);
    // Saves the journal's other content as the save command does.
    void saveCompletely(char marker);
    // 'A' or 'B' when the file at path holds exactly that content, else 0.
    char held(const QString& path) const;
    QString backup(const QString& name) const { return QDir(backupFolder_).filePath(name); }

    QByteArray a_;
    QByteArray b_;
    QTemporaryDir dir_;
    QString journal_;
    QString backupFolder_;
    QStringList copies_;
};

void TestCrashConsistency::initTestCase() {
    a_ = loopJournalBytes('A');
    b_ = loopJournalBytes('B');
    QVERIFY(a_ != b_);
    QVERIFY(a_.size() != b_.size());
    // the helper saves a grid read from these bytes; what it writes must be
    // these bytes again, or no comparison below could succeed
    const CellTable table = readJournal(a_, kLoopFields);
    QCOMPARE(table.rowCount(), kLoopRowsA);
    QCOMPARE(table.columnCount(), kLoopFields);
    QCOMPARE(writeJournal(table, 0, kLoopFields), a_);

    QVERIFY(dir_.isValid());
    journal_ = dir_.filePath(kveltaProfile().dataFile);
    backupFolder_ = dir_.filePath(QLatin1String(kBackupFolder));
    // a first run saves undisturbed until the backups are all there: its
    // first save finds no journal to back up
    {
        QProcess helper;
        QVERIFY(runUntil(helper, "saved", kBackupsKept + 2) != 0);
        kill(helper);
    }
    QVERIFY(held(journal_) != 0);
    QCOMPARE(backupsOf(journal_, backupFolder_).size(), kBackupsKept);

    // copies the user put beside the journal, named like temporary files;
    // no save takes them for its own
    copies_ = QStringList{kveltaProfile().dataFile + QStringLiteral(".backup"),
                          kveltaProfile().dataFile + QStringLiteral(".Ab12Cd")};
    for (const QString& name : copies_)
        QVERIFY(QFile::copy(journal_, dir_.filePath(name)));
}

void TestCrashConsistency::killedAtEachStage_data() {
    QTest::addColumn<QByteArray>("stage");
    // whether the kills there come between a new backup and the rotation,
    // so that backups pile up beyond kBackupsKept
    QTest::addColumn<bool>("beforeRotation");
    QTest::newRow("backup copied, not renamed") << QByteArray("backup-copied") << false;
    QTest::newRow("backup made") << QByteArray("backed-up") << false;
    QTest::newRow("journal written, not renamed") << QByteArray("written") << false;
#ifndef Q_OS_WIN
    // Windows keeps its backups by copy: its saves pass no exchange
    QTest::newRow("journal named for the exchange") << QByteArray("set-aside") << false;
    QTest::newRow("journal exchanged, the old one beside it") << QByteArray("exchanged") << false;
    QTest::newRow("the old journal renamed into the backups") << QByteArray("kept") << false;
#endif
    QTest::newRow("journal renamed, folder not flushed") << QByteArray("renamed") << true;
    QTest::newRow("folder flushed, no backup removed") << QByteArray("flushed") << true;
    QTest::newRow("one old backup renamed for its removal") << QByteArray("dropped") << false;
    QTest::newRow("one old backup removed") << QByteArray("pruned") << false;
    QTest::newRow("save complete") << QByteArray("saved") << false;
}

void TestCrashConsistency::killedAtEachStage() {
    QFETCH(QByteArray, stage);
    QFETCH(bool, beforeRotation);
    const QString temp = journal_ + QStringLiteral(".saving");
    const QString replaced = replacedPathFor(journal_);
    for (const int times : kRounds) {
        const char before = held(journal_);
        QVERIFY(before != 0);
        QProcess helper;
        const char saving = runUntil(helper, stage, times);
        QVERIFY(saving != 0);
        // the helper stopped where it said it did
        if (stage == "backup-copied") {
            QVERIFY(!entries(backupFolder_).filter(QStringLiteral(".csv.saving")).isEmpty());
        } else if (stage == "backed-up") {
            QCOMPARE(held(backup(backupsOf(journal_, backupFolder_).value(0))), other(saving));
        } else if (stage == "written") {
            QCOMPARE(held(temp), saving);
            QCOMPARE(held(journal_), other(saving));
        } else if (stage == "set-aside") {
            QCOMPARE(held(replaced), saving);
            QCOMPARE(held(journal_), other(saving));
        } else if (stage == "exchanged") {
            QCOMPARE(held(replaced), other(saving));
            QCOMPARE(held(journal_), saving);
        } else {
            QCOMPARE(held(journal_), saving);
            QVERIFY(!QFileInfo::exists(temp));
            if (stage == "kept") {
                QVERIFY(!QFileInfo::exists(replaced));
                QCOMPARE(held(backup(backupsOf(journal_, backupFolder_).value(0))), other(saving));
            }
        }
        kill(helper);
        checkAfterKill(
            QStringLiteral("killed at %1 (%2)").arg(QString::fromLatin1(stage)).arg(times));
        if (QTest::currentTestFailed())
            return;
    }
    const qsizetype piled = backupsOf(journal_, backupFolder_).size();
    if (beforeRotation) {
        // the case of a kill after one replacement and before its rotation,
        // then another in the next run's first save
        QVERIFY2(piled > kBackupsKept + 1, qPrintable(QString::number(piled)));
    }

    saveCompletely(other(held(journal_)));
}

char TestCrashConsistency::runUntil(QProcess& helper, const QByteArray& stage, int times) {
    // the first save of a run replaces the journal's content with the other
    const char first = held(journal_) == 'A' ? 'B' : 'A';
    helper.setProcessChannelMode(QProcess::SeparateChannels);
    helper.start(QStringLiteral(SAVE_LOOP_HELPER),
                 {dir_.path(), QString(QLatin1Char(first)), QString::fromLatin1(stage),
                  QString::number(times)});
    if (!helper.waitForStarted(kStageMs)) {
        qWarning("save_loop_helper did not start: %s", qPrintable(helper.errorString()));
        return 0;
    }
    // every line the helper says ends a stage; the last one it says before it
    // stops is the stage asked for, for the times-th time
    int seen = 0;
    for (;;) {
        while (!helper.canReadLine()) {
            if (!helper.waitForReadyRead(kStageMs)) {
                qWarning("save_loop_helper stopped short of %s: %s", stage.constData(),
                         helper.readAllStandardError().constData());
                return 0;
            }
        }
        const QByteArray line = helper.readLine().trimmed();
        const QList<QByteArray> words = line.split(' ');
        if (words.size() == 2 && words.at(0) == stage && ++seen == times)
            return words.at(1).at(0);
    }
}

void TestCrashConsistency::kill(QProcess& helper) {
    QCOMPARE(helper.state(), QProcess::Running);
    helper.kill();
    QVERIFY(helper.waitForFinished(kStageMs));
    QCOMPARE(helper.exitStatus(), QProcess::CrashExit);
}

void TestCrashConsistency::checkAfterKill(const QString& what) {
    QVERIFY2(held(journal_) != 0,
             qPrintable(QStringLiteral("%1: the journal holds %2 bytes, neither A (%3 bytes) "
                                       "nor B (%4 bytes)")
                            .arg(what)
                            .arg(QFileInfo(journal_).size())
                            .arg(a_.size())
                            .arg(b_.size())));
    // beside the journal, the backups' folder and the user's copies, only the
    // save's own temporary file, by its one name, and a whole journal under
    // the exchange's name
    QStringList left = entries(dir_.path());
    for (const QString& kept : copies_ + QStringList{kveltaProfile().dataFile, kBackupFolder})
        QVERIFY2(left.removeAll(kept) == 1, qPrintable(what + QStringLiteral(": ") + kept));
    left.removeAll(kveltaProfile().dataFile + QStringLiteral(".saving"));
    if (left.removeAll(QFileInfo(replacedPathFor(journal_)).fileName()) == 1) {
        QVERIFY2(held(replacedPathFor(journal_)) != 0,
                 qPrintable(what + QStringLiteral(": the journal beside it is neither A nor B")));
    }
    QVERIFY2(left.isEmpty(), qPrintable(what + QStringLiteral(": ") + left.join(QLatin1Char(' '))));

    // in the backups' folder, whole backups, a backup's temporary file and
    // dropped backups not yet removed
    const QStringList backups = backupsOf(journal_, backupFolder_);
    for (const QString& name : backups) {
        QVERIFY2(held(backup(name)) != 0,
                 qPrintable(what + QStringLiteral(": backup %1 is neither A nor B").arg(name)));
    }
    QStringList others = entries(backupFolder_);
    for (const QString& name : backups)
        others.removeAll(name);
    const QRegularExpression temporary(QStringLiteral("^(.*\\.csv)\\.(?:saving|removing)$"));
    for (const QString& name : others) {
        QVERIFY2(temporary.match(name).hasMatch(),
                 qPrintable(what + QStringLiteral(": ") + name + QStringLiteral(" in Backup")));
    }
}

void TestCrashConsistency::saveCompletely(char marker) {
    GridModel grid;
    grid.replaceDataRows(readJournal(marker == 'A' ? a_ : b_, kLoopFields));
    ScriptedServices services(dir_.path());
    {
        // the session's lock goes with it
        JournalSession session;
        saveJournal(grid, kveltaProfile(), services, session);
    }
    // the removals the save left to its worker
    waitForPendingRemovals();
    QVERIFY2(services.messages.isEmpty(), qPrintable(services.messages.value(0).text));
    QCOMPARE(held(journal_), marker);
    // what the killed saves left is gone, the user's copies stay
    QStringList expected = copies_ + QStringList{kveltaProfile().dataFile, kBackupFolder};
    expected.sort();
    QCOMPARE(entries(dir_.path()), expected);
    QStringList backups = backupsOf(journal_, backupFolder_);
    backups.sort();
    QCOMPARE(entries(backupFolder_), backups);
    QVERIFY2(backups.size() <= kBackupsKept, qPrintable(QString::number(backups.size())));
    for (const QString& name : backups)
        QVERIFY2(held(backup(name)) != 0, qPrintable(name));
}

char TestCrashConsistency::held(const QString& path) const {
    // mapped rather than read: the pages are in the cache already
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return 0;
    const qint64 size = file.size();
    if (size != a_.size() && size != b_.size())
        return 0;
    const uchar* data = file.map(0, size);
    if (!data)
        return 0;
    const QByteArrayView bytes(data, size);
    return bytes == a_ ? 'A' : bytes == b_ ? 'B' : 0;
}

QTEST_GUILESS_MAIN(TestCrashConsistency)
#include "test_crash_consistency.moc"
