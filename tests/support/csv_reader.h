// A plain reader of comma-separated values as RFC 4180 describes them, for
// reading exports back in tests: records end with CR LF (a lone LF is taken
// too), a quoted field may hold commas, quotes doubled and line ends. A
// leading UTF-8 byte-order mark is skipped. ok becomes false on a quote in an
// unquoted field, text after a closing quote, or an unclosed quote. The
// fields are apart by separator: a comma, or the semicolon of the export for
// Russian spreadsheets.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

inline QList<QStringList> readCsvRecords(const QByteArray& bytes, bool* ok,
                                         QChar separator = QLatin1Char(',')) {
    const QString text = QString::fromUtf8(bytes.startsWith("\xEF\xBB\xBF") ? bytes.mid(3) : bytes);
    QList<QStringList> records;
    QStringList record;
    QString field;
    *ok = true;
    qsizetype i = 0;
    const qsizetype n = text.size();
    bool fieldQuoted = false;
    auto endField = [&] {
        record << field;
        field.clear();
        fieldQuoted = false;
    };
    while (i < n) {
        const QChar ch = text[i];
        if (ch == QLatin1Char('"') && field.isEmpty() && !fieldQuoted) {
            fieldQuoted = true;
            ++i;
            for (;;) {
                if (i >= n) {
                    *ok = false;
                    return records;
                }
                if (text[i] == QLatin1Char('"')) {
                    if (i + 1 < n && text[i + 1] == QLatin1Char('"')) {
                        field += QLatin1Char('"');
                        i += 2;
                        continue;
                    }
                    ++i;
                    break;
                }
                field += text[i++];
            }
            if (i < n && text[i] != separator && text[i] != QLatin1Char('\r') &&
                text[i] != QLatin1Char('\n')) {
                *ok = false;
                return records;
            }
            continue;
        }
        if (ch == separator) {
            endField();
            ++i;
        } else if (ch == QLatin1Char('\r') || ch == QLatin1Char('\n')) {
            endField();
            records << record;
            record.clear();
            i += (ch == QLatin1Char('\r') && i + 1 < n && text[i + 1] == QLatin1Char('\n')) ? 2 : 1;
        } else {
            if (ch == QLatin1Char('"') || fieldQuoted) {
                *ok = false;
                return records;
            }
            field += ch;
            ++i;
        }
    }
    if (!field.isEmpty() || !record.isEmpty() || fieldQuoted) {
        endField();
        records << record;
    }
    return records;
}
