// The start of a journal program: the command line, the journal folder, the
// application (with Qt's own texts in Russian), the real services and the
// program's one window, until the window is closed.
#pragma once

#include <QString>
#include <functional>
#include <memory>

class JournalWindow;
struct JournalProfile;
class Services;

using WindowFactory = std::function<std::unique_ptr<JournalWindow>(Services&)>;

// name: the program's command name ("kvelta"). It names the application (and
// so its window class and its user data folder), its desktop entry and its
// icons, which the program's executable carries as :/icons/NAME-SIZE.png.
// profile: the program's profile (its current journal's file name binds a
// portable program to the folder that holds it; the exports of the command
// line, --pdf and --csv, run instead of the window over its journal).
// Returns the exit code: 0 after --help, --version, the exports or a closed
// window, 2 for a wrong command line, a journal folder that cannot be used or
// a failed export.
int runJournalProgram(int argc, char* argv[], const QString& name, const JournalProfile& profile,
                      const WindowFactory& makeWindow);
