// The search across every journal of the folder, through the real windows:
// the matching rule, what the search passes over, the keys of the search
// window, opening a result in the grid and in another journal, the cap and
// the stop.
#include <QAction>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QRadioButton>
#include <QTableView>
#include <functional>

#include "cp1251.h"
#include "journal_format.h"
#include "journal_search.h"
#include "patience.h"
#include "search_window.h"
#include "test_files.h"
#include "window_fixture.h"

namespace {

using Where = text_match::Where;

// A journal's bytes: cells split at ',', records at '|'.
QByteArray journal(const QString& records) {
    QByteArray bytes;
    for (const QString& record : records.split(QLatin1Char('|'))) {
        for (const QString& cell : record.split(QLatin1Char(',')))
            bytes += cp1251::encodeLossy(cell) + ';';
        bytes += "\r\n";
    }
    return bytes;
}

// A window (kvelta's unless told) in a folder of its own, with the search
// window at hand.
struct SearchFixture : WindowFixture {
    explicit SearchFixture(const QString& program = QStringLiteral("kvelta"))
        : WindowFixture(program) {}

    QString path(const QString& name) const { return folder.path() + QLatin1Char('/') + name; }
    void write(const QString& name, const QString& records) {
        writeFile(path(name), journal(records));
    }

    // Ctrl+F on the grid, as a user opens it.
    SearchWindow* open() {
        QTest::keyClick(view(), Qt::Key_F, Qt::ControlModifier);
        SearchWindow* w = window->searchWindow();
        if (w && !QTest::qWaitForWindowExposed(w, kPatienceMs))
            qWarning("search window not exposed");
        return w;
    }
    SearchWindow* searchWindow() {
        SearchWindow* w = window->searchWindow();
        return w ? w : open();
    }
    QLineEdit* query() { return searchWindow()->queryField(); }
    QTableView* list() { return searchWindow()->resultList(); }
    const SearchResults& results() { return *searchWindow()->search().results(); }

    // Types text into the search field and presses Return; waits until the
    // search has ended.
    void find(const QString& text, Where where = Where::Anywhere) {
        SearchWindow* w = searchWindow();
        QVERIFY(w);
        const char* choice = where == Where::Start ? "SearchAtStart" : "SearchAnywhere";
        QTest::mouseClick(w->findChild<QRadioButton*>(QLatin1String(choice)), Qt::LeftButton);
        query()->clear();
        type(query(), text);
        QTest::keyClick(query(), Qt::Key_Return);
        QTRY_VERIFY_WITH_TIMEOUT(!w->search().isRunning(), kPatienceMs);
    }

    // Every result as "journal|row|column|text".
    QStringList found() {
        QStringList out;
        const QString lines = results().lines([this] {
            QList<int> all;
            for (int i = 0; i < results().count(); ++i)
                all << i;
            return all;
        }());
        for (const QString& line : lines.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            out << line.split(QLatin1Char('\t')).join(QLatin1Char('|'));
        return out;
    }

    // Opens result i from the keyboard: Down into the list, down to i, Return.
    void openResult(int i) {
        QTest::keyClick(query(), Qt::Key_Down);
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(list()));
        for (int k = 0; k < i; ++k)
            QTest::keyClick(list(), Qt::Key_Down);
        QCOMPARE(list()->currentIndex().row(), i);
        QTest::keyClick(list(), Qt::Key_Return);
    }

    // Forty archive years of 20,000 records: a search takes a while.
    void writeManyArchives() {
        QByteArray bytes;
        for (int r = 0; r < 20000; ++r)
            bytes += "0000123;R-77;01.02.2020;01.04.2021;ЭЛВЕС-МФ;0451;ООО «Ромашка», г. Клин;\r\n";
        for (int y = 1990; y < 2030; ++y)
            writeFile(path(QStringLiteral("Archive/%1.csv").arg(y)), bytes);
    }

    // Starts the search typed in the search field and at once calls stop,
    // then waits until the search has ended; true once it ended stopped
    // before its last journal. The worker may have searched every journal
    // before the stop reached it: then again, a few times.
    bool stopsMidway(const std::function<void()>& stop) {
        SearchWindow* w = searchWindow();
        for (int attempt = 0; attempt < 10; ++attempt) {
            QTest::keyClick(query(), Qt::Key_Return);
            if (!w->search().isRunning())
                return false;
            stop();
            if (!QTest::qWaitFor([w] { return !w->search().isRunning(); }, kPatienceMs))
                return false;
            if (w->search().wasStopped())
                return true;
        }
        return false;
    }

    void loadArchive(const QString& name) {
        services.answer(name);
        press("CmdZArch");
    }
};

const QString kCurrent = QStringLiteral("текущий год");

}  // namespace

class TestFindAllYears : public QObject {
    Q_OBJECT

  private slots:
    void matching_data();
    void matching();
    void blankQueryIsRefused_data();
    void blankQueryIsRefused();
    void everyColumnAndRowAsTheGridHasThem();
    void unsavedEditIsFoundInTheWindow();
    void unsentTextIsSearched_data();
    void unsentTextIsSearched();
    void archiveShownSearchesTheCurrentJournalFile();
    void backupsAreNotSearched();
    void unreadableJournalsAreReported();
    void unreadableJournalWithoutRights();
    void menuOpensTheSameWindow();
    void keysCopyAndClose();
    void openInTheGrid();
    void openInAnotherJournal_data();
    void openInAnotherJournal();
    void openTheCurrentJournalFromAnArchive();
    void openedResultFollowsItsRow_data();
    void openedResultFollowsItsRow();
    void openedResultWhoseRowIsGone();
    void openedResultOfAFileChangedSince();
    void capAtTenThousand();
    void stopEndsTheSearch();
    void escapeStopsThenCloses();
};

// The rule, in the grid (as bytes or UTF-16) and in an archive file alike.
void TestFindAllYears::matching_data() {
    QTest::addColumn<QString>("cell");
    QTest::addColumn<QString>("query");
    QTest::addColumn<bool>("atStart");
    QTest::addColumn<bool>("found");
    QTest::addColumn<bool>("inFile");  // the code page holds the cell: an archive can hold it

    QTest::newRow("lower finds upper") << "ИВАНОВ И. И."
                                       << "иван" << false << true << true;
    QTest::newRow("upper finds lower") << "петров"
                                       << "ПЕТ" << false << true << true;
    QTest::newRow("mixed case") << "ООО «Ромашка»"
                                << "рОмАшКа" << false << true << true;
    QTest::newRow("ё finds е") << "Фёдоров"
                               << "федор" << false << true << true;
    QTest::newRow("е finds ё") << "Федоров"
                               << "фёдор" << false << true << true;
    QTest::newRow("Ё finds е") << "ЁЛКИН"
                               << "елкин" << false << true << true;
    QTest::newRow("е finds Ё at start") << "Ёлочка"
                                        << "ЕЛО" << true << true << true;
    QTest::newRow("Latin case") << "Elves-MF"
                                << "elves-mf" << false << true << true;
    QTest::newRow("Latin C is not Cyrillic С") << "Сосна"
                                               << "Coc" << false << false << true;
    QTest::newRow("Cyrillic О is not Latin O") << "OOO Alfa"
                                               << "ООО" << false << false << true;
    QTest::newRow("Latin a is not Cyrillic а") << "а1"
                                               << "a1" << false << false << true;
    QTest::newRow("anywhere finds the middle") << "ИП Иванов"
                                               << "иванов" << false << true << true;
    QTest::newRow("start does not") << "ИП Иванов"
                                    << "иванов" << true << false << true;
    QTest::newRow("start finds the start") << "Иванов А."
                                           << "ива" << true << true << true;
    QTest::newRow("digits anywhere") << "00274136"
                                     << "2741" << false << true << true;
    QTest::newRow("digits not at start") << "00274136"
                                         << "2741" << true << false << true;
    QTest::newRow("whole cell") << "12/2009"
                                << "12/2009" << true << true << true;
    QTest::newRow("query longer than the cell") << "Уют"
                                                << "Уютный" << false << false << true;
    QTest::newRow("spaces in the query count") << "ИП Иванов"
                                               << "п и" << false << true << true;
    QTest::newRow("letter at the very end") << "счёт №"
                                            << "№" << false << true << true;
    QTest::newRow("Greek folds too") << "ΑΘΗΝΑ"
                                     << "αθη" << false << true << false;
    QTest::newRow("outside the code page: no match")
        << "Иванов" << QStringLiteral("Иванов\u4E00") << false << false << true;
}

void TestFindAllYears::matching() {
    QFETCH(QString, cell);
    QFETCH(QString, query);
    QFETCH(bool, atStart);
    QFETCH(bool, found);
    QFETCH(bool, inFile);
    SearchFixture f;
    f.fill({QStringLiteral("0001,,") + cell});
    if (inFile)
        f.write("Archive/2009.csv", QStringLiteral("x|y,z,") + cell);
    f.open();
    f.find(query, atStart ? Where::Start : Where::Anywhere);
    QStringList expected;
    if (found) {
        expected << QStringLiteral("в окне|1|Дата актив.|") + cell;
        if (inFile)
            expected << QStringLiteral("2009|2|Дата актив.|") + cell;
    }
    QCOMPARE(f.found(), expected);
}

void TestFindAllYears::blankQueryIsRefused_data() {
    QTest::addColumn<QString>("query");
    QTest::addColumn<QString>("message");
    QTest::newRow("spaces") << "   " << QString::fromUtf8(kBlankQueryMessage);
    QTest::newRow("empty") << "" << QString::fromUtf8(kEmptyQueryMessage);
}

void TestFindAllYears::blankQueryIsRefused() {
    QFETCH(QString, query);
    QFETCH(QString, message);
    SearchFixture f;
    f.fill({"   ,a b"});
    f.find(QStringLiteral("a"));
    QCOMPARE(f.results().count(), 1);
    f.find(query);
    QCOMPARE(f.searchWindow()->noteText(), message);
    // nothing searched: the last results stay
    QCOMPARE(f.results().count(), 1);
    QVERIFY(f.services.messages.isEmpty());
}

// A file's results stand at the row and column a load gives them, every
// column searched, the header row not.
void TestFindAllYears::everyColumnAndRowAsTheGridHasThem() {
    SearchFixture f;
    // a lone CR and a lone LF end lines too, and so does the end of the file;
    // an eighth field past the header, a tenth
    writeFile(f.path("Archive/2010.csv"),
              cp1251::encodeLossy(QStringLiteral("a;b;c;d;e;f;g;кот;\rкот\n;;;;;;;;;кот;\r\n"
                                                 "Кот ученый")));
    f.open();
    f.find(QStringLiteral("кот"));
    QCOMPARE(f.found().size(), 4);
    f.loadArchive("2010");
    QCOMPARE(f.grid().rows(), 5);
    for (int i = 0; i < f.results().count(); ++i) {
        const SearchHit& hit = f.results().hit(i);
        QVERIFY(f.grid()
                    .cellText(hit.row, hit.col)
                    .contains(QStringLiteral("кот"), Qt::CaseInsensitive));
    }
    QCOMPARE(f.results().columnTitle(f.results().hit(0)), QStringLiteral("колонка 8"));
    QList<QPoint> places;
    for (int i = 0; i < f.results().count(); ++i)
        places << QPoint(f.results().hit(i).col, f.results().hit(i).row);
    QCOMPARE(places, (QList<QPoint>{{7, 1}, {0, 2}, {9, 3}, {0, 4}}));
    // the header row holds the search's word: no result
    f.find(QStringLiteral("ЭКЛЗ"));
    QCOMPARE(f.results().count(), 0);
    QCOMPARE(f.searchWindow()->countText(), QStringLiteral("Ничего не найдено"));
}

void TestFindAllYears::unsavedEditIsFoundInTheWindow() {
    SearchFixture f;
    f.write("thisyear.csv", "0001,R-1,,,ЭЛВЕС-МФ,0451,старый владелец");
    f.press("CmdZagruz");
    f.clickCell(1, 6);
    f.entry()->setText(QStringLiteral("новый владелец"));
    f.press("CmdEdit");
    QVERIFY(!f.window->history().isClean());
    f.find(QStringLiteral("владелец"));
    // the grid as it stands; the file it came from is not read again
    QCOMPARE(f.found(),
             QStringList{QStringLiteral("текущий год (в окне)|1|Владелец|новый владелец")});
    QCOMPARE(f.searchWindow()->countText(), QStringLiteral("Найдено: 1 в 1 журнале"));
}

void TestFindAllYears::unsentTextIsSearched_data() {
    QTest::addColumn<bool>("inColumn");  // «Поиск» in the column, or the search window
    QTest::newRow("Поиск") << true;
    QTest::newRow("во всех годах") << false;
}

// dorvik: text typed in the entry box without «Ввод» is its cell's text for
// the searches, as for the question on saving; a search that finds that cell
// leaves the typing in the box, still unsent.
void TestFindAllYears::unsentTextIsSearched() {
    QFETCH(bool, inColumn);
    SearchFixture f(QStringLiteral("dorvik"));
    f.write("dorvik.csv", "1,Альфа|2,Бета|3,Гамма");
    f.press("CmdZagruz");
    f.clickCell(2, 1);
    f.entry()->setFocus();
    f.entry()->selectAll();
    WindowFixture::type(f.entry(), QStringLiteral("Дельта"));
    if (inColumn) {
        f.services.answer(QStringLiteral("дельта"));
        f.press("CmdSearh");
        QVERIFY2(f.services.messages.isEmpty(), qPrintable(f.services.messages.value(0).text));
        // the cell's text as it stands in the file is not there any more
        f.services.answer(QStringLiteral("бета"));
        f.press("CmdSearh");
        QCOMPARE(f.services.messages.size(), 1);
    } else {
        f.find(QStringLiteral("бета"));
        QCOMPARE(f.results().count(), 0);
        f.find(QStringLiteral("дельта"));
        QCOMPARE(f.results().count(), 1);
        QCOMPARE(f.results().hit(0).text, QStringLiteral("Дельта"));
        QCOMPARE(f.results().journals()[0].label, QStringLiteral("текущий год (в окне)"));
        f.openResult(0);
    }
    QCOMPARE(QPoint(f.grid().col(), f.grid().row()), QPoint(1, 2));
    QCOMPARE(f.entry()->text(), QStringLiteral("Дельта"));
    QCOMPARE(f.grid().cellText(2, 1), QStringLiteral("Бета"));
    QVERIFY(f.window->windowTitle().endsWith(QStringLiteral(" *")));
}

void TestFindAllYears::archiveShownSearchesTheCurrentJournalFile() {
    SearchFixture f;
    f.write("thisyear.csv", "Клин 1");
    f.write("Archive/2009.csv", "Клин 2009");
    f.write("Archive/2011.csv", "Клин 2011");
    f.write("Archive/2010.csv", "Клин 2010|нет|Клин ещё");
    f.loadArchive("2010");
    f.find(QStringLiteral("клин"));
    // the grid first, then the current journal's file, then the archives by
    // name, the one the grid holds not twice
    QCOMPARE(f.found(), (QStringList{
                            "2010 (в окне)|1|Зав. № ЭКЛЗ|Клин 2010",
                            "2010 (в окне)|3|Зав. № ЭКЛЗ|Клин ещё",
                            "текущий год|1|Зав. № ЭКЛЗ|Клин 1",
                            "2009|1|Зав. № ЭКЛЗ|Клин 2009",
                            "2011|1|Зав. № ЭКЛЗ|Клин 2011",
                        }));
    QCOMPARE(f.searchWindow()->countText(), QStringLiteral("Найдено: 5 в 4 журналах"));
    QCOMPARE(f.searchWindow()->findChild<QProgressBar*>("SearchProgress")->value(), 4);
    QCOMPARE(f.searchWindow()->findChild<QProgressBar*>("SearchProgress")->maximum(), 4);
}

void TestFindAllYears::backupsAreNotSearched() {
    SearchFixture f;
    f.write("Archive/2009.csv", "ключ");
    f.write("Backup/thisyear.csv.20240101-120000", "ключ");
    f.write("Backup/2009.csv", "ключ");
    f.write("Archive/Backup/2008.csv", "ключ");  // no subfolder is searched
    f.write("Archive/notes.txt", "ключ");
    f.find(QStringLiteral("ключ"));
    QCOMPARE(f.found(), QStringList{"2009|1|Зав. № ЭКЛЗ|ключ"});
    QCOMPARE(f.searchWindow()->noteText(), QString());
}

// A journal that a load would refuse is named with the reason; the others
// are searched.
void TestFindAllYears::unreadableJournalsAreReported() {
    SearchFixture f;
    f.write("Archive/2009.csv", "ключ");
    f.write("Archive/2011.csv", "ключ");
    {
        QFile big(f.path("Archive/2010.csv"));
        QVERIFY(big.open(QIODevice::WriteOnly));
        QVERIFY(big.resize(qint64(kMaxJournalBytes) + 1));  // sparse: no disk taken
    }
    f.find(QStringLiteral("ключ"));
    QCOMPARE(f.found(), (QStringList{"2009|1|Зав. № ЭКЛЗ|ключ", "2011|1|Зав. № ЭКЛЗ|ключ"}));
    QCOMPARE(f.searchWindow()->noteText(),
             QStringLiteral("Не прочитан 2010.csv: Файл больше 2 ГБ."));
}

void TestFindAllYears::unreadableJournalWithoutRights() {
    SearchFixture f;
    f.write("thisyear.csv", "ключ");
    f.write("Archive/2009.csv", "ключ");
    QFile::setPermissions(f.path("thisyear.csv"), QFileDevice::WriteOwner);
    QFile probe(f.path("thisyear.csv"));
    if (probe.open(QIODevice::ReadOnly))
        QSKIP("file permissions are not enforced for this user (super user)");
    f.find(QStringLiteral("ключ"));
    QFile::setPermissions(f.path("thisyear.csv"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    QCOMPARE(f.found(), QStringList{"2009|1|Зав. № ЭКЛЗ|ключ"});
    QCOMPARE(f.searchWindow()->noteText(),
             QStringLiteral("Не прочитан thisyear.csv: Нет прав на чтение файла."));
}

void TestFindAllYears::menuOpensTheSameWindow() {
    SearchFixture f;
    QAction* item = nullptr;
    for (QAction* action : f.window->gridMenu()->actions()) {
        if (action->text() == QStringLiteral("Найти во всех годах…"))
            item = action;
    }
    QVERIFY(item);
    item->trigger();
    SearchWindow* w = f.window->searchWindow();
    QVERIFY(w);
    QVERIFY(w->isVisible());
    QVERIFY(!w->isModal());
    QCOMPARE(w->windowTitle(), QStringLiteral("Найти во всех годах"));
    QCOMPARE(w->findChild<QPushButton*>("SearchFind")->text(), QStringLiteral("Искать"));
    QCOMPARE(w->findChild<QPushButton*>("SearchStop")->text(), QStringLiteral("Стоп"));
    QVERIFY(w->findChild<QRadioButton*>("SearchAnywhere")->isChecked());
    QStringList headers;
    for (int c = 0; c < 4; ++c)
        headers << f.results().headerData(c, Qt::Horizontal, Qt::DisplayRole).toString();
    QCOMPARE(headers, (QStringList{"Журнал", "Строка", "Колонка", "Текст"}));
    // Ctrl+F again brings the same window
    f.window->activateWindow();
    QCOMPARE(f.open(), w);
    // the main window answers while the search window is open
    f.fill({"a"});
    f.clickCell(1, 0);
    QCOMPARE(f.entry()->text(), QStringLiteral("a"));
}

void TestFindAllYears::keysCopyAndClose() {
    SearchFixture f;
    f.fill({"Мир\tокна,b", "c,мир"});
    f.write("Archive/2009.csv", "МИР");
    f.find(QStringLiteral("мир"));
    QCOMPARE(f.results().count(), 3);
    QTest::keyClick(f.query(), Qt::Key_Down);
    QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(f.list()));
    QCOMPARE(f.list()->currentIndex().row(), 0);
    QTest::keyClick(f.list(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(f.list(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QStringLiteral("в окне\t1\tЗав. № ЭКЛЗ\tМир окна\n"
                            "в окне\t2\tРег. № ЭКЛЗ\tмир\n"
                            "2009\t1\tЗав. № ЭКЛЗ\tМИР\n"));
    // one row selected: one line
    QTest::keyClick(f.list(), Qt::Key_Down);
    QTest::keyClick(f.list(), Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("в окне\t2\tРег. № ЭКЛЗ\tмир\n"));
    QTest::keyClick(f.list(), Qt::Key_Escape);
    QVERIFY(!f.searchWindow()->isVisible());
}

void TestFindAllYears::openInTheGrid() {
    SearchFixture f;
    QStringList rows;
    for (int r = 1; r <= 200; ++r)
        rows << QStringLiteral("%1,x,y").arg(r);
    rows << "последняя,x,Щорса 5";
    f.fill(rows);
    f.find(QStringLiteral("щорса"));
    QCOMPARE(f.results().count(), 1);
    f.openResult(0);
    QCOMPARE(f.grid().row(), 201);
    QCOMPARE(f.grid().col(), 2);
    QCOMPARE(f.grid().rowSel(), 201);
    QCOMPARE(f.grid().colSel(), 2);
    // shown, and taken up as a click: the entry box follows
    QCOMPARE(f.view()->currentIndex(), f.grid().index(200, 2));
    QVERIFY(f.view()->viewport()->rect().contains(
        f.view()->visualRect(f.grid().index(200, 2)).center()));
    QCOMPARE(f.entry()->text(), QStringLiteral("Щорса 5"));
    // the search window stays for the next result
    QVERIFY(f.searchWindow()->isVisible());
    QVERIFY(f.services.choices.isEmpty());
}

// A result in another journal loads it as its button would: the question
// about unsaved changes first.
void TestFindAllYears::openInAnotherJournal_data() {
    QTest::addColumn<bool>("edited");
    QTest::addColumn<int>("answer");  // Сохранить, Не сохранять, Отмена
    QTest::addColumn<bool>("loaded");
    QTest::newRow("no changes: no question") << false << -1 << true;
    QTest::newRow("save first") << true << 0 << true;
    QTest::newRow("do not save") << true << 1 << true;
    QTest::newRow("cancel") << true << 2 << false;
}

void TestFindAllYears::openInAnotherJournal() {
    QFETCH(bool, edited);
    QFETCH(int, answer);
    QFETCH(bool, loaded);
    SearchFixture f;
    const QByteArray current = journal("0001,R-1,,,А,0451,Иванов");
    writeFile(f.path("thisyear.csv"), current);
    f.write("Archive/2009.csv", "1|2|3,,,,,,ООО «Ромашка»|4");
    f.press("CmdZagruz");
    if (edited) {
        f.clickCell(1, 6);
        f.entry()->setText(QStringLiteral("Петров"));
        f.press("CmdEdit");
    }
    f.find(QStringLiteral("ромашка"));
    QCOMPARE(f.found(), QStringList{"2009|3|Владелец|ООО «Ромашка»"});
    if (answer >= 0)
        f.services.pick(answer);
    f.openResult(0);
    QCOMPARE(f.services.choices.size(), answer >= 0 ? 1 : 0);
    if (loaded) {
        QCOMPARE(f.grid().rows(), 5);
        QCOMPARE(f.grid().row(), 3);
        QCOMPARE(f.grid().col(), 6);
        QCOMPARE(f.entry()->text(), QStringLiteral("ООО «Ромашка»"));
        QVERIFY(f.window->history().isClean());
    } else {
        QCOMPARE(f.grid().rows(), 2);
        QCOMPARE(f.grid().cellText(1, 6), QStringLiteral("Петров"));
        QVERIFY(!f.window->history().isClean());
    }
    const QByteArray saved = journal("0001,R-1,,,А,0451,Петров");
    QCOMPARE(contents(f.path("thisyear.csv")), answer == 0 ? saved : current);
    QVERIFY(f.services.messages.isEmpty());
    // a second result in the journal now shown needs no load
    if (loaded) {
        f.find(QStringLiteral("ромашка"));
        QCOMPARE(f.found().first(), QStringLiteral("2009 (в окне)|3|Владелец|ООО «Ромашка»"));
        f.clickCell(1, 0);
        f.openResult(0);
        QCOMPARE(f.grid().row(), 3);
        QCOMPARE(f.services.choices.size(), answer >= 0 ? 1 : 0);
    }
}

void TestFindAllYears::openTheCurrentJournalFromAnArchive() {
    SearchFixture f;
    f.write("thisyear.csv", "a|b|c,Тверь");
    f.write("Archive/2009.csv", "x");
    f.loadArchive("2009");
    f.find(QStringLiteral("тверь"));
    QCOMPARE(f.found(), QStringList{"текущий год|3|Рег. № ЭКЛЗ|Тверь"});
    f.openResult(0);
    QCOMPARE(f.grid().cellText(1, 0), QStringLiteral("a"));
    QCOMPARE(f.grid().row(), 3);
    QCOMPARE(f.grid().col(), 1);
    QCOMPARE(f.entry()->text(), QStringLiteral("Тверь"));
}

void TestFindAllYears::openedResultFollowsItsRow_data() {
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("row");  // where the found record stands after the change
    QTest::newRow("nothing changed") << "" << 8;
    QTest::newRow("a row above removed") << "remove 1" << 7;
    QTest::newRow("two rows above removed, one put back") << "remove 1, remove 2, undo" << 7;
    QTest::newRow("sorted") << "sort" << 3;
    QTest::newRow("a row removed below, a row appended") << "remove 9, append" << 8;
}

// A result in the grid goes to its record wherever edits since the search
// moved it, never to whatever record now stands at its old row.
void TestFindAllYears::openedResultFollowsItsRow() {
    QFETCH(QString, change);
    QFETCH(int, row);
    SearchFixture f;
    QStringList rows;
    for (int r = 1; r <= 10; ++r)
        rows << QStringLiteral("%1,маркер-20%2,x").arg(100 - r).arg(r, 2, 10, QLatin1Char('0'));
    f.fill(rows);
    f.find(QStringLiteral("маркер-2008"));
    QCOMPARE(f.found(), QStringList{"в окне|8|Рег. № ЭКЛЗ|маркер-2008"});
    for (const QString& step : change.split(QStringLiteral(", "), Qt::SkipEmptyParts)) {
        if (step.startsWith(QLatin1String("remove"))) {
            f.clickCell(step.mid(7).toInt(), 0);
            f.press("CmdDelS");
        } else if (step == QLatin1String("undo")) {
            f.window->history().undo();
        } else if (step == QLatin1String("sort")) {
            f.clickHeader(0);
        } else if (step == QLatin1String("append")) {
            f.press("CmdAddS");
        }
    }
    QCOMPARE(f.grid().cellText(row, 1), QStringLiteral("маркер-2008"));
    f.clickCell(1, 2);
    f.openResult(0);
    QCOMPARE(f.grid().row(), row);
    QCOMPARE(f.grid().col(), 1);
    QCOMPARE(f.entry()->text(), QStringLiteral("маркер-2008"));
    QVERIFY(f.services.messages.isEmpty());
}

void TestFindAllYears::openedResultWhoseRowIsGone() {
    SearchFixture f;
    f.fill({"1,a", "2,маркер", "3,b"});
    f.find(QStringLiteral("маркер"));
    QCOMPARE(f.results().count(), 1);
    f.clickCell(2, 0);
    f.press("CmdDelS");
    f.clickCell(1, 0);
    f.openResult(0);
    QCOMPARE(f.services.messages.size(), 1);
    QCOMPARE(f.services.messages[0].text, QStringLiteral("Строка удалена после поиска."));
    // nothing selected in its place
    QCOMPARE(f.grid().row(), 1);
    QCOMPARE(f.grid().col(), 0);
    QCOMPARE(f.entry()->text(), QStringLiteral("1"));
    // taken back, the row is found again
    f.window->history().undo();
    f.openResult(0);
    QCOMPARE(f.grid().row(), 2);
    QCOMPARE(f.entry()->text(), QStringLiteral("маркер"));
}

// A file changed on disk since the search is read again, and a result that
// is no longer where it was found says so rather than opening another record.
void TestFindAllYears::openedResultOfAFileChangedSince() {
    SearchFixture f;
    f.write("Archive/2009.csv", "1|2|3,,,,,,ООО «Ромашка»|4");
    f.find(QStringLiteral("ромашка"));
    QCOMPARE(f.found(), QStringList{"2009|3|Владелец|ООО «Ромашка»"});
    f.openResult(0);
    QCOMPARE(f.grid().row(), 3);
    QCOMPARE(f.entry()->text(), QStringLiteral("ООО «Ромашка»"));
    // the archive gains a record on top: the same result now points past the firm
    f.write("Archive/2009.csv", "0|1|2|3,,,,,,ООО «Ромашка»|4");
    f.clickCell(1, 0);
    f.openResult(0);
    QCOMPARE(f.grid().rows(), 6);  // read again
    QVERIFY(f.grid().row() != 3);
    QCOMPARE(f.services.messages.size(), 1);
    QCOMPARE(f.services.messages[0].text,
             QStringLiteral("Журнал «2009» изменён после поиска: в строке 3 найденного больше "
                            "нет. Повторите поиск."));
}

void TestFindAllYears::capAtTenThousand() {
    SearchFixture f;
    QByteArray bytes;
    for (int r = 0; r < 6000; ++r)
        bytes += "ab;xab;\r\n";
    writeFile(f.path("Archive/2009.csv"), bytes);
    f.find(QStringLiteral("ab"));
    QCOMPARE(f.results().count(), JournalSearch::kMaxHits);
    QVERIFY(f.searchWindow()->search().hasMore());
    QCOMPARE(f.searchWindow()->countText(), QStringLiteral("Найдено: 10\u00A0000 в 1 журнале"));
    QCOMPARE(f.searchWindow()->noteText(),
             QStringLiteral(
                 "Показаны первые 10\u00A0000 найденных ячеек, есть и другие: уточните запрос."));
    // the last one kept is record 5000's second cell
    QCOMPARE(f.results().hit(JournalSearch::kMaxHits - 1).row, 5000);
    QCOMPARE(f.results().hit(JournalSearch::kMaxHits - 1).col, 1);
}

// Many journals: «Стоп» ends the search between lines, keeping what it found.
void TestFindAllYears::stopEndsTheSearch() {
    SearchFixture f;
    f.writeManyArchives();
    SearchWindow* w = f.searchWindow();
    f.type(f.query(), QStringLiteral("не найдётся"));
    QVERIFY(f.stopsMidway(
        [&] { QTest::mouseClick(w->findChild<QPushButton*>("SearchStop"), Qt::LeftButton); }));
    QVERIFY(w->search().journalsDone() < w->search().journalsTotal());
    QVERIFY(w->noteText().startsWith(QStringLiteral("Поиск остановлен: просмотрено журналов ")));
    QVERIFY(!w->findChild<QPushButton*>("SearchStop")->isEnabled());
    // a new search runs to the end
    f.find(QStringLiteral("ромашка"), Where::Start);
    QVERIFY(!w->search().wasStopped());
    QCOMPARE(w->search().journalsDone(), w->search().journalsTotal());
    QCOMPARE(f.results().count(), 0);
}

void TestFindAllYears::escapeStopsThenCloses() {
    SearchFixture f;
    f.writeManyArchives();
    SearchWindow* w = f.searchWindow();
    f.type(f.query(), QStringLiteral("клин"));
    // the first Escape stops, and the window stays
    QVERIFY(f.stopsMidway([&] {
        QTest::keyClick(f.query(), Qt::Key_Escape);
        QVERIFY(w->isVisible());
    }));
    QVERIFY(w->isVisible());
    QTest::keyClick(f.query(), Qt::Key_Escape);
    QVERIFY(!w->isVisible());
}

QTEST_MAIN(TestFindAllYears)
#include "test_find_all_years.moc"
