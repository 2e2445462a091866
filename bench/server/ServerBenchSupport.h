// Shared parts of the cache server benchmarks: the 512-channel model (16
// front ends of 32 channels, raw streams published), free ports for the
// suite's four port globals (so that a benchmark never meets a running
// main program), a server set up as the main program sets it up, and the
// kernel's UDP counters.
#pragma once

#include "BenchIsolation.h"
#include "SimModelLoader.h"
#include "Simulator.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaServer.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QUdpSocket>

#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <vector>

#include <unistd.h>

namespace ServerBench {

inline void Quiet(QtMsgType, const QMessageLogContext&, const QString&)
{
}

// The full model's templates with sixteen front ends whose raw streams are
// published and nothing else: 480,000 packets per second.
inline SimModelPtr Model512()
{
    QString e;
    QJsonObject root = QJsonDocument::fromJson(SimModelLoader::ReadSource(QStringLiteral("full"), &e)).object();
    QJsonObject proc = root.value(QStringLiteral("processors")).toArray()[0].toObject();
    proc.insert(QStringLiteral("serialNumber"), QStringLiteral("K70101-00512"));
    QJsonArray modules;
    modules.append(QJsonObject{{"template", "processor"}, {"id", 0}});
    for (int k = 0; k < 16; ++k) {
        modules.append(QJsonObject{{"template", "fe32"},
                                   {"id", 2 * k + 1},
                                   {"vars", QJsonObject{{"port", k / 4}, {"slot", k % 4}, {"chanBase", 32 * k}}}});
        modules.append(QJsonObject{
            {"template", "proc32"},
            {"id", 2 * k + 2},
            {"vars", QJsonObject{{"chanBase", 32 * k}, {"rawOn", 1}, {"lfpOn", 0}, {"spkOn", 0}}}});
    }
    proc.insert(QStringLiteral("modules"), modules);
    root.insert(QStringLiteral("processors"), QJsonArray{proc});
    QStringList errors;
    SimModelPtr m = SimModelLoader::FromObject(root, &errors);
    if (!m)
        std::fprintf(stderr, "%s\n", qPrintable(errors.join('\n')));
    return m;
}

// Four distinct free UDP ports on the loopback for the data, config,
// acknowledgement-forward and request-forward ports.
inline void UseFreePorts()
{
    QUdpSocket s[4];
    quint16 ports[4];
    for (int i = 0; i < 4; ++i) {
        s[i].bind(QHostAddress(QHostAddress::LocalHost), 0);
        ports[i] = s[i].localPort();
    }
    Vexa::NetDACARPort = ports[0];
    Vexa::NetCRRPort = ports[1];
    Vexa::AckFwdPort = ports[2];
    Vexa::ReqFwdPort = ports[3];
}

using BenchIsolation::Isolated;
using BenchIsolation::ReexecIsolated;

// Processes events until pred() holds or ms pass.
inline bool Wait(const std::function<bool()>& pred, int ms)
{
    QElapsedTimer t;
    t.start();
    while (!pred()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        QThread::msleep(1);
    }
    return true;
}

// A simulator in localhost mode on the chosen ports, its clock `clockRate`
// times real time, its streams shared by `sendThreads` threads.
inline std::unique_ptr<Simulator> StartSimulator(SimModelPtr model, double clockRate = 1, int sendThreads = 1)
{
    Simulator::Config cfg;
    cfg.clockRate = clockRate;
    cfg.sendThreads = sendThreads;
    cfg.preloaded = model;
    cfg.controlPort = -1;
    cfg.addressing.mode = SimAddressing::Localhost;
    cfg.addressing.dataPort = Vexa::NetDACARPort;
    cfg.addressing.configPort = Vexa::NetCRRPort;
    auto sim = std::make_unique<Simulator>(cfg);
    QString error;
    if (!sim->Start(&error)) {
        std::fprintf(stderr, "simulator: %s\n", qPrintable(error));
        return nullptr;
    }
    return sim;
}

// A server as the main program makes it: operator 150, network started,
// default UDP channels of the localhost mode. Its update timer runs on this
// thread, so the caller keeps processing events.
inline std::unique_ptr<VexaServer> StartServer(VexaLogger* logger)
{
    auto server = std::make_unique<VexaServer>(logger);
    server->SetVexaID(150);
    server->Start();
    if (!server->InitDefaultUdp(Vexa::LocalhostIP4)) {
        std::fprintf(stderr, "server: default UDP channels failed\n");
        return nullptr;
    }
    return server;
}

// The kernel's UDP receive errors (all sockets): RcvbufErrors + InErrors.
inline quint64 KernelUdpErrors()
{
    QFile f(QStringLiteral("/proc/net/snmp"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> lines = f.readAll().split('\n');
    QList<QByteArray> names, values;
    for (const QByteArray& l : lines) {
        if (!l.startsWith("Udp: "))
            continue;
        if (names.isEmpty())
            names = l.simplified().split(' ');
        else
            values = l.simplified().split(' ');
    }
    quint64 sum = 0;
    for (int i = 0; i < names.size() && i < values.size(); ++i)
        if (names[i] == "InErrors" || names[i] == "RcvbufErrors")
            sum += values[i].toULongLong();
    return sum;
}

// Drops the kernel counted on the UDP sockets bound to a local port.
inline quint64 SocketDrops(quint16 port)
{
    QFile f(QStringLiteral("/proc/net/udp"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    quint64 drops = 0;
    const QList<QByteArray> lines = f.readAll().split('\n');
    for (int i = 1; i < lines.size(); ++i) {
        const QList<QByteArray> cols = lines[i].simplified().split(' ');
        if (cols.size() < 13)
            continue;
        const QList<QByteArray> local = cols[1].split(':');
        if (local.size() == 2 && local[1].toUInt(nullptr, 16) == port)
            drops += cols.last().toULongLong();
    }
    return drops;
}

} // namespace ServerBench
