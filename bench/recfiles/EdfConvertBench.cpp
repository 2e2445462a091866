// The offline conversion of a recording into EDF+: 10 s of 64 channels at
// 30 kS/s (.ns5) with 1,000 spikes per second (.nev) converted into one
// EDF+ file with its annotations, against a plain read of the same input
// bytes and a plain write of the same output bytes in large sequential
// blocks. Prints both throughputs (input bytes per second, best of 15
// interleaved runs each) and the ratio.
#include "BenchRun.h"
#include "NevNxxConvert.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {

// The .ns5 payload follows from these: 300,000 frames of 64 two-byte samples, 38.4 MB. Keep
// kPoints a multiple of 3,000, because the constructor writes whole blocks of 3,000 frames and the
// count in the file must match them.
constexpr int kChannels = 64;
constexpr quint32 kPoints = 300000;  // 10 s
constexpr int kSpikesPerSecond = 1000;

// Highest rate seen over the repetitions. A value still at 0 means that no run of that benchmark
// finished.
double gConvertBytesPerSec = 0, gPlainBytesPerSec = 0;

// Copies the value in host byte order to an offset that need not be aligned. The caller must keep
// at + sizeof(T) within the array, which does not grow.
template <typename T> void Put(QByteArray& b, int at, T v)
{
    std::memcpy(b.data() + at, &v, sizeof(T));
}

// Owns the generated input, the converted file and the baseline's file, all in one temporary
// folder that goes away with the object.
struct Recording
{
    QTemporaryDir dir;
    qint64 inputBytes = 0;
    qint64 outputBytes = 0;

    QString Path(const char* name) const { return dir.filePath(name); }

    Recording()
    {
        QByteArray h(314, '\0');
        std::memcpy(h.data(), "NEURALCD", 8);
        // The header size covers the channel headers appended below: 314 + 66 * 64 = 4,538 bytes,
        // which is where the data packet starts.
        Put<quint32>(h, 10, quint32(314 + 66 * kChannels));
        Put<quint32>(h, 286, 1);
        Put<quint32>(h, 290, 30000);
        const quint16 origin[8] = {2026, 12, 1, 14, 9, 38, 5, 0};
        std::memcpy(h.data() + 294, origin, 16);
        Put<quint32>(h, 310, kChannels);
        for (int c = 0; c < kChannels; ++c) {
            QByteArray e(66, '\0');
            std::memcpy(e.data(), "CC", 2);
            Put<quint16>(e, 2, quint16(c + 1));
            std::memcpy(e.data() + 4, "raw", 3);
            Put<qint16>(e, 22, -32768);
            Put<qint16>(e, 24, 32767);
            Put<qint16>(e, 26, -8192);
            Put<qint16>(e, 28, 8191);
            std::memcpy(e.data() + 30, "uV", 2);
            h += e;
        }
        // The header of a single data packet that holds the whole recording; its timestamp stays 0
        // and the frame count sits at offset 5.
        QByteArray pkt(9, '\0');
        pkt[0] = 1;
        Put<quint32>(pkt, 5, kPoints);
        h += pkt;
        QFile ns5(Path("rec.ns5"));
        ns5.open(QIODevice::WriteOnly);
        ns5.write(h);
        std::vector<qint16> frames(size_t(kChannels) * 3000);
        // A ramp from -10000 to 9999 that fits in 16 bits. The unsigned subtraction wraps, and the
        // cast brings back the negative value: i = 0 gives -10000.
        for (size_t i = 0; i < frames.size(); ++i)
            frames[i] = qint16(i * 7 % 20000 - 10000);
        for (quint32 done = 0; done < kPoints; done += 3000)
            ns5.write(reinterpret_cast<const char*>(frames.data()), qint64(frames.size()) * 2);
        ns5.close();

        QByteArray nev(336, '\0');
        std::memcpy(nev.data(), "NEURALEV", 8);
        Put<quint32>(nev, 12, 336);
        Put<quint32>(nev, 16, 112);
        // One spike every 30 ticks, so 300,000 ticks give 10,000 packets of 112 bytes.
        for (quint32 t = 0; t < kPoints; t += 30000 / kSpikesPerSecond) {
            QByteArray p(112, '\0');
            Put<quint32>(p, 0, t);
            Put<quint16>(p, 4, quint16(1 + t % 64));
            p[6] = char(t % 3);
            nev += p;
        }
        QFile n(Path("rec.nev"));
        n.open(QIODevice::WriteOnly);
        n.write(nev);
        // Closing flushes QFile's buffer, so the sizes taken next and the conversion see the
        // complete file.
        n.close();
        inputBytes = QFileInfo(Path("rec.ns5")).size() + QFileInfo(Path("rec.nev")).size();
        // One conversion ahead gives the output size for the baseline.
        NevNxxConvert cv;
        cv.AddNevFile(Path("rec.nev").toStdString());
        cv.AddNxxFile(Path("rec.ns5").toStdString());
        cv.SetDestinationEDFFile(Path("out.edf").toStdString());
        cv.Convert();
        outputBytes = QFileInfo(Path("out.edf")).size();
    }
};

Recording& Rec()
{
    // Built on the first call. Both benchmarks call Rec() before their timed loop, so generating
    // the files and the trial conversion stay out of the results.
    static Recording r;
    return r;
}

void BM_Convert(benchmark::State& state)
{
    Recording& r = Rec();
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        NevNxxConvert cv;
        cv.AddNevFile(r.Path("rec.nev").toStdString());
        cv.AddNxxFile(r.Path("rec.ns5").toStdString());
        cv.SetDestinationEDFFile(r.Path("out.edf").toStdString());
        if (cv.Convert() != 1) {
            state.SkipWithError("conversion failed");
            return;
        }
        // Taken while cv still exists, so the time covers its set-up and the conversion but not
        // its destruction.
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        gConvertBytesPerSec = std::max(gConvertBytesPerSec, double(r.inputBytes) / s);
        state.SetIterationTime(s);
    }
}
// Each repetition is a single conversion, timed by the value passed to SetIterationTime.
BENCHMARK(BM_Convert)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(15)->UseManualTime();

// The same input read and the same output written plainly.
void BM_PlainReadWrite(benchmark::State& state)
{
    Recording& r = Rec();
    std::vector<char> chunk(1 << 20);
    for (auto _ : state) {
        // The size is 0 if the trial conversion left no output file; the input size then stands
        // in, so the baseline still writes something.
        const qint64 output = r.outputBytes > 0 ? r.outputBytes : r.inputBytes;
        const auto t0 = std::chrono::steady_clock::now();
        for (const char* name : {"rec.ns5", "rec.nev"}) {
            QFile in(r.Path(name));
            in.open(QIODevice::ReadOnly);
            // The data is discarded. The loop ends on 0 at the end of the file and on -1 after an
            // error.
            while (in.read(chunk.data(), qint64(chunk.size())) > 0) {
            }
        }
        QFile out(r.Path("plain.bin"));
        out.open(QIODevice::WriteOnly | QIODevice::Truncate);
        // The last write is cut to what remains: 2.5 MiB goes out as 1, 1 and 0.5 MiB. The content
        // is whatever the reads left in the buffer.
        for (qint64 done = 0; done < output; done += qint64(chunk.size()))
            out.write(chunk.data(), qMin<qint64>(qint64(chunk.size()), output - done));
        // Closed before the clock is read, so flushing the buffered rest counts as write time.
        out.close();
        const double s = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        // Divided by the input bytes, as in BM_Convert, so the printed ratio is plain time over
        // conversion time: 0.1 s against 0.4 s gives 0.25.
        gPlainBytesPerSec = std::max(gPlainBytesPerSec, double(r.inputBytes) / s);
        state.SetIterationTime(s);
    }
}
BENCHMARK(BM_PlainReadWrite)->Unit(benchmark::kMillisecond)->Iterations(1)->Repetitions(15)->UseManualTime();

} // namespace

int main(int argc, char** argv)
{
    benchmark::ConsoleReporter reporter;
    RunBenchmarksInterleaved(argc, argv, &reporter);
    // Must follow the runs, which fill both rates. MB here means 1,000,000 bytes, and the ratio
    // prints as 0 when there is no baseline.
    std::printf("EDF+ conversion: %.0f MB/s of recording against plain read and write %.0f MB/s (ratio %.2f)\n",
                gConvertBytesPerSec / 1e6, gPlainBytesPerSec / 1e6,
                gPlainBytesPerSec > 0 ? gConvertBytesPerSec / gPlainBytesPerSec : 0.0);
    return 0;
}
