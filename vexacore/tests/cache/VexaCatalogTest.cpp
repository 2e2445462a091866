// Catalog layouts, ring sizes and the module catalog's packet lists.
#include "RingTestSupport.h"
#include "VexaCache.h"
#include "VexaMasterCatalog.h"
#include "VexaModuleCatalog.h"
#include "VexaProcessorCatalog.h"

#include <gtest/gtest.h>

#include <ostream>

#include <cstring>

namespace {

// The prefix leads, then a fixed name, then the ids in decimal: none for the master catalog, one
// for a processor, and the processor before the module for a module.
TEST(VexaCatalogs, Keys)
{
    const QString p = QStringLiteral("{0b5c}");
    EXPECT_EQ(VexaCache::MasterShmemKEY(p), p + "CorvaneShMemMasterCatalog");
    EXPECT_EQ(VexaCache::ProcShmemKEY(1, p), p + "CorvaneShMemProcCatalog_1");
    EXPECT_EQ(VexaCache::ModShmemKEY(1, 0, p), p + "CorvaneShMemModCatalog_1_0");
    EXPECT_EQ(VexaCache::ModShmemKEY(254, 33, p), p + "CorvaneShMemModCatalog_254_33");
}

TEST(VexaCatalogs, MasterLayout)
{
    // A header of 8,424 bytes plus five rings of 1,024,000 bytes gives 5,128,424.
    EXPECT_EQ(VexaMasterCatalog::SizeFor(1024000), 5128424u);
    // Rounding up to whole quint64 words keeps the catalog's end inside the allocation.
    std::vector<quint64> mem((VexaMasterCatalog::SizeFor(1000) + 7) / 8, 0);
    auto* master = reinterpret_cast<VexaMasterCatalog*>(mem.data());
    master->InitRings(1024000 / 1024);  // the layout, on small rings
    const auto* base = reinterpret_cast<const unsigned char*>(master);
    for (int i = 0; i < VexaMasterCatalog::RingCount; ++i) {
        const VexaWriter* e = master->RingEntry(i);
        // Ring entries stand 120 bytes apart from 7,824 on, so the fifth ends at 8,424, just where
        // the first ring begins.
        EXPECT_EQ(reinterpret_cast<const unsigned char*>(e) - base, 7824 + 120 * i);
        EXPECT_EQ(e->catalog.bufferSize, 1000u);
        EXPECT_EQ(e->catalog.maxPacketSize, 1024u);
        EXPECT_EQ(e->catalog.dataOffset, 1000u * quint32(i));
        EXPECT_EQ(e->catalog.fixedPacketSize, 0u);
        EXPECT_EQ(e->Ring() - base, 8424 + 1000 * i);
        EXPECT_EQ(e->wrapTail, -1);
        EXPECT_EQ(e->reserved76, -1);
        EXPECT_EQ(e->firstPacket, 1);
        EXPECT_EQ(e->missingCheck, 0);
    }
    // Ring 4 of the main program's catalog.
    EXPECT_EQ(VexaMasterCatalog::HeaderBytes + 4 * VexaMasterCatalog::DefaultRingBytes, 4104424u);
    EXPECT_EQ(sizeof(VexaProcessorCatalog), 2312u);
}

TEST(VexaCatalogs, ModuleLayout)
{
    VexaModuleCatalog header;
    // Offsets count from the end of the 48-byte header: 10 index entries of 8 bytes end at 80, one
    // ring entry of 120 at 200, and the 800 packet bytes at 1,000.
    header.SetLayout(10, 1, 800, 7600);
    EXPECT_EQ(header.propIndexOffset, 0u);
    EXPECT_EQ(header.ringEntryOffset, 80u);
    EXPECT_EQ(header.packetAreaOffset, 200u);
    EXPECT_EQ(header.ringAreaOffset, 1000u);
    // From the segment's start: index 48, ring entry 128, packets 248, ring 1,048.
    EXPECT_EQ(48 + header.ringEntryOffset, 128u);
    EXPECT_EQ(48 + header.packetAreaOffset, 248u);
    EXPECT_EQ(48 + header.ringAreaOffset, 1048u);
    EXPECT_EQ(header.totalSize, 48u + 80 + 120 + 800 + 7600);
    EXPECT_EQ(header.dataSize, header.totalSize - 48);
    EXPECT_EQ(VexaModuleCatalog::SizeFor(10, 1, 800, 7600), header.totalSize);
    // Packets of 12, 16 and 20 bytes at a, a + 16, a + 32.
    EXPECT_EQ(VexaModuleCatalog::PacketSlotBytes(12), 16u);
    EXPECT_EQ(VexaModuleCatalog::PacketSlotBytes(16), 16u);
    EXPECT_EQ(VexaModuleCatalog::PacketSlotBytes(20), 24u);
}

// One stream description with the ring expected for it: type, signal count, period and buffer time
// go in; slot bytes, ring bytes and ticks per packet come out.
struct GeometryRow
{
    const char* name;
    quint8 type;
    quint16 signalCount;
    quint8 period;
    quint32 bufferMs;
    quint32 slot;
    quint32 ring;
    quint32 ticks;
};

// Test names and failure messages show the row's name.
void PrintTo(const GeometryRow& row, std::ostream* os) { *os << row.name; }

class RingSizes : public ::testing::TestWithParam<GeometryRow>
{
};

TEST_P(RingSizes, ByStreamType)
{
    const GeometryRow& r = GetParam();
    RingTest::StreamDesc desc(r.type, r.period, r.signalCount);
    const VexaRingGeometry g = VexaModuleCatalog::StreamRing(desc.Get(), r.bufferMs);
    EXPECT_EQ(g.slotBytes, r.slot);
    EXPECT_EQ(g.ringBytes, r.ring);
    EXPECT_EQ(g.ticksPerPacket, r.ticks);
}

// At 30 ticks per millisecond, 2,000 ms of period 1 makes 60,000 slots, and period 2 half of that.
// 30 and 31 signals share the 76-byte slot of 32 (12 + 32 x 2). Digital rings stay at 1,024 x
// 60,000 bytes even for 500 ms. Period 0 gives an empty ring, and so do 600 signals: their 1,212
// bytes are more than the 1,020 that a one-byte count of 4-byte words can express.
INSTANTIATE_TEST_SUITE_P(
    Rows, RingSizes,
    ::testing::Values(
        GeometryRow{"continuous_30_signals", 1, 30, 1, 2000, 76, 76 * 60000, 1},
        GeometryRow{"continuous_31_signals", 1, 31, 1, 2000, 76, 76 * 60000, 1},
        GeometryRow{"continuous_32_signals", 1, 32, 1, 2000, 76, 76 * 60000, 1},
        GeometryRow{"continuous_128_signals", 1, 128, 1, 2000, 268, 16080000, 1},
        GeometryRow{"continuous_period_2", 1, 32, 2, 2000, 76, 76 * 30000, 2},
        // 30 / 7 x 2000 in single precision: 8,571.4287 slots.
        GeometryRow{"continuous_period_7", 1, 2, 7, 2000, 16, 137142, 7},
        GeometryRow{"continuous_period_0", 1, 32, 0, 2000, 76, 0, 0},
        GeometryRow{"spike", 2, 1, 1, 2000, 120, 240000, 0},
        GeometryRow{"nev_legacy", 6, 1, 1, 2000, 28, 28 * 60000, 0},
        GeometryRow{"float_8_signals", 8, 8, 30, 2000, 44, 44 * 2000, 30},
        GeometryRow{"digital", 3, 1, 1, 2000, 1024, 61440000, 0},
        GeometryRow{"digital_other_buffer_time", 3, 1, 1, 500, 1024, 61440000, 0},
        GeometryRow{"unknown_type", 42, 1, 1, 2000, 1024, 61440000, 0},
        GeometryRow{"continuous_too_many_signals", 1, 600, 1, 2000, 1212, 0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

// A small module image: the module descriptor, one block of two output
// stream descriptors, an integer, and one property without packet.
class ModuleImage
{
public:
    // Property count: ids 0 to 4 have packets, id 5 has none.
    static constexpr int P = 6;

    // Works in order of dependency: layout, index offsets, then packet fields, since Pkt finds a
    // packet through its index entry. The image takes 48 + 48 + 240 + 840 = 1,176 of the 4,096
    // bytes.
    ModuleImage() : mMem(4096 / 8, 0)
    {
        auto* c = Catalog();
        int sizes[P] = {360, 48, 200, 200, 28, 0};
        quint32 area = 0;
        // Slots are sizes rounded up to 8, so the 28-byte integer packet counts as 32.
        for (int id = 0; id < P; ++id)
            area += VexaModuleCatalog::PacketSlotBytes(quint32(sizes[id]));
        c->SetLayout(P, 2, area, 0);
        quint32 at = c->packetAreaOffset;
        for (int id = 0; id < P; ++id) {
            VexaPropertyIndexEntry* e = c->IndexEntry(quint32(id));
            e->changeCount = 0;
            if (sizes[id] == 0) {
                // A negative offset marks a property without packet, which takes no room in the
                // area.
                e->offset = -1;
                continue;
            }
            e->offset = qint32(at);
            unsigned char* pkt = c->Data() + at;
            pkt[0] = quint8(sizes[id] / 4);
            // Copies the two low bytes of the id, which come first on a little-endian machine.
            std::memcpy(pkt + 10, &id, 2);
            pkt[12] = 1;
            at += VexaModuleCatalog::PacketSlotBytes(quint32(sizes[id]));
        }
        Pkt(0)[13] = Vexa::TypeModuleDesc;
        const quint16 blocks = 1, total = P;
        std::memcpy(Pkt(0) + 24, &blocks, 2);
        std::memcpy(Pkt(0) + 26, &total, 2);
        Pkt(1)[13] = Vexa::TypePropertyBlockDesc;
        Pkt(1)[17] = Vexa::TypeOutputStreamDesc;
        const quint16 count = 3, first = 2;  // one more than exists: id 4 is an integer
        std::memcpy(Pkt(1) + 18, &count, 2);
        std::memcpy(Pkt(1) + 20, &first, 2);
        Pkt(2)[13] = Vexa::TypeOutputStreamDesc;
        Pkt(3)[13] = Vexa::TypeOutputStreamDesc;
        Pkt(4)[13] = Vexa::TypeInt;
    }
    VexaModuleCatalog* Catalog() { return reinterpret_cast<VexaModuleCatalog*>(mMem.data()); }
    // Valid for ids 0 to 4; the -1 of id 5 would give an address before the data.
    unsigned char* Pkt(int id)
    {
        return Catalog()->Data() + Catalog()->IndexEntry(quint32(id))->offset;
    }

private:
    std::vector<quint64> mMem;
};

TEST(VexaCatalogs, ModulePacketLists)
{
    ModuleImage image;
    VexaModuleCatalog* c = image.Catalog();
    const QList<VexaConfigPacket*> shm = c->PropertyPacketsSHMEM();
    ASSERT_EQ(shm.size(), ModuleImage::P);
    for (int id = 0; id < 5; ++id)
        EXPECT_EQ(reinterpret_cast<unsigned char*>(shm[id]), image.Pkt(id)) << id;
    // The list keeps a null for a property without packet, so that a list index is also the
    // property id.
    EXPECT_EQ(shm[5], nullptr);
    // Each packet starts on a multiple of 8 from the start of the area.
    for (int id = 0; id < 5; ++id)
        EXPECT_EQ((c->IndexEntry(quint32(id))->offset - qint32(c->packetAreaOffset)) % 8, 0);

    const QList<VexaConfigPacket*> streams = c->OutputStreamDescriptorPacketsSHMEM();
    // The block claims ids 2 to 4, but id 4 has another type and is left out.
    ASSERT_EQ(streams.size(), 2);
    EXPECT_EQ(reinterpret_cast<unsigned char*>(streams[0]), image.Pkt(2));
    EXPECT_EQ(reinterpret_cast<unsigned char*>(streams[1]), image.Pkt(3));

    c->IndexEntry(3)->changeCount = 5;  // being rewritten
    QList<quint32*> copies = c->PropertyPacketsCOPY();
    ASSERT_EQ(copies.size(), ModuleImage::P);
    EXPECT_EQ(std::memcmp(copies[2], image.Pkt(2), 200), 0);
    EXPECT_NE(reinterpret_cast<unsigned char*>(copies[2]), image.Pkt(2));
    // The odd change count gives null here instead of a half-written copy.
    EXPECT_EQ(copies[3], nullptr);
    EXPECT_EQ(copies[5], nullptr);
    // The copies belong to the caller, one array each; delete[] accepts the null entries too.
    for (quint32* p : copies)
        delete[] p;
}

TEST(VexaCatalogs, ModuleCatalogIgnoresEntriesOutsideIt)
{
    ModuleImage image;
    VexaModuleCatalog* c = image.Catalog();
    // The data area ends at dataSize, so this is the first offset outside it.
    c->IndexEntry(4)->offset = qint32(c->dataSize);  // past the end
    EXPECT_EQ(c->PacketSHMEM(4), nullptr);
    EXPECT_EQ(c->PacketSHMEM(ModuleImage::P), nullptr);
    EXPECT_EQ(c->IndexEntry(ModuleImage::P), nullptr);
    // Two ring entries were laid out, so 1 is the last valid number.
    EXPECT_EQ(c->RingEntry(2), nullptr);
    EXPECT_NE(c->RingEntry(1), nullptr);
}

TEST(VexaCatalogs, RewriteUnderTheChangeCounter)
{
    ModuleImage image;
    VexaModuleCatalog* c = image.Catalog();
    std::vector<unsigned char> pkt(28, 0);
    pkt[0] = 7;
    pkt[13] = Vexa::TypeInt;
    pkt[16] = 42;
    // Seven words, 28 bytes, is just the stored size. The counter goes from 0 to 2: odd while the
    // bytes change, even again once they are whole.
    ASSERT_TRUE(c->RewritePacket(4, reinterpret_cast<VexaConfigPacket*>(pkt.data())));
    EXPECT_EQ(c->IndexEntry(4)->changeCount, 2u);
    EXPECT_EQ(image.Pkt(4)[16], 42);
    pkt.resize(32);
    pkt[0] = 8;  // larger than the stored packet
    // The limit is the stored packet's own 28 bytes and not the 32-byte slot it lies in.
    EXPECT_FALSE(c->RewritePacket(4, reinterpret_cast<VexaConfigPacket*>(pkt.data())));
    // Id 5 has no stored packet to replace. Neither refusal touches the counter, so a reader sees
    // no change.
    EXPECT_FALSE(c->RewritePacket(5, reinterpret_cast<VexaConfigPacket*>(pkt.data())));
    EXPECT_EQ(c->IndexEntry(4)->changeCount, 2u);
}

TEST(VexaCatalogs, AnalogDigitalIoHasTwoStreams)
{
    std::vector<unsigned char> md(kVexaMaxPacketBytes, 0);
    auto* desc = reinterpret_cast<VexaModuleDesc*>(md.data() + 12);
    std::strcpy(desc->moduleLabel, "analog+digital io front end");
    // The result 2 needs both 33 and the exact label: with 32, or with a longer label that starts
    // the same, the count passed in comes back.
    EXPECT_EQ(VexaModuleCatalog::OutputStreamCount(33, desc, 5), 2);
    EXPECT_EQ(VexaModuleCatalog::OutputStreamCount(32, desc, 5), 5);
    std::strcpy(desc->moduleLabel, "analog+digital io front end 2");
    EXPECT_EQ(VexaModuleCatalog::OutputStreamCount(33, desc, 5), 5);
}

} // namespace
