// CellTable: compact storage of a grid's cell texts.
//
// Texts that Windows-1251 can hold are kept as their bytes: a loaded
// journal's file bytes become the table's arena as they are and are never
// moved or copied again; texts written later go to a second, growing buffer of
// edits. Any other text is kept in a side list, and so is a text holding ';',
// CR or LF: byte texts never hold the journal's separators, so they can be
// written to a journal as they are. Dead edit bytes are reclaimed by a
// compaction once they outweigh the live ones; a side-list slot is freed as
// soon as its cell lets go of it and is reused by the next such text.
//
// Each column is an array indexed by a row's id, and the table's row order is
// an array of row ids: removing a row or sorting moves 4-byte ids, and column
// operations move whole columns. While the order is that of a load (rows in
// the order of their ids, after a run of rows inserted on top, such as a
// header row, with rows added at the end or removed from it or from just
// below the top ones) no array is kept: a row's id is worked out from its place, and the array is
// made at the first change that breaks that order. A column array may be shorter than the number of
// row ids: missing entries read as empty cells.
//
// A column comes in one of two forms. As loaded it is short: each block of 16
// loaded rows keeps where its first cell starts in the arena (4 bytes for the
// block, for all columns), each loaded row where its first cell starts within
// its block (2 bytes for the row, for all columns), and the column keeps for
// each row id the cell's start within its row: 1 byte while every cell of
// the column starts less than 254 bytes into its row, else 2 bytes for every
// cell of the column from the first that does not. The cell ends at the next
// ';', CR or LF or at the arena's end, as the journal's cells do. Two values
// are kept out of the offsets: one for an empty cell and one for a cell whose
// full reference (offset and length) is kept in the column's list of escaped
// cells. A cell written since the load, a cell more than 64 KiB into its row
// or a row more than 64 KiB into its block (after a long row), and a cell
// whose bytes do not end at a separator are escaped. Once a column holds
// more escaped cells than a small part of its rows, it turns into the full
// form for good: a full reference, 8 bytes, for each row id, as written
// cells cost.
//
// Only this class knows that layout. Others read a cell through a CellText
// view, pass over a column with forEachInColumn, and write through setText,
// setAsciiText or a BulkWriter.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <span>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "journal_splitter.h"
#include "large_pages.h"

// A read-only view of one cell's text: Windows-1251 bytes, or UTF-16 for a
// text kept in the side list. It stays valid until the table is next changed.
class CellText {
  public:
    CellText() = default;

    bool isEmpty() const { return size_ == 0; }
    // Whether the text is Windows-1251 bytes (else UTF-16 code units).
    bool isBytes() const { return units_ == nullptr; }
    qsizetype size() const { return size_; }
    const char* bytes() const { return bytes_; }
    const char16_t* units() const { return units_; }
    QByteArrayView byteView() const { return QByteArrayView(bytes_, size_); }
    QStringView wideView() const { return QStringView(units_, size_); }
    // Bytes that may be read from bytes() on, the text's own and those after
    // it: room for copies in fixed-size pieces that run past the text's end.
    qsizetype readableBytes() const { return readable_; }
    // The text, or at most maxChars characters of it when maxChars >= 0.
    QString toString(qsizetype maxChars = -1) const;

  private:
    friend class CellTable;
    CellText(const char* bytes, qsizetype size, qsizetype readable)
        : bytes_(bytes), size_(size), readable_(readable) {}
    explicit CellText(QStringView wide) : units_(wide.utf16()), size_(wide.size()) {}

    const char* bytes_ = nullptr;
    const char16_t* units_ = nullptr;
    qsizetype size_ = 0;
    qsizetype readable_ = 0;
};

class CellTable {
  private:
    // A cell's reference: offset and length of its bytes in the arena or the
    // edits, or its slot in the side list.
    struct CellRef {
        static constexpr uint32_t kWide = 0x80000000u;    // length flag: offset is a side-list slot
        static constexpr uint32_t kEdited = 0x80000000u;  // offset flag: the bytes are in the edits
        uint32_t offset = 0;
        uint32_t length = 0;

        bool isEmpty() const { return length == 0; }
        bool isWide() const { return (length & kWide) != 0; }
        bool isEdited() const { return (offset & kEdited) != 0; }
    };

  public:
    // The storage behind the table, one alias each, so that the big buffers
    // can be given an allocator of their own in one place.
    using Bytes = QByteArray;  // the loaded journal's bytes and the edits

  private:
    // The big arrays take memory that the system may back with large pages.
    using Refs = std::vector<CellRef, large_pages::Allocator<CellRef>>;       // by row id
    using Offsets = std::vector<uint16_t, large_pages::Allocator<uint16_t>>;  // by row id
    // by row id: in pages of the usual size, as a million rows' worth is a
    // megabyte, which large pages would double
    using SmallOffsets = std::vector<uint8_t>;
    using RowStarts = Offsets;  // by row id
    // by row id / kBlockRows
    using BlockStarts = std::vector<uint32_t, large_pages::Allocator<uint32_t>>;
    using RowOrder = std::vector<uint32_t, large_pages::Allocator<uint32_t>>;  // table order

    // Loaded rows share a start in the arena by blocks of this many.
    static constexpr uint32_t kBlockRows = 16;

    // A column's cells by row id, in the short form (offsets within the rows,
    // and the escaped cells' references) or the full one (refs).
    struct Column {
        static constexpr uint16_t kEmpty = 0xFFFF;    // an empty cell
        static constexpr uint16_t kEscaped = 0xFFFE;  // a cell in escaped; offsets are below
        // the same in the small offsets
        static constexpr uint8_t kSmallEmpty = 0xFF;
        static constexpr uint8_t kSmallEscaped = 0xFE;
        SmallOffsets small;  // unless wide
        Offsets offsets;     // when wide
        std::unordered_map<uint32_t, CellRef> escaped;
        Refs refs;
        bool wide = false;
        bool full = false;

        size_t size() const { return full ? refs.size() : wide ? offsets.size() : small.size(); }
        // The offset of the cell of row id (id < size(), short form), as a
        // wide offset.
        uint16_t offsetOf(uint32_t id) const {
            if (wide)
                return offsets[id];
            const uint8_t o = small[id];
            return o >= kSmallEscaped ? uint16_t(0xFF00u | o) : o;
        }
        // Appends the offset of row id, the offsets before it that are
        // missing empty.
        void appendOffset(uint32_t id, uint16_t offset) {
            if (wide) {
                if (offsets.size() < id)
                    offsets.resize(id, kEmpty);
                offsets.push_back(offset);
            } else {
                if (small.size() < id)
                    small.resize(id, kSmallEmpty);
                small.push_back(uint8_t(offset));
            }
        }
        void setOffset(uint32_t id, uint16_t offset) {
            if (wide)
                offsets[id] = offset;
            else
                small[id] = uint8_t(offset);
        }
        // Turns the small offsets into wide ones.
        void widen();
        // Makes the offsets n long, new cells empty.
        void resizeOffsets(size_t n) {
            if (wide)
                offsets.resize(n, kEmpty);
            else
                small.resize(n, kSmallEmpty);
        }
        // The largest offset that the offsets hold as they are.
        uint16_t maxOffset() const { return wide ? kEscaped - 1 : kSmallEscaped - 1; }
    };
    using LoadedBits = std::vector<uint64_t>;  // a bit a loaded row id
    using SideList = std::vector<QString>;     // texts kept as UTF-16
    using FreeSlots = std::vector<uint32_t>;   // side-list slots no cell refers to

  public:
    CellTable() = default;

    int rowCount() const { return orderMade_ ? int(order_.size()) : int(plainRows_); }
    int columnCount() const { return int(columns_.size()); }

    CellText cellText(int row, int col) const { return textOf(refById(idAt(row), col)); }
    QString text(int row, int col) const { return cellText(row, col).toString(); }
    // At most maxChars characters of the text, for showing it.
    QString textPrefix(int row, int col, qsizetype maxChars) const {
        return cellText(row, col).toString(maxChars);
    }
    bool isEmpty(int row, int col) const {
        const Column& column = columns_[size_t(col)];
        const uint32_t id = idAt(row);
        if (column.full)
            return id >= column.refs.size() || column.refs[id].isEmpty();
        return id >= column.size() || column.offsetOf(id) == Column::kEmpty;
    }

    void setText(int row, int col, QStringView text);
    // Writes a text of ASCII characters (the same bytes in Windows-1251)
    // without converting it.
    void setAsciiText(int row, int col, const char* ascii, qsizetype length);
    // Writes a copy of text, a cell of another table (a block of cells on its
    // way in or out); the empty text clears the cell.
    void copyText(int row, int col, const CellText& text);
    // Makes room for bytes more bytes of written texts, before a big block of
    // writes.
    void reserveEdits(qsizetype bytes);
    // Writes every cell of block over the cells from (row, col) on, as
    // copyText of each would (the table has the rows and columns). The bytes
    // of the block's own buffer are added to the edits in one piece and its
    // cells refer into them: a pasted block costs one copy of its bytes.
    void writeBlock(int row, int col, const CellTable& block);

    // Calls f(row, CellText) for rows first to last of column col, in order;
    // f returns false to stop early. f may change cells of other columns; the
    // text it is given is valid only until it does.
    template <typename F>
    void forEachInColumn(int col, int first, int last, F f) const {
        const Column& column = columns_[size_t(col)];
        if (orderMade_) {
            for (int row = first; row <= last; ++row) {
                if (!f(row, textOf(refIn(column, order_[size_t(row)]))))
                    return;
            }
            return;
        }
        for (int row = first; row <= last; ++row) {
            if (!f(row, textOf(refIn(column, plainId(row)))))
                return;
        }
    }

    // The sum of the sizes of the texts of rows first to last of column col, in
    // bytes and UTF-16 code units: what sizes a buffer for them.
    qsizetype textSize(int col, int first, int last) const;

    // Writes many cells of one column in one pass (a pass like the block
    // dates): the edits are compacted, when wasteful, once the writer is gone
    // rather than between its writes.
    class BulkWriter {
      public:
        BulkWriter(CellTable& table, int col);
        ~BulkWriter();
        BulkWriter(const BulkWriter&) = delete;
        BulkWriter& operator=(const BulkWriter&) = delete;

        void setAscii(int row, const char* ascii, qsizetype length);
        void clear(int row);

      private:
        CellTable& table_;
        int col_;
    };

    // Bytes held for cell texts: the journal's, those of later edits and
    // those of the side list (two a character).
    qsizetype storedBytes() const { return arena_.size() + edits_.size() + wideBytes_; }

    // Records as loaded: a loaded row whose bytes are its cells each
    // followed by ';' and then CR LF, with at least one cell of text, and
    // as many fields as the first such row. From row on, the longest run of
    // rows that are such records, none of their cells written since the
    // load, in the order they were loaded, while the columns up to fields
    // stand where the load put them: their bytes as they stand in the arena,
    // which are those the journal writer would write for them with fields
    // fields. count says how many rows the bytes hold; 0 (and no bytes)
    // when row is not such a record or fields is not their field count.
    QByteArrayView loadedRecords(int row, int fields, int& count) const;

    // Rows: new rows are empty.
    void setRowCount(int n);
    void insertRows(int at, int n);
    void removeRows(int at, int n);
    // Reorders rows first .. first + order.size() - 1: the row placed at
    // first + i is the one that stood at first + order[i].
    void permuteRows(int first, std::span<const int> order);
    // Puts the rows from first on in the order of their ids; the rows above
    // stay. Where the whole order is then that of a load again, its array
    // is let go.
    void putRowsInIdOrder(int first);

    // Columns: new columns are empty.
    void setColumnCount(int n);
    void insertColumns(int at, int n);
    void removeColumns(int at, int n);
    // Moves column from to place to; the columns between shift by one.
    void moveColumn(int from, int to);

    // Row ids: a row keeps its id while rows are sorted, inserted or removed
    // around it and while it is taken out; ids of rows removed for good are
    // not given again (until every row is gone). Ids are below rowIdBound().
    uint32_t rowId(int row) const { return idAt(row); }
    uint32_t rowIdBound() const { return nextRowId_; }
    // The memory the row order holds: none while it is worked out from the
    // places.
    qsizetype rowOrderBytes() const { return qsizetype(order_.capacity() * sizeof(uint32_t)); }
    // The text of column col in the row of that id (in the table or taken out).
    CellText cellTextOfRowId(uint32_t id, int col) const { return textOf(refById(id, col)); }
    // Where the rows of those ids stand now, in the same order; -1 for an id
    // that names no row of the table (taken out or removed).
    std::vector<int> rowsOfIds(std::span<const uint32_t> ids) const;

    // While notes are set, every write of a cell notes its row's id and its
    // column: cheaper than the change log, for those that follow the writes
    // (the grid's deadlines, a pass that redoes only written rows).
    struct Written {
        uint32_t rowId = 0;
        int col = 0;
    };
    void setWriteNotes(std::vector<Written>* notes) { notes_.to = notes; }

    // While a log is set, every write of a cell first notes the cell's place
    // and its text before the write (a cell may be noted more than once).
    struct Change {
        int row = 0;
        int col = 0;
        QString before;
    };
    void setChangeLog(std::vector<Change>* log) { log_ = log; }

    // A copy of the table's cells as they are now, for a reader on another
    // thread: the byte buffers are shared until this table next writes them
    // (each side then keeps its own), the references and the row order are
    // copied. Rows and columns taken out for undo stay behind.
    CellTable snapshot() const;

    // Taking changes back (the words are those of the glossary in
    // grid_model.h). Rows and columns taken out of the table keep their
    // texts stored, safe from the compaction of the edits and from reuse of
    // their side-list slots, until they are put back or dropped; a handle
    // that the table does not know (a table loaded since) is refused and
    // changes nothing.

    // A copy of the row order, each id in as many bits as the largest id
    // the table had given needs (20 at a million rows).
    class TakenOrder {
      public:
        TakenOrder() = default;
        // The memory it holds.
        qsizetype bytes() const { return qsizetype(packed_.capacity()); }
        bool isEmpty() const { return size() == 0; }

        // The ids' packed bits, to be kept elsewhere (a file) and brought
        // back by the constructor below with the same count and width.
        QByteArrayView packed() const {
            return {packed_.data(), qsizetype(packedSize(size(), width_))};
        }
        size_t idCount() const { return size(); }
        unsigned idWidth() const { return width_; }
        // An order of n ids of width bits each, whose packed bits (as
        // packed() gave them) fill(into, size) writes into the order's own
        // memory, size bytes; empty, and no memory held, when fill fails or
        // width is none an order has.
        template <typename F>
        TakenOrder(size_t n, unsigned width, F fill) {
            if (n == 0 || width < 1 || width > 32 || n > (SIZE_MAX - 7) / 32)
                return;
            const size_t size = packedSize(n, width);
            packed_.resize(size + sizeof(uint64_t));
            if (!fill(reinterpret_cast<char*>(packed_.data()), qsizetype(size))) {
                std::vector<unsigned char>().swap(packed_);
                return;
            }
            size_ = n;
            width_ = width;
        }

      private:
        friend class CellTable;
        // An order of n ids, each below bound, all zero.
        TakenOrder(size_t n, uint32_t bound);
        // The bits an id below bound takes.
        static unsigned widthFor(uint32_t bound);
        // The bytes n ids of width bits fill, without the spare ones.
        static size_t packedSize(size_t n, unsigned width) { return (n * width + 7) / 8; }
        size_t size() const { return packed_.empty() ? 0 : size_; }
        // Ids are read and written as 8 bytes from the byte their first bit
        // is in: a width of up to 32 bits and the 7 bits before it fit, and
        // the array has 8 bytes to spare at its end.
        uint32_t id(size_t i) const {
            const size_t bit = i * width_;
            uint64_t v;
            std::memcpy(&v, packed_.data() + bit / 8, sizeof v);
            return uint32_t((v >> (bit % 8)) & mask());
        }
        void setId(size_t i, uint32_t id) {
            const size_t bit = i * width_;
            unsigned char* p = packed_.data() + bit / 8;
            uint64_t v;
            std::memcpy(&v, p, sizeof v);
            v = (v & ~(mask() << (bit % 8))) | (uint64_t(id) << (bit % 8));
            std::memcpy(p, &v, sizeof v);
        }
        uint64_t mask() const { return (uint64_t(1) << width_) - 1; }
        // Ids come in blocks of kBlock, each a whole number of 8-byte words;
        // a whole block is written word by word, as writing id by id over
        // each other's bytes stalls.
        static constexpr size_t kBlock = 64;
        // Writes the ids of block b (as many as the block holds) from ids.
        void setBlock(size_t b, const uint32_t* ids);
        // Reads the ids of block b (as many as the block holds) into ids.
        void getBlock(size_t b, uint32_t* ids) const;
        // Reads the n ids from first on into ids: a whole block word by
        // word, else id by id.
        void readIds(size_t first, size_t n, uint32_t* ids) const {
            if (n == kBlock && first % kBlock == 0) {
                getBlock(first / kBlock, ids);
                return;
            }
            for (size_t i = 0; i < n; ++i)
                ids[i] = id(first + i);
        }
        // Calls f(ids, first, n) for each block in turn with the block's n
        // ids, from first on, read into an array.
        template <typename F>
        void readBlocks(F f) const {
            uint32_t ids[kBlock];
            for (size_t first = 0; first < size_; first += kBlock) {
                const size_t n = std::min(kBlock, size_ - first);
                readIds(first, n, ids);
                f(static_cast<const uint32_t*>(ids), first, n);
            }
        }
        // Calls f(ids, first, n) for each block in turn with an array of n
        // ids, to be filled with the ids from first on, which are then written.
        template <typename F>
        void fillBlocks(F f) {
            uint32_t ids[kBlock];
            for (size_t first = 0; first < size_; first += kBlock) {
                const size_t n = std::min(kBlock, size_ - first);
                f(ids, first, n);
                if (n == kBlock) {
                    setBlock(first / kBlock, ids);
                } else {
                    for (size_t i = 0; i < n; ++i)
                        setId(first + i, ids[i]);
                }
            }
        }
        std::vector<unsigned char> packed_;
        size_t size_ = 0;
        unsigned width_ = 0;  // bits an id
    };
    TakenOrder rowOrder() const;
    // Puts order in place of the table's row order and hands back the order
    // replaced. order must name the rows the table has now, in any order;
    // false (and nothing changed) when it does not have as many.
    bool exchangeRowOrder(TakenOrder& order);
    // Whether order is the table's row order.
    bool hasRowOrder(const TakenOrder& order) const;

    // A sort that reads cells by row id only (cellTextOfRowId) and holds no
    // row order of its own: given the row order as rowOrder() handed it out
    // in replaced, beginIdSort lets the table's array go, so that it is not
    // held beside the sort's arrays; idBeforeSort tells the ids of the rows
    // as they stood. endIdSort then places the rows: the row at first + i is
    // the one of id idOf(i), i below count, the others stay. Between the two
    // the table is read by row id only.
    void beginIdSort(const TakenOrder& replaced);
    static uint32_t idBeforeSort(const TakenOrder& replaced, int row) {
        return replaced.id(size_t(row));
    }
    template <typename F>
    void endIdSort(const TakenOrder& replaced, int first, int count, F idOf) {
        order_.resize(replaced.size());
        replaced.readBlocks([&](const uint32_t* ids, size_t from, size_t n) {
            std::copy(ids, ids + n, order_.begin() + from);
        });
        for (int i = 0; i < count; ++i)
            order_[size_t(first + i)] = idOf(i);
        orderMade_ = true;
    }

    struct TakenRow {
        uint32_t id = UINT32_MAX;
    };
    // Takes row at out of the table, keeping its cells.
    TakenRow takeRow(int at);
    // Puts a taken row back at place at; false when row is not a taken row
    // of this table.
    bool putRowBack(int at, TakenRow& row);
    // Whether row is a taken row of this table.
    bool holdsTakenRow(const TakenRow& row) const { return takenRows_.contains(row.id); }
    // Forgets a taken row for good: its texts become free.
    void dropTakenRow(TakenRow& row);

    // The rows from a place to the end, taken out in one piece (rows that a
    // paste appended, taken back by its undo), keeping their ids and cells.
    struct TakenRows {
        uint64_t key = 0;
    };
    TakenRows takeLastRows(int at);
    // How many rows the piece holds; 0 when it is not one of this table.
    int takenRowCount(const TakenRows& rows) const;
    // Puts the rows back after the last row, in their order; false when rows
    // is not a piece taken from this table.
    bool putLastRowsBack(TakenRows& rows);
    // Forgets the rows for good: their texts become free.
    void dropTakenRows(TakenRows& rows);

    struct TakenColumn {
        uint64_t key = 0;
    };
    // Takes column at out of the table, keeping its cells.
    TakenColumn takeColumn(int at);
    // Puts a taken column back at place at; false when column is not a
    // taken column of this table.
    bool putColumnBack(int at, TakenColumn& column);
    // Forgets a taken column for good.
    void dropTakenColumn(TakenColumn& column);
    // About how many bytes a taken row or a taken column keeps stored, as
    // really held (large pages rounded up).
    qsizetype keptBytes(const TakenRow& row) const;
    qsizetype keptBytes(const TakenColumn& column) const;

    // Dead edit bytes above which a write compacts the edits (16 MiB unless
    // changed); tests lower it so that compaction runs often.
    static void setCompactionThreshold(qsizetype bytes);
    static qsizetype compactionThreshold();

    // Building a table from a journal's bytes: the bytes become the arena and
    // cells are appended as byte ranges of it, which hold no ';', CR or LF
    // (the reader splits the bytes at them).
    class Builder {
      public:
        explicit Builder(Bytes arena);
        // Starts the next row; its cells are added left to right.
        void beginRow();
        // The same for a row whose line starts at offset at of the arena, its
        // cells following each other with one ';' between them, as a reader
        // of the journal's bytes finds them: rows so read may be written as
        // their loaded bytes (loadedRecords).
        void beginRowAt(qsizetype at);
        void addCell(qsizetype offset, qsizetype length);
        // Every column of the table gets at least minColumns columns.
        CellTable finish(int minColumns);
        int rowCount() const { return rows_; }
        int columnCount() const { return int(columns_.size()); }

      private:
        // Notes whether the row just ended, whose line ends before offset
        // next (-1: where is not known), is a record as loaded.
        void endRow(qsizetype next);
        void startRow();

        Bytes arena_;
        std::vector<Column> columns_;
        BlockStarts blockStarts_;
        RowStarts rowStarts_;
        int rows_ = 0;
        int col_ = 0;
        bool blockStarted_ = false;  // the block's start is that of its first cell
        bool rowStarted_ = false;    // the row's start is that of its first cell
        qsizetype rowStart_ = -1;    // where the row's line starts; -1 not known
        LoadedBits asLoaded_;
        int loadedFields_ = 0;
    };

  private:
    // The reference of the cell of row id in column, a loaded cell's length
    // found from where it ends.
    static CellRef refIn(const Column& column, uint32_t id, const BlockStarts& blockStarts,
                         const RowStarts& rowStarts, const Bytes& arena) {
        if (column.full)
            return id < column.refs.size() ? column.refs[id] : CellRef{};
        if (id >= column.size())
            return CellRef{};
        const uint16_t offset = column.offsetOf(id);
        if (offset >= Column::kEscaped)
            return offset == Column::kEmpty ? CellRef{} : column.escaped.find(id)->second;
        const uint32_t at = blockStarts[id / kBlockRows] + rowStarts[id] + offset;
        return CellRef{at, loadedLength(arena, at)};
    }
    CellRef refIn(const Column& column, uint32_t id) const {
        return refIn(column, id, blockStart_, rowStart_, arena_);
    }
    CellRef refById(uint32_t id, int col) const { return refIn(columns_[size_t(col)], id); }
    // The length of the loaded cell at offset at: its bytes run to the next
    // ';', CR or LF, or to the arena's end.
    static uint32_t loadedLength(const Bytes& arena, uint32_t at) {
        const qsizetype rest = arena.size() - qsizetype(at);
        qsizetype length = rest;
        forEachByteOf<';', '\r', '\n'>(arena.constData() + at, rest, [&](qsizetype i) {
            length = i;
            return false;
        });
        return uint32_t(length);
    }
    // Whether column has grown so many escaped cells that it is to be full.
    static bool tooManyEscaped(const Column& column);
    // Turns column into the full form.
    static void makeFull(Column& column, const BlockStarts& blockStarts, const RowStarts& rowStarts,
                         const Bytes& arena);
    CellText textOf(CellRef r) const {
        if (r.isEmpty())
            return CellText();
        if (r.isWide())
            return CellText(QStringView(wide_[r.offset]));
        const uint32_t at = r.offset & ~CellRef::kEdited;
        const Bytes& buffer = r.isEdited() ? edits_ : arena_;
        return CellText(buffer.constData() + at, qsizetype(r.length), buffer.size() - at);
    }
    uint32_t newRowId() { return nextRowId_++; }
    // The id of the row at a place, from the array or, while there is none,
    // from the place.
    uint32_t idAt(int row) const { return orderMade_ ? order_[size_t(row)] : plainId(row); }
    uint32_t plainId(int row) const {
        const auto r = uint32_t(row);
        return r < topRows_ ? topFirstId_ + r : bodyFirstId_ + (r - topRows_);
    }
    // Makes the row order's array, where the order is still worked out.
    void makeOrder();
    // Lets the array go where the order it holds is one that can be worked
    // out from the places.
    void dropOrderIfPlain();
    // Takes places at .. at + n - 1 out of the row order (their cells stay).
    void removePlaces(int at, int n);
    // Puts cell in place of the reference of row id in column (and nothing
    // else: the old one is released by the caller).
    void place(Column& column, uint32_t id, CellRef cell);
    void place(int row, int col, CellRef cell) { place(columns_[size_t(col)], idAt(row), cell); }
    // Empties the cell of row id in column, releasing what it held.
    void clearCell(Column& column, uint32_t id);
    // The row of that id is no longer as loaded: a cell of it is written.
    void rowWritten(uint32_t id) {
        if (id < uint32_t(asLoaded_.size()) * 64u)
            asLoaded_[id >> 6] &= ~(uint64_t(1) << (id & 63));
    }
    bool isAsLoaded(uint32_t id) const {
        return id < uint32_t(asLoaded_.size()) * 64u && (asLoaded_[id >> 6] >> (id & 63) & 1) != 0;
    }
    // Columns move at place at: records as loaded are no longer written from
    // the arena once a column of theirs moves.
    void columnsMoveAt(int at) {
        if (at < loadedFields_)
            loadedFields_ = 0;
    }
    // Calls f(CellRef&) for each reference of column that may hold edits or
    // a side-list slot.
    template <typename ColumnType, typename F>
    static void forEachWritten(ColumnType& column, F f) {
        if (column.full) {
            for (auto& cell : column.refs)
                f(cell);
        } else {
            for (auto& entry : column.escaped)
                f(entry.second);
        }
    }
    void releaseColumn(Column& column);
    qsizetype columnBytes(const Column& column) const;
    void release(const CellRef& cell);
    void emptyForWrite(int row, int col);
    void compactIfWasteful();
    CellRef newWideText(QStringView text);
    void writeAscii(int row, int col, const char* ascii, qsizetype length);
    qsizetype cellBytes(const CellRef& cell) const;

    Bytes arena_;
    BlockStarts blockStart_;  // where each block of loaded rows starts in the arena
    RowStarts rowStart_;      // where each loaded row starts within its block
    Bytes edits_;
    SideList wide_;
    FreeSlots freeWide_;
    qsizetype wideBytes_ = 0;
    std::vector<Column> columns_;
    RowOrder order_;  // while orderMade_
    // Without the array, the order is topRows_ rows of ids topFirstId_ on,
    // then the rows of ids bodyFirstId_ on, plainRows_ rows in all.
    bool orderMade_ = false;
    uint32_t plainRows_ = 0;
    uint32_t topRows_ = 0;
    uint32_t topFirstId_ = 0;
    uint32_t bodyFirstId_ = 0;
    uint32_t nextRowId_ = 0;
    // The rows that are records as loaded (loadedRecords), by id, and their
    // field count; 0 once a column of them moved.
    LoadedBits asLoaded_;
    int loadedFields_ = 0;
    qsizetype garbageBytes_ = 0;
    bool compactionHeld_ = false;  // a BulkWriter is writing
    // rows and columns taken out that may come back
    std::unordered_set<uint32_t> takenRows_;
    std::unordered_map<uint64_t, RowOrder> takenRowRuns_;
    std::unordered_map<uint64_t, Column> takenColumns_;
    uint64_t nextTakenKey_ = 1;
    std::vector<Change>* log_ = nullptr;
    // The notes belong to this table object: a copy starts without them,
    // and a table assigned to keeps its own.
    struct NotesPointer {
        std::vector<Written>* to = nullptr;
        NotesPointer() = default;
        NotesPointer(const NotesPointer&) {}
        NotesPointer& operator=(const NotesPointer&) { return *this; }
    };
    NotesPointer notes_;
};
