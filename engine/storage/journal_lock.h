// JournalLock: one writer per journal. A lock file beside the journal
// (NAME.csv.lock, Qt's QLockFile) is held while a window may write the
// journal; a note beside it (NAME.csv.lock.who) names the user, the computer
// and the time it was taken, for the message a second copy shows. When the
// journal is a symbolic link, the lock sits beside the file it names, so that
// two links to one journal share one lock.
//
// A lock left by a program that ended without releasing it (a crash) is
// taken over when its process is no longer running on this computer, and so
// is a lock file whose holder cannot be read (empty, as a power cut right
// after it was made leaves it, or garbage). A lock of another computer is
// taken over only when the user asks for it (takeOver).
//
// A lock can be lost while its holder runs: a program on another computer
// that the user let take the journal over removes it and makes its own. The
// holder tells by the lock file and the note, which no longer are the ones it
// wrote; a lost lock is never removed by the program that lost it.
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
    // Takes the lock unless it is held already, trying for up to waitMs
    // while another program holds it.
    Result acquire(int waitMs = 0);
    // Removes the lock of another program and takes it; for a lock left on
    // another computer, once the user said so.
    Result takeOver();
    // Gives the lock up; a lock that was lost stays as its new holder made it.
    void release();
    bool isHeld() const;
    // Whether this object took the lock and another program has since made
    // the lock file its own (see above).
    bool isLost() const;
    // Who holds the lock, after acquire() gave HeldByOther.
    const LockHolder& holder() const { return holder_; }
    // Whether that holder is a program on another computer.
    bool heldOnAnotherComputer() const;
    // Why no lock can be made, after acquire() gave Unavailable: one short
    // phrase that names the lock file.
    const QString& unavailableReason() const { return unavailable_; }

    // NAME.csv.lock beside the file that journalPath names.
    static QString lockPath(const QString& journalPath);

  private:
    Result tryTake();
    void readHolder();

    QString journal_;
    // what this object wrote when it took the lock, to tell a lost lock by
    QByteArray lockBytes_;
    QByteArray token_;
    std::unique_ptr<QLockFile> lock_;
    LockHolder holder_;
    QString unavailable_;
};

// The name of the user running this program: from the environment, else
// from the system's account database; empty when neither tells.
QString currentUserName();

// This computer's name as the system's lock files hold it, the name a lock
// left here by a program that is gone must hold to be taken over: on Windows
// the short name the system keeps in COMPUTERNAME (at most 15 characters, in
// capitals), elsewhere the host name.
QString lockFileHostName();

struct DiskStamp {
    bool exists = false;
    qint64 size = 0;
    qint64 modifiedMs = 0;
    bool operator==(const DiskStamp&) const = default;
};

DiskStamp diskStamp(const QString& path);
