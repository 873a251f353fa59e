// Renders both programs' real windows, each with a small sample journal
// loaded, into PNG files in the folder given as the only argument
// (kvelta.png, dorvik.png), and kvelta's window beside its search window
// with the results of a search over the journal and two archive years
// (search.png). Run with QT_QPA_PLATFORM=offscreen.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPainter>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>
#include <cstdio>

#include "cp1251.h"
#include "dorvik_program.h"
#include "entry_box.h"
#include "grid_view.h"
#include "kvelta_program.h"
#include "qt_services.h"
#include "search_window.h"

namespace {

// A few records of each journal; block dates are left to kvelta's own pass.
const char* const kKveltaRows[] = {
    "0412003318;1150762405;14.01.2009;;ЭКР 2102К;00274136;ООО «Альфа-Сервис»;",
    "0412007743;1150762617;22.01.2009;;Меркурий-115К;00316629;ИП Сидоров А. В.;",
    "0412011052;1150763004;03.02.2009;;ЭЛВЕС-МК;00198774;ЗАО «Торговый дом Восток»;",
    "0412013390;1150763288;17.02.2009;;АМС-100К;00422015;ООО «Хлеб да соль»;",
    "0412019921;1150763791;05.03.2009;;Меркурий-115К;00316980;ИП Кузнецова Е. П.;",
    "0412024407;1150764102;19.03.2009;;ЭКР 2102К;00275512;ООО «Книжный мир»;",
    "0412030086;1150764655;02.04.2009;;ПРИМ-08ТК;00087321;МУП «Городской рынок»;",
};

const char* const kDorvikRows[] = {
    "101;ООО «Альфа-Сервис»;ул. Ленина, 12;7701234567;ЭКР 2102К;00274136;;;;оплачен;Петров;"
    "14.01.2009;31.12.2009;да;",
    "102;ИП Сидоров А. В.;пр. Мира, 45;7702345678;Меркурий-115К;00316629;;;ремонт 02.2009;"
    "оплачен;Иванов;22.01.2009;31.12.2009;;",
    "103;ЗАО «Торговый дом Восток»;ул. Садовая, 3;7703456789;ЭЛВЕС-МК;00198774;;;;"
    "долг;Петров;03.02.2009;31.12.2009;;",
    "104;ООО «Хлеб да соль»;ул. Заводская, 8;7704567890;АМС-100К;00422015;;;;оплачен;"
    "Смирнов;17.02.2009;31.12.2009;да;",
    "105;ИП Кузнецова Е. П.;ул. Полевая, 21;7705678901;Меркурий-115К;00316980;;;;"
    "оплачен;Иванов;05.03.2009;31.12.2009;;",
};

// Two archive years for the search.
const char* const kKvelta2008Rows[] = {
    "0412001187;1150761033;11.02.2008;01.04.2009;ЭКР 2102К;00273301;ООО «Хлеб да соль»;",
    "0412002254;1150761290;25.03.2008;01.05.2009;Меркурий-115К;00315512;ИП Фёдоров Ю. Я.;",
};
const char* const kKvelta2007Rows[] = {
    "0411098810;1150759925;14.05.2007;01.07.2008;ЭКР 2102К;00271008;ООО «Хлеб да соль»;",
    "0411099402;1150760012;30.05.2007;01.07.2008;АМС-100К;00421177;МУП «Городской рынок»;",
};

bool writeJournal(const QString& path, const auto& rows) {
    QByteArray bytes;
    for (const char* row : rows) {
        bytes += cp1251::encodeLossy(QString::fromUtf8(row));
        bytes += "\r\n";
    }
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

bool shoot(JournalWindow& window, int column, const QString& file) {
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return false;
    // load the current journal, then click a cell so the entry box shows it
    window.button(QStringLiteral("CmdZagruz"))->click();
    GridView* view = window.gridView();
    view->scrollTo(window.grid().index(0, 0));
    const QModelIndex cell = window.grid().index(0, column);
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(cell).center());
    QTest::qWait(50);
    return window.grab().save(file, "PNG");
}

// kvelta with its journal loaded and the search window beside it, showing
// what a search for a firm's name found in every year.
bool shootSearch(JournalWindow& window, const QString& file) {
    window.show();
    if (!QTest::qWaitForWindowExposed(&window))
        return false;
    window.button(QStringLiteral("CmdZagruz"))->click();
    window.openSearchWindow();
    SearchWindow* search = window.searchWindow();
    if (!search || !QTest::qWaitForWindowExposed(search))
        return false;
    search->resize(560, window.height());
    search->queryField()->setText(QStringLiteral("хлеб да"));
    search->startSearch();
    if (!QTest::qWaitFor([&] { return !search->search().isRunning(); }, 10000))
        return false;
    // the first result opened: its cell current in the grid
    search->resultList()->selectRow(0);
    search->resultList()->setFocus();
    emit search->openRequested(0);
    QTest::qWait(50);
    const QPixmap main = window.grab();
    const QPixmap side = search->grab();
    constexpr int kGap = 8;
    QPixmap both(main.width() + kGap + side.width(), std::max(main.height(), side.height()));
    both.fill(Qt::white);
    QPainter painter(&both);
    painter.drawPixmap(0, 0, main);
    painter.drawPixmap(main.width() + kGap, 0, side);
    painter.end();
    return both.save(file, "PNG");
}

}  // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::fputs("usage: take_screenshots FOLDER\n", stderr);
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    QTemporaryDir folder;
    if (!folder.isValid() ||
        !writeJournal(folder.filePath(kveltaProfile().dataFile), kKveltaRows) ||
        !writeJournal(folder.filePath(dorvikProfile().dataFile), kDorvikRows) ||
        !QDir(folder.path()).mkdir(QStringLiteral("Archive")) ||
        !writeJournal(folder.filePath(QStringLiteral("Archive/2008.csv")), kKvelta2008Rows) ||
        !writeJournal(folder.filePath(QStringLiteral("Archive/2007.csv")), kKvelta2007Rows)) {
        std::fputs("cannot write the sample journals\n", stderr);
        return 1;
    }
    QtServices services(folder.path());
    bool ok = shoot(*makeKveltaWindow(services), 1, out.filePath(QStringLiteral("kvelta.png")));
    ok = shoot(*makeDorvikWindow(services), 0, out.filePath(QStringLiteral("dorvik.png"))) && ok;
    ok = shootSearch(*makeKveltaWindow(services), out.filePath(QStringLiteral("search.png"))) && ok;
    if (!ok) {
        std::fputs("cannot render the windows\n", stderr);
        return 1;
    }
    return 0;
}
