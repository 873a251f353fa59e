// Backups of journals: before a save replaces a journal, the file on disk is
// kept in a backup folder as NAME.yyyy-MM-dd_HH-mm-ss.N.csv (NAME being the
// journal's file name without ".csv", N a number that grows with every backup
// of that journal). Backups are ordered by that number, not by the time in
// their names, which follows the computer's clock: a clock set back, another
// time zone on a shared folder or the repeated hour in autumn never make a
// new backup look older than the ones before. Backups of earlier versions,
// NAME.yyyy-MM-dd_HH-mm-ss[-K].csv, count as older than all numbered ones.
// The newest kBackupsKept backups of each journal stay; older ones are
// removed, and only once the new journal is in place.
//
// A backup is a file of its own: a copy-on-write clone where the file system
// offers one, a copy elsewhere. It never shares its bytes with the journal, so
// that writing the journal in place (a copy over it, an editor) leaves the
// backup as it was. The copy goes under a temporary name that is renamed when
// complete, so a killed copy never leaves a partial backup under a backup's
// name. A journal whose bytes are the same as its newest backup's gets no new
// backup.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>

#include "journal_file.h"

inline constexpr int kBackupsKept = 10;

enum class BackupMethod {
    CloneWhenPossible,  // a copy-on-write clone, or a copy where there is none
    Copy,               // always a copy
};

// The backup name of the journal at journalPath made at now as backup number
// number: NAME.yyyy-MM-dd_HH-mm-ss.N.csv.
QString backupFileName(const QString& journalPath, const QDateTime& now, qint64 number);

struct BackupMade {
    JournalFileResult result;
    QString path;         // the backup made; empty when none was needed
    bool cloned = false;  // made as a clone, not a copy
};

// Copies the journal at journalPath into folder (made when missing) as its
// newest backup, and removes nothing. A missing journal, or one whose bytes
// are those of its newest backup, needs no backup and succeeds with an empty
// path. On failure nothing under a backup's name is left and the result names
// the reason. The caller holds the journal's lock.
BackupMade makeBackup(const QString& journalPath, const QString& folder, const QDateTime& now,
                      BackupMethod method = BackupMethod::CloneWhenPossible);
// Removes a backup that makeBackup made, when the save it was made for did not
// replace the journal.
void discardBackup(const QString& made);
// Removes the journal's oldest backups beyond kBackupsKept; never keep.
void rotateBackups(const QString& journalPath, const QString& folder,
                   const QString& keep = QString());
// Removes what an interrupted backup of the journal left in folder. The caller
// holds the journal's lock.
void removeInterruptedBackups(const QString& journalPath, const QString& folder);

// makeBackup and rotateBackups in one, for a journal that is not replaced
// afterwards. made receives the backup's path (empty when none was needed).
JournalFileResult backupJournalFile(const QString& journalPath, const QString& folder,
                                    const QDateTime& now, QString* made = nullptr,
                                    BackupMethod method = BackupMethod::CloneWhenPossible);

// The backups of the journal at journalPath in folder, newest first, as file
// names.
QStringList backupsOf(const QString& journalPath, const QString& folder);

// Whether the files at a and b hold the same bytes: sizes first, then the
// bytes; false when either cannot be read.
bool sameFileBytes(const QString& a, const QString& b);
