// Base of the signal views that show a voltage in microvolts (the
// continuous and spike views): a half display range with its pixel scale,
// an optional spike-threshold overlay that can widen that range, the number
// of horizontal grid lines asked for, and speaker icons for the audio
// outputs that play a signal of the view's source.
#pragma once

#include "SignalView.h"

class SignalViewThresholdControl;

class VoltageSignalView : public SignalView
{
    Q_OBJECT
public:
    static constexpr float DefaultDisplayRng = 200.0f;
    static constexpr int DefaultGridLines = 8;

    // Throws as SignalView does.
    VoltageSignalView(VexaCache* cache, VexaSignalMetadata* metadata, VexaSignalFeed* feed,
                      CorvaneColorScheme* scheme, QString name, QPointF bottomLeftGridUnits, QSizeF sizeGridUnits,
                      QPointF* hostOrigin, QSizeF* hostVisibleSize, float* hostZoom, bool widthIsFixed,
                      bool heightIsFixed, bool drawsInHost, bool wantsDataControls, QWidget* parent,
                      QMap<QString, QVariant> settings);
    // Deletes the threshold control.
    ~VoltageSignalView() override;

    void SetupUI() {}
    void Connect() {}

    float DisplayRngMax() const { return mDisplayRng; }
    // At least 1.1 times the range the thresholds in use need; marks
    // modified. A range that is not a positive finite number is ignored.
    void SetDisplayRng(float range);
    bool DisplayRngIsValid(float range);
    float RequiredDisplayRng() const;
    SignalViewThresholdControl* ThreshCtrl() const { return mThreshCtrl; }
    // (height - 2) / 2 pixels over the half range.
    float PixPerVurizVolt() const;
    bool WantsDataControls() const { return mWantsDataControls; }
    int RequestedGridLines() const { return mGridLines; }

    // One speaker icon per source audio output, in list order.
    void DrawAudioIcns();
    // The icon of entry `index` of `count`, labelled `number`.
    void DrawAudioIcon(int index, int count, int number);

    // Where DrawAudioIcon puts an icon, in view pixels: its size (2, 4, 6
    // or 8), the right margin, the pitch between icons and the anchor.
    struct AudioIconPlace
    {
        int size;
        int margin;
        int pitch;
        int x;
        int y;
    };
    static AudioIconPlace AudioIconPlacement(int width, int height, int index, int count);

protected:
    bool mWantsDataControls;
    // Made by a derived view when it wants data controls; owned.
    SignalViewThresholdControl* mThreshCtrl = nullptr;
    quint32 mThreshChangeCountSeen = 0;
    float mDisplayRng = DefaultDisplayRng;
    int mGridLines = DefaultGridLines;
};
