// The OpenGL score view: one horizontal line per channel of a stimulation
// score, each holding the channel's patterns as items laid end to end in
// score order, as wide as their trains. The user looks at a window of time
// chosen from TimeRanges, moves it with the time slider under the chart,
// scrolls vertically when the lines do not fit (through the host's scroll
// bar and the wheel) and selects either items or whole lines. While the
// player plays the score a play line moves over the chart.
//
// Coordinates are the widget's pixels, origin at the bottom-left corner, y
// upwards; a mouse position (x, y) becomes (x, height - y). Score height is
// the vertical coordinate of lines and items: 0 at the bottom of the last
// line, TotalHeight() at the top of the first.
//
// Painting: Update() (the host's timer, ManualUpdate() or the base's own
// timer) lays out when the score, the browser's map or the player's state
// changed and asks for a paint only when one is due; every paint, the
// window system's included, draws the whole frame, labels too, so neither a
// swapped double buffer nor an expose ever shows stale pixels. All drawing
// goes through a StimDraw (the GL one unless SetDraw gave another).
//
// GUI thread only. The score, the player and the hardware browser belong
// to the stimulation program and outlive the widget.
#pragma once

#include "CorvaneGLWidget.h"
#include "StimDraw.h"
#include "StimItem.h"
#include "TRect.h"

#include <QList>
#include <QMap>
#include <QMultiMap>
#include <QPoint>
#include <QPointer>

#include <memory>

class StimDrawGL;
class StimHardwareBrowser;
class StimPlayer;
class StimScore;

class StimScoreGL : public CorvaneGLWidget
{
    Q_OBJECT
public:
    // One pattern of the score: left and right are its start and end in ms
    // from the start of its line, bottom and top in score height.
    struct ScoreItem
    {
        StimItem item;
        TRect rect;
    };

    // Spans in ms, index 0 to 12.
    static const QList<int> TimeRanges;
    static const QString KEY_VisTimeScaleIdx;
    static const QString KEY_AllTimeScaleIdx;

    static const float Fill_DEF[3];
    static const float TrainBdr_DEF[3];
    static const float TrainWav_DEF[3];
    static const float TrainErrBdr_DEF[3];
    static const float TrainErrBg_DEF[3];
    static const float Slider_DEF[3];
    static const float Faint_DEF[3];

    // Throws CorvaneException for a null cache (in the base), score or
    // player (tested in that order). A null format is the base's default.
    StimScoreGL(VexaCache* cache, StimScore* score, StimPlayer* player, QGLFormat* format, bool runTimer,
                QWidget* parent, QMap<QString, QVariant> settings);
    ~StimScoreGL() override;

    // Logs and throws CorvaneException, naming `where`, for a null score or
    // player (the score first). Shared with the panel over the view.
    static void RequireScoreAndPlayer(const StimScore* score, const StimPlayer* player, const QString& where);

    // ---- Settings ----
    // Indexes outside 0 to 12 are brought into it.
    void LoadSettings(QMap<QString, QVariant> settings);
    // Exactly the two time-scale keys.
    QMap<QString, QVariant> Settings() const override;
    void InitColors();

    // Null allowed; its MapChanged() triggers ManualUpdate().
    void SetHwBrowser(const StimHardwareBrowser* browser);

    // ---- Selection ----
    QList<StimItem> SelectedItems() const { return mSelItems; }
    QList<unsigned int> SelectedLines() const { return mSelLines; }
    void SelectItems(QList<StimItem> items);
    // Without SelectionChanged().
    void SelectLines(QList<unsigned int> lines);
    void SetSelected(StimItem item);
    void SetSelected(unsigned int channel);
    void SetSelected(QList<StimItem> items);
    void SetSelected(QList<unsigned int> channels);
    void ToggleSelected(StimItem item);
    void ToggleSelected(unsigned int channel);
    void ToggleSelected(QList<StimItem> items);
    void ToggleSelected(QList<unsigned int> channels);
    // Keyboard line stepping: dy -1 up, +1 down; dx is not used.
    void ModSelection(int dx, int dy, Qt::KeyboardModifiers modifiers);

    // ---- Time scales ----
    void ShowEntireScore(bool continuousAsMax);
    void ShiftScoreTimeScale(int delta);
    void ShiftAllTimeScale(int delta);
    float AllTime() const { return float(TimeRanges[mAllTimeIdx]); }
    float VisTime() const { return float(TimeRanges[mVisTimeIdx]); }
    static int AllTimeIdx(float ms);
    int VisTimeScaleIdx() const { return mVisTimeIdx; }
    int AllTimeScaleIdx() const { return mAllTimeIdx; }
    float TimeOffset() const { return mTimeOffset; }
    void SetTimeOffset(float ms);
    float ScoreDuration() const { return mScoreDuration; }

    // ---- Layout, as last computed ----
    void UpdateLayout();
    void UpdateSelections();
    void LayoutScaleCtrls();
    float LabelRgnWth() const;
    const TRect& PanelRgn() const { return mPanel; }
    const TRect& LabelRgn() const { return mLabelRgn; }
    const TRect& TimeAxisRgn() const { return mTimeAxis; }
    const TRect& ScaleCtrlPlate() const { return mScalePlate; }
    const TRect& ZoomOutButton() const { return mZoomOut; }
    const TRect& ZoomInButton() const { return mZoomIn; }
    const TRect& SliderTrack() const { return mSliderTrack; }
    const TRect& SliderThumb() const { return mSliderThumb; }
    const QMap<unsigned int, TRect>& LineRects() const { return mLineRects; }
    const QMultiMap<unsigned int, ScoreItem>& ScoreItems() const { return mScoreItems; }
    float LineHeight() const { return mLineHeight; }
    float TotalHeight() const;
    float VisibleHeight() const;
    float TrainViewOffset() const { return mVOffset; }
    float ScrollStep() const { return mScrollStep; }

    // ---- Coordinates and hit tests (GL coordinates) ----
    float PxPerMs() const;
    float TimeToX(float t) const;
    // -1 outside the panel (strict bounds).
    float XToTime(float x) const;
    float YToScoreHeight(float y) const;
    float ScoreHeightToY(float s) const;
    bool VisRngY(float s, float height) const;
    TRect ItemToVport(const TRect& r) const;
    TRect PanelRect(const TRect& r) const;
    unsigned int LineAtMouse(QPoint p) const;
    StimItem ItemAtMouse(QPoint p) const;
    QList<unsigned int> LinesInRect(TRect r) const;
    QList<StimItem> ItemsInRect(TRect r) const;

    // ---- Drawing ----
    // Null: the widget's GL drawing. Not owned.
    void SetDraw(StimDraw* draw);
    void DrawAll();
    void DrawTrains();
    void DrawChanLines();
    void DrawChanItems();
    void DrawItem(const ScoreItem& item);
    void DrawLabels();
    void DrawTime();
    void DrawHScaleCtrl(TRect plate, TRect zoomOut, TRect zoomIn);
    void DrawScaleCtrls();
    void DrawRgnBdrs();
    void DrawPlayLine();

    bool MouseInside() const { return mMouseInside; }

signals:
    void RangeChanged(float total, float visible, float current);
    void SelectionChanged();

public slots:
    void Update() override;
    void SetTrainViewOffset(int val);
    void OnScoreStarted();
    void OnConfigLoaded();
    void OnScoreModified();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void initializeGL() override;
    void paintGL() override;
    void HandleResize() override;
    void DrawBG() override;

    // The player's play state, read once per use (the player thread writes
    // it); tests give a fixed one.
    virtual bool ScoreIsPlaying() const;
    virtual qint64 ScorePlayElapsed() const;

    // The held channels of the list replace the selected lines; true when
    // the selection changed (the items are then cleared).
    bool ReplaceLines(const QList<unsigned int>& channels);
    void EmitRange();
    void ClampTimeOffset();
    QString ChannelLabel(unsigned int channel) const;
    QFont PixelFont(int pixels) const;
    QPoint ToGL(const QPoint& widgetPos) const { return QPoint(widgetPos.x(), height() - widgetPos.y()); }

    StimScore* mScore;
    StimPlayer* mPlayer;
    QPointer<const StimHardwareBrowser> mHwBrowser;

    int mVisTimeIdx = 5;
    int mAllTimeIdx = 3;
    float mTimeOffset = 0.0f;
    float mVOffset = 0.0f;
    float mLineHeight = 20.0f;
    float mLabelWidth = 0.0f;
    float mScrollStep = 10.0f;
    int mLabelFontSize = 10;
    float mScoreDuration = 0.0f;
    bool mLayoutDirty = true;
    bool mLastPlaying = false;
    bool mMouseInside = false;
    bool mLabelsDirty = false;
    bool mSliderDrag = false;
    bool mPainting = false;  // inside paintGL
    float mDragStartOffset = 0.0f;
    QPoint mPressPt;
    QList<unsigned int> mSelLines;
    QList<StimItem> mSelItems;
    QMap<unsigned int, TRect> mLineRects;
    QMultiMap<unsigned int, ScoreItem> mScoreItems;

    TRect mPanel, mLabelRgn, mTimeAxis;
    TRect mScalePlate, mZoomOut, mZoomIn;
    TRect mSliderTrack, mSliderThumb;

    float mFill[3], mTrainBdr[3], mTrainWav[3], mTrainErrBdr[3], mTrainErrBg[3], mSlider[3], mFaint[3];

    std::unique_ptr<StimDrawGL> mGLDraw;
    StimDraw* mDraw;
};
