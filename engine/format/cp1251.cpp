/*
 * Converts between Windows-1251 bytes and text through a character table fixed at compile time. A
 * reverse table of 65536 entries and a per-byte UTF-8 table are built together, once, on first
 * use. Decoding looks up one character per byte. encodeExact stops at the first character that has
 * no byte. encodeLossy writes kReplacementByte for each such character, counting a surrogate pair
 * once. appendUtf8 copies ASCII bytes as they are and takes the rest from the UTF-8 table.
 */
#include "cp1251.h"

#include <algorithm>
#include <vector>

namespace cp1251 {
namespace {

// The characters of bytes 0x80 to 0xFF; bytes below 0x80 are ASCII. The
// code page leaves 0x98 unassigned: it reads as U+0098, so that every byte
// has a character and any file comes back byte for byte.
constexpr char16_t kUpperHalf[128] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021,  // 80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F,  // 88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,  // 90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F,  // 98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7,  // A0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407,  // A8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7,  // B0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457,  // B8
    0x0410, 0x0411, 0x0412, 0x0413, 0x0414, 0x0415, 0x0416, 0x0417,  // C0
    0x0418, 0x0419, 0x041A, 0x041B, 0x041C, 0x041D, 0x041E, 0x041F,  // C8
    0x0420, 0x0421, 0x0422, 0x0423, 0x0424, 0x0425, 0x0426, 0x0427,  // D0
    0x0428, 0x0429, 0x042A, 0x042B, 0x042C, 0x042D, 0x042E, 0x042F,  // D8
    0x0430, 0x0431, 0x0432, 0x0433, 0x0434, 0x0435, 0x0436, 0x0437,  // E0
    0x0438, 0x0439, 0x043A, 0x043B, 0x043C, 0x043D, 0x043E, 0x043F,  // E8
    0x0440, 0x0441, 0x0442, 0x0443, 0x0444, 0x0445, 0x0446, 0x0447,  // F0
    0x0448, 0x0449, 0x044A, 0x044B, 0x044C, 0x044D, 0x044E, 0x044F,  // F8
};

// Bytes below 0x80 map to themselves; higher bytes index kUpperHalf at b - 0x80, so byte 0xC0
// takes entry 64.
constexpr std::array<char16_t, 256> kToUnicode = [] {
    std::array<char16_t, 256> table{};
    for (int b = 0; b < 256; ++b)
        table[b] = b < 0x80 ? char16_t(b) : kUpperHalf[b - 0x80];
    return table;
}();

struct Tables {
    std::vector<qint16> fromUnicode;  // -1 where the code page has no byte
    std::array<Utf8Code, 256> toUtf8{};

    // Every slot starts at -1, and then each byte writes its character's slot; were two bytes to
    // share a character, the later byte would be kept.
    Tables() : fromUnicode(0x10000, -1) {
        for (int b = 0; b < 256; ++b)
            fromUnicode[kToUnicode[b]] = qint16(b);
        for (int b = 0; b < 256; ++b) {
            const QByteArray utf8 = QString(QChar(kToUnicode[b])).toUtf8();
            Utf8Code& code = toUtf8[b];
            // One UTF-16 unit encodes to at most three UTF-8 bytes, so the cap only keeps the copy
            // within bytes[3].
            code.size = uint8_t(std::min<qsizetype>(utf8.size(), 3));
            for (int i = 0; i < code.size; ++i)
                code.bytes[i] = utf8[i];
        }
    }
};

// A function-local static, built on the first call, so that callers of decode alone never pay for
// the 65536-entry table.
const Tables& tables() {
    static const Tables t;
    return t;
}

}  // namespace

const std::array<char16_t, 256>& decodeTable() {
    return kToUnicode;
}

const std::array<Utf8Code, 256>& utf8Table() {
    return tables().toUtf8;
}

const qint16* encodeTable() {
    return tables().fromUnicode.data();
}

QString decode(QByteArrayView bytes) {
    const auto& table = kToUnicode;
    // Each byte gives exactly one UTF-16 unit, so the sizes match, and the loop writes every unit
    // that Uninitialized leaves unset.
    QString out(bytes.size(), Qt::Uninitialized);
    char16_t* dst = reinterpret_cast<char16_t*>(out.data());
    const auto* src = reinterpret_cast<const unsigned char*>(bytes.data());
    for (qsizetype i = 0; i < bytes.size(); ++i)
        dst[i] = table[src[i]];
    return out;
}

// Grows out first so that the pointer overload can write in place; on failure it truncates back to
// start, keeping what out held before.
bool encodeExact(QStringView text, QByteArray& out) {
    const qsizetype start = out.size();
    out.resize(start + text.size());
    if (encodeExact(text, out.data() + start))
        return true;
    out.truncate(start);
    return false;
}

bool encodeExact(QStringView text, char* out) {
    const auto& rev = tables().fromUnicode;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qint16 b = rev[text[i].unicode()];
        if (b < 0)
            return false;
        out[i] = char(b);
    }
    return true;
}

// A high surrogate followed by a low one gives 2; a high surrogate at the end of text, or one
// followed by any other unit, gives 1.
qsizetype unencodableLength(QStringView text, qsizetype at) {
    return QChar::isHighSurrogate(text[at].unicode()) && at + 1 < text.size() &&
                   QChar::isLowSurrogate(text[at + 1].unicode())
               ? 2
               : 1;
}

QByteArray encodeLossy(QStringView text, bool* unencodable) {
    const auto& rev = tables().fromUnicode;
    QByteArray bytes;
    // Each UTF-16 unit yields at most one byte, so the result is never longer than text.
    bytes.reserve(text.size());
    bool lost = false;
    for (qsizetype i = 0; i < text.size();) {
        const char16_t c = text[i].unicode();
        const qint16 b = rev[c];
        if (b >= 0) {
            bytes.append(char(b));
            ++i;
            continue;
        }
        bytes.append(kReplacementByte);
        lost = true;
        // Example: "a", a surrogate pair, then "b" are four units and give the three bytes "a?b".
        i += unencodableLength(text, i);
    }
    if (unencodable)
        *unencodable = lost;
    return bytes;
}

void appendUtf8(QByteArrayView bytes, QByteArray& out) {
    const std::array<Utf8Code, 256>& table = utf8Table();
    for (const char b : bytes) {
        const uint8_t u = uint8_t(b);
        if (u < 0x80)
            out.append(b);
        else
            out.append(table[u].bytes, table[u].size);
    }
}

}  // namespace cp1251
