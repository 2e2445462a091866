/*
 * Keeps the shown items and the selected channels, lays out the preview column and the wave,
 * period and train regions, and decides when the view is painted. Changes to items, selection,
 * scales or layout only set mRedrawRequested. Update adds the changes it finds by comparing
 * counters and the cursor with what it last saw, and asks for a paint when the mark is set;
 * paintGL draws a whole frame and clears it. The scale controls and preview cells are derived from
 * the regions, so UpdateLayout has to run after a change of size or item count.
 */
#include "StimEditGL.h"

#include "CorvaneException.h"
#include "StimDrawGL.h"
#include "StimHardwareBrowser.h"
#include "StimPattern.h"
#include "StimScore.h"
#include "VexaCache.h"
#include "VexaLogger.h"

#include <QCursor>
#include <QFontMetrics>
#include <QTimer>

#include <algorithm>
#include <cmath>

// Settings store positions in these lists, not spans, so inserting or removing an entry changes
// what a stored index means. The spans named in DefaultIdx must stay in their lists, or indexOf
// gives -1.
const QList<int> StimEditGL::TimeRanges = {40,    80,    160,    400,    800,    1600,   4000,
                                           8000,  16000, 40000,  80000,  160000, 400000, 800000};
const QList<int> StimEditGL::VoltRanges = {80, 160, 400, 800, 1600, 4000, 8000, 16000, 40000, 800000};
const QString StimEditGL::uA = QStringLiteral("\u00B5A");
const QString StimEditGL::uS = QStringLiteral("\u00B5s");

const QString StimEditGL::KEY_PrevWthFrac = QStringLiteral("KEY_PreviewRegionWidthAsFractionOfTotal");
const QString StimEditGL::KEY_WaveHgtFrac = QStringLiteral("KEY_WaveRegionHeightAsFractionOfTotal");
const QString StimEditGL::KEY_WaveVoltIdx = QStringLiteral("KEY_IndexOfVoltageRangeValueForWaveView");
const QString StimEditGL::KEY_WaveTimeIdx = QStringLiteral("KEY_IndexOfTimeRangeValueForWaveView");
const QString StimEditGL::KEY_PrdTimeIdx = QStringLiteral("KEY_IndexOfTimeRangeValueForPeriodView");
const QString StimEditGL::KEY_TrainTimeIdx = QStringLiteral("KEY_IndexOfTimeRangeValueForTrainView");

namespace {

const QString ConstructorWhere = QStringLiteral(
    "StimEditGL::StimEditGL(VexaCache *, StimScore *, QGLFormat *, bool, QWidget *, QMap<QString, QVariant>)");

constexpr float PrevWthFrac_DEF = 0.15f;
constexpr float WaveHgtFrac_DEF = 0.76f;
// The preview column is never narrower than this while it is shown.
constexpr float PreviewMinWidth = 80.0f;
constexpr float ColumnGap = 5.0f;
// Bounds of the period and train strips' height.
constexpr float StripMin = 45.0f;
constexpr float StripMax = 65.0f;
constexpr int TitlePoints = 11;
// Written into the pattern change sum so that the next Update redraws.
constexpr unsigned int ForceRedrawSum = 0xFFFFFFFFu;
constexpr int ShowLayoutDelayMs = 500;

// Halves go up, also below zero: 573.5 gives 574 and -2.5 gives -2.
float RoundHalfUp(float v)
{
    return std::floor(v + 0.5f);
}

// The default of each scale: the position of its default span in its list.
int DefaultIdx(StimEditGL::Scale scale)
{
    // Indexed by Scale, so the order must follow the enum, as must the keys in ScaleKey. For
    // example, 400 stands at index 3 of TimeRanges.
    static const int spans[StimEditGL::ScaleCount] = {400, 160, 800, 1600};
    return StimEditGL::ScaleRanges(scale).indexOf(spans[scale]);
}

const QString& ScaleKey(StimEditGL::Scale scale)
{
    static const QString* keys[StimEditGL::ScaleCount] = {&StimEditGL::KEY_WaveTimeIdx, &StimEditGL::KEY_WaveVoltIdx,
                                                          &StimEditGL::KEY_PrdTimeIdx, &StimEditGL::KEY_TrainTimeIdx};
    return *keys[scale];
}

float ReadFraction(const QMap<QString, QVariant>& settings, const QString& key, float fallback)
{
    // A missing key or a text that is no number leaves ok false; "nan" and "inf" do convert, hence
    // the separate test for a finite value.
    bool ok = false;
    const float v = settings.value(key).toFloat(&ok);
    return ok && std::isfinite(v) ? v : fallback;
}

} // namespace

// mDraw takes its pointer from mGLDraw, so mGLDraw must be declared before mDraw in the class,
// whatever the order written here.
StimEditGL::StimEditGL(VexaCache* cache, StimScore* score, QGLFormat* format, bool runTimer, QWidget* parent,
                       QMap<QString, QVariant> settings)
    : CorvaneGLWidget(cache, format, runTimer, parent, settings), mScore(score),
      mGLDraw(std::make_unique<StimDrawGL>(this)), mDraw(mGLDraw.get())
{
    // Update reads the score without a null test, so a null one is refused here, before anything
    // else is set up.
    if (!score) {
        const QString message = QStringLiteral("StimScore arg was NULL!");
        VexaLogger::Log(int(gAppID), VexaLogger::LOG_ERROR, message, ConstructorWhere, false);
        throw CorvaneException(message, ConstructorWhere);
    }
    LoadSettings(settings);
    SetupUI();
    InitColors();
}

StimEditGL::~StimEditGL() = default;

// ---- Settings ----

const QList<int>& StimEditGL::ScaleRanges(Scale scale)
{
    return scale == WaveAmp ? VoltRanges : TimeRanges;
}

// Each value falls back on its own default, so a partial or empty map still leaves every fraction
// and scale set. The clamp turns a stored 20 into 13 for the 14 entries of TimeRanges.
void StimEditGL::LoadSettings(QMap<QString, QVariant> settings)
{
    mPrevWthFrac = ReadFraction(settings, KEY_PrevWthFrac, PrevWthFrac_DEF);
    mWaveHgtFrac = ReadFraction(settings, KEY_WaveHgtFrac, WaveHgtFrac_DEF);
    for (int s = 0; s < ScaleCount; ++s) {
        const Scale scale = Scale(s);
        bool ok = false;
        const int idx = settings.value(ScaleKey(scale)).toInt(&ok);
        // A stored index outside its list (an edited file, a list that
        // shrank) is brought back into it.
        mScaleIdx[s] = ok ? std::clamp(idx, 0, ScaleRanges(scale).size() - 1) : DefaultIdx(scale);
    }
}

QMap<QString, QVariant> StimEditGL::Settings() const
{
    QMap<QString, QVariant> settings;
    settings.insert(KEY_PrevWthFrac, QVariant(mPrevWthFrac));
    settings.insert(KEY_WaveHgtFrac, QVariant(mWaveHgtFrac));
    for (int s = 0; s < ScaleCount; ++s)
        settings.insert(ScaleKey(Scale(s)), mScaleIdx[s]);
    return settings;
}

void StimEditGL::SetupUI()
{
    setFocusPolicy(Qt::StrongFocus);
}

void StimEditGL::ShiftScale(Scale scale, int n)
{
    // Stops at the ends of the list instead of wrapping: one step up from the last entry stays
    // there, though a redraw is still marked.
    mScaleIdx[scale] = std::clamp(mScaleIdx[scale] + n, 0, ScaleRanges(scale).size() - 1);
    if (n != 0)
        mRedrawRequested = true;
}

// ---- Items and selection ----

bool StimEditGL::SetItems(QList<StimItem> items)
{
    // The sorted order fixes the preview's cells from top to bottom and which channel is selected
    // at first.
    std::sort(items.begin(), items.end());
    mItems = items;
    mLabels.clear();
    for (const StimItem& item : qAsConst(mItems))
        mLabels.insert(item.channel, mCache->ChannelPhysLabel(item.channel));
    mSelection.clear();
    if (!mItems.isEmpty())
        mSelection.append(mItems.first().channel);
    // Replaces the sum of the former items, which the new ones could happen to match.
    mPatternChangeSum = ForceRedrawSum;
    UpdateLayout();
    mRedrawRequested = true;
    // Comes last, so that receivers find items, labels, selection and layout already in step. An
    // empty item list is announced too, as an empty selection.
    Announce();
    return true;
}

int StimEditGL::RemoveItems(QList<StimItem> items)
{
    int removed = 0;
    bool selectionChanged = false;
    for (const StimItem& item : qAsConst(items)) {
        // An item listed twice is counted once, since its first turn has already removed it.
        if (!mItems.contains(item))
            continue;
        mItems.removeAll(item);
        if (mSelection.removeAll(item.channel) > 0)
            selectionChanged = true;
        // Another item on the channel keeps showing its label.
        if (!Channels().contains(item.channel))
            mLabels.remove(item.channel);
        ++removed;
        mRedrawRequested = true;
    }
    if (selectionChanged)
        Announce();
    if (removed > 0)
        UpdateLayout();
    return removed;
}

void StimEditGL::SelectItems(QList<StimItem> items)
{
    UIntList channels;
    for (const StimItem& item : qAsConst(items))
        channels.append(item.channel);
    SetSelected(channels);
    mRedrawRequested = true;
}

// The selection takes the order of channels, not of the items: with items on 3 and 7, the list {7,
// 3} selects 7, then 3. Channels without an item are dropped, and repeats share one position and
// so enter once.
void StimEditGL::SetSelected(UIntList channels)
{
    const bool wasSelected = !mSelection.isEmpty();
    mSelection.clear();
    QMap<int, unsigned int> byPosition;
    for (const StimItem& item : qAsConst(mItems)) {
        const int p = channels.indexOf(item.channel);
        if (p >= 0)
            byPosition.insert(p, item.channel);
    }
    // Clearing a selection is a change too (Escape announces it).
    if (byPosition.isEmpty() && !wasSelected)
        return;
    mSelection = byPosition.values();
    Announce();
    UpdateLayout();
    mRedrawRequested = true;
}

void StimEditGL::SetSelected(unsigned int channel)
{
    const bool wasSelected = !mSelection.isEmpty();
    mSelection.clear();
    for (const StimItem& item : qAsConst(mItems))
        if (item.channel == channel)
            mSelection.append(channel);
    // A channel without an item clears the selection, which is announced only if there was one to
    // clear.
    if (wasSelected || !mSelection.isEmpty()) {
        Announce();
        mRedrawRequested = true;
    }
}

void StimEditGL::ToggleSelected(unsigned int channel)
{
    // Once per channel, however many items it has: toggling per item would
    // undo itself on a channel with two patterns.
    if (!Channels().contains(channel))
        return;
    if (mSelection.contains(channel))
        mSelection.removeAll(channel);
    else
        mSelection.append(channel);
    Announce();
    mRedrawRequested = true;
}

// Listed channels that are selected leave at once; the others are gathered by their position in
// the list and appended together. With 2 selected and 5, 2 and 4 all held, toggling {5, 2, 4}
// leaves {5, 4}.
void StimEditGL::ToggleSelected(UIntList channels)
{
    QMap<int, unsigned int> added;
    bool changed = false;
    const UIntList held = Channels();
    for (int i = 0; i < held.size(); ++i) {
        const unsigned int channel = held.at(i);
        if (held.indexOf(channel) != i)
            continue;  // once per channel, as above
        const int p = channels.indexOf(channel);
        if (p < 0)
            continue;
        if (mSelection.contains(channel))
            mSelection.removeAll(channel);
        else
            added.insert(p, channel);
        changed = true;
    }
    if (!changed)
        return;
    mSelection.append(added.values());
    Announce();
    mRedrawRequested = true;
}

QList<StimItem> StimEditGL::Items(UIntList channels, QList<StimItem> items)
{
    // The result keeps the order of items; channels only decides membership.
    QList<StimItem> chosen;
    for (const StimItem& item : qAsConst(items))
        if (channels.contains(item.channel))
            chosen.append(item);
    return chosen;
}

QList<StimPattern**> StimEditGL::Patterns(UIntList channels, QList<StimItem> items)
{
    QList<StimPattern**> patterns;
    // The entries are the items' own pointers to pattern pointers, so a caller has to allow for
    // null at both levels, as ChangeCount does.
    for (const StimItem& item : Items(channels, items))
        patterns.append(item.pattern);
    return patterns;
}

UIntList StimEditGL::Channels() const
{
    // One entry per item, so a channel with two items appears twice; callers that act once per
    // channel have to skip the repeat.
    UIntList channels;
    for (const StimItem& item : mItems)
        channels.append(item.channel);
    return channels;
}

unsigned int StimEditGL::ChangeCount() const
{
    // The sum is only compared for being different, so unsigned wrap-around does no harm.
    unsigned int sum = 0;
    for (const StimItem& item : mItems)
        if (item.pattern && *item.pattern)
            sum += (*item.pattern)->ChangeCount();
    return sum;
}

void StimEditGL::Announce()
{
    emit SelectionChanged(mSelection);
}

void StimEditGL::SetHwBrowser(StimHardwareBrowser* browser)
{
    const auto mapChanged = qOverload<>(&StimHardwareBrowser::MapChanged);
    // Without this the former browser's map changes would go on reaching this view.
    if (mHwBrowser)
        disconnect(mHwBrowser, mapChanged, this, &CorvaneGLWidget::ManualUpdate);
    mHwBrowser = browser;
    if (browser)
        connect(browser, mapChanged, this, &CorvaneGLWidget::ManualUpdate, Qt::UniqueConnection);
    Update();
}

// ---- Update cycle ----

void StimEditGL::Update()
{
    // Returning before the comparisons leaves the stored counts and the redraw mark as they are,
    // so pending changes are still found later.
    if (!mInitialised)
        return;
    const unsigned int sum = ChangeCount();
    if (sum != mPatternChangeSum) {
        mPatternChangeSum = sum;
        mRedrawRequested = true;
    }
    const unsigned int scoreChanges = mScore->ChangeCount();
    const unsigned int scorePatterns = unsigned(mScore->PatternCount());
    if (scoreChanges != mScoreChangeCount || scorePatterns != mScorePatternCount) {
        mScoreChangeCount = scoreChanges;
        mScorePatternCount = scorePatterns;
        mRedrawRequested = true;
    }
    if (mManualUpdate) {
        mRedrawRequested = true;
        mManualUpdate = false;
    }
    // The cursor is polled here and compared with the last answer, so a redraw is marked on
    // entering or leaving the view, not for moves within it.
    const QPoint cursor = mapFromGlobal(QCursor::pos());
    const bool inside = QRect(0, 0, width(), height()).contains(cursor);
    if (inside != mMouseInside) {
        mMouseInside = inside;
        mRedrawRequested = true;
    }
    // Only a marked redraw asks for a paint: a paint that drew nothing would
    // still swap a double-buffered context and show the frame before last.
    if (mRedrawRequested)
        updateGL();
}

void StimEditGL::paintGL()
{
    if (!mInitialised)
        return;
    // The resize is handled here because the GL context is current during paintGL, and before
    // DrawAll so that this frame already uses the new regions.
    if (mResized) {
        HandleResize();
        mResized = false;
    }
    // Whole frames only: the window system's paints (an expose after the
    // widget was covered or hidden) find no marked redraw, yet need one.
    DrawAll();
    // Cleared only after drawing, because HandleResize and UpdateLayout set the mark again;
    // clearing it earlier would make the next Update paint once more.
    mRedrawRequested = false;
}

void StimEditGL::HandleResize()
{
    MapVportToWidget();
    UpdateLayout();
    mRedrawRequested = true;
}

void StimEditGL::showEvent(QShowEvent* event)
{
    CorvaneGLWidget::showEvent(event);
    // Lays out again 500 ms after the show. With this as the receiver, Qt drops the call if the
    // view is destroyed before then.
    QTimer::singleShot(ShowLayoutDelayMs, this, &StimEditGL::UpdateLayout);
}

// ---- Layout ----

int StimEditGL::LabelHeight() const
{
    return QFontMetrics(PointFont(TitlePoints)).height() + 2;
}

void StimEditGL::UpdateLayout()
{
    const float w = float(width());
    const float h = float(height());
    const float label = float(LabelHeight());
    // The preview needs at least two items; with fewer, column and gap are zero and the regions
    // start at the left edge. A width of 400 at the default fraction gives 60, raised to 80.
    const float previewWidth = mItems.size() >= 2 ? std::max(PreviewMinWidth, mPrevWthFrac * w) : 0.0f;
    mPreviewGap = previewWidth != 0.0f ? ColumnGap : 0.0f;
    const float x0 = previewWidth + mPreviewGap;
    // Half of what the wave's share leaves, less 8 pixels of gaps, kept from 45 to 65. A height of
    // 600 at 0.76 leaves 144, so (144 - 8) / 2 = 68 becomes 65.
    const float strip = std::min(std::max((h - mWaveHgtFrac * h - 8.0f) / 2.0f, StripMin), StripMax);

    // Rectangles are given as left, bottom, right, top, with y upwards. With strips of 65, a label
    // height of 20 and a view 600 high, the train spans 0 to 41, the period 69 to 110 and the wave
    // 138 to 580, which leaves 28 pixels, a label and 8 more, between regions.
    mWhole = TRect(0, 0, w, h);
    mPreview = TRect(0, 0, previewWidth, h - label);
    mWave = TRect(x0, 2 * strip + 8, w, h - label);
    mPeriod = TRect(x0, strip + 4, w, 2 * strip - label);
    mTrain = TRect(x0, 0, w, strip - label - 4);
    // Both calls read the regions set above, so they must follow them.
    LayoutScaleCtrls();
    LayoutPreviewCtrls();
    mRedrawRequested = true;
}

void StimEditGL::LayoutPreviewCtrls()
{
    mCells.clear();
    const int n = mItems.size();
    if (n < 2)
        return;
    const float width = std::max(0.0f, mPreview.right - mPreview.left);
    const float height = mPreview.top - mPreview.bottom;
    // The pitch is a cell plus a 3-pixel gap; the added 3 makes up for the last cell needing no
    // gap. A height of 297 with three items gives a pitch of 100 and cells 97 high, the lowest
    // ending at 0. Capping it at the column's width keeps few items from getting tall cells.
    const float pitch = std::min(width, ((height < 0 ? 0.0f : height) + 3.0f) / float(n));
    float y = mPreview.top;
    for (const StimItem& item : qAsConst(mItems)) {
        mCells.insert(TRect(mPreview.left + 1, y - pitch + 3, mPreview.right - 1, y), item);
        y -= pitch;
    }
}

void StimEditGL::LayoutScaleCtrls()
{
    // A box of 36 by 17 holding two 13-pixel squares, the left one first, with a margin of 2 and 6
    // pixels between them.
    auto horizontal = [](float x, float y) {
        return ScaleCtrl{TRect(x, y, x + 36, y + 17), TRect(x + 2, y + 2, x + 15, y + 15),
                         TRect(x + 21, y + 2, x + 34, y + 15)};
    };
    // In the vertical middle of a strip region.
    auto middle = [](const TRect& r) {
        // Centres the 13-pixel squares; a region whose top lies below its bottom is treated as
        // having no height, (0 - 13) / 2 = -6.5. From 69 to 110 the offset is 14 and the result
        // 82.
        const float d = r.top < r.bottom ? -6.5f : (r.top - r.bottom - 13.0f) / 2.0f;
        return std::floor(r.bottom + std::floor(d)) - 1.0f;
    };
    // Shared by the three time controls, so they stand in one column near the middle of the wave
    // region.
    const float x = RoundHalfUp((mWave.left + mWave.right) / 2.0f - 4.0f) + 2.0f;
    mScaleCtrls[WaveTime] = horizontal(x, RoundHalfUp(mWave.bottom + 3.0f));
    mScaleCtrls[PeriodTime] = horizontal(x, middle(mPeriod));
    mScaleCtrls[TrainTime] = horizontal(x, middle(mTrain));

    // The amplitude control is the same box upright, 3 pixels inside the wave's right edge and
    // centred in its height, with the lower square first.
    const float r = RoundHalfUp(mWave.right - 3.0f);
    const float v = RoundHalfUp((mWave.bottom + mWave.top) / 2.0f - 18.0f);
    mScaleCtrls[WaveAmp] = ScaleCtrl{TRect(r - 17, v, r, v + 36), TRect(r - 15, v + 2, r - 2, v + 15),
                                     TRect(r - 15, v + 21, r - 2, v + 34)};
}

// ---- Helpers ----

QString StimEditGL::ChannelLabel(unsigned int channel) const
{
    // A browser is asked at each call, so its current map counts; without one, the labels read in
    // SetItems serve, and a channel not among them gives an empty text.
    if (mHwBrowser)
        return mHwBrowser->ChannelLabel(channel);
    return mLabels.value(channel);
}

QFont StimEditGL::PointFont(int points) const
{
    QFont f = font();
    f.setPointSize(points);
    return f;
}

QFont StimEditGL::PixelFont(int pixels) const
{
    QFont f = font();
    // QFont does not accept a pixel size of zero or less, which a size computed from a tiny area
    // could reach.
    f.setPixelSize(std::max(1, pixels));
    return f;
}

void StimEditGL::SetDraw(StimDraw* draw)
{
    // Null brings back the view's own GL drawing. A given draw is not owned and must stay alive
    // until it is replaced.
    mDraw = draw ? draw : mGLDraw.get();
}
