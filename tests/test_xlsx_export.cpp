// The Excel export of a grid read back by a reader of its own (openpyxl):
// every cell's text as the grid has it, short dates as dates, nothing a
// number or a formula, the title row bold, frozen and filtered, the columns
// in the grid's proportions, the due rows in the grid's tints, the sheet's
// name, and a failed export that leaves the file as it was.
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "grid_colours.h"
#include "grid_export.h"
#include "small_journal.h"
#include "test_files.h"
#include "workbook_reader.h"

namespace {

QString rgbOf(const QColor& colour) {
    return colour.name(QColor::HexRgb).mid(1).toUpper();
}

// Cell texts and how the workbook must hold them: as a date (shown as given
// in the second text) or as the same text.
struct Sample {
    const char* name;
    const char* text;
    const char* date;  // nullptr: a text cell
};

constexpr Sample kSamples[] = {
    {"serial number, leading zeros", "000658303682", nullptr},
    {"register number, leading zero", "09578969", nullptr},
    {"contract number like a day", "1/05", nullptr},
    {"contract number with slashes", "158/1/7", nullptr},
    {"taxpayer number", "4114228920/27", nullptr},
    {"formula", "=1+2", nullptr},
    {"plus", "+7 912 000-00-00", nullptr},
    {"minus", "-5", nullptr},
    {"at", "@SUM(A1)", nullptr},
    {"decimal comma", "1,5", nullptr},
    {"exponent", "1e5", nullptr},
    {"truth", "TRUE", nullptr},
    {"percent", "15%", nullptr},
    {"date", "25.12.2026", "25.12.2026"},
    {"date, one-digit day and month", "1.5.2026", "01.05.2026"},
    {"date, leap day", "29.02.2028", "29.02.2028"},
    {"no such day", "31.02.2026", nullptr},
    {"two-digit year", "01.05.26", nullptr},
    {"date with a space", " 01.05.2026", nullptr},
    {"date before the sheet's calendar", "01.05.1899", nullptr},
    {"date of 1900", "01.03.1900", nullptr},
    {"Cyrillic", "ООО «Ромашка» & Co <1>", nullptr},
    {"quotes", "\"кавычки\"", nullptr},
    {"control characters",
     "a\x01"
     "b\tc\x1f",
     nullptr},
    {"escape-like text", "_x0041_ и _x00e9__X", nullptr},
};

}  // namespace

class TestXlsxExport : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void cellKeepsItsText_data();
    void cellKeepsItsText();
    void titleRowIsBoldFrozenAndFiltered();
    void columnsKeepTheGridsProportions();
    void dueRowsHaveTheGridsTints();
    void sheetNameIsMadeFit_data();
    void sheetNameIsMadeFit();
    void whatASheetCannotHoldFailsAndKeepsTheFile();

  private:
    QTemporaryDir dir_;
    SmallJournal samples_;
    workbook::Sheet sheet_;  // of samples_, one sample a row in column 3
};

void TestXlsxExport::initTestCase() {
    QVERIFY(dir_.isValid());
    QList<QStringList> rows;
    for (const Sample& sample : kSamples)
        rows.append({QStringLiteral("S-%1").arg(rows.size()), QString(), QString(),
                     QString::fromUtf8(sample.text)});
    samples_.fill(rows);
    const QString path = dir_.filePath(QStringLiteral("samples.xlsx"));
    const ExportResult result = writeXlsxFile(samples_.grid, path, QStringLiteral("Журнал 2026"));
    QVERIFY2(result.ok, qPrintable(result.error));
    sheet_ = workbook::read(path);
    QVERIFY(sheet_.ok);
}

void TestXlsxExport::cellKeepsItsText_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("date");
    int row = 1;
    for (const Sample& sample : kSamples)
        QTest::newRow(sample.name) << row++ << QString::fromUtf8(sample.date);
}

void TestXlsxExport::cellKeepsItsText() {
    QFETCH(int, row);
    QFETCH(QString, date);
    QVERIFY(row < sheet_.rows.size());
    const workbook::Cell& cell = sheet_.rows[row][3];
    if (!date.isEmpty()) {
        QCOMPARE(cell.kind, QStringLiteral("d"));
        QCOMPARE(cell.text, date);
        QCOMPARE(cell.numberFormat, QStringLiteral("dd.mm.yyyy"));
        return;
    }
    QCOMPARE(cell.kind, QStringLiteral("s"));
    QCOMPARE(cell.text, samples_.grid.cellText(row, 3));
    QCOMPARE(cell.numberFormat, QStringLiteral("@"));
    // and the row's other cells
    QCOMPARE(sheet_.rows[row][0].text, samples_.grid.cellText(row, 0));
    QCOMPARE(sheet_.rows[row][1].kind, QString());
}

void TestXlsxExport::titleRowIsBoldFrozenAndFiltered() {
    QCOMPARE(sheet_.names, QStringList{QStringLiteral("Журнал 2026")});
    QCOMPARE(sheet_.rows.size(), samples_.grid.rows());
    QCOMPARE(workbook::texts(sheet_)[0], exportTitles(samples_.grid));
    for (const workbook::Cell& title : sheet_.rows[0]) {
        QVERIFY2(title.bold, qPrintable(title.text));
        QCOMPARE(title.kind, QStringLiteral("s"));
    }
    QVERIFY(!sheet_.rows[1][0].bold);
    QCOMPARE(sheet_.frozen, QStringLiteral("A2"));
    QCOMPARE(sheet_.filter, QStringLiteral("A1:D%1").arg(samples_.grid.rows()));
}

void TestXlsxExport::columnsKeepTheGridsProportions() {
    QCOMPARE(sheet_.widths.size(), samples_.grid.cols());
    // the sheet's widths in characters back in pixels, as spreadsheets count
    // them at their default font: 7 pixels a character, the cell's padding
    // counted in; the grid's pixels widened from its 8.25-point text to the
    // sheet's 11-point
    for (int c = 0; c < samples_.grid.cols(); ++c) {
        const double pixels = sheet_.widths[c] * 7;
        const double grid = samples_.grid.colWidth(c) / 15.0 * 11 / 8.25;
        QVERIFY2(qAbs(pixels - grid) <= 1,
                 qPrintable(QStringLiteral("column %1: %2 characters, %3 twips")
                                .arg(c)
                                .arg(sheet_.widths[c])
                                .arg(samples_.grid.colWidth(c))));
    }
}

void TestXlsxExport::dueRowsHaveTheGridsTints() {
    SmallJournal j;
    j.fill({{"D-1", "Просрочен", "01.12.2026", ""},
            {"D-2", "Скоро", "25.12.2026", ""},
            {"D-3", "Не скоро", "01.06.2027", ""}});
    const QString path = dir_.filePath(QStringLiteral("due.xlsx"));
    QVERIFY(writeXlsxFile(j.grid, path, QStringLiteral("Журнал 2026")).ok);
    const workbook::Sheet sheet = workbook::read(path);
    QVERIFY(sheet.ok);
    const QStringList overdue{rgbOf(GridColours::kOverdueRow), rgbOf(GridColours::kOverdueRow),
                              rgbOf(GridColours::kOverdueCell), rgbOf(GridColours::kOverdueRow)};
    const QStringList near{rgbOf(GridColours::kNearRow), rgbOf(GridColours::kNearRow),
                           rgbOf(GridColours::kNearCell), rgbOf(GridColours::kNearRow)};
    const QList<QStringList> expected{overdue, near, {"", "", "", ""}};
    for (int r = 1; r <= 3; ++r) {
        QStringList fills;
        for (const workbook::Cell& cell : sheet.rows[r])
            fills << cell.fill;
        // the empty note too: a due row is tinted whole
        QCOMPARE(sheet.rows[r][3].kind, QString());
        QCOMPARE(fills, expected[r - 1]);
    }
    QCOMPARE(sheet.rows[0][0].fill, rgbOf(GridColours::kHeaderBackground));
}

void TestXlsxExport::sheetNameIsMadeFit_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("sheet");
    QTest::newRow("journal") << "Журнал 2026"
                             << "Журнал 2026";
    QTest::newRow("archive") << "Архив 2009"
                             << "Архив 2009";
    QTest::newRow("forbidden characters") << "Архив 2009/10 [1]: *?\\"
                                          << "Архив 2009_10 _1__ ___";
    QTest::newRow("too long") << "Архив очень длинного имени за много лет"
                              << "Архив очень длинного имени за м";
    QTest::newRow("apostrophes at the ends") << "'Архив'"
                                             << "Архив";
    QTest::newRow("empty") << ""
                           << "Журнал";
}

void TestXlsxExport::sheetNameIsMadeFit() {
    QFETCH(QString, name);
    QFETCH(QString, sheet);
    QCOMPARE(xlsxSheetName(name), sheet);
    SmallJournal j;
    j.fill({{"1"}});
    const QString path = dir_.filePath(QStringLiteral("named.xlsx"));
    QVERIFY(writeXlsxFile(j.grid, path, name).ok);
    QCOMPARE(workbook::read(path).names, QStringList{sheet});
}

void TestXlsxExport::whatASheetCannotHoldFailsAndKeepsTheFile() {
    const QString path = dir_.filePath(QStringLiteral("kept.xlsx"));
    QVERIFY(writeFile(path, "before"));
    SmallJournal j;
    j.fill({{"1", QString(32768, QLatin1Char('x'))}});
    ExportResult result = writeXlsxFile(j.grid, path, QStringLiteral("Журнал 2026"));
    QVERIFY(!result.ok);
    QVERIFY2(result.error.contains(QStringLiteral("32767")), qPrintable(result.error));
    QCOMPARE(contents(path), QByteArray("before"));
    // the longest cell a sheet holds is written whole
    j.grid.setCellText(1, 1, QString(32767, QLatin1Char('y')));
    result = writeXlsxFile(j.grid, path, QStringLiteral("Журнал 2026"));
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(workbook::read(path).rows[1][1].text.size(), 32767);
    // a folder that does not exist
    result = writeXlsxFile(j.grid, dir_.filePath(QStringLiteral("missing/out.xlsx")),
                           QStringLiteral("Журнал 2026"));
    QVERIFY(!result.ok);
    QVERIFY2(result.error.contains(QStringLiteral("не существует")), qPrintable(result.error));
    // and no temporary file is left
    QCOMPARE(QDir(dir_.path()).entryList({QStringLiteral(".xlsx-*")}, QDir::Files | QDir::Hidden),
             QStringList());
}

QTEST_MAIN(TestXlsxExport)
#include "test_xlsx_export.moc"
