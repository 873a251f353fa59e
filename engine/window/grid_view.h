// GridView: the QTableView that shows a GridModel. Row 0 of the grid is the
// view's horizontal header, fixed at the top while the data rows scroll under
// it. Mouse presses make a cell current, a drag extends the selection, a press
// on a header cell selects that column's data rows; a right press inside the
// selection keeps it, for the right-click menu. A released button raises
// mouseUp (with the row and column under the pointer available as mouseRow()
// and mouseCol()) and then clicked. Each paint reads today afresh for the tints
// of due rows.
#pragma once

#include <QColor>
#include <QFont>
#include <QPoint>
#include <QTableView>

class GridModel;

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

  signals:
    void mouseUp(Qt::MouseButton button);
    void clicked();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void applyColumnWidths();
    void applyHeaderHeight();
    void syncCurrentIndex();
    void scrollToGridRow(int row);
    void showCell(int row, int col);
    void pressAt(const QPoint& pos);
    bool inSelection(const QPoint& pos) const;
    void dragTo(const QPoint& pos);
    void releaseAt(const QPoint& pos, Qt::MouseButton button);

    GridModel* grid_;
    bool pressed_ = false;
    int mouseRow_ = -1;
    int mouseCol_ = -1;
};
