// The recovery copy: while a window holds unsaved changes, the grid is kept
// now and then as Backup/NAME.recovery.csv beside the journal's backups
// (NAME being the journal's file name without ".csv"), written through the
// same atomic save as a journal, with every column. After a crash, a killed
// program or a session that ended, the next start offers to bring it back.
//
// RecoveryWriter writes the copies: in the background on a snapshot of the
// cell storage, so that typing never waits for the disk, or at once on the
// calling thread when the program is about to end. One write at a time; a
// write asked for while one runs waits for it.
#pragma once

#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>
#include <memory>

#include "journal_profile.h"

class CellTable;
class QThread;
class Services;

// Backup/NAME.recovery.csv in the journal folder, for the journal at
// journalPath.
QString recoveryCopyPath(const QString& journalPath, const Services& services);

struct FoundRecoveryCopy {
    QString journalPath;   // the journal it belongs to
    QString recoveryPath;  // the copy itself
    QDateTime written;     // when it was written
};
// The recovery copies newer than their journals (or whose journal is gone):
// the current journal's first, then those of archives present in the
// "Archive" folder, in name order.
QList<FoundRecoveryCopy> findRecoveryCopies(const JournalProfile& profile,
                                            const Services& services);

class RecoveryWriter : public QObject {
    Q_OBJECT

  public:
    explicit RecoveryWriter(QObject* parent = nullptr);
    ~RecoveryWriter() override;

    // Writes a snapshot of cells to path on another thread; finished()
    // tells when it is done.
    void writeInBackground(const CellTable& cells, const QString& path);
    // Writes cells to path on this thread, after a background write ends;
    // true when written.
    bool writeNow(const CellTable& cells, const QString& path);
    // Removes the copy at path, after a background write ends.
    void remove(const QString& path);
    bool isWriting() const { return thread_ != nullptr; }
    // Waits for a background write to end.
    void wait();

  signals:
    void finished(bool ok);

  private:
    void onThreadDone();

    QThread* thread_ = nullptr;
    std::shared_ptr<bool> result_;
};
