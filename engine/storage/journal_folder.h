// The journal folder: where a program keeps its current journal, the
// "Archive" folder and everything else it keeps beside the journal.
//
// A folder named on the command line is used as it is, or refused. Without
// one, an installed program keeps its journals in the user's data folder,
// whatever the rights on its own folder: a system folder is no place for
// them. A portable program (a folder copied anywhere, as on Windows) keeps
// them in its own folder: always when that folder already holds the journal
// (read-only, with the reason, while it cannot be written), otherwise when
// files can be created there; else in the user's data folder. The data folder
// is made on first use with the subfolders the program keeps there.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// How the running program was built: for installation into the system (the
// package, `cmake --install`) or to run from any folder it is copied to.
enum class BuildKind { Portable, Installed };

// The file the Windows installer puts beside the programs to take them off
// again; the portable archive has none.
inline constexpr char kUninstallerName[] = "Uninstall.exe";

struct JournalFolderChoice {
    QString folder;  // absolute, without a trailing separator; empty when refused
    QString error;   // why no folder can be used, in the user's words; empty on success
    // Set when the folder holds the journal but cannot be written now: why,
    // in the user's words. The journal then opens read-only.
    QString readOnlyReason;

    bool ok() const { return error.isEmpty(); }
};

// Whether a file can be created in folder right now. A probe file is made and
// removed: permission bits alone miss access lists, read-only mounts and the
// super user.
bool canCreateFilesIn(const QString& folder);

// requested: the folder asked for on the command line, if any (a relative
// one is taken from the working folder). programFolder: the running
// program's folder. dataFolder: the user's data folder for this program;
// when it is chosen, it and its subfolders are made if missing. journalFile:
// the current journal's file name, which binds a portable program to its
// folder once it is there.
JournalFolderChoice chooseJournalFolder(const std::optional<QString>& requested,
                                        const QString& programFolder, const QString& dataFolder,
                                        const QStringList& subfolders = {},
                                        BuildKind kind = BuildKind::Portable,
                                        const QString& journalFile = QString());

// The kind of the running build: Installed when it was configured for
// installation (installedBuild), or when its executable sits in PREFIX/bin of
// an installed layout, beside PREFIX/share/applications/desktopEntry (what the
// package and `cmake --install` lay down), or when the Windows installer's
// uninstaller sits beside it; Portable otherwise.
BuildKind buildKind(bool installedBuild, const QString& programFolder, const QString& desktopEntry);
