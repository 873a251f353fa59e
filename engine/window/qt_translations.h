// Qt's own texts in Russian: the line edit's right-click menu, the standard
// buttons and whatever else Qt itself shows. The whole interface is Russian,
// so the catalogue is loaded whatever the system's language.
#pragma once

#include <QStringList>

class QCoreApplication;
class QTranslator;

// The folders searched for Qt's Russian catalogue, in order: beside the
// program and its "translations" subfolder (where a Windows installation puts
// them), then the folder of Qt's own installation.
QStringList qtTranslationFolders();

// Loads Qt's Russian catalogue from the first folder that holds it and
// installs it into app, which owns it; nullptr when no folder holds it.
QTranslator* installQtRussian(QCoreApplication& app,
                              const QStringList& folders = qtTranslationFolders());
