// The grid: size, current cell, cells, header format, column moves and the
// row operations, with every index outside the grid refused.
#include <QSignalSpy>
#include <QTest>

#include "grid_colours.h"
#include "grid_model.h"

namespace {

// A grid of the given data rows; each string is one row, cells split at ','.
void fillGrid(GridModel& grid, const QStringList& rows, int cols) {
    // Columns are set first and the row count is the data rows plus one, so row 0 stays the header
    // and the data starts at row 1; for example {"a,b","c,d"} with 2 columns gives 3 rows, with
    // row 1 holding a,b. The return of setCellText is not checked, so a field beyond the column
    // count is simply not written.
    grid.setCols(cols);
    grid.setRows(int(rows.size()) + 1);
    for (int r = 0; r < rows.size(); ++r) {
        const QStringList cells = rows[r].split(QLatin1Char(','));
        for (int c = 0; c < cells.size(); ++c)
            grid.setCellText(r + 1, c, cells[c]);
    }
}

// The list starts with row 0, so it begins with the header text, which is "" when no header was
// set, as the removeRow test expects.
QStringList column(const GridModel& grid, int c) {
    QStringList out;
    for (int r = 0; r < grid.rows(); ++r)
        out << grid.cellText(r, c);
    return out;
}

// For r = 0 this reads the header texts, which is how the format-string tests check the headers.
QStringList row(const GridModel& grid, int r) {
    QStringList out;
    for (int c = 0; c < grid.cols(); ++c)
        out << grid.cellText(r, c);
    return out;
}

// Every text measures 6 pixels a character.
// A view's measure: six pixels of 15 twips a character and eight of padding.
int sixPerChar(const QString& text) {
    // Worked example: "Рег.  " has 6 characters, so (6*6 + 8) * 15 = 660.
    return (int(text.size()) * 6 + 8) * 15;
}

}  // namespace

// Qt Test runs these private slots in the order they are declared, and each `_data` slot feeds its
// rows through QFETCH to the test slot of the same name.
class TestGridModel : public QObject {
    Q_OBJECT

  private slots:
    void designState();
    void formatStringCutsSegments_data();
    void formatStringCutsSegments();
    void formatStringKeepsRowsDropsColumns();
    void outOfRangeIsRefused_data();
    void outOfRangeIsRefused();
    void settingRowAndColEndsSelection();
    void colPositionMoves_data();
    void colPositionMoves();
    void removeRow();
    void addItemAppends();
    void sortRowsByColumnIsStable();
    void sortSubRangeAndHeaderStays();
    void viewRowsAreDataRows();
};

// A fresh grid holds the header and one data row, with the current cell at (1,0); rowCount()
// counts only data rows, so it reports 1 for the 2 grid rows.
void TestGridModel::designState() {
    GridModel grid;
    QCOMPARE(grid.rows(), 2);
    QCOMPARE(grid.row(), 1);
    QCOMPARE(grid.col(), 0);
    QCOMPARE(grid.rowCount(), 1);
}

void TestGridModel::formatStringCutsSegments_data() {
    QTest::addColumn<QString>("format");
    QTest::addColumn<QStringList>("headers");
    QTest::addColumn<QList<bool>>("centered");
    // A leading '^' marks the segment as centred and is removed, and spaces are kept. Only one
    // caret is removed: "^^c" gives a centred "^c", and the caret in "a^b" stays as text. An empty
    // segment gives an empty header.
    QTest::newRow("centred, spaces kept")
        << "^Зав. № ЭКЛЗ |^Рег.  " << QStringList{"Зав. № ЭКЛЗ ", "Рег.  "}
        << QList<bool>{true, true};
    QTest::newRow("left and empty")
        << "A||^" << QStringList{"A", "", ""} << QList<bool>{false, false, true};
    QTest::newRow("only caret inside")
        << "a^b|^^c" << QStringList{"a^b", "^c"} << QList<bool>{false, true};
    QTest::newRow("one segment") << "  x  " << QStringList{"  x  "} << QList<bool>{false};
}

void TestGridModel::formatStringCutsSegments() {
    QFETCH(QString, format);
    QFETCH(QStringList, headers);
    QFETCH(QList<bool>, centered);
    GridModel grid;
    // The measure is installed before setFormatString, so the column widths taken from the headers
    // use sixPerChar.
    grid.setTextMeasure(sixPerChar);
    grid.setFormatString(format);
    QCOMPARE(grid.cols(), int(headers.size()));
    QCOMPARE(row(grid, 0), headers);
    for (int c = 0; c < grid.cols(); ++c) {
        QCOMPARE(grid.isCentered(c), centered[c]);
        // the width of the text in the grid's font, plus the cell's padding
        QCOMPARE(grid.colWidth(c), sixPerChar(headers[c]));
        QCOMPARE(grid.headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), headers[c]);
    }
}

void TestGridModel::formatStringKeepsRowsDropsColumns() {
    GridModel grid;
    // There are 3 columns and 2 data rows. Narrowing the format to two segments keeps all 3 rows
    // and drops column "c"; widening it to four adds empty cells, and the dropped "c" does not
    // come back.
    fillGrid(grid, {"a,b,c", "d,e,f"}, 3);
    grid.setFormatString(QStringLiteral("X|Y"));
    QCOMPARE(grid.rows(), 3);
    QCOMPARE(grid.cols(), 2);
    QCOMPARE(row(grid, 2), QStringList({"d", "e"}));
    grid.setFormatString(QStringLiteral("X|Y|Z|W"));
    QCOMPARE(row(grid, 1), QStringList({"a", "b", "", ""}));
}

void TestGridModel::outOfRangeIsRefused_data() {
    QTest::addColumn<int>("r");
    QTest::addColumn<int>("c");
    // fillGrid leaves valid rows 0..2 and columns 0..1, so 3 and 2 are each one past the end.
    QTest::newRow("row past end") << 3 << 0;
    QTest::newRow("negative row") << -1 << 0;
    QTest::newRow("col past end") << 1 << 2;
    QTest::newRow("negative col") << 1 << -1;
}

void TestGridModel::outOfRangeIsRefused() {
    QFETCH(int, r);
    QFETCH(int, c);
    GridModel grid;
    fillGrid(grid, {"a,b", "c,d"}, 2);
    // This makes (2,1) current, which the checks below expect to be unchanged.
    grid.select(2, 1, 2, 1);
    QVERIFY(!grid.setCellText(r, c, QStringLiteral("x")));
    QCOMPARE(grid.cellText(r, c), QString());
    if (r < 0 || r >= grid.rows())
        QVERIFY(!grid.setRow(r));
    if (c < 0 || c >= grid.cols())
        QVERIFY(!grid.setCol(c));
    // One side is always out of range: an invalid c is used as the source with target 0, and
    // otherwise source 0 is moved to the invalid target 5.
    QVERIFY(!grid.moveColumn(c < 0 || c >= 2 ? c : 0, c < 0 || c >= 2 ? 0 : 5));
    QVERIFY(!grid.setColWidth(c < 0 || c >= 2 ? c : 9, 100));
    // nothing moved, nothing changed
    QCOMPARE(grid.row(), 2);
    QCOMPARE(grid.col(), 1);
    QCOMPARE(row(grid, 1), QStringList({"a", "b"}));
    QCOMPARE(row(grid, 2), QStringList({"c", "d"}));
    // A grid never goes below the header row and one column, and the header row itself cannot be
    // removed.
    QVERIFY(!grid.setRows(0));
    QVERIFY(!grid.setCols(0));
    QVERIFY(!grid.removeRow(0));
    QVERIFY(!grid.removeRow(3));
    QCOMPARE(grid.rows(), 3);
}

void TestGridModel::settingRowAndColEndsSelection() {
    GridModel grid;
    fillGrid(grid, {"a,b,c", "d,e,f", "g,h,i"}, 3);
    QVERIFY(grid.select(1, 0, 3, 2));
    QVERIFY(grid.isSelected(2, 1));
    // Setting the current row moves the selection's row end to that row, and its column end stays
    // at 2 until setCol moves it to 1.
    QVERIFY(grid.setRow(2));
    QCOMPARE(grid.rowSel(), 2);
    QCOMPARE(grid.colSel(), 2);
    QVERIFY(grid.setCol(1));
    QCOMPARE(grid.colSel(), 1);
    // text() and setText() act on the current cell, which is now (2,1) and holds "e".
    QCOMPARE(grid.text(), QStringLiteral("e"));
    QVERIFY(grid.setText(QStringLiteral("E")));
    QCOMPARE(grid.cellText(2, 1), QStringLiteral("E"));
    QVERIFY(grid.setRow(0));  // the header row can be current
    QCOMPARE(grid.text(), QString());
}

void TestGridModel::colPositionMoves_data() {
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::addColumn<QString>("expected");
    // The expected string lists the header letters after the move, which takes the column out and
    // reinserts it at the target: 0→4 gives BCDEA, and 1→2 swaps neighbours.
    QTest::newRow("last to first") << 4 << 0 << "EABCD";
    QTest::newRow("last to middle") << 4 << 2 << "ABECD";
    QTest::newRow("first to last") << 0 << 4 << "BCDEA";
    QTest::newRow("in place") << 2 << 2 << "ABCDE";
    QTest::newRow("neighbours") << 1 << 2 << "ACBDE";
}

void TestGridModel::colPositionMoves() {
    QFETCH(int, from);
    QFETCH(int, to);
    QFETCH(QString, expected);
    GridModel grid;
    grid.setTextMeasure(sixPerChar);
    // Headers of different lengths give each column a distinct width, for example "CCC" = (3*6 +
    // 8) * 15 = 390, so the width check can tell whether a width stayed behind.
    grid.setFormatString(QStringLiteral("A|BB|CCC|DDDD|EEEEE"));
    fillGrid(grid, {"a,b,c,d,e"}, 5);
    QVERIFY(grid.moveColumn(from, to));
    for (int c = 0; c < 5; ++c) {
        const QChar ch = expected[c];
        // The header is compared by its first letter, and the data cell holds the same letter in
        // lower case.
        QCOMPARE(grid.cellText(0, c).at(0), ch);
        QCOMPARE(grid.cellText(1, c), QString(ch.toLower()));
        // the width travels with its column
        QCOMPARE(grid.colWidth(c), sixPerChar(grid.cellText(0, c)));
    }
}

void TestGridModel::removeRow() {
    GridModel grid;
    fillGrid(grid, {"1", "2", "3", "4"}, 1);
    QSignalSpy removed(&grid, &QAbstractItemModel::rowsRemoved);
    QVERIFY(grid.removeRow(2));
    // Grid row 2 held "2"; each removal emits one rowsRemoved signal.
    QCOMPARE(column(grid, 0), QStringList({"", "1", "3", "4"}));
    QCOMPARE(removed.count(), 1);
    // The rows go [h,3,4] → removeRow(2) takes "4" → removeRow(1) takes "3", which leaves only the
    // header. The current row must then be pulled back inside the grid.
    QVERIFY(grid.removeRow(1));
    QVERIFY(grid.removeRow(2));
    QVERIFY(grid.removeRow(1));
    QCOMPARE(grid.rows(), 1);  // the header row stays
    QVERIFY(grid.row() < grid.rows());
}

void TestGridModel::addItemAppends() {
    GridModel grid;
    fillGrid(grid, {"1", "2"}, 2);
    // Appending adds an empty row at the end (3 → 4 rows) and leaves the current cell at (1,1).
    grid.select(1, 1, 1, 1);
    grid.appendRow();
    QCOMPARE(grid.rows(), 4);
    QCOMPARE(row(grid, 3), QStringList({"", ""}));
    QCOMPARE(grid.row(), 1);
    QCOMPARE(grid.col(), 1);
}

void TestGridModel::sortRowsByColumnIsStable() {
    GridModel grid;
    // Keys b,a,b,a,"" with ties; column 1 shows that ties keep their input order (2 before 4, 1
    // before 3) and that the empty key sorts first. With only the header cell selected, the sort
    // covers every data row by column 0, and "H" stays in row 0.
    fillGrid(grid, {"b,1", "a,2", "b,3", "a,4", ",5"}, 2);
    grid.setCellText(0, 0, QStringLiteral("H"));
    QSignalSpy layout(&grid, &QAbstractItemModel::layoutChanged);
    grid.select(0, 0, 0, 0);
    QVERIFY(grid.sortSelection());
    QCOMPARE(column(grid, 0), QStringList({"H", "", "a", "a", "b", "b"}));
    QCOMPARE(column(grid, 1), QStringList({"", "5", "2", "4", "1", "3"}));
    QCOMPARE(layout.count(), 1);
}

void TestGridModel::sortSubRangeAndHeaderStays() {
    GridModel grid;
    fillGrid(grid, {"d", "c", "b", "a"}, 1);
    // Only "c","b" are swapped; "d" in row 1 and "a" in row 4 stay where they are.
    grid.select(2, 0, 3, 0);  // rows 2 and 3 only
    QVERIFY(grid.sortSelection());
    QCOMPARE(column(grid, 0), QStringList({"", "d", "b", "c", "a"}));
}

void TestGridModel::viewRowsAreDataRows() {
    GridModel grid;
    fillGrid(grid, {"x", "y"}, 1);
    // The 3 grid rows show as 2 view rows, and view row 1 maps to grid row 2, "y".
    QCOMPARE(grid.rowCount(), 2);
    QCOMPARE(grid.data(grid.index(1, 0), Qt::DisplayRole).toString(), QStringLiteral("y"));
    // Grid rows 1..2 are selected and (1,0) is current, so view row 0 keeps the cell background
    // while view row 1 takes the selection background.
    grid.select(1, 0, 2, 0);
    // selected cells other than the current one take the selection colours
    QCOMPARE(grid.data(grid.index(1, 0), Qt::BackgroundRole).value<QColor>(),
             GridColours::kSelectionBackground);
    QCOMPARE(grid.data(grid.index(0, 0), Qt::BackgroundRole).value<QColor>(),
             GridColours::kCellBackground);
    QCOMPARE(grid.headerData(0, Qt::Horizontal, Qt::BackgroundRole).value<QColor>(),
             GridColours::kHeaderBackground);
}

QTEST_MAIN(TestGridModel)
#include "test_grid_model.moc"
