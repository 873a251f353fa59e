#include "grid_view.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>

#include "grid_model.h"
#include "twips.h"

const QColor GridView::kBeyondCells(128, 128, 128);

QFont GridView::gridFont() {
    QFont font;
    font.setFamilies({QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                      QStringLiteral("Liberation Sans"), QStringLiteral("Arial"),
                      QStringLiteral("DejaVu Sans")});
    font.setPointSizeF(8.25);
    return font;
}

GridView::GridView(GridModel* model, QWidget* parent) : QTableView(parent), grid_(model) {
    setModel(model);
    setFont(gridFont());
    // a header text sizes its column as this view draws it
    model->setTextMeasure([metrics = fontMetrics()](const QString& text) {
        return pixelsToTwips(metrics.horizontalAdvance(text) + kCellPaddingPixels);
    });
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setVerticalScrollMode(QAbstractItemView::ScrollPerItem);
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setTabKeyNavigation(false);

    QHeaderView* rowsHeader = verticalHeader();
    rowsHeader->hide();
    rowsHeader->setSectionResizeMode(QHeaderView::Fixed);
    rowsHeader->setMinimumSectionSize(1);
    rowsHeader->setDefaultSectionSize(twipsToPixels(GridModel::kDataRowHeightTwips));

    QHeaderView* header = horizontalHeader();
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setMinimumSectionSize(0);
    header->setDefaultSectionSize(twipsToPixels(GridModel::kDefaultColWidthTwips));
    header->setSectionsClickable(false);
    header->setSectionsMovable(false);
    header->setHighlightSections(false);
    header->setStretchLastSection(false);
    header->setFont(gridFont());
    header->setStyleSheet(QStringLiteral(
        "QHeaderView { background-color: rgb(128,128,128); }"
        "QHeaderView::section { background-color: rgb(255,255,192); color: palette(button-text);"
        " border: none; border-right: 1px solid black; border-bottom: 1px solid black;"
        " padding: 0px 2px; }"));
    QPalette colours = palette();
    colours.setColor(QPalette::Base, kBeyondCells);
    setPalette(colours);
    setGridStyle(Qt::SolidLine);
    setStyleSheet(QStringLiteral("QTableView { gridline-color: rgb(192,192,192); }"));

    viewport()->installEventFilter(this);
    header->viewport()->installEventFilter(this);

    connect(model, &GridModel::columnWidthsChanged, this, &GridView::applyColumnWidths);
    connect(model, &GridModel::headerHeightChanged, this, &GridView::applyHeaderHeight);
    connect(model, &GridModel::cursorChanged, this, [this] {
        syncCurrentIndex();
        viewport()->update();
    });
    connect(model, &GridModel::topRowRequested, this, &GridView::scrollToGridRow);
    connect(model, &GridModel::showCellRequested, this, &GridView::showCell);
    applyColumnWidths();
    applyHeaderHeight();
}

void GridView::applyColumnWidths() {
    QHeaderView* header = horizontalHeader();
    for (int c = 0; c < grid_->cols(); ++c) {
        const int px = twipsToPixels(grid_->colWidth(c));
        if (header->sectionSize(c) != px)
            header->resizeSection(c, px);
    }
}

void GridView::applyHeaderHeight() {
    horizontalHeader()->setFixedHeight(twipsToPixels(grid_->rowHeight(0)));
}

void GridView::syncCurrentIndex() {
    const int r = grid_->row();
    if (r >= 1) {
        const QModelIndex index = grid_->index(r - 1, grid_->col());
        if (selectionModel() && selectionModel()->currentIndex() != index) {
            selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
        }
    }
}

void GridView::scrollToGridRow(int row) {
    verticalScrollBar()->setValue(std::max(row - 1, 0));
}

void GridView::showCell(int row, int col) {
    if (row >= 1) {
        scrollTo(grid_->index(row - 1, col));
    } else if (grid_->rows() > 1) {
        // the header row is always shown: bring its column into view
        scrollTo(grid_->index(std::max(rowAt(0), 0), col));
    }
}

int GridView::topRow() const {
    return rowAt(0) + 1;
}

void GridView::cellAt(const QPoint& pos, int* row, int* col) const {
    // pos is in this widget's coordinates; the header and the viewport sit in it
    const QPoint inViewport = viewport()->mapFrom(this, pos);
    const QHeaderView* header = horizontalHeader();
    *col = columnAt(inViewport.x());
    if (inViewport.y() < 0) {
        *row = inViewport.y() >= -header->height() ? 0 : -1;
    } else {
        const int viewRow = rowAt(inViewport.y());
        *row = viewRow < 0 ? -1 : viewRow + 1;
    }
}

bool GridView::eventFilter(QObject* watched, QEvent* event) {
    QWidget* source = qobject_cast<QWidget*>(watched);
    if (!source)
        return QTableView::eventFilter(watched, event);
    switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick: {
            auto* e = static_cast<QMouseEvent*>(event);
            setFocus(Qt::MouseFocusReason);
            const QPoint pos = source->mapTo(this, e->position().toPoint());
            if (e->button() == Qt::RightButton && inSelection(pos)) {
                // the right-click menu acts on the whole selection
                pressed_ = true;
                return true;
            }
            pressAt(pos);
            return true;
        }
        case QEvent::MouseMove: {
            auto* e = static_cast<QMouseEvent*>(event);
            if (pressed_ && (e->buttons() & Qt::LeftButton)) {
                dragTo(source->mapTo(this, e->position().toPoint()));
            }
            return pressed_;
        }
        case QEvent::MouseButtonRelease: {
            auto* e = static_cast<QMouseEvent*>(event);
            releaseAt(source->mapTo(this, e->position().toPoint()), e->button());
            return true;
        }
        default:
            return QTableView::eventFilter(watched, event);
    }
}

bool GridView::inSelection(const QPoint& pos) const {
    int r = -1;
    int c = -1;
    cellAt(pos, &r, &c);
    return r >= 1 && c >= 0 && grid_->isSelected(r, c);
}

void GridView::pressAt(const QPoint& pos) {
    pressed_ = true;
    int r = -1;
    int c = -1;
    cellAt(pos, &r, &c);
    if (c < 0 || r < 0)
        return;
    if (r == 0) {
        // a header cell selects its column's data rows
        const int last = grid_->rows() - 1;
        grid_->select(last >= 1 ? 1 : 0, c, last, c);
    } else {
        grid_->select(r, c, r, c);
    }
}

void GridView::dragTo(const QPoint& pos) {
    int r = -1;
    int c = -1;
    cellAt(pos, &r, &c);
    if (r >= 1 && grid_->row() >= 1)
        grid_->setRowSel(r);
    if (c >= 0)
        grid_->setColSel(c);
}

void GridView::releaseAt(const QPoint& pos, Qt::MouseButton button) {
    cellAt(pos, &mouseRow_, &mouseCol_);
    const bool wasPressed = pressed_;
    pressed_ = false;
    emit mouseUp(button);
    if (wasPressed)
        emit clicked();
}

void GridView::paintEvent(QPaintEvent* event) {
    grid_->refreshDueToday();
    QTableView::paintEvent(event);
}

void GridView::keyPressEvent(QKeyEvent* event) {
    // keys move the current cell within the data rows, like the mouse
    int r = grid_->row();
    int c = grid_->col();
    switch (event->key()) {
        case Qt::Key_Up:
            r = std::max(r - 1, 1);
            break;
        case Qt::Key_Down:
            r = std::min(r + 1, grid_->rows() - 1);
            break;
        case Qt::Key_Left:
            c = std::max(c - 1, 0);
            break;
        case Qt::Key_Right:
            c = std::min(c + 1, grid_->cols() - 1);
            break;
        default:
            QTableView::keyPressEvent(event);
            return;
    }
    if (r >= 1) {
        grid_->select(r, c, r, c);
        scrollTo(grid_->index(r - 1, c));
    }
}
