// The frame that shows where the keyboard works: the focused button and the
// grid's current cell carry it, in the palette's highlight colour.
#pragma once

#include <QColor>
#include <QPainter>
#include <QRect>
#include <algorithm>

// Width of the frame around the focused control or cell, in pixels.
inline constexpr int kFocusFramePixels = 2;

// Fills a frame width pixels wide just inside rect.
inline void drawFocusFrame(QPainter& painter, const QRect& rect, const QColor& colour,
                           int width = kFocusFramePixels) {
    if (rect.width() <= 0 || rect.height() <= 0)
        return;
    const int w = std::min({width, rect.width(), rect.height()});
    painter.fillRect(QRect(rect.left(), rect.top(), rect.width(), w), colour);
    painter.fillRect(QRect(rect.left(), rect.bottom() - w + 1, rect.width(), w), colour);
    painter.fillRect(QRect(rect.left(), rect.top(), w, rect.height()), colour);
    painter.fillRect(QRect(rect.right() - w + 1, rect.top(), w, rect.height()), colour);
}
