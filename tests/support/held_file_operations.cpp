/*
 * Refuses removals and renames of held paths with a set system error code, a set number of times
 * each, and otherwise hands the call to the recording operations. Holds are keyed by absolute,
 * cleaned path, and a key ending in '*' matches by prefix. Pauses are written down instead of
 * waited.
 */
#include "held_file_operations.h"

#include <QDir>
#include <QFileInfo>

#if defined(Q_OS_WIN)
#include <windows.h>
#else
#include <cerrno>
#endif

namespace {

// Cleaning the absolute path lets relative and dotted spellings of one file find the same hold.
QString absolute(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

}  // namespace

void HeldFileOperations::hold(const QString& path, int times, int code) {
    const bool prefix = path.endsWith(QLatin1Char('*'));
    holds_[prefix ? absolute(path.chopped(1)) + QLatin1Char('*') : absolute(path)] =
        Hold{times, code};
}

bool HeldFileOperations::refuse(const QString& path) {
    auto found = holds_.find(absolute(path));
    // Prefix holds are searched only when no exact key matches.
    for (auto h = holds_.begin(); found == holds_.end() && h != holds_.end(); ++h) {
        if (h.key().endsWith(QLatin1Char('*')) && absolute(path).startsWith(h.key().chopped(1)))
            found = h;
    }
    if (found == holds_.end() || found->times == 0)
        return false;
    --found->times;
    refused << absolute(path);
#if defined(Q_OS_WIN)
    SetLastError(DWORD(found->code));
#else
    errno = found->code;
#endif
    return true;
}

bool HeldFileOperations::rename(const QString& from, const QString& to) {
    // If from is refused, the short-circuit leaves the hold on to unspent.
    if (refuse(from) || refuse(to))
        return false;
    return RecordingFileOperations::rename(from, to);
}

bool HeldFileOperations::remove(const QString& path) {
    if (refuse(path))
        return false;
    return RecordingFileOperations::remove(path);
}

bool HeldFileOperations::onFileShare(const QString&) {
    return share;
}

void HeldFileOperations::pause(int ms) {
    pauses.push_back(ms);
}
