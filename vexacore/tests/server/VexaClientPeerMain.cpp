// A stand-in application for the client tests: attaches a VexaClient to the
// catalogs of the given prefix, prints what it sees, then runs the client's
// heartbeat watch from a 50 ms timer and prints every ServerTimeout until
// "quit" arrives on standard input (or a minute passes).
//   vexaclient_peer PREFIX APP_ID
#include "VexaClient.h"
#include "VexaException.h"
#include "VexaGlobals.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QStringList>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

namespace {

// Flushes after each line because standard output to a pipe is block-buffered; without it a parent
// process waiting for a line would see nothing until the buffer filled or the program ended.
void Say(const QString& line)
{
    std::printf("%s\n", line.toLocal8Bit().constData());
    std::fflush(stdout);
}

// The ids 0, 1 and 2 give "0,1,2"; an empty list gives an empty string.
QString Ids(const QList<quint8>& ids)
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
    const QStringList args = app.arguments();
    // The program's own name is args[0], so two real arguments make a size of 3. Exit code 2 means
    // bad usage, 3 a client that could not attach.
    if (args.size() < 3) {
        Say(QStringLiteral("usage: vexaclient_peer PREFIX APP_ID"));
        return 2;
    }
    const auto appId = quint8(args[2].toUInt());
    InitAppGlobals(appId, 0);

    VexaClient* client = nullptr;
    try {
        client = new VexaClient(args[1], appId, &app);
    } catch (const VexaException& e) {
        // The messages are joined with '|' into one line, so that a parent reading line by line
        // gets the whole error at once.
        Say(QStringLiteral("error %1").arg(e.Messages().join(QLatin1Char('|'))));
        return 3;
    }
    Say(QStringLiteral("operator %1").arg(gOperatorID));
    Say(QStringLiteral("processors %1").arg(Ids(client->ProcIDs())));
    Say(QStringLiteral("modules %1").arg(Ids(client->ModuleIDs(1))));
    Say(QStringLiteral("streams %1").arg(client->StreamGUIDs(255, 255).size()));
    Say(QStringLiteral("label %1").arg(client->ModuleLabel(1, 1)));
    Say(QStringLiteral("version %1").arg(client->ProcSwVer(0x01000000)));
    // The id is 0x01020107 once the 7 is merged in; the parent must ask for the same one to
    // compare answers.
    const quint32 source = client->SignalPhysSrcDescGUID(0x01020100u | 7);
    Say(QStringLiteral("source %1 %2").arg(source, 8, 16, QLatin1Char('0')).arg(client->PhysChanLabel(source)));
    // Printed after all the values above, so whoever has read this line already has those.
    Say(QStringLiteral("attached"));

    int timeouts = 0;
    QObject::connect(client, &VexaClient::ServerTimeout, [&] {
        ++timeouts;
        Say(QStringLiteral("timeout %1").arg(client->ElapsedMsec()));
    });
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, client, &VexaClient::Update);
    timer.start(50);

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char buf[64];
        // A closed input also activates the notifier; read then returns 0 and the program quits,
        // so it does not outlive its parent by the full minute.
        const ssize_t n = ::read(STDIN_FILENO, buf, sizeof buf);
        if (n <= 0 || QByteArray(buf, int(n)).contains("quit"))
            app.quit();
    });
    QTimer::singleShot(60000, &app, &QCoreApplication::quit);
    app.exec();
    Say(QStringLiteral("timeouts %1").arg(timeouts));
    return 0;
}
