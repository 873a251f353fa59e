// The journal folder: where a program keeps its current journal, the
// "Archive" folder and everything else it keeps beside the journal.
//
// A folder named on the command line is used as it is, or refused. Without
// one, the program's own folder serves when files can be created in it (a
// program folder copied anywhere, as on Windows); otherwise the user's data
// folder does (an installed program), made on first use with the subfolders
// the program keeps there.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

struct JournalFolderChoice {
    QString folder;  // absolute, without a trailing separator; empty when refused
    QString error;   // why no folder can be used, in the user's words; empty on success

    bool ok() const { return error.isEmpty(); }
};

// Whether a file can be created in folder right now. A probe file is made and
// removed: permission bits alone miss access lists, read-only mounts and the
// super user.
bool canCreateFilesIn(const QString& folder);

// requested: the folder asked for on the command line, if any (a relative
// one is taken from the working folder). programFolder: the running
// program's folder. dataFolder: the user's data folder for this program;
// when it is chosen, it and its subfolders are made if missing.
JournalFolderChoice chooseJournalFolder(const std::optional<QString>& requested,
                                        const QString& programFolder, const QString& dataFolder,
                                        const QStringList& subfolders = {});
