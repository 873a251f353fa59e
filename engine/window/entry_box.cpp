#include "entry_box.h"

#include <QKeyEvent>
#include <QValidator>
#include <algorithm>
#include <limits>

namespace {

bool isLineBreak(QChar ch) {
    switch (ch.unicode()) {
        case u'\n':
        case u'\v':
        case u'\f':
        case u'\r':
        case u'\u0085':
        case u'\u2028':
        case u'\u2029':
            return true;
        default:
            return false;
    }
}

// Rewrites every change of the box into one cell's text, keeping the cursor
// after the same character.
class OneCellValidator : public QValidator {
  public:
    using QValidator::QValidator;

    State validate(QString& input, int& pos) const override {
        if (!input.contains(QLatin1Char(';')) &&
            std::none_of(input.cbegin(), input.cend(), isLineBreak)) {
            return Acceptable;
        }
        QString out;
        out.reserve(input.size());
        int newPos = pos;
        for (qsizetype i = 0; i < input.size(); ++i) {
            const QChar ch = input[i];
            if (ch == u'\r' && i + 1 < input.size() && input[i + 1] == u'\n') {
                // CR LF is one line break: the CR goes, the LF becomes the space
                if (i < pos)
                    --newPos;
                continue;
            }
            out += ch == u';' || isLineBreak(ch) ? QChar(u' ') : ch;
        }
        input = out;
        pos = newPos;
        return Acceptable;
    }
};

}  // namespace

EntryBox::EntryBox(QWidget* parent) : QLineEdit(parent) {
    // a cell of any length comes into the box whole, and goes back whole
    setMaxLength(std::numeric_limits<int>::max());
    setValidator(new OneCellValidator(this));
}

namespace {

bool isUndo(const QKeyEvent* key) {
    return key->matches(QKeySequence::Undo) ||
           key->keyCombination() == QKeyCombination(Qt::CTRL, Qt::Key_Z);
}

bool isRedo(const QKeyEvent* key) {
    const QKeyCombination combination = key->keyCombination();
    return key->matches(QKeySequence::Redo) ||
           combination == QKeyCombination(Qt::CTRL | Qt::SHIFT, Qt::Key_Z) ||
           combination == QKeyCombination(Qt::CTRL, Qt::Key_Y);
}

bool isUndoOrRedo(const QKeyEvent* key) {
    return isUndo(key) || isRedo(key);
}

}  // namespace

bool EntryBox::ownsKey(const QKeyEvent* key) const {
    // typing taken back in the box is brought again in the box
    return (ownsUndo_ && ownsUndo_()) || (isRedo(key) && isRedoAvailable());
}

bool EntryBox::event(QEvent* event) {
    if (event->type() == QEvent::ShortcutOverride && isUndoOrRedo(static_cast<QKeyEvent*>(event))) {
        if (ownsKey(static_cast<QKeyEvent*>(event))) {
            // the box's own undo: the key comes to keyPressEvent
            event->accept();
        } else {
            // the window's shortcut takes the key
            event->ignore();
        }
        return true;
    }
    return QLineEdit::event(event);
}

void EntryBox::keyPressEvent(QKeyEvent* event) {
    if (isUndoOrRedo(event)) {
        if (ownsKey(event)) {
            if (isUndo(event)) {
                undo();
            } else {
                redo();
            }
            event->accept();
            return;
        }
        // with nothing to undo or redo the key reaches the box: it does nothing
        event->ignore();
        return;
    }
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        emit escapePressed();
        event->accept();
        return;
    }
    // a typed ";" is refused; only text that comes in whole has it replaced
    if (event->text().contains(QLatin1Char(';'))) {
        event->accept();
        return;
    }
    QLineEdit::keyPressEvent(event);
}
