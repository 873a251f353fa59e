/*
 * Converts control rectangles from twips to logical pixels and looks up a control by its object
 * name.
 */
#include "window_layout.h"

#include "twips.h"

QRect ControlSpec::pixelRect() const {
    return QRect(twipsToPixels(left), twipsToPixels(top), twipsToPixels(width),
                 twipsToPixels(height));
}

// Linear search in table order, and null when no name matches.
const ControlSpec* WindowLayout::find(const QString& name) const {
    for (const ControlSpec& spec : controls) {
        if (spec.name == name)
            return &spec;
    }
    return nullptr;
}
