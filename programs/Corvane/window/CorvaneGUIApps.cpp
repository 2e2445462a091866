// The applications page: one item per runnable application that the core
// finds beside the main program (its description documents), grouped by
// category; the selected one's description; the launch of the item the user
// activates; the mirror of the core's running applications; and the page's
// part in closing applications (the closing status, the close prompts
// answered through the core's close-action slots, the unresponsive prompt).
// The page starts, stops and signals no process itself: it asks the core.
#include "CorvaneGUI.h"

#include <QAction>
#include <QBoxLayout>
#include <QDomDocument>
#include <QFileInfo>
#include <QHeaderView>
#include <QIcon>
#include <QListWidget>
#include <QMap>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QSplitter>
#include <QStackedWidget>
#include <QTableWidget>

#include "CameraManager.h"
#include "CameraRecorder.h"
#include "CamerasWidget.h"
#include "CorvaneAppDescriptions.h"
#include "CorvaneAppTable.h"
#include "CorvaneCore.h"
#include "CorvaneException.h"
#include "CorvanePrompt.h"
#include "Ui_CorvaneGUI.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"

namespace {

QString Field(const QDomDocument& doc, const char* tag)
{
    return CorvaneAppDescriptions::ElementText(doc, QLatin1String(tag));
}

// The item type of the running table's cells.
constexpr int kRunningAppItemType = 1001;

const QString kWarnIcon = QStringLiteral(":/corvane_global/gfx-common-prog-warn.png");

// The first selected cell of the running table; null without rows or selection.
QTableWidgetItem* FirstSelectedRunningItem(const QTableWidget* table)
{
    if (table->rowCount() == 0)
        return nullptr;
    const QList<QTableWidgetItem*> selected = table->selectedItems();
    return selected.isEmpty() ? nullptr : selected.first();
}

} // namespace

void CorvaneGUI::LoadRunnableAppsUI()
{
    QListWidget* list = mUi->listWidget_Apps;
    list->clear();
    const QList<QDomDocument> apps = mCore->RunnableApps();
    VexaLogger::LogCore(QStringLiteral("CorvaneGUI found [%1] runnable apps").arg(apps.size()),
                        QStringLiteral("void CorvaneGUI::LoadRunnableAppsUI()"));
    // Categories in ascending order; within one, the core's order reversed.
    QMap<QString, QList<QListWidgetItem*>> byCategory;
    for (const QDomDocument& doc : apps) {
        auto* item = new QListWidgetItem(Field(doc, "name"));
        const QString icon = Field(doc, "res_path") + Field(doc, "app_icon");
        if (QFileInfo(icon).isFile())
            item->setIcon(QIcon(icon));
        item->setSizeHint(QSize(120, 70));
        item->setTextAlignment(Qt::AlignHCenter | Qt::AlignTop);
        item->setData(Qt::UserRole, doc.toString(4));
        byCategory[Field(doc, "category")].prepend(item);
    }
    for (const QList<QListWidgetItem*>& items : qAsConst(byCategory))
        for (QListWidgetItem* item : items)
            list->addItem(item);
}

void CorvaneGUI::OnAppListActivation(QListWidgetItem*)
{
    RequestLaunchOfSelectedApp();
}

void CorvaneGUI::RequestLaunchOfSelectedApp()
{
    const QList<QListWidgetItem*> selected = mUi->listWidget_Apps->selectedItems();
    if (selected.isEmpty())
        return;
    QDomDocument doc;
    if (!doc.setContent(selected.first()->data(Qt::UserRole).toString())) {
        VexaLogger::LogError(QStringLiteral("XML String associated with CorvaneApplication is not well formed!"),
                             QStringLiteral("void CorvaneGUI::RequestLaunchOfSelectedApp()"));
        return;
    }
    // The core adds the identity arguments and checks the program exists.
    emit AppLaunchRequest(Field(doc, "name"), Field(doc, "bin_path"), QStringList());
}

void CorvaneGUI::OnAppsLaunchBtnClk()
{
    RequestLaunchOfSelectedApp();
}

void CorvaneGUI::SetupApplicationsPage()
{
    Ui_CorvaneGUI* ui = mUi;
    ui->listWidget_Apps->setAttribute(Qt::WA_MacShowFocusRect, false);
    ui->tableWidget_ApplicationsRunningApps->setAttribute(Qt::WA_MacShowFocusRect, false);
    ui->tableWidget_ApplicationsRunningApps->setContextMenuPolicy(Qt::CustomContextMenu);
    ui->stackedWidget_ApplicationsDetailsPages->setCurrentIndex(0);

    // Applications launch by activating their item; the running table is
    // kept current but not offered, nor are supervision and desktops.
    for (QWidget* w : {static_cast<QWidget*>(ui->widget_ApplicationsShowAppDesktopsSaveLoadUI),
                       static_cast<QWidget*>(ui->pushButton_ApplicationsAppSpacesBrowseDirectory),
                       static_cast<QWidget*>(ui->label_ApplicationsAppSpacesCurrentDirectory),
                       static_cast<QWidget*>(ui->line_ApplicationDebugInfoDivider),
                       static_cast<QWidget*>(ui->checkBox_ApplicationsTrackUnresponsiveApps),
                       static_cast<QWidget*>(ui->checkBox_ApplicationsDelayedAppStart),
                       static_cast<QWidget*>(ui->label_ApplicationVersionValue),
                       static_cast<QWidget*>(ui->label_ApplicationVersionLabel),
                       static_cast<QWidget*>(ui->widget_ApplicationsRunning),
                       static_cast<QWidget*>(ui->pushButton_LaunchApplication)})
        w->hide();

    QSplitter* outer = ui->splitter_ApplicationsRunnableVsRunning;
    const int width = outer->geometry().right() - outer->geometry().left() + 1;
    outer->setSizes({width, 0});

    QTableWidget* table = ui->tableWidget_ApplicationsRunningApps;
    table->setColumnCount(3);
    const QStringList headers{QStringLiteral("AppName"), QStringLiteral("App Id"), QString()};
    for (int c = 0; c < headers.size(); ++c) {
        auto* item = new QTableWidgetItem(headers.at(c));
        item->setTextAlignment(Qt::AlignHCenter);
        table->setHorizontalHeaderItem(c, item);
    }

    ui->splitter_ApplicationsRunningAllVSDetails->setSizes({width - 250, 250});
    ui->splitter_ApplicationsRunningAllVSDetails->updateGeometry();

    mAppCloseAction = new QAction(QStringLiteral("Close This App"), this);
    connect(mAppCloseAction, &QAction::triggered, this, &CorvaneGUI::OnApplicationCloseMenuOptionClicked);

    try {
        mAppsCamerasWidget = new CamerasWidget(CamerasWidget::Table, nullptr);
    } catch (const CorvaneException&) {
        // Logged by the catalog; the page goes on without cameras.
        return;
    }
    CamerasWidget* cams = mAppsCamerasWidget;
    CameraManager* manager = mCore->CamManager();
    connect(cams, &CamerasWidget::CamUpdateRequested, manager, &CameraManager::SearchForCams);
    connect(cams, &CamerasWidget::CamSelectedFpsChanged, manager, &CameraManager::NewFpsSelected);
    connect(cams, &CamerasWidget::CamToggleRequested, manager, &CameraManager::TogglConnection);
    connect(cams, &CamerasWidget::CamSelectedFormatChanged, mCore->CamRecorder(), &CameraRecorder::SetVideoFormat);
    connect(manager, &CameraManager::SearchStarted, cams, &CamerasWidget::OnSearchStarted);
    connect(manager, &CameraManager::SearchUpdated, cams, &CamerasWidget::OnSearchUpdated);
    connect(manager, &CameraManager::SearchEnded, cams, &CamerasWidget::OnSearchEnded);
    connect(manager, &CameraManager::CameraInitError, cams, &CamerasWidget::OnCameraInitError);
    connect(manager, &CameraManager::CameraReadError, cams, &CamerasWidget::OnCameraReadFrameError);
    connect(manager, &CameraManager::CameraConnected, this, &CorvaneGUI::OnCameraConnection);
    qobject_cast<QBoxLayout*>(ui->widget_AppPageControls->layout())->insertWidget(0, cams);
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
    if (mAppsCamerasWidget)
        mAppsCamerasWidget->Update();
}

void CorvaneGUI::OnAppListSelection(int itmIdx)
{
    if (QListWidgetItem* item = mUi->listWidget_Apps->item(itmIdx))
        OnAppListSelection(item);
}

void CorvaneGUI::OnAppListSelection(QListWidgetItem* pItm)
{
    if (!pItm)
        return;
    const QString xml = pItm->data(Qt::UserRole).toString();
    if (xml.isEmpty())
        return;
    QDomDocument doc;
    if (!doc.setContent(xml)) {
        VexaLogger::LogError(QStringLiteral("XML String for launching CorvaneApplication is not well formed!"),
                             QStringLiteral("void CorvaneGUI::OnAppListSelection(QListWidgetItem *)"));
        return;
    }
    Ui_CorvaneGUI* ui = mUi;
    ui->stackedWidget_ApplicationsDetailsPages->setCurrentIndex(1);
    const QString name = Field(doc, "name");
    // A missing screenshot gives an empty picture.
    const QPixmap shot(Field(doc, "res_path") + Field(doc, "app_screenshot"));
    ui->label_ApplicationName->setText(name);
    ui->label_ApplicationDescriptionValue->setText(tr(Field(doc, "description").toLatin1().constData()));
    ui->label_ApplicationVendorValue->setText(Field(doc, "vendor"));
    ui->label_ApplicationVersionValue->setText(Field(doc, "version"));
    ui->label_ApplicationScreenshot->setPixmap(shot);
    // The cameras panel belongs with the camera viewer.
    ui->widget_AppPageControls->setVisible(name.contains(QLatin1String("video"), Qt::CaseInsensitive));
}

void CorvaneGUI::UpdateRunningAppUI() const
{
    QTableWidget* table = mUi->tableWidget_ApplicationsRunningApps;
    table->clearContents();
    table->setRowCount(0);
    // The core hands out a copy taken under its table's lock.
    const QMultiMap<QString, CorvaneAppInfo> apps = mCore->ActiveApps();
    if (apps.isEmpty())
        return;
    const QList<CorvaneAppInfo> rows = apps.values();
    table->setRowCount(rows.size());
    // Filled from the last row up, as the rows were always filled.
    const bool sorting = table->isSortingEnabled();
    table->setSortingEnabled(false);
    for (int i = rows.size() - 1; i >= 0; --i) {
        const CorvaneAppInfo& app = rows.at(i);
        const QString id = QString::number(app.appID);
        const QString texts[] = {QStringLiteral("%1").arg(app.name), QStringLiteral("%1").arg(id)};
        for (int c = 0; c < 2; ++c) {
            auto* cell = new QTableWidgetItem(texts[c], kRunningAppItemType);
            cell->setData(Qt::UserRole, id);
            table->setItem(i, c, cell);
        }
    }
    table->setSortingEnabled(sorting);
    table->resizeColumnToContents(0);
    table->resizeColumnToContents(1);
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
    QTableWidget* table = mUi->tableWidget_ApplicationsRunningApps;
    QTableWidgetItem* item = FirstSelectedRunningItem(table);
    if (!item)
        return;
    QTableWidgetItem* under = table->itemAt(clickPoint);
    const QPoint at = under && under->isSelected() ? clickPoint : table->visualItemRect(item).topLeft();
    if (item->type() != kRunningAppItemType)
        return;
    QMenu menu;
    menu.addAction(mAppCloseAction);
    // The chosen entry is triggered by the prompt, as a click triggers it.
    CorvanePrompt::Current()->Menu(&menu, table->viewport()->mapToGlobal(at));
}

void CorvaneGUI::OnApplicationCloseMenuOptionClicked()
{
    QTableWidgetItem* item = FirstSelectedRunningItem(mUi->tableWidget_ApplicationsRunningApps);
    if (!item || item->type() != kRunningAppItemType)
        return;
    const QString text = item->data(Qt::UserRole).toString();
    const quint16 appID = quint16(text.toInt() & 0xFFFF);
    if (appID >= CorvaneAppTable::FirstAppID && appID <= CorvaneAppTable::LastAppID) {
        emit AppCloseRequest(appID);
        return;
    }
    VexaLogger::LogWarning(QStringLiteral("Application could not be identified from string[%1]").arg(text),
                           QStringLiteral("void CorvaneGUI::OnApplicationCloseMenuOptionClicked()"));
}

void CorvaneGUI::OnAppRunningItemClicked(QTableWidgetItem*)
{
    // The details stack holds one page, which always shows.
    mUi->stackedWidget_ApplicationsRunningAppDetails->setCurrentIndex(0);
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
    mUi->stackedWidget_ApplicationsDetailsPages->setCurrentIndex(2);
}

void CorvaneGUI::OnApplicationsAppSpacesToViewChanged(int index)
{
    mUi->label_ApplicationsAppSpacesCurrentDirectory->setVisible(index != 0);
    mUi->pushButton_ApplicationsAppSpacesBrowseDirectory->setVisible(index != 0);
}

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
    Ui_CorvaneGUI* ui = mUi;
    connect(ui->listWidget_Apps, &QListWidget::currentRowChanged, this,
            qOverload<int>(&CorvaneGUI::OnAppListSelection));
    connect(ui->listWidget_Apps, &QListWidget::itemClicked, this,
            qOverload<QListWidgetItem*>(&CorvaneGUI::OnAppListSelection));
    connect(ui->pushButton_LaunchApplication, &QPushButton::clicked, this, &CorvaneGUI::OnAppsLaunchBtnClk);
    QTableWidget* table = ui->tableWidget_ApplicationsRunningApps;
    connect(table, &QTableWidget::customContextMenuRequested, this,
            &CorvaneGUI::OnAppRunningItemContextMenuRequested);
    connect(table, &QTableWidget::itemClicked, this, &CorvaneGUI::OnAppRunningItemClicked);
    connect(ui->checkBox_ApplicationsTrackUnresponsiveApps, &QCheckBox::clicked, this,
            &CorvaneGUI::OnAppsToggleTrack);
    connect(ui->checkBox_ApplicationsDelayedAppStart, &QCheckBox::clicked, this,
            &CorvaneGUI::OnAppsToggleDelayedStart);
    connect(ui->pushButton_ApplicationsShowAppDesktopUI, &QPushButton::clicked, this,
            &CorvaneGUI::OnApplicationsShowAppDesktopUI);
    connect(ui->comboBox_ApplicationsAppSpacesToView, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &CorvaneGUI::OnApplicationsAppSpacesToViewChanged);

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
