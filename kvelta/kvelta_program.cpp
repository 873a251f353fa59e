/*
 * Sets up kvelta's journal: a profile with its caption, data and settings files, column header,
 * seven saved fields, due rule and monthly summaries; a window layout of buttons, one entry box
 * and one grid; and a factory that joins both with the caller's services into a JournalWindow. The
 * profile and layout are function-local statics, built on first call and returned by reference, so
 * every caller shares one object that lives until the program ends. The profile hands
 * fillBlockDates to the window as its own pass.
 */
#include "kvelta_program.h"

#include "block_dates.h"

// One header object serves both startHeader and loadHeader. Its third and fourth titles must stay
// equal to kActivationHeader and kBlockDateHeader, trailing space included; otherwise
// fillBlockDates finds no match in row 0 and leaves every grid unchanged.
const JournalProfile& kveltaProfile() {
    // the loads and the sort set up the same header as start-up
    static const HeaderFormat header(QStringLiteral(
        "^Зав. № ЭКЛЗ |^Рег. № ЭКЛЗ  |^Дата актив. |^Дата блок. |^Модель  ККМ  |^№  ККМ     "
        "|^Владелец            "));
    // loadCols and savedFields both give seven, the kKveltaRecordFields count, so a load and a
    // save cover columns 0 to 6. The due rule names column 3 as the block date and column 2 as its
    // activation, matching block_dates.h.
    static const JournalProfile profile{
        .caption = QStringLiteral("Журнал учета ЭКЛЗ"),
        .title = QStringLiteral("kvelta"),
        .dataFile = QStringLiteral("thisyear.csv"),
        .missingMessage = QStringLiteral("Не могу найти thisyear.csv."),
        .startHeader = header,
        .loadHeader = header,
        .loadCols = 7,
        .firstColWidth = 1500,
        .loadResetsSizes = false,
        .savedFields = SavedFields::first(kKveltaRecordFields),
        .keyPressEntry = true,
        .offersSaveAs = true,
        .ownPass = &fillBlockDates,
        // the block date is the day a unit stops working; it is worked out
        // from the activation date
        .due = DueRule{{3}, {2}, QStringLiteral("Не дата: блок не рассчитан")},
        .settingsFile = QStringLiteral("kvelta.ini"),
        .neighbourDataFile = QStringLiteral("dorvik.csv"),
        .neighbourSettingsFile = QStringLiteral("dorvik.ini"),
        .summary =
            {
                .datedColumn = 2,
                .categoryColumn = 4,
                .categoryLimit = 10,
                .categoryByDue = false,
                .dueTitle = QStringLiteral("Даты блокировки ЭКЛЗ по месяцам"),
                .datedTitle = QStringLiteral("Активации ЭКЛЗ по месяцам"),
                .categoryTitle = QStringLiteral("Десять самых частых моделей ККМ"),
                .dueUnits = {QStringLiteral("блок"), QStringLiteral("блока"),
                             QStringLiteral("блоков")},
                .datedUnits = {QStringLiteral("активация"), QStringLiteral("активации"),
                               QStringLiteral("активаций")},
            },
    };
    return profile;
}

const WindowLayout& kveltaLayout() {
    using K = ControlKind;
    using C = Command;
    // Each control names its command; the grid and entry box carry Command::None, and only the
    // buttons dispatch.
    static const WindowLayout layout{
        .windowName = QStringLiteral("FrmEKLZ"),
        .innerWidth = 10575,
        .innerHeight = 4995,
        .controls =
            {
                {"CmdDelC", K::Button, C::RemoveColumn, "Удалить колонку", 480, 120, 1095, 615, 3},
                {"CmdDelS", K::Button, C::RemoveRow, " Удалить строку", 1560, 120, 1095, 615, 4},
                {"CmdSortC", K::Button, C::MoveColumn, "Переместить колонки", 2640, 120, 1335, 615,
                 9},
                {"CmdZArch", K::Button, C::LoadArchive, "Загрузить архив", 3960, 120, 1335, 615, 7},
                {"CmdSaveAs", K::Button, C::SaveAs, "Сохранить как", 5280, 120, 1335, 615, 13},
                {"CmdEdit", K::Button, C::Enter, "Ввод", 6840, 120, 1335, 615, 11},
                {"CmdProd", K::Button, C::Exit, "Выход", 8880, 120, 1215, 615, 1},
                {"CmdAddC", K::Button, C::AddColumn, "Добавить колонку", 480, 720, 1095, 615, 5},
                {"CmdAddS", K::Button, C::AppendRow, "Добавить строку", 1560, 720, 1095, 615, 6},
                {"CmdSearh", K::Button, C::Search, "Поиск", 2640, 720, 1335, 615, 12},
                {"CmdZagruz", K::Button, C::LoadCurrent, "Открыть журнал", 3960, 720, 1335, 615, 8},
                {"CmdSave", K::Button, C::Save, "Сохранить изменения", 5280, 720, 1335, 615, 10},
                {"TxtVvod", K::EntryBox, C::None, "", 6840, 840, 3255, 435, 0},
                {"MSFGAZ", K::Grid, C::None, "", 480, 1560, 9615, 3135, 2},
            },
    };
    return layout;
}

// Each call builds a new window owned by the caller, while every window shares the same static
// profile and layout.
std::unique_ptr<JournalWindow> makeKveltaWindow(Services& services) {
    return std::make_unique<JournalWindow>(kveltaProfile(), kveltaLayout(), services);
}
