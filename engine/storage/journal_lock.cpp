#include "journal_lock.h"

#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QSaveFile>
#include <QSysInfo>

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
    return QString();
}

QString JournalLock::lockPath(const QString& journalPath) {
    return journalPath + QStringLiteral(".lock");
}

JournalLock::JournalLock(const QString& journalPath) : journal_(journalPath) {}

JournalLock::~JournalLock() {
    if (isHeld()) {
        QFile::remove(notePath(lockPath(journal_)));
        lock_->unlock();
    }
}

bool JournalLock::isHeld() const {
    return lock_ && lock_->isLocked();
}

JournalLock::Result JournalLock::acquire() {
    if (isHeld())
        return Result::Held;
    const QString path = lockPath(journal_);
    lock_ = std::make_unique<QLockFile>(path);
    // a live program holds its lock for as long as it runs: age alone never
    // makes a lock stale, only a process that is gone
    lock_->setStaleLockTime(0);
    if (lock_->tryLock(0)) {
        writeNote(path);
        return Result::Held;
    }
    if (lock_->error() == QLockFile::LockFailedError) {
        readHolder();
        return Result::HeldByOther;
    }
    return Result::Unavailable;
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
        if (lines.size() >= 3 && (holder_.host.isEmpty() || lines[1] == holder_.host)) {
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
