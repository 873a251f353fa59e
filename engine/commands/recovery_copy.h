// The recovery copy: while a window holds unsaved changes, the grid is kept
// now and then as Backup/NAME.recovery.csv beside the journal's backups
// (NAME being the journal's file name without ".csv"; an archive's copy is
// Backup/Archive.NAME.recovery.csv, and one named NAME.recovery.csv by an
// earlier version is still found beside its archive), written through the
// same atomic save as a journal, with every column. After a crash, a killed
// program or a session that ended, the next start offers to bring it back.
//
// RecoveryWriter writes the copies: in the background on a snapshot of the
// cell storage, so that typing never waits for the disk, or at once on the
// calling thread when the program is about to end. One write at a time; a
// write asked for while one runs waits for it.
//
// A copy belongs to the window whose changes it holds: the writer takes it
// with a lock beside it (NAME.recovery.csv.lock, JournalLock) before it
// writes, offers or removes it, and keeps the lock until it removes the copy
// or ends. A copy that another running window has taken (two windows with
// changes to one journal) is neither written over, nor removed, nor offered;
// a crash leaves a lock whose process is gone, which the next start takes
// over.
#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>
#include <optional>

#include "journal_lock.h"
#include "journal_profile.h"

class CellTable;
class QThread;
class Services;

// The recovery copy's path in the journal folder for the journal at
// journalPath (see above).
QString recoveryCopyPath(const QString& journalPath, const Services& services);

// Where the copy at copyPath is written when the journal folder cannot be
// written (a shared folder whose server has gone): in the user's data folder
// (AppDataLocation), Recovery/ and a folder named by the journal folder's path,
// under the copy's own name. Empty when the system names no such folder, and
// for a copy already there. A copy there is offered at the next start as its
// twin in Backup/ is (the newer of the two, when both are there), and goes
// with it.
QString localRecoveryCopyPath(const QString& copyPath);
// The copy in Backup/ that the copy at copyPath in the user's data folder
// stands in for; copyPath itself when it lies elsewhere.
QString sharedRecoveryCopyPath(const QString& copyPath);

// The copy of a grid that no load filled (typed into the empty grid at
// start): Backup/NAME.table.recovery.csv, NAME being the current journal's
// name without ".csv", a copy of no journal.
QString unloadedGridCopyPath(const JournalProfile& profile, const Services& services);

// Removes what an interrupted write of the journal's recovery copy left,
// unless another window has the copy.
void removeInterruptedRecoveryCopy(const QString& journalPath, const Services& services);

struct FoundRecoveryCopy {
    QString journalPath;     // the journal it belongs to; empty for a grid no load filled
    QString recoveryPath;    // the copy itself
    QDateTime written;       // when it was written
    QDateTime journalSaved;  // when its journal was saved; invalid when gone or none
    // how the journal looked on disk when the window that wrote the copy
    // loaded it; none when not known (a grid no load filled, an older copy)
    std::optional<DiskStamp> journalAsLoaded;
};
// The recovery copy of the journal at journalPath, when there is one worth
// offering (see findRecoveryCopies).
std::optional<FoundRecoveryCopy> findRecoveryCopyOf(const QString& journalPath,
                                                    const Services& services);
// The recovery copies that hold other bytes than their journals (or whose
// journal is gone), whatever the times of the two:
// the current journal's first, then the copy of a grid that no load filled,
// then those of archives, in name order: by their own names also when the
// archive is gone, by the names of earlier versions only beside the archive.
QList<FoundRecoveryCopy> findRecoveryCopies(const JournalProfile& profile,
                                            const Services& services);

// What the user chose for a recovery copy that was offered.
enum class RecoveryChoice { Restore, Delete, Keep };
// Asks whether to bring the copy back into the grid: «Восстановить»,
// «Удалить» (asked once more: the changes cannot be had back), or «Не
// сейчас». Escape, closing the box, «Отмена» on the second question and a box
// that the program's end closes all keep the copy for the next start: only
// the user's explicit word deletes it.
RecoveryChoice askAboutRecoveryCopy(const FoundRecoveryCopy& found, const JournalProfile& profile,
                                    Services& services);

class RecoveryWriter : public QObject {
    Q_OBJECT

  public:
    explicit RecoveryWriter(QObject* parent = nullptr);
    ~RecoveryWriter() override;

    // Takes the copy at path, giving up the one taken before; false when
    // another running window has it. A lock that cannot be made (a folder
    // that cannot be written) keeps nobody from the copy.
    bool take(const QString& path);
    // The copy this writer has taken; empty when none.
    const QString& takenCopy() const { return taken_; }
    // Writes a snapshot of cells to path on another thread; finished()
    // tells when it is done. False, writing nothing, when another window
    // has the copy. Where path cannot be written, the copy goes to
    // localRecoveryCopyPath(path) instead; once path is written again, the
    // copy this writer left there goes.
    // journalAsLoaded (how the window found the journal on disk) is kept
    // beside the copy, in COPY.loaded, written before it.
    bool writeInBackground(const CellTable& cells, const QString& path,
                           const std::optional<DiskStamp>& journalAsLoaded = std::nullopt);
    // Writes cells to path on this thread, after a background write ends;
    // true when written, false too when another window has the copy.
    bool writeNow(const CellTable& cells, const QString& path,
                  const std::optional<DiskStamp>& journalAsLoaded = std::nullopt);
    // Removes the copy at path and its twin (localRecoveryCopyPath,
    // sharedRecoveryCopyPath), after a background write ends, and gives it
    // up; a copy that another window has stays.
    void remove(const QString& path);
    bool isWriting() const { return thread_ != nullptr; }
    // Waits for a background write to end.
    void wait();

  signals:
    void finished(bool ok);

  private:
    void onThreadDone();

    struct Outcome {
        bool ok = false;
        bool local = false;  // written into the user's data folder
    };
    QThread* thread_ = nullptr;
    std::shared_ptr<Outcome> result_;
    // the last copy written went into the user's data folder
    bool wroteLocal_ = false;
    std::unique_ptr<JournalLock> lock_;
    QString taken_;
};
