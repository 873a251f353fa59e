/*
 * Builds the list of journals a search passes over, runs the search on a one-thread pool, and
 * keeps what it found as a four-column table model. planSearch puts the window's grid first, then
 * the current journal's file, then the archive files. JournalSearch::start hands that plan to a
 * Worker, which walks the journals in order and sends Batch objects back to the GUI thread through
 * queued calls. Each start or showList raises a generation number, so late batches from an earlier
 * search are dropped. Each search gets its own stop flag, shared with its worker.
 */
#include "journal_search.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <algorithm>
#include <functional>

#include "cp1251.h"
#include "grid_model.h"
#include "journal_file.h"
#include "journal_find.h"
#include "journal_paths.h"

namespace {

QString currentLabel() {
    return QString::fromUtf8(kCurrentJournalLabel);
}

// With no label the mark stands alone; «2009» becomes «2009 (в окне)».
QString inWindowLabel(const QString& label) {
    const QString mark = QString::fromUtf8(kInWindowMark);
    return label.isEmpty() ? mark : QStringLiteral("%1 (%2)").arg(label, mark);
}

// An empty path stays empty, so a grid that came from no file never equals the current journal's
// path in planSearch.
QString absolute(const QString& path) {
    return path.isEmpty() ? QString() : QFileInfo(path).absoluteFilePath();
}

// The archive's name: the file's name without ".csv".
QString archiveLabel(const QString& path) {
    // The suffix matches in any letter case: «2009.CSV» gives «2009».
    QString name = QFileInfo(path).fileName();
    if (name.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
        name.chop(4);
    return name;
}

// What a worker hands to the GUI thread at a time.
struct Batch {
    QList<SearchHit> hits;
    QList<SearchProblem> problems;
    // The running count of finished journals; flush carries it into the next batch.
    int journalsDone = 0;
    bool ended = false;
    bool more = false;     // stopped at the cap with more to find
    bool stopped = false;  // stopped on request before the last journal
};

// Results go out every kBatchHits results or kBatchMs milliseconds, and
// whenever a journal is done.
constexpr int kBatchHits = 500;
// The clock is only looked at when a result is taken, so a stretch without results sends nothing
// until the journal ends.
constexpr int kBatchMs = 100;

// Runs one plan on the pool thread. It keeps references to the matcher, the plan and the stop
// flag, which the task in JournalSearch::start owns for as long as run lasts.
class Worker {
  public:
    Worker(const TextMatcher& matcher, const SearchPlan& plan, const std::atomic<bool>& stop,
           std::function<void(Batch)> send)
        : matcher_(matcher), plan_(plan), stop_(stop), send_(std::move(send)) {}

    void run() {
        clock_.start();
        int done = 0;
        for (int j = 0; j < plan_.journals.size() && !ended(); ++j) {
            const SearchJournal& journal = plan_.journals[j];
            if (journal.inWindow) {
                searchGrid(j);
            } else {
                searchFile(j, journal.path);
            }
            // A journal cut short by the cap or by a stop is not counted, so done below the
            // journal count means the search ended early.
            if (!ended())
                ++done;
            batch_.journalsDone = done;
            flush();
        }
        batch_.ended = true;
        batch_.more = more_;
        // A stop request that comes after the last journal is done leaves stopped false. So does
        // one that comes after the cap was reached.
        batch_.stopped = stop_.load() && !more_ && done < plan_.journals.size();
        // The last batch goes out even when it is empty, since only it carries ended.
        flush();
    }

  private:
    bool ended() const { return more_ || stop_.load(std::memory_order_relaxed); }

    // Takes one result; false once the search is to end.
    bool take(int journal, int row, int col, QString text, uint32_t rowId = 0) {
        // The cap is checked before counting, so more_ is set only when a result past the
        // kMaxHits-th turns up. Exactly kMaxHits results leave it false.
        if (count_ == JournalSearch::kMaxHits) {
            more_ = true;
            return false;
        }
        ++count_;
        batch_.hits.append(SearchHit{journal, row, col, std::move(text), rowId});
        if (batch_.hits.size() >= kBatchHits || clock_.elapsed() >= kBatchMs)
            flush();
        // False ends searchGrid or findInJournal at once.
        return !stop_.load(std::memory_order_relaxed);
    }

    void flush() {
        send_(std::move(batch_));
        // batch_ has just been moved out, so the count is read back and put into the fresh batch.
        // Without this the next batch would report zero journals done.
        const int done = batch_.journalsDone;
        batch_ = Batch{};
        batch_.journalsDone = done;
        clock_.restart();
    }

    void searchGrid(int journal) {
        // A plan without grid cells finds nothing in the grid, yet the grid still counts as done.
        if (!plan_.gridCells)
            return;
        const CellTable& cells = *plan_.gridCells;
        // row by row, as the grid reads; the header row is no record
        for (int r = 1; r < cells.rowCount(); ++r) {
            // Besides each take, the stop is checked on every 1024th row, so a grid with few
            // matches still ends soon.
            if ((r & 1023) == 0 && ended())
                return;
            for (int c = 0; c < cells.columnCount(); ++c) {
                const CellText text = cells.cellText(r, c);
                if (!text.isEmpty() && matcher_.matches(text) &&
                    !take(journal, r, c, text.toString(GridModel::kMaxShownChars),
                          cells.rowId(r))) {
                    return;
                }
            }
        }
    }

    void searchFile(int journal, const QString& path) {
        QByteArray bytes;
        const JournalFileResult read = readJournalFile(path, bytes);
        if (!read.ok) {
            batch_.problems.append(
                SearchProblem{journal, read.reason.isEmpty() ? read.error : read.reason});
            return;
        }
        const char* data = bytes.constData();
        findInJournal(
            bytes, matcher_,
            [&](const JournalCellFound& cell) {
                // Only the first kMaxShownChars bytes are decoded. cp1251 has one byte per
                // character, so this matches the grid's limit in characters.
                const qsizetype shown = std::min(cell.length, GridModel::kMaxShownChars);
                // Row 0 of the grid is the header, so record 0 becomes row 1. Results from a file
                // carry no row id.
                return take(journal, cell.record + 1, cell.field,
                            cp1251::decode(QByteArrayView(data + cell.offset, shown)));
            },
            &stop_);
    }

    const TextMatcher& matcher_;
    const SearchPlan& plan_;
    const std::atomic<bool>& stop_;
    std::function<void(Batch)> send_;
    Batch batch_;
    QElapsedTimer clock_;
    // Counts over the whole plan, so the cap is for the whole search and not per journal.
    int count_ = 0;
    bool more_ = false;
};

}  // namespace

// ---- the plan -------------------------------------------------------------------

SearchPlan planSearch(const GridModel& grid, const JournalProfile& profile, const QString& folder,
                      const QString& gridFile, const CellTable* cells) {
    SearchPlan plan;
    const QString current = absolute(folder + QLatin1Char('/') + profile.dataFile);
    const QString shown = absolute(gridFile);
    const QStringList fileTitles = profile.loadHeader.titles();

    // The grid is always journal 0, whether or not it came from a file.
    SearchJournal window;
    window.path = shown;
    window.isCurrent = !shown.isEmpty() && shown == current;
    window.label = inWindowLabel(shown.isEmpty()    ? QString()
                                 : window.isCurrent ? currentLabel()
                                                    : archiveLabel(shown));
    window.inWindow = true;
    window.tableSerial = grid.tableSerial();
    for (int c = 0; c < grid.cols(); ++c)
        window.titles << grid.cellText(0, c);
    plan.journals << window;
    // A copy of the cells, so edits made while the worker runs never reach it.
    plan.gridCells = std::make_shared<const CellTable>(cells ? *cells : grid.cells());

    // a journal that is not there is no journal, as for a load
    if (shown != current && isPresentJournal(current))
        plan.journals << SearchJournal{currentLabel(), current, true, false, fileTitles, 0};
    const QDir archive(folder + QLatin1Char('/') + QLatin1String(kArchiveFolder));
    // QDir::Files without Hidden lists only files that are not hidden, sorted by name with letter
    // case ignored.
    const QFileInfoList files = archive.entryInfoList({QStringLiteral("*.csv")}, QDir::Files,
                                                      QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& file : files) {
        const QString path = file.absoluteFilePath();
        // That archive was already searched as the grid, unsaved changes included.
        if (path == shown)
            continue;
        plan.journals << SearchJournal{archiveLabel(path), path, false, false, fileTitles, 0};
    }
    return plan;
}

// ---- the results ----------------------------------------------------------------

SearchResults::SearchResults(QObject* parent) : QAbstractTableModel(parent) {}

// Sizing journalHasHits_ to the journals lets append index it by any hit's journal in the list.
void SearchResults::clear(QList<SearchJournal> journals) {
    beginResetModel();
    journals_ = std::move(journals);
    hits_.clear();
    journalHasHits_.assign(size_t(journals_.size()), false);
    journalsFound_ = 0;
    endResetModel();
}

void SearchResults::append(const QList<SearchHit>& hits) {
    if (hits.isEmpty())
        return;
    // New rows come after the existing ones: with 10 hits and 5 more, rows 10 to 14.
    beginInsertRows(QModelIndex(), int(hits_.size()), int(hits_.size() + hits.size()) - 1);
    for (const SearchHit& hit : hits) {
        hits_.append(hit);
        if (!journalHasHits_[size_t(hit.journal)]) {
            journalHasHits_[size_t(hit.journal)] = true;
            ++journalsFound_;
        }
    }
    endInsertRows();
}

QString SearchResults::columnTitle(const SearchHit& hit) const {
    const QStringList& titles = journals_[hit.journal].titles;
    // A blank title, or a column past the titles, gives «колонка N» counting from 1: col 4 gives
    // «колонка 5».
    const QString title = hit.col < titles.size() ? titles[hit.col].trimmed() : QString();
    return title.isEmpty() ? QStringLiteral("колонка %1").arg(hit.col + 1) : title;
}

QString SearchResults::field(const SearchHit& hit, int column) const {
    switch (column) {
        case 0:
            return journals_[hit.journal].label;
        case 1:
            return QString::number(hit.row);
        case 2:
            return columnTitle(hit);
        default:
            return hit.text;
    }
}

QString SearchResults::lines(const QList<int>& rows) const {
    QString out;
    for (const int row : rows) {
        if (row < 0 || row >= hits_.size())
            continue;
        QStringList fields;
        for (int column = 0; column < 4; ++column) {
            QString text = field(hits_[row], column);
            // With tabs and line ends made spaces, each result stays one line of exactly four
            // tab-separated fields.
            std::replace_if(
                text.begin(), text.end(),
                [](QChar c) { return c == u'\t' || c == u'\r' || c == u'\n'; }, QLatin1Char(' '));
            fields << text;
        }
        out += fields.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    return out;
}

int SearchResults::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : int(hits_.size());
}

int SearchResults::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : 4;
}

QVariant SearchResults::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= hits_.size())
        return {};
    if (role == Qt::DisplayRole)
        return field(hits_[index.row()], index.column());
    if (role == Qt::TextAlignmentRole && index.column() == 1)
        return QVariant::fromValue(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

QVariant SearchResults::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return QAbstractTableModel::headerData(section, orientation, role);
    switch (section) {
        case 0:
            return QStringLiteral("Журнал");
        case 1:
            return QStringLiteral("Строка");
        case 2:
            return QStringLiteral("Колонка");
        default:
            return QStringLiteral("Текст");
    }
}

// ---- the worker -----------------------------------------------------------------

JournalSearch::JournalSearch(QObject* parent) : QObject(parent) {
    // one search at a time: a new one starts once the one stopped has ended
    pool_.setMaxThreadCount(1);
}

// The flag ends the worker soon. Waiting keeps it from running on after this object is gone.
JournalSearch::~JournalSearch() {
    if (stopFlag_)
        stopFlag_->store(true);
    pool_.waitForDone();
}

void JournalSearch::start(const TextMatcher& matcher, SearchPlan plan) {
    // With one pool thread, the new task starts only after the stopped worker returns.
    if (stopFlag_)
        stopFlag_->store(true);
    const int generation = ++generation_;
    // A fresh flag for each search. The old worker keeps its own through the captured shared_ptr,
    // so the new false flag cannot undo its stop.
    stopFlag_ = std::make_shared<std::atomic<bool>>(false);
    // plan.journals is read here, before plan is moved into the task.
    results_.clear(plan.journals);
    done_ = 0;
    stopped_ = false;
    more_ = false;
    problems_.clear();
    running_ = true;
    pool_.start([this, generation, matcher, plan = std::move(plan), stop = stopFlag_] {
        Worker(matcher, plan, *stop, [this, generation](Batch batch) {
            QMetaObject::invokeMethod(
                this,
                [this, generation, batch = std::move(batch)] {
                    // Batches of an earlier search, still queued or still arriving, are dropped
                    // here.
                    if (generation != generation_)
                        return;
                    results_.append(batch.hits);
                    problems_ += batch.problems;
                    done_ = batch.journalsDone;
                    emit progressed();
                    // Only the final batch ends the run and emits finished.
                    if (batch.ended) {
                        running_ = false;
                        more_ = batch.more;
                        stopped_ = batch.stopped;
                        emit finished();
                    }
                },
                Qt::QueuedConnection);
        }).run();
    });
}

void JournalSearch::showList(QList<SearchJournal> journals, const QList<SearchHit>& hits) {
    if (stopFlag_)
        stopFlag_->store(true);
    // Raising the generation drops whatever the stopped search still sends, its final batch
    // included, so no finished() follows for it.
    ++generation_;
    done_ = int(journals.size());
    results_.clear(std::move(journals));
    results_.append(hits);
    stopped_ = false;
    more_ = false;
    problems_.clear();
    running_ = false;
}

void JournalSearch::stop() {
    if (running_ && stopFlag_)
        stopFlag_->store(true);
}
