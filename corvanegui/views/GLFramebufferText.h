// Text on the currently bound framebuffer of the current GL context.
// renderText would paint into the window, past a picture kept in a
// framebuffer object; a painter on the bound framebuffer writes the text
// where the rest is drawn. The GL state (attributes, matrices, viewport and
// current colour) is left as it was.
#pragma once

#include <QColor>
#include <QFont>
#include <QPointF>
#include <QString>
#include <QVector>

class QGLFormat;

struct GLFramebufferTextItem
{
    QPointF pos;  // GL coordinates inside the viewport, y up: the baseline's start
    QString text;
    QFont font;
    QColor colour;
};

// Draws the texts in one painter pass; nothing without a current context.
void DrawGLFramebufferTexts(const QVector<GLFramebufferTextItem>& items);

// The widgets' GL format, double-buffered, for a panel whose picture is kept
// in a framebuffer object and copied whole to the window at every paint: a
// single-buffered window need not keep its pixels, and makes software
// drivers read the window back on every paint.
QGLFormat* KeptPictureGLFormat();
