// HeldFileOperations: the recording operations, with files that a file
// server still holds: a removal or rename of a held file (either name, for a
// rename) is refused with the system's error code, as many times as asked,
// and then goes through. The pauses the retries ask for are written down
// instead of waited, and whether a path lies on a file share is what the
// test says.
#pragma once

#include <QHash>
#include <QString>
#include <vector>

#include "recording_file_operations.h"

class HeldFileOperations : public RecordingFileOperations {
  public:
    // Refuses the next times removals or renames of the file at path with
    // code (errno; a Windows error code on Windows). A path that ends in '*'
    // holds every file whose path begins with what comes before it.
    void hold(const QString& path, int times, int code);

    bool rename(const QString& from, const QString& to) override;
    bool remove(const QString& path) override;
    bool onFileShare(const QString& path) override;
    void pause(int ms) override;

    bool share = false;
    // every refused call's path, and the pauses asked between the tries
    QStringList refused;
    std::vector<int> pauses;

  private:
    struct Hold {
        int times = 0;
        int code = 0;
    };
    bool refuse(const QString& path);
    QHash<QString, Hold> holds_;
};
