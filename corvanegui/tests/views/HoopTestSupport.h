// The spike views' neighbours in their tests: the small model whose
// processing module carries the threshold blocks and a hoop-set block of
// 6 units of 4 hoops for each spike channel, the instrument's side of a
// hoop change (the acknowledged packet written into the catalog), spikes of
// chosen samples fed to a spike signal's feed, and a GL host that sets up
// the alpha test as the multi-view panel does.
//
// Geometry used by the tests: a spike view of 520 x 402 pixels with a half
// range of 200 uV shows one microvolt a pixel; at 0.25 uV a bit a pixel is
// 4 bits, y (upward) stands at 4 (y - 201) bits and x at sample x / 10.
#pragma once

#include "EventSignalView.h"
#include "ThresholdTestSupport.h"
#include "VexaSignalExtractor.h"
#include "VexaSignalFeed.h"

#include <QtEndian>

#include <vector>

namespace SignalViewTest {

constexpr const char* kHoopBlock = "Spike Hoop Set Descriptor Block";
constexpr float kMicrovoltsPerBit = 0.25f;
constexpr int kUnits = 6;
constexpr int kHoopsPerUnit = 4;

// Packet bytes of the hoop-set descriptor.
constexpr int kUnitCountAt = 16;
constexpr int kHoopCountAt = 18;
constexpr int kFlagsAt = 20;
constexpr int kHoopsAt = 24;

struct HoopRecord
{
    int unit; // from 1
    int hoop; // from 0
    quint16 on, sample;
    qint16 min, max;
};

// The threshold model with a hoop-set block of its own (sorting `flags`,
// the records listed) in place of any the model has.
inline std::shared_ptr<SimModel> HoopModel(int flags = 1, const std::vector<HoopRecord>& hoops = {})
{
    return ThresholdModel([&](QJsonArray& blocks) {
        RemoveBlock(blocks, kHoopBlock);
        QJsonArray list;
        for (int i = 0; i < kUnits * kHoopsPerUnit; ++i)
            list.append(QJsonArray{0, 0, 0, 0});
        for (const HoopRecord& h : hoops)
            list[(h.unit - 1) * kHoopsPerUnit + h.hoop] = QJsonArray{h.on, h.sample, h.min, h.max};
        blocks.append(SpikeBlock(kHoopBlock, "HoopSortSetDesc", "hoops",
                                 {{"maxUnits", kUnits}, {"maxHoops", kHoopsPerUnit}, {"units", kUnits},
                                  {"hoops", kHoopsPerUnit}, {"flags", flags}, {"hoopList", list}}));
    });
}

// The descriptor packet of channel j as the cache holds it.
inline QByteArray HoopPacket(VexaCache& cache, int j)
{
    const quint32 guid = BlockGUID(cache, kHoopBlock, j);
    quint8 buf[1024] = {};
    if (!guid || !cache.PropPkt(guid, buf))
        return QByteArray();
    return QByteArray(reinterpret_cast<const char*>(buf), buf[0] * 4);
}

inline HoopRecord HoopAt(const QByteArray& pkt, int unit, int hoop)
{
    const int at = kHoopsAt + 8 * ((unit - 1) * kHoopsPerUnit + hoop);
    const auto* p = reinterpret_cast<const uchar*>(pkt.constData()) + at;
    return HoopRecord{unit, hoop, qFromLittleEndian<quint16>(p), qFromLittleEndian<quint16>(p + 2),
                      qFromLittleEndian<qint16>(p + 4), qFromLittleEndian<qint16>(p + 6)};
}

inline void PutHoop(QByteArray& pkt, const HoopRecord& h)
{
    auto* p = reinterpret_cast<uchar*>(pkt.data()) + kHoopsAt + 8 * ((h.unit - 1) * kHoopsPerUnit + h.hoop);
    qToLittleEndian<quint16>(h.on, p);
    qToLittleEndian<quint16>(h.sample, p + 2);
    qToLittleEndian<qint16>(h.min, p + 4);
    qToLittleEndian<qint16>(h.max, p + 6);
}

inline quint32 HoopFlags(const QByteArray& pkt)
{
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(pkt.constData()) + kFlagsAt);
}

// The instrument acknowledges (or makes) a descriptor of channel j: the
// cache holds the packet, its change counter moved.
inline bool InstrumentSetsHoops(VexaCatalogFixture& cache, int j, const QByteArray& pkt)
{
    return BlockGUID(cache, kHoopBlock, j) != 0 && cache.RewriteProperty(pkt);
}

// Spikes for a spike signal's feed: packets written into the fixture's
// ring, then a heartbeat far enough on for the monitor to extract them.
class SpikeWriter
{
public:
    explicit SpikeWriter(Signals& sig) : mSig(sig)
    {
        mSig.Rings().raw = false;
        mSig.Rings().spikes = false;
        mNext = std::max(mSig.Rings().Next(), quint32(1000));
    }

    // A feed of spike channel j that sees the spikes added from now on
    // (the first passes of a new extractor only sync and gate).
    VexaSignalFeed* NewFeed(int j)
    {
        VexaSignalFeed* feed = mSig.Feed(SpikeSignal(j));
        Deliver();
        Deliver();
        return feed;
    }
    void Add(int j, quint8 unit, const std::vector<qint16>& samples, int count = -1)
    {
        mSig.Rings().WriteSpike(j, mNext, unit, samples.data(), int(samples.size()), count);
        mNext += 2;
    }
    // Makes what was added readable from the feeds.
    bool Deliver()
    {
        mNext += VexaSignalExtractor::LatencyTicks + 1;
        const bool ok = mSig.Rings().WriteHeartbeat(mNext) && mSig.Monitor().Update(false);
        mSig.Rings().SetNext(mNext + 1);
        return ok;
    }

private:
    Signals& mSig;
    quint32 mNext;
};

// A spike of 52 samples at one value, with some samples changed.
inline std::vector<qint16> Flat(qint16 value, std::initializer_list<std::pair<int, qint16>> at = {})
{
    std::vector<qint16> s(52, value);
    for (const auto& p : at)
        s[size_t(p.first)] = p.second;
    return s;
}

// The GL host with the alpha test of the multi-view panel: fragments below
// alpha 0.5 (the joints between spikes) are discarded.
class PanelHost : public TestHost
{
public:
    using TestHost::TestHost;
    void initializeGL() override
    {
        TestHost::initializeGL();
        glAlphaFunc(GL_GEQUAL, 0.5f);
        glEnable(GL_ALPHA_TEST);
    }
};

} // namespace SignalViewTest
