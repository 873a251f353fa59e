// The commands that change the grid: rows, columns and the current cell.
#pragma once

#include <QString>

class GridModel;

// Appends one empty row after the last row.
void appendRow(GridModel& grid);
// Removes the row where the selection ends; the header row is never removed.
void removeSelectedRow(GridModel& grid);
// Inserts a blank column before the current column.
void insertBlankColumn(GridModel& grid);
// Removes the right-most column, keeping the last one.
void removeLastColumn(GridModel& grid);
// Moves the last column to the current column's place.
void moveLastColumn(GridModel& grid);
// Writes text into the current cell, unchanged.
void writeEntry(GridModel& grid, const QString& text);
