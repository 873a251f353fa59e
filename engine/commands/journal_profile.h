// JournalProfile: every constant by which the two journal programs differ.
// One constant record per program; the engine's commands read it and nothing
// writes it.
#pragma once

#include <QString>

#include "due_dates.h"

struct JournalProfile {
    QString caption;               // caption of the window
    QString title;                 // the program's name, caption of every message box
    QString dataFile;              // file name of the current journal, in the program folder
    QString missingMessage;        // shown when a load of the current journal fails
    QString startHeader;           // header format string applied at start-up
    QString loadHeader;            // header format string applied by loads and the header sort
    int loadCols = 0;              // column count a load sets before it reads
    int firstColWidth = 0;         // width of column 0 at start-up, in twips
    bool loadResetsSizes = false;  // the current-journal load resets column 0 and row 0 sizes
    bool saveAllColumns = false;   // false: save columns 0 to 6; true: every column
    bool hasSaveAs = false;        // the window has "Сохранить как"
    bool keyPressEntry = false;    // typing in the entry box writes the current cell
    bool blockDates = false;       // loads and grid clicks run the block-date pass
    DueRule due;                   // the deadline columns, by position
    QString settingsFile;          // the program's settings, an INI file beside the journal
};

// Height of the header row in both programs, in twips.
inline constexpr int kHeaderRowHeightTwips = 300;

// Number of fields a journal record holds when saveAllColumns is false.
inline constexpr int kFixedSaveColumns = 7;

// Name of the archive subfolder of the program folder.
inline const char* const kArchiveFolder = "Archive";
// Name of the subfolder of the program folder that keeps the journals'
// backups.
inline const char* const kBackupFolder = "Backup";
