// Backups of journals: before a save replaces a journal, the file on disk is
// kept in a backup folder as NAME.yyyy-MM-dd_HH-mm-ss.csv (NAME being the
// journal's file name without ".csv"), with "-2", "-3", ... before ".csv" when
// a backup of the same second exists. The newest kBackupsKept backups of each
// journal stay; older ones are removed.
//
// Where the file system allows it, a backup is a second name (a hard link) of
// the journal's file: saves replace a journal by renaming a new file over it,
// never by writing it in place, so the backup keeps the old bytes at no cost.
// Elsewhere the journal is copied under a temporary name that is renamed when
// complete, so a killed copy never leaves a partial backup under a backup's
// name.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include "journal_file.h"

inline constexpr int kBackupsKept = 10;

enum class BackupMethod {
    LinkWhenPossible,  // a hard link, or a copy where links are not available
    Copy,              // always a copy
};

// The backup name of the journal at journalPath made at now, without the
// "-N" suffix: NAME.yyyy-MM-dd_HH-mm-ss.csv.
QString backupFileName(const QString& journalPath, const QDateTime& now);

// Copies the journal at journalPath into folder (made when missing) and
// removes the journal's oldest backups beyond kBackupsKept. A missing journal
// needs no backup and succeeds. On failure nothing under a backup's name is
// left and error names the reason. made receives the backup's path.
JournalFileResult backupJournalFile(const QString& journalPath, const QString& folder,
                                    const QDateTime& now, QString* made = nullptr,
                                    BackupMethod method = BackupMethod::LinkWhenPossible);

// The backups of the journal at journalPath in folder, newest first, as file
// names.
QStringList backupsOf(const QString& journalPath, const QString& folder);
