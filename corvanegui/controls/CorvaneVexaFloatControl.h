// A control for a float property (type 5): a label, an optional slider, a
// value field between "<" and ">" step buttons, and a units label. The field
// shows Value times a display scale with two decimals. Typed values are
// sent when editing finishes, steps at once (a step grows with the value),
// slider positions on release. The field takes only a number within the
// property's range (NumberFieldGuard): anything else is refused with a
// word and the instrument's value shown again. An optional bool trigger
// property is set to 1 after a typed edit or a slider release, asking the
// instrument to act on the new value: once the instrument has acknowledged
// that value (never after a refusal), or at once when the value was already
// held (Return on it re-applies; a mere loss of focus does not).
// SetEnabled(false) blocks every user edit for a while without disabling
// the widgets. An inactive property shows "0.00" and disables the control.
#pragma once

#include "CorvaneVexaPropertyControl.h"

#include <memory>

class DblValidator;
class NumberFieldGuard;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class Ui_CorvaneVexaFloatControl;

class CorvaneVexaFloatControl : public CorvaneVexaPropertyControl
{
    Q_OBJECT
public:
    // Throws CorvaneException when the property cannot be bound, is not a
    // float property, or the scale is 0 (or not finite).
    CorvaneVexaFloatControl(VexaCache* cache, quint32 propGUID, QString label, QString units, float scale,
                            QWidget* parent, QMap<QString, QVariant> settings);
    ~CorvaneVexaFloatControl() override;

    // ---- Reading ----
    float Value() const;  // property units
    float Min() const;
    float Max() const;
    float DisplayedValue() const;  // the field's number, 0 when it is none
    QLineEdit* ValueControl() const;
    QString LabelText() const;
    QString UnitsText() const;
    QString ValueText() const;
    float Scale() const { return mScale; }
    float SliderFactor() const { return mSliderFactor; }
    bool EditsEnabled() const { return mEditsEnabled; }
    quint32 TriggerGUID() const { return mTriggerGUID; }

    // ---- Requests (no text change, no trigger) ----
    void SetDisplayedValue(float v);  // requests v / scale
    // Requests v / scale as the user's entry, watched for the instrument's
    // answer like a typed one (no trigger); true when sent.
    bool EnterDisplayedValue(float v);
    void RequestPropChng(float v);    // requests v
    // Sends the trigger property set to 1; false when none is set.
    bool SendTrigger();
    // A bool property (type 3) to trigger after edits; false (the earlier
    // trigger kept) when it cannot be read or is of another type.
    bool SetTriggerProp(quint32 guid);
    void SetEnabled(bool on) { mEditsEnabled = on; }

    // ---- Appearance ----
    // Showing gives the slider stretch 3 and sets the factor (property
    // units per slider step; a factor of 0 keeps the one before).
    void SetSliderVisible(bool visible, float factor = 1.0f);
    void SetTextVisible(bool visible);
    void SetButtonsVisible(bool visible);
    void SetTextWidth(int w);
    void SetLabelFontSize(int px);
    void SetUnitsFontSize(int px);
    void SetValueFontSize(int px);
    void HideDecorations();
    void SetFieldStyleSheet(QString style);
    void SetButtonStyleSheet(QString style);
    void SetSliderStyleSheet(QString style);
    void SetLabelStyleSheet(QString style);
    void SetUnitsStyleSheet(QString style);
    void SetLabelText(QString text);
    void SetUnitsText(QString text);
    void SetControlsVisible(bool visible) override;
    void SetTextField(float v);
    void SetTextConnected(bool on);
    void SetSliderConnected(bool on);

    void UpdateUI();
    bool eventFilter(QObject* obj, QEvent* event) override;
    void SetupUI(QString label, QString units);
    void Connect();

    // The form's widgets.
    QPushButton* DecreaseButton() const;
    QPushButton* IncreaseButton() const;
    QSlider* Slider() const;
    QLabel* LabelWidget() const;
    QLabel* UnitsWidget() const;
    QWidget* SliderContainer() const;
    QWidget* TextContainer() const;
    DblValidator* Validator() const { return mValidator; }
    NumberFieldGuard* Guard() const { return mGuard; }
    // The last word to the user about an entry (empty after a taken one).
    QString EntryMessage() const;

public slots:
    void HandlePropertyChanged() override;
    void OnEditingFinished();
    void OnDecreaseValuePressed();
    void OnIncreaseValuePressed();
    void OnSliderMoved(int val);
    void OnSliderPressed();
    void OnSliderReleased();

protected:
    void RequestAnswered(bool taken) override;
    void RequestUnanswered() override;

private:
    // Writes v into Value and sends the copy when it differs; true when
    // sent. A user's request is watched for the instrument's answer.
    bool Request(float v, bool byUser);
    // The user's new value, then the trigger once the instrument took it;
    // the value already held fires the trigger at once unless the edit
    // ended by a loss of focus.
    void Enter(float v, bool mayRetrigger);
    void Step(bool up);
    // The field's number; false when it is none (or not finite).
    bool FieldNumber(float* value) const;

    bool mEditsEnabled = true;
    DblValidator* mValidator = nullptr;
    NumberFieldGuard* mGuard = nullptr;
    // The trigger waits for the answer to the value sent.
    bool mTriggerArmed = false;
    float mRequested = 0.0f;
    quint32 mTriggerGUID = 0;
    // The trigger property's whole packet (a bool packet is 20 bytes).
    alignas(4) quint8 mTrigPkt[PacketBufferBytes];
    float mScale;
    float mSliderFactor = 1.0f;
    std::unique_ptr<Ui_CorvaneVexaFloatControl> mUi;
};
