// The recording page: the recording panel bound to the core's main saver and
// the tree of the signals it records, both made once on first need; the
// recording status mirrored in the tray, the window icon and an optional
// notice; the configuration controls locked while a recording is not
// stopped; the alert muted on request; the two conversion tools and the
// automatic merge of NEV events into an EDF+ recording's files. And the stop
// of the core's recordings that "Stop Saving and Exit" needs.
//
// GUI thread only. The panel and the tree reach the saver's properties
// through shared memory and config requests; the core's saver and the core
// process object report here through queued signals.
#include "CorvaneGUI.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QLayout>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSplitter>
#include <QThread>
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
#include "EdfNevMergeUI.h"
#include "FileSaveUI.h"
#include "FileSaver.h"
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

void LogAt(int level, const QString& text, const char* where)
{
    VexaLogger::Log(int(gAppID), level, text, QLatin1String(where), false);
}

} // namespace

// ---- Set-up and lazy creation -----------------------------------------------

void CorvaneGUI::SetupRecordingPage()
{
    mRecordingRestore = mSettings->value(CorvaneSettings::RecordingRestore_KEY, true).toBool();
    mRecordingRestorePrompt = mSettings->value(CorvaneSettings::RecordingRestorePrompt_KEY, true).toBool();

    mUi->widget_FileSaveSettingsAndControls->installEventFilter(this);
    mUi->splitter_FileSave->installEventFilter(this);

    // Clicks belong to the signal tree, not to the view's own selection.
    QTreeWidget* tree = mUi->treeWidget_FileSaveSigSelections;
    tree->clear();
    tree->setSelectionBehavior(QAbstractItemView::SelectRows);
    tree->setSelectionMode(QAbstractItemView::NoSelection);

    try {
        mRecCamerasWidget = new CamerasWidget(CamerasWidget::Tree, nullptr);
    } catch (const CorvaneException&) {
        // Logged by the catalog; the page goes on without cameras.
        return;
    }
    CamerasWidget* cams = mRecCamerasWidget;
    cams->SetHasCheckboxes(true);
    cams->SetTitleVisible(false);
    cams->SetUpdateVisible(false);
    // Searches and connections only: the rate, format and errors belong
    // to the applications page's panel.
    CameraManager* manager = mCore->CamManager();
    connect(cams, &CamerasWidget::CamUpdateRequested, manager, &CameraManager::SearchForCams);
    connect(cams, &CamerasWidget::CamToggleRequested, manager, &CameraManager::TogglConnection);
    connect(manager, &CameraManager::SearchStarted, cams, &CamerasWidget::OnSearchStarted);
    connect(manager, &CameraManager::SearchUpdated, cams, &CamerasWidget::OnSearchUpdated);
    connect(manager, &CameraManager::SearchEnded, cams, &CamerasWidget::OnSearchEnded);
    auto* layout = qobject_cast<QBoxLayout*>(mUi->widget_CameraTreeFileSave->layout());
    layout->insertWidget(0, cams);
    layout->setStretch(0, 1);
}

void CorvaneGUI::InitFileSaveUI()
{
    if (!mServer)
        return;
    const char* where = "void CorvaneGUI::InitFileSaveUI()";
    LogAt(VexaLogger::LOG_DEBUG, QStringLiteral("creating FileSaveUI..."), where);
    try {
        // Bound to the core's own saver: the one every recording of this
        // program goes to (empty: the first saver listed).
        FileSaver* main = mCore ? mCore->MainFileSaver() : nullptr;
        mFileSaveUI = new FileSaveUI(mServer, main ? main->UUID() : QString(), nullptr);
        mFileSaveUI->Init();
    } catch (const CorvaneException&) {
        LogAt(VexaLogger::LOG_ERROR, QStringLiteral("Failed to creat new FileSaveUI instance"), where);
        delete mFileSaveUI;
        mFileSaveUI = nullptr;
        return;
    }

    QLayout* layout = mUi->widget_FileSaveSettingsForm->layout();
    while (QLayoutItem* item = layout->takeAt(0)) {
        delete item->widget();
        delete item;
    }
    layout->addWidget(mFileSaveUI);

    mFileSaveUI->LoadSettings(mSettings);
    mFileSaveUI->SetColorScheme(mColorScheme);
    LogAt(VexaLogger::LOG_DEBUG, QStringLiteral("FileSaveUI created and settings loaded"), where);

    connect(mFileSaveUI, &FileSaveUI::NotificationEnabled, this, &CorvaneGUI::onEnableNotificationChanged);
    connect(mFileSaveUI, &FileSaveUI::SaverChanged, this, &CorvaneGUI::OnFileSaverChanged);
    connect(mFileSaveUI, &FileSaveUI::StatusChanged, this, &CorvaneGUI::OnFileSaverStatusChanged);
    if (CameraRecorder* recorder = mCore ? mCore->CamRecorder() : nullptr)
        connect(mFileSaveUI, &FileSaveUI::SyncVideoFileChanged, recorder, &CameraRecorder::SetSegmentVideoEnable);
    connect(mFileSaveUI, &FileSaveUI::MuteHwErrorsChanged, this, &CorvaneGUI::OnMuteHwErrorsChanged);
    connect(mServer, &VexaServer::ProcChangedState, mFileSaveUI, &FileSaveUI::HandleProcStateChng);
    connect(mCore, &CorvaneCore::FileSaverSelectionPropsChanged, this,
            &CorvaneGUI::OnFileSaverSelectionPropsChanged);
    connect(this, &CorvaneGUI::SetNotification, mFileSaveUI, &FileSaveUI::OnSetNotification);

    emit SetNotification(mNotificationsEnabled);

    if (mFileSaveSigTree)
        OnFileSaverChanged(mFileSaveUI->SaverUUID());
}

void CorvaneGUI::InitFileSaveSigTree()
{
    if (!mServer)
        return;
    delete mFileSaveSigTree;
    mFileSaveSigTree = nullptr;

    QTreeWidget* widget = mUi->treeWidget_FileSaveSigSelections;
    widget->setIconSize(QSize(40, 40));
    try {
        mFileSaveSigTree = new VexaSignalSelectionTree(mServer, widget, nullptr, nullptr, QMap<QString, QVariant>());
    } catch (const CorvaneException& e) {
        const QString text = e.Messages().join(QStringLiteral("\n\n"));
        mMsgDlg->Show(StandardDialog::ErrorDialog, Err_GeneralError, QStringLiteral("<font size=3>%1</font>").arg(text),
                      false, true, false, false, QString(), QString(), QDialogButtonBox::Ok);
        LogAt(VexaLogger::LOG_ERROR, text, "void CorvaneGUI::InitFileSaveSigTree()");
        return;
    }
    connect(mFileSaveSigTree, &VexaNetworkTree::NetworkTreeRegenRequired, this, &CorvaneGUI::OnForceRefreshMapEditor);
    connect(mFileSaveSigTree, &VexaNetworkTree::SelectionChanged, this, &CorvaneGUI::OnFileSaveSelectionChng);

    mFileSaveSigTree->SetExclusionFlags(12);
    mFileSaveSigTree->SetBaseFontSize(11);
    mFileSaveSigTree->setObjectName(QStringLiteral("treeWidget_FileSaveSelectedStreamUI"));
    UpdateFileSaveSigUiStyle();
    widget->setAttribute(Qt::WA_MacShowFocusRect, false);
    mFileSaveSigTree->SetEnableFilter(Corvane::SignalFilter(1));
    mFileSaveSigTree->SetChildlessNodes({QStringLiteral("Digital Events")});
    // A recording under way locks the selection from the start.
    mFileSaveSigTree->SetEnabled(mLastTrayStatus == Corvane::RecStopped);
    mFileSaveSigTree->Update(false);
}

void CorvaneGUI::UpdateFileSaveSigTree()
{
    if (!mFileSaveSigTree && !mFileSaveSigTreeInitTried) {
        mFileSaveSigTreeInitTried = true;
        InitFileSaveSigTree();
        if (mFileSaveUI && mFileSaveSigTree)
            OnFileSaverChanged(mFileSaveUI->SaverUUID());
    }
    if (mFileSaveSigTree)
        mFileSaveSigTree->Update(false);
}

// ---- Refresh ------------------------------------------------------------------

void CorvaneGUI::UpdateRecordingPage(bool force)
{
    if (!mUi->RecordingPage->isVisible() && !force)
        return;
    UpdateFileSaveUI();
    UpdateFileSaveSigTree();
    if (mRecCamerasWidget)
        mRecCamerasWidget->Update();
}

void CorvaneGUI::UpdateFileSaveUI()
{
    if (mFileSaveUI) {
        mFileSaveUI->Update();
        return;
    }
    if (mFileSaveUIInitTried)
        return;
    mFileSaveUIInitTried = true;
    InitFileSaveUI();
    if (mFileSaveUI)
        mFileSaveUI->Update();
}

void CorvaneGUI::OnFileSaveShown()
{
    if (mFileSaveShown)
        return;
    const int w = mSettings->value(CorvaneSettings::FileSaveSigSlctnTreeWidth_KEY, 200).toInt();
    mUi->splitter_FileSave->setSizes({w, mUi->widget_Pages->width() - w});
    mFileSaveShown = true;
}

// ---- Binding the signal tree --------------------------------------------------

void CorvaneGUI::OnFileSaverChanged(QString uuid)
{
    if (!mFileSaveUI || !mFileSaveSigTree)
        return;
    const char* where = "void CorvaneGUI::OnFileSaverChanged(QString)";
    LogAt(VexaLogger::LOG_DEBUG, QStringLiteral("Starting..."), where);
    mFileSaveSigTree->ClearSelectionProps();
    const QList<VexaConfigPacket*> pkts = mFileSaveMgr->SelectionDescPkts(uuid);
    if (pkts.isEmpty()) {
        LogAt(VexaLogger::LOG_WARNING, QStringLiteral("Could not find shared memory block for file saver[%1]").arg(uuid),
              where);
        return;
    }
    LogAt(VexaLogger::LOG_DEBUG, QStringLiteral("Setting selection props on File Save signal selection tree..."),
          where);
    mFileSaveSigTree->SetSelectionProps(pkts, SaverBlockCounter(uuid));
}

const quint32* CorvaneGUI::SaverBlockCounter(const QString& uuid) const
{
    // The core's saver writes its block while the tree copies from it: the
    // copies are taken under the block's change counter.
    FileSaver::PropTable* table = mFileSaveMgr->PropPkts(uuid);
    const VexaRecordTrialDesc* desc = table ? FileSaver::TrialDesc(mFileSaveMgr->TrialID(uuid), *table) : nullptr;
    return desc ? FileSaver::CounterOf(desc) : nullptr;
}

void CorvaneGUI::OnFileSaverSelectionPropsChanged()
{
    if (!mFileSaveUI || !mFileSaveSigTree)
        return;
    const QString uuid = mFileSaveUI->SaverUUID();
    mFileSaveSigTree->SetSelectionProps(mFileSaveMgr->SelectionDescPkts(uuid), SaverBlockCounter(uuid));
    mFileSaveUI->HandleSelectionPropsChng();
}

void CorvaneGUI::OnFileSaveSelectionChng()
{
}

void CorvaneGUI::OnFileSaveError(int)
{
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
    if (mADCComboView)
        mADCComboView->setEnabled(enabled);
    if (mHwHpcComboView)
        mHwHpcComboView->setEnabled(enabled);
    for (VexaStreamEnableTree* tree : qAsConst(mStreamEnableTrees))
        if (tree)
            tree->SetEnabled(enabled);
    mUi->btn_StimCalClear->setEnabled(enabled);
    mUi->btn_StimCalLoad->setEnabled(enabled);
    if (mConfigManager)
        mConfigManager->setEnabled(enabled);
    if (mFileSaveSigTree)
        mFileSaveSigTree->SetEnabled(enabled);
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
    if (mHwErrDlg && mHwErrDlg->isVisible() && mFileSaveUI && mFileSaveUI->IsRecording())
        mHwErrDlg->SetSoundActive(!isEnabled);
}

bool CorvaneGUI::HwErrorSoundWanted() const
{
    // Silent only while the panel records with its mute box checked.
    return !(mFileSaveUI && mFileSaveUI->IsRecording() && mFileSaveUI->IsHwErrorSoundMuted());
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

    NevNxxConvert converter;
    const int r = converter.PerformPostProcessNevMerge(pathName.toUtf8().toStdString(), numFiles);

    QMessageBox box(this);
    box.setWindowTitle(QStringLiteral("EDF+/Nev merge complete"));
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    if (r < 0) {
        box.setIconPixmap(QPixmap(kWarnIcon));
        box.setText(QString::fromStdString(NevNxxConvert::getTextErrorMessage(r, std::string())));
    } else if (r == 0) {
        box.setText(QStringLiteral("No Annotation Data in NEV file to merge."));
    } else {
        // Each merged copy replaces its original in one step: a failed
        // rename leaves both files, and the box names the copy.
        QStringList failed;
        EdfNevMergeUI::RenameMergedFiles(pathName, numFiles, &failed);
        box.setText(failed.isEmpty() ? QStringLiteral("Merge completed with no errors!")
                                     : QStringLiteral("Merge completed but cannot rename the file \"%1\"")
                                           .arg(failed.last()));
    }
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
}
