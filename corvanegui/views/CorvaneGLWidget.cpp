/*
 * Sets up a widget for flat two-dimensional GL drawing and offers helpers for backgrounds and
 * outlines. The constructor connects a timer to Update and may start it; initializeGL fixes the GL
 * state, and resizeGL only sets a flag. The helpers draw in the current projection, which
 * MapVportToWidget sets to one unit per pixel.
 */
#include "CorvaneGLWidget.h"

#include "CorvaneException.h"
#include "TRect.h"
#include "VexaCache.h"
#include "VexaLogger.h"

static QGLFormat DefaultFormat()
{
    QGLFormat format;
    // With a single buffer, drawing goes straight to the visible picture and no swap replaces it.
    format.setDoubleBuffer(false);
    format.setRgba(true);
    format.setAlpha(true);
    format.setDepth(false);
    format.setAccum(false);
    format.setStencil(false);
    format.setStereo(false);
    format.setOverlay(false);
    format.setSampleBuffers(false);
    format.setPlane(0);
    return format;
}

const QGLFormat CorvaneGLWidget::GLFormat_DEF = DefaultFormat();

CorvaneGLWidget::CorvaneGLWidget(VexaCache* cache, QGLFormat* format, bool start, QWidget* parent,
                                 QMap<QString, QVariant>)
    : QGLWidget(format ? *format : GLFormat_DEF, parent, nullptr, Qt::WindowFlags()),
      mCache(cache)
{
    // Checked before the timer can start. RLog is called on the class, as there is no cache object
    // to use.
    if (!cache) {
        const QString message = tr("VexaCache arg was NULL!");
        const QString where = QStringLiteral(
            "CorvaneGLWidget::CorvaneGLWidget(VexaCache *, QGLFormat *, bool, QWidget *, QMap<QString, QVariant>)");
        VexaCache::RLog(VexaLogger::LOG_ERROR, message, where);
        throw CorvaneException(message, where);
    }
    Connect();
    if (start)
        mUpdateTimer.start(UpdatePeriodMs);
}

CorvaneGLWidget::~CorvaneGLWidget() = default;

QMap<QString, QVariant> CorvaneGLWidget::Settings() const
{
    return QMap<QString, QVariant>();
}

void CorvaneGLWidget::Connect()
{
    connect(&mUpdateTimer, &QTimer::timeout, this, &CorvaneGLWidget::Update);
}

// The flag is set first so that Update can see it.
void CorvaneGLWidget::ManualUpdate()
{
    mManualUpdate = true;
    Update();
}

void CorvaneGLWidget::initializeGL()
{
    for (GLenum cap : {GL_ALPHA_TEST, GL_BLEND, GL_DEPTH_TEST, GL_DITHER, GL_SCISSOR_TEST, GL_STENCIL_TEST,
                       GL_CULL_FACE, GL_FOG, GL_LIGHTING, GL_POINT_SMOOTH})
        glDisable(cap);
    glShadeModel(GL_FLAT);
    glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
    // The texture matrix stays current after this, so later code must choose its matrix mode, as
    // MapVportToWidget does.
    glMatrixMode(GL_TEXTURE);
    glLoadIdentity();
    mInitialised = true;
    HandleResize();
}

void CorvaneGLWidget::resizeGL(int, int)
{
    mResized = true;
}

void CorvaneGLWidget::DrawBG()
{
    // glClear ignores the viewport and clears the whole buffer; the rectangle then covers the
    // widget's area.
    glClear(GL_COLOR_BUFFER_BIT);
    glColor3fv(mColorScheme.bg);
    glRectf(0.0f, 0.0f, float(width()), float(height()));
}

void CorvaneGLWidget::MapVportToWidget()
{
    glViewport(0, 0, width(), height());
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    glOrtho(0.0, width(), 0.0, height(), -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

// The signs of dx and dy keep the lines inside the rectangle whichever corner comes first: x1 =
// 10, x2 = 2 and width 1 put the first line at 9 to 10. Bits 1, 2, 4 and 8 select the x1, x2, y2
// and y1 edges.
void CorvaneGLWidget::DrawRectOutline(float x1, float y1, float x2, float y2, unsigned int sides, float width)
{
    const float dx = x1 < x2 ? width : -width;
    const float dy = y1 < y2 ? width : -width;
    if (sides & 1)
        glRectf(x1, y1, x1 + dx, y2);
    if (sides & 2)
        glRectf(x2 - dx, y1, x2, y2);
    if (sides & 4)
        glRectf(x1, y2 - dy, x2, y2);
    if (sides & 8)
        glRectf(x1, y1, x2, y1 + dy);
}

void CorvaneGLWidget::DrawRectOutline(const TRect& r, unsigned int sides, float width)
{
    DrawRectOutline(r.left, r.bottom, r.right, r.top, sides, width);
}
