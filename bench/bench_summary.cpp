// The summary of every journal of a folder: a kvelta grid of 1,000,000 rows
// holding its current journal, and ten archive years of 100,000 rows each in
// Archive/. The count runs as the window runs it: the plan taken from the
// grid, the worker off the GUI thread, the result handed back through the
// event loop.
//
// SummaryReadFloor is the read floor (read_floor.h) over the eleven files the
// summary stands for: the current journal's and the ten archives'.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <memory>

#include "grid_model.h"
#include "journal_file.h"
#include "journal_format.h"
#include "journal_generator.h"
#include "journal_summary.h"
#include "kvelta_program.h"
#include "read_floor.h"

namespace {

using journal_bench::JournalKind;

constexpr int kArchiveYears = 10;
constexpr int kArchiveRows = 100'000;
constexpr int kFirstYear = 2010;

// The files of a current journal of rows rows and the archive years, the
// current journal first. Written once a run.
QStringList summaryFiles(int rows) {
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/journal-summary-bench-XXXXXX"));
    return journal_bench::ensureYearsFolder(dir.path() + QStringLiteral("/kvelta-%1").arg(rows),
                                            rows, kArchiveYears, kArchiveRows, kFirstYear);
}

QString summaryFolder(int rows) {
    return QFileInfo(summaryFiles(rows).constFirst()).path();
}

void BM_SummaryReadFloor(benchmark::State& state) {
    const QStringList files = summaryFiles(int(state.range(0)));
    for (auto _ : state) {
        const std::ptrdiff_t ends = journal_bench::readFloorPass(files);
        if (ends < 0) {
            state.SkipWithError("cannot read the files");
            break;
        }
        benchmark::DoNotOptimize(ends);
    }
    state.SetBytesProcessed(state.iterations() * journal_bench::bytesOf(files));
}

void BM_Summary(benchmark::State& state) {
    const int rows = int(state.range(0));
    const QString folder = summaryFolder(rows);
    const QString gridFile = folder + QStringLiteral("/thisyear.csv");
    // the grid as a load leaves it, block dates filled by the program's pass
    GridModel grid;
    QByteArray bytes;
    if (!readJournalFile(gridFile, bytes).ok)
        qFatal("cannot read the current journal");
    const JournalProfile& profile = kveltaProfile();
    grid.setFormatString(profile.loadHeader);
    grid.replaceDataRows(readJournal(std::move(bytes), profile.loadCols));
    profile.ownPass(grid);
    SummaryCounter counter;
    size_t counted = 0;
    for (auto _ : state) {
        QEventLoop loop;
        QObject::connect(&counter, &SummaryCounter::finished, &loop, &QEventLoop::quit);
        counter.start(SummaryPlan{planSearch(grid, profile, folder, gridFile), QDate(2026, 12, 13),
                                  kDefaultDueDays},
                      profile.summary, profile.due);
        loop.exec();
        counted = counter.summary().datedUndated.size();
        for (const auto& [year, months] : counter.summary().years) {
            for (const SummaryRows& month : months)
                counted += month.size();
        }
    }
    if (counter.summary().journalsDone != kArchiveYears + 1 || counter.summary().stopped ||
        !counter.summary().problems.isEmpty())
        state.SkipWithError("the summary did not count every journal");
    state.counters["records"] = double(counted);
    state.SetBytesProcessed(state.iterations() * journal_bench::bytesOf(summaryFiles(rows)));
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK(BM_SummaryReadFloor)->Apply(sizes);
BENCHMARK(BM_Summary)->Apply(sizes);
