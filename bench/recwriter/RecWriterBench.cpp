// The recording writer as the saver's thread runs it: RecFileWriter over the
// catalogued rings of a processor with 16 front ends, recording .ns5 (512
// channels at 30 kS/s: 30,000 frames of 1,024 bytes per second) and .nev
// (50,000 spikes per second spread over the 512 spike streams, with the
// writer's time index), one data pass per millisecond of data. Only the
// passes are timed; the packets are written into the rings between them.
// The baseline writes the same bytes plainly, in 1 MB sequential writes,
// into the same folder. Prints the factor over real time and the ratio of
// bytes per second (best of interleaved runs).
#include "BenchModels.h"
#include "BenchRun.h"
#include "RecFileWriter.h"
#include "VexaCatalogFixture.h"
#include "VexaLogger.h"
#include "VexaPacket.h"
#include "VexaPropertyRecords.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace {

constexpr int kFrontEnds = 16;
constexpr int kChannelsPerStream = 32;
constexpr quint32 kTicksPerSecond = 30000;
constexpr quint32 kSpikesPerSecond = 50000;
constexpr quint32 kTicksPerPass = 30;  // the thread passes about once a millisecond
constexpr int kSpikeBytes = 120;       // ring packet: header, unit, waveform

double gWriterBest = 0, gPlainBest = 0, gRealTimeBest = 0;

QByteArray Packet(quint32 stream, int payloadBytes)
{
    const int size = (12 + payloadBytes + 3) / 4 * 4;
    QByteArray p(size, '\0');
    p[0] = char(size / 4);
    p[1] = char(stream >> 24);
    p[2] = char(stream >> 16);
    p[3] = char(stream >> 8);
    return p;
}

void Stamp(QByteArray& p, quint32 t)
{
    std::memcpy(p.data() + 4, &t, 4);
    const quint16 count = quint16(t);
    std::memcpy(p.data() + 10, &count, 2);
}

// A recording of every raw channel and every spike stream of the model,
// started once; each benchmark iteration records on from where the last
// one stopped.
struct Recording
{
    QTemporaryDir dir;
    VexaCatalogFixture cache;
    std::vector<QByteArray> raw, spikes;  // one packet per stream, restamped per tick
    QByteArray heartbeat = Packet(0x01000100u, 0);
    QStringList errors;
    quint32 latest = 0;
    QHash<VexaReader*, quint64> readerTimes;
    qint64 elapsed = 1000;
    quint8 largest = 0;
    quint32 flags = 0;
    int segment = 0;
    quint32 format = 0;  // NEV and NSx
    QList<quint32> selected;
    std::unique_ptr<RecFileWriter> w;
    quint32 sent = 0;
    quint64 spikesSent = 0;
    bool ok = false;

    Recording()
    {
        VexaLogger::SetThreshold(VexaLogger::LOG_CORE);
        const SimModelPtr model = SixteenFrontEndModel();
        QString error;
        if (!model || !cache.LoadModel(*model, &error)) {
            std::fprintf(stderr, "model: %s\n", qPrintable(error));
            return;
        }
        for (int m = 2; m <= 2 * kFrontEnds; m += 2) {
            for (int s = 1; s < 255; ++s) {
                const VexaOutputStreamDesc* sd = cache.StreamDescSHMEM(1, quint8(m), quint8(s));
                if (!sd)
                    continue;
                const quint32 stream = 0x01000000u | quint32(m) << 16 | quint32(s) << 8;
                const QString label = QString::fromLatin1(sd->label, int(qstrnlen(sd->label, 128)));
                if (sd->dataType == 1 && sd->periodTicks == 1 && label == "raw") {
                    for (int c = 0; c < sd->signalCount; ++c)
                        selected.append(stream | quint32(c));
                    QByteArray p = Packet(stream, 2 * sd->signalCount);
                    for (int c = 0; c < sd->signalCount; ++c) {
                        const qint16 v = qint16(c * 300 - 5000 + m);
                        std::memcpy(p.data() + 12 + 2 * c, &v, 2);
                    }
                    raw.push_back(p);
                } else if (sd->dataType == 2 && label == "Spike") {
                    selected.append(stream);
                    QByteArray p = Packet(stream, kSpikeBytes - 12);
                    p[12] = char(1 + s % 3);
                    for (int i = 0; i < 52; ++i) {
                        const qint16 v = qint16(i * 10 + s);
                        std::memcpy(p.data() + 16 + 2 * i, &v, 2);
                    }
                    spikes.push_back(p);
                }
            }
        }
        if (raw.size() * kChannelsPerStream != 512 || spikes.size() != 512) {
            std::fprintf(stderr, "model: %d raw streams, %d spike streams\n", int(raw.size()), int(spikes.size()));
            return;
        }
        RecFileWriter::Host h;
        h.cache = &cache;
        h.errors = &errors;
        h.latestDataTime = &latest;
        h.readerTimes = &readerTimes;
        h.elapsedMs = &elapsed;
        h.largestReaderPeriod = &largest;
        h.errorFlags = &flags;
        h.segment = &segment;
        h.fileFormat = &format;
        h.selectedSignals = &selected;
        h.recordingLabel = [] { return QString("bench"); };
        h.fileDirPath = [this] { return dir.path(); };
        h.comment = [] { return QString("benchmark"); };
        h.version = "1.0";
        w = std::make_unique<RecFileWriter>(h);
        if (!w->Initialize()) {
            std::fprintf(stderr, "writer: %s\n", qPrintable(errors.join("; ")));
            return;
        }
        sent = kTicksPerSecond;
        Send(sent + 1200);
        quint32 start = kTicksPerSecond + 600;
        bool started = false;
        w->StartFiles(&start, &started);
        if (!started) {
            std::fprintf(stderr, "start: %s\n", qPrintable(errors.join("; ")));
            return;
        }
        ok = Pass() >= 0;
    }

    ~Recording()
    {
        if (!w)
            return;
        quint32 stop = (sent - 1200) / 60 * 60;
        bool closed = true;
        w->CloseFiles(&stop, &closed);
    }

    // Every packet of the ticks up to end (exclusive): the raw streams, a
    // heartbeat every 150 ticks and the spikes due by then, in turn over
    // the spike streams.
    void Send(quint32 end)
    {
        for (quint32 t = sent; t != end; ++t) {
            for (QByteArray& p : raw) {
                Stamp(p, t);
                cache.WriteData(reinterpret_cast<const VexaPacket*>(p.constData()));
            }
            if (t % 150 == 0) {
                Stamp(heartbeat, t);
                cache.WriteData(reinterpret_cast<const VexaPacket*>(heartbeat.constData()));
            }
            const quint64 due = quint64(t + 1) * kSpikesPerSecond / kTicksPerSecond;
            for (; spikesSent < due; ++spikesSent) {
                QByteArray& p = spikes[spikesSent % spikes.size()];
                Stamp(p, t);
                cache.WriteData(reinterpret_cast<const VexaPacket*>(p.constData()));
            }
        }
        sent = end;
    }

    int Pass() { return w->HandleStreamData(false); }

    qint64 FileBytes() const
    {
        qint64 n = 0;
        for (const char* ext : {".ns5", ".nev", ".nevtimes"})
            n += QFileInfo(QDir(dir.path()).filePath(QString("bench") + ext)).size();
        return n;
    }
};

Recording& Rec()
{
    static Recording r;
    return r;
}

// One second of data, a pass after each millisecond of it.
void BM_WriterSecond(benchmark::State& state)
{
    Recording& r = Rec();
    if (!r.ok) {
        state.SkipWithError("set-up failed");
        return;
    }
    for (auto _ : state) {
        const qint64 before = r.FileBytes();
        std::chrono::steady_clock::duration spent{};
        for (quint32 pass = 0; pass < kTicksPerSecond / kTicksPerPass; ++pass) {
            r.Send(r.sent + kTicksPerPass);
            const auto t0 = std::chrono::steady_clock::now();
            const int n = r.Pass();
            spent += std::chrono::steady_clock::now() - t0;
            if (n < 0) {
                state.SkipWithError(qPrintable(r.errors.join("; ")));
                return;
            }
        }
        const double s = std::chrono::duration<double>(spent).count();
        state.SetIterationTime(s);
        gRealTimeBest = std::max(gRealTimeBest, 1.0 / s);
        gWriterBest = std::max(gWriterBest, double(r.FileBytes() - before) / s);
    }
    state.counters["x_real_time"] = gRealTimeBest;
}
BENCHMARK(BM_WriterSecond)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(15)->UseManualTime();

// The bytes of one second (frames, NEV packets and their 8-byte time keys)
// written plainly.
void BM_PlainSecond(benchmark::State& state)
{
    QTemporaryDir dir;
    const qint64 total = qint64(kTicksPerSecond) * kFrontEnds * kChannelsPerStream * 2 +
                         qint64(kSpikesPerSecond) * (112 + 8);
    std::vector<char> chunk(1 << 20, 7);
    QFile out(dir.filePath("plain.bin"));
    out.open(QIODevice::WriteOnly);
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        for (qint64 done = 0; done < total; done += qint64(chunk.size()))
            out.write(chunk.data(), qMin<qint64>(qint64(chunk.size()), total - done));
        out.flush();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        state.SetIterationTime(s);
        gPlainBest = std::max(gPlainBest, double(total) / s);
    }
}
BENCHMARK(BM_PlainSecond)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(15)->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::ConsoleReporter reporter;
    RunBenchmarksInterleaved(argc, argv, &reporter);
    std::printf("recording writer (512 ch .ns5, 50,000 spikes/s .nev): %.1fx real time; %.0f MB/s against plain "
                "sequential %.0f MB/s (ratio %.2f)\n",
                gRealTimeBest, gWriterBest / 1e6, gPlainBest / 1e6, gPlainBest > 0 ? gWriterBest / gPlainBest : 0.0);
    return 0;
}
