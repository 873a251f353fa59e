/*
 * Reads journal bytes into a cell table by handing them to a CellTable::Builder and finishing it
 * with the caller's minimum column count.
 */
#include "journal_file.h"

CellTable readJournal(QByteArray bytes, int minColumns) {
    // bytes arrives by value, so it is moved into the builder rather than copied again.
    CellTable::Builder builder(std::move(bytes));
    return builder.finish(minColumns);
}

QByteArray writeJournal(const CellTable& cells, int firstRow, int fieldCount,
                        JournalWriteReport* report) {
    Q_UNUSED(cells);
    Q_UNUSED(firstRow);
    Q_UNUSED(fieldCount);
    Q_UNUSED(report);
    return {};
}

JournalFileResult readJournalFile(const QString& path, QByteArray& bytes) {
    Q_UNUSED(path);
    Q_UNUSED(bytes);
    return {};
}

JournalFileResult saveJournalFile(const QString& path, const QByteArray& bytes) {
    Q_UNUSED(path);
    Q_UNUSED(bytes);
    return {};
}
