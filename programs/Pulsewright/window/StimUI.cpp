/*
 * Builds the stimulation window in a fixed order and then drives it from timer ticks, panel
 * signals and button clicks. Construction checks for a processor, sets up the form, loads
 * settings, creates the panels, places and wires them, and sets mStimInitialized last; the layout
 * setters read that flag to tell restoring a saved state from a later change. Signals between
 * panels, model, player and window are mostly rows of one table, so a group can be cut and made
 * again by row number. An accepted close writes the settings while the panels still exist, and the
 * destructor then takes down connections, panels, player and kill switch process.
 */
#include "StimUI.h"

#include "BatteryIndicator.h"
#include "CorvaneAppCore.h"
#include "CorvaneAppDescriptions.h"
#include "CorvaneException.h"
#include "CorvanePrompt.h"
#include "StimEditUI.h"
#include "StimFileBrowser.h"
#include "StimHardwareBrowser.h"
#include "StimPlayer.h"
#include "StimScoreUI.h"
#include "VexaClient.h"
#include "VexaLogger.h"
#include "VexaPropertyRecords.h"
#include "VexaStimSwitch.h"
#include "ui_StimUI.h"

#include <QAction>
#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QSettings>

#include <cmath>

const QString StimUI::DisplayName = QStringLiteral("Pulse Wright Station");
const QString StimUI::IconPath = QStringLiteral(":/apps/Pulsewright/Pulsewright.png");
const QString StimUI::WarnIconPath = QStringLiteral(":/corvane_global/gfx-common-prog-warn.png");
const QString StimUI::ErrorIconPath = QStringLiteral(":/corvane_global/gfx-common-prog-error.png");
const QString StimUI::KillSwitchEntry = QStringLiteral("Haltlever.app");
const QSize StimUI::DefaultSize(1350, 800);
const QPoint StimUI::DefaultTopLeft(25, 25);

// The strings, not the constant names, are what the settings store holds, and the two differ
// (KEY_LPanelWth is stored as "KEY_LeftPanelWidth"). Changing a string makes values saved by
// earlier runs unreachable, so the defaults in LoadSettings() take over.
const QString StimUI::KEY_LPanelWth = QStringLiteral("KEY_LeftPanelWidth");
const QString StimUI::KEY_HwBwsrHgt = QStringLiteral("KEY_HardwareBrowserHeight");
const QString StimUI::KEY_HwInfoHgt = QStringLiteral("KEY_HardwareInfoHeight");
const QString StimUI::KEY_FileBwsrHgt = QStringLiteral("KEY_FileBrowserHeight");
const QString StimUI::KEY_HwInfoMin = QStringLiteral("KEY_HardwareInfoMinimized");
const QString StimUI::KEY_FileBwsrMin = QStringLiteral("KEY_FileBrowserMinimized");
const QString StimUI::KEY_PatternHgt = QStringLiteral("KEY_PatternUiHeight");
const QString StimUI::KEY_ScoreHgt = QStringLiteral("KEY_ScoreUiHeight");
const QString StimUI::KEY_ScoreIsVis = QStringLiteral("KEY_ScoreUiIsVisible");
const QString StimUI::KEY_TrigUiVis = QStringLiteral("KEY_TriggerUiIsVisible");
const QString StimUI::KEY_TrigUiWth = QStringLiteral("KEY_TriggerUIWidth");
const QString StimUI::KEY_RecUiVis = QStringLiteral("KEY_RecordingUiIsVisible");
const QString StimUI::KEY_RecUiWth = QStringLiteral("KEY_RecordingUiWidth");
const QString StimUI::KEY_SelectedHw = QStringLiteral("KEY_SelectedStimChannels");
const QString StimUI::KEY_ArrayItm = QStringLiteral("KEY_ArrayItem");
const QString StimUI::KEY_DigMkrVis = QStringLiteral("KEY_DigitalMarkerUiIsVisible");
const QString StimUI::KEY_RecMiniVis = QStringLiteral("KEY_MiniRecordingUiIsVisible");
const QString StimUI::KEY_GlPanelWth = QStringLiteral("KEY_GlControlsPanelWidth");
const QString StimUI::KEY_CfgCtrlsWth = QStringLiteral("KEY_ConfigControlsPanelWidth");
const QString StimUI::KEY_HwStepSizes = QStringLiteral("KEY_StimHardwareAmplitudeStepSizes");
// Group names under which each panel's own settings map is stored. InitCtrls() reads a group and
// hands it to the panel, and WriteSettings() stores the panel's Settings() under the same name, so
// both must use the same constant.
const QString StimUI::GRP_PatternUI = QStringLiteral("GRP_PatternUiSettings");
const QString StimUI::GRP_ScoreUI = QStringLiteral("GRP_ScoreUiSettings");
const QString StimUI::GRP_SaveUI = QStringLiteral("GRP_SaveUiSettings");
const QString StimUI::GRP_HwView = QStringLiteral("GRP_HardwareBrowserSettings");

namespace {

const QString kCtor = QStringLiteral("StimUI::StimUI(QString, QString, QStringList, quint64, QWidget *)");
const QString kInitCtrls = QStringLiteral("bool StimUI::InitCtrls()");
const QString kHwErrorSuffix = QStringLiteral(" [Hardware ERROR]");

// Logs one construction step. The place defaults to the constructor's signature; InitCtrls()
// passes its own.
void Trace(const QString& step, const QString& where = kCtor)
{
    VexaLogger::LogDebug(step, where, true);
}

// In the title of a collapsible box, "[-]" while open and "[+]" while not.
void SetBoxMark(QLabel* title, bool open)
{
    QString text = title->text();
    if (open)
        text.replace(QLatin1String("[+]"), QLatin1String("[-]"));
    else
        text.replace(QLatin1String("[-]"), QLatin1String("[+]"));
    title->setText(text);
}

} // namespace

// ---------------------------------------------------------------------------
// Construction and destruction

StimUI::StimUI(QString name, QString path, QStringList args, quint64 pid, QWidget* parent)
    : AbstractCorvaneWindowApp(name, path, args, pid, parent),
      mPatternBank(mClient, mHwStepSizes, this, QMap<QString, QVariant>()),
      mScore(mClient, mHwStepSizes, this, QMap<QString, QVariant>())
{
    Trace(QStringLiteral("Constructing the stimulation window"));
    ui = new Ui_StimUI;
    // Tested before InitBase() and before any panel exists, so the form object is the one thing to
    // free by hand ahead of the throw.
    if (mClient->ProcCount() == 0) {
        delete ui;
        ui = nullptr;
        throw CorvaneException(
            QStringLiteral("%1 initialization failed because no Quellspan processor could be found.")
                .arg(mAppCore->AppName()),
            QString());
    }
    ui->setupUi(this);
    Trace(QStringLiteral("Form set up"));
    InitBase();
    // Must come after setupUi(), whose widgets it sizes, and before InitCtrls(), so that the
    // step-size table is filled when the panels are built. mStimInitialized is still false here,
    // which lets the layout setters apply saved states without growing the window or recording new
    // heights.
    LoadSettings(mSettings);
    Trace(QStringLiteral("Settings loaded"));
    if (!InitCtrls()) {
        // The destructor does not run for a constructor that throws: the
        // panels made so far go before the frame's client does.
        delete mEditUI;
        delete mScoreUI;
        delete mFileBrowser;
        delete mHwBrowser;
        delete mPlayer;
        delete ui;
        ui = nullptr;
        throw CorvaneException(QStringLiteral("%1 initialization failed.").arg(mAppCore->AppName()), QString());
    }
    Trace(QStringLiteral("Controls created"));
    // SetupUI() and Connect() return at once when mStimInitialized is set, so the flag may be
    // raised only after both have run. SetupUI() comes first because it places the panels that the
    // later steps use.
    SetupUI();
    Connect();
    UpdateUI();
    mStimUpdateTimer.start(UpdateMs);
    // From here on Update() refreshes model and panels, and the layout setters treat a call as a
    // change to a live window.
    mStimInitialized = true;
    Trace(QStringLiteral("Stimulation window constructed"));
}

// Cuts the signals first, then deletes in dependency order: the panels before the player that the
// editor and score panel were given, and all of these before the pattern bank and score, which are
// members and are destroyed after this body.
StimUI::~StimUI()
{
    mStimUpdateTimer.stop();
    disconnect(this);
    // Without this, a signal sent while a panel or the player is being deleted could run a slot of
    // a window whose form and other panels are already gone. Entries may be null, hence the test.
    for (QObject* sender : std::initializer_list<QObject*>{mHwBrowser, mFileBrowser, mEditUI, mScoreUI, mPlayer,
                                                         &mPatternBank, &mScore, &mStimUpdateTimer})
        if (sender)
            sender->disconnect(this);
    // Frees the form's struct of pointers. The widgets it names are children of the window and go
    // with it.
    delete ui;
    ui = nullptr;
    delete mHwBrowser;
    mHwBrowser = nullptr;
    delete mFileBrowser;
    mFileBrowser = nullptr;
    delete mEditUI;
    mEditUI = nullptr;
    delete mScoreUI;
    mScoreUI = nullptr;
    delete mPlayer;
    mPlayer = nullptr;
    if (mKillSwitchProc) {
        // QProcess::close() kills the process, so an orderly exit ends the kill switch too. The
        // wait of up to 3 s lets it finish before its QProcess object is deleted.
        mKillSwitchProc->close();
        if (mKillSwitchProc->state() != QProcess::NotRunning)
            mKillSwitchProc->waitForFinished(3000);
        delete mKillSwitchProc;
        mKillSwitchProc = nullptr;
    }
    delete mBatteryInt;
    delete mBatteryExt;
}

// Creates the panels and the player, and reports failure by returning false instead of throwing.
// What was made before the failure stays in the members for the constructor to delete; the others
// are still null from their declarations, and deleting null does nothing.
bool StimUI::InitCtrls()
{
    if (mStimInitialized)
        return true;
    // These maps stay empty when settings are not to be restored, and the panels are then built
    // from empty maps.
    QMap<QString, QVariant> hwView, saveUi, patternUi, scoreUi;
    if (mAppCore->RestoreSettings()) {
        hwView = GetSettingsGrp(mSettings, GRP_HwView);
        saveUi = GetSettingsGrp(mSettings, GRP_SaveUI);
        patternUi = GetSettingsGrp(mSettings, GRP_PatternUI);
        scoreUi = GetSettingsGrp(mSettings, GRP_ScoreUI);
    }
    try {
        mHwBrowser = new StimHardwareBrowser(mClient, &mPatternBank, this, hwView, true);
        Trace(QStringLiteral("Hardware browser created"), kInitCtrls);
        mFileBrowser = new StimFileBrowser(mClient, &mPatternBank, &mScore, this, saveUi);
        Trace(QStringLiteral("File browser created"), kInitCtrls);
        // Made before the score panel and the editor, since both take the player in their
        // constructors. It has no parent, so no parent widget deletes it and the window must.
        mPlayer = new StimPlayer(mClient, nullptr, QMap<QString, QVariant>());
        Trace(QStringLiteral("Player created"), kInitCtrls);
        mScoreUI = new StimScoreUI(mClient, &mScore, mPlayer, this, scoreUi);
        Trace(QStringLiteral("Score panel created"), kInitCtrls);
        mEditUI = new StimEditUI(mClient, &mPatternBank, &mScore, mPlayer, QList<StimItem>(), false, this, patternUi);
        Trace(QStringLiteral("Pattern editor created"), kInitCtrls);
        // The browser is handed over in a separate step, once both panels exist.
        mEditUI->SetHwBrowser(mHwBrowser);
        mScoreUI->SetHwBrowser(mHwBrowser);
    } catch (const CorvaneException&) {
        VexaLogger::Log(int(gAppID), VexaLogger::LOG_ERROR, QStringLiteral("Failed to initialize a Ui component."),
                        kInitCtrls, true);
        return false;
    }
    return true;
}

void StimUI::SetupUI()
{
    if (mStimInitialized)
        return;
    SetupMenu();

    // The editor owns the making of its toolbar; the window just gives it a place in the form. The
    // strip starts hidden, and a null toolbar leaves it empty.
    mEditToolbar = mEditUI->Toolbar();
    auto* paramLayout = new QHBoxLayout(ui->widget_ParamTB);
    paramLayout->setContentsMargins(0, 0, 0, 0);
    if (mEditToolbar)
        paramLayout->addWidget(mEditToolbar);
    ui->widget_ParamTB->hide();

    // Index 0 puts each panel ahead of whatever the form already has in that container. Adding it
    // to the layout also makes the container its parent widget.
    static_cast<QBoxLayout*>(ui->widget_HardwareBrowserContainer->layout())->insertWidget(0, mHwBrowser);
    static_cast<QBoxLayout*>(ui->widget_FileBrowserContainer->layout())->insertWidget(0, mFileBrowser);
    static_cast<QBoxLayout*>(ui->widget_PatternUI->layout())->insertWidget(0, mEditUI);
    static_cast<QBoxLayout*>(ui->widget_ScoreUI->layout())->insertWidget(0, mScoreUI);

    // Stretch 0 against 1 means that extra room from enlarging the window goes to the second pane,
    // while the first (the left column, the pattern area) keeps its size.
    ui->splitter_TopLevel->setStretchFactor(0, 0);
    ui->splitter_TopLevel->setStretchFactor(1, 1);
    ui->splitter_PatAndScore->setStretchFactor(0, 0);
    ui->splitter_PatAndScore->setStretchFactor(1, 1);
    ui->splitter_InfoBarL->setStretchFactor(0, 3);
    ui->splitter_InfoBarL->setStretchFactor(1, 1);

    // The editor gets to see events of the pattern strip, the pattern area and the hardware
    // browser before they do. The two box titles below report to this window's eventFilter(),
    // which is what makes these labels clickable.
    ui->widget_PatternTB->installEventFilter(mEditUI);
    ui->widget_PatternUI->installEventFilter(mEditUI);
    mHwBrowser->installEventFilter(mEditUI);
    ui->label_FilesTitle->installEventFilter(this);
    ui->label_ScoreShowHide->installEventFilter(this);

    ui->widget_CfgPanelsBox->hide();
    ui->widget_CfgPanels->hide();
    ui->label_ScoreStatusIcon->hide();
    ui->label_ScoreStatusMsg->hide();
    ui->widget_ScoreStatusMsgInf->hide();

    // Both gauges are made together, so neither is made twice if one already exists.
    if (!mBatteryInt && !mBatteryExt) {
        ui->widget_PowerMeter->setAlignment(Qt::AlignRight);
        mBatteryInt = new BatteryIndicator(mClient, ui->widget_PowerMeter, 2000, false, 1.0f);
        mBatteryExt = new BatteryIndicator(mClient, ui->widget_PowerMeter, 2000, true, 1.0f);
    }
}

void StimUI::SetupMenu()
{
    SetupMenuBase(ui->menuBar);
    ui->menuBar->addMenu(mToolsMenu);
    QAction* cmdEdit = mToolsMenu->addAction(tr("Open Command &Editor"));
    connect(cmdEdit, &QAction::triggered, this, &StimUI::OpenCmdEdit);
}

namespace {

// One row of the connection table. Sender and receiver are positions in the object arrays of
// Connect() and SetConnected(), not pointers, because the table is constant and the panels do not
// exist until run time. The signatures are strings from SIGNAL and SLOT.
struct Wire
{
    int sender;  // index into the senders of Connect()
    const char* signal;
    int receiver;
    const char* slot;
};

// The window's wiring, in order; the first four are the browser's to the
// window, which the editing flow suspends while it selects itself, as it
// does the two selection wires named here.
enum { Browser, Timer, Editor, ScorePanel, Files, Bank, ScoreModel, Player, Window, Form };
// Row numbers in kWires, counted from 0. Inserting or moving a row above these shifts them, and
// rows 0 to 3 must stay the browser's connections to the window, or SetConnected() would cut the
// wrong ones.
enum { EditSelectionWire = 5, ScoreSelectionWire = 6 };
const Wire kWires[] = {
    {Browser, SIGNAL(HardwareSelected(quint32)), Window, SLOT(OnHardwareSelected(quint32))},
    {Browser, SIGNAL(HardwareSelected(UIntList)), Window, SLOT(OnHardwareSelected(UIntList))},
    {Browser, SIGNAL(MapChanged()), Window, SLOT(HandleMapChanged())},
    {Browser, SIGNAL(ViewChanged()), Window, SLOT(UpdateUI())},
    {Timer, SIGNAL(timeout()), Window, SLOT(Update())},
    {Editor, SIGNAL(SelectionChanged()), Window, SLOT(OnEditSelectionChngd())},
    {ScorePanel, SIGNAL(SelectionChanged()), Window, SLOT(OnScoreSelectionChngd())},
    {ScorePanel, SIGNAL(StatusMsg(QString,QStringList)), Window, SLOT(OnScoreUiStatusMsg(QString,QStringList))},
    {Browser, SIGNAL(HardwareSelected(UIntList)), Editor, SLOT(OnHardwareChange(UIntList))},
    {Files, SIGNAL(SelectHardware(quint32,bool)), Browser, SLOT(SelectHardware(quint32,bool))},
    {Files, SIGNAL(SelectHardware(UIntList,bool)), Browser, SLOT(SelectHardware(UIntList,bool))},
    {Bank, SIGNAL(Modified()), Browser, SLOT(UpdateUI())},
    {Bank, SIGNAL(Modified()), Files, SLOT(Update())},
    {Bank, SIGNAL(Modified()), Window, SLOT(OnBankChng())},
    {ScoreModel, SIGNAL(Modified()), Files, SLOT(Update())},
    {Bank, SIGNAL(StimStepChanged()), Editor, SLOT(OnStimStepChanged())},
    {Bank, SIGNAL(StimExhaustResistanceChanged()), Editor, SLOT(OnStimExhaustResistanceChanged())},
    {Player, SIGNAL(ScorePlayStarted()), Window, SLOT(OnScorePlayStarted())},
    {Player, SIGNAL(ScorePlayCompleted()), Window, SLOT(OnScorePlayCompleted())},
    {Player, SIGNAL(PatternPlayStarted()), Window, SLOT(OnPatternPlayStarted())},
    {Player, SIGNAL(PatternPlayCompleted()), Window, SLOT(OnPatternPlayCompleted())},
    {Files, SIGNAL(FileLoaded()), Editor, SLOT(OnConfigLoaded())},
    {Files, SIGNAL(FileLoaded()), ScorePanel, SLOT(OnConfigLoaded())},
};

} // namespace

// Makes the connections once. Table rows are made in order, and Qt calls the slots of a signal in
// the order they were connected, so row order decides, for instance, that Bank's Modified()
// reaches the browser and the files before the window.
void StimUI::Connect()
{
    if (mStimInitialized)
        return;
    // The order must match the enum that starts with Browser, here and in SetConnected(): the enum
    // values index this array.
    QObject* const objects[] = {mHwBrowser, &mStimUpdateTimer, mEditUI, mScoreUI, mFileBrowser,
                                &mPatternBank, &mScore, mPlayer, this};
    // Signature strings are checked at run time, so a misspelt one compiles and merely yields no
    // connection. Counting the successes makes such a loss show up in the log.
    int made = 0;
    for (const Wire& w : kWires)
        made += bool(connect(objects[w.sender], w.signal, objects[w.receiver], w.slot));
    // These connections use member pointers, which the compiler checks, so they are left out of
    // the count.
    connect(ui->pushButton_PatternNew, &QPushButton::clicked, this, &StimUI::AddPatterns);
    connect(ui->pushButton_PatternDelete, &QPushButton::clicked, this, &StimUI::DelPatterns);
    connect(ui->pushButton_PreviousSegment, &QPushButton::clicked, this, &StimUI::OnPrevPattern);
    connect(ui->pushButton_NextSegment, &QPushButton::clicked, this, &StimUI::OnNextPattern);
    connect(ui->pushButton_AddPatToScore, &QPushButton::clicked, this, &StimUI::OnScoreAdd);
    connect(ui->pushButton_RemPatFromScore, &QPushButton::clicked, this, &StimUI::OnScoreRem);
    connect(ui->pushButton_ScoreStatusMsgInf, &QPushButton::clicked, this, &StimUI::OnScoreStatusDetails);
    connect(ui->pushButton_DeleteAllPats, &QPushButton::clicked, this, &StimUI::OnClearAll);
    connect(ui->pushButton_ShowTriggerPanel, &QPushButton::clicked, this, &StimUI::OnToggleTriggerUI);
    connect(ui->pushButton_HideTriggerPanel, &QPushButton::clicked, this, &StimUI::OnToggleTriggerUI);
    connect(ui->pushButton_ShowRecordingPanel, &QPushButton::clicked, this, &StimUI::OnToggleRecordingUI);
    connect(ui->pushButton_HideRecordingPanel, &QPushButton::clicked, this, &StimUI::OnToggleRecordingUI);
    connect(ui->splitter_InfoBarL, &QSplitter::splitterMoved, this, &StimUI::OnInfoSplitterMoved);
    // Two more connections made by signature but kept outside the table, hence the 2 added below:
    // 23 rows plus 2 gives 25 expected.
    made += bool(connect(mFileBrowser, SIGNAL(UpdateStimStep(float,quint32)), mEditUI,
                         SLOT(OnStepSizeUpdated(float,quint32))));
    made += bool(connect(mFileBrowser, SIGNAL(UpdateExhaust(float,quint32)), mEditUI,
                         SLOT(OnExhaustUpdated(float,quint32))));
    if (made != int(std::size(kWires)) + 2)
        VexaLogger::Log(int(gAppID), VexaLogger::LOG_ERROR,
                        QStringLiteral("Only %1 of the window's panel connections were made.").arg(made),
                        QStringLiteral("void StimUI::Connect()"), true);
}

// Cuts or restores one group of table rows. The Suspended guard calls it with false on entry and
// true on exit. The browser's signal to the editor lies outside the Browser group, so the editor
// still follows a hardware selection while the window does not.
void StimUI::SetConnected(Wires wires, bool connected)
{
    // Cut and made again through the same signatures as Connect() made
    // them: a connection made by signature is not found by member pointers.
    QObject* const objects[] = {mHwBrowser, &mStimUpdateTimer, mEditUI, mScoreUI, mFileBrowser,
                                &mPatternBank, &mScore, mPlayer, this};
    // The default range 0 to 3 covers the browser's four rows; the other two groups are a single
    // row each, so first and last become the same number.
    int first = 0, last = 3;
    if (wires != Wires::Browser)
        first = last = wires == Wires::EditSelection ? EditSelectionWire : ScoreSelectionWire;
    // UniqueConnection makes restoring a row that is already connected do nothing, so the slot
    // does not run twice for one signal. A restored row goes to the end of its signal's order, so
    // after the first suspension the window hears a hardware selection later than the editor does.
    for (int i = first; i <= last; ++i) {
        const Wire& w = kWires[i];
        if (connected)
            connect(objects[w.sender], w.signal, objects[w.receiver], w.slot, Qt::UniqueConnection);
        else
            disconnect(objects[w.sender], w.signal, objects[w.receiver], w.slot);
    }
}

// ---------------------------------------------------------------------------
// Ticks, hardware error and the kill switch

void StimUI::UpdateUI()
{
    UpdateEditUI();
    UpdateScoreUI();
}

void StimUI::HandleMapChanged()
{
    UpdateUI();
}

// One tick. Reached from two timers, so it must tolerate being called at uneven intervals and,
// through the guard in StartKillSwitch(), from inside an open message box.
void StimUI::Update()
{
    // Compared with the value of the previous tick so that the work is done on the change alone.
    // Otherwise each tick would send the disable request again and append another suffix to the
    // title.
    const bool error = mClient->ProcHasHwErr(1);
    if (error != mHwError) {
        if (error) {
            mClient->SetGlobalStimEnable(false, 1);
            setEnabled(false);
            setWindowTitle(windowTitle() + kHwErrorSuffix);
        }
        mHwError = error;
    }
    // During an error neither the model nor the panels are refreshed, and the kill switch is not
    // started.
    if (mHwError)
        return;
    // The bank and the score are updated before the panels that show them, so the panels draw this
    // tick's state and not the last one's.
    if (mStimInitialized) {
        mPatternBank.Update();
        mScore.Update();
        mEditUI->Update(false);
        mScoreUI->Update(false);
        mHwBrowser->Update(false);
    }
    // Asked on each tick, not just when a score starts, so a switch that has ended while the score
    // still plays is started again.
    if (mPlayer && mPlayer->ScoreIsPlaying())
        StartKillSwitch();
}

// Climbs three folders from the one holding the executable. For
// /Applications/Pulsewright.app/Contents/MacOS/Pulsewright it starts at MacOS and goes to
// Contents, Pulsewright.app and then /Applications, where Haltlever.app is looked up. A program
// lying at another depth would give another folder.
QString StimUI::KillSwitchPath(const QString& programPath)
{
    // <apps>/Pulsewright.app/Contents/MacOS/Pulsewright
    QDir apps = QFileInfo(programPath).absoluteDir();
    for (int up = 0; up < 3; ++up)
        apps.cdUp();
    return CorvaneAppDescriptions::ExecutablePath(apps.absolutePath() + QLatin1Char('/'), KillSwitchEntry);
}

// Called from ticks, so it must be cheap when there is nothing to do: it returns if the process is
// starting or running. Otherwise it discards a finished process and starts a new one, waiting up
// to 1 s on the GUI thread.
void StimUI::StartKillSwitch()
{
    // The failure box runs its own event loop, in which ticks go on arriving. Without this test
    // each of them would start another process and perhaps open another box.
    if (mKillSwitchBoxOpen)
        return;
    if (mKillSwitchProc) {
        if (mKillSwitchProc->state() != QProcess::NotRunning)
            return;
        // The process is known not to be running here, so the wait returns at once and deleting
        // the object kills nothing.
        mKillSwitchProc->close();
        mKillSwitchProc->waitForFinished(1000);
        delete mKillSwitchProc;
        mKillSwitchProc = nullptr;
    }
    mKillSwitchProc = new QProcess;
    const QString program = KillSwitchPath(mAppCore->AppFilePath());
    const QFileInfo info(program);
    // The one argument is the first item number of processor 1's "Stim Enable" module, as decimal
    // text. If the lookup fails, the switch is started without arguments.
    QStringList args;
    quint8 scope[kVexaMaxPacketBytes];
    if (mClient->ModuleScopedPropDescBySubLabel(1, 0, QStringLiteral("Stim Enable"), scope, 0))
        args << QString::number(reinterpret_cast<const VexaModuleScopePropertyDesc*>(scope)->firstItem);
    mKillSwitchProc->setWorkingDirectory(info.absolutePath());
    // Its way to the instrument and to the cache that confirms a press, so
    // that it needs nothing of the main program.
    mKillSwitchProc->setProcessEnvironment(
        VexaStimSwitch::KillSwitchEnvironment(mClient, QProcessEnvironment::systemEnvironment()));
    // No pipes to this program: the switch must outlive it (killed, or
    // hung and not reading), and nothing reads what it writes. Its output
    // goes where this program's goes.
    mKillSwitchProc->setProcessChannelMode(QProcess::ForwardedChannels);
    mKillSwitchProc->setStandardInputFile(QProcess::nullDevice());
    // Resolves symbolic links. Qt returns an empty string for a file that does not exist, and the
    // absolute path is used then, so the start fails in the ordinary way and the box can name the
    // path.
    const QString canonical = info.canonicalFilePath();
    mKillSwitchProc->start(canonical.isEmpty() ? info.absoluteFilePath() : canonical, args, QIODevice::ReadWrite);
    // On a busy machine the start may take longer than the wait: a switch
    // still starting has not failed (a later tick finds it running, or
    // failed and starts it again), and no box says it did.
    if (!mKillSwitchProc->waitForStarted(1000) && mKillSwitchProc->state() == QProcess::NotRunning) {
        QMessageBox box;
        box.setIconPixmap(QPixmap(ErrorIconPath));
        box.setText(QStringLiteral("Failed to start Haltlever application at path [%1]").arg(info.absoluteFilePath()));
        // Set before Exec() and cleared after it, because the ticks it holds off run inside that
        // call. Once the box is closed, a later tick tries again if a score is still playing.
        mKillSwitchBoxOpen = true;
        CorvanePrompt::Current()->Exec(&box);
        mKillSwitchBoxOpen = false;
    }
}

// ---------------------------------------------------------------------------
// Closing

bool StimUI::AcceptCloseRequest()
{
    if (mFileBrowser && !mFileBrowser->ReadyForDelete())
        return false;
    if ((mEditUI && mEditUI->StimPlaying()) || (mPlayer && mPlayer->ScoreIsPlaying())) {
        QMessageBox box;
        box.setWindowTitle(QStringLiteral("Stim Warning"));
        box.setIconPixmap(QPixmap(WarnIconPath));
        box.setText(QStringLiteral("The stimulation hardware is currently active. You cannot exit<br>from the %1 "
                                   "unless you stop all stimulation.")
                        .arg(mAppCore->AppName()));
        QPushButton* stop = box.addButton(QStringLiteral("Stop Stim And Exit"), QMessageBox::AcceptRole);
        QPushButton* stay = box.addButton(QStringLiteral("Do Not Exit App"), QMessageBox::RejectRole);
        // Escape counts as staying, so dismissing the box does not stop stimulation. Any result
        // other than the stop button refuses the close.
        box.setEscapeButton(stay);
        const int code = CorvanePrompt::Current()->Exec(&box);
        if (CorvanePrompt::Chosen(box, code, {stay, stop}) != stop)
            return false;
        mPlayer->StopAllStim();
    }
    // Written last, so a refused close leaves the stored settings as they were, and while the
    // panels whose state is read still exist.
    WriteSettings(mSettings);
    return true;
}

void StimUI::showEvent(QShowEvent* event)
{
    AbstractCorvaneWindowApp::showEvent(event);
    // The column has its height only now: a file box saved collapsed keeps
    // just its title.
    if (!mInfoSplitterShown) {
        mInfoSplitterShown = true;
        UpdateInfoSpltr();
    }
    // Scheduled once, although a window can be shown many times. Having the window as context
    // drops the pending call if the window is destroyed within the 350 ms.
    if (!mChanSelectionsScheduled && mAppCore->RestoreSettings()) {
        mChanSelectionsScheduled = true;
        QTimer::singleShot(350, this, &StimUI::LoadChanSelections);
    }
}

void StimUI::OpenCmdEdit()
{
    if (mEditUI)
        mEditUI->OpenCmdEditor();
}

// ---------------------------------------------------------------------------
// Settings and layout

void StimUI::LoadSettings(QSettings* settings)
{
    if (!settings)
        return;
    const QMap<QString, QVariant> steps = settings->value(KEY_HwStepSizes).toMap();
    mHwStepSizes.clear();
    for (auto it = steps.cbegin(); it != steps.cend(); ++it) {
        bool ok = false;
        const float step = it.value().toFloat(&ok);
        // A step that is no positive finite number would make every pattern
        // of its front end unplayable, and so would one larger than the
        // front end's largest amplitude (its step is asked for again).
        if (!ok || !std::isfinite(step) || !(step > 0))
            continue;
        // A serial with no front end at present gives address 0, so the limit is 0 and the check
        // is skipped: the step is kept for when the device returns. With a largest amplitude of
        // 100, a stored 150 is dropped and 100 is kept.
        const quint32 frontEnd = mClient->FrontEndAddrFromSerial(it.key(), 0);
        const float largest = frontEnd ? mClient->FrontEndStimAmpMax(frontEnd) : 0.0f;
        if (largest > 0.0f && step > largest)
            continue;
        mHwStepSizes.insert(it.key(), step);
    }
    if (!mAppCore->RestoreSettings())
        return;

    RestoreGeometry(settings, DefaultSize, DefaultTopLeft);
    // Taken after the geometry is restored, since the pane sizes are worked out from it: at a
    // width of 1350 and a left panel of 200, the right side gets 1150. The side panel code later
    // resizes the window to this value.
    mWindowWidth = width();
    const int windowHeight = height();

    mLeftPanelWidth = settings->value(KEY_LPanelWth, 200).toInt();
    ui->splitter_TopLevel->setSizes({mLeftPanelWidth, mWindowWidth - mLeftPanelWidth});

    settings->value(KEY_HwBwsrHgt, 300);
    mHwInfoMinimized = settings->value(KEY_HwInfoMin, false).toBool();
    mFileBrowserMinimized = settings->value(KEY_FileBwsrMin, false).toBool();
    SetFileBwsrVisible(!mFileBrowserMinimized);
    mHwInfoHeight = mHwInfoMinimized ? CollapsedHeight : settings->value(KEY_HwInfoHgt, 100).toInt();
    const int storedFileHeight = settings->value(KEY_FileBwsrHgt, 250).toInt();
    // A stored height no larger than the collapsed title (26) would make the box reopen as a bare
    // title, so the default of 250 stays in that case.
    if (storedFileHeight > CollapsedHeight)
        mFileBrowserOpenHeight = storedFileHeight;
    mFileBrowserHeight = mFileBrowserMinimized ? CollapsedHeight : storedFileHeight;
    ui->splitter_InfoBarL->setSizes({windowHeight - mHwInfoHeight - mFileBrowserHeight, mHwInfoHeight,
                                     mFileBrowserHeight});
    ui->widget_FileBrowserContainer->setVisible(mFileBrowserHeight > ui->label_FilesTitle->height());
    ui->widget_FileBrowser->resize(ui->widget_FileBrowser->width(), mFileBrowserHeight);

    mPatternUiHeight = settings->value(KEY_PatternHgt, 400).toInt();
    mScoreUiHeight = settings->value(KEY_ScoreHgt, 300).toInt();
    const bool scoreVisible = settings->value(KEY_ScoreIsVis, false).toBool();
    // WriteSettings() stores a score height of 0 when the score was not showing. The pattern area
    // then gets the whole window height instead of its saved share.
    if (scoreVisible)
        ui->splitter_PatAndScore->setSizes({mScoreUiHeight > 0 ? mPatternUiHeight : windowHeight, mScoreUiHeight});
    SetScoreVis(scoreVisible);

    mTriggerUiWidth = settings->value(KEY_TrigUiWth, 200).toInt();
    mRecordingUiWidth = settings->value(KEY_RecUiWth, 200).toInt();
    mGlPanelWidth = settings->value(KEY_GlPanelWth, 700).toInt();
    mCfgCtrlsWidth = settings->value(KEY_CfgCtrlsWth, 200).toInt();
    ui->splitter_GLandCtrls->setSizes({mGlPanelWidth, mCfgCtrlsWidth});
    ui->widget_GLPanels->setVisible(mGlPanelWidth > 0);

    settings->value(KEY_DigMkrVis, false);
    settings->value(KEY_RecMiniVis, false);
    // The triggering panel goes first because SetRecordingUiVisible() looks whether it is in the
    // layout to choose its own position.
    SetTriggerUiVisible(settings->value(KEY_TrigUiVis, false).toBool());
    SetRecordingUiVisible(settings->value(KEY_RecUiVis, false).toBool());
}

void StimUI::WriteSettings(QSettings* settings)
{
    if (!settings)
        return;
    const QList<int> top = ui->splitter_TopLevel->sizes();
    const QList<int> patScore = ui->splitter_PatAndScore->sizes();
    const QList<int> info = ui->splitter_InfoBarL->sizes();
    const QList<int> glCtrls = ui->splitter_GLandCtrls->sizes();
    // isHidden() tells whether the widget itself was hidden, whatever its parents do. isVisible()
    // would say no for all of these once the window is off screen, and the next run would open
    // with the boxes closed.
    const bool scoreVisible = !ui->widget_StimScoreBox->isHidden();
    settings->setValue(KEY_LPanelWth, top.value(0));
    settings->setValue(KEY_PatternHgt, patScore.value(0));
    settings->setValue(KEY_ScoreHgt, ui->widget_StimScore->isVisibleTo(this) && scoreVisible ? patScore.value(1) : 0);
    settings->setValue(KEY_ScoreIsVis, scoreVisible);
    settings->setValue(KEY_TrigUiVis, !ui->widget_TriggerUI->isHidden());
    settings->setValue(KEY_TrigUiWth, ui->widget_TriggerUI->width());
    settings->setValue(KEY_RecUiVis, !ui->widget_RecordingUI->isHidden());
    settings->setValue(KEY_RecUiWth, ui->widget_RecordingUI->width());
    settings->setValue(KEY_HwBwsrHgt, info.value(0));
    settings->setValue(KEY_HwInfoHgt, info.value(1));
    // The file box's own height, which the reader takes as such; collapsed,
    // the height it opens to.
    settings->setValue(KEY_FileBwsrHgt, mFileBrowserMinimized ? mFileBrowserOpenHeight : info.value(1));
    settings->setValue(KEY_HwInfoMin, mHwInfoMinimized);
    settings->setValue(KEY_FileBwsrMin, mFileBrowserMinimized);
    settings->setValue(KEY_DigMkrVis, !ui->widget_DigitalMarkerContainer->isHidden());
    settings->setValue(KEY_RecMiniVis, !ui->widget_SaveOptionsContainer->isHidden());
    settings->setValue(KEY_GlPanelWth, glCtrls.value(0));
    settings->setValue(KEY_CfgCtrlsWth, glCtrls.value(1));

    // Copied into a map of QVariant because that is the form LoadSettings() reads back with
    // toMap().
    QMap<QString, QVariant> steps;
    for (auto it = mHwStepSizes.cbegin(); it != mHwStepSizes.cend(); ++it)
        steps.insert(it.key(), it.value());
    settings->setValue(KEY_HwStepSizes, steps);

    // Removed first, since writing a shorter array over a longer one would leave the extra entries
    // behind: after three channels and then two, the third would still be stored.
    settings->remove(KEY_SelectedHw);
    settings->beginWriteArray(KEY_SelectedHw);
    const UIntList selected = mHwBrowser ? mHwBrowser->SelectedChannels() : UIntList();
    for (int i = 0; i < selected.size(); ++i) {
        settings->setArrayIndex(i);
        settings->setValue(KEY_ArrayItm, selected.at(i));
    }
    settings->endArray();

    if (mHwBrowser)
        AddSettingsGrp(settings, mHwBrowser->Settings(), GRP_HwView);
    if (mEditUI)
        AddSettingsGrp(settings, mEditUI->Settings(), GRP_PatternUI);
    if (mScoreUI)
        AddSettingsGrp(settings, mScoreUI->Settings(), GRP_ScoreUI);
    if (mFileBrowser)
        AddSettingsGrp(settings, mFileBrowser->Settings(), GRP_SaveUI);
}

// Turns a mouse press on a box title into a toggle. It returns false on each path, so the event
// still reaches the widget. Presses are ignored during a hardware error and while a pattern or
// score plays, which keeps the layout fixed then.
bool StimUI::eventFilter(QObject* watched, QEvent* event)
{
    if (mHwError || Playing() || event->type() != QEvent::MouseButtonPress)
        return false;
    if (watched == ui->label_FilesTitle)
        SetFileBwsrVisible(ui->widget_FileBrowserContainer->isHidden());
    else if (watched == ui->label_ScoreShowHide)
        SetScoreVis(ui->widget_StimScoreBox->isHidden());
    return false;
}

bool StimUI::Playing() const
{
    return mPlayer && (mPlayer->PatternIsPlaying() || mPlayer->ScoreIsPlaying());
}

// Used both while settings load and for later clicks. Before mStimInitialized is set it changes
// just the mark, the container and the minimized flag; the splitter is left to LoadSettings().
void StimUI::SetFileBwsrVisible(bool visible)
{
    const QList<int> sizes = ui->splitter_InfoBarL->sizes();
    // The height must be noted from the sizes read before hiding, as hiding changes them. A box
    // already minimized, or no taller than its title, does not overwrite the remembered height.
    if (mStimInitialized && !visible && !mFileBrowserMinimized && sizes.value(1) > CollapsedHeight)
        mFileBrowserOpenHeight = sizes.value(1);
    SetBoxMark(ui->label_FilesTitle, visible);
    ui->widget_FileBrowserContainer->setVisible(visible);
    if (!visible)
        ui->widget_FileBrowser->resize(ui->widget_FileBrowser->width(), CollapsedHeight);
    // Worked out before the flag is overwritten in the next statement, which would otherwise lose
    // the fact that the box had been closed.
    const bool reopened = visible && mFileBrowserMinimized;
    mFileBrowserMinimized = !visible;
    if (!mStimInitialized)
        return;
    UpdateInfoSpltr();
    if (reopened && !mHwInfoMinimized) {
        // Open again at the height it had, not as the bare title.
        const int total = sizes.value(0) + sizes.value(1);
        // Limited to half the column so the hardware browser keeps at least as much. With a
        // remembered 250, a total of 600 gives 350 and 250, while a total of 400 gives 200 and
        // 200.
        const int open = qMin(mFileBrowserOpenHeight, total / 2);
        ui->splitter_InfoBarL->setSizes({total - open, open});
    }
}

void StimUI::SetScoreVis(bool visible)
{
    ui->widget_StimScoreBox->setVisible(visible);
    SetBoxMark(ui->label_ScoreShowHide, visible);
}

void StimUI::ToggleScoreVis()
{
    SetScoreVis(ui->widget_StimScoreBox->isHidden());
}

// While either box is minimized, gives the column's whole height to the first pane: sizes of 450
// and 150 become a single 600, with no share for the rest. With both open it does nothing, so the
// user's own division stands.
void StimUI::UpdateInfoSpltr()
{
    if (!mHwInfoMinimized && !mFileBrowserMinimized)
        return;
    int total = 0;
    for (int size : ui->splitter_InfoBarL->sizes())
        total += size;
    ui->splitter_InfoBarL->setSizes({total});
}

void StimUI::OnInfoSplitterMoved(int, int)
{
    // Puts the division back if the user drags the handle while a box is minimized. Setting sizes
    // from code does not emit splitterMoved, so this does not call itself.
    UpdateInfoSpltr();
}

void StimUI::OnGlViewSplitterMoved(int, int) {}

void StimUI::OnCfgPanelSplitterMoved(int, int)
{
    ui->widget_GLPanels->setVisible(ui->splitter_GLandCtrls->sizes().value(0) > 0);
}

// Shows or hides a side panel and changes the window's width by the panel's width, so the area
// beside it keeps its size. The width parameter is a reference to the remembered member and is
// updated when the panel is hidden.
void StimUI::SetSidePanelVisible(QWidget* panel, int& width, int index, bool visible)
{
    const bool shown = !panel->isHidden();
    // While settings load the call goes on even without a change, so that the panel's place in the
    // layout is brought into line with its visibility.
    if (shown == visible && mStimInitialized)
        return;
    if (shown != visible && mStimInitialized) {
        // Showing uses the remembered width, hiding the current one. A 1350 window grows to 1550
        // for a 200 panel and returns to 1350. This is skipped while settings load, because the
        // restored width is the one to keep.
        const int w = visible ? width : panel->width();
        width = w;
        mWindowWidth = this->width() + (visible ? w : -w);
    }
    auto* layout = static_cast<QBoxLayout*>(ui->widget_CfgPanels->layout());
    panel->setVisible(visible);
    if (visible) {
        // The panel may already be in the layout, from the form or an earlier call, and must not
        // be inserted twice.
        if (layout->indexOf(panel) < 0)
            layout->insertWidget(index, panel);
        resize(mWindowWidth, height());
    } else {
        layout->removeWidget(panel);
        // The window shrinks a little later, not here, so that the layout can first drop the
        // removed panel.
        QTimer::singleShot(150, this, &StimUI::DelayedResize);
    }
}

void StimUI::SetTriggerUiVisible(bool visible)
{
    SetSidePanelVisible(ui->widget_TriggerUI, mTriggerUiWidth, 1, visible);
}

void StimUI::SetRecordingUiVisible(bool visible)
{
    // Always after the triggering panel.
    const bool trigger = ui->widget_CfgPanels->layout()->indexOf(ui->widget_TriggerUI) >= 0;
    SetSidePanelVisible(ui->widget_RecordingUI, mRecordingUiWidth, trigger ? 2 : 1, visible);
}

void StimUI::OnToggleTriggerUI()
{
    // One slot serves both the show and the hide button and tells them apart by the sender. Any
    // other caller hides the panel.
    SetTriggerUiVisible(sender() == ui->pushButton_ShowTriggerPanel);
}

void StimUI::OnToggleRecordingUI()
{
    SetRecordingUiVisible(sender() == ui->pushButton_ShowRecordingPanel);
}

void StimUI::DelayedResize()
{
    // Handles waiting events first, layout requests among them, so the resize works against the
    // layout without the hidden panel. Other slots and ticks may run inside this call.
    QCoreApplication::processEvents();
    resize(mWindowWidth, height());
}
