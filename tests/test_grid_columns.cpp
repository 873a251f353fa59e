// Whole texts can be read, through the window's real widgets: a cut-off cell
// shows its text as a tooltip, column borders are dragged and fitted in the
// header, a header click still sorts, and widths set by hand stay until the
// next load.
#include <QFile>
#include <QHelpEvent>
#include <QTextDocument>
#include <QToolTip>

#include "patience.h"
#include "test_files.h"
#include "twips.h"
#include "window_fixture.h"

namespace {

const QString kLong =
    QStringLiteral("ООО «Торговый дом Смирнов и партнёры», г. Москва, ул. Ленина");

// The tooltip shown for a point of w, or an empty text when none is.
QString tooltipAt(QWidget* w, const QPoint& pos) {
    QToolTip::hideText();
    // a tooltip goes after a short delay
    if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }, kPatienceMs))
        return QStringLiteral("(a tooltip stays)");
    QHelpEvent help(QEvent::ToolTip, pos, w->mapToGlobal(pos));
    QCoreApplication::sendEvent(w, &help);
    return QToolTip::isVisible() ? QToolTip::text() : QString();
}

QString plainText(const QString& html) {
    QTextDocument doc;
    doc.setHtml(html);
    return doc.toPlainText();
}

QHeaderView* header(WindowFixture& f) {
    return f.view()->horizontalHeader();
}

// The right border of column c in the header's viewport, one pixel inside.
QPoint borderOf(WindowFixture& f, int c) {
    return QPoint(header(f)->sectionViewportPosition(c) + header(f)->sectionSize(c) - 1,
                  header(f)->height() / 2);
}

void dragBorder(WindowFixture& f, int c, int dx) {
    QWidget* vp = header(f)->viewport();
    const QPoint from = borderOf(f, c);
    const QPoint to = from + QPoint(dx, 0);
    QTest::mousePress(vp, Qt::LeftButton, {}, from);
    QMouseEvent move(QEvent::MouseMove, to, vp->mapToGlobal(to), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(vp, &move);
    QTest::mouseRelease(vp, Qt::LeftButton, {}, to);
}

void doubleClickBorder(WindowFixture& f, int c) {
    QWidget* vp = header(f)->viewport();
    const QPoint at = borderOf(f, c);
    QTest::mouseClick(vp, Qt::LeftButton, {}, at);
    QTest::mouseDClick(vp, Qt::LeftButton, {}, at);
}

}  // namespace

class TestGridColumns : public QObject {
    Q_OBJECT

  private slots:
    void tooltipShowsWholeText_data();
    void tooltipShowsWholeText();
    void borderDragSetsWidthUntilLoad_data();
    void borderDragSetsWidthUntilLoad();
    void doubleClickFitsRowsOnScreen();
    void headerClickStillSorts();
};

void TestGridColumns::tooltipShowsWholeText_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("shown");
    QTest::newRow("kvelta, cut off") << "kvelta" << kLong << true;
    QTest::newRow("dorvik, cut off") << "dorvik" << kLong << true;
    QTest::newRow("dorvik, tax number cut off") << "dorvik"
                                                << "7707083893770708389377070838" << true;
    QTest::newRow("fits: no tooltip") << "kvelta"
                                      << "12" << false;
    QTest::newRow("empty: no tooltip") << "dorvik"
                                       << "" << false;
    QTest::newRow("markup shown as text") << "dorvik"
                                          << "<b>ООО</b> & " + kLong << true;
}

void TestGridColumns::tooltipShowsWholeText() {
    QFETCH(QString, program);
    QFETCH(QString, text);
    QFETCH(bool, shown);
    WindowFixture f(program);
    f.fill({"a,b", "c,d"});
    f.grid().setCellText(2, 1, text);
    const QString tip = tooltipAt(f.view()->viewport(), f.cellCentre(2, 1));
    QCOMPARE(plainText(tip), shown ? text : QString());
    // the cell beside it fits
    QCOMPARE(tooltipAt(f.view()->viewport(), f.cellCentre(2, 0)), QString());
    // widened until the text fits, the tooltip goes
    if (shown) {
        f.grid().setColWidth(1,
                             pixelsToTwips(f.view()->fontMetrics().horizontalAdvance(text) + 20));
        QCOMPARE(tooltipAt(f.view()->viewport(), f.cellCentre(2, 1)), QString());
    }
}

void TestGridColumns::borderDragSetsWidthUntilLoad_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("file");
    QTest::newRow("kvelta") << "kvelta"
                            << "thisyear.csv";
    QTest::newRow("dorvik") << "dorvik"
                            << "dorvik.csv";
}

void TestGridColumns::borderDragSetsWidthUntilLoad() {
    QFETCH(QString, program);
    QFETCH(QString, file);
    WindowFixture f(program);
    writeFile(f.folder.filePath(file), "b;2;\r\na;1;\r\n");
    f.press("CmdZagruz");
    f.clickCell(1, 0);
    f.window->history().setClean();
    const int loaded = f.view()->columnWidth(1);
    const QStringList column0 = f.column(0);
    dragBorder(f, 1, 60);
    QCOMPARE(f.view()->columnWidth(1), loaded + 60);
    QCOMPARE(f.grid().colWidth(1), pixelsToTwips(loaded + 60));
    // a drag is no click: nothing sorted, nothing changed
    QCOMPARE(f.column(0), column0);
    QVERIFY(f.window->history().isClean());
    dragBorder(f, 1, -30);
    QCOMPARE(f.view()->columnWidth(1), loaded + 30);
    // a header click sorts and keeps the width
    f.clickHeader(0);
    QCOMPARE(f.column(0), (QStringList{"a", "b"}));
    QCOMPARE(f.view()->columnWidth(1), loaded + 30);
    // so does an undone sort
    f.view()->setFocus();
    QTest::keyClick(f.view(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(f.column(0), column0);
    QCOMPARE(f.view()->columnWidth(1), loaded + 30);
    // the next load sets the widths afresh
    f.press("CmdZagruz");
    QCOMPARE(f.view()->columnWidth(1), loaded);
    QVERIFY(!f.grid().isColWidthByHand(1));
}

void TestGridColumns::doubleClickFitsRowsOnScreen() {
    WindowFixture f("dorvik");
    QStringList rows;
    for (int r = 1; r <= 300; ++r)
        rows << QStringLiteral("%1,x").arg(r);
    f.fill(rows);
    const QFontMetrics metrics = f.view()->fontMetrics();
    f.grid().setCellText(2, 1, kLong);
    // far below the rows on screen: not measured
    f.grid().setCellText(290, 1, kLong + kLong);
    f.clickCell(1, 0);
    const QStringList column0 = f.column(0);
    doubleClickBorder(f, 1);
    QCOMPARE(f.view()->columnWidth(1),
             metrics.horizontalAdvance(kLong) + GridView::kCellPaddingPixels);
    QVERIFY(f.grid().isColWidthByHand(1));
    QCOMPARE(f.column(0), column0);
    QCOMPARE(tooltipAt(f.view()->viewport(), f.cellCentre(2, 1)), QString());
    // a narrow column fits its header text
    f.grid().setCellText(2, 1, QStringLiteral("x"));
    f.clickCell(1, 0);
    doubleClickBorder(f, 1);
    QCOMPARE(f.view()->columnWidth(1),
             metrics.horizontalAdvance(f.grid().cellText(0, 1)) + GridView::kCellPaddingPixels);
}

void TestGridColumns::headerClickStillSorts() {
    WindowFixture f("kvelta");
    f.fill({"b", "c", "a"});
    f.clickHeader(0);
    QCOMPARE(f.column(0), (QStringList{"a", "b", "c"}));
    // a click near a border but not on it sorts too
    f.fill({"b,2", "c,3", "a,1"});
    const QPoint nearBorder = borderOf(f, 1) - QPoint(10, 0);
    QTest::mouseClick(header(f)->viewport(), Qt::LeftButton, {}, nearBorder);
    QCOMPARE(f.column(1), (QStringList{"1", "2", "3"}));
}

QTEST_MAIN(TestGridColumns)
#include "test_grid_columns.moc"
