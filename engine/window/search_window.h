// SearchWindow: the program's own window for the search across every journal
// of the folder (journal_search.h), beside the journal window and not modal.
//
// A text field with «Искать» (Return), the choice «в любом месте ячейки» /
// «с начала ячейки», the list of results («Журнал», «Строка», «Колонка»,
// «Текст»), the count below it, a progress bar of the journals done with
// «Стоп», and a note of what the list does not show: that there are more
// results than the list keeps, and the journals that could not be read.
//
// Keys: Down in the text field goes into the list; Return or a double click
// on a result asks to open it (openRequested); Ctrl+A and Ctrl+C in the list
// copy the selected results as tab-separated lines; Escape stops a running
// search, and closes the window when none runs. Closing stops the search.
#pragma once

#include <QDialog>
#include <functional>

#include "journal_search.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTableView;

inline const char* const kSearchWindowTitle = "Найти во всех годах";
inline const char* const kEmptyQueryMessage = "Введите, что искать.";
inline const char* const kBlankQueryMessage =
    "Запрос из одних пробелов не ищется: введите буквы или цифры.";

class SearchWindow : public QDialog {
    Q_OBJECT

  public:
    // plan gives what a search passes over when it starts.
    SearchWindow(std::function<SearchPlan()> plan, QWidget* parent = nullptr);
    ~SearchWindow() override;

    JournalSearch& search() { return search_; }
    QLineEdit* queryField() const { return query_; }
    QTableView* resultList() const { return list_; }
    // The count below the list, and the note under it.
    QString countText() const;
    QString noteText() const;

    // Shows the window beside its parent (the first time), raised, with the
    // text field focused and its text selected.
    void showForSearch();

    // Shows the window listing hits in journals instead of a search's
    // results, what naming them below the list; the list is focused.
    void showRows(const QString& what, const QList<SearchJournal>& journals,
                  const QList<SearchHit>& hits);

  public slots:
    // Starts a search for the text field's text, or says why it does not.
    void startSearch();

  signals:
    // Result i of search().results() is to be opened.
    void openRequested(int i);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void reject() override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void buildControls();
    void updateCount();
    void onFinished();
    void openCurrent();
    void copySelection();
    void placeBesideParent();

    std::function<SearchPlan()> plan_;
    JournalSearch search_;
    QLineEdit* query_ = nullptr;
    QPushButton* find_ = nullptr;
    QRadioButton* anywhere_ = nullptr;
    QRadioButton* atStart_ = nullptr;
    QTableView* list_ = nullptr;
    QLabel* count_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* stop_ = nullptr;
    QLabel* note_ = nullptr;
    bool placed_ = false;
    bool closing_ = false;  // the window's close button: close even while a search runs
};
