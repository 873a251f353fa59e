#include "program_main.h"

#include <QApplication>

#include "journal_window.h"
#include "qt_services.h"
#include "qt_translations.h"

int runJournalProgram(int argc, char* argv[], const WindowFactory& makeWindow) {
    QApplication app(argc, argv);
    installQtRussian(app);
    QtServices services;
    const std::unique_ptr<JournalWindow> window = makeWindow(services);
    services.setParentWindow(window.get());
    window->show();
    return app.exec();
}
