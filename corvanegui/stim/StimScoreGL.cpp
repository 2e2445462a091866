/*
 * Lays out a score as rows of pattern items, converts between pixels, milliseconds and score
 * height, and keeps the selection and the two time scales. Changes to the score or the scales
 * mostly just set flags; Update() turns those into a layout and at most one paint request. Hit
 * tests and conversions read the rectangles and line height that UpdateLayout() stores, so they
 * mean nothing before it has run. Selected items and selected lines exclude each other: a method
 * that fills one list empties the other.
 */
#include "StimScoreGL.h"

#include "CorvaneException.h"
#include "StimDrawGL.h"
#include "StimHardwareBrowser.h"
#include "StimPattern.h"
#include "StimPlayer.h"
#include "StimScore.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"

#include <QCursor>
#include <QFontMetrics>

#include <algorithm>
#include <cfloat>
#include <cmath>

// Must stay ascending: AllTimeIdx() and the widening loop in ShowEntireScore() stop at the first
// span that is long enough. Settings store the index, not the span, so inserting a value changes
// what saved settings mean.
const QList<int> StimScoreGL::TimeRanges = {100,   200,   500,    1000,   2000,   5000,   10000,
                                            20000, 50000, 100000, 200000, 500000, 1000000};
const QString StimScoreGL::KEY_VisTimeScaleIdx = QStringLiteral("KEY_PatternViewTimeScaleIndex");
const QString StimScoreGL::KEY_AllTimeScaleIdx = QStringLiteral("KEY_TimeSliderTimeScaleIndex");

namespace {

const QString ConstructorWhere = QStringLiteral("StimScoreGL::StimScoreGL(VexaCache *, StimScore *, StimPlayer *, "
                                                "QGLFormat *, bool, QWidget *, QMap<QString, QVariant>)");

// Used when a setting is missing or not a number. The slider's default is shorter than the visible
// window; the first layout in Update() raises it to index 5 or more.
constexpr int VisTimeIdx_DEF = 5;  // 5000 ms
constexpr int AllTimeIdx_DEF = 3;  // 1000 ms
constexpr float LineHeightMin = 15.0f;
constexpr float LineHeightMax = 25.0f;
// Leaves room under the chart for the time axis (0 to 31) and the zoom plate (33 to 50).
constexpr float PanelBottom = 53.0f;
// Time assumed for a score without a valid duration when sizing the slider.
constexpr float NoDurationMs = 2000.0f;

// A missing key yields an invalid QVariant, so toInt() clears ok and the fallback is used. A
// stored 40 becomes 12 and a stored -3 becomes 0.
int ReadIdx(const QMap<QString, QVariant>& settings, const QString& key, int fallback)
{
    bool ok = false;
    const int idx = settings.value(key).toInt(&ok);
    // An edited file or a shorter list must not index past TimeRanges.
    return ok ? std::clamp(idx, 0, StimScoreGL::TimeRanges.size() - 1) : fallback;
}

float RoundHalfUp(float v)
{
    return std::floor(v + 0.5f);
}

// All four edges count as inside, so two items that meet at 200 ms both contain 200.
bool Contains(const TRect& r, float x, float y)
{
    return x >= r.left && x <= r.right && y >= r.bottom && y <= r.top;
}

} // namespace

StimScoreGL::StimScoreGL(VexaCache* cache, StimScore* score, StimPlayer* player, QGLFormat* format, bool runTimer,
                         QWidget* parent, QMap<QString, QVariant> settings)
    : CorvaneGLWidget(cache, format, runTimer, parent, settings), mScore(score), mPlayer(player),
      mGLDraw(std::make_unique<StimDrawGL>(this)), mDraw(mGLDraw.get())
{
    // Has to come before the connects and OnScoreModified(), which use both pointers. In the
    // initialiser list, mDraw can read mGLDraw because the class declares mGLDraw first.
    RequireScoreAndPlayer(score, player, ConstructorWhere);
    LoadSettings(settings);
    setFocusPolicy(Qt::StrongFocus);
    InitColors();
    connect(mScore, &StimContainer::Modified, this, &StimScoreGL::OnScoreModified);
    connect(mPlayer, &StimPlayer::ScorePlayStarted, this, &StimScoreGL::OnScoreStarted);
    // The score may have been filled before the view existed: its duration
    // sizes the slider and places the play line from the first layout on.
    OnScoreModified();
}

// Defined here because the header only forward-declares StimDrawGL, and unique_ptr needs the
// complete type to delete it.
StimScoreGL::~StimScoreGL() = default;

void StimScoreGL::RequireScoreAndPlayer(const StimScore* score, const StimPlayer* player, const QString& where)
{
    const QString message = !score ? QStringLiteral("StimScore arg was NULL!")
                            : !player ? QStringLiteral("StimPlayer arg was NULL!")
                                      : QString();
    if (message.isEmpty())
        return;
    VexaLogger::Log(int(gAppID), VexaLogger::LOG_ERROR, message, where, false);
    throw CorvaneException(message, where);
}

// ---- Settings ----

void StimScoreGL::LoadSettings(QMap<QString, QVariant> settings)
{
    mVisTimeIdx = ReadIdx(settings, KEY_VisTimeScaleIdx, VisTimeIdx_DEF);
    mAllTimeIdx = ReadIdx(settings, KEY_AllTimeScaleIdx, AllTimeIdx_DEF);
}

QMap<QString, QVariant> StimScoreGL::Settings() const
{
    QMap<QString, QVariant> settings;
    settings.insert(KEY_VisTimeScaleIdx, mVisTimeIdx);
    settings.insert(KEY_AllTimeScaleIdx, mAllTimeIdx);
    return settings;
}

void StimScoreGL::SetHwBrowser(const StimHardwareBrowser* browser)
{
    const auto mapChanged = qOverload<>(&StimHardwareBrowser::MapChanged);
    // Without this the previous browser would go on triggering updates. The QPointer is null once
    // a browser has been destroyed, so a dead one is skipped.
    if (mHwBrowser)
        disconnect(mHwBrowser, mapChanged, this, &CorvaneGLWidget::ManualUpdate);
    mHwBrowser = browser;
    if (browser)
        connect(browser, mapChanged, this, &CorvaneGLWidget::ManualUpdate, Qt::UniqueConnection);
    Update();
}

// ---- Time scales ----

int StimScoreGL::AllTimeIdx(float ms)
{
    // Picks the shortest span that holds ms: 4000 gives index 5 (5000), exactly 5000 gives 5 too,
    // and anything above 1000000 gives the last index.
    for (int i = 0; i < TimeRanges.size(); ++i)
        if (float(TimeRanges[i]) >= ms)
            return i;
    return TimeRanges.size() - 1;
}

void StimScoreGL::ClampTimeOffset()
{
    // The outer max wins when the slider's span is shorter than the visible window: 1000 - 5000 is
    // negative, and the offset becomes 0.
    mTimeOffset = std::max(0.0f, std::min(mTimeOffset, AllTime() - VisTime()));
}

void StimScoreGL::SetTimeOffset(float ms)
{
    mTimeOffset = ms;
    ClampTimeOffset();
    mRedrawRequested = true;
}

// Only widens the window, never narrows it: with 5000 ms visible, a 12000 ms score moves the index
// from 5 to 7 (20000). If the score reports errors the scales stay as they are. Update() calls
// this method, so it sets flags instead of calling Update() back.
void StimScoreGL::ShowEntireScore(bool continuousAsMax)
{
    QStringList errors;
    const float d = mScore->Duration(errors, QList<unsigned int>(), continuousAsMax);
    if (!errors.isEmpty())
        return;
    while (d > VisTime() && mVisTimeIdx < TimeRanges.size() - 1)
        ++mVisTimeIdx;
    // Keeps the slider's span from falling below the visible window.
    mAllTimeIdx = std::max(mAllTimeIdx, mVisTimeIdx);
    mRedrawRequested = true;
    mManualUpdate = true;
    mLabelsDirty = true;
}

void StimScoreGL::ShiftScoreTimeScale(int delta)
{
    // The window may not grow past the slider's span. A wider window can push the offset back: at
    // 6000 of 10000 ms, going from 2000 to 5000 visible leaves an offset of 5000.
    mVisTimeIdx = std::max(0, std::min(mAllTimeIdx, mVisTimeIdx + delta));
    ClampTimeOffset();
    if (delta != 0)
        mRedrawRequested = true;
    Update();
}

void StimScoreGL::ShiftAllTimeScale(int delta)
{
    mAllTimeIdx = std::clamp(mAllTimeIdx + delta, 0, TimeRanges.size() - 1);
    // Shortening the slider's span drags the visible window down with it.
    mVisTimeIdx = std::min(mVisTimeIdx, mAllTimeIdx);
    if (delta != 0)
        mRedrawRequested = true;
    Update();
}

void StimScoreGL::OnScoreStarted()
{
    ShowEntireScore(true);
}

void StimScoreGL::OnConfigLoaded()
{
    ShowEntireScore(true);
}

void StimScoreGL::OnScoreModified()
{
    QStringList errors;
    const float d = mScore->Duration(errors, QList<unsigned int>(), true);
    // A score with errors counts as duration 0, which Update() replaces with NoDurationMs.
    mScoreDuration = errors.isEmpty() ? d : 0.0f;
    // The layout waits for the next Update(), so several changes in a row cost one layout.
    mLayoutDirty = true;
    mRedrawRequested = true;
    mLabelsDirty = true;
}

// ---- Update cycle ----

void StimScoreGL::Update()
{
    // The flags stay set until GL is ready, so the first Update() after that does the pending
    // layout.
    if (!mInitialised)
        return;
    const bool playing = ScoreIsPlaying();
    // Acts only on the change between playing and stopped, so the window is widened once per start
    // and not at each tick.
    if (playing != mLastPlaying) {
        mManualUpdate = true;
        mLastPlaying = playing;
        if (playing)
            ShowEntireScore(true);
    }
    // The play line moves, so each update needs a frame. A score of unlimited duration (FLT_MAX)
    // is left out.
    if (playing && mScoreDuration < FLT_MAX)
        mRedrawRequested = true;
    if (mManualUpdate || mLayoutDirty) {
        float d = mScoreDuration;
        if (d == 0.0f)
            d = NoDurationMs;
        else if (d == FLT_MAX)
            d = float(TimeRanges.last());
        // The slider spans at least twice the score and at least the end of the current window.
        // For a 3000 ms score with 5000 visible at offset 2000, t is max(7000, 6000), which
        // selects 10000. The index is never lowered here.
        const float t = std::max(VisTime() + mTimeOffset, 2.0f * d);
        mAllTimeIdx = std::max(mAllTimeIdx, AllTimeIdx(t));
        UpdateLayout();
        UpdateSelections();
        ShowEntireScore(false);
        EmitRange();
        mLayoutDirty = false;
        mRedrawRequested = true;
        // Must follow ShowEntireScore(), which sets this flag; cleared earlier, it would force a
        // new layout on every update.
        mManualUpdate = false;
    }
    const bool inside = rect().contains(mapFromGlobal(QCursor::pos()));
    if (inside != mMouseInside) {
        mMouseInside = inside;
        mRedrawRequested = true;
        mLabelsDirty = true;
    }
    // Only a due redraw asks for a paint: a paint that drew nothing would
    // still swap a double-buffered context and show the frame before last.
    // Inside a paint the frame under way is the one.
    if (mRedrawRequested && !mPainting)
        updateGL();
}

bool StimScoreGL::ScoreIsPlaying() const
{
    return mPlayer->ScoreIsPlaying();
}

qint64 StimScoreGL::ScorePlayElapsed() const
{
    return mPlayer->ScorePlayElapsed();
}

void StimScoreGL::EmitRange()
{
    emit RangeChanged(TotalHeight(), VisibleHeight(), mVOffset);
}

void StimScoreGL::HandleResize()
{
    // The viewport and the layout both have to match the new size before EmitRange() reports
    // heights taken from the panel.
    MapVportToWidget();
    UpdateLayout();
    mScrollStep = VisibleHeight() / 20.0f;
    EmitRange();
    mRedrawRequested = true;
    mLabelsDirty = true;
}

void StimScoreGL::SetTrainViewOffset(int val)
{
    // Negative when all lines fit; UpdateLayout() then brings it back to 0, so the two belong
    // together.
    mVOffset = std::min(float(val), TotalHeight() - VisibleHeight());
    UpdateLayout();
    mRedrawRequested = true;
    mLabelsDirty = true;
}

// ---- Layout ----

float StimScoreGL::LabelRgnWth() const
{
    const QFontMetrics metrics(PixelFont(mLabelFontSize));
    int widest = 0;
    for (unsigned int channel : mScore->Channels())
        widest = std::max(widest, metrics.horizontalAdvance(mScore->Label(channel)));
    return float(widest);
}

float StimScoreGL::TotalHeight() const
{
    return float(mLineRects.size()) * mLineHeight;
}

float StimScoreGL::VisibleHeight() const
{
    return std::max(0.0f, mPanel.top - mPanel.bottom);
}

// Rebuilds every rectangle from the widget size and the score. Order matters: the label width
// places the panel, the panel's height gives the line height, and that gives the total used to
// limit the scroll offset.
void StimScoreGL::UpdateLayout()
{
    mScoreItems.clear();
    mLineRects.clear();
    const float w = float(width());
    const float h = float(height());
    mLabelWidth = LabelRgnWth() + 6.0f;
    // With labels 40 px wide in an 800 x 400 widget, mLabelWidth is 46 and the panel runs from 55
    // to 794 across and from 53 to 395 upwards.
    mPanel = TRect(mLabelWidth + 9.0f, PanelBottom, w - 6.0f, h - 5.0f);
    mLabelRgn = TRect(0.0f, PanelBottom, mLabelWidth, h - 5.0f);
    mTimeAxis = TRect(mLabelWidth + 9.0f, 0.0f, w - 6.0f, 31.0f);

    const QList<unsigned int> channels = mScore->Channels();
    const int n = channels.size();
    // In a panel 342 px high, 10 lines get the maximum of 25, 20 lines get 17.1, and 40 lines get
    // the minimum of 15, making 600 px that must scroll.
    mLineHeight = n == 0 ? LineHeightMax
                         : std::max(LineHeightMin, std::min(LineHeightMax, VisibleHeight() / float(n)));
    // TotalHeight() would not do here: mLineRects has just been emptied.
    const float total = float(n) * mLineHeight;
    mVOffset = std::max(0.0f, std::min(mVOffset, total - VisibleHeight()));

    for (int k = 0; k < n; ++k) {
        const unsigned int channel = channels[k];
        const float y = total - float(k + 1) * mLineHeight;
        // Mixed units: left and right are widget pixels, bottom and top are score height.
        // LineAtMouse() and LinesInRect() rely on this.
        mLineRects.insert(channel, TRect(0.0f, y, w, y + mLineHeight - 2.0f));
        float start = 0.0f;
        for (StimPattern** handle : mScore->Patterns(channel)) {
            if (!handle || !*handle)
                continue;
            const float length = (*handle)->TrainLength();
            // QMultiMap puts a key's newest value first: last pattern first.
            mScoreItems.insert(channel, ScoreItem{StimItem(channel, handle),
                                                  TRect(start, y + 2.0f, start + length, y + mLineHeight - 4.0f)});
            start += length;
        }
    }
    LayoutScaleCtrls();
}

void StimScoreGL::LayoutScaleCtrls()
{
    // Centres the 36 x 17 plate under the panel on whole pixels. For a panel from 55 to 794 the
    // middle less 18 is 406.5, rounded to 407, so x0 is 409.
    const float x0 = RoundHalfUp((mPanel.left + mPanel.right) / 2.0f - 18.0f) + 2.0f;
    const float y0 = RoundHalfUp(mPanel.bottom - 20.0f);
    mScalePlate = TRect(x0, y0, x0 + 36, y0 + 17);
    mZoomOut = TRect(x0 + 2, y0 + 2, x0 + 15, y0 + 15);
    mZoomIn = TRect(x0 + 21, y0 + 2, x0 + 34, y0 + 15);
}

void StimScoreGL::UpdateSelections()
{
    // Runs backwards so that a removal does not shift entries still to be checked.
    for (int i = mSelLines.size() - 1; i >= 0; --i)
        if (!mScore->Contains(mSelLines[i]))
            mSelLines.removeAt(i);
    for (int i = mSelItems.size() - 1; i >= 0; --i)
        if (!mScore->Contains(mSelItems[i].channel, mSelItems[i].pattern))
            mSelItems.removeAt(i);
}

// ---- Coordinates and hit tests ----

float StimScoreGL::PxPerMs() const
{
    return std::max(0.0f, mPanel.right - mPanel.left) / VisTime();
}

float StimScoreGL::TimeToX(float t) const
{
    return mPanel.left + (t - mTimeOffset) * PxPerMs();
}

float StimScoreGL::XToTime(float x) const
{
    if (!(mPanel.left < x && x < mPanel.right))
        return -1.0f;
    // A panel without width never gets here, because the strict test above fails first; so
    // PxPerMs() is not 0 in this division.
    return (x - mPanel.left) / PxPerMs() + mTimeOffset;
}

float StimScoreGL::YToScoreHeight(float y) const
{
    if (!(mPanel.bottom < y && y < mPanel.top))
        return -1.0f;
    // The panel's top edge shows score height TotalHeight() - mVOffset. With a total of 600,
    // offset 100 and top 395, y = 375 gives 480, and ScoreHeightToY(480) gives 375 again.
    return TotalHeight() - mVOffset - (mPanel.top - y);
}

float StimScoreGL::ScoreHeightToY(float s) const
{
    return mPanel.top + mVOffset - (TotalHeight() - s);
}

// One end strictly inside the panel is enough, so a line partly scrolled out still counts.
bool StimScoreGL::VisRngY(float s, float height) const
{
    const auto inside = [this](float y) { return mPanel.bottom < y && y < mPanel.top; };
    return inside(ScoreHeightToY(s)) || inside(ScoreHeightToY(s + height));
}

TRect StimScoreGL::ItemToVport(const TRect& r) const
{
    return TRect(TimeToX(r.left), ScoreHeightToY(r.bottom), TimeToX(r.right), ScoreHeightToY(r.top));
}

TRect StimScoreGL::PanelRect(const TRect& r) const
{
    // Edges on or outside the panel's border come out as -1, which is why ItemsInRect() clamps its
    // band first.
    return TRect(XToTime(r.left), YToScoreHeight(r.bottom), XToTime(r.right), YToScoreHeight(r.top));
}

unsigned int StimScoreGL::LineAtMouse(QPoint p) const
{
    // Truncation widens a line slightly: for a line from 0 to 23, 23.7 still hits and 24.3 falls
    // in the gap. Outside the panel the value is -1, below every line. As x runs over the whole
    // widget width, the label area hits lines too.
    const float s = std::trunc(YToScoreHeight(float(p.y())));
    for (auto line = mLineRects.cbegin(); line != mLineRects.cend(); ++line)
        if (Contains(line.value(), float(p.x()), s))
            return line.key();
    return 0;
}

StimItem StimScoreGL::ItemAtMouse(QPoint p) const
{
    const unsigned int line = LineAtMouse(p);
    if (line == 0)
        return StimItem();
    const float t = std::trunc(XToTime(float(p.x())));
    const float s = std::trunc(YToScoreHeight(float(p.y())));
    // Entries of one key are adjacent and the newest comes first, so at a time shared by two
    // neighbours the later pattern is returned.
    for (auto it = mScoreItems.constFind(line); it != mScoreItems.cend() && it.key() == line; ++it)
        if (Contains(it.value().rect, t, s))
            return it.value().item;
    return StimItem();
}

namespace {

// A rubber band's edges brought into the panel, so that a band dragged past
// the panel still hits what it covers inside (the mappings give -1 outside).
TRect ClampToPanel(TRect r, const TRect& panel)
{
    // The mappings reject the border itself, so the limits are the nearest floats strictly inside
    // it.
    const float l = std::nextafter(panel.left, panel.right), rt = std::nextafter(panel.right, panel.left);
    const float b = std::nextafter(panel.bottom, panel.top), t = std::nextafter(panel.top, panel.bottom);
    // std::clamp is undefined when the lower limit exceeds the upper, as it would in a panel
    // without area.
    if (l > rt || b > t)
        return r;
    r.left = std::clamp(r.left, l, rt);
    r.right = std::clamp(r.right, l, rt);
    r.bottom = std::clamp(r.bottom, b, t);
    r.top = std::clamp(r.top, b, t);
    return r;
}

} // namespace

QList<unsigned int> StimScoreGL::LinesInRect(TRect r) const
{
    const TRect inside = ClampToPanel(r, mPanel);
    const float yLow = YToScoreHeight(inside.bottom);
    const float yHigh = YToScoreHeight(inside.top);
    QList<unsigned int> lines;
    for (auto line = mLineRects.cbegin(); line != mLineRects.cend(); ++line) {
        const TRect& l = line.value();
        // Across, the unclamped band is compared in pixels, so one drawn over the labels still
        // finds lines; vertically the clamped score heights are used. The band must come with left
        // <= right and bottom <= top.
        if (r.right > l.left && l.right > r.left && yHigh > l.bottom && l.top > yLow)
            lines << line.key();
    }
    return lines;
}

QList<StimItem> StimScoreGL::ItemsInRect(TRect r) const
{
    const TRect q = PanelRect(ClampToPanel(r, mPanel));
    QList<StimItem> items;
    for (unsigned int channel : LinesInRect(r))
        for (auto it = mScoreItems.constFind(channel); it != mScoreItems.cend() && it.key() == channel; ++it) {
            const TRect& i = it.value().rect;
            if (q.right > i.left && i.right > q.left && q.top > i.bottom && i.top > q.bottom)
                items << it.value().item;
        }
    return items;
}

// ---- Selection ----

void StimScoreGL::SetSelected(StimItem item)
{
    // An item the score does not hold clears the selected items, and the signal is sent only if
    // there were some.
    const bool had = !mSelItems.isEmpty();
    mSelItems.clear();
    if (mScore->Contains(item.channel, item.pattern)) {
        mSelItems << item;
        mSelLines.clear();
    } else if (!had) {
        return;
    }
    emit SelectionChanged();
    mRedrawRequested = true;
}

void StimScoreGL::SetSelected(unsigned int channel)
{
    mSelLines.clear();
    if (!mScore->Contains(channel))
        return;
    mSelLines << channel;
    mSelItems.clear();
    emit SelectionChanged();
    mRedrawRequested = true;
}

void StimScoreGL::SetSelected(QList<StimItem> items)
{
    // True if items were selected before or are now, so an empty list clears and signals once,
    // then does nothing.
    bool changed = !mSelItems.isEmpty();
    mSelItems.clear();
    for (const StimItem& item : items)
        if (mScore->Contains(item.channel, item.pattern)) {
            mSelItems << item;
            changed = true;
        }
    if (!changed)
        return;
    mSelLines.clear();
    emit SelectionChanged();
    mRedrawRequested = true;
}

void StimScoreGL::SetSelected(QList<unsigned int> channels)
{
    if (ReplaceLines(channels))
        emit SelectionChanged();
}

// The list must not be mSelLines itself, which is emptied before the list is read; the callers
// pass their own copies. Sending the signal is left to them, so SelectLines() can stay silent.
bool StimScoreGL::ReplaceLines(const QList<unsigned int>& channels)
{
    bool changed = !mSelLines.isEmpty();
    mSelLines.clear();
    for (unsigned int channel : channels)
        if (mScore->Contains(channel)) {
            mSelLines << channel;
            changed = true;
        }
    if (changed) {
        mSelItems.clear();
        mRedrawRequested = true;
    }
    return changed;
}

void StimScoreGL::SelectItems(QList<StimItem> items)
{
    SetSelected(items);
}

void StimScoreGL::SelectLines(QList<unsigned int> lines)
{
    ReplaceLines(lines);
}

void StimScoreGL::ToggleSelected(StimItem item)
{
    ToggleSelected(QList<StimItem>{item});
}

void StimScoreGL::ToggleSelected(unsigned int channel)
{
    ToggleSelected(QList<unsigned int>{channel});
}

void StimScoreGL::ToggleSelected(QList<StimItem> items)
{
    bool any = false;
    for (const StimItem& item : items) {
        if (!mScore->Contains(item.channel, item.pattern))
            continue;
        any = true;
        // New entries go to the end. ModSelection() depends on this order, taking the first entry
        // as the anchor and the last as the moving end.
        if (mSelItems.contains(item))
            mSelItems.removeAll(item);
        else
            mSelItems << item;
    }
    if (!any)
        return;
    mSelLines.clear();
    emit SelectionChanged();
    mRedrawRequested = true;
}

void StimScoreGL::ToggleSelected(QList<unsigned int> channels)
{
    bool any = false;
    for (unsigned int channel : channels) {
        if (!mScore->Contains(channel))
            continue;
        any = true;
        if (mSelLines.contains(channel))
            mSelLines.removeAll(channel);
        else
            mSelLines << channel;
    }
    if (!any)
        return;
    mSelItems.clear();
    emit SelectionChanged();
    mRedrawRequested = true;
}

void StimScoreGL::ModSelection(int, int dy, Qt::KeyboardModifiers modifiers)
{
    const QList<unsigned int> channels = mScore->Channels();
    const int count = channels.size();
    if (count == 0)
        return;
    const bool itemMode = !mSelItems.isEmpty();
    QList<unsigned int> sel;
    if (itemMode) {
        for (const StimItem& item : qAsConst(mSelItems))
            sel << item.channel;
    } else {
        sel = mSelLines;
    }

    // With nothing selected, down starts at the first line and up at the last.
    int idx = dy > 0 ? 0 : count - 1;
    bool growing = false;
    if (!sel.isEmpty()) {
        const int f = channels.indexOf(sel.first());
        const int l = channels.indexOf(sel.last());
        // A single entry has no direction yet, so it grows whichever way the key goes. Otherwise
        // the sign of last minus first tells which way the selection was extended.
        const int d = sel.size() == 1 ? dy : l - f;
        growing = d > 0;
        idx = dy > 0 ? std::min(l + 1, count - 1) : std::max(l - 1, 0);
    }
    const unsigned int target = channels[idx];

    // Without Shift the target replaces the selection. With channels 1 to 4 and 2, 3 selected,
    // Shift+down appends 4, while Shift+up removes 3; a second Shift+up appends 1, giving 2, 1.
    if (!(modifiers & Qt::ShiftModifier))
        sel = {target};
    else if (sel.isEmpty())
        sel << target;
    else if (growing != (dy > 0))
        sel.removeLast();  // shrinks back toward its first entry
    else
        sel << target;

    if (!itemMode) {
        SelectLines(sel);
        return;
    }
    // Turns the channels back into items. Each kept item uses up its channel in sel, so what
    // remains are newly reached channels, and these add their first pattern. A channel without
    // patterns adds nothing.
    QList<StimItem> items = mSelItems;
    for (int i = items.size() - 1; i >= 0; --i)
        if (!sel.removeOne(items[i].channel))
            items.removeAt(i);
    for (unsigned int channel : qAsConst(sel)) {
        const QList<StimPattern**> patterns = mScore->Patterns(channel);
        if (!patterns.isEmpty())
            items << StimItem(channel, patterns.first());
    }
    SelectItems(items);
}

// ---- Helpers ----

QString StimScoreGL::ChannelLabel(unsigned int channel) const
{
    if (mHwBrowser)
        return mHwBrowser->ChannelLabel(channel);
    return mScore->Label(channel);
}

QFont StimScoreGL::PixelFont(int pixels) const
{
    QFont f = font();
    // Qt does not accept a pixel size of 0 or less.
    f.setPixelSize(std::max(1, pixels));
    return f;
}

void StimScoreGL::SetDraw(StimDraw* draw)
{
    // A drawing passed in is not owned and must outlive its use here; null goes back to the
    // widget's own.
    mDraw = draw ? draw : mGLDraw.get();
}
