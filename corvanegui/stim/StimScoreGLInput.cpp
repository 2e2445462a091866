// How the score view answers the mouse, the keys and the wheel: the zoom
// buttons, the time-slider drag, clicks on items and lines, the rubber band,
// the selection keys and scrolling and zooming by the wheel.
#include "StimScoreGL.h"

#include "StimScore.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace {

// All four edges belong to the rectangle, and an inverted rectangle contains no point.
bool Inside(const TRect& r, const QPoint& p)
{
    return float(p.x()) >= r.left && float(p.x()) <= r.right && float(p.y()) >= r.bottom && float(p.y()) <= r.top;
}

} // namespace

void StimScoreGL::mousePressEvent(QMouseEvent* event)
{
    // buttons() reports every button held, so a left press while the right one is down is ignored
    // as well.
    if (event->buttons() & Qt::RightButton)
        return;
    mLabelsDirty = true;
    const QPoint p = ToGL(event->pos());
    if (Inside(mZoomOut, p) || Inside(mZoomIn, p)) {
        ShiftScoreTimeScale(Inside(mZoomOut, p) ? 1 : -1);
        mRedrawRequested = true;
    }
    // Anchor for both the slider drag and the rubber band in mouseMoveEvent.
    mPressPt = p;
    const unsigned int line = LineAtMouse(p);
    const StimItem item = ItemAtMouse(p);
    // The thumb is tested before any selection, so starting a drag leaves the selected items and
    // lines alone.
    if (Inside(mSliderThumb, p)) {
        mSliderDrag = true;
        mDragStartOffset = mTimeOffset;
        return;
    }
    const Qt::KeyboardModifiers mods = event->modifiers();
    if (mods & (Qt::ShiftModifier | Qt::ControlModifier)) {
        // Shift alone keeps the selection as it is; Control toggles what lies under the mouse.
        if (!(mods & Qt::ControlModifier))
            return;
        if (item.channel != 0) {
            ToggleSelected(item);
            mSelLines.clear();
        } else if (line != 0) {
            ToggleSelected(line);
            mSelItems.clear();
        }
        return;
    }
    if (item.channel != 0) {
        SetSelected(item);
        mSelLines.clear();
    } else if (line != 0) {
        SetSelected(line);
        mSelItems.clear();
    }
}

void StimScoreGL::mouseMoveEvent(QMouseEvent* event)
{
    mLabelsDirty = true;
    if (!(event->buttons() & Qt::LeftButton))
        return;
    const QPoint p = ToGL(event->pos());
    if (mSliderDrag) {
        const float dx = float(p.x() - mPressPt.x());
        const float axis = std::max(0.0f, mTimeAxis.right - mTimeAxis.left);
        // Measured from the press, not from the last move, so truncation does not add up: 30
        // pixels on a 400 pixel axis for 10000 ms are 750 ms. An axis without width moves nothing.
        const float moved = axis > 0.0f ? std::trunc(dx / axis * AllTime()) : 0.0f;
        // The lower bound is applied last, so the offset stays at 0 even if the visible time
        // exceeds the total.
        mTimeOffset = std::max(0.0f, std::min(AllTime() - VisTime(), moved + mDragStartOffset));
        mRedrawRequested = true;
        return;
    }
    // Otherwise a small move during a Control click would replace the selection just toggled.
    if (event->modifiers() & Qt::ControlModifier)
        return;
    const TRect band(float(std::min(mPressPt.x(), p.x())), float(std::min(mPressPt.y(), p.y())),
                     float(std::max(mPressPt.x(), p.x())), float(std::max(mPressPt.y(), p.y())));
    const QList<unsigned int> lines = LinesInRect(band);
    const QList<StimItem> items = ItemsInRect(band);
    // Items in the band win over lines, and an empty band keeps the old selection. Comparing first
    // avoids a new selection and a redraw on each move that changes nothing.
    if (items.isEmpty()) {
        if (!lines.isEmpty() && lines != mSelLines) {
            SetSelected(lines);
            mSelItems.clear();
            mRedrawRequested = true;
        }
    } else if (items != mSelItems) {
        SetSelected(items);
        mSelLines.clear();
        mRedrawRequested = true;
    }
}

void StimScoreGL::mouseReleaseEvent(QMouseEvent*)
{
    mSliderDrag = false;
    mDragStartOffset = 0.0f;
}

void StimScoreGL::wheelEvent(QWheelEvent* event)
{
    mLabelsDirty = true;
    const int delta = event->angleDelta().y();
    if (!(event->modifiers() & Qt::ShiftModifier)) {
        // Wheel up (a positive delta) moves toward the first line.
        const int q = -delta / 8;
        // One wheel notch is 120, so q is -15 for a notch up; with a scroll step of 36 the offset
        // changes by -30.
        mVOffset += std::trunc(mScrollStep * float(q) / 18.0f);
        UpdateLayout();
        EmitRange();
    } else {
        // Whole notches only: a delta under 120 gives no step. Wheel up lowers the index.
        const int steps = -delta / 120;
        const QPoint p = ToGL(event->position().toPoint());
        if (Inside(mTimeAxis, p)) {
            mAllTimeIdx = std::clamp(mAllTimeIdx + steps, 0, TimeRanges.size() - 1);
            // The visible range's index may not exceed the total's. With both at 5, a notch up
            // over the time axis takes both to 4.
            mVisTimeIdx = std::min(mVisTimeIdx, mAllTimeIdx);
        } else {
            mVisTimeIdx = std::max(0, std::min(mAllTimeIdx, mVisTimeIdx + steps));
            ClampTimeOffset();
        }
        Update();
    }
    mRedrawRequested = true;
}

void StimScoreGL::keyPressEvent(QKeyEvent* event)
{
    const int key = event->key();
    if (key == Qt::Key_A && (event->modifiers() & Qt::ControlModifier)) {
        SelectItems(mScore->Items());
    } else if (key == Qt::Key_Up) {
        ModSelection(0, -1, event->modifiers());
    } else if (key == Qt::Key_Down) {
        ModSelection(0, 1, event->modifiers());
    } else if (key == Qt::Key_Escape) {
        SelectLines(QList<unsigned int>());
        SelectItems(QList<StimItem>());
    }
    // Left and Right step nothing: the lines run top to bottom only.
    mLabelsDirty = true;
    // The base class gets every key, including those handled above.
    CorvaneGLWidget::keyPressEvent(event);
}
