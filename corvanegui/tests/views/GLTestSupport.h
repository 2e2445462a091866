// Pixel readback for the GL view tests (run on the Xvfb display).
#pragma once

#include <QColor>
#include <QGLWidget>
#include <QTest>
#include <QWidget>

#include <cstdlib>
#include <vector>

namespace GLTest {

// Colour of pixel (x, y), y counted from the bottom, of the current context's
// draw buffer.
inline QColor ReadPixel(int x, int y)
{
    unsigned char rgba[4] = {0, 0, 0, 0};
    // Read the buffer being drawn into, front or back alike.
    GLint drawBuffer = GL_BACK;
    glGetIntegerv(GL_DRAW_BUFFER, &drawBuffer);
    glReadBuffer(GLenum(drawBuffer));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba);
    return QColor(rgba[0], rgba[1], rgba[2]);
}

// Shows the widget and waits until its window is exposed, so that its GL
// context exists and initializeGL has run.
//
// A GL widget's front buffer is cleared, flushed and read once here: with
// llvmpipe the first read of a single-buffered window's front buffer returns
// black, whatever was drawn and flushed before it, though the screen shows
// the drawing; what is drawn after that first read reads back as drawn.
// Softpipe reads back the drawing from the start.
inline bool ShowAndWait(QWidget* w)
{
    w->show();
    if (!QTest::qWaitForWindowExposed(w, 5000))
        return false;
    if (auto* gl = qobject_cast<QGLWidget*>(w)) {
        gl->makeCurrent();
        glClear(GL_COLOR_BUFFER_BIT);
        glFinish();
        ReadPixel(0, 0);
    }
    return true;
}

// RGB bytes of a rectangle of the current context's draw buffer, rows from
// the bottom.
inline std::vector<unsigned char> ReadRect(int x, int y, int w, int h)
{
    std::vector<unsigned char> rgb(size_t(w) * size_t(h) * 3);
    GLint drawBuffer = GL_BACK;
    glGetIntegerv(GL_DRAW_BUFFER, &drawBuffer);
    glReadBuffer(GLenum(drawBuffer));
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, w, h, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
    return rgb;
}

inline bool Near(const QColor& c, float r, float g, float b, int tolerance = 6)
{
    return std::abs(c.red() - int(r * 255 + 0.5f)) <= tolerance &&
           std::abs(c.green() - int(g * 255 + 0.5f)) <= tolerance &&
           std::abs(c.blue() - int(b * 255 + 0.5f)) <= tolerance;
}

} // namespace GLTest
