#include "journal_format.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "cp1251.h"
#include "field_text.h"
#include "journal_splitter.h"
#include "large_pages.h"

namespace {

// Cells are mostly a few bytes long: copying them in fixed 16-byte pieces
// beats a call to memcpy. The pieces may run past the cell's end, into the
// bytes after it (see CellText::readableBytes), and past the end of what is
// written, into room that every output keeps for it.
constexpr qsizetype kSlack = 64;
// A cell longer than this goes to the output as one piece.
constexpr qsizetype kLongCell = qsizetype(1) << 19;
// Loaded records go to the output in pieces of at most this many bytes.
constexpr qsizetype kLoadedPiece = qsizetype(1) << 20;

inline void copyCell(char* dst, const CellText& text) {
    const qsizetype n = text.size();
    if (n <= 64 && ((n + 15) & ~qsizetype(15)) <= text.readableBytes()) {
        for (qsizetype k = 0; k < n; k += 16)
            std::memcpy(dst + k, text.bytes() + k, 16);
    } else if (n > 0) {
        std::memcpy(dst, text.bytes(), size_t(n));
    }
}

// The outputs of the writer. The writer keeps the write position and the end
// of the room in locals whose address it never gives away (a store through a
// char pointer could otherwise change them, and they would be reloaded for
// every cell). When the next piece does not fit it asks its output for room:
// refill(dst, n) takes the bytes written up to dst and returns room for n
// bytes and the slack after them, or an empty room once the writing is to
// stop; putLong(dst, data, n) takes a piece too long to copy into the room.
struct Room {
    char* dst = nullptr;
    char* end = nullptr;
};

// Output into a buffer of about a megabyte, or less for a journal that is
// smaller (at least its bound), that goes to a sink whenever the next piece
// would not fit.
class SinkOutput {
  public:
    static constexpr qsizetype kChunk = qsizetype(1) << 20;

    SinkOutput(const JournalSink& sink, qsizetype bound)
        : sink_(sink),
          chunk_(std::min(bound, kChunk)),
          buffer_(new char[size_t(chunk_ + kSlack)]) {}

    bool ok() const { return ok_; }
    Room start() { return Room{buffer_.get(), buffer_.get() + chunk_}; }
    Room refill(char* dst, qsizetype) {
        finish(dst);
        return ok_ ? start() : Room{};
    }
    Room putLong(char* dst, const char* data, qsizetype n) {
        finish(dst);
        if (ok_)
            ok_ = sink_(data, n);
        return ok_ ? start() : Room{};
    }
    // Hands the bytes written up to dst to the sink.
    void finish(char* dst) {
        const qsizetype used = dst - buffer_.get();
        if (ok_ && used > 0)
            ok_ = sink_(buffer_.get(), used);
    }

  private:
    const JournalSink& sink_;
    qsizetype chunk_;
    std::unique_ptr<char[]> buffer_;
    bool ok_ = true;
};

// Output straight into one byte array sized for the whole journal up front.
class ArrayOutput {
  public:
    explicit ArrayOutput(qsizetype bound) : out_(bound + kSlack, Qt::Uninitialized) {
        large_pages::advise(out_.data(), size_t(out_.size()));  // written once, front to back
    }

    Room start() { return Room{out_.data(), out_.data() + (out_.size() - kSlack)}; }
    // not expected: the bound holds
    Room refill(char* dst, qsizetype n) {
        const qsizetype used = dst - out_.constData();
        const qsizetype size = std::max<qsizetype>(2 * (out_.size() - kSlack), used + n);
        out_.resize(size + kSlack);
        return Room{out_.data() + used, out_.data() + size};
    }
    Room putLong(char* dst, const char* data, qsizetype n) {
        Room room{dst, out_.data() + (out_.size() - kSlack)};
        if (room.end - dst < n)
            room = refill(dst, n);
        std::memcpy(room.dst, data, size_t(n));
        room.dst += n;
        return room;
    }
    void finish(char* dst) { used_ = dst - out_.constData(); }
    QByteArray take() {
        out_.truncate(used_);
        return std::move(out_);
    }

  private:
    QByteArray out_;
    qsizetype used_ = 0;
};

template <typename Output>
JournalWriteReport writeRecords(const CellTable& cells, int firstRow, int fieldCount, Output& out,
                                bool loadedWhole) {
    JournalWriteReport found;
    const int columns = cells.columnCount();
    const int fields = fieldCount < 0 ? columns : fieldCount;
    const int stored = std::min(fields, columns);
    const int padding = std::max(fields - stored, 0);  // fields past the table's columns

    Room room = out.start();
    char* dst = room.dst;
    char* end = room.end;
    // Copies a piece of any length; false once the writing is to stop.
    const auto put = [&out](char* at, char* limit, const char* data, qsizetype n) {
        Room next{at, limit};
        if (n > kLongCell) {
            next = out.putLong(at, data, n);
        } else {
            if (limit - at < n)
                next = out.refill(at, n);
            if (next.dst) {
                std::memcpy(next.dst, data, size_t(n));
                next.dst += n;
            }
        }
        return next;
    };

    // rows whose loaded bytes are their records go as those bytes, a run of
    // them in one piece; the others cell by cell
    for (int r = std::max(firstRow, 0); r < cells.rowCount(); ++r) {
        if (loadedWhole) {
            int count = 0;
            const QByteArrayView loaded = cells.loadedRecords(r, fields, count);
            if (count > 0) {
                for (qsizetype at = 0; at < loaded.size(); at += kLoadedPiece) {
                    room = put(dst, end, loaded.data() + at,
                               std::min(loaded.size() - at, kLoadedPiece));
                    if (!room.dst)
                        return found;
                    dst = room.dst;
                    end = room.end;
                }
                r += count - 1;
                continue;
            }
        }
        for (int c = 0; c < stored; ++c) {
            const CellText text = cells.cellText(r, c);
            if (text.isBytes() && text.size() <= kLongCell) {
                // byte texts never hold a separator
                const qsizetype n = text.size();
                if (end - dst < n + 1) {
                    room = out.refill(dst, n + 1);
                    if (!room.dst)
                        return found;
                    dst = room.dst;
                    end = room.end;
                }
                copyCell(dst, text);
                dst[n] = ';';
                dst += n + 1;
                continue;
            }
            QByteArray bytes;
            if (text.isBytes()) {
                bytes = QByteArray::fromRawData(text.bytes(), text.size());
            } else {
                QString wide = text.toString();
                if (field_text::replaceSeparators(wide) && found.separatorCells++ == 0) {
                    found.firstSeparatorRow = r;
                    found.firstSeparatorCol = c;
                }
                bool lost = false;
                bytes = cp1251::encodeLossy(wide, &lost);
                if (lost && found.unencodableCells++ == 0) {
                    found.firstRow = r;
                    found.firstCol = c;
                }
            }
            room = put(dst, end, bytes.constData(), bytes.size());
            if (room.dst)
                room = put(room.dst, room.end, ";", 1);
            if (!room.dst)
                return found;
            dst = room.dst;
            end = room.end;
        }
        // the padding fields and the line end
        if (end - dst < padding + 2) {
            room = out.refill(dst, padding + 2);
            if (!room.dst)
                return found;
            dst = room.dst;
            end = room.end;
        }
        for (int k = 0; k < padding; ++k)
            *dst++ = ';';
        dst[0] = '\r';
        dst[1] = '\n';
        dst += 2;
    }
    out.finish(dst);
    return found;
}

}  // namespace

CellTable readJournal(QByteArray bytes, int minColumns) {
    if (bytes.size() > kMaxJournalBytes)
        bytes.clear();
    const char* data = bytes.constData();
    const qsizetype size = bytes.size();
    CellTable::Builder builder(std::move(bytes));  // the arena shares the same buffer
    JournalSplitter(data, size, builder).run();
    return builder.finish(minColumns);
}

bool writeJournal(const CellTable& cells, int firstRow, int fieldCount, const JournalSink& sink,
                  JournalWriteReport* report) {
    // no piece is longer than all the stored texts and every separator
    const int fields = std::max(fieldCount < 0 ? cells.columnCount() : fieldCount, 0);
    const qsizetype bound =
        cells.storedBytes() +
        (qsizetype(cells.rowCount()) + 1) * (qsizetype(std::max(fields, cells.columnCount())) + 2);
    SinkOutput out(sink, bound);
    const JournalWriteReport found = writeRecords(cells, firstRow, fieldCount, out, true);
    if (report)
        *report = found;
    return out.ok();
}

QString writtenText(QStringView text) {
    QString wide = text.toString();
    field_text::replaceSeparators(wide);
    return cp1251::decode(cp1251::encodeLossy(wide));
}

namespace {

QByteArray writeJournalArray(const CellTable& cells, int firstRow, int fieldCount,
                             JournalWriteReport* report, bool loadedWhole) {
    // room for every record: a UTF-16 text takes at most one byte a code unit
    const int columns = cells.columnCount();
    const int fields = fieldCount < 0 ? columns : fieldCount;
    const int first = std::max(firstRow, 0);
    qsizetype bound = qsizetype(std::max(cells.rowCount() - first, 0)) * (qsizetype(fields) + 2);
    for (int c = 0; c < std::min(fields, columns); ++c)
        bound += cells.textSize(c, first, cells.rowCount() - 1);
    ArrayOutput out(bound);
    const JournalWriteReport found = writeRecords(cells, firstRow, fieldCount, out, loadedWhole);
    if (report)
        *report = found;
    return out.take();
}

}  // namespace

QByteArray writeJournal(const CellTable& cells, int firstRow, int fieldCount,
                        JournalWriteReport* report) {
    return writeJournalArray(cells, firstRow, fieldCount, report, true);
}

QByteArray writeJournalCellByCell(const CellTable& cells, int firstRow, int fieldCount,
                                  JournalWriteReport* report) {
    return writeJournalArray(cells, firstRow, fieldCount, report, false);
}
