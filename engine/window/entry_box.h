// EntryBox: the single-line entry box of a journal window. A cell of the
// journal file ends at ";" and a record at a line break, so the box holds
// neither: typing ";" is refused, and text that comes in whole (a paste, a
// drop, an input method) has each ";" and each line break (CR LF counting as
// one) replaced by a space.
//
// Undo and redo keys (Ctrl+Z; Ctrl+Y and Ctrl+Shift+Z) act on the box's own
// typing while ownsUndo says so (the box holds text not yet written to its
// cell), and redo while the box has typing to bring back; otherwise the box
// leaves them to the window, whose history holds the grid's changes.
// Escape raises escapePressed; Enter raises QLineEdit's returnPressed.
#pragma once

#include <QLineEdit>
#include <functional>

class EntryBox : public QLineEdit {
    Q_OBJECT

  public:
    explicit EntryBox(QWidget* parent = nullptr);

    void setOwnsUndo(std::function<bool()> ownsUndo) { ownsUndo_ = std::move(ownsUndo); }

  signals:
    void escapePressed();

  protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    bool ownsKey(const QKeyEvent* key) const;

    std::function<bool()> ownsUndo_;
};
