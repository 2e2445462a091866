/*
 * Watches one transceiver by combining two sources: the status object mStatus, which gives the
 * servo state and implant values, and a packet stream whose counters show whether data arrives
 * without gaps. Update() feeds both, refreshing the status at intervals and draining the stream on
 * each call. The queries then compare the times of the last good packet and the last gap with the
 * processor clock. The constructor must find the address, serial and stream reader or it throws;
 * the trigger property that switches the link is optional.
 */
#include "Vond32Monitor.h"

#include "CorvaneException.h"
#include "VexaCache.h"
#include "VexaLogger.h"
#include "VexaPropertyRecords.h"
#include "VexaReader.h"

#include <QCoreApplication>
#include <QtEndian>

#include <cstring>

namespace {

const QString kCtorPlace = QStringLiteral("Vond32Monitor::Vond32Monitor(quint8, quint8, VexaCache *, QObject *)");
const QString kReaderPlace = QStringLiteral("bool Vond32Monitor::InitReader()");
const QString kTitlePlace = QStringLiteral("static QString Vond32Monitor::GetVond32Title(QString)");
const QString kStreamLabel = QStringLiteral("HW Status");
const QString kTriggerLabel = QStringLiteral("Implant Search Trigger");
// Part numbers of the supported transceivers, tested in this order; the
// second is the external recording transceiver.
const QStringList kTransceivers = {QStringLiteral("K70128"), QStringLiteral("K70203"), QStringLiteral("K70158"),
                                   QStringLiteral("K70200")};
const QString kExternalTransceiver = QStringLiteral("K70203");
const QChar kPartNumberPrefix = QLatin1Char('K');
// Just enough of a packet to include the 16-bit counter.
constexpr int kHeadBytes = Vond32Monitor::CounterAt + 2;

QString Tr(const char* text)
{
    return QCoreApplication::translate("Vond32Monitor", text);
}

} // namespace

Vond32Monitor::Vond32Monitor(quint8 proc, quint8 mod, VexaCache* cache, QObject* parent)
    : QObject(parent), mProc(proc), mMod(mod), mCache(cache), mStatus(proc, mod, cache)
{
    std::memset(mStreamPkt, 0, sizeof mStreamPkt);
    std::memset(mTriggerPkt, 0, sizeof mTriggerPkt);
    mFeAddr = FeAddr(proc, mod);
    // FeAddr also gives 0 for a null cache, so this check comes before the cache is used below.
    if (!mFeAddr)
        Fail(Tr("Could initalize front end address"));
    mSerial = cache->ModuleKnSnHwFwStr(proc, mod);
    if (mSerial.isEmpty())
        Fail(Tr("Could initalize front end serial number"));
    if (!IsVond32Transceiver(mSerial))
        Fail(Tr("Unknown Vond32 transceiver serial number: found[%1]").arg(mSerial));
    if (!InitReader())
        Fail(Tr("Could initalize status stream reader for Vond32 front end"));
    quint8 scope[BufferBytes] = {};
    // A module that lacks this property is still accepted, but one that has it and yields no
    // packet for it is an error.
    if (cache->ModuleScopedPropDescBySubLabel(proc, mod, kTriggerLabel, scope, 0)) {
        const quint16 id = reinterpret_cast<const VexaModuleScopePropertyDesc*>(scope)->firstItem;
        if (!cache->PropPkt(proc, mod, id, mTriggerPkt))
            Fail(Tr("Could initalize connection state property for Vond32 front end"));
        mHasTrigger = true;
    }
    mStatusRefresh.start();
}

Vond32Monitor::~Vond32Monitor() = default;

void Vond32Monitor::Fail(const QString& message)
{
    // Called from the constructor, so the throw means ~Vond32Monitor does not run; members already
    // built are still destroyed.
    VexaCache::RLog(VexaLogger::LOG_ERROR, message, kCtorPlace);
    throw CorvaneException(message, kCtorPlace);
}

bool Vond32Monitor::IsVond32Transceiver(QString serial)
{
    // The empty test must come first, since at(0) needs a character. The prefix test turns away
    // text that merely contains a part number, such as "XK70128".
    if (serial.isEmpty() || serial.at(0).toUpper() != kPartNumberPrefix)
        return false;
    for (const QString& part : kTransceivers) {
        if (serial.contains(part))
            return true;
    }
    return false;
}

QString Vond32Monitor::GetVond32Title(QString serial)
{
    if (IsVond32Transceiver(serial)) {
        return serial.contains(kExternalTransceiver) ? Tr("External Recording Transceiver")
                                                     : Tr("VOND 32 Recording Front End");
    }
    VexaCache::RLog(VexaLogger::LOG_WARNING, Tr("Front end [%1] is untitled").arg(serial), kTitlePlace);
    return Tr("Unknown transceiver");
}

quint32 Vond32Monitor::FeAddr(quint8 proc, quint8 mod) const
{
    const VexaPhysicalChannelDesc* ch = mCache ? mCache->PhysChanDescByIdx(proc, mod, 0) : nullptr;
    if (!ch)
        return 0;
    // Processor 1, port 2 and front end 3 give 0x01020300. The low byte stays 0, and a result of 0
    // means no address.
    return quint32(proc) << 24 | quint32(ch->portIndex) << 16 | quint32(ch->frontEndIndex) << 8;
}

// ---------------------------------------------------------------------------
// Link and stream

bool Vond32Monitor::InitReader()
{
    mReader.reset();
    const quint32 guid = mCache->StreamDescGUIDByLbl(mProc, mMod, kStreamLabel);
    if (guid && mCache->StreamDescSHMEM(guid))
        mReader.reset(mCache->NewStreamReader(guid));
    if (!mReader)
        VexaCache::RLog(VexaLogger::LOG_ERROR, Tr("Could not create reader for Vond32 status stream"), kReaderPlace);
    // Counters and times from an earlier reader must not be compared with the new one's packets,
    // so they are cleared before Update() drains it.
    ClearStreamStatus();
    Update();
    return mReader != nullptr;
}

void Vond32Monitor::Update()
{
    // The timer is not valid until first started, so the first call reads the status at once,
    // whatever the interval.
    if (!mStatusRefresh.isValid() || mStatusRefresh.elapsed() >= StatusRefreshMs) {
        mStatus.ReadStatus();
        mStatus.QueryStatus();
        mStatusRefresh.start();
    }
    DrainStream();
}

void Vond32Monitor::DrainStream()
{
    if (!mReader)
        return;
    for (;;) {
        const int n = int(mReader->ReadNextPkt(mStreamPkt));
        if (n < 0) {
            // Lapped: what it missed is gone; go on from the newest packet,
            // which then shows as one gap.
            mReader->SeekWriter();
            // Leaves the loop after the jump; the next Update() reads on from there.
            return;
        }
        if (n == 0)
            return;
        // Fields beyond the packet's real length read 0.
        quint8 head[kHeadBytes] = {};
        // Copies the smallest of the reader's result, the length the packet states in its first
        // element and the size of head, so neither buffer is overrun.
        std::memcpy(head, mStreamPkt, size_t(qMin(qMin(n, mStreamPkt[0] * kVexaWordBytes), kHeadBytes)));
        const quint32 time = qFromLittleEndian<quint32>(head + offsetof(VexaPacketHeader, time));
        const quint16 counter = qFromLittleEndian<quint16>(head + CounterAt);
        // The 16-bit difference is 1 for a normal step and for 65535 to 0. A counter that wraps at
        // 255 gives 65281 for 255 to 0, hence the second test. A repeated counter changes neither
        // time, and any other jump marks a gap.
        if (quint16(counter - mLastCounter) == 1 || (counter == 0 && mLastCounter == 255))
            mLastGoodTime = time;
        else if (counter != mLastCounter)
            mLastDropTime = time;
        mLastCounter = counter;
    }
}

bool Vond32Monitor::DataCurrent() const
{
    // Unsigned subtraction survives a clock wrap: clock 5 against a last time of 0xFFFFFFFB gives
    // 10 ticks.
    return quint32(mCache->ProcClock(mProc) - mLastGoodTime) < DataCurrentTicks;
}

bool Vond32Monitor::DropRecent() const
{
    return quint32(mCache->ProcClock(mProc) - mLastDropTime) < DropRecentTicks;
}

bool Vond32Monitor::LinkUp() const
{
    // The servo state alone is not enough: a link that reports itself linked but delivers no fresh
    // packets counts as down.
    return mStatus.TransServoState() == ServoLinked && DataCurrent();
}

bool Vond32Monitor::RefreshLink()
{
    // Reads the status on every call, without waiting for the interval in Update(), so the servo
    // state tested next is recent.
    mStatus.ReadStatus();
    Update();
    return LinkUp();
}

bool Vond32Monitor::IsConnected()
{
    return RefreshLink();
}

bool Vond32Monitor::HasData()
{
    Update();
    return DataCurrent();
}

bool Vond32Monitor::HasDrop()
{
    Update();
    return DropRecent();
}

void Vond32Monitor::ClearStreamStatus()
{
    mLastCounter = 0;
    mLastGoodTime = 0;
    mLastDropTime = 0;
}

QString Vond32Monitor::PowerStatus() const
{
    const quint8 servo = mStatus.TransServoState();
    if (servo == ServoPushButton)
        return Tr("Push Button");
    // A linked servo without current data falls through to the searching text. Nothing is
    // refreshed here, so the answer is as old as the last Update().
    if (servo == ServoLinked && DataCurrent())
        return Tr("Connected");
    if (servo == ServoInitializing)
        return Tr("Initializing IR...");
    // The link state never reads "on" while searching: the 2-bit servo
    // state has no value for it.
    return Tr("Searching (%1)...").arg(Tr("Off"));
}

QString Vond32Monitor::DataStatus()
{
    if (mStatus.TransServoState() != ServoLinked)
        return Tr("No Data");
    // A recent gap is reported ahead of good data, although both can be true at once.
    if (HasDrop())
        return Tr("Packet Drops");
    return HasData() ? Tr("Good") : Tr("No Data");
}

void Vond32Monitor::TurnOn()
{
    SetConnectionState(true);
}

void Vond32Monitor::TurnOff()
{
    SetConnectionState(false);
}

void Vond32Monitor::SetConnectionState(bool on)
{
    // Without a trigger property the link cannot be switched from here.
    if (!mHasTrigger)
        return;
    // Only the value byte changes; the rest of the packet stays as the constructor fetched it and
    // is sent again each time.
    mTriggerPkt[kVexaValueOffset] = on ? 1 : 0;
    VexaCache::SendConfigReq(reinterpret_cast<const VexaConfigPacket*>(mTriggerPkt), Vexa::AddressModeClear);
}

// ---------------------------------------------------------------------------
// Implant

quint16 Vond32Monitor::ImpKNum() { return RefreshLink() ? mStatus.ImpKNum() : 0; }
// Each of these getters refreshes the link itself, so values read one after another may come from
// different moments. A 0 can mean that the link is down.
quint16 Vond32Monitor::ImpSN() { return RefreshLink() ? mStatus.ImpSerial() : 0; }
quint8 Vond32Monitor::ImpHW() { return RefreshLink() ? mStatus.ImpHW() : 0; }
quint8 Vond32Monitor::ImpFW() { return RefreshLink() ? mStatus.ImpFW() : 0; }
quint8 Vond32Monitor::ImpPktCnt() { return RefreshLink() ? mStatus.ImpPktCnt() : 0; }
quint8 Vond32Monitor::ImpLedCfg() { return RefreshLink() ? mStatus.ImpLedCfg() : 0; }
quint8 Vond32Monitor::ImpImpedanceFreq() { return RefreshLink() ? mStatus.ImpImpedanceFreq() : 0; }
quint8 Vond32Monitor::ImpImpedanceClkSkew() { return RefreshLink() ? mStatus.ImpImpedanceClkSkew() : 0; }
quint16 Vond32Monitor::ImpImpedanceStatus() { return RefreshLink() ? mStatus.ImpImpedanceStatus() : 0; }
// The part number is passed on to the status object; while the link is down it is not used and the
// result is 0.
float Vond32Monitor::ImpVoltage(QString knum) { return RefreshLink() ? mStatus.ImpVoltage(knum) : 0.0f; }
float Vond32Monitor::ImpTemp(QString knum) { return RefreshLink() ? mStatus.ImpTemp(knum) : 0.0f; }
