// Colours the grid model gives its cells and header through Qt's background
// and foreground roles, and the due mark's role. The tints of due rows depend on each painted
// cell's deadline, which only the model knows, so the colours are served with the cells rather than
// chosen by the view.
#pragma once

#include <QColor>

namespace GridColours {

inline const QColor kHeaderBackground(255, 255, 192);
inline const QColor kSelectionBackground(255, 128, 128);
inline const QColor kSelectionText(192, 255, 255);
inline const QColor kCellBackground(Qt::white);
// Tints of due rows: the row, its deadline cell, and the mark at the left of
// a selected cell of the row; light enough for black text, and far from the
// selection's colours.
inline const QColor kOverdueRow(255, 222, 222);
inline const QColor kOverdueCell(255, 184, 184);
inline const QColor kOverdueMark(200, 0, 0);
inline const QColor kNearRow(255, 242, 204);
inline const QColor kNearCell(255, 214, 128);
inline const QColor kNearMark(224, 136, 0);
// A cell of a date column whose text is not a date: blue, apart from the
// due tints and the selection.
inline const QColor kWrongDateCell(204, 214, 255);
// The role through which a selected cell of a due row serves its mark's
// colour (kOverdueMark or kNearMark); the view paints the mark.
inline constexpr int kDueMarkRole = Qt::UserRole + 1;

}  // namespace GridColours
