#include "journal_lock.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QSysInfo>
#include <QThread>

#include "journal_file.h"

#if defined(Q_OS_WIN)
#include <windows.h>

#include <iterator>
#elif defined(Q_OS_UNIX)
#include <pwd.h>
#include <unistd.h>

#include <vector>
#endif

namespace {

QString notePath(const QString& lockPath) {
    return lockPath + QStringLiteral(".who");
}

// user, computer and ISO time, one a line
void writeNote(const QString& lockPath) {
    QSaveFile note(notePath(lockPath));
    if (!note.open(QIODevice::WriteOnly))
        return;
    note.write((currentUserName() + QLatin1Char('\n') + QSysInfo::machineHostName() +
                QLatin1Char('\n') + QDateTime::currentDateTime().toString(Qt::ISODate) +
                QLatin1Char('\n'))
                   .toUtf8());
    note.commit();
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

// Host names are the same whatever the letter case: Windows gives a
// computer's name in capitals in one place and in small letters in another.
bool sameHost(const QString& a, const QString& b) {
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

// A lock file's holder cannot be read: nothing, or not what a lock holds.
bool unreadable(QLockFile& lock) {
    qint64 pid = 0;
    QString host;
    QString app;
    return !lock.getLockInfo(&pid, &host, &app);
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

QString JournalLock::lockPath(const QString& journalPath) {
    return resolvedJournalPath(journalPath) + QStringLiteral(".lock");
}

JournalLock::JournalLock(const QString& journalPath) : journal_(journalPath) {}

JournalLock::~JournalLock() {
    release();
}

void JournalLock::release() {
    if (isHeld()) {
        QFile::remove(notePath(lockPath(journal_)));
        lock_->unlock();
    }
    lock_.reset();
}

bool JournalLock::isHeld() const {
    return lock_ && lock_->isLocked();
}

bool JournalLock::heldOnAnotherComputer() const {
    return !holder_.host.isEmpty() && !sameHost(holder_.host, QSysInfo::machineHostName());
}

JournalLock::Result JournalLock::tryTake() {
    if (lock_->tryLock(0)) {
        writeNote(lockPath(journal_));
        return Result::Held;
    }
    return lock_->error() == QLockFile::LockFailedError ? Result::HeldByOther : Result::Unavailable;
}

JournalLock::Result JournalLock::acquire(int waitMs) {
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
        if (unreadable(*lock_) && lock_->removeStaleLockFile())
            result = tryTake();
    }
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
    if (!lock_->removeStaleLockFile())
        return Result::HeldByOther;
    QFile::remove(notePath(lockPath(journal_)));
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
        if (lines.size() >= 3 && (holder_.host.isEmpty() || sameHost(lines[1], holder_.host))) {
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
