// Sorting a journal of a million rows by a date column and by a text column,
// against std::stable_sort over ready-made integer keys.
#include <benchmark/benchmark.h>

#include <QByteArray>
#include <QString>
#include <algorithm>
#include <array>
#include <cstdint>
#include <numeric>
#include <vector>

#include "cell_table.h"
#include "cp1251.h"
#include "sort_order.h"

namespace {

constexpr int kRows = 1'000'000;
enum Column { kSerial = 0, kDate = 1, kOwner = 2, kCountdown = 3, kColumns = 4 };

// A small fixed generator, so every run sorts the same journal.
struct Random {
    // The seed; it alone fixes every value the generator gives, so each run builds the same
    // journal.
    uint64_t state;
    uint32_t next() {
        // One linear congruential step, wrapping modulo 2^64 through unsigned overflow; the shift
        // keeps the top 31 bits of the new state.
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return uint32_t(state >> 33);
    }
    // Needs n > 0, since n = 0 divides by zero; below(20) gives 0 to 19, so the years below run
    // 1995 to 2014.
    int below(int n) { return int(next() % uint32_t(n)); }
};

const std::array<const char16_t*, 16> kSurnames = {u"Иванов",   u"Петров",  u"Сидоров", u"Кузнецов",
                                                   u"Смирнов",  u"Попов",   u"Соколов", u"Лебедев",
                                                   u"Козлов",   u"Новиков", u"Морозов", u"Волков",
                                                   u"Алексеев", u"Фёдоров", u"Ёлкин",   u"Яковлев"};
const std::array<const char16_t*, 12> kNames = {u"Иван",   u"Пётр",    u"Сергей", u"Алексей",
                                                u"Андрей", u"Дмитрий", u"Мария",  u"Елена",
                                                u"Ольга",  u"Анна",    u"Юрий",   u"Фёдор"};
const std::array<const char16_t*, 10> kPatronymics = {
    u"Иванович",   u"Петрович",   u"Сергеевич", u"Алексеевич", u"Андреевич",
    u"Дмитриевич", u"Николаевич", u"Юрьевич",   u"Фёдорович",  u"Михайлович"};

// Journal rows as a loaded file gives them: a serial of twelve digits with
// leading zeros, a date dd.MM.yyyy in no order, and the owner's full name in
// any letter case; and a column counting down from the row count, which the
// sort has to turn round whole.
CellTable makeJournal() {
    Random random{20090201};
    QByteArray arena;
    // Reserves about 48 bytes a row up front, so the million appends seldom reallocate the arena.
    arena.reserve(qsizetype(kRows) * 48);
    // Each row's (offset, length) pairs into the arena are kept here, because the builder takes
    // the arena by move and the cells can only be replayed after every text is encoded.
    std::vector<std::array<std::pair<qsizetype, qsizetype>, kColumns>> cells(
        static_cast<size_t>(kRows));
    auto append = [&](const QString& text) {
        const qsizetype at = arena.size();
        cp1251::encodeExact(text, arena);
        return std::pair{at, arena.size() - at};
    };
    for (int r = 0; r < kRows; ++r) {
        auto& row = cells[size_t(r)];
        // next() is below 2^31, so times 97 it stays under 208,305,913,857, at most twelve digits;
        // rightJustified only pads and never cuts.
        row[kSerial] =
            append(QString::number(uint64_t(random.next()) * 97, 10).rightJustified(12, '0'));
        // Days stop at 28, so every day and month pair is a real date.
        const int year = 1995 + random.below(20), month = 1 + random.below(12),
                  day = 1 + random.below(28);
        // Zero-padded day and month give a fixed width of ten, e.g. day 5, month 3, year 2001
        // gives 05.03.2001.
        row[kDate] = append(QStringLiteral("%1.%2.%3")
                                .arg(day, 2, 10, QLatin1Char('0'))
                                .arg(month, 2, 10, QLatin1Char('0'))
                                .arg(year));
        QString owner = QString::fromUtf16(kSurnames[size_t(random.below(16))]);
        // Half the surnames take the feminine ending.
        if (random.below(2))
            owner += u'а';
        owner += u' ';
        owner += QString::fromUtf16(kNames[size_t(random.below(12))]);
        owner += u' ';
        owner += QString::fromUtf16(kPatronymics[size_t(random.below(10))]);
        // About one owner in eight is upper-cased whole.
        if (random.below(8) == 0)
            owner = owner.toUpper();
        row[kOwner] = append(owner);
        // Row 0 gets 1000000 and the last row gets 1.
        row[kCountdown] = append(QString::number(kRows - r));
    }
    // Rows are replayed in generation order; finish is given the column count of four.
    CellTable::Builder builder(std::move(arena));
    for (const auto& row : cells) {
        builder.beginRow();
        for (const auto& [offset, length] : row)
            builder.addCell(offset, length);
    }
    return builder.finish(kColumns);
}

const CellTable& journal() {
    // Built once on first use and shared by every benchmark; the build happens before any timed
    // loop starts.
    static const CellTable table = makeJournal();
    return table;
}

void sortByColumn(benchmark::State& state, int column) {
    const CellTable& table = journal();
    for (auto _ : state) {
        // A fresh order is computed on each pass over the same unchanged table.
        std::vector<int> order = sortedRowOrder(table, 0, table.rowCount(), column, column);
        benchmark::DoNotOptimize(order.data());
    }
    state.SetItemsProcessed(state.iterations() * table.rowCount());
}

void BM_SortByDate(benchmark::State& state) {
    sortByColumn(state, kDate);
}
void BM_SortByOwner(benchmark::State& state) {
    sortByColumn(state, kOwner);
}
void BM_SortBySerial(benchmark::State& state) {
    sortByColumn(state, kSerial);
}
void BM_SortCountdown(benchmark::State& state) {
    sortByColumn(state, kCountdown);
}

// The floor: the date column's day numbers already computed, an index vector
// stable-sorted on them.
void BM_StableSortIntKeys(benchmark::State& state) {
    const CellTable& table = journal();
    std::vector<int> keys(size_t(table.rowCount()));
    for (int r = 0; r < table.rowCount(); ++r) {
        const QString date = table.text(r, kDate);
        // Packs the date as yyyymmdd so integer order is date order: 05.03.2001 gives 2001*10000 +
        // 3*100 + 5 = 20010305.
        keys[size_t(r)] =
            date.mid(6).toInt() * 10000 + date.mid(3, 2).toInt() * 100 + date.left(2).toInt();
    }
    for (auto _ : state) {
        // Each pass starts again from the identity order, so every sort works on the same input;
        // stable_sort keeps rows with equal dates in row order.
        std::vector<int> order(keys.size());
        std::iota(order.begin(), order.end(), 0);
        std::stable_sort(order.begin(), order.end(),
                         [&](int a, int b) { return keys[size_t(a)] < keys[size_t(b)]; });
        benchmark::DoNotOptimize(order.data());
    }
    state.SetItemsProcessed(state.iterations() * table.rowCount());
}

}  // namespace

BENCHMARK(BM_SortByDate)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortByOwner)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortBySerial)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SortCountdown)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StableSortIntKeys)->Unit(benchmark::kMillisecond);

// Defines main, which runs each registered benchmark.
BENCHMARK_MAIN();
