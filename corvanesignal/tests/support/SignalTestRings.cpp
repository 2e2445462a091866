/*
 * Fills the fixture's rings with packets whose contents follow from the time stamp, so expected
 * bins come from the same functions instead of being read back. WriteUntil steps mNext tick by
 * tick and sends whatever is due; each packet is laid out in a zeroed, aligned buffer, started by
 * Header and handed to the fixture. The single-packet writers leave mNext alone but share the
 * spike and heartbeat counters with WriteUntil.
 */
#include "SignalTestRings.h"

#include "VexaException.h"
#include "VexaPacket.h"

#include <QtEndian>

#include <algorithm>
#include <cstring>

namespace {

constexpr int kRawBytes = 76;     // 12 + 32 x 2
constexpr int kHeartbeatBytes = 12;
constexpr int kSpikeSamples = 52;

// The length goes out in 32-bit words, so bytes must be a multiple of 4 below 1024: 76 gives 19.
// The low byte of guid is dropped, and bytes 8 to 11 are left to the caller.
void Header(unsigned char* p, int bytes, quint32 guid, quint32 t)
{
    p[0] = quint8(bytes / 4);
    p[1] = quint8(guid >> 24);
    p[2] = quint8(guid >> 16);
    p[3] = quint8(guid >> 8);
    qToLittleEndian<quint32>(t, p + 4);
}

} // namespace

qint16 SignalTestRings::Sample(int signal, quint32 t)
{
    // Climbs from -15000 to 14999, holding each value for two ticks; t = 60000 gives -15000 again.
    if (signal == 0)
        return qint16(int((t % 60000u) / 2u) - 15000);
    quint32 h = t * 2654435761u ^ (quint32(signal) * 0x9E3779B9u);
    h ^= h >> 15;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    return qint16(h >> 16);
}

quint8 SignalTestRings::SpikeUnit(int j, quint32 t)
{
    // Offsets 97 ticks apart, so some spikes fall on bin boundaries and some
    // inside bins.
    const quint32 shifted = t + 97u * quint32(j);
    // Stream 1 first fires at t = 1403: 1403 + 97 = 1500, and 1 + 1 % 3 makes it unit 2.
    if (shifted % SpikeInterval != 0)
        return 0;
    return quint8(1 + (shifted / SpikeInterval) % 3);
}

SignalTestRings::Bin SignalTestRings::ContinuousBin(quint32 t, quint32 samples, quint32 period)
{
    Bin bin;
    for (int i = 0; i < Signals; ++i) {
        // Starting at the opposite extremes lets the first sample set both; with no samples the
        // bin stays inverted.
        qint16 lo = 32767, hi = -32768;
        for (quint32 k = 0; k < samples; ++k) {
            const qint16 v = Sample(i, t + k * period);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        bin.min[i] = lo;
        bin.max[i] = hi;
    }
    return bin;
}

SignalTestRings::SignalTestRings(const QString& prefix)
    : SignalTestRings(*VexaCatalogFixture::EditableModel(QStringLiteral("small")), prefix)
{
}

SignalTestRings::SignalTestRings(const SimModel& model, const QString& prefix)
{
    VexaCatalogFixture::Options options;
    options.prefix = prefix;
    mFixture = std::make_unique<VexaCatalogFixture>(options);
    QString error;
    if (!mFixture->LoadModel(model, &error))
        throw VexaException(QStringList{QStringLiteral("Cannot load the small model"), error},
                            QStringLiteral("SignalTestRings"));
}

SignalTestRings::~SignalTestRings() = default;

bool SignalTestRings::WriteRaw(quint32 t)
{
    alignas(4) unsigned char p[kRawBytes] = {};
    Header(p, kRawBytes, RawStream, t);
    // With a packet every tick, the low 16 bits of t act as a counter that wraps after 65535.
    qToLittleEndian<quint16>(quint16(t), p + 10);
    for (int i = 0; i < Signals; ++i)
        qToLittleEndian<qint16>(Sample(i, t), p + 12 + 2 * i);
    return mFixture->WriteData(reinterpret_cast<const VexaPacket*>(p));
}

bool SignalTestRings::WriteSpike(int j, quint32 t, quint8 unit)
{
    qint16 samples[kSpikeSamples];
    for (int k = 0; k < kSpikeSamples; ++k)
        samples[k] = Sample(j, t + quint32(k));
    return WriteSpike(j, t, unit, samples, kSpikeSamples);
}

bool SignalTestRings::WriteSpike(int j, quint32 t, quint8 unit, const qint16* samples, int n, int count)
{
    // Rounds up to whole words: n = 5 needs 26 bytes and gets 28, the last two staying zero.
    const int bytes = (16 + 2 * n + 3) / 4 * 4;
    if (n < 0 || bytes > kVexaMaxPacketBytes)
        return false;
    alignas(4) unsigned char p[kVexaMaxPacketBytes] = {};
    Header(p, bytes, SpikeStream(j), t);
    // Advanced before the write, so a packet the fixture refuses still uses up a number.
    qToLittleEndian<quint16>(++mSpikeCounters[j], p + 10);
    p[12] = unit;
    qToLittleEndian<quint16>(quint16(count < 0 ? n : count), p + 14);
    for (int k = 0; k < n; ++k)
        qToLittleEndian<qint16>(samples[k], p + 16 + 2 * k);
    return mFixture->WriteData(reinterpret_cast<const VexaPacket*>(p));
}

bool SignalTestRings::WriteHeartbeat(quint32 t)
{
    alignas(4) unsigned char p[kHeartbeatBytes] = {};
    Header(p, kHeartbeatBytes, HeartbeatStream, t);
    qToLittleEndian<quint16>(++mHeartbeatCounter, p + 10);
    return mFixture->WriteData(reinterpret_cast<const VexaPacket*>(p));
}

bool SignalTestRings::WriteUntil(quint32 t)
{
    bool ok = true;
    // Testing for inequality lets a run cross the 32-bit wrap; a t just behind mNext would go
    // nearly all the way round.
    for (; mNext != t; ++mNext) {
        const quint32 now = mNext;
        // The write stands left of && so that later packets still go out after a refusal.
        if (raw)
            ok = WriteRaw(now) && ok;
        if (lfp && now % 30 == 0) {
            alignas(4) unsigned char p[kRawBytes] = {};
            Header(p, kRawBytes, LfpStream, now);
            for (int i = 0; i < Signals; ++i)
                qToLittleEndian<qint16>(Sample(i, now), p + 12 + 2 * i);
            ok = mFixture->WriteData(reinterpret_cast<const VexaPacket*>(p)) && ok;
        }
        if (spikes) {
            for (int j = 0; j < SpikeStreams; ++j) {
                if (const quint8 unit = SpikeUnit(j, now))
                    ok = WriteSpike(j, now, unit) && ok;
            }
        }
        if (heartbeat && now % HeartbeatPeriod == 0)
            ok = WriteHeartbeat(now) && ok;
    }
    return ok;
}
