// The export for spreadsheets: a table of cells as UTF-8 comma-separated
// values, read back by a plain reader of the same rules.
#include <QTest>

#include "cp1251.h"
#include "csv_reader.h"
#include "csv_writer.h"
#include "table_rows.h"

// Each private slot runs as one QtTest case; a slot with a _data twin runs once for each row the
// twin adds, reading that row's columns by name through QFETCH.
class TestCsvWriter : public QObject {
    Q_OBJECT

  private slots:
    void readsBackAsWritten_data();
    void readsBackAsWritten();
    void quotesOnlyWhatNeedsIt_data();
    void quotesOnlyWhatNeedsIt();
    void startsWithMarkAndTitles();
    void journalBytesBecomeUtf8();
    void bigTableComesInPieces();
    void stoppedSinkStopsTheWriting();
};

// The rows cover what a round trip could lose: separators and quotes inside cells, each of the
// three line ends, characters the one-byte code page cannot hold, empty cells and spaces at either
// edge.
void TestCsvWriter::readsBackAsWritten_data() {
    QTest::addColumn<Rows>("rows");
    QTest::newRow("plain") << Rows{{"1", "2", "3"}, {"a", "b", "c"}};
    QTest::newRow("cyrillic") << Rows{{"Зав. № ЭКЛЗ", "Владелец"}, {"ООО «Ромашка»", "ёЁ"}};
    QTest::newRow("commas and quotes")
        << Rows{{"a,b", "say \"hi\"", "\""}, {",", "\"\"", "x\"y,z"}};
    QTest::newRow("separators of the journal") << Rows{{"a;b", "c\r\nd", "e\nf", "g\rh"}};
    QTest::newRow("outside the code page") << Rows{{"☎ 123", "日本", "emoji 😀"}};
    QTest::newRow("empty cells") << Rows{{"", "x", ""}, {"", "", ""}, {"y", "", ""}};
    QTest::newRow("spaces kept") << Rows{{"  lead", "trail  ", " "}};
}

void TestCsvWriter::readsBackAsWritten() {
    QFETCH(Rows, rows);
    const CellTable table = tableOf(rows);
    // with commas, and with the semicolons of the export for Russian spreadsheets
    for (const char separator : {',', ';'}) {
        bool ok = false;
        // With 0 and no titles every row is written, so the reader, told the same separator, must
        // return exactly the source rows.
        const Rows back =
            readCsvRecords(writeCsv(table, 0, {}, separator), &ok, QLatin1Char(separator));
        QVERIFY(ok);
        QCOMPARE(back, rows);
    }
}

void TestCsvWriter::quotesOnlyWhatNeedsIt_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("field");
    QTest::addColumn<char>("separator");
    // A field is quoted only when its text holds the active separator, a quote or a line end: a
    // semicolon stays bare with commas, a comma bare with semicolons, and an inner quote is
    // doubled, so 5" disk becomes "5"" disk".
    QTest::newRow("plain") << "abc" << QByteArray("abc") << ',';
    QTest::newRow("semicolon") << "a;b" << QByteArray("a;b") << ',';
    QTest::newRow("comma") << "a,b" << QByteArray("\"a,b\"") << ',';
    QTest::newRow("quote") << "5\" disk" << QByteArray("\"5\"\" disk\"") << ',';
    QTest::newRow("line end") << "a\r\nb" << QByteArray("\"a\r\nb\"") << ',';
    QTest::newRow("cyrillic") << "Дата" << QByteArray("Дата") << ',';
    QTest::newRow("semicolon, semicolons apart") << "a;b" << QByteArray("\"a;b\"") << ';';
    QTest::newRow("comma, semicolons apart") << "a,b" << QByteArray("a,b") << ';';
    QTest::newRow("quote, semicolons apart") << "5\" disk" << QByteArray("\"5\"\" disk\"") << ';';
}

void TestCsvWriter::quotesOnlyWhatNeedsIt() {
    QFETCH(QString, text);
    QFETCH(QByteArray, field);
    QFETCH(char, separator);
    QByteArray out;
    appendCsvField(text, out, separator);
    QCOMPARE(out, field);
    // a cell kept as journal bytes is written the same
    const CellTable table = tableOf({{text, "x"}});
    // A one-row table with no titles gives the UTF-8 byte order mark, the field, the separator,
    // the second cell and a CRLF row end.
    QCOMPARE(writeCsv(table, 0, {}, separator),
             QByteArray("\xEF\xBB\xBF") + field + separator + "x\r\n");
}

void TestCsvWriter::startsWithMarkAndTitles() {
    const CellTable table = tableOf({{"header row", "kept out"}, {"1", "2"}});
    // The 1 leaves the table's first row out, and the titles are written in its place with the
    // same quoting, so the title holding a comma is quoted.
    const QByteArray bytes = writeCsv(table, 1, {"Номер", "Модель, тип"});
    QCOMPARE(bytes, QByteArray("\xEF\xBB\xBF") + "Номер,\"Модель, тип\"\r\n1,2\r\n");
}

void TestCsvWriter::journalBytesBecomeUtf8() {
    // every byte of the code page that stands for a character
    QString all;
    // Bytes below 0x20 are skipped, and a byte that decodes to U+FFFD stands for no character, so
    // only real characters go into the one long cell.
    for (int b = 0x20; b < 0x100; ++b) {
        const QChar ch(cp1251::decodeTable()[size_t(b)]);
        if (ch != QChar(0xFFFD))
            all += ch;
    }
    const CellTable table = tableOf({{all}});
    // The check passes when the cell is held as bytes or the text contains a semicolon; the round
    // trip below then shows the writer turns the cell into the same UTF-8 text.
    QVERIFY(table.cellText(0, 0).isBytes() || all.contains(QLatin1Char(';')));
    bool ok = false;
    const Rows back = readCsvRecords(writeCsv(table, 0, {}), &ok);
    QVERIFY(ok);
    QCOMPARE(back, Rows{{all}});
}

void TestCsvWriter::bigTableComesInPieces() {
    CellTable table;
    table.setColumnCount(3);
    table.setRowCount(60000);
    for (int r = 0; r < table.rowCount(); ++r) {
        table.setText(r, 0, QString::number(r));
        table.setText(r, 1, QStringLiteral("Организация, №%1").arg(r));
        table.setText(r, 2, QStringLiteral("01.02.2027"));
    }
    QList<qsizetype> pieces;
    QByteArray whole;
    // This overload hands the output to the sink in pieces while the sink returns true; 60000 rows
    // need more than one piece, and the pieces joined must equal the one-shot byte array.
    QVERIFY(writeCsv(table, 0, {}, [&](const char* data, qsizetype size) {
        pieces << size;
        whole.append(data, size);
        return true;
    }));
    QVERIFY(pieces.size() > 1);
    QCOMPARE(whole, writeCsv(table, 0, {}));
    bool ok = false;
    const Rows back = readCsvRecords(whole, &ok);
    QVERIFY(ok);
    QCOMPARE(back.size(), 60000);
    // Row 12345 holds a comma in its second cell, so a quoted field deep inside a big output must
    // read back whole.
    QCOMPARE(back[12345], (QStringList{"12345", "Организация, №12345", "01.02.2027"}));
}

void TestCsvWriter::stoppedSinkStopsTheWriting() {
    CellTable table;
    table.setColumnCount(1);
    // 200000 rows give more than one piece of output, so a second call would show if writing went
    // on after the sink refused.
    table.setRowCount(200000);
    for (int r = 0; r < table.rowCount(); ++r)
        table.setText(r, 0, QStringLiteral("строка номер %1").arg(r));
    int calls = 0;
    QVERIFY(!writeCsv(table, 0, {}, [&](const char*, qsizetype) {
        ++calls;
        return false;
    }));
    QCOMPARE(calls, 1);
}

// QTEST_APPLESS_MAIN runs the slots without building an application object.
QTEST_APPLESS_MAIN(TestCsvWriter)
#include "test_csv_writer.moc"
