// The cameras' shared memory as another process may leave it: arbitrary
// frame-ring headers with arbitrary segment sizes through the reader's
// check, arbitrary counters and stamps under a reader of a real ring, and
// arbitrary catalog bytes under every catalog reader. Nothing may read
// outside a segment, and the check must never pass a header whose slots do
// not fit its segment.
//
// Layout of the input: bytes 0-291 a ring header (zeros past the input's
// end); 292-299 the segment size (i64); 300-303 a clock for positioning;
// from 304 the catalog's 3,720 bytes.
#include "CameraBufferReader.h"
#include "CameraBufferWriter.h"
#include "CameraCatalog.h"
#include "VexaCache.h"

#include <QSharedMemory>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

constexpr size_t kSizeAt = 292;
constexpr size_t kClockAt = 300;
constexpr size_t kCatalogAt = 304;

// The segments, made once per process (the fuzzer runs in its own IPC
// namespace), with a read-write mapping of each for writing the input.
struct Segments
{
    Segments()
        : catalog(true),
          catalogBytes(VexaCache::AttachToShmem(CameraCatalog::MasterCatalogKey, QSharedMemory::ReadWrite)),
          writer(0, 4, 4, 16, 3, 30, CameraCatalog::DefaultCatalogKey(0)),
          ring(VexaCache::AttachToShmem(CameraCatalog::DefaultCatalogKey(0), QSharedMemory::ReadWrite)),
          reader(CameraCatalog::DefaultCatalogKey(0))
    {
        if (!catalogBytes || !ring)
            std::abort();
    }
    CameraCatalog catalog;
    std::unique_ptr<QSharedMemory> catalogBytes;
    CameraBufferWriter writer;
    std::unique_ptr<QSharedMemory> ring;
    CameraBufferReader reader;
};

void Copy(void* to, size_t toBytes, const uint8_t* data, size_t size, size_t at)
{
    std::memset(to, 0, toBytes);
    if (size > at)
        std::memcpy(to, data + at, std::min(toBytes, size - at));
}

volatile size_t gSink;

void CheckRingHeader(const uint8_t* data, size_t size)
{
    CameraBufferHeader header;
    Copy(&header, sizeof header, data, size, 0);
    qint64 segmentBytes = 0;
    Copy(&segmentBytes, sizeof segmentBytes, data, size, kSizeAt);
    QString problem;
    const qint64 frame = CameraBufferReader::CheckHeader(header, segmentBytes, &problem);
    if (frame < 0) {
        if (problem.isEmpty())
            std::abort();
        return;
    }
    // Passed: 32 slots of positive size inside the segment.
    if (frame <= 0 || header.slotCount != 32 ||
        qint64(sizeof header) + 32 * frame > segmentBytes || frame != qint64(header.rows) * header.cols * header.bytesPerPixel)
        std::abort();
}

void WalkRing(Segments& s, const uint8_t* data, size_t size)
{
    // Counters and stamps from the input; the sizes stay the writer's.
    auto* h = static_cast<CameraBufferHeader*>(s.ring->data());
    CameraBufferHeader given;
    Copy(&given, sizeof given, data, size, 0);
    h->framesWritten = given.framesWritten;
    std::memcpy(h->stamps, given.stamps, sizeof h->stamps);
    std::memcpy(h->metadata, given.metadata, sizeof h->metadata);
    quint32 clock = 0;
    Copy(&clock, sizeof clock, data, size, kClockAt);

    size_t n = size_t(s.reader.InitReadLocation(clock)) + size_t(s.reader.Lag());
    for (int i = 0; i < 40; ++i) {
        unsigned int stamp = 0, second = 0;
        int lag = 0;
        const quint8* frame = s.reader.NextFrame(&stamp, &second, &lag);
        if (!frame)
            break;
        for (int b = 0; b < s.reader.FrameBytes(); ++b)
            n += frame[b];
        n += stamp + second + size_t(lag) + s.reader.LatestReadOk();
    }
    gSink = n;
}

void ReadCatalog(Segments& s, const uint8_t* data, size_t size)
{
    Copy(s.catalogBytes->data(), size_t(CameraCatalog::SegmentBytes), data, size, kCatalogAt);
    const CameraCatalog& c = s.catalog;
    size_t n = 0;
    for (int id = -1; id <= CameraCatalog::CameraCount; ++id) {
        n += c.IsAvailable(id) + c.IsConnected(id) + c.IsRecording(id) + c.IsRecordingEnabled(id);
        n += size_t(c.CamWidth(id)) + size_t(c.CamHeight(id)) + size_t(c.CamFrameRate(id));
        n += size_t(c.ConnectionState(id));
        const CameraSupportedResolution list = c.CamSupportedResolutions(id);
        if (list.count < 0 || list.count > kCameraMaxResolutions)
            std::abort();
        for (int k = 0; k < list.count; ++k)
            n += size_t(list.resolutions[k].width);
        const QString model = c.CamModel(id);
        if (model.size() > 128)
            std::abort();
        n += size_t(model.size());
    }
    n += size_t(c.AvailableCameras().size());
    for (const QMap<int, QString>& keys : {c.ConnectedCameras(), c.CamerasToRecord()})
        for (const QString& key : keys) {
            if (key.size() > 128)
                std::abort();
            n += size_t(key.size());
        }
    gSink = n;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static Segments* segments = new Segments;
    CheckRingHeader(data, size);
    WalkRing(*segments, data, size);
    ReadCatalog(*segments, data, size);
    return 0;
}
