/*
 * Places a signal view inside its host, maps its coordinates to host pixels and decides when its
 * background and border are drawn. The setters store grid units and mostly mark the view modified;
 * GridOffset and Zoom turn the placement into pixels, and ComputePixelOffset caches the result,
 * which Update renews when the host's origin or zoom moves. Painting runs from UpdateGL, which
 * notes that the view has become visible, to paintGL, which returns early unless the view is
 * marked resized or modified. The GL functions work on whatever context is current, so the caller
 * must make the right one current first.
 */
#include "SignalView.h"

#include "CorvaneException.h"
#include "SignalViewHost.h"
#include "VexaCache.h"
#include "VexaLogger.h"
#include "VexaSignalMetadata.h"

#include <QGLWidget>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOpenGLFunctions>

#include <cmath>
#include <vector>

namespace {

// A NaN fails the comparison with zero and is kept as it is.
QSizeF NonNegative(double w, double h)
{
    // The setters keep single precision.
    const float fw = float(w);
    const float fh = float(h);
    return QSizeF(fw < 0.0f ? 0.0f : fw, fh < 0.0f ? 0.0f : fh);
}

// Whether a buffer made in `owner` can be deleted with `current` current.
bool SameObjects(QOpenGLContext* owner, QOpenGLContext* current)
{
    return owner && current && (owner == current || QOpenGLContext::areSharing(owner, current));
}

} // namespace

// The host's origin and zoom are kept as pointers and read at each mapping, so they must outlive
// the view. A parent that is no SignalViewHost leaves both mHost and mHostWidget null, and text
// and host cursors are then skipped.
SignalView::SignalView(VexaCache* cache, VexaSignalMetadata* metadata, VexaSignalFeed* feed,
                       CorvaneColorScheme* scheme, QString name, QPointF bottomLeftGridUnits, QSizeF sizeGridUnits,
                       QPointF* hostOrigin, QSizeF* hostVisibleSize, float* hostZoom, bool widthIsFixed,
                       bool heightIsFixed, bool drawsInHost, QWidget* parent, QMap<QString, QVariant> settings)
    : CorvaneWidget(cache, parent, settings),
      mHost(dynamic_cast<SignalViewHost*>(parent)),
      mMetadata(metadata),
      mFeed(feed),
      mColorScheme(scheme),
      mName(name),
      mSize(sizeGridUnits),
      mBottomLeft(bottomLeftGridUnits),
      mWidthIsFixed(widthIsFixed),
      mHeightIsFixed(heightIsFixed),
      mToolBar(nullptr, Qt::WindowFlags()),
      mHostIsGL(qobject_cast<QGLWidget*>(parent) != nullptr),
      mDrawsInHost(drawsInHost),
      mStandAlone(true),
      mOrigin(hostOrigin),
      mVisibleSize(hostVisibleSize),
      mZoom(hostZoom),
      mLastOrigin(hostOrigin ? *hostOrigin : QPointF(0.0, 0.0)),
      mLastZoom(hostZoom ? *hostZoom : 1.0f),
      mDefaultOrigin(0.0, 0.0),
      mHostWidget(mHost ? parent : nullptr)
{
    // The widget is not visible yet, so the host alone decides here: a QGLWidget parent together
    // with drawsInHost gives false, everything else true.
    RecomputeStandAlone();

    // Collects the problems before throwing, so one message can name both missing arguments.
    QStringList errors;
    if (!metadata)
        errors << tr("SignalMetadata argument is NULL.");
    if (!feed)
        errors << tr("SignalFeed argument is NULL.");
    if (!errors.isEmpty()) {
        const QString text = errors.join(QStringLiteral("<br>"));
        const QString where = QStringLiteral(
            "SignalView::SignalView(VexaCache *, VexaSignalMetadata *, VexaSignalFeed *, CorvaneColorScheme *, "
            "QString, QPointF, QSizeF, QPointF *, QSizeF *, float *, bool, bool, bool, QWidget *, "
            "QMap<QString, QVariant>)");
        VexaCache::RLog(VexaLogger::LOG_ERROR, text, where);
        throw CorvaneException(text, where);
    }
    // Comes after the scheme is taken over, so the border starts in this grey whatever the scheme
    // holds.
    CorvaneColorScheme::SetColor(mColorScheme.border, 0.6f, 0.6f, 0.6f);
}

SignalView::~SignalView()
{
    ReleaseVertexBuffer();
}

double SignalView::RoundHalfUp(double v)
{
    // Beyond 2^53 every double is whole already; infinities and NaN stay.
    if (!(std::fabs(v) < 9.0e15))
        return v;
    if (v >= 0.0)
        return double(qint64(v + 0.5));
    // The cast to qint64 cuts toward zero, which would round negatives the wrong way, so the value
    // is first shifted to be positive. For -2.5, c is -3, the shifted value 0.5 + 0.5 gives 1, and
    // 1 - 3 is -2. For -2.6, 0.4 + 0.5 cuts to 0 and the result is -3.
    const qint64 c = qint64(v - 1.0);
    return double(qint64(v - double(c) + 0.5) + c);
}

// ---------------------------------------------------------------- placement

void SignalView::RecomputeStandAlone()
{
    // Only a hidden view whose GL host it draws in is not stand-alone. GridOffset depends on this
    // flag, so ComputePixelOffset has to follow a change of it.
    mStandAlone = (!isVisible() && mHostIsGL) ? !mDrawsInHost : true;
}

// How far the view's corner lies from the host's origin: corner (10, 4) and origin (2, 1) give (8,
// 3), which at zoom 5 becomes a pixel offset of (40, 15).
QPointF SignalView::GridOffset() const
{
    if (mStandAlone)
        return QPointF(0.0, 0.0);
    const QPointF o = mOrigin ? *mOrigin : mDefaultOrigin;
    return QPointF(mBottomLeft.x() - o.x(), mBottomLeft.y() - o.y());
}

// Fills the cache that MapToCurrentViewport for rectangles reads. The other mappings work the
// offset out afresh, so a cache left behind after a move would put rectangles and points in
// different places.
void SignalView::ComputePixelOffset()
{
    const QPointF g = GridOffset();
    const double z = Zoom();
    mPixelOffsetX = float(g.x() * z);
    mPixelOffsetY = float(g.y() * z);
}

void SignalView::UpdateVportOffset()
{
    ComputePixelOffset();
}

void SignalView::SetBottomLeftGridUnits(QPointF p)
{
    mBottomLeft = p;
    ComputePixelOffset();
    mModified = true;
}

void SignalView::SetLeftGridUnits(float x)
{
    mBottomLeft.setX(double(x));
    ComputePixelOffset();
    mModified = true;
}

void SignalView::SetBottomGridUnits(float y)
{
    mBottomLeft.setY(double(y));
    ComputePixelOffset();
    mModified = true;
}

void SignalView::SetSizeGridUnits(QSizeF& size)
{
    // The size plays no part in the pixel offset, so unlike the corner setters this one has
    // nothing to recompute.
    mSize = NonNegative(size.width(), size.height());
    mModified = true;
}

void SignalView::SetSizeGridUnits(float w, float h)
{
    mSize = NonNegative(double(w), double(h));
    mModified = true;
}

void SignalView::SetWidthGridUnits(float w)
{
    mSize = NonNegative(double(w), mSize.height());
    mModified = true;
}

void SignalView::SetHeightGridUnits(float h)
{
    mSize = NonNegative(mSize.width(), double(h));
    mModified = true;
}

void SignalView::SetBorderPix(int pixels)
{
    mModified = pixels != mBorderPix;
    mBorderPix = pixels;
}

void SignalView::SetWidthIsFixed(bool fixed)
{
    mModified = fixed != mWidthIsFixed;
    mWidthIsFixed = fixed;
}

void SignalView::SetHeightIsFixed(bool fixed)
{
    mModified = fixed != mHeightIsFixed;
    mHeightIsFixed = fixed;
}

void SignalView::SetVisibleBorders(unsigned int bits)
{
    mVisibleBorders = bits;
}

void SignalView::SetSignal(VexaSignalMetadata* metadata, VexaSignalFeed* feed)
{
    if (!metadata || !feed)
        return;
    mMetadata = metadata;
    mFeed = feed;
    mModified = true;
}

void SignalView::MarkGeometry()
{
    mMarkedGeometry = geometry();
}

// Moves from the marked geometry, not from the present one, so dx and dy are totals since
// MarkGeometry: marked at x 10, calls with 5 and then 8 end at 18, not 23.
void SignalView::TranslateFromMarkedPosition(int dx, int dy)
{
    setGeometry(mMarkedGeometry.translated(dx, dy));
    mModified = true;
}

TRect SignalView::GeometryViewportUnits() const
{
    // Turns Qt's downward y into upward y with inclusive edges: in a parent 100 high, y 20 and
    // height 30 give bottom 51 and top 80.
    const QRect g = geometry();
    const int parentHeight = parentWidget() ? parentWidget()->height() : 0;
    return TRect(float(g.x()), float(parentHeight - (g.y() + g.height() - 1)), float(g.x() + g.width() - 1),
                 float(parentHeight - g.y()), float(mBorderPix));
}

// ---------------------------------------------------------------- mappings

void SignalView::MapFromGridToViewport(TRect* rect, bool round)
{
    if (!rect)
        return;
    const QPointF g = GridOffset();
    const float gx = float(g.x());
    const float gy = float(g.y());
    const float z = float(Zoom());
    float* values[5] = {&rect->left, &rect->bottom, &rect->right, &rect->top, &rect->borderWidth};
    // Edges are shifted before scaling, the border width is only scaled: with offset 8 and zoom 5,
    // a left edge of 1 becomes 45 and a border of 1 becomes 5.
    rect->left = (rect->left + gx) * z;
    rect->right = (rect->right + gx) * z;
    rect->bottom = (rect->bottom + gy) * z;
    rect->top = (rect->top + gy) * z;
    rect->borderWidth = rect->borderWidth * z;
    if (round)
        for (float* v : values)
            *v = float(RoundHalfUp(double(*v)));
}

void SignalView::MapFromGridToViewport(QPoint* point, bool round)
{
    if (!point)
        return;
    // Without rounding, the cast to int drops the fraction toward zero: 7.9 becomes 7 and -7.9
    // becomes -7.
    point->setX(int(MapGridXToViewportX(float(point->x()), round)));
    point->setY(int(MapGridYToViewportY(float(point->y()), round)));
}

float SignalView::MapGridXToViewportX(float x, bool round)
{
    const float v = (x + float(GridOffset().x())) * float(Zoom());
    return round ? float(RoundHalfUp(double(v))) : v;
}

float SignalView::MapGridYToViewportY(float y, bool round)
{
    const float v = (y + float(GridOffset().y())) * float(Zoom());
    return round ? float(RoundHalfUp(double(v))) : v;
}

float SignalView::MapFromGridToViewportScale(float length, bool round)
{
    // A length has no position, so the offset stays out.
    const float v = length * float(Zoom());
    return round ? float(RoundHalfUp(double(v))) : v;
}

void SignalView::MapToCurrentViewport(TRect* r, bool round)
{
    if (!r)
        return;
    if (mClipping) {
        // The limits leave out the border lines that are shown: a view 100 wide with left and
        // right lines keeps x within 1 to 99. The upper limit is applied last and wins when the
        // view is too small for both.
        const float wr = float(RoundHalfUp(double(float(width())))) - ((mVisibleBorders & 2) ? 1.0f : 0.0f);
        const float hr = float(RoundHalfUp(double(float(height())))) - ((mVisibleBorders & 4) ? 1.0f : 0.0f);
        const float l = (mVisibleBorders & 1) ? 1.0f : 0.0f;
        const float b = (mVisibleBorders & 8) ? 1.0f : 0.0f;
        r->left = qMin(wr, qMax(l, r->left));
        r->right = qMin(wr, qMax(l, r->right));
        r->bottom = qMin(hr, qMax(b, r->bottom));
        r->top = qMin(hr, qMax(b, r->top));
    }
    // Added after the clamping, because the limits are in the view's own pixels. This is the
    // cached offset, so Update must have seen the host's latest origin and zoom.
    r->left += mPixelOffsetX;
    r->right += mPixelOffsetX;
    r->bottom += mPixelOffsetY;
    r->top += mPixelOffsetY;
    if (round)
        r->Round();
}

void SignalView::MapToCurrentViewport(QPoint* p)
{
    if (!p)
        return;
    int x = p->x();
    int y = p->y();
    if (mClipping) {
        const double w = width();
        const double h = height();
        // Points stay one pixel inside whichever borders are shown: in a width of 100, 0 becomes 1
        // and 100 becomes 99.
        if (x <= 0)
            x = 1;
        if (y <= 0)
            y = 1;
        if (x > w - 1.0)
            x = int(w - 1.0);
        if (y > h - 1.0)
            y = int(h - 1.0);
    }
    const QPointF g = GridOffset();
    const double z = Zoom();
    // The offset loses its fraction before the sum: an offset of -2.5 takes 10 to 8, whereas
    // MapToCurrentViewportX cuts the sum 7.5 to 7.
    p->setX(x + int(float(g.x() * z)));
    p->setY(y + int(float(g.y() * z)));
}

int SignalView::MapToCurrentViewportX(int x)
{
    if (mClipping) {
        const double w = width();
        // Only values beyond the range from 0 to the width are pulled in, to 1 or to the width
        // less 1; 0 and the width itself pass.
        if (x < 0)
            x = 1;
        if (x > w)
            x = int(w - 1.0);
    }
    return int(float(x) + float(GridOffset().x() * Zoom()));
}

int SignalView::MapToCurrentViewportY(int y)
{
    if (mClipping) {
        const double h = height();
        if (y < 0)
            y = 1;
        if (y > h)
            y = int(h - 1.0);
    }
    return int(float(y) + float(GridOffset().y() * Zoom()));
}

int SignalView::MapToWidgetX(int x)
{
    // Takes the offset off again without clamping: with an offset of 40, host x 45 is view x 5. A
    // coordinate clamped on the way out does not come back as it was.
    return int(float(x) - float(GridOffset().x() * Zoom()));
}

int SignalView::MapToWidgetY(int y)
{
    return int(float(y) - float(GridOffset().y() * Zoom()));
}

QPoint SignalView::EventPosInView(const QPoint& eventPos) const
{
    // A hidden view at (200, 100) in its parent turns the event position (230, 110) into (30, 10).
    if (!isVisible() && parentWidget())
        return eventPos - geometry().topLeft();
    return eventPos;
}

// ---------------------------------------------------------------- refresh

bool SignalView::Update(bool)
{
    if (mOrigin) {
        const QPointF o = *mOrigin;
        const double dx = std::fabs(mLastOrigin.x() - o.x());
        const double dy = std::fabs(mLastOrigin.y() - o.y());
        // A NaN difference counts as a move.
        if (!(dx <= 1e-12) || !(dy <= 1e-12)) {
            ComputePixelOffset();
            // Stored only when the move counted, so steps below the tolerance add up against the
            // old origin until they do.
            mLastOrigin = o;
        }
    }
    if (mZoom && !(*mZoom == mLastZoom)) {
        ComputePixelOffset();
        mLastZoom = *mZoom;
    }
    return true;
}

void SignalView::Redraw()
{
    // Draws at once only while mPainting is set; otherwise the mark waits for the next paintGL.
    if (mPainting)
        DrawAll();
    else
        mModified = true;
}

void SignalView::RedrawNow()
{
    // Draws whatever the flags say, and makes no context current itself.
    DrawAll();
}

void SignalView::RequestRedraw()
{
    mModified = true;
}

void SignalView::RefreshFocus()
{
    if (mPainting)
        DrawAll();
    else
        mFocusRefreshRequested = true;
}

void SignalView::ResizeGL(int w, int h)
{
    resizeGL(w, h);
}

void SignalView::showEvent(QShowEvent* event)
{
    // The order matters: visibility decides the stand-alone state, and that state decides whether
    // the offset is zero.
    RecomputeStandAlone();
    ComputePixelOffset();
    QWidget::showEvent(event);
}

void SignalView::hideEvent(QHideEvent* event)
{
    RecomputeStandAlone();
    ComputePixelOffset();
    QWidget::hideEvent(event);
}

// ---------------------------------------------------------------- GL

void SignalView::ReleaseVertexBuffer()
{
    if (!mVertexBuffer)
        return;
    QOpenGLContext* current = QOpenGLContext::currentContext();
    if (!mVertexBufferContext) {
        // Its context is gone, and the buffer with it; the same number may
        // name another buffer in whatever context is current now.
        mVertexBuffer = 0;
        return;
    }
    // Name and context stay recorded on this return, so a later call with the right context
    // current can still delete the buffer.
    if (!SameObjects(mVertexBufferContext, current))
        return; // only its own context may delete it
    QOpenGLFunctions* f = current->functions();
    if (f->glIsBuffer(mVertexBuffer))
        f->glDeleteBuffers(1, &mVertexBuffer);
    mVertexBuffer = 0;
    mVertexBufferContext.clear();
}

void SignalView::initializeGL()
{
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (!context)
        throw CorvaneException(tr("Could not initialize openGL vertex buffer object"), QString());
    // In a GL host's context these settings would change the drawing of everything else there, so
    // only a view without such a host makes them.
    if (!mHostIsGL) {
        for (GLenum cap : {GL_DEPTH_TEST, GL_DITHER, GL_SCISSOR_TEST, GL_STENCIL_TEST, GL_CULL_FACE, GL_FOG,
                           GL_LIGHTING})
            glDisable(cap);
        glEnable(GL_POINT_SMOOTH);
        glEnable(GL_LINE_SMOOTH);
        glHint(GL_LINE_SMOOTH_HINT, GL_NICEST);
        // With the alpha test on, fragments with an alpha of 0.5 or less are not drawn.
        glAlphaFunc(GL_GREATER, 0.5f);
        glEnable(GL_ALPHA_TEST);
        glShadeModel(GL_FLAT);
        glEnable(GL_TEXTURE_2D);
        glClearColor(0.0f, 0.0f, 0.0f, 0.0f);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glMatrixMode(GL_TEXTURE);
        glLoadIdentity();
    }

    // A buffer of an earlier initialisation goes only when this is its
    // context; one left in another living context stays that context's.
    ReleaseVertexBuffer();
    mVertexBuffer = 0;

    struct Vertex
    {
        qint16 x, y;
        quint8 r, g, b, a;
    };
    // Two 16-bit coordinates and four colour bytes make 8 bytes, so the buffer takes 65,536 x 8 =
    // 524,288 bytes for each view.
    static_assert(sizeof(Vertex) == VertexBytes, "vertex layout");
    // Every vertex starts at (0, 0) in opaque yellow.
    std::vector<Vertex> vertices(VertexCount, Vertex{0, 0, 255, 255, 0, 255});
    QOpenGLFunctions* f = context->functions();
    GLuint name = 0;
    f->glGenBuffers(1, &name);
    f->glBindBuffer(GL_ARRAY_BUFFER, name);
    f->glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(Vertex)), vertices.data(),
                    GL_DYNAMIC_DRAW);
    // glGenBuffers only reserves a name; glIsBuffer is true once the name has been bound, so this
    // test has to follow the binding. The members are set after it, and a throw therefore leaves
    // mVertexBuffer at 0.
    if (!name || !f->glIsBuffer(name)) {
        f->glBindBuffer(GL_ARRAY_BUFFER, 0);
        throw CorvaneException(tr("Could not initialize openGL vertex buffer object"), QString());
    }
    mVertexBuffer = name;
    mVertexBufferContext = context;
    f->glBindBuffer(GL_ARRAY_BUFFER, 0);
    mGLInitialised = true;
    mModified = true;
}

void SignalView::resizeGL(int, int)
{
    // The size is not kept, because RemapViewport takes the widget's own width and height when it
    // paints.
    mResized = true;
}

void SignalView::RemapViewport()
{
    glViewport(0, 0, width(), height());
    glMatrixMode(GL_PROJECTION);
    glLoadIdentity();
    // Makes one GL unit one pixel with the origin at the bottom left, so mapped pixel values serve
    // directly as coordinates.
    glOrtho(0.0, width(), 0.0, height(), -1.0, 1.0);
    glMatrixMode(GL_MODELVIEW);
    glLoadIdentity();
}

void SignalView::paintGL()
{
    if (!mGLInitialised)
        return;
    if (mResized) {
        RemapViewport();
        mModified = true;
    } else if (!mModified) {
        return;
    }
    // The background fills the whole rectangle and would cover the border if it came second.
    DrawBackground();
    DrawBorder();
    mModified = false;
}

void SignalView::UpdateGL()
{
    const bool visible = isVisible();
    // Becoming visible sets both flags, as paintGL would otherwise return without drawing when
    // nothing else had changed.
    if (visible && !mWasVisible) {
        mResized = true;
        mModified = true;
    }
    mWasVisible = visible;
    paintGL();
}

bool SignalView::SourceHasFocus()
{
    // The result can be ignored: a failed read leaves the earlier copy to compare with, and before
    // the first good one the answer is false.
    mFocus.Read(mCache);
    return mMetadata && mFocus.IsFocusedSource(mMetadata->mSourceGUID);
}

bool SignalView::SignalHasFocus()
{
    mFocus.Read(mCache);
    return mMetadata && mFocus.IsFocusedSignal(mMetadata->mGUID);
}

void SignalView::DrawBackground()
{
    TRect r(0.0f, 0.0f, float(mSize.width()), float(mSize.height()), 0.0f);
    MapFromGridToViewport(&r, false);
    const float* colour = (mHighlighted && (mHighlightFlags & 2)) ? mColorScheme.bgHlght : mColorScheme.bg;
    // Focus wins over highlight, and highlight over the plain colour. The flag is tested first, so
    // the shared record is read only when bit 1 asks for a focus background.
    if ((mFocusFlags & 2) && SourceHasFocus())
        colour = mColorScheme.bgFocus;
    glColor3fv(colour);
    glRectf(r.left, r.bottom, r.right, r.top);
}

void SignalView::DrawForeground() {}

void SignalView::DrawBorder()
{
    const float* colour =
        (mHighlighted && (mHighlightFlags & 1)) ? mColorScheme.borderHlght : mColorScheme.border;
    bool focusColour = false;
    if ((mFocusFlags & 1) && SourceHasFocus()) {
        colour = mColorScheme.borderFocus;
        focusColour = true;
    }
    // Focus colour or highlight draws all four sides, including those mVisibleBorders leaves out.
    // With highlight bit 0 off, a highlighted view still gets four sides, in the plain colour
    // unless focus applies.
    DrawBorderSides(colour, (focusColour || mHighlighted) ? 15u : mVisibleBorders);
}

void SignalView::DrawBorderSides(const float* colour, unsigned int sides)
{
    TRect r(0.0f, 0.0f, float(mSize.width()), float(mSize.height()), 0.0f);
    MapFromGridToViewport(&r, false);
    glColor3fv(colour);
    // Each side is a strip one pixel thick inside the rectangle, whatever the zoom: a right edge
    // at 240 is drawn from 239 to 240.
    if (sides & 1)
        glRectf(r.left, r.bottom, r.left + 1.0f, r.top);
    if (sides & 2)
        glRectf(r.right - 1.0f, r.bottom, r.right, r.top);
    if (sides & 4)
        glRectf(r.left, r.top - 1.0f, r.right, r.top);
    if (sides & 8)
        glRectf(r.left, r.bottom, r.right, r.bottom + 1.0f);
}

// ---------------------------------------------------------------- flags

void SignalView::SetDefaultDecorations(unsigned int mask)
{
    // Bits that are missing switch their decoration off: mask 37 (1 + 4 + 32) leaves just grid, x
    // axis and title on.
    mGrid = mask & 1;
    mGridLabels = mask & 2;
    mXAxis = mask & 4;
    mDecoration3 = mask & 8;
    mDecoration4 = mask & 16;
    mTitle = mask & 32;
    mTitleAlignment = Qt::AlignLeft | Qt::AlignTop;
}

void SignalView::SetMouseTracking(bool on)
{
    setAttribute(Qt::WA_MouseTracking, on);
}

// ---------------------------------------------------------------- cursors, text, mouse

void SignalView::SetCursor(Qt::CursorShape shape, QString owner)
{
    // A hidden view shows no cursor of its own, so the host widget gets it. The latest request is
    // the one shown, and each owner has one entry.
    if (isVisible())
        setCursor(QCursor(shape));
    else if (mHostWidget)
        mHostWidget->setCursor(QCursor(shape));
    mCursorRequests.remove(owner);
    mCursorRequests.insert(owner, shape);
    ++mCursorRequestCount;
}

void SignalView::ReleaseCursor(QString owner)
{
    mCursorRequests.remove(owner);
    // The arrow comes back only when the last owner has let go; until then the shown cursor stays.
    // A release with no SetCursor before it leaves the cursor alone.
    if (mCursorRequestCount == 0 || !mCursorRequests.isEmpty())
        return;
    if (isVisible())
        setCursor(QCursor(Qt::ArrowCursor));
    else if (mHostWidget)
        mHostWidget->setCursor(QCursor(Qt::ArrowCursor));
}

void SignalView::RenderText(QPoint p, QString text, QFont font)
{
    if (!mHost)
        return;
    // While clipping is on, a text position outside the view is moved to its edge, not dropped.
    MapToCurrentViewport(&p);
    mHost->RenderText(p, text, font);
}

void SignalView::RenderText(QPoint p, QString text, int pointSize)
{
    QFont font;
    font.setPointSize(pointSize);
    RenderText(p, text, font);
}

bool SignalView::UnderMouse() const
{
    if (isVisible())
        return testAttribute(Qt::WA_UnderMouse);
    // Qt does not track the mouse over a hidden widget, so the host is asked instead.
    return mHost && mHost->ViewIsUnderMouse(const_cast<SignalView*>(this));
}

// ---------------------------------------------------------------- grid step, audio

float SignalView::MicrovoltsPerHTick(float halfRangeMicrovolts, int* lineCount)
{
    const int h = height();
    const int maxLines = int(RoundHalfUp(double(float(h) * 0.5f / 20.0f + 0.5f))) - 1;
    // A null lineCount counts as no lines wanted, and the step is then 0.
    const int requested = lineCount ? *lineCount : 0;
    const int n = qMin(requested, maxLines);
    if (lineCount)
        *lineCount = n;
    if (n < 1)
        return 0.0f;
    if (!std::isfinite(halfRangeMicrovolts)) {
        // No step divides an endless range; dividing it would never end.
        if (lineCount)
            *lineCount = 0;
        return 0.0f;
    }
    float s = halfRangeMicrovolts / float(n + 1);
    int k = 0;
    // Scales the raw step down to 1 or less and counts the divisions in k. Height 400, half range
    // 100 and 4 lines give 100 / 5 = 20, then 2, then 0.2 with k = 2.
    do {
        s /= 10.0f;
        ++k;
    } while (s > 1.0f);
    // Adding 0.5 before rounding pushes even a whole number up: 0.2 x 10 + 0.5 rounds to 3, and
    // one multiplication by 10 makes the step 30.
    float step = float(RoundHalfUp(double(s * 10.0f + 0.5f)));
    for (int i = 1; i < k; ++i)
        step *= 10.0f;
    const float pixelsPerMicrovolt = float(double(h) / (2.0 * double(halfRangeMicrovolts)));
    if (lineCount)
        *lineCount = int((float(h) * 0.5f) / (pixelsPerMicrovolt * step));
    return step;
}

void SignalView::UpdateAudioChannelIDs()
{
    if (!mHost || !mMetadata)
        return;
    // Outputs are numbered from 1 by their place in the host's list, and one GUID may hold
    // several: looking for 7 in 7, 9, 7 gives 1 and 3.
    const auto numbers = [](const QList<quint32>& guids, quint32 guid) {
        QList<int> out;
        for (int i = 0; i < guids.size(); ++i)
            if (guids.at(i) == guid)
                out.append(i + 1);
        return out;
    };
    bool changed = false;
    const QList<int> signalOutputs = numbers(mHost->AudioOutputSignalGUIDs(), mMetadata->mGUID);
    if (signalOutputs != mSignalAudioOutputs) {
        mSignalAudioOutputs = signalOutputs;
        changed = true;
    }
    const QList<int> sourceOutputs = numbers(mHost->AudioOutputSourceGUIDs(), mMetadata->mSourceGUID);
    if (sourceOutputs != mSourceAudioOutputs) {
        mSourceAudioOutputs = sourceOutputs;
        changed = true;
    }
    // Both lists are up to date before the single redraw, so it shows them together.
    if (changed)
        Redraw();
}

// ---------------------------------------------------------------- input

void SignalView::mousePressEvent(QMouseEvent* event)
{
    // An accepted event is not passed on by Qt to the parent widget; the handlers below do the
    // same.
    event->accept();
}

void SignalView::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
}

void SignalView::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
}

void SignalView::mouseMoveEvent(QMouseEvent* event)
{
    event->accept();
}

void SignalView::keyPressEvent(QKeyEvent* event)
{
    event->accept();
}
