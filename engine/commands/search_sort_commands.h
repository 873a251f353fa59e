// Column search and the header-click sort.
#pragma once

#include <QString>
#include <functional>
#include <optional>

#include "cell_table.h"
#include "journal_profile.h"

class GridModel;
class Services;

inline const char* const kSearchPrompt =
    "Нажмите на любую ячейку в колонке поиска. Потом введите здесь слово. Выделение всей "
    "колонки производит сортировку.";

// Text typed for a cell and not yet written into it (dorvik's entry box
// before «Ввод»): a search takes it for the cell's text, as a save would
// find it there.
struct TypedText {
    int row = 0;
    int col = 0;
    QString text;
};

// Asks for a text and finds the first row, the header row included, whose cell
// in the column where the selection ends begins with it, letter case ignored;
// that row alone becomes current and selected (the columns stay) and is
// scrolled to the top. When no row matches, a message box with caption says
// so and nothing changes. A typed text stands for its cell's.
void searchColumn(GridModel& grid, Services& services, const QString& caption = QString(),
                  const std::optional<TypedText>& typed = std::nullopt);

// The message of a search that found nothing.
QString notFoundMessage(const QString& text, const QString& columnTitle);

// Removes column c of the grid; by default GridModel::removeColumn.
using ColumnRemover = std::function<void(int c)>;

// Sorts every data row by column c, ascending, then sets the header row up
// from the profile's loadHeader. The current cell ends in row 0 of column c.
// With replaced, the row order before the sort is handed back in it.
void sortByHeader(GridModel& grid, const JournalProfile& profile, int c,
                  const ColumnRemover& remove = {}, CellTable::TakenOrder* replaced = nullptr);

// Applies a header format to the grid without losing data: the profile's
// columns take their header texts, alignment and widths, missing ones are
// added, a surplus column is dropped (through remove, right to left) only
// when all its data cells are empty, and a kept surplus column gets an empty
// header.
void applyHeaderKeepingData(GridModel& grid, const HeaderFormat& format,
                            const ColumnRemover& remove = {});
