// The grid's sort order built plainly from its written rule (sort_order.h),
// with none of the product's code: a key for each cell text, compared
// field by field. For the fuzz targets and the tests to hold the sort to.
//
// Empty cells first; then cells that read as numbers, in numeric order (a
// sign, digits with at most one '.' or ',', at least one digit; the whole
// part may group its thousands with single spaces: one to three digits, then
// groups of three); then cells that read as dates d.M.yyyy (day and month of
// one or two digits, a real day of a year from 1 on; spaces around and the
// year mark "г" or "г." after, with or without a space before it), in date
// order; then other text, compared character by character with letter case
// ignored and ё taken as е, where digit runs at the same place compare by
// value; a text that runs out first comes first. Spaces around a number or
// a date do not count; a cell of spaces is text. A line break is no space:
// the patterns end at the text's end (\z), not before a final line break.
#pragma once

#include <QDate>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

struct ReferenceSortKey {
    enum Class { Empty, Number, Date, Text } cls = Empty;
    double number = 0;
    qint64 day = 0;
    QString text;
};

inline ReferenceSortKey referenceSortKey(const QString& cell) {
    ReferenceSortKey key;
    key.text = cell;
    if (cell.isEmpty())
        return key;
    // spaces: plain, and for groups and around dates the no-break ones
    QString trimmed = cell;
    while (trimmed.startsWith(u' '))
        trimmed.remove(0, 1);
    while (trimmed.endsWith(u' '))
        trimmed.chop(1);

    static const QRegularExpression number(QStringLiteral(
        "^([+-]?)([0-9]{1,3}(?:[ \\x{00A0}\\x{202F}][0-9]{3})+|[0-9]*)(?:[.,]([0-9]*))?\\z"));
    const QRegularExpressionMatch n = number.match(trimmed);
    if (n.hasMatch() && (!n.captured(2).isEmpty() || !n.captured(3).isEmpty())) {
        QString whole = n.captured(2);
        whole.remove(QRegularExpression(QStringLiteral("[ \\x{00A0}\\x{202F}]")));
        const QString plain =
            QStringLiteral("0") + whole + QStringLiteral(".") + n.captured(3) + QStringLiteral("0");
        key.cls = ReferenceSortKey::Number;
        key.number = plain.toDouble();
        if (n.captured(1) == QLatin1String("-"))
            key.number = -key.number;
        if (key.number == 0)
            key.number = 0;
        return key;
    }

    static const QRegularExpression date(
        QStringLiteral("^[ \\x{00A0}]*([0-9]{1,2})\\.([0-9]{1,2})\\.([0-9]{4})(?:[ "
                       "\\x{00A0}]*[гГ]\\.?)?[ \\x{00A0}]*\\z"));
    const QRegularExpressionMatch d = date.match(trimmed);
    if (d.hasMatch()) {
        const int year = d.captured(3).toInt();
        const QDate day(year, d.captured(2).toInt(), d.captured(1).toInt());
        if (year >= 1 && day.isValid()) {
            key.cls = ReferenceSortKey::Date;
            key.day = day.toJulianDay();
            return key;
        }
    }
    key.cls = ReferenceSortKey::Text;
    return key;
}

// A character's weight in text: its case-folded form, ё as е.
inline int referenceWeight(QChar c) {
    const char32_t folded = QChar::toCaseFolded(char32_t(c.unicode()));
    const char16_t unit = folded > 0xFFFF ? c.unicode() : char16_t(folded);
    return unit == u'ё' ? int(u'е') : int(unit);
}

// Negative, zero or positive as a sorts before, with or after b.
inline int referenceCompareTexts(const QString& a, const QString& b) {
    const ReferenceSortKey x = referenceSortKey(a);
    const ReferenceSortKey y = referenceSortKey(b);
    const auto sign = [](auto d) { return d < 0 ? -1 : (d > 0 ? 1 : 0); };
    if (x.cls != y.cls)
        return sign(int(x.cls) - int(y.cls));
    switch (x.cls) {
        case ReferenceSortKey::Empty:
            return 0;
        case ReferenceSortKey::Number:
            return x.number < y.number ? -1 : (x.number > y.number ? 1 : 0);
        case ReferenceSortKey::Date:
            return sign(x.day - y.day);
        case ReferenceSortKey::Text:
            break;
    }
    const auto isDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    qsizetype i = 0, j = 0;
    while (i < a.size() && j < b.size()) {
        if (isDigit(a[i]) && isDigit(b[j])) {
            // digit runs by value: leading zeros aside, the longer is larger,
            // then digit by digit
            qsizetype ei = i, ej = j;
            while (ei < a.size() && isDigit(a[ei]))
                ++ei;
            while (ej < b.size() && isDigit(b[ej]))
                ++ej;
            QString da = a.mid(i, ei - i), db = b.mid(j, ej - j);
            while (da.startsWith(u'0'))
                da.remove(0, 1);
            while (db.startsWith(u'0'))
                db.remove(0, 1);
            if (da.size() != db.size())
                return sign(da.size() - db.size());
            if (da != db)
                return da < db ? -1 : 1;
            i = ei;
            j = ej;
            continue;
        }
        const int wa = referenceWeight(a[i]), wb = referenceWeight(b[j]);
        if (wa != wb)
            return sign(wa - wb);
        ++i;
        ++j;
    }
    return sign((a.size() - i) - (b.size() - j));
}
