// Export of a table of cells for spreadsheets: comma-separated values in
// UTF-8 with a byte-order mark, so that a spreadsheet opens the file without
// an import dialog. A field is quoted when it holds a comma, a double quote, a
// CR or a LF, and a double quote inside a quoted field is doubled; every
// record ends with CR LF. Pure conversion: writing the file is the caller's
// part, and nothing of the journal format is involved.
#pragma once

#include <QByteArray>
#include <QStringList>
#include <functional>

#include "cell_table.h"

// Receives the bytes piece by piece, in order; returns false to stop.
using CsvSink = std::function<bool(const char* data, qsizetype size)>;

// Appends text to out as one field, quoted when it needs to be: when it
// holds the separator, a double quote, a CR or a LF.
void appendCsvField(QStringView text, QByteArray& out, char separator = ',');

// Writes the byte-order mark, then titles as the first record (none when
// titles is empty), then rows firstRow .. rowCount() - 1 of cells, every
// column of the table a field, the fields apart by separator (a comma, or
// the semicolon that spreadsheets set up for Russian expect). The bytes go to
// sink in pieces of about a megabyte; false when sink stopped the writing.
bool writeCsv(const CellTable& cells, int firstRow, const QStringList& titles, const CsvSink& sink,
              char separator = ',');
// The same, into one byte array.
QByteArray writeCsv(const CellTable& cells, int firstRow, const QStringList& titles,
                    char separator = ',');
