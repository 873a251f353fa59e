// Reading an Excel workbook back in tests through Python's openpyxl
// (python3-openpyxl, installed by scripts/install-deps), a reader written apart
// from the writer: the sheets' names, and of the first sheet the frozen cell,
// the filter's range, the column widths and every cell as the reader sees it.
#pragma once

#include <QDate>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLibrary>
#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

#include <string>

namespace workbook {

struct Cell {
    QString text;  // the text; a date as dd.MM.yyyy
    // "s" text, "d" date, "n" number, "f" formula, "b" true or false, "" none
    QString kind;
    QString numberFormat;
    bool bold = false;
    QString fill;  // the solid fill as RRGGBB, or ""
};

struct Sheet {
    bool ok = false;
    QStringList names;     // every sheet's
    QString frozen;        // the top-left cell below and right of the frozen panes, "A2"
    QString filter;        // the filter's range, "A1:G4"
    QList<double> widths;  // of each column of the sheet's cells, in characters
    QList<QList<Cell>> rows;
};

#ifdef Q_OS_WIN
// Under Wine the reader is the build machine's own Python, a Unix program
// that Wine starts: its name and the workbook's path go to it as Unix paths,
// converted by Wine's own functions. Elsewhere on Windows there is no reader,
// and a path is left as it is.
template <typename Result, typename Argument>
Result wineConverted(const char* function, Argument argument) {
    using Convert = Result (*)(Argument);
    const auto convert = reinterpret_cast<Convert>(QLibrary::resolve("kernel32", function));
    return convert ? convert(argument) : nullptr;
}

inline void wineFree(void* converted) {
    using Free = int (*)(void*, unsigned long, void*);
    using Heap = void* (*)();
    const auto free = reinterpret_cast<Free>(QLibrary::resolve("kernel32", "HeapFree"));
    const auto heap = reinterpret_cast<Heap>(QLibrary::resolve("kernel32", "GetProcessHeap"));
    if (converted && free && heap)
        free(heap(), 0, converted);
}

inline QString wineDosPath(const char* unixPath) {
    wchar_t* dos = wineConverted<wchar_t*>("wine_get_dos_file_name", unixPath);
    const QString path = dos ? QString::fromWCharArray(dos) : QString();
    wineFree(dos);
    return path;
}

inline QString unixPath(const QString& path) {
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    char* converted = wineConverted<char*>("wine_get_unix_file_name", native.c_str());
    const QString result = converted ? QString::fromUtf8(converted) : path;
    wineFree(converted);
    return result;
}
#else
inline QString unixPath(const QString& path) {
    return path;
}
#endif

// Runs the Python code with the paths as its arguments, and one more: the
// file it writes what it has to say into (through write_result), given back
// here; empty when it wrote nothing within waitMs. A file and not the
// output: under Wine a Unix program's output does not reach the Windows
// program that started it, nor does its end, and the file, made whole at
// once, tells that it is done.
inline QByteArray runPython(const QString& program, const QByteArray& code,
                            const QStringList& paths, int waitMs, QString* errors = nullptr) {
    QTemporaryDir dir;
    const QString script = dir.filePath(QStringLiteral("reader.py"));
    const QString out = dir.filePath(QStringLiteral("out"));
    QFile file(script);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write("import os, sys\n"
                   "def write_result(text):\n"
                   "    with open(sys.argv[-1] + '.part', 'w', encoding='utf-8') as out:\n"
                   "        out.write(text)\n"
                   "    os.replace(sys.argv[-1] + '.part', sys.argv[-1])\n" +
                   code) < 0)
        return QByteArray();
    file.close();
    QStringList arguments{unixPath(script)};
    for (const QString& path : paths)
        arguments << unixPath(path);
    arguments << unixPath(out);
#ifdef Q_OS_WIN
    if (errors)
        errors->clear();
    if (!QProcess::startDetached(program, arguments))
        return QByteArray();
    const QDeadlineTimer deadline(waitMs);
    while (!QFileInfo::exists(out) && !deadline.hasExpired())
        QThread::msleep(20);
#else
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(waitMs);
    if (errors)
        *errors = QString::fromUtf8(process.readAllStandardError());
#endif
    QFile result(out);
    return result.open(QIODevice::ReadOnly) ? result.readAll() : QByteArray();
}

// The Python holding openpyxl: the system's, which Debian's package serves,
// before any other on the path.
inline QString python() {
#ifdef Q_OS_WIN
    QStringList candidates{wineDosPath("/usr/bin/python3")};
#else
    QStringList candidates{QStringLiteral("/usr/bin/python3")};
#endif
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (!onPath.isEmpty())
        candidates << onPath;
    for (const QString& candidate : candidates) {
        if (runPython(candidate, "import openpyxl\nwrite_result('ok')\n", {}, 60000) == "ok")
            return candidate;
    }
    qWarning("no Python with openpyxl: run scripts/install-deps (python3-openpyxl)");
    return QString();
}

inline const char* const kScript = R"(
import json, re, sys, openpyxl
from openpyxl.utils import get_column_letter
book = openpyxl.load_workbook(sys.argv[1])
sheet = book.worksheets[0]
rows = []
for row in sheet.iter_rows():
    cells = []
    for c in row:
        if c.value is None:
            kind, text = '', ''
        elif c.is_date:
            kind, text = 'd', c.value.strftime('%d.%m.%Y')
        else:
            # the escapes of characters that XML cannot hold, read as the
            # spreadsheets read them (_x0001_, and _x005F_ for the underscore)
            kind, text = c.data_type, re.sub(r'_x([0-9A-Fa-f]{4})_',
                                              lambda m: chr(int(m.group(1), 16)), str(c.value))
        fill = c.fill.fgColor.rgb if c.fill is not None and c.fill.fill_type == 'solid' else ''
        cells.append({'text': text, 'kind': kind, 'format': c.number_format,
                      'bold': bool(c.font.b), 'fill': fill[-6:] if isinstance(fill, str) else ''})
    rows.append(cells)
widths = []
for i in range(1, sheet.max_column + 1):
    d = sheet.column_dimensions.get(get_column_letter(i))
    widths.append(d.width if d is not None and d.width else 0)
write_result(json.dumps({'names': book.sheetnames, 'frozen': sheet.freeze_panes or '',
                         'filter': sheet.auto_filter.ref or '', 'widths': widths, 'rows': rows},
                        ensure_ascii=False))
)";

inline Sheet read(const QString& path) {
    Sheet sheet;
    const QString program = python();
    if (program.isEmpty())
        return sheet;
    QString errors;
    const QByteArray json = runPython(program, kScript, {path}, 300000, &errors);
    if (json.isEmpty()) {
        qWarning("the workbook was not read: %s", qPrintable(errors));
        return sheet;
    }
    const QJsonObject root = QJsonDocument::fromJson(json).object();
    for (const QJsonValue& name : root[QStringLiteral("names")].toArray())
        sheet.names << name.toString();
    sheet.frozen = root[QStringLiteral("frozen")].toString();
    sheet.filter = root[QStringLiteral("filter")].toString();
    for (const QJsonValue& width : root[QStringLiteral("widths")].toArray())
        sheet.widths << width.toDouble();
    for (const QJsonValue& row : root[QStringLiteral("rows")].toArray()) {
        QList<Cell> cells;
        for (const QJsonValue& value : row.toArray()) {
            const QJsonObject c = value.toObject();
            cells.append(
                {c[QStringLiteral("text")].toString(), c[QStringLiteral("kind")].toString(),
                 c[QStringLiteral("format")].toString(), c[QStringLiteral("bold")].toBool(),
                 c[QStringLiteral("fill")].toString()});
        }
        sheet.rows.append(cells);
    }
    sheet.ok = true;
    return sheet;
}

// The texts of the sheet's rows, a row a list, as wide as the widest row.
inline QList<QStringList> texts(const Sheet& sheet) {
    QList<QStringList> out;
    for (const QList<Cell>& row : sheet.rows) {
        QStringList line;
        for (const Cell& cell : row)
            line << cell.text;
        out.append(line);
    }
    return out;
}

}  // namespace workbook
