/*
 * Builds the preferences form, lets its close button accept the dialog and translates the texts
 * again whenever the language changes.
 */
#include "DialogCorvanePreferences.h"

#include "Ui_DialogCorvanePreferences.h"

#include <QEvent>

DialogCorvanePreferences::DialogCorvanePreferences(QWidget* parent)
    : QDialog(parent), mUi(new Ui_DialogCorvanePreferences)
{
    // The button pointer used below is filled in by setupUi(), so the connection has to come after
    // it.
    mUi->setupUi(this);
    connect(mUi->pushButton_DialogPreferencesClose, &QPushButton::clicked, this, &QDialog::accept);
}

DialogCorvanePreferences::~DialogCorvanePreferences()
{
    // Allocated without a parent, so nothing else frees it.
    delete mUi;
}

void DialogCorvanePreferences::FinishUiSetup()
{
}

void DialogCorvanePreferences::ConnectSignalsAndSlots()
{
    // Qt::UniqueConnection: calling this after the constructor must not make
    // Close accept twice.
    connect(mUi->pushButton_DialogPreferencesClose, &QPushButton::clicked, this, &QDialog::accept,
            Qt::UniqueConnection);
}

void DialogCorvanePreferences::changeEvent(QEvent* event)
{
    QDialog::changeEvent(event);
    if (event->type() == QEvent::LanguageChange)
        mUi->retranslateUi(this);
}
