/*
 * Turns the program's command line into a StartRequest. The request holds one of three things:
 * text to print (help or version), an error carrying exit code 2 and the full help, or a request
 * to run with the folder and the export files asked for. parseCommandLine rejects unknown options,
 * missing values and stray arguments first, and only then answers help and version. After that it
 * checks the exports and marks the request to run. commandLineArguments supplies the arguments as
 * text, and writeToConsole prints to standard output or error, on Windows borrowing the parent's
 * console when there are no streams.
 */
#include "command_line.h"

#include <QCommandLineParser>
#include <cstdio>

#ifdef Q_OS_WIN
#include <windows.h>
// after windows.h
#include <shellapi.h>
#endif

namespace {

#ifdef JOURNALS_HAVE_XLSX
// Without JOURNALS_HAVE_XLSX the xlsx option is never added to the parser, so --xlsx is then
// reported as an unknown option, and the help leaves it out.
constexpr bool kHasXlsx = true;
#else
constexpr bool kHasXlsx = false;
#endif

// The usage line takes the optional exports at %2 and their descriptions at %3; both are empty
// when the build lacks them, so the help names only options the parser accepts.
QString helpText(const QString& programName) {
    const QString xlsxUsage = kHasXlsx ? QStringLiteral(" [--xlsx ФАЙЛ]") : QString();
    const QString xlsxOption =
        kHasXlsx ? QStringLiteral(
                       "  --xlsx ФАЙЛ       записать текущий журнал в книгу Excel ФАЙЛ "
                       "(.xlsx)\n"
                       "                    и выйти, не открывая окна\n")
                 : QString();
#ifdef JOURNALS_HAVE_CHARTS
    const QString summaryUse = QStringLiteral(" [--summary ФАЙЛ]");
    const QString summaryHelp = QStringLiteral(
        "  --summary ФАЙЛ    записать сводку журналов с графиками в ФАЙЛ (PDF или PNG — по\n"
        "                    окончанию имени: .pdf или .png) и выйти, не открывая окна\n");
#else
    const QString summaryUse;
    const QString summaryHelp;
#endif
    return QStringLiteral(
               "Использование: %1 [--folder ПАПКА] [--pdf ФАЙЛ [--due]] [--csv ФАЙЛ]%2\n"
               "\n"
               "Параметры:\n"
               "  -h, --help        показать эту справку и выйти\n"
               "  -v, --version     показать версию программы и выйти\n"
               "  --folder ПАПКА    хранить журналы, папку Archive и всё остальное в папке ПАПКА;\n"
               "                    папка должна существовать и быть доступна для записи\n"
               // the exports
               "  --pdf ФАЙЛ        записать текущий журнал в PDF-файл ФАЙЛ и выйти, не открывая "
               "окна\n"
               "  --due             вместе с --pdf: только сроки (просроченные и близкие строки)\n"
               "  --csv ФАЙЛ        записать текущий журнал в файл ФАЙЛ для таблиц (CSV, UTF-8)\n"
               "                    и выйти, не открывая окна\n"
               "%3"
               "\n"
               "Без --folder журналы хранятся в папке программы, если в неё можно записывать,\n"
               "а иначе в папке данных пользователя (она создаётся при первом запуске).\n")
        .arg(programName, xlsxUsage + summaryUse, xlsxOption + summaryHelp);
}

// Qt's own options, which QApplication takes out of argv when it starts (the
// command line is read here before that): accepted with their values and
// left to Qt, and not in the help.
QList<QCommandLineOption> qtOwnOptions() {
    // The first list takes a value (as in -style fusion) and the second is plain flags; declaring
    // both keeps parse() from refusing a command line that carries Qt's options.
    QList<QCommandLineOption> options;
    for (const char* name : {"platform", "platformpluginpath", "platformtheme", "plugin", "session",
                             "qwindowgeometry", "geometry", "qwindowtitle", "title", "qwindowicon",
                             "icon", "display", "style", "stylesheet", "qmljsdebugger"})
        options << QCommandLineOption(QLatin1String(name), QString(), QStringLiteral("value"));
    for (const char* name : {"reverse", "testability", "widgetcount", "nograb", "dograb", "sync"})
        options << QCommandLineOption(QLatin1String(name), QString());
    return options;
}

// The error reads "program: complaint", then a blank line, then the whole help; the exit code is
// 2.
StartRequest wrongCommandLine(const QString& programName, const QString& what) {
    StartRequest request;
    request.exitCode = 2;
    request.error = QStringLiteral("%1: %2\n\n").arg(programName, what) + helpText(programName);
    return request;
}

}  // namespace

StartRequest parseCommandLine(const QStringList& arguments, const QString& programName,
                              const QString& version) {
    QCommandLineParser parser;
    // With this mode -folder and -pdf are read as --folder and --pdf, which is why the checks on
    // the last argument below accept both spellings.
    parser.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help(
        {QStringLiteral("h"), QStringLiteral("help"), QStringLiteral("?")}, QString());
    const QCommandLineOption showVersion({QStringLiteral("v"), QStringLiteral("version")},
                                         QString());
    const QCommandLineOption folder(QStringLiteral("folder"), QString(), QStringLiteral("folder"));
    parser.addOptions({help, showVersion, folder});
    // the exports
    const QCommandLineOption pdf(QStringLiteral("pdf"), QString(), QStringLiteral("file"));
    const QCommandLineOption due(QStringLiteral("due"), QString());
    const QCommandLineOption csv(QStringLiteral("csv"), QString(), QStringLiteral("file"));
    const QCommandLineOption xlsx(QStringLiteral("xlsx"), QString(), QStringLiteral("file"));
    parser.addOptions({pdf, due, csv});
    parser.addOptions(qtOwnOptions());
    // The xlsx option object exists in every build so that the export list can point at it, but
    // the parser learns of it only here.
    if (kHasXlsx)
        parser.addOption(xlsx);
#ifdef JOURNALS_HAVE_CHARTS
    const QCommandLineOption summary(QStringLiteral("summary"), QString(), QStringLiteral("file"));
    parser.addOption(summary);
    // Option names whose missing value is reported by name when parse() fails; with no xlsx
    // support, --xlsx has already been caught as unknown before this list is consulted.
    const std::initializer_list<QLatin1String> fileOptions{
        QLatin1String("pdf"), QLatin1String("csv"), QLatin1String("xlsx"),
        QLatin1String("summary")};
    const std::initializer_list<const QCommandLineOption*> exports{&pdf, &csv, &xlsx, &summary};
#else
    const std::initializer_list<QLatin1String> fileOptions{
        QLatin1String("pdf"), QLatin1String("csv"), QLatin1String("xlsx")};
    const std::initializer_list<const QCommandLineOption*> exports{&pdf, &csv, &xlsx};
#endif

    // Unknown names come without their dashes, so a one-letter name is shown with one dash and a
    // longer one with two, as -x or --foo.
    if (!parser.parse(arguments)) {
        const QStringList unknown = parser.unknownOptionNames();
        if (!unknown.isEmpty()) {
            const QString name = unknown.first();
            return wrongCommandLine(
                programName,
                QStringLiteral("неизвестный параметр %1")
                    .arg(name.size() == 1 ? QLatin1Char('-') + name : QLatin1String("--") + name));
        }
        // arguments[0] is the program itself, so a missing value is looked for in the last
        // argument only when anything follows it.
        const QString last = arguments.size() > 1 ? arguments.last() : QString();
        if (last == QLatin1String("--folder") || last == QLatin1String("-folder"))
            return wrongCommandLine(programName, QStringLiteral("после --folder укажите папку"));
        for (const QLatin1String option : fileOptions) {
            if (last == QLatin1String("--") + option || last == QLatin1String("-") + option) {
                return wrongCommandLine(programName,
                                        QStringLiteral("после --%1 укажите файл").arg(option));
            }
        }
        // Any other failure falls back to Qt's own error text.
        return wrongCommandLine(programName,
                                QStringLiteral("неверный параметр (%1)").arg(parser.errorText()));
    }
    // No positional argument is accepted, so the first one is quoted in the error.
    const QStringList stray = parser.positionalArguments();
    if (!stray.isEmpty()) {
        return wrongCommandLine(programName,
                                QStringLiteral("лишний аргумент «%1»").arg(stray.first()));
    }

    // which of two folders was meant cannot be told
    if (parser.values(folder).size() > 1)
        return wrongCommandLine(programName, QStringLiteral("--folder указан больше одного раза"));

    // Help and version are answered before the exports are checked, so -h alongside a repeated
    // --pdf still prints the help; run is set only further down, so neither starts the program.
    StartRequest request;
    if (parser.isSet(help)) {
        request.output = helpText(programName);
        return request;
    }
    if (parser.isSet(showVersion)) {
        request.output = QStringLiteral("%1 %2\n").arg(programName, version);
        return request;
    }
    // the exports
    for (const QCommandLineOption* option : exports) {
        // Without kHasXlsx, xlsx is not a parser option, and asking the parser about it here would
        // only warn about an unknown option.
        if (option == &xlsx && !kHasXlsx)
            continue;
        // Each export may be given once, and an empty value such as --pdf "" is refused as if the
        // file were missing.
        if (parser.values(*option).size() > 1) {
            return wrongCommandLine(
                programName,
                QStringLiteral("--%1 можно указать только раз").arg(option->names().first()));
        }
        if (parser.isSet(*option) && parser.value(*option).isEmpty()) {
            return wrongCommandLine(
                programName,
                QStringLiteral("после --%1 укажите файл").arg(option->names().first()));
        }
    }
    // --due only narrows the PDF export, so giving it alone is an error rather than silently
    // ignored.
    if (parser.isSet(due) && !parser.isSet(pdf))
        return wrongCommandLine(programName,
                                QStringLiteral("--due действует только вместе с --pdf"));
    if (parser.isSet(pdf))
        request.pdf = parser.value(pdf);
    if (parser.isSet(csv))
        request.csv = parser.value(csv);
    if (kHasXlsx && parser.isSet(xlsx))
        request.xlsx = parser.value(xlsx);
    request.due = parser.isSet(due);
#ifdef JOURNALS_HAVE_CHARTS
    // The summary's format is told by the file name's ending in any letter case: report.PDF
    // passes, report.jpg is refused.
    if (parser.isSet(summary)) {
        const QString file = parser.value(summary);
        if (!file.endsWith(QLatin1String(".pdf"), Qt::CaseInsensitive) &&
            !file.endsWith(QLatin1String(".png"), Qt::CaseInsensitive)) {
            return wrongCommandLine(
                programName, QStringLiteral("имя файла после --summary должно кончаться на .pdf "
                                            "или .png"));
        }
        request.summary = file;
    }
#endif

    // Several exports may be asked for together; run is set only once every check has passed, and
    // the folder is passed on as given, without checking it here.
    request.run = true;
    if (parser.isSet(folder))
        request.folder = parser.value(folder);
    return request;
}

// On Windows the arguments are read from the wide command line, so names outside the local code
// page survive; argc and argv are used there only when CommandLineToArgvW fails, and elsewhere
// they are decoded from the local 8-bit encoding.
QStringList commandLineArguments(int argc, char* argv[]) {
    QStringList arguments;
#ifdef Q_OS_WIN
    int count = 0;
    if (LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count)) {
        for (int i = 0; i < count; ++i)
            arguments << QString::fromWCharArray(wide[i]);
        // The array is one block allocated by the system and is freed once its strings have been
        // copied.
        LocalFree(wide);
        return arguments;
    }
#endif
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    return arguments;
}

void writeToConsole(const QString& text, bool toError) {
#ifdef Q_OS_WIN
    // a GUI program has no standard streams unless they were redirected:
    // borrow the console it was started from
    const HANDLE handle = GetStdHandle(toError ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
    // A console is attached only when the handle is missing, so a stream redirected to a file or
    // pipe stays where it points. Both stdout and stderr are reopened on the console whichever is
    // asked for, and it is switched to UTF-8 to match the bytes written below.
    if ((handle == nullptr || handle == INVALID_HANDLE_VALUE) &&
        AttachConsole(ATTACH_PARENT_PROCESS)) {
        FILE* ignored = nullptr;
        freopen_s(&ignored, "CONOUT$", "w", stdout);
        freopen_s(&ignored, "CONOUT$", "w", stderr);
        SetConsoleOutputCP(CP_UTF8);
    }
#endif
    FILE* stream = toError ? stderr : stdout;
    // Flushed at once so the text is out even if the program exits right after.
    std::fputs(text.toUtf8().constData(), stream);
    std::fflush(stream);
}
