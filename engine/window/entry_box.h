// EntryBox: the single-line entry box of a journal window. A cell of the
// journal file ends at ";" and a record at a line break, so the box holds
// neither: typing ";" is refused, and text that comes in whole (a paste, a
// drop, an input method) has each ";" and each line break (CR LF counting as
// one) replaced by a space. It leaves the
// undo and redo keys to the window, whose history holds the grid's changes.
// Escape raises escapePressed; Enter raises QLineEdit's returnPressed.
#pragma once

#include <QLineEdit>

class EntryBox : public QLineEdit {
    Q_OBJECT

  public:
    explicit EntryBox(QWidget* parent = nullptr);

  signals:
    void escapePressed();

  protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};
