// The prompt of the tests: every question is recorded and answered at once
// from a script of answers queued in advance, so nothing ever waits for a
// user. An unscripted question gets the answer of a user who closes the
// box: the escape button of a message box (Cancel, else No, else the only
// button), no file, Rejected for a dialog and no entry of a menu.
//
// Install it for a test's duration with a CorvaneScriptedPrompt::Scope.
#pragma once

#include "CorvanePrompt.h"

#include <QList>
#include <QPointer>
#include <QQueue>

#include <functional>

class CorvaneScriptedPrompt : public CorvanePrompt
{
public:
    enum Kind { MessageBox, OpenFile, OpenFiles, SaveFile, Directory, Dialog, PopupMenu };

    // One question as it was asked.
    struct Question
    {
        Kind kind = MessageBox;
        QString title;        // title or caption; the dialog's window title; the menu's title
        QString text;         // message text; a QMessageBox's text; the menu entry chosen
        QString informative;  // a QMessageBox's informative text
        QString detailed;     // a QMessageBox's detailed text
        QMessageBox::Icon icon = QMessageBox::NoIcon;
        QMessageBox::StandardButtons buttons;
        QString dir;
        QString filter;
        QFileDialog::Options fileOptions;  // a save dialog's options
        QString className;  // the dialog's class
        QPointer<QDialog> dialog;
        int answer = 0;  // the button or result code given
        QStringList paths;  // the file answer given
        QStringList entries;         // a menu's entries, separators left out, top first
        QList<bool> entriesEnabled;  // and whether each could be chosen
    };

    // An answer to the next question: for a message box the button, for a
    // dialog its result code, for a file dialog the paths. With an action,
    // the action runs on the dialog (which is shown, not modal, while it
    // runs) and its return value is the result.
    void Answer(int buttonOrCode);
    void AnswerFiles(const QStringList& paths);
    void AnswerWith(std::function<int(QDialog*)> action);
    // The menu entry to choose, by its text ('&' marks ignored). An entry
    // that is not there or is disabled is not chosen: the menu closes.
    void AnswerMenu(const QString& entry);

    QList<Question> Questions() const { return mQuestions; }
    int Count() const { return mQuestions.size(); }
    Question Last() const { return mQuestions.isEmpty() ? Question() : mQuestions.last(); }
    int Pending() const { return mAnswers.size(); }
    void Clear();

    QMessageBox::StandardButton Message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                        const QString& text, QMessageBox::StandardButtons buttons,
                                        QMessageBox::StandardButton defaultButton) override;
    QString OpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                         const QString& filter) override;
    QStringList OpenFileNames(QWidget* parent, const QString& caption, const QString& dir,
                              const QString& filter) override;
    QString SaveFileName(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                         QFileDialog::Options options = QFileDialog::Options()) override;
    QString ExistingDirectory(QWidget* parent, const QString& caption, const QString& dir) override;
    int Exec(QDialog* dialog) override;
    // Asked and answered at once, as Exec; the dialog is deleted afterwards.
    void Open(QDialog* dialog, std::function<void(int)> answered) override;
    QAction* Menu(QMenu* menu, const QPoint& globalPos) override;

    // Makes a prompt current while alive and restores the one before.
    class Scope
    {
    public:
        explicit Scope(CorvanePrompt* prompt) : mBefore(CorvanePrompt::SetCurrent(prompt)) {}
        ~Scope() { CorvanePrompt::SetCurrent(mBefore); }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        CorvanePrompt* mBefore;
    };

private:
    struct Scripted
    {
        bool isFiles = false;
        int code = 0;
        QStringList paths;
        QString entry;
        std::function<int(QDialog*)> action;
    };

    QStringList FileAnswer(Kind kind, const QString& caption, const QString& dir, const QString& filter);

    QQueue<Scripted> mAnswers;
    QList<Question> mQuestions;
};
