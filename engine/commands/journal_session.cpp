/*
 * Keeps one window's lock and disk stamps, keyed by absolute path, so that two spellings of one
 * relative path meet. lock() keeps the JournalLock while the path stays the same, and keeps the
 * last result, which takeOverLock updates and isReadOnly reads. In noted() and changedOnDisk(),
 * stamps from remember() take precedence over those from rememberAtStart().
 */
#include "journal_session.h"

#include <QFileInfo>

namespace {

// Made absolute without resolving links. Every stamp table and lock comparison uses this key.
QString key(const QString& path) {
    return QFileInfo(path).absoluteFilePath();
}

}  // namespace

JournalSession::JournalSession() = default;
JournalSession::~JournalSession() = default;

JournalLock::Result JournalSession::lock(const QString& path) {
    // A new JournalLock replaces the old one only for another path. The same path reuses it and
    // acquires again.
    if (!lock_ || key(lock_->journalPath()) != key(path))
        lock_ = std::make_unique<JournalLock>(path);
    lockResult_ = lock_->acquire();
    return lockResult_;
}

bool JournalSession::holdsLock(const QString& path) const {
    return lock_ && key(lock_->journalPath()) == key(path) && lock_->isHeld();
}

bool JournalSession::lockLost(const QString& path) const {
    return lock_ && key(lock_->journalPath()) == key(path) && lock_->isLost();
}

QString JournalSession::archiveName() const {
    if (shown_ != Shown::Archive)
        return QString();
    QString name = QFileInfo(shownPath_).fileName();
    if (name.endsWith(QLatin1String(".csv"), Qt::CaseInsensitive))
        name.chop(4);
    return name;
}

void JournalSession::showCurrent(const QString& path) {
    shown_ = Shown::Current;
    shownPath_ = path;
}

void JournalSession::showArchive(const QString& path) {
    shown_ = Shown::Archive;
    shownPath_ = path;
}

void JournalSession::rememberAtStart(const QString& path) {
    startStamps_.insert(key(path), diskStamp(path));
}

bool JournalSession::isReadOnly() const {
    // Only the current journal can be read-only: a window showing an archive, or one that never
    // called lock(), may write. Read-only means the last lock() or takeOverLock() on that same
    // path did not give Held.
    return shown_ == Shown::Current && lock_ && key(lock_->journalPath()) == key(shownPath_) &&
           lockResult_ != JournalLock::Result::Held;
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
    if (!lock_)
        return JournalLock::Result::Unavailable;
    // the window may write the journal from now on exactly when the lock is its own
    lockResult_ = lock_->takeOver();
    return lockResult_;
}

void JournalSession::remember(const QString& path) {
    stamps_.insert(key(path), diskStamp(path));
}

std::optional<DiskStamp> JournalSession::noted(const QString& path) const {
    // A stamp from remember() wins over the one from the start.
    if (const auto found = stamps_.constFind(key(path)); found != stamps_.constEnd())
        return *found;
    if (const auto found = startStamps_.constFind(key(path)); found != startStamps_.constEnd())
        return *found;
    return std::nullopt;
}

void JournalSession::rememberAs(const QString& path, const DiskStamp& stamp) {
    stamps_.insert(key(path), stamp);
}

bool JournalSession::changedOnDisk(const QString& path) const {
    auto found = stamps_.constFind(key(path));
    // a journal this window never loaded or saved counts as it was at start
    // while the grid shows an archive, or a grid that no load filled (then
    // only a journal that was there at start)
    if (found == stamps_.constEnd()) {
        // With the current journal shown, only this window's own loads and saves count.
        if (shown_ == Shown::Current)
            return false;
        found = startStamps_.constFind(key(path));
        // A file that was absent at start and is present now counts as changed while an archive is
        // shown. With a grid that no load filled, it does not.
        if (found == startStamps_.constEnd() || (!found->exists && shown_ == Shown::Nothing))
            return false;
    }
    const DiskStamp now = diskStamp(path);
    // a file removed since is no change that a save could overwrite
    return now.exists && !(now == *found);
}

QString describeHolder(const LockHolder& holder) {
    // Missing parts are left out: with no user, no host and no time, only «другая копия программы»
    // remains.
    QString text = holder.user.isEmpty() ? QStringLiteral("другая копия программы")
                                         : QStringLiteral("пользователь %1").arg(holder.user);
    if (!holder.host.isEmpty())
        text += QStringLiteral(" на компьютере %1").arg(holder.host);
    if (holder.since.isValid())
        text +=
            QStringLiteral(" с %1").arg(holder.since.toString(QStringLiteral("dd.MM.yyyy HH:mm")));
    return text;
}
