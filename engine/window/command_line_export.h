// The exports of the command line: the current journal of the journal folder,
// as a load of it shows it (with the program's own pass), written as a PDF
// (--pdf FILE, with --due only the due list), as CSV for spreadsheets
// (--csv FILE) or as an Excel workbook (--xlsx FILE, where the build has the
// Excel export), and the summary of every journal of the folder as a PDF or
// a PNG (--summary FILE, where the build has charts), with no window, so
// that a scheduled task can print the day's due list.
#pragma once

#include <QString>

#include "command_line.h"

struct JournalProfile;

// Runs the exports request names over the journal folder folder: 0 when every
// file was written, 2 after an error, told on the standard error in Russian
// as the window's boxes tell it (the journal missing or unreadable, a file
// that cannot be written, a file of the programs named as the export, one
// file named for two exports). Nothing is written unless every file named may
// be. An application must exist.
int runCommandLineExports(const StartRequest& request, const QString& programName,
                          const JournalProfile& profile, const QString& folder);

// Makes sure that an application for the exports can start without a display:
// where the system needs one for windows (X11, Wayland) and none is named,
// Qt's offscreen platform is used. Call before the application is made.
void prepareHeadlessExports();
