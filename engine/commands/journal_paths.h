// Where a journal folder keeps its files: the current journal, the archive
// files NAME.csv in its "Archive" subfolder, and the "Backup" subfolder with
// the journals' backups and recovery copies.
#pragma once

#include <QString>

#include "journal_profile.h"

class Services;

// The path of the current journal and of an archive file NAME.csv.
QString currentJournalPath(const JournalProfile& profile, const Services& services);
QString archivePath(const QString& name, const Services& services);
// The archive file that NAME.csv names, letter case ignored, so that files
// copied into the folder by hand load on a case-sensitive file system too:
// the present file named NAME.csv, otherwise the first present file in name
// order whose name equals NAME.csv ignoring case; empty when none is. The
// path holds the file's name as the folder lists it, also where the file
// system would open it by NAME.csv in other letter case.
QString findArchiveFile(const QString& name, const Services& services);
// The "Archive" folder and the "Backup" folder of the journal folder.
QString archiveFolder(const Services& services);
QString backupFolder(const Services& services);
// A present journal is a file, not a folder, and not hidden.
bool isPresentJournal(const QString& path);
