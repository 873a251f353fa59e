#include "file_operations.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#if defined(Q_OS_WIN)
#include <io.h>
#include <windows.h>

#include <string>
#elif defined(Q_OS_UNIX)
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#if defined(Q_OS_LINUX)
#include <linux/fs.h>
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

class RealFileOperations final : public FileOperations {
  public:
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

    bool remove(const QString& path) override {
        return QFile::remove(path);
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

bool replaceFileAtomically(const QString& path, const QString& tempPath,
                           const std::function<bool(NewFile& file, QString* why)>& fill,
                           QString* error) {
    FileOperations& ops = fileOperations();
    QString why;
    const std::unique_ptr<NewFile> temp = ops.create(tempPath, &why);
    const auto failed = [&] {
        if (error)
            *error = why;
        return false;
    };
    if (!temp)
        return failed();
    const auto abandon = [&] {
        temp->close();
        ops.remove(tempPath);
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
    if (!ops.rename(tempPath, path)) {
        why = lastSystemError();
#if defined(Q_OS_WIN)
        if (heldByAnotherProgram(path))
            why = QStringLiteral("файл занят другой программой.");
#endif
        ops.remove(tempPath);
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
