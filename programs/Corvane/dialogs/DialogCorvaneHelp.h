// DialogCorvaneHelp: the main program's help window, a topic tree with a
// search field beside a getting-started panel with the three steps of
// working with the program. The main window creates it hidden, shows it from
// the top bar's help button and hides it again on HideMe().
#pragma once

#include <QDialog>

class Ui_DialogCorvaneHelp;

class DialogCorvaneHelp : public QDialog
{
    Q_OBJECT

public:
    explicit DialogCorvaneHelp(QWidget* parent = nullptr);
    ~DialogCorvaneHelp() override;

    void FinishUiSetup();
    void ConnectSignalsAndSlots();

    // The form, for the owner and tests; owned by the dialog.
    Ui_DialogCorvaneHelp* Form() const { return mUi; }

signals:
    // The Close button was clicked: the owner hides the dialog.
    void HideMe();

protected:
    void changeEvent(QEvent* event) override;

private:
    Ui_DialogCorvaneHelp* mUi;
};
