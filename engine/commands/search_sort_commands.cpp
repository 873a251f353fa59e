#include "search_sort_commands.h"

#include <array>

#include "cp1251.h"
#include "grid_model.h"
#include "services.h"

namespace {

// Case-folded characters of every Windows-1251 byte.
const std::array<char16_t, 256>& foldedBytes() {
    static const std::array<char16_t, 256> table = [] {
        std::array<char16_t, 256> t{};
        const auto& decode = cp1251::decodeTable();
        for (int b = 0; b < 256; ++b)
            t[size_t(b)] = QChar(decode[size_t(b)]).toCaseFolded().unicode();
        return t;
    }();
    return table;
}

// Whether the cell's text begins with folded (already case-folded).
bool beginsWith(const CellTable& cells, int r, int c, const QString& folded) {
    const CellRef ref = cells.ref(r, c);
    if (ref.isWide()) {
        return cells.wideText(ref).startsWith(folded, Qt::CaseInsensitive);
    }
    if (qsizetype(ref.length) < folded.size())
        return false;
    const auto& table = foldedBytes();
    const auto* bytes = reinterpret_cast<const unsigned char*>(cells.bytes(ref));
    for (qsizetype i = 0; i < folded.size(); ++i) {
        if (table[bytes[i]] != folded[i].unicode())
            return false;
    }
    return true;
}

}  // namespace

void searchColumn(GridModel& grid, Services& services) {
    const QString prompt = QString::fromUtf8(kSearchPrompt);
    const QString text = services.inputBox(prompt, prompt);
    if (text.isEmpty())
        return;
    const QString folded = text.toCaseFolded();
    const CellTable& cells = grid.cells();
    const int last = grid.rows() - 1;
    for (int i = 0; i <= last; ++i) {
        const int c = grid.colSel();
        if (!beginsWith(cells, i, c, folded))
            continue;
        grid.setRow(i);
        grid.setTopRow(i);
        if (grid.row() != grid.rows() - 1) {
            grid.setRowSel(i + 1);
        } else if (i > 0) {
            grid.setRowSel(i - 1);
        }
        // a match in the only row selects that row alone
        return;
    }
}

void applyHeaderKeepingData(GridModel& grid, const QString& format, const ColumnRemover& remove) {
    const int wanted = int(format.count(QLatin1Char('|'))) + 1;
    for (int c = grid.cols() - 1; c >= wanted; --c) {
        if (!grid.isColumnEmpty(c))
            continue;
        if (remove) {
            remove(c);
        } else {
            grid.removeCol(c);
        }
    }
    grid.applyHeaderFormat(format);
    for (int c = wanted; c < grid.cols(); ++c)
        grid.setTextMatrix(0, c, QString());
}

void sortByHeader(GridModel& grid, const JournalProfile& profile, int c,
                  const ColumnRemover& remove) {
    if (!grid.select(0, c, 0, c))
        return;
    grid.sort();
    applyHeaderKeepingData(grid, profile.loadHeader, remove);
    grid.select(0, std::min(c, grid.cols() - 1), 0, std::min(c, grid.cols() - 1));
}
