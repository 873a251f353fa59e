// JournalLock: one writer per journal. A lock file beside the journal
// (NAME.csv.lock, Qt's QLockFile) is held while a window may write the
// journal; a note beside it (NAME.csv.lock.who) names the user, the computer
// and the time it was taken, for the message a second copy shows. A lock left
// by a program that ended without releasing it (a crash) is taken over when
// its process is no longer running on this computer; a lock of another
// computer is taken over only once its file is removed.
//
// DiskStamp: what a journal's file looked like on disk (size and time of the
// last change), to tell whether another program changed it since.
#pragma once

#include <QDateTime>
#include <QString>
#include <memory>

class QLockFile;

struct LockHolder {
    QString user;
    QString host;
    QDateTime since;  // invalid when unknown
};

class JournalLock {
  public:
    enum class Result {
        Held,         // this object holds the lock
        HeldByOther,  // another program (or window) holds it: see holder()
        Unavailable,  // no lock can be made here (folder not writable and the like)
    };

    explicit JournalLock(const QString& journalPath);
    ~JournalLock();
    JournalLock(const JournalLock&) = delete;
    JournalLock& operator=(const JournalLock&) = delete;

    const QString& journalPath() const { return journal_; }
    // Takes the lock unless it is held already.
    Result acquire();
    bool isHeld() const;
    // Who holds the lock, after acquire() gave HeldByOther.
    const LockHolder& holder() const { return holder_; }

    static QString lockPath(const QString& journalPath);

  private:
    void readHolder();

    QString journal_;
    std::unique_ptr<QLockFile> lock_;
    LockHolder holder_;
};

// The name of the user running this program; empty when the system does not
// tell.
QString currentUserName();

struct DiskStamp {
    bool exists = false;
    qint64 size = 0;
    qint64 modifiedMs = 0;
    bool operator==(const DiskStamp&) const = default;
};

DiskStamp diskStamp(const QString& path);
