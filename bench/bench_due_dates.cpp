// Due rows in journals of 10,000 to 1,000,000 rows: one screen of the kvelta
// window painted with the tints and without them, while scrolling; the
// counts of the header's tooltip, made afresh and kept; and the search of
// F8 in its worst case, where the only due row is the one above the current
// row, on the bare grid and through the dorvik window.
#include <benchmark/benchmark.h>

#include <QPixmap>
#include <QScrollBar>
#include <QTest>
#include <map>
#include <memory>

#include "cell_table.h"
#include "dorvik_program.h"
#include "grid_view.h"
#include "journal_file.h"
#include "journal_generator.h"
#include "kvelta_program.h"
#include "scripted_services.h"

namespace {

using journal_bench::JournalKind;

// Dates of the generated journals run from 2005 to 2027: on this day about
// half the rows are overdue and some near.
const QDate kToday(2016, 6, 15);
// A day before every date of the journals: nothing is due.
const QDate kLongAgo(1990, 1, 1);

const CellTable& journalTable(JournalKind kind, int rows) {
    static std::map<std::pair<JournalKind, int>, CellTable> tables;
    auto found = tables.find({kind, rows});
    if (found == tables.end()) {
        const JournalProfile& profile =
            kind == JournalKind::Kvelta ? kveltaProfile() : dorvikProfile();
        CellTable table = readJournal(journal_bench::generateJournal(kind, rows), profile.loadCols);
        found = tables.emplace(std::pair{kind, rows}, std::move(table)).first;
    }
    return found->second;
}

// A program's window shown offscreen with a generated journal loaded as the
// current-journal command leaves it.
struct LoadedWindow {
    ScriptedServices services;
    std::unique_ptr<JournalWindow> window;

    LoadedWindow(JournalKind kind, int rows) {
        services.setToday(kToday);
        const bool kvelta = kind == JournalKind::Kvelta;
        window = kvelta ? makeKveltaWindow(services) : makeDorvikWindow(services);
        GridModel& grid = window->grid();
        grid.setFormatString(kvelta ? kveltaProfile().loadHeader : dorvikProfile().loadHeader);
        grid.replaceDataRows(journalTable(kind, rows));
        grid.select(1, 0, 1, 0);
        window->show();
        QCoreApplication::processEvents();
    }
};

// Paints the grid's screen of rows once a page further down each time, as
// while scrolling with Page Down.
void BM_PaintScreen(benchmark::State& state, bool tints) {
    const int rows = int(state.range(0));
    LoadedWindow loaded(JournalKind::Kvelta, rows);
    GridModel& grid = loaded.window->grid();
    if (!tints)
        grid.setDueRule({});
    GridView* view = loaded.window->gridView();
    QScrollBar* bar = view->verticalScrollBar();
    const int page = std::max(bar->pageStep(), 1);
    int top = rows / 2;
    for (auto _ : state) {
        top = top + page < bar->maximum() ? top + page : 0;
        bar->setValue(top);
        QPixmap frame = view->viewport()->grab();
        benchmark::DoNotOptimize(frame);
    }
    const DueCounts counts = grid.dueCounts();
    state.counters["due"] = double(counts.total());
}

// The counts made afresh: the first hover over the deadline header after a change.
void BM_DueCounts(benchmark::State& state) {
    const int rows = int(state.range(0));
    GridModel grid;
    grid.replaceDataRows(journalTable(JournalKind::Kvelta, rows));
    grid.setDueRule(kveltaProfile().due);
    grid.setDueClock([] { return kToday; });
    DueCounts counts;
    for (auto _ : state) {
        state.PauseTiming();
        grid.setDueDays(kDefaultDueDays);  // drops the counts kept
        state.ResumeTiming();
        counts = grid.dueCounts();
    }
    if (counts.overdue < rows / 4)
        state.SkipWithError("too few overdue rows for a fair count");
    state.counters["overdue"] = counts.overdue;
    state.counters["near"] = counts.near;
}

// The counts again with nothing changed.
void BM_DueCountsKept(benchmark::State& state) {
    const int rows = int(state.range(0));
    GridModel grid;
    grid.replaceDataRows(journalTable(JournalKind::Kvelta, rows));
    grid.setDueRule(kveltaProfile().due);
    grid.setDueClock([] { return kToday; });
    grid.dueCounts();
    for (auto _ : state)
        benchmark::DoNotOptimize(grid.dueCounts());
}

// Makes row 1 the only due row of a grid where today is kLongAgo.
void onlyFirstRowDue(GridModel& grid) {
    for (const int c : grid.dueRule().columns)
        grid.setCellText(1, c, QString());
    grid.setCellText(1, grid.dueRule().columns.front(), QStringLiteral("10.01.1990"));
}

// F8 from row 2: every row down to the last is read, then row 1 is found.
void BM_NextDueRow(benchmark::State& state) {
    const int rows = int(state.range(0));
    GridModel grid;
    grid.replaceDataRows(journalTable(JournalKind::Kvelta, rows));
    grid.setDueRule(kveltaProfile().due);
    grid.setDueClock([] { return kLongAgo; });
    // the generated journal has wrong dates, where F8 would stop on its way
    grid.setDueStopsAtWrongDates(false);
    onlyFirstRowDue(grid);
    int found = -1;
    for (auto _ : state)
        found = grid.nextDueRow(2, false);
    if (found != 1)
        state.SkipWithError("the search did not find row 1");
}

// The same through the dorvik window: the key, the search, the move, the
// scroll and the entry box, repaint included.
void BM_F8Window(benchmark::State& state) {
    const int rows = int(state.range(0));
    LoadedWindow loaded(JournalKind::Dorvik, rows);
    loaded.services.setToday(kLongAgo);
    GridModel& grid = loaded.window->grid();
    onlyFirstRowDue(grid);
    for (auto _ : state) {
        state.PauseTiming();
        grid.select(2, 1, 2, 1);
        QCoreApplication::processEvents();
        state.ResumeTiming();
        QTest::keyClick(loaded.window->gridView(), Qt::Key_F8);
        QCoreApplication::processEvents();
    }
    if (grid.row() != 1)
        state.SkipWithError("F8 did not reach row 1");
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK_CAPTURE(BM_PaintScreen, tints, true)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(BM_PaintScreen, plain, false)->Apply(sizes)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DueCounts)->Apply(sizes);
BENCHMARK(BM_DueCountsKept)->Apply(sizes)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_NextDueRow)->Apply(sizes);
BENCHMARK(BM_F8Window)->Apply(sizes);
