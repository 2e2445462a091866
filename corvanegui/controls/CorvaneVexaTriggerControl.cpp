#include "CorvaneVexaTriggerControl.h"

#include "CorvaneStyles.h"
#include "ui_CorvaneVexaTriggerControl.h"

#include <QEvent>
#include <QTimer>

CorvaneVexaTriggerControl::CorvaneVexaTriggerControl(VexaCache* cache, quint32 propGUID, QString description,
                                                     QString buttonText, QString toolTip, QWidget* parent,
                                                     QMap<QString, QVariant> settings)
    : CorvaneVexaPropertyControl(cache, propGUID, parent, settings),
      mToolTip(toolTip),
      mUi(new Ui_CorvaneVexaTriggerControl)
{
    mUi->setupUi(this);
    SetDesctiptionText(description);
    SetButtonText(buttonText);
    mUi->btn_Trig->setStyleSheet(CorvaneStyles::PushButton() +
                                 QStringLiteral(" QPushButton{ padding-left: 6px; padding-right: 6px; }"));
    mUi->btn_Trig->setToolTip(mToolTip);
    connect(mUi->btn_Trig, &QPushButton::clicked, this, &CorvaneVexaTriggerControl::OnTriggerPushed);
    connect(mTimer, &QTimer::timeout, this, &CorvaneVexaTriggerControl::OnTimerTimout);
    mUi->btn_Trig->installEventFilter(this);
}

CorvaneVexaTriggerControl::~CorvaneVexaTriggerControl()
{
    DisconnectChildren();
}

void CorvaneVexaTriggerControl::SetDesctiptionText(QString text)
{
    mUi->label_TriggerLabel->setText(text);
    mUi->label_TriggerLabel->setVisible(!text.isEmpty());
}

void CorvaneVexaTriggerControl::SetButtonText(QString text)
{
    mUi->btn_Trig->setText(text);
}

QPushButton* CorvaneVexaTriggerControl::Button() const
{
    return mUi->btn_Trig;
}

QLabel* CorvaneVexaTriggerControl::Description() const
{
    return mUi->label_TriggerLabel;
}

bool CorvaneVexaTriggerControl::IsLocked() const
{
    return !mUi->btn_Trig->isEnabled();
}

void CorvaneVexaTriggerControl::OnTriggerPushed()
{
    ValueBytes()[0] = 1;
    SendRequest();
    mUi->btn_Trig->setEnabled(false);
    mTimer->setSingleShot(true);
    mTimer->start(LockMsec);
}

void CorvaneVexaTriggerControl::HandlePropertyChanged()
{
    mTimer->stop();
    mUi->btn_Trig->setEnabled(true);
}

void CorvaneVexaTriggerControl::OnTimerTimout()
{
    mUi->btn_Trig->setEnabled(true);
}

bool CorvaneVexaTriggerControl::eventFilter(QObject* watched, QEvent* event)
{
    // Buttons do not take focus by clicking everywhere; a field being edited
    // must lose it (and finish its edit) before the trigger fires.
    if (watched == mUi->btn_Trig && event->type() == QEvent::MouseButtonPress)
        mUi->btn_Trig->setFocus(Qt::OtherFocusReason);
    return CorvaneVexaPropertyControl::eventFilter(watched, event);
}
