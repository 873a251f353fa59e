#include "journal_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cstdio>

#include "large_pages.h"

#if defined(Q_OS_WIN)
#include <io.h>
#include <windows.h>

#include <string>
#elif defined(Q_OS_UNIX)
#include <unistd.h>
#endif

namespace {

QString nativePath(const QString& path) {
    return QDir::toNativeSeparators(path);
}

JournalFileResult failure(const QString& text, const QString& reason = QString()) {
    return JournalFileResult{false, text, reason};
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
// else, whatever other files lie beside the journal.
QString tempPathFor(const QString& journal) {
    return journal + QStringLiteral(".saving");
}

// Writes what file holds through to the disk, so that the rename that
// follows never puts a journal in place whose bytes are still in flight.
bool syncToDisk(QFile& file) {
    if (!file.flush())
        return false;
#if defined(Q_OS_WIN)
    const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(file.handle()));
    return handle != INVALID_HANDLE_VALUE && FlushFileBuffers(handle);
#elif defined(Q_OS_UNIX)
    return ::fsync(file.handle()) == 0;
#else
    return true;
#endif
}

// Replaces the file at to with the one at from in one step.
bool replaceFile(const QString& from, const QString& to) {
#if defined(Q_OS_WIN)
    const std::wstring source = QDir::toNativeSeparators(from).toStdWString();
    const std::wstring target = QDir::toNativeSeparators(to).toStdWString();
    return MoveFileExW(source.c_str(), target.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
#else
    return ::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0;
#endif
}

QString systemErrorText() {
    return qt_error_string(-1);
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

}  // namespace

JournalFileResult readJournalFile(const QString& path, QByteArray& bytes) {
    bytes.clear();
    const QFileInfo info(path);
    if (!info.exists()) {
        return failure(QStringLiteral("Файл %1 не найден.").arg(nativePath(path)),
                       QStringLiteral("Файл не найден."));
    }
    if (info.isDir()) {
        return failure(QStringLiteral("%1 - это папка.").arg(nativePath(path)),
                       QStringLiteral("Это папка, а не файл."));
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        return failure(QStringLiteral("Не удалось открыть файл %1: %2")
                           .arg(nativePath(path), file.errorString()),
                       whyNotOpened(path, file.errorString()));
    }
    const auto tooLarge = [&] {
        return failure(QStringLiteral("Файл %1 слишком велик.").arg(nativePath(path)),
                       QStringLiteral("Файл больше 2 ГБ."));
    };
    if (file.size() > kMaxJournalBytes)
        return tooLarge();
    QByteArray data;
    if (!readToEnd(file, data)) {
        return failure(QStringLiteral("Не удалось прочитать файл %1: %2")
                           .arg(nativePath(path), file.errorString()),
                       QStringLiteral("Не удалось прочитать файл: %1").arg(file.errorString()));
    }
    if (data.size() > kMaxJournalBytes)
        return tooLarge();
    bytes = std::move(data);
    return JournalFileResult{true, {}, {}};
}

JournalFileResult checkJournalReplaceable(const QString& path) {
    const auto failed = [&](const QString& why) {
        return failure(
            QStringLiteral("Не удалось сохранить файл %1: %2").arg(nativePath(path), why));
    };
    const QFileInfo info(path);
    if (info.isDir())
        return failed(QStringLiteral("это папка."));
    // a read-only journal is left alone, although its folder would allow
    // replacing it
    if (info.exists() && isReadOnlyFile(info))
        return failed(QStringLiteral("файл только для чтения."));
    return JournalFileResult{true, {}, {}};
}

JournalFileResult saveJournalFile(const QString& path,
                                  const std::function<bool(QIODevice& file)>& write) {
    const auto failed = [&](const QString& why) {
        return failure(
            QStringLiteral("Не удалось сохранить файл %1: %2").arg(nativePath(path), why));
    };
    const JournalFileResult replaceable = checkJournalReplaceable(path);
    if (!replaceable.ok)
        return replaceable;
    const QFileInfo info(path);

    // what an interrupted save left, by its exact name
    const QString tempPath = tempPathFor(path);
    if (QFileInfo::exists(tempPath) && !QFileInfo(tempPath).isDir())
        QFile::remove(tempPath);

    QFile temp(tempPath);
    if (!temp.open(QIODevice::WriteOnly | QIODevice::NewOnly | QIODevice::Unbuffered))
        return failed(temp.errorString());
    const auto abandon = [&](const QString& why) {
        temp.close();
        temp.remove();
        return failed(why);
    };
    if (!write(temp) || temp.error() != QFileDevice::NoError)
        return abandon(temp.errorString());
    if (info.exists())
        temp.setPermissions(info.permissions());
    if (!syncToDisk(temp))
        return abandon(temp.errorString().isEmpty() ? systemErrorText() : temp.errorString());
    temp.close();
    if (!replaceFile(tempPath, path)) {
        const QString why = systemErrorText();
        QFile::remove(tempPath);
        return failed(why);
    }
    return JournalFileResult{true, {}, {}};
}

JournalFileResult saveJournalFile(const QString& path, const QByteArray& bytes) {
    return saveJournalFile(path,
                           [&](QIODevice& file) { return file.write(bytes) == bytes.size(); });
}
