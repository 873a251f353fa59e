// Due rows in the two windows: the tints as painted, the header's tooltip,
// F8 and Shift+F8, and the number of days from the program's settings file.
#include <QFile>
#include <QHelpEvent>
#include <QImage>
#include <QScrollBar>
#include <QToolTip>

#include "block_dates.h"
#include "due_settings.h"
#include "grid_colours.h"
#include "patience.h"
#include "window_fixture.h"

namespace {

const QDate kToday(2024, 3, 15);
constexpr int kRows = 60;  // more than the grid shows at once

int deadlineColOf(const QString& program) {
    return program == QLatin1String("dorvik") ? 12 : 3;
}

// kRows rows with a far deadline, except those listed: row -> deadline. In
// kvelta deadlines are block dates, always the first of a month.
void fillDeadlines(WindowFixture& f, const QString& program, const QMap<int, QString>& due) {
    const int cols = program == QLatin1String("dorvik") ? 14 : 7;
    const int deadlineCol = deadlineColOf(program);
    f.grid().setRows(kRows + 1);
    for (int r = 1; r <= kRows; ++r) {
        for (int c = 0; c < cols; ++c)
            f.grid().setCellText(r, c, QStringLiteral("r%1c%2").arg(r).arg(c));
        f.grid().setCellText(r, deadlineCol, due.value(r, QStringLiteral("01.01.2030")));
    }
    if (program == QLatin1String("dorvik")) {
        // dates in the contract's other date columns: a start, no prolongation
        for (int r = 1; r <= kRows; ++r) {
            f.grid().setCellText(r, 11, QStringLiteral("01.01.2020"));
            f.grid().setCellText(r, 13, QString());
        }
    }
    if (program == QLatin1String("kvelta")) {
        // the activation dates that give these block dates, so that the
        // block-date pass after a click or F8 leaves them as they are
        for (int r = 1; r <= kRows; ++r) {
            const QDate block = QDate::fromString(f.grid().cellText(r, 3), u"dd.MM.yyyy");
            f.grid().setCellText(r, 2, block.addDays(-426).toString(u"dd.MM.yyyy"));
        }
    }
}

// Whether grid row r is at least partly in sight.
bool rowVisible(WindowFixture& f, int r) {
    const QRect rect = f.view()->visualRect(f.grid().index(r - 1, 0));
    return rect.isValid() && f.view()->viewport()->rect().intersects(rect);
}

void pressF8(QWidget* target, bool upwards) {
    QTest::keyClick(target, Qt::Key_F8, upwards ? Qt::ShiftModifier : Qt::NoModifier);
}

// A window of program over folder whose settings file holds ini; nullptr ini:
// no settings file.
struct SettingsWindow {
    QTemporaryDir folder;
    ScriptedServices services;
    std::unique_ptr<JournalWindow> window;

    SettingsWindow(const QString& program, const char* ini) {
        services.setProgramFolder(folder.path());
        services.setToday(kToday);
        if (ini) {
            QFile file(folder.filePath(program + QStringLiteral(".ini")));
            if (!file.open(QIODevice::WriteOnly) || file.write(ini) < 0)
                qWarning("cannot write the settings file");
        }
        window = program == QLatin1String("dorvik") ? makeDorvikWindow(services)
                                                    : makeKveltaWindow(services);
    }
};

}  // namespace

class TestDueWindow : public QObject {
    Q_OBJECT

  private slots:
    void f8_data();
    void f8();
    void f8WithoutDueRows_data();
    void f8WithoutDueRows();
    void f8RunsBlockDatePass();
    void dueBelowEmptyRows();
    void removedDueRowComesBackWithUndo_data();
    void removedDueRowComesBackWithUndo();
    void paintedTints_data();
    void paintedTints();
    void headerTooltip_data();
    void headerTooltip();
    void daysFromSettings_data();
    void daysFromSettings();
    void settingsChangeTheWindow();
    void wrongDateShows_data();
    void wrongDateShows();
    void stopAtWrongDatesFromSettings_data();
    void stopAtWrongDatesFromSettings();
};

void TestDueWindow::f8_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<int>("start");
    QTest::addColumn<bool>("upwards");
    QTest::addColumn<bool>("fromEntry");
    QTest::addColumn<QList<int>>("visits");
    // due rows: 5 (overdue), 40 (near), 55 (near)
    for (const char* program : {"kvelta", "dorvik"}) {
        const QString p = QLatin1String(program);
        QTest::addRow("%s down, wrapping", program)
            << p << 1 << false << false << QList<int>{5, 40, 55, 5, 40};
        QTest::addRow("%s up, wrapping", program)
            << p << 50 << true << false << QList<int>{40, 5, 55, 40};
        QTest::addRow("%s from the entry box", program)
            << p << 41 << false << true << QList<int>{55, 5};
        QTest::addRow("%s up from a due row", program)
            << p << 5 << true << true << QList<int>{55, 40};
    }
}

void TestDueWindow::f8() {
    QFETCH(QString, program);
    QFETCH(int, start);
    QFETCH(bool, upwards);
    QFETCH(bool, fromEntry);
    QFETCH(QList<int>, visits);
    WindowFixture f(program);
    f.services.setToday(kToday);
    fillDeadlines(f, program,
                  {{5, QStringLiteral("01.03.2024")},
                   {40, QStringLiteral("01.04.2024")},
                   {55, QStringLiteral("01.04.2024")}});
    f.clickCell(start, 1);
    QWidget* target = fromEntry ? static_cast<QWidget*>(f.entry()) : f.view();
    target->setFocus();
    for (const int r : visits) {
        f.entry()->setText(QStringLiteral("typed"));
        pressF8(target, upwards);
        QCOMPARE(f.grid().row(), r);
        QCOMPARE(f.grid().col(), 1);
        QCOMPARE(f.grid().rowSel(), r);
        QCOMPARE(f.grid().colSel(), 1);
        QVERIFY(rowVisible(f, r));
        // the cell taken up as by a click on it
        QCOMPARE(f.entry()->text(), QStringLiteral("r%1c1").arg(r));
        QCOMPARE(f.view()->currentIndex(), f.grid().index(r - 1, 1));
    }
}

void TestDueWindow::f8WithoutDueRows_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("upwards");
    QTest::newRow("kvelta down") << "kvelta" << false;
    QTest::newRow("kvelta up") << "kvelta" << true;
    QTest::newRow("dorvik down") << "dorvik" << false;
    QTest::newRow("dorvik up") << "dorvik" << true;
}

void TestDueWindow::f8WithoutDueRows() {
    QFETCH(QString, program);
    QFETCH(bool, upwards);
    WindowFixture f(program);
    f.services.setToday(kToday);
    // a deadline that is no date, and one past the window; a wrong date is a
    // stop of its own (wrongDateShows), not wanted here
    fillDeadlines(f, program,
                  {{10, QStringLiteral("30.02.2024")}, {20, QStringLiteral("01.05.2024")}});
    f.grid().setDueStopsAtWrongDates(false);
    f.clickCell(30, 2);
    f.grid().setRowSel(31);
    f.entry()->setText(QStringLiteral("typed"));
    const int top = f.view()->topRow();
    for (int i = 0; i < 2; ++i)
        pressF8(f.view(), upwards);
    QCOMPARE(f.grid().row(), 30);
    QCOMPARE(f.grid().rowSel(), 31);
    QCOMPARE(f.grid().col(), 2);
    QCOMPARE(f.view()->topRow(), top);
    QCOMPARE(f.entry()->text(), QStringLiteral("typed"));
    QVERIFY(f.services.messages.isEmpty());
    QVERIFY(f.services.prompts.isEmpty());
}

void TestDueWindow::f8RunsBlockDatePass() {
    WindowFixture f("kvelta");
    f.services.setToday(kToday);
    fillDeadlines(f, QStringLiteral("kvelta"), {{7, QStringLiteral("01.03.2024")}});
    // row 30's block date was typed over with a passed date: F8 stops there
    // and the pass puts the date that its activation gives back
    const QString right = f.grid().cellText(30, 3);
    f.grid().setCellText(30, 3, QStringLiteral("01.02.2024"));
    f.clickCell(20, 0);
    QCOMPARE(f.grid().cellText(30, 3), right);  // a click mends it too
    f.grid().setCellText(30, 3, QStringLiteral("01.02.2024"));
    pressF8(f.view(), false);
    QCOMPARE(f.grid().row(), 30);
    QCOMPARE(f.grid().cellText(30, 3), blockDateFor(f.grid().cellText(30, 2)));
    QCOMPARE(f.grid().cellText(30, 3), right);
    // the mended row is no longer due
    pressF8(f.view(), false);
    QCOMPARE(f.grid().row(), 7);
}

// A journal with empty rows between its units, as a hand-edited file or a
// cleared unit leaves it: the load fills every unit's block date, so the
// counts and F8 reach the units below the empty rows.
void TestDueWindow::dueBelowEmptyRows() {
    WindowFixture f("kvelta");
    f.services.setToday(kToday);
    QFile journal(f.folder.filePath(QStringLiteral("thisyear.csv")));
    QVERIFY(journal.open(QIODevice::WriteOnly));
    journal.write(
        ";;;;;;;\r\n"
        "1;1;01.01.2030;;m;n;o;\r\n"
        ";;;;;;;\r\n"
        "3;3;15.01.2023;;m;n;o;\r\n"  // blocked 01.03.2024: overdue
        ";;;;;;;\r\n"
        ";;;;;;;\r\n"
        "6;6;15.02.2023;;m;n;o;\r\n"  // blocked 01.04.2024: near
        ";;;;;;;\r\n");
    journal.close();
    f.press("CmdZagruz");
    QCOMPARE(f.column(3),
             (QStringList{"", "01.03.2031", "", "01.03.2024", "", "", "01.04.2024", ""}));
    QCOMPARE(f.grid().headerData(3, Qt::Horizontal, Qt::ToolTipRole).toString(),
             QStringLiteral("Просрочено: 1. В ближайшие 30 дней: 1."));
    f.grid().select(1, 0, 1, 0);
    pressF8(f.view(), false);
    QCOMPARE(f.grid().row(), 4);
    pressF8(f.view(), false);
    QCOMPARE(f.grid().row(), 7);
    pressF8(f.view(), true);
    QCOMPARE(f.grid().row(), 4);
    QVERIFY(f.services.messages.isEmpty());
}

void TestDueWindow::removedDueRowComesBackWithUndo_data() {
    QTest::addColumn<QString>("program");
    QTest::newRow("kvelta") << "kvelta";
    QTest::newRow("dorvik") << "dorvik";
}

// The only overdue row removed and the removal undone: the header counts it
// again and F8 goes to it, from either side; redone, it is gone again.
void TestDueWindow::removedDueRowComesBackWithUndo() {
    QFETCH(QString, program);
    WindowFixture f(program);
    f.services.setToday(kToday);
    fillDeadlines(f, program, {{5, QStringLiteral("01.03.2024")}});
    const int deadlineCol = deadlineColOf(program);
    const auto summary = [&] {
        return f.grid().headerData(deadlineCol, Qt::Horizontal, Qt::ToolTipRole).toString();
    };
    const QString one = QStringLiteral("Просрочено: 1. В ближайшие 30 дней: 0.");
    const QString none = QStringLiteral("Просрочено: 0. В ближайшие 30 дней: 0.");
    QCOMPARE(summary(), one);
    f.clickCell(5, 1);
    f.press("CmdDelS");
    QCOMPARE(f.grid().cellText(5, 1), QStringLiteral("r6c1"));
    QCOMPARE(summary(), none);
    f.clickCell(20, 1);
    pressF8(f.view(), false);
    QCOMPARE(f.grid().row(), 20);

    QTest::keyClick(f.view(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(f.grid().cellText(5, 1), QStringLiteral("r5c1"));
    QCOMPARE(summary(), one);
    for (const bool upwards : {false, true}) {
        f.clickCell(upwards ? 30 : 1, 1);
        pressF8(f.view(), upwards);
        QCOMPARE(f.grid().row(), 5);
    }

    QTest::keyClick(f.view(), Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(f.grid().cellText(5, 1), QStringLiteral("r6c1"));
    QCOMPARE(summary(), none);
}

void TestDueWindow::paintedTints_data() {
    QTest::addColumn<QString>("program");
    QTest::newRow("kvelta") << "kvelta";
    QTest::newRow("dorvik") << "dorvik";
}

void TestDueWindow::paintedTints() {
    QFETCH(QString, program);
    WindowFixture f(program);
    f.services.setToday(kToday);
    fillDeadlines(f, program,
                  {{2, QStringLiteral("01.03.2024")}, {3, QStringLiteral("01.04.2024")}});
    const int deadlineCol = deadlineColOf(program);
    // rows 1 to 4 of the deadline column and of column 0 in sight
    f.view()->horizontalScrollBar()->setValue(0);
    f.view()->scrollTo(f.grid().index(0, 0));
    // a search-like selection over column 0, rows 2 and 3, the current cell in row 4
    f.grid().select(4, 0, 2, 0);
    f.view()->scrollTo(f.grid().index(0, deadlineCol));
    const QImage frame = f.view()->viewport()->grab().toImage();
    // a point near the left end of a cell, clear of its centred text
    const auto pixel = [&](int r, int c) {
        const QRect rect = f.view()->visualRect(f.grid().index(r - 1, c));
        const int x = rect.left() + 6;
        return QColor(frame.pixel(x, rect.top() + 2));
    };
    if (program == QLatin1String("kvelta")) {
        QCOMPARE(pixel(2, 1), GridColours::kOverdueRow);
        QCOMPARE(pixel(3, 1), GridColours::kNearRow);
    } else {
        QCOMPARE(pixel(2, 11), GridColours::kOverdueRow);
        QCOMPARE(pixel(3, 11), GridColours::kNearRow);
    }
    QCOMPARE(pixel(2, deadlineCol), GridColours::kOverdueCell);
    QCOMPARE(pixel(3, deadlineCol), GridColours::kNearCell);
    QCOMPARE(pixel(1, deadlineCol), GridColours::kCellBackground);
    // redraw with column 0 in sight for the selected cells
    f.view()->horizontalScrollBar()->setValue(0);
    const QImage start = f.view()->viewport()->grab().toImage();
    const auto startPixel = [&](int r, bool left) {
        const QRect rect = f.view()->visualRect(f.grid().index(r - 1, 0));
        const int x = left ? rect.left() + 1 : rect.left() + 6;
        return QColor(start.pixel(x, rect.top() + 2));
    };
    QCOMPARE(startPixel(2, true), GridColours::kOverdueMark);
    QCOMPARE(startPixel(2, false), GridColours::kSelectionBackground);
    QCOMPARE(startPixel(3, true), GridColours::kNearMark);
    QCOMPARE(startPixel(3, false), GridColours::kSelectionBackground);
    QCOMPARE(startPixel(1, true), GridColours::kCellBackground);

    // a new day is read at the next paint: the near row is overdue by then
    f.services.setToday(QDate(2024, 4, 2));
    f.grid().select(1, 1, 1, 1);
    f.view()->scrollTo(f.grid().index(0, deadlineCol));
    const QImage later = f.view()->viewport()->grab().toImage();
    const QRect cell = f.view()->visualRect(f.grid().index(2, deadlineCol));
    QCOMPARE(QColor(later.pixel(cell.left() + 6, cell.top() + 2)), GridColours::kOverdueCell);
}

void TestDueWindow::headerTooltip_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QList<int>>("columns");
    QTest::newRow("kvelta") << "kvelta" << QList<int>{3};
    QTest::newRow("dorvik") << "dorvik" << QList<int>{12, 13};
}

void TestDueWindow::headerTooltip() {
    QFETCH(QString, program);
    QFETCH(QList<int>, columns);
    WindowFixture f(program);
    f.services.setToday(kToday);
    fillDeadlines(f, program,
                  {{2, QStringLiteral("01.03.2024")},
                   {3, QStringLiteral("01.04.2024")},
                   {9, QStringLiteral("01.02.2024")}});
    QHeaderView* header = f.view()->horizontalHeader();
    const auto tooltipAt = [&](int c) {
        QToolTip::hideText();
        if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }, kPatienceMs))
            return QStringLiteral("(a tooltip stays)");
        f.view()->scrollTo(f.grid().index(0, c));
        const QPoint at = f.headerCentre(c);
        QHelpEvent help(QEvent::ToolTip, at, header->viewport()->mapToGlobal(at));
        QCoreApplication::sendEvent(header->viewport(), &help);
        return QToolTip::isVisible() ? QToolTip::text() : QString();
    };
    for (const int c : columns)
        QCOMPARE(tooltipAt(c), QStringLiteral("Просрочено: 2. В ближайшие 30 дней: 1."));
    QCOMPARE(tooltipAt(1), QString());
    // an edit changes the counts
    f.grid().setCellText(9, deadlineColOf(program), QStringLiteral("01.04.2024"));
    QCOMPARE(tooltipAt(columns.first()), QStringLiteral("Просрочено: 1. В ближайшие 30 дней: 2."));
    QToolTip::hideText();
}

void TestDueWindow::daysFromSettings_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<int>("days");
    QTest::newRow("no file") << "kvelta" << QByteArray() << 30;
    QTest::newRow("45") << "kvelta" << QByteArray("[due]\ndays=45\n") << 45;
    QTest::newRow("dorvik 7") << "dorvik" << QByteArray("[due]\r\ndays=7\r\n") << 7;
    QTest::newRow("0") << "kvelta" << QByteArray("[due]\ndays=0\n") << 0;
    QTest::newRow("3650") << "kvelta" << QByteArray("[due]\ndays=3650\n") << 3650;
    QTest::newRow("spaces") << "kvelta" << QByteArray("[due]\ndays = 12 \n") << 12;
    QTest::newRow("3651") << "kvelta" << QByteArray("[due]\ndays=3651\n") << 30;
    QTest::newRow("negative") << "kvelta" << QByteArray("[due]\ndays=-1\n") << 30;
    QTest::newRow("fraction") << "kvelta" << QByteArray("[due]\ndays=12.5\n") << 30;
    QTest::newRow("list") << "kvelta" << QByteArray("[due]\ndays=1,5\n") << 30;
    QTest::newRow("hex") << "kvelta" << QByteArray("[due]\ndays=0x10\n") << 30;
    QTest::newRow("words") << "kvelta" << QByteArray("[due]\ndays=тридцать\n") << 30;
    QTest::newRow("empty") << "kvelta" << QByteArray("[due]\ndays=\n") << 30;
    QTest::newRow("huge") << "kvelta" << QByteArray("[due]\ndays=99999999999999\n") << 30;
    QTest::newRow("other section") << "kvelta" << QByteArray("[other]\ndays=10\n") << 30;
    QTest::newRow("other program's file") << "dorvik" << QByteArray("-") << 30;
    QTest::newRow("not an INI file") << "kvelta" << QByteArray("\x01\x02\xff[[[=") << 30;
}

void TestDueWindow::daysFromSettings() {
    QFETCH(QString, program);
    QFETCH(QByteArray, ini);
    QFETCH(int, days);
    QTemporaryDir folder;
    const ScriptedServices services(folder.path());
    if (!ini.isNull()) {
        // "-": the other program's file holds a value that is not for this one
        const bool other = ini == "-";
        const QString name =
            other ? QStringLiteral("kvelta.ini") : program + QStringLiteral(".ini");
        QFile file(folder.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(other ? QByteArray("[due]\ndays=5\n") : ini);
    }
    const JournalProfile& profile =
        program == QLatin1String("dorvik") ? dorvikProfile() : kveltaProfile();
    QCOMPARE(readDueDays(profile, services), days);
}

void TestDueWindow::settingsChangeTheWindow() {
    SettingsWindow w(QStringLiteral("kvelta"), "[due]\ndays=4\n");
    GridModel& grid = w.window->grid();
    grid.setRows(4);
    grid.setCellText(1, 3, QStringLiteral("19.03.2024"));  // in four days
    grid.setCellText(2, 3, QStringLiteral("20.03.2024"));  // in five
    grid.setCellText(3, 3, QStringLiteral("14.03.2024"));
    QCOMPARE(grid.dueDays(), 4);
    QCOMPARE(int(grid.dueMark(1).state), int(DueState::Near));
    QCOMPARE(int(grid.dueMark(2).state), int(DueState::None));
    QCOMPARE(grid.headerData(3, Qt::Horizontal, Qt::ToolTipRole).toString(),
             QStringLiteral("Просрочено: 1. В ближайшие 4 дня: 1."));
    // the file is read when the window starts, and only then
    QVERIFY(QFile::remove(w.folder.filePath(QStringLiteral("kvelta.ini"))));
    QCOMPARE(grid.dueDays(), 4);
    SettingsWindow plain(QStringLiteral("kvelta"), nullptr);
    QCOMPARE(plain.window->grid().dueDays(), 30);
}

void TestDueWindow::wrongDateShows_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<int>("col");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("tip");
    QTest::newRow("kvelta activation") << "kvelta" << 2 << "c3"
                                       << "Не дата: блок не рассчитан";
    QTest::newRow("kvelta two-digit year") << "kvelta" << 2 << "1.1.10"
                                           << "Не дата: блок не рассчитан";
    QTest::newRow("dorvik start") << "dorvik" << 11 << "c3"
                                  << "Не дата: в сроке не учтена";
    QTest::newRow("dorvik end") << "dorvik" << 12 << "31.02.2009"
                                << "Не дата: в сроке не учтена";
    QTest::newRow("dorvik prolongation") << "dorvik" << 13 << "продлён"
                                         << "Не дата: в сроке не учтена";
}

// A unit whose date is not a date no longer drops out of sight: its cell is
// tinted and tells why, the deadline header counts it, and F8 stops at it.
void TestDueWindow::wrongDateShows() {
    QFETCH(QString, program);
    QFETCH(int, col);
    QFETCH(QString, text);
    QFETCH(QString, tip);
    WindowFixture f(program);
    f.services.setToday(kToday);
    fillDeadlines(f, program,
                  {{5, QStringLiteral("01.03.2024")}, {40, QStringLiteral("01.04.2024")}});
    f.grid().setCellText(20, col, text);
    f.clickCell(1, 1);
    // kvelta's pass has emptied the block date: the row is due no more
    if (program == QLatin1String("kvelta"))
        QCOMPARE(f.grid().cellText(20, 3), QString());
    QCOMPARE(f.grid().data(f.grid().index(19, col), Qt::BackgroundRole),
             QVariant(GridColours::kWrongDateCell));

    QToolTip::hideText();
    QVERIFY(QTest::qWaitFor([] { return !QToolTip::isVisible(); }));
    f.view()->scrollTo(f.grid().index(19, col));
    const QPoint at = f.cellCentre(20, col);
    QHelpEvent help(QEvent::ToolTip, at, f.view()->viewport()->mapToGlobal(at));
    QCoreApplication::sendEvent(f.view()->viewport(), &help);
    QVERIFY(QToolTip::isVisible());
    QCOMPARE(QToolTip::text(), Qt::convertFromPlainText(tip, Qt::WhiteSpaceNormal));
    QToolTip::hideText();
    QVERIFY(f.grid()
                .headerData(deadlineColOf(program), Qt::Horizontal, Qt::ToolTipRole)
                .toString()
                .endsWith(QStringLiteral(" 1 строка с неверной датой.")));

    f.view()->setFocus();
    for (const int r : {5, 20, 40, 5}) {
        pressF8(f.view(), false);
        QCOMPARE(f.grid().row(), r);
    }
}

void TestDueWindow::stopAtWrongDatesFromSettings_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<bool>("stops");
    QTest::newRow("no file") << QByteArray() << true;
    QTest::newRow("false") << QByteArray("[due]\nwrongDates=false\n") << false;
    QTest::newRow("0") << QByteArray("[due]\nwrongDates = 0\n") << false;
    QTest::newRow("true") << QByteArray("[due]\nwrongDates=true\n") << true;
    QTest::newRow("something else") << QByteArray("[due]\nwrongDates=нет\n") << true;
    QTest::newRow("days alone") << QByteArray("[due]\ndays=10\n") << true;
}

void TestDueWindow::stopAtWrongDatesFromSettings() {
    QFETCH(QByteArray, ini);
    QFETCH(bool, stops);
    SettingsWindow w(QStringLiteral("kvelta"), ini.isNull() ? nullptr : ini.constData());
    QCOMPARE(readStopsAtWrongDates(kveltaProfile(), w.services), stops);
    GridModel& grid = w.window->grid();
    QCOMPARE(grid.dueStopsAtWrongDates(), stops);
    grid.setRows(4);
    grid.setCellText(2, 2, QStringLiteral("c3"));
    grid.setCellText(3, 3, QStringLiteral("14.03.2024"));
    QCOMPARE(grid.nextDueRow(1, false), stops ? 2 : 3);
}

QTEST_MAIN(TestDueWindow)
#include "test_due_window.moc"
