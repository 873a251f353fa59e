#include "grid_printout.h"

#include <QFontMetricsF>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QTextLayout>
#include <algorithm>
#include <memory>

#include "grid_colours.h"
#include "grid_model.h"
#include "short_date.h"

namespace {

constexpr double kTwipsPerMm = 1440.0 / 25.4;
// Width of the due list's state column, in twips: "до 00.00.0000" and a margin.
constexpr int kStateColumnTwips = 1300;
// Rows laid out between two calls of the progress while the pages are counted.
constexpr int kRowsBetweenProgress = 2048;

const QColor kGridLine(140, 140, 140);

// A line end inside a cell (a text kept outside the journal's rules) breaks
// the line in print too.
QString printedText(QString text) {
    if (text.contains(QLatin1Char('\r')) || text.contains(QLatin1Char('\n'))) {
        text.replace(QLatin1String("\r\n"), QString(QChar::LineSeparator));
        text.replace(QLatin1Char('\r'), QChar::LineSeparator);
        text.replace(QLatin1Char('\n'), QChar::LineSeparator);
    }
    return text;
}

bool readDate(const CellText& text, ShortDate& date) {
    return text.isBytes() ? readShortDate(text.bytes(), text.size(), date)
                          : readShortDate(text.units(), text.size(), date);
}

QString shortDateText(const ShortDate& date) {
    return QStringLiteral("%1.%2.%3")
        .arg(date.day, 2, 10, QLatin1Char('0'))
        .arg(date.month, 2, 10, QLatin1Char('0'))
        .arg(date.year, 4, 10, QLatin1Char('0'));
}

// The longest run of ASCII digits in text.
template <typename Ch>
int longestDigitRun(const Ch* s, qsizetype n) {
    int longest = 0;
    int run = 0;
    for (qsizetype i = 0; i < n; ++i) {
        run = s[i] >= Ch('0') && s[i] <= Ch('9') ? run + 1 : 0;
        longest = std::max(longest, run);
    }
    return longest;
}

int longestDigitRun(const CellText& text) {
    return text.isBytes() ? longestDigitRun(text.bytes(), text.size())
                          : longestDigitRun(text.units(), text.size());
}

bool isDigit(QChar ch) {
    return ch >= QLatin1Char('0') && ch <= QLatin1Char('9');
}

// Where a word too long for a line breaks: the longest start of it that fits
// (one character at least), ending after a mark between its parts ("/", "-",
// ",", ".", ";", ":", ")") where one does, else anywhere but inside a run of
// digits or a character's surrogate pair; inside digits only when nothing
// else fits.
qsizetype breakWithin(const QString& word, qreal width, const QFontMetricsF& metrics) {
    qsizetype fit = 1;
    qsizetype over = word.size();
    while (over - fit > 1) {
        const qsizetype middle = (fit + over) / 2;
        if (metrics.horizontalAdvance(word.left(middle)) <= width)
            fit = middle;
        else
            over = middle;
    }
    for (qsizetype k = fit; k > 0; --k) {
        if (QStringView(u"/-,.;:)").contains(word.at(k - 1)))
            return k;
    }
    for (qsizetype k = fit; k > 0; --k) {
        if (!(isDigit(word.at(k - 1)) && isDigit(word.at(k))) && !word.at(k).isLowSurrogate())
            return k;
    }
    return fit;
}

// text in lines no wider than width: lines break between words, and a word
// longer than a line where breakWithin says.
QStringList wrappedLines(const QString& text, qreal width, const QFontMetricsF& metrics) {
    QStringList lines;
    for (const QString& paragraph : text.split(QChar::LineSeparator)) {
        QString line;
        for (QString word : paragraph.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
            const QString joined = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
            if (metrics.horizontalAdvance(joined) <= width) {
                line = joined;
                continue;
            }
            if (!line.isEmpty())
                lines << line;
            while (word.size() > 1 && metrics.horizontalAdvance(word) > width) {
                const qsizetype cut = breakWithin(word, width, metrics);
                lines << word.left(cut);
                word = word.mid(cut);
            }
            line = word;
        }
        lines << line;
    }
    return lines;
}

// The widest word of text.
qreal widestWord(const QString& text, const QFontMetricsF& metrics) {
    qreal widest = 0;
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        widest = std::max(widest, metrics.horizontalAdvance(word));
    return widest;
}

// A font and what lays texts out in it on one device.
struct Face {
    Face(const QFont& f, QPaintDevice* device) : font(f), metrics(f, device) {
        lineHeight = metrics.lineSpacing();
        ascent = metrics.ascent();
    }
    QFont font;
    QFontMetricsF metrics;
    qreal lineHeight = 0;
    qreal ascent = 0;
};

}  // namespace

GridPrintout::GridPrintout(const GridModel& grid, PrintScope scope, PrintHeading heading)
    : grid_(grid), scope_(scope), heading_(std::move(heading)) {
    if (scope_ == PrintScope::DueOnly)
        columns_.push_back({-1, kStateColumnTwips, false, QStringLiteral("Срок")});
    for (int c = 0; c < grid_.cols(); ++c) {
        const int twips = grid_.colWidth(c);
        if (twips > 0)
            columns_.push_back({c, twips, grid_.isCentered(c), grid_.cellText(0, c).simplified()});
    }
    int total = 0;
    for (const Column& column : columns_)
        total += column.twips;
    const double portraitWidth = (210.0 - 2 * kMarginMm) * kTwipsPerMm;
    landscape_ = total > 0 && portraitWidth / total < kReadableScale;

    if (scope_ == PrintScope::DueOnly) {
        // reads today once for the whole list, as the grid's tints do
        if (grid_.dueCounts().total() > 0) {
            const CellTable& cells = grid_.cells();
            for (int r = 1; r < grid_.rows(); ++r) {
                const DueMark mark = grid_.dueMark(r);
                ShortDate date;
                if (mark.state == DueState::None || mark.column < 0 ||
                    !readDate(cells.cellText(r, mark.column), date))
                    continue;
                due_.push_back({r, dayNumber(date)});
            }
            std::stable_sort(due_.begin(), due_.end(), [](const DueRow& a, const DueRow& b) {
                return a.deadline < b.deadline;
            });
        }
    }
    // the columns are made wide enough for their numbers, which never break
    const CellTable& cells = grid_.cells();
    for (int i = 0; i < rowCount(); ++i) {
        const int r = gridRow(i);
        for (Column& column : columns_) {
            if (column.gridCol >= 0) {
                column.longestDigits = std::max(column.longestDigits,
                                                longestDigitRun(cells.cellText(r, column.gridCol)));
            }
        }
    }
}

QPageLayout GridPrintout::pageLayout() const {
    return QPageLayout(
        QPageSize(QPageSize::A4), landscape_ ? QPageLayout::Landscape : QPageLayout::Portrait,
        QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm), QPageLayout::Millimeter);
}

int GridPrintout::rowCount() const {
    return scope_ == PrintScope::DueOnly ? int(due_.size()) : std::max(grid_.rows() - 1, 0);
}

int GridPrintout::gridRow(int i) const {
    return scope_ == PrintScope::DueOnly ? due_[size_t(i)].row : i + 1;
}

QString GridPrintout::stateText(int i) const {
    const int r = gridRow(i);
    const DueMark mark = grid_.dueMark(r);
    if (mark.state == DueState::Overdue)
        return QStringLiteral("просрочен");
    ShortDate date;
    if (mark.state == DueState::Near && readDate(grid_.cells().cellText(r, mark.column), date))
        return QStringLiteral("до ") + shortDateText(date);
    return QString();
}

QString GridPrintout::footerText(int page, int pages) {
    return QStringLiteral("стр. %1 из %2").arg(page).arg(pages);
}

// Lays the pages out on one device, and draws them when it has a painter.
class GridPrintout::Painter {
  public:
    struct Place {
        int row = 0;   // printed row
        int line = 0;  // first line of the row on the page
    };

    Painter(const GridPrintout& printout, QPaintDevice& device)
        : p_(printout),
          device_(device),
          text_(textFont(false, fontScale(printout, device)), &device),
          bold_(textFont(true, fontScale(printout, device)), &device) {
        const double dpi = device.logicalDpiY();
        mm_ = dpi / 25.4;
        padX_ = 1.0 * mm_;
        padY_ = 0.5 * mm_;
        width_ = device.width();
        height_ = device.height();
        const int total = totalTwips(p_);
        qreal x = 0;
        for (size_t i = 0; i < p_.columns_.size(); ++i) {
            const qreal w = i + 1 == p_.columns_.size()
                                ? width_ - x
                                : qreal(width_) * p_.columns_[i].twips / std::max(total, 1);
            widths_.push_back(w);
            x += w;
        }
        widenForWords();
        x = 0;
        for (const qreal w : widths_) {
            left_.push_back(x);
            x += w;
        }
        titleLines_ = 1;
        for (size_t i = 0; i < p_.columns_.size(); ++i)
            titleLines_ = std::max(titleLines_, countLines(p_.columns_[i].title, i, bold_));
        headingBottom_ = text_.lineHeight + 2 * mm_;
        summaryHeight_ = p_.scope_ == PrintScope::DueOnly ? bold_.lineHeight + 2 * mm_ : 0;
        bodyBottom_ = height_ - text_.lineHeight - 2 * mm_;
    }

    void setPainter(QPainter* painter) { painter_ = painter; }
    bool atEnd(const Place& place) const { return place.row >= p_.rowCount(); }

    // Lays out (and draws) page number of pages from place on; returns where
    // the next page starts. progress, when set, is told every so many rows.
    Place page(int number, int pages, Place at, const PrintProgress& progress, bool* cancelled) {
        qreal y = headingBottom_ + (number == 1 ? summaryHeight_ : 0);
        if (painter_)
            drawFrame(number, pages, y);
        y += titleHeight();
        const qreal top = y;
        while (!atEnd(at)) {
            if (progress && ++rowsSinceProgress_ >= kRowsBetweenProgress) {
                rowsSinceProgress_ = 0;
                if (!progress(0, 0)) {
                    *cancelled = true;
                    return at;
                }
            }
            const int lines = rowLines(at.row) - at.line;
            int room = int((bodyBottom_ - y - 2 * padY_) / text_.lineHeight);
            if (lines <= room) {
                if (painter_)
                    drawRow(at.row, at.line, lines, y);
                y += lines * text_.lineHeight + 2 * padY_;
                at = {at.row + 1, 0};
                continue;
            }
            if (y > top)
                return at;  // the row starts on the next page
            // a row taller than a whole page goes on over the next
            room = std::max(room, 1);
            if (painter_)
                drawRow(at.row, at.line, room, y);
            at.line += room;
            return at;
        }
        return at;
    }

  private:
    static int totalTwips(const GridPrintout& printout) {
        int total = 0;
        for (const Column& column : printout.columns_)
            total += column.twips;
        return total;
    }

    // The columns are as wide on paper as in the grid at most; narrower
    // columns take a smaller text with them, down to kMinFontScale, so that
    // what fits a cell on screen fits it on paper.
    static qreal fontScale(const GridPrintout& printout, const QPaintDevice& device) {
        const qreal gridWidth = totalTwips(printout) / 1440.0 * device.logicalDpiX();
        if (gridWidth <= 0)
            return 1;
        return std::clamp(device.width() / gridWidth, kMinFontScale, 1.0);
    }

    static QFont textFont(bool bold, qreal scale) {
        QFont font;
        font.setFamilies({QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
                          QStringLiteral("DejaVu Sans")});
        font.setStyleHint(QFont::SansSerif);
        font.setPointSizeF(kFontPoints * scale);
        font.setBold(bold);
        return font;
    }

    qreal textWidth(size_t column) const { return std::max<qreal>(widths_[column] - 2 * padX_, 1); }

    // Widens each column that is narrower than the longest word of its title
    // or the longest number of its cells, taking the room from the columns
    // wider than they need in proportion to what they can spare; when the
    // page cannot give every column what it needs, the widths stay as they
    // are.
    void widenForWords() {
        const qreal digit = text_.metrics.horizontalAdvance(QLatin1Char('0'));
        std::vector<qreal> needed;
        qreal lacking = 0;
        qreal spare = 0;
        for (size_t i = 0; i < p_.columns_.size(); ++i) {
            const Column& column = p_.columns_[i];
            // a pixel's rounding kept in hand
            const qreal need =
                std::max(widestWord(column.title, bold_.metrics), column.longestDigits * digit) +
                2 * padX_ + 1;
            needed.push_back(need);
            lacking += std::max<qreal>(need - widths_[i], 0);
            spare += std::max<qreal>(widths_[i] - need, 0);
        }
        if (lacking <= 0 || lacking > spare)
            return;
        for (size_t i = 0; i < widths_.size(); ++i) {
            if (widths_[i] < needed[i])
                widths_[i] = needed[i];
            else
                widths_[i] -= (widths_[i] - needed[i]) * lacking / spare;
        }
    }
    qreal titleHeight() const { return titleLines_ * bold_.lineHeight + 2 * padY_; }

    QString cellText(int row, size_t column) const {
        const Column& col = p_.columns_[column];
        if (col.gridCol < 0)
            return p_.stateText(row);
        return printedText(p_.grid_.cells().text(p_.gridRow(row), col.gridCol));
    }

    bool fitsOneLine(const QString& text, size_t column, const Face& face) const {
        return !text.contains(QChar::LineSeparator) &&
               face.metrics.horizontalAdvance(text) <= textWidth(column);
    }

    // Lines of text in column; keeps the text laid out in layout when given.
    int countLines(const QString& text, size_t column, const Face& face,
                   std::unique_ptr<QTextLayout>* layout = nullptr) const {
        if (text.isEmpty() || fitsOneLine(text, column, face))
            return 1;
        // laid out for the device's resolution, not the screen's, in the
        // lines wrappedLines breaks it into
        const QString broken =
            wrappedLines(text, textWidth(column), face.metrics).join(QChar(QChar::LineSeparator));
        auto l = std::make_unique<QTextLayout>(broken, face.font, &device_);
        QTextOption option(p_.columns_[column].centered ? Qt::AlignHCenter : Qt::AlignLeft);
        option.setWrapMode(QTextOption::ManualWrap);
        l->setTextOption(option);
        int lines = 0;
        l->beginLayout();
        for (QTextLine line = l->createLine(); line.isValid(); line = l->createLine()) {
            line.setLineWidth(textWidth(column));
            line.setPosition(QPointF(0, lines * face.lineHeight));
            ++lines;
        }
        l->endLayout();
        if (layout)
            *layout = std::move(l);
        return std::max(lines, 1);
    }

    int rowLines(int row) const {
        int lines = 1;
        for (size_t i = 0; i < p_.columns_.size(); ++i)
            lines = std::max(lines, countLines(cellText(row, i), i, text_));
        return lines;
    }

    // The heading, the summary on the first page of the due list, the titles
    // and the footer.
    void drawFrame(int number, int pages, qreal titlesTop) {
        QPainter& painter = *painter_;
        painter.setPen(Qt::black);
        painter.setFont(text_.font);
        const QString left =
            p_.heading_.journal.isEmpty()
                ? p_.heading_.program
                : p_.heading_.program + QStringLiteral(" — ") + p_.heading_.journal;
        const QString right = p_.heading_.printed.toString(QStringLiteral("dd.MM.yyyy"));
        painter.drawText(QRectF(0, 0, width_, text_.lineHeight), Qt::AlignLeft | Qt::AlignTop,
                         left);
        painter.drawText(QRectF(0, 0, width_, text_.lineHeight), Qt::AlignRight | Qt::AlignTop,
                         right);
        if (number == 1 && p_.scope_ == PrintScope::DueOnly) {
            painter.setFont(bold_.font);
            painter.drawText(QRectF(0, headingBottom_, width_, bold_.lineHeight),
                             Qt::AlignLeft | Qt::AlignTop,
                             dueSummary(p_.grid_.dueCounts(), p_.grid_.dueDays()));
        }
        painter.setFont(text_.font);
        painter.drawText(QRectF(0, height_ - text_.lineHeight, width_, text_.lineHeight),
                         Qt::AlignHCenter | Qt::AlignBottom, footerText(number, pages));

        painter.setFont(bold_.font);
        const qreal h = titleHeight();
        for (size_t i = 0; i < p_.columns_.size(); ++i) {
            const QRectF cell(left_[i], titlesTop, widths_[i], h);
            painter.fillRect(cell, GridColours::kHeaderBackground);
            drawText(p_.columns_[i].title, i, bold_, cell, 0, titleLines_);
            drawBorder(cell);
        }
    }

    void drawRow(int row, int firstLine, int lines, qreal y) {
        QPainter& painter = *painter_;
        const DueMark mark = p_.grid_.dueMark(p_.gridRow(row));
        const qreal h = lines * text_.lineHeight + 2 * padY_;
        painter.setFont(text_.font);
        for (size_t i = 0; i < p_.columns_.size(); ++i) {
            const QRectF cell(left_[i], y, widths_[i], h);
            if (mark.state != DueState::None) {
                const bool overdue = mark.state == DueState::Overdue;
                const bool deadline = p_.columns_[i].gridCol == mark.column;
                const QColor tint =
                    deadline ? (overdue ? GridColours::kOverdueCell : GridColours::kNearCell)
                             : (overdue ? GridColours::kOverdueRow : GridColours::kNearRow);
                painter.fillRect(cell, tint);
            }
            drawText(cellText(row, i), i, text_, cell, firstLine, lines);
            drawBorder(cell);
        }
    }

    // Draws lines firstLine .. firstLine + lines - 1 of text inside cell.
    void drawText(const QString& text, size_t column, const Face& face, const QRectF& cell,
                  int firstLine, int lines) {
        if (text.isEmpty())
            return;
        QPainter& painter = *painter_;
        painter.setFont(face.font);
        const qreal x = cell.left() + padX_;
        const qreal y = cell.top() + padY_;
        if (fitsOneLine(text, column, face)) {
            if (firstLine > 0)
                return;
            qreal indent = 0;
            if (p_.columns_[column].centered)
                indent = (textWidth(column) - face.metrics.horizontalAdvance(text)) / 2;
            painter.drawText(QPointF(x + indent, y + face.ascent), text);
            return;
        }
        std::unique_ptr<QTextLayout> layout;
        const int count = countLines(text, column, face, &layout);
        const QPointF origin(x, y - firstLine * face.lineHeight);
        for (int j = firstLine; j < std::min(count, firstLine + lines); ++j)
            layout->lineAt(j).draw(&painter, origin);
    }

    void drawBorder(const QRectF& cell) {
        QPainter& painter = *painter_;
        painter.save();
        painter.setPen(QPen(kGridLine, 0.25 * mm_));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(cell);
        painter.restore();
    }

    const GridPrintout& p_;
    QPaintDevice& device_;
    QPainter* painter_ = nullptr;
    Face text_;
    Face bold_;
    qreal mm_ = 1;
    qreal padX_ = 0;
    qreal padY_ = 0;
    int width_ = 0;
    int height_ = 0;
    std::vector<qreal> left_;
    std::vector<qreal> widths_;
    int titleLines_ = 1;
    qreal headingBottom_ = 0;
    qreal summaryHeight_ = 0;
    qreal bodyBottom_ = 0;
    int rowsSinceProgress_ = 0;
};

PrintResult GridPrintout::print(QPagedPaintDevice& device, const PrintProgress& progress) const {
    pages_ = 0;
    Painter pages(*this, device);
    bool cancelled = false;
    // the first pass counts the pages, for the footers
    int count = 0;
    for (Painter::Place at;;) {
        at = pages.page(count + 1, 0, at, progress, &cancelled);
        if (cancelled)
            return PrintResult::Cancelled;
        ++count;
        if (pages.atEnd(at))
            break;
    }

    QPainter painter;
    if (!painter.begin(&device))
        return PrintResult::Failed;
    painter.setRenderHint(QPainter::TextAntialiasing);
    pages.setPainter(&painter);
    Painter::Place at;
    for (int n = 1; n <= count; ++n) {
        if (progress && !progress(n, count)) {
            painter.end();
            return PrintResult::Cancelled;
        }
        if (n > 1 && !device.newPage()) {
            painter.end();
            return PrintResult::Failed;
        }
        at = pages.page(n, count, at, {}, &cancelled);
    }
    pages_ = count;
    return painter.end() ? PrintResult::Done : PrintResult::Failed;
}
