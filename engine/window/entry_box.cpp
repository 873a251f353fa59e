#include "entry_box.h"

#include <QKeyEvent>
#include <QRegularExpressionValidator>
#include <limits>

EntryBox::EntryBox(QWidget* parent) : QLineEdit(parent) {
    // a cell of any length comes into the box whole, and goes back whole
    setMaxLength(std::numeric_limits<int>::max());
    setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^;]*")), this));
}

namespace {

bool isUndoOrRedo(const QKeyEvent* key) {
    const QKeyCombination combination = key->keyCombination();
    return key->matches(QKeySequence::Undo) || key->matches(QKeySequence::Redo) ||
           combination == QKeyCombination(Qt::CTRL | Qt::SHIFT, Qt::Key_Z) ||
           combination == QKeyCombination(Qt::CTRL, Qt::Key_Y);
}

}  // namespace

bool EntryBox::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride && isUndoOrRedo(static_cast<QKeyEvent*>(event))) {
        // not the box's own undo: the window's shortcut takes the key
        event->ignore();
        return true;
    }
    return QLineEdit::event(event);
}

void EntryBox::keyPressEvent(QKeyEvent* event) {
    // with nothing to undo or redo the key reaches the box: it does nothing
    if (isUndoOrRedo(event)) {
        event->ignore();
        return;
    }
    QLineEdit::keyPressEvent(event);
    emit keyHandled();
}
