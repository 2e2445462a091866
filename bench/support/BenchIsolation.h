// A benchmark that uses the suite's fixed ports or shared memory runs in a
// network and IPC namespace of its own, with the loopback up, when the
// machine allows one: it starts itself again there.
#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <cstdlib>
#include <vector>

#include <unistd.h>

namespace BenchIsolation {

const char kIsolatedEnv[] = "CORVANE_BENCH_ISOLATED";

// Returns only when no namespace can be made (or in the run inside one).
inline void ReexecIsolated(int argc, char** argv)
{
    if (qEnvironmentVariableIsSet(kIsolatedEnv) || std::system("unshare --net --ipc true 2>/dev/null") != 0)
        return;
    qputenv(kIsolatedEnv, "1");
    std::vector<char*> args{const_cast<char*>("unshare"), const_cast<char*>("--net"), const_cast<char*>("--ipc"),
                            const_cast<char*>("sh"), const_cast<char*>("-c"),
                            const_cast<char*>("ip link set lo up && exec \"$0\" \"$@\"")};
    for (int i = 0; i < argc; ++i)
        args.push_back(argv[i]);
    args.push_back(nullptr);
    execvp("unshare", args.data());
    qunsetenv(kIsolatedEnv);   // could not: run here
}

inline bool Isolated()
{
    return qEnvironmentVariableIsSet(kIsolatedEnv);
}

} // namespace BenchIsolation
