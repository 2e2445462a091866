// Synthetic stream data for the signal-access tests: a catalog fixture
// loaded with the small model (processor 1; module 0 with the heartbeat,
// module 2 with the 32-signal raw (30 kHz) and LFP (1 kHz) streams and 32
// one-signal spike streams), and a writer that fills its rings packet by
// packet in time order, as the cache server does, with data whose every
// sample and event is a function of time, so that tests can compute what
// any bin must hold by brute force.
#pragma once

#include "VexaCatalogFixture.h"

#include <memory>
#include <vector>

class SignalTestRings
{
public:
    static constexpr quint32 HeartbeatStream = 0x01000100;
    static constexpr quint32 RawStream = 0x01020100;  // 32 signals, period 1
    static constexpr quint32 LfpStream = 0x01020200;  // 32 signals, period 30
    static constexpr quint32 FirstSpikeStream = 0x01020300;
    static constexpr int SpikeStreams = 32;           // streams 3 to 34, one signal each
    static constexpr int Signals = 32;
    static constexpr quint32 HeartbeatPeriod = 150;
    static constexpr quint32 SpikeInterval = 1500;    // per spike stream

    static quint32 SpikeStream(int j) { return FirstSpikeStream + (quint32(j) << 8); }

    // Sample of signal i at time t; signal 0 is a sawtooth of period 60,000
    // ticks, the others seeded noise over the whole 16-bit range.
    static qint16 Sample(int signal, quint32 t);
    // The unit (1-3) of spike stream j's spike at t, or 0 when none.
    static quint8 SpikeUnit(int j, quint32 t);

    struct Bin
    {
        float min[Signals];
        float max[Signals];
    };
    // Minimum and maximum of every signal over [t, t + samples x period).
    static Bin ContinuousBin(quint32 t, quint32 samples, quint32 period);

    // Makes the fixture (a fresh prefix unless one is given) with the small
    // model; throws VexaException when it cannot.
    explicit SignalTestRings(const QString& prefix = QString());
    // The same over an edited small model (its streams unchanged).
    explicit SignalTestRings(const SimModel& model, const QString& prefix = QString());
    ~SignalTestRings();

    VexaCatalogFixture& Fixture() { return *mFixture; }

    // What WriteUntil writes.
    bool raw = true;
    bool lfp = false;
    bool spikes = true;
    bool heartbeat = true;

    // The next time to write.
    quint32 Next() const { return mNext; }
    void SetNext(quint32 t) { mNext = t; }
    // Writes every packet stamped in [Next(), t) in time order; the
    // processor clock follows. False when a ring refused a packet.
    bool WriteUntil(quint32 t);
    // Single packets, for tests that shape a ring themselves.
    bool WriteRaw(quint32 t);
    bool WriteSpike(int j, quint32 t, quint8 unit);
    // A spike of n given samples; its count field says `count` (n when
    // negative), as a malformed packet may.
    bool WriteSpike(int j, quint32 t, quint8 unit, const qint16* samples, int n, int count = -1);
    bool WriteHeartbeat(quint32 t);

private:
    std::unique_ptr<VexaCatalogFixture> mFixture;
    quint32 mNext = 0;
    quint16 mSpikeCounters[SpikeStreams] = {};
    quint16 mHeartbeatCounter = 0;
};
