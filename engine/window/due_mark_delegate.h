// DueMarkDelegate: paints the grid's cells as Qt does, then the mark the
// grid model serves for a selected cell of a due row (GridColours::
// kDueMarkRole): a strip of the row's tint at the cell's left, so that the
// selection keeps its own colour and the row's state still shows.
#pragma once

#include <QStyledItemDelegate>

class DueMarkDelegate : public QStyledItemDelegate {
    Q_OBJECT

  public:
    // Width of the mark.
    static constexpr int kMarkPixels = 4;

    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
};
