// Whole files for the tests, written and read in one call, and text in the
// journals' code page.
#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>
#include <QTest>

#include "cp1251.h"

// Writes bytes as the whole file at path, making its folder. A file that
// cannot be written fails the running test: what the test meant to show
// would not be there.
inline bool writeFile(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    const bool written = file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    if (!written) {
        QTest::qFail(
            qPrintable(QStringLiteral("cannot write %1: %2").arg(path, file.errorString())),
            __FILE__, __LINE__);
    }
    return written;
}

// The whole file at path; empty when it cannot be read.
inline QByteArray contents(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Text as the journals keep it, in Windows-1251.
inline QByteArray win1251(const QString& text) {
    return cp1251::encodeLossy(text);
}
