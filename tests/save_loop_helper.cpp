// Saves the kvelta journal of the program folder given on the command line
// over and over, contents A and B in turn, until it is killed: each save
// first backs the journal up into the Backup subfolder, then sends the bytes
// through saveJournalFile and last removes the oldest backups, as the save
// command does.
// test_crash_consistency kills it at random moments.
//
//   save_loop_helper FOLDER [A|B]
//
// The optional marker names the content saved first. The helper writes
// "ready" on standard output once both contents are in memory, then the
// marker of every content it has saved, and "b" after each backup, before
// the journal is written; a failed save ends it with code 1.
#include <QCoreApplication>
#include <cstdio>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#endif

#include <QDateTime>

#include "journal_backup.h"
#include "journal_commands.h"
#include "journal_file.h"
#include "kvelta_program.h"
#include "save_loop_content.h"
#include "scripted_services.h"

namespace {

void say(const char* text) {
    std::fputs(text, stdout);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
#ifdef Q_OS_WIN
    // the lines as written, without the CR that text mode puts before LF
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::fputs("usage: save_loop_helper FOLDER [A|B]\n", stderr);
        return 2;
    }
    const ScriptedServices services(args.at(1));
    const QString path = currentJournalPath(kveltaProfile(), services);
    const QString backups = args.at(1) + QLatin1Char('/') + QLatin1String(kBackupFolder);
    const bool bFirst = args.size() > 2 && args.at(2) == QLatin1String("B");
    const char markers[2] = {bFirst ? 'B' : 'A', bFirst ? 'A' : 'B'};
    const QByteArray contents[2] = {loopJournalBytes(markers[0]), loopJournalBytes(markers[1])};
    say("ready\n");

    for (int k = 0;; k ^= 1) {
        // the rounds alternate the two ways of backing up, a copy first
        static int round = 0;
        const BackupMethod method =
            round++ % 2 == 0 ? BackupMethod::Copy : BackupMethod::CloneWhenPossible;
        const BackupMade backup = makeBackup(path, backups, QDateTime::currentDateTime(), method);
        JournalFileResult result = backup.result;
        if (result.ok) {
            say("b\n");
            result = saveJournalFile(path, contents[k]);
        }
        if (!result.ok) {
            std::fprintf(stderr, "%s\n", qPrintable(result.error));
            return 1;
        }
        rotateBackups(path, backups, backup.path);
        const char done[3] = {markers[k], '\n', '\0'};
        say(done);
    }
}
