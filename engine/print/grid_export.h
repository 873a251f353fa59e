// The files made from a grid for other programs: the PDF of a printout and the
// comma-separated values for spreadsheets. Each replaces its file atomically:
// a failed or cancelled export leaves whatever stood at the path before.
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
// titles, then every data row, every column.
ExportResult writeCsvFile(const GridModel& grid, const QString& path);
