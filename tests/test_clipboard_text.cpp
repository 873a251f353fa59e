// Clipboard text and blocks of cells: what a spreadsheet's text reads as,
// case by case, and what a block is written as.
#include <QRandomGenerator>
#include <QTest>
#include <algorithm>

#include "clipboard_text.h"
#include "reference_readers.h"
#include "table_rows.h"

// Each private slot is a Qt Test case; a slot ending in _data fills the table of rows that the
// slot of the same name, without the suffix, runs once per row.
class TestClipboardText : public QObject {
    Q_OBJECT

  private slots:
    void reads_data();
    void reads();
    void reportsUnencodableCells();
    void reportsCellsWithControls();
    void readerGivesRecords();
    void blockOfRowsTakesTheCellRule();
    void blockReadsAsTheReaderDoes();
    void writes_data();
    void writes();
    void writtenTextReadsBack();
};

// The rows pin the reading rules. A tab anywhere makes every line tab-separated, and ';' then
// becomes a space. Otherwise ';' separates cells, and a trailing ';' only ends its cell. Short
// rows are padded to the widest: "a\tb\tc\r\nd\r\n" is 3 wide, so d gets two empty cells.
void TestClipboardText::reads_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<Rows>("rows");
    QTest::newRow("tab-separated block") << "a\tb\r\nc\td\r\n" << Rows{{"a", "b"}, {"c", "d"}};
    QTest::newRow("';'-separated cells") << "a;b;c" << Rows{{"a", "b", "c"}};
    QTest::newRow("journal records: a ';' ends its cell") << "a;b;\r\nc;;\r\n"
                                                          << Rows{{"a", "b"}, {"c", ""}};
    QTest::newRow("lone ';' is one empty cell") << ";" << Rows{{""}};
    QTest::newRow("empty line is one empty cell") << "a\r\n\r\nb" << Rows{{"a"}, {""}, {"b"}};
    QTest::newRow("LF, CR and CR LF line ends") << "a\nb\rc\r\nd\n"
                                                << Rows{{"a"}, {"b"}, {"c"}, {"d"}};
    QTest::newRow("line end after the last record starts none") << "x\r\n" << Rows{{"x"}};
    QTest::newRow("no line end at all") << "x" << Rows{{"x"}};
    QTest::newRow("empty text") << "" << Rows{};
    QTest::newRow("trailing tab is an empty cell") << "a\t\r\n" << Rows{{"a", ""}};
    QTest::newRow("short records end in empty cells") << "a\tb\tc\r\nd\r\n"
                                                      << Rows{{"a", "b", "c"}, {"d", "", ""}};
    QTest::newRow("a tab anywhere makes every line tab-separated") << "a\tb\r\nc;d\r\n"
                                                                   << Rows{{"a", "b"}, {"c d", ""}};
    QTest::newRow("a tab on the last line too") << "a;b\r\nc\td" << Rows{{"a b", ""}, {"c", "d"}};
    // When the ';' lines differ in cell count, the text is read as one column with each ';' made a
    // space: "a; b" becomes "a", a space from the ';', the original space and "b".
    QTest::newRow("one column: lines of different ';' counts") << "a; b\r\nc\r\n"
                                                               << Rows{{"a  b"}, {"c"}};
    QTest::newRow("one column with a quoted cell")
        << "\"x;y\"\r\nz;w;q" << Rows{{"x y"}, {"z w q"}};
    // Empty lines are left out of the width check, so "a;b" and "c;d;" (its last ';' only ending
    // d) are both two cells wide and stay split.
    QTest::newRow("';' records of one width, empty lines aside")
        << "a;b\r\n\r\nc;d;\r\n"
        << Rows{{"a", "b"}, {"", ""}, {"c", "d"}};
    QTest::newRow("';' in a tab-separated cell becomes a space") << "a;b\tc" << Rows{{"a b", "c"}};
    // Inside quotes a tab, a CR and an LF each become one space: "x\ty\r\nz" reads as "x y  z",
    // the CR LF giving two spaces.
    QTest::newRow("quoted cell with a tab and a line break")
        << "\"x\ty\r\nz\"\tw\r\nq\tr" << Rows{{"x y  z", "w"}, {"q", "r"}};
    QTest::newRow("first cell broken over lines, tabs after it")
        << "\"l1\nl2\"\tb\r\nc\td" << Rows{{"l1 l2", "b"}, {"c", "d"}};
    QTest::newRow("';' record with a tab in a quoted cell") << "a;\"x\ty\"\r\n"
                                                            << Rows{{"a", "x y"}};
    QTest::newRow("NUL dropped") << QStringLiteral("n") + QChar(0) + QStringLiteral("1")
                                 << Rows{{"n1"}};
    // The escape after Ёж is dropped, and that line's ';' becomes a space because other lines hold
    // tabs.
    QTest::newRow("controls dropped in plain records")
        << "a\x01"
           "b\tc\x7f\r\nЁж\x1b;x\r\n★\x02\tok"
        << Rows{{"ab", "c"}, {"Ёж x", ""}, {"★", "ok"}};
    // An unclosed quote takes the rest of the text as one cell, its tabs and line ends made
    // spaces.
    QTest::newRow("open quote: its tabs made spaces")
        << "\"abc\tdef\nghi\tjkl" << Rows{{"abc def ghi jkl"}};
    QTest::newRow("controls after a closing quote") << "\"a\"\x03"
                                                       "b\tc"
                                                    << Rows{{"ab", "c"}};
    QTest::newRow("quoted cell with LF alone") << "\"x\ny\"\tw" << Rows{{"x y", "w"}};
    QTest::newRow("doubled quotes") << "\"say \"\"hi\"\"\";b" << Rows{{"say \"hi\"", "b"}};
    QTest::newRow("quoted empty cell") << "\"\"\tx" << Rows{{"", "x"}};
    QTest::newRow("quoted ';' in a ';' record") << "\"a;b\";c;" << Rows{{"a b", "c"}};
    QTest::newRow("quote inside an unquoted cell is a character")
        << "a\"b;c" << Rows{{"a\"b", "c"}};
    QTest::newRow("text after the closing quote is kept") << "\"a\"b;c" << Rows{{"ab", "c"}};
    // The quoted ';' gives one space and the CR LF two, so the open cell reads "a b  c".
    QTest::newRow("open quote runs to the end") << "\"a;b\r\nc" << Rows{{"a b  c"}};
    QTest::newRow("cyrillic") << "Ёлка;ёж\r\n" << Rows{{"Ёлка", "ёж"}};
    QTest::newRow("characters outside the code page")
        << "★\tok\r\n中文\t" << Rows{{"★", "ok"}, {"中文", ""}};
    // plain records are read in one pass; quoted cells and characters
    // outside the code page between them take the full rules
    QTest::newRow("';' records, the tab of one makes them all tab-separated")
        << "a;b;\r\nc\td;e\r\n;\r\n\t\r\nf;g\r\n\r\nh\ti"
        << Rows{{"a b ", ""}, {"c", "d e"}, {" ", ""}, {"", ""}, {"f g", ""}, {"", ""}, {"h", "i"}};
    // "\"q;\";r" in a tab-separated text: the quoted ';' and the ';' after the quote each become a
    // space, giving "q  r", padded to the width of 2.
    QTest::newRow("quoted and outside the code page between plain records")
        << "a\tb\r\n\"q;\";r\r\nc\td\r\n★;x\r\ne;f\r\n\"\"\tg"
        << Rows{{"a", "b"}, {"q  r", ""}, {"c", "d"}, {"★ x", ""}, {"e f", ""}, {"", "g"}};
    QTest::newRow("quoted and outside the code page between ';' records")
        << "a;b\r\n\"q\tx\";r\r\n★;x\r\n\"\";g"
        << Rows{{"a", "b"}, {"q x", "r"}, {"★", "x"}, {"", "g"}};
    // An unquoted quote stays a character; in tab mode a trailing ';' becomes a space rather than
    // being dropped, as in "d\"e f ".
    QTest::newRow("quote inside a plain cell")
        << "a\"b\tc\r\nd\"e;f;" << Rows{{"a\"b", "c"}, {"d\"e f ", ""}};
}

// Only the cells are compared here; the reports of dropped controls and unencodable characters are
// checked by the cases that follow.
void TestClipboardText::reads() {
    QFETCH(QString, text);
    QFETCH(Rows, rows);
    const ClipboardBlock block = readClipboardBlock(text);
    QCOMPARE(rowsOf(block.cells), rows);
}

// unencodable lists, in row order, each cell that holds a character outside the code page: ★ at
// (0,1) and 中 at (2,0), not the Cyrillic cell.
void TestClipboardText::reportsUnencodableCells() {
    const ClipboardBlock block = readClipboardBlock(u"ok\t★\r\nЁж\tx\r\n中;\ty");
    QCOMPARE(block.unencodable.size(), size_t(2));
    QCOMPARE(block.unencodable[0].row, 0);
    QCOMPARE(block.unencodable[0].col, 1);
    QCOMPARE(block.unencodable[1].row, 2);
    QCOMPARE(block.unencodable[1].col, 0);
    // the separator in it became a space, as in any other cell
    QCOMPARE(block.cells.text(2, 0), QStringLiteral("中 "));
    // The Cyrillic cell, all inside the code page, is held as bytes.
    QVERIFY(block.cells.cellText(1, 0).isBytes());
}

// controls lists a cell once, however many characters were changed in it. The tab inside the
// quoted "c\td" counts even though it became a space, while the ';' of "e;f" that became a space
// does not.
void TestClipboardText::reportsCellsWithControls() {
    const ClipboardBlock block = readClipboardBlock(u"a\x01\tb\r\n\"c\td\"\tok\r\ne;f\tg\x7f");
    QCOMPARE(rowsOf(block.cells), (Rows{{"a", "b"}, {"c d", "ok"}, {"e f", "g"}}));
    QCOMPARE(block.controls.size(), size_t(3));
    QCOMPARE(block.controls[0].row, 0);
    QCOMPARE(block.controls[0].col, 0);
    QCOMPARE(block.controls[1].row, 1);
    QCOMPARE(block.controls[1].col, 0);
    QCOMPARE(block.controls[2].row, 2);
    QCOMPARE(block.controls[2].col, 1);
}

// next fills the vector with one record's cells and returns true. The quote pair "" reads as a
// single quote.
void TestClipboardText::readerGivesRecords() {
    ClipboardReader reader(u"a\t\"b\"\"c\"\r\nd;e;");
    std::vector<QStringView> cells;
    QVERIFY(reader.next(cells));
    QCOMPARE(cells.size(), size_t(2));
    QCOMPARE(cells[0].toString(), QStringLiteral("a"));
    QCOMPARE(cells[1].toString(), QStringLiteral("b\"c"));
    // the tab of the first record makes the second one tab-separated too
    QVERIFY(reader.next(cells));
    QCOMPARE(cells.size(), size_t(1));
    QCOMPARE(cells[0].toString(), QStringLiteral("d e "));
    // Past the last record, next returns false and leaves the vector empty, so a while loop over
    // it stops cleanly.
    QVERIFY(!reader.next(cells));
    QVERIFY(cells.empty());
}

// A spreadsheet's table, given as rows of texts, makes a block as a text's
// cells would.
void TestClipboardText::blockOfRowsTakesTheCellRule() {
    // Each given cell goes through the same character rules as pasted text: "; " gives two spaces,
    // CR LF gives two spaces, and \x01 is dropped. Rows are padded to the widest (3), so the empty
    // QStringList becomes three empty cells.
    const ClipboardBlock block = clipboardBlockOf(
        {QStringList{"a; b", "x\ty\x01", ""}, QStringList{"中\r\nЁж"}, QStringList{}});
    QCOMPARE(rowsOf(block.cells), (Rows{{"a  b", "x y", ""}, {"中  Ёж", "", ""}, {"", "", ""}}));
    QCOMPARE(block.controls.size(), size_t(1));
    QCOMPARE(block.controls[0].row, 0);
    QCOMPARE(block.controls[0].col, 1);
    QCOMPARE(block.unencodable.size(), size_t(1));
    QCOMPARE(block.unencodable[0].row, 1);
    QCOMPARE(block.unencodable[0].col, 0);
    // An empty list of rows gives a block with zero rows.
    QCOMPARE(clipboardBlockOf({}).rows(), 0);
}

// The block's reading takes faster ways: a whole text with no quote and only
// characters of the code page in two passes, plain records of any other text
// in one. On random texts of the characters that matter, it and the record
// reader each give what a plain reader written from the rules gives
// (tests/support). The pieces include runs long enough to be read eight
// characters at a time; half the texts are made only of the pieces the
// whole-text way takes.
void TestClipboardText::blockReadsAsTheReaderDoes() {
    // Only characters the fast paths take; the ten-letter run is longer than eight.
    const QStringList plain = {
        QStringLiteral("a"),    QStringLiteral("Ёж«»№"), QStringLiteral(";"),
        QStringLiteral("\t"),   QStringLiteral("\r"),    QStringLiteral("\n"),
        QStringLiteral("\r\n"), QStringLiteral(" "),     QStringLiteral("abcdefghij")};
    // Pieces that force the full rules: a quote, characters outside the code page, a lone high
    // surrogate, NUL, other controls, and a DEL at the end of an eight-letter run.
    const QStringList others = {
        QStringLiteral("\""),        QStringLiteral("★"),    QString(QChar(char16_t(0xD800))),
        QString(QChar(char16_t(0))), QStringLiteral("\x1f"), QStringLiteral("abcdefg\x7f")};
    // The seed is fixed, so every run builds the same texts and a failure can be repeated.
    QRandomGenerator random(20261213);
    for (int round = 0; round < 40000; ++round) {
        // Even rounds draw only plain pieces, so half the texts can take the whole-text path.
        const QStringList pieces = round % 2 == 0 ? plain : plain + others;
        QString text;
        // bounded(1, 16) excludes 16, giving 1 to 15 pieces per text.
        const int length = int(random.bounded(1, 16));
        for (int i = 0; i < length; ++i)
            text += pieces[int(random.bounded(qsizetype(pieces.size())))];

        // The reference gives unpadded records, which the record reader must match cell for cell.
        Rows expected = referenceClipboardRecords(text);
        Rows records;
        ClipboardReader reader(text);
        std::vector<QStringView> cells;
        while (reader.next(cells)) {
            QStringList row;
            for (const QStringView cell : cells)
                row << cell.toString();
            records << row;
        }
        // The text's UTF-8 bytes in hex go into failure messages, so the input can be seen even
        // when it holds controls.
        const QString hex = QString::fromLatin1(text.toUtf8().toHex());
        if (records != expected)
            QFAIL(qPrintable(QStringLiteral("text %1: the record reader gives %2 records, "
                                            "the plain reader %3")
                                 .arg(hex)
                                 .arg(records.size())
                                 .arg(expected.size())));
        // The block pads every row to the widest record, so the expected rows are padded the same
        // way: records of 3 and 1 cells both become 3 wide.
        qsizetype width = 0;
        for (const QStringList& row : expected)
            width = std::max(width, row.size());
        for (QStringList& row : expected) {
            while (row.size() < width)
                row << QString();
        }
        // No cell of the block may keep a character below space or DEL, whatever the reference
        // gives.
        const Rows read = rowsOf(readClipboardBlock(text).cells);
        for (const QStringList& row : read) {
            for (const QString& cell : row) {
                if (std::any_of(cell.begin(), cell.end(),
                                [](QChar c) { return c < u' ' || c == u'\x7f'; }))
                    QFAIL(qPrintable(QStringLiteral("text %1 left a control character in a cell")
                                         .arg(QString::fromLatin1(text.toUtf8().toHex()))));
            }
        }
        if (read != expected)
            QFAIL(qPrintable(QStringLiteral("text %1 read as %2 rows, the plain reader gives %3")
                                 .arg(hex)
                                 .arg(read.size())
                                 .arg(expected.size())));
    }
}

// Cells are joined by tabs and every row ends in CR LF, the last one included. A cell holding a
// tab, a quote or a line break is quoted, with its quotes doubled. All text goes out as UTF-8,
// whether or not it is in the code page.
void TestClipboardText::writes_data() {
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<QString>("text");
    QTest::newRow("one cell") << Rows{{"x"}} << "x\r\n";
    QTest::newRow("block") << Rows{{"a", "b"}, {"c", "d"}} << "a\tb\r\nc\td\r\n";
    QTest::newRow("empty cells keep their places")
        << Rows{{"", "b", ""}, {"", "", ""}} << "\tb\t\r\n\t\t\r\n";
    QTest::newRow("cyrillic") << Rows{{"Ёлка", "ёж"}} << "Ёлка\tёж\r\n";
    QTest::newRow("tab is quoted") << Rows{{"a\tb", "c"}} << "\"a\tb\"\tc\r\n";
    QTest::newRow("quote is quoted and doubled")
        << Rows{{"say \"hi\""}} << "\"say \"\"hi\"\"\"\r\n";
    QTest::newRow("line break is quoted") << Rows{{"a\r\nb", "★"}} << "\"a\r\nb\"\t★\r\n";
    QTest::newRow("outside the code page") << Rows{{"中文"}} << "中文\r\n";
    // the buffer grows for the long text (three UTF-8 bytes a character);
    // the tabs of the empty cells after it must still fit
    QStringList longRow{QString(60, QChar(u'★'))};
    // 21 cells give 20 tabs after the long first cell.
    for (int i = 0; i < 20; ++i)
        longRow << QString();
    QTest::newRow("a long text, then many empty cells")
        << Rows{longRow} << QString(60, QChar(u'★')) + QString(20, QLatin1Char('\t')) + "\r\n";
    QTest::newRow("code page characters of two and three UTF-8 bytes")
        << Rows{{"№12345678 «Ёж» €", "x"}} << "№12345678 «Ёж» €\tx\r\n";
    // The quote and the tab sit past the first eight bytes of their cells, so quoting must be
    // found beyond one eight-byte step.
    QTest::newRow("long texts, a quote and a tab past eight bytes")
        << Rows{{"abcdefghijklmnopq", "abcdefghi\"j"}, {"Съешь же ещё этих", "1234567\t9"}}
        << "abcdefghijklmnopq\t\"abcdefghi\"\"j\"\r\nСъешь же ещё этих\t\"1234567\t9\"\r\n";
}

// writeClipboardText takes first row, last row, first column, last column, all inclusive; here it
// covers the whole table.
void TestClipboardText::writes() {
    QFETCH(Rows, rows);
    QFETCH(QString, text);
    const CellTable t = tableOf(rows);
    // UTF-8, the bytes the clipboard hands on as they are
    QCOMPARE(QString::fromUtf8(writeClipboardText(t, 0, t.rowCount() - 1, 0, t.columnCount() - 1)),
             text);
}

// Writing, then reading, gives back the same cells except where reading changes characters.
void TestClipboardText::writtenTextReadsBack() {
    // a part of a bigger table, quoting and empty rows included
    const Rows rows{{"0", "x", "y", "z"},
                    {"1", "a\tb", "\"q\"", "Ёж"},
                    {"2", "", "", ""},
                    {"3", "★", "c", ""},
                    {"4", "", "", ""}};
    const CellTable t = tableOf(rows);
    // Rows 1 to 4 and columns 1 to 3 leave out the first row and the first column, so mid(1) below
    // drops the first column of each row.
    const ClipboardBlock block =
        readClipboardBlock(QString::fromUtf8(writeClipboardText(t, 1, 4, 1, 3)));
    Rows expected;
    for (int r = 1; r <= 4; ++r)
        expected << rows[r].mid(1);
    // save the tab, which a paste makes a space
    expected[0][0] = QStringLiteral("a b");
    QCOMPARE(rowsOf(block.cells), expected);
    // A first row past the last row gives empty output.
    QVERIFY(writeClipboardText(t, 2, 1, 0, 0).isEmpty());
}

// No QApplication object is made; the cases only need the test runner.
QTEST_APPLESS_MAIN(TestClipboardText)
#include "test_clipboard_text.moc"
