// The frame exchange between a writer thread and a reader thread of one
// process, built also in the ThreadSanitizer tree (scripts/build tsan), where
// it checks the publication orders: a frame's bytes and stamp before the
// count that publishes it, and the reader's copy before the writer reuses
// the slot.
//
// Two attachments of one segment lie at two addresses, where the sanitizer
// would see no shared access at all: the reader here reads through the
// writer's own mapping. The writer never laps the reader (it waits while 16
// frames are unread): a lapped copy is a race by design, which LatestReadOk
// reports and the process test covers. Frames are filled and copied word by
// word: the sanitizer checks those loads and stores, while its memcpy
// interceptor passes over callers that it does not take for instrumented
// (ignore_noninstrumented_modules, as scripts/isolate sets it).
#include "CameraBufferReader.h"
#include "CameraBufferWriter.h"
#include "CameraCatalog.h"
#include "CameraTestSupport.h"

#include <QElapsedTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using CameraTest::WholeFrame;

namespace {

constexpr quint32 kFrames = 100000;
constexpr quint32 kWindow = 16;
constexpr qint64 kLimitMs = 300000;

void FillWords(quint8* slot, int bytes, quint32 serial)
{
    auto* words = reinterpret_cast<quint32*>(slot);
    for (int i = 0; i < bytes / 4; ++i)
        words[i] = serial;
}

void CopyWords(quint8* to, const quint8* from, int bytes)
{
    auto* out = reinterpret_cast<quint32*>(to);
    const auto* in = reinterpret_cast<const quint32*>(from);
    for (int i = 0; i < bytes / 4; ++i)
        out[i] = in[i];
}

class MappedWriter : public CameraBufferWriter
{
public:
    using CameraBufferWriter::CameraBufferWriter;
    quint8* Mapping() const { return mHeader; }
    qint64 Bytes() const { return mShmem->size(); }
};

class ReaderOnMapping : public CameraBufferReader
{
public:
    ReaderOnMapping(const QString& key, const MappedWriter& writer) : CameraBufferReader(key)
    {
        QString problem;
        EXPECT_TRUE(UseRing(writer.Mapping(), writer.Bytes(), &problem)) << problem.toStdString();
    }
};

TEST(CameraThreads, ExchangeIsWholeAndInOrder)
{
    const QString key = CameraCatalog::DefaultCatalogKey(6);
    MappedWriter writer(6, 48, 64, 16, 3, 30, key);
    ReaderOnMapping reader(key, writer);
    ASSERT_EQ(reader.FrameBytes(), 64 * 48 * 3);

    std::atomic<quint32> consumed{0};  // frames the reader has finished with
    std::atomic<bool> gaveUp{false};
    QElapsedTimer timer;
    timer.start();
    std::thread writing([&] {
        for (quint32 serial = 0; serial < kFrames; ++serial) {
            while (serial - consumed.load(std::memory_order_acquire) >= kWindow) {
                if (gaveUp || timer.elapsed() > kLimitMs) {
                    gaveUp = true;
                    return;
                }
                std::this_thread::yield();
            }
            int slot = -1;
            quint8* frame = writer.OpenNewFrame(&slot);
            if (!frame) {
                gaveUp = true;
                return;
            }
            FillWords(frame, writer.FrameBytes(), serial);
            writer.SetMetadataForFrame(slot, serial, ~serial);
            writer.CloseNewFrame();
        }
    });

    std::vector<quint8> copy(size_t(reader.FrameBytes()));
    quint32 kept = 0, torn = 0, outOfOrder = 0, lapped = 0;
    while (kept < kFrames && !gaveUp && timer.elapsed() < kLimitMs) {
        unsigned int stamp = 0, second = 0;
        const quint8* frame = reader.NextFrame(&stamp, &second);
        if (!frame) {
            std::this_thread::yield();
            continue;
        }
        CopyWords(copy.data(), frame, int(copy.size()));
        if (!reader.LatestReadOk()) {
            ++lapped;
            break;
        }
        quint32 serial = 0;
        torn += WholeFrame(copy.data(), int(copy.size()), &serial) && second == ~serial ? 0 : 1;
        outOfOrder += serial == kept && stamp == kept ? 0 : 1;
        consumed.store(++kept, std::memory_order_release);
    }
    gaveUp = gaveUp || kept < kFrames;
    writing.join();
    EXPECT_EQ(kept, kFrames);
    EXPECT_EQ(torn, 0u);
    EXPECT_EQ(outOfOrder, 0u);
    EXPECT_EQ(lapped, 0u);
}

} // namespace
