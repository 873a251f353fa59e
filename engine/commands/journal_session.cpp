#include "journal_session.h"

#include <QFileInfo>

namespace {

QString key(const QString& path) {
    return QFileInfo(path).absoluteFilePath();
}

}  // namespace

JournalSession::JournalSession() = default;
JournalSession::~JournalSession() = default;

JournalLock::Result JournalSession::lock(const QString& path) {
    if (!lock_ || key(lock_->journalPath()) != key(path))
        lock_ = std::make_unique<JournalLock>(path);
    return lock_->acquire();
}

LockHolder JournalSession::holder() const {
    return lock_ ? lock_->holder() : LockHolder{};
}

bool JournalSession::heldOnAnotherComputer() const {
    return lock_ && lock_->heldOnAnotherComputer();
}

QString JournalSession::lockUnavailableReason() const {
    return lock_ ? lock_->unavailableReason() : QString();
}

JournalLock::Result JournalSession::takeOverLock() {
    return lock_ ? lock_->takeOver() : JournalLock::Result::Unavailable;
}

void JournalSession::remember(const QString& path) {
    stamps_.insert(key(path), diskStamp(path));
}

bool JournalSession::changedOnDisk(const QString& path) const {
    const auto found = stamps_.constFind(key(path));
    if (found == stamps_.constEnd())
        return false;
    const DiskStamp now = diskStamp(path);
    // a file removed since is no change that a save could overwrite
    return now.exists && !(now == *found);
}

QString describeHolder(const LockHolder& holder) {
    QString text = holder.user.isEmpty() ? QStringLiteral("другая копия программы")
                                         : QStringLiteral("пользователь %1").arg(holder.user);
    if (!holder.host.isEmpty())
        text += QStringLiteral(" на компьютере %1").arg(holder.host);
    if (holder.since.isValid())
        text +=
            QStringLiteral(" с %1").arg(holder.since.toString(QStringLiteral("dd.MM.yyyy HH:mm")));
    return text;
}
