// Module and processor catalogs built by VexaServer::UploadModule from
// complete queries: ring geometry, the refusal of descriptors that cannot
// give a sound catalog, discovery of the processor, and teardown.
#include "ServerTestSupport.h"
#include "VexaModuleCatalog.h"
#include "VexaTestPackets.h"

#include <QSignalSpy>
#include <gtest/gtest.h>

using namespace ServerTest;
namespace P = VexaTestPackets;

namespace {

// A module of processor 3: the descriptor, one block of output stream
// descriptors, the streams, then the extra packets.
std::vector<QByteArray> StreamModule(const QList<QByteArray>& streams, const QString& label = QStringLiteral("fe"),
                                     int listed = -1)
{
    // A packet's index is its property id, because Query stamps it so: 0 is the module descriptor,
    // 1 the block, and the streams start at 2. An extra packet behind one stream therefore has id
    // 3.
    std::vector<QByteArray> props;
    props.push_back(P::ModuleDesc(1, 0, label));
    // By default the block lists as many streams as were given; a value in listed makes it claim
    // another number, such as 300 with a single descriptor present.
    props.push_back(P::Block(Vexa::TypeOutputStreamDesc, quint16(listed < 0 ? streams.size() : listed), 2,
                             QStringLiteral("Output Stream Descriptor Block")));
    for (const QByteArray& s : streams)
        props.push_back(s);
    // Has to follow the last packet, so a test that appends more calls it again.
    P::FixTotals(props);
    return props;
}

// Each test gets its own server, so modules uploaded by one test are not there in the next.
class Catalogs : public ::testing::Test
{
protected:
    void SetUp() override { server = std::make_unique<VexaServer>(Logger()); }

    // Gives 0 when the server accepts the module and 1 when it refuses. The query is a temporary
    // that lives until UploadModule has returned.
    quint8 Upload(quint8 p, quint8 m, const std::vector<QByteArray>& props)
    {
        return server->UploadModule(Query(*server, p, m, props).get());
    }
    // Slot, ring size and ticks of stream s of module (p, m).
    VexaBufferCatalog Ring(quint8 p, quint8 m, quint8 s)
    {
        // The ring's figures are copied out before the reader is destroyed on return. A stream
        // without a reader gives all zeros, which none of the expected rows match.
        std::unique_ptr<VexaReader> r(server->NewStreamReader(p, m, s));
        return r ? r->Writer()->catalog : VexaBufferCatalog{0, 0, 0, 0, 0};
    }

    std::unique_ptr<VexaServer> server;
};

TEST_F(Catalogs, RingsAreSizedFromTheStreamDescriptors)
{
    const auto stream = [](quint8 type, quint8 period, quint16 n) {
        return P::OutputStream(type, period, 0, n, QStringLiteral("s"));
    };
    ASSERT_EQ(Upload(3, 1,
                     StreamModule({stream(Vexa::StreamContinuous, 1, 30), stream(Vexa::StreamContinuous, 1, 31),
                                   stream(Vexa::StreamContinuous, 2, 128), stream(Vexa::StreamSpike, 0, 1),
                                   stream(Vexa::StreamNevLegacy, 0, 5), stream(Vexa::StreamFloat, 30, 4),
                                   stream(Vexa::StreamDigital, 0, 16)})),
              0);
    // Streams count from 1 in the order given above. With 128 signals a slot takes 12 + 2 * 128 =
    // 268 bytes, and at period 2 the 60,000 ticks need 30,000 slots. Four floats take 12 + 4 * 4 =
    // 28 bytes, and period 30 leaves 2,000 slots.
    struct Row
    {
        const char* name;
        quint8 s;
        quint32 slot, ring, ticks;
    } rows[] = {
        {"continuous, 30 signals: 76-byte packets", 1, 76, 76 * 60000, 1},
        {"continuous, 31 signals: 74 rounded to 76", 2, 76, 76 * 60000, 1},
        {"continuous, 128 signals, period 2: 30,000 packets", 3, 268, 268 * 30000, 2},
        {"spike", 4, 120, 240000, 0},
        {"NEV legacy", 5, 28, 28 * 60000, 0},
        {"float, period 30", 6, 28, 28 * 2000, 30},
        {"digital", 7, 1024, 61440000, 0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        const VexaBufferCatalog c = Ring(3, 1, row.s);
        EXPECT_EQ(c.fixedPacketSize, row.slot);
        EXPECT_EQ(c.bufferSize, row.ring);
        EXPECT_EQ(c.ticksPerPacket, row.ticks);
        EXPECT_EQ(c.maxPacketSize, 1024u);
    }
    EXPECT_EQ(server->ModuleCatalogsWritten(), 1u);
    EXPECT_EQ(server->StreamCount(3, 1), 7u);
}

TEST_F(Catalogs, DescriptorsThatCannotGiveASoundCatalogAreRefused)
{
    const auto stream = [](quint8 type, quint8 period, quint16 n) {
        return P::OutputStream(type, period, 0, n, QStringLiteral("s"));
    };
    QList<QByteArray> manyDigital;
    // One digital ring takes 61,440,000 bytes and is accepted on its own in the test above; twenty
    // come to 1,228,800,000 bytes, so it is their sum that gets the module refused.
    for (int i = 0; i < 20; ++i)
        manyDigital << stream(Vexa::StreamDigital, 0, 1);
    std::vector<QByteArray> noStreamDesc = StreamModule({stream(Vexa::StreamSpike, 0, 1)});
    // Replaces the only stream descriptor with an integer property under the same id, so the
    // block's listing points at a packet of the wrong type.
    noStreamDesc[2] = P::Int(4);
    std::vector<QByteArray> shortDesc = StreamModule({});
    // The first byte holds the length in 4-byte words, so 8 agrees with the 32 bytes left. The
    // packet is consistent in itself and fails only for being too short as a module descriptor.
    shortDesc[0] = shortDesc[0].left(32);
    shortDesc[0][0] = 8;
    struct Row
    {
        const char* name;
        std::vector<QByteArray> props;
    } rows[] = {
        {"continuous stream of period 0", StreamModule({stream(Vexa::StreamContinuous, 0, 4)})},
        {"float stream of period 0", StreamModule({stream(Vexa::StreamFloat, 0, 4)})},
        {"continuous slot of 1,022 bytes", StreamModule({stream(Vexa::StreamContinuous, 1, 505)})},
        {"float slot of 1,032 bytes", StreamModule({stream(Vexa::StreamFloat, 1, 255)})},
        {"twenty digital rings: beyond the module bound", StreamModule(manyDigital)},
        {"300 streams listed", StreamModule({stream(Vexa::StreamSpike, 0, 1)}, QStringLiteral("fe"), 300)},
        {"stream descriptor of another type", noStreamDesc},
        {"module descriptor cut short", shortDesc},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // A new spy for each row makes the count exact. All rows use the same module, so a refusal
        // that left a segment behind would give the next row a different error code.
        QSignalSpy errors(server.get(), &VexaServer::VexaServerError);
        EXPECT_EQ(Upload(3, 1, row.props), 1);
        EXPECT_FALSE(server->EntityExists(3, 1));
        ASSERT_EQ(errors.count(), 1);
        EXPECT_EQ(errors.at(0).at(0).toUInt(), VexaServer::ErrModuleRefused);
        EXPECT_TRUE(errors.at(0).at(1).toString().startsWith(QStringLiteral("Module proc[3] mod[1] refused: ")));
    }
    // The largest continuous stream a packet can carry is accepted.
    EXPECT_EQ(Upload(3, 1, StreamModule({stream(Vexa::StreamContinuous, 1, 504)})), 0);
    // 12 + 2 * 504 = 1,020 bytes, already whole words. One more signal gives the 1,022 bytes
    // refused above.
    EXPECT_EQ(Ring(3, 1, 1).fixedPacketSize, 1020u);
}

TEST_F(Catalogs, PacketAreaHoldsThePacketsWhateverTheDescriptorSays)
{
    // One claimed size is smaller than the packets need and the other far larger; the catalog has
    // to come out the same for both.
    for (quint32 claimed : {16u, 10000000u}) {
        SCOPED_TRACE(claimed);
        // Replaces the server, so that the second round can upload module 1 of processor 3 again.
        SetUp();
        std::vector<QByteArray> props = StreamModule({P::OutputStream(Vexa::StreamSpike, 0, 0, 1, "spk")});
        props.push_back(P::Int(7));
        P::FixTotals(props);
        // Written after the totals are fixed, so that the false size is what the server gets to
        // see.
        P::Put32(props[0], kVexaPropertyOffset + int(offsetof(VexaModuleDesc, moduleSizeBytes)), claimed);
        ASSERT_EQ(Upload(3, 1, props), 0);
        quint32 packed = 0;
        // The expected area is the sum of the slots the packets take, worked out from the packets
        // themselves and not from the claimed size.
        for (const QByteArray& b : props)
            packed += VexaModuleCatalog::PacketSlotBytes(quint32(b.size()));
        QSharedMemory seg(VexaCache::ModShmemKEY(3, 1, server->Prefix()));
        ASSERT_TRUE(seg.attach(QSharedMemory::ReadOnly));
        const auto* mc = static_cast<const VexaModuleCatalog*>(seg.constData());
        EXPECT_EQ(mc->packetAreaSize, packed);
        // Four properties give 48 + 8 * 4 + 120 = 200 bytes, then come the packets and the 240,000
        // bytes of the one spike ring.
        EXPECT_EQ(mc->totalSize, 48 + 8 * props.size() + 120 + packed + 240000);
        unsigned char buf[kVexaMaxPacketBytes];
        ASSERT_TRUE(server->PropPkt(3, 1, 3, buf));
        // The first 12 bytes are left out because Query overwrites the header and target there;
        // from byte 12 on the stored packet must equal the one built.
        EXPECT_EQ(std::memcmp(buf + 12, props[3].constData() + 12, size_t(props[3].size() - 12)), 0);
    }
}

TEST_F(Catalogs, IncompleteQueryLeavesNothingBehind)
{
    std::vector<QByteArray> props = StreamModule({P::OutputStream(Vexa::StreamSpike, 0, 0, 1, "spk")});
    props.push_back(P::Int(7));
    P::FixTotals(props);
    std::vector<QByteArray> missing = props;
    // Query skips empty packets, so property 3 is still counted in the totals but never arrives.
    missing[3].clear();
    EXPECT_EQ(Upload(3, 1, missing), 1);
    EXPECT_FALSE(server->EntityExists(3, 1));
    // A complete query later still makes the module.
    EXPECT_EQ(Upload(3, 1, props), 0);
    EXPECT_TRUE(server->EntityExists(3, 1));
    // A second upload of the same module is refused.
    QSignalSpy errors(server.get(), &VexaServer::VexaServerError);
    // The failed attempt above did not block the complete one, but a module that exists does; the
    // error code differs from that of a bad descriptor.
    EXPECT_EQ(Upload(3, 1, props), 1);
    ASSERT_EQ(errors.count(), 1);
    EXPECT_EQ(errors.at(0).at(0).toUInt(), VexaServer::ErrSegmentExists);
}

TEST_F(Catalogs, ProcessorIsDiscoveredWithItsLastModuleInAnyOrder)
{
    SimModelPtr model = VexaCatalogFixture::Model(QStringLiteral("small"));
    ASSERT_TRUE(model);
    const SimProcessorDef& proc = model->processors.at(0);
    ASSERT_EQ(proc.modules.size(), 3u);
    // These are positions in the model's list: the last module goes up first, so discovery cannot
    // depend on the order.
    const int order[] = {2, 0, 1};
    for (int i = 0; i < 3; ++i) {
        const SimModuleDef& mod = proc.modules.at(size_t(order[i]));
        // Asked before each upload, so the answer must be 0 with none, one and two of the three
        // modules present, and turn to 1 only after the last.
        EXPECT_EQ(server->ProcIsDiscoverd(1), 0);
        ASSERT_EQ(server->UploadModule(Query(*server, 1, quint8(mod.id), mod.props).get()), 0);
        if (i == 0) {
            EXPECT_EQ(server->ProcRunState(1), Vexa::RunStateLoading);
        }
    }
    EXPECT_EQ(server->ProcIsDiscoverd(1), 1);
    EXPECT_EQ(server->ProcRunState(1), Vexa::RunStateRunning);
    // The ids come back in ascending order although the modules were uploaded as 2, 0, 1.
    EXPECT_EQ(server->ModuleIDs(1), (QList<quint8>{0, 1, 2}));
    EXPECT_EQ(server->ProcIDs(), (QList<quint8>{1}));
}

TEST_F(Catalogs, AnalogDigitalFrontEndHasTwoStreamsWhateverItsBlockSays)
{
    const QByteArray s = P::OutputStream(Vexa::StreamContinuous, 30, 0, 4, QStringLiteral("a"));
    // The block lists three streams, yet the catalog read below must hold two.
    ASSERT_EQ(Upload(3, 33, StreamModule({s, s, s}, QStringLiteral("analog+digital io front end"))), 0);
    QSharedMemory seg(VexaCache::ModShmemKEY(3, 33, server->Prefix()));
    ASSERT_TRUE(seg.attach(QSharedMemory::ReadOnly));
    EXPECT_EQ(static_cast<const VexaModuleCatalog*>(seg.constData())->streamCount, 2);
    // Another label keeps the block's count.
    ASSERT_EQ(Upload(3, 32, StreamModule({s, s, s}, QStringLiteral("analog io front end"))), 0);
    EXPECT_EQ(server->StreamCount(3, 32), 3u);
}

TEST_F(Catalogs, StreamBufferTimeIsFixedOnceAModuleExists)
{
    EXPECT_TRUE(server->SetStreamBuffTime(1000));
    EXPECT_EQ(server->StreamBuffTime(), 1000u);
    ASSERT_EQ(Upload(3, 1, StreamModule({P::OutputStream(Vexa::StreamSpike, 0, 0, 1, "spk")})), 0);
    // Half of the 240,000 bytes that the same kind of stream gets under the default buffer time.
    EXPECT_EQ(Ring(3, 1, 1).bufferSize, 120000u);
    // The existing ring was sized with the old time, so the change is refused and the value stays
    // at 1000.
    EXPECT_FALSE(server->SetStreamBuffTime(3000));
    EXPECT_EQ(server->StreamBuffTime(), 1000u);
}

TEST_F(Catalogs, TeardownMarksThenReleases)
{
    ASSERT_TRUE(UploadModel(*server, QStringLiteral("small")));
    // The first step only marks: the run states tell attached programs to let go, while the
    // segments are still there.
    EXPECT_EQ(server->StartShmemTeardown(), 0);
    EXPECT_EQ(server->Runstate(), VexaMasterCatalog::ServerTearingDown);
    EXPECT_EQ(server->ProcRunState(1), Vexa::RunStateShuttingDown);
    EXPECT_EQ(server->ModuleRunState(1, 2), Vexa::RunStateShuttingDown);
    server->FinishModTeardown(1, 2);
    EXPECT_FALSE(server->EntityExists(1, 2));
    // The module is gone but its run state can still be read, so others can tell a finished module
    // from one still shutting down.
    EXPECT_EQ(server->ModuleRunState(1, 2), Vexa::RunStateTerminated);
    // Attaching by key fails only when the segment itself has been released, which the server's
    // own bookkeeping could not prove.
    QSharedMemory gone(VexaCache::ModShmemKEY(1, 2, server->Prefix()));
    EXPECT_FALSE(gone.attach(QSharedMemory::ReadOnly));
    // Releases what is left, the master catalog last of all to be asked for, so no run state is
    // read after this call.
    server->FinishShmemTeardown();
    EXPECT_FALSE(server->EntityExists(1));
    EXPECT_EQ(server->MasterCatalog(), nullptr);
}

} // namespace
