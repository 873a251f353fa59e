#include "entry_box.h"

#include <QRegularExpressionValidator>
#include <limits>

EntryBox::EntryBox(QWidget* parent) : QLineEdit(parent) {
    // a cell of any length comes into the box whole, and goes back whole
    setMaxLength(std::numeric_limits<int>::max());
    setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^;]*")), this));
}

void EntryBox::keyPressEvent(QKeyEvent* event) {
    QLineEdit::keyPressEvent(event);
    emit keyHandled();
}
