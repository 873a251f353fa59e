// JournalSplitter: the one place that knows where a journal's rows and cells
// begin and end. A load builds its table through it (readJournal), and the
// search across journals finds cells through it, so that both see the same
// rows and columns in the same bytes. Its walk over the bytes that matter,
// forEachByteOf, also splits plain clipboard text (clipboard_text.cpp).
//
// The rules: a line ends at CR LF, a lone CR or a lone LF; the line end after
// the last line starts no further line. Each ";" ends a field; text after the
// last ";" of a line is one more field; an empty line is a row without cells.
//
// The receiver gets beginRow() before the cells of each row (or, when it has
// it, beginRowAt(offset) with the offset where the row's line starts) and
// addCell(offset, length) for each cell, left to right: a byte range that holds
// no ';', CR or LF. A receiver that has bool stopRequested() is asked at each
// line end and ends the walk when it answers true.
#pragma once

#include <QtGlobal>
#include <bit>

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define JOURNAL_SCAN_SSE2 1
#endif

// Calls found(i) for each byte i of data[0, size) that is one of Bytes, in
// order, sixteen bytes at a time where it can; found returns false to end
// the walk. False when found ended it.
template <char... Bytes, typename F>
bool forEachByteOf(const char* data, qsizetype size, F found) {
    qsizetype i = 0;
#ifdef JOURNAL_SCAN_SSE2
    for (; i + 16 <= size; i += 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        __m128i hits = _mm_setzero_si128();
        ((hits = _mm_or_si128(hits, _mm_cmpeq_epi8(block, _mm_set1_epi8(Bytes)))), ...);
        unsigned mask = unsigned(_mm_movemask_epi8(hits));
        while (mask != 0) {
            if (!found(i + std::countr_zero(mask)))
                return false;
            mask &= mask - 1;
        }
    }
#endif
    for (; i < size; ++i) {
        const char c = data[i];
        if (((c == Bytes) || ...) && !found(i))
            return false;
    }
    return true;
}

template <typename Receiver>
class JournalSplitter {
    static constexpr bool kStoppable = requires(Receiver & r) { r.stopRequested(); };
    static constexpr bool kPlaced = requires(Receiver & r) { r.beginRowAt(qsizetype(0)); };

  public:
    JournalSplitter(const char* data, qsizetype size, Receiver& receiver)
        : data_(data), size_(size), receiver_(receiver) {}

    // Walks the bytes once. Only ';', CR and LF matter; the walk finds them
    // sixteen bytes at a time where it can. False when the receiver stopped it.
    bool run() {
        if (size_ == 0)
            return true;
        beginRowAt(0);
        const bool ended = forEachByteOf<';', '\r', '\n'>(data_, size_, [this](qsizetype i) {
            delimiterAt(i);
            return !(kStoppable && stopped_);
        });
        if (!ended)
            return false;
        // the last line needs no line end
        if (lineStart_ < size_ && fieldStart_ < size_) {
            receiver_.addCell(fieldStart_, size_ - fieldStart_);
        }
        return true;
    }

  private:
    // Byte i is ';', CR or LF.
    void delimiterAt(qsizetype i) {
        if (i < lineStart_)
            return;  // the LF of a CR LF already taken
        const char c = data_[i];
        if (c == ';') {
            receiver_.addCell(fieldStart_, i - fieldStart_);
            fieldStart_ = i + 1;
            return;
        }
        // text after the last ';' of a line is one more field
        if (fieldStart_ < i)
            receiver_.addCell(fieldStart_, i - fieldStart_);
        qsizetype next = i + 1;
        if (c == '\r' && next < size_ && data_[next] == '\n')
            ++next;
        lineStart_ = fieldStart_ = next;
        if constexpr (kStoppable) {
            if (receiver_.stopRequested()) {
                // no further cell: the bytes after the line end are not walked
                stopped_ = true;
                lineStart_ = fieldStart_ = size_;
                return;
            }
        }
        // the line end after the last line starts no further line
        if (next < size_)
            beginRowAt(next);
    }

    void beginRowAt(qsizetype at) {
        if constexpr (kPlaced)
            receiver_.beginRowAt(at);
        else
            receiver_.beginRow();
    }

    const char* data_;
    qsizetype size_;
    Receiver& receiver_;
    qsizetype lineStart_ = 0;
    qsizetype fieldStart_ = 0;
    bool stopped_ = false;
};
