// Whole files for the tests, written and read in one call, and text in the
// journals' code page.
#pragma once

#include <QByteArray>
#include <QDateTime>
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

// Sets the time of the last change of the file at path.
inline bool setModified(const QString& path, const QDateTime& when) {
    QFile file(path);
    return file.open(QIODevice::ReadWrite) &&
           file.setFileTime(when, QFileDevice::FileModificationTime);
}

// Writes bytes over path as another program that saves the file would, its
// time of change then being when: by default five seconds on, so that the
// file differs from what a window noted of it however fast the test runs.
inline bool changeBehindTheWindow(const QString& path, const QByteArray& bytes,
                                  const QDateTime& when = QDateTime::currentDateTime().addSecs(5)) {
    return writeFile(path, bytes) && setModified(path, when);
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
