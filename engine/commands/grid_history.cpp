#include "grid_history.h"

#include <QAction>
#include <QSignalBlocker>
#include <QUndoCommand>
#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "grid_model.h"
#include "large_pages.h"
#include "order_store.h"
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

// What one step changes and what it holds to take the change back. redo()
// does the change, undo() takes it back; the first redo() may also work out
// what later ones repeat. A change let go while done forgets the pieces it
// took out of the grid.
class Change {
  public:
    explicit Change(GridModel& grid) : grid_(grid) {}
    virtual ~Change() = default;
    Change(const Change&) = delete;
    Change& operator=(const Change&) = delete;

    virtual void redo() = 0;
    virtual void undo() = 0;
    // About how many bytes the change keeps, as really held.
    virtual qsizetype cost() const = 0;
    // Key-press runs merge into one step (QUndoCommand::id and mergeWith).
    virtual int mergeId() const { return -1; }
    virtual bool mergeWith(const Change&) { return false; }
    // After a merge: the change does nothing any more.
    virtual bool isEmpty() const { return false; }
    // Brings into memory what the next undo or redo needs from elsewhere (a
    // row order from the history's file); false, and nothing changed, when
    // it cannot: the undo or redo is then refused.
    virtual bool bringBack() { return true; }
    // A pass's writes (GridHistory::isClean).
    virtual bool isPass() const { return false; }

  protected:
    GridModel& grid_;
};

// One step of the stack: a change, the text that names it, and the places it
// makes current. The first redo (on push) does the change where the cursor
// stands; later ones also put the cursor on the changed place and show it.
class Step final : public QUndoCommand {
  public:
    Step(GridHistory::Books& books, GridModel& grid, const QString& text,
         std::unique_ptr<Change> change, Cursor before)
        : QUndoCommand(text),
          books_(books),
          grid_(grid),
          change_(std::move(change)),
          before_(before) {}
    // A change whose places were worked out when it was computed.
    Step(GridHistory::Books& books, GridModel& grid, const QString& text,
         std::unique_ptr<Change> change, Cursor before, Cursor after)
        : Step(books, grid, text, std::move(change), before) {
        after_ = after;
        afterKnown_ = true;
    }
    ~Step() override { books_.bytes -= counted_; }

    void redo() override {
        if (books_.moving || !change_)
            return;
        change_->redo();
        if (!pushed_) {
            pushed_ = true;
            ++books_.made;
            if (!afterKnown_)
                after_ = Cursor::of(grid_);
            recount();
            return;
        }
        place(after_);
    }
    void undo() override {
        if (books_.moving || !change_)
            return;
        change_->undo();
        place(before_);
    }
    int id() const override { return books_.moving || !change_ ? -1 : change_->mergeId(); }
    bool mergeWith(const QUndoCommand* other) override {
        const auto* next = static_cast<const Step*>(other);
        if (!change_ || !next->change_ || !change_->mergeWith(*next->change_))
            return false;
        setObsolete(change_->isEmpty());
        recount();
        return true;
    }

    qsizetype counted() const { return counted_; }
    bool isPass() const { return change_ && change_->isPass(); }
    bool bringBack() { return !change_ || books_.moving || change_->bringBack(); }
    // A step of its own for this step's change, which this step gives up: a
    // trim moves the steps it keeps into a fresh stack this way.
    Step* handOver() {
        auto* step = new Step(books_, grid_, text(), std::move(change_), before_, after_);
        step->pushed_ = true;
        step->counted_ = counted_;
        counted_ = 0;
        return step;
    }

  private:
    void recount() {
        const qsizetype now = qsizetype(sizeof(*this)) + text().size() * 2 + change_->cost();
        books_.bytes += now - counted_;
        counted_ = now;
    }
    void place(const Cursor& c) {
        const int lastRow = grid_.rows() - 1;
        const int lastCol = grid_.cols() - 1;
        grid_.select(std::min(c.row, lastRow), std::min(c.col, lastCol),
                     std::min(c.rowSel, lastRow), std::min(c.colSel, lastCol));
        grid_.showCell(grid_.row(), grid_.col());
    }

    GridHistory::Books& books_;
    GridModel& grid_;
    std::unique_ptr<Change> change_;
    Cursor before_;
    Cursor after_;
    bool afterKnown_ = false;
    bool pushed_ = false;
    qsizetype counted_ = 0;
};

Step* asStep(const QUndoCommand* command) {
    // every command on the stack is a Step, made here
    return const_cast<Step*>(static_cast<const Step*>(command));
}

qsizetype textBytes(const QString& text) {
    return qsizetype(sizeof(QString)) + text.capacity() * qsizetype(sizeof(QChar));
}

// A cell written, by "Ввод" or by a run of key presses (run != 0).
class CellChange : public Change {
  public:
    static constexpr int kTypingId = 1;

    CellChange(GridModel& grid, int row, int col, QString before, QString after, int run)
        : Change(grid),
          row_(row),
          col_(col),
          before_(std::move(before)),
          after_(std::move(after)),
          run_(run) {}

    void redo() override { grid_.setCellText(row_, col_, after_); }
    void undo() override { grid_.setCellText(row_, col_, before_); }
    qsizetype cost() const override { return textBytes(before_) + textBytes(after_); }
    int mergeId() const override { return run_ != 0 ? kTypingId : -1; }
    bool mergeWith(const Change& other) override {
        const auto& next = static_cast<const CellChange&>(other);
        if (next.run_ != run_ || next.row_ != row_ || next.col_ != col_)
            return false;
        after_ = next.after_;
        return true;
    }
    // typed and typed away again: no step at all
    bool isEmpty() const override { return after_ == before_; }

  private:
    int row_;
    int col_;
    QString before_;
    QString after_;
    int run_;
};

// The row added is taken out by the undo and put back by a redo, so that it
// keeps its id: a later step that holds a row order (a sort) names it by
// that id when it is brought again.
class AppendRowChange : public Change {
  public:
    using Change::Change;
    ~AppendRowChange() override { grid_.dropTakenRow(taken_); }

    void redo() override {
        if (grid_.putRowBack(grid_.rows(), taken_))
            return;
        const bool inHeader = grid_.row() == 0;
        grid_.appendRow();
        // after an empty load, a header sort or a search that found a title
        if (inHeader)
            grid_.setRow(grid_.rows() - 1);
    }
    // the row is empty again whenever this is undone: later steps go first
    void undo() override { taken_ = grid_.takeRow(grid_.rows() - 1); }
    qsizetype cost() const override { return 0; }

  private:
    GridModel::TakenRow taken_;
};

class RemoveRowChange : public Change {
  public:
    RemoveRowChange(GridModel& grid, int row) : Change(grid), row_(row) {}
    ~RemoveRowChange() override { grid_.dropTakenRow(taken_); }

    void redo() override {
        taken_ = grid_.takeRow(row_);
        // its references and its texts, counted while they are out
        bytes_ =
            grid_.cells().keptBytes(taken_.row) + grid_.cols() * qsizetype(2 * sizeof(uint32_t));
    }
    void undo() override { grid_.putRowBack(row_, taken_); }
    qsizetype cost() const override { return bytes_; }

  private:
    int row_;
    GridModel::TakenRow taken_;
    qsizetype bytes_ = 0;
};

class InsertColumnChange : public Change {
  public:
    InsertColumnChange(GridModel& grid, int col) : Change(grid), col_(col) {}

    void redo() override {
        grid_.setCols(grid_.cols() + 1);
        grid_.moveColumn(grid_.cols() - 1, col_);
    }
    void undo() override { grid_.removeColumn(col_); }
    qsizetype cost() const override { return 0; }

  private:
    int col_;
};

class RemoveColumnChange : public Change {
  public:
    RemoveColumnChange(GridModel& grid, int col) : Change(grid), col_(col) {}
    ~RemoveColumnChange() override { grid_.dropTakenColumn(taken_); }

    void redo() override {
        taken_ = grid_.takeColumn(col_);
        bytes_ = grid_.cells().keptBytes(taken_.column);
    }
    void undo() override { grid_.putColumnBack(col_, taken_); }
    qsizetype cost() const override { return bytes_; }

  private:
    int col_;
    GridModel::TakenColumn taken_;
    qsizetype bytes_ = 0;
};

class MoveColumnChange : public Change {
  public:
    MoveColumnChange(GridModel& grid, int from, int to) : Change(grid), from_(from), to_(to) {}

    void redo() override { grid_.moveColumn(from_, to_); }
    void undo() override { grid_.moveColumn(to_, from_); }
    qsizetype cost() const override { return 0; }

  private:
    int from_;
    int to_;
};

// The header sort: the row order, the empty surplus columns it dropped and
// the header it set up. One row order is held at a time, the one that is not
// in the grid: redo and undo exchange it with the grid's. A sort of rows that
// stood in the order of their ids (a load's order, rows added at the end or
// removed since) holds no order while done: its undo puts the rows in the
// order of their ids again and keeps the sorted order for a redo. The sort
// itself is worked out by sort(), which leaves the grid sorted; undo() then
// takes it back, and each redo() brings it again.
class SortChange : public Change {
  public:
    SortChange(GridModel& grid, OrderStore& store) : Change(grid), store_(store) {}
    ~SortChange() override {
        for (Dropped& d : dropped_)
            grid_.dropTakenColumn(d.column);
        store_.release(stored_.place);
    }

    // Sorts the grid as the header click does; false, and nothing held, when
    // the sort changed nothing.
    bool sort(const JournalProfile& profile, int c) {
        before_ = grid_.columnLayout();
        idOrderBefore_ = grid_.hasRowIdOrder();
        // the order before the sort comes back from it, copied once the
        // sort's scratch is gone
        ::sortByHeader(
            grid_, profile, c,
            [&](int k) {
                dropped_.push_back({k, grid_.takeColumn(k)});
            },
            &order_);
        if (order_.isEmpty())
            order_ = grid_.cells().rowOrder();  // no rows sorted: the order stood
        if (dropped_.empty() && grid_.cells().hasRowOrder(order_) &&
            grid_.columnLayout() == before_) {
            order_ = CellTable::TakenOrder();
            return false;
        }
        after_ = grid_.columnLayout();
        // the layout once the empty columns were gone, before the header came
        middle_ = before_;
        for (const Dropped& d : dropped_) {
            middle_.formats.erase(middle_.formats.begin() + d.col);
            middle_.headers.erase(middle_.headers.begin() + d.col);
        }
        before_ = {};
        return true;
    }

    // The sort is taken back and brought again by its push right after it
    // was worked out on the grid; the views already show the sorted rows, so
    // when no column went with the sort that round trip is not told to them
    // (each layout change is a pass of theirs over every row).
    void quietRoundTrip() { quiet_ = dropped_.empty(); }

    void redo() override {
        if (!bringBack())
            return;
        grid_.exchangeRowOrder(order_, !quiet_);
        if (idOrderBefore_)
            order_ = CellTable::TakenOrder();  // the undo finds it from the ids
        quiet_ = false;
        for (Dropped& d : dropped_)
            d.column = grid_.takeColumn(d.col);
        grid_.restoreColumnLayout(after_);
        pushed_ = true;
        keepOut();
    }
    void undo() override {
        if (!bringBack())
            return;
        grid_.restoreColumnLayout(middle_);
        for (auto d = dropped_.rbegin(); d != dropped_.rend(); ++d)
            grid_.putColumnBack(d->col, d->column);
        if (!order_.isEmpty()) {
            grid_.exchangeRowOrder(order_, !quiet_);
        } else {
            order_ = grid_.cells().rowOrder();  // the sorted order, for a redo
            grid_.putRowsInIdOrder(!quiet_);
        }
        // the sort's own round trip before its push brings the order back at once
        if (pushed_)
            keepOut();
    }
    bool bringBack() override {
        if (!stored_.place.isValid())
            return true;
        // read straight into the order's memory
        CellTable::TakenOrder order(stored_.count, stored_.width, [&](char* into, qsizetype size) {
            return size == stored_.place.size && store_.get(stored_.place, into);
        });
        if (order.isEmpty())
            return false;
        order_ = std::move(order);
        store_.release(stored_.place);
        stored_ = {};
        return true;
    }
    // The limit counts an order as it is in memory whether it is there or in
    // the file: the steps the history keeps do not depend on where their
    // orders are, and the file stays within the same bound.
    qsizetype cost() const override {
        qsizetype bytes = order_.bytes() + stored_.bytes;
        for (const Dropped& d : dropped_)
            bytes += grid_.cells().keptBytes(d.column.column);
        for (const auto* layout : {&middle_, &after_}) {
            bytes += qsizetype(layout->formats.capacity() * sizeof(GridModel::ColumnFormat));
            for (const QString& h : layout->headers)
                bytes += textBytes(h);
        }
        return bytes;
    }

  private:
    struct Dropped {
        int col;
        GridModel::TakenColumn column;
    };

    // The order held while it is out in the history's file.
    struct Stored {
        OrderStore::Place place;
        size_t count = 0;
        unsigned width = 0;
        qsizetype bytes = 0;  // what it takes in memory
    };

    // Writes the order held out to the file and lets its memory go; where
    // the file takes none, it stays here.
    void keepOut() {
        if (order_.isEmpty())
            return;
        const OrderStore::Place place = store_.put(order_.packed());
        if (!place.isValid())
            return;
        stored_ = {place, order_.idCount(), order_.idWidth(), order_.bytes()};
        order_ = CellTable::TakenOrder();
    }

    OrderStore& store_;
    // The one order held, in memory or in the file: never both.
    CellTable::TakenOrder order_;
    Stored stored_;
    bool pushed_ = false;           // done by its push: the order held goes to the file
    std::vector<Dropped> dropped_;  // right to left, as they were dropped
    bool quiet_ = false;            // the row order's round trip, see quietRoundTrip
    bool idOrderBefore_ = false;    // the rows stood in the order of their ids
    GridModel::ColumnLayout before_;
    GridModel::ColumnLayout middle_;
    GridModel::ColumnLayout after_;
};

// The cells that one pass wrote, worked out by running the pass and then
// taken back until the step is pushed.
class PassChange : public Change {
  public:
    struct Cell {
        int row;
        int col;
        QString before;
        QString after;
    };

    PassChange(GridModel& grid, std::vector<Cell> cells) : Change(grid), cells_(std::move(cells)) {}

    bool isPass() const override { return true; }

    void redo() override {
        for (const Cell& c : cells_)
            grid_.setCellText(c.row, c.col, c.after);
    }
    void undo() override {
        for (auto c = cells_.rbegin(); c != cells_.rend(); ++c)
            grid_.setCellText(c->row, c->col, c->before);
    }
    qsizetype cost() const override {
        qsizetype bytes = qsizetype(cells_.capacity() * sizeof(Cell));
        for (const Cell& c : cells_)
            bytes += (c.before.capacity() + c.after.capacity()) * qsizetype(sizeof(QChar));
        return bytes;
    }

  private:
    std::vector<Cell> cells_;
};

// A step made outside the history, held as a change: it places the cursor
// itself, as the step around it does the same.
class ForeignChange : public Change {
  public:
    ForeignChange(GridModel& grid, GridStep* step) : Change(grid), step_(step) {}

    void redo() override { step_->redo(); }
    void undo() override { step_->undo(); }
    qsizetype cost() const override { return step_->cost(); }

  private:
    std::unique_ptr<GridStep> step_;
};

// The undo and redo items of the menus: Qt's action, but without the colon
// while there is nothing to name.
QAction* namedAction(QAction* action, const QUndoStack& stack, const QString& idle,
                     void (QUndoStack::*textChanged)(const QString&), const QString& text) {
    const auto name = [action, idle](const QString& step) {
        if (step.isEmpty())
            action->setText(idle);
    };
    name(text);
    QObject::connect(&stack, textChanged, action, name);
    return action;
}

}  // namespace

GridHistory::GridHistory(GridModel& grid, QObject* parent)
    : QObject(parent), grid_(grid), store_(std::make_unique<OrderStore>()) {
    connect(&stack_, &QUndoStack::cleanChanged, this, &GridHistory::changed);
    connect(&stack_, &QUndoStack::indexChanged, this, [this] {
        if (!quiet_ && !books_.moving) {
            // an undo or a redo: a key-press run ends, and the place shows
            ++run_;
            emit placed();
        }
        emit changed();
    });
    // a key-press run ends when the current cell moves
    connect(&grid_, &GridModel::cursorChanged, this, [this] { ++run_; });
}

GridHistory::~GridHistory() {
    // the steps give back what they hold while the grid is still there; the
    // window that listens is already half gone, so the stack says nothing
    const QSignalBlocker quiet(&stack_);
    stack_.clear();
}

QAction* GridHistory::createUndoAction(QObject* parent) const {
    return namedAction(stack_.createUndoAction(parent, QStringLiteral("Отменить:")), stack_,
                       QStringLiteral("Отменить"), &QUndoStack::undoTextChanged, undoText());
}

QAction* GridHistory::createRedoAction(QObject* parent) const {
    return namedAction(stack_.createRedoAction(parent, QStringLiteral("Повторить:")), stack_,
                       QStringLiteral("Повторить"), &QUndoStack::redoTextChanged, redoText());
}

void GridHistory::restart() {
    quiet_ = true;
    stack_.clear();
    store_->shrink();
    stack_.setUndoLimit(0);
    quiet_ = false;
    ++run_;
    emit changed();
}

void GridHistory::setOrderStore(std::unique_ptr<OrderStore> store) {
    restart();
    store_ = std::move(store);
}

// A step whose undo or redo needs an order the file no longer gives back
// whole is refused before the stack moves: the grid and the history stay as
// they stand, and the step may be tried again.
void GridHistory::undo() {
    if (!stack_.canUndo())
        return;
    const QUndoCommand* step = stack_.command(stack_.index() - 1);
    if (!asStep(step)->bringBack()) {
        emit refused(refusal(QStringLiteral("Отменить"), step->text()));
        return;
    }
    stack_.undo();
}

void GridHistory::redo() {
    if (!stack_.canRedo())
        return;
    const QUndoCommand* step = stack_.command(stack_.index());
    if (!asStep(step)->bringBack()) {
        emit refused(refusal(QStringLiteral("Повторить"), step->text()));
        return;
    }
    stack_.redo();
}

QString GridHistory::refusal(const QString& verb, const QString& step) {
    return QStringLiteral(
               "%1 «%2» нельзя: порядок строк, сохранённый для этого во временном "
               "файле, не удалось прочитать, или файл повреждён.\n"
               "Таблица оставлена как есть.")
        .arg(verb, step);
}

void GridHistory::restartUnsaved() {
    restart();
    stack_.resetClean();
    emit changed();
}

bool GridHistory::isClean() const {
    const int clean = stack_.cleanIndex();
    if (clean < 0)
        return false;
    // from the newest step back: a step the user made ends the walk at once
    const int index = stack_.index();
    for (int i = std::max(clean, index) - 1; i >= std::min(clean, index); --i) {
        if (!asStep(stack_.command(i))->isPass())
            return false;
    }
    return true;
}

void GridHistory::push(GridStep* step) {
    const QString text = step->text();
    pushStep(new Step(books_, grid_, text, std::make_unique<ForeignChange>(grid_, step),
                      Cursor::of(grid_)));
}

void GridHistory::pushStep(QUndoCommand* step) {
    quiet_ = true;
    stack_.push(step);
    trim();
    quiet_ = false;
    emit changed();
}

// Keeps the history within its bound: once the steps hold more than
// maxBytes_, the oldest go (kMinSteps always stay) and the undo limit holds
// the number of steps left, so that each further push lets the oldest go
// without a walk over the stack. Once the steps are small again the limit is
// lifted.
void GridHistory::trim() {
    const int count = int(stack_.count());
    if (books_.bytes > maxBytes_ && count > kMinSteps) {
        int drop = 0;
        qsizetype total = books_.bytes;
        while (total > maxBytes_ && count - drop > kMinSteps)
            total -= asStep(stack_.command(drop++))->counted();
        keepOnly(drop, count - drop);
    } else if (stack_.undoLimit() > 0 && count >= stack_.undoLimit() &&
               books_.bytes <= maxBytes_ / 2) {
        keepOnly(0, 0);
    }
}

// QUndoStack lets the oldest steps go only on a push past its undo limit,
// and takes a new limit only while empty: the steps kept move into the
// emptied stack, unchanged, the clean state with them. Called right after a
// push, when every step is done.
void GridHistory::keepOnly(int drop, int limit) {
    const QSignalBlocker quiet(&stack_);  // the top step and the texts stay
    const int clean = stack_.cleanIndex();
    std::vector<Step*> kept;
    kept.reserve(size_t(stack_.count() - drop));
    for (int i = drop; i < stack_.count(); ++i)
        kept.push_back(asStep(stack_.command(i))->handOver());
    books_.moving = true;
    stack_.clear();  // the dropped steps let go of what they held
    stack_.setUndoLimit(limit);
    if (clean < drop)
        stack_.resetClean();
    for (size_t i = 0; i < kept.size(); ++i) {
        stack_.push(kept[i]);
        if (clean - drop == int(i) + 1)
            stack_.setClean();
    }
    books_.moving = false;
    store_->shrink();
}

// ---- the steps -------------------------------------------------------------------

bool GridHistory::writeCell(const QString& text) {
    const bool written = writeInto(text, 0);
    ++run_;
    return written;
}

bool GridHistory::typeIntoCell(const QString& text) {
    return writeInto(text, run_);
}

bool GridHistory::writeInto(const QString& text, int run) {
    // the header row holds the program's own titles and takes no text
    const int r = grid_.row();
    const int c = grid_.col();
    if (r < 1 || r >= grid_.rows() || c < 0 || c >= grid_.cols())
        return false;
    QString before = grid_.cellText(r, c);
    if (before != text) {
        const QString name = QStringLiteral("ввод в ячейку (%1)").arg(cellName(r, c));
        pushStep(new Step(books_, grid_, name,
                          std::make_unique<CellChange>(grid_, r, c, std::move(before), text, run),
                          Cursor::at(r, c), Cursor::at(r, c)));
    }
    return true;
}

void GridHistory::appendRow() {
    pushStep(new Step(books_, grid_, QStringLiteral("добавление строки %1").arg(grid_.rows()),
                      std::make_unique<AppendRowChange>(grid_), Cursor::of(grid_)));
}

void GridHistory::removeSelectedRow() {
    // exactly one row goes: the far end of the selection, not the current row
    const int r = grid_.rowSel();
    if (r < 1 || r >= grid_.rows())
        return;
    pushStep(new Step(books_, grid_, QStringLiteral("удаление строки %1").arg(r),
                      std::make_unique<RemoveRowChange>(grid_, r), Cursor::of(grid_)));
}

void GridHistory::insertBlankColumn() {
    const int c = grid_.col();
    if (c < 0 || c >= grid_.cols())
        return;
    pushStep(new Step(books_, grid_, QStringLiteral("добавление колонки %1").arg(c + 1),
                      std::make_unique<InsertColumnChange>(grid_, c), Cursor::of(grid_)));
}

void GridHistory::removeLastColumn() {
    if (grid_.cols() <= 1)
        return;
    const int c = grid_.cols() - 1;
    pushStep(new Step(books_, grid_, QStringLiteral("удаление колонки %1").arg(c + 1),
                      std::make_unique<RemoveColumnChange>(grid_, c), Cursor::of(grid_)));
}

void GridHistory::moveLastColumn() {
    const int from = grid_.cols() - 1;
    const int to = grid_.col();
    if (from == to || to < 0 || to > from)
        return;
    pushStep(
        new Step(books_, grid_,
                 QStringLiteral("перемещение колонки %1 на место %2").arg(from + 1).arg(to + 1),
                 std::make_unique<MoveColumnChange>(grid_, from, to), Cursor::of(grid_)));
}

// The sort is worked out on the grid, taken back, and brought again by the
// push, so that a sort that changes nothing makes no step and leaves the
// steps to redo as they are.
void GridHistory::sortByHeader(const JournalProfile& profile, int c) {
    if (c < 0 || c >= grid_.cols())
        return;
    const Cursor before = Cursor::of(grid_);
    auto change = std::make_unique<SortChange>(grid_, *store_);
    if (!change->sort(profile, c))
        return;
    const Cursor after = Cursor::of(grid_);
    change->quietRoundTrip();
    change->undo();
    pushStep(new Step(books_, grid_, QStringLiteral("сортировка по колонке %1").arg(c + 1),
                      std::move(change), before, after));
    // the round trip's copies of the order are gone too: their memory goes back
    large_pages::returnFreedMemory();
}

// As the sort: the pass runs with its writes noted, the writes are taken
// back, and the push brings them again.
void GridHistory::runPass(const GridPass& pass) {
    if (!pass)
        return;
    std::vector<CellTable::Change> log;
    grid_.recordCellEdits(&log);
    pass(grid_);
    grid_.recordCellEdits(nullptr);
    std::vector<PassChange::Cell> cells;
    for (CellTable::Change& change : log) {
        QString after = grid_.cellText(change.row, change.col);
        if (after != change.before)
            cells.push_back({change.row, change.col, std::move(change.before), std::move(after)});
    }
    if (cells.empty())
        return;
    const Cursor first = Cursor::at(cells.front().row, cells.front().col);
    auto change = std::make_unique<PassChange>(grid_, std::move(cells));
    change->undo();
    pushStep(new Step(books_, grid_, QStringLiteral("заполнение дат блокировки"), std::move(change),
                      first, first));
}
