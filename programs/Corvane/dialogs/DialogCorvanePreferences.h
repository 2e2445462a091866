// DialogCorvanePreferences: a preferences overview of the main program laid
// out as five categories of icon buttons above a stack of pages. It is a
// form only: Close accepts the dialog and nothing else is connected yet.
#pragma once

#include <QDialog>

class Ui_DialogCorvanePreferences;

class DialogCorvanePreferences : public QDialog
{
    Q_OBJECT

public:
    explicit DialogCorvanePreferences(QWidget* parent = nullptr);
    ~DialogCorvanePreferences() override;

    void FinishUiSetup();
    void ConnectSignalsAndSlots();

    // The form, for tests; owned by the dialog.
    Ui_DialogCorvanePreferences* Form() const { return mUi; }

protected:
    void changeEvent(QEvent* event) override;

private:
    Ui_DialogCorvanePreferences* mUi;
};
