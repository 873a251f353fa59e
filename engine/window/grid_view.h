// GridView: the QTableView that shows a GridModel. Row 0 of the grid is the
// view's horizontal header, fixed at the top while the data rows scroll under
// it. Mouse presses make a cell current, a drag extends the selection, a press
// on a header cell selects that column's data rows; a right press inside the
// selection keeps it, for the right-click menu. A released button raises
// mouseUp (with the row and column under the pointer available as mouseRow()
// and mouseCol()) and then clicked. Each paint reads today afresh for the tints
// of due rows.
//
// The grid's cursor is the one current cell: the view's current index always
// shows it. A key that the view moves by (arrows, Home, End, Ctrl+Home,
// Ctrl+End, PageUp, PageDown) moves the grid's cursor, with Shift the far
// corner of its selection; a move of the view's current index from anywhere
// else moves the cursor too, and the grid's changes put it back on the cursor.
// The view has no keyboard search: typed text is handed on through textTyped,
// and Enter and F2 ask for the entry box through entryRequested.
//
// Column borders in the header can be dragged, and a double click on one fits
// the column to the widest text of the rows on screen; such widths are the
// grid's widths set by hand. A cell whose text is cut off shows the whole
// text as its tooltip.
#pragma once

#include <QColor>
#include <QFont>
#include <QPoint>
#include <QTableView>

class GridModel;
class QHelpEvent;

class GridView : public QTableView {
    Q_OBJECT

  public:
    explicit GridView(GridModel* model, QWidget* parent = nullptr);

    // The grid's font; the buttons take it bold.
    static QFont gridFont();
    // Extra pixels added to a header text's width to make a column's width.
    static constexpr int kCellPaddingPixels = 8;
    // Colour of the area beyond the last row and column.
    static const QColor kBeyondCells;

    GridModel* gridModel() const { return grid_; }
    int mouseRow() const { return mouseRow_; }
    int mouseCol() const { return mouseCol_; }
    // The first data row shown below the header.
    int topRow() const;
    // The grid cell under a point in this widget's coordinates; -1 where none.
    void cellAt(const QPoint& pos, int* row, int* col) const;

    // No search by typed letters: a letter belongs to the entry box.
    void keyboardSearch(const QString& search) override;

  signals:
    void mouseUp(Qt::MouseButton button);
    void clicked();
    // A key that types text was pressed on the grid; event is that key.
    void textTyped(QKeyEvent* event);
    // Enter or F2 was pressed on the grid.
    void entryRequested();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool viewportEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void applyColumnWidths();
    void applyHeaderHeight();
    void syncCurrentIndex();
    void setViewCurrent(const QModelIndex& index);
    void onViewCurrentChanged(const QModelIndex& current);
    void moveByKey(QKeyEvent* event);
    void scrollToGridRow(int row);
    void showCell(int row, int col);
    void pressAt(const QPoint& pos);
    bool inSelection(const QPoint& pos) const;
    void dragTo(const QPoint& pos);
    void releaseAt(const QPoint& pos, Qt::MouseButton button);
    // The column whose right border is at x in the header's viewport, as the
    // header finds it for a resize; -1 when none.
    int borderAt(int x) const;
    void fitColumn(int c);
    bool isCutOff(const QString& text, int width) const;
    bool showWholeText(QHelpEvent* event, int row, int col, const QRect& cell);

    GridModel* grid_;
    bool pressed_ = false;
    int mouseRow_ = -1;
    int mouseCol_ = -1;
    // set while the view's current index is being put on the cursor
    bool syncing_ = false;
    // above zero while the model changes: the view's own moves then are the
    // model's, and the cursor is shown again once it is done
    int modelChanging_ = 0;
    // a column border is being dragged in the header
    bool resizingByHand_ = false;
    // the release that ends a double click on a border sorts nothing
    bool swallowRelease_ = false;
};
