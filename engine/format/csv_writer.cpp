/*
 * Turns cells into CSV bytes in UTF-8. Cells held as code-page bytes go through cp1251's UTF-8
 * table one byte at a time, and wide cells go through QString's UTF-8. Each field is scanned once
 * to decide on quoting before it is written. writeCsv gathers records in one buffer and passes it
 * to the sink each time it reaches kPieceBytes; the one-array overload collects all pieces through
 * a sink that always accepts.
 */
#include "csv_writer.h"

#include <array>

#include "cp1251.h"

namespace {

constexpr qsizetype kPieceBytes = 1 << 20;

bool needsQuotes(char16_t ch, char separator) {
    return ch == char16_t(separator) || ch == u'"' || ch == u'\r' || ch == u'\n';
}

void appendBytesField(QByteArrayView bytes, QByteArray& out, char separator) {
    bool quoted = false;
    for (const char b : bytes) {
        // A byte below 0x80 equals its ASCII character, so the separator, quote, CR and LF are
        // caught straight from the byte.
        if (needsQuotes(char16_t(uint8_t(b)), separator)) {
            quoted = true;
            break;
        }
    }
    const std::array<cp1251::Utf8Code, 256>& table = cp1251::utf8Table();
    if (quoted)
        out.append('"');
    for (const char b : bytes) {
        const uint8_t u = uint8_t(b);
        if (u < 0x80) {
            // A '"' always sets quoted in the scan above, so the doubling only ever happens inside
            // a quoted field.
            if (b == '"')
                out.append('"');
            out.append(b);
        } else {
            out.append(table[u].bytes, table[u].size);
        }
    }
    if (quoted)
        out.append('"');
}

void appendCell(const CellText& text, QByteArray& out, char separator) {
    // An empty cell writes nothing, which leaves only the separators around it.
    if (text.isEmpty())
        return;
    if (text.isBytes())
        appendBytesField(text.byteView(), out, separator);
    else
        appendCsvField(text.wideView(), out, separator);
}

}  // namespace

void appendCsvField(QStringView text, QByteArray& out, char separator) {
    bool quoted = false;
    for (const QChar ch : text) {
        if (needsQuotes(ch.unicode(), separator)) {
            quoted = true;
            break;
        }
    }
    if (!quoted) {
        out.append(text.toUtf8());
        return;
    }
    out.append('"');
    out.append(text.toString().replace(QLatin1Char('"'), QLatin1String("\"\"")).toUtf8());
    out.append('"');
}

bool writeCsv(const CellTable& cells, int firstRow, const QStringList& titles, const CsvSink& sink,
              char separator) {
    QByteArray piece;
    // The extra room holds the record that carries the piece past kPieceBytes.
    piece.reserve(kPieceBytes + 4096);
    piece.append("\xEF\xBB\xBF");
    if (!titles.isEmpty()) {
        for (qsizetype c = 0; c < titles.size(); ++c) {
            if (c > 0)
                piece.append(separator);
            appendCsvField(titles[c], piece, separator);
        }
        piece.append("\r\n");
    }
    const int cols = cells.columnCount();
    // A negative firstRow is read as 0.
    for (int r = std::max(firstRow, 0); r < cells.rowCount(); ++r) {
        for (int c = 0; c < cols; ++c) {
            if (c > 0)
                piece.append(separator);
            appendCell(cells.cellText(r, c), piece, separator);
        }
        piece.append("\r\n");
        // The check runs only after a record's CR LF, so every piece holds whole records and can
        // exceed kPieceBytes by one record.
        if (piece.size() >= kPieceBytes) {
            if (!sink(piece.constData(), piece.size()))
                return false;
            piece.resize(0);
        }
    }
    // Without any earlier flush the piece still holds at least the byte-order mark; it is empty
    // only right after a flush.
    return piece.isEmpty() || sink(piece.constData(), piece.size());
}

QByteArray writeCsv(const CellTable& cells, int firstRow, const QStringList& titles,
                    char separator) {
    QByteArray out;
    // The result is ignored because this sink never stops the writing.
    writeCsv(
        cells, firstRow, titles,
        [&](const char* data, qsizetype size) {
            out.append(data, size);
            return true;
        },
        separator);
    return out;
}
