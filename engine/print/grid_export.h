// The files made from a grid for other programs: the PDF of a printout, the
// comma-separated values for spreadsheets and, where the build has the
// workbook writer (JOURNALS_HAVE_XLSX), an Excel workbook. Each replaces its
// file atomically: a failed or cancelled export leaves whatever stood at the
// path before.
#pragma once

#include <QString>
#include <QStringList>

#include "grid_printout.h"

class GridModel;

struct ExportResult {
    bool ok = false;
    bool cancelled = false;
    QString error;  // what failed, for the user, when neither ok nor cancelled
};

// The column titles of the grid for an export: each header text with its
// runs of spaces (which size the columns on screen) made single and trimmed.
QStringList exportTitles(const GridModel& grid);

// Draws printout into a PDF file at path, page by page.
ExportResult writePdfFile(const GridPrintout& printout, const QString& path, const QString& title,
                          const PrintProgress& progress = {});

// Writes the grid as comma-separated values (csv_writer.h) to path: the
// titles, then every data row, every column; separator ';' for the
// spreadsheets set up for Russian.
ExportResult writeCsvFile(const GridModel& grid, const QString& path, char separator = ',');

#ifdef JOURNALS_HAVE_XLSX
// Writes the grid as an Excel workbook (.xlsx) to path, row after row in the
// workbook writer's constant-memory mode: one sheet named sheetName (made fit
// for a sheet's name), the titles in bold in a frozen first row with a filter
// over the columns, the columns as wide as in the grid relative to each
// other, then every data row. A cell holding a short date that the programs
// read as a date (d.M.yyyy, from 1901 on) becomes a date shown as
// dd.mm.yyyy; every other cell stays text exactly as the grid has it (leading
// zeros, "1/05", and "=", "+", "-", "@" at the start never make a number, a
// date or a formula). Due rows are filled with the grid's tints, the
// deadline cell with the stronger one. Fails, writing nothing, on what a
// sheet cannot hold: more rows or columns than Excel's, a cell longer than
// 32767 characters.
ExportResult writeXlsxFile(const GridModel& grid, const QString& path, const QString& sheetName);

// name made fit for a sheet: at most 31 characters, none of []:*?/\, no
// apostrophe at either end, not empty.
QString xlsxSheetName(const QString& name);
#endif
