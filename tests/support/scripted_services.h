// ScriptedServices: services for tests. Input boxes take their answers from a
// queue (Cancel when it is empty), and so do question boxes (cancel when it is
// empty), choice boxes (the last button when it is empty) and file boxes
// (Cancel when it is empty); message, question, choice and file boxes are
// recorded, a print preview runs the test's own function, the wait pointer's
// changes are logged, and today is the date set (the computer's date until
// one is set).
#pragma once

#include <QList>
#include <QStringList>
#include <functional>

#include "services.h"

class ScriptedServices : public Services {
  public:
    struct Message {
        QString text;
        QString caption;
    };
    struct Choice {
        QString text;
        QString caption;
        QStringList buttons;
        int defaultButton = 0;
    };
    struct Prompt {
        QString prompt;
        QString title;
    };
    struct FilePrompt {
        QString caption;
        QString suggested;
        QString filter;
    };
    struct Question {
        QString text;
        QString caption;
        QString accept;
        QString cancel;
    };

    explicit ScriptedServices(QString folder = QString()) : folder_(std::move(folder)) {}

    void setProgramFolder(const QString& folder) { folder_ = folder; }
    // what folderReadOnlyReason() answers
    QString readOnlyReason;
    // The next input box returns text.
    void answer(const QString& text) { answers_.append(text); }
    // The next question box is answered with accept (true) or cancel.
    void reply(bool accept) { replies_.append(accept); }
    // The next choice box is answered with button button (0 = the first); an
    // unscripted one is answered with its last button, as Escape would.
    void pick(int button) { picks_.append(button); }

    // The next file box returns path; an unscripted one is cancelled.
    void answerFile(const QString& path, const QString& type = QString()) {
        files_.append(path);
        fileTypes_.append(type);
    }

    QString programFolder() const override { return folder_; }
    QString folderReadOnlyReason() const override { return readOnlyReason; }
    QString inputBox(const QString& prompt, const QString& title) override;
    void messageBox(const QString& text, const QString& caption) override;
    bool question(const QString& text, const QString& caption, const QString& accept,
                  const QString& cancel) override;
    int choose(const QString& text, const QString& caption, const QStringList& buttons,
               int defaultButton = 0) override;
    // Answers the next path scripted, and the type scripted with it (the
    // first of filter when none was).
    QString saveFileName(const QString& caption, const QString& suggested, const QString& filter,
                         QString* chosenFilter = nullptr) override;
    // Runs onPrintPreview, when set, in place of the preview; counts previews.
    void printPreview(QPrinter& printer, const std::function<void(QPrinter*)>& paint) override;
    void setWaitPointer(bool on) override;
    QDate today() const override { return today_.isValid() ? today_ : QDate::currentDate(); }
    void setToday(QDate date) { today_ = date; }

    QList<Prompt> prompts;
    QList<Message> messages;
    QList<Question> questions;
    QList<Choice> choices;
    QList<FilePrompt> filePrompts;
    int previews = 0;
    std::function<void(QPrinter&, const std::function<void(QPrinter*)>&)> onPrintPreview;
    QList<bool> pointerLog;  // every change of the wait pointer, in order
    bool waiting = false;
    // Called while a message box is "shown", with the pointer state then.
    QList<bool> waitingDuringMessages;

  private:
    QString folder_;
    QStringList answers_;
    QStringList files_;
    QStringList fileTypes_;
    QList<int> picks_;
    QDate today_;
    QList<bool> replies_;
};
