// The block-date pass over a loaded kvelta journal of 1,000,000 units: the
// first pass after a load (column 3 empty) and a repeated one (column 3
// already right, as after every later grid click).
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <utility>
#include <vector>

#include "block_dates.h"
#include "cell_table.h"
#include "grid_model.h"
#include "large_pages.h"

namespace {

constexpr int kRows = 1'000'000;
constexpr int kCols = 7;
constexpr int kNonDateEvery = 100;  // about 1% of the units have no valid activation

// The data rows of a journal as a load builds them: every cell a byte range
// of one arena. Column 3 is left empty. Dates and other texts are
// deterministic.
CellTable journal() {
    // the arena in memory the system may back with large pages, as a load
    // reads a journal
    QByteArray arena;
    arena.reserve(qsizetype(kRows) * 60);
    large_pages::advise(arena.data(), size_t(arena.capacity()));
    std::vector<std::pair<qsizetype, qsizetype>> cells;
    cells.reserve(size_t(kRows) * kCols);
    uint32_t seed = 12345;
    const auto next = [&seed] {
        seed = seed * 1664525u + 1013904223u;
        return seed >> 8;
    };
    char buf[32];
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < kCols; ++c) {
            int n = 0;
            switch (c) {
                case 0:
                    n = std::snprintf(buf, sizeof buf, "%d", r + 1);
                    break;
                case 1:
                    n = std::snprintf(buf, sizeof buf, "%08u", next() % 100000000u);
                    break;
                case 2:
                    if (r % kNonDateEvery == kNonDateEvery - 1) {
                        n = std::snprintf(buf, sizeof buf, "%s", r % 2 ? "31.02.2009" : "---");
                    } else {
                        const uint32_t v = next();
                        // 1.1.2000 to 28.12.2019; some without leading zeros
                        const int day = int(v % 28) + 1;
                        const int month = int(v / 28 % 12) + 1;
                        const int year = 2000 + int(v / 336 % 20);
                        n = std::snprintf(buf, sizeof buf, v % 5 ? "%02d.%02d.%04d" : "%d.%d.%04d",
                                          day, month, year);
                    }
                    break;
                case 3:
                    break;
                default:
                    n = std::snprintf(buf, sizeof buf, "text %u", next() % 1000u);
                    break;
            }
            cells.emplace_back(arena.size(), n);
            arena.append(buf, n);
        }
    }
    CellTable::Builder builder(arena);
    size_t i = 0;
    for (int r = 0; r < kRows; ++r) {
        builder.beginRow();
        for (int c = 0; c < kCols; ++c, ++i)
            builder.addCell(cells[i].first, cells[i].second);
    }
    return builder.finish(kCols);
}

const CellTable& loadedJournal() {
    static const CellTable table = journal();
    return table;
}

// A grid holding a private copy of the journal, so that the pass's writes
// do not first have to copy a shared arena.
void load(GridModel& grid) {
    CellTable table = loadedJournal();
    table.setText(0, 3, u"x");  // makes the arena the table's own
    table.setText(0, 3, QStringView());
    grid.setCols(kCols);
    grid.replaceDataRows(std::move(table));
    // the journal's columns in their places, as a load leaves them
    grid.setCellText(0, 2, QString::fromUtf8(kActivationHeader));
    grid.setCellText(0, 3, QString::fromUtf8(kBlockDateHeader));
}

void BM_FirstPass(benchmark::State& state) {
    std::unique_ptr<GridModel> grid;
    for (auto _ : state) {
        state.PauseTiming();
        grid.reset();  // freeing the last grid stays out of the timing
        grid = std::make_unique<GridModel>();
        load(*grid);
        state.ResumeTiming();
        fillBlockDates(*grid);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_RepeatPass(benchmark::State& state) {
    GridModel grid;
    load(grid);
    fillBlockDates(grid);
    const qsizetype arenaBytes = grid.cells().storedBytes();
    for (auto _ : state) {
        fillBlockDates(grid);
    }
    if (grid.cells().storedBytes() != arenaBytes)
        state.SkipWithError("a repeated pass wrote");
    state.SetItemsProcessed(state.iterations() * kRows);
}

void BM_BlockDateFor(benchmark::State& state) {
    const QString texts[] = {QStringLiteral("15.03.2009"), QStringLiteral("1.2.2009"),
                             QStringLiteral("31.02.2009"), QStringLiteral("29.02.2008")};
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(blockDateFor(texts[i++ & 3]));
    }
    state.SetItemsProcessed(state.iterations());
}

}  // namespace

BENCHMARK(BM_FirstPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_RepeatPass)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlockDateFor);

BENCHMARK_MAIN();
