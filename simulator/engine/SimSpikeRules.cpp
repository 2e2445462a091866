/*
 * Turns two stored property packets into a rule set, then applies it to single spikes.
 * FromProperties copies what it needs, so the result does not depend on the packets afterwards.
 * Judge first tests the thresholds in uV and, for a spike that passes, takes the unit from Sort,
 * which compares raw ADC bits with the hoops.
 */
#include "SimSpikeRules.h"

#include "SimWire.h"

#include <algorithm>

using W = SimWire;

namespace {

// Value offsets of the two property types, from packet byte 16 on.
constexpr int kFloatArrayValues = 32;
constexpr int kHoopRecords = 24;
constexpr int kHoopBytes = 8;

} // namespace

SimSpikeRules SimSpikeRules::FromProperties(const QByteArray& thresholdPkt, const QByteArray& hoopPkt, float factor)
{
    SimSpikeRules r;
    r.factor = factor;
    const uint8_t* t = reinterpret_cast<const uint8_t*>(thresholdPkt.constData());
    if (thresholdPkt.size() >= kFloatArrayValues && t[13] == W::FloatArray) {
        r.thresholds = true;
        r.lowOff = W::GetF32(t, 24);
        r.highOff = W::GetF32(t, 28);
        // The smaller of the declared count and what the packet holds. A 36-byte packet declaring
        // 2 values yields only the low one; high then takes its limit, which means off.
        const int stored = std::min<int>(W::Get16(t, 18), (thresholdPkt.size() - kFloatArrayValues) / 4);
        r.low = stored >= 1 ? W::GetF32(t, kFloatArrayValues) : r.lowOff;
        r.high = stored >= 2 ? W::GetF32(t, kFloatArrayValues + 4) : r.highOff;
    }
    const uint8_t* h = reinterpret_cast<const uint8_t*>(hoopPkt.constData());
    if (hoopPkt.size() >= kHoopRecords && h[13] == W::HoopSortSetDesc) {
        r.units = W::Get16(h, 16);
        r.hoopsPerUnit = W::Get16(h, 18);
        r.sortFlags = W::Get32(h, 20);
        const int fit = (hoopPkt.size() - kHoopRecords) / kHoopBytes;
        const int n = std::min(r.units * r.hoopsPerUnit, fit);
        for (int k = 0; k < n; ++k) {
            const int o = kHoopRecords + kHoopBytes * k;
            r.hoops.push_back({W::Get16(h, o), W::Get16(h, o + 2), int16_t(W::Get16(h, o + 4)),
                               int16_t(W::Get16(h, o + 6))});
        }
    }
    return r;
}

// The lowest matching unit wins, and a unit without an enabled hoop claims nothing. The search
// stops at 255 because the result is one byte.
uint8_t SimSpikeRules::Sort(const int16_t* wave, int samples) const
{
    for (int u = 1; u <= units && u <= 255; ++u) {
        bool any = false, pass = true;
        for (int k = 0; k < hoopsPerUnit && pass; ++k) {
            const size_t i = size_t(u - 1) * size_t(hoopsPerUnit) + size_t(k);
            if (i >= hoops.size())
                break;   // records the packet does not hold are off
            const Hoop& hp = hoops[i];
            if (!hp.on)
                continue;
            any = true;
            // A hoop past the spike's last sample passes nothing.
            pass = hp.sample < samples && wave[hp.sample] >= hp.min && wave[hp.sample] <= hp.max;
        }
        if (any && pass)
            return uint8_t(u);
    }
    return 0;
}

bool SimSpikeRules::Judge(const int16_t* wave, int samples, uint8_t recipeUnit, uint8_t* unit) const
{
    if (thresholds) {
        const bool lo = LowInUse(), hi = HighInUse();
        bool crosses = false;
        for (int j = 0; j < samples && !crosses; ++j) {
            const float v = float(wave[j]) * factor;
            // At 0.25 uV per bit a low threshold of -50 uV is reached by samples of -200 or less.
            // With both thresholds off nothing crosses, so no spike goes out.
            crosses = (lo && v <= low) || (hi && v >= high);
        }
        if (!crosses)
            return false;
    }
    *unit = sortFlags ? Sort(wave, samples) : recipeUnit;
    return true;
}
