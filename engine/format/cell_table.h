// CellTable: compact storage of a grid's cell texts.
//
// Texts that Windows-1251 can hold are kept as their bytes: a loaded
// journal's file bytes become the table's arena as they are and are never
// moved or copied again; texts written later go to a second, growing arena of
// edits. Any other text is kept in a side list, and so is a text holding ';',
// CR or LF: byte texts never hold the journal's separators, so they can be
// written to a journal as they are. Dead edit bytes are reclaimed by a
// compaction once they outweigh the live ones; a side-list slot is freed as
// soon as its cell lets go of it and is reused by the next such text. Each column is an array of
// 8-byte references indexed by a row's id, and the table's row order is an array of row ids:
// removing a row or sorting moves 4-byte ids, and column operations move whole columns. A column
// array may be shorter than the number of row ids: missing references read as empty cells.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringView>
#include <cstdint>
#include <span>
#include <vector>

struct CellRef {
    static constexpr uint32_t kWide = 0x80000000u;    // length flag: offset indexes the side list
    static constexpr uint32_t kEdited = 0x80000000u;  // offset flag: the bytes are in the edits
    uint32_t offset = 0;
    uint32_t length = 0;

    bool isEmpty() const { return length == 0; }
    bool isWide() const { return (length & kWide) != 0; }
    bool isEdited() const { return (offset & kEdited) != 0; }
};

class CellTable {
  public:
    CellTable() = default;

    int rowCount() const { return int(order_.size()); }
    int columnCount() const { return int(columns_.size()); }

    QString text(int row, int col) const;
    // At most maxChars characters of the text, for showing it.
    QString textPrefix(int row, int col, qsizetype maxChars) const;
    bool isEmpty(int row, int col) const { return ref(row, col).isEmpty(); }
    void setText(int row, int col, QStringView text);

    // Writes a text of ASCII characters (the same bytes in Windows-1251)
    // without converting it.
    void setAsciiText(int row, int col, const char* ascii, qsizetype length);

    // Low-level access for passes over many cells. A byte reference's text is
    // the length bytes of Windows-1251 at bytes(ref); a wide one's text is
    // wideText(ref).
    CellRef ref(int row, int col) const { return refById(order_[size_t(row)], col); }
    CellRef refById(uint32_t id, int col) const {
        const auto& refs = columns_[size_t(col)];
        return id < refs.size() ? refs[id] : CellRef{};
    }
    uint32_t rowId(int row) const { return order_[size_t(row)]; }
    const char* bytes(CellRef r) const {
        return r.isEdited() ? edits_.constData() + (r.offset & ~CellRef::kEdited)
                            : arena_.constData() + r.offset;
    }
    // How many bytes can be read from bytes(r) on, r's own and those after it.
    qsizetype bytesAvailable(CellRef r) const {
        return r.isEdited() ? edits_.size() - (r.offset & ~CellRef::kEdited)
                            : arena_.size() - r.offset;
    }
    // The bytes a loaded journal brought with it.
    const QByteArray& arena() const { return arena_; }
    // Bytes held for cell texts: the journal's, those of later edits and
    // those of the side list (two a character).
    qsizetype storedBytes() const { return arena_.size() + edits_.size() + wideBytes_; }
    const QString& wideText(CellRef r) const { return wide_[r.offset]; }
    // The text of r, or at most maxChars characters of it when maxChars >= 0.
    QString textOf(CellRef r, qsizetype maxChars = -1) const;

    // Rows: new rows are empty.
    void setRowCount(int n);
    void insertRows(int at, int n);
    void removeRows(int at, int n);
    // Reorders rows first .. first + order.size() - 1: the row placed at
    // first + i is the one that stood at first + order[i].
    void permuteRows(int first, std::span<const int> order);

    // Columns: new columns are empty.
    void setColumnCount(int n);
    void insertColumns(int at, int n);
    void removeColumns(int at, int n);
    // Moves column from to place to; the columns between shift by one.
    void moveColumn(int from, int to);

    // Dead edit bytes above which a write compacts the edits (16 MiB unless
    // changed); tests lower it so that compaction runs often.
    static void setCompactionThreshold(qsizetype bytes);
    static qsizetype compactionThreshold();

    // Building a table from a journal's bytes: the bytes become the arena and
    // cells are appended as byte ranges of it, which hold no ';', CR or LF
    // (the reader splits the bytes at them).
    class Builder {
      public:
        explicit Builder(QByteArray arena);
        // Starts the next row; its cells are added left to right.
        void beginRow();
        void addCell(qsizetype offset, qsizetype length);
        // Every column of the table gets at least minColumns columns.
        CellTable finish(int minColumns);
        int rowCount() const { return rows_; }
        int columnCount() const { return int(columns_.size()); }

      private:
        QByteArray arena_;
        std::vector<std::vector<CellRef>> columns_;
        int rows_ = 0;
        int col_ = 0;
    };

  private:
    using Column = std::vector<CellRef>;

    uint32_t newRowId() { return nextRowId_++; }
    CellRef& slot(int row, int col);
    void release(const CellRef& cell);
    void compactIfWasteful();
    CellRef newWideText(QStringView text);

    QByteArray arena_;
    QByteArray edits_;
    std::vector<QString> wide_;
    std::vector<uint32_t> freeWide_;  // side-list slots no cell refers to
    qsizetype wideBytes_ = 0;
    std::vector<Column> columns_;
    std::vector<uint32_t> order_;
    uint32_t nextRowId_ = 0;
    qsizetype garbageBytes_ = 0;
};
