// The journal format: one record a line, each cell's text followed by ";",
// CR LF after each record, Windows-1251, no header line, no quoting. Pure
// conversion between bytes and a table of cells; reading and writing files
// is the storage's part.
#pragma once

#include <QByteArray>
#include <functional>

#include "cell_table.h"

// Cells refer to the bytes by 32-bit offsets and 31-bit lengths: a journal
// must be smaller than 2 GiB.
inline constexpr qsizetype kMaxJournalBytes = 0x7FFFFFFF;

// Splits a journal's bytes into rows of cells. A line ends at CR LF, a lone CR
// or a lone LF; the line end after the last line starts no further line. Each
// ";" ends a field; text after the last ";" is one more field; an empty line
// is a row of empty cells. The table has as many columns as the widest
// record, and at least minColumns. The bytes become the table's arena; bytes
// longer than kMaxJournalBytes give an empty table.
CellTable readJournal(QByteArray bytes, int minColumns);

struct JournalWriteReport {
    int unencodableCells = 0;  // cells whose text Windows-1251 cannot hold
    int firstRow = -1;         // the first of them, as (row, column) of the table
    int firstCol = -1;
    int separatorCells = 0;  // cells whose text holds ';', CR or LF
    int firstSeparatorRow = -1;
    int firstSeparatorCol = -1;
};

// Receives a journal's bytes piece by piece, in order; returns false to stop
// the writing.
using JournalSink = std::function<bool(const char* data, qsizetype size)>;

// Writes rows firstRow .. rowCount() - 1 of cells, one record a row, with
// fieldCount fields a record (columns 0 to fieldCount - 1; a column the
// table lacks is written as an empty field), or every column when fieldCount
// is negative. Characters the code page lacks are written as
// cp1251::kReplacementByte, and a ';', CR or LF in a text as a space, so that
// every record stays one line of its own fields; both are counted in report.
//
// The bytes go to sink in pieces of about a megabyte, so that a big journal
// is never held whole in memory; false when sink stopped the writing.
bool writeJournal(const CellTable& cells, int firstRow, int fieldCount, const JournalSink& sink,
                  JournalWriteReport* report = nullptr);
// What a text reads back as once written: each ';', CR or LF a space, each
// character the code page lacks cp1251::kReplacementByte.
QString writtenText(QStringView text);

// The same, into one byte array.
QByteArray writeJournal(const CellTable& cells, int firstRow, int fieldCount,
                        JournalWriteReport* report = nullptr);

// The writers take the rows that stand in the loaded bytes as they would be
// written (CellTable::loadedRecords) as those bytes, whole runs of them at a
// time. This one writes every row cell by cell: the same bytes, the slow way,
// to hold the other to.
QByteArray writeJournalCellByCell(const CellTable& cells, int firstRow, int fieldCount,
                                  JournalWriteReport* report = nullptr);
