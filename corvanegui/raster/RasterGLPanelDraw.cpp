// Drawing of the panel: GL set-up, the paint cycle over the kept picture,
// scrolling and sweeping, one column of every row, the full redraw of rows,
// and the labels, icons, axes, time grid and measure tool.
#include "RasterGLPanel.h"

#include "RasterLine.h"
#include "RasterLineGroup.h"
#include "VexaCache.h"
#include "VexaSignalSet.h"

#include <QCursor>
#include <QFontMetrics>
#include <QImage>
#include <QOpenGLFramebufferObject>

namespace {

// Numbers the code compares mStreamType and mModuleType with. Spike streams are drawn up from the
// middle line, and legacy streams get In and Out split off their names.
constexpr quint8 kSpikeStream = 2;
constexpr quint8 kNevLegacyStream = 6;
constexpr quint16 kAnalogInputModule = 4;
// Pixel height above which a row counts as tall. It then gets separators, range figures beside a
// single line, and a clipping that keeps no minimum pixel.
constexpr int kTallRow = 42;
// Time marks live in a ring of 8192 slots, addressed by the low 13 bits of a bin's number: bin
// 8195 uses slot 3. The mask works only while the ring's size is a power of two.
constexpr int kTimeMarkMask = 8191;

// Remainder that is never negative, so columns counted backwards wrap to the right edge: Mod(-1,
// 400) is 399, where plain % gives -1. A region width of zero or less yields 0 instead of a
// division by zero.
int Mod(int a, int m)
{
    if (m <= 0)
        return 0;
    const int r = a % m;
    return r < 0 ? r + m : r;
}

// Corners are half-open: x2 and y2 are the first pixels not filled, so (x, y, x + 1, y + 1) is one
// pixel. The colour stays set in GL afterwards, hence callers set theirs again before drawing
// signals.
void FillRect(const float* rgb, int x1, int y1, int x2, int y2)
{
    glColor3fv(rgb);
    glRecti(x1, y1, x2, y2);
}

// Where one line of a row is drawn: the lines of a row sorted by source lie
// over each other across the row's whole height; others stack downwards
// from t, each taking its own height.
struct LineSpan
{
    int top;
    int bottom;
    int height;
    int step;
};

LineSpan SpanOf(bool overlaid, int rowTop, int rowHeight, int t, int lineHeight)
{
    // Both cases start one pixel below the row's top, since callers pass t = rowTop - 1. With
    // rowTop 600 and a height of 100, overlaid lines all span 599 down to 499; two stacked lines
    // of 50 span 599 to 549 and 549 to 499. A step of 0 keeps t in place for overlaid lines.
    if (overlaid)
        return {rowTop - 1, rowTop - 1 - rowHeight, rowHeight, 0};
    return {t, t - lineHeight, lineHeight, lineHeight};
}

} // namespace

// ---------------------------------------------------------------------------
// GL set-up and the paint cycle

void RasterGLPanel::initializeGL()
{
    CorvaneGLWidget::initializeGL();
    mPanelWidth = width();
    mVportHeight = height();
    mGLReady = true;
    // UpdateLabels(false) measures the labels and sets mLabelWidth, so it has to run before the
    // signal region's width is derived from it.
    UpdateDisplayCache();
    mLabelledLineCount = mGroupOfLine.size();
    UpdateLabels(false);
    mSignalRegionWidth = mPanelWidth - mLabelWidth;
    emit GeometryChanged(mSignalRegionWidth, mTotalHeight, mVportOffsetX, mVportOffsetY);
}

// Runs inside paintGL with the framebuffer bound. It keeps the label width and gives the signal
// region what is left, which may be 0; paintGL then draws no columns.
void RasterGLPanel::HandleResize()
{
    mPanelWidth = width();
    mVportHeight = height();
    mSignalRegionWidth = qMax(0, mPanelWidth - mLabelWidth);
    MapVportToWidget();
    // A narrower panel can leave the sweep position beyond the right edge, so the sweep starts
    // again at the first signal column.
    if (mRasterMode == 0 && mDrawX >= mPanelWidth)
        mDrawX = mLabelWidth;
    // When the view was scrolled down to the last group, the end of the rows is kept at the
    // panel's lower edge: with a total height of 1000 and a panel of 700 the offset becomes 300.
    // It drops to 0 once everything fits.
    if (!mGroups.isEmpty() && FirstVisibleGroupIdx() != 0 && LastVisibleGroupIdx() == mGroups.size() - 1)
        mVportOffsetY = qMax(0, mTotalHeight - mVportHeight);
}

// Returns true only when a new buffer was made. The old picture is lost then, so the caller must
// ask for a full redraw. The size is held to at least 1 by 1 because a framebuffer cannot be
// empty.
bool RasterGLPanel::EnsureFramebuffer()
{
    const QSize size(qMax(1, width()), qMax(1, height()));
    if (mFramebuffer && mFramebuffer->size() == size)
        return false;
    mFramebuffer.reset(new QOpenGLFramebufferObject(size, QOpenGLFramebufferObject::NoAttachment, GL_TEXTURE_2D,
                                                    GL_RGBA8));
    mFramebuffer->bind();
    glClearColor(mColorScheme.bg[0], mColorScheme.bg[1], mColorScheme.bg[2], 1.0f);
    glClear(GL_COLOR_BUFFER_BIT);
    // The clear colour goes back to transparent black, so a later glClear does not give the
    // panel's background; DrawBG paints that as a rectangle.
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    return true;
}

void RasterGLPanel::paintGL()
{
    if (!mGLReady)
        return;
    if (EnsureFramebuffer())
        mRedrawRequested = true;
    mFramebuffer->bind();
    MapVportToWidget();
    // The drawing sits in a lambda so that each early return still reaches the steps after it:
    // queued texts are drawn, the framebuffer is released and the kept picture is copied to the
    // window.
    const auto picture = [this] {
        if (mResetDrawPos) {
            // Before the first time stamp a reset stays pending: mResetDrawPos is left set and the
            // next paint tries again.
            if (mCurTimeMs == 0)
                return;
            UpdateDisplayCache();
            mLabelledLineCount = mGroupOfLine.size();
            UpdateLabels(false);
            mSignalRegionWidth = mPanelWidth - mLabelWidth;
            mRedrawRequested = true;
        }
        if (mResized) {
            HandleResize();
            mResized = false;
            mRedrawRequested = true;
        }
        // Without room for signals only the time window is kept up to date. Going on would do the
        // column arithmetic with a region width of zero or less.
        if (mSignalRegionWidth <= 0) {
            UpdateTimeWindow();
            return;
        }
        // The full redraw comes before the new bins are taken in below, so its history ends at
        // mBinsDrawn and the new columns carry on from there.
        if (mRedrawRequested) {
            DrawAll();
            emit GeometryChanged(mSignalRegionWidth, mTotalHeight, mVportOffsetX, mVportOffsetY);
            // Cleared after DrawAll, not before: the measure tool, called from there, can set the
            // flag again, and that would ask for another full redraw with each paint.
            mRedrawRequested = false;
        }
        if (mResetDrawPos) {
            mDrawX = mLabelWidth;
            mResetDrawPos = false;
        }
        if (mNewBinCount == 0)
            return;
        UpdateTimeWindow();
        // Lines move on before any column is drawn, because columns are fetched by their age in
        // bins, with 0 as the newest.
        AdvanceLines(int(mNewBinCount));
        // No columns until more than half a second of bins has come from the server: at 10 ms per
        // bin, more than 50. The qMax keeps a bin length of 0 from dividing by zero.
        if (mServerBinCount <= quint64(500 / qMax(1, mMsecPerBin)))
            return;
        mBinsReceived += mNewBinCount;
        mNewBinCount = 0;
        // Bins received but not yet on the picture. At most 1000 are drawn in one paint; beyond
        // that mBinsDrawn jumps forward, so with 5000 received and 3000 drawn it becomes 4000 and
        // n is 1000.
        quint64 n = mBinsReceived - mBinsDrawn;
        bool capped = false;
        if (n > 1000) {
            mBinsDrawn = mBinsReceived - 1000;
            n = 1000;
            capped = true;
        }
        // While paused, mBinsDrawn is not moved on by drawing, so the backlog grows up to the cap
        // and is drawn once the mode changes.
        if (mRasterMode == 2)
            return;
        // The bins jumped over would be missing from the picture, so the history up to the new
        // mBinsDrawn is redrawn first and the 1000 columns follow on it.
        if (capped)
            DrawAll();
        const int count = int(n);
        // The rows are worked out once for the whole batch instead of once per column. They hold
        // group pointers and a copy of the focus state, so they are valid only for this batch and
        // the flag is dropped after it.
        mColumnRows = DrawRows();
        mColumnRowsValid = true;
        if (mRasterMode == 0) {
            // Oldest bin first. With 500 received and a count of 3, the ages are 2, 1, 0 and the
            // bin numbers 497, 498, 499.
            for (int k = 0; k < count; ++k)
                SweepOne(count - 1 - k, Mod(mDrawX + k - mLabelWidth, mSignalRegionWidth) + mLabelWidth,
                         unsigned((mBinsReceived - n + quint64(k)) & kTimeMarkMask));
            // Moved once, after the loop, which counts from the old value. With labels 100 wide, a
            // region of 400 and mDrawX at 498, five columns lead to Mod(403, 400) + 100 = 103.
            mDrawX = Mod(mDrawX + count - mLabelWidth, mSignalRegionWidth) + mLabelWidth;
            if (mMeasureToolOn)
                DrawMeasureTool();
        } else {
            Scroll(unsigned(count), 10, count - 1);
        }
        mColumnRowsValid = false;
        mBinsDrawn += n;
    };
    picture();
    // Texts queued by Text() go into the framebuffer last, over the GL drawing and while it is
    // still bound. The list is emptied so that the next paint does not draw them again.
    DrawGLFramebufferTexts(mTexts);
    mTexts.clear();
    // Released before the copy: the copy reads the framebuffer's texture, and reading a texture
    // while drawing into it is undefined in GL.
    mFramebuffer->release();
    CopyToWindow();
}

void RasterGLPanel::CopyToWindow()
{
    // A textured rectangle rather than a blit: some software drivers clip a
    // blit into the window to what they take as the window's size.
    glPushAttrib(GL_ENABLE_BIT | GL_TEXTURE_BIT | GL_CURRENT_BIT);
    glEnable(GL_TEXTURE_2D);
    // GL_REPLACE takes the texture's colours as they are; otherwise the last glColor would tint
    // the picture. Nearest filtering keeps single-pixel lines sharp, as picture and window match
    // pixel for pixel.
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_REPLACE);
    glBindTexture(GL_TEXTURE_2D, mFramebuffer->texture());
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    const float w = float(mFramebuffer->width());
    const float h = float(mFramebuffer->height());
    glBegin(GL_QUADS);
    glTexCoord2f(0.0f, 0.0f);
    glVertex2f(0.0f, 0.0f);
    glTexCoord2f(1.0f, 0.0f);
    glVertex2f(w, 0.0f);
    glTexCoord2f(1.0f, 1.0f);
    glVertex2f(w, h);
    glTexCoord2f(0.0f, 1.0f);
    glVertex2f(0.0f, h);
    glEnd();
    glBindTexture(GL_TEXTURE_2D, 0);
    glPopAttrib();
    glFlush();
}

// Gives a null image before the first paint has made a framebuffer. The context must be made
// current because toImage reads the pixels back through GL.
QImage RasterGLPanel::Picture()
{
    if (!mFramebuffer)
        return QImage();
    makeCurrent();
    return mFramebuffer->toImage();
}

// The order matters: the background wipes everything, and DrawGroups fills the ground of each
// visible row over what DrawGridLines drew, so it draws guides and time marks again itself. Labels
// are only drawn here, not measured, so mLabelWidth stays as it is.
void RasterGLPanel::DrawAll()
{
    DrawBG();
    UpdateLabels(true);
    DrawGridLines();
    DrawGroups(false);
    if (mMeasureToolOn)
        DrawMeasureTool();
}

void RasterGLPanel::DrawBG()
{
    glClear(GL_COLOR_BUFFER_BIT);
    FillRect(mColorScheme.bg, 0, 0, mPanelWidth, mVportHeight);
}

// Moves each line n bins on. Groups without a first line are skipped, as in DrawRows.
void RasterGLPanel::AdvanceLines(int n)
{
    for (RasterLineGroup* g : qAsConst(mGroups)) {
        if (!g->mLines[0])
            continue;
        for (int i = 0; i < g->mLineCount; ++i)
            for (int k = 0; k < n; ++k)
                g->mLines[i]->Advance();
    }
}

// Column, counted from the label edge, where the next bin goes; the newest drawn bin is one to its
// left. When scrolling this is the region's width, just past the right edge, so Mod(400 - 1, 400)
// gives column 399. A pause keeps the answer of the mode before it.
int RasterGLPanel::CurrentBinSignalViewX() const
{
    if (mRasterMode == 1 || (mRasterMode == 2 && mModeBeforePause == 1))
        return mSignalRegionWidth;
    return mDrawX - mLabelWidth;
}

// ---------------------------------------------------------------------------
// Rows

QVector<RasterGLPanel::DrawRow> RasterGLPanel::DrawRows()
{
    mFocusRecord.Read(mCache);
    QVector<DrawRow> rows;
    int top = mVportHeight + mVportOffsetY;
    int height = 0;
    for (int i = 0; i < mGroups.size(); ++i) {
        RasterLineGroup* g = mGroups.at(i);
        if (!g || !g->mLines[0])
            continue;
        DrawRow row;
        row.idx = i;
        row.group = g;
        row.source = g->mLines[0]->mMetadata->mSourceGUID;
        // With sort criterion 3, neighbouring groups of one source share the row of the first.
        // Only the row just before is compared, so groups of a source must lie side by side in
        // mGroups or the source gets a second row.
        if (mSortCriteria == 3 && !rows.isEmpty() && rows.last().source == row.source) {
            row.top = rows.last().top;
            row.height = rows.last().height;
            row.highlighted = rows.last().highlighted;
            row.focused = rows.last().focused;
            row.startsRow = false;
        } else {
            // Takes off the height of the previous row, not this one. Groups sharing a row leave
            // both values alone, so a shared row is counted once.
            top -= height;
            row.top = top;
            row.startsRow = true;
            if (mSortCriteria == 3) {
                row.height = mSourceRowHeights.value(row.source, 0);
                row.highlighted = mSourceHighlighted.value(row.source, false);
                row.focused = mSourceFocused.value(row.source, false);
            } else {
                row.height = g->mHeight;
                row.highlighted = mHighlightedGroups.contains(g->mKey);
                row.focused = mFocusRecord.IsFocusedSource(row.source);
            }
            height = row.height;
        }
        rows << row;
    }
    return rows;
}

// ---------------------------------------------------------------------------
// Scroll and sweep

void RasterGLPanel::Scroll(unsigned n, int step, int binsAgo)
{
    unsigned bin = unsigned((mBinsReceived - n) & kTimeMarkMask);
    int remaining = int(n);
    const int block = qMax(1, step);
    while (remaining > 0) {
        const int c = qMin(block, remaining);
        ScrollNPoints(c, binsAgo, bin);
        binsAgo -= c;
        bin = (bin + unsigned(c)) & kTimeMarkMask;
        remaining -= c;
    }
}

void RasterGLPanel::ScrollNPoints(int n, int binsAgo, unsigned bin)
{
    // Shifts the signal region left by n, leaving the labels alone, and then fills the n freed
    // columns at the right edge, oldest first. If the region is no wider than n, nothing of the
    // old picture would remain, so there is no copy.
    if (mSignalRegionWidth - n > 0)
        mScratch.Copy(mLabelWidth + n, 0, mSignalRegionWidth - n, mVportHeight, mLabelWidth, 0);
    for (int j = 0; j < n; ++j)
        DrawSegmentForAllLines(binsAgo - j, mPanelWidth - n + j, (bin + unsigned(j)) & kTimeMarkMask);
}

void RasterGLPanel::ScrollOne(int binsAgo, unsigned bin)
{
    if (mSignalRegionWidth > 1)
        mScratch.Copy(mLabelWidth + 1, 0, mSignalRegionWidth - 1, mVportHeight, mLabelWidth, 0);
    DrawSegmentForAllLines(binsAgo, mPanelWidth - 1, bin);
}

void RasterGLPanel::Sweep(unsigned n, int binsAgo, int x)
{
    // The bin number follows from the age: the newest, age 0, is mBinsReceived - 1. This matches
    // the numbering in paintGL. The column wraps inside the signal region; mDrawX is not moved
    // here, that is up to the caller.
    for (unsigned k = 0; k < n; ++k, --binsAgo, ++x)
        SweepOne(binsAgo, Mod(x - mLabelWidth, mSignalRegionWidth) + mLabelWidth,
                 unsigned((mBinsReceived - 1 - quint64(qint64(binsAgo))) & kTimeMarkMask));
}

void RasterGLPanel::SweepOne(int binsAgo, int x, unsigned bin)
{
    // Column x still holds the arm or the gap from the step before and must be wiped first. The
    // arm then goes one column ahead; after the last column it falls outside the panel.
    ClearSweepArm(x);
    DrawSegmentForAllLines(binsAgo, x, bin);
    DrawSweepArm(x + 1);
}

void RasterGLPanel::ClearSweepArm(int x)
{
    FillRect(mColorScheme.bg, x, 0, x + 1, mVportHeight);
}

void RasterGLPanel::DrawSweepArm(int x)
{
    FillRect(mColorScheme.sweepArm, x, 0, x + 1, mVportHeight);
    // Four blank columns ahead of the arm part the new signal from the old one of the previous
    // pass.
    FillRect(mColorScheme.bg, x + 1, 0, x + 5, mVportHeight);
}

// ---------------------------------------------------------------------------
// Columns and rows of signals

int RasterGLPanel::LastRowStart(const QVector<DrawRow>& rows)
{
    for (int r = rows.size() - 1; r >= 0; --r)
        if (rows.at(r).startsRow)
            return r;
    return -1;
}

// Fills the ground between x1 and x2 but draws separators across the whole panel, labels included.
// What a row gets depends on the one above, carried in walk, so a pass needs a fresh walk and must
// call this from the top row down.
void RasterGLPanel::DrawRowFrame(const DrawRow& row, bool isLast, int x1, int x2, FrameWalk& walk,
                                 const QList<int>& guides, bool timeGrid)
{
    const int h = row.height;
    const int top = row.top;
    const int bottom = top - h;
    const bool tall = h > kTallRow;
    const bool sortBySource = mSortCriteria == 2;
    const float* focusColour = mColorEnabled ? mColorScheme.border : mColorScheme.borderFocus;
    const RasterLine* first = row.group->mLines[0];
    // Under a tall row the two pixel rows below the top edge stay for the
    // separators: the second is the panel's background, as a full redraw
    // leaves it, so that a column never keeps what was there before. A
    // bottom line of the row above stays too: it is drawn across the whole
    // panel with every column, and a full redraw must show it the same.
    const int fillTop = walk.prevTall ? top - 2 : (walk.prevBottomLine ? top - 1 : top);
    FillRect(row.highlighted ? first->mColorScheme.bgHlght : first->mColorScheme.bg, x1, bottom, x2, fillTop);
    if (walk.prevTall)
        FillRect(mColorScheme.bg, x1, top - 2, x2, top - 1);
    for (int y : guides)
        FillRect(mColorScheme.gridMinor, x1, y, x2, y + 1);
    // Under the separators: a column draws them across the whole panel, so
    // in the columns drawn before they cross the bars.
    if (timeGrid)
        DrawTimeGrid(bottom, walk.prevBottomLine ? top - 1 : top);
    // Sorted by source, the focused rows share one frame: if rows 2 and 3 are focused, row 2 gets
    // the top line, row 3 none, and row 4, itself unfocused, closes the frame with its own top
    // line. With other sortings each focused row has its own top and bottom line.
    const bool topFocus = row.focused ? (!sortBySource || !walk.topFocusSeen) : walk.prevFocused;
    const bool bottomFocus = row.focused && (isLast || !sortBySource);
    bool bottomLine = bottomFocus;
    if (tall || walk.prevTall || topFocus) {
        FillRect(topFocus ? focusColour : mColorScheme.yAxesScale, 0, top - 1, mPanelWidth, top);
        walk.topFocusSeen = walk.topFocusSeen || topFocus;
        bottomLine = tall || walk.prevTall || bottomFocus;
        // The bottom line covers the pixel row just below this row, which is the top edge of the
        // next one. prevBottomLine tells the next row to spare it when filling.
        if (bottomLine)
            FillRect(bottomFocus ? focusColour : mColorScheme.yAxesScale, 0, bottom - 1, mPanelWidth, bottom);
    } else if (sortBySource && row.source != walk.prevSource) {
        FillRect(mColorScheme.yAxesScale, 0, top - 1, mPanelWidth, top);
        if (bottomFocus)
            FillRect(focusColour, 0, bottom - 1, mPanelWidth, bottom);
    } else if (bottomFocus) {
        FillRect(focusColour, 0, bottom - 1, mPanelWidth, bottom);
    }
    // Recorded last, since the tests above still need the values of the row before.
    walk.prevBottomLine = bottomLine;
    walk.prevTall = tall;
    walk.prevFocused = row.focused;
    walk.prevSource = row.source;
}

// Draws one column in two passes: the ground, frames and middle lines of the rows first, then the
// signals. In a single pass the ground of a lower row could cut off a signal reaching out of the
// row above.
void RasterGLPanel::DrawSegmentForAllLines(int binsAgo, int x, unsigned bin)
{
    const QVector<DrawRow> rows = mColumnRowsValid ? mColumnRows : DrawRows();
    FrameWalk walk;
    int lastBottom = mVportHeight;
    const int lastRow = LastRowStart(rows);
    for (int r = 0; r < rows.size(); ++r) {
        const DrawRow& row = rows.at(r);
        if (!row.startsRow)
            continue;
        const int bottom = row.top - row.height;
        // Updated for rows out of view as well, so the time mark below ends at the bottom of the
        // last row, or at the panel's edge if that row goes on below it.
        lastBottom = bottom;
        if (!(bottom <= mVportHeight && row.top > 0))
            continue;
        DrawRowFrame(row, r == lastRow, x, x + 1, walk);
        FillRect(mColorScheme.gridMinor, x, bottom + row.height / 2, x + 1, bottom + row.height / 2 + 1);
    }
    if (mTimeMarks[bin & kTimeMarkMask])
        FillRect(mColorScheme.timeGrid, x, qMax(0, lastBottom), x + 1, mVportHeight - qMax(0, -mVportOffsetY));

    for (const DrawRow& row : rows) {
        const int bottom = row.top - row.height;
        if (!(bottom <= mVportHeight && row.top - 1 >= 0))
            continue;
        int t = row.top - 1;
        for (int j = 0; j < row.group->mLineCount; ++j) {
            RasterLine* line = row.group->mLines[j];
            const LineSpan span = SpanOf(mSortCriteria == 3, row.top, row.height, t, line->Height());
            glColor3fv(mColorEnabled ? line->mColorScheme.signal : mColorScheme.signal);
            int low = 0;
            int height = 0;
            // The age is held at 0 or more, because a negative one would turn into a huge unsigned
            // number.
            const int code = line->LineSegment(quint32(qMax(0, binsAgo)), &low, &height);
            // Spikes start at the middle line of their span, whatever offset the line reports.
            if (line->mMetadata->mStreamType == kSpikeStream)
                low = 0;
            DrawLineSegment(x, span.bottom, span.height, span.top, low, height, code);
            t -= span.step;
        }
    }
}

// pixLow counts from the middle of the span, not from its bottom. The caller sets the colour.
void RasterGLPanel::DrawLineSegment(int x, int bottom, int height, int top, int pixLow, int pixHeight, int code)
{
    // Codes from -5 to 0 mean there is nothing to draw. The GL colour is changed on this way out,
    // so a caller drawing on in the same colour has to test the code itself, as DrawGroups does,
    // or set the colour again.
    if (code >= -5 && code <= 0) {
        glColor3fv(mColorScheme.bg);
        return;
    }
    int y1 = bottom + height / 2 + pixLow;
    int y2 = y1 + pixHeight;
    if (mClipping) {
        // In a low row a segment out of range keeps one pixel at the edge: with a bottom of 100, a
        // top of 120 and a segment from 140 to 145, it becomes 119 to 120. In a tall row both ends
        // land on the edge and nothing shows.
        if (height > kTallRow) {
            y1 = qBound(bottom, y1, top);
            y2 = qBound(bottom, y2, top);
        } else {
            y1 = qMax(bottom, qMin(y1, top - 1));
            y2 = qMax(bottom + 1, qMin(y2, top));
        }
    }
    glRecti(x, y1, x + 1, y2);
}

// A null list means all groups. The result follows the order of mGroups, not that of the keys, and
// keys without a group are dropped.
QList<int> RasterGLPanel::GroupIdxs(const QList<unsigned>* keys) const
{
    QList<int> idxs;
    for (int i = 0; i < mGroups.size(); ++i)
        if (!keys || keys->contains(mGroups.at(i)->mKey))
            idxs << i;
    return idxs;
}

void RasterGLPanel::DrawGroups(bool clearFirst)
{
    DrawGroups(GroupIdxs(nullptr), clearFirst);
}

void RasterGLPanel::DrawGroups(const QList<unsigned>& keys, bool clearFirst)
{
    DrawGroups(GroupIdxs(&keys), clearFirst);
}

void RasterGLPanel::DrawGroups(const QList<int>& idxs, bool clearFirst)
{
    const QVector<DrawRow> rows = DrawRows();
    const int left = mLabelWidth;
    const int right = mPanelWidth;
    FrameWalk walk;
    const int lastRow = LastRowStart(rows);
    for (int r = 0; r < rows.size(); ++r) {
        const DrawRow& row = rows.at(r);
        if (!row.startsRow)
            continue;
        const int h = row.height;
        const int bottom = row.top - h;
        if (!(bottom <= mVportHeight && row.top > 0) || !idxs.contains(row.idx))
            continue;
        if (clearFirst)
            FillRect(mColorScheme.bg, left, bottom, right, row.top - 1);
        // Guides at half the height, at the quarters above 200 pixels and at the eighths above
        // 400. A row of 480 gets them at 60, 120, 180, 240, 300, 360 and 420 above its bottom.
        QList<int> guides{bottom + h / 2};
        if (h > 200)
            guides << bottom + h / 4 << bottom + 3 * (h / 4);
        if (h > 400)
            for (int k : {1, 3, 5, 7})
                guides << bottom + k * (h / 8);
        DrawRowFrame(row, r == lastRow, left, right, walk, guides, true);
    }

    const int x0 = CurrentBinSignalViewX();
    // Bins received but not yet drawn are left out of the history, since paintGL adds them as
    // columns of their own; otherwise they would show twice.
    const int backlog = int(mBinsReceived - mBinsDrawn);
    for (const DrawRow& row : rows) {
        const int bottom = row.top - row.height;
        if (!(bottom <= mVportHeight && row.top - 1 >= 0) || !idxs.contains(row.idx))
            continue;
        int t = row.top - 1;
        for (int j = 0; j < row.group->mLineCount; ++j) {
            RasterLine* line = row.group->mLines[j];
            const LineSpan span = SpanOf(mSortCriteria == 3, row.top, row.height, t, line->Height());
            glColor3fv(mColorEnabled ? line->mColorScheme.signal : mColorScheme.signal);
            const bool spikes = line->mMetadata->mStreamType == kSpikeStream;
            // Walks back from the newest drawn bin: k = 1 is the column left of x0, with an age
            // equal to the backlog. It stops one short of the full width, so the column at x0,
            // where the next bin goes, stays empty.
            for (int k = 1; k < mSignalRegionWidth; ++k) {
                const int c = Mod(x0 - k, mSignalRegionWidth);
                int low = 0;
                int height = 0;
                const int code = line->LineSegment(quint32(k - 1 + backlog), &low, &height);
                if (spikes)
                    low = 0;
                if (code >= -5 && code <= 0)
                    continue;
                DrawLineSegment(left + c, span.bottom, span.height, span.top, low, height, code);
            }
            glColor3fv(mColorEnabled ? line->mColorScheme.signal : mColorScheme.signal);
            t -= span.step;
        }
    }
}

// ---------------------------------------------------------------------------
// Axes and grid

void RasterGLPanel::DrawGridLines()
{
    DrawLineAxes();
    DrawTimeGrid(qMax(0, ViewportYBottomOfLastGroup()), mVportHeight - qMax(0, -mVportOffsetY));
    DrawYAxis();
}

void RasterGLPanel::DrawLineAxes()
{
    for (const DrawRow& row : DrawRows()) {
        const int bottom = row.top - row.height;
        if (!row.startsRow || !(bottom <= mVportHeight && row.top > 0))
            continue;
        FillRect(mColorScheme.gridMinor, mLabelWidth, bottom + row.height / 2, mPanelWidth,
                 bottom + row.height / 2 + 1);
    }
}

void RasterGLPanel::DrawTimeGrid(int yBottom, int yTop)
{
    if (mGroups.isEmpty() || mSignalRegionWidth <= 0)
        return;
    glColor3fv(mColorScheme.timeGrid);
    const int x0 = CurrentBinSignalViewX();
    for (int i = 0; i < mSignalRegionWidth; ++i) {
        // Column x0 - i belongs to bin number mBinsDrawn - i. DrawGroups pairs them the same way:
        // an age of k - 1 + backlog is number mBinsDrawn - k, so marks and signals stay in line.
        if (!mTimeMarks[(mBinsDrawn - quint64(i)) & kTimeMarkMask])
            continue;
        const int c = Mod(x0 + mSignalRegionWidth - i, mSignalRegionWidth) + mLabelWidth;
        glRecti(c, yBottom, c + 1, yTop);
    }
}

void RasterGLPanel::DrawYAxis()
{
    // Uses the last pixel column of the label area, so filling the rows, which begins at
    // mLabelWidth, does not cover it.
    FillRect(mColorScheme.yAxes, mLabelWidth - 1, 0, mLabelWidth, mVportHeight);
}

// ---------------------------------------------------------------------------
// Labels

QFont RasterGLPanel::LabelFont(int pixelSize, bool italic) const
{
    QFont font = this->font();
    font.setPixelSize(qMax(1, pixelSize));
    font.setItalic(italic);
    font.setBold(false);
    return font;
}

int RasterGLPanel::LabelWidth(QString text, int lineHeight) const
{
    return QFontMetrics(LabelFont(lineHeight > 14 ? 11 : 8)).horizontalAdvance(text);
}

// Only queues the text; paintGL draws the queue at the end. The colour parts are held between 0
// and 1 for QColor.
void RasterGLPanel::Text(double x, double y, const QString& text, const QFont& font, const float* rgb)
{
    mTexts.append(GLFramebufferTextItem{QPointF(x, y), text, font,
                                        QColor::fromRgbF(qBound(0.0f, rgb[0], 1.0f), qBound(0.0f, rgb[1], 1.0f),
                                                         qBound(0.0f, rgb[2], 1.0f))});
}

void RasterGLPanel::UpdateLabels(bool draw)
{
    UpdateLabels(GroupIdxs(nullptr), draw);
}

void RasterGLPanel::UpdateLabels(const QList<unsigned>& keys, bool draw)
{
    UpdateLabels(GroupIdxs(&keys), draw);
}

// With draw false it measures all rows, in view or not, and sets mLabelWidth; with draw true it
// paints the given rows in view and leaves the width alone. The width thus does not jump while
// scrolling through the rows.
void RasterGLPanel::UpdateLabels(const QList<int>& idxs, bool draw)
{
    QHash<quint32, int> sourceFont;
    if (mSortCriteria == 2)
        for (const RasterLineGroup* g : qAsConst(mGroups))
            for (int i = 0; i < g->mLineCount; ++i) {
                const RasterLine* line = g->mLines[i];
                const int f = line->Height() > 14 ? 11 : 8;
                const quint32 s = line->mMetadata->mSourceGUID;
                // One font size for a whole source, the smallest any of its lines needs: lines of
                // 20 and 12 pixels both get size 8.
                sourceFont[s] = qMin(sourceFont.value(s, 11), f);
            }

    int widest = 0;
    quint32 prevSource = 0;
    bool firstRow = true;
    for (const DrawRow& row : DrawRows()) {
        if (mSortCriteria == 3 && !row.startsRow) {
            prevSource = row.source;
            continue;
        }
        const int rowBottom = row.top - row.height;
        const bool handle = !draw || (idxs.contains(row.idx) && rowBottom <= mVportHeight && row.top >= 0);
        const bool newSource = firstRow || row.source != prevSource;
        firstRow = false;
        prevSource = row.source;
        int lineTop = row.top;
        for (int j = 0; j < row.group->mLineCount; ++j) {
            RasterLine* line = row.group->mLines[j];
            const VexaSignalMetadata* md = line->mMetadata;
            // With sort criterion 3 the first line takes the whole row and later ones take
            // nothing, so lineBottom stays at the row's bottom and all of them share the same
            // label cell.
            const int lh = mSortCriteria == 3 ? (j == 0 ? row.height : 0) : line->Height();
            const int sh = mSortCriteria == 3 ? row.height : line->Height();
            const int lineBottom = lineTop - lh;
            const int f = mSortCriteria == 2 ? sourceFont.value(md->mSourceGUID, 11) : (sh > 14 ? 11 : 8);
            const QFont font = LabelFont(f);
            const QFontMetrics metrics(font);
            // Centres the text in the line: a bottom of 100, a height of 30 and size 11 give 100 +
            // 15 - 5 = 110.
            const int b = lineBottom + sh / 2 - f / 2;
            if (draw && handle) {
                const float* cell = row.highlighted ? line->mColorScheme.bgHlght : line->mColorScheme.bg;
                FillRect(cell, 0, lineBottom, mLabelWidth, lineBottom + sh);
            }

            QString name;
            if (GetPhysLabelUser(md).isEmpty()) {
                name = GetPhysLabelDef(md);
            } else {
                name = md->mSignalLabel;
                if (mSortCriteria == 1 && md->mModuleType == kAnalogInputModule) {
                    if (md->mStreamLabel.contains(QLatin1String("Analog (1k)")))
                        name = QStringLiteral("%1 %2").arg(name, QStringLiteral("(1k)"));
                    else if (md->mStreamLabel.contains(QLatin1String("Analog (30k)")))
                        name = QStringLiteral("%1 %2").arg(name, QStringLiteral("(30k)"));
                }
            }
            // Below 15 pixels there is no room for icons, so the audio channels are written as
            // text. AudioIconWidth changes over at the same height.
            const QString audio = sh < 15 ? QStringLiteral(" %1").arg(AudioLabel(md)) : QStringLiteral(" ");
            QString type = md->mTypeLabel;
            if (md->mStreamType == kNevLegacyStream) {
                // In and Out are read from the name before the lines below remove them from it;
                // the other way round the type would be lost.
                if (mSortCriteria == 2) {
                    if (name.contains(QLatin1String("In")))
                        type = QStringLiteral("In");
                    if (name.contains(QLatin1String("Out")))
                        type = QStringLiteral("Out");
                }
                if (mSortCriteria == 2 || mSortCriteria == 3)
                    name.remove(QStringLiteral(" In")).remove(QStringLiteral(" Out"));
            }
            const bool showName = mSortCriteria == 3 || (mSortCriteria == 2 ? newSource : true);
            const bool autoFit = line->mCenterOnAverage;
            const bool plain = !autoFit || type.contains(QLatin1String("stim")) || type.contains(QLatin1String("spk"))
                               || name.contains(QLatin1String("Digital")) || name.contains(QLatin1String("Parallel"));
            const QFont nameFont = LabelFont(f, !plain);
            const float* nameColour = plain ? mColorScheme.labels : mColorScheme.autoFit;
            const bool bigRow = row.height > 400;
            // In a very high row the running average is written at b, so the name moves up 15
            // pixels to make room.
            const int nameY = autoFit && bigRow ? b + 15 : b;
            if (showName && draw && handle)
                Text(4, nameY, StripSortPrefix(name), nameFont, nameColour);
            const int tx = showName || mSortCriteria == 2 ? metrics.horizontalAdvance(name) + 8 : 4;
            const QString second = QStringLiteral("%1%2").arg(mSortCriteria == 3 ? QString() : type, audio);
            int w = 0;
            if (mShowStreamType) {
                if (draw && handle)
                    Text(tx, nameY, StripSortPrefix(second), font, nameColour);
                w = tx + 4 + metrics.horizontalAdvance(second);
            }
            if (autoFit && bigRow && draw && handle)
                Text(4, b, QStringLiteral("%1 %2").arg(QString::number(double(line->mRecentAvg), 'f', 2), md->mUnits),
                     font, mColorScheme.labels);
            if (sh < 15) {
                widest = qMax(widest, w);
            } else {
                const int ix = tx + 8 + metrics.horizontalAdvance(second);
                if (draw && handle)
                    DrawIcons(line, ix, b);
                widest = qMax(widest, ix + 4 + AudioIconWidth(line));
            }
            if (sh > kTallRow && row.group->mLineCount == 1 && draw && handle) {
                const QFont rangeFont = LabelFont(f - 3);
                const QFontMetrics rm(rangeFont);
                const float* colour = row.highlighted ? mColorScheme.infoTxtSelected : mColorScheme.infoTxt;
                const double r = line->mHalfDisplayRange;
                const double m = line->mRecentAvg;
                // With auto fit the figures are the average plus or minus the range: 12.5 and 250
                // give 262.50 and -237.50. Otherwise the average plays no part and the range is
                // cut to a whole number.
                const auto value = [&](double v) {
                    return autoFit ? QString::number(m + v, 'f', 2) : QString::number(qint64(v));
                };
                const QString topText = QStringLiteral("%1 %2").arg(value(r), md->mUnits);
                const QString bottomText = QStringLiteral("%1 %2").arg(value(-r), md->mUnits);
                const int topX = mLabelWidth - rm.horizontalAdvance(topText) - 4;
                const int bottomX = mLabelWidth - rm.horizontalAdvance(bottomText) - 4;
                Text(topX, lineTop - 12, topText, rangeFont, colour);
                Text(bottomX, lineBottom + 3, bottomText, rangeFont, colour);
                // Half the range from the middle to an edge lies at a quarter of the height, where
                // DrawGroups has a guide, hence r * 0.5 at lh / 4.
                if (bigRow) {
                    Text(topX, lineTop - lh / 4, QStringLiteral("%1 %2").arg(value(r * 0.5), md->mUnits), rangeFont,
                         colour);
                    Text(bottomX, lineBottom + lh / 4, QStringLiteral("%1 %2").arg(value(r * -0.5), md->mUnits),
                         rangeFont, colour);
                }
            }
            lineTop = lineBottom;
        }
    }
    // Later drawing derives its columns from this width. The minimum of 40 also holds when there
    // are no rows.
    if (!draw)
        mLabelWidth = qMax(widest, 40);
}

// ---------------------------------------------------------------------------
// Audio icons

QList<int> RasterGLPanel::AudioChannelIDs(const VexaSignalMetadata* pMetadata) const
{
    QList<int> ids;
    if (!pMetadata)
        return ids;
    // Channel numbers count from 1 and a GUID of 0 marks an empty slot. With slots 0, 7, 7 a
    // signal with GUID 7 is on channels 2 and 3.
    for (int i = 0; i < mAudioSignalGUIDs.size(); ++i)
        if (mAudioSignalGUIDs.at(i) != 0 && mAudioSignalGUIDs.at(i) == pMetadata->mGUID)
            ids << i + 1;
    return ids;
}

QList<int> RasterGLPanel::AudioChannelIDsInherited(const VexaSignalMetadata* pMetadata) const
{
    QList<int> ids;
    if (!pMetadata)
        return ids;
    // Compares the source's GUID, so all signals of a chosen source show the channel, not just one
    // of them.
    for (int i = 0; i < mAudioSourceGUIDs.size(); ++i)
        if (mAudioSourceGUIDs.at(i) != 0 && mAudioSourceGUIDs.at(i) == pMetadata->mSourceGUID)
            ids << i + 1;
    return ids;
}

QString RasterGLPanel::AudioLabel(const VexaSignalMetadata* pMetadata) const
{
    if (!pMetadata)
        return QString();
    QString label = QStringLiteral("  ");
    for (int n : AudioChannelIDsInherited(pMetadata))
        label += QStringLiteral(" (%1)").arg(n);
    return label;
}

int RasterGLPanel::AudioIconWidth(RasterLine* line) const
{
    if (!line)
        return 0;
    if (line->Height() <= 14)
        return LabelWidth(AudioLabel(line->mMetadata), line->Height());
    // 15 pixels per icon, the same step DrawIcons moves on by. Both must change together, or the
    // measured label width no longer fits.
    return 15 * AudioChannelIDsInherited(line->mMetadata).size();
}

void RasterGLPanel::DrawIcons(RasterLine* line, int x, int y)
{
    if (!line)
        return;
    QFont numberFont = font();
    numberFont.setPixelSize(7);
    numberFont.setWeight(75);
    static const float kBlack[3] = {0.0f, 0.0f, 0.0f};
    for (int n : AudioChannelIDsInherited(line->mMetadata)) {
        // Each speaker is 12 pixels wide: body, cone and two bars, with 3 pixels left before the
        // next. The number is queued as text and therefore ends up on top of the shape.
        glColor3fv(mColorScheme.gridMajor);
        glRecti(x, y + 3, x + 4, y + 9);
        glBegin(GL_TRIANGLES);
        glVertex3f(float(x), float(y + 6), 0.0f);
        glVertex3f(float(x + 8), float(y + 14), 0.0f);
        glVertex3f(float(x + 8), float(y - 2), 0.0f);
        glEnd();
        glRecti(x + 9, y + 1, x + 10, y + 11);
        glRecti(x + 11, y + 3, x + 12, y + 9);
        Text(x + 3, y + 3, QString::number(n), numberFont, kBlack);
        x += 15;
    }
}

// ---------------------------------------------------------------------------
// Measure tool

QPoint RasterGLPanel::MeasureCursorPos() const
{
    return mapFromGlobal(QCursor::pos());
}

void RasterGLPanel::DrawMeasureTool()
{
    const QPoint p = MeasureCursorPos();
    const int x = p.x();
    const int y = p.y();
    // Puts the reading outside the panel and asks for a full redraw, which wipes the cross and
    // text drawn earlier into the kept picture.
    const auto offScreen = [this] {
        mMeasureTextX = -100;
        mMeasureTextY = mVportHeight + 100;
        mRedrawRequested = true;
    };
    if (x < mLabelWidth) {
        setCursor(Qt::ArrowCursor);
        offScreen();
        return;
    }
    if (!(x < mPanelWidth && x > mLabelWidth && y > 0 && y < mVportHeight))
        return;
    setCursor(Qt::CrossCursor);
    mMeasureTextX = x + 5;
    // Cursor positions grow downwards and the GL picture upwards, so y is turned over for drawing.
    // absY below keeps the downward direction, as mGroupTops does.
    mMeasureTextY = mVportHeight - y + 5;
    const int absY = mVportOffsetY + y;
    int idx = -1;
    // The next group's top is the bottom of this one, so the first that lies beyond absY gives the
    // group under the cursor. Below them all, the last group is taken.
    for (int i = 0; i < mGroups.size() && i + 1 < mGroupTops.size(); ++i)
        if (mGroupTops.at(i + 1) > absY) {
            idx = i;
            break;
        }
    if (idx < 0)
        idx = mGroups.size() - 1;
    const RasterLineGroup* g = idx >= 0 ? mGroups.at(idx) : nullptr;
    const RasterLine* line = g ? g->mLines[0] : nullptr;
    if (!line || line->Height() == 0) {
        offScreen();
        return;
    }
    // Distance from the group's middle as a share of the line's height, scaled to its full range.
    // With a group top of 200, heights of 100, a half range of 250 and absY at 226, it is 25 / 100
    // * 2 * 250 = 125. A line height of 0 was turned away above.
    const float v = float(mGroupTops.at(idx) + g->mHeight / 2 + 1 - absY) / float(line->Height()) * 2.0f
                    * float(line->mHalfDisplayRange);
    mMeasureText = QStringLiteral("%1 uV").arg(double(v), 6, 'f', 2);
    Text(mMeasureTextX, mMeasureTextY, mMeasureText, mMeasureFont, mColorScheme.measureTool);
    FillRect(mColorScheme.measureTool, x - 1, mVportHeight - y - 1, x + 2, mVportHeight - y + 2);
}
