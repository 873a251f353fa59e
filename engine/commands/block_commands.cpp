/*
 * Carries out the block commands: copying the selection as clipboard text, pasting clipboard text
 * or a spreadsheet's HTML table at the current cell, and clearing the selection. A paste first
 * reads the clipboard into a ClipboardBlock and cuts it to the columns the grid has. It asks
 * before overwriting more than one filled cell, then pushes one BlockStep onto the GridHistory and
 * reports dropped columns, unencodable characters and control characters in a single message box.
 * BlockStep writes the block, or empty texts, on redo and then runs the profile's pass with its
 * writes logged. Undo takes back the pass's writes, the covered cells and the appended rows, in
 * that order.
 */
#include "block_commands.h"

#include <QMimeData>
#include <QStringList>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextTable>
#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

#include "clipboard_text.h"
#include "grid_history.h"
#include "grid_model.h"
#include "journal_commands.h"
#include "journal_profile.h"
#include "russian_plural.h"
#include "services.h"

namespace {

// The form of the text that goes with n, n in place of %1.
QString inForm(int n, const char* one, const char* few, const char* many) {
    // russianPlural chooses the form for n and arg puts n in place of %1, so n = 3 with the
    // replace texts gives "Заменить 3 заполненные ячейки?".
    return russianPlural(n, QString::fromUtf8(one), QString::fromUtf8(few), QString::fromUtf8(many))
        .arg(n);
}

// Non-empty cells of rows firstRow .. lastRow (those the grid has) and
// columns firstCol .. lastCol.
int filledCells(const GridModel& grid, int firstRow, int lastRow, int firstCol, int lastCol) {
    // Only rows are clipped, so a block running past the grid's end counts just the cells that
    // exist; callers must pass a lastCol inside the grid.
    lastRow = std::min(lastRow, grid.rows() - 1);
    int filled = 0;
    for (int c = firstCol; c <= lastCol; ++c) {
        // Each visited cell that holds text adds one, and returning true lets the walk go on to
        // lastRow.
        grid.cells().forEachInColumn(c, firstRow, lastRow, [&](int, const CellText& text) {
            filled += text.isEmpty() ? 0 : 1;
            return true;
        });
    }
    return filled;
}

// A block of cells written over the grid at (row, col): the pasted block, or
// empty cells for a clear. Rows the block reaches past the grid's end are
// appended, taken out again on undo and put back by a redo, so that they keep
// their ids (a sort done after the paste names its rows by them); the cells
// it covers keep their texts here for the undo. The program's pass runs after the block is written,
// and what it wrote goes back on undo too.
class BlockStep : public GridStep {
  public:
    // kept is how many covered rows exist now. With 10 rows (0..9), a paste at row 8 of height 5
    // gives kept = clamp(10 − 8, 0, 5) = 2, and rows 10..12 are the ones redo appends.
    BlockStep(GridModel& grid, const QString& text, int row, int col, int height, int width,
              std::optional<CellTable> block, GridPass pass)
        : GridStep(text),
          grid_(grid),
          cursor_(grid.cursor()),
          row_(row),
          col_(col),
          height_(height),
          width_(width),
          oldRows_(grid.rows()),
          block_(std::move(block)),
          pass_(std::move(pass)) {
        // the covered cells as they are, the empty ones left empty
        const int kept = std::clamp(oldRows_ - row_, 0, height_);
        before_.setColumnCount(width_);
        before_.setRowCount(kept);
        const CellTable& cells = grid_.cells();
        for (int c = 0; c < width_; ++c) {
            cells.forEachInColumn(col_ + c, row_, row_ + kept - 1, [&](int r, const CellText& t) {
                if (!t.isEmpty())
                    before_.copyText(r - row_, c, t);
                return true;
            });
        }
    }

    // Rows that an undo took out are held in appended_ until a redo; if the step goes first, they
    // are let go here.
    ~BlockStep() override { grid_.dropTakenRows(appended_); }

    void redo() override {
        // Rows taken out by an earlier undo go back first with their ids, so setRows below then
        // adds nothing; on the first redo setRows appends the rows instead.
        grid_.putLastRowsBack(appended_);
        if (row_ + height_ > grid_.rows())
            grid_.setRows(row_ + height_);
        grid_.editCells(col_, col_ + width_ - 1, [this](CellTable& cells) {
            if (block_) {
                cells.writeBlock(row_, col_, *block_);
                return;
            }
            for (int c = 0; c < width_; ++c) {
                for (int r = 0; r < height_; ++r)
                    cells.setText(row_ + r, col_ + c, QStringView());
            }
        });
        // Each redo runs the pass anew and logs its writes afresh, so undo takes back only what
        // the latest run wrote. Recording is switched off right after, so later edits are not
        // logged here.
        passChanges_.clear();
        if (pass_) {
            grid_.recordCellEdits(&passChanges_);
            pass_(grid_);
            grid_.recordCellEdits(nullptr);
        }
        // The block becomes the selection, with its top-left cell current and shown.
        grid_.select(row_, col_, row_ + height_ - 1, col_ + width_ - 1);
        grid_.showCell(row_, col_);
    }

    void undo() override {
        // Undo works backward through the layers: the pass's writes newest first, then the covered
        // cells, then the appended rows, so each layer finds the grid as it left it.
        for (auto c = passChanges_.rbegin(); c != passChanges_.rend(); ++c)
            grid_.setCellText(c->row, c->col, c->before);
        passChanges_.clear();
        grid_.editCells(col_, col_ + width_ - 1, [this](CellTable& cells) {
            for (int c = 0; c < width_; ++c) {
                // Only the kept rows are restored; rows below them were appended and go out whole
                // just below.
                for (int r = 0; r < before_.rowCount(); ++r)
                    cells.copyText(row_ + r, col_ + c, before_.cellText(r, c));
            }
        });
        if (grid_.rows() > oldRows_)
            appended_ = grid_.takeLastRows(oldRows_);
        const int lastRow = grid_.rows() - 1;
        const int lastCol = grid_.cols() - 1;
        // The cursor saved at construction is clamped to the grid's last row and column, since the
        // grid may now be smaller than when the step was made.
        grid_.select(std::min(cursor_.row, lastRow), std::min(cursor_.col, lastCol),
                     std::min(cursor_.rowSel, lastRow), std::min(cursor_.colSel, lastCol));
        grid_.showCell(grid_.row(), grid_.col());
    }

    qsizetype cost() const override {
        // the texts and a reference a cell, for the block and the covered cells
        qsizetype bytes = GridStep::cost() + before_.storedBytes() +
                          qsizetype(2) * height_ * width_ * qsizetype(sizeof(uint64_t));
        if (block_)
            bytes += block_->storedBytes();
        for (const CellTable::Change& c : passChanges_)
            bytes += qsizetype(sizeof(c)) + c.before.size() * 2;
        return bytes;
    }

  private:
    GridModel& grid_;
    const GridCursor cursor_;
    const int row_;
    const int col_;
    const int height_;
    const int width_;
    // The row count before the step; an undo takes out any rows beyond it.
    const int oldRows_;
    std::optional<CellTable> block_;  // empty: a clear
    CellTable before_;
    GridModel::TakenRows appended_;  // while undone
    GridPass pass_;
    std::vector<CellTable::Change> passChanges_;
};

// Data rows are shown as they are numbered (the header is row 0), columns one-based: row 3, column
// 0, height 2, width 4 gives "строки 3–4, колонки 1–4".
QString blockName(int row, int col, int height, int width) {
    return QStringLiteral("строки %1–%2, колонки %3–%4")
        .arg(row)
        .arg(row + height - 1)
        .arg(col + 1)
        .arg(col + width);
}

// Zero or one filled cell goes ahead without asking; more asks, and a refusal cancels the whole
// command.
bool mayReplace(int filled, const JournalProfile& profile, Services& services) {
    return filled <= 1 || services.question(replaceCellsQuestion(filled), profile.title,
                                            QStringLiteral("Заменить"), QStringLiteral("Отмена"));
}

}  // namespace

QString replaceCellsQuestion(int cells) {
    return inForm(cells, "Заменить %1 заполненную ячейку?", "Заменить %1 заполненные ячейки?",
                  "Заменить %1 заполненных ячеек?");
}

QString droppedColumnsMessage(int columns) {
    return inForm(columns, "%1 колонка не поместилась и не вставлена.",
                  "%1 колонки не поместились и не вставлены.",
                  "%1 колонок не поместились и не вставлены.");
}

QString controlCellsMessage(int cells) {
    return inForm(cells,
                  "В %1 ячейке были управляющие знаки: табуляции вставлены пробелами, "
                  "остальные убраны.",
                  "В %1 ячейках были управляющие знаки: табуляции вставлены пробелами, "
                  "остальные убраны.",
                  "В %1 ячейках были управляющие знаки: табуляции вставлены пробелами, "
                  "остальные убраны.");
}

// Starting at row 1 keeps the header out, and both ends are clipped to the grid; a selection of
// rows 0..2 copies rows 1 and 2, while one lying only in row 0 gives an empty array.
QByteArray copyBlock(const GridModel& grid) {
    const GridCursor& s = grid.cursor();
    const int first = std::max(s.firstRow(), 1);
    const int last = std::min(s.lastRow(), grid.rows() - 1);
    const int lastCol = std::min(s.lastCol(), grid.cols() - 1);
    if (first > last || s.firstCol() > lastCol)
        return QByteArray();
    return writeClipboardText(grid.cells(), first, last, s.firstCol(), lastCol);
}

std::optional<std::vector<QStringList>> htmlTableRows(const QString& html) {
    // A plain text check comes first, so HTML without a table never builds a QTextDocument.
    if (!html.contains(QLatin1String("<table"), Qt::CaseInsensitive))
        return std::nullopt;
    QTextDocument document;
    document.setHtml(html);
    // the one table, with nothing but blank lines around it
    QTextTable* table = nullptr;
    // The root frame must hold exactly one frame, a table, and blocks that are blank; a second
    // frame, a non-table frame or any block with text gives nullopt.
    for (auto it = document.rootFrame()->begin(); !it.atEnd(); ++it) {
        if (QTextFrame* frame = it.currentFrame()) {
            auto* found = qobject_cast<QTextTable*>(frame);
            if (!found || table)
                return std::nullopt;
            table = found;
        } else if (!it.currentBlock().text().trimmed().isEmpty()) {
            return std::nullopt;
        }
    }
    if (!table)
        return std::nullopt;
    // Every row gets table->columns() entries, so all rows are equally long even when cells are
    // merged.
    std::vector<QStringList> rows(size_t(table->rows()));
    for (int r = 0; r < table->rows(); ++r) {
        for (int c = 0; c < table->columns(); ++c) {
            // a merged cell's text goes to its first place, the others stay empty
            const QTextTableCell cell = table->cellAt(r, c);
            QString text;
            if (cell.row() == r && cell.column() == c) {
                QTextCursor cursor = cell.firstCursorPosition();
                // Selecting from the cell's first to its last position takes the whole cell,
                // paragraph breaks included as U+2029.
                cursor.setPosition(cell.lastCursorPosition().position(), QTextCursor::KeepAnchor);
                // paragraphs and line breaks inside the cell become line ends,
                // which the cell's rule makes spaces
                text = cursor.selectedText()
                           .replace(QChar::ParagraphSeparator, QLatin1Char('\n'))
                           .replace(QChar::LineSeparator, QLatin1Char('\n'))
                           .trimmed();
            }
            rows[size_t(r)] << text;
        }
    }
    return rows;
}

bool pasteBlock(GridHistory& history, QStringView text, const JournalProfile& profile,
                Services& services) {
    return pasteReadBlock(history, readClipboardBlock(text), profile, services);
}

bool pasteBlock(GridHistory& history, const QMimeData& data, const JournalProfile& profile,
                Services& services) {
    // When the HTML holds no lone table, the plain text is pasted instead.
    if (data.hasHtml()) {
        if (const auto rows = htmlTableRows(data.html()))
            return pasteReadBlock(history, clipboardBlockOf(*rows), profile, services);
    }
    return pasteBlock(history, data.text(), profile, services);
}

bool pasteReadBlock(GridHistory& history, ClipboardBlock block, const JournalProfile& profile,
                    Services& services) {
    GridModel& grid = history.grid();
    if (block.rows() == 0 || block.cols() == 0)
        return false;
    // A current cell in the header row pastes at row 1.
    const int row = std::max(grid.row(), 1);
    const int col = grid.col();
    // The block's width is clipped at the grid's right edge: 14 columns, current column 12 and a
    // block 5 wide give width 2.
    const int width = std::min(block.cols(), grid.cols() - col);
    const int height = block.rows();
    if (width <= 0)
        return false;

    // columns past the grid's last one go; those with nothing in them are no loss
    int dropped = 0;
    // A column beyond width counts as dropped only if some cell in it holds text; the walk stops
    // at the first such cell by returning false.
    for (int c = width; c < block.cols(); ++c) {
        bool filled = false;
        block.cells.forEachInColumn(c, 0, height - 1, [&](int, const CellText& t) {
            filled = !t.isEmpty();
            return !filled;
        });
        dropped += filled ? 1 : 0;
    }
    // Cutting the block to width here means the step, the question and the notes see only the
    // columns that go in.
    block.cells.setColumnCount(width);

    if (!mayReplace(filledCells(grid, row, row + height - 1, col, col + width - 1), profile,
                    services)) {
        return false;
    }
    int unencodable = 0;
    ClipboardBlock::Place first{-1, -1};
    // Places in dropped columns are not reported; first keeps the first place left, to name its
    // cell.
    for (const ClipboardBlock::Place& p : block.unencodable) {
        if (p.col >= width)
            continue;
        if (unencodable++ == 0)
            first = p;
    }
    const auto controls =
        std::count_if(block.controls.begin(), block.controls.end(),
                      [width](const ClipboardBlock::Place& p) { return p.col < width; });

    // The cells move into the step, the history takes it over, and QUndoStack::push runs its first
    // redo.
    history.push(
        new BlockStep(grid, QStringLiteral("вставка (%1)").arg(blockName(row, col, height, width)),
                      row, col, height, width, std::move(block.cells), profile.ownPass));

    QStringList told;
    if (dropped > 0)
        told << droppedColumnsMessage(dropped);
    if (unencodable > 0) {
        told << QStringLiteral(
                    "Вставлено, но в %1 %2 есть знаки, которых нет в кодировке "
                    "Windows-1251: в журнал они будут записаны с заменой на «?». Первая такая "
                    "ячейка: "
                    "%3.")
                    .arg(QString::number(unencodable),
                         russianPlural(unencodable, QStringLiteral("ячейке"),
                                       QStringLiteral("ячейках"), QStringLiteral("ячейках")),
                         cellName(row + first.row, col + first.col));
    }
    if (controls > 0)
        told << controlCellsMessage(int(controls));
    // The notes are joined by spaces and shown in one box, and only when there is any.
    if (!told.isEmpty())
        services.messageBox(told.join(QLatin1Char(' ')), profile.title);
    return true;
}

bool clearBlock(GridHistory& history, const JournalProfile& profile, Services& services) {
    GridModel& grid = history.grid();
    const GridCursor& s = grid.cursor();
    const int first = std::max(s.firstRow(), 1);
    const int last = std::min(s.lastRow(), grid.rows() - 1);
    const int firstCol = s.firstCol();
    const int lastCol = std::min(s.lastCol(), grid.cols() - 1);
    if (first > last || firstCol > lastCol)
        return false;
    const int filled = filledCells(grid, first, last, firstCol, lastCol);
    // A selection with no filled cell makes no step, so the history gains no empty entry.
    if (filled == 0 || !mayReplace(filled, profile, services))
        return false;
    const int height = last - first + 1;
    const int width = lastCol - firstCol + 1;
    // std::nullopt as the block tells BlockStep to empty the cells instead of writing a block.
    history.push(new BlockStep(
        grid, QStringLiteral("очистка (%1)").arg(blockName(first, firstCol, height, width)), first,
        firstCol, height, width, std::nullopt, profile.ownPass));
    return true;
}
