// The summary of a program's journals drawn as charts (journal_summary.h
// counts what they show).
//
// SummaryPage is the drawing: a heading, the deadlines by month as bars
// («просрочено», then today's month and the eleven after it) in the due tints,
// the dated column per month with one line per year, and the rows per text of
// the category column (kvelta: a table of the ten most frequent; dorvik: bars
// split by due state), each with a line of what the chart leaves out (later
// deadlines, records without a date). Hovering a bar or a point shows its
// month in words and its count («март 2027: 14 блоков»); a click on it, or on
// a count of that line, asks for the rows behind it (rowsRequested).
//
// SummaryWindow is the program's own window around the page, not modal: it
// counts off the GUI thread with a progress bar of the journals read and
// «Стоп», and saves the page as a PDF or a PNG, or prints it, through the
// services' file box and print preview. When the grid loads another table
// while the window is shown, it counts again; until then a click lists no
// rows, as the rows it counted are gone.
//
// The page is also drawn without a window for the command line
// (writeSummaryFile).
#pragma once

#include <QDialog>
#include <QWidget>
#include <functional>

#include "grid_export.h"
#include "journal_summary.h"

class GridModel;
class QLabel;
class QProgressBar;
class QPushButton;
class QTableWidget;
class QVBoxLayout;
class Services;
struct JournalProfile;

QT_BEGIN_NAMESPACE
class QChartView;
QT_END_NAMESPACE

inline const char* const kSummaryWindowTitle = "Сводка";
inline const char* const kSummaryAction = "Сводка…";

// A month in words: «март 2027».
QString monthInWords(int year, int month);

class SummaryPage : public QWidget {
    Q_OBJECT

  public:
    SummaryPage(const JournalProfile& profile, QWidget* parent = nullptr);

    // Draws summary; the heading names the program and the day counted from.
    void showSummary(JournalSummary summary);
    const JournalSummary& summary() const { return summary_; }

    QChartView* dueChart() const { return dueChart_; }
    QChartView* datedChart() const { return datedChart_; }
    // dorvik's bars per value, or kvelta's table of the most frequent.
    QChartView* categoryChart() const { return categoryChart_; }
    QTableWidget* categoryTable() const { return categoryTable_; }
    QLabel* dueNote() const { return dueNote_; }
    QLabel* datedNote() const { return datedNote_; }
    QLabel* categoryNote() const { return categoryNote_; }
    // The text hovering showed last.
    const QString& hoverText() const { return hoverText_; }

    // Draws the page into painter, scaled to fit target and centred on it.
    void paint(QPainter& painter, const QRectF& target);

  signals:
    // The rows behind a count: what they are («март 2027: 14 блоков») and
    // which chart they come from.
    void rowsRequested(const QString& what, SummaryChart chart, const SummaryRows& rows);

  private:
    void buildDueChart();
    void buildDatedChart();
    void buildCategoryChart();
    void buildCategoryTable();
    void hover(bool on, const QString& text);
    void request(const QString& what, SummaryChart chart, const SummaryRows& rows);
    QString dueUnits(qsizetype n) const;
    QString datedUnits(qsizetype n) const;
    // A note's count as a link that lists its rows.
    QString countLink(const QString& label, const QString& key, qsizetype n) const;
    void openNoteLink(const QString& key);

    const JournalProfile& profile_;
    JournalSummary summary_;
    QLabel* heading_ = nullptr;
    QChartView* dueChart_ = nullptr;
    QLabel* dueNote_ = nullptr;
    QChartView* datedChart_ = nullptr;
    QLabel* datedNote_ = nullptr;
    QChartView* categoryChart_ = nullptr;
    QTableWidget* categoryTable_ = nullptr;
    QLabel* categoryNote_ = nullptr;
    QLabel* problemsNote_ = nullptr;
    QString hoverText_;
};

class SummaryWindow : public QDialog {
    Q_OBJECT

  public:
    // plan gives what a count passes over when it starts; grid is the grid
    // the rows behind a count are listed from.
    SummaryWindow(const JournalProfile& profile, std::function<SummaryPlan()> plan,
                  const GridModel& grid, Services& services, QWidget* parent = nullptr);
    ~SummaryWindow() override;

    SummaryPage* page() const { return page_; }
    SummaryCounter& counter() { return counter_; }
    QString statusText() const;

    // Shows the window (beside its parent the first time) and counts anew.
    void showAndCount();

  public slots:
    void recount();
    void savePdf();
    void savePng();
    void print();

  signals:
    // The rows behind a count, as search results of summary's journals.
    void rowsRequested(const QString& what, const QList<SearchJournal>& journals,
                       const QList<SearchHit>& hits);

  protected:
    void reject() override;

  private:
    void onProgress();
    void onFinished();
    QString askFile(const QString& caption, const QString& extension, const QString& filter);

    const JournalProfile& profile_;
    std::function<SummaryPlan()> plan_;
    const GridModel& grid_;
    // Row ids name rows only of the table they came from: the grid's loads
    // are counted, and the page lists rows only when it was counted from the
    // grid's present table.
    int gridLoads_ = 0;
    int countedLoad_ = -1;  // the load the running or last count started from
    int shownLoad_ = -1;    // the load the page was counted from
    Services& services_;
    SummaryCounter counter_;
    SummaryPage* page_ = nullptr;
    QLabel* status_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* stop_ = nullptr;
    bool placed_ = false;
};

// Writes the page of summary as a PDF (one A4 page) or a PNG, by path's
// ending; the file is replaced atomically. The page is drawn apart from any
// window, so that the file is the same from the window and the command line.
ExportResult writeSummaryFile(const JournalProfile& profile, const JournalSummary& summary,
                              const QString& path);
