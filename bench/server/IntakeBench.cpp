// Loopback intake under load: the 512-channel model (16 front ends, raw
// streams, 480,000 packets per second) with its clock run `--load` times
// faster, by default four times: 1.92 M packets per second, as many as 2,048
// channels at 30 kHz. The simulator shares the streams among `--send-threads`
// sending threads (by default one per unit of load) so that it keeps up. The
// cache server discovers the 33 modules and then takes every packet into its
// rings for `--seconds` (60 by default). Counted: the packets the server
// took, the drops in its own counters (gaps in the streams), the kernel's
// (receive buffer overruns) and its socket's. Baseline: the same traffic
// taken by a bare recvmmsg receiver on the same port for the same time. The
// ratio of the two receive rates is printed.
//
// The program runs in a network namespace of its own when it can, so that
// the kernel's counters are this traffic's alone.
//
//   bench_server_intake [--load X] [--seconds N] [--send-threads N]
#include "ServerBenchSupport.h"
#include "VexaNetUtil.h"
#include "VexaNetworkManager.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <thread>

namespace {

int gSeconds = 60;
double gLoad = 4;
int gSendThreads = 0;
std::unique_ptr<VexaLogger> gLogger;
std::unique_ptr<Simulator> gSim;
double gServerRate = 0;
double gRawRate = 0;

// Counts the Vexa packets of every datagram that arrives on the port.
class RawReceiver
{
public:
    explicit RawReceiver(quint16 port)
    {
        mFd = socket(AF_INET, SOCK_DGRAM, 0);
        const int one = 1;
        setsockopt(mFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        // The same receive buffer as the server's data channels.
        GrowReceiveBuffer(mFd, VexaDataReceiveBufferBytes);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_ANY);
        a.sin_port = htons(port);
        mOk = bind(mFd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
        mThread = std::thread([this] { Run(); });
    }
    ~RawReceiver()
    {
        mStop = true;
        mThread.join();
        close(mFd);
    }
    bool Ok() const { return mOk; }
    quint64 Packets() const { return mPackets.load(); }

private:
    void Run()
    {
        static unsigned char buf[64][1500];
        mmsghdr msgs[64];
        iovec iov[64];
        while (!mStop.load()) {
            pollfd p{mFd, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            for (int i = 0; i < 64; ++i) {
                iov[i] = {buf[i], sizeof buf[i]};
                msgs[i] = {};
                msgs[i].msg_hdr.msg_iov = &iov[i];
                msgs[i].msg_hdr.msg_iovlen = 1;
            }
            const int n = recvmmsg(mFd, msgs, 64, MSG_DONTWAIT, nullptr);
            quint64 packets = 0;
            for (int i = 0; i < n; ++i)
                for (unsigned at = 0; at + 8 <= msgs[i].msg_len && buf[i][at] != 0; at += buf[i][at] * 4u)
                    ++packets;
            mPackets += packets;
        }
    }
    int mFd = -1;
    bool mOk = false;
    std::thread mThread;
    std::atomic<bool> mStop{false};
    std::atomic<quint64> mPackets{0};
};

void ServerIntake(benchmark::State& state)
{
    for (auto _ : state) {
        std::unique_ptr<VexaServer> server = ServerBench::StartServer(gLogger.get());
        if (!server) {
            state.SkipWithError("server");
            return;
        }
        QElapsedTimer discovery;
        discovery.start();
        const quint64 discoveryDrops0 = ServerBench::KernelUdpErrors();
        if (!ServerBench::Wait([&] { return server->ProcIsDiscoverd(1) && server->ModuleCount(1) == 33; }, 60000)) {
            state.SkipWithError("discovery");
            return;
        }
        std::printf("discovered 33 modules in %lld ms (%llu kernel UDP errors meanwhile, %llu on the data port, %llu config)\n", discovery.elapsed(),
                    (unsigned long long)(ServerBench::KernelUdpErrors() - discoveryDrops0), (unsigned long long)ServerBench::SocketDrops(Vexa::NetDACARPort), (unsigned long long)ServerBench::SocketDrops(Vexa::NetCRRPort));
        // Settle, then measure.
        ServerBench::Wait([] { return false; }, 2000);
        VexaNetworkMetrics* metrics = server->Metrics();
        const quint64 in0 = metrics->mDataPktsIn.load();
        const quint64 gaps0 = server->DroppedPackets();
        const quint64 kernel0 = ServerBench::KernelUdpErrors();
        const quint64 sock0 = ServerBench::SocketDrops(Vexa::NetDACARPort);
        QElapsedTimer t;
        t.start();
        ServerBench::Wait([&] { return t.elapsed() >= gSeconds * 1000; }, gSeconds * 1000 + 1000);
        const double secs = t.nsecsElapsed() / 1e9;
        const quint64 packets = metrics->mDataPktsIn.load() - in0;
        const quint64 gaps = server->DroppedPackets() - gaps0;
        const quint64 kernel = ServerBench::KernelUdpErrors() - kernel0;
        const quint64 sock = ServerBench::SocketDrops(Vexa::NetDACARPort) - sock0;
        gServerRate = packets / secs;
        state.counters["packets_per_second"] = gServerRate;
        state.counters["dropped_server"] = double(gaps);
        state.counters["dropped_kernel"] = double(kernel);
        state.counters["dropped_socket"] = double(sock);
        std::printf("server: %.0f packets/s for %.0f s; dropped: %llu in its counters, %llu kernel UDP errors, "
                    "%llu on its socket; reordered %llu\n",
                    gServerRate, secs, (unsigned long long)gaps, (unsigned long long)kernel,
                    (unsigned long long)sock, (unsigned long long)server->ReorderedPackets());
        server->Stop();
    }
}

void RawRecvmmsg(benchmark::State& state)
{
    for (auto _ : state) {
        RawReceiver rx(Vexa::NetDACARPort);
        if (!rx.Ok()) {
            state.SkipWithError("bind");
            return;
        }
        ServerBench::Wait([] { return false; }, 1000);
        const quint64 p0 = rx.Packets();
        const quint64 kernel0 = ServerBench::KernelUdpErrors();
        QElapsedTimer t;
        t.start();
        ServerBench::Wait([&] { return t.elapsed() >= gSeconds * 1000; }, gSeconds * 1000 + 1000);
        const double secs = t.nsecsElapsed() / 1e9;
        gRawRate = (rx.Packets() - p0) / secs;
        state.counters["packets_per_second"] = gRawRate;
        std::printf("raw recvmmsg: %.0f packets/s for %.0f s; %llu kernel UDP errors\n", gRawRate, secs,
                    (unsigned long long)(ServerBench::KernelUdpErrors() - kernel0));
    }
}

// Takes "--name value" out of the command line before the benchmark
// library sees it; the value, or null.
const char* TakeOption(int* argc, char** argv, const char* name)
{
    for (int i = 1; i + 1 < *argc; ++i) {
        if (std::strcmp(argv[i], name) != 0)
            continue;
        const char* value = argv[i + 1];
        for (int j = i; j + 2 <= *argc; ++j)
            argv[j] = argv[j + 2];
        *argc -= 2;
        return value;
    }
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    ServerBench::ReexecIsolated(argc, argv);
    qInstallMessageHandler(ServerBench::Quiet);
    QCoreApplication app(argc, argv);
    if (const char* v = TakeOption(&argc, argv, "--seconds"))
        gSeconds = std::max(1, std::atoi(v));
    if (const char* v = TakeOption(&argc, argv, "--load"))
        gLoad = std::max(0.1, std::atof(v));
    if (const char* v = TakeOption(&argc, argv, "--send-threads"))
        gSendThreads = std::max(1, std::atoi(v));
    if (gSendThreads == 0)
        gSendThreads = std::max(1, int(std::ceil(gLoad)));
    VexaLogger::SetThreshold(VexaLogger::LOG_CORE);
    InitAppGlobals(0, 0);
    ServerBench::UseFreePorts();
    gLogger = std::make_unique<VexaLogger>(QStringLiteral("bench"), nullptr, 5000);
    SimModelPtr model = ServerBench::Model512();
    if (!model)
        return 1;
    gSim = ServerBench::StartSimulator(model, gLoad, gSendThreads);
    if (!gSim)
        return 1;
    const double target = 480000 * gLoad;
    std::printf("load: %.2f times 512 channels at 30 kHz, %.0f packets/s, %d sending threads, %d s; %s\n", gLoad,
                target, gSendThreads, gSeconds,
                ServerBench::Isolated() ? "own network namespace" : "shared network namespace");

    benchmark::RegisterBenchmark("ServerIntake512ch", ServerIntake)->Iterations(1)->Unit(benchmark::kSecond);
    benchmark::RegisterBenchmark("RawRecvmmsg512ch", RawRecvmmsg)->Iterations(1)->Unit(benchmark::kSecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    const QJsonObject status = gSim->Status();
    std::printf("simulator: largest lag %.0f ticks, %llu ticks skipped\n", status.value("maxLagTicks").toDouble(),
                (unsigned long long)gSim->Stats().Value(SimStats::LagSkippedTicks));
    if (gServerRate > 0 && gRawRate > 0)
        std::printf("server / raw recvmmsg receive rate = %.3f (target 0.99 at %.0f packets/s, no drops)\n",
                    gServerRate / gRawRate, target);
    gSim->Stop();
    return 0;
}
