#include "journal_format.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>

#include "cp1251.h"
#include "field_text.h"

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define JOURNAL_SCAN_SSE2 1
#endif

namespace {

// Walks the bytes once and hands each row and cell to the builder. Only ';',
// CR and LF matter; the scan finds them sixteen bytes at a time where it can.
class Splitter {
  public:
    Splitter(const char* data, qsizetype size, CellTable::Builder& builder)
        : data_(data), size_(size), builder_(builder) {}

    void run() {
        if (size_ == 0)
            return;
        builder_.beginRow();
        qsizetype i = 0;
#ifdef JOURNAL_SCAN_SSE2
        const __m128i semicolon = _mm_set1_epi8(';');
        const __m128i cr = _mm_set1_epi8('\r');
        const __m128i lf = _mm_set1_epi8('\n');
        for (; i + 16 <= size_; i += 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data_ + i));
            const __m128i hits =
                _mm_or_si128(_mm_cmpeq_epi8(block, semicolon),
                             _mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, lf)));
            unsigned mask = unsigned(_mm_movemask_epi8(hits));
            while (mask != 0) {
                delimiterAt(i + std::countr_zero(mask));
                mask &= mask - 1;
            }
        }
#endif
        for (; i < size_; ++i) {
            const char c = data_[i];
            if (c == ';' || c == '\r' || c == '\n')
                delimiterAt(i);
        }
        // the last line needs no line end
        if (lineStart_ < size_ && fieldStart_ < size_) {
            builder_.addCell(fieldStart_, size_ - fieldStart_);
        }
    }

  private:
    // Byte i is ';', CR or LF.
    void delimiterAt(qsizetype i) {
        if (i < lineStart_)
            return;  // the LF of a CR LF already taken
        const char c = data_[i];
        if (c == ';') {
            builder_.addCell(fieldStart_, i - fieldStart_);
            fieldStart_ = i + 1;
            return;
        }
        // text after the last ';' of a line is one more field
        if (fieldStart_ < i)
            builder_.addCell(fieldStart_, i - fieldStart_);
        qsizetype next = i + 1;
        if (c == '\r' && next < size_ && data_[next] == '\n')
            ++next;
        lineStart_ = fieldStart_ = next;
        // the line end after the last line starts no further line
        if (next < size_)
            builder_.beginRow();
    }

    const char* data_;
    qsizetype size_;
    CellTable::Builder& builder_;
    qsizetype lineStart_ = 0;
    qsizetype fieldStart_ = 0;
};

// Collects the written bytes in a buffer of kChunk bytes and hands it to the
// sink whenever the next piece would not fit. Cells are mostly a few bytes
// long: they are copied in fixed 16-byte pieces, which beats a call to memcpy;
// the pieces may run past the cell's end into the bytes after it (see
// CellText::readableBytes) and into the buffer's slack.
class ChunkWriter {
  public:
    static constexpr qsizetype kChunk = qsizetype(1) << 20;
    static constexpr qsizetype kSlack = 64;

    explicit ChunkWriter(const JournalSink& sink)
        : sink_(sink), buffer_(new char[size_t(kChunk + kSlack)]) {}

    bool ok() const { return ok_; }

    // Room for n more bytes in the buffer; false when the sink stopped.
    bool reserve(qsizetype n) {
        if (used_ + n <= kChunk)
            return true;
        return flush();
    }
    // Bytes of at most kChunk - reserved so far, after reserve().
    char* at() { return buffer_.get() + used_; }
    void advance(qsizetype n) { used_ += n; }

    void cell(const CellText& text) {
        const qsizetype n = text.size();
        if (n > kChunk / 2) {
            // a long cell goes to the sink as it is
            bytes(text.bytes(), n);
            bytes(";", 1);
            return;
        }
        if (!reserve(n + 1))
            return;
        char* dst = at();
        if (n <= 64 && ((n + 15) & ~qsizetype(15)) <= text.readableBytes()) {
            for (qsizetype k = 0; k < n; k += 16)
                std::memcpy(dst + k, text.bytes() + k, 16);
        } else {
            std::memcpy(dst, text.bytes(), size_t(n));
        }
        dst[n] = ';';
        used_ += n + 1;
    }

    void bytes(const char* data, qsizetype n) {
        if (n > kChunk / 2) {
            if (flush())
                ok_ = sink_(data, n);
            return;
        }
        if (!reserve(n))
            return;
        std::memcpy(at(), data, size_t(n));
        used_ += n;
    }

    bool flush() {
        if (ok_ && used_ > 0)
            ok_ = sink_(buffer_.get(), used_);
        used_ = 0;
        return ok_;
    }

  private:
    const JournalSink& sink_;
    std::unique_ptr<char[]> buffer_;
    qsizetype used_ = 0;
    bool ok_ = true;
};

}  // namespace

CellTable readJournal(QByteArray bytes, int minColumns) {
    if (bytes.size() > kMaxJournalBytes)
        bytes.clear();
    const char* data = bytes.constData();
    const qsizetype size = bytes.size();
    CellTable::Builder builder(std::move(bytes));  // the arena shares the same buffer
    Splitter(data, size, builder).run();
    return builder.finish(minColumns);
}

bool writeJournal(const CellTable& cells, int firstRow, int fieldCount, const JournalSink& sink,
                  JournalWriteReport* report) {
    JournalWriteReport found;
    const int columns = cells.columnCount();
    const int fields = fieldCount < 0 ? columns : fieldCount;
    const int stored = std::min(fields, columns);
    const int rows = cells.rowCount();
    ChunkWriter out(sink);
    // fields past the table's columns, and the line end
    const QByteArray tail = QByteArray(std::max(fields - stored, 0), ';') + "\r\n";

    for (int r = std::max(firstRow, 0); r < rows && out.ok(); ++r) {
        for (int c = 0; c < stored; ++c) {
            const CellText text = cells.cellText(r, c);
            if (text.isBytes()) {
                // byte texts never hold a separator
                out.cell(text);
                continue;
            }
            QString wide = text.toString();
            if (field_text::replaceSeparators(wide) && found.separatorCells++ == 0) {
                found.firstSeparatorRow = r;
                found.firstSeparatorCol = c;
            }
            bool lost = false;
            const QByteArray bytes = cp1251::encodeLossy(wide, &lost);
            if (lost && found.unencodableCells++ == 0) {
                found.firstRow = r;
                found.firstCol = c;
            }
            out.bytes(bytes.constData(), bytes.size());
            out.bytes(";", 1);
        }
        out.bytes(tail.constData(), tail.size());
    }
    out.flush();
    if (report)
        *report = found;
    return out.ok();
}

QByteArray writeJournal(const CellTable& cells, int firstRow, int fieldCount,
                        JournalWriteReport* report) {
    QByteArray out;
    writeJournal(
        cells, firstRow, fieldCount,
        [&](const char* data, qsizetype size) {
            out.append(data, size);
            return true;
        },
        report);
    return out;
}
