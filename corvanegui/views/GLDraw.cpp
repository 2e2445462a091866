/*
 * Thin wrappers over immediate-mode GL, each a single glBegin/glEnd pair in the matrices the
 * caller has set up.
 */
#include "GLDraw.h"

#include "TRect.h"

#include <QtOpenGL/qgl.h>

#include <cmath>

void GLDrawCircleSegment(QPoint& centre, float radius, int startDeg, int endDeg)
{
    glBegin(GL_TRIANGLE_FAN);
    glVertex2f(float(centre.x()), float(centre.y()));
    // One rim vertex per whole degree, both ends included: 0 to 90 gives 91 rim points and 90
    // triangles. With endDeg below startDeg only the centre is sent, so nothing shows.
    for (int d = startDeg; d <= endDeg; ++d) {
        const float a = float(d * 6.2832 / 360.0);
        glVertex2f(centre.x() + radius * std::sin(a), centre.y() + radius * std::cos(a));
    }
    glEnd();
}

void GLDrawLine(TRect& r, int width)
{
    glLineWidth(float(width));
    glBegin(GL_LINES);
    glVertex2f(r.left, r.bottom);
    glVertex2f(r.right, r.top);
    glEnd();
}

void GLDrawLine(QPoint& p1, QPoint& p2, int width)
{
    glLineWidth(float(width));
    glBegin(GL_LINES);
    glVertex2i(p1.x(), p1.y());
    glVertex2i(p2.x(), p2.y());
    glEnd();
}

void GLDrawSolidPolygon(QList<QPoint>& points)
{
    if (points.size() < 3)
        return;
    glBegin(GL_TRIANGLE_FAN);
    for (const QPoint& p : points)
        glVertex2i(p.x(), p.y());
    glEnd();
}
