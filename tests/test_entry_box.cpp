// The entry box and the current cell, through the window's real widgets: the
// box shows the cell the next write goes to, key-press entry writes only what
// a key changed, the header row takes no text, and pastes come in as one cell.
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>

#include "cp1251.h"
#include "test_files.h"
#include "window_fixture.h"

namespace {

// Owners in column 6; column 2 holds no activation date, so kvelta's
// block-date pass changes nothing.
const QStringList kOwners = {"1,r1,,,m1,n1,Ёлкин", "2,r2,,,m2,n2,Борисов", "3,r3,,,m3,n3,Авдеев"};

// The journal's records, each split at ';' (the last, empty piece dropped).
QList<QStringList> savedRecords(const QString& path) {
    // If the journal cannot be opened the result is empty, so the size checks that follow fail
    // instead of reading nothing.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QStringList> out;
    // The whole file is decoded from cp1251 at once, before it is split into records.
    const QString text = cp1251::decode(file.readAll());
    // Records end in CR LF, and SkipEmptyParts drops the piece after the final CR LF, so
    // "x;y;\r\n" gives one record, not two.
    for (const QString& line : text.split(QStringLiteral("\r\n"), Qt::SkipEmptyParts)) {
        QStringList cells = line.split(QLatin1Char(';'));
        // Each field ends in ';', so splitting leaves one empty piece at the end: "x;y;;;;;z;"
        // splits into 8 pieces and keeps 7, with "z" at index 6.
        cells.removeLast();
        out << cells;
    }
    return out;
}

// The text of the one message expected when text is entered into the header row, compared in
// headerRowTakesNoText.
const QString kChooseDataCell = QStringLiteral("Выберите ячейку с данными.");

}  // namespace

// Each _data slot feeds the QTest rows of the slot that follows it, and every test builds its own
// WindowFixture, so no grid or journal state passes from one test to the next.
class TestEntryBox : public QObject {
    Q_OBJECT

  private slots:
    void boxFollowsCurrentCell_data();
    void boxFollowsCurrentCell();
    void keysThatChangeNothingWriteNothing_data();
    void keysThatChangeNothingWriteNothing();
    void keysOnEnterButtonWriteNothing();
    void newRowAfterEmptyJournalTakesText_data();
    void newRowAfterEmptyJournalTakesText();
    void headerRowTakesNoText_data();
    void headerRowTakesNoText();
    void pasteComesInAsOneCell_data();
    void pasteComesInAsOneCell();
};

// Each row gives a program, the move to make, and the current cell expected after it; the test
// starts at (1,0) when the expected column is 0 and at (1,6) otherwise.
void TestEntryBox::boxFollowsCurrentCell_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("move");
    QTest::addColumn<int>("row");  // the current cell afterwards
    QTest::addColumn<int>("col");
    QTest::newRow("kvelta, Down") << "kvelta"
                                  << "Down" << 2 << 6;
    QTest::newRow("kvelta, Left") << "kvelta"
                                  << "Left" << 1 << 5;
    // A save is expected to leave the current cell at row 3, in column 6 for kvelta and column 13
    // for dorvik.
    QTest::newRow("kvelta, save") << "kvelta"
                                  << "CmdSave" << 3 << 6;
    QTest::newRow("dorvik, save") << "dorvik"
                                  << "CmdSave" << 3 << 13;
    // The answer "ав" matches only the third owner, so the search is expected to land on row 3,
    // column 6, in both programs.
    QTest::newRow("kvelta, search") << "kvelta"
                                    << "CmdSearh" << 3 << 6;
    QTest::newRow("dorvik, search") << "dorvik"
                                    << "CmdSearh" << 3 << 6;
    // The load reads the journal written by the test, whose column 6 holds "z", so the box text
    // changes from the first owner to "z".
    QTest::newRow("kvelta, load") << "kvelta"
                                  << "CmdZagruz" << 1 << 6;
    QTest::newRow("dorvik, archive load") << "dorvik"
                                          << "CmdZArch" << 1 << 13;
    // Clicking the header of column 1 makes the header row's cell (0,1) current.
    QTest::newRow("kvelta, header sort") << "kvelta"
                                         << "header" << 0 << 1;
    // the current cell stays in place while other data comes under it
    QTest::newRow("kvelta, column moved") << "kvelta"
                                          << "CmdSortC" << 1 << 0;
    // This row and the next start at (1,0) and stay there while the command moves other data under
    // that cell.
    QTest::newRow("dorvik, column inserted") << "dorvik"
                                             << "CmdAddC" << 1 << 0;
    QTest::newRow("kvelta, row removed") << "kvelta"
                                         << "CmdDelS" << 1 << 0;
}

void TestEntryBox::boxFollowsCurrentCell() {
    QFETCH(QString, program);
    QFETCH(QString, move);
    QFETCH(int, row);
    QFETCH(int, col);
    WindowFixture f(program);
    // One record whose column 6 differs from every owner, so a load visibly changes the current
    // cell's text.
    writeFile(f.folder.filePath(program == "kvelta" ? "thisyear.csv" : "dorvik.csv"),
              "x;y;;;;;z;\r\n");
    // The archive folder and its 2009 file give the archive load, answered with "2009", something
    // to read.
    QDir(f.folder.path()).mkdir("Archive");
    writeFile(f.folder.filePath("Archive/2009.csv"), "x;y;;;;;z;\r\n");
    f.fill(kOwners);
    // For example, "kvelta, header sort" expects column 1, so it starts at (1,6), while "kvelta,
    // row removed" expects column 0 and starts at (1,0).
    const int startCol = col == 0 ? 0 : 6;
    f.clickCell(1, startCol);
    // Recorded so that the last check shows the box was refreshed, not merely left showing the
    // same text.
    const QString before = f.entry()->text();
    if (move == "Down" || move == "Left") {
        // The arrow key has to reach the grid view, not the box, to move the current cell.
        f.view()->setFocus();
        QTest::keyClick(f.view(), move == "Down" ? Qt::Key_Down : Qt::Key_Left);
    } else if (move == "header") {
        f.clickHeader(col);
    } else {
        // The text given to the command's prompt: the search text for CmdSearh, otherwise the
        // archive year written above.
        f.services.answer(move == "CmdSearh" ? QStringLiteral("ав") : QStringLiteral("2009"));
        // The row's move is also the object name of the button to press.
        f.press(move.toLatin1().constData());
    }
    QCOMPARE(f.grid().row(), row);
    QCOMPARE(f.grid().col(), col);
    // After every move the box must show exactly the text of the current cell.
    QCOMPARE(f.entry()->text(), f.grid().text());
    QVERIFY(f.entry()->text() != before);
}

// Every row ends with the same key press in the box followed by a save; the saved owners show
// whether that key wrote anything.
void TestEntryBox::keysThatChangeNothingWriteNothing_data() {
    QTest::addColumn<QString>("typed");  // into row 1's owner first; empty: nothing
    QTest::addColumn<QString>("move");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QStringList>("owners");  // as saved
    // The typed text is saved first, so the expected owners already hold it, and the Left key
    // afterwards must not write the box text again.
    QTest::newRow("typed, saved, Left") << "ООО Тест"
                                        << "CmdSave" << int(Qt::Key_Left) << int(Qt::NoModifier)
                                        << QStringList{"ООО Тест", "Борисов", "Авдеев"};
    QTest::newRow("search, End") << ""
                                 << "CmdSearh" << int(Qt::Key_End) << int(Qt::NoModifier)
                                 << QStringList{"Ёлкин", "Борисов", "Авдеев"};
    // Shift alone changes no text in the box.
    QTest::newRow("Down in the grid, Shift") << ""
                                             << "Down" << int(Qt::Key_Shift) << int(Qt::NoModifier)
                                             << QStringList{"Ёлкин", "Борисов", "Авдеев"};
    // Ctrl+C only copies the box text, so the saved owners stay as filled.
    QTest::newRow("save, Ctrl+C") << ""
                                  << "CmdSave" << int(Qt::Key_C) << int(Qt::ControlModifier)
                                  << QStringList{"Ёлкин", "Борисов", "Авдеев"};
}

void TestEntryBox::keysThatChangeNothingWriteNothing() {
    QFETCH(QString, typed);
    QFETCH(QString, move);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QStringList, owners);
    WindowFixture f("kvelta");
    f.fill(kOwners);
    // Row 1's owner cell, the one the typed text goes to.
    f.clickCell(1, 6);
    if (!typed.isEmpty()) {
        QTest::mouseClick(f.entry(), Qt::LeftButton);
        // Selecting all first makes the typed text replace the owner instead of joining it.
        f.entry()->selectAll();
        WindowFixture::type(f.entry(), typed);
        f.press("CmdSave");
    }
    if (move == "Down") {
        f.view()->setFocus();
        QTest::keyClick(f.view(), Qt::Key_Down);
    } else {
        f.services.answer(QStringLiteral("Ав"));
        f.press(move.toLatin1().constData());
    }
    // The click gives the box focus, so the key click below is delivered there.
    QTest::mouseClick(f.entry(), Qt::LeftButton);
    // The key and its modifiers are stored as ints in the data rows and cast back here.
    QTest::keyClick(f.entry(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    f.press("CmdSave");
    QList<QStringList> saved = savedRecords(f.folder.filePath("thisyear.csv"));
    // Three records, one for each row of kOwners.
    QCOMPARE(saved.size(), 3);
    QStringList savedOwners;
    for (const QStringList& record : saved)
        savedOwners << record.value(6);
    QCOMPARE(savedOwners, owners);
}

void TestEntryBox::keysOnEnterButtonWriteNothing() {
    WindowFixture f("kvelta");
    // A single row whose only cell, (1,0), holds "old".
    f.fill({"old"});
    f.clickCell(1, 0);
    f.entry()->setText(QStringLiteral("new"));  // set by the program: no key changed it
    QPushButton* enter = f.window->button(QStringLiteral("CmdEdit"));
    // Key clicks go to the focused Enter button, not to the box.
    enter->setFocus();
    for (Qt::Key key : {Qt::Key_Shift, Qt::Key_Left, Qt::Key_Tab})
        QTest::keyClick(enter, key);
    // None of Shift, Left or Tab pressed the button, so the cell keeps its text.
    QCOMPARE(f.grid().cellText(1, 0), QStringLiteral("old"));
    // the space bar presses the button: that is "Ввод"
    enter->setFocus();
    QTest::keyClick(enter, Qt::Key_Space);
    QCOMPARE(f.grid().cellText(1, 0), QStringLiteral("new"));
}

void TestEntryBox::newRowAfterEmptyJournalTakesText_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("title");
    // The expected header of column 0; the trailing space in kvelta's title is part of the value.
    QTest::newRow("kvelta") << "kvelta"
                            << "thisyear.csv"
                            << "Зав. № ЭКЛЗ ";
    QTest::newRow("dorvik") << "dorvik"
                            << "dorvik.csv"
                            << "№ дог.";
}

void TestEntryBox::newRowAfterEmptyJournalTakesText() {
    QFETCH(QString, program);
    QFETCH(QString, file);
    QFETCH(QString, title);
    WindowFixture f(program);
    // An empty journal, which loads as the header row alone.
    writeFile(f.folder.filePath(file), QByteArray());
    f.press("CmdZagruz");
    QCOMPARE(f.grid().rows(), 1);
    // The added row becomes row 1 with its first cell current.
    f.press("CmdAddS");
    QCOMPARE(f.grid().row(), 1);
    QCOMPARE(f.grid().col(), 0);
    QTest::mouseClick(f.entry(), Qt::LeftButton);
    WindowFixture::type(f.entry(), QStringLiteral("третья"));
    // The Enter button writes the box text into the current cell.
    f.press("CmdEdit");
    // The header row keeps its title when the first data row is written beside it.
    QCOMPARE(f.grid().cellText(0, 0), title);
    QCOMPARE(f.grid().cellText(1, 0), QStringLiteral("третья"));
    f.press("CmdSave");
    QVERIFY(f.services.messages.isEmpty());
    const QList<QStringList> saved = savedRecords(f.folder.filePath(file));
    // The saved journal holds only the data row; the header is not written as a record.
    QCOMPARE(saved.size(), 1);
    QCOMPARE(saved[0].value(0), QStringLiteral("третья"));
}

void TestEntryBox::headerRowTakesNoText_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("how");
    QTest::newRow("kvelta, header sort") << "kvelta"
                                         << "sort";
    QTest::newRow("dorvik, header sort") << "dorvik"
                                         << "sort";
    QTest::newRow("kvelta, search found a title") << "kvelta"
                                                  << "search";
    QTest::newRow("dorvik, search found a title") << "dorvik"
                                                  << "search";
}

// Both ways leave the header row current; text entered there must not reach the headers or the
// data, and one message must be shown.
void TestEntryBox::headerRowTakesNoText() {
    QFETCH(QString, program);
    QFETCH(QString, how);
    WindowFixture f(program);
    // Column 0 holds "b" and then "a".
    f.fill({"b", "a"});
    if (how == "sort") {
        // Sorting by clicking header 0 makes the header row current and orders the column as "a",
        // "b".
        f.clickHeader(0);
    } else {
        f.clickCell(1, 0);
        // The search text is the first three characters of column 0's header, so the search finds
        // the header row.
        f.services.answer(f.grid().cellText(0, 0).left(3));
        f.press("CmdSearh");
    }
    QCOMPARE(f.grid().row(), 0);
    // Taken before typing, to show that neither typing nor Enter changes a title.
    const QStringList headers = f.headers();
    QTest::mouseClick(f.entry(), Qt::LeftButton);
    f.entry()->selectAll();
    WindowFixture::type(f.entry(), QStringLiteral("третья"));
    QCOMPARE(f.headers(), headers);
    f.press("CmdEdit");
    QCOMPARE(f.headers(), headers);
    // The sort reordered the data and the search did not; neither wrote "третья".
    QCOMPARE(f.column(0), how == "sort" ? QStringList({"a", "b"}) : QStringList({"b", "a"}));
    QCOMPARE(f.services.messages.size(), 1);
    QCOMPARE(f.services.messages[0].text, kChooseDataCell);
    // The message box is captioned with the program's profile title.
    QCOMPARE(f.services.messages[0].caption, f.window->profile().title);
}

void TestEntryBox::pasteComesInAsOneCell_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("pasted");
    QTest::addColumn<QString>("cell");
    // A ';' becomes a space, so "; " becomes two spaces: "Тест; филиал" gives "Тест  филиал".
    QTest::newRow("semicolon") << "kvelta"
                               << "ООО Тест; филиал"
                               << "ООО Тест  филиал";
    // A CR LF pair counts as one break and gives one space.
    QTest::newRow("CR LF") << "dorvik"
                           << "первая\r\nвторая"
                           << "первая вторая";
    // A lone CR and a lone LF each give one space, while CR LF CR LF gives two: "a\rb\nc\r\n\r\nd"
    // becomes "a b c  d".
    QTest::newRow("lone CR, lone LF, CR LF CR LF") << "kvelta"
                                                   << "a\rb\nc\r\n\r\nd"
                                                   << "a b c  d";
    // The line separator, paragraph separator, vertical tab, form feed and next-line characters
    // each become one space.
    QTest::newRow("other line breaks")
        << "dorvik" << QString::fromUtf16(u"a\u2028b\u2029c\vd\fe\u0085f") << "a b c d e f";
    QString longPaste;
    QString longCell;
    // Each pasted chunk is 20 characters and becomes a 19-character cell chunk (the ';' and the
    // space give two spaces, the CR LF one), so 600 chunks give a 12,000-character paste and an
    // 11,400-character cell that ends in a space.
    while (longPaste.size() < 12000) {
        longPaste += QStringLiteral("ООО «Тест»; филиал\r\n");
        longCell += QStringLiteral("ООО «Тест»  филиал ");
    }
    QTest::newRow("12,000 characters") << "kvelta" << longPaste << longCell;
}

void TestEntryBox::pasteComesInAsOneCell() {
    QFETCH(QString, program);
    QFETCH(QString, pasted);
    QFETCH(QString, cell);
    WindowFixture f(program);
    // One row of two cells, "x" and "y".
    f.fill({"x,y"});
    f.clickCell(1, 1);
    f.entry()->setFocus();
    // Cleared so that the box afterwards holds only the pasted text.
    f.entry()->clear();
    QGuiApplication::clipboard()->setText(pasted);
    // Ctrl+V pressed in the box pastes the clipboard set just above.
    QTest::keyClick(f.entry(), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(f.entry()->text(), cell);
    // the cursor stands after the pasted text
    WindowFixture::type(f.entry(), QStringLiteral("!"));
    QCOMPARE(f.entry()->text(), cell + QLatin1Char('!'));
    // The test expects dorvik's cell to take the box text only through the Enter button, and
    // kvelta's without it.
    if (program == "dorvik")
        f.press("CmdEdit");
    QCOMPARE(f.grid().cellText(1, 1), cell + QLatin1Char('!'));
    // the context menu's paste goes the same way
    f.entry()->selectAll();
    // Selecting all first makes this paste replace "cell!" with the converted paste alone.
    f.entry()->paste();
    QCOMPARE(f.entry()->text(), cell);
    // typing ";" is still refused
    WindowFixture::type(f.entry(), QStringLiteral(";"));
    QCOMPARE(f.entry()->text(), cell);
    // Column 0 was never current, so it keeps its text through every paste.
    QCOMPARE(f.grid().cellText(1, 0), QStringLiteral("x"));
}

QTEST_MAIN(TestEntryBox)
#include "test_entry_box.moc"
