/*
 * Answers prompts from a queue filled beforehand and logs each as a Question, without a modal loop
 * of its own. A call takes at most one entry, oldest first, whatever kind of answer it was queued
 * as, so the script must follow the order in which the code asks. With the queue empty, message
 * boxes prefer Cancel, then No, file dialogs give no paths, dialogs are rejected and menus choose
 * nothing.
 */
#include "CorvaneScriptedPrompt.h"

#include <QAction>
#include <QDialog>
#include <QMenu>
#include <QMessageBox>

void CorvaneScriptedPrompt::Answer(int buttonOrCode)
{
    Scripted s;
    s.code = buttonOrCode;
    mAnswers.enqueue(s);
}

void CorvaneScriptedPrompt::AnswerFiles(const QStringList& paths)
{
    Scripted s;
    s.isFiles = true;
    s.paths = paths;
    mAnswers.enqueue(s);
}

// Only Exec, and Open through it, runs the action; its return value becomes the dialog's result.
void CorvaneScriptedPrompt::AnswerWith(std::function<int(QDialog*)> action)
{
    Scripted s;
    s.action = std::move(action);
    mAnswers.enqueue(s);
}

void CorvaneScriptedPrompt::AnswerMenu(const QString& entry)
{
    Scripted s;
    s.entry = entry;
    mAnswers.enqueue(s);
}

void CorvaneScriptedPrompt::Clear()
{
    // Unused answers go too, so they cannot reach the next script's questions.
    mAnswers.clear();
    mQuestions.clear();
}

QMessageBox::StandardButton CorvaneScriptedPrompt::Message(QWidget*, QMessageBox::Icon icon, const QString& title,
                                                           const QString& text,
                                                           QMessageBox::StandardButtons buttons,
                                                           QMessageBox::StandardButton)
{
    Question q;
    q.kind = MessageBox;
    q.icon = icon;
    q.title = title;
    q.text = text;
    q.buttons = buttons;
    // Without a script the refusing button wins: Yes with No gives No, Ok with Cancel gives
    // Cancel, while Save with Discard matches no branch and stays NoButton.
    QMessageBox::StandardButton answer = QMessageBox::NoButton;
    if (!mAnswers.isEmpty()) {
        // The scripted code is not checked against the buttons offered.
        answer = QMessageBox::StandardButton(mAnswers.dequeue().code);
    } else if (buttons & QMessageBox::Cancel) {
        answer = QMessageBox::Cancel;
    } else if (buttons & QMessageBox::No) {
        answer = QMessageBox::No;
    } else if (buttons == QMessageBox::StandardButtons(QMessageBox::Ok) || buttons == 0) {
        answer = QMessageBox::Ok;
    }
    q.answer = answer;
    mQuestions << q;
    return answer;
}

QStringList CorvaneScriptedPrompt::FileAnswer(Kind kind, const QString& caption, const QString& dir,
                                              const QString& filter)
{
    Question q;
    q.kind = kind;
    q.title = caption;
    q.dir = dir;
    q.filter = filter;
    // Without an answer the paths stay empty, as for a cancelled dialog.
    if (!mAnswers.isEmpty())
        q.paths = mAnswers.dequeue().paths;
    mQuestions << q;
    return q.paths;
}

QString CorvaneScriptedPrompt::OpenFileName(QWidget*, const QString& caption, const QString& dir,
                                            const QString& filter)
{
    return FileAnswer(OpenFile, caption, dir, filter).value(0);
}

QStringList CorvaneScriptedPrompt::OpenFileNames(QWidget*, const QString& caption, const QString& dir,
                                                 const QString& filter)
{
    return FileAnswer(OpenFiles, caption, dir, filter);
}

QString CorvaneScriptedPrompt::SaveFileName(QWidget*, const QString& caption, const QString& dir,
                                            const QString& filter, QFileDialog::Options options)
{
    const QString path = FileAnswer(SaveFile, caption, dir, filter).value(0);
    // FileAnswer has just appended this question, so it is the last one.
    mQuestions.last().fileOptions = options;
    return path;
}

QString CorvaneScriptedPrompt::ExistingDirectory(QWidget*, const QString& caption, const QString& dir)
{
    return FileAnswer(Directory, caption, dir, QString()).value(0);
}

int CorvaneScriptedPrompt::Exec(QDialog* dialog)
{
    Question q;
    q.kind = Dialog;
    q.dialog = dialog;
    if (dialog) {
        q.title = dialog->windowTitle();
        q.className = QString::fromLatin1(dialog->metaObject()->className());
        if (auto* box = qobject_cast<QMessageBox*>(dialog)) {
            q.text = box->text();
            q.informative = box->informativeText();
            q.detailed = box->detailedText();
            q.icon = box->icon();
            q.buttons = box->standardButtons();
        }
    }
    // Recorded before an action runs, so questions it asks come after it.
    const int index = mQuestions.size();
    mQuestions << q;
    // Rejected is 0, so for an unclicked box with buttons of its own, Chosen picks the first in
    // its order.
    int result = QDialog::Rejected;
    if (!mAnswers.isEmpty()) {
        // Taken off before the action runs, so a question the action asks gets the next entry.
        Scripted s = mAnswers.dequeue();
        QPointer<QDialog> guard(dialog);
        if (s.action && dialog) {
            // Shown as a user would see it, so the action can click and type.
            dialog->show();
            result = s.action(dialog);
            if (guard)
                guard->hide();
        } else {
            // The dialog is neither shown nor closed here, so its finished signal is not emitted.
            result = s.code;
        }
    }
    // Reached by index, since questions asked by the action may have moved the list's elements.
    mQuestions[index].answer = result;
    return result;
}

// Unlike the Qt prompt, this calls answered before returning. The dialog's deletion is left to the
// event loop, after answered has read it, and is skipped if the action or answered already deleted
// it.
void CorvaneScriptedPrompt::Open(QDialog* dialog, std::function<void(int)> answered)
{
    QPointer<QDialog> guard(dialog);
    const int result = Exec(dialog);
    if (answered)
        answered(result);
    if (guard)
        guard->deleteLater();
}

QAction* CorvaneScriptedPrompt::Menu(QMenu* menu, const QPoint&)
{
    Question q;
    q.kind = PopupMenu;
    QAction* chosen = nullptr;
    const QString wanted = mAnswers.isEmpty() ? QString() : mAnswers.dequeue().entry;
    if (menu) {
        q.title = menu->title();
        const QList<QAction*> actions = menu->actions();
        for (QAction* action : actions) {
            if (action->isSeparator())
                continue;
            // Entries are compared without mnemonic marks: "&Open" is found as "Open".
            const QString text = action->text().remove(QLatin1Char('&'));
            q.entries << text;
            q.entriesEnabled << action->isEnabled();
            // The first enabled, visible match wins; a disabled entry is logged but not chosen.
            if (!chosen && !wanted.isEmpty() && text == wanted && action->isEnabled() && action->isVisible())
                chosen = action;
        }
    }
    if (chosen)
        q.text = chosen->text().remove(QLatin1Char('&'));
    // Logged before the trigger, so questions asked by a handler come after it.
    mQuestions << q;
    // As a click does: the entry's own and the menu's triggered signals
    // (a handler may delete the menu with its entries).
    QPointer<QAction> guard(chosen);
    if (chosen)
        chosen->trigger();
    // Null also when a handler deleted the chosen entry.
    return guard.data();
}
