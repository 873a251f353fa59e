// dorvik: the database of service contracts.
#include <QApplication>

#include "dorvik_program.h"
#include "qt_services.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QtServices services;
    auto window = makeDorvikWindow(services);
    services.setParentWindow(window.get());
    window->show();
    return app.exec();
}
