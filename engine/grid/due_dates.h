// Deadlines: which rows of a journal are overdue or fall due soon.
//
// A row's deadline is the latest date among its deadline columns, which are
// taken by position. A cell counts only when its whole text is a short date
// d.M.yyyy naming a real day; an empty cell, other text or an impossible date
// gives no deadline. A deadline before today is overdue; one from today to
// today + days, both included, is near; any other is not due.
//
// A text that is not a date drops its row out of the deadlines without a
// sign of its own; so that it shows, the rule names the date columns whose
// text, when there is any, should be a date (those the deadline comes from),
// and a cell of them that holds other text is a wrong date.
#pragma once

#include <QDate>
#include <QString>
#include <cstdint>
#include <vector>

#include "cell_table.h"

// Days ahead of a deadline from which its row shows as near, unless the
// program's settings say otherwise, and the largest number of days allowed.
inline constexpr int kDefaultDueDays = 30;
inline constexpr int kMaxDueDays = 3650;

// Where a journal keeps its deadlines: the positions of its date columns.
// Without columns no row is ever due.
struct DueRule {
    std::vector<int> columns;
    // The date columns, by position; a non-empty text in them that is not a
    // date is a wrong date.
    std::vector<int> dateColumns = {};
    // The tooltip of a cell that holds a wrong date.
    QString wrongDateTip = {};

    bool isEmpty() const { return columns.empty(); }
    bool isDeadlineColumn(int c) const;
    bool isDateColumn(int c) const;
};

// Whether text is there and is not a date as a deadline is read.
bool isWrongDate(const CellText& text);
// Whether the row of that id (CellTable::rowId), in the table or taken out,
// holds a wrong date in one of the rule's date columns.
bool holdsWrongDateOfRowId(const CellTable& cells, uint32_t id, const DueRule& rule);
// How many data rows hold a wrong date.
int countWrongDates(const CellTable& cells, const DueRule& rule);
// "3 строки с неверной датой.", in the form the number takes.
QString wrongDatesText(int rows);

enum class DueState : uint8_t { None, Near, Overdue };

struct DueMark {
    DueState state = DueState::None;
    int column = -1;  // the column whose date is the deadline; -1 when there is none
};

struct DueCounts {
    int overdue = 0;
    int near = 0;

    int total() const { return overdue + near; }
};

// Today and the last day that is still near, as keys that order like dates.
class DueWindow {
  public:
    DueWindow() = default;  // no day is due
    // An invalid today makes nothing due; days is clamped to 0..kMaxDueDays.
    DueWindow(QDate today, int days);

    DueState stateOf(uint32_t dateKey) const {
        if (dateKey < today_)
            return DueState::Overdue;
        return dateKey <= lastNear_ ? DueState::Near : DueState::None;
    }

  private:
    // Both 0: every real date's key is above them.
    uint32_t today_ = 0;
    uint32_t lastNear_ = 0;
};

// The due state of grid row r of cells (row 0 is the header and is never due).
DueMark dueMark(const CellTable& cells, int r, const DueRule& rule, const DueWindow& window);

// The due state of the row of that id (CellTable::rowId), in the table or
// taken out.
DueState dueStateOfRowId(const CellTable& cells, uint32_t id, const DueRule& rule,
                         const DueWindow& window);

// The due state and the wrong-date mark of every data row at once, by row id
// (CellTable::rowId): states and wrong are made rowIdBound() long, the rows
// not in the table and the header row None and false; what dueStateOfRowId
// and holdsWrongDateOfRowId give, row by row. One pass over the rows, each
// date text read once however often it repeats.
struct DueTally {
    DueCounts counts;
    int wrongDateRows = 0;
};
DueTally tallyDueStates(const CellTable& cells, const DueRule& rule, const DueWindow& window,
                        std::vector<DueState>& states, std::vector<bool>& wrong);

// The deadline of grid row r of cells: the latest date among the rule's
// columns as its date key (dateKeyOf), and the column holding it (the first
// on a tie); 0 and -1 when the row has none.
struct Deadline {
    uint32_t key = 0;
    int column = -1;
};
Deadline rowDeadline(const CellTable& cells, int r, const DueRule& rule);

// A key that orders like the date it stands for: year, month and day in
// separate bits, so that year and month can be read back.
constexpr uint32_t dateKeyOf(int year, int month, int day) {
    return uint32_t(year) << 9 | uint32_t(month) << 5 | uint32_t(day);
}
constexpr int yearOfKey(uint32_t key) {
    return int(key >> 9);
}
constexpr int monthOfKey(uint32_t key) {
    return int(key >> 5 & 15);
}
constexpr int dayOfKey(uint32_t key) {
    return int(key & 31);
}

// How many data rows are overdue and how many near.
DueCounts countDue(const CellTable& cells, const DueRule& rule, const DueWindow& window);

// The next due data row after row from, downwards (or upwards), wrapping
// round the data rows; row from itself comes last. -1 when no row is due.
// With wrongDates a row that holds a wrong date counts as due.
int findDueRow(const CellTable& cells, const DueRule& rule, const DueWindow& window, int from,
               bool upwards, bool wrongDates = false);

// The walk of findDueRow over data rows 1 to last, due(r) telling whether row
// r is due.
template <typename Due>
int walkToDueRow(int last, int from, bool upwards, Due due) {
    if (!upwards) {
        // from the header (or outside the rows) the search starts at row 1
        if (from < 1 || from > last)
            from = 0;
        for (int r = from + 1; r <= last; ++r) {
            if (due(r))
                return r;
        }
        for (int r = 1; r <= from; ++r) {
            if (due(r))
                return r;
        }
    } else {
        // from the header (or outside the rows) the search starts at the last row
        if (from < 1 || from > last)
            from = last + 1;
        for (int r = from - 1; r >= 1; --r) {
            if (due(r))
                return r;
        }
        for (int r = last; r >= from; --r) {
            if (due(r))
                return r;
        }
    }
    return -1;
}

// The text that sums the counts up for a user, e.g.
// "Просрочено: 3. В ближайшие 30 дней: 12.".
QString dueSummary(DueCounts counts, int days);
