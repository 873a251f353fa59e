// GridModel: the grid of a journal window. It owns every cell text (row 0 is
// the header row, data rows are 1 to rows() - 1), the current cell and the far
// corner of the selection, the header format, column widths and row heights,
// column moves and the sort. A QTableView shows it: the view's rows are the
// data rows and the view's horizontal header shows row 0.
//
// Every index outside the grid is refused: the call returns false (or an
// empty text) and changes nothing.
//
// Names: rows, columns and cells go by Qt's words (appendRow, removeRow,
// moveColumn, removeColumn, cellText, setCellText), but every index is a grid
// index, row 0 the header row; Qt's own removeRows, moveColumns and sort are
// not offered, so a view cannot change the grid past the commands. The
// current cell keeps the names of the grid control the windows were designed
// with, which the window and its tests use:
//   row, col / rowSel, colSel   the current cell / the far corner of the
//                               selection (together: cursor())
//   text, setText               the current cell's text
//   setFormatString             set the header from a HeaderFormat
//   setTopRow                   scroll a row to the top
// Sizes are in twips; the view converts them to pixels.
//
// The history's pieces: a part of the grid that a change takes out and its
// undo puts back is taken and put back (takeRow / putRowBack, takeColumn /
// putColumnBack; a row order: rowOrder / exchangeRowOrder), and the piece
// held meanwhile is a Taken one (TakenRow, TakenColumn, TakenOrder). A piece
// that will not come back is dropped (dropTakenRow, dropTakenColumn).
#pragma once

#include <QAbstractTableModel>
#include <QDate>
#include <functional>
#include <optional>
#include <vector>

#include "cell_table.h"
#include "due_dates.h"
#include "grid_cursor.h"
#include "header_format.h"

class GridModel : public QAbstractTableModel {
    Q_OBJECT

  public:
    explicit GridModel(QObject* parent = nullptr);

    // The measure that sizes a column from its header text: the width in
    // twips a column needs to show the text, as the view draws it. Without a
    // measure a header format gives its columns the default width.
    void setTextMeasure(std::function<int(const QString&)> twips);
    // Height of every data row, in twips.
    static constexpr int kDataRowHeightTwips = 240;
    // A cell shows at most this many characters; the cell keeps all of them.
    static constexpr qsizetype kMaxShownChars = 4096;
    // Width of a column that no header format has sized, in twips.
    static constexpr int kDefaultColWidthTwips = 960;

    int rows() const { return cells_.rowCount(); }
    int cols() const { return cells_.columnCount(); }
    bool setRows(int n);  // at least 1: the header row stays
    bool setCols(int n);  // at least 1

    const GridCursor& cursor() const { return cursor_; }
    // Moves the current cell and the selection in one step; refused unless
    // both corners lie in the grid.
    bool setCursor(const GridCursor& cursor);
    int row() const { return cursor_.row; }
    int col() const { return cursor_.col; }
    int rowSel() const { return cursor_.rowSel; }
    int colSel() const { return cursor_.colSel; }
    // Setting the current row or column also ends the selection there.
    bool setRow(int r);
    bool setCol(int c);
    bool setRowSel(int r);
    bool setColSel(int c);
    // Makes (r, c) current and ends the selection at (rSel, cSel) in one step.
    bool select(int r, int c, int rSel, int cSel);
    bool isSelected(int r, int c) const;

    QString text() const { return cellText(cursor_.row, cursor_.col); }
    bool setText(const QString& text) { return setCellText(cursor_.row, cursor_.col, text); }
    QString cellText(int r, int c) const;
    bool setCellText(int r, int c, const QString& text);

    // Asks the views to scroll so that r is the first row shown below row 0.
    bool setTopRow(int r);

    void appendRow();                   // appends one empty row
    bool removeRow(int r);              // removes data row r (row 0 is refused)
    bool moveColumn(int from, int to);  // moves column from to place to

    int colWidth(int c) const;  // twips
    bool setColWidth(int c, int twips);
    // A width the user gave column c: it travels with the column and outlasts
    // header formats applied after it (a header-click sort) until the next
    // setFormatString (a load).
    bool setColWidthByHand(int c, int twips);
    bool isColWidthByHand(int c) const;
    int rowHeight(int r) const;  // twips
    bool setRowHeight(int r, int twips);
    bool isCentered(int c) const;

    // Gives the grid one column a segment of format, with its row-0 text,
    // alignment and width; widths set by hand are let go. Columns beyond the
    // segments are dropped with their cells.
    void setFormatString(const HeaderFormat& format);
    // Applies format's segments to the first columns (adding missing ones)
    // and keeps any further columns with their cells, and the widths set by
    // hand.
    void applyHeaderFormat(const HeaderFormat& format);
    // Removes column c with its cells.
    bool removeColumn(int c);
    // Whether every data cell of column c is empty.
    bool isColumnEmpty(int c) const;

    // Sorts rows row() to rowSel() (every data row when they are equal),
    // ascending and stable, keyed on columns col() to colSel(). With replaced,
    // the row order before the sort is handed back in it (left empty when no
    // rows were sorted).
    bool sortSelection(CellTable::TakenOrder* replaced = nullptr);

    // Replaces every data row with those of table (row 0 of the grid stays),
    // widening the grid to the table's column count: one model reset.
    void replaceDataRows(CellTable table);
    // Changes with each replaceDataRows: a row id (CellTable::rowId) names
    // the same row for as long as the serial stays.
    quint64 tableSerial() const { return tableSerial_; }

    // Taking changes back: the pieces that a change removes or replaces, kept
    // so that it can be undone exactly.
    struct ColumnFormat {
        int widthTwips = 0;
        bool centered = false;
        bool widthByHand = false;
        bool operator==(const ColumnFormat&) const = default;
    };
    // Every column's format and header text.
    struct ColumnLayout {
        std::vector<ColumnFormat> formats;
        std::vector<QString> headers;
        bool operator==(const ColumnLayout&) const = default;
    };
    ColumnLayout columnLayout() const;
    // Sets the column count (adding or dropping columns at the end), every
    // format and every header text from layout.
    void restoreColumnLayout(const ColumnLayout& layout);

    struct TakenRow {
        CellTable::TakenRow row;
    };
    // Takes data row r out keeping its cells; putRowBack(r, ...) puts it back.
    // A row outside the data rows is refused: the piece holds nothing.
    TakenRow takeRow(int r);
    bool putRowBack(int r, TakenRow& row);
    void dropTakenRow(TakenRow& row) { cells_.dropTakenRow(row.row); }

    struct TakenRows {
        CellTable::TakenRows rows;
    };
    // Takes data rows r .. the last out in one piece, keeping their ids and
    // cells; putLastRowsBack puts them back after the last row. r outside
    // the data rows takes nothing.
    TakenRows takeLastRows(int r);
    bool putLastRowsBack(TakenRows& rows);
    void dropTakenRows(TakenRows& rows) { cells_.dropTakenRows(rows.rows); }

    struct TakenColumn {
        CellTable::TakenColumn column;
        ColumnFormat format;
    };
    // Takes column c out keeping its cells and format; refused (the piece
    // holds nothing) outside the grid and for the only column.
    TakenColumn takeColumn(int c);
    bool putColumnBack(int c, TakenColumn& column);
    void dropTakenColumn(TakenColumn& column) { cells_.dropTakenColumn(column.column); }

    // Puts order in place of the row order, handing back the order replaced
    // (see CellTable::exchangeRowOrder): one layout change for the views, or
    // none when tellViews is false, for an exchange that a second one takes
    // back before anything else happens.
    bool exchangeRowOrder(CellTable::TakenOrder& order, bool tellViews = true);
    // Whether the data rows stand in the order of their ids, as a load leaves
    // them and as rows added at the end and rows removed keep them.
    bool hasRowIdOrder() const;
    // Puts the data rows in the order of their ids: a row order that needs no
    // copy kept to be brought back. tellViews as for exchangeRowOrder.
    void putRowsInIdOrder(bool tellViews = true);

    // While log is set, every cell that editCells() writes is noted in it with
    // its text before the write.
    void recordCellEdits(std::vector<CellTable::Change>* log) { cells_.setChangeLog(log); }

    // Rows written since a pass last ran. A pass that keeps some columns in
    // step with others (kvelta's block dates) runs over every row once, then
    // only over the rows written in its columns since: the grid notes them as
    // they are written (by a command, an undo, a paste or the pass itself) and
    // as rows taken out come back. It asks for every row the first time,
    // after a load, once another column has come into one of those places
    // (a column moved, inserted or removed at or before it), and when the
    // notes grow too many to be worth keeping.
    struct WrittenRows {
        bool whole = true;
        std::vector<uint32_t> rowIds;  // CellTable row ids, each once, in no order
    };
    // What was noted for the columns at places cols since the last call with
    // the same places, after which the notes start afresh; other places start
    // a new watch (whole).
    WrittenRows takeWrittenRows(const std::vector<int>& cols);

    // Asks the views to scroll so that cell (r, c) is shown.
    void showCell(int r, int c);

    const CellTable& cells() const { return cells_; }
    // Runs edit on the cell storage, then tells the views that the cells of
    // columns firstCol to lastCol may have changed. edit must not change the
    // number of rows or columns.
    void editCells(int firstCol, int lastCol, const std::function<void(CellTable&)>& edit);

    // Deadlines (due_dates.h). Due rows are tinted, their deadline cell more
    // strongly, and the deadline columns' header cells tell the counts in
    // their tooltip. Today comes from the clock, the computer's date unless
    // one is set; the tints and the counts use the day last read.
    void setDueRule(DueRule rule);
    const DueRule& dueRule() const { return dueRule_; }
    void setDueDays(int days);  // clamped to 0..kMaxDueDays
    int dueDays() const { return dueDays_; }
    void setDueClock(std::function<QDate()> clock);
    // Reads today from the clock; the views call it before they paint. A new
    // day drops the counts kept.
    void refreshDueToday() const;
    DueMark dueMark(int r) const;
    // Reads today, then gives the counts. The due state of every row is
    // worked out once and then kept as cells are written and rows come and
    // go; a new day, other days, another rule or other columns in the
    // deadline places have it worked out again.
    DueCounts dueCounts() const;
    // The next due row after row r, downwards or upwards, wrapping round the
    // data rows (r itself last); -1 when no row is due. Reads today. While
    // the walk stops at wrong dates, a row holding one counts as due.
    int nextDueRow(int r, bool upwards) const;

    // Wrong dates (due_dates.h): a cell of the rule's date columns whose text
    // is not a date is tinted and has a tooltip of its own, the deadline
    // columns' header tooltip counts the rows holding one, and they are
    // kept as the due states are.
    int wrongDateRows() const;
    void setDueStopsAtWrongDates(bool stops);
    bool dueStopsAtWrongDates() const { return dueStopsAtWrongDates_; }

    // QAbstractTableModel: the view's row i is the grid's row i + 1.
    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  signals:
    void cursorChanged();  // current cell or selection moved
    void topRowRequested(int row);
    void showCellRequested(int row, int col);
    void columnWidthsChanged();
    void headerHeightChanged();

  private:
    bool validRow(int r) const { return r >= 0 && r < rows(); }
    bool validCol(int c) const { return c >= 0 && c < cols(); }
    void resizeColumns(int n);
    void clampCursor();
    int widthFor(const QString& text) const;
    const DueWindow& dueWindow() const;
    QVariant dueBackground(int r, int c, bool selected) const;
    bool isWrongDateCell(int r, int c) const;
    void dueChanged();
    // The kept due states (see dueCounts).
    void keepDueStates() const;
    void setDueState(uint32_t rowId, DueState state) const;
    void setWrongDate(uint32_t rowId, bool wrong) const;
    // Works the row's due state and wrong date out again.
    void updateDueStateOf(uint32_t rowId) const;
    void forgetDueStatesOf(int firstRow, int count);
    // The writes noted by the cell storage: to the watches, then dropped.
    void takeWriteNotes();
    void rowCameBack(uint32_t rowId);
    // Other columns stand at places first to last (last may be INT_MAX).
    void placesChanged(int first, int last);
    void watchCells();

    struct ColumnWatch {
        std::vector<int> cols;
        bool whole = true;
        std::vector<uint32_t> rowIds;
    };

    CellTable cells_;
    quint64 tableSerial_ = 0;
    std::vector<ColumnFormat> formats_;
    std::function<int(const QString&)> measure_;
    int headerHeightTwips_ = kHeaderRowHeightDefault;
    GridCursor cursor_;

    DueRule dueRule_;
    int dueDays_ = kDefaultDueDays;
    std::function<QDate()> dueClock_;
    mutable QDate dueToday_;
    mutable bool dueTodayRead_ = false;
    mutable DueWindow dueWindow_;
    mutable bool dueStatesKept_ = false;
    mutable std::vector<DueState> dueStates_;  // by row id
    mutable DueCounts dueTotals_;
    mutable std::vector<bool> wrongDates_;  // by row id
    mutable int wrongDateTotal_ = 0;
    bool dueStopsAtWrongDates_ = true;

    std::vector<CellTable::Written> writeNotes_;
    std::optional<ColumnWatch> passWatch_;

    static constexpr int kHeaderRowHeightDefault = 240;
};
