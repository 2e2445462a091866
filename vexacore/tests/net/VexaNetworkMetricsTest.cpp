/*
 * Feeds hand-made packets to a fresh VexaNetworkMetrics in each test and reads its counters,
 * tables and rates directly. Counting calls add to totals and to tables keyed by stream or
 * processor, and UpdateRates turns the bytes gained since the last update into Mbit/s. A reset is
 * asked for with Request and carried out by HandleResetReqs. Clocks, byte totals and rates are
 * also written by hand, so that no test has to wait.
 */
#include "NetTestSupport.h"
#include "VexaGlobals.h"
#include "VexaNetworkMetrics.h"

#include <gtest/gtest.h>

#include <cmath>

using NetTest::Packet;

namespace {

VexaPacket* P(QByteArray& bytes) { return reinterpret_cast<VexaPacket*>(bytes.data()); }

// Over UDP, packets from this computer's own address are left out, so a test that expects a count
// needs some other sender.
const quint32 kSender = 0x7F000081u;  // 127.0.0.129: on the loopback subnet, not this computer's address

} // namespace

TEST(VexaNetworkMetrics, CountsInByStreamByte)
{
    VexaNetworkMetrics m;
    // Packet takes the size in 32-bit words and then the stream byte: 20 words are the 80 bytes
    // expected below, and stream 3 makes it data.
    QByteArray data = Packet(20, 3);
    m.CountVexaIn(P(data), Vexa::IP4ModeUdp, kSender, 2046);
    EXPECT_EQ(m.mDataPktsIn.load(), 1u);
    EXPECT_EQ(m.mDataBytesIn.load(), 80u);
    // The stream number sits in bits 8 to 15 and the lowest byte stays 0, giving 0x01020300. The 1
    // and 2 above it come from Packet itself.
    const quint32 key = 1u << 24 | 2u << 16 | 3u << 8;
    EXPECT_EQ(VexaNetworkMetrics::StreamKey(P(data)), key);
    EXPECT_EQ(m.mStreamBytesIn.value(key), 80u);

    QByteArray cfg = Packet(20, 0);
    m.CountVexaIn(P(cfg), Vexa::IP4ModeUdp, kSender, 2046);
    EXPECT_EQ(m.mCfgPktsIn.load(), 1u);
    EXPECT_EQ(m.mCfgBytesIn.load(), 80u);
    EXPECT_EQ(m.mDataPktsIn.load(), 1u);
    EXPECT_EQ(m.mStreamBytesIn.size(), 1);

    // Stream 255 is a config packet on the wire but counts as data here.
    QByteArray s255 = Packet(20, 255);
    m.CountVexaIn(P(s255), Vexa::IP4ModeUdp, kSender, 2046);
    EXPECT_EQ(m.mDataPktsIn.load(), 2u);
    EXPECT_EQ(m.mStreamBytesIn.value(1u << 24 | 2u << 16 | 255u << 8), 80u);

    m.CountVexaIn(nullptr, Vexa::IP4ModeUdp, kSender, 2046);
    EXPECT_EQ(m.mDataPktsIn.load() + m.mCfgPktsIn.load(), 3u);
}

TEST(VexaNetworkMetrics, OwnUdpTrafficIsNotCounted)
{
    VexaNetworkMetrics m;
    QByteArray cfg = Packet(4, 0);
    // 127.0.0.1 is this computer: its own packets coming back are not counted...
    m.CountVexaIn(P(cfg), Vexa::IP4ModeUdp, Vexa::LocalhostIP4, 2046);
    EXPECT_EQ(m.mCfgPktsIn.load(), 0u);
    // ...except over TCP, where nothing comes back by itself.
    m.CountVexaIn(P(cfg), Vexa::IP4ModeTcp, Vexa::LocalhostIP4, 2047);
    EXPECT_EQ(m.mCfgPktsIn.load(), 1u);
}

TEST(VexaNetworkMetrics, CountsOutAndErrors)
{
    VexaNetworkMetrics m;
    QByteArray cfg = Packet(5, 0);
    QByteArray data = Packet(6, 9);
    m.CountVexaOut(P(cfg), nullptr);
    m.CountVexaOut(P(data), nullptr);
    m.CountVexaOut(nullptr, nullptr);
    m.CountVexaOutErr(P(cfg), nullptr);
    m.CountVexaOutErr(nullptr, nullptr);
    // Unlike the null packets above, zero arguments here still count as one event each.
    m.CountUdpOut(0, 0);
    m.CountUdpDrop(0, 0);
    EXPECT_EQ(m.mCfgPktsOut.load(), 1u);
    EXPECT_EQ(m.mCfgBytesOut.load(), 20u);
    EXPECT_EQ(m.mDataPktsOut.load(), 1u);
    EXPECT_EQ(m.mDataBytesOut.load(), 24u);
    EXPECT_EQ(m.mOutErrors.load(), 1u);
    EXPECT_EQ(m.mUdpOut.load(), 1u);
    EXPECT_EQ(m.mUdpDrops.load(), 1u);
}

TEST(VexaNetworkMetrics, PerKeyCounts)
{
    VexaNetworkMetrics m;
    m.CountProcReset(5);
    m.CountProcReset(5);
    EXPECT_EQ(m.mProcResets.load(), 2u);
    EXPECT_EQ(m.mProcResetsByProc.value(5), 2u);

    const quint32 key = 0x01020300u;
    m.CountVexaDrop(key, 3);
    m.CountVexaDrop(key, 2);
    EXPECT_EQ(m.mDropsByStream.value(key), 5u);
    EXPECT_EQ(m.mDrops.load(), 5u);

    m.CountStreamEnable(key);
    EXPECT_EQ(m.mStreamEnables.load(), 1u);
    EXPECT_EQ(m.mStreamEnablesByKey.value(key), 1u);

    // A stream past 4 GiB keeps counting.
    m.CountVexaStreamIn(key, quint64(1) << 32);
    // This packet's own key is 0x01020300 as well, so its 80 bytes land on the same entry, giving
    // 4294967376. A 32-bit counter would have wrapped to 80.
    QByteArray data = Packet(20, 3);
    m.CountVexaIn(P(data), Vexa::IP4ModeTcp, kSender, 2047);
    EXPECT_EQ(m.mStreamBytesIn.value(key), (quint64(1) << 32) + 80u);
}

TEST(VexaNetworkMetrics, RatesOverTheInterval)
{
    VexaNetworkMetrics m;
    const int day = 86400000;
    // One second ago on the metrics' own clock (it has just started, so the
    // last update lies "before midnight" and the day wraps).
    ASSERT_LT(m.ClockMs(), 1000);
    const quint32 key = 0x01020300u;
    // With the clock at 5 ms this stores 86399005; the difference to now is negative, and adding
    // one day brings it to 1000 ms. From a clock of 1000 ms on, the sum would no longer be a time
    // of day, hence the check above.
    m.mLastInRateTime = quint32(m.ClockMs() + day - 1000);
    m.mLastOutRateTime = m.mLastInRateTime;
    // 1250000 bytes times 8 bits over one second are 10 Mbit/s, and 125000 are 1. The tolerance of
    // 2 percent covers the few milliseconds that pass before the update.
    m.mDataBytesIn = 1250000;
    m.mStreamBytesIn[key] = 1250000;
    m.mCfgBytesOut = 125000;
    m.UpdateRates();
    EXPECT_NEAR(m.mDataInMbps.load(), 10.0, 0.2);
    EXPECT_NEAR(m.mStreamMbpsIn.value(key), 10.0, 0.2);
    EXPECT_NEAR(m.mCfgOutMbps.load(), 1.0, 0.02);
    EXPECT_EQ(m.mPrevDataBytesIn, 1250000u);
    EXPECT_EQ(m.mPrevStreamBytesIn.value(key), 1250000u);
    // Readers on other threads see the published copy.
    EXPECT_EQ(m.StreamMbpsInCopy().value(key), m.mStreamMbpsIn.value(key));
    EXPECT_EQ(m.StreamBytesInCopy().value(key), 1250000u);

    // A second update within the same millisecond divides by nothing: the
    // rates stay finite.
    m.mLastInRateTime = quint32(m.ClockMs());
    m.mLastOutRateTime = m.mLastInRateTime;
    // The incoming side now has 1250000 new bytes over possibly 0 ms, where a plain division gives
    // infinity; the outgoing side has none, where it gives NaN.
    m.mDataBytesIn = 2500000;
    m.UpdateRates();
    EXPECT_TRUE(std::isfinite(m.mDataInMbps.load()));
    EXPECT_TRUE(std::isfinite(m.mCfgOutMbps.load()));
}

TEST(VexaNetworkMetrics, ResetRequestsAreCarriedOutOnce)
{
    VexaNetworkMetrics m;
    QByteArray data = Packet(20, 3);
    QByteArray cfg = Packet(20, 0);
    m.CountVexaIn(P(data), Vexa::IP4ModeTcp, kSender, 2047);
    m.CountVexaIn(P(cfg), Vexa::IP4ModeTcp, kSender, 2047);
    m.CountVexaDrop(7, 4);
    // Three requests before one handling lead to one reset, yet all three are marked as handled,
    // so none is left over to wipe later counts.
    for (int i = 0; i < 3; ++i)
        m.mResetDataIn.Request();
    m.mResetDrops.Request();
    m.HandleResetReqs();
    EXPECT_EQ(m.mDataPktsIn.load(), 0u);
    EXPECT_EQ(m.mDataBytesIn.load(), 0u);
    EXPECT_EQ(m.mCfgPktsIn.load(), 1u) << "other groups untouched";
    EXPECT_EQ(m.mResetDataIn.mHandled.load(), 3u);
    EXPECT_EQ(m.mDrops.load(), 0u);
    EXPECT_TRUE(m.mDropsByStream.isEmpty());
    EXPECT_TRUE(m.DropsByStreamCopy().isEmpty());
    // The per-stream bytes are not part of any reset.
    EXPECT_EQ(m.mStreamBytesIn.value(VexaNetworkMetrics::StreamKey(P(data))), 80u);

    // Nothing new asked: counting resumes and stays.
    m.CountVexaIn(P(data), Vexa::IP4ModeTcp, kSender, 2047);
    m.HandleResetReqs();
    EXPECT_EQ(m.mDataPktsIn.load(), 1u);
}

TEST(VexaNetworkMetrics, ClearLeavesStreamTablesAndRates)
{
    VexaNetworkMetrics m;
    QByteArray data = Packet(20, 3);
    m.CountVexaIn(P(data), Vexa::IP4ModeTcp, kSender, 2047);
    // 4.5 and 2.0 are exact in binary, so the untouched values can be compared for equality.
    m.mDataInMbps = 4.5f;
    m.mStreamMbpsIn[1] = 2.0f;
    m.CountProcReset(2);
    m.Clear();
    EXPECT_EQ(m.mDataPktsIn.load(), 0u);
    EXPECT_EQ(m.mProcResets.load(), 0u);
    EXPECT_TRUE(m.mProcResetsByProc.isEmpty());
    EXPECT_EQ(m.mStreamBytesIn.size(), 1);
    EXPECT_EQ(m.mStreamMbpsIn.value(1), 2.0f);
    EXPECT_EQ(m.mDataInMbps.load(), 4.5f);
}
