// The search across every journal of the folder: what it passes over, the
// worker that passes over it away from the GUI thread, and the list of what
// it found.
//
// A search passes over the grid as it stands in the window (unsaved changes
// included), the current journal's file unless the grid came from it, and
// every Archive/NAME.csv in name order except the one the grid came from;
// never the backups. Files are read as a load reads them (the same reader,
// the same rows and columns), read only and without taking the lock. A
// journal that cannot be read is noted with the reason and the others are
// still searched.
//
// The worker hands over what it found in batches while it runs, and stops
// at kMaxHits results, noting that there are more.
#pragma once

#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QStringList>
#include <QThreadPool>
#include <atomic>
#include <memory>

#include "cell_table.h"
#include "journal_profile.h"
#include "text_match.h"

class GridModel;

inline const char* const kCurrentJournalLabel = "текущий год";
inline const char* const kInWindowMark = "в окне";

// One journal a search passes over.
struct SearchJournal {
    QString label;  // «текущий год», an archive's name («2009»), with « (в окне)» for the grid
    QString path;             // the file, absolute; for the grid the file it came from, or empty
    bool isCurrent = false;   // the current journal's file, or the grid that came from it
    bool inWindow = false;    // the grid as it stood in the window when the search began
    QStringList titles;       // the columns' titles
    quint64 tableSerial = 0;  // for the grid: its GridModel::tableSerial() then
};

// What a search passes over: the journals in order, and the grid's cells as
// they stood (shared with the worker, never changed).
struct SearchPlan {
    QList<SearchJournal> journals;
    std::shared_ptr<const CellTable> gridCells;
};

// The plan for a window whose grid came from the file gridFile (empty when
// it came from none) in the journal folder folder. The grid's cells are
// searched as shown, or as cells gives them when not null (the grid's with
// text typed for a cell and not yet written into it).
SearchPlan planSearch(const GridModel& grid, const JournalProfile& profile, const QString& folder,
                      const QString& gridFile, const CellTable* cells = nullptr);

// One cell found: row and col as the grid has them (row 1 is the first
// record), text as the grid shows it. A cell of the grid also names its row
// by the row's id, which follows the row through sorts, removals and
// insertions made after the search.
struct SearchHit {
    int journal = 0;  // index into the plan's journals
    int row = 0;
    int col = 0;
    QString text;
    uint32_t rowId = 0;  // the grid's only
};

struct SearchProblem {
    int journal = 0;
    QString reason;  // why the file could not be read, one sentence
};

// The results as a table: «Журнал», «Строка», «Колонка», «Текст».
class SearchResults : public QAbstractTableModel {
    Q_OBJECT

  public:
    explicit SearchResults(QObject* parent = nullptr);

    void clear(QList<SearchJournal> journals);
    void append(const QList<SearchHit>& hits);

    const QList<SearchJournal>& journals() const { return journals_; }
    const SearchHit& hit(int i) const { return hits_[i]; }
    int count() const { return int(hits_.size()); }
    // How many journals hold at least one result.
    int journalsFound() const { return journalsFound_; }
    // The column's title, or «колонка N» for a column without one.
    QString columnTitle(const SearchHit& hit) const;
    // Results rows as lines of journal, row, column title and text separated
    // by tabs, each ended by a line end; tabs and line ends inside a text
    // become spaces.
    QString lines(const QList<int>& rows) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

  private:
    QString field(const SearchHit& hit, int column) const;

    QList<SearchJournal> journals_;
    QList<SearchHit> hits_;
    std::vector<bool> journalHasHits_;
    int journalsFound_ = 0;
};

class JournalSearch : public QObject {
    Q_OBJECT

  public:
    static constexpr int kMaxHits = 10'000;

    explicit JournalSearch(QObject* parent = nullptr);
    // Stops a search still running and waits for it.
    ~JournalSearch() override;

    SearchResults* results() { return &results_; }
    // Starts a search over plan; one still running is stopped first and what
    // it finds later is dropped.
    void start(const TextMatcher& matcher, SearchPlan plan);
    // Shows hits in journals as the results, without a search: a list made
    // elsewhere (the rows behind a count of the summary). A running search is
    // stopped and what it finds later dropped.
    void showList(QList<SearchJournal> journals, const QList<SearchHit>& hits);
    // Asks the running search to stop; finished() follows.
    void stop();
    bool isRunning() const { return running_; }

    // The state of the last search.
    int journalsDone() const { return done_; }
    int journalsTotal() const { return int(results_.journals().size()); }
    bool wasStopped() const { return stopped_; }
    bool hasMore() const { return more_; }  // stopped at kMaxHits with more to find
    const QList<SearchProblem>& problems() const { return problems_; }

  signals:
    void progressed();  // another journal done
    void finished();

  private:
    SearchResults results_;
    QThreadPool pool_;
    std::shared_ptr<std::atomic<bool>> stopFlag_;
    int generation_ = 0;
    bool running_ = false;
    int done_ = 0;
    bool stopped_ = false;
    bool more_ = false;
    QList<SearchProblem> problems_;
};
