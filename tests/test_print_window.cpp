// Printing and exports from the two windows: the grid's menu and Ctrl+P, the
// question of what to print, the file box, the PDF of the grid as it stands
// read back as text, the CSV read back as records, the progress box and its
// «Отмена», and the journals that no export may replace.
#include <QAbstractButton>
#include <QDir>
#include <QMenu>
#include <QPrinter>
#include <QProgressDialog>
#include <QStandardPaths>
#include <QTimer>

#include "cp1251.h"
#include "csv_reader.h"
#include "grid_export.h"
#include "pdf_text.h"
#include "print_commands.h"
#include "test_files.h"
#include "window_fixture.h"
#include "workbook_reader.h"

namespace {

// The fixed "today" that DorvikJournal hands to the services, so every due count is taken against
// it and not the clock: D-2 and D-5 end before it, D-3 ends twelve days after it (inside 30), D-1
// ends months later and D-4 has no end date.
const QDate kToday(2026, 12, 13);

// A dorvik record: number, organisation, ..., end of contract (column 12).
QByteArray dorvikRecord(const QString& number, const QString& organisation, const QString& end) {
    // Fourteen empty fields, of which only 0, 1 and 12 are filled. Each field gets a ';' after it,
    // the last one included, and the record ends with CRLF.
    QStringList fields(14);
    fields[0] = number;
    fields[1] = organisation;
    fields[12] = end;
    QByteArray line;
    for (const QString& field : fields)
        line += cp1251::encodeLossy(field) + ';';
    return line + "\r\n";
}

// Finds an action by object name among the window's children. It returns null when no child has
// that name, and the tests call trigger() on the result directly, so every name used here must
// match an action's objectName.
QAction* action(WindowFixture& f, const char* name) {
    return f.window->findChild<QAction*>(QLatin1String(name));
}

// A dorvik window with its current journal loaded: two overdue contracts,
// one near, two not due.
struct DorvikJournal : WindowFixture {
    // Today is set before the journal is written and loaded, so the counts the window later puts
    // in its question come from kToday.
    DorvikJournal() : WindowFixture(QStringLiteral("dorvik")) {
        services.setToday(kToday);
        // The records are written to the current journal, dorvik.csv, in file order D-1 to D-5;
        // the due-list test below shows that the printed order differs from this.
        writeFile(folder.filePath(QStringLiteral("dorvik.csv")),
                  dorvikRecord("D-1", "ООО Север", "01.06.2027") +
                      dorvikRecord("D-2", "ООО Юг", "20.11.2026") +
                      dorvikRecord("D-3", "ИП Запад", "25.12.2026") +
                      dorvikRecord("D-4", "АО Восток", "") +
                      dorvikRecord("D-5", "ЗАО Центр", "01.10.2026"));
        press("CmdZagruz");
    }
    // Answers the preview by printing into a PDF file at path.
    void previewInto(const QString& path) {
        // Stands in for the preview dialog: it points the printer at a PDF file and calls the
        // window's paint routine at once. The lambda captures path by value, so it stays valid
        // after previewInto returns.
        services.onPrintPreview = [path](QPrinter& printer,
                                         const std::function<void(QPrinter*)>& paint) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(path);
            paint(&printer);
        };
    }
};

}  // namespace

// Each slot drives a real window through WindowFixture and its ScriptedServices. Answers to the
// question and the file box are queued with pick and answerFile before an action is triggered.
// Afterwards, what the window asked, showed or reported is read back from choices, filePrompts,
// previews and messages.
class TestPrintWindow : public QObject {
    Q_OBJECT

  private slots:
    void gridMenuOffersPrintAndExports_data();
    void gridMenuOffersPrintAndExports();
    void questionOffersDueListWhenRowsAreDue();
    void cancelledQuestionPrintsNothing();
    void ctrlPPrintsThroughThePreview();
    void pdfOfDueListHoldsTheDueRows();
    void pdfShowsTheGridAsItStands();
    void dorvikPrintsInLandscape();
    void csvEqualsTheGridAsItStands();
    void csvForExcelHasSemicolons();
    void xlsxEqualsTheGridAsItStands();
    void sheetTitleNamesTheJournal_data();
    void sheetTitleNamesTheJournal();
    void exportNeverReplacesAJournal_data();
    void exportNeverReplacesAJournal();
    void refusedJournalFileAsksAgain();
    void unwritableFileIsReported();
    void longWorkShowsProgressThatCancels();
};

void TestPrintWindow::gridMenuOffersPrintAndExports_data() {
    QTest::addColumn<QString>("program");
    QTest::newRow("kvelta") << "kvelta";
    QTest::newRow("dorvik") << "dorvik";
}

void TestPrintWindow::gridMenuOffersPrintAndExports() {
    QFETCH(QString, program);
    WindowFixture f(program);
    QStringList texts;
    // Separators carry no text, so they are left out before the entries are matched by their
    // visible captions.
    for (QAction* a : f.window->gridMenu()->actions()) {
        if (!a->isSeparator())
            texts << a->text();
    }
    QVERIFY(texts.contains(QStringLiteral("Печать…")));
    QVERIFY(texts.contains(QStringLiteral("Сохранить в PDF…")));
    QVERIFY(texts.contains(QStringLiteral("Экспорт для таблиц…")));
#ifdef JOURNALS_HAVE_XLSX
    QVERIFY(texts.contains(QStringLiteral("Экспорт в Excel…")));
#else
    QVERIFY(!texts.contains(QStringLiteral("Экспорт в Excel…")));
#endif
    QCOMPARE(action(f, "PrintAction")->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_P));
}

void TestPrintWindow::questionOffersDueListWhenRowsAreDue() {
    DorvikJournal f;
    action(f, "SavePdfAction")->trigger();
    // Exactly one question is asked before anything is saved.
    QCOMPARE(f.services.choices.size(), 1);
    const ScriptedServices::Choice due = f.services.choices.last();
    QCOMPARE(due.buttons, (QStringList{"Весь журнал", "Только сроки", "Отмена"}));
    // Index 1 is «Только сроки»: it becomes the default because rows are due.
    QCOMPARE(due.defaultButton, 1);
    // 2 counts D-2 and D-5, which end before kToday; 1 counts D-3, which ends 12 days after it.
    QVERIFY(due.text.contains(QStringLiteral("Просрочено: 2. В ближайшие 30 дней: 1.")));
    QCOMPARE(due.caption, QStringLiteral("dorvik"));

    // nothing due: the whole journal is offered
    f.services.setToday(QDate(2020, 1, 1));
    action(f, "PrintAction")->trigger();
    QCOMPARE(f.services.choices.last().defaultButton, 0);
}

void TestPrintWindow::cancelledQuestionPrintsNothing() {
    DorvikJournal f;
    // unscripted: the last button, «Отмена»
    action(f, "PrintAction")->trigger();
    action(f, "SavePdfAction")->trigger();
    QCOMPARE(f.services.previews, 0);
    QVERIFY(f.services.filePrompts.isEmpty());
}

void TestPrintWindow::ctrlPPrintsThroughThePreview() {
    SKIP_WITHOUT_PDF_TOOLS();
    DorvikJournal f;
    const QString path = f.folder.filePath(QStringLiteral("preview.pdf"));
    f.previewInto(path);
    // pick(0) asks for the whole journal, so all five records must be printed.
    f.services.pick(0);
    // The key is sent to the grid's view, so Ctrl+P must reach PrintAction from there and not only
    // from the menu.
    QTest::keyClick(f.view(), Qt::Key_P, Qt::ControlModifier);
    QCOMPARE(f.services.previews, 1);
    const QStringList pages = pdf_text::pages(path);
    QCOMPARE(pages.size(), 1);
    for (const char* id : {"D-1", "D-2", "D-3", "D-4", "D-5"})
        QVERIFY2(pages[0].contains(QLatin1String(id)), id);
    // Besides the rows, the page must carry the journal's heading, today's date in dd.MM.yyyy form
    // and a page count; five rows fit on one page.
    QVERIFY(pages[0].contains(QStringLiteral("База договоров ЦТО ККМ (dorvik) — текущий год")));
    QVERIFY(pages[0].contains(QStringLiteral("13.12.2026")));
    QVERIFY(pages[0].contains(QStringLiteral("стр. 1 из 1")));
}

void TestPrintWindow::pdfOfDueListHoldsTheDueRows() {
    SKIP_WITHOUT_PDF_TOOLS();
    DorvikJournal f;
    const QString path = f.folder.filePath(QStringLiteral("due.pdf"));
    // pick(1) is «Только сроки», and the single queued file name answers the file box that follows
    // the question.
    f.services.pick(1);
    f.services.answerFile(path);
    action(f, "SavePdfAction")->trigger();
    QCOMPARE(f.services.filePrompts.size(), 1);
    const ScriptedServices::FilePrompt prompt = f.services.filePrompts[0];
    // The suggested name is the program's name with .pdf, placed in the user's Documents folder.
    QCOMPARE(QFileInfo(prompt.suggested).fileName(), QStringLiteral("dorvik.pdf"));
    QCOMPARE(QFileInfo(prompt.suggested).absolutePath(),
             QFileInfo(QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation))
                 .absoluteFilePath());
    QCOMPARE(prompt.filter, QStringLiteral("PDF (*.pdf)"));
    QVERIFY(f.services.messages.isEmpty());

    const QStringList pages = pdf_text::pages(path);
    QCOMPARE(pages.size(), 1);
    const QString& page = pages[0];
    // The due list repeats the counts from the question, and leaves out D-1 (not due) and D-4 (no
    // end date).
    QVERIFY(page.contains(QStringLiteral("Просрочено: 2. В ближайшие 30 дней: 1.")));
    QVERIFY(!page.contains(QStringLiteral("D-1")));
    QVERIFY(!page.contains(QStringLiteral("D-4")));
    qsizetype at = 0;
    // The expected order is the two overdue rows by end date, D-5 before D-2, then the near row
    // D-3. This is not file order, where D-2 precedes D-5.
    for (const auto& [id, state] : QList<QPair<QString, QString>>{
             {"D-5", "просрочен"}, {"D-2", "просрочен"}, {"D-3", "до 25.12.2026"}}) {
        const qsizetype next = page.indexOf(id, at);
        // indexOf returns -1 for a missing id, and searching from the previous position with a
        // strict > makes each id come after the one before it.
        QVERIFY2(next > at, qPrintable(id));
        at = next;
        // value(0) gives an empty string when no line holds the id, so a missing line fails the
        // startsWith check instead of indexing out of range. Overdue rows read «просрочен», and
        // the near row names its end date.
        QVERIFY2(pdf_text::linesWith(page, id).value(0).trimmed().startsWith(state),
                 qPrintable(page));
    }
}

void TestPrintWindow::pdfShowsTheGridAsItStands() {
    SKIP_WITHOUT_PDF_TOOLS();
    DorvikJournal f;
    // an unsaved edit and a sort by the organisation, descending by name
    f.grid().setRow(4);
    f.grid().setCol(1);
    f.entry()->setText(QStringLiteral("ООО Изменено"));
    f.press("CmdEdit");
    f.clickHeader(1);
    const QString path = f.folder.filePath(QStringLiteral("asis.pdf"));
    f.services.pick(0);
    f.services.answerFile(path);
    action(f, "SavePdfAction")->trigger();
    const QStringList pages = pdf_text::pages(path);
    QCOMPARE(pages.size(), 1);
    QVERIFY(pages[0].contains(QStringLiteral("ООО Изменено")));
    QVERIFY(!pages[0].contains(QStringLiteral("АО Восток")));
    // the rows in the grid's order after the sort
    QStringList order;
    // Row 0 is the header row. The expected order is read back from the grid after the sort, so
    // the check does not depend on how the sort compares names.
    for (int r = 1; r < f.grid().rows(); ++r)
        order << f.grid().cellText(r, 0);
    // Starting at -1 lets the first id sit anywhere on the page. Blank ids are skipped, and each
    // later id must appear after the one before it.
    qsizetype at = -1;
    for (const QString& id : order) {
        if (id.isEmpty())
            continue;
        const qsizetype next = pages[0].indexOf(id);
        QVERIFY2(next > at, qPrintable(order.join(',')));
        at = next;
    }
}

void TestPrintWindow::dorvikPrintsInLandscape() {
    SKIP_WITHOUT_PDF_TOOLS();
    // Each program gets its own fixture and folder. Only dorvik's page may be landscape; kvelta's
    // must be portrait.
    for (const QString& program : {QStringLiteral("dorvik"), QStringLiteral("kvelta")}) {
        WindowFixture f(program);
        f.fill({QStringLiteral("1,2,3")});
        const QString path = f.folder.filePath(QStringLiteral("page.pdf"));
        f.services.pick(0);
        f.services.answerFile(path);
        action(f, "SavePdfAction")->trigger();
        const pdf_text::Info info = pdf_text::info(path);
        QCOMPARE(info.pages, 1);
        QCOMPARE(info.landscape(), program == QLatin1String("dorvik"));
    }
}

void TestPrintWindow::csvEqualsTheGridAsItStands() {
    DorvikJournal f;
    // The column move happens before the edit and the export, so the CSV has to follow the columns
    // as they are displayed.
    f.press("CmdSortC");  // the last column moved
    f.grid().setRow(2);
    f.grid().setCol(3);
    // A comma and double quotes in one field force quoting in the file, and the record comparison
    // below checks that the text survives that round trip.
    f.entry()->setText(QStringLiteral("ИНН, \"кавычки\""));
    f.press("CmdEdit");
    const QString path = f.folder.filePath(QStringLiteral("grid.csv"));
    f.services.answerFile(path);
    action(f, "ExportCsvAction")->trigger();
    QVERIFY(f.services.messages.isEmpty());
    QCOMPARE(QFileInfo(f.services.filePrompts[0].suggested).fileName(),
             QStringLiteral("dorvik.csv"));
    const QByteArray bytes = contents(path);
    // The file must begin with the UTF-8 byte order mark.
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    bool ok = false;
    const QList<QStringList> records = readCsvRecords(bytes, &ok);
    QVERIFY(ok);
    // One record per grid row, the header row included.
    QCOMPARE(records.size(), f.grid().rows());
    QStringList titles;
    // simplified() turns line breaks and runs of spaces in a header into single spaces, so
    // multi-line titles must be exported on one line.
    for (const QString& header : f.headers())
        titles << header.simplified();
    QCOMPARE(records[0], titles);
    // After CmdSortC, column 4 is titled «Модель ККМ»; this pins down where the moved column ended
    // up.
    QCOMPARE(records[0][4], QStringLiteral("Модель ККМ"));
    for (int r = 1; r < f.grid().rows(); ++r) {
        QStringList row;
        for (int c = 0; c < f.grid().cols(); ++c)
            row << f.grid().cellText(r, c);
        QCOMPARE(records[r], row);
    }
}

void TestPrintWindow::csvForExcelHasSemicolons() {
    DorvikJournal f;
    f.grid().setRow(2);
    f.grid().setCol(3);
    f.entry()->setText(QStringLiteral("ИНН, \"кавычки\""));
    f.press("CmdEdit");
    const QString path = f.folder.filePath(QStringLiteral("excel.csv"));
    // The second argument picks the filter, so the export must take the separator from the chosen
    // filter and not from the file name, which ends in .csv either way.
    f.services.answerFile(path, QStringLiteral("CSV для Excel (разделитель ;) (*.csv)"));
    action(f, "ExportCsvAction")->trigger();
    QVERIFY(f.services.messages.isEmpty());
    // Both CSV kinds are offered in one box, joined by Qt's ";;" filter separator.
    QCOMPARE(f.services.filePrompts[0].filter,
             QStringLiteral("CSV (*.csv);;CSV для Excel (разделитель ;) (*.csv)"));
    const QByteArray bytes = contents(path);
    QVERIFY(bytes.startsWith("\xEF\xBB\xBF"));
    // In the raw bytes the edited field sits between ';' separators, wrapped in quotes with its
    // inner quotes doubled.
    QVERIFY(bytes.contains(";\"ИНН, \"\"кавычки\"\"\";"));
    bool ok = false;
    const QList<QStringList> records = readCsvRecords(bytes, &ok, QLatin1Char(';'));
    QVERIFY(ok);
    QCOMPARE(records.size(), f.grid().rows());
    // Only data rows are compared here; the header row was checked by the comma variant.
    for (int r = 1; r < f.grid().rows(); ++r) {
        QStringList row;
        for (int c = 0; c < f.grid().cols(); ++c)
            row << f.grid().cellText(r, c);
        QCOMPARE(records[r], row);
    }
}

void TestPrintWindow::xlsxEqualsTheGridAsItStands() {
#ifndef JOURNALS_HAVE_XLSX
    QSKIP("built without the Excel export");
#else
    DorvikJournal f;
    // an unsaved edit with leading zeros, a formula-like text, and a sort
    f.grid().setRow(1);
    f.grid().setCol(3);
    // Leading zeros and a text starting with '=' would change if the cell were stored as a number
    // or a formula. The loop below requires kind s for both.
    f.entry()->setText(QStringLiteral("000658303682"));
    f.press("CmdEdit");
    // The column stays 3 from the first edit, so this puts "=1+2" into the same column of row 2.
    f.grid().setRow(2);
    f.entry()->setText(QStringLiteral("=1+2"));
    f.press("CmdEdit");
    f.clickHeader(1);
    const QString path = f.folder.filePath(QStringLiteral("grid.xlsx"));
    f.services.answerFile(path);
    action(f, "ExportXlsxAction")->trigger();
    QVERIFY(f.services.messages.isEmpty());
    QCOMPARE(f.services.filePrompts[0].filter, QStringLiteral("Книга Excel (*.xlsx)"));
    QCOMPARE(QFileInfo(f.services.filePrompts[0].suggested).fileName(),
             QStringLiteral("dorvik.xlsx"));
    const workbook::Sheet sheet = workbook::read(path);
    QVERIFY(sheet.ok);
    QCOMPARE(sheet.names, QStringList{QStringLiteral("Журнал 2026")});
    // A frozen pane at A2 keeps the title row visible while scrolling.
    QCOMPARE(sheet.frozen, QStringLiteral("A2"));
    QCOMPARE(sheet.rows.size(), f.grid().rows());
    QCOMPARE(workbook::texts(sheet)[0], exportTitles(f.grid()));
    int dates = 0;
    for (int r = 1; r < f.grid().rows(); ++r) {
        for (int c = 0; c < f.grid().cols(); ++c) {
            const workbook::Cell& cell = sheet.rows[r][c];
            const QString text = f.grid().cellText(r, c);
            // No cell may be stored as a formula (f) or a number (n), whatever its text looks
            // like.
            QVERIFY2(cell.kind != QLatin1String("f") && cell.kind != QLatin1String("n"),
                     qPrintable(text));
            QCOMPARE(cell.text, text);
            if (cell.kind == QLatin1String("d"))
                ++dates;
            else
                QCOMPARE(cell.kind, text.isEmpty() ? QString() : QStringLiteral("s"));
        }
    }
    // Four dates, one for each filled end date: D-1, D-2, D-3 and D-5. D-4's is empty.
    QCOMPARE(dates, 4);
    // the due rows in the grid's tints, as the window shows them
    for (int r = 1; r < f.grid().rows(); ++r) {
        const QColor shown =
            f.grid().data(f.grid().index(r - 1, 0), Qt::BackgroundRole).value<QColor>();
        const QString fill = sheet.rows[r][0].fill;
        // The sheet stores colours as hex without '#'. No fill counts as white, which is what the
        // grid shows for rows that are not due.
        QCOMPARE(fill.isEmpty() ? QColor(Qt::white) : QColor(QLatin1Char('#') + fill), shown);
    }
#endif
}

void TestPrintWindow::sheetTitleNamesTheJournal_data() {
    QTest::addColumn<QString>("journal");  // in the folder, "" for none
    QTest::addColumn<QString>("title");
    // The current journal's title carries the year of kToday; an archive's title carries the year
    // in its file name; with no path it is just «Журнал».
    QTest::newRow("current journal") << "dorvik.csv"
                                     << "Журнал 2026";
    QTest::newRow("archive") << "Archive/2009.csv"
                             << "Архив 2009";
    QTest::newRow("nothing loaded") << ""
                                    << "Журнал";
}

void TestPrintWindow::sheetTitleNamesTheJournal() {
    QFETCH(QString, journal);
    QFETCH(QString, title);
    DorvikJournal f;
    // The source is built by hand from the grid, the window's profile and a path, so sheetTitle is
    // checked on its own without an export.
    const PrintSource source{f.grid(), f.window->profile(),
                             journal.isEmpty() ? QString() : f.folder.filePath(journal)};
    QCOMPARE(sheetTitle(source, f.services), title);
}

void TestPrintWindow::exportNeverReplacesAJournal_data() {
    QTest::addColumn<QString>("file");
    // a name in the folder made a symbolic link to file, or "" for none
    QTest::addColumn<QString>("link");
    // the name typed in the file box, or "" for file: then file is new, link
    // names the journal folder itself, and file must not appear
    QTest::addColumn<QString>("typed");
    QTest::newRow("current journal") << "dorvik.csv"
                                     << ""
                                     << "";
    // A name that differs from the journal only in case must be refused as well.
    QTest::newRow("current journal, other case") << "DORVIK.CSV"
                                                 << ""
                                                 << "";
    QTest::newRow("archive") << "Archive/2009.csv"
                             << ""
                             << "";
    QTest::newRow("backup") << "Backup/dorvik.csv"
                            << ""
                            << "";
    // Windows drops dots and spaces at the end of a name: these are the journal there
    QTest::newRow("current journal, dot at the end") << "dorvik.csv."
                                                     << ""
                                                     << "";
    QTest::newRow("current journal, space at the end") << "dorvik.csv "
                                                       << ""
                                                       << "";
    QTest::newRow("archive folder, dot at the end") << "Archive./2009.csv"
                                                    << ""
                                                    << "";
    // journals kept elsewhere and linked into the folder
    QTest::newRow("archive linked from elsewhere") << "elsewhere/2009.csv"
                                                   << "Archive/2009.csv"
                                                   << "";
    QTest::newRow("journal linked from elsewhere") << "elsewhere/dorvik.csv"
                                                   << "dorvik.csv"
                                                   << "";
    QTest::newRow("archive folder linked from elsewhere") << "elsewhere/2009.csv"
                                                          << "Archive"
                                                          << "";
    // the other program's journal in the same folder
    QTest::newRow("other program's journal") << "thisyear.csv"
                                             << ""
                                             << "";
    QTest::newRow("other program's journal, dot at the end") << "thisyear.csv."
                                                             << ""
                                                             << "";
    // the programs' own files beside their journals
    QTest::newRow("lock") << "dorvik.csv.lock"
                          << ""
                          << "";
    QTest::newRow("lock's note") << "dorvik.csv.lock.who"
                                 << ""
                                 << "";
    QTest::newRow("temporary file of a save") << "dorvik.csv.saving"
                                              << ""
                                              << "";
    QTest::newRow("whole file of a save on a share") << "dorvik.csv.saved"
                                                     << ""
                                                     << "";
    QTest::newRow("journal set aside by an exchange") << "dorvik.csv.replaced"
                                                      << ""
                                                      << "";
    QTest::newRow("dropped backup waiting for its removal")
        << "dorvik.2026-01-01_09-00-00.3.csv.removing"
        << ""
        << "";
    QTest::newRow("other program's lock") << "thisyear.csv.lock"
                                          << ""
                                          << "";
    QTest::newRow("settings") << "dorvik.ini"
                              << ""
                              << "";
    QTest::newRow("other program's settings") << "kvelta.ini"
                                              << ""
                                              << "";
    // a new file reached through a link to the journal folder
    QTest::newRow("new archive through a link") << "Archive/2010.csv"
                                                << "via"
                                                << "via/Archive/2010.csv";
    QTest::newRow("new backup through a link") << "Backup/thisyear.csv"
                                               << "via"
                                               << "via/Backup/thisyear.csv";
}

void TestPrintWindow::exportNeverReplacesAJournal() {
    QFETCH(QString, file);
    QFETCH(QString, link);
    QFETCH(QString, typed);
    DorvikJournal f;
    const QString path = f.folder.filePath(file);
    if (!link.isEmpty()) {
#ifndef Q_OS_UNIX
        QSKIP("symbolic links are made on Unix only");
#endif
        const QString linkPath = f.folder.filePath(link);
        // the link names the file itself, or the folder that holds it, or the
        // journal folder
        const bool toFolder = QFileInfo(path).fileName() != QFileInfo(linkPath).fileName();
        const QString target = !typed.isEmpty() ? f.folder.path()
                               : toFolder       ? QFileInfo(path).absolutePath()
                                                : path;
        // The file's folder is made before any rename, so the target exists when the link is made.
        QDir().mkpath(QFileInfo(path).absolutePath());
        // a journal already there moves to where the link points
        if (QFileInfo::exists(linkPath))
            QVERIFY(QFile::rename(linkPath, target));
        QDir().mkpath(QFileInfo(linkPath).absolutePath());
        QVERIFY(QFile::link(target, linkPath));
    }
    // Archive and Backup are made after the links; where Archive is already a link to a folder, it
    // exists as it stands.
    QDir(f.folder.path()).mkpath(QStringLiteral("Archive"));
    QDir(f.folder.path()).mkpath(QStringLiteral("Backup"));
    const bool fresh = !typed.isEmpty();
    // Any other existing-name row gets a one-record file, so unchanged bytes can be compared
    // afterwards.
    if (!fresh && !QFile::exists(path))
        writeFile(path, "D-9;\r\n");
    const QByteArray before = contents(path);
    const QString answer = fresh ? f.folder.filePath(typed) : path;
    // Three attempts on the same name: the CSV export, a PDF of the whole journal (the question
    // comes before the file box, hence pick(0)), and a print sent to a file through the preview.
    f.services.answerFile(answer);
    action(f, "ExportCsvAction")->trigger();
    f.services.pick(0);
    f.services.answerFile(answer);
    action(f, "SavePdfAction")->trigger();
    // and a print into a file, as the print box offers it
    f.previewInto(answer);
    f.services.pick(0);
    action(f, "PrintAction")->trigger();
    // The print reaches the preview once, so its refusal has to come while printing into the file.
    QCOMPARE(f.services.previews, 1);
    QCOMPARE(QFile::exists(path), !fresh);
    QCOMPARE(contents(path), before);
    // One message per attempt, in one of two wordings: the program's own file or one of its
    // journals.
    QCOMPARE(f.services.messages.size(), 3);
    for (const auto& message : f.services.messages)
        QVERIFY2(message.text.contains(QStringLiteral("файл программы: в него нельзя записать")) ||
                     message.text.contains(QStringLiteral("журнал программы: в него нельзя")),
                 qPrintable(message.text));
}

// After the journal file is refused the file box opens again, and the name
// chosen then is written.
void TestPrintWindow::refusedJournalFileAsksAgain() {
    DorvikJournal f;
    const QString journal = f.folder.filePath(QStringLiteral("dorvik.csv"));
    const QString other = f.folder.filePath(QStringLiteral("выгрузка.csv"));
    if (!QFile::exists(journal))
        writeFile(journal, "D-9;\r\n");
    const QByteArray before = contents(journal);
    // Two names are queued: the journal for the first file box and another name for the one that
    // opens after the refusal.
    f.services.answerFile(journal);
    f.services.answerFile(other);
    action(f, "ExportCsvAction")->trigger();
    QCOMPARE(f.services.filePrompts.size(), 2);
    // The second box suggests the same name as the first did, not the refused journal.
    QCOMPARE(f.services.filePrompts[1].suggested, f.services.filePrompts[0].suggested);
    QCOMPARE(f.services.messages.size(), 1);
    QVERIFY(f.services.messages[0].text.contains(QStringLiteral("Выберите другое имя")));
    QCOMPARE(contents(journal), before);
    QVERIFY(QFileInfo::exists(other));
}

void TestPrintWindow::unwritableFileIsReported() {
    DorvikJournal f;
    // The folder does not exist, so the write fails, and the failure must be reported in one
    // message.
    const QString path = f.folder.filePath(QStringLiteral("missing folder/out.csv"));
    f.services.answerFile(path);
    action(f, "ExportCsvAction")->trigger();
    QCOMPARE(f.services.messages.size(), 1);
    QVERIFY(f.services.messages[0].text.startsWith(QStringLiteral("Не удалось записать файл")));
    // Two on/off pairs, each on followed by an off, so whatever is switched on for the work is
    // switched back off even though the write fails.
    QCOMPARE(f.services.pointerLog, (QList<bool>{true, false, true, false}));
}

void TestPrintWindow::longWorkShowsProgressThatCancels() {
    WindowFixture f(QStringLiteral("dorvik"));
    QStringList rows;
    // 40000 rows give the PDF work enough to do for the progress box to show.
    for (int i = 0; i < 40000; ++i)
        rows << QStringLiteral("%1,Организация номер %1,адрес %1").arg(i);
    f.fill(rows);
    const QString path = f.folder.filePath(QStringLiteral("long.pdf"));
    f.services.pick(0);
    f.services.answerFile(path);
    bool seen = false;
    // trigger() runs synchronously, so this timer can only fire if the work processes events while
    // it runs. The lambda captures f and seen by reference; poll is declared after them and
    // destroyed first.
    QTimer poll;
    poll.setInterval(20);
    connect(&poll, &QTimer::timeout, this, [&] {
        auto* box = f.window->findChild<QProgressDialog*>(QStringLiteral("PrintProgress"));
        if (!box || !box->isVisible())
            return;
        // The box's button must read «Отмена» before it is clicked; seen then records that the box
        // was shown and cancelled.
        QAbstractButton* cancel = box->findChild<QAbstractButton*>();
        if (!cancel || cancel->text() != QStringLiteral("Отмена"))
            return;
        seen = true;
        cancel->click();
    });
    poll.start();
    action(f, "SavePdfAction")->trigger();
    poll.stop();
    QVERIFY(seen);
    // After a cancel no partial PDF may stay behind, and no message is shown.
    QVERIFY(!QFile::exists(path));
    QVERIFY(f.services.messages.isEmpty());
}

QTEST_MAIN(TestPrintWindow)
#include "test_print_window.moc"
