// Reading a PDF back in tests through poppler's command-line tools
// (poppler-utils, installed by scripts/install-deps): its text page by page as
// pdftotext lays it out, and its page count and first page's size.
#pragma once

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QStringList>
#include <QTest>

namespace pdf_text {

// Whether the PDF can be read back here. The poppler tools are Linux
// programs, which a Windows build of the tests (run under Wine) cannot
// start; on Linux a missing tool fails the test (scripts/install-deps
// installs them).
inline bool toolsReachable() {
#ifdef Q_OS_WIN
    return !QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty();
#else
    return true;
#endif
}

inline QString run(const QString& tool, const QStringList& arguments, bool* ok) {
    *ok = false;
    const QString program = QStandardPaths::findExecutable(tool);
    if (program.isEmpty()) {
        qWarning("%s not found: run scripts/install-deps (poppler-utils)", qPrintable(tool));
        return QString();
    }
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(tool), process.readAllStandardError().constData());
        return QString();
    }
    *ok = true;
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The text of every page, in the physical layout of the page; empty when the
// file cannot be read.
inline QStringList pages(const QString& path) {
    bool ok = false;
    const QString text = run(QStringLiteral("pdftotext"),
                             {QStringLiteral("-layout"), QStringLiteral("-enc"),
                              QStringLiteral("UTF-8"), path, QStringLiteral("-")},
                             &ok);
    if (!ok)
        return {};
    QStringList out = text.split(QLatin1Char('\f'));
    // pdftotext ends every page with a form feed
    if (!out.isEmpty() && out.last().trimmed().isEmpty())
        out.removeLast();
    return out;
}

struct Info {
    int pages = 0;
    double width = 0;  // points
    double height = 0;
    bool landscape() const { return width > height; }
};

inline Info info(const QString& path) {
    bool ok = false;
    const QString text = run(QStringLiteral("pdfinfo"), {path}, &ok);
    Info info;
    if (!ok)
        return info;
    const QRegularExpressionMatch pages =
        QRegularExpression(QStringLiteral("^Pages:\\s+(\\d+)"), QRegularExpression::MultilineOption)
            .match(text);
    const QRegularExpressionMatch size =
        QRegularExpression(QStringLiteral("^Page size:\\s+([\\d.]+) x ([\\d.]+)"),
                           QRegularExpression::MultilineOption)
            .match(text);
    info.pages = pages.captured(1).toInt();
    info.width = size.captured(1).toDouble();
    info.height = size.captured(2).toDouble();
    return info;
}

// The lines of a page's text whose words include word.
inline QStringList linesWith(const QString& page, const QString& word) {
    QStringList out;
    for (const QString& line : page.split(QLatin1Char('\n'))) {
        if (line.contains(word))
            out << line;
    }
    return out;
}

}  // namespace pdf_text

// Skips the calling test where the PDF cannot be read back (see toolsReachable).
#define SKIP_WITHOUT_PDF_TOOLS()                                                     \
    do {                                                                             \
        if (!pdf_text::toolsReachable())                                             \
            QSKIP(                                                                   \
                "the PDF is read back with poppler's Linux tools, out of a Windows " \
                "program's reach");                                                  \
    } while (false)
