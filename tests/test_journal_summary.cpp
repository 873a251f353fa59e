// The summary's counting: deadlines by month, dates per month and year across
// the grid and the archives, rows per text of a column; records without a
// readable date counted apart; the rows behind every count.
#include <QTemporaryDir>
#include <QTest>

#include "journal_format.h"
#include "journal_summary.h"
#include "test_files.h"

namespace {

// The journals of these tests: the dated column, the end and its
// prolongation (the deadline is the later one), the category.
const SummaryRule kRule{
    .datedColumn = 0, .categoryColumn = 3, .categoryLimit = 3, .categoryByDue = true};
const DueRule kDue{{1, 2}};

// A journal's bytes: cells split at ',', records at '|', each line ended by
// CR LF.
QByteArray journal(const QString& records) {
    QByteArray bytes;
    for (const QString& record : records.split(QLatin1Char('|'))) {
        const QStringList cells = record.split(QLatin1Char(','));
        bytes += win1251(cells.join(QLatin1Char(';'))) + "\r\n";
    }
    return bytes;
}

// A grid of those records under a header row; a text the code page cannot
// hold is written into its cell as a user types it.
std::shared_ptr<const CellTable> grid(const QString& records) {
    const QString all = QStringLiteral("Дата,Конец,Пролонг.,Вид|") + records;
    auto cells = std::make_shared<CellTable>(readJournal(journal(all), 4));
    const QStringList lines = all.split(QLatin1Char('|'));
    for (int r = 0; r < lines.size(); ++r) {
        const QStringList texts = lines[r].split(QLatin1Char(','));
        for (int c = 0; c < texts.size(); ++c) {
            if (cp1251::decode(win1251(texts[c])) != texts[c])
                cells->setText(r, c, texts[c]);
        }
    }
    return cells;
}

struct Counted {
    JournalSummary summary;
    std::shared_ptr<const CellTable> cells;

    // The rows behind a count: «g3» for grid row 3, «2019:2» for row 2 of
    // the journal labelled 2019.
    QString rows(const SummaryRows& refs) const {
        QStringList out;
        for (const SummaryRef& ref : refs) {
            const SearchJournal& journal = summary.journals[ref.journal];
            if (journal.inWindow) {
                const uint32_t id = ref.row;
                out << QStringLiteral("g%1").arg(cells->rowsOfIds({&id, 1}).front());
            } else {
                out << QStringLiteral("%1:%2").arg(journal.label).arg(ref.row);
            }
        }
        return out.join(QLatin1Char(','));
    }

    void add(QStringList& out, const QString& name, const SummaryRows& refs) const {
        if (!refs.empty())
            out << QStringLiteral("%1[%2]").arg(name, rows(refs));
    }

    // The deadlines' counts: «o» overdue, «m0» to «m11» the months from
    // today's on, «l» later, «u» undated; empty counts left out.
    QString due() const {
        QStringList out;
        add(out, QStringLiteral("o"), summary.overdue);
        for (int m = 0; m < kSummaryMonths; ++m)
            add(out, QStringLiteral("m%1").arg(m), summary.dueMonths[size_t(m)]);
        add(out, QStringLiteral("l"), summary.dueLater);
        add(out, QStringLiteral("u"), summary.dueUndated);
        return out.join(QLatin1Char(' '));
    }

    // The dates' counts: «2026-01[...]», then «u[...]».
    QString dated() const {
        QStringList out;
        for (const auto& [year, months] : summary.years) {
            for (int m = 0; m < 12; ++m) {
                add(out, QStringLiteral("%1-%2").arg(year).arg(m + 1, 2, 10, QLatin1Char('0')),
                    months[size_t(m)]);
            }
        }
        add(out, QStringLiteral("u"), summary.datedUndated);
        return out.join(QLatin1Char(' '));
    }

    // The values in order: «text{o[..] n[..] d[..] u[..]}», then «+N» for
    // those left out.
    QString categories() const {
        QStringList out;
        for (const SummaryCategory& category : summary.categories) {
            QStringList parts;
            add(parts, QStringLiteral("o"), category.overdue);
            add(parts, QStringLiteral("n"), category.near);
            add(parts, QStringLiteral("d"), category.open);
            add(parts, QStringLiteral("u"), category.undated);
            out << QStringLiteral("%1{%2}").arg(category.text, parts.join(QLatin1Char(' ')));
        }
        if (summary.categoriesLeft > 0)
            out << QStringLiteral("+%1").arg(summary.categoriesLeft);
        return out.join(QLatin1Char(' '));
    }
};

// Counts a grid of records (and archive files, label and bytes) on today,
// with a due window of 30 days.
Counted count(const QString& records, const QString& today,
              const QList<std::pair<QString, QByteArray>>& archives = {},
              const QTemporaryDir* folder = nullptr) {
    SummaryPlan plan;
    plan.today = QDate::fromString(today, QStringLiteral("dd.MM.yyyy"));
    plan.dueDays = 30;
    plan.journals.gridCells = grid(records);
    SearchJournal window;
    window.label = QStringLiteral("в окне");
    window.inWindow = true;
    plan.journals.journals << window;
    for (const auto& [label, bytes] : archives) {
        const QString path = folder->path() + QStringLiteral("/Archive/%1.csv").arg(label);
        if (!bytes.isNull())
            writeFile(path, bytes);
        plan.journals.journals << SearchJournal{label, path, false, false, {}};
    }
    return Counted{countSummary(plan, kRule, kDue), plan.journals.gridCells};
}

}  // namespace

class TestJournalSummary : public QObject {
    Q_OBJECT

  private slots:
    void deadlinesByMonth_data();
    void deadlinesByMonth();
    void datesByYear_data();
    void datesByYear();
    void categories_data();
    void categories();
    void unreadableArchiveIsNoted();
    void stopEndsTheCount();
    void rowsFollowAfterASort();
    void rowsAsSearchResults();
};

void TestJournalSummary::deadlinesByMonth_data() {
    QTest::addColumn<QString>("records");
    QTest::addColumn<QString>("today");
    QTest::addColumn<QString>("expected");

    QTest::newRow("across the year's end")
        << "a,31.10.2026|a,01.11.2026|a,30.11.2026|a,01.12.2026|a,01.01.2027|a,31.10.2027|"
           "a,01.11.2027"
        << "15.11.2026"
        << "o[g1] m0[g2,g3] m1[g4] m2[g5] m11[g6] l[g7]";
    QTest::newRow("before today in today's month is not overdue")
        << "a,01.03.2027|a,14.03.2027|a,28.02.2027"
        << "15.03.2027"
        << "o[g3] m0[g1,g2]";
    QTest::newRow("leap days")
        << "a,29.02.2028|a,28.02.2028|a,31.01.2028|a,29.02.2029|a,28.02.2029|a,01.03.2029"
        << "29.02.2028"
        << "o[g3] m0[g1,g2] l[g5,g6] u[g4]";
    QTest::newRow("empty and non-date cells")
        << "a,|,,,|a,скоро|a,32.01.2027|a, 1.3.2027 г.|a,1.3.27|,,,x|a,01.03.2027"
        << "01.01.2027"
        << "m2[g5,g8] u[g1,g3,g4,g6,g7]";
    QTest::newRow("the later of end and prolongation")
        << "a,01.01.2026,01.06.2027|a,01.06.2027,01.01.2026|a,,01.02.2027|a,нет,01.01.2026"
        << "10.01.2027"
        << "o[g4] m1[g3] m5[g1,g2]";
}

void TestJournalSummary::deadlinesByMonth() {
    QFETCH(QString, records);
    QFETCH(QString, today);
    QFETCH(QString, expected);
    QCOMPARE(count(records, today).due(), expected);
}

void TestJournalSummary::datesByYear_data() {
    QTest::addColumn<QString>("records");
    QTest::addColumn<QStringList>("labels");
    QTest::addColumn<QList<QByteArray>>("archives");
    QTest::addColumn<QString>("expected");

    QTest::newRow("grid across the year's end")
        << "31.12.2026|01.01.2027|1.1.2027|29.02.2024|29.02.2023|,x|" << QStringList()
        << QList<QByteArray>() << "2024-02[g4] 2026-12[g1] 2027-01[g2,g3] u[g5,g6]";
    QTest::newRow("rows count in their own year, whichever journal holds them")
        << "05.01.2027|30.12.2026" << QStringList{QStringLiteral("2026")}
        << QList<QByteArray>{"15.06.2026;x\r\n31.12.2026;y\r\n02.01.2027;z\r\n"}
        << "2026-06[2026:1] 2026-12[g2,2026:2] 2027-01[g1,2026:3]";
    QTest::newRow("line ends, empty lines, a last line without one")
        << "" << QStringList{QStringLiteral("2019")}
        << QList<QByteArray>{"01.02.2019;a\r\n\r\n;;;\n03.02.2019\r04.02.2019;b;c\n05.02.2019"}
        << "2019-02[2019:1,2019:4,2019:5,2019:6]";
    // NUL and control bytes, bytes no text uses, a date with a no-break space
    // and the year mark in the code page, a date with a byte after it
    static const char kBadBytes[] =
        "\xff\xfe\x00;\x01\r\n"
        "01.01.2018\xa0\xe3.;\x98\x98\r\n"
        "\xa0"
        "02.02.2018;\x00\x00\r\n"
        "01.03.2018\x81;q\r\n"
        "\x00\x00\x00\r\n";
    QTest::newRow("bad bytes") << "" << QStringList{QStringLiteral("2018")}
                               << QList<QByteArray>{QByteArray(kBadBytes, sizeof kBadBytes - 1)}
                               << "2018-01[2018:2] 2018-02[2018:3] u[2018:1,2018:4,2018:5]";
    QTest::newRow("archives in their order")
        << "" << QStringList{QStringLiteral("2009"), QStringLiteral("2010")}
        << QList<QByteArray>{"10.10.2009\r\n", "10.10.2009\r\nнет\r\n"}
        << "2009-10[2009:1,2010:1] u[2010:2]";
}

void TestJournalSummary::datesByYear() {
    QFETCH(QString, records);
    QFETCH(QStringList, labels);
    QFETCH(QList<QByteArray>, archives);
    QFETCH(QString, expected);
    QTemporaryDir folder;
    QList<std::pair<QString, QByteArray>> files;
    for (int i = 0; i < labels.size(); ++i)
        files << std::pair{labels[i], archives[i]};
    QCOMPARE(count(records, QStringLiteral("01.06.2027"), files, &folder).dated(), expected);
}

void TestJournalSummary::categories_data() {
    QTest::addColumn<QString>("records");
    QTest::addColumn<QString>("expected");

    QTest::newRow("most frequent first, by due state")
        << "a,01.01.2027,,Б|a,20.01.2027,,А|a,01.06.2027,,А|a,,,А|a,01.06.2027,,Б|a,x,,В"
        << "А{n[g2] d[g3] u[g4]} Б{o[g1] d[g5]} В{u[g6]}";
    QTest::newRow("spaces around a text are one value") << "a,,, ЭЛВЕС|a,,,ЭЛВЕС |a,,,ЭЛВЕС"
                                                        << "ЭЛВЕС{u[g1,g2,g3]}";
    QTest::newRow("a text outside the code page and its twin") << "a,,,Ω-1|a,,,Ω-1 |a,,,Б"
                                                               << "Ω-1{u[g1,g2]} Б{u[g3]}";
    QTest::newRow("ties by text, the rest counted") << "a,,,Г|a,,,В|a,,,Б|a,,,А|a,,,В|a,,,"
                                                    << "В{u[g2,g5]} {u[g6]} А{u[g4]} +2";
}

void TestJournalSummary::categories() {
    QFETCH(QString, records);
    QFETCH(QString, expected);
    QCOMPARE(count(records, QStringLiteral("10.01.2027")).categories(), expected);
}

void TestJournalSummary::unreadableArchiveIsNoted() {
    QTemporaryDir folder;
    // a file named in the plan that is gone by the time it is counted
    const Counted counted =
        count(QStringLiteral("01.01.2027"), QStringLiteral("01.06.2027"),
              {{QStringLiteral("2010"), QByteArray()}, {QStringLiteral("2011"), "02.02.2011\r\n"}},
              &folder);
    QCOMPARE(counted.summary.problems.size(), 1);
    QCOMPARE(counted.summary.problems[0].journal, 1);
    QVERIFY(!counted.summary.problems[0].reason.isEmpty());
    QCOMPARE(counted.dated(), QStringLiteral("2011-02[2011:1] 2027-01[g1]"));
    QCOMPARE(counted.summary.journalsDone, 3);
    QVERIFY(!counted.summary.stopped);
}

void TestJournalSummary::stopEndsTheCount() {
    SummaryPlan plan;
    plan.today = QDate(2027, 1, 1);
    plan.journals.gridCells = grid(QStringLiteral("01.01.2027"));
    SearchJournal window;
    window.inWindow = true;
    plan.journals.journals << window << window;
    const std::atomic<bool> stop(true);
    const JournalSummary summary = countSummary(plan, kRule, kDue, &stop);
    QVERIFY(summary.stopped);
    QCOMPARE(summary.journalsDone, 0);
}

void TestJournalSummary::rowsFollowAfterASort() {
    // the rows behind a count are kept by id: after the grid's rows move they
    // are found where they now stand
    auto cells = std::make_shared<CellTable>(readJournal(
        journal(QStringLiteral("h|01.01.2027,01.02.2027|x,x|02.01.2027,01.02.2027")), 4));
    SummaryPlan plan;
    plan.today = QDate(2027, 1, 15);
    plan.journals.gridCells = cells;
    SearchJournal window;
    window.inWindow = true;
    plan.journals.journals << window;
    Counted counted{countSummary(plan, kRule, kDue), cells};
    QCOMPARE(counted.due(), QStringLiteral("m1[g1,g3] u[g2]"));
    cells->removeRows(1, 1);
    QCOMPARE(counted.due(), QStringLiteral("m1[g-1,g2] u[g1]"));
}

void TestJournalSummary::rowsAsSearchResults() {
    QTemporaryDir folder;
    const Counted counted =
        count(QStringLiteral("05.01.2027,01.02.2027,01.03.2027,А|x,01.02.2027,,Б"),
              QStringLiteral("15.01.2027"), {{QStringLiteral("2026"), "1.12.2026;a\r\n"}}, &folder);
    const JournalSummary& summary = counted.summary;
    // «journal:row:column:text» for each result
    const auto hits = [&](const SummaryRows& rows, SummaryChart chart) {
        QStringList out;
        for (const SearchHit& hit : summaryHits(summary, rows, chart, *counted.cells, kRule, kDue))
            out << QStringLiteral("%1:%2:%3:%4")
                       .arg(hit.journal)
                       .arg(hit.row)
                       .arg(hit.col)
                       .arg(hit.text);
        return out.join(QLatin1Char(' '));
    };
    // a deadline's cell is the one holding the later date
    QCOMPARE(hits(summary.dueMonths[1], SummaryChart::Due), QStringLiteral("0:2:1:01.02.2027"));
    QCOMPARE(hits(summary.dueMonths[2], SummaryChart::Due), QStringLiteral("0:1:2:01.03.2027"));
    QCOMPARE(hits(summary.years.at(2026)[11], SummaryChart::Dated),
             QStringLiteral("1:1:0:01.12.2026"));
    QCOMPARE(hits(summary.datedUndated, SummaryChart::Dated), QStringLiteral("0:2:0:x"));
    QCOMPARE(hits(summary.categories[1].all(), SummaryChart::Category), QStringLiteral("0:2:3:Б"));
}

QTEST_GUILESS_MAIN(TestJournalSummary)
#include "test_journal_summary.moc"
