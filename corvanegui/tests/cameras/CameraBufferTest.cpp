// Frame rings on real shared memory in one process: the header and slots at
// their offsets, where readers start and when they learn of a lap, every way
// of positioning by clock, the writer's protocol errors, the failure texts,
// and hostile headers and counters written by another party.
#include "CameraBufferReader.h"
#include "CameraBufferWriter.h"
#include "CameraCatalog.h"
#include "CameraTestSupport.h"
#include "CorvaneException.h"
#include "LogCapture.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>

using CameraTest::FillFrame;
using CameraTest::RawSegment;
using CameraTest::WholeFrame;

namespace {

// Byte offsets into the shared segment, restated here as plain numbers so that a layout change in
// the writer fails these tests. Two tables of 32 four-byte entries follow the write state: 36 +
// 128 = 164, and 164 + 128 = 292, where slot 0 begins.
constexpr int kFramesWritten = 28;
constexpr int kWriteState = 32;
constexpr int kStamps = 36;
constexpr int kSeconds = 164;
constexpr int kSlots = 292;

// A small ring: 4 x 4 pixels of 3 bytes, 48 bytes a frame.
std::unique_ptr<CameraBufferWriter> SmallWriter(int id = 1)
{
    // With 32 slots this makes a segment of 292 + 32 * 48 = 1828 bytes. Being small, the ring can
    // be lapped many times cheaply.
    return std::make_unique<CameraBufferWriter>(id, 4, 4, 16, 3, 30, CameraCatalog::DefaultCatalogKey(id));
}

// Stamps are nonzero and rise by 10, so a test can ask for a clock that falls between two frames;
// serial 20 gives 1200 and serial 19 gives 1190. Zero stays free to mean a slot that is being
// written.
quint32 StampOf(quint32 serial)
{
    return 1000 + 10 * serial;
}

// The order matters: pixels and metadata go in while the frame is open, because closing it raises
// the count that readers go by. A failed ASSERT returns from this helper alone, and the calling
// test carries on.
void Publish(CameraBufferWriter& w, quint32 serial)
{
    int slot = -1;
    quint8* frame = w.OpenNewFrame(&slot);
    ASSERT_NE(frame, nullptr);
    FillFrame(frame, w.FrameBytes(), serial);
    ASSERT_TRUE(w.SetMetadataForFrame(slot, StampOf(serial), ~serial));
    w.CloseNewFrame();
}

// The serial of the next frame a reader returns, -1 when it returns none.
qint64 NextSerial(CameraBufferReader& r)
{
    unsigned int stamp = 0, second = 0;
    const quint8* frame = r.NextFrame(&stamp, &second);
    if (!frame)
        return -1;
    quint32 serial = 0;
    // Frame and metadata derive from one serial, so a frame paired with another slot's stamp is
    // caught here. EXPECT is used because ASSERT cannot return from a function with a result.
    EXPECT_TRUE(WholeFrame(frame, r.FrameBytes(), &serial));
    EXPECT_EQ(stamp, StampOf(serial));
    EXPECT_EQ(second, ~serial);
    // The 64-bit result keeps every 32-bit serial distinct from -1.
    return serial;
}

// Returns a copy of the exception so that the test can compare messages and location afterwards.
// If nothing is thrown it records a failure and returns an exception built from null strings, so
// the later comparisons still run. Other exception types pass through.
template <typename F> CorvaneException ThrownBy(F make)
{
    try {
        make();
    } catch (const CorvaneException& e) {
        return e;
    }
    ADD_FAILURE() << "nothing was thrown";
    return CorvaneException(QString(), QString());
}

// Compared as whole strings, so a change to either constructor's parameter list has to be repeated
// here.
const QString kWriterLocation =
    QStringLiteral("CameraBufferWriter::CameraBufferWriter(int, int, int, int, int, int, QString, QObject *)");
const QString kReaderLocation = QStringLiteral("CameraBufferReader::CameraBufferReader(QString, QObject *)");

TEST(CameraRing, HeaderAndSlotsLieAtTheirOffsets)
{
    CameraBufferWriter writer(2, 480, 640, 16, 3, 30, CameraCatalog::DefaultCatalogKey(2));
    RawSegment raw = RawSegment::Attach(CameraCatalog::DefaultCatalogKey(2), QSharedMemory::ReadOnly);
    ASSERT_TRUE(raw.IsAttached());
    // 292 header bytes plus 32 slots of 480 * 640 * 3 = 921600 bytes.
    EXPECT_EQ(raw.Size(), 29491492);
    EXPECT_EQ(writer.FrameBytes(), 921600);
    // The nine words at offsets 0 to 32: camera id, rows, columns, pixel type, bytes per pixel,
    // slot count, frame rate, frames written and write state.
    const qint32 header[] = {2, 480, 640, 16, 3, 32, 30, 0, 0};
    for (int i = 0; i < 9; ++i)
        EXPECT_EQ(raw.Word(4 * i), header[i]) << "offset " << 4 * i;

    int slot = -1;
    quint8* frame = writer.OpenNewFrame(&slot);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(slot, 0);
    // The write state is odd while a frame is open: it goes from 0 to 1 on opening and reaches 2
    // on closing.
    EXPECT_EQ(raw.Word(kWriteState) & 1, 1);
    FillFrame(frame, writer.FrameBytes(), 0xA5A5F00Du);
    ASSERT_TRUE(writer.SetMetadataForFrame(slot, 1234, 99));
    EXPECT_EQ(raw.Word(kFramesWritten), 0);  // not published before the close
    writer.CloseNewFrame();
    EXPECT_EQ(raw.Word(kFramesWritten), 1);
    EXPECT_EQ(raw.Word(kWriteState), 2);
    EXPECT_EQ(raw.Word(kStamps), 1234);
    EXPECT_EQ(raw.Word(kSeconds), 99);
    // The first and last words of slot 0 are checked together with the first word of slot 1, so
    // both a short slot and a wrong stride would show.
    EXPECT_EQ(raw.Word(kSlots), qint32(0xA5A5F00Du));
    EXPECT_EQ(raw.Word(kSlots + 921600 - 4), qint32(0xA5A5F00Du));
    EXPECT_EQ(raw.Word(kSlots + 921600), 0);  // slot 1 untouched

    // One frame is already published, so these 31 fill the ring exactly.
    for (quint32 serial = 1; serial < 32; ++serial)
        Publish(writer, serial);
    // The 33rd frame, number 32, goes into slot 0 again.
    ASSERT_NE(writer.OpenNewFrame(&slot), nullptr);
    // A frame's slot is its number modulo 32: 32 % 32 = 0.
    EXPECT_EQ(slot, 0);
    EXPECT_EQ(raw.Word(kStamps), 0);  // zero while the slot is written
    // The abort leaves the count at 32, so the next Publish reuses slot 0 and brings the count to
    // 33.
    writer.AbortNewFrame();
    Publish(writer, 32);
    EXPECT_EQ(raw.Word(kFramesWritten), 33);
    EXPECT_EQ(raw.Word(kStamps), qint32(StampOf(32)));
    EXPECT_EQ(raw.Word(kSlots), 32);
}

// Follows two readers attached on either side of frame 99. A reader's position starts at the
// number of frames written when it attaches: 99 for the early one, 100 for the late one.
TEST(CameraRing, ReadersStartAtTheNextFrameAndLearnOfTheLap)
{
    auto writer = SmallWriter();
    for (quint32 serial = 0; serial < 99; ++serial)
        Publish(*writer, serial);
    CameraBufferReader early(CameraCatalog::DefaultCatalogKey(1));
    Publish(*writer, 99);
    CameraBufferReader late(CameraCatalog::DefaultCatalogKey(1));
    EXPECT_EQ(late.Rows(), 4);
    EXPECT_EQ(late.Cols(), 4);
    EXPECT_EQ(late.PixelType(), 16);
    EXPECT_EQ(late.BytesPerPixel(), 3);
    EXPECT_EQ(late.FrameRate(), 30);
    EXPECT_EQ(late.CameraID(), 1);
    EXPECT_EQ(late.FrameBytes(), 48);

    // Attached after 100 frames: nothing until frame 100 is closed.
    int lag = -1;
    // lag starts at -1 so that the 0 checked next proves it is written even when no frame is
    // returned.
    EXPECT_EQ(late.NextFrame(nullptr, nullptr, &lag), nullptr);
    EXPECT_EQ(lag, 0);
    ASSERT_NE(writer->OpenNewFrame(), nullptr);
    EXPECT_EQ(late.NextFrame(), nullptr);
    writer->AbortNewFrame();
    Publish(*writer, 100);
    EXPECT_EQ(late.Lag(), 1);
    unsigned int stamp = 0;
    // The lag handed out counts the returned frame itself: 101 written minus position 100 is 1.
    // The next call finds 0.
    ASSERT_NE(late.NextFrame(&stamp, nullptr, &lag), nullptr);
    EXPECT_EQ(lag, 1);
    EXPECT_EQ(stamp, StampOf(100));
    EXPECT_EQ(late.NextFrame(nullptr, nullptr, &lag), nullptr);
    EXPECT_EQ(lag, 0);

    // Frame 99 taken (read position 100): its copy holds while at most 130
    // frames are written, not from 131 on, when frame 131 may be writing
    // over frame 99's slot.
    EXPECT_EQ(NextSerial(early), 99);
    // On entering each pass, serial equals the number of frames written so far. Frames 99 and 131
    // share slot 3, and with 131 written the next frame to be opened is number 131.
    for (quint32 serial = 101; serial < 140; ++serial) {
        EXPECT_EQ(early.LatestReadOk(), serial <= 130) << "frames written " << serial;
        Publish(*writer, serial);
    }
    // Lag is not capped at the ring size: 140 written minus position 100 is 40, although there are
    // 32 slots.
    EXPECT_EQ(early.Lag(), 40);
}

struct PositionRow
{
    const char* name;
    quint32 frames;      // published before positioning, stamps StampOf(serial)
    unsigned int clock;  // asked for
    bool result;
    qint64 next;         // serial returned next, -1 for none yet
};

class RingPosition : public ::testing::TestWithParam<PositionRow>
{
};

// The reader attaches before anything is published, so its position is 0 until InitReadLocation
// moves it. Lag then has to equal the frames from the expected one to the newest; for clock 1195
// with 40 frames that is 40 - 20 = 20.
TEST_P(RingPosition, InitReadLocation)
{
    const PositionRow& row = GetParam();
    auto writer = SmallWriter();
    CameraBufferReader reader(CameraCatalog::DefaultCatalogKey(1));
    for (quint32 serial = 0; serial < row.frames; ++serial)
        Publish(*writer, serial);
    EXPECT_EQ(reader.InitReadLocation(row.clock), row.result);
    EXPECT_EQ(reader.Lag(), row.next < 0 ? 0 : qint64(row.frames) - row.next);
    EXPECT_EQ(NextSerial(reader), row.next);
}

// Clock 0 asks for the newest frame; any other clock asks for the first frame whose stamp is not
// below it. When all stamps are older, the call still succeeds and the reader waits for the next
// frame. With 40 frames written the ring holds 8 to 39, so a very early clock lands on 8.
INSTANTIATE_TEST_SUITE_P(
    Clocks, RingPosition,
    ::testing::Values(PositionRow{"zero_on_an_empty_ring", 0, 0, true, -1},
                      PositionRow{"clock_on_an_empty_ring", 0, 5, false, -1},
                      PositionRow{"zero_takes_the_newest", 40, 0, true, 39},
                      PositionRow{"newest_older_than_the_clock", 40, StampOf(39) + 1, true, -1},
                      PositionRow{"clock_between_two_stamps", 40, StampOf(20) - 5, true, 20},
                      PositionRow{"clock_equal_to_a_stamp", 40, StampOf(20), true, 20},
                      PositionRow{"clock_equal_to_the_newest", 40, StampOf(39), true, 39},
                      PositionRow{"clock_before_the_ring_takes_the_oldest", 40, 1, true, 8},
                      PositionRow{"exactly_a_ring_written", 32, 1, true, 0},
                      PositionRow{"fewer_than_a_ring_clock_before_all", 10, 1, true, 0},
                      PositionRow{"one_frame_newer_than_the_clock", 1, 1, true, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Calls out of order are logged with the function's signature rather than thrown, and they leave
// the counters alone.
TEST(CameraRing, WriterProtocolErrors)
{
    LogCapture log;
    auto writer = SmallWriter();
    RawSegment raw = RawSegment::Attach(CameraCatalog::DefaultCatalogKey(1), QSharedMemory::ReadOnly);

    writer->CloseNewFrame();
    EXPECT_TRUE(log.Has("Frame not opened"));
    EXPECT_TRUE(log.Has("void CameraBufferWriter::CloseNewFrame()"));
    writer->AbortNewFrame();
    // The signature is what tells this entry apart, since the log still holds the message from
    // CloseNewFrame.
    EXPECT_TRUE(log.Has("void CameraBufferWriter::AbortNewFrame()"));
    EXPECT_EQ(raw.Word(kFramesWritten), 0);
    EXPECT_EQ(raw.Word(kWriteState), 0);

    int first = -1, again = -1;
    ASSERT_NE(writer->OpenNewFrame(&first), nullptr);
    EXPECT_EQ(writer->OpenNewFrame(&again), nullptr);
    // A refused open leaves the caller's slot variable untouched, and the frame opened first stays
    // open.
    EXPECT_EQ(again, -1);
    EXPECT_TRUE(log.Has("Frame not closed"));
    EXPECT_TRUE(log.Has("quint8 *CameraBufferWriter::OpenNewFrame(int *)"));
    EXPECT_EQ(raw.Word(kWriteState), 1);

    // Aborted: nothing published, the next frame takes the same slot.
    writer->AbortNewFrame();
    EXPECT_EQ(raw.Word(kFramesWritten), 0);
    ASSERT_NE(writer->OpenNewFrame(&again), nullptr);
    EXPECT_EQ(again, first);
    writer->CloseNewFrame();
    EXPECT_EQ(raw.Word(kFramesWritten), 1);

    // Slots run from 0 to 31. The 256 bytes checked below are both metadata tables, still zero
    // because the frame closed above was given no metadata and these two calls wrote nothing.
    EXPECT_FALSE(writer->SetMetadataForFrame(32, 7, 7));
    EXPECT_FALSE(writer->SetMetadataForFrame(-1, 7, 7));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char*>(raw.Bytes()) + kStamps, 256), QByteArray(256, '\0'));
    // Metadata is accepted for a slot in range even with no frame open. Slot 31's stamp lies at 36
    // + 124 = 160, the last word before the second table.
    EXPECT_TRUE(writer->SetMetadataForFrame(31, 7, 8));
    EXPECT_EQ(raw.Word(kStamps + 4 * 31), 7);
    EXPECT_EQ(raw.Word(kSeconds + 4 * 31), 8);
}

TEST(CameraRing, SecondWriterOnALiveKeyIsRefused)
{
    auto writer = SmallWriter(3);
    // Code 4 is QSharedMemory::AlreadyExists.
    const QString taken = QStringLiteral("Could not create camera buffer for writing in shared memory. "
                                         "ErrCode[4] ErrMsg[Shared Memory Segment Already Exists]");
    CorvaneException e = ThrownBy([] { SmallWriter(3); });
    EXPECT_EQ(e.Messages(), QStringList(taken));
    EXPECT_EQ(e.Location(), kWriterLocation);

    // A reader of the old connection keeps the ring: still no new writer,
    // and the reader sees no new frames.
    CameraBufferReader reader(CameraCatalog::DefaultCatalogKey(3));
    // The segment exists as long as anything is attached to it, so destroying the writer does not
    // free the key while the reader lives.
    writer.reset();
    EXPECT_EQ(ThrownBy([] { SmallWriter(3); }).Messages(), QStringList(taken));
    EXPECT_EQ(reader.NextFrame(), nullptr);
    EXPECT_TRUE(reader.IsValid());
}

TEST(CameraRing, ReaderOnAMissingKeyIsRefused)
{
    LogCapture log;
    CorvaneException e = ThrownBy([] { CameraBufferReader reader(CameraCatalog::DefaultCatalogKey(8)); });
    ASSERT_EQ(e.Messages().size(), 1);
    // Code 5 is QSharedMemory::NotFound. The text inside ErrMsg is left out of the comparison,
    // which covers just the part before it.
    EXPECT_TRUE(e.Messages()[0].startsWith(
        "Could not attach to camera buffer for reading in shared memory. ErrCode[5] ErrMsg["))
        << e.Messages()[0].toStdString();
    EXPECT_EQ(e.Location(), kReaderLocation);
    EXPECT_TRUE(log.Has("Could not attach to camera buffer for reading in shared memory."));
}

struct WriterSizeRow
{
    const char* name;
    int rows, cols, bytesPerPixel;
    const char* errMsg;
};

class RingWriterSize : public ::testing::TestWithParam<WriterSizeRow>
{
};

// The size has to be refused before a segment is created, hence the final check that nothing can
// be attached under the key. Code 2 is QSharedMemory::InvalidSize.
TEST_P(RingWriterSize, Refused)
{
    const WriterSizeRow& row = GetParam();
    CorvaneException e = ThrownBy([&] {
        CameraBufferWriter w(0, row.rows, row.cols, 16, row.bytesPerPixel, 30, CameraCatalog::DefaultCatalogKey(0));
    });
    EXPECT_EQ(e.Messages(),
              QStringList(QStringLiteral("Could not create camera buffer for writing in shared memory. ErrCode[2] "
                                         "ErrMsg[%1]")
                              .arg(row.errMsg)));
    EXPECT_EQ(e.Location(), kWriterLocation);
    EXPECT_FALSE(RawSegment::Attach(CameraCatalog::DefaultCatalogKey(0), QSharedMemory::ReadOnly).IsAttached());
}

// 8192 * 8192 * 32 + 292 = 2147483940 passes the limit by 293 bytes. Three factors of INT_MAX do
// not fit 64 bits, and the reported size then stays at the largest unsigned value, 2^64 - 1,
// instead of wrapping to something that might look acceptable.
INSTANTIATE_TEST_SUITE_P(
    Sizes, RingWriterSize,
    ::testing::Values(
        WriterSizeRow{"zero_rows", 0, 640, 3, "Frame size [0 x 640 x 3 bytes] is not positive"},
        WriterSizeRow{"negative_columns", 480, -640, 3, "Frame size [480 x -640 x 3 bytes] is not positive"},
        WriterSizeRow{"zero_bytes_per_pixel", 480, 640, 0, "Frame size [480 x 640 x 0 bytes] is not positive"},
        WriterSizeRow{"ring_past_2_GiB", 8192, 8192, 1,
                      "Size [2147483940] bytes is larger than a segment can be [2147483647 bytes]"},
        WriterSizeRow{"product_past_64_bits", INT_MAX, INT_MAX, INT_MAX,
                      "Size [18446744073709551615] bytes is larger than a segment can be [2147483647 bytes]"}),
    [](const auto& info) { return std::string(info.param.name); });

// A header as another process might have left it, in a segment of its size.
struct HeaderRow
{
    const char* name;
    qint32 slotCount, rows, cols, bytesPerPixel;
    qint64 segmentBytes;
    const char* errMsg;  // null: the reader attaches
};

class RingHostileHeader : public ::testing::TestWithParam<HeaderRow>
{
};

TEST_P(RingHostileHeader, CheckedAgainstTheSegment)
{
    const HeaderRow& row = GetParam();
    const QString key = CameraCatalog::DefaultCatalogKey(4);
    RawSegment raw = RawSegment::Create(key, row.segmentBytes);
    ASSERT_TRUE(raw.IsAttached());
    // A segment shorter than the header is left unwritten, as these offsets may lie outside it.
    // Camera id, pixel type and frame rate are not set in any row, so attaching must not depend on
    // them.
    if (row.segmentBytes >= 292) {
        raw.SetWord(4, row.rows);
        raw.SetWord(8, row.cols);
        raw.SetWord(16, row.bytesPerPixel);
        raw.SetWord(20, row.slotCount);
    }
    if (!row.errMsg) {
        CameraBufferReader reader(key);
        // The int product cannot overflow here, since the rows that attach use 4 x 4 x 3.
        EXPECT_EQ(reader.FrameBytes(), row.rows * row.cols * row.bytesPerPixel);
        return;
    }
    CorvaneException e = ThrownBy([&] { CameraBufferReader reader(key); });
    EXPECT_EQ(e.Messages(),
              QStringList(QStringLiteral("Could not attach to camera buffer for reading in shared memory. "
                                         "ErrCode[2] ErrMsg[%1]")
                              .arg(row.errMsg)));
    EXPECT_EQ(e.Location(), kReaderLocation);
}

// Each refused row breaks one rule: slot_count_33, for instance, has room for 33 slots, so the
// count itself is the cause. A 4 x 4 x 3 frame needs 292 + 1536 = 1828 bytes; one byte less is
// refused, more is accepted. 65536 * 65536 would be 0 in 32 bits, so the size must be computed
// wider.
INSTANTIATE_TEST_SUITE_P(
    Headers, RingHostileHeader,
    ::testing::Values(
        HeaderRow{"fits_exactly", 32, 4, 4, 3, 292 + 32 * 48, nullptr},
        HeaderRow{"larger_segment_fits", 32, 4, 4, 3, 292 + 32 * 48 + 4096, nullptr},
        HeaderRow{"slot_count_0", 0, 4, 4, 3, 292 + 32 * 48, "Slot count [0] is not 32"},
        HeaderRow{"slot_count_33", 33, 4, 4, 3, 292 + 33 * 48, "Slot count [33] is not 32"},
        HeaderRow{"zero_rows", 32, 0, 4, 3, 292 + 32 * 48, "Rows [0] not positive"},
        HeaderRow{"negative_columns", 32, 4, -4, 3, 292 + 32 * 48, "Columns [-4] not positive"},
        HeaderRow{"zero_bytes_per_pixel", 32, 4, 4, 0, 292 + 32 * 48, "Bytes per pixel [0] not positive"},
        HeaderRow{"frame_beyond_the_segment", 32, 4, 4, 3, 292 + 32 * 48 - 1,
                  "Frame size [4 x 4 x 3 bytes] needs 1828 bytes, the segment holds 1827"},
        HeaderRow{"product_wraps_32_bits", 32, 65536, 65536, 1, 292 + 32 * 48,
                  "Frame size [65536 x 65536 x 1 bytes] needs 137438953764 bytes, the segment holds 1828"},
        HeaderRow{"largest_factors", 32, INT_MAX, INT_MAX, INT_MAX, 4096,
                  "Frame size [2147483647 x 2147483647 x 2147483647 bytes] needs more than 2^63 bytes, the segment holds 4096"},
        HeaderRow{"segment_smaller_than_the_header", 32, 4, 4, 3, 100,
                  "Segment of 100 bytes is smaller than the 292-byte header"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CameraRing, CountersAndSizesRewrittenAfterAttachAreNotTrusted)
{
    auto writer = SmallWriter(5);
    CameraBufferReader reader(CameraCatalog::DefaultCatalogKey(5));
    RawSegment raw = RawSegment::Attach(CameraCatalog::DefaultCatalogKey(5), QSharedMemory::ReadWrite);
    ASSERT_TRUE(raw.IsAttached());
    Publish(*writer, 0);
    Publish(*writer, 1);

    // Sizes rewritten: the slots stay where they were at attach.
    raw.SetWord(4, 100000);
    raw.SetWord(8, 100000);
    raw.SetWord(20, 1);
    // A reader that used the new slot count of 1 would look for frame 1 in slot 0 and return
    // serial 0 twice.
    EXPECT_EQ(NextSerial(reader), 0);
    EXPECT_EQ(NextSerial(reader), 1);
    EXPECT_EQ(reader.Rows(), 4);

    // Frames written set back behind the reader: no frame, and no copy holds.
    raw.SetWord(kFramesWritten, 1);
    int lag = 0;
    EXPECT_EQ(reader.NextFrame(nullptr, nullptr, &lag), nullptr);
    // The reader stands at 2 after two frames, so the lag is 1 - 2 = -1, reported as it is rather
    // than as a huge unsigned number.
    EXPECT_EQ(lag, -1);
    EXPECT_FALSE(reader.LatestReadOk());
    // ... and far ahead: a lap.
    raw.SetWord(kFramesWritten, qint32(0x80000001u));
    EXPECT_FALSE(reader.LatestReadOk());
    // Positioning recovers from the jump. The newest frame by this count is number 0x80000000,
    // which falls in slot 0 with stamp 1000; that is older than the clock 1400, so the reader
    // moves to the end and its lag is 0.
    EXPECT_TRUE(reader.InitReadLocation(StampOf(40)));
    EXPECT_EQ(reader.Lag(), 0);
}

} // namespace
