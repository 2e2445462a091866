/*
 * Runs the impedance test window: it turns the checked hardware and the option buttons into a test
 * set, hands that set to the checker's thread, and shows, saves or clears what comes back. The
 * constructor works in a fixed order, with the panels and buttons first, then the signals, the
 * stored settings and last the test set, which takes the buttons as the settings left them. After
 * a change of the checked hardware or of the run, UpdateUI or UpdateTestControls works out from
 * the checker's status which controls are usable. Window, viewer and checker share the one test
 * set, so the checker has to stop before the set is deleted.
 */
#include "ImpedanceApp.h"

#include "ui_ImpedanceApp.h"

#include "BatteryIndicator.h"
#include "CapViewer.h"
#include "CorvaneAppCore.h"
#include "CorvaneException.h"
#include "CorvanePrompt.h"
#include "ElectrodeMap.h"
#include "HardwareBrowser.h"
#include "ImpedanceChecker.h"
#include "ImpedanceColorDialog.h"
#include "ImpedanceResultFile.h"
#include "ImpedanceTestSet.h"
#include "ImpedanceViewer.h"
#include "QSNetworkInfo.h"
#include "VexaClient.h"
#include "VexaLogger.h"

#include <QAbstractButton>
#include <QButtonGroup>
#include <QClipboard>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHash>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QTimer>

// The ids of the standard option buttons are positions in these tables: id 2 of the accuracy group
// means 300 cycles. The test set gets frequency and current as positions but the cycle count as
// the value itself. Reordering a table without its buttons in SetupUI would run other values than
// the labels show.
const QList<int> ImpedanceApp::FreqOpts{1000};
const QList<int> ImpedanceApp::CurrOpts{3, 10, 30, 100};
const QList<int> ImpedanceApp::CycleOpts{30, 100, 300};
const QString ImpedanceApp::Grp_HwViewSettings = QStringLiteral("GRP_SettingsForHardwareBrowser");
// LoadSettings and WriteSettings find a stored value by these texts. Changing one leaves the
// user's stored value behind, and the default takes its place at the next start.
const QString ImpedanceApp::Key_AccRadioOpt = QStringLiteral("KEY_AccuracyOption");
const QString ImpedanceApp::Key_CurRadioOpt = QStringLiteral("KEY_CurrentOption");
const QString ImpedanceApp::Key_ScanFormatRadioOpt = QStringLiteral("KEY_ScanFormatOption");
const QString ImpedanceApp::Key_WarnOnCancel = QStringLiteral("KEY_WarnUserWhenCancellingTest");
const QString ImpedanceApp::Key_WarnOnClear = QStringLiteral("KEY_WarnUserWhenClearingTest");
const QString ImpedanceApp::Key_SaveDir = QStringLiteral("KEY_PathToDirOfLastSavedFile");
const QString ImpedanceApp::Key_AutoSuffix = QStringLiteral("KEY_AddTxtSuffixAutomatically");
const QString ImpedanceApp::Key_GreenZone = QStringLiteral("KEY_GreenZone");
const QString ImpedanceApp::Key_YellowZone = QStringLiteral("KEY_YellowZone");
const QString ImpedanceApp::Key_RedZone = QStringLiteral("KEY_RedZone");
const QString ImpedanceApp::Key_BlackZone = QStringLiteral("KEY_BlackZone");
const QString ImpedanceApp::Key_OverrideColorization = QStringLiteral("KEY_OverrideColorization");
const QString ImpedanceApp::Key_EnableColorization = QStringLiteral("Key_EnableColorization");
const QSize ImpedanceApp::DefaultSize(1350, 800);
const QPoint ImpedanceApp::DefaultTopLeft(25, 25);
// One '#' and 100 '=' make 101 characters. The leading '#' gives the rule the same line start as
// the rest of the record's header.
const QString ImpedanceApp::RecordRule = QStringLiteral("#") + QString(100, QLatin1Char('='));
const QString ImpedanceApp::DisplayName = QStringLiteral("Ohm Sentry");
const QString ImpedanceApp::IconPath = QStringLiteral(":/apps/Impedance/Impedance.png");
const QString ImpedanceApp::WarnIconPath = QStringLiteral(":/corvane_global/gfx-common-prog-warn.png");

namespace {

const QString kCtorSignature =
    QStringLiteral("ImpedanceApp::ImpedanceApp(QString, QString, QStringList, quint64, QWidget *)");

const QString kNone = QStringLiteral("-");

// Module labels of the front-end kinds with a restricted current.
const QString kTovik = QStringLiteral("tovik front end");
// The labels are compared as whole texts with what mNetInfo reports for a front end. A front end
// whose label differs in one character is treated as unrestricted and gets the current of the
// option buttons.
const QString kTovik2 = QStringLiteral("tovik2 front end");
const QString kTovik2Stim = QStringLiteral("tovik2+stim front end");
const QString kTovik2StimHC = QStringLiteral("tovik2+stim HC front end");
const QString kTovik2HV = QStringLiteral("tovik2 HV front end");
const QString kVond32 = QStringLiteral("vond-32 front end");
// Current indexes of those kinds: 3 nA and 10 nA.
constexpr int kTovikCurrentIndex = 0;
constexpr int kTovik2TenCurrentIndex = 1;

// Takes every occurrence of the labels out of list; whether one was there.
bool TakeOut(QStringList& list, const QStringList& labels)
{
    bool found = false;
    // removeAll stands left of the || on purpose: the other way round, the first hit would
    // short-circuit the rest and leave the later labels in the list.
    for (const QString& label : labels)
        found = list.removeAll(label) > 0 || found;
    return found;
}

// Checks or unchecks a button, also the checked button of an exclusive
// group or of an auto-exclusive parent, which refuse to be unchecked.
void SetChecked(QAbstractButton* button, bool checked)
{
    // An unchanged state ends here, so the exclusive flags below are lifted for a real change
    // only.
    if (button->isChecked() == checked)
        return;
    QButtonGroup* group = button->group();
    const bool groupExclusive = group && group->exclusive();
    const bool autoExclusive = button->autoExclusive();
    // Only unchecking needs the flags lifted; checking a button in an exclusive group takes the
    // check from the others by itself.
    if (!checked) {
        if (groupExclusive)
            group->setExclusive(false);
        button->setAutoExclusive(false);
    }
    button->setChecked(checked);
    // The flags come back after the change, since Qt does not check a button when a group turns
    // exclusive again. The group can so be left with no checked button and a checkedId of -1,
    // which HandleHardwareChecked tests for.
    if (!checked) {
        button->setAutoExclusive(autoExclusive);
        if (groupExclusive)
            group->setExclusive(true);
    }
}

// A question box of this program: no parent, rich text, the warning picture.
void PrepareBox(QMessageBox& box, const QString& title, const QString& text)
{
    // The text is rendered as rich text, so a caller that puts a file name or an error text into
    // it has to escape it first, as ReportNotWritten and WithTextSuffix do.
    box.setWindowTitle(title);
    box.setWindowIcon(QIcon(ImpedanceApp::WarnIconPath));
    box.setIconPixmap(QPixmap(ImpedanceApp::WarnIconPath));
    box.setTextFormat(Qt::RichText);
    box.setText(text);
    box.setWindowModality(Qt::ApplicationModal);
}

// The button that answered a box run through the prompt: the one clicked,
// else the standard button whose code the answer is; null for none.
QAbstractButton* Answered(const QMessageBox& box, int code)
{
    // Buttons added with their own text have no standard code, so callers recognise them by
    // pointer. That works only through clickedButton.
    if (box.clickedButton())
        return box.clickedButton();
    // A null answer equals none of the box's buttons. Callers therefore put the harmless outcome
    // in the branch for "none of these": no start, no cancel, no clear, no write.
    return code == 0 ? nullptr : box.button(QMessageBox::StandardButton(code));
}

// What a header line of a run record shows for a group's checked id: the
// table's entry, "-" for no checked button or an id beyond the table.
QString OptionText(const QList<int>& table, int index)
{
    // With CurrOpts, index 1 gives "10" and index -1 gives "-".
    return index >= 0 && index < table.size() ? QString::number(table.at(index)) : kNone;
}

void Log(int level, const QString& text, const QString& method)
{
    VexaLogger::Log(int(gAppID), level, text, method, false);
}

} // namespace

// ---------------------------------------------------------------------------
// Construction and destruction

ImpedanceApp::ImpedanceApp(QString appName, QString appPath, QStringList args, quint64 pid, QWidget* parent)
    : AbstractCorvaneWindowApp(appName, appPath, args, pid, parent)
{
    // The groups are children of the window and go with it; the destructor does not delete them.
    mFreqGroup = new QButtonGroup(this);
    mCurrGroup = new QButtonGroup(this);
    mAccGroup = new QButtonGroup(this);
    mScanGroup = new QButtonGroup(this);
    mLastSavedPath = QDir::homePath();
    mColors.defaults.greenZone = 0;
    mColors.defaults.redZone = 100;
    mColors.defaults.yellowZone = 50;
    mColors.defaults.blackZone = 1000;
    mColors.defaults.overrideColor = false;
    mColors.defaults.enableColorization = true;
    // LoadSettings replaces the saved and the current zones. When it returns early, these defaults
    // stay in force.
    mColors.saved = mColors.defaults;
    mColors.current = mColors.defaults;

    // The form object only holds pointers; the widgets that setupUi makes belong to the window.
    // Deleting mUi frees the holder and leaves the widgets to Qt's parent and child clean-up.
    mUi = new Ui_ImpedanceApp;
    mUi->setupUi(this);
    InitBase();

    try {
        mNetInfo = new QSNetworkInfo(mClient, nullptr, QMap<QString, QVariant>());
    } catch (const CorvaneException&) {
        const QString text = QStringLiteral("Could not initialize QSNetwork");
        Log(VexaLogger::LOG_ERROR, text, kCtorSignature);
        // At this point the form is the only thing made here that has no parent, so it is all
        // there is to free before the throw.
        delete mUi;
        mUi = nullptr;
        throw CorvaneException(text, kCtorSignature);
    }
    // An empty text means success. On failure some of the panels may already exist, which is why
    // the clean-up below goes through all of them.
    const QString failure = InitControls();
    if (!failure.isEmpty()) {
        const QString text = QStringLiteral("Failed to initialize user interface.<br>Reason: %1").arg(failure);
        Log(VexaLogger::LOG_ERROR, text, kCtorSignature);
        // The destructor does not run for a constructor that throws, and the
        // panels made so far must go before the frame's client does.
        delete mViewer;
        mViewer = nullptr;
        // The viewer was handed the cap viewer when it was made, so it goes first.
        delete mCapViewer;
        mCapViewer = nullptr;
        delete mBrowser;
        mBrowser = nullptr;
        delete mChecker;
        mChecker = nullptr;
        delete mNetInfo;
        mNetInfo = nullptr;
        delete mUi;
        mUi = nullptr;
        throw CorvaneException(text, kCtorSignature);
    }
    // The order of these three matters. SetupUI gives the groups their buttons and sets the
    // default choices, Connect comes after it so that this set-up reaches no slot, and
    // LoadSettings needs the buttons in their groups to find the stored choices by id.
    SetupUI();
    Connect();
    LoadSettings(mSettings);

    // Without pins there is no test set: mTestSet stays null, the options and results side is
    // disabled, and the slots that use the set test for null first.
    const UIntList pins = mBrowser->Pins();
    if (pins.isEmpty()) {
        mUi->widget_ControlAndResults->setEnabled(false);
    } else {
        // NewTestSet gives the set the options of the button groups. ApplyCheckedOptions then adds
        // the currents of the restricted front-end kinds, before the viewer shows the set.
        mTestSet = NewTestSet(pins, mBrowser->EnabledPins(), nullptr);
        ApplyCheckedOptions();
        mViewer->ShowTestSet(mTestSet);
    }
    UpdateTestControls(false);

    // The timer runs for the whole life of the window, also in single-pass mode; OnContinuousTimer
    // decides at each tick whether a round is due. It has no parent, so the destructor deletes it.
    mContinuousTimer = new QTimer;
    connect(mContinuousTimer, &QTimer::timeout, this, &ImpedanceApp::OnContinuousTimer);
    mContinuousTimer->start(ContinuousTimerMs);
}

ImpedanceApp::~ImpedanceApp()
{
    // The checker's thread may still measure into the test set (a close
    // through the frame's time-out box ends the program even after "Finish
    // Test"): it ends before the set, the viewers and the map go.
    if (mContinuousTimer)
        mContinuousTimer->stop();
    // From here on no signal of the browser or the checker may reach this window, whose members
    // are about to go.
    if (mBrowser)
        mBrowser->disconnect(this);
    if (mChecker) {
        mChecker->disconnect(this);
        mChecker->Stop(true);
    }
    // An open colour dialog edits the colour record and drives the viewer.
    delete mColorDialog;
    mColorDialog = nullptr;
    if (mViewer) {
        // The viewer lets go of the test set and the map while both still exist; the map belongs
        // to the browser's side and the set is deleted further down.
        mViewer->ClearView();
        mViewer->SetElectrodeMap(nullptr);
    }
    // The panels read the colour record, the set and the client, which go
    // before the window's children would.
    delete mViewer;
    delete mCapViewer;
    // The browser is also a child of the window. Deleting it here is allowed, because a QObject
    // takes itself off its parent's list when it is destroyed.
    delete mBrowser;
    delete mTestSet;
    delete mIntBattery;
    delete mExtBattery;
    delete mContinuousTimer;
    // The checker was made without a parent, and its thread was stopped above. Deleting a QThread
    // that still runs would end the program.
    delete mChecker;
    delete mNetInfo;
    delete mUi;
}

QString ImpedanceApp::InitControls()
{
    // Each panel's constructor may throw a CorvaneException. It is turned into a text here, so
    // that the constructor has one place that frees the panels and reports the reason.
    try {
        // One stored group serves both the browser and the viewer; WriteSettings fills it from the
        // browser's settings.
        const QMap<QString, QVariant> settings = GetSettingsGrp(mSettings, Grp_HwViewSettings);
        mBrowser = new HardwareBrowser(mClient, this, settings, true);
        mBrowser->SetCapabilityLabel(QStringLiteral("impedance"));
        mTabs = mUi->tabWidget;
        // The cap viewer has to exist before the viewer, which takes it as an argument. Tab page 0
        // carries the viewer and page 1 the cap viewer.
        mCapViewer = new CapViewer(mTabs->widget(1), mClient, mColors);
        mViewer = new ImpedanceViewer(mClient, mTabs->widget(0), settings, mClient, mCapViewer);
        mChecker = new ImpedanceChecker(mClient, nullptr);
    } catch (const CorvaneException& e) {
        return e.Messages().join(QStringLiteral("<br>"));
    }
    return QString();
}

void ImpedanceApp::SetupMenu()
{
    SetupMenuBase(mUi->menuBar);
}

void ImpedanceApp::SetupUI()
{
    SetupMenuBase(mUi->menuBar);

    // The third group below follows CycleOpts and the scan group has 0 for a single pass and 1 for
    // continuous. LoadSettings and WriteSettings store these ids, so renumbering them would change
    // the meaning of settings already on disk.
    mFreqGroup->addButton(mUi->radio_Frq1000Hz, 0);
    mCurrGroup->addButton(mUi->radio_3nA, 0);
    mCurrGroup->addButton(mUi->radio_10nA, 1);
    mCurrGroup->addButton(mUi->radio_30nA, 2);
    mCurrGroup->addButton(mUi->radio_100nA, 3);
    // The Vond-32 buttons share the current group but lie outside CurrOpts. Their ids are cut to
    // the two low bits where a position is needed: 5 & 3 is 1 and 6 & 3 is 2, while the ids 0 to 3
    // stay as they are.
    mCurrGroup->addButton(mUi->radio_CurVond32_Low, 5);
    mCurrGroup->addButton(mUi->radio_CurVond32_High, 6);
    mAccGroup->addButton(mUi->radio_Fast, 0);
    mAccGroup->addButton(mUi->radio_Medium, 1);
    mAccGroup->addButton(mUi->radio_High, 2);
    mScanGroup->addButton(mUi->radioButton_SinglePass, 0);
    mScanGroup->addButton(mUi->radioButton_Continuous, 1);

    // Width beyond what the trees ask for goes to the options and results
    // side, where the results table's columns need it.
    mUi->splitter->setStretchFactor(0, 0);
    mUi->splitter->setStretchFactor(1, 1);
    mUi->widget_HardwareViewContainer->layout()->addWidget(mBrowser);
    mUi->horizontalLayout_Map->addWidget(mCapViewer);
    mUi->horizontalLayout_Grid->addWidget(mViewer);
    // The second tab draws on an electrode map and stays disabled without one; HandleMapChanged
    // keeps this in step later.
    mTabs->setTabEnabled(1, mBrowser->ElecMap() != nullptr);

    // An empty selection brings the buttons, notes and visibility to their starting state. There
    // is no test set yet, so only the widgets change.
    HandleHardwareChecked(UIntList());

    if (!mIntBattery && !mExtBattery) {
        mIntBattery = new BatteryIndicator(mClient, mUi->widget_PowerMeter, 2000, false, 0.8f);
        mExtBattery = new BatteryIndicator(mClient, mUi->widget_PowerMeter, 2000, true, 0.8f);
    }
}

void ImpedanceApp::Connect()
{
    connect(mBrowser, &HardwareBrowser::HardwareChecked, this, &ImpedanceApp::HandleHardwareChecked);
    connect(mBrowser, &HardwareBrowser::MapChanged, this, &ImpedanceApp::HandleMapChanged);
    // idClicked comes from a user's click and not from setChecked. HandleHardwareChecked and
    // LoadSettings can therefore move the buttons without being taken for a choice of the user,
    // but they also have to pass new values to the test set by another way.
    connect(mFreqGroup, &QButtonGroup::idClicked, this, &ImpedanceApp::OnFreqOptChng);
    connect(mCurrGroup, &QButtonGroup::idClicked, this, &ImpedanceApp::OnCurrOptChng);
    connect(mAccGroup, &QButtonGroup::idClicked, this, &ImpedanceApp::OnAccOptChng);
    connect(mScanGroup, &QButtonGroup::idClicked, this, &ImpedanceApp::OnScanFormatChng);
    // The checker is a thread. What it emits from there is queued by Qt to the window's thread, so
    // these slots may touch widgets.
    connect(mChecker, &ImpedanceChecker::StateChanged, this, &ImpedanceApp::HandleTestRunChanged);
    connect(mChecker, &ImpedanceChecker::NewTestResults, this, &ImpedanceApp::HandleNewTestResults);
    // The last NewTestResults of a run that ends by itself can come while
    // the thread is still ending or holds the set (the viewer then skips its
    // refresh), and nothing else follows it: without this the controls would
    // keep showing a running test and the table the results before the last.
    connect(mChecker, &QThread::finished, this, &ImpedanceApp::HandleNewTestResults);
    connect(mUi->pushButton_Start, &QPushButton::clicked, this, &ImpedanceApp::OnStartTestRun);
    connect(mUi->pushButton_Pause, &QPushButton::clicked, this, &ImpedanceApp::OnPauseTestRun);
    connect(mUi->pushButton_Cancel, &QPushButton::clicked, this, &ImpedanceApp::OnCancelTestRun);
    connect(mUi->pushButton_Save, &QPushButton::clicked, this, &ImpedanceApp::OnSaveResults);
    connect(mUi->pushButton_Clipboard, &QPushButton::clicked, this, &ImpedanceApp::OnCopyResults);
    connect(mUi->pushButton_Append, &QPushButton::clicked, this, &ImpedanceApp::OnAppendResults);
    connect(mUi->pushButton_Clear, &QPushButton::clicked, this, &ImpedanceApp::OnClearResults);
    connect(mUi->pushButton_colorization, &QPushButton::clicked, this, &ImpedanceApp::OpenColorizationSettings);
}

void ImpedanceApp::delay(int ms)
{
    // The wait keeps the event loop turning in slices of at most 100 ms. Any slot of the window
    // can run during it, so a caller must expect changed state afterwards. Zero or a negative time
    // returns at once.
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < ms)
        QCoreApplication::processEvents(QEventLoop::AllEvents, int(qMin<qint64>(100, ms - timer.elapsed())));
}

QIcon ImpedanceApp::AppIcon()
{
    return QIcon(IconPath);
}

// ---------------------------------------------------------------------------
// The frame's hooks

void ImpedanceApp::Update()
{
    mBrowser->Update(false);
}

bool ImpedanceApp::AcceptCloseRequest()
{
    bool accept = true;
    if (mChecker && mChecker->isRunning()) {
        QMessageBox box;
        PrepareBox(box, QStringLiteral("Impedance Warning"),
                   QStringLiteral("The impedance test is still in progress.<br>If you stop the test results will "
                                  "not be saved."));
        QPushButton* stop = box.addButton(QStringLiteral("Stop Test"), QMessageBox::AcceptRole);
        QPushButton* finish = box.addButton(QStringLiteral("Finish Test"), QMessageBox::RejectRole);
        // Escape counts as "Finish Test", so a box that is merely dismissed does not cost the user
        // the run.
        box.setEscapeButton(finish);
        const int code = CorvanePrompt::Current()->Exec(&box);
        // An unanswered box keeps the run.
        accept = CorvanePrompt::Chosen(box, code, {finish, stop}) == stop;
        if (accept)
            mChecker->Stop(true);
    }
    // The settings are stored only when the close goes ahead; a refused close leaves the file as
    // it is.
    if (accept)
        WriteSettings(mSettings);
    return accept;
}

bool ImpedanceApp::HandleConfigReq(VexaConfigPacket*)
{
    return false;
}

bool ImpedanceApp::HandleConfigAck(VexaConfigPacket*)
{
    return false;
}

// ---------------------------------------------------------------------------
// Test set and options

ImpedanceTestSet* ImpedanceApp::NewTestSet(QList<unsigned int> pins, QList<unsigned int> enabledPins,
                                           ImpedanceTestSet* previous)
{
    // Null stands for "no set"; the callers of the set's methods test for it.
    if (pins.isEmpty())
        return nullptr;
    // The caller owns the new set; the window's own one is deleted in its destructor.
    auto* set = new ImpedanceTestSet(mClient, QString(), this, QVariantMap());
    set->SetFreqOpts(FreqOpts);
    set->SetCurrOpts(CurrOpts);
    set->SetFrequency(mFreqGroup->checkedId());
    // The mask maps the Vond-32 ids into the table as in SetupUI: with Low checked, id 5 becomes
    // position 1, which is 10 nA.
    set->SetCurrent(mCurrGroup->checkedId() & 3);
    set->SetCycleCount(CycleOpts.value(mAccGroup->checkedId()));
    for (unsigned int pin : qAsConst(pins)) {
        // A pin that the previous set already had keeps its own frequency, current and cycle
        // count. A pin new to the set, or any pin when previous is null, is added without such
        // values.
        const ImpedanceTest* old = previous ? previous->Test(pin) : nullptr;
        if (old)
            set->AddTest(pin, old->freqIdx, old->currIdx, old->cycles);
        else
            set->AddTest(pin);
    }
    set->SetEnabledTests(enabledPins);
    return set;
}

void ImpedanceApp::ApplyCheckedOptions()
{
    // LoadSettings and SetupUI can run before a set exists, and without pins there is none at all.
    if (!mTestSet)
        return;
    // An id of -1 leaves the set's value as it was. The frequency group has it, for example, while
    // only tovik front ends are checked, because HandleHardwareChecked then unchecks 1000 Hz.
    if (mFreqGroup->checkedId() >= 0)
        mTestSet->SetFrequency(mFreqGroup->checkedId());
    if (mCurrGroup->checkedId() >= 0)
        mTestSet->SetCurrent(mCurrGroup->checkedId() & 3);
    if (mAccGroup->checkedId() >= 0 && mAccGroup->checkedId() < CycleOpts.size())
        mTestSet->SetCycleCount(CycleOpts.at(mAccGroup->checkedId()));
    // Many pins share a front end, so its label is looked up once and kept for the rest of the
    // loop.
    QHash<quint32, QString> kinds;  // front end -> module label
    QList<unsigned int> threeNa, tenNa;
    for (quint32 pin : mBrowser->Pins()) {
        // The low byte numbers the pin within its front end. Pin 0x010203 gives front end
        // 0x010200, the same as its neighbour 0x010204.
        const quint32 frontEnd = pin & ~0xFFu;
        auto kind = kinds.find(frontEnd);
        if (kind == kinds.end())
            kind = kinds.insert(frontEnd, mNetInfo->FrontEndType(frontEnd));
        if (*kind == kTovik || *kind == kTovik2)
            threeNa << pin;
        else if (*kind == kTovik2Stim || *kind == kTovik2StimHC || *kind == kTovik2HV)
            tenNa << pin;
    }
    // The restricted pins come after the current for the whole set, which would otherwise
    // overwrite theirs. All pins of these kinds are covered, whether enabled or not, so enabling
    // one later needs no correction.
    if (!threeNa.isEmpty())
        mTestSet->SetCurrent(threeNa, kTovikCurrentIndex);
    if (!tenNa.isEmpty())
        mTestSet->SetCurrent(tenNa, kTovik2TenCurrentIndex);
}

void ImpedanceApp::OnFreqOptChng(int id)
{
    if (mTestSet)
        mTestSet->SetFrequency(id);
}

void ImpedanceApp::OnCurrOptChng(int id)
{
    // The Vond-32 currents follow the front ends checked, not a choice.
    if (id >= 0 && id <= 3)
        mChosenCurrentId = id;
    // This sets the whole set, restricted kinds included. OnStartTestRun applies the options again
    // before a run and so gives those kinds their own current back.
    if (mTestSet)
        mTestSet->SetCurrent(id & 3);
}

void ImpedanceApp::OnAccOptChng(int id)
{
    // The choice is remembered apart from the button, so that it can return when
    // HandleHardwareChecked has moved the checks.
    mChosenAccuracyId = id;
    if (mTestSet)
        mTestSet->SetCycleCount(CycleOpts.value(id));
}

void ImpedanceApp::OnScanFormatChng(int id)
{
    mContinuous = id != 0;
}

// ---------------------------------------------------------------------------
// Hardware and map

void ImpedanceApp::HandleHardwareChecked(UIntList pins)
{
    Ui_ImpedanceApp* ui = mUi;
    if (mTestSet)
        mTestSet->SetEnabledTests(pins);
    // A restricted selection left the current group non-exclusive; the
    // standard choices below rely on a checked button unchecking the others,
    // else the restricted current stays checked beside the standard one.
    mCurrGroup->setExclusive(true);

    SetChecked(mContinuous ? ui->radioButton_Continuous : ui->radioButton_SinglePass, true);
    SetChecked(mContinuous ? ui->radioButton_SinglePass : ui->radioButton_Continuous, false);

    // Two different questions: "all" holds the kinds present on the processor and decides which
    // buttons are visible, "checked" holds the kinds among the checked pins and decides which are
    // checked. Each TakeOut below removes a kind already dealt with, so what remains in "checked"
    // at the end are front ends without a restriction.
    const QStringList all = mNetInfo->FrontEndLabels(1, false);
    QStringList checked = mNetInfo->FrontEndTypes(pins);
    const bool anyChecked = !pins.isEmpty();

    const bool tovik = TakeOut(checked, {kTovik, kTovik2});
    ui->label_TovikWarningMsg->setVisible(tovik);

    // This looks at the hardware present, not at the selection: the Vond-32 buttons show as soon
    // as such a front end exists, and the standard ones as soon as any other kind does.
    const bool hasVond = all.contains(kVond32);
    bool hasOther = false;
    for (const QString& label : all)
        hasOther = hasOther || label != kVond32;
    const bool vondChecked = TakeOut(checked, {kVond32});

    ui->radio_CurVond32_Low->setVisible(hasVond);
    ui->radio_CurVond32_High->setVisible(hasVond);
    ui->radio_Frq100Hz->setVisible(hasVond);
    // Each change of the checked hardware puts Vond-32 back to Low. As the group is exclusive
    // here, checking Low also takes the check from the standard current; unchecking it leaves the
    // group empty when no other button is checked.
    SetChecked(ui->radio_CurVond32_High, false);
    SetChecked(ui->radio_CurVond32_Low, vondChecked);
    SetChecked(ui->radio_Frq100Hz, vondChecked);

    // The user's choice, else the default.
    QAbstractButton* current = mCurrGroup->button(mChosenCurrentId);
    if (!current)
        current = ui->radio_100nA;
    QAbstractButton* accuracy = mAccGroup->button(mChosenAccuracyId);
    if (!accuracy)
        accuracy = ui->radio_Medium;
    // With nothing checked the panel shows the choices that a standard front end would get. On
    // hardware with Vond-32 alone those buttons are hidden, so they are left as they are.
    if (!anyChecked) {
        if (hasOther) {
            SetChecked(ui->radio_Frq1000Hz, true);
            SetChecked(current, true);
            SetChecked(accuracy, true);
        }
    } else if (checked.isEmpty() && (tovik || vondChecked)) {
        // Only tovik and vond-32 front ends among those checked (the other
        // restricted kinds are still in the list here).
        for (QAbstractButton* b : {static_cast<QAbstractButton*>(ui->radio_Frq1000Hz),
                                   static_cast<QAbstractButton*>(ui->radio_3nA),
                                   static_cast<QAbstractButton*>(ui->radio_10nA),
                                   static_cast<QAbstractButton*>(ui->radio_30nA),
                                   static_cast<QAbstractButton*>(ui->radio_100nA)})
            SetChecked(b, false);
    } else {
        // At least one checked front end is neither tovik, tovik2 nor vond-32, so 1000 Hz applies.
        SetChecked(ui->radio_Frq1000Hz, true);
        // A current that is still checked stays. The group is empty, for instance, when the
        // selection moves from a vond-32 to a garrit2 front end: Low was unchecked above, and the
        // user's current returns, or 100 nA if none was chosen.
        if (mCurrGroup->checkedId() == -1)
            SetChecked(current, true);
    }
    // The cycle count applies to all kinds, so the accuracy group must not stay without a checked
    // button.
    if (mAccGroup->checkedId() == -1)
        SetChecked(ui->radio_Medium, true);

    for (QWidget* w : {static_cast<QWidget*>(ui->radio_Frq1000Hz), static_cast<QWidget*>(ui->radio_3nA),
                       static_cast<QWidget*>(ui->radio_10nA), static_cast<QWidget*>(ui->radio_30nA),
                       static_cast<QWidget*>(ui->radio_100nA)})
        w->setVisible(hasOther);

    // These kinds are taken out only now. The branch above needed them still in the list, so that
    // 1000 Hz is checked for them.
    const bool stim = TakeOut(checked, {kTovik2Stim, kTovik2StimHC});
    ui->label_Tovik2StimWarningMsg->setVisible(stim);
    const bool highVoltage = TakeOut(checked, {kTovik2HV});
    ui->label_Tovik2HVWarningMsg->setVisible(highVoltage);

    // One unrestricted front end in the selection is enough to keep the current selectable. The
    // fixed currents of the restricted pins are then still set by ApplyCheckedOptions.
    const bool restricted = (tovik || stim || highVoltage) && checked.isEmpty();
    ui->widget_CurrentForm->setEnabled(!restricted);
    mCurrGroup->setExclusive(!restricted);
    if (restricted) {
        // The group is no longer exclusive, so checking one button does not uncheck the others;
        // each of the four standard currents is set by hand.
        SetChecked(ui->radio_3nA, tovik);
        // The form can show one current, and 10 nA wins over 3 nA. With a tovik and a tovik2+stim
        // front end checked, both notes are visible and 10 nA is checked, while
        // ApplyCheckedOptions gives the tovik pins position 0 and the stim pins position 1.
        if (stim || highVoltage) {
            SetChecked(ui->radio_10nA, true);
            SetChecked(ui->radio_3nA, false);
        }
        SetChecked(ui->radio_30nA, false);
        SetChecked(ui->radio_100nA, false);
    }
    // The set follows the buttons while no run holds it.
    if (mChecker && mChecker->Status() == 0)
        ApplyCheckedOptions();
    // The number of enabled tests may have gone to or from zero, and the Start button depends on
    // it.
    UpdateTestControls(false);
}

void ImpedanceApp::HandleHardwareSelected(UIntList)
{
    UpdateTestControls(false);
}

void ImpedanceApp::HandleMapChanged(const ElectrodeMap* map)
{
    // The viewer changes over to the new map, which may be null, before anything else can make it
    // draw.
    mViewer->SetElectrodeMap(map);
    mTabs->setTabEnabled(1, map != nullptr);
    // The flag goes off before the stop, otherwise the timer could start the next round on a set
    // whose map has just changed.
    mContinuousActive = false;
    mChecker->Stop(true);
}

// ---------------------------------------------------------------------------
// Test runs

void ImpedanceApp::OnStartTestRun()
{
    if (!mTestSet)
        return;
    // A continuous run replaces its results round after round, so the question is left out in that
    // mode.
    if (mUnsavedResults && !mContinuous) {
        QMessageBox box;
        PrepareBox(box, QStringLiteral("Unsaved Results"),
                   QStringLiteral("There are unsaved test results.<br>Do you want to save them?"));
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        box.setDefaultButton(QMessageBox::Yes);
        const int code = CorvanePrompt::Current()->Exec(&box);
        QAbstractButton* answer = Answered(box, code);
        if (answer == box.button(QMessageBox::Yes)) {
            // Yes counts only when the file was really written. A cancelled file dialog or a
            // failed write returns here, before ClearResults could destroy the results.
            if (!PromptSaveResults(false))
                return;
        } else if (answer != box.button(QMessageBox::No)) {
            // Cancel and an unanswered box both end here, with the old results still in place.
            return;
        }
    }
    if (mClient->ProcIsDiscoverd(1))
        mClient->SetGlobalStimEnable(false, 1);
    // A click on a current button may have changed the restricted pins since the last hardware
    // change; this sets them right for the run.
    ApplyCheckedOptions();
    // The options are kept as they are at the start, so that a record saved later describes the
    // run and not buttons that have moved since.
    mRunOptions = CheckedOptions();
    mTestSet->ClearResults();
    UpdateUI();
    if (mContinuous)
        mContinuousActive = true;
    // The start time is set here as well as in OnContinuousTimer, so the second round keeps its
    // distance from the first.
    mLastRunStart = QDateTime::currentDateTime();
    mChecker->RunTests(mTestSet);
}

void ImpedanceApp::OnPauseTestRun()
{
    if (mChecker->IsPaused()) {
        mChecker->UnPause(true);
        mUi->label_PauseDetails->hide();
    } else {
        mChecker->Pause();
        mUi->label_PauseDetails->show();
    }
}

void ImpedanceApp::OnCancelTestRun()
{
    // The flag goes off before the question, because the timer goes on firing while the box is
    // open and could start another round behind it. If the user then keeps the test, the current
    // round finishes and no further one follows.
    mContinuousActive = false;
    if (mAskBeforeCancel) {
        // The run waits while the user decides, so it cannot end behind the open box.
        mChecker->Pause();
        QMessageBox box;
        PrepareBox(box, QStringLiteral("Warning"), QStringLiteral("Are you sure you want to cancel<br>the impedance test?"));
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        QPushButton* never = box.addButton(QStringLiteral("Yes (Never Ask)"), QMessageBox::YesRole);
        box.setEscapeButton(QMessageBox::No);
        const int code = CorvanePrompt::Current()->Exec(&box);
        QAbstractButton* answer = Answered(box, code);
        if (answer == never) {
            // "Never Ask" also means yes: the code goes on to the stop. WriteSettings stores the
            // flag, and the user can switch the question on again through the settings that
            // GetUserEditableSettings offers.
            mAskBeforeCancel = false;
        } else if (answer != box.button(QMessageBox::Yes)) {
            mChecker->UnPause(true);
            return;
        }
    }
    mChecker->Stop(true);
    UpdateTestControls(false);
}

void ImpedanceApp::OnContinuousTimer()
{
    // Status 2 is the one that ControlsFor shows as "Paused"; a paused round must not be replaced
    // by a new one.
    if (!mTestSet || !mContinuous || !mContinuousActive || mChecker->Status() == 2)
        return;
    const QDateTime now = QDateTime::currentDateTime();
    // The spacing is counted from start to start, not from the end of a round. A tick that comes
    // too early does nothing, and a later one starts the round.
    if (mLastRunStart.isValid() && mLastRunStart.msecsTo(now) <= ContinuousSpacingMs)
        return;
    mLastRunStart = now;
    mChecker->RunTests(mTestSet);
}

void ImpedanceApp::HandleTestRunChanged()
{
    const int status = mChecker->Status();
    // The flag is worked out anew at each change of state: the statuses 4 and 5 have results to
    // offer, and any other status, such as that of a new run, takes the flag off. Saving changes
    // no status, so a flag cleared by a save stays off until the run state changes again.
    mUnsavedResults = status == 4 || status == 5;
    UpdateUI();
}

void ImpedanceApp::HandleNewTestResults()
{
    // The viewer refreshes first, then the controls.
    mViewer->OnNewTestsResults();
    UpdateUI();
}

void ImpedanceApp::UpdateUI()
{
    // Hardware selection and options are open only when the checker holds no results. Saving is
    // not enough, since the status stays as it was; OnClearResults brings it back to 0 and opens
    // them.
    const bool idle = mChecker->Status() == 0 && !mUnsavedResults;
    mUi->widget_Selection->setEnabled(idle);
    mUi->widget_Control->setEnabled(idle);
    UpdateTestControls(false);
}

ImpedanceApp::TestControls ImpedanceApp::ControlsFor(int s, bool paused, float progress, bool continuous,
                                                     bool active, bool hold,
                                                     const std::function<int()>& enabledTests)
{
    // The result depends on the arguments alone, with no widget or member read. UpdateTestControls
    // supplies the live values and carries the answer out.
    TestControls c;
    const bool continuing = continuous && active;
    // Between two rounds the checker may be done, but an active continuous run still counts as
    // busy, so Start does not flicker on.
    const bool busy = s == 2 || s == 3 || continuing;
    // In continuous mode results can be used once the loop is off, whatever the status. In a
    // single pass they need status 4, or status 5 without hold.
    const bool results = continuous ? !active : (s == 4 || (s == 5 && !hold));
    // The tests are counted only if the answer depends on it: not while busy, nor when results
    // already allow a start. Example: status 0, single pass, no hold and 12 enabled tests enable
    // Start; with 0 tests, or the -1 for a missing set, it stays off.
    c.startEnabled = !busy && (results || (!hold && enabledTests && enabledTests() > 0));
    c.pauseText = paused ? QStringLiteral("UnPause") : QStringLiteral("Pause");
    // A continuous run cannot be paused, only cancelled. The next line keeps Cancel enabled
    // through the whole loop, because Start is off then.
    c.pauseEnabled = busy && !continuing;
    c.cancelEnabled = s == 3 || (!c.startEnabled && continuous);
    c.hidePauseDetails = s == 0 || s == 1 || s == 4 || s == 5;
    c.progressVisible = s != 0;
    // The fraction is cut, not rounded: 0.666 shows as 66.
    c.progress = int(progress * 100.0f);
    c.statusVisible = s != 3 && s != 5;
    // During a continuous run the text keeps its initial value, so the label does not report
    // "Canceled" between rounds.
    if (!continuing)
        c.statusText = QStringLiteral("[%1]").arg(s == 2   ? QStringLiteral("Paused")
                                                  : s == 1 ? QStringLiteral("NotStarted")
                                                           : QStringLiteral("Canceled"));
    c.resultsEnabled = results;
    return c;
}

void ImpedanceApp::UpdateTestControls(bool hold)
{
    ImpedanceTestSet* set = mTestSet;
    // The lambda takes the set's pointer by value and is called within ControlsFor, so it does not
    // outlive the set.
    const TestControls c = ControlsFor(mChecker->Status(), mChecker->IsPaused(), mChecker->Progress(), mContinuous,
                                       mContinuousActive, hold,
                                       [set] { return set ? set->EnabledTestCount() : -1; });
    Ui_ImpedanceApp* ui = mUi;
    ui->pushButton_Start->setEnabled(c.startEnabled);
    ui->pushButton_Pause->setText(c.pauseText);
    ui->pushButton_Pause->setEnabled(c.pauseEnabled);
    ui->pushButton_Cancel->setEnabled(c.cancelEnabled);
    // The note is only hidden here; showing it is left to OnPauseTestRun.
    if (c.hidePauseDetails)
        ui->label_PauseDetails->hide();
    ui->widget_ProgressContainer->setVisible(c.progressVisible);
    ui->progressBar->setValue(c.progress);
    ui->label_Status->setVisible(c.statusVisible);
    ui->label_Status->setText(c.statusText);
    for (QWidget* w : {ui->pushButton_Save, ui->pushButton_Append, ui->pushButton_Clipboard, ui->pushButton_Clear})
        w->setEnabled(c.resultsEnabled);
}

// ---------------------------------------------------------------------------
// Results

ImpedanceApp::RunOptions ImpedanceApp::CheckedOptions() const
{
    RunOptions o;
    o.frequency = mFreqGroup->checkedId();
    // The index the run uses: the id's two low bits.
    const int current = mCurrGroup->checkedId();
    // The test for a negative id has to come first: -1 & 3 is 3, which would put 100 nA into the
    // record when no current is checked.
    o.current = current < 0 ? -1 : current & 3;
    o.accuracy = mAccGroup->checkedId();
    return o;
}

ImpedanceApp::RunOptions ImpedanceApp::RecordOptions() const
{
    // The checker holds a run's set (status 0 before the first run and
    // after the results were cleared).
    return mChecker->Status() != 0 ? mRunOptions : CheckedOptions();
}

QString ImpedanceApp::TestRunRecord() const
{
    const QString end = QStringLiteral("\r\n");
    // Both are pointers and may be null, as when no run has completed; the header then shows "-".
    const QDate* date = mChecker->DateCompleted();
    const QTime* time = mChecker->TimeCompleted();
    const RunOptions options = RecordOptions();
    // Lines end in "\r\n" on every platform. Passing both texts to one arg call replaces %1 and %2
    // together, so nothing in the first text is taken for a place marker.
    QString record = RecordRule + end + QStringLiteral("#") + end;
    record += QStringLiteral("# [Test Date]       %1%2").arg(date ? date->toString(Qt::TextDate) : kNone, end);
    record += QStringLiteral("# [Test Time]       %1%2").arg(time ? time->toString(Qt::TextDate) : kNone, end);
    record += QStringLiteral("# [Test Frequency]  %1 (Hz)%2").arg(OptionText(FreqOpts, options.frequency), end);
    record += QStringLiteral("# [Test Current]    %1 (nA)%2").arg(OptionText(CurrOpts, options.current), end);
    record += QStringLiteral("# [Test Cycles]     %1%2").arg(OptionText(CycleOpts, options.accuracy), end);
    record += QStringLiteral("#") + end;
    if (mTestSet) {
        // The rows follow the view the user looks at: by electrode when a map is loaded and the
        // browser's view 1 is on, otherwise in the browser's pin order.
        const ElectrodeMap* map = mBrowser->ElecMap();
        const QList<unsigned int> pins = map && mBrowser->CurrentView() == 1 ? map->PinsByElec() : mBrowser->Pins();
        record += mTestSet->ToString(pins, map, QStringLiteral(" "), end, RecordRule);
    }
    return record;
}

bool ImpedanceApp::PromptSaveResults(bool append)
{
    // Without results nothing is asked and the unsaved flag keeps its value.
    if (!mTestSet || !mTestSet->HasResults(true))
        return false;
    CorvanePrompt* prompt = CorvanePrompt::Current();
    const QString start = mLastSavedPath.isEmpty() ? QDir::homePath() : mLastSavedPath;
    // The dialog's own overwrite question is switched off, because the name is not final yet:
    // "run1" may become "run1.txt", and it is that file whose existence counts. ChooseForExisting
    // asks afterwards.
    QString path = append ? prompt->OpenFileName(this, QStringLiteral("Select an existing file"), start, QString())
                          : prompt->SaveFileName(this, QStringLiteral("Enter name of file"), start, QString(),
                                                 QFileDialog::DontConfirmOverwrite);
    bool written = false;
    if (!path.isEmpty()) {
        path = WithTextSuffix(path);
        // Appending skips the question, since the user has picked an existing file. For a save,
        // ChooseForExisting may turn append on, which then selects the writing call below.
        if (append || !QFileInfo(path).isFile() || ChooseForExisting(&append)) {
            const QString record = TestRunRecord();
            // A failed attempt leaves a file that was there as it was, and
            // makes none where there was none.
            const bool existed = QFileInfo::exists(path);
            QString reason;
            written = append ? ImpedanceResultFile::Append(path, record, &reason)
                             : ImpedanceResultFile::Save(path, record, &reason);
            if (written)
                mLastSavedPath = path;
            else
                ReportNotWritten(path, reason, existed);
        }
    }
    // A cancelled or failed attempt leaves results that no file holds, also
    // after an earlier save.
    mUnsavedResults = !written;
    UpdateUI();
    return written;
}

void ImpedanceApp::ReportNotWritten(const QString& path, const QString& reason, bool existed)
{
    Log(VexaLogger::LOG_WARNING, QStringLiteral("Could not write impedance results to [%1]: %2").arg(path, reason),
        QStringLiteral("bool ImpedanceApp::PromptSaveResults(bool)"));
    QMessageBox box;
    // Path and reason are escaped because the box shows rich text: a '<' or '&' in a file name
    // would otherwise be read as markup. The single arg call also keeps a "%2" inside the path
    // from being replaced.
    PrepareBox(box, QStringLiteral("Results Not Saved"),
               QStringLiteral("The impedance results were not written to<br>%1<br>Reason: %2<br>%3")
                   .arg(path.toHtmlEscaped(), reason.toHtmlEscaped(),
                        existed ? QStringLiteral("The file was left as it was.") : QStringLiteral("No file was written.")));
    box.setStandardButtons(QMessageBox::Ok);
    CorvanePrompt::Current()->Exec(&box);
}

QString ImpedanceApp::WithTextSuffix(const QString& path)
{
    if (path.contains(QLatin1Char('.')))
        return path;
    const QString withSuffix = path + QStringLiteral(".txt");
    if (mTextSuffixMode == SuffixAlways)
        return withSuffix;
    // Any stored mode other than Always and Ask is handled like Never and keeps the name as typed.
    if (mTextSuffixMode != SuffixAsk)
        return path;
    QMessageBox box;
    PrepareBox(box, QStringLiteral("Add extension?"),
               QStringLiteral("Add extension '.txt' to the file name<br>%1?")
                   .arg(QFileInfo(path).fileName().toHtmlEscaped()));
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
    box.setDefaultButton(QMessageBox::Yes);
    QPushButton* always = box.addButton(QStringLiteral("Always"), QMessageBox::YesRole);
    QPushButton* never = box.addButton(QStringLiteral("Never"), QMessageBox::NoRole);
    // Escape gives No: the name stays as typed this once, and the mode goes on asking.
    box.setEscapeButton(QMessageBox::No);
    QAbstractButton* answer = Answered(box, CorvanePrompt::Current()->Exec(&box));
    if (answer == always)
        mTextSuffixMode = SuffixAlways;
    else if (answer == never)
        mTextSuffixMode = SuffixNever;
    // Always and Yes both add the suffix now; the difference is whether the next save asks again.
    // "run1" becomes "run1.txt" with either.
    return answer == always || answer == box.button(QMessageBox::Yes) ? withSuffix : path;
}

bool ImpedanceApp::ChooseForExisting(bool* append)
{
    QMessageBox box;
    PrepareBox(box, QStringLiteral("Warning"),
               QStringLiteral("A file with this name already exists.<br>What would you like to do?"));
    QPushButton* overwrite = box.addButton(QStringLiteral("Overwrite"), QMessageBox::AcceptRole);
    QPushButton* appendTo = box.addButton(QStringLiteral("Append"), QMessageBox::AcceptRole);
    QPushButton* cancel = box.addButton(QMessageBox::Cancel);
    // Cancel is both the default and the escape button, so neither Enter nor Escape can overwrite
    // a file by accident.
    box.setDefaultButton(cancel);
    box.setEscapeButton(cancel);
    QAbstractButton* answer = Answered(box, CorvanePrompt::Current()->Exec(&box));
    // The flag is set here but not cleared: after "Overwrite" it keeps the caller's false, and the
    // file is replaced.
    if (answer == appendTo)
        *append = true;
    return answer == overwrite || answer == appendTo;
}

void ImpedanceApp::OnSaveResults()
{
    PromptSaveResults(false);
}

void ImpedanceApp::OnAppendResults()
{
    PromptSaveResults(true);
}

void ImpedanceApp::OnCopyResults()
{
    // Copying leaves the unsaved flag alone, since the clipboard is no file: OnStartTestRun still
    // asks about the results.
    if (mTestSet)
        QGuiApplication::clipboard()->setText(TestRunRecord());
}

void ImpedanceApp::OnClearResults()
{
    if (mTestSet) {
        bool clear = true;
        if (mAskBeforeClear) {
            QMessageBox box;
            PrepareBox(box, QStringLiteral("Warning"),
                       QStringLiteral("Are you sure you want to clear<br>the impedance test results?"));
            box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
            QPushButton* never = box.addButton(QStringLiteral("Yes (Never Ask)"), QMessageBox::YesRole);
            box.setEscapeButton(QMessageBox::No);
            QAbstractButton* answer = Answered(box, CorvanePrompt::Current()->Exec(&box));
            // The first answer switches the question off and leaves clear true; an unanswered box
            // matches neither button and clears nothing.
            if (answer == never)
                mAskBeforeClear = false;
            else
                clear = answer == box.button(QMessageBox::Yes);
        }
        if (clear) {
            // The checker goes back to status 0 and the set loses its results; the flag is the
            // other half of what UpdateUI needs to open selection and options again.
            mChecker->Clear();
            mTestSet->ClearResults();
            mUnsavedResults = false;
        }
    }
    UpdateUI();
}

// ---------------------------------------------------------------------------
// Colours

void ImpedanceApp::OpenColorizationSettings()
{
    // Without an enabled pin there is nothing to colour, so no dialog opens.
    if (!mBrowser || mBrowser->EnabledPins().isEmpty())
        return;
    // One dialog at a time: a second request brings the open one to the front. It has no parent,
    // so it is deleted in ColorizationDialogClosed or by the destructor.
    if (!mColorDialog) {
        mColorDialog = new ImpedanceColorDialog(nullptr, mColors);
        connect(mColorDialog, &ImpedanceColorDialog::ColorUpdatedSignal, mViewer, &ImpedanceViewer::OnNewTestsResults);
        connect(mColorDialog, &ImpedanceColorDialog::DialogExited, this, &ImpedanceApp::ColorizationDialogClosed);
    }
    mColorDialog->show();
    mColorDialog->raise();
    mColorDialog->activateWindow();
}

void ImpedanceApp::ColorizationDialogClosed()
{
    if (!mColorDialog)
        return;
    // The dialog lives on until the event loop deletes it, and must not refresh the viewer in the
    // meantime.
    disconnect(mColorDialog, &ImpedanceColorDialog::ColorUpdatedSignal, mViewer, &ImpedanceViewer::OnNewTestsResults);
    // DialogExited comes from inside the dialog's own OK or Cancel.
    mColorDialog->deleteLater();
    // Cleared at once, so that the next request makes a new dialog and the destructor does not
    // delete this one a second time.
    mColorDialog = nullptr;
}

// ---------------------------------------------------------------------------
// Settings

void ImpedanceApp::LoadSettings(QSettings* settings)
{
    // On an early return the button states from SetupUI and the constructor's defaults stay.
    if (!settings || !mAppCore->RestoreSettings())
        return;
    RestoreGeometry(settings, DefaultSize, DefaultTopLeft);

    const int accuracy = settings->value(Key_AccRadioOpt, 1).toInt();
    const int current = settings->value(Key_CurRadioOpt, 1).toInt();
    // A choice the settings hold is the user's; their defaults are not.
    if (settings->contains(Key_AccRadioOpt) && mAccGroup->button(accuracy))
        mChosenAccuracyId = accuracy;
    // Only the ids 0 to 3 are a choice. A stored 5 or 6 from a Vond-32 selection still checks its
    // button below, but is not remembered as the user's current.
    if (settings->contains(Key_CurRadioOpt) && current >= 0 && current <= 3)
        mChosenCurrentId = current;
    mContinuous = settings->value(Key_ScanFormatRadioOpt, 0).toInt() != 0;
    // An id that names no button leaves its group as it was; no click
    // signal: the set takes the groups when it is built.
    for (const QPair<QButtonGroup*, int>& choice :
         {qMakePair(mScanGroup, mContinuous ? 1 : 0), qMakePair(mAccGroup, qMax(accuracy, 0)),
          qMakePair(mCurrGroup, qMax(current, 0))})
        if (QAbstractButton* button = choice.first->button(choice.second))
            SetChecked(button, true);

    mAskBeforeCancel = settings->value(Key_WarnOnCancel, true).toBool();
    mAskBeforeClear = settings->value(Key_WarnOnClear, true).toBool();
    mLastSavedPath = settings->value(Key_SaveDir, QDir::homePath()).toString();
    // The mode is stored as a number; see WithTextSuffix for how values other than Always and Ask
    // are treated.
    mTextSuffixMode = settings->value(Key_AutoSuffix, int(SuffixAsk)).toInt();

    ImpedanceColor::ZoneSettings& saved = mColors.saved;
    saved.greenZone = settings->value(Key_GreenZone, 0).toInt();
    saved.yellowZone = settings->value(Key_YellowZone, 50).toInt();
    saved.redZone = settings->value(Key_RedZone, 100).toInt();
    saved.blackZone = settings->value(Key_BlackZone, 1000).toInt();
    // Stored, but every start begins with the zones of this program on.
    saved.overrideColor = false;
    saved.enableColorization = true;
    // Both copies start out equal; the viewers and the colour dialog were given the whole record.
    mColors.current = saved;
}

void ImpedanceApp::WriteSettings(QSettings* settings)
{
    if (!settings)
        return;
    // A group without a checked button has id -1 and is stored as 0, the group's first button.
    settings->setValue(Key_AccRadioOpt, qMax(mAccGroup->checkedId(), 0));
    settings->setValue(Key_CurRadioOpt, qMax(mCurrGroup->checkedId(), 0));
    settings->setValue(Key_ScanFormatRadioOpt, qMax(mScanGroup->checkedId(), 0));
    settings->setValue(Key_WarnOnCancel, mAskBeforeCancel);
    settings->setValue(Key_WarnOnClear, mAskBeforeClear);
    settings->setValue(Key_SaveDir, mLastSavedPath.isEmpty() ? QDir::homePath() : mLastSavedPath);
    settings->setValue(Key_AutoSuffix, mTextSuffixMode);
    const ImpedanceColor::ZoneSettings& saved = mColors.saved;
    settings->setValue(Key_GreenZone, saved.greenZone);
    settings->setValue(Key_YellowZone, saved.yellowZone);
    settings->setValue(Key_RedZone, saved.redZone);
    settings->setValue(Key_BlackZone, saved.blackZone);
    settings->setValue(Key_OverrideColorization, saved.overrideColor ? 1 : 0);
    settings->setValue(Key_EnableColorization, saved.enableColorization ? 1 : 0);
    // The browser's settings go under the group that InitControls reads at the next start.
    if (mBrowser)
        AddSettingsGrp(settings, mBrowser->Settings(), Grp_HwViewSettings);
}

void ImpedanceApp::GetUserEditableSettings(QMultiMap<QString, SettingDesc>& settings)
{
    // Qt's own name for the type, "bool", tells the settings dialog what kind of value to edit.
    // The keys are those of WriteSettings, so both ways reach the same stored value.
    const QString boolType = QString::fromLatin1(QVariant(true).typeName());
    settings.insert(Key_WarnOnCancel, SettingDesc(Key_WarnOnCancel, tr("Show Warning When Canceling Impedance Test"),
                                                  boolType, QList<QVariant>(), QStringList()));
    settings.insert(Key_WarnOnClear,
                    SettingDesc(Key_WarnOnClear, tr("Show Warning When Clearing Impedance Test Results"), boolType,
                                QList<QVariant>(), QStringList()));
}

void ImpedanceApp::UpdateUserEditableSettings()
{
    if (!mSettings)
        return;
    // The present value serves as the default, so a key missing from the settings changes nothing.
    mAskBeforeCancel = mSettings->value(Key_WarnOnCancel, mAskBeforeCancel).toBool();
    mAskBeforeClear = mSettings->value(Key_WarnOnClear, mAskBeforeClear).toBool();
}
