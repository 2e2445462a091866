/*
 * Each mark sets the current GL colour first, because the rectangle, outline and text calls after
 * it are passed none, then hands its coordinates on unchanged.
 */
#include "StimDrawGL.h"

#include "CorvaneGLWidget.h"
#include "TRect.h"

void StimDrawGL::Fill(const TRect& r, const float* rgb)
{
    glColor3fv(rgb);
    glRectf(r.left, r.bottom, r.right, r.top);
}

void StimDrawGL::Outline(const TRect& r, unsigned int sides, float width, const float* rgb)
{
    glColor3fv(rgb);
    mWidget->DrawRectOutline(r, sides, width);
}

void StimDrawGL::Text(float x, float y, const QString& text, const QFont& font, const float* rgb)
{
    glColor3fv(rgb);
    mWidget->renderText(double(x), double(y), 1.0, text, font);
}
