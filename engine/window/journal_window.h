// JournalWindow: the one window of a journal program. It builds its controls
// from the program's layout table, keeps the grid's right and bottom margins
// on resize, and wires each button to the command its row of the table names. F8
// and Shift+F8 go to the next due row below or above the current one.
#pragma once

#include <QWidget>
#include <functional>

#include "grid_model.h"
#include "journal_commands.h"
#include "journal_profile.h"
#include "window_layout.h"

class EntryBox;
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

  private:
    void buildControls(const WindowLayout& layout);
    void startUp();
    void wireCommands();
    // What the window does for command; every command of the layout table
    // has its handler here.
    std::function<void()> handler(Command command);
    void onGridClick();
    void onGridMouseUp();
    void goToDueRow(bool upwards);
    void onEnterPressed();
    void onEntryEdited();
    void onCursorMoved();
    // Runs a command of the window; the entry box follows where it leaves the
    // current cell, not each step on the way (a load passes over cells of any
    // size).
    void runCommand(const std::function<void()>& command);

    const JournalProfile profile_;
    Services& services_;
    JournalSession session_;
    GridModel grid_;
    GridView* view_ = nullptr;
    EntryBox* entry_ = nullptr;
    bool inCommand_ = false;
};
