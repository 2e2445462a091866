#include "CorvanePrompt.h"

#include <QDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QScopeGuard>

namespace {
CorvanePrompt* gCurrentPrompt = nullptr;

// Runs a modal box or menu in its nested event loop. The box belongs to its
// caller, most often on the caller's stack, but what the loop dispatches may
// destroy the box's parent (the shut-down on a signal takes the main window
// and its dialogs down from there), which would delete the box with its
// children. Taken out of the parent first, the box is only hidden: its loop
// ends as for a box closed without an answer. Only while it runs: a box the
// caller keeps still goes with its parent afterwards.
template <typename Run>
auto RunModal(QWidget* widget, Run run)
{
    QMetaObject::Connection link;
    if (QWidget* parent = widget->parentWidget()) {
        // The box as context: the link goes with the box, whoever deletes it.
        link = QObject::connect(parent, &QObject::destroyed, widget,
                                [widget] { widget->setParent(nullptr, widget->windowFlags()); });
    }
    const auto unlink = qScopeGuard([&link] { QObject::disconnect(link); });
    return run();
}

// A file dialog as QFileDialog's static functions build it, run by RunModal;
// the chosen paths, empty when cancelled.
QStringList RunFileDialog(QWidget* parent, const QString& caption, const QString& dir, const QString& filter,
                          QFileDialog::FileMode mode, QFileDialog::AcceptMode acceptMode,
                          QFileDialog::Options options)
{
    QFileDialog dialog(parent, caption, dir, filter);
    dialog.setFileMode(mode);
    dialog.setOptions(options);
    // A dir that names a file preselects it, after the mode and options.
    const QFileInfo start(dir);
    dialog.selectFile(!dir.isEmpty() && !start.isDir() ? start.fileName() : QString());
    dialog.setSupportedSchemes({QStringLiteral("file")});
    dialog.setAcceptMode(acceptMode);
    if (RunModal(&dialog, [&] { return dialog.exec(); }) != QDialog::Accepted)
        return {};
    return dialog.selectedFiles();
}
} // namespace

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
    RunModal(&box, [&] { return box.exec(); });
    // Null (NoButton) when the box was closed without a button.
    return box.standardButton(box.clickedButton());
}

QString CorvaneQtPrompt::OpenFileName(QWidget* parent, const QString& caption, const QString& dir,
                                      const QString& filter)
{
    return RunFileDialog(parent, caption, dir, filter, QFileDialog::ExistingFile, QFileDialog::AcceptOpen,
                         QFileDialog::Options())
        .value(0);
}

QStringList CorvaneQtPrompt::OpenFileNames(QWidget* parent, const QString& caption, const QString& dir,
                                           const QString& filter)
{
    return RunFileDialog(parent, caption, dir, filter, QFileDialog::ExistingFiles, QFileDialog::AcceptOpen,
                         QFileDialog::Options());
}

QString CorvaneQtPrompt::SaveFileName(QWidget* parent, const QString& caption, const QString& dir,
                                      const QString& filter, QFileDialog::Options options)
{
    return RunFileDialog(parent, caption, dir, filter, QFileDialog::AnyFile, QFileDialog::AcceptSave, options)
        .value(0);
}

QString CorvaneQtPrompt::ExistingDirectory(QWidget* parent, const QString& caption, const QString& dir)
{
    // The mode getExistingDirectory gives it (Directory would leave the
    // file-type box enabled).
    QT_WARNING_PUSH
    QT_WARNING_DISABLE_DEPRECATED
    const QFileDialog::FileMode mode = QFileDialog::DirectoryOnly;
    QT_WARNING_POP
    return RunFileDialog(parent, caption, dir, QString(), mode, QFileDialog::AcceptOpen, QFileDialog::ShowDirsOnly)
        .value(0);
}

int CorvaneQtPrompt::Exec(QDialog* dialog)
{
    return dialog ? RunModal(dialog, [dialog] { return dialog->exec(); }) : QDialog::Rejected;
}

void CorvaneQtPrompt::Open(QDialog* dialog, std::function<void(int)> answered)
{
    if (!dialog)
        return;
    dialog->setWindowModality(Qt::NonModal);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    QObject::connect(dialog, &QDialog::finished, dialog, [answered](int code) {
        if (answered)
            answered(code);
    });
    dialog->show();
    dialog->raise();
}

QAction* CorvaneQtPrompt::Menu(QMenu* menu, const QPoint& globalPos)
{
    return menu ? RunModal(menu, [&] { return menu->exec(globalPos); }) : nullptr;
}
