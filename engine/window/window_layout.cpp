/*
 * Converts a control's place and size from twips to pixels and finds a control by its widget name.
 */
#include "window_layout.h"

#include "twips.h"

// Each value is rounded on its own: 100 twips gives (100+7)/15 = 7 pixels.
QRect ControlSpec::pixelRect() const {
    return QRect(twipsToPixels(left), twipsToPixels(top), twipsToPixels(width),
                 twipsToPixels(height));
}

// The first control with that name wins, and null means there is none.
const ControlSpec* WindowLayout::find(const QString& name) const {
    for (const ControlSpec& control : controls) {
        if (control.name == name)
            return &control;
    }
    return nullptr;
}
