// The main window's way out: the ordered shut-down that saves the settings,
// stops the recordings and closes the applications with the user's consent;
// the close handler that runs it; the normal and forced closes; the restart
// offered after a hardware change or asked for a processor; and the
// shut-down without questions of the signal path.
#include "CorvaneGUI.h"
#include "CorvaneProcConfigPage.h"
#include "CorvaneInstrumentsPage.h"

#include "CorvaneCore.h"
#include "CorvaneFileSaveManager.h"
#include "CorvaneFileSaveServer.h"
#include "CorvanePrompt.h"
#include "CorvaneVexaFloatControl.h"
#include "VexaConfigManager.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaServer.h"

#include <QAbstractButton>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QPushButton>
#include <QThread>
#include <QTimer>

#include <fstream>

namespace {

const char* const kShutDownWhere = "bool CorvaneGUI::ShutDown(bool, bool)";

void LogStep(const QString& text)
{
    VexaLogger::Log(int(gAppID), VexaLogger::LOG_DEBUG, text, QLatin1String(kShutDownWhere), false);
}

// One pause of the wait for the applications: the events of 300 ms (the
// core's close progress reaches the status box meanwhile), then a yield.
void Pause()
{
    QEventLoop loop;
    QTimer::singleShot(CorvaneGUI::ClosePollMsec, &loop, &QEventLoop::quit);
    loop.exec();
    QThread::yieldCurrentThread();
}

} // namespace

QStringList CorvaneGUI::RestartArguments(const QStringList& appArgs)
{
    // The relaunch names its program apart; the path must not come back as
    // the first argument.
    QStringList args = appArgs.mid(1);
    if (!args.contains(QStringLiteral("-r")))
        args << QStringLiteral("-r");
    return args;
}

void CorvaneGUI::RestartTimers()
{
    mFastTimer.start(100);
    mSlowTimer.start(500);
}

bool CorvaneGUI::CoreIsClosingApps() const
{
    // A request not yet picked up by the core thread counts as closing: the
    // core thread takes it on its next update, which may be a while away.
    return mCore->ClosingAll() || mCore->CloseAllPending();
}

bool CorvaneGUI::ShutDown(bool prompt, bool saveSettings)
{
    mFastTimer.stop();
    mSlowTimer.stop();
    QCoreApplication::processEvents();
    LogStep(QStringLiteral("Starting Shutdown Sequence..."));

    if (saveSettings) {
        LogStep(QStringLiteral("Saving Settings..."));
        SaveSettings();
    }

    if (!SaveNetworkConfig() && mServer && !mServer->ProcIDs().isEmpty()) {
        // A box would hold the signal's shut-down, and the recordings stopped
        // below, until someone answered it.
        if (mShutDownForSignal) {
            VexaLogger::Log(int(gAppID), VexaLogger::LOG_ERROR, QStringLiteral("Could not save instrument configuration"),
                            QLatin1String(kShutDownWhere), false);
        } else {
            QMessageBox box;
            box.setWindowTitle(QStringLiteral("Corvane Error"));
            box.setIconPixmap(QPixmap(QStringLiteral(":/corvane_global/gfx-common-prog-error.png")));
            box.setText(QStringLiteral("Could not save instrument configuration"));
            CorvanePrompt::Current()->Exec(&box);
        }
    }

    if (mFileSaveMgr->SaverCount() == 0) {
        LogStep(QStringLiteral("No FileSavers to stop"));
    } else {
        LogStep(QStringLiteral("Stopping File Savers..."));
        if (mFileSaveMgr->ActiveRecCount() != 0) {
            bool stop = true;
            if (prompt) {
                QMessageBox box;
                box.setWindowTitle(QStringLiteral("Corvane Warning"));
                box.setIconPixmap(QPixmap(QStringLiteral(":/corvane_global/gfx-common-prog-warn.png")));
                box.setText(QStringLiteral("One or more files is currently being saved."));
                QPushButton* keep = box.addButton(QStringLiteral("Continue Saving"), QMessageBox::RejectRole);
                QPushButton* exit = box.addButton(QStringLiteral("Stop Saving and Exit"), QMessageBox::AcceptRole);
                box.setDefaultButton(keep);
                const int code = CorvanePrompt::Current()->Exec(&box);
                stop = CorvanePrompt::Chosen(box, code, {keep, exit}) == exit;
            }
            if (!stop) {
                RestartTimers();
                return false;
            }
            LogStep(QStringLiteral("Stopping all FileSaver recordings..."));
            // The window's manager maps the savers read-only and cannot stop
            // the core's: those are stopped on the core thread, and the
            // window stays until their files are closed. Savers of other
            // programs are then asked through the catalog.
            StopCoreRecordings(StopRecordingWaitMsec);
            mFileSaveMgr->StopAllRecordings(true);
        }
        LogStep(QStringLiteral("Stopping all FileSaver threads"));
        mFileSaveMgr->StopAllThreads(true);
    }

    if (mCore->ActiveAppCount() == 0) {
        LogStep(QStringLiteral("No Apps to Close"));
    } else {
        if (prompt) {
            QMessageBox box(this);
            box.setIconPixmap(QPixmap(QStringLiteral(":/corvane_global/gfx-common-prog-info.png")));
            box.setText(QStringLiteral("Close All Corvane Applications?"));
            box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
            box.setDefaultButton(QMessageBox::Cancel);
            if (CorvanePrompt::Current()->Exec(&box) != QMessageBox::Ok) {
                RestartTimers();
                return false;
            }
        }
        LogStep(QStringLiteral("Closing Apps..."));
        mCore->CloseAllApps(false);
        if (!WaitForAppsToClose())
            return false;
    }

    // The applications are closed (or left, by Force Close): nothing may
    // stimulate on once this program, which supervises it, has gone.
    const QString stim = mCore->SwitchStimulationOff(StimOffWaitMsec);
    if (!stim.isEmpty())
        LogStep(stim);

    mShowCloseStatus = false;
    QCoreApplication::processEvents();
    mStatusBox.accept();
    mStatusBox.close();
    if (mConfigManager)
        mConfigManager->StopChecker();
    LogStep(QStringLiteral("Shutdown Sequence Complete"));
    return true;
}

bool CorvaneGUI::WaitForAppsToClose()
{
    for (;;) {
        for (int i = 0; i < ClosePollCount; ++i) {
            if (mCore->ActiveAppCount() == 0)
                return true;
            Pause();
            if (mCore->ActiveAppCount() != 0 && !CoreIsClosingApps()) {
                // The core finished its attempt and an application stayed
                // open (its user kept it): the program stays too.
                mStatusBox.accept();
                mStatusBox.close();
                RestartTimers();
                return false;
            }
        }
        if (mCore->ActiveAppCount() == 0)
            return true;
        // An application waits for its user's answer: give it the time.
        if (mCore->HasAppCloseActionWaitingOnUser())
            continue;
        QMessageBox box;
        box.setText(QStringLiteral("Corvane is having trouble closing all Apps. What would like to do?"));
        QPushButton* wait = box.addButton(QStringLiteral("Keep Waiting"), QMessageBox::RejectRole);
        QPushButton* force = box.addButton(QStringLiteral("Force Close"), QMessageBox::AcceptRole);
        box.setDefaultButton(wait);
        const int code = CorvanePrompt::Current()->Exec(&box);
        if (CorvanePrompt::Chosen(box, code, {wait, force}) == force) {
            mCore->CloseAllApps(true);
            return true;
        }
    }
}

void CorvaneGUI::closeEvent(QCloseEvent* event)
{
    // After a completed shut-down a further close request has nothing left
    // to do; during one (its waits run events) it waits for that one.
    if (mShuttingDown) {
        event->ignore();
        return;
    }
    if (!mShutDownComplete) {
        const bool forcedBefore = mForceClose;
        mShuttingDown = true;
        const bool done = ShutDown(!mForceClose, true);
        mShuttingDown = false;
        if (!done) {
            event->ignore();
            // A fatal report during the questions asked for a forced close,
            // which the widget dropped while this close ran: carry it out.
            if (mForceClose && !forcedBefore)
                QTimer::singleShot(0, this, &QWidget::close);
            return;
        }
        mShutDownComplete = true;
    }
    QMainWindow::closeEvent(event);
}

void CorvaneGUI::Quit()
{
    close();
}

void CorvaneGUI::ForceClose()
{
    mForceClose = true;
    close();
}

void CorvaneGUI::OnHardwareChanged(quint8 procID)
{
    Q_UNUSED(procID);
    QMessageBox box;
    box.setWindowTitle(tr("Instrument Configuration Changed"));
    box.setIconPixmap(QPixmap(QStringLiteral(":/corvane_global/gfx-common-prog-error.png")));
    box.setText(tr("A hardware change was detected. What would you like to do?"));
    QPushButton* closeBtn = box.addButton(QStringLiteral("Close"), QMessageBox::RejectRole);
    QPushButton* restart = box.addButton(QStringLiteral("Restart"), QMessageBox::AcceptRole);
    box.move(geometry().topLeft() + QPoint(100, 100));
    const int code = CorvanePrompt::Current()->Exec(&box);
    if (CorvanePrompt::Chosen(box, code, {closeBtn, restart}) == restart) {
        RequestRestart();
    }
    mForceClose = true;
    close();
}

void CorvaneGUI::OnResetRequest()
{
    QObject* from = sender();
    if (!from || !mServer)
        return;
    CorvaneInstrumentsPage::SendRestartTrigger(mServer, quint8(from->property("ProcessorID").toUInt() & 0xFF));
    // A second instance started now would be refused by the single-instance
    // lock: the start-up sequence relaunches once this one has let go.
    RequestRestart();
    mForceClose = true;
    close();
}

void CorvaneGUI::RequestRestart()
{
    hide();
    // The start-up sequence relaunches with these once the old process has
    // let go of its single-instance lock.
    delete gRestartBinPath;
    delete gRestartArgs;
    gRestartBinPath = new QString(QCoreApplication::applicationFilePath());
    gRestartArgs = new QStringList(RestartArguments(QCoreApplication::arguments()));
}

void CorvaneGUI::StopPendingActions()
{
    // No threshold edit (and its "Re-Apply") may start meanwhile.
    if (mProcConfigPage)
        mProcConfigPage->SetThresholdEditsEnabled(false);
}

void CorvaneGUI::StartPendingActions()
{
    if (mProcConfigPage)
        mProcConfigPage->SetThresholdEditsEnabled(true);
}

bool CorvaneGUI::ShutDownWithoutQuestions()
{
    // The signal path: no questions and nothing saved; the core goes first
    // so that no application or recording is started meanwhile.
    if (mCore)
        mCore->Stop();
    mForceClose = true;
    mShuttingDown = true;
    mShutDownForSignal = true;
    const bool done = ShutDown(false, false);
    mShuttingDown = false;
    // The process ends right after: the close must not run a second
    // shut-down (which would save the settings) even when this one was cut
    // short.
    mShutDownComplete = true;
    close();
    return done;
}

void CorvaneGUI::HandleSigFromOS(int, std::ofstream* log)
{
    if (log)
        *log << "Corvane Shutting down..." << std::endl;
    // First of all: the applications' close below may wait the whole close
    // wait for a stimulation program whose question nobody answers, and the
    // process ends after it whatever became of them.
    if (mCore) {
        const QString stim = mCore->SwitchStimulationOff(StimOffWaitMsec);
        if (!stim.isEmpty()) {
            VexaLogger::Log(int(gAppID), VexaLogger::LOG_WARNING, stim, QLatin1String(Q_FUNC_INFO), false);
            if (log)
                *log << stim.toStdString() << std::endl;
        }
    }
    ShutDownWithoutQuestions();
    // The core's saver threads read the cache: they end, their recordings
    // closed, before the shared memory is released under them.
    if (mCore && mCore->FileSaveServer())
        mCore->FileSaveServer()->StopLocalThreads(true);
    // The process ends right after: the window's objects are taken down (the
    // recording files closed) but its memory is not given back.
    gGUI = nullptr;
    this->~CorvaneGUI();
    if (log)
        *log << "Corvane Shutdown COMPLETE" << std::endl;
}
