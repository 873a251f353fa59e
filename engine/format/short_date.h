// Dates in the short form dd.MM.yyyy. When read, the day and the month may
// have one digit or two; the year has four. readShortDate takes nothing around
// them; readWrittenDate takes a date as people write it in a cell, with spaces
// around it and the year mark "г." after it. Day numbers count days of the
// proleptic Gregorian calendar.
#pragma once

#include <QtGlobal>
#include <cstdint>
#include <type_traits>

struct ShortDate {
    int year = 0;
    int month = 0;
    int day = 0;
};

constexpr bool isLeapYear(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

constexpr int daysInMonth(int year, int month) {
    constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && isLeapYear(year) ? 29 : kDays[month - 1];
}

// Reads s[0, n) as d.M.yyyy with ASCII digits; true when it names a real day
// of a year from 1 on. Ch is char (Windows-1251 bytes) or char16_t.
template <typename Ch>
constexpr bool readShortDate(const Ch* s, qsizetype n, ShortDate& date) {
    if (n < 8 || n > 10)
        return false;
    qsizetype i = 0;
    auto field = [&](int maxDigits, int& out) {
        const qsizetype start = i;
        out = 0;
        while (i < n && i - start < maxDigits && s[i] >= Ch('0') && s[i] <= Ch('9'))
            out = out * 10 + int(s[i++] - Ch('0'));
        return i - start;
    };
    ShortDate d;
    if (field(2, d.day) == 0 || i >= n || s[i++] != Ch('.'))
        return false;
    if (field(2, d.month) == 0 || i >= n || s[i++] != Ch('.'))
        return false;
    if (field(4, d.year) != 4 || i != n)
        return false;
    if (d.year < 1 || d.month < 1 || d.month > 12 || d.day < 1 ||
        d.day > daysInMonth(d.year, d.month))
        return false;
    date = d;
    return true;
}

// Reads s[0, 10) when it has exactly the form dd.MM.yyyy, the one most cells
// hold, in a few steps and without a loop: Date when it names a real day (as
// readShortDate reads it), NoDay when it has the form but names none (as
// readShortDate and readWrittenDate then find), OtherForm when the bytes have
// another form, for the readers above to read.
enum class FullDateForm { Date, NoDay, OtherForm };
constexpr FullDateForm readFullShortDate(const char* s, ShortDate& date) {
    const auto digit = [s](int i) { return unsigned(static_cast<unsigned char>(s[i])) - '0'; };
    const unsigned d1 = digit(0), d0 = digit(1), m1 = digit(3), m0 = digit(4);
    const unsigned y3 = digit(6), y2 = digit(7), y1 = digit(8), y0 = digit(9);
    if ((d1 > 9) | (d0 > 9) | (m1 > 9) | (m0 > 9) | (y3 > 9) | (y2 > 9) | (y1 > 9) | (y0 > 9) |
        (s[2] != '.') | (s[5] != '.'))
        return FullDateForm::OtherForm;
    const ShortDate d{int(y3 * 1000 + y2 * 100 + y1 * 10 + y0), int(m1 * 10 + m0),
                      int(d1 * 10 + d0)};
    if (d.year < 1 || d.month < 1 || d.month > 12 || d.day < 1 ||
        d.day > daysInMonth(d.year, d.month))
        return FullDateForm::NoDay;
    date = d;
    return FullDateForm::Date;
}

namespace short_date_detail {

// A space or a no-break space (0xA0 in Windows-1251 as in Unicode).
template <typename Ch>
constexpr bool isSpace(Ch c) {
    const auto u = static_cast<std::make_unsigned_t<Ch>>(c);
    return u == 0x20 || u == 0xA0;
}

// The letter г of the year mark, small or capital.
template <typename Ch>
constexpr bool isYearLetter(Ch c) {
    const auto u = static_cast<std::make_unsigned_t<Ch>>(c);
    if constexpr (sizeof(Ch) == 1) {
        return u == 0xE3 || u == 0xC3;
    } else {
        return u == 0x0433 || u == 0x0413;
    }
}

}  // namespace short_date_detail

// Reads s[0, n) as a short date that may have spaces (plain or no-break)
// around it and the year mark after it: "г" or "г." (either case), with or
// without a space before it. Ch is char (Windows-1251 bytes) or char16_t.
template <typename Ch>
constexpr bool readWrittenDate(const Ch* s, qsizetype n, ShortDate& date) {
    using namespace short_date_detail;
    qsizetype begin = 0;
    qsizetype end = n;
    while (begin < end && isSpace(s[begin]))
        ++begin;
    while (end > begin && isSpace(s[end - 1]))
        --end;
    if (end > begin && !(s[end - 1] >= Ch('0') && s[end - 1] <= Ch('9'))) {
        // the year mark
        if (s[end - 1] == Ch('.'))
            --end;
        if (end == begin || !isYearLetter(s[end - 1]))
            return false;
        --end;
        while (end > begin && isSpace(s[end - 1]))
            --end;
    }
    return readShortDate(s + begin, end - begin, date);
}

// Days since 1 March of year 0.
constexpr int64_t dayNumber(ShortDate date) {
    int y = date.year;
    const int m = date.month;
    if (m <= 2)
        --y;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yearOfEra = y - era * 400;
    const int dayOfYear = (153 * (m > 2 ? m - 3 : m + 9) + 2) / 5 + date.day - 1;
    const int dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return int64_t(era) * 146097 + dayOfEra;
}

// The date of a day number.
constexpr ShortDate dateOfDayNumber(int64_t days) {
    const int64_t era = (days >= 0 ? days : days - 146096) / 146097;
    const int dayOfEra = int(days - era * 146097);
    const int yearOfEra = (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const int dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const int shifted = (5 * dayOfYear + 2) / 153;  // 0 = March
    const int month = shifted < 10 ? shifted + 3 : shifted - 9;
    const int day = dayOfYear - (153 * shifted + 2) / 5 + 1;
    const int year = int(era * 400) + yearOfEra + int(month <= 2);
    return ShortDate{year, month, day};
}

static_assert(dateOfDayNumber(dayNumber({2008, 2, 29})).day == 29);
static_assert(dayNumber({2010, 1, 1}) - dayNumber({2009, 12, 31}) == 1);
