// Runs a built program beside the test that calls it, and collects what it
// says and how it ends.
#pragma once

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStringList>
#include <QTemporaryDir>

struct ProgramRun {
    int exitCode = -1;  // -1: did not end in time and was killed; -2: crashed
    QString out;
    QString err;
};

enum class ProgramDisplay {
    Inherited,  // the test's own (its platform plugin)
    None,       // no display at all, as on a server
};

// Runs program with arguments; it must answer and end by itself within
// timeoutMs, so a window that opens fails the test by its time-out.
inline ProgramRun runProgram(const QString& program, const QStringList& arguments,
                             ProgramDisplay display, int timeoutMs) {
    QProcess process;
    // a runtime folder of its own, or Qt warns on the standard error
    QTemporaryDir runtime;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    // the programs' own messages only: Qt's log goes where a user's would
    environment.remove(QStringLiteral("QT_FORCE_STDERR_LOGGING"));
    if (display == ProgramDisplay::None) {
        environment.remove(QStringLiteral("DISPLAY"));
        environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        environment.remove(QStringLiteral("QT_QPA_PLATFORM"));
    }
    process.setProcessEnvironment(environment);
    process.setProgram(QCoreApplication::applicationDirPath() + QLatin1Char('/') + program);
    process.setArguments(arguments);
    process.start();
    ProgramRun run;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -2;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
#ifdef Q_OS_WIN
    // the C runtime ends each line written in text mode with CR LF
    run.out.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    run.err.replace(QLatin1String("\r\n"), QLatin1String("\n"));
#endif
    return run;
}
