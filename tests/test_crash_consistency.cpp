// A save killed at any moment leaves the journal whole: save_loop_helper
// saves a million-row kvelta journal over and over, contents A and B in
// turn, each save after a backup, and is killed at random moments; after
// every kill the journal is exactly A or exactly B, never a mixture, a
// shorter file or nothing, and so is every backup. Some kills come right
// after a backup is made, before the journal's new file is renamed over it.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include "grid_model.h"
#include "journal_backup.h"
#include "journal_commands.h"
#include "journal_file.h"
#include "kvelta_program.h"
#include "save_loop_content.h"
#include "scripted_services.h"

namespace {

constexpr int kKills = 50;
// long enough that kills land in the backup and in the save of the first
// rounds alike
constexpr int kMaxKillDelayMs = 900;
// Generous bounds for a helper to start up and for the first save; they only
// keep a broken helper from hanging the test.
constexpr int kStartupMs = 120'000;

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden |
                                  QDir::System);
}

}  // namespace

class TestCrashConsistency : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void killedSavesLeaveAWholeJournal();

  private:
    // Starts the helper on folder, saving first the content marker, and waits
    // until it has both contents in memory.
    bool startHelper(QProcess& helper, const QString& folder, char first);
    // 'A' or 'B' when the file at path holds exactly that content, else 0.
    char held(const QString& path) const;

    QByteArray a_;
    QByteArray b_;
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
}

bool TestCrashConsistency::startHelper(QProcess& helper, const QString& folder, char first) {
    helper.setProcessChannelMode(QProcess::SeparateChannels);
    helper.start(QStringLiteral(SAVE_LOOP_HELPER), {folder, QString(QLatin1Char(first))});
    if (!helper.waitForStarted(kStartupMs)) {
        qWarning("save_loop_helper did not start: %s", qPrintable(helper.errorString()));
        return false;
    }
    QByteArray out;
    while (!out.contains("ready\n")) {
        if (!helper.waitForReadyRead(kStartupMs)) {
            qWarning("save_loop_helper did not get ready: %s",
                     helper.readAllStandardError().constData());
            return false;
        }
        out += helper.readAllStandardOutput();
    }
    return true;
}

void TestCrashConsistency::killedSavesLeaveAWholeJournal() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString journal = dir.filePath(kveltaProfile().dataFile);
    const QString backupFolder = dir.filePath(QLatin1String(kBackupFolder));

    // the first run may save undisturbed until the journal is there
    {
        QProcess helper;
        QVERIFY(startHelper(helper, dir.path(), 'A'));
        QByteArray out;
        while (!out.contains("A\n") && !out.contains("B\n") &&
               helper.state() == QProcess::Running) {
            helper.waitForReadyRead(kStartupMs);
            out += helper.readAllStandardOutput();
        }
        helper.kill();
        helper.waitForFinished();
        QVERIFY2(QFileInfo::exists(journal), helper.readAllStandardError().constData());
    }
    char current = held(journal);
    QVERIFY(current != 0);

    int changed = 0;     // kills after which the journal held the other content
    int leftBehind = 0;  // kills after which something besides the journal lay in the folder
    for (int i = 0; i < kKills; ++i) {
        // start with the content the journal does not hold, so that a kill
        // before the first replacement and one after it give different files
        QProcess helper;
        QVERIFY(startHelper(helper, dir.path(), current == 'A' ? 'B' : 'A'));
        if (i % 4 == 3) {
            // as soon as the helper has made its backup: the journal is
            // being written and not yet renamed
            QByteArray out;
            while (!out.contains("b\n") && helper.waitForReadyRead(kStartupMs))
                out += helper.readAllStandardOutput();
        } else {
            QThread::msleep(QRandomGenerator::global()->bounded(kMaxKillDelayMs + 1));
        }
        QVERIFY2(helper.state() == QProcess::Running, helper.readAllStandardError().constData());
        helper.kill();
        QVERIFY(helper.waitForFinished(kStartupMs));
        QCOMPARE(helper.exitStatus(), QProcess::CrashExit);

        const char after = held(journal);
        QVERIFY2(after != 0, qPrintable(QStringLiteral("kill %1: the journal holds %2 bytes, "
                                                       "neither A (%3 bytes) nor B (%4 bytes)")
                                            .arg(i)
                                            .arg(QFileInfo(journal).size())
                                            .arg(a_.size())
                                            .arg(b_.size())));
        if (after != current)
            ++changed;
        // what a killed save leaves is its own temporary file, by its one
        // name, beside the journal and the backups' folder
        QStringList left = entries(dir.path());
        left.removeAll(QLatin1String(kBackupFolder));
        if (left.size() > 1) {
            ++leftBehind;
            QCOMPARE(left, QStringList({kveltaProfile().dataFile,
                                        kveltaProfile().dataFile + QStringLiteral(".saving")}));
        }
        current = after;

        const QStringList backups = backupsOf(journal, backupFolder);
        QVERIFY(backups.size() <= kBackupsKept + 1);  // a kill may come before the rotation
        for (const QString& name : backups) {
            QVERIFY2(held(QDir(backupFolder).filePath(name)) != 0,
                     qPrintable(
                         QStringLiteral("kill %1: backup %2 is neither A nor B").arg(i).arg(name)));
        }
    }
    qInfo("%d of %d kills came after a replacement; %d left files beside the journal", changed,
          kKills, leftBehind);

    // copies the user then puts beside the journal, named like temporary files
    const QStringList copies = {kveltaProfile().dataFile + QStringLiteral(".backup"),
                                kveltaProfile().dataFile + QStringLiteral(".Ab12Cd")};
    for (const QString& name : copies)
        QVERIFY(QFile::copy(journal, dir.filePath(name)));

    // a save after the crashes succeeds, removes what they left and keeps the
    // copies; the backups hold complete journals only
    const char next = current == 'A' ? 'B' : 'A';
    GridModel grid;
    grid.replaceDataRows(readJournal(next == 'A' ? a_ : b_, kLoopFields));
    ScriptedServices services(dir.path());
    {
        // the session's lock goes with it
        JournalSession session;
        saveJournal(grid, kveltaProfile(), services, session);
    }
    QVERIFY2(services.messages.isEmpty(), qPrintable(services.messages.value(0).text));
    QCOMPARE(held(journal), next);
    QStringList expected = copies + QStringList{kveltaProfile().dataFile, kBackupFolder};
    expected.sort();
    QCOMPARE(entries(dir.path()), expected);
    const QStringList backups = backupsOf(journal, backupFolder);
    QStringList present = entries(backupFolder);
    QStringList made = backups;
    present.sort();
    made.sort();
    QCOMPARE(present, made);  // what killed backups left is gone
    QVERIFY(backups.size() <= kBackupsKept);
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
