// Free immediate-mode drawing helpers of the spike views' overlays; each
// issues its own GL primitive, the caller sets the colour.
#pragma once

#include <QList>
#include <QPoint>

class TRect;

// Fan from the centre over whole degrees startDeg..endDeg; 0 points along
// +y and angles grow towards +x.
void GLDrawCircleSegment(QPoint& centre, float radius, int startDeg, int endDeg);
// Sets the line width (it stays in force) and draws (left, bottom)-(right, top).
void GLDrawLine(TRect& r, int width);
void GLDrawLine(QPoint& p1, QPoint& p2, int width);
// One triangle fan through the points; nothing for fewer than three.
void GLDrawSolidPolygon(QList<QPoint>& points);
