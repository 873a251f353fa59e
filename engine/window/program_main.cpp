#include "program_main.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QStandardPaths>

#include "command_line.h"
#include "command_line_export.h"
#include "journal_folder.h"
#include "journal_profile.h"
#include "journal_window.h"
#include "qt_services.h"
#include "qt_translations.h"

namespace {

QIcon programIcon(const QString& name) {
    QIcon icon;
    for (const int size : {16, 32, 48, 64, 128, 256}) {
        const QString file = QStringLiteral(":/icons/%1-%2.png").arg(name).arg(size);
        if (QFile::exists(file))
            icon.addFile(file, QSize(size, size));
    }
    return icon;
}

}  // namespace

int runJournalProgram(int argc, char* argv[], const QString& name, const JournalProfile& profile,
                      const WindowFactory& makeWindow) {
    QCoreApplication::setApplicationName(name);
    QCoreApplication::setApplicationVersion(QStringLiteral(JOURNALS_VERSION));
    const StartRequest request = parseCommandLine(commandLineArguments(argc, argv), name,
                                                  QCoreApplication::applicationVersion());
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
    const JournalFolderChoice place =
        chooseJournalFolder(request.folder, QCoreApplication::applicationDirPath(),
                            QStandardPaths::writableLocation(QStandardPaths::AppDataLocation),
                            {QLatin1String(kArchiveFolder)});
    if (!place.ok()) {
        writeToConsole(QStringLiteral("%1: %2\n").arg(name, place.error), true);
        return 2;
    }
    if (request.exports())
        return runCommandLineExports(request, name, profile, place.folder);
    installQtRussian(app);
    const QIcon icon = programIcon(name);
    if (!icon.isNull())
        QApplication::setWindowIcon(icon);

    QtServices services(place.folder);
    const std::unique_ptr<JournalWindow> window = makeWindow(services);
    services.setParentWindow(window.get());
    window->show();
    return app.exec();
}
