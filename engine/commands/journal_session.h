// JournalSession: what one window knows of the journal files it works on
// between commands: the lock it holds on its current journal, how each
// journal it loaded or saved looked on disk then, so that a save can tell
// whether another program changed the file since, and the journals that were
// there but could not be read, so that no save replaces one of them unasked.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>

#include "journal_lock.h"

class JournalSession {
  public:
    JournalSession();
    ~JournalSession();

    QStringList unreadJournals;  // absolute paths
    // The journal the grid stands for: the absolute path of the file the last
    // load read (or of the current journal, when a load of it found none);
    // empty before any load and after a load that failed.
    QString gridJournal;

    // Takes the lock on the journal at path, releasing a lock on another
    // journal; Held when this window already holds it.
    JournalLock::Result lock(const QString& path);
    // Who holds the lock after lock() gave HeldByOther, and whether on
    // another computer.
    LockHolder holder() const;
    bool heldOnAnotherComputer() const;
    // Why no lock could be made after lock() gave Unavailable.
    QString lockUnavailableReason() const;
    // Removes another program's lock on the journal of the last lock() and
    // takes it.
    JournalLock::Result takeOverLock();

    // Notes the file at path as this window last loaded or saved it.
    void remember(const QString& path);
    // Whether the file at path differs on disk from what remember() noted;
    // false for a file this window never loaded or saved.
    bool changedOnDisk(const QString& path) const;

  private:
    std::unique_ptr<JournalLock> lock_;
    QHash<QString, DiskStamp> stamps_;
};

// "пользователь X на компьютере Y с dd.MM.yyyy HH:mm", for messages.
QString describeHolder(const LockHolder& holder);
