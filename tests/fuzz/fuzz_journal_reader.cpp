// libFuzzer target: reading any bytes must give the records and fields that
// a plain reader written from the journal's rule gives, and writing the
// table back and reading that again the same rows and cells. The same bytes
// read as a clipboard text must give the cells that a plain reader written
// from the clipboard's rule gives, through the block reader (whichever way it
// takes) and through the record reader alike, and the block written as
// clipboard text must read back as itself. No cell of a pasted block ever
// holds a control character.
#include <QByteArray>
#include <QString>
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "clipboard_text.h"
#include "cp1251.h"
#include "journal_format.h"
#include "reference_readers.h"

namespace {

[[noreturn]] void mismatch(const char* what, int row, int col) {
    std::fprintf(stderr, "journal read: %s (row %d, column %d)\n", what, row, col);
    std::abort();
}

[[noreturn]] void clipboardMismatch(const char* what, int row, int col) {
    std::fprintf(stderr, "clipboard text: %s (row %d, column %d)\n", what, row, col);
    std::abort();
}

void checkClipboardText(const QByteArray& bytes) {
    const QString text = QString::fromUtf8(bytes);
    const QList<QStringList> records = referenceClipboardRecords(text);
    qsizetype width = 0;
    for (const QStringList& record : records)
        width = std::max(width, record.size());

    const ClipboardBlock block = readClipboardBlock(text);
    if (block.rows() != records.size())
        clipboardMismatch("the block's rows are not the plain reader's records", block.rows(), -1);
    if (block.cols() != width)
        clipboardMismatch("the block is not as wide as the widest record", -1, block.cols());
    for (int r = 0; r < block.rows(); ++r) {
        for (int c = 0; c < block.cols(); ++c) {
            if (block.cells.text(r, c) != records[r].value(c))
                clipboardMismatch("the block differs from the plain reader", r, c);
        }
    }

    for (int r = 0; r < block.rows(); ++r) {
        for (int c = 0; c < block.cols(); ++c) {
            const QString cell = block.cells.text(r, c);
            for (const QChar ch : cell) {
                if (ch.unicode() < 0x20 || ch.unicode() == 0x7F)
                    clipboardMismatch("a cell holds a control character", r, c);
            }
        }
    }
    ClipboardReader reader(text);
    std::vector<QStringView> cells;
    int row = 0;
    while (reader.next(cells)) {
        if (row >= records.size())
            clipboardMismatch("the record reader reads more records", row, -1);
        if (qsizetype(cells.size()) != records[row].size())
            clipboardMismatch("a record of the record reader has another width", row, -1);
        for (size_t c = 0; c < cells.size(); ++c) {
            if (cells[c] != records[row][qsizetype(c)])
                clipboardMismatch("the record reader differs from the plain reader", row, int(c));
        }
        ++row;
    }
    if (row != records.size())
        clipboardMismatch("the record reader reads fewer records", row, -1);
    if (block.rows() == 0)
        return;

    const ClipboardBlock again = readClipboardBlock(QString::fromUtf8(
        writeClipboardText(block.cells, 0, block.rows() - 1, 0, block.cols() - 1)));
    if (again.rows() != block.rows() || again.cols() != block.cols())
        clipboardMismatch("the written block reads back in another size", again.rows(),
                          again.cols());
    for (int r = 0; r < block.rows(); ++r) {
        for (int c = 0; c < block.cols(); ++c) {
            if (again.cells.text(r, c) != block.cells.text(r, c))
                clipboardMismatch("the written block reads back changed", r, c);
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    // the first byte also picks a minimum width, so padding is exercised
    const int minColumns = size > 0 ? data[0] % 4 : 0;
    const CellTable first = readJournal(bytes, minColumns);
    const QList<QList<QByteArray>> records = referenceJournalRecords(bytes);
    qsizetype width = minColumns;
    for (const QList<QByteArray>& record : records)
        width = std::max(width, record.size());
    if (first.rowCount() != records.size())
        mismatch("row count against the plain reader", first.rowCount(), -1);
    if (first.columnCount() != width)
        mismatch("column count against the plain reader", -1, first.columnCount());
    for (int r = 0; r < first.rowCount(); ++r) {
        for (int c = 0; c < first.columnCount(); ++c) {
            if (first.text(r, c) != cp1251::decode(records[r].value(c)))
                mismatch("text against the plain reader", r, c);
        }
    }
    const QByteArray written = writeJournal(first, 0, -1);
    const CellTable second = readJournal(written, 0);

    if (second.rowCount() != first.rowCount())
        mismatch("row count after a rewrite", second.rowCount(), -1);
    if (second.columnCount() != first.columnCount())
        mismatch("column count after a rewrite", -1, second.columnCount());
    for (int r = 0; r < first.rowCount(); ++r) {
        for (int c = 0; c < first.columnCount(); ++c) {
            if (first.text(r, c) != second.text(r, c))
                mismatch("text after a rewrite", r, c);
        }
    }
    if (writeJournal(second, 0, -1) != written)
        mismatch("written bytes", -1, -1);
    checkClipboardText(bytes);
    return 0;
}
