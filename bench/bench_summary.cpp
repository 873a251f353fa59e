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

// The folder for a current journal of rows rows and the archive years, each
// from a seed of its own. Written once a run.
QString summaryFolder(int rows) {
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/journal-summary-bench-XXXXXX"));
    const QString folder = dir.path() + QStringLiteral("/kvelta-%1").arg(rows);
    if (QFileInfo::exists(folder + QStringLiteral("/Archive")))
        return folder;
    if (journal_bench::ensureJournalFile(folder, JournalKind::Kvelta, rows).isEmpty())
        qFatal("cannot write the current journal into %s", qPrintable(folder));
    const QString archive = folder + QLatin1Char('/') + QLatin1String(kArchiveFolder);
    QDir().mkpath(archive + QStringLiteral(".part"));
    for (int k = 0; k < kArchiveYears; ++k) {
        const QByteArray bytes = journal_bench::generateJournal(
            JournalKind::Kvelta, kArchiveRows, journal_bench::kDefaultSeed + uint64_t(k + 1));
        QFile file(archive + QStringLiteral(".part/%1.csv").arg(kFirstYear + k));
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write an archive into %s", qPrintable(archive));
    }
    // whole or not at all
    QDir().rename(archive + QStringLiteral(".part"), archive);
    return folder;
}

QStringList summaryFiles(int rows) {
    const QString folder = summaryFolder(rows);
    QStringList files{folder + QStringLiteral("/thisyear.csv")};
    for (int k = 0; k < kArchiveYears; ++k)
        files << folder + QStringLiteral("/Archive/%1.csv").arg(kFirstYear + k);
    return files;
}

qint64 bytesOf(const QStringList& files) {
    qint64 total = 0;
    for (const QString& file : files)
        total += QFileInfo(file).size();
    return total;
}

void BM_SummaryReadFloor(benchmark::State& state) {
    const QStringList files = summaryFiles(int(state.range(0)));
    for (auto _ : state) {
        std::ptrdiff_t ends = 0;
        for (const QString& file : files)
            ends += journal_bench::readFloorPass(file);
        benchmark::DoNotOptimize(ends);
    }
    state.SetBytesProcessed(state.iterations() * bytesOf(files));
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
    state.SetBytesProcessed(state.iterations() * bytesOf(summaryFiles(rows)));
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK(BM_SummaryReadFloor)->Apply(sizes);
BENCHMARK(BM_Summary)->Apply(sizes);
