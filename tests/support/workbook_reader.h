// Reading an Excel workbook back in tests through Python's openpyxl
// (python3-openpyxl, installed by scripts/install-deps), a reader written apart
// from the writer: the sheets' names, and of the first sheet the frozen cell,
// the filter's range, the column widths and every cell as the reader sees it.
#pragma once

#include <QDate>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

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

// The Python holding openpyxl: the system's, which Debian's package serves,
// before any other on the path.
inline QString python() {
    QStringList candidates{QStringLiteral("/usr/bin/python3")};
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (!onPath.isEmpty())
        candidates << onPath;
    for (const QString& candidate : candidates) {
        QProcess probe;
        probe.start(candidate, {QStringLiteral("-c"), QStringLiteral("import openpyxl")});
        if (probe.waitForFinished(60000) && probe.exitStatus() == QProcess::NormalExit &&
            probe.exitCode() == 0)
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
json.dump({'names': book.sheetnames, 'frozen': sheet.freeze_panes or '',
           'filter': sheet.auto_filter.ref or '', 'widths': widths, 'rows': rows},
          sys.stdout, ensure_ascii=False)
)";

inline Sheet read(const QString& path) {
    Sheet sheet;
    const QString program = python();
    if (program.isEmpty())
        return sheet;
    QProcess process;
    process.start(program, {QStringLiteral("-c"), QString::fromUtf8(kScript), path});
    if (!process.waitForFinished(300000) || process.exitStatus() != QProcess::NormalExit ||
        process.exitCode() != 0) {
        qWarning("the workbook was not read: %s", process.readAllStandardError().constData());
        return sheet;
    }
    const QJsonObject root = QJsonDocument::fromJson(process.readAllStandardOutput()).object();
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
