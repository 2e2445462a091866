// The change-counter rule between the one writer and any number of readers:
// a copy is refused while the writer holds the counter odd (a settled copy
// waits, bounded), and under a storm of rewrites no copy is ever torn.
#include "CacheTestSupport.h"
#include "VexaCatalogFixture.h"
#include "VexaModuleCatalog.h"
#include "VexaProp.h"
#include "VexaTestPackets.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <thread>
#include <vector>

namespace TP = VexaTestPackets;

namespace {

struct Fixture
{
    Fixture()
    {
        model = VexaCatalogFixture::Model(QStringLiteral("small"));
        EXPECT_TRUE(cache.LoadModel(*model));
        // The largest property of the front end: a 1,020-byte word array.
        id = model->Processor(1)->Module(1)->names.value(QStringLiteral("stim[0]"));
        guid = Guid(1, 1, id);
        original = model->Processor(1)->Module(1)->props[id];
    }
    // The stored packet with every byte from the value on set to k and the
    // time set to k, so a copy is whole exactly when it is uniform.
    QByteArray Pattern(quint32 k) const
    {
        QByteArray pkt = original;
        TP::Put8(pkt, 8, 1);
        TP::Put8(pkt, 9, 1);
        TP::Put16(pkt, 10, id);
        TP::Put32(pkt, 4, k);
        std::memset(pkt.data() + kVexaValueOffset, int(k & 0xFF), size_t(pkt.size() - kVexaValueOffset));
        return pkt;
    }
    static bool Whole(const unsigned char* buf, int bytes)
    {
        quint32 k;
        std::memcpy(&k, buf + 4, 4);
        for (int i = kVexaValueOffset; i < bytes; ++i)
            if (buf[i] != (k & 0xFF))
                return false;
        return true;
    }

    VexaCatalogFixture cache;
    SimModelPtr model;
    quint16 id = 0;
    quint32 guid = 0;
    QByteArray original;
};

} // namespace

TEST(VexaCacheCounterRule, CopyIsRefusedWhileTheWriterHoldsTheCounterOdd)
{
    Fixture f;
    ASSERT_EQ(f.original.size(), kVexaMaxPacketBytes);
    std::atomic<int> phase{0};
    std::thread writer([&] {
        f.cache.BeginRewrite(f.guid);
        phase = 1;
        while (phase.load() != 2)
            std::this_thread::yield();
        VexaModuleCatalog* mc = f.cache.ModuleW(1, 1);
        const QByteArray pkt = f.Pattern(7);
        std::memcpy(mc->PacketSHMEM(f.id), pkt.constData(), size_t(pkt.size()));
        f.cache.EndRewrite(f.guid);
        phase = 3;
    });
    QElapsedTimer timer;
    timer.start();
    while (phase.load() != 1 && timer.elapsed() < 5000)
        std::this_thread::yield();
    ASSERT_EQ(phase.load(), 1);

    unsigned char buf[kVexaMaxPacketBytes];
    std::memset(buf, 0xA5, sizeof buf);
    EXPECT_FALSE(f.cache.PropPkt(f.guid, buf));
    EXPECT_FALSE(f.cache.Prop(f.guid, buf));
    for (unsigned char b : buf)
        ASSERT_EQ(b, 0xA5) << "the buffer was touched";
    EXPECT_EQ(f.cache.PropChangeCount(f.guid) & 1u, 1u);

    // A wrapper, and the settled copy a request is built from, wait for the
    // rewrite to end and then hold the new value.
    std::unique_ptr<VexaProp> wrapper;
    unsigned char settled[kVexaMaxPacketBytes];
    bool gotSettled = false;
    std::thread waiter([&] { wrapper.reset(f.cache.PropWrapper(f.guid)); });
    std::thread requester([&] { gotSettled = f.cache.SettledPropPkt(f.guid, settled); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    phase = 2;
    writer.join();
    waiter.join();
    requester.join();
    ASSERT_TRUE(wrapper);
    EXPECT_TRUE(Fixture::Whole(reinterpret_cast<const unsigned char*>(wrapper->XConfigPacket()), 1020));
    EXPECT_EQ(wrapper->XConfigPacket()->header.time, 7u);
    ASSERT_TRUE(gotSettled);
    EXPECT_TRUE(Fixture::Whole(settled, 1020));
    EXPECT_EQ(reinterpret_cast<const VexaConfigPacket*>(settled)->header.time, 7u);

    ASSERT_TRUE(f.cache.PropPkt(f.guid, buf));
    EXPECT_TRUE(Fixture::Whole(buf, 1020));
    EXPECT_EQ(f.cache.PropChangeCount(f.guid), 2u);
}

TEST(VexaCacheCounterRule, AStalledWriterGivesNoValueAndNoHang)
{
    Fixture f;
    ASSERT_TRUE(f.cache.BeginRewrite(f.guid));
    unsigned char buf[kVexaMaxPacketBytes];
    EXPECT_FALSE(f.cache.PropPkt(f.guid, buf));
    QElapsedTimer timer;
    timer.start();
    std::unique_ptr<VexaProp> wrapper(f.cache.PropWrapper(f.guid));
    EXPECT_FALSE(wrapper);
    EXPECT_FALSE(f.cache.SettledPropPkt(f.guid, buf));
    EXPECT_GE(timer.elapsed(), 2 * VexaCache::RewriteStallMsec);
    EXPECT_LT(timer.elapsed(), 20 * VexaCache::RewriteStallMsec);
    ASSERT_TRUE(f.cache.EndRewrite(f.guid));
    EXPECT_TRUE(f.cache.PropPkt(f.guid, buf));
}

TEST(VexaCacheCounterRule, RewriteStormNeverYieldsATornCopy)
{
    Fixture f;
    constexpr int kReaders = 3;
    constexpr quint32 kRewrites = 20000;
    std::atomic<bool> done{false};
    std::atomic<long> copies{0}, refused{0}, torn{0}, wrappers{0};
    ASSERT_TRUE(f.cache.RewriteProperty(f.Pattern(256)));  // uniform from the start

    std::vector<std::thread> readers;
    for (int r = 0; r < kReaders; ++r) {
        readers.emplace_back([&, r] {
            unsigned char buf[kVexaMaxPacketBytes];
            QElapsedTimer timer;
            timer.start();
            long n = 0;
            while (!done.load() && timer.elapsed() < 60000) {
                if (r == 0 && (++n % 16) == 0) {
                    std::unique_ptr<VexaProp> w(f.cache.PropWrapper(f.guid));
                    if (w) {
                        ++wrappers;
                        if (!Fixture::Whole(reinterpret_cast<const unsigned char*>(w->XConfigPacket()), 1020))
                            ++torn;
                    }
                    continue;
                }
                if (f.cache.PropPkt(f.guid, buf)) {
                    ++copies;
                    if (!Fixture::Whole(buf, VexaPacketBytes(reinterpret_cast<VexaPacketHeader*>(buf))))
                        ++torn;
                } else {
                    ++refused;
                }
            }
        });
    }
    std::vector<QByteArray> patterns;
    for (quint32 k = 1; k <= 256; ++k)
        patterns.push_back(f.Pattern(k));
    // At least kRewrites, and on until the readers have had their share
    // (bounded in time).
    QElapsedTimer timer;
    timer.start();
    quint32 k = 0;
    bool ok = true;
    while (ok && (k < kRewrites || copies.load() < 1000 || wrappers.load() < 10) && timer.elapsed() < 30000) {
        ok = f.cache.RewriteProperty(patterns[k % patterns.size()]);
        ++k;
    }
    const qint64 writerMs = timer.elapsed();
    done = true;
    for (std::thread& t : readers)
        t.join();

    EXPECT_EQ(torn.load(), 0);
    EXPECT_GT(copies.load(), 0);
    EXPECT_GT(wrappers.load(), 0);
    EXPECT_TRUE(ok);
    EXPECT_EQ(f.cache.PropChangeCount(f.guid), 2 * k + 2);
    // For the record: the readers slowed the writer down by nothing it waits for.
    std::printf("rewrites %u in %lld ms; copies %ld, refused %ld, wrappers %ld\n", k,
                static_cast<long long>(writerMs), copies.load(), refused.load(), wrappers.load());
}
