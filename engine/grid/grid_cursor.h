// GridCursor: the current cell of a grid and the far corner of its selection,
// in grid rows (row 0 is the header row) and columns. The selection is the
// rectangle between the two corners.
#pragma once

#include <algorithm>

struct GridCursor {
    int row = 1;
    int col = 0;
    int rowSel = 1;
    int colSel = 0;

    int firstRow() const { return std::min(row, rowSel); }
    int lastRow() const { return std::max(row, rowSel); }
    int firstCol() const { return std::min(col, colSel); }
    int lastCol() const { return std::max(col, colSel); }
    bool contains(int r, int c) const {
        return r >= firstRow() && r <= lastRow() && c >= firstCol() && c <= lastCol();
    }
    bool isCurrent(int r, int c) const { return r == row && c == col; }
    bool operator==(const GridCursor&) const = default;
};
