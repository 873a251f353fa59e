// Opens the kvelta window offscreen, loads a generated journal through the
// window's load button, paints one frame and exits, so that the process's
// peak memory is that of a window holding the journal.
//
//   peak_memory_probe [FOLDER [ROWS]]            the measured run
//   peak_memory_probe --session [FOLDER [ROWS]]  and then a session: six
//                                                header sorts, edits, an undo
//                                                and a save, with the peak and
//                                                the resident memory after each
//                                                (where /proc tells them)
//   peak_memory_probe --prepare [FOLDER [ROWS]]  only writes the journal
//   peak_memory_probe --dorvik ...               the same with dorvik's window
//                                                and journal
//
// FOLDER defaults to a folder in the temporary folder, ROWS to 1,000,000. The
// measured run writes a missing journal through a child process, so that
// generating it does not count towards its own peak.
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QStringList>
#include <cstdio>
#include <cstring>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "grid_history.h"
#include "grid_model.h"
#include "journal_window.h"

#include "dorvik_program.h"
#include "journal_generator.h"
#include "kvelta_program.h"
#include "scripted_services.h"

namespace {

constexpr int kDefaultRows = 1'000'000;

struct Options {
    bool prepare = false;
    bool session = false;
    bool dorvik = false;
    QString folder;
    int rows = kDefaultRows;
};

Options parse(const QStringList& args) {
    Options options;
    QStringList rest = args.mid(1);
    if (!rest.isEmpty() && rest.front() == QLatin1String("--dorvik")) {
        options.dorvik = true;
        rest.pop_front();
    }
    if (!rest.isEmpty() && rest.front() == QLatin1String("--prepare")) {
        options.prepare = true;
        rest.pop_front();
    } else if (!rest.isEmpty() && rest.front() == QLatin1String("--session")) {
        options.session = true;
        rest.pop_front();
    }
    if (rest.size() > 1)
        options.rows = rest[1].toInt();
    options.folder = !rest.isEmpty()
                         ? rest[0]
                         : QDir::tempPath() + QStringLiteral("/journal-bench-probe-%1%2")
                                                  .arg(options.rows)
                                                  .arg(options.dorvik ? "-dorvik" : "");
    return options;
}

// The process's peak and resident memory in MB, from /proc where there is
// one; with JOURNAL_PROBE_DETAIL set in the environment also the resident
// memory's anonymous and file-backed parts, and the C library's heap: the
// bytes in use and the freed bytes it keeps.
void printMemory(const char* stage) {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return;
    const auto readKb = [](const QByteArray& text, const char* name) {
        for (const QByteArray& line : text.split('\n')) {
            if (line.startsWith(name))
                return line.mid(qsizetype(std::strlen(name)))
                           .trimmed()
                           .split(' ')
                           .value(0)
                           .toDouble() *
                       1024 / 1e6;
        }
        return -1.0;
    };
    const QByteArray text = status.readAll();
    std::printf("%-28s peak %6.0f MB, resident %6.0f MB", stage, readKb(text, "VmHWM:"),
                readKb(text, "VmRSS:"));
    if (qEnvironmentVariableIsSet("JOURNAL_PROBE_DETAIL")) {
        QFile rollup(QStringLiteral("/proc/self/smaps_rollup"));
        if (rollup.open(QIODevice::ReadOnly)) {
            const QByteArray r = rollup.readAll();
            const double anonymous = readKb(r, "Anonymous:");
            std::printf(" (anonymous %6.1f, file %5.1f)", anonymous, readKb(r, "Rss:") - anonymous);
        }
#if defined(__GLIBC__)
        const struct mallinfo2 heap = mallinfo2();
        std::printf(" heap: in use %6.1f, mapped %6.1f, kept free %5.1f",
                    double(heap.uordblks) / 1e6, double(heap.hblkhd) / 1e6,
                    double(heap.fordblks) / 1e6);
#endif
    }
    std::printf("\n");
}

// Six header sorts, edits, an undo and a save, as a user's session goes.
bool runSession(JournalWindow& window, ScriptedServices& services, const JournalProfile& profile) {
    printMemory("after the load");
    GridHistory& history = window.history();
    GridModel& grid = window.grid();
    const int sorted[] = {6, 2, 0, 4, 1, 3};
    for (const int column : sorted) {
        history.sortByHeader(profile, column);
        QCoreApplication::processEvents();
        printMemory(qPrintable(QStringLiteral("after a sort by column %1").arg(column + 1)));
    }
    for (int i = 1; i <= 100; ++i) {
        grid.select(i * (grid.rows() / 101), 6, i * (grid.rows() / 101), 6);
        history.writeCell(QStringLiteral("правка %1").arg(i));
    }
    QCoreApplication::processEvents();
    printMemory("after 100 edits");
    history.undo();
    QCoreApplication::processEvents();
    printMemory("after an undo");
    window.button(QStringLiteral("CmdSave"))->click();
    QCoreApplication::processEvents();
    printMemory("after the save");
    return services.messages.isEmpty();
}

}  // namespace

int main(int argc, char** argv) {
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const Options options = parse(args);
    if (options.rows <= 0) {
        std::fprintf(stderr,
                     "usage: peak_memory_probe [--dorvik] [--prepare|--session] [FOLDER [ROWS]]\n");
        return 2;
    }
    const auto kind =
        options.dorvik ? journal_bench::JournalKind::Dorvik : journal_bench::JournalKind::Kvelta;
    const QString journal =
        options.folder + QLatin1Char('/') + journal_bench::journalFileName(kind);

    if (options.prepare) {
        QCoreApplication app(argc, argv);
        if (journal_bench::ensureJournalFile(options.folder, kind, options.rows).isEmpty()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(journal));
            return 1;
        }
        return 0;
    }

    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList prepare = {QStringLiteral("--prepare"), options.folder,
                           QString::number(options.rows)};
    if (options.dorvik)
        prepare.prepend(QStringLiteral("--dorvik"));
    const int prepared = QProcess::execute(QCoreApplication::applicationFilePath(), prepare);
    if (prepared != 0) {
        std::fprintf(stderr, "cannot prepare %s\n", qPrintable(journal));
        return 1;
    }

    ScriptedServices services(options.folder);
    auto window = options.dorvik ? makeDorvikWindow(services) : makeKveltaWindow(services);
    window->show();
    QCoreApplication::processEvents();
    if (options.session)
        printMemory("the window, before the load");
    window->button(QStringLiteral("CmdZagruz"))->click();
    const QPixmap frame = window->grab();
    QCoreApplication::processEvents();

    const int rows = window->grid().rows() - 1;
    std::printf("journal: %s (%lld bytes), rows loaded: %d, frame %dx%d\n", qPrintable(journal),
                static_cast<long long>(QFileInfo(journal).size()), rows, frame.width(),
                frame.height());
    if (rows != options.rows || !services.messages.isEmpty()) {
        std::fprintf(stderr, "the journal did not load fully\n");
        return 1;
    }
    if (options.session &&
        !runSession(*window, services, options.dorvik ? dorvikProfile() : kveltaProfile())) {
        std::fprintf(stderr, "the session was told: %s\n",
                     qPrintable(services.messages.front().text));
        return 1;
    }
    return 0;
}
