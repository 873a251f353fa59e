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

// The records of a clipboard text, each a list of cells.
//
// A record is a line: it ends at CR LF, a lone CR or a lone LF outside a
// quoted cell, and the line end after the last record starts no further one.
// A record that holds a tab outside its quoted cells is split at its tabs,
// any other one at its ';' (looking for the tab, a quote opens a cell at the
// record's start and after a ';'). A cell that begins with '"' runs to the
// next lone '"', "" in it standing for one '"'; what follows the closing
// quote up to the separator belongs to the cell, and a quote left open runs
// to the end of the text. In a ';'-separated record a ';' at the record's end
// starts no further cell; an empty line is one empty cell. A ';', CR or LF in
// a cell becomes a space.
inline QList<QStringList> referenceClipboardRecords(const QString& text) {
    const auto isLineEnd = [](QChar c) { return c == u'\r' || c == u'\n'; };
    const auto inCell = [](QChar c) {
        return c == u';' || c == u'\r' || c == u'\n' ? QChar(u' ') : c;
    };
    const qsizetype n = text.size();
    QList<QStringList> records;
    qsizetype i = 0;
    while (i < n) {
        // the separator: a tab outside quoted cells before the line's end
        QChar sep = u';';
        bool cellStart = true;
        for (qsizetype j = i; j < n && !isLineEnd(text[j]); ++j) {
            if (text[j] == u'\t') {
                sep = u'\t';
                break;
            }
            if (text[j] == u'"' && cellStart) {
                // past the quoted cell
                ++j;
                while (j < n && !(text[j] == u'"' && (j + 1 >= n || text[j + 1] != u'"')))
                    j += text[j] == u'"' ? 2 : 1;
                cellStart = false;
                continue;
            }
            cellStart = text[j] == u';';
        }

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
                    cell += inCell(text[i]);
                    ++i;
                }
            }
            while (i < n && text[i] != sep && !isLineEnd(text[i])) {
                cell += inCell(text[i]);
                ++i;
            }
            record << cell;
            if (i >= n)
                break;
            if (text[i] == sep) {
                ++i;
                // in a ';'-separated record a ';' at its end starts no cell
                if (sep == u'\t' || (i < n && !isLineEnd(text[i])))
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
