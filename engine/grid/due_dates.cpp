/*
 * Reads short dates from cells, turns them into keys that order like dates, and gives each data
 * row its deadline and due state against a DueWindow. Single rows go through markOf and
 * deadlineOfRow, which read each of the rule's columns that the table has and keep the latest
 * date; countDue and findDueRow apply them row by row. tallyDueStates does the same for every row
 * in one pass: byte texts of the full form are read directly, others through a memo, and wrong
 * dates are marked along the way. Functions taking grid rows, and the passes over rows, start at
 * row 1, below the header.
 */
#include "due_dates.h"

#include <algorithm>
#include <utility>

#include "russian_plural.h"
#include "short_date.h"
#include "short_text_memo.h"

namespace {

constexpr uint32_t dateKey(int year, int month, int day) {
    return dateKeyOf(year, month, day);
}

// E.g. 29.02.2024 gives 2024·512 + 2·32 + 29 = 1036381. The day fits five bits and the month four,
// so no field spills into the next and keys order like dates.
static_assert(dateKey(2024, 2, 29) < dateKey(2024, 3, 1));
static_assert(dateKey(2023, 12, 31) < dateKey(2024, 1, 1));

// Reads text as a short date; false when it is none.
bool readDateKey(const CellText& text, uint32_t& key) {
    if (text.isEmpty())
        return false;
    ShortDate date;
    if (!text.isBytes()) {
        // Both branches read by the same rule, spaces and the year mark allowed, one from UTF-16
        // units and one from bytes.
        if (!readWrittenDate(text.units(), text.size(), date))
            return false;
    } else if (!readWrittenDate(text.bytes(), text.size(), date)) {
        return false;
    }
    key = dateKey(date.year, date.month, date.day);
    return true;
}

// Whether the table has any of the rule's columns.
bool hasDeadlineColumn(const CellTable& cells, const DueRule& rule) {
    // Columns outside the table are ignored here, as they are in the row passes.
    return std::any_of(rule.columns.begin(), rule.columns.end(),
                       [&](int c) { return c >= 0 && c < cells.columnCount(); });
}

// The deadline of a row whose cell of column c text(c) gives: the latest
// date among the rule's columns that the table has, the first of them holding
// it on a tie; 0 and -1 when there is none.
template <typename Text>
std::pair<uint32_t, int> deadlineOfRow(const CellTable& cells, Text text, const DueRule& rule) {
    uint32_t latest = 0;
    int latestCol = -1;
    const int cols = cells.columnCount();
    for (const int c : rule.columns) {
        if (c < 0 || c >= cols)
            continue;
        uint32_t key = 0;
        // Real keys have a year from 1 on, so they exceed the starting 0; the strict > keeps the
        // first column on a tie.
        if (readDateKey(text(c), key) && key > latest) {
            latest = key;
            latestCol = c;
        }
    }
    return {latest, latestCol};
}

template <typename Text>
DueMark markOfRow(const CellTable& cells, Text text, const DueRule& rule, const DueWindow& window) {
    const auto [latest, latestCol] = deadlineOfRow(cells, text, rule);
    // No readable date gives an empty mark; so does a deadline beyond the window, whose column is
    // then dropped too.
    if (latestCol < 0)
        return {};
    const DueState state = window.stateOf(latest);
    return state == DueState::None ? DueMark{} : DueMark{state, latestCol};
}

DueMark markOf(const CellTable& cells, int r, const DueRule& rule, const DueWindow& window) {
    return markOfRow(
        cells, [&](int c) { return cells.cellText(r, c); }, rule, window);
}

}  // namespace

bool DueRule::isDeadlineColumn(int c) const {
    return std::find(columns.begin(), columns.end(), c) != columns.end();
}

bool DueRule::isDateColumn(int c) const {
    return std::find(dateColumns.begin(), dateColumns.end(), c) != dateColumns.end();
}

bool isWrongDate(const CellText& text) {
    uint32_t key = 0;
    // A text of spaces only is not empty yet reads as no date, so it counts as wrong.
    return !text.isEmpty() && !readDateKey(text, key);
}

bool holdsWrongDateOfRowId(const CellTable& cells, uint32_t id, const DueRule& rule) {
    if (id >= cells.rowIdBound())
        return false;
    return std::any_of(rule.dateColumns.begin(), rule.dateColumns.end(), [&](int c) {
        return c >= 0 && c < cells.columnCount() && isWrongDate(cells.cellTextOfRowId(id, c));
    });
}

int countWrongDates(const CellTable& cells, const DueRule& rule) {
    int rows = 0;
    // Row 0 is the header.
    for (int r = 1; r < cells.rowCount(); ++r)
        rows += holdsWrongDateOfRowId(cells, cells.rowId(r), rule) ? 1 : 0;
    return rows;
}

QString wrongDatesText(int rows) {
    // russianPlural picks by count: 1 and 21 take the first text, 3 the second, 11 and 25 the
    // third.
    return russianPlural(rows, QStringLiteral("%1 строка с неверной датой."),
                         QStringLiteral("%1 строки с неверной датой."),
                         QStringLiteral("%1 строк с неверной датой."))
        .arg(rows);
}

DueWindow::DueWindow(QDate today, int days) {
    // Returning here leaves both keys 0, so stateOf gives None for every real date.
    if (!today.isValid() || today.year() < 1)
        return;
    // E.g. today 10.03.2024 with 30 days gives lastNear_ 09.04.2024: 09.03 is overdue, 10.03 to
    // 09.04 are near, 10.04 is not due. If addDays leaves QDate's range, only today is near.
    const QDate last = today.addDays(std::clamp(days, 0, kMaxDueDays));
    today_ = dateKey(today.year(), today.month(), today.day());
    lastNear_ = last.isValid() ? dateKey(last.year(), last.month(), last.day()) : today_;
}

DueMark dueMark(const CellTable& cells, int r, const DueRule& rule, const DueWindow& window) {
    if (r < 1 || r >= cells.rowCount() || rule.isEmpty())
        return {};
    return markOf(cells, r, rule, window);
}

Deadline rowDeadline(const CellTable& cells, int r, const DueRule& rule) {
    if (r < 1 || r >= cells.rowCount())
        return {};
    // An empty rule gives key 0 and column -1 from deadlineOfRow.
    const auto [key, column] = deadlineOfRow(
        cells, [&](int c) { return cells.cellText(r, c); }, rule);
    return {key, column};
}

DueState dueStateOfRowId(const CellTable& cells, uint32_t id, const DueRule& rule,
                         const DueWindow& window) {
    if (id >= cells.rowIdBound() || rule.isEmpty())
        return DueState::None;
    return markOfRow(
               cells, [&](int c) { return cells.cellTextOfRowId(id, c); }, rule, window)
        .state;
}

DueTally tallyDueStates(const CellTable& cells, const DueRule& rule, const DueWindow& window,
                        std::vector<DueState>& states, std::vector<bool>& wrong) {
    DueTally tally;
    // Both vectors are reset first, so the ids of the header and of rows not in the table stay
    // None and false.
    states.assign(cells.rowIdBound(), DueState::None);
    wrong.assign(cells.rowIdBound(), false);
    const int last = cells.rowCount() - 1;
    const int cols = cells.columnCount();
    if (last < 1)
        return tally;
    // a date's key, 0 for a text that is no date
    ShortTextMemo<uint32_t> memo(last);
    // work gives 0 for a text that is no date; a real key is never 0, so in the memo too 0 means
    // no date.
    const auto work = [](const char* s, qsizetype n) {
        ShortDate date;
        return readWrittenDate(s, n, date) ? dateKey(date.year, date.month, date.day) : 0u;
    };
    const auto keyOf = [&](const CellText& text) {
        if (text.isBytes()) {
            // most dates have the full form: read at once, no memory asked
            ShortDate date;
            // Only a text of exactly ten bytes may be read by readFullShortDate, which reads s[0,
            // 10). A NoDay answer is final, since readWrittenDate would find no day either, so the
            // memo is skipped.
            const FullDateForm form =
                text.size() == 10 ? readFullShortDate(text.bytes(), date) : FullDateForm::OtherForm;
            if (form == FullDateForm::Date)
                return dateKey(date.year, date.month, date.day);
            if (form == FullDateForm::NoDay)
                return 0u;
            // Other byte texts go through the memo, so a repeated text is read again only after
            // another text has taken its slot.
            return memo.get(text.bytes(), text.size(), text.readableBytes(), work);
        }
        // UTF-16 texts are read every time, without the memo.
        uint32_t key = 0;
        return readDateKey(text, key) ? key : 0u;
    };
    // The row's state is that of its latest date, which is the least due of
    // its dates' states: a later day is never more due than an earlier one.
    // Row by row, all its columns at once: the passes are as fast as the
    // journal's bytes come from memory, and each row's come once.
    std::vector<int> deadlineCols;
    std::vector<int> dateCols;
    for (const int c : rule.columns) {
        if (c >= 0 && c < cols)
            deadlineCols.push_back(c);
    }
    for (const int c : rule.dateColumns) {
        if (c >= 0 && c < cols)
            dateCols.push_back(c);
    }
    for (int r = 1; r <= last; ++r) {
        bool dated = false;
        // DueState orders None < Near < Overdue, and stateOf never rises as the key grows. So the
        // minimum over a row's dates is the state of its latest date, the same state markOfRow
        // finds; one date past the window makes the whole row None.
        DueState least = DueState::Overdue;
        for (const int c : deadlineCols) {
            const CellText text = cells.cellText(r, c);
            // An empty cell is skipped before keyOf, so it never reaches the memo.
            const uint32_t key = text.isEmpty() ? 0 : keyOf(text);
            if (key != 0) {
                least = dated ? std::min(least, window.stateOf(key)) : window.stateOf(key);
                dated = true;
            }
        }
        if (dated && least != DueState::None) {
            states[cells.rowId(r)] = least;
            // The ternary chooses which counter the increment applies to.
            ++(least == DueState::Overdue ? tally.counts.overdue : tally.counts.near);
        }
        for (const int c : dateCols) {
            const CellText text = cells.cellText(r, c);
            // Breaking at the first wrong cell makes a row with several wrong cells count once.
            if (!text.isEmpty() && keyOf(text) == 0) {
                wrong[cells.rowId(r)] = true;
                ++tally.wrongDateRows;
                break;
            }
        }
    }
    return tally;
}

DueCounts countDue(const CellTable& cells, const DueRule& rule, const DueWindow& window) {
    DueCounts counts;
    // With none of the rule's columns in the table no row can be due, so the rows are not walked.
    if (!hasDeadlineColumn(cells, rule))
        return counts;
    const int rows = cells.rowCount();
    for (int r = 1; r < rows; ++r) {
        switch (markOf(cells, r, rule, window).state) {
            case DueState::Overdue:
                ++counts.overdue;
                break;
            case DueState::Near:
                ++counts.near;
                break;
            case DueState::None:
                break;
        }
    }
    return counts;
}

int findDueRow(const CellTable& cells, const DueRule& rule, const DueWindow& window, int from,
               bool upwards, bool wrongDates) {
    const int last = cells.rowCount() - 1;
    const bool deadlines = hasDeadlineColumn(cells, rule);
    // With no data rows, or nothing to look for, the walk is skipped.
    if (last < 1 || (!deadlines && !wrongDates))
        return -1;
    return walkToDueRow(last, from, upwards, [&](int r) {
        return (deadlines && markOf(cells, r, rule, window).state != DueState::None) ||
               (wrongDates && holdsWrongDateOfRowId(cells, cells.rowId(r), rule));
    });
}

QString dueSummary(DueCounts counts, int days) {
    const QString overdue = QStringLiteral("Просрочено: %1.").arg(counts.overdue);
    // With 0 days only today is near, and the text names it as today.
    if (days == 0)
        return overdue + QStringLiteral(" Сегодня: %1.").arg(counts.near);
    // "в ближайший 21 день", "в ближайшие 3 дня", "в ближайшие 30 дней"
    const int lastDigit = days % 10;
    const int lastTwo = days % 100;
    QString span;
    // The adjective changes with the noun as well, so the whole phrase is chosen here: 101 gives
    // «ближайший 101 день», 22 «ближайшие 22 дня», 11 and 112 «ближайшие … дней».
    if (lastDigit == 1 && lastTwo != 11)
        span = QStringLiteral("В ближайший %1 день").arg(days);
    else if (lastDigit >= 2 && lastDigit <= 4 && (lastTwo < 12 || lastTwo > 14))
        span = QStringLiteral("В ближайшие %1 дня").arg(days);
    else
        span = QStringLiteral("В ближайшие %1 дней").arg(days);
    return overdue + QLatin1Char(' ') + span + QStringLiteral(": %1.").arg(counts.near);
}
