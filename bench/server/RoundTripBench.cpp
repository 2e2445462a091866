// The round trip of one property change: an application's request to the
// request-forward port, forwarded by the server's network thread to the
// simulated processor, which applies it and acknowledges it; intake stores
// the acknowledgement in the module catalog between two counter increments,
// where the application sees the new value. Reported as median, 99th
// percentile and maximum over 2,000 requests, against the same number of
// datagram hops (application -> relay thread -> echo thread -> relay ->
// application) through bare blocking sockets. Target: 99th percentile
// under 10 ms.
#include "ServerBenchSupport.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

namespace {

constexpr int kRequests = 2000;

std::unique_ptr<VexaLogger> gLogger;
std::unique_ptr<VexaServer> gServer;
std::unique_ptr<Simulator> gSim;
double gP99 = 0;
double gBaseP99 = 0;

double Percentile(std::vector<double> v, double q)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[size_t(q * double(v.size() - 1))];
}

void Report(benchmark::State& state, const char* what, const std::vector<double>& us)
{
    state.counters["median_us"] = Percentile(us, 0.5);
    state.counters["p99_us"] = Percentile(us, 0.99);
    state.counters["max_us"] = Percentile(us, 1.0);
    std::printf("%s: median %.0f us, p99 %.0f us, max %.0f us over %zu\n", what, Percentile(us, 0.5),
                Percentile(us, 0.99), Percentile(us, 1.0), us.size());
}

void RequestRoundTrip(benchmark::State& state)
{
    // The processor's stimulation switch (a Bool of module 0).
    quint16 id = 0;
    for (quint16 i = 1; i < gServer->PropCount(1, 0) && !id; ++i) {
        const VexaConfigPacket* pkt = gServer->PropPktSHMEM(1, 0, i);
        if (pkt && pkt->property.type == Vexa::TypeBool)
            id = i;
    }
    const quint32 guid = 0x01000000u | id;
    std::vector<double> us;
    for (auto _ : state) {
        for (int n = 0; n < kRequests; ++n) {
            // A copy can fail while intake rewrites the slot: read again.
            unsigned char buf[kVexaMaxPacketBytes];
            bool copied = false;
            for (int tries = 0; tries < 1000 && !(copied = gServer->PropPkt(guid, buf)); ++tries)
                QThread::usleep(10);
            if (!copied) {
                state.SkipWithError("property");
                return;
            }
            auto* req = reinterpret_cast<VexaConfigPacket*>(buf);
            req->value[0] = req->value[0] ? 0 : 1;
            const quint32 count = gServer->PropChangeCount(guid);
            QElapsedTimer t;
            t.start();
            VexaCache::SendConfigReq(req, Vexa::AddressModeClear);
            // Done when the counter has moved and is even again: the new
            // value is stored whole.
            quint32 now = count;
            while (((now = gServer->PropChangeCount(guid)) == count || (now & 1u)) && t.elapsed() < 1000)
                ;
            us.push_back(t.nsecsElapsed() / 1000.0);
        }
    }
    gP99 = Percentile(us, 0.99);
    Report(state, "request round trip", us);
}

// Three hops through two threads with blocking sockets.
void DatagramHops(benchmark::State& state)
{
    const auto udp = [](quint16* port) {
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
        *port = ntohs(a.sin_port);
        return fd;
    };
    const auto to = [](quint16 port) {
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        a.sin_port = htons(port);
        return a;
    };
    quint16 appPort, relayPort, echoPort;
    const int app = udp(&appPort), relay = udp(&relayPort), echo = udp(&echoPort);
    std::atomic<bool> stop{false};
    // relay: from the application to the echo, and back.
    std::thread relayThread([&] {
        char b[64];
        const sockaddr_in e = to(echoPort), a = to(appPort);
        while (!stop) {
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = recvfrom(relay, b, sizeof b, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n <= 0)
                continue;
            const sockaddr_in& dest = ntohs(from.sin_port) == echoPort ? a : e;
            sendto(relay, b, size_t(n), 0, reinterpret_cast<const sockaddr*>(&dest), sizeof dest);
        }
    });
    std::thread echoThread([&] {
        char b[64];
        const sockaddr_in r = to(relayPort);
        while (!stop) {
            const ssize_t n = recv(echo, b, sizeof b, 0);
            if (n > 0)
                sendto(echo, b, size_t(n), 0, reinterpret_cast<const sockaddr*>(&r), sizeof r);
        }
    });
    std::vector<double> us;
    const sockaddr_in r = to(relayPort);
    char b[20] = {5};
    for (auto _ : state) {
        for (int n = 0; n < kRequests; ++n) {
            QElapsedTimer t;
            t.start();
            sendto(app, b, sizeof b, 0, reinterpret_cast<const sockaddr*>(&r), sizeof r);
            recv(app, b, sizeof b, 0);
            us.push_back(t.nsecsElapsed() / 1000.0);
        }
    }
    stop = true;
    // Wake both threads so they see the stop.
    const sockaddr_in e = to(echoPort);
    sendto(app, b, 1, 0, reinterpret_cast<const sockaddr*>(&e), sizeof e);
    sendto(app, b, 1, 0, reinterpret_cast<const sockaddr*>(&r), sizeof r);
    relayThread.join();
    echoThread.join();
    close(app);
    close(relay);
    close(echo);
    gBaseP99 = Percentile(us, 0.99);
    Report(state, "bare datagram hops", us);
}

} // namespace

int main(int argc, char** argv)
{
    qInstallMessageHandler(ServerBench::Quiet);
    QCoreApplication app(argc, argv);
    VexaLogger::SetThreshold(VexaLogger::LOG_CORE);
    InitAppGlobals(0, 0);
    ServerBench::UseFreePorts();
    gLogger = std::make_unique<VexaLogger>(QStringLiteral("bench"), nullptr, 5000);
    gServer = ServerBench::StartServer(gLogger.get());
    QStringList errors;
    gSim = gServer ? ServerBench::StartSimulator(SimModelLoader::Load(QStringLiteral("small"), &errors)) : nullptr;
    if (!gSim || !ServerBench::Wait([] { return gServer->ProcIsDiscoverd(1) != 0; }, 30000)) {
        std::fprintf(stderr, "no server, simulator or discovery\n");
        return 1;
    }
    benchmark::RegisterBenchmark("RequestRoundTrip", RequestRoundTrip)->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("DatagramHops", DatagramHops)->Iterations(1)->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    if (gP99 > 0 && gBaseP99 > 0)
        std::printf("round trip p99 %.2f ms (target under 10 ms); p99 / bare hops p99 = %.1f\n", gP99 / 1000.0,
                    gP99 / gBaseP99);
    gSim->Stop();
    gServer.reset();
    return 0;
}
