// The pattern editor's checks of a selection (amplitude step, phase step,
// exhaust resistor) and playing the selected patterns once.
#include "StimEditUI.h"

#include "CorvanePrompt.h"
#include "StimEditView.h"
#include "StimPattern.h"
#include "StimPatternBank.h"
#include "StimPlayer.h"
#include "VexaCache.h"
#include "VexaHardwareAddress.h"
#include "VexaStimSwitch.h"
#include "ui_StimEditUI.h"

#include <QMessageBox>
#include <QPixmap>

#include <algorithm>
#include <cfloat>
#include <climits>
#include <cmath>

namespace {

const QString ElecText = QStringLiteral("elec-%1");
const QString KindA = QStringLiteral("K70146");
const QString KindB = QStringLiteral("K70179");
const QString PhaseStepLabel = QStringLiteral("sorvel+stim front end");
// Plays longer than this show their elapsed time while they play.
constexpr float ElapsedShownAboveMs = 3000.0f;
constexpr int ElapsedFirstMs = 200;
constexpr int ElapsedEveryMs = 90;

// Whether the form left an entry as typed: the same number, however
// written, or the same text.
bool SameEntry(const QString& typed, const QString& shown)
{
    bool typedOk = false, shownOk = false;
    const float a = typed.toFloat(&typedOk);
    const float b = shown.toFloat(&shownOk);
    // "5" and "5.0" match here as equal numbers. A "nan" on both sides would compare unequal even
    // to itself, so non-finite readings go on to the text comparison.
    if (typedOk && shownOk && std::isfinite(a) && std::isfinite(b))
        return a == b;
    return typed == shown;
}

QString Electrode(unsigned int channel)
{
    return ElecText.arg(VexaHardwareAddress::ToString(channel, true));
}

} // namespace

// Leads from a channel to the module string under which the pattern bank keeps both the amplitude
// step and the exhaust resistance. The checks below rely on it as their lookup key.
QString StimEditUI::ChannelSerial(unsigned int channel) const
{
    return mCache->ModuleKnSnHwFwStr(mCache->ChannelPhysPropGUID(channel));
}

// ---- Checks ----

float StimEditUI::CheckStimStepSize(QList<StimItem> items)
{
    // The map below must not be empty when first() is called. The 0 returned here is also the
    // answer for mixed steps, so a caller cannot tell the two cases apart by the value.
    if (items.isEmpty())
        return 0.0f;
    // Keyed by channel, so several patterns on one channel make a single entry and the detail list
    // names each electrode once, in ascending order of address.
    QMap<unsigned int, float> steps;
    for (const StimItem& item : qAsConst(items))
        steps.insert(item.channel, mBank->StepSize(ChannelSerial(item.channel)));
    const float first = steps.first();
    // The comparison is exact: steps of 5 and 5 return 5, while 5 and 7.5 bring up the message box
    // and return 0.
    if (std::all_of(steps.cbegin(), steps.cend(), [first](float step) { return step == first; }))
        return first;

    QString detail = QStringLiteral("Selected channels:\n");
    for (auto s = steps.cbegin(); s != steps.cend(); ++s)
        detail += QStringLiteral("%1 - %2 %3\n").arg(Electrode(s.key())).arg(double(s.value())).arg(QStringLiteral("µA"));
    QMessageBox box;
    box.setWindowTitle(QStringLiteral("Stim Error"));
    box.setIconPixmap(QPixmap(QStringLiteral(":/corvane_global/gfx-common-prog-warn.png")));
    box.setText(QStringLiteral("Editing channels with different step sizes, at the same time, is not currently "
                               "supported. You must select and edit them separately."));
    box.setDetailedText(detail);
    box.setStandardButtons(QMessageBox::Ok);
    CorvanePrompt::Current()->Exec(&box);
    return 0.0f;
}

// The last item alone decides: its module label either contains the front-end text, which gives
// PhaseStepUs, or does not, which gives 0.
float StimEditUI::CheckPhaseStepSize(QList<StimItem> items) const
{
    if (items.isEmpty())
        return 0.0f;
    const QString label = mCache->ModuleLabel(mCache->ChannelPhysPropGUID(items.last().channel));
    return label.contains(PhaseStepLabel) ? PhaseStepUs : 0.0f;
}

// A positive result is the resistance shared by all items. The result is 0 for an empty list, for
// front ends that do not go together and when an item's resistance is 0; it is -1 when the
// resistances are nonzero but differ. Only the front-end conflict updates the warning label.
float StimEditUI::CheckExhaustResistance(QList<StimItem> items)
{
    if (items.isEmpty())
        return 0.0f;
    QList<StimItem> incapable, kindA, kindB;
    for (const StimItem& item : qAsConst(items)) {
        // Clearing the low byte turns the channel address into its front end's, for example
        // 0x01020305 into 0x01020300. The section keeps what stands before the first dash of the
        // serial, which is the model.
        const QString part = mCache->FrontEndAddrToSerial(item.channel & 0xFFFFFF00u).section(QLatin1Char('-'), 0, 0);
        if (part != KindA && part != KindB)
            incapable << item;
        if (part.contains(KindA))
            kindA << item;
        if (part.contains(KindB))
            kindB << item;
    }
    QList<StimItem> conflicting;
    // The two models may each be selected alone but not together, so a mix lists the items of
    // both.
    if (!kindA.isEmpty() && !kindB.isEmpty())
        conflicting << kindA << kindB;
    // Items of other models conflict only when they are part of the selection: 2 out of 5 are
    // listed, but 5 out of 5 are not, and the resistance lookup below then settles the result.
    if (!incapable.isEmpty() && incapable.size() < items.size())
        conflicting << incapable;
    if (!conflicting.isEmpty()) {
        UpdateWarningText(conflicting);
        return 0.0f;
    }

    QList<float> values;
    for (const StimItem& item : qAsConst(items)) {
        const float ohms = mBank->ExhaustResistance(ChannelSerial(item.channel));
        if (ohms == 0.0f)
            return 0.0f;
        values << ohms;
    }
    const float first = values.first();
    // -1 keeps "the values differ" apart from the 0 that means there is no usable value.
    return std::all_of(values.cbegin(), values.cend(), [first](float v) { return v == first; }) ? first : -1.0f;
}

void StimEditUI::UpdateWarningText(QList<StimItem> items)
{
    QString electrodes;
    for (const StimItem& item : qAsConst(items))
        electrodes += Electrode(item.channel) + QLatin1Char(',');
    // The head up to the first "." stays, so every call rebuilds the list.
    const QString tip = mUi->label_ExhaustWarning->toolTip();
    // Cutting at the first period drops the previous electrode list together with the closing
    // tags, so the tags are added again after the new list.
    mUi->label_ExhaustWarning->setToolTip(tip.left(tip.indexOf(QLatin1Char('.'))) + QStringLiteral(".\n") +
                                          electrodes + QStringLiteral("</span></p></body></html>"));
    mUi->label_ExhaustWarning->show();
}

// ---- Playing ----

void StimEditUI::PlayStim()
{
    // An entry not yet applied counts: the user plays what the field shows.
    if (mDialTarget && mEditPending) {
        QLineEdit* const field = mDialTarget;
        const QString typed = field->text();
        HandleFormFieldChng(field);
        // The form may have replaced the entry with the nearest allowed value. Typing "10" and
        // getting "10.0" back is no change and plays without a question.
        if (!SameEntry(typed, field->text())) {
            QMessageBox box;
            box.setWindowTitle(QStringLiteral("Stim Warning"));
            box.setIconPixmap(QPixmap(QStringLiteral(":/corvane_global/gfx-common-prog-warn.png")));
            box.setText(QStringLiteral("Given the constraints of the<br>other stimulation parameters,<br>the value you "
                                       "entered is invalid.<br>It has been set to the closest<br>valid value [%1]<br>"
                                       "<br>Press 'OK' to continue <br>or 'Cancel' to abort stimulation.")
                            .arg(field->text()));
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            // Cancel is the default, so pressing Enter aborts. After an abort the corrected value
            // stays in the field and nothing is played.
            box.setDefaultButton(QMessageBox::Cancel);
            if (CorvanePrompt::Current()->Exec(&box) != QMessageBox::Ok)
                return;
        }
    }
    // Placed after the box, so this also catches a play that began while the box was open.
    if (mStimPlaying)
        return;
    // The longest duration, in ms, sets both timers below. With 2500 the end timer runs 2500 ms
    // and no elapsed time is shown; with 5000 the display also starts, after 200 ms. FLT_MAX
    // stands for an endless train, which gets the display but no end timer.
    const float longest = mPlayer->MaxDuration(mSelectedItems);
    QStringList errors;
    if (!mPlayer->Play(mSelectedItems, errors, 0)) {
        // A refused switch-on leaves the list empty; its text is the signal's.
        if (errors.isEmpty())
            errors << StimPlayer::EnableFailureText();
        CorvanePrompt::Current()->Message(nullptr, QMessageBox::Critical, QStringLiteral("Stim Error"),
                                          QStringLiteral("Failed to play stim patterns.<br>%1")
                                              .arg(errors.join(QStringLiteral("<br>"))),
                                          QMessageBox::Ok, QMessageBox::Ok);
        return;
    }
    // The play state changes only once the player has accepted, so the refusal above has nothing
    // to undo.
    mStimPlaying = true;
    SetPlayWidgetsEnabled(false);
    // A continuous train plays until Stop. A stopped play's timer was
    // stopped with it, so only this play's end can end the play state.
    if (longest < FLT_MAX)
        mStimEndTimer.start(longest < float(INT_MAX) ? int(longest) : INT_MAX);
    else
        mStimEndTimer.stop();
    if (longest > ElapsedShownAboveMs)
        QTimer::singleShot(ElapsedFirstMs, this, &StimEditUI::OnUpdateStimStatus);
}

// A successful cancel makes the panel idle at once. After a failed one mStimPlaying stays set and
// the play widgets stay disabled; if an off is still awaiting its answer, OnStimOffConfirmed
// finishes the job later.
void StimEditUI::StopStim()
{
    if (!mPlayer->CancelPatternPlay(QStringList())) {
        // Its off is on its way, or going straight to the instrument: until
        // the instrument answers, the panel never looks idle.
        if (mPlayer->OffAwaitingAnswer() && !mStopUnconfirmed) {
            // Set once per stop: a second press while waiting skips this block, otherwise the red
            // style would be saved as the label's normal one.
            mStopUnconfirmed = true;
            mStimEndTimer.stop();
            mStimInfoStyle = mUi->label_StimInfo->styleSheet();
            mUi->label_StimInfo->setStyleSheet(QStringLiteral("color: rgb(220, 40, 30); font-weight: bold;"));
            mUi->label_StimInfo->setText(QString::fromLatin1(VexaStimSwitch::NotConfirmedText));
        }
        CorvanePrompt::Current()->Message(
            nullptr, QMessageBox::Critical, QStringLiteral("Stim Error"),
            QStringLiteral("An error was encountered while stopping stimulation. Please restart the OPX and Corvane."),
            QMessageBox::Ok, QMessageBox::Ok);
        return;
    }
    mStimEndTimer.stop();
    OnStimFinished();
}

void StimEditUI::OnStimOffConfirmed()
{
    if (!mStopUnconfirmed)
        return;
    // Must be cleared before OnUpdateStimStatus is called, which returns at once while the flag is
    // set and would leave the stop's message standing.
    mStopUnconfirmed = false;
    mUi->label_StimInfo->setStyleSheet(mStimInfoStyle);
    OnStimFinished();
    OnUpdateStimStatus();
}

void StimEditUI::OnStimFinished()
{
    mStimPlaying = false;
    SetPlayWidgetsEnabled(true);
    // Focus comes after enabling, since a disabled widget cannot take it.
    mPreview->setFocus(Qt::OtherFocusReason);
}

void StimEditUI::SetPlayWidgetsEnabled(bool enabled)
{
    mPreview->setEnabled(enabled);
    mUi->button_StartPatStim->setEnabled(enabled);
    mUi->checkBox_CloseStimOnStop->setEnabled(enabled);
    mUi->widget_DialAndMaxVal->setEnabled(enabled);
    mUi->widget_StimParamsForm->setEnabled(enabled);
}

void StimEditUI::OnUpdateStimStatus()
{
    // The stop's message stays until the instrument answers.
    if (mStopUnconfirmed)
        return;
    if (mPlayer->PatternIsPlaying()) {
        mUi->label_StimInfo->setText(
            QStringLiteral("Elapsed time: [%2]").replace(QStringLiteral("%2"), mPlayer->StimPlayElapsedStr(true)));
        // Each pass arms the next only while a pattern plays. The first pass after the end falls
        // through to the selection text and lets the chain stop by itself.
        QTimer::singleShot(ElapsedEveryMs, this, &StimEditUI::OnUpdateStimStatus);
        return;
    }
    mUi->button_StartPatStim->setEnabled(true);
    const int n = mSelectedItems.size();
    mUi->label_StimInfo->setText(QStringLiteral("%1 pattern%2 selected to play")
                                     .arg(n, 0, 10)
                                     .arg(n == 1 ? QString() : QStringLiteral("s")));
}

void StimEditUI::OnFreqWarnBtn()
{
    QString text = QStringLiteral("The train duration is not an even<br>multiple of period on electrodes:<br>");
    bool any = false;
    for (const StimItem& item : qAsConst(mSelectedItems)) {
        // Both the outer pointer and the pattern it leads to may be null; such items are passed
        // over.
        StimPattern* pattern = item.pattern ? *item.pattern : nullptr;
        if (pattern && pattern->TrainPeriodMismatch(Stim::Magnitude) > TrainMismatchMs) {
            text += QStringLiteral("[%1]<br>").arg(mCache->ChannelPhysLabel(item.channel));
            any = true;
        }
    }
    if (any)
        ShowFormMsg(text, FormMsgMs);
}

void StimEditUI::StimOnKeyPress(bool enabled)
{
    mStimOnSpaceBar = enabled;
    // With no field being edited, focus goes to the preview; a field in use keeps it.
    if (!mDialTarget)
        mPreview->setFocus(Qt::OtherFocusReason);
}
