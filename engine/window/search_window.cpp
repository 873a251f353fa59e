/*
 * Provides a non-modal search window over the journals. The user types text and chooses whether it
 * must match anywhere in a cell or at its start. startSearch then runs search_, a JournalSearch,
 * over the plan that the plan_ callback returns at that moment. search_ owns the results model
 * that the table shows. Its progressed and finished signals drive the count label, the progress
 * bar and the note under the list, which gathers the hit limit, a stop and unreadable journals.
 * showRows fills the same list with given hits without searching. Double-click and Return emit
 * openRequested with the row, and Escape stops a running search before it closes the window.
 */
#include "search_window.h"

#include <QClipboard>
#include <QCloseEvent>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QShortcut>
#include <QTableView>
#include <QVBoxLayout>
#include <algorithm>

namespace {

// Formats with Russian digit grouping, so large counts read as a Russian user writes them.
QString number(int n) {
    return QLocale(QLocale::Russian).toString(n);
}

// «в 1 журнале», «в 4 журналах», «в 21 журнале».
QString inJournals(int n) {
    // Russian grammar: the singular «журнале» goes with numbers ending in 1 except those ending in
    // 11. So 1 and 21 take it, while 11 and 111 take the plural, as every other count does.
    const bool one = n % 10 == 1 && n % 100 != 11;
    return QStringLiteral("в %1 %2").arg(
        number(n), one ? QStringLiteral("журнале") : QStringLiteral("журналах"));
}

}  // namespace

// plan_ is kept and called anew at each search, so each search covers the journals known when it
// starts.
SearchWindow::SearchWindow(std::function<SearchPlan()> plan, QWidget* parent)
    : QDialog(parent), plan_(std::move(plan)) {
    setObjectName(QStringLiteral("SearchWindow"));
    setWindowTitle(QString::fromUtf8(kSearchWindowTitle));
    setModal(false);
    setSizeGripEnabled(true);
    buildControls();
    resize(680, 440);

    // Progress refreshes the count and the bar while search_ runs; finished also writes the notes.
    connect(&search_, &JournalSearch::progressed, this, &SearchWindow::updateCount);
    connect(&search_, &JournalSearch::finished, this, &SearchWindow::onFinished);
}

SearchWindow::~SearchWindow() = default;

void SearchWindow::buildControls() {
    query_ = new QLineEdit(this);
    query_->setObjectName(QStringLiteral("SearchQuery"));
    query_->setClearButtonEnabled(true);
    find_ = new QPushButton(QStringLiteral("Искать"), this);
    find_->setObjectName(QStringLiteral("SearchFind"));
    // Return belongs to the field and the list, never to a default button
    find_->setAutoDefault(false);
    auto* label = new QLabel(QStringLiteral("&Найти:"), this);
    label->setBuddy(query_);
    auto* queryRow = new QHBoxLayout;
    queryRow->addWidget(label);
    queryRow->addWidget(query_, 1);
    queryRow->addWidget(find_);

    anywhere_ = new QRadioButton(QStringLiteral("в любом месте ячейки"), this);
    anywhere_->setObjectName(QStringLiteral("SearchAnywhere"));
    anywhere_->setChecked(true);
    atStart_ = new QRadioButton(QStringLiteral("с начала ячейки"), this);
    atStart_->setObjectName(QStringLiteral("SearchAtStart"));
    auto* whereRow = new QHBoxLayout;
    whereRow->addWidget(anywhere_);
    whereRow->addWidget(atStart_);
    whereRow->addStretch(1);

    list_ = new QTableView(this);
    list_->setObjectName(QStringLiteral("SearchResults"));
    // The table shows search_'s own results model, so a new search or showRows changes the list
    // without the model being replaced here.
    list_->setModel(search_.results());
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setTabKeyNavigation(false);
    list_->setWordWrap(false);
    list_->verticalHeader()->hide();
    list_->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    // Rows have a fixed height of one text line plus 4 pixels.
    list_->verticalHeader()->setDefaultSectionSize(list_->fontMetrics().height() + 4);
    QHeaderView* header = list_->horizontalHeader();
    header->setStretchLastSection(true);
    // The first three columns get fixed starting widths, and the last column stretches over the
    // rest.
    header->resizeSection(0, 150);
    header->resizeSection(1, 60);
    header->resizeSection(2, 150);
    // Both filters send keys through eventFilter. Down in the field moves to the list, and Return
    // and Copy in the list open or copy the hits.
    list_->installEventFilter(this);
    query_->installEventFilter(this);

    count_ = new QLabel(this);
    count_->setObjectName(QStringLiteral("SearchCount"));
    progress_ = new QProgressBar(this);
    progress_->setObjectName(QStringLiteral("SearchProgress"));
    // A range of 0 to 1 avoids the busy indicator that Qt shows for a 0 to 0 range. The text then
    // reads like «3 из 10».
    progress_->setRange(0, 1);
    progress_->setValue(0);
    progress_->setFormat(QStringLiteral("%v из %m"));
    stop_ = new QPushButton(QStringLiteral("Стоп"), this);
    stop_->setObjectName(QStringLiteral("SearchStop"));
    stop_->setAutoDefault(false);
    stop_->setEnabled(false);
    auto* statusRow = new QHBoxLayout;
    statusRow->addWidget(count_, 1);
    statusRow->addWidget(progress_);
    statusRow->addWidget(stop_);

    note_ = new QLabel(this);
    note_->setObjectName(QStringLiteral("SearchNote"));
    note_->setWordWrap(true);
    // Selectable so the user can copy a note, such as the reason a journal was not read.
    note_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    note_->hide();

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(queryRow);
    layout->addLayout(whereRow);
    layout->addWidget(list_, 1);
    layout->addLayout(statusRow);
    layout->addWidget(note_);

    connect(query_, &QLineEdit::returnPressed, this, &SearchWindow::startSearch);
    connect(find_, &QPushButton::clicked, this, &SearchWindow::startSearch);
    // Stop talks to search_ directly; this window learns the outcome only through search_'s
    // signals.
    connect(stop_, &QPushButton::clicked, &search_, &JournalSearch::stop);
    connect(list_, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { emit openRequested(index.row()); });
    // Ctrl+F where the window already is goes back to the text field
    connect(new QShortcut(QKeySequence::Find, this), &QShortcut::activated, this, [this] {
        query_->setFocus(Qt::ShortcutFocusReason);
        query_->selectAll();
    });
}

QString SearchWindow::countText() const {
    return count_->text();
}

QString SearchWindow::noteText() const {
    // Gives the empty text while the note is hidden, even if the label still holds old text.
    return note_->isHidden() ? QString() : note_->text();
}

void SearchWindow::showForSearch() {
    // The window is placed only at its first showing; after that it stays wherever the user moved
    // it.
    if (!placed_) {
        placeBesideParent();
        placed_ = true;
    }
    show();
    raise();
    activateWindow();
    query_->setFocus(Qt::OtherFocusReason);
    query_->selectAll();
}

void SearchWindow::showRows(const QString& what, const QList<SearchJournal>& journals,
                            const QList<SearchHit>& hits) {
    // No search runs for these rows, so the bar is shown full and Stop is disabled. With no
    // journals the range still reaches 1, and the bar shows 0 of 1.
    search_.showList(journals, hits);
    progress_->setRange(0, std::max(search_.journalsTotal(), 1));
    progress_->setValue(search_.journalsTotal());
    stop_->setEnabled(false);
    // E.g. what «Сроки» and 3 hits give «Сроки. В списке строк: 3».
    count_->setText(QStringLiteral("%1. В списке строк: %2").arg(what, number(int(hits.size()))));
    note_->clear();
    note_->hide();
    showForSearch();
    list_->setFocus(Qt::OtherFocusReason);
    // The first hit becomes current and selected so that Return opens it at once.
    if (!hits.isEmpty()) {
        list_->selectionModel()->setCurrentIndex(
            search_.results()->index(0, 0),
            QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
    }
}

void SearchWindow::placeBesideParent() {
    QWidget* owner = parentWidget();
    if (!owner)
        return;
    // frameGeometry includes the title bar and borders, so the gaps are measured from the visible
    // edge of the main window.
    const QRect main = owner->frameGeometry();
    const QScreen* screen = owner->screen();
    if (!screen)
        return;
    const QRect room = screen->availableGeometry();
    constexpr int kGap = 8;
    constexpr int kNarrowest = 420;
    // beside the main window where there is room, narrower if need be; else
    // below it; else over its right part
    const int right = room.right() - main.right() - kGap;
    const int left = main.left() - kGap - room.left();
    QRect place(QPoint(), size());
    // E.g. on a screen 1920 wide whose main window's right edge is at 1400: right = 1919 − 1400 −
    // 8 = 511, which is at least 420. So the window goes to x 1408 with width min(680, 511) = 511.
    if (right >= kNarrowest) {
        place.setWidth(std::min(width(), right));
        place.moveTopLeft(QPoint(main.right() + kGap, main.top()));
    } else if (left >= kNarrowest) {
        place.setWidth(std::min(width(), left));
        place.moveTopRight(QPoint(main.left() - kGap, main.top()));
    } else if (room.bottom() - main.bottom() - kGap >= 240) {
        // Going below the main window needs at least 240 pixels. The height shrinks to what is
        // left, and the width stays as it is.
        place.setHeight(std::min(height(), room.bottom() - main.bottom() - kGap));
        place.moveTopLeft(QPoint(main.left(), main.bottom() + kGap));
    } else {
        // With no room anywhere, the window keeps its size and covers the main window's right
        // part. Its right edge is pulled in to the screen's edge if the main window runs past it.
        place.moveTopRight(QPoint(std::min(main.right(), room.right()), main.top()));
    }
    resize(place.size());
    move(place.topLeft());
}

void SearchWindow::startSearch() {
    const QString text = query_->text();
    // An empty field and a field of blanks get different notes and start nothing, so the previous
    // results stay in the list.
    if (text.isEmpty() || text_match::isBlank(text)) {
        note_->setText(QString::fromUtf8(text.isEmpty() ? kEmptyQueryMessage : kBlankQueryMessage));
        note_->show();
        return;
    }
    note_->clear();
    note_->hide();
    const auto where =
        atStart_->isChecked() ? text_match::Where::Start : text_match::Where::Anywhere;
    search_.start(TextMatcher(text, where), plan_());
    // A total of 0 still gives a range of 1, so the bar never turns into Qt's busy indicator.
    progress_->setRange(0, std::max(search_.journalsTotal(), 1));
    progress_->setValue(0);
    stop_->setEnabled(true);
    // Counting at once replaces the previous search's text, e.g. with «Найдено: 0» while the new
    // search runs.
    updateCount();
}

void SearchWindow::updateCount() {
    const SearchResults& results = *search_.results();
    progress_->setValue(search_.journalsDone());
    if (results.count() == 0) {
        count_->setText(search_.isRunning() ? QStringLiteral("Найдено: 0")
                                            : QStringLiteral("Ничего не найдено"));
        return;
    }
    // E.g. 25 hits in 21 journals read «Найдено: 25 в 21 журнале».
    count_->setText(QStringLiteral("Найдено: %1 %2")
                        .arg(number(results.count()), inJournals(results.journalsFound())));
}

void SearchWindow::onFinished() {
    stop_->setEnabled(false);
    updateCount();
    QStringList notes;
    // Notes follow in this order: the kMaxHits cap, a stop with how many journals were read, then
    // one line for each journal that could not be read.
    if (search_.hasMore()) {
        notes << QStringLiteral(
                     "Показаны первые %1 найденных ячеек, есть и другие: уточните запрос.")
                     .arg(number(JournalSearch::kMaxHits));
    }
    if (search_.wasStopped()) {
        notes << QStringLiteral("Поиск остановлен: просмотрено журналов %1 из %2.")
                     .arg(search_.journalsDone())
                     .arg(search_.journalsTotal());
    }
    const QList<SearchJournal>& journals = search_.results()->journals();
    for (const SearchProblem& problem : search_.problems()) {
        // problem.journal indexes the results' journal list; only the file name is shown, without
        // its folder.
        notes << QStringLiteral("Не прочитан %1: %2")
                     .arg(QFileInfo(journals[problem.journal].path).fileName(), problem.reason);
    }
    note_->setText(notes.join(QLatin1Char('\n')));
    note_->setVisible(!notes.isEmpty());
}

void SearchWindow::openCurrent() {
    const QModelIndex current = list_->currentIndex();
    if (current.isValid())
        emit openRequested(current.row());
}

void SearchWindow::copySelection() {
    QList<int> rows;
    for (const QModelIndex& index : list_->selectionModel()->selectedRows())
        rows << index.row();
    // Without a selection the current row alone is copied. The rows are sorted so the text follows
    // the list's order, whatever order the user selected them in.
    if (rows.isEmpty() && list_->currentIndex().isValid())
        rows << list_->currentIndex().row();
    std::sort(rows.begin(), rows.end());
    if (!rows.isEmpty())
        QGuiApplication::clipboard()->setText(search_.results()->lines(rows));
}

bool SearchWindow::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress)
        return QDialog::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    // Down with no modifiers in the field moves to the list and selects the first hit if none is
    // current. With no hits the key is swallowed, so the field does nothing.
    if (watched == query_ && key->key() == Qt::Key_Down && key->modifiers() == Qt::NoModifier) {
        if (search_.results()->count() == 0)
            return true;
        list_->setFocus(Qt::OtherFocusReason);
        if (!list_->currentIndex().isValid()) {
            list_->selectionModel()->setCurrentIndex(
                search_.results()->index(0, 0),
                QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
        }
        return true;
    }
    if (watched == list_) {
        // Return and Enter in the list open the current hit and are consumed, so they go no
        // further.
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            openCurrent();
            return true;
        }
        // Copy takes every selected row in the results' own line form instead of the view's
        // default copy.
        if (key->matches(QKeySequence::Copy)) {
            copySelection();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// closing_ tells a close from a plain Escape. QDialog::closeEvent calls reject while closing_ is
// set, so closing the window stops a running search and closes at once, while Escape alone only
// stops the search.
void SearchWindow::reject() {
    // Escape stops a search first; once none runs, it closes the window
    if (search_.isRunning() && !closing_) {
        search_.stop();
        return;
    }
    // The search is stopped before closing, so none keeps running behind a hidden window.
    search_.stop();
    QDialog::reject();
}

void SearchWindow::closeEvent(QCloseEvent* event) {
    closing_ = true;
    QDialog::closeEvent(event);
    // Reset after the close so that a later Escape again stops a search first.
    closing_ = false;
}
