/*
 * Fills the float arrays inside a scheme, either from the class defaults or from another scheme.
 * Constructors go through Defaults or Match, so slots and alphas are set before use, and
 * assignment goes through Match too. Extra colours take a separate path: a hash maps each name to
 * a heap array of three floats that this scheme owns and frees on replacement, removal or
 * destruction. Defaults and Match leave that hash alone.
 */
#include "CorvaneColorScheme.h"

#include <cstring>

// Channels run from 0 to 1, so byte values are divided by 255: 114, 224, 206 gives about 0.447,
// 0.878, 0.808. The initialisers are constant expressions, so a scheme built as a global in
// another source file already finds these arrays filled.
const float CorvaneColorScheme::signal_DEFAULT[3] = {114.0f / 255.0f, 224.0f / 255.0f, 206.0f / 255.0f};
const float CorvaneColorScheme::signalSelected_DEFAULT[3] = {1.0f, 1.0f, 0.0f};
const float CorvaneColorScheme::signalDisabled_DEFAULT[3] = {0.0f, 0.3f, 0.3f};
const float CorvaneColorScheme::signalInvalidData_DEFAULT[3] = {0.0f, 0.0f, 0.0f};
const float CorvaneColorScheme::signalInvalidBinSize_DEFAULT[3] = {0.0f, 0.0f, 0.0f};
const float CorvaneColorScheme::signalReaderLapped_DEFAULT[3] = {0.0f, 0.0f, 0.0f};
const float CorvaneColorScheme::signalSkip_DEFAULT[3] = {0.0f, 0.0f, 0.0f};
const float CorvaneColorScheme::bg_DEF[3] = {0.0f, 0.0f, 0.0f};
const float CorvaneColorScheme::bgAlt_DEF[3] = {0.15f, 0.15f, 0.15f};
const float CorvaneColorScheme::bgFocus_DEF[3] = {0.15f, 0.15f, 0.15f};
const float CorvaneColorScheme::bgHlght_DEF[3] = {0.15f, 0.15f, 0.15f};
const float CorvaneColorScheme::border_DEF[3] = {0.6f, 0.6f, 0.6f};
const float CorvaneColorScheme::borderDim_DEF[3] = {0.4f, 0.4f, 0.4f};
const float CorvaneColorScheme::borderFocus_DEF[3] = {0.0f, 1.0f, 0.0f};
const float CorvaneColorScheme::borderHlght_DEF[3] = {0.8f, 0.8f, 0.8f};
const float CorvaneColorScheme::sweepArm_DEFAULT[3] = {0.8f, 0.8f, 0.8f};
const float CorvaneColorScheme::gridMajor_DEFAULT[3] = {0.6f, 0.6f, 0.6f};
const float CorvaneColorScheme::gridMinor_DEFAULT[3] = {0.3f, 0.3f, 0.3f};
const float CorvaneColorScheme::timeGrid_DEFAULT[3] = {0.3f, 0.3f, 0.3f};
const float CorvaneColorScheme::xAxes_DEF[3] = {1.0f, 1.0f, 1.0f};
const float CorvaneColorScheme::xAxesTicks_DEF[3] = {0.6f, 0.6f, 0.6f};
const float CorvaneColorScheme::xAxesScale_DEF[3] = {0.6f, 0.6f, 0.6f};
const float CorvaneColorScheme::yAxes_DEF[3] = {1.0f, 1.0f, 1.0f};
const float CorvaneColorScheme::yAxesTicks_DEF[3] = {0.6f, 0.6f, 0.6f};
const float CorvaneColorScheme::yAxesScale_DEF[3] = {0.6f, 0.6f, 0.6f};
const float CorvaneColorScheme::title_DEFAULT[3] = {1.0f, 1.0f, 1.0f};
const float CorvaneColorScheme::labels_DEFAULT[3] = {1.0f, 1.0f, 1.0f};
const float CorvaneColorScheme::labelsSelected_DEFAULT[3] = {1.0f, 1.0f, 0.0f};
const float CorvaneColorScheme::infoTxt_DEFAULT[3] = {0.6f, 0.6f, 0.6f};
const float CorvaneColorScheme::infoTxtSelected_DEFAULT[3] = {1.0f, 165.0f / 255.0f, 0.0f};
const float CorvaneColorScheme::autoFit_DEFAULT[3] = {1.0f, 1.0f, 0.0f};
const float CorvaneColorScheme::measureTool_DEFAULT[3] = {1.0f, 1.0f, 1.0f};

const float CorvaneColorScheme::signalAlpha_DEFAULT = 1.0f;
const float CorvaneColorScheme::backgroundAlpha_DEFAULT = 1.0f;
const float CorvaneColorScheme::ROUND_ROBIN_ALPHA_DEFAULT = 1.0f;

// Rows carry alpha as a fourth float, unlike the slots. Item 10 takes row 10 % 8 = 2, {1.0, 0.8,
// 0.1, 1.0}.
const float CorvaneColorScheme::ColorSet[ColorSetCount][4] = {
    {0.5f, 0.0f, 0.8f, 1.0f}, {1.0f, 0.2f, 0.8f, 1.0f}, {1.0f, 0.8f, 0.1f, 1.0f}, {0.0f, 0.9f, 0.4f, 1.0f},
    {0.4f, 0.4f, 1.0f, 1.0f}, {1.0f, 0.7f, 0.3f, 1.0f}, {0.4f, 0.8f, 0.0f, 1.0f}, {0.9f, 0.0f, 0.3f, 1.0f},
};

CorvaneColorScheme::CorvaneColorScheme()
{
    Defaults();
}

CorvaneColorScheme::CorvaneColorScheme(CorvaneColorScheme* source)
{
    // Match returns early on null, which would leave the float members uninitialised.
    if (source)
        Match(source);
    else
        Defaults();
}

// A memberwise copy would put the same array pointers in both hashes, and both destructors would
// free them. The copy starts with no extra colours instead.
CorvaneColorScheme::CorvaneColorScheme(const CorvaneColorScheme& other)
{
    // Match takes a non-const pointer but only reads through it.
    Match(const_cast<CorvaneColorScheme*>(&other));
}

CorvaneColorScheme& CorvaneColorScheme::operator=(const CorvaneColorScheme& other)
{
    Match(const_cast<CorvaneColorScheme*>(&other));
    return *this;
}

CorvaneColorScheme::~CorvaneColorScheme()
{
    // QHash destroys the pointers it stores, not the arrays behind them.
    RemoveAll();
}

// Slots and defaults are paired by name, so the order here is free. A slot added to the class
// needs a line here and an entry in both tables of Match, or it starts uninitialised or is missed
// by copies.
void CorvaneColorScheme::Defaults()
{
    SetColor(signal, signal_DEFAULT);
    SetColor(signalSelected, signalSelected_DEFAULT);
    SetColor(signalDisabled, signalDisabled_DEFAULT);
    SetColor(signalInvalidData, signalInvalidData_DEFAULT);
    SetColor(signalReaderLapped, signalReaderLapped_DEFAULT);
    SetColor(signalInvalidBinSize, signalInvalidBinSize_DEFAULT);
    SetColor(signalSkip, signalSkip_DEFAULT);
    SetColor(bg, bg_DEF);
    SetColor(bgAlt, bgAlt_DEF);
    SetColor(bgFocus, bgFocus_DEF);
    SetColor(bgHlght, bgHlght_DEF);
    SetColor(border, border_DEF);
    SetColor(borderDim, borderDim_DEF);
    SetColor(borderFocus, borderFocus_DEF);
    SetColor(borderHlght, borderHlght_DEF);
    SetColor(sweepArm, sweepArm_DEFAULT);
    SetColor(gridMajor, gridMajor_DEFAULT);
    SetColor(gridMinor, gridMinor_DEFAULT);
    SetColor(timeGrid, timeGrid_DEFAULT);
    SetColor(xAxes, xAxes_DEF);
    SetColor(xAxesTicks, xAxesTicks_DEF);
    SetColor(xAxesScale, xAxesScale_DEF);
    SetColor(yAxes, yAxes_DEF);
    SetColor(yAxesTicks, yAxesTicks_DEF);
    SetColor(yAxesScale, yAxesScale_DEF);
    SetColor(title, title_DEFAULT);
    SetColor(labels, labels_DEFAULT);
    SetColor(labelsSelected, labelsSelected_DEFAULT);
    SetColor(infoTxt, infoTxt_DEFAULT);
    SetColor(infoTxtSelected, infoTxtSelected_DEFAULT);
    SetColor(autoFit, autoFit_DEFAULT);
    SetColor(measureTool, measureTool_DEFAULT);
    signalAlpha = signalAlpha_DEFAULT;
    backgroundAlpha = backgroundAlpha_DEFAULT;
}

void CorvaneColorScheme::Match(CorvaneColorScheme* other)
{
    if (!other || other == this)
        return;
    float* const mine[] = {signal, signalSelected, signalDisabled, signalInvalidData, signalReaderLapped,
                           signalInvalidBinSize, signalSkip, bg, bgAlt, bgFocus, bgHlght, border, borderDim,
                           borderFocus, borderHlght, sweepArm, gridMajor, gridMinor, timeGrid, xAxes,
                           xAxesTicks, xAxesScale, yAxes, yAxesTicks, yAxesScale, title, labels,
                           labelsSelected, infoTxt, infoTxtSelected, autoFit, measureTool};
    // Must follow the order of mine, since the loop pairs entries by index: entry 7 is bg in both.
    // Swapped entries would still compile and exchange two colours.
    const float* const theirs[] = {
        other->signal, other->signalSelected, other->signalDisabled, other->signalInvalidData,
        other->signalReaderLapped, other->signalInvalidBinSize, other->signalSkip, other->bg, other->bgAlt,
        other->bgFocus, other->bgHlght, other->border, other->borderDim, other->borderFocus,
        other->borderHlght, other->sweepArm, other->gridMajor, other->gridMinor, other->timeGrid,
        other->xAxes, other->xAxesTicks, other->xAxesScale, other->yAxes, other->yAxesTicks,
        other->yAxesScale, other->title, other->labels, other->labelsSelected, other->infoTxt,
        other->infoTxtSelected, other->autoFit, other->measureTool};
    // Counts mine, which also bounds the loop; theirs must keep the same length, or the loop would
    // read past its end.
    static_assert(sizeof(mine) / sizeof(mine[0]) == 32, "32 slots");
    for (size_t i = 0; i < sizeof(mine) / sizeof(mine[0]); ++i)
        SetColor(mine[i], theirs[i]);
    signalAlpha = other->signalAlpha;
    backgroundAlpha = other->backgroundAlpha;
}

void CorvaneColorScheme::SetColor(float* slot, float r, float g, float b)
{
    if (!slot)
        return;
    slot[0] = r;
    slot[1] = g;
    slot[2] = b;
}

void CorvaneColorScheme::SetColor(float* destination, const float* source)
{
    if (!destination || !source)
        return;
    // memmove, unlike memcpy, allows source and destination to be the same slot or overlap. Three
    // floats are read, so the alpha of a four-float row is left behind.
    std::memmove(destination, source, 3 * sizeof(float));
}

// Returns true when the colour was stored. If a name holds red, adding blue with replace false
// returns false and keeps red; with replace true, red's array is freed and blue gets a new one.
bool CorvaneColorScheme::Add(QString name, const float* rgb, bool replace)
{
    if (!rgb)
        return false;
    // Copied first, so a caller may pass the very colour being replaced.
    float* color = new float[3]{rgb[0], rgb[1], rgb[2]};
    auto it = mExtraColors.find(name);
    if (it != mExtraColors.end()) {
        if (!replace) {
            delete[] color;
            return false;
        }
        delete[] it.value();
        mExtraColors.erase(it);
    }
    mExtraColors.insert(name, color);
    return true;
}

bool CorvaneColorScheme::Contains(QString name) const
{
    return mExtraColors.contains(name);
}

// Hands out the stored array, not a copy, so writing through it changes the colour. An unknown
// name gives null and adds no entry.
float* CorvaneColorScheme::Color(QString name) const
{
    return mExtraColors.value(name, nullptr);
}

bool CorvaneColorScheme::Remove(QString name)
{
    auto it = mExtraColors.find(name);
    if (it == mExtraColors.end())
        return false;
    // Freed before the erase, which drops the hash's pointer and invalidates the iterator.
    delete[] it.value();
    mExtraColors.erase(it);
    return true;
}

void CorvaneColorScheme::RemoveAll()
{
    for (float* color : qAsConst(mExtraColors))
        delete[] color;
    // Drops the freed pointers, so a second call frees nothing twice and new colours can be added.
    mExtraColors.clear();
}
