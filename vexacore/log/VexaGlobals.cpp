#include "VexaGlobals.h"

#include "VexaLogger.h"

#include <QDateTime>
#include <QDebug>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMetaType>
#include <QProcess>
#include <QThread>

#include <chrono>
#include <cstring>

qint64 gAppID = 0;
qint64 gOperatorID = 0;
qint64 gCorvaneStartUTC = 0;
qint64 gAppStartUTC = 0;
qint64 gStartUTC = 0;
VexaLogger* gXLogger = nullptr;
QThread* gMainThread = nullptr;
QThread* gSigThread = nullptr;
// A requested relaunch: the program and its arguments without the program
// path (the main window appends "-r" once); RelaunchCorvane starts them.
QString* gRestartBinPath = nullptr;
QStringList* gRestartArgs = nullptr;
qint64 gDbgTime1 = 0;
qint64 gDbgTime2 = 0;
int gDbgTimeIdx = 0;
quint8 gDbgTimes[2048] = {};

namespace Vexa {
quint16 NetDACARPort = 2046;
quint16 NetCRRPort = 2047;
quint16 AckFwdPort = 2056;
quint16 ReqFwdPort = 2057;
} // namespace Vexa

namespace {

const int kMsecPerDay = 86400000;

// The waited-for values are written by another thread or process; read them
// through volatile so that the compiler re-reads on every test.
template <typename T> T ReadShared(const T* p) { return *static_cast<const volatile T*>(p); }

// Common scheme of every wait: test, then yield until the condition holds or
// the time-out has passed; the result is the condition as tested last.
template <typename Cond> bool Poll(qint64 ms, Cond cond)
{
    QElapsedTimer timer;
    timer.start();
    if (cond())
        return true;
    for (;;) {
        if (timer.elapsed() >= ms)
            return cond();
        QThread::yieldCurrentThread();
        if (cond())
            return true;
    }
}

void WaitTHError(const QString& message)
{
    VexaLogger::Log(int(gAppID), VexaLogger::LOG_ERROR, message,
                    QStringLiteral("bool WaitTH(QThread *, bool, qint64)"), false);
}

} // namespace

void InitAppGlobals(qint64 appId, qint64 corvaneStartUTC)
{
    gDbgTime1 = gDbgTime2 = 0;
    gDbgTimeIdx = 0;
    std::memset(gDbgTimes, 0, sizeof gDbgTimes);

    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    gCorvaneStartUTC = (appId == 0 || corvaneStartUTC == 0) ? now : corvaneStartUTC;
    gAppStartUTC = appId != 0 ? now : 0;
    gStartUTC = appId != 0 ? gAppStartUTC : gCorvaneStartUTC;

    gXLogger = nullptr;
    gAppID = appId;
    gOperatorID = 0;
    gMainThread = QThread::currentThread();
    gSigThread = nullptr;
    gRestartBinPath = nullptr;
    gRestartArgs = nullptr;
}

void RelaunchCorvane()
{
    if (!gRestartBinPath || !gRestartArgs)
        return;
    // Detached: a child of a QProcess object that outlives the parent
    // process would die of SIGPIPE at its first write to the closed pipes.
    const QString path = *gRestartBinPath;
    if (!QProcess::startDetached(path, *gRestartArgs, QFileInfo(path).absolutePath()))
        qDebug().noquote() << QStringLiteral("Corvane restart failed - bin path [%1]").arg(path);
}

void RegisterVexaMetatypes()
{
    if (!QMetaType::type("VexaLogger::LogLevel"))
        qRegisterMetaType<VexaLogger::LogLevel>("VexaLogger::LogLevel");
    if (!QMetaType::type("UIntList"))
        qRegisterMetaType<UIntList>("UIntList");
}

QString ThreadToStr(QThread* thread)
{
    if (!thread)
        return QString();
    return QStringLiteral("0x%1").arg(reinterpret_cast<quintptr>(thread), 16, 16, QLatin1Char('0'));
}

int DtMsec24(int now, int then)
{
    if (now < 0 || then < 0 || now > kMsecPerDay || then > kMsecPerDay)
        return 0;
    return now >= then ? now - then : kMsecPerDay - then + now;
}

int RtMsec24(int t)
{
    return (t >= 0 && t <= kMsecPerDay) ? kMsecPerDay - t : 0;
}

qint64 SteadyMsec()
{
    // From the machine's start, never 0: callers keep 0 for "none".
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

void WaitDT(qint64 ms)
{
    Poll(ms, [] { return false; });
}

bool WaitEQ(bool* flag, bool value, qint64 ms)
{
    return flag && Poll(ms, [&] { return ReadShared(flag) == value; });
}

bool WaitEQ(quint32* counter, quint32 value, qint64 ms)
{
    return counter && Poll(ms, [&] { return ReadShared(counter) == value; });
}

bool WaitNE(bool* flag, bool value, qint64 ms)
{
    return flag && Poll(ms, [&] { return ReadShared(flag) != value; });
}

bool WaitNE(quint32* counter, quint32 value, qint64 ms)
{
    return counter && Poll(ms, [&] { return ReadShared(counter) != value; });
}

bool WaitTH(QThread* thread, bool running, qint64 ms)
{
    if (!thread)
        return false;
    const QString change = running ? QStringLiteral("START") : QStringLiteral("STOP");
    if (thread == QThread::currentThread()) {
        WaitTHError(QStringLiteral("Cannot wait for Thread[%1] to [%2] from within the thread")
                        .arg(ThreadToStr(thread), change));
        return thread->isRunning() == running;
    }
    const bool ok = Poll(ms, [&] { return thread->isRunning() == running; });
    if (!ok)
        WaitTHError(QStringLiteral("Thread[%1] failed to [%2]").arg(ThreadToStr(thread), change));
    return ok;
}

quint32 WaitNZ(quint32* counter, QThread* thread, int ms)
{
    if (!counter)
        return 0;
    Poll(ms, [&] { return ReadShared(counter) != 0 || (thread && !thread->isRunning()); });
    return ReadShared(counter);
}

int DT() { return 0; }
int CDT() { return 0; }
void PDT() {}
void DivBy0() {}
