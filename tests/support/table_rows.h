// Cell tables as plain lists of rows of texts, for tests that build a table
// from rows or compare one with them.
#pragma once

#include <QList>
#include <QStringList>
#include <algorithm>

#include "cell_table.h"

using Rows = QList<QStringList>;

// Every cell of the table, row by row.
inline Rows rowsOf(const CellTable& table) {
    Rows rows;
    for (int r = 0; r < table.rowCount(); ++r) {
        QStringList row;
        for (int c = 0; c < table.columnCount(); ++c)
            row << table.text(r, c);
        rows << row;
    }
    return rows;
}

// A table of the rows, as wide as its widest row and at least minColumns.
inline CellTable tableOf(const Rows& rows, int minColumns = 0) {
    CellTable table;
    int columns = minColumns;
    for (const QStringList& row : rows)
        columns = std::max(columns, int(row.size()));
    table.setColumnCount(columns);
    table.setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < rows[r].size(); ++c)
            table.setText(r, c, rows[r][c]);
    }
    return table;
}
