#include "file_operations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMutex>
#include <QSet>
#include <QThread>
#include <QThreadPool>
#include <iterator>

#if defined(Q_OS_WIN)
#include <io.h>
#include <windows.h>

#include <string>
#elif defined(Q_OS_UNIX)
#include <fcntl.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#if defined(Q_OS_LINUX)
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/vfs.h>
#endif
#endif

namespace {

class RealNewFile final : public NewFile {
  public:
    explicit RealNewFile(const QString& path) : file_(path) {}
    bool open() {
        return file_.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered);
    }
    QIODevice& device() override { return file_; }
    bool sync() override {
        if (!file_.flush())
            return false;
#if defined(Q_OS_WIN)
        const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(file_.handle()));
        return handle != INVALID_HANDLE_VALUE && FlushFileBuffers(handle);
#elif defined(Q_OS_UNIX)
        return ::fsync(file_.handle()) == 0;
#else
        return true;
#endif
    }
    void close() override {
        file_.close();
    }
    QString errorString() const override {
        return file_.errorString();
    }
    int handle() const {
        return file_.handle();
    }

  private:
    QFile file_;
};

// Sets the system's error to the one of a call the system does not offer.
void unsupported() {
#if defined(Q_OS_WIN)
    SetLastError(ERROR_NOT_SUPPORTED);
#else
    errno = ENOSYS;
#endif
}

class RealFileOperations final : public FileOperations {
  public:
    bool removesInBackground() override { return true; }
    std::unique_ptr<NewFile> create(const QString& path, QString* error) override {
        auto file = std::make_unique<RealNewFile>(path);
        if (!file->open()) {
            if (error)
                *error = file->errorString();
            return nullptr;
        }
        return file;
    }

    bool clone(const QString& source, NewFile& target) override {
#if defined(Q_OS_LINUX) && defined(FICLONE)
        auto* real = dynamic_cast<RealNewFile*>(&target);
        if (!real)
            return false;
        const int from = ::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC);
        if (from < 0)
            return false;
        const bool cloned = ::ioctl(real->handle(), FICLONE, from) == 0;
        const int saved = errno;
        ::close(from);
        errno = saved;
        return cloned;
#else
        // no portable clone; ReFS block cloning on Windows is left to a copy
        Q_UNUSED(source);
        Q_UNUSED(target);
        return false;
#endif
    }

    bool rename(const QString& from, const QString& to) override {
#if defined(Q_OS_WIN)
        const std::wstring source = QDir::toNativeSeparators(from).toStdWString();
        const std::wstring target = QDir::toNativeSeparators(to).toStdWString();
        // write-through: the move is on the disk when the call returns, which
        // is what a folder's flush gives elsewhere
        return MoveFileExW(source.c_str(), target.c_str(),
                           MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
        return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) ==
               0;
#endif
    }

    bool exchange(const QString& a, const QString& b) override {
#if defined(Q_OS_LINUX) && defined(RENAME_EXCHANGE)
        return ::renameat2(AT_FDCWD, QFile::encodeName(a).constData(), AT_FDCWD,
                           QFile::encodeName(b).constData(), RENAME_EXCHANGE) == 0;
#else
        Q_UNUSED(a);
        Q_UNUSED(b);
        unsupported();
        return false;
#endif
    }

    bool replaceKeeping(const QString& from, const QString& to, const QString& kept) override {
#if defined(Q_OS_WIN)
        const std::wstring source = QDir::toNativeSeparators(from).toStdWString();
        const std::wstring target = QDir::toNativeSeparators(to).toStdWString();
        const std::wstring backup = QDir::toNativeSeparators(kept).toStdWString();
        return ReplaceFileW(target.c_str(), source.c_str(), backup.c_str(),
                            REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != 0;
#else
        Q_UNUSED(from);
        Q_UNUSED(to);
        Q_UNUSED(kept);
        unsupported();
        return false;
#endif
    }

    // the system's own calls: the caller reads why one failed (errno, or
    // GetLastError on Windows) right after it
    bool remove(const QString& path) override {
#if defined(Q_OS_WIN)
        return DeleteFileW(QDir::toNativeSeparators(path).toStdWString().c_str()) != 0;
#else
        return ::unlink(QFile::encodeName(path).constData()) == 0;
#endif
    }

    bool makeFolder(const QString& path) override {
        return QDir().mkdir(path);
    }

    bool syncFolder(const QString& folder) override {
#if defined(Q_OS_UNIX)
        const int fd =
            ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (fd < 0)
            return false;
        bool synced = ::fsync(fd) == 0;
        // file systems that cannot flush a folder say so; there is nothing more to do
        if (!synced && (errno == EINVAL || errno == ENOTSUP))
            synced = true;
        const int saved = errno;
        ::close(fd);
        errno = saved;
        return synced;
#else
        // Windows: renames are made with MOVEFILE_WRITE_THROUGH instead
        Q_UNUSED(folder);
        return true;
#endif
    }
};

FileOperations* current = nullptr;
// the error code of the last removal, rename or exchange that failed
// per thread: the removals of removeFileLater fail on a thread of their own
thread_local int lastRefusal = 0;

// The number of the last failed system call's error.
int lastErrorCode() {
#if defined(Q_OS_WIN)
    return int(GetLastError());
#else
    return errno;
#endif
}

// Whether a removal or rename refused with the error code may succeed in a
// moment: a file held open elsewhere, which on a file share also shows as a
// refused permission. A real lack of permission on a local disk fails at once.
bool mayPass(int code, FileOperations& ops, const QString& path) {
    switch (code) {
#if defined(Q_OS_WIN)
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return true;
        case ERROR_ACCESS_DENIED:
            return ops.onFileShare(path);
#else
        case EBUSY:
        case ETXTBSY:
            return true;
        case EACCES:
        case EPERM:
            return ops.onFileShare(path);
#endif
        default:
            return false;
    }
}

// The pauses between the tries of a held file: about two seconds in all,
// short at first, as most handles close within milliseconds.
constexpr int kRetryPausesMs[] = {10, 20, 40, 80, 160, 320, 500, 500, 500};

// Runs attempt until it succeeds, or fails for a reason that does not pass,
// or the pauses are spent. held names the file in the message.
bool retried(const std::function<bool()>& attempt, const QString& path, const QString& held,
             QString* error) {
    FileOperations& ops = fileOperations();
    int code = 0;
    bool passing = false;
    for (size_t tried = 0;; ++tried) {
        if (attempt())
            return true;
        code = lastErrorCode();
        lastRefusal = code;
        passing = mayPass(code, ops, path);
        if (!passing || tried == std::size(kRetryPausesMs))
            break;
        ops.pause(kRetryPausesMs[tried]);
    }
    if (error) {
        *error = passing ? QStringLiteral(
                               "файл %1 занят: его держит другая программа или "
                               "файловый сервер, и он не освободился за две секунды.")
                               .arg(held)
                         : qt_error_string(code);
    }
    return false;
}
#if defined(Q_OS_WIN)
// Whether another program holds the file at path open without letting it be
// replaced (no FILE_SHARE_DELETE): the system then says only that access was
// denied, which reads as a matter of rights.
bool heldByAnotherProgram(const QString& path) {
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    const HANDLE handle =
        CreateFileW(native.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
        return false;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION;
}
#endif

}  // namespace

bool FileOperations::onFileShare(const QString& path) {
#if defined(Q_OS_LINUX)
    struct statfs fs {};
    const QString folder = QFileInfo(path).absolutePath();
    if (::statfs(QFile::encodeName(folder).constData(), &fs) != 0)
        return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
        case SMB_SUPER_MAGIC:
        case 0xFF534D42UL:  // CIFS
        case 0xFE534D42UL:  // SMB2 and later
        case NFS_SUPER_MAGIC:
        case 0x65735546UL:  // FUSE: a user-space client of a share
            return true;
        default:
            return false;
    }
#elif defined(Q_OS_WIN)
    const QString native = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
    if (native.startsWith(QLatin1String("\\\\")))
        return true;
    const std::wstring root = native.left(3).toStdWString();
    return GetDriveTypeW(root.c_str()) == DRIVE_REMOTE;
#else
    Q_UNUSED(path);
    return false;
#endif
}

void FileOperations::pause(int ms) {
    QThread::msleep(static_cast<unsigned long>(ms));
}

bool FileOperations::removesInBackground() {
    return false;
}

namespace {

// The removals removeFileLater left to its worker: one thread, so that they
// run in order and never compete with each other for the disk.
struct PendingRemovals {
    QMutex mutex;
    QSet<QString> paths;
    QThreadPool pool;
    PendingRemovals() { pool.setMaxThreadCount(1); }
    // the program's exit waits for the removal under way
    ~PendingRemovals() { pool.waitForDone(); }
};

PendingRemovals& pendingRemovals() {
    static PendingRemovals pending;
    return pending;
}

}  // namespace

void removeFileLater(const QString& path) {
    if (!fileOperations().removesInBackground()) {
        removeFile(path);
        return;
    }
    PendingRemovals& pending = pendingRemovals();
    {
        const QMutexLocker lock(&pending.mutex);
        if (pending.paths.contains(path))
            return;
        pending.paths.insert(path);
    }
    pending.pool.start([path, &pending] {
        removeFile(path);
        const QMutexLocker lock(&pending.mutex);
        pending.paths.remove(path);
    });
}

bool removalPending(const QString& path) {
    PendingRemovals& pending = pendingRemovals();
    const QMutexLocker lock(&pending.mutex);
    return pending.paths.contains(path);
}

void waitForPendingRemovals() {
    pendingRemovals().pool.waitForDone();
}

bool removeFile(const QString& path, QString* error) {
    return retried([&] { return fileOperations().remove(path); }, path,
                   QDir::toNativeSeparators(path), error);
}

bool renameFile(const QString& from, const QString& to, QString* error) {
    return retried([&] { return fileOperations().rename(from, to); }, to,
                   QStringLiteral("%1 или %2")
                       .arg(QDir::toNativeSeparators(from), QDir::toNativeSeparators(to)),
                   error);
}

bool exchangeFiles(const QString& a, const QString& b, QString* error) {
    return retried(
        [&] { return fileOperations().exchange(a, b); }, b,
        QStringLiteral("%1 или %2").arg(QDir::toNativeSeparators(a), QDir::toNativeSeparators(b)),
        error);
}

bool replaceFileKeeping(const QString& from, const QString& to, const QString& kept,
                        QString* error) {
    return retried([&] { return fileOperations().replaceKeeping(from, to, kept); }, to,
                   QStringLiteral("%1 или %2")
                       .arg(QDir::toNativeSeparators(from), QDir::toNativeSeparators(to)),
                   error);
}

bool exchangeUnsupported() {
    switch (lastRefusal) {
#if defined(Q_OS_WIN)
        case ERROR_NOT_SUPPORTED:
        case ERROR_CALL_NOT_IMPLEMENTED:
        case ERROR_NOT_SAME_DEVICE:
        case ERROR_INVALID_FUNCTION:
        case ERROR_INVALID_PARAMETER:
        case ERROR_UNABLE_TO_MOVE_REPLACEMENT:
        case ERROR_UNABLE_TO_REMOVE_REPLACED:
#else
        case EINVAL:
        case ENOSYS:
        case EXDEV:
        case ENOTSUP:
#if defined(EOPNOTSUPP) && EOPNOTSUPP != ENOTSUP
        case EOPNOTSUPP:
#endif
#endif
            return true;
        default:
            return false;
    }
}

bool removeUnlockedFile(const QString& path, QString* error) {
#if defined(Q_OS_UNIX)
    // a live holder on this computer keeps a lock on its file
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
        const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
        const int saved = errno;
        ::close(fd);
        if (!free) {
            if (error)
                *error = qt_error_string(saved);
            return false;
        }
    }
#endif
    // on Windows a live holder keeps the file open without sharing its removal
    return removeFile(path, error);
}

FileOperations& realFileOperations() {
    static RealFileOperations real;
    return real;
}

FileOperations& fileOperations() {
    return current ? *current : realFileOperations();
}

void setFileOperations(FileOperations* operations) {
    current = operations;
}

namespace {

enum class Kept { Done, Unsupported, Failed };

// Puts the flushed new file at tempPath under path and path's old file under
// keep.as with no copy, where the system offers a way. Unsupported leaves path
// as it was and the new file at *at, to be renamed over it; Failed too, to be
// removed, with why.
Kept replaceKeepingOld(const QString& path, const QString& tempPath, KeepReplaced& keep,
                       QString* at, QString* why) {
#if defined(Q_OS_WIN)
    // ReplaceFileW is a series of renames, not one step: a power loss inside
    // it can leave no file under the journal's name (the power-loss checker
    // shows it). Windows keeps its backups by copy until that is proven.
    Q_UNUSED(path);
    Q_UNUSED(tempPath);
    Q_UNUSED(keep);
    Q_UNUSED(at);
    Q_UNUSED(why);
    return Kept::Unsupported;
#else
    FileOperations& ops = fileOperations();
    const QString folder = QFileInfo(path).absolutePath();
    // a swap file that is there is the old file of an interrupted save, kept
    // until the next start turns it into a backup: never replaced
    if (QFileInfo::exists(keep.swapPath) || QFileInfo(keep.swapPath).isSymLink())
        return Kept::Unsupported;
    // under the swap name the new file is whole and flushed: whichever of the
    // two files a power loss leaves there, it is one worth keeping
    if (!renameFile(tempPath, keep.swapPath, why))
        return Kept::Failed;
    *at = keep.swapPath;
    if (!exchangeFiles(keep.swapPath, path, why))
        return exchangeUnsupported() ? Kept::Unsupported : Kept::Failed;
    keep.exchanged = true;
    // the new file is in place: no failure from here on undoes the save
    ops.syncFolder(folder);
    // a rename into another folder is one step of the file system's journal:
    // whatever a power loss keeps of it, the old file is whole under one of
    // its two names, and the next start moves it from the swap name. No
    // flush is needed for it.
    QString moved;
    if (!renameFile(keep.swapPath, keep.as, &moved) && keep.copy(keep.swapPath, &moved)) {
        // another volume: a copy, and the old file removed once it is kept
        removeFile(keep.swapPath);
        ops.syncFolder(folder);
    }
    // should both fail, the old file stays at the swap name for the next start
    return Kept::Done;
#endif
}

}  // namespace

bool replaceFileAtomically(const QString& path, const QString& tempPath,
                           const std::function<bool(NewFile& file, QString* why)>& fill,
                           QString* error, KeepReplaced* keep, const QString& flushedPath) {
    FileOperations& ops = fileOperations();
    QString why;
    std::unique_ptr<NewFile> temp = ops.create(tempPath, &why);
    // a file server may still have a temporary file of this name that an
    // earlier save could not remove (held a moment longer), which a look at
    // the folder a moment before did not show: it is the caller's own, and
    // goes
    if (!temp && ops.onFileShare(tempPath) && removeFile(tempPath))
        temp = ops.create(tempPath, &why);
    const auto failed = [&] {
        if (error)
            *error = why;
        return false;
    };
    if (!temp)
        return failed();
    const auto abandon = [&] {
        temp->close();
        removeFile(tempPath);
        return failed();
    };
    if (!fill(*temp, &why)) {
        if (why.isEmpty())
            why = temp->errorString();
        return abandon();
    }
    // the bytes are on the disk before the rename puts them under path's
    // name: a power loss never leaves the file half written
    if (!temp->sync()) {
        why = temp->errorString().isEmpty() ? lastSystemError() : temp->errorString();
        return abandon();
    }
    temp->close();
    if (keep && keep->needed && !keep->needed())
        keep = nullptr;
    QString renamed = tempPath;
    if (keep) {
        keep->exchanged = false;
        switch (replaceKeepingOld(path, tempPath, *keep, &renamed, &why)) {
            case Kept::Done:
                return true;
            case Kept::Failed:
                removeFile(renamed);
                return failed();
            case Kept::Unsupported:
                break;
        }
        // copied while path still holds the old file
        if (!keep->copy(path, &why)) {
            removeFile(renamed);
            return failed();
        }
    }
    // a client of a share may remove path before it renames: the new file
    // goes there from a name that only a whole file ever has
    if (renamed == tempPath && !flushedPath.isEmpty() && ops.onFileShare(path)) {
        if (!renameFile(tempPath, flushedPath, &why)) {
            removeFile(tempPath);
            return failed();
        }
        renamed = flushedPath;
    }
    if (!renameFile(renamed, path, &why)) {
#if defined(Q_OS_WIN)
        if (heldByAnotherProgram(path))
            why = QStringLiteral("файл занят другой программой.");
#endif
        // a rename that removed path first leaves the only whole file under
        // its name; the next clean-up puts it in place
        if (renamed == tempPath || QFileInfo::exists(path))
            removeFile(renamed);
        return failed();
    }
    // and the rename is on the disk before the caller says the file is
    // written. Should the system refuse the flush, the new file is in place
    // all the same: no failure that left the old one.
    ops.syncFolder(QFileInfo(path).absolutePath());
    return true;
}

bool makeFolders(const QString& path) {
    const QString folder = QDir::cleanPath(QFileInfo(path).absoluteFilePath());
    if (QFileInfo(folder).isDir())
        return true;
    const QString parent = QFileInfo(folder).absolutePath();
    if (parent == folder || !makeFolders(parent))
        return false;
    FileOperations& ops = fileOperations();
    // another program may make it meanwhile
    if (!ops.makeFolder(folder) && !QFileInfo(folder).isDir())
        return false;
    ops.syncFolder(parent);
    return true;
}

QString lastSystemError() {
    return qt_error_string(-1);
}
