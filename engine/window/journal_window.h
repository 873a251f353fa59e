// JournalWindow: the one window of a journal program. It builds its controls
// from the program's layout table, keeps the grid's right and bottom margins
// on resize, and wires each button to the command its row of the table names. F8
// and Shift+F8 go to the next due row below or above the current one.
//
// Every change to the grid goes through the window's history: Ctrl+Z undoes,
// Ctrl+Y and Ctrl+Shift+Z redo, and the grid's right-click menu offers both.
// While the grid holds unsaved changes the caption ends with " *", and
// closing the window or loading a journal asks first whether to save them.
//
// With the grid focused, Ctrl+C (Ctrl+Insert) copies the selected block to
// the clipboard, Ctrl+V (Shift+Insert) pastes the clipboard's block at the
// current cell and Delete clears the selected block; the grid's right-click
// menu offers the three as well.
//
// The grid's menu also prints the grid (Ctrl+P, through a preview), saves it
// as a PDF and exports it for spreadsheets (print_commands.h).
#pragma once

#include <QWidget>
#include <functional>

#include "grid_history.h"
#include "grid_model.h"
#include "journal_commands.h"
#include "journal_profile.h"
#include "journal_session.h"
#include "window_layout.h"

class EntryBox;
class QAction;
class QMenu;
class GridView;
class QPushButton;
class Services;

class JournalWindow : public QWidget {
    Q_OBJECT

  public:
    JournalWindow(const JournalProfile& profile, const WindowLayout& layout, Services& services,
                  QWidget* parent = nullptr);
    ~JournalWindow() override;

    const JournalProfile& profile() const { return profile_; }
    GridModel& grid() { return grid_; }
    GridHistory& history() { return history_; }
    QMenu* gridMenu() const { return gridMenu_; }
    GridView* gridView() const { return view_; }
    EntryBox* entryBox() const { return entry_; }
    QPushButton* button(const QString& name) const;

  public slots:
    // Puts the current cell's text into the entry box. Runs whenever the
    // current cell moves or other data comes to stand in it, whatever moved
    // it, so that the box always shows the cell that a write would change; a
    // command's steps are followed once, when the command ends.
    void showCurrentCell();

  protected:
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void buildControls(const WindowLayout& layout);
    void startUp();
    void wireCommands();
    // What the window does for command; every command of the layout table
    // has its handler here.
    std::function<void()> handler(Command command);
    void onGridClick();
    void onGridMouseUp();
    void buildHistoryActions();
    // Printing, the PDF and the export for spreadsheets, in the grid's menu.
    void buildPrintActions();
    void showGridMenu(const QPoint& pos);
    void updateCaption();
    // True when the grid may be dropped: it holds no unsaved changes, or the
    // user had them saved or chose not to save them.
    bool askToSave();
    bool save();
    void goToDueRow(bool upwards);
    void onEnterPressed();
    void onEntryEdited();
    void onCursorMoved();
    // Runs a command of the window; the entry box follows where it leaves the
    // current cell, not each step on the way (a load passes over cells of any
    // size).
    void runCommand(const std::function<void()>& command);

    // blocks of cells and the clipboard
    void buildBlockActions();
    void copySelectedBlock();
    void pasteClipboardBlock();
    void clearSelectedBlock();

    const JournalProfile profile_;
    Services& services_;
    JournalSession session_;
    GridModel grid_;
    GridHistory history_{grid_};
    QAction* undoAction_ = nullptr;
    QAction* redoAction_ = nullptr;
    QMenu* gridMenu_ = nullptr;
    GridView* view_ = nullptr;
    EntryBox* entry_ = nullptr;
    bool inCommand_ = false;
};
