// The pattern editor's entries: a field's text checked against the dial's
// limit, quantised and written into every selected pattern in item order;
// the duration options and the charge balance; the form's message line and
// its fade. Typing only marks an edit pending; finishing the entry (or the
// program writing the text) applies it.
#include "StimEditUI.h"

#include "CorvanePrompt.h"
#include "RizavPattern.h"
#include "StimEditFormat.h"
#include "StimTypes.h"
#include "VexaCache.h"
#include "VexaLogger.h"
#include "ui_StimEditUI.h"

#include <QMessageBox>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

#include <cfloat>

using namespace StimEditFormat;

namespace {

// Period corrections smaller than this are not worth a message.
constexpr float PeriodSlackMs = 2.0f;
// An entry below 0.1 Hz, zero included, is replaced by 0.01 Hz, a period of 100000 ms. This also
// keeps the division into a period away from zero.
constexpr float LowestHz = 0.1f;
constexpr float ForcedHz = 0.01f;
// Characters of a refused entry that its message repeats.
constexpr int EntryShownChars = 24;

// %1 is the step and %2 the maximum. RangeCheckField fills them from the panel's step and the
// dial, HandleRizavParamChng from the channel's own limits.
const QString AmpLimitText =
    QStringLiteral("At the stim resolution of %1 uA<br>the maximum amplitude allowed<br>is %2 uA");
const QString MismatchText = QStringLiteral("train duration is not<br>an even multiple of period");

// Why a pattern refused an entry, for the form's message.
QString RefusalReason(const RizavPattern& pattern)
{
    // LastRefusal describes the latest setter call, so ask before setting anything else on the
    // pattern. Whatever is not NoRoom reads as a timing refusal; callers must have ruled out
    // Taken.
    if (pattern.LastRefusal() == RizavPattern::NoRoom)
        return QStringLiteral("does not fit into the period of %1 msec").arg(General(double(pattern.Period())));
    return QStringLiteral("cannot be timed by the stimulator's<br>33.3 us ticks with these phases");
}

// Null for an empty handle or a pattern of another kind, which callers skip. The type check is
// what makes the static_cast valid, so it has to stay in front of it.
RizavPattern* Rizav(const StimItem& item, PatternHelper* helper)
{
    StimPattern* pattern = item.pattern ? *item.pattern : nullptr;
    if (!pattern || pattern->TypeID(helper) != Stim::TypeBiPhasic)
        return nullptr;
    return static_cast<RizavPattern*>(pattern);
}

} // namespace

// The label is also the sort key of the message map, so channels are listed in the text order of
// their labels.
QString StimEditUI::ChannelKey(const StimItem& item) const
{
    return QStringLiteral("[%1]").arg(mCache->ChannelPhysLabel(item.channel));
}

// ---- Taking entries ----

void StimEditUI::OnLineEditChanged(QString)
{
    auto* field = qobject_cast<QLineEdit*>(sender());
    if (!field)
        return;
    // HandleFormFieldChng clears the flag once the entry is dealt with. In a field with focus it
    // stays set until then, which is how EditPending reports typing that is not applied yet.
    mEditPending = true;
    // Text the program wrote is applied at once; typed text waits.
    if (!field->hasFocus())
        HandleFormFieldChng(field);
}

// Runs whether or not the text changed; RefuseEntry tells a blank that was merely left from one
// that was typed.
void StimEditUI::OnLineEditFinished()
{
    if (auto* field = qobject_cast<QLineEdit*>(sender()))
        HandleFormFieldChng(field);
}

// The limit is the dial's present maximum, not the field's own range values, so the dial has to be
// standing on this field when it is called.
float StimEditUI::RangeCheckField(QLineEdit* field)
{
    if (!field)
        return 0.0f;
    float v = Entry(field->text());
    const int maximum = mUi->dial_ParamEdit->maximum();
    if (field->property(PRP_IsStimAmp).toBool()) {
        // The dial counts steps here: a maximum of 100 at 2 uA limits the amplitude to 200 uA, and
        // an entry of -250 becomes -200. The text is left alone, since the caller rewrites it
        // after quantising.
        const float limit = float(maximum) * mStepSize;
        if (v > limit || std::fabs(v) > limit) {
            v = v > limit ? limit : -limit;
            ShowFormMsg(AmpLimitText.arg(General(double(mStepSize)), General(double(limit))), FormMsgMs);
        }
        return v;
    }
    const int scale = field->property(PRP_SclFld2Dial).toInt();
    // Back from dial units to field units: a maximum of 1000 at scale 10 is a limit of 100.
    const float limit = float(maximum) / float(scale > 0 ? scale : 1);
    if (v > limit) {
        // Written without applying, because the caller is already doing that. A second check of
        // the same field, as in HandleRizavParamChng, then finds the limit itself and stays quiet.
        SetFieldText(field, General(double(limit)), false);
        v = limit;
        const QSlider* slider = mUi->slider_MaxVal;
        // The message quotes the label of the option in use: the slider's lowest position is the
        // first label, its highest the third, and what lies between is the second.
        const QLabel* label = slider->value() == slider->minimum()   ? mUi->label_ParamLim1
                              : slider->value() == slider->maximum() ? mUi->label_ParamLim3
                                                                     : mUi->label_ParamLim2;
        ShowFormMsg(QStringLiteral("The maximum value allowed<br>is %1. To change this limit<br> adjust the "
                                   "\"Max Value\" setting<br>to the right of the dial.")
                        .arg(label->text()),
                    FormMsgMs);
    }
    return v;
}

// Must come before the value is used: a text that cannot be parsed could otherwise pass for a
// number. A minus sign is accepted for amplitudes alone.
bool StimEditUI::RefuseEntry(QLineEdit* field)
{
    float value = 0.0f;
    QString why;
    if (!ParseEntry(field->text(), &value))
        why = QStringLiteral("is not a finite number");
    else if (value < 0.0f && !field->property(PRP_IsStimAmp).toBool())
        why = QStringLiteral("cannot be negative");
    if (why.isEmpty())
        return false;
    // A blank the form showed for differing values, left without typing,
    // asks for nothing.
    if (field->isModified()) {
        // A long entry would not wrap: its start names it well enough.
        const QString typed = field->text().size() > EntryShownChars
                                  ? field->text().left(EntryShownChars) + QStringLiteral("...")
                                  : field->text();
        // The message is rich text, so what was typed is escaped and a "<" shows as itself.
        // Shortening comes before escaping, so an escape sequence cannot be cut in half.
        ShowFormMsg(QStringLiteral("%1: [%2]<br>%3.<br>The last valid value was kept.")
                        .arg(field->property(PRP_FieldName).toString(), typed.toHtmlEscaped(), why),
                    FormMsgMs);
    }
    // Refused even when no message was shown, so the caller still restores the form.
    return true;
}

// The one way from a field to the patterns: refuse, limit, write by kind of field, collect
// messages per channel, then refresh form and dial. Train and period live in the base pattern and
// are written here; the phase parameters go on to HandleRizavParamChng.
void StimEditUI::HandleFormFieldChng(QLineEdit* field)
{
    if (!field || mSelectedItems.isEmpty())
        return;
    // Never a parse failure as a value: 0 is a current. The form shows
    // what the patterns hold again.
    if (RefuseEntry(field)) {
        HandlePatternsChngd();
        if (field == mDialTarget)
            SyncDial(field);
        mEditPending = false;
        return;
    }
    float v = RangeCheckField(field);
    // Per channel key, the messages in the order they were collected.
    QMap<QString, QStringList> messages;

    if (field == mUi->lineEdit_BurstLen) {
        for (const StimItem& item : qAsConst(mSelectedItems)) {
            StimPattern* pattern = item.pattern ? *item.pattern : nullptr;
            if (!pattern)
                continue;
            // A train holds at least one period. The raised value carries over to the items that
            // follow: an entry of 50 ms on periods of 100 and 20 ms gives both trains 100 ms,
            // while in the opposite order the first keeps 50.
            const float period = pattern->Period();
            if (v < period) {
                messages[ChannelKey(item)] << QStringLiteral("ERROR: The train duration cannot<br>be less than the "
                                                             "period (%1 msec)")
                                                  .arg(Hz(double(period)));
                v = period;
            }
            pattern->SetTrainLength(v);
        }
        // An explicit duration replaces the lengths remembered when the burst option was left, so
        // OnDurOptClkd must not bring them back.
        mBurstLengths.clear();
    } else if (field == mUi->lineEdit_FreqHz) {
        // A single pulse has no frequency to set.
        if (!mUi->radio_Once->isChecked()) {
            // From here on f and period change together; forced records that the frequency is no
            // longer the one typed, so that the field is rewritten from the pattern.
            float f = v < LowestHz ? ForcedHz : v;
            bool forced = v < LowestHz;
            float period = 1000.0f / f;
            for (const StimItem& item : qAsConst(mSelectedItems)) {
                StimPattern* pattern = item.pattern ? *item.pattern : nullptr;
                if (!pattern)
                    continue;
                const float train = pattern->TrainLength();
                // The period is cut to the train: 2 Hz asks for 500 ms, and a train of 200 ms
                // makes it 200 ms, or 5 Hz. Later items are offered the shortened period too. An
                // excess within the slack is corrected without a message.
                if (period > train) {
                    if (period > train + PeriodSlackMs)
                        messages[ChannelKey(item)] << QStringLiteral("The period cannot be greater than the<br>"
                                                                     "train duration (%1 msec)")
                                                          .arg(Hz(double(train)));
                    f = 1000.0f / train;
                    forced = true;
                    period = train;
                }
                // The pattern may settle on a longer period than asked. The field then shows the
                // pattern's own frequency, and the message appears once the difference exceeds the
                // slack.
                const float taken = pattern->SetPeriod(period);
                if (taken > period) {
                    forced = true;
                    if (taken > period + PeriodSlackMs)
                        messages[ChannelKey(item)] << QStringLiteral("The frequency entered is invalid");
                    SyncFreqField(pattern);
                } else if (forced) {
                    SyncFreqField(pattern);
                }
            }
            // Kept because the field may be blank when the selected patterns differ. It holds the
            // entry after the corrections for low values and short trains.
            mUi->lineEdit_FreqHz->setProperty(qPrintable(PRP_HiddenVal), f);
        }
    } else {
        // Amplitudes go to the step of the selected front ends.
        if (!field->property(PRP_RangeLbls).isValid())
            SetFieldText(field, General(Quantised(double(v), double(mStepSize))), false);
        // The first item decides whether the field goes to the biphasic handling; items of another
        // kind further down the list are skipped there one by one.
        StimPattern* first = mSelectedItems.first().pattern ? *mSelectedItems.first().pattern : nullptr;
        if (first && first->TypeID(&mPatternHelper) == Stim::TypeBiPhasic)
            HandleRizavParamChng(field);
    }

    bool mismatch = false;
    // Checked after writing and for whichever field was edited, since a new period, train or phase
    // can each upset the match. The button hides again as soon as no selected pattern is off.
    for (const StimItem& item : qAsConst(mSelectedItems)) {
        StimPattern* pattern = item.pattern ? *item.pattern : nullptr;
        if (pattern && pattern->TrainPeriodMismatch(Stim::Magnitude) > TrainMismatchMs) {
            messages[ChannelKey(item)] << MismatchText;
            mismatch = true;
        }
    }
    mUi->btn_FreqWrn->setVisible(mismatch);

    if (!messages.isEmpty()) {
        QString text = QStringLiteral("WARNING:<br>");
        for (auto m = messages.cbegin(); m != messages.cend(); ++m) {
            // Each channel's messages run from the last collected to the first, so the mismatch
            // note stands before the correction that may have caused it.
            text += QStringLiteral("%1 ").arg(m.key());
            for (int i = m.value().size() - 1; i >= 0; --i)
                text += QStringLiteral("%1<br>").arg(m.value().at(i));
        }
        // The line holds one text, so these warnings replace a message that a range check or a
        // phase edit showed earlier in the same entry.
        ShowFormMsg(text, FormMsgMs);
    }

    // The patterns have the last word: the form is filled from them, then the dial follows the
    // field's final text. The pending flag is cleared after both, because text written meanwhile
    // may have set it.
    HandlePatternsChngd();
    if (field == mDialTarget)
        SyncDial(field);
    mEditPending = false;
}

// Writes one phase parameter into each selected biphasic pattern and compares what was asked with
// what the pattern took. A difference is explained in the message line and shown in the field.
void StimEditUI::HandleRizavParamChng(QLineEdit* field)
{
    // Read again instead of passed in, because the caller has since rewritten an amplitude to a
    // whole number of steps.
    const float v = RangeCheckField(field);
    // A single pulse may lengthen its period to fit; a train may not.
    const bool grow = mUi->radio_Once->isChecked();
    // These four are in microseconds and follow the phase step. The offset is left out: it is
    // entered in milliseconds and is not quantised here.
    const bool isLength = field == mUi->lineEdit_RizavPh1Len || field == mUi->lineEdit_RizavPh2Len ||
                          field == mUi->lineEdit_RizavIPI || field == mUi->lineEdit_Exhaust;
    // A refused entry: the pattern holds what it held, and the line says why.
    const auto showRefusal = [this, field, v](const RizavPattern& pattern) {
        ShowFormMsg(QStringLiteral("%1: [%2]<br>%3.<br>The last valid value was kept.")
                        .arg(field->property(PRP_FieldName).toString(), General(double(v)), RefusalReason(pattern)),
                    FormMsgMs);
    };
    for (const StimItem& item : qAsConst(mSelectedItems)) {
        RizavPattern* pattern = Rizav(item, &mPatternHelper);
        if (!pattern)
            continue;
        // Taken before the edit, since comparing them afterwards is how a neighbour moved by the
        // pattern is noticed.
        const float offsetBefore = pattern->PhaseLen(0);
        const float ipiBefore = pattern->IPI();
        const float exhaustBefore = pattern->Exhaust();
        const QString ampMessage = AmpLimitText.arg(General(double(mCache->ChannelStimStep(item.channel))),
                                                    General(double(mCache->ChannelStimAmpMax(item.channel))));
        // Each branch sets taken from the pattern's answer. Where it ends up different from
        // requested, the field is rewritten with the taken value at the end of the loop.
        float requested = v;
        float taken = v;
        if (field == mUi->lineEdit_RizavOffset) {
            const float fitted = pattern->SetOffset(v, grow);
            if (v > fitted) {
                // The lengths are in microseconds and the message in milliseconds: phases of 200
                // and 200 with an interval of 100 read as 0.50.
                const double waveform =
                    double(pattern->Phase1Len() + pattern->IPI() + pattern->Phase2Len()) / 1000.0;
                ShowFormMsg(QStringLiteral("Given the current period of %1 msec<br>and waveform of %2 msec, the<br>"
                                           "offset must be %3 msec or less<br>.")
                                .arg(QString::number(std::trunc(double(pattern->Period())), 'f', 0),
                                     QString::number(waveform, 'f', 2),
                                     QString::number(double(pattern->MaxOffset()) / 1000.0, 'f', 2)),
                            FormMsgMs);
                // The frequency is refreshed along with the offset, because a single pulse is
                // allowed to lengthen its period for the edit.
                SyncField(mUi->lineEdit_RizavOffset, pattern);
                SyncField(mUi->lineEdit_FreqHz, pattern);
            }
            taken = pattern->Offset();
        } else if (field == mUi->lineEdit_RizavPh1Amp || field == mUi->lineEdit_RizavPh2Amp) {
            if (field == mUi->lineEdit_RizavPh1Amp) {
                pattern->SetPhase1Amp(v);
                taken = pattern->Phase1Amp();
            } else {
                pattern->SetPhase2Amp(v);
                taken = pattern->Phase2Amp();
            }
            // A refusal is reported ahead of the limit. Otherwise the signs matter: 120 taken as
            // 100 and -120 taken as -100 both mean the channel's maximum was exceeded.
            if (pattern->LastRefusal() != RizavPattern::Taken)
                showRefusal(*pattern);
            else if ((v >= 0.0f && v > taken) || (v < 0.0f && v < taken))
                ShowFormMsg(ampMessage, FormMsgMs);
        } else if (isLength) {
            // A phase step of 0 means no quantising. With 33.33 us, an entry of 110 becomes three
            // steps, 99.99 us, and the note about increments follows if the pattern takes it.
            const float q = mPhaseStepSize != 0.0f ? float(Quantised(double(v), double(mPhaseStepSize))) : v;
            float length = 0.0f;
            if (field == mUi->lineEdit_RizavPh1Len)
                length = pattern->SetPhase1Len(q, grow);
            else if (field == mUi->lineEdit_RizavPh2Len)
                length = pattern->SetPhase2Len(q, grow);
            else if (field == mUi->lineEdit_RizavIPI)
                length = pattern->SetIPI(q, grow);
            else
                length = pattern->SetExhaustLen(q, grow);
            // Compared and shown in whole microseconds, while requested keeps the fraction. A
            // quantised 99.99 thus differs from the whole number taken, and the field is rewritten
            // as a whole number.
            taken = float(Whole(double(length)));
            requested = q;
            if (pattern->LastRefusal() != RizavPattern::Taken) {
                showRefusal(*pattern);
            } else if (taken != v && mPhaseStepSize != 0.0f) {
                const QString text = field == mUi->lineEdit_Exhaust
                                         ? QStringLiteral("Note: stimulation phase, IP interval and<br>exhaust "
                                                          "durations must be increments<br>of %1 us<br>")
                                         : QStringLiteral("Note: stimulation phase and IP interval<br>durations "
                                                          "must be increments<br>of %1 us<br>");
                ShowFormMsg(text.arg(General(double(mPhaseStepSize))), FormMsgMs);
            } else if (taken != float(Whole(double(q)))) {
                // With a phase step of 0, q is the entry itself, so a difference at this point
                // comes from the pattern's own setter.
                ShowFormMsg(QStringLiteral("%1: [%2] was moved<br>to %3 us, the nearest the<br>stimulator's ticks "
                                           "can time.")
                                .arg(field->property(PRP_FieldName).toString(), General(double(v)),
                                     WholeText(double(length))),
                            FormMsgMs);
            }
        } else {
            continue;
        }
        // The pattern's repair may move the interval or the offset onto the
        // tick grid to make room for the edit: never without a word.
        if (pattern->LastRefusal() == RizavPattern::Taken) {
            // One moved neighbour is named, looked for in the order exhaust, interval, offset, and
            // its message replaces one shown above. The edited field is left out, as its own
            // change is expected.
            if (field != mUi->lineEdit_Exhaust && pattern->Exhaust() != exhaustBefore)
                ShowFormMsg(QStringLiteral("%1 was moved to %2 us<br>so that the stimulator's ticks<br>can time "
                                           "its fast settle.")
                                .arg(mUi->lineEdit_Exhaust->property(PRP_FieldName).toString(),
                                     WholeText(double(pattern->Exhaust()))),
                            FormMsgMs);
            else if (field != mUi->lineEdit_RizavIPI && pattern->IPI() != ipiBefore)
                ShowFormMsg(QStringLiteral("%1 was moved to %2 us<br>so that the stimulator's ticks<br>can time "
                                           "the phases.")
                                .arg(mUi->lineEdit_RizavIPI->property(PRP_FieldName).toString(),
                                     WholeText(double(pattern->IPI()))),
                            FormMsgMs);
            else if (field != mUi->lineEdit_RizavOffset && pattern->PhaseLen(0) != offsetBefore)
                ShowFormMsg(QStringLiteral("%1 was moved to %2 msec<br>so that the stimulator's ticks<br>can time "
                                           "the phases.")
                                .arg(mUi->lineEdit_RizavOffset->property(PRP_FieldName).toString(),
                                     General(double(pattern->Offset()))),
                            FormMsgMs);
        }
        // What the pattern refused shows at once; the form sync of the
        // calling edit then shows the final values.
        if (taken != requested)
            SetFieldText(field, WholeText(double(taken)), false);
    }
}

// ---- Duration options and charge balance ----

void StimEditUI::OnDurOptClkd(QAbstractButton* button)
{
    if (!button)
        return;
    QLineEdit* const burst = mUi->lineEdit_BurstLen;
    if (button != mUi->radio_Burst) {
        // Done before the loop below overwrites the train lengths, and only when burst was the
        // option being left: the length of a single or continuous train is no burst to return to.
        if (mLastDurOpt == mUi->radio_Burst)
            for (const StimItem& item : qAsConst(mSelectedItems))
                if (item.pattern && *item.pattern)
                    mBurstLengths.insert(*item.pattern, (*item.pattern)->TrainLength());
        if (button == mUi->radio_Once) {
            mFreqSyncFlag = false;
            mBurstSyncFlag = false;
        }
    }
    for (const StimItem& item : qAsConst(mSelectedItems)) {
        StimPattern* pattern = item.pattern ? *item.pattern : nullptr;
        if (!pattern)
            continue;
        // A positive duration in the field goes to every selected pattern. The negated test also
        // catches a value that is not a number.
        float d = Entry(burst->text());
        if (!(d > 0.0f)) {
            // Without a usable text each pattern gets its remembered length back, or one period if
            // none was kept. A blank field stays blank, so patterns with different bursts keep
            // their differences.
            d = mBurstLengths.value(pattern, pattern->Period());
            // Written with its handler connected: it applies to all the
            // selected patterns unless the user is typing in it.
            if (!burst->text().isEmpty())
                burst->setText(General(double(d)));
        }
        // The option is stored purely as a train length: one period for a single pulse, FLT_MAX
        // for a continuous train. No separate flag is set on the pattern.
        if (button == mUi->radio_Once)
            pattern->SetTrainLength(pattern->Period());
        else if (button == mUi->radio_Contin)
            pattern->SetTrainLength(FLT_MAX);
        else if (button == mUi->radio_Burst)
            pattern->SetTrainLength(d);
    }
    // Comes after the loop, so the patterns hold their burst lengths before the dial is set up and
    // possibly cuts the value to its range.
    if (button == mUi->radio_Burst)
        SetDialTarget(burst);
    UpdateDurationForm();
    // Updated last, since the test at the top needs the option that was active before this click.
    mLastDurOpt = button;
}

// Sets the balance mode on the selected biphasic patterns. Patterns of another kind are passed
// over, and one that fails the cast is logged and skipped.
void StimEditUI::OnChrgBalOptChng(int opt)
{
    for (const StimItem& item : qAsConst(mSelectedItems)) {
        StimPattern* pattern = item.pattern ? *item.pattern : nullptr;
        if (!pattern || pattern->TypeID(&mPatternHelper) != Stim::TypeBiPhasic)
            continue;
        auto* rizav = dynamic_cast<RizavPattern*>(pattern);
        if (!rizav) {
            VexaLogger::Log(int(gAppID), VexaLogger::LOG_ERROR, QStringLiteral("StimPattern* is not a RizavPattern*"),
                            QStringLiteral("void StimEditUI::OnChrgBalOptChng(int)"), false);
            continue;
        }
        // The setter's outcome is read from the mode: still the old one although another was asked
        // for means it was refused. The range test on opt also guards the lookup of the option's
        // name.
        const int before = rizav->BalanceMode();
        rizav->SetChargeBalanceMode(opt);
        // A balance the phases cannot take leaves the mode as it was.
        if (opt >= 0 && opt <= RizavPattern::MaxBalanceMode && opt != before && rizav->BalanceMode() == before)
            ShowFormMsg(QStringLiteral("The balance %1 cannot be made:<br>the second phase %2.<br>The balance stays %3.")
                            .arg(QString::fromLatin1(RizavPattern::ChargeBalanceOpts()[size_t(opt)].c_str()),
                                 RefusalReason(*rizav),
                                 QString::fromLatin1(RizavPattern::ChargeBalanceOpts()[size_t(before)].c_str())),
                        FormMsgMs);
    }
    // Option 0 leaves the second phase free. With another option it is derived from the first, so
    // its fields are locked and the link picture shows the tie.
    mUi->lineEdit_RizavPh2Amp->setEnabled(opt == 0);
    mUi->lineEdit_RizavPh2Len->setEnabled(opt == 0);
    mUi->label_PhaseLink->setPixmap(QPixmap(opt != 0 ? QStringLiteral(":/corvane_global/gfx-common-link2.png")
                                                     : QStringLiteral(":/corvane_global/gfx-common-unlink2.png")));
    // The second phase follows the first now: the dial edits the first.
    if (mDialTarget == mUi->lineEdit_RizavPh2Amp)
        SetDialTarget(mUi->lineEdit_RizavPh1Amp);
    if (mDialTarget == mUi->lineEdit_RizavPh2Len)
        SetDialTarget(mUi->lineEdit_RizavPh1Len);
    HandlePatternsChngd();
}

// ---- The message line and the question box ----

void StimEditUI::ShowFormMsg(QString text, unsigned int ms)
{
    // Ten fade steps share the last quarter: 8000 ms waits 6000, then fades every 200 ms. Integer
    // arithmetic is enough for such durations.
    mMsgCountdown = 10;
    mMsgFadeStep = (ms - (3 * ms) / 4) / 10;
    // Sets the full colour again, because an earlier message may have left the label partly faded.
    mUi->label_WarningMsg->setStyleSheet(
        QStringLiteral("QLabel {   color: rgb(200, 131, 0);  font: 13px;  font-weight: bold;}"));
    mUi->label_WarningMsg->setText(text);
    // A message that scrolls in its place starts at its first line.
    if (mMsgScroll)
        mMsgScroll->verticalScrollBar()->setValue(0);
    // A coarse timer may fire up to 5 % early.
    QTimer::singleShot(int((3 * ms) / 4), Qt::PreciseTimer, this, &StimEditUI::FadeFormMsg);
}

void StimEditUI::FadeFormMsg()
{
    // The chain's end: after the tenth step the text is fully transparent, and the next call
    // removes it without starting another timer.
    if (mMsgCountdown == 0) {
        HideFormMsg();
        return;
    }
    // The countdown gives the opacity in tenths: at 8 the alpha is 204, at 0 it is 0.
    --mMsgCountdown;
    // Qt 5 takes an alpha only from rgba().
    mUi->label_WarningMsg->setStyleSheet(
        QStringLiteral("QLabel {   color: rgba(200, 131, 0, %1);  font: 13px;  font-weight: bold;}")
            .arg(QString::number(double(mMsgCountdown) / 10.0 * 255.0, 'f', 0)));
    QTimer::singleShot(int(mMsgFadeStep), Qt::PreciseTimer, this, &StimEditUI::FadeFormMsg);
}

void StimEditUI::HideFormMsg()
{
    // With the countdown at 0, a fade call still due just blanks the line again.
    mMsgFadeStep = 0;
    mMsgCountdown = 0;
    // Two blank lines rather than an empty text, so the label keeps the height of a short message.
    mUi->label_WarningMsg->setText(QStringLiteral(" <br> "));
}

// With accepted null this is a plain notice, and the message box supplies its own OK button.
// Otherwise it blocks until a choice is made and reports it through the pointer.
void StimEditUI::ShowFormDlg(QString text, QWidget*, bool* accepted, QString extraButton)
{
    QMessageBox box;
    box.setText(text);
    QList<QAbstractButton*> order;
    QAbstractButton* yes = nullptr;
    if (accepted) {
        // Cancel first: a box closed without a choice cancels.
        QAbstractButton* cancel = box.addButton(QMessageBox::Cancel);
        yes = extraButton.isEmpty() ? box.addButton(QMessageBox::Ok)
                                    : box.addButton(extraButton, QMessageBox::YesRole);
        // Cancel is the default, so pressing Enter does not confirm by accident. The cast holds
        // because addButton with a standard button creates a push button.
        box.setDefaultButton(static_cast<QPushButton*>(cancel));
        order << cancel << yes;
    }
    // Run through CorvanePrompt rather than directly on the box. The button list is handed to
    // Chosen in the order the buttons were added, and comparing its answer with yes treats other
    // outcomes as a cancel.
    const int code = CorvanePrompt::Current()->Exec(&box);
    if (accepted)
        *accepted = CorvanePrompt::Chosen(box, code, order) == yes;
}
