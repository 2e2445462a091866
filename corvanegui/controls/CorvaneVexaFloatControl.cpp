/*
 * Edits one float property through a text field, two step buttons and an optional slider. The
 * packet copy holds the value in the property's own units; the field shows it times mScale, and
 * entries are divided by mScale on the way back. Every change passes through Request, which writes
 * the copy and sends it only if the value differs, while UpdateUI carries the copy to the widgets.
 * A second, boolean property can serve as a trigger: Enter arms it, and it is sent once the
 * instrument has taken the value.
 */
#include "CorvaneVexaFloatControl.h"

#include "CorvaneControlMath.h"
#include "CorvaneException.h"
#include "DblValidator.h"
#include "NumberFieldGuard.h"
#include "VexaCache.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaPropertyRecords.h"
#include "ui_CorvaneVexaFloatControl.h"

#include <QEvent>

#include <cmath>
#include <cstring>

using CorvaneControlMath::TruncToInt;

namespace {
const char* const kWhere = "CorvaneVexaFloatControl::CorvaneVexaFloatControl(VexaCache *, quint32, QString, "
                           "QString, float, QWidget *, QMap<QString, QVariant>)";

// Logs and throws with the same text and place. It never returns, so the constructor doesn't go on
// with a property it can't use.
[[noreturn]] void Refuse(const QString& message)
{
    VexaLogger::Log(int(gAppID), VexaLogger::LOG_ERROR, message, QLatin1String(kWhere), false);
    throw CorvaneException(message, QLatin1String(kWhere));
}

// The first side gets the rounded corners and the second the square ones, so the left button
// passes "left", "right" and the right button the reverse.
QString StepButtonStyle(const char* first, const char* second)
{
    return QStringLiteral(
               ".QPushButton\n{\n\tmargin: 0px;\n\tpadding: 3px 3px 3px 3px;\n\tborder: 1px solid rgb(150, 150, "
               "150);\n\tborder-top-%1-radius: 3px;\n\tborder-bottom-%1-radius: 3px;\n\tborder-top-%2-radius: "
               "0px;\n\tborder-bottom-%2-radius: 0px;\n\tfont-size: 10px;\n\tbackground-color: "
               "qlineargradient(spread:pad, x1:0, y1:0, x2:0, y2:1, stop:0 rgba(255, 255, 255, 255), stop:0.1 "
               "rgba(240, 240, 240, 255), stop:1 rgba(220, 220, 220, 255));\n}\n.QPushButton:disabled\n{\n\tcolor: "
               "rgb(140,140,140);\n\tborder: 1px solid rgb(180,180,180);\n}\n.QPushButton:pressed\n{\n\t"
               "background-color: qlineargradient(spread:pad, x1:0, y1:0, x2:0, y2:1, stop:0 rgba(255, 255, 255, "
               "255), stop:0.2 rgba(140, 140, 140, 255), stop:1 rgba(220, 220, 220, 255));\n}\n")
        .arg(QLatin1String(first), QLatin1String(second));
}
} // namespace

// Both checks come before setupUi, so a refusal leaves no half-built form or connection behind.
// SetupUI must precede UpdateUI, which uses the validator and the guard created there.
CorvaneVexaFloatControl::CorvaneVexaFloatControl(VexaCache* cache, quint32 propGUID, QString label, QString units,
                                                 float scale, QWidget* parent, QMap<QString, QVariant> settings)
    : CorvaneVexaPropertyControl(cache, propGUID, parent, settings),
      mScale(scale),
      mUi(new Ui_CorvaneVexaFloatControl)
{
    std::memset(mTrigPkt, 0, sizeof(mTrigPkt));
    const quint8 type = Packet()->property.type;
    if (type != Vexa::TypeFloat)
        Refuse(QStringLiteral("Invalid property type expected[%1] got[%2].").arg(int(Vexa::TypeFloat)).arg(type));
    // Displayed values are divided by the scale.
    if (!CorvaneControlMath::UsableScale(scale))
        Refuse(QStringLiteral("Invalid display scale[%1].").arg(double(scale)));
    mUi->setupUi(this);
    SetupUI(label, units);
    Connect();
    UpdateUI();
}

CorvaneVexaFloatControl::~CorvaneVexaFloatControl()
{
    DisconnectChildren();
}

void CorvaneVexaFloatControl::SetupUI(QString label, QString units)
{
    mUi->label_Label->setText(label);
    mUi->label_Label->setVisible(!label.isEmpty());
    mUi->label_DisplayUnits->setText(units);
    mUi->label_DisplayUnits->setVisible(!units.isEmpty());
    mUi->widget_Slider->hide();
    mUi->lineEdit->setAttribute(Qt::WA_MacShowFocusRect, false);
    // The empty range is only a start; UpdateUI sets the real limits from the property.
    mValidator = new DblValidator(0.0, 0.0, 2, this, mUi->lineEdit);
    mValidator->SetCurrentValue(0.0f);
    mValidator->Update();
    // The help validator writes the field's help; the guard decides what
    // the field takes.
    mGuard = new NumberFieldGuard(mUi->lineEdit, NumberEntry::Real, NumberFieldGuard::FocusOutEnters,
                                  [this] { UpdateUI(); }, this);
    mUi->btn_DecrVal->setStyleSheet(StepButtonStyle("left", "right"));
    mUi->btn_IncrVal->setStyleSheet(StepButtonStyle("right", "left"));
}

void CorvaneVexaFloatControl::Connect()
{
    SetTextConnected(true);
    SetSliderConnected(true);
}

// Qt::UniqueConnection lets this be called repeatedly with true: without it a second call would
// run each handler twice per signal, and one press would step twice.
void CorvaneVexaFloatControl::SetTextConnected(bool on)
{
    if (on) {
        connect(mUi->lineEdit, &QLineEdit::editingFinished, this, &CorvaneVexaFloatControl::OnEditingFinished,
                Qt::UniqueConnection);
        connect(mUi->btn_DecrVal, &QPushButton::clicked, this, &CorvaneVexaFloatControl::OnDecreaseValuePressed,
                Qt::UniqueConnection);
        connect(mUi->btn_IncrVal, &QPushButton::clicked, this, &CorvaneVexaFloatControl::OnIncreaseValuePressed,
                Qt::UniqueConnection);
    } else {
        disconnect(mUi->lineEdit, &QLineEdit::editingFinished, this, &CorvaneVexaFloatControl::OnEditingFinished);
        disconnect(mUi->btn_DecrVal, &QPushButton::clicked, this, &CorvaneVexaFloatControl::OnDecreaseValuePressed);
        disconnect(mUi->btn_IncrVal, &QPushButton::clicked, this, &CorvaneVexaFloatControl::OnIncreaseValuePressed);
    }
}

void CorvaneVexaFloatControl::SetSliderConnected(bool on)
{
    if (on) {
        connect(mUi->slider, &QSlider::sliderMoved, this, &CorvaneVexaFloatControl::OnSliderMoved,
                Qt::UniqueConnection);
        connect(mUi->slider, &QSlider::sliderPressed, this, &CorvaneVexaFloatControl::OnSliderPressed,
                Qt::UniqueConnection);
        connect(mUi->slider, &QSlider::sliderReleased, this, &CorvaneVexaFloatControl::OnSliderReleased,
                Qt::UniqueConnection);
    } else {
        disconnect(mUi->slider, &QSlider::sliderMoved, this, &CorvaneVexaFloatControl::OnSliderMoved);
        disconnect(mUi->slider, &QSlider::sliderPressed, this, &CorvaneVexaFloatControl::OnSliderPressed);
        disconnect(mUi->slider, &QSlider::sliderReleased, this, &CorvaneVexaFloatControl::OnSliderReleased);
    }
}

// ---- Reading ----

float CorvaneVexaFloatControl::Value() const
{
    return reinterpret_cast<const VexaFloat*>(Property())->value;
}

float CorvaneVexaFloatControl::Min() const
{
    return reinterpret_cast<const VexaFloat*>(Property())->min;
}

float CorvaneVexaFloatControl::Max() const
{
    return reinterpret_cast<const VexaFloat*>(Property())->max;
}

// Gives 0 when the text is no number; FieldNumber is the one that reports the failure.
float CorvaneVexaFloatControl::DisplayedValue() const
{
    return mUi->lineEdit->text().toFloat();
}

QLineEdit* CorvaneVexaFloatControl::ValueControl() const
{
    return mUi->lineEdit;
}

QString CorvaneVexaFloatControl::LabelText() const
{
    return mUi->label_Label->text();
}

QString CorvaneVexaFloatControl::UnitsText() const
{
    return mUi->label_DisplayUnits->text();
}

QString CorvaneVexaFloatControl::ValueText() const
{
    return mUi->lineEdit->text();
}

QPushButton* CorvaneVexaFloatControl::DecreaseButton() const
{
    return mUi->btn_DecrVal;
}

QPushButton* CorvaneVexaFloatControl::IncreaseButton() const
{
    return mUi->btn_IncrVal;
}

QSlider* CorvaneVexaFloatControl::Slider() const
{
    return mUi->slider;
}

QLabel* CorvaneVexaFloatControl::LabelWidget() const
{
    return mUi->label_Label;
}

QLabel* CorvaneVexaFloatControl::UnitsWidget() const
{
    return mUi->label_DisplayUnits;
}

QWidget* CorvaneVexaFloatControl::SliderContainer() const
{
    return mUi->widget_Slider;
}

QWidget* CorvaneVexaFloatControl::TextContainer() const
{
    return mUi->widget_Text;
}

// ---- Requests ----

bool CorvaneVexaFloatControl::Request(float v, bool byUser)
{
    // Points into the packet that is sent, so assigning the value is all it takes to prepare the
    // request.
    auto* prop = reinterpret_cast<VexaFloat*>(mPkt + kVexaPropertyOffset);
    // A value that is not a number differs from everything, so it is replaced.
    if (v == prop->value)
        return false;
    prop->value = v;
    // Kept apart from the copy so that a later message names the value asked for, whatever the
    // copy holds by then.
    mRequested = v;
    if (byUser) {
        mGuard->Tell(QString());
        SendUserRequest();
    } else {
        SendRequest();
    }
    return true;
}

// Takes a value in property units. A changed value arms the trigger, which then waits for
// RequestAnswered. An unchanged value sends no request, so there is no answer to wait for and the
// trigger goes at once if mayRetrigger allows it.
void CorvaneVexaFloatControl::Enter(float v, bool mayRetrigger)
{
    // The field's range was widened by a rounding's worth: what leaves
    // stays within the property's limits.
    v = std::min(std::max(v, std::min(Min(), Max())), std::max(Min(), Max()));
    // The trigger is armed only after Request returns, so this relies on the answer being handled
    // later and not inside the call. A new entry also replaces whatever was armed before.
    if (Request(v, true))
        mTriggerArmed = mTriggerGUID != 0;
    else if (mayRetrigger)
        SendTrigger();
}

// The flag is read and cleared first, so one entry fires the trigger at most once and a refusal
// can't leave it armed for the next answer.
void CorvaneVexaFloatControl::RequestAnswered(bool taken)
{
    const bool fire = mTriggerArmed;
    mTriggerArmed = false;
    if (!taken) {
        // The message uses the display scale: a requested 2.5 at scale 10 reads 25.00.
        mGuard->Tell(QStringLiteral("The instrument refused %1%2.")
                         .arg(double(mRequested * mScale), 0, 'f', 2)
                         .arg(fire ? QStringLiteral(": the trigger was not sent") : QString()));
        return;
    }
    if (fire)
        SendTrigger();
}

// Without an answer nobody knows whether the value took effect, so the trigger is dropped, and the
// message says so only if one was waiting.
void CorvaneVexaFloatControl::RequestUnanswered()
{
    const bool armed = mTriggerArmed;
    mTriggerArmed = false;
    mGuard->Tell(QStringLiteral("The instrument did not answer the request for %1%2.")
                     .arg(double(mRequested * mScale), 0, 'f', 2)
                     .arg(armed ? QStringLiteral(": the trigger was not sent") : QString()) +
                 mGuard->KeptText());
}

QString CorvaneVexaFloatControl::EntryMessage() const
{
    return mGuard->Message();
}

// Converts from display units: 50 at scale 100 requests 0.5. The caller keeps to the property's
// limits, as neither this nor Request cuts the value, and mEditsEnabled isn't consulted.
void CorvaneVexaFloatControl::SetDisplayedValue(float v)
{
    Request(v / mScale, false);
}

// False means that nothing was sent, either because edits are off or because the copy already
// holds the value. A trigger waiting from an earlier entry is cancelled in both the sent and the
// unchanged case.
bool CorvaneVexaFloatControl::EnterDisplayedValue(float v)
{
    if (!mEditsEnabled)
        return false;
    mTriggerArmed = false;
    return Request(v / mScale, true);
}

// Takes property units, unlike SetDisplayedValue, so no scale is applied.
void CorvaneVexaFloatControl::RequestPropChng(float v)
{
    Request(v, false);
}

// Reuses the packet stored by SetTriggerProp for every send and returns false if no trigger was
// set.
bool CorvaneVexaFloatControl::SendTrigger()
{
    if (mTriggerGUID == 0)
        return false;
    mTrigPkt[kVexaValueOffset] = 1;
    VexaCache::SendConfigReq(reinterpret_cast<const VexaConfigPacket*>(mTrigPkt), Vexa::AddressModeClear);
    return true;
}

// Both checks use local buffers, so a guid that is refused leaves an earlier trigger as it was.
bool CorvaneVexaFloatControl::SetTriggerProp(quint32 guid)
{
    alignas(4) quint8 prop[PacketBufferBytes];
    if (!mCache->Prop(guid, prop) || reinterpret_cast<const VexaPropertyHeader*>(prop)->type != Vexa::TypeBool)
        return false;
    alignas(4) quint8 pkt[PacketBufferBytes];
    // The packet's first byte is its length in words. The packet must reach past kVexaValueOffset,
    // because SendTrigger writes its 1 there and only this many words are copied.
    if (!mCache->PropPkt(guid, pkt) || pkt[0] * kVexaWordBytes <= kVexaValueOffset)
        return false;
    mTriggerGUID = guid;
    std::memcpy(mTrigPkt, pkt, size_t(pkt[0]) * kVexaWordBytes);
    return true;
}

bool CorvaneVexaFloatControl::FieldNumber(float* value) const
{
    return NumberEntry::FloatIn(mUi->lineEdit->text(), value);
}

// ---- Appearance ----

void CorvaneVexaFloatControl::SetSliderVisible(bool visible, float factor)
{
    if (!visible) {
        mUi->widget_Slider->hide();
        return;
    }
    mUi->widget_Slider->show();
    mUi->horizontalLayout->setStretchFactor(mUi->widget_Slider, 3);
    if (CorvaneControlMath::UsableScale(factor))
        mSliderFactor = factor;
    // The slider's range and position depend on the factor, so they are worked out again.
    UpdateUI();
}

void CorvaneVexaFloatControl::SetTextVisible(bool visible)
{
    mUi->widget_Text->setVisible(visible);
}

void CorvaneVexaFloatControl::SetButtonsVisible(bool visible)
{
    mUi->widget_DecreaseButton->setVisible(visible);
    mUi->widget_IncreaseButton->setVisible(visible);
    // Replaces the field's whole sheet, including a size from SetValueFontSize, so that must be
    // called after this. Without the buttons the field draws a border of its own.
    mUi->lineEdit->setStyleSheet(
        QStringLiteral("QLineEdit { font: 9px; %1 }")
            .arg(visible ? QString() : QStringLiteral("border: 1px solid rgb(160,160,160); border-radius: 3px;")));
}

void CorvaneVexaFloatControl::SetTextWidth(int w)
{
    mUi->lineEdit->setFixedWidth(w);
}

// Appends a rule and keeps the existing sheet; among rules of equal weight the last one wins, so
// the newest size applies.
void CorvaneVexaFloatControl::SetLabelFontSize(int px)
{
    mUi->label_Label->setStyleSheet(mUi->label_Label->styleSheet() + QStringLiteral(" QLabel { font: %1px; }").arg(px));
}

void CorvaneVexaFloatControl::SetUnitsFontSize(int px)
{
    mUi->label_DisplayUnits->setStyleSheet(mUi->label_DisplayUnits->styleSheet() +
                                           QStringLiteral(" QLabel { font: %1px; }").arg(px));
}

void CorvaneVexaFloatControl::SetValueFontSize(int px)
{
    mUi->lineEdit->setStyleSheet(mUi->lineEdit->styleSheet() + QStringLiteral(" QLineEdit { font: %1px; }").arg(px));
}

// Leaves the text field and the slider alone. SetButtonsVisible(true) and SetControlsVisible(true)
// bring the hidden parts back.
void CorvaneVexaFloatControl::HideDecorations()
{
    mUi->widget_DecreaseButton->hide();
    mUi->widget_IncreaseButton->hide();
    mUi->label_DisplayUnits->hide();
    mUi->label_Label->hide();
}

void CorvaneVexaFloatControl::SetFieldStyleSheet(QString style)
{
    mUi->lineEdit->setStyleSheet(style);
}

void CorvaneVexaFloatControl::SetButtonStyleSheet(QString style)
{
    mUi->btn_DecrVal->setStyleSheet(style);
    mUi->btn_IncrVal->setStyleSheet(style);
}

void CorvaneVexaFloatControl::SetSliderStyleSheet(QString style)
{
    mUi->slider->setStyleSheet(style);
}

void CorvaneVexaFloatControl::SetLabelStyleSheet(QString style)
{
    mUi->label_Label->setStyleSheet(style);
}

void CorvaneVexaFloatControl::SetUnitsStyleSheet(QString style)
{
    mUi->label_DisplayUnits->setStyleSheet(style);
}

// Leaves the visibility alone: a label that was empty at construction stays hidden until
// SetControlsVisible(true).
void CorvaneVexaFloatControl::SetLabelText(QString text)
{
    mUi->label_Label->setText(text);
}

void CorvaneVexaFloatControl::SetUnitsText(QString text)
{
    mUi->label_DisplayUnits->setText(text);
}

void CorvaneVexaFloatControl::SetControlsVisible(bool visible)
{
    mUi->lineEdit->setVisible(visible);
    mUi->label_Label->setVisible(visible);
    mUi->label_DisplayUnits->setVisible(visible);
}

// Takes display units. Setting the text from code doesn't emit editingFinished, so this can't
// start a request.
void CorvaneVexaFloatControl::SetTextField(float v)
{
    mUi->lineEdit->setText(QStringLiteral("%1").arg(double(v), 0, 'f', 2));
}

// ---- Showing the copy ----

void CorvaneVexaFloatControl::HandlePropertyChanged()
{
    UpdateUI();
}

// Brings the widgets in line with the copy and replaces whatever stands in the field. An inactive
// property shows 0.00 and returns before its value or limits are read.
void CorvaneVexaFloatControl::UpdateUI()
{
    // The user is dragging: the release decides.
    if (mUi->slider->isSliderDown())
        return;
    if (IsInactive()) {
        mUi->lineEdit->setText(QStringLiteral("0.00"));
        mUi->lineEdit->setEnabled(false);
        setEnabled(false);
        return;
    }
    setEnabled(true);
    mUi->lineEdit->setEnabled(true);
    SetTextField(Value() * mScale);
    // A negative scale would reverse the limits, 0 and 5 at -1 becoming 0 and -5, so they are
    // sorted before the guard gets them.
    const double shownMin = double(Min() * mScale);
    const double shownMax = double(Max() * mScale);
    // A limit shown with two decimals is taken as typed, whatever the float
    // product's last bit.
    const double slack = 1e-6 * std::max(std::fabs(shownMin), std::fabs(shownMax));
    // Shown limits of 0 and 100 give a slack of 0.0001; Enter cuts off what an entry gains by it.
    mGuard->SetRange(std::min(shownMin, shownMax), std::max(shownMin, shownMax), slack);
    mValidator->setRange(double(Min() * mScale), double(Max() * mScale), 2);
    mValidator->SetCurrentValue(Value() * mScale);
    mValidator->Update();
    // Slider positions are whole numbers, cut towards zero: at a factor of 0.5 the value 2.7 gives
    // 5.4 and so position 5.
    const qint32 low = TruncToInt(Min() / mSliderFactor);
    const qint32 high = TruncToInt(Max() / mSliderFactor);
    if (mUi->slider->minimum() != low)
        mUi->slider->setMinimum(low);
    if (mUi->slider->maximum() != high)
        mUi->slider->setMaximum(high);
    // The position comes after the range, because QSlider forces a value into the range it has at
    // that moment. As the slider isn't down here, setValue emits no sliderMoved and so causes no
    // edit.
    const qint32 pos = TruncToInt(Value() / mSliderFactor);
    if (mUi->slider->value() != pos)
        mUi->slider->setValue(pos);
}

// Puts the copy's value back when the field loses focus. The event isn't consumed here; the base
// class decides whether it goes on.
bool CorvaneVexaFloatControl::eventFilter(QObject* obj, QEvent* event)
{
    if (obj == mUi->lineEdit && event->type() == QEvent::FocusOut)
        UpdateUI();
    return CorvaneVexaPropertyControl::eventFilter(obj, event);
}

// ---- Edits ----

void CorvaneVexaFloatControl::OnEditingFinished()
{
    if (!mEditsEnabled)
        return;
    const NumberEntry entry = mGuard->Judge();
    if (!entry.IsTaken()) {
        mGuard->Refuse(entry);
        return;
    }
    // At scale 1000 a typed 250 enters as 0.25. Confirming an unchanged value fires the trigger
    // again, but merely leaving the field doesn't.
    Enter(float(entry.value) / mScale, !mGuard->LosingFocus());
}

// Steps from the number in the field and does nothing if there is none.
void CorvaneVexaFloatControl::Step(bool up)
{
    if (!mEditsEnabled)
        return;
    float typed = 0.0f;
    if (!FieldNumber(&typed))
        return;
    const double v = double(typed / mScale);
    double result;
    // With a minimum of exactly 0 the step is a ratio: 10 goes up to 13 or down to about 7.69.
    // Otherwise it is a whole amount of at least 1: 12 gives 3.6 + 0.5 = 4.1, rounded to 4, so 16
    // or 8, and 1 moves by 1.
    if (Min() == 0.0f) {
        result = up ? v * 1.3 : v / 1.3;
    } else {
        const double s = std::max(1.0, CorvaneControlMath::RoundHalfUp(0.3 * std::fabs(v) + 0.5));
        result = up ? v + s : v - s;
    }
    if (!up && result < double(Min()))
        result = double(Min());
    if (up && result > double(Max()))
        result = double(Max());
    // The field is updated before the answer, so a quick second press goes on from the new number:
    // 10, 13, 16.9.
    SetTextField(float(result) * mScale);
    // A step is no entry to re-apply: a trigger still waiting goes.
    mTriggerArmed = false;
    Request(float(result), true);
}

void CorvaneVexaFloatControl::OnDecreaseValuePressed()
{
    Step(false);
}

void CorvaneVexaFloatControl::OnIncreaseValuePressed()
{
    Step(true);
}

// Only previews the value in the field while dragging; nothing is sent before the release.
void CorvaneVexaFloatControl::OnSliderMoved(int val)
{
    if (!mEditsEnabled)
        return;
    float v = float(val) * mSliderFactor;
    // A truncated end position can lie outside the limits: a minimum of 0.7 at a factor of 0.5
    // gives position 1, which means 0.5 and is raised to 0.7.
    v = std::min(std::max(v, Min()), Max());
    SetTextField(v * mScale);
}

// Nothing to remember here, since UpdateUI asks the slider itself whether it is held down.
void CorvaneVexaFloatControl::OnSliderPressed() {}

// Enter applies the limits to the final position. Releasing the slider where the value is
// unchanged fires the trigger again.
void CorvaneVexaFloatControl::OnSliderReleased()
{
    if (!mEditsEnabled)
        return;
    Enter(float(mUi->slider->value()) * mSliderFactor, true);
}
