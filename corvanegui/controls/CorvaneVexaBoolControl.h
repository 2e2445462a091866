// A control for an on/off property (a value starting with one on/off byte,
// as the bool property type 3): a check box or a small checkable push
// button with a text or one of two icons. A toggle writes 0 or 1 into the
// packet copy and sends it; the check state and Value() show the request at
// once, while the texts, icon and tool tip change only when the
// instrument's answer arrives.
#pragma once

#include "CorvaneVexaPropertyControl.h"

#include <memory>

class QCheckBox;
class QIcon;
class QPushButton;
class Ui_CorvaneVexaBoolControl;

class CorvaneVexaBoolControl : public CorvaneVexaPropertyControl
{
    Q_OBJECT
public:
    // A fixed underlying type: owners may pass any other value, which shows neither look.
    enum View : qint32 { CheckBoxView = 0, ButtonView = 1 };

    // The icons are borrowed: the caller keeps them alive as long as the
    // control. Throws CorvaneException when the property cannot be bound.
    CorvaneVexaBoolControl(VexaCache* cache, quint32 propGUID, View view, QString onText, QString offText,
                           QString onToolTip, QString offToolTip, QIcon* onIcon, QIcon* offIcon, QWidget* parent,
                           QMap<QString, QVariant> settings);
    ~CorvaneVexaBoolControl() override;

    bool Value() const;
    QCheckBox* CheckBox() const;
    QPushButton* Button() const;
    View ViewType() const { return mView; }
    // The control neither shows nor hides itself.
    void SetControlsVisible(bool) override {}

public slots:
    void HandlePropertyChanged() override;
    void OnBoolControlToggled(bool checked);

private:
    void Link(bool on);

    View mView;
    QString mOnText;
    QString mOffText;
    QIcon* mOnIcon;
    QIcon* mOffIcon;
    QString mOnToolTip;
    QString mOffToolTip;
    std::unique_ptr<Ui_CorvaneVexaBoolControl> mUi;
};
