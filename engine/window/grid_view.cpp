#include "grid_view.h"

#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextDocument>
#include <QToolTip>
#include <algorithm>

#include "due_mark_delegate.h"
#include "focus_frame.h"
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
    // A change of the model may move the view's current index (a removed row
    // takes it along): those moves are the model's, not the user's. The
    // counts rise before the selection model hears of the change and fall
    // after it did, so these connections come before setModel and after it.
    const auto changing = [this] { ++modelChanging_; };
    connect(model, &QAbstractItemModel::rowsAboutToBeInserted, this, changing);
    connect(model, &QAbstractItemModel::rowsAboutToBeRemoved, this, changing);
    connect(model, &QAbstractItemModel::rowsAboutToBeMoved, this, changing);
    connect(model, &QAbstractItemModel::columnsAboutToBeInserted, this, changing);
    connect(model, &QAbstractItemModel::columnsAboutToBeRemoved, this, changing);
    connect(model, &QAbstractItemModel::columnsAboutToBeMoved, this, changing);
    connect(model, &QAbstractItemModel::layoutAboutToBeChanged, this, changing);
    connect(model, &QAbstractItemModel::modelAboutToBeReset, this, changing);
    setModel(model);
    setItemDelegate(new DueMarkDelegate(this));
    const auto changed = [this] {
        modelChanging_ = std::max(modelChanging_ - 1, 0);
        if (modelChanging_ == 0)
            syncCurrentIndex();
    };
    connect(model, &QAbstractItemModel::rowsInserted, this, changed);
    connect(model, &QAbstractItemModel::rowsRemoved, this, changed);
    connect(model, &QAbstractItemModel::rowsMoved, this, changed);
    connect(model, &QAbstractItemModel::columnsInserted, this, changed);
    connect(model, &QAbstractItemModel::columnsRemoved, this, changed);
    connect(model, &QAbstractItemModel::columnsMoved, this, changed);
    connect(model, &QAbstractItemModel::layoutChanged, this, changed);
    connect(model, &QAbstractItemModel::modelReset, this, changed);
    connect(selectionModel(), &QItemSelectionModel::currentChanged, this,
            &GridView::onViewCurrentChanged);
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
    // borders are dragged through the header; widths go to the grid
    header->setSectionResizeMode(QHeaderView::Interactive);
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

    connect(header, &QHeaderView::sectionResized, this, [this](int c, int, int size) {
        if (resizingByHand_)
            grid_->setColWidthByHand(c, pixelsToTwips(size));
    });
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
    // the header row has no place among the view's rows: no current index there
    const int r = grid_->row();
    setViewCurrent(r >= 1 ? grid_->index(r - 1, grid_->col()) : QModelIndex());
}

void GridView::setViewCurrent(const QModelIndex& index) {
    if (!selectionModel() || selectionModel()->currentIndex() == index)
        return;
    const bool wasSyncing = syncing_;
    syncing_ = true;
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    syncing_ = wasSyncing;
}

void GridView::onViewCurrentChanged(const QModelIndex& current) {
    // a move of the view's own (a call of setCurrentIndex, an item view's
    // key) makes the cell current in the grid
    if (syncing_ || modelChanging_ > 0 || !current.isValid())
        return;
    const int r = current.row() + 1;
    const int c = current.column();
    if (r != grid_->row() || c != grid_->col())
        grid_->select(r, c, r, c);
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
    // ---- column borders: the header drags them itself
    if (source == horizontalHeader()->viewport()) {
        switch (event->type()) {
            case QEvent::MouseButtonPress: {
                auto* e = static_cast<QMouseEvent*>(event);
                swallowRelease_ = false;
                if (e->button() == Qt::LeftButton && borderAt(e->position().toPoint().x()) >= 0) {
                    resizingByHand_ = true;
                    return false;
                }
                break;
            }
            case QEvent::MouseButtonDblClick: {
                auto* e = static_cast<QMouseEvent*>(event);
                const int c = borderAt(e->position().toPoint().x());
                if (e->button() == Qt::LeftButton && c >= 0) {
                    fitColumn(c);
                    swallowRelease_ = true;
                    return true;
                }
                break;
            }
            case QEvent::MouseMove:
                if (resizingByHand_)
                    return false;
                break;
            case QEvent::MouseButtonRelease:
                if (resizingByHand_) {
                    resizingByHand_ = false;
                    return false;
                }
                if (swallowRelease_) {
                    swallowRelease_ = false;
                    return true;
                }
                break;
            case QEvent::ToolTip: {
                // a cut header text shows whole where the grid has no tooltip of its own
                auto* e = static_cast<QHelpEvent*>(event);
                const int c = horizontalHeader()->logicalIndexAt(e->pos());
                if (c >= 0 && !grid_->headerData(c, Qt::Horizontal, Qt::ToolTipRole).isValid()) {
                    const QRect cell(horizontalHeader()->sectionViewportPosition(c), 0,
                                     horizontalHeader()->sectionSize(c), source->height());
                    return showWholeText(e, 0, c, cell);
                }
                break;
            }
            default:
                break;
        }
    }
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

int GridView::borderAt(int x) const {
    const QHeaderView* header = horizontalHeader();
    const int visual = header->visualIndexAt(x);
    if (visual < 0)
        return -1;
    const int c = header->logicalIndex(visual);
    const int start = header->sectionViewportPosition(c);
    const int grip = style()->pixelMetric(QStyle::PM_HeaderGripMargin, nullptr, header);
    if (x > start + header->sectionSize(c) - grip)
        return c;
    if (x < start + grip) {
        // the left border is the right one of the shown column before
        for (int v = visual - 1; v >= 0; --v) {
            if (!header->isSectionHidden(header->logicalIndex(v)))
                return header->logicalIndex(v);
        }
    }
    return -1;
}

void GridView::fitColumn(int c) {
    // the widest text among the header and the rows on screen
    const QFontMetrics metrics = fontMetrics();
    int widest = metrics.horizontalAdvance(grid_->cellText(0, c).left(GridModel::kMaxShownChars));
    const int first = std::max(rowAt(0), 0);
    int last = rowAt(viewport()->height() - 1);
    if (last < 0)
        last = grid_->rows() - 2;
    for (int r = first; r <= last; ++r) {
        const QString text = grid_->cellText(r + 1, c).left(GridModel::kMaxShownChars);
        widest = std::max(widest, metrics.horizontalAdvance(text));
    }
    grid_->setColWidthByHand(c, pixelsToTwips(widest + kCellPaddingPixels));
}

bool GridView::isCutOff(const QString& text, int width) const {
    // the item views keep this margin on either side of a cell's text
    const int margin = style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
    return fontMetrics().horizontalAdvance(text) > width - 2 * margin;
}

bool GridView::showWholeText(QHelpEvent* event, int row, int col, const QRect& cell) {
    const QString text = grid_->cellText(row, col);
    if (text.isEmpty() || !isCutOff(text.left(GridModel::kMaxShownChars), cell.width())) {
        QToolTip::hideText();
        event->ignore();
        return true;
    }
    QWidget* over = row == 0 ? horizontalHeader()->viewport() : viewport();
    QToolTip::showText(event->globalPos(), Qt::convertFromPlainText(text, Qt::WhiteSpaceNormal),
                       over, cell);
    return true;
}

bool GridView::viewportEvent(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* e = static_cast<QHelpEvent*>(event);
        const QModelIndex index = indexAt(e->pos());
        if (index.isValid()) {
            // the grid's own word on the cell (a wrong date), then its text
            // when it is cut off
            const QString tip = index.data(Qt::ToolTipRole).toString();
            if (!tip.isEmpty()) {
                const QString text = grid_->cellText(index.row() + 1, index.column());
                const bool cut =
                    isCutOff(text.left(GridModel::kMaxShownChars), visualRect(index).width());
                QToolTip::showText(
                    e->globalPos(),
                    Qt::convertFromPlainText(cut ? tip + QLatin1Char('\n') + text : tip,
                                             Qt::WhiteSpaceNormal),
                    viewport(), visualRect(index));
                return true;
            }
            return showWholeText(e, index.row() + 1, index.column(), visualRect(index));
        }
    }
    return QTableView::viewportEvent(event);
}

void GridView::paintEvent(QPaintEvent* event) {
    grid_->refreshDueToday();
    QTableView::paintEvent(event);
    // the current cell is framed: wide while the grid has the keyboard
    const int r = grid_->row();
    if (r < 1)
        return;
    const QRect cell = visualRect(grid_->index(r - 1, grid_->col()));
    if (!cell.intersects(event->rect()))
        return;
    QPainter painter(viewport());
    drawFocusFrame(painter, cell, palette().color(QPalette::Highlight),
                   hasFocus() ? kFocusFramePixels : 1);
}

void GridView::keyboardSearch(const QString&) {}

// ---- keys --------------------------------------------------------------------

namespace {

// Whether a key types text: every character printable (a space included),
// whatever the modifiers (AltGr comes as Ctrl+Alt on some systems).
bool typesText(const QKeyEvent* event) {
    const QString text = event->text();
    return !text.isEmpty() &&
           std::all_of(text.cbegin(), text.cend(), [](QChar ch) { return ch.isPrint(); });
}

}  // namespace

void GridView::keyPressEvent(QKeyEvent* event) {
    // Enter and F2 take the current cell into the entry box
    const int key = event->key();
    if ((key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_F2) &&
        (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        emit entryRequested();
        event->accept();
        return;
    }
    // typed text goes to the entry box, as if typed there
    if (typesText(event)) {
        emit textTyped(event);
        event->accept();
        return;
    }
    moveByKey(event);
}

// Lets the item view handle the key, moving its current index from the grid's
// current cell (with Shift, from the far corner of the selection), and takes
// a move into the grid's cursor.
void GridView::moveByKey(QKeyEvent* event) {
    const int key = event->key();
    const bool modifierOnly = key == Qt::Key_Shift || key == Qt::Key_Control ||
                              key == Qt::Key_Alt || key == Qt::Key_Meta || key == Qt::Key_AltGr;
    if (grid_->rows() < 2 || modifierOnly) {
        QTableView::keyPressEvent(event);
        return;
    }
    const GridCursor before = grid_->cursor();
    const bool extend = (event->modifiers() & Qt::ShiftModifier) && before.row >= 1;
    // from the header row the keys go on as from the first data row
    const int fromRow = std::max(extend ? before.rowSel : before.row, 1);
    const int fromCol = extend ? before.colSel : before.col;
    const QModelIndex from = grid_->index(fromRow - 1, fromCol);
    // the view scrolls only to where the key moved, once
    const bool scrolls = hasAutoScroll();
    setAutoScroll(false);
    const bool wasSyncing = syncing_;
    syncing_ = true;
    setViewCurrent(from);
    QTableView::keyPressEvent(event);
    syncing_ = wasSyncing;
    QModelIndex to = selectionModel()->currentIndex();
    // Down from the header row goes to the first data row
    const bool downFromHeader =
        before.row == 0 && key == Qt::Key_Down && event->modifiers() == Qt::NoModifier;
    if (downFromHeader)
        to = from;
    const bool moved = to.isValid() && (to != from || downFromHeader);
    if (moved) {
        const int r = to.row() + 1;
        const int c = to.column();
        if (extend) {
            // the far corner moves; the current cell stays where it is
            GridCursor after = before;
            after.rowSel = r;
            after.colSel = c;
            grid_->setCursor(after);
        } else {
            grid_->select(r, c, r, c);
        }
    }
    syncCurrentIndex();
    setAutoScroll(scrolls);
    if (moved)
        scrollTo(to);
}
