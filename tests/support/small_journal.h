// A small journal on a grid with no window, for the printouts and exports: an
// id, a name, a deadline column (column 2) and a note, seen on a fixed day.
#pragma once

#include <QDate>
#include <QStringList>

#include "grid_model.h"

struct SmallJournal {
    static inline const QDate kToday{2026, 12, 13};
    GridModel grid;

    explicit SmallJournal(const QString& header = QStringLiteral(
                              "^Номер |^Организация           |^Окончание |^Примечание      ")) {
        grid.setFormatString(HeaderFormat(header));
        grid.setDueRule(DueRule{{2}});
        grid.setDueDays(30);
        grid.setDueClock([] { return kToday; });
    }
    void fill(const QList<QStringList>& rows) {
        grid.setRows(int(rows.size()) + 1);
        for (int r = 0; r < rows.size(); ++r) {
            for (int c = 0; c < rows[r].size(); ++c)
                grid.setCellText(r + 1, c, rows[r][c]);
        }
    }
};
