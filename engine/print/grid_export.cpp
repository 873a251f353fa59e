#include "grid_export.h"

#include <QDir>
#include <QFileInfo>
#include <QPdfWriter>
#include <QSaveFile>

#include "csv_writer.h"
#include "grid_model.h"

#ifdef JOURNALS_HAVE_XLSX
#include <xlsxwriter.h>

#include <QTemporaryFile>

#include "cp1251.h"
#include "grid_colours.h"
#include "short_date.h"
#endif

namespace {

ExportResult failed(const QString& path, const QString& why) {
    ExportResult result;
    result.error =
        QStringLiteral("Не удалось записать файл %1: %2").arg(QDir::toNativeSeparators(path), why);
    return result;
}

// Why the file at path could not be opened for writing: a folder that is
// missing is named, else the system's reason.
QString openError(const QString& path, const QFileDevice& file) {
    const QDir folder = QFileInfo(path).absoluteDir();
    if (!folder.exists()) {
        return QStringLiteral("папка %1 не существует")
            .arg(QDir::toNativeSeparators(folder.absolutePath()));
    }
    return file.errorString();
}

// Makes the export written into file whole in its place.
ExportResult committed(QSaveFile& file, const QString& path) {
    if (!file.commit())
        return failed(path, file.errorString());
    ExportResult result;
    result.ok = true;
    return result;
}

// Drops what was written into file, saying why.
ExportResult dropped(QSaveFile& file, const QString& path, const QString& why) {
    file.cancelWriting();
    return failed(path, why);
}

}  // namespace

QStringList exportTitles(const GridModel& grid) {
    QStringList titles;
    for (int c = 0; c < grid.cols(); ++c)
        titles << grid.cellText(0, c).simplified();
    return titles;
}

ExportResult writePdfFile(const GridPrintout& printout, const QString& path, const QString& title,
                          const PrintProgress& progress) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return failed(path, openError(path, file));
    PrintResult printed = PrintResult::Failed;
    {
        QPdfWriter writer(&file);
        writer.setTitle(title);
        writer.setCreator(title);
        writer.setPageLayout(printout.pageLayout());
        printed = printout.print(writer, progress);
    }
    if (printed == PrintResult::Cancelled) {
        file.cancelWriting();
        ExportResult result;
        result.cancelled = true;
        return result;
    }
    if (printed == PrintResult::Failed)
        return dropped(file, path, QStringLiteral("страницы не удалось нарисовать"));
    return committed(file, path);
}

ExportResult writeCsvFile(const GridModel& grid, const QString& path, char separator) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return failed(path, openError(path, file));
    const bool written = writeCsv(
        grid.cells(), 1, exportTitles(grid),
        [&](const char* data, qsizetype size) { return file.write(data, size) == size; },
        separator);
    if (!written)
        return dropped(file, path, file.errorString());
    return committed(file, path);
}

#ifdef JOURNALS_HAVE_XLSX

namespace {

// What a sheet holds at most (Excel's limits).
constexpr int kSheetRows = 1048576;
constexpr int kSheetCols = 16384;
constexpr qsizetype kCellChars = 32767;
constexpr qsizetype kSheetNameChars = 31;
// Dates before this year stay text: the sheet's calendar starts in 1900 and
// counts a 29 February that never was.
constexpr int kFirstDateYear = 1901;
// Above this many bytes of sheet text the container needs the large-file
// extensions, which not every reader takes for small files.
constexpr qint64 kZip64Bytes = qint64(3) << 30;

// The grid's columns are sized for its 8.25-point text; a sheet's cells have
// 11-point text, so its columns are wider by as much, each in the grid's
// proportion, and what fits a cell on screen fits it in the sheet.
constexpr double kSheetTextScale = 11.0 / 8.25;
// Pixels of an A4 page's width, less the margins, at the sheet's 96 dots an
// inch: a sheet wider than this prints across the page.
constexpr int kPortraitPixels = 700;

// The fill of a cell: none, or the tint of a due row and of its deadline.
enum Fill { Plain, NearRow, NearCell, OverdueRow, OverdueCell, kFills };

lxw_color_t rgb(const QColor& colour) {
    return lxw_color_t(colour.rgb() & 0xFFFFFF);
}

// The cell formats: text and date, each in every fill.
struct CellFormats {
    lxw_format* text[kFills] = {};
    lxw_format* date[kFills] = {};

    explicit CellFormats(lxw_workbook* book) {
        const QColor fills[kFills] = {QColor(), GridColours::kNearRow, GridColours::kNearCell,
                                      GridColours::kOverdueRow, GridColours::kOverdueCell};
        for (int f = 0; f < kFills; ++f) {
            text[f] = workbook_add_format(book);
            format_set_num_format(text[f], "@");
            date[f] = workbook_add_format(book);
            format_set_num_format(date[f], "dd.mm.yyyy");
            if (fills[f].isValid()) {
                format_set_bg_color(text[f], rgb(fills[f]));
                format_set_bg_color(date[f], rgb(fills[f]));
            }
        }
    }
};

Fill fillOf(const DueMark& due, int c) {
    if (due.state == DueState::None)
        return Plain;
    const bool deadline = c == due.column;
    if (due.state == DueState::Overdue)
        return deadline ? OverdueCell : OverdueRow;
    return deadline ? NearCell : NearRow;
}

bool readDate(const CellText& text, ShortDate& date) {
    const bool read = text.isBytes() ? readShortDate(text.bytes(), text.size(), date)
                                     : readShortDate(text.units(), text.size(), date);
    return read && date.year >= kFirstDateYear;
}

qsizetype charsOf(const CellText& text) {
    // a byte is a character; UTF-16 units count as Excel counts them
    return text.size();
}

// Copies the finished workbook at from into the saved file.
bool copyInto(const QString& from, QSaveFile& to) {
    QFile file(from);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    QByteArray piece;
    constexpr qint64 kPiece = 1 << 20;
    while (!(piece = file.read(kPiece)).isEmpty()) {
        if (to.write(piece) != piece.size())
            return false;
    }
    return file.error() == QFileDevice::NoError;
}

// Keeps a text that looks like the workbook's escape of a character
// ("_x0041_") from being read as that character: its underscore is written
// as the escape of an underscore ("_x005F_"). The writer escapes the control
// characters itself.
void escapeEscapes(QByteArray& utf8) {
    const auto isHex = [](char ch) {
        return (ch >= '0' && ch <= '9') || (ch >= 'a' && ch <= 'f') || (ch >= 'A' && ch <= 'F');
    };
    qsizetype at = utf8.indexOf("_x");
    while (at >= 0) {
        if (at + 6 < utf8.size() && isHex(utf8[at + 2]) && isHex(utf8[at + 3]) &&
            isHex(utf8[at + 4]) && isHex(utf8[at + 5]) && utf8[at + 6] == '_') {
            utf8.insert(at + 1, "x005F_");
            at += 7;
        }
        at = utf8.indexOf("_x", at + 1);
    }
}

QString libraryError(lxw_error error) {
    return QString::fromUtf8(lxw_strerror(error));
}

}  // namespace

QString xlsxSheetName(const QString& name) {
    QString out = name;
    for (QChar& ch : out) {
        if (QStringView(u"[]:*?/\\").contains(ch))
            ch = QLatin1Char('_');
    }
    out.truncate(kSheetNameChars);
    while (out.startsWith(QLatin1Char('\'')))
        out.remove(0, 1);
    while (out.endsWith(QLatin1Char('\'')))
        out.chop(1);
    return out.isEmpty() ? QStringLiteral("Журнал") : out;
}

ExportResult writeXlsxFile(const GridModel& grid, const QString& path, const QString& sheetName) {
    const CellTable& cells = grid.cells();
    const int rows = cells.rowCount();
    const int cols = cells.columnCount();
    if (rows > kSheetRows) {
        return failed(path, QStringLiteral("в листе Excel помещается не больше %1 строк журнала")
                                .arg(kSheetRows - 1));
    }
    if (cols > kSheetCols) {
        return failed(
            path, QStringLiteral("в листе Excel помещается не больше %1 колонок").arg(kSheetCols));
    }
    for (int r = 1; r < rows; ++r) {
        for (int c = 0; c < cols; ++c) {
            if (charsOf(cells.cellText(r, c)) > kCellChars) {
                return failed(path, QStringLiteral("в строке %1 колонке %2 больше %3 знаков: "
                                                   "столько ячейка Excel не вмещает")
                                        .arg(r)
                                        .arg(c + 1)
                                        .arg(kCellChars));
            }
        }
    }

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return failed(path, openError(path, file));
    // the workbook writer makes its file by name: a temporary file beside
    // the export, copied into it once whole
    QTemporaryFile built(QFileInfo(path).absolutePath() + QStringLiteral("/.xlsx-XXXXXX"));
    if (!built.open())
        return dropped(file, path, built.errorString());
    built.close();

    lxw_workbook_options options = {};
    options.constant_memory = LXW_TRUE;
    options.use_zip64 = cells.storedBytes() * 2 + qint64(rows) * cols * 48 > kZip64Bytes;
    lxw_workbook* book =
        workbook_new_opt(QFile::encodeName(built.fileName()).constData(), &options);
    if (!book)
        return dropped(file, path, QStringLiteral("не удалось начать книгу Excel"));
    lxw_worksheet* sheet =
        workbook_add_worksheet(book, xlsxSheetName(sheetName).toUtf8().constData());
    const CellFormats formats(book);
    lxw_format* title = workbook_add_format(book);
    format_set_bold(title);
    format_set_num_format(title, "@");
    format_set_bg_color(title, rgb(GridColours::kHeaderBackground));

    int sheetPixels = 0;
    for (int c = 0; c < cols; ++c) {
        const int pixels = int(std::max(0, grid.colWidth(c)) / 15.0 * kSheetTextScale + 0.5);
        worksheet_set_column_pixels(sheet, lxw_col_t(c), lxw_col_t(c), uint32_t(pixels),
                                    formats.text[Plain]);
        sheetPixels += pixels;
    }
    worksheet_freeze_panes(sheet, 1, 0);
    // printed from the spreadsheet: A4, as wide as the page, the titles on
    // every page
    worksheet_set_paper(sheet, 9);
    if (sheetPixels > kPortraitPixels)
        worksheet_set_landscape(sheet);
    worksheet_fit_to_pages(sheet, 1, 0);
    worksheet_repeat_rows(sheet, 0, 0);
    if (cols > 0)
        worksheet_autofilter(sheet, 0, 0, lxw_row_t(std::max(rows - 1, 0)), lxw_col_t(cols - 1));

    lxw_error error = LXW_NO_ERROR;
    const QStringList titles = exportTitles(grid);
    QByteArray utf8;
    for (int c = 0; c < cols && error == LXW_NO_ERROR; ++c) {
        if (titles[c].isEmpty())
            continue;
        utf8 = titles[c].toUtf8();
        escapeEscapes(utf8);
        error = worksheet_write_string(sheet, 0, lxw_col_t(c), utf8.constData(), title);
    }
    for (int r = 1; r < rows && error == LXW_NO_ERROR; ++r) {
        const DueMark due = grid.dueMark(r);
        for (int c = 0; c < cols && error == LXW_NO_ERROR; ++c) {
            const CellText text = cells.cellText(r, c);
            const Fill fill = fillOf(due, c);
            if (text.isEmpty()) {
                // a due row is tinted whole, as in the grid
                if (fill != Plain)
                    error = worksheet_write_blank(sheet, lxw_row_t(r), lxw_col_t(c),
                                                  formats.text[fill]);
                continue;
            }
            ShortDate date;
            if (readDate(text, date)) {
                lxw_datetime when = {date.year, date.month, date.day, 0, 0, 0.0};
                error = worksheet_write_datetime(sheet, lxw_row_t(r), lxw_col_t(c), &when,
                                                 formats.date[fill]);
                continue;
            }
            utf8.resize(0);
            if (text.isBytes())
                cp1251::appendUtf8(text.byteView(), utf8);
            else
                utf8 = text.wideView().toUtf8();
            escapeEscapes(utf8);
            error = worksheet_write_string(sheet, lxw_row_t(r), lxw_col_t(c), utf8.constData(),
                                           formats.text[fill]);
        }
    }
    const lxw_error closed = workbook_close(book);
    if (error == LXW_NO_ERROR)
        error = closed;
    if (error != LXW_NO_ERROR)
        return dropped(file, path, libraryError(error));
    if (!copyInto(built.fileName(), file))
        return dropped(file, path, file.errorString());
    return committed(file, path);
}

#endif
