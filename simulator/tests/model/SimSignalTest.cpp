// The simulated signals are pure functions of recipe and time, so a
// recording can be checked sample by sample.
#include "SimSignal.h"
#include "SimWire.h"

#include <gtest/gtest.h>

#include <cmath>

using W = SimWire;

namespace {

SimWaveform Recipe()
{
    SimWaveform w;
    SimWaveform::Sine s;
    s.step = SimSignal::StepForHz(10);
    s.amplitude = 1000;
    w.sines.push_back(s);
    w.noise = 30;
    w.noiseKey = 1234;
    w.spikeInterval = 3000;
    w.spikeOffset = 100;
    w.spikeAmplitude = -900;
    w.spikeUnits = 3;
    return w;
}

} // namespace

TEST(SimSignal, SinesNoiseAndSpikes)
{
    const SimWaveform w = Recipe();
    // Quarter period of 10 Hz at 30 kHz: the sine's peak.
    EXPECT_NEAR(SimSignal::Sample(w, 750, true), 1000, 2);
    EXPECT_NEAR(SimSignal::Sample(w, 2250, true), -1000, 2);
    // Noise stays within its amplitude and repeats exactly.
    for (uint32_t t = 5000; t < 5100; ++t) {
        const int d = SimSignal::Sample(w, t, false) - SimSignal::Sample(w, t, true);
        EXPECT_LE(std::abs(d), 30) << t;
        EXPECT_EQ(SimSignal::Sample(w, t, false), SimSignal::Sample(w, t, false));
    }
    // Spikes start at offset + k * interval, units cycling 1, 2, 3.
    uint8_t unit = 0;
    EXPECT_TRUE(SimSignal::SpikeStart(w, 100, &unit));
    EXPECT_EQ(unit, 1);
    EXPECT_TRUE(SimSignal::SpikeStart(w, 6100, &unit));
    EXPECT_EQ(unit, 3);
    EXPECT_FALSE(SimSignal::SpikeStart(w, 101, &unit));
    EXPECT_FALSE(SimSignal::SpikeStart(w, 99, &unit));
    uint32_t next = 0;
    ASSERT_TRUE(SimSignal::NextSpike(w, 101, &next));
    EXPECT_EQ(next, 3100u);
    ASSERT_TRUE(SimSignal::NextSpike(w, 3100, &next));
    EXPECT_EQ(next, 3100u);
    ASSERT_TRUE(SimSignal::NextSpike(w, 0, &next));
    EXPECT_EQ(next, 100u);
    // The spike's trough shows in the continuous signal and in its event.
    int16_t wave[W::kSpikeSamples];
    SimSignal::SpikeWaveform(w, 3100, wave);
    EXPECT_EQ(wave[12], SimSignal::Sample(w, 3112, false));
    EXPECT_LT(wave[12] - SimSignal::Sample(w, 3112, true), -800);
}

TEST(SimSignal, DigitalEventsFollowTheirIndex)
{
    SimDigitalSchedule d;
    d.interval = 1000;
    d.offset = 500;
    uint32_t at = 0;
    ASSERT_TRUE(SimSignal::NextDigitalEvent(d, 0, &at));
    EXPECT_EQ(at, 500u);
    ASSERT_TRUE(SimSignal::NextDigitalEvent(d, 501, &at));
    EXPECT_EQ(at, 1500u);
    uint8_t b[16];
    // Event 0: the parallel port's first change: the word, no change bit.
    SimSignal::DigitalEvent(d, 500, b);
    EXPECT_EQ(b[0], 0x80);
    EXPECT_EQ(W::Get16(b, 2), 1);
    // Event 2: SMA 2 goes high, SMA 1 (event 1) stays high.
    SimSignal::DigitalEvent(d, 2500, b);
    EXPECT_EQ(b[0], 0x84);
    EXPECT_EQ(W::Get16(b, 4), 1);
    EXPECT_EQ(W::Get16(b, 6), 1);
    EXPECT_EQ(W::Get16(b, 8), 0);
    // Event 6: SMA 1 toggles back low; the parallel word counted event 5.
    SimSignal::DigitalEvent(d, 6500, b);
    EXPECT_EQ(b[0], 0x82);
    EXPECT_EQ(W::Get16(b, 4), 0);
    EXPECT_EQ(W::Get16(b, 2), 2);
}

TEST(SimSignal, DefaultRecipesDependOnSeedAndChannelOnly)
{
    const SimWaveform a = SimSignal::DefaultWaveform(7, 0x01020010);
    const SimWaveform b = SimSignal::DefaultWaveform(7, 0x01020010);
    const SimWaveform c = SimSignal::DefaultWaveform(8, 0x01020010);
    for (uint32_t t = 0; t < 3000; t += 37) {
        EXPECT_EQ(SimSignal::Sample(a, t, false), SimSignal::Sample(b, t, false));
    }
    int differ = 0;
    for (uint32_t t = 0; t < 3000; t += 37)
        differ += SimSignal::Sample(a, t, false) != SimSignal::Sample(c, t, false);
    EXPECT_GT(differ, 50);
    EXPECT_GT(a.spikeInterval, 0u);
}
