// Loading and saving journals: the current journal in the program folder and
// the archive files NAME.csv in its "Archive" subfolder.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "journal_paths.h"
#include "journal_profile.h"
#include "journal_session.h"

class GridModel;
class Services;

inline const char* const kArchivePrompt = "Введите год";
inline const char* const kArchiveMissingMessage = "Не могу найти  указанный год.";
inline const char* const kSaveAsPrompt = "Введите имя файла";
inline const char* const kBadFileNameMessage = "Недопустимое имя файла.";
inline const char* const kNameEndsInDotMessage =
    "Имя файла не может оканчиваться точкой: Windows такое имя не сохранит.";

// How messages and menus name a cell: its row as the grid numbers it (the
// header row is row 0) and its column counted from 1.
QString cellName(int row, int col);

// Whether name can name a file in one folder on every system the programs run
// on: not empty after trimming, not "." or "..", free of path separators,
// drive colons, wildcards, <>"| and control characters, and not a Windows
// device name (a journal folder copied to Windows must keep working).
bool isPlainFileName(const QString& name);

// Whether Windows takes name for a device, whatever extension follows: the
// part before the first dot, spaces at its end aside, is CON, PRN, AUX, NUL,
// COM1 to COM9 or LPT1 to LPT9 (also with the digits ¹ ² ³), in any case.
bool isWindowsDeviceName(const QString& name);

// A window's loads and saves pass its session: a load of the current journal
// takes the lock on it (and tells who holds it when another program does),
// and every load and save notes the file as it is on disk. A save onto a
// journal refuses to write when another program holds its lock, and asks
// before it writes over a file that another program changed since this
// window loaded or saved it.
//
// Before a save replaces a journal, the file on disk is copied into the
// "Backup" subfolder of the program folder; when that copy fails the save
// stops and says why.

// Fills the grid from the current journal; afterLoad runs when the load
// succeeded, still under the wait pointer. A journal that is there but cannot
// be read is named in the session and the message says why. A hidden journal
// loads as a missing one, with no message, and is named in the session too.
// Always resets the grid.
void loadCurrentJournal(GridModel& grid, const JournalProfile& profile, Services& services,
                        JournalSession& session, const GridPass& afterLoad = {});
// Fills the grid as loadCurrentJournal does, for a reader that writes nothing
// into the folder (the exports): no lock is taken, so a window opened
// meanwhile may write the journal, nothing that an interrupted save left is
// removed, and nothing is said of another program's lock.
void readCurrentJournal(GridModel& grid, const JournalProfile& profile, Services& services,
                        JournalSession& session, const GridPass& afterLoad = {});
// Asks for a year (or any name) and finds its file Archive/NAME.csv; says so
// and gives the empty path when there is none. The empty path, and no
// message, when the box was cancelled.
QString chooseArchive(const JournalProfile& profile, Services& services);
// Fills the grid from the archive file at path (from chooseArchive). When the
// file cannot be read the user is told why and the grid stays as it was;
// false then.
bool loadArchiveFile(GridModel& grid, const JournalProfile& profile, Services& services,
                     JournalSession& session, const QString& path);
// chooseArchive, then loadArchiveFile: true when the grid holds the archive.
bool loadArchive(GridModel& grid, const JournalProfile& profile, Services& services,
                 JournalSession& session);
// Fills the grid from the recovery copy at copyPath of the journal at
// journalPath (the current journal or an archive), which the session then
// shows; the journal itself is left as it is. With journalPath empty, the
// copy of a grid that no load filled: the session stays as it was. False, with the user told why,
// when the copy cannot be read.
// journalAsLoaded, when known, is how the journal looked on disk when the
// window that wrote the copy loaded it: a later save asks when another
// program changed the journal since then, as that window's save would have.
bool loadRecoveryCopy(GridModel& grid, const JournalProfile& profile, Services& services,
                      JournalSession& session, const QString& copyPath, const QString& journalPath,
                      const std::optional<DiskStamp>& journalAsLoaded = std::nullopt);
// Writes the data rows over the current journal; true when they were written.
// The session then shows the current journal, whatever the grid came from.
bool saveJournal(GridModel& grid, const JournalProfile& profile, Services& services,
                 JournalSession& session);
// Writes the data rows back into the archive file the session shows, with its
// backup; false, writing nothing, when the session shows no archive.
bool saveShownArchive(GridModel& grid, const JournalProfile& profile, Services& services,
                      JournalSession& session);
// Asks for a name and writes the data rows to Archive/NAME.csv, making the
// folder when it is missing; true when they were written, and the session
// then shows that archive.
//
// Both saves ask first, and write nothing on "Отмена", when the file is a
// journal of the session that could not be read, and when columns that the
// profile does not save hold data.
bool saveJournalAs(GridModel& grid, const JournalProfile& profile, Services& services,
                   JournalSession& session);
