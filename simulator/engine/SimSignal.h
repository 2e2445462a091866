// The deterministic signals of the simulated front ends, as pure functions
// of a waveform recipe and the 32-bit processor time, so that anyone who
// knows the model can compute exactly what a stream carried at any tick:
// sines from a phase accumulator and a table, seeded noise from a hash of the
// time, spikes of a fixed shape at known times, and digital-input events
// whose content follows from their index.
#pragma once

#include "SimModel.h"
#include "SimSpikeRules.h"

#include <cstdint>
#include <vector>

class SimSignal
{
public:
    // Continuous sample in ADC bits; `lowpass` leaves out noise and spikes.
    static int16_t Sample(const SimWaveform& w, uint32_t t, bool lowpass);

    // True when a spike starts at t; its unit (1-based) goes to `unit`.
    static bool SpikeStart(const SimWaveform& w, uint32_t t, uint8_t* unit);
    // The first spike start at or after t (32-bit time); false when the
    // channel has no spike from t up to the clock's wrap.
    static bool NextSpike(const SimWaveform& w, uint32_t t, uint32_t* start);
    // The 52 samples of a spike event starting at t: the continuous signal
    // from t on.
    static void SpikeWaveform(const SimWaveform& w, uint32_t t, int16_t* out);

    // The spike starting at t as the processor sends it under `rules`: its
    // 52 samples and its unit. False when no spike starts at t or the
    // rules hold it back.
    static bool SpikeEvent(const SimWaveform& w, uint32_t t, const SimSpikeRules& rules, int16_t* wave,
                           uint8_t* unit);
    struct SentSpike
    {
        uint32_t time;
        uint8_t unit;
    };
    // Every spike sent with a start in [from, to), in time order.
    static std::vector<SentSpike> SentSpikes(const SimWaveform& w, uint32_t from, uint32_t to,
                                             const SimSpikeRules& rules);

    // The reason byte of a digital-input event, as a processor sends it:
    // bits 1 to 4 the SMA inputs that changed; bit 7 on every event, since
    // each one carries the parallel port's word. The port has no change bit
    // of its own, and bit 0 with bit 7 would mark a serial event.
    static constexpr uint8_t kDigitalSmaChanged[4] = {0x02, 0x04, 0x08, 0x10};
    static constexpr uint8_t kDigitalWordCarried = 0x80;

    // Digital-input events of a schedule: the first at or after t.
    static bool NextDigitalEvent(const SimDigitalSchedule& d, uint32_t t, uint32_t* at);
    // Bytes 12 to 27 of the digital-input packet of event time t (which must
    // be an event time): the reason byte, a reserved byte, the parallel port
    // word, the levels of the four SMA inputs and an unused word.
    static void DigitalEvent(const SimDigitalSchedule& d, uint32_t t, uint8_t* out16);

    // A plausible recipe for a channel the model gives none: derived from
    // the model seed and the channel's property GUID only.
    static SimWaveform DefaultWaveform(uint64_t seed, uint32_t guid);
    static uint32_t StepForHz(double hz);
    static uint64_t Mix(uint64_t x);
};
