// The search across every journal of a folder: a kvelta grid holding its
// current journal, and ten archive years of the same size in Archive/, each
// of other records. The search runs as the window runs it: the plan taken
// from the grid, the worker off the GUI thread, results handed back through
// the event loop, up to its end.
//
// SearchReadFloor is the read floor (read_floor.h) over the eleven files
// the search passes over: the current journal's and the ten archives'.
// Queries: a register's number that stands in one record of the oldest
// year (what a service centre asks first), an owner's name at the start of
// a cell, and a text found nowhere.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <memory>

#include "cell_table.h"
#include "grid_model.h"
#include "journal_file.h"
#include "journal_format.h"
#include "journal_generator.h"
#include "journal_search.h"
#include "kvelta_program.h"
#include "read_floor.h"

namespace {

using journal_bench::JournalKind;

constexpr int kArchiveYears = 10;
constexpr int kFirstYear = 2010;

const QString& workFolder() {
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/journal-search-bench-XXXXXX"));
    static const QString path = dir.path();
    return path;
}

// The files of journals of rows rows: the current journal, then the archive
// years of the same size. Written once a run.
QStringList searchedFiles(int rows) {
    return journal_bench::ensureYearsFolder(workFolder() + QStringLiteral("/kvelta-%1").arg(rows),
                                            rows, kArchiveYears, rows, kFirstYear);
}

QString searchFolder(int rows) {
    return QFileInfo(searchedFiles(rows).constFirst()).path();
}

// A grid holding the folder's current journal as a load leaves it.
std::unique_ptr<GridModel> loadedGrid(int rows) {
    auto grid = std::make_unique<GridModel>();
    QByteArray bytes;
    if (!readJournalFile(searchFolder(rows) + QStringLiteral("/thisyear.csv"), bytes).ok)
        qFatal("cannot read the current journal");
    grid->setFormatString(kveltaProfile().loadHeader);
    grid->replaceDataRows(readJournal(std::move(bytes), kveltaProfile().loadCols));
    // a grid the user has worked in: its texts no longer share the file's bytes
    grid->setCellText(1, 0, grid->cellText(1, 0) + QStringLiteral("#"));
    return grid;
}

// The register number of the middle record of the oldest archive year.
QString registerOfOldestYear(int rows) {
    QByteArray bytes;
    readJournalFile(searchFolder(rows) + QStringLiteral("/Archive/%1.csv").arg(kFirstYear), bytes);
    const CellTable table = readJournal(std::move(bytes), kveltaProfile().loadCols);
    return table.text(table.rowCount() / 2, 1);
}

void BM_SearchReadFloor(benchmark::State& state) {
    const QStringList files = searchedFiles(int(state.range(0)));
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

enum class Query { Register, OwnerAtStart, Nowhere };

void BM_SearchAllYears(benchmark::State& state, Query query) {
    const int rows = int(state.range(0));
    const QString folder = searchFolder(rows);
    const std::unique_ptr<GridModel> grid = loadedGrid(rows);
    QString text;
    text_match::Where where = text_match::Where::Anywhere;
    switch (query) {
        case Query::Register:
            text = registerOfOldestYear(rows);
            break;
        case Query::OwnerAtStart:
            text = QStringLiteral("ип ёлкин я. я.");
            where = text_match::Where::Start;
            break;
        case Query::Nowhere:
            text = QStringLiteral("Ярославль");
            break;
    }
    const TextMatcher matcher(text, where);
    const QString gridFile = folder + QStringLiteral("/thisyear.csv");
    JournalSearch search;
    int found = 0;
    for (auto _ : state) {
        QEventLoop loop;
        QObject::connect(&search, &JournalSearch::finished, &loop, &QEventLoop::quit);
        search.start(matcher, planSearch(*grid, kveltaProfile(), folder, gridFile));
        loop.exec();
        found = search.results()->count();
    }
    if (search.journalsDone() != kArchiveYears + 1 || !search.problems().isEmpty())
        state.SkipWithError("the search did not pass over every journal");
    state.counters["found"] = double(found);
    state.SetBytesProcessed(state.iterations() * journal_bench::bytesOf(searchedFiles(rows)));
}

void sizes(benchmark::internal::Benchmark* b) {
    b->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();
}

}  // namespace

BENCHMARK(BM_SearchReadFloor)->Apply(sizes);
BENCHMARK_CAPTURE(BM_SearchAllYears, register, Query::Register)->Apply(sizes);
BENCHMARK_CAPTURE(BM_SearchAllYears, owner, Query::OwnerAtStart)->Apply(sizes);
BENCHMARK_CAPTURE(BM_SearchAllYears, nowhere, Query::Nowhere)->Apply(sizes);
