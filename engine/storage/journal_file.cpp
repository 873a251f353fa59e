#include "journal_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <cstdio>

#include "file_operations.h"
#include "large_pages.h"

#if defined(Q_OS_WIN)
#include <windows.h>

#include <string>
#endif

namespace {

JournalFileResult failure(const QString& text, const QString& reason = QString()) {
    return JournalFileResult{false, text, reason};
}

// A save of the file at path that failed, and why.
JournalFileResult saveFailure(const QString& path, const QString& why) {
    return failure(
        QStringLiteral("Не удалось сохранить файл %1: %2").arg(QDir::toNativeSeparators(path), why),
        why);
}

// Why an existing file could not be opened for reading, in one sentence.
QString whyNotOpened(const QString& path, const QString& systemError) {
#ifdef Q_OS_WIN
    // a program that holds the file open without sharing it shows as a
    // sharing violation, which Qt's message does not tell from others
    const std::wstring native = QDir::toNativeSeparators(path).toStdWString();
    const HANDLE handle =
        CreateFileW(native.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle != INVALID_HANDLE_VALUE) {
        CloseHandle(handle);
    } else {
        const DWORD error = GetLastError();
        if (error == ERROR_SHARING_VIOLATION || error == ERROR_LOCK_VIOLATION)
            return QStringLiteral("Файл занят другой программой.");
        if (error == ERROR_ACCESS_DENIED)
            return QStringLiteral("Нет прав на чтение файла.");
    }
#endif
    if (!QFileInfo(path).isReadable())
        return QStringLiteral("Нет прав на чтение файла.");
    return QStringLiteral("Не удалось открыть файл: %1").arg(systemError);
}

// True when an existing file is marked read-only. The owner, group and other
// write bits are looked at as well as the user's access, since the super user
// may write to any file.
bool isReadOnlyFile(const QFileInfo& info) {
    if (!info.isWritable())
        return true;
    return (info.permissions() & (QFile::WriteOwner | QFile::WriteGroup | QFile::WriteOther)) == 0;
}

// A save writes the new journal into a temporary file of a fixed name beside
// the journal (on the same file system, so that the final rename is atomic)
// and renames it over the journal. The name is the program's own: a save
// that is killed leaves that file, and the next save removes it and nothing
// else, whatever other files lie beside the journal. Only the holder of the
// journal's lock may do so, or two copies saving one journal would remove
// each other's temporary file.
QString tempPathFor(const QString& journal) {
    return journal + QStringLiteral(".saving");
}

// Reads the rest of file into data, in a buffer sized once from the file's
// size and taken so that the system may back it with large pages (the buffer
// becomes the cells' arena); a file that changes its size meanwhile is still
// read to its end.
bool readToEnd(QFile& file, QByteArray& data) {
    const qint64 expected = std::max<qint64>(file.size() - file.pos(), 0);
    QByteArray buffer(expected, Qt::Uninitialized);
    large_pages::advise(buffer.data(), size_t(buffer.size()));
    qint64 got = 0;
    while (got < expected) {
        const qint64 n = file.read(buffer.data() + got, expected - got);
        if (n < 0)
            return false;
        if (n == 0)
            break;
        got += n;
    }
    buffer.truncate(got);
    if (got == expected) {
        const QByteArray rest = file.readAll();
        if (file.error() != QFileDevice::NoError)
            return false;
        buffer += rest;
    }
    data = std::move(buffer);
    return true;
}

// How long a read waits for a journal whose name is missing while its save's
// temporary file is there: a client of a file share that replaces a file by
// removing it and then renaming the new one leaves the name empty for that
// moment.
constexpr int kReplaceWaitMs = 2000;
constexpr int kReplacePollMs = 20;

bool beingReplaced(const QString& path) {
    if (QFileInfo::exists(path))
        return false;
    const QString journal = resolvedJournalPath(path);
    return QFileInfo::exists(tempPathFor(journal)) || QFileInfo::exists(flushedPathFor(journal)) ||
           QFileInfo::exists(replacedPathFor(journal));
}

bool isPlainFile(const QString& path) {
    const QFileInfo info(path);
    return info.exists() && !info.isDir() && !info.isSymbolicLink();
}

// Why a read failed: a save replacing the file may have the name missing or
// the file refused (or gone while it was read) for a moment; a folder or a
// file too large stays what it is.
enum class ReadFailure { Missing, Refused, Lasting };

// Reads the whole file at path once; why, when given, tells why it failed.
JournalFileResult readOnce(const QString& path, QByteArray& bytes, ReadFailure* why = nullptr) {
    bytes.clear();
    ReadFailure unused;
    ReadFailure& failed = why ? *why : unused;
    failed = ReadFailure::Missing;
    const QFileInfo info(path);
    if (!info.exists()) {
        return failure(QStringLiteral("Файл %1 не найден.").arg(QDir::toNativeSeparators(path)),
                       QStringLiteral("Файл не найден."));
    }
    failed = info.isDir() ? ReadFailure::Lasting : ReadFailure::Refused;
    if (info.isDir()) {
        return failure(QStringLiteral("%1 - это папка.").arg(QDir::toNativeSeparators(path)),
                       QStringLiteral("Это папка, а не файл."));
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return failure(QStringLiteral("Не удалось открыть файл %1: %2")
                           .arg(QDir::toNativeSeparators(path), file.errorString()),
                       whyNotOpened(path, file.errorString()));
    }
    const auto tooLarge = [&] {
        failed = ReadFailure::Lasting;
        return failure(QStringLiteral("Файл %1 слишком велик.").arg(QDir::toNativeSeparators(path)),
                       QStringLiteral("Файл больше 2 ГБ."));
    };
    if (file.size() > kMaxJournalBytes)
        return tooLarge();
    QByteArray data;
    if (!readToEnd(file, data)) {
        return failure(QStringLiteral("Не удалось прочитать файл %1: %2")
                           .arg(QDir::toNativeSeparators(path), file.errorString()),
                       QStringLiteral("Не удалось прочитать файл: %1").arg(file.errorString()));
    }
    if (data.size() > kMaxJournalBytes)
        return tooLarge();
    bytes = std::move(data);
    return JournalFileResult{true, {}, {}};
}

}  // namespace

JournalFileResult readJournalFile(const QString& path, QByteArray& bytes) {
    ReadFailure why = ReadFailure::Missing;
    JournalFileResult result = readOnce(path, bytes, &why);
    // A read that failed while a save replaces the journal is made again for
    // a while, and so is one that found the name missing when it is there
    // now: the rename came between the read and the look. On a file share it
    // is made again after any failure that may pass: the other desk's client
    // may have had the name missing, or the server refused the file it was
    // replacing, a moment before the look that would have shown the save.
    // The local disk fails at once when no save is under way.
    const bool share =
        !result.ok && why != ReadFailure::Lasting && fileOperations().onFileShare(path);
    const auto again = [&] {
        return share || beingReplaced(path) ||
               (why == ReadFailure::Missing && QFileInfo::exists(path));
    };
    for (int waited = 0;
         !result.ok && why != ReadFailure::Lasting && waited < kReplaceWaitMs && again();
         waited += kReplacePollMs) {
        // the name is empty while the new journal, whole, waits under a name
        // of its own: that one is the journal now (unless it was renamed in
        // place a moment ago, and the name holds it again)
        if (journalBeingPutInPlace(path) && readOnce(flushedPathFor(path), bytes).ok)
            return JournalFileResult{true, {}, {}};
        QThread::msleep(kReplacePollMs);
        result = readOnce(path, bytes, &why);
    }
    return result;
}

bool journalBeingPutInPlace(const QString& path) {
    const QString journal = resolvedJournalPath(path);
    return !QFileInfo::exists(journal) && isPlainFile(flushedPathFor(journal));
}

JournalFileResult checkJournalReplaceable(const QString& path) {
    const QFileInfo info(resolvedJournalPath(path));
    if (info.isDir())
        return saveFailure(path, QStringLiteral("это папка."));
    // a read-only journal is left alone, although its folder would allow
    // replacing it
    if (info.exists() && isReadOnlyFile(info))
        return saveFailure(path, QStringLiteral("файл только для чтения."));
    return JournalFileResult{true, {}, {}};
}

QString resolvedJournalPath(const QString& path) {
    QString current = QFileInfo(path).absoluteFilePath();
    // a loop of links ends after as many steps as the system itself follows
    for (int step = 0; step < 40; ++step) {
        const QFileInfo info(current);
        if (!info.isSymbolicLink())
            break;
        const QString target = info.symLinkTarget();
        if (target.isEmpty())
            break;
        current = QDir::cleanPath(target);
    }
    return current;
}

void removeInterruptedSave(const QString& path) {
    const QString journal = resolvedJournalPath(path);
    // a client of a share that replaces a file by removing it and renaming
    // the new one, interrupted between the two, leaves the journal's name
    // empty and the new journal whole under a name of its own: it is put
    // back, the newer first
    if (!QFileInfo::exists(journal) && !QFileInfo(journal).isSymbolicLink()) {
        for (const QString& whole : {flushedPathFor(journal), replacedPathFor(journal)}) {
            if (isPlainFile(whole) && renameFile(whole, journal)) {
                fileOperations().syncFolder(QFileInfo(journal).absolutePath());
                break;
            }
        }
    }
    // the new journal of a save that never returned, the old one in place;
    // and a temporary file, perhaps half written, that no rename took
    for (const QString& left : {flushedPathFor(journal), tempPathFor(journal)}) {
        if (isPlainFile(left))
            removeFile(left);
    }
}

QString replacedPathFor(const QString& path) {
    return resolvedJournalPath(path) + QStringLiteral(".replaced");
}

QString flushedPathFor(const QString& path) {
    return resolvedJournalPath(path) + QStringLiteral(".saved");
}

JournalFileResult saveJournalFile(const QString& given,
                                  const std::function<bool(QIODevice& file)>& write,
                                  KeepReplaced* keep) {
    // through a symbolic link the file it names is replaced, and the link stays
    const QString path = resolvedJournalPath(given);
    const JournalFileResult replaceable = checkJournalReplaceable(path);
    if (!replaceable.ok)
        return saveFailure(given, replaceable.reason);
    const QFileInfo info(path);

    // what an interrupted save left, by its exact name
    removeInterruptedSave(path);

    const QString tempPath = tempPathFor(path);
    if (keep)
        keep->swapPath = replacedPathFor(path);
    QString error;
    // removed or put back above: a save never writes over one
    const QString flushedPath =
        QFileInfo::exists(flushedPathFor(path)) ? QString() : flushedPathFor(path);
    const bool replaced = replaceFileAtomically(
        path, tempPath,
        [&](NewFile& temp, QString*) {
            if (!write(temp.device()))
                return false;
            if (info.exists())
                QFile::setPermissions(tempPath, info.permissions());
            return true;
        },
        &error, keep && info.exists() ? keep : nullptr, flushedPath);
    if (!replaced)
        return saveFailure(given, error);
    return JournalFileResult{true, {}, {}};
}

JournalFileResult saveJournalFile(const QString& path, const QByteArray& bytes) {
    return saveJournalFile(path,
                           [&](QIODevice& file) { return file.write(bytes) == bytes.size(); });
}
