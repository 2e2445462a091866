// The main window's reports to the user: core messages, warnings and errors,
// hardware errors and instrument error messages, the fatal hardware-error
// box, the start-up error prompt and the two synchronisation icons of the top
// bar. Every modal box runs through the process's prompt, so tests answer it.
//
// While a recording runs no report holds the window: a box that would wait
// for the user shows without blocking instead, and every report box keeps
// clear of the recording's Start, Pause and Stop while they show.
#include "CorvaneGUI.h"

#include "AbstractCorvaneProcess.h"
#include "CorvaneCore.h"
#include "CorvaneFileSaveManager.h"
#include "CorvanePrompt.h"
#include "CorvaneTonePlayer.h"  // StandardDialog.h needs the complete type
#include "FileSaveUI.h"
#include "StandardDialog.h"
#include "Ui_CorvaneGUI.h"
#include "VexaErrWrapper.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaPropertyRecords.h"
#include "VexaServer.h"

#include <QDateTime>
#include <QDialogButtonBox>
#include <QDir>
#include <QMessageBox>
#include <QPushButton>

namespace {

const char* const kErrorIcon = ":/corvane_global/gfx-common-prog-error.png";
const char* const kWarnIcon = ":/corvane_global/gfx-common-prog-warn.png";
const char* const kInfoIcon = ":/corvane_global/gfx-common-prog-info.png";

// Errors 0, 3 and 4 leave the machine's shared state unusable; 5 only this run.
bool NeedsComputerRestart(quint32 code)
{
    return code == 0 || code == 3 || code == 4;
}

bool NeedsProgramRestart(quint32 code)
{
    // No code passes both tests, so once OnError knows that an error is fatal it can pick the
    // closing sentence from NeedsComputerRestart alone.
    return code == 5;
}

// Marks the message boxes of the window that are report boxes.
const char* const kReportBoxProperty = "_corvane_report_box";

} // namespace

// There are two ways through. With alwaysWait, or with no recording running, the box lives on the
// stack and the call returns once the prompt is done with it. Otherwise a separate box is left on
// screen and the call returns at once, so a caller may rely on the user's answer only when it
// passes alwaysWait as true.
void CorvaneGUI::ShowBox(const char* icon, const QString& title, const QString& text, bool alwaysWait)
{
    if (alwaysWait || !RecordingRuns()) {
        QMessageBox box;
        box.setWindowTitle(title);
        box.setIconPixmap(QPixmap(QLatin1String(icon)));
        box.setText(text);
        CorvanePrompt::Current()->Exec(&box);
        return;
    }
    // Goes when the user closes it; above the window, which stays usable.
    auto* box = new QMessageBox(this);
    // Nobody keeps a pointer to this box. Closing it deletes it, and the window as its parent
    // deletes it if it is still open when the window goes.
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    // ReportBoxes finds the box by this mark. Without it, KeepReportsClearOfRecordingControls
    // would pass the box over when the controls move.
    box->setProperty(kReportBoxProperty, true);
    // Installed before show(), so the window's event filter also sees the events of the box's
    // first appearance.
    box->installEventFilter(this);
    box->setWindowTitle(title);
    box->setIconPixmap(QPixmap(QLatin1String(icon)));
    box->setText(text);
    box->show();
    box->raise();
}

// Either source is enough: the panel's own state, or a nonzero count of active recordings in the
// save manager. If neither object exists the answer is false and ShowBox takes its waiting path.
bool CorvaneGUI::RecordingRuns() const
{
    if (FileSaveUI* panel = FileSavePanel())
        if (panel->IsRecording())
            return true;
    return mFileSaveMgr && mFileSaveMgr->ActiveRecCount() != 0;
}

bool CorvaneGUI::IsReportBox(const QObject* object) const
{
    // The null test comes first because both dialog pointers can be null too, and a null object
    // would then compare equal to them. A box that was never marked returns an invalid property
    // value, which converts to false.
    return object && (object == mMsgDlg || object == mHwErrDlg || object->property(kReportBoxProperty).toBool());
}

QList<QWidget*> CorvaneGUI::ReportBoxes() const
{
    QList<QWidget*> boxes;
    for (QWidget* box : {static_cast<QWidget*>(mMsgDlg), static_cast<QWidget*>(mHwErrDlg)})
        if (box)
            boxes << box;
    // Only direct children of the window are searched. The waiting box of ShowBox has no parent
    // and so is not listed.
    for (QMessageBox* box : findChildren<QMessageBox*>(QString(), Qt::FindDirectChildrenOnly))
        if (IsReportBox(box))
            boxes << box;
    return boxes;
}

// Without a recording panel there are no controls to avoid, and the box stays where it is.
void CorvaneGUI::KeepClearOfRecordingControls(QWidget* box)
{
    if (FileSaveUI* panel = FileSavePanel())
        panel->KeepClearOfControls(box);
}

// Hidden boxes are skipped, since they cover nothing.
void CorvaneGUI::KeepReportsClearOfRecordingControls()
{
    // The controls move with the panel's layout (a status line that comes
    // with the recording) and the window; a box placed before may stand
    // over them now.
    for (QWidget* box : ReportBoxes())
        if (box->isVisible())
            KeepClearOfRecordingControls(box);
}

QString CorvaneGUI::ErrorString(quint32 code)
{
    // Codes 0, 3, 4 and 5 are the ones OnError treats as fatal. The recording codes share one
    // text, and an unlisted code keeps its number in the text: 7 gives "Error Unknown: Code[7]".
    switch (code) {
    case 0:
        return QStringLiteral("Error Discovering Module");
    case 3:
        return QStringLiteral("Error Using Shared Memory");
    case 4:
        return QStringLiteral("Error Storing Vexa Module Information");
    case 5:
        return QStringLiteral("Error Handling Vexa Packet");
    case 12:
    case 14:
    case 15:
    case 18:
        return QStringLiteral("Recording Error");
    default:
        return QStringLiteral("Error Unknown: Code[%1]").arg(code);
    }
}

void CorvaneGUI::OnCoreMessage(QString msg)
{
    ShowBox(kInfoIcon, QStringLiteral("Corvane Message"), msg, false);
}

void CorvaneGUI::OnCoreWarning(QString wrn)
{
    // The shut-down of a signal asks nothing and waits for nobody.
    if (mShutDownForSignal) {
        // The text goes to the log instead, because a waiting box would hold up the shut-down
        // until somebody answered it.
        VexaLogger::Log(int(gAppID), VexaLogger::LOG_WARNING, wrn, QLatin1String(Q_FUNC_INFO), false);
        return;
    }
    ShowBox(kWarnIcon, QStringLiteral("Corvane Warning"), wrn, false);
}

// The code outweighs the block flag. Code 0 waits for the user and closes the window whatever
// block says. Code 12 with block false goes to the shared message dialog and returns. Code 12 with
// block true gets a box that waits, unless a recording runs.
void CorvaneGUI::OnError(quint32 code, QString msg, bool block)
{
    const bool fatal = NeedsComputerRestart(code) || NeedsProgramRestart(code);
    QString text = QStringLiteral("<font size=3>%1</font><br>\n%2").arg(ErrorString(code), msg);
    if (fatal) {
        text += NeedsComputerRestart(code) ? QStringLiteral("<br>\nYou must restart your computer.")
                                           : QStringLiteral("<br>\nYou must restart Corvane.");
        // Nothing may refresh from a broken cache while the box is up.
        mFastTimer.stop();
        // Both timers stay stopped, as a fatal error ends in close() below.
        mSlowTimer.stop();
    }
    if (!block && !fatal) {
        mMsgDlg->Show(StandardDialog::ErrorDialog, Err_GeneralError, text, false, true, false, false, QString(),
                      QString(), -1);
        return;
    }
    // A fatal error closes the window once it was read, recording or not.
    ShowBox(kErrorIcon, QStringLiteral("Corvane Error"), text, fatal);
    // The flag must be set before close(), which delivers the close event before it returns; the
    // handler has to find the flag already there.
    if (fatal) {
        mForceClose = true;
        close();
    }
}

// Neither overload shows anything. They only raise the change count that the discovery slots raise
// as well.
void CorvaneGUI::OnHardwareError(quint8 procID)
{
    Q_UNUSED(procID);
    ++mNetChangeCount;
}

void CorvaneGUI::OnHardwareError(quint8 procID, quint8 modID)
{
    Q_UNUSED(procID);
    Q_UNUSED(modID);
    ++mNetChangeCount;
}

// The order is the summary in the message dialog, then one box for each fatal record in the
// server's table, then the hardware error dialog for this message. The fatal boxes go through the
// prompt, so the last dialog comes up only after they have been dealt with.
void CorvaneGUI::OnVexaErrMsg(quint32 type, quint32 time, quint8 proc, quint8 mod, quint8 port, quint8 slot,
                              QString msg)
{
    ++mNetChangeCount;
    UpdateTitleBarErrs();

    // Every fatal record gets its own box and close request.
    const QMultiHash<QString, VexaErrWrapper> errors = mServer->VexaErrors();
    // The loop walks a local copy of the table. Errors can arrive while a fatal box waits, and a
    // change to the server's table must not invalidate these iterators.
    for (auto it = errors.cbegin(); it != errors.cend(); ++it) {
        VexaErrWrapper entry = it.value();
        if (!entry.IsFatal())
            continue;
        ShowFatalHwErr(entry);
        mForceClose = true;
        close();
    }

    // Built from the slot's own arguments rather than looked up in the table, so the dialog shows
    // exactly the message that came in.
    const VexaErrWrapper err(type, time, proc, mod, port, slot, msg);
    StandardDialog* box = HardwareErrorDialog();
    box->Show(StandardDialog::ErrorDialog, QStringLiteral("Hardware Error Detected"), err.ToStr(nullptr), false,
              false, false, false, QString(), QString(), QDialogButtonBox::Ok);

    box->SetSoundActive(HwErrorSoundWanted());

    // With the window's client area at (200, 150) on the screen, the dialog goes to (300, 250).
    // This must come before the step that keeps it clear of the recording controls, or the move
    // would undo that.
    const QPoint topLeft = mapToGlobal(QPoint(0, 0)) + QPoint(100, 100);
    box->move(topLeft);
    KeepClearOfRecordingControls(box);
}

// A count of zero returns without touching the dialog, so a report already shown there stays as it
// is.
void CorvaneGUI::UpdateTitleBarErrs()
{
    const QDateTime now = QDateTime::currentDateTime();
    const int n = mServer->VexaErrorCnt();
    if (n <= 0)
        return;
    const QString text = QStringLiteral("<font size=3>WARNING - [%1] Hardware Error(s) Detected</font><font "
                                        "size=2><br><br>Time: [%2 - %3]<br></font>")
                             .arg(n)
                             .arg(now.toString(QStringLiteral("yyyy-MM-dd")), now.toString(QStringLiteral("hh:mm:ss")));
    mMsgDlg->Show(StandardDialog::ErrorDialog, Err_GeneralError, text, false, true, false, false, QString(),
                  QString(), -1);
}

void CorvaneGUI::ShowFatalHwErr(VexaErrWrapper& err)
{
    // The box lists the whole table whatever entry brought it up.
    Q_UNUSED(err);
    QMessageBox box;
    // The reject role lets Escape and the box's close button stand for this button, even after the
    // detailed text has added a second one.
    box.addButton(new QPushButton(QStringLiteral("Close")), QMessageBox::RejectRole);
    box.setWindowTitle(tr("Hardware Error(s) Detected"));
    box.setIconPixmap(QPixmap(QLatin1String(kErrorIcon)));
    const QString sep = QDir::separator();
    // The same separator fills all three places; with "/" the hint reads
    // "[home_dir]/Corvane/logFiles/Corvane*.log".
    const QString hint = QStringLiteral("[home_dir]%1Corvane%2logFiles%3Corvane*.log").arg(sep, sep, sep);
    box.setText(tr("Corvane has detected a fatal<br>hardware error.<br>Please fix the problem<br>and restart "
                   "Corvane.<br><br>Click the \"Details\" button for<br>more information.<br>Or check the Corvane "
                   "log:<br>%1")
                    .arg(hint));
    // One line for each record, in the order of the hash, which is not the order of time.
    QString details;
    const QMultiHash<QString, VexaErrWrapper> errors = mServer->VexaErrors();
    for (auto it = errors.cbegin(); it != errors.cend(); ++it)
        details += it.value().ToStr(mServer) + QLatin1Char('\n');
    box.setDetailedText(details);
    box.move(geometry().topLeft() + QPoint(100, 100));
    CorvanePrompt::Current()->Exec(&box);
}

void CorvaneGUI::UpdateTitleBar2ProcSync()
{
    const VexaProcessorDesc* desc = mServer ? mServer->ProcDescriptorSHMEM(1) : nullptr;
    // Without a server, a descriptor for processor 1 or a sync role, both icons are hidden and
    // their pictures are left alone.
    const bool syncOn = desc && desc->syncRole != 0;
    if (syncOn) {
        const QString gray = mColorScheme == 1 ? QString() : QStringLiteral("-gray");
        const int e = desc->syncErrors;
        // Up to 7 errors still count as in sync; the eighth switches to the broken icon. With 9
        // errors and a scheme other than 1 the file name ends in "qs-broken-gray.png".
        const bool opxOk = e < 8;
        QLabel* opx = mUi->label_2OPX_Status;
        // The picture is loaded again only when the scheme changed, none is set yet or the state
        // flipped, so repeated calls cost little.
        if (mSyncIconScheme != int(mColorScheme) || opx->pixmap(Qt::ReturnByValue).isNull() || opxOk != mLastOpxSyncOk) {
            opx->setPixmap(QPixmap(QStringLiteral(":/corvane_global/gfx-netwrk-qs%1%2.png")
                                       .arg(opxOk ? QString() : QStringLiteral("-broken"), gray)));
            opx->setToolTip(QStringLiteral("OPX Syncronization [%1]")
                                .arg(opxOk ? QStringLiteral("Active") : QStringLiteral("Error")));
            mLastOpxSyncOk = opxOk;
        }
        // A missing core counts as out of sync and shows the broken icon.
        const bool ok = mCore ? mCore->FileSaveCorvaneSyncOk(0) : false;
        QLabel* rec = mUi->label_2Corvane_Status;
        if (mSyncIconScheme != int(mColorScheme) || rec->pixmap(Qt::ReturnByValue).isNull() || ok != mLastCorvaneSyncOk) {
            rec->setPixmap(QPixmap(QStringLiteral(":/corvane_global/gfx-netwrk-corvane%1%2.png")
                                       .arg(ok ? QString() : QStringLiteral("-broken"), gray)));
            rec->setToolTip(QStringLiteral("Corvane Syncronization [%1]")
                                .arg(ok ? QStringLiteral("Active") : QStringLiteral("Error")));
            mLastCorvaneSyncOk = ok;
        }
        // Stored only after both labels have compared against it. Stored any earlier, a change of
        // scheme would reach the first icon and not the second.
        mSyncIconScheme = int(mColorScheme);
    }
    // isVisibleTo gives the label's state relative to the window even while the window itself is
    // hidden, so setVisible runs only on a real change.
    for (QLabel* label : {mUi->label_2OPX_Status, mUi->label_2Corvane_Status})
        if (label->isVisibleTo(this) != syncOn)
            label->setVisible(syncOn);
}

// Returns true when the user wants another try. The core and the server may both be missing after
// a failed start, and a missing one adds no text.
bool CorvaneGUI::PromptUserOnInitError()
{
    const QString coreText =
        mCore ? QStringLiteral("<br>") + mCore->Errors().join(QStringLiteral("<br>")) : QString();
    const QString serverText =
        mServer ? QStringLiteral("<br>") + mServer->Errors().join(QStringLiteral("<br>")) : QString();
    QString text = QStringLiteral("<font size=3>%1%2%3</font>").arg(coreText, serverText, QString());
    // Rich text would fold line breaks into spaces, so they become break tags.
    text.replace(QLatin1Char('\n'), QStringLiteral("<br>"));
    QMessageBox box;
    box.setWindowTitle(QStringLiteral("Corvane Initialization Error"));
    box.setIconPixmap(QPixmap(QLatin1String(kWarnIcon)));
    box.setTextFormat(Qt::RichText);
    box.setText(text);
    box.setStandardButtons(QMessageBox::Retry | QMessageBox::Close);
    box.setDefaultButton(QMessageBox::Close);
    return CorvanePrompt::Current()->Exec(&box) != QMessageBox::Close;
}

void CorvaneGUI::UpdateTitleBar()
{
    UpdateTitleBar2ProcSync();
}

void CorvaneGUI::ShowPageError(const QString& text)
{
    mMsgDlg->Show(StandardDialog::ErrorDialog, Err_GeneralError, QStringLiteral("<font size=3>%1</font>").arg(text),
                  false, true, false, false, QString(), QString(), QDialogButtonBox::Ok);
}
