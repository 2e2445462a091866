/*
 * Holds the half range behind the vertical pixel scale and draws the speaker icons. SetDisplayRng
 * asks the threshold overlay, if there is one, how much range it needs before storing a value, and
 * PixPerVurizVolt divides by what was stored. DrawAudioIcns walks the output list; DrawAudioIcon
 * takes its geometry from AudioIconPlacement, maps it to the viewport and issues immediate-mode GL
 * calls, so a GL context must be current.
 */
#include "VoltageSignalView.h"

#include "SignalViewThresholdControl.h"

#include <QGLWidget>

#include <algorithm>
#include <cmath>

VoltageSignalView::VoltageSignalView(VexaCache* cache, VexaSignalMetadata* metadata, VexaSignalFeed* feed,
                                     CorvaneColorScheme* scheme, QString name, QPointF bottomLeftGridUnits,
                                     QSizeF sizeGridUnits, QPointF* hostOrigin, QSizeF* hostVisibleSize,
                                     float* hostZoom, bool widthIsFixed, bool heightIsFixed, bool drawsInHost,
                                     bool wantsDataControls, QWidget* parent, QMap<QString, QVariant> settings)
    : SignalView(cache, metadata, feed, scheme, name, bottomLeftGridUnits, sizeGridUnits, hostOrigin,
                 hostVisibleSize, hostZoom, widthIsFixed, heightIsFixed, drawsInHost, parent, settings),
      mWantsDataControls(wantsDataControls)
{
}

VoltageSignalView::~VoltageSignalView()
{
    // Deleting null does nothing, so a view without an overlay needs no check.
    delete mThreshCtrl;
}

void VoltageSignalView::SetDisplayRng(float range)
{
    float value = range;
    if (mThreshCtrl) {
        // The extra tenth keeps the outermost threshold off the view's edge: thresholds that need
        // 300 raise a request of 200 to about 330, while a request of 400 stands.
        const float needed = mThreshCtrl->RequiredDisplayRng() * 1.1f;
        if (needed > range) // false for NaN
            value = needed;
    }
    // Every pixel scale divides by the range: one that is not a positive
    // number (thresholds come from the instrument) leaves the range as it is.
    if (!(value > 0.0f) || !std::isfinite(value))
        return;
    mDisplayRng = value;
    mModified = true;
}

bool VoltageSignalView::DisplayRngIsValid(float range)
{
    return !mThreshCtrl || mThreshCtrl->DisplayRngIsValid(range);
}

float VoltageSignalView::RequiredDisplayRng() const
{
    return mThreshCtrl ? mThreshCtrl->RequiredDisplayRng() : 0.0f;
}

float VoltageSignalView::PixPerVurizVolt() const
{
    // A height of 202 and a range of 200 give 200 * 0.5 / 200 = 0.5 pixels per microvolt.
    return (float(height()) - 2.0f) * 0.5f / mDisplayRng;
}

void VoltageSignalView::DrawAudioIcns()
{
    const int count = mSourceAudioOutputs.size();
    for (int i = 0; i < count; ++i)
        DrawAudioIcon(i, count, mSourceAudioOutputs.at(i));
}

VoltageSignalView::AudioIconPlace VoltageSignalView::AudioIconPlacement(int width, int height, int index, int count)
{
    AudioIconPlace place;
    // A 300 by 150 view gives min(10, 10), capped to 8; the margin is then 9 and the pitch 26. Of
    // two icons the last sits at x = 300 - 16 - 9 = 275 and the first at 249, both at y = 123.
    int s = std::min(width / 30, height / 15);
    s = std::max(2, std::min(8, s));
    // Rounding up to even makes s / 2 exact and cannot pass the cap, since the largest odd size,
    // 7, becomes 8.
    if (s % 2)
        ++s;
    place.size = s;
    place.margin = int(7.0 + 0.3 * s);
    place.pitch = int(std::max(0.3 * s, 2.0) + 3.0 * s);
    place.x = width - 2 * s - place.margin - (count - 1 - index) * place.pitch;
    place.y = height - 3 - 3 * s;
    return place;
}

void VoltageSignalView::DrawAudioIcon(int index, int count, int number)
{
    const AudioIconPlace place = AudioIconPlacement(width(), height(), index, count);
    const int s = place.size;
    const int x = place.x;
    const int y = place.y;

    const float coneX[3] = {float(MapToCurrentViewportX(x)), float(MapToCurrentViewportX(x + 2 * s)),
                            float(MapToCurrentViewportX(x + 2 * s))};
    // The tip lies at s / 2 and the base runs from -1.5 s to 2.5 s, so the cone is symmetric about
    // the body's middle.
    const float coneY[3] = {float(MapToCurrentViewportY(y + s / 2)), float(MapToCurrentViewportY(int(y + 2.5 * s))),
                            float(MapToCurrentViewportY(int(y - 1.5 * s)))};
    QFont font;
    font.setPixelSize(s + 3);
    font.setWeight(75);
    const QString text = QString::number(number);

    // The mapping changes this point in place; x and y stay in view pixels for the label below.
    QPoint anchor(x, y);
    MapToCurrentViewport(&anchor);
    const double ax = anchor.x();
    const double ay = anchor.y();
    glColor3fv(mColorScheme.gridMajor);
    // Body.
    glRectf(float(ax), float(ay - 0.25 * s), float(ax + s), float(ay + 1.25 * s));
    // Inner sound bar.
    const int w1 = int(std::max(s > 2 ? 3.0 : 1.0, 0.6 * s));
    const int b1 = int(std::max(2.0 * s + 1.0, 2.2 * s) + ax);
    glRectf(float(b1), float(ay - w1), float(b1 + 1), float(ay + s + w1));
    // Outer sound bar.
    if (s >= 4) {
        const int w2 = std::max(1, int(0.1 * s));
        // Starting at least two pixels after the one-pixel inner bar leaves a gap between them: at
        // size 4 the bars start at ax + 9 and ax + 11.
        const int b2 = int(std::max(double(b1 + 2), ax + 2.45 * s));
        glRectf(float(b2), float(ay - w2), float(b2 + 1), float(ay + s + w2));
    }
    // Cone.
    glBegin(GL_TRIANGLES);
    for (int i = 0; i < 3; ++i)
        glVertex3f(coneX[i], coneY[i], 0.0f);
    glEnd();
    // Sizes 2 and 4 go without a number.
    if (s > 5) {
        glColor3f(0.0f, 0.0f, 0.0f);
        RenderText(QPoint(x + s - 2, y - 1), text, font);
    }
}
