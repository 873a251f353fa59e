// Loading journals no one would write by hand: a 100 MB line, NUL and high
// bytes, a line of 100,000 fields, an empty file, and folders where the
// journal or an archive file should be. Every load ends in a sound grid (or a
// message) and a window that still paints; a journal loaded this way saves
// back without losing a byte.
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTest>

#include "cp1251.h"
#include "journal_commands.h"
#include "test_files.h"
#include "window_fixture.h"

namespace {

const JournalProfile& profileOf(const QString& program) {
    return program == QLatin1String("dorvik") ? dorvikProfile() : kveltaProfile();
}

// Puts something into the grid that a load must replace.
void fillStale(WindowFixture& f) {
    f.fill({QStringLiteral("stale,stale,stale"), QStringLiteral("stale")});
}

// Paints the whole window once, as a screen would.
void paint(WindowFixture& f) {
    QVERIFY(!f.window->grab().isNull());
}

void addPrograms() {
    QTest::addColumn<QString>("program");
    QTest::newRow("kvelta") << QStringLiteral("kvelta");
    QTest::newRow("dorvik") << QStringLiteral("dorvik");
}

}  // namespace

class TestHostileInputs : public QObject {
    Q_OBJECT

  private slots:
    void hundredMegabyteLine_data() { addPrograms(); }
    void hundredMegabyteLine();
    void nulAndHighBytes_data() { addPrograms(); }
    void nulAndHighBytes();
    void hundredThousandFields_data() { addPrograms(); }
    void hundredThousandFields();
    void emptyFile_data() { addPrograms(); }
    void emptyFile();
    void journalIsFolder_data() { addPrograms(); }
    void journalIsFolder();
    void archiveIsFolder_data() { addPrograms(); }
    void archiveIsFolder();
};

void TestHostileInputs::hundredMegabyteLine() {
    QFETCH(QString, program);
    WindowFixture f(program);
    QVERIFY(f.folder.isValid());
    const JournalProfile& profile = profileOf(program);
    const QString path = currentJournalPath(profile, f.services);
    // two cells, the last without its ';', and no line end at all
    constexpr qsizetype kFirst = 60'000'000;
    constexpr qsizetype kSecond = 100'000'000 - kFirst - 1;
    {
        QByteArray bytes(kFirst, 'x');
        bytes += ';';
        bytes += QByteArray(kSecond, 'y');
        QCOMPARE(bytes.size(), 100'000'000);
        QVERIFY(writeFile(path, bytes));
    }
    fillStale(f);
    QElapsedTimer timer;
    timer.start();
    f.press("CmdZagruz");
    qInfo("loading 100 MB without a line end took %lld ms", timer.elapsed());
    // the window paints a part of such a cell, not all of it
    paint(f);
    QVERIFY2(f.services.messages.isEmpty(), qPrintable(f.services.messages.value(0).text));
    QCOMPARE(f.grid().rows(), 2);
    QCOMPARE(f.grid().cols(), profile.loadCols);
    const QString first = f.grid().cellText(1, 0);
    QCOMPARE(first.size(), kFirst);
    QVERIFY(first.startsWith(QLatin1Char('x')) && first.endsWith(QLatin1Char('x')));
    const QString second = f.grid().cellText(1, 1);
    QCOMPARE(second.size(), kSecond);
    QVERIFY(second.startsWith(QLatin1Char('y')) && second.endsWith(QLatin1Char('y')));
    for (int c = 2; c < f.grid().cols(); ++c)
        QVERIFY(f.grid().cellText(1, c).isEmpty());

    // saved back, the line gets its field ends and line end and nothing else
    f.press("CmdSave");
    QVERIFY2(f.services.messages.isEmpty(), qPrintable(f.services.messages.value(0).text));
    const int fields = profile.savedFields.countFor(f.grid().cols());
    const QByteArray saved = contents(path);
    QCOMPARE(saved.size(), 100'000'000 + (fields - 1) + 2);
    QCOMPARE(saved.count('x'), kFirst);
    QCOMPARE(saved.count('y'), kSecond);
    QVERIFY(saved.first(kFirst + 1) == QByteArray(kFirst, 'x') + ';');
    QVERIFY(saved.sliced(kFirst + 1 + kSecond) == QByteArray(fields - 1, ';') + "\r\n");
}

void TestHostileInputs::nulAndHighBytes() {
    QFETCH(QString, program);
    WindowFixture f(program);
    QVERIFY(f.folder.isValid());
    const JournalProfile& profile = profileOf(program);
    const QString path = currentJournalPath(profile, f.services);

    // every byte but ';', CR and LF, in cells of as many fields as a save
    // writes; column 2 stays empty so that kvelta's block-date pass leaves
    // the cells alone
    QList<QByteArray> pool;
    pool << QByteArray(5, '\0') << QByteArray("\0x\0", 3);
    QByteArray high, low;
    for (int b = 0x80; b <= 0xFF; ++b)
        high += char(b);
    for (int b = 0x00; b < 0x20; ++b) {
        if (b != '\r' && b != '\n')
            low += char(b);
    }
    low += char(0x7F);
    pool << high << low << high.sliced(0x40) << QByteArray(1, char(0xFF))
         << QByteArray(1, char(0x98));
    const int fields = profile.savedFields.countFor(profile.loadCols);
    constexpr int kRows = 40;
    QByteArray bytes;
    QList<QList<QByteArray>> cells;
    for (int r = 0; r < kRows; ++r) {
        QList<QByteArray> row;
        for (int c = 0; c < fields; ++c) {
            const QByteArray cell = c == 2 ? QByteArray() : pool[(r + c) % pool.size()];
            row << cell;
            bytes += cell + ';';
        }
        bytes += "\r\n";
        cells << row;
    }
    QVERIFY(writeFile(path, bytes));
    fillStale(f);

    f.press("CmdZagruz");
    QVERIFY2(f.services.messages.isEmpty(), qPrintable(f.services.messages.value(0).text));
    QCOMPARE(f.grid().rows(), kRows + 1);
    QCOMPARE(f.grid().cols(), std::max(fields, profile.loadCols));
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < fields; ++c)
            QCOMPARE(f.grid().cellText(r + 1, c), cp1251::decode(cells[r][c]));
    }
    // the characters themselves, read without the decoder
    const QString nuls = f.grid().cellText(1, 0);
    QCOMPARE(nuls, QString(5, QChar(0)));
    const QString highText = f.grid().cellText(3, 0);
    QCOMPARE(highText.size(), 0x80);
    QCOMPARE(highText.at(0xC0 - 0x80), QChar(0x0410));  // А
    QCOMPARE(highText.at(0xFF - 0x80), QChar(0x044F));  // я
    QCOMPARE(highText.at(0xA8 - 0x80), QChar(0x0401));  // Ё
    paint(f);

    // and they save back as the very same bytes
    f.press("CmdSave");
    QVERIFY2(f.services.messages.isEmpty(), qPrintable(f.services.messages.value(0).text));
    QCOMPARE(contents(path), bytes);
}

void TestHostileInputs::hundredThousandFields() {
    QFETCH(QString, program);
    WindowFixture f(program);
    QVERIFY(f.folder.isValid());
    const JournalProfile& profile = profileOf(program);
    constexpr int kFields = 100'000;
    QVERIFY(writeFile(currentJournalPath(profile, f.services), QByteArray(kFields, ';') + "\r\n"));
    fillStale(f);

    QElapsedTimer timer;
    timer.start();
    f.press("CmdZagruz");
    const qint64 loadMs = timer.elapsed();
    paint(f);
    qInfo("loading a line of %d fields took %lld ms, painting after it %lld ms", kFields, loadMs,
          timer.elapsed() - loadMs);

    if (!f.services.messages.isEmpty()) {
        // a refusal is told, and the grid is the prepared one
        QCOMPARE(f.services.messages.size(), 1);
        QCOMPARE(f.services.messages[0].caption, profile.title);
        QCOMPARE(f.grid().cols(), profile.loadCols);
        return;
    }
    QCOMPARE(f.grid().rows(), 2);
    QCOMPARE(f.grid().cols(), kFields);
    for (const int c : {0, 1, 6, kFields / 2, kFields - 1})
        QVERIFY(f.grid().cellText(1, c).isEmpty());
    // the header row keeps the load's header
    QCOMPARE(f.grid().cellText(0, 0),
             profile.loadHeader.source().section(QLatin1Char('|'), 0, 0).mid(1));
}

void TestHostileInputs::emptyFile() {
    QFETCH(QString, program);
    WindowFixture f(program);
    QVERIFY(f.folder.isValid());
    const JournalProfile& profile = profileOf(program);
    QVERIFY(writeFile(currentJournalPath(profile, f.services), QByteArray()));
    fillStale(f);

    f.press("CmdZagruz");
    QVERIFY2(f.services.messages.isEmpty(), qPrintable(f.services.messages.value(0).text));
    QCOMPARE(f.grid().rows(), 1);
    QCOMPARE(f.grid().cols(), profile.loadCols);
    QVERIFY(!f.grid().cellText(0, 0).isEmpty());
    paint(f);
}

void TestHostileInputs::journalIsFolder() {
    QFETCH(QString, program);
    WindowFixture f(program);
    QVERIFY(f.folder.isValid());
    const JournalProfile& profile = profileOf(program);
    const QString path = currentJournalPath(profile, f.services);
    QVERIFY(QDir().mkpath(path));
    QVERIFY(writeFile(QDir(path).filePath(QStringLiteral("inside.csv")), "a;b;\r\n"));
    fillStale(f);

    f.press("CmdZagruz");
    // a folder is no journal: the load finds none and keeps the prepared grid
    QVERIFY2(f.services.messages.isEmpty(), qPrintable(f.services.messages.value(0).text));
    QCOMPARE(f.grid().rows(), 2);
    QCOMPARE(f.grid().cols(), profile.loadCols);
    for (int c = 0; c < f.grid().cols(); ++c)
        QVERIFY(f.grid().cellText(1, c).isEmpty());
    QVERIFY(QFileInfo(path).isDir());
    QCOMPARE(contents(QDir(path).filePath(QStringLiteral("inside.csv"))), QByteArray("a;b;\r\n"));
    paint(f);
}

void TestHostileInputs::archiveIsFolder() {
    QFETCH(QString, program);
    WindowFixture f(program);
    QVERIFY(f.folder.isValid());
    const JournalProfile& profile = profileOf(program);
    const QString path = archivePath(QStringLiteral("2009"), f.services);
    QVERIFY(QDir().mkpath(path));

    f.services.answer(QStringLiteral("2009"));
    f.press("CmdZArch");
    QCOMPARE(f.services.messages.size(), 1);
    QCOMPARE(f.services.messages[0].text, QStringLiteral("Не могу найти  указанный год."));
    QCOMPARE(f.services.messages[0].caption, profile.title);
    QVERIFY(QFileInfo(path).isDir());
    paint(f);
}

QTEST_MAIN(TestHostileInputs)
#include "test_hostile_inputs.moc"
