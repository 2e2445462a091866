/*
 * Keeps the values in a ring and redraws the whole chart from it on each paint. Setters that
 * change a range or the gradient go through Refresh(), which runs resizeGL() again because the
 * projection and the gradient stops are derived there. paintGL() then fills the plot with the
 * gradient and covers the part above each bar with background. Until initializeGL() has run, the
 * setters only store their values.
 */
#include "CorvaneRateGLPlot.h"

const float RATE_PLOT_PLOT_BG_COLOR[3] = {0.0f, 0.0f, 0.0f};
const float RATE_PLOT_PLOT_LN_COLOR[3] = {0.5f, 0.5f, 0.5f};
const RatePlotGradient RATE_PLOT_GRADIENTS[7] = {
    {"Green-Yellow-Red", {0.1f, 0.8f, 0.1f}, {0.8f, 0.8f, 0.1f}, {1.0f, 0.2f, 0.1f}, 0.5f},
    {"Cool-Warm", {0.0f, 0.1f, 1.0f}, {0.7f, 0.1f, 0.7f}, {1.0f, 0.1f, 0.0f}, 0.5f},
    {"Gray-Red", {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, {1.0f, 0.2f, 0.1f}, 0.4f},
    {"Cyan-Magenta", {0.0f, 0.5f, 0.5f}, {0.0f, 0.5f, 0.5f}, {1.0f, 0.1f, 1.0f}, 0.5f},
    {"Dark-Light Gray", {0.2f, 0.2f, 0.2f}, {0.6f, 0.6f, 0.6f}, {1.0f, 1.0f, 1.0f}, 0.5f},
    {"Flat Gray", {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, {0.5f, 0.5f, 0.5f}, 0.5f},
    {"Flat Cyan", {0.0f, 0.5f, 0.5f}, {0.0f, 0.5f, 0.5f}, {0.0f, 0.5f, 0.5f}, 0.5f},
};

static QGLFormat PlotFormat()
{
    QGLFormat format;
    format.setRgba(true);
    format.setAlpha(false);
    format.setDoubleBuffer(true);
    format.setDepth(false);
    format.setAccum(false);
    format.setStencil(false);
    format.setStereo(false);
    format.setOverlay(false);
    format.setSampleBuffers(false);
    format.setPlane(0);
    return format;
}

CorvaneRateGLPlot::CorvaneRateGLPlot(QWidget* parent) : QGLWidget(PlotFormat(), parent)
{
    setMinimumSize(MinimumWidth, MinimumHeight);
    setMaximumSize(MaximumWidth, MaximumHeight);
    setAutoFillBackground(false);
}

void CorvaneRateGLPlot::Refresh()
{
    // There is nothing to draw into yet. QGLWidget calls resizeGL() after initializeGL(), so
    // values set earlier are still picked up.
    if (!mGLReady)
        return;
    makeCurrent();
    resizeGL(width(), height());
    updateGL();
}

void CorvaneRateGLPlot::AddValue(float v)
{
    mHistory[mWriteIndex] = v;
    mWriteIndex = (mWriteIndex + 1) % HistoryLength;
    if (mGLReady)
        updateGL();
}

void CorvaneRateGLPlot::SetMaxRate(float r)
{
    mMaxRate = r;
    // Keeps the plot range at or below the maximum; SetPlotRange() keeps the same rule by raising
    // the maximum instead. resizeGL() relies on it when it blends the gradient.
    if (mPlotRange > r)
        mPlotRange = r;
    Refresh();
}

void CorvaneRateGLPlot::SetPlotRange(float r)
{
    mPlotRange = r;
    if (r > mMaxRate)
        mMaxRate = r;
    Refresh();
}

void CorvaneRateGLPlot::SetGradient(unsigned int index)
{
    // Out-of-table rows would read past the gradient table.
    mGradient = index < 7 ? index : 0;
    Refresh();
}

void CorvaneRateGLPlot::SetTimeResolution(unsigned int ms)
{
    mMsPerUpdate = ms;
}

void CorvaneRateGLPlot::Reset()
{
    for (float& v : mHistory)
        v = 0.0f;
    mWriteIndex = 0;
    Refresh();
}

void CorvaneRateGLPlot::initializeGL()
{
    for (GLenum cap : {GL_ALPHA_TEST, GL_BLEND, GL_DEPTH_TEST, GL_DITHER, GL_SCISSOR_TEST, GL_STENCIL_TEST,
                       GL_CULL_FACE, GL_FOG, GL_LIGHTING, GL_POINT_SMOOTH, GL_TEXTURE_2D})
        glDisable(cap);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    const GLubyte* version = glGetString(GL_VERSION);
    mGLVersion = version ? QString::fromLatin1(reinterpret_cast<const char*>(version)) : QString();
    mGLReady = true;
}

static void Mix(float* out, const float* a, const float* b, float f)
{
    for (int i = 0; i < 3; ++i)
        out[i] = (1.0f - f) * a[i] + f * b[i];
}

void CorvaneRateGLPlot::resizeGL(int w, int h)
{
    // Four pixels a bar: a width of 72 gives 67 / 4 = 16 bars, and the maximum width of 2056 gives
    // 512, the length of the history. Below 5 the unsigned subtraction wraps, hence the reset that
    // follows.
    mBarCount = (unsigned(w) - 5u) / 4u;
    if (w < 5)
        mBarCount = 0;
    // About one pixel's worth when the plot shows the full maximum: at height 30 the plot is 22
    // pixels high, so a maximum of 110 gives 5. Smaller positive values are raised to this and
    // stay visible.
    mMinVisible = float(double(mMaxRate / float(h - 8)) + 0.000001);

    const RatePlotGradient& g = RATE_PLOT_GRADIENTS[mGradient];
    for (int i = 0; i < 3; ++i)
        mStop1Colour[i] = g.colour1[i];
    const float s2 = g.fraction * mMaxRate;
    // The second colour lies above the plot, so the top edge gets a blend. With fraction 0.4,
    // maximum 100 and range 30, s2 is 40 and the blend is 0.75 of the way to colour 2. Stop 3
    // keeps its old value, which paintGL() does not draw in this case.
    if (s2 > mPlotRange) {
        Mix(mStop2Colour, g.colour1, g.colour2, mPlotRange / s2);
        mStop2Value = mPlotRange;
    } else {
        mStop2Value = s2;
        for (int i = 0; i < 3; ++i)
            mStop2Colour[i] = g.colour2[i];
        if (mMaxRate > mPlotRange) {
            // With fraction 0.4, maximum 100 and range 50 this is (50 - 40) / (100 - 40), a sixth
            // of the way to colour 3. The maximum exceeds the range, which is at least s2, so the
            // divisor is positive.
            Mix(mStop3Colour, g.colour2, g.colour3, (mPlotRange - s2) / (mMaxRate - s2));
            mStop3Value = mPlotRange;
        } else {
            for (int i = 0; i < 3; ++i)
                mStop3Colour[i] = g.colour3[i];
            mStop3Value = mMaxRate;
        }
    }

    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glViewport(4, 4, w - 8, h - 8);
    // Left and right are swapped, so x = 0 is the right edge and x grows to the left, which puts
    // the newest bar at the right.
    glOrtho(w - 8, 0.0, 0.0, mPlotRange, -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
}

void CorvaneRateGLPlot::paintGL()
{
    glClear(GL_COLOR_BUFFER_BIT);
    const float W = 4.0f * float(mBarCount);

    glBegin(GL_QUADS);
    glColor3fv(mStop1Colour);
    glVertex2f(0.0f, 0.0f);
    glVertex2f(W, 0.0f);
    glColor3fv(mStop2Colour);
    glVertex2f(W, mStop2Value);
    glVertex2f(0.0f, mStop2Value);
    if (mPlotRange > mStop2Value) {
        glVertex2f(0.0f, mStop2Value);
        glVertex2f(W, mStop2Value);
        glColor3fv(mStop3Colour);
        glVertex2f(W, mStop3Value);
        glVertex2f(0.0f, mStop3Value);
    }
    glEnd();

    const float perSecond = 1000.0f / float(mMsPerUpdate ? mMsPerUpdate : 1);
    float carry = 0.0f;
    float x = 0.0f;
    unsigned int read = mWriteIndex;
    for (unsigned int i = 0; i < mBarCount; ++i) {
        // The write index points at the slot to be filled next, so the newest value is one before
        // it; the walk steps back and wraps from 0 to 511.
        read = read == 0 ? HistoryLength - 1 : read - 1;
        float v = mHistory[read];
        if (v > 0.0f) {
            if (v < mMinVisible)
                v = mMinVisible;
            if (v > mPlotRange)
                v = mPlotRange;
        }
        glColor3fv(RATE_PLOT_PLOT_BG_COLOR);
        // Hides the gradient from the bar's top up to the plot range; a value of 0 hides the whole
        // column.
        glRectf(x, v, x + 4.0f, mPlotRange);
        // With more than a second per value fewer than one bar falls in a
        // second: no marker until the carry has gathered a whole one.
        const unsigned int spacing = unsigned(carry + perSecond);
        if (spacing > 0 && i % spacing == mWriteIndex % spacing) {
            glColor3fv(RATE_PLOT_PLOT_LN_COLOR);
            glRectf(x, 0.0f, x + 1.0f, v);
        }
        carry = (carry + perSecond) - float(spacing);
        x += 4.0f;
    }
}
