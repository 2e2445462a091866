// The pattern editor's parameter form: its set-up, its connections, and
// filling it from the selected patterns (blank where they differ).
#include "StimEditUI.h"

#include "RizavPattern.h"
#include "StimEditFormat.h"
#include "StimTypes.h"
#include "VexaLogger.h"
#include "ui_StimEditUI.h"

#include <QButtonGroup>

#include <algorithm>
#include <cmath>

using namespace StimEditFormat;

// ---- Set-up ----

void StimEditUI::SetupFormFields()
{
    // Meant to run once: a second call would append the same fields to mWatchedFields again.
    SetupRizavForm();
    for (QLineEdit* field : {mUi->lineEdit_FreqHz, mUi->lineEdit_BurstLen}) {
        mWatchedFields.append(field);
        field->installEventFilter(this);
    }
    // The dial turns the frequency in 0.01 Hz.
    QLineEdit* const frequency = mUi->lineEdit_FreqHz;
    SetupDialProps(frequency, QStringLiteral("Frequency"), mFreqRange, false, KEY_FrqRangeIdx);
    frequency->setProperty(PRP_ValPrec, 2);
    frequency->setProperty(PRP_SclFld2Dial, 100);
    // Must follow SetupDialProps(), which sets this property to 0 for each field it prepares;
    // called later, it would undo the 2 given here.
    frequency->setProperty(PRP_IncrIdx, 2);
    SetupDialProps(mUi->lineEdit_BurstLen, QStringLiteral("Burst Duration"), mBurstRange, false, KEY_LenRangeIdx);
}

// Stores on the field the properties that describe its dial behaviour. A non-null group must point
// to at least three values, read in the order labels, values, steps. The amplitude fields pass
// null, so no range tables are set on them here. An empty key means that no saved range choice is
// read.
void StimEditUI::SetupDialProps(QLineEdit* field, const QString& name, const QVariant* group, bool amplitude,
                                const QString& key)
{
    field->setProperty(PRP_FieldName, name);
    if (group) {
        field->setProperty(PRP_RangeLbls, group[0]);
        field->setProperty(PRP_RangeVals, group[1]);
        field->setProperty(PRP_RangeStps, group[2]);
        field->setProperty(PRP_RangIsSym, false);
        // Index 0 is only the default. A field with a key gets its saved index further down, while
        // one without a key, such as the exhaust interval, stays at 0.
        field->setProperty(PRP_RangeIdx, 0);
    }
    if (amplitude) {
        field->setProperty(PRP_IsStimAmp, true);
        field->setProperty(PRP_ValPrec, 1);
    }
    field->setProperty(PRP_IncrIdx, 0);
    // A saved index beyond the three options would make the field's limit
    // 0, and Settings() would save it again.
    if (!key.isEmpty())
        field->setProperty(PRP_RangeIdx, std::clamp(mSettings.value(key, 0).toInt(), 0, 2));
}

// Prepares the biphasic page: the seven text fields, then the balance list. The state it leaves
// agrees with SyncRizavForm(): a balance mode other than 0 goes with a disabled second phase.
void StimEditUI::SetupRizavForm()
{
    for (QLineEdit* field : {mUi->lineEdit_RizavOffset, mUi->lineEdit_RizavPh1Amp, mUi->lineEdit_RizavPh1Len,
                             mUi->lineEdit_RizavPh2Amp, mUi->lineEdit_RizavPh2Len, mUi->lineEdit_RizavIPI,
                             mUi->lineEdit_Exhaust}) {
        mWatchedFields.append(field);
        field->installEventFilter(this);
    }
    SetupDialProps(mUi->lineEdit_RizavOffset, QStringLiteral("Offset"), mOfstRange, false, KEY_OfstRangeIdx);
    SetupDialProps(mUi->lineEdit_RizavPh1Amp, QStringLiteral("Phase-1 Amplitude"), nullptr, true, KEY_Amp1RangeIdx);
    SetupDialProps(mUi->lineEdit_RizavPh1Len, QStringLiteral("Phase-1 Duration"), mPhaseRange, false,
                   KEY_Len1RangeIdx);
    SetupDialProps(mUi->lineEdit_RizavPh2Amp, QStringLiteral("Phase-2 Amplitude"), nullptr, true, KEY_Amp2RangeIdx);
    SetupDialProps(mUi->lineEdit_RizavPh2Len, QStringLiteral("Phase-2 Duration"), mPhaseRange, false,
                   KEY_Len2RangeIdx);
    SetupDialProps(mUi->lineEdit_RizavIPI, QStringLiteral("Inter-Phase Interval"), mPhaseRange, false,
                   KEY_IpiRangeIdx);
    SetupDialProps(mUi->lineEdit_Exhaust, QStringLiteral("Exhaust Interval"), mPhaseRange, false, QString());
    QComboBox* balance = mUi->combo_ChrgBal;
    // Cleared first so that entries already in the list don't shift the indexes, which must match
    // the balance modes.
    balance->clear();
    // The entries must keep the order of ChargeBalanceOpts(), since SyncRizavForm() uses
    // BalanceMode() directly as the list index. The blank entry therefore has to come last, where
    // it moves no real option.
    for (const std::string& option : RizavPattern::ChargeBalanceOpts())
        balance->addItem(QLatin1Char(' ') + QString::fromStdString(option));
    // Shown while the selected patterns differ.
    balance->addItem(QString());
    balance->setMinimumWidth(65);
    balance->setMaximumWidth(65);
    // Entry 1 is a balancing mode other than 0, so the two phase-2 fields are disabled below to
    // match it.
    balance->setCurrentIndex(1);
    mUi->lineEdit_RizavPh2Amp->setEnabled(false);
    mUi->lineEdit_RizavPh2Len->setEnabled(false);
}

// ---- Connections ----

void StimEditUI::SetPatternFormsConnected(bool connected)
{
    SetFieldConnected(mUi->lineEdit_FreqHz, connected);
    SetFieldConnected(mUi->lineEdit_BurstLen, connected);
    SetDurationGrpConnected(connected);
    SetRizavFormConnected(connected);
}

void StimEditUI::SetRizavFormConnected(bool connected)
{
    for (QLineEdit* field : {mUi->lineEdit_RizavOffset, mUi->lineEdit_RizavPh1Amp, mUi->lineEdit_RizavPh1Len,
                             mUi->lineEdit_RizavPh2Amp, mUi->lineEdit_RizavPh2Len, mUi->lineEdit_RizavIPI,
                             mUi->lineEdit_Exhaust})
        SetFieldConnected(field, connected);
    // In Qt 5 this signal also has a QString overload, so the int version has to be picked
    // explicitly.
    const auto changed = QOverload<int>::of(&QComboBox::currentIndexChanged);
    if (connected)
        connect(mUi->combo_ChrgBal, changed, this, &StimEditUI::OnChrgBalOptChng, Qt::UniqueConnection);
    else
        disconnect(mUi->combo_ChrgBal, changed, this, &StimEditUI::OnChrgBalOptChng);
}

void StimEditUI::SetDurationGrpConnected(bool connected)
{
    // The button overload is picked explicitly, as Qt 5 also offers one that passes the button's
    // id.
    const auto clicked = QOverload<QAbstractButton*>::of(&QButtonGroup::buttonClicked);
    if (connected)
        connect(mDurationOpts, clicked, this, &StimEditUI::OnDurOptClkd, Qt::UniqueConnection);
    else
        disconnect(mDurationOpts, clicked, this, &StimEditUI::OnDurOptClkd);
}

// Joins or parts a field's two edit signals and records the result in mConnectedFields. Unique
// connections make a repeated call harmless: the slots still run once per signal. Connecting a
// field elsewhere would leave the record wrong, and SetFieldText() relies on it.
void StimEditUI::SetFieldConnected(QLineEdit* field, bool connected)
{
    if (!field)
        return;
    if (connected) {
        connect(field, &QLineEdit::textChanged, this, &StimEditUI::OnLineEditChanged, Qt::UniqueConnection);
        connect(field, &QLineEdit::editingFinished, this, &StimEditUI::OnLineEditFinished, Qt::UniqueConnection);
        mConnectedFields.insert(field);
    } else {
        disconnect(field, &QLineEdit::textChanged, this, &StimEditUI::OnLineEditChanged);
        disconnect(field, &QLineEdit::editingFinished, this, &StimEditUI::OnLineEditFinished);
        mConnectedFields.remove(field);
    }
}

// Changes a field's text without the edit slots seeing it. With apply set, HandleFormFieldChng()
// is called directly, so the new text is handled once and not through textChanged.
void StimEditUI::SetFieldText(QLineEdit* field, QString text, bool apply)
{
    if (!field)
        return;
    // Remembered so that a field already disconnected by a caller stays so. During
    // SyncFormToPatterns() all fields are disconnected, and reconnecting one here would let later
    // changes in the same pass reach the slots.
    const bool wasConnected = mConnectedFields.contains(field);
    SetFieldConnected(field, false);
    field->setText(text);
    if (apply)
        HandleFormFieldChng(field);
    if (wasConnected)
        SetFieldConnected(field, true);
}

// ---- Filling the form from the patterns ----

void StimEditUI::SyncFormToPatterns(int type, QList<StimItem> items)
{
    // Everything is disconnected before the first change, as SyncRizavForm() sets texts and the
    // balance index directly. Left connected, filling the form would run the slots for user edits.
    // Both ways out of this method must connect again.
    SetPatternFormsConnected(false);
    mUi->widget_ParamForm->setEnabled(type >= 1);
    if (type < 1) {
        mUi->stacked_PattternTypes->setCurrentIndex(0);
        SetPatternFormsConnected(true);
        return;
    }
    // The type doubles as the page index, with page 0 kept for types below 1.
    mUi->stacked_PattternTypes->setCurrentIndex(type);
    SetTypeCombo(type, false);
    if (type == Stim::TypeBiPhasic)
        SyncRizavForm(items);
    // This sets the duration buttons and the frequency field's enabled state, which
    // UpdateDurationForm() then reads, so the order matters.
    SyncDurAndFreqForms(items);
    UpdateDurationForm();
    SetPatternFormsConnected(true);
}

// Shows a value only where all selected patterns share it. All fields start blank and are filled
// afterwards, so a differing value needs no further step. The caller must have disconnected the
// form.
void StimEditUI::SyncRizavForm(QList<StimItem> items)
{
    QLineEdit* const offset = mUi->lineEdit_RizavOffset;
    QLineEdit* const amp1 = mUi->lineEdit_RizavPh1Amp;
    QLineEdit* const len1 = mUi->lineEdit_RizavPh1Len;
    QLineEdit* const amp2 = mUi->lineEdit_RizavPh2Amp;
    QLineEdit* const len2 = mUi->lineEdit_RizavPh2Len;
    QLineEdit* const ipi = mUi->lineEdit_RizavIPI;
    QLineEdit* const exhaust = mUi->lineEdit_Exhaust;
    // Emptied as the program's text, not as an edit: a blank left for
    // differing values must not read as typed.
    for (QLineEdit* field : {offset, amp1, len1, amp2, len2, ipi, exhaust})
        field->setText(QString());
    // The last entry is the blank one added in SetupRizavForm().
    mUi->combo_ChrgBal->setCurrentIndex(mUi->combo_ChrgBal->count() - 1);
    if (items.isEmpty())
        return;

    // Gives null for a missing pointer at either level or for another pattern type. The type check
    // is what makes the static cast valid.
    const auto rizav = [this](const StimItem& item) -> const RizavPattern* {
        StimPattern* pattern = item.pattern ? *item.pattern : nullptr;
        if (!pattern || pattern->TypeID(&mPatternHelper) != Stim::TypeBiPhasic)
            return nullptr;
        return static_cast<const RizavPattern*>(pattern);
    };
    const RizavPattern* first = rizav(items.first());
    bool allRizav = first != nullptr;
    bool sameOffset = true, sameAmp1 = true, sameLen1 = true, sameAmp2 = true, sameLen2 = true, sameIpi = true,
         sameMode = true, sameExhaust = true;
    for (int i = 1; allRizav && i < items.size(); ++i) {
        const RizavPattern* p = rizav(items.at(i));
        if (!p) {
            allRizav = false;
            break;
        }
        // Comparing each pattern with the first is enough to show that all are equal. One
        // difference clears the flag for good: offsets 0, 5, 0 end as false although the last
        // matches. The comparison is exact, without the scaling used for the period.
        sameOffset &= p->Offset() == first->Offset();
        sameAmp1 &= p->Phase1Amp() == first->Phase1Amp();
        sameLen1 &= p->Phase1Len() == first->Phase1Len();
        sameAmp2 &= p->Phase2Amp() == first->Phase2Amp();
        sameLen2 &= p->Phase2Len() == first->Phase2Len();
        sameIpi &= p->IPI() == first->IPI();
        sameMode &= p->BalanceMode() == first->BalanceMode();
        sameExhaust &= p->Exhaust() == first->Exhaust();
    }
    // One item that isn't biphasic keeps the whole form blank, even if the others agree.
    if (!allRizav) {
        VexaLogger::Log(int(gAppID), VexaLogger::LOG_WARNING,
                        QStringLiteral("StimPattern* is not an instance of RizavPattern"),
                        QStringLiteral("void StimEditUI::SyncRizavForm(QList<StimItem>)"), false);
    } else {
        if (sameOffset)
            offset->setText(General(double(first->Offset())));
        if (sameAmp1)
            amp1->setText(General(double(first->Phase1Amp())));
        if (sameLen1)
            len1->setText(WholeText(double(first->Phase1Len())));
        if (sameAmp2)
            amp2->setText(General(double(first->Phase2Amp())));
        if (sameLen2)
            len2->setText(WholeText(double(first->Phase2Len())));
        if (sameIpi)
            ipi->setText(WholeText(double(first->IPI())));
        if (sameExhaust)
            exhaust->setText(WholeText(double(first->Exhaust())));
        if (sameMode)
            mUi->combo_ChrgBal->setCurrentIndex(first->BalanceMode());
    }
    // The second phase is the user's only while balancing is off.
    const bool open = first && first->BalanceMode() == 0;
    // With no usable first pattern both fields are disabled. An empty selection returns earlier
    // and leaves their enabled state as it was.
    amp2->setEnabled(open);
    len2->setEnabled(open);
}

void StimEditUI::SyncDurAndFreqForms(QList<StimItem> items)
{
    if (items.isEmpty())
        return;
    StimPattern* const head = items.first().pattern ? *items.first().pattern : nullptr;
    const double period = head ? double(head->Period()) : 0.0;
    const double train = head ? double(head->TrainLength()) : 0.0;
    const bool any = head != nullptr;
    bool single = any, repeated = any, burst = any, continuous = any;
    // A zero period never counts as shared, which also keeps the divisions by period below from
    // dividing by zero.
    bool sameFrequency = any && period != 0.0, sameTrain = any && train != 0.0;
    // The first item is included on purpose, since its own cycle count must pass the tests too.
    for (const StimItem& item : qAsConst(items)) {
        StimPattern* p = item.pattern ? *item.pattern : nullptr;
        if (!p) {
            single = repeated = burst = continuous = sameFrequency = sameTrain = false;
            break;
        }
        const int cycles = p->CycleCount();
        // Cycle counts 1 and 5 clear single, repeated and burst alike, so no duration option is
        // checked. Counts 5 and 8, both below Stim::Continuous, keep repeated and burst.
        single &= cycles == 1;
        repeated &= cycles > 1;
        burst &= cycles > 1 && cycles < Stim::Continuous;
        continuous &= cycles == Stim::Continuous;
        // Both sides are scaled by 100 before Whole(), so the comparison works in hundredths, not
        // on the raw values.
        sameFrequency &= Whole(double(p->Period()) * 100) == Whole(period * 100);
        sameTrain &= Whole(double(p->TrainLength()) * 100) == Whole(train * 100);
    }
    const bool synced = mFreqSyncFlag || mBurstSyncFlag;
    // A shared period of 25 gives 1000 / 25 = 40 Hz. For single-cycle patterns the text stays
    // blank outside a sync, but the 40 is still stored as the hidden value, ready for
    // UpdateDurationForm() to show.
    const double hidden = sameFrequency ? 1000.0 / period : 0.0;
    const QString frequency = sameFrequency && (repeated || synced) ? Hz(1000.0 / period) : QString();
    const QString burstText = sameTrain ? General(train) : QString();
    // While either sync flag is set, only the two texts and the hidden value are refreshed; the
    // enabled state, duration buttons and burst form stay as they are.
    if (!synced)
        mUi->lineEdit_FreqHz->setEnabled(repeated);
    SetFieldText(mUi->lineEdit_BurstLen, burstText, false);
    SetFieldText(mUi->lineEdit_FreqHz, frequency, false);
    mUi->lineEdit_FreqHz->setProperty(qPrintable(PRP_HiddenVal), float(hidden));
    if (synced)
        return;
    // Patterns of different duration kinds leave no option checked.
    SetDurationGrpConnected(false);
    // An exclusive group doesn't let its checked button be unchecked, so without this a mixed
    // selection would keep the old choice.
    mDurationOpts->setExclusive(false);
    mUi->radio_Once->setChecked(single);
    mUi->radio_Burst->setChecked(burst);
    mUi->radio_Contin->setChecked(continuous);
    mDurationOpts->setExclusive(true);
    mUi->widget_BurstForm->setVisible(burst);
    SetDurationGrpConnected(true);
}

// Brings the frequency field, burst form and dial into line with the checked duration button. If
// the text is 40 and Once is chosen, 40 moves to the hidden value and the field is blanked and
// disabled; choosing Burst then puts it back. The enabled state tells whether the switch has
// already been made, so a repeated call changes nothing there.
void StimEditUI::UpdateDurationForm()
{
    QLineEdit* const frequency = mUi->lineEdit_FreqHz;
    QLineEdit* const burst = mUi->lineEdit_BurstLen;
    if (mUi->radio_Once->isChecked() && frequency->isEnabled()) {
        // A blank text must not overwrite the hidden value stored earlier.
        if (!frequency->text().isEmpty()) {
            frequency->setProperty(qPrintable(PRP_HiddenVal), Entry(frequency->text()));
            SetFieldText(frequency, QString(), false);
        }
        frequency->setEnabled(false);
    } else if ((mUi->radio_Burst->isChecked() || mUi->radio_Contin->isChecked()) && !frequency->isEnabled()) {
        SetFieldText(frequency, Hz(double(frequency->property(qPrintable(PRP_HiddenVal)).toFloat())), false);
        frequency->setEnabled(true);
    }
    // Set before the dial is placed, because the visibility tests below depend on it.
    mUi->widget_BurstForm->setVisible(mUi->radio_Burst->isChecked());

    // The dial leaves hidden and disabled fields.
    QLineEdit* target = mDialTarget;
    // The two tests run in this order so that the target can fall through both: with the burst
    // field hidden and the frequency disabled, a dial on burst moves to frequency and then to no
    // field.
    if (target == burst && !burst->isVisible())
        target = frequency;
    if (!frequency->isEnabled() && target == frequency)
        target = burst->isVisible() ? burst : nullptr;
    SetDialTarget(target);
}

void StimEditUI::SyncFreqField(StimPattern* pattern)
{
    if (!pattern)
        return;
    const double frequency = 1000.0 / double(pattern->Period());
    // The hidden value is updated even in Once mode, where the text stays blank, so a later switch
    // to a repeating mode shows the current frequency.
    mUi->lineEdit_FreqHz->setProperty(qPrintable(PRP_HiddenVal), float(frequency));
    SetFieldText(mUi->lineEdit_FreqHz, mUi->radio_Once->isChecked() ? QString() : Hz(frequency), false);
}

// Refreshes one field from one pattern without triggering the edit slots. Only the frequency and
// the biphasic offset are handled; any other field is left untouched.
void StimEditUI::SyncField(QWidget* field, StimPattern* pattern)
{
    if (!field || !pattern)
        return;
    if (field == mUi->lineEdit_FreqHz)
        SyncFreqField(pattern);
    else if (field == mUi->lineEdit_RizavOffset && pattern->TypeID(&mPatternHelper) == Stim::TypeBiPhasic)
        SetFieldText(mUi->lineEdit_RizavOffset,
                     General(double(static_cast<RizavPattern*>(pattern)->Offset())), false);
}
