// What the widget library asks the user through modal boxes: message boxes,
// file dialogs and any modal dialog of our own. Every modal question goes
// through the process's current prompt, so the programs ask the user
// (CorvaneQtPrompt) while tests answer from a script (CorvaneScriptedPrompt)
// and never block on a box.
#pragma once

#include <QFileDialog>
#include <QMessageBox>
#include <QString>
#include <QStringList>

#include <functional>

class QAbstractButton;
class QAction;
class QDialog;
class QMenu;
class QPoint;
class QWidget;

class CorvanePrompt
{
public:
    virtual ~CorvanePrompt();

    // A message box with the standard buttons given; the button chosen
    // (NoButton when the box was closed without one).
    virtual QMessageBox::StandardButton Message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                                const QString& text, QMessageBox::StandardButtons buttons,
                                                QMessageBox::StandardButton defaultButton) = 0;

    // File dialogs: the chosen path(s), empty when cancelled. A save dialog
    // takes the dialog's options (DontConfirmOverwrite for a caller that
    // asks about an existing file itself).
    virtual QString OpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                                 const QString& filter) = 0;
    virtual QStringList OpenFileNames(QWidget* parent, const QString& caption, const QString& dir,
                                      const QString& filter) = 0;
    virtual QString SaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                 const QString& filter, QFileDialog::Options options = QFileDialog::Options()) = 0;
    virtual QString ExistingDirectory(QWidget* parent, const QString& caption, const QString& dir) = 0;

    // Runs a modal dialog that the caller built (a QMessageBox or a dialog
    // of the suite) and returns its result code.
    virtual int Exec(QDialog* dialog) = 0;

    // Shows a dialog that the caller made with new, without blocking
    // anything: answered runs with its result code once it is closed (a
    // QMessageBox's clicked button is still there then); the prompt owns it
    // and deletes it afterwards.
    virtual void Open(QDialog* dialog, std::function<void(int)> answered) = 0;

    // Runs a popup menu that the caller built at a global screen position;
    // the entry chosen, which has been triggered as a user's click triggers
    // it, or null when the menu was closed without a choice.
    virtual QAction* Menu(QMenu* menu, const QPoint& globalPos) = 0;

    // Shorthands for Message.
    QMessageBox::StandardButton Information(QWidget* parent, const QString& title, const QString& text,
                                            QMessageBox::StandardButtons buttons = QMessageBox::Ok);
    QMessageBox::StandardButton Warning(QWidget* parent, const QString& title, const QString& text,
                                        QMessageBox::StandardButtons buttons = QMessageBox::Ok);
    QMessageBox::StandardButton Critical(QWidget* parent, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons buttons = QMessageBox::Ok);
    QMessageBox::StandardButton Question(QWidget* parent, const QString& title, const QString& text,
                                         QMessageBox::StandardButtons buttons = QMessageBox::Yes |
                                                                                QMessageBox::No);

    // The button chosen in a message box with push buttons of its own (run
    // through Exec): the one clicked, or, when the box was answered without
    // a click, the button whose index in order the result code is (what
    // QMessageBox::exec returns for such buttons). An unanswered box gives
    // code 0, so the safe choice goes first.
    static QAbstractButton* Chosen(const QMessageBox& box, int code, const QList<QAbstractButton*>& order);

    // The process's prompt: the one set last, or a CorvaneQtPrompt. The
    // caller of SetCurrent keeps ownership; SetCurrent(nullptr) returns to
    // the Qt prompt. Returns the prompt that was current before.
    static CorvanePrompt* Current();
    static CorvanePrompt* SetCurrent(CorvanePrompt* prompt);
};

// The real boxes: QMessageBox, QFileDialog and QDialog::exec. A box whose
// parent is destroyed while it waits (from its own event loop) leaves the
// parent and closes unanswered: it belongs to the caller, not the parent.
class CorvaneQtPrompt : public CorvanePrompt
{
public:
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
    void Open(QDialog* dialog, std::function<void(int)> answered) override;
    QAction* Menu(QMenu* menu, const QPoint& globalPos) override;
};
