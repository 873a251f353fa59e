// The start of a journal program: the application (with Qt's own texts in
// Russian), the real services and the program's one window, until the window
// is closed.
#pragma once

#include <functional>
#include <memory>

class JournalWindow;
class Services;

using WindowFactory = std::function<std::unique_ptr<JournalWindow>(Services&)>;

int runJournalProgram(int argc, char* argv[], const WindowFactory& makeWindow);
