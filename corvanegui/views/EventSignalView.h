// The spike waveforms of one spike signal. The instrument sends each
// detected spike as a short segment of samples; the view overlays the most
// recent ones (its persistence, chosen from a fixed list), each a line from
// the left edge to the right edge, coloured by the unit it was sorted into.
// In its heat style the view instead paints its plot area in one colour
// that says how often spikes arrive.
//
// Waveforms go through a ring of 65,536 GL vertices: each new spike is
// turned into vertices once and uploaded at the ring's write position, and
// a batch of new spikes with the ones before it is drawn with one draw call
// (two across the wrap). A full redraw (resize, sorting change, hoop edit)
// takes the shown spikes from the feed again, so the current colours and
// size apply.
//
// On request the view carries the channel's threshold overlay and its
// hoop-sorting overlay, and a tool bar with the persistence, "Clear Spikes"
// and the sorting switch.
//
// The host panel creates it, runs its update tick on every refresh on the
// GUI thread (after its signal server extracted the spike rings, so every
// spike read is complete) and has it draw into the panel's GL context. The
// view owns its overlays. Nothing is locked.
#pragma once

#include "SpikeVertexBuilder.h"
#include "SpikeVertexRing.h"
#include "VoltageSignalView.h"

#include <QList>

#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSHoopSortingControl;
class QSSpikeSortingControl;
class QSVurizThresholdControl;
struct VexaSegment;

class EventSignalView : public VoltageSignalView
{
    Q_OBJECT
public:
    enum SortingMethod { SortingOff = 0, SortingHoops = 1 };
    enum DisplayStyle { Waveforms = 0, Heat = 1 };

    static constexpr int PersistCntDefault = 50;
    static constexpr int PersistCountsSize = 9;
    static const int PersistCounts[PersistCountsSize];
    static constexpr int PersistUnlimited = 0x7FFFFFFF;
    static constexpr int HeatLevelCnt = 64;
    static const float HeatMap[HeatLevelCnt][3];
    // The colour of a hidden unit's spikes.
    static const float HiddenUnitColor[3];

    // Everything up to the threshold flag but the tool-bar flag goes to
    // VoltageSignalView. Throws CorvaneException (logged) when an overlay
    // asked for cannot be made.
    EventSignalView(VexaCache* cache, VexaSignalMetadata* metadata, VexaSignalFeed* feed, CorvaneColorScheme* scheme,
                    QString label, bool toolBar, QPointF position, QSizeF size, QPointF* hostOrigin,
                    QSizeF* hostVisibleSize, float* hostZoom, bool widthIsFixed, bool heightIsFixed, bool drawsInHost,
                    bool threshold, bool sorting, QWidget* parent, QMap<QString, QVariant> settings);
    // Deletes the hoop overlay.
    ~EventSignalView() override;

    // ---- Set-up ----
    void SetupUI();
    void InitControls();
    void InitThreshCtrls();
    void InitSortCtrls();
    void EnableToolBar();
    void SetupToolBar();

    // ---- Persistence, style, heat ----
    void SetPersistCount(int count);
    int PersistCount() const { return mPersistence; }
    void SetDisplayStyle(int style);
    void SetHeatMapRefresh(int ms);
    void SetHeatMapColdBound(float ms);
    void SetHeatMapHotBound(float ms);
    // The heat level (0 .. 63) of a mean spike interval in ms.
    int HeatLevel(double meanIntervalMs) const;

    // ---- Sorting ----
    void SetSortingMethod(EventSignalView::SortingMethod method);
    void SetSortingChanged();
    // Every spike on screen through the hoop overlay's own sorting.
    void ResortVisibleEvents();
    // RGBA of the overlay, else the scheme's signal colour.
    const float* UnitColor(unsigned char unit);
    // The colour a spike is drawn in, as bytes.
    void SpikeColor(VexaSegment* spike, quint8 rgb[3]);

    // ---- Update tick ----
    void UpdatePropertyControls();
    bool CtrlsShouldShow() const;
    void HandleResize();
    // Microvolts per bit of the signal's samples.
    float UnitScale() const;

    // ---- Drawing ----
    int HandleNewEvents();
    void WriteWaveToVBO(VexaSegment* spike, int index);
    void DrawFromVBO(int byteOffset, int count, int mode);
    int UpdateVBOIdx(int count);
    int DrawWave(VexaSegment* spike, int index);
    int DrawWaves(QList<VexaSegment*> spikes, int n);
    int DrawAllEvents();
    void DrawHeat();
    void DrawGrid();
    void DrawGridLabels();
    void DrawXAxis();
    void DrawTitle();
    void DrawControls();
    // The builder of this view's size and scale.
    SpikeVertexBuilder VertexBuilder() const;
    // The title text: the first label of the signal that is not empty, the
    // view label a window gave it first.
    QString TitleText() const;

    void Connect() {}
    void UpdateSorting() {}
    void DrawYAxis() {}
    void DrawCursorLabel() {}

    // Where the view reads the time (ms since the epoch); tests set it.
    void SetClock(std::function<qint64()> clock);

    // ---- SignalView ----
    void Clear() override;
    void Redraw() override;
    void RedrawNow() override;
    QWidget* ToolBar(SignalView::ControlClass classes) override;
    void SetViewControlsVisible(bool visible) override;
    void SetDataControlsVisible(bool visible) override;
    void resizeGL(int w, int h) override;
    void paintGL() override;
    void DrawAll() override;

    // ---- State ----
    QSVurizThresholdControl* ThresholdOverlay() const;
    QSSpikeSortingControl* SortingControl() const { return mHoopCtrl; }
    QSHoopSortingControl* HoopOverlay() const;
    int Shown() const { return mShown; }
    int WriteIndex() const { return mRing.WriteIndex(); }
    int WrapMark() const { return mRing.WrapMark(); }
    int DisplayStyleValue() const { return mDisplayStyle; }
    int HeatRefresh() const { return mHeatRefresh; }
    float ColdBound() const { return mColdBound; }
    float HotBound() const { return mHotBound; }
    double MeanInterval() const { return mMeanInterval; }
    int SpikesCounted() const { return mSpikesCounted; }
    bool SortingOn() const { return mSortingOn != 0; }
    bool ShowHoopsUntilHovered() const { return mShowHoopsUntilHovered; }
    bool ControlsShown() const { return mControlsShown; }
    quint32 SortingChangeCount() const { return mSortChangeCount; }
    QComboBox* PersistenceComboBox() const { return mPersistCombo; }
    QPushButton* ClearButton() const { return mClearButton; }
    QCheckBox* SortingCheckBox() const { return mSortingCheckBox; }
    // Vertices uploaded and draw calls made since construction.
    quint64 Uploads() const { return mUploads; }
    quint64 DrawCalls() const { return mDrawCalls; }

    using CorvaneWidget::Update;

public slots:
    // The update tick; always true.
    bool Update(bool force) override;
    void ClearView();
    void SetPersistIdx(int newIndex);
    void ToggleSortEnabled();
    void SetSortMethod(int sortingMethod);

signals:
    void SpikeSortingEnabled(int sortingMethod);

protected:
    void DrawBackground() override;
    void DrawForeground() override;
    void DrawBorder() override;

private:
    // Writes a spike at `index` in `mode`, exactly `stride` vertices when
    // stride is not 0 (transparent ones fill a shorter spike, or stand for
    // one the batch's mode cannot draw); the vertices written.
    int WriteSpike(VexaSegment* spike, int index, SpikeVertexBuilder::Mode mode, int stride);
    // The shown spikes the feed still holds, oldest first, as k back from
    // its read position (1 the newest read).
    int HeldShown() const;
    bool HoopsShouldShow() const;
    bool HoldsFocus();
    qint64 Now() const;

    int mShown = 0;
    int mPersistence = PersistCntDefault;
    float mTimeGridSpan = 1.7333334f;
    int mTimeGridLines = 17;
    bool mUIBuilt = false;
    bool mToolBarWanted;
    QLabel* mPersistLabel = nullptr;
    QComboBox* mPersistCombo = nullptr;
    QPushButton* mClearButton = nullptr;
    QCheckBox* mSortingCheckBox = nullptr;
    QWidget* mSortingContainer = nullptr;
    QWidget* mHoopToolbarHolder = nullptr;
    bool mShowHoopsUntilHovered = false;
    int mDisplayStyle = Waveforms;
    int mHeatRefresh = 500;
    float mColdBound = 1000.0f;
    float mHotBound = 10.0f;
    float mHotLevel = 0.0f;
    float mColdLevel = 0.0f;
    float mLevelSpan = 0.0f;
    double mMeanInterval = 10000.0;
    int mSpikesCounted = 0;
    qint64 mLastMeasurement = 0;
    bool mSortingWanted;
    quint32 mSortChangeCount = 0;
    quint32 mSortChangeCountSeen = 0;
    int mSortingOn = 0;
    QSSpikeSortingControl* mHoopCtrl = nullptr;
    quint32 mHoopChangeCountSeen = 0;
    SpikeVertexRing mRing;
    qint64 mLastTick = 0;

    bool mControlsShown = false;
    std::function<qint64()> mClock;
    quint64 mUploads = 0;
    quint64 mDrawCalls = 0;
    // Staging of one spike's vertices.
    SpikeVertexBuilder::Point mPoints[SpikeVertexBuilder::MaxVertices];
    struct Vertex
    {
        qint16 x, y;
        quint8 r, g, b, a;
    };
    static_assert(sizeof(Vertex) == SignalView::VertexBytes, "ring vertex");
    Vertex mStaging[SpikeVertexBuilder::MaxVertices];
};
