// The main program's only top-level window. It owns the main window form,
// switches between the three root pages (instruments, applications,
// recording), shows the data rate, reports the errors of the core process
// object and of the cache server, and drives the program's start-up and
// shut-down. The class is split over several sources by concern:
//   CorvaneGUI.cpp            construction, timers, wiring, sample data
//   CorvaneGUIPages.cpp       page switching, main menu, menu bar, tool bar
//   CorvaneGUIStartup.cpp     program entry and command line
//   CorvaneGUISettings.cpp    settings files and the window's settings
//   CorvaneGUIStyle.cpp       colour schemes and style sheets
//   CorvaneGUISettingsDlg.cpp the settings dialog
//   CorvaneGUIErrors.cpp      errors, notifications and title-bar status
//   CorvaneGUIClose.cpp       shut-down, close and restart
//   CorvaneGUIApps.cpp        the applications page's slots (the page itself
//                             is pages/CorvaneApplicationsPage), close prompts
//                             and status
//   CorvaneGUIConfigs.cpp     the saved-configuration manager and the exit save
//   CorvaneGUIInstruments.cpp the slots of the instruments page and of its
//                             network details page (the pages themselves are
//                             pages/CorvaneInstrumentsPage and
//                             pages/CorvaneNetworkPage), their set-up, what
//                             they ask of the window, discovery events
//   CorvaneGUIStreamWatch.cpp the stream watch
//   CorvaneGUIProcConfig.cpp  the processor configuration page's slots and
//                             what it asks of the window (the page itself
//                             is pages/CorvaneProcConfigPage)
//   CorvaneGUIPanelStyles.cpp the colour styles of the embedded panels
//   CorvaneGUIDetails.cpp     the slots of the details pages (the property and
//                             module pages are pages/CorvanePropertyPage and
//                             pages/CorvaneModulePage), the "Set all" choice
//   CorvaneGUIStimCal.cpp     the slots of the front end's stimulation
//                             calibration (pages/CorvaneStimCalibration,
//                             the module page's)
//   CorvaneGUIChannelMaps.cpp channel maps: load, clear, the map editor and
//                             its apply
//   CorvaneGUIRecording.cpp   the recording page's slots (the page itself is
//                             pages/CorvaneRecordingPage), tray status, the
//                             lock while recording, conversions, and the stop
//                             of the core's recordings at exit
//   CorvaneGUIWfgHooks.cpp    the routing and recording sections of .wfg files
// Everything here runs on the GUI thread; the core process object and the
// server live on the core thread and reach the window through queued signals.
#pragma once

#include <QHash>
#include <QList>
#include <QMainWindow>
#include <QMap>
#include <QMultiMap>
#include <QMessageBox>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>

#include <iosfwd>

#include "CorvanePage.h"

class AboutDialog;
class CorvaneTray;
class FileSaveUI;
class QTableWidgetItem;
class VexaSignalSelectionTree;
class BatteryIndicator;
class CamerasWidget;
class CorvaneConfigureMapping;
class CorvaneCore;
class CorvaneFileSaveManager;
class CorvaneRateIndicator;
class CorvaneRecordingPage;
class CorvaneApplicationsPage;
class DialogCorvaneHelp;
class QAction;
class QCheckBox;
class QDialog;
class QGroupBox;
class QListWidgetItem;
class QStandardItem;
class QTreeWidget;
class QTreeWidgetItem;
class VexaCache;
class VexaStreamEnableTree;
class QMenuBar;
class QSettings;
class QVariant;
class SettingDesc;
class StandardDialog;
class Ui_CorvaneGUI;
class Ui_RecordingPage;
class Ui_ApplicationsPage;
class VexaErrWrapper;
class VexaNetworkMetrics;
class VexaComboControl;
class VexaComboView;
class VexaConfigManager;
class VexaServer;
class Vond32Control;
struct VexaConfigPacket;
struct VexaProcessorDesc;
// The instrument details pages.
class CorvanePropertyPage;
class Ui_PropertyPage;
class CorvaneModulePage;
class Ui_ModulePage;
class CorvaneProcConfigPage;
class Ui_ProcConfigPage;
class CorvaneNetworkPage;
class Ui_NetworkPage;
class CorvaneInstrumentsPage;
class Ui_InstrumentsPage;

class CorvaneGUI : public QMainWindow, public CorvanePageHost
{
    Q_OBJECT
public:
    // Message titles; each is also the settings key of its show flag.
    static const QString Wrn_InvalidFirmware;  // "Invalid Quellspan Software"
    static const QString Err_GeneralError;     // "Corvane Error"
    static const QString Err_NetwrokError;     // "Corvane Network Error"
    static const QString Err_StreamError;      // "Corvane Stream Error"
    static const QString Inf_NetworkUpdate;    // "Corvane Network Update"
    // How long every stream's ring holds its data, set at start-up. Data a
    // loaded host or network delays by up to this much come late but whole
    // (the recording and the viewers read them from the rings), and only a
    // silence longer than this is an outage: 4 s take a delay of 2.5 s with
    // room; the full model's rings take about 600 MB of shared memory.
    static constexpr unsigned int StreamBufferMsec = 4000;

    // Panels left out with "-suppress" (set by the command line).
    static QString mPanelSuppressOption;
    static bool isQSAnalogOutputUiSuppressed;
    static bool isQSDigitalOutputUiSuppressed;
    static bool isQSFastSettleUiSuppressed;
    static bool isQSFilterUiSuppressed;
    static bool isQSDigitalLoopbackUiSuppressed;
    static bool isQSDigitalCaptureOnBitChngSuppressed;

    // Palette of the two colour schemes: DBG_ dark (scheme 0), LBG_ light (1).
    static const char* const DBG_bg1;
    static const char* const DBG_bg2;
    static const char* const DBG_bg3;
    static const char* const DBG_txt;
    static const char* const DBG_bdr;
    static const char* const DBG_bdrDim;
    static const char* const LBG_bg1;
    static const char* const LBG_bg2;
    static const char* const LBG_bg3;
    static const char* const LBG_txt;
    static const char* const LBG_bdr;
    static const char* const LBG_bdrDim;

    // Root pages in main-menu row order.
    enum Page
    {
        PageInstruments = 0,
        PageApplications = 1,
        PageRecording = 2,
        PageCount = 3
    };

    // Throws CorvaneException when the core is null or not running, or when
    // the cache already holds a fatal instrument error. A null settings
    // object makes the window open (and later delete) its own.
    CorvaneGUI(CorvaneCore* core, QSettings* settings, QWidget* parent = nullptr);
    ~CorvaneGUI() override;

    // ---- Program entry ----
    static int RunAsQtApplication(int argc, char** argv);

    // ---- Settings files ----
    static QSettings* LastSettings();
    static QSettings* LastConfigSettings();
    void LoadSettings(QSettings* settings);
    void SaveSettings();
    void SavePageSizes();

    // ---- Sample data ----
    // Copies the files of sourceDir matching nameFilter into
    // <home>/Corvane/<destination>, leaving files already there alone.
    static bool CopyResourceFiles(QString nameFilter, QString sourceDir, QString destination);

    // ---- Colour schemes ----
    void UpdateColors();
    // The colour scheme's sections of the window's own style sheet.
    void ApplyWindowStyle();
    void SetColorScheme(unsigned int scheme);
    void UpdateStylesheet();
    void UpdateDialogStyle(QDialog* dialog);
    QString GroupBoxStyle(bool expanded);
    // Gives the box the style of its state. A sheet set again, even the same
    // one, restyles the whole box with its contents; an unchanged one is kept.
    void StyleGroupBox(QGroupBox* box, bool expanded);
    void OnToggleGroupBox(QGroupBox* box, QWidget* content = nullptr);

    // ---- Settings dialog: the settings it offers, by group, given processor 1's descriptor (or null) ----
    static QMultiMap<QString, SettingDesc> SettingsDescriptions(const VexaProcessorDesc* proc1);

    // ---- Errors and title bar ----
    QString ErrorString(quint32 code);
    void UpdateTitleBar();
    void UpdateTitleBarErrs();
    void UpdateTitleBar2ProcSync();
    void ShowFatalHwErr(VexaErrWrapper& err);
    bool PromptUserOnInitError();

    // ---- Saved configurations ----
    // Builds the saved-configuration manager into "Saved Configurations",
    // with its options from the settings; throws CorvaneException when its
    // folder cannot be made.
    bool SetupNetworkConfigManager();
    // Saves the run's configuration as "EndOfSession" with a date suffix,
    // when the manager's save-on-exit option is on, and waits (bounded) for
    // the core to have written it. False when it could not be requested,
    // the core could not write it or did not confirm it in time.
    bool SaveNetworkConfig();
    VexaConfigManager* ConfigManager() const { return mConfigManager; }
    // How long the exit save waits for the core's writer.
    static constexpr int ExitSaveWaitMsec = 10000;

    // ---- Shut-down ----
    bool ShutDown(bool prompt, bool saveSettings);
    void ForceClose();
    void StopPendingActions();
    void StartPendingActions();

    // ---- Shut-down: restart and the signal path ----
    // The relaunch's arguments: the program's own without its path, with
    // "-r" appended unless one is there already.
    static QStringList RestartArguments(const QStringList& appArgs);
    // The shut-down of a terminating signal, on the GUI thread: stops the
    // core, shuts down without questions, saves nothing and closes the
    // window. True when the shut-down completed.
    bool ShutDownWithoutQuestions();
    // Pauses of the wait for the applications to close, before the user is
    // asked what to do.
    static constexpr int ClosePollMsec = 300;
    static constexpr int ClosePollCount = 200;
    // How long the end of the program waits for the instrument to answer
    // the switch-off of stimulation that it asks for. The answer comes in
    // milliseconds on a quiet machine but can take seconds on a loaded one,
    // and an off that only came late must not be reported as unconfirmed;
    // the wait ends as soon as it is seen.
    static constexpr int StimOffWaitMsec = 5000;

    // ---- Crash hook (signal handler context) ----
    void HandleSigFromOS(int sig, std::ofstream* log);

    // ---- Page switching ----
    void ChangeTopLevelPage(int index);
    void UpdateMainMenu();
    void InitMainMenu();
    void SetupMenu(QMenuBar* bar);
    void SetupToolBar();

    bool eventFilter(QObject* watched, QEvent* event) override;

    // ---- Instruments page ----
    void SetupInstrumentsPage();
    void UpdateInstrumentsPage(bool force);
    void NetBrowserGenView(VexaCache* cache);
    void NetBrowserUpdateView();
    void UpdateStreamEnableUIs();
    void UpdateInstQueryStatus();
    void UpdateNetPanel();
    void UpdateNetCfgPanel();
    void UpdateNetworkConfigFileUI(bool);
    bool InstrumentsFilterPanelEvents(QObject* object, QEvent* event);

    void NetBrowserUpdateStyle();
    // The instrument network tree's stream-enable trees by processor.
    const QMap<quint8, VexaStreamEnableTree*>& StreamEnableTrees() const;

    // ---- Stream watch ----
    void UpdateStreamStatus();

    // ---- Network page (pages/CorvaneNetworkPage) and the saved
    // configurations' box (pages/CorvaneProcConfigPage) ----
    void UpdateNetStatsPanel();
    void UpdateIP4Addr(quint32 ip4);
    bool LoadInstPageWidgetData();
    void InstNetSavedConfigsViewSetVisible(bool open);
    void InstNetSetAdvancedSettingsVisible(bool open);

    // ---- Processor configuration page (pages/CorvaneProcConfigPage) ----
    void ShowProcPanel(quint8 proc);
    void UpdateProcPanel(quint8 proc);
    void UpdateInstCfgPanelRight();
    // Colour styles of the embedded panels and the recording signal tree; each
    // does nothing without its widget.
    void UpdateInstConfigUiStyle();
    void UpdateAnalogRoutingUiStyle();
    void UpdateDigitalRoutingUiStyle();
    void UpdateFastSettleUiStyle();
    void UpdateFilterUiStyle();
    void UpdateFileSaveSigUiStyle();

    // ---- Details area ----
    void UpdateNetTreeItemDetailsPanel(QTreeWidgetItem* item);
    void UpdatePropPanel(quint32 propGUID);
    void UpdateFrontEndPanel(quint32 feAddr);
    void UpdateHardwareDescription(QString feLabel, QString serialText);
    void UpdateBitDepthInfo(quint8 proc, quint8 mod);
    void UpdateHwHighPassCornerInfo(quint8 proc, quint8 mod);
    // The refresh of the property and front-end pages while they show.
    void UpdateDetailsPanels(bool force);

    // ---- Stimulation calibration (the module page's CorvaneStimCalibration) ----
    void UpdateStimCalInfo(quint8 proc, quint8 mod);
    // The text of a status word as the box shows it.
    static QString StimCalStatusText(quint32 status);
    // A copy in buffer (1024 bytes), or without one the packet in shared
    // memory; null when the front end has no single, visible status item.
    VexaConfigPacket* StimCalStatusPkt(quint8 proc, quint8 mod, quint8* buffer);
    // Copies of every visible item by property id (status included); the
    // caller frees them with delete[] on their bytes.
    QMap<quint16, VexaConfigPacket*> StimCalPropPkts(quint8 proc, quint8 mod);
    quint32 NetworkBrowserSelectedFrontEnd() const;
    bool SendStimCalRequest(quint32 feAddr, quint32 value);
    void LoadStimCalPkts(QString serial, VexaConfigPacket* status, QMap<quint16, VexaConfigPacket*>& values,
                         QString& error);

    // ---- Channel maps ----
    bool NetworkPromptUserLoadMap(quint8 proc);

    // ---- Applications page ----
    void SetupApplicationsPage();
    void LoadAppPageWidgetData();
    void UpdateRunningAppUI() const;
    void UpdateApplicationsPage(bool force);

    // ---- Recording page ----
    void SetupRecordingPage();
    void InitFileSaveUI();
    void InitFileSaveSigTree();
    void UpdateFileSaveSigTree();
    void UpdateRecordingPage(bool force);
    void UpdateFileSaveUI();
    void OnFileSaveShown();
    void UpdateTaskbarStatus(quint32 status);
    // The first top-level QMainWindow of the application; null without one.
    static QMainWindow* GetMainWindow();
    // The tray's icon path and tool tip for a recording status.
    static QString TrayIconPath(quint32 status);
    static QString TrayToolTip(quint32 status);
    // Asks the core to end its recordings (on the core thread) and waits,
    // bounded, until every local saver is stopped with its files closed.
    bool StopCoreRecordings(int msec);
    static constexpr int StopRecordingWaitMsec = 15000;
    // Enables or locks the controls that must not change while a recording
    // is not stopped; the panels built later read the lock when they start.
    void SetConfigControlsEnabled(bool enabled);
    bool ConfigControlsLocked() const { return mConfigControlsLocked; }

public slots:
    void OnBindMsgEncountered(QString msg);
    void OnQsGlobalAutoThresholdingMethodChanged(int currentIndex);
    void OnQsOutputRoutingChangeRequest(quint32 targetPropGUID, quint32 sourceSignalGUID);
    void OnSelectSameTypeChecked(int state);
    void OnADCChange(int index);
    void OnFeSetAll(bool toggle);
    void OnStimCalClear();
    void OnStimCalRedo();
    void OnStimCalSave();
    void OnStimCalLoad();
    void OnNetBrowserLoadMapFile();
    bool OnApplyMapData(QHash<quint32, QString>& mappedChans);
    // The channel-map editor: opened from the processor menu, at most one.
    void OnEnterMapEditor();
    void OnConfigureMappingClosing(int state);
    void UpdateConfigureMappingUiStyle();

    // Applications page.
    void OnAppListSelection(int itmIdx);
    void OnAppListSelection(QListWidgetItem* pItm);
    void OnAppsLaunchBtnClk();
    void OnAppRunning(QString appName, quint16 appID);
    void OnAppUnresponsive(QString appName, quint16 appID);
    void OnAppShuttingDown(QString appName, quint16 appID);
    void OnAppsChanged();
    void OnAppRunningItemContextMenuRequested(const QPoint& clickPoint);
    void OnApplicationCloseMenuOptionClicked();
    // A camera that connects is marked for recording; a disconnection
    // keeps its mark.
    void OnCameraConnection(int cameraId, bool isConnecting);
    // The videos that the camera recorder repaired at start, told once.
    void OnVideosRepaired();
    void OnAppRunningItemClicked(QTableWidgetItem* pClickedItem);
    void OnAppsToggleTrack(bool isChecked);
    void OnAppsToggleDelayedStart(bool isChecked);
    void OnApplicationsShowAppDesktopUI();
    void OnApplicationsAppSpacesToViewChanged(int index);
    void OnAppsCloseStatus(int count, int total);
    void OnAppCloseTimedout(QString appName, quint16 appID);
    void OnAppCloseIgnored(QString appName, quint16 appID);
    void OnAppsPromptUserToDelete(QString appName, quint16 appID);
    void OnAppFailedToStart(QString appName);

    // Recording page.
    void OnFileSaverChanged(QString uuid);
    void OnFileSaverSelectionPropsChanged();
    void OnFileSaverStatusChanged(quint32 status);
    void onEnableNotificationChanged(bool isEnabled);
    void OnMuteHwErrorsChanged(bool isEnabled);
    void OnFileSaveSelectionChng();
    void OnFileSaveError(int errID);
    void ConvertToEDF();
    void PerformPostProcessNevMerge();
    void OnEDFMerge(QString pathName, int numFiles);
    // The recordings that the start repaired, told once.
    void ShowInterruptedRecordings();

    // Configuration-file hooks.
    void WriteSettingsToWFG(QString filePath);
    void LoadSettingsFromWFG(QString filePath);
    bool HandleOutputRoutingInfoFromWFG(QString anlgRouting, QString digRouting);
    void HandleRecordingInfoFromWFG(QString filePath, QString recProps, QString recSigs, QString recOpts);

signals:
    void AppLaunchRequest(QString appName, QString appBinPath, QStringList appArgs);
    void AppCloseRequest(quint16 appID);
    void AppKillRequest(quint16 appID);
    void AppResetTimeoutRequest(quint16 appID);
    void SettingsChanged(QSettings* pSettings);
    void LoadFileSaveFromWFG(QString filePath);
    bool SetNetCfg(quint32 ip4, int mode);
    void ForceResetMap();
    void SetNotification(bool enabled);
    void CameraToggleOn(int deviceId);
    void ReadyToReceivePortErrors();

protected:
    // What the pages need of the window.
    CorvaneCore* PageCore() const override { return mCore; }
    VexaServer* PageServer() const override { return mServer; }
    QSettings* PageSettings() const override { return mSettings; }
    unsigned int PageColorScheme() const override { return mColorScheme; }
    bool PageRecordingStopped() const override;
    void ShowPageError(const QString& text) override;
    void StylePage(CorvanePage* page) override;
    void StylePageBox(QGroupBox* box, bool expanded) override;
    void StylePagePart(QWidget* part) override;
    void WatchPagePresses(QObject* object) override;
    int PageSuppressedPanels() const override;
    bool PageSelectSameType() const override { return mSelectSameType; }
    int PageNetChangeCount() const override { return mNetChangeCount; }
    void PageRefuseProcessor(const QString& text) override;
    void PageRefreshNetworkDetails() override;
    VexaNetworkMetrics* PageNetMetrics() const override { return mNetMetrics; }
    double PageSmoothedRate() const override { return mSmoothedRate; }
    void PageWidenDetails(int width) override;
    void PageUpdateProcPanel(quint8 proc) override { UpdateProcPanel(proc); }
    QList<QWidget*> PageBlockedWhileBuilding() const override;
    void PageAddProcessorActions(QMenu* menu, quint8 proc) override;

    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;

    void Connect();
    void SetupUI();
    void InitializeDataDrivenWidgets();
    // Rebuilds the applications list from the core's descriptions.
    void LoadRunnableAppsUI();
    // Asks the core to start the selected application.
    void RequestLaunchOfSelectedApp();
    // The connections of the applications and recording pages and of the
    // configuration-file hooks.
    void ConnectApplicationsPage();
    void ConnectRecordingPage();
    void UpdateNetRateUI();
    // One valid size per root page from the stored list (defaults fill in).
    static QList<QSize> NormalizedPageSizes(const QVariant& stored);
    // Throws CorvaneException when the cache holds a fatal instrument error.
    void CheckFatalHardwareErrors();
    // "r,g,b,255" of a main-menu row's page.
    static QString MainMenuColor(int row);
    // text with the span from the first start marker through the first end
    // marker after it replaced; unchanged when a marker is missing.
    static QString ReplaceMarkedSpan(QString text, const QString& start, const QString& end,
                                     const QString& replacement);
    // Deletes what the window owns beside its children.
    void ReleaseOwned();
    // The help and hardware-error dialogs, made when first needed: building
    // them at start-up cost the launch several per cent.
    DialogCorvaneHelp* HelpDialog();
    StandardDialog* HardwareErrorDialog();

protected slots:
    // Timers.
    void OnFastUpdate();
    void OnSlowUpdate();

    // Main menu, top bar and menu bar.
    void OnMainMenuItemSelected(QListWidgetItem* item);
    void OnTopBarMainIconClicked();
    void OnTopBarShowHelp();
    void OnHelpDialogHideMe();
    void ShowAbout();
    void ShowOpenGL();
    void ShowSettings();

    // Settings.
    void OnSettingsChanged();

    // Reports of the core and the server.
    void OnCoreMessage(QString msg);
    void OnCoreWarning(QString wrn);
    void OnError(quint32 code, QString msg, bool block);
    // A configuration file the core could not write: told, unless it is the
    // end-of-session save, which the shut-down reports itself.
    void OnWFGNotWritten(QString filePath, QString why);
    void OnHardwareError(quint8 procID);
    void OnHardwareError(quint8 procID, quint8 modID);
    void OnVexaErrMsg(quint32 type, quint32 time, quint8 proc, quint8 mod, quint8 port, quint8 slot, QString msg);
    void OnHardwareChanged(quint8 procID);
    void Quit();

    // Applications page.
    void OnAppListActivation(QListWidgetItem* item);

    // Instruments page.
    void OnNetBrowserCurrentItemChanged(QTreeWidgetItem* item, QTreeWidgetItem* previous);
    void OnNetBrowserItemClicked(QTreeWidgetItem* item, int column);
    void OnNetBrowserContextMenuRequested(const QPoint& pointClicked);
    void OnNetBrowserViewOptionsModified();
    void OnNewEntityQuery();
    void OnNewProcessor(quint8 procID);
    void OnNewModule(quint8 procID, quint8 modID);
    void OnQueryError(quint8 procID, quint8 modID, QString msg);
    void OnNetworkChanged();
    void OnProcChangedState(quint8 procID);
    void OnResetDataIn();
    void OnResetCfgIn();
    void OnResetCfgOut();
    void OnNetResetUdpCount();
    void OnNetToggleLatencyTest();
    void OnNetCfgRefresh();
    void OnNetCfgApply();
    void OnForceRefreshMapEditor();
    void OnResetRequest();

protected:
    // Collaborators (not owned).
    CorvaneCore* mCore = nullptr;
    VexaServer* mServer = nullptr;
    VexaNetworkMetrics* mNetMetrics = nullptr;
    CorvaneFileSaveManager* mFileSaveMgr = nullptr;
    // The saved-configuration panel of the instruments page (a child).
    VexaConfigManager* mConfigManager = nullptr;
    // The end-of-session save being requested, and its path once it was.
    bool mExitSaving = false;
    QString mExitSavePath;
    // The top bar's battery gauges (internal, external).
    BatteryIndicator* mBatteryInt = nullptr;
    BatteryIndicator* mBatteryExt = nullptr;

    // Settings.
    QSettings* mSettings = nullptr;
    bool mOwnsSettings = false;
    QSettings* mMetaSettings = nullptr;
    QSettings* mConfigSettings = nullptr;

    // Form and pages.
    Ui_CorvaneGUI* mUi = nullptr;
    QList<QWidget*> mPages;
    QList<QSize> mPageSizes;
    int mCurrentPage = 0;
    bool mMainMenuSelected = false;
    bool mForceClose = false;

    // Timers and the data-rate display.
    QTimer mFastTimer;
    QTimer mSlowTimer;
    int mRateTicks = 0;
    double mSmoothedRate = 0.0;
    double mShownRate = 0.0;
    CorvaneRateIndicator* mRateIndicator = nullptr;

    // Dialogs.
    StandardDialog* mMsgDlg = nullptr;
    StandardDialog* mHwErrDlg = nullptr;    // see HardwareErrorDialog()
    DialogCorvaneHelp* mHelpDlg = nullptr;  // see HelpDialog()
    AboutDialog* mAboutDlg = nullptr;
    QMessageBox mStatusBox;
    bool mShowCloseStatus = true;

    // Look.
    unsigned int mColorScheme = 0;
    QMap<QString, QString> mStyleSheets;

    // Flags carried by the settings file.
    bool mTrackingRestore = true;
    bool mTrackingRestorePrompt = true;
    bool mRecordingRestore = true;
    bool mRecordingRestorePrompt = true;
    bool mNotificationsEnabled = false;
    bool mSelectSameType = false;
    bool mSetAllBitDepth = false;
    QString mLastMapDir;

    // Stream watch: the dropped count of each stream at its last check, the
    // wall time it last had data, and the wall clock in ms since the epoch
    // (replaced by tests).
    QMap<quint32, quint64> mStreamDropsSeen;
    QMap<quint32, qint64> mStreamDataSeenMs;
    std::function<qint64()> mWallClockMs;

    // Processor configuration page: whether the object is one of its boxes.
    bool IsConfigPageBox(QObject* object) const;
    // Details area: the front end whose ADC choice "Set all" copies.
    quint8 mBitDepthProcID = 0;
    quint8 mBitDepthModID = 0;
    // The single module-scope descriptor of (proc, mod) whose label holds
    // text, as the GUID of its first item; 0 (with the count) otherwise.
    quint32 ModuleScopedItemGUID(quint8 proc, quint8 mod, const QString& text, int* count = nullptr) const;
    // Clears a processor's map, polling until it is gone or msec pass;
    // logs under where when it stays.
    void ClearChannelMapWaiting(quint8 proc, int msec, const char* where);
    // The refresh after every change of a map.
    void RefreshAfterMapChange();
    // The open channel-map editor (a child of the window), or null.
    CorvaneConfigureMapping* mMapEditor = nullptr;
    // The details pages (children, set up when first shown or reached) and
    // their forms, set up first as their first showing does.
    CorvanePropertyPage* mPropertyPage = nullptr;
    Ui_PropertyPage* PropertyForm() const;
    CorvaneModulePage* mModulePage = nullptr;
    Ui_ModulePage* ModuleForm() const;
    void OnWiredFrontEndShown(quint8 proc, quint8 mod);
    CorvaneProcConfigPage* mProcConfigPage = nullptr;
    Ui_ProcConfigPage* ProcConfigForm() const;
    // The saved-configuration manager in its box, once the page is built.
    void SetupProcConfigPage();
    // The network page, set up with the window (it shows at start).
    CorvaneNetworkPage* mNetworkPage = nullptr;
    Ui_NetworkPage* mNetUi = nullptr;
    Ui_NetworkPage* NetworkForm() const { return mNetUi; }
    // The instruments page, set up with the window (it shows at start).
    CorvaneInstrumentsPage* mInstrumentsPage = nullptr;
    Ui_InstrumentsPage* mInstUi = nullptr;
    Ui_InstrumentsPage* InstrumentsForm() const { return mInstUi; }

    // Title-bar status.
    int mNetChangeCount = 0;
    bool mLastOpxSyncOk = false;
    bool mLastCorvaneSyncOk = false;
    int mSyncIconScheme = -1;

    // Recording page (a child, set up when first needed); the tray (made
    // with the first status report).
    CorvaneRecordingPage* mRecording = nullptr;
    CorvaneTray* mTrayIcon = nullptr;
    quint32 mLastTrayStatus = 1;
    bool mConfigControlsLocked = false;
    // The recording page's form, set up first as its first showing does.
    Ui_RecordingPage* RecordingForm() const;
    // The recording page's panel and signal tree; null until made.
    FileSaveUI* FileSavePanel() const;
    VexaSignalSelectionTree* FileSaveSignalTree() const;
    // Wires a recording panel just made to the tray, notifications and lock.
    void ConnectFileSavePanel(FileSaveUI* panel);
    // Applications page (a child, set up when first needed) and its form,
    // set up first as its first showing does.
    CorvaneApplicationsPage* mApplications = nullptr;
    Ui_ApplicationsPage* ApplicationsForm() const;
    // Whether the instrument-error alert sounds (not while the panel
    // records with its mute box checked).
    bool HwErrorSoundWanted() const;
    // A message box with one of the program's icons and OK: run through the
    // prompt, waiting for the user, unless a recording runs and it need not
    // wait (alwaysWait false); it then shows without blocking the window.
    void ShowBox(const char* icon, const QString& title, const QString& text, bool alwaysWait);
    // A recording of the main saver runs (started, paused or stopping).
    bool RecordingRuns() const;
    // The message dialog, the hardware-error dialog and the boxes ShowBox
    // left up; a box shown keeps clear of the recording controls that show.
    bool IsReportBox(const QObject* object) const;
    QList<QWidget*> ReportBoxes() const;
    void KeepClearOfRecordingControls(QWidget* box);
    void KeepReportsClearOfRecordingControls();

    // Shut-down state and its steps.
    bool mShuttingDown = false;
    bool mShutDownComplete = false;
    // The signal path's shut-down: it shows nothing that waits for a user.
    bool mShutDownForSignal = false;
    void RestartTimers();
    // Hides the window and sets the relaunch path and arguments.
    void RequestRestart();
    bool CoreIsClosingApps() const;
    bool WaitForAppsToClose();
    // Waits until the core's thread has handled what was posted to it so
    // far; false after msec or when the core does not run.
    bool WaitForCoreQueue(int msec);
};

// The main window while it exists; null before it is complete and from the
// moment its deletion starts. Read by the crash handler.
extern CorvaneGUI* gGUI;
