// Deadlines in the grid: which rows are overdue or near, the tints the model
// gives the cells being painted, the counts of the header's tooltip and the
// search for the next due row.
#include <QTest>

#include "cp1251.h"
#include "due_dates.h"
#include "grid_colours.h"
#include "grid_model.h"
#include "short_date.h"

namespace {

// A fixed day in a leap year keeps results off the real clock; from it a 30-day window reaches
// 14.04.2024, since 15.03 plus 16 days is 31.03 and 14 more is 14.04.
const QDate kToday(2024, 3, 15);

// A table as a load builds it: every cell a byte range of one arena. Cells
// of the rule's columns take texts in the rule's order; the others hold "x".
CellTable loadedRow(const QList<int>& columns, const QStringList& texts, int cols) {
    QByteArray arena;
    std::vector<std::pair<qsizetype, qsizetype>> ranges;
    for (int c = 0; c < cols; ++c) {
        // indexOf gives the column's place in the rule's list, or -1 outside it; with columns {12,
        // 13} and cols 15, cell 12 takes texts[0], cell 13 texts[1] and the rest "x".
        const qsizetype at = columns.indexOf(c);
        const QByteArray bytes = at >= 0 ? cp1251::encodeLossy(texts[at]) : QByteArray("x");
        // Each range starts at the arena's size before its bytes are appended, so every range
        // names exactly the bytes appended next.
        ranges.emplace_back(arena.size(), bytes.size());
        arena.append(bytes);
    }
    CellTable::Builder builder(arena);
    // Both rows reuse the same ranges, so the header row holds the very dates of row 1, which lets
    // rule() check that row 0 is never due even when it looks due.
    for (int row = 0; row < 2; ++row) {  // row 0 stands for the header row
        builder.beginRow();
        for (const auto& [offset, length] : ranges)
            builder.addCell(offset, length);
    }
    return builder.finish(cols);
}

// A grid of cols columns: the deadlines in column 0, a text naming the row in
// column 1, and today fixed.
void fillDated(GridModel& grid, const QStringList& deadlines, int cols = 2) {
    grid.setCols(cols);
    // One more row than deadlines because row 0 is the header; deadline r goes into grid row r +
    // 1.
    grid.setRows(int(deadlines.size()) + 1);
    for (int r = 0; r < deadlines.size(); ++r) {
        grid.setCellText(r + 1, 0, deadlines[r]);
        grid.setCellText(r + 1, 1, QStringLiteral("r%1").arg(r + 1));
    }
    grid.setDueRule(DueRule{{0}});
    // The clock returns the fixed day; a test that needs a moving day sets its own clock after
    // this call.
    grid.setDueClock([] { return kToday; });
}

// "O" overdue, "N" near, anything else not due, one letter a row.
QStringList deadlinesOf(const QString& pattern) {
    QStringList out;
    for (const QChar ch : pattern) {
        // Against kToday and a 30-day window, 01.03.2024 is 14 days past and so overdue,
        // 20.03.2024 is 5 days ahead and so near, and 01.01.2030 lies far beyond the window.
        if (ch == QLatin1Char('O'))
            out << QStringLiteral("01.03.2024");
        else if (ch == QLatin1Char('N'))
            out << QStringLiteral("20.03.2024");
        else
            out << QStringLiteral("01.01.2030");
    }
    return out;
}

}  // namespace

class TestDueDates : public QObject {
    Q_OBJECT

  private slots:
    void rule_data();
    void rule();
    void ruleOnEditedAndWideCells_data();
    void ruleOnEditedAndWideCells();
    void movedColumnsKeepPositions();
    void tintsOfPaintedCells();
    void newDayReadOnRefresh();
    void countsFollowEveryChange_data();
    void countsFollowEveryChange();
    void tooltipOnDeadlineHeaders();
    void summaryText_data();
    void summaryText();
    void nextDueRow_data();
    void nextDueRow();
    void wrongDates_data();
    void wrongDates();
    void wrongDatesFollowEveryChange();
    void fullFormReadAsEveryDate();
};

void TestDueDates::rule_data() {
    // Each row names the deadline columns, one text per column, today, the window in days, and the
    // expected state with the column that decided it, -1 when nothing is due.
    QTest::addColumn<QList<int>>("columns");
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QDate>("today");
    QTest::addColumn<int>("days");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("column");

    const QList<int> k{3};
    const int none = int(DueState::None);
    const int near = int(DueState::Near);
    const int over = int(DueState::Overdue);
    // today is 15.03.2024 and the window 30 days unless a row says otherwise
    QTest::newRow("long ago") << k << QStringList{"01.01.1999"} << kToday << 30 << over << 3;
    QTest::newRow("yesterday") << k << QStringList{"14.03.2024"} << kToday << 30 << over << 3;
    QTest::newRow("today") << k << QStringList{"15.03.2024"} << kToday << 30 << near << 3;
    QTest::newRow("tomorrow") << k << QStringList{"16.03.2024"} << kToday << 30 << near << 3;
    // The window counts both ends: with 30 days, 14.04.2024 (today plus 30) is near and 15.04.2024
    // is not; with 0 days only today itself is near.
    QTest::newRow("today + days") << k << QStringList{"14.04.2024"} << kToday << 30 << near << 3;
    QTest::newRow("a day later") << k << QStringList{"15.04.2024"} << kToday << 30 << none << -1;
    QTest::newRow("next year") << k << QStringList{"15.03.2025"} << kToday << 30 << none << -1;
    QTest::newRow("short form") << k << QStringList{"1.4.2024"} << kToday << 30 << near << 3;
    QTest::newRow("days 0: today") << k << QStringList{"15.03.2024"} << kToday << 0 << near << 3;
    QTest::newRow("days 0: tomorrow")
        << k << QStringList{"16.03.2024"} << kToday << 0 << none << -1;
    QTest::newRow("days 0: yesterday")
        << k << QStringList{"14.03.2024"} << kToday << 0 << over << 3;
    // Ten years from 15.03.2024 take 3652 days, as 29.02.2028 and 29.02.2032 fall between, so
    // today plus 3650 is 13.03.2034; the next row shows a window of 100000 held to that limit,
    // since 14.03.2034 is not near.
    QTest::newRow("days 3650") << k << QStringList{"13.03.2034"} << kToday << 3650 << near << 3;
    QTest::newRow("days beyond the limit")
        << k << QStringList{"14.03.2034"} << kToday << 100000 << none << -1;
    // leap days
    QTest::newRow("leap day passed") << k << QStringList{"29.02.2024"} << kToday << 30 << over << 3;
    QTest::newRow("leap day ahead")
        << k << QStringList{"29.02.2028"} << QDate(2028, 2, 10) << 30 << near << 3;
    // 31.01.2024 plus 29 days lands on 29.02.2024, so that day is the last in the window and
    // 01.03.2024 the first outside it.
    QTest::newRow("window ends on a leap day")
        << k << QStringList{"29.02.2024"} << QDate(2024, 1, 31) << 29 << near << 3;
    QTest::newRow("the day after that leap day")
        << k << QStringList{"01.03.2024"} << QDate(2024, 1, 31) << 29 << none << -1;
    QTest::newRow("today is a leap day")
        << k << QStringList{"28.02.2024"} << QDate(2024, 2, 29) << 30 << over << 3;
    // no date, no tint
    QTest::newRow("29.02 of a common year")
        << k << QStringList{"29.02.2023"} << kToday << 30 << none << -1;
    // Dates that do not exist and texts that are not dates give no state rather than an error, and
    // a two-digit year is not read either.
    QTest::newRow("31 April") << k << QStringList{"31.04.2024"} << kToday << 30 << none << -1;
    QTest::newRow("day 0") << k << QStringList{"00.03.2024"} << kToday << 30 << none << -1;
    QTest::newRow("month 13") << k << QStringList{"01.13.2023"} << kToday << 30 << none << -1;
    QTest::newRow("empty") << k << QStringList{""} << kToday << 30 << none << -1;
    QTest::newRow("text") << k << QStringList{"replace"} << kToday << 30 << none << -1;
    QTest::newRow("two-digit year") << k << QStringList{"01.03.24"} << kToday << 30 << none << -1;
    // dates as people write them
    QTest::newRow("leading space") << k << QStringList{" 01.03.2024"} << kToday << 30 << over << 3;
    // Surrounding spaces and a year mark "г." with or without a space are read, but the whole word
    // "год", a time, slashes or an invalid today leave the row with no state.
    QTest::newRow("year mark") << k << QStringList{"20.03.2024г."} << kToday << 30 << near << 3;
    QTest::newRow("spaced year mark, spaces around")
        << k << QStringList{" 10.03.2024 г. "} << kToday << 30 << over << 3;
    QTest::newRow("year word") << k << QStringList{"10.03.2024 год"} << kToday << 30 << none << -1;
    QTest::newRow("with a time") << k << QStringList{"01.03.2024 10:00"} << kToday << 30 << none
                                 << -1;
    QTest::newRow("slashes") << k << QStringList{"01/03/2024"} << kToday << 30 << none << -1;
    QTest::newRow("no today") << k << QStringList{"01.03.2024"} << QDate() << 30 << none << -1;
    // the later of two columns; the second counts only when it holds a date
    const QList<int> d{12, 13};
    // With two columns the later date decides and names the column; a second column that is empty,
    // not a date or impossible is ignored, and on equal dates the first column is reported.
    QTest::newRow("end passed, prolonged beyond")
        << d << QStringList{"01.01.2024", "01.01.2025"} << kToday << 30 << none << -1;
    QTest::newRow("end passed, prolonged into the window")
        << d << QStringList{"01.01.2024", "20.03.2024"} << kToday << 30 << near << 13;
    QTest::newRow("prolongation earlier than the end")
        << d << QStringList{"20.03.2024", "01.01.2024"} << kToday << 30 << near << 12;
    QTest::newRow("end passed, no prolongation")
        << d << QStringList{"01.01.2024", ""} << kToday << 30 << over << 12;
    QTest::newRow("end passed, prolongation not a date")
        << d << QStringList{"01.01.2024", "yes"} << kToday << 30 << over << 12;
    QTest::newRow("end passed, impossible prolongation")
        << d << QStringList{"01.01.2024", "30.02.2025"} << kToday << 30 << over << 12;
    QTest::newRow("no end, prolongation")
        << d << QStringList{"", "20.03.2024"} << kToday << 30 << near << 13;
    QTest::newRow("both the same day")
        << d << QStringList{"20.03.2024", "20.03.2024"} << kToday << 30 << near << 12;
    QTest::newRow("neither") << d << QStringList{"", "-"} << kToday << 30 << none << -1;
}

void TestDueDates::rule() {
    QFETCH(QList<int>, columns);
    QFETCH(QStringList, texts);
    QFETCH(QDate, today);
    QFETCH(int, days);
    QFETCH(int, state);
    QFETCH(int, column);
    const DueRule rule{std::vector<int>(columns.begin(), columns.end())};
    // columns.last() + 2 leaves one plain "x" column beyond the rule's last column.
    const int cols = columns.last() + 2;
    const CellTable table = loadedRow(columns, texts, cols);
    const DueWindow window(today, days);
    // Row 1 is the only data row, and its mark must give both the state and the column that
    // decided it.
    const DueMark mark = dueMark(table, 1, rule, window);
    QCOMPARE(int(mark.state), state);
    QCOMPARE(mark.column, column);
    // row 0 is the header: never due
    QCOMPARE(int(dueMark(table, 0, rule, window).state), int(DueState::None));
    // the same cells counted and found
    const DueCounts counts = countDue(table, rule, window);
    QCOMPARE(counts.overdue, state == int(DueState::Overdue) ? 1 : 0);
    QCOMPARE(counts.near, state == int(DueState::Near) ? 1 : 0);
    // Searching downward from row 1 returns row 1 itself when it is due, as the walk wraps back to
    // its start row.
    QCOMPARE(findDueRow(table, rule, window, 1, false), state == int(DueState::None) ? -1 : 1);
    // a table without the deadline columns has no deadlines
    const CellTable narrow = loadedRow({}, {}, columns.first());
    QCOMPARE(int(dueMark(narrow, 1, rule, window).state), int(DueState::None));
}

void TestDueDates::ruleOnEditedAndWideCells_data() {
    // Cells written through the grid hold text rather than loaded bytes; fullwidth digits are not
    // taken as digits, and trailing text after a date makes it no date.
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("state");
    QTest::newRow("edited date") << "1.3.2024" << int(DueState::Overdue);
    QTest::newRow("edited Cyrillic text") << "Март 2024" << int(DueState::None);
    QTest::newRow("wide digits") << "０１.03.2024" << int(DueState::None);
    QTest::newRow("wide text") << "01.03.2024 ✓" << int(DueState::None);
}

void TestDueDates::ruleOnEditedAndWideCells() {
    QFETCH(QString, text);
    QFETCH(int, state);
    GridModel grid;
    fillDated(grid, {text});
    QCOMPARE(int(grid.dueMark(1).state), state);
}

void TestDueDates::movedColumnsKeepPositions() {
    // kvelta's columns: activation in 2, deadline in 3
    GridModel grid;
    grid.setCols(5);
    grid.setRows(3);
    grid.setCellText(1, 2, QStringLiteral("01.03.2024"));
    grid.setCellText(2, 3, QStringLiteral("20.03.2024"));
    grid.setDueRule(DueRule{{3}});
    grid.setDueClock([] { return kToday; });
    // Before the move only row 2 has a date in column 3, so row 1's date in column 2 counts for
    // nothing.
    QCOMPARE(int(grid.dueMark(1).state), int(DueState::None));
    QCOMPARE(int(grid.dueMark(2).state), int(DueState::Near));
    QCOMPARE(grid.dueCounts().near, 1);

    // the activation column moves into place 3: its dates now count there
    QVERIFY(grid.moveColumn(2, 3));
    // The rule follows column positions: once column 2 moves to place 3, row 1's date lies in
    // column 3 and turns overdue while row 2's date moves out of it.
    QCOMPARE(int(grid.dueMark(1).state), int(DueState::Overdue));
    QCOMPARE(grid.dueMark(1).column, 3);
    QCOMPARE(int(grid.dueMark(2).state), int(DueState::None));
    QCOMPARE(grid.dueCounts().overdue, 1);
    QCOMPARE(grid.dueCounts().near, 0);
    // Model row 0 is grid row 1 because the header is no model row; the deadline cell takes the
    // cell tint and the row's other cells the row tint.
    QCOMPARE(grid.data(grid.index(0, 3), Qt::BackgroundRole).value<QColor>(),
             GridColours::kOverdueCell);
    QCOMPARE(grid.data(grid.index(0, 2), Qt::BackgroundRole).value<QColor>(),
             GridColours::kOverdueRow);
}

void TestDueDates::tintsOfPaintedCells() {
    GridModel grid;
    fillDated(grid, deadlinesOf(QStringLiteral("ON.")), 3);
    // the deadline cell the stronger tint, the rest of the row the lighter one
    const auto background = [&](int r, int c) {
        return grid.data(grid.index(r - 1, c), Qt::BackgroundRole);
    };
    QCOMPARE(background(1, 0).value<QColor>(), GridColours::kOverdueCell);
    QCOMPARE(background(1, 2).value<QColor>(), GridColours::kOverdueRow);
    QCOMPARE(background(2, 0).value<QColor>(), GridColours::kNearCell);
    QCOMPARE(background(2, 1).value<QColor>(), GridColours::kNearRow);
    QCOMPARE(background(3, 1).value<QColor>(), GridColours::kCellBackground);
    // tints and the selection stay apart
    for (const QColor& tint : {GridColours::kOverdueRow, GridColours::kOverdueCell,
                               GridColours::kNearRow, GridColours::kNearCell}) {
        QVERIFY(tint != GridColours::kSelectionBackground);
        // QColor lightness runs from 0 to 255, so 160 keeps every tint well on the light side.
        QVERIFY2(tint.lightness() >= 160, qPrintable(tint.name()));  // black text stays readable
    }

    // a selection over column 1 from row 1 down: row 1 is current, the others
    // selected; a due row's selected cell keeps the selection's colour and
    // shows its tint as a mark
    grid.select(1, 1, 3, 1);
    const auto mark = [&](int r, int c) {
        return grid.data(grid.index(r - 1, c), GridColours::kDueMarkRole);
    };
    QCOMPARE(background(1, 1).value<QColor>(), GridColours::kOverdueRow);  // the current cell
    QVERIFY(!mark(1, 1).isValid());
    QCOMPARE(background(2, 1).value<QColor>(), GridColours::kSelectionBackground);
    QCOMPARE(mark(2, 1).value<QColor>(), GridColours::kNearMark);
    QCOMPARE(background(3, 1).value<QColor>(), GridColours::kSelectionBackground);
    QVERIFY(!mark(3, 1).isValid());
    QCOMPARE(grid.data(grid.index(1, 1), Qt::ForegroundRole).value<QColor>(),
             GridColours::kSelectionText);
    // As this and the earlier call show, the first pair is the current cell and the second the
    // other corner of the selection.
    grid.select(2, 0, 1, 0);  // the overdue row's deadline cell selected
    QCOMPARE(background(1, 0).value<QColor>(), GridColours::kSelectionBackground);
    QCOMPARE(mark(1, 0).value<QColor>(), GridColours::kOverdueMark);

    // without a rule nothing is tinted
    grid.setDueRule({});
    // The empty rule removes all tints; the selection moves to row 3 so the cells of rows 1 and 2
    // in column 0 show their plain background.
    grid.select(3, 1, 3, 1);
    QCOMPARE(background(1, 0).value<QColor>(), GridColours::kCellBackground);
    QCOMPARE(background(2, 0).value<QColor>(), GridColours::kCellBackground);
}

void TestDueDates::newDayReadOnRefresh() {
    GridModel grid;
    QDate today = kToday;
    fillDated(grid, {QStringLiteral("15.03.2024")});
    // The clock now reads the local today by reference, so moving the day here is seen by the next
    // read of the clock.
    grid.setDueClock([&today] { return today; });
    QCOMPARE(int(grid.dueMark(1).state), int(DueState::Near));
    QCOMPARE(grid.dueCounts().near, 1);
    today = today.addDays(1);
    // the counts read the clock themselves; the tints when the view repaints
    QCOMPARE(grid.dueCounts().overdue, 1);
    QCOMPARE(int(grid.dueMark(1).state), int(DueState::Overdue));
    today = today.addDays(-2);
    // Once read, the day stays with the marks: moving the clock back to 14.03.2024 leaves the row
    // overdue until refreshDueToday reads the clock again.
    QCOMPARE(int(grid.dueMark(1).state), int(DueState::Overdue));
    grid.refreshDueToday();
    QCOMPARE(int(grid.dueMark(1).state), int(DueState::Near));
    QCOMPARE(grid.dueCounts().near, 1);
}

// Each value stands for one kind of change made to the grid after its counts were first taken.
enum class Change {
    EditCell,
    EditCells,
    AppendRow,
    RemoveRow,
    ShrinkRows,
    MoveColumn,
    RemoveColumn,
    ReplaceRows,
    Sort,
    Days,
};

void TestDueDates::countsFollowEveryChange_data() {
    QTest::addColumn<int>("change");
    QTest::addColumn<int>("overdue");
    QTest::addColumn<int>("near");
    // before each change: rows O N . O, the deadline in column 0
    QTest::newRow("cell written") << int(Change::EditCell) << 1 << 2;
    // Traced from O N . O: 16.03.2024 in row 4 turns an overdue row near (1, 2); emptying row 1
    // and writing "x" in row 4 leaves the near row (0, 1); cutting to 3 rows keeps O N (1, 1);
    // moving or removing column 0 takes every date out of the deadline place (0, 0); a 4-day
    // window drops the near row (2, 0).
    QTest::newRow("cells written together") << int(Change::EditCells) << 0 << 1;
    QTest::newRow("row appended") << int(Change::AppendRow) << 2 << 1;
    QTest::newRow("row removed") << int(Change::RemoveRow) << 1 << 1;
    QTest::newRow("rows cut") << int(Change::ShrinkRows) << 1 << 1;
    QTest::newRow("column moved") << int(Change::MoveColumn) << 0 << 0;
    QTest::newRow("column removed") << int(Change::RemoveColumn) << 0 << 0;
    QTest::newRow("rows replaced") << int(Change::ReplaceRows) << 0 << 0;
    // Sorting reorders rows but keeps their dates, so the counts stay 2 and 1; an appended empty
    // row likewise changes nothing.
    QTest::newRow("sorted") << int(Change::Sort) << 2 << 1;
    QTest::newRow("days set") << int(Change::Days) << 2 << 0;
}

void TestDueDates::countsFollowEveryChange() {
    QFETCH(int, change);
    QFETCH(int, overdue);
    QFETCH(int, near);
    GridModel grid;
    fillDated(grid, deadlinesOf(QStringLiteral("ON.O")));
    QCOMPARE(grid.dueCounts().overdue, 2);
    QCOMPARE(grid.dueCounts().near, 1);
    switch (Change(change)) {
        case Change::EditCell:
            grid.setCellText(4, 0, QStringLiteral("16.03.2024"));
            break;
        case Change::EditCells:
            grid.editCells(0, 0, [](CellTable& cells) {
                cells.setText(1, 0, u"");
                cells.setText(4, 0, u"x");
            });
            break;
        case Change::AppendRow:
            grid.appendRow();
            break;
        case Change::RemoveRow:
            grid.removeRow(1);
            break;
        case Change::ShrinkRows:
            grid.setRows(3);
            break;
        case Change::MoveColumn:
            grid.moveColumn(0, 1);
            break;
        case Change::RemoveColumn:
            grid.removeColumn(0);
            break;
        case Change::ReplaceRows:
            // An empty CellTable replaces every data row, leaving nothing to count.
            grid.replaceDataRows(CellTable());
            break;
        case Change::Sort:
            grid.select(1, 1, 1, 1);
            grid.sortSelection();
            break;
        case Change::Days:
            grid.setDueDays(4);  // 20.03 is five days off
            break;
    }
    QCOMPARE(grid.dueCounts().overdue, overdue);
    QCOMPARE(grid.dueCounts().near, near);
}

void TestDueDates::tooltipOnDeadlineHeaders() {
    GridModel grid;
    // The rule {0, 13} reads column 13 too, but fillDated leaves it empty, so column 0 alone
    // decides: rows O N O O . N give 3 overdue and 2 near.
    fillDated(grid, deadlinesOf(QStringLiteral("ONOO.N")), 14);
    grid.setDueRule(DueRule{{0, 13}});
    QCOMPARE(grid.headerData(0, Qt::Horizontal, Qt::ToolTipRole).toString(),
             QStringLiteral("Просрочено: 3. В ближайшие 30 дней: 2."));
    QCOMPARE(grid.headerData(13, Qt::Horizontal, Qt::ToolTipRole).toString(),
             QStringLiteral("Просрочено: 3. В ближайшие 30 дней: 2."));
    // Only the rule's columns carry the summary; column 1 has no tooltip.
    QVERIFY(grid.headerData(1, Qt::Horizontal, Qt::ToolTipRole).isNull());
    grid.setDueDays(4);
    // Both near rows lie 5 days ahead, outside a 4-day window, so the near count falls to 0.
    QCOMPARE(grid.headerData(0, Qt::Horizontal, Qt::ToolTipRole).toString(),
             QStringLiteral("Просрочено: 3. В ближайшие 4 дня: 0."));
}

void TestDueDates::summaryText_data() {
    QTest::addColumn<int>("overdue");
    QTest::addColumn<int>("near");
    QTest::addColumn<int>("days");
    QTest::addColumn<QString>("text");
    // The word after the window follows the Russian plural: 1 and 21 take the singular, 3 its own
    // few-form, 11, 12, 30 and 3650 the many-form; a window of 0 days names today instead of a
    // span.
    QTest::newRow("30") << 3 << 12 << 30 << "Просрочено: 3. В ближайшие 30 дней: 12.";
    QTest::newRow("1") << 0 << 1 << 1 << "Просрочено: 0. В ближайший 1 день: 1.";
    QTest::newRow("21") << 5 << 0 << 21 << "Просрочено: 5. В ближайший 21 день: 0.";
    QTest::newRow("11") << 5 << 0 << 11 << "Просрочено: 5. В ближайшие 11 дней: 0.";
    QTest::newRow("3") << 1 << 2 << 3 << "Просрочено: 1. В ближайшие 3 дня: 2.";
    QTest::newRow("12") << 1 << 2 << 12 << "Просрочено: 1. В ближайшие 12 дней: 2.";
    QTest::newRow("3650") << 1 << 2 << 3650 << "Просрочено: 1. В ближайшие 3650 дней: 2.";
    QTest::newRow("0") << 4 << 1 << 0 << "Просрочено: 4. Сегодня: 1.";
}

void TestDueDates::summaryText() {
    QFETCH(int, overdue);
    QFETCH(int, near);
    QFETCH(int, days);
    QFETCH(QString, text);
    QCOMPARE(dueSummary(DueCounts{overdue, near}, days), text);
}

void TestDueDates::nextDueRow_data() {
    QTest::addColumn<QString>("rows");
    QTest::addColumn<int>("from");
    QTest::addColumn<bool>("upwards");
    QTest::addColumn<int>("found");
    // The walk starts after from and wraps past the ends: down from 4 over N.O.. checks row 5,
    // then wraps to row 1; from the header, row 0, it finds the first due row going down and the
    // last going up; when only the current row is due it comes back to it, and with none it gives
    // -1.
    QTest::newRow("down") << "N.O.N" << 1 << false << 3;
    QTest::newRow("down, wrapping") << "N.O.." << 4 << false << 1;
    QTest::newRow("down from the last row") << ".O..N" << 5 << false << 2;
    QTest::newRow("up") << "N.O.N" << 5 << true << 3;
    QTest::newRow("up, wrapping") << "..O.N" << 2 << true << 5;
    QTest::newRow("up from the first row") << "N..O." << 1 << true << 4;
    QTest::newRow("down from the header") << "N..O." << 0 << false << 1;
    QTest::newRow("up from the header") << "N..O." << 0 << true << 4;
    QTest::newRow("only the current row, down") << "..N.." << 3 << false << 3;
    QTest::newRow("only the current row, up") << "..N.." << 3 << true << 3;
    QTest::newRow("none, down") << "....." << 2 << false << -1;
    QTest::newRow("none, up") << "....." << 2 << true << -1;
    QTest::newRow("one row") << "O" << 1 << true << 1;
}

void TestDueDates::nextDueRow() {
    QFETCH(QString, rows);
    QFETCH(int, from);
    QFETCH(bool, upwards);
    QFETCH(int, found);
    GridModel grid;
    fillDated(grid, deadlinesOf(rows));
    QCOMPARE(grid.nextDueRow(from, upwards), found);
    // the same once the counts are kept
    grid.dueCounts();
    QCOMPARE(grid.nextDueRow(from, upwards), found);
}

void TestDueDates::wrongDates_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("wrong");
    QTest::newRow("a date") << "01.02.2024" << false;
    QTest::newRow("a date as written") << " 1.2.2024 г." << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("letters") << "c3" << true;
    QTest::newRow("no such day") << "31.02.2009" << true;
    QTest::newRow("a two-digit year") << "1.1.10" << true;
    QTest::newRow("spaces only") << "  " << true;
    QTest::newRow("outside the code page") << "中" << true;
}

// A text in a date column that is not a date has a tint of its own (none of
// the due tints), a tooltip, is counted in the deadline header's tooltip and
// is a stop of the walk to the next due row while the walk stops at them.
void TestDueDates::wrongDates() {
    QFETCH(QString, text);
    QFETCH(bool, wrong);
    GridModel grid;
    fillDated(grid, deadlinesOf(QStringLiteral("..N..")), 3);
    // The rule's second list names the columns checked for wrong dates and the text is their
    // tooltip; column 2 is checked but holds no deadline.
    grid.setDueRule(DueRule{{0}, {2}, QStringLiteral("Не дата")});
    grid.setCellText(2, 2, text);
    // Row 4's real but far date in column 2 is neither wrong nor due, so it must never stop the
    // walk.
    grid.setCellText(4, 2, QStringLiteral("01.01.2030"));
    grid.select(1, 0, 1, 0);

    // Model row 1 is grid row 2, the row whose column 2 holds the text under test.
    const QModelIndex cell = grid.index(1, 2);
    const QVariant background = grid.data(cell, Qt::BackgroundRole);
    QCOMPARE(background == QVariant(GridColours::kWrongDateCell), wrong);
    for (const QColor& due :
         {GridColours::kOverdueRow, GridColours::kOverdueCell, GridColours::kNearRow,
          GridColours::kNearCell, GridColours::kSelectionBackground, GridColours::kCellBackground})
        QVERIFY(GridColours::kWrongDateCell != due);
    QCOMPARE(grid.data(cell, Qt::ToolTipRole).toString(),
             wrong ? QStringLiteral("Не дата") : QString());
    // the same text in a column that is no date column is nothing
    grid.setCellText(2, 1, text);
    QCOMPARE(grid.data(grid.index(1, 1), Qt::BackgroundRole),
             QVariant(GridColours::kCellBackground));
    QVERIFY(grid.data(grid.index(1, 1), Qt::ToolTipRole).isNull());

    QCOMPARE(grid.wrongDateRows(), wrong ? 1 : 0);
    QCOMPARE(countWrongDates(grid.cells(), grid.dueRule()), wrong ? 1 : 0);
    QCOMPARE(grid.headerData(0, Qt::Horizontal, Qt::ToolTipRole).toString(),
             wrong ? QStringLiteral("Просрочено: 0. В ближайшие 30 дней: 1. 1 строка с неверной "
                                    "датой.")
                   : QStringLiteral("Просрочено: 0. В ближайшие 30 дней: 1."));
    // F8 from the first row: the wrong date first, then the due row
    QCOMPARE(grid.nextDueRow(1, false), wrong ? 2 : 3);
    QCOMPARE(grid.nextDueRow(3, false), wrong ? 2 : 3);
    // With the stop off, wrong dates no longer halt the walk and only the near row 3 is found.
    grid.setDueStopsAtWrongDates(false);
    QCOMPARE(grid.nextDueRow(1, false), 3);
    QCOMPARE(grid.nextDueRow(3, false), 3);
}

// The rows with a wrong date are kept as cells are written and rows go and
// come, as the due states are; every count agrees with a count over every row.
void TestDueDates::wrongDatesFollowEveryChange() {
    GridModel grid;
    fillDated(grid, deadlinesOf(QStringLiteral(".....")), 3);
    // Columns 0 and 2 are both checked for wrong dates, while column 0 alone holds deadlines.
    grid.setDueRule(DueRule{{0}, {0, 2}, QStringLiteral("Не дата")});
    const auto check = [&](int rows) {
        QCOMPARE(grid.wrongDateRows(), rows);
        QCOMPARE(countWrongDates(grid.cells(), grid.dueRule()), rows);
    };
    check(0);
    grid.setCellText(2, 2, QStringLiteral("c3"));
    grid.setCellText(3, 0, QStringLiteral("31.02.2009"));
    grid.setCellText(3, 2, QStringLiteral("x"));  // the same row twice
    // Row 3 has two wrong cells but counts once, so the wrong rows are 2 and 3.
    check(2);
    QCOMPARE(grid.nextDueRow(1, false), 2);
    QCOMPARE(grid.nextDueRow(2, false), 3);
    QCOMPARE(grid.nextDueRow(3, true), 2);
    grid.setCellText(2, 2, QStringLiteral("1.2.2024"));
    check(1);
    // takeRow removes row 3 with its wrong cells and putRowBack(1, ...) returns it as row 1, so
    // the count comes back to 1 and a walk down from row 3 wraps to find it at row 1.
    GridModel::TakenRow taken = grid.takeRow(3);
    check(0);
    QVERIFY(grid.putRowBack(1, taken));
    check(1);
    QCOMPARE(grid.nextDueRow(3, false), 1);
    // another column in a date place: its texts "r1" to "r5" are no dates
    grid.moveColumn(2, 1);
    check(5);
    grid.moveColumn(1, 2);
    check(1);
    // Removing row 1 removes the one row with a wrong date.
    grid.removeRow(1);
    check(0);
    grid.setCellText(4, 2, QStringLiteral("?"));
    check(1);
}

// The quick reading of the full form dd.MM.yyyy finds what the reader of
// every written date finds, for days, months and years in and out of range,
// leap days and other separators.
void TestDueDates::fullFormReadAsEveryDate() {
    // The years mix valid four-digit years with ones holding a letter, a space or a dot, so the
    // quick reader must reject them or pass them on as another form.
    const char* const years[] = {"0000", "0001", "1900", "2000", "2023",
                                 "2024", "9999", "2a24", " 202", "20.4"};
    const char separators[] = {'.', ',', ' ', '/'};
    int dates = 0;
    for (int day = 0; day < 40; ++day) {
        for (const char first : separators) {
            for (int month = 0; month < 20; ++month) {
                for (const char second : separators) {
                    for (const char* year : years) {
                        // Two digits, a separator, two digits, a separator and four year
                        // characters make 10 characters plus the terminating null.
                        char text[11];
                        std::snprintf(text, sizeof text, "%02d%c%02d%c%s", day, first, month,
                                      second, year);
                        ShortDate quick;
                        ShortDate written;
                        const FullDateForm form = readFullShortDate(text, quick);
                        const bool read = readWrittenDate(text, 10, written);
                        // Unless the quick reader passes the text on as another form, its verdict
                        // must match readWrittenDate's over the same 10 characters, and on a date
                        // all three fields must agree.
                        QVERIFY2(
                            form == FullDateForm::OtherForm || read == (form == FullDateForm::Date),
                            text);
                        if (form == FullDateForm::Date) {
                            QVERIFY2(quick.year == written.year && quick.month == written.month &&
                                         quick.day == written.day,
                                     text);
                            ++dates;
                        }
                        // only another form is left to the full reader
                        QVERIFY2(form != FullDateForm::OtherForm || first != '.' || second != '.' ||
                                     !std::all_of(year, year + 4,
                                                  [](char c) { return c >= '0' && c <= '9'; }),
                                 text);
                    }
                }
            }
        }
    }
    // More than 1000 read dates show the valid days and months among the 40 by 20 were really
    // reached, not only rejected.
    QVERIFY(dates > 1000);
}

// QTEST_MAIN, unlike the appless form, builds an application object before the slots run.
QTEST_MAIN(TestDueDates)
#include "test_due_dates.moc"
