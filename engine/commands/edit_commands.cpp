#include "edit_commands.h"

#include "grid_model.h"

void appendRow(GridModel& grid) {
    grid.addItem();
}

void removeSelectedRow(GridModel& grid) {
    // exactly one row goes: the far end of the selection, not the current row
    const int r = grid.rowSel();
    if (r >= 1)
        grid.removeItem(r);
}

void insertBlankColumn(GridModel& grid) {
    grid.setCols(grid.cols() + 1);
    grid.setColPosition(grid.cols() - 1, grid.col());
}

void removeLastColumn(GridModel& grid) {
    if (grid.cols() > 1)
        grid.setCols(grid.cols() - 1);
}

void moveLastColumn(GridModel& grid) {
    grid.setColPosition(grid.cols() - 1, grid.col());
}

void writeEntry(GridModel& grid, const QString& text) {
    grid.setText(text);
}
