/*
 * Paints a batch of strings with QPainter in the middle of fixed-function drawing: viewport and
 * colour are read and the stacks pushed before the painter opens, and its own scope ends it before
 * they are popped.
 */
#include "GLFramebufferText.h"

#include "CorvaneGLWidget.h"

#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QOpenGLPaintDevice>
#include <QPainter>

void DrawGLFramebufferTexts(const QVector<GLFramebufferTextItem>& items)
{
    if (items.isEmpty() || !QOpenGLContext::currentContext())
        return;
    GLint viewport[4] = {0, 0, 0, 0};
    glGetIntegerv(GL_VIEWPORT, viewport);
    GLfloat colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    glGetFloatv(GL_CURRENT_COLOR, colour);
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    glPushClientAttrib(GL_CLIENT_ALL_ATTRIB_BITS);
    glMatrixMode(GL_TEXTURE);
    glPushMatrix();
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glDisable(GL_ALPHA_TEST);
    {
        QOpenGLPaintDevice device(viewport[2], viewport[3]);
        QPainter painter(&device);
        for (const GLFramebufferTextItem& item : items) {
            if (item.text.isEmpty())
                continue;
            painter.setPen(item.colour);
            painter.setFont(item.font);
            // The painter counts rows down from the top: in a viewport 200 high at y 0, GL y 30
            // becomes row 170.
            painter.drawText(QPointF(item.pos.x() - viewport[0], viewport[3] - (item.pos.y() - viewport[1])),
                             item.text);
        }
    }
    // The program in use is not part of the attribute stack, so it is reset by hand for
    // fixed-function drawing.
    QOpenGLContext::currentContext()->functions()->glUseProgram(0);
    glMatrixMode(GL_TEXTURE);
    glPopMatrix();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopClientAttrib();
    glPopAttrib();
    glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
    glColor4fv(colour);
}

QGLFormat* KeptPictureGLFormat()
{
    // Built once at the first call; callers share the object and must not delete it.
    static QGLFormat format = [] {
        QGLFormat f = CorvaneGLWidget::GLFormat_DEF;
        f.setDoubleBuffer(true);
        return f;
    }();
    return &format;
}
