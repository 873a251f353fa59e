/*
 * Paints a push button in three passes: the style draws the bevel and state with the caption
 * emptied, then the caption is drawn wrapped and centred inside the style's contents area, then a
 * focus frame is drawn inset while the button has focus.
 */
#include "command_button.h"

#include <QStyleOptionButton>
#include <QStylePainter>

#include "focus_frame.h"

CommandButton::CommandButton(const QString& caption, QWidget* parent)
    : QPushButton(caption, parent) {}

void CommandButton::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    // Emptied so that the style draws no one-line caption under the wrapped one drawn below.
    option.text.clear();
    painter.drawControl(QStyle::CE_PushButton, option);
    const QRect area = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    painter.setFont(font());
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::ButtonText));
    painter.drawText(area, Qt::AlignCenter | Qt::TextWordWrap, text());
    if (hasFocus()) {
        const int inset = kFocusFramePixels;
        drawFocusFrame(painter, rect().adjusted(inset, inset, -inset, -inset),
                       palette().color(QPalette::Highlight));
    }
}
