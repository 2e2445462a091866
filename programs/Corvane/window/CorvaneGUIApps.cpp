// The window's side of the applications page (the page itself is
// CorvaneApplicationsPage): the slots that delegate to it, the relay of its
// launch and close requests to the core, and the window's part in closing
// applications (the closing status, the close prompts answered through the
// core's close-action slots, the unresponsive prompt).
// The window starts, stops and signals no process itself: it asks the core.
#include "CorvaneGUI.h"
#include "CorvaneApplicationsPage.h"

#include <QMessageBox>
#include <QPushButton>

#include "CameraManager.h"
#include "CameraRecorder.h"
#include "CorvaneAppTable.h"
#include "CorvaneCore.h"
#include "CorvanePrompt.h"
#include "Ui_CorvaneGUI.h"

namespace {

const QString kWarnIcon = QStringLiteral(":/corvane_global/gfx-common-prog-warn.png");

} // namespace

// ---- The page: set-up and refresh delegated -------------------------------------

void CorvaneGUI::SetupApplicationsPage()
{
    // The page's form is built when the page is first shown or reached.
    mApplications = new CorvaneApplicationsPage(this, mUi->ApplicationsPage, this);
    connect(mApplications, &CorvaneApplicationsPage::LaunchRequested, this,
            [this](const QString& name, const QString& binPath) {
                // The core adds the identity arguments and checks the program exists.
                emit AppLaunchRequest(name, binPath, QStringList());
            });
    connect(mApplications, &CorvaneApplicationsPage::CloseRequested, this, &CorvaneGUI::AppCloseRequest);
    connect(mApplications, &CorvaneApplicationsPage::TrackToggled, this, &CorvaneGUI::OnAppsToggleTrack);
    connect(mApplications, &CorvaneApplicationsPage::DelayedStartToggled, this,
            &CorvaneGUI::OnAppsToggleDelayedStart);
    if (mApplications->Cameras())
        connect(mCore->CamManager(), &CameraManager::CameraConnected, this, &CorvaneGUI::OnCameraConnection);
    // The repair may be over before the window exists: asked once now too.
    if (CameraRecorder* recorder = mCore->CamRecorder()) {
        connect(recorder, &CameraRecorder::VideosRepaired, this, &CorvaneGUI::OnVideosRepaired,
                Qt::ConnectionType(Qt::QueuedConnection | Qt::UniqueConnection));
        QMetaObject::invokeMethod(this, &CorvaneGUI::OnVideosRepaired, Qt::QueuedConnection);
    }
}

void CorvaneGUI::OnVideosRepaired()
{
    // Told with the data files of their recordings.
    ShowInterruptedRecordings();
}

Ui_ApplicationsPage* CorvaneGUI::ApplicationsForm() const
{
    mApplications->SetUp();
    return mApplications->Form();
}

void CorvaneGUI::LoadRunnableAppsUI()
{
    mApplications->LoadRunnableApps();
}

void CorvaneGUI::OnAppListActivation(QListWidgetItem*)
{
    RequestLaunchOfSelectedApp();
}

void CorvaneGUI::RequestLaunchOfSelectedApp()
{
    mApplications->RequestLaunchOfSelected();
}

void CorvaneGUI::OnAppsLaunchBtnClk()
{
    RequestLaunchOfSelectedApp();
}

void CorvaneGUI::OnCameraConnection(int cameraId, bool isConnecting)
{
    if (isConnecting)
        mCore->CamManager()->Cameras()->SetRecordingEnabled(cameraId, true);
}

void CorvaneGUI::LoadAppPageWidgetData()
{
    LoadRunnableAppsUI();
    UpdateRunningAppUI();
}

void CorvaneGUI::UpdateApplicationsPage(bool)
{
    mApplications->Update();
}

void CorvaneGUI::OnAppListSelection(int itmIdx)
{
    mApplications->ShowDescription(itmIdx);
}

void CorvaneGUI::OnAppListSelection(QListWidgetItem* pItm)
{
    mApplications->ShowDescription(pItm);
}

void CorvaneGUI::UpdateRunningAppUI() const
{
    mApplications->UpdateRunningApps();
}

void CorvaneGUI::OnAppRunning(QString, quint16)
{
    OnAppsChanged();
}

void CorvaneGUI::OnAppUnresponsive(QString, quint16)
{
    OnAppsChanged();
}

void CorvaneGUI::OnAppShuttingDown(QString, quint16)
{
    OnAppsChanged();
}

void CorvaneGUI::OnAppsChanged()
{
    UpdateRunningAppUI();
    UpdateApplicationsPage(false);
}

void CorvaneGUI::OnAppRunningItemContextMenuRequested(const QPoint& clickPoint)
{
    mApplications->ShowRunningContextMenu(clickPoint);
}

void CorvaneGUI::OnApplicationCloseMenuOptionClicked()
{
    mApplications->RequestCloseOfSelected();
}

void CorvaneGUI::OnAppRunningItemClicked(QTableWidgetItem*)
{
    mApplications->ShowRunningDetails();
}

void CorvaneGUI::OnAppsToggleTrack(bool isChecked)
{
    mCore->SetAppsTracked(isChecked);
}

void CorvaneGUI::OnAppsToggleDelayedStart(bool isChecked)
{
    mCore->SetAppsStartPaused(isChecked);
}

void CorvaneGUI::OnApplicationsShowAppDesktopUI()
{
    mApplications->ShowDesktops();
}

void CorvaneGUI::OnApplicationsAppSpacesToViewChanged(int index)
{
    mApplications->OnAppSpacesToViewChanged(index);
}

// ---- Closing applications ---------------------------------------------------------

void CorvaneGUI::OnAppsCloseStatus(int count, int total)
{
    if (!mShowCloseStatus) {
        mStatusBox.accept();
        mStatusBox.close();
        return;
    }
    mStatusBox.setText(QStringLiteral("Closing Application %1 of %2").arg(count).arg(total));
    mStatusBox.show();
    mStatusBox.raise();
}

namespace {

// A close prompt: the first button (also Escape's) gives firstAction, any
// other outcome secondAction.
int AskCloseAction(QWidget* parent, const QString& text, const QString& first, int firstAction,
                   const QString& second, int secondAction)
{
    QMessageBox box(parent);
    box.setIconPixmap(QPixmap(kWarnIcon));
    box.setText(text);
    QPushButton* one = box.addButton(first, QMessageBox::RejectRole);
    QPushButton* two = box.addButton(second, QMessageBox::AcceptRole);
    box.setDefaultButton(one);
    box.setEscapeButton(one);
    const int code = CorvanePrompt::Current()->Exec(&box);
    return CorvanePrompt::Chosen(box, code, {one, two}) == one ? firstAction : secondAction;
}

} // namespace

void CorvaneGUI::OnAppCloseTimedout(QString appName, quint16 appID)
{
    const int action = AskCloseAction(
        this, QStringLiteral("%1 app has not responded to a close request. What would you like to do?").arg(appName),
        QStringLiteral("Keep Waiting"), CorvaneAppTable::CloseKeepWaiting, QStringLiteral("Close Anyway"),
        CorvaneAppTable::CloseAnyway);
    mCore->SetAppCloseAction(appID, action);
}

void CorvaneGUI::OnAppCloseIgnored(QString appName, quint16 appID)
{
    const int action = AskCloseAction(
        this, QStringLiteral("%1 app ignored a close request. What would you like to do?").arg(appName),
        QStringLiteral("Keep Corvane Open"), CorvaneAppTable::CloseKeepOpen, QStringLiteral("Close Anyway"),
        CorvaneAppTable::CloseAnyway);
    mCore->SetAppCloseAction(appID, action);
}

void CorvaneGUI::OnAppsPromptUserToDelete(QString appName, quint16 appID)
{
    QMessageBox box;
    box.setWindowTitle(QStringLiteral("Corvane Message"));
    box.setIcon(QMessageBox::Warning);
    box.setText(QStringLiteral("The application \"%1\" [AppID:%2] has not communicated with Corvane for %3 seconds. "
                               "Click Close to termintat it or Ignore to allow it to continue.")
                    .arg(appName)
                    .arg(appID)
                    .arg(30.0, 0, 'g'));
    box.setStandardButtons(QMessageBox::Close | QMessageBox::Ignore);
    box.setDefaultButton(QMessageBox::Ignore);
    box.setEscapeButton(QMessageBox::Close);
    if (CorvanePrompt::Current()->Exec(&box) == QMessageBox::Close)
        emit AppKillRequest(appID);
    else
        emit AppResetTimeoutRequest(appID);
}

void CorvaneGUI::OnAppFailedToStart(QString appName)
{
    QMessageBox box;
    box.setText(QStringLiteral("%1 failed to start.").arg(appName));
    CorvanePrompt::Current()->Exec(&box);
}

void CorvaneGUI::ConnectApplicationsPage()
{
    // The page's own widgets are wired by its set-up.
    connect(mCore, &CorvaneCore::AppRunning, this, &CorvaneGUI::OnAppRunning);
    connect(mCore, &CorvaneCore::AppUnresponsive, this, &CorvaneGUI::OnAppUnresponsive);
    connect(mCore, &CorvaneCore::AppShuttingDown, this, &CorvaneGUI::OnAppShuttingDown);
    connect(mCore, &CorvaneCore::AppsChanged, this, &CorvaneGUI::OnAppsChanged);
    connect(mCore, &CorvaneCore::AppsCloseStatus, this, &CorvaneGUI::OnAppsCloseStatus);
    connect(mCore, &CorvaneCore::AppCloseTimedout, this, &CorvaneGUI::OnAppCloseTimedout);
    connect(mCore, &CorvaneCore::AppCloseIgnored, this, &CorvaneGUI::OnAppCloseIgnored);
    connect(mCore, &CorvaneCore::AppsPromptUserToDelete, this, &CorvaneGUI::OnAppsPromptUserToDelete);
    connect(mCore, &CorvaneCore::AppFailedToStart, this, &CorvaneGUI::OnAppFailedToStart);
}
