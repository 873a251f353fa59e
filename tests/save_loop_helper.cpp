// Saves the kvelta journal of the program folder given on the command line
// over and over, contents A and B in turn, until it is killed: each save
// backs the journal up into the Backup subfolder, by the save itself
// (saveJournalWithBackup, as the save command does) or by a copy or clone
// before saveJournalFile, and last removes the oldest backups.
//
//   save_loop_helper FOLDER [A|B] [STAGE N]
//
// The optional marker names the content saved first. The helper writes
// "ready" on standard output once both contents are in memory, then a line
// "STAGE MARKER" as each save reaches each of its stages, MARKER naming the
// content being saved:
//
//   backup-copied  the backup's temporary file is written and flushed, not
//                  yet renamed to the backup's name
//   backed-up      the backup is in place (or none was needed)
//   written        the journal's temporary file is written and flushed, not
//                  yet renamed over the journal
//   set-aside      (a save that keeps the journal it replaces as its backup)
//                  the new journal is under the exchange's name, not yet
//                  exchanged with the journal
//   exchanged      the new journal and the old one have swapped names: the
//                  old one waits under the exchange's name
//   renamed        the new journal is in place, its folder not yet flushed
//   flushed        the journal's folder is flushed; no backup removed yet
//   kept           the old journal is renamed from the exchange's name into
//                  the backups
//   dropped        an old backup was renamed for its removal, not yet
//                  removed (once for each)
//   pruned         an old backup was removed, on the removals' worker thread
//                  (once for each)
//   saved          the save is complete, the oldest backups removed (the
//                  helper waits for the worker before it says so)
//
// Given STAGE and N, the helper stops the N-th time it reaches STAGE, right
// after announcing it, and waits there to be killed (it ends when its
// standard input closes). test_crash_consistency kills it at each stage. A
// failed save ends it with code 1.
#include <QCoreApplication>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#endif

#include <QDateTime>
#include <QMutex>
#include <cstdio>
#include <cstdlib>

#include "file_operations.h"
#include "journal_backup.h"
#include "journal_commands.h"
#include "journal_file.h"
#include "kvelta_program.h"
#include "save_loop_content.h"
#include "scripted_services.h"

namespace {

void say(const QByteArray& text) {
    std::fputs(text.constData(), stdout);
    std::fflush(stdout);
}

// Where the save loop is, for telling which stage an operation ends.
enum class Phase { Backup, Journal, Rotation };

// Announces the stages and stops at the one asked for.
class Stages {
  public:
    Stages(QByteArray stopAt, int times) : stopAt_(std::move(stopAt)), times_(times) {}

    Phase phase = Phase::Backup;
    bool renamed = false;
    bool flushed = false;
    char marker = 'A';

    // called on the removals' worker thread too, while the save loop waits
    // for it
    void reached(const char* stage) {
        const QMutexLocker lock(&mutex_);
        say(QByteArray(stage) + ' ' + marker + '\n');
        if (stopAt_ == stage && ++seen_ == times_) {
            // waits to be killed; a closed standard input means that the
            // one who started the helper is gone
            while (std::fgetc(stdin) != EOF) {
            }
            std::_Exit(3);
        }
    }

  private:
    QByteArray stopAt_;
    int times_;
    int seen_ = 0;
    QMutex mutex_;
};

// A new file that announces its flush.
class AnnouncedFile final : public NewFile {
  public:
    AnnouncedFile(std::unique_ptr<NewFile> real, Stages& stages)
        : real_(std::move(real)), stages_(stages) {}
    QIODevice& device() override { return real_->device(); }
    bool sync() override {
        if (!real_->sync())
            return false;
        stages_.reached(stages_.phase == Phase::Backup ? "backup-copied" : "written");
        return true;
    }
    void close() override { real_->close(); }
    QString errorString() const override { return real_->errorString(); }
    NewFile& real() { return *real_; }

  private:
    std::unique_ptr<NewFile> real_;
    Stages& stages_;
};

// The real file operations, announcing the stages they end.
class AnnouncedOperations final : public FileOperations {
  public:
    explicit AnnouncedOperations(Stages& stages) : real_(realFileOperations()), stages_(stages) {}

    std::unique_ptr<NewFile> create(const QString& path, QString* error) override {
        std::unique_ptr<NewFile> file = real_.create(path, error);
        if (!file)
            return nullptr;
        return std::make_unique<AnnouncedFile>(std::move(file), stages_);
    }
    bool clone(const QString& source, NewFile& target) override {
        return real_.clone(source, static_cast<AnnouncedFile&>(target).real());
    }
    bool rename(const QString& from, const QString& to) override {
        if (!real_.rename(from, to))
            return false;
        if (stages_.phase == Phase::Rotation && to.endsWith(QLatin1String(".removing")))
            stages_.reached("dropped");
        if (stages_.phase == Phase::Journal) {
            if (to.endsWith(QLatin1String(".replaced"))) {
                stages_.reached("set-aside");
            } else if (from.endsWith(QLatin1String(".replaced"))) {
                stages_.reached("kept");
            } else {
                stages_.renamed = true;
                stages_.reached("renamed");
            }
        }
        return true;
    }
    bool exchange(const QString& a, const QString& b) override {
        if (!real_.exchange(a, b))
            return false;
        stages_.renamed = true;
        stages_.reached("exchanged");
        return true;
    }
    bool replaceKeeping(const QString& from, const QString& to, const QString& kept) override {
        return real_.replaceKeeping(from, to, kept);
    }
    bool remove(const QString& path) override {
        if (!real_.remove(path))
            return false;
        if (stages_.phase == Phase::Rotation)
            stages_.reached("pruned");
        return true;
    }
    // the real way: the removals on their worker thread
    bool removesInBackground() override { return real_.removesInBackground(); }
    bool makeFolder(const QString& path) override { return real_.makeFolder(path); }
    bool syncFolder(const QString& folder) override {
        const bool synced = real_.syncFolder(folder);
        if (stages_.phase == Phase::Journal && stages_.renamed && !stages_.flushed) {
            stages_.flushed = true;
            stages_.reached("flushed");
        }
        return synced;
    }

  private:
    FileOperations& real_;
    Stages& stages_;
};

}  // namespace

int main(int argc, char** argv) {
#ifdef Q_OS_WIN
    // the lines as written, without the CR that text mode puts before LF
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2 || args.size() == 4 || args.size() > 5) {
        std::fputs("usage: save_loop_helper FOLDER [A|B] [STAGE N]\n", stderr);
        return 2;
    }
    const ScriptedServices services(args.at(1));
    const QString path = currentJournalPath(kveltaProfile(), services);
    const QString backups = args.at(1) + QLatin1Char('/') + QLatin1String(kBackupFolder);
    const bool bFirst = args.size() > 2 && args.at(2) == QLatin1String("B");
    const char markers[2] = {bFirst ? 'B' : 'A', bFirst ? 'A' : 'B'};
    const QByteArray contents[2] = {loopJournalBytes(markers[0]), loopJournalBytes(markers[1])};
    Stages stages(args.size() > 4 ? args.at(3).toLatin1() : QByteArray(),
                  args.size() > 4 ? args.at(4).toInt() : 0);
    AnnouncedOperations operations(stages);
    setFileOperations(&operations);
    say("ready\n");

    for (int k = 0, round = 0;; k ^= 1, ++round) {
        stages.marker = markers[k];
        stages.phase = Phase::Backup;
        stages.renamed = false;
        stages.flushed = false;
        // the rounds take the three ways of backing up in turn: a copy, a
        // clone, and the journal replaced kept as the backup (as the save
        // command does)
        constexpr BackupMethod kMethods[] = {BackupMethod::Copy, BackupMethod::CloneWhenPossible,
                                             BackupMethod::Replaced};
        const BackupMethod method = kMethods[round % 3];
        BackupMade backup = makeBackup(path, backups, QDateTime::currentDateTime(), method);
        JournalFileResult result = backup.result;
        if (result.ok) {
            stages.reached("backed-up");
            stages.phase = Phase::Journal;
            const QByteArray& bytes = contents[k];
            const auto write = [&](QIODevice& file) { return file.write(bytes) == bytes.size(); };
            result = method == BackupMethod::Replaced ? saveJournalWithBackup(path, write, backup)
                                                      : saveJournalFile(path, bytes);
        }
        if (!result.ok) {
            std::fprintf(stderr, "%s\n", qPrintable(result.error));
            return 1;
        }
        stages.phase = Phase::Rotation;
        rotateBackups(path, backups, backup.path);
        waitForPendingRemovals();
        stages.reached("saved");
    }
}
