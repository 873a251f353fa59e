// The rule that the journal format puts on cell texts: a field's text holds
// no ';', CR or LF, since these end fields and records. A text that holds one
// is written with a space in its place, so that a record stays one line of
// its own fields.
//
// Texts that come from elsewhere (the clipboard) hold no other control
// character either (below U+0020, and U+007F): a tab becomes a space, as the
// separators do, and the others are dropped, so that no NUL or other
// invisible byte reaches a journal.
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

// A control character other than a separator: a tab or one that is dropped.
constexpr bool isControl(char16_t c) {
    return (c < 0x20 && !isSeparator(c)) || c == 0x7F;
}

// What a cell that comes from elsewhere keeps of c: c itself, a space for a
// separator or a tab, or nothing (0) for another control character.
constexpr char16_t cellChar(char16_t c) {
    if (isSeparator(c) || c == u'\t')
        return u' ';
    return isControl(c) ? char16_t(0) : c;
}

// Appends what a cell that comes from elsewhere keeps of text to out; true
// when text held a control character.
inline bool appendCellText(QStringView text, QString& out) {
    bool controls = false;
    for (const QChar ch : text) {
        const char16_t kept = cellChar(ch.unicode());
        controls |= isControl(ch.unicode());
        if (kept != 0)
            out.append(QChar(kept));
    }
    return controls;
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
