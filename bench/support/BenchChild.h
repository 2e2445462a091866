// A child process of a benchmark that ends with it, however the benchmark
// ends: the kernel sends the child SIGTERM when its parent dies (a benchmark
// stopped by a signal or a crash used to leave its Xvfb, or its reader
// processes, running).
#pragma once

#include <QProcess>

#include <sys/prctl.h>

#include <csignal>

class BenchChildProcess : public QProcess
{
protected:
    void setupChildProcess() override { ::prctl(PR_SET_PDEATHSIG, SIGTERM); }
};
