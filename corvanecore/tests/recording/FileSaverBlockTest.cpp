// The saver property block: layout and defaults, the check of a block, the
// table of a mapped block, the accessors in both modes with their bounds,
// and the consistent copy against a writer thread.
#include <gtest/gtest.h>

#include <QElapsedTimer>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

#include "FileSaver.h"
#include "VexaCatalogFixture.h"
#include "VexaPropertyRecords.h"

namespace {

// A property block in memory together with its id table. The table's values are pointers into
// bytes, so bytes must not be resized or replaced while props is in use, and the tests damage a
// block by writing through those pointers.
struct Block
{
    // The buffer starts as 0xAB, not zero, so a byte that WriteProps leaves untouched shows up as
    // a wrong value in the tests of the defaults.
    explicit Block(quint16 t, VexaCache* cache) : trialId(t), bytes(size_t(FileSaver::PropBlockSize()), 0xAB)
    {
        props = FileSaver::WriteProps(t, bytes.data(), cache);
    }
    // The sum is cut to 16 bits, so the lookup wraps like the ids do: trial id 65500 with offset
    // 197 reads key 161. An id missing from the table gives a null pointer.
    VexaConfigPacket* Pkt(int offset) const { return props.value(quint16(trialId + offset)); }
    quint8* At(int blockOffset) { return bytes.data() + blockOffset; }
    // The change counter the copying accessors watch. It sits 8 bytes into the trial descriptor's
    // record, which itself starts after the 12-byte packet header. An odd value means a write is
    // in progress, an even one that the block is at rest.
    quint32* Counter() { return reinterpret_cast<quint32*>(bytes.data() + 20); }
    VexaRecordTrialDesc* Desc() const { return FileSaver::TrialDesc(trialId, props); }

    quint16 trialId;
    std::vector<quint8> bytes;
    FileSaver::PropTable props;
};

// gtest builds a new fixture for each test, so no test sees a catalog changed by another.
class SaverBlock : public ::testing::Test
{
protected:
    VexaCatalogFixture cache;
};

TEST_F(SaverBlock, LayoutOfTheDefaultBlock)
{
    Block b(1000, &cache);
    ASSERT_EQ(b.props.size(), 198);
    EXPECT_EQ(FileSaver::PropCnt(), 198);
    EXPECT_EQ(FileSaver::PropBlockSize(), 96812);

    struct Row
    {
        const char* name;
        int idOffset;
        int blockOffset;
        int bytes;
        int type;
    };
    // The packets lie back to back in id order, so an offset is the sum of the sizes before it.
    // For example, the three 32-byte counters at 888 end at 984, where the sync config starts, and
    // 16 file names of 532 bytes lead from 3084 to 11596. Changing one size moves the later rows.
    const Row rows[] = {
        {"trial descriptor", 0, 0, 888, 21},       {"overrun count", 1, 888, 32, 4},
        {"data source errors", 3, 952, 32, 4},     {"sync config", 4, 984, 156, 130},
        {"play tone", 5, 1140, 20, 3},             {"save config", 8, 1200, 20, 3},
        {"ext info block", 9, 1220, 152, 19},      {"trigger block", 13, 1828, 152, 19},
        {"first ext info", 14, 1980, 276, 6},      {"first file name", 18, 3084, 532, 6},
        {"first previous path", 34, 11596, 532, 6}, {"last previous path", 161, 79160, 532, 6},
        {"first selection", 162, 79692, 532, 131}, {"first trigger", 194, 96716, 24, 128},
        {"last trigger", 197, 96788, 24, 128},
    };
    for (const Row& r : rows) {
        VexaConfigPacket* pkt = b.Pkt(r.idOffset);
        ASSERT_NE(pkt, nullptr) << r.name;
        EXPECT_EQ(reinterpret_cast<quint8*>(pkt) - b.bytes.data(), r.blockOffset) << r.name;
        // The header counts 32-bit words: the 888-byte descriptor packet stores 222, a 532-byte
        // string packet 133.
        EXPECT_EQ(pkt->header.size * 4, r.bytes) << r.name;
        // The unary plus hands gtest a plain value instead of a reference to the record's field,
        // and makes small integers print as numbers, not characters.
        EXPECT_EQ(+pkt->property.type, r.type) << r.name;
        EXPECT_EQ(+pkt->property.vendor, 1) << r.name;
        EXPECT_EQ(+pkt->header.processor, 150) << r.name;  // operator id
        EXPECT_EQ(+pkt->header.module, cache.AppID()) << r.name;
        EXPECT_EQ(+pkt->target.processor, 150) << r.name;
        EXPECT_EQ(+pkt->target.propId, quint16(1000 + r.idOffset)) << r.name;
    }
}

TEST_F(SaverBlock, DefaultValues)
{
    Block b(1000, &cache);
    const VexaRecordTrialDesc* d = b.Desc();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(+d->status, 1u);
    EXPECT_EQ(+d->autoSegSize, 10.0f);
    EXPECT_EQ(+d->chngCnt, 0u);
    EXPECT_EQ(+d->extInfoBlkID, 1009);
    EXPECT_EQ(+d->digTrigBlkID, 1013);
    EXPECT_EQ(+d->filePath[0], 0);

    const CorvaneRemoteRecSyncCfg* sync = FileSaver::SyncConfig(1000, b.props);
    EXPECT_EQ(+sync->enabled, 0);
    EXPECT_EQ(+sync->udpPort, 3000);

    struct BlkRow
    {
        int offset;
        int first;
        int count;
        int itemType;
        const char* label;
    };
    // The first id of each block follows from the capacities before it: 1014 + 4 = 1018, + 16 =
    // 1034, + 128 = 1162, + 32 = 1194. File names and previous paths start with a count of 0
    // although their item packets already exist, because there the count tells how many slots are
    // in use.
    const BlkRow blks[] = {
        {9, 1014, 4, 6, "Properties containing extended recording trial information."},
        {10, 1018, 0, 6, "Names of files created in this trial."},
        {11, 1034, 0, 6, "Paths of previous files created by this file saver."},
        {12, 1162, 32, 131, "Selected Signals"},
        {13, 1194, 4, 128, "File Save Triggers"},
    };
    for (const BlkRow& r : blks) {
        const VexaPropertyBlock* blk = FileSaver::BlkProp(1000, b.props, quint16(1000 + r.offset));
        ASSERT_NE(blk, nullptr);
        EXPECT_EQ(+blk->firstID, r.first) << r.label;
        EXPECT_EQ(+blk->count, r.count) << r.label;
        EXPECT_EQ(+blk->circStart, 0) << r.label;
        EXPECT_EQ(+blk->itemType, r.itemType) << r.label;
        EXPECT_STREQ(blk->label, r.label);
    }
    EXPECT_EQ(+FileSaver::ExtInfo(1000, b.props, 0)->maxLength, 256);
    EXPECT_EQ(+FileSaver::CurFileName(1000, b.props, 15)->maxLength, 512);
    // Index 127 is readable while the block's count is still 0: the accessor is bounded by the
    // capacity, not by the count.
    EXPECT_EQ(+FileSaver::PrevFilePath(1000, b.props, 127)->length, 0);
    const QSDigitalTriggerDesc* trig = FileSaver::DigTrig(1000, b.props, 3);
    EXPECT_EQ(+trig->parallelMask, 0xFFFF);
    EXPECT_EQ(+trig->input, 0);
    EXPECT_EQ(+FileSaver::PlayTone(1000, b.props)->value, 0);
    // Bytes the defaults do not name are zero (the buffer started as 0xAB).
    EXPECT_EQ(b.bytes[886], 0);
    // Bytes 886 and 887 are padding: the 12-byte header and the 874-byte record end at 886, and
    // the packet is rounded up to whole words, 888.
    EXPECT_EQ(b.bytes[887], 0);
    EXPECT_EQ(FileSaver::FeSigSelectionDesc(1000, b.props, 31)->entries[31].mask, 0u);
    EXPECT_TRUE(FileSaver::VerifyProps(b.props, 1000).isEmpty());
}

TEST_F(SaverBlock, IdsWrapAtTheTopOfTheRange)
{
    // Ids are 16 bits wide, so 65500 + 36 is already id 0 and the trigger ids start at 65694 -
    // 65536 = 158. The table must still hold 198 distinct keys.
    Block b(65500, &cache);
    ASSERT_EQ(b.props.size(), 198);
    EXPECT_NE(b.props.value(161), nullptr);  // 65500 + 197
    EXPECT_EQ(FileSaver::FirstDigTrigID(65500, b.props), quint16(65500 + 194));
    // The play tone is at offset 5: 65535 + 5 = 65540, which wraps to 4.
    EXPECT_EQ(FileSaver::PlayToneID(65535), 4);
    EXPECT_TRUE(FileSaver::VerifyProps(b.props, 65500).isEmpty());
}

TEST_F(SaverBlock, InvalidArgumentsGiveAnEmptyTable)
{
    std::vector<quint8> bytes(static_cast<size_t>(FileSaver::PropBlockSize()));
    EXPECT_TRUE(FileSaver::WriteProps(1, nullptr, &cache).isEmpty());
    EXPECT_TRUE(FileSaver::WriteProps(1, bytes.data(), nullptr).isEmpty());
}

TEST_F(SaverBlock, VerifyReportsEachProblem)
{
    // One way to damage a good block, with the exact list of messages expected. The whole list is
    // compared, so an additional message fails the row as much as a missing one.
    struct Row
    {
        const char* name;
        std::function<void(Block&)> damage;
        QStringList problems;
    };
    // Steps over the 12-byte packet header to the block record, so that a row can change its
    // count, circStart or itemType in place.
    auto blk = [](Block& b, int offset) {
        return reinterpret_cast<VexaPropertyBlock*>(reinterpret_cast<quint8*>(b.Pkt(offset)) + 12);
    };
    const Row rows[] = {
        {"one packet missing", [](Block& b) { b.props.remove(1100); },
         {"Invalid number of properties: found[197] expecting[198]"}},
        {"trial descriptor under another id",
         [](Block& b) {
             // Moving the packet to another key keeps the table at 198 entries. The count check
             // therefore passes, and the missing descriptor is the single problem reported.
             b.props.insert(999, b.props.take(1000));
         },
         {"Could not find Trial Descriptor at ID[1000]"}},
        {"named property missing",
         [](Block& b) {
             b.props.remove(1005);
             b.props.insert(5000, b.Pkt(20));
         },
         {"Could not find recording property offset[5] name[REC_PLAY_TONE_ON_CHANGE]"}},
        {"wrong type", [](Block& b) { b.Pkt(2)->property.type = 3; },
         {"Bad type of prop at offset[2]: expected[4] found[3]"}},
        {"file names count 17", [&](Block& b) { blk(b, 10)->count = 17; },
         {"Prop blk [REC_FILE_NAMES_BLOCK_DESC] at offset[10] has bad item count: expected[16] found[17] circStart[0]"}},
        {"previous paths circStart 128", [&](Block& b) { blk(b, 11)->circStart = 128; },
         {"Prop blk [REC_PREV_PATHS_BLOCK_DESC] at offset[11] has bad item count: expected[128] found[0] "
          "circStart[128]"}},
        {"file names full and ring at its last slot",
         [&](Block& b) {
             // The largest accepted values: a count may equal the capacity, 16 or 128, while
             // circStart is a slot index and ends at 127. The two rows above go one past these
             // limits.
             blk(b, 10)->count = 16;
             blk(b, 11)->count = 128;
             blk(b, 11)->circStart = 127;
         },
         {}},
        {"selection item type 6", [&](Block& b) { blk(b, 12)->itemType = 6; },
         {"Prop blk [REC_SIG_SELECT_BLOCK_DESC] at offset[12] has bad item type: expected[131] found[6]"}},
        {"selection block id too small", [](Block& b) { b.Desc()->sigSelectBlkID = 1011; },
         {"Block [4] on Trial Desc (name [REC_SIG_SELECT_BLOCK_DESC]) points to [1011] instead of [1012]"}},
        {"selection block id too large", [](Block& b) { b.Desc()->sigSelectBlkID = 1013; },
         {"Block [4] on Trial Desc (name [REC_SIG_SELECT_BLOCK_DESC]) points to [1013] instead of [1012]"}},
        {"ext info block missing, triggers still checked",
         [&](Block& b) {
             b.props.remove(1009);
             b.props.insert(5000, b.Pkt(20));
             // A second fault in a later block shows that a missing block does not end the check.
             // The messages come in offset order, 9 before 13.
             blk(b, 13)->count = 5;
         },
         {"Could not find recording property offset[9] name[REC_EXT_INFO_BLOCK_DESC]",
          "Prop blk [REC_DIGITAL_TRIG_BLOCK_DESC] at offset[13] has bad item count: expected[4] found[5] "
          "circStart[0]"}},
        {"resized named property", [](Block& b) { b.Pkt(4)->header.size = 10; },
         {"Bad size of prop at offset[4]: expected[156] found[40]"}},
    };
    for (const Row& r : rows) {
        // Each row needs a fresh block, because the damage is done in place and would add its
        // messages to those of the next row.
        Block b(1000, &cache);
        r.damage(b);
        EXPECT_EQ(FileSaver::VerifyProps(b.props, 1000), r.problems) << r.name;
    }
}

TEST_F(SaverBlock, TableOfAMappedBlock)
{
    Block b(1000, &cache);
    // A null address gives no table, whereas a length of 0 gives an empty one, so callers have to
    // tell the two apart. The returned table belongs to the caller, hence the unique_ptr.
    EXPECT_EQ(FileSaver::PropsFromData(nullptr, 10, 1000), nullptr);
    std::unique_ptr<FileSaver::PropTable> empty(FileSaver::PropsFromData(b.bytes.data(), 0, 1000));
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isEmpty());

    std::unique_ptr<FileSaver::PropTable> whole(
        FileSaver::PropsFromData(b.bytes.data(), int(b.bytes.size()), 1000));
    // Comparing the tables compares packet addresses as well as ids, so this also proves that the
    // walk points into the given memory and copies nothing.
    EXPECT_EQ(*whole, b.props);

    // A foreign id in the 5th packet is skipped; the walk goes on.
    b.Pkt(4)->target.propId = 7;
    std::unique_ptr<FileSaver::PropTable> skipped(
        FileSaver::PropsFromData(b.bytes.data(), int(b.bytes.size()), 1000));
    EXPECT_EQ(skipped->size(), 197);
    EXPECT_FALSE(skipped->contains(1004));
    EXPECT_TRUE(skipped->contains(1197));

    // A segment cut short: the packet that would run past its end is left out.
    std::unique_ptr<FileSaver::PropTable> cut(FileSaver::PropsFromData(b.bytes.data(), 96800, 1000));
    // The last packet spans 96788 to 96812 and does not fit into 96800 bytes. Id 1004 is still
    // missing from the step before, which leaves 198 - 2 = 196.
    EXPECT_EQ(cut->size(), 196);
    EXPECT_FALSE(cut->contains(1197));

    // A size byte of 0 stops the walk instead of reading one packet forever.
    b.Pkt(2)->header.size = 0;
    std::unique_ptr<FileSaver::PropTable> stopped(
        FileSaver::PropsFromData(b.bytes.data(), int(b.bytes.size()), 1000));
    // The zero size is in the third packet, so just ids 1000 and 1001 were entered before the walk
    // ended.
    EXPECT_EQ(stopped->size(), 2);

    // The filtered table has a key for each of the 198 ids, with a null pointer where the source
    // had no packet. Its size therefore says nothing about completeness, and value() alone cannot
    // tell a null entry from an absent key, which is why contains() is checked too.
    const FileSaver::PropTable only = FileSaver::FileSavePropsOnly(1000, *skipped);
    EXPECT_EQ(only.size(), 198);
    EXPECT_EQ(only.value(1004), nullptr);
    EXPECT_TRUE(only.contains(1004));
}

TEST_F(SaverBlock, AccessorsPointIntoTheBlockOrCopy)
{
    Block b(1000, &cache);
    VexaString* live = FileSaver::ExtInfo(1000, b.props, 0);
    ASSERT_NE(live, nullptr);
    // Without a buffer the accessor returns the live record: the first ext info packet is at 1980
    // and its record follows the 12-byte header. Writes through this pointer change the block
    // itself.
    EXPECT_EQ(reinterpret_cast<quint8*>(live), b.At(1980 + 12));
    // The 14 bytes include the terminating zero, which length does not count.
    std::memcpy(live->value, "first comment", 14);
    live->length = 13;

    // The 0xEE fill marks untouched bytes, so the first one after a copy shows exactly where the
    // copy ended.
    std::vector<quint8> buf(1024, 0xEE);
    VexaString* copy = FileSaver::ExtInfo(1000, b.props, 0, buf.data());
    ASSERT_EQ(copy, reinterpret_cast<VexaString*>(buf.data()));
    EXPECT_STREQ(copy->value, "first comment");
    EXPECT_EQ(buf[263], 0);     // 264 bytes copied
    EXPECT_EQ(buf[264], 0xEE);  // and no more

    std::fill(buf.begin(), buf.end(), 0xEE);
    ASSERT_NE(FileSaver::CurFileName(1000, b.props, 15, buf.data()), nullptr);
    // A file name record is 520 bytes, the 532-byte packet without its header, so byte 519 is the
    // last one copied.
    EXPECT_EQ(buf[519], 0);
    EXPECT_EQ(buf[520], 0xEE);
    EXPECT_EQ(FileSaver::CurFileNamePkt(1000, b.props, 15)->target.propId, 1033);
    EXPECT_EQ(FileSaver::PrevFilePathPkt(1000, b.props, 0)->target.propId, 1034);

    struct Sized
    {
        const char* name;
        std::function<void*(quint8*)> read;
        int bytes;
    };
    // The packet variants copy header and record, the others the record alone: 532 against 520 for
    // a selection. The amount follows the record, not the padded packet: a bool copies 6 bytes
    // although its 20-byte packet has 8 after the header. The casts to void* let accessors with
    // different return types share one signature.
    const Sized sized[] = {
        {"trial desc", [&](quint8* p) { return (void*)FileSaver::TrialDesc(1000, b.props, p); }, 874},
        {"trial desc pkt", [&](quint8* p) { return (void*)FileSaver::TrialDescPkt(1000, b.props, p); }, 888},
        {"int", [&](quint8* p) { return (void*)FileSaver::DataGapCnt(1000, b.props, p); }, 20},
        {"sync", [&](quint8* p) { return (void*)FileSaver::SyncConfig(1000, b.props, p); }, 144},
        {"bool", [&](quint8* p) { return (void*)FileSaver::SaveInstConfig(1000, b.props, p); }, 6},
        {"block", [&](quint8* p) { return (void*)FileSaver::PrevFilesBlk(1000, b.props, p); }, 140},
        {"block pkt", [&](quint8* p) { return (void*)FileSaver::CurFilesBlkPkt(1000, b.props, p); }, 152},
        {"selection", [&](quint8* p) { return (void*)FileSaver::FeSigSelectionDesc(1000, b.props, 2, p); }, 520},
        {"selection pkt", [&](quint8* p) { return (void*)FileSaver::FeSigSelectionDescPkt(1000, b.props, 2, p); }, 532},
        {"trigger", [&](quint8* p) { return (void*)FileSaver::DigTrig(1000, b.props, 1, p); }, 12},
        {"string pkt", [&](quint8* p) { return (void*)FileSaver::StringPropPkt(1000, b.props, 1014, p); }, 276},
    };
    for (const Sized& s : sized) {
        std::fill(buf.begin(), buf.end(), 0xEE);
        EXPECT_EQ(s.read(buf.data()), buf.data()) << s.name;
        EXPECT_EQ(buf[size_t(s.bytes)], 0xEE) << s.name;
        // The last byte of the record must have been overwritten. This works because none of these
        // records ends in 0xEE in a default block.
        EXPECT_NE(buf[size_t(s.bytes - 1)], 0xEE) << s.name;
    }
}

TEST_F(SaverBlock, AccessorsRefuseMissingPropertiesAndIndicesOutsideTheBlocks)
{
    Block b(1000, &cache);
    std::vector<quint8> buf(1024);
    // Id 1001 is in the table, but as the 32-byte overrun count. Finding the key is thus not
    // enough for the accessor to hand it out as a trial descriptor.
    EXPECT_EQ(FileSaver::TrialDesc(1001, b.props), nullptr);
    EXPECT_EQ(FileSaver::TrialDescPkt(1001, b.props, buf.data()), nullptr);
    EXPECT_EQ(FileSaver::StringProp(1000, b.props, 4000), nullptr);
    EXPECT_EQ(FileSaver::StringPropPkt(1000, b.props, 4000), nullptr);

    struct Row
    {
        const char* name;
        std::function<void*(int)> read;
        int capacity;
    };
    // An index past the end often lands on a real neighbour: ext info 4 would be id 1018, the
    // first file name and also a string. A null result there proves that the index is checked
    // against the capacity before the table lookup can succeed.
    const Row rows[] = {
        {"ext info", [&](int i) { return (void*)FileSaver::ExtInfo(1000, b.props, i); }, 4},
        {"file names", [&](int i) { return (void*)FileSaver::CurFileName(1000, b.props, i); }, 16},
        {"file name pkts", [&](int i) { return (void*)FileSaver::CurFileNamePkt(1000, b.props, i); }, 16},
        {"previous paths", [&](int i) { return (void*)FileSaver::PrevFilePath(1000, b.props, i); }, 128},
        {"selections", [&](int i) { return (void*)FileSaver::FeSigSelectionDesc(1000, b.props, i); }, 32},
        {"triggers", [&](int i) { return (void*)FileSaver::DigTrig(1000, b.props, i); }, 4},
    };
    for (const Row& r : rows) {
        EXPECT_NE(r.read(0), nullptr) << r.name;
        EXPECT_NE(r.read(r.capacity - 1), nullptr) << r.name;
        EXPECT_EQ(r.read(r.capacity), nullptr) << r.name;
        EXPECT_EQ(r.read(-1), nullptr) << r.name;
    }

    // A string whose maximum length claims more than its packet holds is
    // copied only up to the packet's end.
    VexaString* live = FileSaver::ExtInfo(1000, b.props, 1);
    // Taken at its word, this length would run far beyond the 264 bytes that follow the packet
    // header.
    live->maxLength = 60000;
    std::vector<quint8> guard(1024, 0xEE);
    ASSERT_NE(FileSaver::ExtInfo(1000, b.props, 1, guard.data()), nullptr);
    EXPECT_EQ(guard[264], 0xEE);
    // An item packet too short for its record is refused.
    b.props.value(1194)->header.size = 4;
    EXPECT_EQ(FileSaver::DigTrig(1000, b.props, 0), nullptr);
}

TEST_F(SaverBlock, SelectionDescriptorsFollowTheBlockCount)
{
    Block b(1000, &cache);
    EXPECT_EQ(FileSaver::AllFeSigSelectionDescPkts(1000, b.props).size(), 32);
    // The list takes the first count items, here ids 1162 to 1164. A count of 500 is cut to the
    // capacity of 32, so a damaged count cannot lead the list into the trigger packets behind the
    // selections.
    FileSaver::FeSigSelectnsBlk(1000, b.props)->count = 3;
    const QList<VexaConfigPacket*> three = FileSaver::AllFeSigSelectionDescPkts(1000, b.props);
    ASSERT_EQ(three.size(), 3);
    EXPECT_EQ(three[2]->target.propId, 1164);
    EXPECT_EQ(FileSaver::AllFeSigSelectionDescs(1000, b.props)[0],
              reinterpret_cast<QsFeSignalSelectionDesc*>(reinterpret_cast<quint8*>(three[0]) + 12));
    FileSaver::FeSigSelectnsBlk(1000, b.props)->count = 500;
    EXPECT_EQ(FileSaver::AllFeSigSelectionDescPkts(1000, b.props).size(), 32);
}

TEST_F(SaverBlock, CopyWaitsForAnEvenCounter)
{
    Block b(1000, &cache);
    std::vector<quint8> buf(1024);
    // The odd counter is set before the copy starts, so the reader has to wait for the writer
    // thread below.
    __atomic_store_n(b.Counter(), 1u, __ATOMIC_RELEASE);
    // Timed from before the writer exists: this thread may be descheduled
    // between starting it and the copy.
    QElapsedTimer t;
    t.start();
    std::thread writer([&] {
        QThread::msleep(100);
        b.Desc()->status = 2;
        // The counter is stored after the status and with release order, so a reader that sees the
        // even value also sees the new status. Swapping the two stores would let a copy return the
        // old one.
        __atomic_store_n(b.Counter(), 2u, __ATOMIC_RELEASE);
    });
    const VexaRecordTrialDesc* copy = FileSaver::TrialDesc(1000, b.props, buf.data());
    // Joined before the ASSERT: a failing ASSERT returns from the test, and destroying a thread
    // that is still joinable terminates the program.
    writer.join();
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(+copy->status, 2u);
    // The writer sleeps for 100 ms; the bound leaves 10 ms for timer inaccuracy.
    EXPECT_GE(t.elapsed(), 90);
}

TEST_F(SaverBlock, CopyGivesUpAfterOneSecond)
{
    Block b(1000, &cache);
    std::vector<quint8> buf(1024);
    // A writer that died mid-write: the counter stays odd.
    __atomic_store_n(b.Counter(), 7u, __ATOMIC_RELEASE);
    QElapsedTimer t;
    t.start();
    EXPECT_EQ(FileSaver::CurFileName(1000, b.props, 0, buf.data()), nullptr);
    // The limit is one second, with 10 ms allowed below it. The wide upper bound tolerates a
    // loaded machine but still catches a reader that never gives up.
    EXPECT_GE(t.elapsed(), 990);
    EXPECT_LT(t.elapsed(), 3000);

    // A writer that keeps changing the block for longer than a second.
    __atomic_store_n(b.Counter(), 9u, __ATOMIC_RELEASE);
    std::atomic<bool> stop{false};
    std::thread storm([&] {
        // Rewriting without pause: every value the reader sees is odd.
        while (!stop) {
            // Adding 2 keeps the counter odd, 9, 11, 13 and so on. A changing counter must not
            // restart the reader's time limit.
            __atomic_fetch_add(b.Counter(), 2u, __ATOMIC_RELEASE);
            QThread::usleep(50);
        }
    });
    t.restart();
    // EXPECT, not ASSERT, so that a failure still reaches the lines that stop and join the thread.
    EXPECT_EQ(FileSaver::TrialDescPkt(1000, b.props, buf.data()), nullptr);
    stop = true;
    storm.join();
    EXPECT_GE(t.elapsed(), 990);
}

TEST_F(SaverBlock, CopyVolatileMemWithAnExpectedCounter)
{
    quint32 counter = 8;
    const char src[] = "volatile bytes";
    char dst[sizeof(src)] = {};
    // Calls the copy directly with a counter of its own. An expected value other than 0 demands
    // that very counter value, while 0 accepts the current even one.
    auto copy = [&](quint32 expected) {
        return FileSaver::CopyVolatileMem(reinterpret_cast<const quint8*>(src), reinterpret_cast<quint8*>(dst),
                                          int(sizeof(src)), &counter, expected);
    };
    QElapsedTimer t;
    t.start();
    // The counter is 8, so a demand for 6 is refused immediately instead of being waited for.
    EXPECT_FALSE(copy(6));  // at once
    EXPECT_LT(t.elapsed(), 100);
    EXPECT_TRUE(copy(8));
    EXPECT_STREQ(dst, src);
    EXPECT_TRUE(copy(0));
    EXPECT_FALSE(FileSaver::CopyVolatileMem(nullptr, reinterpret_cast<quint8*>(dst), 4, &counter, 0));
    EXPECT_FALSE(FileSaver::CopyVolatileMem(reinterpret_cast<const quint8*>(src), nullptr, 4, &counter, 0));
}

TEST_F(SaverBlock, NamesAndTables)
{
    // The lists cover the named properties at offsets 1 to 13, so list index 0 is offset 1. The
    // trial descriptor at offset 0 has no entry.
    EXPECT_EQ(FileSaver::PropNames().size(), 13);
    EXPECT_EQ(FileSaver::PropNames().first(), QStringLiteral("REC_OVERRUN_CNT"));
    EXPECT_EQ(FileSaver::PropNames().last(), QStringLiteral("REC_DIGITAL_TRIG_BLOCK_DESC"));
    EXPECT_EQ(FileSaver::PropTypes(), (QList<quint8>{4, 4, 4, 130, 3, 3, 3, 3, 19, 19, 19, 19, 19}));
    EXPECT_EQ(FileSaver::PropOffsets().last(), 13);
    EXPECT_EQ(FileSaver::PropBlkItmTypes(), (QList<quint8>{6, 6, 6, 131, 128}));
    // Capacities, not current counts, in the order of the blocks at offsets 9 to 13. Their sum of
    // 184, the 13 named properties and the descriptor make up the 198 properties.
    EXPECT_EQ(FileSaver::PropBlkCounts(), (QList<quint8>{4, 16, 128, 32, 4}));
}

} // namespace
