// The search's matching rule on bytes against the same rule on UTF-16, and
// its pass over a journal's bytes against a load of the same bytes: the
// same cells found at the same rows and columns.
#include <QRandomGenerator>
#include <QTest>
#include <atomic>

#include "cp1251.h"
#include "journal_find.h"
#include "journal_format.h"
#include "text_match.h"

namespace {

using Where = text_match::Where;

// Random texts over an alphabet that holds every kind of letter the rule
// tells apart or merges, and the journal's separators.
const QString kAlphabet = QStringLiteral("aAbBcCoOаАбБсСоОеЕёЁжЖ01 ;\r\n");

QString randomText(QRandomGenerator& random, int maxLength, bool separators) {
    const int length = int(random.bounded(maxLength + 1));
    const int letters = int(kAlphabet.size()) - (separators ? 0 : 3);
    QString out;
    for (int i = 0; i < length; ++i)
        out += kAlphabet[int(random.bounded(letters))];
    return out;
}

struct Cell {
    int record;
    int field;
    QString text;
    bool operator==(const Cell&) const = default;
};

// What a load gives and the matcher takes, cell by cell.
QList<Cell> matchedByLoad(const QByteArray& bytes, const TextMatcher& matcher) {
    QList<Cell> out;
    const CellTable table = readJournal(bytes, 0);
    for (int r = 0; r < table.rowCount(); ++r) {
        for (int c = 0; c < table.columnCount(); ++c) {
            if (matcher.matches(table.cellText(r, c)))
                out.append(Cell{r, c, table.text(r, c)});
        }
    }
    return out;
}

QList<Cell> found(const QByteArray& bytes, const TextMatcher& matcher) {
    QList<Cell> out;
    findInJournal(bytes, matcher, [&](const JournalCellFound& cell) {
        out.append(Cell{cell.record, cell.field,
                        cp1251::decode(QByteArrayView(bytes).sliced(cell.offset, cell.length))});
        return true;
    });
    return out;
}

}  // namespace

namespace QTest {
template <>
char* toString(const Cell& cell) {
    return QTest::toString(
        QStringLiteral("(%1, %2, %3)").arg(cell.record).arg(cell.field).arg(cell.text));
}
}  // namespace QTest

class TestTextMatch : public QObject {
    Q_OBJECT

  private slots:
    void bytesMatchAsText();
    void journalPassFindsWhatALoadHolds_data();
    void journalPassFindsWhatALoadHolds();
    void journalPassEnds();
    void separatorsInTheQueryMatchNoByteText();
};

// Every byte text answers as its decoded text does, long enough for the
// sixteen-byte steps to run.
void TestTextMatch::bytesMatchAsText() {
    QRandomGenerator random(7);
    for (int i = 0; i < 20000; ++i) {
        const QString text = randomText(random, 60, false);
        const QString query = randomText(random, 3, false);
        const QByteArray bytes = cp1251::encodeLossy(text);
        for (const Where where : {Where::Anywhere, Where::Start}) {
            const TextMatcher matcher(query, where);
            QVERIFY2(matcher.matches(QByteArrayView(bytes)) == matcher.matches(QStringView(text)),
                     qPrintable(QStringLiteral("«%1» in «%2»").arg(query, text)));
        }
    }
}

void TestTextMatch::journalPassFindsWhatALoadHolds_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("query");
    QTest::addColumn<int>("matches");  // -1: not checked
    const auto cp = [](const char* text) { return cp1251::encodeLossy(QString::fromUtf8(text)); };
    QTest::newRow("lone CR and LF end lines") << cp("аб;в\rаб\nб;аб") << "аб" << 3;
    QTest::newRow("CR LF once") << cp("x;\r\nаб;\r\n\r\nаб") << "АБ" << 2;
    QTest::newRow("no line end at the end") << cp("а;б;ёж") << "еж" << 1;
    QTest::newRow("empty fields") << cp(";;;ab;;") << "b" << 1;
    QTest::newRow("two matches, one cell") << cp("abab;ab") << "ab" << 2;
    QTest::newRow("long cell") << QByteArray(100, 'x') + cp(";Ёж") + QByteArray(50, 'x') << "ЕЖ"
                               << 1;
    QTest::newRow("nothing") << QByteArray() << "a" << 0;
    QRandomGenerator random(11);
    for (int i = 0; i < 300; ++i) {
        const QString text = randomText(random, 400, true);
        QTest::addRow("random %d", i)
            << cp1251::encodeLossy(text) << randomText(random, 2, false) << -1;
    }
}

void TestTextMatch::journalPassFindsWhatALoadHolds() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, query);
    QFETCH(int, matches);
    for (const Where where : {Where::Anywhere, Where::Start}) {
        const TextMatcher matcher(query, where);
        const QList<Cell> expected = matchedByLoad(bytes, matcher);
        QCOMPARE(found(bytes, matcher), expected);
        if (matches >= 0 && where == Where::Anywhere)
            QCOMPARE(expected.size(), matches);
    }
}

void TestTextMatch::journalPassEnds() {
    QByteArray bytes;
    for (int r = 0; r < 10000; ++r)
        bytes += "ab;cd;ab\r\n";
    const TextMatcher matcher(u"ab", Where::Anywhere);
    int calls = 0;
    QVERIFY(!findInJournal(bytes, matcher, [&](const JournalCellFound&) { return ++calls < 3; }));
    QCOMPARE(calls, 3);
    std::atomic<bool> stop{true};
    calls = 0;
    QVERIFY(!findInJournal(
        bytes, matcher, [&](const JournalCellFound&) { return ++calls > 0; }, &stop));
    // the line under way is finished, no other
    QVERIFY(calls <= 2);
    stop = false;
    calls = 0;
    QVERIFY(findInJournal(
        bytes, matcher, [&](const JournalCellFound&) { return ++calls > 0; }, &stop));
    QCOMPARE(calls, 20000);
}

void TestTextMatch::separatorsInTheQueryMatchNoByteText() {
    for (const QString& query :
         {QStringLiteral("a;b"), QStringLiteral("a\nb"), QStringLiteral(";")}) {
        const TextMatcher matcher(query, Where::Anywhere);
        QVERIFY(!matcher.bytesCanMatch());
        QVERIFY(found("a;b\na\nb;", matcher).isEmpty());
        // a text kept as UTF-16 may hold them
        QVERIFY(matcher.matches(QStringView(QStringLiteral("xA;B a\nBy"))));
    }
}

QTEST_APPLESS_MAIN(TestTextMatch)
#include "test_text_match.moc"
