// The drawing seam of the stimulation editors' OpenGL views: filled
// rectangles, outlines of chosen sides and text, each in a given colour, in
// the view's pixel coordinates (origin bottom-left, y upwards). The views
// lay out and decide; an implementation only puts marks down: StimDrawGL
// into the view's GL context, StimDrawRecorder into a list that tests read.
// GUI thread only; an implementation never owns the view it draws for.
#pragma once

#include <QFont>
#include <QString>

class TRect;

class StimDraw
{
public:
    // Side bits of Outline, as CorvaneGLWidget::DrawRectOutline takes them.
    enum Side : unsigned int {
        SideLeft = 1,    // the rectangle's left (x1) side
        SideRight = 2,   // its right (x2) side
        SideTop = 4,     // its top (y2) side
        SideBottom = 8,  // its bottom (y1) side
        SidesAll = 15,
    };

    virtual ~StimDraw() = default;

    // rgb: three components from 0 to 1.
    virtual void Fill(const TRect& r, const float* rgb) = 0;
    // Bands of `width` inside the rectangle for each side bit.
    virtual void Outline(const TRect& r, unsigned int sides, float width, const float* rgb) = 0;
    // Text whose baseline starts at (x, y).
    virtual void Text(float x, float y, const QString& text, const QFont& font, const float* rgb) = 0;
};
