// One continuous signal drawn as a chart recorder. The feed hands out the
// signal server's minimum/maximum bins one at a time; the view folds a
// number of consecutive bins (the bins per pixel) into one screen column,
// keeps the last 2048 columns in a ring, and puts new columns on screen at
// the right edge, moving the picture left by one framebuffer copy about
// every 20 ms of data. A column is tinted once a second of data; horizontal
// lines mark the voltage scale; the tool bar shows the time the view spans
// and two buttons step through the time bases.
//
// A view made with the threshold flag carries the spike-threshold overlay
// of its source's spike signal, found in its host's signal set.
//
// The host panel creates it, runs its update tick on every refresh on the
// GUI thread (right after the panel's signal server binned the rings, so
// every bin read is complete) and has it draw into the panel's GL context.
// Nothing is locked; the paint path allocates nothing.
#pragma once

#include "GLScratchFramebuffer.h"
#include "VoltageSignalView.h"

#include <QList>

class QLabel;
class QPushButton;
class QSVurizThresholdControl;

class ContinuousSignalView : public VoltageSignalView
{
    Q_OBJECT
public:
    enum DisplayMode { Sweep = 0, Scroll = 1 };

    static constexpr int RingColumns = 2048;
    // The picture moves about this often, in milliseconds of data.
    static constexpr int ScrollMsec = 20;
    // The stored range of a column without data.
    static constexpr float EmptyMin = 32767.0f;
    static constexpr float EmptyMax = -32768.0f;

    // Everything up to the third flag goes to SignalView; the fourth flag
    // asks for the threshold overlay. Throws as SignalView does.
    ContinuousSignalView(VexaCache* cache, VexaSignalMetadata* metadata, VexaSignalFeed* feed,
                         CorvaneColorScheme* scheme, QString title, QPointF position, QSizeF size, QPointF* hostOrigin,
                         QSizeF* hostVisibleSize, float* hostZoom, bool widthIsFixed, bool heightIsFixed,
                         bool drawsInHost, bool threshold, QWidget* parent, QMap<QString, QVariant> settings);
    ~ContinuousSignalView() override;

    // The display suffix of a signal's output stream ("spk" for spikes).
    static QString DisplaySuffix(const VexaCache* cache, quint32 signalGUID);

    // Seconds the view spans: width x bins per pixel x bin width.
    float WindowDuration() const;
    void ShiftTimeBase(int step);
    void HandleTimeScaleChng();
    int UpdateScrollChunk();
    void UpdateTimeWindowLabel();
    void UpdateTimeBinPixelRelationship();
    // The overlay's update tick alone, and a full redraw when it changed.
    void UpdatePropCtls();
    void HandleResize();

    // Reads the new bins into columns; the number of columns made.
    int DrawToCurrentBin();
    // One column, min and max in microvolts.
    void DrawBin(int column, float min, float max, bool mark);
    void DrawHGrid(int x1, int x2);
    void ScrollNewPixels();
    void DrawHistory();
    void SweepNewPixel(float min, float max, bool mark);
    void DrawSweepArm(int column);
    // Builds the threshold overlay anew; true when the view has one.
    bool InitThreshCtls();
    void InitControls();
    void SetupToolBar();
    void SetupUI();
    void Connect();
    // One column of a random test pattern, without the feed.
    void FakeSweepOne();

    // ---- State ----
    QSVurizThresholdControl* ThresholdOverlay() const;
    int DisplayModeValue() const { return mDisplayMode; }
    QList<int> BinsPerPixelChoices() const { return mBinsPerPixelChoices; }
    int BinsPerPixel() const { return mBinsPerPixel; }
    int TimeBaseIndex() const { return mTimeBaseIndex; }
    int ScrollChunk() const { return mScrollChunk; }
    qint64 BinsRead() const { return mBinsRead; }
    quint32 ColumnsMade() const { return mColumnsMade; }
    quint32 ColumnsDrawn() const { return mColumnsDrawn; }
    int SweepPosition() const { return mSweepPosition; }
    bool AlternateBackground() const { return mAlternateBackground; }
    float CarriedMin() const { return mCarriedMin; }
    float CarriedMax() const { return mCarriedMax; }
    // Ring slot `slot` (taken modulo the ring).
    float RingMin(quint32 slot) const { return mRingMin[slot % RingColumns]; }
    float RingMax(quint32 slot) const { return mRingMax[slot % RingColumns]; }
    float RingFactor(quint32 slot) const { return mRingFactor[slot % RingColumns]; }
    bool RingMark(quint32 slot) const { return mRingMark[slot % RingColumns]; }
    QLabel* TimeWindowLabel() const { return mTimeWindowLabel; }
    QPushButton* IncreaseSpeedButton() const { return mIncrSpeedButton; }
    QPushButton* DecreaseSpeedButton() const { return mDecrSpeedButton; }

    void Clear() override;
    QWidget* ToolBar(SignalView::ControlClass classes) override;
    void SetViewControlsVisible(bool visible) override;
    void SetDataControlsVisible(bool visible) override;
    void resizeGL(int w, int h) override;
    void paintGL() override;
    void DrawAll() override;

    using CorvaneWidget::Update;

public slots:
    // The update tick; always true.
    bool Update(bool force) override;
    void OnIncrSpeed();
    void OnDecrSpeed();

private:
    // The bin width of the feed's extractor, microseconds.
    float UsecPerBin() const;
    // Draws ring slot `index` (a column count) at a screen column.
    void DrawSlot(int column, quint32 index);
    // The column a column count that no data reached shows.
    void DrawNoData(int column);

    int mDisplayMode = Scroll;
    int mWidthSeen = 0;
    QList<int> mBinsPerPixelChoices;
    int mBinsPerPixel = 1;
    int mTimeBaseIndex = 0;
    bool mAlternateBackground = false;
    float mCarriedMin = EmptyMin;
    float mCarriedMax = EmptyMax;
    qint64 mBinsRead;
    quint32 mColumnsMade = 0;
    quint32 mColumnsDrawn = 0;
    int mSweepPosition = 0;
    int mScrollChunk = 1;
    float mRingMin[RingColumns];
    float mRingMax[RingColumns];
    float mRingFactor[RingColumns];
    bool mRingMark[RingColumns];
    QLabel* mTimeWindowLabel;
    QPushButton* mIncrSpeedButton;
    QPushButton* mDecrSpeedButton;

    // Whether the focus record names this view's signal, read once a paint.
    bool mSignalFocused = false;
    GLScratchFramebuffer mScrollCopy;
};
