/*
 * Counts a set of journals for the summary charts and turns counted rows back into search hits.
 * countSummary walks the plan's journals in order. The journal shown in the window goes to
 * countGrid, which sorts each row by deadline, by date column and by category text. Every other
 * journal is read from disk by countFile, where DatedRows receives the splitter's cells and counts
 * only the date column. SummaryCounter runs countSummary on a one-thread pool and posts progress
 * and results back through queued calls, where a generation number drops those of a superseded
 * count.
 */
#include "journal_summary.h"

#include <QHash>
#include <algorithm>
#include <string_view>
#include <unordered_map>

#include "cp1251.h"
#include "grid_model.h"
#include "journal_file.h"
#include "journal_format.h"
#include "journal_splitter.h"
#include "short_date.h"

namespace {

// An empty or unreadable text gives key 0, which every caller counts as undated.
template <typename Ch>
uint32_t keyOf(const Ch* s, qsizetype n) {
    ShortDate date;
    if (n == 0 || !readWrittenDate(s, n, date))
        return 0;
    return dateKeyOf(date.year, date.month, date.day);
}

uint32_t keyOf(const CellText& text) {
    return text.isBytes() ? keyOf(text.bytes(), text.size()) : keyOf(text.units(), text.size());
}

// Months since year 0 of the date of a key.
int monthNumber(uint32_t key) {
    // Puts every month on one scale, so two keys' difference is whole months: March 2024 gives
    // 2024*12+3-1 = 24290.
    return yearOfKey(key) * 12 + monthOfKey(key) - 1;
}

// Only reached for rows missing a needed date (see countGrid), so most rows never pay for this
// scan over every column.
bool isBlankRow(const CellTable& cells, int r) {
    for (int c = 0; c < cells.columnCount(); ++c) {
        if (!cells.isEmpty(r, c))
            return false;
    }
    return true;
}

bool isSpace(char16_t c) {
    return c == u' ' || c == u'\u00A0' || c == u'\t';
}

// The category values of the grid: byte texts by their bytes, UTF-16 texts
// by their text, each trimmed of spaces.
class Categories {
  public:
    // Byte texts are looked up by a string_view of their own trimmed bytes, with no copy, so those
    // bytes must stay in place while this object is used. The UTF-16 path keys by an owned QString
    // instead.
    SummaryCategory& of(const CellText& text) {
        if (text.isBytes()) {
            const char* s = text.bytes();
            qsizetype begin = 0;
            qsizetype end = text.size();
            // Each byte is widened as is, so byte 0xA0 matches the no-break space, which is that
            // byte in cp1251.
            while (begin < end && isSpace(char16_t(uchar(s[begin]))))
                ++begin;
            while (end > begin && isSpace(char16_t(uchar(s[end - 1]))))
                --end;
            const std::string_view key(s + begin, size_t(end - begin));
            const auto found = bytes_.find(key);
            if (found != bytes_.end())
                return list_[found->second];
            // The index stored is the slot the push below fills.
            bytes_.emplace(key, list_.size());
            list_.push_back(SummaryCategory{
                cp1251::decode(QByteArrayView(key.data(), qsizetype(key.size()))), {}, {}, {}, {}});
            return list_.back();
        }
        QStringView wide = text.wideView();
        while (!wide.isEmpty() && isSpace(wide.front().unicode()))
            wide = wide.sliced(1);
        while (!wide.isEmpty() && isSpace(wide.back().unicode()))
            wide.chop(1);
        const QString key = wide.toString();
        const auto found = wide_.constFind(key);
        if (found != wide_.constEnd())
            return list_[*found];
        wide_.insert(key, list_.size());
        list_.push_back(SummaryCategory{key, {}, {}, {}, {}});
        return list_.back();
    }

    // Most frequent first; a byte text and a UTF-16 one that read the same
    // are one value.
    std::vector<SummaryCategory> take() {
        // Values are merged by decoded text, so a byte value and a UTF-16 value that decode alike
        // become one entry, the first one met keeping its place.
        std::vector<SummaryCategory> merged;
        QHash<QString, size_t> index;
        for (SummaryCategory& category : list_) {
            const auto found = index.constFind(category.text);
            if (found == index.constEnd()) {
                index.insert(category.text, merged.size());
                merged.push_back(std::move(category));
                continue;
            }
            SummaryCategory& into = merged[*found];
            // Appends each of the four due-state lists of the duplicate onto the kept entry.
            for (auto part : {&SummaryCategory::overdue, &SummaryCategory::near,
                              &SummaryCategory::open, &SummaryCategory::undated}) {
                (into.*part)
                    .insert((into.*part).end(), (category.*part).begin(), (category.*part).end());
            }
        }
        // Larger totals first, then texts in ascending order: totals A=3, B=5, C=5 give B, C, A.
        std::stable_sort(merged.begin(), merged.end(),
                         [](const SummaryCategory& a, const SummaryCategory& b) {
                             if (a.total() != b.total())
                                 return a.total() > b.total();
                             return a.text < b.text;
                         });
        return merged;
    }

  private:
    std::unordered_map<std::string_view, size_t> bytes_;
    QHash<QString, size_t> wide_;
    std::vector<SummaryCategory> list_;
};

// Receives a file's cells from the load's splitter and counts each record's
// date of the dated column.
class DatedRows {
  public:
    DatedRows(const char* data, int journal, int column, JournalSummary& summary,
              const std::atomic<bool>* stop)
        : data_(data), journal_(journal), column_(column), summary_(summary), stop_(stop) {}

    // Closes the previous row before starting the next. The last row has no following beginRow, so
    // countFile calls endRow after the run.
    void beginRow() {
        endRow();
        ++record_;
        field_ = 0;
        filled_ = false;
        date_ = 0;
    }

    // field_ advances on empty cells too, so column_ keeps matching the record's field positions.
    void addCell(qsizetype offset, qsizetype length) {
        if (length > 0) {
            filled_ = true;
            if (field_ == column_)
                date_ = keyOf(data_ + offset, length);
        }
        ++field_;
    }

    bool stopRequested() const { return stop_ && stop_->load(std::memory_order_relaxed); }

    // Counts the row read last.
    void endRow() {
        // record_ is -1 before the first row. A row without one non-empty cell is skipped, but it
        // has still taken a record number.
        if (record_ < 0 || !filled_)
            return;
        // Records are numbered from 1: the first row read has record_ 0.
        const SummaryRef ref{journal_, uint32_t(record_ + 1), date_};
        if (date_ == 0) {
            summary_.datedUndated.push_back(ref);
        } else {
            // A year's entry is made on first use; months 1..12 map to slots 0..11.
            summary_.years[yearOfKey(date_)][size_t(monthOfKey(date_) - 1)].push_back(ref);
        }
        filled_ = false;
    }

  private:
    const char* data_;
    int journal_;
    int column_;
    JournalSummary& summary_;
    const std::atomic<bool>* stop_;
    int record_ = -1;
    int field_ = 0;
    bool filled_ = false;
    uint32_t date_ = 0;
};

void countGrid(const CellTable& cells, int journal, const SummaryRule& rule, const DueRule& due,
               JournalSummary& summary, const std::atomic<bool>* stop) {
    const QDate today = summary.today;
    // thisMonth is on the same scale as monthNumber.
    const int thisMonth = today.year() * 12 + today.month() - 1;
    const DueWindow window(today, summary.dueDays);
    const bool counted = !due.isEmpty();
    const bool dated = rule.datedColumn >= 0 && rule.datedColumn < cells.columnCount();
    const bool byCategory = rule.categoryColumn >= 0 && rule.categoryColumn < cells.columnCount();
    Categories categories;
    // Row 0 is never counted.
    for (int r = 1; r < cells.rowCount(); ++r) {
        // The stop flag is polled every 4096 rows. Returning here also skips setting
        // summary.categories.
        if ((r & 4095) == 0 && stop && stop->load(std::memory_order_relaxed))
            return;
        const uint32_t id = cells.rowId(r);
        const uint32_t deadline = counted ? rowDeadline(cells, r, due).key : 0;
        const uint32_t date = dated ? keyOf(cells.cellText(r, rule.datedColumn)) : 0;
        // A row whose needed dates were all read holds a non-empty cell, so only the others are
        // checked for blankness.
        if ((counted && deadline == 0) || (dated && date == 0)) {
            if (isBlankRow(cells, r))
                continue;
        }
        if (counted) {
            const SummaryRef ref{journal, id, deadline};
            // With today in March 2024 (24290), a deadline in January 2024 gives -2, so it is
            // overdue. March 2025 gives 12, which falls past the last slot and goes to dueLater.
            const int month = deadline == 0 ? 0 : monthNumber(deadline) - thisMonth;
            if (deadline == 0) {
                summary.dueUndated.push_back(ref);
            } else if (month < 0) {
                summary.overdue.push_back(ref);
            } else if (month < kSummaryMonths) {
                summary.dueMonths[size_t(month)].push_back(ref);
            } else {
                summary.dueLater.push_back(ref);
            }
        }
        if (dated) {
            const SummaryRef ref{journal, id, date};
            if (date == 0) {
                summary.datedUndated.push_back(ref);
            } else {
                summary.years[yearOfKey(date)][size_t(monthOfKey(date) - 1)].push_back(ref);
            }
        }
        if (byCategory) {
            SummaryCategory& category = categories.of(cells.cellText(r, rule.categoryColumn));
            // This ref carries the deadline. Without a due rule the deadline is always 0, so every
            // row lands in undated.
            const SummaryRef ref{journal, id, deadline};
            if (deadline == 0) {
                category.undated.push_back(ref);
                continue;
            }
            switch (window.stateOf(deadline)) {
                case DueState::Overdue:
                    category.overdue.push_back(ref);
                    break;
                case DueState::Near:
                    category.near.push_back(ref);
                    break;
                case DueState::None:
                    category.open.push_back(ref);
                    break;
            }
        }
    }
    // The limit is applied after merging and sorting: 8 values with limit 5 keep the first 5 and
    // set categoriesLeft to 3.
    summary.categories = categories.take();
    if (rule.categoryLimit > 0 && int(summary.categories.size()) > rule.categoryLimit) {
        summary.categoriesLeft = int(summary.categories.size()) - rule.categoryLimit;
        summary.categories.resize(size_t(rule.categoryLimit));
    }
}

void countFile(const QString& path, int journal, const SummaryRule& rule, JournalSummary& summary,
               const std::atomic<bool>* stop) {
    QByteArray bytes;
    const JournalFileResult read = readJournalFile(path, bytes);
    if (!read.ok) {
        // A journal that cannot be read becomes a problem entry, with the reason preferred over
        // the error when it is set.
        summary.problems.append(
            SearchProblem{journal, read.reason.isEmpty() ? read.error : read.reason});
        return;
    }
    // Files feed only the date column. A file with no such column, or one larger than
    // kMaxJournalBytes, adds nothing and no problem.
    if (rule.datedColumn < 0 || bytes.size() > kMaxJournalBytes)
        return;
    DatedRows rows(bytes.constData(), journal, rule.datedColumn, summary, stop);
    // The final row is counted only when run returns true.
    if (JournalSplitter<DatedRows>(bytes.constData(), bytes.size(), rows).run())
        rows.endRow();
}

}  // namespace

SummaryRows SummaryCategory::all() const {
    SummaryRows rows;
    rows.reserve(size_t(total()));
    for (const SummaryRows* part : {&overdue, &near, &open, &undated})
        rows.insert(rows.end(), part->begin(), part->end());
    return rows;
}

QDate JournalSummary::monthStart(int i) const {
    // The first day of today's month moved by i months, matching the dueMonths slot i.
    return QDate(today.year(), today.month(), 1).addMonths(i);
}

JournalSummary countSummary(const SummaryPlan& plan, const SummaryRule& rule, const DueRule& due,
                            const std::atomic<bool>* stop,
                            const std::function<void(int)>& progress) {
    JournalSummary summary;
    summary.today = plan.today;
    summary.dueDays = plan.dueDays;
    summary.journals = plan.journals.journals;
    const auto stopped = [stop] { return stop && stop->load(); };
    for (int j = 0; j < summary.journals.size(); ++j) {
        if (stopped())
            break;
        const SearchJournal& journal = summary.journals[j];
        if (journal.inWindow) {
            if (plan.journals.gridCells)
                countGrid(*plan.journals.gridCells, j, rule, due, summary, stop);
        } else {
            countFile(journal.path, j, rule, summary, stop);
        }
        // Checked again so that a journal cut short by a stop is not reported as done.
        if (stopped())
            break;
        summary.journalsDone = j + 1;
        if (progress)
            progress(summary.journalsDone);
    }
    // True exactly when the loop left before finishing every journal.
    summary.stopped = summary.journalsDone < summary.journals.size();
    return summary;
}

QList<SearchHit> summaryHits(const JournalSummary& summary, const SummaryRows& rows,
                             SummaryChart chart, const CellTable& grid, const SummaryRule& rule,
                             const DueRule& due) {
    // The ids are collected in the same order as the refs, and the loop below takes rowsOfIds'
    // answers one by one in that order. Both loops must therefore skip the same refs.
    std::vector<uint32_t> ids;
    for (const SummaryRef& ref : rows) {
        if (summary.journals[ref.journal].inWindow)
            ids.push_back(ref.row);
    }
    const std::vector<int> gridRows = grid.rowsOfIds(ids);
    // The Due chart starts from the first due column, and each row may then move to the column
    // holding its deadline.
    const int fixedColumn = chart == SummaryChart::Dated      ? rule.datedColumn
                            : chart == SummaryChart::Category ? rule.categoryColumn
                            : due.isEmpty()                   ? 0
                                                              : due.columns.front();
    QList<SearchHit> hits;
    hits.reserve(qsizetype(rows.size()));
    size_t nextGridRow = 0;
    for (const SummaryRef& ref : rows) {
        if (!summary.journals[ref.journal].inWindow) {
            // A file's row has no grid cell, so its hit shows the counted date as dd.MM.yyyy, or
            // nothing when it was undated.
            const QString date = ref.date == 0
                                     ? QString()
                                     : QStringLiteral("%1.%2.%3")
                                           .arg(dayOfKey(ref.date), 2, 10, QLatin1Char('0'))
                                           .arg(monthOfKey(ref.date), 2, 10, QLatin1Char('0'))
                                           .arg(yearOfKey(ref.date), 4, 10, QLatin1Char('0'));
            hits.append(SearchHit{ref.journal, int(ref.row), fixedColumn, date});
            continue;
        }
        const int row = gridRows[nextGridRow++];
        // Answers below 1 are left out of the hits.
        if (row < 1)
            continue;
        int column = fixedColumn;
        if (chart == SummaryChart::Due) {
            const Deadline deadline = rowDeadline(grid, row, due);
            if (deadline.column >= 0)
                column = deadline.column;
        }
        const QString text = column >= 0 && column < grid.columnCount()
                                 ? grid.textPrefix(row, column, GridModel::kMaxShownChars)
                                 : QString();
        hits.append(SearchHit{ref.journal, row, column, text, ref.row});
    }
    return hits;
}

// ---- the worker -----------------------------------------------------------------

SummaryCounter::SummaryCounter(QObject* parent) : QObject(parent) {
    // One thread, so a new count waits behind a stopping one and counts never overlap.
    pool_.setMaxThreadCount(1);
}

SummaryCounter::~SummaryCounter() {
    // Stops the running task and waits, because the task holds this pointer.
    if (stopFlag_)
        stopFlag_->store(true);
    pool_.waitForDone();
}

void SummaryCounter::start(SummaryPlan plan, const SummaryRule& rule, const DueRule& due) {
    if (stopFlag_)
        stopFlag_->store(true);
    // The progress and finished callbacks check this number, so those from an earlier start are
    // ignored.
    const int generation = ++generation_;
    // Each count gets its own flag. The old task keeps its flag, already set to true, through its
    // own capture.
    stopFlag_ = std::make_shared<std::atomic<bool>>(false);
    running_ = true;
    done_ = 0;
    total_ = int(plan.journals.journals.size());
    pool_.start([this, generation, plan = std::move(plan), rule, due, stop = stopFlag_] {
        auto summary = std::make_shared<JournalSummary>(
            countSummary(plan, rule, due, stop.get(), [this, generation](int done) {
                QMetaObject::invokeMethod(
                    this,
                    [this, generation, done] {
                        if (generation != generation_)
                            return;
                        done_ = done;
                        emit progressed();
                    },
                    Qt::QueuedConnection);
            }));
        QMetaObject::invokeMethod(
            this,
            [this, generation, summary] {
                if (generation != generation_)
                    return;
                // The result of a stopped count is still delivered, with stopped set.
                summary_ = std::move(*summary);
                running_ = false;
                emit finished();
            },
            Qt::QueuedConnection);
    });
}

void SummaryCounter::stop() {
    // Only raises the flag. running_ stays true until the finished callback arrives.
    if (running_ && stopFlag_)
        stopFlag_->store(true);
}
