// JournalProfile: every constant by which the two journal programs differ.
// One constant record per program; the engine's commands read it and nothing
// writes it.
#pragma once

#include <QString>
#include <functional>

#include "due_dates.h"
#include "header_format.h"

class GridModel;

// A pass over the grid that a program adds to the engine's commands.
using GridPass = std::function<void(GridModel&)>;

// How many fields a save writes for each record: the first n columns, or
// every column the grid has.
class SavedFields {
  public:
    static constexpr SavedFields first(int n) { return SavedFields(n); }
    static constexpr SavedFields everyColumn() { return SavedFields(-1); }

    constexpr bool isEveryColumn() const { return count_ < 0; }
    // Fields a record of a grid with cols columns gets.
    constexpr int countFor(int cols) const { return count_ < 0 ? cols : count_; }
    // The count as the journal writer takes it: -1 for every column.
    constexpr int writerCount() const { return count_; }

  private:
    constexpr explicit SavedFields(int count) : count_(count) {}
    int count_;
};

// What the summary of a program's journals counts (journal_summary.h): the
// deadlines by month come from the due rule; these name the rest.
struct SummaryRule {
    int datedColumn = -1;        // the date counted per month, one line per year
    int categoryColumn = -1;     // the text whose rows are counted per value
    int categoryLimit = 0;       // the most frequent values shown; 0: every value
    bool categoryByDue = false;  // each value's rows split by their due state
    // The charts' titles and the words for what they count, in the Russian
    // plural forms (one, few, many): «блок», «блока», «блоков».
    QString dueTitle = {};
    QString datedTitle = {};
    QString categoryTitle = {};
    QString dueUnits[3] = {};
    QString datedUnits[3] = {};
};

struct JournalProfile {
    QString caption;               // caption of the window
    QString title;                 // the program's name, caption of every message box
    QString dataFile;              // file name of the current journal, in the program folder
    QString missingMessage;        // shown when a load of the current journal fails
    HeaderFormat startHeader;      // header format applied at start-up
    HeaderFormat loadHeader;       // header format applied by loads and the header sort
    int loadCols = 0;              // column count a load sets before it reads
    int firstColWidth = 0;         // width of column 0 at start-up, in twips
    bool loadResetsSizes = false;  // the current-journal load resets column 0 and row 0 sizes
    SavedFields savedFields = SavedFields::everyColumn();  // fields a save writes a record
    bool keyPressEntry = false;  // typing in the entry box writes the current cell
    bool offersSaveAs = false;  // the window has "Сохранить как": messages may point to it
    // The program's own pass, run after a successful load of the current
    // journal and after every grid click; empty when the program has none.
    GridPass ownPass;
    DueRule due;           // the deadline columns, by position
    QString settingsFile;  // the program's settings, an INI file beside the journal
    // The other program, which may keep its journal in the same folder: its
    // journal's and its settings' file names, which no export may replace.
    QString neighbourDataFile;
    QString neighbourSettingsFile;
    SummaryRule summary;  // what the summary window counts
};

// Height of the header row in both programs, in twips.
inline constexpr int kHeaderRowHeightTwips = 300;

// Name of the archive subfolder of the program folder.
inline const char* const kArchiveFolder = "Archive";
// Name of the subfolder of the program folder that keeps the journals'
// backups.
inline const char* const kBackupFolder = "Backup";
