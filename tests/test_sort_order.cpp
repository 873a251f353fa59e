/*
 * Checks the cell order from sort_order against expected results, against itself and against
 * referenceCompareTexts from the test support. compareCellTexts is tested pair by pair for sign,
 * antisymmetry and agreement with the reference. sortedRowOrder is tested on single and multiple
 * key columns, sub-ranges, byte and wide cells, empty ranges, large seeded random tables and small
 * scratch sizes, always against a std::stable_sort under compareCellTexts. sortRows is checked to
 * permute a table in place by row ids, and exchangeRowOrder with the returned order must restore
 * the rows. The last test compares every pair built from a set of pieces with the written rule.
 */
#include <QTest>
#include <algorithm>
#include <numeric>
#include <tuple>

#include "cell_table.h"
#include "cp1251.h"
#include "reference_sort.h"
#include "sort_order.h"

namespace {

// Turns any comparison result into -1, 0 or 1. The compare functions may return any magnitude,
// while the expected values are signs.
int sign(int v) {
    return (v > 0) - (v < 0);
}

// One column of texts, one row each.
CellTable columnTable(const QStringList& texts) {
    // Row r of the one-column table holds texts[r], so a row index equals the text's index in the
    // list.
    CellTable t;
    t.setColumnCount(1);
    t.setRowCount(int(texts.size()));
    for (int r = 0; r < texts.size(); ++r)
        t.setText(r, 0, texts[r]);
    return t;
}

// Rows of cells separated by '|'.
CellTable rowsTable(const QStringList& rows) {
    // The column count is that of the longest row. Shorter rows leave their last cells unset, and
    // the "missing cells are empty" case expects these to sort like empty cells.
    int columns = 0;
    for (const QString& row : rows)
        columns = std::max(columns, int(row.split('|').size()));
    CellTable t;
    t.setColumnCount(columns);
    t.setRowCount(int(rows.size()));
    for (int r = 0; r < rows.size(); ++r) {
        const QStringList cells = rows[r].split('|');
        for (int c = 0; c < cells.size(); ++c)
            t.setText(r, c, cells[c]);
    }
    return t;
}

// Copies the sort result into a QList so that QCOMPARE can match it against the expected
// QList<int> values.
QList<int> toList(const std::vector<int>& v) {
    return QList<int>(v.begin(), v.end());
}

// The stable order of texts under compareCellTexts.
QList<int> orderByCompare(const QStringList& texts) {
    // Sorts the indexes 0..n-1 by their texts. Because std::stable_sort is used, texts that
    // compare equal keep their input order, the tie rule every table sort here is held to.
    QList<int> order(texts.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](int a, int b) { return compareCellTexts(texts[a], texts[b]) < 0; });
    return order;
}

const QString kCheck = QStringLiteral("\u2713");  // not in Windows-1251: such a cell is wide

// A small fixed generator for the large tables.
struct Random {
    // The state must be seeded before use. Each seed gives a fixed sequence, which keeps every
    // failing case repeatable.
    quint64 state;
    int below(int n) {
        // A 64-bit linear congruential step. below then takes the high bits (state >> 33), because
        // the low bits of such a generator repeat on short cycles. The modulo maps the result into
        // 0..n-1, so n must be positive.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return int((state >> 33) % quint64(n));
    }
    template <typename T>
    const T& pick(const QList<T>& list) {
        // Draws one element of the list; an empty list would make below divide by zero.
        return list[below(int(list.size()))];
    }
};

// The kinds of generated cell. largeTables_data stores them as ints, one per column.
enum class Cells { Mixed, Numbers, Dates, Names, LongTexts, FewValues };

// Builds one random cell of the given kind, drawing every choice from the generator passed in. The
// same seed therefore yields the same texts.
QString randomCell(Cells kind, Random& random) {
    static const QStringList names{"Иванов",  "иванова", "ЁЛКИН", "Елкин",   "ёлкин",  "Ежов",
                                   "Яковлев", "abc",     "ABD",   "Фёдоров", "федоров"};
    static const QStringList tails{"",       " ",      "а",      "Ё",      "е", "z",
                                   "\u0100", "\u0101", "\u2713", "\u00e9", "1", "ъ"};
    switch (kind) {
        case Cells::Mixed:
            // Each of the four branches is taken a quarter of the time. The names branch returns
            // an empty cell in a quarter of its own cases.
            switch (random.below(4)) {
                case 0:
                    return randomCell(Cells::Numbers, random);
                case 1:
                    return randomCell(Cells::Dates, random);
                case 2:
                    return random.below(4) == 0 ? QString() : randomCell(Cells::Names, random);
                default:
                    return randomCell(Cells::LongTexts, random);
            }
        case Cells::Numbers: {
            // The value is -1000..999. A third of the cells get a comma or dot fraction. A fifth
            // get "00" after any sign, for example -7 becomes "-007". An eighth are padded with
            // one space each side. All of these forms must still sort as numbers.
            QString n = QString::number(random.below(2000) - 1000);
            if (random.below(3) == 0)
                n += (random.below(2) ? "," : ".") + QString::number(random.below(100));
            if (random.below(5) == 0)
                n.insert(n.startsWith('-') ? 1 : 0, "00");
            if (random.below(8) == 0)
                n = " " + n + " ";
            return n;
        }
        case Cells::Dates: {
            // The day 1..31 is drawn independently of the month, so invalid dates such as 31.02
            // occur and must sort as text. full chooses zero padding to two digits: 1.2.2009
            // against 01.02.2009.
            const int day = 1 + random.below(31), month = 1 + random.below(12);
            const int year = 2008 + random.below(3);
            const bool full = random.below(2);
            return QStringLiteral("%1.%2.%3")
                .arg(day, full ? 2 : 1, 10, QLatin1Char('0'))
                .arg(month, full ? 2 : 1, 10, QLatin1Char('0'))
                .arg(year);
        }
        case Cells::Names:
            return random.pick(names) + random.pick(tails);
        case Cells::LongTexts: {
            // long equal stretches, so that texts differ far in or not at all
            QString t = "Длинная общая часть " + random.pick(names);
            const int pieces = random.below(4);
            for (int i = 0; i < pieces; ++i)
                t += random.pick(tails) + random.pick(names);
            // A third of the texts are upper-cased, which the comparison must ignore.
            return random.below(3) == 0 ? t.toUpper() : t;
        }
        case Cells::FewValues:
            // Seven values only, so long columns are full of ties for the later key columns to
            // break.
            return random.pick(QStringList{"", "1", "01.01.2009", "а", "А", "б", kCheck});
    }
    // Returned only if kind matches none of the cases above.
    return {};
}

}  // namespace

class TestSortOrder : public QObject {
    Q_OBJECT

  private slots:
    void compare_data();
    void compare();
    void sortColumn_data();
    void sortColumn();
    void multipleColumns_data();
    void multipleColumns();
    void subRange_data();
    void subRange();
    void wideCells_data();
    void wideCells();
    void byteAndWideWeighAlike();
    void degenerateRanges_data();
    void degenerateRanges();
    void largeTables_data();
    void largeTables();
    void sortedInPieces_data();
    void sortedInPieces();
    void numberedTexts();
    void agreesWithTheWrittenRule();
};

// expected is the sign of compareCellTexts(a, b). Rows that compare against "01.01.2099" or
// "31.12.2099" show that a malformed form falls to text, because text sorts after every date.
void TestSortOrder::compare_data() {
    QTest::addColumn<QString>("a");
    QTest::addColumn<QString>("b");
    QTest::addColumn<int>("expected");

    // numbers
    QTest::newRow("2 < 10") << "2"
                            << "10" << -1;
    QTest::newRow("negative < positive") << "-3"
                                         << "2" << -1;
    QTest::newRow("-10 < -3") << "-10"
                              << "-3" << -1;
    QTest::newRow("comma decimal < dot decimal") << "3,5"
                                                 << "3.6" << -1;
    QTest::newRow("comma equals dot") << "3,5"
                                      << "3.5" << 0;
    QTest::newRow("decimal between integers") << "1,5"
                                              << "2" << -1;
    // The leading zeros are dropped and values compared: 123456789 > 123456788, so the result is
    // 1.
    QTest::newRow("leading zeros are value") << "000123456789"
                                             << "123456788" << 1;
    QTest::newRow("leading zeros equal") << "000123456789"
                                         << "123456789" << 0;
    QTest::newRow("surrounding spaces") << " 7 "
                                        << "7" << 0;
    QTest::newRow("plus sign") << "+5"
                               << "5" << 0;
    QTest::newRow("minus zero") << "-0"
                                << "0" << 0;
    QTest::newRow("no whole digits") << ",5"
                                     << "1" << -1;
    QTest::newRow("no fraction digits") << "5."
                                        << "5" << 0;
    // The texts first differ at the 16th fraction digit, 6 against 7, which gives -1.
    QTest::newRow("many fraction digits") << "0,12345678901234567"
                                          << "0,1234567890123457" << -1;
    QTest::newRow("tiny fraction") << "0.00000000000000000000000001"
                                   << "0" << 1;
    QTest::newRow("negative decimals") << "-2,75"
                                       << "-2,5" << -1;
    // numbers with their thousands grouped
    QTest::newRow("grouped after smaller") << "1 500,00"
                                           << "753" << 1;
    QTest::newRow("grouped before larger") << "1 500,00"
                                           << "11987" << -1;
    QTest::newRow("grouped equals plain") << "12 345 678"
                                          << "12345678" << 0;
    QTest::newRow("no-break space groups") << QString::fromUtf16(u"1\u00a0500") << "1500" << 0;
    QTest::newRow("narrow no-break space groups")
        << QString::fromUtf16(u"1\u202f500,5") << "1500,5" << 0;
    QTest::newRow("grouped negative") << "-1 500"
                                      << "-1000" << -1;
    QTest::newRow("grouped long equals plain") << "123 456 789 012 345 678"
                                               << "123456789012345678" << 0;
    QTest::newRow("grouped long before larger") << "123 456 789 012 345 678"
                                                << "123456789012345678000" << -1;
    // Grouping counts as a number only with groups of exactly three digits after the first, single
    // spaces, no grouped fraction and no space after the sign. Each row in this block breaks one
    // of these conditions.
    QTest::newRow("group of two is text") << "12 34"
                                          << "01.01.2099" << 1;
    QTest::newRow("group of four is text") << "1 5000"
                                           << "01.01.2099" << 1;
    QTest::newRow("first group of four is text") << "1500 000"
                                                 << "01.01.2099" << 1;
    QTest::newRow("two spaces is text") << "1  500"
                                        << "01.01.2099" << 1;
    QTest::newRow("grouped fraction is text") << "1,500 000"
                                              << "01.01.2099" << 1;
    QTest::newRow("space before the sign is text") << "- 1 500"
                                                   << "01.01.2099" << 1;
    // dates
    QTest::newRow("year before day") << "01.01.2010"
                                     << "02.01.2009" << 1;
    QTest::newRow("month before day") << "31.01.2009"
                                      << "01.02.2009" << -1;
    QTest::newRow("short form equals full") << "1.2.2009"
                                            << "01.02.2009" << 0;
    QTest::newRow("short form ordered") << "9.2.2009"
                                        << "10.1.2009" << 1;
    QTest::newRow("leap day") << "29.02.2008"
                              << "01.03.2008" << -1;
    QTest::newRow("century leap day") << "29.02.2000"
                                      << "1.3.2000" << -1;
    QTest::newRow("date with surrounding spaces") << " 1.2.2009 "
                                                  << "01.02.2009" << 0;
    QTest::newRow("date with the year mark") << "10.12.2026г."
                                             << "10.12.2026" << 0;
    QTest::newRow("year mark after a space") << " 10.12.2026 г. "
                                             << "10.12.2026" << 0;
    QTest::newRow("year mark without its dot") << "9.12.2026Г"
                                               << "10.12.2026" << -1;
    QTest::newRow("date with no-break spaces")
        << QString::fromUtf16(u"\u00a008.12.2026") << "08.12.2026" << 0;
    QTest::newRow("year mark after a number is text") << "2026г."
                                                      << "01.01.2099" << 1;
    QTest::newRow("year word is text") << "10.12.2026 год"
                                       << "01.01.2099" << 1;
    QTest::newRow("far years") << "31.12.1899"
                               << "1.1.2100" << -1;
    // dates that are not
    QTest::newRow("31 February is text") << "31.02.2009"
                                         << "01.01.2099" << 1;
    QTest::newRow("29 February not leap is text") << "29.02.2009"
                                                  << "a" << -1;
    // 1900 is not a leap year, so 29.02.1900 is text and sorts after even 31.12.9999.
    QTest::newRow("1900 not leap") << "29.02.1900"
                                   << "31.12.9999" << 1;
    QTest::newRow("month 13 is text") << "1.13.2009"
                                      << "01.01.2099" << 1;
    QTest::newRow("two-digit year is text") << "01.01.09"
                                            << "31.12.2099" << 1;
    QTest::newRow("three-digit day is text") << "001.01.2009"
                                             << "31.12.2099" << 1;
    QTest::newRow("invalid date as text") << "31.02.2009"
                                          << "4" << 1;
    // mixed classes
    QTest::newRow("empty < number") << ""
                                    << "-5" << -1;
    QTest::newRow("number < date") << "99999999"
                                   << "01.01.1900" << -1;
    // "1.2" is a decimal number and "1.2.2009" is a date, so the class decides the order and not
    // the digits.
    QTest::newRow("decimal number < date") << "1.2"
                                           << "1.2.2009" << -1;
    QTest::newRow("date < text") << "31.12.9999"
                                 << "!" << -1;
    QTest::newRow("number < text") << "5"
                                   << "abc" << -1;
    QTest::newRow("text with digits") << "10 штук"
                                      << "2" << 1;
    QTest::newRow("two separators is text") << "1,2,3"
                                            << "01.01.2099" << 1;
    QTest::newRow("lone sign is text") << "-"
                                       << "01.01.2099" << 1;
    QTest::newRow("lone separator is text") << "."
                                            << "01.01.2099" << 1;
    QTest::newRow("spaced sign is text") << "- 5"
                                         << "01.01.2099" << 1;
    QTest::newRow("empty equals empty") << ""
                                        << "" << 0;
    QTest::newRow("space is text") << " "
                                   << "01.01.2099" << 1;
    // text
    QTest::newRow("apricot < apple") << "абрикос"
                                     << "Яблоко" << -1;
    QTest::newRow("case ignored cyrillic") << "Ель"
                                           << "ель" << 0;
    // ё weighs the same as е. That is why "ёж" comes before "жук" and why "Ёж" against "ежик"
    // falls back to the shorter text first.
    QTest::newRow("yo as ye") << "ёж"
                              << "еж" << 0;
    QTest::newRow("capital yo as ye") << "Ёж"
                                      << "ежик" << -1;
    QTest::newRow("yo before later letter") << "ёлка"
                                            << "ель" << -1;
    QTest::newRow("ye word vs Yo word") << "ель"
                                        << "Ёлка" << 1;
    QTest::newRow("yo after zhe word") << "ёлка"
                                       << "ежевика" << 1;
    QTest::newRow("yo not after ya") << "ёж"
                                     << "жук" << -1;
    // Latin letters come before Cyrillic ones whatever their case.
    QTest::newRow("latin before cyrillic") << "zebra"
                                           << "апельсин" << -1;
    QTest::newRow("capital latin before cyrillic") << "ZEBRA"
                                                   << "Апельсин" << -1;
    QTest::newRow("case ignored latin") << "Apple"
                                        << "apple" << 0;
    QTest::newRow("B after a") << "B"
                               << "a" << 1;
    QTest::newRow("prefix first") << "abc"
                                  << "abcd" << -1;
    // The only difference, "Петрович" against "Павлович" (е against а), lies past the eighth
    // letter and still decides the order.
    QTest::newRow("difference past eight letters") << "Иванов Иван Петрович"
                                                   << "иванов иван Павлович" << 1;
    QTest::newRow("equal past eight letters") << "ИВАНОВ ИВАН ПЕТРОВИЧ"
                                              << "Иванов Иван Петрович" << 0;
    // A space sorts before letters, so the leading space puts " я" before "а".
    QTest::newRow("leading space") << " я"
                                   << "а" << -1;
    // The wide text is equal to "ЕЛКА" up to its length, so the longer one sorts after it.
    QTest::newRow("wide text") << "ёлка" + kCheck << "ЕЛКА" << 1;
    QTest::newRow("wide text case") << "ЁЛКА" + kCheck << "елка" + kCheck << 0;
    // texts holding numbers: the numbers by value
    QTest::newRow("contract 2 < 10") << "2/26"
                                     << "10/26" << -1;
    QTest::newRow("contract 10 < 100") << "10/26"
                                       << "100/26" << -1;
    QTest::newRow("same number, then the rest") << "1/26"
                                                << "1/25" << 1;
    QTest::newRow("number in the middle") << "дом 9, кв. 1"
                                          << "Дом 10, кв. 1" << -1;
    QTest::newRow("leading zeros ignored") << "дог. 007"
                                           << "ДОГ. 7" << 0;
    QTest::newRow("zero and zeros") << "a0"
                                    << "a000" << 0;
    QTest::newRow("shorter number first") << "1x"
                                          << "12x" << -1;
    QTest::newRow("number, then letters") << "x10"
                                          << "x9y" << 1;
    // In text, nothing comes before a digit, and a digit comes before a letter but after a space.
    QTest::newRow("text before its number") << "x"
                                            << "x1" << -1;
    QTest::newRow("digit before letter") << "x1"
                                         << "xa" << -1;
    QTest::newRow("digit after space") << "x1"
                                       << "x " << 1;
    QTest::newRow("number past eight letters") << "Абвгдежзи 25"
                                               << "абвгдежзи 3" << 1;
    // The digit run starts at the eighth character and its value still decides: 12 > 9.
    QTest::newRow("number at the chunk's end") << "abcdefg12"
                                               << "abcdefg9" << 1;
    // 300 ones against 257 digits: the longer run is greater. In the next row both runs have 300
    // digits and the last digit, 1 against 2, decides.
    QTest::newRow("long numbers by length")
        << "№" + QString(300, '1') << "№9" + QString(256, '9') << 1;
    QTest::newRow("long numbers by digits")
        << "№" + QString(300, '1') << "№" + QString(299, '1') + "2" << -1;
    QTest::newRow("numbers in a wide text") << "2 шт." + kCheck << "10 шт." + kCheck << -1;
    QTest::newRow("wide text before cyrillic") << QStringLiteral("\u0100") << "а" << -1;
    QTest::newRow("wide text after latin") << QStringLiteral("\u0101") << "zz" << 1;
    // a line break is no space: a number with one is text
    QTest::newRow("number and a line break") << "1212\n"
                                             << "12Ж" << 1;
}

// Each row must give the expected sign both ways round and 0 against itself. On a two-row table,
// sortedRowOrder swaps the rows only when the first is greater; equal rows keep {0, 1} in either
// input order.
void TestSortOrder::compare() {
    QFETCH(QString, a);
    QFETCH(QString, b);
    QFETCH(int, expected);
    QCOMPARE(sign(compareCellTexts(a, b)), expected);
    QCOMPARE(sign(compareCellTexts(b, a)), -expected);
    QCOMPARE(compareCellTexts(a, a), 0);
    // and the plain key of the written rule agrees
    QCOMPARE(sign(referenceCompareTexts(a, b)), expected);

    // the table's order agrees, whichever row comes first
    const CellTable t = columnTable({a, b});
    const QList<int> kept{0, 1}, swappedOrder{1, 0};
    QCOMPARE(toList(sortedRowOrder(t, 0, 2, 0, 0)), expected > 0 ? swappedOrder : kept);
    const CellTable swapped = columnTable({b, a});
    QCOMPARE(toList(sortedRowOrder(swapped, 0, 2, 0, 0)), expected < 0 ? swappedOrder : kept);
}

void TestSortOrder::sortColumn_data() {
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QList<int>>("expected");

    QTest::newRow("numbers") << QStringList{"10", "2", "-3", "3,5", "3.25", "007", "-10"}
                             << QList<int>{6, 2, 1, 4, 3, 5, 0};
    QTest::newRow("serials") << QStringList{"000123456789", "000000000010", "100000000000",
                                            "000000000009"}
                             << QList<int>{3, 1, 0, 2};
    QTest::newRow("dates") << QStringList{"01.01.2010", "02.01.2009", "1.2.2009", "15.12.2008",
                                          "31.1.2009"}
                           << QList<int>{3, 1, 4, 2, 0};
    QTest::newRow("invalid date among dates")
        << QStringList{"31.02.2009", "01.03.2009", "28.02.2009"} << QList<int>{2, 1, 0};
    QTest::newRow("classes") << QStringList{"текст", "01.01.2000", "", "42", "abc", "", "-1"}
                             << QList<int>{2, 5, 6, 3, 1, 4, 0};
    QTest::newRow("russian") << QStringList{"Яблоко", "абрикос", "Ель", "ёлка", "Ежевика", "банан"}
                             << QList<int>{1, 5, 4, 3, 2, 0};
    // Equal texts keep input order: A (1) before a (2), b (0) before B (3). The four forms of е
    // and ё tie and stay as 4, 5, 6, 7.
    QTest::newRow("equal ignoring case stable")
        << QStringList{"b", "A", "a", "B", "ё", "Е", "е", "Ё"}
        << QList<int>{1, 2, 0, 3, 4, 5, 6, 7};
    QTest::newRow("equal numbers stable")
        << QStringList{"5", " 5", "+5", "5,0", "4", "5.", "005"} << QList<int>{4, 0, 1, 2, 3, 5, 6};
    QTest::newRow("equal dates stable")
        << QStringList{"1.2.2009", "01.02.2009", "1.02.2009", "31.01.2009", "01.2.2009"}
        << QList<int>{3, 0, 1, 2, 4};
    // The empties at 1, 2 and 4 come first, then "1" at 3, then the text "x".
    QTest::newRow("empties stable")
        << QStringList{"x", "", "", "1", ""} << QList<int>{1, 2, 4, 3, 0};
    QTest::newRow("long names") << QStringList{"Петров Пётр Петрович", "Петров Пётр Павлович",
                                               "петров пётр", "ПЕТРОВ ПЕТР ПАВЛОВИЧ"}
                                << QList<int>{2, 1, 3, 0};
    QTest::newRow("already sorted")
        << QStringList{"", "1", "01.01.2001", "а"} << QList<int>{0, 1, 2, 3};
    QTest::newRow("contract numbers")
        << QStringList{"100/26", "10/26", "2/26", "1/26", "1/25"} << QList<int>{4, 3, 2, 1, 0};
    QTest::newRow("sums as people write them")
        << QStringList{"11987", "1 500,00", "753", QString::fromUtf16(u"2\u00a0000")}
        << QList<int>{2, 1, 3, 0};
    QTest::newRow("dates as people write them")
        << QStringList{"10.12.2026г.", " 08.12.2026", "09.12.2026 г.", "текст"}
        << QList<int>{1, 2, 0, 3};
    QTest::newRow("reversed") << QStringList{"я", "ю", "э", "ь", "ы", "ъ", "щ"}
                              << QList<int>{6, 5, 4, 3, 2, 1, 0};
}

// The table sort and the plain stable sort of the texts must both match the expected order.
void TestSortOrder::sortColumn() {
    QFETCH(QStringList, texts);
    QFETCH(QList<int>, expected);
    const CellTable t = columnTable(texts);
    QCOMPARE(toList(sortedRowOrder(t, 0, int(texts.size()), 0, 0)), expected);
    QCOMPARE(orderByCompare(texts), expected);
}

// firstCol..lastCol are the key columns, both ends included. In "name then date", the three Иванов
// rows tie because 1.1.2010 equals 01.01.2010, so they keep input order 1, 3, 4. Adding the number
// column reorders them to 3, 4, 1.
void TestSortOrder::multipleColumns_data() {
    QTest::addColumn<QStringList>("rows");
    QTest::addColumn<int>("firstCol");
    QTest::addColumn<int>("lastCol");
    QTest::addColumn<QList<int>>("expected");

    const QStringList owners{"Петров|02.01.2009|7", "Иванов|01.01.2010|3", "петров|01.01.2009|5",
                             "Иванов|01.01.2010|1", "ИВАНОВ|1.1.2010|2",   "Сидоров||9"};
    QTest::newRow("name then date") << owners << 0 << 1 << QList<int>{1, 3, 4, 2, 0, 5};
    QTest::newRow("name, date, number") << owners << 0 << 2 << QList<int>{3, 4, 1, 2, 0, 5};
    // The empty date of row 5 comes first. Then come 01.01.2009 and 02.01.2009, then the 2010 rows
    // ordered by their numbers 1, 2 and 3.
    QTest::newRow("date then number") << owners << 1 << 2 << QList<int>{5, 2, 0, 3, 4, 1};
    QTest::newRow("one column of several") << owners << 2 << 2 << QList<int>{3, 4, 1, 2, 0, 5};
    // lastCol 7 lies past the three columns and gives the same order as lastCol 2.
    QTest::newRow("later column past the table")
        << owners << 0 << 7 << QList<int>{3, 4, 1, 2, 0, 5};
    QTest::newRow("number ties on text")
        << QStringList{"1|б", "1|А", "0|в", "1|а"} << 0 << 1 << QList<int>{2, 1, 3, 0};
    QTest::newRow("text ties past prefix then number")
        << QStringList{"Длинная фамилия одна|2", "длинная фамилия одна|1", "Длинная фамилия два|3"}
        << 0 << 1 << QList<int>{2, 1, 0};
    QTest::newRow("missing cells are empty")
        << QStringList{"a|2", "a", "a|1"} << 0 << 1 << QList<int>{1, 2, 0};
}

void TestSortOrder::multipleColumns() {
    QFETCH(QStringList, rows);
    QFETCH(int, firstCol);
    QFETCH(int, lastCol);
    QFETCH(QList<int>, expected);
    const CellTable t = rowsTable(rows);
    QCOMPARE(toList(sortedRowOrder(t, 0, int(rows.size()), firstCol, lastCol)), expected);
}

// expected holds indexes relative to first. In "middle", rows 2..5 are "в", a date, "" and "1",
// which sort as 2, 3, 1, 0.
void TestSortOrder::subRange_data() {
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("count");
    QTest::addColumn<QList<int>>("expected");

    const QStringList texts{"я", "5", "в", "01.01.2000", "", "1", "а", "б"};
    QTest::newRow("middle") << texts << 2 << 4 << QList<int>{2, 3, 1, 0};
    QTest::newRow("tail") << texts << 5 << 3 << QList<int>{0, 1, 2};
    QTest::newRow("head") << texts << 0 << 3 << QList<int>{1, 2, 0};
    QTest::newRow("one row") << texts << 3 << 1 << QList<int>{0};
    QTest::newRow("all") << texts << 0 << 8 << QList<int>{4, 5, 1, 3, 6, 7, 2, 0};
}

// sortedRowOrder returns only the order within the range, and permuteRows(first, order) puts row
// first + order[i] at first + i.
void TestSortOrder::subRange() {
    QFETCH(QStringList, texts);
    QFETCH(int, first);
    QFETCH(int, count);
    QFETCH(QList<int>, expected);
    CellTable t = columnTable(texts);
    QCOMPARE(toList(sortedRowOrder(t, first, count, 0, 0)), expected);

    // applied to the table, only the range moves; and so it does sorted in
    // place by the rows' ids, on rows whose ids are not their places, and
    // the order replaced brings them back
    CellTable byIds = columnTable(QStringList(texts.rbegin(), texts.rend()));
    std::vector<int> reversed(static_cast<size_t>(texts.size()));
    std::iota(reversed.rbegin(), reversed.rend(), 0);
    byIds.permuteRows(0, reversed);
    CellTable::TakenOrder replaced;
    // sortRows records the order it replaced. Handing that back to exchangeRowOrder must return
    // true and restore the input order.
    sortRows(byIds, first, count, 0, 0, replaced);
    const std::vector<int> order = sortedRowOrder(t, first, count, 0, 0);
    t.permuteRows(first, order);
    for (int r = 0; r < texts.size(); ++r) {
        const bool inRange = r >= first && r < first + count;
        QCOMPARE(t.text(r, 0), inRange ? texts[first + expected[r - first]] : texts[r]);
        QCOMPARE(byIds.text(r, 0), t.text(r, 0));
        QCOMPARE(byIds.rowId(r),
                 uint32_t(texts.size() - 1) -
                     (inRange ? uint32_t(first + expected[r - first]) : uint32_t(r)));
    }
    QVERIFY(byIds.exchangeRowOrder(replaced));
    for (int r = 0; r < texts.size(); ++r)
        QCOMPARE(byIds.text(r, 0), texts[r]);
}

void TestSortOrder::wideCells_data() {
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QList<int>>("expected");

    // Sorted: Ежевика, then елка and ёлка tied in input order, then the longer Ёлка✓, then ель,
    // since к comes before ь.
    QTest::newRow("yo words") << QStringList{"ель", "Ёлка" + kCheck, "елка", "Ежевика", "ёлка"}
                              << QList<int>{3, 2, 4, 1, 0};
    QTest::newRow("outside character in prefix")
        << QStringList{"ab" + kCheck + "d", "AB" + kCheck + "c", "ab", "abz"}
        << QList<int>{2, 3, 1, 0};
    QTest::newRow("latin outside the code page")
        << QStringList{"а", QStringLiteral("\u0101b"), "zz", QStringLiteral("\u0100a"), "z"}
        << QList<int>{4, 2, 3, 1, 0};
    QTest::newRow("equal wide and byte stable")
        << QStringList{"Ёж" + kCheck, "еж" + kCheck, "ёж", "ЕЖ"} << QList<int>{2, 3, 0, 1};
    QTest::newRow("wide past prefix") << QStringList{"Иванов Иван " + kCheck + "б", "иванов иван а",
                                                     "Иванов Иван " + kCheck + "а"}
                                      << QList<int>{1, 2, 0};
    // With kCheck added, the number and the date become texts and sort after both plain cells.
    // "01.02.2009✓" comes before "12✓" because its first digit run, with its zeros ignored, is
    // worth 1 against 12.
    QTest::newRow("wide number and date")
        << QStringList{"12" + kCheck, "12", "1.2.2009", "01.02.2009" + kCheck}
        << QList<int>{1, 2, 3, 0};
}

// A cell is stored as bytes exactly when its text encodes exactly into Windows-1251.
void TestSortOrder::wideCells() {
    QFETCH(QStringList, texts);
    QFETCH(QList<int>, expected);
    const CellTable t = columnTable(texts);
    for (int r = 0; r < texts.size(); ++r) {
        QByteArray bytes;
        QCOMPARE(!t.cellText(r, 0).isBytes(), !cp1251::encodeExact(texts[r], bytes));
    }
    QCOMPARE(toList(sortedRowOrder(t, 0, int(texts.size()), 0, 0)), expected);
    QCOMPARE(orderByCompare(texts), expected);
}

// Every character of the code page weighs the same in a byte cell, in a wide
// cell and in compareCellTexts: the same characters followed by a byte suffix
// and by a wide one sort alike.
void TestSortOrder::byteAndWideWeighAlike() {
    const auto& decode = cp1251::decodeTable();
    QStringList bytesColumn, wideColumn;
    // an order unlike the code page's
    for (int i = 0; i < 256; ++i) {
        // 167 is odd and so coprime to 256, so b visits every byte once, in an order unlike the
        // code page's. Bytes that decode to U+FFFD have no character and are skipped.
        const int b = (i * 167 + 31) % 256;
        if (decode[size_t(b)] == u'\uFFFD')
            continue;
        const QString c = QChar(decode[size_t(b)]);
        // a text holding a journal separator is kept wide
        if (c == QLatin1String(";") || c == QLatin1String("\r") || c == QLatin1String("\n"))
            continue;
        // The same character gets a "я" suffix, which keeps its cell in bytes, or a kCheck suffix,
        // which makes it wide.
        bytesColumn << c + "я";
        wideColumn << c + kCheck;
    }
    const CellTable bytes = columnTable(bytesColumn);
    const CellTable wide = columnTable(wideColumn);
    for (int r = 0; r < bytesColumn.size(); ++r) {
        QVERIFY(bytes.cellText(r, 0).isBytes());
        QVERIFY(!wide.cellText(r, 0).isBytes());
    }
    const int n = int(bytesColumn.size());
    const QList<int> byBytes = toList(sortedRowOrder(bytes, 0, n, 0, 0));
    QCOMPARE(toList(sortedRowOrder(wide, 0, n, 0, 0)), byBytes);
    QCOMPARE(orderByCompare(bytesColumn), byBytes);
    QCOMPARE(orderByCompare(wideColumn), byBytes);

    // mixed in one column, the characters keep their order, and within
    // characters of one weight the "я" cells come before the wide ones
    const QStringList mixed = bytesColumn + wideColumn;
    const CellTable both = columnTable(mixed);
    const QList<int> order = toList(sortedRowOrder(both, 0, 2 * n, 0, 0));
    QCOMPARE(order, orderByCompare(mixed));
    // p % n maps a row of either half to its character. Consecutive rows must have non-decreasing
    // characters. Where characters tie, either the earlier row is a byte cell or the later one is
    // wide, so all "я" cells precede the wide ones.
    for (int i = 1; i < 2 * n; ++i) {
        const int p = order[i - 1], q = order[i];
        const int c = compareCellTexts(bytesColumn[p % n], bytesColumn[q % n]);
        QVERIFY2(c < 0 || (c == 0 && (p < n || q >= n)), qPrintable(mixed[p] + " " + mixed[q]));
    }
}

// An empty range gives an empty order. firstCol > lastCol, or columns past the table, leave no
// key, and the rows then keep their order.
void TestSortOrder::degenerateRanges_data() {
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("firstCol");
    QTest::addColumn<int>("lastCol");
    QTest::addColumn<QList<int>>("expected");

    QTest::newRow("no rows") << 0 << 0 << 0 << QList<int>{};
    QTest::newRow("no columns") << 3 << 1 << 0 << QList<int>{0, 1, 2};
    QTest::newRow("columns past the table") << 3 << 4 << 6 << QList<int>{0, 1, 2};
}

void TestSortOrder::degenerateRanges() {
    QFETCH(int, count);
    QFETCH(int, firstCol);
    QFETCH(int, lastCol);
    QFETCH(QList<int>, expected);
    const CellTable t = columnTable({"в", "б", "а"});
    QCOMPARE(toList(sortedRowOrder(t, 0, count, firstCol, lastCol)), expected);
}

// Tables large enough for the bulk paths, against a stable sort of the texts
// under compareCellTexts, column by column.
void TestSortOrder::largeTables_data() {
    QTest::addColumn<QList<int>>("columns");  // the kinds of Cells, one a column
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("count");
    QTest::addColumn<quint64>("seed");

    auto kinds = [](std::initializer_list<Cells> cells) {
        QList<int> out;
        for (Cells c : cells)
            out << int(c);
        return out;
    };
    // Each row has its own seed, so each builds a different reproducible table. "many rows" sorts
    // 69990 of 70000 rows, leaving 5 rows untouched at each end.
    QTest::newRow("mixed") << kinds({Cells::Mixed}) << 6000 << 0 << 6000 << quint64(1);
    QTest::newRow("numbers") << kinds({Cells::Numbers}) << 5000 << 0 << 5000 << quint64(2);
    QTest::newRow("dates") << kinds({Cells::Dates}) << 5000 << 0 << 5000 << quint64(3);
    QTest::newRow("names") << kinds({Cells::Names}) << 5000 << 0 << 5000 << quint64(4);
    QTest::newRow("long texts") << kinds({Cells::LongTexts}) << 5000 << 0 << 5000 << quint64(5);
    QTest::newRow("sub-range") << kinds({Cells::Mixed}) << 6000 << 777 << 4000 << quint64(6);
    QTest::newRow("many rows") << kinds({Cells::Mixed}) << 70000 << 5 << 69990 << quint64(9);
    QTest::newRow("three columns") << kinds({Cells::FewValues, Cells::Names, Cells::Numbers})
                                   << 5000 << 0 << 5000 << quint64(7);
    QTest::newRow("ties into long texts")
        << kinds({Cells::FewValues, Cells::LongTexts, Cells::Dates}) << 5000 << 13 << 4900
        << quint64(8);
}

// The table is filled column by column from one generator, and texts records the same values, so
// the expected order can be computed from plain strings.
void TestSortOrder::largeTables() {
    QFETCH(QList<int>, columns);
    QFETCH(int, rows);
    QFETCH(int, first);
    QFETCH(int, count);
    QFETCH(quint64, seed);

    Random random{seed};
    std::vector<QStringList> texts(size_t(columns.size()));
    CellTable t;
    t.setColumnCount(int(columns.size()));
    t.setRowCount(rows);
    for (int c = 0; c < columns.size(); ++c) {
        for (int r = 0; r < rows; ++r) {
            texts[size_t(c)] << randomCell(Cells(columns[c]), random);
            t.setText(r, c, texts[size_t(c)].back());
        }
    }

    QList<int> expected(count);
    std::iota(expected.begin(), expected.end(), 0);
    // This is a stable multi-column reference: the first column that differs decides, and full
    // ties keep input order. a and b are indexes relative to first.
    std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) {
        for (const QStringList& column : texts) {
            if (const int c = compareCellTexts(column[first + a], column[first + b]))
                return c < 0;
        }
        return false;
    });
    QCOMPARE(toList(sortedRowOrder(t, first, count, 0, int(columns.size()) - 1)), expected);

    // sorted in place by the rows' ids, as the header sort does
    CellTable::TakenOrder replaced;
    // Rows outside first..first+count-1 must stay where they were. Column 0 is enough to see where
    // each row went.
    sortRows(t, first, count, 0, int(columns.size()) - 1, replaced);
    for (int r = 0; r < rows; ++r) {
        const int from = r >= first && r < first + count ? first + expected[r - first] : r;
        QCOMPARE(t.text(r, 0), texts[0][from]);
    }
    QVERIFY(t.exchangeRowOrder(replaced));
    for (int r = 0; r < rows; ++r)
        QCOMPARE(t.text(r, 0), texts[0][r]);
}

// Ranges longer than the sort's scratch array are sorted in pieces that are
// then merged, through the scratch array where a run fits in it and by
// exchanging runs where none does. A small scratch array makes small ranges
// go that way: counts about whole pieces, keys tied across the pieces'
// borders, all equal, all of one class, and runs already in order or in
// reverse, against a stable sort under compareCellTexts, on two columns so that
// the rows tied on the first are told apart by the second after the merges.
enum class Pattern { Mixed, FewValues, AllEqual, Ascending, Descending, DescendingTies };

// The counts fall just below, on and just above multiples of the scratch size, so runs end exactly
// on piece borders and one row past them. The fixed count 61 fits none of these forms.
void TestSortOrder::sortedInPieces_data() {
    QTest::addColumn<int>("pattern");
    QTest::addColumn<int>("count");
    QTest::addColumn<int>("scratch");

    const std::initializer_list<std::pair<Pattern, const char*>> patterns = {
        {Pattern::Mixed, "mixed"},           {Pattern::FewValues, "few values"},
        {Pattern::AllEqual, "all equal"},    {Pattern::Ascending, "ascending"},
        {Pattern::Descending, "descending"}, {Pattern::DescendingTies, "descending in threes"}};
    for (const auto& [pattern, name] : patterns) {
        for (const int scratch : {1, 3, 7}) {
            for (const int count :
                 {scratch + 1, 2 * scratch - 1, 2 * scratch, 2 * scratch + 1, 4 * scratch + 3,
                  8 * scratch - 1, 8 * scratch, 8 * scratch + 1, 61}) {
                QTest::addRow("%s, %d rows, scratch %d", name, count, scratch)
                    << int(pattern) << count << scratch;
            }
        }
        // pieces long enough for the radix passes, merged through the
        // scratch array and by exchanges of runs longer than it
        QTest::addRow("%s, radix pieces", name) << int(pattern) << 9001 << 2000;
        QTest::addRow("%s, radix pieces filling the scratch", name) << int(pattern) << 8000 << 2000;
    }
}

void TestSortOrder::sortedInPieces() {
    QFETCH(int, pattern);
    QFETCH(int, count);
    QFETCH(int, scratch);

    // The seed is derived from count and scratch, so each data row is reproducible on its own.
    Random random{quint64(count) * 31 + quint64(scratch)};
    std::vector<QStringList> texts(2);
    for (int r = 0; r < count; ++r) {
        QString key;
        switch (Pattern(pattern)) {
            case Pattern::Mixed:
                key = randomCell(Cells::Mixed, random);
                break;
            case Pattern::FewValues:
                key = randomCell(Cells::FewValues, random);
                break;
            case Pattern::AllEqual:
                key = QStringLiteral("Иванов");
                break;
            case Pattern::Ascending:
                key = QString::number(r);
                break;
            case Pattern::Descending:
                key = QString::number(count - r);
                break;
            // Keys fall in groups of three equal values, descending. With count 7 the values are
            // 2, 2, 1, 1, 1, 0, 0.
            case Pattern::DescendingTies:
                key = QStringLiteral("ключ %1").arg((count - r) / 3);
                break;
        }
        texts[0] << key;
        // A second column with values 0..3 breaks the ties of the first, so a merge that keeps the
        // wrong row from a tie gives a different order.
        texts[1] << QString::number(random.below(4));
    }
    CellTable t;
    t.setColumnCount(2);
    t.setRowCount(count);
    for (int c = 0; c < 2; ++c) {
        for (int r = 0; r < count; ++r)
            t.setText(r, c, texts[size_t(c)][r]);
    }

    QList<int> expected(count);
    std::iota(expected.begin(), expected.end(), 0);
    std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) {
        for (const QStringList& column : texts) {
            if (const int c = compareCellTexts(column[a], column[b]))
                return c < 0;
        }
        return false;
    });
    // The sixth argument sets the scratch size. With column 0 as the only key, the order must not
    // depend on it.
    QCOMPARE(toList(sortedRowOrder(t, 0, count, 0, 1, size_t(scratch))), expected);
    QCOMPARE(toList(sortedRowOrder(t, 0, count, 0, 0, size_t(scratch))),
             toList(sortedRowOrder(t, 0, count, 0, 0)));
}

// Texts made of a word, a number and a second number, against the order of
// those parts: the word (letter case ignored), then the numbers by value.
void TestSortOrder::numberedTexts() {
    // the words in their order; each comes in two letter cases
    const QStringList words{"", "a", "дог. ", "Договор ", "договор №", "№ "};
    Random random{11};
    struct Row {
        int word;
        int number;
        int second;
    };
    std::vector<Row> rows;
    QStringList texts;
    for (int i = 0; i < 20000; ++i) {
        const int word = random.below(int(words.size()));
        // A quarter of the numbers are below 20 and the rest below 200000, so short and long digit
        // runs meet at equal words.
        const int number = random.below(4) == 0 ? random.below(20) : random.below(200000);
        const Row row{word, number, random.below(30)};
        rows.push_back(row);
        QString text = words[row.word];
        if (random.below(2))
            text = text.toUpper();
        // A fifth of the texts get one or two zeros before the number. These must be ignored, as
        // must upper-casing, because the reference order looks only at word index, number and
        // second number.
        if (random.below(5) == 0)
            text += QString(1 + random.below(2), QLatin1Char('0'));
        texts << text + QString::number(row.number) + '/' + QString::number(row.second);
    }
    QList<int> expected(texts.size());
    std::iota(expected.begin(), expected.end(), 0);
    std::stable_sort(expected.begin(), expected.end(), [&](int a, int b) {
        const Row& x = rows[size_t(a)];
        const Row& y = rows[size_t(b)];
        return std::tie(x.word, x.number, x.second) < std::tie(y.word, y.number, y.second);
    });
    const CellTable t = columnTable(texts);
    QCOMPARE(toList(sortedRowOrder(t, 0, int(texts.size()), 0, 0)), expected);
    QCOMPARE(orderByCompare(texts), expected);
}

// Every pair of texts made of up to two pieces (numbers, grouped thousands,
// dates with spaces and the year mark, invalid dates, letters of both cases,
// ё, digits inside text, characters outside the code page) compares as a key
// built plainly from the order's written rule says (tests/support).
void TestSortOrder::agreesWithTheWrittenRule() {
    // The pieces include a surrogate pair, a line break, an invalid date, the year mark and a
    // character outside the code page. Joining two of them forms numbers, dates and mixed texts at
    // their borders.
    const QStringList pieces = {QString(),
                                QStringLiteral(" "),
                                QStringLiteral("7"),
                                QStringLiteral("012"),
                                QStringLiteral("-3,5"),
                                QStringLiteral("+2."),
                                QStringLiteral("1 500"),
                                QStringLiteral(",25"),
                                QStringLiteral("1.2.2009"),
                                QStringLiteral("29.02.2008"),
                                QStringLiteral("30.02.2009"),
                                QStringLiteral(" г."),
                                QStringLiteral("Ёлка"),
                                QStringLiteral("ель"),
                                QStringLiteral("ЕЛЬ"),
                                QStringLiteral("Zz"),
                                QStringLiteral("a"),
                                QStringLiteral("/"),
                                QStringLiteral("\u20AC"),
                                QStringLiteral("\U0001F600"),
                                QStringLiteral("\n")};
    QStringList texts;
    for (const QString& first : pieces) {
        for (const QString& second : pieces)
            texts << first + second;
    }
    // Joined pairs repeat, for example "" + "7" and "7" + "", so duplicates are removed before
    // comparing every pair.
    texts.removeDuplicates();
    for (const QString& a : texts) {
        for (const QString& b : texts) {
            // Only signs are compared. The failure message reports the two texts and both raw
            // results.
            if (sign(compareCellTexts(a, b)) != sign(referenceCompareTexts(a, b)))
                QFAIL(qPrintable(QStringLiteral("\"%1\" against \"%2\": %3, the written rule %4")
                                     .arg(a, b)
                                     .arg(compareCellTexts(a, b))
                                     .arg(referenceCompareTexts(a, b))));
        }
    }
}

// No widgets are needed here, so the test runs without a GUI application.
QTEST_GUILESS_MAIN(TestSortOrder)
#include "test_sort_order.moc"
