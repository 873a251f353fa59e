#include "journal_window.h"

#include <QAction>
#include <QClipboard>
#include <QCloseEvent>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QPushButton>
#include <QResizeEvent>
#include <QShortcut>
#include <algorithm>

#include "block_commands.h"
#include "command_button.h"
#include "due_settings.h"
#include "edit_commands.h"
#include "entry_box.h"
#include "grid_view.h"
#include "print_commands.h"
#include "search_sort_commands.h"
#include "services.h"
#include "twips.h"

namespace {

QFont buttonFont() {
    QFont font = GridView::gridFont();
    font.setBold(true);
    return font;
}

const QColor kButtonBackground(224, 224, 224);

}  // namespace

JournalWindow::JournalWindow(const JournalProfile& profile, const WindowLayout& layout,
                             Services& services, QWidget* parent)
    : QWidget(parent), profile_(profile), services_(services) {
    setObjectName(layout.windowName);
    setWindowTitle(profile_.caption);
    // the program's own icon when it set one, else the engine's journal icon
    QIcon icon = QGuiApplication::windowIcon();
    if (icon.isNull()) {
        icon.addFile(QStringLiteral(":/journal-32.png"), QSize(32, 32));
        icon.addFile(QStringLiteral(":/journal-16.png"), QSize(16, 16));
    }
    setWindowIcon(icon);
    resize(twipsToPixels(layout.innerWidth), twipsToPixels(layout.innerHeight));
    buildControls(layout);
    buildHistoryActions();
    buildBlockActions();
    buildPrintActions();
    wireCommands();
    startUp();
}

JournalWindow::~JournalWindow() = default;

void JournalWindow::buildControls(const WindowLayout& layout) {
    std::vector<std::pair<int, QWidget*>> tabOrder;
    for (const ControlSpec& control : layout.controls) {
        QWidget* widget = nullptr;
        switch (control.kind) {
            case ControlKind::Button: {
                auto* button = new CommandButton(control.caption, this);
                button->setFont(buttonFont());
                QPalette palette = button->palette();
                palette.setColor(QPalette::Button, kButtonBackground);
                button->setPalette(palette);
                button->setAutoDefault(false);
                if (control.command == Command::Exit) {
                    connect(button, &QPushButton::clicked, this, &QWidget::close);
                } else if (control.command != Command::None) {
                    connect(button, &QPushButton::clicked, this,
                            [this, run = handler(control.command)] { runCommand(run); });
                }
                widget = button;
                break;
            }
            case ControlKind::EntryBox:
                entry_ = new EntryBox(this);
                widget = entry_;
                break;
            case ControlKind::Grid:
                view_ = new GridView(&grid_, this);
                widget = view_;
                break;
        }
        widget->setObjectName(control.name);
        widget->setGeometry(control.pixelRect());
        tabOrder.emplace_back(control.tabIndex, widget);
    }
    Q_ASSERT(entry_ && view_);
    std::sort(tabOrder.begin(), tabOrder.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (size_t i = 1; i < tabOrder.size(); ++i) {
        setTabOrder(tabOrder[i - 1].second, tabOrder[i].second);
    }
    if (!tabOrder.empty())
        tabOrder.front().second->setFocus(Qt::OtherFocusReason);
}

void JournalWindow::startUp() {
    grid_.setFormatString(profile_.startHeader);
    grid_.setColWidth(0, profile_.firstColWidth);
    grid_.setRowHeight(0, kHeaderRowHeightTwips);
    grid_.setDueRule(profile_.due);
    grid_.setDueDays(readDueDays(profile_, services_));
    grid_.setDueClock([this] { return services_.today(); });
    entry_->setText(QString());
}

QPushButton* JournalWindow::button(const QString& name) const {
    return findChild<QPushButton*>(name, Qt::FindDirectChildrenOnly);
}

std::function<void()> JournalWindow::handler(Command command) {
    switch (command) {
        case Command::None:
        case Command::Exit:
            break;
        case Command::LoadCurrent:
            return [this] {
                if (!askToSave())
                    return;
                // the load and its own pass make the state a new history starts from
                loadCurrentJournal(grid_, profile_, services_, session_, profile_.ownPass);
                history_.restart();
            };
        case Command::LoadArchive:
            return [this] {
                if (!askToSave())
                    return;
                if (loadArchive(grid_, profile_, services_, session_))
                    history_.restart();
            };
        case Command::Save:
            return [this] { save(); };
        case Command::SaveAs:
            return [this] {
                if (saveJournalAs(grid_, profile_, services_, session_))
                    history_.setClean();
            };
        case Command::AppendRow:
            return [this] { history_.appendRow(); };
        case Command::RemoveRow:
            return [this] { history_.removeSelectedRow(); };
        case Command::AddColumn:
            return [this] { history_.insertBlankColumn(); };
        case Command::RemoveColumn:
            return [this] { history_.removeLastColumn(); };
        case Command::MoveColumn:
            return [this] { history_.moveLastColumn(); };
        case Command::Enter:
            return [this] { onEnterPressed(); };
        case Command::Search:
            return [this] { searchColumn(grid_, services_); };
    }
    return {};
}

void JournalWindow::wireCommands() {
    connect(view_, &GridView::clicked, this, &JournalWindow::onGridClick);
    connect(view_, &GridView::mouseUp, this, &JournalWindow::onGridMouseUp);
    connect(new QShortcut(QKeySequence(Qt::Key_F8), this), &QShortcut::activated, this,
            [this] { goToDueRow(false); });
    connect(new QShortcut(QKeySequence(Qt::SHIFT | Qt::Key_F8), this), &QShortcut::activated, this,
            [this] { goToDueRow(true); });

    // the current cell moves, or other data comes under it: columns moved,
    // rows sorted, a journal loaded
    connect(&grid_, &GridModel::cursorChanged, this, &JournalWindow::onCursorMoved);
    connect(&grid_, &QAbstractItemModel::columnsMoved, this, &JournalWindow::onCursorMoved);
    connect(&grid_, &QAbstractItemModel::layoutChanged, this, &JournalWindow::onCursorMoved);
    connect(&grid_, &QAbstractItemModel::modelReset, this, &JournalWindow::onCursorMoved);

    if (profile_.keyPressEntry) {
        // the current cell follows every change the user makes in the box;
        // keys that change nothing there (arrows, modifiers, copy) write nothing
        connect(entry_, &QLineEdit::textEdited, this, &JournalWindow::onEntryEdited);
    }
}

void JournalWindow::runCommand(const std::function<void()>& command) {
    if (inCommand_) {
        command();
        return;
    }
    inCommand_ = true;
    command();
    inCommand_ = false;
    showCurrentCell();
}

void JournalWindow::onCursorMoved() {
    if (!inCommand_)
        showCurrentCell();
}

void JournalWindow::showCurrentCell() {
    const QString text = grid_.text();
    if (entry_->text() != text)
        entry_->setText(text);
}

void JournalWindow::onEnterPressed() {
    if (!history_.writeCell(entry_->text()))
        services_.messageBox(QString::fromUtf8(kChooseDataCellMessage), profile_.title);
}

void JournalWindow::onEntryEdited() {
    // the header row takes no text: the key writes nothing there
    history_.typeIntoCell(entry_->text());
}

void JournalWindow::onGridClick() {
    showCurrentCell();
    if (profile_.ownPass)
        history_.runPass(profile_.ownPass);
}

void JournalWindow::goToDueRow(bool upwards) {
    const int r = grid_.nextDueRow(grid_.row(), upwards);
    if (r < 1)
        return;
    const int c = grid_.col();
    grid_.select(r, c, r, c);
    view_->scrollTo(grid_.index(r - 1, c));
    // the row is taken up as a click on its cell would take it
    onGridClick();
}

void JournalWindow::onGridMouseUp() {
    if (view_->mouseRow() != 0 || view_->mouseCol() < 0)
        return;
    runCommand([this] { history_.sortByHeader(profile_, view_->mouseCol()); });
}

// ---- history, the unsaved-changes question -------------------------------------

void JournalWindow::buildHistoryActions() {
    undoAction_ = new QAction(this);
    undoAction_->setObjectName(QStringLiteral("UndoAction"));
    undoAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    redoAction_ = new QAction(this);
    redoAction_->setObjectName(QStringLiteral("RedoAction"));
    redoAction_->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    // the shortcuts work wherever the focus is in the window
    addAction(undoAction_);
    addAction(redoAction_);
    connect(undoAction_, &QAction::triggered, &history_, &GridHistory::undo);
    connect(redoAction_, &QAction::triggered, &history_, &GridHistory::redo);

    gridMenu_ = new QMenu(view_);
    gridMenu_->setObjectName(QStringLiteral("GridMenu"));
    gridMenu_->addAction(undoAction_);
    gridMenu_->addAction(redoAction_);
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view_, &QWidget::customContextMenuRequested, this, &JournalWindow::showGridMenu);

    connect(&history_, &GridHistory::changed, this, &JournalWindow::updateCaption);
    // an undone change shows in the entry box as in the grid
    connect(&history_, &GridHistory::placed, this, &JournalWindow::showCurrentCell);
    updateCaption();
}

// ---- printing and exports --------------------------------------------------------

void JournalWindow::buildPrintActions() {
    const auto source = [this] { return PrintSource{grid_, profile_, session_.gridJournal}; };
    auto* print = new QAction(QString::fromUtf8(kPrintAction), this);
    print->setObjectName(QStringLiteral("PrintAction"));
    print->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
    addAction(print);
    connect(print, &QAction::triggered, this,
            [this, source] { runCommand([&] { printGrid(this, source(), services_); }); });
    auto* pdf = new QAction(QString::fromUtf8(kSavePdfAction), this);
    pdf->setObjectName(QStringLiteral("SavePdfAction"));
    connect(pdf, &QAction::triggered, this,
            [this, source] { runCommand([&] { saveGridPdf(this, source(), services_); }); });
    auto* csv = new QAction(QString::fromUtf8(kExportCsvAction), this);
    csv->setObjectName(QStringLiteral("ExportCsvAction"));
    connect(csv, &QAction::triggered, this,
            [this, source] { runCommand([&] { exportGridCsv(source(), services_); }); });
    gridMenu_->addSeparator();
    gridMenu_->addAction(print);
    gridMenu_->addAction(pdf);
    gridMenu_->addAction(csv);
}

void JournalWindow::showGridMenu(const QPoint& pos) {
    gridMenu_->popup(view_->viewport()->mapToGlobal(pos));
}

void JournalWindow::updateCaption() {
    setWindowTitle(history_.isClean() ? profile_.caption : profile_.caption + QStringLiteral(" *"));
    const bool canUndo = history_.canUndo();
    const bool canRedo = history_.canRedo();
    undoAction_->setEnabled(canUndo);
    redoAction_->setEnabled(canRedo);
    undoAction_->setText(canUndo ? QStringLiteral("Отменить: ") + history_.undoText()
                                 : QStringLiteral("Отменить"));
    redoAction_->setText(canRedo ? QStringLiteral("Повторить: ") + history_.redoText()
                                 : QStringLiteral("Повторить"));
}

// ---- blocks of cells: copy, paste, clear ----------------------------------------

void JournalWindow::buildBlockActions() {
    struct Item {
        const char* name;
        QString text;
        QList<QKeySequence> keys;
        void (JournalWindow::*run)();
    };
    const Item items[] = {
        {"CopyAction",
         QStringLiteral("Копировать"),
         {QKeySequence(Qt::CTRL | Qt::Key_C), QKeySequence(Qt::CTRL | Qt::Key_Insert)},
         &JournalWindow::copySelectedBlock},
        {"PasteAction",
         QStringLiteral("Вставить"),
         {QKeySequence(Qt::CTRL | Qt::Key_V), QKeySequence(Qt::SHIFT | Qt::Key_Insert)},
         &JournalWindow::pasteClipboardBlock},
        {"ClearAction",
         QStringLiteral("Очистить"),
         {QKeySequence(Qt::Key_Delete)},
         &JournalWindow::clearSelectedBlock},
    };
    gridMenu_->addSeparator();
    for (const Item& item : items) {
        auto* action = new QAction(item.text, this);
        action->setObjectName(QLatin1String(item.name));
        action->setShortcuts(item.keys);
        // the keys act while the grid has the focus: the entry box keeps its
        // own copy and paste
        action->setShortcutContext(Qt::WidgetWithChildrenShortcut);
        view_->addAction(action);
        gridMenu_->addAction(action);
        connect(action, &QAction::triggered, this,
                [this, run = item.run] { runCommand([this, run] { (this->*run)(); }); });
    }
}

void JournalWindow::copySelectedBlock() {
    const QString text = copyBlock(grid_);
    if (!text.isEmpty())
        QGuiApplication::clipboard()->setText(text);
}

void JournalWindow::pasteClipboardBlock() {
    pasteBlock(history_, QGuiApplication::clipboard()->text(), profile_, services_);
}

void JournalWindow::clearSelectedBlock() {
    clearBlock(history_, profile_, services_);
}

// ---- saving -----------------------------------------------------------------------

bool JournalWindow::save() {
    if (!saveJournal(grid_, profile_, services_, session_))
        return false;
    history_.setClean();
    return true;
}

bool JournalWindow::askToSave() {
    if (history_.isClean())
        return true;
    const int answer = services_.choose(
        QStringLiteral("Сохранить изменения в %1?").arg(profile_.dataFile), profile_.title,
        {QStringLiteral("Сохранить"), QStringLiteral("Не сохранять"), QStringLiteral("Отмена")});
    if (answer == 0)
        return save();
    return answer == 1;
}

void JournalWindow::closeEvent(QCloseEvent* event) {
    if (!askToSave()) {
        event->ignore();
        return;
    }
    QWidget::closeEvent(event);
}

void JournalWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // the grid keeps fixed margins to the right and below; a dimension that
    // would fall below zero keeps its former value
    QRect rect = view_->geometry();
    const int width = pixelsToTwips(event->size().width()) - kGridRightMarginTwips;
    const int height = pixelsToTwips(event->size().height()) - kGridBottomMarginTwips;
    if (width >= 0)
        rect.setWidth(twipsToPixels(width));
    if (height >= 0)
        rect.setHeight(twipsToPixels(height));
    view_->setGeometry(rect);
}
