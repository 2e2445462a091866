// The instruments page's slots and set-up (the page itself, with its tree
// and the choice of the details page, is pages/CorvaneInstrumentsPage; the
// network details page, with the status strip, counters, latency switch and
// network settings, is pages/CorvaneNetworkPage), what the pages ask of the
// window, and the server's discovery and state events.
// GUI thread only; the server's and the core's signals arrive queued.
#include "CorvaneGUI.h"
#include "CorvaneInstrumentsPage.h"
#include "CorvaneModulePage.h"
#include "CorvaneNetworkPage.h"
#include "CorvaneProcConfigPage.h"
#include "CorvanePropertyPage.h"

#include <QDateTime>
#include <QMenu>
#include <QSettings>
#include <QStackedWidget>
#include <QTreeWidget>

#include <memory>

#include "CorvaneCore.h"
#include "CorvaneRateIndicator.h"
#include "CorvaneTonePlayer.h"  // StandardDialog.h needs the complete type
#include "StandardDialog.h"
#include "Ui_CorvaneGUI.h"
#include "Ui_InstrumentsPage.h"
#include "VexaConfigManager.h"
#include "VexaServer.h"
#include "VexaStreamEnableTree.h"

namespace
{
// These two numbers only fill in the message of OnNewProcessor, as "1.14.x". The decision itself
// is the server's ProcSwIsOk, so changing them here does not change which processors are accepted.
constexpr int kRequiredSwMajor = 1;
constexpr int kRequiredSwMinor = 14;

QString NowStamp(const char* format)
{
    return QDateTime::currentDateTime().toString(QLatin1String(format));
}
}  // namespace

// ---------------------------------------------------------------------------
// Set-up and refresh

void CorvaneGUI::SetupInstrumentsPage()
{
    // The details pages' forms are built when they are first shown or reached.
    mPropertyPage = new CorvanePropertyPage(this, mInstUi->stacked_PropertyDetailPage, this);
    mModulePage = new CorvaneModulePage(this, mInstUi->stacked_ModuleDetailsPage, this);
    // The first two connections serve the "Set all" choice: OnFeSetAll stores the switch, and
    // OnADCChange copies a new index to the modules of the same type only while it is on.
    connect(mModulePage, &CorvaneModulePage::AdcIndexChanged, this, &CorvaneGUI::OnADCChange);
    connect(mModulePage, &CorvaneModulePage::SetAllClicked, this, &CorvaneGUI::OnFeSetAll);
    // Each time the page shows a wired front end, the window answers by filling in its bit depth,
    // high-pass corner and stimulation calibration.
    connect(mModulePage, &CorvaneModulePage::WiredFrontEndShown, this, &CorvaneGUI::OnWiredFrontEndShown);
    connect(mModulePage, &CorvaneModulePage::StimCalSaveClicked, this, &CorvaneGUI::OnStimCalSave);
    connect(mModulePage, &CorvaneModulePage::StimCalClearClicked, this, &CorvaneGUI::OnStimCalClear);
    connect(mModulePage, &CorvaneModulePage::StimCalRedoClicked, this, &CorvaneGUI::OnStimCalRedo);
    connect(mModulePage, &CorvaneModulePage::StimCalLoadClicked, this, &CorvaneGUI::OnStimCalLoad);
    mProcConfigPage = new CorvaneProcConfigPage(this, mInstUi->stacked_InstrumentDetailsPage, this);
    // Connected before the instruments page is given the details pages, so the signal cannot be
    // missed when the form is built on first showing.
    connect(mProcConfigPage, &CorvaneProcConfigPage::Built, this, &CorvaneGUI::SetupProcConfigPage);
    // Needs all four pages. The network page is not created here and, like the instruments page
    // and its form, must exist before this method runs.
    mInstrumentsPage->SetDetailsPages(mNetworkPage, mProcConfigPage, mModulePage, mPropertyPage);
    connect(mInstrumentsPage, &CorvaneInstrumentsPage::StreamTreeRegenRequired, this,
            &CorvaneGUI::OnForceRefreshMapEditor);
    // With no broken front end left the instrument-error alert ends.
    connect(mInstrumentsPage, &CorvaneInstrumentsPage::FrontEndsHealthy, this, [this] {
        // The dialog may not exist at this point. Its sound is switched off as well as the dialog
        // closed, so that the alert does not depend on closing to fall silent.
        if (mHwErrDlg) {
            mHwErrDlg->SetSoundActive(false);
            mHwErrDlg->close();
        }
    });

    // After the window's styles: the counter captions take their font from them.
    mNetworkPage->Prepare();
    // The window and the instruments page share the network page's one indicator; no second one is
    // made.
    mRateIndicator = mNetworkPage->RateIndicator();
    mInstrumentsPage->SetRateIndicator(mRateIndicator);

    // Both options count as on when the settings file has no entry for them.
    mTrackingRestore = mSettings->value(QStringLiteral("Instruments/TrackingRestore"), true).toBool();
    mTrackingRestorePrompt = mSettings->value(QStringLiteral("Instruments/PromptTrackingRestore"), true).toBool();

    // From here on the events of both widgets pass through the window's event filter before the
    // widgets handle them.
    mInstUi->grpBx_NetworkBrowser->installEventFilter(this);
    mInstUi->widget_NetworkBrowser->installEventFilter(this);
    // Comes last, because the instruments page must know its details pages before it can show one.
    mInstrumentsPage->ShowDetailsPage(0);
}

void CorvaneGUI::UpdateInstrumentsPage(bool force)
{
    UpdateStreamStatus();
    mInstrumentsPage->Refresh(force);
}

void CorvaneGUI::ShowProcPanel(quint8 proc)
{
    mInstrumentsPage->ShowProcPanel(proc);
}

void CorvaneGUI::PageRefreshNetworkDetails()
{
    mNetworkPage->Refresh();
}

// Only ever widens. With the details column at 300 and a request for 420, the window grows by 120
// and the column is set to 420, so its neighbours keep their widths. A column that is already wide
// enough changes nothing.
void CorvaneGUI::PageWidenDetails(int width)
{
    QList<int> sizes = mInstrumentsPage->ColumnWidths();
    if (sizes.size() > 1 && sizes[1] < width) {
        // The widths were read before this resize, which may spread the new space over the
        // columns; setting the list afterwards puts the others back. The parameter hides the
        // widget's width(), hence the explicit this.
        resize(this->width() + width - sizes[1], height());
        sizes[1] = width;
        mInstrumentsPage->SetColumnWidths(sizes);
    }
}

void CorvaneGUI::NetBrowserGenView(VexaCache* cache)
{
    mInstrumentsPage->GenerateTree(cache);
}

void CorvaneGUI::NetBrowserUpdateView()
{
    mInstrumentsPage->UpdateTree();
}

void CorvaneGUI::UpdateStreamEnableUIs()
{
    mInstrumentsPage->UpdateStreamEnableTrees();
}

void CorvaneGUI::NetBrowserUpdateStyle()
{
    mInstrumentsPage->UpdateTreeStyle();
}

const QMap<quint8, VexaStreamEnableTree*>& CorvaneGUI::StreamEnableTrees() const
{
    return mInstrumentsPage->StreamEnableTrees();
}

void CorvaneGUI::UpdateInstQueryStatus()
{
    mNetworkPage->RefreshStatus();
}

void CorvaneGUI::UpdateNetStatsPanel()
{
    mNetworkPage->RefreshStatistics();
}

void CorvaneGUI::UpdateNetPanel()
{
    UpdateInstQueryStatus();
    UpdateNetStatsPanel();
}

void CorvaneGUI::UpdateNetworkConfigFileUI(bool)
{
    // The manager does not exist until LoadInstPageWidgetData has run; before that there is
    // nothing to refresh.
    if (mConfigManager)
        mConfigManager->Update(false);
}

bool CorvaneGUI::InstrumentsFilterPanelEvents(QObject* object, QEvent* event)
{
    // The configuration page is created in SetupInstrumentsPage. An event that comes earlier is
    // reported as not handled.
    return mProcConfigPage && mProcConfigPage->FilterPress(object, event);
}

// ---------------------------------------------------------------------------
// Tree selection, context menu and view options

void CorvaneGUI::OnNetBrowserCurrentItemChanged(QTreeWidgetItem* item, QTreeWidgetItem*)
{
    mInstrumentsPage->ShowItemDetails(item);
}

void CorvaneGUI::OnNetBrowserItemClicked(QTreeWidgetItem* item, int)
{
    // A click on the item that is already current does not change the current item, so the slot
    // above is not called. This one brings the item's details back in that case.
    mInstrumentsPage->ShowItemDetails(item);
}

void CorvaneGUI::OnNetBrowserContextMenuRequested(const QPoint& pointClicked)
{
    mInstrumentsPage->ShowContextMenu(pointClicked);
}

void CorvaneGUI::OnNetBrowserViewOptionsModified()
{
    // The option is recognised by the object that sent the signal. The slot must therefore be
    // reached through a connection; called directly, sender() would be null.
    mInstrumentsPage->ToggleViewOption(sender());
}

void CorvaneGUI::PageAddProcessorActions(QMenu* menu, quint8 proc)
{
    // Actions, none a setting: no check box.
    const auto add = [&](const QString& text) {
        QAction* a = menu->addAction(text);
        // The triggered signal does not say which processor was meant, so each action carries the
        // number itself.
        a->setProperty("ProcessorID", int(proc));
        return a;
    };
    if (mServer) {
        // The caption is chosen when the menu is built, from whether the processor has mapped
        // channels then. Both captions lead to the same slot.
        QAction* map = add(mServer->ProcHasMappedChannels(proc) ? QStringLiteral("Clear Channel Map")
                                                                : QStringLiteral("Load Channel Map"));
        connect(map, &QAction::triggered, this, &CorvaneGUI::OnNetBrowserLoadMapFile);
        QAction* editor = add(QStringLiteral("Map Editor"));
        connect(editor, &QAction::triggered, this, &CorvaneGUI::OnEnterMapEditor);
    }
    // Outside the server check, so a restart is offered even when there is no server.
    QAction* restart = add(QStringLiteral("Restart Processor and Corvane"));
    connect(restart, &QAction::triggered, this, &CorvaneGUI::OnResetRequest);
}

void CorvaneGUI::PageRefuseProcessor(const QString& text)
{
    // The timers stop before the dialog comes up, so that no timed refresh works on the refused
    // processor while the message shows.
    mSlowTimer.stop();
    mFastTimer.stop();
    mMsgDlg->Show(StandardDialog::ErrorDialog, Wrn_InvalidFirmware, text, true);
    ForceClose();
}

QList<QWidget*> CorvaneGUI::PageBlockedWhileBuilding() const
{
    return {mUi->label_CorvaneTopBarMainIcon, mUi->widget_MainMenuContainer};
}

// ---------------------------------------------------------------------------
// Discovery and state events

void CorvaneGUI::OnNewEntityQuery()
{
    UpdateInstQueryStatus();
}

void CorvaneGUI::OnNewProcessor(quint8 procID)
{
    // The count and the tree are brought up to date first, even without a core or server and even
    // for a processor that is then refused.
    ++mNetChangeCount;
    NetBrowserUpdateView();
    if (!mCore || !mServer)
        return;
    // The server takes an address with the processor number in its top byte: processor 2 becomes
    // 0x02000000. The cast comes before the shift because a quint8 would be promoted to a signed
    // int, and numbers from 128 up would run into its sign bit.
    if (!mServer->ProcSwIsOk(quint32(procID) << 24)) {
        // Only the enabled flag is cleared, so the entries keep their other flags. A row that is
        // not in the menu gives null and is skipped.
        for (int row : {1, 2})
            if (QListWidgetItem* item = mUi->listView_MainMenu->item(row))
                item->setFlags(item->flags() & ~Qt::ItemIsEnabled);
        mSlowTimer.stop();
        mFastTimer.stop();
        mMsgDlg->Show(StandardDialog::ErrorDialog, Wrn_InvalidFirmware,
                      QStringLiteral("Corvane discovered a Quellspan Processor on the network.<br>However, the "
                                     "software running on this processor is<br>incompatible with the current "
                                     "version of Corvane.<br>------------<br>Current  Quellspan Processor "
                                     "Software: [%1]<br>Required Quellspan Processor Software: [%2.%3.x]")
                          .arg(mServer->ProcSwVer(quint32(procID) << 24))
                          .arg(kRequiredSwMajor)
                          .arg(kRequiredSwMinor),
                      true, false, false, false, QString(), QString(), -1);
        ForceClose();
        // Leaves before the page refresh below, which is meant for accepted processors only.
        return;
    }
    UpdateInstrumentsPage(false);
    // The recording page refreshes here with its page.
}

// The numbers of the module are not needed, since the tree, the status and the counters are each
// refreshed as a whole.
void CorvaneGUI::OnNewModule(quint8, quint8)
{
    ++mNetChangeCount;
    NetBrowserUpdateView();
    UpdateInstQueryStatus();
    UpdateNetStatsPanel();
}

void CorvaneGUI::OnQueryError(quint8, quint8, QString msg)
{
    mMsgDlg->Show(StandardDialog::ErrorDialog, QStringLiteral("Instrument Network Error"), msg, false, false, false,
                  false, QString(), QString(), -1);
}

void CorvaneGUI::OnNetworkChanged()
{
}

void CorvaneGUI::OnProcChangedState(quint8 procID)
{
    // Refreshed for every change of state, so a processor that comes back also shows here, without
    // a dialog.
    UpdateInstQueryStatus();
    UpdateNetStatsPanel();
    // A missed heartbeat is a stall until the processor has been silent for
    // the outage time; the server announces that once more.
    if (mServer && !mServer->ProcIsRunning(procID) && mServer->ProcIsOffline(procID))
        mMsgDlg->Show(StandardDialog::ErrorDialog, Err_NetwrokError,
                      QStringLiteral("<font size=3>Error: connection error</font><font size=2><br>Check connection "
                                     "with processor<br>Time: [%1 - %2]</font>")
                          .arg(NowStamp("yyyy-MM-dd"), NowStamp("hh:mm:ss")),
                      false, true, false, false, QString(), QString(), -1);
}

// ---------------------------------------------------------------------------
// Statistics resets and the latency switch

void CorvaneGUI::OnResetDataIn()
{
    mNetworkPage->ResetDataIn();
}

void CorvaneGUI::OnResetCfgIn()
{
    mNetworkPage->ResetCfgIn();
}

void CorvaneGUI::OnResetCfgOut()
{
    mNetworkPage->ResetCfgOut();
}

void CorvaneGUI::OnNetResetUdpCount()
{
    mNetworkPage->ResetUdpCounts();
}

void CorvaneGUI::OnNetToggleLatencyTest()
{
    mNetworkPage->ToggleLatencyTest();
}

// ---------------------------------------------------------------------------
// Network configuration

void CorvaneGUI::UpdateNetCfgPanel()
{
    mNetworkPage->RefreshSettings();
}

void CorvaneGUI::OnNetCfgRefresh()
{
    mNetworkPage->RefreshSettings();
}

void CorvaneGUI::OnNetCfgApply()
{
    mNetworkPage->ApplySettings();
}

void CorvaneGUI::UpdateIP4Addr(quint32 ip4)
{
    mNetworkPage->ShowAddress(ip4);
}

// Creates mConfigManager, and so must run after SetupInstrumentsPage, whose configuration page it
// asks whether the saved configurations can be placed yet. Meant to run once, as each call creates
// another manager.
bool CorvaneGUI::LoadInstPageWidgetData()
{
    return SetupNetworkConfigManager();
}

void CorvaneGUI::InstNetSavedConfigsViewSetVisible(bool open)
{
    // The manager is handed over as it stands, which is null until LoadInstPageWidgetData has run.
    mProcConfigPage->SetSavedConfigsVisible(mConfigManager, open);
}

void CorvaneGUI::InstNetSetAdvancedSettingsVisible(bool open)
{
    mNetworkPage->SetAdvancedSettingsVisible(open);
}

// Also runs when the instruments page reports that the stream trees must be regenerated. Without a
// map editor nothing is emitted.
void CorvaneGUI::OnForceRefreshMapEditor()
{
    if (mMapEditor)
        emit ForceResetMap();
}
