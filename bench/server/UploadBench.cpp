// What VexaServer::Upload costs per data packet of a 32-channel raw stream
// (76 bytes, in step, ring wrapped), against the ring write alone
// (VexaWriter::WritePacket) and a memcpy of the same bytes at the same
// stride.
//
//   bench_server_upload              Google Benchmark runs and the ratios
//   bench_server_upload --loop N     N uploads and nothing else, for
//     valgrind --tool=callgrind --toggle-collect='VexaServer::Upload*'
//     (instructions per packet = Ir / N)
#include "ServerBenchSupport.h"
#include "VexaModuleQuery.h"
#include "VexaReader.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <map>
#include <vector>

namespace {

// A 12-byte header and 32 two-byte samples: 12 + 64 = 76. Packets give their length in four-byte
// words, so the size must stay a multiple of four.
constexpr int kPacketBytes = 76;

// The server works on the logger's raw pointer, so it is declared second and destroyed first.
std::unique_ptr<VexaLogger> gLogger;
std::unique_ptr<VexaServer> gServer;

// The small model's catalogs, made as discovery makes them.
void MakeServer()
{
    gLogger = std::make_unique<VexaLogger>(QStringLiteral("bench"), nullptr, 5000);
    // Start and InitDefaultUdp are not called here, unlike in StartServer: the benchmarks hand
    // their packets straight to Upload on the calling thread.
    gServer = std::make_unique<VexaServer>(gLogger.get());
    gServer->SetVexaID(150);
    QStringList errors;
    SimModelPtr model = SimModelLoader::Load(QStringLiteral("small"), &errors);
    for (const SimProcessorDef& proc : model->processors) {
        for (const SimModuleDef& mod : proc.modules) {
            VexaModuleQuery q(gServer.get(), quint8(proc.id), quint8(mod.id));
            for (size_t id = 0; id < mod.props.size(); ++id) {
                // A copy of the model's packet: data() detaches it, so the addresses written below
                // do not reach the model.
                QByteArray pkt = mod.props[id];
                auto* c = reinterpret_cast<VexaConfigPacket*>(pkt.data());
                c->header.processor = quint8(proc.id);
                c->header.module = quint8(mod.id);
                c->target.processor = quint8(proc.id);
                c->target.module = quint8(mod.id);
                // A property's id is its index in props; InsertProp gets the same number.
                c->target.propId = quint16(id);
                q.InsertProp(quint16(id), c);
            }
            // Comes after the inner loop, once the query holds the module's whole property list.
            gServer->UploadModule(&q);
        }
    }
}

// One packet reused for a whole run. Byte 0 is the length in words (76 / 4 = 19), bytes 1 to 3
// address stream 1 of processor 1, module 2, bytes 4 to 7 hold the time and bytes 10 and 11 the
// counter.
struct Packet
{
    unsigned char bytes[kPacketBytes] = {};
    quint32 time = 3000000;
    quint16 counter = 0;

    Packet()
    {
        bytes[0] = kPacketBytes / 4;
        bytes[1] = 1;
        bytes[2] = 2;
        bytes[3] = 1;
    }
    // Moves time and counter on by one together, so the first packet carries 3000001 and 1; the
    // counter wraps from 65535 to 0. The pointer is to the same buffer each time, so the next call
    // overwrites the packet.
    VexaPacket* Next()
    {
        ++time;
        ++counter;
        std::memcpy(bytes + 4, &time, 4);
        std::memcpy(bytes + 10, &counter, 2);
        return reinterpret_cast<VexaPacket*>(bytes);
    }
};

void Upload(benchmark::State& state)
{
    // Static because the library calls this function several times while it settles the iteration
    // count: time and counter go on rising from call to call.
    static Packet pkt;
    for (auto _ : state)
        benchmark::DoNotOptimize(gServer->Upload(pkt.Next(), Vexa::IP4ModeUdp, 2046));
    state.SetItemsProcessed(state.iterations());
}

void WritePacket(benchmark::State& state)
{
    // The same ring entry, written directly.
    std::unique_ptr<VexaReader> r(gServer->NewStreamReader(1, 2, 1));
    auto* ring = const_cast<VexaWriter*>(r->Writer());
    static Packet pkt;
    for (auto _ : state)
        benchmark::DoNotOptimize(ring->WritePacket(pkt.Next()));
    state.SetItemsProcessed(state.iterations());
}

void Memcpy(benchmark::State& state)
{
    // Room for 60,000 packets, 4,560,000 bytes; static, so it is allocated and zeroed once.
    static std::vector<unsigned char> ring(76 * 60000);
    static Packet pkt;
    size_t at = 0;
    for (auto _ : state) {
        std::memcpy(ring.data() + at, pkt.Next(), kPacketBytes);
        benchmark::ClobberMemory();
        // The last slot starts at 4,559,924; adding 76 reaches the size, so the next copy goes to
        // 0.
        at = at + kPacketBytes >= ring.size() ? 0 : at + kPacketBytes;
    }
    state.SetItemsProcessed(state.iterations());
}

std::map<std::string, double> gRates;

// Prints as usual and keeps each run's items per second by name, for the ratios in main. The rate
// exists because each benchmark calls SetItemsProcessed.
class RateReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (r.counters.count("items_per_second"))
                gRates[r.benchmark_name()] = r.counters.at("items_per_second");
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

BENCHMARK(Upload);
BENCHMARK(WritePacket);
BENCHMARK(Memcpy);

int main(int argc, char** argv)
{
    qInstallMessageHandler(ServerBench::Quiet);
    QCoreApplication app(argc, argv);
    VexaLogger::SetThreshold(VexaLogger::LOG_CORE);
    MakeServer();
    // Handled before the library sees the arguments, so no benchmark code runs under the profiler.
    if (argc == 3 && std::strcmp(argv[1], "--loop") == 0) {
        Packet pkt;
        const long n = std::atol(argv[2]);
        for (long i = 0; i < n; ++i)
            gServer->Upload(pkt.Next(), Vexa::IP4ModeUdp, 2046);
        gServer.reset();
        return 0;
    }
    benchmark::Initialize(&argc, argv);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A benchmark that was filtered out reads as 0 here, and the test below then skips the
    // summary.
    const double up = gRates["Upload"], wp = gRates["WritePacket"], mc = gRates["Memcpy"];
    if (up > 0 && wp > 0 && mc > 0) {
        std::printf("Upload: %.1f ns per 76-byte packet; ring write alone %.1f ns; memcpy %.1f ns\n", 1e9 / up,
                    1e9 / wp, 1e9 / mc);
        // Quotients of rates, not of times: 0.10 means that Upload takes ten times as long as the
        // memcpy.
        std::printf("Upload / memcpy = %.2f, Upload / WritePacket = %.2f (throughput)\n", up / mc, up / wp);
    }
    gServer.reset();
    return 0;
}
