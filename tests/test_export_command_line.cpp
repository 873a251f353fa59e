// The exports of the command line: --pdf FILE [--due] and --csv FILE write the
// current journal of the journal folder, as a load shows it, with no window;
// their forms, their errors and the built programs running them.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "block_dates.h"
#include "command_line.h"
#include "cp1251.h"
#include "csv_reader.h"
#include "journal_lock.h"
#include "patience.h"
#include "pdf_text.h"
#include "program_run.h"
#include "test_files.h"
#include "workbook_reader.h"

namespace {

// the programs run with no display: a window that opens fails by this time-out
constexpr int kRunTimeoutMs = kPatienceMs;

// The date fromToday days away in the journals' form: day(-10) is the date ten days ago, as
// dd.MM.yyyy.
QString day(int fromToday) {
    return QDate::currentDate().addDays(fromToday).toString(QStringLiteral("dd.MM.yyyy"));
}

// Each field is encoded to cp1251 and followed by ';', and the record ends with CR LF: {"a", "b"}
// gives "a;b;\r\n".
QByteArray record(const QStringList& fields) {
    QByteArray line;
    for (const QString& field : fields)
        line += cp1251::encodeLossy(field) + ';';
    return line + "\r\n";
}

// A journal folder of program: dorvik's contracts end in column 12; kvelta's
// units are activated in column 2 and blocked (the deadline) in column 3,
// which the journal leaves empty and a load fills.
struct Folder {
    // The journal folder; QTemporaryDir removes it with the Folder.
    QTemporaryDir dir;
    QString program;

    // Writes the program's journal into the fresh folder, so every test starts from the same rows.
    explicit Folder(const QString& p) : program(p) {
        QByteArray bytes;
        if (program == QLatin1String("dorvik")) {
            auto contract = [](const QString& number, const QString& end) {
                // Fourteen empty fields, of which only the number, the organisation and the end
                // date in column 12 are filled.
                QStringList fields(14);
                fields[0] = number;
                fields[1] = QStringLiteral("Организация ") + number;
                fields[12] = end;
                return record(fields);
            };
            // End dates 400 days ahead, 10 days ago, 5 days ahead and 3 days ago; the due-list
            // test expects all but C-far.
            bytes = contract("C-far", day(400)) + contract("C-late", day(-10)) +
                    contract("C-soon", day(5)) + contract("C-later", day(-3));
        } else {
            auto unit = [](const QString& number, const QString& activation) {
                // Seven fields, with the activation date in column 2 and column 3 left empty for a
                // load to fill.
                return record({number, "R-" + number, activation, "", "Модель", "1", "Владелец"});
            };
            bytes =
                unit("U-old", day(-900)) + unit("U-new", day(-10)) + unit("U-older", day(-1200));
        }
        writeFile(journal(), bytes);
    }
    // The journal file name each program reads from the folder.
    QString journal() const {
        return dir.filePath(program == QLatin1String("dorvik") ? QStringLiteral("dorvik.csv")
                                                               : QStringLiteral("thisyear.csv"));
    }
    QString file(const QString& name) const { return dir.filePath(name); }
    // The folder always comes first, followed by the test's own arguments, and the program runs
    // with no display and the time-out above.
    ProgramRun run(const QStringList& arguments) const {
        return runProgram(program, QStringList{"--folder", dir.path()} + arguments,
                          ProgramDisplay::None, kRunTimeoutMs);
    }
};

}  // namespace

// The parsing tests call parseCommandLine directly; the others run the built program on a Folder
// and check its exit code, its error output and the files it leaves.
class TestExportCommandLine : public QObject {
    Q_OBJECT

  private slots:
    void forms_data();
    void forms();
    void helpListsTheExports();
    void pdfHoldsEveryRow_data();
    void pdfHoldsEveryRow();
    void dueListHoldsTheDueRows_data();
    void dueListHoldsTheDueRows();
    void csvEqualsTheLoadedJournal();
    void xlsxEqualsTheLoadedJournal();
    void bothFilesInOneRun();
    void errors_data();
    void errors();
    void refusedTargets_data();
    void refusedTargets();
    void unreadableJournalIsAnError();
    void exportLeavesTheFolderAlone();
};

// Each row gives the arguments, the exit code, the expected start of the error, and the PDF file,
// due flag and CSV file expected on success; failures exit with 2.
void TestExportCommandLine::forms_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("error");
    QTest::addColumn<QString>("pdf");
    QTest::addColumn<bool>("due");
    QTest::addColumn<QString>("csv");
    QTest::newRow("pdf") << QStringList{"--pdf", "a.pdf"} << 0 << ""
                         << "a.pdf" << false << "";
    QTest::newRow("pdf, due") << QStringList{"--pdf", "a.pdf", "--due"} << 0 << ""
                              << "a.pdf" << true << "";
    // --due may come before --pdf, and the file may follow '='.
    QTest::newRow("due first, =") << QStringList{"--due", "--pdf=сроки.pdf"} << 0 << ""
                                  << "сроки.pdf" << true << "";
    QTest::newRow("csv") << QStringList{"--csv", "t.csv"} << 0 << ""
                         << "" << false << "t.csv";
    QTest::newRow("both, with folder")
        << QStringList{"--folder", "/tmp", "--csv", "t.csv", "--pdf", "a.pdf"} << 0 << ""
        << "a.pdf" << false << "t.csv";
    QTest::newRow("due alone") << QStringList{"--due"} << 2
                               << "kvelta: --due действует только вместе с --pdf"
                               << "" << false << "";
    QTest::newRow("due with csv") << QStringList{"--csv", "t.csv", "--due"} << 2
                                  << "kvelta: --due действует только вместе с --pdf"
                                  << "" << false << "";
    QTest::newRow("pdf without file")
        << QStringList{"--pdf"} << 2 << "kvelta: после --pdf укажите файл"
        << "" << false << "";
    QTest::newRow("csv without file")
        << QStringList{"--csv"} << 2 << "kvelta: после --csv укажите файл"
        << "" << false << "";
    // "--pdf=" with nothing after the '=' counts as a missing file.
    QTest::newRow("empty file") << QStringList{"--pdf="} << 2 << "kvelta: после --pdf укажите файл"
                                << "" << false << "";
    QTest::newRow("pdf twice") << QStringList{"--pdf", "a.pdf", "--pdf", "b.pdf"} << 2
                               << "kvelta: --pdf можно указать только раз"
                               << "" << false << "";
#ifdef JOURNALS_HAVE_XLSX
    QTest::newRow("xlsx") << QStringList{"--xlsx", "t.xlsx"} << 0 << ""
                          << "" << false << "";
    QTest::newRow("xlsx without file")
        << QStringList{"--xlsx"} << 2 << "kvelta: после --xlsx укажите файл"
        << "" << false << "";
    QTest::newRow("xlsx twice") << QStringList{"--xlsx", "a.xlsx", "--xlsx=b.xlsx"} << 2
                                << "kvelta: --xlsx можно указать только раз"
                                << "" << false << "";
#else
    // Without the Excel export built in, --xlsx is an unknown option.
    QTest::newRow("xlsx unknown") << QStringList{"--xlsx", "t.xlsx"} << 2
                                  << "kvelta: неизвестный параметр --xlsx"
                                  << "" << false << "";
#endif
}

void TestExportCommandLine::forms() {
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, error);
    QFETCH(QString, pdf);
    QFETCH(bool, due);
    QFETCH(QString, csv);
    // The first argument stands for the program path; the program name and version follow it.
    const StartRequest request =
        parseCommandLine(QStringList{QStringLiteral("/opt/kvelta")} + arguments,
                         QStringLiteral("kvelta"), QStringLiteral("9.8"));
    QCOMPARE(request.exitCode, exitCode);
    // The request runs exactly when the exit code is 0.
    QCOMPARE(request.run, exitCode == 0);
    if (error.isEmpty())
        QVERIFY2(request.error.isEmpty(), qPrintable(request.error));
    else
        QVERIFY2(request.error.startsWith(error), qPrintable(request.error));
    // Every failing form must also carry the usage text; failures return here before the parsed
    // fields are checked.
    if (exitCode != 0) {
        QVERIFY(request.error.contains(QStringLiteral("Использование:")));
        return;
    }
    QVERIFY(request.exports());
    // value_or maps a missing option to "", so "" in a row means the option must be absent.
    QCOMPARE(request.pdf.value_or(QString()), pdf);
    QCOMPARE(request.due, due);
    QCOMPARE(request.csv.value_or(QString()), csv);
    // The only rows with "--xlsx" that reach this line are the successful ones, since the failing
    // ones returned above.
    QCOMPARE(request.xlsx.has_value(), arguments.contains(QStringLiteral("--xlsx")));
}

void TestExportCommandLine::helpListsTheExports() {
    const ProgramRun run = runProgram(QStringLiteral("dorvik"), {QStringLiteral("--help")},
                                      ProgramDisplay::None, kRunTimeoutMs);
    QCOMPARE(run.exitCode, 0);
    QVERIFY(run.out.contains(QStringLiteral("[--pdf ФАЙЛ [--due]] [--csv ФАЙЛ]")));
    // Each option's own line in the help starts with two spaces.
    for (const char* option : {"  --pdf ФАЙЛ ", "  --due ", "  --csv ФАЙЛ "})
        QVERIFY2(run.out.contains(QString::fromUtf8(option)), option);
        // the Excel export where the build has it, and not a word of it elsewhere
#ifdef JOURNALS_HAVE_XLSX
    const bool xlsx = true;
#else
    const bool xlsx = false;
#endif
    QCOMPARE(run.out.contains(QStringLiteral("[--csv ФАЙЛ] [--xlsx ФАЙЛ]")), xlsx);
    QCOMPARE(run.out.contains(QStringLiteral("  --xlsx ФАЙЛ ")), xlsx);
    // Without the Excel export, the help must not mention xlsx at all.
    QCOMPARE(run.out.contains(QStringLiteral("xlsx")), xlsx);
}

// The rows are in journal order; dorvik's PDF is expected in landscape.
void TestExportCommandLine::pdfHoldsEveryRow_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<bool>("landscape");
    QTest::newRow("kvelta") << "kvelta" << QStringList{"U-old", "U-new", "U-older"} << false;
    QTest::newRow("dorvik") << "dorvik" << QStringList{"C-far", "C-late", "C-soon", "C-later"}
                            << true;
}

void TestExportCommandLine::pdfHoldsEveryRow() {
    SKIP_WITHOUT_PDF_TOOLS();
    QFETCH(QString, program);
    QFETCH(QStringList, rows);
    QFETCH(bool, landscape);
    const Folder folder(program);
    // Kept to show afterwards that the export did not change the journal.
    const QByteArray journal = contents(folder.journal());
    const ProgramRun run = folder.run({"--pdf", folder.file("all.pdf")});
    QCOMPARE(run.exitCode, 0);
    // The program's own messages begin with its name, so a stderr without the name shows no error
    // was reported.
    QVERIFY2(!run.err.contains(program), qPrintable(run.err));
    QCOMPARE(pdf_text::info(folder.file("all.pdf")).landscape(), landscape);
    const QStringList pages = pdf_text::pages(folder.file("all.pdf"));
    QCOMPARE(pages.size(), 1);
    // Each id must appear after the previous one, which checks the journal order; indexOf gives -1
    // for a missing id, which fails the first check.
    qsizetype at = -1;
    for (const QString& id : rows) {
        // The trailing space keeps "U-old" from matching inside "U-older".
        const qsizetype next = pages[0].indexOf(id + QLatin1Char(' '));
        QVERIFY2(next > at, qPrintable(id));
        at = next;
    }
    QVERIFY(pages[0].contains(QStringLiteral("текущий год")));
    QVERIFY(pages[0].contains(QDate::currentDate().toString(QStringLiteral("dd.MM.yyyy"))));
    QVERIFY(pages[0].contains(QStringLiteral("стр. 1 из 1")));
    if (program == QLatin1String("kvelta")) {
        // the block dates a load fills
        const QString block = blockDateFor(day(-10));
        QVERIFY(!block.isEmpty());
        QVERIFY(pages[0].contains(block));
    }
    // the journal is only read
    QCOMPARE(contents(folder.journal()), journal);
    // The export must not have made a backup: either no Backup folder or an empty one.
    QVERIFY(!QFile::exists(folder.file(QStringLiteral("Backup"))) ||
            QDir(folder.file(QStringLiteral("Backup"))).isEmpty());
}

void TestExportCommandLine::dueListHoldsTheDueRows_data() {
    QTest::addColumn<QString>("program");
    // Due rows in deadline order: kvelta's U-older (1200 days ago) before U-old (900 days ago);
    // dorvik's C-late (10 days ago), C-later (3 days ago), then C-soon (5 days ahead).
    QTest::addColumn<QStringList>("due");  // in deadline order
    QTest::addColumn<QStringList>("notDue");
    QTest::newRow("kvelta") << "kvelta" << QStringList{"U-older", "U-old"} << QStringList{"U-new"};
    QTest::newRow("dorvik") << "dorvik" << QStringList{"C-late", "C-later", "C-soon"}
                            << QStringList{"C-far"};
}

void TestExportCommandLine::dueListHoldsTheDueRows() {
    SKIP_WITHOUT_PDF_TOOLS();
    QFETCH(QString, program);
    QFETCH(QStringList, due);
    QFETCH(QStringList, notDue);
    const Folder folder(program);
    const ProgramRun run = folder.run({"--pdf", folder.file("due.pdf"), "--due"});
    QCOMPARE(run.exitCode, 0);
    const QStringList pages = pdf_text::pages(folder.file("due.pdf"));
    QCOMPARE(pages.size(), 1);
    const QString& page = pages[0];
    QVERIFY(page.contains(QStringLiteral("Просрочено: ")));
    qsizetype at = -1;
    for (const QString& id : due) {
        const qsizetype next = page.indexOf(id + QLatin1Char(' '));
        QVERIFY2(next > at, qPrintable(id));
        at = next;
        // The first page line with the id, trimmed, must begin with the overdue word or with "до "
        // and C-soon's end date, five days ahead.
        const QString line = pdf_text::linesWith(page, id + QLatin1Char(' ')).value(0).trimmed();
        QVERIFY2(line.startsWith(QStringLiteral("просрочен")) ||
                     line.startsWith(QStringLiteral("до ") + day(5)),
                 qPrintable(line));
    }
    // Rows not yet due must be left off the list.
    for (const QString& id : notDue)
        QVERIFY2(!page.contains(id + QLatin1Char(' ')), qPrintable(id));
}

void TestExportCommandLine::csvEqualsTheLoadedJournal() {
    const Folder folder(QStringLiteral("kvelta"));
    const ProgramRun run = folder.run({"--csv", folder.file("units.csv")});
    QCOMPARE(run.exitCode, 0);
    bool ok = false;
    const QList<QStringList> records = readCsvRecords(contents(folder.file("units.csv")), &ok);
    QVERIFY(ok);
    // The header plus the three units.
    QCOMPARE(records.size(), 4);
    QCOMPARE(records[0], (QStringList{"Зав. № ЭКЛЗ", "Рег. № ЭКЛЗ", "Дата актив.", "Дата блок.",
                                      "Модель ККМ", "№ ККМ", "Владелец"}));
    // Index 2 is U-new, the second unit, with column 3 filled by the same block date a load
    // computes.
    QCOMPARE(records[2], (QStringList{"U-new", "R-U-new", day(-10), blockDateFor(day(-10)),
                                      "Модель", "1", "Владелец"}));
}

void TestExportCommandLine::xlsxEqualsTheLoadedJournal() {
#ifndef JOURNALS_HAVE_XLSX
    QSKIP("built without the Excel export");
#else
    const Folder folder(QStringLiteral("kvelta"));
    const ProgramRun run = folder.run({"--xlsx", folder.file("units.xlsx")});
    QCOMPARE(run.exitCode, 0);
    const workbook::Sheet sheet = workbook::read(folder.file("units.xlsx"));
    QVERIFY(sheet.ok);
    // One sheet, named after the current year.
    QCOMPARE(sheet.names,
             QStringList{QStringLiteral("Журнал %1").arg(QDate::currentDate().year())});
    const QList<QStringList> rows = workbook::texts(sheet);
    QCOMPARE(rows.size(), 4);
    QCOMPARE(rows[0], (QStringList{"Зав. № ЭКЛЗ", "Рег. № ЭКЛЗ", "Дата актив.", "Дата блок.",
                                   "Модель ККМ", "№ ККМ", "Владелец"}));
    // the block dates a load fills, as dates
    QCOMPARE(rows[2], (QStringList{"U-new", "R-U-new", day(-10), blockDateFor(day(-10)), "Модель",
                                   "1", "Владелец"}));
    // The activation and block dates are stored as dates, while "1" in column 5 stays a string.
    QCOMPARE(sheet.rows[2][2].kind, QStringLiteral("d"));
    QCOMPARE(sheet.rows[2][3].kind, QStringLiteral("d"));
    QCOMPARE(sheet.rows[2][5].kind, QStringLiteral("s"));
#endif
}

void TestExportCommandLine::bothFilesInOneRun() {
    SKIP_WITHOUT_PDF_TOOLS();
    const Folder folder(QStringLiteral("dorvik"));
    const ProgramRun run =
        folder.run({"--csv", folder.file("t.csv"), "--pdf", folder.file("t.pdf")});
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(pdf_text::info(folder.file("t.pdf")).pages, 1);
    bool ok = false;
    // The header plus the four contracts.
    QCOMPARE(readCsvRecords(contents(folder.file("t.csv")), &ok).size(), 5);
    QVERIFY(ok);
}

void TestExportCommandLine::errors_data() {
    QTest::addColumn<QString>("program");
    // In the arguments and errors, '@' stands for the journal folder and is replaced with its path
    // before the run.
    QTest::addColumn<QString>("journal");  // "" to leave the folder without a journal
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("error");
    QTest::newRow("kvelta, journal missing")
        << "kvelta"
        << "" << QStringList{"--pdf", "@/out.pdf"} << "kvelta: Не могу найти thisyear.csv. (";
    QTest::newRow("dorvik, journal missing")
        << "dorvik"
        << "" << QStringList{"--csv", "@/out.csv"} << "dorvik: Не могу найти dorvik.csv. (";
    // The folder named in the target does not exist, and the error names it and ends the line.
    QTest::newRow("pdf not writable") << "dorvik"
                                      << "dorvik.csv" << QStringList{"--pdf", "@/no folder/out.pdf"}
                                      << "dorvik: Не удалось записать файл @/no folder/out.pdf: "
                                         "папка @/no folder не существует\n";
    QTest::newRow("csv not writable")
        << "kvelta"
        << "thisyear.csv" << QStringList{"--csv", "@/no folder/out.csv"}
        << "kvelta: Не удалось записать файл ";
    // the system's reason in Russian, as the window's boxes give it
    QTest::newRow("csv where no file can be")
        << "kvelta"
        << "thisyear.csv"
        << QStringList{"--csv", "/proc/out.csv"}  // the reason depends on the user: no such path
                                                  // for the super user, no rights for any other
        << "kvelta: Не удалось записать файл /proc/out.csv: ";
    // An export onto the journal itself is refused, with a message starting "файл".
    QTest::newRow("csv over the journal")
        << "kvelta"
        << "thisyear.csv" << QStringList{"--csv", "@/thisyear.csv"} << "kvelta: файл ";
    QTest::newRow("pdf into the archive")
        << "dorvik"
        << "dorvik.csv" << QStringList{"--pdf", "@/Archive/2009.csv"} << "dorvik: файл ";
}

void TestExportCommandLine::errors() {
    QFETCH(QString, program);
    QFETCH(QString, journal);
    QFETCH(QStringList, arguments);
    QFETCH(QString, error);
    const Folder folder(program);
    // QVERIFY makes sure the journal was really removed before the missing-journal rows run.
    if (journal.isEmpty())
        QVERIFY(QFile::remove(folder.journal()));
    // The Archive folder exists, so "pdf into the archive" targets an existing folder.
    QDir(folder.dir.path()).mkpath(QStringLiteral("Archive"));
    const QByteArray before = contents(folder.journal());
    for (QString& argument : arguments)
        argument.replace(QLatin1Char('@'), folder.dir.path());
    error.replace(QLatin1Char('@'), folder.dir.path());
#ifdef Q_OS_WIN
    if (arguments.contains(QStringLiteral("/proc/out.csv")))
        QSKIP("Windows has no folder where no file can be made");
#endif
    const ProgramRun run = folder.run(arguments);
    QCOMPARE(run.exitCode, 2);
    // the program names paths with the system's separators
    QVERIFY2(QString(run.err).replace(QLatin1Char('\\'), QLatin1Char('/')).startsWith(error),
             qPrintable(run.err));
    // One error message, ending in a newline and without the usage text that parse errors carry.
    QVERIFY(run.err.endsWith(QLatin1Char('\n')));
    QVERIFY(!run.err.contains(QStringLiteral("Использование:")));
    QCOMPARE(contents(folder.journal()), before);
    // No output file may be left, even a partial one.
    QVERIFY(!QFile::exists(folder.file("out.pdf")) && !QFile::exists(folder.file("out.csv")));
}

void TestExportCommandLine::refusedTargets_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");  // @ for the journal folder
    // the file that must stay as it was; with fresh, a new file that must not appear
    QTest::addColumn<QString>("kept");
    QTest::addColumn<bool>("fresh");
    // The full message is checked as "program: файл PATH — " followed by this text and a newline.
    QTest::addColumn<QString>("error");  // after "program: файл PATH — "
    const QString journal = QStringLiteral("журнал программы: в него нельзя записать выгрузку");
    const QString own = QStringLiteral("служебный файл программы: в него нельзя записать выгрузку");
    // Each program also refuses the other program's journal.
    QTest::newRow("kvelta's journal by dorvik")
        << "dorvik" << QStringList{"--csv", "@/thisyear.csv"} << "thisyear.csv" << false << journal;
    QTest::newRow("dorvik's journal by kvelta")
        << "kvelta" << QStringList{"--csv", "@/dorvik.csv"} << "dorvik.csv" << false << journal;
    QTest::newRow("other program's backup")
        << "dorvik" << QStringList{"--pdf", "@/Backup/thisyear.csv"} << "Backup/thisyear.csv"
        << false << journal;
    QTest::newRow("lock") << "kvelta" << QStringList{"--csv", "@/thisyear.csv.lock"}
                          << "thisyear.csv.lock" << false << own;
    QTest::newRow("lock's note") << "dorvik" << QStringList{"--csv", "@/dorvik.csv.lock.who"}
                                 << "dorvik.csv.lock.who" << false << own;
    // The temporary file of a save must not be created by an export.
    QTest::newRow("temporary file of a save")
        << "kvelta" << QStringList{"--csv", "@/thisyear.csv.saving"} << "thisyear.csv.saving"
        << true << own;
    QTest::newRow("settings") << "kvelta" << QStringList{"--pdf", "@/kvelta.ini"} << "kvelta.ini"
                              << false << own;
    QTest::newRow("other program's settings")
        << "kvelta" << QStringList{"--csv", "@/dorvik.ini"} << "dorvik.ini" << false << own;
    // "via" is a link to the journal folder, so the target is a new archive file reached through
    // it, and it must not appear.
    QTest::newRow("new archive through a link")
        << "kvelta" << QStringList{"--csv", "@/via/Archive/2010.csv"} << "Archive/2010.csv" << true
        << journal;
    // "@/out.x" and "@/./out.x" name one file, so neither export may write it.
    QTest::newRow("one file twice")
        << "dorvik" << QStringList{"--pdf", "@/out.x", "--csv", "@/./out.x"} << "out.x" << true
        << QStringLiteral("указан и для --pdf, и для --csv: каждой выгрузке нужен свой файл");
#ifdef JOURNALS_HAVE_XLSX
    QTest::newRow("xlsx over the journal") << "kvelta" << QStringList{"--xlsx", "@/thisyear.csv"}
                                           << "thisyear.csv" << false << journal;
    QTest::newRow("xlsx over the other program's journal")
        << "kvelta" << QStringList{"--xlsx", "@/dorvik.csv"} << "dorvik.csv" << false << journal;
    QTest::newRow("xlsx into a lock") << "dorvik" << QStringList{"--xlsx", "@/dorvik.csv.lock"}
                                      << "dorvik.csv.lock" << false << own;
    QTest::newRow("one file for csv and xlsx")
        << "kvelta" << QStringList{"--xlsx", "@/out.x", "--csv", "@/out.x"} << "out.x" << true
        << QStringLiteral("указан и для --csv, и для --xlsx: каждой выгрузке нужен свой файл");
#endif
}

void TestExportCommandLine::refusedTargets() {
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(QString, kept);
    QFETCH(bool, fresh);
    QFETCH(QString, error);
    const Folder folder(program);
    // Archive and Backup exist, so the targets inside them have existing folders.
    QDir(folder.dir.path()).mkpath(QStringLiteral("Archive"));
    QDir(folder.dir.path()).mkpath(QStringLiteral("Backup"));
#ifdef Q_OS_UNIX
    // a link to the journal folder itself
    QVERIFY(QFile::link(folder.dir.path(), folder.file(QStringLiteral("via"))));
#else
    if (arguments.join(QLatin1Char(' ')).contains(QStringLiteral("/via/")))
        QSKIP("symbolic links to folders are made only on Unix here");
#endif
    // Targets that must be kept get a one-record file, so unchanged contents can be shown.
    if (!fresh && !QFile::exists(folder.file(kept)))
        writeFile(folder.file(kept), "K-1;\r\n");
    const QByteArray before = contents(folder.file(kept));
    for (QString& argument : arguments)
        argument.replace(QLatin1Char('@'), folder.dir.path());
    const ProgramRun run = folder.run(arguments);
    QCOMPARE(run.exitCode, 2);
    QVERIFY2(run.err.startsWith(program + QStringLiteral(": файл ")), qPrintable(run.err));
    QVERIFY2(run.err.endsWith(error + QLatin1Char('\n')), qPrintable(run.err));
    // A kept file still exists, and a fresh one was never made.
    QCOMPARE(QFile::exists(folder.file(kept)), !fresh);
    // Contents unchanged; for a fresh target both sides are the contents of a missing file.
    QCOMPARE(contents(folder.file(kept)), before);
}

// An export only reads the journal: it takes no lock, so that a window
// opened meanwhile writes the journal, and it removes nothing, not even what
// an interrupted save left (a window that takes the journal removes that).
void TestExportCommandLine::exportLeavesTheFolderAlone() {
    const Folder folder(QStringLiteral("kvelta"));
    // A leftover from a save that did not finish, which the export must neither read as the
    // journal nor remove.
    const QString left = folder.journal() + QStringLiteral(".saving");
    QVERIFY(writeFile(left, "half a journal"));
    // The output goes into a subfolder, so the listings of the journal folder below show only what
    // the export does there.
    const QString out = folder.file(QStringLiteral("out/units.csv"));
    QVERIFY(QDir().mkpath(QFileInfo(out).absolutePath()));
    // Files only, hidden ones included, so lock files count too.
    const QStringList before = QDir(folder.dir.path()).entryList(QDir::Files | QDir::Hidden);
    // a lock this test holds: the export runs beside a window that has the journal
    JournalLock lock(folder.journal());
    // The test holds the lock while the export runs; Held means it was taken.
    QCOMPARE(lock.acquire(), JournalLock::Result::Held);
    const QByteArray lockBytes = contents(JournalLock::lockPath(folder.journal()));
    // The listing while the lock is held, including the lock's files.
    const QStringList held = QDir(folder.dir.path()).entryList(QDir::Files | QDir::Hidden);
    const ProgramRun run = folder.run({"--csv", out});
    QCOMPARE(run.exitCode, 0);
    QVERIFY(QFile::exists(out));
    // The export neither added nor removed files in the folder while the lock was held.
    QCOMPARE(QDir(folder.dir.path()).entryList(QDir::Files | QDir::Hidden), held);
    QCOMPARE(contents(left), QByteArray("half a journal"));
    // The lock file's bytes are unchanged, so the export did not rewrite or take it.
    QCOMPARE(contents(JournalLock::lockPath(folder.journal())), lockBytes);
    lock.release();
    // and with the journal free, the export leaves no lock behind nor takes what a save left
    const ProgramRun free = folder.run({"--csv", out});
    QCOMPARE(free.exitCode, 0);
    // With the lock released, the listing equals the one before the lock: the export left no lock
    // of its own and kept the leftover.
    QCOMPARE(QDir(folder.dir.path()).entryList(QDir::Files | QDir::Hidden), before);
    QCOMPARE(contents(left), QByteArray("half a journal"));
}

void TestExportCommandLine::unreadableJournalIsAnError() {
    const Folder folder(QStringLiteral("dorvik"));
    // Write permission only, so the owner can no longer read the journal.
    QFile::setPermissions(folder.journal(), QFileDevice::WriteOwner);
    QFile probe(folder.journal());
    // If the journal can still be opened, this user is not bound by file permissions and the test
    // cannot run.
    if (probe.open(QIODevice::ReadOnly))
        QSKIP("file permissions are not enforced for this user (super user)");
    const ProgramRun run = folder.run({"--pdf", folder.file("out.pdf")});
    // Read permission is restored before any check, since a failing check returns at once and
    // would leave the file unreadable.
    QFile::setPermissions(folder.journal(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QCOMPARE(run.exitCode, 2);
    // An unreadable journal gives the same error as a missing one.
    QVERIFY2(run.err.startsWith(QStringLiteral("dorvik: Не могу найти dorvik.csv.")),
             qPrintable(run.err));
    QVERIFY(!QFile::exists(folder.file("out.pdf")));
}

QTEST_MAIN(TestExportCommandLine)
#include "test_export_command_line.moc"
