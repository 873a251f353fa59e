/*
 * Keeps a grid's cell texts in a CellTable, with row 0 as the header that the horizontal header
 * view shows, so view row i is grid row i + 1, and formats_ holds one ColumnFormat per column in
 * step with the cells. Structural changes bracket the change to the cell storage with Qt's
 * begin/end calls, then keep formats_, the cursor and two row-id-keyed watches in line. The
 * CellTable notes each cell write in writeNotes_; takeWriteNotes drains those notes into the pass
 * watch (rows written in watched columns) and into the kept due states. placesChanged drops either
 * watch once columns shift under the places it follows. Due states are worked out lazily by
 * keepDueStates after refreshDueToday reads the clock, and are then kept per row id, so row
 * reorders need no update.
 */
#include "grid_model.h"

#include <algorithm>
#include <climits>

#include "grid_colours.h"
#include "large_pages.h"
#include "sort_order.h"

using namespace GridColours;

GridModel::GridModel(QObject* parent) : QAbstractTableModel(parent) {
    // the design of the grid: the header row and one empty data row
    cells_.setColumnCount(1);
    cells_.setRowCount(2);
    // formats_ is indexed by column everywhere, so it must always be as long as the cell table is
    // wide.
    formats_.resize(1, ColumnFormat{kDefaultColWidthTwips, false});
    watchCells();
}

// Every write of a cell is noted, for the kept due states and a pass's watch
// (takeWriteNotes).
void GridModel::watchCells() {
    // The table holds a pointer to writeNotes_; replaceDataRows swaps in a new CellTable and must
    // call this again, or writes to the new table would go unnoted.
    cells_.setWriteNotes(&writeNotes_);
}

void GridModel::setTextMeasure(std::function<int(const QString&)> twips) {
    measure_ = std::move(twips);
}

int GridModel::widthFor(const QString& text) const {
    // With no measure set, every header text sizes its column to the default 960 twips.
    return measure_ ? measure_(text) : kDefaultColWidthTwips;
}

// ---- size ------------------------------------------------------------------

bool GridModel::setRows(int n) {
    if (n < 1)
        return false;
    const int old = rows();
    if (n > old) {
        // n counts the header row while view rows do not: growing from 3 to 5 grid rows inserts
        // view rows 2 to 3, which are grid rows 3 and 4.
        beginInsertRows(QModelIndex(), old - 1, n - 2);
        cells_.setRowCount(n);
        endInsertRows();
    } else if (n < old) {
        beginRemoveRows(QModelIndex(), n - 1, old - 2);
        // forgetDueStatesOf reads the row ids from cells_, so it must run while the rows are still
        // there.
        forgetDueStatesOf(n, old - n);
        cells_.setRowCount(n);
        endRemoveRows();
        // After a shrink, any corner past the new last row is pulled onto it; with only the header
        // left, the cursor lands on row 0.
        clampCursor();
    }
    return true;
}

bool GridModel::setCols(int n) {
    if (n < 1)
        return false;
    const int old = cols();
    if (n > old) {
        beginInsertColumns(QModelIndex(), old, n - 1);
        cells_.setColumnCount(n);
        resizeColumns(n);
        // The new columns take places old and beyond, so a watch following any of those places
        // starts over.
        placesChanged(old, INT_MAX);
        endInsertColumns();
    } else if (n < old) {
        beginRemoveColumns(QModelIndex(), n, old - 1);
        placesChanged(n, INT_MAX);
        cells_.setColumnCount(n);
        resizeColumns(n);
        endRemoveColumns();
        clampCursor();
    }
    // Sent even when n equals the old count.
    emit columnWidthsChanged();
    return true;
}

void GridModel::resizeColumns(int n) {
    // Added columns get the default width, left alignment and no width set by hand.
    formats_.resize(size_t(n), ColumnFormat{kDefaultColWidthTwips, false});
}

void GridModel::clampCursor() {
    const int lastRow = rows() - 1;
    const int lastCol = cols() - 1;
    cursor_.row = std::min(cursor_.row, lastRow);
    cursor_.rowSel = std::min(cursor_.rowSel, lastRow);
    cursor_.col = std::min(cursor_.col, lastCol);
    cursor_.colSel = std::min(cursor_.colSel, lastCol);
    // Corners are only ever lowered, and cursorChanged is sent even when nothing moved.
    emit cursorChanged();
}

// ---- current cell and selection --------------------------------------------

bool GridModel::setRow(int r) {
    if (!validRow(r))
        return false;
    // Setting the row collapses the selection's row span onto it.
    cursor_.row = cursor_.rowSel = r;
    emit cursorChanged();
    return true;
}

bool GridModel::setCol(int c) {
    if (!validCol(c))
        return false;
    cursor_.col = cursor_.colSel = c;
    emit cursorChanged();
    return true;
}

bool GridModel::setRowSel(int r) {
    if (!validRow(r))
        return false;
    cursor_.rowSel = r;
    emit cursorChanged();
    return true;
}

bool GridModel::setColSel(int c) {
    if (!validCol(c))
        return false;
    cursor_.colSel = c;
    emit cursorChanged();
    return true;
}

bool GridModel::select(int r, int c, int rSel, int cSel) {
    // All four indices are checked together by setCursor, so a bad corner leaves the cursor
    // untouched.
    return setCursor(GridCursor{r, c, rSel, cSel});
}

bool GridModel::setCursor(const GridCursor& cursor) {
    if (!validRow(cursor.row) || !validCol(cursor.col) || !validRow(cursor.rowSel) ||
        !validCol(cursor.colSel))
        return false;
    cursor_ = cursor;
    emit cursorChanged();
    return true;
}

bool GridModel::isSelected(int r, int c) const {
    return cursor_.contains(r, c);
}

// ---- cells -----------------------------------------------------------------

QString GridModel::cellText(int r, int c) const {
    if (!validRow(r) || !validCol(c))
        return QString();
    return cells_.text(r, c);
}

bool GridModel::setCellText(int r, int c, const QString& text) {
    if (!validRow(r) || !validCol(c))
        return false;
    // The note of this write is drained at once, so the due states and the pass watch see it
    // before the views repaint.
    cells_.setText(r, c, text);
    takeWriteNotes();
    // Row 0 is painted by the header view and has no model index; data row r is view row r - 1.
    if (r == 0) {
        emit headerDataChanged(Qt::Horizontal, c, c);
    } else {
        const QModelIndex i = index(r - 1, c);
        emit dataChanged(i, i);
    }
    return true;
}

// edit may write any cell, but only the given columns are signalled, clamped to the grid: in a
// 5-column grid, -1 to 99 becomes 0 to 4; a grid with only the header row sends nothing.
void GridModel::editCells(int firstCol, int lastCol, const std::function<void(CellTable&)>& edit) {
    edit(cells_);
    takeWriteNotes();
    if (rows() > 1 && cols() > 0) {
        firstCol = std::clamp(firstCol, 0, cols() - 1);
        lastCol = std::clamp(lastCol, 0, cols() - 1);
        emit dataChanged(index(0, firstCol), index(rows() - 2, lastCol));
    }
}

bool GridModel::setTopRow(int r) {
    if (!validRow(r))
        return false;
    // Only a request; the views do the scrolling.
    emit topRowRequested(r);
    return true;
}

// ---- rows and columns --------------------------------------------------------

void GridModel::appendRow() {
    const int at = rows();
    // The new grid row at rows() is view row at - 1.
    beginInsertRows(QModelIndex(), at - 1, at - 1);
    cells_.insertRows(at, 1);
    endInsertRows();
}

bool GridModel::removeRow(int r) {
    // Row 0 is refused, so the header can never be removed this way.
    if (r < 1 || r >= rows())
        return false;
    beginRemoveRows(QModelIndex(), r - 1, r - 1);
    forgetDueStatesOf(r, 1);
    cells_.removeRows(r, 1);
    endRemoveRows();
    // rows below the removed one moved up: keep the cursor on the same place
    clampCursor();
    return true;
}

bool GridModel::moveColumn(int from, int to) {
    if (!validCol(from) || !validCol(to))
        return false;
    if (from == to)
        return true;
    // Qt's move takes the destination as the place before which the column goes
    const int destination = to > from ? to + 1 : to;
    beginMoveColumns(QModelIndex(), from, from, QModelIndex(), destination);
    cells_.moveColumn(from, to);
    // Only the places from the smaller to the larger index hold other columns afterwards.
    placesChanged(std::min(from, to), std::max(from, to));
    // The format is copied before the erase, which would invalidate a reference into formats_.
    const ColumnFormat moved = formats_[size_t(from)];
    formats_.erase(formats_.begin() + from);
    formats_.insert(formats_.begin() + to, moved);
    endMoveColumns();
    emit columnWidthsChanged();
    return true;
}

int GridModel::colWidth(int c) const {
    // -1 marks a column outside the grid.
    return validCol(c) ? formats_[size_t(c)].widthTwips : -1;
}

bool GridModel::setColWidth(int c, int twips) {
    if (!validCol(c) || twips < 0)
        return false;
    // A plain width keeps any widthByHand flag the column already has.
    formats_[size_t(c)].widthTwips = twips;
    emit columnWidthsChanged();
    return true;
}

bool GridModel::setColWidthByHand(int c, int twips) {
    if (!setColWidth(c, twips))
        return false;
    // The flag is set only once the width has been accepted.
    formats_[size_t(c)].widthByHand = true;
    return true;
}

bool GridModel::isColWidthByHand(int c) const {
    return validCol(c) && formats_[size_t(c)].widthByHand;
}

int GridModel::rowHeight(int r) const {
    if (!validRow(r))
        return -1;
    // Only the header row's height is stored; every data row reports the constant.
    return r == 0 ? headerHeightTwips_ : kDataRowHeightTwips;
}

bool GridModel::setRowHeight(int r, int twips) {
    if (!validRow(r) || twips < 0)
        return false;
    // data rows keep one fixed height
    if (r == 0) {
        headerHeightTwips_ = twips;
        emit headerHeightChanged();
    }
    return true;
}

bool GridModel::isCentered(int c) const {
    return validCol(c) && formats_[size_t(c)].centered;
}

void GridModel::setFormatString(const HeaderFormat& format) {
    // setCols makes the grid exactly as wide as the format, dropping extra columns with their
    // cells.
    setCols(format.columnCount());
    // With every flag cleared, applyHeaderFormat sizes every column from its title.
    for (ColumnFormat& f : formats_)
        f.widthByHand = false;
    applyHeaderFormat(format);
}

void GridModel::applyHeaderFormat(const HeaderFormat& format) {
    const int n = format.columnCount();
    // This only grows the grid; columns past the format's count stay as they are.
    if (cols() < n)
        setCols(n);
    for (int c = 0; c < n; ++c) {
        const QString& text = format.title(c);
        formats_[size_t(c)].centered = format.isCentered(c);
        if (!formats_[size_t(c)].widthByHand)
            formats_[size_t(c)].widthTwips = widthFor(text);
        // Written straight to the storage; takeWriteNotes skips header-row notes, so this touches
        // neither watch.
        cells_.setText(0, c, text);
    }
    takeWriteNotes();
    emit headerDataChanged(Qt::Horizontal, 0, cols() - 1);
    if (rows() > 1)
        emit dataChanged(index(0, 0), index(rows() - 2, cols() - 1));
    emit columnWidthsChanged();
}

bool GridModel::removeColumn(int c) {
    // A one-column grid keeps its column.
    if (!validCol(c) || cols() == 1)
        return false;
    beginRemoveColumns(QModelIndex(), c, c);
    // Called before the removal, while the places are still those of the old layout.
    placesChanged(c, INT_MAX);
    cells_.removeColumns(c, 1);
    formats_.erase(formats_.begin() + c);
    endRemoveColumns();
    clampCursor();
    emit columnWidthsChanged();
    return true;
}

bool GridModel::isColumnEmpty(int c) const {
    if (!validCol(c))
        return false;
    for (int r = 1; r < rows(); ++r) {
        if (!cells_.isEmpty(r, c))
            return false;
    }
    return true;
}

// ---- sort --------------------------------------------------------------------

bool GridModel::sortSelection(CellTable::TakenOrder* replaced) {
    int first = cursor_.firstRow();
    int last = cursor_.lastRow();
    // A selection within one row sorts every data row.
    if (first == last) {
        first = 1;
        last = rows() - 1;
    }
    // A selection from row 0 to 4 sorts rows 1 to 4.
    first = std::max(first, 1);  // the header row never moves
    // Fewer than two rows leave nothing to sort: success, with replaced not touched.
    if (last - first < 1)
        return true;
    if (replaced) {
        // the rows sorted in place, the order replaced kept
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        try {
            sortRows(cells_, first, last - first + 1, cursor_.firstCol(), cursor_.lastCol(),
                     *replaced);
        } catch (...) {
            emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
            throw;
        }
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    } else {
        // The order is worked out before the views are told anything, so a throw here leaves them
        // with no unmatched layoutAboutToBeChanged.
        const std::vector<int> order =
            sortedRowOrder(cells_, first, last - first + 1, cursor_.firstCol(), cursor_.lastCol());
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
        // Due states and watches are kept by row id, so moving rows needs no update to them.
        cells_.permuteRows(first, order);
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    }
    // the sort's arrays of the heap are gone: their memory goes back
    large_pages::returnFreedMemory();
    return true;
}

void GridModel::replaceDataRows(CellTable table) {
    beginResetModel();
    // row 0 of the grid stays: put it on top of the new rows
    const int width = std::max(cols(), table.columnCount());
    // The header texts are copied before the move replaces cells_.
    std::vector<QString> header(static_cast<size_t>(cols()));
    for (int c = 0; c < cols(); ++c)
        header[size_t(c)] = cells_.text(0, c);
    cells_ = std::move(table);
    table = CellTable();  // the table replaced, gone now
    // Row ids from the old table mean nothing now; the serial tells holders of them.
    ++tableSerial_;
    watchCells();
    cells_.setColumnCount(width);
    // Inserting a row at 0 shifts the table's rows down to start at grid row 1, under the header
    // copied back next.
    cells_.insertRows(0, 1);
    for (int c = 0; c < int(header.size()); ++c)
        cells_.setText(0, c, header[size_t(c)]);
    // every row is new: the watches start again, and the due states are
    // worked out now rather than at the first F8
    writeNotes_.clear();
    // Every place counts as changed: the pass watch turns whole and the kept due states are
    // dropped.
    placesChanged(0, INT_MAX);
    dueStatesKept_ = false;
    refreshDueToday();
    keepDueStates();
    // Formats already present keep their widths; new columns get the default.
    resizeColumns(width);
    // The cursor is clamped into the new grid and the selection collapsed onto it.
    cursor_.row = cursor_.rowSel = std::min(cursor_.row, rows() - 1);
    cursor_.col = cursor_.colSel = std::min(cursor_.col, cols() - 1);
    endResetModel();
    emit columnWidthsChanged();
    emit cursorChanged();
    // what the load and the table replaced left freed goes back
    large_pages::returnFreedMemory();
}

// ---- taking changes back ------------------------------------------------------

GridModel::ColumnLayout GridModel::columnLayout() const {
    ColumnLayout layout;
    layout.formats = formats_;
    layout.headers.reserve(size_t(cols()));
    for (int c = 0; c < cols(); ++c)
        layout.headers.push_back(cells_.text(0, c));
    return layout;
}

void GridModel::restoreColumnLayout(const ColumnLayout& layout) {
    // An empty layout changes nothing.
    if (layout.formats.empty())
        return;
    setCols(int(layout.formats.size()));
    // The formats, widthByHand included, are replaced wholesale after setCols has sized the grid;
    // layout.headers must hold one text per format.
    formats_ = layout.formats;
    for (int c = 0; c < cols(); ++c)
        cells_.setText(0, c, layout.headers[size_t(c)]);
    takeWriteNotes();
    emit headerDataChanged(Qt::Horizontal, 0, cols() - 1);
    if (rows() > 1)
        emit dataChanged(index(0, 0), index(rows() - 2, cols() - 1));
    emit columnWidthsChanged();
}

GridModel::TakenRow GridModel::takeRow(int r) {
    // Outside the data rows an empty piece comes back, holding no row.
    if (r < 1 || r >= rows())
        return {};
    beginRemoveRows(QModelIndex(), r - 1, r - 1);
    // The due states are forgotten while the row id can still be read from cells_.
    forgetDueStatesOf(r, 1);
    TakenRow removed{cells_.takeRow(r)};
    endRemoveRows();
    clampCursor();
    return removed;
}

bool GridModel::putRowBack(int r, TakenRow& row) {
    // refused before the views hear of a row that will not come
    if (r < 1 || r > rows() || !cells_.holdsTakenRow(row.row))
        return false;
    beginInsertRows(QModelIndex(), r - 1, r - 1);
    // The id is read first so that, once the row is back, its due state and the pass watch can be
    // updated.
    const uint32_t id = row.row.id;
    const bool ok = cells_.putRowBack(r, row.row);
    if (ok)
        rowCameBack(id);
    endInsertRows();
    return ok;
}

GridModel::TakenRows GridModel::takeLastRows(int r) {
    if (r < 1 || r >= rows())
        return {};
    // Grid rows r to the last are view rows r - 1 to rows() - 2.
    beginRemoveRows(QModelIndex(), r - 1, rows() - 2);
    forgetDueStatesOf(r, rows() - r);
    TakenRows removed{cells_.takeLastRows(r)};
    endRemoveRows();
    clampCursor();
    return removed;
}

bool GridModel::putLastRowsBack(TakenRows& rows) {
    // refused before the views hear of rows that will not come
    const int n = cells_.takenRowCount(rows.rows);
    if (n == 0)
        return false;
    const int first = this->rows();
    // The n rows come back after the current last row, at grid rows first to first + n - 1.
    beginInsertRows(QModelIndex(), first - 1, first + n - 2);
    cells_.putLastRowsBack(rows.rows);
    for (int r = first; r < first + n; ++r)
        rowCameBack(cells_.rowId(r));
    endInsertRows();
    return true;
}

GridModel::TakenColumn GridModel::takeColumn(int c) {
    // the last column stays, as with removeColumn
    if (!validCol(c) || cols() <= 1)
        return {};
    beginRemoveColumns(QModelIndex(), c, c);
    placesChanged(c, INT_MAX);
    // The format travels with the cells so putColumnBack can restore both.
    TakenColumn removed{cells_.takeColumn(c), formats_[size_t(c)]};
    formats_.erase(formats_.begin() + c);
    endRemoveColumns();
    clampCursor();
    emit columnWidthsChanged();
    return removed;
}

bool GridModel::putColumnBack(int c, TakenColumn& column) {
    if (c < 0 || c > cols())
        return false;
    beginInsertColumns(QModelIndex(), c, c);
    const ColumnFormat format = column.format;
    // When the piece cannot be put back, an empty column goes in instead, so the grid matches the
    // insertion the views were told of and formats_ gets its entry.
    if (!cells_.putColumnBack(c, column.column))
        cells_.insertColumns(c, 1);
    placesChanged(c, INT_MAX);
    formats_.insert(formats_.begin() + c, format);
    endInsertColumns();
    emit columnWidthsChanged();
    return true;
}

bool GridModel::exchangeRowOrder(CellTable::TakenOrder& order, bool tellViews) {
    // Without telling the views, the caller must exchange back before anything reads the grid.
    if (!tellViews)
        return cells_.exchangeRowOrder(order);
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    const bool ok = cells_.exchangeRowOrder(order);
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
    return ok;
}

bool GridModel::hasRowIdOrder() const {
    // Starts at row 2 so the header row's id is never compared; with fewer than two data rows the
    // order holds.
    for (int r = 2; r < rows(); ++r) {
        if (cells_.rowId(r) < cells_.rowId(r - 1))
            return false;
    }
    return true;
}

void GridModel::putRowsInIdOrder(bool tellViews) {
    const int first = 1;  // the header row stays on top
    // Fewer than two data rows are always in order.
    if (rows() - first < 2)
        return;
    if (tellViews)
        emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    cells_.putRowsInIdOrder(first);
    if (tellViews)
        emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

// ---- what was written, for those who follow the writes ---------------------------

namespace {

// More notes than this (or than an eighth of the rows) cost more to keep
// than a pass over every row.
constexpr size_t kMaxWatchedRows = 4096;

}  // namespace

void GridModel::takeWriteNotes() {
    if (writeNotes_.empty())
        return;
    // the header row is no row a pass or a deadline looks at
    const uint32_t header = cells_.rowId(0);
    // Notes go to the pass watch only while one exists that still follows single rows.
    const bool watching = passWatch_ && !passWatch_->whole;
    // The cap is the larger of 4096 and an eighth of the rows: 100000 rows allow 12500 ids, 1000
    // rows allow 4096.
    const size_t most = std::max(kMaxWatchedRows, size_t(rows()) / 8);
    for (const CellTable::Written& w : writeNotes_) {
        if (w.rowId == header)
            continue;
        if (watching && !passWatch_->whole &&
            std::find(passWatch_->cols.begin(), passWatch_->cols.end(), w.col) !=
                passWatch_->cols.end()) {
            // The same row may be noted many times; takeWrittenRows removes the repeats. Past the
            // cap, the watch turns whole and its ids are freed.
            if (passWatch_->rowIds.size() < most) {
                passWatch_->rowIds.push_back(w.rowId);
            } else {
                passWatch_->whole = true;
                passWatch_->rowIds = {};
            }
        }
        // Due states are updated only while kept and only for writes to deadline or date columns;
        // otherwise the next keepDueStates works every row out.
        if (dueStatesKept_ && (dueRule_.isDeadlineColumn(w.col) || dueRule_.isDateColumn(w.col)))
            updateDueStateOf(w.rowId);
    }
    // the notes of a write over a whole column are not kept for the next key press
    if (writeNotes_.capacity() > kMaxWatchedRows)
        writeNotes_ = {};
    else
        writeNotes_.clear();
}

void GridModel::rowCameBack(uint32_t rowId) {
    // its cells may be other than when it went: a pass looks at it again
    if (passWatch_ && !passWatch_->whole)
        passWatch_->rowIds.push_back(rowId);
    // When the states are not kept, the next keepDueStates covers the returning row anyway.
    if (dueStatesKept_)
        updateDueStateOf(rowId);
}

void GridModel::placesChanged(int first, int last) {
    const auto within = [&](const std::vector<int>& places) {
        return std::any_of(places.begin(), places.end(),
                           [&](int c) { return c >= first && c <= last; });
    };
    // A followed column in the range may now be another column, so single-row notes no longer tell
    // what changed.
    if (passWatch_ && within(passWatch_->cols)) {
        passWatch_->whole = true;
        passWatch_->rowIds = {};
    }
    // With deadline column 3, removing column 2 passes 2 to INT_MAX, which covers 3, so the states
    // are worked out again.
    if (within(dueRule_.columns) || within(dueRule_.dateColumns))
        dueStatesKept_ = false;
}

GridModel::WrittenRows GridModel::takeWrittenRows(const std::vector<int>& cols) {
    // Writes not yet drained are counted in before the notes are handed over.
    takeWriteNotes();
    // A list of places that differs in any way, order included, starts a watch asking for every
    // row.
    if (!passWatch_ || passWatch_->cols != cols) {
        passWatch_ = ColumnWatch{cols, true, {}};
    }
    WrittenRows taken{passWatch_->whole, std::move(passWatch_->rowIds)};
    // After this call, the watch notes single rows again until something makes it whole.
    passWatch_->whole = false;
    passWatch_->rowIds = {};
    // Sorting lets unique drop repeated ids, so each row id comes back once.
    std::sort(taken.rowIds.begin(), taken.rowIds.end());
    taken.rowIds.erase(std::unique(taken.rowIds.begin(), taken.rowIds.end()), taken.rowIds.end());
    return taken;
}

void GridModel::showCell(int r, int c) {
    // Outside the grid nothing is asked of the views.
    if (validRow(r) && validCol(c))
        emit showCellRequested(r, c);
}

// ---- deadlines ---------------------------------------------------------------

void GridModel::setDueRule(DueRule rule) {
    dueRule_ = std::move(rule);
    // dueChanged drops the kept states and repaints every data cell's background.
    dueChanged();
}

void GridModel::setDueDays(int days) {
    // -3 becomes 0; the window is rebuilt on the day last read, without reading the clock.
    dueDays_ = std::clamp(days, 0, kMaxDueDays);
    dueWindow_ = DueWindow(dueToday_, dueDays_);
    dueChanged();
}

void GridModel::setDueClock(std::function<QDate()> clock) {
    dueClock_ = std::move(clock);
    // The next dueWindow() reads the new clock before answering.
    dueTodayRead_ = false;
    dueChanged();
}

void GridModel::dueChanged() {
    dueStatesKept_ = false;
    // Only BackgroundRole is signalled, over every data cell; a grid with just the header sends
    // nothing.
    if (rows() > 1)
        emit dataChanged(index(0, 0), index(rows() - 2, cols() - 1), {Qt::BackgroundRole});
}

void GridModel::refreshDueToday() const {
    const QDate today = dueClock_ ? dueClock_() : QDate::currentDate();
    dueTodayRead_ = true;
    // On the same day the kept states stay valid.
    if (today == dueToday_)
        return;
    dueToday_ = today;
    dueWindow_ = DueWindow(dueToday_, dueDays_);
    dueStatesKept_ = false;
}

// Works the state of every data row out once; from then on the writes, the
// rows that go and those that come back keep it (takeWriteNotes,
// forgetDueStatesOf, rowCameBack).
void GridModel::keepDueStates() const {
    if (dueStatesKept_)
        return;
    // The tally fills the per-id states and wrong-date flags and returns both totals.
    const DueTally tally = tallyDueStates(cells_, dueRule_, dueWindow_, dueStates_, wrongDates_);
    dueTotals_ = tally.counts;
    wrongDateTotal_ = tally.wrongDateRows;
    dueStatesKept_ = true;
}

void GridModel::updateDueStateOf(uint32_t rowId) const {
    setDueState(rowId, dueStateOfRowId(cells_, rowId, dueRule_, dueWindow_));
    setWrongDate(rowId, holdsWrongDateOfRowId(cells_, rowId, dueRule_));
}

void GridModel::setWrongDate(uint32_t rowId, bool wrong) const {
    // The vector grows only to record a wrong date, since an id past its end already reads as not
    // wrong; it grows to the table's id bound at once so later ids seldom resize it.
    if (rowId >= wrongDates_.size()) {
        if (!wrong)
            return;
        wrongDates_.resize(std::max<size_t>(cells_.rowIdBound(), size_t(rowId) + 1), false);
    }
    // The total moves only on a change: false to true adds 1, true to true adds nothing.
    if (wrongDates_[rowId] != wrong)
        wrongDateTotal_ += wrong ? 1 : -1;
    wrongDates_[rowId] = wrong;
}

void GridModel::setDueState(uint32_t rowId, DueState state) const {
    if (rowId >= dueStates_.size()) {
        // As with wrong dates, an id past the end already reads as None.
        if (state == DueState::None)
            return;
        dueStates_.resize(std::max<size_t>(cells_.rowIdBound(), size_t(rowId) + 1), DueState::None);
    }
    DueState& kept = dueStates_[rowId];
    const auto count = [&](DueState s, int by) {
        if (s == DueState::Overdue)
            dueTotals_.overdue += by;
        else if (s == DueState::Near)
            dueTotals_.near += by;
    };
    // The old state's count is taken off before the new one's is added: Near to Overdue gives near
    // -1 and overdue +1; an unchanged state nets zero.
    count(kept, -1);
    count(state, 1);
    kept = state;
}

void GridModel::forgetDueStatesOf(int firstRow, int count) {
    // With no states kept there is nothing to forget; the next tally starts from the cells.
    if (!dueStatesKept_)
        return;
    for (int r = firstRow; r < firstRow + count; ++r) {
        setDueState(cells_.rowId(r), DueState::None);
        setWrongDate(cells_.rowId(r), false);
    }
}

const DueWindow& GridModel::dueWindow() const {
    // The clock is read here only the first time; afterwards the window keeps the day from the
    // last refreshDueToday.
    if (!dueTodayRead_)
        refreshDueToday();
    return dueWindow_;
}

DueMark GridModel::dueMark(int r) const {
    // With no rule, no row is due and no cell is read.
    if (dueRule_.isEmpty())
        return {};
    return ::dueMark(cells_, r, dueRule_, dueWindow());
}

DueCounts GridModel::dueCounts() const {
    refreshDueToday();
    keepDueStates();
    return dueTotals_;
}

// A walk over the kept states in the row order, 5 bytes a row read, up to
// the first due row: no cell is read.
int GridModel::nextDueRow(int r, bool upwards) const {
    refreshDueToday();
    keepDueStates();
    const int last = rows() - 1;
    // Wrong dates count only while the walk stops at them and at least one row holds one.
    const bool wrongDates = dueStopsAtWrongDates_ && wrongDateTotal_ > 0;
    // With no data rows or nothing to stop at, the walk is skipped.
    if (last < 1 || (dueTotals_.total() == 0 && !wrongDates))
        return -1;
    return walkToDueRow(last, r, upwards, [&](int row) {
        const uint32_t id = cells_.rowId(row);
        // Ids past the vectors' ends were never marked, so they count as not due.
        return (id < dueStates_.size() && dueStates_[id] != DueState::None) ||
               (wrongDates && id < wrongDates_.size() && wrongDates_[id]);
    });
}

int GridModel::wrongDateRows() const {
    refreshDueToday();
    keepDueStates();
    return wrongDateTotal_;
}

void GridModel::setDueStopsAtWrongDates(bool stops) {
    dueStopsAtWrongDates_ = stops;
}

bool GridModel::isWrongDateCell(int r, int c) const {
    return dueRule_.isDateColumn(c) && isWrongDate(cells_.cellText(r, c));
}

QVariant GridModel::dueBackground(int r, int c, bool selected) const {
    // For an unselected cell the wrong-date tint wins over the due tints.
    if (!selected && isWrongDateCell(r, c))
        return kWrongDateCell;
    const DueMark due = dueMark(r);
    if (due.state == DueState::None)
        return selected ? kSelectionBackground : kCellBackground;
    const bool overdue = due.state == DueState::Overdue;
    // a selected cell keeps the selection's colour; its mark has a role of its own
    if (selected)
        return kSelectionBackground;
    // In an overdue row with its deadline in column 2, column 2 gets the stronger kOverdueCell and
    // the other cells kOverdueRow.
    if (c == due.column)
        return overdue ? kOverdueCell : kNearCell;
    return overdue ? kOverdueRow : kNearRow;
}

// ---- Qt model ----------------------------------------------------------------

int GridModel::rowCount(const QModelIndex& parent) const {
    // Flat table: no child rows, and the header row is not a view row, so a header-only grid shows
    // none.
    return parent.isValid() ? 0 : rows() - 1;
}

int GridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : cols();
}

QVariant GridModel::data(const QModelIndex& index, int role) const {
    // View rows map to grid rows one below the header.
    const int r = index.row() + 1;
    const int c = index.column();
    if (!validRow(r) || !validCol(c))
        return {};
    switch (role) {
        case Qt::DisplayRole:
            // The text is cut to the shown limit; the cell keeps the rest.
            return cells_.textPrefix(r, c, kMaxShownChars);
        case Qt::TextAlignmentRole:
            return QVariant::fromValue(Qt::AlignVCenter |
                                       (isCentered(c) ? Qt::AlignHCenter : Qt::AlignLeft));
        case Qt::BackgroundRole:
            // the due state is read only for the cells being painted
            return dueBackground(r, c, isSelected(r, c) && !cursor_.isCurrent(r, c));
        case Qt::ForegroundRole:
            if (isSelected(r, c) && !cursor_.isCurrent(r, c))
                return kSelectionText;
            return {};
        case Qt::ToolTipRole:
            if (isWrongDateCell(r, c))
                return dueRule_.wrongDateTip;
            return {};
        case kDueMarkRole: {
            // The mark is served only for selected cells that are not current; other cells show
            // their tint instead.
            if (!isSelected(r, c) || cursor_.isCurrent(r, c))
                return {};
            const DueState state = dueMark(r).state;
            if (state == DueState::None)
                return {};
            return state == DueState::Overdue ? kOverdueMark : kNearMark;
        }
        default:
            return {};
    }
}

QVariant GridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    // The grid has no vertical header; every other section request is empty.
    if (orientation != Qt::Horizontal || !validCol(section))
        return {};
    switch (role) {
        case Qt::DisplayRole:
            return cells_.textPrefix(0, section, kMaxShownChars);
        case Qt::TextAlignmentRole:
            // the header view reads its alignment as a plain number
            return int(Qt::AlignVCenter | (isCentered(section) ? Qt::AlignHCenter : Qt::AlignLeft));
        case Qt::BackgroundRole:
            return kHeaderBackground;
        case Qt::ToolTipRole:
            if (dueRule_.isDeadlineColumn(section)) {
                // The first tooltip may work out every row's due state, since dueCounts keeps them
                // lazily.
                QString tip = dueSummary(dueCounts(), dueDays_);
                if (const int wrong = wrongDateRows(); wrong > 0)
                    tip += QLatin1Char(' ') + wrongDatesText(wrong);
                return tip;
            }
            return {};
        default:
            return {};
    }
}
