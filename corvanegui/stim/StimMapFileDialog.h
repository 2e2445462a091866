// A dialog with OK and Cancel for choosing an electrode map file. Part of
// the library's interface; nothing in the suite shows it.
#pragma once

#include <QDialog>

class Ui_StimMapFileDialog;

class StimMapFileDialog : public QDialog
{
    Q_OBJECT
public:
    explicit StimMapFileDialog(QWidget* parent = nullptr);
    ~StimMapFileDialog() override;

private:
    Ui_StimMapFileDialog* ui;
};
