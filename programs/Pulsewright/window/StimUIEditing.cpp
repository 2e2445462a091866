// The stimulation window's editing flow (patterns of the selected channels,
// the score's patterns, the selections of browser, editor and score kept in
// step), its two tool strips, the score's status line and the play lock.
#include "StimUI.h"

#include "StimEditGL.h"
#include "StimEditUI.h"
#include "StimEditView.h"
#include "StimFileBrowser.h"
#include "StimHardwareBrowser.h"
#include "StimPattern.h"
#include "StimPlayer.h"
#include "StimScoreGL.h"
#include "StimScoreUI.h"
#include "StimScoreView.h"
#include "CorvanePrompt.h"
#include "VexaClient.h"
#include "ui_StimUI.h"

#include <QMessageBox>
#include <QSettings>

#include <algorithm>

// ---------------------------------------------------------------------------
// Selections

QList<StimItem> StimUI::EditSelection() const
{
    // Any missing link in the chain (editor, preview, GL view) gives an empty list, so callers can
    // loop over or test the result without checks of their own.
    const StimEditView* view = mEditUI ? mEditUI->Preview() : nullptr;
    return view && view->GL() ? view->GL()->SelectedItems() : QList<StimItem>();
}

QList<StimItem> StimUI::ScoreSelection() const
{
    const StimScoreView* view = mScoreUI ? mScoreUI->View() : nullptr;
    return view && view->GL() ? view->GL()->SelectedItems() : QList<StimItem>();
}

UIntList StimUI::ScoreSelectedLines() const
{
    const StimScoreView* view = mScoreUI ? mScoreUI->View() : nullptr;
    return view && view->GL() ? UIntList(view->GL()->SelectedLines()) : UIntList();
}

// Turns hardware addresses into editor items, one for each channel in the bank's answer. The
// result follows the map's ascending channel order, not the order of the argument.
QList<StimItem> StimUI::GetItems(QList<unsigned int> channels, bool create)
{
    QList<unsigned int> kept;
    // An address with a zero low byte names no single channel and is dropped: 0x01020000 goes,
    // 0x01020003 stays.
    for (unsigned int c : channels)
        if (c & 0xFF)
            kept << c;
    const QMap<unsigned int, StimPattern**> latest = mPatternBank.LatestPatterns(kept, create, true);
    QList<StimItem> items;
    for (auto it = latest.cbegin(); it != latest.cend(); ++it)
        items << StimItem(it.key(), it.value());
    return items;
}

void StimUI::OnHardwareSelected(UIntList addresses)
{
    const float step = mEditUI->SetItems(GetItems(addresses, true));
    // Written as a negation so that a NaN step also counts as no usable step. In that case the
    // browser's selection is emptied, provided it has channels; otherwise the bank tidies its
    // temporary patterns by the channels the editor now holds.
    if (!(step > 0) && mHwBrowser->SelectedChannelCount() > 0)
        mHwBrowser->SelectHardware(UIntList(), true);
    else
        mPatternBank.DeleteTemps(mEditUI->Channels(), true);
    UpdateUI();
}

void StimUI::OnHardwareSelected(quint32 address)
{
    // Stays null for an address whose low byte is zero; the editor is then given an item without a
    // pattern.
    StimPattern** handle = nullptr;
    if (address & 0xFF) {
        handle = mPatternBank.LatestPattern(address, true, true);
        if (handle && *handle)
            (*handle)->SetAmpStepSize(mEditUI->StimStep(address), true);
    }
    mEditUI->SetItem(StimItem(address, handle));
    UpdateUI();
}

void StimUI::AddPatterns()
{
    QList<StimItem> added;
    // The selection is taken once, before the first pattern is added, so patterns made here cannot
    // extend the loop. Two selected patterns of one channel lead to two new ones.
    for (const StimItem& item : EditSelection()) {
        const unsigned int c = item.channel;
        StimPattern** handle = mPatternBank.New(c, Stim::TypeBiPhasic, false);
        if (handle) {
            added << StimItem(c, handle);
            if (*handle)
                (*handle)->SetAmpStepSize(mEditUI->StimStep(c), true);
        }
        // A handle is a pointer to a pattern pointer, and either level may be null, hence the
        // double test before the touch.
        for (StimPattern** h : mPatternBank.Patterns(c))
            if (h && *h)
                (*h)->Touch();
    }
    // Emitted after the loop, when the whole batch is in the bank. The editor gets the new items
    // next, and they must be in it before they can be selected.
    emit mPatternBank.Modified();
    mEditUI->AddItems(added);
    mEditUI->SelectItems(added);
    UpdateUI();
}

void StimUI::DelPatterns()
{
    // A copy is taken because RemoveItems below changes the editor's selection, while the loop
    // still has to know which patterns to delete.
    const QList<StimItem> selection = EditSelection();
    {
        // The cut lasts for this block only. Without it, the editor's selection change would be
        // passed on to the score while the patterns are half removed.
        const Suspended cut(this, Wires::EditSelection);
        mEditUI->RemoveItems(selection);
    }
    QList<StimItem> show;
    UIntList emptied;
    for (const StimItem& item : selection) {
        // The score lets go of the pattern before the bank deletes it, so the score is not left
        // holding a handle to a deleted pattern.
        mScore.Remove(item.channel, item.pattern, false);
        mPatternBank.Delete(item.pattern, false);
        if (StimPattern** latest = mPatternBank.LatestPattern(item.channel, false, false))
            show << StimItem(item.channel, latest);
        else
            emptied << item.channel;
    }
    emit mScore.Modified();
    emit mPatternBank.Modified();
    if (!emptied.isEmpty()) {
        // These channels have no pattern left and are deselected in the browser. With the
        // browser's wiring cut, this does not come back as a hardware selection, which would
        // create patterns for the channels still selected.
        const Suspended cut(this, Wires::Browser);
        mHwBrowser->SetHardwareSelected(emptied, false, false);
    }
    if (!show.isEmpty()) {
        mEditUI->AddItems(show);
        mEditUI->SelectItems(show);
    }
    const QList<StimItem> items = mEditUI->Items();
    if (!items.isEmpty()) {
        if (items.first().pattern && *items.first().pattern)
            (*items.first().pattern)->Touch();
        // If the editor still holds items, one of them ends up selected: the first is the fallback
        // when nothing else is.
        if (EditSelection().isEmpty())
            mEditUI->SelectItems({items.first()});
    }
    mEditUI->Update(false);
    if (!selection.isEmpty())
        UpdateUI();
}

void StimUI::OnClearAll()
{
    // With no score changes and no channel in the bank there is nothing to lose, so the question
    // is not asked.
    if (mScore.ChangeCount() == 0 && mPatternBank.ChannelCount() == 0)
        return;
    QMessageBox box;
    box.setWindowTitle(tr("Stim Warning"));
    box.setIconPixmap(QPixmap(WarnIconPath));
    box.setText(tr("All patterns currently defined will be deleted.<br>Proceed?"));
    box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
    box.setDefaultButton(QMessageBox::Cancel);
    if (CorvanePrompt::Current()->Exec(&box) != QMessageBox::Ok)
        return;
    // OnBankChng returns at once unless this flag is up or a configuration is loading. It must
    // therefore span both Clear calls, so that the editor and browser drop the deleted patterns.
    mClearingAll = true;
    mScore.Clear(true);
    mPatternBank.Clear(true);
    mClearingAll = false;
}

void StimUI::OnPrevPattern()
{
    ShiftViewedPattern(-1);
}

void StimUI::OnNextPattern()
{
    ShiftViewedPattern(1);
}

// Moves the editor to a neighbouring pattern of the same channel. It acts only when exactly one
// item with a pattern handle is selected, because with several there is no single position to step
// from.
void StimUI::ShiftViewedPattern(int step)
{
    const QList<StimItem> selection = EditSelection();
    if (selection.size() != 1 || !selection.first().pattern || !mPatternBank.Contains(selection.first().channel))
        return;
    const StimItem item = selection.first();
    const QList<StimPattern**> patterns = mPatternBank.Patterns(item.channel);
    // The ends do not wrap: with three patterns and the last one viewed, Next gives 2 + 1 = 3,
    // which is out of range, and nothing changes.
    const int target = patterns.indexOf(item.pattern) + step;
    if (target < 0 || target >= patterns.size())
        return;
    mEditUI->AddItem(StimItem(item.channel, patterns.at(target)));
    UpdateEditTB();
}

void StimUI::OnScoreAdd()
{
    for (const StimItem& item : EditSelection()) {
        // Skips what the score already holds, so pressing the button twice adds nothing twice, and
        // items with no actual pattern behind the handle.
        if (mScore.Contains(item) || !item.pattern || !*item.pattern)
            continue;
        (*item.pattern)->Touch();
        mScore.Add(item.channel, item.pattern, false);
    }
    emit mScore.Modified();
    // The editor's selection has not changed, but running its handler selects the patterns just
    // added in the score as well and refreshes the window.
    OnEditSelectionChngd();
}

void StimUI::OnScoreRem()
{
    for (const StimItem& item : ScoreSelection())
        mScore.Remove(item.channel, item.pattern, false);
    // The selected lines are read only now, after the selected items have left the score, so this
    // loop works on the line selection as it stands after that removal.
    for (unsigned int line : ScoreSelectedLines())
        mScore.Remove(line, false);
    emit mScore.Modified();
    UpdateUI();
}

void StimUI::OnEditSelectionChngd()
{
    const QList<StimItem> selection = EditSelection();
    {
        // The editor leads here. Without the cut, the score's own selection change would run
        // OnScoreSelectionChngd and send the selection back to the editor.
        const Suspended cut(this, Wires::ScoreSelection);
        mScoreUI->SelectItems(selection);
    }
    UpdateUI();
}

void StimUI::OnScoreSelectionChngd()
{
    {
        // The mirror of OnEditSelectionChngd: the score leads, and the editor's wiring is cut so
        // that the two handlers do not call each other in turn.
        const Suspended cut(this, Wires::EditSelection);
        const QList<StimItem> items = ScoreSelection();
        UIntList missing;
        // Channels not selected in the browser are selected first, before their items go to the
        // editor. A channel with two selected patterns is listed twice.
        for (const StimItem& item : items)
            if (!mHwBrowser->IsSelected(item.channel))
                missing << item.channel;
        if (!missing.isEmpty())
            mHwBrowser->SelectHardware(missing, false);
        mEditUI->AddItems(items);
        mEditUI->SelectItems(items);
    }
    UpdateUI();
}

void StimUI::OnBankChng()
{
    // Ordinary edits stop here, since AddPatterns and DelPatterns update the editor and browser
    // themselves. Only a configuration load or OnClearAll replaces patterns behind the editor's
    // back.
    if (!(mFileBrowser && mFileBrowser->IsLoadingConfig()) && !mClearingAll)
        return;
    QList<StimItem> gone;
    QList<unsigned int> kept;
    for (const StimItem& item : mEditUI->Items()) {
        if (mPatternBank.Contains(item))
            kept << item.channel;
        else
            gone << item;
    }
    if (!gone.isEmpty())
        mEditUI->RemoveItems(gone);
    // A channel stays selected while at least one of its items survives: with one pattern gone and
    // another kept, it is in the kept list and is left alone.
    UIntList deselect;
    for (quint32 c : mHwBrowser->SelectedChannels())
        if (!kept.contains(c))
            deselect << c;
    if (!deselect.isEmpty())
        mHwBrowser->SetHardwareSelected(deselect, false, false);
}

void StimUI::LoadChanSelections()
{
    UIntList kept;
    // Without settings the count is 0 and the loop is skipped; the browser is then given an empty
    // selection.
    const int n = mSettings ? mSettings->beginReadArray(KEY_SelectedHw) : 0;
    for (int i = 0; i < n; ++i) {
        mSettings->setArrayIndex(i);
        const quint32 address = mSettings->value(KEY_ArrayItm, 0).toUInt();
        // The stored addresses may not fit the present hardware, so only channels that the client
        // reports as able to stimulate are restored.
        if (mClient->ChannelHasStim(mClient->ChannelPhysPropGUID(address)))
            kept << address;
    }
    if (mSettings)
        mSettings->endArray();
    if (mHwBrowser)
        mHwBrowser->SelectHardware(kept, true);
}

// ---------------------------------------------------------------------------
// Tool strips

void StimUI::UpdateEditTB()
{
    const QList<StimItem> selection = EditSelection();
    const int n = selection.size();
    // The index counts from 1 for display, and 0 of 0 means that no single pattern is viewed. The
    // second of three reads "2 of 3" with both arrows enabled; at 3 of 3 Next is disabled.
    int index = 0, count = 0;
    if (n == 1 && selection.first().pattern) {
        const QList<StimPattern**> patterns = mPatternBank.Patterns(selection.first().channel);
        index = patterns.indexOf(selection.first().pattern) + 1;
        count = patterns.size();
    }
    ui->widget_PatternTB->setEnabled(n > 0);
    ui->widget_SegmentTitleContents->setVisible(n > 0);
    ui->label_ChannelLabel->setText(n == 1 && selection.first().channel
                                        ? QStringLiteral("[ %1 ]").arg(mHwBrowser->ChannelLabel(selection.first().channel))
                                        : QString());
    ui->label_SegmentNofM->setVisible(n > 0);
    if (count > 0) {
        ui->label_PatternTBLabel->setText(QStringLiteral("Pattern:"));
        ui->label_SegmentNofM->setText(QStringLiteral("%1 of %2").arg(index).arg(count));
    } else if (n > 0) {
        ui->label_PatternTBLabel->setText(QStringLiteral("Multiple %1 selected")
                                              .arg(mHwBrowser->HardwareIsMapped() ? QStringLiteral("electrodes")
                                                                                  : QStringLiteral("channels")));
        ui->label_SegmentNofM->setText(QString());
    } else {
        ui->label_PatternTBLabel->setText(QString());
        ui->label_SegmentNofM->setText(QString());
    }
    ui->widget_PreviousSegment->setVisible(count > 0);
    ui->widget_NextSegment->setVisible(count > 0);
    ui->widget_PreviousSegment->setEnabled(index > 1);
    ui->widget_NextSegment->setEnabled(index < count);
    ui->widget_SegmentNew->setVisible(n > 0);
    ui->widget_SegmentDelete->setVisible(n > 0);
    ui->widget_SegmentDelete->setEnabled(n > 0);
    // The score strip depends on the editor's selection too, so each refresh of this strip
    // refreshes that one.
    UpdateScoreTB();
}

void StimUI::UpdateScoreTB()
{
    const QList<StimItem> selection = EditSelection();
    // Counts the selected patterns already in the score. With two of three there, the add button
    // still shows for the third; with an empty selection 0 < 0 is false and it hides.
    const int k = int(std::count_if(selection.cbegin(), selection.cend(),
                                    [this](const StimItem& item) { return mScore.Contains(item); }));
    ui->widget_AddPatToScore->setVisible(k < selection.size());
    ui->pushButton_AddPatToScore->setEnabled(k < selection.size());
    const bool removable = !ScoreSelection().isEmpty() || !ScoreSelectedLines().isEmpty();
    ui->widget_RemPatFromScore->setVisible(removable);
    ui->pushButton_RemPatFromScore->setEnabled(removable);
    ui->pushButton_DeleteAllPats->setVisible(mScore.ChannelCount() > 0 || mPatternBank.ChannelCount() > 0);
}

void StimUI::UpdateEditUI()
{
    UpdateEditTB();
    const bool patterns = mHwBrowser->SelectedPatternCount() != 0;
    mEditUI->setEnabled(patterns);
    if (mEditToolbar)
        mEditToolbar->setVisible(patterns);
}

void StimUI::UpdateScoreUI()
{
    UpdateScoreTB();
    mScoreUI->setVisible(mPatternBank.ChannelCount() != 0);
    mScoreUI->setEnabled(mScore.PatternCount() != 0);
}

// ---------------------------------------------------------------------------
// Play lock and the score's status line

void StimUI::SetPatternPlayLock()
{
    // The lock is worked out from the player's state, not from the event that led here, so the
    // start, completion and play event handlers can all share it.
    const bool free = !mPlayer->PatternIsPlaying();
    // The casts give the braced list a single element type; with mixed pointer types the range
    // loop could not deduce one.
    for (QWidget* w : {static_cast<QWidget*>(mHwBrowser), static_cast<QWidget*>(mFileBrowser),
                       ui->widget_HardwareAndFileNavBar, ui->widget_StimScoreBox, ui->widget_PatternTB})
        w->setEnabled(free);
}

void StimUI::SetScorePlayLock()
{
    const bool free = !mPlayer->ScoreIsPlaying();
    // The pattern box is locked here, the score box in SetPatternPlayLock: playback of one kind
    // blocks editing of the other.
    for (QWidget* w : {static_cast<QWidget*>(mHwBrowser), static_cast<QWidget*>(mFileBrowser),
                       ui->widget_HardwareAndFileNavBar, ui->widget_StimPatternBox, ui->widget_MultiChannelTB})
        w->setEnabled(free);
}

void StimUI::OnPatternPlayStarted()
{
    SetPatternPlayLock();
}

void StimUI::OnPatternPlayCompleted()
{
    SetPatternPlayLock();
}

void StimUI::OnEditUiPlayEvent()
{
    SetPatternPlayLock();
}

void StimUI::OnScorePlayStarted()
{
    SetScorePlayLock();
    StartKillSwitch();
}

void StimUI::OnScorePlayCompleted()
{
    SetScorePlayLock();
}

void StimUI::UpdateOnScoreEvent()
{
    SetScorePlayLock();
}

void StimUI::OnScoreUiStatusMsg(QString msg, QStringList details)
{
    // Kept for OnScoreStatusDetails, which shows them on request. A message without details leaves
    // that box closed.
    mScoreStatusDetails = details;
    ui->label_ScoreStatusMsg->setText(msg);
    for (QWidget* w : {static_cast<QWidget*>(ui->label_ScoreStatusIcon), static_cast<QWidget*>(ui->label_ScoreStatusMsg),
                       ui->widget_ScoreStatusMsgInf})
        w->setVisible(!msg.isEmpty());
}

void StimUI::OnScoreStatusDetails()
{
    if (mScoreStatusDetails.isEmpty())
        return;
    QMessageBox box;
    box.setWindowTitle(QStringLiteral("Message Details"));
    box.setIconPixmap(QPixmap(WarnIconPath));
    box.setText(mScoreStatusDetails.join(QStringLiteral("<br>")));
    CorvanePrompt::Current()->Exec(&box);
}

// One step of the fade: each call takes a second off the remaining time and books the next call,
// until less than a second is left and the line is cleared and hidden.
void StimUI::UpdateScoreStatusMsg()
{
    if (mScoreStatusFadeMs < 1000) {
        ui->label_ScoreStatusMsg->setText(QString());
        for (QWidget* w : {static_cast<QWidget*>(ui->label_ScoreStatusIcon),
                           static_cast<QWidget*>(ui->label_ScoreStatusMsg), ui->widget_ScoreStatusMsgInf})
            w->hide();
        return;
    }
    mScoreStatusFadeMs -= 1000;
    // Opacity falls linearly over 8000 ms: from 8000 the first step leaves 7000, and 7000 / 8000 *
    // 255 is about 223. At 0 the text is fully transparent, and the next call hides it.
    const float alpha = float(mScoreStatusFadeMs) / 8000.0f * 255.0f;
    ui->label_ScoreStatusMsg->setStyleSheet(
        QStringLiteral("QLabel {   color: rgb(200, 131, 0, %1);  font-size: 13px;  font-weight: bold;}")
            .arg(QString::number(alpha, 'f', 0)));
    // The window is the timer's context object, so a call still pending when the window is
    // destroyed is dropped.
    QTimer::singleShot(1000, this, &StimUI::UpdateScoreStatusMsg);
}
