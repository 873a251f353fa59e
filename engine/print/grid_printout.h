// GridPrintout: a grid on paper, as it stands (unsaved edits, its column order
// and its sort), on any paged device: a printer, the print preview or a PDF.
//
// A4, in landscape when the grid's columns would not fit the width of a
// portrait page at a readable size. Columns take the page's width in the
// proportions of their widths in the grid (a column of width 0 is left out),
// the text as large as on screen or smaller with narrower columns;
// a long text wraps inside its cell, and a row taller than a page goes on
// over the next. Every page has the heading (the program, the journal and
// the date printed), the column titles and the footer «стр. N из M». Due rows
// are tinted lightly, their deadline cell a little more.
//
// The due list holds only the overdue and near rows, oldest deadline first
// (rows of one deadline in the grid's order), under the summary line of the
// counts, with a first column that tells each row's state in words, so that
// a black-and-white printer loses nothing.
//
// Pages are drawn one at a time: a first pass over the rows counts the pages,
// a second draws them; nothing is kept per page and nothing per row but the
// due list's order.
#pragma once

#include <QDate>
#include <QPageLayout>
#include <QString>
#include <functional>
#include <vector>

class GridModel;
class QPagedPaintDevice;

enum class PrintScope { WholeJournal, DueOnly };

struct PrintHeading {
    QString program;  // the program, e.g. "Журнал учета ЭКЛЗ (kvelta)"
    QString journal;  // the journal, e.g. "текущий год" or "архив 2009"
    QDate printed;    // the date printed
};

// Told how far the printing is: page 0 of 0 while the pages are counted, then
// page n of pages as page n is drawn. Returns false to cancel.
using PrintProgress = std::function<bool(int page, int pages)>;

enum class PrintResult { Done, Cancelled, Failed };

class GridPrintout {
  public:
    // The grid must stay unchanged while the printout lives.
    GridPrintout(const GridModel& grid, PrintScope scope, PrintHeading heading);

    // Below this share of its grid width a column is too narrow to read.
    static constexpr double kReadableScale = 0.75;
    // Size of the printed texts, in points, where the columns are as wide on
    // paper as in the grid; narrower columns take the text down with them to
    // kMinFontScale of it, and wrap it below that.
    static constexpr double kFontPoints = 8.0;
    static constexpr double kMinFontScale = 0.6;
    // The page margins, in millimetres.
    static constexpr double kMarginMm = 10.0;

    bool landscape() const { return landscape_; }
    // A4 with the printout's orientation and margins, for the device.
    QPageLayout pageLayout() const;
    // The rows the printout holds: every data row, or the due rows.
    int rowCount() const;
    // Grid row of printed row i (0-based), in the printout's order.
    int gridRow(int i) const;
    // The state column's text of printed row i of the due list.
    QString stateText(int i) const;

    // Draws every page on device in the device's own page layout. Failed when
    // the device cannot be painted on.
    PrintResult print(QPagedPaintDevice& device, const PrintProgress& progress = {}) const;
    // Pages of the last print().
    int pageCount() const { return pages_; }

    // The text of the footer of page n.
    static QString footerText(int page, int pages);

  private:
    struct Column {
        int gridCol = -1;  // -1: the state column of the due list
        int twips = 0;
        bool centered = false;
        QString title;
        int longestDigits = 0;  // the longest run of digits in the column's printed cells
    };
    struct DueRow {
        int row = 0;
        int64_t deadline = 0;
    };
    class Painter;

    const GridModel& grid_;
    PrintScope scope_;
    PrintHeading heading_;
    std::vector<Column> columns_;
    std::vector<DueRow> due_;
    bool landscape_ = false;
    mutable int pages_ = 0;
};
