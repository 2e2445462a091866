// Camera frame rings, as the main program runs them: one writer and three
// reader processes (a recorder and two live views) on each ring, at
// 640 x 480 and 1920 x 1080 pixels of 3 bytes.
//
// Writer: the time to publish one frame (open, copy of the frame into its
// slot, stamp, close) while the readers copy out every frame they can,
// against memcpy of the same bytes into 32 slots of process memory, each
// side cycling through four source frames. Best of 15 interleaved runs.
//
// Latency: the writer then publishes 600 frames at 200 per second, each
// stamped with the monotonic clock just before its close; each reader polls
// the ring (yielding between polls) and notes the clock when NextFrame
// hands it the frame. The figure is the spread of those differences over
// the three readers.
//
// The readers are this program started again with --reader <key>; they
// answer "ready", then take "measure", "report" and "quit" on standard
// input. Keys carry this process's id, so a running suite is never touched.
#include "BenchChild.h"
#include "BenchRun.h"
#include "CameraBufferReader.h"
#include "CameraBufferWriter.h"
#include "CorvaneException.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>

#include <benchmark/benchmark.h>

#include <poll.h>
#include <sched.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int kReaders = 3;
constexpr int kSources = 4;
constexpr int kLatencyFrames = 600;
constexpr long kLatencyPeriodNs = 5000000;  // 200 frames a second
constexpr int kBytesPerPixel = 3;

quint64 NowNs()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return quint64(t.tv_sec) * 1000000000ull + quint64(t.tv_nsec);
}

// ---- Reader process ----

bool StdinLine(char* line, int size)
{
    pollfd p{STDIN_FILENO, POLLIN, 0};
    if (poll(&p, 1, 0) <= 0)
        return false;
    return std::fgets(line, size, stdin) != nullptr;
}

int ReaderMain(const QString& key)
{
    std::unique_ptr<CameraBufferReader> reader;
    try {
        reader = std::make_unique<CameraBufferReader>(key);
    } catch (const CorvaneException& e) {
        std::printf("failed %s\n", e.What(" "));
        return 1;
    }
    std::vector<quint8> copy(size_t(reader->FrameBytes()));
    std::vector<quint64> latencies;
    bool measuring = false;
    quint64 kept = 0, dropped = 0;
    std::printf("ready\n");
    std::fflush(stdout);
    char line[64];
    for (;;) {
        unsigned int low = 0, high = 0;
        int lag = 0;
        const quint8* frame = reader->NextFrame(&low, &high, &lag);
        if (frame) {
            const quint64 now = NowNs();
            if (lag > 31) {
                // Lapped: to the newest frame, as a live view does.
                reader->InitReadLocation(0);
                continue;
            }
            std::memcpy(copy.data(), frame, copy.size());
            if (!reader->LatestReadOk()) {
                ++dropped;
                continue;
            }
            ++kept;
            if (measuring)
                latencies.push_back(now - (quint64(high) << 32 | low));
            continue;
        }
        if (!StdinLine(line, sizeof line)) {
            sched_yield();
            continue;
        }
        if (std::strncmp(line, "measure", 7) == 0) {
            latencies.clear();
            measuring = true;
            std::printf("measuring\n");
        } else if (std::strncmp(line, "report", 6) == 0) {
            std::printf("latencies %llu %llu", (unsigned long long)kept, (unsigned long long)dropped);
            for (quint64 ns : latencies)
                std::printf(" %llu", (unsigned long long)ns);
            std::printf("\n");
        } else {
            return 0;
        }
        std::fflush(stdout);
    }
}

// ---- Writer side ----

QString gSelf;

struct Ring
{
    Ring(int cols, int rows) : frameBytes(cols * rows * kBytesPerPixel)
    {
        const QString key = QStringLiteral("corvane_bench_ring_%1_%2x%3").arg(getpid()).arg(cols).arg(rows);
        writer = std::make_unique<CameraBufferWriter>(0, rows, cols, 16, kBytesPerPixel, 30, key);
        for (int s = 0; s < kSources; ++s)
            sources.emplace_back(size_t(frameBytes), quint8(0x11 * (s + 1)));
        baseline.assign(size_t(frameBytes) * CameraBuffer::SlotCount, 0);
        for (int r = 0; r < kReaders; ++r) {
            auto p = std::make_unique<BenchChildProcess>();
            p->start(gSelf, {QStringLiteral("--reader"), key});
            if (WaitLine(*p, "ready").isEmpty())
                std::fprintf(stderr, "reader %d of %s did not start\n", r, qPrintable(key));
            readers.push_back(std::move(p));
        }
    }
    ~Ring()
    {
        for (auto& p : readers) {
            Send(*p, "quit\n");
            if (!p->waitForFinished(5000))
                p->kill();
        }
    }
    static QByteArray WaitLine(QProcess& p, const char* start)
    {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < 20000) {
            while (p.canReadLine()) {
                const QByteArray line = p.readLine().trimmed();
                if (line.startsWith(start))
                    return line;
            }
            if (p.state() == QProcess::NotRunning)
                break;
            p.waitForReadyRead(100);
        }
        return QByteArray();
    }
    static void Send(QProcess& p, const char* line)
    {
        p.write(line);
        p.waitForBytesWritten(5000);
    }
    void Publish(const quint8* source, quint64 stamp)
    {
        int slot = 0;
        quint8* to = writer->OpenNewFrame(&slot);
        std::memcpy(to, source, size_t(frameBytes));
        writer->SetMetadataForFrame(slot, quint32(stamp), quint32(stamp >> 32));
        writer->CloseNewFrame();
    }

    int frameBytes;
    std::unique_ptr<CameraBufferWriter> writer;
    std::vector<std::vector<quint8>> sources;
    std::vector<quint8> baseline;
    std::vector<std::unique_ptr<BenchChildProcess>> readers;
};

std::map<int, std::unique_ptr<Ring>> gRings;  // by columns

Ring& RingFor(const benchmark::State& state)
{
    auto& ring = gRings[int(state.range(0))];
    if (!ring)
        ring = std::make_unique<Ring>(int(state.range(0)), int(state.range(1)));
    return *ring;
}

void BM_WriteFrame(benchmark::State& state)
{
    Ring& ring = RingFor(state);
    unsigned i = 0;
    for (auto _ : state)
        ring.Publish(ring.sources[i++ % kSources].data(), NowNs());
    state.SetBytesProcessed(int64_t(state.iterations()) * ring.frameBytes);
}

void BM_Memcpy(benchmark::State& state)
{
    Ring& ring = RingFor(state);
    unsigned i = 0;
    for (auto _ : state) {
        std::memcpy(ring.baseline.data() + size_t(i % CameraBuffer::SlotCount) * size_t(ring.frameBytes),
                    ring.sources[i % kSources].data(), size_t(ring.frameBytes));
        benchmark::ClobberMemory();
        ++i;
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * ring.frameBytes);
}

constexpr int kRepetitions = 15;
constexpr double kMinTime = 0.1;
BENCHMARK(BM_WriteFrame)->Args({640, 480})->Args({1920, 1080})->Repetitions(kRepetitions)->MinTime(kMinTime)
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Memcpy)->Args({640, 480})->Args({1920, 1080})->Repetitions(kRepetitions)->MinTime(kMinTime)
    ->Unit(benchmark::kMicrosecond);

// The writer beside memcpy, in wall and CPU time: on a shared machine the
// wall time includes the writer's waits for a core.
void PrintWriter(const BestCpuReporter& best, const char* size)
{
    const std::string w = std::string("BM_WriteFrame/") + size, m = std::string("BM_Memcpy/") + size;
    if (!best.wall.count(w) || !best.wall.count(m))
        return;
    std::printf("  %-10s wall: writer %8.1f us, memcpy %8.1f us, %5.2f x   CPU: writer %8.1f us, "
                "memcpy %8.1f us, %5.2f x\n",
                size, best.wall.at(w) / 1000, best.wall.at(m) / 1000, best.wall.at(w) / best.wall.at(m),
                best.cpu.at(w) / 1000, best.cpu.at(m) / 1000, best.cpu.at(w) / best.cpu.at(m));
}

void MeasureLatency(Ring& ring, int cols, int rows)
{
    for (auto& p : ring.readers) {
        Ring::Send(*p, "measure\n");
        Ring::WaitLine(*p, "measuring");
    }
    timespec next;
    clock_gettime(CLOCK_MONOTONIC, &next);
    for (int k = 0; k < kLatencyFrames; ++k) {
        next.tv_nsec += kLatencyPeriodNs;
        if (next.tv_nsec >= 1000000000L) {
            next.tv_nsec -= 1000000000L;
            ++next.tv_sec;
        }
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
        ring.Publish(ring.sources[k % kSources].data(), NowNs());
    }
    // Time for the last frame's copies before asking.
    timespec settle{0, 50000000};
    nanosleep(&settle, nullptr);
    std::vector<quint64> all;
    quint64 kept = 0, dropped = 0;
    for (auto& p : ring.readers) {
        Ring::Send(*p, "report\n");
        const QList<QByteArray> words = Ring::WaitLine(*p, "latencies").split(' ');
        if (words.size() < 3)
            continue;
        kept += words[1].toULongLong();
        dropped += words[2].toULongLong();
        for (int w = 3; w < words.size(); ++w)
            all.push_back(words[w].toULongLong());
    }
    std::sort(all.begin(), all.end());
    auto at = [&](double q) { return all.empty() ? 0.0 : double(all[size_t(q * double(all.size() - 1))]) / 1000.0; };
    std::printf("%4dx%-4d  %5zu of %d frames read  p50 %8.1f us  p99 %8.1f us  max %8.1f us"
                "   (all phases: %llu kept, %llu dropped after a lap)\n",
                cols, rows, all.size(), kReaders * kLatencyFrames, at(0.5), at(0.99), at(1.0),
                (unsigned long long)kept, (unsigned long long)dropped);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 3 && std::strcmp(argv[1], "--reader") == 0)
        return ReaderMain(QString::fromLocal8Bit(argv[2]));
    QCoreApplication app(argc, argv);
    gSelf = QCoreApplication::applicationFilePath();
    BestCpuReporter reporter;
    try {
        RunBenchmarksInterleaved(argc, argv, &reporter);
        std::printf("\nWriter time per frame, %d reader processes copying, best run (ratio to memcpy):\n", kReaders);
        PrintWriter(reporter, "640/480");
        PrintWriter(reporter, "1920/1080");
        std::printf("\nPublish-to-read latency, %d readers polling, %d frames at %ld per second:\n", kReaders,
                    kLatencyFrames, 1000000000L / kLatencyPeriodNs);
        for (const auto& size : {std::pair<int, int>{640, 480}, {1920, 1080}}) {
            auto& ring = gRings[size.first];
            if (!ring)
                ring = std::make_unique<Ring>(size.first, size.second);
            MeasureLatency(*ring, size.first, size.second);
        }
    } catch (const CorvaneException& e) {
        std::fprintf(stderr, "%s\n", e.What(" "));
        return 1;
    }
    gRings.clear();
    benchmark::Shutdown();
    return 0;
}
