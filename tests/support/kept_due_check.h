// What a grid keeps of its rows' due states (the counts, the next due row
// both ways), held to the same worked out over every row: with the grid as it
// is, and with each of its data rows and each of its columns taken out and
// put back in turn, as undo and redo take and put back what a step changed.
// For the tests and the grid-edit fuzz target.
#pragma once

#include <QDate>
#include <QString>
#include <algorithm>
#include <numeric>
#include <vector>

#include "due_dates.h"
#include "grid_model.h"

// The first difference between the kept due states and the same over every
// row on the day today, searching on from each row of from both ways; empty
// when there is none.
inline QString keptDueDifference(const GridModel& grid, QDate today, const std::vector<int>& from) {
    const DueWindow window(today, grid.dueDays());
    const DueCounts kept = grid.dueCounts();
    const DueCounts full = countDue(grid.cells(), grid.dueRule(), window);
    if (kept.overdue != full.overdue || kept.near != full.near) {
        return QStringLiteral("due counts %1/%2, over every row %3/%4")
            .arg(kept.overdue)
            .arg(kept.near)
            .arg(full.overdue)
            .arg(full.near);
    }
    const int wrong = countWrongDates(grid.cells(), grid.dueRule());
    if (grid.wrongDateRows() != wrong) {
        return QStringLiteral("%1 rows with a wrong date, over every row %2")
            .arg(grid.wrongDateRows())
            .arg(wrong);
    }
    for (const int r : from) {
        for (const bool upwards : {false, true}) {
            const int got = grid.nextDueRow(r, upwards);
            const int want = findDueRow(grid.cells(), grid.dueRule(), window, r, upwards,
                                        grid.dueStopsAtWrongDates());
            if (got != want) {
                return QStringLiteral("next due row %1 from %2: %3, expected %4")
                    .arg(upwards ? QStringLiteral("up") : QStringLiteral("down"))
                    .arg(r)
                    .arg(got)
                    .arg(want);
            }
        }
    }
    return QString();
}

// The same with the grid as it is; then, on a grid of the same cells and due
// rule whose due states are worked out afresh, with each data row of rows
// and each column of cols taken out and put back in turn (searching from the
// first and the last row meanwhile). The takes go on a copy: on the grid
// itself they would have its passes look at every row again and work its due
// states out anew.
inline QString keptDueDifferenceTaking(const GridModel& grid, QDate today,
                                       const std::vector<int>& from, const std::vector<int>& rows,
                                       const std::vector<int>& cols) {
    QString found = keptDueDifference(grid, today, from);
    if (!found.isEmpty())
        return found;
    GridModel copy;
    copy.setDueRule(grid.dueRule());
    copy.setDueDays(grid.dueDays());
    copy.setDueClock([today] { return today; });
    CellTable cells = grid.cells().snapshot();
    cells.removeRows(0, 1);
    copy.replaceDataRows(std::move(cells));
    const auto check = [&](const QString& what) {
        found = keptDueDifference(copy, today, {0, copy.rows()});
        if (!found.isEmpty())
            found = what + QStringLiteral(": ") + found;
        return found.isEmpty();
    };
    if (!check(QStringLiteral("a copy")))
        return found;
    for (const int r : rows) {
        GridModel::TakenRow row = copy.takeRow(r);
        if (!check(QStringLiteral("row %1 taken out").arg(r)))
            return found;
        if (!copy.putRowBack(r, row))
            return QStringLiteral("row %1 not put back").arg(r);
        if (!check(QStringLiteral("row %1 put back").arg(r)))
            return found;
    }
    for (const int c : cols) {
        // the last column stays
        if (copy.cols() <= 1)
            break;
        GridModel::TakenColumn column = copy.takeColumn(c);
        if (!check(QStringLiteral("column %1 taken out").arg(c)))
            return found;
        if (!copy.putColumnBack(c, column))
            return QStringLiteral("column %1 not put back").arg(c);
        if (!check(QStringLiteral("column %1 put back").arg(c)))
            return found;
    }
    return QString();
}

// The same taking every data row and every column.
inline QString keptDueDifferenceThroughTakes(const GridModel& grid, QDate today,
                                             const std::vector<int>& from) {
    std::vector<int> rows(size_t(std::max(grid.rows() - 1, 0)));
    std::iota(rows.begin(), rows.end(), 1);
    std::vector<int> cols(size_t(grid.cols()));
    std::iota(cols.begin(), cols.end(), 0);
    return keptDueDifferenceTaking(grid, today, from, rows, cols);
}
