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

// Whether text begins with folded (already case-folded).
bool beginsWith(const CellText& text, const QString& folded) {
    if (!text.isBytes())
        return text.wideView().startsWith(folded, Qt::CaseInsensitive);
    if (text.size() < folded.size())
        return false;
    const auto& table = foldedBytes();
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.bytes());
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
    int found = -1;
    grid.cells().forEachInColumn(grid.colSel(), 0, grid.rows() - 1,
                                 [&](int row, const CellText& cell) {
                                     if (!beginsWith(cell, folded))
                                         return true;
                                     found = row;
                                     return false;
                                 });
    if (found < 0)
        return;
    grid.setRow(found);
    grid.setTopRow(found);
    if (grid.row() != grid.rows() - 1) {
        grid.setRowSel(found + 1);
    } else if (found > 0) {
        grid.setRowSel(found - 1);
    }
    // a match in the only row selects that row alone
}

void applyHeaderKeepingData(GridModel& grid, const HeaderFormat& format,
                            const ColumnRemover& remove) {
    const int wanted = format.columnCount();
    for (int c = grid.cols() - 1; c >= wanted; --c) {
        if (!grid.isColumnEmpty(c))
            continue;
        if (remove) {
            remove(c);
        } else {
            grid.removeColumn(c);
        }
    }
    grid.applyHeaderFormat(format);
    for (int c = wanted; c < grid.cols(); ++c)
        grid.setCellText(0, c, QString());
}

void sortByHeader(GridModel& grid, const JournalProfile& profile, int c,
                  const ColumnRemover& remove) {
    if (!grid.select(0, c, 0, c))
        return;
    grid.sortSelection();
    applyHeaderKeepingData(grid, profile.loadHeader, remove);
    grid.select(0, std::min(c, grid.cols() - 1), 0, std::min(c, grid.cols() - 1));
}
