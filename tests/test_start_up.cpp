// Start-up: where the journals live (the program folder when writable, else
// the user's data folder, or --folder), the command line, and both programs
// answering it before any window opens.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <algorithm>

#include "command_line.h"
#include "journal_folder.h"
#include "patience.h"
#include "program_run.h"
#include "recording_file_operations.h"

namespace {

// the programs answer and end by themselves: a window that opens fails by
// this time-out
constexpr int kRunTimeoutMs = kPatienceMs;

// Takes write permission from a folder for as long as it lives.
class ReadOnlyFolder {
  public:
    // Keeps only owner read and search bits, so no file can be made inside; group and other bits
    // are cleared as well. Declared after the QTemporaryDir it guards, it is destroyed first, so
    // write permission is back before the temporary folder deletes itself.
    explicit ReadOnlyFolder(QString folder) : folder_(std::move(folder)) {
        QFile::setPermissions(folder_, QFile::ReadOwner | QFile::ExeOwner);
    }
    // Gives the owner full rights again; without this the temporary folder could not be emptied
    // and removed at the end of the test.
    ~ReadOnlyFolder() {
        QFile::setPermissions(folder_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
    // The super user writes whatever the bits say.
    bool enforced() const { return !canCreateFilesIn(folder_); }

  private:
    // Path whose permissions are changed and later restored; both calls use it exactly as it was
    // given.
    QString folder_;
};

// Lists hidden entries too, so a hidden probe file left behind by the write test would show up;
// "." and ".." are left out, so an untouched folder gives an empty list.
QStringList entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
}

// Makes an empty file at path; whether it could.
bool makeEmptyFile(const QString& path) {
    QFile file(path);
    // Opening for writing creates the file, or empties one that exists; the QFile closes it when
    // it goes out of scope.
    return file.open(QIODevice::WriteOnly);
}

// Whether text starts with prefix; an empty prefix asks for an empty text.
bool startsWith(const QString& text, const QString& prefix) {
    // With expected "" a row says that nothing at all may be printed. For example, text "x"
    // against prefix "" fails, while "kvelta 9.8\n" against "kvelta 9.8" passes.
    return prefix.isEmpty() ? text.isEmpty() : text.startsWith(prefix);
}

}  // namespace

// Each private slot runs as one test; a slot named X_data supplies the rows that slot X reads with
// QFETCH.
class TestStartUp : public QObject {
    Q_OBJECT

  private slots:
    void writableProgramFolderHoldsTheJournals();
    void unwritableProgramFolderFallsBackToDataFolder();
    void installedBuildKeepsJournalsInDataFolder();
    void madeFoldersAreFlushedIntoTheirParents();
    void programFolderHoldingJournalStaysTheFolder();
    void buildKindOfLayout_data();
    void buildKindOfLayout();
    void installedLayoutAnswersInstalled();
    void missingProgramFolderFallsBackToDataFolder();
    void dataFolderThatCannotBeMadeIsRefused();
    void requestedFolder();
    void requestedFolderRefused_data();
    void requestedFolderRefused();
    void unwritableRequestedFolderRefused();
    void commandLine_data();
    void commandLine();
    void programsAnswerWithoutWindow_data();
    void programsAnswerWithoutWindow();
    void programRefusesBadFolder();
};

// The program folder is passed with a trailing slash, yet the choice must equal program.path(), so
// the chosen folder comes back cleaned. The build kind and journal name are left to their
// defaults.
void TestStartUp::writableProgramFolderHoldsTheJournals() {
    QTemporaryDir program, data;
    const QString dataFolder = data.filePath(QStringLiteral("kvelta"));
    const JournalFolderChoice choice = chooseJournalFolder(
        std::nullopt, program.path() + QLatin1Char('/'), dataFolder, {QStringLiteral("Archive")});
    // On failure, the choice's error text is printed with the message.
    QVERIFY2(choice.ok(), qPrintable(choice.error));
    QCOMPARE(choice.folder, program.path());
    // the probe leaves nothing behind, and the data folder is not made
    QCOMPARE(entries(program.path()), QStringList());
    QVERIFY(!QFileInfo::exists(dataFolder));
}

// The program folder is made read-only, so the choice must fall to the data folder. Here the data
// folder's parent "share" does not exist yet either.
void TestStartUp::unwritableProgramFolderFallsBackToDataFolder() {
    QTemporaryDir program, data;
    ReadOnlyFolder readOnly(program.path());
    // A super user can write whatever the bits say, so the test is skipped rather than failed.
    if (!readOnly.enforced())
        QSKIP("folder permissions are not enforced for this user (super user)");
    const QString dataFolder = data.filePath(QStringLiteral("share/kvelta"));
    const JournalFolderChoice choice =
        chooseJournalFolder(std::nullopt, program.path(), dataFolder, {QStringLiteral("Archive")});
    QVERIFY2(choice.ok(), qPrintable(choice.error));
    QCOMPARE(choice.folder, dataFolder);
    // The requested subfolder is made inside the data folder at the same time.
    QVERIFY(QFileInfo(dataFolder + QStringLiteral("/Archive")).isDir());
    // Only Archive may be there, so any probe file or other leftover in the data folder fails the
    // test.
    QCOMPARE(entries(dataFolder), QStringList{QStringLiteral("Archive")});
    // a second start finds it made
    QCOMPARE(
        chooseJournalFolder(std::nullopt, program.path(), dataFolder, {QStringLiteral("Archive")})
            .folder,
        dataFolder);
}

// Journals go to the data folder here even though the program folder is writable and already holds
// thisyear.csv.
void TestStartUp::installedBuildKeepsJournalsInDataFolder() {
    // a writable program folder (a system folder for the super user), even
    // one that holds a journal already, is not where an installed program
    // keeps journals
    QTemporaryDir program, data;
    QVERIFY(makeEmptyFile(program.filePath(QStringLiteral("thisyear.csv"))));
    const QString dataFolder = data.filePath(QStringLiteral("share/kvelta"));
    const JournalFolderChoice choice =
        chooseJournalFolder(std::nullopt, program.path(), dataFolder, {QStringLiteral("Archive")},
                            BuildKind::Installed, QStringLiteral("thisyear.csv"));
    QVERIFY2(choice.ok(), qPrintable(choice.error));
    QCOMPARE(choice.folder, dataFolder);
    // Moving away from the program folder is not a read-only case, so no reason is given.
    QVERIFY(choice.readOnlyReason.isEmpty());
    // The program folder keeps only the file made above: nothing is written into it.
    QCOMPARE(entries(program.path()), QStringList{QStringLiteral("thisyear.csv")});
    // --folder still wins
    QCOMPARE(chooseJournalFolder(program.path(), program.path(), dataFolder, {},
                                 BuildKind::Installed, QStringLiteral("thisyear.csv"))
                 .folder,
             program.path());
}

// The data folder and its subfolders made at a first start reach the disk
// with their names: each is flushed into its parent once made.
void TestStartUp::madeFoldersAreFlushedIntoTheirParents() {
    // The folders are made through RecordingFileOperations, which records each make and flush in
    // order.
    QTemporaryDir program, data;
    const QString dataFolder = data.filePath(QStringLiteral("share/kvelta"));
    // Declared outside the inner block so the copied operations outlive the recording object,
    // which is destroyed at the closing brace.
    std::vector<FileOperation> operations;
    {
        RecordingFileOperations recording;
        const JournalFolderChoice choice = chooseJournalFolder(
            std::nullopt, program.path(), dataFolder,
            {QStringLiteral("Archive"), QStringLiteral("Backup")}, BuildKind::Installed);
        QVERIFY2(choice.ok(), qPrintable(choice.error));
        operations = recording.operations;
    }
    QStringList made;
    // For every MakeFolder record, a SyncFolder on its parent must come later in the list. For
    // example, making share/kvelta/Archive needs a later flush of share/kvelta.
    for (size_t i = 0; i < operations.size(); ++i) {
        if (operations[i].kind != FileOperation::Kind::MakeFolder)
            continue;
        // Paths are cleaned on both sides so that a trailing slash or "./" in a recorded path does
        // not hide a match.
        const QString folder = QDir::cleanPath(operations[i].path);
        made << QDir(data.path()).relativeFilePath(folder);
        const QString parent = QFileInfo(folder).absolutePath();
        // The search starts just after the make, so a flush of the parent recorded before the
        // folder existed does not count.
        const auto flushed = std::find_if(operations.begin() + qsizetype(i) + 1, operations.end(),
                                          [&](const FileOperation& op) {
                                              return op.kind == FileOperation::Kind::SyncFolder &&
                                                     QDir::cleanPath(op.path) == parent;
                                          });
        QVERIFY2(flushed != operations.end(), qPrintable(folder + QStringLiteral(" not flushed")));
    }
    // The made folders must appear parent first: share, then share/kvelta, then both subfolders in
    // the order they were asked for.
    QCOMPARE(made, (QStringList{QStringLiteral("share"), QStringLiteral("share/kvelta"),
                                QStringLiteral("share/kvelta/Archive"),
                                QStringLiteral("share/kvelta/Backup")}));
}

// A Portable build whose program folder already holds the journal keeps that folder even when it
// becomes read-only; the journal is not moved to the data folder.
void TestStartUp::programFolderHoldingJournalStaysTheFolder() {
    QTemporaryDir program, data;
    QVERIFY(makeEmptyFile(program.filePath(QStringLiteral("dorvik.csv"))));
    const QString dataFolder = data.filePath(QStringLiteral("dorvik"));
    JournalFolderChoice choice =
        chooseJournalFolder(std::nullopt, program.path(), dataFolder, {QStringLiteral("Archive")},
                            BuildKind::Portable, QStringLiteral("dorvik.csv"));
    // While the folder can still be written, the choice is the program folder and carries no
    // read-only reason.
    QCOMPARE(choice.folder, program.path());
    QVERIFY(choice.readOnlyReason.isEmpty());

    // the folder that holds the journal cannot be written for a while: the
    // journal opens there read-only, and no other folder is made or chosen
    ReadOnlyFolder readOnly(program.path());
    if (!readOnly.enforced())
        QSKIP("folder permissions are not enforced for this user (super user)");
    choice =
        chooseJournalFolder(std::nullopt, program.path(), dataFolder, {QStringLiteral("Archive")},
                            BuildKind::Portable, QStringLiteral("dorvik.csv"));
    QVERIFY2(choice.ok(), qPrintable(choice.error));
    QCOMPARE(choice.folder, program.path());
    // The reason must name the folder in native form and contain the read-only phrase; the text is
    // printed if either is missing.
    QVERIFY2(choice.readOnlyReason.contains(QDir::toNativeSeparators(program.path())) &&
                 choice.readOnlyReason.contains(QStringLiteral("только для чтения")),
             qPrintable(choice.readOnlyReason));
    // The data folder is never made, not even as a fallback.
    QVERIFY(!QFileInfo::exists(dataFolder));
}

// Each row builds a layout under a temporary root. The rows show that the installedBuild flag
// alone makes a build installed. Otherwise a bin folder and a desktop entry are only enough
// together; either one alone is not. On Windows, an Uninstall.exe beside the program means
// installed, while the program file alone does not.
void TestStartUp::buildKindOfLayout_data() {
    QTest::addColumn<bool>("installedBuild");
    QTest::addColumn<QString>("programFolder");  // below a temporary root
    QTest::addColumn<bool>("entryThere");        // ROOT/usr/share/applications/x.desktop
    QTest::addColumn<QString>("besideProgram");  // a file in the program's folder
    QTest::addColumn<bool>("installed");
    // The installedBuild flag set at configuration wins even in a plain build/bin folder with no
    // entry.
    QTest::newRow("configured for installation") << true << "build/bin" << false << "" << true;
    QTest::newRow("installed layout") << false << "usr/bin" << true << "" << true;
    QTest::newRow("developer build") << false << "build/bin" << false << "" << false;
    QTest::newRow("bin without the entry") << false << "usr/bin" << false << "" << false;
    // The entry exists, but the program folder is not named bin, so the build stays portable.
    QTest::newRow("entry, folder not bin") << false << "usr/programs" << true << "" << false;
    QTest::newRow("Windows installer's folder")
        << false << "AppData/Local/Programs/journals" << false << "Uninstall.exe" << true;
    QTest::newRow("unpacked archive")
        << false << "Desktop/journals" << false << "kvelta.exe" << false;
}

// Makes the program folder with every missing parent, then the file beside it and the desktop
// entry if the row asks for them, and compares buildKind's answer with the row.
void TestStartUp::buildKindOfLayout() {
    QFETCH(bool, installedBuild);
    QFETCH(QString, programFolder);
    QFETCH(bool, entryThere);
    QFETCH(QString, besideProgram);
    QFETCH(bool, installed);
    QTemporaryDir root;
    QVERIFY(QDir(root.path()).mkpath(programFolder));
    // An empty name means no file beside the program.
    if (!besideProgram.isEmpty())
        QVERIFY(makeEmptyFile(root.filePath(programFolder + QLatin1Char('/') + besideProgram)));
    if (entryThere) {
        QVERIFY(QDir(root.path()).mkpath(QStringLiteral("usr/share/applications")));
        QVERIFY(makeEmptyFile(root.filePath(QStringLiteral("usr/share/applications/x.desktop"))));
    }
    const BuildKind kind =
        buildKind(installedBuild, root.filePath(programFolder), QStringLiteral("x.desktop"));
    QCOMPARE(kind == BuildKind::Installed, installed);
}

// Copies the built dorvik into a temporary usr/bin layout that has its desktop entry. From there,
// --version must carry the installed marker, while the program run where it was built carries the
// portable marker.
void TestStartUp::installedLayoutAnswersInstalled() {
#ifdef Q_OS_WIN
    QSKIP("a Linux layout; the Windows installer's is checked by scripts/windows-build");
#endif
    // the built program copied into an installed layout knows itself as
    // installed; where it was built, as portable
    QTemporaryDir root;
    // The entry name is the prefix constant followed by ".dorvik.desktop", so it matches what the
    // program itself looks for.
    const QString id = QStringLiteral(JOURNALS_ID_PREFIX ".dorvik.desktop");
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("usr/bin")));
    QVERIFY(QDir(root.path()).mkpath(QStringLiteral("usr/share/applications")));
    QVERIFY(makeEmptyFile(root.filePath(QStringLiteral("usr/share/applications/") + id)));
    const QString copy = root.filePath(QStringLiteral("usr/bin/dorvik"));
    // The program is taken from the test's own folder; QCoreApplication::applicationDirPath needs
    // the application object that QTEST_GUILESS_MAIN makes.
    QVERIFY(QFile::copy(QCoreApplication::applicationDirPath() + QStringLiteral("/dorvik"), copy));
    QProcess process;
    process.start(copy, {QStringLiteral("--version")});
    // If the program opened a window instead of answering, waitForFinished returns false after
    // kPatienceMs and the test fails.
    QVERIFY(process.waitForFinished(kPatienceMs));
    QCOMPARE(QString::fromUtf8(process.readAllStandardOutput()),
             QStringLiteral("dorvik " JOURNALS_VERSION " (установленная версия)\n"));
    QCOMPARE(runProgram(QStringLiteral("dorvik"), {QStringLiteral("--version")},
                        ProgramDisplay::Inherited, kRunTimeoutMs)
                 .out,
             QStringLiteral("dorvik " JOURNALS_VERSION " (переносная версия)\n"));
}

// The program folder path does not exist, so it cannot be used and the data folder is made,
// together with Archive.
void TestStartUp::missingProgramFolderFallsBackToDataFolder() {
    QTemporaryDir data;
    const QString dataFolder = data.filePath(QStringLiteral("dorvik"));
    const JournalFolderChoice choice =
        chooseJournalFolder(std::nullopt, data.filePath(QStringLiteral("gone")), dataFolder,
                            {QStringLiteral("Archive")});
    QVERIFY2(choice.ok(), qPrintable(choice.error));
    QCOMPARE(choice.folder, dataFolder);
    QVERIFY(QFileInfo(dataFolder + QStringLiteral("/Archive")).isDir());
}

// A regular file named share stands where a folder is needed, so share/kvelta cannot be made. The
// choice must fail with no folder and name the data folder in native form.
void TestStartUp::dataFolderThatCannotBeMadeIsRefused() {
    QTemporaryDir data;
    // a file stands where the data folder's parent should be
    const QString file = data.filePath(QStringLiteral("share"));
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.close();
    const JournalFolderChoice choice =
        chooseJournalFolder(std::nullopt, data.filePath(QStringLiteral("gone")),
                            file + QStringLiteral("/kvelta"), {QStringLiteral("Archive")});
    QVERIFY(!choice.ok());
    QVERIFY(choice.folder.isEmpty());
    QVERIFY2(choice.error.contains(QDir::toNativeSeparators(file + QStringLiteral("/kvelta"))),
             qPrintable(choice.error));
}

// A requested folder wins over a writable program folder. The request has a trailing "/./" yet
// must come back equal to the plain absolute path. Nothing is written into it, and the data folder
// is not made.
void TestStartUp::requestedFolder() {
    QTemporaryDir program, shared, data;
    QVERIFY(QDir(shared.path()).mkdir(QStringLiteral("journals")));
    const QString wanted = shared.filePath(QStringLiteral("journals"));
    const QString dataFolder = data.filePath(QStringLiteral("kvelta"));
    // wins over a writable program folder, comes back clean and absolute
    JournalFolderChoice choice =
        chooseJournalFolder(wanted + QStringLiteral("/./"), program.path(), dataFolder);
    QVERIFY2(choice.ok(), qPrintable(choice.error));
    QCOMPARE(choice.folder, wanted);
    QVERIFY(!QFileInfo::exists(dataFolder));
    QCOMPARE(entries(wanted), QStringList());
    // a relative folder is taken from the working folder
    const QString before = QDir::currentPath();
    // A relative request "journals" is resolved against the working folder, here the shared
    // temporary folder.
    QVERIFY(QDir::setCurrent(shared.path()));
    choice = chooseJournalFolder(QStringLiteral("journals"), program.path(), dataFolder);
    // The working folder is restored before the comparison, so a failed QCOMPARE, which leaves the
    // slot at once, does not change the working folder for later tests.
    QDir::setCurrent(before);
    QCOMPARE(choice.folder, wanted);
}

// Each refusal is matched against its whole message; %1 stands for the requested path in native
// form.
void TestStartUp::requestedFolderRefused_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("message");
    QTest::newRow("missing") << "missing"
                             << "Папка %1 не существует.";
    QTest::newRow("a file") << "file.txt"
                            << "%1 — не папка.";
    // An empty name is passed as a request that holds an empty string, not as no request, and is
    // refused with the "no folder given" message.
    QTest::newRow("empty") << ""
                           << "Не указана папка для журналов.";
}

// file.txt is made again for every row so the "a file" row finds a regular file at its path.
void TestStartUp::requestedFolderRefused() {
    QFETCH(QString, name);
    QFETCH(QString, message);
    QTemporaryDir program, base, data;
    QFile file(base.filePath(QStringLiteral("file.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // The empty row sends an empty QString; the other rows send an absolute path under base.
    const QString requested = name.isEmpty() ? QString() : base.filePath(name);
    const JournalFolderChoice choice =
        chooseJournalFolder(requested, program.path(), data.filePath(QStringLiteral("kvelta")));
    QVERIFY(!choice.ok());
    QVERIFY(choice.folder.isEmpty());
    // Only messages with %1 are filled in. For example, the "missing" row expects "Папка
    // <base>/missing не существует." with native separators.
    QCOMPARE(choice.error, message.contains(QLatin1String("%1"))
                               ? message.arg(QDir::toNativeSeparators(requested))
                               : message);
    // neither fallback is taken in its place
    QVERIFY(!QFileInfo::exists(data.filePath(QStringLiteral("kvelta"))));
}

// A requested folder that exists but cannot be written is refused outright, and the message names
// it in native form.
void TestStartUp::unwritableRequestedFolderRefused() {
    QTemporaryDir program, shared, data;
    ReadOnlyFolder readOnly(shared.path());
    if (!readOnly.enforced())
        QSKIP("folder permissions are not enforced for this user (super user)");
    const JournalFolderChoice choice =
        chooseJournalFolder(shared.path(), program.path(), data.filePath(QStringLiteral("kvelta")));
    QVERIFY(!choice.ok());
    QCOMPARE(choice.error, QStringLiteral("В папку %1 нельзя записывать.")
                               .arg(QDir::toNativeSeparators(shared.path())));
}

// Output and error hold only the expected start of each stream. The folder column uses "-" for "no
// --folder value".
void TestStartUp::commandLine_data() {
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<bool>("run");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("output");  // the start of the standard output
    QTest::addColumn<QString>("error");   // the start of the standard error
    QTest::addColumn<QString>("folder");  // the --folder value; "-" when not given

    const QString usage = QStringLiteral("Использование: kvelta [--folder ПАПКА]");
    QTest::newRow("nothing") << QStringList() << true << 0 << ""
                             << ""
                             << "-";
    QTest::newRow("--folder DIR") << QStringList{"--folder", "/srv/ЦТО"} << true << 0 << ""
                                  << ""
                                  << "/srv/ЦТО";
    QTest::newRow("--folder=DIR") << QStringList{"--folder=D:\\Журналы"} << true << 0 << ""
                                  << ""
                                  << "D:\\Журналы";
    QTest::newRow("-folder DIR") << QStringList{"-folder", "x"} << true << 0 << ""
                                 << ""
                                 << "x";
    QTest::newRow("--help") << QStringList{"--help"} << false << 0 << usage << ""
                            << "-";
    QTest::newRow("-h") << QStringList{"-h"} << false << 0 << usage << ""
                        << "-";
    QTest::newRow("-?") << QStringList{"-?"} << false << 0 << usage << ""
                        << "-";
    // Help is answered even after a valid --folder, and the folder is then not reported.
    QTest::newRow("help wins") << QStringList{"--folder", "x", "--help"} << false << 0 << usage
                               << ""
                               << "-";
    QTest::newRow("--version") << QStringList{"--version"} << false << 0 << "kvelta 9.8\n"
                               << ""
                               << "-";
    QTest::newRow("-v") << QStringList{"-v"} << false << 0 << "kvelta 9.8\n"
                        << ""
                        << "-";
    // Each error row exits with 2 and prints the error, a blank line and then the usage.
    QTest::newRow("unknown long") << QStringList{"--bogus"} << false << 2 << ""
                                  << "kvelta: неизвестный параметр --bogus\n\n" + usage << "-";
    QTest::newRow("unknown short") << QStringList{"-x"} << false << 2 << ""
                                   << "kvelta: неизвестный параметр -x\n\n" + usage << "-";
    QTest::newRow("stray argument") << QStringList{"thisyear.csv"} << false << 2 << ""
                                    << "kvelta: лишний аргумент «thisyear.csv»\n\n" + usage << "-";
    QTest::newRow("stray after folder") << QStringList{"--folder", "a", "b"} << false << 2 << ""
                                        << "kvelta: лишний аргумент «b»\n\n" + usage << "-";
    QTest::newRow("folder without value")
        << QStringList{"--folder"} << false << 2 << ""
        << "kvelta: после --folder укажите папку\n\n" + usage << "-";
    QTest::newRow("two folders") << QStringList{"--folder", "A", "--folder", "B"} << false << 2
                                 << ""
                                 << "kvelta: --folder указан больше одного раза\n\n" + usage << "-";
    // A second --folder is refused even with the same value, whether it is written with "=" or
    // with a single dash.
    QTest::newRow("the same folder twice")
        << QStringList{"--folder=A", "-folder", "A"} << false << 2 << ""
        << "kvelta: --folder указан больше одного раза"
        << "-";
    // Qt's own options, with their values, are Qt's
    QTest::newRow("Qt's platform") << QStringList{"-platform", "offscreen"} << true << 0 << ""
                                   << ""
                                   << "-";
    // Qt's options, with or without "=" and with one or two dashes, are skipped with their values,
    // and only --folder A is kept.
    QTest::newRow("Qt's options among ours")
        << QStringList{"--folder",   "A",
                       "-style",     "fusion",
                       "--platform", "minimal",
                       "-reverse",   "-style=windows",
                       "-platform",  "windows:fontengine=freetype"}
        << true << 0 << ""
        << ""
        << "A";
    // A Qt option that needs a value but has none is refused.
    QTest::newRow("Qt's option without its value") << QStringList{"-platform"} << false << 2 << ""
                                                   << "kvelta: неверный параметр"
                                                   << "-";
    // A switch such as --version takes no value, so --version=2 is refused.
    QTest::newRow("value for a switch") << QStringList{"--version=2"} << false << 2 << ""
                                        << "kvelta: неверный параметр"
                                        << "-";
}

// The first argument is the program path, as in argv; the program name "kvelta" and version "9.8"
// are what appear in the output and the messages.
void TestStartUp::commandLine() {
    QFETCH(QStringList, arguments);
    QFETCH(bool, run);
    QFETCH(int, exitCode);
    QFETCH(QString, output);
    QFETCH(QString, error);
    QFETCH(QString, folder);
    const StartRequest request =
        parseCommandLine(QStringList{QStringLiteral("/opt/kvelta")} + arguments,
                         QStringLiteral("kvelta"), QStringLiteral("9.8"));
    QCOMPARE(request.run, run);
    QCOMPARE(request.exitCode, exitCode);
    QVERIFY2(startsWith(request.output, output), qPrintable(request.output));
    QVERIFY2(startsWith(request.error, error), qPrintable(request.error));
    // The folder is compared only when the row expects one; with "-" the request must hold none.
    QCOMPARE(request.folder.has_value(), folder != QLatin1String("-"));
    if (request.folder)
        QCOMPARE(*request.folder, folder);
    // the usage that follows an error is the whole help
    if (exitCode == 2)
        QVERIFY(request.error.contains(QStringLiteral("--version")));
}

// The rows are made once for each program; both run from where they were built, so --version must
// report the portable marker.
void TestStartUp::programsAnswerWithoutWindow_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("out");
    QTest::addColumn<QString>("err");
    for (const QString& program : {QStringLiteral("kvelta"), QStringLiteral("dorvik")}) {
        const QByteArray p = program.toLatin1();
        QTest::addRow("%s --version", p.data())
            << program << QStringList{"--version"} << 0
            << program + QLatin1Char(' ') + QStringLiteral(JOURNALS_VERSION) +
                   QStringLiteral(" (переносная версия)\n")
            << "";
        QTest::addRow("%s --help", p.data())
            << program << QStringList{"--help"} << 0
            << QStringLiteral("Использование: %1 [--folder ПАПКА]").arg(program) << "";
        // Qt's options around --version must not stop it. Only the name and version are checked
        // here, not the marker.
        QTest::addRow("%s --version among Qt's options", p.data())
            << program << QStringList{"-platform", "offscreen", "--version", "-style", "fusion"}
            << 0 << program + QLatin1Char(' ') + QStringLiteral(JOURNALS_VERSION) << "";
        QTest::addRow("%s --bogus", p.data())
            << program << QStringList{"--bogus"} << 2 << ""
            << QStringLiteral("%1: неизвестный параметр --bogus").arg(program);
        QTest::addRow("%s stray", p.data())
            << program << QStringList{"2009"} << 2 << ""
            << QStringLiteral("%1: лишний аргумент «2009»").arg(program);
    }
}

// runProgram starts the program with the inherited display and fails on time-out. A program that
// opened a window would fail here.
void TestStartUp::programsAnswerWithoutWindow() {
    QFETCH(QString, program);
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QString, out);
    QFETCH(QString, err);
    const ProgramRun run = runProgram(program, arguments, ProgramDisplay::Inherited, kRunTimeoutMs);
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(startsWith(run.out, out), qPrintable(run.out));
    QVERIFY2(startsWith(run.err, err), qPrintable(run.err));
    // After an error, the standard error must also contain the usage text.
    if (exitCode == 2)
        QVERIFY(run.err.contains(QStringLiteral("Использование:")));
}

// Both refusals end the program with code 2 and one line, "program: message", on standard error.
// For the missing folder, nothing must be printed on standard output.
void TestStartUp::programRefusesBadFolder() {
    QTemporaryDir base;
    const QString missing = base.filePath(QStringLiteral("missing"));
    ProgramRun run = runProgram(QStringLiteral("kvelta"), {QStringLiteral("--folder"), missing},
                                ProgramDisplay::Inherited, kRunTimeoutMs);
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(
        run.err,
        QStringLiteral("kvelta: Папка %1 не существует.\n").arg(QDir::toNativeSeparators(missing)));
    QCOMPARE(run.out, QString());

    // The read-only part comes after the missing-folder check, so a super user still runs that
    // check before the skip.
    ReadOnlyFolder readOnly(base.path());
    if (!readOnly.enforced())
        QSKIP("folder permissions are not enforced for this user (super user)");
    run = runProgram(QStringLiteral("dorvik"), {QStringLiteral("--folder"), base.path()},
                     ProgramDisplay::Inherited, kRunTimeoutMs);
    QCOMPARE(run.exitCode, 2);
    QCOMPARE(run.err, QStringLiteral("dorvik: В папку %1 нельзя записывать.\n")
                          .arg(QDir::toNativeSeparators(base.path())));
}

// Runs the tests with a QCoreApplication and no GUI application, so no window can open in the test
// process itself.
QTEST_GUILESS_MAIN(TestStartUp)
#include "test_start_up.moc"
