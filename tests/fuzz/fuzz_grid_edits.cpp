// libFuzzer target: the input is read as a sequence of the window's grid
// commands, each done through the grid's history (write a cell, append and
// remove rows, insert, remove and move columns, the header sort, the
// block-date pass, a pass that writes a run of equal texts), undo and redo
// (several in a row, and new commands after undos), indices one past the end
// (refused without a change), saves through the streaming writer into memory,
// and loads of journals with long runs of equal keys (more than 16 rows, and
// sometimes more than 1,024), so that a sort that is not stable shows.
//
// Beside the grid runs a plain list of rows of strings; a stack of its
// snapshots, one for each place in the history's stack, tells what every
// undo and redo must bring back. The block-date pass, which after its first
// run goes over the rows written since, is held to the pass over every plain
// row; the grid's kept due counts and next due rows to the same worked out
// over every row. The cell storage compacts its edits after a
// few dead bytes and the history keeps a small memory bound, so that
// compactions meet taken rows and columns and the history lets steps go; one
// command makes a taken column meet them on purpose.
#include <fuzzer/FuzzedDataProvider.h>

#include <QString>
#include <QStringList>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <vector>

#include "block_dates.h"
#include "cell_table.h"
#include "cp1251.h"
#include "due_dates.h"
#include "grid_history.h"
#include "grid_model.h"
#include "journal_format.h"
#include "kvelta_program.h"
#include "sort_order.h"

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

// The kept due states against the same worked out over every row.
void checkDue(const GridModel& grid, const char* step) {
    const DueWindow window(kDueToday, grid.dueDays());
    const DueCounts kept = grid.dueCounts();
    const DueCounts full = countDue(grid.cells(), grid.dueRule(), window);
    if (kept.overdue != full.overdue || kept.near != full.near) {
        fail(step, QStringLiteral("due counts %1/%2, over every row %3/%4")
                       .arg(kept.overdue)
                       .arg(kept.near)
                       .arg(full.overdue)
                       .arg(full.near));
    }
    if (grid.wrongDateRows() != countWrongDates(grid.cells(), grid.dueRule())) {
        fail(step, QStringLiteral("%1 rows with a wrong date, over every row %2")
                       .arg(grid.wrongDateRows())
                       .arg(countWrongDates(grid.cells(), grid.dueRule())));
    }
    for (const int r : {0, 1, grid.row(), grid.rows() - 1, grid.rows()}) {
        for (const bool upwards : {false, true}) {
            const int got = grid.nextDueRow(r, upwards);
            const int want = findDueRow(grid.cells(), grid.dueRule(), window, r, upwards,
                                        grid.dueStopsAtWrongDates());
            if (got != want)
                fail(step, QStringLiteral("next due row from %1: %2, expected %3")
                               .arg(r)
                               .arg(got)
                               .arg(want));
        }
    }
}

void check(const GridModel& grid, const Rows& rows, const char* step) {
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
    for (int r = 0; r < grid.rows(); ++r) {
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
        return compareCellTexts(a[c], b[c]) < 0;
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

// A journal of n records whose column key holds only a few texts, so that
// long runs of equal keys meet the sort, with its record number in column 0.
QByteArray longRunJournal(int n, int key, int kinds) {
    QByteArray bytes;
    for (int r = 0; r < n; ++r) {
        for (int c = 0; c < 7; ++c) {
            if (c == 0)
                bytes += QByteArray::number(r);
            else if (c == key)
                bytes += "k" + QByteArray::number((r * 7) % kinds);
            bytes += ';';
        }
        bytes += "\r\n";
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
                      const char* step) {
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
        check(grid, now(), step);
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
        const int command = in.ConsumeIntegralInRange(0, 16);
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
                history.setClean();
                if (!history.isClean())
                    fail(step, QStringLiteral("not clean after a save"));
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
                grid.replaceDataRows(readJournal(longRunJournal(n, key, kinds), 0));
                history.restart();
                Rows loaded = rowsOf(grid);
                for (int r = 1; r < int(loaded.size()); ++r) {
                    if (loaded[size_t(r)][0] != QString::number(r - 1))
                        fail(step, QStringLiteral("record %1 was not read in order").arg(r));
                }
                ref.restart(history, std::move(loaded));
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
                const auto write = [&](int r, int c, const QString& text) {
                    Rows next = ref.now();
                    grid.select(r, c, r, c);
                    history.writeCell(text);
                    next[size_t(r)][c] = text;
                    ref.afterCommand(history, grid, std::move(next), step);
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
