// Saving under faults of the file system: a read-only journal, a read-only
// folder, a program folder that vanished, a journal that is a folder, a name
// the file system refuses and a full file system. Every failed save leaves the
// old journal as it was, byte for byte, tells the user which file was not
// saved, and leaves nothing behind in the folder; once the fault is gone the
// next save writes the grid.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTest>

#include "cp1251.h"
#include "journal_backup.h"
#include "journal_commands.h"
#include "test_files.h"
#include "window_fixture.h"

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace {

constexpr QFile::Permissions kReadOnlyFile =
    QFile::ReadOwner | QFile::ReadUser | QFile::ReadGroup | QFile::ReadOther;
// The execute bits let a read-only folder still be entered and listed, so the journal inside can
// still be read.
constexpr QFile::Permissions kReadOnlyFolder =
    kReadOnlyFile | QFile::ExeOwner | QFile::ExeUser | QFile::ExeGroup | QFile::ExeOther;
// The writable variants add owner and user write bits only. They restore what a fault took away.
constexpr QFile::Permissions kFolder = kReadOnlyFolder | QFile::WriteOwner | QFile::WriteUser;
constexpr QFile::Permissions kFile = kReadOnlyFile | QFile::WriteOwner | QFile::WriteUser;

#ifdef Q_OS_UNIX
// Every file in folder with its bytes.
QMap<QString, QByteArray> filesIn(const QString& folder) {
    // Maps each file name to its bytes, so backups can be compared byte for byte before and after
    // a failed save.
    QMap<QString, QByteArray> out;
    for (const QString& name :
         QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden))
        out.insert(name, contents(QDir(folder).filePath(name)));
    return out;
}
#endif

// What lies in a folder, leaving out what belongs beside a journal that a
// window works on: its lock with the note of who holds it, and the backups.
QStringList entries(const QString& folder) {
    // Hidden and system entries are included, so any temporary file left behind by a failed save
    // shows up.
    QStringList names = QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot |
                                               QDir::Hidden | QDir::System);
    // The lock, its holder note and the backup folder are left out, because they lie beside any
    // journal a window has open whether or not the save worked.
    names.removeIf([](const QString& name) {
        return name.endsWith(QLatin1String(".lock")) || name.endsWith(QLatin1String(".lock.who")) ||
               name == QLatin1String(kBackupFolder);
    });
    // Sorting lets the list be compared with an expected list regardless of the order the
    // directory returns.
    names.sort();
    return names;
}

const JournalProfile& profileOf(const QString& program) {
    // Any program name other than "dorvik" gets the kvelta profile.
    return program == QLatin1String("dorvik") ? dorvikProfile() : kveltaProfile();
}

// The journal bytes of rows of cells split at ',', fields fields a record.
QByteArray journalOf(const QStringList& rows, int fields) {
    QByteArray bytes;
    for (const QString& row : rows) {
        // Short rows are padded with empty cells up to fields. Longer rows keep all their cells.
        // For example, with fields 3, "новый,10" becomes the cells "новый", "10", "", written as
        // "новый;10;;" followed by CRLF.
        QStringList cells = row.split(QLatin1Char(','));
        while (cells.size() < fields)
            cells << QString();
        for (const QString& cell : cells)
            bytes += cp1251::encodeLossy(cell) + ';';
        bytes += "\r\n";
    }
    return bytes;
}

// Whether the user may create files in folder despite its permission bits
// (the super user may).
bool canCreateIn(const QString& folder) {
    // If the probe file can be created, the folder's permission bits are not being enforced for
    // this user.
    QFile probe(QDir(folder).filePath(QStringLiteral("probe.tmp")));
    if (!probe.open(QIODevice::WriteOnly))
        return false;
    probe.close();
    // The probe is removed so it does not appear in entries.
    probe.remove();
    return true;
}

// A small tmpfs mounted over a folder for as long as it lives.
class SmallFileSystem {
  public:
    // The mount needs the super user. Its outcome is recorded rather than asserted, so the caller
    // can skip the test.
    explicit SmallFileSystem(const QString& folder) : folder_(folder) {
        QProcess mount;
        mount.setProcessChannelMode(QProcess::MergedChannels);
        mount.start(QStringLiteral("mount"),
                    {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                     QStringLiteral("size=256k"), QStringLiteral("tmpfs"), folder});
        // The file system counts as mounted only if mount finished within 30 seconds, exited
        // normally and returned code 0.
        mounted_ = mount.waitForFinished(30'000) && mount.exitStatus() == QProcess::NormalExit &&
                   mount.exitCode() == 0;
        // The process error and the merged output are kept for the skip message.
        error_ = mount.errorString() + QLatin1Char(' ') +
                 QString::fromLocal8Bit(mount.readAll()).trimmed();
    }
    ~SmallFileSystem() {
        // lazily: a window that still holds its lock file there keeps the
        // file system busy until it closes
        if (mounted_)
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), folder_});
    }
    // Copying is forbidden, so exactly one object unmounts the folder.
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;

    bool mounted() const { return mounted_; }
    QString error() const { return error_; }

  private:
    QString folder_;
    QString error_;
    bool mounted_ = false;
};

enum class Fault { ReadOnlyFile, ReadOnlyFolder, VanishedFolder, JournalIsFolder, NameTooLong };
enum class Route { SaveButton, SaveCommand, SaveAsCommand };

// The old rows have three cells. The new rows have two, four and two cells, so journalOf both pads
// and keeps extra cells.
const QStringList kOldRows = {QStringLiteral("старый,1,01.01.2009"),
                              QStringLiteral("старый,2,02.02.2009")};
const QStringList kNewRows = {QStringLiteral("новый,10"), QStringLiteral("новый,20,x,y"),
                              QStringLiteral("новый,30")};

}  // namespace

Q_DECLARE_METATYPE(Fault)
Q_DECLARE_METATYPE(Route)

class TestSaveFaults : public QObject {
    Q_OBJECT

  private slots:
    void failedSaveKeepsJournal_data();
    void failedSaveKeepsJournal();
    void refusedNameSavesNothing_data();
    void refusedNameSavesNothing();
    void unmakeableArchiveFolder();
    void fullFileSystem_data();
    void fullFileSystem();
};

// There are five routes, with save as listed for kvelta only, and four faults. Skipping save as
// with a vanished folder leaves 19 rows.
void TestSaveFaults::failedSaveKeepsJournal_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<Route>("route");
    QTest::addColumn<Fault>("fault");
    const struct {
        const char* name;
        Fault fault;
    } faults[] = {
        {"read-only file", Fault::ReadOnlyFile},
        {"read-only folder", Fault::ReadOnlyFolder},
        {"vanished folder", Fault::VanishedFolder},
        {"journal is a folder", Fault::JournalIsFolder},
    };
    const struct {
        const char* program;
        const char* name;
        Route route;
    } routes[] = {
        {"kvelta", "button", Route::SaveButton},     {"dorvik", "button", Route::SaveButton},
        {"kvelta", "command", Route::SaveCommand},   {"dorvik", "command", Route::SaveCommand},
        {"kvelta", "save as", Route::SaveAsCommand},
    };
    for (const auto& r : routes) {
        for (const auto& f : faults) {
            // save as makes the folders it misses: a vanished folder is no fault there
            if (r.route == Route::SaveAsCommand && f.fault == Fault::VanishedFolder)
                continue;
            // Row names read, for example, "kvelta button, read-only file".
            QTest::addRow("%s %s, %s", r.program, r.name, f.name)
                << QString::fromLatin1(r.program) << r.route << f.fault;
        }
    }
}

void TestSaveFaults::failedSaveKeepsJournal() {
    QFETCH(QString, program);
    QFETCH(Route, route);
    QFETCH(Fault, fault);
    WindowFixture f(program);
    QVERIFY(f.folder.isValid());
    const JournalProfile& profile = profileOf(program);
    // The number of fields a saved record has depends on the grid's column count, as the profile
    // counts it.
    const int fields = profile.savedFields.countFor(f.grid().cols());

    const bool saveAs = route == Route::SaveAsCommand;
    // Save as writes into the archive folder under the window's folder. The other routes write in
    // the window's folder itself.
    const QString folder =
        saveAs ? QDir(f.folder.path()).filePath(QLatin1String(kArchiveFolder)) : f.folder.path();
    QVERIFY(QDir().mkpath(folder));
    // For save as, the path is the archive file for the answer "2009", the same answer the save-as
    // route gives at its prompt.
    const QString path = saveAs ? archivePath(QStringLiteral("2009"), f.services)
                                : currentJournalPath(profile, f.services);
    const QString name = QFileInfo(path).fileName();
    const QByteArray old = journalOf(kOldRows, fields);
    // After a failed save the folder must hold only the journal's name. A vanished folder must
    // hold nothing, so the list is cleared.
    QStringList before = {name};
    if (fault == Fault::JournalIsFolder) {
        // a folder in the journal's place, with a file of its own
        QVERIFY(QDir(folder).mkdir(name));
        // A file inside the folder lets the test check that the folder's content survived the
        // save.
        QVERIFY(writeFile(QDir(path).filePath(QStringLiteral("inside.csv")), old));
    } else {
        QVERIFY(writeFile(path, old));
    }
    // The grid holds the new rows, so any save that went through would change the journal's bytes.
    f.fill(kNewRows);

    // the fault
    switch (fault) {
        case Fault::ReadOnlyFile:
            QVERIFY(QFile::setPermissions(path, kReadOnlyFile));
            break;
        case Fault::ReadOnlyFolder:
            QVERIFY(QFile::setPermissions(folder, kReadOnlyFolder));
            // A super user can create files despite the bits. The permissions are restored before
            // skipping, so the temporary folder can still be removed.
            if (canCreateIn(folder)) {
                QFile::setPermissions(folder, kFolder);
                QSKIP("folder permissions are not enforced for this user (super user)");
            }
            break;
        case Fault::VanishedFolder:
            QVERIFY(QDir(folder).removeRecursively());
            before.clear();
            break;
        case Fault::JournalIsFolder:
        case Fault::NameTooLong:
            break;
    }

    // One session is shared by the failed save and the retry, so the retry runs under the same
    // session state.
    JournalSession session;
    // The same lambda is used for the retry, so the retry goes through the same route as the
    // failed save.
    const auto save = [&] {
        switch (route) {
            case Route::SaveButton:
                f.press("CmdSave");
                break;
            case Route::SaveCommand:
                saveJournal(f.grid(), profile, f.services, session);
                break;
            case Route::SaveAsCommand:
                // Save as asks for a name, so the answer is queued before each call.
                f.services.answer(QStringLiteral("2009"));
                saveJournalAs(f.grid(), profile, f.services, session);
                break;
        }
    };
    save();

    // Everything is captured before the folder's permissions are restored. The restore comes
    // before the first comparison, because a failed comparison returns at once and would leave a
    // read-only folder behind.
    const QList<ScriptedServices::Message> messages = f.services.messages;
    const QStringList after = QFileInfo(folder).isDir() ? entries(folder) : QStringList();
    // This checks that the failed save did not recreate the vanished folder.
    const bool folderBack = QFileInfo::exists(folder);
    const QByteArray oldAfter = fault == Fault::JournalIsFolder
                                    ? contents(QDir(path).filePath(QStringLiteral("inside.csv")))
                                    : contents(path);
    if (fault == Fault::ReadOnlyFolder)
        QVERIFY(QFile::setPermissions(folder, kFolder));

    QCOMPARE(messages.size(), 1);
    QCOMPARE(messages[0].caption, profile.title);
    // The message must name the journal by its path with native separators.
    QVERIFY2(messages[0].text.contains(QDir::toNativeSeparators(path)),
             qPrintable(messages[0].text));
    QCOMPARE(after, before);
    // With the folder gone there is no journal to compare, and the retry is not attempted.
    if (fault == Fault::VanishedFolder) {
        QVERIFY(!folderBack);
        return;
    }
    QCOMPARE(oldAfter, old);
    if (fault == Fault::JournalIsFolder) {
        QVERIFY(QFileInfo(path).isDir());
        QCOMPARE(entries(path), QStringList{QStringLiteral("inside.csv")});
    }
    // the grid lost nothing: with the fault gone the next save writes it
    if (fault == Fault::ReadOnlyFile) {
        // The file is still read-only, which shows the save did not change its permissions to get
        // through.
        QCOMPARE(
            QFile::permissions(path) & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther),
            QFile::Permissions());
        QVERIFY(QFile::setPermissions(path, kFile));
    }
    if (fault == Fault::JournalIsFolder)
        QVERIFY(QDir(path).removeRecursively());
    // Messages are cleared, so only the retry's messages are counted.
    f.services.messages.clear();
    save();
    QVERIFY2(f.services.messages.isEmpty(), qPrintable(f.services.messages.value(0).text));
    QCOMPARE(contents(path), journalOf(kNewRows, fields));
    // After the successful save the folder again holds only the journal, with no leftover files.
    QCOMPARE(entries(folder), QStringList{name});
}

void TestSaveFaults::refusedNameSavesNothing_data() {
    QTest::addColumn<QString>("answer");
    // longer than any file system allows for one name
    QTest::newRow("300 letters") << QString(300, QLatin1Char('N'));
    // The same letter repeated 300 times makes a name in Cyrillic, as the row name says.
    QTest::newRow("300 cyrillic letters") << QString(300, QChar(0x0416));
}

void TestSaveFaults::refusedNameSavesNothing() {
    QFETCH(QString, answer);
    WindowFixture f(QStringLiteral("kvelta"));
    QVERIFY(f.folder.isValid());
    const QString archive = QDir(f.folder.path()).filePath(QLatin1String(kArchiveFolder));
    QVERIFY(QDir().mkpath(archive));
    const QByteArray old = journalOf(kOldRows, kKveltaRecordFields);
    QVERIFY(writeFile(QDir(archive).filePath(QStringLiteral("2009.csv")), old));
    f.fill(kNewRows);

    f.services.answer(answer);
    f.press("CmdSaveAs");

    // The expected path is built from the upper-cased answer, and the message must contain it.
    const QString path = archivePath(answer.toUpper(), f.services);
    QCOMPARE(f.services.messages.size(), 1);
    QCOMPARE(f.services.messages[0].caption, kveltaProfile().title);
    QVERIFY2(f.services.messages[0].text.contains(QDir::toNativeSeparators(path)),
             qPrintable(f.services.messages[0].text));
    // The archive keeps only its existing journal, byte for byte.
    QCOMPARE(entries(archive), QStringList{QStringLiteral("2009.csv")});
    QCOMPARE(contents(QDir(archive).filePath(QStringLiteral("2009.csv"))), old);
}

void TestSaveFaults::unmakeableArchiveFolder() {
    WindowFixture f(QStringLiteral("kvelta"));
    QVERIFY(f.folder.isValid());
    const QString journal = currentJournalPath(kveltaProfile(), f.services);
    const QByteArray old = journalOf(kOldRows, kKveltaRecordFields);
    QVERIFY(writeFile(journal, old));
    // a file where the archive folder should be
    const QString archive = QDir(f.folder.path()).filePath(QLatin1String(kArchiveFolder));
    // A plain file where the archive folder should be means save as cannot create that folder. The
    // message must then name this path.
    QVERIFY(writeFile(archive, "not a folder"));
    f.fill(kNewRows);

    f.services.answer(QStringLiteral("2009"));
    f.press("CmdSaveAs");

    QCOMPARE(f.services.messages.size(), 1);
    QCOMPARE(f.services.messages[0].caption, kveltaProfile().title);
    QVERIFY2(f.services.messages[0].text.contains(QDir::toNativeSeparators(archive)),
             qPrintable(f.services.messages[0].text));
    QCOMPARE(contents(archive), QByteArray("not a folder"));
    QCOMPARE(contents(journal), old);
    // After the failed save the window's folder holds only these two names, so nothing was left
    // behind.
    QCOMPARE(entries(f.folder.path()),
             (QStringList{QLatin1String(kArchiveFolder), kveltaProfile().dataFile}));
}

// Save as runs for kvelta only.
void TestSaveFaults::fullFileSystem_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<bool>("saveAs");
    QTest::newRow("kvelta save") << QStringLiteral("kvelta") << false;
    QTest::newRow("dorvik save") << QStringLiteral("dorvik") << false;
    QTest::newRow("kvelta save as") << QStringLiteral("kvelta") << true;
}

void TestSaveFaults::fullFileSystem() {
    QFETCH(QString, program);
    QFETCH(bool, saveAs);
#ifdef Q_OS_UNIX
    // Mounting needs an effective user id of 0, so other users skip the test.
    if (geteuid() != 0)
        QSKIP("mounting a small file system needs the super user");
    WindowFixture f(program);
    QVERIFY(f.folder.isValid());
    const JournalProfile& profile = profileOf(program);
    const QString small = QDir(f.folder.path()).filePath(QStringLiteral("small"));
    QVERIFY(QDir().mkpath(small));
    // fs is destroyed before f, while the window still holds its lock on the small file system.
    SmallFileSystem fs(small);
    if (!fs.mounted())
        QSKIP(qPrintable(QStringLiteral("cannot mount a 256 KiB tmpfs: %1").arg(fs.error())));
    // The program folder is moved onto the small file system, so the journal, the archive and the
    // backups all lie there.
    f.services.setProgramFolder(small);

    // a small journal, loaded into the window
    const QString journal = currentJournalPath(profile, f.services);
    // The journal is written with the profile's loadCols fields, so it can be loaded into the
    // window.
    const QByteArray old = journalOf(kOldRows, profile.loadCols);
    QVERIFY(writeFile(journal, old));
    const QString folder = saveAs ? QDir(small).filePath(QLatin1String(kArchiveFolder)) : small;
    QVERIFY(QDir().mkpath(folder));
    const QString path = saveAs ? archivePath(QStringLiteral("2009"), f.services) : journal;
    // ten backups of the file saved, each of other bytes
    const QString backups = QDir(small).filePath(QLatin1String(kBackupFolder));
    // kBackupsKept backups are made, each with bytes of its own and each dated a day after the
    // last. This fills the set of kept backups before the failing save.
    for (int i = 0; i < kBackupsKept; ++i) {
        QVERIFY(writeFile(path, "version " + QByteArray::number(i) + ";\r\n"));
        QVERIFY(
            backupJournalFile(path, backups, QDateTime(QDate(2026, 1, 1), QTime(9, 0)).addDays(i))
                .ok);
    }
    // The file being saved gets the old bytes back after the last backup was made.
    QVERIFY(writeFile(path, old));
    const QMap<QString, QByteArray> backupsBefore = filesIn(backups);
    QCOMPARE(backupsBefore.size(), kBackupsKept);
    // Loading must succeed silently and fill three grid rows from the two old rows.
    f.press("CmdZagruz");
    QVERIFY2(f.services.messages.isEmpty(), qPrintable(f.services.messages.value(0).text));
    QCOMPARE(f.grid().rows(), 3);
    const int fields = profile.savedFields.countFor(f.grid().cols());
    if (saveAs)
        QVERIFY(writeFile(path, old));
    // This listing, taken once setup is done, is what both the failed and the successful saves
    // must leave.
    const QStringList before = entries(folder);

    // about 2 MB of cells, eight times what the file system holds
    constexpr int kRows = 20'000;
    // 20,000 rows of 100 characters make 2,000,000 characters. One byte each in cp1251 gives about
    // 2 MB against the 256 KiB mount.
    const QString filler = QString(100, QChar(0x0416));
    // The row count is kRows + 1 because the filler goes into rows 1 to kRows.
    f.grid().setRows(kRows + 1);
    for (int r = 1; r <= kRows; ++r)
        f.grid().setCellText(r, 1, filler);

    const auto save = [&] {
        if (saveAs) {
            f.services.answer(QStringLiteral("2009"));
            f.press("CmdSaveAs");
        } else {
            f.press("CmdSave");
        }
    };
    save();

    QCOMPARE(f.services.messages.size(), 1);
    QCOMPARE(f.services.messages[0].caption, profile.title);
    QVERIFY2(f.services.messages[0].text.contains(QDir::toNativeSeparators(path)),
             qPrintable(f.services.messages[0].text));
    // The failed save must leave both the file being saved and the current journal unchanged.
    QCOMPARE(contents(path), old);
    QCOMPARE(contents(journal), old);
    QCOMPARE(entries(folder), before);
    // a save that did not replace the journal leaves the backups as they were,
    // however often it is tried
    QCOMPARE(filesIn(backups), backupsBefore);
    // Four more tries are made. Messages are not cleared, so 1 + 4 gives five.
    for (int i = 0; i < 4; ++i)
        save();
    QCOMPARE(f.services.messages.size(), 5);
    QCOMPARE(filesIn(backups), backupsBefore);
    QCOMPARE(contents(path), old);

    // the failed save took no room: a small grid saves again
    f.services.messages.clear();
    // Dropping to one row removes the filler before the new rows are filled in.
    f.grid().setRows(1);
    f.fill(kNewRows);
    save();
    QVERIFY2(f.services.messages.isEmpty(), qPrintable(f.services.messages.value(0).text));
    QCOMPARE(contents(path), journalOf(kNewRows, fields));
    // The successful save leaves the same listing as before, so the failed tries left nothing that
    // took up room.
    QCOMPARE(entries(folder), before);
#else
    // Q_UNUSED silences the unused-variable warnings for the fetched columns where the body is
    // skipped.
    Q_UNUSED(program);
    Q_UNUSED(saveAs);
    QSKIP("mounting a small file system is done on Unix only");
#endif
}

QTEST_MAIN(TestSaveFaults)
#include "test_save_faults.moc"
