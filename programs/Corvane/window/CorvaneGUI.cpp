// Construction, wiring, update timers and destruction of the main window,
// and the copy of the sample data set into the user's home folder.
#include "CorvaneGUI.h"
#include "CorvaneProcConfigPage.h"
#include "CorvaneRecordingPage.h"
#include "CorvaneApplicationsPage.h"
#include "CorvaneNetworkPage.h"
#include "CorvaneInstrumentsPage.h"

#include <QDir>
#include <QFile>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMenuBar>
#include <QMetaMethod>
#include <QSettings>
#include <QStackedWidget>
#include <QTreeWidget>
#include <QVariant>

#include "AboutDialog.h"
#include "BatteryIndicator.h"
#include "CorvaneConfigureMapping.h"
#include "CorvaneCore.h"
#include "CorvaneException.h"
#include "CorvaneFileSaveManager.h"
#include "CorvaneFunctions.h"
#include "CorvaneRateIndicator.h"
#include "CorvaneTray.h"
#include "DialogCorvaneHelp.h"
#include "FileSaveUI.h"
#include "CorvaneTonePlayer.h"  // StandardDialog.h needs the complete type
#include "StandardDialog.h"
#include "Ui_CorvaneGUI.h"
#include "Ui_InstrumentsPage.h"
#include "VexaConfigManager.h"
#include "VexaErrWrapper.h"
#include "VexaLogger.h"
#include "VexaNetworkMetrics.h"
#include "VexaServer.h"
#include "VexaSignalSelectionTree.h"
#include "VexaStreamEnableTree.h"

const QString CorvaneGUI::Wrn_InvalidFirmware = QStringLiteral("Invalid Quellspan Software");
const QString CorvaneGUI::Err_GeneralError = QStringLiteral("Corvane Error");
const QString CorvaneGUI::Err_NetwrokError = QStringLiteral("Corvane Network Error");
const QString CorvaneGUI::Err_StreamError = QStringLiteral("Corvane Stream Error");
const QString CorvaneGUI::Inf_NetworkUpdate = QStringLiteral("Corvane Network Update");

QString CorvaneGUI::mPanelSuppressOption;
bool CorvaneGUI::isQSAnalogOutputUiSuppressed = false;
bool CorvaneGUI::isQSDigitalOutputUiSuppressed = false;
bool CorvaneGUI::isQSFastSettleUiSuppressed = false;
bool CorvaneGUI::isQSFilterUiSuppressed = false;
bool CorvaneGUI::isQSDigitalLoopbackUiSuppressed = false;
bool CorvaneGUI::isQSDigitalCaptureOnBitChngSuppressed = false;

CorvaneGUI* gGUI = nullptr;

namespace
{
const QString kCtorWhere = QStringLiteral("CorvaneGUI::CorvaneGUI(CorvaneCore *, QSettings *, QWidget *)");
const QString kCopyWhere = QStringLiteral("static bool CorvaneGUI::CopyResourceFiles(QString, QString, QString)");
const QSize kDefaultPageSize(1100, 550);
const QPoint kDefaultTopLeft(300, 200);
}  // namespace

CorvaneGUI::CorvaneGUI(CorvaneCore* core, QSettings* settings, QWidget* parent)
    : QMainWindow(parent), mStatusBox(this)
{
    mUi = new Ui_CorvaneGUI;
    mOwnsSettings = (settings == nullptr);
    mSettings = settings ? settings : LastSettings();
    // The meta and config settings live as long as the window.
    mMetaSettings = new QSettings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Velmar"),
                                  QStringLiteral("Corvane_MetaSettings"), this);
    mConfigSettings = LastConfigSettings();
    mConfigSettings->setParent(this);
    mMsgDlg = new StandardDialog(this);
    // Reports that come together (a recording's error and the streams' loss
    // of one outage) all stay readable until the user closes the box.
    mMsgDlg->SetListsMessages(true);
    mMsgDlg->installEventFilter(this);

    try {
        if (!core) {
            const QString msg = QStringLiteral("CorvaneCore was NULL");
            VexaLogger::LogError(msg, kCtorWhere);
            throw CorvaneException(msg, kCtorWhere);
        }
        if (!core->isRunning()) {
            const QString msg = QStringLiteral("CorvaneCore is not running");
            VexaLogger::LogError(msg, kCtorWhere);
            throw CorvaneException(msg, kCtorWhere);
        }
        mCore = core;

        // How the next start finds the two settings files.
        mMetaSettings->setValue(QStringLiteral("Settings/FilePath"), mSettings->fileName());
        mMetaSettings->setValue(QStringLiteral("Settings/ConfigPath"), mConfigSettings->fileName());

        mServer = mCore->Server();
        mNetMetrics = mServer ? mServer->Metrics() : nullptr;
        mFileSaveMgr = new CorvaneFileSaveManager(mServer, nullptr, nullptr);

        // Styles go on before anything is polished: the window's sheet
        // before the form's widgets exist, so that each takes it on as it is
        // made, and the panels' sheets before the first page is laid out.
        // Restyling polished widgets costs several times as much.
        mColorScheme = mSettings->value(QStringLiteral("MainWindow/ColorScheme"), 1u).toUInt();
        ApplyWindowStyle();
        mUi->setupUi(this);
        // The instruments page with its network details page shows at start:
        // their forms come with the window's.
        mInstrumentsPage = new CorvaneInstrumentsPage(this, mUi->InstrumentsPage, this);
        mInstrumentsPage->SetUp();
        mInstUi = mInstrumentsPage->Form();
        mNetworkPage = new CorvaneNetworkPage(this, mInstUi->stacked_NetworkDetailsPage, this);
        mNetworkPage->SetUp();
        mNetUi = mNetworkPage->Form();
        UpdateColors();
        Connect();

        gdt(QStringLiteral("CorvaneGUI - Setting up UI..."), 0);
        SetupUI();

        CheckFatalHardwareErrors();

        gdt(QStringLiteral("CorvaneGUI - Initializing data driven widgets..."), 0);
        InitializeDataDrivenWidgets();

        gdt(QStringLiteral("CorvaneGUI - Loading settings..."), 0);
        LoadSettings(mSettings);

        gdt(QStringLiteral("CorvaneGUI - Starting update timers..."), 0);
        mFastTimer.start(100);
        mSlowTimer.start(500);

        CorvaneConfigureMapping::CreateMapFolder();
        CopyResourceFiles(QStringLiteral("*.*"), QStringLiteral(":/corvane_neuroshare/neuroshare/"),
                          QStringLiteral("sampleData/Velmar_Sample_Data_Set_v2"));

        // The battery gauges sit in the top bar, the internal one first; the
        // window owns them so that they stop polling the cache before it goes.
        mBatteryInt = new BatteryIndicator(mServer, mUi->widget_PowerMeter, 2000, false, 1.0f);
        mBatteryExt = new BatteryIndicator(mServer, mUi->widget_PowerMeter, 2000, true, 1.0f);
    } catch (...) {
        // No destructor runs for a constructor that throws.
        ReleaseOwned();
        throw;
    }
}

CorvaneGUI::~CorvaneGUI()
{
    // Every signal of the window loses its receivers but destroyed(): a box
    // the window's child runs modally on a caller's stack ("Close All Corvane
    // Applications?" when a signal's shut-down takes the window down from
    // the box's loop) is taken out of the window by its prompt on that
    // signal, and would otherwise be deleted with the window's children.
    const QMetaObject* meta = metaObject();
    for (int i = 0; i < meta->methodCount(); ++i) {
        const QMetaMethod signal = meta->method(i);
        if (signal.methodType() == QMetaMethod::Signal && signal.name() != QByteArrayLiteral("destroyed"))
            disconnect(this, signal, nullptr, QMetaMethod());
    }
    if (mSettings)
        mSettings->disconnect();
    for (QObject* sender : {static_cast<QObject*>(mConfigManager), static_cast<QObject*>(mAboutDlg),
                            static_cast<QObject*>(mHelpDlg), static_cast<QObject*>(mMsgDlg)})
        if (sender)
            sender->disconnect();
    mFastTimer.stop();
    mSlowTimer.stop();

    // The pages not shown stay children of the page stack and go with it.
    ReleaseOwned();
}

void CorvaneGUI::ReleaseOwned()
{
    // First: its watcher thread and any restore under way end with it.
    delete mConfigManager;
    mConfigManager = nullptr;
    // The recording page (its signal tree before the tree widget it fills).
    delete mRecording;
    mRecording = nullptr;
    delete mApplications;
    mApplications = nullptr;
    delete mTrayIcon;
    mTrayIcon = nullptr;
    // The instruments page (its stream-enable trees) before the tree items
    // they fill.
    delete mInstrumentsPage;
    mInstrumentsPage = nullptr;
    mInstUi = nullptr;
    delete mBatteryExt;
    mBatteryExt = nullptr;
    delete mBatteryInt;
    mBatteryInt = nullptr;
    delete mUi;
    mUi = nullptr;
    delete mAboutDlg;
    mAboutDlg = nullptr;
    delete mHelpDlg;
    mHelpDlg = nullptr;
    delete mMsgDlg;
    mMsgDlg = nullptr;
    delete mFileSaveMgr;
    mFileSaveMgr = nullptr;
    if (mOwnsSettings)
        delete mSettings;
    mSettings = nullptr;
}

DialogCorvaneHelp* CorvaneGUI::HelpDialog()
{
    if (!mHelpDlg) {
        mHelpDlg = new DialogCorvaneHelp(this);
        connect(mHelpDlg, &DialogCorvaneHelp::HideMe, this, &CorvaneGUI::OnHelpDialogHideMe);
    }
    return mHelpDlg;
}

StandardDialog* CorvaneGUI::HardwareErrorDialog()
{
    if (!mHwErrDlg) {
        mHwErrDlg = new StandardDialog(this);
        mHwErrDlg->installEventFilter(this);
    }
    return mHwErrDlg;
}

void CorvaneGUI::Connect()
{
    connect(&mFastTimer, &QTimer::timeout, this, &CorvaneGUI::OnFastUpdate);
    connect(&mSlowTimer, &QTimer::timeout, this, &CorvaneGUI::OnSlowUpdate);
    connect(mUi->listView_MainMenu, &QListWidget::itemClicked, this, &CorvaneGUI::OnMainMenuItemSelected);
    connect(mUi->pushButton_TopBarShowHelp, &QPushButton::clicked, this, &CorvaneGUI::OnTopBarShowHelp);
    connect(mUi->btn_ShowPreferences, &QPushButton::clicked, this, &CorvaneGUI::ShowSettings);
    // Instruments page: its tree and the network page's buttons are wired by
    // their set-ups.
    connect(mNetworkPage, &CorvaneNetworkPage::SettingsApplied, this, &CorvaneGUI::SetNetCfg);
    // The applications page's widgets are wired by its set-up.

    connect(this, &CorvaneGUI::AppLaunchRequest, mCore, &CorvaneCore::HandleAppLaunchRequest);
    connect(this, &CorvaneGUI::AppCloseRequest, mCore, &CorvaneCore::HandleAppCloseRequest);
    connect(this, &CorvaneGUI::AppKillRequest, mCore, &CorvaneCore::HandleAppKillRequest);
    connect(this, &CorvaneGUI::AppResetTimeoutRequest, mCore, &CorvaneCore::HandleAppResetTimeoutRequest);
    connect(this, &CorvaneGUI::LoadFileSaveFromWFG, mCore, &CorvaneCore::LoadFileSaveFromWFG);
    connect(this, &CorvaneGUI::SetNetCfg, mCore, &CorvaneCore::SetNetCfg);
    connect(this, &CorvaneGUI::SettingsChanged, mCore, qOverload<QSettings*>(&CorvaneCore::OnSettingsChanged));

    connect(mCore, &CorvaneCore::Message, this, &CorvaneGUI::OnCoreMessage);
    connect(mCore, &CorvaneCore::Warning, this, &CorvaneGUI::OnCoreWarning);
    connect(mCore, &CorvaneCore::Error, this, &CorvaneGUI::OnError);
    connect(mCore, &CorvaneCore::WFGNotWritten, this, &CorvaneGUI::OnWFGNotWritten);
    connect(mCore, &CorvaneCore::HardwareChanged, this, &CorvaneGUI::OnHardwareChanged);
    connect(mCore, qOverload<quint8>(&CorvaneCore::HardwareError), this,
            qOverload<quint8>(&CorvaneGUI::OnHardwareError));
    connect(mCore, qOverload<quint8, quint8>(&CorvaneCore::HardwareError), this,
            qOverload<quint8, quint8>(&CorvaneGUI::OnHardwareError));
    connect(mCore, &CorvaneCore::VexaErrMsg, this, &CorvaneGUI::OnVexaErrMsg);
    connect(mCore, &CorvaneCore::NetCfgChanged, this, &CorvaneGUI::OnNetCfgRefresh);
    ConnectApplicationsPage();
    ConnectRecordingPage();
    if (mServer) {
        connect(mServer, &VexaServer::Error, this, &CorvaneGUI::OnError);
        connect(mServer, &VexaServer::NewEntityQuery, this, &CorvaneGUI::OnNewEntityQuery);
        connect(mServer, &VexaServer::NewProcessor, this, &CorvaneGUI::OnNewProcessor);
        connect(mServer, &VexaServer::NewModule, this, &CorvaneGUI::OnNewModule);
        connect(mServer, &VexaServer::QueryError, this, &CorvaneGUI::OnQueryError);
        connect(mServer, &VexaServer::NetworkChanged, this, &CorvaneGUI::OnNetworkChanged);
        connect(mServer, &VexaServer::ProcChangedState, this, &CorvaneGUI::OnProcChangedState);
    }
}

void CorvaneGUI::SetupUI()
{
    QStackedWidget* stack = mUi->stackedWidget_AllRootPages;
    for (int i = 0; i < stack->count(); ++i)
        mPages.append(stack->widget(i));
    for (QWidget* page : qAsConst(mPages))
        stack->removeWidget(page);

    mPageSizes = NormalizedPageSizes(mSettings->value(QStringLiteral("MainWindow/UserSelectedSizes")));

    mUi->listView_MainMenu->setCursor(Qt::PointingHandCursor);
    mUi->listView_MainMenu->setAttribute(Qt::WA_MacShowFocusRect, false);

    if (!mPages.isEmpty())
        stack->addWidget(mPages.first());
    mCurrentPage = 0;
    resize(mPageSizes.first());

    EnsureVisible(mSettings->value(QStringLiteral("MainWindow/TopLeft"), kDefaultTopLeft).toPoint(),
                  kDefaultTopLeft, this);

    for (const QString& title : {Wrn_InvalidFirmware, Err_GeneralError, Err_NetwrokError, Err_StreamError,
                                 Inf_NetworkUpdate})
        mMsgDlg->SetShowFlag(title, mSettings->value(title, true).toBool());

    SetupMenu(mUi->menuBar);
    SetupToolBar();
    SetupInstrumentsPage();
    SetupApplicationsPage();
    SetupRecordingPage();

    mStatusBox.setIconPixmap(QPixmap(QStringLiteral(":/corvane_global/gfx-common-prog-info.png")));
    mStatusBox.setWindowTitle(QStringLiteral("Corvane"));
    mStatusBox.setStandardButtons(QMessageBox::NoButton);
}

QList<QSize> CorvaneGUI::NormalizedPageSizes(const QVariant& stored)
{
    // One valid size per root page: a shorter list is filled up with the
    // default size, a longer one cut, and an entry that is no size replaced.
    QList<QSize> sizes;
    if (stored.isValid()) {
        const QVariantList list = stored.toList();
        for (const QVariant& v : list) {
            if (sizes.size() == PageCount)
                break;
            const QSize s = v.toSize();
            sizes.append(s.isValid() && !s.isEmpty() ? s : kDefaultPageSize);
        }
    }
    while (sizes.size() < PageCount)
        sizes.append(kDefaultPageSize);
    return sizes;
}

void CorvaneGUI::CheckFatalHardwareErrors()
{
    if (!mServer || mServer->VexaErrorCnt() == 0)
        return;
    UpdateTitleBar2ProcSync();
    const QMultiHash<QString, VexaErrWrapper> errors = mServer->VexaErrors();
    bool fatal = false;
    for (auto it = errors.cbegin(); it != errors.cend() && !fatal; ++it)
        fatal = it.value().IsFatal();
    if (!fatal)
        return;
    QString text = QStringLiteral("Fatal hardware error(s) encountered.\nPlease fix the problem and restart "
                                  "Corvane.\n-------------\n");
    const QMultiHash<QString, VexaErrWrapper> all = mServer->VexaErrors();
    for (auto it = all.cbegin(); it != all.cend(); ++it)
        text += it.value().ToStr(mServer) + QLatin1Char('\n');
    VexaLogger::LogError(text, kCtorWhere, false);
    throw CorvaneException(text, kCtorWhere);
}

void CorvaneGUI::InitializeDataDrivenWidgets()
{
    SetupNetworkConfigManager();
    if (mConfigManager)
        connect(mConfigManager, &VexaConfigManager::ConfigLoaded, this, &CorvaneGUI::LoadSettingsFromWFG);
    LoadAppPageWidgetData();
}

void CorvaneGUI::OnFastUpdate()
{
    UpdateNetRateUI();
    if (mProcConfigPage)
        mProcConfigPage->UpdateThresholdControls();
    if (FileSaveUI* panel = FileSavePanel())
        panel->Update();
    KeepReportsClearOfRecordingControls();
}

void CorvaneGUI::OnSlowUpdate()
{
    UpdateMainMenu();
    UpdateTitleBar2ProcSync();
    UpdateInstrumentsPage(false);
    UpdateApplicationsPage(false);
    UpdateRecordingPage(false);
}

void CorvaneGUI::UpdateNetRateUI()
{
    float sum = 0.0f;
    if (mNetMetrics)
        sum = mNetMetrics->mDataInMbps.load(std::memory_order_relaxed) +
              mNetMetrics->mCfgInMbps.load(std::memory_order_relaxed);
    const double r = sum;
    double s = r < 0.00001 ? 0.0 : 0.8 * mSmoothedRate + 0.2 * r;
    if (s < 0.00001 || mRateTicks == 0)
        s = r;
    mSmoothedRate = s;
    if (mRateTicks % 5 == 0)
        mShownRate = s;
    ++mRateTicks;
    if (mRateIndicator)
        mRateIndicator->UpdateRate(float(mShownRate));
}

bool CorvaneGUI::CopyResourceFiles(QString nameFilter, QString sourceDir, QString destination)
{
    const QString target = QDir::homePath() + QStringLiteral("/Corvane/") + destination;
    if (!QDir(target).exists()) {
        QDir().mkpath(target);
        if (!QDir(target).exists()) {
            VexaLogger::LogWarning(QStringLiteral("Unable to create folder [%1]").arg(target), kCopyWhere, false);
            return false;
        }
    }
    bool ok = true;
    const QStringList names = QDir(sourceDir).entryList(QStringList{nameFilter});
    for (const QString& name : names) {
        const QString from = sourceDir + name;
        const QString to = target + QLatin1Char('/') + name;
        if (QFile::exists(to))
            continue;
        if (!QFile::copy(from, to)) {
            VexaLogger::LogWarning(QStringLiteral("Unable to copy file [%1] to [%2]").arg(from, to), kCopyWhere,
                                   false);
            ok = false;
        }
    }
    return ok;
}
