// What only Windows does, on Windows (run here under Wine): the save's
// replacing move of the temporary file over the journal, paths with a drive
// letter, backslashes and Cyrillic names, a journal another program holds
// open without letting it be deleted, the lock's user from the system's
// account, the command line's folder and exports with such paths, and the
// console's request to end; and that what the Windows build leaves out, it
// does not offer.
#include <QAction>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "cp1251.h"
#include "file_operations.h"
#include "journal_commands.h"
#include "journal_lock.h"
#include "journal_paths.h"
#include "program_run.h"
#include "recovery_copy.h"
#include "termination_request.h"
#include "test_files.h"
#include "window_fixture.h"

#include <windows.h>

namespace {

constexpr int kRunTimeoutMs = 60000;

const QStringList kOldRows = {QStringLiteral("старый;1;01.01.2009;"),
                              QStringLiteral("старый;2;02.02.2009;")};
const QStringList kNewRows = {QStringLiteral("новый,10"), QStringLiteral("новый,20,x,y")};

QByteArray journalOf(const QStringList& records) {
    QByteArray bytes;
    for (const QString& record : records)
        bytes += cp1251::encodeLossy(record) + "\r\n";
    return bytes;
}

// A folder with a Cyrillic name inside a temporary folder, named the Windows
// way: a drive letter and backslashes.
QString cyrillicFolder(const QTemporaryDir& base) {
    const QString folder = QDir::toNativeSeparators(base.filePath(QStringLiteral("Журналы ККМ")));
    QDir().mkpath(folder);
    return folder;
}

bool hasDriveLetter(const QString& path) {
    return path.size() > 2 && path.at(0).isLetter() && path.at(1) == QLatin1Char(':') &&
           path.at(2) == QLatin1Char('\\');
}

// An open handle on a file, as another program holds it.
class HeldFile {
  public:
    HeldFile(const QString& path, DWORD share) {
        const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
        handle_ = CreateFileW(native.c_str(), GENERIC_READ, share, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    ~HeldFile() { release(); }
    HeldFile(const HeldFile&) = delete;
    HeldFile& operator=(const HeldFile&) = delete;
    bool held() const { return handle_ != INVALID_HANDLE_VALUE; }
    void release() {
        if (held())
            CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
    }

  private:
    HANDLE handle_ = INVALID_HANDLE_VALUE;
};

QString systemUserName() {
    wchar_t name[256 + 1];
    DWORD size = DWORD(std::size(name));
    return GetUserNameW(name, &size) && size > 0 ? QString::fromWCharArray(name, int(size) - 1)
                                                 : QString();
}

}  // namespace

class TestWindowsSystem : public QObject {
    Q_OBJECT

  private slots:
    void saveReplacesJournal_data();
    void saveReplacesJournal();
    void heldJournalIsReportedAndKept_data();
    void heldJournalIsReportedAndKept();
    void lockUserFromAccount();
    void folderAndExportsWithWindowsPaths();
    void consoleEventWritesTheRecoveryCopy();
    void summaryLeftOutIsNotOffered();
};

void TestWindowsSystem::saveReplacesJournal_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("Latin name") << QStringLiteral("thisyear.csv");
    QTest::newRow("Cyrillic name") << QStringLiteral("Блоки ЭКЛЗ 2009.csv");
}

// The save writes a temporary file beside the journal and moves it over the
// journal, replacing it, in a Cyrillic folder named with a drive letter and
// backslashes; the journal holds the new bytes and nothing else is left.
void TestWindowsSystem::saveReplacesJournal() {
    QFETCH(QString, name);
    QTemporaryDir base;
    const QString folder = cyrillicFolder(base);
    QVERIFY2(hasDriveLetter(folder), qPrintable(folder));
    const QString path = folder + QLatin1Char('\\') + name;
    QVERIFY(writeFile(path, journalOf(kOldRows)));
    for (const QByteArray& bytes : {QByteArray("первое"), QByteArray("второе, длиннее первого")}) {
        QString error;
        QVERIFY2(replaceFileAtomically(
                     path, path + QStringLiteral(".saving"),
                     [&](NewFile& file, QString*) {
                         return file.device().write(bytes) == bytes.size() && file.sync();
                     },
                     &error),
                 qPrintable(error));
        QCOMPARE(contents(path), bytes);
        QCOMPARE(QDir(folder).entryList(QDir::Files), QStringList{name});
    }
}

void TestWindowsSystem::heldJournalIsReportedAndKept_data() {
    QTest::addColumn<QString>("program");
    QTest::newRow("kvelta") << QStringLiteral("kvelta");
    QTest::newRow("dorvik") << QStringLiteral("dorvik");
}

// A program that holds the journal open without letting it be replaced
// (no FILE_SHARE_DELETE) makes the save fail: the user reads in Russian that
// the file is in use, the journal keeps its bytes, the grid keeps the edits,
// and once the file is let go the next save writes them.
void TestWindowsSystem::heldJournalIsReportedAndKept() {
    QFETCH(QString, program);
    WindowFixture f(program);
    QVERIFY(f.folder.isValid());
    const JournalProfile& profile =
        program == QLatin1String("dorvik") ? dorvikProfile() : kveltaProfile();
    const QString path = currentJournalPath(profile, f.services);
    const QByteArray old = journalOf(kOldRows);
    QVERIFY(writeFile(path, old));
    f.fill(kNewRows);

    HeldFile other(path, FILE_SHARE_READ | FILE_SHARE_WRITE);
    QVERIFY(other.held());
    f.press("CmdSave");
    QCOMPARE(f.services.messages.size(), 1);
    const QString text = f.services.messages[0].text;
    QVERIFY2(text.contains(QDir::toNativeSeparators(path)), qPrintable(text));
    QVERIFY2(text.contains(QStringLiteral("занят другой программой")), qPrintable(text));
    QCOMPARE(contents(path), old);
    QCOMPARE(QFileInfo::exists(path + QStringLiteral(".saving")), false);
    QCOMPARE(f.column(0).mid(0, 2),
             (QStringList{QStringLiteral("новый"), QStringLiteral("новый")}));

    // once the other program lets go, the next save writes the edits
    other.release();
    f.services.messages.clear();
    f.press("CmdSave");
    QVERIFY2(f.services.messages.isEmpty(), qPrintable(f.services.messages.value(0).text));
    QVERIFY(contents(path).startsWith(cp1251::encodeLossy(QStringLiteral("новый;10;"))));
}

// The lock names the user from the environment's USERNAME, as Windows sets
// it; without it, from the system's account (GetUserNameW).
void TestWindowsSystem::lockUserFromAccount() {
    const QByteArray saved = qgetenv("USERNAME");
    _wputenv_s(L"USERNAME", L"Оператор");
    QCOMPARE(currentUserName(), QStringLiteral("Оператор"));
    qunsetenv("USERNAME");
    const QByteArray user = qgetenv("USER");
    qunsetenv("USER");
    const QString account = systemUserName();
    const QString got = currentUserName();
    qputenv("USERNAME", saved);
    if (!user.isEmpty())
        qputenv("USER", user);
    QVERIFY(!account.isEmpty());
    QCOMPARE(got, account);
}

// --folder with a drive letter, backslashes and a Cyrillic name; the exports
// written to such paths.
void TestWindowsSystem::folderAndExportsWithWindowsPaths() {
    QTemporaryDir base;
    const QString folder = cyrillicFolder(base);
    QVERIFY(
        writeFile(folder + QStringLiteral("\\dorvik.csv"),
                  journalOf({QStringLiteral("Д-1;Организация «Ромашка»;;;;;;;;;;;01.01.2030;;")})));
    const QString csv = folder + QStringLiteral("\\Выгрузка договоров.csv");
    const QString pdf = folder + QStringLiteral("\\Сроки.pdf");
    const ProgramRun run = runProgram(QStringLiteral("dorvik"),
                                      {QStringLiteral("--folder"), folder, QStringLiteral("--csv"),
                                       csv, QStringLiteral("--pdf"), pdf},
                                      ProgramDisplay::Inherited, kRunTimeoutMs);
    QVERIFY2(run.exitCode == 0, qPrintable(run.err));
    const QString written = QString::fromUtf8(contents(csv));
    QVERIFY2(written.contains(QStringLiteral("Организация «Ромашка»")), qPrintable(written));
    QVERIFY(contents(pdf).startsWith("%PDF"));
}

// The console's request to end as the system delivers it, on a thread of its
// own, while the window holds a change not yet saved: the change is in the
// recovery copy once the request's handler has run. Ctrl+C stands for the
// console's close, logoff and shutdown, which take the same way and which no
// program can send.
void TestWindowsSystem::consoleEventWritesTheRecoveryCopy() {
    WindowFixture f(QStringLiteral("kvelta"));
    const QString journal = currentJournalPath(f.window->profile(), f.services);
    QVERIFY(writeFile(journal, journalOf(kOldRows)));
    f.press("CmdZagruz");
    f.clickCell(1, 0);
    f.entry()->setText(QStringLiteral("правка до закрытия"));
    f.press("CmdEdit");
    bool ended = false;
    QVERIFY(onTerminationRequest(f.window.get(), [&] {
        f.window->endNow();
        ended = true;
    }));
    // a console of the test's own: the one a program started by Wine from a
    // Unix shell is attached to takes no events
    FreeConsole();
    QVERIFY(AllocConsole());
    QVERIFY(GenerateConsoleCtrlEvent(CTRL_C_EVENT, 0));
    QTRY_VERIFY_WITH_TIMEOUT(ended, kPatienceMs);
    onTerminationRequest(nullptr, {});
    const QByteArray copy = contents(recoveryCopyPath(journal, f.services));
    QVERIFY(copy.contains(cp1251::encodeLossy(QStringLiteral("правка до закрытия"))));
}

// Built without Qt Charts (the Qt for Windows here has none), the program
// offers no summary: no item in the grid's menu, no Ctrl+G, not a word in
// --help, and --summary is an unknown option.
void TestWindowsSystem::summaryLeftOutIsNotOffered() {
#ifdef JOURNALS_HAVE_CHARTS
    QSKIP("this Windows build has the summary");
#else
    WindowFixture f(QStringLiteral("kvelta"));
    for (const QAction* action : f.window->findChildren<QAction*>()) {
        QVERIFY2(!action->text().contains(QStringLiteral("Сводка")), qPrintable(action->text()));
        QVERIFY(action->shortcut() != QKeySequence(Qt::CTRL | Qt::Key_G));
    }
    const ProgramRun help = runProgram(QStringLiteral("kvelta"), {QStringLiteral("--help")},
                                       ProgramDisplay::None, kRunTimeoutMs);
    QCOMPARE(help.exitCode, 0);
    QVERIFY(help.out.contains(QStringLiteral("--csv")));
    QVERIFY2(!help.out.contains(QStringLiteral("summary")) &&
                 !help.out.contains(QStringLiteral("сводк"), Qt::CaseInsensitive),
             qPrintable(help.out));
    const ProgramRun summary =
        runProgram(QStringLiteral("kvelta"), {QStringLiteral("--summary"), QStringLiteral("s.pdf")},
                   ProgramDisplay::None, kRunTimeoutMs);
    QCOMPARE(summary.exitCode, 2);
    QVERIFY2(summary.err.contains(QStringLiteral("неизвестный параметр --summary")),
             qPrintable(summary.err));
#endif
}

QTEST_MAIN(TestWindowsSystem)
#include "test_windows_system.moc"
