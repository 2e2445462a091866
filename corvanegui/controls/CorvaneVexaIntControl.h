// A control for an integer property (type 4): a label, a small value field
// and a units label. The field shows Value times a display scale; Return
// sends the typed integer divided by the scale (truncated) as a config
// request when it differs from Value. The field takes only a whole number
// within the property's range (NumberFieldGuard): anything else is refused
// with a word and the instrument's value shown again, as after a loss of
// focus (the field sends on Return only).
#pragma once

#include "CorvaneVexaPropertyControl.h"

class IntValidator;
class NumberFieldGuard;
class QLabel;
class QLineEdit;

class CorvaneVexaIntControl : public CorvaneVexaPropertyControl
{
    Q_OBJECT
public:
    // Throws CorvaneException when the property cannot be bound, is not an
    // integer property, or the scale is 0 (or not finite).
    CorvaneVexaIntControl(VexaCache* cache, quint32 propGUID, QString label, QString units, float scale,
                          QWidget* parent, QMap<QString, QVariant> settings);
    ~CorvaneVexaIntControl() override;

    void SetupUI(QString label, QString units);
    void Connect();
    void SetValueTxt(float value);
    void SetControlsVisible(bool visible) override;

    qint32 Value() const;
    qint32 Min() const;
    qint32 Max() const;
    float Scale() const { return mScale; }
    QLineEdit* ValueField() const { return mValueField; }
    QLabel* Label() const { return mLabel; }
    QLabel* UnitsLabel() const { return mUnitsLabel; }
    IntValidator* Validator() const { return mValidator; }
    NumberFieldGuard* Guard() const { return mGuard; }
    // The last word to the user about an entry (empty after a taken one).
    QString EntryMessage() const;

public slots:
    void HandlePropertyChanged() override;
    void OnReturnPressed();

protected:
    void RequestAnswered(bool taken) override;
    void RequestUnanswered() override;

private:
    QLineEdit* mValueField;
    IntValidator* mValidator;
    QLabel* mLabel;
    QLabel* mUnitsLabel;
    float mScale;
    NumberFieldGuard* mGuard = nullptr;
    QString mRequestedText;  // the entry last sent, as typed
};
