// The cache server hosted the way the main program's core process hosts it,
// for end-to-end tests until that process object exists: construct the
// server on the main thread, give it the operator id, start the network,
// clear the previous run's segments named in a settings file, set up the
// default channels of one subnet, then move the server to a thread of its
// own. The server's 50 ms update timer stays on the main thread and reaches
// Update on the server's thread through a queued connection.
//
//   vexa_serverhost [--subnet A.B.C.D] [--tcp] [--operator N] [--settings FILE] [--log-level N] [--record]
//
// --subnet 127.0.0.1 (the default) is the main program's localhost mode;
// 127.0.0.0 drives the server with the loopback subnet. One line per event
// goes to standard output:
//   ready prefix=PREFIX subnet=A.B.C.D running=0|1
//   module P M | processor P | state P RUNSTATE | hardware-changed P
//   errmsg TYPE P M PORT SLOT TEXT | server-error CODE TEXT | query-error P M TEXT
// Commands on standard input, one per line:
//   status  -> status runstate=R running=0|1 channels=N errors=N heartbeat=H
//              discovered=0|1 modules=a,b,... dropped=N reordered=N
//   drops   -> drops G=N ... : packets the server counted as lost per output
//              stream (GUID in hex), as of the network thread's last rate update
//   quit    -> stops the network, releases everything and exits 0
//   rec ... -> with --record: the file saver beside the server (SaverHost.h)
// SIGINT and SIGTERM quit the same way.
#include "VexaGlobals.h"
#include "VexaException.h"
#include "VexaLogger.h"
#include "VexaNetworkManager.h"
#include "VexaNetworkMetrics.h"
#include "VexaServer.h"

#include "SaverHost.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QHostAddress>
#include <QSettings>
#include <QSocketNotifier>
#include <QThread>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace {

int gSignalPipe[2] = {-1, -1};

void OnSignal(int)
{
    const char c = 'q';
    [[maybe_unused]] const ssize_t n = ::write(gSignalPipe[1], &c, 1);
}

void Say(const QString& line)
{
    std::printf("%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}

QString Join(const QList<quint8>& ids)
{
    QStringList parts;
    for (quint8 id : ids)
        parts << QString::number(id);
    return parts.join(QLatin1Char(','));
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({
        {QStringLiteral("subnet"), QStringLiteral("Instrument subnet."), QStringLiteral("address"),
         QStringLiteral("127.0.0.1")},
        {QStringLiteral("tcp"), QStringLiteral("TCP instead of UDP.")},
        {QStringLiteral("operator"), QStringLiteral("Operator id."), QStringLiteral("id"), QStringLiteral("150")},
        {QStringLiteral("settings"), QStringLiteral("Settings file keeping the last prefix."), QStringLiteral("file")},
        {QStringLiteral("log-level"), QStringLiteral("Log threshold 0-5."), QStringLiteral("level"),
         QStringLiteral("2")},
        {QStringLiteral("record"), QStringLiteral("Host the file saver beside the server (\"rec ...\" commands).")},
    });
    parser.process(app);
    QHostAddress subnetAddr;
    if (!subnetAddr.setAddress(parser.value(QStringLiteral("subnet"))) ||
        subnetAddr.protocol() != QAbstractSocket::IPv4Protocol) {
        std::fprintf(stderr, "bad subnet\n");
        return 2;
    }
    const quint32 subnet = subnetAddr.toIPv4Address();

    InitAppGlobals(0, 0);
    VexaLogger::SetThreshold(VexaLogger::LogLevel(qBound(0, parser.value(QStringLiteral("log-level")).toInt(), 5)));
    VexaLogger logger(QStringLiteral("serverhost"), nullptr, VexaLogger::mBaseClientPort);

    VexaServer* server = nullptr;
    try {
        server = new VexaServer(&logger);
    } catch (const VexaException& e) {
        Say(QStringLiteral("error %1").arg(e.Messages().join(QLatin1Char('|'))));
        return 3;
    }

    // The core process object's order: id, start, settings, channels,
    // start again if needed, then the server's own thread.
    server->SetVexaID(quint8(parser.value(QStringLiteral("operator")).toUInt()));
    server->Start();
    std::unique_ptr<QSettings> settings;
    if (parser.isSet(QStringLiteral("settings"))) {
        settings = std::make_unique<QSettings>(parser.value(QStringLiteral("settings")), QSettings::IniFormat);
        server->LoadSettings(settings.get());
        settings->sync();
    }
    const bool configured =
        parser.isSet(QStringLiteral("tcp")) ? server->InitDefaultTcp(subnet) : server->InitDefaultUdp(subnet);
    if (!server->IsRunning())
        server->Start();

    QThread serverThread;
    serverThread.setObjectName(QStringLiteral("ServerThread"));
    serverThread.start(QThread::HighestPriority);
    server->moveToThread(&serverThread);

    QObject* context = &app;
    QObject::connect(server, &VexaServer::NewModule, context,
                     [](quint8 p, quint8 m) { Say(QStringLiteral("module %1 %2").arg(p).arg(m)); });
    QObject::connect(server, &VexaServer::NewProcessor, context,
                     [](quint8 p) { Say(QStringLiteral("processor %1").arg(p)); });
    QObject::connect(server, &VexaServer::ProcChangedState, context, [&server](quint8 p) {
        if (server)
            Say(QStringLiteral("state %1 %2").arg(p).arg(server->ProcRunState(p)));
    });
    QObject::connect(server, &VexaServer::HardwareChanged, context,
                     [](quint8 p) { Say(QStringLiteral("hardware-changed %1").arg(p)); });
    QObject::connect(server, &VexaCache::VexaErrMsg, context,
                     [](quint32 type, quint32, quint8 p, quint8 m, quint8 port, quint8 slot, QString text) {
                         Say(QStringLiteral("errmsg %1 %2 %3 %4 %5 %6").arg(type).arg(p).arg(m).arg(port).arg(slot).arg(text));
                     });
    QObject::connect(server, &VexaServer::VexaServerError, context, [](quint32 code, QString text) {
        Say(QStringLiteral("server-error %1 %2").arg(code).arg(text));
    });
    QObject::connect(server, &VexaServer::QueryError, context, [](quint8 p, quint8 m, QString text) {
        Say(QStringLiteral("query-error %1 %2 %3").arg(p).arg(m).arg(text));
    });

    std::unique_ptr<SaverHost> saverHost;
    if (parser.isSet(QStringLiteral("record")))
        saverHost = std::make_unique<SaverHost>(server);

    bool quitting = false;
    const auto quit = [&] {
        if (quitting)
            return;
        quitting = true;
        // A recording ends and its files close while the rings still exist.
        saverHost.reset();
        // Stopped and handed back on its own thread, deleted here. Qt's
        // blocking call hands it over out of the thread sanitizer's sight:
        // the flag, stored last with release order, shows it the hand-over.
        std::atomic<bool> handedBack{false};
        QMetaObject::invokeMethod(
            server,
            [server, &app, &handedBack] {
                server->Stop();
                server->moveToThread(app.thread());
                handedBack.store(true, std::memory_order_release);
            },
            Qt::BlockingQueuedConnection);
        while (!handedBack.load(std::memory_order_acquire))
            QThread::yieldCurrentThread();
        serverThread.quit();
        serverThread.wait();
        if (settings)
            server->WriteSettings(settings.get());
        delete server;
        server = nullptr;
        app.quit();
    };

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buf[256];
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0) {
            input.setEnabled(false);
            quit();
            return;
        }
        pending.append(buf, int(n));
        int nl;
        while ((nl = pending.indexOf('\n')) >= 0 && server) {
            const QByteArray cmd = pending.left(nl).trimmed();
            pending.remove(0, nl + 1);
            if (cmd == "quit") {
                quit();
                return;
            }
            if (cmd == "status") {
                Say(QStringLiteral("status runstate=%1 running=%2 channels=%3 errors=%4 heartbeat=%5 discovered=%6 "
                                   "modules=%7 dropped=%8 reordered=%9")
                        .arg(server->Runstate())
                        .arg(server->IsRunning() ? 1 : 0)
                        .arg(server->NetworkManager()->ActiveChannelCount())
                        .arg(server->VexaErrorCnt())
                        .arg(server->Heartbeat())
                        .arg(server->ProcIsDiscoverd(1))
                        .arg(Join(server->ModuleIDs(1)))
                        .arg(server->DroppedPackets())
                        .arg(server->ReorderedPackets()));
            } else if (cmd == "drops") {
                QStringList parts;
                const VexaNetworkMetrics* metrics = server->Metrics();
                const QHash<quint32, quint64> drops = metrics ? metrics->DropsByStreamCopy() : QHash<quint32, quint64>();
                for (auto it = drops.cbegin(); it != drops.cend(); ++it)
                    parts << QStringLiteral("%1=%2").arg(it.key(), 8, 16, QLatin1Char('0')).arg(it.value());
                parts.sort();
                Say(QStringLiteral("drops %1").arg(parts.join(QLatin1Char(' '))).trimmed());
            } else if (saverHost && saverHost->Command(cmd)) {
                // answered by the saver host
            } else if (!cmd.isEmpty()) {
                Say(QStringLiteral("unknown %1").arg(QString::fromLatin1(cmd)));
            }
        }
    });

    if (::pipe(gSignalPipe) == 0) {
        std::signal(SIGINT, OnSignal);
        std::signal(SIGTERM, OnSignal);
    }
    QSocketNotifier signalNotifier(gSignalPipe[0], QSocketNotifier::Read);
    QObject::connect(&signalNotifier, &QSocketNotifier::activated, [&] { quit(); });

    Say(QStringLiteral("ready prefix=%1 subnet=%2 running=%3")
            .arg(server->Prefix(), subnetAddr.toString())
            .arg(configured && server->IsRunning() ? 1 : 0));
    return app.exec();
}
