// Reading journal files and replacing them atomically.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "cp1251.h"
#include "journal_file.h"
#include "test_files.h"

namespace {

// Tells whether the folder really refuses new files. If a probe file can still be created, as it
// can for a super user, it is removed again and the answer is false, so a test can skip instead of
// failing.
bool permissionsEnforced(const QString& folder) {
    QFile probe(QDir(folder).filePath(QStringLiteral("probe")));
    if (probe.open(QIODevice::WriteOnly)) {
        probe.close();
        probe.remove();
        return false;
    }
    return true;
}

// The file's bytes; an unreadable file shows as such, never as an empty one.
QByteArray bytesOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return "<unreadable>";
    return file.readAll();
}

// kReadOnly gives no write bit to anyone. kReadWrite adds write for the owner, and kFolder adds
// execute so that a locked folder can be entered and cleaned up again.
constexpr QFile::Permissions kReadOnly =
    QFile::ReadOwner | QFile::ReadUser | QFile::ReadGroup | QFile::ReadOther;
constexpr QFile::Permissions kReadWrite = kReadOnly | QFile::WriteOwner | QFile::WriteUser;
constexpr QFile::Permissions kFolder = kReadWrite | QFile::ExeOwner | QFile::ExeUser;

}  // namespace

// Each private slot runs as one test case, and a slot ending in _data supplies the rows for the
// slot of the same name.
class TestJournalFile : public QObject {
    Q_OBJECT

  private slots:
    void readFile();
    void readFileFailures_data();
    void readFileFailures();
    void readFileRefusesTooLarge();
    void saveCreatesAndReplaces();
    void saveFailures_data();
    void saveFailures();
    void saveKeepsReadOnlyFile();
    void saveIntoReadOnlyFolderFails();
    void saveRemovesFilesOfInterruptedSave_data();
    void saveRemovesFilesOfInterruptedSave();
    void saveStopsWhenTheWriterFails();
};

// ---------------------------------------------------------------- files

void TestJournalFile::readFile() {
    // Each test works in its own temporary folder, which is removed with everything in it when dir
    // goes out of scope.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("journal.txt"));
    const QByteArray bytes = win1251(QStringLiteral("Журнал;1;\r\n"));
    QVERIFY(writeFile(path, bytes));
    // The buffer starts as "stale", so the comparison proves that the read replaces it rather than
    // keeping or appending to it.
    QByteArray read = "stale";
    const JournalFileResult result = readJournalFile(path, read);
    QVERIFY2(result.ok, qPrintable(result.error));
    QVERIFY(result.error.isEmpty());
    // The bytes come back exactly as written, Windows-1251 text and CR LF included, so reading
    // does no decoding or line-end conversion.
    QCOMPARE(read, bytes);

    const QString empty = dir.filePath(QStringLiteral("empty.txt"));
    QVERIFY(writeFile(empty, QByteArray()));
    // An empty file counts as success and empties the buffer, which still held the first file's
    // bytes.
    QVERIFY(readJournalFile(empty, read).ok);
    QCOMPARE(read, QByteArray());
}

void TestJournalFile::readFileFailures_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    // reason is the short fixed text for the user, while error only has to be non-empty; a missing
    // file and a missing folder share one reason.
    QTest::newRow("missing file") << QStringLiteral("missing.txt") << "Файл не найден.";
    QTest::newRow("missing folder") << QStringLiteral("nowhere/journal.txt") << "Файл не найден.";
    QTest::newRow("folder") << QStringLiteral("folder") << "Это папка, а не файл.";
    QTest::newRow("unreadable") << QStringLiteral("unreadable.txt") << "Нет прав на чтение файла.";
}

void TestJournalFile::readFileFailures() {
    QFETCH(QString, name);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Every row gets the same layout, a folder plus a file only its owner may write, so each name
    // meets exactly one kind of failure.
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    const QString unreadable = dir.filePath(QStringLiteral("unreadable.txt"));
    QVERIFY(writeFile(unreadable, "a;\r\n"));
    QVERIFY(QFile::setPermissions(unreadable, QFile::WriteOwner));
    // Only the unreadable row depends on permissions; a user who can open the file anyway skips
    // that row rather than failing it.
    if (name == QLatin1String("unreadable.txt") && QFile(unreadable).open(QIODevice::ReadOnly)) {
        QSKIP("file permissions are not enforced for this user (super user)");
    }

    QByteArray bytes = "stale";
    const JournalFileResult result = readJournalFile(dir.filePath(name), bytes);
    QVERIFY(!result.ok);
    QVERIFY(!result.error.isEmpty());
    // On failure the buffer is emptied, so a caller never keeps the bytes of an earlier read.
    QVERIFY(bytes.isEmpty());
    QFETCH(QString, reason);
    QCOMPARE(result.reason, reason);
}

void TestJournalFile::readFileRefusesTooLarge() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("huge.txt"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    // a sparse file: nothing is written to the disk
    if (!file.resize(kMaxJournalBytes + 1))
        QSKIP("this file system cannot hold a 2 GiB file");
    file.close();
    QByteArray bytes;
    // The file is one byte over kMaxJournalBytes and holds no data, so only its size can cause the
    // refusal.
    const JournalFileResult result = readJournalFile(path, bytes);
    QVERIFY(!result.ok);
    QVERIFY(result.error.contains(QStringLiteral("huge.txt")));
    QCOMPARE(result.reason, QStringLiteral("Файл больше 2 ГБ."));
    QVERIFY(bytes.isEmpty());
}

void TestJournalFile::saveCreatesAndReplaces() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("journal.txt"));

    // The first save creates the file, the second replaces it with longer content, and the third
    // shrinks it to zero bytes, leaving an empty file rather than a missing one.
    JournalFileResult result = saveJournalFile(path, "first;\r\n");
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(bytesOf(path), QByteArray("first;\r\n"));

    result = saveJournalFile(path, "second;\r\nsecond;\r\n");
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(bytesOf(path), QByteArray("second;\r\nsecond;\r\n"));

    result = saveJournalFile(path, QByteArray());
    QVERIFY2(result.ok, qPrintable(result.error));
    QCOMPARE(QFileInfo(path).size(), 0);

    // nothing is left beside the journal
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("journal.txt")});
}

void TestJournalFile::saveFailures_data() {
    QTest::addColumn<QString>("name");
    // The target cannot be written in three ways: its folder does not exist, a folder already has
    // the name, or the 300-character name is longer than common file systems accept for one name.
    QTest::newRow("missing folder") << QStringLiteral("nowhere/journal.txt");
    QTest::newRow("path is a folder") << QStringLiteral("folder");
    QTest::newRow("name too long") << QString(300, QChar('n'));
}

void TestJournalFile::saveFailures() {
    QFETCH(QString, name);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("folder")));
    const QString path = dir.filePath(name);

    const JournalFileResult result = saveJournalFile(path, "a;\r\n");
    QVERIFY(!result.ok);
    // The error names the file, which is the last path part: "journal.txt", "folder" or the long
    // name.
    QVERIFY2(result.error.contains(QFileInfo(path).fileName()), qPrintable(result.error));
    // A failed save creates no folder on the way, leaves the existing folder a folder, and leaves
    // no temporary file beside it.
    QVERIFY(!QFileInfo(dir.filePath(QStringLiteral("nowhere"))).exists());
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("folder"))).isDir());
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("folder")});
}

void TestJournalFile::saveKeepsReadOnlyFile() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("journal.txt"));
    const QByteArray old = win1251(QStringLiteral("старый;\r\n"));
    QVERIFY(writeFile(path, old));
    // A read-only journal must stay unchanged even though its folder is writable, where writing a
    // new file and renaming it over the old one would succeed.
    QVERIFY(QFile::setPermissions(path, kReadOnly));

    const JournalFileResult result = saveJournalFile(path, "new;\r\n");
    QVERIFY(!result.ok);
    QVERIFY2(result.error.contains(QStringLiteral("journal.txt")), qPrintable(result.error));
    QCOMPARE(bytesOf(path), old);
    constexpr QFile::Permissions kWriteBits =
        QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther;
    // No write bit comes back after the failed save.
    QCOMPARE(QFile::permissions(path) & kWriteBits, QFile::Permissions());
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("journal.txt")});
}

void TestJournalFile::saveIntoReadOnlyFolderFails() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("locked"));
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("locked")));
    const QString path = QDir(folder).filePath(QStringLiteral("journal.txt"));
    QVERIFY(writeFile(path, "old;\r\n"));
    // The folder keeps read and execute, so the journal stays readable, but loses write, so no
    // entry can be created, renamed or removed in it.
    QVERIFY(QFile::setPermissions(folder, kReadOnly | QFile::ExeOwner | QFile::ExeUser));
    const bool enforced = permissionsEnforced(folder);
    const JournalFileResult replace = saveJournalFile(path, "new;\r\n");
    const JournalFileResult create =
        saveJournalFile(QDir(folder).filePath(QStringLiteral("other.txt")), "new;\r\n");
    const QByteArray after = bytesOf(path);
    // Permissions are restored before any check, because a failing check returns at once and
    // QTemporaryDir must still be able to remove the folder; that is why the results were
    // collected first.
    QVERIFY(QFile::setPermissions(folder, kFolder));
    if (!enforced)
        QSKIP("folder permissions are not enforced for this user (super user)");

    QVERIFY(!replace.ok);
    QVERIFY2(replace.error.contains(QStringLiteral("journal.txt")), qPrintable(replace.error));
    QVERIFY(!create.ok);
    QVERIFY2(create.error.contains(QStringLiteral("other.txt")), qPrintable(create.error));
    QCOMPARE(after, QByteArray("old;\r\n"));
    QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("journal.txt")});
}

void TestJournalFile::saveRemovesFilesOfInterruptedSave_data() {
    QTest::addColumn<bool>("interrupted");
    // a killed save left its temporary file: that goes, whatever looks like it stays
    QTest::newRow("after an interrupted save") << true;
    QTest::newRow("no interrupted save") << false;
}

// Files of the user beside the journal, however they are named, outlive any
// save: a save removes only the temporary file a killed save left.
void TestJournalFile::saveRemovesFilesOfInterruptedSave() {
    QFETCH(bool, interrupted);
    // These are the user's own files, named like temporary or backup files; one even starts with
    // the name of the leftover file, and all of them must survive.
    const QStringList users = {"journal.txt.backup", "journal.txt.Ab12Cd", "journal.txt.bak",
                               "journal.txt.saving.old", "journal.txt~"};
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("journal.txt"));
    QVERIFY(writeFile(path, "old;\r\n"));
    if (interrupted)
        QVERIFY(writeFile(path + QStringLiteral(".saving"), "new, but cut sh"));
    for (const QString& name : users)
        QVERIFY(writeFile(dir.filePath(name), "mine;\r\n"));

    // The second pass saves with nothing left over, showing that repeated saves also leave the
    // user's files alone.
    for (int i = 0; i < 2; ++i) {
        const JournalFileResult result = saveJournalFile(path, "new;\r\n");
        QVERIFY2(result.ok, qPrintable(result.error));
        QCOMPARE(bytesOf(path), QByteArray("new;\r\n"));
        QStringList expected = users + QStringList{"journal.txt"};
        expected.sort();
        // QDir::Name and QStringList::sort both order case-sensitively by name, so the two lists
        // compare element by element.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), expected);
        for (const QString& name : users)
            QCOMPARE(bytesOf(dir.filePath(name)), QByteArray("mine;\r\n"));
    }
}

// A writer that cannot write everything (a full disk, a failed conversion)
// leaves the old journal and nothing beside it.
void TestJournalFile::saveStopsWhenTheWriterFails() {
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("journal.txt"));
    QVERIFY(writeFile(path, "old;\r\n"));
    // The writer gets the open device and returns whether it wrote everything. Returning false
    // after a partial write must keep the old journal and leave no partial file.
    const JournalFileResult result = saveJournalFile(path, [](QIODevice& file) {
        file.write("new;\r\nhalf");
        return false;
    });
    QVERIFY(!result.ok);
    QVERIFY2(result.error.contains(QStringLiteral("journal.txt")), qPrintable(result.error));
    QCOMPARE(bytesOf(path), QByteArray("old;\r\n"));
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{QStringLiteral("journal.txt")});

    // and a writer that writes in pieces makes the whole file
    const QByteArray big = QByteArray("0123456789;\r\n").repeated(200000);
    const JournalFileResult ok = saveJournalFile(path, [&](QIODevice& file) {
        for (qsizetype at = 0; at < big.size(); at += 65536) {
            const QByteArray piece = big.mid(at, 65536);
            // A short write ends the writer with false, which would fail the save.
            if (file.write(piece) != piece.size())
                return false;
        }
        return true;
    });
    QVERIFY2(ok.ok, qPrintable(ok.error));
    // The saved file holds every piece in order, the shorter last one included.
    QCOMPARE(bytesOf(path), big);
}

// Runs the tests with a QCoreApplication, since none of them needs a GUI.
QTEST_GUILESS_MAIN(TestJournalFile)
#include "test_journal_file.moc"
