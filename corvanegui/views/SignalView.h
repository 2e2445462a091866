// Base of every OpenGL signal display: one published signal (its metadata
// and feed) shown in a rectangle placed in grid units. A view is a widget
// that never paints through Qt: the multi-view GL panel that hosts it keeps
// it as a hidden child and calls its GL operations inside its own context,
// so that many views share one GL surface; shown as a widget of its own it
// is stand-alone, all offsets are zero and it draws in its own pixels.
//
// Coordinates: grid units (the host's layout, doubles); view grid units
// (from the view's bottom-left corner); view pixels and host pixels (origin
// bottom-left, y upward). Grid positions map to host pixels by
// (point + (view corner - host origin)) x zoom.
//
// The base keeps the placement and mappings, the redraw flags, background
// and border with highlight and focus colours, the decoration flags, cursor
// requests by owner, text through the host, the audio outputs that play the
// view's signal or source, and the microvolt step of the horizontal grid.
#pragma once

#include "CorvaneColorScheme.h"
#include "CorvaneWidget.h"
#include "SignalFocusRecord.h"
#include "TRect.h"

#include <QFont>
#include <QList>
#include <QMap>
#include <QPointF>
#include <QPointer>
#include <QRect>
#include <QSizeF>
#include <QString>

class QOpenGLContext;
class SignalViewHost;
class VexaSignalFeed;
class VexaSignalMetadata;

class SignalView : public CorvaneWidget
{
    Q_OBJECT
public:
    enum ControlClass { ViewControls = 1, DataControls = 2 };

    // Vertex buffer of every view: 65,536 vertices of two signed 16-bit
    // coordinates and four colour bytes.
    static constexpr int VertexCount = 65536;
    static constexpr int VertexBytes = 8;

    // Throws CorvaneException (logged) for a null cache, metadata or feed.
    // The host is the parent when it implements SignalViewHost; the host
    // pointers may be null (origin (0, 0), zoom 1).
    SignalView(VexaCache* cache, VexaSignalMetadata* metadata, VexaSignalFeed* feed, CorvaneColorScheme* scheme,
               QString name, QPointF bottomLeftGridUnits, QSizeF sizeGridUnits, QPointF* hostOrigin,
               QSizeF* hostVisibleSize, float* hostZoom, bool widthIsFixed, bool heightIsFixed, bool drawsInHost,
               QWidget* parent, QMap<QString, QVariant> settings);
    // Deletes the vertex buffer while the context that made it (or one
    // sharing with it) is current; a name whose context is gone is forgotten.
    ~SignalView() override;

    // Round-half-up to an integer, as every rounding mapping does
    // (-2.5 gives -2, 2.5 gives 3, -2.6 gives -3).
    static double RoundHalfUp(double v);

    // ---- Placement (each marks modified unless said) ----
    void SetBottomLeftGridUnits(QPointF p);
    void SetLeftGridUnits(float x);
    void SetBottomGridUnits(float y);
    // Single precision; a negative value becomes 0; the offset stays.
    void SetSizeGridUnits(QSizeF& size);
    void SetSizeGridUnits(float w, float h);
    void SetWidthGridUnits(float w);
    void SetHeightGridUnits(float h);
    // Modified becomes whether the value changed.
    void SetBorderPix(int pixels);
    void SetWidthIsFixed(bool fixed);
    void SetHeightIsFixed(bool fixed);
    // Bit 0 left, 1 right, 2 top, 3 bottom; does not mark modified.
    void SetVisibleBorders(unsigned int bits);
    // Both non-null: replaces both and marks modified; else nothing.
    void SetSignal(VexaSignalMetadata* metadata, VexaSignalFeed* feed);
    void MarkGeometry();
    void TranslateFromMarkedPosition(int dx, int dy);
    // The widget geometry in the parent's bottom-up pixels; needs a parent.
    TRect GeometryViewportUnits() const;
    // Recomputes the pixel offset from the current origin and zoom.
    void UpdateVportOffset();

    // ---- Mappings from view grid units to host pixels ----
    void MapFromGridToViewport(TRect* rect, bool round);
    void MapFromGridToViewport(QPoint* point, bool round);
    float MapGridXToViewportX(float x, bool round);
    float MapGridYToViewportY(float y, bool round);
    float MapFromGridToViewportScale(float length, bool round);

    // ---- Mappings from view pixels to host pixels and back ----
    // Clamped into the view (less its visible border lines) while clipping;
    // the clamping extent is the widget's size, the frame in which the
    // derived views compute their pixels.
    void MapToCurrentViewport(TRect* rect, bool round);
    void MapToCurrentViewport(QPoint* point);
    int MapToCurrentViewportX(int x);
    int MapToCurrentViewportY(int y);
    int MapToWidgetX(int x);
    int MapToWidgetY(int y);
    // A mouse event's position in the view's own pixels (y from the top):
    // a host forwards the events of a hidden view in the host's pixels,
    // which the view's widget geometry maps.
    QPoint EventPosInView(const QPoint& eventPos) const;

    // ---- Host calls and redraw requests ----
    using CorvaneWidget::Update;
    virtual void Clear() = 0;
    virtual void Redraw();
    virtual void RedrawNow();
    virtual void RequestRedraw();
    virtual void RefreshFocus();
    virtual void ResizeGL(int w, int h);
    virtual QWidget* ToolBar(SignalView::ControlClass classes) = 0;
    virtual void SetViewControlsVisible(bool visible) = 0;
    virtual void SetDataControlsVisible(bool visible) = 0;
    // Notes a change of visibility and paints.
    virtual void UpdateGL();
    // GL set-up and a new vertex buffer in the current context; throws
    // CorvaneException when the buffer cannot be made.
    virtual void initializeGL();
    virtual void resizeGL(int w, int h);
    virtual void paintGL();
    void RemapViewport();

    void SetModified(bool modified) { mModified = modified; }
    void SetHighlighted(bool highlighted) { mHighlighted = highlighted; }
    void SetTitleAlignment(Qt::Alignment alignment) { mTitleAlignment = alignment; }
    // The host's element buffer, stored before it calls initializeGL().
    void SetIndexBuffer(unsigned int name) { mIndexBuffer = name; }
    void SetFocusFlags(unsigned int flags) { mFocusFlags = flags; }
    void SetHighlightFlags(unsigned int flags) { mHighlightFlags = flags; }
    // Bit 0 grid, 1 grid labels, 2 x axis, 3 and 4 further flags, 5 title;
    // the title alignment goes back to top-left.
    void SetDefaultDecorations(unsigned int mask);
    void SetMouseTracking(bool on);

    // ---- Cursors, text, mouse ----
    void SetCursor(Qt::CursorShape shape, QString owner);
    void ReleaseCursor(QString owner);
    // p in view pixels; drawn by the host (nothing without one).
    void RenderText(QPoint p, QString text, QFont font);
    void RenderText(QPoint p, QString text, int pointSize);
    bool UnderMouse() const;

    // Microvolts between horizontal grid lines for a half range over the
    // widget's height; reads the requested line count and writes back the
    // number that fit (one per 40 pixels at most).
    float MicrovoltsPerHTick(float halfRangeMicrovolts, int* lineCount);
    // Refreshes the audio output lists from the host; redraws on a change.
    void UpdateAudioChannelIDs();
    // Whether the system focus is on this view's source (reads the record).
    bool SourceHasFocus();
    // Whether the system focus is on this view's own signal (reads the record).
    bool SignalHasFocus();

    // ---- State ----
    SignalViewHost* HostPanel() const { return mHost; }
    VexaSignalMetadata* Metadata() const { return mMetadata; }
    VexaSignalFeed* Feed() const { return mFeed; }
    CorvaneColorScheme* ColorScheme() { return &mColorScheme; }
    QString Name() const { return mName; }
    QSizeF SizeGridUnits() const { return mSize; }
    QPointF BottomLeftGridUnits() const { return mBottomLeft; }
    QRect MarkedGeometry() const { return mMarkedGeometry; }
    int BorderPix() const { return mBorderPix; }
    bool WidthIsFixed() const { return mWidthIsFixed; }
    bool HeightIsFixed() const { return mHeightIsFixed; }
    unsigned int VisibleBorders() const { return mVisibleBorders; }
    unsigned int FocusFlags() const { return mFocusFlags; }
    unsigned int HighlightFlags() const { return mHighlightFlags; }
    QList<int> SignalAudioOutputs() const { return mSignalAudioOutputs; }
    QList<int> SourceAudioOutputs() const { return mSourceAudioOutputs; }
    float PixelOffsetX() const { return mPixelOffsetX; }
    float PixelOffsetY() const { return mPixelOffsetY; }
    QPointF LastOrigin() const { return mLastOrigin; }
    float LastZoom() const { return mLastZoom; }
    bool IsStandAlone() const { return mStandAlone; }
    bool HostIsGL() const { return mHostIsGL; }
    bool DrawsInHost() const { return mDrawsInHost; }
    bool IsModified() const { return mModified; }
    bool FocusRefreshRequested() const { return mFocusRefreshRequested; }
    bool IsResized() const { return mResized; }
    bool IsHighlighted() const { return mHighlighted; }
    bool GridOn() const { return mGrid; }
    bool GridLabelsOn() const { return mGridLabels; }
    bool XAxisOn() const { return mXAxis; }
    bool Decoration3On() const { return mDecoration3; }
    bool Decoration4On() const { return mDecoration4; }
    bool TitleOn() const { return mTitle; }
    Qt::Alignment TitleAlignment() const { return mTitleAlignment; }
    int CursorRequestCount() const { return mCursorRequestCount; }
    QMap<QString, Qt::CursorShape> CursorRequests() const { return mCursorRequests; }
    unsigned int VertexBuffer() const { return mVertexBuffer; }
    unsigned int IndexBuffer() const { return mIndexBuffer; }
    quint64 DrawCount() const { return mDrawCount; }
    // Group numbers the host files the view under.
    QList<int>& Groups() { return mGroups; }

public slots:
    // Recomputes the pixel offset when the host's origin or zoom moved
    // since the last call; marks nothing. Always true.
    bool Update(bool force) override;

signals:
    // Declared for the derived views.
    void ViewRefreshed();
    void ViewModified();

protected:
    virtual void DrawAll() = 0;
    virtual void DrawBackground();
    virtual void DrawForeground();
    virtual void DrawBorder();
    // One-pixel sides along the view's edge in that colour (bit 0 left,
    // 1 right, 2 top, 3 bottom).
    void DrawBorderSides(const float* colour, unsigned int sides);

    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

    SignalViewHost* mHost;
    VexaSignalMetadata* mMetadata;
    VexaSignalFeed* mFeed;
    CorvaneColorScheme mColorScheme;
    unsigned int mFocusFlags = 3;
    unsigned int mHighlightFlags = 3;
    QList<int> mSignalAudioOutputs;
    QList<int> mSourceAudioOutputs;
    QString mName;
    QSizeF mSize;
    QPointF mBottomLeft;
    QRect mMarkedGeometry;
    int mBorderPix = 1;
    bool mWidthIsFixed;
    bool mHeightIsFixed;
    bool mClipping = true;
    unsigned int mVisibleBorders = 15;
    float mPixelOffsetX = 0.0f;
    float mPixelOffsetY = 0.0f;
    QWidget mToolBar;
    quint64 mDrawCount = 0;
    bool mHostIsGL;
    bool mDrawsInHost;
    bool mGLInitialised = true;
    bool mPainting = false;
    bool mModified = true;
    bool mFocusRefreshRequested = false;
    bool mResized = false;
    bool mWasVisible = false;
    bool mMouseOver = false;
    bool mStandAlone;
    bool mGrid = true;
    bool mGridLabels = true;
    bool mDecoration4 = true;
    bool mXAxis = false;
    bool mDecoration3 = false;
    bool mHighlighted = false;
    bool mTitle = true;
    Qt::Alignment mTitleAlignment = Qt::AlignLeft | Qt::AlignTop;
    int mCursorRequestCount = 0;
    QMap<QString, Qt::CursorShape> mCursorRequests;
    unsigned int mVertexBuffer = 0;
    unsigned int mIndexBuffer = 0;
    QPointF* mOrigin;
    QSizeF* mVisibleSize;
    float* mZoom;
    QPointF mLastOrigin;
    float mLastZoom;
    QPointF mDefaultOrigin;
    QList<int> mGroups;

private:
    // Grid offset (view corner - origin, zero when stand-alone) and zoom.
    QPointF GridOffset() const;
    double Zoom() const { return mZoom ? double(*mZoom) : 1.0; }
    void ComputePixelOffset();
    void RecomputeStandAlone();
    // Deletes the vertex buffer when its context (or one sharing with it)
    // is current, forgets it when that context is gone.
    void ReleaseVertexBuffer();

    QWidget* mHostWidget;
    // The context the vertex buffer was made in; null once it is destroyed.
    QPointer<QOpenGLContext> mVertexBufferContext;
    SignalFocusRecord mFocus;
};
