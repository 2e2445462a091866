// Where a box of the suite may stand on the screen: inside the screen's
// available area (the desktop less panels and docks), and clear of a control
// that must stay reachable while the box is up, such as a recording's Stop.
// Rectangles are frame geometries in global screen coordinates.
#pragma once

#include <QList>
#include <QRect>

class QWidget;

class CorvaneWindowPlacement
{
public:
    // The available area of the screen the widget's window is on, else of
    // its parent's, else of the primary screen; empty without a screen.
    static QRect AvailableArea(const QWidget* widget);

    // The frame moved as little as possible to lie inside the area; a frame
    // larger than the area keeps its top-left corner inside it.
    static QRect Inside(const QRect& frame, const QRect& area);

    // The frame moved as little as possible, within the area, so that it
    // keeps the margin from every rectangle to avoid; when no place in the
    // area does, the place that covers the least of them.
    static QRect ClearOf(const QRect& frame, const QList<QRect>& avoid, const QRect& area, int margin);

    // A top-level widget moved so that its frame takes the rectangle's
    // top-left corner; nothing when it is there already.
    static void MoveFrame(QWidget* window, const QRect& frame);
};
