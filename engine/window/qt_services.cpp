/*
 * Provides the program's Services through real Qt modal boxes, each parented to the window given
 * by setParentWindow. That window is held in a QPointer, so once it is destroyed the boxes open
 * without a parent. Message and choice boxes pass their text through withRussianSystemErrors and
 * let Ctrl+C copy the caption and the text. setWaitPointer keeps one wait-cursor override and
 * records it in waiting_. inputBox and choose check that flag, push an arrow cursor over the wait
 * cursor while their box is open, and pop it afterwards, so Qt's override stack stays balanced.
 */
#include "qt_services.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrintPreviewDialog>
#include <QPrinter>
#include <QPushButton>
#include <QVBoxLayout>

#include "system_error_text.h"

namespace {

// Ctrl+C copies the caption and the text, as the system's own message boxes
// do on Windows, so that a user can pass a failure on word for word.
class CopyableMessageBox : public QMessageBox {
  public:
    using QMessageBox::QMessageBox;

  protected:
    // Any key that matches the platform's Copy puts the caption, a blank line and the text on the
    // clipboard and is consumed. Every other key keeps the message box's own handling, such as
    // Escape and Return.
    void keyPressEvent(QKeyEvent* event) override {
        if (event->matches(QKeySequence::Copy)) {
            QGuiApplication::clipboard()->setText(windowTitle() + QStringLiteral("\n\n") + text());
            event->accept();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }
};

}  // namespace

QString QtServices::programFolder() const {
    // An empty folder given at start means the folder of the running executable.
    return folder_.isEmpty() ? QCoreApplication::applicationDirPath() : folder_;
}

QString QtServices::inputBox(const QString& prompt, const QString& title) {
    QDialog dialog(parent_);
    dialog.setObjectName(QStringLiteral("InputBox"));
    dialog.setWindowTitle(title);
    dialog.setModal(true);
    auto* label = new QLabel(prompt, &dialog);
    label->setWordWrap(true);
    auto* edit = new QLineEdit(&dialog);
    edit->setObjectName(QStringLiteral("InputText"));
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    // Button texts are set here so they read in Russian even when Qt's Russian catalogue was not
    // found.
    buttons->button(QDialogButtonBox::Ok)->setText(QStringLiteral("OK"));
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("Отмена"));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    auto* layout = new QVBoxLayout(&dialog);
    layout->addWidget(label);
    layout->addWidget(edit);
    layout->addWidget(buttons);
    dialog.setMinimumWidth(360);
    edit->setFocus();
    // the wait pointer must not hide the box's own pointer
    const bool restore = waiting_;
    if (restore)
        QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    const bool ok = dialog.exec() == QDialog::Accepted;
    if (restore)
        QGuiApplication::restoreOverrideCursor();
    // Cancel, Escape or closing the box all give the empty text, the same as accepting an empty
    // field.
    return ok ? edit->text() : QString();
}

void QtServices::messageBox(const QString& text, const QString& caption) {
    CopyableMessageBox box(QMessageBox::NoIcon, caption, withRussianSystemErrors(text),
                           QMessageBox::Ok, parent_);
    box.setObjectName(QStringLiteral("MessageBox"));
    // OK is both the default and the Escape answer, so every way of closing the box only
    // acknowledges it.
    box.setDefaultButton(QMessageBox::Ok);
    box.setEscapeButton(QMessageBox::Ok);
    box.exec();
}

// True only when the first button, accept, was clicked; every other outcome, including closing the
// box, counts as cancel.
bool QtServices::question(const QString& text, const QString& caption, const QString& accept,
                          const QString& cancel) {
    // cancel is the default and the Escape button
    return choose(text, caption, {accept, cancel}, 1) == 0;
}

int QtServices::choose(const QString& text, const QString& caption, const QStringList& buttons,
                       int defaultButton) {
    CopyableMessageBox box(QMessageBox::Question, caption, withRussianSystemErrors(text),
                           QMessageBox::NoButton, parent_);
    box.setObjectName(QStringLiteral("ChoiceBox"));
    QList<QPushButton*> pushButtons;
    // With three buttons, e.g. «Да», «Нет», «Отмена», the roles are Accept, Destructive and
    // Reject. The first and last take the platform's places for yes and cancel, and the middle
    // ones sit between them.
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        // the role only places the buttons; the answer is the button's index
        const QMessageBox::ButtonRole role =
            i == 0 ? QMessageBox::AcceptRole
                   : (i == buttons.size() - 1 ? QMessageBox::RejectRole
                                              : QMessageBox::DestructiveRole);
        pushButtons << box.addButton(buttons[i], role);
    }
    if (!pushButtons.isEmpty()) {
        // A defaultButton out of range falls back to the first button; the last button always
        // answers Escape.
        box.setDefaultButton(pushButtons.value(defaultButton, pushButtons.first()));
        box.setEscapeButton(pushButtons.last());
    }
    const bool restore = waiting_;
    if (restore)
        QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    box.exec();
    if (restore)
        QGuiApplication::restoreOverrideCursor();
    // indexOf gives -1 when no button of this list was clicked. That case is reported as the last
    // index, the same as the Escape button, e.g. 2 for three buttons.
    const qsizetype chosen = pushButtons.indexOf(qobject_cast<QPushButton*>(box.clickedButton()));
    return chosen < 0 ? int(buttons.size()) - 1 : int(chosen);
}

void QtServices::setWaitPointer(bool on) {
    // Repeated calls with the same state return early. This keeps exactly one WaitCursor on the
    // override stack while waiting_ is true, and restoreOverrideCursor is never called without a
    // matching push.
    if (on == waiting_)
        return;
    waiting_ = on;
    if (on) {
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    } else {
        QGuiApplication::restoreOverrideCursor();
    }
}

QString QtServices::saveFileName(const QString& caption, const QString& suggested,
                                 const QString& filter, QString* chosenFilter) {
    // chosenFilter, when not null, receives the file type the user picked in the box.
    return QFileDialog::getSaveFileName(parent_, caption, suggested, filter, chosenFilter);
}

void QtServices::printPreview(QPrinter& printer, const std::function<void(QPrinter*)>& paint) {
    // The preview emits paintRequested whenever it needs pages. The lambda holds paint by
    // reference, which holds because exec blocks until the preview is closed.
    QPrintPreviewDialog dialog(&printer, parent_);
    QObject::connect(&dialog, &QPrintPreviewDialog::paintRequested, &dialog,
                     [&paint](QPrinter* target) { paint(target); });
    dialog.exec();
}
