/*
 * Paints the cell as Qt does, then, where the model serves a due mark colour, fills a strip
 * kMarkPixels wide over the cell's left edge.
 */
#include "due_mark_delegate.h"

#include <QColor>
#include <QPainter>

#include "grid_colours.h"

void DueMarkDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option,
                            const QModelIndex& index) const {
    QStyledItemDelegate::paint(painter, option, index);
    const QVariant mark = index.data(GridColours::kDueMarkRole);
    // Cells without the mark keep the standard painting only.
    if (!mark.isValid())
        return;
    const QRect& cell = option.rect;
    painter->fillRect(QRect(cell.left(), cell.top(), kMarkPixels, cell.height()),
                      mark.value<QColor>());
}
