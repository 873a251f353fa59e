// The summary of a program's journals: the counts its charts draw, worked
// out by a plain function over the grid's cells and the archives' bytes, and
// the worker that runs it away from the GUI thread.
//
// What is counted (the columns come from the profile's SummaryRule):
// - deadlines by month, from the grid: a row's deadline is the latest date
//   among the due rule's columns, as for the due tints; «просрочено» holds the
//   deadlines before the first day of today's month, then come today's month
//   and the eleven after it; later deadlines are counted as later;
// - the dated column per month and year, from every journal the search passes
//   over (the grid, the current journal's file unless the grid came from it,
//   every Archive/NAME.csv but the grid's own; never the backups): a row counts
//   in the year and month of its own date, whichever journal holds it;
// - the rows per text of the category column, from the grid, most frequent
//   first (ties in the order of the texts), each split by its due state.
//
// A row all of whose cells are empty is no record and is not counted. A
// record whose date cannot be read is counted apart as undated, never
// dropped. Each count keeps the rows behind it, so that they can be listed.
#pragma once

#include <QDate>
#include <QObject>
#include <QThreadPool>
#include <array>
#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "journal_search.h"

// One row behind a count: in the grid by its row id (CellTable::rowId), so
// that it is found again after a sort; in a file by its row as a load of the
// file numbers it (1 for the first record). date is the row's date as a key
// (dateKeyOf), 0 when it has none.
struct SummaryRef {
    int journal = 0;  // index into the plan's journals
    uint32_t row = 0;
    uint32_t date = 0;
};

using SummaryRows = std::vector<SummaryRef>;

struct SummaryCategory {
    QString text;  // the cell's text, trimmed; empty for rows that leave it empty
    // The rows by their due state: overdue, near, not due, without a deadline.
    SummaryRows overdue, near, open, undated;

    qsizetype total() const {
        return qsizetype(overdue.size() + near.size() + open.size() + undated.size());
    }
    // Every row of the value, in the grid's order.
    SummaryRows all() const;
};

inline constexpr int kSummaryMonths = 12;

struct JournalSummary {
    QDate today;
    int dueDays = 0;
    QList<SearchJournal> journals;

    // Deadlines: overdue (before today's month), then the months from today's
    // on, then later, and the records without a readable deadline.
    SummaryRows overdue;
    std::array<SummaryRows, kSummaryMonths> dueMonths;
    SummaryRows dueLater;
    SummaryRows dueUndated;

    // The dated column: the rows of each year's months, and those undated.
    std::map<int, std::array<SummaryRows, 12>> years;
    SummaryRows datedUndated;

    // The category column's values, most frequent first; only the first
    // categoryLimit when the rule has one (categoriesLeft counts the rest).
    std::vector<SummaryCategory> categories;
    int categoriesLeft = 0;

    QList<SearchProblem> problems;  // journals that could not be read
    int journalsDone = 0;
    bool stopped = false;  // stopped on request before every journal was read

    // The first day of dueMonths[i].
    QDate monthStart(int i) const;
};

// What a summary passes over: the journals as the search plans them, the
// day it counts from and the days of the due window.
struct SummaryPlan {
    SearchPlan journals;
    QDate today;
    int dueDays = kDefaultDueDays;
};

// Counts plan's journals by rule and the due rule due. progress(done) is
// called after each journal; the count ends early, with stopped set, once
// *stop is true.
JournalSummary countSummary(const SummaryPlan& plan, const SummaryRule& rule, const DueRule& due,
                            const std::atomic<bool>* stop = nullptr,
                            const std::function<void(int)>& progress = {});

// The count a list of rows comes from.
enum class SummaryChart { Due, Dated, Category };

// The rows behind a count of summary as search results, in their order: a
// grid row where it stands in grid now (one no longer there is left out), a
// file's row as counted; each at the cell the count read (for a deadline the
// column holding it), with the grid cell's text or, for a file, the date read.
QList<SearchHit> summaryHits(const JournalSummary& summary, const SummaryRows& rows,
                             SummaryChart chart, const CellTable& grid, const SummaryRule& rule,
                             const DueRule& due);

// Runs countSummary off the GUI thread, one count at a time.
class SummaryCounter : public QObject {
    Q_OBJECT

  public:
    explicit SummaryCounter(QObject* parent = nullptr);
    // Stops a count still running and waits for it.
    ~SummaryCounter() override;

    // Starts a count; one still running is stopped and its result dropped.
    void start(SummaryPlan plan, const SummaryRule& rule, const DueRule& due);
    void stop();
    bool isRunning() const { return running_; }
    int journalsDone() const { return done_; }
    int journalsTotal() const { return total_; }
    // The last finished count, until taken.
    const JournalSummary& summary() const { return summary_; }
    JournalSummary takeSummary() { return std::exchange(summary_, JournalSummary{}); }

  signals:
    void progressed();  // another journal done
    void finished();

  private:
    QThreadPool pool_;
    std::shared_ptr<std::atomic<bool>> stopFlag_;
    int generation_ = 0;
    bool running_ = false;
    int done_ = 0;
    int total_ = 0;
    JournalSummary summary_;
};
