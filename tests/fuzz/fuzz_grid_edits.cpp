// libFuzzer target: the input is read as a sequence of the window's grid
// commands, each done through the grid's history (write a cell, append and
// remove rows, insert, remove and move columns, the header sort, the
// block-date pass, a pass that writes a run of equal texts, a paste of a
// clipboard text), undo and redo (several in a row, and new commands after
// undos), indices one past the end (refused without a change), saves through
// the streaming writer into memory and through the atomic save into a file,
// and loads of journals with long runs of equal keys (more than 16 rows, and
// sometimes more than 1,024), so that a sort that is not stable shows; a
// loaded journal may have one record longer than 64 KiB or than 256 bytes,
// with cells on both sides of that mark, or of a length between.
//
// Beside the grid runs a plain list of rows of strings; a stack of its
// snapshots, one for each place in the history's stack, tells what every
// undo and redo must bring back. The header sort is held to a sort by a key
// built plainly from the order's written rule, a paste to a plain reader of
// the clipboard's rule (tests/support). The block-date pass, which after its
// first run goes over the rows written since, is held to the pass over every
// plain row; the grid's kept due counts and next due rows to the same worked
// out over every row, also with one of its rows and one of its columns
// taken out and put back (a different one at each check). The cell storage
// compacts its edits after a
// few dead bytes and the history keeps a small memory bound, so that
// compactions meet taken rows and columns and the history lets steps go; one
// command makes a taken column meet them on purpose.
#include <fuzzer/FuzzedDataProvider.h>

#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <vector>

#include "block_commands.h"
#include "block_dates.h"
#include "cell_table.h"
#include "cp1251.h"
#include "due_dates.h"
#include "grid_history.h"
#include "grid_model.h"
#include "journal_file.h"
#include "journal_format.h"
#include "kept_due_check.h"
#include "kvelta_program.h"
#include "reference_readers.h"
#include "reference_sort.h"
#include "scripted_services.h"

namespace {

constexpr int kMaxRows = 40;  // grown by commands, the header row included
constexpr int kMaxCols = 10;
constexpr int kActivationCol = 2;
constexpr int kBlockCol = 3;

using Rows = std::vector<QStringList>;

// Today for the deadlines in column 3: the block date of 1.2.2009 is near,
// that of 29.02.2008 and the date 1.2.2009 itself are overdue.
const QDate kDueToday(2010, 3, 20);

// Pieces that texts are made of: Latin, Cyrillic, characters Windows-1251
// cannot hold (one a surrogate pair), dates for the block-date pass, numbers
// for the sort, separators and long texts.
const QStringList& pieces() {
    static const QStringList list = {
        QStringLiteral("a"),          QStringLiteral("Zz"),         QStringLiteral("Ёлкин"),
        QStringLiteral("ёж"),         QStringLiteral("ООО Тест"),   QStringLiteral(" "),
        QStringLiteral("12"),         QStringLiteral("-3,5"),       QStringLiteral("1.2.2009"),
        QStringLiteral("29.02.2008"), QStringLiteral("31.12.9998"), QStringLiteral("30.02.2009"),
        QStringLiteral(";"),          QStringLiteral("\r\n"),       QStringLiteral("\n"),
        QStringLiteral("\r"),         QStringLiteral("\u20AC"),     QStringLiteral("\u4E2D\u6587"),
        QStringLiteral("\U0001F600"), QString(300, QChar(u'Ж')),    QString(1000, QChar(u'q')),
    };
    return list;
}

QString makeText(FuzzedDataProvider& in) {
    QString text;
    const int n = in.ConsumeIntegralInRange(0, 3);
    for (int i = 0; i < n; ++i)
        text += pieces()[in.ConsumeIntegralInRange<int>(0, int(pieces().size()) - 1)];
    return text;
}

[[noreturn]] void fail(const char* step, const QString& what) {
    std::fprintf(stderr, "after %s: %s\n", step, qPrintable(what));
    std::abort();
}

// How many checks this input has had: each takes out and puts back another
// row and column, on grids of up to kMaxTakeRows rows.
int checks = 0;
constexpr int kMaxTakeRows = 100;

// The kept due states against the same worked out over every row, also with
// a row and a column taken out and put back.
void checkDue(const GridModel& grid, const char* step) {
    // on grids of a few dozen rows, where most steps go, the next due rows
    // from both ends and the current row, and a take; on the long loaded
    // ones, where each search and each take costs as much as many steps,
    // from the top and the current row only
    const int pick = checks++;
    QString found;
    if (grid.rows() > kMaxTakeRows) {
        found = keptDueDifference(grid, kDueToday, {0, grid.row()});
    } else {
        std::vector<int> rows;
        if (grid.rows() > 1)
            rows.push_back(1 + pick % (grid.rows() - 1));
        found = keptDueDifferenceTaking(grid, kDueToday,
                                        {0, 1, grid.row(), grid.rows() - 1, grid.rows()}, rows,
                                        {pick % grid.cols()});
    }
    if (!found.isEmpty())
        fail(step, found);
}

// After a step: the grid's shape and cells are those of rows, and its due
// states are right. Given onlyRow (a step that wrote no other row), only
// that row's cells are compared and the due states are left to the caller.
void check(const GridModel& grid, const Rows& rows, const char* step, int onlyRow = -1) {
    if (onlyRow < 0)
        checkDue(grid, step);
    const int cols = rows.empty() ? 0 : int(rows[0].size());
    if (grid.rows() != int(rows.size()) || grid.cols() != cols) {
        fail(step, QStringLiteral("grid %1 x %2, expected %3 x %4")
                       .arg(grid.rows())
                       .arg(grid.cols())
                       .arg(rows.size())
                       .arg(cols));
    }
    // compared where they are stored: a check after every step is most of
    // the target's time
    const std::array<char16_t, 256>& decode = cp1251::decodeTable();
    const auto same = [&decode](const CellText& got, const QString& want) {
        if (!got.isBytes())
            return got.wideView() == want;
        if (got.size() != want.size())
            return false;
        for (qsizetype i = 0; i < want.size(); ++i) {
            if (decode[uchar(got.bytes()[i])] != want[i].unicode())
                return false;
        }
        return true;
    };
    for (int r = onlyRow < 0 ? 0 : onlyRow; r < (onlyRow < 0 ? grid.rows() : onlyRow + 1); ++r) {
        for (int c = 0; c < cols; ++c) {
            const CellText got = grid.cells().cellText(r, c);
            if (!same(got, rows[size_t(r)][c])) {
                fail(step, QStringLiteral("cell (%1, %2) holds \"%3\", expected \"%4\"")
                               .arg(r)
                               .arg(c)
                               .arg(got.toString().left(40), rows[size_t(r)][c].left(40)));
            }
            if (grid.cells().isEmpty(r, c) != (got.size() == 0))
                fail(step, QStringLiteral("cell (%1, %2) is empty but has text").arg(r).arg(c));
        }
    }
}

Rows rowsOf(const GridModel& grid) {
    Rows rows(size_t(grid.rows()), QStringList(grid.cols()));
    for (int r = 0; r < grid.rows(); ++r) {
        for (int c = 0; c < grid.cols(); ++c)
            rows[size_t(r)][c] = grid.cellText(r, c);
    }
    return rows;
}

// The block-date pass over plain rows: only under the journal's headers, every
// row with an activation text.
void referenceBlockDates(Rows& rows) {
    if (rows.empty() || rows[0].size() <= kBlockCol || rows.size() < 2)
        return;
    if (rows[0][kActivationCol] != QString::fromUtf8(kActivationHeader) ||
        rows[0][kBlockCol] != QString::fromUtf8(kBlockDateHeader)) {
        return;
    }
    for (size_t r = 1; r < rows.size(); ++r) {
        const QString activation = rows[r][kActivationCol];
        if (!activation.isEmpty())
            rows[r][kBlockCol] = blockDateFor(activation);
    }
}

// The header sort over plain rows: every data row by column c, stable; then
// the empty columns past kvelta's header go, missing ones are added, the
// header's titles are set and the columns past them lose their titles.
void referenceHeaderSort(Rows& rows, int c) {
    std::stable_sort(rows.begin() + 1, rows.end(), [c](const QStringList& a, const QStringList& b) {
        return referenceCompareTexts(a[c], b[c]) < 0;
    });
    const HeaderFormat& header = kveltaProfile().loadHeader;
    const int wanted = header.columnCount();
    for (int k = int(rows[0].size()) - 1; k >= wanted; --k) {
        const bool empty = std::all_of(rows.begin() + 1, rows.end(),
                                       [k](const QStringList& row) { return row[k].isEmpty(); });
        if (empty) {
            for (QStringList& row : rows)
                row.removeAt(k);
        }
    }
    for (QStringList& row : rows) {
        while (row.size() < wanted)
            row << QString();
    }
    for (int k = 0; k < int(rows[0].size()); ++k)
        rows[0][k] = k < wanted ? header.title(k) : QString();
}

// A save of rows 1 on with fields fields a record (every column when
// negative), read back.
Rows referenceSaved(const Rows& rows, int fields, int* unencodable) {
    const int cols = int(rows[0].size());
    const int written = fields < 0 ? cols : fields;
    *unencodable = 0;
    Rows saved;
    for (size_t r = 1; r < rows.size(); ++r) {
        QStringList fresh;
        for (int c = 0; c < written; ++c) {
            const QString text = c < cols ? rows[r][c] : QString();
            QByteArray exact;
            if (!cp1251::encodeExact(text, exact))
                ++*unencodable;
            QString kept = text;
            kept.replace(QLatin1Char(';'), QLatin1Char(' '))
                .replace(QLatin1Char('\r'), QLatin1Char(' '))
                .replace(QLatin1Char('\n'), QLatin1Char(' '));
            fresh << cp1251::decode(cp1251::encodeLossy(kept));
        }
        saved.push_back(fresh);
    }
    return saved;
}

// The file the saves go to: in a folder of this run, in memory where the
// system offers one, so that the flushes of the atomic save cost little.
const QString& savePath() {
    static QTemporaryDir folder(QDir(QStringLiteral("/dev/shm")).exists()
                                    ? QStringLiteral("/dev/shm/fuzz_grid_edits-XXXXXX")
                                    : QDir::tempPath() + QStringLiteral("/fuzz_grid_edits-XXXXXX"));
    static const QString path = folder.filePath(QStringLiteral("thisyear.csv"));
    return path;
}

// A clipboard text: texts, tabs, ';', quotes and line ends.
QString makeClipboardText(FuzzedDataProvider& in) {
    static const QStringList marks = {
        QStringLiteral("\t"),   QStringLiteral(";"),  QStringLiteral("\""),
        QStringLiteral("\r\n"), QStringLiteral("\n"), QStringLiteral("\"\""),
    };
    QString text;
    const int n = in.ConsumeIntegralInRange(0, 12);
    for (int i = 0; i < n; ++i) {
        if (in.ConsumeBool())
            text += makeText(in);
        else
            text += marks[in.ConsumeIntegralInRange<int>(0, int(marks.size()) - 1)];
    }
    return text;
}

// A paste of text at (row, col) over plain rows: the block the plain reader
// reads, as wide as its widest record, written from (row, col) on, rows
// appended where it reaches past the last one and columns past the last one
// dropped; nothing when it would replace more than one filled cell and the
// user did not agree. The block-date pass follows.
void referencePaste(Rows& rows, const QString& text, int row, int col, bool replace) {
    const QList<QStringList> block = referenceClipboardRecords(text);
    qsizetype width = 0;
    for (const QStringList& record : block)
        width = std::max(width, record.size());
    const int cols = int(rows[0].size());
    width = std::min<qsizetype>(width, cols - col);
    if (block.isEmpty() || width <= 0)
        return;
    int filled = 0;
    for (int i = 0; i < block.size() && row + i < int(rows.size()); ++i) {
        for (int j = 0; j < width; ++j)
            filled += rows[size_t(row + i)][col + j].isEmpty() ? 0 : 1;
    }
    if (filled > 1 && !replace)
        return;
    for (int i = 0; i < block.size(); ++i) {
        if (row + i >= int(rows.size()))
            rows.emplace_back(qsizetype(cols));
        for (int j = 0; j < width; ++j)
            rows[size_t(row + i)][col + j] = block[i].value(j);
    }
    referenceBlockDates(rows);
}

// A journal of n records whose column key holds only a few texts, so that
// long runs of equal keys meet the sort, with its record number in column 0.
// Record longRow (when in range) has longBytes bytes in another column, and
// its later cells lie past them. The records' fields go to fields.
QByteArray longRunJournal(int n, int key, int kinds, int longRow, int longBytes, Rows& fields) {
    QByteArray bytes;
    const int longCol = key == 1 ? 2 : 1;
    const int endCol = key == 6 ? 5 : 6;
    fields.assign(size_t(n), QStringList(7, QString()));
    for (int r = 0; r < n; ++r) {
        QStringList& record = fields[size_t(r)];
        record[0] = QString::number(r);
        record[key] = QStringLiteral("k") + QString::number((r * 7) % kinds);
        if (r == longRow) {
            record[longCol] = QString(longBytes, QLatin1Char('x'));
            record[endCol] = QStringLiteral("end");
        }
        bytes += record.join(QLatin1Char(';')).toLatin1();
        bytes += ";\r\n";
    }
    return bytes;
}

// The history's stack beside the snapshots of the plain rows: states[i] is
// what the grid holds at stack index i.
struct Reference {
    std::deque<Rows> states;
    int index = 0;
    qint64 made = 0;  // the history's stepsMade() when last seen

    const Rows& now() const { return states[size_t(index)]; }

    void restart(const GridHistory& history, Rows rows) {
        states.assign(1, std::move(rows));
        index = 0;
        made = history.stepsMade();
    }

    // After a command whose expected result is expected: a step was made, or
    // the command changed nothing.
    void afterCommand(const GridHistory& history, const GridModel& grid, Rows expected,
                      const char* step, int onlyRow = -1) {
        const QUndoStack& stack = history.stack();
        const bool madeStep = history.stepsMade() != made;
        made = history.stepsMade();
        if (!madeStep) {
            if (stack.index() != index || stack.count() + 1 != qsizetype(states.size()))
                fail(step, QStringLiteral("the stack moved without a step"));
            check(grid, now(), step);
            check(grid, expected, step);
            return;
        }
        // the steps to redo go, the new step comes, the oldest may leave
        states.resize(size_t(index) + 1);
        states.push_back(std::move(expected));
        const qsizetype dropped = qsizetype(states.size()) - 1 - stack.count();
        if (dropped < 0 || stack.index() != stack.count())
            fail(step, QStringLiteral("the stack holds %1 steps at %2, expected %3")
                           .arg(stack.count())
                           .arg(stack.index())
                           .arg(states.size() - 1));
        if (stack.count() <
            std::min<qsizetype>(qsizetype(states.size()) - 1, GridHistory::kMinSteps))
            fail(step, QStringLiteral("fewer than the steps promised"));
        states.erase(states.begin(), states.begin() + dropped);
        index = int(stack.index());
        check(grid, now(), step, onlyRow);
    }

    void afterMove(const GridHistory& history, const GridModel& grid, int by, const char* step) {
        const QUndoStack& stack = history.stack();
        index = std::clamp(index + by, 0, int(states.size()) - 1);
        if (stack.index() != index || history.canUndo() != (index > 0) ||
            history.canRedo() != (index < int(states.size()) - 1) ||
            stack.count() + 1 != qsizetype(states.size())) {
            fail(step,
                 QStringLiteral("the stack is at %1, expected %2").arg(stack.index()).arg(index));
        }
        check(grid, now(), step);
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CellTable::setCompactionThreshold(64);
    FuzzedDataProvider in(data, size);
    checks = 0;

    GridModel grid;
    grid.setDueRule(DueRule{{kBlockCol}, {kActivationCol}, QStringLiteral("x")});
    grid.setDueClock([] { return kDueToday; });
    GridHistory history(grid);
    // a small bound: the history lets its oldest steps go
    history.setMaxBytes(in.ConsumeBool() ? 4096 : GridHistory::kMaxBytes);
    const int startCols = in.ConsumeIntegralInRange(1, 8);
    const int startRows = in.ConsumeIntegralInRange(1, 6);
    grid.setCols(startCols);
    grid.setRows(startRows);
    if (startCols > kBlockCol) {
        grid.setCellText(0, kActivationCol, QString::fromUtf8(kActivationHeader));
        grid.setCellText(0, kBlockCol, QString::fromUtf8(kBlockDateHeader));
    }
    Reference ref;
    ref.restart(history, rowsOf(grid));
    Rows expectedStart(size_t(startRows), QStringList(startCols, QString()));
    if (startCols > kBlockCol) {
        expectedStart[0][kActivationCol] = QString::fromUtf8(kActivationHeader);
        expectedStart[0][kBlockCol] = QString::fromUtf8(kBlockDateHeader);
    }
    check(grid, expectedStart, "start");

    while (in.remaining_bytes() > 0) {
        const Rows& now = ref.now();
        const int cols = int(now[0].size());
        const int nRows = int(now.size());
        Rows expected = now;
        const char* step = "?";
        const int command = in.ConsumeIntegralInRange(0, 18);
        switch (command) {
            case 0:
            case 1: {
                step = "writing a cell";
                const int r = in.ConsumeIntegralInRange(0, nRows - 1);
                const int c = in.ConsumeIntegralInRange(0, cols - 1);
                const QString text = makeText(in);
                grid.select(r, c, r, c);
                const bool written = history.writeCell(text);
                if (written != (r >= 1))
                    fail(step, QStringLiteral("row %1 written: %2").arg(r).arg(written));
                if (r >= 1)
                    expected[size_t(r)][c] = text;
                break;
            }
            case 2: {
                step = "appending a row";
                if (nRows >= kMaxRows)
                    break;
                const int r = in.ConsumeIntegralInRange(0, nRows - 1);
                grid.select(r, 0, r, 0);
                history.appendRow();
                expected.emplace_back(qsizetype(cols));
                if (r == 0 && grid.row() != nRows)
                    fail(step, QStringLiteral("the new row is not current"));
                break;
            }
            case 3: {
                step = "removing the selected row";
                const int r = in.ConsumeIntegralInRange(0, nRows - 1);
                const int rSel = in.ConsumeIntegralInRange(0, nRows - 1);
                grid.select(r, 0, rSel, 0);
                history.removeSelectedRow();
                if (rSel >= 1)
                    expected.erase(expected.begin() + rSel);
                break;
            }
            case 4: {
                step = "inserting a column";
                if (cols >= kMaxCols)
                    break;
                const int at = in.ConsumeIntegralInRange(0, cols - 1);
                grid.select(0, at, 0, at);
                history.insertBlankColumn();
                for (QStringList& row : expected)
                    row.insert(at, QString());
                break;
            }
            case 5: {
                step = "removing the last column";
                history.removeLastColumn();
                if (cols > 1) {
                    for (QStringList& row : expected)
                        row.removeLast();
                }
                break;
            }
            case 6: {
                step = "moving the last column";
                const int to = in.ConsumeIntegralInRange(0, cols - 1);
                grid.select(0, to, 0, to);
                history.moveLastColumn();
                for (QStringList& row : expected)
                    row.move(cols - 1, to);
                break;
            }
            case 7: {
                step = "the header sort";
                const int c = in.ConsumeIntegralInRange(0, cols - 1);
                history.sortByHeader(kveltaProfile(), c);
                referenceHeaderSort(expected, c);
                break;
            }
            case 8: {
                step = "the block-date pass";
                history.runPass(&fillBlockDates);
                referenceBlockDates(expected);
                break;
            }
            case 9: {
                // a pass that writes one text down a column: a run of equal keys
                step = "a pass writing a run of equal texts";
                const int c = in.ConsumeIntegralInRange(0, cols - 1);
                const int first = in.ConsumeIntegralInRange(1, std::max(1, nRows - 1));
                const int last = in.ConsumeIntegralInRange(first, std::max(first, nRows - 1));
                const QString text = makeText(in);
                history.runPass([&](GridModel& g) {
                    for (int r = first; r <= last && r < g.rows(); ++r)
                        g.setCellText(r, c, text);
                });
                for (int r = first; r <= last && r < nRows; ++r)
                    expected[size_t(r)][c] = text;
                break;
            }
            case 10:
            case 11: {
                const bool undo = command == 10;
                step = undo ? "undoing" : "redoing";
                const int times = in.ConsumeIntegralInRange(1, 4);
                for (int i = 0; i < times; ++i) {
                    const bool possible = undo ? history.canUndo() : history.canRedo();
                    if (undo)
                        history.undo();
                    else
                        history.redo();
                    ref.afterMove(history, grid, possible ? (undo ? -1 : 1) : 0, step);
                }
                continue;
            }
            case 12: {
                // every index one past the end is refused and changes nothing
                step = "indices one past the end";
                GridCursor before = grid.cursor();
                if (grid.removeRow(nRows) || grid.setCellText(nRows, 0, QStringLiteral("x")) ||
                    grid.setCellText(0, cols, QStringLiteral("x")) || grid.removeColumn(cols) ||
                    grid.moveColumn(cols, 0) || grid.moveColumn(0, cols) ||
                    grid.select(nRows, 0, nRows, 0) || grid.select(0, cols, 0, cols)) {
                    fail(step, QStringLiteral("an index past the end was taken"));
                }
                GridModel::TakenRow row = grid.takeRow(nRows);
                GridModel::TakenColumn column = grid.takeColumn(cols);
                if (grid.putRowBack(nRows + 1, row) || grid.putColumnBack(cols + 1, column))
                    fail(step, QStringLiteral("a piece was put past the end"));
                if (!(grid.cursor() == before))
                    fail(step, QStringLiteral("the cursor moved"));
                break;
            }
            case 13: {
                // a save through the streaming writer, read back
                step = "saving";
                const int fields = in.ConsumeBool() ? -1 : 7;
                QByteArray bytes;
                JournalWriteReport report;
                const bool written = writeJournal(
                    grid.cells(), 1, fields,
                    [&](const char* piece, qsizetype n) {
                        bytes.append(piece, n);
                        return true;
                    },
                    &report);
                // the rows written as their loaded bytes: the bytes of every cell
                if (bytes != writeJournalCellByCell(grid.cells(), 1, fields))
                    fail(step,
                         QStringLiteral("loaded records written otherwise than cell by cell"));
                int unencodable = 0;
                const Rows saved = referenceSaved(now, fields, &unencodable);
                if (!written || report.unencodableCells != unencodable) {
                    fail(step, QStringLiteral("%1 cells reported unencodable, expected %2")
                                   .arg(report.unencodableCells)
                                   .arg(unencodable));
                }
                const CellTable back = readJournal(bytes, 0);
                if (back.rowCount() != qsizetype(saved.size()))
                    fail(step, QStringLiteral("%1 records read back, expected %2")
                                   .arg(back.rowCount())
                                   .arg(saved.size()));
                for (int r = 0; r < back.rowCount(); ++r) {
                    const QStringList& want = saved[size_t(r)];
                    for (int c = 0; c < std::max<int>(back.columnCount(), int(want.size())); ++c) {
                        const QString got = c < back.columnCount() ? back.text(r, c) : QString();
                        if (got != want.value(c))
                            fail(step, QStringLiteral("record %1 field %2 reads \"%3\", not \"%4\"")
                                           .arg(r)
                                           .arg(c)
                                           .arg(got.left(40), want.value(c).left(40)));
                    }
                }
                // and through the atomic save into a file, over the last one
                const JournalFileResult inFile = saveJournalFile(savePath(), [&](QIODevice& file) {
                    return writeJournal(
                        grid.cells(), 1, fields,
                        [&](const char* piece, qsizetype n) { return file.write(piece, n) == n; });
                });
                QByteArray onDisk;
                if (!inFile.ok || !readJournalFile(savePath(), onDisk).ok || onDisk != bytes)
                    fail(step,
                         QStringLiteral("the file saved holds other bytes: %1").arg(inFile.error));
                history.setClean();
                if (!history.isClean())
                    fail(step, QStringLiteral("not clean after a save"));
                break;
            }
            case 17: {
                // a clipboard text pasted at a cell, the block-date pass with it
                step = "pasting a block";
                const int r = in.ConsumeIntegralInRange(0, nRows - 1);
                const int c = in.ConsumeIntegralInRange(0, cols - 1);
                const QString text = makeClipboardText(in);
                const bool replace = in.ConsumeBool();
                grid.select(r, c, r, c);
                ScriptedServices services;
                services.reply(replace);
                pasteBlock(history, text, kveltaProfile(), services);
                referencePaste(expected, text, std::max(r, 1), c, replace);
                break;
            }
            case 14:
            case 15: {
                // a load: long runs of equal keys, sometimes more than 1,024 rows
                step = "loading a journal of long runs";
                if (command == 14 && in.ConsumeIntegralInRange(0, 7) != 0)
                    break;
                const int n = command == 14 ? in.ConsumeIntegralInRange(1025, 1100)
                                            : in.ConsumeIntegralInRange(17, 80);
                const int key = in.ConsumeIntegralInRange(1, 6);
                const int kinds = in.ConsumeIntegralInRange(1, 3);
                // a long record, its cells around 64 KiB into it, around 256
                // bytes, or anywhere between (the rows after it start that far
                // into their block)
                const int longRow = in.ConsumeBool() ? in.ConsumeIntegralInRange(0, n - 1) : -1;
                const int reach = in.ConsumeIntegralInRange(0, 2);
                const int longBytes = reach == 0   ? in.ConsumeIntegralInRange(0xF0, 0x110)
                                      : reach == 1 ? in.ConsumeIntegralInRange(0x110, 0xFFF0)
                                                   : in.ConsumeIntegralInRange(0xFFF0, 0x10010);
                Rows fields;
                grid.replaceDataRows(
                    readJournal(longRunJournal(n, key, kinds, longRow, longBytes, fields), 0));
                history.restart();
                Rows loaded = rowsOf(grid);
                for (int r = 1; r < int(loaded.size()); ++r) {
                    if (loaded[size_t(r)].mid(0, 7) != fields[size_t(r - 1)])
                        fail(step, QStringLiteral("record %1 was not read as written").arg(r));
                }
                ref.restart(history, std::move(loaded));
                continue;
            }
            case 18: {
                // a load of records of every shape: short and long, with and
                // without their last ';', ended by CR LF, LF, CR or nothing
                step = "loading a journal of odd records";
                static const char* const kTexts[] = {"",         "x", "1.1.2009", "01.02.2024",
                                                     "\x98\xc0", " ", "\xff",     "k1"};
                static const char* const kEnds[] = {";\r\n", "\r\n", ";\n", "\n", ";\r", ";"};
                const int n = in.ConsumeIntegralInRange(1, 12);
                const int usual = in.ConsumeBool() ? 7 : in.ConsumeIntegralInRange(1, 8);
                QByteArray bytes;
                for (int r = 0; r < n; ++r) {
                    const bool odd = in.ConsumeIntegralInRange(0, 3) == 0;
                    const int fields = odd ? in.ConsumeIntegralInRange(0, 9) : usual;
                    for (int c = 0; c < fields; ++c) {
                        if (c > 0)
                            bytes += ';';
                        bytes += kTexts[in.ConsumeIntegralInRange(0, 7)];
                    }
                    bytes += odd ? kEnds[in.ConsumeIntegralInRange(0, 5)] : kEnds[0];
                }
                grid.replaceDataRows(readJournal(bytes, 0));
                history.restart();
                ref.restart(history, rowsOf(grid));
                continue;
            }
            case 16: {
                // The last column's cells get texts of their own, the column
                // is taken out, the cells left are typed over until the edits
                // compact, and undo goes back past the column: what the
                // compaction moved must be where the column looks for it.
                if (cols < 2 || nRows < 2)
                    break;
                step = "a taken column meeting compactions";
                // one cell written: its row is compared, and its due state
                // and the counts it changed; the whole grid once the writes
                // are done
                const DueWindow window(kDueToday, grid.dueDays());
                const auto stateOf = [&](int r) {
                    return dueMark(grid.cells(), r, grid.dueRule(), window).state;
                };
                const auto write = [&](int r, int c, const QString& text) {
                    Rows next = ref.now();
                    const DueState before = stateOf(r);
                    DueCounts counts = grid.dueCounts();
                    grid.select(r, c, r, c);
                    history.writeCell(text);
                    next[size_t(r)][c] = text;
                    ref.afterCommand(history, grid, std::move(next), step, r);
                    const DueState after = stateOf(r);
                    for (const auto& [state, by] : {std::pair{before, -1}, std::pair{after, 1}}) {
                        counts.overdue += state == DueState::Overdue ? by : 0;
                        counts.near += state == DueState::Near ? by : 0;
                    }
                    const DueCounts kept = grid.dueCounts();
                    if (grid.dueMark(r).state != after || kept.overdue != counts.overdue ||
                        kept.near != counts.near)
                        fail(step, QStringLiteral("row %1's due state not kept").arg(r));
                };
                for (int r = 1; r < nRows; ++r)
                    write(r, cols - 1, QStringLiteral("колонка %1 строка %2").arg(cols).arg(r));
                Rows taken = ref.now();
                history.removeLastColumn();
                for (QStringList& row : taken)
                    row.removeLast();
                ref.afterCommand(history, grid, std::move(taken), step);
                const int typed = in.ConsumeIntegralInRange(4, 40);
                for (int i = 0; i < typed; ++i)
                    write(1 + i % (nRows - 1), i % (cols - 1), makeText(in) + QString::number(i));
                check(grid, ref.now(), step);
                const int back = typed + 1 + in.ConsumeIntegralInRange(0, 1);
                for (int i = 0; i < back; ++i) {
                    const bool possible = history.canUndo();
                    history.undo();
                    ref.afterMove(history, grid, possible ? -1 : 0, step);
                }
                continue;
            }
        }
        ref.afterCommand(history, grid, std::move(expected), step);
    }
    return 0;
}
