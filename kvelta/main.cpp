// kvelta: the journal of fiscal-tape units.
#include <QApplication>

#include "kvelta_program.h"
#include "qt_services.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QtServices services;
    auto window = makeKveltaWindow(services);
    services.setParentWindow(window.get());
    window->show();
    return app.exec();
}
