// A stand-in cache server for the signal-access tests: keeps the catalogs of
// the small model under the given prefix, beats the server heartbeat, and
// writes the synthetic rings (SignalTestRings) in real time, 30 ticks a
// millisecond from the given start, until "quit" arrives on standard input
// (or two minutes pass). Prints "ready" once the first 100 ms are written.
//   signal_ring_peer PREFIX [START_TICKS]
#include "SignalTestRings.h"
#include "VexaException.h"
#include "VexaGlobals.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 2) {
        std::printf("usage: signal_ring_peer PREFIX [START_TICKS]\n");
        return 2;
    }
    InitAppGlobals(0, 0);
    const quint32 start = args.size() > 2 ? args[2].toUInt() : 3000000u;

    std::unique_ptr<SignalTestRings> rings;
    try {
        rings = std::make_unique<SignalTestRings>(args[1]);
    } catch (const VexaException& e) {
        std::printf("error %s\n", e.What(QStringLiteral("|")));
        return 3;
    }
    rings->SetNext(start);
    rings->Fixture().StartHeartbeat(20);

    std::atomic<bool> stop{false};
    std::atomic<bool> failed{false};
    std::atomic<bool> ready{false};
    std::thread writer([&] {
        QElapsedTimer timer;
        timer.start();
        while (!stop.load() && timer.elapsed() < 120000) {
            if (!rings->WriteUntil(start + quint32(timer.elapsed()) * 30u))
                failed.store(true);
            if (!ready.load() && timer.elapsed() >= 100) {
                std::printf("ready\n");
                std::fflush(stdout);
                ready.store(true);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });

    char line[64];
    while (std::fgets(line, sizeof line, stdin)) {
        if (std::strstr(line, "quit"))
            break;
    }
    stop.store(true);
    writer.join();
    rings->Fixture().StopHeartbeat();
    if (failed.load()) {
        std::printf("error a ring refused a packet\n");
        return 4;
    }
    return 0;
}
