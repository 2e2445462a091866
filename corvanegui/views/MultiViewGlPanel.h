// One OpenGL panel that shows many signal views at once: a continuous or a
// spike view per signal, placed on an unbounded plane in grid units (y up)
// and mapped to pixels through the panel's origin (the grid point at its
// bottom-left pixel) and zoom (pixels per grid unit).
//
// The views are child widgets kept hidden: the panel draws them all in its
// own context, feeds them through its own signal server (whose thread never
// runs: Update() pumps it on the GUI thread) and lays them out from a grid
// layout or an automatic arrangement. A view that overlaps an earlier one is
// shown and becomes stand-alone: it draws in its own pixels into a
// framebuffer of its own, which the panel copies on top of the rest.
//
// Views draw only what is new on each paint, so the picture lives in a
// framebuffer object kept between paints and copied to the window at the
// end of every paint; nothing relies on the window's buffers after a paint.
//
// Everything runs on the GUI thread. The panel owns its views (Qt parent),
// its grid layout once loaded, its arrangement and the feeds of its views;
// the signal set is the caller's and must outlive the panel.
#pragma once

#include "CorvaneColorScheme.h"
#include "CorvaneGLWidget.h"
#include "SignalViewHost.h"

#include <QElapsedTimer>
#include <QList>
#include <QMap>
#include <QPoint>
#include <QPointF>
#include <QSizeF>

#include <functional>
#include <memory>

class CorvaneGLWidgetArrangement;
class CorvaneGLWidgetGridLayout;
class EventSignalView;
class QKeyEvent;
class QMouseEvent;
class PointerState;
class QOpenGLFramebufferObject;
class QWheelEvent;
class SignalView;
class VexaSignalFeed;
class VexaSignalMetadata;
class VexaSignalServer;
class VexaSignalSet;

class MultiViewGlPanel : public CorvaneGLWidget, public SignalViewHost
{
    Q_OBJECT
public:
    static constexpr int ZoomLevelCount = 7;
    static const float ZoomLevels[ZoomLevelCount];
    static constexpr int IndexCount = 65536;
    static constexpr int GridSpacing = 100;
    static constexpr int PanHideThreshold = 128;
    static constexpr quint32 BacklogSkipMs = 250;
    static constexpr qint64 MsPerDay = 86400000;
    // UpdateViewPositions flags.
    enum PlaceFlag { PlacePosition = 1, PlaceSize = 2, PlaceOverlap = 4, PlaceRedraw = 8 };

    // Throws CorvaneException (logged) for a null cache or signal set.
    MultiViewGlPanel(VexaCache* cache, VexaSignalSet* signalSet, bool runTimer, QWidget* parent,
                     CorvaneColorScheme scheme, QMap<QString, QVariant> settings);
    ~MultiViewGlPanel() override;

    // ---- Views ----
    SignalView* DefaultView(const VexaSignalMetadata* signal, QPointF* bl, QSizeF* sz);
    QList<SignalView*> DefaultViews(QList<VexaSignalMetadata*> signalList, QPointF* bl, QSizeF* sz);
    void ClearViews();
    void AddViews(unsigned char streamType);
    void InitViews();
    void LoadLayout(CorvaneGLWidgetGridLayout* layout);
    CorvaneGLWidgetGridLayout* GridLayout() const { return mGridLayout; }
    CorvaneGLWidgetArrangement* Arrangement() const { return mArrangement; }
    void LayoutViews(CorvaneGLWidgetGridLayout* layout);
    void LayoutViews(CorvaneGLWidgetArrangement* arrangement);
    // Rows and columns as given (0: from the other count); both 0: from
    // mArrangeShape. Cell sizes from mArrangeSizeMode.
    CorvaneGLWidgetArrangement* AutoArrange(int rows, int cols);
    void GroupAllWidgets();
    void UngroupAllWidgets();
    const QList<SignalView*>& ViewList() const { return mViews; }
    QList<SignalView*> Views(quint32 signalGUID, int max) const;
    QList<EventSignalView*> SpikeViews() const;
    QList<SignalView*> HighlightedViews() const;
    QList<EventSignalView*> HighlightedSpikeViews() const;
    QList<SignalView*> FocusViews();
    void SetViewDecorations(unsigned int mask);
    void SetViewDecorations(QList<SignalView*>* list, unsigned int mask);
    void SetViewsShowDisplayCtrls(bool show);
    void SetViewsShowDisplayCtrls(QList<SignalView*>* list, bool show);
    void SetViewsShowDataCtrls(bool show);
    void SetViewsShowDataCtrls(QList<SignalView*>* list, bool show);
    void SetViewsGetDataCtrls(bool get) { mViewsGetDataCtrls = get; }
    void SetViewsGetDisplayCtrls(bool get) { mViewsGetDisplayCtrls = get; }
    bool ViewsGetDataCtrls() const { return mViewsGetDataCtrls; }
    bool ViewsGetDisplayCtrls() const { return mViewsGetDisplayCtrls; }
    void SetViewHighlightEnabled(bool enabled) { mHighlightEnabled = enabled; }
    void SetSignalStateChngTrackingEnabled(bool enabled);
    void SetTitleAlign(QFlags<Qt::AlignmentFlag> alignment);
    void SetGridVisible(bool visible);
    // Views see moves without a pressed button (hover cursors of overlays).
    void SetViewMouseTracking(bool on);

    // ---- Steps of Update, and drawing ----
    void UpdateTimeMarkers();
    void UpdateDataFeeds();
    void UpdateFocus();
    void UpdateAudioChannels();
    void UpdateViewport();
    void UpdateViewPositions(QList<SignalView*>& list, unsigned int flags);
    void UpdateViewBorders(QList<SignalView*>& list);
    void DrawAll();
    void DrawGrid();
    // Replaces the millisecond clock of the time keeping (ms within a day:
    // a value below the previous one counts as a new day); tests set it.
    void SetClock(std::function<int()> clock);
    // Where moves read the held buttons and hover tests the cursor; tests
    // script it. Null restores the system's.
    void SetPointerState(PointerState* pointer);
    qint64 CurrentTimeMs() const { return mCurrentTime; }
    VexaSignalServer* SignalServer() const { return mServer.get(); }
    // The picture as the panel keeps it (stand-alone views not included);
    // null before the first paint.
    QImage Picture();

    // ---- Navigation (mouse, keys, plane) ----
    SignalView* TopSignalViewAtPoint(const QPoint& p) const;
    void PassMouseEventToHiddenChildren(QMouseEvent* event);
    void PassKeyEventToHiddenChildren(QKeyEvent* event);
    void ShiftFocus(int dx, int dy);
    void ShiftHighlighting(int dx, int dy);
    SignalView* Neighbor(SignalView* view, int dx, int dy) const;
    void LaunchFocusView();
    void MarkViews(QList<SignalView*>& list);
    void HideViews(QList<SignalView*>& list);
    void TransltViews(QList<SignalView*>& list, int dx, int dy, bool fromMark, bool moveOnPlane);
    void Pan(int dx, int dy, bool fromMark);
    void TranslateViewport(int dx, int dy, bool fromMark);
    void Zoom(int index);
    void ZoomViews(QList<SignalView*>& list, float factor);
    void ScaleViews(QList<SignalView*>& list, float factor);
    bool SetViewGeometry(SignalView* view, QRect& rect);
    QPointF MapFromScreenToGrid(QPoint p) const;
    QSizeF MapFromScreenToGrid(QSize s) const;
    QPoint MapFromGridToScreen(QPointF g) const;
    QSize MapFromGridToScreen(QSizeF g) const;
    QPointF MapToGridFromViewport(QPoint& p) const;
    QSizeF MapToGridFromViewport(QSize& s) const;

    // ---- State ----
    QPointF Origin() const { return mOrigin; }
    void SetOrigin(QPointF origin);
    float ZoomFactor() const { return mZoom; }
    // Index of the zoom in the zoom levels (exact comparison); -1 when absent.
    int ZoomIndex() const;
    QSizeF VisibleExtent() const { return mVisibleExtent; }
    int PixelWidth() const { return mPixelWidth; }
    int PixelHeight() const { return mPixelHeight; }
    bool LayoutLocked() const { return mLayoutLocked; }
    bool GridVisible() const { return mGridVisible; }
    bool HighlightEnabled() const { return mHighlightEnabled; }
    bool TrackingEnabled() const { return mTracking; }
    bool NeedsLayout() const { return mNeedsLayout; }
    bool RedrawAllPending() const { return mRedrawRequested; }
    CorvaneColorScheme* PanelColors() { return &mColorScheme; }
    CorvaneColorScheme* ViewColors() { return &mViewColors; }
    VexaSignalSet* Set() const { return mSignalSet; }
    unsigned int IndexBuffer() const { return mIndexBuffer; }
    // Grid lines drawn by the last DrawGrid (x of vertical, y of
    // horizontal lines, then the axis lines), in panel GL pixels.
    const QList<float>& GridLinesX() const { return mGridX; }
    const QList<float>& GridLinesY() const { return mGridY; }
    const QList<float>& AxisLinesX() const { return mAxisX; }
    const QList<float>& AxisLinesY() const { return mAxisY; }
    QList<VexaSignalFeed*> OwnedFeeds() const { return mFeeds.values(); }

    // ---- SignalViewHost ----
    bool ViewIsUnderMouse(SignalView* view) const override;
    void RenderText(QPoint p, QString text, QFont font) override;
    QList<quint32> AudioOutputSignalGUIDs() const override { return mAudioSignals; }
    QList<quint32> AudioOutputSourceGUIDs() const override { return mAudioSources; }
    VexaSignalSet* SignalSet() const override { return mSignalSet; }

public slots:
    void Update() override;
    QMap<quint32, SignalView*> AddViews(QList<quint32> signalGUIDs);
    SignalView* AddView(const VexaSignalMetadata* signal);
    SignalView* AppendView(const VexaSignalMetadata* signal, QPointF* bl = nullptr, QSizeF* sz = nullptr);
    SignalView* InsertView(const VexaSignalMetadata* signal, int idx, QPointF* bl = nullptr,
                           QSizeF* sz = nullptr);
    QList<SignalView*> AddViews(QList<VexaSignalMetadata*> signalList);
    QList<SignalView*> AppendViews(QList<VexaSignalMetadata*> signalList);
    bool RemoveViews(quint32 signalGUID);
    bool RemoveViewAt(int index);
    bool RemoveViews(SignalView* view);
    void LayoutViews();
    void SetLayoutLocked(bool locked);

signals:
    void ViewDoubleClicked(quint32 signalGUID, quint32 signalSourcePropGUID);
    void HiglightedSetChanged();
    void SignalFocusIn(quint32 signalGUID, quint32 signalSourcePropGUID);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void initializeGL() override;
    void resizeGL(int w, int h) override;
    void paintGL() override;
    void HandleResize() override;
    void DrawBG() override;

private:
    // The view of one signal of a known stream type, or null (logged by the
    // caller's texts); the feed is released again when no view is made.
    SignalView* MakeView(const VexaSignalMetadata* signal, VexaSignalFeed* feed, QPointF bl, QSizeF sz,
                         QString* failure, QString* typeName);
    // Geometry, title alignment, hidden state and GL set-up of a new view.
    void AdoptView(SignalView* view);
    // Removes the view at the index and deletes it with its feed.
    void DeleteViewAt(int index);
    void DeleteView(SignalView* view);
    QRect WidgetRect(const SignalView* view, bool roundSize) const;
    void Relayout();
    void SetHighlight(SignalView* view, bool on);
    // The pointer offset from the press, in panel pixels (y down).
    QPoint DragOffset(const QPoint& pos) const;
    // Keeps the picture's framebuffer the panel's size; true when it was
    // (re)made and holds nothing.
    bool EnsureFramebuffer();
    void PaintStandAloneViews(bool redrawAll);
    void CopyToWindow();
    void ReleaseGL();

public:
    enum ArrangeShape { ArrangeOneRow = 0, ArrangeOneColumn = 1, ArrangeNearSquare = 2 };
    enum ArrangeSizeMode { ArrangeEqualCells = 0, ArrangeWeightedWidths = 1 };
    // Read by the automatic arrangement; owners write them directly. With
    // weighted widths each view's share of its row is its current width, so
    // widths its owner set survive a relayout; the height is shared equally.
    int mArrangeShape = ArrangeNearSquare;
    int mArrangeSizeMode = ArrangeEqualCells;

private:
    VexaSignalSet* mSignalSet;
    std::unique_ptr<VexaSignalServer> mServer;
    CorvaneColorScheme mViewColors;
    QList<SignalView*> mViews;
    // Feeds the panel made, by view; deleted with the view.
    QMap<SignalView*, VexaSignalFeed*> mFeeds;
    CorvaneGLWidgetGridLayout* mGridLayout = nullptr;
    CorvaneGLWidgetArrangement* mArrangement = nullptr;

    QPointF mOrigin{0.0, 0.0};
    float mZoom = 1.0f;
    QSizeF mVisibleExtent;
    int mPixelWidth = 0;
    int mPixelHeight = 0;
    QPointF mDefaultBottomLeft{0.0, 0.0};
    QSizeF mDefaultSize{200.0, 50.0};
    bool mGridVisible = true;
    bool mFirstPaint = true;
    bool mNeedsLayout = true;
    Qt::Alignment mTitleAlignment;
    bool mViewsGetDataCtrls = false;
    bool mViewsGetDisplayCtrls = false;
    bool mHighlightEnabled = false;
    bool mTracking = false;
    bool mLayoutLocked = true;
    bool mViewMouseTracking = false;

    // Pointer state of a gesture.
    bool mMouseHeld = false;
    QPoint mPressPoint;  // GL pixels, y up
    QPoint mMarkedOrigin;
    QList<SignalView*> mDragList;
    bool mPanHidViews = false;

    unsigned int mIndexBuffer = 0;
    std::unique_ptr<QOpenGLFramebufferObject> mFramebuffer;
    QMap<SignalView*, QOpenGLFramebufferObject*> mStandAloneBuffers;

    quint8 mFocusProcessor = 0;
    quint8 mFocusModule = 0;
    quint16 mFocusProperty = 0;

    PointerState* mPointer;
    QElapsedTimer mElapsed;
    std::function<int()> mClock;
    bool mTimeStarted = false;
    int mPreviousElapsed = 0;
    qint64 mDays = 0;
    qint64 mCurrentTime = 0;
    qint64 mLastServerUpdate = 0;
    bool mLastUpdateLate = false;

    QList<quint32> mAudioSignals;
    QList<quint32> mAudioSources;

    QList<float> mGridX, mGridY, mAxisX, mAxisY;
};
