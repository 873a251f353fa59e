// Row, column and cell commands through the window's real widgets.
#include <QFile>

#include "window_fixture.h"

namespace {

// Row 1 has no activation date, so kvelta's block-date pass on a click
// changes nothing.
// Row 1 has no activation date, so kvelta's block-date pass leaves its column
// 3 alone; the pass empties column 3 of the other rows, whose column 2 holds
// no date.
const QStringList kSevenRows = {"a1,b1,,d1,e1,f1,g1",   "a2,b2,c2,d2,e2,f2,g2",
                                "a3,b3,c3,d3,e3,f3,g3", "a4,b4,c4,d4,e4,f4,g4",
                                "a5,b5,c5,d5,e5,f5,g5", "a6,b6,c6,d6,e6,f6,g6"};

// Reads every column of grid row r, using cols() as it stands at the call, so after CmdAddC it
// returns eight texts and after CmdDelC six.
QStringList rowTexts(GridModel& grid, int r) {
    QStringList out;
    for (int c = 0; c < grid.cols(); ++c)
        out << grid.cellText(r, c);
    return out;
}

}  // namespace

// Each private slot runs as one test and each *_data slot feeds its namesake one row at a time;
// every test builds its own WindowFixture, so no state passes between them.
class TestEditCommands : public QObject {
    Q_OBJECT

  private slots:
    void appendRowGoesAtTheEnd();
    void removeRow_data();
    void removeRow();
    void removeOnlyDataRowThenAppend();
    void insertBlankColumn_data();
    void insertBlankColumn();
    void removeLastColumn();
    void moveLastColumn_data();
    void moveLastColumn();
    void enterWritesEntryUnchanged_data();
    void enterWritesEntryUnchanged();
    void clickLoadsCellIntoEntry_data();
    void clickLoadsCellIntoEntry();
    void keyPressEntryFollowsEveryKey();
    void dorvikTypingChangesNoCell();
    void entryRefusesSemicolon();
    void commandsLeaveTheFileAlone();
    void longCellGoesThroughEntryWhole();
    void blockDatesOnClick_data();
    void blockDatesOnClick();
    void blockDateOfSecondAddedRow();
    void blockDatesAfterCurrentLoadOnly();
};

// kSevenRows fills six data rows under the header row, so seven rows become eight and the new one,
// index 7, is all empty; the current cell stays at (3, 2) and row 3 is untouched.
void TestEditCommands::appendRowGoesAtTheEnd() {
    WindowFixture f("kvelta");
    f.fill(kSevenRows);
    f.clickCell(3, 2);
    f.press("CmdAddS");
    QCOMPARE(f.grid().rows(), 8);
    QCOMPARE(rowTexts(f.grid(), 7), QStringList(7, QString()));
    QCOMPARE(f.grid().cellText(3, 0), QStringLiteral("a3"));
    QCOMPARE(f.grid().row(), 3);
    QCOMPARE(f.grid().col(), 2);
}

// The row removed is the one the drag ends on (rowSel), not the one it starts on: a drag from 5 up
// to 3 removes a3 and keeps a5.
void TestEditCommands::removeRow_data() {
    QTest::addColumn<int>("pressRow");
    QTest::addColumn<int>("releaseRow");
    QTest::addColumn<QStringList>("left");
    QTest::newRow("click on row 5") << 5 << 5 << QStringList{"a1", "a2", "a3", "a4", "a6"};
    QTest::newRow("drag 5 up to 3 removes 3")
        << 5 << 3 << QStringList{"a1", "a2", "a4", "a5", "a6"};
    QTest::newRow("row 1 is removed") << 1 << 1 << QStringList{"a2", "a3", "a4", "a5", "a6"};
    QTest::newRow("last row") << 6 << 6 << QStringList{"a1", "a2", "a3", "a4", "a5"};
}

void TestEditCommands::removeRow() {
    QFETCH(int, pressRow);
    QFETCH(int, releaseRow);
    QFETCH(QStringList, left);
    WindowFixture f("kvelta");
    f.fill(kSevenRows);
    f.dragCells(pressRow, 0, releaseRow, 0);
    // After a drag the current row is the pressed one and rowSel the released one; CmdDelS depends
    // on this split.
    QCOMPARE(f.grid().row(), pressRow);
    QCOMPARE(f.grid().rowSel(), releaseRow);
    f.press("CmdDelS");
    QCOMPARE(f.column(0), left);
}

// With its only data row gone, just the header row 0 is left; the second CmdDelS finds no data row
// and leaves the count at 1.
void TestEditCommands::removeOnlyDataRowThenAppend() {
    WindowFixture f("dorvik");
    f.fill({"x"});
    f.clickCell(1, 0);
    f.press("CmdDelS");
    QCOMPARE(f.grid().rows(), 1);
    QCOMPARE(f.grid().cellText(0, 0), QStringLiteral("№ дог."));
    // the header row is never removed
    f.press("CmdDelS");
    QCOMPARE(f.grid().rows(), 1);
    f.press("CmdAddS");
    QCOMPARE(f.grid().rows(), 2);
    QCOMPARE(f.grid().cellText(1, 0), QString());
}

// The blank column goes in before the current column; row 1's own empty cell sits in column 2, so
// each expected list has two empty texts.
void TestEditCommands::insertBlankColumn_data() {
    QTest::addColumn<int>("current");
    QTest::addColumn<QStringList>("row1");
    QTest::newRow("before column 2")
        << 2 << QStringList{"a1", "b1", "", "", "d1", "e1", "f1", "g1"};
    QTest::newRow("before column 0")
        << 0 << QStringList{"", "a1", "b1", "", "d1", "e1", "f1", "g1"};
    QTest::newRow("before the last column")
        << 6 << QStringList{"a1", "b1", "", "d1", "e1", "f1", "", "g1"};
}

void TestEditCommands::insertBlankColumn() {
    QFETCH(int, current);
    QFETCH(QStringList, row1);
    WindowFixture f("kvelta");
    f.fill(kSevenRows);
    const QStringList headers = f.headers();
    f.clickCell(1, current);
    f.press("CmdAddC");
    QCOMPARE(f.grid().cols(), 8);
    QCOMPARE(rowTexts(f.grid(), 1), row1);
    QStringList expectedHeaders = headers;
    // The new column's header is an empty text at the same index, the other headers shifting right
    // with their columns.
    expectedHeaders.insert(current, QString());
    QCOMPARE(f.headers(), expectedHeaders);
}

// The column removed is the last one whatever the current column is; row 2's column 3 is empty
// because the click on row 2 ran kvelta's block-date pass, whose column 2 "c2" is no date.
void TestEditCommands::removeLastColumn() {
    WindowFixture f("kvelta");
    f.fill(kSevenRows);
    f.clickCell(2, 0);
    f.press("CmdDelC");
    QCOMPARE(f.grid().cols(), 6);
    QCOMPARE(rowTexts(f.grid(), 1), QStringList({"a1", "b1", "", "d1", "e1", "f1"}));
    QCOMPARE(rowTexts(f.grid(), 2), QStringList({"a2", "b2", "c2", "", "e2", "f2"}));
    // Eight more presses on six columns: once one column is left, further presses remove nothing.
    for (int i = 0; i < 8; ++i)
        f.press("CmdDelC");
    // the last column stays
    QCOMPARE(f.grid().cols(), 1);
    QCOMPARE(f.column(0).first(), QStringLiteral("a1"));
}

// CmdSortC moves the last column to the current column's place and shifts the rest right. From
// column 4 of seven: one press gives d1,g1,e1,f1, two give f1,g1,e1, and three bring e1,f1,g1
// back.
void TestEditCommands::moveLastColumn_data() {
    QTest::addColumn<int>("current");
    QTest::addColumn<int>("presses");
    QTest::addColumn<QStringList>("row1");
    QTest::newRow("to column 0") << 0 << 1 << QStringList{"g1", "a1", "b1", "", "d1", "e1", "f1"};
    QTest::newRow("current is last: nothing")
        << 6 << 1 << QStringList{"a1", "b1", "", "d1", "e1", "f1", "g1"};
    QTest::newRow("rotates from column 4")
        << 4 << 2 << QStringList{"a1", "b1", "", "d1", "f1", "g1", "e1"};
    QTest::newRow("full turn") << 4 << 3 << QStringList{"a1", "b1", "", "d1", "e1", "f1", "g1"};
}

void TestEditCommands::moveLastColumn() {
    QFETCH(int, current);
    QFETCH(int, presses);
    QFETCH(QStringList, row1);
    WindowFixture f("kvelta");
    f.fill(kSevenRows);
    f.clickCell(1, current);
    const QStringList headers = f.headers();
    for (int i = 0; i < presses; ++i)
        f.press("CmdSortC");
    QCOMPARE(rowTexts(f.grid(), 1), row1);
    // header cells travel with their columns
    for (int c = 0; c < 7; ++c) {
        // Finds where each shown value first stood in row 1 of kSevenRows; this works because row
        // 1's texts, its single empty one included, are all distinct.
        const int from = int(QStringList(kSevenRows[0].split(',')).indexOf(row1[c]));
        QCOMPARE(f.grid().cellText(0, c), headers[from]);
    }
}

// The entry's text is written as it is, with no trimming, and an empty entry empties the cell.
void TestEditCommands::enterWritesEntryUnchanged_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("text");
    QTest::newRow("kvelta, spaces kept") << "kvelta"
                                         << "  Иванов И.И. ";
    QTest::newRow("dorvik, cyrillic") << "dorvik"
                                      << "ООО «Ромашка»";
    QTest::newRow("empty empties the cell") << "dorvik"
                                            << "";
}

void TestEditCommands::enterWritesEntryUnchanged() {
    QFETCH(QString, program);
    QFETCH(QString, text);
    WindowFixture f(program);
    f.fill({"one,two", "three,four"});
    f.clickCell(2, 1);
    f.entry()->setText(text);
    f.press("CmdEdit");
    QCOMPARE(f.grid().cellText(2, 1), text);
    QCOMPARE(f.entry()->text(), text);
    // Only the current cell changes; row 1 keeps its text.
    QCOMPARE(f.grid().cellText(1, 1), QStringLiteral("two"));
}

void TestEditCommands::clickLoadsCellIntoEntry_data() {
    QTest::addColumn<QString>("program");
    QTest::newRow("kvelta") << "kvelta";
    QTest::newRow("dorvik") << "dorvik";
}

// A click replaces whatever the entry held with the clicked cell's text, an empty cell giving an
// empty entry, and writes nothing back into the grid.
void TestEditCommands::clickLoadsCellIntoEntry() {
    QFETCH(QString, program);
    WindowFixture f(program);
    f.fill({"one,two", "three,"});
    f.entry()->setText(QStringLiteral("old text"));
    f.clickCell(2, 0);
    QCOMPARE(f.entry()->text(), QStringLiteral("three"));
    f.clickCell(2, 1);
    QCOMPARE(f.entry()->text(), QString());
    QCOMPARE(f.grid().cellText(1, 1), QStringLiteral("two"));
}

// In kvelta each keystroke in the entry is written into the current cell at once, Backspace
// included; Return then changes nothing and the neighbouring cell stays.
void TestEditCommands::keyPressEntryFollowsEveryKey() {
    WindowFixture f("kvelta");
    f.fill({"ab,x"});
    f.clickCell(1, 0);
    QCOMPARE(f.entry()->text(), QStringLiteral("ab"));
    f.entry()->setFocus();
    f.entry()->end(false);
    const QString typed = QStringLiteral("вгд");
    QString expected = QStringLiteral("ab");
    for (const QChar ch : typed) {
        WindowFixture::type(f.entry(), QString(ch));
        expected += ch;
        QCOMPARE(f.entry()->text(), expected);
        QCOMPARE(f.grid().cellText(1, 0), expected);
    }
    QTest::keyClick(f.entry(), Qt::Key_Backspace);
    QCOMPARE(f.grid().cellText(1, 0), QStringLiteral("abвг"));
    QTest::keyClick(f.entry(), Qt::Key_Return);
    QCOMPARE(f.grid().cellText(1, 0), QStringLiteral("abвг"));
    QCOMPARE(f.grid().cellText(1, 1), QStringLiteral("x"));
}

// In dorvik typing changes only the entry, Left merely moves the cursor, and the cell takes the
// text only on CmdEdit.
void TestEditCommands::dorvikTypingChangesNoCell() {
    WindowFixture f("dorvik");
    f.fill({"old"});
    f.clickCell(1, 0);
    f.entry()->setFocus();
    QTest::keyClicks(f.entry(), QStringLiteral("xyz"));
    QTest::keyClick(f.entry(), Qt::Key_Left);
    QCOMPARE(f.entry()->text(), QStringLiteral("oldxyz"));
    QCOMPARE(f.grid().cellText(1, 0), QStringLiteral("old"));
    f.press("CmdEdit");
    QCOMPARE(f.grid().cellText(1, 0), QStringLiteral("oldxyz"));
}

// A typed ";" is dropped, while text inserted whole has each ";" turned into a space; the cell
// follows the entry in both cases.
void TestEditCommands::entryRefusesSemicolon() {
    WindowFixture f("kvelta");
    f.fill({""});
    f.clickCell(1, 0);
    f.entry()->setFocus();
    WindowFixture::type(f.entry(), QStringLiteral("a;b"));
    QCOMPARE(f.entry()->text(), QStringLiteral("ab"));
    QCOMPARE(f.grid().cellText(1, 0), QStringLiteral("ab"));
    // text that comes in whole has its ";" replaced
    f.entry()->clear();
    f.entry()->insert(QStringLiteral("pasted;text"));
    QCOMPARE(f.entry()->text(), QStringLiteral("pasted text"));
    QCOMPARE(f.grid().cellText(1, 0), QStringLiteral("pasted text"));
}

// All six commands run in turn leave the program folder empty and raise no message, so none of
// them writes a file.
void TestEditCommands::commandsLeaveTheFileAlone() {
    WindowFixture f("dorvik");
    f.fill({"a,b"});
    f.clickCell(1, 1);
    for (const char* b : {"CmdAddS", "CmdAddC", "CmdSortC", "CmdDelC", "CmdDelS", "CmdEdit"}) {
        f.press(b);
    }
    QVERIFY(QDir(f.folder.path()).isEmpty());
    QVERIFY(f.services.messages.isEmpty());
}

// A 100000-character cell passes through the entry and back unchanged; only the DisplayRole text
// is cut, to GridModel::kMaxShownChars.
void TestEditCommands::longCellGoesThroughEntryWhole() {
    WindowFixture f("dorvik");
    const QString longText(100000, QChar(u'ж'));
    f.fill({"x"});
    f.grid().setCellText(1, 0, longText);
    f.clickCell(1, 0);
    QCOMPARE(f.entry()->text().size(), longText.size());
    f.press("CmdEdit");
    QCOMPARE(f.grid().cellText(1, 0), longText);
    // the grid shows a part of it
    QCOMPARE(f.grid().data(f.grid().index(0, 0), Qt::DisplayRole).toString().size(),
             GridModel::kMaxShownChars);
}

// Activation in column 2 gives the block date in column 3, for example 15.03.2009 to 01.05.2010,
// 31.12.2009 to 01.03.2011, 29.02.2008 to 01.04.2009. An empty activation leaves column 3 as it
// is, a non-date empties it, and once columns are moved or inserted the pass touches nothing.
void TestEditCommands::blockDatesOnClick_data() {
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("button");  // pressed before the click; empty: none
    QTest::addColumn<QStringList>("column3");
    QTest::newRow("hand-typed date replaced")
        << QStringList{"a,b,15.03.2009,01.01.2000", "a,b,31.12.2009,"} << ""
        << QStringList{"01.05.2010", "01.03.2011"};
    QTest::newRow("rows below an empty activation too")
        << QStringList{"a,b,29.02.2008,", "a,b,,keep", "a,b,01.01.2009,keep"} << ""
        << QStringList{"01.04.2009", "keep", "01.03.2010"};
    QTest::newRow("non-date gets an empty block date")
        << QStringList{"a,b,нет,x", "a,b,05.11.2008,"} << "" << QStringList{"", "01.01.2010"};
    // the last column moves to column 0: column 2 now holds what was column 1
    // and column 3 what was column 2, under their own headers
    QTest::newRow("moved columns: the grid is left alone")
        << QStringList{"a,01.03.2009,x,y,,,z", "a,ООО Тест,нет,,,,z"} << "CmdSortC"
        << QStringList{"x", "нет"};
    // a blank column before column 0: the activation dates stand in column 3
    QTest::newRow("inserted column: the grid is left alone")
        << QStringList{"a,b,15.03.2009,01.05.2010", "a,ООО Тест,01.01.2009,"} << "CmdAddC"
        << QStringList{"15.03.2009", "01.01.2009"};
}

void TestEditCommands::blockDatesOnClick() {
    QFETCH(QStringList, rows);
    QFETCH(QString, button);
    QFETCH(QStringList, column3);
    WindowFixture f("kvelta");
    f.fill(rows);
    // Column 0 is made current so that CmdSortC or CmdAddC acts on column 0 before the click.
    f.grid().setCol(0);
    if (!button.isEmpty())
        f.press(button.toLatin1().constData());
    f.clickCell(1, 0);
    QCOMPARE(f.column(3), column3);
    // The click that ran the pass still loads its own cell into the entry.
    QCOMPARE(f.entry()->text(), f.grid().cellText(1, 0));
}

// «Добавить строку» twice, only the second new row given an activation date:
// the click gives it its block date though the row above it is empty.
void TestEditCommands::blockDateOfSecondAddedRow() {
    WindowFixture f("kvelta");
    f.fill({"a,b,15.03.2009,"});
    f.press("CmdAddS");
    f.press("CmdAddS");
    f.clickCell(3, 2);
    f.entry()->setText(QStringLiteral("01.01.2009"));
    f.press("CmdEdit");
    f.clickCell(1, 0);
    // Row 2, with no activation date, keeps an empty block date and does not stop the pass from
    // reaching row 3.
    QCOMPARE(f.column(2), (QStringList{"15.03.2009", "", "01.01.2009"}));
    QCOMPARE(f.column(3), (QStringList{"01.05.2010", "", "01.03.2010"}));
}

// The pass runs after a load and on each click, but not after CmdEdit or CmdAddS, so a hand-typed
// block date lasts until the next click.
void TestEditCommands::blockDatesAfterCurrentLoadOnly() {
    WindowFixture f("kvelta");
    QFile journal(f.folder.filePath("thisyear.csv"));
    QVERIFY(journal.open(QIODevice::WriteOnly));
    // One journal line, fields split by ";", the activation date in the third field, which becomes
    // column 2.
    journal.write("1;2;15.03.2009;;5;6;7;\r\n");
    journal.close();
    f.press("CmdZagruz");
    QCOMPARE(f.grid().cellText(1, 3), QStringLiteral("01.05.2010"));
    // typing a block date by hand: it stays until the next click
    f.clickCell(1, 3);
    f.entry()->setText(QStringLiteral("сам"));
    f.press("CmdEdit");
    f.press("CmdAddS");
    QCOMPARE(f.grid().cellText(1, 3), QStringLiteral("сам"));
    f.clickCell(1, 0);
    QCOMPARE(f.grid().cellText(1, 3), QStringLiteral("01.05.2010"));
}

// QTEST_MAIN supplies main, which runs every private slot; the .moc include is needed because the
// Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestEditCommands)
#include "test_edit_commands.moc"
