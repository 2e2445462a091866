/*
 * Evaluates waveform recipes and digital schedules directly for a given tick, without stepping
 * through earlier ones. The one shared state is a lookup table, built on first use and only read
 * afterwards, so calls may come in any order. Sample sums the parts of a signal; the spike
 * functions find start times by arithmetic, cut their samples from that same Sample and let
 * SimSpikeRules decide, so continuous and spike data agree.
 */
#include "SimSignal.h"

#include "SimWire.h"

#include <algorithm>
#include <cmath>

namespace {

// 4096 entries make a full turn. Sample indexes them with the top 12 bits of a 32-bit phase, so
// overflow of the phase simply starts the next turn.
constexpr int kSineBits = 12;

struct Tables
{
    int16_t sine[1 << kSineBits];
    int16_t spike[SimWire::kSpikeSamples];   // scaled by the (negative) spike amplitude

    Tables()
    {
        const double twoPi = 6.283185307179586;
        for (int i = 0; i < (1 << kSineBits); ++i)
            sine[i] = int16_t(std::lround(32767.0 * std::sin(twoPi * i / (1 << kSineBits))));
        // A biphasic extracellular spike: a sharp trough, then a slower peak.
        double w[SimWire::kSpikeSamples];
        double lo = 0;
        for (int j = 0; j < SimWire::kSpikeSamples; ++j) {
            const double a = (j - 12) / 2.5, b = (j - 21) / 5.0;
            w[j] = -std::exp(-a * a) + 0.35 * std::exp(-b * b);
            lo = std::min(lo, w[j]);
        }
        // lo is negative, so the division flips the shape: the trough becomes +32767 and the later
        // peak negative. A negative amplitude turns it upright again.
        for (int j = 0; j < SimWire::kSpikeSamples; ++j)
            spike[j] = int16_t(std::lround(32767.0 * w[j] / lo));   // +1 at the trough
    }
};

const Tables& T()
{
    static const Tables t;
    return t;
}

int16_t Clamp16(int64_t v)
{
    return int16_t(v < -32768 ? -32768 : (v > 32767 ? 32767 : v));
}

} // namespace

// Each step can be undone, so different inputs give different results. Without the added constant,
// 0 would map to 0.
uint64_t SimSignal::Mix(uint64_t x)
{
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// Phase advance per tick, with 2^32 as a full turn: a quarter of the tick rate gives 2^30, a sine
// that repeats every 4 ticks.
uint32_t SimSignal::StepForHz(double hz)
{
    return uint32_t(int64_t(std::llround(hz * 4294967296.0 / SimWire::kTicksPerSecond)));
}

int16_t SimSignal::Sample(const SimWaveform& w, uint32_t t, bool lowpass)
{
    const Tables& tab = T();
    int64_t v = w.dc;
    for (const SimWaveform::Sine& s : w.sines) {
        const uint32_t phase = s.phase + s.step * t;
        // The shift rounds down: amplitude 300 peaks at 299 and bottoms at -300.
        v += (int64_t(s.amplitude) * tab.sine[phase >> (32 - kSineBits)]) >> 15;
    }
    if (!lowpass) {
        if (w.noise > 0) {
            const uint64_t r = Mix(w.noiseKey ^ t) >> 32;
            // Scales the hash to 0..2*noise, then centres it: noise 25 gives whole values from -25
            // to 25.
            v += int64_t((r * uint64_t(2 * w.noise + 1)) >> 32) - w.noise;
        }
        if (w.spikeInterval && t >= w.spikeOffset) {
            const uint32_t since = t - w.spikeOffset;
            const uint32_t d = since % w.spikeInterval;
            if (d < uint32_t(SimWire::kSpikeSamples)) {
                // Units take turns from spike to spike, so spikeUnits must be at least 1 when an
                // interval is set. Unit 1 has the plain amplitude, unit 2 6/5 of it, unit 3 7/5.
                const uint32_t unit = (since / w.spikeInterval) % w.spikeUnits + 1;
                const int64_t amp = int64_t(w.spikeAmplitude) * (4 + unit) / 5;
                v += (amp * tab.spike[d]) >> 15;
            }
        }
    }
    return Clamp16(v);
}

bool SimSignal::SpikeStart(const SimWaveform& w, uint32_t t, uint8_t* unit)
{
    if (!w.spikeInterval || t < w.spikeOffset)
        return false;
    const uint32_t since = t - w.spikeOffset;
    if (since % w.spikeInterval)
        return false;
    if (unit)
        *unit = uint8_t((since / w.spikeInterval) % w.spikeUnits + 1);
    return true;
}

bool SimSignal::NextSpike(const SimWaveform& w, uint32_t t, uint32_t* start)
{
    if (!w.spikeInterval)
        return false;
    uint64_t s;
    if (t <= w.spikeOffset) {
        s = w.spikeOffset;
    } else {
        const uint64_t since = t - w.spikeOffset;
        // Rounds up to a whole interval, in 64 bits so that a start past the clock's wrap is seen
        // below. With offset 100 and interval 6000, t 101 gives 6100, and t 6100 gives itself.
        s = w.spikeOffset + (since + w.spikeInterval - 1) / w.spikeInterval * w.spikeInterval;
    }
    if (s > 0xFFFFFFFFULL)
        return false;
    *start = uint32_t(s);
    return true;
}

void SimSignal::SpikeWaveform(const SimWaveform& w, uint32_t t, int16_t* out)
{
    for (int j = 0; j < SimWire::kSpikeSamples; ++j)
        out[j] = Sample(w, t + uint32_t(j), false);
}

bool SimSignal::SpikeEvent(const SimWaveform& w, uint32_t t, const SimSpikeRules& rules, int16_t* wave,
                           uint8_t* unit)
{
    uint8_t recipeUnit = 0;
    if (!SpikeStart(w, t, &recipeUnit))
        return false;
    // A spike the rules hold back has still overwritten `wave`, while `unit` stays untouched.
    SpikeWaveform(w, t, wave);
    return rules.Judge(wave, SimWire::kSpikeSamples, recipeUnit, unit);
}

std::vector<SimSignal::SentSpike> SimSignal::SentSpikes(const SimWaveform& w, uint32_t from, uint32_t to,
                                                        const SimSpikeRules& rules)
{
    std::vector<SentSpike> out;
    int16_t wave[SimWire::kSpikeSamples];
    for (uint32_t t = from, at = 0; t < to && NextSpike(w, t, &at) && at < to; t = at + 1) {
        uint8_t unit = 0;
        if (SpikeEvent(w, at, rules, wave, &unit))
            out.push_back({at, unit});
        if (at == 0xFFFFFFFFu)
            break;
    }
    return out;
}

bool SimSignal::NextDigitalEvent(const SimDigitalSchedule& d, uint32_t t, uint32_t* at)
{
    if (!d.interval)
        return false;
    uint64_t s;
    if (t <= d.offset)
        s = d.offset;
    else
        s = d.offset + (uint64_t(t - d.offset) + d.interval - 1) / d.interval * d.interval;
    if (s > 0xFFFFFFFFULL)
        return false;
    *at = uint32_t(s);
    return true;
}

void SimSignal::DigitalEvent(const SimDigitalSchedule& d, uint32_t t, uint8_t* out)
{
    // Event k changes input k mod 5: 0 the parallel port (its word counts the
    // parallel events), 1 to 4 the SMA inputs (each toggles).
    const uint64_t k = d.interval ? (t - d.offset) / d.interval : 0;
    // Event 7 changes input 2 and carries port word 2. By then inputs 1 and 2 have toggled twice
    // (level 0), inputs 3 and 4 once (level 1).
    const int input = int(k % 5);
    std::memset(out, 0, 16);
    out[0] = uint8_t(kDigitalWordCarried | (input > 0 ? kDigitalSmaChanged[input - 1] : 0));
    SimWire::Put16(out, 2, uint16_t(k / 5 + 1));
    for (int s = 1; s <= 4; ++s) {
        const uint64_t toggles = k >= uint64_t(s) ? (k - s) / 5 + 1 : 0;
        SimWire::Put16(out, 2 + 2 * s, uint16_t(toggles & 1));
    }
}

SimWaveform SimSignal::DefaultWaveform(uint64_t seed, uint32_t guid)
{
    const uint64_t h = Mix(seed ^ (uint64_t(guid) * 0x9E3779B97F4A7C15ULL));
    SimWaveform w;
    SimWaveform::Sine slow;
    slow.step = StepForHz(3 + double(h % 29));
    slow.phase = uint32_t(h >> 12);
    slow.amplitude = 300 + int32_t((h >> 8) % 400);
    SimWaveform::Sine fast;
    fast.step = StepForHz(80 + double((h >> 16) % 200));
    fast.phase = uint32_t(h >> 20);
    fast.amplitude = 40;
    w.sines = {slow, fast};
    w.noise = 25;
    w.spikeInterval = 6000 + uint32_t((h >> 24) % 9000);
    // Less than one interval, so the first spike falls within the first period.
    w.spikeOffset = uint32_t((h >> 40) % w.spikeInterval);
    // The trough stands at least 400 bits below anything the sines and the
    // noise reach, so every spike shows and one low threshold passes them all.
    w.spikeAmplitude = -(slow.amplitude + fast.amplitude + w.noise + 400 + int32_t((h >> 32) % 600));
    w.spikeUnits = uint8_t(1 + (h >> 48) % 3);
    w.noiseKey = Mix(h);
    return w;
}
