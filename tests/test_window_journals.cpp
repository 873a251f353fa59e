// What the window knows of the journal it shows, through the real window:
// an archive in the grid is saved into its own file and never over the
// current journal unasked; a name that finds no archive changes nothing; the
// caption names the journal shown; the entry box keeps its own undo while it
// holds unsent text; a journal opened read-only offers no save that must
// fail; the recovery copy is written, offered at start and removed, into the
// user's data folder while the journal folder cannot be written, and one
// that another window keeps its changes in is left alone; a command that
// runs out of memory leaves the grid as it was.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTimer>
#include <QUrl>
#include <cerrno>

#include "cp1251.h"
#include "file_operations.h"
#include "grid_history.h"
#include "journal_commands.h"
#include "journal_lock.h"
#include "patience.h"
#include "recovery_copy.h"
#include "test_files.h"
#include "window_fixture.h"

#ifdef Q_OS_LINUX
#include <malloc.h>
#include <sys/resource.h>
#endif

namespace {

// Last year's kvelta rows: the second has no block date yet, which a click's
// pass fills in.
const char* const kKveltaArchive =
    "100;R-1;05.06.2008;01.08.2009;Нева;12;Лютик;\r\n"
    "200;R-2;10.10.2008;;Ока;13;Василёк;\r\n";
const char* const kKveltaCurrent = "300;R-3;01.02.2020;01.04.2021;Ока;11;Ромашка;\r\n";
const char* const kDorvikArchive = "1;Альфа;Москва;\r\n";
const char* const kDorvikCurrent = "2;Бета;Тверь;\r\n";

struct Fixture : WindowFixture {
    QString program;
    QString current;
    QString archive;
    QByteArray currentBytes;
    QByteArray archiveBytes;

    explicit Fixture(const QString& program) : WindowFixture(program) {
        this->program = program;
        const bool kvelta = program == QLatin1String("kvelta");
        current = currentJournalPath(window->profile(), services);
        archive = folder.filePath(QStringLiteral("Archive/2009.csv"));
        currentBytes = win1251(kvelta ? kKveltaCurrent : kDorvikCurrent);
        archiveBytes = win1251(kvelta ? kKveltaArchive : kDorvikArchive);
        writeFile(current, currentBytes);
        writeFile(archive, archiveBytes);
        // the program starts with its journals already on disk
        window = kvelta ? makeKveltaWindow(services) : makeDorvikWindow(services);
        window->show();
        QApplication::setActiveWindow(window.get());
        if (!QTest::qWaitForWindowActive(window.get(), kPatienceMs))
            qWarning("window not active");
    }
    // Sets the time from the first unsaved change to the recovery copy and
    // returns the window's timer that keeps it: its own timer of that
    // interval.
    QTimer* recoveryTimer(int milliseconds) {
        window->setRecoveryInterval(milliseconds);
        const QList<QTimer*> timers =
            window->findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
        for (QTimer* timer : timers) {
            if (timer->interval() == milliseconds)
                return timer;
        }
        return nullptr;
    }
    QString caption() const { return window->windowTitle(); }
    bool unsaved() const { return caption().endsWith(QStringLiteral(" *")); }
    void loadArchive(const QString& name = QStringLiteral("2009")) {
        services.answer(name);
        press("CmdZArch");
    }
    void writeCell(int r, int c, const QString& text) {
        clickCell(r, c);
        entry()->setText(text);
        press("CmdEdit");
    }
    QStringList backups() const {
        return QDir(folder.filePath(QStringLiteral("Backup")))
            .entryList({QStringLiteral("*.20*.csv")}, QDir::Files);
    }
    QString recoveryOf(const QString& journal) const { return recoveryCopyPath(journal, services); }

    // The program started again in the same folder, with boxes of its own:
    // beside this window, or the next start once it is gone (window.reset()
    // ends it as a killed program ends).
    struct Start {
        Start(const QString& folder, const QString& program)
            : services(folder),
              window(program == QLatin1String("dorvik") ? makeDorvikWindow(services)
                                                        : makeKveltaWindow(services)) {
            window->show();
        }
        ScriptedServices services;
        std::unique_ptr<JournalWindow> window;
    };
    std::unique_ptr<Start> startAgain() const {
        return std::make_unique<Start>(folder.path(), program);
    }
    // A start that offers the recovery copies it finds, as the program's
    // start does: picks answer its questions in turn, replies the «Удалить»
    // asked once more.
    std::unique_ptr<Start> startOffering(const QList<int>& picks,
                                         const QList<bool>& replies = {}) const {
        std::unique_ptr<Start> start = startAgain();
        for (const int pick : picks)
            start->services.pick(pick);
        for (const bool reply : replies)
            start->services.reply(reply);
        start->window->offerRecovery();
        return start;
    }
};

// A recovery copy as a killed run leaves it: newer than its journal.
void leaveCopy(const QString& path, const QByteArray& bytes) {
    QVERIFY(writeFile(path, bytes));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(60),
                             QFileDevice::FileModificationTime));
}

// Scripted boxes of a program told to end while a box is open: the box
// closes as the program's end closes it, with no button pressed.
struct EndingServices : ScriptedServices {
    using ScriptedServices::ScriptedServices;
    JournalWindow* window = nullptr;
    int choose(const QString& text, const QString& caption, const QStringList& buttons,
               int defaultButton) override {
        const int chosen = ScriptedServices::choose(text, caption, buttons, defaultButton);
        if (!window)
            return chosen;
        window->endNow();
        return int(buttons.size()) - 1;
    }
};

// The file operations of a computer whose shared journal folder has gone
// away (its server stopped): everything under the folder fails as a
// vanished share does; elsewhere the real operations. While it lives it
// stands in for the real ones.
class GoneFolderOperations final : public FileOperations {
  public:
    explicit GoneFolderOperations(const QString& folder)
        : real_(realFileOperations()), folder_(QDir(folder).absolutePath() + QLatin1Char('/')) {
        setFileOperations(this);
    }
    ~GoneFolderOperations() override { setFileOperations(nullptr); }
    GoneFolderOperations(const GoneFolderOperations&) = delete;
    GoneFolderOperations& operator=(const GoneFolderOperations&) = delete;

    std::unique_ptr<NewFile> create(const QString& path, QString* error) override {
        if (!gone(path))
            return real_.create(path, error);
        if (error)
            *error = qt_error_string(EIO);
        return nullptr;
    }
    bool clone(const QString& source, NewFile& target) override {
        return !gone(source) && real_.clone(source, target);
    }
    bool rename(const QString& from, const QString& to) override {
        return !gone(from) && !gone(to) && real_.rename(from, to);
    }
    bool exchange(const QString& a, const QString& b) override {
        return !gone(a) && !gone(b) && real_.exchange(a, b);
    }
    bool replaceKeeping(const QString& from, const QString& to, const QString& kept) override {
        return !gone(from) && !gone(to) && !gone(kept) && real_.replaceKeeping(from, to, kept);
    }
    bool remove(const QString& path) override { return !gone(path) && real_.remove(path); }
    bool makeFolder(const QString& path) override { return !gone(path) && real_.makeFolder(path); }
    bool syncFolder(const QString& folder) override {
        return !gone(folder) && real_.syncFolder(folder);
    }

  private:
    bool gone(const QString& path) const {
        if (!QFileInfo(path).absoluteFilePath().startsWith(folder_))
            return false;
        errno = EIO;
        return true;
    }
    FileOperations& real_;
    QString folder_;
};

// Everything of the grid's data a command may change.
QStringList cellsOf(const GridModel& grid) {
    QStringList lines;
    for (int r = 0; r < grid.rows(); ++r) {
        QStringList cells;
        for (int c = 0; c < grid.cols(); ++c)
            cells << grid.cellText(r, c);
        lines << cells.join(QLatin1Char('|'));
    }
    return lines;
}

}  // namespace

class TestWindowJournals : public QObject {
    Q_OBJECT

  private slots:
    // first, before other tests leave memory that the process keeps mapped
    void outOfMemoryLeavesTheGrid();
    void archiveIsSavedIntoItself_data();
    void archiveIsSavedIntoItself();
    void saveOverCurrentAsksWhenGridHoldsArchive_data();
    void saveOverCurrentAsksWhenGridHoldsArchive();
    void archiveOnlyCopyAsksWhenJournalChangedSinceStart_data();
    void archiveOnlyCopyAsksWhenJournalChangedSinceStart();
    void missingArchiveChangesNothing_data();
    void missingArchiveChangesNothing();
    void captionNamesTheJournal_data();
    void captionNamesTheJournal();
    void entryBoxUndoesItsOwnTyping();
    void readOnlyOffersNoFailingSave_data();
    void readOnlyOffersNoFailingSave();
    void readOnlyFolderOffersNoSaveAtAll();
    void loadWhileASaveOnAShareRenamesIsWhole();
    void recoveryCopyIsWrittenAndRemoved_data();
    void recoveryCopyIsWrittenAndRemoved();
    void recoveryCopyIsOffered_data();
    void recoveryCopyIsOffered();
    void recoveryCopyIsOfferedWhenItDiffers_data();
    void recoveryCopyIsOfferedWhenItDiffers();
    void recoveryCopyGoesOnlyOnDelete_data();
    void recoveryCopyGoesOnlyOnDelete();
    void copyGoesToTheUserFolderWhileTheFolderIsGone_data();
    void copyGoesToTheUserFolderWhileTheFolderIsGone();
    void copyOfAHolderThatDiedIsOfferedOnLoad();
    void copyGoesWhenTheChangesAreUndone();
    void archiveCopyIsOfferedWhenTheArchiveIsGone();
    void archiveNamedAsTheJournalKeepsItsOwnCopy();
    void archivesKeepBackupsOfTheirOwn_data();
    void archivesKeepBackupsOfTheirOwn();
    void loadClearsAnArchivesInterruptedBackup_data();
    void loadClearsAnArchivesInterruptedBackup();
    void restoredCopyAsksWhenTheJournalChangedBeforeTheCrash();
    void unsentTextIsAChange_data();
    void unsentTextIsAChange();
    void copyNotYetOfferedIsOfferedOnItsLoad();
    void recoveryCopyOfAnotherWindowIsLeftAlone_data();
    void recoveryCopyOfAnotherWindowIsLeftAlone();
    void gridNoLoadFilledKeepsNoCopyOfAHeldJournal();
    void unloadedGridComesBackAsATable();
    void sessionEnd_data();
    void sessionEnd();
};

void TestWindowJournals::archiveIsSavedIntoItself_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("edit");
    QTest::addColumn<int>("pick");  // the answer to the question on Выход
    QTest::newRow("kvelta, a click only") << "kvelta" << false << 0;
    QTest::newRow("kvelta, edited, Сохранить") << "kvelta" << true << 0;
    QTest::newRow("dorvik, edited, Сохранить") << "dorvik" << true << 0;
    QTest::newRow("dorvik, edited, Не сохранять") << "dorvik" << true << 1;
}

// Looking at last year and leaving with Return never replaces this year.
void TestWindowJournals::archiveIsSavedIntoItself() {
    QFETCH(QString, program);
    QFETCH(bool, edit);
    QFETCH(int, pick);
    Fixture f(program);
    f.loadArchive();
    f.clickCell(1, 1);
    if (program == "kvelta") {
        // the click's block-date pass fills row 2, and that alone is no change
        QCOMPARE(f.grid().cellText(2, 3), QStringLiteral("01.12.2009"));
        QVERIFY(!f.unsaved());
    }
    if (edit)
        f.writeCell(1, 1, QStringLiteral("правка"));
    QCOMPARE(f.unsaved(), edit);
    f.services.pick(pick);
    f.press("CmdProd");

    QCOMPARE(contents(f.current), f.currentBytes);
    QVERIFY(!f.window->isVisible());
    if (!edit) {
        QVERIFY(f.services.choices.isEmpty());
        QCOMPARE(contents(f.archive), f.archiveBytes);
        return;
    }
    QCOMPARE(f.services.choices.size(), 1);
    QCOMPARE(f.services.choices[0].text, QStringLiteral("Сохранить изменения в архиве 2009?"));
    QCOMPARE(f.services.choices[0].buttons, (QStringList{"Сохранить", "Не сохранять", "Отмена"}));
    QCOMPARE(f.services.choices[0].defaultButton, 0);
    if (pick == 0) {
        QVERIFY(contents(f.archive).contains(win1251("правка")));
        // the archive's old bytes are kept as its backup
        QCOMPARE(f.backups().size(), 1);
        QVERIFY(f.backups()[0].startsWith(QStringLiteral("Archive.2009.")));
    } else {
        QCOMPARE(contents(f.archive), f.archiveBytes);
        QVERIFY(f.backups().isEmpty());
    }
}

void TestWindowJournals::saveOverCurrentAsksWhenGridHoldsArchive_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("write");
    QTest::newRow("kvelta, Отмена") << "kvelta" << false;
    QTest::newRow("kvelta, Записать") << "kvelta" << true;
    QTest::newRow("dorvik, Отмена") << "dorvik" << false;
    QTest::newRow("dorvik, Записать") << "dorvik" << true;
}

// «Сохранить изменения» keeps writing the current journal, but not unasked.
void TestWindowJournals::saveOverCurrentAsksWhenGridHoldsArchive() {
    QFETCH(QString, program);
    QFETCH(bool, write);
    Fixture f(program);
    f.loadArchive();
    f.services.reply(write);
    f.press("CmdSave");
    QCOMPARE(f.services.questions.size(), 1);
    const QString journal = f.window->profile().dataFile;
    QCOMPARE(f.services.questions[0].text,
             QStringLiteral("В таблице архив 2009, а не журнал текущего года. Записать его "
                            "поверх %1?")
                 .arg(journal));
    QCOMPARE(f.services.questions[0].accept, QStringLiteral("Записать"));
    QCOMPARE(f.services.questions[0].cancel, QStringLiteral("Отмена"));
    const QString caption = f.window->profile().caption;
    if (!write) {
        QCOMPARE(contents(f.current), f.currentBytes);
        QCOMPARE(f.caption(), caption + QStringLiteral(" — архив 2009"));
        return;
    }
    QCOMPARE(contents(f.current).left(12), f.archiveBytes.left(12));
    QCOMPARE(contents(f.archive), f.archiveBytes);
    // the grid is now what the current journal holds: the next save asks nothing
    QCOMPARE(f.caption(), caption + QStringLiteral(" — текущий год"));
    f.press("CmdSave");
    QCOMPARE(f.services.questions.size(), 1);
}

// A copy that never read the current journal still notices that another
// program wrote it after this copy started.
void TestWindowJournals::archiveOnlyCopyAsksWhenJournalChangedSinceStart_data() {
    QTest::addColumn<bool>("archive");  // the grid shows an archive; else no load filled it
    QTest::newRow("archive") << true;
    QTest::newRow("grid no load filled") << false;
}

void TestWindowJournals::archiveOnlyCopyAsksWhenJournalChangedSinceStart() {
    QFETCH(bool, archive);
    Fixture f("dorvik");
    const QByteArray other = "written;by;another;copy;\r\n";
    QVERIFY(changeBehindTheWindow(f.current, other));
    if (archive) {
        f.loadArchive();
        f.services.reply(true);  // write the archive over the current journal
    } else {
        f.writeCell(1, 1, QStringLiteral("одна строка"));
    }
    f.services.reply(false);  // but not over what the other copy wrote
    f.press("CmdSave");
    QCOMPARE(f.services.questions.size(), archive ? 2 : 1);
    QCOMPARE(f.services.questions.last().text,
             QStringLiteral("Файл dorvik.csv изменён другой программой после загрузки. "
                            "Записать поверх?"));
    QCOMPARE(contents(f.current), other);
}

void TestWindowJournals::missingArchiveChangesNothing_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("typo") << "2099";
    QTest::newRow("not a file name") << "20*9";
}

// A typo after unsaved edits: no question, the edits and their history stay.
void TestWindowJournals::missingArchiveChangesNothing() {
    QFETCH(QString, name);
    Fixture f("dorvik");
    f.press("CmdZagruz");
    f.writeCell(1, 1, QStringLiteral("правка"));
    const QStringList before = cellsOf(f.grid());
    f.loadArchive(name);
    QVERIFY(f.services.choices.isEmpty());
    QCOMPARE(f.services.messages.size(), 1);
    QCOMPARE(f.services.messages[0].text, QString::fromUtf8(kArchiveMissingMessage));
    QCOMPARE(cellsOf(f.grid()), before);
    QVERIFY(f.unsaved());
    QVERIFY(f.window->history().canUndo());
    QCOMPARE(f.caption(), QStringLiteral("База договоров ЦТО ККМ — текущий год *"));
    f.press("CmdSave");
    QVERIFY(contents(f.current).contains(win1251("правка")));
}

void TestWindowJournals::captionNamesTheJournal_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QString>("steps");  // a: load the archive, c: the current journal, e: edit
    QTest::addColumn<QString>("caption");
    QTest::newRow("kvelta at start") << "kvelta"
                                     << ""
                                     << "Журнал учета ЭКЛЗ";
    QTest::newRow("kvelta archive") << "kvelta"
                                    << "a"
                                    << "Журнал учета ЭКЛЗ — архив 2009";
    QTest::newRow("kvelta archive edited") << "kvelta"
                                           << "ae"
                                           << "Журнал учета ЭКЛЗ — архив 2009 *";
    QTest::newRow("kvelta current") << "kvelta"
                                    << "c"
                                    << "Журнал учета ЭКЛЗ — текущий год";
    QTest::newRow("dorvik current") << "dorvik"
                                    << "c"
                                    << "База договоров ЦТО ККМ — текущий год";
    QTest::newRow("dorvik current edited") << "dorvik"
                                           << "ce"
                                           << "База договоров ЦТО ККМ — текущий год *";
    QTest::newRow("dorvik archive then current") << "dorvik"
                                                 << "ac"
                                                 << "База договоров ЦТО ККМ — текущий год";
}

void TestWindowJournals::captionNamesTheJournal() {
    QFETCH(QString, program);
    QFETCH(QString, steps);
    QFETCH(QString, caption);
    Fixture f(program);
    for (const QChar step : steps) {
        if (step == u'a')
            f.loadArchive();
        else if (step == u'c')
            f.press("CmdZagruz");
        else
            f.writeCell(1, 1, QStringLiteral("правка"));
    }
    QCOMPARE(f.caption(), caption);
}

// dorvik: «Новое1» and «Ввод» in row 1, then typing in row 2 without «Ввод»:
// Ctrl+Z takes back the typing, not row 1.
void TestWindowJournals::entryBoxUndoesItsOwnTyping() {
    Fixture f("dorvik");
    f.press("CmdZagruz");
    f.writeCell(1, 0, QStringLiteral("Новое1"));
    f.press("CmdAddS");
    f.clickCell(2, 1);
    f.entry()->setFocus();
    f.entry()->selectAll();
    WindowFixture::type(f.entry(), QStringLiteral("НЕ ОТПРАВЛЕНО"));
    QCOMPARE(f.entry()->text(), QStringLiteral("НЕ ОТПРАВЛЕНО"));

    QTest::keyClick(f.entry(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(f.grid().cellText(1, 0), QStringLiteral("Новое1"));
    QCOMPARE(f.grid().rows(), 3);
    QCOMPARE(f.entry()->text(), QString());
    // and Ctrl+Y brings the typing back
    QTest::keyClick(f.entry(), Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(f.entry()->text(), QStringLiteral("НЕ ОТПРАВЛЕНО"));
    QCOMPARE(f.grid().rows(), 3);

    // once nothing is unsent, the keys go to the grid's history
    QTest::keyClick(f.entry(), Qt::Key_Z, Qt::ControlModifier);
    QTest::keyClick(f.entry(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(f.grid().rows(), 2);  // the added row went
    QTest::keyClick(f.entry(), Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(f.grid().cellText(1, 0), QStringLiteral("2"));
    QTest::keyClick(f.entry(), Qt::Key_Y, Qt::ControlModifier);
    QCOMPARE(f.grid().cellText(1, 0), QStringLiteral("Новое1"));
}

void TestWindowJournals::readOnlyOffersNoFailingSave_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("buttons");
    QTest::addColumn<int>("defaultButton");
    QTest::newRow("kvelta") << "kvelta" << QStringList{"Сохранить как…", "Не сохранять", "Отмена"}
                            << 0;
    QTest::newRow("dorvik") << "dorvik" << QStringList{"Не сохранять", "Отмена"} << 1;
}

// A second copy of the same journal reads it only.
void TestWindowJournals::readOnlyOffersNoFailingSave() {
    QFETCH(QString, program);
    QFETCH(QStringList, buttons);
    QFETCH(int, defaultButton);
    Fixture f(program);
    f.press("CmdZagruz");
    const auto start = f.startAgain();
    auto& [secondServices, second] = *start;
    QTest::mouseClick(second->button(QStringLiteral("CmdZagruz")), Qt::LeftButton);
    const QString caption = second->profile().caption;
    QCOMPARE(second->windowTitle(), caption + QStringLiteral(" — текущий год — только чтение"));
    second->grid().setRow(1);
    second->grid().setCol(1);
    second->entryBox()->setText(QStringLiteral("правка"));
    QTest::mouseClick(second->button(QStringLiteral("CmdEdit")), Qt::LeftButton);
    QCOMPARE(second->windowTitle(), caption + QStringLiteral(" — текущий год — только чтение *"));

    secondServices.pick(buttons.size() - 1);  // Отмена
    second->close();
    QVERIFY(second->isVisible());
    QCOMPARE(secondServices.choices.size(), 1);
    QCOMPARE(secondServices.choices[0].buttons, buttons);
    QCOMPARE(secondServices.choices[0].defaultButton, defaultButton);
    QVERIFY(secondServices.choices[0].text.contains(QStringLiteral("только для чтения")));
    if (program == "kvelta") {
        // «Сохранить как…» saves into an archive, and the window closes
        secondServices.pick(0);
        secondServices.answer(QStringLiteral("копия"));
        second->close();
        QVERIFY(!second->isVisible());
        QVERIFY(contents(f.folder.filePath(QStringLiteral("Archive/КОПИЯ.csv")))
                    .contains(win1251("правка")));
    }
    QCOMPARE(contents(f.current), f.currentBytes);
}

// The holder's save on a file share whose client removes the journal before
// it renames the new one: a second copy's load in that moment reads the new
// journal whole, never an empty one.
void TestWindowJournals::loadWhileASaveOnAShareRenamesIsWhole() {
    Fixture f("kvelta");
    f.press("CmdZagruz");
    QVERIFY(QFile::rename(f.current, f.current + QStringLiteral(".saved")));
    const auto start = f.startAgain();
    const auto& second = start->window;
    QTest::mouseClick(second->button(QStringLiteral("CmdZagruz")), Qt::LeftButton);
    QVERIFY(second->windowTitle().endsWith(QStringLiteral(" — только чтение")));
    QCOMPARE(second->grid().cellText(1, 0), QStringLiteral("300"));
    QCOMPARE(second->grid().cellText(1, 6), QStringLiteral("Ромашка"));
}

// A journal folder that cannot be written: no archive can be written either.
void TestWindowJournals::readOnlyFolderOffersNoSaveAtAll() {
    Fixture f("kvelta");
    f.services.readOnlyReason = QStringLiteral("Папку журналов сейчас нельзя изменить.");
    f.press("CmdZagruz");
    QCOMPARE(f.caption(), QStringLiteral("Журнал учета ЭКЛЗ — текущий год — только чтение"));
    QTimer* timer = f.recoveryTimer(13);
    QVERIFY(timer);
    f.writeCell(1, 1, QStringLiteral("правка"));
    // the time for a recovery copy comes and goes
    QVERIFY(timer->isActive());
    QSignalSpy due(timer, &QTimer::timeout);
    QVERIFY(due.wait(kPatienceMs));
    f.services.pick(0);  // Не сохранять
    f.window->close();
    QCOMPARE(f.services.choices.size(), 1);
    QCOMPARE(f.services.choices[0].buttons, (QStringList{"Не сохранять", "Отмена"}));
    QVERIFY(!f.window->isVisible());
    // nor is a recovery copy attempted there
    QVERIFY(!QDir(f.folder.filePath(QStringLiteral("Backup"))).exists());
    QCOMPARE(contents(f.current), f.currentBytes);
}

void TestWindowJournals::recoveryCopyIsWrittenAndRemoved_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("archive");
    QTest::addColumn<QString>("end");  // how the changes end
    QTest::newRow("kvelta, saved") << "kvelta" << false << "save";
    QTest::newRow("dorvik, saved") << "dorvik" << false << "save";
    QTest::newRow("dorvik, Не сохранять") << "dorvik" << false << "drop";
    QTest::newRow("kvelta, archive saved on Выход") << "kvelta" << true << "exit";
    QTest::newRow("dorvik, archive, Не сохранять") << "dorvik" << true << "drop";
}

void TestWindowJournals::recoveryCopyIsWrittenAndRemoved() {
    QFETCH(QString, program);
    QFETCH(bool, archive);
    QFETCH(QString, end);
    Fixture f(program);
    QTimer* timer = f.recoveryTimer(13);
    QVERIFY(timer);
    if (archive)
        f.loadArchive();
    else
        f.press("CmdZagruz");
    const QString copy = f.recoveryOf(archive ? f.archive : f.current);
    QCOMPARE(QFileInfo(copy).fileName(),
             archive ? QStringLiteral("Archive.2009.recovery.csv")
                     : QFileInfo(f.current).completeBaseName() + ".recovery.csv");
    // nothing unsaved: no copy is due
    QVERIFY(!timer->isActive());
    QVERIFY(!QFile::exists(copy));

    f.writeCell(1, 1, QStringLiteral("несохранённое"));
    QVERIFY(timer->isActive());
    // written in the background once due, under its name when complete
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(copy), kPatienceMs);
    QVERIFY(contents(copy).contains(win1251("несохранённое")));
    // the journals themselves are untouched
    QCOMPARE(contents(f.current), f.currentBytes);
    QCOMPARE(contents(f.archive), f.archiveBytes);

    if (end == "save") {
        f.press("CmdSave");
    } else if (end == "drop") {
        f.services.pick(1);
        f.press("CmdProd");
    } else {
        f.services.pick(0);
        f.press("CmdProd");
    }
    QVERIFY(!QFile::exists(copy));
    // a clean exit leaves nothing either
    f.window->close();
    QVERIFY(!QFile::exists(copy));
    QCOMPARE(QDir(QFileInfo(copy).absolutePath()).entryList({"*.recovery.csv*"}, QDir::Files),
             QStringList());
}

void TestWindowJournals::recoveryCopyIsOffered_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("archive");
    QTest::addColumn<bool>("restore");
    QTest::newRow("kvelta, Восстановить") << "kvelta" << false << true;
    QTest::newRow("dorvik, Восстановить") << "dorvik" << false << true;
    QTest::newRow("dorvik, Удалить") << "dorvik" << false << false;
    QTest::newRow("kvelta, archive, Восстановить") << "kvelta" << true << true;
}

// A copy left by a run that was killed: at the next start the user chooses.
void TestWindowJournals::recoveryCopyIsOffered() {
    QFETCH(QString, program);
    QFETCH(bool, archive);
    QFETCH(bool, restore);
    QString copy;
    QByteArray journalBytes;
    {
        Fixture first(program);
        if (archive)
            first.loadArchive();
        else
            first.press("CmdZagruz");
        first.writeCell(1, 1, QStringLiteral("несохранённое"));
        QVERIFY(first.window->writeRecoveryCopyNow());
        copy = first.window->recoveryCopy();
        QVERIFY(QFile::exists(copy));
        journalBytes = contents(archive ? first.archive : first.current);
        // the next start in the same folder, as after a crash: the first
        // window is gone without closing
        first.folder.setAutoRemove(false);
        const QString path = first.folder.path();
        first.window.reset();

        // «Удалить» asked once more
        const auto next = first.startOffering({restore ? 0 : 1}, {true});
        auto& [services, window] = *next;
        const QString journalName =
            archive ? QStringLiteral("2009.csv") : window->profile().dataFile;
        QCOMPARE(services.choices.size(), 1);
        QVERIFY2(services.choices[0].text.startsWith(
                     QStringLiteral("Найдена несохранённая копия журнала %1 от ").arg(journalName)),
                 qPrintable(services.choices[0].text));
        QVERIFY(services.choices[0].text.endsWith(QStringLiteral(". Восстановить?")));
        QCOMPARE(services.choices[0].buttons,
                 (QStringList{"Восстановить", "Удалить", "Не сейчас"}));
        const QString journal =
            archive ? path + "/Archive/2009.csv" : currentJournalPath(window->profile(), services);
        // nothing is written over the journal without a save
        QCOMPARE(contents(journal), journalBytes);
        if (!restore) {
            QVERIFY(!QFile::exists(copy));
            QCOMPARE(window->windowTitle(), window->profile().caption);
        } else {
            QCOMPARE(window->grid().cellText(1, 1), QStringLiteral("несохранённое"));
            QCOMPARE(window->windowTitle(),
                     window->profile().caption + (archive ? QStringLiteral(" — архив 2009 *")
                                                          : QStringLiteral(" — текущий год *")));
            QVERIFY(window->history().canUndo() == false);
            // the save goes into the journal the copy belongs to, and the copy goes
            if (archive)
                services.pick(0);  // «Сохранить изменения в архиве 2009?» on Выход
            else
                QTest::mouseClick(window->button(QStringLiteral("CmdSave")), Qt::LeftButton);
            window->close();
            QVERIFY(contents(journal).contains(win1251("несохранённое")));
            QVERIFY(!QFile::exists(copy));
        }
        QDir(path).removeRecursively();
    }
}

void TestWindowJournals::recoveryCopyIsOfferedWhenItDiffers_data() {
    QTest::addColumn<bool>("sameBytes");  // the copy holds the journal's bytes
    QTest::addColumn<int>("copyAge");     // seconds the copy is older than the journal
    QTest::addColumn<bool>("offered");
    QTest::newRow("newer, the journal's bytes") << true << -60 << false;
    QTest::newRow("newer, other bytes") << false << -60 << true;
    // the journal saved while the clock was ahead, or by another copy since
    QTest::newRow("older, other bytes") << false << 3600 << true;
}

// A copy is offered when it holds other bytes than its journal, whatever the
// times; the times only tell, in the question, which was written later.
void TestWindowJournals::recoveryCopyIsOfferedWhenItDiffers() {
    QFETCH(bool, sameBytes);
    QFETCH(int, copyAge);
    QFETCH(bool, offered);
    Fixture f("dorvik");
    const QString copy = f.recoveryOf(f.current);
    QVERIFY(writeFile(copy, sameBytes ? f.currentBytes : win1251("иное;\r\n")));
    const QDateTime journalTime = QDateTime::currentDateTime().addDays(1);
    for (const auto& [path, time] :
         {std::pair{f.current, journalTime}, std::pair{copy, journalTime.addSecs(-copyAge)}}) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(time, QFileDevice::FileModificationTime));
    }
    f.window->offerRecovery();
    QCOMPARE(f.services.choices.size(), offered ? 1 : 0);
    if (offered) {
        const QString text = f.services.choices[0].text;
        QCOMPARE(text.contains(QStringLiteral("Журнал сохранён позже, %1")
                                   .arg(journalTime.toString(QStringLiteral("dd.MM.yyyy HH:mm")))),
                 copyAge > 0);
        QVERIFY2(text.endsWith(QStringLiteral(" Восстановить?")), qPrintable(text));
    }
    QVERIFY(QFile::exists(copy));
}

void TestWindowJournals::recoveryCopyGoesOnlyOnDelete_data() {
    QTest::addColumn<QString>("how");  // how the question about the first copy ends
    QTest::newRow("Escape") << "Escape";
    QTest::newRow("Удалить, then Отмена") << "cancel";
    QTest::newRow("Удалить, then Удалить") << "delete";
    QTest::newRow("told to end while asked") << "end";
}

// Copies of this year and of an archive left by a killed run: each goes only
// on an explicit «Удалить», asked once more; any other end of the question,
// the program's end among them, keeps every copy for the next start.
void TestWindowJournals::recoveryCopyGoesOnlyOnDelete() {
    QFETCH(QString, how);
    Fixture f("dorvik");
    const QStringList copies = {f.recoveryOf(f.current), f.recoveryOf(f.archive)};
    for (const QString& copy : copies)
        leaveCopy(copy, "несохранённое;\r\n");
    {
        EndingServices services(f.folder.path());
        const std::unique_ptr<JournalWindow> window = makeDorvikWindow(services);
        if (how == "end") {
            // the box closes as the program's end closes it
            services.window = window.get();
        } else if (how != "Escape") {
            for (int i = 0; i < 2; ++i) {
                services.pick(1);
                services.reply(how == "delete");
            }
        }
        window->offerRecovery();
        QCOMPARE(services.choices.size(), how == "end" ? 1 : 2);
        QCOMPARE(services.choices[0].buttons,
                 (QStringList{"Восстановить", "Удалить", "Не сейчас"}));
        if (how == "delete" || how == "cancel") {
            QCOMPARE(services.questions.size(), 2);
            QVERIFY2(services.questions[0].text.startsWith(
                         QStringLiteral("Удалить несохранённые изменения от ")),
                     qPrintable(services.questions[0].text));
            QVERIFY(
                services.questions[0].text.endsWith(QStringLiteral("? Их нельзя будет вернуть.")));
            QCOMPARE(services.questions[0].cancel, QStringLiteral("Отмена"));
        } else {
            QCOMPARE(services.questions.size(), 0);
        }
        for (const QString& copy : copies)
            QCOMPARE(QFile::exists(copy), how != "delete");
        // nothing of the grid was touched either
        QCOMPARE(window->windowTitle(), window->profile().caption);
    }
    if (how == "delete")
        return;
    // the next start asks about every copy again
    const auto start = f.startOffering({});
    auto& [next, window] = *start;
    QCOMPARE(next.choices.size(), 2);
    for (const QString& copy : copies)
        QVERIFY(QFile::exists(copy));
}

void TestWindowJournals::copyGoesToTheUserFolderWhileTheFolderIsGone_data() {
    QTest::addColumn<bool>("archive");
    QTest::addColumn<bool>("back");  // the share back, and the copy written again, before the end
    QTest::addColumn<bool>("restore");
    QTest::newRow("this year, Восстановить") << false << false << true;
    QTest::newRow("this year, Удалить") << false << false << false;
    QTest::newRow("archive, Восстановить") << true << false << true;
    QTest::newRow("the share back, Восстановить") << false << true << true;
}

// The journal folder on a share whose server has gone: the recovery copy
// cannot go into its Backup, and goes into the user's data folder under a
// name of that journal folder's; once the share is back, the next copy goes
// into Backup and that one goes. The next start, the share back, offers the
// copy wherever it is; restored and saved, or deleted, it goes.
void TestWindowJournals::copyGoesToTheUserFolderWhileTheFolderIsGone() {
    QFETCH(bool, archive);
    QFETCH(bool, back);
    QFETCH(bool, restore);
    QStandardPaths::setTestModeEnabled(true);
    const QString data = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    QVERIFY(!data.isEmpty());
    QDir(data + QStringLiteral("/Recovery")).removeRecursively();
    Fixture first("kvelta");
    const QString path = first.folder.path();
    const QString journal = archive ? first.archive : first.current;
    const QString copy = first.recoveryOf(journal);
    const QString local = localRecoveryCopyPath(copy);
    QVERIFY(local.startsWith(data + QStringLiteral("/Recovery/")));
    // the name says which journal folder it belongs to
    QVERIFY2(QUrl::fromPercentEncoding(local.toUtf8()).contains(path), qPrintable(local));
    QCOMPARE(sharedRecoveryCopyPath(local), copy);
    QVERIFY(first.recoveryTimer(13));
    if (archive)
        first.loadArchive();
    else
        first.press("CmdZagruz");
    {
        GoneFolderOperations gone(path);
        first.writeCell(1, 1, QStringLiteral("несохранённое"));
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(local), kPatienceMs);
        QVERIFY(contents(local).contains(win1251("несохранённое")));
        QVERIFY(!QFile::exists(copy));
        if (!back) {
            // the desk goes down with the share still away
            first.folder.setAutoRemove(false);
            first.window.reset();
        }
    }
    if (back) {
        first.writeCell(1, 1, QStringLiteral("несохранённое, ещё"));
        QTRY_VERIFY_WITH_TIMEOUT(contents(copy).contains(win1251("ещё")), kPatienceMs);
        QTRY_VERIFY_WITH_TIMEOUT(!QFile::exists(local), kPatienceMs);
        first.folder.setAutoRemove(false);
        first.window.reset();
    }

    ScriptedServices services(path);
    const std::unique_ptr<JournalWindow> window = makeKveltaWindow(services);
    window->show();
    services.pick(restore ? 0 : 1);
    services.reply(true);  // «Удалить» asked once more
    window->offerRecovery();
    QCOMPARE(services.choices.size(), 1);
    QVERIFY2(services.choices[0].text.startsWith(
                 QStringLiteral("Найдена несохранённая копия журнала %1 от ")
                     .arg(QFileInfo(journal).fileName())),
             qPrintable(services.choices[0].text));
    if (restore) {
        const QString typed =
            back ? QStringLiteral("несохранённое, ещё") : QStringLiteral("несохранённое");
        QCOMPARE(window->grid().cellText(1, 1), typed);
        if (archive)
            services.pick(0);  // «Сохранить изменения в архиве 2009?» on Выход
        else
            QTest::mouseClick(window->button(QStringLiteral("CmdSave")), Qt::LeftButton);
        window->close();
        QVERIFY(contents(journal).contains(win1251(typed)));
    }
    QVERIFY(!QFile::exists(local));
    QVERIFY(!QFile::exists(copy));
    QCOMPARE(QDir(QFileInfo(local).absolutePath()).entryList(QDir::Files | QDir::Hidden),
             QStringList());
    QDir(path).removeRecursively();
}

// Undone back to the journal as saved, the grid holds nothing to recover:
// its copy goes, and a killed program leaves none to offer.
void TestWindowJournals::copyGoesWhenTheChangesAreUndone() {
    Fixture f("kvelta");
    f.press("CmdZagruz");
    f.writeCell(1, 1, QStringLiteral("отменённое"));
    QVERIFY(f.window->writeRecoveryCopyNow());
    const QString copy = f.recoveryOf(f.current);
    QVERIFY(QFile::exists(copy));
    QTest::keyClick(f.view(), Qt::Key_Z, Qt::ControlModifier);
    QVERIFY(!f.unsaved());
    QVERIFY(!QFile::exists(copy));
    // a redo is a change again, kept as any other
    QTest::keyClick(f.view(), Qt::Key_Y, Qt::ControlModifier);
    QVERIFY(f.unsaved());
    QVERIFY(f.window->writeRecoveryCopyNow());
    QVERIFY(contents(copy).contains(win1251("отменённое")));
}

// An archive's copy has a name of its own: offered also when the archive
// file is gone, and its save brings the archive back.
void TestWindowJournals::archiveCopyIsOfferedWhenTheArchiveIsGone() {
    Fixture f("dorvik");
    f.loadArchive();
    f.writeCell(1, 1, QStringLiteral("правка архива"));
    QVERIFY(f.window->writeRecoveryCopyNow());
    const QString copy = f.window->recoveryCopy();
    // killed, and the archive folder removed since
    f.window.reset();
    QVERIFY(QDir(f.folder.filePath(QStringLiteral("Archive"))).removeRecursively());

    const auto next = f.startOffering({0});  // Восстановить
    auto& [services, window] = *next;
    QCOMPARE(services.choices.size(), 1);
    QVERIFY2(services.choices[0].text.startsWith(
                 QStringLiteral("Найдена несохранённая копия журнала 2009.csv от ")),
             qPrintable(services.choices[0].text));
    QCOMPARE(window->windowTitle(), window->profile().caption + QStringLiteral(" — архив 2009 *"));
    QCOMPARE(contents(f.current), f.currentBytes);
    services.pick(0);  // «Сохранить изменения в архиве 2009?» on Выход
    window->close();
    QVERIFY(contents(f.archive).contains(win1251("правка архива")));
    QVERIFY(!QFile::exists(copy));
}

// An archive named as the current journal (a hand-copied Archive/thisyear.csv)
// keeps its copy apart from the journal's, and it comes back as that archive.
void TestWindowJournals::archiveNamedAsTheJournalKeepsItsOwnCopy() {
    Fixture f("kvelta");
    const QString archive = f.folder.filePath(QStringLiteral("Archive/thisyear.csv"));
    QVERIFY(writeFile(archive, f.archiveBytes));
    f.loadArchive(QStringLiteral("thisyear"));
    QCOMPARE(f.caption(), f.window->profile().caption + QStringLiteral(" — архив thisyear"));
    f.writeCell(1, 1, QStringLiteral("правка архива"));
    QVERIFY(f.window->writeRecoveryCopyNow());
    QVERIFY(f.window->recoveryCopy() != f.recoveryOf(f.current));
    QVERIFY(!QFile::exists(f.recoveryOf(f.current)));
    f.window.reset();

    const auto next = f.startOffering({0});  // Восстановить
    auto& [services, window] = *next;
    QCOMPARE(services.choices.size(), 1);
    QCOMPARE(window->windowTitle(),
             window->profile().caption + QStringLiteral(" — архив thisyear *"));
    QCOMPARE(window->session().shownPath(), archive);
}

void TestWindowJournals::archivesKeepBackupsOfTheirOwn_data() {
    QTest::addColumn<QString>("saved");  // the archive saved, or empty for the current journal
    // backups on disk before: NAME=what it holds («archive»: the bytes of the
    // archive saved, «old»: others)
    QTest::addColumn<QStringList>("before");
    QTest::addColumn<QStringList>("gone");  // of those, removed by the save's rotation
    QTest::addColumn<QString>("made");      // the new backup, its time left out; empty: none
    const auto ten = [](const QString& name, const QString& newest) {
        QStringList out;
        for (int n = 1; n <= 10; ++n)
            out << QStringLiteral("%1.2026-01-%2_09-00-00.%3.csv=%4")
                       .arg(name)
                       .arg(n, 2, 10, QLatin1Char('0'))
                       .arg(n)
                       .arg(n == 10 ? newest : QStringLiteral("old"));
        return out;
    };
    const QString first = QStringLiteral("2009.2026-01-01_09-00-00.1.csv");
    // the journal's newest backup holds the archive's bytes: the archive gets
    // its own all the same, and the journal's ten stay
    QTest::newRow("archive named as the journal")
        << "thisyear" << ten("thisyear", "archive") << QStringList() << "Archive.thisyear.1.csv";
    QTest::newRow("archive named as the journal in capitals")
        << "THISYEAR" << ten("thisyear", "archive") << QStringList() << "Archive.THISYEAR.1.csv";
    QTest::newRow("the journal beside an archive's ten")
        << "" << ten("Archive.thisyear", "archive") << QStringList() << "thisyear.1.csv";
    // backups of an archive named as earlier versions named them
    QTest::newRow("old names are counted and rotated")
        << "2009" << ten("2009", "old") << QStringList{first} << "Archive.2009.11.csv";
    QTest::newRow("old name with the same bytes")
        << "2009" << ten("2009", "archive").mid(9) << QStringList() << "";
    QTest::newRow("new and old names together")
        << "2009" << (ten("2009", "old").mid(0, 5) + ten("Archive.2009", "old").mid(5))
        << QStringList{first} << "Archive.2009.11.csv";
    // an archive named as the journal cannot tell its old backups from the journal's
    QTest::newRow("old names of an archive named as the journal are the journal's")
        << "thisyear" << ten("thisyear", "old") << QStringList() << "Archive.thisyear.1.csv";
}

// An archive's backups are named with the archive folder: an archive named as
// the current journal, or only in letter case apart from it, never rotates,
// compares with or takes the numbers of the journal's backups; backups under
// the names earlier versions gave archives are still counted and rotated.
void TestWindowJournals::archivesKeepBackupsOfTheirOwn() {
    QFETCH(QString, saved);
    QFETCH(QStringList, before);
    QFETCH(QStringList, gone);
    QFETCH(QString, made);
    Fixture f("kvelta");
    const QString journal = saved.isEmpty()
                                ? f.current
                                : f.folder.filePath(QStringLiteral("Archive/%1.csv").arg(saved));
    QVERIFY(writeFile(journal, f.archiveBytes));
    QStringList names;
    for (const QString& backup : before) {
        const QString name = backup.section(QLatin1Char('='), 0, 0);
        names << name;
        QVERIFY(writeFile(
            f.folder.filePath(QStringLiteral("Backup/") + name),
            backup.endsWith(QLatin1String("=archive")) ? f.archiveBytes : QByteArray("old\r\n")));
    }
    if (saved.isEmpty())
        f.press("CmdZagruz");
    else
        f.loadArchive(saved);
    QCOMPARE(f.window->session().shownPath(), journal);
    f.writeCell(1, 1, QStringLiteral("правка"));
    f.services.pick(0);  // Сохранить
    f.window->close();
    QVERIFY(contents(journal).contains(win1251("правка")));

    QStringList after = f.backups();
    for (const QString& name : names)
        QCOMPARE(after.removeAll(name), gone.contains(name) ? 0 : 1);
    // what is left is the backup made, with its time
    static const QRegularExpression time(
        QStringLiteral("\\.\\d{4}-\\d\\d-\\d\\d_\\d\\d-\\d\\d-\\d\\d"));
    after.replaceInStrings(time, QString());
    QCOMPARE(after, made.isEmpty() ? QStringList() : QStringList{made});
}

// What a killed backup of an archive left, under the name this version gives
// its backups or the earlier one, goes at the next load of the journal, but
// never while another window holds the archive: its backup may be under way.
void TestWindowJournals::loadClearsAnArchivesInterruptedBackup_data() {
    QTest::addColumn<QString>("left");
    QTest::newRow("named as now") << "Archive.2009.2026-01-01_09-00-00.1.csv.saving";
    QTest::newRow("named as before") << "2009.2026-01-01_09-00-00.1.csv.Ab12Cd";
}

void TestWindowJournals::loadClearsAnArchivesInterruptedBackup() {
    QFETCH(QString, left);
    Fixture f("kvelta");
    const QString path = f.folder.filePath(QStringLiteral("Backup/") + left);
    QVERIFY(writeFile(path, "half"));
    {
        JournalLock other(f.archive);
        QCOMPARE(other.acquire(), JournalLock::Result::Held);
        f.press("CmdZagruz");
        QVERIFY(QFile::exists(path));
    }
    f.press("CmdZagruz");
    QVERIFY(!QFile::exists(path));
}

// Another program saved the journal while the window that crashed had it
// loaded: the restored copy's save asks as that window's save would have.
void TestWindowJournals::restoredCopyAsksWhenTheJournalChangedBeforeTheCrash() {
    Fixture f("dorvik");
    f.press("CmdZagruz");
    const QByteArray other = f.currentBytes + win1251("3;Гамма;Псков;\r\n");
    QVERIFY(writeFile(f.current, other));
    {
        QFile file(f.current);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(QDateTime::currentDateTime().addSecs(5),
                                 QFileDevice::FileModificationTime));
    }
    f.writeCell(1, 1, QStringLiteral("правка"));
    QVERIFY(f.window->writeRecoveryCopyNow());
    f.window.reset();

    const auto next = f.startOffering({0});  // Восстановить
    auto& [services, window] = *next;
    QCOMPARE(window->grid().cellText(1, 1), QStringLiteral("правка"));
    QTest::mouseClick(window->button(QStringLiteral("CmdSave")), Qt::LeftButton);
    QCOMPARE(services.questions.size(), 1);
    QCOMPARE(services.questions[0].text,
             QStringLiteral("Файл dorvik.csv изменён другой программой после загрузки. "
                            "Записать поверх?"));
    QCOMPARE(contents(f.current), other);
}

void TestWindowJournals::unsentTextIsAChange_data() {
    QTest::addColumn<int>("pick");  // the answer on Выход
    QTest::newRow("Сохранить") << 0;
    QTest::newRow("Не сохранять") << 1;
}

// dorvik writes the box into its cell only on «Ввод»: text typed there and not
// sent yet is a change all the same, for the caption, the recovery copy and
// the question on Выход.
void TestWindowJournals::unsentTextIsAChange() {
    QFETCH(int, pick);
    Fixture f("dorvik");
    f.press("CmdZagruz");
    f.clickCell(1, 1);
    f.entry()->setFocus();
    f.entry()->selectAll();
    WindowFixture::type(f.entry(), QStringLiteral("набранное"));
    QCOMPARE(f.entry()->text(), QStringLiteral("набранное"));
    QCOMPARE(f.grid().cellText(1, 1), QStringLiteral("Бета"));
    QVERIFY(f.unsaved());
    QVERIFY(f.window->writeRecoveryCopyNow());
    QVERIFY(contents(f.recoveryOf(f.current)).contains(win1251("набранное")));
    f.services.pick(pick);
    f.window->close();
    QCOMPARE(f.services.choices.size(), 1);
    QCOMPARE(f.services.choices[0].text, QStringLiteral("Сохранить изменения в dorvik.csv?"));
    QCOMPARE(contents(f.current).contains(win1251("набранное")), pick == 0);
    QVERIFY(!QFile::exists(f.recoveryOf(f.current)));
}

// A window that opened the journal read-only while another held it takes the
// journal over once the holder is gone: it offers the copy the holder left
// before it writes one of its own.
void TestWindowJournals::copyOfAHolderThatDiedIsOfferedOnLoad() {
    Fixture f("dorvik");
    f.press("CmdZagruz");
    f.writeCell(1, 1, QStringLiteral("первое окно"));
    QVERIFY(f.window->writeRecoveryCopyNow());
    const QString copy = f.recoveryOf(f.current);

    const auto start = f.startAgain();
    auto& [services, second] = *start;
    QTest::mouseClick(second->button(QStringLiteral("CmdZagruz")), Qt::LeftButton);
    QVERIFY(second->windowTitle().contains(QStringLiteral("только чтение")));
    QVERIFY(services.choices.isEmpty());
    // the first window ends without closing, as a killed program does
    f.window.reset();

    services.pick(0);  // Восстановить
    QTest::mouseClick(second->button(QStringLiteral("CmdZagruz")), Qt::LeftButton);
    QCOMPARE(services.choices.size(), 1);
    QVERIFY2(
        services.choices[0].text.startsWith(QStringLiteral("Найдена несохранённая копия журнала %1")
                                                .arg(second->profile().dataFile)),
        qPrintable(services.choices[0].text));
    QCOMPARE(second->grid().cellText(1, 1), QStringLiteral("первое окно"));
    QCOMPARE(second->windowTitle(), second->profile().caption + QStringLiteral(" — текущий год *"));
    QCOMPARE(contents(f.current), f.currentBytes);
    // its own copy carries the first window's changes on
    second->history().appendRow();
    QVERIFY(second->writeRecoveryCopyNow());
    QVERIFY(contents(copy).contains(win1251("первое окно")));
}

// Copies of this year and of 2009 at start: the one not offered then (the
// grid took this year's) is offered when 2009 is loaded, and one the user
// keeps for later is never written over.
void TestWindowJournals::copyNotYetOfferedIsOfferedOnItsLoad() {
    Fixture f("dorvik");
    const QString archiveCopy = f.recoveryOf(f.archive);
    leaveCopy(f.recoveryOf(f.current), win1251("этот год;\r\n"));
    leaveCopy(archiveCopy, win1251("архив;\r\n"));
    const auto next = f.startOffering({0});  // Восстановить
    auto& [services, window] = *next;
    QCOMPARE(services.choices.size(), 1);
    QCOMPARE(window->grid().cellText(1, 0), QStringLiteral("этот год"));
    QTest::mouseClick(window->button(QStringLiteral("CmdSave")), Qt::LeftButton);
    QVERIFY(contents(f.current).startsWith(win1251("этот год;")));

    services.answer(QStringLiteral("2009"));
    QTest::mouseClick(window->button(QStringLiteral("CmdZArch")), Qt::LeftButton);
    QCOMPARE(services.choices.size(), 2);
    QVERIFY2(services.choices[1].text.startsWith(
                 QStringLiteral("Найдена несохранённая копия журнала 2009.csv")),
             qPrintable(services.choices[1].text));
    // «Не сейчас»: the archive as on disk, and its copy kept while it is edited
    QCOMPARE(window->grid().cellText(1, 1), QStringLiteral("Альфа"));
    window->history().appendRow();
    QVERIFY(window->writeRecoveryCopyNow());
    QCOMPARE(contents(archiveCopy), win1251("архив;\r\n"));
    services.pick(1);  // Не сохранять
    window->close();
    QCOMPARE(contents(archiveCopy), win1251("архив;\r\n"));
}

void TestWindowJournals::recoveryCopyOfAnotherWindowIsLeftAlone_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("archive");         // the first window works on the archive
    QTest::addColumn<QString>("secondLoads");  // what the second window loads first
    QTest::newRow("kvelta, same archive") << "kvelta" << true << "archive";
    QTest::newRow("dorvik, same archive") << "dorvik" << true << "archive";
    QTest::newRow("kvelta, journal, second loads nothing") << "kvelta" << false << "";
    QTest::newRow("dorvik, journal, second loads nothing") << "dorvik" << false << "";
}

// Two windows with unsaved changes to one journal: the recovery copy is the
// first one's. The second neither writes over it nor removes it when its own
// changes end, and a window started meanwhile does not offer it, which would
// let "Удалить" remove it while its window runs.
void TestWindowJournals::recoveryCopyOfAnotherWindowIsLeftAlone() {
    QFETCH(QString, program);
    QFETCH(bool, archive);
    QFETCH(QString, secondLoads);
    Fixture f(program);
    if (archive)
        f.loadArchive();
    else
        f.press("CmdZagruz");
    f.writeCell(1, 1, QStringLiteral("первое окно"));
    QVERIFY(f.window->writeRecoveryCopyNow());
    const QString copy = f.recoveryOf(archive ? f.archive : f.current);
    const QByteArray firstCopy = contents(copy);
    QVERIFY(firstCopy.contains(win1251("первое окно")));

    const auto start = f.startAgain();
    auto& [services, second] = *start;
    if (secondLoads == "archive") {
        services.answer(QStringLiteral("2009"));
        QTest::mouseClick(second->button(QStringLiteral("CmdZArch")), Qt::LeftButton);
        QCOMPARE(second->grid().cellText(1, 0), f.grid().cellText(1, 0));
    }
    second->history().appendRow();
    QVERIFY(!second->history().isClean());
    // its changes have no copy of that journal: a grid no load filled keeps
    // one of its own
    second->writeRecoveryCopyNow();
    QCOMPARE(second->recoveryCopy(), secondLoads == "archive"
                                         ? QString()
                                         : unloadedGridCopyPath(second->profile(), services));
    QCOMPARE(contents(copy), firstCopy);

    // a third start while both run offers nothing, and its load leaves the
    // first window's write of the copy alone
    {
        const QString writing = copy + QStringLiteral(".saving");
        QVERIFY(writeFile(writing, "half a cop"));
        const auto thirdStart = f.startOffering({1});  // «Удалить», were it asked
        auto& [thirdServices, third] = *thirdStart;
        QCOMPARE(thirdServices.choices.size(), 0);
        QTest::mouseClick(third->button(QStringLiteral("CmdZagruz")), Qt::LeftButton);
        QCOMPARE(contents(copy), firstCopy);
        QCOMPARE(contents(writing), QByteArray("half a cop"));
        QVERIFY(QFile::remove(writing));
    }

    // the second window's changes dropped: the first one's copy stays
    services.pick(1);
    second->close();
    QVERIFY(!second->isVisible());
    QCOMPARE(contents(copy), firstCopy);
    // and goes with the first window's own changes
    f.services.pick(1);
    f.window->close();
    QVERIFY(!QFile::exists(copy));
}

// A grid that no load filled keeps its copy under a name of its own, never
// the copy of the current journal that another window holds.
void TestWindowJournals::gridNoLoadFilledKeepsNoCopyOfAHeldJournal() {
    Fixture f("dorvik");
    f.press("CmdZagruz");
    f.writeCell(1, 1, QStringLiteral("первое окно"));
    const QString copy = f.recoveryOf(f.current);
    QVERIFY(!QFile::exists(copy));

    const auto start = f.startAgain();
    auto& [services, second] = *start;
    second->history().appendRow();
    QVERIFY(second->writeRecoveryCopyNow());
    QVERIFY(!QFile::exists(copy));
    QCOMPARE(second->recoveryCopy(), unloadedGridCopyPath(second->profile(), services));

    QVERIFY(f.window->writeRecoveryCopyNow());
    QVERIFY(contents(copy).contains(win1251("первое окно")));
    services.pick(1);  // Не сохранять
    second->close();
    QVERIFY(contents(copy).contains(win1251("первое окно")));
}

// Text typed into the grid at start, no journal loaded, comes back after a
// crash as an unsaved table of no journal: nothing tells the user it is the
// journal, and the journal stays as it is.
void TestWindowJournals::unloadedGridComesBackAsATable() {
    Fixture f("kvelta");
    f.writeCell(1, 1, QStringLiteral("набранное"));
    QVERIFY(f.window->writeRecoveryCopyNow());
    QVERIFY(!QFile::exists(f.recoveryOf(f.current)));
    QVERIFY(QFile::exists(f.window->recoveryCopy()));
    // killed
    f.window.reset();

    const auto next = f.startOffering({0});  // Восстановить
    auto& [services, window] = *next;
    QCOMPARE(services.choices.size(), 1);
    QVERIFY2(
        services.choices[0].text.startsWith(QStringLiteral("Найдена несохранённая таблица от ")),
        qPrintable(services.choices[0].text));
    QCOMPARE(window->grid().cellText(1, 1), QStringLiteral("набранное"));
    QCOMPARE(window->windowTitle(), window->profile().caption + QStringLiteral(" *"));
    QCOMPARE(contents(f.current), f.currentBytes);
    // Выход asks as for any grid that no load filled, and Не сохранять drops it
    services.pick(1);
    window->close();
    QCOMPARE(services.choices.last().text, QStringLiteral("Сохранить изменения в thisyear.csv?"));
    QCOMPARE(contents(f.current), f.currentBytes);
    QVERIFY(!QFile::exists(unloadedGridCopyPath(window->profile(), services)));
}

void TestWindowJournals::sessionEnd_data() {
    QTest::addColumn<bool>("mayAsk");
    QTest::addColumn<int>("pick");
    QTest::addColumn<bool>("goesOn");  // the session may end
    QTest::addColumn<bool>("copyKept");
    QTest::newRow("no interaction: the copy") << false << -1 << true << true;
    QTest::newRow("asked, Отмена") << true << 2 << false << false;
    QTest::newRow("asked, Не сохранять") << true << 1 << true << false;
    QTest::newRow("asked, Сохранить") << true << 0 << true << false;
}

void TestWindowJournals::sessionEnd() {
    QFETCH(bool, mayAsk);
    QFETCH(int, pick);
    QFETCH(bool, goesOn);
    QFETCH(bool, copyKept);
    Fixture f("dorvik");
    f.press("CmdZagruz");
    f.writeCell(1, 1, QStringLiteral("несохранённое"));
    if (pick >= 0)
        f.services.pick(pick);
    QCOMPARE(f.window->endOfSession(mayAsk), goesOn);
    QCOMPARE(f.services.choices.size(), mayAsk ? 1 : 0);
    const QString copy = f.recoveryOf(f.current);
    QCOMPARE(QFile::exists(copy), copyKept);
    QCOMPARE(contents(f.current).contains(win1251("несохранённое")), pick == 0);
    if (goesOn && mayAsk) {
        // the answer stands: the windows close without a second question
        f.window->close();
        QVERIFY(!f.window->isVisible());
        QCOMPARE(f.services.choices.size(), 1);
    }
}

// A command whose memory runs out: the grid as it was, the user told, the
// recovery copy written, and the program goes on.
void TestWindowJournals::outOfMemoryLeavesTheGrid() {
#ifndef Q_OS_LINUX
    QSKIP("the address-space limit is a Linux means");
#else
    Fixture f("kvelta");
    // rows enough that the sort needs megabytes of scratch memory
    const int rows = 600000;
    QByteArray journal;
    journal.reserve(rows * 16);
    for (int r = 1; r <= rows; ++r) {
        journal.append(";;;;;;");
        journal.append(QByteArray::number(qint64(r) * 7919 % rows));
        journal.append(";\r\n");
    }
    QVERIFY(writeFile(f.current, journal));
    f.press("CmdZagruz");
    f.writeCell(1, 0, QStringLiteral("правка"));
    const QStringList before = f.column(6);

    // big blocks come from the system, not from memory earlier tests freed
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
    malloc_trim(0);
    rlimit old{};
    QVERIFY(getrlimit(RLIMIT_AS, &old) == 0);
    // the address space the process has now and a little more
    QFile status(QStringLiteral("/proc/self/statm"));
    QVERIFY(status.open(QIODevice::ReadOnly));
    const qint64 pages = status.readAll().split(' ').value(0).toLongLong();
    const rlim_t now = rlim_t(pages) * rlim_t(sysconf(_SC_PAGESIZE));
    rlimit tight = old;
    tight.rlim_cur = now + (rlim_t(4) << 20);
    QVERIFY(setrlimit(RLIMIT_AS, &tight) == 0);
    f.clickHeader(6);
    QVERIFY(setrlimit(RLIMIT_AS, &old) == 0);

    QCOMPARE(f.services.messages.size(), 1);
    QCOMPARE(f.services.messages[0].text, QStringLiteral("Недостаточно памяти для этой операции."));
    QCOMPARE(f.column(6), before);
    QCOMPARE(f.grid().cellText(1, 0), QStringLiteral("правка"));
    QVERIFY(f.unsaved());
    QVERIFY(contents(f.recoveryOf(f.current)).contains(win1251("правка")));
    // with memory back, the same command works
    f.clickHeader(6);
    QCOMPARE(f.grid().cellText(1, 6), QStringLiteral("0"));
#endif
}

QTEST_MAIN(TestWindowJournals)
#include "test_window_journals.moc"
