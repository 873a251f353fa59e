// The grid's sort order: within a key column, empty cells first, then cells
// that read as numbers in numeric order (the whole part may group its
// thousands with spaces: "1 500,00"), then cells that read as dates in the
// short form (dd.MM.yyyy, day and month may lack their leading zero; spaces
// around and the year mark "г." after are allowed) in date order, then other
// text in Russian alphabetical order with letter case ignored (ё sorts with
// е) and the numbers within it by value ("2/26" before "10/26"). Sorting is
// stable.
#pragma once

#include <QStringView>
#include <cstddef>
#include <vector>

#include "cell_table.h"

// Compares two cell texts in the grid's order: negative, zero or positive.
int compareCellTexts(QStringView a, QStringView b);

// The stable ascending order of rows first .. first + count - 1 of cells,
// keyed on columns firstCol to lastCol in turn: element i is the offset from
// first of the row that goes to place first + i. scratchItems, where not 0,
// sets how many items the sort's scratch array holds (by default a quarter of
// count), so that the tests can have small ranges sorted in pieces and merged.
std::vector<int> sortedRowOrder(const CellTable& cells, int first, int count, int firstCol,
                                int lastCol, size_t scratchItems = 0);

// Puts rows first .. first + count - 1 of cells in that order and hands back
// the row order replaced in replaced. The sort reads the rows by their ids:
// the table holds no row order of its own while the sort's arrays are held
// (see CellTable::beginIdSort).
void sortRows(CellTable& cells, int first, int count, int firstCol, int lastCol,
              CellTable::TakenOrder& replaced);
