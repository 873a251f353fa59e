// FileOperations: every change the storage layer makes to the disk when it
// saves a journal or makes a backup goes through this one small interface:
// create a new file and write it, flush a file to the disk, clone or copy a
// file's bytes, rename, exchange two names, remove, make a folder, and flush
// a folder. Reads do not go through
// it. Removals and renames are made through removeFile and renameFile, which
// try again while a file server still holds the file. The programs use the
// real operations; tests put a recording or a failing one in their place
// (setFileOperations) to see the order of the operations, to build the states
// a power loss could leave, or to fail a write as a full disk does.
#pragma once

#include <QIODevice>
#include <QString>
#include <functional>
#include <memory>

// A new file open for writing.
class NewFile {
  public:
    virtual ~NewFile() = default;
    // Where the bytes go; writes fail (return less than asked) on an error.
    virtual QIODevice& device() = 0;
    // Writes what the file holds through to the disk.
    virtual bool sync() = 0;
    virtual void close() = 0;
    virtual QString errorString() const = 0;
};

class FileOperations {
  public:
    virtual ~FileOperations() = default;

    // Creates the file at path, which must not exist, for writing; nullptr
    // and the reason in error when it cannot.
    virtual std::unique_ptr<NewFile> create(const QString& path, QString* error) = 0;
    // Gives target (new and empty) the bytes of the file at source as a
    // copy-on-write clone, where the file system offers one. False, with
    // target untouched, where it does not: the caller copies.
    virtual bool clone(const QString& source, NewFile& target) = 0;
    // Renames from to to in one step, replacing a file at to.
    virtual bool rename(const QString& from, const QString& to) = 0;
    // Swaps the names of the files at a and b in one step: a's file is then
    // at b and b's at a. Where the file system does not offer it (a network
    // share, FAT, a system without the call) it fails, and the system's error
    // says so (exchangeUnsupported).
    virtual bool exchange(const QString& a, const QString& b) = 0;
    // Puts the file at from under the name to and the file that was at to
    // under kept (on the same volume), in one call of the system where it
    // offers one (Windows); fails, as exchange does, where it does not.
    virtual bool replaceKeeping(const QString& from, const QString& to, const QString& kept) = 0;
    virtual bool remove(const QString& path) = 0;
    // Makes the folder at path, whose parent exists.
    virtual bool makeFolder(const QString& path) = 0;
    // Writes the folder's entries (names made, renamed or removed) through to
    // the disk, where the system allows it; true where it has nothing to do.
    virtual bool syncFolder(const QString& folder) = 0;

    // Whether path lies on a network share or a user-space file system,
    // where a refused removal or rename may be the server still holding a
    // handle closed a moment ago. False where it cannot tell.
    virtual bool onFileShare(const QString& path);
    // Waits ms milliseconds before a refused removal or rename is tried again.
    virtual void pause(int ms);
    // Whether removeFileLater may remove on a worker thread: the real
    // operations do; a test's operations, unless they say so, see every
    // removal made at once, in order, on the caller's thread.
    virtual bool removesInBackground();
};

// The operations in use: the real ones unless a test set others.
FileOperations& fileOperations();
// Puts operations in place of the real ones (nullptr: the real ones again);
// for tests. The caller keeps ownership.
void setFileOperations(FileOperations* operations);
// The real operations, for test doubles that pass calls on to them.
FileOperations& realFileOperations();

// Removes the file at path, or renames from to to (replacing a file at to),
// through fileOperations(). A file held for a moment (a sharing violation, a
// busy file, a refusal of a file server) is tried again for about two
// seconds; anything else fails at once, and the local disk never waits.
// On a failure error, when given, says why, naming the file that is held.
bool removeFile(const QString& path, QString* error = nullptr);
bool renameFile(const QString& from, const QString& to, QString* error = nullptr);
// exchange and replaceKeeping through fileOperations(), tried again as
// renameFile is.
bool exchangeFiles(const QString& a, const QString& b, QString* error = nullptr);
bool replaceFileKeeping(const QString& from, const QString& to, const QString& kept,
                        QString* error = nullptr);
// Removes the file at path through removeFile on a worker thread, after the
// caller returned, where fileOperations() allows it (removesInBackground), and
// at once elsewhere: a large file's removal costs as much as a save. One
// removal at a time, in the order asked; a path already waiting is not asked
// twice. A failure is not told: whoever leaves such a file for later removes
// it again at the next clean-up.
void removeFileLater(const QString& path);
// Whether path waits for removeFileLater's worker, or is being removed.
bool removalPending(const QString& path);
// Waits until every removal removeFileLater started has ended. The program
// waits at its exit too.
void waitForPendingRemovals();

// Whether the last failed exchange or replaceKeeping failed because the file
// system or the system does not offer it, or because the names lie on two
// volumes: the caller copies instead.
bool exchangeUnsupported();

// Removes the file at path unless a live program holds a lock on it, where
// the system keeps such locks (a lock file of a crashed program's): the file
// is opened and locked to see, and closed again before its removal, which a
// file server refuses while the file is open. Through removeFile.
bool removeUnlockedFile(const QString& path, QString* error = nullptr);

// Puts a new file at path in one step. fill writes the bytes into a new
// temporary file at tempPath, beside path, that must not exist (on a file
// share, one the server refuses to create as existing is removed and created
// again); it is flushed
// to the disk and renamed over path, and then path's folder is flushed: after
// a power loss path holds its old bytes or the new ones, and the new ones once
// this returned true. fill returns false on a failure, with why it failed in
// why (left empty: the temporary file's own error). On any failure the
// temporary file is removed, path stays as it was and error receives why.
// Everything goes through fileOperations(), the rename and removals through
// renameFile and removeFile.
//
// keep, when given, keeps the file that path held (which must exist) under
// keep->as, another folder's name on the same file system, at no cost of a
// copy where the system allows it: on Linux the flushed temporary file is
// renamed to keep->swapPath and exchanged with path in one step, and the old
// file, now at swapPath, is renamed to keep->as; on Windows one ReplaceFileW
// does the same. Should neither be offered, keep->copy copies path's old file
// to keep->as before the rename. The rename to keep->as is not flushed: after
// a power loss before it, or before the file system wrote it, the old file
// lies at swapPath, whole, and the next start keeps it
// (keepInterruptedExchange). keep->exchanged tells which way was taken.
//
// flushedPath, when given, is where the flushed temporary file is renamed
// before it goes under path's name, on a file share (onFileShare) whose client
// may replace a file by removing it first and then renaming the new one: a
// file under flushedPath is always whole, so that the next start may put it
// back under path's name when an interruption between the two left path
// missing. Where the rename over path fails and path is gone, that file is
// left for it. The local disk renames the temporary file over path at once.
struct KeepReplaced {
    QString as;
    QString swapPath;
    // asked once the new file is flushed, before anything is replaced:
    // whether path's file is still to be kept (unset: it is). Where it is not,
    // path is replaced as without keep.
    std::function<bool()> needed;
    // copies the file at source to as, flushed, by its final name
    std::function<bool(const QString& source, QString* why)> copy;
    bool exchanged = false;
};
bool replaceFileAtomically(const QString& path, const QString& tempPath,
                           const std::function<bool(NewFile& file, QString* why)>& fill,
                           QString* error, KeepReplaced* keep = nullptr,
                           const QString& flushedPath = QString());

// Makes the folder at path with the parents it lacks, each through
// fileOperations(), and flushes the folder each one was made in: a file
// written into a new folder and flushed is not lost with the folder's name at
// a power loss. True when the folder is there.
bool makeFolders(const QString& path);

// The reason of the last failed system call, in the system's words.
QString lastSystemError();
