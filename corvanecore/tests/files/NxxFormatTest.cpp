// NSx and NFx files as the writer's records write them: every header field
// at its byte, frames and packets, patches, trims and writes that fall
// short; and the converter's reader over the same files.
#include "NFxRecInfo.h"
#include "NSxRecInfo.h"
#include "NxxFileData.h"
#include "RecFileTestUtil.h"
#include "VexaReader.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cfloat>

using namespace RecFileTest;

namespace {

// SYSTEMTIME puts the day of the week third, before the day of the month, so the 1 is a weekday
// and the 14 is the day.
const SYSTEMTIME kStart = {2026, 12, 1, 14, 9, 38, 5, 250};

// A record of channels 16-bit (or float) channels with hand-made headers
// and one stand-in reader, so that its file is written.
template <typename Rec> void SetUpRec(Rec& rec, const QString& path, int channels)
{
    // One reader goes with one stream entry here and one mFilled entry below; with no reader at
    // all StartFile returns 0 and creates no file, as OpenFailureAndEmptyGroup checks.
    rec.mReaders.append(new VexaReader());
    rec.mStreams.append(0x01020100u);
    rec.mFileInfo = QFileInfo(path);
    for (int i = 0; i < channels; ++i) {
        using Hdr = typename std::remove_pointer<typename decltype(rec.mExtHdrs)::value_type>::type;
        // The header type is taken from the element type of mExtHdrs, so the same code serves both
        // the 16-bit and the float record.
        auto* h = new Hdr();
        // Zeroing first gives the fields not set below a known value in the file instead of
        // leftover heap bytes.
        std::memset(h, 0, sizeof(Hdr));
        std::memcpy(h->type, rec.IsFloat() ? "FC" : "CC", 2);
        // Electrode ids and pins count from 1 while the loop counts from 0, so the last of 32
        // headers carries id 32.
        h->electrodeId = quint16(i + 1);
        h->connector = 1;
        h->pin = quint8(i + 1);
        qstrncpy(h->label, QString("chan %1").arg(i + 1).toLatin1().constData(), 16);
        rec.mExtHdrs.append(h);
    }
    // Bytes of one frame over all channels: 3 channels of 16 bits make 6, and the trim and file
    // size checks below count in this unit.
    rec.mFrameBytes = quint32(channels) * (rec.IsFloat() ? 4 : 2);
    rec.mFilled.fill(0, 1);
    rec.AllocateSampleGroup();
}

// Each value encodes its origin as frame * 100 + channel, so a sample read back tells where it
// came from: 602 is frame 6, channel 2. This stays unambiguous below 100 channels.
void FillFrame(NSxRecInfo& rec, int channels, int frame)
{
    for (int c = 0; c < channels; ++c)
        rec.mSampleGroup[c] = qint16(frame * 100 + c);
}

} // namespace

TEST(NxxFormat, Ns5HeaderOf32ChannelsFieldByField)
{
    QTemporaryDir dir;
    NSxRecInfo rec;
    SetUpRec(rec, dir.filePath("rec.ns5"), 32);
    QString error;
    const int n = rec.StartFile(1, &kStart, 123456, "1.14.10.53", "test", &error);
    // StartFile returns the bytes written: 314 of basic header, 66 for each channel header and 9
    // for the first packet header, here 2435.
    EXPECT_EQ(n, 314 + 66 * 32 + 9);
    // No frame has been written, so the patched point count must still be 0; the last check of
    // this test reads it at 2431.
    ASSERT_TRUE(rec.PatchLastPacket());
    // QFile buffers its writes, so without the flush a read through the path could miss the end of
    // the header.
    rec.mFile->flush();
    const QByteArray b = ReadAll(dir.filePath("rec.ns5"));
    ASSERT_EQ(b.size(), 2435);
    EXPECT_EQ(b.left(8), QByteArray("NEURALCD"));
    EXPECT_EQ(At<quint8>(b, 8), 2);
    EXPECT_EQ(At<quint8>(b, 9), 2);
    // The stored header size leaves out the 9-byte packet header: 2435 - 9 = 2426, which is also
    // where that packet header begins.
    EXPECT_EQ(At<quint32>(b, 10), 2426u);
    EXPECT_EQ(Text(b, 14, 16), QByteArray("30 ksamp/sec"));
    EXPECT_EQ(Text(b, 30, 252), QByteArray("1.14.10.53 Corvane[test]"));
    EXPECT_EQ(At<quint32>(b, 282), 123456u);
    EXPECT_EQ(At<quint32>(b, 286), 1u);
    EXPECT_EQ(At<quint32>(b, 290), 30000u);
    EXPECT_EQ(std::memcmp(b.constData() + 294, &kStart, 16), 0);
    EXPECT_EQ(At<quint32>(b, 310), 32u);
    // Channel headers back to back, then the first packet header at 2426.
    EXPECT_EQ(b.mid(314, 2), QByteArray("CC"));
    // The last channel header starts at 314 + 66 * 31 = 2360 and its electrode id follows the two
    // type bytes.
    EXPECT_EQ(At<quint16>(b, 314 + 66 * 31 + 2), 32);
    EXPECT_EQ(At<quint8>(b, 2426), 1);
    EXPECT_EQ(At<quint32>(b, 2427), 0u);
    EXPECT_EQ(At<quint32>(b, 2431), 0u);
}

TEST(NxxFormat, LabelsCommentsAndTimeOriginEdgeCases)
{
    struct Row
    {
        const char* name;
        int period;
        QByteArray label;
        QString comment;
        bool withTime;
    };
    // The label follows from 30000 divided by the period: 4 gives 7.5 ksamp/sec. Period 7 has no
    // label, so the field stays empty, yet the file is still written.
    const Row rows[] = {
        {"500 S/s", 60, "500 samp/sec", "", true},
        {"1 kS/s", 30, "1 ksamp/sec", "c", true},
        {"2 kS/s", 15, "2 ksamp/sec", "c", false},
        {"7.5 kS/s", 4, "7.5 ksamp/sec", "c", true},
        {"10 kS/s", 3, "10 ksamp/sec", "c", true},
        {"15 kS/s", 2, "15 ksamp/sec", "c", true},
        {"unknown period", 7, "", "c", true},
        {"300-character comment", 1, "30 ksamp/sec", QString(300, 'x'), true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        QTemporaryDir dir;
        NFxRecInfo rec;
        SetUpRec(rec, dir.filePath("rec.nf1"), 1);
        QString error;
        // The timestamp has its top bit set, so the check at 282 shows that all 32 bits arrive
        // unchanged.
        ASSERT_GT(rec.StartFile(r.period, r.withTime ? &kStart : nullptr, 0xFEDCBA98u,
                                "1.14.10.53", r.comment, &error),
                  0);
        rec.mFile->flush();
        const QByteArray b = ReadAll(dir.filePath("rec.nf1"));
        EXPECT_EQ(b.left(8), QByteArray("NEUCDFLT"));
        EXPECT_EQ(Text(b, 14, 16), r.label);
        // Byte 29 is the last of the 16-byte label field and must stay zero so that the text is
        // terminated.
        EXPECT_EQ(At<quint8>(b, 29), 0);
        const QByteArray comment = Text(b, 30, 252);
        // The comment field has 252 bytes, the last at 281 kept for the terminator, so the
        // 300-character comment has to be cut to fit.
        EXPECT_LE(comment.size(), 251);
        EXPECT_EQ(At<quint8>(b, 281), 0);
        EXPECT_TRUE(comment.startsWith("1.14.10.53 Corvane["));
        EXPECT_EQ(At<quint32>(b, 282), 0xFEDCBA98u);
        EXPECT_EQ(At<quint32>(b, 286), quint32(r.period));
        const QByteArray origin = b.mid(294, 16);
        // Without a start time the 16 origin bytes are all zero; with one they must not be. The
        // comparison covers both cases.
        EXPECT_EQ(origin == QByteArray(16, '\0'), !r.withTime);
        EXPECT_EQ(b.mid(314, 2), QByteArray("FC"));
    }
}

TEST(NxxFormat, FramesPacketsPatchesAndTrimReadBack)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("rec.ns2");
    NSxRecInfo rec;
    SetUpRec(rec, path, 3);
    QString error;
    const int head = rec.StartFile(30, &kStart, 9000, "v", "", &error);
    ASSERT_EQ(head, 314 + 66 * 3 + 9);
    for (int f = 0; f < 5; ++f) {
        FillFrame(rec, 3, f);
        rec.AppendFrame();
    }
    EXPECT_EQ(rec.WritePending(&error), 5 * 6);
    // Points count frames of the open packet, not samples. At period 30 the five frames last 5 *
    // 30 = 150 timestamp units, which Duration returns.
    EXPECT_EQ(rec.LastPointCount(), 5u);
    EXPECT_EQ(rec.Duration(), 150u);
    // A pause and an unpause: the open packet is patched, a new one begins.
    ASSERT_TRUE(rec.PatchLastPacket());
    // The return value is the size of the new packet header; 600 is its timestamp, read back below
    // as that of packet 1.
    EXPECT_EQ(rec.NewPacket(600, &error), 9);
    for (int f = 5; f < 9; ++f) {
        FillFrame(rec, 3, f);
        rec.AppendFrame();
    }
    EXPECT_EQ(rec.WritePending(&error), 4 * 6);
    // Trim to 2 points: 2 frames of 6 bytes cut.
    EXPECT_EQ(rec.Trim(2), -12);
    // The packet already holds only 2 points, so a trim to 5 changes nothing: Trim shortens but
    // never pads.
    EXPECT_EQ(rec.Trim(5), 0);
    ASSERT_TRUE(rec.PatchLastPacket());
    rec.mFile->close();

    NxxFileData rd;
    ASSERT_EQ(rd.read(path.toStdString(), false), 0);
    EXPECT_FALSE(rd.TruncatedTail());
    ASSERT_EQ(rd.GetNumDataPackets(), 2u);
    EXPECT_EQ(rd.GetTimeStamp(0), 0);
    EXPECT_EQ(rd.GetTimeStamp(1), 600);
    // Only packets 0 and 1 exist. An index past the end gives -1 for the timestamp and 0xFFFFFFFF
    // for the point count.
    EXPECT_EQ(rd.GetTimeStamp(2), -1);
    EXPECT_EQ(rd.GetNumDataPoints(0), 5u);
    EXPECT_EQ(rd.GetNumDataPoints(1), 2u);
    EXPECT_EQ(rd.GetNumDataPoints(9), 0xFFFFFFFFu);
    short v = 0;
    // Packet 1 begins with frame 5, so its point 1 is frame 6, and channel 2 of that holds 602.
    ASSERT_TRUE(rd.Packets()[1].mPoints[1].GetInt16Value(2, v));
    EXPECT_EQ(v, 602);
    float fv;
    EXPECT_FALSE(rd.Packets()[1].mPoints[1].GetFloatValue(0, fv));
    // 30000 / 30, the rate worked out from the period given to StartFile.
    EXPECT_EQ(rd.mSamplesPerSecond, 1000u);
    EXPECT_EQ(QFileInfo(path).size(), head + 5 * 6 + 9 + 2 * 6);
}

TEST(NxxFormat, FullDiskCutsBackToTheLastWholeFrame)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("rec.ns5");
    NSxRecInfo rec;
    SetUpRec(rec, path, 4);  // 8-byte frames
    QString error;
    const int head = rec.StartFile(1, &kStart, 0, "v", "", &error);
    ASSERT_GT(head, 0);
    for (int f = 0; f < 3; ++f) {
        FillFrame(rec, 4, f);
        rec.AppendFrame();
    }
    ASSERT_EQ(rec.WritePending(&error), 24);
    {
        // The limit leaves 21 bytes after the first 24: two whole 8-byte frames and 5 bytes of a
        // third, so the write fails in the middle of a frame.
        FileSizeLimit limit(head + 24 + 8 * 2 + 5);  // room for 2.6 more frames
        for (int f = 3; f < 8; ++f) {
            FillFrame(rec, 4, f);
            rec.AppendFrame();
        }
        EXPECT_EQ(rec.WritePending(&error), -1);
        EXPECT_EQ(error, QString("Could not write file: [rec.ns5]"));
        // The 3 frames written earlier plus the 2 that fitted count; the 5 stray bytes are cut
        // off, so the file ends on a frame boundary and the count matches it.
        EXPECT_EQ(rec.LastPointCount(), 5u);
        EXPECT_EQ(QFileInfo(path).size(), head + 5 * 8);
        // Patching overwrites the count in place and does not lengthen the file, so it works even
        // while the limit holds.
        EXPECT_TRUE(rec.PatchLastPacket());
    }
    // Still open: later frames go on after the whole ones.
    FillFrame(rec, 4, 9);
    rec.AppendFrame();
    EXPECT_EQ(rec.WritePending(&error), 8);
    ASSERT_TRUE(rec.PatchLastPacket());
    rec.mFile->close();
    NxxFileData rd;
    ASSERT_EQ(rd.read(path.toStdString(), false), 0);
    ASSERT_EQ(rd.GetNumDataPoints(0), 6u);
    short v;
    ASSERT_TRUE(rd.Packets()[0].mPoints[4].GetInt16Value(3, v));
    EXPECT_EQ(v, 403);
    // Point 5 holds 900, from frame 9: frames 5 to 7, which did not fit, were dropped and not
    // written again later.
    ASSERT_TRUE(rd.Packets()[0].mPoints[5].GetInt16Value(0, v));
    EXPECT_EQ(v, 900);
}

TEST(NxxFormat, OpenFailureAndEmptyGroup)
{
    QTemporaryDir dir;
    NSxRecInfo none;
    none.mFileInfo = QFileInfo(dir.filePath("none.ns1"));
    QString error;
    // With no readers or channels the result is 0, distinct from the -1 for a file that cannot be
    // opened.
    EXPECT_EQ(none.StartFile(60, &kStart, 0, "v", "", &error), 0);
    EXPECT_FALSE(QFileInfo::exists(dir.filePath("none.ns1")));

    NSxRecInfo rec;
    // The parent directories do not exist and opening a file does not create them, so the open
    // fails.
    SetUpRec(rec, dir.filePath("missing/dir/rec.ns1"), 1);
    EXPECT_EQ(rec.StartFile(60, &kStart, 0, "v", "", &error), -1);
    EXPECT_EQ(error, QString("Could not open file: [rec.ns1]"));
    rec.Clear();
    rec.Clear();  // twice is harmless
}

namespace {
// A small valid NSx file image: 2 channels, one packet of n points.
QByteArray NsxImage(int points, quint32 claimed, char kind2 = 'C')
{
    QByteArray b(314, '\0');
    std::memcpy(b.data(), "NEURALCD", 8);
    // The header size for two channels is 314 + 132 = 446, where the packet header starts.
    const quint32 hb = 314 + 66 * 2, per = 1, res = 30000, ch = 2;
    std::memcpy(b.data() + 10, &hb, 4);
    std::memcpy(b.data() + 286, &per, 4);
    std::memcpy(b.data() + 290, &res, 4);
    std::memcpy(b.data() + 310, &ch, 4);
    QByteArray h(66, '\0');
    h[0] = 'C';
    h[1] = 'C';
    b += h;
    // The buffer is reused, so only the first type letter changes: kind2 'F' makes the second
    // header "FC" after a first "CC".
    h[0] = kind2;
    b += h;
    b += char(1);
    const quint32 ts = 0;
    b.append(reinterpret_cast<const char*>(&ts), 4);
    b.append(reinterpret_cast<const char*>(&claimed), 4);
    for (int i = 0; i < points * 2; ++i) {
        const qint16 v = qint16(i);
        b.append(reinterpret_cast<const char*>(&v), 2);
    }
    return b;
}

// The directory and file are removed on return, so callers can check only what rd has already
// loaded.
int ReadImage(const QByteArray& image, NxxFileData& rd)
{
    QTemporaryDir dir;
    const QString p = dir.filePath("x.ns5");
    QFile f(p);
    f.open(QIODevice::WriteOnly);
    f.write(image);
    f.close();
    return rd.read(p.toStdString(), false);
}

void Put32(QByteArray& b, int at, quint32 v)
{
    std::memcpy(b.data() + at, &v, 4);
}
} // namespace

TEST(NxxReader, RefusesBadHeadersAndReadsCutTails)
{
    struct Row
    {
        const char* name;
        QByteArray image;
        int result;
        bool tail;
        quint32 points;  // of packet 0 when read
    };
    QByteArray zeroPeriod = NsxImage(3, 3);
    Put32(zeroPeriod, 286, 0);
    QByteArray hugeCount = NsxImage(3, 3);
    // This count times 66 does not fit in 32 bits, so a size check done in 32-bit arithmetic would
    // wrap.
    Put32(hugeCount, 310, 0x40000000u);
    QByteArray wrongHeaderBytes = NsxImage(3, 3);
    Put32(wrongHeaderBytes, 10, 314);
    QByteArray badType = NsxImage(3, 3);
    badType[314] = 'X';
    // Three bytes are fewer than the 9 of a packet header, so they count as a cut tail and packet
    // 0 keeps its 3 points.
    QByteArray garbageTail = NsxImage(3, 3) + QByteArray("\x07\x01\x02", 3);
    QByteArray shortHeader = NsxImage(0, 0).left(200);
    // Bad headers are refused with a negative code, but a damaged end still reads with 0 and sets
    // the tail flag. Packet 0 then has the smaller of the claimed count and the whole frames
    // present: 5 written and 3 claimed give 3, 4 written and 10 claimed give 4.
    const Row rows[] = {
        {"valid", NsxImage(3, 3), 0, false, 3},
        {"period 0", zeroPeriod, -15, false, 0},
        {"channel count beyond the file", hugeCount, -15, false, 0},
        {"header bytes disagree with the count", wrongHeaderBytes, -15, false, 0},
        {"channel header type", badType, -23, false, 0},
        {"CC then FC", NsxImage(3, 3, 'F'), -24, false, 0},
        {"basic header cut", shortHeader, -15, false, 0},
        {"count patched a second ago, frames beyond it", NsxImage(5, 3) + QByteArray(3, '\1'), 0, true, 3},
        {"count larger than the frames written", NsxImage(4, 10), 0, true, 4},
        {"partial packet header after the data", garbageTail, 0, true, 3},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        NxxFileData rd;
        EXPECT_EQ(ReadImage(r.image, rd), r.result);
        if (r.result == 0) {
            EXPECT_EQ(rd.TruncatedTail(), r.tail);
            ASSERT_GE(rd.GetNumDataPackets(), 1u);
            EXPECT_EQ(rd.GetNumDataPoints(0), r.points);
        }
    }
    NxxFileData rd;
    // A path that cannot be opened and a stream that was never opened have separate codes, -25 and
    // -14.
    EXPECT_EQ(rd.read(std::string("/nonexistent/x.ns5"), true), -25);
    std::ifstream closed;
    EXPECT_EQ(rd.read(closed, true), -14);
}

TEST(NxxReader, ChannelAccessors)
{
    QByteArray image = NsxImage(1, 1);
    image[314 + 20] = 5;  // connector: port B, front end 2
    image[314 + 21] = 7;
    // Offsets inside the 66-byte channel header: label at 4, connector at 20, pin at 21, units at
    // 30. The copies bring no terminator; the zeros already in the image end the text.
    std::memcpy(image.data() + 314 + 4, "elec lfp 1", 10);
    std::memcpy(image.data() + 314 + 30, "uV", 2);
    NxxFileData rd;
    ASSERT_EQ(ReadImage(image, rd), 0);
    EXPECT_EQ(rd.GetFrontendIdentifier(0), 'B');
    EXPECT_EQ(rd.GetFrontendID(0), '2');
    EXPECT_EQ(rd.GetFrontendIdentifier(5), 'X');
    // The accessor returns just the middle word of "elec lfp 1", in upper case.
    EXPECT_EQ(rd.GetElectrodeLabel(0), "LFP");
    // The image has two channels, so index 2 is the first invalid one; the accessors answer with a
    // marker value or false there.
    EXPECT_EQ(rd.GetElectrodeLabel(2), "INVALID");
    EXPECT_EQ(rd.GetUnits(0), "uV");
    EXPECT_EQ(rd.GetFullElectrodeName(0), "B 2 7 LFP");
    quint8 c, p;
    EXPECT_TRUE(rd.GetFrontEndInfo(0, c, p));
    EXPECT_FALSE(rd.GetFrontEndInfo(2, c, p));
}
