#include "program_main.h"

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QStandardPaths>
#include <QTranslator>

#include "command_line.h"
#include "journal_folder.h"
#include "journal_profile.h"
#include "journal_window.h"
#include "qt_services.h"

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

// Qt's own texts (the entry box's context menu, standard buttons) in Russian,
// like the rest of the window: from a "translations" folder beside the
// program (a Windows deployment), else from Qt's installed translations.
void loadQtTranslations(QTranslator& translator) {
    const QLocale russian(QLocale::Russian, QLocale::Russia);
    const QStringList folders{
        QCoreApplication::applicationDirPath() + QStringLiteral("/translations"),
        QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
    for (const QString& folder : folders) {
        for (const QString& catalog : {QStringLiteral("qt"), QStringLiteral("qtbase")}) {
            if (translator.load(russian, catalog, QStringLiteral("_"), folder)) {
                QCoreApplication::installTranslator(&translator);
                return;
            }
        }
    }
}

}  // namespace

int runJournalProgram(int argc, char* argv[], const QString& name,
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
    QTranslator qtTexts;
    loadQtTranslations(qtTexts);
    const QIcon icon = programIcon(name);
    if (!icon.isNull())
        QApplication::setWindowIcon(icon);

    QtServices services(place.folder);
    const std::unique_ptr<JournalWindow> window = makeWindow(services);
    services.setParentWindow(window.get());
    window->show();
    return app.exec();
}
