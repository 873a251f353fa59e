// Writes a generated journal where a program looks for its current journal,
// for the benchmarks that start the built programs.
//
//   make_journal kvelta|dorvik ROWS FOLDER
//
// FOLDER/thisyear.csv or FOLDER/dorvik.csv; a file written before for the same
// program and rows is kept. Prints the path.
#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

#include "journal_generator.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    bool rowsOk = false;
    const int rows = args.size() == 4 ? args[2].toInt(&rowsOk) : 0;
    const bool kvelta = args.size() == 4 && args[1] == QLatin1String("kvelta");
    const bool dorvik = args.size() == 4 && args[1] == QLatin1String("dorvik");
    if (!rowsOk || rows <= 0 || !(kvelta || dorvik)) {
        std::fprintf(stderr, "usage: make_journal kvelta|dorvik ROWS FOLDER\n");
        return 2;
    }
    const QString path = journal_bench::ensureJournalFile(
        args[3], kvelta ? journal_bench::JournalKind::Kvelta : journal_bench::JournalKind::Dorvik,
        rows);
    if (path.isEmpty()) {
        std::fprintf(stderr, "cannot write a journal into %s\n", qPrintable(args[3]));
        return 1;
    }
    std::printf("%s\n", qPrintable(path));
    return 0;
}
