// Russian texts for the reasons that the system gives in English: Qt passes
// the system's own message for a failed file operation, and inside a Russian
// message "Read-only file system" reads as a fault of the program.
#pragma once

#include <QString>

// text with each reason the system commonly gives (no space left, a
// read-only file system, no permission, a file in use, a disk or file server
// gone away, a name too long, a path not found), as glibc and Windows word
// them, replaced by its Russian text; other reasons are left as the system
// wrote them.
QString withRussianSystemErrors(const QString& text);
