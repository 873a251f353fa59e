// Services: what the journal commands need from the world outside the grid:
// the journal folder, the input box, the message and question boxes, the
// choice among buttons, the file box, the print preview, the wait pointer and
// today's date. The programs use
// QtServices; tests use ScriptedServices.
#pragma once

#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>

class QPrinter;

class Services {
  public:
    virtual ~Services() = default;

    // The journal folder, without a trailing separator: the current journal,
    // the "Archive" folder and everything else the program keeps beside the
    // journal live here. The program chooses it once at start: its own folder
    // when writable, else the user's data folder, or the one named by --folder.
    virtual QString programFolder() const = 0;
    // Why the journal folder cannot be written now, in the user's words, when
    // the program opened its journal there read-only; empty when it can be.
    virtual QString folderReadOnlyReason() const { return QString(); }
    // A modal input box with an empty line edit; the typed text, or the empty
    // text on Cancel.
    virtual QString inputBox(const QString& prompt, const QString& title) = 0;
    // A modal message box with the single button OK.
    virtual void messageBox(const QString& text, const QString& caption) = 0;
    // A modal box with two buttons that asks before something is lost: cancel
    // is the default button and the one Escape presses. True only when the
    // user pressed accept.
    virtual bool question(const QString& text, const QString& caption, const QString& accept,
                          const QString& cancel) = 0;
    // A modal box that asks text with one button a text of buttons, left to
    // right: Return presses button defaultButton, Escape (and closing the
    // box) the last. The index of the button chosen.
    virtual int choose(const QString& text, const QString& caption, const QStringList& buttons,
                       int defaultButton = 0) = 0;
    // A modal box that asks for the name of a file to write: caption names
    // the box, suggested is the full path it starts from, filter limits the
    // files shown as Qt's file boxes take it ("PDF (*.pdf)"; several types
    // apart by ";;"), and the type the user chose goes into chosenFilter
    // when it is given. The path chosen, or the empty text on Cancel.
    virtual QString saveFileName(const QString& caption, const QString& suggested,
                                 const QString& filter, QString* chosenFilter = nullptr) {
        Q_UNUSED(caption);
        Q_UNUSED(suggested);
        Q_UNUSED(filter);
        Q_UNUSED(chosenFilter);
        return QString();
    }
    // A modal print preview of what paint draws on the printer it is given,
    // with the system's print box behind its print button; paint runs for
    // the preview and again for the printer chosen there.
    virtual void printPreview(QPrinter& printer, const std::function<void(QPrinter*)>& paint) {
        Q_UNUSED(printer);
        Q_UNUSED(paint);
    }
    // The screen-wide wait pointer on or off.
    virtual void setWaitPointer(bool on) = 0;
    // Today's date on the computer's clock.
    virtual QDate today() const { return QDate::currentDate(); }
};
