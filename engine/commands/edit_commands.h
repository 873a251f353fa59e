// The commands that change the grid: rows, columns and the current cell.
#pragma once

#include <QString>

class GridModel;

// Shown when "Ввод" is pressed while the current cell is in the header row.
inline const char* const kChooseDataCellMessage = "Выберите ячейку с данными.";

// Appends one empty row after the last row. When the current cell is in the
// header row (after loading an empty journal, a header sort or a search that
// found a title), the new row becomes current.
void appendRow(GridModel& grid);
// Removes the row where the selection ends; the header row is never removed.
void removeSelectedRow(GridModel& grid);
// Inserts a blank column before the current column.
void insertBlankColumn(GridModel& grid);
// Removes the right-most column, keeping the last one.
void removeLastColumn(GridModel& grid);
// Moves the last column to the current column's place.
void moveLastColumn(GridModel& grid);
// Writes text into the current cell, unchanged. The header row holds the
// program's own titles and takes no text: false, and nothing written, when the
// current cell is in it.
bool writeEntry(GridModel& grid, const QString& text);
