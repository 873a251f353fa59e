// RecordingFileOperations: the real file operations, each also written down
// in order with what it changed (the bytes of every write, the source of a
// clone), so that a test can replay a save and build every state a power loss
// could leave on the disk. Only operations that succeeded are recorded. While
// it lives it stands in for the real operations (setFileOperations).
#pragma once

#include <QByteArray>
#include <QString>
#include <vector>

#include "file_operations.h"

struct FileOperation {
    enum class Kind {
        Create,
        Write,
        SyncFile,
        Clone,
        Rename,
        Exchange,
        Remove,
        MakeFolder,
        SyncFolder
    };
    Kind kind;
    QString path;   // absolute; the folder for MakeFolder and SyncFolder
    QString other;  // Rename: the new name; Exchange: the other name; Clone: the source
    qint64 offset = 0;
    QByteArray bytes;  // Write
};

class RecordingFileOperations : public FileOperations {
  public:
    // How a rename replaces an existing file: in one step, as a local disk
    // does, or as some clients of a file share do, by removing it and then
    // renaming (recorded as the two); such a share exchanges no names either
    // and counts as one (onFileShare).
    enum class Replace { InOneStep, RemovingFirst };
    explicit RecordingFileOperations(Replace replace = Replace::InOneStep);
    ~RecordingFileOperations() override;
    RecordingFileOperations(const RecordingFileOperations&) = delete;
    RecordingFileOperations& operator=(const RecordingFileOperations&) = delete;

    std::unique_ptr<NewFile> create(const QString& path, QString* error) override;
    bool clone(const QString& source, NewFile& target) override;
    bool rename(const QString& from, const QString& to) override;
    bool exchange(const QString& a, const QString& b) override;
    // Windows only; recorded as the two renames it makes
    bool replaceKeeping(const QString& from, const QString& to, const QString& kept) override;
    bool remove(const QString& path) override;
    bool makeFolder(const QString& path) override;
    bool syncFolder(const QString& folder) override;
    bool onFileShare(const QString& path) override;

    std::vector<FileOperation> operations;

  private:
    friend class RecordingNewFile;
    FileOperations& real_;
    Replace replace_;
};
