// Filling the grid model with a million rows of eight cells and reading them
// back.
#include <benchmark/benchmark.h>

#include "grid_model.h"

namespace {

constexpr int kRows = 1'000'000;
constexpr int kCols = 8;

// Each cell gets a distinct text; row 1, column 0 gives "Ячейка 1-0", ten UTF-16 units.
QString cellText(int r, int c) {
    return QStringLiteral("Ячейка %1-%2").arg(r).arg(c);
}

void fill(GridModel& grid) {
    grid.setCols(kCols);
    // One row more than kRows: row 0 is left to the header, and data rows run from 1 to kRows.
    grid.setRows(kRows + 1);
    grid.editCells(0, kCols - 1, [](CellTable& cells) {
        for (int r = 1; r <= kRows; ++r) {
            for (int c = 0; c < kCols; ++c)
                cells.setText(r, c, cellText(r, c));
        }
    });
}

void BM_FillGrid(benchmark::State& state) {
    for (auto _ : state) {
        GridModel grid;
        fill(grid);
        // Keeps the compiler from dropping the fill as unused work.
        benchmark::DoNotOptimize(grid.rows());
    }
}
// Three fixed iterations, since each one writes 8,000,000 cells.
BENCHMARK(BM_FillGrid)->Unit(benchmark::kMillisecond)->Iterations(3);

void BM_ReadGrid(benchmark::State& state) {
    GridModel grid;
    fill(grid);
    for (auto _ : state) {
        qsizetype total = 0;
        for (int r = 1; r <= kRows; ++r) {
            for (int c = 0; c < kCols; ++c)
                total += grid.cellText(r, c).size();
        }
        benchmark::DoNotOptimize(total);
    }
}
BENCHMARK(BM_ReadGrid)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
