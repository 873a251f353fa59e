/*
 * Column search and the header-click sort over a GridModel. searchColumn asks Services for a text,
 * case-folds it once and walks the column where the selection ends, top row first, checking each
 * cell with beginsWith, or checking the typed text for the typed cell. beginsWith reads byte cells
 * through a table of folded Windows-1251 characters and leaves wide cells to Qt. sortByHeader
 * sorts through the grid, then reapplies the profile's header with applyHeaderKeepingData, which
 * drops only empty surplus columns.
 */
#include "search_sort_commands.h"

#include <array>

#include "cp1251.h"
#include "grid_model.h"
#include "services.h"

namespace {

// Case-folded characters of every Windows-1251 byte.
const std::array<char16_t, 256>& foldedBytes() {
    // Built on first use: each byte's decoded character, folded, so comparing a byte cell costs
    // one table read a byte.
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
    // Windows-1251 gives one character a byte, so a cell with fewer bytes than folded has
    // characters cannot begin with it.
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

QString notFoundMessage(const QString& text, const QString& columnTitle) {
    return QStringLiteral("Не найдено: «%1» в начале ячеек колонки «%2».")
        .arg(text, columnTitle.trimmed());
}

void searchColumn(GridModel& grid, Services& services, const QString& caption,
                  const std::optional<TypedText>& typed) {
    const QString prompt = QString::fromUtf8(kSearchPrompt);
    const QString text = services.inputBox(prompt, prompt);
    if (text.isEmpty())
        return;
    const QString folded = text.toCaseFolded();
    // The typed text counts only when its cell lies in the searched column; -1 matches no row.
    const int typedRow = typed && typed->col == grid.colSel() ? typed->row : -1;
    int found = -1;
    grid.cells().forEachInColumn(
        grid.colSel(), 0, grid.rows() - 1, [&](int row, const CellText& cell) {
            const bool match = row == typedRow ? typed->text.startsWith(folded, Qt::CaseInsensitive)
                                               : beginsWith(cell, folded);
            if (!match)
                return true;
            // The first match is noted and the lambda returns false; every other row returns true.
            found = row;
            return false;
        });
    if (found < 0) {
        // Row 0 is the header row, so its text names the column in the message.
        services.messageBox(notFoundMessage(text, grid.cellText(0, grid.colSel())), caption);
        return;
    }
    // the row found alone: a following "Удалить строку" removes that row
    grid.select(found, grid.col(), found, grid.colSel());
    grid.setTopRow(found);
}

void applyHeaderKeepingData(GridModel& grid, const HeaderFormat& format,
                            const ColumnRemover& remove) {
    const int wanted = format.columnCount();
    // Right to left, so removing column c leaves the indices still to be checked in place: with 8
    // columns and 6 wanted, column 7 goes before 6.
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
    // Columns from wanted on are surplus ones that still hold data; their headers are emptied.
    for (int c = wanted; c < grid.cols(); ++c)
        grid.setCellText(0, c, QString());
}

void sortByHeader(GridModel& grid, const JournalProfile& profile, int c,
                  const ColumnRemover& remove, CellTable::TakenOrder* replaced) {
    // When column c cannot be selected, nothing is sorted.
    if (!grid.select(0, c, 0, c))
        return;
    grid.sortSelection(replaced);
    applyHeaderKeepingData(grid, profile.loadHeader, remove);
    // The header step may have dropped columns, so c is clamped: c = 9 with 8 columns left ends on
    // column 7.
    grid.select(0, std::min(c, grid.cols() - 1), 0, std::min(c, grid.cols() - 1));
}
