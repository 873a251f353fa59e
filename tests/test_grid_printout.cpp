// A grid on paper: the PDF of the whole journal and of the due list, read back
// as text, and the CSV export read back as records.
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include "csv_reader.h"
#include "grid_export.h"
#include "grid_model.h"
#include "grid_printout.h"
#include "pdf_text.h"
#include "small_journal.h"

namespace {

// The due-list tests judge what is overdue and what falls in the 30-day window from this date,
// which is also the date printed in the heading.
const QDate kToday = SmallJournal::kToday;
using Journal = SmallJournal;

PrintHeading heading() {
    // The title and subtitle are printed as "title — subtitle" on each page, followed by the date.
    return {QStringLiteral("Журнал учета ЭКЛЗ (kvelta)"), QStringLiteral("текущий год"), kToday};
}

// Whether words stand in text in this order.
bool inOrder(const QString& text, const QStringList& words) {
    // Each search starts after the end of the previous match, so the words must appear in this
    // order and cannot overlap. Callers add a trailing space, as in "R1 ", so that "R1" is not
    // found inside "R10".
    qsizetype at = 0;
    for (const QString& word : words) {
        at = text.indexOf(word, at);
        if (at < 0)
            return false;
        at += word.size();
    }
    return true;
}

QStringList numbered(const QString& stem, int n) {
    QStringList words;
    for (int i = 1; i <= n; ++i)
        words << stem + QStringLiteral("%1").arg(i, 4, 10, QLatin1Char('0'));
    return words;
}

}  // namespace

class TestGridPrintout : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase();
    void wholeJournalHoldsEveryRow();
    void dueListHoldsDueRowsInDeadlineOrder();
    void emptyDueListKeepsSummaryAndTitles();
    void titlesAndFooterOnEveryPage();
    void orientationFollowsTheColumns_data();
    void orientationFollowsTheColumns();
    void longCellWrapsWhole();
    void cellsBreakBetweenWordsNotInsideNumbers();
    void rowTallerThanPageGoesOnOverTheNext();
    void cancelLeavesTheFileAsItWas();
    void unwritableFileIsReported();
    void csvReadsBackAsTheGrid();

  private:
    QString pdf(const GridPrintout& printout) {
        // Each call writes a new numbered file in the temporary directory. On failure it logs the
        // error and returns an empty path, which callers check with isEmpty().
        const QString path = dir_.filePath(QStringLiteral("out%1.pdf").arg(++files_));
        const ExportResult result = writePdfFile(printout, path, QStringLiteral("kvelta"));
        if (!result.ok)
            qWarning("%s", qPrintable(result.error));
        return result.ok ? path : QString();
    }

    // The directory and every file written to it are removed with the test object.
    QTemporaryDir dir_;
    int files_ = 0;
};

void TestGridPrintout::initTestCase() {
    QVERIFY(dir_.isValid());
}

void TestGridPrintout::wholeJournalHoldsEveryRow() {
    SKIP_WITHOUT_PDF_TOOLS();
    Journal j;
    // The fourth row has empty cells; contains("") is true for them, so the loop below checks only
    // the non-empty texts.
    j.fill({{"N-101", "ООО «Ромашка»", "01.12.2026", "касса у входа"},
            {"N-102", "ИП Петров", "20.12.2026", ""},
            {"N-103", "ЗАО Восток", "01.06.2027", "ремонт"},
            {"N-104", "", "", "без срока"}});
    GridPrintout printout(j.grid, PrintScope::WholeJournal, heading());
    const QString path = pdf(printout);
    QVERIFY(!path.isEmpty());
    const QStringList pages = pdf_text::pages(path);
    QCOMPARE(pages.size(), 1);
    const QString& page = pages[0];
    for (int r = 1; r < j.grid.rows(); ++r) {
        for (int c = 0; c < j.grid.cols(); ++c)
            QVERIFY2(page.contains(j.grid.cellText(r, c)), qPrintable(j.grid.cellText(r, c)));
    }
    QVERIFY(inOrder(page, {"N-101", "N-102", "N-103", "N-104"}));
    QVERIFY(page.contains(QStringLiteral("Журнал учета ЭКЛЗ (kvelta) — текущий год")));
    QVERIFY(page.contains(QStringLiteral("13.12.2026")));
    // "стр. 1 из 1" is the page footer, giving the page number and the page count.
    QVERIFY(page.contains(QStringLiteral("стр. 1 из 1")));
    // the whole journal has no state column and no summary
    QVERIFY(!page.contains(QStringLiteral("Просрочено")));
    QVERIFY(!page.contains(QStringLiteral("просрочен")));
}

void TestGridPrintout::dueListHoldsDueRowsInDeadlineOrder() {
    SKIP_WITHOUT_PDF_TOOLS();
    Journal j;
    // Three deadlines are before the heading date (5.11, and 01.12 twice) and two fall within 30
    // days (13.12, the same day, and 10.1.2027, 28 days later). A2 is further out and A4 is not a
    // date, so both are left out. The due rows are ordered by deadline, with A3 before A7 on the
    // same day in input order, and short dates are printed padded, as in "до 10.01.2027".
    j.fill({{"A1", "near, later", "10.1.2027"},
            {"A2", "not due", "01.06.2027"},
            {"A3", "overdue, later", "01.12.2026"},
            {"A4", "no date", "скоро"},
            {"A5", "overdue, first", "5.11.2026"},
            {"A6", "near, first", "13.12.2026"},
            {"A7", "overdue, same day as the third", "01.12.2026"}});
    GridPrintout printout(j.grid, PrintScope::DueOnly, heading());
    // The printout's rowCount() counts only the due rows.
    QCOMPARE(printout.rowCount(), 5);
    const QString path = pdf(printout);
    QVERIFY(!path.isEmpty());
    const QStringList pages = pdf_text::pages(path);
    QCOMPARE(pages.size(), 1);
    const QString& page = pages[0];
    QVERIFY(page.contains(QStringLiteral("Просрочено: 3. В ближайшие 30 дней: 2.")));
    QVERIFY(inOrder(page, {"Просрочено", "Срок", "A5", "A3", "A7", "A6", "A1"}));
    QVERIFY(!page.contains(QStringLiteral("A2")));
    QVERIFY(!page.contains(QStringLiteral("A4")));
    const QList<QPair<QString, QString>> states = {{"A5", "просрочен"},
                                                   {"A3", "просрочен"},
                                                   {"A7", "просрочен"},
                                                   {"A6", "до 13.12.2026"},
                                                   {"A1", "до 10.01.2027"}};
    for (const auto& [id, state] : states) {
        // Each id must appear on exactly one line, and that line must start with its state text,
        // so the state column is printed first.
        const QStringList lines = pdf_text::linesWith(page, id);
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines[0].trimmed().startsWith(state), qPrintable(lines[0]));
    }
}

void TestGridPrintout::emptyDueListKeepsSummaryAndTitles() {
    SKIP_WITHOUT_PDF_TOOLS();
    Journal j;
    j.fill({{"B1", "later", "01.06.2027"}});
    GridPrintout printout(j.grid, PrintScope::DueOnly, heading());
    // With no due rows, the single page still carries the zero summary and the column titles.
    QCOMPARE(printout.rowCount(), 0);
    const QStringList pages = pdf_text::pages(pdf(printout));
    QCOMPARE(pages.size(), 1);
    QVERIFY(pages[0].contains(QStringLiteral("Просрочено: 0. В ближайшие 30 дней: 0.")));
    QVERIFY(pages[0].contains(QStringLiteral("Организация")));
    QVERIFY(!pages[0].contains(QStringLiteral("B1")));
}

void TestGridPrintout::titlesAndFooterOnEveryPage() {
    SKIP_WITHOUT_PDF_TOOLS();
    Journal j;
    QList<QStringList> rows;
    // 400 rows are enough to force more than three pages.
    for (int i = 1; i <= 400; ++i)
        rows << QStringList{QStringLiteral("R%1").arg(i), QStringLiteral("организация %1").arg(i)};
    j.fill(rows);
    GridPrintout printout(j.grid, PrintScope::WholeJournal, heading());
    const QString path = pdf(printout);
    const QStringList pages = pdf_text::pages(path);
    const int count = int(pages.size());
    QVERIFY(count > 3);
    // The page count worked out before printing must equal both the pages of extracted text and
    // the PDF's own page count.
    QCOMPARE(printout.pageCount(), count);
    QCOMPARE(pdf_text::info(path).pages, count);
    QString all;
    for (int n = 1; n <= count; ++n) {
        const QString& page = pages[n - 1];
        QVERIFY2(page.contains(QStringLiteral("Организация")), qPrintable(QString::number(n)));
        QVERIFY(page.contains(QStringLiteral("Примечание")));
        QVERIFY(page.contains(QStringLiteral("Журнал учета ЭКЛЗ (kvelta) — текущий год")));
        QVERIFY(page.contains(QStringLiteral("стр. %1 из %2").arg(n).arg(count)));
        all += page;
    }
    // every row once, in order, none cut between pages
    for (int i = 1; i <= 400; ++i)
        QCOMPARE(all.count(QRegularExpression(QStringLiteral("\\bR%1\\b").arg(i))), 1);
    QVERIFY(inOrder(all, {"R1 ", "R200 ", "R400 "}));
}

void TestGridPrintout::orientationFollowsTheColumns_data() {
    QTest::addColumn<int>("columns");
    QTest::addColumn<bool>("landscape");
    QTest::newRow("seven columns") << 7 << false;
    QTest::newRow("fourteen columns") << 14 << false;
    QTest::newRow("fifteen columns") << 15 << true;
    QTest::newRow("twenty columns") << 20 << true;
}

void TestGridPrintout::orientationFollowsTheColumns() {
    SKIP_WITHOUT_PDF_TOOLS();
    QFETCH(int, columns);
    QFETCH(bool, landscape);
    QStringList segments;
    for (int c = 0; c < columns; ++c)
        segments << QStringLiteral("^Колонка %1").arg(c + 1);
    // every column at the grid's default width, 960 twips: fourteen fit a
    // portrait page at three quarters of their size, fifteen do not
    Journal j(segments.join(QLatin1Char('|')));
    j.fill({{"x"}});
    GridPrintout printout(j.grid, PrintScope::WholeJournal, heading());
    QCOMPARE(printout.landscape(), landscape);
    const pdf_text::Info info = pdf_text::info(pdf(printout));
    QCOMPARE(info.landscape(), landscape);
    // The long side must be that of A4, 841.89 points, whichever way the page is turned.
    QVERIFY(qAbs(std::max(info.width, info.height) - 841.89) < 1);
}

void TestGridPrintout::longCellWrapsWhole() {
    SKIP_WITHOUT_PDF_TOOLS();
    Journal j;
    const QStringList words = numbered(QStringLiteral("слово"), 60);
    // A single cell holding 60 words must wrap within its column onto more than five lines, stay
    // on one page, and keep its words in order.
    j.fill({{"L1", words.join(QLatin1Char(' ')), "", "конец"}});
    const QStringList pages =
        pdf_text::pages(pdf(GridPrintout(j.grid, PrintScope::WholeJournal, heading())));
    QCOMPARE(pages.size(), 1);
    QVERIFY(inOrder(pages[0], words));
    // spread over lines of its own column
    QVERIFY(pdf_text::linesWith(pages[0], QStringLiteral("слово")).size() > 5);
    QVERIFY(pages[0].contains(QStringLiteral("конец")));
}

void TestGridPrintout::cellsBreakBetweenWordsNotInsideNumbers() {
    SKIP_WITHOUT_PDF_TOOLS();
    // the contracts' journal: fourteen columns, some narrow, on landscape pages
    Journal j(QStringLiteral(
        "^№ дог.|^Наименование организации |^Юридический   адрес   |^ИНН орг.     "
        "|^Модель   ККМ   |^№   ККМ     |^СВК ГР    |^СВК СО    |^Примечание        "
        "|^        Оплата   |^  Механик  |^Начало дог. |^Окончание дог.|^Пролонгация "));
    // The numbers mix slashes with long runs of digits. Every run of digits found in the body must
    // be one of their runs or be at most four digits long, which allows for dates and page
    // numbers. A run broken inside a number of five or more digits therefore shows up as a run
    // that is not in the set.
    const QStringList numbers{"4114228920/27", "158/1/7", "000658303682", "09578969"};
    j.fill({{numbers[1], "ООО Ромашка", "г. Город, ул. Улица, д. 1", numbers[0], "Модель",
             numbers[2], numbers[3], "", "", "", "", "01.01.2026", "31.12.2026", "31.12.2027"},
            {"159/22/333", "ИП Иванов", "", "7701234567/770101001"}});
    const QStringList pages =
        pdf_text::pages(pdf(GridPrintout(j.grid, PrintScope::WholeJournal, heading())));
    QCOMPARE(pages.size(), 1);
    // every run of digits on the page is one of the numbers' own runs
    QSet<QString> runs;
    const QRegularExpression digits(QStringLiteral("\\d+"));
    for (const QString& number : numbers + QStringList{"159/22/333", "7701234567/770101001"}) {
        for (const QRegularExpressionMatch& m : digits.globalMatch(number))
            runs.insert(m.captured());
    }
    // The body is the text from the last column title onward, so the titles before it are not
    // scanned for digits.
    const QString body = pages[0].mid(pages[0].indexOf(QStringLiteral("Пролонгац")));
    for (const QRegularExpressionMatch& m : digits.globalMatch(body)) {
        QVERIFY2(runs.contains(m.captured()) || m.captured().size() <= 4,
                 qPrintable(m.captured() + QStringLiteral(" in\n") + body));
    }
    // Each long run must also appear unbroken somewhere in the body.
    for (const char* whole : {"4114228920", "000658303682", "09578969", "7701234567"})
        QVERIFY2(body.contains(QLatin1String(whole)), whole);
    // the titles break between words
    for (const char* title : {"Пролонгация", "Окончание", "Наименование", "организации"})
        QVERIFY2(pages[0].contains(QString::fromUtf8(title)), title);
}

void TestGridPrintout::rowTallerThanPageGoesOnOverTheNext() {
    SKIP_WITHOUT_PDF_TOOLS();
    Journal j;
    // 1500 words make a single cell taller than a page, so it must go on over the next page, with
    // T2 printed after it.
    const QStringList words = numbered(QStringLiteral("w"), 1500);
    j.fill({{"T1", words.join(QLatin1Char(' '))}, {"T2", "после"}});
    const QStringList pages =
        pdf_text::pages(pdf(GridPrintout(j.grid, PrintScope::WholeJournal, heading())));
    QVERIFY(pages.size() >= 2);
    QVERIFY(inOrder(pages.join(QString()), words + QStringList{"T2", "после"}));
    for (qsizetype n = 0; n < pages.size(); ++n)
        QVERIFY(pages[n].contains(QStringLiteral("стр. %1 из %2").arg(n + 1).arg(pages.size())));
}

void TestGridPrintout::cancelLeavesTheFileAsItWas() {
    // This test does not call SKIP_WITHOUT_PDF_TOOLS, unlike the content tests above; 300 rows
    // give several pages, so the callback runs more than once.
    Journal j;
    QList<QStringList> rows;
    for (int i = 0; i < 300; ++i)
        rows << QStringList{QString::number(i)};
    j.fill(rows);
    GridPrintout printout(j.grid, PrintScope::WholeJournal, heading());
    const QString path = dir_.filePath(QStringLiteral("kept.pdf"));
    {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("old bytes");
    }
    QList<int> seen;
    const ExportResult result =
        writePdfFile(printout, path, QStringLiteral("kvelta"), [&](int page, int pages) {
            seen << page;
            Q_UNUSED(pages);
            // The callback receives the page number and the page count; returning false at page 2
            // cancels, so page 2 is the last one seen.
            return page < 2;
        });
    QVERIFY(result.cancelled);
    QVERIFY(!result.ok);
    QCOMPARE(seen.last(), 2);
    QFile old(path);
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("old bytes"));
    // The check includes hidden files, so the only entry starting with "kept.pdf" is the original
    // file, with nothing else of that name left beside it.
    QCOMPARE(QDir(dir_.path()).entryList({"kept.pdf*"}, QDir::Files | QDir::Hidden).size(), 1);
}

void TestGridPrintout::unwritableFileIsReported() {
    Journal j;
    j.fill({{"1"}});
    // The folder does not exist, so both writers must fail, report no cancellation, and give an
    // error that starts with the fixed message and, for the PDF, names the native path.
    const QString path = dir_.filePath(QStringLiteral("no such folder/out.pdf"));
    const ExportResult pdfResult = writePdfFile(
        GridPrintout(j.grid, PrintScope::WholeJournal, heading()), path, QStringLiteral("kvelta"));
    QVERIFY(!pdfResult.ok && !pdfResult.cancelled);
    QVERIFY(pdfResult.error.startsWith(QStringLiteral("Не удалось записать файл")));
    QVERIFY(pdfResult.error.contains(QDir::toNativeSeparators(path)));
    const ExportResult csvResult = writeCsvFile(j.grid, dir_.filePath("no such folder/out.csv"));
    QVERIFY(!csvResult.ok);
    QVERIFY(csvResult.error.startsWith(QStringLiteral("Не удалось записать файл")));
}

void TestGridPrintout::csvReadsBackAsTheGrid() {
    Journal j;
    // The fields include quotes, a comma, a semicolon, a line break and empty cells, and all of
    // them must read back unchanged.
    j.fill({{"1", "ООО \"Альфа, Бета\"", "01.12.2026", "a;b"},
            {"2", "", "", ""},
            {"3", "ИП Ёжиков", "5.1.2027", "многострочный\nтекст"}});
    // the grid as it stands: a moved column and a sort
    QVERIFY(j.grid.moveColumn(3, 0));
    const QString path = dir_.filePath(QStringLiteral("grid.csv"));
    QVERIFY(writeCsvFile(j.grid, path).ok);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    bool ok = false;
    const QList<QStringList> records = readCsvRecords(file.readAll(), &ok);
    QVERIFY(ok);
    // One record is expected per grid row, with the header as record 0.
    QCOMPARE(records.size(), j.grid.rows());
    QCOMPARE(records[0], (QStringList{"Примечание", "Номер", "Организация", "Окончание"}));
    for (int r = 1; r < j.grid.rows(); ++r) {
        QStringList row;
        for (int c = 0; c < j.grid.cols(); ++c)
            row << j.grid.cellText(r, c);
        QCOMPARE(records[r], row);
    }
}

QTEST_MAIN(TestGridPrintout)
#include "test_grid_printout.moc"
