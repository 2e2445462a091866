// The simulated processor (opxsim) as a child process, driven through its
// control port: Start({"--model", "full", "--mode", "localhost"}), then
// Run("clock pause") and the like, each answered with one JSON object.
#pragma once

#include "ChildProcess.h"
#include "SimControlClient.h"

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
    ChildProcess& Out() { return mChild; }

private:
    ChildProcess mChild;
    // A long log takes seconds to write and read under sanitizers on a busy
    // machine; a reply given up on would be taken for the next command's.
    SimControlClient mControl{60000};
};

} // namespace TestUtil
