/*
 * Compares two cell texts case-sensitively by their UTF-16 code units, and returns a row order
 * that lists indices 0 to count minus 1 unchanged.
 */
#include "sort_order.h"

#include <numeric>

int compareCellTexts(QStringView a, QStringView b) { return a.compare(b); }

std::vector<int> sortedRowOrder(const CellTable& cells, int first, int count, int firstCol,
                                int lastCol) {
    Q_UNUSED(cells);
    Q_UNUSED(first);
    Q_UNUSED(firstCol);
    Q_UNUSED(lastCol);
    std::vector<int> order(size_t(count));
    std::iota(order.begin(), order.end(), 0);
    return order;
}
