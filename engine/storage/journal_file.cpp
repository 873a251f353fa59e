#include "journal_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>

#include "cp1251.h"

#if defined(Q_OS_WIN)
#include <io.h>
#include <windows.h>

#include <string>
#elif defined(Q_OS_UNIX)
#include <unistd.h>
#endif

#if defined(__SSE2__) || defined(_M_X64) || (defined(_M_IX86_FP) && _M_IX86_FP >= 2)
#include <emmintrin.h>
#define JOURNAL_SCAN_SSE2 1
#endif

namespace {

// Walks the bytes once and hands each row and cell to the builder. Only ';',
// CR and LF matter; the scan finds them sixteen bytes at a time where it can.
class Splitter {
  public:
    Splitter(const char* data, qsizetype size, CellTable::Builder& builder)
        : data_(data), size_(size), builder_(builder) {}

    void run() {
        if (size_ == 0)
            return;
        builder_.beginRow();
        qsizetype i = 0;
#ifdef JOURNAL_SCAN_SSE2
        const __m128i semicolon = _mm_set1_epi8(';');
        const __m128i cr = _mm_set1_epi8('\r');
        const __m128i lf = _mm_set1_epi8('\n');
        for (; i + 16 <= size_; i += 16) {
            const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data_ + i));
            const __m128i hits =
                _mm_or_si128(_mm_cmpeq_epi8(block, semicolon),
                             _mm_or_si128(_mm_cmpeq_epi8(block, cr), _mm_cmpeq_epi8(block, lf)));
            unsigned mask = unsigned(_mm_movemask_epi8(hits));
            while (mask != 0) {
                delimiterAt(i + std::countr_zero(mask));
                mask &= mask - 1;
            }
        }
#endif
        for (; i < size_; ++i) {
            const char c = data_[i];
            if (c == ';' || c == '\r' || c == '\n')
                delimiterAt(i);
        }
        // the last line needs no line end
        if (lineStart_ < size_ && fieldStart_ < size_) {
            builder_.addCell(fieldStart_, size_ - fieldStart_);
        }
    }

  private:
    // Byte i is ';', CR or LF.
    void delimiterAt(qsizetype i) {
        if (i < lineStart_)
            return;  // the LF of a CR LF already taken
        const char c = data_[i];
        if (c == ';') {
            builder_.addCell(fieldStart_, i - fieldStart_);
            fieldStart_ = i + 1;
            return;
        }
        // text after the last ';' of a line is one more field
        if (fieldStart_ < i)
            builder_.addCell(fieldStart_, i - fieldStart_);
        qsizetype next = i + 1;
        if (c == '\r' && next < size_ && data_[next] == '\n')
            ++next;
        lineStart_ = fieldStart_ = next;
        // the line end after the last line starts no further line
        if (next < size_)
            builder_.beginRow();
    }

    const char* data_;
    qsizetype size_;
    CellTable::Builder& builder_;
    qsizetype lineStart_ = 0;
    qsizetype fieldStart_ = 0;
};

// Cells are mostly a few bytes long: copying them in fixed 16-byte pieces
// beats a call to memcpy. The pieces may run past the cell's end, into bytes
// written afterwards or into the slack at the end of the output.
constexpr qsizetype kCopySlack = 16;

inline void copyCell(char* dst, const char* src, uint32_t length, qsizetype available) {
    if (length <= 64 && qsizetype((length + 15) & ~15u) <= available) {
        for (uint32_t k = 0; k < length; k += 16)
            std::memcpy(dst + k, src + k, 16);
    } else {
        std::memcpy(dst, src, length);
    }
}

// Puts a space in place of each ';', CR and LF of text; true when there was
// one.
bool replaceSeparators(QString& text) {
    const auto isSeparator = [](QChar ch) {
        return ch == QLatin1Char(';') || ch == QLatin1Char('\r') || ch == QLatin1Char('\n');
    };
    if (std::none_of(text.cbegin(), text.cend(), isSeparator))
        return false;
    std::replace_if(text.begin(), text.end(), isSeparator, QLatin1Char(' '));
    return true;
}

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

}  // namespace

CellTable readJournal(QByteArray bytes, int minColumns) {
    if (bytes.size() > kMaxJournalBytes)
        bytes.clear();
    const char* data = bytes.constData();
    const qsizetype size = bytes.size();
    CellTable::Builder builder(std::move(bytes));  // the arena shares the same buffer
    Splitter(data, size, builder).run();
    return builder.finish(minColumns);
}

QByteArray writeJournal(const CellTable& cells, int firstRow, int fieldCount,
                        JournalWriteReport* report) {
    JournalWriteReport found;
    const int columns = cells.columnCount();
    const int fields = fieldCount < 0 ? columns : fieldCount;
    const int stored = std::min(fields, columns);
    const int first = std::max(firstRow, 0);
    const int rows = cells.rowCount();
    if (first >= rows) {
        if (report)
            *report = found;
        return {};
    }

    // Room for every record: a wide cell needs at most one byte a UTF-16 unit.
    qsizetype bound = qsizetype(rows - first) * (qsizetype(fields) + 2);
    for (int r = first; r < rows; ++r) {
        const uint32_t id = cells.rowId(r);
        for (int c = 0; c < stored; ++c) {
            const CellRef ref = cells.refById(id, c);
            bound += ref.isWide() ? cells.wideText(ref).size() : qsizetype(ref.length);
        }
    }

    QByteArray out(bound + kCopySlack, Qt::Uninitialized);
    char* dst = out.data();
    for (int r = first; r < rows; ++r) {
        const uint32_t id = cells.rowId(r);
        for (int c = 0; c < stored; ++c) {
            const CellRef ref = cells.refById(id, c);
            if (!ref.isWide()) {
                copyCell(dst, cells.bytes(ref), ref.length, cells.bytesAvailable(ref));
                dst += ref.length;
            } else {
                // byte texts never hold a separator; a wide one may
                QString text = cells.wideText(ref);
                if (replaceSeparators(text) && found.separatorCells++ == 0) {
                    found.firstSeparatorRow = r;
                    found.firstSeparatorCol = c;
                }
                bool lost = false;
                const QByteArray bytes = cp1251::encodeLossy(text, &lost);
                if (lost && found.unencodableCells++ == 0) {
                    found.firstRow = r;
                    found.firstCol = c;
                }
                const qsizetype at = dst - out.data();
                const qsizetype room = out.size() - kCopySlack - at;
                if (bytes.size() > room) {  // not expected; keep correct anyway
                    out.resize(out.size() + bytes.size() - room);
                    dst = out.data() + at;
                }
                std::memcpy(dst, bytes.constData(), size_t(bytes.size()));
                dst += bytes.size();
            }
            *dst++ = ';';
        }
        for (int c = stored; c < fields; ++c)
            *dst++ = ';';
        *dst++ = '\r';
        *dst++ = '\n';
    }
    out.truncate(dst - out.constData());
    if (report)
        *report = found;
    return out;
}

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
    QByteArray data = file.readAll();
    if (file.error() != QFileDevice::NoError) {
        return failure(QStringLiteral("Не удалось прочитать файл %1: %2")
                           .arg(nativePath(path), file.errorString()),
                       QStringLiteral("Не удалось прочитать файл: %1").arg(file.errorString()));
    }
    if (data.size() > kMaxJournalBytes)
        return tooLarge();
    bytes = std::move(data);
    return JournalFileResult{true, {}, {}};
}

JournalFileResult saveJournalFile(const QString& path, const QByteArray& bytes) {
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

    // what an interrupted save left, by its exact name
    const QString tempPath = tempPathFor(path);
    if (QFileInfo::exists(tempPath) && !QFileInfo(tempPath).isDir())
        QFile::remove(tempPath);

    QFile temp(tempPath);
    if (!temp.open(QIODevice::WriteOnly | QIODevice::NewOnly))
        return failed(temp.errorString());
    const auto abandon = [&](const QString& why) {
        temp.close();
        temp.remove();
        return failed(why);
    };
    if (temp.write(bytes) != bytes.size())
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
