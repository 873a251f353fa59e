#include "block_dates.h"

#include <array>
#include <cstdint>
#include <cstring>

#include "grid_model.h"

namespace {

constexpr int kActivationCol = 2;
constexpr int kBlockCol = 3;
constexpr int kDaysToBlock = 426;
constexpr int kDateLength = 10;  // dd.MM.yyyy
constexpr int kMaxYear = 9999;

// For a multiple of 4, "not a multiple of 100" is "not a multiple of 25" and
// "a multiple of 400" is "a multiple of 16".
constexpr int isLeapYear(int year) {
    return int((year & 3) == 0) & (int(year % 25 != 0) | int((year & 15) == 0));
}

// Days of each month of a common year; index 0 stands for a month out of range.
constexpr int kMonthDays[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};

struct YearMonth {
    int year;
    int month;
};

// The month in which the day kDaysToBlock days after a valid date falls.
// Counting years from 1 March puts the leap day at the end of its counting
// year: counting year y runs from 1 March of y to the end of February of
// y + 1, and its length depends only on whether y + 1 is a leap year.
// Dates are spread evenly over the calendar, so the choices are written to
// compile to conditional moves rather than branches.
constexpr YearMonth blockMonth(int year, int month, int day) {
    const int early = int(month <= 2);
    int countYear = year - early;
    const int countMonth = early ? month + 9 : month - 3;  // 0 = March
    int dayOfYear = (153 * countMonth + 2) / 5 + day - 1 + kDaysToBlock;
    // kDaysToBlock exceeds one counting year and falls short of two
    static_assert(kDaysToBlock > 366 && kDaysToBlock < 2 * 365);
    dayOfYear -= 365 + isLeapYear(countYear + 1);
    ++countYear;
    const int nextLength = 365 + isLeapYear(countYear + 1);
    const int wraps = int(dayOfYear >= nextLength);
    dayOfYear -= wraps ? nextLength : 0;
    countYear += wraps;
    const int shifted = (5 * dayOfYear + 2) / 153;
    const int blockMonth = shifted < 10 ? shifted + 3 : shifted - 9;
    return {countYear + int(blockMonth <= 2), blockMonth};
}

static_assert(blockMonth(2009, 3, 15).year == 2010 && blockMonth(2009, 3, 15).month == 5);
static_assert(blockMonth(2008, 2, 29).year == 2009 && blockMonth(2008, 2, 29).month == 4);
static_assert(blockMonth(2009, 12, 31).year == 2011 && blockMonth(2009, 12, 31).month == 3);
static_assert(blockMonth(2006, 12, 30).year == 2008 && blockMonth(2006, 12, 30).month == 2);

// Whether each of the eight bytes of w is an ASCII digit: its high nibble is 3
// and adding 6 keeps it so.
constexpr bool allDigits(uint64_t w) {
    constexpr uint64_t kHigh = 0xF0F0F0F0F0F0F0F0u;
    return ((w & kHigh) | (((w + 0x0606060606060606u) & kHigh) >> 4)) == 0x3333333333333333u;
}

constexpr int digitOf(char c) {
    return c - '0';
}

// "00" to "99".
constexpr auto kTwoDigits = [] {
    std::array<char, 200> t{};
    for (int i = 0; i < 100; ++i) {
        t[size_t(2 * i)] = char('0' + i / 10);
        t[size_t(2 * i + 1)] = char('0' + i % 10);
    }
    return t;
}();

// Reads the activation text s[0 .. n), bytes in the form d{1,2}.M{1,2}.yyyy
// (ASCII digits only, nothing around it), and, when it names a real date whose
// block date is still within year 9999, writes that block date into out.
bool blockDate(const char* s, qsizetype n, char (&out)[kDateLength]) {
    if (n < 8 || n > kDateLength)
        return false;
    // The year is always the last four bytes and the second dot the byte
    // before them; the first dot follows a day of one or two digits. The
    // digits are gathered as ddMMyyyy, a missing tens digit taken as '0'.
    const int firstDot = s[1] == '.' ? 1 : 2;
    const int secondDot = int(n) - 5;
    const int monthDigits = secondDot - firstDot - 1;
    if ((unsigned(s[firstDot] != '.') | unsigned(s[secondDot] != '.') |
         unsigned(unsigned(monthDigits - 1) > 1)) != 0) {
        return false;
    }
    char digits[8];
    digits[0] = firstDot == 1 ? '0' : s[0];
    digits[1] = s[firstDot - 1];
    digits[2] = monthDigits == 1 ? '0' : s[firstDot + 1];
    digits[3] = s[secondDot - 1];
    std::memcpy(digits + 4, s + secondDot + 1, 4);
    uint64_t word;
    std::memcpy(&word, digits, sizeof word);
    if (!allDigits(word))
        return false;

    const int day = digitOf(digits[0]) * 10 + digitOf(digits[1]);
    const int month = digitOf(digits[2]) * 10 + digitOf(digits[3]);
    const int year = digitOf(digits[4]) * 1000 + digitOf(digits[5]) * 100 +
                     digitOf(digits[6]) * 10 + digitOf(digits[7]);
    const int monthIndex = month <= 12 ? month : 0;
    const int monthDays = kMonthDays[monthIndex] + (int(monthIndex == 2) & isLeapYear(year));
    if ((unsigned(year < 1) | unsigned(day < 1) | unsigned(day > monthDays)) != 0)
        return false;

    const YearMonth block = blockMonth(year, month, day);
    if (block.year > kMaxYear)
        return false;
    const int century = block.year / 100;
    const int yearInCentury = block.year - century * 100;
    out[0] = '0';
    out[1] = '1';
    out[2] = '.';
    std::memcpy(out + 3, &kTwoDigits[size_t(2 * block.month)], 2);
    out[5] = '.';
    std::memcpy(out + 6, &kTwoDigits[size_t(2 * century)], 2);
    std::memcpy(out + 8, &kTwoDigits[size_t(2 * yearInCentury)], 2);
    return true;
}

// The same for UTF-16 text: only ASCII can spell a date, so the text is read
// as its bytes when every character is ASCII.
bool blockDate(QStringView text, char (&out)[kDateLength]) {
    const qsizetype n = text.size();
    if (n < 8 || n > kDateLength)
        return false;
    char bytes[kDateLength] = {};
    char16_t all = 0;
    for (int i = 0; i < kDateLength; ++i) {
        if (i == n)
            break;
        const char16_t c = text.utf16()[i];
        all |= c;
        bytes[i] = char(c);
    }
    return all < 0x80 && blockDate(bytes, n, out);
}

// The pass itself, on the raw cell storage. Column 3 is written only where it
// does not already hold the block date, so a repeated pass writes nothing.
void fillBlockDatesIn(CellTable& cells) {
    const int rows = cells.rowCount();
    char date[kDateLength];
    for (int r = 1; r < rows; ++r) {
        const CellRef activation = cells.ref(r, kActivationCol);
        if (activation.isEmpty())
            break;
        const bool dated = activation.isWide() ? blockDate(cells.wideText(activation), date)
                                               : blockDate(cells.bytes(activation),
                                                           qsizetype(activation.length), date);
        const CellRef old = cells.ref(r, kBlockCol);
        if (!dated) {
            if (!old.isEmpty())
                cells.setText(r, kBlockCol, QStringView());
            continue;
        }
        // the edits may move with every write: read them afresh
        if (!old.isWide() && old.length == kDateLength &&
            std::memcmp(cells.bytes(old), date, kDateLength) == 0) {
            continue;
        }
        cells.setAsciiText(r, kBlockCol, date, kDateLength);
    }
}

}  // namespace

QString blockDateFor(QStringView activation) {
    char date[kDateLength];
    if (!blockDate(activation, date))
        return QString();
    return QString::fromLatin1(date, kDateLength);
}

void fillBlockDates(GridModel& grid) {
    if (grid.cols() <= kBlockCol || grid.rows() < 2)
        return;
    if (grid.cells().isEmpty(1, kActivationCol))
        return;
    grid.editCells(kBlockCol, kBlockCol, [](CellTable& cells) { fillBlockDatesIn(cells); });
}
