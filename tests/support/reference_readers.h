// Plain readers of a journal's bytes and of a clipboard text, written from
// the rules in journal_format.h and clipboard_text.h a character at a time,
// with none of the product's code: the fuzz targets and the tests hold the
// product's readers to them.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The records of a journal's bytes, each a list of fields as the bytes hold
// them (decoding is left to the caller). A line ends at CR LF, a lone CR or a
// lone LF; the line end after the last line starts no further line. Each ';'
// ends a field; text after the last ';' is one more field; an empty line is
// a record of no fields.
inline QList<QList<QByteArray>> referenceJournalRecords(const QByteArray& bytes) {
    QList<QList<QByteArray>> records;
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        QList<QByteArray> record;
        QByteArray field;
        for (; i < n && bytes[i] != '\r' && bytes[i] != '\n'; ++i) {
            if (bytes[i] == ';') {
                record << field;
                field.clear();
            } else {
                field += bytes[i];
            }
        }
        if (!field.isEmpty())
            record << field;
        records << record;
        if (i < n && bytes[i] == '\r')
            ++i;
        if (i < n && bytes[i] == '\n')
            ++i;
    }
    return records;
}

// The separator of a whole clipboard text: '\t' when a tab stands outside
// its quoted cells anywhere; else ';', unless the records that hold any
// character split by ';' into different numbers of cells, when each record
// is one cell (0). Looking for them, a quote opens a cell at a record's start
// and after a ';'; a ';' at a record's end starts no further cell.
inline char16_t referenceClipboardSeparator(const QString& text) {
    const qsizetype n = text.size();
    QList<int> counts;
    qsizetype i = 0;
    while (i < n) {
        int cells = 1;
        bool any = false;
        bool cellStart = true;
        bool lastWasSemicolon = false;
        while (i < n && text[i] != u'\r' && text[i] != u'\n') {
            any = true;
            const QChar c = text[i];
            if (c == u'\t')
                return u'\t';
            if (c == u'"' && cellStart) {
                ++i;
                while (i < n && !(text[i] == u'"' && (i + 1 >= n || text[i + 1] != u'"')))
                    i += text[i] == u'"' ? 2 : 1;
                ++i;  // the closing quote
                cellStart = false;
                lastWasSemicolon = false;
                continue;
            }
            cellStart = c == u';';
            lastWasSemicolon = cellStart;
            if (cellStart)
                ++cells;
            ++i;
        }
        if (any)
            counts << cells - (lastWasSemicolon ? 1 : 0);
        if (i < n && text[i] == u'\r')
            ++i;
        if (i < n && text[i] == u'\n')
            ++i;
    }
    for (int count : counts) {
        if (count != counts.first())
            return 0;
    }
    return u';';
}

// The records of a clipboard text, each a list of cells.
//
// A record is a line: it ends at CR LF, a lone CR or a lone LF outside a
// quoted cell, and the line end after the last record starts no further one.
// Every record splits at the separator of the whole text
// (referenceClipboardSeparator); with none, each record is one cell. A cell
// that begins with '"' runs to the next lone '"', "" in it standing for one
// '"'; what follows the closing quote up to the separator belongs to the
// cell, and a quote left open runs to the end of the text. In a
// ';'-separated record a ';' at the record's end starts no further cell; an
// empty line is one empty cell. A ';', a tab, CR or LF in a cell becomes a
// space; any other character below U+0020, and U+007F, is left out.
inline QList<QStringList> referenceClipboardRecords(const QString& text) {
    const auto isLineEnd = [](QChar c) { return c == u'\r' || c == u'\n'; };
    const auto addToCell = [](QString& cell, QChar c) {
        if (c == u';' || c == u'\t' || c == u'\r' || c == u'\n')
            cell += u' ';
        else if (c.unicode() >= 0x20 && c.unicode() != 0x7F)
            cell += c;
    };
    const char16_t separator = referenceClipboardSeparator(text);
    const auto isSep = [&](QChar c) { return separator != 0 && c == QChar(separator); };
    const qsizetype n = text.size();
    QList<QStringList> records;
    qsizetype i = 0;
    while (i < n) {
        QStringList record;
        for (;;) {
            QString cell;
            if (i < n && text[i] == u'"') {
                ++i;
                while (i < n) {
                    if (text[i] == u'"') {
                        if (i + 1 < n && text[i + 1] == u'"') {
                            cell += u'"';
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    addToCell(cell, text[i]);
                    ++i;
                }
            }
            while (i < n && !isSep(text[i]) && !isLineEnd(text[i])) {
                addToCell(cell, text[i]);
                ++i;
            }
            record << cell;
            if (i >= n)
                break;
            if (isSep(text[i])) {
                ++i;
                // in a ';'-separated record a ';' at its end starts no cell
                if (separator == u'\t' || (i < n && !isLineEnd(text[i])))
                    continue;
            }
            if (i < n && text[i] == u'\r')
                ++i;
            if (i < n && text[i] == u'\n')
                ++i;
            break;
        }
        records << record;
    }
    return records;
}
