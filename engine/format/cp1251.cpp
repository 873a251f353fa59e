#include "cp1251.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <algorithm>
#include <unordered_map>
#include <vector>

namespace cp1251 {
namespace {

constexpr const char* kCodecName = "windows-1251";

struct Tables {
    std::array<char16_t, 256> toUnicode{};
    std::vector<qint16> fromUnicode;  // -1 where the code page has no byte
    std::array<Utf8Code, 256> toUtf8{};

    Tables() : fromUnicode(0x10000, -1) {
        QStringDecoder decoder(kCodecName);
        Q_ASSERT(decoder.isValid());
        for (int b = 0; b < 256; ++b) {
            const char byte = char(b);
            const QString s = decoder.decode(QByteArrayView(&byte, 1));
            toUnicode[b] = s.size() == 1 ? s.at(0).unicode() : char16_t(0xFFFD);
        }
        for (int b = 255; b >= 0; --b)
            fromUnicode[toUnicode[b]] = qint16(b);
        fromUnicode[0xFFFD] = -1;
        for (int b = 0; b < 256; ++b) {
            const QByteArray utf8 = QString(QChar(toUnicode[b])).toUtf8();
            Utf8Code& code = toUtf8[b];
            code.size = uint8_t(std::min<qsizetype>(utf8.size(), 3));
            for (int i = 0; i < code.size; ++i)
                code.bytes[i] = utf8[i];
        }
    }
};

const Tables& tables() {
    static const Tables t;
    return t;
}

}  // namespace

const std::array<char16_t, 256>& decodeTable() {
    return tables().toUnicode;
}

const std::array<Utf8Code, 256>& utf8Table() {
    return tables().toUtf8;
}

const qint16* encodeTable() {
    return tables().fromUnicode.data();
}

QString decode(QByteArrayView bytes) {
    const auto& table = tables().toUnicode;
    QString out(bytes.size(), Qt::Uninitialized);
    char16_t* dst = reinterpret_cast<char16_t*>(out.data());
    const auto* src = reinterpret_cast<const unsigned char*>(bytes.data());
    for (qsizetype i = 0; i < bytes.size(); ++i)
        dst[i] = table[src[i]];
    return out;
}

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

namespace {

// What Qt's converter writes for one character that the table has no byte
// for, and whether it called that a loss. Opening the converter costs far
// more than a cell, so each such character is asked about once a thread. A
// lone surrogate is asked about with what follows it, a letter or the end
// of the text, as the converter writes it differently there.
struct Substitute {
    QByteArray bytes;
    bool lost = false;
};

const Substitute& substituteFor(QStringView text, qsizetype at, qsizetype n) {
    thread_local std::unordered_map<char32_t, Substitute> known;
    const char16_t c = text[at].unicode();
    const bool lone = n == 1 && QChar::isSurrogate(c);
    const bool atEnd = at + n == text.size();
    const char32_t key = n == 2           ? QChar::surrogateToUcs4(c, text[at + 1].unicode())
                         : lone && !atEnd ? char32_t(0x110000) + c
                                          : char32_t(c);
    auto found = known.find(key);
    if (found == known.end()) {
        QStringEncoder encoder(kCodecName);
        Substitute s;
        if (lone && !atEnd) {
            s.bytes = encoder.encode(text.sliced(at, 1).toString() + QLatin1Char('a'));
            s.bytes.chop(1);
        } else {
            s.bytes = encoder.encode(text.sliced(at, n));
        }
        s.lost = encoder.hasError();
        found = known.emplace(key, std::move(s)).first;
    }
    return found->second;
}

}  // namespace

QByteArray encodeLossy(QStringView text, bool* unencodable) {
    const auto& rev = tables().fromUnicode;
    QByteArray bytes;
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
        const qsizetype n = QChar::isHighSurrogate(c) && i + 1 < text.size() &&
                                    QChar::isLowSurrogate(text[i + 1].unicode())
                                ? 2
                                : 1;
        const Substitute& s = substituteFor(text, i, n);
        bytes.append(s.bytes);
        lost |= s.lost;
        i += n;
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
