// Blocks of cells through the clipboard's text, each beside the command it is
// held to:
//   Paste/...      a 100,000-row kvelta journal's text pasted into a grid
//                  fresh from start-up, as ';'-separated records and as
//                  tab-separated ones, undo step included;
//   PasteFloor     the load of the same bytes as the current journal;
//   Copy           every row of a 1,000,000-row journal to clipboard text;
//   CopyFloor      the save's writer over the same rows.
// bench/run prints each case's ratio to its floor.
#include <benchmark/benchmark.h>

#include <QDir>
#include <QGuiApplication>
#include <QTemporaryDir>
#include <map>
#include <memory>

#include "block_commands.h"
#include "cell_table.h"
#include "clipboard_text.h"
#include "cp1251.h"
#include "grid_history.h"
#include "grid_model.h"
#include "journal_commands.h"
#include "journal_format.h"
#include "journal_generator.h"
#include "kvelta_program.h"
#include "scripted_services.h"

namespace {

using journal_bench::JournalKind;

const QString& workFolder() {
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/clipboard-bench-XXXXXX"));
    static const QString path = dir.path();
    return path;
}

const QByteArray& journalBytes(int rows) {
    static std::map<int, QByteArray> bytes;
    QByteArray& b = bytes[rows];
    if (b.isEmpty())
        b = journal_bench::generateJournal(JournalKind::Kvelta, rows);
    return b;
}

QString journalFolder(int rows) {
    const QString folder = workFolder() + QStringLiteral("/kvelta-%1").arg(rows);
    static std::map<int, bool> written;
    if (!written[rows]) {
        written[rows] =
            !journal_bench::writeJournalFile(folder, JournalKind::Kvelta, journalBytes(rows))
                 .isEmpty();
        if (!written[rows])
            qFatal("cannot write a journal into %s", qPrintable(folder));
    }
    return folder;
}

// kvelta's profile without its block-date pass, as the load below runs it
const JournalProfile& profileWithoutPass() {
    static const JournalProfile profile = [] {
        JournalProfile p = kveltaProfile();
        p.ownPass = {};
        return p;
    }();
    return profile;
}

// The journal's text as its records stand, or with tabs between the cells
QString pasteText(int rows, bool tabs) {
    QString text = cp1251::decode(journalBytes(rows));
    if (tabs) {
        text.replace(QStringLiteral(";\r\n"), QStringLiteral("\r\n"));
        text.replace(QLatin1Char(';'), QLatin1Char('\t'));
    }
    return text;
}

void setRowsProcessed(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// ---- paste --------------------------------------------------------------------

void BM_PasteFloor(benchmark::State& state) {
    const int rows = int(state.range(0));
    ScriptedServices services(journalFolder(rows));
    std::unique_ptr<GridModel> grid;
    for (auto _ : state) {
        state.PauseTiming();
        grid.reset();
        grid = std::make_unique<GridModel>();
        state.ResumeTiming();
        JournalSession session;
        loadCurrentJournal(*grid, profileWithoutPass(), services, session);
    }
    if (!grid || grid->rows() != rows + 1 || !services.messages.isEmpty())
        state.SkipWithError("the load did not give every row");
    state.SetBytesProcessed(state.iterations() * journalBytes(rows).size());
    setRowsProcessed(state);
}

void BM_Paste(benchmark::State& state, bool tabs) {
    const int rows = int(state.range(0));
    const QString text = pasteText(rows, tabs);
    ScriptedServices services;
    std::unique_ptr<GridModel> grid;
    std::unique_ptr<GridHistory> history;
    for (auto _ : state) {
        state.PauseTiming();
        history.reset();
        grid.reset();
        grid = std::make_unique<GridModel>();
        grid->setFormatString(profileWithoutPass().startHeader);
        history = std::make_unique<GridHistory>(*grid);
        state.ResumeTiming();
        pasteBlock(*history, text, profileWithoutPass(), services);
    }
    if (!grid || grid->rows() != rows + 1 || !services.messages.isEmpty() ||
        grid->cellText(rows, 1).isEmpty()) {
        state.SkipWithError("the paste did not give every row");
    }
    state.SetBytesProcessed(state.iterations() * journalBytes(rows).size());
    setRowsProcessed(state);
}

// ---- copy ---------------------------------------------------------------------

const CellTable& journalTable(int rows) {
    static std::map<int, CellTable> tables;
    auto found = tables.find(rows);
    if (found == tables.end()) {
        QByteArray bytes = journalBytes(rows);
        bytes.detach();
        found = tables.emplace(rows, readJournal(std::move(bytes), 7)).first;
    }
    return found->second;
}

void BM_CopyFloor(benchmark::State& state) {
    const CellTable& table = journalTable(int(state.range(0)));
    for (auto _ : state) {
        QByteArray bytes = writeJournal(table, 0, 7);
        benchmark::DoNotOptimize(bytes.data());
    }
    setRowsProcessed(state);
}

void BM_Copy(benchmark::State& state) {
    const CellTable& table = journalTable(int(state.range(0)));
    for (auto _ : state) {
        QByteArray text = writeClipboardText(table, 0, table.rowCount() - 1, 0, 6);
        benchmark::DoNotOptimize(text.data());
    }
    setRowsProcessed(state);
}

}  // namespace

BENCHMARK(BM_PasteFloor)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(BM_Paste, journal, false)
    ->Arg(100'000)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(BM_Paste, tabs, true)->Arg(100'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_CopyFloor)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Copy)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();
