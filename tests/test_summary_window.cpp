// The summary window through the real windows: opened by Ctrl+G and the
// grid's menu, counted over the grid and the archives (never the backups),
// hovering and clicking a bar, the rows behind it in the search window and
// opening one of them, saving and printing the page; and --summary FILE of
// the built programs, read back with pdftotext.
#include <QAction>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QHorizontalStackedBarSeries>
#include <QImage>
#include <QLabel>
#include <QLineSeries>
#include <QMenu>
#include <QPrinter>
#include <QStackedBarSeries>
#include <QTableView>
#include <QTableWidget>

#include "block_dates.h"
#include "command_line.h"
#include "cp1251.h"
#include "grid_colours.h"
#include "pdf_text.h"
#include "program_run.h"
#include "search_window.h"
#include "summary_window.h"
#include "test_files.h"
#include "window_fixture.h"

namespace {

// Builds journal folders on disk, opens the summary through the main window and drives it as a
// user would, then checks it by reading back the page's summary, its charts' sets and series, its
// notes' links and the search window's hits. SummaryFixture writes a dorvik journal, a 2025
// archive and a backup, then presses CmdZagruz, so every dorvik test starts from the same five
// contracts. Most tests chain open(), which counts, with listed(), which reads the rows behind a
// bar, point or link. The kvelta tests write their own folder, and the last test runs the built
// program with --summary and reads its PDF through pdf_text, waiting at most kRunTimeoutMs.
constexpr int kRunTimeoutMs = 60000;

// A journal's bytes: cells split at ',', records at '|'.
QByteArray journal(const QStringList& records) {
    QByteArray bytes;
    for (const QString& record : records)
        bytes += win1251(record.split(QLatin1Char(',')).join(QLatin1Char(';'))) + ";\r\n";
    return bytes;
}

// A dorvik contract: number, mechanic, start, end, prolongation.
QString contract(const QString& number, const QString& mechanic, const QString& start,
                 const QString& end, const QString& prolonged = QString()) {
    // Fourteen empty fields, so indexes 10 to 13 exist to be assigned; fields left unset stay
    // empty cells, and the joined record has thirteen commas for journal() to turn into
    // semicolons.
    QStringList fields(14);
    fields[0] = number;
    fields[1] = QStringLiteral("ООО ") + number;
    fields[10] = mechanic;
    fields[11] = start;
    fields[12] = end;
    // Field 13 is the grid column a prolongation hit opens in, and field 11 is the column a
    // start-date hit opens in, as the tests below expect.
    fields[13] = prolonged;
    return fields.join(QLatin1Char(','));
}

// dorvik on 15.11.2026, with its journal, an archive year and a backup that
// the summary must not count.
struct SummaryFixture : WindowFixture {
    SummaryFixture() : WindowFixture(QStringLiteral("dorvik")) {
        // Fixing today at 15.11.2026 makes November the first due month, so the expected counts
        // hold whatever day the tests run.
        services.setToday(QDate(2026, 11, 15));
        // D-2's end, 01.01.2026, has already passed, yet the contract counts by its prolongation;
        // D-4 starts on 31.12.2025, which puts one grid contract into 2025 beside the archive's
        // two.
        writeFile(path("dorvik.csv"),
                  journal({contract("D-1", "Петров", "03.01.2026", "20.12.2026"),
                           contract("D-2", "Иванов", "10.02.2026", "01.01.2026", "05.12.2026"),
                           contract("D-3", "Петров", "11.02.2026", "15.01.2027"),
                           contract("D-4", "Иванов", "31.12.2025", "01.10.2026"),
                           contract("D-5", "Петров", "нет", "когда-нибудь")}));
        writeFile(path("Archive/2025.csv"),
                  journal({contract("A-1", "Петров", "15.03.2025", "15.03.2026"),
                           contract("A-2", "Иванов", "16.03.2025", "16.03.2026")}));
        // The backup's 01.01.2001 start marks it: a count that read Backup would add a year 2001.
        writeFile(path("Backup/dorvik.csv.1"),
                  journal({contract("B-1", "Петров", "01.01.2001", "20.12.2026")}));
        // Pressed only after all three files exist, so the grid holds dorvik.csv's five contracts
        // as rows 1 to 5 before any test opens the summary.
        press("CmdZagruz");
    }

    // name may hold a subfolder, as in "Archive/2025.csv".
    QString path(const QString& name) const { return folder.path() + QLatin1Char('/') + name; }

    // Ctrl+G on the grid; waits until the count has ended.
    SummaryWindow* open() {
        // Sent to the grid view, so the shortcut is handled as a user's key press would be.
        QTest::keyClick(view(), Qt::Key_G, Qt::ControlModifier);
        SummaryWindow* w = window->summaryWindow();
        // A missing window, or a count still running after 20 seconds, both give nullptr, so a
        // test's QVERIFY(w) catches either case.
        if (w && !QTest::qWaitFor([w] { return !w->counter().isRunning(); }, 20000))
            return nullptr;
        return w;
    }

    // The grid's first cell of each row a search result points at.
    QStringList listed() {
        SearchWindow* search = window->searchWindow();
        QStringList out;
        // With no search window nothing was listed, and the empty list fails any comparison with
        // the expected rows.
        if (!search)
            return out;
        const SearchResults& results = *search->search().results();
        for (int i = 0; i < results.count(); ++i) {
            const SearchHit& hit = results.hit(i);
            // Each hit becomes label/row/column title/text, e.g. "текущий год (в окне)/1/Окончание
            // дог./20.12.2026" for D-1's end date; the row is the grid's row, and the label tells
            // the journal in the grid from an archive read from disk.
            out << QStringLiteral("%1/%2/%3/%4")
                       .arg(results.journals()[hit.journal].label)
                       .arg(hit.row)
                       .arg(results.columnTitle(hit), hit.text);
        }
        return out;
    }
};

// Where bar i of set of the chart in view stands, in the view's viewport.
QPoint barCentre(QChartView* view, QBarSet* set, int i) {
    QChart* chart = view->chart();
    // Positions are mapped against the chart's first series, the same series dueSet reads its bars
    // from.
    QAbstractSeries* series = chart->series().first();
    // x is the bar's category index and y is half its value, the middle of a bar that starts at
    // zero: December's two contracts at index 2 give (2, 1). The point goes from chart to scene to
    // the view's viewport coordinates, which mouse events on the viewport use.
    const QPointF inChart = chart->mapToPosition(QPointF(i, set->at(i) / 2), series);
    return view->mapFromScene(chart->mapToScene(inChart));
}

// Moves the mouse over the chart's viewport to pos, no button held.
void moveMouse(QChartView* view, QPoint pos) {
    QWidget* viewport = view->viewport();
    QMouseEvent move(QEvent::MouseMove, pos, viewport->mapToGlobal(pos), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    // Sent synchronously to the viewport with no button held, so it is a hover; the QTRY checks
    // then wait for the page to update its hover text.
    QCoreApplication::sendEvent(viewport, &move);
}

QBarSet* dueSet(QChartView* view, int set) {
    // Null when the first series is not a stacked bar series or the set index is out of range,
    // since QList::value returns a null pointer then. Set 0 carries the overdue tint and set 1 the
    // near tint.
    auto* series = qobject_cast<QStackedBarSeries*>(view->chart()->series().first());
    return series ? series->barSets().value(set) : nullptr;
}

}  // namespace

// QtTest runs each private slot as a test; a slot ending in _data supplies the rows for the slot
// of the same name.
class TestSummaryWindow : public QObject {
    Q_OBJECT

  private slots:
    void opensFromTheGridMenuAndCtrlG();
    void countsTheGridAndTheArchives();
    void hoverNamesTheMonthAndClickListsTheRows();
    void countsOfTheNotesListTheirRows();
    void linesAndValuesListTheirRows();
    void kveltaModelsListTheirRows();
    void savesAndPrintsThePage();
    void stopEndsTheCount();

    void commandLineForms_data();
    void commandLineForms();
    void summaryFileOfTheBuiltProgram_data();
    void summaryFileOfTheBuiltProgram();
};

void TestSummaryWindow::opensFromTheGridMenuAndCtrlG() {
    SummaryFixture f;
    // Found by object name, so renaming SummaryAction or SearchAction breaks the menu-order check
    // below.
    QAction* action = f.window->findChild<QAction*>(QStringLiteral("SummaryAction"));
    QVERIFY(action);
    QVERIFY(f.window->gridMenu()->actions().contains(action));
    // beside the search
    const QList<QAction*> menu = f.window->gridMenu()->actions();
    QCOMPARE(menu.indexOf(action),
             menu.indexOf(f.window->findChild<QAction*>(QStringLiteral("SearchAction"))) + 1);
    QCOMPARE(action->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_G));
    // Triggering the action directly covers the menu path; Ctrl+G is covered by the other tests
    // through open().
    action->trigger();
    SummaryWindow* w = f.window->summaryWindow();
    QVERIFY(w);
    QVERIFY(w->isVisible());
    QTRY_VERIFY_WITH_TIMEOUT(!w->counter().isRunning(), 20000);
    // Two journals: the grid's and Archive/2025.csv; the backup is not among them.
    QCOMPARE(w->statusText(), QStringLiteral("Прочитано журналов: 2."));
    // the program's windows close with the main one, or the program would
    // not end
    f.window->openSearchWindow();
    QVERIFY(f.window->searchWindow()->isVisible());
    QVERIFY(f.window->close());
    QVERIFY(!w->isVisible());
    QVERIFY(!f.window->searchWindow()->isVisible());
}

void TestSummaryWindow::countsTheGridAndTheArchives() {
    SummaryFixture f;
    SummaryWindow* w = f.open();
    QVERIFY(w);
    const JournalSummary& s = w->page()->summary();
    // D-4 ended before November; D-2's prolongation and D-1 end in December,
    // D-3 in January; D-5 has no date
    QCOMPARE(s.overdue.size(), size_t(1));
    // dueMonths[0] is November, the month of the fixed today, and holds nothing; [1] is December
    // and [2] January.
    QCOMPARE(s.dueMonths[0].size(), size_t(0));
    QCOMPARE(s.dueMonths[1].size(), size_t(2));
    QCOMPARE(s.dueMonths[2].size(), size_t(1));
    QCOMPARE(s.dueUndated.size(), size_t(1));
    // new contracts: this year's from the grid, 2025's from the archive and
    // the grid, never the backup's 2001
    QCOMPARE(s.years.size(), size_t(2));
    // Months are indexed from zero: [2] is March, where A-1 and A-2 start, and [11] is December,
    // where D-4 starts; 2026's [1] is February, with D-2 and D-3.
    QCOMPARE(s.years.at(2025)[2].size(), size_t(2));
    QCOMPARE(s.years.at(2025)[11].size(), size_t(1));
    QCOMPARE(s.years.at(2026)[1].size(), size_t(2));
    // D-5's start, "нет", makes it the one undated start.
    QCOMPARE(s.datedUndated.size(), size_t(1));
    // mechanics, the busiest first
    QCOMPARE(s.categories.size(), size_t(2));
    QCOMPARE(s.categories[0].text, QStringLiteral("Петров"));
    QCOMPARE(s.categories[0].total(), qsizetype(3));
    // The note's December count is written as a link, and later tests activate such links by their
    // href.
    QVERIFY(w->page()->dueNote()->text().contains(QStringLiteral("декабрь 2026: <a")));
}

void TestSummaryWindow::hoverNamesTheMonthAndClickListsTheRows() {
    SummaryFixture f;
    SummaryWindow* w = f.open();
    QVERIFY(w);
    QVERIFY(QTest::qWaitForWindowExposed(w));
    QChartView* chart = w->page()->dueChart();
    // December is the second month, near: in the near tint's set
    QBarSet* near = dueSet(chart, 1);
    QVERIFY(near);
    QCOMPARE(near->color(), GridColours::kNearCell);
    // Index 0 is the overdue bar and the months follow from index 1, so December, which is
    // dueMonths[1], stands at index 2.
    QCOMPARE(near->at(2), 2.0);
    QCOMPARE(dueSet(chart, 0)->color(), GridColours::kOverdueCell);
    QCOMPARE(dueSet(chart, 0)->at(0), 1.0);
    const QPoint december = barCentre(chart, near, 2);
    moveMouse(chart, december);
    // The hover text names the month and its count with the plural form, "2 договора", against "1
    // договор" for a single contract.
    QTRY_COMPARE(w->page()->hoverText(), QStringLiteral("декабрь 2026: 2 договора"));
    moveMouse(chart, barCentre(chart, dueSet(chart, 0), 0));
    QTRY_COMPARE(w->page()->hoverText(), QStringLiteral("просрочено: 1 договор"));

    // Clicking December opens the search window with that bar's rows in row order: D-1's end and
    // D-2's prolongation, each under the column that set its month.
    QTest::mouseClick(chart->viewport(), Qt::LeftButton, {}, december);
    SearchWindow* search = f.window->searchWindow();
    QVERIFY(search);
    QTRY_VERIFY(search->isVisible());
    QCOMPARE(f.listed(), (QStringList{"текущий год (в окне)/1/Окончание дог./20.12.2026",
                                      "текущий год (в окне)/2/Пролонгация/05.12.2026"}));
    QVERIFY(search->countText().startsWith(QStringLiteral("декабрь 2026: 2 договора")));
    // the second opens as a search result does
    QTest::keyClick(search->resultList(), Qt::Key_Down);
    QTest::keyClick(search->resultList(), Qt::Key_Return);
    // Opening the second hit moves the grid to row 2, column 13, the prolongation field that
    // contract() fills.
    QCOMPARE(f.grid().row(), 2);
    QCOMPARE(f.grid().col(), 13);
}

void TestSummaryWindow::countsOfTheNotesListTheirRows() {
    SummaryFixture f;
    SummaryWindow* w = f.open();
    QVERIFY(w);
    // Emitting linkActivated does what a click on the link does; the href alone chooses the rows:
    // "due-undated" lists D-5 by its end, and "dated-undated" lists it by its start.
    emit w->page()->dueNote()->linkActivated(QStringLiteral("due-undated"));
    QCOMPARE(f.listed(), QStringList{"текущий год (в окне)/5/Окончание дог./когда-нибудь"});
    emit w->page()->datedNote()->linkActivated(QStringLiteral("dated-undated"));
    QCOMPARE(f.listed(), QStringList{"текущий год (в окне)/5/Начало дог./нет"});
    // once rows have moved they are found where they now stand
    QVERIFY(f.grid().removeRow(1));
    QCOMPARE(f.grid().cellText(3, 0), QStringLiteral("D-4"));
    emit w->page()->dueNote()->linkActivated(QStringLiteral("due-0"));
    QCOMPARE(f.listed(), QStringList{"текущий год (в окне)/3/Окончание дог./01.10.2026"});
}

void TestSummaryWindow::linesAndValuesListTheirRows() {
    SummaryFixture f;
    SummaryWindow* w = f.open();
    QVERIFY(w);
    // the line of 2025: its March point holds the archive's two contracts
    QLineSeries* year = nullptr;
    for (QAbstractSeries* series : w->page()->datedChart()->chart()->series()) {
        if (series->name() == QLatin1String("2025"))
            year = qobject_cast<QLineSeries*>(series);
    }
    QVERIFY(year);
    // Points are (month index, count): (2, 2) is March 2025, with A-1 and A-2.
    QCOMPARE(year->at(2), QPointF(2, 2));
    // Hovering and clicking at positions near the point, not on it, must still name and list
    // March.
    emit year->hovered(QPointF(2.2, 1.9), true);
    QCOMPARE(w->page()->hoverText(), QStringLiteral("март 2025: 2 договора"));
    emit year->clicked(QPointF(1.8, 2.1));
    // Rows read from an archive on disk carry the year alone as their label.
    QCOMPARE(f.listed(),
             (QStringList{"2025/1/Начало дог./15.03.2025", "2025/2/Начало дог./16.03.2025"}));
    // an archive's row opens in its journal
    QTest::keyClick(f.window->searchWindow()->resultList(), Qt::Key_Down);
    QTest::keyClick(f.window->searchWindow()->resultList(), Qt::Key_Return);
    // Opening A-2 loads the 2025 archive into the grid; column 11 is the start date in which the
    // hit was found.
    QCOMPARE(f.grid().cellText(f.grid().row(), 0), QStringLiteral("A-2"));
    QCOMPARE(f.grid().col(), 11);
    // the grid now holds the archive: the summary counts again
    QTRY_VERIFY_WITH_TIMEOUT(w->statusText().startsWith(QStringLiteral("Прочитано")) &&
                                 w->page()->summary().journals[0].label.startsWith(u"2025"),
                             20000);
    QCOMPARE(w->page()->summary().categories.size(), size_t(2));

    // a mechanic's part: the archive's Петров, overdue, at the bottom
    QCOMPARE(w->page()->summary().categories[0].text, QStringLiteral("Иванов"));
    auto* bars = qobject_cast<QHorizontalStackedBarSeries*>(
        w->page()->categoryChart()->chart()->series()[0]);
    QVERIFY(bars);
    QBarSet* overdue = bars->barSets()[0];
    QCOMPARE(overdue->color(), GridColours::kOverdueCell);
    emit overdue->clicked(0);
    // The label now carries "(в окне)", because the archive is the grid's journal; field 10 shows
    // under the Механик column.
    QCOMPARE(f.listed(), QStringList{"2025 (в окне)/1/Механик/Петров"});

    // with the window closed, a load is not counted: its rows are not listed
    // from the old count
    w->close();
    f.press("CmdZagruz");
    // The same click after CmdZagruz still lists the earlier row, and the status says the grid now
    // holds another table.
    emit overdue->clicked(0);
    QCOMPARE(f.listed(), QStringList{"2025 (в окне)/1/Механик/Петров"});
    QVERIFY(w->statusText().startsWith(QStringLiteral("В окне теперь другая таблица")));
}

void TestSummaryWindow::kveltaModelsListTheirRows() {
    WindowFixture f(QStringLiteral("kvelta"));
    // In these records field 2 is the activation date and field 4 the model; U-3's model, "ЭКР ",
    // has a trailing space.
    writeFile(f.folder.path() + QStringLiteral("/thisyear.csv"),
              journal({"U-1,R-1,01.02.2026,,ЭКР,1,А", "U-2,R-2,01.03.2026,,АМС,2,Б",
                       "U-3,R-3,01.04.2026,,ЭКР ,3,В"}));
    f.press("CmdZagruz");
    QTest::keyClick(f.view(), Qt::Key_G, Qt::ControlModifier);
    SummaryWindow* w = f.window->summaryWindow();
    QVERIFY(w);
    QTRY_VERIFY_WITH_TIMEOUT(!w->counter().isRunning(), 20000);
    QTableWidget* table = w->page()->categoryTable();
    QVERIFY(table);
    // Two rows, not three: "ЭКР " counts with "ЭКР", so ЭКР has 2.
    QCOMPARE(table->rowCount(), 2);
    QCOMPARE(table->item(0, 0)->text(), QStringLiteral("ЭКР"));
    QCOMPARE(table->item(0, 1)->text(), QStringLiteral("2"));
    const QRect first = table->visualItemRect(table->item(0, 0));
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, first.center());
    SearchWindow* search = f.window->searchWindow();
    QVERIFY(search);
    QCOMPARE(search->search().results()->count(), 2);
    // The hit keeps the cell's text as written, trailing space included, at U-3's row 3.
    QCOMPARE(search->search().results()->hit(1).row, 3);
    QCOMPARE(search->search().results()->hit(1).text, QStringLiteral("ЭКР "));
    // Here the count is given in blocks, not in contracts.
    QVERIFY(search->countText().startsWith(QStringLiteral("ЭКР: 2 блока")));
}

void TestSummaryWindow::savesAndPrintsThePage() {
    SummaryFixture f;
    SummaryWindow* w = f.open();
    QVERIFY(w);
    // A Cyrillic file name in a subfolder created just before, so saving is checked with a
    // non-ASCII path.
    const QString pdf = f.path("out/сводка.pdf");
    QDir().mkpath(f.path("out"));
    // answerFile gives the file that the next save question returns.
    f.services.answerFile(pdf);
    QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("SummaryPdf")), Qt::LeftButton);
    const QString page = pdf_text::pages(pdf).join(QLatin1Char(' ')).simplified();
    // Pages are joined and whitespace simplified, so line breaks in the PDF don't matter. "2025:
    // 3" counts A-1, A-2 and D-4; "2026: 3" counts D-1, D-2 and D-3.
    for (const char* text : {"просрочено: 1", "декабрь 2026: 2", "январь 2027: 1", "без даты: 1",
                             "Петров", "2025: 3", "2026: 3"})
        QVERIFY2(page.contains(QString::fromUtf8(text)), text);

    const QString png = f.path("out/сводка.png");
    f.services.answerFile(png);
    QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("SummaryPng")), Qt::LeftButton);
    const QImage image(png);
    QVERIFY(!image.isNull());
    // The PNG is rendered at twice the page's width.
    QCOMPARE(image.width(), w->page()->width() * 2);

    // never over a journal
    const QByteArray before = contents(f.path("dorvik.csv"));
    // Answering with the journal's own path must leave its bytes as they were and raise a message
    // instead.
    f.services.answerFile(f.path("dorvik.csv"));
    QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("SummaryPdf")), Qt::LeftButton);
    QCOMPARE(contents(f.path("dorvik.csv")), before);
    QVERIFY(!f.services.messages.isEmpty());

    const QString printed = f.path("out/printed.pdf");
    // The preview hook points the printer at a PDF file and paints at once, so the printout can be
    // read back without a dialog.
    f.services.onPrintPreview = [&](QPrinter& printer,
                                    const std::function<void(QPrinter*)>& paint) {
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(printed);
        paint(&printer);
    };
    const qsizetype messages = f.services.messages.size();
    QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("SummaryPrint")), Qt::LeftButton);
    // Printing must add no message, open exactly one preview and produce one page.
    QCOMPARE(f.services.messages.size(), messages);
    QCOMPARE(f.services.previews, 1);
    QCOMPARE(pdf_text::info(printed).pages, 1);
}

void TestSummaryWindow::stopEndsTheCount() {
    SummaryFixture f;
    // forty archive years: a count takes a while
    QByteArray bytes;
    // 20000 records in each of forty files, 1990 to 2029, keep the count running long enough to
    // press Stop while it runs.
    for (int r = 0; r < 20000; ++r)
        bytes += win1251(contract("A", "Петров", "15.03.2025", "15.03.2026")) + "\r\n";
    for (int y = 1990; y < 2030; ++y)
        writeFile(f.path(QStringLiteral("Archive/%1.csv").arg(y)), bytes);
    QTest::keyClick(f.view(), Qt::Key_G, Qt::ControlModifier);
    SummaryWindow* w = f.window->summaryWindow();
    QVERIFY(w);
    // The count runs in the background: it is still running right after the Ctrl+G key press
    // returns.
    QVERIFY(w->counter().isRunning());
    QTest::mouseClick(w->findChild<QPushButton*>(QStringLiteral("SummaryStop")), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(!w->counter().isRunning(), 20000);
    QVERIFY(w->page()->summary().stopped);
    QCOMPARE(w->statusText(), QStringLiteral("Подсчёт остановлен."));
}

void TestSummaryWindow::commandLineForms_data() {
    QTest::addColumn<QStringList>("arguments");
    // Holds either the expected file name or the start of the expected error; the two are told
    // apart by the "kvelta: " prefix.
    QTest::addColumn<QString>("summary");  // or the error
    QTest::newRow("pdf") << QStringList{"--summary", "s.pdf"} << "s.pdf";
    // The = form works, and the ending is matched whatever its case.
    QTest::newRow("png, capitals") << QStringList{"--summary=Сводка.PNG"} << "Сводка.PNG";
    QTest::newRow("with the others")
        << QStringList{"--pdf", "a.pdf", "--summary", "s.png"} << "s.png";
    QTest::newRow("another ending")
        << QStringList{"--summary", "s.txt"}
        << "kvelta: имя файла после --summary должно кончаться на .pdf или .png";
    QTest::newRow("no file") << QStringList{"--summary"} << "kvelta: после --summary укажите файл";
    QTest::newRow("twice") << QStringList{"--summary", "a.pdf", "--summary", "b.pdf"}
                           << "kvelta: --summary можно указать только раз";
}

void TestSummaryWindow::commandLineForms() {
    QFETCH(QStringList, arguments);
    QFETCH(QString, summary);
    const StartRequest request =
        parseCommandLine(QStringList{QStringLiteral("/opt/kvelta")} + arguments,
                         QStringLiteral("kvelta"), QStringLiteral("9.8"));
    if (summary.startsWith(QLatin1String("kvelta: "))) {
        // Errors give exit code 2 and an error that starts with the expected text; the rest of the
        // message is not checked.
        QCOMPARE(request.exitCode, 2);
        QVERIFY2(request.error.startsWith(summary), qPrintable(request.error));
        return;
    }
    QCOMPARE(request.exitCode, 0);
    // A --summary request counts as an export.
    QVERIFY(request.exports());
    QCOMPARE(request.summary.value_or(QString()), summary);
    const StartRequest help = parseCommandLine({QStringLiteral("kvelta"), QStringLiteral("--help")},
                                               QStringLiteral("kvelta"), QStringLiteral("9.8"));
    // The help lists the option in its usage line and again on a line of its own.
    QVERIFY(help.output.contains(QStringLiteral("[--summary ФАЙЛ]")));
    QVERIFY(help.output.contains(QStringLiteral("  --summary ФАЙЛ ")));
}

void TestSummaryWindow::summaryFileOfTheBuiltProgram_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("error");
    QTest::newRow("pdf") << "s.pdf" << 0 << "";
    QTest::newRow("png") << "s.png" << 0 << "";
    // A path in a folder that does not exist cannot be written; a file inside Archive is refused.
    // Only the start of each message is checked.
    QTest::newRow("not writable") << "no folder/s.pdf" << 2 << "kvelta: Не удалось записать файл ";
    QTest::newRow("into the archive") << "Archive/s.png" << 2 << "kvelta: файл ";
}

void TestSummaryWindow::summaryFileOfTheBuiltProgram() {
    QFETCH(QString, file);
    QFETCH(int, exitCode);
    QFETCH(QString, error);
    QTemporaryDir dir;
    // Dates are built from the real current date, since no fixed day is set for the separate
    // program.
    const QDate today = QDate::currentDate();
    const auto day = [&](int fromToday) {
        return today.addDays(fromToday).toString(QStringLiteral("dd.MM.yyyy"));
    };
    // kvelta's block dates come from the activations: two units blocked in
    // one month, one in another, one unit without a readable activation
    const QString first = day(-400);
    const QString second = day(-370);
    writeFile(dir.filePath("thisyear.csv"),
              journal({"U-1,R-1," + first + ",,ЭКР,1,А", "U-2,R-2," + first + ",,ЭКР,2,Б",
                       "U-3,R-3," + second + ",,АМС,3,В", "U-4,R-4,вчера,,АМС,4,Г"}));
    writeFile(dir.filePath("Archive/2019.csv"),
              journal({"A-1,R,05.03.2019,,ЭКР,1,А", "A-2,R,06.03.2019,,ЭКР,1,А"}));
    writeFile(dir.filePath("Backup/thisyear.csv.1"), journal({"B-1,R,05.03.2001,,ЭКР,1,А"}));
    const QString path = dir.filePath(file);
    // Runs the built kvelta with no display, for up to kRunTimeoutMs.
    const ProgramRun run =
        runProgram(QStringLiteral("kvelta"), {"--folder", dir.path(), "--summary", path},
                   ProgramDisplay::None, kRunTimeoutMs);
    QCOMPARE(run.exitCode, exitCode);
    if (exitCode != 0) {
        QVERIFY2(run.err.startsWith(error), qPrintable(run.err));
        // On failure no file may be left at the path.
        QVERIFY(!QFile::exists(path));
        return;
    }
    if (file.endsWith(QLatin1String(".png"))) {
        // A PNG is only checked to load as an image.
        QVERIFY(!QImage(path).isNull());
        return;
    }
    const QString page = pdf_text::pages(path).join(QLatin1Char(' ')).simplified();
    // the block dates by month, in words: within the next months
    QMap<QString, int> byMonth;
    // Expected counts are derived with the same blockDateFor and monthInWords: if first and second
    // block in the same month, that month must read 3; otherwise the months read 2 and 1.
    for (const QString& activation : {first, first, second}) {
        const QDate block =
            QDate::fromString(blockDateFor(activation), QStringLiteral("dd.MM.yyyy"));
        ++byMonth[monthInWords(block.year(), block.month())];
    }
    for (auto it = byMonth.cbegin(); it != byMonth.cend(); ++it) {
        const QString count = QStringLiteral("%1: %2").arg(it.key()).arg(it.value());
        QVERIFY2(page.contains(count), qPrintable(count + QLatin1Char('\n') + page));
    }
    // U-4's "вчера" is the one unit without a date.
    QVERIFY2(page.contains(QStringLiteral("без даты: 1")), qPrintable(page));
    QVERIFY(page.contains(QStringLiteral("2019: 2")));
    // The backup's 2001 must not appear anywhere on the page.
    QVERIFY(!page.contains(QStringLiteral("2001")));
    QVERIFY(page.contains(QStringLiteral("ЭКР")));
}

QTEST_MAIN(TestSummaryWindow)
#include "test_summary_window.moc"
