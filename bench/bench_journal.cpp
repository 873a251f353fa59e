// A journal of 10,000, 100,000 and 1,000,000 rows through the programs'
// real commands: load, save, load with the first painted frame of the kvelta
// window, the block-date pass, the header sort, the prefix search, and the
// row and column commands, in the bare grid model and in the window.
//
// Undo and redo of the sort, a column removal and a row removal run on the
// same grids, with the memory their history keeps.
//
// Two floors put load and save in proportion: reading the file, decoding it
// through a 256-entry table and finding every field's end; and encoding a
// ready UTF-16 text through a reverse table and writing it to a file.
//
// Journals are generated once per run into a temporary folder; the page
// cache is warm when they are read.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPixmap>
#include <QTemporaryDir>
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "block_dates.h"
#include "cell_table.h"
#include "cp1251.h"
#include "dorvik_program.h"
#include "edit_commands.h"
#include "file_operations.h"
#include "grid_history.h"
#include "grid_model.h"
#include "journal_backup.h"
#include "journal_commands.h"
#include "journal_file.h"
#include "journal_generator.h"
#include "journal_window.h"
#include "kvelta_program.h"
#include "large_pages.h"
#include "recovery_copy.h"

#include "read_floor.h"
#include "scripted_services.h"
#include "search_sort_commands.h"

namespace {

using journal_bench::JournalKind;

constexpr int kKveltaActivationCol = 2;
constexpr int kKveltaOwnerCol = 6;
// Begins the serial of the last row only: every other serial is digits.
const QString kLastRowPrefix = QStringLiteral("ЯЯ-");

// ---- journals on disk and in memory -------------------------------------------

const QString& workFolder() {
    static QTemporaryDir dir(QDir::tempPath() + QStringLiteral("/journal-bench-XXXXXX"));
    static const QString path = dir.path();
    return path;
}

const char* kindName(JournalKind kind) {
    return kind == JournalKind::Kvelta ? "kvelta" : "dorvik";
}

const JournalProfile& profileOf(JournalKind kind) {
    return kind == JournalKind::Kvelta ? kveltaProfile() : dorvikProfile();
}

// The folder holding the generated journal of rows rows as the program's
// current journal.
QString journalFolder(JournalKind kind, int rows) {
    const QString folder =
        workFolder() + QStringLiteral("/%1-%2").arg(QLatin1String(kindName(kind))).arg(rows);
    static std::map<std::pair<JournalKind, int>, bool> written;
    bool& done = written[{kind, rows}];
    if (!done) {
        done = !journal_bench::ensureJournalFile(folder, kind, rows).isEmpty();
        if (!done)
            qFatal("cannot write a journal into %s", qPrintable(folder));
    }
    return folder;
}

QString journalPath(JournalKind kind, int rows) {
    return journalFolder(kind, rows) + QLatin1Char('/') + journal_bench::journalFileName(kind);
}

// A folder that saves write into, away from the generated journals.
QString saveFolder(JournalKind kind, int rows) {
    const QString folder =
        workFolder() + QStringLiteral("/save-%1-%2").arg(QLatin1String(kindName(kind))).arg(rows);
    QDir().mkpath(folder);
    return folder;
}

QByteArray readAll(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", qPrintable(path));
    return file.readAll();
}

// The data rows of the generated journal as a load builds them, from bytes
// read the way a load reads them (into memory the system may back with large
// pages); read once.
const CellTable& journalTable(JournalKind kind, int rows) {
    static std::map<std::pair<JournalKind, int>, CellTable> tables;
    auto found = tables.find({kind, rows});
    if (found == tables.end()) {
        QByteArray bytes;
        if (!readJournalFile(journalPath(kind, rows), bytes).ok)
            qFatal("cannot read the generated journal");
        CellTable table = readJournal(std::move(bytes), profileOf(kind).loadCols);
        found = tables.emplace(std::pair{kind, rows}, std::move(table)).first;
    }
    return found->second;
}

// A copy of table with an arena of its own, as a loaded grid has: without it
// the first write into the copy would copy the whole shared arena.
CellTable ownCopy(const CellTable& table) {
    CellTable copy = table;
    const QString first = copy.text(0, 0);
    copy.setText(0, 0, u"#");
    copy.setText(0, 0, first);
    return copy;
}

// Puts the grid in the state a load leaves: the load header and the journal's
// rows; the current cell at (1, 0).
void fillGrid(GridModel& grid, JournalKind kind, int rows) {
    grid.setFormatString(profileOf(kind).loadHeader);
    grid.replaceDataRows(ownCopy(journalTable(kind, rows)));
    grid.select(1, 0, 1, 0);
}

void settle() {
    QCoreApplication::processEvents();
}

// A kvelta grid with the journal loaded, either a bare model or the grid of
// the real window shown offscreen.
class GridHost {
  public:
    GridHost(int rows, bool inWindow) : rows_(rows) {
        services_.setProgramFolder(journalFolder(JournalKind::Kvelta, rows));
        if (inWindow) {
            window_ = makeKveltaWindow(services_);
            window_->show();
            settle();
        } else {
            model_ = std::make_unique<GridModel>();
        }
        reload();
    }

    GridModel& grid() { return window_ ? window_->grid() : *model_; }
    // The history the window keeps, or one over the bare model.
    GridHistory& history() {
        if (window_)
            return window_->history();
        if (!history_)
            history_ = std::make_unique<GridHistory>(*model_);
        return *history_;
    }
    ScriptedServices& services() { return services_; }
    // Lets the window react to what the last command did, painting included.
    void settleWindow() {
        if (window_)
            settle();
    }
    void reload() {
        fillGrid(grid(), JournalKind::Kvelta, rows_);
        // as a load: the history starts again
        history().restart();
        settleWindow();
    }

  private:
    int rows_;
    ScriptedServices services_;
    std::unique_ptr<JournalWindow> window_;
    std::unique_ptr<GridModel> model_;
    std::unique_ptr<GridHistory> history_;  // declared after the model: goes first
};

void setRowsProcessed(benchmark::State& state) {
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

// ---- floors -------------------------------------------------------------------

// Read: the whole file, decoded through the 256-entry table into one UTF-16
// buffer, and the offset of every ';' and line-end character (read_floor.h).
void BM_ReadFloor(benchmark::State& state, JournalKind kind) {
    const int rows = int(state.range(0));
    const QString path = journalPath(kind, rows);
    std::ptrdiff_t fieldEnds = 0;
    for (auto _ : state) {
        fieldEnds = journal_bench::readFloorPass(path);
        if (fieldEnds < 0) {
            state.SkipWithError("cannot read the journal");
            break;
        }
        benchmark::DoNotOptimize(fieldEnds);
    }
    state.counters["fieldEnds"] = double(fieldEnds);
    state.SetBytesProcessed(state.iterations() * QFileInfo(path).size());
    setRowsProcessed(state);
}

// The code page's reverse table: 256 pages of 256 bytes, a page for each high
// byte of a UTF-16 unit that the code page uses.
class ReverseTable {
  public:
    ReverseTable() {
        const std::array<char16_t, 256>& decode = cp1251::decodeTable();
        for (int b = 255; b >= 0; --b) {
            const char16_t c = decode[size_t(b)];
            auto& page = pages_[c >> 8];
            if (!page) {
                page = std::make_unique<std::array<unsigned char, 256>>();
                page->fill('?');
            }
            (*page)[c & 0xFF] = static_cast<unsigned char>(b);
        }
        for (size_t i = 0; i < pages_.size(); ++i)
            index_[i] = pages_[i].get();
    }
    unsigned char operator()(char16_t c) const {
        const auto* page = index_[c >> 8];
        return page ? (*page)[c & 0xFF] : '?';
    }

  private:
    std::array<std::unique_ptr<std::array<unsigned char, 256>>, 256> pages_;
    std::array<const std::array<unsigned char, 256>*, 256> index_{};
};

// Write: the journal's text, already UTF-16 and already laid out with its
// ';' and line ends, encoded through the reverse table and written to a file.
void BM_WriteFloor(benchmark::State& state, JournalKind kind) {
    const int rows = int(state.range(0));
    const QString text = cp1251::decode(readAll(journalPath(kind, rows)));
    const QString path = saveFolder(kind, rows) + QStringLiteral("/floor.csv");
    const ReverseTable reverse;
    for (auto _ : state) {
        const qsizetype n = text.size();
        QByteArray bytes(n, Qt::Uninitialized);
        large_pages::advise(bytes.data(), size_t(n));
        const auto* src = reinterpret_cast<const char16_t*>(text.constData());
        char* dst = bytes.data();
        for (qsizetype i = 0; i < n; ++i)
            dst[i] = char(reverse(src[i]));
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            file.write(bytes) != bytes.size()) {
            state.SkipWithError("cannot write the floor's file");
            break;
        }
        file.close();
    }
    state.SetBytesProcessed(state.iterations() * text.size());
    setRowsProcessed(state);
}

// ---- load and save ------------------------------------------------------------

// The current-journal command into a fresh grid, up to the grid ready to be
// shown. Freeing the previous grid is not timed.
void BM_Load(benchmark::State& state, JournalKind kind) {
    const int rows = int(state.range(0));
    ScriptedServices services(journalFolder(kind, rows));
    std::unique_ptr<GridModel> grid;
    for (auto _ : state) {
        state.PauseTiming();
        grid.reset();
        grid = std::make_unique<GridModel>();
        state.ResumeTiming();
        JournalSession session;
        loadCurrentJournal(*grid, profileOf(kind), services, session);
    }
    if (!grid || grid->rows() != rows + 1 || !services.messages.isEmpty())
        state.SkipWithError("the load did not give every row");
    setRowsProcessed(state);
}

// The load's two steps alone: the file into bytes, the bytes into cells.
void BM_ReadJournalFile(benchmark::State& state, JournalKind kind) {
    const QString path = journalPath(kind, int(state.range(0)));
    for (auto _ : state) {
        QByteArray bytes;
        readJournalFile(path, bytes);
        benchmark::DoNotOptimize(bytes.data());
    }
    setRowsProcessed(state);
}

void BM_ReadJournal(benchmark::State& state, JournalKind kind) {
    const QByteArray source = readAll(journalPath(kind, int(state.range(0))));
    std::unique_ptr<CellTable> table;
    for (auto _ : state) {
        state.PauseTiming();
        table.reset();
        QByteArray bytes(source.constData(), source.size());  // a private copy, as a read gives
        state.ResumeTiming();
        table =
            std::make_unique<CellTable>(readJournal(std::move(bytes), profileOf(kind).loadCols));
    }
    setRowsProcessed(state);
}

// Writes the removals made before a timed save through to the disk, with the
// folder of the file at path: the file system's freeing of a large file's
// blocks falls on neither the save with a backup nor the one without (a
// user's saves come seconds apart, and the system writes them meanwhile).
void settleRemovals(const QString& path) {
    fileOperations().syncFolder(QFileInfo(path).absolutePath());
}

// The save command: the grid's data rows to the current journal on disk,
// where no journal is yet (a save that replaces one backs it up first: see
// BM_SaveWithBackup).
void BM_Save(benchmark::State& state, JournalKind kind) {
    const int rows = int(state.range(0));
    GridModel grid;
    fillGrid(grid, kind, rows);
    ScriptedServices services(saveFolder(kind, rows));
    const QString journal = currentJournalPath(profileOf(kind), services);
    JournalSession session;
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(journal);
        settleRemovals(journal);
        state.ResumeTiming();
        saveJournal(grid, profileOf(kind), services, session);
    }
    const QString saved =
        saveFolder(kind, rows) + QLatin1Char('/') + journal_bench::journalFileName(kind);
    if (!services.messages.isEmpty() ||
        QFileInfo(saved).size() != QFileInfo(journalPath(kind, rows)).size()) {
        state.SkipWithError("the save did not write the journal back as it was read");
    }
    setRowsProcessed(state);
}

// The save command over an existing journal: the grid's rows written, the
// journal replaced kept as the backup (by an exchange, or copied or cloned
// where the file system offers no exchange), then the oldest backups beyond
// ten removed (the folder holds ten backups before the first timed save, so
// that every save removes one: renamed in the save, removed on a worker
// thread after it). One cell changes between saves, untimed, as a
// journal that was edited: a journal the same as its newest backup gets no
// new one. The label names the way the backups were made on this file system.
void BM_SaveWithBackup(benchmark::State& state, JournalKind kind) {
    const int rows = int(state.range(0));
    GridModel grid;
    fillGrid(grid, kind, rows);
    const QString folder = saveFolder(kind, rows) + QStringLiteral("/with-backup");
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    ScriptedServices services(folder);
    JournalSession session;
    saveJournal(grid, profileOf(kind), services, session);  // the journal each save replaces
    // a folder that already keeps its ten backups, as a user's does after ten
    // saves: each save then also removes the oldest
    const QString journal = currentJournalPath(profileOf(kind), services);
    const QString backups = folder + QLatin1Char('/') + QLatin1String(kBackupFolder);
    QDir().mkpath(backups);
    const QDateTime earlier = QDateTime::currentDateTime().addDays(-1);
    // written through to the disk, so that their flushes do not fall into the
    // timed saves
    const QByteArray bytes = readAll(journal);
    for (int n = 1; n <= kBackupsKept; ++n)
        saveJournalFile(backups + QLatin1Char('/') + backupFileName(journal, earlier, n), bytes);
    const QString first = grid.cellText(1, 0);
    // the same length, so that the journal keeps its size
    QString other = first.isEmpty() ? QStringLiteral(" ") : first;
    other[0] = other[0] == QLatin1Char('Z') ? QLatin1Char('Y') : QLatin1Char('Z');
    // one edited save before the timed ones: the journal then differs from
    // its newest backup, as it does after every save of an edited journal,
    // and the first timed save does not find the journal the same as its
    // backups (a whole comparison, and no backup) where the others do not
    grid.setCellText(1, 0, other);
    saveJournal(grid, profileOf(kind), services, session);
    int round = 1;
    for (auto _ : state) {
        state.PauseTiming();
        // the oldest backup's removal, left to a worker thread by the save
        // before, ends between two saves as it does between a user's
        waitForPendingRemovals();
        settleRemovals(journal);
        grid.setCellText(1, 0, ++round % 2 ? other : first);
        state.ResumeTiming();
        saveJournal(grid, profileOf(kind), services, session);
    }
    waitForPendingRemovals();
    const int backupCount = int(QDir(backups).entryList(QDir::Files).size());
    if (!services.messages.isEmpty() || backupCount != kBackupsKept ||
        QFileInfo(journal).size() != QFileInfo(journalPath(kind, rows)).size()) {
        state.SkipWithError("the save did not back up and write the journal");
    }
    // the way this file system took: the journal replaced kept as the
    // backup, or a clone or a copy of it
    const QString probePath = journal + QStringLiteral(".probe");
    QFile::remove(probePath);
    QFile::copy(journal, probePath);
    BackupMade probe =
        makeBackup(probePath, backups, QDateTime::currentDateTime(), BackupMethod::Replaced);
    saveJournalWithBackup(
        probePath, [](QIODevice& file) { return file.write("probe;\r\n") > 0; }, probe);
    state.SetLabel(probe.exchanged ? "backups by exchange"
                   : probe.cloned  ? "backups cloned"
                                   : "backups copied");
    setRowsProcessed(state);
}

// The save's two steps alone: the cells into bytes, the bytes onto disk.
void BM_WriteJournal(benchmark::State& state, JournalKind kind) {
    const int rows = int(state.range(0));
    const CellTable& table = journalTable(kind, rows);
    const int fields = profileOf(kind).savedFields.writerCount();
    for (auto _ : state) {
        QByteArray bytes = writeJournal(table, 0, fields);
        benchmark::DoNotOptimize(bytes.data());
    }
    setRowsProcessed(state);
}

void BM_SaveJournalFile(benchmark::State& state, JournalKind kind) {
    const int rows = int(state.range(0));
    const QByteArray bytes = readAll(journalPath(kind, rows));
    const QString path = saveFolder(kind, rows) + QStringLiteral("/replaced.csv");
    for (auto _ : state) {
        if (!saveJournalFile(path, bytes).ok) {
            state.SkipWithError("cannot save");
            break;
        }
    }
    setRowsProcessed(state);
}

// What a recovery copy costs the GUI thread: the snapshot of the cell
// storage handed to the writer's thread, and the next cell write, which then
// takes its own copy of the edits. The write itself runs on the other thread
// (BM_RecoveryCopyWrite) and is waited for untimed.
void BM_RecoveryCopyOnGuiThread(benchmark::State& state) {
    const int rows = int(state.range(0));
    GridModel grid;
    fillGrid(grid, JournalKind::Kvelta, rows);
    // edits of their own, as a grid that is worth a recovery copy has
    for (int r = 1; r < grid.rows(); r += 97)
        grid.setCellText(r, 3, QStringLiteral("01.12.2009"));
    const QString path = saveFolder(JournalKind::Kvelta, rows) + QStringLiteral("/recovery.csv");
    RecoveryWriter writer;
    int n = 0;
    for (auto _ : state) {
        writer.writeInBackground(grid.cells(), path);
        grid.setCellText(1, 0, QString::number(++n));
        state.PauseTiming();
        writer.wait();
        state.ResumeTiming();
    }
    if (QFileInfo(path).size() == 0)
        state.SkipWithError("no recovery copy written");
    setRowsProcessed(state);
}

// The recovery copy's write, off the GUI thread: every column to disk through
// the atomic save.
void BM_RecoveryCopyWrite(benchmark::State& state) {
    const int rows = int(state.range(0));
    GridModel grid;
    fillGrid(grid, JournalKind::Kvelta, rows);
    const QString path = saveFolder(JournalKind::Kvelta, rows) + QStringLiteral("/recovery.csv");
    RecoveryWriter writer;
    for (auto _ : state) {
        if (!writer.writeNow(grid.cells(), path)) {
            state.SkipWithError("cannot write the recovery copy");
            break;
        }
    }
    setRowsProcessed(state);
}

// The kvelta window offscreen: the current-journal command with its block-date
// pass, then the first frame painted. Building and showing the window is not
// timed.
void BM_LoadFirstFrame(benchmark::State& state) {
    const int rows = int(state.range(0));
    ScriptedServices services(journalFolder(JournalKind::Kvelta, rows));
    std::unique_ptr<JournalWindow> window;
    for (auto _ : state) {
        state.PauseTiming();
        window.reset();
        window = makeKveltaWindow(services);
        window->show();
        settle();
        state.ResumeTiming();
        JournalSession session;
        loadCurrentJournal(window->grid(), kveltaProfile(), services, session, &fillBlockDates);
        QPixmap frame = window->grab();
        benchmark::DoNotOptimize(frame);
    }
    if (!window || window->grid().rows() != rows + 1 || !services.messages.isEmpty())
        state.SkipWithError("the load did not give every row");
    if (qEnvironmentVariableIsSet("JOURNAL_BENCH_FRAME") && window)
        window->grab().save(qEnvironmentVariable("JOURNAL_BENCH_FRAME"));
    setRowsProcessed(state);
}

// ---- passes over the loaded grid ----------------------------------------------

// The block-date pass right after a load: the rows whose block date is
// missing get one.
void BM_BlockDates(benchmark::State& state) {
    const int rows = int(state.range(0));
    GridModel grid;
    for (auto _ : state) {
        state.PauseTiming();
        fillGrid(grid, JournalKind::Kvelta, rows);
        state.ResumeTiming();
        fillBlockDates(grid);
    }
    setRowsProcessed(state);
}

// The same pass again, as after every grid click: nothing to write.
void BM_BlockDatesRepeat(benchmark::State& state) {
    const int rows = int(state.range(0));
    GridModel grid;
    fillGrid(grid, JournalKind::Kvelta, rows);
    fillBlockDates(grid);
    for (auto _ : state) {
        fillBlockDates(grid);
    }
    setRowsProcessed(state);
}

// A click on a column's header: every data row sorted by that column.
void BM_SortByHeader(benchmark::State& state, int column) {
    const int rows = int(state.range(0));
    GridModel grid;
    for (auto _ : state) {
        state.PauseTiming();
        fillGrid(grid, JournalKind::Kvelta, rows);
        state.ResumeTiming();
        sortByHeader(grid, kveltaProfile(), column);
    }
    setRowsProcessed(state);
}

// The same click in the window: the sort as a step of the history (the row
// order it replaces kept for undo), whatever the grid works out after it,
// and the repaint. Against SortByHeader it shows what the window and the
// history add to the sort itself.
void BM_SortInWindow(benchmark::State& state, int column) {
    GridHost host(int(state.range(0)), true);
    GridHistory& history = host.history();
    for (auto _ : state) {
        history.sortByHeader(kveltaProfile(), column);
        host.settleWindow();
        state.PauseTiming();
        if (!history.canUndo()) {
            state.SkipWithError("the sort made no step");
            break;
        }
        history.undo();
        host.settleWindow();
        state.ResumeTiming();
    }
    setRowsProcessed(state);
}

// The search command on column 0 with a prefix that only the last row has.
void BM_SearchPrefix(benchmark::State& state) {
    const int rows = int(state.range(0));
    GridModel grid;
    fillGrid(grid, JournalKind::Kvelta, rows);
    grid.setCellText(rows, 0, kLastRowPrefix + QStringLiteral("000000000001"));
    ScriptedServices services;
    for (auto _ : state) {
        state.PauseTiming();
        services.answer(kLastRowPrefix);
        grid.select(1, 0, 1, 0);
        state.ResumeTiming();
        searchColumn(grid, services);
    }
    if (grid.row() != rows)
        state.SkipWithError("the search did not find the last row");
    setRowsProcessed(state);
}

// ---- row and column commands --------------------------------------------------
// Each runs on the bare grid model and in the window shown offscreen; in the
// window the time includes the window's reaction, repaint included.

void BM_InsertColumn(benchmark::State& state, bool inWindow) {
    GridHost host(int(state.range(0)), inWindow);
    GridHistory& history = host.history();
    for (auto _ : state) {
        history.insertBlankColumn();
        host.settleWindow();
        state.PauseTiming();
        history.undo();
        host.settleWindow();
        state.ResumeTiming();
    }
    setRowsProcessed(state);
}

// The last column to the current column's place: after as many moves as
// there are columns the grid is as it was.
void BM_MoveColumn(benchmark::State& state, bool inWindow) {
    GridHost host(int(state.range(0)), inWindow);
    GridHistory& history = host.history();
    for (auto _ : state) {
        history.moveLastColumn();
        host.settleWindow();
    }
    setRowsProcessed(state);
}

// Removes the owner column, full of text; the grid is loaded afresh between
// removals.
void BM_RemoveColumn(benchmark::State& state, bool inWindow) {
    GridHost host(int(state.range(0)), inWindow);
    GridModel& grid = host.grid();
    GridHistory& history = host.history();
    for (auto _ : state) {
        history.removeLastColumn();
        host.settleWindow();
        state.PauseTiming();
        host.reload();
        state.ResumeTiming();
    }
    if (grid.cols() != kveltaProfile().loadCols)
        state.SkipWithError("the grid was not reloaded");
    setRowsProcessed(state);
}

// Appends an empty row after the last one; each iteration appends one more.
void BM_AppendRow(benchmark::State& state, bool inWindow) {
    GridHost host(int(state.range(0)), inWindow);
    GridHistory& history = host.history();
    for (auto _ : state) {
        history.appendRow();
        host.settleWindow();
    }
    setRowsProcessed(state);
}

// Removes the first data row; each iteration removes the next one.
void BM_RemoveTopRow(benchmark::State& state, bool inWindow) {
    GridHost host(int(state.range(0)), inWindow);
    GridModel& grid = host.grid();
    for (auto _ : state) {
        grid.removeRow(1);
        host.settleWindow();
    }
    setRowsProcessed(state);
}

// ---- undo and redo ----------------------------------------------------------------

enum class HistoryStep { Sort, RemoveColumn, RemoveRow };

// One step done through the history, then undone (or, with redo, undone
// untimed and done again) once an iteration. The history's memory after the
// step is reported as historyBytes.
void BM_History(benchmark::State& state, HistoryStep step, bool redo, bool inWindow) {
    GridHost host(int(state.range(0)), inWindow);
    GridModel& grid = host.grid();
    GridHistory& history = host.history();
    grid.select(grid.rows() / 2, 0, grid.rows() / 2, 0);
    switch (step) {
        case HistoryStep::Sort:
            history.sortByHeader(kveltaProfile(), kKveltaOwnerCol);
            break;
        case HistoryStep::RemoveColumn:
            history.removeLastColumn();
            break;
        case HistoryStep::RemoveRow:
            history.removeSelectedRow();
            break;
    }
    host.settleWindow();
    if (!history.canUndo()) {
        state.SkipWithError("the step made no history");
        return;
    }
    state.counters["historyBytes"] = double(history.bytes());
    for (auto _ : state) {
        if (redo) {
            state.PauseTiming();
            history.undo();
            host.settleWindow();
            state.ResumeTiming();
            history.redo();
            host.settleWindow();
        } else {
            history.undo();
            host.settleWindow();
            state.PauseTiming();
            history.redo();
            host.settleWindow();
            state.ResumeTiming();
        }
    }
    setRowsProcessed(state);
}

// One "Ввод" into a cell, a step of its own, with the history already holding
// range(0) steps: what a push costs, which must not grow with the steps held.
// Each iteration adds a step, so the history holds range(0) to range(0) +
// 2,000 steps over the run.
void BM_HistoryPush(benchmark::State& state) {
    GridModel grid;
    grid.setCols(2);
    grid.setRows(3);
    GridHistory history(grid);
    const int live = int(state.range(0));
    for (int i = 0; i < live; ++i) {
        grid.select(1 + i % 2, 0, 1 + i % 2, 0);
        history.writeCell(QString::number(i));
    }
    int i = live;
    for (auto _ : state) {
        ++i;
        grid.select(1 + i % 2, 0, 1 + i % 2, 0);
        history.writeCell(QString::number(i));
    }
    if (history.steps() < live)
        state.SkipWithError("the history let steps go");
    state.counters["historyBytes"] = double(history.bytes());
}

// ---- registration -------------------------------------------------------------

void sizes(benchmark::internal::Benchmark* b) {
    b->Arg(10'000)->Arg(100'000)->Arg(1'000'000)->Unit(benchmark::kMillisecond)->UseRealTime();
}

// Ten row or column commands a run: the 1,000,000-row grid stays nearly as it
// was, and reloading between removals stays affordable.
void commandSizes(benchmark::internal::Benchmark* b) {
    sizes(b);
    b->Iterations(10);
}

}  // namespace

BENCHMARK_CAPTURE(BM_ReadFloor, kvelta, JournalKind::Kvelta)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Load, kvelta, JournalKind::Kvelta)->Apply(sizes);
BENCHMARK_CAPTURE(BM_ReadJournalFile, kvelta, JournalKind::Kvelta)->Apply(sizes);
BENCHMARK_CAPTURE(BM_ReadJournal, kvelta, JournalKind::Kvelta)->Apply(sizes);
BENCHMARK(BM_LoadFirstFrame)->Apply(sizes);
BENCHMARK_CAPTURE(BM_WriteFloor, kvelta, JournalKind::Kvelta)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Save, kvelta, JournalKind::Kvelta)->Apply(sizes);
BENCHMARK_CAPTURE(BM_WriteJournal, kvelta, JournalKind::Kvelta)->Apply(sizes);
BENCHMARK_CAPTURE(BM_SaveJournalFile, kvelta, JournalKind::Kvelta)->Apply(sizes);
BENCHMARK_CAPTURE(BM_SaveWithBackup, kvelta, JournalKind::Kvelta)->Apply(sizes);

BENCHMARK_CAPTURE(BM_ReadFloor, dorvik, JournalKind::Dorvik)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Load, dorvik, JournalKind::Dorvik)->Apply(sizes);
BENCHMARK_CAPTURE(BM_WriteFloor, dorvik, JournalKind::Dorvik)->Apply(sizes);
BENCHMARK_CAPTURE(BM_Save, dorvik, JournalKind::Dorvik)->Apply(sizes);

BENCHMARK(BM_RecoveryCopyOnGuiThread)->Apply(sizes);
BENCHMARK(BM_RecoveryCopyWrite)->Apply(sizes);
BENCHMARK(BM_BlockDates)->Apply(sizes);
BENCHMARK(BM_BlockDatesRepeat)->Apply(sizes);
BENCHMARK_CAPTURE(BM_SortByHeader, text, kKveltaOwnerCol)->Apply(sizes);
BENCHMARK_CAPTURE(BM_SortByHeader, date, kKveltaActivationCol)->Apply(sizes);
BENCHMARK_CAPTURE(BM_SortInWindow, text, kKveltaOwnerCol)->Apply(sizes);
BENCHMARK_CAPTURE(BM_SortInWindow, date, kKveltaActivationCol)->Apply(sizes);
BENCHMARK(BM_SearchPrefix)->Apply(sizes);

BENCHMARK_CAPTURE(BM_InsertColumn, model, false)->Apply(commandSizes);
BENCHMARK_CAPTURE(BM_InsertColumn, window, true)->Apply(commandSizes);
BENCHMARK_CAPTURE(BM_MoveColumn, model, false)->Apply(commandSizes);
BENCHMARK_CAPTURE(BM_MoveColumn, window, true)->Apply(commandSizes);
BENCHMARK_CAPTURE(BM_RemoveColumn, model, false)->Apply(commandSizes);
BENCHMARK_CAPTURE(BM_RemoveColumn, window, true)->Apply(commandSizes);
BENCHMARK_CAPTURE(BM_AppendRow, model, false)->Apply(commandSizes);
BENCHMARK_CAPTURE(BM_AppendRow, window, true)->Apply(commandSizes);
BENCHMARK_CAPTURE(BM_RemoveTopRow, model, false)->Apply(commandSizes);
BENCHMARK_CAPTURE(BM_RemoveTopRow, window, true)->Apply(commandSizes);

// the names keep their slashes unspaced, as bench/run reads them
// clang-format off
BENCHMARK_CAPTURE(BM_History, UndoSort/window, HistoryStep::Sort, false, true)->Apply(commandSizes);
BENCHMARK_CAPTURE(BM_History, RedoSort/window, HistoryStep::Sort, true, true)->Apply(commandSizes);
BENCHMARK_CAPTURE(BM_History, UndoRemoveColumn/window, HistoryStep::RemoveColumn, false, true)->Apply(commandSizes);
BENCHMARK_CAPTURE(BM_History, RedoRemoveColumn/window, HistoryStep::RemoveColumn, true, true)->Apply(commandSizes);
BENCHMARK_CAPTURE(BM_History, UndoRemoveRow/window, HistoryStep::RemoveRow, false, true)->Apply(commandSizes);
BENCHMARK_CAPTURE(BM_History, RedoRemoveRow/window, HistoryStep::RemoveRow, true, true)->Apply(commandSizes);
BENCHMARK_CAPTURE(BM_History, UndoSort/model, HistoryStep::Sort, false, false)->Apply(commandSizes);
// clang-format on
BENCHMARK(BM_HistoryPush)
    ->Arg(1'000)
    ->Arg(100'000)
    ->Iterations(2'000)
    ->Unit(benchmark::kMicrosecond);
