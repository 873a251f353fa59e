// The two windows as they open: controls, start-up state, the resize rule and
// the exit.
#include <QApplication>

#include "patience.h"
#include "window_fixture.h"

namespace {

// One expected control: its object name, the button caption it must show (null for the entry box,
// which is then checked as a QLineEdit instead), and its geometry in pixels.
struct Control {
    const char* name;
    const char* caption;
    QRect pixels;
};

// Every control of a window, with its caption and its place and size in
// pixels at 15 twips a pixel.
const QList<Control> kveltaControls = {
    {"CmdDelC", "Удалить колонку", {32, 8, 73, 41}},
    {"CmdDelS", " Удалить строку", {104, 8, 73, 41}},
    {"CmdSortC", "Переместить колонки", {176, 8, 89, 41}},
    {"CmdZArch", "Загрузить архив", {264, 8, 89, 41}},
    {"CmdSaveAs", "Сохранить как", {352, 8, 89, 41}},
    {"CmdEdit", "Ввод", {456, 8, 89, 41}},
    {"CmdProd", "Выход", {592, 8, 81, 41}},
    {"CmdAddC", "Добавить колонку", {32, 48, 73, 41}},
    {"CmdAddS", "Добавить строку", {104, 48, 73, 41}},
    {"CmdSearh", "Поиск", {176, 48, 89, 41}},
    {"CmdZagruz", "Открыть журнал", {264, 48, 89, 41}},
    {"CmdSave", "Сохранить изменения", {352, 48, 89, 41}},
    {"TxtVvod", nullptr, {456, 56, 217, 29}},
};

// resizeRule reads CmdProd by position: entry 11 here and entry 6 of kveltaControls. Inserting or
// reordering entries in either list breaks that check. This list has no CmdSaveAs, which controls
// checks separately.
const QList<Control> dorvikControls = {
    {"CmdDelC", "Удалить колонку", {24, 16, 73, 41}},
    {"CmdDelS", " Удалить строку", {96, 16, 73, 41}},
    {"CmdSortC", "Переместить колонки", {168, 16, 89, 41}},
    {"CmdZArch", "Загрузить архив", {256, 16, 89, 41}},
    {"CmdEdit", "Ввод", {344, 16, 65, 41}},
    {"TxtVvod", nullptr, {416, 16, 97, 29}},
    {"CmdAddC", "Добавить колонку", {24, 56, 73, 41}},
    {"CmdAddS", "Добавить строку", {96, 56, 73, 41}},
    {"CmdSave", "Сохранить изменения", {168, 56, 89, 41}},
    {"CmdZagruz", "Текущий год", {256, 56, 89, 41}},
    {"CmdSearh", "Поиск", {344, 56, 65, 41}},
    {"CmdProd", "Выход", {416, 64, 97, 33}},
};

}  // namespace

// Qt Test runs each private slot as a test, and a slot named with _data fills the rows that its
// namesake runs once per row.
class TestWindows : public QObject {
    Q_OBJECT

  private slots:
    void controls_data();
    void buttonCommands_data();
    void buttonCommands();
    void controls();
    void startUp_data();
    void startUp();
    void tabOrder_data();
    void tabOrder();
    void resizeRule_data();
    void resizeRule();
    void exitWithoutChangesAsksNothing_data();
    void exitWithoutChangesAsksNothing();
};

// inner is compared with the window's size(), and gridPlace with the grid view's position in the
// window; both are in pixels.
void TestWindows::controls_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("windowName");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QSize>("inner");
    QTest::addColumn<QPoint>("gridPlace");
    QTest::newRow("kvelta") << "kvelta"
                            << "FrmEKLZ"
                            << "Журнал учета ЭКЛЗ" << QSize(705, 333) << QPoint(32, 104);
    QTest::newRow("dorvik") << "dorvik"
                            << "FrmBazaDog"
                            << "База договоров ЦТО ККМ" << QSize(792, 352) << QPoint(24, 112);
}

void TestWindows::controls() {
    QFETCH(QString, program);
    QFETCH(QString, windowName);
    QFETCH(QString, caption);
    QFETCH(QSize, inner);
    QFETCH(QPoint, gridPlace);
    WindowFixture f(program);
    QCOMPARE(f.window->objectName(), windowName);
    QCOMPARE(f.window->windowTitle(), caption);
    QCOMPARE(f.window->size(), inner);
    QVERIFY(!f.window->windowIcon().isNull());

    // Any program name other than "kvelta" is checked against dorvik's list.
    const QList<Control>& expected = program == "kvelta" ? kveltaControls : dorvikControls;
    const QList<QWidget*> children =
        f.window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    // Only direct children are counted, so any extra widget placed on the window fails here.
    // kvelta expects 13 + 1 = 14 and dorvik 12 + 1 = 13.
    QCOMPARE(children.size(), expected.size() + 1);  // and the grid
    for (const Control& control : expected) {
        // findChild searches the whole subtree by object name, so a control nested deeper still
        // passes this lookup but already failed the direct-child count.
        QWidget* w = f.window->findChild<QWidget*>(QLatin1String(control.name));
        QVERIFY2(w, control.name);
        QCOMPARE(w->geometry(), control.pixels);
        // A non-null caption means a bold QPushButton whose text must match exactly, including the
        // leading space of " Удалить строку".
        if (control.caption) {
            auto* button = qobject_cast<QPushButton*>(w);
            QVERIFY2(button, control.name);
            QCOMPARE(button->text(), QString::fromUtf8(control.caption));
            QVERIFY(button->font().bold());
        } else {
            QVERIFY(qobject_cast<QLineEdit*>(w));
        }
    }
    QCOMPARE(f.view()->objectName(), QStringLiteral("MSFGAZ"));
    QCOMPARE(f.view()->pos(), gridPlace);
    // CmdSaveAs must exist in kvelta and be absent from dorvik.
    QCOMPARE(f.window->button(QStringLiteral("CmdSaveAs")) != nullptr, program == "kvelta");
}

// The column-4 headers keep their inner and trailing spaces and are compared exactly;
// firstColWidth is in twips.
void TestWindows::startUp_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<int>("cols");
    QTest::addColumn<int>("firstColWidth");
    QTest::addColumn<QString>("column4");
    QTest::newRow("kvelta") << "kvelta" << 7 << 1500 << "Модель  ККМ  ";
    QTest::newRow("dorvik") << "dorvik" << 14 << 900 << "Модель    ККМ   ";
}

void TestWindows::startUp() {
    QFETCH(QString, program);
    QFETCH(int, cols);
    QFETCH(int, firstColWidth);
    QFETCH(QString, column4);
    // a journal beside the program is not read at start-up
    WindowFixture f(program);
    GridModel& grid = f.grid();
    QCOMPARE(grid.cols(), cols);
    QCOMPARE(grid.rows(), 2);
    QCOMPARE(grid.cellText(0, 4), column4);
    QCOMPARE(grid.colWidth(0), firstColWidth);
    // The view shows twips at 15 a pixel: 1500 twips give a 100-pixel section and 900 give 60.
    QCOMPARE(f.view()->horizontalHeader()->sectionSize(0), firstColWidth / 15);
    // 300 twips is 20 pixels, the same height the header row must have.
    QCOMPARE(grid.rowHeight(0), 300);
    QCOMPARE(f.view()->horizontalHeader()->height(), 20);
    QVERIFY(!f.view()->verticalHeader()->isVisible());
    QCOMPARE(f.entry()->text(), QString());
    for (int c = 0; c < cols; ++c) {
        QVERIFY(grid.isCentered(c));
        QCOMPARE(grid.cellText(1, c), QString());
    }
    // the other columns are as wide as their header texts
    const QFontMetrics metrics(f.view()->font());
    // Width in twips is the header text's advance plus the cell padding, times 15; for example, an
    // advance of 50 pixels gives (50 + padding) * 15.
    QCOMPARE(grid.colWidth(1),
             (metrics.horizontalAdvance(grid.cellText(0, 1)) + GridView::kCellPaddingPixels) * 15);
    const JournalProfile& profile = f.window->profile();
    // The start header is checked against the profile's header pattern with its '^' anchors
    // stripped, so this holds only while that pattern is the literal header texts joined by '|'.
    QCOMPARE(f.headers().join(QLatin1Char('|')),
             QString(profile.startHeader.source()).remove(QLatin1Char('^')));
}

void TestWindows::tabOrder_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("order");
    QTest::newRow("kvelta") << "kvelta"
                            << QStringList{"TxtVvod",   "CmdProd",  "MSFGAZ",  "CmdDelC",
                                           "CmdDelS",   "CmdAddC",  "CmdAddS", "CmdZArch",
                                           "CmdZagruz", "CmdSortC", "CmdSave", "CmdEdit",
                                           "CmdSearh",  "CmdSaveAs"};
    QTest::newRow("dorvik") << "dorvik"
                            << QStringList{"CmdSearh",  "CmdEdit",  "CmdSave", "CmdSortC",
                                           "CmdZagruz", "CmdZArch", "CmdAddS", "CmdAddC",
                                           "CmdDelS",   "CmdDelC",  "CmdProd", "TxtVvod",
                                           "MSFGAZ"};
}

// The window must be active before the first focus widget is read, because focusWidget() is null
// until then.
void TestWindows::tabOrder() {
    QFETCH(QString, program);
    QFETCH(QStringList, order);
    WindowFixture f(program);
    QApplication::setActiveWindow(f.window.get());
    QVERIFY(QTest::qWaitForWindowActive(f.window.get(), kPatienceMs));
    QCOMPARE(QApplication::focusWidget()->objectName(), order.first());
    QWidget* w = f.window->findChild<QWidget*>(order.first());
    for (int i = 1; i < order.size(); ++i) {
        w = w->nextInFocusChain();
        // The focus chain also passes through widgets inside the grid, which are not direct
        // children of the window, and through widgets that take no focus. Both are skipped so that
        // only the listed controls are compared.
        while (w->focusPolicy() == Qt::NoFocus || w->parentWidget() != f.window.get()) {
            w = w->nextInFocusChain();
        }
        QCOMPARE(w->objectName(), order[i]);
    }
}

// A -1 in the grid size means that dimension must keep its width or height from before the resize.
void TestWindows::resizeRule_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QSize>("inner");
    QTest::addColumn<QSize>("grid");
    // 600 x 400 pixels are 9000 x 6000 twips: the grid is 8150 x 4100 twips
    QTest::newRow("kvelta") << "kvelta" << QSize(600, 400) << QSize(543, 273);
    QTest::newRow("dorvik") << "dorvik" << QSize(600, 400) << QSize(543, 273);
    // 4995 x 3000 twips inside: 4145 x 1100 twips
    QTest::newRow("4995 x 3000 twips") << "kvelta" << QSize(333, 200) << QSize(276, 73);
    // 800 twips wide inside: the width stays, the height still follows
    QTest::newRow("too narrow") << "kvelta" << QSize(53, 400) << QSize(-1, 273);
    // 1800 twips high inside: the height stays, the width still follows
    QTest::newRow("too low") << "dorvik" << QSize(600, 120) << QSize(543, -1);
}

// The grid takes the inner size less 850 twips wide and 1900 twips high, cut to whole pixels. For
// example, 4995 - 850 = 4145 twips, and 4145 / 15 = 276.3 gives 276.
void TestWindows::resizeRule() {
    QFETCH(QString, program);
    QFETCH(QSize, inner);
    QFETCH(QSize, grid);
    WindowFixture f(program);
    const QRect before = f.view()->geometry();
    f.window->resize(inner);
    // The window system may apply the resize later, so the size is polled for up to kPatienceMs
    // before the grid is measured.
    QTRY_COMPARE_WITH_TIMEOUT(f.window->size(), inner, kPatienceMs);
    const QRect after = f.view()->geometry();
    // The grid's top-left corner stays fixed; only its width and height follow the window.
    QCOMPARE(after.topLeft(), before.topLeft());
    // A negative expected width or height means the grid keeps its size from before the resize.
    QCOMPARE(after.width(), grid.width() < 0 ? before.width() : grid.width());
    QCOMPARE(after.height(), grid.height() < 0 ? before.height() : grid.height());
    // the buttons never move
    QCOMPARE(f.window->button(QStringLiteral("CmdProd"))->geometry(),
             (program == "kvelta" ? kveltaControls[6] : dorvikControls[11]).pixels);
}

void TestWindows::exitWithoutChangesAsksNothing_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("byButton");
    QTest::newRow("kvelta, Выход") << "kvelta" << true;
    QTest::newRow("dorvik, Выход") << "dorvik" << true;
    QTest::newRow("kvelta, window closed") << "kvelta" << false;
}

// Both ways out must hide the window with no message, prompt or choice shown through the fixture's
// services.
void TestWindows::exitWithoutChangesAsksNothing() {
    QFETCH(QString, program);
    QFETCH(bool, byButton);
    WindowFixture f(program);
    if (byButton) {
        f.press("CmdProd");
    } else {
        f.window->close();
    }
    QVERIFY(!f.window->isVisible());
    // the only window of the program: closing it ends the program
    QVERIFY(f.window->testAttribute(Qt::WA_QuitOnClose));
    QVERIFY(f.services.messages.isEmpty());
    QVERIFY(f.services.prompts.isEmpty());
    QVERIFY(f.services.choices.isEmpty());
    // An empty fixture folder shows that neither a journal nor any other file was written on exit.
    QVERIFY(QDir(f.folder.path()).isEmpty());  // nothing was written
}

void TestWindows::buttonCommands_data() {
    QTest::addColumn<QString>("program");
    QTest::newRow("kvelta") << "kvelta";
    QTest::newRow("dorvik") << "dorvik";
}

// Every button of a window's table names a command of its own; the entry box
// and the grid name none.
void TestWindows::buttonCommands() {
    QFETCH(QString, program);
    // These checks read the static layout tables, not a built window.
    const WindowLayout& layout = program == "kvelta" ? kveltaLayout() : dorvikLayout();
    QList<Command> seen;
    for (const ControlSpec& control : layout.controls) {
        if (control.kind != ControlKind::Button) {
            QCOMPARE(control.command, Command::None);
            continue;
        }
        QVERIFY2(control.command != Command::None, qPrintable(control.name));
        // A second button with the same command fails, and the failure message names that button.
        QVERIFY2(!seen.contains(control.command), qPrintable(control.name));
        seen << control.command;
    }
    // These are the button counts of the two layouts: kvelta has 13 controls less its entry box,
    // and dorvik has 12 less its entry box.
    QCOMPARE(seen.size(), program == "kvelta" ? 12 : 11);
}

// QTEST_MAIN supplies main() and creates the QApplication. The .moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestWindows)
#include "test_windows.moc"
