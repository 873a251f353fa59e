// JournalSession: what one window knows of the journal files it works on
// between commands: the lock it holds on its current journal, how each
// journal it loaded or saved looked on disk then, so that a save can tell
// whether another program changed the file since, the journals that were
// there but could not be read, so that no save replaces one of them unasked,
// and which file the grid shows: the current journal or an archive, and
// whether the window may write it.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <memory>
#include <optional>

#include "journal_lock.h"

class JournalSession {
  public:
    JournalSession();
    ~JournalSession();

    QStringList unreadJournals;  // absolute paths

    // Takes the lock on the journal at path, releasing a lock on another
    // journal; Held when this window already holds it.
    JournalLock::Result lock(const QString& path);
    // Whether this window holds the lock on the journal at path.
    bool holdsLock(const QString& path) const;
    // Whether this window took the lock on the journal at path and another
    // program has taken the journal over since (JournalLock::isLost).
    bool lockLost(const QString& path) const;
    // Who holds the lock after lock() gave HeldByOther, and whether on
    // another computer.
    LockHolder holder() const;
    bool heldOnAnotherComputer() const;
    // Why no lock could be made after lock() gave Unavailable.
    QString lockUnavailableReason() const;
    // Removes another program's lock on the journal of the last lock() and
    // takes it.
    JournalLock::Result takeOverLock();

    // Which journal the grid came from: none yet (a new window), the current
    // journal or an archive file.
    enum class Shown { Nothing, Current, Archive };
    Shown shown() const { return shown_; }
    // The file the grid came from; empty while it shows nothing.
    const QString& shownPath() const { return shownPath_; }
    // The archive's name as its file is named, without ".csv" ("2009").
    QString archiveName() const;
    void showCurrent(const QString& path);
    void showArchive(const QString& path);
    // Whether the window may not write the journal it shows: the current
    // journal whose lock another program holds or that cannot be locked.
    bool isReadOnly() const;

    // Notes the file at path as it was when the window started: until the
    // window loads or saves it, a save over it (of an archive, or of a grid
    // that no load filled) asks when another program changed it since.
    void rememberAtStart(const QString& path);

    // Notes the file at path as this window last loaded or saved it.
    void remember(const QString& path);
    // How the file at path looked when remember() or rememberAtStart() noted
    // it; none when neither did.
    std::optional<DiskStamp> noted(const QString& path) const;
    // Notes the file at path as looking as stamp says, from another window's
    // load (a restored recovery copy).
    void rememberAs(const QString& path, const DiskStamp& stamp);
    // Whether the file at path differs on disk from what remember() noted,
    // or rememberAtStart() for a file this window never loaded or saved
    // (while the grid shows an archive; for a grid that no load filled, only
    // a file that was there at start); false for a file noted neither way.
    bool changedOnDisk(const QString& path) const;

  private:
    std::unique_ptr<JournalLock> lock_;
    JournalLock::Result lockResult_ = JournalLock::Result::Held;
    Shown shown_ = Shown::Nothing;
    QString shownPath_;
    QHash<QString, DiskStamp> stamps_;
    QHash<QString, DiskStamp> startStamps_;
};

// "пользователь X на компьютере Y с dd.MM.yyyy HH:mm", for messages.
QString describeHolder(const LockHolder& holder);
