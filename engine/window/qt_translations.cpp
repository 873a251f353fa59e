#include "qt_translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

QStringList qtTranslationFolders() {
    const QString programFolder = QCoreApplication::applicationDirPath();
    return {programFolder + QStringLiteral("/translations"), programFolder,
            QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
}

QTranslator* installQtRussian(QCoreApplication& app, const QStringList& folders) {
    // qtbase_ru holds the widgets' texts; qt_ru is the name of the combined
    // catalogue that a deployment tool writes beside the program
    static const char* const kCatalogues[] = {"qtbase_ru", "qt_ru"};
    auto* translator = new QTranslator(&app);
    for (const QString& folder : folders) {
        for (const char* name : kCatalogues) {
            if (translator->load(QLatin1String(name), folder) && !translator->isEmpty()) {
                QCoreApplication::installTranslator(translator);
                return translator;
            }
        }
    }
    delete translator;
    return nullptr;
}
