// Shared memory between real processes: a second process attaches to the
// master catalog read-only and reads the same bytes; a writer process and
// this (reader) process exchange a million packets through a ring.
#include "RingTestSupport.h"
#include "TestUtil.h"
#include "VexaCache.h"
#include "VexaMasterCatalog.h"

#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QThread>
#include <QUuid>
#include <gtest/gtest.h>

#include <ostream>

#include <cstring>
#include <memory>

using namespace RingTest;

namespace {

struct SegmentOwner
{
    explicit SegmentOwner(QSharedMemory* s) : segment(s) {}
    ~SegmentOwner()
    {
        if (segment) {
            VexaCache::DetachShmem(segment);
            delete segment;
        }
    }
    QSharedMemory* segment;
};

QStringList RunPeer(const QStringList& args, int timeoutMs, int* exitCode)
{
    QProcess peer;
    peer.setProcessChannelMode(QProcess::SeparateChannels);
    peer.start(TestUtil::BinPath(QStringLiteral("vexashm_peer")), args);
    if (!peer.waitForFinished(timeoutMs)) {
        peer.kill();
        peer.waitForFinished(5000);
        *exitCode = -1;
        return {};
    }
    *exitCode = peer.exitStatus() == QProcess::NormalExit ? peer.exitCode() : -2;
    return QString::fromLatin1(peer.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

TEST(VexaShmemProcesses, MasterCatalogIsReadByAnotherProcess)
{
    const QString key = VexaCache::MasterShmemKEY(QUuid::createUuid().toString());
    const quint32 ring = VexaMasterCatalog::DefaultRingBytes;
    SegmentOwner owner(VexaCache::CreateShmem(key, VexaMasterCatalog::SizeFor(ring),
                                              QSharedMemory::ReadWrite));
    ASSERT_TRUE(owner.segment);
    EXPECT_EQ(owner.segment->size(), 5128424);

    auto* master = static_cast<VexaMasterCatalog*>(owner.segment->data());
    master->InitRings(ring);
    master->serverRunState = VexaMasterCatalog::ServerCreated;
    master->operatorId = 150;
    master->streamBufferTimeMs = VexaMasterCatalog::DefaultStreamBufferMs;
    master->serverHeartbeat = 0x1122334455667788ull;
    std::strcpy(master->fileSaverPrefix, "{saver}");
    for (int p = 0; p < 255; ++p) {
        master->procClocks[p] = quint32(p * 1000 + 7);
        master->procClockWallTimes[p] = 1700000000000ll + p;
        master->procRunStates[p] = quint8(p % 9);
    }
    // Enough application requests to go round ring 2 more than once.
    QRandomGenerator rng(5);
    for (quint32 seq = 0; seq < 12000; ++seq) {
        const auto pkt = SequencedPacket(seq, 4 * rng.bounded(6, 256), seq);
        ASSERT_TRUE(master->RingEntry(VexaMasterCatalog::RingAppRequests)
                        ->WritePacket(reinterpret_cast<const VexaPacket*>(pkt.data())));
    }
    ASSERT_GE(master->RingEntry(VexaMasterCatalog::RingAppRequests)->wrapTail, 0);

    const QByteArray bytes(static_cast<const char*>(owner.segment->constData()),
                           owner.segment->size());
    const QByteArray hash = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();

    int code = 0;
    const QStringList out = RunPeer({QStringLiteral("dump"), key}, 60000, &code);
    ASSERT_EQ(code, 0);
    ASSERT_EQ(out.size(), 2);
    EXPECT_EQ(out[0], QStringLiteral("5128424 ") + QString::fromLatin1(hash));

    // The same packets through a reader here.
    VexaReader reader(master->RingEntry(VexaMasterCatalog::RingAppRequests), master);
    ASSERT_TRUE(reader.SeekEarliest(true));
    QCryptographicHash packets(QCryptographicHash::Sha256);
    int count = 0;
    unsigned char buf[kVexaMaxPacketBytes];
    while (unsigned size = reader.ReadNextPkt(buf)) {
        ASSERT_NE(size, 0xFFFFFFFFu);
        quint32 seq;
        ASSERT_TRUE(PacketIntact(buf, &seq));
        packets.addData(reinterpret_cast<const char*>(buf), int(size));
        ++count;
    }
    EXPECT_GT(count, 0);
    EXPECT_EQ(out[1], QString::number(count) + ' ' + QString::fromLatin1(packets.result().toHex()));
}

struct ExchangeRow
{
    const char* name;
    quint32 fixed;  // 0: variable sizes up to 1020 bytes
};

// Test names and failure messages show the row's name.
void PrintTo(const ExchangeRow& row, std::ostream* os) { *os << row.name; }

class VexaRingExchange : public ::testing::TestWithParam<ExchangeRow>
{
};

// Every packet the reader returns is whole and in order; every packet it
// does not get lies behind a lap that it was told about.
TEST_P(VexaRingExchange, MillionPacketsIntactOrReportedLapped)
{
    const quint32 total = 1000000;
    const quint32 b = 65536, m = 1024;
    const QString key = QUuid::createUuid().toString() + QStringLiteral("ring");
    SegmentOwner owner(VexaCache::CreateShmem(key, 128 + b, QSharedMemory::ReadWrite));
    ASSERT_TRUE(owner.segment);
    auto* base = static_cast<unsigned char*>(owner.segment->data());
    auto* entry = reinterpret_cast<VexaWriter*>(base);
    VexaBufferCatalog cat{b, m, 0, GetParam().fixed, 30};
    entry->Init();
    entry->SetData(&cat, base + 128, 30, 1, true, true, 0, 0);
    VexaReader reader(entry, base + 128, nullptr, nullptr);

    QProcess writer;
    writer.start(TestUtil::BinPath(QStringLiteral("vexashm_peer")),
                 {QStringLiteral("write"), key, QString::number(total), QStringLiteral("17")});
    ASSERT_TRUE(writer.waitForStarted(10000));

    quint64 received = 0, missed = 0, laps = 0;
    quint32 expected = 0;
    bool lappedSinceLast = false;
    unsigned char buf[kVexaMaxPacketBytes];
    QElapsedTimer clock;
    clock.start();
    const qint64 limitMs = 240000;
    while (clock.elapsed() < limitMs) {
        const unsigned int got = reader.ReadNextPkt(buf);
        if (got == 0xFFFFFFFFu) {
            ++laps;
            lappedSinceLast = true;
            reader.SeekEarliest(true);
            continue;
        }
        if (got == 0) {
            if (writer.state() == QProcess::NotRunning && !reader.HasPackets())
                break;
            writer.waitForFinished(0);
            QThread::yieldCurrentThread();
            continue;
        }
        quint32 seq = 0;
        ASSERT_TRUE(PacketIntact(buf, &seq)) << "packet after seq " << expected;
        ASSERT_EQ(got, buf[0] * 4u);
        ASSERT_GE(seq, expected) << "out of order";
        if (seq != expected) {
            ASSERT_TRUE(lappedSinceLast) << "packets " << expected << " to " << seq - 1
                                         << " missed without a lap";
        }
        missed += seq - expected;
        expected = seq + 1;
        lappedSinceLast = false;
        ++received;
    }
    ASSERT_LT(clock.elapsed(), limitMs) << "exchange did not finish in time";
    if (writer.state() != QProcess::NotRunning) {
        ASSERT_TRUE(writer.waitForFinished(10000));
    }
    EXPECT_EQ(writer.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().constData();
    EXPECT_EQ(expected, total);
    EXPECT_EQ(received + missed, total);
    EXPECT_GT(received, 0u);
    EXPECT_EQ(entry->refusedPackets, 0u);
    std::printf("%s ring: received %llu, missed %llu behind %llu laps, %lld ms\n", GetParam().name,
                static_cast<unsigned long long>(received), static_cast<unsigned long long>(missed),
                static_cast<unsigned long long>(laps), static_cast<long long>(clock.elapsed()));
}

INSTANTIATE_TEST_SUITE_P(Rings, VexaRingExchange,
                         ::testing::Values(ExchangeRow{"fixed", 76}, ExchangeRow{"variable", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
