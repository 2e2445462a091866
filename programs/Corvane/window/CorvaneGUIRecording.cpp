// The window's side of the recording page (the page itself is
// CorvaneRecordingPage): the slots that delegate to it, the wiring of its
// panel, the recording status mirrored in the tray, the window icon and an
// optional notice; the configuration controls locked while a recording is not
// stopped; the alert muted on request; the two conversion tools and the
// automatic merge of NEV events into an EDF+ recording's files. And the stop
// of the core's recordings that "Stop Saving and Exit" needs.
//
// GUI thread only. The panel and the tree reach the saver's properties
// through shared memory and config requests; the core's saver and the core
// process object report here through queued signals.
#include "CorvaneGUI.h"
#include "CorvaneModulePage.h"
#include "CorvaneRecordingPage.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QThread>
#include <QTimer>
#include <QTreeWidget>

#include <atomic>
#include <memory>

#include "CameraManager.h"
#include "CameraRecorder.h"
#include "CamerasWidget.h"
#include "ConvertProgress.h"
#include "CorvaneCore.h"
#include "CorvaneException.h"
#include "CorvaneFileSaveManager.h"
#include "CorvaneFileSaveServer.h"
#include "CorvaneFunctions.h"
#include "CorvanePrompt.h"
#include "CorvaneSettings.h"
#include "CorvaneTonePlayer.h"  // StandardDialog.h needs the complete type
#include "CorvaneTray.h"
#include "CameraVideoRepair.h"
#include "EdfNevMerge.h"
#include "EdfNevMergeUI.h"
#include "LeftOpenRecording.h"
#include "FileSaveUI.h"
#include "FileSaver.h"
#include "FileSaverNev.h"
#include "FileSaverRecords.h"
#include "NevNxxConvert.h"
#include "Nxx2EdfUI.h"
#include "StandardDialog.h"
#include "Ui_CorvaneGUI.h"
#include "VexaComboView.h"
#include "VexaConfigManager.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaServer.h"
#include "VexaSignalSelectionTree.h"
#include "VexaStreamEnableTree.h"

namespace {

const QString kWarnIcon = QStringLiteral(":/corvane_global/gfx-common-prog-warn.png");

} // namespace

// ---- The page: set-up and refresh delegated -----------------------------------

void CorvaneGUI::SetupRecordingPage()
{
    mRecordingRestore = mSettings->value(CorvaneSettings::RecordingRestore_KEY, true).toBool();
    mRecordingRestorePrompt = mSettings->value(CorvaneSettings::RecordingRestorePrompt_KEY, true).toBool();

    // The page's form is built when the page is first shown or refreshed.
    mRecording = new CorvaneRecordingPage(this, mUi->RecordingPage, mFileSaveMgr, this);
    connect(mRecording, &CorvaneRecordingPage::PanelMade, this, &CorvaneGUI::ConnectFileSavePanel);
    connect(mRecording, &CorvaneRecordingPage::SignalTreeRegenRequired, this, &CorvaneGUI::OnForceRefreshMapEditor);
    connect(mRecording, &CorvaneRecordingPage::SignalSelectionChanged, this, &CorvaneGUI::OnFileSaveSelectionChng);
}

Ui_RecordingPage* CorvaneGUI::RecordingForm() const
{
    mRecording->SetUp();
    return mRecording->Form();
}

FileSaveUI* CorvaneGUI::FileSavePanel() const
{
    return mRecording ? mRecording->Panel() : nullptr;
}

VexaSignalSelectionTree* CorvaneGUI::FileSaveSignalTree() const
{
    return mRecording ? mRecording->SignalTree() : nullptr;
}

void CorvaneGUI::InitFileSaveUI()
{
    mRecording->InitPanel();
}

void CorvaneGUI::ConnectFileSavePanel(FileSaveUI* panel)
{
    connect(panel, &FileSaveUI::NotificationEnabled, this, &CorvaneGUI::onEnableNotificationChanged);
    connect(panel, &FileSaveUI::SaverChanged, this, &CorvaneGUI::OnFileSaverChanged);
    connect(panel, &FileSaveUI::StatusChanged, this, &CorvaneGUI::OnFileSaverStatusChanged);
    if (CameraRecorder* recorder = mCore ? mCore->CamRecorder() : nullptr)
        connect(panel, &FileSaveUI::SyncVideoFileChanged, recorder, &CameraRecorder::SetSegmentVideoEnable);
    connect(panel, &FileSaveUI::MuteHwErrorsChanged, this, &CorvaneGUI::OnMuteHwErrorsChanged);
    connect(mCore, &CorvaneCore::FileSaverSelectionPropsChanged, this,
            &CorvaneGUI::OnFileSaverSelectionPropsChanged);
    connect(this, &CorvaneGUI::SetNotification, panel, &FileSaveUI::OnSetNotification);

    emit SetNotification(mNotificationsEnabled);
}

void CorvaneGUI::InitFileSaveSigTree()
{
    mRecording->InitSignalTree();
}

void CorvaneGUI::UpdateFileSaveSigTree()
{
    mRecording->SetUp();
    mRecording->UpdateSignalTree();
}

void CorvaneGUI::UpdateRecordingPage(bool force)
{
    mRecording->Update(force);
}

void CorvaneGUI::UpdateFileSaveUI()
{
    mRecording->SetUp();
    mRecording->UpdatePanel();
}

void CorvaneGUI::OnFileSaveShown()
{
    mRecording->OnShown(mUi->widget_Pages->width());
}

void CorvaneGUI::OnFileSaverChanged(QString uuid)
{
    mRecording->BindSaver(uuid);
}

void CorvaneGUI::OnFileSaverSelectionPropsChanged()
{
    mRecording->OnSelectionPropsChanged();
}

void CorvaneGUI::OnFileSaveSelectionChng()
{
}

void CorvaneGUI::OnFileSaveError(int)
{
}

bool CorvaneGUI::PageRecordingStopped() const
{
    return mLastTrayStatus == Corvane::RecStopped;
}

// ---- Status: tray, window icon, lock ------------------------------------------

void CorvaneGUI::OnFileSaverStatusChanged(quint32 status)
{
    UpdateTaskbarStatus(status);
    SetConfigControlsEnabled(status == Corvane::RecStopped);
}

void CorvaneGUI::SetConfigControlsEnabled(bool enabled)
{
    // Nothing that changes what is published, how it is sampled or
    // filtered, the stimulation calibration, the loaded configuration or
    // the recorded selection may change while a recording is not stopped.
    mConfigControlsLocked = !enabled;
    mModulePage->SetLocked(!enabled);
    for (VexaStreamEnableTree* tree : qAsConst(StreamEnableTrees()))
        if (tree)
            tree->SetEnabled(enabled);
    if (mConfigManager)
        mConfigManager->setEnabled(enabled);
    mRecording->SetSelectionEnabled(enabled);
}

QString CorvaneGUI::TrayIconPath(quint32 status)
{
    switch (status) {
    case Corvane::RecStopped:
        return QStringLiteral(":/corvane_global/gfx-taskbar-stopped.png");
    case Corvane::RecRecording:
        return QStringLiteral(":/corvane_global/gfx-taskbar-recording.png");
    case Corvane::RecPaused:
        return QStringLiteral(":/corvane_global/gfx-taskbar-paused.png");
    default:
        return QString();
    }
}

QString CorvaneGUI::TrayToolTip(quint32 status)
{
    const QString version = CorvaneVersion();
    switch (status) {
    case Corvane::RecStopped:
        return version + QStringLiteral(" - stopped");
    case Corvane::RecRecording:
        return version + QStringLiteral(" - recording");
    case Corvane::RecPaused:
        return version + QStringLiteral(" - paused");
    default:
        return version;
    }
}

QMainWindow* CorvaneGUI::GetMainWindow()
{
    if (!qApp)
        return nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* main = qobject_cast<QMainWindow*>(w))
            return main;
    return nullptr;
}

void CorvaneGUI::UpdateTaskbarStatus(quint32 status)
{
    const quint32 last = mLastTrayStatus;
    QMainWindow* main = GetMainWindow();
    if (!mTrayIcon) {
        mTrayIcon = CorvaneTray::Create(this);
        mTrayIcon->SetIcon(TrayIconPath(Corvane::RecStopped));
        mTrayIcon->SetToolTip(CorvaneVersion());
    }
    const QString path = TrayIconPath(status);
    const QString tip = TrayToolTip(status);
    if (main)
        main->setWindowIcon(path.isEmpty() ? QIcon() : QIcon(path));
    mTrayIcon->SetIcon(path);
    mTrayIcon->SetToolTip(tip);
    if (status != last && mNotificationsEnabled)
        mTrayIcon->ShowMessage(QStringLiteral("Recording Change"), tip, QSystemTrayIcon::Information, 10000);
    mTrayIcon->SetVisible(true);
    mLastTrayStatus = status;
}

void CorvaneGUI::onEnableNotificationChanged(bool isEnabled)
{
    mNotificationsEnabled = isEnabled;
}

void CorvaneGUI::OnMuteHwErrorsChanged(bool isEnabled)
{
    FileSaveUI* panel = FileSavePanel();
    if (mHwErrDlg && mHwErrDlg->isVisible() && panel && panel->IsRecording())
        mHwErrDlg->SetSoundActive(!isEnabled);
}

bool CorvaneGUI::HwErrorSoundWanted() const
{
    // Silent only while the panel records with its mute box checked.
    FileSaveUI* panel = FileSavePanel();
    return !(panel && panel->IsRecording() && panel->IsHwErrorSoundMuted());
}

// ---- Conversion tools and the automatic merge ---------------------------------

void CorvaneGUI::ConvertToEDF()
{
    auto* dialog = new Nxx2EdfUI(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(QStringLiteral("Convert Nxx/NEV to EDF"));
    UpdateDialogStyle(dialog);
    dialog->show();
}

void CorvaneGUI::PerformPostProcessNevMerge()
{
    auto* dialog = new EdfNevMergeUI(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    UpdateDialogStyle(dialog);
    dialog->show();
}

void CorvaneGUI::OnEDFMerge(QString pathName, int numFiles)
{
    ConvertProgress progress(this);
    UpdateDialogStyle(&progress);
    progress.SetStatusText(QStringLiteral("Merging Nev events into EDF+\n") + pathName);
    progress.show();

    const EdfNevMerge::Result r = LeftOpenRecording::MergeClosed(pathName, numFiles);

    QMessageBox box(this);
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    // A merge that was not made is told with the recording it concerns and
    // what its files lack.
    const bool failed = r.code < 0 && r.code != NevNxxConvert::EDF_ALREADY_MERGED;
    box.setWindowTitle(failed ? QStringLiteral("EDF+/Nev merge failed") : QStringLiteral("EDF+/Nev merge complete"));
    if (r.code < 0)
        box.setIconPixmap(QPixmap(kWarnIcon));
    if (failed) {
        box.setTextFormat(Qt::RichText);
        box.setText(QStringLiteral("The NEV events of the recording [%1] were not merged into its EDF+ files.<br><br>%2")
                        .arg(QDir::toNativeSeparators(pathName).toHtmlEscaped(),
                             EdfNevMerge::NotMergedText(pathName, r.Text(), EdfNevMerge::WantedRoom(r.code))
                                 .toHtmlEscaped()));
    } else {
        box.setText(r.Text());
    }
    progress.PlaceClear(&box);
    CorvanePrompt::Current()->Exec(&box);
    progress.close();
}

// ---- Stopping the core's recordings -----------------------------------------

bool CorvaneGUI::StopCoreRecordings(int msec)
{
    CorvaneFileSaveServer* savers = mCore ? mCore->FileSaveServer() : nullptr;
    if (!savers)
        return true;
    // The savers belong to the core thread: the stop is asked there, where
    // every other request to them is handled. A core that no longer runs
    // is stopped from here.
    if (mCore->isRunning() && savers->thread() != QThread::currentThread())
        QMetaObject::invokeMethod(savers, [savers] { savers->StopLocalRecordings(true); }, Qt::QueuedConnection);
    else
        savers->StopLocalRecordings(true);

    // Stopped means status 1 with the files closed (the thread has left its
    // recording block).
    const auto allStopped = [savers] {
        for (const QString& uuid : savers->LocalTrialIDs()) {
            FileSaver* saver = savers->LocalSaver(uuid);
            const VexaRecordTrialDesc* desc = saver ? saver->TrialDesc() : nullptr;
            if (saver && (saver->InRecBlock() || (desc && desc->status != Corvane::RecStopped)))
                return false;
        }
        return true;
    };
    QElapsedTimer clock;
    clock.start();
    while (!allStopped()) {
        if (clock.elapsed() > msec) {
            VexaLogger::LogWarning(QStringLiteral("The recordings did not stop within %1 ms").arg(msec),
                                   QStringLiteral("bool CorvaneGUI::StopCoreRecordings(int)"), false);
            return false;
        }
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 10);
        QThread::msleep(5);
    }
    return true;
}

void CorvaneGUI::ConnectRecordingPage()
{
    connect(mCore, &CorvaneCore::FileSaveError, this, &CorvaneGUI::OnFileSaveError);
    // After the core has written a configuration file (a saved one or a
    // recording's) the routing sections follow.
    connect(mCore, &CorvaneCore::WroteToWFG, this, &CorvaneGUI::WriteSettingsToWFG);
    // Every EDF+ recording of the core's saver gets its events merged, also
    // one started while the recording page was never opened.
    if (FileSaver* main = mCore->MainFileSaver())
        connect(main, &FileSaver::EDFMerge, this, &CorvaneGUI::OnEDFMerge, Qt::QueuedConnection);
    // Once the window runs: what the start found of recordings that an
    // ended program left open.
    QTimer::singleShot(0, this, &CorvaneGUI::ShowInterruptedRecordings);
}

void CorvaneGUI::ShowInterruptedRecordings()
{
    // The videos are repaired on a thread of their own; once that is over
    // (VideosRepaired asks again), each interrupted recording is told in one
    // box: its data files and its videos, with what each holds.
    CameraRecorder* recorder = mCore ? mCore->CamRecorder() : nullptr;
    if (recorder && !recorder->RepairOver())
        return;
    auto* saver = qobject_cast<FileSaverNev*>(mCore ? mCore->MainFileSaver() : nullptr);
    QList<LeftOpenRecording::Report> reports = saver ? saver->TakeInterrupted() : QList<LeftOpenRecording::Report>();
    if (recorder)
        CameraVideoRepair::AddToReports(recorder->TakeRepairedVideos(), &reports);
    for (const LeftOpenRecording::Report& r : qAsConst(reports)) {
        QMessageBox box(this);
        box.setWindowTitle(QStringLiteral("Interrupted Recordings Repaired"));
        box.setIconPixmap(QPixmap(kWarnIcon));
        box.setTextFormat(Qt::RichText);
        box.setText(LeftOpenRecording::Text(r));
        box.setStandardButtons(QMessageBox::Ok);
        CorvanePrompt::Current()->Exec(&box);
    }
}
