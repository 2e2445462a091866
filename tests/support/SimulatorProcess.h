// The simulated processor (opxsim) as a child process, driven through its
// control port: Start({"--model", "full", "--mode", "localhost"}), then
// Run("clock pause") and the like, each answered with one JSON object.
#pragma once

#include "ChildProcess.h"
#include "SimControlClient.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>

namespace TestUtil {

class SimulatorProcess
{
public:
    // Starts opxsim with the arguments and a free control port, and
    // connects to that port once the simulator says it is ready.
    bool Start(const QStringList& args);
    // One control command and its answer (empty on a time-out).
    QJsonObject Run(const QString& command);
    // The sequence number the next entry of a log ("stim", "requests") will
    // get: the logs number their entries from 1 and give the last one's as
    // "total", so that a read from the total itself would take in the last
    // entry of whatever came before.
    quint64 NextLogEntry(const QString& log);
    // The entries of a log from sequence number from on.
    QJsonArray LogEntries(const QString& log, quint64 from = 0);
    // A property's packet as the processor stores it (a module's property
    // by id or name); empty when it has none.
    QByteArray StoredPacket(int module, const QString& property);
    ChildProcess& Out() { return mChild; }

private:
    ChildProcess mChild;
    // A long log takes seconds to write and read under sanitizers on a busy
    // machine; a reply given up on would be taken for the next command's.
    SimControlClient mControl{60000};
};

} // namespace TestUtil
