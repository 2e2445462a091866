// The camera segments between real processes (camera_shm_peer): recording
// counts changed by two processes at once stay exact, and frames published
// by a writer process reach a reader here whole and in order, or are
// dropped when the writer lapped the reader during its copy.
#include "CameraBufferReader.h"
#include "CameraCatalog.h"
#include "CameraTestSupport.h"
#include "ChildProcess.h"
#include "TestUtil.h"

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using CameraTest::RawSegment;
using CameraTest::WholeFrame;

namespace {

constexpr int kTimes = 10000;
constexpr quint32 kFrames = 100000;

bool StartPeer(TestUtil::ChildProcess& peer, const QStringList& args)
{
    if (!peer.Start(QStringLiteral("camera_shm_peer"), args))
        return false;
    return !peer.WaitLine(QStringLiteral("ready"), 30000).isEmpty();
}

void Go(TestUtil::ChildProcess& peer)
{
    peer.Write("go");
    peer.Process().waitForBytesWritten(5000);
}

TEST(CameraProcesses, RecordingCountsFromTwoProcessesStayExact)
{
    CameraCatalog catalog(true);
    RawSegment raw = RawSegment::Attach(CameraCatalog::MasterCatalogKey, QSharedMemory::ReadOnly);
    ASSERT_TRUE(catalog.MarkAvailable(2, true, 640, 480, 30, "shared"));

    const struct
    {
        const char* op;
        std::function<bool()> once;
        qint32 expected;
    } rounds[] = {{"add", [&] { return catalog.AddRecording(2); }, 2 * kTimes},
                  {"remove", [&] { return catalog.RemoveRecording(2); }, 0}};
    for (const auto& round : rounds) {
        TestUtil::ChildProcess peer;
        ASSERT_TRUE(StartPeer(peer, {"count", round.op, "2", QString::number(kTimes)})) << peer.All().toStdString();
        Go(peer);
        for (int i = 0; i < kTimes; ++i)
            ASSERT_TRUE(round.once());
        ASSERT_FALSE(peer.WaitLine(QStringLiteral("done"), 120000).isEmpty()) << peer.All().toStdString();
        ASSERT_TRUE(peer.Process().waitForFinished(10000));
        EXPECT_EQ(peer.Process().exitCode(), 0);
        EXPECT_EQ(raw.Word(2 * 372 + 24), round.expected) << round.op;
    }
}

TEST(CameraProcesses, FramesFromAWriterProcessArriveWholeAndInOrder)
{
    const QString key = CameraCatalog::DefaultCatalogKey(1);
    TestUtil::ChildProcess writer;
    ASSERT_TRUE(StartPeer(writer, {"ring", key, QString::number(kFrames), "48", "64", "3", "5"}))
        << writer.All().toStdString();
    CameraBufferReader reader(key);
    ASSERT_EQ(reader.FrameBytes(), 64 * 48 * 3);
    std::vector<quint8> copy(size_t(reader.FrameBytes()));

    // Frame 0 taken, then the reader held inside its copy while the writer
    // moves 40 frames on: the slot already holds a later frame, and the
    // reader is told to drop its copy.
    Go(writer);
    ASSERT_FALSE(writer.WaitLine(QStringLiteral("first"), 30000).isEmpty()) << writer.All().toStdString();
    unsigned int heldStamp = 1;
    const quint8* held = reader.NextFrame(&heldStamp);
    ASSERT_NE(held, nullptr);
    ASSERT_EQ(heldStamp, 0u);
    Go(writer);
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return reader.Lag() >= 40; }, 30000));
    std::memcpy(copy.data(), held, copy.size());
    EXPECT_FALSE(reader.LatestReadOk());
    quint32 first = 0;
    WholeFrame(copy.data(), int(copy.size()), &first);
    EXPECT_GE(first, 32u) << "the slot still held frame 0";

    // Then reading as a viewer does, jumping to the newest frame when lapped.
    quint32 kept = 0, dropped = 0, jumps = 0;
    qint64 last = heldStamp;
    QElapsedTimer timer;
    timer.start();
    while (last != kFrames - 1 && timer.elapsed() < 120000) {
        if (reader.Lag() > 31) {
            reader.InitReadLocation(0);
            ++jumps;
        }
        unsigned int stamp = 0, second = 0;
        const quint8* frame = reader.NextFrame(&stamp, &second);
        if (!frame) {
            QThread::yieldCurrentThread();
            continue;
        }
        std::memcpy(copy.data(), frame, copy.size());
        if (!reader.LatestReadOk()) {
            ++dropped;
            continue;
        }
        quint32 serial = 0;
        ASSERT_TRUE(WholeFrame(copy.data(), int(copy.size()), &serial)) << "torn frame kept, stamp " << stamp;
        ASSERT_EQ(serial, stamp);
        ASSERT_EQ(second, ~serial);
        ASSERT_GT(qint64(serial), last) << "out of order";
        last = serial;
        ++kept;
    }
    EXPECT_EQ(last, qint64(kFrames - 1));
    EXPECT_GE(kept, 10u);  // tens of thousands on an idle machine; few where the reader gets little CPU
    std::printf("kept %u, dropped %u, jumps to the newest %u\n", kept, dropped, jumps);
    ASSERT_FALSE(writer.WaitLine(QStringLiteral("done"), 30000).isEmpty()) << writer.All().toStdString();
    ASSERT_TRUE(writer.Process().waitForFinished(10000));
    EXPECT_EQ(writer.Process().exitCode(), 0);
}

} // namespace
