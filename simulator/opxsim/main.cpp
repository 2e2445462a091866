// opxsim: the simulated instrument network as a program. Runs one
// Simulator until "quit" arrives on its control port (or standard input),
// or SIGINT/SIGTERM; then writes its statistics and logs.
#include "SimModelLoader.h"
#include "Simulator.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QJsonDocument>

#include <signal.h>
#include <sys/resource.h>
#include <time.h>

#include <cstdio>

namespace {

// Turns the command line into a Simulator::Config, runs one Simulator with it and reports how to
// reach it. Options are checked in sequence, and the first bad one ends the program through Fail
// before a Simulator exists. Signal mask and nice value are set before the Simulator is built,
// because threads take both from the thread that creates them. After Start the main thread only
// waits for a signal or a quit request, then stops the simulator and prints its counters unless a
// dump file or quiet mode was chosen.
int Fail(const QString& text)
{
    fprintf(stderr, "opxsim: %s\n", qPrintable(text));
    // Exit status 2 stands for bad options and failed starts; --validate returns 1 for a model
    // that does not load.
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("opxsim"));

    QCommandLineParser p;
    p.setApplicationDescription(QStringLiteral("Simulated instrument network (processors with front ends)."));
    p.addHelpOption();
    // Options declared with a default can be read through value() without asking isSet. Those
    // without one, such as --recv, --seed and --clock-base, must be tested with isSet first, or
    // their empty text would be parsed and refused.
    const QCommandLineOption model({"m", "model"}, "Model file or built-in model (small, full, stim, impedance).",
                                   "model", "small");
    const QCommandLineOption mode("mode", "localhost, loopback-subnet, subnet, tcp or custom.", "mode", "localhost");
    const QCommandLineOption subnet("subnet", "Subnet of the subnet and tcp modes.", "address", "192.168.42.0");
    const QCommandLineOption dataPort("data-port", "Port that data and acknowledgements go to.", "port", "2046");
    const QCommandLineOption configPort("config-port", "Port that requests arrive on.", "port", "2047");
    const QCommandLineOption recv("recv", "custom mode: receive requests on ADDRESS:PORT.", "address:port");
    const QCommandLineOption from("send-from", "custom mode: address of processor 1's sender.", "address");
    const QCommandLineOption dest("dest", "custom mode: send to ADDRESS:PORT.", "address:port");
    const QCommandLineOption control("control-port", "Control port on 127.0.0.1 (0: any free port, -1: none).", "port", "2099");
    const QCommandLineOption stdinCtl("stdin-control", "Also take control commands on standard input.");
    const QCommandLineOption seed("seed", "Seed replacing the model's.", "number");
    const QCommandLineOption rate("clock-rate", "Simulated seconds per second.", "rate", "1");
    const QCommandLineOption threads("send-threads", "Threads sharing the data streams (1 to 16).", "count", "1");
    const QCommandLineOption base("clock-base", "Monotonic nanoseconds at which the clock read 0 (shared time base).", "ns");
    const QCommandLineOption paused("start-paused", "Start with the clock paused.");
    const QCommandLineOption version("software-version",
                                     "Module 0 of every processor reports TEXT (at most 16 characters), even one the suite refuses.",
                                     "text");
    const QCommandLineOption connect("tcp-connect", "tcp mode: also connect to the server's listener ADDRESS:PORT.", "address:port");
    const QCommandLineOption dump("dump", "Write statistics and logs to FILE on exit ('-': standard error).", "file");
    const QCommandLineOption validate("validate", "Check the model and exit.");
    const QCommandLineOption quiet({"q", "quiet"}, "Print nothing but errors.");
    p.addOptions({model, mode, subnet, dataPort, configPort, recv, from, dest, control, stdinCtl, seed, rate, threads, base,
                  paused, version, connect, dump, validate, quiet});
    // Handles --help and unknown options by printing and exiting, so the code below sees only
    // well-formed command lines.
    p.process(app);

    // Validation comes before the other options are examined, so a bad port or mode goes unnoticed
    // here. Messages are printed before the pointer is tested, so they appear even if the model
    // loads.
    if (p.isSet(validate)) {
        QStringList errors;
        SimModelPtr m = SimModelLoader::Load(p.value(model), &errors);
        for (const QString& e : errors)
            fprintf(stderr, "%s\n", qPrintable(e));
        if (!m)
            return 1;
        printf("model '%s' is valid\n", qPrintable(m->name));
        return 0;
    }

    Simulator::Config cfg;
    cfg.model = p.value(model);
    if (!SimAddressing::ParseMode(p.value(mode), &cfg.addressing.mode))
        return Fail(QStringLiteral("unknown mode '%1'").arg(p.value(mode)));
    if (!SimAddressing::ParseAddress(p.value(subnet), &cfg.addressing.subnet))
        return Fail(QStringLiteral("bad subnet '%1'").arg(p.value(subnet)));
    // Writes *out only on success. 65535 is the largest value taken, 65536 is refused instead of
    // wrapping to 0, and 0 itself passes.
    auto port = [&](const QCommandLineOption& o, uint16_t* out) {
        bool ok = false;
        const uint v = p.value(o).toUInt(&ok);
        if (!ok || v > 65535)
            return false;
        *out = uint16_t(v);
        return true;
    };
    // Accepts exactly two parts around one colon. With no colon, value(1) yields an empty string,
    // the conversion fails and parts[0] is never parsed. The comma expression stores the port
    // last, once every test has passed.
    auto endpoint = [&](const QString& text, uint32_t* a, uint16_t* pt) {
        const QStringList parts = text.split(':');
        bool ok = false;
        const uint v = parts.value(1).toUInt(&ok);
        return parts.size() == 2 && ok && v <= 65535 && SimAddressing::ParseAddress(parts[0], a) && ((*pt = uint16_t(v)), true);
    };
    if (!port(dataPort, &cfg.addressing.dataPort) || !port(configPort, &cfg.addressing.configPort))
        return Fail(QStringLiteral("bad port"));
    if (p.isSet(recv) && !endpoint(p.value(recv), &cfg.addressing.recvAddr, &cfg.addressing.recvPort))
        return Fail(QStringLiteral("bad --recv"));
    if (p.isSet(dest) && !endpoint(p.value(dest), &cfg.addressing.destAddr, &cfg.addressing.destPort))
        return Fail(QStringLiteral("bad --dest"));
    if (p.isSet(from) && !SimAddressing::ParseAddress(p.value(from), &cfg.addressing.sendFromAddr))
        return Fail(QStringLiteral("bad --send-from"));
    bool ok = false;
    cfg.controlPort = p.value(control).toInt(&ok);
    if (!ok || cfg.controlPort < -1 || cfg.controlPort > 65535)
        return Fail(QStringLiteral("bad control port"));
    cfg.stdinControl = p.isSet(stdinCtl);
    if (p.isSet(seed)) {
        cfg.seed = p.value(seed).toULongLong(&ok);
        if (!ok)
            return Fail(QStringLiteral("bad seed"));
    }
    cfg.clockRate = p.value(rate).toDouble(&ok);
    // The range is tested in negated form so that NaN, which compares false with both bounds, is
    // refused too.
    if (!ok || !(cfg.clockRate > 0 && cfg.clockRate <= 1000))
        return Fail(QStringLiteral("the clock rate lies above 0 and up to 1000"));
    cfg.sendThreads = p.value(threads).toInt(&ok);
    if (!ok || cfg.sendThreads < 1 || cfg.sendThreads > 16)
        return Fail(QStringLiteral("the send threads number 1 to 16"));
    if (p.isSet(base)) {
        cfg.clockBaseNs = p.value(base).toLongLong(&ok);
        if (!ok || cfg.clockBaseNs < 0)
            return Fail(QStringLiteral("bad clock base"));
    }
    cfg.startPaused = p.isSet(paused);
    if (p.isSet(version)) {
        // The length is checked after the conversion, on one byte per character, so the limit of
        // 16 applies to the bytes stored.
        cfg.softwareVersion = p.value(version).toLatin1();
        if (cfg.softwareVersion.isEmpty() || cfg.softwareVersion.size() > 16)
            return Fail(QStringLiteral("the software version has 1 to 16 characters"));
    }
    cfg.dumpPath = p.isSet(dump) ? p.value(dump) : QString();

    // Signals are taken by this thread only; the simulator's threads inherit the mask.
    sigset_t set;
    // Both signals must be blocked before sigtimedwait is used below; unblocked, they would end
    // the process at once and skip Stop and the statistics.
    sigemptyset(&set);
    sigaddset(&set, SIGINT);
    sigaddset(&set, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    // A write to a connection the peer has closed then fails with an error instead of killing the
    // process.
    signal(SIGPIPE, SIG_IGN);
    // The instruments are computers of their own: the host's load does not
    // hold their clocks back nor delay their streams behind their
    // heartbeats. Beside CPU hogs the simulator's threads (which inherit this
    // one's nice value) run ahead of ordinary programs where that is
    // permitted; otherwise as they are.
    (void)setpriority(PRIO_PROCESS, 0, -10);

    Simulator sim(cfg);
    QString error;
    if (!sim.Start(&error))
        return Fail(error);
    if (p.isSet(connect)) {
        uint32_t a = 0;
        uint16_t pt = 0;
        // The connection is made for processor 1, on a simulator already started. If the endpoint
        // does not parse, ConnectConfig is not called and error stays empty, which selects the
        // generic message below.
        if (!endpoint(p.value(connect), &a, &pt) || !sim.Transport().ConnectConfig(1, a, pt, &error)) {
            sim.Stop();
            return Fail(error.isEmpty() ? QStringLiteral("bad --tcp-connect") : error);
        }
    }
    if (!p.isSet(quiet)) {
        // One line that scripts and tests read: where to reach the simulator.
        const SimModelPtr m = sim.Model();
        // The port is asked of the simulator because --control-port 0 leaves the choice open until
        // it runs; -1 is printed as it is.
        printf("opxsim ready: model %s, %s, control port %d\n", qPrintable(m->name),
               qPrintable(cfg.addressing.Describe()), cfg.controlPort < 0 ? -1 : int(sim.ControlPort()));
        // Output to a pipe is fully buffered, so without the flush a waiting script would not see
        // the line until exit.
        fflush(stdout);
    }
    // sigtimedwait returns the signal number, or -1 after 50 ms without one, so a quit request is
    // noticed within about that time without a busy loop.
    while (!sim.QuitRequested()) {
        timespec ts{0, 50 * 1000 * 1000};
        if (sigtimedwait(&set, nullptr, &ts) > 0)
            break;
    }
    sim.Stop();
    if (cfg.dumpPath.isEmpty() && !p.isSet(quiet)) {
        // Without a dump file the counters go to standard error.
        const QJsonObject stats = sim.Stats().ToJson();
        fprintf(stderr, "%s\n", QJsonDocument(stats.value("counters").toObject()).toJson(QJsonDocument::Compact).constData());
    }
    return 0;
}
