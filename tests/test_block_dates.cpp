// The block date of a fiscal-tape unit and the pass that fills column 3 of
// the kvelta journal from the activation dates in column 2.
#include <QDate>
#include <QSignalSpy>
#include <QTest>
#include <numeric>
#include <vector>

#include "block_commands.h"
#include "block_dates.h"
#include "cp1251.h"
#include "due_dates.h"
#include "grid_history.h"
#include "grid_model.h"
#include "journal_format.h"
#include "kept_due_check.h"
#include "kvelta_program.h"
#include "scripted_services.h"
#include "table_rows.h"

namespace {

// Tests the block date that blockDateFor derives from an activation date, and the fillBlockDates
// pass that writes it into column 3 for every data row whose column 2 is not empty. The fill,
// narrowGrid and onlyUnderTheJournalHeaders tests build small grids with build(). They select
// across the grid and record the cursor and the cells, run the pass, and compare.
// repeatedTextsOfALoad loads journal bytes through readJournal so that texts repeat, and checks
// the kept due states before and after the pass. editsKeepTheWatchedState replays a scripted
// string of edits, undos, redos and passes through GridHistory, and checks the due bookkeeping
// after each step.
constexpr int kActivationCol = 2;
constexpr int kBlockCol = 3;

// Row 0 of columns 2 and 3 as a kvelta load leaves them.
void setJournalHeaders(GridModel& grid) {
    // Both headers are written exactly as the journal defines them, because the pass runs only
    // when row 0 holds these texts.
    grid.setCellText(0, kActivationCol, QString::fromUtf8(kActivationHeader));
    grid.setCellText(0, kBlockCol, QString::fromUtf8(kBlockDateHeader));
}

// A grid of cols columns and one data row per activation text. Row 0 holds
// the journal's headers, so that a pass that wrote row 0 would show.
void build(GridModel& grid, int cols, const QStringList& activations, const QStringList& blocks) {
    // QVERIFY returns from this helper on failure rather than from the calling test, so the caller
    // carries on with whatever grid was built.
    QVERIFY(grid.setCols(cols));
    QVERIFY(grid.setRows(1 + int(activations.size())));
    for (int c = 0; c < cols; ++c) {
        // Placeholder headers go in first; setJournalHeaders then overwrites columns 2 and 3, so
        // the order of these two steps matters.
        QVERIFY(grid.setCellText(0, c, QStringLiteral("H%1").arg(c)));
    }
    setJournalHeaders(grid);
    for (int r = 1; r < grid.rows(); ++r) {
        for (int c = 0; c < cols; ++c) {
            // Every other cell gets a text unique to its row and column, such as "r2c5", so that a
            // write by the pass to any cell but column 3 shows up in the comparison.
            QString text = QStringLiteral("r%1c%2").arg(r).arg(c);
            if (c == kActivationCol)
                text = activations[r - 1];
            if (c == kBlockCol)
                text = blocks[r - 1];
            QVERIFY(grid.setCellText(r, c, text));
        }
    }
}

// Current cell and selection corner of the grid, compared as a whole through the defaulted
// equality to prove that the pass moves neither.
struct Cursor {
    int row, col, rowSel, colSel;
    bool operator==(const Cursor&) const = default;
};

Cursor cursorOf(const GridModel& grid) {
    return {grid.row(), grid.col(), grid.rowSel(), grid.colSel()};
}

// Puts the current cell on the last row and stretches the selection over
// column 3 up to row 1 (or row 0 when there are no data rows).
void selectAcross(GridModel& grid) {
    const int last = grid.rows() - 1;
    // With no data rows, last is 0, so std::min keeps the selection corner at row 0 rather than at
    // a row that does not exist.
    QVERIFY(grid.select(last, 0, std::min(1, last), grid.cols() - 1));
}

}  // namespace

// Qt Test class. Each slot ending in _data fills the table that the slot of the same name runs
// once per row.
class TestBlockDates : public QObject {
    Q_OBJECT

  private slots:
    void blockDateFor_data();
    void blockDateFor();
    void agreesWithCalendar_data();
    void agreesWithCalendar();
    void fill_data();
    void fill();
    void narrowGrid_data();
    void narrowGrid();
    void manyRows_data();
    void manyRows();
    void repeatedTextsOfALoad_data();
    void repeatedTextsOfALoad();
    void onlyUnderTheJournalHeaders_data();
    void onlyUnderTheJournalHeaders();
    void editsKeepTheWatchedState_data();
    void editsKeepTheWatchedState();
};

void TestBlockDates::blockDateFor_data() {
    QTest::addColumn<QString>("activation");
    QTest::addColumn<QString>("block");

    // The block date is the first of the month that lies 426 days after activation: 15.03.2009
    // plus 365 days is 15.03.2010, plus 61 more is 15.05.2010, giving 01.05.2010.
    QTest::newRow("mid-month") << "15.03.2009"
                               << "01.05.2010";
    QTest::newRow("new year's day") << "01.01.2009"
                                    << "01.03.2010";
    QTest::newRow("end of january") << "31.01.2009"
                                    << "01.04.2010";
    QTest::newRow("leap day") << "29.02.2008"
                              << "01.04.2009";
    QTest::newRow("first of march") << "01.03.2009"
                                    << "01.05.2010";
    QTest::newRow("year turns") << "05.11.2008"
                                << "01.01.2010";
    QTest::newRow("new year's eve") << "31.12.2009"
                                    << "01.03.2011";
    QTest::newRow("end of february") << "28.02.2009"
                                     << "01.04.2010";
    // 30.12.2006 plus 426 days is 29.02.2008, a leap day, so the block date is 01.02.2008. One day
    // later, 31.12.2006, lands on 01.03.2008.
    QTest::newRow("lands on a leap day") << "30.12.2006"
                                         << "01.02.2008";
    QTest::newRow("lands past a leap day") << "31.12.2006"
                                           << "01.03.2008";
    QTest::newRow("leap day of 2000") << "29.02.2000"
                                      << "01.04.2001";
    QTest::newRow("leap day of 2400") << "29.02.2400"
                                      << "01.04.2401";

    // Day and month may be written with one digit; the result is always padded to two digits and a
    // four-digit year.
    QTest::newRow("day and month without zero") << "1.2.2009"
                                                << "01.04.2010";
    QTest::newRow("day without zero") << "5.11.2008"
                                      << "01.01.2010";
    QTest::newRow("month without zero") << "15.3.2009"
                                        << "01.05.2010";
    QTest::newRow("day without zero, month with") << "1.03.2009"
                                                  << "01.05.2010";
    QTest::newRow("day with zero, month without") << "01.3.2009"
                                                  << "01.05.2010";

    QTest::newRow("first year") << "01.01.0001"
                                << "01.03.0002";
    QTest::newRow("first year without zeros") << "1.1.0001"
                                              << "01.03.0002";
    QTest::newRow("year 999") << "15.03.0999"
                              << "01.05.1000";
    // 31.10.9998 plus 426 days is 31.12.9999, still in range. From 01.11.9998 onward the end date
    // falls in year 10000, and the result is empty.
    QTest::newRow("last date within 9999") << "31.10.9998"
                                           << "01.12.9999";
    QTest::newRow("past 9999") << "01.11.9998"
                               << "";
    QTest::newRow("last day of 9999") << "31.12.9999"
                                      << "";
    QTest::newRow("year 0") << "01.01.0000"
                            << "";
    QTest::newRow("five-digit year") << "01.01.10000"
                                     << "";

    // Dates that do not exist in the calendar yield an empty result rather than a date rolled over
    // into the next month.
    QTest::newRow("31 february") << "31.02.2009"
                                 << "";
    QTest::newRow("29 february, common year") << "29.02.2009"
                                              << "";
    QTest::newRow("29 february 1900") << "29.02.1900"
                                      << "";
    QTest::newRow("29 february 2100") << "29.02.2100"
                                      << "";
    QTest::newRow("31 april") << "31.04.2009"
                              << "";
    QTest::newRow("day 32") << "32.01.2009"
                            << "";
    QTest::newRow("day 0") << "00.01.2009"
                           << "";
    QTest::newRow("day 0 without zero") << "0.1.2009"
                                        << "";
    QTest::newRow("month 0") << "15.00.2009"
                             << "";
    QTest::newRow("month 13") << "15.13.2009"
                              << "";
    QTest::newRow("letters") << "abc"
                             << "";
    QTest::newRow("two-digit year") << "15.03.09"
                                    << "";
    QTest::newRow("three-digit year") << "15.03.009"
                                      << "";
    // dates as people write them
    QTest::newRow("leading blank") << " 15.03.2009"
                                   << "01.05.2010";
    QTest::newRow("trailing blank") << "15.03.2009 "
                                    << "01.05.2010";
    QTest::newRow("no-break spaces around") << "\u00a015.03.2009\u00a0"
                                            << "01.05.2010";
    QTest::newRow("year mark") << "15.03.2009г."
                               << "01.05.2010";
    QTest::newRow("year mark after a space") << " 15.03.2009 г. "
                                             << "01.05.2010";
    QTest::newRow("capital year mark") << "15.3.2009Г."
                                       << "01.05.2010";
    QTest::newRow("year mark without its dot") << "15.03.2009г"
                                               << "01.05.2010";
    QTest::newRow("year word") << "15.03.2009 год"
                               << "";
    QTest::newRow("two year marks") << "15.03.2009гг."
                                    << "";
    QTest::newRow("dot before the year mark") << "15.03.2009.г."
                                              << "";
    QTest::newRow("year mark alone") << "г."
                                     << "";
    QTest::newRow("year mark, then more") << "15.03.2009г. 5"
                                          << "";
    // A tab is not treated as a blank, unlike the spaces above.
    QTest::newRow("leading tab") << "\t15.03.2009"
                                 << "";
    QTest::newRow("blanks only") << "   "
                                 << "";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("three-digit day") << "015.03.2009"
                                     << "";
    QTest::newRow("three-digit month") << "15.003.2009"
                                       << "";
    QTest::newRow("five digits in the year") << "15.03.02009"
                                             << "";
    QTest::newRow("dashes") << "15-03-2009"
                            << "";
    QTest::newRow("slashes") << "15/03/2009"
                             << "";
    QTest::newRow("commas") << "15,03,2009"
                            << "";
    QTest::newRow("trailing dot") << "15.03.2009."
                                  << "";
    QTest::newRow("leading dot") << ".15.03.2009"
                                 << "";
    QTest::newRow("no month") << "15..2009"
                              << "";
    QTest::newRow("no year") << "15.03."
                             << "";
    QTest::newRow("one dot") << "1503.2009"
                             << "";
    QTest::newRow("signed day") << "+5.03.2009"
                                << "";
    QTest::newRow("negative year") << "15.03.-209"
                                   << "";
    QTest::newRow("year first") << "2009.03.15"
                                << "";
    QTest::newRow("date and more") << "15.03.2009 r."
                                   << "";
    QTest::newRow("cyrillic after the date") << "15.03.2009ж"
                                             << "";
    // Only ASCII digits count; other Unicode digits make the text a non-date.
    QTest::newRow("fullwidth digits") << "１５.03.2009"
                                      << "";
    QTest::newRow("arabic-indic digits") << "١٥.03.2009"
                                         << "";
}

void TestBlockDates::blockDateFor() {
    QFETCH(QString, activation);
    QFETCH(QString, block);
    // The global qualifier is needed because the test slot has the same name as the function under
    // test.
    QCOMPARE(::blockDateFor(activation), block);
}

// Every day of each range, written with and without leading zeros, against
// the block date worked out with QDate.
void TestBlockDates::agreesWithCalendar_data() {
    // Each range runs every day from first to last. The ranges cover the centuries 1900, 2000,
    // 2100 and 2400, whose leap rules differ, and both ends of the four-digit years.
    QTest::addColumn<QDate>("first");
    QTest::addColumn<QDate>("last");

    QTest::newRow("1899-2101") << QDate(1899, 1, 1) << QDate(2101, 12, 31);
    QTest::newRow("first years") << QDate(1, 1, 1) << QDate(4, 12, 31);
    QTest::newRow("around 400") << QDate(398, 1, 1) << QDate(401, 12, 31);
    QTest::newRow("around 2400") << QDate(2398, 1, 1) << QDate(2401, 12, 31);
    QTest::newRow("last years") << QDate(9996, 1, 1) << QDate(9999, 12, 31);
}

void TestBlockDates::agreesWithCalendar() {
    QFETCH(QDate, first);
    QFETCH(QDate, last);
    for (QDate d = first; d <= last; d = d.addDays(1)) {
        // QDate does the calendar arithmetic independently of blockDateFor, which is the point of
        // the comparison.
        const QDate end = d.addDays(426);
        // An end date past year 9999 cannot be written with four digits, so the expected result is
        // empty.
        const QString expected = end.year() <= 9999
                                     ? QString::asprintf("01.%02d.%04d", end.month(), end.year())
                                     : QString();
        const QString padded = QString::asprintf("%02d.%02d.%04d", d.day(), d.month(), d.year());
        // The bare form drops leading zeros from day and month only; the year stays at four digits
        // to match the accepted input forms.
        const QString bare = QString::asprintf("%d.%d.%04d", d.day(), d.month(), d.year());
        QCOMPARE(::blockDateFor(padded), expected);
        QCOMPARE(::blockDateFor(bare), expected);
    }
}

void TestBlockDates::fill_data() {
    QTest::addColumn<int>("cols");
    QTest::addColumn<QStringList>("activations");  // column 2 of rows 1, 2, ...
    QTest::addColumn<QStringList>("before");       // column 3 before the pass
    QTest::addColumn<QStringList>("after");        // column 3 after it

    // Four columns is the narrowest grid that has column 3; seven matches a full journal row.
    for (const int cols : {4, 7}) {
        // QTest::newRow returns a reference, so the lambda hands back its address to let each row
        // be dereferenced and streamed into.
        const auto row = [cols](const char* name) {
            return &QTest::newRow(qPrintable(QStringLiteral("%1 columns, %2").arg(cols).arg(name)));
        };
        *row("header row only") << cols << QStringList{} << QStringList{} << QStringList{};
        // a row without activation keeps its column 3; every other row, above
        // and below it, gets its block date
        *row("empty row at the top")
            << cols << QStringList{"", "15.03.2009", "01.01.2009"}
            << QStringList{"x", "01.01.1901", ""} << QStringList{"x", "01.05.2010", "01.03.2010"};
        *row("empty row in the middle")
            << cols << QStringList{"15.03.2009", "01.01.2009", "", "31.01.2009", "05.11.2008"}
            << QStringList{"", "", "keep", "01.03.1901", ""}
            << QStringList{"01.05.2010", "01.03.2010", "keep", "01.04.2010", "01.01.2010"};
        *row("several empty rows in a row")
            << cols << QStringList{"15.03.2009", "", "", "", "29.02.2008", "", "31.12.2009"}
            << QStringList{"", "", "01.01.1901", "", "", "typed", ""}
            << QStringList{"01.05.2010", "", "01.01.1901", "", "01.04.2009", "typed", "01.03.2011"};
        *row("empty rows at the end") << cols << QStringList{"15.03.2009", "01.01.2009", "", ""}
                                      << QStringList{"", "", "", "01.01.1901"}
                                      << QStringList{"01.05.2010", "01.03.2010", "", "01.01.1901"};
        *row("empty rows everywhere")
            << cols << QStringList{"", "", "15.03.2009", "", "abc", "", "01.01.2009", "", ""}
            << QStringList{"", "x", "", "", "01.01.1901", "", "", "y", ""}
            << QStringList{"", "x", "01.05.2010", "", "", "", "01.03.2010", "y", ""};
        *row("every row empty") << cols << QStringList{"", "", ""}
                                << QStringList{"x", "", "01.01.1901"}
                                << QStringList{"x", "", "01.01.1901"};
        *row("down to the last row")
            << cols << QStringList{"15.03.2009", "29.02.2008", "31.12.2009"}
            << QStringList{"", "", ""} << QStringList{"01.05.2010", "01.04.2009", "01.03.2011"};
        *row("non-date gets no block date")
            << cols << QStringList{"15.03.2009", "31.02.2009", "05.11.2008"}
            << QStringList{"", "01.05.2010", ""} << QStringList{"01.05.2010", "", "01.01.2010"};
        *row("non-date in row 1") << cols << QStringList{"abc", "01.03.2009"}
                                  << QStringList{"01.03.1901", ""} << QStringList{"", "01.05.2010"};
        *row("blanks are not empty")
            << cols << QStringList{"15.03.2009", "   ", "01.03.2009"}
            << QStringList{"", "01.05.2010", ""} << QStringList{"01.05.2010", "", "01.05.2010"};
        *row("hand-typed block dates replaced")
            << cols << QStringList{"15.03.2009", "1.2.2009", "01.01.2009"}
            << QStringList{"hand typed", "01.04.2010 ", "1.3.2010"}
            << QStringList{"01.05.2010", "01.04.2010", "01.03.2010"};
        *row("right block dates kept")
            << cols << QStringList{"15.03.2009", "01.01.2009"}
            << QStringList{"01.05.2010", "01.03.2010"} << QStringList{"01.05.2010", "01.03.2010"};
        *row("short forms and cyrillic in stored bytes")
            << cols << QStringList{"5.3.2009", "15.3.2009", "5.03.2009", "15.03.20г9", "1.1.2009"}
            << QStringList{"", "", "", "01.05.2010", ""}
            << QStringList{"01.05.2010", "01.05.2010", "01.05.2010", "", "01.03.2010"};
        *row("wide activation text")
            << cols << QStringList{"15.03.2009", "15.03.2009 ✓", "01.01.2009"}
            << QStringList{"", "01.05.2010", ""} << QStringList{"01.05.2010", "", "01.03.2010"};
        *row("wide block text replaced") << cols << QStringList{"15.03.2009", "abc"}
                                         << QStringList{"✓", "✓"} << QStringList{"01.05.2010", ""};
    }
}

void TestBlockDates::fill() {
    QFETCH(int, cols);
    QFETCH(QStringList, activations);
    QFETCH(QStringList, before);
    QFETCH(QStringList, after);

    GridModel grid;
    build(grid, cols, activations, before);
    selectAcross(grid);
    const Cursor cursor = cursorOf(grid);
    // The expected grid is the built grid with only column 3 of the data rows replaced, so any
    // other change fails the comparison.
    QList<QStringList> expected = rowsOf(grid.cells());
    for (int r = 1; r < grid.rows(); ++r)
        expected[r][kBlockCol] = after[r - 1];
    // A dataChanged signal is required only when at least one cell of column 3 really changes
    // text.
    bool writes = false;
    for (int r = 1; r < grid.rows(); ++r)
        writes = writes || after[r - 1] != before[r - 1];

    QSignalSpy changed(&grid, &QAbstractItemModel::dataChanged);
    QSignalSpy cursorMoved(&grid, &GridModel::cursorChanged);
    fillBlockDates(grid);

    QCOMPARE(rowsOf(grid.cells()), expected);
    QCOMPARE(cursorOf(grid), cursor);
    QCOMPARE(cursorMoved.count(), 0);
    // the views hear of the column at most once, and surely when it changed
    QVERIFY(changed.count() <= 1);
    if (writes)
        QCOMPARE(changed.count(), 1);
    if (writes) {
        // The signal's range must cover column 3 alone. Its rows are checked loosely: from row 0
        // or above, down to at least the second-to-last grid row.
        const auto topLeft = changed[0][0].value<QModelIndex>();
        const auto bottomRight = changed[0][1].value<QModelIndex>();
        QCOMPARE(topLeft.column(), kBlockCol);
        QCOMPARE(bottomRight.column(), kBlockCol);
        QVERIFY(topLeft.row() <= 0);
        QVERIFY(bottomRight.row() >= grid.rows() - 2);
    }

    // once the block dates are in place, a repeated pass writes nothing
    const qsizetype arenaBytes = grid.cells().storedBytes();
    fillBlockDates(grid);
    QCOMPARE(rowsOf(grid.cells()), expected);
    QCOMPARE(grid.cells().storedBytes(), arenaBytes);
    QCOMPARE(cursorOf(grid), cursor);
}

// Without column 3 there is nowhere to write; without column 2 nothing to read.
void TestBlockDates::narrowGrid_data() {
    QTest::addColumn<int>("cols");
    QTest::newRow("1 column") << 1;
    QTest::newRow("2 columns") << 2;
    QTest::newRow("3 columns") << 3;
}

void TestBlockDates::narrowGrid() {
    QFETCH(int, cols);
    GridModel grid;
    build(grid, cols, {"15.03.2009", "abc", "01.01.2009"}, {"", "", ""});
    selectAcross(grid);
    const Cursor cursor = cursorOf(grid);
    const QList<QStringList> expected = rowsOf(grid.cells());

    QSignalSpy changed(&grid, &QAbstractItemModel::dataChanged);
    fillBlockDates(grid);

    QCOMPARE(rowsOf(grid.cells()), expected);
    QCOMPARE(grid.cols(), cols);
    QCOMPARE(cursorOf(grid), cursor);
    QCOMPARE(changed.count(), 0);
}

// The pass has no row limit: it reaches past every 16-bit row count.
void TestBlockDates::manyRows_data() {
    QTest::addColumn<int>("dataRows");
    QTest::addColumn<int>("nonDateEvery");  // every n-th row holds a non-date
    // Both counts exceed 65535. The second, 131073, is 2^17 + 1.
    QTest::newRow("70000 rows") << 70000 << 97;
    QTest::newRow("131073 rows") << 131073 << 1000;
}

void TestBlockDates::manyRows() {
    QFETCH(int, dataRows);
    QFETCH(int, nonDateEvery);
    // Row r gets a day from a cycle of 3000 days starting 1.1.2005, written without leading zeros.
    // Every nonDateEvery-th row instead gets 31.02.2009, which has no block date.
    const auto activationOf = [&](int r) {
        if (r % nonDateEvery == 0)
            return QStringLiteral("31.02.2009");
        const QDate d = QDate(2005, 1, 1).addDays(r % 3000);
        return d.toString(QStringLiteral("d.M.yyyy"));
    };

    GridModel grid;
    QVERIFY(grid.setCols(7));
    QVERIFY(grid.setRows(dataRows + 1));
    setJournalHeaders(grid);
    for (int r = 1; r <= dataRows; ++r) {
        grid.setCellText(r, kActivationCol, activationOf(r));
        // Each row starts with a wrong block date, so every row has to be rewritten or cleared.
        grid.setCellText(r, kBlockCol, QStringLiteral("01.03.1901"));
    }
    fillBlockDates(grid);

    for (int r = 1; r <= dataRows; ++r) {
        const QString block = grid.cellText(r, kBlockCol);
        if (r % nonDateEvery == 0) {
            // A non-date activation clears column 3 rather than leaving the old value in place.
            QVERIFY2(block.isEmpty(), qPrintable(QString::number(r)));
        } else {
            const QDate end =
                QDate::fromString(activationOf(r), QStringLiteral("d.M.yyyy")).addDays(426);
            QCOMPARE(block,
                     QDate(end.year(), end.month(), 1).toString(QStringLiteral("dd.MM.yyyy")));
        }
    }
}

// A load's activation and block-date texts repeat, and the passes over them
// remember what a text gave: texts alike but for their length, a zero byte, a
// space or the year mark each get their own block date and due state, however
// often and in whatever order they come. The texts stand in a loaded journal's
// bytes, where the bytes after a cell are those of the next.
void TestBlockDates::repeatedTextsOfALoad_data() {
    // Each row is a list of activation texts that look alike, so that a cache keyed wrongly would
    // hand one text's result to another.
    QTest::addColumn<QStringList>("texts");
    QTest::newRow("a zero byte after a date")
        << QStringList{"1.1.2009", QStringLiteral("1.1.2009") + QChar(0), "1.1.2009"};
    QTest::newRow("longer and shorter")
        << QStringList{"1.1.2009", "1.1.20090", "01.01.2009", "1.1.200", "11.1.2009", "1.11.2009"};
    QTest::newRow("spaces and the year mark")
        << QStringList{" 1.1.2009",       "1.1.2009 г.",      "1.1.2009 г",         "1.1.2009г.",
                       "01.01.2009 г.  ", "01.01.2009 г.   ", "01.01.2009 г.    x", "1.1.2009 "};
    QTest::newRow("eight bytes and about")
        << QStringList{"1.1.2009", "1.1.200x", "01.1.2009", "1.01.2009", "01.01.20", "1.1.2009"};
    QTest::newRow("no real day, no block date") << QStringList{
        "29.02.2008", "29.02.2009", "31.12.9998", "31.12.9997", "abc", "", "1.1.2009x"};
    QStringList many;
    for (int d = 0; d < 40000; d += 7)
        many << QDate(1990, 1, 1).addDays(d).toString(QStringLiteral("d.M.yyyy"));
    QTest::newRow("more dates than the memory keeps") << many;
}

void TestBlockDates::repeatedTextsOfALoad() {
    QFETCH(QStringList, texts);
    const QDate today(2010, 6, 10);
    // each text three times: in order, backwards, in order
    QStringList activations = texts;
    // The texts are appended again in reverse and then in order, so each text is met three times,
    // after both its neighbours.
    for (qsizetype i = texts.size() - 1; i >= 0; --i)
        activations << texts[i];
    activations << texts;
    QByteArray bytes;
    for (qsizetype r = 0; r < activations.size(); ++r) {
        // the previous row's block date stands as this row's column 3, so
        // that some are right already and some are not
        const QString block = ::blockDateFor(activations[(r + 1) % activations.size()]);
        // Each journal line is "1;2;activation;block;5;6;7;" ending in CR LF, encoded as CP1251,
        // with the activation and block-date texts in the third and fourth fields.
        bytes += "1;2;" + cp1251::encodeLossy(activations[r]) + ';' + cp1251::encodeLossy(block) +
                 ";5;6;7;\r\n";
    }
    GridModel grid;
    // The load header, the due rule and a fixed clock make the grid work out due states at load
    // time as a kvelta journal would.
    grid.setFormatString(kveltaProfile().loadHeader);
    grid.setDueRule(kveltaProfile().due);
    grid.setDueClock([&] { return today; });
    grid.replaceDataRows(readJournal(bytes, 7));
    QCOMPARE(grid.rows(), int(activations.size()) + 1);
    // the grid's due states, worked out at the load and kept since
    std::vector<int> from;
    // Roughly 300 rows are sampled evenly, row 0 included, to keep the due check affordable on the
    // long row list.
    for (int r = 0; r < grid.rows(); r += 1 + grid.rows() / 300)
        from.push_back(r);
    QCOMPARE(keptDueDifference(grid, today, from), QString());
    fillBlockDates(grid);
    for (int r = 1; r < grid.rows(); ++r) {
        const QString activation = grid.cellText(r, kActivationCol);
        QCOMPARE(activation, activations[r - 1]);
        // An empty activation leaves column 3 as loaded, and that value is the block date of the
        // following text, with the last row wrapping to the first.
        const QString want = activation.isEmpty()
                                 ? ::blockDateFor(activations[r % activations.size()])
                                 : ::blockDateFor(activation);
        QCOMPARE(grid.cellText(r, kBlockCol), want);
    }
    // The pass must update the kept due states along with the block dates, so the kept and
    // worked-out states still agree.
    QCOMPARE(keptDueDifference(grid, today, from), QString());
}

// Columns 2 and 3 hold activation and block dates only while their headers
// say so; otherwise they hold other data, which the pass must not touch.
void TestBlockDates::onlyUnderTheJournalHeaders_data() {
    // The header texts are stored as UTF-8 byte strings and converted here.
    const QString activation = QString::fromUtf8(kActivationHeader);
    const QString block = QString::fromUtf8(kBlockDateHeader);
    QTest::addColumn<QString>("header2");
    QTest::addColumn<QString>("header3");
    QTest::addColumn<bool>("runs");
    QTest::newRow("in place") << activation << block << true;
    QTest::newRow("moved one to the right")
        << QStringLiteral("Рег. № ЭКЛЗ  ") << activation << false;
    QTest::newRow("blank column inserted at 3") << activation << QString() << false;
    QTest::newRow("swapped") << block << activation << false;
    // The header match is exact: losing even the trailing blank stops the pass.
    QTest::newRow("trailing blank missing") << activation.trimmed() << block << false;
}

void TestBlockDates::onlyUnderTheJournalHeaders() {
    QFETCH(QString, header2);
    QFETCH(QString, header3);
    QFETCH(bool, runs);
    GridModel grid;
    // Column 3 of row 1 holds unrelated text that must survive whenever the headers do not match.
    build(grid, 7, {"15.03.2009", "01.01.2009"}, {"ООО Тест", ""});
    grid.setCellText(0, kActivationCol, header2);
    grid.setCellText(0, kBlockCol, header3);
    QList<QStringList> expected = rowsOf(grid.cells());
    if (runs) {
        expected[1][kBlockCol] = QStringLiteral("01.05.2010");
        expected[2][kBlockCol] = QStringLiteral("01.03.2010");
    }
    fillBlockDates(grid);
    QCOMPARE(rowsOf(grid.cells()), expected);

    // the headers the pass looks for are those kvelta's header sets
    const QStringList segments = kveltaProfile().loadHeader.source().split(QLatin1Char('|'));
    // The load header is a regular expression with one segment per column joined by '|', each
    // segment anchored with '^'. Columns 2 and 3 must name these same headers.
    QCOMPARE(segments.value(kActivationCol),
             QLatin1Char('^') + QString::fromUtf8(kActivationHeader));
    QCOMPARE(segments.value(kBlockCol), QLatin1Char('^') + QString::fromUtf8(kBlockDateHeader));
}

// Runs the test class without a GUI application object.
QTEST_GUILESS_MAIN(TestBlockDates)
// ---- the pass over written rows and the kept due states -----------------------

namespace {

// Today for the deadlines: block dates of activations in 2023 to 2025 fall
// before it and after it, those of May 2024 near it.
const QDate kToday(2025, 6, 10);

// A kvelta grid of 24 data rows as a load leaves it: activation dates of
// three years, empty rows, texts that are no date, equal keys in column 0.
void buildJournal(GridModel& grid) {
    // The format string, due rule and fixed clock have to be set before the cells are filled, so
    // that the grid works out due states as the rows are written.
    grid.setFormatString(kveltaProfile().loadHeader);
    grid.setDueRule(kveltaProfile().due);
    grid.setDueClock([] { return kToday; });
    grid.setRows(25);
    for (int r = 1; r < grid.rows(); ++r) {
        // Column 0 repeats the values 0 to 4, so sorting by it meets equal keys.
        grid.setCellText(r, 0, QString::number(r % 5));
        grid.setCellText(r, 1, QStringLiteral("рег%1").arg(r));
        // For example, row 1 gets 8.6.2024, row 2 gets 15.11.2025 and row 3 gets 22.4.2023. Rows
        // 6, 18 and 24 are then cleared, and rows 7, 14 and 21 get a non-date.
        QString activation = QStringLiteral("%1.%2.%3")
                                 .arg(1 + (r * 7) % 28)
                                 .arg(1 + (r * 5) % 12)
                                 .arg(2023 + r % 3);
        if (r % 6 == 0)
            activation.clear();
        if (r % 7 == 0)
            activation = QStringLiteral("не дата");
        // block dates in the month after today's: near
        if (r == 10 || r == 12)
            activation = QStringLiteral("%1.05.2024").arg(r);
        grid.setCellText(r, kActivationCol, activation);
        if (r % 4 == 0)
            grid.setCellText(r, kBlockCol, QStringLiteral("01.01.2000"));
        grid.setCellText(r, 6, QStringLiteral("Владелец %1").arg(25 - r));
    }
}

// r,c from "r,c".
std::pair<int, int> placeOf(const QString& text) {
    const QStringList parts = text.split(QLatin1Char(','));
    // Missing or non-numeric parts give 0 through value() and toInt(). Steps such as "u" or "s0"
    // still parse, and for sort, column and row steps the first number serves as the argument.
    return {parts.value(0).toInt(), parts.value(1).toInt()};
}

}  // namespace

// After every click of a sequence of edits, undos and redos, the pass that
// went over the written rows only leaves the grid as the pass over every row
// would, and the kept due counts and the next due rows both ways agree with
// the same worked out over every row.
//
// Steps: k a click (the pass, which may make a step and so drop the steps to
// redo), t/e r,c=text typed / "Ввод", v r,c=a|b/c|d a
// paste (| between cells, / between rows), d r remove row r, a append a row,
// s c the header sort by column c, i c a blank column before c, m c the last
// column moved to c, x the last column removed, u undo, y redo.
void TestBlockDates::editsKeepTheWatchedState_data() {
    // Steps are separated by single spaces. Texts in these rows therefore contain no spaces, and
    // an empty text after '=' clears the cell.
    QTest::addColumn<QString>("steps");
    // Most sequences start with a click so that later edits meet block dates and due states
    // already worked out.
    QTest::newRow("activation typed") << "k t3,2=01.02.2024 k";
    QTest::newRow("activation typed away") << "k t3,2= k t3,2=5.5.2024 k";
    QTest::newRow("block date typed over") << "k t4,3=xx k e5,3= k";
    QTest::newRow("two rows typed before a click") << "k t3,2=1.1.2024 e5,2=abc k";
    QTest::newRow("typing undone and redone") << "k t3,2=01.02.2024 k u u k y y k u k";
    QTest::newRow("the pass step undone") << "k t3,2=01.02.2024 k u k u u k";
    QTest::newRow("paste over both date columns") << "k v2,2=1.3.2024|x/bad|/|01.01.2020 k u k y k";
    QTest::newRow("paste past the last row") << "k v23,2=5.5.2024|/6.6.2024|/7.7.2024| k u k y k";
    QTest::newRow("row typed, removed, back") << "k t6,2=02.02.2022 d6 k u k";
    QTest::newRow("row removed, back, typed") << "k d2 k u t2,2=03.03.2023 k";
    QTest::newRow("sorts around typing") << "k s0 k t1,2=04.04.2024 k s2 k u k u u k y y k";
    QTest::newRow("typed, sorted, clicked") << "k t7,2=09.09.2021 s6 k u k";
    QTest::newRow("sort by the dates") << "k t7,2=09.09.2021 s3 k t1,2=1.1.2023 s2 k";
    QTest::newRow("column before the dates") << "k i1 t3,3=10.10.2020 k u k y k u u k y k y k";
    QTest::newRow("column after the dates") << "k i5 t3,2=11.11.2019 k u k";
    QTest::newRow("last column moved before") << "k m1 k t3,3=1.1.2021 k u k u k";
    QTest::newRow("last column moved after") << "k m4 t3,2=1.1.2021 k u k";
    QTest::newRow("last column removed") << "k x k t2,2=1.1.2021 k u u k y y k";
    QTest::newRow("rows appended and typed") << "k a t25,2=12.12.2024 a k u u k";
    QTest::newRow("edits before the first click") << "t3,2=01.02.2024 d4 s0 k";
    QTest::newRow("many steps") << "k t1,2=1.1.2024 t2,2=2.2.2024 t3,3=3 d1 s1 k u u u y y k "
                                   "v1,2=1.1.2020|/2.2.2020|/3.3.2020| s2 k i0 k u k x k";
}

void TestBlockDates::editsKeepTheWatchedState() {
    QFETCH(QString, steps);
    const JournalProfile& profile = kveltaProfile();
    GridModel grid;
    buildJournal(grid);
    // Every edit goes through the history so that it can be undone and redone, and passes are
    // recorded as steps too.
    GridHistory history(grid);
    ScriptedServices services;

    std::vector<int> everyRow;
    const auto checkDue = [&](const QString& step) {
        // The index list runs from 0 through rows(), one more than the last row index, and is
        // rebuilt after each step because rows may have been added or removed.
        everyRow.resize(size_t(grid.rows()) + 1);
        std::iota(everyRow.begin(), everyRow.end(), 0);
        const QString found = keptDueDifferenceThroughTakes(grid, kToday, everyRow);
        QVERIFY2(found.isEmpty(),
                 qPrintable(QStringLiteral("after ") + step + QStringLiteral(": ") + found));
    };

    for (const QString& step : steps.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QChar kind = step.at(0);
        const QString rest = step.mid(1);
        // section() splits only at the first '=', so a text may itself contain '='. A step without
        // '=' gets an empty text.
        const QString text = rest.section(QLatin1Char('='), 1);
        const auto [r, c] = placeOf(rest.section(QLatin1Char('='), 0, 0));
        if (kind == u'k') {
            // The click runs the profile's own pass through the history, which covers only the
            // rows written since the last pass.
            history.runPass(profile.ownPass);
            // the pass over every row finds nothing left to write
            const QList<QStringList> passed = rowsOf(grid.cells());
            // Running the pass over every row afterwards must change nothing, which shows that the
            // limited pass missed no row.
            fillAllBlockDates(grid);
            QVERIFY2(rowsOf(grid.cells()) == passed, qPrintable(QStringLiteral("after ") + step));
        } else if (kind == u't' || kind == u'e') {
            QVERIFY(grid.select(r, c, r, c));
            // "t" types into the cell as a user would, while "e" writes the cell through the
            // history's Enter path.
            QVERIFY(kind == u't' ? history.typeIntoCell(text) : history.writeCell(text));
        } else if (kind == u'v') {
            QVERIFY(grid.select(r, c, r, c));
            // The scripted services get their reply ahead of the paste.
            services.reply(true);
            QString block = text;
            // The step syntax avoids tabs and newlines, which are restored here to form a
            // tab-separated block of rows.
            block.replace(QLatin1Char('|'), QLatin1Char('\t'))
                .replace(QLatin1Char('/'), QLatin1Char('\n'));
            QVERIFY(pasteBlock(history, block, profile, services));
        } else if (kind == u'd') {
            QVERIFY(grid.select(r, 0, r, 0));
            history.removeSelectedRow();
        } else if (kind == u'a') {
            history.appendRow();
        } else if (kind == u's') {
            // The number after 's' is the column to sort by, parsed into r by placeOf.
            history.sortByHeader(profile, r);
        } else if (kind == u'i') {
            // Column edits act at the selected column, so the cell in row 1 of that column is
            // selected first.
            QVERIFY(grid.select(1, r, 1, r));
            history.insertBlankColumn();
        } else if (kind == u'm') {
            QVERIFY(grid.select(1, r, 1, r));
            history.moveLastColumn();
        } else if (kind == u'x') {
            history.removeLastColumn();
        } else if (kind == u'u') {
            QVERIFY(history.canUndo());
            history.undo();
        } else if (kind == u'y') {
            QVERIFY(history.canRedo());
            history.redo();
        } else {
            QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
        }
        // The due bookkeeping is checked after every step, not only after clicks, so a bad
        // intermediate state is reported with the step that caused it.
        checkDue(step);
        // QVERIFY2 inside the lambda returns only from the lambda, so a failure is caught here to
        // stop replaying further steps.
        if (QTest::currentTestFailed())
            return;
    }
    // the last click left the grid with its block dates, rows of both due
    // states among them while they stand in their column
    QVERIFY(steps.endsWith(QLatin1Char('k')));
    // If a column edit left another header above column 3, the due counts are not required to show
    // both states.
    if (grid.cellText(0, kBlockCol) == QString::fromUtf8(kBlockDateHeader)) {
        QVERIFY(grid.dueCounts().overdue > 0);
        QVERIFY(grid.dueCounts().near > 0);
    }
}

#include "test_block_dates.moc"
