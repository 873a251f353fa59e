#include "grid_export.h"

#include <QDir>
#include <QFileInfo>
#include <QPdfWriter>
#include <QSaveFile>

#include "csv_writer.h"
#include "grid_model.h"

namespace {

ExportResult failed(const QString& path, const QString& why) {
    ExportResult result;
    result.error =
        QStringLiteral("Не удалось записать файл %1: %2").arg(QDir::toNativeSeparators(path), why);
    return result;
}

// Why the file at path could not be opened for writing: a folder that is
// missing is named, else the system's reason.
QString openError(const QString& path, const QFileDevice& file) {
    const QDir folder = QFileInfo(path).absoluteDir();
    if (!folder.exists()) {
        return QStringLiteral("папка %1 не существует")
            .arg(QDir::toNativeSeparators(folder.absolutePath()));
    }
    return file.errorString();
}

}  // namespace

QStringList exportTitles(const GridModel& grid) {
    QStringList titles;
    for (int c = 0; c < grid.cols(); ++c)
        titles << grid.cellText(0, c).simplified();
    return titles;
}

ExportResult writePdfFile(const GridPrintout& printout, const QString& path, const QString& title,
                          const PrintProgress& progress) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return failed(path, openError(path, file));
    PrintResult printed = PrintResult::Failed;
    {
        QPdfWriter writer(&file);
        writer.setTitle(title);
        writer.setCreator(title);
        writer.setPageLayout(printout.pageLayout());
        printed = printout.print(writer, progress);
    }
    ExportResult result;
    if (printed == PrintResult::Cancelled) {
        file.cancelWriting();
        result.cancelled = true;
        return result;
    }
    if (printed == PrintResult::Failed) {
        file.cancelWriting();
        return failed(path, QStringLiteral("страницы не удалось нарисовать"));
    }
    if (!file.commit())
        return failed(path, file.errorString());
    result.ok = true;
    return result;
}

ExportResult writeCsvFile(const GridModel& grid, const QString& path) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return failed(path, openError(path, file));
    const bool written =
        writeCsv(grid.cells(), 1, exportTitles(grid),
                 [&](const char* data, qsizetype size) { return file.write(data, size) == size; });
    if (!written) {
        const QString why = file.errorString();
        file.cancelWriting();
        return failed(path, why);
    }
    if (!file.commit())
        return failed(path, file.errorString());
    ExportResult result;
    result.ok = true;
    return result;
}
