/*
 * Wraps the real file operations so that each one that succeeds is also appended to the public
 * operations log. Constructing it installs this object through setFileOperations, and destroying
 * it clears that with nullptr, so it must outlive any save that uses it. Files made by create come
 * back as RecordingNewFile wrappers: their device forwards each write to the real file and logs
 * the bytes with a running offset. clone relies on that wrapper to find the real target. Every
 * path is logged absolute and cleaned.
 */
#include "recording_file_operations.h"

#include <QDir>
#include <QFileInfo>
#include <cerrno>

namespace {

// Cleaning makes "dir/../a.txt" and "a.txt" log as the same absolute name, so a replay sees one
// file.
QString absolute(const QString& path) {
    return QDir::cleanPath(QFileInfo(path).absoluteFilePath());
}

}  // namespace

// A new file whose writes reach the real file and are written down.
class RecordingNewFile final : public NewFile {
  public:
    RecordingNewFile(std::unique_ptr<NewFile> real, QString path, std::vector<FileOperation>& log)
        : real_(std::move(real)), device_(*this), path_(std::move(path)), log_(log) {
        // Unbuffered, each write call goes straight to writeData and is logged in the order the
        // caller made it.
        device_.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    }
    QIODevice& device() override { return device_; }
    bool sync() override {
        if (!real_->sync())
            return false;
        // SyncFile is logged only after the real sync succeeds, so the log never claims durability
        // the disk did not get.
        log_.push_back({FileOperation::Kind::SyncFile, path_, {}, 0, {}});
        return true;
    }
    void close() override {
        // The wrapper device is closed before the real file, so no write reaches writeData after
        // the real file is gone.
        device_.close();
        real_->close();
    }
    QString errorString() const override { return real_->errorString(); }
    NewFile& real() { return *real_; }
    const QString& path() const { return path_; }

  private:
    class Device final : public QIODevice {
      public:
        explicit Device(RecordingNewFile& file) : file_(file) {}

      protected:
        qint64 readData(char*, qint64) override { return -1; }
        // The real device may write fewer bytes than asked. Only the bytes actually written are
        // logged, at the offset where they landed. For example, writes of 10 and then 5 bytes are
        // logged at offsets 0 and 10. On a short write, the real file's error string is copied so
        // the caller reading this device sees the cause.
        qint64 writeData(const char* data, qint64 size) override {
            const qint64 written = file_.real_->device().write(data, size);
            if (written > 0) {
                file_.log_.push_back({FileOperation::Kind::Write,
                                      file_.path_,
                                      {},
                                      offset_,
                                      QByteArray(data, written)});
                offset_ += written;
            }
            if (written < size)
                setErrorString(file_.real_->errorString());
            return written;
        }

      private:
        RecordingNewFile& file_;
        qint64 offset_ = 0;
    };

    std::unique_ptr<NewFile> real_;
    Device device_;
    QString path_;
    std::vector<FileOperation>& log_;
};

RecordingFileOperations::RecordingFileOperations(Replace replace)
    : real_(realFileOperations()), replace_(replace) {
    setFileOperations(this);
}

RecordingFileOperations::~RecordingFileOperations() {
    setFileOperations(nullptr);
}

std::unique_ptr<NewFile> RecordingFileOperations::create(const QString& path, QString* error) {
    std::unique_ptr<NewFile> real = real_.create(path, error);
    if (!real)
        return nullptr;
    operations.push_back({FileOperation::Kind::Create, absolute(path), {}, 0, {}});
    return std::make_unique<RecordingNewFile>(std::move(real), absolute(path), operations);
}

bool RecordingFileOperations::clone(const QString& source, NewFile& target) {
    // Precondition: target must be a RecordingNewFile returned by this object's create, since the
    // cast is unchecked.
    auto& recording = static_cast<RecordingNewFile&>(target);
    if (!real_.clone(source, recording.real()))
        return false;
    // For Clone, the target goes in path and the source in other.
    operations.push_back({FileOperation::Kind::Clone, recording.path(), absolute(source), 0, {}});
    return true;
}

bool RecordingFileOperations::rename(const QString& from, const QString& to) {
    // When both names exist, the existing target is removed first through this object's own
    // remove, so the log shows a Remove before the Rename. If that removal fails, the rename is
    // not attempted.
    if (replace_ == Replace::RemovingFirst && QFileInfo::exists(from) && QFileInfo::exists(to) &&
        !remove(to))
        return false;
    if (!real_.rename(from, to))
        return false;
    operations.push_back({FileOperation::Kind::Rename, absolute(from), absolute(to), 0, {}});
    return true;
}

bool RecordingFileOperations::exchange(const QString& a, const QString& b) {
    if (replace_ == Replace::RemovingFirst) {
        // The caller sees an ordinary failure with errno EINVAL, and nothing is logged.
        errno = EINVAL;
        return false;
    }
    if (!real_.exchange(a, b))
        return false;
    operations.push_back({FileOperation::Kind::Exchange, absolute(a), absolute(b), 0, {}});
    return true;
}

bool RecordingFileOperations::replaceKeeping(const QString& from, const QString& to,
                                             const QString& kept) {
    if (!real_.replaceKeeping(from, to, kept))
        return false;
    // The log order matches the effect: the old file moves aside to kept, then from takes its
    // name.
    operations.push_back({FileOperation::Kind::Rename, absolute(to), absolute(kept), 0, {}});
    operations.push_back({FileOperation::Kind::Rename, absolute(from), absolute(to), 0, {}});
    return true;
}

bool RecordingFileOperations::remove(const QString& path) {
    if (!real_.remove(path))
        return false;
    operations.push_back({FileOperation::Kind::Remove, absolute(path), {}, 0, {}});
    return true;
}

bool RecordingFileOperations::makeFolder(const QString& path) {
    if (!real_.makeFolder(path))
        return false;
    operations.push_back({FileOperation::Kind::MakeFolder, absolute(path), {}, 0, {}});
    return true;
}

bool RecordingFileOperations::syncFolder(const QString& folder) {
    if (!real_.syncFolder(folder))
        return false;
    operations.push_back({FileOperation::Kind::SyncFolder, absolute(folder), {}, 0, {}});
    return true;
}

bool RecordingFileOperations::onFileShare(const QString& path) {
    // In RemovingFirst mode every path counts as on a share, matching how this mode renames.
    return replace_ == Replace::RemovingFirst || real_.onFileShare(path);
}
