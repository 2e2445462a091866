/*
 * Shows the filtered stream and the spike stream of one source side by side, with a channel
 * picker, a tool strip and a shared voltage range. The constructor stops early when there are no
 * spike signals; otherwise it settles on a showable channel or ends the program, and then sets up
 * the form, the slots and the timer. Slots and mouse events mostly record what is wanted, and
 * OnAnimate carries it out on a later tick: rebuild the views, draw, then resize. The two views
 * are kept as a pair: when one is missing, both are dropped. Display ranges and persist counts
 * live in maps, so they outlast the views.
 */
#include "Wavelens.h"

#include "ui_Wavelens.h"

#include "AbstractCorvaneProcess.h"
#include "BatteryIndicator.h"
#include "ChannelCombo.h"
#include "CorvaneAppCore.h"
#include "CorvaneAppMessages.h"
#include "CorvaneColorScheme.h"
#include "CorvaneConstants.h"
#include "CorvanePrompt.h"
#include "EventSignalView.h"
#include "MultiViewWidget.h"
#include "QSVurizThresholdControl.h"
#include "SignalFocusRecord.h"
#include "SpikeViewerChannel.h"
#include "VexaClient.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaSignalMetadata.h"
#include "VexaSignalSet.h"
#include "VoltageSignalView.h"

#include <QComboBox>
#include <QDateTime>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QSettings>

#include <algorithm>
#include <cstdlib>

const QString Wavelens::KEY_ShowNoSpikeWarning = QStringLiteral("KEY_ShowNoSpikeWarning");
const QString Wavelens::DisplayName = QStringLiteral("Wave Lens");
const QString Wavelens::NoSignalsText = QStringLiteral("There are no channels for Wave Lens to display");
// These two calls run during static initialisation, so the called functions must not depend on
// globals of other source files that may not be constructed yet.
const QString Wavelens::WarningTitle = SpikeViewerChannel::WarningTitle();
const QString Wavelens::WarningText = SpikeViewerChannel::WarningText();
// UpdateViews compares both labels with a signal's mTypeLabel, and the constructor filters the
// picker's set by them, so a change here affects both places.
const QString Wavelens::SpikeTypeLabel = QString::fromLatin1(QSS_StreamLabel_VurizSpike);
const QString Wavelens::SpikeFiltTypeLabel = QString::fromLatin1(QSS_StreamLabel_VurizSpikePreview);
// Pixels for the splitter's sections from the left: four groups of controls, the end section that
// soaks up spare width, and the gauges. FitToolBar and UpdateToolBar build their size lists in
// this same order.
const QList<int> Wavelens::InitialToolBarWidths = {130, 175, 110, 445, 1, 60};

namespace {

const QString kSignalKey = QStringLiteral("SIGNAL_GUID=");
const QString kSourceKey = QStringLiteral("SOURCE_PROPERTY_GUID=");
constexpr int kStartupFailureStatus = 1;

// Highest index into VoltRanges, used as the upper bound for clamping and searching. The list must
// hold at least one entry: an empty one would give -1.
int LastRangeIdx()
{
    return Corvane::VoltRanges.size() - 1;
}

} // namespace

// ---------------------------------------------------------------------------
// Construction and destruction

Wavelens::Wavelens(QString name, QString path, QStringList args, quint64 pid, QWidget* parent)
    : AbstractCorvaneWindowApp(name, path, args, pid, parent)
{
    // The picker comes first because the views widget is built on the picker's signal set. The
    // destructor takes the two down in the opposite order.
    mChannelCombo = new ChannelCombo(Client(), nullptr, true, nullptr);
    mMultiView = new MultiViewWidget(Client(), mChannelCombo->SignalSet(), false, this, CorvaneColorScheme(),
                                     QMap<QString, QVariant>());
    ui = new Ui_Wavelens;
    ui->setupUi(this);
    VexaSignalSet* set = mChannelCombo->SignalSet();
    // Tested before the filters below are added. With no spike signal the constructor ends here:
    // the form exists, but nothing is connected and the timer never starts, so no tick runs.
    mSignalsAvailable = !set->SpikeSignals().isEmpty();
    if (!mSignalsAvailable)
        return;
    InitBase();

    // The filters go in before Update(true), so that the picker is filled from the narrowed set.
    // The fallback to the first entry further down relies on that list.
    set->SetModTypeFilterMode(VexaSignalSet::FilterInclude);
    set->AddModTypeFilter(ProcessingModuleType);
    set->SetStreamLabelFilterMode(VexaSignalSet::FilterInclude);
    set->AddStreamLabelFilter(SpikeTypeLabel);
    set->AddStreamLabelFilter(SpikeFiltTypeLabel);
    mChannelCombo->SetStreamExclusionFlags(StreamExclusionFlags);
    mChannelCombo->Update(true);

    mSignalsAvailable = ProcessStartupArgs(args);
    QComboBox* combo = mChannelCombo->Combo();
    QString firstChannel;
    // The arguments were good or absent, but the picker does not list the source: its first entry
    // is taken and must pass the same test as a named channel. Only this path fills firstChannel,
    // and that text decides whether EndAtStart shows a box.
    if (mSignalsAvailable && !mChannelCombo->HasChannel(mSourcePropGUID) && combo && combo->count() > 0) {
        mChannelCombo->OnComboIdxChng(0);
        mSourcePropGUID = mChannelCombo->SelectedChannel();
        mSignalsAvailable = ExpectedSignalsExist(mSourcePropGUID);
        firstChannel = combo->currentText();
    }
    if (!mSignalsAvailable)
        EndAtStart(firstChannel);

    mMultiView->SetViewsHaveDataControls(true);
    SetupUI();
    // Joined only after the startup choice, so the selections made above do not reach
    // OnChannelChanged, which could open its warning during construction.
    Connect();
    // Loaded before the timer starts, so that the first tick already knows whether the user has
    // turned the spike warning off.
    LoadSettings(AppSettings());
    mAnimateTimer.start(AnimateIntervalMs);
}

Wavelens::~Wavelens()
{
    // No tick may run while the views are being taken down, so the timer stops first. Deleting a
    // widget explicitly also removes it from its Qt parent, so the base class does not delete it a
    // second time. The gauges are still null after an early end of the constructor, and deleting
    // null does nothing.
    mAnimateTimer.stop();
    WriteSettings(AppSettings());
    delete mBatteryInternal;
    delete mBatteryExternal;
    delete ui;
    // The panel's views refer to the picker's set: they go first. The
    // events of its own destruction find no views widget here: it is no
    // longer one by then.
    MultiViewWidget* views = mMultiView;
    mMultiView = nullptr;
    delete views;
    delete mChannelCombo;
}

void Wavelens::EndAtStart(const QString& firstChannel)
{
    // Started without a channel (from the applications page), on a first
    // channel whose spike data is off: without a word the user would not
    // know why nothing showed. A channel named by the arguments came from a
    // program that warned already.
    if (!firstChannel.isEmpty()) {
        QMessageBox box;
        SpikeViewerChannel::SetUpWarning(&box);
        // The three texts go in through one arg call, which replaces all markers in a single pass:
        // a percent sign in a channel name is not taken for a marker.
        box.setInformativeText(QStringLiteral("%1: %2 has no channel to show and closes.\n\n%3")
                                   .arg(firstChannel, DisplayName, SpikeViewerChannel::WarningWhere()));
        box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
        CorvanePrompt::Current()->Exec(&box);
    }
    // A close of its own, not a crash: the main program frees the slot at
    // once, and the log's client goes, so that the next program started in
    // this slot gets a log file of its own.
    AppCore()->PublishClosing(CorvaneAppMessages::Closed, QString());
    VexaLogger::CloseLog(quint8(gAppID));
    // This does not return, so the constructor never goes on to build the form without a showable
    // channel. It does not unwind either: the destructor is not run and no settings are written.
    std::exit(kStartupFailureStatus);
}

// Reads the two keys in any order. With SIGNAL_GUID=7 and SOURCE_PROPERTY_GUID=12, mSignalGUID
// becomes 7, mSourcePropGUID becomes 12, and the result is whether source 12 can be shown. One key
// without the other gives false.
bool Wavelens::ProcessStartupArgs(QStringList args)
{
    bool signalKeySeen = false;
    bool sourceKeySeen = false;
    bool signalParsed = false;
    bool sourceParsed = false;
    bool channelShowable = false;
    for (int i = 0; i < args.size(); ++i) {
        const QString& arg = args.at(i);
        if (!arg.contains(QLatin1Char('=')))
            continue;
        const QStringList parts = arg.split(QLatin1Char('='));
        if (parts.size() != 2)
            VexaLogger::Log(int(gAppID), VexaLogger::LOG_ERROR,
                            QStringLiteral("Wavelens argument [%1] : [%2] is malformed").arg(i + 1).arg(arg),
                            QStringLiteral("bool Wavelens::ProcessStartupArgs(QStringList)"), false);
        // The argument holds at least one equals sign, so there is a second part, though it may be
        // empty. Empty or non-numeric text makes toUInt return 0 and clear the parsed flag, which
        // fails the final test.
        const QString value = parts.value(1);
        if (arg.contains(kSignalKey)) {
            mSignalGUID = value.toUInt(&signalParsed, 10);
            signalKeySeen = true;
        }
        if (arg.contains(kSourceKey)) {
            mSourcePropGUID = value.toUInt(&sourceParsed, 10);
            sourceKeySeen = true;
            mChannelCombo->SelectChannel(mSourcePropGUID);
        }
        if (sourceParsed)
            channelShowable = ExpectedSignalsExist(mSourcePropGUID);
    }
    // Neither key is a normal start without a channel, not an error: the constructor then chooses
    // one from the picker.
    if (!signalKeySeen && !sourceKeySeen)
        return true;
    return signalParsed && sourceParsed && channelShowable;
}

bool Wavelens::ExpectedSignalsExist(quint32 sourcePropGUID) const
{
    return SpikeViewerChannel::Showable(mChannelCombo->SignalSet(), sourcePropGUID);
}

// ---------------------------------------------------------------------------
// Form and connections

void Wavelens::SetupUI()
{
    // The tool strip is set up while there are no views yet, so its view groups start out empty;
    // UpdateViews fills them once a pair exists.
    SetupMenu();
    SetupToolBar();
    SetupNetworkBrowser();
    SetupMainView();
    setAttribute(Qt::WA_MouseTracking);
    // Both gauges sit in the same form widget. The test keeps a repeated call from adding a second
    // pair.
    if (!mBatteryInternal) {
        mBatteryInternal = new BatteryIndicator(Client(), ui->widget_PowerMeter, BatteryPollMs, false, 1.0f);
        mBatteryExternal = new BatteryIndicator(Client(), ui->widget_PowerMeter, BatteryPollMs, true, 1.0f);
    }
}

void Wavelens::SetupMenu()
{
    SetupMenuBase(ui->menuBar);
}

void Wavelens::SetupToolBar()
{
    UpdateViewCtrls();
    // The views' sections are empty until the first views come: they start
    // wide enough to show their tool bars, and the end section takes the
    // window's changes of width.
    // A section narrows below its contents' own minimum (at 6 px they
    // hide), so the tool bars never hold the window wider than it is.
    QSplitter* strip = ui->spltr_ToolBar;
    for (int i = 0; i < strip->count(); ++i) {
        strip->widget(i)->setMinimumWidth(1);
        strip->setStretchFactor(i, i == EndSection ? 1 : 0);
    }
    strip->setSizes(InitialToolBarWidths);
}

void Wavelens::SetupNetworkBrowser()
{
    if (QComboBox* combo = mChannelCombo->Combo())
        combo->setMaximumHeight(22);
    mChannelCombo->setMinimumHeight(26);
    // Stretches can only be inserted into a box layout, so the form must keep one on this widget.
    // An item taken out belongs to the caller, hence the delete; the stretches on both sides then
    // centre the picker.
    QBoxLayout* row = qobject_cast<QBoxLayout*>(ui->widget_ChannelComboBox->layout());
    delete row->takeAt(0);
    row->insertStretch(0);
    row->insertWidget(1, mChannelCombo, 0);
    row->insertStretch(2);
}

void Wavelens::SetupMainView()
{
    mMultiView->setFocusPolicy(Qt::StrongFocus);
    mMultiView->SetMouseTracking(true);
    mMultiView->installEventFilter(this);
    mMultiView->panel.mArrangeShape = MultiViewGlPanel::ArrangeOneRow;
    mMultiView->panel.mArrangeSizeMode = MultiViewGlPanel::ArrangeWeightedWidths;
    // The style sheet below selects by this object name, so the two strings have to change
    // together.
    mMultiView->setObjectName(QStringLiteral("widget_MultiViewWidget"));
    mMultiView->setMinimumSize(300, 50);
    mMultiView->setStyleSheet(QStringLiteral("QWidget#widget_MultiViewWidget { }"));
    mMultiView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    // Deleting a layout item does not delete a widget it stood for; this only makes room.
    // addWidget then moves the views widget under the form's container.
    QLayout* area = ui->widget_WavelensMainViewContainer->layout();
    while (area->count() > 0)
        delete area->takeAt(0);
    area->addWidget(mMultiView);
}

void Wavelens::Connect()
{
    connect(ui->spltr_ToolBar, &QSplitter::splitterMoved, this, &Wavelens::OnToolBarSliderMoved);
    connect(ui->spltr_Main, &QSplitter::splitterMoved, this, &Wavelens::OnMainSplitterMoved);
    connect(mChannelCombo, &ChannelCombo::ChannelChanged, this, &Wavelens::OnChannelChanged);
    connect(ui->cbx_Track, &QCheckBox::stateChanged, this, &Wavelens::OnTrackFocusChanged);
    connect(ui->btn_DecrRange, &QPushButton::clicked, this, &Wavelens::OnDecreaseDisplayRange);
    connect(ui->btn_IncrRange, &QPushButton::clicked, this, &Wavelens::OnIncreaseDisplayRange);
    connect(&mAnimateTimer, &QTimer::timeout, this, &Wavelens::OnAnimate);
}

void Wavelens::UpdateViewCtrls()
{
    for (QWidget* container : {ui->widget_WavelensScrollSpeedControlsContainer,
                               ui->widget_WavelensWidgetControlsToolbarContainer}) {
        QLayout* row = container->layout();
        while (row->count() > 0)
            row->takeAt(0);
    }
    // A view's tool bar is a widget of its own, never shown until placed:
    // shown here, or the strip stays empty.
    const auto place = [](QWidget* container, QWidget* bar) {
        container->layout()->addWidget(bar);
        bar->show();
    };
    if (mSpkFiltView)
        place(ui->widget_WavelensScrollSpeedControlsContainer, mSpkFiltView->ToolBar(SignalView::ViewControls));
    // Combining two enumerators with the or operator yields an integer, so the result has to be
    // cast back. The spike view shows view and data controls in one bar, the filtered view only
    // its view controls.
    if (mSpkView)
        place(ui->widget_WavelensWidgetControlsToolbarContainer,
              mSpkView->ToolBar(SignalView::ControlClass(SignalView::ViewControls | SignalView::DataControls)));
    // The groups' widths follow what they now hold.
    FitToolBar();
    // FitToolBar only sets widths; this call turns them into shown or hidden groups, so it has to
    // come second.
    UpdateToolBar();
}

void Wavelens::UpdateWindowTitle()
{
    setWindowTitle(QStringLiteral("Wave Lens - %1").arg(mChannelCombo->SignalSet()->SourceLabel(mSourcePropGUID)));
}

QList<int> Wavelens::ToolBarNeeds() const
{
    QSplitter* strip = ui->spltr_ToolBar;
    // Entry i must be the contents of splitter section i. UpdateToolBar holds the same list, and
    // the two must stay in step.
    QWidget* const contents[] = {ui->widget_SignalSelectorContainer, ui->widget_WavelensScrollSpeedControlsContainer,
                                 ui->widget_WavelensDualViewControls,
                                 ui->widget_WavelensWidgetControlsToolbarContainer};
    QList<int> needs;
    for (int i = 0; i < int(sizeof(contents) / sizeof(contents[0])) && i < strip->count(); ++i) {
        const QMargins m = strip->widget(i)->layout() ? strip->widget(i)->layout()->contentsMargins() : QMargins();
        // The width the group's controls ask for (a view's tool bar asks for
        // less as its minimum than its buttons take), at least a minimum set
        // on it; also while it is hidden.
        needs << qMax(contents[i]->minimumWidth(), contents[i]->sizeHint().width()) + m.left() + m.right();
    }
    return needs;
}

void Wavelens::FitToolBar()
{
    QSplitter* strip = ui->spltr_ToolBar;
    QList<int> sizes = strip->sizes();
    // Stored before the early return as well: OnAnimate compares it with fresh needs to notice
    // that a group's controls have changed their size.
    mFittedNeeds = ToolBarNeeds();
    const int sections = mFittedNeeds.size();
    if (sizes.size() < sections + 2 || strip->width() <= 0)
        return;
    // Each group whole or shut: from the left, a group gets the width its
    // controls need while the strip has it; the groups after one that does
    // not fit are shut, their contents hidden (a squeezed group drew its
    // controls over one another, or pushed them past its edge).
    const int handles = (strip->count() - 1) * strip->handleWidth();
    QWidget* gaugeSection = strip->widget(sections + 1);
    const int gauges = qMax(gaugeSection->minimumWidth(), gaugeSection->minimumSizeHint().width());
    // The 1 is the end section's least width. Example: a strip of 700 with handles taking 25 and
    // gauges 60 leaves a room of 614.
    int room = strip->width() - handles - gauges - 1;
    QList<int> fitted;
    bool shut = false;
    for (int i = 0; i < sections; ++i) {
        // Once set, this stays set, so a narrow group never appears to the right of one that did
        // not fit. With needs 130, 175, 110 and 445 and a room of 614, the first three leave 199
        // and the fourth is shut.
        shut = shut || mFittedNeeds.at(i) > room;
        fitted << (shut ? 0 : mFittedNeeds.at(i));
        room -= fitted.last();
    }
    // What is left widens the last group shown; the end section keeps 1.
    for (int i = sections - 1; i >= 0; --i)
        if (fitted.at(i) > 0) {
            // In that example the third group grows from 110 to 309. The sections 130, 175, 309,
            // 0, 1 and 60 add up to 675, which with the handles is exactly 700.
            fitted[i] += room;
            room = 0;
            break;
        }
    fitted << qMax(1, room + 1) << gauges;
    if (fitted == sizes)
        return;
    // No return may be placed between here and the connect below, or later drags of the handles
    // would go unnoticed.
    disconnect(strip, &QSplitter::splitterMoved, this, &Wavelens::OnToolBarSliderMoved);
    strip->setSizes(fitted);
    connect(strip, &QSplitter::splitterMoved, this, &Wavelens::OnToolBarSliderMoved);
}

void Wavelens::UpdateToolBar()
{
    const QList<int> sizes = ui->spltr_ToolBar->sizes();
    QWidget* const contents[] = {ui->widget_SignalSelectorContainer, ui->widget_WavelensScrollSpeedControlsContainer,
                                 ui->widget_WavelensDualViewControls,
                                 ui->widget_WavelensWidgetControlsToolbarContainer};
    constexpr int sections = int(sizeof(contents) / sizeof(contents[0]));
    if (sizes.size() < sections)
        return;
    // The test is strictly greater, so a section of exactly HiddenSectionPx stays hidden. That
    // lets the code below raise shut sections to this width without showing their controls.
    for (int i = 0; i < sections; ++i)
        contents[i]->setVisible(sizes.at(i) > HiddenSectionPx);
    if (sizes.at(0) > HiddenSectionPx)
        return;
    disconnect(ui->spltr_ToolBar, &QSplitter::splitterMoved, this, &Wavelens::OnToolBarSliderMoved);
    // Example with a strip of 700, handles 25 and gauges 60: sections 0, 175, 110 and 329 become
    // 6, 175, 110 and 329, together 620. With 1 for the end section that is 6 too many, so the
    // widest drops to 323 and the total fits again.
    QList<int> reset;
    int used = 0;
    for (int i = 0; i < sections; ++i) {
        reset << qMax(sizes.at(i), HiddenSectionPx);
        used += reset.last();
    }
    // The gauges keep their width and the end section takes the rest; when
    // no rest is left the widest of the four gives way, so that the
    // splitter squeezes none below 6 px.
    QSplitter* strip = ui->spltr_ToolBar;
    // Gives 0 when the splitter has no such section, where at() would fail.
    const int gauges = sizes.value(sections + 1);
    const int handles = (strip->count() - 1) * strip->handleWidth();
    const int excess = used + 1 + gauges + handles - strip->width();
    if (excess > 0) {
        const int widest = int(std::max_element(reset.begin(), reset.end()) - reset.begin());
        used -= reset.at(widest);
        reset[widest] = qMax(HiddenSectionPx, reset.at(widest) - excess);
        used += reset.at(widest);
    }
    reset << qMax(1, strip->width() - used - gauges - handles) << gauges;
    strip->setSizes(reset);
    connect(ui->spltr_ToolBar, &QSplitter::splitterMoved, this, &Wavelens::OnToolBarSliderMoved);
}

// ---------------------------------------------------------------------------
// Slots

void Wavelens::OnChannelChanged(quint32 sourcePropGUID)
{
    if (ExpectedSignalsExist(sourcePropGUID)) {
        // Only noted here; the next tick rebuilds the views. Repeated choices between two ticks
        // therefore cost a single rebuild.
        mSourcePropGUID = sourcePropGUID;
        mViewsNeedUpdate = true;
        return;
    }
    // The picker already shows the refused channel, so it is set back to the one on display before
    // the warning opens.
    mChannelCombo->SelectChannel(mSourcePropGUID);
    NoSpikeWarning();
}

// A drag does not go through FitToolBar, so the user's widths stand until the window's width or
// the needs of the controls change.
void Wavelens::OnToolBarSliderMoved(int, int)
{
    UpdateToolBar();
}

void Wavelens::OnMainSplitterMoved(int pos, int)
{
    ui->widget_WavelensToolBar->setVisible(pos != 0);
}

void Wavelens::OnTrackFocusChanged(int state)
{
    // While tracking is on, the ticks take the channel from the focus record and would override a
    // choice made by hand.
    mChannelCombo->setEnabled(state != Qt::Checked);
}

void Wavelens::OnDecreaseDisplayRange()
{
    StepDisplayRange(-1);
}

void Wavelens::OnIncreaseDisplayRange()
{
    StepDisplayRange(1);
}

void Wavelens::StepDisplayRange(int step)
{
    if (!ViewsExist())
        return;
    const auto stored = mDisplayRangeIdx.constFind(mSourcePropGUID);
    // Without a stored index: 1 going up, 0 going down.
    const int idx = stored == mDisplayRangeIdx.constEnd() ? qMax(0, step) : *stored + step;
    // The clamp makes a step past either end stay at that end: index 0 going down gives -1, then
    // 0. SetDisplayRange may answer with a higher index than asked, and that answer is what gets
    // stored.
    mDisplayRangeIdx[mSourcePropGUID] = SetDisplayRange(qBound(0, idx, LastRangeIdx()));
}

void Wavelens::OnSpikeSortingEnabled(int)
{
}

// ---------------------------------------------------------------------------
// The animation tick

void Wavelens::OnAnimate()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // Runs before the rebuild below, so that a newly focused channel is shown within the same
    // tick.
    if (ui->cbx_Track->isChecked())
        TrackCorvaneFocus();
    // Catches both a resized window and controls that now ask for another width, without handling
    // resize events.
    if (width() != mLastWindowWidth || ToolBarNeeds() != mFittedNeeds) {
        FitToolBar();
        UpdateToolBar();
        mLastWindowWidth = width();
    }
    if (mViewsNeedUpdate) {
        UpdateViews();
        mViewsNeedUpdate = false;
        // A drag measures from the old filtered view's width, which means nothing for the new
        // pair.
        mSplitDragging = false;
    }
    mMultiView->Update(false);
    // A lone view is not kept: clearing resets both pointers, so the resize below and the mouse
    // handling find no pair.
    if (mMultiView->panel.ViewList().size() < 2)
        ClearViews();
    // Done once, when the window is visible and SplitDelayMs has passed since the program's start,
    // so that a later split by the user is not undone. A width of 900 gives 300 for the filtered
    // view and 601 for the spike view.
    if (!mViewsSized && isVisible() && now - AppCore()->AppStartUTC() >= SplitDelayMs) {
        mFiltViewWidth = width() / 3;
        mSpkViewWidth = width() - mFiltViewWidth + 1;
        mViewResizePending = true;
        mViewsSized = true;
    }
    // The request stays pending while there are no views, so it takes effect on the first tick
    // that has them.
    if (ViewsExist() && mViewResizePending) {
        ResizeViews(false);
        mViewResizePending = false;
    }
}

void Wavelens::Update()
{
    mChannelCombo->Update(false);
}

void Wavelens::TrackCorvaneFocus()
{
    SignalFocusRecord record;
    // A record being rewritten reads as no focus: nothing changes.
    if (!record.Read(Client()))
        return;
    const quint32 focused = record.SourceGUID();
    if (focused == mSourcePropGUID)
        return;
    if (ExpectedSignalsExist(focused)) {
        mSourcePropGUID = focused;
        mChannelCombo->SelectChannel(focused);
        mViewsNeedUpdate = true;
    } else if (!mWarningQueued) {
        // Opened from the event loop, not from inside the animation tick:
        // a timer does not fire while its own slot runs, so a box opened
        // here would stop the drawing until it closed. A tick after the
        // box closes finds the same focus and opens it again.
        mWarningQueued = true;
        // Passing this window as context drops the queued call if the window is destroyed first.
        // mWarningQueued falls only after the box has closed, so ticks that run behind the open
        // box do not queue another.
        QMetaObject::invokeMethod(
            this,
            [this] {
                NoSpikeWarning();
                mWarningQueued = false;
            },
            Qt::QueuedConnection);
    }
}

void Wavelens::GrabCorvaneFocus()
{
    if (ViewsExist())
        AppCore()->RequestCorvaneFocus(mSpkView->Metadata()->mGUID, mSpkView->Metadata()->mSourceGUID);
}

void Wavelens::NoSpikeWarning()
{
    if (!mShowNoSpikeWarning)
        return;
    QMessageBox box(this);
    SpikeViewerChannel::SetUpWarning(&box);
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    // Both buttons have the same role, so a role could not tell them apart; the answer is matched
    // against the button pointers instead. Ignore silences the warning from then on, and
    // WriteSettings keeps that choice.
    QPushButton* ignore = box.addButton(QStringLiteral("Ignore"), QMessageBox::AcceptRole);
    const int code = CorvanePrompt::Current()->Exec(&box);
    if (CorvanePrompt::Chosen(box, code, {ok, ignore}) == ignore)
        mShowNoSpikeWarning = false;
}

// ---------------------------------------------------------------------------
// The views

void Wavelens::UpdateViews()
{
    VexaSignalSet* set = mChannelCombo->SignalSet();
    const QList<VexaSignalMetadata*> sigs = set->SignalsFromSource(mSourcePropGUID);
    if (sigs.size() < 2)
        return;
    // Read before ClearViews drops the old view, so that a change of channel keeps the user's
    // split. Without an old view, a window 900 wide gives 550 and 350.
    mFiltViewWidth = mSpkFiltView ? mSpkFiltView->width() : int(width() / 3.0 + 250.0);
    mSpkViewWidth = width() - mFiltViewWidth;
    mViewResizePending = true;
    ClearViews();

    const VexaSignalMetadata* filtered = nullptr;
    const VexaSignalMetadata* spike = nullptr;
    // Unpublished signals are passed over. If several published ones carry the same label, the
    // last one is used.
    for (const VexaSignalMetadata* md : sigs) {
        if (!md->mPublished)
            continue;
        if (md->mTypeLabel == SpikeFiltTypeLabel)
            filtered = md;
        if (md->mTypeLabel == SpikeTypeLabel)
            spike = md;
    }
    MultiViewGlPanel& panel = mMultiView->panel;
    if (filtered && spike) {
        // The filtered view is added first because it is the left one: ResizeViews and the border
        // test in eventFilter both assume this. A view of another type makes the cast null, and
        // the pair is given up below.
        mSpkFiltView = dynamic_cast<VoltageSignalView*>(panel.AddView(filtered));
        mSpkView = dynamic_cast<EventSignalView*>(panel.AddView(spike));
    }
    if (ViewsExist()) {
        mSpkView->EnableToolBar();
        for (SignalView* view : {static_cast<SignalView*>(mSpkFiltView), static_cast<SignalView*>(mSpkView)}) {
            view->SetFocusFlags(1);
            view->SetHighlightFlags(0);
            view->SetMouseTracking(true);
            view->SetDefaultDecorations(0x1f);
            view->SetViewControlsVisible(true);
            view->SetDataControlsVisible(true);
        }
        // ClearViews saved this under the spike signal's GUID, so a channel that comes back gets
        // its former count.
        const auto persist = mPersistCounts.constFind(spike->mGUID);
        if (persist != mPersistCounts.constEnd())
            mSpkView->SetPersistCount(*persist);
        connect(mSpkView, &EventSignalView::SpikeSortingEnabled, this, &Wavelens::OnSpikeSortingEnabled);
        ResizeViews(true);
    }
    // Removes a half that may have been added without its partner. Everything after this point
    // uses both views without testing them again.
    if (!ViewsExist()) {
        ClearViews();
        return;
    }
    // Index 0 counts as no choice, whether nothing was stored or the narrowest range was: the
    // range is then fitted to the signals anew.
    const int stored = mDisplayRangeIdx.value(mSourcePropGUID, 0);
    mDisplayRangeIdx[mSourcePropGUID] = stored != 0 ? SetDisplayRange(stored) : AdjustDisplayRange();
    UpdateViewCtrls();
    UpdateWindowTitle();
    GrabCorvaneFocus();
    auto* filtThresh = dynamic_cast<QSVurizThresholdControl*>(mSpkFiltView->ThreshCtrl());
    auto* spkThresh = dynamic_cast<QSVurizThresholdControl*>(mSpkView->ThreshCtrl());
    if (filtThresh && spkThresh)
        filtThresh->AddSynchronizedControl(spkThresh);
}

void Wavelens::ClearViews()
{
    // Has to be read before the panel drops its views, which is also when the two pointers below
    // stop being valid.
    if (mSpkView)
        mPersistCounts[mSpkView->Metadata()->mGUID] = mSpkView->PersistCount();
    mMultiView->panel.ClearViews();
    mSpkFiltView = nullptr;
    mSpkView = nullptr;
}

void Wavelens::ResizeViews(bool force)
{
    if (!ViewsExist())
        return;
    // A filtered width of 0 means none has been set, so by itself it does not count as a
    // difference. Force is for new views, which must be placed even when their widths already
    // match.
    const bool due = (mFiltViewWidth != 0 && mFiltViewWidth != mSpkFiltView->width()) || force ||
                     mSpkView->width() != mSpkViewWidth;
    if (!due)
        return;
    const QRect filt = mSpkFiltView->geometry();
    QRect left(filt.left(), filt.top(), mFiltViewWidth, filt.height());
    const QRect spk = mSpkView->geometry();
    // The right view starts where the left one ends, not at its own old position: with the left
    // view at 0 and 300 wide, it starts at 300.
    QRect right(filt.left() + mFiltViewWidth, spk.top(), mSpkViewWidth, spk.height());
    mMultiView->panel.SetViewGeometry(mSpkFiltView, left);
    mMultiView->panel.SetViewGeometry(mSpkView, right);
}

// ---------------------------------------------------------------------------
// Display range

int Wavelens::SetDisplayRange(int idx)
{
    const QList<int>& ranges = Corvane::VoltRanges;
    // An index outside the list selects the last range instead of failing.
    if (idx < 0 || idx > LastRangeIdx())
        idx = LastRangeIdx();
    const float needed = qMax(mSpkFiltView->RequiredDisplayRng(), mSpkView->RequiredDisplayRng());
    // Relies on VoltRanges being in ascending order. If it held 50, 100, 200 and 500, and the
    // views needed 150, index 1 would move up to 2. The loop stops at the last range even if that
    // is still too narrow.
    while (float(ranges.at(idx)) < needed && idx < LastRangeIdx())
        ++idx;
    const float value = float(ranges.at(idx));
    const bool filtValid = mSpkFiltView->DisplayRngIsValid(value);
    const bool spkValid = mSpkView->DisplayRngIsValid(value);
    // An index above the stored one is applied without asking the views; the same or a lower one
    // needs the agreement of both, so that they never show different ranges.
    if (idx > mDisplayRangeIdx.value(mSourcePropGUID, 0) || (filtValid && spkValid)) {
        mSpkFiltView->SetDisplayRng(value);
        mSpkView->SetDisplayRng(value);
        ui->label_SpikeViewVoltageRange->setText(QStringLiteral("+/- %1 uV").arg(double(value), 0, 'f', 0));
        ui->label_SpikeViewVoltageRange->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        mDisplayRangeIdx[mSourcePropGUID] = idx;
    }
    return idx;
}

int Wavelens::AdjustDisplayRange()
{
    if (!ViewsExist())
        return -1;
    // DefaultRangeUv is the floor, so small signals do not get a tighter range than that. The
    // first entry that is wide enough wins, and the last one stands in when none is.
    const float needed =
        qMax(float(DefaultRangeUv), qMax(mSpkFiltView->RequiredDisplayRng(), mSpkView->RequiredDisplayRng()));
    int idx = LastRangeIdx();
    for (int i = 0; i <= LastRangeIdx(); ++i)
        if (float(Corvane::VoltRanges.at(i)) >= needed) {
            idx = i;
            break;
        }
    return SetDisplayRange(idx);
}

// ---------------------------------------------------------------------------
// Events

bool Wavelens::eventFilter(QObject* watched, QEvent* event)
{
    if (!ViewsExist() || !mMultiView)
        return false;
    const bool onMultiView = watched == mMultiView || watched == &mMultiView->panel;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        GrabCorvaneFocus();
        mSplitDragging = false;
        // Only presses on the views' own widget: any other widget's
        // coordinates say nothing about the border.
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Works because the filtered view starts at the left edge, so its width is also the x
        // position of the border.
        if (!onMultiView || qAbs(mouse->x() - mSpkFiltView->width()) > BorderGrabPx)
            return false;
        mSplitDragging = true;
        // The drag is measured from this point, so the border does not jump to the pointer when it
        // was grabbed a few pixels to one side.
        mDragStartX = mouse->x();
        mDragStartFiltWidth = mSpkFiltView->width();
        event->accept();
        return true;
    }
    case QEvent::MouseMove: {
        if (!onMultiView)
            return false;
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mSplitDragging && (mouse->buttons() & Qt::LeftButton)) {
            // Example: the window is 900 wide, the left view began at 300 and the pointer has
            // moved 100 to the right, giving 400 and 500. The right view's minimum is applied
            // last, so in a very narrow window the left one falls below MinViewWidth.
            const int left = qMax(MinViewWidth, mDragStartFiltWidth + (mouse->x() - mDragStartX));
            const int right = qMax(MinViewWidth, width() - left);
            mFiltViewWidth = width() - right;
            mSpkViewWidth = right;
            mViewResizePending = true;
        } else if (!mSplitDragging && qAbs(mouse->x() - mSpkFiltView->width()) > BorderGrabPx) {
            return false;
        }
        // Reached while dragging and also when merely hovering near the border, so the cursor
        // shows that it can be moved. These moves are consumed and do not reach the views.
        mMultiView->panel.setCursor(Qt::SplitHCursor);
        event->accept();
        return true;
    }
    case QEvent::MouseButtonRelease:
        // The release is passed on, so the views still see the end of a press.
        mSplitDragging = false;
        return false;
    case QEvent::ApplicationActivate:
    case QEvent::WindowActivate:
        GrabCorvaneFocus();
        return false;
    default:
        return false;
    }
}

void Wavelens::mousePressEvent(QMouseEvent*)
{
    GrabCorvaneFocus();
}

void Wavelens::focusInEvent(QFocusEvent*)
{
    GrabCorvaneFocus();
}

void Wavelens::showEvent(QShowEvent*)
{
    GrabCorvaneFocus();
}

// ---------------------------------------------------------------------------
// Settings, close and configuration

void Wavelens::LoadSettings(QSettings* settings)
{
    // Without permission to restore, the member keeps the value it has; a missing key counts as
    // warnings on.
    if (settings && AppCore()->RestoreSettings())
        mShowNoSpikeWarning = settings->value(KEY_ShowNoSpikeWarning, true).toBool();
}

void Wavelens::WriteSettings(QSettings* settings)
{
    if (settings)
        settings->setValue(KEY_ShowNoSpikeWarning, mShowNoSpikeWarning);
}

bool Wavelens::AcceptCloseRequest()
{
    // A close is never refused: the one setting kept here is written by the destructor.
    return true;
}

bool Wavelens::HandleConfigReq(VexaConfigPacket*)
{
    return false;
}

bool Wavelens::HandleConfigAck(VexaConfigPacket*)
{
    return false;
}
