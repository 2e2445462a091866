// The main window of the stimulation program ("Pulse Wright Station"). It
// holds the stimulation model (one pattern bank and one score on a shared
// step-size table, and the player thread) and four panels in its form: the
// stimulation hardware browser, the configuration file browser, the pattern
// editor and the score panel, plus two battery gauges in the pattern strip.
//
// Its own 40 ms timer and the frame's 50 ms tick both run Update(): it
// watches processor 1's hardware error (on its onset one request turns
// stimulation off, the window is disabled and its title marked), refreshes
// model and panels, and keeps the kill switch program running while a score
// plays. The kill switch is the Haltlever bundle in the applications folder
// that holds this program's own bundle, found from the program's path.
//
// Closing asks the file browser about unsaved changes first, then refuses
// while the editor or a score stimulates unless the user stops it all. The
// layout, the step sizes, the browser's selection and the panels' settings
// last between runs in the program's settings.
//
// GUI thread only; the player runs its own thread, and the window reads its
// two play flags without a lock. Every box goes through CorvanePrompt.
#pragma once

#include "AbstractCorvaneWindowApp.h"
#include "StimItem.h"
#include "StimPatternBank.h"
#include "StimScore.h"
#include "VexaGlobals.h"

#include <QMap>
#include <QString>
#include <QStringList>
#include <QTimer>

class BatteryIndicator;
class QProcess;
class StimEditUI;
class StimFileBrowser;
class StimHardwareBrowser;
class StimPlayer;
class StimScoreUI;
class Ui_StimUI;

class StimUI : public AbstractCorvaneWindowApp
{
    Q_OBJECT
public:
    static const QString DisplayName;   // "Pulse Wright Station"
    static const QString IconPath;      // ":/apps/Pulsewright/Pulsewright.png"
    static const QString WarnIconPath;
    static const QString ErrorIconPath;
    static const QString KillSwitchEntry;  // "Haltlever.app"
    static constexpr int UpdateMs = 40;
    static constexpr int CollapsedHeight = 26;
    static const QSize DefaultSize;
    static const QPoint DefaultTopLeft;

    // Settings keys (top level) and the panels' groups.
    static const QString KEY_LPanelWth;
    static const QString KEY_HwBwsrHgt;
    static const QString KEY_HwInfoHgt;
    static const QString KEY_FileBwsrHgt;
    static const QString KEY_HwInfoMin;
    static const QString KEY_FileBwsrMin;
    static const QString KEY_PatternHgt;
    static const QString KEY_ScoreHgt;
    static const QString KEY_ScoreIsVis;
    static const QString KEY_TrigUiVis;
    static const QString KEY_TrigUiWth;
    static const QString KEY_RecUiVis;
    static const QString KEY_RecUiWth;
    static const QString KEY_SelectedHw;
    static const QString KEY_ArrayItm;
    static const QString KEY_DigMkrVis;
    static const QString KEY_RecMiniVis;
    static const QString KEY_GlPanelWth;
    static const QString KEY_CfgCtrlsWth;
    static const QString KEY_HwStepSizes;
    static const QString GRP_PatternUI;
    static const QString GRP_ScoreUI;
    static const QString GRP_SaveUI;
    static const QString GRP_HwView;

    // Throws CorvaneException without a processor in the cache or when a
    // panel cannot be built (and for the frame's reasons).
    StimUI(QString name, QString path, QStringList args, quint64 pid, QWidget* parent = nullptr);
    ~StimUI() override;

    // The kill switch's program: Haltlever in the applications folder above
    // this program's bundle.
    static QString KillSwitchPath(const QString& programPath);

    Ui_StimUI* Form() const { return ui; }
    StimHardwareBrowser* HwBrowser() const { return mHwBrowser; }
    StimFileBrowser* FileBrowser() const { return mFileBrowser; }
    StimEditUI* EditUI() const { return mEditUI; }
    StimScoreUI* ScoreUI() const { return mScoreUI; }
    StimPlayer* Player() const { return mPlayer; }
    StimPatternBank* Bank() { return &mPatternBank; }
    StimScore* Score() { return &mScore; }
    QMap<QString, float> HwStepSizes() const { return mHwStepSizes; }
    QProcess* KillSwitchProcess() const { return mKillSwitchProc; }
    bool HwError() const { return mHwError; }
    bool StimInitialized() const { return mStimInitialized; }

    bool eventFilter(QObject* watched, QEvent* event) override;

    void SetFileBwsrVisible(bool visible);
    void SetTriggerUiVisible(bool visible);
    void SetRecordingUiVisible(bool visible);
    void UpdateInfoSpltr();
    void StartKillSwitch();

public slots:
    // Editing flow.
    void AddPatterns();
    void DelPatterns();
    void OnScoreAdd();
    void OnScoreRem();
    void OnClearAll();
    void OnPrevPattern();
    void OnNextPattern();
    void OnHardwareSelected(quint32 address);
    void OnHardwareSelected(UIntList addresses);
    void OnEditSelectionChngd();
    void OnScoreSelectionChngd();
    void OnBankChng();
    void LoadChanSelections();
    // Play lock and the score's status line.
    void OnPatternPlayStarted();
    void OnPatternPlayCompleted();
    void OnScorePlayStarted();
    void OnScorePlayCompleted();
    void OnScoreUiStatusMsg(QString msg, QStringList details);
    void UpdateScoreStatusMsg();
    void OnScoreStatusDetails();
    // Layout.
    void OnToggleTriggerUI();
    void OnToggleRecordingUI();
    void DelayedResize();
    void OnInfoSplitterMoved(int pos, int index);
    void OnGlViewSplitterMoved(int pos, int index);
    void OnCfgPanelSplitterMoved(int pos, int index);
    void ToggleScoreVis();
    void SetScoreVis(bool visible);
    // Window.
    void UpdateUI();
    void HandleMapChanged();
    void OpenCmdEdit();
    void OnStimMarkerConfig() {}

protected slots:
    void Update() override;
    bool AcceptCloseRequest() override;
    bool HandleConfigReq(VexaConfigPacket*) override { return false; }
    bool HandleConfigAck(VexaConfigPacket*) override { return false; }

protected:
    void showEvent(QShowEvent* event) override;
    void LoadSettings(QSettings* settings) override;
    void WriteSettings(QSettings* settings) override;

    bool InitCtrls();
    void SetupUI();
    void SetupMenu();
    void Connect();

    // Editing helpers.
    QList<StimItem> GetItems(QList<unsigned int> channels, bool create);
    QList<StimItem> EditSelection() const;
    QList<StimItem> ScoreSelection() const;
    UIntList ScoreSelectedLines() const;
    void ShiftViewedPattern(int step);
    void UpdateEditTB();
    void UpdateScoreTB();
    void UpdateEditUI();
    void UpdateScoreUI();
    void OnEditUiPlayEvent();
    void UpdateOnScoreEvent();
    void SetPatternPlayLock();
    void SetScorePlayLock();

    // The groups of the window's wiring that a slot cuts while it changes a
    // selection itself: the browser's four connections to the window, the
    // editor's and the score panel's selection to the window.
    enum class Wires { Browser, EditSelection, ScoreSelection };
    void SetConnected(Wires wires, bool connected);
    // A group cut for the guard's scope, so it is back before the slot that
    // cut it returns, whichever way it returns.
    class Suspended
    {
    public:
        Suspended(StimUI* window, Wires wires) : mWindow(window), mWires(wires) { window->SetConnected(wires, false); }
        ~Suspended() { mWindow->SetConnected(mWires, true); }
        Suspended(const Suspended&) = delete;
        Suspended& operator=(const Suspended&) = delete;

    private:
        StimUI* mWindow;
        Wires mWires;
    };

private:
    bool Playing() const;
    // A side panel of the configuration area shown or hidden; width: its
    // remembered width; index: where a shown panel goes into the layout.
    void SetSidePanelVisible(QWidget* panel, int& width, int index, bool visible);

    QMap<QString, float> mHwStepSizes;
    StimPatternBank mPatternBank;
    StimScore mScore;
    StimPlayer* mPlayer = nullptr;
    StimHardwareBrowser* mHwBrowser = nullptr;
    StimFileBrowser* mFileBrowser = nullptr;
    StimEditUI* mEditUI = nullptr;
    StimScoreUI* mScoreUI = nullptr;
    QWidget* mEditToolbar = nullptr;
    QProcess* mKillSwitchProc = nullptr;
    // Named apart from the frame's flag and 50 ms timer.
    bool mStimInitialized = false;
    QTimer mStimUpdateTimer;
    bool mChanSelectionsScheduled = false;
    bool mHwError = false;
    // A kill-switch failure box is open: ticks inside it neither retry nor
    // open another.
    bool mKillSwitchBoxOpen = false;
    bool mClearingAll = false;
    Ui_StimUI* ui = nullptr;
    BatteryIndicator* mBatteryInt = nullptr;
    BatteryIndicator* mBatteryExt = nullptr;
    QStringList mScoreStatusDetails;
    int mScoreStatusFadeMs = 0;

    int mWindowWidth = 900;
    int mLeftPanelWidth = 200;
    int mHwInfoHeight = 30;
    int mFileBrowserHeight = 30;
    int mPatternUiHeight = 400;
    int mScoreUiHeight = 0;
    int mTriggerUiWidth = 200;
    int mRecordingUiWidth = 200;
    int mGlPanelWidth = 700;
    int mCfgCtrlsWidth = 200;
    // The file box's height while open, given back when it opens again.
    int mFileBrowserOpenHeight = 250;
    bool mInfoSplitterShown = false;
    bool mFileBrowserMinimized = false;
    bool mHwInfoMinimized = false;
};
