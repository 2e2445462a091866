// Process-wide globals of every program of the suite: who this process is,
// when it and the main program started, the instrument and forwarding ports,
// address constants, thread identity text, time-of-day arithmetic and the
// polling waits used to wait on another thread's or process's state.
#pragma once

#include <QHostAddress>
#include <QList>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class QThread;
class VexaLogger;

extern qint64 gAppID;
extern qint64 gOperatorID;
extern qint64 gCorvaneStartUTC;
extern qint64 gAppStartUTC;
extern qint64 gStartUTC;
extern VexaLogger* gXLogger;
extern QThread* gMainThread;
extern QThread* gSigThread;
extern QString* gRestartBinPath;
extern QStringList* gRestartArgs;
extern qint64 gDbgTime1;
extern qint64 gDbgTime2;
extern int gDbgTimeIdx;
extern quint8 gDbgTimes[2048];

typedef QList<quint32> UIntList;

namespace Vexa {

// Instrument network and localhost forwarding ports; the main program may
// overwrite them from its settings before anything uses them.
extern quint16 NetDACARPort;
extern quint16 NetCRRPort;
extern quint16 AckFwdPort;
extern quint16 ReqFwdPort;

// IPv4 numbers in host order, as QHostAddress gives them.
static const quint32 LocalhostIP4 = QHostAddress(QHostAddress::LocalHost).toIPv4Address();
static const quint32 AnyHostIP4 = QHostAddress(QHostAddress::AnyIPv4).toIPv4Address();
static const quint32 IntraNetIP4 = LocalhostIP4;
static const QHostAddress IntraNetAddr = QHostAddress(IntraNetIP4);

} // namespace Vexa

void InitAppGlobals(qint64 appId, qint64 corvaneStartUTC);
void RelaunchCorvane();
void RegisterVexaMetatypes();

QString ThreadToStr(QThread* thread);

int DtMsec24(int now, int then);
int RtMsec24(int t);
// Milliseconds on a clock that a step of the wall clock does not move, from
// the machine's start (for time-outs and ages, not for times of day); never
// 0.
qint64 SteadyMsec();

void WaitDT(qint64 ms);
bool WaitEQ(bool* flag, bool value, qint64 ms);
bool WaitEQ(quint32* counter, quint32 value, qint64 ms);
bool WaitNE(bool* flag, bool value, qint64 ms);
bool WaitNE(quint32* counter, quint32 value, qint64 ms);
bool WaitTH(QThread* thread, bool running, qint64 ms);
quint32 WaitNZ(quint32* counter, QThread* thread, int ms);

int DT();
int CDT();
void PDT();
void DivBy0();
