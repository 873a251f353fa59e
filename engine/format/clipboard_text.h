// Blocks of cells as clipboard text, the form spreadsheets read and write.
// Pure conversion between a text and a table of cells; the clipboard itself
// and the grid are the commands' part. A text is read as the QString the
// clipboard gives (another program's text comes as UTF-16 on Windows and
// is made one on X11), and written as UTF-8, the bytes the clipboard hands
// on to other programs as they are.
//
// Reading. A record is a line; it ends at CR LF, a lone CR or a lone LF, and
// the line end after the last record starts no further one. The separator is
// chosen for the whole text (clipboardLayout): a tab outside quoted cells
// anywhere makes every record tab-separated (a record without one is one
// cell); a text without tabs is ';'-separated, unless its records split by
// ';' into different numbers of cells: then it is one column, as a
// spreadsheet copies a single column (lines without tabs, a ';' in a cell
// never quoted), and each record is one cell. A cell that begins with '"'
// is quoted as RFC 4180 has it: it runs to the next lone '"', "" inside it
// stands for one '"', and separators and line ends inside it belong to the
// cell. Text after the closing quote, up to the next separator, is kept as
// it stands, and so is a '"' inside an unquoted cell; a quote left open runs
// to the end of the text. In a ';'-separated record a ';' ends the cell
// before it, as in a journal's records: a ';' at the end of the record
// starts no further cell. An empty line is one empty cell.
//
// The cells take the journal's rule: a ';', CR or LF inside a cell becomes a
// space, and so does a tab; other control characters are dropped
// (field_text.h).
//
// Writing. Cells are separated by tabs and each row ends with CR LF; a cell
// that holds a tab, a '"', CR or LF is quoted, its '"' doubled.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <vector>

#include "cell_table.h"

// How the records of a clipboard text split into cells, chosen for the whole
// text. In choosing, a quote opens a cell at a record's start and after a tab
// or a ';'; the records without a character do not count.
enum class ClipboardLayout { Tabs, Semicolons, OneColumn };
ClipboardLayout clipboardLayout(QStringView text);

// Reads the records of a clipboard text one at a time.
class ClipboardReader {
  public:
    explicit ClipboardReader(QStringView text) : ClipboardReader(text, clipboardLayout(text)) {}
    ClipboardReader(QStringView text, ClipboardLayout layout) : text_(text), layout_(layout) {}

    // Where the next record starts; a reader can be moved to the start of
    // any record.
    qsizetype position() const { return pos_; }
    void setPosition(qsizetype pos) { pos_ = pos; }

    // The cells of the next record, separators already made spaces and
    // control characters dropped; false when the text has no further record.
    // The views stay valid until the next call and while the text lives.
    // controls, when given, receives for each cell whether it held a tab or
    // another control character.
    bool next(std::vector<QStringView>& cells, std::vector<bool>* controls = nullptr);

  private:
    struct Piece {
        bool scratch;   // in scratch_, else in the text
        bool controls;  // a tab or another control character was taken out
        qsizetype at;
        qsizetype size;
    };
    // Appends the cell's part of text from first to last - 1 to scratch_;
    // true when it held a control character.
    bool appendCellText(qsizetype first, qsizetype last);
    // Appends what a cell keeps of c; true when c is a control character.
    bool appendCellChar(char16_t c);
    void endLine();

    QStringView text_;
    ClipboardLayout layout_;
    qsizetype pos_ = 0;
    QString scratch_;
    std::vector<Piece> pieces_;
};

// A block read from a clipboard text: a rectangle as wide as its widest
// record (shorter records end in empty cells), as many rows as records.
struct ClipboardBlock {
    CellTable cells;
    // Cells with characters Windows-1251 cannot hold, in reading order, as
    // (row, column) of the block.
    struct Place {
        int row;
        int col;
    };
    std::vector<Place> unencodable;
    // Cells that held a tab or another control character, in reading order.
    std::vector<Place> controls;

    int rows() const { return cells.rowCount(); }
    int cols() const { return cells.columnCount(); }
};

// The block a clipboard text holds; an empty text, or one longer than a
// journal can be, gives an empty block.
ClipboardBlock readClipboardBlock(QStringView text);

// The block of rows of cell texts taken from another form of the clipboard
// (a spreadsheet's table), as wide as its widest row, its texts held to the
// same rule as a text's cells.
ClipboardBlock clipboardBlockOf(const std::vector<QStringList>& rows);

// The UTF-8 text of rows firstRow .. lastRow and columns firstCol .. lastCol
// of cells.
QByteArray writeClipboardText(const CellTable& cells, int firstRow, int lastRow, int firstCol,
                              int lastCol);
