// A control that fires a trigger property: an optional description and a
// push button. A click writes 1 into the property's first value byte and
// sends the property; the button then stays disabled until the property
// changes or 1.5 s have passed.
#pragma once

#include "CorvaneVexaPropertyControl.h"

#include <memory>

class QLabel;
class QPushButton;
class Ui_CorvaneVexaTriggerControl;

class CorvaneVexaTriggerControl : public CorvaneVexaPropertyControl
{
    Q_OBJECT
public:
    static constexpr int LockMsec = 1500;

    // Throws CorvaneException when the property cannot be bound.
    CorvaneVexaTriggerControl(VexaCache* cache, quint32 propGUID, QString description, QString buttonText,
                              QString toolTip, QWidget* parent, QMap<QString, QVariant> settings);
    ~CorvaneVexaTriggerControl() override;

    void SetDesctiptionText(QString text);
    void SetButtonText(QString text);
    QPushButton* Button() const;
    QLabel* Description() const;
    bool IsLocked() const;

    bool eventFilter(QObject* watched, QEvent* event) override;

public slots:
    void HandlePropertyChanged() override;
    void OnTriggerPushed();
    void OnTimerTimout();

private:
    QString mToolTip;
    std::unique_ptr<Ui_CorvaneVexaTriggerControl> mUi;
};
