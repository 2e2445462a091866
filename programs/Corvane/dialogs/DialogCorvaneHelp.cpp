/*
 * Builds the help window's form, turns a click on its hide button into HideMe() and leaves the
 * hiding itself to whoever is connected to that signal.
 */
#include "DialogCorvaneHelp.h"

#include "Ui_DialogCorvaneHelp.h"

#include <QEvent>

DialogCorvaneHelp::DialogCorvaneHelp(QWidget* parent)
    : QDialog(parent), mUi(new Ui_DialogCorvaneHelp)
{
    // The form's widgets exist only after setupUi(), so both calls below must follow it.
    mUi->setupUi(this);
    FinishUiSetup();
    ConnectSignalsAndSlots();
}

DialogCorvaneHelp::~DialogCorvaneHelp()
{
    // Allocated without a parent, so nothing else frees it.
    delete mUi;
}

void DialogCorvaneHelp::FinishUiSetup()
{
    mUi->treeWidget_DialogHelpTopics->setAttribute(Qt::WA_MacShowFocusRect, false);
    // The window's own close control hides the dialog; the bar stays off.
    mUi->widget_DilogHelpButtonBar->hide();
    mUi->treeWidget_DialogHelpTopics->expandAll();
}

void DialogCorvaneHelp::ConnectSignalsAndSlots()
{
    connect(mUi->pushButton_DialogHelpHide, &QPushButton::clicked, this, &DialogCorvaneHelp::HideMe);
}

void DialogCorvaneHelp::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        mUi->retranslateUi(this);
}
