/*
 * Draws one signal as a moving trace: a paint takes unread minimum/maximum bins from the feed,
 * folds them into columns, stores these in a ring and puts them on screen. The tick in Update ends
 * with UpdateGL; paintGL first redraws everything if something changed, then calls
 * DrawToCurrentBin for the new bins. mBinsRead, mColumnsMade and mColumnsDrawn link the stages:
 * bins taken from the feed, columns put in the ring, columns put on screen. A full redraw works
 * from the ring alone and needs no bin again. The threshold overlay is optional and is drawn last,
 * over the trace.
 */
#include "ContinuousSignalView.h"

#include "CorvaneException.h"
#include "CorvaneStyles.h"
#include "GLDraw.h"
#include "QSVurizThresholdControl.h"
#include "SignalViewHost.h"
#include "VexaCache.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaPropertyRecords.h"
#include "VexaSignalExtractor.h"
#include "VexaSignalFeed.h"
#include "VexaSignalMetadata.h"
#include "VexaSignalSet.h"

#include <QFrame>
#include <QGLWidget>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRandomGenerator>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace {

// Pixel rows beyond any screen: a bar is clamped to them, and a value that
// is no number draws no bar.
constexpr float kRowLimit = 1.0e6f;

// A NaN would come out as +kRowLimit, because std::min returns its first argument when the
// comparison fails. DrawBin therefore tests for NaN before calling this.
float ClampRow(float v)
{
    return std::max(-kRowLimit, std::min(kRowLimit, v));
}

// The display suffix of a signal's output stream ("spk" for spikes).
QString StreamSuffix(const VexaCache* cache, quint32 signalGUID)
{
    // The stream's packet is looked up by the signal GUID with its low eight bits cleared, so
    // signals 0x1203 and 0x1207 both lead to 0x1200.
    const VexaConfigPacket* pkt = cache->StreamDescPktSHMEM(signalGUID & ~0xFFu);
    if (!pkt)
        return QString();
    const int at = kVexaPropertyOffset + int(offsetof(VexaOutputStreamDesc, displaySuffix));
    // The packet's own size bounds the scan: a suffix without a terminating zero stops at the
    // packet's end, and a packet too short to reach the field gives an empty string.
    const int end = VexaPacketBytes(&pkt->header);
    const auto* bytes = reinterpret_cast<const char*>(pkt);
    int n = 0;
    while (at + n < end && bytes[at + n])
        ++n;
    return QString::fromLatin1(bytes + at, n);
}

} // namespace

// Accepts a null cache, which StreamSuffix would dereference.
QString ContinuousSignalView::DisplaySuffix(const VexaCache* cache, quint32 signalGUID)
{
    return cache ? StreamSuffix(cache, signalGUID) : QString();
}

namespace {

// The layout makes the button a child of the holder. The holder has no parent until the caller
// puts it into a layout of its own.
QWidget* ButtonHolder(QPushButton* button)
{
    auto* holder = new QWidget;
    auto* layout = new QHBoxLayout(holder);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(button);
    return holder;
}

void SetUpSpeedButton(QPushButton* button, const char* name, const char* icon, const QString& toolTip)
{
    button->setObjectName(QLatin1String(name));
    button->setFixedSize(24, 24);
    button->setStyleSheet(CorvaneStyles::PushButton());
    button->setIcon(QIcon(QLatin1String(icon)));
    button->setIconSize(QSize(18, 18));
    button->setToolTip(toolTip);
    button->setText(QString());
}

} // namespace

// mBinsRead starts at the feed's read position, so the view and the feed count unread bins from
// the same point. The label and the buttons are made without a parent and get one through the
// layouts in SetupToolBar.
ContinuousSignalView::ContinuousSignalView(VexaCache* cache, VexaSignalMetadata* metadata, VexaSignalFeed* feed,
                                           CorvaneColorScheme* scheme, QString title, QPointF position, QSizeF size,
                                           QPointF* hostOrigin, QSizeF* hostVisibleSize, float* hostZoom,
                                           bool widthIsFixed, bool heightIsFixed, bool drawsInHost, bool threshold,
                                           QWidget* parent, QMap<QString, QVariant> settings)
    : VoltageSignalView(cache, metadata, feed, scheme, title, position, size, hostOrigin, hostVisibleSize, hostZoom,
                        widthIsFixed, heightIsFixed, drawsInHost, threshold, parent, settings),
      mBinsPerPixelChoices({1, 2, 4, 10}),
      mBinsRead(feed->BinReadPos()),
      mTimeWindowLabel(new QLabel),
      mIncrSpeedButton(new QPushButton),
      mDecrSpeedButton(new QPushButton)
{
    // indexOf gives -1 when the bins per pixel are not among the choices, which becomes index 0.
    mTimeBaseIndex = std::max(0, mBinsPerPixelChoices.indexOf(mBinsPerPixel));
    std::fill(std::begin(mRingMin), std::end(mRingMin), 0.0f);
    std::fill(std::begin(mRingMax), std::end(mRingMax), 0.0f);
    std::fill(std::begin(mRingFactor), std::end(mRingFactor), 0.0f);
    std::fill(std::begin(mRingMark), std::end(mRingMark), false);
    SetupUI();
    Connect();
    UpdateScrollChunk();
}

ContinuousSignalView::~ContinuousSignalView() = default;

// Null when there is no control and also when mThreshCtrl holds another type, so callers test the
// result before using it.
QSVurizThresholdControl* ContinuousSignalView::ThresholdOverlay() const
{
    return dynamic_cast<QSVurizThresholdControl*>(mThreshCtrl);
}

float ContinuousSignalView::UsecPerBin() const
{
    return mFeed->Extractor()->UsecPerBin();
}

// ---------------------------------------------------------------- time base

float ContinuousSignalView::WindowDuration() const
{
    // For example, 800 pixels at 2 bins per pixel and 1000 microseconds per bin span 1.6 s.
    return float(width()) * float(mBinsPerPixel) * UsecPerBin() / 1000000.0f;
}

// Turns ScrollMsec into a number of columns: a column of 1 ms gives 20, one of 4 ms gives 20 / 4 =
// 5, and one of 40 ms gives 0.5, raised to 1. It has to run again after mBinsPerPixel changes, or
// the picture moves at the old time base's interval.
int ContinuousSignalView::UpdateScrollChunk()
{
    // Halves away from zero.
    const double msPerColumn = std::round(double(mBinsPerPixel) * double(UsecPerBin()) / 1000.0);
    // Below 2 ms there is no division, which also covers a column time that rounds to 0.
    double chunk = msPerColumn < 2.0 ? double(ScrollMsec) : double(ScrollMsec) / msPerColumn;
    if (chunk > double(RingColumns))
        chunk = RingColumns;
    mScrollChunk = chunk > 1.0 ? int(chunk) : 1;
    return mScrollChunk;
}

void ContinuousSignalView::UpdateTimeWindowLabel()
{
    mTimeWindowLabel->setText(tr("%1 s").arg(double(WindowDuration()), 0, 'f', 2));
}

void ContinuousSignalView::UpdateTimeBinPixelRelationship()
{
    UpdateTimeWindowLabel();
}

// Refreshes what is derived from mBinsPerPixel. Columns already in the ring are not folded again
// and keep the bin count they were made with.
void ContinuousSignalView::HandleTimeScaleChng()
{
    UpdateScrollChunk();
    UpdateTimeWindowLabel();
    RequestRedraw();
}

// A step past either end is clamped: +1 at index 3 of the four choices stays at 3.
void ContinuousSignalView::ShiftTimeBase(int step)
{
    mTimeBaseIndex = qBound(0, mTimeBaseIndex + step, mBinsPerPixelChoices.size() - 1);
    mBinsPerPixel = mBinsPerPixelChoices.at(mTimeBaseIndex);
    HandleTimeScaleChng();
}

// A lower index means fewer bins per pixel, so a column covers less time and the trace runs
// faster, for example going from 4 bins per pixel to 2.
void ContinuousSignalView::OnIncrSpeed()
{
    ShiftTimeBase(-1);
}

void ContinuousSignalView::OnDecrSpeed()
{
    ShiftTimeBase(1);
}

// ---------------------------------------------------------------- update tick

bool ContinuousSignalView::Update(bool)
{
    SignalView::Update(false);
    // The time span depends on the width. mWidthSeen starts at 0, so the first tick with a real
    // width also writes the label.
    if (width() != mWidthSeen) {
        UpdateTimeWindowLabel();
        mWidthSeen = width();
    }
    // For a view drawn in a GL host, a change of visibility picks the background DrawBin uses from
    // then on: bgAlt while visible, bg while hidden.
    if (mHostIsGL && mDrawsInHost && isVisible() != mWasVisible)
        mAlternateBackground = isVisible();
    UpdatePropCtls();
    UpdateGL();
    return true;
}

void ContinuousSignalView::UpdatePropCtls()
{
    QSVurizThresholdControl* overlay = ThresholdOverlay();
    if (!overlay)
        return;
    overlay->Update(false);
    // Comparing the overlay's change count with the last one seen lets a single redraw cover
    // several changes made between two ticks.
    if (overlay->ChangeCount() > mThreshChangeCountSeen) {
        mThreshChangeCountSeen = overlay->ChangeCount();
        Redraw();
    }
}

void ContinuousSignalView::Clear()
{
    SignalView::Redraw();
}

// Only notes the resize; the next paintGL turns the flag into a full redraw.
void ContinuousSignalView::resizeGL(int, int)
{
    mResized = true;
}

void ContinuousSignalView::HandleResize()
{
    RemapViewport();
    UpdateTimeWindowLabel();
    // A sweep column beyond the new right edge would be drawn outside the view, so the sweep
    // restarts at the left.
    if (mSweepPosition >= width())
        mSweepPosition = 0;
}

// ---------------------------------------------------------------- paint

void ContinuousSignalView::paintGL()
{
    if (!mGLInitialised)
        return;
    mPainting = true;
    // Looked up once here because DrawBin needs the answer for each column it draws.
    mSignalFocused = SignalHasFocus();
    if (mResized) {
        mResized = false;
        mModified = true;
    }
    if (mFocusRefreshRequested) {
        DrawBorder();
        mFocusRefreshRequested = false;
    }
    if (mModified) {
        DrawAll();
        mModified = false;
    }
    // New columns paint over the overlay, so it has to be drawn again on top of them.
    if (DrawToCurrentBin() > 0) {
        if (QSVurizThresholdControl* overlay = ThresholdOverlay())
            overlay->Draw();
    }
    mPainting = false;
}

// Folds bins into columns by widening a running minimum and maximum. With -1..1 carried over, the
// bins -5..3 and -2..8 at 2 bins per pixel give the column -5..8, and the next column starts from
// -2..8. What the last bin left is carried to the next call, so columns also join across paints.
int ContinuousSignalView::DrawToCurrentBin()
{
    const VexaSignalExtractor* extractor = mFeed->Extractor();
    const qint64 written = qint64(extractor->BinWriteCount());
    const qint64 available = written - mBinsRead;
    if (available <= 0)
        return 0;
    // The feed holds fewer unread bins than the view expects.
    if (available > written - mFeed->BinReadPos())
        return 0;
    // Fewer bins than one column needs stay unread until a later paint: 3 bins at 4 per pixel give
    // 3 / 4 = 0.
    if (available / mBinsPerPixel == 0)
        return 0;
    // Spacing of the time marks in bins: 2000 microseconds per bin give 2 ms and 1000 / 2 = 500
    // bins. A bin that rounds to 0 ms turns the marks off and avoids dividing by zero.
    const long msPerBin = std::lround(double(UsecPerBin()) / 1000.0);
    const qint64 binsPerSecond = msPerBin > 0 ? 1000 / msPerBin : 0;

    // A backlog wider than the view goes on screen in one redraw from the
    // ring, not in a copy of the picture for every few columns of it.
    const bool backlog = mDisplayMode == Scroll && available / mBinsPerPixel > width();
    float min = 0.0f, max = 0.0f, factor = 0.0f;
    int count = 0;
    float runMin = mCarriedMin;
    float runMax = mCarriedMax;
    qint64 taken = 0;
    int made = 0;
    while (taken < available) {
        bool mark = false;
        for (int b = 0; b < mBinsPerPixel; ++b, ++taken) {
            // The test uses the running bin number, not the column, so marks stay a second of data
            // apart at any time base. At 500 bins a second and 4 bins per pixel, the column
            // holding bin 1000 is marked.
            if (binsPerSecond > 0 && (mBinsRead + taken) % binsPerSecond == 0)
                mark = true;
            // Bins that are not good add nothing, but count as taken.
            if (mFeed->ReadBin(&min, &max, &factor, &count) == 1) {
                if (min <= runMin)
                    runMin = min;
                if (max >= runMax)
                    runMax = max;
            }
        }
        // mColumnsMade may wrap around: 2048 divides 2^32 evenly, so the slots still follow one
        // another. A ring size that is not a power of two would break this.
        const quint32 slot = mColumnsMade % RingColumns;
        // The ring keeps unscaled values with the factor beside them; DrawSlot multiplies when it
        // draws.
        mRingMin[slot] = runMin;
        mRingMax[slot] = runMax;
        mRingFactor[slot] = factor;
        mRingMark[slot] = mark;
        ++mColumnsMade;
        ++made;
        if (mDisplayMode == Scroll) {
            // Unsigned subtraction gives the right number of waiting columns even after
            // mColumnsMade has wrapped.
            if (!backlog && mColumnsMade - mColumnsDrawn >= quint32(mScrollChunk))
                ScrollNewPixels();
        } else {
            SweepNewPixel(runMin * factor, runMax * factor, mark);
        }
        // Adjacent columns join: the next starts from the last good bin.
        runMin = min;
        runMax = max;
    }
    mCarriedMin = min;
    mCarriedMax = max;
    mBinsRead += taken;
    if (backlog) {
        // DrawAll has just painted the newest columns from the ring, so they count as drawn.
        // Otherwise the next ScrollNewPixels would move the picture and draw them a second time.
        DrawAll();
        mColumnsDrawn = mColumnsMade;
    }
    return made;
}

void ContinuousSignalView::DrawBin(int column, float min, float max, bool mark)
{
    const int h = height();
    const float ppu = PixPerVurizVolt();
    // Equal rows make a bar without area, so an empty or NaN column shows only background and
    // grid.
    float low = 0.0f;
    float high = 0.0f;
    if (!(min == EmptyMin && max == EmptyMax)) {
        const float centre = float(h) * 0.5f;
        const float lo = min * ppu + centre;
        const float hi = max * ppu + centre;
        // Data that is no number draws no bar.
        if (!std::isnan(lo) && !std::isnan(hi)) {
            low = ClampRow(lo);
            // A flat signal would have no height; at least one row keeps it visible.
            high = std::max(ClampRow(hi), low + 1.0f);
        }
    }

    // Later tests win: a time mark covers the focus colour, which covers the highlight, which
    // covers the plain background. Focus and highlight colour the column only when the bit of
    // value 2 is set in their flags.
    const float* colour = mAlternateBackground ? mColorScheme.bgAlt : mColorScheme.bg;
    if (mHighlighted && (mHighlightFlags & 2))
        colour = mColorScheme.bgHlght;
    if (mSignalFocused && (mFocusFlags & 2))
        colour = mColorScheme.bgFocus;
    if (mark)
        colour = mColorScheme.timeGrid;
    // Rows 0 and h - 1 are left out, so the border lines survive a new column.
    TRect background(float(column), 1.0f, float(column + 1), float(h - 1));
    MapToCurrentViewport(&background, true);
    glColor3fv(colour);
    glRectf(background.left, background.bottom, background.right, background.top);

    DrawHGrid(column, column + 1);

    TRect bar(float(column), low, float(column + 1), high);
    MapToCurrentViewport(&bar, false);
    glColor3fv(mColorScheme.signal);
    glRectf(bar.left, bar.bottom, bar.right, bar.top);
    ++mDrawCount;
}

// Paints the zero line, then pairs of lines at equal distances above and below it. With height
// 200, display range 100 and step 25, the first pair is 1 * 25 * 200 / 200 = 25 rows from the
// centre, at rows 125 and 75. DrawBin calls it for a single column, DrawAll for the whole width.
void ContinuousSignalView::DrawHGrid(int x1, int x2)
{
    if (!mGrid)
        return;
    const int h = height();
    const int centre = h / 2;
    TRect zero(float(x1), float(centre), float(x2), float(centre + 1));
    MapToCurrentViewport(&zero, false);
    glColor3fv(mColorScheme.gridMajor);
    glRectf(zero.left, zero.bottom, zero.right, zero.top);

    int lines = mGridLines;
    const float step = MicrovoltsPerHTick(mDisplayRng, &lines);
    if (step == 0.0f)
        return;
    glColor3fv(mColorScheme.gridMinor);
    for (int k = 1; k <= lines + 1; ++k) {
        const float offset = float(k) * step * float(h) / (2.0f * mDisplayRng);
        const float upper = float(centre) + offset;
        // Written as a negation so that NaN ends the loop too. An infinite offset from a zero
        // range also stops here, before the conversion to int.
        if (!(upper <= float(h)))
            break;
        for (int row : {int(upper), int(float(centre) - offset)}) {
            TRect line(float(x1), float(row), float(x2), float(row + 1));
            MapToCurrentViewport(&line, false);
            glRectf(line.left, line.bottom, line.right, line.top);
        }
    }
    ++mDrawCount;
}

void ContinuousSignalView::DrawSlot(int column, quint32 index)
{
    const quint32 slot = index % RingColumns;
    DrawBin(column, mRingMin[slot] * mRingFactor[slot], mRingMax[slot] * mRingFactor[slot], mRingMark[slot]);
}

// Passes zero volts, not the empty range, so the column shows a one-row trace at the centre.
void ContinuousSignalView::DrawNoData(int column)
{
    DrawBin(column, 0.0f, 0.0f, false);
}

// With width 400 and 20 new columns, columns 21 to 398 move to 1 to 378 and the new ones fill 379
// to 398.
void ContinuousSignalView::ScrollNewPixels()
{
    const quint32 n = mColumnsMade - mColumnsDrawn;
    if (n == 0)
        return;
    const int w = width();
    const int h = height();
    // Columns 0 and w - 1 are the border's: only a picture wider than the
    // new columns moves, and only new columns inside the view are drawn.
    if (qint64(n) < qint64(w) - 2) {
        // Rows under a hidden border line hold trace too (a panel hides
        // the top line of a view below another) and move with the rest.
        const float bottom = (mVisibleBorders & 8) ? 1.0f : 0.0f;
        const float top = float(h) - ((mVisibleBorders & 4) ? 1.0f : 0.0f);
        TRect source(float(n + 1), bottom, float(w - 1), top);
        MapToCurrentViewport(&source, true);
        const int x = int(source.left);
        const int y = int(source.bottom);
        mScrollCopy.Copy(x, y, int(source.right) - x, int(source.top) - y, x - int(n), y);
    }
    for (quint32 i = 0; i < n; ++i) {
        // Signed 64-bit arithmetic lets the column go negative when there are more new columns
        // than fit: 500 in a width of 400 start at -101, and those below 1 are skipped.
        const qint64 column = qint64(w) - 1 - qint64(n) + qint64(i);
        if (column >= 1)
            DrawSlot(int(column), mColumnsDrawn + i);
    }
    // The copy moved the overlay's pixels along with the trace, so it is drawn again in its own
    // place.
    if (QSVurizThresholdControl* overlay = ThresholdOverlay())
        overlay->Draw();
    mColumnsDrawn = mColumnsMade;
}

// Repaints from the back to the front. The focus is read here as well because DrawAll can be
// called without paintGL.
void ContinuousSignalView::DrawAll()
{
    mSignalFocused = SignalHasFocus();
    DrawBackground();
    DrawBorder();
    DrawHGrid(1, width() - 1);
    DrawHistory();
    if (QSVurizThresholdControl* overlay = ThresholdOverlay())
        overlay->Draw();
}

// Walks from the newest column back into the past, one screen column to the left at a time. Scroll
// mode starts at w - 2 and ends at 1; sweep mode wraps, so with width 400 and a start at 100 it
// goes from 100 to 1, then from 398 to 101.
void ContinuousSignalView::DrawHistory()
{
    const int w = width();
    int column = mDisplayMode == Scroll ? w - 2 : mSweepPosition;
    for (int i = 1; i <= w - 2; ++i) {
        // Signed, so that going back past the first column gives a negative index and not a huge
        // one.
        const qint64 index = qint64(mColumnsMade) - i;
        // Before the feed, and beyond what the ring still holds (a view
        // wider than the ring), there is no data.
        if (index < 0 || i > RingColumns)
            DrawNoData(column);
        else
            DrawSlot(column, quint32(index));
        if (--column <= 0)
            column = w - 2;
    }
    if (mDisplayMode == Sweep)
        DrawSweepArm(mSweepPosition);
}

// ---------------------------------------------------------------- sweep mode

void ContinuousSignalView::SweepNewPixel(float min, float max, bool mark)
{
    const int w = width();
    const int p = mSweepPosition;
    mSweepPosition = w > 0 ? (p + 1) % w : 0;
    TRect erase(float(p + 1), 1.0f, float(std::min(p + 2, w)), float(height() - 1));
    MapToCurrentViewport(&erase, true);
    glColor3fv(mColorScheme.sweepArm);
    glRectf(erase.left, erase.bottom, erase.right, erase.top);
    DrawBin(p, min, max, mark);
    // The sweep also uses columns 0 and w - 1, so the border has to be restored.
    DrawBorder();
    ++mColumnsDrawn;
}

void ContinuousSignalView::DrawSweepArm(int column)
{
    TRect arm(float(column), 1.0f, float(std::min(column + 1, width())), float(height() - 1));
    MapToCurrentViewport(&arm, true);
    glColor3fv(mColorScheme.sweepArm);
    glRectf(arm.left, arm.bottom, arm.right, arm.top);
}

// Uses mBinsRead as its own step counter, although it reads no bin: a count of 405 in a width of
// 400 draws at column 5.
void ContinuousSignalView::FakeSweepOne()
{
    const int w = int(mSize.width());
    const int h = int(mSize.height());
    if (w <= 0 || h <= 0)
        return;
    const int c = int(mBinsRead % w);
    ++mBinsRead;
    const int lineWidth = std::max(1, int(MapFromGridToViewportScale(1.0f, true)));
    const auto line = [&](float x, float y1, float y2, float r, float g, float b) {
        TRect r1(x, y1, x, y2);
        MapFromGridToViewport(&r1, true);
        glColor3f(r, g, b);
        GLDrawLine(r1, lineWidth);
    };
    line(float(c + 1), 0.0f, float(h), 0.8f, 0.8f, 0.8f);
    const bool visible = isVisible();
    line(float(c) + 0.5f, 0.0f, float(h), visible ? 0.3f : 0.0f, 0.0f, 0.0f);
    // bounded needs a limit above 0, so a view one pixel high gets no bar. At height 100 the bar
    // starts at 25 and rises by 0 to 49.
    if (h / 2 > 0) {
        const int rise = int(QRandomGenerator::global()->bounded(h / 2));
        line(float(c) + 0.5f, float(h / 4), float(h / 4 + rise), 0.0f, 0.4f, 0.0f);
    }
    if (mBorderPix != 0)
        DrawBorder();
}

// ---------------------------------------------------------------- controls

QWidget* ContinuousSignalView::ToolBar(SignalView::ControlClass classes)
{
    if (QSVurizThresholdControl* overlay = ThresholdOverlay())
        overlay->hide();
    SetViewControlsVisible(false);
    if (classes & ViewControls)
        SetViewControlsVisible(true);
    return &mToolBar;
}

void ContinuousSignalView::SetViewControlsVisible(bool visible)
{
    mTimeWindowLabel->setVisible(visible);
    mIncrSpeedButton->setVisible(visible);
    mDecrSpeedButton->setVisible(visible);
}

void ContinuousSignalView::SetDataControlsVisible(bool visible)
{
    if (QSVurizThresholdControl* overlay = ThresholdOverlay())
        overlay->SetControlsVisible(visible);
}

bool ContinuousSignalView::InitThreshCtls()
{
    // Clearing the pointer right after the delete keeps the early return below from leaving it
    // dangling.
    delete mThreshCtrl;
    mThreshCtrl = nullptr;
    VexaSignalSet* set = mHost ? mHost->SignalSet() : nullptr;
    if (!set)
        return false;
    const QList<VexaSignalMetadata*> sourceSignals = set->SignalsFromSource(mMetadata->mSourceGUID);
    for (const VexaSignalMetadata* md : sourceSignals) {
        if (StreamSuffix(mCache, md->mGUID) != QLatin1String("spk"))
            continue;
        try {
            // The new overlay is built before the earlier one is deleted, so if its constructor
            // throws, the earlier one stays. With several spike signals the last one that succeeds
            // is kept.
            auto* overlay = new QSVurizThresholdControl(mCache, md->mGUID, this, this, {});
            delete mThreshCtrl;
            mThreshCtrl = overlay;
        } catch (const CorvaneException& e) {
            // QString::arg fills the lowest-numbered marker present, so a lone %2 works with one
            // argument.
            VexaLogger::Log(int(gAppID), VexaLogger::LOG_WARNING,
                            tr("Failed to create threshold ctrl because: [%2]").arg(e.Messages().join("<br>")),
                            QStringLiteral("bool ContinuousSignalView::InitThreshCtls()"), false);
        }
    }
    QSVurizThresholdControl* overlay = ThresholdOverlay();
    if (!overlay)
        return false;
    overlay->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    overlay->SetControlsVisible(true);
    return true;
}

// The result is not needed: without an overlay the view still draws its trace.
void ContinuousSignalView::InitControls()
{
    if (mWantsDataControls)
        InitThreshCtls();
}

void ContinuousSignalView::SetupUI()
{
    InitControls();
    SetupToolBar();
}

void ContinuousSignalView::Connect()
{
    connect(mIncrSpeedButton, &QPushButton::clicked, this, &ContinuousSignalView::OnIncrSpeed);
    connect(mDecrSpeedButton, &QPushButton::clicked, this, &ContinuousSignalView::OnDecrSpeed);
}

void ContinuousSignalView::SetupToolBar()
{
    mTimeWindowLabel->setStyleSheet(QStringLiteral("font: 9px;"));
    mTimeWindowLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    SetUpSpeedButton(mDecrSpeedButton, "ButtonToDecreaseRasterSpeed", ":/corvane_global/gfx-fn-slower.png",
                     tr("Decrease Vovazo Speed"));
    SetUpSpeedButton(mIncrSpeedButton, "ButtonToIncreaseRasterSpeed", ":/corvane_global/gfx-fn-faster.png",
                     tr("Increase Vovazo Speed"));

    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(3);
    titleRow->setContentsMargins(0, 0, 0, 0);
    auto* title = new QLabel(tr("Signal History"));
    title->setStyleSheet(QStringLiteral("font: 9px;"));
    title->setFixedHeight(14);
    titleRow->addWidget(CorvaneWidget::NewHLine(nullptr, 0), 1);
    titleRow->addWidget(title);
    titleRow->addWidget(CorvaneWidget::NewHLine(nullptr, 0), 1);

    auto* controlRow = new QHBoxLayout;
    controlRow->setSpacing(3);
    controlRow->setContentsMargins(0, 0, 0, 0);
    controlRow->addStretch(1);
    controlRow->addWidget(mTimeWindowLabel);
    controlRow->addWidget(ButtonHolder(mDecrSpeedButton));
    controlRow->addWidget(ButtonHolder(mIncrSpeedButton));
    controlRow->addStretch(1);

    // Adding the rows to a layout that already sits on mToolBar makes their widgets its children,
    // and these are then deleted with it.
    auto* layout = new QVBoxLayout(&mToolBar);
    layout->setSpacing(0);
    layout->setContentsMargins(0, 4, 0, 0);
    layout->addLayout(titleRow);
    layout->addStretch(0);
    layout->addLayout(controlRow);
    layout->addStretch(0);
}
