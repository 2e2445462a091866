#include "CorvanePrompt.h"

#include <QDialog>
#include <QFileDialog>
#include <QMenu>

namespace {
CorvanePrompt* gCurrentPrompt = nullptr;
}

CorvanePrompt::~CorvanePrompt() = default;

QMessageBox::StandardButton CorvanePrompt::Information(QWidget* parent, const QString& title, const QString& text,
                                                       QMessageBox::StandardButtons buttons)
{
    return Message(parent, QMessageBox::Information, title, text, buttons, QMessageBox::NoButton);
}

QMessageBox::StandardButton CorvanePrompt::Warning(QWidget* parent, const QString& title, const QString& text,
                                                   QMessageBox::StandardButtons buttons)
{
    return Message(parent, QMessageBox::Warning, title, text, buttons, QMessageBox::NoButton);
}

QMessageBox::StandardButton CorvanePrompt::Critical(QWidget* parent, const QString& title, const QString& text,
                                                    QMessageBox::StandardButtons buttons)
{
    return Message(parent, QMessageBox::Critical, title, text, buttons, QMessageBox::NoButton);
}

QMessageBox::StandardButton CorvanePrompt::Question(QWidget* parent, const QString& title, const QString& text,
                                                    QMessageBox::StandardButtons buttons)
{
    return Message(parent, QMessageBox::Question, title, text, buttons, QMessageBox::NoButton);
}

QAbstractButton* CorvanePrompt::Chosen(const QMessageBox& box, int code, const QList<QAbstractButton*>& order)
{
    return box.clickedButton() ? box.clickedButton() : order.value(code, nullptr);
}

CorvanePrompt* CorvanePrompt::Current()
{
    if (gCurrentPrompt)
        return gCurrentPrompt;
    static CorvaneQtPrompt qtPrompt;
    return &qtPrompt;
}

CorvanePrompt* CorvanePrompt::SetCurrent(CorvanePrompt* prompt)
{
    CorvanePrompt* before = Current();
    gCurrentPrompt = prompt;
    return before;
}

QMessageBox::StandardButton CorvaneQtPrompt::Message(QWidget* parent, QMessageBox::Icon icon, const QString& title,
                                                     const QString& text, QMessageBox::StandardButtons buttons,
                                                     QMessageBox::StandardButton defaultButton)
{
    QMessageBox box(icon, title, text, buttons, parent);
    if (defaultButton != QMessageBox::NoButton)
        box.setDefaultButton(defaultButton);
    box.exec();
    // Null (NoButton) when the box was closed without a button.
    return box.standardButton(box.clickedButton());
}

QString CorvaneQtPrompt::OpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                                      const QString& filter)
{
    return QFileDialog::getOpenFileName(parent, caption, dir, filter);
}

QStringList CorvaneQtPrompt::OpenFileNames(QWidget* parent, const QString& caption, const QString& dir,
                                           const QString& filter)
{
    return QFileDialog::getOpenFileNames(parent, caption, dir, filter);
}

QString CorvaneQtPrompt::SaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                      const QString& filter, QFileDialog::Options options)
{
    return QFileDialog::getSaveFileName(parent, caption, dir, filter, nullptr, options);
}

QString CorvaneQtPrompt::ExistingDirectory(QWidget* parent, const QString& caption, const QString& dir)
{
    return QFileDialog::getExistingDirectory(parent, caption, dir);
}

int CorvaneQtPrompt::Exec(QDialog* dialog)
{
    return dialog ? dialog->exec() : QDialog::Rejected;
}

QAction* CorvaneQtPrompt::Menu(QMenu* menu, const QPoint& globalPos)
{
    return menu ? menu->exec(globalPos) : nullptr;
}
