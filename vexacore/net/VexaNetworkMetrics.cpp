#include "VexaNetworkMetrics.h"

#include "VexaGlobals.h"
#include "VexaNetUtil.h"
#include "VexaPacket.h"

#include <QMutexLocker>

namespace {

const int kMsecPerDay = 86400000;
const std::memory_order kRelaxed = std::memory_order_relaxed;

template <typename T> void Add(std::atomic<T>& counter, T n) { counter.fetch_add(n, kRelaxed); }

// Mbit/s of a byte difference over dt seconds, in single precision as the
// main window shows it.
float Mbps(quint64 bytes, float dt) { return float(bytes) * 8.0f / 1000000.0f / dt; }

} // namespace

VexaNetworkMetrics::VexaNetworkMetrics(QObject* parent) : QObject(parent)
{
    mClock.start();
}

quint32 VexaNetworkMetrics::StreamKey(const VexaPacket* packet)
{
    return quint32(packet->header.processor) << 24 | quint32(packet->header.module) << 16
         | quint32(packet->header.stream) << 8;
}

int VexaNetworkMetrics::ClockMs() const
{
    return int(mClock.elapsed() % kMsecPerDay);
}

void VexaNetworkMetrics::CountVexaIn(VexaPacket* packet, Vexa::IP4Mode mode, quint32 ip4, quint16)
{
    if (!packet)
        return;
    if (mode == Vexa::IP4ModeUdp) {
        // Our own broadcasts (and anything from 127.0.0.1) come back to us on
        // UDP; they are not instrument traffic.
        const quint32 subnet = ip4 & 0xFFFFFF00u;
        if (subnet != mLastSubnet || mLastIface == 0) {
            quint32& iface = mSubnetIfaces[subnet];
            if (iface == 0)
                iface = FindIP4Interface(ip4, 0xFFFFFF00u);
            mLastSubnet = subnet;
            mLastIface = iface;
        }
        if (mLastIface == ip4)
            return;
    }
    const quint64 size = quint64(packet->header.size) * kVexaWordBytes;
    if (packet->header.stream == 0) {
        Add(mCfgPktsIn, quint64(1));
        Add(mCfgBytesIn, size);
    } else {
        Add(mDataPktsIn, quint64(1));
        Add(mDataBytesIn, size);
        mStreamBytesIn[StreamKey(packet)] += size;
    }
}

void VexaNetworkMetrics::CountVexaOut(VexaPacket* packet, VexaChannel*)
{
    if (!packet)
        return;
    const quint64 size = quint64(packet->header.size) * kVexaWordBytes;
    if (packet->header.stream == 0) {
        Add(mCfgPktsOut, quint64(1));
        Add(mCfgBytesOut, size);
    } else {
        Add(mDataPktsOut, quint64(1));
        Add(mDataBytesOut, size);
    }
}

void VexaNetworkMetrics::CountVexaInErr(VexaPacket* packet, VexaChannel*)
{
    if (packet)
        Add(mInErrors, quint64(1));
}

void VexaNetworkMetrics::CountVexaOutErr(VexaPacket* packet, VexaChannel*)
{
    if (packet)
        Add(mOutErrors, quint64(1));
}

void VexaNetworkMetrics::CountUdpIn(quint32, quint16) { Add(mUdpIn, quint64(1)); }
void VexaNetworkMetrics::CountUdpOut(quint32, quint16) { Add(mUdpOut, quint64(1)); }
void VexaNetworkMetrics::CountUdpDrop(quint32, quint16) { Add(mUdpDrops, quint64(1)); }

void VexaNetworkMetrics::CountProcReset(quint8 processor)
{
    Add(mProcResets, quint32(1));
    mProcResetsByProc[processor] += 1;
}

void VexaNetworkMetrics::CountStreamEnable(quint32 key)
{
    Add(mStreamEnables, quint32(1));
    mStreamEnablesByKey[key] += 1;
}

void VexaNetworkMetrics::CountVexaDrop(quint32 key, quint64 n)
{
    Add(mDrops, n);
    mDropsByStream[key] += n;
}

void VexaNetworkMetrics::CountVexaStreamIn(quint32 key, quint64 bytes)
{
    mStreamBytesIn[key] += bytes;
}

void VexaNetworkMetrics::UpdateRates()
{
    const int now = ClockMs();
    // Two updates within one millisecond would divide by zero; the bytes
    // then count into the next interval instead.
    const float dtIn = float(DtMsec24(now, int(mLastInRateTime))) / 1000.0f;
    if (dtIn > 0) {
        const quint64 dataIn = mDataBytesIn.load(kRelaxed);
        const quint64 cfgIn = mCfgBytesIn.load(kRelaxed);
        mDataInMbps.store(Mbps(dataIn - mPrevDataBytesIn, dtIn), kRelaxed);
        mCfgInMbps.store(Mbps(cfgIn - mPrevCfgBytesIn, dtIn), kRelaxed);
        mLastInRateTime = quint32(now);
        mPrevCfgBytesIn = cfgIn;
        mPrevDataBytesIn = dataIn;
        for (auto it = mStreamBytesIn.cbegin(); it != mStreamBytesIn.cend(); ++it) {
            quint64& prev = mPrevStreamBytesIn[it.key()];
            mStreamMbpsIn[it.key()] = Mbps(it.value() - prev, dtIn);
            prev = it.value();
        }
    }
    const float dtOut = float(DtMsec24(now, int(mLastOutRateTime))) / 1000.0f;
    if (dtOut > 0) {
        const quint64 cfgOut = mCfgBytesOut.load(kRelaxed);
        const quint64 dataOut = mDataBytesOut.load(kRelaxed);
        mCfgOutMbps.store(Mbps(cfgOut - mPrevCfgBytesOut, dtOut), kRelaxed);
        mDataOutMbps.store(Mbps(dataOut - mPrevDataBytesOut, dtOut), kRelaxed);
        mLastOutRateTime = quint32(now);
        mPrevCfgBytesOut = cfgOut;
        mPrevDataBytesOut = dataOut;
    }
    Publish();
}

void VexaNetworkMetrics::HandleResetReqs()
{
    struct Pair { VexaResetReq* req; void (VexaNetworkMetrics::*clear)(); };
    const Pair pairs[] = {
        {&mResetVexaIn, &VexaNetworkMetrics::ClearVexaIn},
        {&mResetDataIn, &VexaNetworkMetrics::ClearDataIn},
        {&mResetCfgIn, &VexaNetworkMetrics::ClearCfgIn},
        {&mResetVexaOut, &VexaNetworkMetrics::ClearVexaOut},
        {&mResetDataOut, &VexaNetworkMetrics::ClearDataOut},
        {&mResetCfgOut, &VexaNetworkMetrics::ClearCfgOut},
        {&mResetDrops, &VexaNetworkMetrics::ClearVexaDrops},
        {&mResetUdpIn, &VexaNetworkMetrics::ClearUdpIn},
        {&mResetUdpOut, &VexaNetworkMetrics::ClearUdpOut},
        {&mResetUdpDrops, &VexaNetworkMetrics::ClearUdpDrops},
        {&mResetProcResets, &VexaNetworkMetrics::ClearProcResets},
        {&mResetStreamEnables, &VexaNetworkMetrics::ClearStreamEnables},
    };
    bool any = false;
    for (const Pair& p : pairs) {
        const quint32 requested = p.req->mRequested.load();
        if (p.req->mHandled.load() < requested) {
            (this->*p.clear)();
            p.req->mHandled.store(requested);
            any = true;
        }
    }
    if (any)
        Publish();
}

void VexaNetworkMetrics::Clear()
{
    ClearVexaIn();
    ClearVexaOut();
    ClearVexaDrops();
    ClearProcResets();
    ClearUdpIn();
    ClearUdpOut();
    ClearUdpDrops();
    ClearStreamEnables();
}

void VexaNetworkMetrics::ClearVexaIn()
{
    mLastInRateTime = 0;
    mDataPktsIn = 0;
    mCfgPktsIn = 0;
    mInErrors = 0;
    mDataBytesIn = 0;
    mCfgBytesIn = 0;
    mPrevDataBytesIn = 0;
    mPrevCfgBytesIn = 0;
}

void VexaNetworkMetrics::ClearDataIn()
{
    mDataPktsIn = 0;
    mDataBytesIn = 0;
    mPrevDataBytesIn = 0;
}

void VexaNetworkMetrics::ClearCfgIn()
{
    mCfgPktsIn = 0;
    mCfgBytesIn = 0;
    mPrevCfgBytesIn = 0;
}

void VexaNetworkMetrics::ClearVexaOut()
{
    mLastOutRateTime = 0;
    mDataPktsOut = 0;
    mCfgPktsOut = 0;
    mOutErrors = 0;
    mDataBytesOut = 0;
    mCfgBytesOut = 0;
    mPrevDataBytesOut = 0;
    mPrevCfgBytesOut = 0;
}

void VexaNetworkMetrics::ClearDataOut()
{
    mDataPktsOut = 0;
    mDataBytesOut = 0;
    mPrevDataBytesOut = 0;
}

void VexaNetworkMetrics::ClearCfgOut()
{
    mCfgPktsOut = 0;
    mCfgBytesOut = 0;
    mPrevCfgBytesOut = 0;
}

void VexaNetworkMetrics::ClearVexaDrops()
{
    mDrops = 0;
    mDropsByStream.clear();
}

void VexaNetworkMetrics::ClearUdpIn() { mUdpIn = 0; }
void VexaNetworkMetrics::ClearUdpOut() { mUdpOut = 0; }
void VexaNetworkMetrics::ClearUdpDrops() { mUdpDrops = 0; }

void VexaNetworkMetrics::ClearProcResets()
{
    mProcResets = 0;
    mProcResetsByProc.clear();
}

void VexaNetworkMetrics::ClearStreamEnables()
{
    mStreamEnables = 0;
    mStreamEnablesByKey.clear();
}

void VexaNetworkMetrics::Publish()
{
    // Implicitly shared copies: the lock is held for a few reference counts,
    // and the network thread's next addition detaches its own table.
    QMutexLocker lock(&mPublishMutex);
    mPubStreamMbpsIn = mStreamMbpsIn;
    mPubStreamBytesIn = mStreamBytesIn;
    mPubDropsByStream = mDropsByStream;
    mPubProcResetsByProc = mProcResetsByProc;
    mPubStreamEnablesByKey = mStreamEnablesByKey;
}

QHash<quint32, float> VexaNetworkMetrics::StreamMbpsInCopy() const
{
    QMutexLocker lock(&mPublishMutex);
    return mPubStreamMbpsIn;
}

QHash<quint32, quint64> VexaNetworkMetrics::StreamBytesInCopy() const
{
    QMutexLocker lock(&mPublishMutex);
    return mPubStreamBytesIn;
}

QHash<quint32, quint64> VexaNetworkMetrics::DropsByStreamCopy() const
{
    QMutexLocker lock(&mPublishMutex);
    return mPubDropsByStream;
}

QHash<quint8, quint32> VexaNetworkMetrics::ProcResetsByProcCopy() const
{
    QMutexLocker lock(&mPublishMutex);
    return mPubProcResetsByProc;
}

QHash<quint32, quint32> VexaNetworkMetrics::StreamEnablesByKeyCopy() const
{
    QMutexLocker lock(&mPublishMutex);
    return mPubStreamEnablesByKey;
}
