// The grid by keyboard, through the window's real widgets: the cell the view
// highlights is the cell that "Ввод" writes, whatever key moved it; typed
// letters go to the entry box; Enter and F2 take a cell into the box, Enter
// and Escape there bring the keys back to the grid; the focus is framed.
#include <QKeySequence>

#include "table_rows.h"
#include "window_fixture.h"

namespace {

// Drives the grid by keyboard through the real window and checks one rule throughout: the cell the
// view highlights, the grid's cursor and the entry box's text agree, and "Ввод" (CmdEdit) writes
// exactly that cell. Each case fills numbered rows, places the cursor with a click, sends keys,
// then compares the grid's row and column with the view's current index. The grid counts its
// header as row 0, while the view counts data rows only. Most cases end in writeHighlighted, which
// fails if any other cell changed. Data-driven cases run for both "kvelta" and "dorvik".
constexpr int kRows = 100;
// Row 30 of 100 leaves room both ways for arrows and for a whole page up or down.
constexpr int kStartRow = 30;
// Column 2 lets Left land on column 1 and Home on column 0 as distinct results.
constexpr int kStartCol = 2;
// stand-ins in the expected places of the data tables
constexpr int kLastRow = -2;
// Shares -2 with kLastRow without clashing, because one is only compared with the expected row and
// the other with the expected column; it becomes cols() - 1, since the column count depends on the
// program.
constexpr int kLastCol = -2;
// A page move lands on a row that depends on the view's height, so these two values only ask for a
// move of more than five rows.
constexpr int kBelowStart = -3;
constexpr int kAboveStart = -4;

// kRows rows; cell (r, c) holds "r.c", and column 1 begins with a letter that
// other rows' cells begin with too.
QStringList numberedRows(int cols) {
    // Column 1 reads "Б1", "Б2" and so on, so a letter search on "Б" would find many rows. With
    // four columns, row 7 is "7.0,Б7,7.2,7.3". Rows are joined with commas in the form fill takes.
    QStringList rows;
    for (int r = 1; r <= kRows; ++r) {
        QStringList cells;
        for (int c = 0; c < cols; ++c)
            cells << (c == 1 ? QStringLiteral("Б%1").arg(r)
                             : QStringLiteral("%1.%2").arg(r).arg(c));
        rows << cells.join(QLatin1Char(','));
    }
    return rows;
}

// A QKeySequence holds up to four combinations; each is clicked in order with its own modifiers,
// so "PageDown, End" is two presses.
void pressKeys(QWidget* w, const QKeySequence& keys) {
    for (int i = 0; i < keys.count(); ++i)
        QTest::keyClick(w, keys[i].key(), keys[i].keyboardModifiers());
}

// The grid cell the view highlights as current; (-1, -1) when none.
QPair<int, int> highlighted(GridView* view) {
    // No current index happens when the cursor is in the header row, as after a header click.
    const QModelIndex index = view->currentIndex();
    if (!index.isValid())
        return {-1, -1};
    // Adds one to reach grid numbering: view row 29 is grid row 30.
    return {index.row() + 1, index.column()};
}

// Writes text through the entry box and "Ввод", and checks that exactly the
// cell the view highlights changed.
void writeHighlighted(WindowFixture& f, const QString& text) {
    const QPair<int, int> cell = highlighted(f.view());
    // QVERIFY returns from this helper on failure, so a missing highlight stops the write.
    QVERIFY(cell.first >= 1);
    // The whole grid is copied first, indexed by grid row, so a write into any other cell makes
    // the final comparison fail.
    QList<QStringList> expected = rowsOf(f.grid().cells());
    expected[cell.first][cell.second] = text;
    f.entry()->setFocus();
    // Selecting all makes the typed text replace the box's contents instead of being appended.
    f.entry()->selectAll();
    WindowFixture::type(f.entry(), text);
    f.press("CmdEdit");
    QCOMPARE(rowsOf(f.grid().cells()), expected);
}

QColor pixel(QWidget* w, const QPoint& at) {
    // Grabbing renders the widget, so the colour read is what is actually painted.
    return w->grab().toImage().pixelColor(at);
}

}  // namespace

class TestGridKeys : public QObject {
    Q_OBJECT

  private slots:
    void navigationKeysMoveTheWrittenCell_data();
    void navigationKeysMoveTheWrittenCell();
    void shiftKeysExtendTheSelection();
    void keysFromTheHeaderRow();
    void viewMovesAreCursorMoves();
    void gridChangesKeepOneCurrentCell_data();
    void gridChangesKeepOneCurrentCell();
    void typedTextGoesToTheBox_data();
    void typedTextGoesToTheBox();
    void enterAndF2TakeTheCellIntoTheBox_data();
    void enterAndF2TakeTheCellIntoTheBox();
    void escapeInTheBoxTakesTypingBack_data();
    void escapeInTheBoxTakesTypingBack();
    void focusIsFramed();
};

void TestGridKeys::navigationKeysMoveTheWrittenCell_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<int>("row");  // where the current cell ends
    QTest::addColumn<int>("col");
    struct Case {
        const char* name;
        QKeySequence keys;
        int row;
        int col;
    };
    // Ctrl+Home goes to row 1, the first data row, not the header; Tab leaves the cursor at the
    // start cell.
    const QList<Case> cases = {
        {"Up", QKeySequence(Qt::Key_Up), kStartRow - 1, kStartCol},
        {"Down", QKeySequence(Qt::Key_Down), kStartRow + 1, kStartCol},
        {"Left", QKeySequence(Qt::Key_Left), kStartRow, kStartCol - 1},
        {"Right", QKeySequence(Qt::Key_Right), kStartRow, kStartCol + 1},
        {"Home", QKeySequence(Qt::Key_Home), kStartRow, 0},
        {"End", QKeySequence(Qt::Key_End), kStartRow, kLastCol},
        {"Ctrl+Home", QKeySequence(Qt::CTRL | Qt::Key_Home), 1, 0},
        {"Ctrl+End", QKeySequence(Qt::CTRL | Qt::Key_End), kLastRow, kLastCol},
        {"PageUp", QKeySequence(Qt::Key_PageUp), kAboveStart, kStartCol},
        {"PageDown", QKeySequence(Qt::Key_PageDown), kBelowStart, kStartCol},
        {"PageDown, End", QKeySequence(Qt::Key_PageDown, Qt::Key_End), kBelowStart, kLastCol},
        {"Ctrl+Home, Down", QKeySequence(Qt::CTRL | Qt::Key_Home, QKeyCombination(Qt::Key_Down)), 2,
         0},
        {"Ctrl+End, Up", QKeySequence(Qt::CTRL | Qt::Key_End, QKeyCombination(Qt::Key_Up)),
         kRows - 1, kLastCol},
        {"End, Left, Home, Right",
         QKeySequence(Qt::Key_End, Qt::Key_Left, Qt::Key_Home, Qt::Key_Right), kStartRow, 1},
        // Tab and Backtab leave the grid for the next control
        {"Tab", QKeySequence(Qt::Key_Tab), kStartRow, kStartCol},
        {"Backtab", QKeySequence(Qt::SHIFT | Qt::Key_Backtab), kStartRow, kStartCol},
        // Ctrl with an arrow moves as the arrow does
        {"Ctrl+Down", QKeySequence(Qt::CTRL | Qt::Key_Down), kStartRow + 1, kStartCol},
    };
    for (const char* program : {"kvelta", "dorvik"}) {
        for (const Case& c : cases) {
            QTest::addRow("%s, %s", program, c.name) << program << c.keys << c.row << c.col;
        }
    }
}

void TestGridKeys::navigationKeysMoveTheWrittenCell() {
    QFETCH(QString, program);
    QFETCH(QKeySequence, keys);
    QFETCH(int, row);
    QFETCH(int, col);
    WindowFixture f(program);
    f.fill(numberedRows(f.grid().cols()));
    f.clickCell(kStartRow, kStartCol);
    pressKeys(f.view(), keys);
    // Resolves the end markers: the last row is 100, the last column cols() - 1.
    if (row == kLastRow)
        row = kRows;
    if (col == kLastCol)
        col = f.grid().cols() - 1;
    QCOMPARE(f.grid().col(), col);
    // Page moves only assert direction and distance, as the exact row depends on the window size.
    if (row == kBelowStart) {
        QVERIFY2(f.grid().row() > kStartRow + 5, qPrintable(QString::number(f.grid().row())));
    } else if (row == kAboveStart) {
        QVERIFY2(f.grid().row() < kStartRow - 5, qPrintable(QString::number(f.grid().row())));
    } else {
        QCOMPARE(f.grid().row(), row);
    }
    // one current cell: the view shows it, the selection is that cell alone
    QCOMPARE(highlighted(f.view()), qMakePair(f.grid().row(), f.grid().col()));
    QCOMPARE(f.grid().rowSel(), f.grid().row());
    QCOMPARE(f.grid().colSel(), f.grid().col());
    // The current cell must be scrolled into view, checked by its rectangle meeting the
    // viewport's.
    QVERIFY(
        f.view()->viewport()->rect().intersects(f.view()->visualRect(f.view()->currentIndex())));
    // The box follows the cursor, showing the current cell's text.
    QCOMPARE(f.entry()->text(), f.grid().text());
    writeHighlighted(f, QStringLiteral("ПРОВЕРКА"));
}

void TestGridKeys::shiftKeysExtendTheSelection() {
    WindowFixture f("dorvik");
    f.fill(numberedRows(f.grid().cols()));
    f.clickCell(kStartRow, kStartCol);
    // Two Shift+Down and a Shift+Right move only the far corner: the anchor stays at 30,2 and the
    // corner reaches 32,3.
    pressKeys(f.view(), QKeySequence(Qt::SHIFT | Qt::Key_Down, Qt::SHIFT | Qt::Key_Down,
                                     Qt::SHIFT | Qt::Key_Right));
    QCOMPARE(f.grid().cursor(), (GridCursor{kStartRow, kStartCol, kStartRow + 2, kStartCol + 1}));
    // the far corner went out of sight and is shown; the current cell stays
    pressKeys(f.view(), QKeySequence(Qt::SHIFT | Qt::Key_PageDown));
    QVERIFY(f.grid().rowSel() > kStartRow + 10);
    QCOMPARE(f.grid().row(), kStartRow);
    // The grid's index takes view rows, hence rowSel - 1.
    QVERIFY(f.view()->viewport()->rect().contains(
        f.view()->visualRect(f.grid().index(f.grid().rowSel() - 1, f.grid().colSel())).center()));
    // With a selection the highlight stays on the anchor, so "Ввод" writes there.
    QCOMPARE(highlighted(f.view()), qMakePair(kStartRow, kStartCol));
    writeHighlighted(f, QStringLiteral("ПРОВЕРКА"));
    // a key without Shift ends the selection
    pressKeys(f.view(), QKeySequence(Qt::Key_Up));
    // Up without Shift moves from the anchor, not the far corner, to row 29 and collapses the
    // selection.
    QCOMPARE(f.grid().cursor(), (GridCursor{kStartRow - 1, kStartCol, kStartRow - 1, kStartCol}));
}

void TestGridKeys::keysFromTheHeaderRow() {
    // a header click sorts and leaves the current cell in the header row
    WindowFixture f("kvelta");
    f.fill({"b,x", "a,y", "c,z"});
    f.clickHeader(0);
    // The header click leaves the cursor in grid row 0, which the view cannot highlight.
    QCOMPARE(f.grid().row(), 0);
    QCOMPARE(highlighted(f.view()), qMakePair(-1, -1));
    pressKeys(f.view(), QKeySequence(Qt::Key_Down));
    QCOMPARE(f.grid().row(), 1);
    QCOMPARE(f.grid().col(), 0);
    writeHighlighted(f, QStringLiteral("первая"));
    // After the sort column 0 reads a, b, c, so row 1's "a" is the value replaced.
    QCOMPARE(f.column(0), (QStringList{"первая", "b", "c"}));
    f.clickHeader(1);
    // End from the header row lands in the first data row.
    pressKeys(f.view(), QKeySequence(Qt::Key_End));
    QCOMPARE(highlighted(f.view()), qMakePair(1, f.grid().cols() - 1));
    writeHighlighted(f, QStringLiteral("последняя"));
}

void TestGridKeys::viewMovesAreCursorMoves() {
    WindowFixture f("dorvik");
    f.fill(numberedRows(f.grid().cols()));
    f.clickCell(2, 0);
    // View row 39 is grid row 40; a move made by the view itself must move the grid's cursor and
    // the box.
    f.view()->setCurrentIndex(f.grid().index(40 - 1, 3));
    QCOMPARE(f.grid().cursor(), (GridCursor{40, 3, 40, 3}));
    QCOMPARE(f.entry()->text(), QStringLiteral("40.3"));
    // the item view's keyboard search is gone: it moves nothing
    f.view()->keyboardSearch(QStringLiteral("Б7"));
    QCOMPARE(f.grid().cursor(), (GridCursor{40, 3, 40, 3}));
    writeHighlighted(f, QStringLiteral("ПРОВЕРКА"));
}

void TestGridKeys::gridChangesKeepOneCurrentCell_data() {
    QTest::addColumn<QString>("change");
    QTest::newRow("row removed above") << "remove";
    QTest::newRow("rows sorted, sort undone") << "sort";
    QTest::newRow("column moved") << "move";
    QTest::newRow("row appended") << "append";
}

void TestGridKeys::gridChangesKeepOneCurrentCell() {
    QFETCH(QString, change);
    WindowFixture f("kvelta");
    f.fill({"d,1", "c,2", "b,3", "a,4"});
    f.clickCell(3, 1);
    if (change == "remove") {
        // Dragging from row 3 up to row 1 makes the removed rows lie above or at the current one.
        f.dragCells(3, 1, 1, 1);  // the selection ends in row 1, which goes
        f.press("CmdDelS");
    } else if (change == "sort") {
        f.clickHeader(0);
        f.view()->setFocus();
        QTest::keyClick(f.view(), Qt::Key_Z, Qt::ControlModifier);
        QCOMPARE(f.column(0), (QStringList{"d", "c", "b", "a"}));
    } else if (change == "move") {
        f.press("CmdSortC");
    } else {
        f.press("CmdAddS");
    }
    // A change may leave the cursor in the header row, where nothing is highlighted.
    if (f.grid().row() >= 1) {
        QCOMPARE(highlighted(f.view()), qMakePair(f.grid().row(), f.grid().col()));
    }
    f.view()->setFocus();
    // Down always reaches a data row, so after it the highlight must match whatever the change
    // did.
    QTest::keyClick(f.view(), Qt::Key_Down);
    QCOMPARE(highlighted(f.view()), qMakePair(f.grid().row(), f.grid().col()));
    writeHighlighted(f, QStringLiteral("ПРОВЕРКА"));
}

void TestGridKeys::typedTextGoesToTheBox_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("typed");
    QTest::newRow("kvelta, a letter other rows begin with") << "kvelta"
                                                            << "Б";
    QTest::newRow("dorvik, a letter other rows begin with") << "dorvik"
                                                            << "Б";
    QTest::newRow("kvelta, digits and a space") << "kvelta"
                                                << "4 5";
    QTest::newRow("dorvik, Latin letters") << "dorvik"
                                           << "ab";
}

void TestGridKeys::typedTextGoesToTheBox() {
    QFETCH(QString, program);
    QFETCH(QString, typed);
    WindowFixture f(program);
    f.fill(numberedRows(f.grid().cols()));
    f.clickCell(kStartRow, 0);
    // For row 30 this is "30.0"; typing must append to it in the box.
    const QString before = f.grid().text();
    f.view()->setFocus();
    WindowFixture::type(f.view(), typed);
    // the highlight stays; the text is in the box, which now has the keys
    QCOMPARE(f.grid().cursor(), (GridCursor{kStartRow, 0, kStartRow, 0}));
    QCOMPARE(highlighted(f.view()), qMakePair(kStartRow, 0));
    QCOMPARE(f.entry()->text(), before + typed);
    QVERIFY(f.entry()->hasFocus());
    // key-press entry writes the typing at once; without it "Ввод" does
    QCOMPARE(f.grid().text(), program == "kvelta" ? before + typed : before);
    f.press("CmdEdit");
    QCOMPARE(f.grid().cellText(kStartRow, 0), before + typed);
    // The next row keeps "31.0": the typed text landed only in the current cell.
    QCOMPARE(f.grid().cellText(kStartRow + 1, 0), QStringLiteral("%1.0").arg(kStartRow + 1));
}

void TestGridKeys::enterAndF2TakeTheCellIntoTheBox_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::newRow("kvelta, Enter") << "kvelta" << int(Qt::Key_Return) << int(Qt::NoModifier);
    QTest::newRow("dorvik, Enter") << "dorvik" << int(Qt::Key_Return) << int(Qt::NoModifier);
    QTest::newRow("dorvik, keypad Enter")
        << "dorvik" << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
    QTest::newRow("kvelta, F2") << "kvelta" << int(Qt::Key_F2) << int(Qt::NoModifier);
    QTest::newRow("dorvik, F2") << "dorvik" << int(Qt::Key_F2) << int(Qt::NoModifier);
}

void TestGridKeys::enterAndF2TakeTheCellIntoTheBox() {
    QFETCH(QString, program);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    WindowFixture f(program);
    f.fill(numberedRows(f.grid().cols()));
    f.clickCell(5, 4);
    // Text unrelated to any cell, so the check below shows the box was refilled from the cell.
    f.entry()->setText(QStringLiteral("что-то другое"));
    f.view()->setFocus();
    // Down moves to 6,4 before Enter or F2, so the box must take the new cell's text.
    QTest::keyClick(f.view(), Qt::Key_Down);
    QTest::keyClick(f.view(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QVERIFY(f.entry()->hasFocus());
    QCOMPARE(f.entry()->text(), QStringLiteral("6.4"));
    // The whole text is selected so that typing replaces it.
    QCOMPARE(f.entry()->selectedText(), QStringLiteral("6.4"));
    // typing replaces the text; Enter in the box is "Ввод", and the grid has the keys again
    WindowFixture::type(f.entry(), QStringLiteral("новое"));
    // F2 has no meaning inside the box, so that case confirms with Return; keypad Enter keeps its
    // modifier.
    QTest::keyClick(f.entry(), Qt::Key(key == Qt::Key_F2 ? Qt::Key_Return : key),
                    Qt::KeyboardModifiers(modifiers));
    // The write goes to row 6, and row 5, where the click was, is untouched.
    QCOMPARE(f.grid().cellText(6, 4), QStringLiteral("новое"));
    QCOMPARE(f.grid().cellText(5, 4), QStringLiteral("5.4"));
    QVERIFY(f.view()->hasFocus());
    // A successful write raises no message.
    QCOMPARE(f.services.messages.size(), 0);
    // and goes on from there
    QTest::keyClick(f.view(), Qt::Key_Down);
    // After confirming, the keys are with the grid again, so Down reaches 7,4.
    QCOMPARE(f.entry()->text(), QStringLiteral("7.4"));
    QVERIFY(!f.window->history().isClean());
}

void TestGridKeys::escapeInTheBoxTakesTypingBack_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("from");  // where the typing began
    QTest::newRow("kvelta, typed on the grid") << "kvelta"
                                               << "grid";
    QTest::newRow("dorvik, typed on the grid") << "dorvik"
                                               << "grid";
    QTest::newRow("kvelta, F2") << "kvelta"
                                << "F2";
    QTest::newRow("dorvik, clicked into the box") << "dorvik"
                                                  << "box";
}

void TestGridKeys::escapeInTheBoxTakesTypingBack() {
    QFETCH(QString, program);
    QFETCH(QString, from);
    WindowFixture f(program);
    f.fill(numberedRows(f.grid().cols()));
    f.clickCell(4, 2);
    f.window->history().setClean();
    f.view()->setFocus();
    // Three ways into typing: F2 from the grid, typing on the grid, and clicking into the box then
    // moving to its end.
    if (from == "F2") {
        QTest::keyClick(f.view(), Qt::Key_F2);
        WindowFixture::type(f.entry(), QStringLiteral("набрано"));
    } else if (from == "grid") {
        WindowFixture::type(f.view(), QStringLiteral("набрано"));
    } else {
        QTest::mouseClick(f.entry(), Qt::LeftButton);
        QTest::keyClick(f.entry(), Qt::Key_End);
        WindowFixture::type(f.entry(), QStringLiteral("набрано"));
    }
    QVERIFY(f.entry()->text().endsWith(QStringLiteral("набрано")));
    // Escape must restore the box from the cell and undo any write already made, including the
    // per-key writes of "kvelta", leaving the history as clean as after setClean.
    QTest::keyClick(f.entry(), Qt::Key_Escape);
    QCOMPARE(f.entry()->text(), QStringLiteral("4.2"));
    QCOMPARE(f.grid().cellText(4, 2), QStringLiteral("4.2"));
    QVERIFY(f.view()->hasFocus());
    QVERIFY(f.window->history().isClean());
    // "Ввод" now writes the restored "4.2", so the cell keeps its value.
    f.press("CmdEdit");
    QCOMPARE(f.grid().cellText(4, 2), QStringLiteral("4.2"));
}

void TestGridKeys::focusIsFramed() {
    WindowFixture f("dorvik");
    f.fill(numberedRows(f.grid().cols()));
    f.clickCell(3, 2);
    const QColor highlight = f.view()->palette().color(QPalette::Highlight);
    f.view()->setFocus();
    const QRect cell = f.view()->visualRect(f.view()->currentIndex());
    // Sampling at mid-height avoids the corners of the frame.
    const int y = cell.center().y();
    // two pixels wide on each side of the current cell
    for (const QPoint at :
         {QPoint(cell.left(), y), QPoint(cell.left() + 1, y), QPoint(cell.right(), y),
          QPoint(cell.right() - 1, y), QPoint(cell.center().x(), cell.top() + 1)}) {
        QCOMPARE(pixel(f.view()->viewport(), at), highlight);
    }
    QVERIFY(pixel(f.view()->viewport(), QPoint(cell.left() + 3, y)) != highlight);
    // the focused button
    QPushButton* button = f.window->button(QStringLiteral("CmdEdit"));
    button->setFocus(Qt::TabFocusReason);
    const int middle = button->height() / 2;
    // On a focused button the frame lies two pixels in from each edge and is two pixels wide:
    // columns 2 and 3 from the left, and width - 4 and width - 3 from the right.
    for (const int x : {2, 3, button->width() - 3, button->width() - 4})
        QCOMPARE(pixel(button, QPoint(x, middle)), button->palette().color(QPalette::Highlight));
    button->clearFocus();
    // Without focus the same column shows no highlight, so the frame marks focus alone.
    QVERIFY(pixel(button, QPoint(3, middle)) != button->palette().color(QPalette::Highlight));
}

QTEST_MAIN(TestGridKeys)
#include "test_grid_keys.moc"
