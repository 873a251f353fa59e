// The two journals that save_loop_helper writes in turn and that
// test_crash_consistency expects to find after every kill: large kvelta
// journals whose every row carries the marker of its content, with different
// row counts, built the same way on both sides.
#pragma once

#include <QByteArray>
#include <QString>

#include "cp1251.h"

// One million rows for content A (about 85 MB), a few less for B.
inline constexpr int kLoopRowsA = 1'000'000;
inline constexpr int kLoopRowsB = 999'983;
inline constexpr int kLoopFields = 7;  // kvelta saves columns 0 to 6

inline int loopRowCount(char marker) {
    return marker == 'A' ? kLoopRowsA : kLoopRowsB;
}

namespace save_loop_detail {

// Appends value with exactly digits decimal digits.
inline void appendDigits(char*& out, int value, int digits) {
    for (int k = digits - 1; k >= 0; --k) {
        out[k] = char('0' + value % 10);
        value /= 10;
    }
    out += digits;
}

inline void appendBytes(char*& out, const QByteArray& bytes) {
    for (const char c : bytes)
        *out++ = c;
}

}  // namespace save_loop_detail

// The journal bytes of content marker ('A' or 'B'): one record a row, seven
// fields each, CR LF line ends, Windows-1251 text in the last two fields.
inline QByteArray loopJournalBytes(char marker) {
    using namespace save_loop_detail;
    const QByteArray model = cp1251::encodeLossy(QStringLiteral("ЭКЛЗ-") + QLatin1Char(marker));
    const QByteArray owner =
        cp1251::encodeLossy(QStringLiteral("ООО «Ромашка и партнёры» ") + QLatin1Char(marker));
    const int rows = loopRowCount(marker);
    // serial, registration, activation, block date, model, till, owner
    const qsizetype perRow = (1 + 7 + 1) + (1 + 1 + 8 + 1) + (10 + 1) + (10 + 1) +
                             (model.size() + 1) + (6 + 1) + (owner.size() + 1) + 2;
    QByteArray bytes(perRow * rows, Qt::Uninitialized);
    char* out = bytes.data();
    for (int r = 0; r < rows; ++r) {
        *out++ = marker;
        appendDigits(out, r, 7);
        *out++ = ';';
        *out++ = marker;
        *out++ = '-';
        appendDigits(out, rows - r, 8);
        *out++ = ';';
        appendDigits(out, 1 + r % 28, 2);
        *out++ = '.';
        appendDigits(out, 1 + r % 12, 2);
        *out++ = '.';
        appendDigits(out, 2000 + r % 10, 4);
        *out++ = ';';
        appendDigits(out, 1, 2);
        *out++ = '.';
        appendDigits(out, 1 + (r + 2) % 12, 2);
        *out++ = '.';
        appendDigits(out, 2001 + r % 10, 4);
        *out++ = ';';
        appendBytes(out, model);
        *out++ = ';';
        appendDigits(out, r % 1'000'000, 6);
        *out++ = ';';
        appendBytes(out, owner);
        *out++ = ';';
        *out++ = '\r';
        *out++ = '\n';
    }
    Q_ASSERT(out == bytes.data() + bytes.size());
    return bytes;
}
