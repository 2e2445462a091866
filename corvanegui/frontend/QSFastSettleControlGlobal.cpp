// The "All" row of the fast-settle panel: what the front ends have in
// common, set for all of them through their own controls; the tool tips
// while a global duration is typed; the help buttons.
#include "QSFastSettleControl.h"

#include "CorvaneComboPopup.h"
#include "CorvaneVexaBoolControl.h"
#include "CorvaneVexaComboControl.h"
#include "CorvaneVexaFloatControl.h"
#include "CorvaneVexaTriggerControl.h"
#include "NumberFieldGuard.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "ui_QSFastSettleControl.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QHelpEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolTip>
#include <QTreeWidget>

#include <algorithm>
#include <cmath>

namespace {

const QString EnterTip = QStringLiteral("press ENTER to apply changes");

// Builds rich text: the title in bold brackets, then one paragraph per list entry. The strings go
// in unescaped, so a "<" or "&" in them would be read as markup.
QString HelpText(const QString& title, const QStringList& paragraphs)
{
    QString html = QStringLiteral("<p style=\"font-size:12pt;\"><b>[%1]</b></p>").arg(title);
    for (const QString& p : paragraphs)
        html += QStringLiteral("<p style=\"font-size:12pt;\">%1</p>").arg(p);
    return html;
}

// These three casts are unchecked at run time, so each list must hold a single kind of control:
// Combo for the source, type and stimulation lists, Float for the two duration lists, Bool for the
// at-limit list. A control put in the wrong list is undefined behaviour, not a null pointer.
CorvaneVexaComboControl* Combo(CorvaneVexaPropertyControl* c) { return static_cast<CorvaneVexaComboControl*>(c); }
CorvaneVexaFloatControl* Float(CorvaneVexaPropertyControl* c) { return static_cast<CorvaneVexaFloatControl*>(c); }
CorvaneVexaBoolControl* Bool(CorvaneVexaPropertyControl* c) { return static_cast<CorvaneVexaBoolControl*>(c); }

} // namespace

// Styles the "All" widgets, ties the two duration fields to their control lists, then creates the
// row and hands each widget to the tree in its column. The choices of the combos are filled
// separately, by FillGlobalChoice.
void QSFastSettleControl::SetupGlobalRow()
{
    const QString comboStyle = QStringLiteral("QComboBox { font-size: 9px; }");
    const QString editStyle = QStringLiteral("QLineEdit { font-size: 9px; }");
    for (QComboBox* c : {mGDigTrigChanCombo, mGDigTrigTypeCombo, mGStimTrigLocCombo}) {
        c->setStyleSheet(comboStyle);
        // Measured again once filled (a hint taken while empty is kept).
        c->setSizeAdjustPolicy(QComboBox::AdjustToContents);
        CorvaneComboPopup::FitToItems(c);
    }
    FixCellSize(mGDigTrigChanCombo, QSize(79, 18));
    FixCellSize(mGDigTrigTypeCombo, QSize(76, 18));
    FixCellSize(mGStimTrigLocCombo, QSize(100, 18));
    for (QLineEdit* e : {mGDigTrigDurEdit, mGStimDurEdit}) {
        e->setFixedSize(43, 15);
        e->setStyleSheet(editStyle);
        e->setAlignment(Qt::AlignCenter);
        e->setToolTip(EnterTip);
        e->setAttribute(Qt::WA_MacShowFocusRect, false);
    }
    // Index 0 is the digital duration and index 1 the stimulation one. The duration slots and the
    // guard accessors in the header rely on this order.
    SetupGlobalField(mGlobalFields[0], mGDigTrigDurEdit, &mDurationCtrls);
    SetupGlobalField(mGlobalFields[1], mGStimDurEdit, &mStimDurationCtrls);
    mGAutoTrigCheck->setTristate(true);
    mGAutoTrigCheck->setMaximumWidth(20);
    mGAutoTrigCheck->setToolTip(QStringLiteral("enable auto fast settle on all front ends"));
    mGManTrigButton->setFixedSize(45, 16);
    mGManTrigButton->setStyleSheet(QStringLiteral(
        "QPushButton{   font-size: 9px;   padding-left: 4px;   padding-right: 4px;   padding-top: 2px;   "
        "padding-bottom: 2px;  }"));
    mGManTrigButton->setToolTip(QStringLiteral("fast settle all front ends"));

    QTreeWidget* tree = mUi->tree_FEsWithFS;
    // FrontEndName looks the front ends up as children of top-level item 0, so this item has to be
    // the first one added to the tree.
    auto* all = new QTreeWidgetItem(tree, QStringList{QStringLiteral("All")});
    all->setSizeHint(ColName, QSize(130, 24));
    QFont font = tree->font();
    font.setPointSize(10);
    all->setFont(ColName, font);
    tree->setItemWidget(all, ColSource, NewContainer(mGDigTrigChanCombo));
    tree->setItemWidget(all, ColType, NewContainer(mGDigTrigTypeCombo));
    tree->setItemWidget(all, ColDuration, NewContainer(mGDigTrigDurEdit));
    tree->setItemWidget(all, ColStim, NewContainer(mGStimTrigLocCombo));
    tree->setItemWidget(all, ColStimDuration, NewContainer(mGStimDurEdit));
    // The extra holder centres the check box; its layout has no margins or spacing, so the small
    // box is not pushed out of the narrow column.
    auto* checkHolder = new QWidget;
    auto* checkLayout = new QHBoxLayout(checkHolder);
    checkLayout->setSpacing(0);
    checkLayout->setContentsMargins(0, 0, 0, 0);
    checkLayout->addWidget(mGAutoTrigCheck, 0, Qt::AlignHCenter);
    mGAutoTrigCheck->show();
    tree->setItemWidget(all, ColAuto, NewContainer(checkHolder));
    tree->setItemWidget(all, ColManual, NewContainer(mGManTrigButton));

    // These texts serve twice: as hover tips, and as what OnTrigHelpClicked shows when the button
    // is pressed.
    mUi->btn_DigTrigHelp->setToolTip(HelpText(
        QStringLiteral("Digitally Triggered Fast Settle"),
        {QStringLiteral("A high or low level on a digital input makes all channels of a front end fast settle, so "
                        "that they recover quickly after a transient high-voltage input such as a stimulation pulse "
                        "or a rapid movement of the front end."),
         QStringLiteral("While the input is at its triggered level the electrode signals are blanked (set to 0); "
                        "after it returns to its former level they are fast settled for the time in the duration "
                        "field.")}));
    mUi->btn_StimTrigHelp->setToolTip(HelpText(
        QStringLiteral("Stimulation Triggered Fast Settle"),
        {QStringLiteral("The instrument fast settles all channels of the front end every time stimulation occurs "
                        "within the sources chosen in the 'Stim Location' combo box."),
         QStringLiteral("The channels are settled while a stimulation pulse is active and for the time in the "
                        "'Duration' field after it, not between pulses.")}));
    mUi->btn_OtherTrigHelp->setToolTip(
        HelpText(QStringLiteral("Automatic Fast Settle"),
                 {QStringLiteral("When enabled, the instrument settles all channels of a front end when any one of "
                                 "them reaches saturation."),
                  QStringLiteral("Warning: a channel that saturates often (a disconnected one, for instance) makes "
                                 "the front end settle often and compromises the recording of its good channels."),
                  QStringLiteral("The duration is the digital fast settle time.")})
        + HelpText(QStringLiteral("Manually Triggered Fast Settle"),
                   {QStringLiteral("The button fast settles the corresponding front end, again for the digital fast "
                                   "settle time.")}));
}

// Detaches or attaches the slot of the "All" check box, so that code can set the box without this
// counting as a user's click. UniqueConnection makes a repeated call with true harmless: the slot
// still runs once per change.
void QSFastSettleControl::SetAutoConnected(bool on)
{
    if (on)
        connect(mGAutoTrigCheck, &QCheckBox::stateChanged, this, &QSFastSettleControl::OnGAutoTrigChanged,
                Qt::UniqueConnection);
    else
        disconnect(mGAutoTrigCheck, &QCheckBox::stateChanged, this, &QSFastSettleControl::OnGAutoTrigChanged);
}

// Items are appended without clearing the combo, so this is meant to run once per combo. Texts
// that several front ends share are listed once.
void QSFastSettleControl::FillGlobalChoice(QComboBox* combo, const QStringList& gathered)
{
    QStringList texts = gathered;
    texts.removeDuplicates();
    // MultiOption must stay at index 0: UpdateGlobalCtrls selects that index when the front ends
    // differ.
    combo->addItem(MultiOption);
    combo->addItems(texts);
    // Sized when it was empty: as wide as its longest item now.
    FixCellSize(combo, combo->minimumSize());
}

// Recomputes the whole "All" row from the values the front ends' controls hold now; nothing typed
// or chosen in the row itself is used.
void QSFastSettleControl::UpdateGlobalCtrls()
{
    struct Choice
    {
        QComboBox* combo;
        const QList<CorvaneVexaPropertyControl*>* ctrls;
        // Whether the combo is greyed out once all its front ends' controls are disabled. The
        // source combo is left enabled whatever their state.
        bool lockable;
    };
    const Choice choices[] = {{mGDigTrigChanCombo, &mSourceCtrls, false},
                              {mGDigTrigTypeCombo, &mTypeCtrls, true},
                              {mGStimTrigLocCombo, &mStimCtrls, true}};
    for (const Choice& c : choices) {
        QStringList texts;
        int disabled = 0;
        for (CorvaneVexaPropertyControl* ctrl : *c.ctrls) {
            texts << Combo(ctrl)->CurrentItemText();
            if (!ctrl->isEnabled())
                ++disabled;
        }
        texts.removeDuplicates();
        // One enabled control is enough to keep the combo usable. An empty list gives 0 != 0, so
        // the combo is disabled then.
        if (c.lockable)
            c.combo->setEnabled(disabled != c.ctrls->size());
        // One distinct text means the front ends agree, and that item is selected. Texts A, A, B
        // leave two after removing duplicates, so index 0, the MultiOption entry, is shown; an
        // empty list ends there too.
        c.combo->setCurrentIndex(texts.size() == 1 ? c.combo->findText(texts.first(), Qt::MatchExactly | Qt::MatchCaseSensitive) : 0);
    }

    for (GlobalField& f : mGlobalFields)
        UpdateGlobalField(f);

    int on = 0;
    for (CorvaneVexaPropertyControl* ctrl : qAsConst(mAtLimitCtrls))
        if (Bool(ctrl)->Value())
            ++on;
    // Without this, setCheckState would emit stateChanged and OnGAutoTrigChanged would send a new
    // setting to the front ends merely because the display was refreshed.
    SetAutoConnected(false);
    // Testing for zero first makes an empty list show unchecked. With four front ends, 0 on is
    // unchecked, 1 to 3 is partial and 4 is checked.
    mGAutoTrigCheck->setCheckState(on == 0 ? Qt::Unchecked
                                           : on == mAtLimitCtrls.size() ? Qt::Checked : Qt::PartiallyChecked);
    SetAutoConnected(true);
}

// Common path of the three "All" combos: a real choice goes to each front end's control.
void QSFastSettleControl::ApplyChoice(QComboBox* combo, const QList<CorvaneVexaPropertyControl*>& ctrls)
{
    // A copy is taken up front, so a refresh of the combo while the controls are being set cannot
    // change what the later ones receive.
    const QString text = combo->currentText();
    // The "differs" entry is no value to send. Choosing it puts the row back to what the front
    // ends hold and, for the stimulation combo, refreshes the custom location editor as well.
    if (text.contains(MultiOption, Qt::CaseSensitive)) {
        UpdateGlobalCtrls();
        if (combo == mGStimTrigLocCombo)
            UpdateCustomFastSettleLocation();
        return;
    }
    for (CorvaneVexaPropertyControl* ctrl : ctrls)
        Combo(ctrl)->SetCurrentItem(text);
}

void QSFastSettleControl::OnGDigTrigChanCurrIdxChng() { ApplyChoice(mGDigTrigChanCombo, mSourceCtrls); }
void QSFastSettleControl::OnGDigTrigTypeCurrIdxChng() { ApplyChoice(mGDigTrigTypeCombo, mTypeCtrls); }
void QSFastSettleControl::OnGStimTrigLocCurrIdxChng() { ApplyChoice(mGStimTrigLocCombo, mStimCtrls); }

// The field is captured by reference in the guard's callback, so f must live as long as the guard.
// The elements of mGlobalFields qualify, being members of the panel; a local GlobalField would
// not.
void QSFastSettleControl::SetupGlobalField(GlobalField& f, QLineEdit* edit,
                                           const QList<CorvaneVexaPropertyControl*>* ctrls)
{
    f.edit = edit;
    f.ctrls = ctrls;
    // Return applies; a loss of focus does not.
    f.guard = new NumberFieldGuard(edit, NumberEntry::Real, NumberFieldGuard::FocusOutDrops,
                                   [this, &f] { UpdateGlobalField(f); }, this);
    // The text is read when the guard asks for it, not now. It is right only if UpdateGlobalField
    // has run before, since an empty field is taken to mean that the values differ.
    f.guard->SetKept([edit] {
        return edit->text().isEmpty() ? QStringLiteral(" The front ends keep different values.")
                                      : QStringLiteral(" The front ends keep %1.").arg(edit->text());
    });
    // The tool tip above the field says it too, as it does while typing.
    connect(f.guard, &NumberFieldGuard::Refused, edit, [edit] { edit->setToolTip(QStringLiteral("Invalid input.")); });
}

void QSFastSettleControl::UpdateGlobalField(GlobalField& f)
{
    QList<float> values;
    int disabled = 0;
    // What every front end takes: the overlap of their ranges (their
    // union when they share none: the instruments then decide).
    double low = 0.0, high = 0.0, lowest = 0.0, highest = 0.0;
    for (int i = 0; i < f.ctrls->size(); ++i) {
        const CorvaneVexaFloatControl* ctrl = Float(f.ctrls->at(i));
        // The comparison is on the exact floats, not on the displayed text: 1.001 and 1.002 count
        // as different and leave the field blank, though both would show as 1.00.
        if (!values.contains(ctrl->Value()))
            values << ctrl->Value();
        if (!ctrl->ValueControl()->isEnabled())
            ++disabled;
        // Min and Max are put in order first, so a control that reports them swapped still gives a
        // proper interval.
        const double min = double(std::min(ctrl->Min(), ctrl->Max()));
        const double max = double(std::max(ctrl->Min(), ctrl->Max()));
        low = i == 0 ? min : std::max(low, min);
        high = i == 0 ? max : std::min(high, max);
        lowest = i == 0 ? min : std::min(lowest, min);
        highest = i == 0 ? max : std::max(highest, max);
    }
    // Ranges 0 to 10 and 2 to 20 overlap in 2 to 10. Ranges 0 to 1 and 5 to 9 give low 5 and high
    // 1, so the span 0 to 9 is used instead.
    if (low > high) {
        low = lowest;
        high = highest;
    }
    // A limit shown with two decimals is taken as typed.
    f.guard->SetRange(low, high, 1e-6 * std::max(std::fabs(low), std::fabs(high)));
    // Being disabled wins over the values: the field then reads 0.00 whatever the controls hold.
    // An empty list also counts as all disabled.
    const bool allDisabled = disabled == f.ctrls->size();
    f.edit->setEnabled(!allDisabled);
    if (allDisabled)
        f.edit->setText(QStringLiteral("0.00"));
    else if (values.size() == 1)
        f.edit->setText(QString::number(double(values.first()), 'f', 2));
    else
        f.edit->clear();
}

// Relies on the position of a control in its list being the row of its front end under "All". A
// control that is not in the list, or has no such row, yields an empty string.
QString QSFastSettleControl::FrontEndName(const QList<CorvaneVexaPropertyControl*>& ctrls,
                                          CorvaneVexaPropertyControl* ctrl) const
{
    const QTreeWidgetItem* all = mUi->tree_FEsWithFS->topLevelItem(0);
    const int row = ctrls.indexOf(ctrl);
    return all && row >= 0 && row < all->childCount() ? all->child(row)->text(ColName) : QString();
}

// Collects the outcomes of a duration sent from the "All" row. The user is told once, after the
// last awaited control has ended, and only if at least one failed; full success stays silent.
void QSFastSettleControl::OnFrontEndRequestEnded(CorvaneVexaPropertyControl* ctrl, bool answered, bool taken)
{
    for (GlobalField& f : mGlobalFields) {
        // A control that is not awaited was changed in its own row, or belongs to the other
        // duration field, and is no concern of this one.
        if (!f.waiting.removeOne(ctrl))
            continue;
        if (!answered || !taken)
            f.failed << QStringLiteral("%1 %2").arg(FrontEndName(*f.ctrls, ctrl),
                                                    answered ? QStringLiteral("refused it")
                                                             : QStringLiteral("did not answer"));
        if (f.waiting.isEmpty() && !f.failed.isEmpty()) {
            // The row shows what the front ends hold (each control took its
            // copy from the cache again, or has the refusal's answer).
            UpdateGlobalField(f);
            // KeptText describes the field's present text, so the refresh above has to come first;
            // otherwise the message would name the requested value as the one kept.
            f.guard->Tell(QStringLiteral("%1 was not taken everywhere: %2.")
                              .arg(f.requested, f.failed.join(QStringLiteral(", "))) +
                          f.guard->KeptText());
            f.failed.clear();
        }
    }
}

// Runs while the user types: nothing is sent, only the tip is changed. The mode tells
// ShowDurationToolTip which field to show it on: 1 digital, 2 stimulation, 0 none.
void QSFastSettleControl::DurationEdited(GlobalField& f, int mode)
{
    f.edit->setToolTip(f.guard->Judge().IsTaken() ? QStringLiteral("Press ENTER to apply changes")
                                                  : QStringLiteral("Invalid input"));
    mDurToolTipMode = mode;
}

void QSFastSettleControl::DurationEntered(GlobalField& f)
{
    // The guard lets only a taken entry through to here.
    const NumberEntry entry = f.guard->Judge();
    if (!entry.IsTaken()) {
        f.edit->setToolTip(QStringLiteral("Invalid input."));
        return;
    }
    const float v = float(entry.value);
    // The record of the previous entry is dropped before sending, so its failures do not show up
    // in the message about this one.
    f.waiting.clear();
    f.failed.clear();
    f.requested = QString::number(double(v), 'f', 2);
    // Only controls that return true are awaited. Adding one that returned false could keep the
    // waiting list from emptying, and the failure message would then not appear.
    for (CorvaneVexaPropertyControl* ctrl : *f.ctrls)
        if (Float(ctrl)->EnterDisplayedValue(v))
            f.waiting << ctrl;
    // Field and message show two decimals while the controls receive v itself: a taken value of
    // 1.234 is sent as such and displayed as 1.23.
    f.edit->setText(f.requested);
    mDurToolTipMode = 0;
}

void QSFastSettleControl::OnGDigTrigDurTextEdited() { DurationEdited(mGlobalFields[0], 1); }
void QSFastSettleControl::OnGStimDurTextEdited() { DurationEdited(mGlobalFields[1], 2); }
void QSFastSettleControl::OnGDigTrigDurReturnPressed() { DurationEntered(mGlobalFields[0]); }
void QSFastSettleControl::OnGStimTrigDurReturnPressed() { DurationEntered(mGlobalFields[1]); }

// Shows the tip without the mouse resting on the field, by sending it a help event placed at its
// right edge, one field height above its top.
void QSFastSettleControl::ShowDurationToolTip()
{
    if (mDurToolTipMode == 0)
        return;
    QLineEdit* field = mDurToolTipMode == 1 ? mGDigTrigDurEdit : mGStimDurEdit;
    QHelpEvent* event = CorvaneControl::ToolTipEvent(QPoint(field->width(), -field->height()), field);
    QApplication::sendEvent(field, event);
    // sendEvent delivers at once and does not take ownership of the event, so it is freed here.
    delete event;
}

// The new check state is ignored, because a click on a tristate box steps through the partial
// state, which is no setting to send. The direction comes from the front ends instead.
void QSFastSettleControl::OnGAutoTrigChanged(int)
{
    SetAutoConnected(false);
    const int n = mAtLimitCtrls.size();
    int k = 0;
    for (CorvaneVexaPropertyControl* ctrl : qAsConst(mAtLimitCtrls))
        if (Bool(ctrl)->Value())
            ++k;
    // Switches off only when all are on: with 2 of 4 on the click turns all on, with 4 of 4 it
    // turns all off. The k != 0 term makes an empty list give true.
    const bool value = !(k == n && k != 0);
    for (CorvaneVexaPropertyControl* ctrl : qAsConst(mAtLimitCtrls))
        Bool(ctrl)->OnBoolControlToggled(value);
    // Replaces whatever state the click left in the box, possibly the partial one, by the setting
    // just requested. The slot is detached at the start so that this call does not start another
    // round.
    mGAutoTrigCheck->setCheckState(value ? Qt::Checked : Qt::Unchecked);
    SetAutoConnected(true);
}

// Pushes the trigger of each front end in row order; these are separate triggers, not one
// simultaneous command.
void QSFastSettleControl::OnGManTrigClicked()
{
    for (CorvaneVexaPropertyControl* ctrl : qAsConst(mTriggerCtrls))
        static_cast<CorvaneVexaTriggerControl*>(ctrl)->OnTriggerPushed();
}

// One slot serves the help buttons and finds the one pressed through sender(), so it works only
// when called by a signal. A direct call, or a sender that is not a QPushButton, is logged and
// shows nothing.
void QSFastSettleControl::OnTrigHelpClicked()
{
    auto* button = qobject_cast<QPushButton*>(sender());
    if (!button) {
        VexaLogger::Log(int(gAppID), 2, tr("object was not of expected type"),
                        QStringLiteral("void QSFastSettleControl::OnTrigHelpClicked()"), false);
        return;
    }
    QToolTip::showText(button->mapToGlobal(QPoint(button->width(), -button->height())), button->toolTip());
}
