// Blocks of cells: the selected block copied out as clipboard text, a block
// of clipboard text pasted in at the current cell, the selected block
// cleared. The header row is never copied and never written. A paste and a
// clear are one step of the grid's history each, the program's own pass (the
// block dates) included; the step makes the block the selection.
//
// Pasted texts take the journal's rule (no ';', CR or LF in a cell:
// clipboard_text.h). Before a paste or a clear empties or overwrites more
// than one non-empty cell the user is asked, "Отмена" the default; after a
// paste the user is told of columns that did not fit beside the grid's last
// column, of cells that held control characters (clipboard_text.h) and of
// cells with characters that Windows-1251 cannot hold (the
// grid keeps them; a save writes '?' for each and puts in the grid what it
// wrote).
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>
#include <vector>

#include "clipboard_text.h"

class GridHistory;
class GridModel;
class QMimeData;
class Services;
struct JournalProfile;

// The clipboard text of the selected block, UTF-8: its data rows,
// tab-separated, CR LF after each row. Empty when the selection lies in the
// header row.
QByteArray copyBlock(const GridModel& grid);

// Pastes the block that text holds at the current cell (at the first data
// row when the current cell is in the header row): cells to the right and
// below are overwritten, rows are appended where the block reaches past the
// last row, and columns past the grid's last column are dropped. True when
// the grid changed.
bool pasteBlock(GridHistory& history, QStringView text, const JournalProfile& profile,
                Services& services);

// The same for what the clipboard offers: when it offers a spreadsheet's
// table (HTML holding one table and nothing else, as spreadsheets copy a
// block), the cells come from the table, a ';' or a line break in a cell
// taken as in a text's cells; otherwise from its text.
bool pasteBlock(GridHistory& history, const QMimeData& data, const JournalProfile& profile,
                Services& services);
// The same for a block already read.
bool pasteReadBlock(GridHistory& history, ClipboardBlock block, const JournalProfile& profile,
                    Services& services);
// The rows of cell texts of the one table that html holds, when it holds
// nothing else; nullopt otherwise.
std::optional<std::vector<QStringList>> htmlTableRows(const QString& html);

// Empties every data cell of the selected block. True when the grid changed.
bool clearBlock(GridHistory& history, const JournalProfile& profile, Services& services);

// "Заменить N заполненных ячеек?", in the form the number takes.
QString replaceCellsQuestion(int cells);
// "В N ячейках были управляющие знаки: …", in the form the number takes.
QString controlCellsMessage(int cells);
// "N колонки не поместились и не вставлены.", in the form the number takes.
QString droppedColumnsMessage(int columns);
