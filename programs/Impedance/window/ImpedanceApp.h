// The main window of the impedance program ("Ohm Sentry"). The user checks
// front-end pins in the hardware browser, picks frequency, current,
// accuracy and scan format, and runs the measurement through the checker
// thread on the window's one test set; the impedance viewer shows the
// results as a table and the cap viewer on a head map.
//
// The option buttons follow the kinds of front end checked: tovik and tovik2
// front ends measure at 3 nA only, tovik2 with stimulation and tovik2 HV at
// 10 nA only, the wireless vond-32 front end with its own two settings. The
// test set takes the checked options (and those fixed currents, pin by pin)
// whenever the checked hardware changes while no run holds the set, and at
// every start, so that the buttons and the tests agree.
//
// The results leave as one run record (the checked options and the result
// table) saved to a file, appended to one or copied to the clipboard. The
// options, the two ask-before flags, the save preferences, the colour zones,
// the browser's own settings and the window's geometry last between runs in
// the program's settings; the colour-zone dialog edits the window's colour
// record in place and recolours table and head map as it changes.
//
// GUI thread only: the frame's 50 ms tick, the 100 ms continuous timer, the
// checker's signals and every slot. The measuring thread is driven only
// through the checker, and writes into the test set under the set's lock.
// Every question goes through CorvanePrompt::Current().
#pragma once

#include "AbstractCorvaneWindowApp.h"
#include "ImpedanceColor.h"
#include "VexaGlobals.h"

#include <QDateTime>
#include <QList>
#include <QPoint>
#include <QSize>
#include <QString>

#include <functional>

class BatteryIndicator;
class CapViewer;
class ElectrodeMap;
class HardwareBrowser;
class ImpedanceChecker;
class ImpedanceColorDialog;
class ImpedanceTestSet;
class ImpedanceViewer;
class QButtonGroup;
class QSNetworkInfo;
class QTabWidget;
class QTimer;
class Ui_ImpedanceApp;

class ImpedanceApp : public AbstractCorvaneWindowApp
{
    Q_OBJECT
public:
    // Test frequencies (Hz) by frequency id, currents (nA) by the current
    // id's two low bits, cycle counts by accuracy id.
    static const QList<int> FreqOpts;
    static const QList<int> CurrOpts;
    static const QList<int> CycleOpts;
    static const QString Grp_HwViewSettings;  // "GRP_SettingsForHardwareBrowser"
    // Settings keys of the program (one spelled "Key_" by history).
    static const QString Key_AccRadioOpt;            // "KEY_AccuracyOption"
    static const QString Key_CurRadioOpt;            // "KEY_CurrentOption"
    static const QString Key_ScanFormatRadioOpt;     // "KEY_ScanFormatOption"
    static const QString Key_WarnOnCancel;           // "KEY_WarnUserWhenCancellingTest"
    static const QString Key_WarnOnClear;            // "KEY_WarnUserWhenClearingTest"
    static const QString Key_SaveDir;                // "KEY_PathToDirOfLastSavedFile"
    static const QString Key_AutoSuffix;             // "KEY_AddTxtSuffixAutomatically"
    static const QString Key_GreenZone;              // "KEY_GreenZone"
    static const QString Key_YellowZone;             // "KEY_YellowZone"
    static const QString Key_RedZone;                // "KEY_RedZone"
    static const QString Key_BlackZone;              // "KEY_BlackZone"
    static const QString Key_OverrideColorization;   // "KEY_OverrideColorization"
    static const QString Key_EnableColorization;     // "Key_EnableColorization"
    // The window's geometry without stored keys.
    static const QSize DefaultSize;
    static const QPoint DefaultTopLeft;
    // The first line of a run record and the rule under its table's titles.
    static const QString RecordRule;
    // What a path without a dot gets: 0 never ".txt", 1 always, 2 ask.
    enum TextSuffixMode { SuffixNever = 0, SuffixAlways = 1, SuffixAsk = 2 };
    static const QString DisplayName;         // "Ohm Sentry"
    static const QString IconPath;            // the window icon
    static const QString WarnIconPath;        // the questions' picture
    static constexpr int ContinuousTimerMs = 100;
    // A continuous pass starts more than this long after the last start.
    static constexpr int ContinuousSpacingMs = 1000;

    // What the run controls show for a state of the run.
    struct TestControls
    {
        bool startEnabled = false;
        QString pauseText;
        bool pauseEnabled = false;
        bool cancelEnabled = false;
        bool hidePauseDetails = false;  // else left as it is
        bool progressVisible = false;
        int progress = 0;
        bool statusVisible = false;
        QString statusText;
        bool resultsEnabled = false;
    };
    // status: the checker's; continuous / active: the scan format and whether
    // a continuous run goes on; enabledTests is asked only when it matters
    // (-1 or no set: none).
    static TestControls ControlsFor(int status, bool paused, float progress, bool continuous, bool active,
                                    bool hold, const std::function<int()>& enabledTests);

    // Throws CorvaneException when the network description or the panels
    // cannot be built (and for the frame's reasons).
    ImpedanceApp(QString appName, QString appPath, QStringList args, quint64 pid, QWidget* parent = nullptr);
    ~ImpedanceApp() override;

    // Creates the browser, the two viewers and the checker; the errors joined
    // by "<br>", empty on success.
    QString InitControls();
    void SetupUI();
    void Connect();
    void SetupMenu();
    // A test set for the pins with the checked options, the tests of the
    // previous set kept, exactly the enabled pins enabled; null without pins.
    ImpedanceTestSet* NewTestSet(QList<unsigned int> pins, QList<unsigned int> enabledPins,
                                 ImpedanceTestSet* previous);
    // Returns after ms, running the event loop meanwhile.
    static void delay(int ms);
    // The record of the last run: its end, the options it ran with (the
    // checked ones before any run and after the results were cleared) and
    // the result table of the browser's pins (or the map's, in electrode
    // order), CR LF lines. Without the set's lock the table is left out.
    QString TestRunRecord() const;
    // The three option choices: the frequency id, the current index (the
    // current id's two low bits) and the accuracy id; -1 for none.
    struct RunOptions
    {
        int frequency = -1;
        int current = -1;
        int accuracy = -1;
    };
    RunOptions CheckedOptions() const;
    // What the record states: the options of the run whose results the
    // checker holds, else the checked ones.
    RunOptions RecordOptions() const;

    Ui_ImpedanceApp* Form() const { return mUi; }
    HardwareBrowser* Browser() const { return mBrowser; }
    ImpedanceViewer* Viewer() const { return mViewer; }
    CapViewer* Cap() const { return mCapViewer; }
    ImpedanceChecker* Checker() const { return mChecker; }
    ImpedanceTestSet* TestSet() const { return mTestSet; }
    QButtonGroup* FreqGroup() const { return mFreqGroup; }
    QButtonGroup* CurrGroup() const { return mCurrGroup; }
    QButtonGroup* AccGroup() const { return mAccGroup; }
    QButtonGroup* ScanGroup() const { return mScanGroup; }
    BatteryIndicator* InternalBattery() const { return mIntBattery; }
    BatteryIndicator* ExternalBattery() const { return mExtBattery; }
    const ImpedanceColor::MapColorData& Colors() const { return mColors; }
    bool ContinuousScanning() const { return mContinuous; }
    bool ContinuousRunActive() const { return mContinuousActive; }
    bool UnsavedResults() const { return mUnsavedResults; }
    bool AskBeforeCancelling() const { return mAskBeforeCancel; }
    bool AskBeforeClearing() const { return mAskBeforeClear; }
    QString LastSavedPath() const { return mLastSavedPath; }
    int TextSuffix() const { return mTextSuffixMode; }
    ImpedanceColorDialog* ColorDialog() const { return mColorDialog; }
    // When the last run or continuous pass was started.
    QDateTime LastRunStart() const { return mLastRunStart; }

public slots:
    void OnFreqOptChng(int id);
    void OnCurrOptChng(int id);
    void OnAccOptChng(int id);
    void OnScanFormatChng(int id);
    void OnStartTestRun();
    void OnPauseTestRun();
    void OnCancelTestRun();
    void HandleHardwareChecked(UIntList pins);
    void HandleHardwareSelected(UIntList pins);
    void HandleMapChanged(const ElectrodeMap* map);
    void HandleTestRunChanged();
    void HandleNewTestResults();
    void OnContinuousTimer();
    void OnSaveResults();
    void OnAppendResults();
    void OnCopyResults();
    void OnClearResults();
    void ColorizationDialogClosed();
    // Enables the selection and the options while no run holds the set and
    // no results wait to be saved; then the run controls.
    void UpdateUI();
    void UpdateTestControls(bool hold);

protected slots:
    void Update() override;
    bool AcceptCloseRequest() override;
    bool HandleConfigReq(VexaConfigPacket* pkt) override;
    bool HandleConfigAck(VexaConfigPacket* pkt) override;
    void OpenColorizationSettings();
    void GetUserEditableSettings(QMultiMap<QString, SettingDesc>& settings) override;
    void UpdateUserEditableSettings() override;

protected:
    QIcon AppIcon() override;
    void LoadSettings(QSettings* settings) override;
    void WriteSettings(QSettings* settings) override;
    // The save dialog; true when a file was written.
    bool PromptSaveResults(bool append);

private:
    // The chosen path with ".txt" added as the suffix mode says, asking
    // when it says so.
    QString WithTextSuffix(const QString& path);
    // Tells the user that the results did not reach the file (which keeps
    // what it held) and logs it.
    // existed: a file was at the path before the attempt.
    void ReportNotWritten(const QString& path, const QString& reason, bool existed);
    // Whether an existing file is overwritten (append false), appended to
    // (append true) or left alone (false returned).
    bool ChooseForExisting(bool* append);
    // The checked options into the test set, then the fixed currents of the
    // tovik kinds pin by pin.
    void ApplyCheckedOptions();

    QSNetworkInfo* mNetInfo = nullptr;
    QButtonGroup* mFreqGroup = nullptr;
    QButtonGroup* mCurrGroup = nullptr;
    QButtonGroup* mAccGroup = nullptr;
    QButtonGroup* mScanGroup = nullptr;
    // The standard current (0 to 3) and the accuracy the user chose, by a
    // click or in the settings restored; -1 while none was. A hardware
    // check with no pin (a channel map arriving unchecks them all) goes
    // back to these, not to the defaults.
    int mChosenCurrentId = -1;
    int mChosenAccuracyId = -1;
    HardwareBrowser* mBrowser = nullptr;
    ImpedanceViewer* mViewer = nullptr;
    CapViewer* mCapViewer = nullptr;
    ImpedanceChecker* mChecker = nullptr;
    ImpedanceTestSet* mTestSet = nullptr;
    bool mAskBeforeCancel = true;
    bool mAskBeforeClear = true;
    bool mUnsavedResults = false;
    bool mContinuous = false;
    QString mLastSavedPath;
    int mTextSuffixMode = 2;
    Ui_ImpedanceApp* mUi = nullptr;
    QTabWidget* mTabs = nullptr;
    ImpedanceColor::MapColorData mColors;
    ImpedanceColorDialog* mColorDialog = nullptr;
    QTimer* mContinuousTimer = nullptr;
    QDateTime mLastRunStart;
    // The options checked when the run in the checker started: the buttons
    // can change after it (a map arriving checks the defaults again).
    RunOptions mRunOptions;
    bool mContinuousActive = false;
    BatteryIndicator* mIntBattery = nullptr;
    BatteryIndicator* mExtBattery = nullptr;
};
