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

// Runs a second process on the same shared memory and compares what both sides see. One test fills
// a master catalog, hashes it here and matches the hashes the peer prints; the parameterised tests
// let the peer write a ring while this process reads it. RunPeer blocks until the peer has ended,
// whereas the exchange fixture keeps its process running beside the reading loop. In both loops a
// packet is checked, a lap makes the reader seek again, and an empty ring ends the loop once the
// writer is gone. SegmentOwner detaches each segment through VexaCache before deleting it.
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

// Returns the peer's standard output as lines without the trailing empty one. The exit code is the
// peer's own if it ended normally, -2 if it crashed and -1 if it did not start or finish in time;
// on -1 the list is empty. The peer's codes start at 0, so the negative ones cannot be mistaken
// for them.
QStringList RunPeer(const QStringList& args, int timeoutMs, int* exitCode)
{
    QProcess peer;
    peer.setProcessChannelMode(QProcess::SeparateChannels);
    peer.start(TestUtil::BinPath(QStringLiteral("vexashm_peer")), args);
    if (!peer.waitForFinished(timeoutMs)) {
        peer.kill();
        // Reaps the killed process before QProcess goes out of scope.
        peer.waitForFinished(5000);
        *exitCode = -1;
        return {};
    }
    *exitCode = peer.exitStatus() == QProcess::NormalExit ? peer.exitCode() : -2;
    return QString::fromLatin1(peer.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

// The hash is taken after the last write and before the peer starts, and nothing writes to the
// segment afterwards, so both processes hash the same bytes.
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
    // Gives the entries of each array differing values, so a shifted or swapped field would change
    // the hash. Entry 10 gets clock 10007, wall time 1700000000010 and run state 1.
    for (int p = 0; p < 255; ++p) {
        master->procClocks[p] = quint32(p * 1000 + 7);
        master->procClockWallTimes[p] = 1700000000000ll + p;
        master->procRunStates[p] = quint8(p % 9);
    }
    // Enough application requests to go round ring 2 more than once.
    QRandomGenerator rng(5);
    // Sizes are multiples of 4 from 24 to 1020 bytes, because the upper bound 256 is exclusive.
    // The fixed seed gives the same sizes on every run.
    for (quint32 seq = 0; seq < 12000; ++seq) {
        const auto pkt = SequencedPacket(seq, 4 * rng.bounded(6, 256), seq);
        ASSERT_TRUE(master->RingEntry(VexaMasterCatalog::RingAppRequests)
                        ->WritePacket(reinterpret_cast<const VexaPacket*>(pkt.data())));
    }
    // Without a wrap the earliest packet would simply be the first one written, and SeekEarliest
    // would be tested on the easy case alone.
    ASSERT_GE(master->RingEntry(VexaMasterCatalog::RingAppRequests)->wrapTail, 0);

    const QByteArray bytes(static_cast<const char*>(owner.segment->constData()),
                           owner.segment->size());
    const QByteArray hash = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex();

    int code = 0;
    const QStringList out = RunPeer({QStringLiteral("dump"), key}, 60000, &code);
    ASSERT_EQ(code, 0);
    ASSERT_EQ(out.size(), 2);
    // The peer prints the size, a space and the hex hash, so one string comparison covers both.
    EXPECT_EQ(out[0], QStringLiteral("5128424 ") + QString::fromLatin1(hash));

    // The same packets through a reader here.
    VexaReader reader(master->RingEntry(VexaMasterCatalog::RingAppRequests), master);
    ASSERT_TRUE(reader.SeekEarliest(true));
    QCryptographicHash packets(QCryptographicHash::Sha256);
    int count = 0;
    unsigned char buf[kVexaMaxPacketBytes];
    while (unsigned size = reader.ReadNextPkt(buf)) {
        // No one writes to the ring during this loop, so a reported lap is a failure here, unlike
        // in the exchange tests. The peer ends with code 3 in the same case.
        ASSERT_NE(size, 0xFFFFFFFFu);
        quint32 seq;
        ASSERT_TRUE(PacketIntact(buf, &seq));
        packets.addData(reinterpret_cast<const char*>(buf), int(size));
        ++count;
    }
    EXPECT_GT(count, 0);
    // Both sides hash the packets in reading order, so equal hashes mean the same packets, from
    // the same earliest one, in the same sequence.
    EXPECT_EQ(out[1], QString::number(count) + ' ' + QString::fromLatin1(packets.result().toHex()));
}

struct ExchangeRow
{
    const char* name;
    // With 76 the writer makes packets of 24 to 76 bytes, with 0 packets of 24 to 1020.
    quint32 fixed;  // 0: variable sizes up to 1020 bytes
};

// Test names and failure messages show the row's name.
void PrintTo(const ExchangeRow& row, std::ostream* os) { *os << row.name; }

// Each test calls StartWriter, then reads until the writer has ended and the ring is empty, then
// calls CheckEnd with its tallies.
class VexaRingExchange : public ::testing::TestWithParam<ExchangeRow>
{
protected:
    static constexpr quint32 total = 1000000;
    static constexpr qint64 limitMs = 240000;

    // A ring in a new segment and a writer process filling it.
    void StartWriter()
    {
        const quint32 b = 65536, m = 1024;
        const QString key = QUuid::createUuid().toString() + QStringLiteral("ring");
        // The segment takes 128 + 65536 = 65664 bytes: the entry at 0 and the ring from 128. The
        // peer relies on the same layout.
        owner = std::make_unique<SegmentOwner>(VexaCache::CreateShmem(key, 128 + b, QSharedMemory::ReadWrite));
        ASSERT_TRUE(owner->segment);
        base = static_cast<unsigned char*>(owner->segment->data());
        entry = reinterpret_cast<VexaWriter*>(base);
        VexaBufferCatalog cat{b, m, 0, GetParam().fixed, 30};
        entry->Init();
        // Must be done before the writer starts: the peer reads the catalog and settings back from
        // this entry and calls SetData again with the ring address in its own mapping.
        entry->SetData(&cat, base + 128, 30, 1, true, true, 0, 0);
        writer.start(TestUtil::BinPath(QStringLiteral("vexashm_peer")),
                     {QStringLiteral("write"), key, QString::number(total), QStringLiteral("17")});
        ASSERT_TRUE(writer.waitForStarted(10000));
    }

    // The writer ended well and every packet was received or missed.
    void CheckEnd(quint32 expected, quint64 received, quint64 missed)
    {
        // waitForFinished returns false for a process that has already ended, so it is called only
        // while one is still running.
        if (writer.state() != QProcess::NotRunning) {
            ASSERT_TRUE(writer.waitForFinished(10000));
        }
        EXPECT_EQ(writer.exitStatus(), QProcess::NormalExit);
        // The peer ends with 2 if it could not attach and with 4 if the ring refused a packet.
        EXPECT_EQ(writer.exitCode(), 0) << writer.readAllStandardError().constData();
        EXPECT_EQ(expected, total);
        EXPECT_EQ(received + missed, total);
        EXPECT_GT(received, 0u);
        EXPECT_EQ(entry->refusedPackets, 0u);
    }

    std::unique_ptr<SegmentOwner> owner;
    unsigned char* base = nullptr;
    VexaWriter* entry = nullptr;
    // Declared last, so destroyed first: QProcess kills a writer still running after a failed test
    // before the owner lets the segment go.
    QProcess writer;
};

// Every packet the reader returns is whole and in order; every packet it
// does not get lies behind a lap that it was told about.
TEST_P(VexaRingExchange, MillionPacketsIntactOrReportedLapped)
{
    // An ASSERT inside StartWriter leaves only that helper; this wrapper ends the test as well.
    ASSERT_NO_FATAL_FAILURE(StartWriter());
    // The ring address is passed explicitly from this process's mapping, since the writer calls
    // SetData on the shared entry with an address from its own.
    VexaReader reader(entry, base + 128, nullptr, nullptr);

    quint64 received = 0, missed = 0, laps = 0;
    quint32 expected = 0;
    bool lappedSinceLast = false;
    unsigned char buf[kVexaMaxPacketBytes];
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < limitMs) {
        const unsigned int got = reader.ReadNextPkt(buf);
        if (got == 0xFFFFFFFFu) {
            ++laps;
            lappedSinceLast = true;
            // Moves on to the earliest packet still in the ring. The gap is counted when the next
            // packet shows its sequence number.
            reader.SeekEarliest(true);
            continue;
        }
        if (got == 0) {
            // The state is tested before the ring. Once the writer is seen to have ended, no
            // packet can arrive after HasPackets; the other order could drop packets written
            // between the two calls.
            if (writer.state() == QProcess::NotRunning && !reader.HasPackets())
                break;
            // No event loop runs here, so this zero wait is what lets QProcess notice that the
            // writer has ended.
            writer.waitForFinished(0);
            QThread::yieldCurrentThread();
            continue;
        }
        quint32 seq = 0;
        ASSERT_TRUE(PacketIntact(buf, &seq)) << "packet after seq " << expected;
        // The first byte holds the packet's length in units of 4 bytes: 255 stands for 1020, the
        // largest size the writer makes.
        ASSERT_EQ(got, buf[0] * 4u);
        // Must come before the subtraction below, which is unsigned and would wrap for an older
        // packet.
        ASSERT_GE(seq, expected) << "out of order";
        if (seq != expected) {
            ASSERT_TRUE(lappedSinceLast) << "packets " << expected << " to " << seq - 1
                                         << " missed without a lap";
        }
        // If 500 was expected and 620 arrives after a lap, 120 packets are missed and 621 is
        // expected next.
        missed += seq - expected;
        expected = seq + 1;
        lappedSinceLast = false;
        ++received;
    }
    ASSERT_LT(clock.elapsed(), limitMs) << "exchange did not finish in time";
    CheckEnd(expected, received, missed);
    std::printf("%s ring: received %llu, missed %llu behind %llu laps, %lld ms\n", GetParam().name,
                static_cast<unsigned long long>(received), static_cast<unsigned long long>(missed),
                static_cast<unsigned long long>(laps), static_cast<long long>(clock.elapsed()));
}

// The same through runs of payload reads, falling back to single reads
// when a run cannot be taken (always, on a variable ring). A payload read
// gets bytes 12 on: the sequence, the checksum and data made from the
// sequence, which a torn copy would not match.
TEST_P(VexaRingExchange, RunsIntactOrReportedLapped)
{
    ASSERT_NO_FATAL_FAILURE(StartWriter());
    StreamDesc desc(Vexa::StreamContinuous, 30, 1);
    VexaReader reader(entry, base + 128, nullptr, desc.Get());
    constexpr int kLen = 12;  // every packet of the writer has at least 24 bytes
    constexpr unsigned int kRun = 64;
    // The last stamp is 999999 * 30 = 29999970, and the product 30000000 fits in 32 bits.
    const quint32 ref = total * 30;  // packets are stamped seq * 30: never after it
    unsigned char run[kRun * kLen];

    quint64 received = 0, missed = 0, laps = 0, runs = 0;
    quint32 expected = 0;
    bool lappedSinceLast = false;
    QElapsedTimer clock;
    clock.start();
    // Checks one 12-byte payload and updates the tallies. It returns a bool because ASSERT macros
    // need a void function; the callers assert the result.
    auto take = [&](const unsigned char* payload) {
        quint32 seq = 0;
        std::memcpy(&seq, payload, 4);
        // Packet bytes 20 to 23 lie at payload offsets 8 to 11. For sequence 10, byte 20 must be
        // 310 + 140 = 450, cut to 194.
        for (int i = 20; i < 24; ++i)
            if (payload[i - 12] != quint8(seq * 31u + quint32(i) * 7u))
                return false;
        if (seq < expected || (seq != expected && !lappedSinceLast))
            return false;
        missed += seq - expected;
        expected = seq + 1;
        lappedSinceLast = false;
        ++received;
        return true;
    };
    // Now and then the reader lets the writer come up to a lap behind it, so
    // that runs start where the writer is about to overwrite.
    auto nearlyLapped = [&] {
        QElapsedTimer wait;
        wait.start();
        while (wait.elapsed() < 50 && writer.state() != QProcess::NotRunning &&
               reader.BytesBehind() < 65536 - 3 * 76)
            QThread::yieldCurrentThread();
    };
    for (quint64 pass = 0; clock.elapsed() < limitMs; ++pass) {
        if (pass % 16 == 0)
            nearlyLapped();
        // A result of 0 covers every reason for not getting a run; the single read below then
        // tells a lap from an empty ring.
        const unsigned int n = reader.PeekPktDataRun(run, kLen, kLen, kRun, ref, 0);
        if (n > 0) {
            ++runs;
            // Payloads lie 12 bytes apart, so number 3 starts at byte 36 and a full run of 64
            // fills the 768-byte buffer.
            for (unsigned int k = 0; k < n; ++k)
                ASSERT_TRUE(take(run + k * kLen)) << "packet after seq " << expected;
            // Peeking leaves the reader where it was. Without this step the next pass would get
            // the same packets, and take would reject them as older than expected.
            reader.SkipRun(n);
            continue;
        }
        const unsigned int got = reader.ReadNextPktData(run, kLen, nullptr, nullptr);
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
        ASSERT_EQ(got, unsigned(kLen));
        ASSERT_TRUE(take(run)) << "packet after seq " << expected;
    }
    ASSERT_LT(clock.elapsed(), limitMs) << "exchange did not finish in time";
    CheckEnd(expected, received, missed);
    // Keeps the test honest: if runs were never taken on the fixed ring, the single reads alone
    // would still pass everything above.
    if (GetParam().fixed)
        EXPECT_GT(runs, 0u);
    else
        EXPECT_EQ(runs, 0u);
    std::printf("%s ring by runs: received %llu in %llu runs, missed %llu behind %llu laps, %lld ms\n",
                GetParam().name, static_cast<unsigned long long>(received), static_cast<unsigned long long>(runs),
                static_cast<unsigned long long>(missed), static_cast<unsigned long long>(laps),
                static_cast<long long>(clock.elapsed()));
}

// The row's name becomes the end of the test's name, so it must be unique and hold only characters
// that GoogleTest allows there.
INSTANTIATE_TEST_SUITE_P(Rings, VexaRingExchange,
                         ::testing::Values(ExchangeRow{"fixed", 76}, ExchangeRow{"variable", 0}),
                         [](const auto& info) { return std::string(info.param.name); });

} // namespace
