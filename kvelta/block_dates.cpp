#include "block_dates.h"

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "grid_model.h"
#include "short_date.h"
#include "short_text_memo.h"

namespace {

constexpr int kActivationCol = 2;
constexpr int kBlockCol = 3;
constexpr int kDaysToBlock = 426;
constexpr int kDateLength = 10;  // dd.MM.yyyy
constexpr int kMaxYear = 9999;

// "00" to "99".
constexpr auto kTwoDigits = [] {
    std::array<char, 200> t{};
    for (int i = 0; i < 100; ++i) {
        t[size_t(2 * i)] = char('0' + i / 10);
        t[size_t(2 * i + 1)] = char('0' + i % 10);
    }
    return t;
}();

// Reads the activation text s[0 .. n) in the short date form and, when it
// names a real date whose block date is still within year 9999, writes that
// block date into out.
// (in line: the text readers call it once a text)
[[gnu::always_inline]] inline bool blockDateOf(ShortDate activation, char (&out)[kDateLength]) {
    const ShortDate due = dateOfDayNumber(dayNumber(activation) + kDaysToBlock);
    if (due.year > kMaxYear)
        return false;
    const int century = due.year / 100;
    const int yearInCentury = due.year - century * 100;
    out[0] = '0';
    out[1] = '1';
    out[2] = '.';
    std::memcpy(out + 3, &kTwoDigits[size_t(2 * due.month)], 2);
    out[5] = '.';
    std::memcpy(out + 6, &kTwoDigits[size_t(2 * century)], 2);
    std::memcpy(out + 8, &kTwoDigits[size_t(2 * yearInCentury)], 2);
    return true;
}

template <typename Ch>
bool blockDate(const Ch* s, qsizetype n, char (&out)[kDateLength]) {
    ShortDate activation;
    return readWrittenDate(s, n, activation) && blockDateOf(activation, out);
}

bool blockDate(QStringView text, char (&out)[kDateLength]) {
    return blockDate(text.utf16(), text.size(), out);
}

// A block date worked out from an activation text, as the memo keeps it.
struct KeptBlockDate {
    bool dated = false;
    char date[kDateLength] = {};
};

// The block dates of the days of one month, as a pass meets them: 426 days
// on, a month's days fall in a few months (three where February is among
// them), and the days of each part share their block date.
class MonthBlocks {
  public:
    // The block date of a real day.
    KeptBlockDate of(ShortDate day) {
        Month& month = months_[size_t(day.year * 16 + day.month) % kMonths];
        if (month.year != day.year || month.month != day.month)
            month = workOut(day.year, day.month);
        int part = 0;
        while (day.day > month.lastDay[part])
            ++part;
        return month.parts[part];
    }

  private:
    static constexpr size_t kMonths = 512;  // 32 years of months, each its own
    static constexpr int kMaxParts = 4;
    struct Month {
        int year = 0;  // no real year
        int month = 0;
        int lastDay[kMaxParts] = {};  // the last day of each part
        KeptBlockDate parts[kMaxParts];
    };
    static Month workOut(int year, int month) {
        Month m;
        m.year = year;
        m.month = month;
        int part = 0;
        const int days = daysInMonth(year, month);
        for (int d = 1; d <= days; ++d) {
            KeptBlockDate b;
            b.dated = blockDateOf({year, month, d}, b.date);
            const KeptBlockDate& last = m.parts[part];
            if (d > 1 && (b.dated != last.dated ||
                          (b.dated && std::memcmp(b.date, last.date, kDateLength) != 0)))
                ++part;
            Q_ASSERT(part < kMaxParts);
            m.parts[part] = b;
            m.lastDay[part] = d;
        }
        return m;
    }
    std::vector<Month> months_ = std::vector<Month>(kMonths);
};

// The pass itself, on the cell storage. Column 3 is written only where it does
// not already hold the block date, so a repeated pass writes nothing. The
// activation texts repeat: each is read once, its block date then remembered.
void fillBlockDatesIn(CellTable& cells) {
    ShortTextMemo<KeptBlockDate> memo(cells.rowCount());
    MonthBlocks months;
    const auto work = [](const char* s, qsizetype n) {
        KeptBlockDate kept;
        kept.dated = blockDate(s, n, kept.date);
        return kept;
    };
    char date[kDateLength];
    CellTable::BulkWriter blockCol(cells, kBlockCol);
    cells.forEachInColumn(
        kActivationCol, 1, cells.rowCount() - 1, [&](int r, const CellText& activation) {
            // an empty row may stand anywhere: the rows below it still count
            if (activation.isEmpty())
                return true;
            bool dated = false;
            ShortDate day;
            const FullDateForm form = activation.isBytes() && activation.size() == kDateLength
                                          ? readFullShortDate(activation.bytes(), day)
                                          : FullDateForm::OtherForm;
            if (form != FullDateForm::OtherForm) {
                // most activation dates have the full form: read at once, and
                // the block date is that of its month's part
                KeptBlockDate kept;
                if (form == FullDateForm::Date)
                    kept = months.of(day);
                dated = kept.dated;
                std::memcpy(date, kept.date, kDateLength);
            } else if (activation.isBytes()) {
                const KeptBlockDate kept = memo.get(activation.bytes(), activation.size(),
                                                    activation.readableBytes(), work);
                dated = kept.dated;
                std::memcpy(date, kept.date, kDateLength);
            } else {
                dated = blockDate(activation.units(), activation.size(), date);
            }
            // read after the activation is done with: a write may move both
            const CellText old = cells.cellText(r, kBlockCol);
            if (!dated) {
                if (!old.isEmpty())
                    blockCol.clear(r);
                return true;
            }
            if (old.isBytes() && old.size() == kDateLength &&
                std::memcmp(old.bytes(), date, kDateLength) == 0) {
                return true;
            }
            blockCol.setAscii(r, date, kDateLength);
            return true;
        });
}

}  // namespace

QString blockDateFor(QStringView activation) {
    char date[kDateLength];
    if (!blockDate(activation, date))
        return QString();
    return QString::fromLatin1(date, kDateLength);
}

namespace {

bool holdsDateColumns(const GridModel& grid) {
    return grid.cols() > kBlockCol && grid.rows() >= 2 &&
           grid.cellText(0, kActivationCol) == QString::fromUtf8(kActivationHeader) &&
           grid.cellText(0, kBlockCol) == QString::fromUtf8(kBlockDateHeader);
}

// The pass over the rows of those ids only: each row's block date is worked
// out from its own cells, and only the rows whose column 3 must change are
// looked for in the row order.
void fillBlockDatesOf(GridModel& grid, const std::vector<uint32_t>& ids) {
    struct Write {
        uint32_t id;
        bool dated;
        char date[kDateLength];
    };
    std::vector<Write> writes;
    const CellTable& cells = grid.cells();
    for (const uint32_t id : ids) {
        const CellText activation = cells.cellTextOfRowId(id, kActivationCol);
        if (activation.isEmpty())
            continue;
        Write w{id, false, {}};
        w.dated = activation.isBytes() ? blockDate(activation.bytes(), activation.size(), w.date)
                                       : blockDate(activation.units(), activation.size(), w.date);
        const CellText old = cells.cellTextOfRowId(id, kBlockCol);
        if (!w.dated ? old.isEmpty()
                     : old.isBytes() && old.size() == kDateLength &&
                           std::memcmp(old.bytes(), w.date, kDateLength) == 0) {
            continue;
        }
        writes.push_back(w);
    }
    if (writes.empty())
        return;
    std::vector<uint32_t> writeIds;
    writeIds.reserve(writes.size());
    for (const Write& w : writes)
        writeIds.push_back(w.id);
    const std::vector<int> rows = cells.rowsOfIds(writeIds);
    grid.editCells(kBlockCol, kBlockCol, [&](CellTable& table) {
        CellTable::BulkWriter blockCol(table, kBlockCol);
        for (size_t i = 0; i < writes.size(); ++i) {
            // a row taken out is looked at again when it comes back
            if (rows[i] < 1)
                continue;
            if (writes[i].dated)
                blockCol.setAscii(rows[i], writes[i].date, kDateLength);
            else
                blockCol.clear(rows[i]);
        }
    });
}

}  // namespace

void fillAllBlockDates(GridModel& grid) {
    if (!holdsDateColumns(grid))
        return;
    grid.editCells(kBlockCol, kBlockCol, [](CellTable& cells) { fillBlockDatesIn(cells); });
}

void fillBlockDates(GridModel& grid) {
    // while the headers are elsewhere the grid goes on noting the writes
    if (!holdsDateColumns(grid))
        return;
    const GridModel::WrittenRows written = grid.takeWrittenRows({kActivationCol, kBlockCol});
    if (written.whole)
        fillAllBlockDates(grid);
    else if (!written.rowIds.empty())
        fillBlockDatesOf(grid, written.rowIds);
    else
        return;
    // the rows the pass wrote hold their block dates: nothing to look at again
    grid.takeWrittenRows({kActivationCol, kBlockCol});
}
