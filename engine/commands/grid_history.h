// GridHistory: the one place through which a window changes its grid, so
// that every change is one step of a QUndoStack that the user can take back
// and bring again. The stack's clean state is the unsaved-changes mark: the
// grid as it was last loaded or saved.
//
// Each step is a QUndoCommand whose redo() does the change (the push runs it
// the first time) and whose undo() takes it back; undoing or redoing a step
// puts the grid back exactly (cell texts, rows, column order, widths and
// header texts) and makes the changed place current and visible.
//
// The history keeps at least the newest kMinSteps steps whatever they hold,
// and beyond those only as many as fit in about kMaxBytes of memory; older
// steps leave the stack. The memory is a running total kept as steps come and
// go; QUndoStack's undo limit holds the number of steps between two trims.
#pragma once

#include <QObject>
#include <QUndoStack>
#include <memory>

#include "journal_commands.h"
#include "journal_profile.h"

class GridModel;
class OrderStore;
class QAction;

// A change to the grid made outside the history (block_commands.h): redo()
// does it (the push runs it the first time), undo() takes it back, and both
// put the grid back exactly. Deleting it lets go of what it holds.
class GridStep : public QUndoCommand {
  public:
    using QUndoCommand::QUndoCommand;

    // About how many bytes the step keeps to undo and redo its change, as
    // really held; read once its first redo() is done.
    virtual qsizetype cost() const { return qsizetype(sizeof(*this)) + text().size() * 2; }
};

class GridHistory : public QObject {
    Q_OBJECT

  public:
    static constexpr qsizetype kMaxBytes = qsizetype(64) << 20;
    static constexpr int kMinSteps = 100;

    explicit GridHistory(GridModel& grid, QObject* parent = nullptr);
    ~GridHistory() override;

    GridModel& grid() { return grid_; }
    const QUndoStack& stack() const { return stack_; }

    bool canUndo() const { return stack_.canUndo(); }
    bool canRedo() const { return stack_.canRedo(); }
    // What undo and redo would take back or bring again, for menus.
    QString undoText() const { return stack_.undoText(); }
    QString redoText() const { return stack_.redoText(); }
    // An undo or redo that cannot be done whole (a row order kept in the
    // history's file that does not come back as written) changes nothing and
    // says why by refused().
    void undo();
    void redo();
    // The menu items: Qt's actions over the stack, named "Отменить: <step>"
    // and "Повторить: <step>", or "Отменить" and "Повторить" while there is
    // nothing to undo or redo.
    QAction* createUndoAction(QObject* parent) const;
    QAction* createRedoAction(QObject* parent) const;

    // Whether the grid is as it was last loaded or saved, or differs from that
    // only by what a pass wrote (runPass): a pass fills what every load and
    // click compute again, so it alone changes nothing worth saving.
    bool isClean() const;
    // The grid as it is now was saved.
    void setClean() { stack_.setClean(); }
    // A new history with the grid as it is now as its clean state, after a
    // load.
    void restart();
    // The same with the grid as it is now as unsaved changes (a recovery
    // copy brought back).
    void restartUnsaved();

    // Steps the history holds, and about how much memory they keep.
    int steps() const { return int(stack_.count()); }
    qsizetype bytes() const { return books_.bytes; }
    // The memory bound, kMaxBytes unless set (tests set a small one). The
    // row orders that sorts keep are counted at what they take in memory,
    // also while they are out in the history's file (order_store.h).
    void setMaxBytes(qsizetype bytes) { maxBytes_ = bytes; }
    // Where the steps keep their row orders; a test gives one whose file
    // fails. The history starts again with it.
    const OrderStore& orderStore() const { return *store_; }
    void setOrderStore(std::unique_ptr<OrderStore> store);
    // Changes done for the first time since the history was made, key
    // presses merged into a run included: a test follows the stack by it.
    qint64 stepsMade() const { return books_.made; }

    // ---- the steps ----
    // Writes text into the current cell (the "Ввод" command); false when the
    // current cell takes no text (the header row).
    bool writeCell(const QString& text);
    // Writes text into the current cell as a key press does: a run of key
    // presses into one cell is one step. The run ends when the current cell
    // moves or another step comes.
    bool typeIntoCell(const QString& text);
    // Appends one empty row after the last row; when the current cell is in
    // the header row the new row becomes current.
    void appendRow();
    // Removes the row where the selection ends; the header row never goes.
    void removeSelectedRow();
    // Inserts a blank column before the current column.
    void insertBlankColumn();
    // Removes the right-most column, keeping the last one.
    void removeLastColumn();
    // Moves the last column to the current column's place.
    void moveLastColumn();
    void sortByHeader(const JournalProfile& profile, int c);
    // Runs a pass that writes cells (kvelta's block dates): one step when it
    // changed a cell, none otherwise.
    void runPass(const GridPass& pass);
    // Pushes a step made elsewhere; the history owns it from here.
    void push(GridStep* step);

    // What the steps share with the history: the running total of their
    // memory, and whether a trim is moving them (then they change nothing).
    struct Books {
        qsizetype bytes = 0;
        qint64 made = 0;
        bool moving = false;
    };

  signals:
    // The clean state, the undo or the redo text changed.
    void changed();
    // An undo or redo moved the current cell to the place it changed.
    void placed();
    // An undo or redo was refused, for the reason text tells the user.
    void refused(const QString& text);

  private:
    static QString refusal(const QString& verb, const QString& step);
    bool writeInto(const QString& text, int run);
    void pushStep(QUndoCommand* step);
    void trim();
    void keepOnly(int drop, int limit);

    GridModel& grid_;
    std::unique_ptr<OrderStore> store_;  // before the stack: its steps give their places back
    QUndoStack stack_;
    Books books_;
    qsizetype maxBytes_ = kMaxBytes;
    bool quiet_ = false;  // a push or a restart: no undo or redo is going on
    int run_ = 1;         // the key-press run now going on
};
