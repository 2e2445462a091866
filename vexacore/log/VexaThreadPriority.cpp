/*
 * Tries the kernel's grants from best to least: the real-time priority asked for, the same capped
 * to the limit, the nice value asked for, then the nearest one the limit allows. The first success
 * ends the search. Each acts on the calling thread, so the thread to be raised must make the call
 * itself. The set of reported names governs logging only; later calls still apply the priority.
 */
#include "VexaThreadPriority.h"

#include "VexaGlobals.h"
#include "VexaLogger.h"

#include <QMutex>
#include <QSet>

#include <pthread.h>
#include <sched.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>

namespace {

const char* const kPriorityWhere = "QString RaiseThreadPriority(const VexaThreadPriority &)";

// Once per thread name and process.
bool FirstReport(const char* thread)
{
    static QMutex mutex;
    static QSet<QString> reported;
    // Check and insert happen under one lock, so two threads of the same name cannot both report.
    QMutexLocker lock(&mutex);
    const QString name = QString::fromLatin1(thread);
    if (reported.contains(name))
        return false;
    reported.insert(name);
    return true;
}

} // namespace

QString RaiseThreadPriority(const VexaThreadPriority& ask)
{
    QString got = QStringLiteral("normal priority");
    bool real = false;
    int niceGot = 0;
#ifdef Q_OS_LINUX
    rlimit limit{};
    sched_param sp{};
    if (ask.realTime > 0) {
        sp.sched_priority = ask.realTime;
        real = pthread_setschedparam(pthread_self(), SCHED_RR, &sp) == 0;
        // With a limit of 10 and 20 asked for, the second attempt uses 10; a limit of 0 permits
        // none.
        if (!real && getrlimit(RLIMIT_RTPRIO, &limit) == 0 && limit.rlim_cur > 0) {
            sp.sched_priority = int(std::min<rlim_t>(limit.rlim_cur, rlim_t(ask.realTime)));
            real = pthread_setschedparam(pthread_self(), SCHED_RR, &sp) == 0;
        }
    }
    if (real) {
        got = QStringLiteral("real-time priority [%1] (round robin)").arg(sp.sched_priority);
    } else {
        // RLIMIT_NICE n allows nice values down to 20 - n.
        const id_t tid = id_t(syscall(SYS_gettid));
        int floor = ask.nice;
        if (getrlimit(RLIMIT_NICE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY)
            floor = 20 - int(std::min<rlim_t>(limit.rlim_cur, 40));
        // The value asked for goes first because CAP_SYS_NICE lets it pass the limit. Asking -15
        // under a limit of 30 gives floor -10, the second try. A limit of 0 gives 20, which the
        // test for negative values turns away.
        for (const int nice : {ask.nice, std::max(floor, ask.nice)}) {
            if (nice < 0 && setpriority(PRIO_PROCESS, tid, nice) == 0) {
                niceGot = getpriority(PRIO_PROCESS, tid);
                got = QStringLiteral("nice value [%1]").arg(niceGot);
                break;
            }
        }
    }
#endif
    if (!FirstReport(ask.thread))
        return got;
    // Lower nice values are stronger. niceGot stays 0 when nothing was granted, so asking for -5
    // then leads to the warning.
    const bool asked = real || (ask.realTime <= 0 && niceGot <= ask.nice);
    QString line = QStringLiteral("%1 runs at %2").arg(QLatin1String(ask.thread), got);
    if (!asked)
        line += ask.realTime > 0
                    ? QStringLiteral(": a real-time one needs RLIMIT_RTPRIO (ulimit -r) or CAP_SYS_NICE")
                    : QStringLiteral(": a raised one needs RLIMIT_NICE (ulimit -e) or CAP_SYS_NICE");
    VexaLogger::Log(int(gAppID), asked ? VexaLogger::LOG_CORE : VexaLogger::LOG_WARNING, line,
                    QLatin1String(kPriorityWhere), false);
    return got;
}
