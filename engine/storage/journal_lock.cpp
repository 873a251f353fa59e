#include "journal_lock.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QSysInfo>
#include <QThread>
#include <QUuid>

#include "file_operations.h"
#include "journal_file.h"

#if defined(Q_OS_WIN)
#include <windows.h>

#include <iterator>
#elif defined(Q_OS_UNIX)
#include <pwd.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <vector>
#endif

namespace {

QString notePath(const QString& lockPath) {
    return lockPath + QStringLiteral(".who");
}

// Whether two names of a computer name the same one. The lock file holds
// the name the system gives its lock files, which on Windows is the short
// name: the first 15 characters of the full one, in capitals; the note holds
// the full one.
bool sameComputer(const QString& a, const QString& b) {
    constexpr qsizetype kShortName = 15;
    if (a.compare(b, Qt::CaseInsensitive) == 0)
        return true;
    const QString& shorter = a.size() < b.size() ? a : b;
    const QString& longer = a.size() < b.size() ? b : a;
    return shorter.size() == kShortName && longer.startsWith(shorter, Qt::CaseInsensitive);
}

// user, computer, ISO time and a token of this taking of the lock, one a
// line; true when written
bool writeNote(const QString& lockPath, const QByteArray& token) {
    QSaveFile note(notePath(lockPath));
    if (!note.open(QIODevice::WriteOnly))
        return false;
    note.write((currentUserName() + QLatin1Char('\n') + QSysInfo::machineHostName() +
                QLatin1Char('\n') + QDateTime::currentDateTime().toString(Qt::ISODate) +
                QLatin1Char('\n'))
                   .toUtf8() +
               token + '\n');
    return note.commit();
}

// The whole small file at path; empty when it cannot be read.
QByteArray readSmallFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(4096) : QByteArray();
}

// The user's name from the system's account database.
QString accountName() {
#if defined(Q_OS_WIN)
    wchar_t name[256 + 1];
    DWORD size = DWORD(std::size(name));
    if (GetUserNameW(name, &size) && size > 0)
        return QString::fromWCharArray(name, int(size) - 1);
    return QString();
#elif defined(Q_OS_UNIX)
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size_t(size > 0 ? size : 16384));
    passwd entry{};
    passwd* found = nullptr;
    if (getpwuid_r(geteuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found &&
        found->pw_name)
        return QString::fromLocal8Bit(found->pw_name);
    return QString();
#else
    return QString();
#endif
}

// A lock file's holder cannot be read: nothing, or not what a lock holds.
bool unreadable(QLockFile& lock) {
    qint64 pid = 0;
    QString host;
    QString app;
    return !lock.getLockInfo(&pid, &host, &app);
}

// The lock file names this program as its holder.
bool namesThisProgram(QLockFile& lock) {
    qint64 pid = 0;
    QString host;
    QString app;
    return lock.getLockInfo(&pid, &host, &app) && pid == QCoreApplication::applicationPid() &&
           host == lockFileHostName();
}

// Whether the process pid of this computer has ended.
bool processGone(qint64 pid) {
#if defined(Q_OS_WIN)
    const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, DWORD(pid));
    if (!process)
        return GetLastError() == ERROR_INVALID_PARAMETER;
    DWORD code = 0;
    const bool ended = GetExitCodeProcess(process, &code) && code != STILL_ACTIVE;
    CloseHandle(process);
    return ended;
#elif defined(Q_OS_UNIX)
    return ::kill(pid_t(pid), 0) != 0 && errno == ESRCH;
#else
    Q_UNUSED(pid);
    return false;
#endif
}

// The lock file's holder is a program of this computer that has ended: a
// crash, which the system's own clean-up of the lock did not undo where a
// file server refused the removal of a file open a moment before.
bool heldByAnEndedProgramHere(QLockFile& lock) {
    qint64 pid = 0;
    QString host;
    QString app;
    return lock.getLockInfo(&pid, &host, &app) && pid > 0 &&
           sameComputer(host, QSysInfo::machineHostName()) && processGone(pid);
}

// How long a lock file may take from being made to holding its holder; a
// file that stays unreadable past it is left by a program that never wrote
// it.
constexpr int kLockWriteMs = 300;

}  // namespace

QString currentUserName() {
#ifdef Q_OS_WIN
    const char* variables[] = {"USERNAME", "USER"};
#else
    const char* variables[] = {"USER", "LOGNAME"};
#endif
    for (const char* name : variables) {
        const QString value = qEnvironmentVariable(name);
        if (!value.isEmpty())
            return value;
    }
    return accountName();
}

QString lockFileHostName() {
#ifdef Q_OS_WIN
    return qEnvironmentVariable("COMPUTERNAME");
#else
    return QSysInfo::machineHostName();
#endif
}

QString JournalLock::lockPath(const QString& journalPath) {
    return resolvedJournalPath(journalPath) + QStringLiteral(".lock");
}

JournalLock::JournalLock(const QString& journalPath) : journal_(journalPath) {}

JournalLock::~JournalLock() {
    release();
}

void JournalLock::release() {
    if (isHeld() && isLost()) {
        // Qt's lock would remove the lock file by its name, which is now the
        // new holder's: the lock object is left as it is, its file handle
        // open until the program ends
        (void)lock_.release();
    } else if (isHeld()) {
        const QString path = lockPath(journal_);
        removeFile(notePath(path));
        lock_->unlock();
        // a file server refuses the removal that follows the file's closing
        // while it still holds the closed handle: tried again here
        if (QFileInfo::exists(path) && namesThisProgram(*lock_))
            removeFile(path);
    }
    lock_.reset();
    lockBytes_.clear();
    token_.clear();
}

bool JournalLock::isHeld() const {
    return lock_ && lock_->isLocked();
}

bool JournalLock::isLost() const {
    if (!isHeld())
        return false;
    const QString path = lockPath(journal_);
    QFile lockFile(path);
    if (!lockFile.open(QIODevice::ReadOnly)) {
        // gone is lost; a file that cannot be read now tells nothing
        return !lockFile.exists();
    }
    if (lockFile.read(4096) != lockBytes_)
        return true;
    // the same process on the same computer writes the same lock file: the
    // note's token tells one taking of it from another
    if (token_.isEmpty())
        return false;
    const QList<QByteArray> lines = readSmallFile(notePath(path)).split('\n');
    return lines.value(3) != token_;
}

bool JournalLock::heldOnAnotherComputer() const {
    return !holder_.host.isEmpty() && !sameComputer(holder_.host, QSysInfo::machineHostName());
}

JournalLock::Result JournalLock::tryTake() {
    if (lock_->tryLock(0)) {
        const QString path = lockPath(journal_);
        lockBytes_ = readSmallFile(path);
        token_ = QUuid::createUuid().toByteArray(QUuid::WithoutBraces);
        if (!writeNote(path, token_))
            token_.clear();
        return Result::Held;
    }
    return lock_->error() == QLockFile::LockFailedError ? Result::HeldByOther : Result::Unavailable;
}

JournalLock::Result JournalLock::acquire(int waitMs) {
    if (isHeld() && isLost()) {
        readHolder();
        return Result::HeldByOther;
    }
    if (isHeld())
        return Result::Held;
    const QString path = lockPath(journal_);
    unavailable_.clear();
    lock_ = std::make_unique<QLockFile>(path);
    // a live program holds its lock for as long as it runs: age alone never
    // makes a lock stale, only a process that is gone
    lock_->setStaleLockTime(0);
    // a folder in the lock file's place holds no lock, and none can be made
    Result result = QFileInfo(path).isDir() ? Result::Unavailable : tryTake();
    // a lock file that names no holder: taken over once it stayed so for
    // longer than its making takes. The system keeps a live holder's lock
    // from being removed where it can (Qt's own lock on the file).
    if (result == Result::HeldByOther && unreadable(*lock_)) {
        QThread::msleep(kLockWriteMs);
        if (unreadable(*lock_) && removeUnlockedFile(path))
            result = tryTake();
    }
    if (result == Result::HeldByOther && heldByAnEndedProgramHere(*lock_) &&
        removeUnlockedFile(path))
        result = tryTake();
    // Qt removes a stale lock under a lock file of its own beside it, which a
    // file server may refuse to remove while it still holds the file: what
    // such a removal left goes once the lock is ours (no one removes a live
    // holder's lock, so no one needs it then)
    const QString staleRemoval = path + QStringLiteral(".rmlock");
    if (result == Result::Held && QFileInfo::exists(staleRemoval))
        removeFile(staleRemoval);
    for (int waited = 0; result == Result::HeldByOther && waited < waitMs; waited += 50) {
        QThread::msleep(50);
        result = tryTake();
    }
    if (result == Result::HeldByOther) {
        readHolder();
    } else if (result == Result::Unavailable) {
        const QString native = QDir::toNativeSeparators(path);
        if (QFileInfo(path).isDir())
            unavailable_ = QStringLiteral("на месте файла блокировки %1 папка").arg(native);
        else if (lock_->error() == QLockFile::PermissionError)
            unavailable_ = QStringLiteral("нет прав создать файл блокировки %1").arg(native);
        else
            unavailable_ = QStringLiteral("не удалось создать файл блокировки %1").arg(native);
    }
    return result;
}

JournalLock::Result JournalLock::takeOver() {
    if (isHeld())
        return Result::Held;
    const Result result = acquire();
    if (result != Result::HeldByOther)
        return result;
    if (!removeUnlockedFile(lockPath(journal_)))
        return Result::HeldByOther;
    removeFile(notePath(lockPath(journal_)));
    return acquire();
}

void JournalLock::readHolder() {
    holder_ = LockHolder{};
    const QString path = lockPath(journal_);
    qint64 pid = 0;
    QString app;
    lock_->getLockInfo(&pid, &holder_.host, &app);
    QFile note(notePath(path));
    if (note.open(QIODevice::ReadOnly)) {
        const QStringList lines = QString::fromUtf8(note.readAll()).split(QLatin1Char('\n'));
        // a note of an earlier holder on another computer says nothing of this one
        if (lines.size() >= 3 && (holder_.host.isEmpty() || sameComputer(lines[1], holder_.host))) {
            holder_.user = lines[0];
            holder_.host = lines[1];
            holder_.since = QDateTime::fromString(lines[2], Qt::ISODate);
        }
    }
    if (!holder_.since.isValid())
        holder_.since = QFileInfo(path).lastModified();
}

DiskStamp diskStamp(const QString& path) {
    const QFileInfo info(path);
    if (!info.exists())
        return DiskStamp{};
    return DiskStamp{true, info.size(), info.lastModified().toMSecsSinceEpoch()};
}
