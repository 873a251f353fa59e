/*
 * Turns a finished JournalSummary into a white page of charts and notes, writes that page to a PNG
 * or PDF file, and shows it in a non-modal window that runs the count. SummaryWindow starts the
 * SummaryCounter through recount, follows its progress, and on finished hands the result to
 * SummaryPage::showSummary, which rebuilds every chart and note from it. Clicks on bars, table
 * rows or note links go from the page to the window as rowsRequested, and the window turns them
 * into hits against the grid. File export and printing each build a fresh off-screen SummaryPage
 * from the same summary, so they never depend on the on-screen page's scroll or size.
 */
#include "summary_window.h"

#include <QBarCategoryAxis>
#include <QBarSet>
#include <QChart>
#include <QChartView>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHorizontalStackedBarSeries>
#include <QImage>
#include <QLabel>
#include <QLegend>
#include <QLineSeries>
#include <QLocale>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <QProgressBar>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QScrollArea>
#include <QStackedBarSeries>
#include <QTableWidget>
#include <QToolTip>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>

#include "grid_colours.h"
#include "grid_model.h"
#include "journal_profile.h"
#include "print_commands.h"
#include "russian_plural.h"
#include "services.h"

namespace {

// The page's size in pixels: what the window shows scrolled and what the
// files are drawn from.
constexpr int kPageWidth = 900;
// Each chart's minimum height in pixels; the category chart grows past it when it has many rows.
constexpr int kChartHeight = 330;
// A PNG holds the page at twice its pixels, a printout at three times.
constexpr qreal kPngScale = 2.0;
// The page is drawn into a QImage at this scale before printing, so the printer gets a picture
// three times the page's pixels.
constexpr qreal kPrintScale = 3.0;

// Bars of months beyond the due window.
const QColor kLaterBar(198, 216, 238);
// Bars of rows without a date.
const QColor kUndatedBar(214, 214, 214);

// Formats a count with Russian digit grouping, for every number the page shows.
QString number(qsizetype n) {
    return QLocale(QLocale::Russian).toString(qlonglong(n));
}

// Joins the number with the noun form russianPlural picks for n from the three forms given.
QString plural(qsizetype n, const QString (&forms)[3]) {
    return number(n) + QLatin1Char(' ') + russianPlural(n, forms[0], forms[1], forms[2]);
}

// month runs from 1 to 12; January is 1.
QString monthName(int month) {
    static const char* const kNames[] = {"январь",   "февраль", "март",   "апрель",
                                         "май",      "июнь",    "июль",   "август",
                                         "сентябрь", "октябрь", "ноябрь", "декабрь"};
    // The table is zero-based, hence month - 1.
    return QString::fromUtf8(kNames[month - 1]);
}

// Short names label the bars and points along the charts' month axes.
QString shortMonthName(int month) {
    static const char* const kNames[] = {"янв", "фев", "мар", "апр", "май", "июн",
                                         "июл", "авг", "сен", "окт", "ноя", "дек"};
    return QString::fromUtf8(kNames[month - 1]);
}

// Builds an empty chart with no animation, square corners and a bottom legend; mouse tracking lets
// bar and line hover signals reach the tooltip code.
QChartView* newChartView(QWidget* parent, const QString& name) {
    auto* chart = new QChart;
    chart->setAnimationOptions(QChart::NoAnimation);
    chart->setBackgroundRoundness(0);
    chart->setMargins(QMargins(4, 4, 4, 4));
    chart->legend()->setAlignment(Qt::AlignBottom);
    auto* view = new QChartView(chart, parent);
    view->setObjectName(name);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumHeight(kChartHeight);
    view->setMouseTracking(true);
    return view;
}

// Takes the chart's series and axes away, for a new drawing.
void clearChart(QChart* chart) {
    // Removing all series also takes their bar sets and line series, and with them the hover and
    // click connections made by the last build.
    chart->removeAllSeries();
    for (QAbstractAxis* axis : chart->axes()) {
        chart->removeAxis(axis);
        delete axis;
    }
}

// Builds the count axis from 0 up to most. Zero is raised to 1 so the axis never has an empty
// range.
QValueAxis* countAxis(qsizetype most) {
    auto* axis = new QValueAxis;
    axis->setLabelFormat(QStringLiteral("%d"));
    axis->setMin(0);
    axis->setMax(std::max<qsizetype>(most, 1));
    axis->applyNiceNumbers();
    // ticks at whole numbers where the range divides evenly; else the nice
    // numbers' own
    const qreal max = axis->max();
    // One tick per whole number, halved until at most 11 remain. Example: a nice max of 40 gives
    // 41, then 21, then 11 ticks, a step of 4, and 40 % 10 is 0 so they are set. A nice max of 25
    // gives 26, 13, then 7 ticks; 25 % 6 is 1, so the axis keeps its own ticks.
    int ticks = int(max) + 1;
    while (ticks > 11)
        ticks = (ticks - 1) / 2 + 1;
    if (qRound(max) % std::max(ticks - 1, 1) == 0)
        axis->setTickCount(ticks);
    return axis;
}

// Notes are rich text because their counts are links (see countLink); a clicked link goes to
// openNoteLink.
QLabel* newNote(QWidget* parent, const QString& name) {
    auto* note = new QLabel(parent);
    note->setObjectName(name);
    note->setWordWrap(true);
    note->setTextFormat(Qt::RichText);
    note->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    return note;
}

}  // namespace

// Month name followed by the year, as in the charts' tooltips and the names of the lists of rows.
QString monthInWords(int year, int month) {
    return monthName(month) + QLatin1Char(' ') + QString::number(year);
}

// ---- the page ----------------------------------------------------------------

SummaryPage::SummaryPage(const JournalProfile& profile, QWidget* parent)
    : QWidget(parent), profile_(profile) {
    // The page paints a white background with black text whatever the system theme, so the window,
    // the files and the printout all look alike.
    setObjectName(QStringLiteral("SummaryPage"));
    setAutoFillBackground(true);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::black);
    setPalette(palette);

    heading_ = new QLabel(this);
    heading_->setObjectName(QStringLiteral("SummaryHeading"));
    QFont big = heading_->font();
    big.setPointSizeF(big.pointSizeF() * 1.3);
    big.setBold(true);
    heading_->setFont(big);
    dueChart_ = newChartView(this, QStringLiteral("SummaryDueChart"));
    dueNote_ = newNote(this, QStringLiteral("SummaryDueNote"));
    datedChart_ = newChartView(this, QStringLiteral("SummaryDatedChart"));
    datedNote_ = newNote(this, QStringLiteral("SummaryDatedNote"));
    // Categories are shown one of two ways: as a stacked chart split by due state when the profile
    // asks for it, or else as a two-column table of totals.
    if (profile_.summary.categoryByDue) {
        categoryChart_ = newChartView(this, QStringLiteral("SummaryCategoryChart"));
    } else {
        categoryTable_ = new QTableWidget(this);
        categoryTable_->setObjectName(QStringLiteral("SummaryCategoryTable"));
        categoryTable_->setColumnCount(2);
        // The first header is the category column's title from the loaded header; QList::value
        // gives an empty string if that column is out of range.
        categoryTable_->setHorizontalHeaderLabels(
            {profile_.loadHeader.titles().value(profile_.summary.categoryColumn).simplified(),
             QStringLiteral("Количество")});
        categoryTable_->setEditTriggers(QAbstractItemView::NoEditTriggers);
        categoryTable_->setSelectionBehavior(QAbstractItemView::SelectRows);
        categoryTable_->setSelectionMode(QAbstractItemView::SingleSelection);
        categoryTable_->verticalHeader()->hide();
        categoryTable_->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
        categoryTable_->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
        categoryTable_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        categoryTable_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        // A click on a row asks for all of that category's rows. The bounds check covers a table
        // left over from an earlier summary.
        connect(categoryTable_, &QTableWidget::cellClicked, this, [this](int row, int) {
            if (row < 0 || size_t(row) >= summary_.categories.size())
                return;
            const SummaryCategory& category = summary_.categories[size_t(row)];
            request(QStringLiteral("%1: %2").arg(category.text, dueUnits(category.total())),
                    SummaryChart::Category, category.all());
        });
    }
    categoryNote_ = newNote(this, QStringLiteral("SummaryCategoryNote"));
    problemsNote_ = newNote(this, QStringLiteral("SummaryProblems"));
    for (QLabel* note : {dueNote_, datedNote_, categoryNote_, problemsNote_})
        connect(note, &QLabel::linkActivated, this, &SummaryPage::openNoteLink);

    // Builds a bold heading label for each section of the page.
    const auto title = [this](const QString& text) {
        auto* label = new QLabel(text, this);
        QFont bold = label->font();
        bold.setBold(true);
        label->setFont(bold);
        return label;
    };
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(heading_);
    layout->addWidget(title(profile_.summary.dueTitle));
    layout->addWidget(dueChart_);
    layout->addWidget(dueNote_);
    layout->addWidget(title(profile_.summary.datedTitle));
    layout->addWidget(datedChart_);
    layout->addWidget(datedNote_);
    layout->addWidget(title(profile_.summary.categoryTitle));
    if (categoryChart_)
        layout->addWidget(categoryChart_);
    else
        layout->addWidget(categoryTable_);
    layout->addWidget(categoryNote_);
    layout->addWidget(problemsNote_);
    layout->addStretch(1);
    // The page keeps a fixed width so charts lay out the same on screen and in exported files; its
    // height follows its content through adjustSize in showSummary.
    setFixedWidth(kPageWidth);
}

// Counts of due and of dated rows use different nouns, both taken from the profile.
QString SummaryPage::dueUnits(qsizetype n) const {
    return plural(n, profile_.summary.dueUnits);
}

QString SummaryPage::datedUnits(qsizetype n) const {
    return plural(n, profile_.summary.datedUnits);
}

// Keeps the last text and shows it at the cursor; leaving a bar or point hides the tooltip.
void SummaryPage::hover(bool on, const QString& text) {
    if (!on) {
        QToolTip::hideText();
        return;
    }
    hoverText_ = text;
    QToolTip::showText(QCursor::pos(), text, this);
}

void SummaryPage::request(const QString& what, SummaryChart chart, const SummaryRows& rows) {
    emit rowsRequested(what, chart, rows);
}

// A zero count is plain text, so no link can ask for an empty list of rows. Otherwise the key
// becomes the link's href and comes back to openNoteLink.
QString SummaryPage::countLink(const QString& label, const QString& key, qsizetype n) const {
    if (n == 0)
        return QStringLiteral("%1: 0").arg(label);
    return QStringLiteral("%1: <a href=\"%2\">%3</a>").arg(label, key, number(n));
}

// Keys come from buildDueChart and buildDatedChart. "due-N" is the due chart's column N: 0 is
// overdue, and 1 to kSummaryMonths are months, read from dueMonths[N - 1]. "due-later" fails
// toInt, so isMonth stays false and the later branches decide.
void SummaryPage::openNoteLink(const QString& key) {
    const QString undated = QStringLiteral("без даты");
    bool isMonth = false;
    const int bar = key.startsWith(QLatin1String("due-")) ? key.mid(4).toInt(&isMonth) : -1;
    if (isMonth && bar >= 0 && bar <= kSummaryMonths) {
        const SummaryRows& rows = bar == 0 ? summary_.overdue : summary_.dueMonths[size_t(bar - 1)];
        // Used only for month columns; the overdue column is named by text instead.
        const QDate start = summary_.monthStart(bar - 1);
        request(QStringLiteral("%1: %2").arg(bar == 0 ? QStringLiteral("просрочено")
                                                      : monthInWords(start.year(), start.month()),
                                             dueUnits(qsizetype(rows.size()))),
                SummaryChart::Due, rows);
    } else if (key == QLatin1String("due-later")) {
        request(QStringLiteral("позже: %1").arg(dueUnits(qsizetype(summary_.dueLater.size()))),
                SummaryChart::Due, summary_.dueLater);
    } else if (key == QLatin1String("due-undated")) {
        request(
            QStringLiteral("%1: %2").arg(undated, dueUnits(qsizetype(summary_.dueUndated.size()))),
            SummaryChart::Due, summary_.dueUndated);
    } else if (key == QLatin1String("dated-undated")) {
        request(QStringLiteral("%1: %2").arg(undated,
                                             datedUnits(qsizetype(summary_.datedUndated.size()))),
                SummaryChart::Dated, summary_.datedUndated);
    }
}

// The page owns the summary from here on. The chart lambdas and the rows later passed to
// rowsRequested refer into summary_, so it must stay put until the next call.
void SummaryPage::showSummary(JournalSummary summary) {
    summary_ = std::move(summary);
    heading_->setText(QStringLiteral("%1 (%2): сводка на %3")
                          .arg(profile_.caption, profile_.title,
                               summary_.today.toString(QStringLiteral("dd.MM.yyyy"))));
    buildDueChart();
    buildDatedChart();
    if (categoryChart_)
        buildCategoryChart();
    else
        buildCategoryTable();

    // The problems note lists a stopped count first, then each journal that could not be read, by
    // file name.
    QStringList problems;
    if (summary_.stopped) {
        problems << QStringLiteral("Подсчёт остановлен: прочитано журналов %1 из %2.")
                        .arg(summary_.journalsDone)
                        .arg(summary_.journals.size());
    }
    for (const SearchProblem& problem : summary_.problems) {
        // Escaped because file names and reasons go into a rich-text label.
        problems << QStringLiteral("Не прочитан %1: %2")
                        .arg(QFileInfo(summary_.journals[problem.journal].path).fileName(),
                             problem.reason)
                        .toHtmlEscaped();
    }
    problemsNote_->setText(problems.join(QStringLiteral("<br>")));
    problemsNote_->setVisible(!problems.isEmpty());
    // Resizes the page to its new content height; the scroll area and the exported image take
    // their size from it.
    adjustSize();
}

// Column 0 holds the overdue rows, and columns 1 to kSummaryMonths hold rows due in each month
// from summary_.monthStart(0). A month counts as near when it starts no later than today plus
// dueDays; otherwise it counts as later.
void SummaryPage::buildDueChart() {
    QChart* chart = dueChart_->chart();
    clearChart(chart);
    const QDate today = summary_.today;
    const QDate lastNear = today.addDays(summary_.dueDays);
    // one bar a column; each bar stands in the set of its tint, the others
    // of its column are empty
    auto* overdue = new QBarSet(QStringLiteral("просрочено"));
    auto* near = new QBarSet(QStringLiteral("в ближайшие %1 дн.").arg(summary_.dueDays));
    auto* later = new QBarSet(QStringLiteral("остальные месяцы"));
    overdue->setColor(GridColours::kOverdueCell);
    near->setColor(GridColours::kNearCell);
    later->setColor(kLaterBar);
    // categories, rows and words run in step: index i is the column i that bar sets report in
    // hover and click.
    QStringList categories{QStringLiteral("просроч.")};
    std::vector<const SummaryRows*> rows{&summary_.overdue};
    std::vector<QString> words{QStringLiteral("просрочено")};
    overdue->append(qreal(summary_.overdue.size()));
    near->append(0);
    later->append(0);
    qsizetype most = qsizetype(summary_.overdue.size());
    for (int m = 0; m < kSummaryMonths; ++m) {
        const QDate start = summary_.monthStart(m);
        const qsizetype n = qsizetype(summary_.dueMonths[size_t(m)].size());
        most = std::max(most, n);
        // The first month column and each January also show the year on a second line, so the axis
        // stays readable across a change of year.
        categories << (m == 0 || start.month() == 1 ? QStringLiteral("%1<br>%2")
                                                          .arg(shortMonthName(start.month()))
                                                          .arg(start.year())
                                                    : shortMonthName(start.month()));
        words.push_back(monthInWords(start.year(), start.month()));
        rows.push_back(&summary_.dueMonths[size_t(m)]);
        const bool isNear = start <= lastNear;
        overdue->append(0);
        near->append(isNear ? qreal(n) : 0);
        later->append(isNear ? 0 : qreal(n));
    }
    // Stacked, so each column shows only the one set that is non-zero there.
    auto* series = new QStackedBarSeries;
    series->append(overdue);
    series->append(near);
    series->append(later);
    series->setLabelsVisible(true);
    series->setLabelsFormat(QStringLiteral("@value"));
    series->setLabelsPosition(QAbstractBarSeries::LabelsInsideEnd);
    chart->addSeries(series);
    auto* axisX = new QBarCategoryAxis;
    axisX->append(categories);
    QFont small = axisX->labelsFont();
    small.setPointSizeF(small.pointSizeF() * 0.85);
    axisX->setLabelsFont(small);
    chart->addAxis(axisX, Qt::AlignBottom);
    series->attachAxis(axisX);
    QValueAxis* axisY = countAxis(most);
    chart->addAxis(axisY, Qt::AlignLeft);
    series->attachAxis(axisY);
    for (QBarSet* set : series->barSets()) {
        // the empty parts of a column show no label
        set->setLabelColor(Qt::black);
        // rows and words are copied into each lambda; the pointers in rows point into summary_,
        // which stays in place until the next showSummary rebuilds this chart.
        connect(set, &QBarSet::hovered, this, [this, rows, words](bool on, int i) {
            const qsizetype n = qsizetype(rows[size_t(i)]->size());
            hover(on, QStringLiteral("%1: %2").arg(words[size_t(i)], dueUnits(n)));
        });
        connect(set, &QBarSet::clicked, this, [this, rows, words](int i) {
            const SummaryRows& behind = *rows[size_t(i)];
            request(
                QStringLiteral("%1: %2").arg(words[size_t(i)], dueUnits(qsizetype(behind.size()))),
                SummaryChart::Due, behind);
        });
    }
    // every count in words, each a link to its rows: what the bars show,
    // then what they leave out
    QStringList counts;
    for (size_t i = 0; i < rows.size(); ++i) {
        // Link keys use the same index as the columns, so openNoteLink maps "due-0" to overdue and
        // "due-3" to dueMonths[2].
        counts << countLink(words[i], QStringLiteral("due-%1").arg(i), qsizetype(rows[i]->size()));
    }
    counts << countLink(QStringLiteral("позже"), QStringLiteral("due-later"),
                        qsizetype(summary_.dueLater.size()))
           << countLink(QStringLiteral("без даты"), QStringLiteral("due-undated"),
                        qsizetype(summary_.dueUndated.size()));
    dueNote_->setText(counts.join(QStringLiteral("; ")) + QLatin1Char('.'));
}

// One line per year in summary_.years, with x from 0 to 11 for the months. The y axis is set from
// the largest monthly count across all years.
void SummaryPage::buildDatedChart() {
    QChart* chart = datedChart_->chart();
    clearChart(chart);
    QStringList months;
    for (int m = 1; m <= 12; ++m)
        months << shortMonthName(m);
    auto* axisX = new QBarCategoryAxis;
    axisX->append(months);
    chart->addAxis(axisX, Qt::AlignBottom);
    qsizetype most = 0;
    for (const auto& [year, perMonth] : summary_.years) {
        for (const SummaryRows& rows : perMonth)
            most = std::max(most, qsizetype(rows.size()));
    }
    QValueAxis* axisY = countAxis(most);
    chart->addAxis(axisY, Qt::AlignLeft);
    for (const auto& [year, perMonth] : summary_.years) {
        auto* line = new QLineSeries;
        line->setName(QString::number(year));
        for (int m = 0; m < 12; ++m)
            line->append(m, qreal(perMonth[size_t(m)].size()));
        line->setPointsVisible(true);
        chart->addSeries(line);
        line->attachAxis(axisX);
        line->attachAxis(axisY);
        const int y = year;
        // Hover and click points can fall between months; rounding picks the nearest month, and
        // the clamp keeps it within 0 to 11.
        const auto monthAt = [](const QPointF& point) {
            return std::clamp(qRound(point.x()), 0, 11);
        };
        connect(line, &QLineSeries::hovered, this,
                [this, y, monthAt](const QPointF& point, bool on) {
                    const int m = monthAt(point);
                    // years[y] looks up the year captured when this line was built; m + 1 turns
                    // the zero-based x into a calendar month.
                    const qsizetype n = qsizetype(summary_.years[y][size_t(m)].size());
                    hover(on, QStringLiteral("%1: %2").arg(monthInWords(y, m + 1), datedUnits(n)));
                });
        connect(line, &QLineSeries::clicked, this, [this, y, monthAt](const QPointF& point) {
            const int m = monthAt(point);
            const SummaryRows& rows = summary_.years[y][size_t(m)];
            request(QStringLiteral("%1: %2").arg(monthInWords(y, m + 1),
                                                 datedUnits(qsizetype(rows.size()))),
                    SummaryChart::Dated, rows);
        });
    }
    // With no dated rows the chart has no series, so the legend is hidden.
    chart->legend()->setVisible(!summary_.years.empty());
    QStringList totals;
    for (const auto& [year, perMonth] : summary_.years) {
        size_t n = 0;
        for (const SummaryRows& rows : perMonth)
            n += rows.size();
        totals << QStringLiteral("%1: %2").arg(year).arg(number(qsizetype(n)));
    }
    // Per-year totals come first when there are any, then the undated count as a link.
    datedNote_->setText((totals.isEmpty()
                             ? QString()
                             : QStringLiteral("За год — ") + totals.join(QStringLiteral(", ")) +
                                   QStringLiteral(". ")) +
                        countLink(QStringLiteral("Без даты"), QStringLiteral("dated-undated"),
                                  qsizetype(summary_.datedUndated.size())) +
                        QLatin1Char('.'));
}

// Each category gets one horizontal bar stacked in four parts, overdue, near, open and undated,
// taken through member pointers into SummaryCategory.
void SummaryPage::buildCategoryChart() {
    QChart* chart = categoryChart_->chart();
    clearChart(chart);
    struct Part {
        SummaryRows SummaryCategory::*rows;
        const char* name;
        QColor colour;
    };
    const Part parts[] = {
        {&SummaryCategory::overdue, "просрочено", GridColours::kOverdueCell},
        {&SummaryCategory::near, "в ближайшие дни", GridColours::kNearCell},
        {&SummaryCategory::open, "действует", kLaterBar},
        {&SummaryCategory::undated, "без даты", kUndatedBar},
    };
    // the most frequent at the top: horizontal bars go upwards
    QStringList names;
    // Categories are listed in reverse because horizontal bars are drawn from the bottom up; bar
    // index i is categories[count - 1 - i]. Example: with 3 categories, bar 0 is categories[2] and
    // bar 2 is categories[0].
    for (auto it = summary_.categories.rbegin(); it != summary_.categories.rend(); ++it)
        names << (it->text.isEmpty() ? QStringLiteral("(не указан)") : it->text);
    auto* series = new QHorizontalStackedBarSeries;
    qsizetype most = 0;
    for (const SummaryCategory& category : summary_.categories)
        most = std::max(most, category.total());
    const int count = int(summary_.categories.size());
    for (const Part& part : parts) {
        auto* set = new QBarSet(QString::fromUtf8(part.name));
        set->setColor(part.colour);
        set->setLabelColor(Qt::black);
        for (int i = count - 1; i >= 0; --i)
            set->append(qreal((summary_.categories[size_t(i)].*part.rows).size()));
        series->append(set);
        const QString partName = QString::fromUtf8(part.name);
        // Maps a bar index back to that category's rows of this part, undoing the reversal.
        const auto rowsOf = [this, count, rows = part.rows](int i) -> const SummaryRows& {
            return summary_.categories[size_t(count - 1 - i)].*rows;
        };
        const auto what = [this, count, partName, rowsOf](int i) {
            const SummaryCategory& category = summary_.categories[size_t(count - 1 - i)];
            return QStringLiteral("%1, %2: %3")
                .arg(category.text.isEmpty() ? QStringLiteral("(не указан)") : category.text,
                     partName, dueUnits(qsizetype(rowsOf(i).size())));
        };
        connect(set, &QBarSet::hovered, this, [this, what](bool on, int i) { hover(on, what(i)); });
        connect(set, &QBarSet::clicked, this, [this, what, rowsOf](int i) {
            request(what(i), SummaryChart::Category, rowsOf(i));
        });
    }
    series->setLabelsVisible(true);
    series->setLabelsFormat(QStringLiteral("@value"));
    chart->addSeries(series);
    auto* axisY = new QBarCategoryAxis;
    axisY->append(names);
    chart->addAxis(axisY, Qt::AlignLeft);
    series->attachAxis(axisY);
    QValueAxis* axisX = countAxis(most);
    chart->addAxis(axisX, Qt::AlignBottom);
    series->attachAxis(axisX);
    // About 26 pixels per category plus room for the axis and legend. Example: 20 categories give
    // 610 pixels, which is more than kChartHeight.
    categoryChart_->setMinimumHeight(std::max(kChartHeight, 90 + 26 * count));
    // The chart shows every category, so there is no note for it.
    categoryNote_->setText(QString());
    categoryNote_->hide();
}

void SummaryPage::buildCategoryTable() {
    const int count = int(summary_.categories.size());
    categoryTable_->setRowCount(count);
    for (int i = 0; i < count; ++i) {
        const SummaryCategory& category = summary_.categories[size_t(i)];
        auto* name = new QTableWidgetItem(category.text.isEmpty() ? QStringLiteral("(не указана)")
                                                                  : category.text);
        auto* total = new QTableWidgetItem(number(category.total()));
        total->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        categoryTable_->setItem(i, 0, name);
        categoryTable_->setItem(i, 1, total);
    }
    // Header height plus every row height, plus a small margin. With both scroll bars off, this
    // fixed height shows every row on the page and in the files.
    int height = categoryTable_->horizontalHeader()->sizeHint().height() + 4;
    for (int i = 0; i < count; ++i)
        height += categoryTable_->rowHeight(i);
    categoryTable_->setFixedHeight(height);
    // categoriesLeft counts values not listed in the table; the note appears only when there are
    // some.
    categoryNote_->setText(
        summary_.categoriesLeft > 0
            ? QStringLiteral("Других значений: %1.").arg(number(summary_.categoriesLeft))
            : QString());
    categoryNote_->setVisible(summary_.categoriesLeft > 0);
}

// Draws the page into target, scaled to fit both sides with the aspect ratio kept, centred across
// and aligned to the top. Example: a 900×1800 page in a 2300×3300 target scales by min(2.56, 1.83)
// = 1.83, is drawn 1650 wide, and is shifted 325 to the right.
void SummaryPage::paint(QPainter& painter, const QRectF& target) {
    const QSize size = this->size();
    const qreal scale = std::min(target.width() / size.width(), target.height() / size.height());
    painter.save();
    painter.translate(target.left() + (target.width() - size.width() * scale) / 2, target.top());
    painter.scale(scale, scale);
    render(&painter, QPoint(), QRegion(), QWidget::DrawWindowBackground | QWidget::DrawChildren);
    painter.restore();
}

// ---- the files -----------------------------------------------------------------

namespace {

// The page of summary drawn in pixels, scale of them to each of the page's.
QImage summaryImage(const JournalProfile& profile, const JournalSummary& summary, qreal scale) {
    // A separate off-screen page, so the file does not depend on the window's page or on whether
    // any window is open.
    SummaryPage page(profile);
    page.showSummary(summary);
    // Logical size times scale in pixels, with the device pixel ratio set so render draws the page
    // at its logical size but with scale times the detail. Example: a 900-pixel-wide page at 2.0
    // gives 1800 pixels.
    QImage image(page.size() * scale, QImage::Format_RGB32);
    image.setDevicePixelRatio(scale);
    image.fill(Qt::white);
    QPainter painter(&image);
    page.render(&painter);
    return image;
}

ExportResult fileFailed(const QString& path, const QString& why) {
    ExportResult result;
    result.error =
        QStringLiteral("Не удалось записать файл %1: %2").arg(QDir::toNativeSeparators(path), why);
    return result;
}

}  // namespace

// The format is chosen by extension: .png in any case gives an image, and any other path gives a
// PDF. QSaveFile writes to a temporary file and replaces path only on commit, so a failure leaves
// any existing file as it was.
ExportResult writeSummaryFile(const JournalProfile& profile, const JournalSummary& summary,
                              const QString& path) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return fileFailed(path, file.errorString());
    bool drawn = false;
    if (path.endsWith(QLatin1String(".png"), Qt::CaseInsensitive)) {
        drawn = summaryImage(profile, summary, kPngScale).save(&file, "PNG");
    } else {
        SummaryPage page(profile);
        page.showSummary(summary);
        // An A4 page at 300 dpi with 10 mm margins. writer.width() and height() are the area
        // inside the margins, in device pixels, and paint fits the page into it.
        QPdfWriter writer(&file);
        writer.setTitle(QStringLiteral("Сводка"));
        writer.setCreator(QStringLiteral("Сводка"));
        writer.setPageSize(QPageSize(QPageSize::A4));
        writer.setPageMargins(QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter);
        writer.setResolution(300);
        QPainter painter;
        drawn = painter.begin(&writer);
        if (drawn) {
            page.paint(painter, QRectF(QPointF(0, 0), QSizeF(writer.width(), writer.height())));
            drawn = painter.end();
        }
    }
    // cancelWriting discards the temporary file, so no half-drawn file is left at path.
    if (!drawn) {
        file.cancelWriting();
        return fileFailed(path, QStringLiteral("страницу не удалось нарисовать"));
    }
    if (!file.commit())
        return fileFailed(path, file.errorString());
    ExportResult result;
    result.ok = true;
    return result;
}

// ---- the window ----------------------------------------------------------------

SummaryWindow::SummaryWindow(const JournalProfile& profile, std::function<SummaryPlan()> plan,
                             const GridModel& grid, Services& services, QWidget* parent)
    : QDialog(parent), profile_(profile), plan_(std::move(plan)), grid_(grid), services_(services) {
    setObjectName(QStringLiteral("SummaryWindow"));
    setWindowTitle(
        QStringLiteral("%1 — %2").arg(QString::fromUtf8(kSummaryWindowTitle), profile_.caption));
    // Not modal, so the journal window stays usable while the summary is open.
    setModal(false);
    setSizeGripEnabled(true);

    page_ = new SummaryPage(profile_, this);
    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("SummaryScroll"));
    scroll->setWidget(page_);
    // The page keeps its own fixed width and height; the scroll area scrolls it rather than
    // resizing it.
    scroll->setWidgetResizable(false);
    scroll->setAlignment(Qt::AlignHCenter);

    status_ = new QLabel(this);
    status_->setObjectName(QStringLiteral("SummaryStatus"));
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("SummaryProgress"));
    // A range of 0 to 1 rather than 0 to 0, because QProgressBar shows a busy indicator for an
    // empty range.
    progress_->setRange(0, 1);
    progress_->setFormat(QStringLiteral("%v из %m"));
    stop_ = new QPushButton(QStringLiteral("Стоп"), this);
    stop_->setObjectName(QStringLiteral("SummaryStop"));
    // No button is auto-default, so Return in the window presses none of them.
    stop_->setAutoDefault(false);
    stop_->setEnabled(false);
    auto* statusRow = new QHBoxLayout;
    statusRow->addWidget(status_, 1);
    statusRow->addWidget(progress_);
    statusRow->addWidget(stop_);

    const auto button = [this](const QString& text, const QString& name) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        b->setAutoDefault(false);
        return b;
    };
    QPushButton* pdf = button(QStringLiteral("Сохранить как PDF…"), QStringLiteral("SummaryPdf"));
    QPushButton* png = button(QStringLiteral("Сохранить как PNG…"), QStringLiteral("SummaryPng"));
    QPushButton* print = button(QStringLiteral("Печать…"), QStringLiteral("SummaryPrint"));
    QPushButton* again = button(QStringLiteral("Обновить"), QStringLiteral("SummaryRecount"));
    QPushButton* close = button(QStringLiteral("Закрыть"), QStringLiteral("SummaryClose"));
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(pdf);
    buttons->addWidget(png);
    buttons->addWidget(print);
    buttons->addStretch(1);
    buttons->addWidget(again);
    buttons->addWidget(close);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(statusRow);
    layout->addWidget(scroll, 1);
    layout->addLayout(buttons);
    resize(kPageWidth + 60, 720);

    connect(stop_, &QPushButton::clicked, &counter_, &SummaryCounter::stop);
    connect(pdf, &QPushButton::clicked, this, &SummaryWindow::savePdf);
    connect(png, &QPushButton::clicked, this, &SummaryWindow::savePng);
    connect(print, &QPushButton::clicked, this, &SummaryWindow::print);
    connect(again, &QPushButton::clicked, this, &SummaryWindow::recount);
    connect(close, &QPushButton::clicked, this, &QDialog::close);
    connect(&counter_, &SummaryCounter::progressed, this, &SummaryWindow::onProgress);
    connect(&counter_, &SummaryCounter::finished, this, &SummaryWindow::onFinished);
    // gridLoads_ counts the grid's resets. countedLoad_ is the load a count was started for, and
    // shownLoad_ is the load behind the summary on the page.
    connect(&grid_, &QAbstractItemModel::modelReset, this, [this] {
        ++gridLoads_;
        // once the load has ended: what the window knows of the journal it
        // shows changes after the table
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Recounts only a window that is showing and whose count belongs to an earlier
                // load; a hidden window recounts in showAndCount when it is next shown.
                if (isVisible() && countedLoad_ != gridLoads_)
                    recount();
            },
            Qt::QueuedConnection);
    });
    connect(page_, &SummaryPage::rowsRequested, this,
            [this](const QString& what, SummaryChart chart, const SummaryRows& rows) {
                // summaryHits reads the grid's current cells, so rows counted for an earlier load
                // could point at the wrong cells; the user is asked to recount instead.
                if (shownLoad_ != gridLoads_) {
                    status_->setText(QStringLiteral(
                        "В окне теперь другая таблица: нажмите «Обновить», чтобы посчитать "
                        "её строки."));
                    return;
                }
                const JournalSummary& summary = page_->summary();
                emit rowsRequested(what, summary.journals,
                                   summaryHits(summary, rows, chart, grid_.cells(),
                                               profile_.summary, profile_.due));
            });
}

SummaryWindow::~SummaryWindow() = default;

QString SummaryWindow::statusText() const {
    return status_->text();
}

// The first show places the window 40 pixels right of and below its parent's frame, and later
// shows keep wherever it was moved. Every call starts a new count.
void SummaryWindow::showAndCount() {
    if (!placed_ && parentWidget()) {
        const QRect main = parentWidget()->frameGeometry();
        move(main.topLeft() + QPoint(40, 40));
        placed_ = true;
    }
    show();
    raise();
    activateWindow();
    recount();
}

void SummaryWindow::recount() {
    // Recorded before starting, so onFinished can tell the page which load its summary belongs to.
    countedLoad_ = gridLoads_;
    counter_.start(plan_(), profile_.summary, profile_.due);
    // At least 1 so that a plan with no journals still gives a real range rather than a busy
    // indicator.
    progress_->setRange(0, std::max(counter_.journalsTotal(), 1));
    progress_->setValue(0);
    stop_->setEnabled(true);
    status_->setText(QStringLiteral("Подсчёт…"));
}

void SummaryWindow::onProgress() {
    progress_->setValue(counter_.journalsDone());
}

void SummaryWindow::onFinished() {
    stop_->setEnabled(false);
    progress_->setValue(counter_.journalsDone());
    // the page keeps the count: a million rows' lists are not copied
    page_->showSummary(counter_.takeSummary());
    const JournalSummary& summary = page_->summary();
    // The summary now on the page belongs to the load counted, which may be older than gridLoads_
    // if the grid was reset during the count.
    shownLoad_ = countedLoad_;
    status_->setText(summary.stopped
                         ? QStringLiteral("Подсчёт остановлен.")
                         : QStringLiteral("Прочитано журналов: %1.").arg(summary.journalsDone));
}

void SummaryWindow::reject() {
    // Escape stops a count first; once none runs, it closes the window
    if (counter_.isRunning()) {
        counter_.stop();
        return;
    }
    QDialog::reject();
}

QString SummaryWindow::askFile(const QString& caption, const QString& extension,
                               const QString& filter) {
    // The file dialog is prepared from the grid and the profile, with "-сводка" and the extension
    // as the suggested name's ending.
    const PrintSource source{grid_, profile_, QString()};
    return askExportFile(source, services_, caption, QStringLiteral("-сводка") + extension, filter);
}

void SummaryWindow::savePdf() {
    const QString path = askFile(QStringLiteral("Сохранить сводку в PDF"), QStringLiteral(".pdf"),
                                 QStringLiteral("PDF (*.pdf)"));
    if (path.isEmpty())
        return;
    // PDF is written because the filter asks for a .pdf path; writeSummaryFile itself decides by
    // the extension of the path returned.
    const ExportResult result = writeSummaryFile(profile_, page_->summary(), path);
    if (!result.ok)
        services_.messageBox(result.error, profile_.title);
}

void SummaryWindow::savePng() {
    const QString path = askFile(QStringLiteral("Сохранить сводку в PNG"), QStringLiteral(".png"),
                                 QStringLiteral("PNG (*.png)"));
    if (path.isEmpty())
        return;
    const ExportResult result = writeSummaryFile(profile_, page_->summary(), path);
    if (!result.ok)
        services_.messageBox(result.error, profile_.title);
}

// An A4 portrait page in high resolution; printPreview runs the callback for each drawing the
// preview or print needs, and failure carries its message out to be shown once afterwards.
void SummaryWindow::print() {
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setDocName(QStringLiteral("%1 — сводка").arg(profile_.title));
    QString failure;
    services_.printPreview(printer, [&](QPrinter* target) {
        // the print box may send the page into a file: never over a journal
        const QString file = target->outputFileName();
        const QString kind =
            file.isEmpty() ? QString() : programFileKind(file, profile_, services_);
        // programFileKind names the kind of program file the output path is, and an empty answer
        // means it is none of them; nothing is drawn into such a file.
        if (!kind.isEmpty()) {
            failure = QStringLiteral("Файл %1 — %2: в него нельзя печатать.")
                          .arg(QDir::toNativeSeparators(file), kind);
            return;
        }
        QPainter painter;
        if (!painter.begin(target)) {
            failure = QStringLiteral("Не удалось напечатать: принтер не принял страницу.");
            return;
        }
        // the painter's origin is the corner of the page's printable part
        const QRect printable = target->pageLayout().paintRectPixels(target->resolution());
        // a printer takes the page as a picture of pixels (the widgets drawn
        // straight onto it would be one anyway, at the printer's resolution)
        const QImage image = summaryImage(profile_, page_->summary(), kPrintScale);
        const QSizeF room(printable.size());
        // The image keeps its aspect ratio within the printable area and is centred across it, at
        // its top.
        const QSizeF size = QSizeF(image.size()).scaled(room, Qt::KeepAspectRatio);
        painter.drawImage(QRectF(QPointF((room.width() - size.width()) / 2, 0), size), image);
        painter.end();
    });
    if (!failure.isEmpty())
        services_.messageBox(failure, profile_.title);
}
