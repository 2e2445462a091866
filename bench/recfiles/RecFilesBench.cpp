// The recording writer's file path for 512 channels of .ns5 (30,000 frames
// of 1,024 bytes per second) plus 50,000 spikes per second in the .nev file
// and its time index, as the data passes write them (one batch per
// millisecond), against a plain sequential write of the same bytes to the
// same folder. Prints the factor over real time and the ratio of bytes per
// second to the baseline's.
#include "NSxRecInfo.h"
#include "NevRecInfo.h"
#include "VexaReader.h"

#include <QFile>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

constexpr int kChannels = 512;
constexpr int kFramesPerSecond = 30000;
constexpr int kSpikesPerSecond = 50000;
constexpr int kPasses = 1000;  // data passes per second

double gWriterBytesPerSec = 0, gPlainBytesPerSec = 0, gRealTime = 0;

struct Files
{
    QTemporaryDir dir;
    NSxRecInfo ns5;
    NevRecInfo nev;
    Files()
    {
        ns5.mReaders.append(new VexaReader());
        ns5.mFileInfo = QFileInfo(dir.filePath("bench.ns5"));
        for (int i = 0; i < kChannels; ++i) {
            auto* h = new CNsxExtHdr_2pt2();
            std::memset(h, 0, sizeof(*h));
            std::memcpy(h->type, "CC", 2);
            ns5.mExtHdrs.append(h);
        }
        ns5.mFrameBytes = kChannels * 2;
        ns5.AllocateSampleGroup();
        ns5.mFilled.fill(0, 1);
        nev.mStreams.append(1);
        nev.ClearFileInfo();
        nev.SetFilePathInfo(dir.filePath("bench"), "");
        QString error;
        ns5.StartFile(1, nullptr, 0, "bench", "", &error);
        nev.StartFile(nullptr, 0, "bench", "", &error);
    }
};

// One simulated second: frames assembled sample group by sample group,
// spikes as 112-byte packets with their keys; a batch per pass.
void BM_WriterSecond(benchmark::State& state)
{
    Files f;
    std::vector<qint16> source(kChannels, 7);
    QByteArray pkts, keys;
    QString error;
    quint64 bytes = 0, t = 0;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (int pass = 0; pass < kPasses; ++pass) {
            for (int fr = 0; fr < kFramesPerSecond / kPasses; ++fr) {
                std::memcpy(f.ns5.mSampleGroup, source.data(), kChannels * 2);
                f.ns5.AppendFrame();
            }
            bytes += quint64(f.ns5.WritePending(&error));
            pkts.clear();
            keys.clear();
            for (int s = 0; s < kSpikesPerSecond / kPasses; ++s, ++t) {
                unsigned char p[112] = {};
                std::memcpy(p, &t, 4);
                pkts.append(reinterpret_cast<const char*>(p), 112);
                keys.append(reinterpret_cast<const char*>(&t), 8);
            }
            f.nev.WritePackets(pkts, keys, &error);
            bytes += quint64(pkts.size() + keys.size());
        }
        f.ns5.PatchLastPacket();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        gRealTime = 1.0 / s;
        gWriterBytesPerSec = double(bytes) / s;
        bytes = 0;
    }
    state.counters["x_real_time"] = gRealTime;
}
BENCHMARK(BM_WriterSecond)->Unit(benchmark::kMillisecond)->Iterations(3);

// The same bytes of one second written plainly, in large sequential writes.
void BM_PlainSecond(benchmark::State& state)
{
    QTemporaryDir dir;
    const qint64 total = qint64(kFramesPerSecond) * kChannels * 2 + qint64(kSpikesPerSecond) * 120;
    std::vector<char> chunk(1 << 20, 7);
    QFile out(dir.filePath("plain.bin"));
    out.open(QIODevice::WriteOnly);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (qint64 done = 0; done < total; done += qint64(chunk.size()))
            out.write(chunk.data(), qMin<qint64>(qint64(chunk.size()), total - done));
        out.flush();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        gPlainBytesPerSec = double(total) / s;
    }
}
BENCHMARK(BM_PlainSecond)->Unit(benchmark::kMillisecond)->Iterations(3);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    std::printf("recording writer: %.1fx real time; %.0f MB/s against plain sequential %.0f MB/s (ratio %.2f)\n",
                gRealTime, gWriterBytesPerSec / 1e6, gPlainBytesPerSec / 1e6,
                gPlainBytesPerSec > 0 ? gWriterBytesPerSec / gPlainBytesPerSec : 0.0);
    return 0;
}
