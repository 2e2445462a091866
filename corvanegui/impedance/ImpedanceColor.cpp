/*
 * Turns an impedance magnitude into a background and a text colour: instrument codes and the black
 * limit are settled first, then the ramp from green through yellow to red is worked out by
 * blending one channel at a time.
 */
#include "ImpedanceColor.h"

#include <cstring>

namespace ImpedanceColor {

namespace {

const QColor kBlue(0, 0, 255, kBackAlpha);
const QColor kBlack(0, 0, 0, kBackAlpha);
const QColor kWhiteText(255, 255, 255, 255);
const QColor kBlackText(0, 0, 0, 255);

// A blend factor scaled to 0..255 and truncated; false when it is not a
// number or (only through rounding) outside the channel range.
bool Channel(float fraction, int* out)
{
    const float scaled = fraction * 255.0f;
    if (!(scaled >= 0.0f && scaled <= 255.0f))
        return false;
    *out = int(scaled);
    return true;
}

} // namespace

float FromBits(quint32 bits)
{
    float value = 0.0f;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

bool ZoneColor(float v, float g, float y, float r, float k, QColor& back, QColor& text)
{
    // Must precede the black test: read as a plain number this code is about 3.4e38 and would
    // exceed k.
    if (IsTooLow(v)) {
        back = kBlue;
        text = kWhiteText;
        return true;
    }
    if (v > k || IsTooHigh(v)) {
        back = kBlack;
        text = kWhiteText;
        return true;
    }
    if (IsOpen(v)) {
        back = kBlue;
        text = kWhiteText;
        return true;
    }
    int red = 255;
    int green = 0;
    if (v >= r) {
        // solid red
    } else if (v <= g) {
        red = 0;
        green = 255;
    } else if (v < y) {
        // With g 0 and y 50, v 25 gives 0.5, so red is 127 beside full green.
        if (!Channel((v - g) / (y - g), &red))
            return false;
        green = 255;
    } else {
        int fall = 0;
        if (!Channel((v - y) / (r - y), &fall))
            return false;
        green = 255 - fall;
    }
    back = QColor(red, green, 0, kBackAlpha);
    text = kBlackText;
    return true;
}

} // namespace ImpedanceColor
