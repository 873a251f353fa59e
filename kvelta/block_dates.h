// The block date of a fiscal-tape unit: the first day of the month in which
// the day 426 days after its activation date falls, written 01.MM.yyyy.
#pragma once

#include <QString>
#include <QStringView>

class GridModel;

// The block date for an activation text in the short date form dd.MM.yyyy
// (day and month may lack their leading zero); the empty text when the
// activation text is not a date.
QString blockDateFor(QStringView activation);

// The row-0 texts of the activation and block-date columns as kvelta's
// header sets them.
inline const char* const kActivationHeader = "Дата актив. ";
inline const char* const kBlockDateHeader = "Дата блок. ";

// Writes the block date of every data row that has an activation date in
// column 2 into column 3, above and below empty rows alike; a row whose
// activation text is empty keeps its column 3 as it is. The pass runs only
// while row 0 of columns 2 and 3 holds those headers: after a column move or
// insertion the columns hold other data, and the grid is left unchanged; so
// is a grid without column 2 or 3.
//
// The first pass over a grid goes over every row; later ones only over the
// rows written in columns 2 and 3 since (GridModel::takeWrittenRows), unless
// the grid asks for every row again. The grid is then as fillAllBlockDates
// would leave it.
void fillBlockDates(GridModel& grid);

// The same pass over every row, whatever was written.
void fillAllBlockDates(GridModel& grid);
