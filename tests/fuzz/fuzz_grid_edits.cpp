// libFuzzer target: the input is read as a sequence of grid operations (set a
// cell, append and remove rows, insert, remove and move columns, sort, the
// block-date pass, the journal's headers over two columns, save and reload). Each runs on a grid
// model and on a plain list of rows of strings kept beside it; after every step both must hold the
// same texts. The cell storage compacts its edits after a few dead bytes here, so that every step
// may meet a compaction.
#include <fuzzer/FuzzedDataProvider.h>

#include <QString>
#include <QStringList>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "block_dates.h"
#include "cell_table.h"
#include "cp1251.h"
#include "grid_model.h"
#include "journal_format.h"
#include "sort_order.h"

namespace {

constexpr int kMaxRows = 40;  // the header row included
constexpr int kMaxCols = 10;
constexpr int kActivationCol = 2;
constexpr int kBlockCol = 3;

using Rows = std::vector<QStringList>;

// Pieces that texts are made of: Latin, Cyrillic, characters Windows-1251
// cannot hold (one a surrogate pair), dates for the block-date pass, numbers
// for the sort and long texts.
const QStringList& pieces() {
    static const QStringList list = {
        QStringLiteral("a"),          QStringLiteral("Zz"),           QStringLiteral("Ёлкин"),
        QStringLiteral("ёж"),         QStringLiteral("ООО Тест"),     QStringLiteral(" "),
        QStringLiteral("12"),         QStringLiteral("-3,5"),         QStringLiteral("1.2.2009"),
        QStringLiteral("29.02.2008"), QStringLiteral("31.12.9998"),   QStringLiteral("30.02.2009"),
        QStringLiteral(";"),          QStringLiteral("\r\n"),         QStringLiteral("\n"),
        QStringLiteral("\u20AC"),     QStringLiteral("\u4E2D\u6587"), QStringLiteral("\U0001F600"),
        QString(300, QChar(u'Ж')),    QString(1000, QChar(u'q')),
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

void check(const GridModel& grid, const Rows& rows, const char* step) {
    const int cols = rows.empty() ? 0 : int(rows[0].size());
    if (grid.rows() != int(rows.size()) || grid.cols() != cols) {
        fail(step, QStringLiteral("grid %1 x %2, expected %3 x %4")
                       .arg(grid.rows())
                       .arg(grid.cols())
                       .arg(rows.size())
                       .arg(cols));
    }
    for (int r = 0; r < grid.rows(); ++r) {
        for (int c = 0; c < cols; ++c) {
            const QString got = grid.cellText(r, c);
            if (got != rows[size_t(r)][c]) {
                fail(step, QStringLiteral("cell (%1, %2) holds \"%3\", expected \"%4\"")
                               .arg(r)
                               .arg(c)
                               .arg(got.left(40), rows[size_t(r)][c].left(40)));
            }
            if (grid.cells().isEmpty(r, c) != got.isEmpty())
                fail(step, QStringLiteral("cell (%1, %2) is empty but has text").arg(r).arg(c));
        }
    }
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

// A save of rows 1 on with fields fields a record (every column when
// negative) and a reload of what was written.
void referenceSaveAndReload(Rows& rows, int fields, int* unencodable) {
    const int cols = int(rows[0].size());
    const int written = fields < 0 ? cols : fields;
    const int width = rows.size() > 1 ? std::max(cols, written) : cols;
    *unencodable = 0;
    for (size_t r = 0; r < rows.size(); ++r) {
        QStringList& row = rows[r];
        QStringList fresh;
        for (int c = 0; c < width; ++c) {
            if (r == 0) {
                fresh << (c < cols ? row[c] : QString());
                continue;
            }
            const QString text = c < cols && c < written ? row[c] : QString();
            QByteArray exact;
            if (!cp1251::encodeExact(text, exact))
                ++*unencodable;
            QString written = text;
            written.replace(QLatin1Char(';'), QLatin1Char(' '))
                .replace(QLatin1Char('\r'), QLatin1Char(' '))
                .replace(QLatin1Char('\n'), QLatin1Char(' '));
            fresh << cp1251::decode(cp1251::encodeLossy(written));
        }
        row = fresh;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    CellTable::setCompactionThreshold(64);
    FuzzedDataProvider in(data, size);

    GridModel grid;
    const int startCols = in.ConsumeIntegralInRange(1, 8);
    const int startRows = in.ConsumeIntegralInRange(1, 6);
    grid.setCols(startCols);
    grid.setRows(startRows);
    Rows rows(static_cast<size_t>(startRows), QStringList(startCols));
    if (startCols > kBlockCol) {
        rows[0][kActivationCol] = QString::fromUtf8(kActivationHeader);
        rows[0][kBlockCol] = QString::fromUtf8(kBlockDateHeader);
        grid.setCellText(0, kActivationCol, rows[0][kActivationCol]);
        grid.setCellText(0, kBlockCol, rows[0][kBlockCol]);
    }
    check(grid, rows, "start");

    while (in.remaining_bytes() > 0) {
        const int cols = int(rows[0].size());
        const int nRows = int(rows.size());
        const char* step = "?";
        switch (in.ConsumeIntegralInRange(0, 10)) {
            case 0:
            case 1: {
                step = "setting a cell";
                const int r = in.ConsumeIntegralInRange(0, nRows - 1);
                const int c = in.ConsumeIntegralInRange(0, cols - 1);
                const QString text = makeText(in);
                grid.setCellText(r, c, text);
                rows[size_t(r)][c] = text;
                break;
            }
            case 2: {
                step = "appending a row";
                if (nRows >= kMaxRows)
                    break;
                grid.appendRow();
                rows.emplace_back(qsizetype(cols));
                break;
            }
            case 3: {
                step = "removing a row";
                const int r = in.ConsumeIntegralInRange(0, nRows - 1);
                const bool removed = grid.removeRow(r);
                if (removed != (r >= 1))
                    fail(step, QStringLiteral("row %1 removed: %2").arg(r).arg(removed));
                if (removed)
                    rows.erase(rows.begin() + r);
                break;
            }
            case 4: {
                step = "inserting a column";
                if (cols >= kMaxCols)
                    break;
                const int at = in.ConsumeIntegralInRange(0, cols - 1);
                grid.setCols(cols + 1);
                grid.moveColumn(cols, at);
                for (QStringList& row : rows)
                    row.insert(at, QString());
                break;
            }
            case 5: {
                step = "removing a column";
                const int c = in.ConsumeIntegralInRange(0, cols - 1);
                if (grid.removeColumn(c) != (cols > 1))
                    fail(step, QStringLiteral("column %1 of %2").arg(c).arg(cols));
                if (cols > 1) {
                    for (QStringList& row : rows)
                        row.removeAt(c);
                }
                break;
            }
            case 6: {
                step = "moving a column";
                const int from = in.ConsumeIntegralInRange(0, cols - 1);
                const int to = in.ConsumeIntegralInRange(0, cols - 1);
                grid.moveColumn(from, to);
                for (QStringList& row : rows)
                    row.move(from, to);
                break;
            }
            case 7: {
                step = "sorting";
                const int r1 = in.ConsumeIntegralInRange(0, nRows - 1);
                const int r2 = in.ConsumeIntegralInRange(0, nRows - 1);
                const int c1 = in.ConsumeIntegralInRange(0, cols - 1);
                const int c2 = in.ConsumeIntegralInRange(0, cols - 1);
                grid.select(r1, c1, r2, c2);
                grid.sortSelection();
                int first = std::min(r1, r2), last = std::max(r1, r2);
                if (first == last) {
                    first = 1;
                    last = nRows - 1;
                }
                first = std::max(first, 1);
                if (last - first >= 1) {
                    const int k1 = std::min(c1, c2), k2 = std::max(c1, c2);
                    std::stable_sort(rows.begin() + first, rows.begin() + last + 1,
                                     [&](const QStringList& a, const QStringList& b) {
                                         for (int k = k1; k <= k2; ++k) {
                                             const int order = compareCellTexts(a[k], b[k]);
                                             if (order != 0)
                                                 return order < 0;
                                         }
                                         return false;
                                     });
                }
                break;
            }
            case 8: {
                step = "the block-date pass";
                fillBlockDates(grid);
                referenceBlockDates(rows);
                break;
            }
            case 10: {
                // the journal's headers over two columns, as a load sets them
                step = "setting the journal headers";
                const int at = in.ConsumeIntegralInRange(0, cols - 1);
                const QString headers[] = {QString::fromUtf8(kActivationHeader),
                                           QString::fromUtf8(kBlockDateHeader)};
                for (int k = 0; k < 2 && at + k < cols; ++k) {
                    grid.setCellText(0, at + k, headers[k]);
                    rows[0][at + k] = headers[k];
                }
                break;
            }
            case 9: {
                step = "saving and reloading";
                const int fields = in.ConsumeBool() ? -1 : 7;
                JournalWriteReport report;
                const QByteArray bytes = writeJournal(grid.cells(), 1, fields, &report);
                grid.replaceDataRows(readJournal(bytes, 0));
                int unencodable = 0;
                referenceSaveAndReload(rows, fields, &unencodable);
                if (report.unencodableCells != unencodable) {
                    fail(step, QStringLiteral("%1 cells reported unencodable, expected %2")
                                   .arg(report.unencodableCells)
                                   .arg(unencodable));
                }
                break;
            }
        }
        check(grid, rows, step);
    }
    return 0;
}
