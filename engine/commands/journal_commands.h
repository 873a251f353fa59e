// Loading and saving journals: the current journal in the program folder and
// the archive files NAME.csv in its "Archive" subfolder.
#pragma once

#include <QString>
#include <QStringList>
#include <functional>

#include "journal_profile.h"
#include "journal_session.h"

class GridModel;
class Services;

inline const char* const kArchivePrompt = "Введите год";
inline const char* const kArchiveMissingMessage = "Не могу найти  указанный год.";
inline const char* const kSaveAsPrompt = "Введите имя файла";
inline const char* const kBadFileNameMessage = "Недопустимое имя файла.";

// Whether name can name a file in one folder on every system the programs run
// on: not empty after trimming, not "." or "..", free of path separators,
// drive colons, wildcards, <>"| and control characters, and not a Windows
// device name (a journal folder copied to Windows must keep working).
bool isPlainFileName(const QString& name);

// Whether Windows takes name for a device, whatever extension follows: the
// part before the first dot, spaces at its end aside, is CON, PRN, AUX, NUL,
// COM1 to COM9 or LPT1 to LPT9 (also with the digits ¹ ² ³), in any case.
bool isWindowsDeviceName(const QString& name);

// The path of the current journal and of an archive file NAME.csv.
QString currentJournalPath(const JournalProfile& profile, const Services& services);
QString archivePath(const QString& name, const Services& services);
// The archive file that NAME.csv names, letter case ignored, so that files
// copied into the folder by hand load on a case-sensitive file system too:
// archivePath(name) when it is present, otherwise the first present file in
// name order whose name equals NAME.csv ignoring case; empty when none is.
QString findArchiveFile(const QString& name, const Services& services);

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
// be read is named in the session and the message says why. Always resets
// the grid.
void loadCurrentJournal(GridModel& grid, const JournalProfile& profile, Services& services,
                        JournalSession& session, const GridPass& afterLoad = {});
// Asks for a year (or any name) and fills the grid from Archive/NAME.csv.
// True when the grid was reset (a load was tried), false when the box was
// cancelled or the name refused.
bool loadArchive(GridModel& grid, const JournalProfile& profile, Services& services,
                 JournalSession& session);
// Fills the grid from the archive file at path as loadArchive does once the
// name is found (an empty path is a name not found); true when it was read.
bool loadArchiveFile(GridModel& grid, const JournalProfile& profile, Services& services,
                     JournalSession& session, const QString& path);
// Writes the data rows over the current journal; true when they were written.
bool saveJournal(GridModel& grid, const JournalProfile& profile, Services& services,
                 JournalSession& session);
// Asks for a name and writes the data rows to Archive/NAME.csv, making the
// folder when it is missing; true when they were written.
//
// Both saves ask first, and write nothing on "Отмена", when the file is a
// journal of the session that could not be read, and when columns that the
// profile does not save hold data.
bool saveJournalAs(GridModel& grid, const JournalProfile& profile, Services& services,
                   JournalSession& session);
