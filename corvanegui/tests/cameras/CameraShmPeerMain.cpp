// The second process of the camera shared-memory tests. Each mode sets up,
// prints "ready", waits for a line "go" on standard input (so that the test
// can start both processes' work at once), works and prints "done".
//   camera_shm_peer count <add|remove> <id> <times>
//     opens the camera catalog read-write and adds or removes a recording
//     of camera id that many times
//   camera_shm_peer ring <key> <frames> <rows> <cols> <bytes per pixel> <pace us>
//     creates a frame ring and publishes that many frames, each filled with
//     its serial, stamped with it and with its complement as the second
//     word, starting one at most every pace microseconds (busy waiting);
//     after frame 0 it prints "first" and waits for a second "go"
//   camera_shm_peer watch <ms> <key>...
//     reads the frame rings for that many ms as a live view does (jumping
//     to the newest frame when half a ring behind), printing for each frame
//     kept "frame <ring index> <stamp> <top serial> <bottom serial> <tick>"
//     (-1 for a code not read), for each copy dropped because the writer
//     lapped it "lapped <ring index>", and at the end "published <ring
//     index> <frames published while it watched>"
#include "CameraBufferReader.h"
#include "CameraBufferWriter.h"
#include "CameraCatalog.h"
#include "CameraTestSupport.h"
#include "CorvaneException.h"
#include "CorvaneFrameCode.h"

#include <opencv2/core/mat.hpp>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

bool AwaitGo()
{
    std::printf("ready\n");
    std::fflush(stdout);
    char line[16] = {};
    return std::fgets(line, sizeof line, stdin) && std::strncmp(line, "go", 2) == 0;
}

void Done()
{
    std::printf("done\n");
    std::fflush(stdout);
}

int Count(const QStringList& args)
{
    if (args.size() != 3)
        return 2;
    const bool add = args[0] == "add";
    const int id = args[1].toInt();
    const int times = args[2].toInt();
    CameraCatalog catalog(true);
    if (!AwaitGo())
        return 3;
    for (int i = 0; i < times; ++i)
        if (!(add ? catalog.AddRecording(id) : catalog.RemoveRecording(id)))
            return 4;
    Done();
    return 0;
}

void Publish(CameraBufferWriter& writer, quint32 serial)
{
    int slot = -1;
    quint8* frame = writer.OpenNewFrame(&slot);
    if (!frame)
        std::exit(4);
    CameraTest::FillFrame(frame, writer.FrameBytes(), serial);
    writer.SetMetadataForFrame(slot, serial, ~serial);
    writer.CloseNewFrame();
}

int Ring(const QStringList& args)
{
    if (args.size() != 6)
        return 2;
    const quint32 frames = args[1].toUInt();
    const qint64 paceNs = args[5].toLongLong() * 1000;
    CameraBufferWriter writer(1, args[2].toInt(), args[3].toInt(), 16, args[4].toInt(), 30, args[0]);
    if (!AwaitGo())
        return 3;
    Publish(writer, 0);
    std::printf("first\n");
    std::fflush(stdout);
    if (!AwaitGo())
        return 3;
    QElapsedTimer clock;
    clock.start();
    for (quint32 serial = 1; serial < frames; ++serial) {
        while (clock.nsecsElapsed() < qint64(serial) * paceNs)
            ;
        Publish(writer, serial);
    }
    Done();
    return 0;
}

int Watch(const QStringList& args)
{
    if (args.size() < 2)
        return 2;
    const qint64 ms = args[0].toLongLong();
    std::vector<std::unique_ptr<CameraBufferReader>> readers;
    std::vector<cv::Mat> copies;
    for (const QString& key : args.mid(1)) {
        readers.push_back(std::make_unique<CameraBufferReader>(key));
        copies.emplace_back(readers.back()->Rows(), readers.back()->Cols(), CV_8UC3);
    }
    // Frames published while watching: those taken, those passed over by a
    // jump to the newest, and those still unread at the end.
    std::vector<qint64> published(readers.size(), 0);
    std::printf("ready\n");
    std::fflush(stdout);
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms) {
        bool any = false;
        for (size_t i = 0; i < readers.size(); ++i) {
            CameraBufferReader& reader = *readers[i];
            // Half a ring behind: to the newest frame, as a live view does.
            const int lag = reader.Lag();
            if (lag > CameraBuffer::SlotCount / 2) {
                reader.InitReadLocation(0);
                published[i] += lag - reader.Lag();
            }
            unsigned int stamp = 0;
            const quint8* slot = reader.NextFrame(&stamp);
            if (!slot)
                continue;
            any = true;
            ++published[i];
            std::memcpy(copies[i].data, slot, size_t(reader.FrameBytes()));
            if (!reader.LatestReadOk()) {
                std::printf("lapped %d\n", int(i));
                continue;
            }
            const CorvaneFrameCode::Reading code = CorvaneFrameCode::Read(copies[i]);
            std::printf("frame %d %u %lld %lld %lld\n", int(i), stamp, code.hasTop ? qint64(code.top) : -1LL,
                        code.hasBottom ? qint64(code.bottom) : -1LL, code.hasTick ? qint64(code.tick) : -1LL);
        }
        if (!any)
            QThread::msleep(2);
    }
    for (size_t i = 0; i < readers.size(); ++i)
        std::printf("published %d %lld\n", int(i), published[i] + readers[i]->Lag());
    Done();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty())
        return 2;
    const QString mode = args.takeFirst();
    try {
        if (mode == "count")
            return Count(args);
        if (mode == "ring")
            return Ring(args);
        if (mode == "watch")
            return Watch(args);
    } catch (const CorvaneException& e) {
        std::printf("failed %s\n", e.What(" "));
        return 5;
    }
    return 2;
}
