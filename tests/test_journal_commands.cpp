// Loading and saving journals through the window's buttons: the current
// journal, the archive, Save As, and what the user is told.
#include <QFile>
#include <QTemporaryDir>

#include "cp1251.h"
#include "journal_commands.h"
#include "russian_plural.h"
#include "test_files.h"
#include "window_fixture.h"

namespace {

// Compared exactly against the message box text, so the double space between the two words has to
// stay as it is. Both the missing-year rows and the wildcard and path rows of loadArchive_data
// expect this very string.
const QString kArchiveMissing = QStringLiteral("Не могу найти  указанный год.");

}  // namespace

// Qt Test runs each private slot as one test function in the order declared. A slot with a `_data`
// twin runs once per row that the twin adds, and reads that row's values with QFETCH.
class TestJournalCommands : public QObject {
    Q_OBJECT

  private slots:
    void loadCurrent_data();
    void loadCurrent();
    void loadRoundTripIsByteIdentical_data();
    void loadRoundTripIsByteIdentical();
    void loadReplacesTheGrid();
    void dorvikLoadResetsSizesThenHeader();
    void unreadableJournalLeavesPreparedGrid();
    void loadArchive_data();
    void loadArchive();
    void archiveNameLetterCase_data();
    void archiveNameLetterCase();
    void saveWritesDataRows_data();
    void saveWritesDataRows();
    void saveAfterArchiveLoadWritesCurrentJournal();
    void saveToReadOnlyJournalKeepsIt();
    void folderReadOnlyForNowRefusesEverySave();
    void saveTellsAboutUnencodableText();
    void saveWritesSeparatorsAsSpaces_data();
    void saveWritesSeparatorsAsSpaces();
    void russianPluralForms_data();
    void russianPluralForms();
    void saveReportCountsCellsInRussian_data();
    void saveReportCountsCellsInRussian();
    void unreadJournalIsReplacedOnlyWhenAsked_data();
    void unreadJournalIsReplacedOnlyWhenAsked();
    void missingJournalIsSavedUnasked();
    void hiddenJournalIsReplacedOnlyWhenAsked();
    void unsavedColumnsWithDataAskFirst_data();
    void unsavedColumnsWithDataAskFirst();
    void saveAs_data();
    void saveAs();
};

// Each row names the program, the journal bytes, whether the file is written at all, and the grid
// expected afterwards. `present` is what tells "no journal" from "empty file", since both rows
// carry an empty QByteArray.
void TestJournalCommands::loadCurrent_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QByteArray>("file");  // empty name: no file at all
    QTest::addColumn<bool>("present");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("cols");
    QTest::addColumn<QStringList>("lastRow");
    // With no file, the load builds a prepared grid: the header row plus one empty row, as wide as
    // the program's load columns (7 for kvelta, 14 for dorvik).
    QTest::newRow("kvelta, no journal")
        << "kvelta" << QByteArray() << false << 2 << 7 << QStringList(7, QString());
    QTest::newRow("dorvik, no journal")
        << "dorvik" << QByteArray() << false << 2 << 14 << QStringList(14, QString());
    // An existing but empty file gives the header row alone (rows 1). The expected last row is an
    // empty list because the collecting loop in loadCurrent runs only when rows > 1.
    QTest::newRow("empty file") << "kvelta" << QByteArray() << true << 1 << 7 << QStringList();
    QTest::newRow("seven fields: seven columns")
        << "kvelta" << QByteArray("1;2;;4;5;6;7;\r\n") << true << 2 << 7
        << QStringList{"1", "2", "", "4", "5", "6", "7"};
    // A line shorter than the profile's width still gets all seven columns; the fields it lacks
    // read as empty cells.
    QTest::newRow("five fields: seven columns")
        << "kvelta" << QByteArray("1;2;;4;5;\r\n") << true << 2 << 7
        << QStringList{"1", "2", "", "4", "5", "", ""};
    QTest::newRow("dorvik fourteen fields: fourteen columns")
        << "dorvik" << QByteArray("a;b;c;d;e;f;g;h;i;j;k;l;m;n;\r\n") << true << 2 << 14
        << QStringList{"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l", "m", "n"};
    // "3" is no activation date: its block date is empty
    QTest::newRow("wider line adds columns")
        << "kvelta" << QByteArray("x;;y\r\n1;2;3;4;5;6;7;8;9") << true << 3 << 9
        << QStringList{"1", "2", "3", "", "5", "6", "7", "8", "9"};
    // The bytes split into four lines, "a;", "", "b;" and "": LF and CR LF both end a line, and
    // the final CR LF starts an empty fourth line. Four lines plus the header make 5 rows, and the
    // last row is all empty.
    QTest::newRow("empty line between, LF ends") << "kvelta" << QByteArray("a;\n\nb;\r\n\r\n")
                                                 << true << 5 << 7 << QStringList(7, QString());
}

// Fills the grid with stale cells first, so every check after the load proves the load replaced
// them rather than merged into them.
void TestJournalCommands::loadCurrent() {
    QFETCH(QString, program);
    QFETCH(QByteArray, file);
    QFETCH(bool, present);
    QFETCH(int, rows);
    QFETCH(int, cols);
    QFETCH(QStringList, lastRow);
    WindowFixture f(program);
    const QString name = f.window->profile().dataFile;
    // Only `present` rows write a file. A missing journal must be told apart from an empty one by
    // the file's absence, not by its contents.
    if (present)
        writeFile(f.folder.filePath(name), file);
    f.fill({"old,data", "more"});
    f.press("CmdZagruz");
    QCOMPARE(f.grid().rows(), rows);
    QCOMPARE(f.grid().cols(), cols);
    // Reads the last grid row cell by cell. The `rows > 1` guard leaves the list empty for a
    // header-only grid, which matches the empty expected list of the "empty file" row.
    QStringList last;
    for (int c = 0; rows > 1 && c < cols; ++c)
        last << f.grid().cellText(rows - 1, c);
    QCOMPARE(last, lastRow);
    // Even a missing journal produces no message; a missing current journal is simply an empty
    // table.
    QVERIFY(f.services.messages.isEmpty());
    // the wait pointer shows during the load and is gone at its end
    QCOMPARE(f.services.pointerLog, QList<bool>({true, false}));
    // the header of the load, not the one of start-up
    QCOMPARE(f.grid().cellText(0, 4),
             QString(f.window->profile().loadHeader.source().split('|')[4]).mid(1));
    // A load must never write: the journal's bytes are the same after it.
    if (present)
        QCOMPARE(contents(f.folder.filePath(name)), file);
}

// Journals given as Windows-1251 bytes, which a load followed by a save must reproduce byte for
// byte.
void TestJournalCommands::loadRoundTripIsByteIdentical_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QByteArray>("journal");
    // The third line has no date in column 2, and its column 3 is empty. That is exactly what the
    // load's block-date pass leaves, so the saved bytes match the file.
    QTest::newRow("kvelta")
        << "kvelta"
        << win1251(QStringLiteral(
               "000123456789;7788;15.03.2009;01.05.2010;ЭЛВЕС-МФ;12345;ООО «Ромашка»;\r\n"
               ";;;;;;;\r\n"
               "000000000001;1;ерунда;;Меркурий;  7 ;Иванов И.И.;\r\n"));
    QTest::newRow("dorvik")
        << "dorvik"
        << win1251(QStringLiteral("12/09;ООО Ёлка;г. Тверь;6901;АМС-100;55;;;прим.;        ;Петров;"
                                  "01.01.2009;31.12.2009;да;\r\n;;;;;;;;;;;;;;\r\n"));
    // An empty dorvik journal loads as a header-only grid, and a header-only grid saves as an
    // empty file (see the "only the header row" row of saveWritesDataRows_data).
    QTest::newRow("empty") << "dorvik" << QByteArray();
}

// Two load-save rounds: the second one shows that a file the program itself wrote also survives
// unchanged, not only the hand-made one.
void TestJournalCommands::loadRoundTripIsByteIdentical() {
    QFETCH(QString, program);
    QFETCH(QByteArray, journal);
    WindowFixture f(program);
    const QString path = f.folder.filePath(f.window->profile().dataFile);
    writeFile(path, journal);
    // block dates of the kvelta journal are already what the pass computes
    for (int i = 0; i < 2; ++i) {
        f.press("CmdZagruz");
        f.press("CmdSave");
        QCOMPARE(contents(path), journal);
    }
    QVERIFY(f.services.messages.isEmpty());
}

// A 9-field line widens the grid to 9 columns. A later 1-field file shrinks it back to the
// profile's 7, so the width comes from each load and never carries over from the previous one.
void TestJournalCommands::loadReplacesTheGrid() {
    WindowFixture f("kvelta");
    writeFile(f.folder.filePath("thisyear.csv"), "a;b;c;d;e;f;g;h;i;\r\n");
    f.press("CmdZagruz");
    // The two added columns, 7 and 8, get no header text; only the profile's own columns are
    // named.
    QCOMPARE(f.grid().cols(), 9);
    QCOMPARE(f.grid().cellText(0, 8), QString());  // no header for an added column
    writeFile(f.folder.filePath("thisyear.csv"), "x;\r\n");
    f.press("CmdZagruz");
    QCOMPARE(f.grid().cols(), 7);
    QCOMPARE(f.grid().rows(), 2);
    QCOMPARE(f.grid().cellText(1, 0), QStringLiteral("x"));
    // The missing fields of the short line are empty cells, not leftovers of the 9-field load.
    QCOMPARE(f.grid().cellText(1, 1), QString());
    // the current cell is in the last row read
    QCOMPARE(f.grid().row(), 1);
}

// Column widths are kept in units of 15 per pixel, as the comparison with sectionSize / 15 at the
// end shows. Column 0 starts at 900 units, and the row height is set to 600 before the load.
void TestJournalCommands::dorvikLoadResetsSizesThenHeader() {
    WindowFixture f("dorvik");
    QCOMPARE(f.grid().colWidth(0), 900);
    f.grid().setRowHeight(0, 600);
    f.press("CmdZagruz");
    // column 0 is as wide as its header text after the load
    const QFontMetrics metrics(f.view()->font());
    // After the load, column 0 is exactly as wide as its header text plus the view's cell padding,
    // times 15. For example, text 40 px wide with 4 px padding would give (40 + 4) * 15 = 660.
    QCOMPARE(
        f.grid().colWidth(0),
        (metrics.horizontalAdvance(QStringLiteral("№ дог.")) + GridView::kCellPaddingPixels) * 15);
    // The load also puts row 0 back to 300 units, undoing the 600 set above.
    QCOMPARE(f.grid().rowHeight(0), 300);
    QCOMPARE(f.grid().cellText(0, 4), QStringLiteral("Модель   ККМ   "));
    // the view shows the widths the load set
    for (int c = 0; c < f.grid().cols(); ++c)
        QCOMPARE(f.view()->horizontalHeader()->sectionSize(c), f.grid().colWidth(c) / 15);
}

// The journal is made write-only so that it exists but cannot be read. If the probe can still open
// it, the process ignores permissions and the row is skipped rather than passed.
void TestJournalCommands::unreadableJournalLeavesPreparedGrid() {
    WindowFixture f("dorvik");
    const QString path = f.folder.filePath("dorvik.csv");
    writeFile(path, "secret;\r\n");
    QFile::setPermissions(path, QFileDevice::WriteOwner);
    QFile probe(path);
    if (probe.open(QIODevice::ReadOnly))
        QSKIP("file permissions are not enforced for this user (super user)");
    f.fill({"edits"});
    f.press("CmdZagruz");
    QCOMPARE(f.services.messages.size(), 1);
    // The message is the profile's missing-file text, a line break, then the reason the file could
    // not be read.
    QCOMPARE(f.services.messages[0].text,
             QStringLiteral("Не могу найти dorvik.csv.\nНет прав на чтение файла."));
    QCOMPARE(f.services.messages[0].caption, QStringLiteral("dorvik"));
    // The wait pointer is on while the one message is shown, and the pointer log ends with it off.
    QCOMPARE(f.services.waitingDuringMessages, QList<bool>({true}));
    QCOMPARE(f.services.pointerLog.last(), false);
    // The grid is the prepared one, 2 rows by 14 columns and empty, even though the user's edits
    // were in the grid before the load.
    QCOMPARE(f.grid().rows(), 2);
    QCOMPARE(f.grid().cols(), 14);
    QCOMPARE(f.grid().cellText(1, 0), QString());
}

// Archive rows: the answer typed, the file placed in Archive (if any), whether an unrelated file
// sits beside it, the message expected, and what cell (1, 0) holds afterwards ("arch" if the
// archive loaded, "keep" if the grid was untouched).
void TestJournalCommands::loadArchive_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("fileName");  // in Archive; empty: no such file
    QTest::addColumn<bool>("otherFiles");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("cell");  // row 1, column 0 afterwards
    // The typed name is looked up as an upper-case name with ".csv": "old" finds OLD.csv and
    // "архив" finds АРХИВ.csv. The rows after these show that other letter cases are found as
    // well.
    QTest::newRow("year") << "2009"
                          << "2009.csv" << false << ""
                          << "arch";
    QTest::newRow("lower case names upper") << "old"
                                            << "OLD.csv" << true << ""
                                            << "arch";
    QTest::newRow("cyrillic upper") << "архив"
                                    << "АРХИВ.csv" << false << ""
                                    << "arch";
    // files copied in by hand keep their own letter case
    QTest::newRow("lower-case file") << "old"
                                     << "old.csv" << true << ""
                                     << "arch";
    QTest::newRow("mixed-case cyrillic file") << "архив"
                                              << "Архив.csv" << false << ""
                                              << "arch";
    QTest::newRow("upper-case extension") << "2009"
                                          << "2009.CSV" << false << ""
                                          << "arch";
    // a name that finds no file changes nothing
    QTest::newRow("other year only") << "2010"
                                     << "2009.csv" << true << kArchiveMissing << "keep";
    QTest::newRow("no archive folder") << "2009"
                                       << "" << false << kArchiveMissing << "keep";
    // Archive/../thisyear.csv would be the current journal, which does exist here. The expected
    // miss shows that a typed path never leaves the Archive folder.
    QTest::newRow("path in name") << "../thisyear"
                                  << "" << false << kArchiveMissing << "keep";
    // A wildcard is not expanded: "20*" does not find 2009.csv.
    QTest::newRow("wildcard") << "20*"
                              << "2009.csv" << false << kArchiveMissing << "keep";
    // An empty answer is a cancel. Nothing is loaded, and no message is shown.
    QTest::newRow("cancel") << ""
                            << "2009.csv" << false << ""
                            << "keep";
}

// The current journal holds "current", so a wrong load would be seen as well as a missing one.
void TestJournalCommands::loadArchive() {
    QFETCH(QString, answer);
    QFETCH(QString, fileName);
    QFETCH(bool, otherFiles);
    QFETCH(QString, message);
    QFETCH(QString, cell);
    WindowFixture f("kvelta");
    writeFile(f.folder.filePath("thisyear.csv"), "current;\r\n");
    // The archive line has a date in column 2 and "hand" in column 3. Column 3 still reading
    // "hand" afterwards proves that no block date was computed for the archive.
    if (!fileName.isEmpty()) {
        // the block date is not computed after an archive load
        writeFile(f.folder.filePath("Archive/" + fileName), "arch;;15.03.2009;hand;\r\n");
    }
    // An unrelated file in Archive must not be taken for the year asked.
    if (otherFiles)
        writeFile(f.folder.filePath("Archive/notes.txt"), "x");
    f.fill({"keep"});
    f.services.answer(answer);
    f.press("CmdZArch");
    // Exactly one prompt is shown, whatever the answer, and its title and text are checked.
    QCOMPARE(f.services.prompts.size(), 1);
    QCOMPARE(f.services.prompts[0].prompt, QStringLiteral("Введите год"));
    QCOMPARE(f.services.prompts[0].title, QStringLiteral("Введите год"));
    QCOMPARE(f.grid().cellText(1, 0), cell);
    if (cell == "arch")
        QCOMPARE(f.grid().cellText(1, 3), QStringLiteral("hand"));
    if (message.isEmpty()) {
        QVERIFY(f.services.messages.isEmpty());
    } else {
        QCOMPARE(f.services.messages.size(), 1);
        QCOMPARE(f.services.messages[0].text, message);
        QCOMPARE(f.services.messages[0].caption, QStringLiteral("kvelta"));
    }
    // The wait pointer is shown only when a file is actually read. A miss or a cancel leaves the
    // pointer log empty.
    if (cell == "keep")
        QVERIFY(f.services.pointerLog.isEmpty());
    else
        QCOMPARE(f.services.pointerLog, QList<bool>({true, false}));
}

// Each file holds its own name as its first cell, so cell (1, 0) after the load tells which of
// several same-letter names was chosen.
void TestJournalCommands::archiveNameLetterCase_data() {
    QTest::addColumn<QStringList>("files");  // in Archive, each holding its own name
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("loaded");  // empty: none
    // The exact upper-case name wins even when it is not first in name order: "abc" loads ABC.csv.
    QTest::newRow("exact upper-case name first")
        << QStringList{"abc.csv", "ABC.csv", "Abc.CSV"} << "abc"
        << "ABC.csv";
    // With no exact upper-case name, the first matching name in byte order is taken. 'A' (0x41)
    // sorts before 'a' (0x61), so the order is Abc.csv, aBc.csv, abc.csv, and Abc.csv loads.
    QTest::newRow("else the first in name order")
        << QStringList{"abc.csv", "aBc.csv", "Abc.csv"} << "ABC"
        << "Abc.csv";
    // A folder named like an archive is passed over in favour of a file, even one with a
    // mixed-case extension.
    QTest::newRow("a folder is no archive") << QStringList{"ABc.csv/", "abc.Csv"} << "abc"
                                            << "abc.Csv";
    // A dot name is hidden on Unix and is not offered as an archive. No file loads and one message
    // is shown.
    QTest::newRow("a hidden file is no archive") << QStringList{".abc.csv"} << ".ABC"
                                                 << "";
    QTest::newRow("other names do not match") << QStringList{"abcd.csv", "abc.csv.bak"} << "abc"
                                              << "";
}

// The Windows guard skips any row that lists two names a case-insensitive file system would hold
// as one, since that row cannot be set up there.
void TestJournalCommands::archiveNameLetterCase() {
    QFETCH(QStringList, files);
    QFETCH(QString, answer);
    QFETCH(QString, loaded);
#ifdef Q_OS_WIN
    for (const QString& name : files) {
        if (files.filter(name.chopped(name.endsWith(QLatin1Char('/')) ? 1 : 0), Qt::CaseInsensitive)
                .size() > 1)
            QSKIP("names that differ only in letter case are one file on Windows");
    }
#endif
    WindowFixture f("dorvik");
    // A trailing '/' makes a folder. Any other name becomes a file whose single cell is that name,
    // which is how `loaded` is compared.
    for (const QString& name : files) {
        if (name.endsWith(QLatin1Char('/')))
            QDir().mkpath(f.folder.filePath("Archive/" + name));
        else
            writeFile(f.folder.filePath("Archive/" + name), name.toLatin1() + ";\r\n");
    }
    f.services.answer(answer);
    f.press("CmdZArch");
    QCOMPARE(f.grid().cellText(1, 0), loaded);
    // A miss shows one message; a load shows none.
    QCOMPARE(f.services.messages.size(), loaded.isEmpty() ? 1 : 0);
}

// Rows are given as comma-separated cells, one string per grid row. `asks` marks the rows where
// data in unsaved columns brings up a question, which is then answered with the queued reply.
void TestJournalCommands::saveWritesDataRows_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<int>("cols");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QByteArray>("expected");
    QTest::addColumn<int>("currentCol");
    QTest::addColumn<bool>("asks");  // whether the save asks first; it is answered "Сохранить"
    QTest::newRow("kvelta, seven") << "kvelta" << 7 << QStringList{"a,b,,d,e,f,g", ""}
                                   << QByteArray("a;b;;d;e;f;g;\r\n;;;;;;;\r\n") << 6 << false;
    // Columns 7 and 8 hold data, so the save asks, and on "Сохранить" writes only fields 0 to 6.
    QTest::newRow("kvelta, nine: columns 0 to 6")
        << "kvelta" << 9 << QStringList{"1,2,3,4,5,6,7,8,9"} << QByteArray("1;2;3;4;5;6;7;\r\n")
        << 6 << true;
    // The extra columns are empty, so nothing would be lost and no question is asked.
    QTest::newRow("kvelta, nine, the last two empty")
        << "kvelta" << 9 << QStringList{"1,2,3,4,5,6,7,,"} << QByteArray("1;2;3;4;5;6;7;\r\n") << 6
        << false;
    // A grid narrower than the journal format is padded: 5 cells are written as 7 fields.
    QTest::newRow("kvelta, five: empty fields after")
        << "kvelta" << 5 << QStringList{"1,2,3,4,5"} << QByteArray("1;2;3;4;5;;;\r\n") << 4
        << false;
    // The dorvik rows show no such cap: all 15 columns are written.
    QTest::newRow("dorvik, fifteen")
        << "dorvik" << 15 << QStringList{"A,B,C,D,E,F,G,H,I,J,K,L,M,N,O"}
        << QByteArray("A;B;C;D;E;F;G;H;I;J;K;L;M;N;O;\r\n") << 14 << false;
    // A header-only grid writes an empty file. The -1 turns off the current-cell check.
    QTest::newRow("only the header row")
        << "dorvik" << 14 << QStringList() << QByteArray() << -1 << false;
    // Each Cyrillic letter is one byte in the Windows-1251 journal, so "Ёж" takes two bytes.
    QTest::newRow("cyrillic, one byte a letter")
        << "kvelta" << 7 << QStringList{"Ёж"} << win1251(QStringLiteral("Ёж;;;;;;;\r\n")) << 6
        << false;
}

// The column count is set before filling, so fill writes into a grid of the tested width.
void TestJournalCommands::saveWritesDataRows() {
    QFETCH(QString, program);
    QFETCH(int, cols);
    QFETCH(QStringList, rows);
    QFETCH(QByteArray, expected);
    QFETCH(int, currentCol);
    QFETCH(bool, asks);
    WindowFixture f(program);
    f.grid().setCols(cols);
    f.fill(rows);
    // With no data rows, fill leaves the grid as it is; setRows(1) cuts it down to the header row
    // alone.
    if (rows.isEmpty())
        f.grid().setRows(1);
    // Queued in every row but used only where the save asks. A row that asks and finds no reply
    // would write nothing.
    f.services.reply(true);
    f.press("CmdSave");
    QCOMPARE(contents(f.folder.filePath(f.window->profile().dataFile)), expected);
    QCOMPARE(f.services.questions.size(), asks ? 1 : 0);
    QVERIFY(f.services.messages.isEmpty());
    // Saving shows no wait pointer; only loads log one.
    QVERIFY(f.services.pointerLog.isEmpty());
    // After the save the current cell is in the last row, at the last saved column. That is the
    // lower of the grid width and the fields written, minus one: kvelta nine gives min(9, 7) - 1 =
    // 6, and kvelta five gives 5 - 1 = 4.
    if (currentCol >= 0) {
        QCOMPARE(f.grid().row(), f.grid().rows() - 1);
        QCOMPARE(f.grid().col(), currentCol);
    }
}

// An archive loaded into the window is saved to the current journal, never back into the archive.
void TestJournalCommands::saveAfterArchiveLoadWritesCurrentJournal() {
    WindowFixture f("dorvik");
    writeFile(f.folder.filePath("dorvik.csv"), "current;\r\n");
    writeFile(f.folder.filePath("Archive/2009.csv"), "old;\r\n");
    f.services.answer("2009");
    f.press("CmdZArch");
    // asked first; and the journal, written after the window started, counts
    // as changed by another program
    f.services.reply(true);
    f.services.reply(true);
    f.press("CmdSave");
    QCOMPARE(f.services.questions.size(), 2);
    QVERIFY(f.services.questions[0].text.startsWith(QStringLiteral("В таблице архив 2009")));
    QVERIFY(f.services.questions[1].text.contains(QStringLiteral("изменён другой программой")));
    // The archive's single field is padded to dorvik's 14 (one cell plus 14 semicolons). The
    // archive file itself is untouched.
    QCOMPARE(contents(f.folder.filePath("dorvik.csv")), QByteArray("old;;;;;;;;;;;;;;\r\n"));
    QCOMPARE(contents(f.folder.filePath("Archive/2009.csv")), QByteArray("old;\r\n"));
}

// The journal is made read-only, so the save fails and its file must survive.
void TestJournalCommands::saveToReadOnlyJournalKeepsIt() {
    WindowFixture f("kvelta");
    const QString path = f.folder.filePath("thisyear.csv");
    writeFile(path, "keep me;\r\n");
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::ReadGroup);
    f.fill({"new"});
    f.press("CmdSave");
    QCOMPARE(contents(path), QByteArray("keep me;\r\n"));
    QCOMPARE(f.services.messages.size(), 1);
    QVERIFY(f.services.messages[0].text.contains(QStringLiteral("thisyear.csv")));
    QVERIFY(f.services.messages[0].text.contains(QStringLiteral("Не удалось сохранить")));
    QCOMPARE(f.services.messages[0].caption, QStringLiteral("kvelta"));
    // The only file left is the journal, hidden files included. A failed save leaves no file of
    // its own beside it.
    QCOMPARE(QDir(f.folder.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList{"thisyear.csv"});
}

// `readOnlyReason` makes the folder count as unwritable without touching real permissions, so this
// also holds for a super user.
void TestJournalCommands::folderReadOnlyForNowRefusesEverySave() {
    // the program folder that holds the journal cannot be written now: the
    // load says so, and neither save touches a file, even where the super
    // user could write
    WindowFixture f("kvelta");
    const QString path = f.folder.filePath("thisyear.csv");
    writeFile(path, "keep me;\r\n");
    f.services.readOnlyReason = QStringLiteral("Папка недоступна для записи.");
    f.press("CmdZagruz");
    QCOMPARE(f.services.messages.size(), 1);
    QCOMPARE(f.services.messages[0].text, f.services.readOnlyReason);
    f.fill({"new"});
    f.press("CmdSave");
    f.services.answer("2009");
    f.press("CmdSaveAs");
    QCOMPARE(contents(path), QByteArray("keep me;\r\n"));
    // Three messages in all: the load's, then one from each save, both beginning with the reason.
    QCOMPARE(f.services.messages.size(), 3);
    QVERIFY(f.services.messages[1].text.startsWith(f.services.readOnlyReason));
    QVERIFY(f.services.messages[2].text.startsWith(f.services.readOnlyReason));
    // no backup made, no archive written
    QVERIFY(!QFileInfo::exists(f.folder.filePath("Backup")));
    QVERIFY(!QFileInfo::exists(f.folder.filePath("Archive/2009.csv")));
}

// "中文" has no Windows-1251 bytes: each character is written as '?', and the message names the
// first such cell, counting rows and columns from 1.
void TestJournalCommands::saveTellsAboutUnencodableText() {
    WindowFixture f("dorvik");
    f.fill({"ok,fine", "ok,中文"});
    f.press("CmdSave");
    const QByteArray saved = contents(f.folder.filePath("dorvik.csv"));
    QVERIFY(saved.startsWith("ok;fine;"));
    QCOMPARE(saved.count('\n'), 2);
    QCOMPARE(f.services.messages.size(), 1);
    QVERIFY(f.services.messages[0].text.contains(QStringLiteral("строка 2, колонка 2")));
    QVERIFY(f.services.messages[0].text.contains(QStringLiteral("записаны с заменой на «?»")));
    QVERIFY(saved.contains("ok;??;"));
    // the grid holds what was written: a later save has nothing to tell
    QCOMPARE(f.grid().cellText(2, 1), QStringLiteral("??"));
    // The grid takes the written text and the history is marked clean. The second save then finds
    // nothing to report, and writes the same bytes.
    QVERIFY(f.window->history().isClean());
    f.press("CmdSave");
    QCOMPARE(f.services.messages.size(), 1);
    QCOMPARE(contents(f.folder.filePath("dorvik.csv")), saved);
}

// Each row gives the cell text, the field bytes expected, and whether a character falls outside
// the code page.
void TestJournalCommands::saveWritesSeparatorsAsSpaces_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<bool>("unencodable");
    // CR and LF each become one space, so CR LF becomes two. A ';' becomes a space, which keeps
    // the field count of the line.
    QTest::newRow("CR LF") << QStringLiteral("первая\r\nвторая")
                           << win1251(QStringLiteral("первая  вторая")) << false;
    QTest::newRow("LF") << QStringLiteral("a\nb") << QByteArray("a b") << false;
    QTest::newRow("semicolon") << QStringLiteral("ООО Тест; филиал")
                               << win1251(QStringLiteral("ООО Тест  филиал")) << false;
    // The character outside the code page becomes '?', and its ';' becomes a space, giving "? ".
    QTest::newRow("and outside the code page") << QStringLiteral("中;") << QByteArray("? ") << true;
}

// A record stays one line of its own fields whatever a cell holds; the user
// is told which cell was written otherwise.
void TestJournalCommands::saveWritesSeparatorsAsSpaces() {
    QFETCH(QString, text);
    QFETCH(QByteArray, field);
    QFETCH(bool, unencodable);
    WindowFixture f("dorvik");
    f.fill({"a,b", "c,d"});
    f.grid().setCellText(2, 1, text);
    f.press("CmdSave");
    const QByteArray saved = contents(f.folder.filePath("dorvik.csv"));
    // Two cells plus 12 empty fields make dorvik's 14 fields a line.
    const QByteArray empties(12, ';');
    QCOMPARE(saved, "a;b;" + empties + "\r\nc;" + field + ";" + empties + "\r\n");
    // the grid holds what was written
    QCOMPARE(f.grid().cellText(2, 1), cp1251::decode(field));
    QCOMPARE(f.services.messages.size(), 1);
    const QString message = f.services.messages[0].text;
    QVERIFY2(message.contains(QStringLiteral("переводы строки: они записаны пробелами. Первая "
                                             "такая ячейка: строка 2, колонка 2.")),
             qPrintable(message));
    // The code page is named only when a character could not be encoded.
    QCOMPARE(message.contains(QStringLiteral("Windows-1251")), unencodable);
    // The grid now holds what was written, so a second save reports nothing new.
    f.press("CmdSave");
    QCOMPARE(f.services.messages.size(), 1);
    // and the journal loads back with the rows and columns it was saved with
    f.press("CmdZagruz");
    QCOMPARE(f.grid().rows(), 3);
    QCOMPARE(f.grid().cellText(2, 0), QStringLiteral("c"));
    QCOMPARE(f.grid().cellText(2, 2), QString());
}

// The rows cover each case of the rule shown. A last digit of 1, except in 11, takes the first
// form: 1, 21, 101. A last digit of 2 to 4, except in 12 to 14, takes the second: 2, 4, 22,
// 1000002. Everything else takes the third: 0, 5, 11, 12, 14, 25, 111.
void TestJournalCommands::russianPluralForms_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<QString>("form");
    for (const auto& [count, form] :
         std::initializer_list<std::pair<int, const char*>>{{0, "ячеек"},
                                                            {1, "ячейка"},
                                                            {2, "ячейки"},
                                                            {4, "ячейки"},
                                                            {5, "ячеек"},
                                                            {11, "ячеек"},
                                                            {12, "ячеек"},
                                                            {14, "ячеек"},
                                                            {21, "ячейка"},
                                                            {22, "ячейки"},
                                                            {25, "ячеек"},
                                                            {101, "ячейка"},
                                                            {111, "ячеек"},
                                                            {1000002, "ячейки"}}) {
        // Each row is named after its count, so a failing row names the number that failed.
        QTest::addRow("%d", count) << count << QString::fromUtf8(form);
    }
}

void TestJournalCommands::russianPluralForms() {
    QFETCH(int, count);
    QFETCH(QString, form);
    QCOMPARE(russianPlural(count, QStringLiteral("ячейка"), QStringLiteral("ячейки"),
                           QStringLiteral("ячеек")),
             form);
}

// The report uses the locative forms: "ячейке" after 1 and 21, "ячейках" after 3 and 5.
void TestJournalCommands::saveReportCountsCellsInRussian_data() {
    QTest::addColumn<int>("cells");
    QTest::addColumn<QString>("words");
    QTest::newRow("1") << 1 << "в 1 ячейке есть знаки";
    QTest::newRow("3") << 3 << "в 3 ячейках есть знаки";
    QTest::newRow("5") << 5 << "в 5 ячейках есть знаки";
    QTest::newRow("21") << 21 << "в 21 ячейке есть знаки";
}

// The save's report names the count of cells in words that agree with it.
void TestJournalCommands::saveReportCountsCellsInRussian() {
    QFETCH(int, cells);
    QFETCH(QString, words);
    WindowFixture f("dorvik");
    QStringList rows;
    for (int r = 0; r < cells; ++r)
        rows << QStringLiteral("a;b");
    f.fill(rows);
    f.press("CmdSave");
    QCOMPARE(f.services.messages.size(), 1);
    QVERIFY2(f.services.messages[0].text.contains(words), qPrintable(f.services.messages[0].text));
    // The text must not contain the bare stem followed by a dot, only the agreed word.
    QVERIFY(!f.services.messages[0].text.contains(QStringLiteral("ячейк.")));
}

// `tooLarge` chooses between a 2 GiB file and a file without read permission. Both leave the
// journal present but unread.
void TestJournalCommands::unreadJournalIsReplacedOnlyWhenAsked_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("tooLarge");  // or without read permission
    QTest::newRow("kvelta, 2 GiB") << "kvelta" << true;
    QTest::newRow("dorvik, 2 GiB") << "dorvik" << true;
    QTest::newRow("kvelta, no read permission") << "kvelta" << false;
}

// A journal that is there but could not be read is not replaced by the
// prepared grid without a question; once read, it is saved as usual.
void TestJournalCommands::unreadJournalIsReplacedOnlyWhenAsked() {
    QFETCH(QString, program);
    QFETCH(bool, tooLarge);
    WindowFixture f(program);
    const QString name = f.window->profile().dataFile;
    const QString path = f.folder.filePath(name);
    QString reason;
    if (tooLarge) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // a sparse file: nothing is written to the disk
        if (!file.resize(qint64(1) << 31))
            QSKIP("this file system cannot hold a 2 GiB file");
        reason = QStringLiteral("Файл больше 2 ГБ.");
    } else {
        writeFile(path, "secret;\r\n");
        QFile::setPermissions(path, QFileDevice::WriteOwner);
        QFile probe(path);
        if (probe.open(QIODevice::ReadOnly))
            QSKIP("file permissions are not enforced for this user (super user)");
        reason = QStringLiteral("Нет прав на чтение файла.");
    }
    const qint64 size = QFileInfo(path).size();

    f.press("CmdZagruz");
    QCOMPARE(f.services.messages.size(), 1);
    // The load's message is the profile's missing-file text, then the reason on the next line.
    QCOMPARE(f.services.messages[0].text, f.window->profile().missingMessage + "\n" + reason);

    // "Отмена" (and a box closed by Escape) writes nothing
    f.press("CmdSave");
    QCOMPARE(f.services.questions.size(), 1);
    const ScriptedServices::Question asked = f.services.questions[0];
    QCOMPARE(asked.text, QStringLiteral("Журнал %1 не был прочитан. Записать таблицу из окна "
                                        "поверх него?")
                             .arg(name));
    QCOMPARE(asked.caption, f.window->profile().title);
    QCOMPARE(asked.accept, QStringLiteral("Записать"));
    QCOMPARE(asked.cancel, QStringLiteral("Отмена"));
    QCOMPARE(QFileInfo(path).size(), size);
    QCOMPARE(f.services.messages.size(), 1);

    // "Записать" writes the window's table over it, once the old file is
    // backed up; a file that cannot be read cannot be backed up, so the save
    // stops with a message and the journal stays as it was
    f.grid().setCellText(1, 0, QStringLiteral("новая"));
    // The second save is answered "Записать". A file without read permission cannot be backed up
    // first, so that row ends with a second message and the file unchanged.
    f.services.reply(true);
    f.press("CmdSave");
    QCOMPARE(f.services.questions.size(), 2);
    if (reason == QStringLiteral("Нет прав на чтение файла.")) {
        QCOMPARE(f.services.messages.size(), 2);
        QCOMPARE(QFileInfo(path).size(), size);
        return;
    }
    // Read permission is restored so that the new contents can be checked. For the 2 GiB row the
    // file was replaced by the window's table.
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QVERIFY(contents(path).startsWith(win1251(QStringLiteral("новая;"))));

    // the journal now holds the window's table: later saves ask nothing
    f.press("CmdSave");
    // Once written, the journal counts as read: the third save asks nothing, and the question
    // count stays at 2.
    QCOMPARE(f.services.questions.size(), 2);
}

// A hidden journal loads as a missing one does, the prepared grid and no
// message, but it is there: a save asks before it replaces it. Windows hides
// a file by its attributes, Unix by a dot before its name.
void TestJournalCommands::hiddenJournalIsReplacedOnlyWhenAsked() {
    QTemporaryDir folder;
    ScriptedServices services(folder.path());
    JournalProfile profile = kveltaProfile();
    profile.dataFile = QStringLiteral(".thisyear.csv");
    const QString path = currentJournalPath(profile, services);
    QVERIFY(writeFile(path, "hidden;\r\n"));
    QVERIFY(QFileInfo(path).isHidden());
    GridModel grid;
    JournalSession session;
    loadCurrentJournal(grid, profile, services, session);
    QVERIFY(services.messages.isEmpty());
    QCOMPARE(grid.rows(), 2);
    QCOMPARE(grid.cellText(1, 0), QString());

    // "Отмена" keeps it
    grid.setCellText(1, 0, QStringLiteral("new"));
    // No reply is queued, so the question is answered "Отмена": saveJournal returns false and the
    // hidden file keeps its bytes.
    QVERIFY(!saveJournal(grid, profile, services, session));
    QCOMPARE(services.questions.size(), 1);
    QVERIFY2(services.questions[0].text.startsWith(
                 QStringLiteral("Журнал .thisyear.csv не был прочитан.")),
             qPrintable(services.questions[0].text));
    QCOMPARE(contents(path), QByteArray("hidden;\r\n"));
    // "Записать" replaces it
    services.reply(true);
    QVERIFY(saveJournal(grid, profile, services, session));
    QVERIFY(contents(path).startsWith("new;"));
}

// A journal that is simply missing loads with no message and is written without a question: one
// empty line of 7 fields.
void TestJournalCommands::missingJournalIsSavedUnasked() {
    WindowFixture f("kvelta");
    const QString path = f.folder.filePath("thisyear.csv");
    f.press("CmdZagruz");
    QVERIFY(f.services.messages.isEmpty());
    f.press("CmdSave");
    QVERIFY(f.services.questions.isEmpty());
    QCOMPARE(contents(path), QByteArray(";;;;;;;\r\n"));

    // a journal that failed to load and then loaded is saved unasked too
    WindowFixture g("dorvik");
    const QString other = g.folder.filePath("dorvik.csv");
    {
        QFile file(other);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // A 2 GiB journal fails to load once. After a smaller file replaces it, a second load
        // succeeds with no new message, and the save asks nothing.
        if (!file.resize(qint64(1) << 31))
            QSKIP("this file system cannot hold a 2 GiB file");
    }
    g.press("CmdZagruz");
    QCOMPARE(g.services.messages.size(), 1);
    writeFile(other, "x;\r\n");
    g.press("CmdZagruz");
    QCOMPARE(g.services.messages.size(), 1);
    g.press("CmdSave");
    QVERIFY(g.services.questions.isEmpty());
    // The one field read is saved padded to dorvik's 14.
    QCOMPARE(contents(other), QByteArray("x;;;;;;;;;;;;;;\r\n"));
}

// The question names one column, or a range joined by an en dash. Columns count from 1, so
// kvelta's unsaved columns start at 8.
void TestJournalCommands::unsavedColumnsWithDataAskFirst_data() {
    QTest::addColumn<int>("cols");
    QTest::addColumn<QString>("question");
    QTest::newRow("eight") << 8
                           << "Колонка 8 не сохраняется в журнал, а в ней есть данные. Сохранить "
                              "без неё?";
    QTest::newRow("ten") << 10
                         << "Колонки 8–10 не сохраняются в журнал, а в них есть данные. "
                            "Сохранить без них?";
}

// kvelta keeps its seven fields: after "Добавить колонку" the owners stand in
// a column that is not saved, and the save says so before it drops them.
void TestJournalCommands::unsavedColumnsWithDataAskFirst() {
    QFETCH(int, cols);
    QFETCH(QString, question);
    WindowFixture f("kvelta");
    const QString path = f.folder.filePath("thisyear.csv");
    const QByteArray journal = win1251(QStringLiteral("1;2;15.03.2009;01.05.2010;М;5;Ёлкин;\r\n"));
    writeFile(path, journal);
    f.press("CmdZagruz");
    f.clickCell(1, 0);
    for (int i = 7; i < cols; ++i)
        f.press("CmdAddC");
    QCOMPARE(f.grid().cols(), cols);
    QCOMPARE(f.grid().cellText(1, cols - 1), QStringLiteral("Ёлкин"));

    // Both Save and Save As ask the same question. With no reply queued, each is cancelled, and
    // the "2009" answer only feeds Save As's name prompt.
    for (const char* button : {"CmdSave", "CmdSaveAs"}) {
        f.services.messages.clear();
        f.services.questions.clear();
        f.services.answer(QStringLiteral("2009"));
        f.press(button);
        QCOMPARE(f.services.questions.size(), 1);
        QCOMPARE(f.services.questions[0].text, question);
        QCOMPARE(f.services.questions[0].accept, QStringLiteral("Сохранить"));
        QCOMPARE(f.services.questions[0].cancel, QStringLiteral("Отмена"));
        QVERIFY(f.services.messages.isEmpty());
    }
    // Neither cancelled save wrote the journal or an archive file.
    QCOMPARE(contents(path), journal);
    QVERIFY(!QFileInfo::exists(f.folder.filePath("Archive/2009.csv")));

    f.services.reply(true);
    f.press("CmdSave");
    // Once accepted, the journal holds seven fields (seven semicolons) and the owner's name is
    // dropped.
    QCOMPARE(contents(path).count(';'), 7);
    QVERIFY(!contents(path).contains(win1251(QStringLiteral("Ёлкин"))));
}

// Each row gives the name typed, whether Archive already exists, the file expected in Archive, and
// the message.
void TestJournalCommands::saveAs_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("archiveExists");
    QTest::addColumn<QString>("written");  // file in Archive; empty: nothing written
    QTest::addColumn<QString>("message");
    QTest::newRow("makes the folder") << "2009" << false << "2009.csv"
                                      << "";
    QTest::newRow("empty folder exists") << "2009" << true << "2009.csv"
                                         << "";
    // As with loading, a typed name is written in upper case with ".csv": "old" writes OLD.csv.
    QTest::newRow("lower case") << "old" << true << "OLD.csv"
                                << "";
    // An existing archive file is overwritten without any question.
    QTest::newRow("replaces without a question") << "2008" << true << "2008.csv"
                                                 << "";
    QTest::newRow("cancel") << "" << false << ""
                            << "";
    // Each of these names is refused with the same message, and nothing is created, not even the
    // Archive folder.
    QTest::newRow("separator") << "a/b" << false << ""
                               << "Недопустимое имя файла.";
    QTest::newRow("backslash") << "a\\b" << true << ""
                               << "Недопустимое имя файла.";
    QTest::newRow("dot dot") << ".." << false << ""
                             << "Недопустимое имя файла.";
    QTest::newRow("blanks") << "   " << false << ""
                            << "Недопустимое имя файла.";
    QTest::newRow("colon") << "c:x" << false << ""
                           << "Недопустимое имя файла.";
    QTest::newRow("control") << "a\tb" << false << ""
                             << "Недопустимое имя файла.";
}

// Nine columns with data make Save As ask about columns 8 and 9. The reply queued below accepts,
// so only the seven saved fields are written.
void TestJournalCommands::saveAs() {
    QFETCH(QString, answer);
    QFETCH(bool, archiveExists);
    QFETCH(QString, written);
    QFETCH(QString, message);
    WindowFixture f("kvelta");
    if (archiveExists)
        QDir(f.folder.path()).mkdir("Archive");
    if (written == "2008.csv")
        writeFile(f.folder.filePath("Archive/2008.csv"), "older;\r\n");
    f.grid().setCols(9);
    f.fill({"1,2,3,4,5,6,7,8,9"});
    f.services.answer(answer);
    f.services.reply(true);  // columns 8 and 9 are not saved
    f.press("CmdSaveAs");
    QCOMPARE(f.services.prompts.size(), 1);
    QCOMPARE(f.services.prompts[0].prompt, QStringLiteral("Введите имя файла"));
    QCOMPARE(f.services.prompts[0].title, QStringLiteral("Введите имя файла"));
    // On a cancel or a refusal, the Archive folder exists only if the row made it, and stays
    // empty.
    if (written.isEmpty()) {
        QCOMPARE(QDir(f.folder.path()).exists("Archive"), archiveExists);
        if (archiveExists)
            QVERIFY(QDir(f.folder.filePath("Archive")).isEmpty());
    } else {
        QCOMPARE(contents(f.folder.filePath("Archive/" + written)),
                 QByteArray("1;2;3;4;5;6;7;\r\n"));
        // the same typed name loads the same file
        f.services.answer(answer);
        f.press("CmdZArch");
        QCOMPARE(f.grid().cellText(1, 6), QStringLiteral("7"));
    }
    // Save As writes only into Archive; it never creates the current journal.
    QVERIFY(!QFile::exists(f.folder.filePath("thisyear.csv")));
    if (message.isEmpty()) {
        QVERIFY(f.services.messages.isEmpty());
    } else {
        QCOMPARE(f.services.messages.size(), 1);
        QCOMPARE(f.services.messages[0].text, message);
    }
}

// QTEST_MAIN builds the application object these window tests need, then runs every slot.
QTEST_MAIN(TestJournalCommands)
#include "test_journal_commands.moc"
