// Journal bytes to a table of cells and back.
#include <QRandomGenerator>
#include <QTest>

#include "cp1251.h"
#include "journal_format.h"
#include "reference_readers.h"
#include "table_rows.h"

namespace {

// Encodes readable text into the Windows-1251 bytes the journals hold, so expected byte strings
// can be spelled as text; a character the code page lacks comes out as '?', as writeUnencodable
// checks.
QByteArray cp(const QString& text) {
    return cp1251::encodeLossy(text);
}

// Expected rows padded with empty cells to the table's width.
Rows padded(Rows rows, int columns) {
    // Pads each row of the copy in place and never shortens one: {"A","B"} with columns 7 becomes
    // A, B and five empty strings, while a row already wider than columns is left as it is.
    for (QStringList& row : rows) {
        while (row.size() < columns)
            row << QString();
    }
    return rows;
}

// A line of fields, each followed by ';', and CR LF.
QByteArray record(const QStringList& fields) {
    // Every field, the last included, is followed by ';', so {"a","b"} gives "a;b;\r\n" and seven
    // fields give seven semicolons.
    QByteArray line;
    for (const QString& field : fields)
        line += cp(field) + ';';
    return line + "\r\n";
}

// The rows of the plain reader (tests/support), decoded; columns receives the
// widest row's width.
Rows referenceRows(const QByteArray& bytes, int* columns) {
    // columns must point somewhere, since it is reset to 0 before the loop; it stays 0 when the
    // plain reader finds no records.
    Rows rows;
    *columns = 0;
    // The plain reader yields each record as a list of raw byte fields, and each field is decoded
    // on its own, so a row's width is its field count.
    for (const QList<QByteArray>& record : referenceJournalRecords(bytes)) {
        QStringList row;
        for (const QByteArray& field : record)
            row << cp1251::decode(field);
        *columns = std::max(*columns, int(row.size()));
        rows << row;
    }
    return rows;
}

}  // namespace

// Qt Test runs each private slot once; a slot with a matching *_data slot runs once per data row,
// with QFETCH taking the columns by the names given to addColumn.
class TestJournalFormat : public QObject {
    Q_OBJECT

  private slots:
    // Reading
    void read_data();
    void read();
    void readWideTables_data();
    void readWideTables();
    void readKeepsBytesAsArena();
    void readAgreesWithPlainReading();

    // Writing
    void write_data();
    void write();
    void writeUnencodable_data();
    void writeUnencodable();
    void decodesThePublishedMapping();
    void encodesLackingCharactersAsQuestionMarks_data();
    void encodesLackingCharactersAsQuestionMarks();
    void encodesEveryCodeUnit();
    void writeSeparatorsAsSpaces_data();
    void writeSeparatorsAsSpaces();
    void writeInPieces();
    void loadedRecordsWrittenAsEncoded_data();
    void loadedRecordsWrittenAsEncoded();

    // Round trips
    void roundTrip_data();
    void roundTrip();
    void semicolonInCellComesBackInItsCell();
    void randomBytesSurviveRewrite();
};

// ---------------------------------------------------------------- reading

void TestJournalFormat::read_data() {
    // The expected rows are given unpadded; read() pads them to the expected column count before
    // comparing.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("minColumns");
    QTest::addColumn<int>("columns");
    QTest::addColumn<Rows>("rows");

    // records as the programs write them
    QTest::newRow("kvelta record")
        << QByteArray("A;B;C;D;E;F;G;\r\n") << 0 << 7 << Rows{{"A", "B", "C", "D", "E", "F", "G"}};
    QTest::newRow("empty middle field")
        << QByteArray("A;B;;D;E;F;G;\r\n") << 0 << 7 << Rows{{"A", "B", "", "D", "E", "F", "G"}};
    // Seven semicolons give a width of 7, yet the row is written as {} because padded() fills it
    // with seven empty cells.
    QTest::newRow("all fields empty") << QByteArray(";;;;;;;\r\n") << 0 << 7 << Rows{{}};
    QTest::newRow("dorvik record, last field empty")
        << QByteArray("A;B;C;D;E;F;G;H;I;J;K;L;M;N;;\r\n") << 0 << 15
        << Rows{{"A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", ""}};

    // fields
    QTest::newRow("trailing ;") << QByteArray("A;B;") << 0 << 2 << Rows{{"A", "B"}};
    // The last two cases give the same result: a final ';' closes a field rather than opening an
    // empty one.
    QTest::newRow("no trailing ;") << QByteArray("A;B") << 0 << 2 << Rows{{"A", "B"}};
    // Between two separators an empty field does count, so "x;;y" is three wide.
    QTest::newRow("empty field between") << QByteArray("x;;y") << 0 << 3 << Rows{{"x", "", "y"}};
    // A lone ';' closes one empty field, so the width is 1 even though the row holds nothing.
    QTest::newRow("lone ;") << QByteArray(";") << 0 << 1 << Rows{{}};
    QTest::newRow("two ;") << QByteArray(";;") << 0 << 2 << Rows{{}};
    // Without any ';' the whole line up to its end is one field, commas and spaces included.
    QTest::newRow("line without ;")
        << QByteArray("whole line, one field\r\n") << 0 << 1 << Rows{{"whole line, one field"}};
    // A leading ';' gives an empty first field, and spaces around fields are kept, not trimmed.
    QTest::newRow("leading ;") << QByteArray(";a") << 0 << 2 << Rows{{"", "a"}};
    QTest::newRow("spaces kept") << QByteArray(" a ; b ;") << 0 << 2 << Rows{{" a ", " b "}};
    // The explicit length 5 keeps the NUL inside the array; the reader must keep it as a character
    // of the cell rather than end the text there.
    QTest::newRow("NUL inside a cell")
        << QByteArray("a\0b;c", 5) << 0 << 2 << Rows{{QString(QChar('a')) + QChar(0) + 'b', "c"}};
    // The widest line, three fields, sets the column count; the other rows are padded to it.
    QTest::newRow("widest line sets the columns") << QByteArray("a;\r\nb;c;d;\r\ne;f;\r\n") << 0
                                                  << 3 << Rows{{"a"}, {"b", "c", "d"}, {"e", "f"}};

    // lines
    QTest::newRow("empty file") << QByteArray() << 0 << 0 << Rows{};
    // An empty file has no rows, but a lone CR LF has one empty row: a line end ends a line but
    // starts no new one.
    QTest::newRow("one CR LF") << QByteArray("\r\n") << 0 << 0 << Rows{{}};
    QTest::newRow("line end after last line starts no line")
        << QByteArray("A;\r\n") << 0 << 1 << Rows{{"A"}};
    // A second CR LF does end an empty line, so the rows are {"A"} and {}.
    QTest::newRow("CR LF CR LF at end") << QByteArray("A;\r\n\r\n") << 0 << 1 << Rows{{"A"}, {}};
    QTest::newRow("two empty lines") << QByteArray("\r\n\r\n") << 0 << 0 << Rows{{}, {}};
    QTest::newRow("empty line between")
        << QByteArray("a;\r\n\r\nb;\r\n") << 0 << 1 << Rows{{"a"}, {}, {"b"}};
    // A CR alone or an LF alone each ends a line, as CR LF does.
    QTest::newRow("CR endings") << QByteArray("a;\rb;\r") << 0 << 1 << Rows{{"a"}, {"b"}};
    QTest::newRow("LF endings") << QByteArray("a;\nb;\n") << 0 << 1 << Rows{{"a"}, {"b"}};
    QTest::newRow("bare LFs") << QByteArray("\n\n\n") << 0 << 0 << Rows{{}, {}, {}};
    QTest::newRow("bare CRs") << QByteArray("\r\r") << 0 << 0 << Rows{{}, {}};
    // Only CR followed by LF counts as one line end; LF followed by CR is two, so an empty row
    // sits between "a" and "b".
    QTest::newRow("LF CR is two line ends")
        << QByteArray("a\n\rb") << 0 << 1 << Rows{{"a"}, {}, {"b"}};
    QTest::newRow("mixed endings")
        << QByteArray("a;\r\nb;\rc;\nd;") << 0 << 1 << Rows{{"a"}, {"b"}, {"c"}, {"d"}};
    QTest::newRow("last line without line end")
        << QByteArray("a;b;\r\nc;d") << 0 << 2 << Rows{{"a", "b"}, {"c", "d"}};
    QTest::newRow("last line ends at ;") << QByteArray("a;\r\nc;") << 0 << 1 << Rows{{"a"}, {"c"}};
    // Fifteen bytes put the CR at offset 15 and the LF at offset 16, so the pair straddles the
    // boundary between the first two 16-byte blocks.
    QTest::newRow("CR LF split over 16-byte blocks")
        << QByteArray("0123456789abcde\r\nX") << 0 << 1 << Rows{{"0123456789abcde"}, {"X"}};
    // Here the ';' takes offset 14, leaving the CR as the last byte of the first 16-byte block and
    // the LF as the first byte of the next.
    QTest::newRow("CR LF at the end of a 16-byte block")
        << QByteArray("0123456789abcd;\r\nX;") << 0 << 1 << Rows{{"0123456789abcd"}, {"X"}};
    // A final CR with no LF after it just ends the line: one row, not a row plus an empty one.
    QTest::newRow("CR as last byte") << QByteArray("A;\r") << 0 << 1 << Rows{{"A"}};
    // Text after the last ';' and before the line end is one more field, so both rows are two
    // wide.
    QTest::newRow("text after ; before CR LF")
        << QByteArray("a;b\r\nc;d\r\n") << 0 << 2 << Rows{{"a", "b"}, {"c", "d"}};

    // code page
    QTest::newRow("Cyrillic") << cp(QStringLiteral("Привет;Ёжик;ъ\r\n")) << 0 << 3
                              << Rows{{QStringLiteral("Привет"), QStringLiteral("Ёжик"),
                                       QStringLiteral("ъ")}};
    // Bytes of the upper half decode through the code page, not as Latin-1.
    QTest::newRow("Windows-1251 punctuation")
        << QByteArray("\x93\xab\x96\x85\xb9;") << 0 << 1 << Rows{{QStringLiteral("“«–…№")}};

    // width
    const QByteArray longText(40000, 'x');
    // Each field is 40,000 bytes, more than a signed 16-bit count can hold, and both must come
    // back whole.
    QTest::newRow("40,000-character line") << QByteArray(longText + ";" + longText + "\r\n") << 0
                                           << 2 << Rows{{QString(longText), QString(longText)}};
    // minColumns widens the table to 7 though the widest line has only two fields.
    QTest::newRow("minColumns pads") << QByteArray("A;B;\r\n") << 7 << 7 << Rows{{"A", "B"}};
    // The width is set even when there are no rows at all.
    QTest::newRow("minColumns on an empty file") << QByteArray() << 7 << 7 << Rows{};
    // minColumns is a floor, not a cap: three fields widen the table past 2.
    QTest::newRow("minColumns below the fields")
        << QByteArray("A;B;C;\r\n") << 2 << 3 << Rows{{"A", "B", "C"}};
}

// Both counts are compared before the rows, so a wrong size fails with a plainer message than the
// row comparison would give.
void TestJournalFormat::read() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, minColumns);
    QFETCH(int, columns);
    QFETCH(Rows, rows);

    const CellTable table = readJournal(bytes, minColumns);
    QCOMPARE(table.columnCount(), columns);
    QCOMPARE(table.rowCount(), rows.size());
    QCOMPARE(rowsOf(table), padded(rows, columns));
}

// 70,000 is more than 65,535, so row and column counts held in 16 bits would wrap.
void TestJournalFormat::readWideTables_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("columns");

    QTest::newRow("70,000 rows") << QByteArray("a;\r\n").repeated(70000) << 70000 << 1;
    // Bare LFs give 70,000 empty rows and no columns, so the cell checks below are skipped.
    QTest::newRow("70,000 empty rows") << QByteArray("\n").repeated(70000) << 70000 << 0;
    QTest::newRow("70,000 columns") << QByteArray("b;").repeated(70000) << 1 << 70000;
}

void TestJournalFormat::readWideTables() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, rows);
    QFETCH(int, columns);

    const CellTable table = readJournal(bytes, 0);
    QCOMPARE(table.rowCount(), rows);
    QCOMPARE(table.columnCount(), columns);
    // With no columns, (rows - 1, -1) would be out of range, so the last cell is checked only when
    // there is one.
    if (columns > 0) {
        // The last cell must hold the same text as the first: with 70,000 columns, cell (0, 69999)
        // reads "b" like cell (0, 0).
        QCOMPARE(table.text(rows - 1, columns - 1), table.text(0, 0));
        QVERIFY(!table.isEmpty(rows - 1, columns - 1));
    }
}

// storedBytes equal to the input's size shows the table keeps the input bytes as one block instead
// of copying them cell by cell.
void TestJournalFormat::readKeepsBytesAsArena() {
    const QByteArray bytes("A;BC;\r\n;D");
    const CellTable table = readJournal(bytes, 0);
    QCOMPARE(table.storedBytes(), bytes.size());
    // the cells are views of the same bytes: shared, not copied
    const CellText bc = table.cellText(0, 1);
    // Offsets in "A;BC;\r\n;D": "BC" starts at 2, the empty cell of row 1 would sit at 7, and "D"
    // starts at 8.
    QVERIFY(bc.isBytes());
    QCOMPARE(bc.bytes(), bytes.constData() + 2);
    QCOMPARE(bc.size(), 2);
    // readableBytes runs from the cell's start to the end of the whole block: 10 - 2 = 8, so a
    // cell's bytes can be read past its own size.
    QCOMPARE(bc.readableBytes(), bytes.size() - 2);
    QVERIFY(table.cellText(1, 0).isEmpty());
    QCOMPARE(table.cellText(1, 1).bytes(), bytes.constData() + 8);
}

void TestJournalFormat::readAgreesWithPlainReading() {
    // A fixed seed makes each run draw the same 400 inputs, and a failure prints the bytes in hex
    // so the case can be rerun.
    QRandomGenerator random(20240601);
    // ';' is listed twice so it is drawn twice as often; CR, LF and two upper-half bytes make
    // separators, line ends and code page bytes common in short inputs.
    static const char alphabet[] = {';', ';', '\r', '\n', 'a', 'b', '\xc0', '\xff'};
    for (int iteration = 0; iteration < 400; ++iteration) {
        // bounded(0, 80) excludes its upper bound, so lengths run from 0 to 79, empty input
        // included.
        QByteArray bytes(random.bounded(0, 80), Qt::Uninitialized);
        for (char& c : bytes)
            c = alphabet[random.bounded(int(sizeof alphabet))];
        int columns = 0;
        const Rows expected = referenceRows(bytes, &columns);
        const CellTable table = readJournal(bytes, 0);
        // The reader must agree with the plain reader on both width and every padded row.
        QVERIFY2(table.columnCount() == columns && rowsOf(table) == padded(expected, columns),
                 bytes.toHex(' ').constData());
    }
}

// ---------------------------------------------------------------- writing

void TestJournalFormat::write_data() {
    // firstRow is the first table row written; fieldCount is how many fields each record gets,
    // with -1 meaning every column.
    QTest::addColumn<Rows>("rows");
    QTest::addColumn<int>("columns");
    QTest::addColumn<int>("firstRow");
    QTest::addColumn<int>("fieldCount");
    QTest::addColumn<QByteArray>("expected");

    // Nine header names; mid takes the first n for narrower tables, and firstRow 1 keeps row 0 out
    // of the output.
    const QStringList header{"h0", "h1", "h2", "h3", "h4", "h5", "h6", "h7", "h8"};

    // kvelta: seven fields a record, the header row left out
    QTest::newRow("kvelta, 5 columns") << Rows{header.mid(0, 5), {"a", "b", "c", "d", "e"}} << 5
                                       << 1 << 7 << QByteArray("a;b;c;d;e;;;\r\n");
    // Rows shorter than fieldCount are padded with empty fields: {"1", "", "3"} gives "1;;3" and
    // four more semicolons.
    QTest::newRow("kvelta, 7 columns")
        << Rows{header.mid(0, 7), {"a", "b", "c", "d", "e", "f", "g"}, {"1", "", "3"}} << 7 << 1
        << 7 << QByteArray("a;b;c;d;e;f;g;\r\n1;;3;;;;;\r\n");
    // With nine columns and fieldCount 7, the cells "h" and "i" are not written.
    QTest::newRow("kvelta, 9 columns")
        << Rows{header, {"a", "b", "c", "d", "e", "f", "g", "h", "i"}} << 9 << 1 << 7
        << QByteArray("a;b;c;d;e;f;g;\r\n");
    // An empty row still gets seven empty fields.
    QTest::newRow("kvelta, empty row")
        << Rows{header.mid(0, 7), {}} << 7 << 1 << 7 << QByteArray(";;;;;;;\r\n");

    // dorvik: every column
    QStringList fourteen, fifteen;
    // fourteen holds "0" to "13"; fifteen adds an empty last column, written as ";;" at the
    // record's end.
    for (int c = 0; c < 14; ++c)
        fourteen << QString::number(c);
    fifteen = fourteen;
    fifteen << "";
    QTest::newRow("dorvik, 14 columns") << Rows{fourteen, fourteen} << 14 << 1 << -1
                                        << QByteArray("0;1;2;3;4;5;6;7;8;9;10;11;12;13;\r\n");
    // The short row {"x"} is padded to fifteen fields: "x" and fifteen semicolons.
    QTest::newRow("dorvik, 15 columns")
        << Rows{fifteen, fifteen, {"x"}} << 15 << 1 << -1
        << QByteArray("0;1;2;3;4;5;6;7;8;9;10;11;12;13;;\r\nx;;;;;;;;;;;;;;;\r\n");

    // edges
    QTest::newRow("empty table") << Rows{} << 7 << 1 << 7 << QByteArray();
    // With only the header row, or no rows at all, nothing is written, not even a line end.
    QTest::newRow("header only") << Rows{header.mid(0, 7)} << 7 << 1 << 7 << QByteArray();
    // No columns and fieldCount -1: each record has no fields and is only CR LF, one for each of
    // the two rows after the header.
    QTest::newRow("no columns, every column")
        << Rows{{}, {}, {}} << 0 << 1 << -1 << QByteArray("\r\n\r\n");
    // fieldCount 7 wins over a table with no columns: seven empty fields.
    QTest::newRow("no columns, seven fields")
        << Rows{{}, {}} << 0 << 1 << 7 << QByteArray(";;;;;;;\r\n");
    // firstRow 0 writes row 0 as a record too.
    QTest::newRow("from row 0") << Rows{{"a"}, {"b"}} << 1 << 0 << -1 << QByteArray("a;\r\nb;\r\n");
    // fieldCount 0 writes only the line ends.
    QTest::newRow("zero fields") << Rows{{"a"}, {"b"}} << 1 << 0 << 0 << QByteArray("\r\n\r\n");
    // Text the user typed in is encoded to code page bytes, Ё and № included.
    QTest::newRow("Cyrillic typed in") << Rows{{}, {QStringLiteral("Ёлка"), QStringLiteral("№5")}}
                                       << 2 << 1 << -1 << cp(QStringLiteral("Ёлка;№5;\r\n"));
}

// The report is preset to 99 so a writer that left the count untouched, instead of setting it,
// would fail; the first-cell fields must be -1 when nothing was lost.
void TestJournalFormat::write() {
    QFETCH(Rows, rows);
    QFETCH(int, columns);
    QFETCH(int, firstRow);
    QFETCH(int, fieldCount);
    QFETCH(QByteArray, expected);

    JournalWriteReport report;
    report.unencodableCells = 99;
    QCOMPARE(writeJournal(tableOf(rows, columns), firstRow, fieldCount, &report), expected);
    QCOMPARE(report.unencodableCells, 0);
    QCOMPARE(report.firstRow, -1);
    QCOMPARE(report.firstCol, -1);
}

// One cell to set before writing.
struct Edit {
    int row;
    int col;
    QString text;
};
// Declaring the metatype lets QList<Edit> serve as a QTest data column.
Q_DECLARE_METATYPE(Edit)

void TestJournalFormat::writeUnencodable_data() {
    QTest::addColumn<QList<Edit>>("edits");
    QTest::addColumn<int>("fieldCount");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("firstRow");
    QTest::addColumn<int>("firstCol");

    // The macron letter has no Windows-1251 byte; the emoji is a surrogate pair, two UTF-16 code
    // units.
    const QString macron = QStringLiteral("\u0101");
    const QString emoji = QStringLiteral("\U0001F600");
    // One unencodable cell, at row 2, column 3, is counted and reported as the first.
    QTest::newRow("one") << QList<Edit>{{2, 3, "a" + macron + "b"}} << 7 << 1 << 2 << 3;
    // The first cell reported is the earliest by row then column, (2, 5), not the first edit
    // applied, (3, 0); all three cells are counted.
    QTest::newRow("first in row order")
        << QList<Edit>{{3, 0, macron}, {2, 5, macron}, {2, 6, emoji}} << 7 << 3 << 2 << 5;
    // A surrogate pair makes one unencodable cell; fieldCount -1 writes every column.
    QTest::newRow("surrogate pair") << QList<Edit>{{1, 0, emoji + "x"}} << -1 << 1 << 1 << 0;
    // Cells that are not written, in the header row or past the written fields, are neither
    // counted nor reported.
    QTest::newRow("header row not written") << QList<Edit>{{0, 1, macron}} << 7 << 0 << -1 << -1;
    QTest::newRow("column not written") << QList<Edit>{{1, 8, macron}} << 7 << 0 << -1 << -1;
    // With every column written, column 8 is written, so its cell counts.
    QTest::newRow("column written when every column")
        << QList<Edit>{{1, 8, macron}} << -1 << 1 << 1 << 8;
}

void TestJournalFormat::writeUnencodable() {
    QFETCH(QList<Edit>, edits);
    QFETCH(int, fieldCount);
    QFETCH(int, count);
    QFETCH(int, firstRow);
    QFETCH(int, firstCol);

    // Four rows of nine empty fields; the write starts at row 1, so row 0 acts as the header.
    CellTable table = readJournal(QByteArray(";;;;;;;;;\r\n").repeated(4), 0);
    QCOMPARE(table.columnCount(), 9);
    for (const Edit& edit : edits)
        table.setText(edit.row, edit.col, edit.text);

    JournalWriteReport report;
    const QByteArray bytes = writeJournal(table, 1, fieldCount, &report);
    QCOMPARE(report.unencodableCells, count);
    QCOMPARE(report.firstRow, firstRow);
    QCOMPARE(report.firstCol, firstCol);

    // each such cell holds '?' for each character
    QByteArray expected;
    // fieldCount -1 means all nine columns.
    const int fields = fieldCount < 0 ? 9 : fieldCount;
    for (int r = 1; r < 4; ++r) {
        // The expected bytes come from encodeLossy of each cell, so lost characters appear as '?'
        // here as in the writer's output.
        for (int c = 0; c < fields; ++c)
            expected += cp1251::encodeLossy(table.text(r, c)) + ';';
        expected += "\r\n";
    }
    QCOMPARE(bytes, expected);
    // One '?' stands for each lost character, and the letters around it are kept.
    QCOMPARE(cp1251::encodeLossy(QStringLiteral("a\u0101b")), QByteArray("a?b"));
    // The overload without a report must write the same bytes.
    QCOMPARE(writeJournal(table, 1, fieldCount), bytes);  // the report is optional
}

// Every byte reads as the code page's published character, whatever the Qt
// build's converters: bytes below 0x80 as ASCII, the upper half as below,
// and the unassigned 0x98 as U+0098. Each character writes back as its byte.
void TestJournalFormat::decodesThePublishedMapping() {
    // Characters for bytes 0x80 to 0xFF in byte order, sixteen to a line; the escaped entries are
    // the ones that do not print.
    const QString upperHalf = QStringLiteral(
        "ЂЃ‚ѓ„…†‡€‰Љ‹ЊЌЋЏ"
        "ђ‘’“”•–—\u0098™љ›њќћџ"
        "\u00A0ЎўЈ¤Ґ¦§Ё©Є«¬\u00AD®Ї"
        "°±Ііґµ¶·ё№є»јЅѕї"
        "АБВГДЕЖЗИЙКЛМНОП"
        "РСТУФХЦЧШЩЪЫЬЭЮЯ"
        "абвгдежзийклмноп"
        "рстуфхцчшщъыьэюя");
    // A dropped or doubled character in the literal would shift every later expectation, so its
    // length is pinned first.
    QCOMPARE(upperHalf.size(), 128);
    // every holds each byte value once, in order, so decoded.at(b) is the character for byte b.
    QByteArray every(256, Qt::Uninitialized);
    for (int b = 0; b < 256; ++b)
        every[b] = char(b);
    const QString decoded = cp1251::decode(every);
    QCOMPARE(decoded.size(), 256);
    for (int b = 0; b < 256; ++b) {
        // Byte b should decode to itself below 0x80 and to upperHalf[b - 0x80] above; decode() and
        // decodeTable() must both agree with it.
        const char16_t expected = b < 0x80 ? char16_t(b) : upperHalf.at(b - 0x80).unicode();
        QVERIFY2(decoded.at(b).unicode() == expected && cp1251::decodeTable()[b] == expected,
                 qPrintable(QStringLiteral("byte %1").arg(b, 2, 16)));
        // encodeTable is indexed by UTF-16 code unit and must give back b, so the two tables are
        // inverses over these 256 characters.
        QCOMPARE(cp1251::encodeTable()[expected], qint16(b));
    }
    // lost starts true so that encodeLossy must clear it, not merely leave it alone.
    bool lost = true;
    QCOMPARE(cp1251::encodeLossy(decoded, &lost), every);
    QVERIFY(!lost);
    // A character with no byte is marked -1 in encodeTable.
    QCOMPARE(cp1251::encodeTable()[0xFFFD], qint16(-1));
}

void TestJournalFormat::encodesLackingCharactersAsQuestionMarks_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("lost");
    QTest::newRow("ASCII") << QStringLiteral("ok") << QByteArray("ok") << false;
    QTest::newRow("Cyrillic and the euro")
        << QStringLiteral("Ёж €") << QByteArray("\xa8\xe6 \x88") << false;
    // A surrogate pair is one character and gives one '?', not two.
    QTest::newRow("a pair is one character")
        << QStringLiteral("смайл \U0001F600") << cp1251::encodeLossy(QStringLiteral("смайл ")) + "?"
        << true;
    // Each Han character becomes one '?'.
    QTest::newRow("Han") << QStringLiteral("汉字") << QByteArray("??") << true;
    // A surrogate without its partner has no byte and becomes '?' on its own.
    QTest::newRow("lone surrogates") << QString(QChar(0xD800)) + QStringLiteral("x") + QChar(0xDC00)
                                     << QByteArray("?x?") << true;
    QTest::newRow("lone surrogate at the end") << QString(QChar(0xDBFF)) << QByteArray("?") << true;
    QTest::newRow("replacement character") << QStringLiteral("\uFFFD") << QByteArray("?") << true;
}

// A character that Windows-1251 lacks is written as '?', one a character,
// never as a control byte that text tools stop at.
void TestJournalFormat::encodesLackingCharactersAsQuestionMarks() {
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QFETCH(bool, lost);
    // replaced starts as the opposite of the expected flag, so encodeLossy must set it either way.
    bool replaced = !lost;
    QCOMPARE(cp1251::encodeLossy(text, &replaced), bytes);
    QCOMPARE(replaced, lost);
    // writtenText must give the same text as decoding the encoded bytes, '?' included.
    QCOMPARE(writtenText(text), cp1251::decode(bytes));
}

// Over every code unit: the code page's byte, or '?' when it has none.
void TestJournalFormat::encodesEveryCodeUnit() {
    const qint16* table = cp1251::encodeTable();
    // Starts at 1, so U+0000 is left out; each single code unit, lone surrogates included, must
    // encode to exactly one byte.
    for (int u = 1; u <= 0xFFFF; ++u) {
        bool lost = false;
        const QByteArray got = cp1251::encodeLossy(QString(QChar(char16_t(u))), &lost);
        QCOMPARE(got.size(), 1);
        QCOMPARE(lost, table[u] < 0);
        // The byte is '?' exactly when encodeTable has no entry, and otherwise the table's byte.
        QCOMPARE(got[0], lost ? '?' : char(table[u]));
    }
}

// field is the cell's bytes as written: each CR, LF or ';' becomes one space, so CR LF becomes two
// spaces.
void TestJournalFormat::writeSeparatorsAsSpaces_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("field");
    QTest::newRow("CR LF") << QStringLiteral("первая\r\nвторая")
                           << cp(QStringLiteral("первая  вторая"));
    QTest::newRow("lone CR and LF") << QStringLiteral("\ra\nb\n") << QByteArray(" a b ");
    QTest::newRow("semicolons") << QStringLiteral(";x;;") << QByteArray(" x  ");
    // Separators and lost characters in one cell: '€' keeps its byte, ';' becomes a space and '中'
    // becomes '?'.
    QTest::newRow("outside the code page too") << QStringLiteral("€;中") << QByteArray("\x88 ?");
}

// Whatever reaches the writer, a record is one line of its own fields.
void TestJournalFormat::writeSeparatorsAsSpaces() {
    QFETCH(QString, text);
    QFETCH(QByteArray, field);
    // Row 0 is a header the write skips; the edited cell is row 2, column 1.
    CellTable table = readJournal("h;h;\r\na;b;\r\nc;d;\r\n", 0);
    table.setText(2, 1, text);
    // The table keeps the text as typed; only the writer turns separators into spaces.
    QCOMPARE(table.text(2, 1), text);
    JournalWriteReport report;
    const QByteArray bytes = writeJournal(table, 1, -1, &report);
    QCOMPARE(bytes, "a;b;\r\nc;" + field + ";\r\n");
    // The report counts cells that held a separator and names the first one.
    QCOMPARE(report.separatorCells, 1);
    QCOMPARE(report.firstSeparatorRow, 2);
    QCOMPARE(report.firstSeparatorCol, 1);
    // Of the four cases, only the one with '中' has a character the code page lacks.
    QCOMPARE(report.unencodableCells, text.contains(QStringLiteral("中")) ? 1 : 0);

    // an ASCII write is held to the same rule
    table.setAsciiText(1, 0, "x;y", 3);
    // The report is reused, so the second write must reset it: there are now two separator cells,
    // and the first one moves to (1, 0).
    QCOMPARE(table.text(1, 0), QStringLiteral("x;y"));
    // The first seven bytes are the rewritten first record: "x y;b;" then CR.
    QCOMPARE(writeJournal(table, 1, -1, &report).left(7), QByteArray("x y;b;\r"));
    QCOMPARE(report.separatorCells, 2);
    QCOMPARE(report.firstSeparatorRow, 1);
    QCOMPARE(report.firstSeparatorCol, 0);
}

// A big journal reaches the sink in pieces of at most a megabyte, except a
// cell longer than half of one, which comes whole; the pieces together are
// the journal; a sink that stops the writing gets nothing more.
void TestJournalFormat::writeInPieces() {
    // 700,000 'ж' encode to 700,000 bytes, more than half a megabyte but less than one; 2,500,000
    // bytes is more than a megabyte and must come as one piece.
    const QString longCell(700000, QChar(u'ж'));
    const QString longerCell(2500000, QChar(u'z'));
    // Each record is 16 bytes once encoded, so 150,000 records make 2,400,000 bytes, enough for
    // more than two pieces.
    CellTable table = readJournal(QByteArray("a;Ёж;b;;c;d;e;\r\n").repeated(150000), 7);
    table.setText(7, 1, longCell);
    table.setText(90000, 6, longerCell);
    // One cell with both a separator and a character the code page lacks, counted once in each
    // tally.
    table.setText(90001, 0, QStringLiteral("中;x"));

    QList<QByteArray> pieces;
    JournalWriteReport report;
    // This overload hands the output to the sink piece by piece; the sink returns true to go on.
    const bool ok = writeJournal(
        table, 0, 7,
        [&](const char* data, qsizetype size) {
            pieces << QByteArray(data, size);
            return true;
        },
        &report);
    QVERIFY(ok);
    QVERIFY(pieces.size() > 2);
    // Only a piece exactly the long cell's size may exceed 1 MiB.
    for (const QByteArray& piece : pieces)
        QVERIFY(piece.size() <= (qsizetype(1) << 20) || piece.size() == longerCell.size());
    // The pieces joined must equal the single-buffer write.
    QCOMPARE(pieces.join(), writeJournal(table, 0, 7));
    QCOMPARE(report.separatorCells, 1);
    QCOMPARE(report.unencodableCells, 1);
    // Reading the output back must keep every row and the long cells whole.
    const CellTable again = readJournal(pieces.join(), 0);
    QCOMPARE(again.rowCount(), table.rowCount());
    QCOMPARE(again.text(7, 1), longCell);
    QCOMPARE(again.text(90000, 6), longerCell);
    QCOMPARE(again.text(149999, 2), QStringLiteral("b"));

    int calls = 0;
    // A sink that returns false on its second call stops the write: writeJournal returns false and
    // the sink is not called a third time.
    QVERIFY(!writeJournal(table, 0, 7, [&](const char*, qsizetype) { return ++calls < 2; }));
    QCOMPARE(calls, 2);
}

// Rows that stand in the loaded bytes as the writer writes them go out as
// those bytes: the same bytes, after whatever happened to the table, as
// writing every cell gives. wholeRows: how many rows go out as loaded bytes.
//
// Steps: w r,c=text written, m a,b column a moved to b, i c / x c a column
// inserted / removed at c, t c column c taken out and put back, r the rows
// reversed, d r / n r row r removed / inserted, k r row r taken out and put
// back, z every row removed and three written anew.
void TestJournalFormat::loadedRecordsWrittenAsEncoded_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("fields");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<int>("wholeRows");
    // Three 3-field records ended by CR LF, the form the writer produces, so with 3 fields all
    // three can go out as loaded bytes.
    const QByteArray three("a;b;c;\r\nd;e;f;\r\ng;h;i;\r\n");
    QTest::newRow("records as written") << three << 3 << "" << 3;
    QTest::newRow("every column") << three << -1 << "" << 3;
    // Written with 4 or 2 fields, the loaded records would differ from their bytes, so none go out
    // as loaded.
    QTest::newRow("more fields than loaded") << three << 4 << "" << 0;
    QTest::newRow("fewer fields than loaded") << three << 2 << "" << 0;
    // LF or CR line ends differ from the writer's CR LF, so no record matches.
    QTest::newRow("LF line ends") << QByteArray("a;b;c;\nd;e;f;\n") << 3 << "" << 0;
    QTest::newRow("CR line ends") << QByteArray("a;b;c;\rd;e;f;\r") << 3 << "" << 0;
    // The first record ends at a lone CR and the CR LF after it is an empty row; only "d;e;f;"
    // matches.
    QTest::newRow("CR CR LF") << QByteArray("a;b;c;\r\r\nd;e;f;\r\n") << 3 << "" << 1;
    QTest::newRow("LF CR") << QByteArray("a;b;c;\n\rd;e;f;\r\n") << 3 << "" << 1;
    // "a;b;c" lacks its final ';' and "g;h;" is short, so only the middle record counts.
    QTest::newRow("a missing final separator")
        << QByteArray("a;b;c\r\nd;e;f;\r\ng;h;\r\n") << 3 << "" << 1;
    // The last record has no line end, so only the first counts.
    QTest::newRow("no line end after the last") << QByteArray("a;b;c;\r\nd;e;f;") << 3 << "" << 1;
    // With 3 fields, "d;e;" is short and "f;g;h;i;" is long, leaving two matching records.
    QTest::newRow("short and long rows")
        << QByteArray("a;b;c;\r\nd;e;\r\nf;g;h;i;\r\nj;k;l;\r\n") << 3 << "" << 2;
    QTest::newRow("short and long rows, every column")
        << QByteArray("a;b;c;\r\nd;e;\r\nf;g;h;i;\r\nj;k;l;\r\n") << -1 << "" << 0;
    // Empty cells between separators are written the same way, so all three count.
    QTest::newRow("empty cells") << QByteArray(";;c;\r\n;b;;\r\na;;;\r\n") << 3 << "" << 3;
    // Rows whose cells are all empty are not counted, though their bytes match; only "a;b;c;" is.
    QTest::newRow("every cell empty") << QByteArray(";;;\r\na;b;c;\r\n;;;\r\n") << 3 << "" << 1;
    // Empty lines are not counted either: 2.
    QTest::newRow("empty lines") << QByteArray("\r\na;b;c;\r\n\r\nd;e;f;\r\n\r\n") << 3 << "" << 2;
    QTest::newRow("bytes the code page maps oddly")
        << QByteArray("\x98;\0;\xff\xc0;\r\n \xa0;\x81\x01; ;\r\n", 19) << 3 << "" << 2;
    // Writing to a cell takes its row off the loaded path: rows 1 and 2 drop, row 0 stays.
    QTest::newRow("cells written") << three << 3 << "w1,1=x w2,0=中" << 1;
    // Setting a cell to the text it already holds still takes its row off: 2.
    QTest::newRow("a cell written as it was") << three << 3 << "w1,1=e" << 2;
    QTest::newRow("a cell cleared") << three << 3 << "w0,2=" << 2;
    // A write in a column past the written fields still takes its row off.
    QTest::newRow("written past the fields") << three << 3 << "i3 w0,3=x" << 2;
    // Reversing the rows keeps all three as loaded: each row keeps its own bytes.
    QTest::newRow("rows reversed") << three << 3 << "r" << 3;
    QTest::newRow("rows reversed and written") << three << 3 << "r w0,0=x" << 2;
    QTest::newRow("a row removed") << three << 3 << "d1" << 2;
    QTest::newRow("a row inserted") << three << 3 << "n1" << 3;
    QTest::newRow("a row taken out and back") << three << 3 << "k1" << 3;
    // Moving, removing or inserting a column within the fields takes every row off, even when the
    // column is moved back.
    QTest::newRow("a column moved") << three << 3 << "m0,2" << 0;
    QTest::newRow("a column moved back") << three << 3 << "m0,2 m2,0" << 0;
    QTest::newRow("a column taken out and back") << three << 3 << "t1" << 0;
    QTest::newRow("a column inserted") << three << 3 << "i1" << 0;
    // A column inserted after the written fields leaves all three rows as loaded.
    QTest::newRow("a column inserted after") << three << 3 << "i3" << 3;
    QTest::newRow("a column removed") << three << 3 << "x2" << 0;
    // Column steps past the written fields leave "a;b;c;" as loaded.
    QTest::newRow("columns past the fields moved")
        << QByteArray("a;b;c;\r\nd;e;\r\nf;g;h;i;j;\r\n") << 3 << "m3,4 t4 x3" << 1;
    // Rows created anew have no loaded bytes.
    QTest::newRow("every row removed, written anew") << three << 3 << "z" << 0;
    // The long row is over 64 KiB and still counts: 3 + 1 + 3 = 7.
    QByteArray longRow = "a;" + QByteArray(70000, 'x') + ";c;\r\n";
    QTest::newRow("a row past 64 KiB") << three + longRow + three << 3 << "" << 7;
    // Eight rows reversed, one removed and one written leave 6.
    QTest::newRow("a row past 64 KiB, sorted")
        << three + longRow + three + longRow << 3 << "r d2 w3,1=y" << 6;
}

void TestJournalFormat::loadedRecordsWrittenAsEncoded() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, fields);
    QFETCH(QString, steps);
    QFETCH(int, wholeRows);
    CellTable table = readJournal(bytes, 0);
    // A step is a letter and arguments, as "w1,1=x": the part before '=' splits on ',' into a and
    // b, each 0 when absent.
    for (const QString& step : steps.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QStringList parts = step.mid(1).split(QLatin1Char('='));
        const QStringList at = parts[0].split(QLatin1Char(','));
        const int a = at.value(0).toInt();
        const int b = at.value(1).toInt();
        switch (step[0].toLatin1()) {
            case 'w':
                table.setText(a, b, parts.value(1));
                break;
            case 'm':
                table.moveColumn(a, b);
                break;
            case 'i':
                table.insertColumns(a, 1);
                break;
            case 'x':
                table.removeColumns(a, 1);
                break;
            case 't': {
                CellTable::TakenColumn column = table.takeColumn(a);
                QVERIFY(table.putColumnBack(a, column));
                break;
            }
            case 'r': {
                // order[r] = n - 1 - r, so row 0 takes the last row's place and so on.
                std::vector<int> order(size_t(table.rowCount()));
                for (int r = 0; r < table.rowCount(); ++r)
                    order[size_t(r)] = table.rowCount() - 1 - r;
                table.permuteRows(0, order);
                break;
            }
            case 'd':
                table.removeRows(a, 1);
                break;
            case 'n':
                table.insertRows(a, 1);
                break;
            case 'k': {
                CellTable::TakenRow row = table.takeRow(a);
                QVERIFY(table.putRowBack(a, row));
                break;
            }
            case 'z':
                table.removeRows(0, table.rowCount());
                table.insertRows(0, 3);
                table.setText(1, 1, QStringLiteral("x"));
                break;
        }
    }
    // fields -1 means every column of the table as it now stands.
    const int written = fields < 0 ? table.columnCount() : fields;
    int whole = 0;
    // loadedRecords gives in count how many rows from r go out as loaded bytes; stepping by at
    // least one keeps the loop going when count is 0.
    for (int r = 0; r < table.rowCount();) {
        int count = 0;
        table.loadedRecords(r, written, count);
        whole += count;
        r += std::max(count, 1);
    }
    QCOMPARE(whole, wholeRows);

    // Writing each cell in turn is the baseline: the one-buffer write and the streamed write must
    // match it byte for byte.
    const QByteArray cellByCell = writeJournalCellByCell(table, 0, fields);
    QCOMPARE(writeJournal(table, 0, fields), cellByCell);
    QByteArray streamed;
    QVERIFY(writeJournal(table, 0, fields, [&](const char* data, qsizetype size) {
        streamed.append(data, size);
        return true;
    }));
    QCOMPARE(streamed, cellByCell);
    // and from another row on
    QCOMPARE(writeJournal(table, 1, fields), writeJournalCellByCell(table, 1, fields));
}

// ---------------------------------------------------------------- round trips

void TestJournalFormat::roundTrip_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("fields");

    // Records built with record(), the form the programs write, so reading and writing must give
    // back the same bytes.
    QTest::newRow("kvelta") << record({"01.02.2024", QStringLiteral("Иванов И.И."), "", "12:30", "",
                                       "x", "y"}) +
                                   record({"", "", "", "", "", "", ""}) +
                                   record({"a", "b", "c", "d", "e", "f", QStringLiteral("яЯёЁ")})
                            << 7;
    QTest::newRow("dorvik") << record({"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11",
                                       "12", "13", "14", ""})
                                   .repeated(3)
                            << 15;
    // Bytes that decode oddly must still be written back as they were.
    QTest::newRow("odd bytes kept") << QByteArray("\x98;\x00;\x7f;\xa0;\xad;\r\n", 12) << 5;
    QTest::newRow("one field") << QByteArray("only;\r\n") << 1;
    QTest::newRow("no records") << QByteArray() << 7;
    // 40,000 upper-half bytes in one cell, then an empty field.
    QTest::newRow("long cell") << QByteArray(QByteArray(40000, '\xe0') + ";" + ";\r\n") << 2;
}

void TestJournalFormat::roundTrip() {
    QFETCH(QByteArray, bytes);
    QFETCH(int, fields);

    // readJournal is given fields as minColumns, so even "no records" keeps its width; 7 fields
    // and every column must both give the input back.
    QCOMPARE(writeJournal(readJournal(bytes, fields), 0, fields), bytes);
    QCOMPARE(writeJournal(readJournal(bytes, fields), 0, -1), bytes);

    // as the programs do it: a header row above the records
    CellTable table = readJournal(bytes, fields);
    // A header row inserted at 0 and written from row 1 must leave no trace in the output.
    table.insertRows(0, 1);
    for (int c = 0; c < table.columnCount(); ++c)
        table.setText(0, c, QStringLiteral("Заголовок"));
    QCOMPARE(writeJournal(table, 1, fields), bytes);
}

void TestJournalFormat::semicolonInCellComesBackInItsCell() {
    CellTable table;
    // The width is set before the rows, directly rather than through readJournal.
    table.setColumnCount(3);
    table.setRowCount(1);
    table.setText(0, 0, QStringLiteral("a;b"));
    table.setText(0, 2, QStringLiteral("c"));
    const QByteArray bytes = writeJournal(table, 0, -1);
    // The ';' became a space, so reading back finds three fields rather than four and "c" stays in
    // column 2.
    QCOMPARE(bytes, QByteArray("a b;;c;\r\n"));
    const CellTable again = readJournal(bytes, 0);
    QCOMPARE(again.columnCount(), 3);
    QCOMPARE(rowsOf(again), (Rows{{"a b", "", "c"}}));
}

void TestJournalFormat::randomBytesSurviveRewrite() {
    // One byte in eight is drawn from all 256 values; the rest come from the weighted alphabet.
    QRandomGenerator random(1251);
    static const char alphabet[] = {';',    ';',    ';',    '\r',   '\n',   '\n',   'a',
                                    'Z',    ' ',    '\0',   '\x98', '\xc0', '\xe9', '\xff',
                                    '\xa8', '\xb8', '\x85', '\x7f', '1',    '.'};
    for (int iteration = 0; iteration < 500; ++iteration) {
        QByteArray bytes(random.bounded(0, 300), Qt::Uninitialized);
        for (char& c : bytes) {
            c = random.bounded(8) == 0 ? char(random.bounded(256))
                                       : alphabet[random.bounded(int(sizeof alphabet))];
        }
        // minColumns from 0 to 3, so padding to a minimum width is covered too.
        const int minColumns = random.bounded(0, 4);
        const CellTable first = readJournal(bytes, minColumns);
        // The first write may differ from the input, as line ends become CR LF and separators in
        // cells become spaces, but from then on it must hold still.
        const QByteArray written = writeJournal(first, 0, -1);
        const CellTable second = readJournal(written, 0);
        // The seed, iteration and bytes in hex are enough to reproduce a failure.
        const QByteArray context =
            "seed 1251, iteration " + QByteArray::number(iteration) + ": " + bytes.toHex(' ');
        QVERIFY2(second.rowCount() == first.rowCount(), context.constData());
        QVERIFY2(second.columnCount() == first.columnCount(), context.constData());
        QVERIFY2(rowsOf(second) == rowsOf(first), context.constData());
        // Writing the reread table must give the same bytes as the first write.
        QVERIFY2(writeJournal(second, 0, -1) == written, context.constData());
    }
}

// Runs the tests without a GUI application; the moc include is needed because the Q_OBJECT class
// is declared in this file.
QTEST_GUILESS_MAIN(TestJournalFormat)
#include "test_journal_format.moc"
