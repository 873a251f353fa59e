// Compact cell storage: texts, rows, columns and the arena.
#include <QTest>

#include <algorithm>
#include <bit>
#include <cstring>
#include <numeric>
#include <utility>
#include <vector>

#include "cell_table.h"
#include "journal_splitter.h"

class TestCellTable : public QObject {
    Q_OBJECT

  private slots:
    void textsRoundTrip_data();
    void textsRoundTrip();
    void rowsMoveIdsNotCells();
    void columnsMoveWithCells();
    void permuteRows();
    void builderPadsShortRows();
    void writesSurviveCompaction_data();
    void writesSurviveCompaction();
    void takenPiecesSurviveCompaction_data();
    void takenPiecesSurviveCompaction();
    void wideTextsAreReclaimed();
    void textViews();
    void columnPassStopsWhenAsked();
    void bulkWriterCompactsAtItsEnd();
    void blocksWriteAsCellByCell();
    void rowIdsFollowTheirRows_data();
    void rowIdsFollowTheirRows();
    void writesAreNotedByRowId();
    void rowOrderMadeAtFirstChange_data();
    void rowOrderMadeAtFirstChange();
    void takenOrdersRoundTrip_data();
    void takenOrdersRoundTrip();
    void loadedCellsReadAsWritten_data();
    void loadedCellsReadAsWritten();
    void blockCellsAwayFromSeparators();
    void loadedColumnsKeepTwoBytesACell();
};

namespace {

// Lowers the dead bytes that make a write compact the edits, for one test.
struct CompactionThreshold {
    explicit CompactionThreshold(qsizetype bytes) : old(CellTable::compactionThreshold()) {
        CellTable::setCompactionThreshold(bytes);
    }
    ~CompactionThreshold() { CellTable::setCompactionThreshold(old); }
    qsizetype old;
};

}  // namespace

void TestCellTable::textsRoundTrip_data() {
    QTest::addColumn<QString>("text");
    QTest::newRow("latin") << "ABC 123";
    QTest::newRow("cyrillic") << "Ёлка и ёж, ЪЫЬ";
    QTest::newRow("outside code page") << "€ ok, 中文";
    QTest::newRow("blanks") << "   ";
    QTest::newRow("empty") << "";
}

void TestCellTable::textsRoundTrip() {
    QFETCH(QString, text);
    CellTable t;
    t.setColumnCount(2);
    t.setRowCount(3);
    t.setText(1, 1, QStringLiteral("before"));
    t.setText(1, 1, text);
    QCOMPARE(t.text(1, 1), text);
    QCOMPARE(t.isEmpty(1, 1), text.isEmpty());
    QCOMPARE(t.text(2, 0), QString());
}

void TestCellTable::rowsMoveIdsNotCells() {
    CellTable t;
    t.setColumnCount(1);
    t.setRowCount(4);
    for (int r = 0; r < 4; ++r)
        t.setText(r, 0, QString::number(r));
    t.removeRows(1, 1);
    QCOMPARE(t.rowCount(), 3);
    QCOMPARE(t.text(1, 0), QStringLiteral("2"));
    t.insertRows(1, 2);
    QCOMPARE(t.text(1, 0), QString());
    QCOMPARE(t.text(3, 0), QStringLiteral("2"));
    t.setRowCount(1);
    QCOMPARE(t.text(0, 0), QStringLiteral("0"));
    t.setRowCount(2);
    QVERIFY(t.isEmpty(1, 0));
}

void TestCellTable::columnsMoveWithCells() {
    CellTable t;
    t.setRowCount(1);
    t.setColumnCount(4);
    for (int c = 0; c < 4; ++c)
        t.setText(0, c, QString(QChar('a' + c)));
    t.moveColumn(3, 1);  // a d b c
    QCOMPARE(t.text(0, 1), QStringLiteral("d"));
    QCOMPARE(t.text(0, 3), QStringLiteral("c"));
    t.moveColumn(0, 3);  // d b c a
    QCOMPARE(t.text(0, 0), QStringLiteral("d"));
    QCOMPARE(t.text(0, 3), QStringLiteral("a"));
    t.insertColumns(1, 1);
    QVERIFY(t.isEmpty(0, 1));
    t.removeColumns(0, 2);
    QCOMPARE(t.columnCount(), 3);
    QCOMPARE(t.text(0, 0), QStringLiteral("b"));
}

// Rows reordered, and the order they replaced kept (in less than 4 bytes a
// row) and exchanged with the table's, back and forth.
void TestCellTable::permuteRows() {
    constexpr int kRows = 300;  // ids past a byte's worth
    CellTable t;
    t.setColumnCount(1);
    t.setRowCount(kRows);
    for (int r = 0; r < kRows; ++r)
        t.setText(r, 0, QString::number(r));
    const auto texts = [&] {
        QStringList got;
        for (int r = 0; r < kRows; ++r)
            got << t.text(r, 0);
        return got;
    };
    const QStringList before = texts();
    const std::vector<int> order{2, 0, 1};
    t.permuteRows(1, order);
    QStringList expected = before;
    expected.move(3, 1);
    QCOMPARE(texts(), expected);

    std::vector<int> reversed(size_t(kRows - 1));
    std::iota(reversed.rbegin(), reversed.rend(), 0);
    CellTable::TakenOrder kept = t.rowOrder();
    t.permuteRows(1, reversed);
    QStringList sorted = expected;
    std::reverse(sorted.begin() + 1, sorted.end());
    QCOMPARE(texts(), sorted);
    QVERIFY(!t.hasRowOrder(kept));
    QVERIFY2(kept.bytes() < qsizetype(4 * kRows), qPrintable(QString::number(kept.bytes())));
    for (int round = 0; round < 2; ++round) {
        QVERIFY(t.exchangeRowOrder(kept));
        QCOMPARE(texts(), expected);
        QVERIFY(t.exchangeRowOrder(kept));
        QCOMPARE(texts(), sorted);
    }
    CellTable::TakenOrder now = t.rowOrder();
    QVERIFY(t.hasRowOrder(now));
    t.insertRows(0, 1);  // an order of other rows is refused
    QVERIFY(!t.exchangeRowOrder(kept));
}

void TestCellTable::builderPadsShortRows() {
    const QByteArray bytes("abcdef");
    CellTable::Builder b(bytes);
    b.beginRow();
    b.addCell(0, 1);  // a
    b.beginRow();
    b.addCell(1, 0);
    b.addCell(1, 2);  // bc
    b.addCell(3, 3);  // def
    const CellTable t = b.finish(5);
    QCOMPARE(t.rowCount(), 2);
    QCOMPARE(t.columnCount(), 5);
    QCOMPARE(t.text(0, 0), QStringLiteral("a"));
    QVERIFY(t.isEmpty(0, 1));
    QVERIFY(t.isEmpty(1, 0));
    QCOMPARE(t.text(1, 2), QStringLiteral("def"));
    QVERIFY(t.isEmpty(1, 4));
}

void TestCellTable::writesSurviveCompaction_data() {
    QTest::addColumn<bool>("ascii");
    QTest::newRow("ASCII writes") << true;
    QTest::newRow("text writes") << false;
}

// Every write replaces a text and so leaves dead bytes behind; with a low
// threshold most writes compact the edits first. Each cell must still read
// what was written last, whichever write compacted.
void TestCellTable::writesSurviveCompaction() {
    QFETCH(bool, ascii);
    const CompactionThreshold threshold(64);
    CellTable t;
    t.setColumnCount(2);
    t.setRowCount(3);
    t.setText(0, 1, QStringLiteral("Заголовок"));
    QStringList expected(3);
    for (int i = 0; i < 200; ++i) {
        const int row = i % 3;
        const QByteArray text = QByteArray::number(1000000000 + i * 7919);
        if (ascii)
            t.setAsciiText(row, 0, text.constData(), text.size());
        else
            t.setText(row, 0, QString::fromLatin1(text));
        expected[row] = QString::fromLatin1(text);
        for (int r = 0; r < 3; ++r)
            QCOMPARE(t.text(r, 0), expected[r]);
        QCOMPARE(t.text(0, 1), QStringLiteral("Заголовок"));
    }
    // the dead bytes were reclaimed: what is stored is about the live texts
    QVERIFY2(t.storedBytes() < 200, qPrintable(QString::number(t.storedBytes())));
}

void TestCellTable::takenPiecesSurviveCompaction_data() {
    QTest::addColumn<bool>("column");  // else a row
    QTest::newRow("taken column") << true;
    QTest::newRow("taken row") << false;
}

// A column or row taken out, texts typed into the others until the edits are
// compacted many times, the piece put back: it reads what it held, and so
// does every other cell.
void TestCellTable::takenPiecesSurviveCompaction() {
    QFETCH(bool, column);
    const CompactionThreshold threshold(64);
    constexpr int kRows = 12;
    CellTable t;
    t.setColumnCount(3);
    t.setRowCount(kRows);
    QList<QStringList> expected(kRows, QStringList(3));
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < 3; ++c) {
            expected[r][c] = QStringLiteral("r%1c%2 текст").arg(r).arg(c);
            t.setText(r, c, expected[r][c]);
        }
    }
    CellTable::TakenColumn takenColumn;
    CellTable::TakenRow takenRow;
    if (column)
        takenColumn = t.takeColumn(1);
    else
        takenRow = t.takeRow(5);
    const int col = column ? 0 : 1;  // a column still in the table
    QByteArray typed;
    for (int i = 0; i < 500; ++i) {
        const int r = column ? i % kRows : (i % (kRows - 1));
        const QString text = QStringLiteral("набрано %1").arg(i);
        t.setText(r, col, text);
        typed += text.toUtf8();
        const int row = column || r < 5 ? r : r + 1;
        expected[row][column ? 0 : 1] = text;
    }
    // the edits were compacted: far less is stored than was typed
    QVERIFY2(t.storedBytes() < typed.size() / 4, qPrintable(QString::number(t.storedBytes())));
    if (column)
        QVERIFY(t.putColumnBack(1, takenColumn));
    else
        QVERIFY(t.putRowBack(5, takenRow));
    for (int r = 0; r < kRows; ++r) {
        for (int c = 0; c < 3; ++c)
            QCOMPARE(t.text(r, c), expected[r][c]);
    }
}

// Texts kept in the side list give their room back when their cells let go
// of them, as with key-press entry, where every key replaces the text.
void TestCellTable::wideTextsAreReclaimed() {
    CellTable t;
    t.setColumnCount(3);
    t.setRowCount(2);
    QString typed;
    for (int i = 0; i < 2000; ++i) {
        typed += QChar(0x4E00 + i % 64);  // none of them in Windows-1251
        typed.truncate(20);
        t.setText(1, 1, typed);
        QCOMPARE(t.text(1, 1), typed);
    }
    QCOMPARE(t.storedBytes(), typed.size() * 2);

    // removed rows and columns give theirs back too; kept cells keep theirs
    t.setRowCount(40);
    for (int r = 2; r < 40; ++r) {
        t.setText(r, 0, QStringLiteral("строка;%1").arg(r));
        t.setText(r, 2, QStringLiteral("中%1").arg(r));
    }
    t.removeColumns(2, 1);
    t.removeRows(3, 37);
    QCOMPARE(t.text(2, 0), QStringLiteral("строка;2"));
    QCOMPARE(t.text(1, 1), typed);
    QCOMPARE(t.storedBytes(), (typed.size() + t.text(2, 0).size()) * 2);
}

void TestCellTable::textViews() {
    CellTable t = [] {
        const QByteArray bytes = "Ab;\xc5\xe6;";
        CellTable::Builder b(bytes);
        b.beginRow();
        b.addCell(0, 2);
        b.addCell(3, 2);
        return b.finish(4);
    }();
    t.setText(0, 2, QStringLiteral("中文"));
    const CellText ab = t.cellText(0, 0);
    QVERIFY(ab.isBytes());
    QCOMPARE(ab.byteView(), QByteArrayView("Ab"));
    QVERIFY(ab.readableBytes() >= 2);
    QCOMPARE(t.cellText(0, 1).toString(), QStringLiteral("Еж"));
    const CellText wide = t.cellText(0, 2);
    QVERIFY(!wide.isBytes());
    QCOMPARE(wide.wideView(), QStringView(u"中文"));
    QCOMPARE(wide.toString(1), QStringLiteral("中"));
    QVERIFY(t.cellText(0, 3).isEmpty());
    QCOMPARE(t.cellText(0, 3).toString(), QString());
}

void TestCellTable::columnPassStopsWhenAsked() {
    CellTable t;
    t.setColumnCount(2);
    t.setRowCount(6);
    for (int r = 0; r < 6; ++r)
        t.setText(r, 1, r == 4 ? QString() : QString::number(r));
    t.permuteRows(0, std::vector<int>{5, 4, 3, 2, 1, 0});
    QStringList seen;
    t.forEachInColumn(1, 1, 5, [&](int row, const CellText& text) {
        seen << QStringLiteral("%1:%2").arg(row).arg(text.toString());
        return !text.isEmpty();
    });
    QCOMPARE(seen, QStringList({
                       "1:",
                   }));
    seen.clear();
    t.forEachInColumn(1, 2, 5, [&](int row, const CellText& text) {
        seen << QStringLiteral("%1:%2").arg(row).arg(text.toString());
        return true;
    });
    QCOMPARE(seen, QStringList({"2:3", "3:2", "4:1", "5:0"}));
}

// A pass's writes move no offsets while it runs; the dead bytes they leave
// are reclaimed when it ends.
void TestCellTable::bulkWriterCompactsAtItsEnd() {
    const CompactionThreshold threshold(64);
    CellTable t;
    t.setColumnCount(4);
    t.setRowCount(500);
    for (int r = 0; r < 500; ++r)
        t.setAsciiText(r, 3, "01.01.2000", 10);
    int stale = 0;
    {
        CellTable::BulkWriter writer(t, 3);
        t.forEachInColumn(3, 0, 499, [&](int row, const CellText& old) {
            stale += old.toString() != QStringLiteral("01.01.2000");
            const QByteArray date = QByteArray::number(1000000000 + row);
            writer.setAscii(row, date.constData(), date.size());
            if (row % 7 == 0)
                writer.clear(row);
            return true;
        });
        QVERIFY(t.storedBytes() >= 10000);  // nothing reclaimed yet
    }
    QCOMPARE(stale, 0);
    QVERIFY2(t.storedBytes() < 5000, qPrintable(QString::number(t.storedBytes())));
    for (int r = 0; r < 500; ++r)
        QCOMPARE(t.text(r, 3), r % 7 == 0 ? QString() : QString::number(1000000000 + r));
}

// A block written whole (a paste) reads as the same block written a cell at a
// time, over and over at shifting places while the edits compact, and the
// bytes it leaves behind are reclaimed.
void TestCellTable::blocksWriteAsCellByCell() {
    const CompactionThreshold threshold(64);
    // the block: cells of its buffer, one written over in it (its bytes
    // dead), one edited, one wide, empty ones
    CellTable::Builder builder(QByteArray("alphabetaEgammadelta"));
    builder.beginRow();
    builder.addCell(0, 5);
    builder.addCell(5, 4);
    builder.beginRow();
    builder.addCell(9, 1);
    builder.beginRow();
    builder.addCell(10, 5);
    builder.addCell(15, 5);
    CellTable block = builder.finish(3);
    block.setText(0, 2, QStringLiteral("правка"));
    block.setText(1, 1, QStringLiteral("中文"));
    block.setText(2, 1, QStringLiteral("over"));

    CellTable whole;
    CellTable byCell;
    for (CellTable* t : {&whole, &byCell}) {
        t->setColumnCount(5);
        t->setRowCount(8);
        for (int r = 0; r < 8; ++r) {
            for (int c = 0; c < 5; ++c)
                t->setText(r, c, QStringLiteral("r%1c%2").arg(r).arg(c));
        }
    }
    for (int i = 0; i < 60; ++i) {
        const int row = i % 6;
        const int col = i % 3;
        whole.writeBlock(row, col, block);
        for (int r = 0; r < block.rowCount(); ++r) {
            for (int c = 0; c < block.columnCount(); ++c)
                byCell.copyText(row + r, col + c, block.cellText(r, c));
        }
        for (int r = 0; r < 8; ++r) {
            for (int c = 0; c < 5; ++c)
                QCOMPARE(whole.text(r, c), byCell.text(r, c));
        }
    }
    QVERIFY2(whole.storedBytes() < 2 * byCell.storedBytes(),
             qPrintable(QStringLiteral("%1 bytes against %2")
                            .arg(whole.storedBytes())
                            .arg(byCell.storedBytes())));

    // a block whose buffer is nearly all dead bytes, written again and again
    // where nothing was: those bytes alone must bring the compaction
    CellTable::Builder bigBuilder(QByteArray(1000, 'q'));
    bigBuilder.beginRow();
    bigBuilder.addCell(0, 1000);
    CellTable mostlyDead = bigBuilder.finish(1);
    mostlyDead.setText(0, 0, QStringLiteral("x"));
    CellTable target;
    target.setColumnCount(1);
    target.setRowCount(1);
    for (int i = 0; i < 100; ++i)
        target.writeBlock(0, 0, mostlyDead);
    QCOMPARE(target.text(0, 0), QStringLiteral("x"));
    QVERIFY2(target.storedBytes() < 10'000, qPrintable(QString::number(target.storedBytes())));
}

QTEST_GUILESS_MAIN(TestCellTable)
// A row keeps its id while rows are sorted, removed and taken out around it,
// and its id leads to its cells and to its place: a few ids are looked for
// one by one, more in one walk over the row order.
void TestCellTable::rowIdsFollowTheirRows_data() {
    QTest::addColumn<int>("wanted");
    QTest::newRow("a few ids") << 3;
    QTest::newRow("many ids") << 12;
}

void TestCellTable::rowIdsFollowTheirRows() {
    QFETCH(int, wanted);
    CellTable t;
    t.setColumnCount(2);
    t.setRowCount(20);
    for (int r = 0; r < 20; ++r)
        t.setText(r, 1, QString::number(r));
    std::vector<uint32_t> ids;
    for (int r = 0; r < wanted; ++r)
        ids.push_back(t.rowId(r + 5));
    ids.push_back(t.rowIdBound() + 3);  // no row's id
    // the rows reversed, one removed for good and one taken out
    std::vector<int> order(20);
    std::iota(order.rbegin(), order.rend(), 0);
    t.permuteRows(0, order);
    t.removeRows(14, 1);                        // the row that held "5"
    CellTable::TakenRow taken = t.takeRow(13);  // "6"
    const std::vector<int> rows = t.rowsOfIds(ids);
    QCOMPARE(rows.size(), ids.size());
    for (size_t i = 0; i + 1 < ids.size(); ++i) {
        const QString text = QString::number(int(i) + 5);
        // a row taken out keeps its cells, a removed one does not
        if (text != u"5")
            QCOMPARE(t.cellTextOfRowId(ids[i], 1).toString(), text);
        if (text == u"5" || text == u"6")
            QCOMPARE(rows[i], -1);
        else
            QCOMPARE(t.text(rows[i], 1), text);
    }
    QCOMPARE(rows.back(), -1);
    QVERIFY(t.putRowBack(2, taken));
    QCOMPARE(t.rowsOfIds(std::vector<uint32_t>{ids[1]}), std::vector<int>{2});
}

// Every write is noted with its row's id and its column, a copy of the table
// notes nothing into the notes of the table copied.
void TestCellTable::writesAreNotedByRowId() {
    CellTable t;
    t.setColumnCount(3);
    t.setRowCount(4);
    std::vector<CellTable::Written> notes;
    t.setWriteNotes(&notes);
    t.setText(1, 2, QStringLiteral("a"));
    t.setAsciiText(2, 0, "b", 1);
    CellTable other;
    other.setColumnCount(1);
    other.setRowCount(1);
    other.setText(0, 0, QStringLiteral("c"));
    t.copyText(3, 1, other.cellText(0, 0));
    t.setText(3, 1, QStringLiteral("€"));
    {
        CellTable::BulkWriter writer(t, 0);
        writer.clear(2);
    }
    CellTable copy = t;
    copy.setText(1, 1, QStringLiteral("copy"));
    const auto noted = [&](int row, int col) {
        return std::count_if(notes.begin(), notes.end(), [&](const CellTable::Written& w) {
            return w.rowId == t.rowId(row) && w.col == col;
        });
    };
    QCOMPARE(notes.size(), size_t(5));
    QCOMPARE(noted(1, 2), 1);
    QCOMPARE(noted(2, 0), 2);
    QCOMPARE(noted(3, 1), 2);
    QCOMPARE(noted(1, 1), 0);
}

using Records = QList<QStringList>;

namespace {

// A table loaded from bytes as a journal is.
CellTable loaded(const QByteArray& bytes) {
    CellTable::Builder builder(bytes);
    JournalSplitter<CellTable::Builder> splitter(bytes.constData(), bytes.size(), builder);
    splitter.run();
    return builder.finish(0);
}

// Whether every cell of t reads as records says, cell by cell, in a column
// pass, and in the sizes of the columns' texts.
void compareCells(const CellTable& t, const Records& records, const char* stage) {
    QCOMPARE(t.rowCount(), int(records.size()));
    for (int c = 0; c < t.columnCount(); ++c) {
        qsizetype size = 0;
        for (int r = 0; r < t.rowCount(); ++r) {
            const QString expected = records[r].value(c);
            QVERIFY2(t.text(r, c) == expected,
                     qPrintable(QStringLiteral("%1: row %2 column %3").arg(stage).arg(r).arg(c)));
            QCOMPARE(t.isEmpty(r, c), expected.isEmpty());
            size += expected.size();
        }
        int row = 0;
        t.forEachInColumn(c, 0, t.rowCount() - 1, [&](int r, const CellText& text) {
            row = r;
            return text.toString() == records[r].value(c);
        });
        QVERIFY2(row == t.rowCount() - 1, stage);
        QCOMPARE(t.textSize(c, 0, t.rowCount() - 1), size);
    }
}

}  // namespace

void TestCellTable::loadedCellsReadAsWritten_data() {
    QTest::addColumn<Records>("records");
    QTest::addColumn<QByteArray>("lineEnd");
    // short rows around the cases: enough of them that a column written
    // cell by cell turns full
    const auto around = [](int at, const Records& special) {
        Records records;
        for (int r = 0; r < 320; ++r) {
            if (r == at)
                records += special;
            records += QStringList{QStringLiteral("r%1").arg(r), QStringLiteral("a"), QString(),
                                   QStringLiteral("Ж%1").arg(r % 7)};
        }
        return records;
    };
    const QString x(70000, QLatin1Char('x'));
    QTest::newRow("short rows") << around(-1, {}) << QByteArray("\r\n");
    QTest::newRow("long row first") << around(0, {{"a", x, "b", "c"}}) << QByteArray("\r\n");
    QTest::newRow("long rows inside")
        << around(150, {{x, "b", "c", "d"}, {"e", x, x, "f"}}) << QByteArray("\n");
    QTest::newRow("lone CR") << around(7, {{"", "", "", x}}) << QByteArray("\r");
    // the second cell starts that far into its row (past a byte's worth of
    // offset, past two bytes' worth): the row first of a block of 16 rows,
    // and inside one (after short rows of the block)
    for (const int row : {96, 100}) {
        for (const int at : {0xFD, 0xFE, 0xFF, 0x100, 0xFFFD, 0xFFFE, 0xFFFF, 0x10000, 0x10001}) {
            const Records special{{QString(at - 1, QLatin1Char('y')), "mark", "after", "last"}};
            QTest::addRow("row %d, cell at 0x%x", row, at)
                << around(row, special) << QByteArray("\r\n");
        }
    }
    // rows that start kilobytes into their block, after a long row inside it
    QTest::newRow("rows after a long row inside a block")
        << around(100, {{QString(5000, QLatin1Char('y')), "m", "n", "o"}}) << QByteArray("\r\n");
    // short rows before a block's first row of such cells, and after it
    QTest::newRow("row before a block's start")
        << around(95, {{QString(0xFFFD, QLatin1Char('y')), "mark", "b", "c"}}) << QByteArray("\n");
    QTest::newRow("empty first row of a block")
        << around(112, {{"", "", "", ""}, {QString(0xFFFC, QLatin1Char('z')), "m", "n", "o"}})
        << QByteArray("\r\n");
}

// A loaded journal reads cell for cell as its records, with rows longer than
// 64 KiB and cells just before and past that mark; and so it does after cells
// are edited and compacted, columns moved and inserted, a column written
// whole, rows removed, taken out, put back and reordered, and in a snapshot.
void TestCellTable::loadedCellsReadAsWritten() {
    QFETCH(Records, records);
    QFETCH(QByteArray, lineEnd);
    const CompactionThreshold threshold(64);
    QByteArray bytes;
    for (const QStringList& record : records)
        bytes +=
            record.join(QLatin1Char(';')).toUtf8().replace("Ж", "\xc6") + lineEnd;  // Windows-1251
    bytes.chop(lineEnd.size());  // the last line needs no line end
    CellTable t = loaded(bytes);
    compareCells(t, records, "loaded");

    // edits over and over, compacted as they go
    for (int i = 0; i < 400; ++i) {
        const int r = (i * 37) % t.rowCount();
        const int c = i % t.columnCount();
        const QString text = i % 5 == 0 ? QString() : QStringLiteral("правка %1").arg(i);
        t.setText(r, c, text);
        records[r][c] = text;
    }
    compareCells(t, records, "edited");

    t.moveColumn(0, 3);
    t.insertColumns(1, 1);
    for (QStringList& record : records) {
        record.move(0, 3);
        record.insert(1, QString());
    }
    compareCells(t, records, "columns moved");

    // a pass down one column turns it full; another gets a few edits
    {
        CellTable::BulkWriter writer(t, 2);
        for (int r = 0; r < t.rowCount(); ++r) {
            const QByteArray date = QByteArray::number(r * 3);
            writer.setAscii(r, date.constData(), date.size());
            records[r][2] = QString::fromLatin1(date);
        }
    }
    t.setText(5, 4, QStringLiteral("€"));
    records[5][4] = QStringLiteral("€");
    compareCells(t, records, "column written whole");

    t.removeRows(2, 3);
    records.remove(2, 3);
    CellTable::TakenRow taken = t.takeRow(1);
    const QStringList takenRecord = records.takeAt(1);
    std::vector<int> reversed(size_t(t.rowCount()));
    std::iota(reversed.rbegin(), reversed.rend(), 0);
    t.permuteRows(0, reversed);
    std::reverse(records.begin(), records.end());
    QVERIFY(t.putRowBack(3, taken));
    records.insert(3, takenRecord);
    compareCells(t, records, "rows moved");
    compareCells(t.snapshot(), records, "snapshot");
}

// Cells of a block whose bytes are not followed by a separator (a tab,
// another cell's bytes) read as they were given.
void TestCellTable::blockCellsAwayFromSeparators() {
    const QByteArray bytes("ab\tcdefg;h\n");
    CellTable::Builder b(bytes);
    b.beginRow();
    b.addCell(0, 2);  // ab, then a tab
    b.addCell(3, 2);  // cd, then another cell's bytes
    b.addCell(5, 2);  // ef
    b.beginRow();
    b.addCell(9, 1);  // h
    b.addCell(6, 1);  // f, before the row's start
    const CellTable t = b.finish(0);
    const Records records{{"ab", "cd", "ef"}, {"h", "f", ""}};
    compareCells(t, records, "block");
}

// A loaded column keeps about 1 byte a cell while its cells start near their
// rows' starts, 2 bytes once one starts farther, and so it does with a few
// cells in a hundred written; once most of its cells are written it keeps a
// full reference for each, and reads the same.
void TestCellTable::loadedColumnsKeepTwoBytesACell() {
    constexpr int kRows = 30000;
    constexpr int kLongRow = 20000;
    QByteArray bytes;
    for (int r = 0; r < kRows; ++r) {
        bytes += "01.02.2003;" + QByteArray::number(r) + ';' +
                 (r == kLongRow ? QByteArray(300, 'x') : QByteArray("y")) + ";z\r\n";
    }
    CellTable t = loaded(bytes);
    CellTable::TakenColumn column = t.takeColumn(1);
    QVERIFY2(t.keptBytes(column) < kRows * 3 / 2, qPrintable(QString::number(t.keptBytes(column))));
    QVERIFY(t.putColumnBack(1, column));
    column = t.takeColumn(3);  // the long row's cell starts 300 bytes in
    QVERIFY2(t.keptBytes(column) >= 2 * kRows && t.keptBytes(column) < 3 * kRows,
             qPrintable(QString::number(t.keptBytes(column))));
    QVERIFY(t.putColumnBack(3, column));
    QCOMPARE(t.text(kLongRow, 3), QStringLiteral("z"));
    QCOMPARE(t.text(kLongRow, 2), QString(300, QLatin1Char('x')));
    {
        CellTable::BulkWriter writer(t, 1);
        for (int r = 1; r < kRows; r += 50)
            writer.setAscii(r, "v", 1);
    }
    column = t.takeColumn(1);
    QVERIFY2(t.keptBytes(column) < 3 * kRows, qPrintable(QString::number(t.keptBytes(column))));
    QVERIFY(t.putColumnBack(1, column));
    {
        CellTable::BulkWriter writer(t, 1);
        for (int r = 0; r < kRows; r += 2)
            writer.setAscii(r, "w", 1);
    }
    column = t.takeColumn(1);
    QVERIFY(t.keptBytes(column) >= 8 * kRows);
    QVERIFY(t.putColumnBack(1, column));
    for (int r = 0; r < kRows; ++r)
        QCOMPARE(t.text(r, 1), r % 2 == 0    ? QStringLiteral("w")
                               : r % 50 == 1 ? QStringLiteral("v")
                                             : QString::number(r));
}

namespace {

// A change of rows, made on a table and on a list of the row ids that its
// order should then be.
using RowChange = void (*)(CellTable&, std::vector<uint32_t>&);

void insertRowsAt(CellTable& t, std::vector<uint32_t>& ids, int at, int n) {
    t.insertRows(at, n);
    for (int i = 0; i < n; ++i)
        ids.insert(ids.begin() + at + i, t.rowId(at + i));
}

void removeRowsAt(CellTable& t, std::vector<uint32_t>& ids, int at, int n) {
    t.removeRows(at, n);
    ids.erase(ids.begin() + at, ids.begin() + at + n);
}

}  // namespace

Q_DECLARE_METATYPE(RowChange)

// A loaded table holds no row order while its rows stand in the order of
// their ids behind a header row; each change keeps it so or makes the order
// at once, and the rows read the same either way.
void TestCellTable::rowOrderMadeAtFirstChange_data() {
    QTest::addColumn<RowChange>("change");
    QTest::addColumn<bool>("made");
    QTest::newRow("none") << RowChange([](CellTable&, std::vector<uint32_t>&) {}) << false;
    QTest::newRow("rows after the header")
        << RowChange([](CellTable& t, auto& ids) { insertRowsAt(t, ids, 1, 2); }) << false;
    QTest::newRow("rows on top of the header")
        << RowChange([](CellTable& t, auto& ids) { insertRowsAt(t, ids, 0, 2); }) << true;
    QTest::newRow("rows at the end")
        << RowChange([](CellTable& t, auto& ids) { insertRowsAt(t, ids, t.rowCount(), 3); })
        << true;
    QTest::newRow("rows inside") << RowChange([](CellTable& t, auto& ids) {
        insertRowsAt(t, ids, 20, 1);
    }) << true;
    QTest::newRow("last rows removed")
        << RowChange([](CellTable& t, auto& ids) { removeRowsAt(t, ids, t.rowCount() - 4, 4); })
        << false;
    QTest::newRow("the row before the last removed")
        << RowChange([](CellTable& t, auto& ids) { removeRowsAt(t, ids, t.rowCount() - 2, 1); })
        << true;
    QTest::newRow("the first rows below the header removed")
        << RowChange([](CellTable& t, auto& ids) { removeRowsAt(t, ids, 1, 3); }) << false;
    QTest::newRow("the first rows removed, rows after the header")
        << RowChange([](CellTable& t, auto& ids) {
               removeRowsAt(t, ids, 1, 2);
               insertRowsAt(t, ids, 1, 2);
           })
        << false;
    QTest::newRow("rows inside removed")
        << RowChange([](CellTable& t, auto& ids) { removeRowsAt(t, ids, 10, 4); }) << true;
    QTest::newRow("the header removed")
        << RowChange([](CellTable& t, auto& ids) { removeRowsAt(t, ids, 0, 1); }) << true;
    QTest::newRow("rows moved") << RowChange([](CellTable& t, auto& ids) {
        t.permuteRows(3, std::vector<int>{1, 0});
        std::swap(ids[3], ids[4]);
    }) << true;
    QTest::newRow("rows moved, order kept") << RowChange([](CellTable& t, auto& ids) {
        CellTable::TakenOrder kept = t.rowOrder();
        t.permuteRows(40, std::vector<int>{2, 0, 1});
        std::rotate(ids.begin() + 40, ids.begin() + 42, ids.begin() + 43);
    }) << true;
    QTest::newRow("row taken out") << RowChange([](CellTable& t, auto& ids) {
        CellTable::TakenRow row = t.takeRow(5);
        ids.erase(ids.begin() + 5);
        t.dropTakenRow(row);
    }) << true;
    QTest::newRow("the first row taken out") << RowChange([](CellTable& t, auto& ids) {
        CellTable::TakenRow row = t.takeRow(1);
        ids.erase(ids.begin() + 1);
        t.dropTakenRow(row);
    }) << false;
    QTest::newRow("the first and last rows taken out and put back")
        << RowChange([](CellTable& t, auto&) {
               CellTable::TakenRow first = t.takeRow(1);
               CellTable::TakenRow last = t.takeRow(t.rowCount() - 1);
               QVERIFY(t.putRowBack(t.rowCount(), last));
               QVERIFY(t.putRowBack(1, first));
           })
        << false;
    QTest::newRow("the first row taken out, put back lower")
        << RowChange([](CellTable& t, auto& ids) {
               CellTable::TakenRow row = t.takeRow(1);
               QVERIFY(t.putRowBack(3, row));
               std::rotate(ids.begin() + 1, ids.begin() + 2, ids.begin() + 4);
           })
        << true;
    QTest::newRow("the last row taken out, put back on top")
        << RowChange([](CellTable& t, auto& ids) {
               CellTable::TakenRow row = t.takeRow(t.rowCount() - 1);
               QVERIFY(t.putRowBack(1, row));
               std::rotate(ids.begin() + 1, ids.end() - 1, ids.end());
           })
        << true;
    QTest::newRow("last rows taken out") << RowChange([](CellTable& t, auto& ids) {
        CellTable::TakenRows rows = t.takeLastRows(30);
        ids.resize(30);
        t.dropTakenRows(rows);
    }) << true;
    QTest::newRow("order exchanged") << RowChange([](CellTable& t, auto& ids) {
        CellTable::TakenOrder order = t.rowOrder();
        QVERIFY(t.exchangeRowOrder(order));
        Q_UNUSED(ids);
    }) << true;
    // rows put back in the order of their ids: a load's order again, or not
    QTest::newRow("reversed, then in id order") << RowChange([](CellTable& t, auto& ids) {
        std::vector<int> reversed(size_t(t.rowCount() - 1));
        std::iota(reversed.rbegin(), reversed.rend(), 0);
        t.permuteRows(1, reversed);
        t.putRowsInIdOrder(1);
        Q_UNUSED(ids);
    }) << false;
    QTest::newRow("first rows removed, reversed, then in id order")
        << RowChange([](CellTable& t, auto& ids) {
               removeRowsAt(t, ids, 1, 2);
               std::vector<int> reversed(size_t(t.rowCount() - 1));
               std::iota(reversed.rbegin(), reversed.rend(), 0);
               t.permuteRows(1, reversed);
               t.putRowsInIdOrder(1);
           })
        << false;
    QTest::newRow("a row out, then in id order") << RowChange([](CellTable& t, auto& ids) {
        CellTable::TakenRow row = t.takeRow(5);
        ids.erase(ids.begin() + 5);
        t.dropTakenRow(row);
        t.permuteRows(1, std::vector<int>{1, 0});
        t.putRowsInIdOrder(1);
    }) << true;
    QTest::newRow("a row on top, the rest in id order") << RowChange([](CellTable& t, auto& ids) {
        t.permuteRows(0, std::vector<int>{3, 0, 1, 2});
        t.putRowsInIdOrder(1);
        ids = {2, 0, 1};
        for (uint32_t id = 3; id <= 50; ++id)
            ids.push_back(id);
    }) << true;
    QTest::newRow("last rows on top, then in id order") << RowChange([](CellTable& t, auto& ids) {
        // ids 48, 49 on top: a run on top of ids 0 on, as a header row is
        std::vector<int> moved{49, 50, 0};
        for (int r = 1; r <= 48; ++r)
            moved.push_back(r);
        t.permuteRows(0, moved);
        t.putRowsInIdOrder(2);
        ids = {48, 49};
        for (uint32_t id = 0; id <= 47; ++id)
            ids.push_back(id);
        ids.push_back(50);
    }) << true;
}

void TestCellTable::rowOrderMadeAtFirstChange() {
    QFETCH(RowChange, change);
    QFETCH(bool, made);
    constexpr int kRows = 50;
    QByteArray bytes;
    for (int r = 0; r < kRows; ++r)
        bytes += QByteArray::number(r) + ";x\r\n";
    CellTable t = loaded(bytes);
    QCOMPARE(t.rowOrderBytes(), 0);
    t.insertRows(0, 1);  // the header row, as the grid puts it
    t.setText(0, 0, QStringLiteral("header"));
    std::vector<uint32_t> ids{uint32_t(kRows)};
    for (int r = 0; r < kRows; ++r)
        ids.push_back(uint32_t(r));
    QCOMPARE(t.rowOrderBytes(), 0);

    change(t, ids);
    QCOMPARE(t.rowOrderBytes() > 0, made);
    QCOMPARE(t.rowCount(), int(ids.size()));
    std::vector<uint32_t> got;
    for (int r = 0; r < t.rowCount(); ++r) {
        got.push_back(t.rowId(r));
        const QString expected = ids[size_t(r)] == uint32_t(kRows) ? QStringLiteral("header")
                                 : ids[size_t(r)] < uint32_t(kRows)
                                     ? QString::number(ids[size_t(r)])
                                     : QString();
        QCOMPARE(t.text(r, 0), expected);
    }
    QCOMPARE(got, ids);
    // every row found by its id, and ids of no row found nowhere
    std::vector<uint32_t> wanted = ids;
    for (const uint32_t missing : {uint32_t(kRows - 1), uint32_t(kRows + 1), t.rowIdBound()})
        if (std::find(ids.begin(), ids.end(), missing) == ids.end())
            wanted.push_back(missing);
    const std::vector<int> rows = t.rowsOfIds(wanted);
    for (size_t i = 0; i < wanted.size(); ++i)
        QCOMPARE(rows[i], i < ids.size() ? int(i) : -1);
    int row = 0;
    t.forEachInColumn(0, 0, t.rowCount() - 1, [&](int r, const CellText& text) {
        row = r;
        return text.toString() == t.text(r, 0);
    });
    QCOMPARE(row, t.rowCount() - 1);
    // the same rows on, after a change that makes the order
    std::vector<int> reversed(size_t(t.rowCount() - 1));
    std::iota(reversed.rbegin(), reversed.rend(), 0);
    t.permuteRows(1, reversed);
    std::reverse(ids.begin() + 1, ids.end());
    for (int r = 0; r < t.rowCount(); ++r)
        QCOMPARE(t.rowId(r), ids[size_t(r)]);
}

// A row order taken out keeps each id in as many bits as the largest id
// needs, and comes back whole, also when ids given since need more.
void TestCellTable::takenOrdersRoundTrip_data() {
    QTest::addColumn<int>("rows");
    QTest::newRow("2 rows") << 2;
    for (const int bits : {2, 7, 8, 15, 16, 20}) {
        for (const int more : {-1, 0, 1})
            QTest::addRow("2^%d%+d rows", bits, more) << (1 << bits) + more;
    }
}

void TestCellTable::takenOrdersRoundTrip() {
    QFETCH(int, rows);
    CellTable t;
    t.setRowCount(rows);
    std::vector<uint32_t> ids(static_cast<size_t>(rows));
    std::iota(ids.begin(), ids.end(), 0u);
    std::vector<int> reversed(static_cast<size_t>(rows));
    std::iota(reversed.rbegin(), reversed.rend(), 0);
    CellTable::TakenOrder kept = t.rowOrder();
    t.permuteRows(0, reversed);
    const int bits = std::max(1, int(std::bit_width(uint32_t(rows - 1))));
    QVERIFY2(kept.bytes() <= qsizetype(rows) * bits / 8 + 16,
             qPrintable(QString::number(kept.bytes())));
    const auto idsNow = [&] {
        std::vector<uint32_t> got(size_t(t.rowCount()));
        for (int r = 0; r < t.rowCount(); ++r)
            got[size_t(r)] = t.rowId(r);
        return got;
    };
    QVERIFY(t.exchangeRowOrder(kept));
    QVERIFY(idsNow() == ids);
    QVERIFY(t.exchangeRowOrder(kept));
    QVERIFY(idsNow() == std::vector<uint32_t>(ids.rbegin(), ids.rend()));
    // its packed bits, kept elsewhere, make the same order again; a fill
    // that fails, or a width no order has, makes none
    const QByteArray packed = kept.packed().toByteArray();
    QCOMPARE(packed.size(), qsizetype((size_t(rows) * size_t(bits) + 7) / 8));
    const size_t n = kept.idCount();
    const auto fillFrom = [](QByteArrayView bytes) {
        return [bytes](char* into, qsizetype size) {
            if (size != bytes.size())
                return false;
            std::memcpy(into, bytes.data(), size_t(size));
            return true;
        };
    };
    for (const auto& [bytes, width] :
         {std::pair(packed.chopped(1), kept.idWidth()), std::pair(packed + '\0', kept.idWidth()),
          std::pair(packed, 0u), std::pair(packed, 33u)})
        QVERIFY(CellTable::TakenOrder(n, width, fillFrom(bytes)).isEmpty());
    CellTable::TakenOrder copy(n, kept.idWidth(), fillFrom(packed));
    QVERIFY(t.exchangeRowOrder(copy));
    QVERIFY(idsNow() == ids);
    QVERIFY(t.exchangeRowOrder(copy));
    // a new row whose id needs one bit more than the kept order's, in place
    // of another: the order taken back holds it
    t.insertRows(rows, 1);
    CellTable::TakenRow gone = t.takeRow(0);
    const std::vector<uint32_t> withNew = idsNow();
    QVERIFY(t.exchangeRowOrder(kept));
    QVERIFY(idsNow() == ids);
    QVERIFY(t.exchangeRowOrder(kept));
    QVERIFY(idsNow() == withNew);
    QCOMPARE(t.rowId(rows - 1), uint32_t(rows));
    t.dropTakenRow(gone);
}

#include "test_cell_table.moc"
