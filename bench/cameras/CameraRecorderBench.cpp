// The camera recorder's pace: 1, 2 and 4 cameras, 640 x 480 and 1280 x 720,
// MJPG (.avi) and mp4v (.mp4). Each iteration publishes one frame in every
// camera's ring and waits until the recorder has written each camera's
// metadata line (the file grows by one fixed-width line), so the time per
// iteration is how long the recorder takes for one frame of every camera:
// below 33.3 ms it keeps up with 30 fps cameras ("fps" counter: the frames
// per second per camera it sustains, its 5 ms sleep per pass included).
// Beside it, the baseline: the bare encoder writing the same frames.
//
// Second, the metadata file of an hour at 30 fps (108,000 lines) loaded and
// saved, beside a plain read and write of the same bytes.
//
// The catalog and ring keys carry this process's id, so a running suite is
// never touched.
#include "CameraBufferWriter.h"
#include "CameraCatalog.h"
#include "CameraRecorder.h"
#include "CorvaneFrameCode.h"
#include "CorvaneVideoWriter.h"
#include "FileSaverRecords.h"
#include "VexaLogger.h"
#include "VideoFrameMetadata.h"
#include "VideoMetadata.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <chrono>
#include <map>
#include <memory>
#include <vector>

namespace {

constexpr quint32 kStart = 3000000;
constexpr int kFrameLineBytes = 60;  // 59 characters and the line end

struct Size
{
    int cols, rows;
};
const Size kSizes[] = {{640, 480}, {1280, 720}};
const char* const kFormats[] = {"avi", "mp4"};

// One frame per camera and size, with its serial drawn in.
cv::Mat Frame(const Size& size, quint32 serial)
{
    cv::Mat m(size.rows, size.cols, CV_8UC3, cv::Scalar(40, 80, 120));
    CorvaneFrameCode::Stamp(m, serial, false, 0);
    return m;
}

void BM_Recorder(benchmark::State& state)
{
    const int cameras = int(state.range(0));
    const Size size = kSizes[state.range(1)];
    const QString format = QLatin1String(kFormats[state.range(2)]);
    QTemporaryDir dir;
    CameraCatalog catalog(true);
    std::vector<std::unique_ptr<CameraBufferWriter>> rings;
    for (int id = 0; id < cameras; ++id) {
        const QString key = CameraCatalog::DefaultCatalogKey(id);
        rings.push_back(std::make_unique<CameraBufferWriter>(id, size.rows, size.cols, 16, 3, 30, key));
        catalog.MarkAvailable(id, true, size.cols, size.rows, 30, QStringLiteral("bench[%1]").arg(id));
        catalog.MarkConnected(id, true, 30, size.cols, size.rows, key);
        catalog.SetRecordingEnabled(id, true);
    }
    const cv::Mat frame = Frame(size, 7);
    auto publish = [&](quint32 serial) {
        for (auto& ring : rings) {
            int slot = 0;
            quint8* bytes = ring->OpenNewFrame(&slot);
            std::memcpy(bytes, frame.data, size_t(ring->FrameBytes()));
            ring->SetMetadataForFrame(slot, kStart + serial * 1000, 0);
            ring->CloseNewFrame();
        }
    };
    CameraRecorder recorder(nullptr);
    recorder.SetVideoFormat(format);
    recorder.OnRecordingChanged(Corvane::RecStartRequested, kStart, dir.filePath(QStringLiteral("bench")));
    if (!recorder.IsStarted()) {
        state.SkipWithError("the recorder did not start");
        return;
    }
    std::vector<QString> metas;
    std::vector<qint64> sizes;
    for (int id = 0; id < cameras; ++id) {
        metas.push_back(dir.filePath(QStringLiteral("bench_cam%1.vmd").arg(id)));
        sizes.push_back(QFileInfo(metas.back()).size());
    }
    quint32 serial = 1;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        publish(serial++);
        for (int id = 0; id < cameras; ++id) {
            const qint64 want = sizes[size_t(id)] + kFrameLineBytes;
            while (QFileInfo(metas[size_t(id)]).size() < want)
                QThread::usleep(100);
            sizes[size_t(id)] = QFileInfo(metas[size_t(id)]).size();
        }
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    recorder.StopRecording();
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

// The same frames through the bare encoder, one file per camera.
void BM_BareEncoder(benchmark::State& state)
{
    const int cameras = int(state.range(0));
    const Size size = kSizes[state.range(1)];
    const bool avi = state.range(2) == 0;
    QTemporaryDir dir;
    std::vector<std::unique_ptr<CorvaneVideoWriter>> writers;
    for (int id = 0; id < cameras; ++id) {
        writers.push_back(std::make_unique<CorvaneVideoWriter>());
        const int fourcc =
            avi ? CorvaneVideoWriter::fourcc('M', 'J', 'P', 'G') : CorvaneVideoWriter::fourcc('m', 'p', '4', 'v');
        if (!writers.back()->open(dir.filePath(QStringLiteral("bare%1.%2").arg(id).arg(avi ? "avi" : "mp4")), fourcc,
                                  30, cv::Size(size.cols, size.rows))) {
            state.SkipWithError("the encoder did not open");
            return;
        }
    }
    const cv::Mat frame = Frame(size, 7);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (auto& w : writers)
            w->write(frame);
        state.SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
    }
    state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}

void Cases(benchmark::internal::Benchmark* b)
{
    b->ArgNames({"cameras", "size", "format"});
    for (int cameras : {1, 2, 4})
        for (int size : {0, 1})
            for (int format : {0, 1})
                b->Args({cameras, size, format});
    b->Iterations(90)->UseManualTime()->Unit(benchmark::kMillisecond);
}

BENCHMARK(BM_Recorder)->Apply(Cases);
BENCHMARK(BM_BareEncoder)->Apply(Cases);

// An hour of one camera's lines, a tenth of them annotated.
QByteArray HourOfLines()
{
    QByteArray bytes = "#" + QByteArray(99, '=') + "\n";
    for (int k = 0; k < 108000; ++k) {
        const QString line = k % 10 == 0 ? VideoFrameMetadata::ToString(k, quint32(k * 1000), 33.3f, 33, 2,
                                                                         QStringLiteral("reach"), {{"trial", "7"}})
                                         : VideoFrameMetadata::ToString(k, quint32(k * 1000), 33.3f, 33, 2);
        bytes += line.toLatin1() + '\n';
    }
    return bytes;
}

void BM_MetadataLoadSave(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("hour.vmd"));
    const QByteArray bytes = HourOfLines();
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
        state.SkipWithError("no file");
        return;
    }
    f.close();
    for (auto _ : state) {
        VideoMetadata meta;
        if (!meta.SetFile(path) || !meta.SaveToFile())
            state.SkipWithError("load or save failed");
    }
    state.SetBytesProcessed(state.iterations() * bytes.size() * 2);
}

void BM_PlainReadWrite(benchmark::State& state)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("hour.vmd"));
    const QByteArray bytes = HourOfLines();
    for (auto _ : state) {
        QFile out(path);
        out.open(QIODevice::WriteOnly);
        out.write(bytes);
        out.close();
        QFile in(path);
        in.open(QIODevice::ReadOnly);
        benchmark::DoNotOptimize(in.readAll());
    }
    state.SetBytesProcessed(state.iterations() * bytes.size() * 2);
}

BENCHMARK(BM_MetadataLoadSave)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainReadWrite)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString own = QStringLiteral("_bench_%1").arg(QCoreApplication::applicationPid());
    CameraCatalog::MasterCatalogKey += own;
    CameraCatalog::CameraCatalogKey += own;
    VexaLogger::SetThreshold(VexaLogger::LOG_CORE);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
