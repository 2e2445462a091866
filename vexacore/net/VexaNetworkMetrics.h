// Traffic counts of the main program's network thread: packets and bytes in
// and out, split into data and config packets, rates in Mbit/s overall and
// per output stream, dropped data packets per stream, processor resets,
// stream enables and errors.
//
// All counting, the rate updates and the resets run on the network thread,
// so every counter has one writer. Other threads read the scalar members
// directly (they may be one update old) and the per-key tables through the
// copies that the network thread publishes with every rate update, so a
// reader never walks a table while the network thread adds to it. Resets are
// asked for by incrementing a request counter; the network thread carries
// them out at its next pass.
#pragma once

#include "VexaNetTypes.h"

#include <QElapsedTimer>
#include <QHash>
#include <QMutex>
#include <QObject>

#include <atomic>

class VexaChannel;
struct VexaPacket;

// One reset request: the requester increments mRequested, the network thread
// resets the group when mHandled is below it and then catches up.
struct VexaResetReq
{
    std::atomic<quint32> mRequested{0};
    std::atomic<quint32> mHandled{0};

    void Request() { mRequested.fetch_add(1); }
};

class VexaNetworkMetrics : public QObject
{
    Q_OBJECT
public:
    explicit VexaNetworkMetrics(QObject* parent = nullptr);

    // Stream key of a packet: processor << 24 | module << 16 | stream << 8.
    static quint32 StreamKey(const VexaPacket* packet);

    void CountVexaIn(VexaPacket* packet, Vexa::IP4Mode mode, quint32 ip4, quint16 port);
    void CountVexaOut(VexaPacket* packet, VexaChannel* channel);
    void CountVexaInErr(VexaPacket* packet, VexaChannel* channel);
    void CountVexaOutErr(VexaPacket* packet, VexaChannel* channel);
    void CountUdpIn(quint32 ip4, quint16 port);
    void CountUdpOut(quint32 ip4, quint16 port);
    void CountUdpDrop(quint32 ip4, quint16 port);
    void CountProcReset(quint8 processor);
    void CountStreamEnable(quint32 key);
    void CountVexaDrop(quint32 key, quint64 n);
    void CountVexaStreamIn(quint32 key, quint64 bytes);

    void UpdateRates();
    void HandleResetReqs();

    void Clear();
    void ClearVexaIn();
    void ClearDataIn();
    void ClearCfgIn();
    void ClearVexaOut();
    void ClearDataOut();
    void ClearCfgOut();
    void ClearVexaDrops();
    void ClearUdpIn();
    void ClearUdpOut();
    void ClearUdpDrops();
    void ClearProcResets();
    void ClearStreamEnables();

    // Copies of the per-key tables as of the last rate update or reset, for
    // readers on other threads.
    QHash<quint32, float> StreamMbpsInCopy() const;
    QHash<quint32, quint64> StreamBytesInCopy() const;
    QHash<quint32, quint64> DropsByStreamCopy() const;
    QHash<quint8, quint32> ProcResetsByProcCopy() const;
    QHash<quint32, quint32> StreamEnablesByKeyCopy() const;

    // Milliseconds on mClock, wrapped to a day as DtMsec24 expects.
    int ClockMs() const;

    QElapsedTimer mClock;
    quint32 mLastInRateTime = 0;
    quint32 mLastOutRateTime = 0;
    std::atomic<qint64> mStartUTC{0};
    QHash<quint32, quint32> mSubnetIfaces;
    // The last subnet looked up there: nearly every packet comes from it.
    quint32 mLastSubnet = 0;
    quint32 mLastIface = 0;
    std::atomic<float> mLatencyMs{0};
    std::atomic<float> mLatencyMaxMs{0};
    std::atomic<float> mDataInMbps{0};
    std::atomic<float> mCfgInMbps{0};
    std::atomic<float> mDataOutMbps{0};
    std::atomic<float> mCfgOutMbps{0};
    std::atomic<quint32> mProcResets{0};
    QHash<quint8, quint32> mProcResetsByProc;
    std::atomic<quint32> mStreamEnables{0};
    QHash<quint32, quint32> mStreamEnablesByKey;
    std::atomic<quint64> mDataPktsIn{0};
    std::atomic<quint64> mCfgPktsIn{0};
    std::atomic<quint64> mInErrors{0};
    std::atomic<quint64> mDataBytesIn{0};
    std::atomic<quint64> mCfgBytesIn{0};
    quint64 mPrevDataBytesIn = 0;
    quint64 mPrevCfgBytesIn = 0;
    QHash<quint32, quint64> mStreamBytesIn;
    QHash<quint32, quint64> mPrevStreamBytesIn;
    QHash<quint32, float> mStreamMbpsIn;
    std::atomic<quint64> mDrops{0};
    QHash<quint32, quint64> mDropsByStream;
    std::atomic<quint64> mDataPktsOut{0};
    std::atomic<quint64> mCfgPktsOut{0};
    std::atomic<quint64> mOutErrors{0};
    std::atomic<quint64> mDataBytesOut{0};
    std::atomic<quint64> mCfgBytesOut{0};
    quint64 mPrevDataBytesOut = 0;
    quint64 mPrevCfgBytesOut = 0;
    std::atomic<quint64> mUdpIn{0};
    std::atomic<quint64> mUdpOut{0};
    std::atomic<quint64> mUdpDrops{0};

    VexaResetReq mResetVexaIn;
    VexaResetReq mResetDataIn;
    VexaResetReq mResetCfgIn;
    VexaResetReq mResetVexaOut;
    VexaResetReq mResetDataOut;
    VexaResetReq mResetCfgOut;
    VexaResetReq mResetDrops;
    VexaResetReq mResetUdpIn;
    VexaResetReq mResetUdpOut;
    VexaResetReq mResetUdpDrops;
    VexaResetReq mResetProcResets;
    VexaResetReq mResetStreamEnables;

private:
    void Publish();

    mutable QMutex mPublishMutex;
    QHash<quint32, float> mPubStreamMbpsIn;
    QHash<quint32, quint64> mPubStreamBytesIn;
    QHash<quint32, quint64> mPubDropsByStream;
    QHash<quint8, quint32> mPubProcResetsByProc;
    QHash<quint32, quint32> mPubStreamEnablesByKey;
};
