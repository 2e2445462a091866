// How the multi-view panel answers the pointer and the keyboard: hit-tests,
// highlight and focus requests, dragging a view, panning and zooming the
// plane, arrow-key neighbours, and passing events on to the hidden views
// (in panel pixels, which the views map by their widget geometry).
#include "MultiViewGlPanel.h"

#include "CorvaneGLWidgetArrangement.h"
#include "CorvaneGLWidgetGridLayout.h"
#include "PointerState.h"
#include "SignalView.h"
#include "VexaSignalMetadata.h"

#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QWheelEvent>

#include <cmath>

namespace {

// Zero stands for a null view or one without metadata, the same value that SignalFocusIn(0, 0)
// sends when focus is dropped.
quint32 SignalGUID(const SignalView* v)
{
    return v && v->Metadata() ? v->Metadata()->mGUID : 0;
}

quint32 SourceGUID(const SignalView* v)
{
    return v && v->Metadata() ? v->Metadata()->mSourceGUID : 0;
}

// Views hand events they ignore on to their parent, the panel, which would
// pass them back: one pass at a time.
struct PassGuard
{
    // mEntered is read from the flag before the body sets it. A nested guard therefore finds the
    // flag set, reports false from Entered(), and leaves the flag for the outer guard to clear.
    explicit PassGuard(bool* flag) : mFlag(flag), mEntered(!*flag) { *flag = true; }
    ~PassGuard()
    {
        if (mEntered)
            *mFlag = false;
    }
    bool Entered() const { return mEntered; }
    bool* mFlag;
    bool mEntered;
};

// One flag serves the mouse and the key path alike, so a key event that arrives while a mouse
// event is being passed is not passed on either.
bool gPassing = false;

} // namespace

// ---------------------------------------------------------------- hit tests and passing on

SignalView* MultiViewGlPanel::TopSignalViewAtPoint(const QPoint& p) const
{
    // Where views overlap, the one later in mViews wins. The test uses geometry alone, so hidden
    // views are found as well.
    for (int i = mViews.size() - 1; i >= 0; --i)
        if (mViews.at(i)->geometry().contains(p))
            return mViews.at(i);
    return nullptr;
}

bool MultiViewGlPanel::ViewIsUnderMouse(SignalView* view) const
{
    // The position comes from mPointer, not from an event, so this also works between events. It
    // tests the view's own rectangle and does not ask whether another view covers it.
    return view && view->geometry().contains(mapFromGlobal(mPointer->GlobalPos()));
}

void MultiViewGlPanel::PassMouseEventToHiddenChildren(QMouseEvent* event)
{
    PassGuard guard(&gPassing);
    if (!guard.Entered())
        return;
    SignalView* view = TopSignalViewAtPoint(event->pos());
    if (!view)
        return;
    // sendEvent() delivers before it returns, so a copy on the stack is enough. The original event
    // stays with the panel, whose handlers still hand it to QWidget afterwards.
    QMouseEvent copy(event->type(), event->localPos(), event->windowPos(), event->screenPos(), event->button(),
                     event->buttons(), event->modifiers(), Qt::MouseEventSynthesizedByApplication);
    QCoreApplication::sendEvent(view, &copy);
}

void MultiViewGlPanel::PassKeyEventToHiddenChildren(QKeyEvent* event)
{
    PassGuard guard(&gPassing);
    if (!guard.Entered())
        return;
    // A view removed by a handler leaves the copy of the list intact.
    const QList<SignalView*> views = mViews;
    for (SignalView* v : views) {
        // The membership test has to come first: a handler earlier in the loop may have deleted
        // the view, and isVisible() would then read a dead object.
        if (!mViews.contains(v) || v->isVisible())
            continue;
        QKeyEvent copy(event->type(), event->key(), event->modifiers(), event->text(), event->isAutoRepeat(),
                       ushort(event->count()));
        QCoreApplication::sendEvent(v, &copy);
    }
}

// ---------------------------------------------------------------- highlight and focus

void MultiViewGlPanel::SetHighlight(SignalView* view, bool on)
{
    // Emits nothing itself: callers change as many views as they need and then emit
    // HiglightedSetChanged() once.
    view->SetHighlighted(on);
    view->SetModified(true);
    view->Redraw();
}

void MultiViewGlPanel::ShiftFocus(int dx, int dy)
{
    // Moves only from a single focused view; with none or several there is no clear starting
    // point. The new focus is announced by signal, not set here.
    const QList<SignalView*> focused = FocusViews();
    if (focused.size() != 1)
        return;
    if (SignalView* next = Neighbor(focused.first(), dx, dy))
        emit SignalFocusIn(SignalGUID(next), SourceGUID(next));
}

void MultiViewGlPanel::ShiftHighlighting(int dx, int dy)
{
    const QList<SignalView*> lit = HighlightedViews();
    if (lit.size() != 1)
        return;
    // The neighbour is looked up before anything changes, so at an edge the present highlight
    // stays and no signal goes out.
    SignalView* next = Neighbor(lit.first(), dx, dy);
    if (!next)
        return;
    SetHighlight(lit.first(), false);
    SetHighlight(next, true);
    emit HiglightedSetChanged();
}

void MultiViewGlPanel::LaunchFocusView()
{
    const QList<SignalView*> focused = FocusViews();
    if (focused.size() == 1)
        emit ViewDoubleClicked(SignalGUID(focused.first()), SourceGUID(focused.first()));
}

// Positions hold the column in x and the row in y, while View() takes the row first. A negative
// row marks a view that the layout does not hold. The grid layout is asked first, and the
// arrangement only when there is no grid layout.
SignalView* MultiViewGlPanel::Neighbor(SignalView* view, int dx, int dy) const
{
    if (!view)
        return nullptr;
    if (mGridLayout) {
        const QPoint at = mGridLayout->Position(view);
        if (at.y() < 0)
            return nullptr;
        const int row = at.y() + dy;
        const int col = at.x() + dx;
        if (SignalView* v = mGridLayout->View(row, col))
            return v;
        // Only a single step along one axis may jump over empty cells; a diagonal or longer step
        // gets the exact cell or nothing.
        if (std::abs(dx) + std::abs(dy) != 1)
            return nullptr;
        // The longer side bounds the search in either direction. In a grid of 2 rows and 5 columns
        // reach is 4, so from column 0 going right with column 1 empty, columns 2, 3 and 4 are
        // tried. View() is also asked for cells outside the grid and must answer null there.
        const int reach = qMax(mGridLayout->RowCount(), mGridLayout->ColCount()) - 1;
        for (int k = 2; k <= reach; ++k)
            if (SignalView* v = mGridLayout->View(at.y() + k * dy, at.x() + k * dx))
                return v;
        return nullptr;
    }
    if (mArrangement) {
        const QPoint at = mArrangement->Location(view);
        if (at.y() < 0)
            return nullptr;
        // The arrangement looks at the adjacent place only and does not skip gaps as the grid
        // layout does.
        return mArrangement->View(at.y() + dy, at.x() + dx);
    }
    return nullptr;
}

// ---------------------------------------------------------------- mouse

QPoint MultiViewGlPanel::DragOffset(const QPoint& pos) const
{
    // mPressPoint holds y counted from the bottom, so it is flipped back before subtracting. With
    // a height of 600, a press at y 200 is stored as 400; a pointer now at 230 gives 230 - (600 -
    // 400) = 30, positive downwards.
    return QPoint(pos.x() - mPressPoint.x(), pos.y() - (mPixelHeight - mPressPoint.y()));
}

void MultiViewGlPanel::mousePressEvent(QMouseEvent* event)
{
    mMouseHeld = true;
    mPressPoint = QPoint(event->pos().x(), mPixelHeight - event->pos().y());
    SignalView* pressed = TopSignalViewAtPoint(event->pos());
    if (mHighlightEnabled && pressed) {
        // Control toggles the pressed view and leaves the others alone. If that switches it off,
        // the focus is dropped with a zero pair.
        if (event->modifiers() & Qt::ControlModifier) {
            pressed->SetHighlighted(!pressed->IsHighlighted());
            pressed->SetModified(true);
            if (pressed->IsHighlighted())
                emit SignalFocusIn(SignalGUID(pressed), SourceGUID(pressed));
            else
                emit SignalFocusIn(0, 0);
        } else {
            // Without Control the pressed view ends up as the sole highlighted one. Views that are
            // already dark are skipped to spare them a redraw.
            for (SignalView* v : qAsConst(mViews))
                if (v != pressed && v->IsHighlighted())
                    SetHighlight(v, false);
            pressed->SetHighlighted(true);
            pressed->SetModified(true);
            emit SignalFocusIn(SignalGUID(pressed), SourceGUID(pressed));
        }
        pressed->Redraw();
        emit HiglightedSetChanged();
    }
    mDragList.clear();
    mPanHidViews = false;
    // This decides what the coming drag does: a view in mDragList is moved by itself, while an
    // empty list makes the move handler pan the plane. With a locked layout the list stays empty
    // and the move handler does neither.
    if (!mLayoutLocked && pressed) {
        pressed->MarkGeometry();
        mDragList.append(pressed);
    } else {
        MarkViews(mViews);
    }
    // Panning is worked out from this snapshot at each move, so rounding errors do not add up over
    // a drag.
    mMarkedOrigin = QPoint(int(mOrigin.x()), int(mOrigin.y()));
    PassMouseEventToHiddenChildren(event);
    QWidget::mousePressEvent(event);
}

void MultiViewGlPanel::mouseMoveEvent(QMouseEvent* event)
{
    // The buttons come from mPointer, but mMouseHeld also requires that the panel itself saw the
    // press, so a drag begun elsewhere moves nothing here.
    if ((mPointer->Buttons() & Qt::LeftButton) && !mLayoutLocked && mMouseHeld) {
        const QPoint d = DragOffset(event->pos());
        if (d.x() != 0 || d.y() != 0) {
            if (!mDragList.isEmpty()) {
                // The offset is the whole distance since the press, so it must be applied to the
                // marked geometry; adding it to the current one would count earlier moves again.
                TransltViews(mDragList, d.x(), d.y(), true, true);
            } else {
                // With many views, hiding them spares moving each one during the pan. The flag
                // limits this to once per press.
                if (!mPanHidViews && mViews.size() >= PanHideThreshold) {
                    HideViews(mViews);
                    mPanHidViews = true;
                }
                // The origin moves against the pointer in x and with it in y, because plane y
                // grows upwards. At zoom 0.5 a drag of 30 right and 20 down takes 60 units from x
                // and adds 40 to y.
                mOrigin.setX(mMarkedOrigin.x() + int(-float(d.x()) / mZoom));
                mOrigin.setY(mMarkedOrigin.y() + int(float(d.y()) / mZoom));
                mRedrawRequested = true;
            }
        }
    }
    PassMouseEventToHiddenChildren(event);
    QWidget::mouseMoveEvent(event);
}

void MultiViewGlPanel::mouseReleaseEvent(QMouseEvent* event)
{
    mMouseHeld = false;
    // A click that did not move skips the new placement. Otherwise all views are placed again,
    // whether one view was dragged or the plane was panned.
    const QPoint d = DragOffset(event->pos());
    if (d.x() != 0 || d.y() != 0)
        UpdateViewPositions(mViews, PlacePosition | PlaceOverlap);
    mDragList.clear();
    mPanHidViews = false;
    PassMouseEventToHiddenChildren(event);
    QWidget::mouseReleaseEvent(event);
}

void MultiViewGlPanel::mouseDoubleClickEvent(QMouseEvent* event)
{
    // QWidget's handler is left out on purpose of its default: it would call mousePressEvent()
    // again, and with Control held the second click would toggle the highlight back.
    if (SignalView* v = TopSignalViewAtPoint(event->pos()))
        emit ViewDoubleClicked(SignalGUID(v), SourceGUID(v));
    PassMouseEventToHiddenChildren(event);
}

void MultiViewGlPanel::wheelEvent(QWheelEvent* event)
{
    // Turning the wheel forwards lowers the index. An angle of 120 gives int(-3.75) = -3 steps,
    // and angles below 32 truncate to no step.
    if (event->modifiers() & Qt::ControlModifier)
        Zoom(ZoomIndex() + int(-float(event->angleDelta().y()) / 32.0f));
    QWidget::wheelEvent(event);
}

// ---------------------------------------------------------------- keys

void MultiViewGlPanel::keyPressEvent(QKeyEvent* event)
{
    const bool control = event->modifiers() & Qt::ControlModifier;
    switch (event->key()) {
    case Qt::Key_Left:
        ShiftFocus(-1, 0);
        ShiftHighlighting(-1, 0);
        break;
    case Qt::Key_Up:
        ShiftFocus(0, -1);
        ShiftHighlighting(0, -1);
        break;
    case Qt::Key_Right:
        ShiftFocus(1, 0);
        ShiftHighlighting(1, 0);
        break;
    case Qt::Key_Down:
        ShiftFocus(0, 1);
        ShiftHighlighting(0, 1);
        break;
    case Qt::Key_Escape:
        for (SignalView* v : qAsConst(mViews))
            SetHighlight(v, false);
        emit SignalFocusIn(0, 0);
        emit HiglightedSetChanged();
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        LaunchFocusView();
        break;
    case Qt::Key_A:
        if (control) {
            for (SignalView* v : qAsConst(mViews))
                SetHighlight(v, true);
            if (!mViews.isEmpty())
                emit SignalFocusIn(SignalGUID(mViews.last()), SourceGUID(mViews.last()));
            emit HiglightedSetChanged();
        }
        break;
    case Qt::Key_Minus:
        // Without a current index, -2 is out of range for Zoom(), which then keeps the level and
        // just places the views again. Stepping down from index 0 ends the same way.
        if (control) {
            const int i = ZoomIndex();
            Zoom(i < 0 ? -2 : i - 1);
        }
        break;
    case Qt::Key_Equal:
        // Here a negative index starts at level 0 instead.
        if (control) {
            const int i = ZoomIndex();
            Zoom(i < 0 ? 0 : i + 1);
        }
        break;
    default:
        break;
    }
    // Runs for every key, including those handled above. QWidget's handler then normally ignores
    // the event, so it travels on to the parent widget.
    PassKeyEventToHiddenChildren(event);
    QWidget::keyPressEvent(event);
}

// ---------------------------------------------------------------- moving views and the plane

void MultiViewGlPanel::MarkViews(QList<SignalView*>& list)
{
    for (SignalView* v : list)
        if (v)
            v->MarkGeometry();
}

void MultiViewGlPanel::HideViews(QList<SignalView*>& list)
{
    for (SignalView* v : list)
        if (v)
            v->hide();
}

// Moves the pixel rectangles. Without moveOnPlane the views keep their old position in grid units.
void MultiViewGlPanel::TransltViews(QList<SignalView*>& list, int dx, int dy, bool fromMark, bool moveOnPlane)
{
    for (SignalView* v : list) {
        if (!v)
            continue;
        const QRect r = (fromMark ? v->MarkedGeometry() : v->geometry()).translated(dx, dy);
        v->setGeometry(r);
        if (moveOnPlane) {
            // The bottom edge (one past the last row), as the grid-to-pixel
            // mapping reads it back: a dropped view stays where it was let go.
            const int bottomEdge = r.top() + r.height();
            // With zoom 2, origin (10, 5) and panel height 600, a view at left 40 whose bottom
            // edge is at 200 gets x = 40 / 2 + 10 = 30 and y = 400 / 2 + 5 = 205.
            v->SetBottomLeftGridUnits(QPointF(double(float(r.left()) / mZoom) + mOrigin.x(),
                                              double(float(mPixelHeight - bottomEdge) / mZoom) + mOrigin.y()));
        }
    }
    mRedrawRequested = true;
}

// Takes pixels and divides them by the zoom: 30 pixels at zoom 0.5 shift the origin by 60 units.
// The sum is truncated, so the origin stays whole.
void MultiViewGlPanel::Pan(int dx, int dy, bool fromMark)
{
    if (mLayoutLocked)
        return;
    const QPointF from = fromMark ? QPointF(mMarkedOrigin) : mOrigin;
    mOrigin = QPointF(std::trunc(from.x() + int(float(dx) / mZoom)), std::trunc(from.y() + int(float(dy) / mZoom)));
    mRedrawRequested = true;
}

// Unlike Pan(), the distance is in plane units, and a locked layout does not stop it.
void MultiViewGlPanel::TranslateViewport(int dx, int dy, bool fromMark)
{
    const QPointF from = fromMark ? QPointF(mMarkedOrigin) : mOrigin;
    mOrigin = QPointF(std::trunc(from.x() + dx), std::trunc(from.y() + dy));
    mRedrawRequested = true;
}

void MultiViewGlPanel::Zoom(int index)
{
    if (mLayoutLocked)
        return;
    if (index >= 0 && index < ZoomLevelCount) {
        const float z0 = mZoom;
        const float z1 = ZoomLevels[index];
        mZoom = z1;
        const float w = float(mPixelWidth);
        const float h = float(mPixelHeight);
        // Keeps the plane point at the panel's centre in place. For a width of 800 going from zoom
        // 1 to 2, the origin moves by (800 - 400) / 2 = 200; the centre was 400 units from the old
        // origin and is 200 from the new one. The old zoom must be saved before mZoom changes.
        mOrigin.setX(std::trunc(std::trunc((w / z0 - w / z1) * 0.5f) + mOrigin.x()));
        mOrigin.setY(std::trunc(std::trunc((h / z0 - h / z1) * 0.5f) + mOrigin.y()));
        mRedrawRequested = true;
    }
    // Also reached with an index out of range, which makes such a call a plain new placement.
    UpdateViewPositions(mViews, PlacePosition | PlaceSize | PlaceOverlap | PlaceRedraw);
}

// Scales pixel rectangles about the panel's centre and leaves mZoom and the grid units alone. In a
// panel 800 wide at factor 0.5, a view at left 100 and width 200 has its centre moved from 200 to
// 300, so it lands at left 250 with width 100.
void MultiViewGlPanel::ZoomViews(QList<SignalView*>& list, float factor)
{
    const int cx = mPixelWidth / 2;
    const int cy = mPixelHeight / 2;
    for (SignalView* v : list) {
        if (!v)
            continue;
        const QRect r = v->geometry();
        const int w = int(float(r.width()) * factor);
        const int h = int(float(r.height()) * factor);
        const int left = qRound(float(r.left() - cx + r.width() / 2) * factor) + cx - w / 2;
        const int top = qRound(float(r.top() - cy + r.height() / 2) * factor) + cy - h / 2;
        v->setGeometry(left, top, w, h);
    }
}

// Here the top-left corner of each view stays fixed, so gaps between views change.
void MultiViewGlPanel::ScaleViews(QList<SignalView*>& list, float factor)
{
    for (SignalView* v : list) {
        if (!v)
            continue;
        const QRect r = v->geometry();
        v->setGeometry(r.left(), r.top(), int(float(r.width()) * factor), int(float(r.height()) * factor));
    }
}

bool MultiViewGlPanel::SetViewGeometry(SignalView* view, QRect& rect)
{
    if (!view || !mViews.contains(view))
        return false;
    view->setGeometry(rect);
    view->SetBottomLeftGridUnits(
        QPointF(double(float(rect.left()) / mZoom) + mOrigin.x(), view->BottomLeftGridUnits().y()));
    // Sizes are rounded to whole grid units: a width of 301 pixels at zoom 2 is stored as 151.
    view->SetSizeGridUnits(float(qRound(float(rect.width()) / mZoom)), float(qRound(float(rect.height()) / mZoom)));
    mResized = true;
    mRedrawRequested = true;
    return true;
}

// ---------------------------------------------------------------- mappings

QPointF MultiViewGlPanel::MapFromScreenToGrid(QPoint p) const
{
    // Flips y, since pixels count down and the plane counts up. With height 600, zoom 2 and origin
    // (10, 20), pixel (100, 200) becomes (60, 220), and MapFromGridToScreen() turns that back into
    // (100, 200).
    return QPointF(double(float(p.x()) / mZoom) + mOrigin.x(),
                   double(float(mPixelHeight - p.y()) / mZoom) + mOrigin.y());
}

QSizeF MultiViewGlPanel::MapFromScreenToGrid(QSize s) const
{
    // A size has no position, so neither the origin nor the flip applies.
    return QSizeF(double(float(s.width()) / mZoom), double(float(s.height()) / mZoom));
}

QPoint MultiViewGlPanel::MapFromGridToScreen(QPointF g) const
{
    return QPoint(qRound(float(g.x() - mOrigin.x()) * mZoom),
                  qRound(float(mPixelHeight) - mZoom * float(g.y() - mOrigin.y())));
}

QSize MultiViewGlPanel::MapFromGridToScreen(QSizeF g) const
{
    return QSize(qRound(float(g.width()) * mZoom), qRound(float(g.height()) * mZoom));
}

QPointF MultiViewGlPanel::MapToGridFromViewport(QPoint& p) const
{
    // Viewport points already count y from the bottom, so there is no flip here.
    return QPointF(double(float(p.x()) / mZoom) + mOrigin.x(), double(float(p.y()) / mZoom) + mOrigin.y());
}

QSizeF MultiViewGlPanel::MapToGridFromViewport(QSize& s) const
{
    return MapFromScreenToGrid(s);
}
