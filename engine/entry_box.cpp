/*
 * A line edit whose validator accepts only text with no ';', and which signals keyHandled after
 * each key press.
 */
#include "entry_box.h"

#include <QRegularExpressionValidator>

EntryBox::EntryBox(QWidget* parent) : QLineEdit(parent) {
    setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[^;]*")), this));
}

void EntryBox::keyPressEvent(QKeyEvent* event) {
    QLineEdit::keyPressEvent(event);
    emit keyHandled();
}
