// Printing and exports from a journal: the grid as it stands (unsaved edits,
// its column order and its sort) on paper through the print preview, in a PDF
// file, or in a CSV file for spreadsheets. Printing and the PDF first ask
// what to print: the whole journal or only the due rows ("Только сроки", the
// answer offered when any row is due). Long work shows a progress box with
// «Отмена» once it has run half a second.
#pragma once

#include <QString>

#include "grid_printout.h"

class GridModel;
class QWidget;
class Services;
struct JournalProfile;

// What a printout comes from: the grid, its program, and the journal file it
// was loaded from (empty when none was).
struct PrintSource {
    const GridModel& grid;
    const JournalProfile& profile;
    QString journalPath;
};

inline const char* const kPrintAction = "Печать…";
inline const char* const kSavePdfAction = "Сохранить в PDF…";
inline const char* const kExportCsvAction = "Экспорт для таблиц…";
inline const char* const kExportXlsxAction = "Экспорт в Excel…";
inline const char* const kWholeJournalAnswer = "Весь журнал";
inline const char* const kDueOnlyAnswer = "Только сроки";

void printGrid(QWidget* parent, const PrintSource& source, Services& services);
void saveGridPdf(QWidget* parent, const PrintSource& source, Services& services);
// The file box offers two types: CSV as it is («CSV (*.csv)») and «CSV для
// Excel (разделитель ;)», with the separator of Russian spreadsheets.
void exportGridCsv(const PrintSource& source, Services& services);
#ifdef JOURNALS_HAVE_XLSX
void exportGridXlsx(const PrintSource& source, Services& services);
#endif

// Asks through the services' file box for the file of an export of source,
// offered as the journal's name followed by ending in the user's documents;
// empty when the user cancelled or chose a journal file (isJournalFile), which
// is refused with a message.
QString askExportFile(const PrintSource& source, Services& services, const QString& caption,
                      const QString& ending, const QString& filter);

// The journal as a heading names it: "текущий год", "архив 2009", or the
// empty text for a grid that no load filled.
QString journalTitle(const PrintSource& source, const Services& services);
// The name of an export's sheet: «Журнал 2026» (the current journal, by
// today's year), «Архив 2009», or «Журнал» when no load filled the grid.
QString sheetTitle(const PrintSource& source, const Services& services);
// The heading of the pages: the program, the journal and today.
PrintHeading printHeading(const PrintSource& source, const Services& services);
// What an export to path would replace, for the user: "журнал программы"
// for the current journal, the other program's journal in the same folder
// and anything in the "Archive" or "Backup" folder; "служебный файл
// программы" for a lock, its note, the temporary file of a save and either
// program's settings; the empty text for a file an export may write. Paths
// are compared after every symbolic link on them is resolved (also for a file
// that does not exist yet), through linked journals kept elsewhere, and as
// Windows reads a name (dots and spaces at its end dropped). Such an export
// is refused, and so is a print that the print box sends into such a file:
// the journals keep their own format.
QString programFileKind(const QString& path, const JournalProfile& profile,
                        const Services& services);
// Whether paths a and b name one file, compared as programFileKind compares
// paths (links resolved, letters in either case).
bool isSameFile(const QString& a, const QString& b);
