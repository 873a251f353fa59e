// Column search and the header-click sort through the window's real widgets.
#include <QSignalSpy>

#include "window_fixture.h"

namespace {

// The text the search command must show, and the test checks it against both the prompt and its
// title; any change to the wording in the window has to be made here too.
const QString kSearchPrompt = QStringLiteral(
    "Нажмите на любую ячейку в колонке поиска. Потом введите здесь слово. Выделение всей "
    "колонки производит сортировку.");

}  // namespace

// Qt Test runs each private slot as one test. A slot ending in _data supplies the rows for the
// slot of the same name, which fetches the columns it declares with QFETCH.
class TestSearchSort : public QObject {
    Q_OBJECT

  private slots:
    void search_data();
    void search();
    void searchColumnIsSelectionEnd();
    void searchScrollsMatchToTop();
    void searchThenRemoveRowRemovesTheRowFound_data();
    void searchThenRemoveRowRemovesTheRowFound();
    void searchHeaderOfHeaderOnlyGrid();
    void sortByHeaderClick_data();
    void sortByHeaderClick();
    void sortAsPeopleWrite_data();
    void sortAsPeopleWrite();
    void sortPressOnDataReleaseOnHeader();
    void sortTwiceStaysAscending();
    void sortRestoresLoadHeader();
    void sortKeepsSurplusColumnWithData_data();
    void sortKeepsSurplusColumnWithData();
    void sortBringsBackRemovedColumns();
    void sortRecomputesBlockDates();
};

// fill puts list item i into grid row i+1, because row 0 is the header row. So in "begins with,
// not holds", "34" skips "1234" at row 1, which only contains it, and lands on "345" at row 4. A
// row of -1 means the cursor stays on the clicked cell (1, 0).
void TestSearchSort::search_data() {
    QTest::addColumn<QStringList>("column");
    QTest::addColumn<QStringList>("answers");  // one search per answer
    QTest::addColumn<int>("row");              // -1: nothing changes
    QTest::addColumn<QString>("message");      // of the last search
    const QStringList digits{"1234", "3", "", "345", "34x"};
    QTest::newRow("begins with, not holds") << digits << QStringList{"34"} << 4 << "";
    QTest::newRow("match in last row") << digits << QStringList{"34x"} << 5 << "";
    // Both searches end on row 2, so a repeat search for "3" does not step on to "345" at row 4.
    QTest::newRow("same row again") << digits << QStringList{"3", "3"} << 2 << "";
    QTest::newRow("no match") << digits << QStringList{"9"} << -1
                              << "Не найдено: «9» в начале ячеек колонки «Зав. № ЭКЛЗ».";
    // The first search moves the cursor to row 4. The failed second search leaves it there, and
    // only that second search produces a message.
    QTest::newRow("no match after a match")
        << digits << QStringList{"34", "345x"} << 4
        << "Не найдено: «345x» в начале ячеек колонки «Зав. № ЭКЛЗ».";
    // An empty answer stands for a cancelled prompt: the cursor does not move and no message is
    // shown.
    QTest::newRow("cancel") << digits << QStringList{""} << -1 << "";
    const QStringList names{"Сидоров", "ИВАНОВ", "петров"};
    QTest::newRow("lower finds upper") << names << QStringList{"иван"} << 2 << "";
    QTest::newRow("upper finds lower") << names << QStringList{"ПЕТ"} << 3 << "";
    // The header cell of column 0 begins with these letters when case is ignored, so the search
    // also covers row 0.
    QTest::newRow("header row matches first") << names << QStringList{"зав"} << 0 << "";
}

// Clicking (1, 0) makes column 0 the one searched. Each answer is queued before its CmdSearh
// press, which consumes it.
void TestSearchSort::search() {
    QFETCH(QStringList, column);
    QFETCH(QStringList, answers);
    QFETCH(int, row);
    QFETCH(QString, message);
    WindowFixture f("kvelta");
    f.fill(column);
    f.clickCell(1, 0);
    for (const QString& a : answers) {
        f.services.answer(a);
        f.press("CmdSearh");
    }
    // There is one prompt per press, including the cancelled one.
    QCOMPARE(f.services.prompts.size(), answers.size());
    QCOMPARE(f.services.prompts[0].prompt, kSearchPrompt);
    QCOMPARE(f.services.prompts[0].title, kSearchPrompt);
    // the row found is the selection alone
    QCOMPARE(f.grid().cursor(), (GridCursor{row < 0 ? 1 : row, 0, row < 0 ? 1 : row, 0}));
    if (message.isEmpty()) {
        QVERIFY(f.services.messages.isEmpty());
    } else {
        QCOMPARE(f.services.messages.size(), 1);
        QCOMPARE(f.services.messages[0].text, message);
        QCOMPARE(f.services.messages[0].caption, f.window->profile().title);
    }
    // Searching changes no cell and leaves no undo step, so the history stays clean.
    QCOMPARE(f.column(0), column);  // no cell changes
    QVERIFY(f.window->history().isClean());
}

// The drag runs from column 1 to column 3. The search looks in column 3, the end of the selection,
// and not in the cursor's column 1. "Z" finds "z" in row 3 because case is ignored. The found
// cursor keeps columns 1..3 and puts both row ends on 3.
void TestSearchSort::searchColumnIsSelectionEnd() {
    WindowFixture f("dorvik");
    f.fill({"a,b,c,x", "a,b,c,y", "a,b,c,z"});
    f.dragCells(1, 1, 1, 3);
    QCOMPARE(f.grid().colSel(), 3);
    f.services.answer("Z");
    f.press("CmdSearh");
    QCOMPARE(f.grid().cursor(), (GridCursor{3, 1, 3, 3}));
    // the message names the column searched
    f.services.answer("Я");
    f.press("CmdSearh");
    QCOMPARE(f.services.messages.size(), 1);
    QCOMPARE(f.services.messages[0].text,
             QStringLiteral("Не найдено: «Я» в начале ячеек колонки «%1».")
                 .arg(f.grid().cellText(0, 3).trimmed()));
    // A failed search leaves the earlier selection exactly as it was.
    QCOMPARE(f.grid().cursor(), (GridCursor{3, 1, 3, 3}));
}

// Texts r1..r200 sit in grid rows 1..200. Only "r150" begins with "r150", so row 150 is found. The
// view must then put that row at the top, not merely somewhere in view.
void TestSearchSort::searchScrollsMatchToTop() {
    WindowFixture f("dorvik");
    QStringList rows;
    for (int i = 1; i <= 200; ++i)
        rows << QStringLiteral("r%1").arg(i);
    f.fill(rows);
    f.clickCell(1, 0);
    f.services.answer("r150");
    f.press("CmdSearh");
    QCOMPARE(f.grid().row(), 150);
    QCOMPARE(f.view()->topRow(), 150);
}

// Texts a..f fill rows 1..6 and the click selects "c" at row 3. Each answer finds another row: "d"
// at row 4, "F" at row 6 (case ignored) and "a" at row 1. The row deleted is the found one, so "c"
// stays in every case.
void TestSearchSort::searchThenRemoveRowRemovesTheRowFound_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QStringList>("left");
    QTest::newRow("kvelta, middle row") << "kvelta"
                                        << "d" << QStringList{"a", "b", "c", "e", "f"};
    QTest::newRow("dorvik, last row") << "dorvik"
                                      << "F" << QStringList{"a", "b", "c", "d", "e"};
    QTest::newRow("dorvik, first row") << "dorvik"
                                       << "a" << QStringList{"b", "c", "d", "e", "f"};
}

void TestSearchSort::searchThenRemoveRowRemovesTheRowFound() {
    QFETCH(QString, program);
    QFETCH(QString, answer);
    QFETCH(QStringList, left);
    WindowFixture f(program);
    f.fill({"a", "b", "c", "d", "e", "f"});
    f.clickCell(3, 0);
    f.services.answer(answer);
    f.press("CmdSearh");
    f.press("CmdDelS");
    QCOMPARE(f.column(0), left);
}

// With only the header row left, the search can find only row 0. CmdDelS must then keep that row.
void TestSearchSort::searchHeaderOfHeaderOnlyGrid() {
    WindowFixture f("dorvik");
    f.grid().setRows(1);
    f.services.answer("№");
    f.press("CmdSearh");
    QCOMPARE(f.grid().row(), 0);
    QCOMPARE(f.grid().rowSel(), 0);
    f.press("CmdDelS");  // the header row stays
    QCOMPARE(f.grid().rows(), 1);
}

// After a sort column 1 reads empty, then numbers by value (2 before 10), then dates by date (2009
// before 2010), then texts with Latin "b" before Cyrillic "А". A release over a data row leaves
// the input order untouched.
void TestSearchSort::sortByHeaderClick_data() {
    QTest::addColumn<int>("releaseColumn");
    QTest::addColumn<bool>("onHeader");
    QTest::addColumn<int>("button");
    QTest::addColumn<QStringList>("column1");
    const QStringList unsorted{"b", "10", "", "02.01.2009", "2", "01.01.2010", "А"};
    QTest::newRow("left button on header 1")
        << 1 << true << int(Qt::LeftButton)
        << QStringList{"", "2", "10", "02.01.2009", "01.01.2010", "b", "А"};
    QTest::newRow("right button sorts too")
        << 1 << true << int(Qt::RightButton)
        << QStringList{"", "2", "10", "02.01.2009", "01.01.2010", "b", "А"};
    QTest::newRow("release over a data row does not sort")
        << 1 << false << int(Qt::LeftButton) << unsorted;
}

// Column 0 holds each row's 1-based input position. The later loop can therefore check that the
// text beside it in column 1 came along with it.
void TestSearchSort::sortByHeaderClick() {
    QFETCH(int, releaseColumn);
    QFETCH(bool, onHeader);
    QFETCH(int, button);
    QFETCH(QStringList, column1);
    WindowFixture f("dorvik");
    f.fill({"1,b", "2,10", "3,", "4,02.01.2009", "5,2", "6,01.01.2010", "7,А"});
    // the views hear of a sort once: not of the history's taking it back
    // and bringing it again; an undo and a redo are one layout change each
    QSignalSpy layouts(&f.grid(), &QAbstractItemModel::layoutChanged);
    // A header click sorts by that column, puts the cursor on row 0 of it and counts as exactly
    // one layout change.
    if (onHeader) {
        f.clickHeader(releaseColumn, Qt::MouseButton(button));
        QCOMPARE(layouts.size(), 1);
        QCOMPARE(f.grid().row(), 0);
        QCOMPARE(f.grid().col(), releaseColumn);
        // the click that follows puts the header text into the entry box
        QCOMPARE(f.entry()->text(), f.grid().cellText(0, releaseColumn));
    } else {
        // Releasing the mouse over data row 3 is a plain cell click and must not sort.
        f.clickCell(3, releaseColumn, Qt::MouseButton(button));
    }
    QCOMPARE(f.column(1), column1);
    // whole rows move
    for (int r = 1; r < f.grid().rows(); ++r) {
        const QString c0 = f.grid().cellText(r, 0);
        const QStringList original{"b", "10", "", "02.01.2009", "2", "01.01.2010", "А"};
        QCOMPARE(f.grid().cellText(r, 1), original[c0.toInt() - 1]);
    }
    // Each undo and each redo adds exactly one layoutChanged. After the redo the sorted order is
    // back.
    if (onHeader) {
        f.window->history().undo();
        QCOMPARE(layouts.size(), 2);
        f.window->history().redo();
        QCOMPARE(layouts.size(), 3);
        QCOMPARE(f.column(1), column1);
    }
}

// Numbers with grouped thousands, texts holding numbers and dates with the
// year mark, sorted by a header click in dorvik.
void TestSearchSort::sortAsPeopleWrite_data() {
    QTest::addColumn<int>("column");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("sorted");
    QTest::newRow("contract numbers") << 0 << QStringList{"1/26", "10/26", "100/26", "2/26", "2/25"}
                                      << QStringList{"1/26", "2/25", "2/26", "10/26", "100/26"};
    QTest::newRow("sums") << 5 << QStringList{"11987", "1 500.50", "753", "2\u00a0000", "сумма?"}
                          << QStringList{"753", "1 500.50", "2\u00a0000", "11987", "сумма?"};
    // The year mark "г." after a date still makes a date, but "год" turns the cell into text. That
    // text sorts after all the dates, so "31.12.2026 год" comes last.
    QTest::newRow("dates") << 12
                           << QStringList{"10.12.2026г.", " 08.12.2026", "1.12.2026",
                                          "9.12.2026 г.", "31.12.2026 год"}
                           << QStringList{"1.12.2026", " 08.12.2026", "9.12.2026 г.",
                                          "10.12.2026г.", "31.12.2026 год"};
}

// Prefixing `column` commas puts the text in that column and leaves the earlier columns empty. The
// sort key is therefore the only non-empty column.
void TestSearchSort::sortAsPeopleWrite() {
    QFETCH(int, column);
    QFETCH(QStringList, texts);
    QFETCH(QStringList, sorted);
    WindowFixture f("dorvik");
    QStringList rows;
    for (const QString& t : texts)
        rows << QString(column, QLatin1Char(',')) + t;
    f.fill(rows);
    f.cellCentre(1, column);  // the column scrolled into view
    f.clickHeader(column);
    QCOMPARE(f.column(column), sorted);
}

// The press is on data cell (2, 1) and the release is half a header height above the viewport,
// over column 0. The column under the release decides the sort, so column 0 is sorted and the
// cursor goes there.
void TestSearchSort::sortPressOnDataReleaseOnHeader() {
    WindowFixture f("dorvik");
    f.fill({"b,2", "a,1", "c,3"});
    QWidget* vp = f.view()->viewport();
    QTest::mousePress(vp, Qt::LeftButton, {}, f.cellCentre(2, 1));
    const QPoint overHeader(f.cellCentre(1, 0).x(), -f.view()->horizontalHeader()->height() / 2);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, overHeader);
    QCOMPARE(f.column(0), QStringList({"a", "b", "c"}));
    QCOMPARE(f.grid().col(), 0);
}

// A second click on the same header does not reverse the order, so the column stays ascending.
void TestSearchSort::sortTwiceStaysAscending() {
    WindowFixture f("kvelta");
    f.fill({"3", "1", "2"});
    f.clickHeader(0);
    f.clickHeader(0);
    QCOMPARE(f.column(0), QStringList({"1", "2", "3"}));
}

// The loaded header of column 4 has four spaces inside it; after a sort it has three. The sort
// rewrites the header row so that it matches the profile's loadHeader source with each '^'
// removed.
void TestSearchSort::sortRestoresLoadHeader() {
    WindowFixture f("dorvik");
    QCOMPARE(f.grid().cellText(0, 4), QStringLiteral("Модель    ККМ   "));
    f.fill({"x"});
    f.clickHeader(2);
    QCOMPARE(f.grid().cellText(0, 4), QStringLiteral("Модель   ККМ   "));
    QCOMPARE(f.headers().join('|'), QString(f.window->profile().loadHeader.source()).remove('^'));
    QVERIFY(f.view()->isVisible());
}

void TestSearchSort::sortKeepsSurplusColumnWithData_data() {
    QTest::addColumn<bool>("filled");
    QTest::newRow("empty surplus column is dropped") << false;
    QTest::newRow("filled surplus column is kept") << true;
}

// kvelta starts with 7 columns. CmdSortC on column 0 moves column 6 to the front, and CmdAddC then
// adds an eighth. The header sort drops that surplus column only when it holds no data. Column 0
// now holds the g values, so the sort leaves g1 before g2.
void TestSearchSort::sortKeepsSurplusColumnWithData() {
    QFETCH(bool, filled);
    WindowFixture f("kvelta");
    f.fill({"b,,,,,,g2", "a,,,,,,g1"});
    f.clickCell(1, 0);
    f.press("CmdSortC");  // column 6 moves to the front
    f.clickCell(1, 6);
    f.press("CmdAddC");  // a blank column at 6; the old 6 is now 7
    QCOMPARE(f.grid().cols(), 8);
    if (filled)
        f.grid().setCellText(2, 7, QStringLiteral("keep"));
    f.clickHeader(0);
    QCOMPARE(f.grid().cols(), filled ? 8 : 7);
    QCOMPARE(f.column(0), QStringList({"g1", "g2"}));
    if (filled) {
        // A kept surplus column gets an empty header cell, and its data stays with it.
        QCOMPARE(f.grid().cellText(0, 7), QString());
        QVERIFY(f.column(7).contains(QStringLiteral("keep")));
    }
    // header texts return to the profile's order by position
    QCOMPARE(f.grid().cellText(0, 0), QStringLiteral("Зав. № ЭКЛЗ "));
    QCOMPARE(f.grid().cellText(0, 6), QStringLiteral("Владелец            "));
}

// After two CmdDelC presses only 5 columns are left. The header sort restores all 7, but column 5
// comes back empty, so the data of the deleted columns is not restored. Rows are ordered by column
// 0, which puts "a" with its 2 first.
void TestSearchSort::sortBringsBackRemovedColumns() {
    WindowFixture f("kvelta");
    f.fill({"b,1,,,,f,g", "a,2,,,,f,g"});
    f.press("CmdDelC");
    f.press("CmdDelC");
    QCOMPARE(f.grid().cols(), 5);
    f.clickHeader(0);
    QCOMPARE(f.grid().cols(), 7);
    QCOMPARE(f.column(5), QStringList({"", ""}));
    QCOMPARE(f.grid().cellText(0, 5), QStringLiteral("№  ККМ     "));
    QCOMPARE(f.column(1), QStringList({"2", "1"}));
}

// Column 3 is rebuilt from the rows' dates rather than kept. Row "a" with 31.01.2009 gets
// 01.04.2010, and row "b" with 15.03.2009 gets 01.05.2010. The x and y that were there are gone.
void TestSearchSort::sortRecomputesBlockDates() {
    WindowFixture f("kvelta");
    f.fill({"b,,15.03.2009,x", "a,,31.01.2009,y"});
    f.clickHeader(0);
    QCOMPARE(f.column(3), QStringList({"01.04.2010", "01.05.2010"}));
}

// QTEST_MAIN creates a full application object, which the window's widgets need.
QTEST_MAIN(TestSearchSort)
#include "test_search_sort.moc"
