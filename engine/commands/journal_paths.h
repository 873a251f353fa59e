// Where a journal folder keeps its files: the current journal, the archive
// files NAME.csv in its "Archive" subfolder, and the "Backup" subfolder with
// the journals' backups and recovery copies.
#pragma once

#include <QString>

#include "journal_backup.h"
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
// Whether path names a file of the "Archive" folder.
bool isInArchiveFolder(const QString& path, const Services& services);
// The backups of the journal at journalPath, in the "Backup" folder. An
// archive's are named with the archive folder before its name
// (Archive.2009.yyyy-MM-dd_HH-mm-ss.N.csv), so that an archive named as the
// current journal at currentPath, or only in letter case apart from it, never
// shares its backups with it. The names earlier versions gave an archive's
// backups (2009.yyyy-MM-dd_HH-mm-ss.N.csv) are still read, but for such an
// archive: those cannot be told from the current journal's.
BackupFolder backupFolderOf(const QString& journalPath, const QString& currentPath,
                            const Services& services);
// A present journal is a file, not a folder, and not hidden; or one that a
// save on a file share is putting in place this moment.
bool isPresentJournal(const QString& path);
