// Undo and redo through the real window: every kind of step is taken back
// exactly and brought again, by the keys and by the grid's right-click menu;
// the caption marks unsaved changes; closing or loading asks first when
// there are any; the history stays within its memory bound.
#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QFile>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>

#include "block_commands.h"
#include "cp1251.h"
#include "grid_history.h"
#include "kvelta_program.h"
#include "order_store.h"
#include "patience.h"
#include "test_files.h"
#include "window_fixture.h"

namespace {

// Everything of the grid that a step may change: every cell of every row,
// the header row included, and each column's width and alignment.
QStringList stateOf(const GridModel& grid) {
    QStringList lines;
    for (int r = 0; r < grid.rows(); ++r) {
        QStringList cells;
        for (int c = 0; c < grid.cols(); ++c)
            cells << grid.cellText(r, c);
        lines << cells.join(QLatin1Char('|'));
    }
    QStringList formats;
    for (int c = 0; c < grid.cols(); ++c)
        formats << QStringLiteral("%1%2").arg(grid.colWidth(c)).arg(grid.isCentered(c) ? "^" : "");
    lines << formats.join(QLatin1Char(' '));
    return lines;
}

// A kvelta journal: the second row alone has an eighth field, the third has
// no block date yet.
const QByteArray kKveltaJournal =
    "300;R-3;01.02.2020;01.04.2021;Ока;11;Ромашка;\r\n"
    "100;R-1;05.06.2019;01.08.2020;Нева;12;Лютик;лишнее;\r\n"
    "200;R-2;10.10.2018;;Ока;13;Василёк;\r\n";
const QByteArray kDorvikJournal = "2;Бета;Тверь;\r\n1;Альфа;Москва;\r\n";

struct Fixture : WindowFixture {
    explicit Fixture(const QString& program) : WindowFixture(program) {
        const bool kvelta = program == QLatin1String("kvelta");
        writeFile(currentJournalPath(window->profile(), services),
                  cp1251::encodeLossy(QString::fromUtf8(kvelta ? kKveltaJournal : kDorvikJournal)));
        press("CmdZagruz");
        QApplication::setActiveWindow(window.get());
        if (!QTest::qWaitForWindowActive(window.get(), kPatienceMs))
            qWarning("window not active");
    }
    bool unsaved() const { return window->windowTitle().endsWith(QStringLiteral(" *")); }
    // The keys go to the grid, or to the entry box when it shows the current
    // cell's text.
    void undoKey(QWidget* to = nullptr) {
        QTest::keyClick(to ? to : view(), Qt::Key_Z, Qt::ControlModifier);
    }
    void redoKey(bool shifted) {
        if (shifted) {
            QTest::keyClick(view(), Qt::Key_Z, Qt::ControlModifier | Qt::ShiftModifier);
        } else {
            QTest::keyClick(view(), Qt::Key_Y, Qt::ControlModifier);
        }
    }
    // Opens the grid's right-click menu over cell (r, c).
    QMenu* openMenu(int r, int c) {
        const QPoint at = cellCentre(r, c);
        QContextMenuEvent event(QContextMenuEvent::Mouse, at, view()->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(view()->viewport(), &event);
        return window->gridMenu();
    }
    QAction* menuAction(const char* name) {
        return window->gridMenu()->findChild<QAction*>(QLatin1String(name)) != nullptr
                   ? window->gridMenu()->findChild<QAction*>(QLatin1String(name))
                   : window->findChild<QAction*>(QLatin1String(name));
    }
};

// A grid of 4,000 rows whose columns each sort them another way; the eighth
// column has one cell only.
void fillSortGrid(GridModel& grid) {
    constexpr int kRows = 4000;
    grid.setCols(8);
    grid.setRows(kRows + 1);
    const QStringList words = {"Ока", "нева", "Волга", "ока", "Дон"};
    for (int r = 1; r <= kRows; ++r) {
        grid.setCellText(r, 0, QString::number(r % 7));
        grid.setCellText(r, 1, QStringLiteral("%1.03.2020").arg((r * 13) % 28 + 1));
        grid.setCellText(r, 2, words[r % words.size()]);
        if (r % 3)
            grid.setCellText(r, 3, QString::number(r % 11));
        grid.setCellText(r, 4, QString::number(r % 3));
        grid.setCellText(r, 5, QStringLiteral("%1,5").arg(r % 50));
        grid.setCellText(r, 6, QStringLiteral("т%1").arg((r * 7919) % kRows));
    }
    grid.setCellText(9, 7, QStringLiteral("лишнее"));  // the only cell of the eighth column
}

// A store whose file takes no write, as on a full disk.
class UnwritableStore : public OrderStore {
  protected:
    bool writeAt(qint64, QByteArrayView) override { return false; }
};

// Harms the store's file: every byte changed, or the second half gone.
void harmFile(const OrderStore& store, const QString& harm) {
    QFile file(store.fileName());
    QVERIFY(file.open(QIODevice::ReadWrite));
    if (harm == "cut") {
        QVERIFY(file.resize(file.size() / 2));
        return;
    }
    QByteArray bytes = file.readAll();
    for (char& b : bytes)
        b = char(~b);
    QVERIFY(file.seek(0));
    QCOMPARE(file.write(bytes), bytes.size());
}

}  // namespace

class TestUndo : public QObject {
    Q_OBJECT

  private slots:
    void everyStepIsUndoneExactly_data();
    void everyStepIsUndoneExactly();
    void rowRemovedBeforeASortComesBackWhole();
    void undoShowsTheChangedPlace();
    void menuNamesTheSteps();
    void loadStartsACleanHistory();
    void questionBeforeDroppingChanges_data();
    void questionBeforeDroppingChanges();
    void historyIsBounded_data();
    void historyIsBounded();
    void sortsKeepOnlyTheOrdersTheyNeed_data();
    void sortsKeepOnlyTheOrdersTheyNeed();
    void keptOrdersThatFailNeverScrambleRows_data();
    void keptOrdersThatFailNeverScrambleRows();
    void refusedUndoTellsTheUser();
    void keptOrdersLeaveTheFileWithTheirSteps_data();
    void keptOrdersLeaveTheFileWithTheirSteps();
};

void TestUndo::everyStepIsUndoneExactly_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("step");
    QTest::addColumn<QString>("undoText");
    QTest::newRow("Ввод") << "dorvik"
                          << "enter"
                          << "ввод в ячейку (строка 2, колонка 2)";
    QTest::newRow("key presses into one cell") << "kvelta"
                                               << "typing"
                                               << "ввод в ячейку (строка 2, колонка 7)";
    QTest::newRow("row appended") << "kvelta"
                                  << "CmdAddS"
                                  << "добавление строки 4";
    QTest::newRow("row removed") << "dorvik"
                                 << "CmdDelS"
                                 << "удаление строки 2";
    QTest::newRow("column inserted") << "kvelta"
                                     << "CmdAddC"
                                     << "добавление колонки 3";
    QTest::newRow("column removed") << "kvelta"
                                    << "CmdDelC"
                                    << "удаление колонки 8";
    QTest::newRow("column moved") << "kvelta"
                                  << "CmdSortC"
                                  << "перемещение колонки 8 на место 3";
    QTest::newRow("header sort") << "kvelta"
                                 << "sort"
                                 << "сортировка по колонке 1";
    QTest::newRow("header sort, dorvik") << "dorvik"
                                         << "sort"
                                         << "сортировка по колонке 2";
    QTest::newRow("block dates") << "kvelta"
                                 << "dates"
                                 << "заполнение дат блокировки";
}

void TestUndo::everyStepIsUndoneExactly() {
    QFETCH(QString, program);
    QFETCH(QString, step);
    QFETCH(QString, undoText);
    Fixture f(program);
    QVERIFY(!f.unsaved());
    QVERIFY(!f.window->history().canUndo());

    // the place the step works on, and what comes before it
    f.clickCell(2, 2);
    if (step == "dates") {
        // a new activation date typed: one step, then the click's pass is another
        f.entry()->clear();
        f.type(f.entry(), QStringLiteral("03.03.2022"));
    }
    const bool cleanBefore = step != "dates";
    const QStringList before = stateOf(f.grid());

    if (step == "enter") {
        f.clickCell(2, 1);
        f.entry()->setText(QStringLiteral("Гамма"));
        f.press("CmdEdit");
    } else if (step == "typing") {
        f.clickCell(2, 6);
        f.type(f.entry(), QStringLiteral("!?ё"));
        QCOMPARE(f.grid().cellText(2, 6), QStringLiteral("Лютик!?ё"));
    } else if (step == "sort") {
        f.view()->horizontalScrollBar()->setValue(0);  // the header cell in view
        f.clickHeader(program == "kvelta" ? 0 : 1);
    } else if (step == "dates") {
        f.clickCell(1, 0);
        QCOMPARE(f.grid().cellText(2, 3), QStringLiteral("01.05.2023"));
    } else {
        f.press(step.toLatin1().constData());
    }
    const QStringList after = stateOf(f.grid());
    QVERIFY(after != before);
    QVERIFY(f.unsaved());
    QCOMPARE(f.window->history().undoText(), undoText);

    f.undoKey(step == "typing" ? f.entry() : nullptr);
    QCOMPARE(stateOf(f.grid()), before);
    QCOMPARE(f.unsaved(), !cleanBefore);
    f.redoKey(false);
    QCOMPARE(stateOf(f.grid()), after);
    QVERIFY(f.unsaved());
    f.undoKey();
    f.redoKey(true);
    QCOMPARE(stateOf(f.grid()), after);
    // the entry box shows the current cell after each
    QCOMPARE(f.entry()->text(), f.grid().text());
}

void TestUndo::rowRemovedBeforeASortComesBackWhole() {
    Fixture f("kvelta");
    const QStringList loaded = stateOf(f.grid());
    // the only row with an eighth field goes; the header sort then drops the
    // empty eighth column, and the undone steps bring both back
    f.clickCell(2, 0);
    f.press("CmdDelS");
    f.clickHeader(0);
    QCOMPARE(f.grid().cols(), 7);
    f.undoKey();
    QCOMPARE(f.grid().cols(), 8);
    f.undoKey();
    QCOMPARE(stateOf(f.grid()), loaded);
    QVERIFY(!f.unsaved());
    // and again forwards
    f.redoKey(false);
    f.redoKey(false);
    QCOMPARE(f.grid().cols(), 7);
    QCOMPARE(f.column(0), (QStringList{"200", "300"}));
}

void TestUndo::undoShowsTheChangedPlace() {
    Fixture f("dorvik");
    QStringList rows;
    for (int i = 1; i <= 300; ++i)
        rows << QStringLiteral("%1;row %1;").arg(i);
    QVERIFY(writeFile(f.folder.filePath("dorvik.csv"), rows.join("\r\n").toUtf8()));
    f.press("CmdZagruz");
    f.clickCell(250, 1);
    f.press("CmdDelS");
    f.view()->scrollToTop();
    f.clickCell(1, 0);
    f.undoKey();
    QCOMPARE(f.grid().row(), 250);
    QCOMPARE(f.grid().col(), 1);
    QCOMPARE(f.grid().cellText(250, 1), QStringLiteral("row 250"));
    const QRect cell = f.view()->visualRect(f.grid().index(249, 1));
    QVERIFY(f.view()->viewport()->rect().contains(cell.center()));
    QCOMPARE(f.entry()->text(), QStringLiteral("row 250"));
}

void TestUndo::menuNamesTheSteps() {
    Fixture f("kvelta");
    QMenu* menu = f.openMenu(1, 0);
    QVERIFY(QTest::qWaitForWindowExposed(menu, kPatienceMs));
    QAction* undo = f.menuAction("UndoAction");
    QAction* redo = f.menuAction("RedoAction");
    QVERIFY(menu->actions().contains(undo) && menu->actions().contains(redo));
    QCOMPARE(undo->text(), QStringLiteral("Отменить"));
    QCOMPARE(redo->text(), QStringLiteral("Повторить"));
    QVERIFY(!undo->isEnabled() && !redo->isEnabled());
    menu->close();

    f.clickCell(3, 0);
    f.press("CmdDelS");
    QCOMPARE(undo->text(), QStringLiteral("Отменить: удаление строки 3"));
    QVERIFY(undo->isEnabled() && !redo->isEnabled());
    f.openMenu(1, 0);
    undo->trigger();
    QCOMPARE(f.grid().rows(), 4);
    QCOMPARE(undo->text(), QStringLiteral("Отменить"));
    QCOMPARE(redo->text(), QStringLiteral("Повторить: удаление строки 3"));
    QVERIFY(!undo->isEnabled() && redo->isEnabled());
    redo->trigger();
    QCOMPARE(f.grid().rows(), 3);
}

void TestUndo::loadStartsACleanHistory() {
    Fixture f("kvelta");
    // the load's block-date pass filled row 3, and that is the unchanged state
    QCOMPARE(f.grid().cellText(3, 3), QStringLiteral("01.12.2019"));
    QVERIFY(!f.unsaved());
    QCOMPARE(f.window->windowTitle(), QStringLiteral("Журнал учета ЭКЛЗ — текущий год"));
    QVERIFY(!f.window->history().canUndo());

    f.press("CmdAddS");
    QCOMPARE(f.window->windowTitle(), QStringLiteral("Журнал учета ЭКЛЗ — текущий год *"));
    f.services.pick(1);  // Не сохранять
    f.press("CmdZagruz");
    QCOMPARE(f.services.choices.size(), 1);
    QCOMPARE(f.grid().rows(), 4);
    QVERIFY(!f.unsaved());
    QVERIFY(!f.window->history().canUndo() && !f.window->history().canRedo());

    // a save is the new unchanged state; undoing past it is a change again
    f.clickCell(2, 0);  // the row with the eighth field, which a save would not keep
    f.press("CmdDelS");
    f.press("CmdSave");
    QVERIFY(!f.unsaved());
    f.undoKey();
    QVERIFY(f.unsaved());
    f.redoKey(false);
    QVERIFY(!f.unsaved());
}

void TestUndo::questionBeforeDroppingChanges_data() {
    QTest::addColumn<QString>("trigger");
    QTest::addColumn<bool>("change");
    QTest::addColumn<int>("reply");  // -1: none scripted, as Escape
    QTest::addColumn<bool>("goesOn");
    QTest::addColumn<bool>("saved");
    QTest::newRow("Выход without changes") << "CmdProd" << false << 0 << true << false;
    QTest::newRow("Выход, Сохранить") << "CmdProd" << true << 0 << true << true;
    QTest::newRow("Выход, Не сохранять") << "CmdProd" << true << 1 << true << false;
    QTest::newRow("Выход, Отмена") << "CmdProd" << true << 2 << false << false;
    QTest::newRow("window closed, Escape") << "close" << true << -1 << false << false;
    QTest::newRow("window closed, Не сохранять") << "close" << true << 1 << true << false;
    QTest::newRow("Открыть журнал, Отмена") << "CmdZagruz" << true << 2 << false << false;
    QTest::newRow("Открыть журнал, Сохранить") << "CmdZagruz" << true << 0 << true << true;
    QTest::newRow("Загрузить архив, Не сохранять") << "CmdZArch" << true << 1 << true << false;
    QTest::newRow("Загрузить архив, Escape") << "CmdZArch" << true << -1 << false << false;
}

void TestUndo::questionBeforeDroppingChanges() {
    QFETCH(QString, trigger);
    QFETCH(bool, change);
    QFETCH(int, reply);
    QFETCH(bool, goesOn);
    QFETCH(bool, saved);
    Fixture f("dorvik");
    const QString journal = f.folder.filePath("dorvik.csv");
    QVERIFY(writeFile(f.folder.filePath("Archive/2009.csv"), "archived;\r\n"));
    if (change) {
        f.clickCell(1, 1);
        f.entry()->setText(QStringLiteral("edited"));
        f.press("CmdEdit");
    }
    const QStringList before = stateOf(f.grid());
    if (reply >= 0)
        f.services.pick(reply);
    f.services.answer(QStringLiteral("2009"));
    if (trigger == "close") {
        f.window->close();
    } else {
        f.press(trigger.toLatin1().constData());
    }

    if (!change) {
        QVERIFY(f.services.choices.isEmpty());
    } else {
        QCOMPARE(f.services.choices.size(), 1);
        QCOMPARE(f.services.choices[0].text, QStringLiteral("Сохранить изменения в dorvik.csv?"));
        QCOMPARE(f.services.choices[0].caption, QStringLiteral("dorvik"));
        QCOMPARE(f.services.choices[0].buttons,
                 (QStringList{"Сохранить", "Не сохранять", "Отмена"}));
        QCOMPARE(f.services.choices[0].defaultButton, 0);
    }
    QVERIFY(f.services.messages.isEmpty());
    QCOMPARE(contents(journal).contains("edited"), saved);
    const bool closing = trigger == "close" || trigger == "CmdProd";
    if (closing) {
        QCOMPARE(f.window->isVisible(), !goesOn);
    } else if (goesOn) {
        // the load went on: a new, clean history
        QVERIFY(!f.unsaved());
        QVERIFY(!f.window->history().canUndo());
    }
    if (!goesOn) {
        QCOMPARE(stateOf(f.grid()), before);
        QVERIFY(f.unsaved());
        QVERIFY(f.window->history().canUndo());
    }
}

void TestUndo::historyIsBounded_data() {
    QTest::addColumn<int>("bigSteps");    // 64K characters a cell, about 256 KiB a step
    QTest::addColumn<int>("smallSteps");  // a short number each, after the big ones
    QTest::addColumn<int>("steps");       // kept at the end; -1: more than 100, in the bound
    QTest::newRow("few small steps: all kept") << 0 << 150 << 150;
    QTest::newRow("big steps: a hundred kept past the bound") << 150 << 0 << 100;
    QTest::newRow("one step alone past the bound: kept") << -1 << 50 << 51;
    QTest::newRow("big steps go, small ones fill the bound") << 150 << 12000 << -1;
}

// The history keeps at least 100 steps whatever they hold, and beyond those
// only what fits in its bound; the steps it lets go leave the stack, so that
// Qt's stack and the history agree on what can be undone. Every step kept
// goes back and comes again exactly.
void TestUndo::historyIsBounded() {
    QFETCH(int, bigSteps);
    QFETCH(int, smallSteps);
    QFETCH(int, steps);
    constexpr qsizetype kBound = qsizetype(1) << 20;
    GridModel grid;
    grid.setCols(2);
    grid.setRows(3);
    GridHistory history(grid);
    history.setMaxBytes(kBound);
    const QString big(1 << 16, QChar(u'ж'));
    QStringList written;  // the cell's texts, step by step
    const auto write = [&](const QString& text) {
        history.writeCell(text);
        written << text;
        QCOMPARE(history.steps(), history.stack().count());
        QCOMPARE(history.canUndo(), history.stack().canUndo());
        QVERIFY(history.steps() >= std::min<qsizetype>(written.size(), GridHistory::kMinSteps));
    };
    grid.select(1, 1, 1, 1);
    if (bigSteps < 0) {
        // one step that alone holds more than the bound
        write(QString(kBound, QChar(u'ж')));
    }
    for (int i = 0; i < bigSteps; ++i)
        write(big + QString::number(i));
    for (int i = 0; i < smallSteps; ++i)
        write(QString::number(i));
    if (steps >= 0) {
        QCOMPARE(history.steps(), steps);
    } else {
        QVERIFY(history.steps() > GridHistory::kMinSteps);
        QVERIFY(history.bytes() <= kBound);
    }
    if (history.steps() > GridHistory::kMinSteps)
        QVERIFY(history.bytes() <= kBound);

    // a save, then more steps that pass the bound: undoing them finds the
    // saved state again
    history.setClean();
    const QString medium(1 << 13, QChar(u'ё'));
    for (int i = 0; i < 40; ++i)
        write(medium + QString::number(i));
    for (int i = 0; i < 40; ++i)
        history.undo();
    QVERIFY(history.isClean());
    for (int i = 0; i < 40; ++i)
        history.redo();
    QVERIFY(!history.isClean());

    // every step kept goes back, and no more: the text before the oldest
    const int kept = history.steps();
    int undone = 0;
    while (history.canUndo()) {
        history.undo();
        ++undone;
    }
    QCOMPARE(undone, kept);
    const qsizetype oldest = written.size() - kept;
    QCOMPARE(grid.cellText(1, 1), oldest == 0 ? QString() : written[oldest - 1]);
    QVERIFY(!history.isClean());
    while (history.canRedo())
        history.redo();
    QCOMPARE(grid.cellText(1, 1), written.last());
    QCOMPARE(history.steps(), kept);
}

void TestUndo::sortsKeepOnlyTheOrdersTheyNeed_data() {
    QTest::addColumn<QString>("script");
    // sorts that keep a row order at the end; -1: not counted (a column
    // dropped by a sort is kept too)
    QTest::addColumn<int>("held");
    QTest::newRow("a sort after the load") << "sort:0" << 0;
    QTest::newRow("sorts in turn: the first keeps none") << "sort:0 sort:2 sort:4" << 2;
    QTest::newRow("rows added and removed keep the order of the ids")
        << "append edit:last:0:zz remove:5 sort:1" << 0;
    QTest::newRow("a sort after a sort undone") << "sort:0 undo sort:3" << 0;
    QTest::newRow("undo and redo between sorts")
        << "sort:0 undo redo sort:1 undo undo redo redo remove:3 sort:5" << 2;
    QTest::newRow("a removed row put back under undone sorts")
        << "sort:2 remove:7 undo undo sort:4" << 0;
    QTest::newRow("a row removed from sorted rows")
        << "remove:4 sort:2 remove:10 undo undo undo redo redo redo append sort:6" << 1;
    QTest::newRow("a sort that drops an empty column")
        << "remove:9 sort:0 sort:2 undo sort:3" << -1;
    QTest::newRow("an edit between sorts of one column")
        << "sort:1 edit:10:1:01.01.1999 sort:1 edit:3:1:Б sort:1" << 2;
    QTest::newRow("a sort of sorted rows") << "sort:4 append sort:4" << 1;
    // the rows a paste appended come back under their ids when it is redone
    QTest::newRow("a sort of rows a paste appended") << "paste:6 sort:6 edit:1:1:x" << -1;
    QTest::newRow("a sort of sorted rows and rows a paste appended")
        << "sort:2 paste:6 sort:6" << -1;
}

// A header sort of rows that stand in the order of their ids keeps no row
// order while done; whatever each sort keeps, any mix of sorts, edits, rows
// added and removed, undone and done again, gives back every state exactly.
void TestUndo::sortsKeepOnlyTheOrdersTheyNeed() {
    QFETCH(QString, script);
    QFETCH(int, held);
    GridModel grid;
    fillSortGrid(grid);
    GridHistory history(grid);

    std::vector<QStringList> states{stateOf(grid)};
    size_t at = 0;
    for (const QString& op : script.split(QLatin1Char(' '))) {
        const QStringList part = op.split(QLatin1Char(':'));
        if (part[0] == "undo" || part[0] == "redo") {
            const bool undo = part[0] == "undo";
            undo ? history.undo() : history.redo();
            at = undo ? at - 1 : at + 1;
            QCOMPARE(stateOf(grid), states[at]);
            continue;
        }
        if (part[0] == "sort") {
            history.sortByHeader(kveltaProfile(), part[1].toInt());
        } else if (part[0] == "append") {
            history.appendRow();
        } else if (part[0] == "remove") {
            grid.select(part[1].toInt(), 0, part[1].toInt(), 0);
            history.removeSelectedRow();
        } else if (part[0] == "edit") {
            const int r = part[1] == "last" ? grid.rows() - 1 : part[1].toInt();
            grid.select(r, part[2].toInt(), r, part[2].toInt());
            history.writeCell(part[3]);
        } else if (part[0] == "paste") {
            // three lines from the last row on: two rows appended
            grid.select(grid.rows() - 1, part[1].toInt(), grid.rows() - 1, part[1].toInt());
            ScriptedServices services;
            QVERIFY(pasteBlock(history, QStringLiteral("ав\r\nаб\r\nаа\r\n"), kveltaProfile(),
                               services));
        }
        states.resize(++at);
        states.push_back(stateOf(grid));
        QVERIFY2(states[at] != states[at - 1], qPrintable(op));
        QCOMPARE(history.steps(), int(at));
    }
    // every state back and forth, twice
    for (int round = 0; round < 2; ++round) {
        while (history.canUndo()) {
            history.undo();
            QCOMPARE(stateOf(grid), states[--at]);
        }
        while (history.canRedo()) {
            history.redo();
            QCOMPARE(stateOf(grid), states[++at]);
        }
    }
    const qsizetype order = grid.cells().rowOrder().bytes();  // what one copy keeps
    QVERIFY2(held < 0 || (history.bytes() >= held * order && history.bytes() < (held + 1) * order),
             qPrintable(QStringLiteral("%1 bytes kept").arg(history.bytes())));
    // the orders kept are in the history's file, not in memory: as many
    // bytes as their ids take, the rows added or removed since aside
    const qsizetype packed = grid.cells().rowOrder().packed().size();
    const qsizetype inFile = history.orderStore().heldBytes();
    QVERIFY2(held < 0 || qAbs(inFile - held * packed) <= held * 16,
             qPrintable(QStringLiteral("%1 bytes in the file").arg(inFile)));
}

void TestUndo::keptOrdersThatFailNeverScrambleRows_data() {
    QTest::addColumn<QString>("harm");  // "unwritable": no order goes out to the file
    QTest::addColumn<bool>("undo");     // the step tried after the harm: an undo or a redo
    QTest::newRow("file unwritable: orders kept in memory") << "unwritable" << true;
    QTest::newRow("bytes changed: undo refused") << "changed" << true;
    QTest::newRow("bytes changed: redo refused") << "changed" << false;
    QTest::newRow("file cut short: undo refused") << "cut" << true;
    QTest::newRow("file cut short: redo refused") << "cut" << false;
}

// Three sorts whose orders go out to the history's file and come back for
// each undo and redo; a file that takes nothing leaves them in memory, and one
// that gives back other bytes than it took refuses the step and leaves the
// grid and the history as they stand.
void TestUndo::keptOrdersThatFailNeverScrambleRows() {
    QFETCH(QString, harm);
    QFETCH(bool, undo);
    GridModel grid;
    fillSortGrid(grid);
    GridHistory history(grid);
    if (harm == "unwritable")
        history.setOrderStore(std::make_unique<UnwritableStore>());
    QSignalSpy refused(&history, &GridHistory::refused);
    std::vector<QStringList> states{stateOf(grid)};
    for (int c : {0, 2, 4}) {
        history.sortByHeader(kveltaProfile(), c);
        states.push_back(stateOf(grid));
    }
    // back and forth, each order from the file
    for (int i = 3; i > 0; --i) {
        history.undo();
        QCOMPARE(stateOf(grid), states[size_t(i) - 1]);
    }
    for (size_t i = 1; i <= 3; ++i) {
        history.redo();
        QCOMPARE(stateOf(grid), states[i]);
    }
    if (!undo)
        history.undo();
    const OrderStore& store = history.orderStore();
    if (harm == "unwritable") {
        QCOMPARE(store.fileSize(), 0);
        QVERIFY(history.bytes() > 2 * grid.cells().rowOrder().packed().size());
        QCOMPARE(refused.count(), 0);
        return;
    }
    QVERIFY(store.heldBytes() > 0);
    harmFile(store, harm);
    const QStringList before = stateOf(grid);
    const int index = history.stack().index();
    for (int attempt = 1; attempt <= 2; ++attempt) {
        undo ? history.undo() : history.redo();
        QCOMPARE(refused.count(), attempt);
        QCOMPARE(stateOf(grid), before);
        QCOMPARE(history.stack().index(), index);
    }
    QVERIFY(refused.last().at(0).toString().startsWith(
        undo ? QStringLiteral("Отменить «сортировка по колонке 5» нельзя")
             : QStringLiteral("Повторить «сортировка по колонке 5» нельзя")));
}

// The refusal reaches the user through the window's message box.
void TestUndo::refusedUndoTellsTheUser() {
    Fixture f("kvelta");
    f.window->history().sortByHeader(f.window->profile(), 0);
    f.window->history().sortByHeader(f.window->profile(), 2);
    const QStringList sorted = stateOf(f.grid());
    harmFile(f.window->history().orderStore(), "changed");
    f.undoKey();
    QCOMPARE(stateOf(f.grid()), sorted);
    QCOMPARE(f.services.messages.size(), 1);
    QVERIFY(f.services.messages[0].text.contains(QStringLiteral("Таблица оставлена как есть")));
    QCOMPARE(f.services.messages[0].caption, f.window->profile().title);
}

void TestUndo::keptOrdersLeaveTheFileWithTheirSteps_data() {
    QTest::addColumn<QString>("way");
    QTest::addColumn<int>("sorts");
    QTest::addColumn<int>("held");  // orders kept at the end
    QTest::newRow("undone sorts replaced by new ones") << "undo" << 40 << 1;
    QTest::newRow("a history past its bound")
        << "bound" << GridHistory::kMinSteps + 30 << GridHistory::kMinSteps;
    QTest::newRow("a history started again") << "restart" << 10 << 9;
}

// The file holds the orders of the steps kept and little more: the room of
// the steps let go is taken again, and the file is empty with the history.
void TestUndo::keptOrdersLeaveTheFileWithTheirSteps() {
    QFETCH(QString, way);
    QFETCH(int, sorts);
    QFETCH(int, held);
    GridModel grid;
    fillSortGrid(grid);
    GridHistory history(grid);
    if (way == "bound")
        history.setMaxBytes(1);
    const qint64 order = grid.cells().rowOrder().packed().size();
    // the first sort, of rows in the order of their ids, keeps none
    for (int i = 0; i < sorts; ++i) {
        if (way == "undo" && i > 0) {
            history.sortByHeader(kveltaProfile(), 2);
            history.undo();  // the next sort drops this step
        } else {
            history.sortByHeader(kveltaProfile(), i % 2 == 0 ? 0 : 2);
        }
    }
    const OrderStore& store = history.orderStore();
    QCOMPARE(store.heldBytes(), held * order);
    QVERIFY2(store.fileSize() <= store.heldBytes() + order,
             qPrintable(QStringLiteral("%1 bytes in the file").arg(store.fileSize())));
    if (way == "restart") {
        history.restart();
        QCOMPARE(store.heldBytes(), 0);
        QCOMPARE(store.fileSize(), 0);
        QCOMPARE(QFileInfo(store.fileName()).size(), 0);
    }
}

QTEST_MAIN(TestUndo)
#include "test_undo.moc"
