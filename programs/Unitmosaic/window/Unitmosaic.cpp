/*
 * Shows one view per spike signal and keeps the views, the tool bar and the loaded map in step.
 * The constructor builds the signal set first and stops there if it holds no spike signal;
 * otherwise settings are read, the form is filled, the slots are connected and the timer starts,
 * in that order. Each tick refreshes signals and views, and at longer intervals recomputes the
 * statistics and checks the instrument's map. mLatestMapPath drives title and tool bar: empty for
 * no map, GlobalMapLabel for the instrument's, otherwise a file path. Each resize decides again
 * which tool bar groups fit, and the expand button widens the window threshold by threshold.
 */
#include "Unitmosaic.h"

#include "ui_Unitmosaic.h"

#include "BatteryIndicator.h"
#include "CorvaneConstants.h"
#include "CorvaneAppCore.h"
#include "CorvaneColorScheme.h"
#include "CorvanePrompt.h"
#include "EventSignalView.h"
#include "MultiViewWidget.h"
#include "SpikeViewerChannel.h"
#include "VexaClient.h"
#include "VexaSignalMetadata.h"
#include "VexaSignalSet.h"

#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QResizeEvent>
#include <QScreen>
#include <QSet>
#include <QSettings>
#include <QShowEvent>
#include <QRegularExpression>
#include <QSplashScreen>
#include <QStatusBar>

#include <cfloat>
#include <cmath>
#include <memory>

// These strings are the names under which values lie in the settings file, and several differ from
// their constant's name. Changing one makes values already stored under the old name unreadable,
// so the defaults come back.
const QString Unitmosaic::KEY_UseGlobalMap = QStringLiteral("KEY_OverrideGlobalMap");
const QString Unitmosaic::KEY_LatestMapPath = QStringLiteral("KEY_LatestMapFilePath");
const QString Unitmosaic::KEY_LatestMapDir = QStringLiteral("KEY_LatestMapFileDirPath");
const QString Unitmosaic::KEY_RecentMaps = QStringLiteral("KEY_PathsToRecentMapFiles");
const QString Unitmosaic::KEY_DisplayMode = QStringLiteral("KEY_DisplayMode");
const QString Unitmosaic::KEY_HeatMapRefreshTime = QStringLiteral("KEY_HeatMapReTime");
const QString Unitmosaic::KEY_HeatMapColdFreq = QStringLiteral("KEY_HeatMapColdBound");
const QString Unitmosaic::KEY_HeatMapHotFreq = QStringLiteral("KEY_HeatMapHotBound");
// Besides being shown in the tool bar, this text serves as a marker in mLatestMapPath for the
// instrument's own map. Code that treats the path as a file must test for it first.
const QString Unitmosaic::GlobalMapLabel = QStringLiteral("Global");
const QString Unitmosaic::DisplayName = QStringLiteral("Unit Mosaic");
const QString Unitmosaic::NoSignalsText = QStringLiteral("There are no spike signals for Unit Mosaic to display.");
const QString Unitmosaic::MapFileDialogTitle = QStringLiteral("Select a Unitmosaic map file to load");
const QString Unitmosaic::MapFileFilter = QStringLiteral("Unit Mosaic Map Files (*.map);;");
const QString Unitmosaic::MapFileErrorTitle = QStringLiteral("Map File Error");
const QString Unitmosaic::OldFormatTitle = QStringLiteral("Warning: Old File Format");
const QString Unitmosaic::MapIconPath = QStringLiteral(":/corvane_global/gfx-common-prog-warn.png");

namespace {

const QString kSplashPath = QStringLiteral(":/apps/Unitmosaic/UnitmosaicSplash.png");

} // namespace

// ---------------------------------------------------------------------------
// Construction and destruction

Unitmosaic::Unitmosaic(QString displayName, QString programPath, QStringList args, quint64 processId,
                       QWidget* parent)
    : AbstractCorvaneWindowApp(displayName, programPath, args, processId, parent)
{
    // Built before the form because its spike signals decide whether the rest of the window is set
    // up at all.
    mSignalSet = new VexaSignalSet(Client(), VexaSignalSet::NoneSelected, QList<quint32>(), nullptr);
    ui = new Ui_Unitmosaic;
    ui->setupUi(this);
    // When this is false, mMultiView stays unset and neither the slots nor the timer are started.
    // A caller has to look at this flag before showing the window.
    mSignalsAvailable = !mSignalSet->SpikeSignals().isEmpty();
    if (mSignalsAvailable) {
        InitBase();
        mMultiView = new MultiViewWidget(Client(), mSignalSet, false, this, CorvaneColorScheme(),
                                         QMap<QString, QVariant>());
        // Must come before SetupUI, which applies the restored display mode, map choice and field
        // texts to the controls and views.
        LoadSettings(AppSettings());
        SetupUI();
        // Connected only after SetupUI, so that filling the combo boxes and moving the slider
        // there does not run the slots on a half-built window.
        Connect();
        mAnimateTimer.start(AnimateIntervalMs);
    }
    // Set with or without spike signals: it says that the constructor has finished, not that there
    // is anything to show.
    mConstructed = true;
}

Unitmosaic::~Unitmosaic()
{
    // The tick's slots use the view widget and the signal set, so ticks end before either is
    // deleted.
    mAnimateTimer.stop();
    // The gauges poll the base's client, which goes with the base.
    delete mBatteryInternal;
    delete mBatteryExternal;
    // The views refer to the signal set: they go first.
    delete mMultiView;
    // Update and TargetViews test this pointer, so it must not keep pointing at the deleted
    // widget.
    mMultiView = nullptr;
    delete mSignalSet;
    mSignalSet = nullptr;
    delete ui;
}

// The order matters. SetupToolBar fills the combo boxes before UpdateScaleCtrls and
// UpdatePersistCombo work on them, and SetupMainView adds the views before a style or a bound is
// applied to them.
void Unitmosaic::SetupUI()
{
    SetupMenuBase(ui->menuBar);
    SetupToolBar();
    SetupMainView();
    UpdateWindowTitle();
    UpdateToolBar();
    UpdateScaleCtrls();
    UpdatePersistCombo();
    SetDisplayStyleOnSpikeViews(mDisplayMode);
    // Setting a field's text from code does not emit editingFinished, so the three handlers are
    // called directly. They also correct what the settings held: a stored refresh time of "inf"
    // becomes 100, and a cold bound of "nan" becomes 0.0.
    OnHeatRefreshTimeChng();
    OnHeatMapColdBoundChng();
    OnHeatMapHotBoundChng();
}

void Unitmosaic::SetupMenu()
{
    SetupMenuBase(ui->menuBar);
}

void Unitmosaic::SetupToolBar()
{
    ui->widget_GlPanelToolbar->hide();

    // Two entries more than PersistCounts has: a blank one in front with the value 0, and "inf" at
    // the end. Entry i between them therefore stands for PersistCounts[i - 1], so entry 1 is the
    // first count.
    for (int i = 0; i < EventSignalView::PersistCountsSize + 2; ++i) {
        if (i == 0)
            ui->cmbo_Persistence->addItem(QString(), 0);
        else if (i <= EventSignalView::PersistCountsSize)
            ui->cmbo_Persistence->addItem(QStringLiteral("%1 Spikes").arg(EventSignalView::PersistCounts[i - 1]),
                                          EventSignalView::PersistCounts[i - 1]);
        else
            ui->cmbo_Persistence->addItem(QStringLiteral("inf"), EventSignalView::PersistUnlimited);
    }
    // The blank first entry carries -1, which cannot be mistaken for a range. The real ranges
    // follow it, so entry i holds VoltRanges element i - 1.
    ui->cmbo_VoltRange->addItem(QString(), -1);
    for (int range : Corvane::VoltRanges)
        ui->cmbo_VoltRange->addItem(QStringLiteral("+/- %1 uV").arg(double(range)), float(range));
    ui->cmbo_VoltRange->setCurrentIndex(0);

    ui->widget_MultiViewToolbarContainer->show();

    // The statistics need more room than a common screen leaves the tool
    // bar: while the tool bar leaves them out, the status line shows them.
    if (!mStatusStatistics) {
        // Made once. HandleToolbarResize and UpdateStatistics test the pointer, since either may
        // be reached before the label exists.
        mStatusStatistics = new QLabel(this);
        mStatusStatistics->setObjectName(QStringLiteral("label_StatusStatistics"));
        statusBar()->addWidget(mStatusStatistics, 1);
        // Without the grip the statistics line has the bar's right end to itself.
        statusBar()->setSizeGripEnabled(false);
        // Hidden until HandleToolbarResize finds that the line is both needed and fits.
        statusBar()->hide();
    }

    // The legend is a strip of touching cells, one per heat level, so the spacing is zero and only
    // the outer edge has a margin.
    auto* legend = new QHBoxLayout(ui->widget_ColorMap);
    legend->setContentsMargins(3, 3, 3, 3);
    legend->setSpacing(0);
    for (int i = 0; i < EventSignalView::HeatLevelCnt; ++i) {
        QString style = QStringLiteral("background-color: rgb(");
        // The colour components are fractions from 0 to 1, while the style sheet wants 0 to 255:
        // 1.0 becomes 255. A comma follows the first two components only.
        for (int c = 0; c < 3; ++c)
            style += QStringLiteral("%1%2").arg(EventSignalView::HeatMap[i][c] * 255.0, 0, 'g', 6)
                         .arg(c < 2 ? QStringLiteral(",") : QString());
        style += QStringLiteral(");");
        const bool first = i == 0;
        const bool last = i == EventSignalView::HeatLevelCnt - 1;
        if (first)
            style += QStringLiteral(" border-top-left-radius: 6px; ") + QStringLiteral(" border-bottom-left-radius: 6px; ");
        if (last)
            style += QStringLiteral(" border-top-right-radius: 6px; ")
                     + QStringLiteral(" border-bottom-right-radius: 6px; ");
        auto* cell = new QWidget(ui->widget_ColorMap);
        cell->setObjectName(QStringLiteral("widget_HeatLevel%1").arg(i));
        cell->setStyleSheet(style);
        // The end cells are wider to leave room for their 6 pixel corner radius. Equal minimum and
        // maximum widths stop the layout from stretching cells: ten levels would take 6 + 8 * 4 +
        // 6 = 44 pixels between the margins.
        const int width = first || last ? 6 : 4;
        cell->setMinimumWidth(width);
        cell->setMaximumWidth(width);
        legend->addWidget(cell);
    }

    // The check box is connected to clicked, which setChecked does not emit, so the enabled state
    // that OnUseGlobalMapChng would set is set here by hand.
    ui->checkBox_UseGlobal->setChecked(mUseGlobalMap);
    ui->widget_MapLpadClear->setEnabled(!mUseGlobalMap);
    UpdateGlobalMap();
    UpdateToolBar();
}

void Unitmosaic::SetupMainView()
{
    mMultiView->setObjectName(QStringLiteral("widget_MultiViewWidget"));
    mMultiView->setStyleSheet(QStringLiteral("QWidget#widget_MultiViewWidget { }"));
    mMultiView->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
    mMultiView->setFocusPolicy(Qt::StrongFocus);

    MultiViewGlPanel& panel = mMultiView->panel;
    panel.SetSignalStateChngTrackingEnabled(false);
    panel.SetViewsGetDisplayCtrls(false);
    panel.SetViewsGetDataCtrls(false);
    mMultiView->SetGridVisible(false);
    panel.SetViewHighlightEnabled(true);
    CorvaneColorScheme::SetColor(panel.PanelColors()->bg, 0.0f, 0.0f, 0.0f);

    ui->widget_MultiViewMainViewContainer->layout()->addWidget(mMultiView);
    // SetSignals replaces the panel's views, so it has to run before a map is laid over them, even
    // if UpdateGlobalMap has already loaded one from SetupToolBar.
    SetSignals(mSignalSet->SpikeSignals(), false);

    if (Client()->ProcHasMappedChannels(1) && mUseGlobalMap)
        LoadGlobalMapLayout();
    // A path from the last session is loaded only if it names a file; the global label is no file.
    // An empty result from LoadMapFile clears the path, so a map that did not load is not shown as
    // loaded.
    if (!mLatestMapPath.isEmpty() && mLatestMapPath != GlobalMapLabel) {
        mLatestMapPath = LoadMapFile(mLatestMapPath);
        if (!mLatestMapPath.isEmpty()) {
            mLatestMapDir = QDir(mLatestMapPath).absolutePath();
            mRecentMapFiles.append(mLatestMapPath);
        }
    }
}

void Unitmosaic::SetupSplitterLayout()
{
    // Gives the whole width to the right pane. It uses the splitter's width at the time of the
    // call, so it is of use only once the splitter has been laid out.
    ui->splitter_Main->setSizes({0, ui->splitter_Main->width()});
}

void Unitmosaic::HandleBrowserSizeChng(int widthPix, int)
{
    // The left pane gets the given width and the right one the rest: 200 of a 1200 pixel splitter
    // leaves 1000.
    ui->splitter_Main->setSizes({widthPix, ui->splitter_Main->width() - widthPix});
}

// Needs the view widget, and must run once: a second call would connect every slot again and run
// it twice per signal. Only the gauges are guarded against that.
void Unitmosaic::Connect()
{
    if (!mBatteryInternal) {
        // Created before the external gauge, since the two stand in the tool bar in the order of
        // their creation.
        mBatteryInternal = new BatteryIndicator(Client(), ui->widget_PowerMeter, 2000, false, 1.0f);
        mBatteryExternal = new BatteryIndicator(Client(), ui->widget_PowerMeter, 2000, true, 1.0f);
    }
    // Qt runs slots in the order they were connected, so in each tick the statistics are worked
    // out before OnAnimate refreshes the signals and views.
    connect(&mAnimateTimer, &QTimer::timeout, this, &Unitmosaic::Update);
    connect(&mAnimateTimer, &QTimer::timeout, this, &Unitmosaic::OnAnimate);
    connect(ui->pushButton_LoadMap, &QPushButton::clicked, this, &Unitmosaic::OnSelectMapFile);
    connect(ui->pushButton_ClearMap, &QPushButton::clicked, this, &Unitmosaic::OnClearMapFile);
    connect(ui->checkBox_UseGlobal, &QCheckBox::clicked, this, &Unitmosaic::OnUseGlobalMapChng);
    // Unlike the check box's clicked, valueChanged also fires when code moves the slider, so a new
    // mode set by UpdateToolBar reaches the same slot as the user's drag.
    connect(ui->slider_SpikeOrHeat, &QSlider::valueChanged, this, &Unitmosaic::OnSikeViewStyleChng);
    connect(ui->lineEdit_HeatMapRefreshTime, &QLineEdit::editingFinished, this, &Unitmosaic::OnHeatRefreshTimeChng);
    connect(ui->lineEdit_HeatMapColdFreq, &QLineEdit::editingFinished, this, &Unitmosaic::OnHeatMapColdBoundChng);
    connect(ui->lineEdit_HeatMapHotFreq, &QLineEdit::editingFinished, this, &Unitmosaic::OnHeatMapHotBoundChng);
    connect(ui->pushButton_DecrRange, &QPushButton::clicked, this, &Unitmosaic::OnDecrDisplayRange);
    connect(ui->pushButton_IncrRange, &QPushButton::clicked, this, &Unitmosaic::OnIncrDisplayRange);
    connect(ui->pushButton_ClearSelected, &QPushButton::clicked, this, &Unitmosaic::OnClearViews);
    connect(ui->btn_MenuExpand, &QPushButton::clicked, this, &Unitmosaic::OnMenuExpand);
    connect(ui->cmbo_Persistence, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &Unitmosaic::OnPersistChng);
    connect(ui->cmbo_VoltRange, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &Unitmosaic::OnScaleChng);
    MultiViewGlPanel* panel = &mMultiView->panel;
    connect(panel, &MultiViewGlPanel::ViewDoubleClicked, this, &Unitmosaic::HandleViewDoubleClicked);
    connect(panel, &MultiViewGlPanel::HiglightedSetChanged, this, &Unitmosaic::HandleHiglightChng);
    connect(panel, &MultiViewGlPanel::SignalFocusIn, AppCore(), &AbstractCorvaneProcess::RequestCorvaneFocus);
}

// Replaces all views by one for each listed signal, in list order. A signal for which the panel
// returns no view is skipped.
void Unitmosaic::SetSignals(QList<VexaSignalMetadata*> signalList, bool showSplash)
{
    MultiViewGlPanel& panel = mMultiView->panel;
    panel.ClearViews();
    std::unique_ptr<QSplashScreen> splash;
    if (showSplash) {
        splash = std::make_unique<QSplashScreen>(QPixmap(kSplashPath), Qt::WindowStaysOnTopHint);
        splash->show();
    }
    const int n = signalList.size();
    for (int i = 0; i < n; ++i) {
        if (splash) {
            // The figure counts the signals done before this one: with 32 signals the ninth (i =
            // 8) shows 25 and the last shows 97, not 100.
            splash->showMessage(QStringLiteral("Loading Unit Mosaic... [%1]%").arg(double(i) / n * 100.0, 0, 'f', 0),
                                Qt::AlignBottom | Qt::AlignHCenter, Qt::black);
            // The event loop does not run during this loop, so the splash would not repaint
            // without this. Other pending events are delivered here as well.
            QApplication::processEvents();
        }
        if (SignalView* view = panel.AddView(signalList.at(i)))
            StyleView(view);
    }
    // New views do not know the current mode. Without this, a list loaded in heat map mode would
    // not follow the slider.
    for (EventSignalView* view : panel.SpikeViews())
        view->SetDisplayStyle(mDisplayMode);
    FormatSignalViews();
    if (splash)
        splash->finish(this);
}

// ---------------------------------------------------------------------------
// Timers and statistics

void Unitmosaic::OnAnimate()
{
    // Left to the first tick because the splitter has no settled width while the constructor runs.
    // The flag keeps later ticks from undoing a pane size set since.
    if (!mSplitterLaidOut) {
        SetupSplitterLayout();
        mSplitterLaidOut = true;
    }
    // The signal set goes first, so the views are drawn from this tick's state of the signals.
    mSignalSet->Update(false);
    mMultiView->Update(false);
}

// Runs at every tick but does its two jobs only when their own intervals have passed, as neither
// needs the animation's pace.
void Unitmosaic::Update()
{
    if (!mMultiView)
        return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (now - mLastStatsMs >= StatsIntervalMs) {
        if (mDisplayMode == 1)
            UpdateStatistics();
        // Advanced in waveform mode too, where the last heat map text simply stays on the label.
        mLastStatsMs = now;
    }
    if (now - mLastGlobalMapCheckMs >= GlobalMapIntervalMs) {
        UpdateGlobalMap();
        mLastGlobalMapCheckMs = now;
    }
}

// The highlighted spike views or, if there are none, all of them. With 32 views and two
// highlighted the result has 2 entries; with none highlighted it has 32.
QList<EventSignalView*> Unitmosaic::TargetViews() const
{
    if (!mMultiView)
        return {};
    const QList<EventSignalView*> highlighted = mMultiView->panel.HighlightedSpikeViews();
    return highlighted.isEmpty() ? mMultiView->panel.SpikeViews() : highlighted;
}

void Unitmosaic::UpdateStatistics()
{
    // A signal the instrument does not stream has no rate to report: its
    // view stays empty and would read 0 Hz.
    QList<double> intervals;
    for (EventSignalView* view : TargetViews())
        if (view->Metadata() && view->Metadata()->mPublished)
            intervals.append(view->MeanInterval());
    const QString text = StatisticsText(intervals);
    // The label is filled even while its group is hidden, because HandleToolbarResize copies its
    // text into the status line.
    ui->label_HeatMapFreq->setText(text);
    if (mStatusStatistics)
        mStatusStatistics->setText(text);
}

// Turns mean intervals in milliseconds into rates and averages the rates, not the intervals. 200
// and 100 ms give 5 and 10 Hz, so the mean is 7.5 Hz. Minimum and maximum are added from two
// electrodes on, as for one they would repeat the mean.
QString Unitmosaic::StatisticsText(const QList<double>& intervalsMs)
{
    const int n = intervalsMs.size();
    float sum = 0.0f;
    float min = FLT_MAX;
    float max = 0.0f;
    for (double interval : intervalsMs) {
        // An electrode without spikes has an infinite interval, which divides to exactly 0 Hz. It
        // still counts: infinity, 50 and 25 ms give 0, 20 and 40 Hz, mean 20.
        const float rate = 1000.0f / float(interval);
        sum += rate;
        min = std::min(min, rate);
        max = std::max(max, rate);
    }
    // An empty list would divide by zero, so it reports 0.0 Hz.
    const float mean = n > 0 ? sum / float(n) : 0.0f;
    // Each arg call fills the lowest numbered marker left in its own string, so %4 and %5 work
    // here although no %1 exists. The finished text then takes the place of %4 in the line below.
    const QString range = n >= 2 ? QStringLiteral("  min[%4Hz]  max[%5Hz]").arg(double(min), 0, 'f', 1)
                                       .arg(double(max), 0, 'f', 1)
                                 : QString();
    return QStringLiteral("Spike Statistics (%1 electrode%2): mean[%3Hz]%4")
        .arg(n)
        .arg(n == 1 ? QString() : QStringLiteral("s"))
        .arg(double(mean), 0, 'f', 1)
        .arg(range);
}

// ---------------------------------------------------------------------------
// The instrument's map, the title and the tool bar

void Unitmosaic::UpdateGlobalMap()
{
    const bool has = Client()->ProcHasMappedChannels(1);
    const bool hadPath = !mLatestMapPath.isEmpty();
    // Nothing to do if no map is there and none is loaded, or if the loaded one is still there and
    // wanted. A loaded map that is no longer wanted passes this test and is cleared below.
    if (has == mGlobalMapLoaded && (!mGlobalMapLoaded || mUseGlobalMap))
        return;
    if (has && mUseGlobalMap) {
        // A local map gives way to the instrument's: it is cleared before the global layout is
        // loaded.
        if (hadPath)
            OnClearMapFile();
        LoadGlobalMapLayout();
    } else if (mGlobalMapLoaded) {
        OnClearMapFile();
    }
}

void Unitmosaic::OnUseGlobalMapChng(bool isChecked)
{
    mUseGlobalMap = isChecked;
    ui->widget_MapLpadClear->setEnabled(!isChecked);
    // Applies the choice at once instead of at the next periodic check: ticking the box loads an
    // available global map, unticking it clears a loaded one.
    UpdateGlobalMap();
}

void Unitmosaic::UpdateWindowTitle()
{
    QString title = DisplayName;
    if (!mLatestMapPath.isEmpty()) {
        if (mLatestMapPath == GlobalMapLabel)
            title += QStringLiteral(" - Global Map Loaded");
        else
            title += QStringLiteral(" - Local Map [ %1 ]").arg(QFileInfo(mLatestMapPath).fileName());
    }
    setWindowTitle(title);
}

void Unitmosaic::UpdateToolBar()
{
    const bool global = mLatestMapPath == GlobalMapLabel;
    const int mode = mDisplayMode == 1 ? 1 : 0;
    // Any mode other than 1 counts as waveforms, here as in LoadSettings.
    if (ui->slider_SpikeOrHeat->value() != mode)
        ui->slider_SpikeOrHeat->setValue(mode);

    ui->label_MapFileLabel->setVisible(!mLatestMapPath.isEmpty());
    // A global map in use belongs to the instrument, so neither the clear nor the load button is
    // offered. The check box is the way to let go of it.
    ui->widget_ClearMap->setVisible(!mLatestMapPath.isEmpty() && !(global && mUseGlobalMap));

    QString name;
    QString tip;
    if (global) {
        name = GlobalMapLabel;
        tip = QStringLiteral("%1 Map File (currently loaded on the instrument)").arg(GlobalMapLabel);
    } else if (!mLatestMapPath.isEmpty() && QFileInfo::exists(mLatestMapPath)) {
        name = QFileInfo(mLatestMapPath).fileName();
        tip = mLatestMapPath;
    }
    ui->label_MapFileName->setText(QStringLiteral("[ %1 ]").arg(name));
    ui->label_MapFileName->setToolTip(tip);

    ui->pushButton_LoadMap->setText(mLatestMapPath.isEmpty() || global ? QStringLiteral("Load Map")
                                                                        : QStringLiteral("Change"));
    ui->pushButton_LoadMap->setHidden(global && mUseGlobalMap);
    // The texts and buttons changed above alter the widths on which the choice of groups depends.
    HandleToolbarResize();
}

// Shows each group only if the room beside the map group exceeds its threshold. The tests put
// these at 280 for the selector, 750 for the waveform controls, 740 for the heat map controls,
// 1015 for the legend and 1425 for the statistics. A 1100 pixel window with a 300 pixel map group
// has room 800: waveform mode then shows everything, while heat map mode lacks the legend and
// statistics and shows the expand button.
void Unitmosaic::HandleToolbarResize()
{
    if (!ui)
        return;
    // The width the name needs, also before it first shows: squeezed by a
    // narrow tool bar, the label's own width would let it stay shown, cut.
    if (ui->label_MapFileName->isVisibleTo(this))
        mMapNameWidth = ui->label_MapFileName->width();
    if (!mLatestMapPath.isEmpty())
        mMapNameWidth = std::max(mMapNameWidth, ui->label_MapFileName->sizeHint().width());
    const int w = width();
    const int room = w - MapGroupWidth();
    const bool suppress = !mLatestMapPath.isEmpty() && !ui->label_MapFileName->isVisibleTo(this);
    const bool waves = mDisplayMode == 0;

    ui->widget_SpikeWaveHeatSelector->setVisible(room > SelectorRoom);
    ui->widget_SpikeWaveCtrls->setVisible(waves && room > WaveCtrlsRoom);
    ui->widget_SpikeHeatCtrls->setVisible(!waves && room > HeatCtrlsRoom);
    // The legend and statistics need no test of the mode: they sit inside the heat map group and
    // disappear with it.
    ui->widget_ColorMap->setVisible(room > LegendRoom);
    ui->widget_SpikeStats->setVisible(room > StatsRoom);
    // The name needs its own width and 250 pixels more: a 200 pixel name shows only in a window
    // wider than 450.
    ui->label_MapFileName->setVisible(!mLatestMapPath.isEmpty() && w > mMapNameWidth + 250);
    const bool leftOut = waves ? room <= WaveCtrlsRoom : room <= StatsRoom;
    ui->widget_MenuHiddenIcon->setVisible(leftOut || suppress);
    if (mStatusStatistics) {
        // Where the tool bar leaves the statistics out, the status line shows
        // them while the window has room for the longest such line (so that
        // the line neither flickers with its figures nor shows cut).
        static const QString widest = [] {
            // Hundreds of electrodes at rates of thousands of Hz, every
            // figure a wide one.
            QList<double> intervals;
            // 888 intervals of 1 ms give "888 electrodes" and 1000.0 Hz for all three figures.
            // With every digit turned into an 8 they read 8888.8, and the width of that line is
            // the one reserved.
            for (int i = 0; i < 888; ++i)
                intervals << 1.0;
            return StatisticsText(intervals).replace(QRegularExpression(QStringLiteral("\\d")), QStringLiteral("8"));
        }();
        const int need = mStatusStatistics->fontMetrics().horizontalAdvance(widest) + 2 * StatusLineMargin;
        // Copied from the label so that the line shows the current figures as soon as it appears,
        // not only after the next statistics pass.
        mStatusStatistics->setText(ui->label_HeatMapFreq->text());
        statusBar()->setVisible(!waves && room <= StatsRoom && w >= need);
    }
}

int Unitmosaic::MapGroupWidth() const
{
    // The group keeps its own width; a tool bar narrower than its groups
    // squeezes them while they are being hidden.
    return ui->widget_MapFileCtrls->sizeHint().width();
}

// Each click widens by one step, to one pixel past the next threshold, because a group shows only
// with more room than its threshold. In waveform mode a 500 pixel window with a 300 pixel map
// group has room 200 and goes to 300 + 281 = 581, then to 300 + 751 = 1051. When nothing more is
// to be gained, the target stays 0 and the window keeps its size.
void Unitmosaic::OnMenuExpand()
{
    const int w = width();
    const int mapWidth = MapGroupWidth();
    const int room = w - mapWidth;
    // In a narrow window a hidden map name comes before the groups: this click makes room for the
    // name, and the groups wait for the next one.
    if (!mLatestMapPath.isEmpty() && !ui->label_MapFileName->isVisibleTo(this) && w < mapWidth + 300) {
        ExpandTo(w + mMapNameWidth + 100);
        return;
    }
    int target = 0;
    if (room < SelectorRoom)
        target = SelectorRoom + 1;
    else if (mDisplayMode == 0 && room < WaveCtrlsRoom)
        target = WaveCtrlsRoom + 1;
    else if (mDisplayMode != 0 && room < HeatCtrlsRoom)
        target = HeatCtrlsRoom + 1;
    else if (mDisplayMode != 0 && room < LegendRoom)
        target = LegendRoom + 1;
    else if (mDisplayMode != 0 && room < StatsRoom)
        target = StatsRoom + 1;
    if (target > 0)
        ExpandTo(mapWidth + target);
}

void Unitmosaic::ExpandTo(int newWidth)
{
    // Never past the screen: a window wider than its screen hides its own
    // right end, the tool bar's groups with it. What still does not fit
    // stays left out, the expand button showing it.
    newWidth = std::min(newWidth, AvailableWidth());
    // Limiting to the screen can give less than the present width. The button must never shrink
    // the window, so it is then left alone.
    if (newWidth <= width())
        return;
    resize(newWidth, height());
    // Widened beyond the screen's right edge: moved left until it fits.
    const QRect room = ScreenRoom();
    // Read after the resize, as the new right edge is what counts. On a screen from 0 to 1599, a
    // frame from 300 to 1699 sticks out by 100 and moves to 200. The left edge never goes past the
    // screen's own.
    const QRect frame = frameGeometry();
    if (!room.isEmpty() && frame.right() > room.right())
        move(std::max(room.left(), frame.left() - (frame.right() - room.right())), frame.top());
}

// The part of the window's screen that task bars and the like leave free, or an empty rectangle
// when there is no screen. Callers treat empty as no limit.
QRect Unitmosaic::ScreenRoom() const
{
    const QScreen* s = screen() ? screen() : QGuiApplication::primaryScreen();
    return s ? s->availableGeometry() : QRect();
}

int Unitmosaic::AvailableWidth() const
{
    const QRect room = ScreenRoom();
    if (room.isEmpty())
        return QWIDGETSIZE_MAX;
    // The frame the window system adds is the screen's too.
    const int frame = isWindow() && isVisible() ? frameGeometry().width() - width() : 0;
    // resize() takes the width without the frame, so the frame's share comes off: 1600 pixels with
    // a frame of 16 in all leave 1584. A window not yet shown has no frame to measure and counts
    // 0.
    return room.width() - frame;
}

void Unitmosaic::resizeEvent(QResizeEvent*)
{
    HandleToolbarResize();
}

// Qt polishes widgets when they are first shown, which can change their size hints, so the choice
// of groups is made again here.
void Unitmosaic::showEvent(QShowEvent*)
{
    HandleToolbarResize();
}

// ---------------------------------------------------------------------------
// Views

void Unitmosaic::HandleViewDoubleClicked(quint32 signalGUID, quint32 signalSourcePropGUID)
{
    // A viewer started on a channel it cannot show ends at once without a
    // word: the user learns here what to enable instead. The set first
    // takes in what the instrument streams now (data just enabled counts).
    mSignalSet->Update(false);
    if (!SpikeViewerChannel::Showable(mSignalSet, signalSourcePropGUID)) {
        QMessageBox box(this);
        SpikeViewerChannel::SetUpWarning(&box);
        box.addButton(QMessageBox::Ok);
        CorvanePrompt::Current()->Exec(&box);
        // The box took the keyboard focus. The panel gets it back so that Return acts on the
        // focused view again.
        FocusPanel();
        return;
    }
    RequestEventViewerApp(signalGUID, signalSourcePropGUID);
}

// Both controls describe the highlighted views, so they are brought up to date whenever that set
// changes.
void Unitmosaic::HandleHiglightChng()
{
    UpdateScaleCtrls();
    UpdatePersistCombo();
}

// Gives a new view its colours, as fractions from 0 to 1: a highlighted view gets a dark grey
// ground and a magenta border, others a mid grey border. SetSignals calls it for every view it
// adds, so a view added any other way would lack this look.
void Unitmosaic::StyleView(SignalView* view)
{
    view->SetFocusFlags(ViewFocusFlags);
    CorvaneColorScheme* colors = view->ColorScheme();
    CorvaneColorScheme::SetColor(colors->bgHlght, 0.25f, 0.25f, 0.25f);
    CorvaneColorScheme::SetColor(colors->borderHlght, 1.0f, 0.0f, 1.0f);
    CorvaneColorScheme::SetColor(colors->border, 0.5f, 0.5f, 0.5f);
    CorvaneColorScheme::SetColor(colors->xAxes, 0.2f, 0.2f, 0.2f);
    view->SetHighlightFlags(ViewHighlightFlags);
}

void Unitmosaic::FormatSignalViews()
{
    MultiViewGlPanel& panel = mMultiView->panel;
    // The decorations chosen leave only the x axis and the title; grid and the rest are off to
    // keep the small views readable.
    panel.SetViewDecorations(ViewDecorations);
    panel.SetViewsShowDataCtrls(false);
    panel.SetViewsShowDisplayCtrls(false);
}

// The highlighted views of every kind, each once. Passing through a set loses their order, so
// callers must not rely on it. Unlike TargetViews it returns an empty list when nothing is
// highlighted, and it needs the view widget to exist.
QList<SignalView*> Unitmosaic::CurrentViews() const
{
    const QList<SignalView*> highlighted = mMultiView->panel.HighlightedViews();
    return QSet<SignalView*>(highlighted.cbegin(), highlighted.cend()).values();
}

void Unitmosaic::FocusPanel()
{
    mMultiView->panel.setFocus(Qt::OtherFocusReason);
}

// ---------------------------------------------------------------------------
// Settings, closing and the base's hooks

void Unitmosaic::LoadSettings(QSettings* settings)
{
    // With restoring turned off the members and field texts stay as they are; nothing is reset to
    // a default.
    if (!settings || !AppCore() || !AppCore()->RestoreSettings())
        return;
    mUseGlobalMap = settings->value(KEY_UseGlobalMap, true).toBool();
    mLatestMapPath = settings->value(KEY_LatestMapPath, QString()).toString();
    mLatestMapDir = settings->value(KEY_LatestMapDir, QDir::homePath()).toString();
    mRecentMapFiles = settings->value(KEY_RecentMaps, QStringList()).toStringList();
    // A mode the file names wrongly shows waveforms.
    mDisplayMode = settings->value(KEY_DisplayMode, 0).toInt() == 1 ? 1 : 0;
    // The texts go in unchecked, whatever the file holds. The field handlers called at the end of
    // SetupUI correct them and pass them to the views.
    ui->lineEdit_HeatMapRefreshTime->setText(settings->value(KEY_HeatMapRefreshTime, QStringLiteral("500")).toString());
    ui->lineEdit_HeatMapColdFreq->setText(settings->value(KEY_HeatMapColdFreq, QStringLiteral("1")).toString());
    ui->lineEdit_HeatMapHotFreq->setText(settings->value(KEY_HeatMapHotFreq, QStringLiteral("100")).toString());
}

void Unitmosaic::WriteSettings(QSettings* settings)
{
    if (!settings)
        return;
    while (mRecentMapFiles.size() > MaxRecentMaps)
        mRecentMapFiles.removeLast();
    settings->setValue(KEY_UseGlobalMap, mUseGlobalMap);
    settings->setValue(KEY_LatestMapPath, mLatestMapPath);
    settings->setValue(KEY_LatestMapDir, mLatestMapDir);
    settings->setValue(KEY_RecentMaps, mRecentMapFiles);
    settings->setValue(KEY_DisplayMode, mDisplayMode);
    // Text that is no number converts to 0, so "soon" in the refresh field is stored as 0. The
    // bounds below behave the same way.
    settings->setValue(KEY_HeatMapRefreshTime, ui->lineEdit_HeatMapRefreshTime->text().toInt(nullptr, 10));
    settings->setValue(KEY_HeatMapColdFreq, double(ui->lineEdit_HeatMapColdFreq->text().toFloat()));
    settings->setValue(KEY_HeatMapHotFreq, double(ui->lineEdit_HeatMapHotFreq->text().toFloat()));
}

// Saves the settings before agreeing to close; no state of the window makes it refuse.
bool Unitmosaic::AcceptCloseRequest()
{
    WriteSettings(AppSettings());
    return true;
}

void Unitmosaic::OnAbout() {}

bool Unitmosaic::HandleConfigReq(VexaConfigPacket*)
{
    return false;
}

bool Unitmosaic::HandleConfigAck(VexaConfigPacket*)
{
    return false;
}

QIcon Unitmosaic::AppIcon()
{
    return QIcon();
}

QString Unitmosaic::AppVersion()
{
    return QStringLiteral("%1.%2").arg(1).arg(1);
}

