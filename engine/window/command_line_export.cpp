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
    bool question(const QString&, const QString&, const QString&, const QString&) override {
        return false;
    }
    int choose(const QString&, const QString&, const QStringList& buttons, int) override {
        return int(buttons.size()) - 1;
    }
    void setWaitPointer(bool) override {}

    QStringList messages;

  private:
    QString folder_;
};

// The grid set up as a window sets it up at start, with the columns sized as
// the window's grid sizes them.
void prepareGrid(GridModel& grid, const JournalProfile& profile, Services& services) {
    grid.setTextMeasure([metrics = QFontMetrics(GridView::gridFont())](const QString& text) {
        return pixelsToTwips(metrics.horizontalAdvance(text) + GridView::kCellPaddingPixels);
    });
    grid.setFormatString(profile.startHeader);
    grid.setColWidth(0, profile.firstColWidth);
    grid.setRowHeight(0, kHeaderRowHeightTwips);
    grid.setDueRule(profile.due);
    grid.setDueDays(readDueDays(profile, services));
    grid.setDueClock([&services] { return services.today(); });
}

int fail(const QString& programName, const QString& what) {
    writeToConsole(QStringLiteral("%1: %2\n").arg(programName, what), true);
    return 2;
}

}  // namespace

void prepareHeadlessExports() {
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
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
    const QString summaryPath =
        request.summary ? QFileInfo(*request.summary).absoluteFilePath() : QString();
    ConsoleServices services(folder);
    for (const QString& path : {pdfPath, csvPath, summaryPath}) {
        if (!path.isEmpty() && isJournalFile(path, profile, services)) {
            return fail(programName, QStringLiteral("файл %1 — журнал программы: в него нельзя "
                                                    "записать выгрузку")
                                         .arg(QDir::toNativeSeparators(path)));
        }
    }

    const QString journal = currentJournalPath(profile, services);
    const QFileInfo info(journal);
    if (!info.isFile()) {
        return fail(programName, QStringLiteral("%1 (%2)").arg(profile.missingMessage,
                                                               QDir::toNativeSeparators(journal)));
    }
    GridModel grid;
    prepareGrid(grid, profile, services);
    JournalSession session;
    loadCurrentJournal(grid, profile, services, session, profile.ownPass);
    if (!session.unreadJournals.isEmpty()) {
        // the load's own message says why; a note that another program holds
        // the journal is no failure for a reader
        return fail(programName, services.messages.value(0, profile.missingMessage)
                                     .replace(QLatin1Char('\n'), QLatin1Char(' ')));
    }

    const PrintSource source{grid, profile, session.shownPath()};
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
#ifdef JOURNALS_HAVE_CHARTS
    if (!summaryPath.isEmpty()) {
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
