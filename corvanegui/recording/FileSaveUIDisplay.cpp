// FileSaveUI: the display. Copies the saver's state into the form and
// derives the buttons, the warning line, the statistics with their colours,
// the synchronisation box and the tones. Nothing here sends a request, but
// an empty stored path asks for the default one.
#include "FileSaveUI.h"

#include "VexaGlobals.h"
#include "ui_FileSaveUI.h"

#include <QDateTime>
#include <QHostAddress>
#include <QIcon>
#include <QListWidget>

#include <cstring>

#include "CorvaneFunctions.h"
#include "CorvaneTonePlayer.h"
#include "FileSaver.h"
#include "QSDigitalInputTriggerUI.h"
#include "VexaCache.h"
#include "VexaLogger.h"
#include "VexaPropertyRecords.h"

namespace {

// Megabytes are decimal here, so a descriptor value of 250 becomes 250,000,000 bytes.
constexpr double kBytesPerMB = 1000000.0;
// Free space below which the disk labels warn (with a usable path).
constexpr quint64 kFreeBytesRed = 99999999;
// Both limits are inclusive and red is tested first: 99 MB shows red, 100 MB (100,000,000 bytes)
// shows orange, and 1000 MB shows neither. UpdateCtrlBtns uses this same limit for its low-space
// warning.
constexpr quint64 kFreeBytesOrange = 999999999;
// A style sheet holds this marker twice, around the part that may change. Being a CSS comment, it
// has no effect on the styling itself.
const char kStyleToken[] = "/*TOKEN*/";

void LogDev(const QString& text, const char* method)
{
    VexaCache::RLog(VexaLogger::LOG_DEV, text, QString::fromLatin1(method));
}

// Reads at most room bytes, so a character array filled to its end without a terminating zero is
// not overrun.
QString Text(const char* chars, size_t room)
{
    return QString::fromLatin1(chars, int(strnlen(chars, room)));
}

// Free space of a descriptor in bytes (the descriptor holds MB of 10^6).
quint64 FreeBytes(const VexaRecordingTrialDescriptor* desc)
{
    const double bytes = double(desc->diskFreeMB) * kBytesPerMB;
    // Written as a negated comparison so that NaN, which fails every ordering test, ends up at 0
    // along with zero and negative values.
    if (!(bytes > 0.0))
        return 0;
    // Converting a double that is too large for quint64 is undefined behaviour, so such values are
    // clamped to the largest quint64 first.
    return bytes >= 18446744073709551615.0 ? ~quint64(0) : quint64(bytes);
}

// The sheet with the part between its two markers replaced; the sheet as
// it was when it does not split in three.
QString WithTokenPart(const QString& sheet, const QString& middle, bool* replaced)
{
    // Empty parts are kept so that a marker at the very start or end of the sheet still counts.
    // Two markers give three parts; one marker gives two, and three give four, and both of those
    // are refused.
    QStringList parts = sheet.split(QLatin1String(kStyleToken), Qt::KeepEmptyParts, Qt::CaseSensitive);
    *replaced = parts.size() == 3;
    if (!*replaced)
        return sheet;
    parts[1] = middle;
    // Joining with the marker puts both copies back, so the same sheet can be changed again on the
    // next pass.
    return parts.join(QLatin1String(kStyleToken));
}

// Leaves the widget's sheet alone when the two markers are not there, so a form edited without
// them keeps its styling.
void ReplaceTokenPart(QWidget* w, const QString& middle)
{
    bool replaced = false;
    const QString sheet = WithTokenPart(w->styleSheet(), middle, &replaced);
    if (replaced)
        w->setStyleSheet(sheet);
}

// Writes only on a difference, because the sync runs often and setting a label's text can trigger
// a new layout and repaint.
void SetText(QLabel* label, const QString& text)
{
    if (label->text() != text)
        label->setText(text);
}

} // namespace

void FileSaveUI::SyncToProps(VexaRecordingTrialDescriptor* desc)
{
    const char* method = Q_FUNC_INFO;
    // This object and the FormQuiet below live until the function returns, so they span the early
    // return as well as the full copy.
    CopyPass pass(this);
    LogDev(QStringLiteral("Starting..."), method);
    FormQuiet quiet(this);
    if (!IsBound()) {
        // Nothing to show but that nothing can be recorded.
        ValidateForm();
        // With no descriptor the path counts as invalid and the status as not active: Start is
        // disabled and the line reads "Change File Path".
        UpdateCtrlBtns(nullptr);
        return;
    }
    // Declared outside the if so that it outlives every use of a descriptor looked up through it.
    RequestBuffer buf;
    if (!desc)
        desc = TrialDesc(buf.Prop());
    LogDev(QStringLiteral("Sync Trial Descriptor Properties..."), method);
    // The lookup above may still have given null. The five descriptor steps from here return early
    // on null, and UpdateCtrlBtns accepts it too, so no check is needed in between.
    SyncPathItems(desc);
    SyncStatusItems(desc);
    SyncAutoSegItems(desc);
    SyncAutoIncrItems(desc);
    SyncAutoStopItems(desc);
    LogDev(QStringLiteral("Sync To Other Properties..."), method);
    SyncIP4SyncItems();
    SyncExtInfoItems();
    SyncCurFileItems();
    SyncPrevFileItems();
    SyncPlayToneItems();
    SyncRemoteEnabledItems();
    LogDev(QStringLiteral("Validate Form..."), method);
    // Comes after the copying, so the form is judged with the contents it has just been given.
    ValidateForm();
    UpdateCtrlBtns(desc);
    LogDev(QStringLiteral("COMPLETE"), method);
}

// Works on changes: live figures while a recording exists, one reset when it stops, and new disk
// colours only when the free space moves. mLastStatus and mLastDiskFree carry the previous pass.
void FileSaveUI::SyncStatusItems(const VexaRecordingTrialDescriptor* desc)
{
    if (!desc)
        return;
    Ui_FileSaveUI* u = mUi;
    const quint32 status = desc->status;
    const quint64 freeBytes = FreeBytes(desc);
    // Paused counts as live too, so the figures stay on show during a pause. The integer division
    // below drops part seconds: 1999 ms is shown as 1 second.
    if (status != Corvane::RecStopped) {
        SetText(u->label_ElapsedTime, SecondsToString(desc->elapsedMs / 1000));
        SetText(u->label_DataSize, ByteCountToString(desc->dataBytes));
        SetText(u->label_RemTime, FileSaver::DiskTimeAsString(desc->dataRate, freeBytes));
        SetText(u->label_SegCnt, QString::number(desc->segCnt));
        SetText(u->label_SegTime, SecondsToString(desc->segElapsedMs / 1000));
        SetText(u->label_SegSize, ByteCountToString(desc->segBytes));
    } else if (mLastStatus != qint32(Corvane::RecStopped)) {
        // Once per stop.
        u->label_ElapsedTime->setText(QStringLiteral("00:00:00:00"));
        u->label_DataSize->setText(QStringLiteral("0.00 (MB)"));
        u->label_RemTime->setText(QStringLiteral("-"));
        u->label_SegCnt->setText(tr("0"));
        u->label_SegTime->setText(QStringLiteral("00:00:00:00"));
        u->label_SegSize->setText(QStringLiteral("0.00 (MB)"));
    }

    const float freeMB = desc->diskFreeMB;
    // Building and applying two style sheets is costly, so it is skipped while the reported space
    // stays the same.
    if (freeMB != mLastDiskFree) {
        u->label_RemDisk->setText(ByteCountToString(float(freeBytes)));
        QString colour = QStringLiteral("240, 240, 240");
        // After a recording its name is taken, but the space is measured.
        if (FileSaver::FolderIsUsable(desc)) {
            if (freeBytes <= kFreeBytesRed)
                colour = QStringLiteral("240, 40, 40");
            else if (freeBytes <= kFreeBytesOrange)
                colour = QStringLiteral("240, 120, 60");
        }
        const QString sheet = QStringLiteral("QLabel\n{\n  color: rgb(20, 20, 20);\n  background-color: rgb(%1);\n"
                                             "  border: 1px solid rgb(160,160,160);\n  border-radius: 3px;\n"
                                             "  padding-left: 4px;\n  padding-right: 4px;\n  padding-top: 1px;\n"
                                             "  padding-bottom: 1px;\n  font: 10px;\n}\n")
                                  .arg(colour);
        // Remaining time follows from remaining space, so both labels share one sheet and change
        // colour together.
        u->label_RemDisk->setStyleSheet(sheet);
        u->label_RemTime->setStyleSheet(sheet);
        mLastDiskFree = freeMB;
    }
    // Must stay after the comparison above. Stored earlier, it would already equal RecStopped when
    // the recording ends and the figures would never be reset.
    mLastStatus = qint32(status);
}

// Works out the flags first, then the Start button, the warning line, and last the Stop and Pause
// buttons. A null descriptor leaves all the flags false.
void FileSaveUI::UpdateCtrlBtns(const VexaRecordingTrialDescriptor* desc)
{
    Ui_FileSaveUI* u = mUi;
    QString toolTip = QStringLiteral("Pause Recording");
    QString icon = QStringLiteral(":/corvane_global/gfx-ctlbuttons-pause.png");
    bool active = false, paused = false, valid = false, recordable = false, canStart = false;
    if (desc) {
        const quint32 status = desc->status;
        active = status != Corvane::RecStopped;
        // The recording thread warns once per recording; the line stays
        // until it ends. (No space at all is no measure: the thread stops.)
        const quint64 free = FreeBytes(desc);
        // Latches: if space falls to 900 MB during a recording and then rises to 2000 MB, the
        // warning remains. A stopped status clears it, so the next recording starts afresh.
        mLowDiskWarned = active && (mLowDiskWarned || (free > 0 && free <= kFreeBytesOrange));
        paused = status == Corvane::RecPaused;
        valid = FileSaver::FilePathIsValid(desc);
        recordable = FileSaver::HasRecordableSignals(mCache, mPubStateProps, mTrialID, mPropPkts);
        canStart = valid && recordable && !active;
        // A paused recording without recordable signals keeps the pause icon; its button is
        // disabled further down anyway.
        if (paused && recordable) {
            toolTip = QStringLiteral("Resume Recording");
            icon = QStringLiteral(":/corvane_global/gfx-ctlbuttons-continue.png");
        }
    }

    // Synchronised recording that is not in step holds the start back.
    const VexaProcessorDesc* proc = mCache->ProcDescriptorSHMEM(1);
    // May be null. corvaneOk is then false, but problem also needs an enabled configuration, so a
    // missing one does not hold the start back.
    const CorvaneRemoteRecSyncCfg* sync = FileSaver::SyncConfig(mTrialID, mPropPkts);
    const bool corvaneOk = sync && sync->syncStatus == 0;
    bool opxBad = false;
    bool problem = false;
    if (proc) {
        opxBad = proc->syncErrors >= OpxSyncErrorLimit;
        // Applies only to a processor that is not solo and with synchronisation switched on; then
        // either a bad Corvane status or too many OPX errors is enough.
        problem = proc->syncRole != Vexa::SyncSolo && sync && sync->enabled && (!corvaneOk || opxBad);
    }
    mRecordable = recordable;
    // Set on each call, outside the cached block below, because the synchronisation state and path
    // validity can change without any of the compared flags changing.
    u->btn_Start->setEnabled(canStart && !problem);

    // The first match wins, so the order is the priority. A running recording with a valid path,
    // signals and 500 MB free shows "Low Disk Space" rather than "Recording In Progress". If both
    // synchronisation checks fail, Corvane is named first.
    QString warning;
    if (!valid)
        warning = QStringLiteral("Change File Path");
    else if (active && !recordable)
        warning = QStringLiteral("Waiting For OPX");
    else if (!recordable)
        warning = QStringLiteral("Select Signals");
    else if (active && mLowDiskWarned)
        warning = QStringLiteral("Low Disk Space");
    else if (active)
        warning = QStringLiteral("Recording In Progress");
    else if (problem)
        warning = !corvaneOk ? QStringLiteral("Check Corvane Sync") : QStringLiteral("Check OPX Sync");
    // The text is empty only when the path is valid, signals exist, nothing is active and there is
    // no problem. The label is hidden in just that case, so its old text does not show.
    if (!warning.isEmpty())
        SetText(u->label_CtrlsWarning, warning);
    u->label_CtrlsWarning->setVisible(problem || !canStart);

    CtrlBtnState& last = mCtrlBtnState;
    // Stop and Pause depend only on these three flags, so the icon is not loaded and set again on
    // every update. The applied flag forces the first pass through.
    if (!last.applied || paused != last.paused || active != last.active || recordable != last.recordable) {
        u->btn_Stop->setEnabled(active);
        u->btn_TglPaused->setEnabled(recordable && active);
        u->btn_TglPaused->setToolTip(toolTip);
        u->btn_TglPaused->setIcon(QIcon(icon));
        last.applied = true;
        last.valid = valid;
        last.paused = paused;
        last.active = active;
    }
    last.recordable = recordable;
}

// The text depends on mDigTrigsVisible, so this has to run again after that flag changes. With a
// front end present the label is underlined to look like a link.
void FileSaveUI::UpdateDigTrigToggleTxt()
{
    QString text;
    QString toolTip;
    if (mCache && mCache->ModuleExistsSomewhere(DigitalIOModule)) {
        text = QStringLiteral("<html><head/><body><p><span style=\" text-decoration: underline;\">%1</span></p>"
                              "</body></html>")
                   .arg(mDigTrigsVisible ? QStringLiteral("hide") : QStringLiteral("configure"));
        toolTip = QStringLiteral("Digital I/O front end is present");
    } else {
        text = QStringLiteral("[ No Digital Inputs Found ]");
        toolTip = QStringLiteral("No digital I/O front end found");
    }
    SetText(mUi->label_DigTrigUiTgl, text);
    if (mUi->label_DigTrigUiTgl->toolTip() != toolTip)
        mUi->label_DigTrigUiTgl->setToolTip(toolTip);
}

// Plays on status changes, comparing with mToneStatus from the previous call. Repeated calls with
// the same status return at once and make no sound.
void FileSaveUI::UpdateTonePlay(const VexaRecordingTrialDescriptor* desc)
{
    // 0 stands for no status known. Going from 0 to stopped plays no stop tone, since no recording
    // was seen to end.
    const quint32 status = desc ? quint32(desc->status) : 0u;
    if (status == mToneStatus)
        return;
    const VexaBool* tone = PlayTone();
    // The status is still stored below, so a missing property is logged once per status change and
    // not on each call.
    if (!tone) {
        VexaCache::RLog(VexaLogger::LOG_ERROR,
                        QStringLiteral("Could not find 'play tone'' property for file saver [%1]").arg(mTrialID),
                        QString::fromLatin1(Q_FUNC_INFO));
    } else if (tone->value) {
        const qint64 now = SteadyMsec();
        if (mToneStatus == Corvane::RecStopped) {
            CorvaneTonePlayer::Current()->Play(mStartTonePath);
        } else if (mToneStatus != 0 && status == Corvane::RecStopped) {
            // What is left are changes such as recording to paused. The silent tone is then played
            // at most once per SilentToneMinMs, and not at all once a synchronisation alarm time
            // has been set.
            CorvaneTonePlayer::Current()->Play(mStopTonePath);
        } else if (mLastSyncAlarmMs == 0 && now - mLastToneMs >= SilentToneMinMs) {
            // Keeps the audio device awake for the next real tone.
            CorvaneTonePlayer::Current()->Play(mSilentTonePath);
            mLastToneMs = now;
        }
    }
    // Stored even with tones switched off, so that switching them on later does not play a tone
    // for a change long past.
    mToneStatus = status;
}

void FileSaveUI::SyncPathItems(const VexaRecordingTrialDescriptor* desc)
{
    if (!desc)
        return;
    Ui_FileSaveUI* u = mUi;
    const QByteArray stored(desc->filePath, int(strnlen(desc->filePath, sizeof(desc->filePath))));
    // A path that did not fit the descriptor stays in the field as given
    // (the descriptor holds its first bytes only), with its length; judged
    // by the path sent, not by the field, which a refresh of the descriptor
    // before the request came may have set back.
    const QByteArray& typed = mOverflowPath;
    // The prefix test ties the remembered path to what the descriptor holds. Once another path has
    // been stored, the prefix no longer matches and the stored text is shown instead.
    const bool overflowTyped =
        FileSaver::FilePathFieldOverflows(desc->filePath) && !typed.isEmpty() && typed.startsWith(stored);
    // A field with the focus is left alone, or the update cycle would overwrite what the operator
    // is typing. The error text and tooltip below are refreshed regardless.
    if (!u->lineEdit_FilePathBase->hasFocus()) {
        const QString path = overflowTyped ? QString::fromUtf8(typed) : QString::fromUtf8(stored);
        if (path.isEmpty())
            OnDefaultPathClicked(false);
        if (u->lineEdit_FilePathBase->text() != path)
            u->lineEdit_FilePathBase->setText(path);
    }
    QString error = Text(desc->fileErrMsg, sizeof(desc->fileErrMsg));
    // Only replaces an error that is already reported; it does not raise one itself. Sizes are in
    // UTF-8 bytes, so a letter such as é counts as two.
    if (overflowTyped && !error.isEmpty())
        error = QStringLiteral("File path is too long: %1 bytes, at most %2").arg(typed.size()).arg(stored.size() - 1);
    SetText(u->label_PathErrMsg, error);
    u->label_PathErrMsg->setVisible(!error.isEmpty());
    UpdatePathToolTip();
}

void FileSaveUI::UpdatePathToolTip()
{
    // A pause is not a stop, so a paused recording is still described as "Current".
    const bool stopped = LiveStatus() == Corvane::RecStopped;
    mUi->lineEdit_FilePathBase->setToolTip(
        QStringLiteral("Base File Path - %1 Recording: [%2]")
            .arg(stopped ? QStringLiteral("Next") : QStringLiteral("Current"), CurPath()));
}

void FileSaveUI::SyncAutoSegItems(const VexaRecordingTrialDescriptor* desc)
{
    Ui_FileSaveUI* u = mUi;
    // Size and unit belong together, so editing either one holds back the whole group. Otherwise a
    // half-typed number could be paired with a unit from the descriptor.
    if (!desc || Typing(u->lineEdit_AutoSegSize) || u->comboBox_AutoSegUnits->hasFocus())
        return;
    const bool on = desc->autoSegEnabled != 0;
    u->checkBox_AutoSegEnable->setChecked(on);
    u->lineEdit_AutoSegSize->setVisible(on);
    u->comboBox_AutoSegUnits->setVisible(on);
    u->widget_AutoSegStatusOuterBox->setVisible(on);
    // The explanation belongs to the size field and would be left standing alone once that field
    // is hidden. The pointer may be null.
    if (!on && mSegSizeWhy)
        mSegSizeWhy->hide();
    u->lineEdit_AutoSegSize->setText(QStringLiteral("%1").arg(double(desc->autoSegSize), 0, 'f', 2));
    const quint32 unit = desc->autoSegUnits;
    // A unit outside 0 to 3 selects nothing, rather than showing a unit the descriptor does not
    // hold.
    u->comboBox_AutoSegUnits->setCurrentIndex(unit < 4 ? int(unit) : -1);
}

void FileSaveUI::SyncAutoIncrItems(const VexaRecordingTrialDescriptor* desc)
{
    if (!desc)
        return;
    const bool on = desc->autoIncrEnabled != 0;
    mUi->checkBox_AutoIncrEnable->setChecked(on);
    // Pads to four digits: 7 gives "0007", while 12345 stays whole because the width is a minimum.
    // The checkbox above is updated even while the number is being typed.
    if (!Typing(mUi->lineEdit_AutoIncrNo))
        mUi->lineEdit_AutoIncrNo->setText(on ? QStringLiteral("%1").arg(quint32(desc->autoIncrNo), 4, 10, QLatin1Char('0'))
                                             : QString());
}

void FileSaveUI::SyncAutoStopItems(const VexaRecordingTrialDescriptor* desc)
{
    Ui_FileSaveUI* u = mUi;
    if (!desc || Typing(u->lineEdit_AutoStopTime) || u->comboBox_AutoStopUnits->hasFocus())
        return;
    // 0 seconds means that automatic stop is off; there is no separate flag. The time and the unit
    // are both derived from this one value, so they have to be read together.
    const quint32 s = desc->autoStopSec;
    u->checkBox_AutoStopFlag->setChecked(s != 0);
    u->lineEdit_AutoStopTime->setText(QString::number(double(AutoStopTime(s)), 'f', 1));
    u->comboBox_AutoStopUnits->setCurrentIndex(AutoStopUnitIdx(s));
    u->lineEdit_AutoStopTime->setVisible(s != 0);
    u->comboBox_AutoStopUnits->setVisible(s != 0);
}

void FileSaveUI::SyncIP4SyncItems()
{
    Ui_FileSaveUI* u = mUi;
    const VexaProcessorDesc* proc = mCache->ProcDescriptorSHMEM(1);
    if (!proc)
        return;
    // A processor working alone has nothing to synchronise with, so the box is hidden and its
    // fields are left as they are.
    if (proc->syncRole == Vexa::SyncSolo) {
        u->widget_MultiOpxSync->hide();
        return;
    }
    RequestBuffer buf;
    const CorvaneRemoteRecSyncCfg* cfg = OperatorSyncConfig(buf.Prop());
    if (!cfg) {
        u->widget_MultiOpxSync->setEnabled(false);
        return;
    }
    // The subnet is a number with its first octet in the top byte: 0xC0A80100 fills the fields
    // with 192, 168 and 1.
    const quint32 subnet = cfg->ip4Subnet;
    u->lineEdit_SyncIP4A->setText(QString::number(subnet >> 24));
    u->lineEdit_SyncIP4B->setText(QString::number((subnet >> 16) & 0xFF));
    u->lineEdit_SyncIP4C->setText(QString::number((subnet >> 8) & 0xFF));

    const bool enabled = cfg->enabled != 0;
    // The OR relies on the subnet's low byte being zero. With host octet 20, 0xC0A80100 becomes
    // 0xC0A80114, shown as 192.168.1.20.
    const quint32 address = subnet | cfg->hostOctet;
    u->widget_SyncIP4->setVisible(enabled);
    SetText(u->label_SyncIP4, QStringLiteral("IP Address: [%1]").arg(QHostAddress(address).toString()));
    const QString message = Text(cfg->statusText, sizeof(cfg->statusText));
    SetText(u->label_SyncMsg, message);
    u->label_SyncMsg->setVisible(!message.isEmpty());

    // Offered once this computer has an address on the subnet.
    const bool onSubnet = (address & 0xFF) != 0;
    // Same limit as in UpdateCtrlBtns, so the box and the Start button agree on when the OPX link
    // has failed.
    const bool opxOk = proc->syncErrors < OpxSyncErrorLimit;
    u->checkBox_EnableSync->setVisible(onSubnet);
    u->checkBox_EnableSync->setEnabled(onSubnet);
    // Shows unchecked while the OPX link is bad, even if the configuration still has
    // synchronisation enabled.
    u->checkBox_EnableSync->setChecked(opxOk && enabled);
    UpdateIP4SyncStyle(enabled, opxOk, cfg->syncStatus == 0);

    const QString lit = QStringLiteral("100, 100, 100");
    ReplaceTokenPart(u->widget_SyncAddress,
                     QStringLiteral("  border-top: 1px solid rgb(%1);\n  border-bottom: 1px solid rgb(%1);")
                         .arg(enabled ? lit : QStringLiteral("140, 140, 140")));
    // When off, the border turns transparent instead of being removed, so its one pixel remains
    // and the contents do not shift.
    ReplaceTokenPart(u->widget_SyncIP4, QStringLiteral("  border-top: 1px solid %1;")
                                            .arg(enabled ? QStringLiteral("rgb(%1)").arg(lit)
                                                         : QStringLiteral("rgba(0,0,0,0)")));
    // Also enables the box again after a pass in which the configuration was missing.
    u->widget_MultiOpxSync->setEnabled(opxOk);
}

// The order sets the priority: red for a bad OPX link even with synchronisation off, then grey for
// off, amber for Corvane out of step, and green when all is well.
void FileSaveUI::UpdateIP4SyncStyle(bool syncEnabled, bool opxSyncOk, bool corvaneSyncOk)
{
    QString background = QStringLiteral("40,  160, 40");
    if (!opxSyncOk)
        background = QStringLiteral("160, 40, 40");
    else if (!syncEnabled)
        background = QStringLiteral("190, 190, 190");
    else if (!corvaneSyncOk)
        background = QStringLiteral("220,  160, 0");
    const QString border = syncEnabled ? QStringLiteral("100, 100, 100") : QStringLiteral("160, 160, 160");
    bool replaced = false;
    QWidget* box = mUi->widget_MultiOpxSync;
    box->setStyleSheet(WithTokenPart(box->styleSheet(),
                                     QStringLiteral("  background-color: rgb(%1);\n  border: 1px solid rgb(%2);")
                                         .arg(background, border),
                                     &replaced));
}

void FileSaveUI::SyncExtInfoItems()
{
    // Skipped while the comment is being edited, so that text not yet stored is not replaced by
    // the stored one.
    if (mUi->text_Comnts->hasFocus())
        return;
    RequestBuffer buf;
    const VexaString* s = ExtInfo(0, buf.Prop());
    if (!s)
        return;
    // The length is capped by the capacity, so a stored length beyond it does not read past the
    // value.
    const QString comment = QString::fromLatin1(s->value, qMin<int>(s->length, s->maxLength));
    // Setting the text resets the cursor and the undo history, so it is done only on a real
    // difference.
    if (mUi->text_Comnts->toPlainText() != comment)
        mUi->text_Comnts->setPlainText(comment);
}

// The layout itself is the record of what is shown: its labels are read back and compared with the
// current names, so there is no separate copy to keep in step.
void FileSaveUI::SyncCurFileItems()
{
    const QStringList names = CurNames();
    QLayout* layout = mUi->widget_CurFilesBox->layout();
    // Rebuilt only when the names changed: the update cycle syncs on every
    // statistics change of a running recording.
    QStringList shown;
    bool onlyLabels = true;
    for (int i = 0; i < layout->count(); ++i) {
        QLayoutItem* item = layout->itemAt(i);
        // The expected layout is labels followed by one stretch. A stretch elsewhere or another
        // kind of widget forces a rebuild even if the names match.
        if (auto* label = qobject_cast<QLabel*>(item->widget()))
            shown << label->text();
        else if (!item->spacerItem() || i != layout->count() - 1)
            onlyLabels = false;
    }
    if (!onlyLabels || shown != names) {
        EmptyLayout(layout);
        for (const QString& name : names)
            layout->addWidget(new QLabel(name, mUi->widget_CurFilesBox));
        // The cast is unchecked, so widget_CurFilesBox must keep a box layout in the form. The
        // stretch pushes the labels together at the start.
        static_cast<QBoxLayout*>(layout)->addStretch();
    }
    SetText(mUi->label_CurFileCnt, QStringLiteral("(%1):").arg(names.size()));
}

void FileSaveUI::SyncPrevFileItems()
{
    const QStringList paths = PrevPaths();
    QListWidget* list = mUi->list_PrevFiles;
    // Newest on top.
    QStringList newestFirst;
    for (int i = paths.size() - 1; i >= 0; --i)
        newestFirst << paths[i];
    // Tooltips are compared because they hold the full path. The visible text is only the file
    // name, which two files in different folders can share.
    QStringList shown;
    for (int i = 0; i < list->count(); ++i)
        shown << list->item(i)->toolTip();
    if (shown != newestFirst || list->count() != newestFirst.size()) {
        // Clearing loses the selection and the scroll position, so it happens only when the paths
        // or their order have changed.
        list->clear();
        for (const QString& path : newestFirst) {
            // Passing the list as parent appends the item and hands over its ownership; the next
            // clear deletes it.
            auto* item = new QListWidgetItem(QFileInfo(path).fileName(), list);
            item->setToolTip(path);
        }
    }
    SetText(mUi->label_RecentFileCnt, QStringLiteral("(%1):").arg(paths.size()));
}

void FileSaveUI::SyncPlayToneItems()
{
    const VexaBool* tone = PlayTone();
    // A missing property is shown as unchecked, the same as one that is switched off.
    mUi->checkBox_PlayTone->setChecked(tone && tone->value);
}

void FileSaveUI::SyncRemoteEnabledItems()
{
    const VexaBool* remote = RemoteEnable();
    mUi->checkBox_RemoteCtrlEnable->setChecked(remote && remote->value);
}

void FileSaveUI::SyncDigTrigItems() {}
