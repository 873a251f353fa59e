// EntryBox: the single-line entry box of a journal window. It refuses ";",
// which would end a cell in the journal file, and tells when a key press has
// been handled. It leaves the undo and redo keys to the window, whose history
// holds the grid's changes.
#pragma once

#include <QLineEdit>

class EntryBox : public QLineEdit {
    Q_OBJECT

  public:
    explicit EntryBox(QWidget* parent = nullptr);

  signals:
    // After the box has handled a key press (the text already changed).
    void keyHandled();

  protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};
