/*
 * Puts Russian in place of the English reasons that glibc and Windows give for failed file
 * operations, inside a longer message. kReasons pairs each system wording with its Russian text,
 * and several wordings share one text. withRussianSystemErrors walks the table in order and
 * replaces every case-insensitive match. Text that holds no known wording comes back unchanged.
 */
#include "system_error_text.h"

#include <QRegularExpression>
#include <array>

namespace {

// One system wording and the Russian text that takes its place.
struct Reason {
    const char* system;  // as the system words it, without a closing full stop
    const char* russian;
};

// Wine's shorter «Access denied» has its own entry, because the matching is literal and not by
// meaning.
constexpr std::array kReasons = {
    // glibc (strerror)
    Reason{"No space left on device", "на диске нет свободного места"},
    Reason{"Disk quota exceeded", "превышена квота на диске"},
    Reason{"Read-only file system", "файловая система доступна только для чтения"},
    Reason{"Permission denied", "нет прав доступа"},
    Reason{"Operation not permitted", "нет прав на эту операцию"},
    Reason{"Text file busy", "файл занят другой программой"},
    Reason{"Device or resource busy", "файл занят другой программой"},
    Reason{"File name too long", "слишком длинное имя файла"},
    Reason{"No such file or directory", "путь не найден"},
    Reason{"Not a directory", "путь не найден"},
    // a file server gone away under a network or user-space mount
    Reason{"Input/output error", "ошибка ввода-вывода: диск или сетевая папка недоступны"},
    // Windows (FormatMessage)
    Reason{"There is not enough space on the disk", "на диске нет свободного места"},
    Reason{"The media is write protected", "диск защищён от записи"},
    Reason{"Access is denied", "нет прав доступа"},
    Reason{"Access denied", "нет прав доступа"},  // as Wine words it
    Reason{"The process cannot access the file because it is being used by another process",
           "файл занят другой программой"},
    Reason{"The process cannot access the file because another process has locked a portion "
           "of the file",
           "файл занят другой программой"},
    Reason{"The filename or extension is too long", "слишком длинное имя файла"},
    Reason{"The file name is too long", "слишком длинное имя файла"},
    Reason{"The system cannot find the path specified", "путь не найден"},
    Reason{"The system cannot find the file specified", "файл не найден"},
    Reason{"The specified network name is no longer available", "сетевая папка недоступна"},
    Reason{"The network path was not found", "сетевая папка недоступна"},
};

}  // namespace

QString withRussianSystemErrors(const QString& text) {
    QString out = text;
    for (const Reason& reason : kReasons) {
        // the system's full stop goes with its text
        const QRegularExpression pattern(
            QRegularExpression::escape(QString::fromUtf8(reason.system)) +
                QStringLiteral("\\.?(?=$|\\s|[)\\]»,;:])"),
            QRegularExpression::CaseInsensitiveOption);
        // Every match is replaced, not only the first.
        out.replace(pattern, QString::fromUtf8(reason.russian));
    }
    // Empty text gives empty text.
    return out;
}
