// The colours the OpenGL views draw with: 32 named RGB slots (plain float
// triples, handed straight to glColor3fv), two alpha values that travel with
// the scheme, and extra colours by name that a control adds for itself.
// A scheme is a value: copies carry the slots and alphas but never the extra
// colours, which each belong to exactly one scheme.
#pragma once

#include <QHash>
#include <QString>

class CorvaneColorScheme
{
public:
    CorvaneColorScheme();
    // Defaults when source is null, else the source's slots and alphas.
    explicit CorvaneColorScheme(CorvaneColorScheme* source);
    CorvaneColorScheme(const CorvaneColorScheme& other);
    // Copies the slots and alphas as Match does; this scheme keeps its own
    // extra colours.
    CorvaneColorScheme& operator=(const CorvaneColorScheme& other);
    virtual ~CorvaneColorScheme();

    // Every slot and both alphas back to the class defaults; extra colours stay.
    void Defaults();
    // Slots and alphas of other (ignored when null or this scheme).
    void Match(CorvaneColorScheme* other);

    static void SetColor(float* slot, float r, float g, float b);
    static void SetColor(float* destination, const float* source);

    // Extra colours by case-sensitive name. A colour pointer stays valid
    // until that colour is removed or replaced.
    bool Add(QString name, const float* rgb, bool replace);
    bool Contains(QString name) const;
    float* Color(QString name) const;
    bool Remove(QString name);
    void RemoveAll();
    int ExtraCount() const { return mExtraColors.size(); }

    // ---- The 32 slots, in this order ----
    float signal[3];
    float signalSelected[3];
    float signalDisabled[3];
    float signalInvalidData[3];
    float signalReaderLapped[3];
    float signalInvalidBinSize[3];
    float signalSkip[3];
    float bg[3];
    float bgAlt[3];
    float bgFocus[3];
    float bgHlght[3];
    float border[3];
    float borderDim[3];
    float borderFocus[3];
    float borderHlght[3];
    float sweepArm[3];
    float gridMajor[3];
    float gridMinor[3];
    float timeGrid[3];
    float xAxes[3];
    float xAxesTicks[3];
    float xAxesScale[3];
    float yAxes[3];
    float yAxesTicks[3];
    float yAxesScale[3];
    float title[3];
    float labels[3];
    float labelsSelected[3];
    float infoTxt[3];
    float infoTxtSelected[3];
    float autoFit[3];
    float measureTool[3];

    float signalAlpha;
    float backgroundAlpha;

    // ---- Defaults ----
    static const float signal_DEFAULT[3];
    static const float signalSelected_DEFAULT[3];
    static const float signalDisabled_DEFAULT[3];
    static const float signalInvalidData_DEFAULT[3];
    static const float signalInvalidBinSize_DEFAULT[3];
    static const float signalReaderLapped_DEFAULT[3];
    static const float signalSkip_DEFAULT[3];
    static const float bg_DEF[3];
    static const float bgAlt_DEF[3];
    static const float bgFocus_DEF[3];
    static const float bgHlght_DEF[3];
    static const float border_DEF[3];
    static const float borderDim_DEF[3];
    static const float borderFocus_DEF[3];
    static const float borderHlght_DEF[3];
    static const float sweepArm_DEFAULT[3];
    static const float gridMajor_DEFAULT[3];
    static const float gridMinor_DEFAULT[3];
    static const float timeGrid_DEFAULT[3];
    static const float xAxes_DEF[3];
    static const float xAxesTicks_DEF[3];
    static const float xAxesScale_DEF[3];
    static const float yAxes_DEF[3];
    static const float yAxesTicks_DEF[3];
    static const float yAxesScale_DEF[3];
    static const float title_DEFAULT[3];
    static const float labels_DEFAULT[3];
    static const float labelsSelected_DEFAULT[3];
    static const float infoTxt_DEFAULT[3];
    static const float infoTxtSelected_DEFAULT[3];
    static const float autoFit_DEFAULT[3];
    static const float measureTool_DEFAULT[3];

    static const float signalAlpha_DEFAULT;
    static const float backgroundAlpha_DEFAULT;
    static const float ROUND_ROBIN_ALPHA_DEFAULT;

    // The palette the multi-line chart colours its lines from in turn:
    // item i takes entry i % ColorSetCount (red, green, blue, alpha).
    static constexpr int ColorSetCount = 8;
    static const float ColorSet[ColorSetCount][4];

private:
    QHash<QString, float*> mExtraColors;
};
