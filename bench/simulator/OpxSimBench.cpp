// How many data packets one core of the simulator produces and sends, for
// 512 channels streaming at 30 kHz (16 front ends of 32 channels: 480,000
// packets per second), against a plain sendmmsg loop sending the same
// datagrams to the same receiver; and whether a running simulator keeps up
// with its clock at that load, without and with 64 channels stimulating.
#include "SimClock.h"
#include "SimFaults.h"
#include "SimModelLoader.h"
#include "SimPropertyStore.h"
#include "SimStats.h"
#include "SimStreamEngine.h"
#include "SimTransport.h"
#include "SimWire.h"
#include "Simulator.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <map>
#include <thread>
#include <vector>

namespace {

constexpr double kTargetPacketsPerSecond = 480000;
constexpr int kStimChannels = 64;

// The full model's templates with sixteen front ends whose raw streams are
// published and nothing else.
SimModelPtr Model512()
{
    QString e;
    QJsonObject root = QJsonDocument::fromJson(SimModelLoader::ReadSource("full", &e)).object();
    QJsonObject proc = root.value("processors").toArray()[0].toObject();
    // Module ids interleave: module 0 is the processor, front end k takes the odd id 2k + 1 and
    // its processing module the even id 2k + 2. For k = 5 that is front end 11 on port 1, slot 1,
    // with channels from 160, and processing module 12. Stimulate() computes front end ids by the
    // same rule, so the two must change together.
    proc.insert("serialNumber", "K70101-00512");   // four ports of four front ends
    QJsonArray modules;
    modules.append(QJsonObject{{"template", "processor"}, {"id", 0}});
    for (int k = 0; k < 16; ++k) {
        modules.append(QJsonObject{{"template", "fe32"},
                                   {"id", 2 * k + 1},
                                   {"vars", QJsonObject{{"port", k / 4}, {"slot", k % 4}, {"chanBase", 32 * k}}}});
        modules.append(QJsonObject{{"template", "proc32"},
                                   {"id", 2 * k + 2},
                                   {"vars", QJsonObject{{"chanBase", 32 * k}, {"rawOn", 1}, {"lfpOn", 0}, {"spkOn", 0}}}});
    }
    proc.insert("modules", modules);
    root.insert("processors", QJsonArray{proc});
    QStringList errors;
    // A model that does not load comes back null with its errors on stderr; both callers test for
    // that before using it.
    SimModelPtr m = SimModelLoader::FromObject(root, &errors);
    if (!m)
        fprintf(stderr, "%s\n", qPrintable(errors.join('\n')));
    return m;
}

// A receiver on an ephemeral loopback port that drains everything on its
// own thread, as the cache server's network thread would.
class Receiver
{
public:
    // The thread starts last, when the socket is bound and the port known; the atomics have their
    // initial values by then, since member initializers run before this body.
    Receiver()
    {
        mFd = socket(AF_INET, SOCK_DGRAM, 0);
        int size = 32 << 20;
        // SO_RCVBUFFORCE may exceed the system's limit on receive buffers but needs the privilege
        // for it; without that, plain SO_RCVBUF asks for the same 32 MiB and the kernel caps it at
        // the limit.
        if (setsockopt(mFd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) < 0)
            setsockopt(mFd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(mFd, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        // The bind asked for port 0, so the kernel chose one; it can be read back only after the
        // bind.
        getsockname(mFd, reinterpret_cast<sockaddr*>(&a), &len);
        mPort = ntohs(a.sin_port);
        mThread = std::thread([this] { Run(); });
    }
    ~Receiver()
    {
        // The join has to come before the close, because Run() polls and reads mFd until it leaves
        // its loop. Run() sees the flag at the latest after one 50 ms poll timeout, or after the
        // batch in hand.
        mStop = true;
        mThread.join();
        close(mFd);
    }
    uint16_t Port() const { return mPort; }
    uint64_t Bytes() const { return mBytes.load(); }

private:
    void Run()
    {
        // One buffer serves every Receiver, which works because the program has one alive at a
        // time. The bytes are never looked at, only the lengths.
        static char buf[64][1500];
        mmsghdr msgs[64];
        iovec iov[64];
        while (!mStop.load()) {
            pollfd p{mFd, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            // The headers are set up afresh for each call, as recvmmsg writes its results into
            // them.
            for (int i = 0; i < 64; ++i) {
                iov[i] = {buf[i], sizeof buf[i]};
                msgs[i] = {};
                msgs[i].msg_hdr.msg_iov = &iov[i];
                msgs[i].msg_hdr.msg_iovlen = 1;
            }
            // MSG_DONTWAIT takes what is queued, up to 64 datagrams, without waiting for a full
            // batch. On an error n is -1 and the loop below does nothing.
            const int n = recvmmsg(mFd, msgs, 64, MSG_DONTWAIT, nullptr);
            for (int i = 0; i < n; ++i)
                mBytes += msgs[i].msg_len;
        }
    }
    int mFd = -1;
    uint16_t mPort = 0;
    std::thread mThread;
    std::atomic<bool> mStop{false};
    std::atomic<uint64_t> mBytes{0};
};

// Source and destination both begin with byte 0x7F, the loopback block, so the traffic stays on
// this machine. Only the destination port varies: it is the one the Receiver was given.
SimAddressing Custom(uint16_t destPort)
{
    SimAddressing a;
    a.mode = SimAddressing::Custom;
    a.recvAddr = 0x7F000001;
    a.recvPort = 0;
    a.sendFromAddr = 0x7F000081;
    a.destAddr = 0x7F000001;
    a.destPort = destPort;
    return a;
}

// Packets per second by full benchmark name, filled by RateReporter and read in main().
std::map<std::string, double> gRates;

class RateReporter : public benchmark::ConsoleReporter
{
public:
    // The rate exists only for runs that called SetItemsProcessed, so a skipped run leaves no
    // entry. A later run of the same name replaces the earlier one.
    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& r : runs)
            if (r.counters.count("items_per_second"))
                gRates[r.benchmark_name()] = r.counters.at("items_per_second");
        ConsoleReporter::ReportRuns(runs);
    }
};

// The simulator's data path: generate one simulated second of packets for
// every published stream and send it.
void SimulatorStreams(benchmark::State& state)
{
    // The library calls this function several times while it looks for an iteration count; the
    // static keeps the model from being loaded each time. A failed load is kept as null and skips
    // every call.
    static SimModelPtr model = Model512();
    if (!model) {
        state.SkipWithError("model");
        return;
    }
    // Declared before the transport so that its port is known when the transport opens, and so
    // that it is destroyed after it.
    Receiver rx;
    SimClock clock;
    SimPropertyStore store;
    SimTransport transport;
    SimFaults faults;
    SimStats stats;
    store.Load(model);
    QString error;
    if (!transport.Open(Custom(rx.Port()), {1}, &error)) {
        state.SkipWithError(qPrintable(error));
        return;
    }
    SimStreamEngine engine(&clock, &store, &transport, &faults, &stats);
    uint64_t t = 0, packets = 0;
    for (auto _ : state) {
        // The engine is driven directly with tick ranges, not paced by the clock: 30,000 ticks are
        // one second at 30 kHz, and each range starts where the last ended, 0 to 30000, then 30000
        // to 60000.
        packets += engine.Produce(t, t + 30000);
        t += 30000;
    }
    state.SetItemsProcessed(int64_t(packets));
}

// The same datagrams, built once, sent by a bare sendmmsg loop.
void RawSendmmsg(benchmark::State& state)
{
    Receiver rx;
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(rx.Port());
    // 18 packets of 76 bytes per datagram, as the simulator packs them.
    constexpr int kPerDatagram = 18, kBatch = 64;
    // Zero-filled datagrams of 18 * 76 = 1368 bytes, which fit the receiver's 1500-byte buffers.
    // The receiver ignores the contents, so only size and count matter.
    static char datagrams[kBatch][kPerDatagram * 76];
    mmsghdr msgs[kBatch];
    iovec iov[kBatch];
    for (int i = 0; i < kBatch; ++i) {
        iov[i] = {datagrams[i], sizeof datagrams[i]};
        msgs[i] = {};
        msgs[i].msg_hdr.msg_iov = &iov[i];
        msgs[i].msg_hdr.msg_iovlen = 1;
        msgs[i].msg_hdr.msg_name = &to;
        msgs[i].msg_hdr.msg_namelen = sizeof to;
    }
    // Rounded down to whole datagrams: 480000 / 18 gives 26,666, which carry 479,988 packets per
    // iteration.
    const int datagramsPerSecond = int(kTargetPacketsPerSecond) / kPerDatagram;
    uint64_t packets = 0;
    for (auto _ : state) {
        for (int sent = 0; sent < datagramsPerSecond;) {
            // sendmmsg may take fewer than asked, so the loop goes on from its count. All messages
            // are alike, so each call can start at msgs[0]. With full batches, 416 calls send 64
            // and the last sends 42.
            const int n = sendmmsg(fd, msgs, unsigned(std::min(kBatch, datagramsPerSecond - sent)), 0);
            if (n <= 0)
                break;
            sent += n;
        }
        packets += uint64_t(datagramsPerSecond) * kPerDatagram;
    }
    close(fd);
    state.SetItemsProcessed(int64_t(packets));
}

// MinTime and UseRealTime become part of the reported name, which main() looks up; a change here
// needs the same change there. Wall time is the base of the rate.
BENCHMARK(SimulatorStreams)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);
BENCHMARK(RawSendmmsg)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(2.0);

// Change requests as the server sends them, batched into datagrams of at
// most 1440 bytes and sent to the simulator's request port.
class Requests
{
public:
    void Add(uint8_t mod, uint16_t id, uint8_t type, const std::vector<uint8_t>& value)
    {
        std::vector<uint8_t> p(16 + value.size(), 0);
        // The length goes into one byte in 32-bit words, so a value must be a multiple of 4 bytes:
        // a 4-byte bool makes a packet of 20 bytes and length 5.
        p[0] = uint8_t(p.size() / 4);
        p[8] = 1;
        p[9] = mod;
        p[10] = uint8_t(id);
        p[11] = uint8_t(id >> 8);
        p[12] = 1;
        p[13] = type;
        std::copy(value.begin(), value.end(), p.begin() + 16);
        // A packet is never split; one that does not fit opens a new datagram. For 64 channels the
        // enable packet (20 bytes) and 39 pulse packets (36 each) fill 1424 bytes, and the other
        // 25 follow with the trigger in a second datagram of 920.
        if (mDatagrams.empty() || mDatagrams.back().size() + p.size() > 1440)
            mDatagrams.emplace_back();
        mDatagrams.back().insert(mDatagrams.back().end(), p.begin(), p.end());
    }
    void Send(uint16_t port)
    {
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        to.sin_port = htons(port);
        for (const std::vector<uint8_t>& d : mDatagrams)
            sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
        close(fd);
        // Emptied so that a second Send() does not repeat the requests.
        mDatagrams.clear();
    }

private:
    std::vector<std::vector<uint8_t>> mDatagrams;
};

std::vector<uint8_t> BoolValue(bool on)
{
    return {uint8_t(on ? 1 : 0), 0, 0, 0};
}

// Word 0 and command words as a word-array value (lengths in 16-bit words).
std::vector<uint8_t> WordsValue(const std::vector<uint32_t>& words)
{
    std::vector<uint8_t> v(12 + 4 * words.size(), 0);
    // Two command words count as 4 here. The words follow the 12-byte prefix, lowest byte first.
    v[2] = uint8_t(2 * words.size());
    for (size_t k = 0; k < words.size(); ++k)
        for (int b = 0; b < 4; ++b)
            v[12 + 4 * k + size_t(b)] = uint8_t(words[k] >> (8 * b));
    return v;
}

// Starts `channels` stimulation channels (32 per front end, from module 1)
// playing 4095 cycles of one millisecond each; false when they do not start.
bool Stimulate(Simulator& sim, int channels)
{
    const SimProcessorDef* p = sim.Model()->Processor(1);
    Requests r;
    // Requests are sent in the order added: the enable first, then each channel's pulse, and the
    // trigger last, when every pulse is defined.
    r.Add(0, p->Module(0)->names.value("stimEnable"), SimWire::Bool, BoolValue(true));
    for (int c = 0; c < channels; ++c) {
        // Channel 40 is on front end module 2 * 1 + 1 = 3, as its stim[8].
        const SimModuleDef* fe = p->Module(uint8_t(2 * (c / 32) + 1));
        // The cycle count fills the low 12 bits, whose largest value is 4095, and the period
        // starts at bit 12. At 30 ticks, or 1 ms, a cycle, this plays for about 4.1 s, longer than
        // the 3 s RealTime() measures.
        const uint32_t word0 = 4095 | 30u << 12;        // 4095 cycles of 30 ticks
        const uint32_t pulse = 30u << 16 | 0x2083;      // 30 ticks at +3 steps
        r.Add(fe->id, fe->names.value(QStringLiteral("stim[%1]").arg(c % 32)), SimWire::WordArray,
              WordsValue({word0, pulse}));
    }
    r.Add(0, p->Module(0)->names.value("stimTrigger"), SimWire::Bool, BoolValue(true));
    r.Send(sim.RequestPort());
    // The requests go out as datagrams without a reply here, so the start is seen by polling, for
    // about 2 s at most.
    for (int i = 0; i < 200 && sim.Stimulator().PlayingChannels() < channels; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return sim.Stimulator().PlayingChannels() == channels;
}

// The zeros stand when a run fails, and main() then leaves out the ratio.
struct RealTimeRun
{
    double packetsPerSecond = 0;
    double cyclesPerSecond = 0;
    uint64_t maxLag = 0;
    uint64_t skipped = 0;
};

// A running simulator at 30 kHz for a few seconds: what went out and how
// far its data engine fell behind the clock, with `stimChannels` channels
// stimulating meanwhile.
bool RealTime(int stimChannels, RealTimeRun* out)
{
    SimModelPtr model = Model512();
    if (!model)
        return false;
    // Declared before the simulator, so it still drains the port while the simulator is torn down.
    Receiver rx;
    Simulator::Config cfg;
    cfg.preloaded = model;
    cfg.addressing = Custom(rx.Port());
    cfg.controlPort = -1;
    Simulator sim(cfg);
    QString error;
    if (!sim.Start(&error)) {
        fprintf(stderr, "%s\n", qPrintable(error));
        return false;
    }
    if (stimChannels && !Stimulate(sim, stimChannels)) {
        fprintf(stderr, "stimulation did not start on %d channels\n", stimChannels);
        return false;
    }
    // Counters are read after the start and any stimulation, and subtracted later, so that
    // start-up traffic does not count.
    const uint64_t p0 = sim.Stats().Value(SimStats::DataPackets);
    const uint64_t c0 = sim.Stimulator().CyclesStarted();
    const uint64_t t0 = sim.Clock().Now();
    std::this_thread::sleep_for(std::chrono::seconds(3));
    const uint64_t p1 = sim.Stats().Value(SimStats::DataPackets);
    const uint64_t c1 = sim.Stimulator().CyclesStarted();
    const uint64_t t1 = sim.Clock().Now();
    sim.Stop();
    // Time comes from the simulator's own clock, not the nominal sleep: 90,000 ticks are 3 s, and
    // a sleep that overruns lengthens the divisor along with the counts.
    const double seconds = double(t1 - t0) / 30000.0;
    out->packetsPerSecond = double(p1 - p0) / seconds;
    out->cyclesPerSecond = double(c1 - c0) / seconds;
    // Lag and skipped ticks have no starting value subtracted, so they cover the run from its
    // start, not just the 3 s window.
    out->maxLag = sim.Engine().MaxLagTicks();
    out->skipped = sim.Stats().Value(SimStats::LagSkippedTicks);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    RateReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // A benchmark that was filtered out or skipped has no entry; operator[] then yields 0 and its
    // line is not printed.
    const double sim = gRates["SimulatorStreams/min_time:2.000/real_time"];
    const double raw = gRates["RawSendmmsg/min_time:2.000/real_time"];
    if (sim > 0)
        printf("opxsim data path: %.0f packets/s on one core; target %.0f packets/s (512 channels at 30 kHz): %.2fx\n",
               sim, kTargetPacketsPerSecond, sim / kTargetPacketsPerSecond);
    if (sim > 0 && raw > 0)
        printf("baseline, bare sendmmsg of the same datagrams: %.0f packets/s; opxsim / baseline = %.2f\n", raw, sim / raw);
    RealTimeRun plain, stim;
    if (RealTime(0, &plain))
        printf("real time, 3 s: %.0f packets/s sent for 512 channels at 30 kHz (clock says %.0f due), "
               "largest lag %llu ticks, skipped %llu ticks\n",
               plain.packetsPerSecond, kTargetPacketsPerSecond + 200, (unsigned long long)plain.maxLag,
               (unsigned long long)plain.skipped);
    if (RealTime(kStimChannels, &stim))
        printf("real time, 3 s, %d channels stimulating (%.0f cycles/s): %.0f packets/s, largest lag %llu ticks, "
               "skipped %llu ticks\n",
               kStimChannels, stim.cyclesPerSecond, stim.packetsPerSecond, (unsigned long long)stim.maxLag,
               (unsigned long long)stim.skipped);
    if (plain.packetsPerSecond > 0 && stim.packetsPerSecond > 0)
        printf("stimulating / not stimulating = %.3f\n", stim.packetsPerSecond / plain.packetsPerSecond);
    return 0;
}
