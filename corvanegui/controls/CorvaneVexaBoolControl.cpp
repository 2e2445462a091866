/*
 * Shows one on/off property through a check box and a push button, which both exist and are both
 * kept up to date; the view only decides which is visible. HandlePropertyChanged carries the first
 * value byte of the packet copy to the widgets with their signals unlinked. A toggle by the user
 * takes the other way through OnBoolControlToggled, which writes that byte and sends the request.
 */
#include "CorvaneVexaBoolControl.h"

#include "CorvaneStyles.h"
#include "ui_CorvaneVexaBoolControl.h"

#include <QIcon>

CorvaneVexaBoolControl::CorvaneVexaBoolControl(VexaCache* cache, quint32 propGUID, View view, QString onText,
                                               QString offText, QString onToolTip, QString offToolTip,
                                               QIcon* onIcon, QIcon* offIcon, QWidget* parent,
                                               QMap<QString, QVariant> settings)
    : CorvaneVexaPropertyControl(cache, propGUID, parent, settings),
      mView(view),
      mOnText(onText),
      mOffText(offText),
      mOnIcon(onIcon),
      mOffIcon(offIcon),
      mOnToolTip(onToolTip),
      mOffToolTip(offToolTip),
      mUi(new Ui_CorvaneVexaBoolControl)
{
    mUi->setupUi(this);
    mUi->checkBox->setVisible(mView == CheckBoxView);
    mUi->widget_ButtonContainer->setVisible(mView == ButtonView);
    // With both icons set, HandlePropertyChanged changes only the icon, so the form's own text has
    // to be removed once here. With one icon missing the texts are used.
    if (mOnIcon && mOffIcon)
        mUi->pushButton->setText(QString());
    mUi->pushButton->setCheckable(true);
    mUi->pushButton->setStyleSheet(CorvaneStyles::PushButton());
    Link(true);
    HandlePropertyChanged();
}

CorvaneVexaBoolControl::~CorvaneVexaBoolControl()
{
    // Done here because mUi and this class's slots are gone by the time the base destructor runs.
    DisconnectChildren();
}

bool CorvaneVexaBoolControl::Value() const
{
    return ValueBytes()[0] != 0;
}

QCheckBox* CorvaneVexaBoolControl::CheckBox() const
{
    return mUi->checkBox;
}

QPushButton* CorvaneVexaBoolControl::Button() const
{
    return mUi->pushButton;
}

void CorvaneVexaBoolControl::Link(bool on)
{
    if (on) {
        // The constructor links and HandlePropertyChanged links again; a unique connection keeps
        // one toggle from sending two requests.
        connect(mUi->checkBox, &QCheckBox::toggled, this, &CorvaneVexaBoolControl::OnBoolControlToggled,
                Qt::UniqueConnection);
        connect(mUi->pushButton, &QPushButton::toggled, this, &CorvaneVexaBoolControl::OnBoolControlToggled,
                Qt::UniqueConnection);
    } else {
        disconnect(mUi->checkBox, &QCheckBox::toggled, this, &CorvaneVexaBoolControl::OnBoolControlToggled);
        disconnect(mUi->pushButton, &QPushButton::toggled, this, &CorvaneVexaBoolControl::OnBoolControlToggled);
    }
}

void CorvaneVexaBoolControl::HandlePropertyChanged()
{
    // What is set here is the instrument's answer, not a request.
    Link(false);
    const bool v = Value();
    mUi->checkBox->setText(v ? mOnText : mOffText);
    mUi->checkBox->setToolTip(v ? mOnToolTip : mOffToolTip);
    mUi->checkBox->setChecked(v);
    if (mOnIcon && mOffIcon)
        mUi->pushButton->setIcon(v ? *mOnIcon : *mOffIcon);
    else
        mUi->pushButton->setText(v ? mOnText : mOffText);
    mUi->pushButton->setToolTip(v ? mOnToolTip : mOffToolTip);
    mUi->pushButton->setChecked(v);
    Link(true);
}

void CorvaneVexaBoolControl::OnBoolControlToggled(bool checked)
{
    // Compares with the last request, not the last answer. Switching on and quickly off again
    // sends both: the first toggle has already stored 1, so the 0 differs.
    if (checked == Value())
        return;
    ValueBytes()[0] = checked ? 1 : 0;
    SendRequest();
}
