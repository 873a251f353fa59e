#include "grid_history.h"

#include <QUndoCommand>
#include <algorithm>
#include <utility>
#include <vector>

#include "edit_commands.h"
#include "grid_model.h"
#include "search_sort_commands.h"

namespace {

// Where the current cell and the end of the selection were.
struct Cursor {
    int row = 1;
    int col = 0;
    int rowSel = 1;
    int colSel = 0;

    static Cursor of(const GridModel& grid) {
        return {grid.row(), grid.col(), grid.rowSel(), grid.colSel()};
    }
    static Cursor at(int row, int col) { return {row, col, row, col}; }
};

QString cellText(int row, int col) {
    return QStringLiteral("строка %1, колонка %2").arg(row).arg(col + 1);
}

// One step. The change is done before the step is pushed, so the first redo
// that the stack runs on push does nothing. An undo or redo puts the cursor
// where the step changed the grid and asks the views to show it.
class Step : public GridStep {
  public:
    Step(GridModel& grid, const QString& text, Cursor before, Cursor after)
        : GridStep(text), grid_(grid), before_(before), after_(after) {}

    void undo() final {
        revert();
        done_ = false;
        place(before_);
    }
    void redo() final {
        if (!pushed_) {
            pushed_ = true;
            return;
        }
        apply();
        done_ = true;
        place(after_);
    }

    qsizetype cost() const override { return qsizetype(sizeof(*this)) + text().size() * 2; }

  protected:
    virtual void apply() = 0;
    virtual void revert() = 0;
    bool done() const { return done_; }

    GridModel& grid_;

  private:
    void place(const Cursor& c) {
        const int lastRow = grid_.rows() - 1;
        const int lastCol = grid_.cols() - 1;
        grid_.select(std::min(c.row, lastRow), std::min(c.col, lastCol),
                     std::min(c.rowSel, lastRow), std::min(c.colSel, lastCol));
        grid_.showCell(grid_.row(), grid_.col());
    }

    Cursor before_;
    Cursor after_;
    bool pushed_ = false;
    bool done_ = true;
};

// A cell written, by "Ввод" or by a run of key presses (run != 0).
class CellStep : public Step {
  public:
    static constexpr int kTypingId = 1;

    CellStep(GridModel& grid, int row, int col, QString before, QString after, int run)
        : Step(grid, QStringLiteral("ввод в ячейку (%1)").arg(cellText(row, col)),
               Cursor::at(row, col), Cursor::at(row, col)),
          row_(row),
          col_(col),
          before_(std::move(before)),
          after_(std::move(after)),
          run_(run) {}

    int id() const override { return run_ != 0 ? kTypingId : -1; }
    bool mergeWith(const QUndoCommand* other) override {
        const auto* next = static_cast<const CellStep*>(other);
        if (next->run_ != run_ || next->row_ != row_ || next->col_ != col_)
            return false;
        after_ = next->after_;
        // typed and typed away again: no step at all
        setObsolete(after_ == before_);
        return true;
    }
    qsizetype cost() const override {
        return Step::cost() + (before_.capacity() + after_.capacity()) * qsizetype(sizeof(QChar));
    }
    void letGo() override {
        before_ = QString();
        after_ = QString();
    }

  protected:
    void apply() override { grid_.setCellText(row_, col_, after_); }
    void revert() override { grid_.setCellText(row_, col_, before_); }

  private:
    int row_;
    int col_;
    QString before_;
    QString after_;
    int run_;
};

class AppendRowStep : public Step {
  public:
    AppendRowStep(GridModel& grid, Cursor before)
        : Step(grid, QStringLiteral("добавление строки %1").arg(grid.rows() - 1), before,
               Cursor::at(grid.rows() - 1, before.col)) {}

  protected:
    // the row is empty again whenever this is undone: later steps go first
    void apply() override { grid_.appendRow(); }
    void revert() override { grid_.removeRow(grid_.rows() - 1); }
};

class RemoveRowStep : public Step {
  public:
    RemoveRowStep(GridModel& grid, Cursor before, int row, GridModel::RemovedRow removed)
        : Step(grid, QStringLiteral("удаление строки %1").arg(row), before, Cursor::of(grid)),
          row_(row),
          removed_(removed) {}
    ~RemoveRowStep() override { letGo(); }

    qsizetype cost() const override {
        return Step::cost() + grid_.cells().keptBytes(removed_.row) +
               grid_.cols() * qsizetype(2 * sizeof(uint32_t));  // its references
    }
    void letGo() override {
        if (done())
            grid_.dropRow(removed_);
    }

  protected:
    void apply() override { removed_ = grid_.takeRow(row_); }
    void revert() override { grid_.putRowBack(row_, removed_); }

  private:
    int row_;
    GridModel::RemovedRow removed_;
};

class InsertColumnStep : public Step {
  public:
    InsertColumnStep(GridModel& grid, Cursor before, int col)
        : Step(grid, QStringLiteral("добавление колонки %1").arg(col + 1), before,
               Cursor::of(grid)),
          col_(col) {}

  protected:
    void apply() override {
        grid_.setCols(grid_.cols() + 1);
        grid_.moveColumn(grid_.cols() - 1, col_);
    }
    void revert() override { grid_.removeColumn(col_); }

  private:
    int col_;
};

class RemoveColumnStep : public Step {
  public:
    RemoveColumnStep(GridModel& grid, Cursor before, int col, GridModel::RemovedColumn removed)
        : Step(grid, QStringLiteral("удаление колонки %1").arg(col + 1), before, Cursor::of(grid)),
          col_(col),
          removed_(removed) {}
    ~RemoveColumnStep() override { letGo(); }

    qsizetype cost() const override {
        return Step::cost() + grid_.cells().keptBytes(removed_.column);
    }
    void letGo() override {
        if (done())
            grid_.dropColumn(removed_);
    }

  protected:
    void apply() override { removed_ = grid_.takeColumn(col_); }
    void revert() override { grid_.putColumnBack(col_, removed_); }

  private:
    int col_;
    GridModel::RemovedColumn removed_;
};

class MoveColumnStep : public Step {
  public:
    MoveColumnStep(GridModel& grid, Cursor before, int from, int to)
        : Step(grid, QStringLiteral("перемещение колонки %1 на место %2").arg(from + 1).arg(to + 1),
               before, Cursor::of(grid)),
          from_(from),
          to_(to) {}

  protected:
    void apply() override { grid_.moveColumn(from_, to_); }
    void revert() override { grid_.moveColumn(to_, from_); }

  private:
    int from_;
    int to_;
};

// The header sort: the row order, the empty surplus columns it dropped and
// the header it set up. One row order is kept at a time, the one that is not
// in the grid: undo and redo exchange it with the grid's.
class SortStep : public Step {
  public:
    struct Dropped {
        int col;
        GridModel::RemovedColumn column;
    };

    SortStep(GridModel& grid, Cursor before, int col, CellTable::OrderSnapshot otherOrder,
             GridModel::ColumnLayout beforeLayout, std::vector<Dropped> dropped)
        : Step(grid, QStringLiteral("сортировка по колонке %1").arg(col + 1), before,
               Cursor::of(grid)),
          order_(std::move(otherOrder)),
          dropped_(std::move(dropped)),
          middle_(std::move(beforeLayout)),
          after_(grid.columnLayout()) {
        // the layout once the empty columns were gone, before the header came
        for (const Dropped& d : dropped_) {
            middle_.formats.erase(middle_.formats.begin() + d.col);
            middle_.headers.erase(middle_.headers.begin() + d.col);
        }
    }
    ~SortStep() override { letGo(); }

    qsizetype cost() const override {
        qsizetype bytes = Step::cost() + order_.bytes();
        for (const Dropped& d : dropped_)
            bytes += grid_.cells().keptBytes(d.column.column);
        for (const auto* layout : {&middle_, &after_}) {
            bytes += qsizetype(layout->formats.size() * sizeof(GridModel::ColumnFormat));
            for (const QString& h : layout->headers)
                bytes += qsizetype(sizeof(QString)) + h.size() * 2;
        }
        return bytes;
    }
    void letGo() override {
        order_ = CellTable::OrderSnapshot();
        if (done()) {
            for (Dropped& d : dropped_)
                grid_.dropColumn(d.column);
        }
        dropped_.clear();
    }

  protected:
    void apply() override {
        grid_.exchangeRowOrder(order_);
        for (Dropped& d : dropped_)
            d.column = grid_.takeColumn(d.col);
        grid_.restoreColumnLayout(after_);
    }
    void revert() override {
        grid_.restoreColumnLayout(middle_);
        for (auto d = dropped_.rbegin(); d != dropped_.rend(); ++d)
            grid_.putColumnBack(d->col, d->column);
        grid_.exchangeRowOrder(order_);
    }

  private:
    CellTable::OrderSnapshot order_;
    std::vector<Dropped> dropped_;  // right to left, as they were dropped
    GridModel::ColumnLayout middle_;
    GridModel::ColumnLayout after_;
};

// The cells that one pass wrote.
class PassStep : public Step {
  public:
    struct Change {
        int row;
        int col;
        QString before;
        QString after;
    };

    // undo and redo make the first cell written current
    explicit PassStep(GridModel& grid, std::vector<Change> changes)
        : Step(grid, QStringLiteral("заполнение дат блокировки"),
               Cursor::at(changes.front().row, changes.front().col),
               Cursor::at(changes.front().row, changes.front().col)),
          changes_(std::move(changes)) {}

    qsizetype cost() const override {
        qsizetype bytes = Step::cost();
        for (const Change& c : changes_)
            bytes += qsizetype(sizeof(Change)) + (c.before.size() + c.after.size()) * 2;
        return bytes;
    }
    void letGo() override { changes_.clear(); }

  protected:
    void apply() override {
        for (const Change& c : changes_)
            grid_.setCellText(c.row, c.col, c.after);
    }
    void revert() override {
        for (auto c = changes_.rbegin(); c != changes_.rend(); ++c)
            grid_.setCellText(c->row, c->col, c->before);
    }

  private:
    std::vector<Change> changes_;
};

GridStep* asStep(const QUndoCommand* command) {
    // every command on the stack is a GridStep, pushed through push()
    return const_cast<GridStep*>(static_cast<const GridStep*>(command));
}

}  // namespace

GridHistory::GridHistory(GridModel& grid, QObject* parent) : QObject(parent), grid_(grid) {
    connect(&stack_, &QUndoStack::cleanChanged, this, &GridHistory::changed);
    connect(&stack_, &QUndoStack::indexChanged, this, &GridHistory::changed);
    // a key-press run ends when the current cell moves
    connect(&grid_, &GridModel::cursorChanged, this, [this] { ++run_; });
}

GridHistory::~GridHistory() {
    // the steps give back what they keep while the grid is still there
    stack_.clear();
}

bool GridHistory::canUndo() const {
    return stack_.index() > firstLive_;
}

bool GridHistory::canRedo() const {
    return stack_.canRedo();
}

QString GridHistory::undoText() const {
    return canUndo() ? stack_.undoText() : QString();
}

QString GridHistory::redoText() const {
    return stack_.redoText();
}

void GridHistory::undo() {
    if (!canUndo())
        return;
    stack_.undo();
    ++run_;
    emit placed();
}

void GridHistory::redo() {
    if (!canRedo())
        return;
    stack_.redo();
    ++run_;
    emit placed();
}

void GridHistory::restart() {
    stack_.clear();
    firstLive_ = 0;
    ++run_;
    emit changed();
}

int GridHistory::steps() const {
    return int(stack_.count()) - firstLive_;
}

qsizetype GridHistory::bytes() const {
    qsizetype total = 0;
    for (int i = firstLive_; i < stack_.count(); ++i)
        total += asStep(stack_.command(i))->cost();
    return total;
}

void GridHistory::push(GridStep* step) {
    stack_.push(step);
    trim();
    emit changed();
}

// Lets the oldest steps go while the history keeps more than kMaxBytes; the
// newest step stays whatever it costs.
void GridHistory::trim() {
    qsizetype total = bytes();
    while (total > kMaxBytes && firstLive_ < stack_.index() - 1) {
        GridStep* oldest = asStep(stack_.command(firstLive_));
        total -= oldest->cost();
        oldest->letGo();
        ++firstLive_;
    }
}

// ---- the steps -------------------------------------------------------------------

bool GridHistory::writeCell(const QString& text) {
    const int r = grid_.row();
    const int c = grid_.col();
    const QString before = grid_.cellText(r, c);
    const bool written = writeEntry(grid_, text);
    const QString after = grid_.cellText(r, c);
    if (after != before)
        push(new CellStep(grid_, r, c, before, after, 0));
    ++run_;
    return written;
}

bool GridHistory::typeIntoCell(const QString& text) {
    const int r = grid_.row();
    const int c = grid_.col();
    const QString before = grid_.cellText(r, c);
    const bool written = writeEntry(grid_, text);
    const QString after = grid_.cellText(r, c);
    if (after != before)
        push(new CellStep(grid_, r, c, before, after, run_));
    return written;
}

void GridHistory::appendRow() {
    const Cursor before = Cursor::of(grid_);
    ::appendRow(grid_);
    push(new AppendRowStep(grid_, before));
}

void GridHistory::removeSelectedRow() {
    // exactly one row goes, the far end of the selection, as with the plain command
    const int r = grid_.rowSel();
    if (r < 1 || r >= grid_.rows())
        return;
    const Cursor before = Cursor::of(grid_);
    const GridModel::RemovedRow removed = grid_.takeRow(r);
    push(new RemoveRowStep(grid_, before, r, removed));
}

void GridHistory::insertBlankColumn() {
    const Cursor before = Cursor::of(grid_);
    const int c = grid_.col();
    ::insertBlankColumn(grid_);
    push(new InsertColumnStep(grid_, before, c));
}

void GridHistory::removeLastColumn() {
    if (grid_.cols() <= 1)
        return;
    const Cursor before = Cursor::of(grid_);
    const int c = grid_.cols() - 1;
    const GridModel::RemovedColumn removed = grid_.takeColumn(c);
    push(new RemoveColumnStep(grid_, before, c, removed));
}

void GridHistory::moveLastColumn() {
    const int from = grid_.cols() - 1;
    const int to = grid_.col();
    if (from == to)
        return;
    const Cursor before = Cursor::of(grid_);
    ::moveLastColumn(grid_);
    push(new MoveColumnStep(grid_, before, from, to));
}

void GridHistory::sortByHeader(const JournalProfile& profile, int c) {
    if (c < 0 || c >= grid_.cols())
        return;
    const Cursor before = Cursor::of(grid_);
    GridModel::ColumnLayout layout = grid_.columnLayout();
    CellTable::OrderSnapshot order = grid_.cells().rowOrder();
    std::vector<SortStep::Dropped> dropped;
    ::sortByHeader(grid_, profile, c, [&](int k) { dropped.push_back({k, grid_.takeColumn(k)}); });
    const bool changed =
        !dropped.empty() || !grid_.cells().hasRowOrder(order) || !(grid_.columnLayout() == layout);
    if (!changed)
        return;
    push(new SortStep(grid_, before, c, std::move(order), std::move(layout), std::move(dropped)));
}

void GridHistory::runPass(const GridPass& pass) {
    if (!pass)
        return;
    std::vector<CellTable::Change> log;
    grid_.recordCellEdits(&log);
    pass(grid_);
    grid_.recordCellEdits(nullptr);
    std::vector<PassStep::Change> changes;
    for (CellTable::Change& change : log) {
        QString after = grid_.cellText(change.row, change.col);
        if (after != change.before)
            changes.push_back({change.row, change.col, std::move(change.before), std::move(after)});
    }
    if (!changes.empty())
        push(new PassStep(grid_, std::move(changes)));
}
