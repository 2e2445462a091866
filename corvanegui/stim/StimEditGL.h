// The OpenGL preview of the stimulation pattern editor. It holds the
// editor's items (a stimulation channel with a handle to its pattern each)
// and shows, in one widget: a preview column with one small cell per item
// (only with two or more items), and, for the selected channels, the wave
// of their pattern at a chosen time and amplitude span, one period and the
// whole train, with minus and plus buttons for the four spans. Cells whose
// pattern the score holds carry a marker. The user selects channels in the
// column by click, Control-click, rubber band or keys; every change of the
// selection is announced with SelectionChanged(UIntList).
//
// Coordinates are the widget's pixels with the origin at the bottom-left
// corner and y upwards; a mouse position (x, y) becomes (x, height - y).
//
// Painting: Update() (from the owner's timer, ManualUpdate() or the base's
// own timer) compares the patterns' and the score's change counters and the
// cursor's presence with what was last drawn, and asks for a paint only
// when something must be redrawn; every paint, the window system's ones
// included, draws the whole frame, so a paint never shows a stale buffer.
// All drawing goes through a StimDraw (the GL one unless SetDraw gave
// another).
//
// GUI thread only. The patterns, the score and the hardware browser belong
// to the stimulation program and outlive the widget; nothing here owns them.
#pragma once

#include "CorvaneGLWidget.h"
#include "StimDraw.h"
#include "StimItem.h"
#include "TRect.h"
#include "VexaGlobals.h"

#include <QFont>
#include <QList>
#include <QMap>
#include <QPointer>

#include <memory>

class StimDrawGL;
class StimHardwareBrowser;
class StimPattern;
class StimScore;

class StimEditGL : public CorvaneGLWidget
{
    Q_OBJECT
public:
    // The four spans the scale controls change.
    enum Scale { WaveTime = 0, WaveAmp = 1, PeriodTime = 2, TrainTime = 3, ScaleCount = 4 };

    // One scale control: its body and its two buttons.
    struct ScaleCtrl
    {
        TRect body;
        TRect minus;
        TRect plus;
    };

    // Spans: µs for the wave, ms for the period and the train (one list for
    // both units); µA from the bottom to the top of the wave region.
    static const QList<int> TimeRanges;
    static const QList<int> VoltRanges;
    static const QString uA;
    static const QString uS;

    static const QString KEY_PrevWthFrac;
    static const QString KEY_WaveHgtFrac;
    static const QString KEY_WaveVoltIdx;
    static const QString KEY_WaveTimeIdx;
    static const QString KEY_PrdTimeIdx;
    static const QString KEY_TrainTimeIdx;

    static const float Fill_DEF[3];
    static const float WaveBorder_DEF[3];
    static const float WaveBdrThin_DEF[3];
    static const float PeriodBdr_DEF[3];
    static const float PeriodBdrDim_DEF[3];
    static const float PeriodWav_DEF[3];
    static const float TrainBdr_DEF[3];
    static const float TrainWav_DEF[3];
    static const float TrainErrBdr_DEF[3];
    static const float TrainErrBg_DEF[3];
    static const float Faint_DEF[3];

    // Flag bits of DrawPat.
    enum PatFlag : unsigned int {
        PatGrid = 0x1,
        PatAxisLabels = 0x2,
        PatChannelLabel = 0x4,
        PatStartLine = 0x10,
        PatAltBackground = 0x20,
        PatLabelCentred = 0x100,
        PatSelected = 0x4000,
        PatOutlines = 0x10000,
        PatFilled = 0x20000,
        PatTickLines = 0x40000,
        PatStepLines = 0x80000,
    };

    // Throws CorvaneException for a null cache (in the base) or score. A
    // null format is the base's default; runTimer starts the base's timer.
    StimEditGL(VexaCache* cache, StimScore* score, QGLFormat* format, bool runTimer, QWidget* parent,
               QMap<QString, QVariant> settings);
    ~StimEditGL() override;

    // ---- Settings ----
    void LoadSettings(QMap<QString, QVariant> settings);
    // Exactly the six keys with the current values.
    QMap<QString, QVariant> Settings() const override;

    void SetupUI();
    void Connect() {}
    void InitColors();

    // ---- Items and selection ----
    // Replaces the items (sorted) and selects the first channel; announces
    // the selection, also when it is empty. Always true.
    bool SetItems(QList<StimItem> items);
    // Removes the given items that are held; returns how many were.
    int RemoveItems(QList<StimItem> items);
    void SelectItems(QList<StimItem> items);
    // The channels that items have, in the order of the list, each once.
    void SetSelected(UIntList channels);
    // The channel alone, once per item on it.
    void SetSelected(unsigned int channel);
    void ToggleSelected(unsigned int channel);
    void ToggleSelected(UIntList channels);
    UIntList SelectedChannels() const { return mSelection; }
    QList<StimItem> SelectedItems() const { return Items(mSelection, mItems); }
    // The members of items, in their order, whose channel is in channels.
    static QList<StimItem> Items(UIntList channels, QList<StimItem> items);
    static QList<StimPattern**> Patterns(UIntList channels, QList<StimItem> items);
    // The channel of every item, in item order.
    UIntList Channels() const;
    // The sum of the items' pattern change counters (wrapping).
    unsigned int ChangeCount() const;

    // Null allowed; its MapChanged() triggers ManualUpdate().
    void SetHwBrowser(StimHardwareBrowser* browser);

    // ---- Scales ----
    void ShiftWaveTimeScale(int n) { ShiftScale(WaveTime, n); }
    void ShiftWaveAmpScale(int n) { ShiftScale(WaveAmp, n); }
    void ShiftPeriodTimeScale(int n) { ShiftScale(PeriodTime, n); }
    void ShiftTrainTimeScale(int n) { ShiftScale(TrainTime, n); }
    void ShiftScale(Scale scale, int n);
    int ScaleIdx(Scale scale) const { return mScaleIdx[scale]; }
    // The list that a scale indexes.
    static const QList<int>& ScaleRanges(Scale scale);

    // ---- Layout, as last computed ----
    const TRect& WholeRegion() const { return mWhole; }
    const TRect& PreviewRegion() const { return mPreview; }
    const TRect& WaveRegion() const { return mWave; }
    const TRect& PeriodRegion() const { return mPeriod; }
    const TRect& TrainRegion() const { return mTrain; }
    float PreviewGap() const { return mPreviewGap; }
    // From the lowest cell on the screen upward.
    const QMap<TRect, StimItem>& PreviewCells() const { return mCells; }
    const ScaleCtrl& ScaleControl(Scale scale) const { return mScaleCtrls[scale]; }
    const TRect& TrainBar() const { return mTrainBar; }
    // Height of one label line: the 11-point font's height plus 2.
    int LabelHeight() const;
    void LayoutScaleCtrls();
    void LayoutPreviewCtrls();

    // ---- Input queries ----
    // The channel of the cell at p (edges included), 0 for none.
    unsigned int PreviewAtMouse(QPoint p) const;
    // The channels of the cells that r overlaps (strictly), lowest first.
    UIntList PreviewsInRect(TRect r) const;
    void ModSelection(int direction, Qt::KeyboardModifiers modifiers);

    // ---- Drawing ----
    // Null: the widget's GL drawing. Not owned.
    void SetDraw(StimDraw* draw);
    void DrawAll();
    void DrawPrev();
    void DrawWave();
    void DrawPeriod();
    void DrawTrain();
    // Time span in µs, amplitude span in µA; 0 chooses one from the pattern.
    void DrawPat(unsigned int channel, StimPattern** pattern, const TRect& rect, unsigned int flags,
                 float leftMargin, float rightMargin, float lineWidth, float timeSpan, float ampSpan);
    void DrawScaleCtrls();
    void DrawHScaleCtrl(TRect body, TRect minus, TRect plus);
    void DrawVScaleCtrl(TRect body, TRect minus, TRect plus);
    void DrawBorder();
    bool PatternsEqual(QList<StimPattern**> patterns) const;
    // Over the items' patterns; an empty list means all items.
    float MaxPeriod(QList<StimItem> items) const;
    float MaxAbsPatAmp(QList<StimItem> items) const;
    static float PatLblFontSz(float height);
    float PrevLabelsWthMax(float height) const;

    bool MouseInside() const { return mMouseInside; }

signals:
    void SelectionChanged(UIntList channels);

public slots:
    void Update() override;

protected slots:
    void UpdateLayout();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintGL() override;
    void HandleResize() override;

    // The handles of the selection's items, and whether the three large
    // regions show the first of them.
    QList<StimPattern**> SelectedPatterns() const { return Patterns(mSelection, mItems); }
    bool PatternsShown(const QList<StimPattern**>& patterns) const;
    // The shown pattern, or null when none is shown or it is absent.
    StimPattern* ShownPattern() const;
    QString ChannelLabel(unsigned int channel) const;
    // A region's title, centred in the label strip above it.
    void DrawTitle(const TRect& r, const QString& text);
    // The period and train strips: background and outline; title centred
    // above, and with a pattern shown the span from "0 msec" to its end.
    void DrawStripFrame(const TRect& r);
    void DrawStripLabels(const TRect& r, const QString& text, Scale scale, bool patternShown);
    // The widget's font at a size in points or pixels.
    QFont PointFont(int points) const;
    QFont PixelFont(int pixels) const;
    void Announce();

    StimScore* mScore;
    QPointer<StimHardwareBrowser> mHwBrowser;
    QList<StimItem> mItems;
    QMap<unsigned int, QString> mLabels;
    UIntList mSelection;
    unsigned int mPatternChangeSum = 0;
    unsigned int mScoreChangeCount = 0;
    unsigned int mScorePatternCount = 0;

    TRect mWhole, mPreview, mWave, mPeriod, mTrain;
    QMap<TRect, StimItem> mCells;
    TRect mTrainBar;
    ScaleCtrl mScaleCtrls[ScaleCount];
    bool mMouseInside = false;
    float mPrevWthFrac = 0.15f;
    float mPreviewGap = 0.0f;
    float mWaveHgtFrac = 0.76f;
    int mScaleIdx[ScaleCount] = {3, 1, 4, 5};
    QPoint mPressPt;

    float mFill[3], mWaveBorder[3], mWaveBdrThin[3], mPeriodBdr[3], mPeriodBdrDim[3], mPeriodWav[3],
        mTrainBdr[3], mTrainWav[3], mTrainErrBdr[3], mTrainErrBg[3], mFaint[3];

    std::unique_ptr<StimDrawGL> mGLDraw;
    StimDraw* mDraw;
};
