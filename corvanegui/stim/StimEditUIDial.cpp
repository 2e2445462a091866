// The pattern editor's dial: it edits one form field at a time (the dial
// target, framed in orange) within the field's range option, chosen with the
// "Max Value" slider, in steps chosen with the increment toggles. Each field
// carries its own settings in dynamic properties; the dial is configured
// from them whenever it moves to a field or the field changes.
#include "StimEditUI.h"

#include "RizavPattern.h"
#include "StimContainer.h"
#include "StimEditFormat.h"
#include "StimPatternBank.h"
#include "StimTypes.h"
#include "VexaCache.h"
#include "VexaLogger.h"
#include "ui_StimEditUI.h"

#include <algorithm>
#include <cmath>

using namespace StimEditFormat;

namespace {

// A style sheet comment, so it has no effect on the look, yet it marks where a field's own style
// ends and the frame begins. Style text added after it is lost when the dial leaves the field.
const QString TargetMarker = QStringLiteral("/*TARGET*/");

// Cuts the sheet at the marker; a sheet without one comes back unchanged, so it may be called on a
// field that was never framed.
QString WithoutFrame(const QString& styleSheet)
{
    const int at = styleSheet.indexOf(TargetMarker);
    return at < 0 ? styleSheet : styleSheet.left(at);
}

// Index 0 gives 1, 1 gives 10, 2 and above give 100. A field without the property reads as index 0
// and so gets single steps.
int IncrementOf(int index)
{
    return index >= 2 ? 100 : index == 1 ? 10 : 1;
}

} // namespace

// Moves the frame, the title and the dial to the field; null takes them away and leaves the dial
// disabled through SyncDial.
void StimEditUI::SetDialTarget(QLineEdit* field)
{
    // The old frame goes before the new one is added. Targeting the same field twice therefore
    // replaces its frame instead of stacking a second one.
    if (mDialTarget)
        mDialTarget->setStyleSheet(WithoutFrame(mDialTarget->styleSheet()));
    mDialTarget = field;
    if (field) {
        field->setStyleSheet(WithoutFrame(field->styleSheet()) + TargetMarker +
                             QStringLiteral(" border: 2px solid rgb(255,100,0);") +
                             QStringLiteral(" border-radius: 3px;"));
        mUi->label_DialFieldLabel->setText(field->property(PRP_FieldName).toString());
    }
    // SyncDial can rewrite the field when its value lies beyond the range option. It relies on
    // mDialTarget being set already, since OnDialChngd writes to that field and not to one passed
    // in.
    SyncDial(field);
    if (field == mUi->lineEdit_FreqHz)
        mFreqSyncFlag = true;
    if (field == mUi->lineEdit_BurstLen)
        mBurstSyncFlag = true;
    mEditPending = false;
}

// Rebuilds the dial, its captions and its toggles from the field's properties and text. It runs on
// a change of target, after an entry in the target and after a change of range option.
void StimEditUI::SyncDial(QLineEdit* field)
{
    QDial* const dial = mUi->dial_ParamEdit;
    // setRange and setValue emit valueChanged when they move the value. With the slot connected,
    // configuring the dial would write intermediate values into the target and on into the
    // patterns.
    disconnect(dial, &QDial::valueChanged, this, &StimEditUI::OnDialChngd);
    QPushButton* const toggles[3] = {mUi->toggle_IncrBy100, mUi->toggle_IncrBy10, mUi->toggle_IncrBy1};
    mUi->toggle_IncrBy100->setText(QStringLiteral("100"));
    mUi->toggle_IncrBy10->setText(QStringLiteral("10"));
    mUi->toggle_IncrBy1->setText(QStringLiteral("1"));
    mUi->label_Incr->setText(QStringLiteral("Increment"));
    QLabel* const limits[3] = {mUi->label_ParamLim1, mUi->label_ParamLim2, mUi->label_ParamLim3};

    // Matches the value set for a null field, whose dial runs from 1 to 100, so the cut at the end
    // does not fire there.
    float position = 1.0f;
    const bool ranged = field && field->property(PRP_RangeLbls).isValid();
    if (!field) {
        mUi->label_DialFieldLabel->setText(QString());
        dial->setRange(1, 100);
        dial->setSingleStep(1);
        dial->setPageStep(1);
        for (QLabel* label : limits)
            label->setText(QStringLiteral("-"));
        for (QPushButton* toggle : toggles)
            toggle->setText(QString());
        SetRangeSlider(0);
        dial->setValue(1);
    } else {
        float unit = mStepSize;
        mDialIncrement = IncrementOf(field->property(PRP_IncrIdx).toInt());
        // At least 1, because a field without the property reads as 0 and the scale is a divisor
        // further down.
        const int scale = std::max(field->property(PRP_SclFld2Dial).toInt(), 1);
        if (ranged) {
            const QStringList labels = field->property(PRP_RangeLbls).toStringList();
            if (labels.size() == 3)
                for (int i = 0; i < 3; ++i)
                    limits[i]->setText(labels.at(i));
            mRangeStep = 1;
            int maximum = 0;
            const int index = field->property(PRP_RangeIdx).toInt();
            const QVariantList values = field->property(PRP_RangeVals).toList();
            const QVariantList steps = field->property(PRP_RangeStps).toList();
            if (index >= 0 && index < values.size()) {
                if (mUi->slider_MaxVal->value() != index)
                    SetRangeSlider(index);
                mRangeStep = steps.value(index, 1).toInt();
                // The unit is the second word of the first label: a label reading "100 msec" would
                // give "Increment (msec)".
                mUi->label_Incr->setText(
                    QStringLiteral("Increment (%1)").arg(labels.value(0).section(QLatin1Char(' '), 1, 1)));
                maximum = int(values.at(index).toFloat());
            }
            dial->setRange(field->property(PRP_RangIsSym).toBool() ? -maximum : 0, maximum);
            // Field units become dial units: with a scale of 10, a text of 2.5 puts the dial at
            // 25. An amplitude is first divided by the front end's step, and unit then becomes 1
            // for the captions below.
            position = Entry(field->text());
            if (field->property(PRP_IsStimAmp).toBool())
                position /= unit;
            position *= float(scale);
            unit = 1.0f;
        } else {
            // Amplitudes: the dial counts the front end's usable steps.
            if (mDialIncrement == 100)
                mDialIncrement = 10;
            mUi->widget_IncrBy100->hide();
            mRangeStep = 1;
            // The range comes from the first item's channel, and without items it is 0.
            // RangeCheckField multiplies this maximum by the step size: 100 steps of 2 uA limit an
            // entry to 200 uA either way.
            const int steps = mItems.isEmpty() ? 0 : int(mCache->FrontEndStimMaxCurrentStimStep(mItems.first().channel));
            dial->setRange(-steps, steps);
            for (QLabel* label : limits)
                label->setText(QStringLiteral("-"));
            SetRangeSlider(0);
            position = Entry(field->text()) / unit;
        }

        const int maximum = dial->maximum();
        SetIncrTogglesConnected(false);
        for (QPushButton* toggle : toggles)
            toggle->setChecked(false);
        // An increment too coarse for the range falls back to 1: with a maximum of 20, an
        // increment of 10 is not kept. The field's PRP_IncrIdx stays as it was, so a wider range
        // option brings the coarser increment back.
        if (mDialIncrement == 100 && maximum > 200) {
            mUi->toggle_IncrBy100->setChecked(true);
        } else if (mDialIncrement == 10 && maximum > 20) {
            mUi->toggle_IncrBy10->setChecked(true);
        } else {
            mDialIncrement = 1;
            mUi->toggle_IncrBy1->setChecked(true);
        }
        // Set after the fallback, so that one step is what the checked
        // toggle shows.
        dial->setSingleStep(mRangeStep * mDialIncrement);
        // A page is ten single steps: a range step of 5 with increment 10 turns the dial by 50, or
        // by 500 per page.
        dial->setPageStep(10 * mRangeStep * mDialIncrement);
        // A toggle shows where the range holds enough of its steps. With a maximum of 1000 and a
        // range step of 5, the limits are 1500, 150 and 50, so the 100 toggle hides and the other
        // two show.
        mUi->widget_IncrBy100->setVisible(maximum > 300 * mRangeStep);
        mUi->widget_IncrBy10->setVisible(maximum > 30 * mRangeStep);
        mUi->widget_IncrBy1->setVisible(maximum > 10 * mRangeStep);
        SetIncrTogglesConnected(true);

        const double fraction = double(unit) - std::trunc(double(unit));
        // Enough decimals for both the scale and the unit: a scale of 1000 has four digits and
        // needs three decimals, and a fraction written 0.5 needs one. A whole unit gives a
        // negative count, which the scale's count, at least 0, overrides.
        const int decimals = std::max(int(QString::number(scale).size()) - 1, int(General(fraction).size()) - 2);
        // The captions show field units, not dial units. Range step 5, unit 1 and scale 10 give
        // 0.5, so the toggles read 50.0, 5.0 and 0.5.
        const double toggleUnit = double(mRangeStep) * double(unit) / double(scale);
        mUi->toggle_IncrBy100->setText(QString::number(100 * toggleUnit, 'f', decimals));
        mUi->toggle_IncrBy10->setText(QString::number(10 * toggleUnit, 'f', decimals));
        mUi->toggle_IncrBy1->setText(QString::number(toggleUnit, 'f', decimals));
        // The dial clamps what it is given, so the unclamped position is kept for the comparison
        // that follows.
        dial->setValue(int(Whole(double(position))));
    }

    // A value beyond the range option is cut to it.
    if (position > float(dial->maximum()))
        OnDialChngd(dial->maximum());
    // The cut above calls the slot directly because the signal is still disconnected. That call
    // may lead back into this method through the entry handling, and the unique connection keeps
    // the slot from being connected twice.
    connect(dial, &QDial::valueChanged, this, &StimEditUI::OnDialChngd, Qt::UniqueConnection);
    dial->setEnabled(field != nullptr);
    mUi->widget_DialIncrToggles->setEnabled(field != nullptr);
    mUi->widget_ParamLimit->setEnabled(ranged);
}

void StimEditUI::SetRangeSlider(int index)
{
    // OnDialMaxChngd stores the index in the target and calls SyncDial, which calls this method.
    // Disconnecting keeps a change made by the program from going round that loop.
    disconnect(mUi->slider_MaxVal, &QSlider::valueChanged, this, &StimEditUI::OnDialMaxChngd);
    mUi->slider_MaxVal->setValue(index);
    connect(mUi->slider_MaxVal, &QSlider::valueChanged, this, &StimEditUI::OnDialMaxChngd, Qt::UniqueConnection);
}

void StimEditUI::SetIncrTogglesConnected(bool connected)
{
    for (QPushButton* toggle : {mUi->toggle_IncrBy1, mUi->toggle_IncrBy10, mUi->toggle_IncrBy100}) {
        if (connected)
            connect(toggle, &QPushButton::clicked, this, &StimEditUI::OnDialIncrTgld, Qt::UniqueConnection);
        else
            disconnect(toggle, &QPushButton::clicked, this, &StimEditUI::OnDialIncrTgld);
    }
}

// The inverse of SyncDial's position: value 25 at scale 10 becomes 2.5, and value 7 at a step of 2
// uA and scale 1 becomes 14. The text is rounded to the field's own precision, then applied to the
// selected patterns.
void StimEditUI::OnDialChngd(int value)
{
    if (!mDialTarget)
        return;
    const float unit = mDialTarget->property(PRP_IsStimAmp).toBool() ? mStepSize : 1.0f;
    const int scale = mDialTarget->property(PRP_SclFld2Dial).toInt();
    const int decimals = mDialTarget->property(PRP_ValPrec).toInt();
    const double text = double(value) * double(unit) / double(scale != 0 ? scale : 1);
    SetFieldText(mDialTarget, QString::number(text, 'f', decimals), true);
}

void StimEditUI::OnDialIncrTgld(bool)
{
    auto* toggle = qobject_cast<QPushButton*>(sender());
    // Smallest first, unlike the list in SyncDial, so that the position in the array is the index
    // kept in PRP_IncrIdx. The toggle is found through sender(), so this slot must be reached by a
    // signal.
    QPushButton* const toggles[3] = {mUi->toggle_IncrBy1, mUi->toggle_IncrBy10, mUi->toggle_IncrBy100};
    int index = 0;
    for (int i = 0; i < 3; ++i) {
        if (toggle == toggles[i]) {
            index = i;
            mDialIncrement = IncrementOf(i);
            for (int j = 0; j < 3; ++j)
                toggles[j]->setChecked(j == i);
        }
    }
    mUi->dial_ParamEdit->setSingleStep(mDialIncrement * mRangeStep);
    mUi->dial_ParamEdit->setPageStep(10 * mDialIncrement * mRangeStep);
    if (mDialTarget)
        mDialTarget->setProperty(PRP_IncrIdx, index);
}

// Stores the option in the target and keeps the offset's and the burst's options consistent with
// each other. The partner changes just its property; the dial shows it once it moves there.
void StimEditUI::OnDialMaxChngd(int value)
{
    QLineEdit* const target = mDialTarget;
    if (!target || !target->property(PRP_RangeLbls).isValid())
        return;
    target->setProperty(PRP_RangeIdx, value);
    QLineEdit* const offset = mUi->lineEdit_RizavOffset;
    QLineEdit* const burst = mUi->lineEdit_BurstLen;
    const QVariantList offsets = offset->property(PRP_RangeVals).toList();
    const QVariantList bursts = burst->property(PRP_RangeVals).toList();
    if (target == offset) {
        // A burst is never shorter than the offset's range.
        const float m = offsets.value(value).toFloat();
        // Starts at the burst's present option and can only go up. With burst maxima 50, 200 and
        // 1000 at index 0, an offset maximum of 100 moves the burst to index 1.
        int index = std::max(burst->property(PRP_RangeIdx).toInt(), 0);
        while (index < bursts.size() && bursts.at(index).toFloat() < m)
            ++index;
        burst->setProperty(PRP_RangeIdx, index);
    } else if (target == burst) {
        const float m = bursts.value(value).toFloat();
        // The other direction: the offset's option steps down until its maximum fits into the
        // burst's.
        int index = std::min(offset->property(PRP_RangeIdx).toInt(), int(offsets.size()) - 1);
        while (index >= 0 && offsets.at(index).toFloat() > m)
            --index;
        offset->setProperty(PRP_RangeIdx, index);
    }
    // Choosing a smaller option is an edit as well: SyncDial cuts a larger value to the new
    // maximum, and the cut is applied to the selected patterns.
    SyncDial(target);
}

void StimEditUI::OnDialVisTgld(bool checked)
{
    mUi->widget_DialAndStartStop->setVisible(checked);
}

// ---- Range options fitted to a loaded configuration ----

void StimEditUI::AdjustFieldLimits()
{
    float frequency = 0.0f, train = 0.0f, offset = 0.0f, amplitude = 0.0f, length = 0.0f, ipi = 0.0f,
          exhaust = 0.0f;
    // Covers the whole bank, not just the selected items, so the options suit whichever pattern is
    // selected later. Both the handle and the pattern behind it may be null.
    for (StimPattern** handle : mBank->Patterns()) {
        StimPattern* pattern = handle ? *handle : nullptr;
        if (!pattern)
            continue;
        frequency = std::max(frequency, pattern->Frequency());
        train = std::max(train, pattern->TrainLength());
        if (pattern->TypeID(&mPatternHelper) != Stim::TypeBiPhasic)
            continue;
        const auto* rizav = dynamic_cast<const RizavPattern*>(pattern);
        if (!rizav) {
            VexaLogger::Log(int(gAppID), VexaLogger::LOG_WARNING,
                            QStringLiteral("Could not cast StimPattern to RizavPattern"),
                            QStringLiteral("void StimEditUI::AdjustFieldLimits()"), false);
            continue;
        }
        offset = std::max(offset, rizav->Offset());
        // Amplitudes carry a sign, so their magnitudes are compared. Both phases share one
        // maximum, as both lengths do, which gives paired fields the same figure.
        amplitude = std::max({amplitude, std::fabs(rizav->Phase1Amp()), std::fabs(rizav->Phase2Amp())});
        length = std::max({length, std::fabs(rizav->Phase1Len()), std::fabs(rizav->Phase2Len())});
        ipi = std::max(ipi, rizav->IPI());
        exhaust = std::max(exhaust, rizav->Exhaust());
    }
    const QMap<QLineEdit*, float> largest{
        {mUi->lineEdit_FreqHz, frequency},     {mUi->lineEdit_BurstLen, train},
        {mUi->lineEdit_RizavOffset, offset},   {mUi->lineEdit_RizavPh1Amp, amplitude},
        {mUi->lineEdit_RizavPh2Amp, amplitude}, {mUi->lineEdit_RizavPh1Len, length},
        {mUi->lineEdit_RizavPh2Len, length},   {mUi->lineEdit_RizavIPI, ipi},
        {mUi->lineEdit_Exhaust, exhaust}};
    for (QObject* object : qAsConst(mWatchedFields)) {
        auto* field = qobject_cast<QLineEdit*>(object);
        const QVariantList values = object->property(PRP_RangeVals).toList();
        if (!field || values.isEmpty())
            continue;
        const int scale = field->property(PRP_SclFld2Dial).toInt();
        // In double, because a continuous train is FLT_MAX long and would overflow a float once
        // scaled. It exceeds the options and ends on the last.
        const double scaled = double(largest.value(field, 0.0f)) * double(scale > 0 ? scale : 1);
        int index = 0;
        // The smallest option that holds the value: 45 at scale 10 is 450, and maxima of 100, 500
        // and 1000 give index 1. The last option stands when none is large enough.
        while (index < values.size() - 1 && double(values.at(index).toInt()) < scaled)
            ++index;
        field->setProperty(PRP_RangeIdx, index);
    }
    if (mDialTarget)
        SyncDial(mDialTarget);
}
