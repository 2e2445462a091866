#include "CorvaneAppRecord.h"

#include <QDateTime>
#include <QFileInfo>
#include <QProcess>

#include <cstring>

#include "VexaCache.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaThreadRegistry.h"

CorvaneAppRecord::CorvaneAppRecord(quint16 appId, QString name, QString binPath, QStringList args, quint8 operatorId,
                                   QString shmemPrefix)
    : QThread(nullptr), mAppID(appId), mName(name), mBinPath(binPath.trimmed()), mArgs(args),
      mOperatorID(operatorId), mShmemPrefix(shmemPrefix), mCreatingThread(QThread::currentThread())
{
    connect(&mTimer, &QTimer::timeout, this, &CorvaneAppRecord::OnAppTimerTimeout);
    connect(this, &CorvaneAppRecord::StartAppTimer, this, &CorvaneAppRecord::OnStarAppTimer);
    mArgs << QStringLiteral("%1%2").arg(QStringLiteral("APP_ID="), QString::number(appId))
          << QStringLiteral("%1%2").arg(QStringLiteral("CORVANE_ID="), QString::number(operatorId))
          << QStringLiteral("%1%2").arg(QStringLiteral("SHMEM_PREFIX="), shmemPrefix)
          << QStringLiteral("%1%2").arg(QStringLiteral("CORVANE_START_TIME="), QString::number(gCorvaneStartUTC));
    mCommandLine = mBinPath + QLatin1Char(' ') + mArgs.join(QLatin1Char(' '));
}

CorvaneAppRecord::~CorvaneAppRecord()
{
    mTimer.stop();
    // Never delete a thread that still runs; the owner waited already, this
    // only covers a record deleted without WaitStarted.
    wait();
    delete mProcess.exchange(nullptr);
}

bool CorvaneAppRecord::SetStartUpTimeoutMsec(quint32 ms)
{
    if (mProcess.load(std::memory_order_acquire))
        return false;
    mStartUpTimeoutMsec = ms;
    return true;
}

bool CorvaneAppRecord::SetRunningTimeoutMsec(quint32 ms)
{
    // The next look judges by the new time-out.
    mRunningTimeoutMsec = ms;
    return true;
}

void CorvaneAppRecord::AddHeartbeat()
{
    mLastHeartbeatMs.store(SteadyMsec(), std::memory_order_relaxed);
    mHeartbeatCount.fetch_add(1, std::memory_order_relaxed);
}

void CorvaneAppRecord::StartApp()
{
    start(QThread::TimeCriticalPriority);
}

bool CorvaneAppRecord::WaitStarted()
{
    // The start-up tries take at most 30 s; a little more for the rest.
    return wait(StartTries * StartWaitMsec + 5000);
}

QProcess* CorvaneAppRecord::Process() const
{
    return mProcess.load(std::memory_order_acquire);
}

bool CorvaneAppRecord::ProcessRunning() const
{
    QProcess* p = Process();
    return p && p->state() != QProcess::NotRunning;
}

QString CorvaneAppRecord::EndDescription() const
{
    QProcess* p = Process();
    if (!p)
        return QString();
    // A crashed process's exit code is the signal that ended it.
    if (p->exitStatus() == QProcess::CrashExit)
        return QStringLiteral("killed by signal %1 (%2)")
            .arg(p->exitCode())
            .arg(QString::fromLocal8Bit(strsignal(p->exitCode())));
    return QStringLiteral("exit code %1").arg(p->exitCode());
}

bool CorvaneAppRecord::EndedAbnormally() const
{
    QProcess* p = Process();
    return p && (p->exitStatus() == QProcess::CrashExit || p->exitCode() != 0);
}

void CorvaneAppRecord::run()
{
    VexaThreadRegistry::RegisterThread(
        this, QStringLiteral("CorvaneAppRecord @ %1").arg(QDateTime::currentMSecsSinceEpoch()));
    auto* process = new QProcess;
    process->setWorkingDirectory(QFileInfo(mBinPath).absolutePath());
    // Nothing reads what the program writes (it logs through the log
    // collector): kept in the pipe buffers it would pile up for as long as
    // the program runs. It goes to the main program's own output instead.
    process->setProcessChannelMode(QProcess::ForwardedChannels);
    process->start(mBinPath, mArgs, QIODevice::ReadWrite);
    bool running = false;
    for (int i = 0; i < StartTries && !running; ++i) {
        if (process->state() == QProcess::Running)
            running = true;
        else if (process->waitForStarted(StartWaitMsec))
            running = true;
        else if (process->state() == QProcess::NotRunning)
            break;  // it failed to start: waiting longer changes nothing
    }
    if (running) {
        mPid.store(process->processId(), std::memory_order_release);
        // Queued to the record's (core) thread when the process ends before
        // it gets there.
        connect(process, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
                [this] { emit AppEnded(mAppID); });
        process->moveToThread(mCreatingThread);
        mProcess.store(process, std::memory_order_release);
        emit StartAppTimer();
    } else {
        delete process;
        const QString msg = QStringLiteral("App [%2] failed to start").arg(mName);
        const QString method = QStringLiteral("virtual void CorvaneAppRecord::run()");
        VexaCache::RLog(VexaLogger::LOG_ERROR, msg, method);
        emit Log(VexaLogger::LOG_ERROR, msg, method);
        mStartFailed.store(true, std::memory_order_release);
        emit AppFailedToStart(mAppID);
    }
    VexaThreadRegistry::RemoveThread(this);
}

void CorvaneAppRecord::OnStarAppTimer()
{
    // From now on (also after a reset the user asked for): a whole time-out
    // before the silence counts.
    const qint64 now = SteadyMsec();
    mSupervisedSinceMs = now;
    if (HeartbeatCount() > 0)
        mLastHeartbeatMs.store(now, std::memory_order_relaxed);
    mSilentMsec = 0;
    mTimer.start(CheckMsec);
}

void CorvaneAppRecord::OnAppTimerTimeout()
{
    const int c = HeartbeatCount();
    if (c > 0 && mLastCount < 1)
        emit AppRunning(mAppID);
    mLastCount = c;
    const qint64 now = SteadyMsec();
    // A heartbeat counted before the supervision began counts from there.
    const qint64 since = c > 0 ? qMax(mLastHeartbeatMs.load(std::memory_order_relaxed), mSupervisedSinceMs)
                               : mSupervisedSinceMs;
    const qint64 silent = now - since;
    if (silent <= qint64(c > 0 ? mRunningTimeoutMsec : mStartUpTimeoutMsec))
        return;
    mTimer.stop();
    mSilentMsec = silent;
    VexaCache::RLog(VexaLogger::LOG_WARNING,
                    QStringLiteral("app[%1] (id[%2]) timed out at heartbeat [%3].").arg(mName).arg(mAppID).arg(c),
                    QStringLiteral("void CorvaneAppRecord::OnAppTimerTimeout()"));
    emit AppUnresponsive(mAppID);
}
