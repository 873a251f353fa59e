// The Russian plural form that goes with a count: "1 ячейка", "2 ячейки",
// "5 ячеек", "21 ячейка", "11 ячеек".
#pragma once

#include <QString>

// one: the form after 1, 21, 101 ...; few: after 2-4, 22-24 ...; many: the
// rest (0, 5-20, 25-30 ...).
inline QString russianPlural(long long count, const QString& one, const QString& few,
                             const QString& many) {
    const long long n = count < 0 ? -count : count;
    const long long lastTwo = n % 100;
    const long long last = n % 10;
    if (lastTwo >= 11 && lastTwo <= 14)
        return many;
    if (last == 1)
        return one;
    if (last >= 2 && last <= 4)
        return few;
    return many;
}
