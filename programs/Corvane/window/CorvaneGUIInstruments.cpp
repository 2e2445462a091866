// The instruments page's slots and set-up (the page itself, with its tree
// and the choice of the details page, is pages/CorvaneInstrumentsPage) and
// what the page asks of the window, the status strip, the server's
// discovery and state events, the statistics resets, the latency switch and
// the network configuration panel with the saved-configurations section.
// GUI thread only; the server's and the core's signals arrive queued.
#include "CorvaneGUI.h"
#include "CorvaneInstrumentsPage.h"
#include "CorvaneModulePage.h"
#include "CorvaneProcConfigPage.h"
#include "Ui_ProcConfigPage.h"
#include "CorvanePropertyPage.h"

#include <QComboBox>
#include <QDateTime>
#include <QEvent>
#include <QLabel>
#include <QLayout>
#include <QMenu>
#include <QSettings>
#include <QSplitter>
#include <QStandardItemModel>
#include <QStackedWidget>
#include <QTreeWidget>

#include <memory>

#include "CorvaneCore.h"
#include "CorvaneRateIndicator.h"
#include "CorvaneTonePlayer.h"  // StandardDialog.h needs the complete type
#include "StandardDialog.h"
#include "Ui_CorvaneGUI.h"
#include "Ui_InstrumentsPage.h"
#include "Ui_NetworkPage.h"
#include "VexaConfigManager.h"
#include "VexaNetUtil.h"
#include "VexaNetTypes.h"
#include "VexaNetworkMetrics.h"
#include "VexaServer.h"
#include "VexaStreamEnableTree.h"

namespace
{
constexpr quint32 kSubnetMask = 0xFFFFFF00u;
constexpr quint32 kLocalhost = 0x7F000001u;  // 127.0.0.1
constexpr int kRequiredSwMajor = 1;
constexpr int kRequiredSwMinor = 14;
constexpr quint8 kLatencyModule = 34;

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
    connect(mModulePage, &CorvaneModulePage::AdcIndexChanged, this, &CorvaneGUI::OnADCChange);
    connect(mModulePage, &CorvaneModulePage::SetAllClicked, this, &CorvaneGUI::OnFeSetAll);
    connect(mModulePage, &CorvaneModulePage::WiredFrontEndShown, this, &CorvaneGUI::OnWiredFrontEndShown);
    connect(mModulePage, &CorvaneModulePage::StimCalSaveClicked, this, &CorvaneGUI::OnStimCalSave);
    connect(mModulePage, &CorvaneModulePage::StimCalClearClicked, this, &CorvaneGUI::OnStimCalClear);
    connect(mModulePage, &CorvaneModulePage::StimCalRedoClicked, this, &CorvaneGUI::OnStimCalRedo);
    connect(mModulePage, &CorvaneModulePage::StimCalLoadClicked, this, &CorvaneGUI::OnStimCalLoad);
    mProcConfigPage = new CorvaneProcConfigPage(this, mInstUi->stacked_InstrumentDetailsPage, this);
    connect(mProcConfigPage, &CorvaneProcConfigPage::Built, this, &CorvaneGUI::SetupProcConfigPage);
    mInstrumentsPage->SetDetailsPages(mNetworkPage, mProcConfigPage, mModulePage, mPropertyPage);
    connect(mInstrumentsPage, &CorvaneInstrumentsPage::StreamTreeRegenRequired, this,
            &CorvaneGUI::OnForceRefreshMapEditor);
    // With no broken front end left the instrument-error alert ends.
    connect(mInstrumentsPage, &CorvaneInstrumentsPage::FrontEndsHealthy, this, [this] {
        if (mHwErrDlg) {
            mHwErrDlg->SetSoundActive(false);
            mHwErrDlg->close();
        }
    });

    // The chart's GL context waits for the window's first paint.
    mRateIndicator = new CorvaneRateIndicator(nullptr, CorvaneRateIndicator::PlotCreation::AfterFirstPaint);
    mRateIndicator->SetTitle(QStringLiteral("Data Rate (Mbps)"));
    mRateIndicator->SetMaxRate(500.0);
    mRateIndicator->SetPlotRange(600.0);
    mRateIndicator->SetMsecPerRateUpdate(100);
    if (QLayout* layout = mNetUi->widget_InstrumentsNetworkRateIndicatorContainer->layout()) {
        while (QLayoutItem* item = layout->takeAt(0)) {
            delete item->widget();
            delete item;
        }
        layout->addWidget(mRateIndicator);
    } else {
        mRateIndicator->setParent(mNetUi->widget_InstrumentsNetworkRateIndicatorContainer);
    }
    mInstrumentsPage->SetRateIndicator(mRateIndicator);
    // The counter captions share a 120 px column; a wider system font would
    // cut the longest and run it into its value, so the column grows to fit.
    const QList<QLabel*> captions{mNetUi->label_9, mNetUi->label_16, mNetUi->label_12,
                                  mNetUi->label_20, mNetUi->label_34, mNetUi->label_35};
    int captionWidth = 120;
    for (QLabel* caption : captions) {
        caption->ensurePolished();  // the 10 px font comes from the style sheet
        captionWidth = qMax(captionWidth, caption->fontMetrics().horizontalAdvance(caption->text()) + 6);
    }
    for (QLabel* caption : captions)
        caption->setFixedWidth(captionWidth);

    UpdateInstQueryStatus();
    UpdateNetStatsPanel();

    mTrackingRestore = mSettings->value(QStringLiteral("Instruments/TrackingRestore"), true).toBool();
    mTrackingRestorePrompt = mSettings->value(QStringLiteral("Instruments/PromptTrackingRestore"), true).toBool();

    for (QWidget* w : {static_cast<QWidget*>(mNetUi->grpBx_NetInfo), mNetUi->widget_NetInfo,
                       static_cast<QWidget*>(mNetUi->grpBx_NetOpts), mNetUi->widget_NetOpts,
                       static_cast<QWidget*>(mNetUi->grpBx_NetTraffic), mNetUi->widget_NetTraffic})
        w->installEventFilter(this);

    mNetUi->pushButton_InstrumentNetworkRefresh->hide();
    SetupNetCfgPanel();
    UpdateNetCfgPanel();
    mNetUi->widget_InstAdapterAddr->setEnabled(false);

    mNetUi->widget_NetOpts->hide();
    StyleGroupBox(mNetUi->grpBx_NetOpts, !mNetUi->widget_NetOpts->isHidden());
    mNetUi->widget_NetTraffic->show();
    StyleGroupBox(mNetUi->grpBx_NetTraffic, !mNetUi->widget_NetTraffic->isHidden());
    mNetUi->widget_NetOptsUnused->hide();
    mNetUi->grpBx_NetInfo->hide();
    mNetUi->widget_InstrumentNetworkDiagnostics->hide();

    mInstUi->grpBx_NetworkBrowser->installEventFilter(this);
    mInstUi->widget_NetworkBrowser->installEventFilter(this);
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
    UpdateInstQueryStatus();
    UpdateNetStatsPanel();
    mNetUi->widget_NetLatencyTest->setVisible(mServer && mServer->EntityExists(1, kLatencyModule));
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
    const bool dark = mColorScheme != 1;
    QString status;
    QString color;
    int count = 0;
    if (mServer && mServer->IsDiscoveringProc()) {
        status = QStringLiteral("Searching");
        color = dark ? QStringLiteral("rgb(255, 170, 0)") : QStringLiteral("rgb(220,120,20)");
    } else if (!mServer || mServer->ProcsRunningCount() < 1) {
        status = QStringLiteral("Unavailable");
        color = dark ? QStringLiteral("rgb(180,30,30)") : QStringLiteral("rgb(255, 50, 50)");
    } else {
        status = QStringLiteral("Active");
        color = dark ? QStringLiteral("rgb(50, 255, 50)") : QStringLiteral("rgb(0, 170, 0)");
        count = mServer->ProcsRunningCount();
    }
    mNetUi->label_InstOnline->setText(status == QLatin1String("Active") && count == 1 ? QStringLiteral("Instrument Online")
                                                                                   : QStringLiteral("Instruments Online"));
    mNetUi->label_ActiveInstruments->setText(QString::number(count));
    if (mNetUi->label_NetStatus->text() != status) {
        mNetUi->label_NetStatus->setText(status);
        mNetUi->label_NetStatus->setStyleSheet(
            QStringLiteral("QLabel \n{ \n  font-size: 12px; \n  font-weight: bold; \n  color: %1; \n} \n").arg(color));
    }
}

void CorvaneGUI::UpdateNetPanel()
{
    UpdateInstQueryStatus();
    UpdateNetStatsPanel();
}

void CorvaneGUI::UpdateNetworkConfigFileUI(bool)
{
    if (mConfigManager)
        mConfigManager->Update(false);
}

bool CorvaneGUI::InstrumentsFilterPanelEvents(QObject* object, QEvent* event)
{
    if (event->type() != QEvent::MouseButtonPress)
        return false;
    if (ConfigPageBoxPressed(object))
        return false;
    // A click inside an open panel must not reach its box.
    return IsConfigPageContent(object);
}

// ---------------------------------------------------------------------------
// Tree selection, context menu and view options

void CorvaneGUI::OnNetBrowserCurrentItemChanged(QTreeWidgetItem* item, QTreeWidgetItem*)
{
    mInstrumentsPage->ShowItemDetails(item);
}

void CorvaneGUI::OnNetBrowserItemClicked(QTreeWidgetItem* item, int)
{
    mInstrumentsPage->ShowItemDetails(item);
}

void CorvaneGUI::OnNetBrowserContextMenuRequested(const QPoint& pointClicked)
{
    mInstrumentsPage->ShowContextMenu(pointClicked);
}

void CorvaneGUI::OnNetBrowserViewOptionsModified()
{
    mInstrumentsPage->ToggleViewOption(sender());
}

void CorvaneGUI::PageAddProcessorActions(QMenu* menu, quint8 proc)
{
    const auto add = [&](const QString& text, bool checkable) {
        QAction* a = menu->addAction(text);
        a->setCheckable(checkable);
        a->setProperty("ProcessorID", int(proc));
        return a;
    };
    if (mServer) {
        QAction* map = add(mServer->ProcHasMappedChannels(proc) ? QStringLiteral("Clear Channel Map")
                                                                : QStringLiteral("Load Channel Map"),
                           true);
        connect(map, &QAction::triggered, this, &CorvaneGUI::OnNetBrowserLoadMapFile);
        QAction* editor = add(QStringLiteral("Map Editor"), true);
        connect(editor, &QAction::triggered, this, &CorvaneGUI::OnEnterMapEditor);
    }
    QAction* restart = add(QStringLiteral("Restart Processor and Corvane"), false);
    connect(restart, &QAction::triggered, this, &CorvaneGUI::OnResetRequest);
}

void CorvaneGUI::PageRefuseProcessor(const QString& text)
{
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
    ++mNetChangeCount;
    NetBrowserUpdateView();
    if (!mCore || !mServer)
        return;
    if (!mServer->ProcSwIsOk(quint32(procID) << 24)) {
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
        return;
    }
    UpdateInstrumentsPage(false);
    // The recording page refreshes here with its page.
}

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
    UpdateInstQueryStatus();
    UpdateNetStatsPanel();
    if (mServer && !mServer->ProcIsRunning(procID))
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
    if (mNetMetrics)
        mNetMetrics->mResetDataIn.Request();
    mNetUi->label_NetRcvdDataPkts->setText(QStringLiteral("0"));
    mNetUi->label_NetRcvdDataRate->setText(QStringLiteral("0.00"));
}

void CorvaneGUI::OnResetCfgIn()
{
    if (mNetMetrics)
        mNetMetrics->mResetCfgIn.Request();
    mNetUi->label_NetRcvdCfgPkts->setText(QStringLiteral("0"));
    mNetUi->label_NetRcvdCfgRate->setText(QStringLiteral("0.00"));
}

void CorvaneGUI::OnResetCfgOut()
{
    if (mNetMetrics)
        mNetMetrics->mResetCfgOut.Request();
    mNetUi->label_NetSentCfgPkts->setText(QStringLiteral("0"));
    mNetUi->label_NetSentCfgRate->setText(QStringLiteral("0.00"));
}

void CorvaneGUI::OnNetResetUdpCount()
{
    if (!mNetMetrics)
        return;
    mNetMetrics->mResetUdpIn.Request();
    mNetMetrics->mResetUdpOut.Request();
    mNetMetrics->mResetUdpDrops.Request();
}

void CorvaneGUI::OnNetToggleLatencyTest()
{
    if (!mServer)
        return;
    const bool was = mServer->mLatencyTest.load();
    mNetUi->button_LatencyTestToggle->setText(was ? QStringLiteral("Start") : QStringLiteral("Stop"));
    mServer->mLatencyTest.store(!was);
}

// ---------------------------------------------------------------------------
// Network configuration

void CorvaneGUI::UpdateNetCfgPanel()
{
    if (!mCore || mNetUi->cbx_NetIP4->hasFocus() || mNetUi->cbx_NetMode->hasFocus() || mNetUi->btn_NetCfgApply->hasFocus())
        return;
    UpdateIP4Addr(mCore->NetAddress());
    UpdateIP4Mode(mCore->NetMode());
}

void CorvaneGUI::OnNetCfgRefresh()
{
    UpdateNetCfgPanel();
}

void CorvaneGUI::OnNetCfgApply()
{
    quint32 address = 0;
    switch (mNetUi->cbx_NetIP4->currentIndex()) {
    case 0:
        address = VexaWiredSubnet();
        break;
    case 1:
        address = VexaWirelessSubnet();
        break;
    case 2:
        address = kLocalhost;
        break;
    default:
        return;
    }
    emit SetNetCfg(address, mNetUi->cbx_NetMode->currentIndex());
    mNetUi->btn_NetCfgApply->clearFocus();
}

void CorvaneGUI::SetupNetCfgPanel()
{
    mNetUi->cbx_NetIP4->clear();
    mNetUi->cbx_NetIP4->addItems({QStringLiteral("Wired"), QStringLiteral("Wireless"), QStringLiteral("Localhost")});
    mNetUi->cbx_NetMode->clear();
    for (quint32 mode = 0; mode < 3; ++mode)
        mNetUi->cbx_NetMode->addItem(Vexa::IP4ModeLabel(mode));
    if (auto* model = qobject_cast<QStandardItemModel*>(mNetUi->cbx_NetMode->model()))
        DisableUiItems({model->item(2)}, mNetUi->cbx_NetIP4->palette().color(QPalette::Disabled, QPalette::Text));
}

void CorvaneGUI::UpdateIP4Addr(quint32 ip4)
{
    const quint32 subnet = ip4 & kSubnetMask;
    mNetUi->cbx_NetIP4->setCurrentIndex(subnet == VexaWiredSubnet() ? 0 : subnet == VexaWirelessSubnet() ? 1 : 2);
    mNetUi->edit_NetIP4_A->setText(QString::number(ip4 >> 24));
    mNetUi->edit_NetIP4_B->setText(QString::number((ip4 >> 16) & 0xFF));
    mNetUi->edit_NetIP4_C->setText(QString::number((ip4 >> 8) & 0xFF));
    mNetUi->edit_NetIP4_D->setText(QString::number(ip4 & 0xFF));
    auto* model = qobject_cast<QStandardItemModel*>(mNetUi->cbx_NetIP4->model());
    if (!model)
        return;
    const QColor grey = mNetUi->cbx_NetIP4->palette().color(QPalette::Disabled, QPalette::Text);
    if (FindIP4Interface(VexaWiredSubnet(), kSubnetMask) == 0)
        DisableUiItems({model->item(0)}, grey);
    if (FindIP4Interface(VexaWirelessSubnet(), kSubnetMask) == 0)
        DisableUiItems({model->item(1)}, grey);
}

void CorvaneGUI::DisableUiItems(QList<QStandardItem*> items, const QColor& color)
{
    for (QStandardItem* item : items) {
        if (!item)
            continue;
        item->setFlags(item->flags() & ~(Qt::ItemIsSelectable | Qt::ItemIsEnabled));
        item->setData(color, Qt::ForegroundRole);
    }
}

void CorvaneGUI::UpdateIP4Mode(int mode)
{
    mNetUi->cbx_NetMode->setCurrentIndex(mode);
}

bool CorvaneGUI::LoadInstPageWidgetData()
{
    return SetupNetworkConfigManager();
}

void CorvaneGUI::InstNetSavedConfigsViewSetVisible(bool open)
{
    // The page set up first: its set-up places and shows the manager.
    Ui_ProcConfigPage* ui = ProcConfigForm();
    if (mConfigManager)
        mConfigManager->setVisible(open);
    QGroupBox* box = ui->grpBx_InstConfigs;
    QString title = box->title();
    if (open)
        title.replace(QLatin1Char('+'), QLatin1Char('-'));
    else
        title.replace(QLatin1Char('-'), QLatin1Char('+'));
    box->setTitle(title);
    StyleGroupBox(box, open);
    ui->verticalSpacer_212->changeSize(10, open ? 16 : 10, QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (auto* layout = qobject_cast<QBoxLayout*>(ui->widget_ProcCfgLeft->layout()))
        layout->setStretch(0, open ? 1 : 0);
    ui->verticalSpacer_216->changeSize(10, 0, QSizePolicy::Fixed, open ? QSizePolicy::Fixed : QSizePolicy::Expanding);
    if (QLayout* layout = ui->widget_ProcCfgLeft->layout())
        layout->invalidate();
}

void CorvaneGUI::InstNetSetAdvancedSettingsVisible(bool open)
{
    // Its own state, not the box's: the box itself stays hidden.
    if (!mNetUi->widget_NetInfo->isHidden() == open)
        return;
    QGroupBox* box = mNetUi->grpBx_NetInfo;
    QString title = box->title();
    if (open) {
        QSplitter* splitter = mInstUi->splitter_InstrumentsPageMainSplitter;
        QList<int> sizes = splitter->sizes();
        if (sizes.size() > 1 && sizes[1] < 700) {
            resize(width() + 700 - sizes[1], height());
            sizes[1] = 700;
            splitter->setSizes(sizes);
        }
        title.replace(QLatin1Char('+'), QLatin1Char('-'));
    } else {
        title.replace(QLatin1Char('-'), QLatin1Char('+'));
    }
    box->setTitle(title);
    mNetUi->widget_NetInfo->setVisible(open);
    box->setSizePolicy(QSizePolicy::Preferred, open ? QSizePolicy::Expanding : QSizePolicy::Preferred);
    mNetUi->verticalSpacer_211->changeSize(10, 0, QSizePolicy::Fixed, open ? QSizePolicy::Fixed : QSizePolicy::Expanding);
}

void CorvaneGUI::OnForceRefreshMapEditor()
{
    if (mMapEditor)
        emit ForceResetMap();
}
