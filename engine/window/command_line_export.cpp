/*
 * Runs the command-line exports without a window. It first checks every named output file, then
 * loads the current journal into a grid set up as the window sets it up, then writes each
 * requested file in turn. ConsoleServices stands in for the window's boxes and keeps their
 * messages, so a failed load can still be reported. fail turns every error into one line on the
 * standard error and exit code 2. The grid's due clock and the load both use that services object,
 * so it is made before the grid and outlives it.
 */
#include "command_line_export.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>

#include "due_settings.h"
#include "grid_export.h"
#include "grid_model.h"
#include "grid_view.h"
#include "journal_commands.h"
#include "journal_profile.h"
#include "journal_session.h"
#include "print_commands.h"
#include "services.h"
#include "system_error_text.h"
#include "twips.h"
#ifdef JOURNALS_HAVE_CHARTS
#include "journal_summary.h"
#include "summary_window.h"
#endif

namespace {

// Services with no boxes: messages are kept for the caller, questions and
// choices are declined.
class ConsoleServices : public Services {
  public:
    explicit ConsoleServices(QString folder) : folder_(std::move(folder)) {}

    QString programFolder() const override { return folder_; }
    QString inputBox(const QString&, const QString&) override { return QString(); }
    void messageBox(const QString& text, const QString&) override { messages << text; }
    // Every question is answered no.
    bool question(const QString&, const QString&, const QString&, const QString&) override {
        return false;
    }
    // Picks the last of the offered buttons; with an empty list the answer is -1.
    int choose(const QString&, const QString&, const QStringList& buttons, int) override {
        return int(buttons.size()) - 1;
    }
    void setWaitPointer(bool) override {}

    // Each message box text, in the order shown; after a failed load the first of them is
    // reported.
    QStringList messages;

  private:
    QString folder_;
};

// The grid set up as a window sets it up at start, with the columns sized as
// the window's grid sizes them.
void prepareGrid(GridModel& grid, const JournalProfile& profile, Services& services) {
    // No view exists here, so text is measured with the grid font's metrics plus the cell padding,
    // the same formula GridView uses, and a header sizes its column as it would in the window.
    grid.setTextMeasure([metrics = QFontMetrics(GridView::gridFont())](const QString& text) {
        return pixelsToTwips(metrics.horizontalAdvance(text) + GridView::kCellPaddingPixels);
    });
    grid.setFormatString(profile.startHeader);
    grid.setColWidth(0, profile.firstColWidth);
    grid.setRowHeight(0, kHeaderRowHeightTwips);
    grid.setDueRule(profile.due);
    grid.setDueDays(readDueDays(profile, services));
    // The clock holds services by reference, so services must outlive the grid.
    grid.setDueClock([&services] { return services.today(); });
}

// Tells what failed as the window's boxes tell it: the system's reasons in
// Russian.
int fail(const QString& programName, const QString& what) {
    // The system's error texts are given in Russian, all on one line. The 2 matches the exit code
    // of a wrong command line.
    writeToConsole(QStringLiteral("%1: %2\n").arg(programName, withRussianSystemErrors(what)),
                   true);
    return 2;
}

}  // namespace

void prepareHeadlessExports() {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // Offscreen is chosen only when no platform is named and neither an X11 nor a Wayland display
    // is set; otherwise Qt's own choice stands.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
#endif
}

int runCommandLineExports(const StartRequest& request, const QString& programName,
                          const JournalProfile& profile, const QString& folder) {
    // files named relative to the working folder, checked before any work
    const QString pdfPath = request.pdf ? QFileInfo(*request.pdf).absoluteFilePath() : QString();
    const QString csvPath = request.csv ? QFileInfo(*request.csv).absoluteFilePath() : QString();
    const QString xlsxPath = request.xlsx ? QFileInfo(*request.xlsx).absoluteFilePath() : QString();
    ConsoleServices services(folder);
    const QString summaryPath =
        request.summary ? QFileInfo(*request.summary).absoluteFilePath() : QString();
    // Each path is checked against the ones before it. For example, --pdf a.pdf with --csv ./a.pdf
    // resolve to the same absolute path, so the check at j = 0 fails naming --pdf and --csv.
    const QList<std::pair<const char*, QString>> targets = {
        {"--pdf", pdfPath}, {"--csv", csvPath}, {"--xlsx", xlsxPath}, {"--summary", summaryPath}};
    for (qsizetype i = 0; i < targets.size(); ++i) {
        const QString& path = targets[i].second;
        if (path.isEmpty())
            continue;
        // A non-empty kind means the path is one of the programs' own files.
        const QString kind = programFileKind(path, profile, services);
        if (!kind.isEmpty()) {
            return fail(programName, QStringLiteral("файл %1 — %2: в него нельзя записать выгрузку")
                                         .arg(QDir::toNativeSeparators(path), kind));
        }
        // one export would replace the other
        for (qsizetype j = 0; j < i; ++j) {
            if (!targets[j].second.isEmpty() && isSameFile(targets[j].second, path)) {
                return fail(
                    programName,
                    QStringLiteral("файл %1 указан и для %2, и для %3: каждой выгрузке "
                                   "нужен свой файл")
                        .arg(QDir::toNativeSeparators(path), QLatin1String(targets[j].first),
                             QLatin1String(targets[i].first)));
            }
        }
    }

    const QString journal = currentJournalPath(profile, services);
    const QFileInfo info(journal);
    // A missing journal stops the run before any grid is built.
    if (!info.isFile()) {
        return fail(programName, QStringLiteral("%1 (%2)").arg(profile.missingMessage,
                                                               QDir::toNativeSeparators(journal)));
    }
    GridModel grid;
    prepareGrid(grid, profile, services);
    JournalSession session;
    // an export writes nothing into the journal: it takes no lock, so a
    // window opened meanwhile writes the journal as usual
    readCurrentJournal(grid, profile, services, session, profile.ownPass);
    // Any unread journal stops the exports. The first kept message, or missingMessage when none
    // was kept, becomes one line, with its line breaks turned into spaces.
    if (!session.unreadJournals.isEmpty()) {
        // the load's own message says why
        return fail(programName, services.messages.value(0, profile.missingMessage)
                                     .replace(QLatin1Char('\n'), QLatin1Char(' ')));
    }

    const PrintSource source{grid, profile, session.shownPath()};
    // Files are written in the order pdf, csv, xlsx, summary. The first failure returns at once,
    // and files already written stay.
    if (!pdfPath.isEmpty()) {
        const GridPrintout printout(grid,
                                    request.due ? PrintScope::DueOnly : PrintScope::WholeJournal,
                                    printHeading(source, services));
        const ExportResult result = writePdfFile(printout, pdfPath, profile.caption);
        if (!result.ok)
            return fail(programName, result.error);
    }
    if (!csvPath.isEmpty()) {
        const ExportResult result = writeCsvFile(grid, csvPath);
        if (!result.ok)
            return fail(programName, result.error);
    }
#ifdef JOURNALS_HAVE_XLSX
    if (!xlsxPath.isEmpty()) {
        const ExportResult result = writeXlsxFile(grid, xlsxPath, sheetTitle(source, services));
        if (!result.ok)
            return fail(programName, result.error);
    }
#endif
#ifdef JOURNALS_HAVE_CHARTS
    if (!summaryPath.isEmpty()) {
        // The summary counts what planSearch finds from the folder and the shown path, dated by
        // services.today() with the grid's due days.
        const SummaryPlan plan{planSearch(grid, profile, folder, session.shownPath()),
                               services.today(), grid.dueDays()};
        const ExportResult result = writeSummaryFile(
            profile, countSummary(plan, profile.summary, profile.due), summaryPath);
        if (!result.ok)
            return fail(programName, result.error);
    }
#endif
    return 0;
}
