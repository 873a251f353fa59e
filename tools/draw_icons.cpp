// Draws the programs' icons, at every size the desktop themes ask for, into
// PNG files NAME-SIZE.png in the folder given as the only argument:
//   kvelta   a journal sheet with a fiscal unit's chip, on blue
//   dorvik   a contract with a seal, on green
// The pictures are drawn for each size rather than scaled, so that the small
// ones keep whole-pixel lines.
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cstdio>

namespace {

constexpr int kSizes[] = {16, 32, 48, 64, 128, 256};

// A painter on a transparent image, its coordinates on a 256 × 256 grid.
struct Canvas {
    QImage image;
    QPainter painter;
    int size;

    explicit Canvas(int s) : image(s, s, QImage::Format_ARGB32_Premultiplied), size(s) {
        image.fill(Qt::transparent);
        painter.begin(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.scale(s / 256.0, s / 256.0);
    }
    // a line width of px pixels at the real size, never below one pixel
    qreal pen(qreal px) const { return std::max(px, 256.0 / size); }
    bool small() const { return size < 32; }
};

void tile(Canvas& c, const QColor& top, const QColor& bottom) {
    QLinearGradient fill(0, 0, 0, 256);
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    c.painter.setPen(Qt::NoPen);
    c.painter.setBrush(fill);
    const qreal margin = c.small() ? 0 : 8;
    c.painter.drawRoundedRect(QRectF(margin, margin, 256 - 2 * margin, 256 - 2 * margin), 40, 40);
}

void sheet(Canvas& c, const QRectF& r, bool foldedCorner) {
    QPainterPath path;
    const qreal fold = foldedCorner ? r.width() * 0.28 : 0;
    path.moveTo(r.topLeft());
    path.lineTo(r.right() - fold, r.top());
    path.lineTo(r.right(), r.top() + fold);
    path.lineTo(r.bottomRight());
    path.lineTo(r.bottomLeft());
    path.closeSubpath();
    c.painter.setPen(QPen(QColor(60, 60, 60, 90), c.pen(4)));
    c.painter.setBrush(QColor(252, 252, 248));
    c.painter.drawPath(path);
    if (foldedCorner) {
        QPainterPath corner;
        corner.moveTo(r.right() - fold, r.top());
        corner.lineTo(r.right() - fold, r.top() + fold);
        corner.lineTo(r.right(), r.top() + fold);
        corner.closeSubpath();
        c.painter.setBrush(QColor(215, 215, 205));
        c.painter.drawPath(corner);
    }
}

void drawKvelta(Canvas& c) {
    tile(c, QColor(58, 134, 212), QColor(26, 84, 158));
    const QRectF page(44, 36, 150, 184);
    sheet(c, page, false);
    // the journal's header row and its ruled rows
    c.painter.setPen(Qt::NoPen);
    c.painter.setBrush(QColor(255, 236, 150));
    c.painter.drawRect(QRectF(page.left() + 2, page.top() + 2, page.width() - 4, 34));
    c.painter.setPen(QPen(QColor(70, 120, 190), c.pen(c.small() ? 16 : 6)));
    const int rows = c.small() ? 2 : 4;
    for (int i = 0; i < rows; ++i) {
        const qreal y = page.top() + 62 + i * (c.small() ? 56 : 34);
        c.painter.drawLine(QPointF(page.left() + 16, y), QPointF(page.right() - 16, y));
    }
    if (!c.small()) {
        c.painter.setPen(QPen(QColor(150, 170, 200), c.pen(4)));
        c.painter.drawLine(QPointF(page.left() + 60, page.top() + 36),
                           QPointF(page.left() + 60, page.bottom() - 8));
    }
    // the fiscal unit: a chip with its pins
    const QRectF chip(142, 138, 82, 82);
    c.painter.setPen(QPen(QColor(120, 60, 0), c.pen(4)));
    c.painter.setBrush(QColor(245, 140, 30));
    c.painter.drawRoundedRect(chip, 10, 10);
    if (!c.small()) {
        c.painter.setPen(QPen(QColor(250, 250, 250), c.pen(6), Qt::SolidLine, Qt::FlatCap));
        for (int i = 0; i < 3; ++i) {
            const qreal at = chip.top() + 20 + i * 21;
            c.painter.drawLine(QPointF(chip.left() - 12, at), QPointF(chip.left(), at));
            c.painter.drawLine(QPointF(chip.right(), at), QPointF(chip.right() + 12, at));
        }
        c.painter.setPen(Qt::NoPen);
        c.painter.setBrush(QColor(120, 60, 0));
        c.painter.drawRect(chip.adjusted(24, 24, -24, -24));
    }
}

void drawDorvik(Canvas& c) {
    tile(c, QColor(60, 170, 110), QColor(24, 110, 66));
    const QRectF page(52, 28, 152, 200);
    sheet(c, page, true);
    // lines of text, the title line short and bold
    c.painter.setPen(
        QPen(QColor(90, 90, 90), c.pen(c.small() ? 16 : 10), Qt::SolidLine, Qt::RoundCap));
    c.painter.drawLine(QPointF(page.left() + 18, page.top() + 30),
                       QPointF(page.right() - 60, page.top() + 30));
    c.painter.setPen(
        QPen(QColor(130, 130, 130), c.pen(c.small() ? 14 : 6), Qt::SolidLine, Qt::RoundCap));
    const int lines = c.small() ? 2 : 5;
    for (int i = 0; i < lines; ++i) {
        const qreal y = page.top() + 66 + i * (c.small() ? 44 : 24);
        const qreal end = i == lines - 1 ? page.right() - 70 : page.right() - 18;
        c.painter.drawLine(QPointF(page.left() + 18, y), QPointF(end, y));
    }
    // the seal
    const QPointF centre(176, 182);
    c.painter.setPen(QPen(QColor(140, 20, 30), c.pen(5)));
    c.painter.setBrush(QColor(210, 40, 50));
    c.painter.drawEllipse(centre, 46, 46);
    if (!c.small()) {
        c.painter.setPen(QPen(QColor(255, 220, 220), c.pen(5)));
        c.painter.setBrush(Qt::NoBrush);
        c.painter.drawEllipse(centre, 32, 32);
        c.painter.setPen(Qt::NoPen);
        c.painter.setBrush(QColor(255, 220, 220));
        c.painter.drawEllipse(centre, 10, 10);
    }
}

}  // namespace

int main(int argc, char* argv[]) {
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: draw_icons FOLDER\n", stderr);
        return 2;
    }
    const QDir folder(QString::fromLocal8Bit(argv[1]));
    struct Program {
        const char* name;
        void (*draw)(Canvas&);
    };
    for (const Program& program : {Program{"kvelta", drawKvelta}, Program{"dorvik", drawDorvik}}) {
        for (const int size : kSizes) {
            Canvas canvas(size);
            program.draw(canvas);
            canvas.painter.end();
            const QString file = folder.filePath(
                QStringLiteral("%1-%2.png").arg(QLatin1String(program.name)).arg(size));
            if (!canvas.image.save(file, "PNG")) {
                std::fprintf(stderr, "cannot write %s\n", qPrintable(file));
                return 1;
            }
        }
    }
    return 0;
}
