#include "cp1251.h"

#include <QStringDecoder>
#include <QStringEncoder>
#include <vector>

namespace cp1251 {
namespace {

constexpr const char* kCodecName = "windows-1251";

struct Tables {
    std::array<char16_t, 256> toUnicode{};
    std::vector<qint16> fromUnicode;  // -1 where the code page has no byte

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
    const auto& rev = tables().fromUnicode;
    const qsizetype start = out.size();
    out.resize(start + text.size());
    char* dst = out.data() + start;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const qint16 b = rev[text[i].unicode()];
        if (b < 0) {
            out.truncate(start);
            return false;
        }
        dst[i] = char(b);
    }
    return true;
}

QByteArray encodeLossy(QStringView text, bool* unencodable) {
    QStringEncoder encoder(kCodecName);
    QByteArray bytes = encoder.encode(text);
    if (unencodable)
        *unencodable = encoder.hasError();
    return bytes;
}

}  // namespace cp1251
