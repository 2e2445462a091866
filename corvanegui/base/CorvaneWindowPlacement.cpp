/*
 * Computes where a window frame may stand and moves the window there. AvailableArea supplies the
 * area, Inside pushes a frame into it, and ClearOf tries places around the rectangles to avoid,
 * using Inside on each one. The calculations work on plain rectangles, and MoveFrame alone touches
 * a window.
 */
#include "CorvaneWindowPlacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <limits>

namespace {

// Area of the part of the frame that covers the rectangles.
qint64 Covered(const QRect& frame, const QList<QRect>& avoid)
{
    qint64 sum = 0;
    for (const QRect& r : avoid) {
        const QRect both = frame.intersected(r);
        // Widened before multiplying so that the product cannot overflow int. Where rectangles to
        // avoid overlap each other, the shared part counts once for each.
        if (!both.isEmpty())
            sum += qint64(both.width()) * both.height();
    }
    return sum;
}

bool Clear(const QRect& frame, const QList<QRect>& avoid, int margin)
{
    for (const QRect& r : avoid)
        if (frame.intersects(r.adjusted(-margin, -margin, margin, margin)))
            return false;
    return true;
}

qint64 Distance(const QPoint& a, const QPoint& b)
{
    const qint64 dx = a.x() - b.x();
    const qint64 dy = a.y() - b.y();
    // The squared distance is enough, as it is only compared with others.
    return dx * dx + dy * dy;
}

} // namespace

QRect CorvaneWindowPlacement::AvailableArea(const QWidget* widget)
{
    QScreen* screen = nullptr;
    if (widget) {
        const QWidget* window = widget->window();
        // A window not yet created natively has no handle, so a box that was never shown takes its
        // parent's screen.
        if (window->windowHandle())
            screen = window->screen();
        if (!screen && window->parentWidget())
            screen = window->parentWidget()->window()->screen();
    }
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

QRect CorvaneWindowPlacement::Inside(const QRect& frame, const QRect& area)
{
    if (area.isEmpty())
        return frame;
    QRect out = frame;
    if (out.right() > area.right())
        out.moveRight(area.right());
    if (out.bottom() > area.bottom())
        out.moveBottom(area.bottom());
    // Left and top come last so that they win for a frame that is too large. With an area from 0
    // to 99 and a frame 150 wide at -10, the right edge first pulls it to -50, then this step sets
    // it to 0.
    if (out.left() < area.left())
        out.moveLeft(area.left());
    if (out.top() < area.top())
        out.moveTop(area.top());
    return out;
}

QRect CorvaneWindowPlacement::ClearOf(const QRect& frame, const QList<QRect>& avoid, const QRect& area, int margin)
{
    const QRect start = Inside(frame, area);
    if (Clear(start, avoid, margin))
        return start;
    // The places beside each rectangle, above, below, left and right of it,
    // each kept inside the area; the nearest that is clear wins.
    QList<QRect> places;
    for (const QRect& r : avoid) {
        QRect p = start;
        // QRect edges are inclusive, hence the extra 1. With a top of 100 and a margin of 8 the
        // bottom lands on 91, just outside the grown rectangle that starts at 92.
        p.moveBottom(r.top() - margin - 1);
        places << Inside(p, area);
        p = start;
        p.moveTop(r.bottom() + margin + 1);
        places << Inside(p, area);
        p = start;
        p.moveRight(r.left() - margin - 1);
        places << Inside(p, area);
        p = start;
        p.moveLeft(r.right() + margin + 1);
        places << Inside(p, area);
    }
    QRect best = start;
    qint64 bestCover = Covered(start, avoid);
    qint64 bestDistance = std::numeric_limits<qint64>::max();
    bool bestClear = false;
    for (const QRect& p : qAsConst(places)) {
        // Tested against all the rectangles again, because a place beside one may touch another,
        // or Inside may have pushed it back.
        const bool clear = Clear(p, avoid, margin);
        const qint64 cover = Covered(p, avoid);
        const qint64 distance = Distance(p.topLeft(), start.topLeft());
        // A clear place beats any that is not, and among clear ones the nearest wins. Until a
        // clear one is found, less covered area wins and distance settles ties.
        const bool better = clear ? (!bestClear || distance < bestDistance)
                                  : (!bestClear && (cover < bestCover || (cover == bestCover && distance < bestDistance)));
        if (better) {
            best = p;
            bestClear = clear;
            bestCover = cover;
            bestDistance = distance;
        }
    }
    return best;
}

void CorvaneWindowPlacement::MoveFrame(QWidget* window, const QRect& frame)
{
    // For a top-level widget move() places the frame's corner, not the client area's. The
    // rectangle's size is not applied.
    if (window && window->frameGeometry().topLeft() != frame.topLeft())
        window->move(frame.topLeft());
}
