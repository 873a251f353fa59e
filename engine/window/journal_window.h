// JournalWindow: the one window of a journal program. It builds its controls
// from the program's layout table, keeps the grid's right and bottom margins
// on resize, and wires each button to the command its row of the table names. F8
// and Shift+F8 go to the next due row below or above the current one.
//
// Every change to the grid goes through the window's history: Ctrl+Z undoes,
// Ctrl+Y and Ctrl+Shift+Z redo, and the grid's right-click menu offers both.
// The caption names the journal the grid shows (the current year or an
// archive), marks a journal opened read-only, and ends with " *" while the
// grid holds unsaved changes; closing the window or loading a journal asks
// first whether to save them, into the file the grid came from.
//
// While there are unsaved changes, a recovery copy of the grid is written in
// the background once a recovery interval after the first of them; the
// program writes it at once when it is told to end. A save, "Не сохранять" and
// a clean exit remove it; at start the program offers to bring one back.
//
// A command that runs out of memory leaves the grid as it was, says so and
// writes the recovery copy.
//
// Ctrl+F and «Найти во всех годах…» in the grid's right-click menu open the
// search across every journal of the folder (SearchWindow); opening a result
// makes its cell current as a click would, loading its journal first when the
// grid does not hold it.
//
// Ctrl+G and «Сводка…» beside the search in the grid's menu open the summary
// of the journals as charts (SummaryWindow, where the build has charts); a
// click on a count lists the rows behind it in the search window.
//
// With the grid focused, Ctrl+C (Ctrl+Insert) copies the selected block to
// the clipboard, Ctrl+V (Shift+Insert) pastes the clipboard's block at the
// current cell and Delete clears the selected block; the grid's right-click
// menu offers the three as well.
//
// The grid's menu also prints the grid (Ctrl+P, through a preview), saves it
// as a PDF and exports it for spreadsheets (print_commands.h).
#pragma once

#include <QSet>
#include <QWidget>
#include <functional>

#include "grid_history.h"
#include "grid_model.h"
#include "journal_commands.h"
#include "journal_profile.h"
#include "journal_session.h"
#include "recovery_copy.h"
#include "window_layout.h"

class EntryBox;
class QAction;
class QMenu;
class GridView;
class QPushButton;
class SearchWindow;
class SummaryWindow;
struct SearchPlan;
struct TypedText;
class Services;
class QTimer;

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
    const JournalSession& session() const { return session_; }

    // Asks, for each recovery copy left by a run that did not end cleanly,
    // whether to bring it back into the grid as unsaved changes or to delete
    // it; the program calls this once its window is shown.
    void offerRecovery();
    // Writes the recovery copy at once when the grid holds unsaved changes
    // (the program is about to end); true when there was nothing to write or
    // it was written.
    bool writeRecoveryCopyNow();
    // The program is told to end (a signal, a logout): the recovery copy is
    // written, and a question about a copy found, open or still to come,
    // decides nothing more.
    void endNow();
    // The time from the first unsaved change to the recovery copy; 60 s
    // unless set.
    void setRecoveryInterval(int milliseconds);
    // The recovery copy the window wrote last and has not removed; empty when
    // there is none.
    const QString& recoveryCopy() const { return recoveryCopy_; }
    // The desktop session ends. With mayAsk, unsaved changes get the usual
    // question, and false means the user wants the session to go on;
    // otherwise the recovery copy is written.
    bool endOfSession(bool mayAsk);

    // The search window, once opened.
    SearchWindow* searchWindow() const { return search_; }
    void openSearchWindow();
    // The summary window, once opened (never in a build without charts).
    SummaryWindow* summaryWindow() const { return summary_; }
    void openSummaryWindow();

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
    // Text typed in the entry box and not yet written into the current cell
    // (dorvik's box before «Ввод»).
    bool hasUnsentText() const;
    // That text and its cell, when there is any.
    std::optional<TypedText> unsentText() const;
    // The grid's unsaved changes, or unsent text in the box.
    bool hasUnsavedChanges() const;
    // How the journal the grid shows looked on disk when the window loaded
    // or last saved it, kept beside the recovery copy.
    std::optional<DiskStamp> journalAsLoaded() const;
    // Runs keep on the grid's cells, with the box's unsent text in the
    // current cell, for the recovery copy.
    void withCellsToKeep(const std::function<void(const CellTable&)>& keep) const;
    // The window may not write the journal it shows: another copy holds it,
    // or the journal folder cannot be written.
    bool isReadOnly() const;
    // True when the grid may be dropped: it holds no unsaved changes, or the
    // user had them saved or chose not to save them.
    bool askToSave();
    // "Сохранить изменения": over the current journal, after a question when
    // the grid shows an archive.
    bool save();
    bool saveAs();
    // The grid's changes were written or dropped: the recovery copy goes.
    void changesSettled();
    void onHistoryChanged();
    void writeRecoveryCopyInBackground();
    // The recovery copy of what the grid shows; empty when the window may
    // not write one (a journal opened read-only, a copy kept for later).
    QString recoveryPathForGrid() const;
    // Runs f; when it runs out of memory the current cell goes back to where
    // it was, the user is told, and the recovery copy is written.
    void guarded(const std::function<void()>& f);
    // Offers the recovery copy of the journal a load just put in the grid,
    // left by a window that ended without saving (a crash, a holder whose
    // lock was taken over) or kept at start for later.
    void offerCopyOfShownJournal();
    // Asks about one copy found; true when its rows are in the grid now.
    bool offerCopy(const FoundRecoveryCopy& found);
    void goToDueRow(bool upwards);
    void onEnterPressed();
    void onEntryEdited();
    void onCursorMoved();
    // The grid by keyboard: Enter and F2 on the grid, typed text, Enter and
    // Escape in the entry box.
    void wireGridKeys();
    void takeCellIntoBox();
    void typeIntoBox(QKeyEvent* event);
    void onBoxEscape();
    // Runs a command of the window; the entry box follows where it leaves the
    // current cell, not each step on the way (a load passes over cells of any
    // size).
    void runCommand(const std::function<void()>& command);
    // ---- the search across journals
    void buildSearchActions();
    // What a search of the window passes over: the grid as it stands, the
    // box's unsent text in its cell.
    SearchPlan searchPlan() const;
    void openSearchResult(int i);
    // Makes (r, c) current and shows it, as a click on the cell does.
    void goToCell(int r, int c);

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
    RecoveryWriter recovery_;
    QTimer* recoveryTimer_ = nullptr;
    QString recoveryCopy_;
    // copies the user chose to keep for later («Не сейчас»): never written over
    QSet<QString> keptCopies_;
    // the user dropped the changes at the session's end: closing asks no more
    bool changesDropped_ = false;
    // the program is ending: no copy is offered or removed any more
    bool ending_ = false;
    // the current cell's text as the box last took it up: Escape puts it back
    QString cellBeforeTyping_;
    // a command left the current cell where it was and the text typed for it
    // in the box: the end of the command leaves the box as it is
    bool keepUnsentText_ = false;

    QAction* searchAction_ = nullptr;
    SearchWindow* search_ = nullptr;
    SummaryWindow* summary_ = nullptr;
};
