// Copy, paste and clear of blocks of cells through the real window: the keys
// and the grid's right-click menu, the clipboard, the question before cells
// are replaced, the messages after a paste, undo, and kvelta's block dates.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QMimeData>

#include "block_commands.h"
#include "patience.h"
#include "window_fixture.h"

namespace {

// Adds what key commands need on top of the shared window set-up: the window is made active and
// the grid view gets focus, because every key below is sent to the view and a window's shortcuts
// respond only while it is active.
struct Fixture : WindowFixture {
    explicit Fixture(const QString& program) : WindowFixture(program) {
        QApplication::setActiveWindow(window.get());
        // A window that never becomes active is only warned about; the test goes on, and a key
        // command that does not reach the window then shows up as a failed comparison.
        if (!QTest::qWaitForWindowActive(window.get(), kPatienceMs))
            qWarning("window not active");
        view()->setFocus();
    }

    // Every data row, cells joined by '|', up to column cols - 1.
    QStringList rows(int cols) {
        QStringList out;
        for (int r = 1; r < grid().rows(); ++r) {
            QStringList cells;
            for (int c = 0; c < cols; ++c)
                cells << grid().cellText(r, c);
            out << cells.join(QLatin1Char('|'));
        }
        return out;
    }
    // Keys go to the grid view itself, the widget given focus in the constructor.
    void key(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(view(), key, modifiers);
    }
    void copyKey() { key(Qt::Key_C, Qt::ControlModifier); }
    void pasteKey() { key(Qt::Key_V, Qt::ControlModifier); }
    // Puts only plain text on the clipboard; pastesASpreadsheetsColumn sets its own mime data when
    // a test needs HTML beside the text.
    void paste(const QString& text) {
        QGuiApplication::clipboard()->setText(text);
        pasteKey();
    }
    // Looks for the action by object name in the grid's menu first, then anywhere in the window; a
    // null result makes the caller crash on trigger rather than fail.
    QAction* action(const char* name) {
        return window->gridMenu()->findChild<QAction*>(QLatin1String(name))
                   ? window->gridMenu()->findChild<QAction*>(QLatin1String(name))
                   : window->findChild<QAction*>(QLatin1String(name));
    }
    // The test reads the unsaved state from the " *" at the end of the window's title.
    bool unsaved() const { return window->windowTitle().endsWith(QStringLiteral(" *")); }
};

QString clipboardText() {
    return QGuiApplication::clipboard()->text();
}

}  // namespace

// Each private slot is one test; a slot ending in _data supplies the rows that the slot of the
// same name runs once each.
class TestBlockCommands : public QObject {
    Q_OBJECT

  private slots:
    void copiesTheSelectedBlock_data();
    void copiesTheSelectedBlock();
    void pastesAtTheCurrentCell_data();
    void pastesAtTheCurrentCell();
    void asksBeforeReplacingFilledCells_data();
    void asksBeforeReplacingFilledCells();
    void reportsUnencodableCharacters();
    void pastesASpreadsheetsColumn_data();
    void pastesASpreadsheetsColumn();
    void deleteClearsTheBlock_data();
    void deleteClearsTheBlock();
    void pasteAndClearAreOneUndoStepEach();
    void blockDatesFollowPastedActivationDates();
    void menuOffersTheThree();
    void copiedBlockPastesBackIntoTheOtherProgram();
    void wordForms_data();
    void wordForms();
};

// Copied text has a tab between cells and "\r\n" after every row, the last one included. The
// "header cell alone" row expects "before", the text the test puts on the clipboard first, so that
// copy must leave the clipboard untouched.
void TestBlockCommands::copiesTheSelectedBlock_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("text");
    QTest::newRow("one cell") << "cell"
                              << "b2\r\n";
    QTest::newRow("dragged block") << "drag"
                                   << "b2\tc2\r\nb3\tc3\r\n";
    QTest::newRow("block dragged upwards") << "drag up"
                                           << "b2\tc2\r\nb3\tc3\r\n";
    QTest::newRow("Ctrl+Insert") << "insert"
                                 << "b2\r\n";
    QTest::newRow("selection from the header row: data rows only") << "from header"
                                                                   << "a1\r\na2\r\na3\r\n";
    QTest::newRow("header cell alone: nothing") << "header"
                                                << "before";
}

// "drag" selects rows 2–3, columns 1–2, giving "b2\tc2\r\nb3\tc3\r\n"; "drag up" picks the same
// block from the other corner and must copy the same text. "from header" selects rows 0–3 of
// column 0, and the header row is left out of the copy.
void TestBlockCommands::copiesTheSelectedBlock() {
    QFETCH(QString, how);
    QFETCH(QString, text);
    Fixture f(QStringLiteral("dorvik"));
    f.fill({"a1,b1,c1", "a2,b2,c2", "a3,b3,c3"});
    // A known text on the clipboard shows whether the copy wrote anything at all.
    QGuiApplication::clipboard()->setText(QStringLiteral("before"));
    if (how == QLatin1String("drag")) {
        f.dragCells(2, 1, 3, 2);
    } else if (how == QLatin1String("drag up")) {
        f.dragCells(3, 2, 2, 1);
    } else if (how == QLatin1String("from header")) {
        f.grid().select(0, 0, 3, 0);
    } else if (how == QLatin1String("header")) {
        f.grid().select(0, 1, 0, 1);
    } else {
        f.clickCell(2, 1);
    }
    if (how == QLatin1String("insert")) {
        f.key(Qt::Key_Insert, Qt::ControlModifier);
    } else {
        f.copyKey();
    }
    QCOMPARE(clipboardText(), text);
    // a copy changes nothing
    QVERIFY(!f.unsaved());
}

// The grid starts as two rows, a1–c1 and a2–c2, and rows are compared across columns 0–3. In the
// quoted row, "x\ty" arrives as "x y", the doubled quotes as one quote, the quoted CR LF as two
// spaces, and the lone ";" as a space; only the first cell counts as having control characters, so
// the message says 1.
void TestBlockCommands::pastesAtTheCurrentCell_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("col");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<QString>("message");
    // the grid before: "a1|b1|c1|", "a2|b2|c2|", with column 3 empty
    QTest::newRow("tab-separated block") << 1 << 1 << "X\tY\r\nZ\tW\r\n"
                                         << QStringList{"a1|X|Y|", "a2|Z|W|"} << "";
    QTest::newRow("';'-separated, as a journal's records")
        << 2 << 0 << "P;Q;\r\n"
        << QStringList{"a1|b1|c1|", "P|Q|c2|"} << "";
    QTest::newRow("quoted cells with tab, quote and line break")
        << 1 << 2 << "\"x\ty\"\t\"say \"\"hi\"\"\"\r\n\"l1\r\nl2\"\t;\r\n"
        << QStringList{"a1|b1|x y|say \"hi\"", "a2|b2|l1  l2| "}
        << "В 1 ячейке были управляющие знаки: табуляции вставлены пробелами, остальные убраны.";
    // NUL, ESC and DEL are dropped, so "n\01" gives "n1" and the second cell ends empty. The quote
    // opened on line two is never closed, so the rest of the text is one cell, its tabs and LF
    // becoming spaces. That makes 3 cells with control characters.
    QTest::newRow("control characters dropped, an open quote's tabs made spaces")
        << 1 << 0
        << QStringLiteral("n") + QChar(0) + QStringLiteral("1\t\x1b\x7f\r\n\"abc\tdef\nghi\tjkl")
        << QStringList{"n1||c1|", "abc def ghi jkl||c2|"}
        << "В 3 ячейках были управляющие знаки: табуляции вставлены пробелами, остальные убраны.";
    QTest::newRow("LF and CR line ends")
        << 1 << 3 << "p\nq\rr" << QStringList{"a1|b1|c1|p", "a2|b2|c2|q", "|||r"} << "";
    QTest::newRow("past the last row: rows appended")
        << 2 << 0 << "m\r\nn\r\no\r\n"
        << QStringList{"a1|b1|c1|", "m|b2|c2|", "n|||", "o|||"} << "";
    QTest::newRow("at a header cell: from the first data row")
        << 0 << 1 << "H\r\n"
        << QStringList{"a1|H|c1|", "a2|b2|c2|"} << "";
    // Pasted at column 12 of a grid that the test body expects to have 14 columns, "1" and "2" fit
    // and "3" and "4" are the 2 columns that are dropped and reported. At column 13 the two cells
    // that do not fit are empty, so nothing is reported.
    QTest::newRow("past the last column: dropped and told")
        << 1 << 12 << "1\t2\t3\t4\r\n"
        << QStringList{"a1|b1|c1|", "a2|b2|c2|"} << "2 колонки не поместились и не вставлены.";
    QTest::newRow("empty columns past the last one are no loss")
        << 1 << 13 << "1\t\t\r\n"
        << QStringList{"a1|b1|c1|", "a2|b2|c2|"} << "";
}

void TestBlockCommands::pastesAtTheCurrentCell() {
    QFETCH(int, row);
    QFETCH(int, col);
    QFETCH(QString, text);
    QFETCH(QStringList, rows);
    QFETCH(QString, message);
    Fixture f(QStringLiteral("dorvik"));
    f.fill({"a1,b1,c1", "a2,b2,c2"});
    if (row == 0) {
        f.grid().select(0, col, 0, col);
    } else {
        f.clickCell(row, col);
    }
    // Scripted in case the paste asks before replacing filled cells; an unscripted question would
    // count as cancelled and the paste would not happen.
    f.services.reply(true);
    f.paste(text);
    QCOMPARE(f.rows(4), rows);
    // The column-12 case puts its cells beyond the four columns that rows(4) shows, so they are
    // checked here one by one.
    if (col == 12) {
        QCOMPARE(f.grid().cellText(1, 12), QStringLiteral("1"));
        QCOMPARE(f.grid().cellText(1, 13), QStringLiteral("2"));
        QCOMPARE(f.grid().cols(), 14);
    }
    // A paste gives at most one message, and none when the data row expects an empty text.
    QCOMPARE(f.services.messages.size(), message.isEmpty() ? 0 : 1);
    if (!message.isEmpty()) {
        QCOMPARE(f.services.messages[0].text, message);
        QCOMPARE(f.services.messages[0].caption, QStringLiteral("dorvik"));
    }
    // the pasted block is the selection, its first cell current and in the box
    QCOMPARE(f.grid().row(), std::max(row, 1));
    QCOMPARE(f.grid().col(), col);
    QCOMPARE(f.entry()->text(), f.grid().text());
    QVERIFY(f.unsaved());
}

// The test body empties cell (2, 1) first. "X\tY" at column 0 covers a1 and b1: 2 filled. The 2×3
// block covers six cells of which (2, 1) is empty: 5 filled. "X\r\nY" at column 1 covers b1 and
// the empty cell: only one filled cell, which is replaced without a question.
void TestBlockCommands::asksBeforeReplacingFilledCells_data() {
    QTest::addColumn<int>("col");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<QString>("question");
    QTest::newRow("two filled cells") << 0 << "X\tY" << true << "Заменить 2 заполненные ячейки?";
    QTest::newRow("five filled cells")
        << 0 << "1\t2\t3\r\n4\t5\t6" << true << "Заменить 5 заполненных ячеек?";
    QTest::newRow("one filled cell, one empty") << 1 << "X\r\nY" << false << "";
}

void TestBlockCommands::asksBeforeReplacingFilledCells() {
    QFETCH(int, col);
    QFETCH(QString, text);
    QFETCH(bool, asked);
    QFETCH(QString, question);
    // Each data row runs twice on a fresh window, once declining and once accepting, so the first
    // run leaves nothing behind for the second.
    for (const bool replace : {false, true}) {
        Fixture f(QStringLiteral("dorvik"));
        f.fill({"a1,b1,c1", "a2,b2,c2"});
        f.grid().setCellText(2, 1, QString());
        f.clickCell(1, col);
        const QStringList before = f.rows(3);
        f.services.reply(replace);
        f.paste(text);
        QCOMPARE(f.services.questions.size(), asked ? 1 : 0);
        // With no question the scripted reply is never used and the paste simply happens.
        if (!asked) {
            QCOMPARE(f.grid().cellText(1, col), QStringLiteral("X"));
            continue;
        }
        QCOMPARE(f.services.questions[0].text, question);
        QCOMPARE(f.services.questions[0].accept, QStringLiteral("Заменить"));
        QCOMPARE(f.services.questions[0].cancel, QStringLiteral("Отмена"));
        QCOMPARE(f.services.questions[0].caption, QStringLiteral("dorvik"));
        if (replace) {
            // text.left(1) is the first pasted cell, "X" or "1", now at (1, col).
            QCOMPARE(f.grid().cellText(1, col), text.left(1));
        } else {
            // Declining must leave the cells as they were and the window not marked unsaved.
            QCOMPARE(f.rows(3), before);
            QVERIFY(!f.unsaved());
        }
    }
}

// Pasted at (2, 0), the second line appends row 3. "★" and "中文" are the characters outside
// Windows-1251, so 2 cells are reported while "Ёж" is not. The first such cell, grid (2, 1), is
// named as row 2, column 2: in the message the row matches the grid's index and the column is one
// more.
void TestBlockCommands::reportsUnencodableCharacters() {
    Fixture f(QStringLiteral("dorvik"));
    f.fill({"a1,b1", "a2,b2"});
    f.clickCell(2, 0);
    f.services.reply(true);
    f.paste(QStringLiteral("ok\tЦена ★5\r\n中文\tЁж\r\n"));
    QCOMPARE(f.services.messages.size(), 1);
    QCOMPARE(f.services.messages[0].text,
             QStringLiteral("Вставлено, но в 2 ячейках есть знаки, которых нет в кодировке "
                            "Windows-1251: в журнал они будут записаны с заменой на «?». Первая "
                            "такая ячейка: строка 2, колонка 2."));
    // the grid keeps them as pasted
    QCOMPARE(f.grid().cellText(2, 1), QStringLiteral("Цена ★5"));
    QCOMPARE(f.grid().cellText(3, 0), QStringLiteral("中文"));
}

// With no tab, "a; b" is not split and its ';' becomes a space, giving two spaces; the comparison
// of rows 1 and 2 shows this happens while the lines hold different ';' counts, yet "p;q" alone is
// split. A clean one-column table from HTML is used in place of the text, "&nbsp;" reads as empty,
// and "<br>" as a space.
void TestBlockCommands::pastesASpreadsheetsColumn_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("html");
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("questions");  // about replacing filled cells
    // a spreadsheet copies one column as lines without tabs, a ';' unquoted
    QTest::newRow("text alone, lines of different ';' counts")
        << "a; b\r\nc\r\n"
        << "" << QStringList{"a  b|b1|c1|", "c|b2|c2|"} << 0;
    QTest::newRow("the table it offers beside the text")
        << "a; b\r\n"
        << "<html><body><table><tr><td>a; b</td></tr></table></body></html>"
        << QStringList{"a  b|b1|c1|", "|b2|c2|"} << 0;
    // This table covers a1, b1 and b2, three filled cells, so one question is expected; the text
    // "x\ty" beside it is not what lands in the grid.
    QTest::newRow("a table of two columns, a line break in a cell")
        << "x\ty\r\n"
        << "<meta charset=\"utf-8\"><table border=1><tr><td>1;2</td><td>l1<br>l2</td></tr>"
           "<tr><td>&nbsp;</td><td>Ёж</td></tr></table>"
        << QStringList{"1 2|l1 l2|c1|", "|Ёж|c2|"} << 1;
    QTest::newRow("HTML that is more than a table: the text")
        << "p;q\r\n"
        << "<p>Заголовок</p><table><tr><td>t</td></tr></table>" << QStringList{"p|q|c1|", "|b2|c2|"}
        << 1;
}

// One filled cell is replaced without a question: a spreadsheet's column
// must not spread into the next column at its ';'.
void TestBlockCommands::pastesASpreadsheetsColumn() {
    // Row 2 starts with an empty first cell, so a one-column paste at (1, 0) replaces only a1 and
    // is not asked about.
    QFETCH(QString, text);
    QFETCH(QString, html);
    QFETCH(QStringList, rows);
    QFETCH(int, questions);
    Fixture f(QStringLiteral("dorvik"));
    f.fill({"a1,b1,c1", ",b2,c2"});
    f.clickCell(1, 0);
    f.services.reply(true);
    // setMimeData hands the object to the clipboard, which then owns it.
    auto* data = new QMimeData;
    data->setText(text);
    if (!html.isEmpty())
        data->setHtml(html);
    QGuiApplication::clipboard()->setMimeData(data);
    f.pasteKey();
    QCOMPARE(f.rows(4), rows);
    QCOMPARE(f.services.questions.size(), questions);
}

// The block at rows 1–2, columns 1–2 holds four filled cells and is asked about; clearing a single
// cell asks nothing.
void TestBlockCommands::deleteClearsTheBlock_data() {
    QTest::addColumn<bool>("block");
    QTest::addColumn<bool>("replace");
    QTest::addColumn<QStringList>("rows");
    QTest::newRow("block, cleared") << true << true << QStringList{"a1||", "a2||", "a3|b3|c3"};
    QTest::newRow("block, Отмена")
        << true << false << QStringList{"a1|b1|c1", "a2|b2|c2", "a3|b3|c3"};
    QTest::newRow("one cell, no question")
        << false << false << QStringList{"a1|b1|c1", "a2||c2", "a3|b3|c3"};
}

void TestBlockCommands::deleteClearsTheBlock() {
    QFETCH(bool, block);
    QFETCH(bool, replace);
    QFETCH(QStringList, rows);
    Fixture f(QStringLiteral("dorvik"));
    f.fill({"a1,b1,c1", "a2,b2,c2", "a3,b3,c3"});
    if (block) {
        f.dragCells(1, 1, 2, 2);
    } else {
        f.clickCell(2, 1);
    }
    f.services.reply(replace);
    f.key(Qt::Key_Delete);
    QCOMPARE(f.services.questions.size(), block ? 1 : 0);
    if (block)
        QCOMPARE(f.services.questions[0].text, QStringLiteral("Заменить 4 заполненные ячейки?"));
    QCOMPARE(f.rows(3), rows);
    QCOMPARE(f.entry()->text(), f.grid().text());
}

// The three lines pasted at (2, 1) append rows 3 and 4. The clear then spans rows 1–3 of columns
// 0–1.
void TestBlockCommands::pasteAndClearAreOneUndoStepEach() {
    Fixture f(QStringLiteral("dorvik"));
    f.fill({"a1,b1,c1", "a2,b2,c2"});
    const QStringList start = f.rows(3);
    f.clickCell(2, 1);
    f.services.reply(true);
    f.paste(QStringLiteral("X\tY\r\nZ\tW\r\nV\tU\r\n"));
    const QStringList pasted{"a1|b1|c1", "a2|X|Y", "|Z|W", "|V|U"};
    QCOMPARE(f.rows(3), pasted);

    f.dragCells(1, 0, 3, 1);
    f.services.reply(true);
    f.key(Qt::Key_Delete);
    const QStringList cleared{"||c1", "||Y", "||W", "|V|U"};
    QCOMPARE(f.rows(3), cleared);

    // Undoing the clear restores the pasted cells and selects the cleared block again; undoing the
    // paste removes the appended rows too, so the count is back to 3 with the header.
    f.key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(f.rows(3), pasted);
    QCOMPARE(f.grid().cursor(), (GridCursor{1, 0, 3, 1}));
    f.key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(f.rows(3), start);
    QCOMPARE(f.grid().rows(), 3);
    QCOMPARE(f.grid().row(), 2);
    QCOMPARE(f.grid().col(), 1);
    QCOMPARE(f.entry()->text(), QStringLiteral("b2"));
    QVERIFY(!f.unsaved());

    // Redo replays both steps in order. The history text for the clear names its columns 0–1 as
    // "1–2", one more than the grid's indexes, and its rows as they are.
    f.key(Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(f.rows(3), pasted);
    f.key(Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(f.rows(3), cleared);
    QCOMPARE(f.window->history().undoText(), QStringLiteral("очистка (строки 1–3, колонки 1–2)"));
}

// In kvelta the cell right of the activation date gets a derived date: every expected row, filled
// or pasted, shows the first of the month 14 months on, e.g. 15.03.2021 gives 01.05.2022. The
// third pasted line appends a row that also gets its date.
void TestBlockCommands::blockDatesFollowPastedActivationDates() {
    Fixture f(QStringLiteral("kvelta"));
    f.fill({"1,R-1,01.02.2020,01.04.2021", "2,R-2,05.06.2019,01.08.2020"});
    f.clickCell(1, 2);
    const QStringList start = f.rows(4);
    f.services.reply(true);
    f.paste(QStringLiteral("15.03.2021\r\n10.10.2018\r\n02.01.2022\r\n"));
    QCOMPARE(f.rows(4), (QStringList{"1|R-1|15.03.2021|01.05.2022", "2|R-2|10.10.2018|01.12.2019",
                                     "||02.01.2022|01.03.2023"}));
    // the dates came with the paste: one step takes both back
    f.key(Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(f.rows(4), start);
    // One undo empties the history, so the derived dates were recorded in the paste's step and not
    // as steps of their own.
    QVERIFY(!f.window->history().canUndo());
}

void TestBlockCommands::menuOffersTheThree() {
    Fixture f(QStringLiteral("dorvik"));
    f.fill({"a1,b1", "a2,b2"});
    QStringList texts;
    for (QAction* a : f.window->gridMenu()->actions())
        texts << a->text();
    QVERIFY2(texts.contains(QStringLiteral("Копировать")), qPrintable(texts.join(',')));
    QVERIFY(texts.contains(QStringLiteral("Вставить")));
    QVERIFY(texts.contains(QStringLiteral("Очистить")));

    // Selects a1–a2 first; clicking cell (1, 1) and pasting then copies them into column 1, whose
    // two filled cells are asked about.
    f.dragCells(1, 0, 2, 0);
    // a right press inside the selection keeps it for the menu
    QTest::mousePress(f.view()->viewport(), Qt::RightButton, {}, f.cellCentre(2, 0));
    QTest::mouseRelease(f.view()->viewport(), Qt::RightButton, {}, f.cellCentre(2, 0));
    QCOMPARE(f.grid().cursor(), (GridCursor{1, 0, 2, 0}));
    f.action("CopyAction")->trigger();
    QCOMPARE(clipboardText(), QStringLiteral("a1\r\na2\r\n"));
    f.clickCell(1, 1);
    f.services.reply(true);
    f.action("PasteAction")->trigger();
    QCOMPARE(f.rows(2), (QStringList{"a1|a1", "a2|a2"}));
    // The reply is scripted before the drag so that the clear's question over four filled cells is
    // answered with yes.
    f.services.reply(true);
    f.dragCells(1, 0, 2, 1);
    f.action("ClearAction")->trigger();
    QCOMPARE(f.rows(2), (QStringList{"|", "|"}));
}

// The copy from kvelta holds a ';' and a tab with quotes inside cells; pasted into dorvik at
// column 1, the ';' and the tab come back as spaces and the quotes intact. The empty date in row 2
// arrives as 01.08.2020, so kvelta had filled it in by the time of the copy.
void TestBlockCommands::copiedBlockPastesBackIntoTheOtherProgram() {
    Fixture from(QStringLiteral("kvelta"));
    from.fill({"1,R-1,01.02.2020,01.04.2021,Ока", "2,R-2;x,05.06.2019,,Нева"});
    from.grid().setCellText(2, 4, QStringLiteral("Не\tва \"1\""));
    from.dragCells(1, 0, 2, 4);
    from.copyKey();
    Fixture to(QStringLiteral("dorvik"));
    // The dorvik grid gets no data, so no filled cell is replaced, nothing is asked, and the paste
    // appends the rows it needs.
    to.clickCell(1, 1);
    to.pasteKey();
    QCOMPARE(to.rows(6), (QStringList{"|1|R-1|01.02.2020|01.04.2021|Ока",
                                      "|2|R-2 x|05.06.2019|01.08.2020|Не ва \"1\""}));
}

// The Russian word form follows the count's last digits: 1 and 21 take the singular; 3 and 102
// (ending in 2–4, but not in 12–14) take the second form; 5, 11 and 14 take the third.
void TestBlockCommands::wordForms_data() {
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("question");
    QTest::addColumn<QString>("columns");
    QTest::newRow("1") << 1 << "Заменить 1 заполненную ячейку?"
                       << "1 колонка не поместилась и не вставлена.";
    QTest::newRow("3") << 3 << "Заменить 3 заполненные ячейки?"
                       << "3 колонки не поместились и не вставлены.";
    QTest::newRow("5") << 5 << "Заменить 5 заполненных ячеек?"
                       << "5 колонок не поместились и не вставлены.";
    QTest::newRow("11") << 11 << "Заменить 11 заполненных ячеек?"
                        << "11 колонок не поместились и не вставлены.";
    QTest::newRow("14") << 14 << "Заменить 14 заполненных ячеек?"
                        << "14 колонок не поместились и не вставлены.";
    QTest::newRow("21") << 21 << "Заменить 21 заполненную ячейку?"
                        << "21 колонка не поместилась и не вставлена.";
    QTest::newRow("102") << 102 << "Заменить 102 заполненные ячейки?"
                         << "102 колонки не поместились и не вставлены.";
}

void TestBlockCommands::wordForms() {
    QFETCH(int, n);
    QFETCH(QString, question);
    QFETCH(QString, columns);
    QCOMPARE(replaceCellsQuestion(n), question);
    QCOMPARE(droppedColumnsMessage(n), columns);
    // Only the start of the control-character message is checked, and only its two forms: singular
    // for a count ending in 1 but not in 11, plural for everything else.
    QVERIFY(controlCellsMessage(n).startsWith(
        QStringLiteral("В %1 %2 ")
            .arg(n)
            .arg(n % 10 == 1 && n % 100 != 11 ? "ячейке" : "ячейках")));
}

// Creates the application object the windows need and runs every test slot in turn.
QTEST_MAIN(TestBlockCommands)
#include "test_block_commands.moc"
