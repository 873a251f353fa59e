// What the commands that change the grid's rows, columns and cells tell the
// user; the commands themselves are steps of the grid's history
// (grid_history.h).
#pragma once

// Shown when "Ввод" is pressed while the current cell is in the header row.
inline const char* const kChooseDataCellMessage = "Выберите ячейку с данными.";
