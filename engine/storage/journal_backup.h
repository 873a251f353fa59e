// Backups of journals: before a save replaces a journal, the file on disk is
// kept in a backup folder as NAME.yyyy-MM-dd_HH-mm-ss.N.csv (NAME being the
// journal's file name without ".csv" unless its BackupFolder names it
// otherwise, N a number that grows with every backup of that journal). Backups are ordered by that
// number, not by the time in their names, which follows the computer's clock: a clock set back,
// another time zone on a shared folder or the repeated hour in autumn never make a new backup look
// older than the ones before. Backups of earlier versions, NAME.yyyy-MM-dd_HH-mm-ss[-K].csv, count
// as older than all numbered ones. The newest kBackupsKept backups of each journal stay; older ones
// are removed, and only once the new journal is in place.
//
// A backup is a file of its own. A save keeps the journal it replaces as
// the backup itself, at no cost of a copy, where the system allows it (an
// exchange of the new file with the journal, or ReplaceFileW; see
// saveJournalWithBackup); elsewhere, and for a backup of a journal that is not
// replaced, it is a copy-on-write clone where the file system offers one, a
// copy elsewhere. It never shares its bytes with the journal, so
// that writing the journal in place (a copy over it, an editor) leaves the
// backup as it was. The copy goes under a temporary name that is renamed when
// complete, so a killed copy never leaves a partial backup under a backup's
// name. A journal whose bytes are the same as its newest backup's gets no new
// backup.
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <future>

#include "journal_file.h"

inline constexpr int kBackupsKept = 10;

// The folder a journal's backups go into, and what they are called: NAME in
// NAME.yyyy-MM-dd_HH-mm-ss.N.csv is name, or the journal's file name without
// ".csv" when name is empty (a folder alone converts to this). Backups under
// the names in older, which earlier versions gave the same journal's
// backups, are found, counted, rotated and cleaned up with them; new ones
// take name.
struct BackupFolder {
    BackupFolder(QString folder) : path(std::move(folder)) {}  // NOLINT: a folder alone
    BackupFolder(QString folder, QString backupName, QStringList olderNames)
        : path(std::move(folder)), name(std::move(backupName)), older(std::move(olderNames)) {}
    QString path;
    QString name;
    QStringList older;
};

enum class BackupMethod {
    CloneWhenPossible,  // a copy-on-write clone, or a copy where there is none
    Copy,               // always a copy
    // by the save itself (saveJournalWithBackup): makeBackup only chooses the
    // backup's name
    Replaced,
};

// The backup name of the journal at journalPath made at now as backup number
// number: NAME.yyyy-MM-dd_HH-mm-ss.N.csv.
QString backupFileName(const QString& journalPath, const QDateTime& now, qint64 number);

struct BackupMade {
    JournalFileResult result;
    QString path;         // the backup made; empty when none was needed
    bool cloned = false;  // made as a clone, not a copy
    // BackupMethod::Replaced: the save kept the replaced journal itself as
    // the backup (else it copied it)
    bool exchanged = false;
    // BackupMethod::Replaced: whether the journal holds the bytes of its
    // newest backup, worked out on another thread while the save writes the
    // new journal; path names a backup the save makes only where this is
    // false (none to wait for: path is needed)
    std::shared_future<bool> sameAsNewest;
};

// Copies the journal at journalPath into folder (made when missing) as its
// newest backup, and removes nothing. A missing journal, or one whose bytes
// are those of its newest backup, needs no backup and succeeds with an empty
// path (with BackupMethod::Replaced the bytes are compared while the save
// writes, and sameAsNewest tells). On failure nothing under a backup's name is
// left and the result names the reason. The caller holds the journal's lock.
BackupMade makeBackup(const QString& journalPath, const BackupFolder& folder, const QDateTime& now,
                      BackupMethod method = BackupMethod::CloneWhenPossible);
// Saves the journal at journalPath as saveJournalFile does, with the backup
// that makeBackup with BackupMethod::Replaced named (none when backup.path is
// empty, or when backup.sameAsNewest, waited for once the new journal is
// written, says the journal is its newest backup's bytes: backup.path is then
// emptied): the journal replaced becomes that backup by an exchange where the
// system offers one, or is copied to it before the replacement elsewhere.
// backup.exchanged tells which; on a failure backup.path names what
// discardBackup removes.
JournalFileResult saveJournalWithBackup(const QString& journalPath,
                                        const std::function<bool(QIODevice& file)>& write,
                                        BackupMade& backup);
// Keeps what a save interrupted after its exchange left beside the journal
// (replacedPathFor): a whole journal, made the newest backup in folder, or
// removed when the journal or the newest backup holds the same bytes; left
// where it is should it not be moved. The caller holds the journal's lock.
void keepInterruptedExchange(const QString& journalPath, const BackupFolder& folder);
// Removes a backup that makeBackup made, when the save it was made for did not
// replace the journal.
void discardBackup(const QString& made);
// Removes the journal's oldest backups beyond kBackupsKept; never keep. Each
// is renamed to its name and ".removing" at once and removed by
// removeFileLater, after this returned; removeInterruptedBackups removes what
// a killed program left so.
void rotateBackups(const QString& journalPath, const BackupFolder& folder,
                   const QString& keep = QString());
// Removes what an interrupted backup of the journal left in folder, and the
// dropped backups whose removal a killed program never ended (through
// removeFileLater). The caller holds the journal's lock.
void removeInterruptedBackups(const QString& journalPath, const BackupFolder& folder);

// makeBackup and rotateBackups in one, for a journal that is not replaced
// afterwards. made receives the backup's path (empty when none was needed).
JournalFileResult backupJournalFile(const QString& journalPath, const BackupFolder& folder,
                                    const QDateTime& now, QString* made = nullptr,
                                    BackupMethod method = BackupMethod::CloneWhenPossible);

// The backups of the journal at journalPath in folder, newest first, as file
// names.
QStringList backupsOf(const QString& journalPath, const BackupFolder& folder);

// Whether the files at a and b hold the same bytes: sizes first, then the
// bytes, the last ones first; false when either cannot be read or changes its
// size meanwhile.
bool sameFileBytes(const QString& a, const QString& b);
