#include "clipboard_text.h"

#include <QString>
#include <algorithm>
#include <array>
#include <climits>
#include <cstdint>
#include <cstring>

#include "cp1251.h"
#include "field_text.h"
#include "journal_format.h"
#include "journal_splitter.h"
#include "large_pages.h"

namespace {

constexpr bool isLineEnd(char16_t c) {
    return c == u'\r' || c == u'\n';
}

// Where the text goes on after a line end at pos: CR LF, a lone CR or a
// lone LF.
qsizetype pastLineEnd(const char16_t* s, qsizetype pos, qsizetype n) {
    if (pos < n && s[pos] == u'\r')
        ++pos;
    if (pos < n && s[pos] == u'\n')
        ++pos;
    return pos;
}

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighBits = 0x8080808080808080ull;

// Whether any of the eight bytes of w is b.
constexpr bool holdsByte(uint64_t w, unsigned char b) {
    const uint64_t v = w ^ (kOnes * b);
    return ((v - kOnes) & ~v & kHighBits) != 0;
}

// Where the cells of a block go while it is read: their bytes, one a
// character, and a range of them a cell, in reading order.
struct BlockBytes {
    struct Range {
        uint32_t offset;
        uint32_t length;
    };
    char* out = nullptr;
    qsizetype used = 0;
    std::vector<Range, large_pages::Allocator<Range>> ranges;
};

// The character that ends a cell in a layout besides the line ends; 0 for
// one column, whose cells end only at line ends.
constexpr char16_t separatorOf(ClipboardLayout layout) {
    return layout == ClipboardLayout::Tabs         ? u'\t'
           : layout == ClipboardLayout::Semicolons ? u';'
                                                   : char16_t(0);
}

// Whether c ends a cell in a record separated by sep (0: none).
constexpr bool endsCell(char16_t c, char16_t sep) {
    return (sep != 0 && c == sep) || isLineEnd(c);
}

// Reads and encodes, in one pass, the record that starts at pos as separated
// by sep (0: one cell a record): the common record, with no quoted cell, no
// control character but the separators and only characters that
// Windows-1251 holds. Returns where the next record starts, or -1 with
// nothing kept when the record is not such a one; then the full reader reads
// it. Its cells follow the reader's rules exactly.
qsizetype readPlainRecord(const char16_t* s, qsizetype pos, qsizetype n, char16_t sep,
                          const qint16* encode, BlockBytes& bytes, int& width) {
    const qsizetype firstByte = bytes.used;
    const size_t firstRange = bytes.ranges.size();
    const auto notPlain = [&] {
        bytes.used = firstByte;
        bytes.ranges.resize(firstRange);
        return qsizetype(-1);
    };
    char* out = bytes.out;
    qsizetype used = bytes.used;
    int cells = 0;
    for (;;) {
        if (pos < n && s[pos] == u'"')
            return notPlain();
        const qsizetype start = used;
        for (; pos < n; ++pos) {
            const char16_t c = s[pos];
            if (endsCell(c, sep))
                break;
            // control characters are the full reader's to drop
            if (field_text::isControl(c))
                return notPlain();
            const qint16 b = encode[c];
            if (b < 0)
                return notPlain();
            if (c == u';') {
                // only a tab-separated cell or one of one column gets here
                // with a ';': it becomes a space; a quote after it is left to
                // the full reader
                if (pos + 1 < n && s[pos + 1] == u'"')
                    return notPlain();
                out[used++] = ' ';
                continue;
            }
            out[used++] = char(b);
        }
        bytes.ranges.push_back({uint32_t(start), uint32_t(used - start)});
        ++cells;
        if (pos >= n || isLineEnd(s[pos]))
            break;
        ++pos;
        // a ';' ends the cell before it; at the record's end it starts none
        if (sep == u';' && (pos >= n || isLineEnd(s[pos])))
            break;
    }
    pos = pastLineEnd(s, pos, n);
    bytes.used = used;
    width = cells;
    return pos;
}

// The common text, read whole in two passes: no quote anywhere, no control
// character but tabs and line ends, and every character one that
// Windows-1251 holds. The first pass encodes the text
// into out, a byte a character (eight ASCII characters at a time where SSE2
// is there), and returns false as soon as the text is not such a one; the
// second splits the encoded bytes into records and cells by the reader's
// rules, which without quotes come to this: a record is a line; one that
// holds a tab is split at its tabs, its ';' made spaces; any other at its
// ';', where a ';' at the line's end starts no further cell, and an empty
// line is one empty cell.
bool encodePlainText(const char16_t* s, qsizetype n, const qint16* encode, char* out) {
    // characters first to last - 1, one at a time
    const auto encodeEach = [&](qsizetype first, qsizetype last) {
        for (qsizetype i = first; i < last; ++i) {
            const qint16 b = encode[s[i]];
            if (b < 0 || s[i] == u'"' || (field_text::isControl(s[i]) && s[i] != u'\t'))
                return false;
            out[i] = char(b);
        }
        return true;
    };
    qsizetype i = 0;
#ifdef JOURNAL_SCAN_SSE2
    const __m128i high = _mm_set1_epi16(short(0xFF80));
    const __m128i quote = _mm_set1_epi16(short(u'"'));
    const __m128i space = _mm_set1_epi16(short(u' '));
    const __m128i tab = _mm_set1_epi16(short(u'\t'));
    const __m128i cr = _mm_set1_epi16(short(u'\r'));
    const __m128i lf = _mm_set1_epi16(short(u'\n'));
    const __m128i del = _mm_set1_epi16(short(0x7F));
    const __m128i zero = _mm_setzero_si128();
    for (; i + 8 <= n; i += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        const bool ascii =
            _mm_movemask_epi8(_mm_cmpeq_epi16(_mm_and_si128(v, high), zero)) == 0xFFFF;
        // a quote, or a control character other than a tab and the line ends
        const __m128i allowed = _mm_or_si128(
            _mm_cmpeq_epi16(v, tab), _mm_or_si128(_mm_cmpeq_epi16(v, cr), _mm_cmpeq_epi16(v, lf)));
        const __m128i control = _mm_or_si128(_mm_andnot_si128(allowed, _mm_cmplt_epi16(v, space)),
                                             _mm_cmpeq_epi16(v, del));
        if (ascii && _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi16(v, quote), control)) == 0)
            _mm_storel_epi64(reinterpret_cast<__m128i*>(out + i), _mm_packus_epi16(v, v));
        else if (!encodeEach(i, i + 8))
            return false;
    }
#endif
    return encodeEach(i, n);
}

void splitPlainText(char* a, qsizetype n, ClipboardLayout layout, CellTable::Builder& builder) {
    // the ';' and tabs of the line being read
    std::vector<qsizetype> separators;
    const bool tabs = layout == ClipboardLayout::Tabs;
    const bool oneColumn = layout == ClipboardLayout::OneColumn;
    qsizetype lineStart = 0;
    const auto endLine = [&](qsizetype end) {
        builder.beginRow();
        qsizetype cellStart = lineStart;
        if (tabs || oneColumn) {
            for (const qsizetype p : separators) {
                if (a[p] == ';') {
                    a[p] = ' ';
                    continue;
                }
                builder.addCell(cellStart, p - cellStart);
                cellStart = p + 1;
            }
            builder.addCell(cellStart, end - cellStart);
        } else {
            for (const qsizetype p : separators) {
                builder.addCell(cellStart, p - cellStart);
                cellStart = p + 1;
            }
            if (end > cellStart || separators.empty())
                builder.addCell(cellStart, end - cellStart);
        }
        separators.clear();
    };
    forEachByteOf<';', '\t', '\r', '\n'>(a, n, [&](qsizetype p) {
        if (p < lineStart)
            return true;  // the LF of a CR LF already taken
        const char c = a[p];
        if (c == ';' || c == '\t') {
            separators.push_back(p);
            return true;
        }
        endLine(p);
        qsizetype next = p + 1;
        if (c == '\r' && next < n && a[next] == '\n')
            ++next;
        lineStart = next;
        return true;
    });
    // the line end after the last line starts no further one
    if (lineStart < n)
        endLine(n);
}

}  // namespace

// ---- reading ------------------------------------------------------------------

ClipboardLayout clipboardLayout(QStringView text) {
    const char16_t* s = text.utf16();
    const qsizetype n = text.size();
    // the cells of the first record that has any, and whether another differs
    int width = -1;
    bool differ = false;
    int cells = 1;
    bool empty = true;       // the record has no character yet
    bool cellStart = true;   // a quote here opens a quoted cell
    bool endsInSep = false;  // the record's last character was a ';'
    const auto endRecord = [&] {
        if (!empty) {
            const int count = cells - (endsInSep ? 1 : 0);
            differ |= width >= 0 && count != width;
            width = width < 0 ? count : width;
        }
        cells = 1;
        empty = true;
        cellStart = true;
        endsInSep = false;
    };
    for (qsizetype i = 0; i < n; ++i) {
        const char16_t c = s[i];
        if (c == u'\t')
            return ClipboardLayout::Tabs;
        if (isLineEnd(c)) {
            endRecord();
            if (c == u'\r' && i + 1 < n && s[i + 1] == u'\n')
                ++i;
            continue;
        }
        empty = false;
        if (c == u'"' && cellStart) {
            // to the closing quote; "" stands for one quote
            for (++i; i < n; ++i) {
                if (s[i] == u'"') {
                    if (i + 1 < n && s[i + 1] == u'"')
                        ++i;
                    else
                        break;
                }
            }
            cellStart = false;
            endsInSep = false;
            continue;
        }
        cellStart = c == u';';
        endsInSep = cellStart;
        cells += cellStart ? 1 : 0;
    }
    endRecord();
    return differ ? ClipboardLayout::OneColumn : ClipboardLayout::Semicolons;
}

void ClipboardReader::endLine() {
    pos_ = pastLineEnd(text_.utf16(), pos_, text_.size());
}

bool ClipboardReader::appendCellText(qsizetype first, qsizetype last) {
    return field_text::appendCellText(text_.sliced(first, last - first), scratch_);
}

bool ClipboardReader::appendCellChar(char16_t c) {
    return field_text::appendCellText(QStringView(&c, 1), scratch_);
}

bool ClipboardReader::next(std::vector<QStringView>& cells, std::vector<bool>* controls) {
    cells.clear();
    if (controls)
        controls->clear();
    const qsizetype n = text_.size();
    if (pos_ >= n)
        return false;
    const char16_t* s = text_.utf16();

    const char16_t sep = separatorOf(layout_);

    scratch_.clear();
    pieces_.clear();
    for (;;) {
        if (pos_ < n && s[pos_] == u'"') {
            const qsizetype start = scratch_.size();
            bool held = false;
            ++pos_;
            while (pos_ < n) {
                const char16_t c = s[pos_];
                if (c == u'"') {
                    if (pos_ + 1 < n && s[pos_ + 1] == u'"') {
                        scratch_.append(QChar(u'"'));
                        pos_ += 2;
                        continue;
                    }
                    ++pos_;
                    break;
                }
                held |= appendCellChar(c);
                ++pos_;
            }
            // whatever follows the closing quote up to the separator
            const qsizetype rest = pos_;
            while (pos_ < n && !endsCell(s[pos_], sep))
                ++pos_;
            held |= appendCellText(rest, pos_);
            pieces_.push_back({true, held, start, scratch_.size() - start});
        } else {
            const qsizetype start = pos_;
            // only a cell of tab-separated records or of one column can hold
            // a ';'
            bool special = false;
            for (; pos_ < n && !endsCell(s[pos_], sep); ++pos_)
                special |= s[pos_] == u';' || field_text::isControl(s[pos_]);
            if (special) {
                const qsizetype at = scratch_.size();
                const bool held = appendCellText(start, pos_);
                pieces_.push_back({true, held, at, scratch_.size() - at});
            } else {
                pieces_.push_back({false, false, start, pos_ - start});
            }
        }
        if (pos_ >= n)
            break;
        if (isLineEnd(s[pos_])) {
            endLine();
            break;
        }
        ++pos_;
        // a ';' ends the cell before it; at the record's end it starts none
        if (sep == u';' && (pos_ >= n || isLineEnd(s[pos_]))) {
            endLine();
            break;
        }
    }
    cells.reserve(pieces_.size());
    for (const Piece& p : pieces_) {
        cells.push_back(p.scratch ? QStringView(scratch_).sliced(p.at, p.size)
                                  : text_.sliced(p.at, p.size));
        if (controls)
            controls->push_back(p.controls);
    }
    return true;
}

ClipboardBlock readClipboardBlock(QStringView text) {
    ClipboardBlock block;
    if (text.isEmpty() || text.size() > kMaxJournalBytes)
        return block;

    // the cells' bytes, one a character: no more than the text's characters
    QByteArray arena(text.size(), Qt::Uninitialized);
    large_pages::advise(arena.data(), size_t(arena.size()));
    const qint16* encode = cp1251::encodeTable();

    const ClipboardLayout layout = clipboardLayout(text);
    if (encodePlainText(text.utf16(), text.size(), encode, arena.data())) {
        // the builder takes the buffer itself: the split writes its spaces
        // through this pointer into the bytes the cells refer to
        char* a = arena.data();
        CellTable::Builder builder(std::move(arena));
        splitPlainText(a, text.size(), layout, builder);
        block.cells = builder.finish(0);
        return block;
    }

    // quoted cells or characters the code page cannot hold: record by
    // record, plain records still in one pass
    BlockBytes bytes;
    bytes.out = arena.data();

    struct Wide {
        int row;
        int col;
        QString text;
    };
    // cells a record
    std::vector<int, large_pages::Allocator<int>> widths;
    std::vector<Wide> wide;

    const char16_t* s = text.utf16();
    const qsizetype n = text.size();
    ClipboardReader reader(text, layout);
    std::vector<QStringView> cells;
    std::vector<bool> controls;
    const char16_t sep = separatorOf(layout);
    qsizetype pos = 0;
    while (pos < n) {
        int width = 0;
        const qsizetype next = readPlainRecord(s, pos, n, sep, encode, bytes, width);
        if (next >= 0) {
            widths.push_back(width);
            pos = next;
            continue;
        }
        // quoted cells, or characters Windows-1251 cannot hold
        reader.setPosition(pos);
        reader.next(cells, &controls);
        pos = reader.position();
        const int row = int(widths.size());
        for (size_t c = 0; c < cells.size(); ++c) {
            const QStringView cell = cells[c];
            if (controls[c])
                block.controls.push_back({row, int(c)});
            if (cp1251::encodeExact(cell, bytes.out + bytes.used)) {
                bytes.ranges.push_back({uint32_t(bytes.used), uint32_t(cell.size())});
                bytes.used += cell.size();
            } else {
                bytes.ranges.push_back({0, 0});
                wide.push_back({row, int(c), cell.toString()});
            }
        }
        widths.push_back(int(cells.size()));
    }
    arena.truncate(bytes.used);

    CellTable::Builder builder(std::move(arena));
    size_t k = 0;
    for (const int width : widths) {
        builder.beginRow();
        for (int c = 0; c < width; ++c, ++k)
            builder.addCell(bytes.ranges[k].offset, bytes.ranges[k].length);
    }
    block.cells = builder.finish(0);
    block.unencodable.reserve(wide.size());
    for (const Wide& w : wide) {
        block.cells.setText(w.row, w.col, w.text);
        block.unencodable.push_back({w.row, w.col});
    }
    return block;
}

ClipboardBlock clipboardBlockOf(const std::vector<QStringList>& rows) {
    ClipboardBlock block;
    qsizetype width = 0;
    for (const QStringList& row : rows)
        width = std::max(width, row.size());
    if (rows.empty() || width == 0 || width > INT_MAX)
        return block;
    block.cells.setColumnCount(int(width));
    block.cells.setRowCount(int(rows.size()));
    QString kept;
    for (size_t r = 0; r < rows.size(); ++r) {
        for (qsizetype c = 0; c < rows[r].size(); ++c) {
            const QString& text = rows[r][c];
            kept.clear();
            const bool controls = field_text::appendCellText(text, kept);
            const ClipboardBlock::Place place{int(r), int(c)};
            if (controls)
                block.controls.push_back(place);
            QByteArray exact;
            if (!cp1251::encodeExact(kept, exact))
                block.unencodable.push_back(place);
            block.cells.setText(int(r), int(c), kept);
        }
    }
    return block;
}

// ---- writing ------------------------------------------------------------------

QByteArray writeClipboardText(const CellTable& cells, int firstRow, int lastRow, int firstCol,
                              int lastCol) {
    if (firstRow > lastRow || firstCol > lastCol)
        return QByteArray();
    const qsizetype rows = lastRow - firstRow + 1;
    const qsizetype cols = lastCol - firstCol + 1;
    // every text, a tab between cells and CR LF after each row; a character
    // of Windows-1251 takes one to three bytes in UTF-8, a quoted cell two
    // more, so the buffer grows where a cell may not fit
    qsizetype texts = 0;
    for (int c = firstCol; c <= lastCol; ++c)
        texts += cells.textSize(c, firstRow, lastRow);
    // room for the eight bytes a piece writes past a text's end, a row's end
    // and the quotes
    constexpr qsizetype kSlack = 16;
    QByteArray out(texts + texts / 2 + rows * (cols + 1) + kSlack, Qt::Uninitialized);
    large_pages::advise(out.data(), size_t(out.size()));
    char* p = out.data();
    qsizetype at = 0;
    const auto makeRoom = [&](qsizetype bytes) {
        if (at + bytes + kSlack > out.size()) {
            out.resize(std::max(at + bytes + kSlack, out.size() + out.size() / 2));
            p = out.data();
        }
    };

    const std::array<cp1251::Utf8Code, 256>& utf8 = cp1251::utf8Table();
    // a byte text that holds a tab or a quote, in quotes with its quotes
    // doubled; byte texts never hold CR or LF
    const auto writeQuotedBytes = [&](const char* bytes, qsizetype size) {
        p[at++] = '"';
        for (qsizetype i = 0; i < size; ++i) {
            const cp1251::Utf8Code& u = utf8[uchar(bytes[i])];
            if (bytes[i] == '"')
                p[at++] = '"';
            std::memcpy(p + at, &u, sizeof u);
            at += u.size;
        }
        p[at++] = '"';
    };

    for (int r = firstRow; r <= lastRow; ++r) {
        // the row's tabs and line end; each text below makes room for itself
        // and for the tabs and line end after it, so empty cells need none
        makeRoom(cols + 2);
        for (int c = firstCol; c <= lastCol; ++c) {
            if (c > firstCol)
                p[at++] = '\t';
            const CellText text = cells.cellText(r, c);
            const qsizetype size = text.size();
            if (size == 0)
                continue;
            const qsizetype after = lastCol - c + 2;
            if (text.isBytes()) {
                // three bytes a character at most, two quotes and four bytes
                // written past the last character
                makeRoom(3 * size + 2 + after);
                const char* bytes = text.bytes();
                const qsizetype cellStart = at;
                bool special = false;
                if (text.readableBytes() >= ((size + 7) & ~qsizetype(7))) {
                    // eight bytes at a time, the last piece read past the text's end with
                    // spaces in place of what follows it; what is written past the end is
                    // written over by what comes next
                    for (qsizetype i = 0; i < size; i += 8) {
                        uint64_t w;
                        std::memcpy(&w, bytes + i, sizeof w);
                        const qsizetype piece = std::min<qsizetype>(8, size - i);
                        if (piece < 8) {
                            const uint64_t keep = (uint64_t(1) << (8 * piece)) - 1;
                            w = (w & keep) | (0x2020202020202020ull & ~keep);
                        }
                        special |= holdsByte(w, '\t') || holdsByte(w, '"');
                        if ((w & kHighBits) == 0) {
                            std::memcpy(p + at, &w, sizeof w);
                            at += piece;
                            continue;
                        }
                        for (qsizetype k = 0; k < piece; ++k) {
                            const cp1251::Utf8Code& u = utf8[(w >> (8 * k)) & 0xFF];
                            std::memcpy(p + at, &u, sizeof u);
                            at += u.size;
                        }
                    }
                } else {
                    for (qsizetype i = 0; i < size; ++i) {
                        special |= bytes[i] == '\t' || bytes[i] == '"';
                        const cp1251::Utf8Code& u = utf8[uchar(bytes[i])];
                        std::memcpy(p + at, &u, sizeof u);
                        at += u.size;
                    }
                }
                if (special) {
                    at = cellStart;
                    writeQuotedBytes(bytes, size);
                }
            } else {
                const QStringView units = text.wideView();
                const bool special = std::any_of(units.begin(), units.end(), [](QChar ch) {
                    return ch == u'\t' || ch == u'"' || ch == u'\r' || ch == u'\n';
                });
                QByteArray piece;
                if (special) {
                    QString quoted = units.toString();
                    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
                    piece = (QLatin1Char('"') + quoted + QLatin1Char('"')).toUtf8();
                } else {
                    piece = units.toUtf8();
                }
                makeRoom(piece.size() + after);
                std::memcpy(p + at, piece.constData(), size_t(piece.size()));
                at += piece.size();
            }
        }
        p[at++] = '\r';
        p[at++] = '\n';
    }
    out.truncate(at);
    return out;
}
