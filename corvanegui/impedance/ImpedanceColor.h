// The impedance colour zones: the record of zone limits and switches that
// the impedance program owns and its views read, and the zone colour rule
// that turns a magnitude into a cell or disc colour. GUI thread only.
//
// Magnitudes are kOhms, except three instrument codes that pass through
// unchanged and are told by their bit pattern, never by value: +0.0 (open
// electrode), 0x7F7F0002 (too low to measure) and 0x7F7F0001 (too high).
#pragma once

#include "ImpedanceCodes.h"

#include <QColor>
#include <QtGlobal>

namespace ImpedanceColor {

using ImpedanceCodes::kOpenBits;
using ImpedanceCodes::kTooHighBits;
using ImpedanceCodes::kTooLowBits;

// Alpha of every zone background; text is opaque.
constexpr int kBackAlpha = 200;

using ImpedanceCodes::Bits;
using ImpedanceCodes::IsOpen;
using ImpedanceCodes::IsTooHigh;
using ImpedanceCodes::IsTooLow;
float FromBits(quint32 bits);

// One set of zone limits (kOhms; valid when green < yellow < red < black)
// and the two switches. Field order as stored.
struct ZoneSettings
{
    qint32 greenZone = 0;     // largest magnitude shown solid green
    qint32 redZone = 100;     // smallest magnitude shown solid red
    qint32 yellowZone = 50;   // magnitude shown solid yellow
    qint32 blackZone = 1000;  // magnitudes above it are black
    // Colour by these limits instead of each electrode's map limits.
    bool overrideColor = false;
    // Colour the results table's magnitude cells; the head map always colours.
    bool enableColorization = true;

    bool operator==(const ZoneSettings& o) const
    {
        return greenZone == o.greenZone && redZone == o.redZone && yellowZone == o.yellowZone &&
               blackZone == o.blackZone && overrideColor == o.overrideColor &&
               enableColorization == o.enableColorization;
    }
    bool operator!=(const ZoneSettings& o) const { return !(*this == o); }
};

// The owner's record: factory values, the last confirmed values (which the
// settings store) and the values in force, which every view colours by and
// the colour dialog edits live. Sets are always copied whole.
struct MapColorData
{
    ZoneSettings defaults;
    ZoneSettings saved;
    ZoneSettings current;
};

// The zone colour rule for magnitude v under limits g, y, r, k. Sets back
// (alpha 200) and text (opaque) and returns true; returns false, both left
// alone, when the blend between zones is not a number (a NaN magnitude, or
// limits such as "nan" or "inf" read from a map), which has no colour.
bool ZoneColor(float v, float g, float y, float r, float k, QColor& back, QColor& text);

} // namespace ImpedanceColor
