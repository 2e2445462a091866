// The cache of an application program: attaches read-only to the catalogs
// that the main program's cache server keeps, loads every processor and
// module that is running or paused when it is made (a processor that
// stalls gets a moment to answer again), and watches the
// server's heartbeat. Lives on the GUI thread; its owner calls Update()
// from a timer and reacts to ServerTimeout().
#pragma once

#include "VexaCache.h"

#include <QStringList>

class VexaClient : public VexaCache
{
    Q_OBJECT
public:
    // How long construction waits for the server's heartbeat to move.
    static constexpr int HeartbeatWaitMsec = 5000;
    // The longest construction waits for a processor marked unresponsive
    // but not yet offline (a stall) to answer again; one offline is not
    // waited for.
    static constexpr int UnresponsiveWaitMsec = 5000;
    // Least time between two heartbeat checks of Update().
    static constexpr qint64 CheckIntervalMsec = 1001;

    // Throws VexaException when the server cannot be reached or a running
    // processor or module cannot be attached.
    VexaClient(QString prefix, unsigned char appId, QObject* parent = nullptr);
    // The same, waiting heartbeatWaitMsec for the heartbeat (0: not at all,
    // nor for an unresponsive processor, for a reader that must come up
    // whatever state the server is in and judges what it reads by its own
    // means).
    VexaClient(QString prefix, unsigned char appId, QObject* parent, int heartbeatWaitMsec);

    QStringList InitMasterCtlg();
    QStringList InitMasterCtlg(int heartbeatWaitMsec);
    QStringList InitEntities();
    QStringList InitProcCtlg(unsigned char p);
    QStringList InitModCtlg(unsigned char p, unsigned char m);

    // The heartbeat watch: at most one check per CheckIntervalMsec.
    void Update();

    // The server heartbeat as it reads now; 0 without a master catalog.
    quint64 ServerHeartbeat() const;

    qint64 StartUTC() const { return mStartUTC; }
    qint64 ElapsedMsec() const;

    // Running (2) or paused (3).
    static bool IsLoadable(unsigned char runState) { return (runState & 0xFEu) == 2; }

signals:
    void ServerTimeout();

private:
    unsigned char ServerRunState() const;
    void WaitWhileProcsUnresponsive(int msec) const;

    qint64 mStartUTC = 0;
    qint64 mLastCheckUTC = 0;
    quint64 mHeartbeatSeen = 0;
    quint64 mHeartbeatReported = 0;
};
