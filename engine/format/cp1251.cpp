#include "cp1251.h"

#include <QStringDecoder>
#include <algorithm>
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

qsizetype unencodableLength(QStringView text, qsizetype at) {
    return QChar::isHighSurrogate(text[at].unicode()) && at + 1 < text.size() &&
                   QChar::isLowSurrogate(text[at + 1].unicode())
               ? 2
               : 1;
}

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
        bytes.append(kReplacementByte);
        lost = true;
        i += unencodableLength(text, i);
    }
    if (unencodable)
        *unencodable = lost;
    return bytes;
}

}  // namespace cp1251
