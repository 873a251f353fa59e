// Archive names that Windows takes for devices (CON, PRN, AUX, NUL, COM1-9,
// LPT1-9 before the first dot, any case) are refused on every system, by Save
// As and by "Загрузить архив", before the disk is touched; other names still
// work.
#include <QDir>
#include <QFile>
#include <QTest>

#include "journal_commands.h"
#include "window_fixture.h"

class TestFileNames : public QObject {
    Q_OBJECT

  private slots:
    void deviceNames_data();
    void deviceNames();
    void saveAsAndLoadRefuseDevices_data();
    void saveAsAndLoadRefuseDevices();
    void saveAsTrimsTheName_data();
    void saveAsTrimsTheName();
};

void TestFileNames::deviceNames_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("device");
    const QList<std::pair<const char*, bool>> cases = {
        {"CON", true},      {"con", true},      {"Con", true},        {"PRN", true},
        {"AUX", true},      {"NUL", true},      {"nul", true},        {"COM1", true},
        {"com5", true},     {"COM9", true},     {"LPT1", true},       {"lpt9", true},
        {"LPT1.TXT", true}, {"Aux.2009", true}, {"con.tar.gz", true}, {"NUL.", true},
        {"CON .csv", true}, {"PRN  ", true},    {"COM¹", true},       {"lpt³.x", true},
        {"CONSOLE", false}, {"CON2", false},    {"ACON", false},      {"NULL", false},
        {"COM0", false},    {"COM10", false},   {"LPT", false},       {"COM", false},
        {".CON", false},    {"2009", false},    {"C ON", false},      {" CON", false},
        {"КОН", false},     {"X.CON", false},   {"LPT1X", false},     {"COMA", false},
    };
    for (const auto& [name, device] : cases)
        QTest::newRow(name) << QString::fromUtf8(name) << device;
}

void TestFileNames::deviceNames() {
    QFETCH(QString, name);
    QFETCH(bool, device);
    QCOMPARE(isWindowsDeviceName(name), device);
    QCOMPARE(isWindowsDeviceName(name.toUpper()), device);
    // the one rule behind both commands
    QCOMPARE(isPlainFileName(name), !device);
}

void TestFileNames::saveAsAndLoadRefuseDevices_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("file");  // the archive file the name stands for
    QTest::addColumn<bool>("refused");
    QTest::newRow("con") << "con"
                         << "CON.csv" << true;
    QTest::newRow("LPT1.TXT") << "LPT1.TXT"
                              << "LPT1.TXT.csv" << true;
    QTest::newRow("Aux.2009") << "Aux.2009"
                              << "AUX.2009.csv" << true;
    QTest::newRow("com3") << "com3"
                          << "COM3.csv" << true;
    QTest::newRow("console") << "console"
                             << "CONSOLE.csv" << false;
    QTest::newRow("com10") << "com10"
                           << "COM10.csv" << false;
}

void TestFileNames::saveAsAndLoadRefuseDevices() {
    QFETCH(QString, typed);
    QFETCH(QString, file);
    QFETCH(bool, refused);
    WindowFixture f("kvelta");
    const QDir archive(f.folder.filePath(QLatin1String(kArchiveFolder)));

    f.fill({"1,2,01.01.2009,,M,N,Owner"});
    f.services.answer(typed);
    f.press("CmdSaveAs");
    if (refused) {
        QCOMPARE(f.services.messages.size(), 1);
        QCOMPARE(f.services.messages[0].text, QString::fromUtf8(kBadFileNameMessage));
        QCOMPARE(f.services.messages[0].caption, QStringLiteral("kvelta"));
        // not even the archive folder is made
        QVERIFY(!archive.exists());
    } else {
        QCOMPARE(f.services.messages.size(), 0);
        QVERIFY(QFileInfo(archive.filePath(file)).isFile());
    }

    // a file of that name on this system's disk is not read either
#ifdef Q_OS_WIN
    // Windows makes no file of a device's name: there is none to refuse
    if (refused)
        return;
#endif
    QVERIFY(QDir().mkpath(archive.path()));
    QFile onDisk(archive.filePath(file));
    QVERIFY(onDisk.open(QIODevice::WriteOnly));
    onDisk.write("from;disk;\r\n");
    onDisk.close();
    f.fill({"kept"});
    f.services.messages.clear();
    f.services.answer(typed);
    f.press("CmdZArch");
    if (refused) {
        QCOMPARE(f.services.messages.size(), 1);
        QCOMPARE(f.services.messages[0].text, QString::fromUtf8(kArchiveMissingMessage));
        QCOMPARE(f.grid().cellText(1, 0), QStringLiteral("kept"));
        // the wait pointer never came on: nothing was tried
        QVERIFY(f.services.pointerLog.isEmpty());
    } else {
        QCOMPARE(f.services.messages.size(), 0);
        QCOMPARE(f.grid().cellText(1, 0), QStringLiteral("from"));
    }
}

void TestFileNames::saveAsTrimsTheName_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("file");  // empty: refused
    QTest::newRow("leading space") << " 2009"
                                   << "2009.csv";
    QTest::newRow("spaces at both ends") << "  архив 2009  "
                                         << "АРХИВ 2009.csv";
    QTest::newRow("inner spaces kept") << "2009  old"
                                       << "2009  OLD.csv";
    QTest::newRow("trailing dot") << "2009."
                                  << "";
    QTest::newRow("dot and spaces") << "2009 . "
                                    << "";
    QTest::newRow("two dots") << "2009.."
                              << "";
}

// Windows keeps no name that ends in a dot or a space: such a Save As would
// write a file that no later load of the same name finds.
void TestFileNames::saveAsTrimsTheName() {
    QFETCH(QString, typed);
    QFETCH(QString, file);
    WindowFixture f("kvelta");
    const QDir archive(f.folder.filePath(QLatin1String(kArchiveFolder)));
    f.fill({"1,2,01.01.2009,,M,N,Owner"});
    f.services.answer(typed);
    f.press("CmdSaveAs");
    if (file.isEmpty()) {
        QCOMPARE(f.services.messages.size(), 1);
        QCOMPARE(f.services.messages[0].text, QString::fromUtf8(kNameEndsInDotMessage));
        QVERIFY(!archive.exists());
        return;
    }
    QVERIFY(f.services.messages.isEmpty());
    QCOMPARE(archive.entryList(QDir::Files), QStringList{file});
    // and a load finds it under the name as typed
    f.fill({"other"});
    f.services.answer(typed);
    f.press("CmdZArch");
    QCOMPARE(f.grid().cellText(1, 0), QStringLiteral("1"));
}

QTEST_MAIN(TestFileNames)
#include "test_file_names.moc"
