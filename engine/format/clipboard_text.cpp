#include "clipboard_text.h"

#include <QString>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "cp1251.h"
#include "field_text.h"
#include "journal_format.h"
#include "journal_splitter.h"
#include "large_pages.h"

namespace {

using uchar8 = unsigned char;

constexpr bool isLineEnd(char c) {
    return c == '\r' || c == '\n';
}

// Where the text goes on after a line end at pos: CR LF, a lone CR or a
// lone LF.
qsizetype pastLineEnd(const char* s, qsizetype pos, qsizetype n) {
    if (pos < n && s[pos] == '\r')
        ++pos;
    if (pos < n && s[pos] == '\n')
        ++pos;
    return pos;
}

constexpr uint64_t kOnes = 0x0101010101010101ull;
constexpr uint64_t kHighBits = 0x8080808080808080ull;

// Whether any of the eight bytes of w is b (b below 0x80).
constexpr bool holdsByte(uint64_t w, unsigned char b) {
    const uint64_t v = w ^ (kOnes * b);
    return ((v - kOnes) & ~v & kHighBits) != 0;
}

// The character that a UTF-8 sequence at s[pos] encodes, and its length in
// bytes; length 0 for bytes that are not UTF-8 (stray or missing
// continuation bytes, overlong forms, surrogates). Characters past U+FFFF,
// none of which Windows-1251 holds, also give 0: both take the slow way.
struct Utf8Char {
    char16_t c;
    int length;
};
inline Utf8Char decodeBmp(const char* text, qsizetype pos, qsizetype n) {
    const auto* s = reinterpret_cast<const uchar8*>(text);
    const uchar8 lead = s[pos];
    const auto continues = [&](qsizetype at, uchar8 low, uchar8 high) {
        return at < n && s[at] >= low && s[at] <= high;
    };
    if (lead >= 0xC2 && lead <= 0xDF && continues(pos + 1, 0x80, 0xBF))
        return {char16_t(((lead & 0x1F) << 6) | (s[pos + 1] & 0x3F)), 2};
    if (lead >= 0xE0 && lead <= 0xEF) {
        const uchar8 low = lead == 0xE0 ? 0xA0 : 0x80;
        const uchar8 high = lead == 0xED ? 0x9F : 0xBF;
        if (continues(pos + 1, low, high) && continues(pos + 2, 0x80, 0xBF)) {
            return {
                char16_t(((lead & 0x0F) << 12) | ((s[pos + 1] & 0x3F) << 6) | (s[pos + 2] & 0x3F)),
                3};
        }
    }
    return {0, 0};
}

// The Windows-1251 bytes of a UTF-8 text appended at out; false, with
// nothing kept worth reading, when a character has no byte in the code page
// or the text is not UTF-8.
bool encodeUtf8Exact(QByteArrayView text, const qint16* encode, char* out, qsizetype& used) {
    const char* s = text.data();
    const qsizetype n = text.size();
    for (qsizetype i = 0; i < n;) {
        const uchar8 c = uchar8(s[i]);
        if (c < 0x80) {
            out[used++] = char(c);
            ++i;
            continue;
        }
        const Utf8Char u = decodeBmp(s, i, n);
        const qint16 b = u.length == 0 ? qint16(-1) : encode[u.c];
        if (b < 0)
            return false;
        out[used++] = char(b);
        i += u.length;
    }
    return true;
}

// The separator of the record that text starts: a tab when one stands outside
// quoted cells before the record's end, else ';'. A quote opens a cell at the
// record's start and after a tab or a ';'. Only ASCII bytes matter here, and
// no byte of a longer UTF-8 sequence is one.
char separatorAt(const char* s, qsizetype n) {
    bool cellStart = true;
    for (qsizetype i = 0; i < n; ++i) {
        const char c = s[i];
        if (c == '\t')
            return '\t';
        if (isLineEnd(c))
            break;
        if (c == '"' && cellStart) {
            // to the closing quote; "" stands for one quote
            for (++i; i < n; ++i) {
                if (s[i] == '"') {
                    if (i + 1 < n && s[i + 1] == '"')
                        ++i;
                    else
                        break;
                }
            }
            cellStart = false;
            continue;
        }
        cellStart = c == ';';
    }
    return ';';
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

// Reads and encodes, in one pass, the record that starts at pos as separated
// by sep: the common record, with no quoted cell and only characters that
// Windows-1251 holds. Returns where the next record starts, or -1 with
// nothing kept when the record is not such a one or not separated by sep
// (a tab where ';' was taken, no tab where a tab was); then the full reader
// reads it. Its cells follow the reader's rules exactly.
qsizetype readPlainRecord(const char* s, qsizetype pos, qsizetype n, char sep, const qint16* encode,
                          BlockBytes& bytes, int& width) {
    const qsizetype firstByte = bytes.used;
    const size_t firstRange = bytes.ranges.size();
    const auto notPlain = [&] {
        bytes.used = firstByte;
        bytes.ranges.resize(firstRange);
        return qsizetype(-1);
    };
    // the encoded bytes are never more than the text's, so out never passes
    // the text's position and eight bytes copied at once stay in the buffer
    char* out = bytes.out;
    qsizetype used = bytes.used;
    bool tabSeen = false;
    int cells = 0;
    for (;;) {
        if (pos < n && s[pos] == '"')
            return notPlain();
        const qsizetype start = used;
        for (;;) {
            // ASCII without ';' or control characters, eight bytes at a time
            if (pos + 8 <= n) {
                uint64_t w;
                std::memcpy(&w, s + pos, sizeof w);
                if (((w | (w - kOnes * 0x20)) & kHighBits) == 0 && !holdsByte(w, ';')) {
                    std::memcpy(out + used, &w, sizeof w);
                    used += 8;
                    pos += 8;
                    continue;
                }
            }
            // else a byte at a time to the end of those eight bytes
            const qsizetype stop = std::min(pos + 8, n);
            bool cellEnds = false;
            while (pos < stop) {
                const char c = s[pos];
                if (uchar8(c) >= 0x80) {
                    const Utf8Char u = decodeBmp(s, pos, n);
                    const qint16 b = u.length == 0 ? qint16(-1) : encode[u.c];
                    if (b < 0)
                        return notPlain();
                    out[used++] = char(b);
                    pos += u.length;
                    continue;
                }
                if (c == sep || isLineEnd(c)) {
                    cellEnds = true;
                    break;
                }
                // with sep ';', a tab makes the record tab-separated
                if (c == '\t')
                    return notPlain();
                if (c == ';') {
                    // only a tab-separated cell gets here with a ';': it becomes
                    // a space, and a quote after it would open a cell in the
                    // rule that chooses the separator
                    if (pos + 1 < n && s[pos + 1] == '"')
                        return notPlain();
                    out[used++] = ' ';
                    ++pos;
                    continue;
                }
                out[used++] = c;
                ++pos;
            }
            if (cellEnds || pos >= n)
                break;
        }
        bytes.ranges.push_back({uint32_t(start), uint32_t(used - start)});
        ++cells;
        if (pos >= n || s[pos] != sep)
            break;
        tabSeen = true;
        ++pos;
        // a ';' ends the cell before it; at the record's end it starts none
        if (sep == ';' && (pos >= n || isLineEnd(s[pos])))
            break;
    }
    if (sep == '\t' && !tabSeen)
        return notPlain();
    pos = pastLineEnd(s, pos, n);
    bytes.used = used;
    width = cells;
    return pos;
}

// The common text, read whole in two passes: no quote anywhere and every
// character one that Windows-1251 holds. The first pass encodes the text
// into arena (ASCII eight bytes at a time) and gives the encoded size, or -1
// as soon as the text is not such a one; the second splits the encoded bytes
// into records and cells by the reader's rules, which without quotes come to
// this: a record is a line; one that holds a tab is split at its tabs, its
// ';' made spaces; any other at its ';', where a ';' at the line's end starts
// no further cell, and an empty line is one empty cell.
qsizetype encodePlainText(const char* s, qsizetype n, const qint16* encode, char* out) {
    qsizetype i = 0;
    qsizetype o = 0;
    while (i < n) {
        if (i + 8 <= n) {
            uint64_t w;
            std::memcpy(&w, s + i, sizeof w);
            if ((w & kHighBits) == 0 && !holdsByte(w, '"')) {
                std::memcpy(out + o, &w, sizeof w);
                i += 8;
                o += 8;
                continue;
            }
        }
        const qsizetype stop = std::min(i + 8, n);
        while (i < stop) {
            const uchar8 c = uchar8(s[i]);
            if (c < 0x80) {
                if (c == '"')
                    return -1;
                out[o++] = char(c);
                ++i;
                continue;
            }
            // two-byte sequences (Cyrillic, «», the Latin-1 signs) first
            qint16 b = -1;
            if (c >= 0xC2 && c <= 0xDF && i + 1 < n && (uchar8(s[i + 1]) & 0xC0) == 0x80) {
                b = encode[((c & 0x1F) << 6) | (uchar8(s[i + 1]) & 0x3F)];
                i += 2;
            } else {
                const Utf8Char u = decodeBmp(s, i, n);
                if (u.length != 0)
                    b = encode[u.c];
                i += u.length;
            }
            if (b < 0)
                return -1;
            out[o++] = char(b);
        }
    }
    return o;
}

void splitPlainText(char* a, qsizetype n, CellTable::Builder& builder) {
    // the ';' and tabs of the line being read
    std::vector<qsizetype> separators;
    bool tabs = false;
    qsizetype lineStart = 0;
    const auto endLine = [&](qsizetype end) {
        builder.beginRow();
        qsizetype cellStart = lineStart;
        if (tabs) {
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
        tabs = false;
    };
    const auto delimiterAt = [&](qsizetype p) {
        if (p < lineStart)
            return;  // the LF of a CR LF already taken
        const char c = a[p];
        if (c == ';' || c == '\t') {
            separators.push_back(p);
            tabs |= c == '\t';
            return;
        }
        endLine(p);
        qsizetype next = p + 1;
        if (c == '\r' && next < n && a[next] == '\n')
            ++next;
        lineStart = next;
    };
    forEachByteOf<';', '\t', '\r', '\n'>(a, n, [&](qsizetype p) {
        delimiterAt(p);
        return true;
    });
    // the line end after the last line starts no further one
    if (lineStart < n)
        endLine(n);
}

}  // namespace

// ---- reading ------------------------------------------------------------------

void ClipboardReader::endLine() {
    pos_ = pastLineEnd(text_.data(), pos_, text_.size());
}

bool ClipboardReader::next(std::vector<QByteArrayView>& cells) {
    cells.clear();
    const qsizetype n = text_.size();
    if (pos_ >= n)
        return false;
    const char* s = text_.data();

    const char sep = separatorAt(s + pos_, n - pos_);
    const auto endsCell = [sep](char c) { return c == sep || isLineEnd(c); };
    // separators inside a cell become spaces
    const auto fieldChar = [](char c) { return field_text::isSeparator(char16_t(c)) ? ' ' : c; };

    scratch_.clear();
    pieces_.clear();
    for (;;) {
        if (pos_ < n && s[pos_] == '"') {
            const qsizetype start = scratch_.size();
            ++pos_;
            while (pos_ < n) {
                const char c = s[pos_];
                if (c == '"') {
                    if (pos_ + 1 < n && s[pos_ + 1] == '"') {
                        scratch_.append('"');
                        pos_ += 2;
                        continue;
                    }
                    ++pos_;
                    break;
                }
                scratch_.append(fieldChar(c));
                ++pos_;
            }
            // whatever follows the closing quote up to the separator
            for (; pos_ < n && !endsCell(s[pos_]); ++pos_)
                scratch_.append(fieldChar(s[pos_]));
            pieces_.push_back({true, start, scratch_.size() - start});
        } else {
            const qsizetype start = pos_;
            bool semicolon = false;  // only a tab-separated cell can hold one
            for (; pos_ < n && !endsCell(s[pos_]); ++pos_)
                semicolon |= s[pos_] == ';';
            if (semicolon) {
                const qsizetype at = scratch_.size();
                for (qsizetype i = start; i < pos_; ++i)
                    scratch_.append(fieldChar(s[i]));
                pieces_.push_back({true, at, pos_ - start});
            } else {
                pieces_.push_back({false, start, pos_ - start});
            }
        }
        if (pos_ >= n)
            break;
        if (s[pos_] != sep) {
            endLine();
            break;
        }
        ++pos_;
        // a ';' ends the cell before it; at the record's end it starts none
        if (sep == ';' && (pos_ >= n || isLineEnd(s[pos_]))) {
            endLine();
            break;
        }
    }
    cells.reserve(pieces_.size());
    for (const Piece& p : pieces_) {
        cells.push_back(p.scratch ? QByteArrayView(scratch_).sliced(p.at, p.size)
                                  : text_.sliced(p.at, p.size));
    }
    return true;
}

ClipboardBlock readClipboardBlock(QByteArrayView text) {
    ClipboardBlock block;
    if (text.isEmpty() || text.size() > kMaxJournalBytes)
        return block;

    // the cells' bytes, one a character: no more than the text's bytes
    QByteArray arena(text.size(), Qt::Uninitialized);
    large_pages::advise(arena.data(), size_t(arena.size()));
    const qint16* encode = cp1251::encodeTable();

    const qsizetype plainSize = encodePlainText(text.data(), text.size(), encode, arena.data());
    if (plainSize >= 0) {
        arena.truncate(plainSize);
        // the builder takes the buffer itself: the split writes its spaces
        // through this pointer into the bytes the cells refer to
        char* a = arena.data();
        CellTable::Builder builder(std::move(arena));
        splitPlainText(a, plainSize, builder);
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

    const char* s = text.data();
    const qsizetype n = text.size();
    ClipboardReader reader(text);
    std::vector<QByteArrayView> cells;
    // records most often share their separator: the last one's is tried first
    char sep = ';';
    qsizetype pos = 0;
    while (pos < n) {
        int width = 0;
        qsizetype next = readPlainRecord(s, pos, n, sep, encode, bytes, width);
        if (next < 0) {
            sep = sep == ';' ? '\t' : ';';
            next = readPlainRecord(s, pos, n, sep, encode, bytes, width);
        }
        if (next >= 0) {
            widths.push_back(width);
            pos = next;
            continue;
        }
        // quoted cells, or characters Windows-1251 cannot hold
        reader.setPosition(pos);
        reader.next(cells);
        pos = reader.position();
        const int row = int(widths.size());
        for (size_t c = 0; c < cells.size(); ++c) {
            const QByteArrayView cell = cells[c];
            const qsizetype start = bytes.used;
            if (encodeUtf8Exact(cell, encode, bytes.out, bytes.used)) {
                bytes.ranges.push_back({uint32_t(start), uint32_t(bytes.used - start)});
            } else {
                bytes.used = start;
                bytes.ranges.push_back({0, 0});
                wide.push_back({row, int(c), QString::fromUtf8(cell)});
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
            const cp1251::Utf8Code& u = utf8[uchar8(bytes[i])];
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
                        const cp1251::Utf8Code& u = utf8[uchar8(bytes[i])];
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
