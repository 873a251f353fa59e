// GridHistory: the one place through which a window changes its grid, so
// that every change is one step of a QUndoStack that the user can take back
// and bring again. The stack's clean state is the unsaved-changes mark: the
// grid as it was last loaded or saved.
//
// Each step is done here first and then pushed; undoing or redoing it puts
// the grid back exactly (cell texts, rows, column order, widths and header
// texts) and makes the changed place current and visible.
//
// The history keeps the newest steps within about kMaxBytes of memory, the
// newest step always; older steps are let go and can no longer be undone.
#pragma once

#include <QObject>
#include <QUndoStack>

#include "journal_commands.h"
#include "journal_profile.h"

class GridModel;

// A step of the history. Steps that the history makes do their change before
// they are pushed; a step made elsewhere does it in redo(), which the push
// runs. Undoing and redoing it puts the grid back exactly.
class GridStep : public QUndoCommand {
  public:
    using QUndoCommand::QUndoCommand;

    // About how many bytes the step keeps to undo and redo its change.
    virtual qsizetype cost() const { return qsizetype(sizeof(*this)) + text().size() * 2; }
    // Lets go of what the step keeps: it will not be undone again.
    virtual void letGo() {}
};

class GridHistory : public QObject {
    Q_OBJECT

  public:
    static constexpr qsizetype kMaxBytes = qsizetype(64) << 20;

    explicit GridHistory(GridModel& grid, QObject* parent = nullptr);
    ~GridHistory() override;

    GridModel& grid() { return grid_; }
    const QUndoStack& stack() const { return stack_; }

    bool canUndo() const;
    bool canRedo() const;
    // What undo and redo would take back or bring again, for menus.
    QString undoText() const;
    QString redoText() const;
    void undo();
    void redo();

    // Whether the grid is as it was last loaded or saved.
    bool isClean() const { return stack_.isClean(); }
    // The grid as it is now was saved.
    void setClean() { stack_.setClean(); }
    // A new history with the grid as it is now as its clean state, after a
    // load.
    void restart();

    // Steps the history holds that can still be undone or redone, and about
    // how much memory they keep.
    int steps() const;
    qsizetype bytes() const;

    // ---- the steps ----
    // Writes text into the current cell (the "Ввод" command); false when the
    // current cell takes no text (the header row).
    bool writeCell(const QString& text);
    // Writes text into the current cell as a key press does: a run of key
    // presses into one cell is one step. The run ends when the current cell
    // moves or another step comes.
    bool typeIntoCell(const QString& text);
    void appendRow();
    void removeSelectedRow();
    void insertBlankColumn();
    void removeLastColumn();
    void moveLastColumn();
    void sortByHeader(const JournalProfile& profile, int c);
    // Runs a pass that writes cells (kvelta's block dates): one step when it
    // changed a cell, none otherwise.
    void runPass(const GridPass& pass);
    // Pushes a step made elsewhere (block_commands.h); its redo() does the
    // change.
    void push(GridStep* step);

  signals:
    // The clean state, the undo or the redo text changed.
    void changed();
    // An undo or redo moved the current cell to the place it changed.
    void placed();

  private:
    void trim();

    GridModel& grid_;
    QUndoStack stack_;
    int firstLive_ = 0;  // steps before this one were let go
    int run_ = 1;        // the key-press run now going on
};
