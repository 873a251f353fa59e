// The programs' command line: --help, --version, --folder DIR, and the
// exports --pdf FILE [--due], --csv FILE, (where the build has the Excel
// export) --xlsx FILE and (where the build has charts) --summary FILE, which
// write the current journal
// and exit without a window. Parsing happens before the application starts,
// so that help, version and a wrong command line never need a display or
// open a window.
#pragma once

#include <QString>
#include <QStringList>
#include <optional>

struct StartRequest {
    bool run = false;               // true: open the window; false: exit with exitCode
    int exitCode = 0;               // 0 for --help and --version, 2 for a wrong command line
    QString output;                 // text for the standard output (help, version)
    QString error;                  // text for the standard error (what was wrong, then usage)
    std::optional<QString> folder;  // the --folder value, when given
    // The exports: run instead of the window when either file is given.
    std::optional<QString> pdf;   // the --pdf value
    bool due = false;             // --due: the PDF holds only the due rows
    std::optional<QString> csv;   // the --csv value
    std::optional<QString> xlsx;  // the --xlsx value
    // the --summary value, a .pdf or .png file (only in a build with charts)
    std::optional<QString> summary;

    bool exports() const {
        return pdf.has_value() || csv.has_value() || xlsx.has_value() || summary.has_value();
    }
};

// arguments: the whole command line, the program's own path first.
StartRequest parseCommandLine(const QStringList& arguments, const QString& programName,
                              const QString& version);

// The command line as the system gives it, in full Unicode where the system
// keeps it so (Windows); elsewhere argv in the locale's encoding.
QStringList commandLineArguments(int argc, char* argv[]);

// Writes text to the standard output or error; a Windows program without a
// console of its own writes to the console it was started from, if any.
void writeToConsole(const QString& text, bool toError);
