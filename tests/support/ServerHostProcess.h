// The cache server host program (vexa_serverhost) as a child process: the
// server run the way the main program's core process runs it. Start it
// after the simulator; Prefix() names the run's shared memory for clients.
// Its standard output has one line per event ("module P M", "processor P",
// "state P R", "hardware-changed P", "errmsg ...", "server-error ...").
#pragma once

#include "ChildProcess.h"

#include <QMap>

namespace TestUtil {

class ServerHostProcess
{
public:
    // Asks the server to quit, so that the run's segments go with it.
    ~ServerHostProcess();
    // Starts vexa_serverhost with the arguments ("--subnet A.B.C.D",
    // "--tcp", "--operator N", "--settings FILE", "--log-level N"); true
    // once it is ready with its network running.
    bool Start(const QStringList& args);
    QString Prefix() const { return mPrefix; }
    // The answer to "status" as key -> value (runstate, running, channels,
    // errors, heartbeat, discovered, modules, dropped, reordered).
    QMap<QString, QString> Status();
    // Packets the server counted as lost, per output stream GUID.
    QMap<quint32, quint64> StreamDrops();
    ChildProcess& Out() { return mChild; }

private:
    // One command; the key=value pairs of its answer line.
    QMap<QString, QString> Ask(const QString& command);

    ChildProcess mChild;
    QString mPrefix;
};

} // namespace TestUtil
