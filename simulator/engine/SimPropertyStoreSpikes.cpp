// Spike channels of a processing module: mirrored thresholds and the
// auto-threshold trigger (the simulator's own rules, simulator/README.md).
#include "SimPropertyStore.h"

#include "SimSpikeRules.h"
#include "SimWire.h"

#include <algorithm>

using W = SimWire;

const SimSpikeChannelDef* SimPropertyStore::SpikeChannel(uint8_t proc, uint8_t mod, uint16_t id) const
{
    const SimProcessorDef* p = mModel ? mModel->Processor(proc) : nullptr;
    const SimModuleDef* m = p ? p->Module(mod) : nullptr;
    if (!m)
        return nullptr;
    for (const SimSpikeChannelDef& c : m->spikeChannels)
        if (id && (c.thresholdId == id || c.mirrorId == id || c.autoId == id || c.hoopId == id))
            return &c;
    return nullptr;
}

namespace {

// The packet of a channel's two thresholds, when it can hold both.
uint8_t* ThresholdPair(QByteArray& pkt)
{
    uint8_t* s = reinterpret_cast<uint8_t*>(pkt.data());
    return pkt.size() >= 40 && s[13] == W::FloatArray && W::Get16(s, 16) >= 2 ? s : nullptr;
}

void SetThresholds(uint8_t* s, float low, float high)
{
    const float lo = W::GetF32(s, 24), hi = W::GetF32(s, 28);
    W::PutF32(s, 32, std::min(std::max(low, lo), hi));
    W::PutF32(s, 36, std::min(std::max(high, lo), hi));
    W::Put16(s, 18, 2);
}

// The mirror of a threshold: its negative, and off for off.
float Opposite(float v, float off, float otherOff)
{
    return v == off ? otherOff : -v;
}

} // namespace

// Mirroring on: the threshold the request moved decides, the other becomes
// its negative (the low one decides when a request moves both).
void SimPropertyStore::MirrorThresholds(uint8_t proc, uint8_t mod, Props& props, uint16_t id,
                                        const QByteArray& before)
{
    const SimSpikeChannelDef* c = SpikeChannel(proc, mod, id);
    if (!c || c->thresholdId != id || !c->mirrorId || c->mirrorId >= props.size()
        || props[c->mirrorId].size() < 17 || props[c->mirrorId].at(16) == 0)
        return;
    uint8_t* s = ThresholdPair(props[id]);
    if (!s)
        return;
    const SimSpikeRules was = SimSpikeRules::FromProperties(before, QByteArray(), 1);
    const SimSpikeRules now = SimSpikeRules::FromProperties(props[id], QByteArray(), 1);
    if (now.low != was.low)
        SetThresholds(s, now.low, Opposite(now.low, now.lowOff, now.highOff));
    else if (now.high != was.high)
        SetThresholds(s, Opposite(now.high, now.highOff, now.lowOff), now.high);
}

// The auto-threshold trigger set: both thresholds at a fixed multiple of
// the channel's seeded noise, announced (the trigger is a pulse: it reads 0
// again afterwards).
void SimPropertyStore::FireAutoThreshold(uint8_t proc, uint8_t mod, Props& props, uint16_t id, uint64_t now,
                                         Change* c)
{
    const SimSpikeChannelDef* ch = SpikeChannel(proc, mod, id);
    if (!ch || ch->autoId != id || props[id].at(16) == 0 || ch->thresholdId >= props.size())
        return;
    if (uint8_t* s = ThresholdPair(props[ch->thresholdId])) {
        const int32_t noise = ch->source >= 0 ? mModel->waveforms[size_t(ch->source)].noise : 0;
        const float t = SimSpikeRules::kAutoThresholdNoiseMultiple * float(std::max(noise, 1)) * ch->factor;
        SetThresholds(s, -t, t);
        ++mDetectVersion;
        c->also.push_back(StampLocked(proc, mod, ch->thresholdId, now));
    }
}

