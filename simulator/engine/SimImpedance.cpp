#include "SimImpedance.h"

#include "SimSignal.h"
#include "SimWire.h"

#include <cstring>
#include <iterator>

using W = SimWire;

bool SimImpedance::Records(const uint8_t* pkt, int size, int channels, std::vector<Record>* out, QString* reason)
{
    out->clear();
    if (size < 28) {
        *reason = QStringLiteral("the control property holds no records");
        return false;
    }
    const int words = std::min<int>(W::Get16(pkt, 18), (size - 28) / 2);
    if (words % kRecordWords) {
        *reason = QStringLiteral("%1 words are not whole records of %2").arg(words).arg(kRecordWords);
        return false;
    }
    for (int k = 0; k < words / kRecordWords; ++k) {
        const int o = 28 + 2 * kRecordWords * k;
        Record r;
        r.channel = W::Get16(pkt, o);
        r.frequency = W::Get16(pkt, o + 2);
        r.current = W::Get16(pkt, o + 4);
        r.cycles = W::Get16(pkt, o + 6);
        if (r.channel >= channels) {
            *reason = QStringLiteral("record %1 names channel %2 of %3").arg(k).arg(r.channel).arg(channels);
            return false;
        }
        if (r.frequency >= std::size(kFrequencyHz) || r.current >= std::size(kCurrentNa)) {
            *reason = QStringLiteral("record %1 names frequency code %2 and current code %3")
                          .arg(k).arg(r.frequency).arg(r.current);
            return false;
        }
        out->push_back(r);
    }
    return true;
}

uint64_t SimImpedance::Ticks(const Record& r, bool fast)
{
    if (fast)
        return 1;
    const uint64_t cycles = r.cycles ? r.cycles : 1;
    return cycles * W::kTicksPerSecond / uint64_t(kFrequencyHz[r.frequency]);
}

void SimImpedance::Result(uint64_t seed, uint32_t frontEndGuid, int channel, int channels, float* magnitude,
                          float* phase)
{
    // The special electrodes of the front end: distinct channels from one draw.
    const uint64_t fe = SimSignal::Mix(seed ^ (uint64_t(frontEndGuid) << 20) ^ 0x1A7EDA9CEULL);
    const int n = channels > 0 ? channels : 1;
    int special[2 + kOpenElectrodes];
    int count = 0;
    for (uint64_t h = fe; count < int(std::size(special)) && count < n; h = SimSignal::Mix(h)) {
        const int c = int(h % uint64_t(n));
        bool seen = false;
        for (int k = 0; k < count; ++k)
            seen = seen || special[k] == c;
        if (!seen)
            special[count++] = c;
    }
    auto code = [magnitude](uint32_t bits) { std::memcpy(magnitude, &bits, 4); };
    *phase = 0;
    if (count > 0 && channel == special[0])
        return code(kTooHigh);
    if (count > 1 && channel == special[1])
        return code(kTooLow);
    for (int k = 2; k < count; ++k)
        if (channel == special[k])
            return code(0);   // +0.0: open electrode
    const uint64_t h = SimSignal::Mix(fe ^ (uint64_t(channel) + 1) * 0x9E3779B97F4A7C15ULL);
    *magnitude = float(50000 + h % 950001);
    *phase = -40.0f - float((h >> 32) % 3501) / 100.0f;
}
