// Opens the kvelta window offscreen, loads a generated journal through the
// window's load button, paints one frame and exits, so that the process's
// peak memory is that of a window holding the journal.
//
//   peak_memory_probe [FOLDER [ROWS]]            the measured run
//   peak_memory_probe --prepare [FOLDER [ROWS]]  only writes the journal
//
// FOLDER defaults to a folder in the temporary folder, ROWS to 1,000,000. The
// measured run writes a missing journal through a child process, so that
// generating it does not count towards its own peak.
#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPixmap>
#include <QProcess>
#include <QPushButton>
#include <QStringList>
#include <cstdio>

#include "journal_generator.h"
#include "kvelta_program.h"
#include "scripted_services.h"

namespace {

constexpr int kDefaultRows = 1'000'000;

struct Options {
    bool prepare = false;
    QString folder;
    int rows = kDefaultRows;
};

Options parse(const QStringList& args) {
    Options options;
    QStringList rest = args.mid(1);
    if (!rest.isEmpty() && rest.front() == QLatin1String("--prepare")) {
        options.prepare = true;
        rest.pop_front();
    }
    if (rest.size() > 1)
        options.rows = rest[1].toInt();
    options.folder =
        !rest.isEmpty()
            ? rest[0]
            : QDir::tempPath() + QStringLiteral("/journal-bench-probe-%1").arg(options.rows);
    return options;
}

}  // namespace

int main(int argc, char** argv) {
    QStringList args;
    for (int i = 0; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    const Options options = parse(args);
    if (options.rows <= 0) {
        std::fprintf(stderr, "usage: peak_memory_probe [--prepare] [FOLDER [ROWS]]\n");
        return 2;
    }
    const QString journal = options.folder + QStringLiteral("/thisyear.csv");

    if (options.prepare) {
        QCoreApplication app(argc, argv);
        if (journal_bench::ensureJournalFile(options.folder, journal_bench::JournalKind::Kvelta,
                                             options.rows)
                .isEmpty()) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(journal));
            return 1;
        }
        return 0;
    }

    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const int prepared = QProcess::execute(
        QCoreApplication::applicationFilePath(),
        {QStringLiteral("--prepare"), options.folder, QString::number(options.rows)});
    if (prepared != 0) {
        std::fprintf(stderr, "cannot prepare %s\n", qPrintable(journal));
        return 1;
    }

    ScriptedServices services(options.folder);
    auto window = makeKveltaWindow(services);
    window->show();
    QCoreApplication::processEvents();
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
    return 0;
}
