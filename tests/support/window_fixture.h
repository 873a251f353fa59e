// Shared set-up for tests that drive a real journal window offscreen: a
// program folder of its own, scripted boxes, and clicks on the grid's cells.
#pragma once

#include <QHeaderView>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <memory>

#include "dorvik_program.h"
#include "entry_box.h"
#include "grid_view.h"
#include "kvelta_program.h"
#include "patience.h"
#include "scripted_services.h"

struct WindowFixture {
    QTemporaryDir folder;
    ScriptedServices services;
    std::unique_ptr<JournalWindow> window;

    explicit WindowFixture(const QString& program) {
        services.setProgramFolder(folder.path());
        window = program == QLatin1String("dorvik") ? makeDorvikWindow(services)
                                                    : makeKveltaWindow(services);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get(), kPatienceMs))
            qWarning("window not exposed");
    }

    GridModel& grid() { return window->grid(); }
    GridView* view() { return window->gridView(); }
    EntryBox* entry() { return window->entryBox(); }

    void press(const char* button) {
        QPushButton* b = window->button(QLatin1String(button));
        QVERIFY2(b, button);
        QTest::mouseClick(b, Qt::LeftButton);
    }

    // The centre of grid cell (r, c), data rows only, in the viewport; the row
    // is scrolled into view first.
    QPoint cellCentre(int r, int c) {
        const QModelIndex index = grid().index(r - 1, c);
        view()->scrollTo(index);
        return view()->visualRect(index).center();
    }
    void clickCell(int r, int c, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseClick(view()->viewport(), button, {}, cellCentre(r, c));
    }
    // The centre of header cell c, in the header's viewport, scrolled into
    // view as a user would (the grid may be wider than the window: with
    // Windows' fonts it is).
    QPoint headerCentre(int c) {
        QHeaderView* header = view()->horizontalHeader();
        view()->scrollTo(grid().index(std::max(0, view()->rowAt(0)), c));
        return QPoint(header->sectionViewportPosition(c) + header->sectionSize(c) / 2,
                      header->height() / 2);
    }
    void clickHeader(int c, Qt::MouseButton button = Qt::LeftButton) {
        QTest::mouseClick(view()->horizontalHeader()->viewport(), button, {}, headerCentre(c));
    }
    void dragCells(int r1, int c1, int r2, int c2) {
        QWidget* vp = view()->viewport();
        QTest::mousePress(vp, Qt::LeftButton, {}, cellCentre(r1, c1));
        QMouseEvent move(QEvent::MouseMove, cellCentre(r2, c2), vp->mapToGlobal(cellCentre(r2, c2)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(vp, &move);
        QTest::mouseRelease(vp, Qt::LeftButton, {}, cellCentre(r2, c2));
    }

    // Types text into w one key at a time, any alphabet.
    static void type(QWidget* w, const QString& text) {
        for (const QChar ch : text) {
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(ch));
            QCoreApplication::sendEvent(w, &press);
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(ch));
            QCoreApplication::sendEvent(w, &release);
        }
    }

    // Fills the grid with rows of cells split at ','.
    void fill(const QStringList& rows) {
        grid().setRows(int(rows.size()) + 1);
        for (int r = 0; r < rows.size(); ++r) {
            const QStringList cells = rows[r].split(QLatin1Char(','));
            for (int c = 0; c < cells.size(); ++c)
                grid().setCellText(r + 1, c, cells[c]);
        }
    }
    QStringList column(int c) {
        QStringList out;
        for (int r = 1; r < grid().rows(); ++r)
            out << grid().cellText(r, c);
        return out;
    }
    QStringList headers() {
        QStringList out;
        for (int c = 0; c < grid().cols(); ++c)
            out << grid().cellText(0, c);
        return out;
    }
};
