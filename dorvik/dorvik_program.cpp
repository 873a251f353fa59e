/*
 * Describes the service contracts journal to the shared journal engine. It supplies one profile
 * holding file names, header texts, date rules and summaries, and one window layout holding the
 * controls. It also supplies a factory that builds a JournalWindow from both. The profile and the
 * layout are function-local statics, built on the first call and returned by reference, so main,
 * runJournalProgram and every window share the same objects for the program's life.
 */
#include "dorvik_program.h"

const JournalProfile& dorvikProfile() {
    // Both headers hold 14 '|'-separated titles, matching loadCols. Counting columns from 0, 10 is
    // the mechanic, 11 the contract start, 12 its end and 13 its prolongation. So the due rule's
    // columns, datedColumn (new contracts by month) and categoryColumn (contracts by mechanic) all
    // point into those titles. The three unit words are the one, few and many forms that a count
    // takes.
    static const JournalProfile profile{
        .caption = QStringLiteral("База договоров ЦТО ККМ"),
        .title = QStringLiteral("dorvik"),
        .dataFile = QStringLiteral("dorvik.csv"),
        .missingMessage = QStringLiteral("Не могу найти dorvik.csv."),
        // column 4 reads "Модель    ККМ   " (four spaces) at start-up
        .startHeader = QStringLiteral(
            "^№ дог.|^Наименование организации |^Юридический   адрес   |^ИНН орг.     "
            "|^Модель    ККМ   |^№   ККМ     |^СВК ГР    |^СВК СО    |^Примечание        "
            "|^        Оплата   |^  Механик  |^Начало дог. |^Окончание дог.|^Пролонгация "),
        // and "Модель   ККМ   " (three spaces) after a load or a sort
        .loadHeader = QStringLiteral(
            "^№ дог.|^Наименование организации |^Юридический   адрес   |^ИНН орг.     "
            "|^Модель   ККМ   |^№   ККМ     |^СВК ГР    |^СВК СО    |^Примечание        "
            "|^        Оплата   |^  Механик  |^Начало дог. |^Окончание дог.|^Пролонгация "),
        .loadCols = 14,
        .firstColWidth = 900,
        .loadResetsSizes = true,
        .savedFields = SavedFields::everyColumn(),
        .keyPressEntry = false,
        .ownPass = {},
        // a contract ends on the later of its end and its prolongation; its
        // start, end and prolongation are dates
        .due = DueRule{{12, 13}, {11, 12, 13}, QStringLiteral("Не дата: в сроке не учтена")},
        .settingsFile = QStringLiteral("dorvik.ini"),
        .neighbourDataFile = QStringLiteral("thisyear.csv"),
        .neighbourSettingsFile = QStringLiteral("kvelta.ini"),
        .summary =
            {
                .datedColumn = 11,
                .categoryColumn = 10,
                .categoryLimit = 0,
                .categoryByDue = true,
                .dueTitle = QStringLiteral("Окончание договоров по месяцам"),
                .datedTitle = QStringLiteral("Новые договоры по месяцам"),
                .categoryTitle = QStringLiteral("Договоры по механикам"),
                .dueUnits = {QStringLiteral("договор"), QStringLiteral("договора"),
                             QStringLiteral("договоров")},
                .datedUnits = {QStringLiteral("договор"), QStringLiteral("договора"),
                               QStringLiteral("договоров")},
            },
    };
    return profile;
}

const WindowLayout& dorvikLayout() {
    using K = ControlKind;
    using C = Command;
    // Commands hang only on the buttons, each Command used once; the entry box and the grid carry
    // Command::None. The last value of each control differs from every other's, running 0 through
    // 12.
    static const WindowLayout layout{
        .windowName = QStringLiteral("FrmBazaDog"),
        .innerWidth = 11880,
        .innerHeight = 5280,
        .controls =
            {
                {"CmdDelC", K::Button, C::RemoveColumn, "Удалить колонку", 360, 240, 1095, 615, 9},
                {"CmdDelS", K::Button, C::RemoveRow, " Удалить строку", 1440, 240, 1095, 615, 8},
                {"CmdSortC", K::Button, C::MoveColumn, "Переместить колонки", 2520, 240, 1335, 615,
                 3},
                {"CmdZArch", K::Button, C::LoadArchive, "Загрузить архив", 3840, 240, 1335, 615, 5},
                {"CmdEdit", K::Button, C::Enter, "Ввод", 5160, 240, 975, 615, 1},
                {"TxtVvod", K::EntryBox, C::None, "", 6240, 240, 1455, 435, 11},
                {"CmdAddC", K::Button, C::AddColumn, "Добавить колонку", 360, 840, 1095, 615, 7},
                {"CmdAddS", K::Button, C::AppendRow, "Добавить строку", 1440, 840, 1095, 615, 6},
                {"CmdSave", K::Button, C::Save, "Сохранить изменения", 2520, 840, 1335, 615, 2},
                {"CmdZagruz", K::Button, C::LoadCurrent, "Текущий год", 3840, 840, 1335, 615, 4},
                {"CmdSearh", K::Button, C::Search, "Поиск", 5160, 840, 975, 615, 0},
                {"CmdProd", K::Button, C::Exit, "Выход", 6240, 960, 1455, 495, 10},
                {"MSFGAZ", K::Grid, C::None, "", 360, 1680, 11055, 3255, 12},
            },
    };
    return layout;
}

// Each call makes a new window over the shared profile and layout, and the caller owns it; main
// hands this function to runJournalProgram.
std::unique_ptr<JournalWindow> makeDorvikWindow(Services& services) {
    return std::make_unique<JournalWindow>(dorvikProfile(), dorvikLayout(), services);
}
