// libFuzzer target: reading any bytes, writing the table back and reading
// that again must give the same rows and cells. The same bytes read as a
// clipboard text must give the cells its record reader gives, by whichever
// way the block reader takes, and the block written as clipboard text must
// read back as itself. No cell of a pasted block ever holds a control
// character.
#include <QByteArray>
#include <QString>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "clipboard_text.h"
#include "journal_format.h"

namespace {

[[noreturn]] void mismatch(const char* what, int row, int col) {
    std::fprintf(stderr, "journal rewrite changed the %s (row %d, column %d)\n", what, row, col);
    std::abort();
}

[[noreturn]] void clipboardMismatch(const char* what, int row, int col) {
    std::fprintf(stderr, "clipboard text: %s (row %d, column %d)\n", what, row, col);
    std::abort();
}

void checkClipboardText(const QByteArray& bytes) {
    const QString text = QString::fromUtf8(bytes);
    const ClipboardBlock block = readClipboardBlock(text);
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
        if (row >= block.rows())
            clipboardMismatch("the block has fewer rows than the reader", row, -1);
        for (int c = 0; c < block.cols(); ++c) {
            const QString expected =
                size_t(c) < cells.size() ? cells[size_t(c)].toString() : QString();
            if (block.cells.text(row, c) != expected)
                clipboardMismatch("the block differs from the reader", row, c);
        }
        if (cells.size() > size_t(block.cols()))
            clipboardMismatch("the block is narrower than a record", row, -1);
        ++row;
    }
    if (row != block.rows())
        clipboardMismatch("the block has more rows than the reader", row, -1);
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
    const QByteArray written = writeJournal(first, 0, -1);
    const CellTable second = readJournal(written, 0);

    if (second.rowCount() != first.rowCount())
        mismatch("row count", second.rowCount(), -1);
    if (second.columnCount() != first.columnCount())
        mismatch("column count", -1, second.columnCount());
    for (int r = 0; r < first.rowCount(); ++r) {
        for (int c = 0; c < first.columnCount(); ++c) {
            if (first.text(r, c) != second.text(r, c))
                mismatch("text", r, c);
        }
    }
    if (writeJournal(second, 0, -1) != written)
        mismatch("written bytes", -1, -1);
    checkClipboardText(bytes);
    return 0;
}
