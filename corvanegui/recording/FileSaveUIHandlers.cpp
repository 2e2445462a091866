// FileSaveUI: the form's handlers and the instrument's reports. Each turns
// the user's entry into a request to the saver (the form shows the result
// once the core has applied it) and sometimes adjusts the form at once.
#include "FileSaveUI.h"

#include "ui_FileSaveUI.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTextCursor>

#include <cfloat>
#include <cmath>

#include "CorvanePrompt.h"
#include "CorvaneTonePlayer.h"
#include "CorvaneWindowPlacement.h"
#include "FileSaver.h"
#include "NumberFieldGuard.h"
#include "QSDigitalInputTriggerUI.h"
#include "StandardDialog.h"
#include "VexaCache.h"
#include "VexaLogger.h"

namespace {

// Last resort when the stop-after box is checked and neither the saver nor the field remembers a
// time.
constexpr double kDefaultStopAfterSec = 30.0;
// Only an upper bound is needed: the octets are unsigned, and text with a minus sign does not
// convert.
constexpr quint32 kOctetMax = 255;
// The message dialog's OK button set.
constexpr int kOkButton = 1024;

void LogDebug(const QString& text, const char* method)
{
    VexaCache::RLog(VexaLogger::LOG_DEBUG, text, QString::fromLatin1(method));
}

// A field's number; false for text that is not a finite number.
bool FiniteNumber(const QString& text, double* value)
{
    // The range spans all finite doubles, so only the form of the text decides, not a field's own
    // limits. The value is written even when the text is refused, so callers must test the result
    // before they use it.
    const NumberEntry entry = NumberEntry::Judge(text, -DBL_MAX, DBL_MAX, false);
    *value = entry.value;
    return entry.IsTaken();
}

// Seconds per stop-after unit; 0 for no unit.
double UnitSeconds(int unit)
{
    // A combo box with no current entry reports -1. The 0 returned for it keeps the table from
    // being read out of range, and callers must not divide by it.
    return (unit >= 0 && unit < 4) ? double(Corvane::AutoStopUnitsToSec[unit]) : 0.0;
}

} // namespace

void FileSaveUI::ValidateForm()
{
    LogDebug(QStringLiteral("Validating File Save form..."), Q_FUNC_INFO);
    // These options can be edited only while no recording is under way, paused ones included: any
    // status other than stopped disables the whole box.
    mUi->widget_NonFileOptsBox->setEnabled(LiveStatus() == Corvane::RecStopped);
}

void FileSaveUI::OnDefaultPathClicked(bool)
{
    if (!IsBound())
        return;
    const QString date = QDate::currentDate().toString(QStringLiteral("yyyyMMdd"));
    const QString base = QStringLiteral("%1/Corvane").arg(QDir(QDir::homePath()).canonicalPath());
    const QString dir = QStringLiteral("%1/dataFiles/%2").arg(base, date);
    if (!QDir(dir).exists()) {
        // mkpath creates the missing parents too, so the first use works with no Corvane directory
        // in the home directory. When it fails nothing is requested and the stored path stays as
        // it was.
        if (!QDir().mkpath(dir)) {
            mCache->RLog(VexaLogger::LOG_DEBUG, QStringLiteral("Default data directory does not exits"),
                         QString::fromLatin1(Q_FUNC_INFO));
            return;
        }
        mCache->RLog(VexaLogger::LOG_DEBUG, QStringLiteral("Making default data directory path [%1]").arg(dir),
                     QString::fromLatin1(Q_FUNC_INFO));
    }
    // Only the directory has been created. "datafile" is the base name put after it, the same one
    // that OnBrowsePath uses.
    RequestUserPathChng(QDir::toNativeSeparators(QStringLiteral("%1/datafile").arg(dir)));
}

void FileSaveUI::OnBrowsePath()
{
    // The field holds a directory plus a base name, so the dialog starts in the parent:
    // "/data/run/datafile" opens "/data/run". If that directory is gone, it starts at the root.
    const QDir current = QFileInfo(mUi->lineEdit_FilePathBase->text()).dir();
    const QString start = current.exists() ? current.path() : QDir::rootPath();
    const QString chosen =
        CorvanePrompt::Current()->ExistingDirectory(this, QStringLiteral("Select a directory"), start);
    // An empty answer means the user chose no directory; going on would request "/datafile", at
    // the root.
    if (chosen.isEmpty())
        return;
    RequestUserPathChng(
        QDir::toNativeSeparators(QFileInfo(QStringLiteral("%1/datafile").arg(chosen)).absoluteFilePath()));
}

void FileSaveUI::OnPathFieldChng(QString newValue)
{
    RequestUserPathChng(newValue);
}

void FileSaveUI::OnAutoIncrEnableChng(bool enabled)
{
    RequestAutoIncrEnableChng(enabled);
}

void FileSaveUI::OnAutoIncrNoEdited(QString)
{
    // The signal's text is not needed: the handler below reads the field itself, so both ways in
    // judge the same text.
    OnAutoIncrNoChng();
}

void FileSaveUI::OnAutoIncrNoChng()
{
    QLineEdit* field = mUi->lineEdit_AutoIncrNo;
    // Judged by the rule set in SetupNumberFields (whole, 0 to 99999), which is what makes the
    // cast to quint32 below exact.
    const NumberEntry entry = Entry(field, field->text());
    if (entry.IsTaken()) {
        const quint32 number = quint32(entry.value);
        // The wait starts only when a request went out. Each new wait replaces the one before, so
        // typing 1, 12, 123 ends up waiting for 123 alone. The number is captured by value, while
        // the descriptor is fetched anew at each check.
        if (RequestAutoIncrChng(number))
            AwaitAnswer({NumberGuard(field)}, entry.text, [this, number] {
                const VexaRecordingTrialDescriptor* d = TrialDesc();
                return d && d->autoIncrNo == number;
            });
        return;
    }
    // Unreadable: the stored number comes back once the user has left.
    const VexaRecordingTrialDescriptor* live = TrialDesc();
    // While the field has the focus a half-typed entry is left alone. The number is padded to four
    // digits: 7 shows as 0007, and 12345 is shown in full.
    if (live && !field->hasFocus())
        field->setText(QStringLiteral("%1").arg(quint32(live->autoIncrNo), 4, 10, QLatin1Char('0')));
}

void FileSaveUI::OnAutoStopEnableChng(bool checked)
{
    FormQuiet quiet(this);
    QLineEdit* field = mUi->lineEdit_AutoStopTime;
    const double perUnit = UnitSeconds(mUi->comboBox_AutoStopUnits->currentIndex());
    // Stays 0 when the box is unchecked, and a stored 0 means that there is no stop-after time.
    double seconds = 0.0;
    if (checked) {
        const VexaRecordingTrialDescriptor* live = TrialDesc();
        // Three sources in order: the time the saver holds, then the one remembered in the field's
        // property, then the default of 30 s. A 0 from one source passes the choice to the next.
        seconds = live ? double(live->autoStopSec) : 0.0;
        if (seconds == 0.0)
            seconds = field->property("timeInSec").toUInt();
        if (seconds == 0.0)
            seconds = kDefaultStopAfterSec;
        // The text is in the unit now selected: 90 s shows as 1.5 with "Min". It is rounded to one
        // decimal, but the request below is built from the unrounded seconds, so 100 s shows as
        // 1.7 and is still requested as 100.
        if (perUnit > 0.0)
            field->setText(QString::number(seconds / perUnit, 'f', 1));
    } else {
        // Remembered for when the box is checked again.
        double shown = 0.0;
        if (!FiniteNumber(field->text(), &shown))
            shown = 0.0;
        // Kept in seconds rather than in the unit shown, so a later change of unit does not alter
        // what is remembered. Unreadable text is remembered as 0, which counts as nothing
        // remembered.
        field->setProperty("timeInSec", StoredSeconds(shown * perUnit));
    }
    field->setVisible(checked);
    mUi->comboBox_AutoStopUnits->setVisible(checked);
    RequestAutoStopCfgChng(float(StoredSeconds(seconds)));
}

void FileSaveUI::OnAutoStopTimeEdited(QString text)
{
    FormQuiet quiet(this);
    QLineEdit* field = mUi->lineEdit_AutoStopTime;
    const bool focused = field->hasFocus();
    const NumberEntry entry = Entry(field, field->text());
    const bool valid = entry.IsTaken();
    double value = entry.value;
    const int unit = mUi->comboBox_AutoStopUnits->currentIndex();
    QString shown = text;
    if (!valid && !text.isEmpty()) {
        shown = QString::number(kDefaultStopAfterSec, 'f', 1);
    } else if (valid && unit == 0) {
        // The first unit takes whole numbers only: 2.4 becomes 2.0, both in the request and in the
        // text.
        value = std::round(value);
        shown = QString::number(value, 'f', 1);
    }
    // Not while the user is typing: with the first unit selected, a typed "2" would turn into
    // "2.0" under the cursor before a second digit could follow.
    if (shown != text && !focused)
        field->setText(shown);
    // Converted once, so that the request and the test for the answer use the same stored form.
    // Comparing with the unconverted product could miss a time the saver has in fact applied.
    const quint32 seconds = StoredSeconds(value * UnitSeconds(unit));
    // With no unit selected the factor is 0, and the request would switch the stop-after time off;
    // hence the test of the index.
    if (valid && unit >= 0 && RequestAutoStopCfgChng(float(seconds)))
        AwaitAnswer({NumberGuard(field)}, entry.text, [this, seconds] {
            const VexaRecordingTrialDescriptor* d = TrialDesc();
            return d && d->autoStopSec == seconds;
        });
}

void FileSaveUI::OnAutoStopUnitsChng(int idx)
{
    // The combo box reports -1 when it has no current entry, for instance when it is cleared.
    if (idx < 0)
        return;
    FormQuiet quiet(this);
    double value = 0.0;
    const bool number = FiniteNumber(mUi->lineEdit_AutoStopTime->text(), &value);
    // The first unit again takes whole numbers, and unreadable text counts as 1 there. For the
    // other units the value is reset to 0, because FiniteNumber writes its output even for text it
    // refuses.
    if (idx == 0)
        value = number ? std::round(value) : 1.0;
    else if (!number)
        value = 0.0;
    // The field keeps its text: 2 with "Min" means 120 s.
    RequestAutoStopCfgChng(float(StoredSeconds(value * UnitSeconds(idx))));
}

void FileSaveUI::OnFormatChng(QString str)
{
    // Format 0 stands for every text other than the two compared here.
    quint32 index = 0;
    if (str == EDF_PLUS_FORMAT_TEXT)
        index = 1;
    else if (str == EDF_PLUS_NEV_NSX_FORMAT_TEXT)
        index = 2;
    // EDF+ recordings are not segmented.
    SetEDFOptions(int(index));
    SendTrialChng(RequestBytes, [index](VexaRecordingTrialDescriptor* d) {
        d->fileFormat = index;
        return true;
    });
}

void FileSaveUI::OnAutoSegEnableChng(bool checked)
{
    FormQuiet quiet(this);
    Ui_FileSaveUI* u = mUi;
    u->lineEdit_AutoSegSize->setVisible(checked);
    u->comboBox_AutoSegUnits->setVisible(checked);
    u->widget_AutoSegStatusOuterBox->setVisible(checked);
    u->checkBox_sychroVideoFile->setVisible(checked);
    // Sent after the visibility changes above, since the result depends on them. A checked but
    // hidden box counts as off, so unchecking segmentation turns the video file's synchronisation
    // off without losing the user's tick, and checking it again brings it back. isHidden() tests
    // the box's own state, so it holds even while the form itself is not on screen.
    emit SyncVideoFileChanged(u->checkBox_sychroVideoFile->isChecked() && !u->checkBox_sychroVideoFile->isHidden());
    RequestSegCfgChng();
}

void FileSaveUI::OnAutoSegSizeEdited(QString text)
{
    QLineEdit* field = mUi->lineEdit_AutoSegSize;
    const bool focused = field->hasFocus();
    const NumberEntry entry = Entry(field, text);
    // Once the focus is gone an entry that is not taken gives way to 100.00. The text is set
    // before the request, which is passed no size of its own.
    if (!focused && !entry.IsTaken()) {
        field->setText(QStringLiteral("100.00"));
        RequestSegCfgChng();
    } else if (entry.IsTaken()) {
        // Clears the word left by an earlier refusal, now that the entry is good.
        NumberGuard(field)->Tell(QString());
        // The answer is tested for exact equality, so the size is narrowed to float first: 0.1
        // held as a double is not equal to 0.1 held as a float.
        const float size = float(entry.value);
        if (RequestSegCfgChng())
            AwaitAnswer({NumberGuard(field)}, entry.text, [this, size] {
                const VexaRecordingTrialDescriptor* d = TrialDesc();
                return d && d->autoSegSize == size;
            });
    }
    // Focused and not taken: the end of the entry refuses it (the guard).
}

void FileSaveUI::OnAutoSegUnitsChng(int)
{
    RequestSegCfgChng();
}

void FileSaveUI::OnSynchronizeVideoFileClicked(bool)
{
    QCheckBox* box = mUi->checkBox_sychroVideoFile;
    // Same condition as in OnAutoSegEnableChng; the two must agree, or the receiver would be told
    // different things for the same state of the box.
    emit SyncVideoFileChanged(box->isChecked() && !box->isHidden());
}

// The EDF+ options live in the settings only; the saver is told that the
// configuration was touched.
void FileSaveUI::OnEDFRoundClicked(bool)
{
    RequestEdfChng();
    mUi->widget_EDF->hide();
}

void FileSaveUI::OnEDFPrefilterClicked(bool)
{
    RequestEdfChng();
    mUi->widget_EDF->hide();
}

void FileSaveUI::OnEDFAChanged()
{
    RequestEdfChng();
    mUi->widget_EDF->hide();
}

void FileSaveUI::OnEDFYMinChanged()
{
    RequestEdfChng();
    mUi->widget_EDF->hide();
}

QString FileSaveUI::ValidateComment()
{
    QPlainTextEdit* editor = mUi->text_Comnts;
    const QString typed = editor->toPlainText();
    // The files keep the comment one byte per character (Latin-1): each
    // character beyond it is stored, and shown, as "?".
    QString text;
    int replaced = 0;
    // Walks whole code points, not UTF-16 units: a character stored as a surrogate pair gives one
    // "?" and counts once, where a walk over QChar would give two.
    for (uint c : typed.toUcs4()) {
        const bool fits = c <= 0xFF;
        text += fits ? QChar(c) : QLatin1Char('?');
        replaced += fits ? 0 : 1;
    }
    // Cut after the replacement, so the limit applies to the characters that are really stored,
    // one byte each.
    text = text.left(CommentCharLimit);
    // The editor is rewritten only when something changed: setPlainText drops the undo history and
    // moves the cursor, which would disturb every keystroke.
    if (text != typed) {
        // The caller sends the text: the editor's own change signal would
        // send it a second time.
        const QSignalBlocker block(editor);
        editor->setPlainText(text);
        // setPlainText leaves the cursor at the start, so further typing would land before the
        // existing text.
        editor->moveCursor(QTextCursor::End);
    }
    // The count must outlive one call, because after the rewrite the next call finds plain "?" and
    // replaces nothing. One Greek letter gives 1, the following ordinary keystroke keeps 1, a
    // second Greek letter makes it 2. It returns to 0 once the comment holds no "?" at all.
    mCommentReplaced = text.contains(QLatin1Char('?')) ? mCommentReplaced + replaced : 0;
    QString caption = QStringLiteral("Comment (%1/%2 characters):").arg(text.size()).arg(CommentCharLimit);
    if (mCommentReplaced > 0)
        caption += QStringLiteral(" %1 replaced by \"?\", the files keep Latin-1 characters only").arg(mCommentReplaced);
    mUi->label_ComntsLabel->setText(caption);
    return text;
}

void FileSaveUI::OnCommentsChng()
{
    // ValidateComment runs first and returns the text as the editor now shows it, so what is sent
    // and what is seen are the same.
    RequestExtInfChng(0, ValidateComment());
}

void FileSaveUI::OnClearComments()
{
    // Nothing is sent from here: clearing raises the editor's change signal, which sends the empty
    // comment.
    mUi->text_Comnts->clear();
}

void FileSaveUI::OnToneEnableChng(bool on)
{
    RequestPlayToneChng(on);
}

void FileSaveUI::OnRemoteEnableChng(bool on)
{
    RequestRemoteEnableChng(on);
}

void FileSaveUI::OnSaveInstCfgChng(bool on)
{
    RequestSaveInstCfgEnabledChng(on);
}

void FileSaveUI::HandleEnableChanged(quint32, bool isEnabled)
{
    RequestDigTrigEnableChng(isEnabled);
    LogDebug(QStringLiteral("Sending change request for digital triggering enabled property"), Q_FUNC_INFO);
}

void FileSaveUI::HandleDigTrigChanged(quint32 propGUID, int, QSDigitalTriggerDesc trig)
{
    // The index names the action: 0 start, 1 stop, 2 pause, 3 unpause.
    const quint16 index = quint16(quint16(propGUID & 0xFFFFu) - FirstDigTrigID());
    // One test covers both ends: an ID below the first wraps round in 16 bits, so one below it
    // gives 65535, well above 3. Past this point the index is fit for the four-element arrays.
    if (index > 3) {
        VexaCache::RLog(VexaLogger::LOG_ERROR,
                        QStringLiteral("invalid digital triggering prop GUID [0x%1]").arg(propGUID, 8, 16, QLatin1Char('0')),
                        QString::fromLatin1(Q_FUNC_INFO));
        return;
    }
    if (RequestDigTrigChange(index, &trig) && mDigTrigUI) {
        // The form goes out whole: its fields wait for the saver to hold
        // all of it, the one being typed in first.
        mSentTrigs[index] = trig;
        // Marks the action as sent, so that the test below compares it; actions never sent are
        // skipped there.
        mTrigSent[index] = true;
        QList<NumberFieldGuard*> guards = mDigTrigUI->FieldGuards();
        auto* typed = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        // The field being typed in goes to the front because CheckAwaitedAnswer gives its word to
        // the first guard in the list. With no trigger field focused the order stays and the word
        // speaks of "The trigger".
        NumberFieldGuard* first = typed ? mDigTrigUI->FieldGuard(typed) : nullptr;
        if (first)
            guards.move(guards.indexOf(first), 0);
        AwaitAnswer(guards, first ? typed->text() : QStringLiteral("The trigger"), [this] {
            for (int a = 0; a < 4; ++a) {
                // All four actions are checked, not just this one: a new wait replaces the
                // previous, so a start trigger sent just before a stop trigger would otherwise go
                // unwatched. A descriptor that is not there yet counts as not answered.
                const QSDigitalTriggerDesc* d = mTrigSent[a] ? DigTrig(a) : nullptr;
                const QSDigitalTriggerDesc& s = mSentTrigs[a];
                if (mTrigSent[a] && (!d || d->input != s.input || d->transition != s.transition ||
                                     d->parallelMask != s.parallelMask || d->parallelCompare != s.parallelCompare))
                    return false;
            }
            return true;
        });
    }
    LogDebug(QStringLiteral("Sending change request for digital trigger property"), Q_FUNC_INFO);
}

void FileSaveUI::OnClearPrevFiles()
{
    RequestPrevFilesClear();
}

void FileSaveUI::OnToggleDigTrigsVisible()
{
    if (!mDigTrigUI || !mCache->EntityExists(1, DigitalIOModule))
        return;
    Ui_FileSaveUI* u = mUi;
    const bool shown = !mDigTrigsVisible;
    u->widget_DigTrigUiBox->setVisible(shown);
    mDigTrigUI->StatusWidget()->setVisible(shown);
    // A spacer already in a layout takes its new size only after the layout is invalidated, which
    // is done further down.
    u->horizontalSpacer_DigTrig->changeSize(0, 10, shown ? QSizePolicy::Fixed : QSizePolicy::Expanding,
                                            QSizePolicy::Fixed);
    const int h = mDigTrigUI->minimumHeight();
    // Both heights follow from the trigger form's minimum height: with 200 they are 206 and 240
    // when open, and 6 and 34 when closed, which leaves room for the heading only.
    u->widget_DigTrigUiBox->setFixedHeight(shown ? h + 6 : 6);
    u->widget_DigTrigOuterBox->setFixedHeight(shown ? h + 40 : 34);
    // The cast is unchecked: the options box must keep a horizontal or vertical box layout in the
    // form.
    auto* options = static_cast<QBoxLayout*>(u->widget_NonFileOptsBox->layout());
    options->setStretchFactor(u->widget_DigTrigOuterBox, shown ? 1 : 0);
    u->widget_DigTrigOuterBox->layout()->invalidate();
    mDigTrigsVisible = shown;
    UpdateDigTrigToggleTxt();
}

void FileSaveUI::SendSyncSubnet(bool enable)
{
    const auto octet = [](QLineEdit* field) {
        bool ok = false;
        // An empty or unreadable octet counts as 0 and does not stop the request.
        const quint32 v = field->text().toUInt(&ok, 10);
        return ok ? v : 0u;
    };
    const quint32 a = octet(mUi->lineEdit_SyncIP4A);
    const quint32 b = octet(mUi->lineEdit_SyncIP4B);
    const quint32 c = octet(mUi->lineEdit_SyncIP4C);
    // Tested before the shifts below: 10, 300, 0 would otherwise be packed as 11, 44, 0.
    if (a > kOctetMax || b > kOctetMax || c > kOctetMax) {
        // It would spill into the next octet: another subnet than typed.
        VexaCache::RLog(VexaLogger::LOG_WARNING,
                        QStringLiteral("Subnet [%1.%2.%3] refused: an octet is above 255").arg(a).arg(b).arg(c),
                        QString::fromLatin1(Q_FUNC_INFO));
        return;
    }
    // The first octet goes in the top byte and the lowest byte stays 0: 10, 20, 30 gives
    // 0x0A141E00. InUseText takes it apart with the same shifts, so the two must change together.
    const quint32 subnet = a << 24 | b << 16 | c << 8;
    // The three octets are one request, so all three fields wait and are redrawn together; the
    // word about a refusal appears at the first.
    if (RequestSyncChng(enable, SyncPort, subnet))
        AwaitAnswer({NumberGuard(mUi->lineEdit_SyncIP4A), NumberGuard(mUi->lineEdit_SyncIP4B),
                     NumberGuard(mUi->lineEdit_SyncIP4C)},
                    QStringLiteral("%1.%2.%3").arg(a).arg(b).arg(c), [this, subnet] {
                        const CorvaneRemoteRecSyncCfg* cfg = FileSaver::SyncConfig(mTrialID, mPropPkts);
                        return cfg && cfg->ip4Subnet == subnet;
                    });
}

void FileSaveUI::OnIP4SyncEnabled(bool enabled)
{
    SendSyncSubnet(enabled);
}

void FileSaveUI::OnSetSyncIP4()
{
    // Passes the checkbox state along as it is, so setting the subnet does not switch
    // synchronisation on or off by itself.
    SendSyncSubnet(mUi->checkBox_EnableSync->isChecked());
}

// The question belongs to one outage of one recording: it goes when the
// instrument is back or the recording ends, and its "Stop Recording" stops
// nothing but the recording it asked about (an answer given late, once
// another recording runs, does nothing).
void FileSaveUI::HandleProcStateChng(quint8 procID)
{
    if (!IsBound())
        return;
    // Comes first so that the count of recordings is up to date before a question takes a copy of
    // it below.
    TrackRecording();
    const quint32 status = LiveStatus();
    if (mCache->ProcIsRunning(procID)) {
        if (status == Corvane::RecRecording)
            mUi->btn_TglPaused->setEnabled(true);
        // Another processor coming back leaves the question open; only the one it names can settle
        // it.
        if (procID == mOfflineQuestionProc)
            EndOfflineQuestion();
        return;
    }
    // A stall (a missed heartbeat) is no outage: the question waits until
    // the processor has been silent for the outage time, which the server
    // announces once more. One question at a time: it is up until the user
    // answers or what it asks about is over.
    if (!mCache->ProcIsOffline(procID) || mSyncDialogShown || mOfflineQuestion || status == Corvane::RecStopped)
        return;
    // The count and the start time together identify the recording asked about;
    // OfflineQuestionApplies compares both with the live state when the answer comes.
    mOfflineQuestionRecording = mRecordingsSeen;
    mOfflineQuestionStart = LiveStartTime();
    mOfflineQuestionProc = procID;
    auto* box = new QMessageBox(this);
    box->setWindowTitle(QStringLiteral("Recording Error"));
    box->setIconPixmap(QPixmap(QStringLiteral(":/corvane_global/gfx-common-prog-error.png")));
    box->setText(QStringLiteral("Recording Error:<br>Instrument[%1] appears to be offline.<br>What would you like to do?")
                     .arg(procID));
    QPushButton* stop = box->addButton(QStringLiteral("Stop Recording"), QMessageBox::YesRole);
    QPushButton* wait = box->addButton(QStringLiteral("Wait"), QMessageBox::NoRole);
    box->setDefaultButton(stop);
    // Closed from here once what it asks about is over: as "Wait".
    box->setEscapeButton(wait);
    mOfflineQuestion = box;
    CorvanePrompt::Current()->Open(box, [this, box, stop, wait](int code) {
        // Worked out before the pointer is cleared below. It also fails for a box that
        // EndOfflineQuestion has already let go of, whatever button that box reports.
        const bool applies = box == mOfflineQuestion && OfflineQuestionApplies();
        if (box == mOfflineQuestion)
            mOfflineQuestion = nullptr;
        if (applies && CorvanePrompt::Chosen(*box, code, {stop, wait}) == stop)
            RequestStop();
    });
    // Done after the box is opened, because the size of a window's frame is not known before it is
    // shown.
    KeepClearOfControls(box);
}

void FileSaveUI::TrackRecording()
{
    const bool active = IsRecording();
    // Counts the change from idle to active, not the calls: idle, active, active, idle, active
    // makes two recordings.
    if (active && !mRecordingSeenActive)
        ++mRecordingsSeen;
    mRecordingSeenActive = active;
    if (!active || !OfflineQuestionApplies())
        EndOfflineQuestion();
}

bool FileSaveUI::OfflineQuestionApplies() const
{
    // The count alone misses a recording that ended and was followed by another between two calls
    // of TrackRecording; the start time catches that. A start of 0 was not known when the question
    // was put, so then only the count decides.
    return IsRecording() && mOfflineQuestionRecording == mRecordingsSeen &&
           (mOfflineQuestionStart == 0 || mOfflineQuestionStart == LiveStartTime());
}

void FileSaveUI::EndOfflineQuestion()
{
    QMessageBox* box = mOfflineQuestion;
    if (!box)
        return;
    // Cleared first: the box's answer, run as it closes, then acts on nothing.
    mOfflineQuestion = nullptr;
    box->close();
}

void FileSaveUI::HandleSelectionPropsChng()
{
    UpdatePubStateProps();
}

void FileSaveUI::OnHardwareError(quint8) {}

void FileSaveUI::OnHardwareError(quint8, quint8) {}

void FileSaveUI::OnVexaErrMsg(quint32 type, quint32 time, quint8 proc, quint8 mod, quint8 port, quint8 slot,
                              QString msg)
{
    // The message text is not part of the key but the time is: a repeat with the same time and
    // place is dropped even if worded differently, while a later occurrence counts as new.
    const QString key = VexaErrWrapper::Uid(type, time, proc, mod, port, slot);
    if (mHwErrors.contains(key))
        return;
    const VexaErrWrapper error(type, time, proc, mod, port, slot, msg);
    // Stored before the test for a running recording, so an error first reported while stopped
    // brings up no dialog if the same report arrives again during a recording.
    mHwErrors.insert(key, error);
    // While stopped an error is only recorded.
    if (!IsRecording())
        return;
    mMsgDialog->Show(StandardDialog::ErrorDialog, QStringLiteral("Hardware Error Detected"), error.ToStr(nullptr),
                     false, false, false, false, QString(), QString(), kOkButton);
    mMsgDialog->SetSoundActive(true);
    mMsgDialog->move(mapToGlobal(pos()) + QPoint(100, 100));
    // Has to follow the move above, which takes no account of where the buttons are.
    KeepClearOfControls(mMsgDialog);
}

void FileSaveUI::KeepClearOfControls(QWidget* box) const
{
    // Room kept between a box and a control, so the control's edge shows.
    constexpr int kMargin = 8;
    // The position is worked out in screen coordinates, which suit a top-level window only; a
    // child widget is placed relative to its parent.
    if (!box || !box->isWindow())
        return;
    QList<QRect> controls;
    // A hidden button has nothing to be kept clear of; if none is visible the box stays where it
    // is.
    for (const QPushButton* b : {mUi->btn_Start, mUi->btn_TglPaused, mUi->btn_Stop})
        if (b->isVisible())
            controls << QRect(b->mapToGlobal(QPoint(0, 0)), b->size());
    if (controls.isEmpty())
        return;
    const QRect area = CorvaneWindowPlacement::AvailableArea(box);
    CorvaneWindowPlacement::MoveFrame(box, CorvaneWindowPlacement::ClearOf(box->frameGeometry(), controls, area, kMargin));
}

void FileSaveUI::onMuteHwErrorSoundStateChanged(bool checked)
{
    emit MuteHwErrorsChanged(checked);
}

bool FileSaveUI::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == mUi->label_DigTrigUiTgl && event->type() == QEvent::MouseButtonPress)
        OnToggleDigTrigsVisible();
    // False lets each event continue to its target, so the label still gets the press that toggled
    // the triggers.
    return false;
}

void FileSaveUI::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
}
