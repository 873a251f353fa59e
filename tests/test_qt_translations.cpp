// Qt's own texts come out in Russian once the start-up has loaded Qt's
// catalogue, from Qt's folder or from a copy beside the program.
#include <QApplication>
#include <QDialogButtonBox>
#include <QFile>
#include <QLibraryInfo>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTranslator>
#include <memory>

#include "entry_box.h"
#include "qt_translations.h"

namespace {

// The texts of the entry box's right-click menu, without the "&" marks.
QStringList contextMenuTexts() {
    EntryBox box;
    box.setText(QStringLiteral("текст"));
    box.selectAll();
    const std::unique_ptr<QMenu> menu(box.createStandardContextMenu());
    QStringList texts;
    for (const QAction* action : menu->actions()) {
        if (!action->isSeparator())
            texts << action->text().remove(QLatin1Char('&')).section(QLatin1Char('\t'), 0, 0);
    }
    return texts;
}

QString cancelText() {
    // The caption of the standard Cancel button is text that Qt translates itself, so it shows
    // which catalogue is in effect.
    QDialogButtonBox buttons(QDialogButtonBox::Cancel);
    return buttons.button(QDialogButtonBox::Cancel)->text();
}

}  // namespace

class TestQtTranslations : public QObject {
    Q_OBJECT

  private slots:
    void startUpLoadsQtsCatalogue();
    void catalogueBesideTheProgram_data();
    void catalogueBesideTheProgram();
};

// The order matters. The English texts are read first, then the catalogue is installed, then the
// Russian texts are read, and finally the catalogue is removed to bring the English back.
void TestQtTranslations::startUpLoadsQtsCatalogue() {
    const QStringList english = contextMenuTexts();
    QVERIFY(english.contains(QStringLiteral("Copy")));
    // installQtRussian returns the installed translator, or null if it found none. The caller owns
    // it and deletes it after removing it.
    QTranslator* translator = installQtRussian(*qApp);
    QVERIFY2(translator, "Qt's Russian catalogue was not found");
    const QStringList russian = contextMenuTexts();
    // An equal count shows that translating replaced the menu's texts without adding or dropping
    // entries.
    QCOMPARE(russian.size(), english.size());
    QVERIFY2(russian.contains(QStringLiteral("Копировать")), qPrintable(russian.join(", ")));
    QVERIFY2(russian.contains(QStringLiteral("Вставить")), qPrintable(russian.join(", ")));
    QCOMPARE(cancelText(), QStringLiteral("Отмена"));
    QCoreApplication::removeTranslator(translator);
    delete translator;
    QCOMPARE(cancelText(), QStringLiteral("Cancel"));
}

void TestQtTranslations::catalogueBesideTheProgram_data() {
    // Each row names the file the catalogue is copied to in the deployed folder.
    QTest::addColumn<QString>("copiedAs");  // empty: no catalogue in the folder
    QTest::newRow("qtbase_ru.qm") << "qtbase_ru.qm";
    QTest::newRow("combined qt_ru.qm") << "qt_ru.qm";
    QTest::newRow("none") << "";
}

void TestQtTranslations::catalogueBesideTheProgram() {
    QFETCH(QString, copiedAs);
    QTemporaryDir empty;
    QTemporaryDir deployed;
    if (!copiedAs.isEmpty()) {
        QVERIFY(QFile::copy(
            QLibraryInfo::path(QLibraryInfo::TranslationsPath) + QStringLiteral("/qtbase_ru.qm"),
            deployed.filePath(copiedAs)));
    }
    // The empty folder is searched first, so the catalogue is found only by going on to the next
    // folder.
    QTranslator* translator = installQtRussian(*qApp, {empty.path(), deployed.path()});
    // The translator is null exactly when nothing was copied, and then the texts stay in English.
    QCOMPARE(translator != nullptr, !copiedAs.isEmpty());
    QCOMPARE(cancelText(),
             copiedAs.isEmpty() ? QStringLiteral("Cancel") : QStringLiteral("Отмена"));
    // Removing the translator keeps the next data row from seeing the previous row's catalogue.
    if (translator) {
        QCoreApplication::removeTranslator(translator);
        delete translator;
    }
}

QTEST_MAIN(TestQtTranslations)
#include "test_qt_translations.moc"
