// The file saver over the property block and the full model's rings: its
// block, names and settings checks, and a short recording driven through
// its virtual operations as the recording loop calls them.
#include "CorvaneException.h"
#include "FileSaverNev.h"
#include "NxxFileData.h"
#include "VexaCatalogFixture.h"
#include "VexaPropertyRecords.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {
// Reaches the base's fields that the recording loop fills and reads.
class TestSaver : public FileSaverNev
{
public:
    using FileSaverNev::FileSaverNev;
    using FileSaver::mErrors;
    using FileSaver::mSegCnt;
    // As the loop does from the block's selection when the settings change.
    void Select(const QList<quint32>& guids) { mSelectedSigs = guids; }
};

// Edits the recording description in place, as a change of settings would. chngCnt goes up before
// and after the write, so each call adds two.
void SetPath(FileSaverNev& s, const QString& path, bool autoIncr, quint32 number, quint32 format)
{
    VexaRecordTrialDesc* d = s.TrialDesc();
    ASSERT_TRUE(d);
    d->chngCnt += 1;
    // Clears what a longer earlier path left behind. qstrncpy then cuts a path that is too long
    // and still ends it with a 0.
    std::memset(d->filePath, 0, sizeof(d->filePath));
    qstrncpy(d->filePath, path.toLatin1().constData(), sizeof(d->filePath));
    d->autoIncrEnabled = autoIncr;
    d->autoIncrNo = number;
    d->fileFormat = format;
    d->chngCnt += 1;
}

// The 12 header bytes and the payload are rounded up to whole words of four bytes, and byte 0
// holds the number of words: a payload of 64 gives 76 bytes and 19. The low byte of the stream
// number is not written.
QByteArray Packet(quint32 stream, quint32 t, int payloadBytes)
{
    const int size = (12 + payloadBytes + 3) / 4 * 4;
    QByteArray p(size, '\0');
    p[0] = char(size / 4);
    p[1] = char(stream >> 24);
    p[2] = char(stream >> 16);
    p[3] = char(stream >> 8);
    std::memcpy(p.data() + 4, &t, 4);
    return p;
}
} // namespace

TEST(FileSaverNev, BlockNamesAndSettings)
{
    VexaCatalogFixture cache;
    ASSERT_TRUE(cache.LoadModel("full"));
    EXPECT_THROW(FileSaverNev(nullptr, 4000, "", "rec", Corvane::MemHeap), CorvaneException);

    TestSaver heap(&cache, 4000, "", "rec", Corvane::MemHeap);
    EXPECT_FALSE(heap.UUID().isEmpty());
    EXPECT_EQ(heap.Props().size(), FileSaver::PropCnt());
    // ValidateSettings needs both a file name and a selection. The steps below add them one at a
    // time to show that neither is enough alone.
    EXPECT_FALSE(heap.ValidateSettings());  // no path, no selection
    SetPath(heap, "/data/rec/datafile", true, 3, 0);
    // The number is appended with four digits, so 3 becomes 0003.
    EXPECT_EQ(heap.RecordingLabel(), QString("datafile0003"));
    EXPECT_EQ(heap.FileDirPath(), QString("/data/rec/"));
    EXPECT_FALSE(heap.ValidateSettings());
    heap.Select({0x01020100u});
    EXPECT_TRUE(heap.ValidateSettings());
    // A path that ends in "/" names a directory but no file, so it is refused although the
    // selection still stands.
    SetPath(heap, "/data/rec/", false, 0, 0);
    EXPECT_FALSE(heap.ValidateSettings());
    EXPECT_EQ(heap.HandleConfigChange(), 0);
    EXPECT_EQ(heap.FlushFiles(), 1);  // nothing open

    // In shared memory under its UUID; a second saver with the same UUID
    // cannot make its block.
    FileSaverNev shared(&cache, 4000, "", "rec", Corvane::MemShared);
    EXPECT_THROW(FileSaverNev(&cache, 4000, shared.UUID(), "rec", Corvane::MemShared), CorvaneException);
}

TEST(FileSaverNev, ShortRecordingThroughTheVirtualOperations)
{
    QTemporaryDir dir;
    VexaCatalogFixture cache;
    ASSERT_TRUE(cache.LoadModel("full"));
    quint32 raw = 0;
    // Takes the first stream of module 2 whose label contains "raw". raw stays 0 if there is none,
    // and the check after the loop then stops the test.
    for (int s = 1; s < 255 && !raw; ++s) {
        const VexaOutputStreamDesc* sd = cache.StreamDescSHMEM(1, 2, quint8(s));
        if (sd && sd->dataType == 1 && QByteArray(sd->label).contains("raw"))
            raw = 0x01020000u | quint32(s) << 8;
    }
    ASSERT_NE(raw, 0u);
    TestSaver saver(&cache, 4000, "", "rec", Corvane::MemHeap);
    SetPath(saver, dir.filePath("datafile"), false, 0, 0);
    // The low byte of a selected number is the channel within the stream, so the file gets
    // channels 0 and 31 as its first and second.
    saver.Select({raw | 0, raw | 31});
    ASSERT_TRUE(saver.ValidateSettings());
    // Feeds the rings one packet per tick, from included and to excluded. Channel c holds t + c
    // cut to 16 bits, so a value read back tells both its tick and its channel. An empty packet of
    // stream 0x01000100 follows on ticks that divide by 150.
    const auto send = [&](quint32 from, quint32 to) {
        for (quint32 t = from; t < to; ++t) {
            QByteArray p = Packet(raw, t, 64);
            for (int c = 0; c < 32; ++c) {
                const qint16 v = qint16(t + quint32(c));
                std::memcpy(p.data() + 12 + 2 * c, &v, 2);
            }
            cache.WriteData(reinterpret_cast<const VexaPacket*>(p.constData()));
            if (t % 150 == 0)
                cache.WriteData(reinterpret_cast<const VexaPacket*>(Packet(0x01000100u, t, 0).constData()));
        }
    };
    // The rings must already hold data around the start tick 60300 before StartFiles looks for it.
    send(60000, 60900);
    saver.ClearState();
    ASSERT_TRUE(saver.Initialize());
    EXPECT_EQ(saver.FileFormat(), 0u);
    quint32 t = 60300;
    bool ok = false;
    ASSERT_GT(saver.StartFiles(&t, &ok), 0);
    ASSERT_TRUE(ok) << saver.mErrors.join("; ").toStdString();
    EXPECT_EQ(saver.CurFileNames(), QStringList({"datafile.ns5"}));
    send(60900, 63000);
    for (int i = 0; i < 20; ++i)
        ASSERT_GE(saver.HandleStreamData(false), 0);
    // The data sent reaches past this tick. The stop itself is not recorded: 62100 - 60300 = 1800
    // points.
    quint32 stop = 62100;
    ok = true;
    saver.CloseFiles(&stop, &ok);
    EXPECT_TRUE(ok) << saver.mErrors.join("; ").toStdString();
    saver.ClearState();
    NxxFileData rd;
    ASSERT_EQ(rd.read(dir.filePath("datafile.ns5").toStdString(), false), 0);
    EXPECT_EQ(rd.ChannelCount(), 2u);
    ASSERT_EQ(rd.GetNumDataPoints(0), 1800u);
    short v;
    // Point 10 is tick 60310, and index 1 is the second selected channel, 31. The expected value
    // wraps in the same way as the one sent: 60341 becomes -5195.
    ASSERT_TRUE(rd.Packets()[0].mPoints[10].GetInt16Value(1, v));
    EXPECT_EQ(v, qint16(60310 + 31));

    // The same names again are refused.
    ASSERT_TRUE(saver.Initialize());
    t = 62400;
    // Set to true first, so that the false below can only come from StartFiles.
    ok = true;
    EXPECT_EQ(saver.StartFiles(&t, &ok), -1);
    EXPECT_FALSE(ok);
    EXPECT_TRUE(saver.mErrors.contains("File(s) with same name(s) already exists."));

    // A later segment is named by the base's segment count.
    saver.mErrors.clear();
    saver.mSegCnt = 2;
    saver.ClearState();
    ASSERT_TRUE(saver.Initialize());
    t = 62400;
    ok = false;
    ASSERT_GT(saver.StartFiles(&t, &ok), 0);
    ASSERT_TRUE(ok) << saver.mErrors.join("; ").toStdString();
    EXPECT_EQ(saver.CurFileNames(), QStringList({"datafile(2).ns5"}));
    ASSERT_GE(saver.HandleStreamData(false), 0);
    // The stop equals the start. Such an empty recording must still close without an error and
    // leave its file in place.
    stop = 62400;
    ok = true;
    saver.CloseFiles(&stop, &ok);
    EXPECT_TRUE(ok) << saver.mErrors.join("; ").toStdString();
    saver.ClearState();
    EXPECT_TRUE(QFileInfo::exists(dir.filePath("datafile(2).ns5")));
}
