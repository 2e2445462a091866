/*
 * Builds the dialog's widgets from the generated form and later frees that form.
 */
#include "StimMapFileDialog.h"

#include "ui_StimMapFileDialog.h"

StimMapFileDialog::StimMapFileDialog(QWidget* parent) : QDialog(parent), ui(new Ui_StimMapFileDialog)
{
    ui->setupUi(this);
}

StimMapFileDialog::~StimMapFileDialog()
{
    delete ui;
}
