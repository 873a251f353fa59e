// The rule that the journal format puts on cell texts: a field's text holds
// no ';', CR or LF, since these end fields and records. A text that holds one
// is written with a space in its place, so that a record stays one line of
// its own fields.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <algorithm>

namespace field_text {

constexpr bool isSeparator(char16_t c) {
    return c == u';' || c == u'\r' || c == u'\n';
}

inline bool holdsSeparator(QStringView text) {
    return std::any_of(text.begin(), text.end(), [](QChar c) { return isSeparator(c.unicode()); });
}

inline bool holdsSeparator(QByteArrayView bytes) {
    return std::any_of(bytes.begin(), bytes.end(),
                       [](char c) { return isSeparator(char16_t(uchar(c))); });
}

// Puts a space in place of each separator of text; true when there was one.
inline bool replaceSeparators(QString& text) {
    if (!holdsSeparator(text))
        return false;
    std::replace_if(
        text.begin(), text.end(), [](QChar c) { return isSeparator(c.unicode()); },
        QLatin1Char(' '));
    return true;
}

}  // namespace field_text
