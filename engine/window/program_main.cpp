/*
 * Starts a journal program. It names the application, works out whether the build is installed or
 * portable, and parses the command line before any application object exists, so help, version and
 * command-line errors answer at once. Only then are the QApplication and the journal folder set
 * up. Exports run over that folder without a window and return their exit code. Otherwise the
 * program installs Qt's Russian texts and the icon, builds QtServices, has the factory make the
 * window, and wires termination and session-end requests to that window before entering the event
 * loop.
 */
#include "program_main.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QSessionManager>
#include <QStandardPaths>
#include <QTimer>
#include <iterator>

#include "command_line.h"
#include "command_line_export.h"
#include "journal_folder.h"
#include "journal_profile.h"
#include "journal_window.h"
#include "qt_services.h"
#include "qt_translations.h"
#include "termination_request.h"

#ifdef Q_OS_WIN
// last: it defines macros (near, far) that the headers above use as names
#include <windows.h>
#endif

namespace {

// Adds each size of the named icon that the resources carry and skips the absent ones; when none
// exists the icon stays null and the window icon is left unset.
QIcon programIcon(const QString& name) {
    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128, 256}) {
        const QString file = QStringLiteral(":/icons/%1-%2.png").arg(name).arg(size);
        if (QFile::exists(file))
            icon.addFile(file, QSize(size, size));
    }
    return icon;
}

#ifdef JOURNALS_INSTALLED_BUILD
// Fixed when the program is built; buildKind weighs it together with the executable's folder and
// the desktop entry's name.
constexpr bool kInstalledBuild = true;
#else
constexpr bool kInstalledBuild = false;
#endif

// The running executable's folder, known before the application object
// exists (--version answers without one).
QString executableFolder(int argc, char* argv[]) {
#ifdef Q_OS_WIN
    // A returned length equal to the buffer size means the name was cut off, so that case falls
    // through to argv[0] instead of using a truncated path.
    wchar_t buffer[32768];
    const DWORD length = GetModuleFileNameW(nullptr, buffer, DWORD(std::size(buffer)));
    if (length > 0 && length < std::size(buffer))
        return QFileInfo(QString::fromWCharArray(buffer, int(length))).absolutePath();
#else
    // Where /proc/self/exe is not a symbolic link, the code falls through to argv[0], which may be
    // relative to the current folder.
    const QFileInfo self(QStringLiteral("/proc/self/exe"));
    if (self.isSymLink())
        return QFileInfo(self.symLinkTarget()).absolutePath();
#endif
    // With no arguments at all the folder is the empty text.
    return argc > 0 ? QFileInfo(QString::fromLocal8Bit(argv[0])).absolutePath() : QString();
}

}  // namespace

int runJournalProgram(int argc, char* argv[], const QString& name, const JournalProfile& profile,
                      const WindowFactory& makeWindow) {
    // Set before parsing so that --version can report the name and version without an application
    // object.
    QCoreApplication::setApplicationName(name);
    QCoreApplication::setApplicationVersion(QStringLiteral(JOURNALS_VERSION));
    const BuildKind kind =
        buildKind(kInstalledBuild, executableFolder(argc, argv),
                  QStringLiteral(JOURNALS_ID_PREFIX ".") + name + QStringLiteral(".desktop"));
    // The version text tells which kind of build answered, e.g. the version followed by «
    // (переносная версия)» for a portable build.
    const StartRequest request = parseCommandLine(
        commandLineArguments(argc, argv), name,
        QCoreApplication::applicationVersion() + (kind == BuildKind::Installed
                                                      ? QStringLiteral(" (установленная версия)")
                                                      : QStringLiteral(" (переносная версия)")));
    // Help, version and command-line errors end here. Output goes to standard output and errors to
    // standard error, and the parser's exit code is returned without creating the application.
    if (!request.run) {
        if (!request.output.isEmpty())
            writeToConsole(request.output, false);
        if (!request.error.isEmpty())
            writeToConsole(request.error, true);
        return request.exitCode;
    }

    // the exports: no window, and no display needed
    if (request.exports())
        prepareHeadlessExports();

    QApplication app(argc, argv);
    QGuiApplication::setDesktopFileName(QStringLiteral(JOURNALS_ID_PREFIX ".") + name);
    // chooseJournalFolder weighs the requested folder, the executable's folder and the per-user
    // data folder against the build kind and the profile's data file. A folder it cannot use ends
    // the program with code 2 before any window appears.
    const JournalFolderChoice place =
        chooseJournalFolder(request.folder, QCoreApplication::applicationDirPath(),
                            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation),
                            {QLatin1String(kArchiveFolder)}, kind, profile.dataFile);
    if (!place.ok()) {
        writeToConsole(QStringLiteral("%1: %2\n").arg(name, place.error), true);
        return 2;
    }
    // Exports run once the folder is known but before translations, icon or services are set up,
    // and their result is the exit code.
    if (request.exports())
        return runCommandLineExports(request, name, profile, place.folder);
    installQtRussian(app);
    const QIcon icon = programIcon(name);
    if (!icon.isNull())
        QApplication::setWindowIcon(icon);

    // The services exist before the window that uses them. They get the window as the parent of
    // their boxes only after the factory has made it. The window lives until this function
    // returns, so it outlives the event loop.
    QtServices services(place.folder);
    services.setFolderReadOnlyReason(place.readOnlyReason);
    const std::unique_ptr<JournalWindow> window = makeWindow(services);
    services.setParentWindow(window.get());
    JournalWindow* const shown = window.get();
    // told to end (a logout, a shutdown, kill): unsaved changes go into the
    // recovery copy and the program ends, its lock released
    onTerminationRequest(shown, [shown] {
        // endNow runs before exit so that the recovery copy is written while the window still
        // exists.
        shown->endNow();
        QCoreApplication::exit(0);
    });
#ifndef QT_NO_SESSIONMANAGER
    // At the end of a session, endOfSession decides whether to go on. Interaction is released
    // right after the window may have asked, so the session manager is not held. A false answer
    // cancels the logout or shutdown.
    QObject::connect(&app, &QGuiApplication::commitDataRequest, shown,
                     [shown](QSessionManager& manager) {
                         const bool mayAsk = manager.allowsInteraction();
                         const bool goOn = shown->endOfSession(mayAsk);
                         if (mayAsk)
                             manager.release();
                         if (!goOn)
                             manager.cancel();
                     });
#endif
    // for tests that cannot wait a minute for the recovery copy
    bool intervalSet = false;
    const int interval =
        qEnvironmentVariableIntValue("JOURNALS_RECOVERY_INTERVAL_MS", &intervalSet);
    // Only a set, positive value changes the interval; zero, a negative or an unreadable value
    // keeps the window's own interval.
    if (intervalSet && interval > 0)
        shown->setRecoveryInterval(interval);
    window->show();
    // Queued so that the recovery offer comes once the event loop runs and the window is already
    // shown.
    QTimer::singleShot(0, shown, [shown] { shown->offerRecovery(); });
    return app.exec();
}
