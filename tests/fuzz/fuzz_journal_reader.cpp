// libFuzzer target: reading any bytes, writing the table back and reading
// that again must give the same rows and cells.
#include <QByteArray>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "journal_format.h"

namespace {

[[noreturn]] void mismatch(const char* what, int row, int col) {
    std::fprintf(stderr, "journal rewrite changed the %s (row %d, column %d)\n", what, row, col);
    std::abort();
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
    return 0;
}
