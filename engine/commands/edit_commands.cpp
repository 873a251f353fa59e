/*
 * Makes plain grid edits straight on the GridModel, without the history. The row edits keep row 0,
 * the header, out of reach, and an append made from the header row moves the current cell to the
 * new last row.
 */
#include "edit_commands.h"

#include "grid_model.h"

void appendRow(GridModel& grid) {
    const bool inHeader = grid.row() == 0;
    grid.appendRow();
    if (inHeader)
        grid.setRow(grid.rows() - 1);
}

void removeSelectedRow(GridModel& grid) {
    // exactly one row goes: the far end of the selection, not the current row
    const int r = grid.rowSel();
    if (r >= 1)
        grid.removeRow(r);
}

void insertBlankColumn(GridModel& grid) {
    grid.setCols(grid.cols() + 1);
    grid.moveColumn(grid.cols() - 1, grid.col());
}

void removeLastColumn(GridModel& grid) {
    if (grid.cols() > 1)
        grid.setCols(grid.cols() - 1);
}

void moveLastColumn(GridModel& grid) {
    grid.moveColumn(grid.cols() - 1, grid.col());
}

bool writeEntry(GridModel& grid, const QString& text) {
    if (grid.row() < 1)
        return false;
    return grid.setText(text);
}
