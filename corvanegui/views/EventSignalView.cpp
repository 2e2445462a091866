/*
 * Shows one signal's spikes as overlaid waveforms or as a single heat colour for their rate, with
 * threshold and hoop overlays and an optional tool bar. Update() refreshes the controls and reacts
 * to their change counts. paintGL() redraws everything when something was marked as changed, then
 * drains new spikes from the feed and draws them. Waveforms go as vertices through mRing into a
 * vertex buffer. mShown is the number of spikes on display, limited by mPersistence; a full redraw
 * fetches that many back from the feed, and Clear() sets it to 0.
 */
#include "EventSignalView.h"

#include "CorvaneException.h"
#include "CorvaneStyles.h"
#include "QSHoopSortingControl.h"
#include "QSVurizThresholdControl.h"
#include "SpikeUnitColors.h"
#include "VexaCache.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaPropertyRecords.h"
#include "VexaSignalExtractor.h"
#include "VexaSignalFeed.h"
#include "VexaSignalMetadata.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTime>
#include <QFontMetrics>
#include <QGLWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Least time between two runs of the slower part of Update(): hover state, the check box and the
// audio channels.
constexpr qint64 kSlowTickMs = 100;
constexpr int kMinHeatRefreshMs = 100;

// One sixteenth, the step of the colour ramps below. Blue starts at 0.5625 and after seven steps
// reaches 1.0, where the green ramp takes over; the five ramps give 8 + 16 + 16 + 16 + 8 = 64
// colours.
const float kS = 0.0625f;

// Scales 0..1 to 0..255, dropping the fraction: 0.5 gives 127. The range is tested before the
// conversion because converting an out-of-range float to an integer is undefined; NaN fails both
// tests and gives 0.
quint8 Byte(float v)
{
    const float b = v * 255.0f;
    return quint8(b >= 255.0f ? 255 : (b > 0.0f ? int(b) : 0));
}

// Vertex positions are stored as 16-bit integers. Without the clamp a position of 40000 would wrap
// to -25536 and land on the other side of the view.
qint16 Short(int v)
{
    return qint16(std::max(-32768, std::min(32767, v)));
}

QFont PixelFont(int size)
{
    QFont font;
    font.setPixelSize(size);
    return font;
}

} // namespace

// Must stay in ascending order, since SetPersistCount() takes the first entry that is large
// enough. The combo box has the same order plus "Inf" at the end, whose index lies past this
// table.
const int EventSignalView::PersistCounts[PersistCountsSize] = {1, 2, 5, 10, 20, 50, 100, 200, 500};
// Spikes of hidden units are still drawn, in this dark grey, and keep their places among the shown
// ones.
const float EventSignalView::HiddenUnitColor[3] = {0.2f, 0.2f, 0.2f};

// Level 0 the coldest: blue up to full, green up, red up while blue goes
// down, green down, red down to half.
const float EventSignalView::HeatMap[HeatLevelCnt][3] = {
#define B(k) {0.0f, 0.0f, 0.5625f + (k) * kS}
#define G(k) {0.0f, ((k) + 1) * kS, 1.0f}
#define R(k) {((k) + 1) * kS, 1.0f, 1.0f - ((k) + 1) * kS}
#define Y(k) {1.0f, 1.0f - ((k) + 1) * kS, 0.0f}
#define D(k) {1.0f - ((k) + 1) * kS, 0.0f, 0.0f}
#define EIGHT(M) M(0), M(1), M(2), M(3), M(4), M(5), M(6), M(7)
#define SIXTEEN(M) EIGHT(M), M(8), M(9), M(10), M(11), M(12), M(13), M(14), M(15)
    EIGHT(B), SIXTEEN(G), SIXTEEN(R), SIXTEEN(Y), EIGHT(D)
#undef B
#undef G
#undef R
#undef Y
#undef D
#undef EIGHT
#undef SIXTEEN
};

EventSignalView::EventSignalView(VexaCache* cache, VexaSignalMetadata* metadata, VexaSignalFeed* feed,
                                 CorvaneColorScheme* scheme, QString label, bool toolBar, QPointF position,
                                 QSizeF size, QPointF* hostOrigin, QSizeF* hostVisibleSize, float* hostZoom,
                                 bool widthIsFixed, bool heightIsFixed, bool drawsInHost, bool threshold,
                                 bool sorting, QWidget* parent, QMap<QString, QVariant> settings)
    : VoltageSignalView(cache, metadata, feed, scheme, label, position, size, hostOrigin, hostVisibleSize, hostZoom,
                        widthIsFixed, heightIsFixed, drawsInHost, threshold, parent, settings),
      mToolBarWanted(toolBar),
      mSortingWanted(sorting),
      mClock([] { return QDateTime::currentMSecsSinceEpoch(); })
{
    // Each setter derives its own logarithm and then the span between the two, so the span is
    // right only after both have run.
    SetHeatMapColdBound(mColdBound);
    SetHeatMapHotBound(mHotBound);
    mModified = true;
    SetupUI();
}

EventSignalView::~EventSignalView()
{
    // InitSortCtrls() creates the hoop control and the view deletes it here.
    delete mHoopCtrl;
    mHoopCtrl = nullptr;
}

void EventSignalView::SetClock(std::function<qint64()> clock)
{
    // An empty function brings back the system clock; calling an empty std::function would throw.
    mClock = clock ? std::move(clock) : [] { return QDateTime::currentMSecsSinceEpoch(); };
}

qint64 EventSignalView::Now() const
{
    return mClock();
}

QSVurizThresholdControl* EventSignalView::ThresholdOverlay() const
{
    // Null when no threshold control was made, so callers test the result.
    return dynamic_cast<QSVurizThresholdControl*>(mThreshCtrl);
}

QSHoopSortingControl* EventSignalView::HoopOverlay() const
{
    return dynamic_cast<QSHoopSortingControl*>(mHoopCtrl);
}

float EventSignalView::UnitScale() const
{
    // The stream's factor in its physical units, those units in volts.
    return float(double(mMetadata->mBitsToUnits) * double(mMetadata->mUnitScale) * 1.0e6);
}

// ---------------------------------------------------------------- set-up

void EventSignalView::SetupUI()
{
    if (mUIBuilt)
        return;
    // The controls come first because SetupToolBar() places the threshold overlay and the hoop
    // control's tool bar if they exist.
    InitControls();
    if (mToolBarWanted)
        SetupToolBar();
    mUIBuilt = true;
}

void EventSignalView::InitControls()
{
    if (mWantsDataControls)
        InitThreshCtrls();
    if (mSortingWanted)
        InitSortCtrls();
}

void EventSignalView::InitThreshCtrls()
{
    delete mThreshCtrl;
    // Set to null before the new control is made, so that a constructor that throws leaves no
    // pointer to the deleted one.
    mThreshCtrl = nullptr;
    try {
        mThreshCtrl = new QSVurizThresholdControl(mCache, mMetadata->mGUID, this, this, {});
    } catch (const CorvaneException& e) {
        // arg() fills the lowest-numbered marker present, so %2 on its own takes the joined
        // messages. The failure is logged and thrown on, which also ends the view's construction
        // when it happens there.
        const QString text =
            tr("Failed to create threshold ctrl because: [%2]").arg(e.Messages().join(QStringLiteral("<br>")));
        const QString where = QStringLiteral("void EventSignalView::InitThreshCtrls()");
        VexaLogger::Log(int(gAppID), VexaLogger::LOG_WARNING, text, where, false);
        throw CorvaneException(text, where);
    }
}

void EventSignalView::InitSortCtrls()
{
    const quint32 guid = mMetadata->mGUID;
    const QString where = QStringLiteral("void EventSignalView::InitSortCtrls()");
    const auto fail = [&where](const QString& text) {
        VexaLogger::Log(int(gAppID), VexaLogger::LOG_ERROR, text, where, false);
        throw CorvaneException(text, where);
    };
    // Read as a signed number so that a stream that is not found shows up as negative.
    const int index = int(mCache->EventStreamIdx(guid));
    if (index < 0)
        fail(tr("Could not Initialize QSHoopSortingControl - invalid spike stream index."));
    const quint8 processor = quint8(guid >> 24);
    const quint8 module = quint8(guid >> 16);
    const VexaPropertyBlockDesc* block =
        mCache->PropBlockByLabelSHMEM(processor, module, QStringLiteral("Spike Hoop Set Descriptor Block"));
    if (!block)
        fail(tr("Could not Initialize QSHoopSortingControl - invlalid descriptor block property."));
    quint16 first;
    // memcpy reads the field whatever its alignment in the descriptor.
    std::memcpy(&first, &block->firstProp, sizeof(first));
    // Keeps the upper half of the GUID, which holds the processor and module bytes, and replaces
    // the lower half with the block's first property plus the stream's index. For GUID 0x01020005,
    // first property 0x0100 and index 5 the result is 0x01020105.
    const quint32 hoopGuid = (guid & 0xFFFF0000u) | ((quint32(first) + quint32(index)) & 0xFFFFu);
    // Replaced only after the checks above, so a failed lookup leaves the existing control in
    // place.
    delete mHoopCtrl;
    mHoopCtrl = nullptr;
    mHoopCtrl = new QSHoopSortingControl(mCache, hoopGuid, this, nullptr, {});
    mSortingOn = mHoopCtrl->SortingEnabled() ? 1 : 0;
}

void EventSignalView::EnableToolBar()
{
    if (mToolBarWanted)
        return;
    // Set before building so that a second call returns early; the tool bar's layout must be
    // installed only once.
    mToolBarWanted = true;
    SetupToolBar();
}

void EventSignalView::SetupToolBar()
{
    mPersistLabel = new QLabel(tr("Spike Persistence"));
    mPersistLabel->setStyleSheet(QStringLiteral("font: 9px;"));
    mPersistLabel->setFixedHeight(14);
    mPersistLabel->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    mPersistCombo = new QComboBox;
    mPersistCombo->setObjectName(QStringLiteral("PersistenceComboBox"));
    mPersistCombo->setToolTip(tr("Set Auto Clear Threshold"));
    mPersistCombo->setMaximumHeight(22);
    mPersistCombo->setMaximumWidth(48);
    QFont comboFont = mPersistCombo->font();
    comboFont.setPointSize(9);
    mPersistCombo->setFont(comboFont);

    mClearButton = new QPushButton;
    mClearButton->setObjectName(QStringLiteral("ClearSpikesButton"));
    mClearButton->setFixedSize(70, 18);
    mClearButton->setToolTip(tr("Clear Spikes"));
    mClearButton->setText(tr("Clear Spikes"));
    mClearButton->setStyleSheet(CorvaneStyles::PushButton(QStringLiteral(" font: 10px;")));

    mSortingCheckBox = new QCheckBox;
    mSortingCheckBox->setObjectName(QStringLiteral("SortingEnable"));
    mSortingCheckBox->setToolTip(tr("Check to turn spike sorting ON"));
    mSortingCheckBox->setText(tr("Enable"));
    mSortingCheckBox->setStyleSheet(QStringLiteral("font: 9px;"));
    mSortingCheckBox->setEnabled(mHoopCtrl != nullptr);
    mSortingCheckBox->setChecked(mHoopCtrl && mHoopCtrl->SortingEnabled());

    // Connected before the combo box is filled: adding the first item selects index 0 and the
    // default selection follows, and SetPersistIdx() takes both, so mPersistence ends up matching
    // the combo box.
    connect(mPersistCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &EventSignalView::SetPersistIdx);
    connect(mClearButton, &QPushButton::clicked, this, &EventSignalView::ClearView);
    // clicked comes from the user, not from setChecked(), so Update() can refresh the box without
    // toggling sorting.
    connect(mSortingCheckBox, &QCheckBox::clicked, this, &EventSignalView::ToggleSortEnabled);
    for (const int count : PersistCounts)
        mPersistCombo->addItem(QStringLiteral("%1").arg(count));
    // Its index equals PersistCountsSize, which SetPersistIdx() takes as unlimited.
    mPersistCombo->addItem(QStringLiteral("Inf"));
    mPersistCombo->setCurrentIndex(int(std::find(std::begin(PersistCounts), std::end(PersistCounts),
                                                 PersistCntDefault) -
                                       std::begin(PersistCounts)));

    const auto titleRow = [](QLabel* title, int lineStretch) {
        auto* row = new QHBoxLayout;
        row->setSpacing(3);
        row->setContentsMargins(0, 0, 0, 0);
        row->addWidget(CorvaneWidget::NewHLine(nullptr, 0), lineStretch);
        row->addWidget(title);
        row->addWidget(CorvaneWidget::NewHLine(nullptr, 0), lineStretch);
        return row;
    };
    const auto column = [] {
        auto* widget = new QWidget;
        widget->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        auto* layout = new QVBoxLayout(widget);
        layout->setSpacing(0);
        layout->setContentsMargins(0, 4, 0, 0);
        return widget;
    };

    // Sorting column.
    auto* sortingTitle = new QLabel(tr("Sorting"));
    sortingTitle->setStyleSheet(QStringLiteral("font: 9px;"));
    sortingTitle->setFixedHeight(14);
    sortingTitle->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);

    mSortingContainer = new QWidget;
    mSortingContainer->setObjectName(QStringLiteral("SortingToolbarsContainer"));
    mSortingContainer->setStyleSheet(
        QStringLiteral("QWidget#SortingToolbarsContainer { border: 1px solid rgba(0,0,0,0); }"));
    mSortingContainer->setMinimumWidth(85);
    auto* checkRow = new QHBoxLayout(mSortingContainer);
    checkRow->setSpacing(0);
    checkRow->setContentsMargins(0, 0, 0, 0);
    checkRow->addStretch();
    checkRow->addWidget(mSortingCheckBox);
    checkRow->addStretch();

    mHoopToolbarHolder = new QWidget;
    mHoopToolbarHolder->setObjectName(QStringLiteral("SortingToolbarsContainer"));
    mHoopToolbarHolder->setStyleSheet(QStringLiteral("QWidget#%1 { border: 1px solid rgba(0,0,0,0); }")
                                          .arg(mHoopToolbarHolder->objectName()));
    auto* holderRow = new QHBoxLayout(mHoopToolbarHolder);
    holderRow->setSpacing(3);
    holderRow->setContentsMargins(3, 0, 3, 0);
    holderRow->addStretch();
    if (mHoopCtrl)
        holderRow->addWidget(mHoopCtrl->Toolbar());
    holderRow->addStretch();

    QWidget* sorting = column();
    auto* sortingLayout = static_cast<QVBoxLayout*>(sorting->layout());
    sortingLayout->addLayout(titleRow(sortingTitle, 0));
    sortingLayout->addSpacing(3);
    sortingLayout->addWidget(mSortingContainer);
    sortingLayout->addSpacing(3);
    sortingLayout->addWidget(mHoopToolbarHolder);
    sortingLayout->addStretch(1);

    // Persistence column.
    auto* comboHolder = new QWidget;
    auto* comboRow = new QHBoxLayout(comboHolder);
    comboRow->setContentsMargins(0, 0, 0, 0);
    comboRow->addWidget(mPersistCombo);
    auto* clearHolder = new QWidget;
    auto* clearRow = new QHBoxLayout(clearHolder);
    clearRow->setContentsMargins(0, 0, 0, 0);
    clearRow->addSpacing(10);
    clearRow->addWidget(mClearButton);
    clearRow->addSpacing(10);
    auto* controls = new QVBoxLayout;
    controls->setSpacing(3);
    controls->addStretch();
    controls->addWidget(comboHolder);
    controls->addWidget(clearHolder);
    controls->addStretch();

    QWidget* persistence = column();
    auto* persistenceLayout = static_cast<QVBoxLayout*>(persistence->layout());
    persistenceLayout->addLayout(titleRow(mPersistLabel, 1));
    persistenceLayout->addSpacing(2);
    persistenceLayout->addLayout(controls);
    persistenceLayout->addStretch(1);

    mToolBar.setObjectName(QStringLiteral("widget_EventSignalWidgetToolbar"));
    auto* row = new QHBoxLayout(&mToolBar);
    row->setSpacing(6);
    row->setContentsMargins(0, 0, 0, 0);
    // The threshold column and its divider appear only for a view that has the overlay.
    if (QSVurizThresholdControl* threshold = ThresholdOverlay()) {
        threshold->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
        row->addWidget(threshold, 2);
        row->addWidget(CorvaneWidget::NewVLine(nullptr, 70));
    }
    row->addWidget(sorting, 1);
    row->addWidget(CorvaneWidget::NewVLine(nullptr, 70));
    row->addWidget(persistence, 1);
}

// ---------------------------------------------------------------- persistence, style, heat

void EventSignalView::SetPersistIdx(int newIndex)
{
    // A combo box without a selection reports -1, which is taken as the first entry.
    const int index = std::max(0, newIndex);
    int count = PersistUnlimited;
    if (index < PersistCountsSize) {
        count = PersistCounts[index];
        // Fewer spikes are wanted than are on display, so the view starts again from empty. With
        // 100 shown, choosing 20 clears the view; choosing 200 leaves them and lets the number
        // grow.
        if (count < mShown)
            Clear();
    }
    mPersistence = count;
}

void EventSignalView::SetPersistCount(int count)
{
    int index = PersistCountsSize - 1;
    // Rounds up to a count the table has: 30 becomes 50. Anything above 200 takes the last entry,
    // 500, so this method does not select unlimited persistence.
    for (int i = 0; i < PersistCountsSize - 1; ++i)
        if (PersistCounts[i] >= count) {
            index = i;
            break;
        }
    // Set directly as well, since the combo box may not exist or may already stand at this index
    // and then emits nothing.
    mPersistence = PersistCounts[index];
    if (mPersistCombo)
        mPersistCombo->setCurrentIndex(index);
}

void EventSignalView::SetDisplayStyle(int style)
{
    // A value other than Heat selects waveforms.
    mDisplayStyle = style == Heat ? Heat : Waveforms;
    mModified = true;
}

void EventSignalView::SetHeatMapRefresh(int ms)
{
    mHeatRefresh = std::max(ms, kMinHeatRefreshMs);
    mModified = true;
}

void EventSignalView::SetHeatMapColdBound(float ms)
{
    mColdBound = std::max(ms, 0.0f);
    // The bound is an interval in ms, turned into the logarithm of a rate per second: 1000 ms
    // gives ln 1 = 0 and 10 ms gives ln 100, about 4.6. The floor of 1e-6 keeps the logarithm
    // finite for a huge bound.
    mColdLevel = std::log(std::max(1000.0f / mColdBound, 1e-6f));
    mLevelSpan = mHotLevel - mColdLevel;
    mModified = true;
}

void EventSignalView::SetHeatMapHotBound(float ms)
{
    mHotBound = std::max(ms, 0.0f);
    mHotLevel = std::log(1000.0f / mHotBound);
    mLevelSpan = mHotLevel - mColdLevel;
    mModified = true;
}

int EventSignalView::HeatLevel(double v) const
{
    // v is the mean interval in ms, so large values are cold. An infinite interval, which
    // HandleNewEvents() gets from a period without spikes, ends here at level 0.
    if (v >= double(mColdBound))
        return 0;
    if (double(mHotBound) >= v)
        return HeatLevelCnt - 1;
    if (mHotBound == mColdBound)
        return 31;
    // Places the rate between the bounds on a logarithmic scale. With bounds of 1000 and 10 ms and
    // 64 levels, an interval of 100 ms lies halfway: 2.303 / 4.605 * 63 = 31.5, so level 31.
    const double level = (std::log(1000.0 / v) - double(mColdLevel)) / double(mLevelSpan) * (HeatLevelCnt - 1);
    // Bounds that make no scale (a zero bound) give no number.
    if (!(level > 0.0))
        return 0;
    return level < HeatLevelCnt - 1 ? int(level) : HeatLevelCnt - 1;
}

// ---------------------------------------------------------------- sorting

void EventSignalView::ToggleSortEnabled()
{
    bool on = false;
    if (mHoopCtrl) {
        on = !mHoopCtrl->SortingEnabled();
        mHoopCtrl->SetSortingEnabled(on);
    }
    // mSortingOn mirrors the control, so a view without one stays off and reports 0.
    mSortingOn = on ? 1 : 0;
    emit SpikeSortingEnabled(on ? 1 : 0);
}

void EventSignalView::SetSortingMethod(EventSignalView::SortingMethod method)
{
    const bool on = method == SortingHoops && mHoopCtrl;
    if (mHoopCtrl)
        mHoopCtrl->SetSortingEnabled(method == SortingHoops);
    // Shows the hoops at once although the pointer may be elsewhere; UpdatePropertyControls() ends
    // this when the pointer first enters the view.
    mShowHoopsUntilHovered = on;
    mSortingOn = on ? 1 : 0;
    // Colours are chosen when a spike is written, so the spikes on display must be drawn again.
    SetSortingChanged();
}

void EventSignalView::SetSortMethod(int sortingMethod)
{
    SetSortingMethod(sortingMethod == SortingHoops ? SortingHoops : SortingOff);
    emit SpikeSortingEnabled(sortingMethod);
}

void EventSignalView::SetSortingChanged()
{
    // paintGL() compares this with the count it last saw, so several changes between two paints
    // cost one full redraw.
    ++mSortChangeCount;
}

int EventSignalView::HeldShown() const
{
    // Unlimited persistence shows what the feed still holds.
    return int(std::min<qint64>(mShown, qint64(mFeed->Extractor()->EventCapacity())));
}

void EventSignalView::ResortVisibleEvents()
{
    if (!mHoopCtrl)
        return;
    // The same walk as in DrawAllEvents(). The returned unit is not needed here; SpikeColor() asks
    // for it again when the spike is drawn.
    for (int k = HeldShown(); k >= 1; --k)
        if (VexaSegment* spike = mFeed->PreviousEvent(quint32(k)))
            mHoopCtrl->UnitID(spike, true);
}

const float* EventSignalView::UnitColor(unsigned char unit)
{
    // With a hoop control the result can be null, which SpikeColor() answers with the default
    // colour for the unit.
    return mHoopCtrl ? mHoopCtrl->UnitColor(unit) : mColorScheme.signal;
}

void EventSignalView::SpikeColor(VexaSegment* spike, quint8 rgb[3])
{
    const float* colour;
    // With sorting on, the hoop control decides the unit: hidden units are grey, unit 0 has the
    // signal colour, and others take the control's colour or, failing that, the default one.
    // Otherwise the unit stored in the spike decides, with the same meaning for 0.
    if (mSortingOn && mHoopCtrl) {
        const unsigned char unit = mHoopCtrl->UnitID(spike, false);
        if (!mHoopCtrl->UnitIsVisible(unit))
            colour = HiddenUnitColor;
        else if (unit == 0)
            colour = mColorScheme.signal;
        else if (!(colour = mHoopCtrl->UnitColor(unit)))
            colour = SpikeUnitColors::Default(unit);
    } else {
        colour = spike->unit == 0 ? mColorScheme.signal : SpikeUnitColors::Default(spike->unit);
    }
    for (int i = 0; i < 3; ++i)
        rgb[i] = Byte(colour[i]);
}

// ---------------------------------------------------------------- update tick

bool EventSignalView::Update(bool)
{
    SignalView::Update(false);
    const qint64 now = Now();
    if (now - mLastTick > kSlowTickMs) {
        // There is no active window while another application is in front; the hover state then
        // stays as it was.
        if (QApplication::activeWindow()) {
            const bool show = CtrlsShouldShow();
            if (show != mControlsShown) {
                mControlsShown = show;
                Redraw();
            }
        }
        // Sorting can be switched without the box, for example by SetSortingMethod(), so its mark
        // is brought into line here.
        if (mSortingCheckBox)
            mSortingCheckBox->setChecked(mHoopCtrl && mHoopCtrl->SortingEnabled());
        UpdateAudioChannelIDs();
        mLastTick = now;
    }
    // Done before the paint request so that a change of threshold or hoops shows in the same tick.
    UpdatePropertyControls();
    UpdateGL();
    return true;
}

void EventSignalView::UpdatePropertyControls()
{
    QSVurizThresholdControl* threshold = ThresholdOverlay();
    // The overlays are updated first because their change counts are compared below.
    if (threshold)
        threshold->Update(false);
    if (mHoopCtrl)
        mHoopCtrl->Update(false);
    if (UnderMouse())
        mShowHoopsUntilHovered = false;
    if (threshold && threshold->ChangeCount() > mThreshChangeCountSeen) {
        // New thresholds: the spikes on screen were cut by the old ones.
        mThreshChangeCountSeen = threshold->ChangeCount();
        Clear();
    }
    if (mHoopCtrl && mHoopCtrl->ChangeCount() > mHoopChangeCountSeen) {
        mHoopChangeCountSeen = mHoopCtrl->ChangeCount();
        // The units must be worked out again before the redraw, which colours each spike by its
        // unit.
        ResortVisibleEvents();
        Redraw();
    }
}

bool EventSignalView::CtrlsShouldShow() const
{
    // The tool bar is a widget of its own, so the pointer over it does not count as being over the
    // view.
    return UnderMouse() || mToolBar.underMouse();
}

bool EventSignalView::HoopsShouldShow() const
{
    return mHoopCtrl && mSortingOn && (UnderMouse() || mToolBar.underMouse() || mShowHoopsUntilHovered);
}

void EventSignalView::HandleResize()
{
    RemapViewport();
}

// ---------------------------------------------------------------- controls

void EventSignalView::ClearView()
{
    Clear();
}

void EventSignalView::Clear()
{
    // Only the count and the ring are reset; the feed keeps its spikes. With mShown at 0 a full
    // redraw fetches none of them, and new arrivals count up from there.
    mShown = 0;
    mRing.Reset();
    Redraw();
}

void EventSignalView::Redraw()
{
    SignalView::Redraw();
}

void EventSignalView::RedrawNow()
{
    // Issues GL calls at once, so the view's context must be current.
    DrawAll();
}

QWidget* EventSignalView::ToolBar(SignalView::ControlClass classes)
{
    QSVurizThresholdControl* threshold = ThresholdOverlay();
    // Starts with everything hidden, then shows the classes asked for. The casts give the list one
    // element type, and entries are null when the tool bar or the overlay was not made.
    for (QWidget* w : {static_cast<QWidget*>(threshold), static_cast<QWidget*>(mPersistCombo),
                       static_cast<QWidget*>(mClearButton), static_cast<QWidget*>(mSortingCheckBox)})
        if (w)
            w->hide();
    if (classes & DataControls) {
        if (threshold)
            threshold->show();
        if (mSortingCheckBox)
            mSortingCheckBox->show();
    }
    if (classes & ViewControls)
        SetViewControlsVisible(true);
    return &mToolBar;
}

void EventSignalView::SetViewControlsVisible(bool visible)
{
    // The buttons exist only once the tool bar has been built.
    if (mPersistCombo)
        mPersistCombo->setVisible(visible);
    if (mClearButton)
        mClearButton->setVisible(visible);
}

void EventSignalView::SetDataControlsVisible(bool visible)
{
    if (QSVurizThresholdControl* threshold = ThresholdOverlay())
        threshold->SetControlsVisible(visible);
    if (mSortingCheckBox)
        mSortingCheckBox->setVisible(visible);
    if (mHoopCtrl)
        mHoopCtrl->SetControlsVisible(visible);
}

void EventSignalView::resizeGL(int w, int h)
{
    SignalView::resizeGL(w, h);
}

// ---------------------------------------------------------------- paint

void EventSignalView::paintGL()
{
    if (!mGLInitialised)
        return;
    mPainting = true;
    // A new size or focus state becomes an ordinary modification, so one full redraw covers
    // whatever has gathered since the last paint.
    if (mResized) {
        mResized = false;
        mModified = true;
    }
    if (mFocusRefreshRequested) {
        mFocusRefreshRequested = false;
        mModified = true;
    }
    // Marking the count as seen first and clearing mModified afterwards keeps a sorting change and
    // another modification from causing two redraws.
    if (mSortChangeCountSeen < mSortChangeCount) {
        mSortChangeCountSeen = mSortChangeCount;
        DrawAll();
    } else if (mModified) {
        DrawAll();
    }
    mModified = false;
    // Runs in both display styles and without any change as well: it empties the feed, and the
    // heat colour depends on its count.
    HandleNewEvents();
    // Drawn last, since the waveforms just added would otherwise cover the overlays.
    if (QSVurizThresholdControl* threshold = ThresholdOverlay())
        threshold->Draw();
    if (HoopsShouldShow())
        mHoopCtrl->Draw();
    mPainting = false;
}

int EventSignalView::HandleNewEvents()
{
    const qint64 now = Now();
    QList<VexaSegment*> spikes;
    while (VexaSegment* spike = mFeed->ReadEvent())
        spikes.append(spike);
    const int count = spikes.size();
    if (mDisplayStyle != Heat && count > 0) {
        // At most the persistence, and no more than came since the view
        // was last emptied.
        mShown = int(std::min<qint64>(mPersistence, qint64(mShown) + count));
        // The picture is built again from the background up, since a spike that drops out cannot
        // be erased from under the others.
        DrawBackground();
        DrawWaves(spikes, mShown);
        DrawForeground();
    }
    // The spikes read now arrived before now: they belong to the period
    // that now ends, so the batch that ends a period counts in it. The
    // first batch came before any period began and counts in none.
    if (mLastMeasurement <= 0) {
        mLastMeasurement = now;
        return count;
    }
    mSpikesCounted += count;
    if (now - mLastMeasurement > mHeatRefresh) {
        // Mean time between spikes in ms: 20 spikes in 500 ms give 25. Without spikes the
        // floating-point division gives infinity, which HeatLevel() shows as coldest.
        const double interval = double(now - mLastMeasurement) / double(mSpikesCounted);
        // Two infinities compare equal, so a signal that stays silent causes no repeated drawing.
        const bool changed = interval != mMeanInterval;
        mMeanInterval = interval;
        mLastMeasurement = now;
        mSpikesCounted = 0;
        if (changed && mDisplayStyle == Heat) {
            DrawHeat();
            DrawTitle();
        }
    }
    return count;
}

SpikeVertexBuilder EventSignalView::VertexBuilder() const
{
    // Made afresh from the current size and scale. Vertices already in the ring keep the scale
    // they were built with, which is why a resize needs a full redraw.
    return SpikeVertexBuilder(width(), height(), PixPerVurizVolt() * UnitScale());
}

int EventSignalView::WriteSpike(VexaSegment* spike, int index, SpikeVertexBuilder::Mode mode, int stride)
{
    if (!spike)
        return 0;
    // A stride of 0 writes the spike at its own length. A positive stride is a fixed slot: the
    // spike is cut or padded to it, so that spikes of one batch lie evenly spaced in the ring.
    const SpikeVertexBuilder builder = VertexBuilder();
    const int n = spike->SampleCount();
    // A spike the batch's mode cannot draw waits for the next full redraw.
    const bool drawable = stride == 0 || builder.ModeFor(n) == mode;
    int built = drawable ? builder.Build(spike, mode, mPoints, SpikeVertexBuilder::MaxVertices) : 0;
    const int count = stride > 0 ? stride : built;
    // A run must lie wholly inside the ring's vertices; otherwise nothing is written and the
    // caller gets 0.
    if (count <= 0 || index < 0 || index + count > SpikeVertexRing::Vertices)
        return 0;
    // With a stride of 40 and 32 vertices built, numbers 32 to 39 become filler at the place of
    // number 31. A spike that cannot be drawn in this mode has 0 built and turns into filler
    // throughout, which overwrites what the slot held before.
    built = std::min(built, count);
    quint8 rgb[3] = {0, 0, 0};
    SpikeColor(spike, rgb);
    for (int i = 0; i < count; ++i) {
        Vertex& v = mStaging[i];
        if (i < built) {
            const SpikeVertexBuilder::Point& p = mPoints[i];
            v.x = Short(MapToCurrentViewportX(p.x));
            v.y = Short(MapToCurrentViewportY(p.y));
            // Joint vertices get no colour and zero alpha, so that a line strip can run through
            // several spikes without a visible link.
            const bool joint = p.joint;
            v.r = joint ? 0 : rgb[0];
            v.g = joint ? 0 : rgb[1];
            v.b = joint ? 0 : rgb[2];
            v.a = joint ? 0 : 255;
        } else {
            // Transparent filler at the last vertex written (or the view's
            // corner): nothing joins through it.
            v = i > 0 ? mStaging[i - 1] : Vertex{Short(MapToCurrentViewportX(1)), Short(MapToCurrentViewportY(1)),
                                                0, 0, 0, 0};
            v.r = v.g = v.b = v.a = 0;
        }
    }
    // Without a buffer or a current context nothing is uploaded, but the count is still returned.
    if (mVertexBuffer) {
        QOpenGLFunctions* f = QOpenGLContext::currentContext() ? QOpenGLContext::currentContext()->functions()
                                                                : nullptr;
        if (f) {
            f->glBindBuffer(GL_ARRAY_BUFFER, mVertexBuffer);
            f->glBufferSubData(GL_ARRAY_BUFFER, GLintptr(index) * VertexBytes, GLsizeiptr(count) * VertexBytes,
                               mStaging);
            f->glBindBuffer(GL_ARRAY_BUFFER, 0);
            ++mUploads;
        }
    }
    return count;
}

void EventSignalView::WriteWaveToVBO(VexaSegment* spike, int index)
{
    if (spike)
        WriteSpike(spike, index, VertexBuilder().ModeFor(spike->SampleCount()), 0);
}

void EventSignalView::DrawFromVBO(int byteOffset, int count, int mode)
{
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (!mVertexBuffer || !context || count <= 0)
        return;
    QOpenGLFunctions* f = context->functions();
    f->glBindBuffer(GL_ARRAY_BUFFER, mVertexBuffer);
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    // While a buffer is bound the pointer argument is a byte offset into it. Each vertex begins
    // with two 16-bit coordinates, so its four colour bytes start 4 bytes further on.
    glVertexPointer(2, GL_SHORT, VertexBytes, reinterpret_cast<const void*>(qintptr(byteOffset)));
    glColorPointer(4, GL_UNSIGNED_BYTE, VertexBytes, reinterpret_cast<const void*>(qintptr(byteOffset) + 4));
    // The indices are read from the start of the index buffer, so the vertex pointers, not the
    // indices, select where the run begins.
    if (mIndexBuffer && f->glIsBuffer(mIndexBuffer)) {
        f->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, mIndexBuffer);
        glDrawElements(GLenum(mode), count, GL_UNSIGNED_INT, nullptr);
        f->glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    } else {
        // No host index buffer (a stand-alone view): the same run.
        glDrawArrays(GLenum(mode), 0, count);
    }
    ++mDrawCalls;
    // Arrays and bindings are released so that the drawing that follows does not pick them up.
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
}

int EventSignalView::UpdateVBOIdx(int count)
{
    return mRing.Advance(count);
}

int EventSignalView::DrawWave(VexaSegment* spike, int index)
{
    if (!spike)
        return 0;
    const SpikeVertexBuilder::Mode mode = VertexBuilder().ModeFor(spike->SampleCount());
    const int count = WriteSpike(spike, index, mode, 0);
    glLineWidth(1.0f);
    // The ring position is in vertices while DrawFromVBO() wants bytes. The ring is not advanced
    // here; DrawAllEvents() does that after each call.
    DrawFromVBO(index * VertexBytes, count, mode == SpikeVertexBuilder::LineStrip ? GL_LINE_STRIP : GL_LINES);
    ++mDrawCount;
    return count;
}

int EventSignalView::DrawWaves(QList<VexaSegment*> spikes, int n)
{
    const SpikeVertexBuilder builder = VertexBuilder();
    // Stride and mode from the first spike that makes vertices.
    int stride = 0;
    SpikeVertexBuilder::Mode mode = SpikeVertexBuilder::LineStrip;
    for (const VexaSegment* spike : qAsConst(spikes)) {
        if (!spike)
            continue;
        const int samples = spike->SampleCount();
        // One stride serves the whole batch, because the window below is found by counting back in
        // equal slots.
        if ((stride = builder.VertexCount(samples)) > 0) {
            mode = builder.ModeFor(samples);
            break;
        }
    }
    if (stride == 0 || n <= 0)
        return 0;
    for (VexaSegment* spike : qAsConst(spikes)) {
        if (!spike)
            continue;
        // Place() and Advance() must get the same stride and take turns, so that each spike has
        // its own slot.
        WriteSpike(spike, mRing.Place(stride), mode, stride);
        mRing.Advance(stride);
    }
    glLineWidth(1.0f);
    SpikeVertexRing::Run runs[2];
    // A window that wraps past the end of the ring comes back as two runs, each with its own draw
    // call. n counts spikes, while the returned total counts vertices.
    const int count = mRing.Window(stride, n, runs);
    int total = 0;
    for (int i = 0; i < count; ++i) {
        DrawFromVBO(runs[i].first * VertexBytes, runs[i].count,
                    mode == SpikeVertexBuilder::LineStrip ? GL_LINE_STRIP : GL_LINES);
        total += runs[i].count;
    }
    ++mDrawCount;
    return total;
}

void EventSignalView::DrawAll()
{
    ++mDrawCount;
    DrawBackground();
    DrawAllEvents();
    DrawForeground();
}

int EventSignalView::DrawAllEvents()
{
    if (mDisplayStyle == Heat) {
        DrawHeat();
        DrawTitle();
        return 0;
    }
    const SpikeVertexBuilder builder = VertexBuilder();
    int drawn = 0;
    // Each spike is rebuilt and written into the ring again, so the buffer holds the current scale
    // and colours when HandleNewEvents() next draws a window from it. The last one drawn lies on
    // top.
    for (int k = HeldShown(); k >= 1; --k) {
        VexaSegment* spike = mFeed->PreviousEvent(quint32(k));
        if (!spike)
            continue;
        const int count = builder.VertexCount(spike->SampleCount());
        if (count == 0)
            continue;
        // Each spike uses its own vertex count here, so it is drawn by a separate call.
        DrawWave(spike, mRing.Place(count));
        mRing.Advance(count);
        ++drawn;
    }
    return drawn;
}

// ---------------------------------------------------------------- heat

void EventSignalView::DrawHeat()
{
    const float* colour = HeatMap[HeatLevel(mMeanInterval)];
    TRect r(0.0f, 1.0f, float(mSize.width()) - 1.0f, float(mSize.height()));
    MapFromGridToViewport(&r, false);
    glColor3fv(colour);
    glRectf(r.left, r.bottom, r.right, r.top);
    // HandleNewEvents() calls this method without DrawForeground(), so a focus or highlight border
    // that the rectangle covers has to be drawn again here.
    if (HoldsFocus() || mDecoration3)
        DrawBorder();
}

// ---------------------------------------------------------------- decoration

bool EventSignalView::HoldsFocus()
{
    return SourceHasFocus();
}

void EventSignalView::DrawBackground()
{
    // These come before the waveforms, which then lie over the grid, its labels and the axis.
    SignalView::DrawBackground();
    DrawGrid();
    DrawGridLabels();
    DrawXAxis();
}

void EventSignalView::DrawGrid()
{
    if (!mGrid)
        return;
    const int w = width();
    const int h = height();
    // Lines are drawn as filled rectangles one pixel thick, given in view pixels and mapped to the
    // viewport.
    const auto bar = [this](int left, int bottom, int right, int top) {
        TRect r{float(left), float(bottom), float(right), float(top)};
        MapToCurrentViewport(&r, false);
        glRectf(r.left, r.bottom, r.right, r.top);
    };
    glColor3fv(mColorScheme.timeGrid);
    for (int i = 1; i <= mTimeGridLines; ++i) {
        // Ten lines to each unit of mTimeGridSpan: a width of 300 and a span of 3 put them 10
        // pixels apart.
        const int x = int(float(i) * (float(w) / mTimeGridSpan) / 10.0f);
        bar(x, 1, x + 1, h - 1);
    }
    glColor3fv(mColorScheme.gridMajor);
    bar(1, h / 2, w - 1, h / 2 + 1);

    // A copy, since the call below receives its address and may change the number. A step of 0
    // means that there are no horizontal lines.
    int lines = mGridLines;
    const float step = MicrovoltsPerHTick(mDisplayRng, &lines);
    if (step == 0.0f)
        return;
    glColor3fv(mColorScheme.gridMinor);
    for (int j = 0; j <= lines; ++j) {
        // The height covers twice the display range. At height 200, range 100 and step 25 the
        // first pair lies 25 pixels from the centre, at rows 125 and 75.
        const float offset = float(j + 1) * step * float(h) / (2.0f * mDisplayRng);
        const float upper = float(h / 2) + offset;
        // Written as a negation so that NaN ends the loop too, before it is converted to an
        // integer.
        if (!(upper <= float(h)))
            break;
        for (const int row : {int(upper), int(float(h / 2) - offset)})
            bar(1, row, w - 1, row + 1);
    }
}

void EventSignalView::DrawGridLabels()
{
    if (!mGridLabels)
        return;
    const int h = height();
    int lines = mGridLines;
    const float step = MicrovoltsPerHTick(mDisplayRng, &lines);
    if (step == 0.0f)
        return;
    const float perStep = float(h) / (2.0f * mDisplayRng) * step;
    // The text height follows the spacing of the lines: 25 pixels apart gives 10, held between 9
    // and 14.
    const int size = std::max(9, int(std::min(perStep / 2.5f, 14.0f)));
    const QFont font = PixelFont(size);
    glColor3fv(mColorScheme.labels);
    for (int j = 0; j <= lines; ++j) {
        const float value = float(j + 1) * step;
        const int y = int(float(h) / 2.0f + float(j + 1) * perStep - float(size) / 2.0f);
        if (y + size > h)
            break;
        const QString number = QString::number(double(value), 'f', 0);
        RenderText(QPoint(10, y), QStringLiteral("%1 uV").arg(number), font);
        RenderText(QPoint(8, int(float(h) / 2.0f - float(j + 1) * perStep - float(size) / 2.0f)),
                   QStringLiteral("-%1 uV").arg(number), font);
    }
}

void EventSignalView::DrawXAxis()
{
    if (!mXAxis)
        return;
    const int w = width();
    const int h = height();
    // The same row as the grid's centre line. It is drawn after the grid and so covers that line,
    // and it also appears with the grid switched off.
    TRect r(0.0f, float(h / 2), float(w), float(h / 2 + 1));
    MapToCurrentViewport(&r, false);
    glColor3fv(mColorScheme.xAxes);
    glRectf(r.left, r.bottom, r.right, r.top);
}

QString EventSignalView::TitleText() const
{
    // The first label that is not empty wins, from the view's own down to the signal's.
    for (const QString* label :
         {&mMetadata->mViewLabel, &mMetadata->mSourceLabel, &mMetadata->mChannelLabel, &mMetadata->mStreamLabel, &mMetadata->mSignalLabel})
        if (!label->isEmpty())
            return *label;
    return QString();
}

void EventSignalView::DrawTitle()
{
    const int w = width();
    const int h = height();
    if (!mTitle || w < 75)
        return;
    const QString text = TitleText();
    // Grows with the view: a height of 120 gives 120 / 30 + 8 = 12 pixels, held between 9 and 14.
    const QFont font = PixelFont(std::max(9, int(std::min(float(h) / 30.0f + 8.0f, 14.0f))));
    const QFontMetrics metrics(font);
    const int horizontal = (mTitleAlignment & Qt::AlignLeft) ? 0 : ((mTitleAlignment & Qt::AlignRight) ? 2 : 1);
    const int vertical = (mTitleAlignment & Qt::AlignBottom) ? 0 : ((mTitleAlignment & Qt::AlignTop) ? 2 : 1);
    // The factor 0, 1 or 2 stands for left, centre or right, with a margin of 3 pixels. At width
    // 200 and a text 94 wide, x is 3, 53 or 103. Bits for neither side mean centred.
    const int x = int(float(w - metrics.horizontalAdvance(text) - 6) * 0.5f * float(horizontal) + 3.0f);
    const int y = int(float(h - metrics.height()) * 0.5f * float(vertical));
    GLfloat saved[4];
    // The current colour is put back after the text, so callers keep the one they had set.
    glGetFloatv(GL_CURRENT_COLOR, saved);
    glColor3fv(mColorScheme.title);
    RenderText(QPoint(x, y), text, font);
    glColor4fv(saved);
}

void EventSignalView::DrawForeground()
{
    DrawTitle();
    DrawAudioIcns();
    DrawControls();
    // The border comes last so that nothing else in the foreground covers it.
    DrawBorder();
}

void EventSignalView::DrawControls()
{
    if (QSVurizThresholdControl* threshold = ThresholdOverlay())
        threshold->Draw();
    if (HoopsShouldShow())
        mHoopCtrl->Draw();
}

void EventSignalView::DrawBorder()
{
    // Focus takes precedence over the highlight, and both over the plain border. In heat style
    // mDecoration3 is enough for a highlight, whatever the highlight flag says.
    const bool focused = HoldsFocus() && (mFocusFlags & 1);
    const bool highlighted = mDecoration3 && ((mHighlightFlags & 1) || mDisplayStyle == Heat);
    const float* colour = focused ? mColorScheme.borderFocus
                                  : (highlighted ? mColorScheme.borderHlght : mColorScheme.border);
    // 15 sets all four side bits, so a focused or highlighted view is framed completely even when
    // some of its plain borders are switched off.
    DrawBorderSides(colour, (focused || highlighted) ? 15u : mVisibleBorders);
}
