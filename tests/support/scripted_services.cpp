/*
 * Stands in for the dialogs and pointer a user would see. Each call appends its arguments to a
 * public log and answers from scripted queues, taking the front entry. When a queue is empty, it
 * falls back to a default: an empty string, false, the last button, or no file.
 */
#include "scripted_services.h"

QString ScriptedServices::inputBox(const QString& prompt, const QString& title) {
    prompts.append({prompt, title});
    return answers_.isEmpty() ? QString() : answers_.takeFirst();
}

void ScriptedServices::messageBox(const QString& text, const QString& caption) {
    messages.append({text, caption});
    // This records whether the wait pointer was on when each message appeared, so a test can check
    // the pointer was lowered first.
    waitingDuringMessages.append(waiting);
}

bool ScriptedServices::question(const QString& text, const QString& caption, const QString& accept,
                                const QString& cancel) {
    questions.append({text, caption, accept, cancel});
    return !replies_.isEmpty() && replies_.takeFirst();
}

void ScriptedServices::setWaitPointer(bool on) {
    waiting = on;
    pointerLog.append(on);
}

int ScriptedServices::choose(const QString& text, const QString& caption,
                             const QStringList& buttons, int defaultButton) {
    choices.append({text, caption, buttons, defaultButton});
    if (!picks_.isEmpty())
        return picks_.takeFirst();
    // With no scripted pick, the last button is chosen; for three buttons this returns 2.
    return int(buttons.size()) - 1;
}

QString ScriptedServices::saveFileName(const QString& caption, const QString& suggested,
                                       const QString& filter, QString* chosenFilter) {
    filePrompts.append({caption, suggested, filter});
    if (files_.isEmpty())
        return QString();
    const QString type = fileTypes_.takeFirst();
    // With no scripted type, the first filter before ";;" is used: "PDF (*.pdf);;CSV (*.csv)"
    // gives "PDF (*.pdf)".
    if (chosenFilter)
        *chosenFilter = type.isEmpty() ? filter.section(QStringLiteral(";;"), 0, 0) : type;
    return files_.takeFirst();
}

void ScriptedServices::printPreview(QPrinter& printer,
                                    const std::function<void(QPrinter*)>& paint) {
    ++previews;
    // Without a hook, the preview is only counted and nothing is painted.
    if (onPrintPreview)
        onPrintPreview(printer, paint);
}
