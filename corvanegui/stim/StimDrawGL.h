// StimDraw into the GL context of a CorvaneGLWidget: immediate-mode
// rectangles, the widget's outline bands and QGLWidget::renderText. Valid
// only while the widget's context is current (inside its paintGL).
#pragma once

#include "StimDraw.h"

class CorvaneGLWidget;

class StimDrawGL : public StimDraw
{
public:
    explicit StimDrawGL(CorvaneGLWidget* widget) : mWidget(widget) {}

    void Fill(const TRect& r, const float* rgb) override;
    void Outline(const TRect& r, unsigned int sides, float width, const float* rgb) override;
    void Text(float x, float y, const QString& text, const QFont& font, const float* rgb) override;

private:
    CorvaneGLWidget* mWidget;  // not owned
};
