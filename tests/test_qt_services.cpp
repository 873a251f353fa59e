// The program's real boxes: modal, the line edit focused, Return = OK and
// Escape = Cancel.
#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "patience.h"
#include "qt_services.h"
#include "system_error_text.h"

namespace {

// Runs action on the modal box once it is shown.
void whenModalShown(std::function<void(QWidget*)> action) {
    // The zero-delay timer queues the lambda until an event loop runs, and the first one to run is
    // inside the modal box's own loop. So whenModalShown must be called before the blocking call
    // that opens the box, never after it.
    QTimer::singleShot(0, [action] {
        // This polls while processing events, for up to kPatienceMs. If no modal widget appears in
        // time, the failure is recorded, the macro returns from the lambda, and action is never
        // called.
        QTRY_VERIFY_WITH_TIMEOUT(QApplication::activeModalWidget() != nullptr, kPatienceMs);
        // The widget passed to action is whatever is modal at that moment, which is the box opened
        // by the call under test.
        action(QApplication::activeModalWidget());
    });
}

}  // namespace

// Each test arms whenModalShown first and then makes the blocking QtServices call. Values captured
// inside the action are compared only after that call returns, because comparing inside the action
// would run while the box is still open.
class TestQtServices : public QObject {
    Q_OBJECT

  private slots:
    void inputBox_data();
    void inputBox();
    void messageBoxClosesOnReturn();
    void choose_data();
    void choose();
    void messageBoxCopiesItsText();
    void systemReasonsInRussian_data();
    void systemReasonsInRussian();
    void question_data();
    void question();
    void programFolderIsTheExecutables();
};

// Each row gives the text typed into the box, the key that closes it, and the text inputBox must
// return.
void TestQtServices::inputBox_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("result");
    QTest::newRow("Return is OK") << "2009" << int(Qt::Key_Return) << "2009";
    QTest::newRow("Enter is OK") << "old" << int(Qt::Key_Enter) << "old";
    // Escape cancels, and a cancelled box returns an empty string even though "2009" was typed.
    QTest::newRow("Escape is Cancel") << "2009" << int(Qt::Key_Escape) << "";
}

void TestQtServices::inputBox() {
    QFETCH(QString, typed);
    QFETCH(int, key);
    QFETCH(QString, result);
    // The owner window is shown and set as the parent window, so the box opens over a visible
    // window rather than on its own.
    QWidget owner;
    owner.show();
    QtServices services;
    services.setParentWindow(&owner);
    QString title;
    QString label;
    bool editFocused = false;
    // The title and label are read while the box is open and compared only after inputBox has
    // returned.
    whenModalShown([&](QWidget* box) {
        title = box->windowTitle();
        label = box->findChild<QLabel*>()->text();
        auto* edit = box->findChild<QLineEdit*>();
        // Focus is checked before anything is typed, so it shows where the box puts focus when it
        // first opens.
        editFocused = box->focusWidget() == edit;
        // The edit must start empty; otherwise the typed text would be appended to a preset value
        // and the comparison of the answer would not prove anything.
        QVERIFY(edit->text().isEmpty());
        QTest::keyClicks(edit, typed);
        // This key closes the box. Without it inputBox would never return and the test would hang.
        QTest::keyClick(edit, Qt::Key(key));
    });
    const QString answer = services.inputBox(QStringLiteral("Введите год"), QStringLiteral("Год"));
    QCOMPARE(answer, result);
    QCOMPARE(title, QStringLiteral("Год"));
    QCOMPARE(label, QStringLiteral("Введите год"));
    QVERIFY(editFocused);
}

// No parent window is set here, so this also shows that messageBox works without an owner window.
void TestQtServices::messageBoxClosesOnReturn() {
    QtServices services;
    QString title;
    QString text;
    int buttons = 0;
    whenModalShown([&](QWidget* box) {
        auto* message = qobject_cast<QMessageBox*>(box);
        QVERIFY(message);
        title = message->windowTitle();
        text = message->text();
        // The count of buttons is compared with 1 after the call: a message box offers exactly one
        // button.
        buttons = int(message->buttons().size());
        // Return is what closes the box, and only after it does messageBox return.
        QTest::keyClick(message, Qt::Key_Return);
    });
    services.messageBox(QStringLiteral("Не могу найти dorvik.csv."), QStringLiteral("dorvik"));
    QCOMPARE(title, QStringLiteral("dorvik"));
    QCOMPARE(text, QStringLiteral("Не могу найти dorvik.csv."));
    QCOMPARE(buttons, 1);
}

// The answer column is an index into the caption list passed to choose. The default button is
// given by the same index.
void TestQtServices::choose_data() {
    QTest::addColumn<QString>("press");  // a key name or a button's text
    QTest::addColumn<int>("defaultButton");
    QTest::addColumn<int>("answer");
    QTest::newRow("Return is the default") << "Return" << 0 << 0;
    QTest::newRow("Return, another default") << "Return" << 1 << 1;
    // Escape returns index 2, the last caption, whatever the default is. The row with default 0
    // shows that Escape does not follow the default.
    QTest::newRow("Escape is the last") << "Escape" << 0 << 2;
    // Clicking the caption at position 1 of the list returns 1, which shows the answer is the
    // caption's position and not the default.
    QTest::newRow("a button") << "Не сохранять" << 0 << 1;
}

void TestQtServices::choose() {
    QFETCH(QString, press);
    QFETCH(int, defaultButton);
    QFETCH(int, answer);
    QtServices services;
    QString text;
    QStringList buttons;
    whenModalShown([&](QWidget* box) {
        auto* message = qobject_cast<QMessageBox*>(box);
        QVERIFY(message);
        text = message->text();
        // Captions are collected from the box itself. They are sorted before the comparison,
        // because the box may lay the buttons out in an order other than the one they were passed
        // in.
        for (QAbstractButton* b : message->buttons())
            buttons << b->text();
        if (press == "Return") {
            QTest::keyClick(message, Qt::Key_Return);
        } else if (press == "Escape") {
            QTest::keyClick(message, Qt::Key_Escape);
        } else {
            for (QAbstractButton* b : message->buttons()) {
                // Only the button whose caption matches exactly is clicked. A row whose press
                // matches no caption would leave the box open.
                if (b->text() == press)
                    b->click();
            }
        }
    });
    // choose returns the position of the pressed caption in this list.
    const int got = services.choose(
        QStringLiteral("Сохранить изменения в thisyear.csv?"), QStringLiteral("kvelta"),
        {QStringLiteral("Сохранить"), QStringLiteral("Не сохранять"), QStringLiteral("Отмена")},
        defaultButton);
    QCOMPARE(got, answer);
    QCOMPARE(text, QStringLiteral("Сохранить изменения в thisyear.csv?"));
    buttons.sort();
    QCOMPARE(buttons, (QStringList{"Не сохранять", "Отмена", "Сохранить"}));
}

// In each row, only the system's reason after head is rewritten, and head and tail pass through
// unchanged. Rows without tail check a reason at the very end of the text.
void TestQtServices::systemReasonsInRussian_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown");
    const QString head = QStringLiteral("Не удалось сохранить файл /j/thisyear.csv: ");
    const QString tail = QStringLiteral("\nЖурнал на диске остался таким, каким был.");
    QTest::newRow("read-only file system")
        << head + "Read-only file system" + tail
        << head + "файловая система доступна только для чтения" + tail;
    QTest::newRow("no space") << head + "No space left on device" + tail
                              << head + "на диске нет свободного места" + tail;
    QTest::newRow("no space, Windows") << head + "There is not enough space on the disk." + tail
                                       << head + "на диске нет свободного места" + tail;
    QTest::newRow("no permission")
        << head + "Permission denied" + tail << head + "нет прав доступа" + tail;
    QTest::newRow("no permission, Windows")
        << head + "Access is denied." << head + "нет прав доступа";
    QTest::newRow("file in use, Windows")
        << head + "The process cannot access the file because it is being used by another process."
        << head + "файл занят другой программой";
    QTest::newRow("name too long")
        << head + "File name too long" << head + "слишком длинное имя файла";
    QTest::newRow("path not found")
        << head + "No such file or directory" << head + "путь не найден";
    QTest::newRow("path not found, Windows")
        << head + "The system cannot find the path specified." << head + "путь не найден";
    QTest::newRow("server gone") << head + "Input/output error"
                                 << head + "ошибка ввода-вывода: диск или сетевая папка недоступны";
    QTest::newRow("server gone, Windows")
        << head + "The specified network name is no longer available."
        << head + "сетевая папка недоступна";
    // the rest is kept as the system wrote it
    QTest::newRow("other reasons kept")
        << head + "Too many open files" << head + "Too many open files";
    // A text that contains no system reason at all comes back unchanged.
    QTest::newRow("no reason") << "Журнал сохранён."
                               << "Журнал сохранён.";
}

// withRussianSystemErrors is checked directly, and then messageBox is checked to show the same
// rewritten text.
void TestQtServices::systemReasonsInRussian() {
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(withRussianSystemErrors(text), shown);
    // what the user reads in the real box
    QtServices services;
    QString read;
    whenModalShown([&](QWidget* box) {
        read = static_cast<QMessageBox*>(box)->text();
        QTest::keyClick(box, Qt::Key_Return);
    });
    services.messageBox(text, QStringLiteral("kvelta"));
    QCOMPARE(read, shown);
}

// Ctrl+C copies the box's caption, an empty line and the text, and it does so without closing the
// box.
void TestQtServices::messageBoxCopiesItsText() {
    QtServices services;
    // The clipboard is cleared first, so the final comparison proves the text came from this box.
    QGuiApplication::clipboard()->clear();
    bool open = false;
    whenModalShown([&](QWidget* box) {
        QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
        // Visibility is read right after Ctrl+C to show that the shortcut did not close the box.
        // Return then closes it.
        open = box->isVisible();
        QTest::keyClick(box, Qt::Key_Return);
    });
    services.messageBox(QStringLiteral("Не удалось сохранить файл."), QStringLiteral("kvelta"));
    QVERIFY(open);
    // Worked example: the caption "kvelta", then "\n\n", then the message text.
    QCOMPARE(QGuiApplication::clipboard()->text(),
             QStringLiteral("kvelta\n\nНе удалось сохранить файл."));
}

// Only a click on the accept caption gives true. Return takes the default button, which here is
// the cancel button.
void TestQtServices::question_data() {
    QTest::addColumn<QString>("press");  // a key name, or the caption of a button to click
    QTest::addColumn<bool>("result");
    QTest::newRow("Return takes the default, cancel") << "Return" << false;
    QTest::newRow("Escape is cancel") << "Escape" << false;
    QTest::newRow("click on cancel") << "Отмена" << false;
    QTest::newRow("click on accept") << "Записать" << true;
}

void TestQtServices::question() {
    QFETCH(QString, press);
    QFETCH(bool, result);
    QtServices services;
    QString title;
    QString text;
    QStringList captions;
    whenModalShown([&](QWidget* box) {
        auto* message = qobject_cast<QMessageBox*>(box);
        QVERIFY(message);
        title = message->windowTitle();
        text = message->text();
        for (QAbstractButton* button : message->buttons())
            captions << button->text();
        if (press == QLatin1String("Return")) {
            QTest::keyClick(message, Qt::Key_Return);
        } else if (press == QLatin1String("Escape")) {
            QTest::keyClick(message, Qt::Key_Escape);
        } else {
            for (QAbstractButton* button : message->buttons()) {
                if (button->text() == press)
                    QTest::mouseClick(button, Qt::LeftButton);
            }
        }
    });
    // question returns true only when the accept caption, the third argument, was chosen.
    const bool answer =
        services.question(QStringLiteral("Записать таблицу?"), QStringLiteral("kvelta"),
                          QStringLiteral("Записать"), QStringLiteral("Отмена"));
    QCOMPARE(answer, result);
    QCOMPARE(title, QStringLiteral("kvelta"));
    QCOMPARE(text, QStringLiteral("Записать таблицу?"));
    captions.sort();
    QCOMPARE(captions, QStringList({"Записать", "Отмена"}));
}

void TestQtServices::programFolderIsTheExecutables() {
    QtServices services;
    QCOMPARE(services.programFolder(), QCoreApplication::applicationDirPath());
    // The folder is given without a trailing slash, so callers can append "/" and a name to it.
    QVERIFY(!services.programFolder().endsWith(QLatin1Char('/')));
}

QTEST_MAIN(TestQtServices)
#include "test_qt_services.moc"
