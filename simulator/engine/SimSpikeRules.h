// How the processor decides which seeded spikes of one channel go out and
// with which unit: its two thresholds and its hoop set, read from the
// property packets as stored. A spike goes out when one of its samples
// reaches a threshold in use (low: at or below it; high: at or above it; a
// threshold at its limit is off). With the hoop set's flags non-zero the
// unit is the first one whose enabled hoops all pass the spike, else 0;
// with flags 0 the recipe's unit stays. Without a threshold property every
// spike goes out, as before thresholds existed.
#pragma once

#include <QByteArray>

#include <cstdint>
#include <vector>

struct SimSpikeRules
{
    // The auto-threshold trigger sets both thresholds to this many times
    // the channel's seeded noise amplitude (low negative, high positive).
    static constexpr float kAutoThresholdNoiseMultiple = 5.0f;

    struct Hoop
    {
        uint16_t on = 0;
        uint16_t sample = 0;   // index of the spike sample tested
        int16_t min = 0, max = 0;   // ADC bits
    };

    bool thresholds = false;   // false: no threshold property, every spike goes out
    float low = 0, high = 0;   // uV
    float lowOff = 0, highOff = 0;   // the property's "Minimum" and "Maximum"
    float factor = 0.25f;      // uV per ADC bit
    uint32_t sortFlags = 0;
    int units = 0, hoopsPerUnit = 0;
    std::vector<Hoop> hoops;   // unit after unit; only the records the packet holds

    // Either packet may be empty (no such property). Nothing is read past
    // a packet's end or its stored length.
    static SimSpikeRules FromProperties(const QByteArray& thresholdPkt, const QByteArray& hoopPkt, float factor);

    bool LowInUse() const { return thresholds && low != lowOff; }
    bool HighInUse() const { return thresholds && high != highOff; }

    // Whether a spike of these samples goes out; `unit` receives its unit
    // (`recipeUnit` while sorting is off).
    bool Judge(const int16_t* wave, int samples, uint8_t recipeUnit, uint8_t* unit) const;
    // The unit the hoops give a spike: 0 when no unit claims it.
    uint8_t Sort(const int16_t* wave, int samples) const;
};
