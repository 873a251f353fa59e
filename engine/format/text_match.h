// TextMatcher: the rule by which the search across journals compares what
// the user typed with a cell's text.
//
// Letter case is ignored, and «ё» is the same letter as «е» (and «Ё» as
// «Е»); nothing else is merged, so a Latin letter never matches the Cyrillic
// letter that looks like it («A» and «А», «c» and «с», «o» and «о» stay
// apart). A query matches anywhere in the text, or only at its start; an
// empty query matches nothing.
//
// Texts come as UTF-16 or as Windows-1251 bytes (a journal's own bytes, or a
// cell kept as bytes): both give the same answer for the same text.
#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <array>
#include <vector>

#include "cell_table.h"

namespace text_match {

enum class Where { Anywhere, Start };

// One UTF-16 unit as the rule compares it: case-folded, «ё» as «е».
char16_t fold(char16_t c);

// Whether a query holds nothing to look for: empty, or white space only.
bool isBlank(QStringView query);

}  // namespace text_match

class TextMatcher {
  public:
    TextMatcher() = default;
    TextMatcher(QStringView query, text_match::Where where);

    text_match::Where where() const { return where_; }
    bool isEmpty() const { return query_.empty(); }

    bool matches(QStringView text) const;
    // text is Windows-1251 bytes.
    bool matches(QByteArrayView text) const;
    bool matches(const CellText& text) const {
        return text.isBytes() ? matches(text.byteView()) : matches(text.wideView());
    }

    // Whether Windows-1251 bytes free of ';', CR and LF can match at all: the
    // code page holds every letter of the query, and the query holds none of
    // those separators. Journal files hold nothing else.
    bool bytesCanMatch() const { return bytesCanMatch_; }
    // The first place at or after from where the query stands in
    // data[from, to) of Windows-1251 bytes, or -1; a match never holds a
    // separator, so it lies inside one cell of a journal's bytes.
    qsizetype findInBytes(const char* data, qsizetype from, qsizetype to) const;
    // Whether the query stands at data, which has at least querySize() bytes.
    bool bytesMatchAt(const char* data) const;
    qsizetype querySize() const { return qsizetype(query_.size()); }

  private:
    bool unitsMatchAt(QStringView text, qsizetype at) const;

    text_match::Where where_ = text_match::Where::Anywhere;
    std::vector<char16_t> query_;  // folded
    bool bytesCanMatch_ = false;
    // for byte texts: each byte's folded form as the first byte with that
    // form, and the query in those bytes
    const std::array<unsigned char, 256>* byteForm_ = nullptr;
    std::vector<unsigned char> queryBytes_;
    // the bytes whose form is that of the query's first and last byte
    std::vector<unsigned char> firstBytes_;
    std::vector<unsigned char> lastBytes_;
};
