#include "journal_window.h"

#include <QAction>
#include <QClipboard>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QIcon>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QResizeEvent>
#include <QShortcut>
#include <QTimer>
#include <algorithm>
#include <new>
#include <span>
#include <utility>

#include "block_commands.h"
#include "command_button.h"
#include "due_settings.h"
#include "edit_commands.h"
#include "entry_box.h"
#include "grid_view.h"
#include "print_commands.h"
#include "search_sort_commands.h"
#include "search_window.h"
#ifdef JOURNALS_HAVE_CHARTS
#include "summary_window.h"
#endif
#include "services.h"
#include "twips.h"

namespace {

QFont buttonFont() {
    QFont font = GridView::gridFont();
    font.setBold(true);
    return font;
}

const QColor kButtonBackground(224, 224, 224);

constexpr int kRecoveryIntervalMs = 60 * 1000;

const char* const kOutOfMemoryMessage = "Недостаточно памяти для этой операции.";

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
    recoveryTimer_ = new QTimer(this);
    recoveryTimer_->setSingleShot(true);
    recoveryTimer_->setInterval(kRecoveryIntervalMs);
    connect(recoveryTimer_, &QTimer::timeout, this, &JournalWindow::writeRecoveryCopyInBackground);
    buildControls(layout);
    buildHistoryActions();
    buildBlockActions();
    buildPrintActions();

    buildSearchActions();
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
    grid_.setDueStopsAtWrongDates(readStopsAtWrongDates(profile_, services_));
    grid_.setDueClock([this] { return services_.today(); });
    entry_->setText(QString());
    // an archive saved over the current journal asks when another program
    // changed it since this window started, also when the window never loaded it
    session_.rememberAtStart(currentJournalPath(profile_, services_));
    // Ctrl+Z and Ctrl+Y work on the box's own typing while it holds text not
    // yet written to its cell
    entry_->setOwnsUndo([this] { return entry_->text() != grid_.text(); });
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
                offerCopyOfShownJournal();
            };
        case Command::LoadArchive:
            return [this] {
                // the name first: a name that finds no file asks nothing and
                // changes nothing
                const QString path = chooseArchive(profile_, services_);
                if (path.isEmpty() || !askToSave())
                    return;
                if (!loadArchiveFile(grid_, profile_, services_, session_, path))
                    return;
                history_.restart();
                offerCopyOfShownJournal();
            };
        case Command::Save:
            return [this] { save(); };
        case Command::SaveAs:
            return [this] { saveAs(); };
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
            return [this] {
                // the text typed for the current cell is its text for the search, and
                // stays in the box when the search finds that cell
                const std::optional<TypedText> typed = unsentText();
                searchColumn(grid_, services_, profile_.title, typed);
                keepUnsentText_ = typed && grid_.row() == typed->row && grid_.col() == typed->col;
            };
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
    } else {
        // text typed in the box and not yet sent with «Ввод» is a change too
        connect(entry_, &QLineEdit::textEdited, this, &JournalWindow::onHistoryChanged);
    }
    wireGridKeys();
}

void JournalWindow::runCommand(const std::function<void()>& command) {
    if (inCommand_) {
        command();
        return;
    }
    inCommand_ = true;
    guarded(command);
    inCommand_ = false;
    showCurrentCell();
    // a command may change what the grid shows, or whether it may be written
    updateCaption();
}

void JournalWindow::guarded(const std::function<void()>& f) {
    const int row = grid_.row();
    const int col = grid_.col();
    const int rowSel = grid_.rowSel();
    const int colSel = grid_.colSel();
    try {
        f();
    } catch (const std::bad_alloc&) {
        // the commands take their memory before they change the grid
        services_.setWaitPointer(false);
        grid_.select(std::min(row, grid_.rows() - 1), std::min(col, grid_.cols() - 1),
                     std::min(rowSel, grid_.rows() - 1), std::min(colSel, grid_.cols() - 1));
        services_.messageBox(QString::fromUtf8(kOutOfMemoryMessage), profile_.title);
        try {
            writeRecoveryCopyNow();
        } catch (const std::bad_alloc&) {
            // nothing more can be done without memory; the grid stays
        }
    }
}

void JournalWindow::onCursorMoved() {
    if (!inCommand_)
        showCurrentCell();
}

void JournalWindow::showCurrentCell() {
    if (std::exchange(keepUnsentText_, false) && hasUnsentText())
        return;
    const QString text = grid_.text();
    const bool unsent = hasUnsentText();
    cellBeforeTyping_ = text;
    if (entry_->text() != text) {
        entry_->setText(text);
        // the box's unsent text is gone: the caption follows
        if (unsent)
            onHistoryChanged();
    }
}

// ---- the grid by keyboard ------------------------------------------------------

void JournalWindow::wireGridKeys() {
    connect(view_, &GridView::entryRequested, this, &JournalWindow::takeCellIntoBox);
    connect(view_, &GridView::textTyped, this, &JournalWindow::typeIntoBox);
    // Enter in the box is the "Ввод" button, and the grid takes the keys again
    connect(entry_, &QLineEdit::returnPressed, this, [this] {
        runCommand(handler(Command::Enter));
        view_->setFocus(Qt::OtherFocusReason);
    });
    connect(entry_, &EntryBox::escapePressed, this, &JournalWindow::onBoxEscape);
}

void JournalWindow::takeCellIntoBox() {
    showCurrentCell();
    entry_->setFocus(Qt::OtherFocusReason);
    entry_->selectAll();
}

void JournalWindow::typeIntoBox(QKeyEvent* event) {
    // the key goes on to the box as if typed there; kvelta's key-press entry follows
    entry_->setFocus(Qt::OtherFocusReason);
    QKeyEvent typed(event->type(), event->key(), event->modifiers(), event->text(),
                    event->isAutoRepeat(), ushort(event->count()));
    QCoreApplication::sendEvent(entry_, &typed);
}

void JournalWindow::onBoxEscape() {
    // what was typed is taken back: with key-press entry the cell had it already
    if (profile_.keyPressEntry && grid_.text() != cellBeforeTyping_)
        history_.typeIntoCell(cellBeforeTyping_);
    showCurrentCell();
    view_->setFocus(Qt::OtherFocusReason);
}

void JournalWindow::onEnterPressed() {
    bool written = true;
    guarded([&] { written = history_.writeCell(entry_->text()); });
    if (!written)
        services_.messageBox(QString::fromUtf8(kChooseDataCellMessage), profile_.title);
}

void JournalWindow::onEntryEdited() {
    // the header row takes no text: the key writes nothing there
    guarded([this] { history_.typeIntoCell(entry_->text()); });
}

void JournalWindow::onGridClick() {
    showCurrentCell();
    if (profile_.ownPass)
        guarded([this] { history_.runPass(profile_.ownPass); });
}

void JournalWindow::goToDueRow(bool upwards) {
    const int r = grid_.nextDueRow(grid_.row(), upwards);
    if (r >= 1)
        goToCell(r, grid_.col());
}

void JournalWindow::goToCell(int r, int c) {
    if (r < 1 || r >= grid_.rows() || c < 0 || c >= grid_.cols())
        return;
    grid_.select(r, c, r, c);
    view_->scrollTo(grid_.index(r - 1, c));
    // the cell is taken up as a click on it would take it
    onGridClick();
}

void JournalWindow::onGridMouseUp() {
    if (view_->mouseRow() != 0 || view_->mouseCol() < 0)
        return;
    runCommand([this] { history_.sortByHeader(profile_, view_->mouseCol()); });
}

// ---- history, the unsaved-changes question -------------------------------------

void JournalWindow::buildHistoryActions() {
    // Qt's actions over the history's stack: they follow its state and text
    undoAction_ = history_.createUndoAction(this);
    undoAction_->setObjectName(QStringLiteral("UndoAction"));
    undoAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Z));
    redoAction_ = history_.createRedoAction(this);
    redoAction_->setObjectName(QStringLiteral("RedoAction"));
    redoAction_->setShortcuts(
        {QKeySequence(Qt::CTRL | Qt::Key_Y), QKeySequence(Qt::CTRL | Qt::SHIFT | Qt::Key_Z)});
    // the shortcuts work wherever the focus is in the window
    addAction(undoAction_);
    addAction(redoAction_);
    // Qt's actions trigger the stack directly; here they go through the
    // window's guard against running out of memory instead
    QObject::disconnect(undoAction_, &QAction::triggered, nullptr, nullptr);
    QObject::disconnect(redoAction_, &QAction::triggered, nullptr, nullptr);
    connect(undoAction_, &QAction::triggered, this,
            [this] { guarded([this] { history_.undo(); }); });
    connect(redoAction_, &QAction::triggered, this,
            [this] { guarded([this] { history_.redo(); }); });

    gridMenu_ = new QMenu(view_);
    gridMenu_->setObjectName(QStringLiteral("GridMenu"));
    gridMenu_->addAction(undoAction_);
    gridMenu_->addAction(redoAction_);
    view_->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(view_, &QWidget::customContextMenuRequested, this, &JournalWindow::showGridMenu);

    connect(&history_, &GridHistory::changed, this, &JournalWindow::onHistoryChanged);
    // an undone change shows in the entry box as in the grid
    connect(&history_, &GridHistory::placed, this, &JournalWindow::showCurrentCell);
    connect(&history_, &GridHistory::refused, this,
            [this](const QString& text) { services_.messageBox(text, profile_.title); });
    updateCaption();
}

// ---- printing and exports --------------------------------------------------------

void JournalWindow::buildPrintActions() {
    const auto source = [this] { return PrintSource{grid_, profile_, session_.shownPath()}; };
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
#ifdef JOURNALS_HAVE_XLSX
    auto* xlsx = new QAction(QString::fromUtf8(kExportXlsxAction), this);
    xlsx->setObjectName(QStringLiteral("ExportXlsxAction"));
    connect(xlsx, &QAction::triggered, this,
            [this, source] { runCommand([&] { exportGridXlsx(source(), services_); }); });
    gridMenu_->addAction(xlsx);
#endif
}

void JournalWindow::showGridMenu(const QPoint& pos) {
    gridMenu_->popup(view_->viewport()->mapToGlobal(pos));
}

bool JournalWindow::isReadOnly() const {
    return session_.isReadOnly() || !services_.folderReadOnlyReason().isEmpty();
}

void JournalWindow::updateCaption() {
    QString caption = profile_.caption;
    switch (session_.shown()) {
        case JournalSession::Shown::Nothing:
            break;
        case JournalSession::Shown::Current:
            caption += QStringLiteral(" — текущий год");
            break;
        case JournalSession::Shown::Archive:
            caption += QStringLiteral(" — архив ") + session_.archiveName();
            break;
    }
    if (isReadOnly())
        caption += QStringLiteral(" — только чтение");
    if (hasUnsavedChanges())
        caption += QStringLiteral(" *");
    setWindowTitle(caption);
}

void JournalWindow::onHistoryChanged() {
    changesDropped_ = false;
    updateCaption();
    if (!hasUnsavedChanges()) {
        // back to what the journal holds (undone): a copy would bring back
        // changes the user took back
        changesSettled();
    } else if (!recoveryTimer_->isActive()) {
        recoveryTimer_->start();
    }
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

// The block goes to the clipboard as its UTF-8 bytes under text/plain: the
// text Qt's setText would make, without the UTF-16 copy between (Qt turns
// it into whatever form another program asks for, on demand).
void JournalWindow::copySelectedBlock() {
    const QByteArray text = copyBlock(grid_);
    if (text.isEmpty())
        return;
    auto* mime = new QMimeData;
    mime->setData(QStringLiteral("text/plain"), text);
    QGuiApplication::clipboard()->setMimeData(mime);
}

void JournalWindow::pasteClipboardBlock() {
    if (const QMimeData* data = QGuiApplication::clipboard()->mimeData())
        pasteBlock(history_, *data, profile_, services_);
}

void JournalWindow::clearSelectedBlock() {
    clearBlock(history_, profile_, services_);
}

// ---- saving -----------------------------------------------------------------------

bool JournalWindow::save() {
    if (session_.shown() == JournalSession::Shown::Archive &&
        !services_.question(QStringLiteral("В таблице архив %1, а не журнал текущего года. "
                                           "Записать его поверх %2?")
                                .arg(session_.archiveName(), profile_.dataFile),
                            profile_.title, QStringLiteral("Записать"), QStringLiteral("Отмена"))) {
        return false;
    }
    if (!saveJournal(grid_, profile_, services_, session_))
        return false;
    history_.setClean();
    changesSettled();
    updateCaption();
    return true;
}

bool JournalWindow::saveAs() {
    if (!saveJournalAs(grid_, profile_, services_, session_))
        return false;
    history_.setClean();
    changesSettled();
    updateCaption();
    return true;
}

bool JournalWindow::hasUnsentText() const {
    // typed by the user: other than the box took up from the cell, and other
    // than the cell holds (a box that only lags behind a change of the cell
    // holds nothing the user typed)
    return grid_.row() >= 1 && grid_.row() < grid_.rows() && grid_.col() < grid_.cols() &&
           entry_->text() != cellBeforeTyping_ && entry_->text() != grid_.text();
}

std::optional<TypedText> JournalWindow::unsentText() const {
    if (!hasUnsentText())
        return std::nullopt;
    return TypedText{grid_.row(), grid_.col(), entry_->text()};
}

bool JournalWindow::hasUnsavedChanges() const {
    return !history_.isClean() || hasUnsentText();
}

bool JournalWindow::askToSave() {
    if (!hasUnsavedChanges())
        return true;
    const QString save = QStringLiteral("Сохранить");
    const QString saveAs = QStringLiteral("Сохранить как…");
    const QString drop = QStringLiteral("Не сохранять");
    const QString cancel = QStringLiteral("Отмена");
    QString text;
    QStringList buttons;
    int defaultButton = 0;
    if (isReadOnly()) {
        const QString name = session_.shown() == JournalSession::Shown::Nothing
                                 ? profile_.dataFile
                                 : QFileInfo(session_.shownPath()).fileName();
        // in a folder that cannot be written an archive cannot be either
        if (profile_.offersSaveAs && services_.folderReadOnlyReason().isEmpty()) {
            text = QStringLiteral(
                       "Журнал %1 открыт только для чтения: изменения в него не "
                       "записать. Сохранить их в архив?")
                       .arg(name);
            buttons = {saveAs, drop, cancel};
        } else {
            // no save that must fail: dropping is the one way on, and not the default
            text = QStringLiteral(
                       "Журнал %1 открыт только для чтения: изменения в него не "
                       "записать. Отказаться от них?")
                       .arg(name);
            buttons = {drop, cancel};
            defaultButton = 1;
        }
    } else if (session_.shown() == JournalSession::Shown::Archive) {
        text = QStringLiteral("Сохранить изменения в архиве %1?").arg(session_.archiveName());
        buttons = {save, drop, cancel};
    } else {
        text = QStringLiteral("Сохранить изменения в %1?").arg(profile_.dataFile);
        buttons = {save, drop, cancel};
    }
    const int answer = services_.choose(text, profile_.title, buttons, defaultButton);
    const QString chosen = buttons.value(answer, cancel);
    // text left in the box goes into its cell first, as «Ввод» sends it
    if ((chosen == save || chosen == saveAs) && hasUnsentText())
        onEnterPressed();
    if (chosen == save) {
        if (session_.shown() != JournalSession::Shown::Archive)
            return this->save();
        if (!saveShownArchive(grid_, profile_, services_, session_))
            return false;
        history_.setClean();
        changesSettled();
        return true;
    }
    if (chosen == saveAs)
        return this->saveAs();
    if (chosen == drop) {
        changesSettled();
        return true;
    }
    return false;
}

void JournalWindow::closeEvent(QCloseEvent* event) {
    if (!changesDropped_ && !askToSave()) {
        event->ignore();
        return;
    }
    // a clean exit: nothing is left to recover
    changesSettled();
    // the program's own windows go with it, or the program would go on
    // running for them
    if (search_)
        search_->close();
#ifdef JOURNALS_HAVE_CHARTS
    if (summary_)
        summary_->close();
#endif
    QWidget::closeEvent(event);
}

bool JournalWindow::endOfSession(bool mayAsk) {
    if (!hasUnsavedChanges() || changesDropped_)
        return true;
    if (!mayAsk)
        return writeRecoveryCopyNow();
    if (!askToSave())
        return false;
    // saved, or dropped: closing asks no more
    changesDropped_ = true;
    return true;
}

// ---- the recovery copy -----------------------------------------------------------

void JournalWindow::setRecoveryInterval(int milliseconds) {
    recoveryTimer_->setInterval(milliseconds);
}

QString JournalWindow::recoveryPathForGrid() const {
    if (isReadOnly())
        return QString();
    // a grid that no load filled keeps a copy of its own: it is no journal's
    const QString path = session_.shown() == JournalSession::Shown::Nothing
                             ? unloadedGridCopyPath(profile_, services_)
                             : recoveryCopyPath(session_.shownPath(), services_);
    // a copy the user chose to keep for later is never written over, nor the
    // one in the user's data folder that stands for it
    const QString local = localRecoveryCopyPath(path);
    return keptCopies_.contains(path) || (!local.isEmpty() && keptCopies_.contains(local))
               ? QString()
               : path;
}

void JournalWindow::withCellsToKeep(const std::function<void(const CellTable&)>& keep) const {
    // a copy of the cells only for unsent text: out of memory, the grid's own
    // cells still go into the recovery copy
    if (!hasUnsentText()) {
        keep(grid_.cells());
        return;
    }
    CellTable cells = grid_.cells().snapshot();
    cells.setText(grid_.row(), grid_.col(), entry_->text());
    keep(cells);
}

std::optional<DiskStamp> JournalWindow::journalAsLoaded() const {
    if (session_.shown() == JournalSession::Shown::Nothing)
        return std::nullopt;
    return session_.noted(session_.shownPath());
}

void JournalWindow::writeRecoveryCopyInBackground() {
    const QString path = recoveryPathForGrid();
    if (!hasUnsavedChanges() || path.isEmpty())
        return;
    if (!recoveryCopy_.isEmpty() && recoveryCopy_ != path)
        recovery_.remove(recoveryCopy_);
    guarded([&] {
        withCellsToKeep([&](const CellTable& cells) {
            recovery_.writeInBackground(cells, path, journalAsLoaded());
        });
    });
    // none when another window keeps its own changes in that copy
    recoveryCopy_ = recovery_.takenCopy();
}

bool JournalWindow::writeRecoveryCopyNow() {
    const QString path = recoveryPathForGrid();
    if (!hasUnsavedChanges() || changesDropped_ || path.isEmpty())
        return true;
    if (!recoveryCopy_.isEmpty() && recoveryCopy_ != path)
        recovery_.remove(recoveryCopy_);
    bool written = false;
    withCellsToKeep([&](const CellTable& cells) {
        written = recovery_.writeNow(cells, path, journalAsLoaded());
    });
    recoveryCopy_ = recovery_.takenCopy();
    return written;
}

void JournalWindow::changesSettled() {
    recoveryTimer_->stop();
    if (!recoveryCopy_.isEmpty())
        recovery_.remove(recoveryCopy_);
    recoveryCopy_.clear();
}

void JournalWindow::endNow() {
    ending_ = true;
    writeRecoveryCopyNow();
}

void JournalWindow::offerRecovery() {
    for (const FoundRecoveryCopy& found : findRecoveryCopies(profile_, services_)) {
        if (ending_)
            return;
        const bool current = found.journalPath == currentJournalPath(profile_, services_);
        // a copy of a journal that another running copy holds is that copy's own
        if (current && session_.lock(found.journalPath) == JournalLock::Result::HeldByOther)
            continue;
        // one grid: the other copies wait for their journal's load or the next start
        if (offerCopy(found))
            return;
    }
}

void JournalWindow::offerCopyOfShownJournal() {
    // a journal opened read-only is another window's, and so is its copy
    if (ending_ || isReadOnly() || session_.shown() == JournalSession::Shown::Nothing)
        return;
    if (const auto found = findRecoveryCopyOf(session_.shownPath(), services_))
        offerCopy(*found);
}

bool JournalWindow::offerCopy(const FoundRecoveryCopy& found) {
    // the journal's lock is this window's, taken over from a program on
    // another computer at the user's word: so is the copy that program left
    if (!found.journalPath.isEmpty() && session_.holdsLock(found.journalPath)) {
        JournalLock copyLock(found.recoveryPath);
        if (copyLock.acquire() == JournalLock::Result::HeldByOther &&
            copyLock.heldOnAnotherComputer())
            copyLock.takeOver();
    }
    // a copy that another running window has taken is that window's own
    if (!recovery_.take(found.recoveryPath))
        return false;
    const RecoveryChoice choice = askAboutRecoveryCopy(found, profile_, services_);
    // told to end while the box was open: every copy stays for the next start
    if (ending_)
        return false;
    if (choice == RecoveryChoice::Keep) {
        keptCopies_.insert(found.recoveryPath);
        return false;
    }
    if (choice == RecoveryChoice::Delete) {
        recovery_.remove(found.recoveryPath);
        return false;
    }
    bool loaded = false;
    runCommand([&] {
        loaded = loadRecoveryCopy(grid_, profile_, services_, session_, found.recoveryPath,
                                  found.journalPath, found.journalAsLoaded);
        if (!loaded)
            return;
        // the copy's rows are changes nobody saved yet
        history_.restartUnsaved();
        keptCopies_.remove(found.recoveryPath);
        recoveryCopy_ = found.recoveryPath;
    });
    return loaded;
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

// ---- the search across journals -------------------------------------------------

void JournalWindow::buildSearchActions() {
    searchAction_ = new QAction(QStringLiteral("Найти во всех годах…"), this);
    searchAction_->setObjectName(QStringLiteral("SearchAction"));
    searchAction_->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_F));
    addAction(searchAction_);
    connect(searchAction_, &QAction::triggered, this, &JournalWindow::openSearchWindow);
    gridMenu_->addSeparator();
    gridMenu_->addAction(searchAction_);
#ifdef JOURNALS_HAVE_CHARTS
    auto* summary = new QAction(QString::fromUtf8(kSummaryAction), this);
    summary->setObjectName(QStringLiteral("SummaryAction"));
    summary->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    addAction(summary);
    connect(summary, &QAction::triggered, this, &JournalWindow::openSummaryWindow);
    gridMenu_->addAction(summary);
#endif
}

SearchPlan JournalWindow::searchPlan() const {
    SearchPlan plan;
    withCellsToKeep([&](const CellTable& cells) {
        plan = planSearch(grid_, profile_, services_.programFolder(), session_.shownPath(), &cells);
    });
    return plan;
}

void JournalWindow::openSummaryWindow() {
#ifdef JOURNALS_HAVE_CHARTS
    if (!summary_) {
        summary_ = new SummaryWindow(
            profile_,
            [this] {
                return SummaryPlan{searchPlan(), services_.today(), grid_.dueDays()};
            },
            grid_, services_, this);
        connect(summary_, &SummaryWindow::rowsRequested, this,
                [this](const QString& what, const QList<SearchJournal>& journals,
                       const QList<SearchHit>& hits) {
                    openSearchWindow();
                    search_->showRows(what, journals, hits);
                });
    }
    summary_->showAndCount();
#endif
}

void JournalWindow::openSearchWindow() {
    if (!search_) {
        search_ = new SearchWindow([this] { return searchPlan(); }, this);
        connect(search_, &SearchWindow::openRequested, this, &JournalWindow::openSearchResult);
    }
    search_->showForSearch();
}

void JournalWindow::openSearchResult(int i) {
    const SearchResults& results = *search_->search().results();
    if (i < 0 || i >= results.count())
        return;
    const SearchHit hit = results.hit(i);
    const SearchJournal journal = results.journals()[hit.journal];
    runCommand([&] {
        if (journal.inWindow && journal.path == session_.shownPath() &&
            journal.tableSerial == grid_.tableSerial()) {
            // the grid the search passed over, its rows since sorted, removed
            // or inserted around: the row goes by its id
            const uint32_t id = hit.rowId;
            const int row = grid_.cells().rowsOfIds(std::span<const uint32_t>(&id, 1)).front();
            if (row < 1) {
                services_.messageBox(QStringLiteral("Строка удалена после поиска."),
                                     profile_.title);
                return;
            }
            // the cell the user is typing for: the typing stays in the box
            if (hasUnsentText() && row == grid_.row() && hit.col == grid_.col()) {
                grid_.select(row, hit.col, row, hit.col);
                view_->scrollTo(grid_.index(row - 1, hit.col));
                keepUnsentText_ = true;
                return;
            }
            goToCell(row, hit.col);
            return;
        }
        if (journal.path.isEmpty()) {
            services_.messageBox(
                QStringLiteral("Таблицы, в которой это найдено, уже нет в окне. Повторите "
                               "поиск."),
                profile_.title);
            return;
        }
        // a file: the grid holds it as it is on disk when it was loaded from
        // it, is unchanged since and the file too; else it is loaded again
        const bool inGrid = journal.path == session_.shownPath() && history_.isClean() &&
                            !session_.changedOnDisk(journal.path);
        if (!inGrid) {
            // loaded as its own button loads it, the question first
            if (!askToSave())
                return;
            if (journal.isCurrent) {
                loadCurrentJournal(grid_, profile_, services_, session_, profile_.ownPass);
            } else {
                loadArchiveFile(grid_, profile_, services_, session_, journal.path);
            }
            history_.restart();
            if (session_.shownPath() != journal.path)
                return;
            offerCopyOfShownJournal();
            // a copy brought back holds other rows than the search saw
            if (!history_.isClean())
                return;
        }
        // the file may have changed since the search: the cell must still
        // hold what was found
        const bool same =
            hit.row < grid_.rows() && hit.col < grid_.cols() &&
            grid_.cells().textPrefix(hit.row, hit.col, GridModel::kMaxShownChars) == hit.text;
        if (!same) {
            services_.messageBox(
                QStringLiteral("Журнал «%1» изменён после поиска: в строке %2 найденного "
                               "больше нет. Повторите поиск.")
                    .arg(journal.label)
                    .arg(hit.row),
                profile_.title);
            return;
        }
        goToCell(hit.row, hit.col);
    });
}
