// Windows-1251, the single-byte code page of the journal files.
// The mapping is a constant of this file, not Qt's converter, which a Qt
// built without ICU lacks; cell texts that the code page holds are kept as
// their bytes, so decoding a visible cell is a table lookup.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <array>
#include <cstdint>

namespace cp1251 {

// The Unicode character of each byte.
const std::array<char16_t, 256>& decodeTable();

QString decode(QByteArrayView bytes);

// The UTF-8 bytes of each byte's character (at most three) and how many
// they are: four bytes an entry, so that an entry can be copied whole and
// its size taken as the step.
struct Utf8Code {
    char bytes[3];
    uint8_t size;
};
static_assert(sizeof(Utf8Code) == 4);
const std::array<Utf8Code, 256>& utf8Table();
// Appends the UTF-8 form of bytes to out.
void appendUtf8(QByteArrayView bytes, QByteArray& out);

// The byte of each UTF-16 code unit, 65536 entries: -1 where the code page
// has none.
const qint16* encodeTable();

// Appends the bytes of text to out and returns true when every character of
// text has a byte in the code page; otherwise returns false and leaves out as
// it was.
bool encodeExact(QStringView text, QByteArray& out);
// Writes the byte of each character of text to out, text.size() bytes, and
// returns true when every character has one; otherwise returns false with
// out written in part.
bool encodeExact(QStringView text, char* out);

// The byte written for a character that the code page lacks: a question
// mark, which every text tool shows, never a control character.
inline constexpr char kReplacementByte = '?';
// How many UTF-16 code units make the character at text[at]: two for a
// surrogate pair, else one (a lone surrogate is a character of its own).
qsizetype unencodableLength(QStringView text, qsizetype at);

// Encodes text, each character that the code page lacks as one
// kReplacementByte (a surrogate pair counts as one character, a lone
// surrogate too). unencodable, when given, receives whether any character
// was replaced.
QByteArray encodeLossy(QStringView text, bool* unencodable = nullptr);

}  // namespace cp1251
