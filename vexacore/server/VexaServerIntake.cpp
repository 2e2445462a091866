// VexaServer: the intake of every packet (network thread), the counter bump
// sets, the configuration comparison after a processor's clock jumped, and
// the queries intake sends.
#include "VexaServer.h"

#include "VexaClock.h"
#include "VexaConfigPacketWrapper.h"
#include "VexaEntityCtlgsSHMEM.h"
#include "VexaEntityManager.h"
#include "VexaErrWrapper.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaMasterCatalog.h"
#include "VexaModuleCatalog.h"
#include "VexaNetworkMetrics.h"
#include "VexaProcessorCatalog.h"

#include <QDateTime>
#include <QDebug>

#include <cstddef>
#include <cstring>
#include <ctime>

namespace {

const char kUploadPlace[] = "int VexaServer::Upload(VexaPacket *, int, quint16)";
const char kComparePlace[] = "bool VexaServer::ConfigCompareComplete(VexaPacket *, int, quint16)";
const char kCachePlace[] = "quint8 VexaServer::CacheConfigPacket(VexaConfigPacket *, int, quint16)";
const char kSetPropPlace[] = "quint8 VexaServer::SetModuleProperty(VexaConfigPacket *)";

constexpr quint32 kResetWindowTicks = 15000;
constexpr quint32 kClockJumpTicks = VexaClock::TicksPerMinute;
// Used twice: ResetProcessor resets rings only if the new clock lies below this, and StoreData
// looks for losses on timed streams only above it.
constexpr quint32 kRingResetBelowTicks = VexaClock::TicksPerSecond;
constexpr qint64 kRequeryMsec = 3001;
// The no-acknowledgement step of the comparison runs at most this often;
// during a comparison every packet of the processor comes here.
constexpr qint64 kCompareRequeryStepMsec = 100;
// The data a comparison holds back, at most: a comparison takes a few
// round trips (tens of milliseconds); this is a second of the full model at
// four times real time. Beyond it packets are left out, and the streams'
// gaps count them.
constexpr int kHeldDataBytes = 64 << 20;

// Wall clock of the data path: the coarse clock is enough for the
// processor's "last packet" time and costs a fraction of the precise one.
qint64 WallMsec()
{
#ifdef CLOCK_REALTIME_COARSE
    timespec ts;
    if (clock_gettime(CLOCK_REALTIME_COARSE, &ts) == 0)
        return qint64(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
#endif
    return QDateTime::currentMSecsSinceEpoch();
}

void Bump(quint32& counter)
{
    __atomic_fetch_add(&counter, 1u, __ATOMIC_RELEASE);
}

void StoreWallTime(VexaMasterCatalog* master, unsigned char p, qint64 wall)
{
    // Aligned (the array lies at 3232): one store, never torn for a reader.
    __atomic_store_n(reinterpret_cast<qint64*>(reinterpret_cast<unsigned char*>(master) +
                                               offsetof(VexaMasterCatalog, procClockWallTimes) + 8u * p),
                     wall, __ATOMIC_RELAXED);
}

void Log(int level, const QString& msg, const char* place)
{
    VexaCache::RLog(level, msg, QLatin1String(place));
}

using Vexa::ReadU16;

} // namespace

// An acknowledgement comes from the entity that owns the property, so origin and target must agree
// in processor and module. For modes up to 3 with a known port, the port must match too: one of
// two for UDP, NetCRRPort for the rest. With port 0 or a mode above 3 the addresses alone decide.
bool VexaServer::IsAck(const VexaConfigPacket* pkt, int mode, unsigned short port)
{
    if (!pkt || VexaPacketBytes(&pkt->header) < kVexaQueryBytes || pkt->header.stream != 0 ||
        pkt->header.processor != pkt->target.processor || pkt->header.module != pkt->target.module)
        return false;
    if (mode > 3 || port == 0)
        return true;
    if (mode == Vexa::IP4ModeUdp)
        return port == Vexa::NetDACARPort || port == Vexa::AckFwdPort;
    return port == Vexa::NetCRRPort;
}

// ---------------------------------------------------------------------------
// Upload

int VexaServer::Upload(VexaPacket* pkt, int mode, unsigned short port)
{
    // The result tells whether the packet was handled, held back, or revealed drops. ReleaseHeld
    // calls Upload from within Upload for the packets held back, so the function must stay usable
    // in that nested way.
    if (!pkt)
        return UploadNullPacket;
    VexaMasterCatalog* master = Master();
    const int bytes = VexaPacketBytes(&pkt->header);
    if (!master || bytes < kVexaHeaderBytes)
        return UploadHandled;
    const unsigned char p = pkt->header.processor;
    const unsigned char m = pkt->header.module;
    const unsigned char s = pkt->header.stream;
    const quint32 t = pkt->header.time;

    // 2. A processor whose clock moved by more than half a second either
    // way was reset or reconfigured: hold its packets until its
    // configuration has been compared with the catalogs.
    if (p >= 1 && p <= 127) {
        const quint32 last = VexaShm::Load(master->procClocks[p]);
        // Adding the window before subtracting tests both directions with one unsigned comparison.
        // With the clock at 100000, a time of 114000 gives 29000 and passes; 116000 gives 31000
        // and 84000 wraps to 4294966296, both above 30000. A stored clock of 0 means no time yet
        // and skips the test.
        if (last != 0 && quint32(t + kResetWindowTicks - last) > 2 * kResetWindowTicks) {
            if (!ConfigCompareComplete(pkt, mode, port))
                return HoldWhileComparing(pkt, p, bytes);
            // ResetProcessor has to run first: it stores clock 0, so the first packet that
            // ReleaseHeld sends through Upload is not taken for another jump. The held packets go
            // before the current one, which keeps the order of arrival.
            ResetProcessor(p, t);
            ReleaseHeld(p, mode, port);
        }
    }
    // 3. The clock follows unless it jumped a minute ahead or went back.
    if (p != kVexaNoEntity) {
        const quint32 last = VexaShm::Load(master->procClocks[p]);
        // The difference is unsigned, so a packet one tick behind gives 4294967295 and leaves the
        // clock alone. The clock is loaded again because ResetProcessor may have set it to 0, and
        // then any time is accepted.
        if (last == 0 || quint32(t - last) < kClockJumpTicks) {
            VexaShm::Store(master->procClocks[p], t);
            StoreWallTime(master, p, WallMsec());
        }
    }

    const bool config = s == 0 || s == kVexaNoEntity;
    // 4. Config packets: the master ring of their origin, the descriptors
    // and error messages.
    if (config) {
        if (bytes < kVexaQueryBytes) {
            Log(VexaLogger::LOG_WARNING,
                QStringLiteral("Config packet of [%1] bytes from proc[%2] has no target; dropped").arg(bytes).arg(p),
                kUploadPlace);
            return UploadHandled;
        }
        auto* cfg = reinterpret_cast<VexaConfigPacket*>(pkt);
        // This comes before the checks on catalog and run state, so config packets from unknown or
        // stopped modules can reach a master ring too.
        CacheConfigPacket(cfg, mode, port);
        if (bytes >= kVexaMinPropertyBytes) {
            const quint8 type = cfg->property.type;
            const bool hwError = (cfg->property.flags & Vexa::FlagHardwareError) != 0;
            if (type == Vexa::TypeProcessorDesc) {
                StoreProcDescLOCAL(p, cfg);
                if (hwError)
                    emit HardwareError(p);
            } else if (type == Vexa::TypePropertyListDesc) {
                HandleErrorMessage(cfg, p);
                return UploadHandled;
            } else if (type == Vexa::TypeModuleDesc) {
                StoreModDescLOCAL(p, m, cfg);
                if (hwError)
                    emit HardwareError(p, m);
            }
        }
        // From here on a config packet is an acknowledgement; requests and other config traffic
        // end at this point.
        if (s == kVexaNoEntity || !IsAck(cfg, mode, port))
            return UploadHandled;
    }

    // 5. Only catalogued, running modules go further.
    VexaEntityCtlgsSHMEM* table = p != kVexaNoEntity ? Ctlgs(p) : nullptr;
    VexaProcessorCatalog* pc = table ? table->Proc() : nullptr;
    VexaModuleCatalog* mc = (pc && m != kVexaNoEntity) ? table->Module(m) : nullptr;
    if (!mc)
        return UnknownEntity(pkt, p, m);
    VexaShm::Store(pc->latestDataTime, t);
    if (VexaShm::Load(pc->moduleRunStates[m]) != Vexa::RunStateRunning)
        return UploadHandled;

    if (!config)
        return StoreData(pkt, p, m, s, t, mc);

    // 6. Acknowledgements: the property's slot in its module catalog.
    auto* cfg = reinterpret_cast<VexaConfigPacket*>(pkt);
    // Stops an acknowledgement with a size field of 2 before SetModuleProperty can write it over
    // the stored property.
    if (pkt->header.size == 2)
        return UploadHandled;
    if (SetModuleProperty(cfg) != 0) {
        const QString text = QStringLiteral("Could not set prop with ack -> %1").arg(VexaConfigPacketWrapper(cfg).ToString());
        Log(VexaLogger::LOG_ERROR, text, kUploadPlace);
        emit VexaServerError(ErrAckNotStored, text);
        return UploadHandled;
    }
    const quint8 tp = cfg->target.processor;
    const quint8 tm = cfg->target.module;
    const quint16 id = cfg->target.propId;
    if (id != 0) {
        // The slot is already written when MarkPropChange raises the counters, so a reader that
        // follows a counter finds the new value. A Bool may be a signal's switch, so the stream
        // writer is told as well.
        if (bytes >= kVexaMinPropertyBytes && cfg->property.type == Vexa::TypeBool)
            NoteSignalEnable(cfg, t);
        MarkPropChange(tp, tm, id);
        return UploadHandled;
    }
    // The module descriptor carries the module's run state.
    if (bytes <= kVexaValueOffset + 1)
        return UploadHandled;
    const quint8 r = cfg->value[1];
    // States are stored and counted only when they differ, so a repeated descriptor raises no
    // counter. Module 0 speaks for the processor, so a change there is marked for the processor as
    // well as for the module.
    if (tm == 0 && r != VexaShm::Load(master->procRunStates[tp])) {
        VexaShm::Store(master->procRunStates[tp], r);
        MarkStateChange(tp);
    }
    VexaProcessorCatalog* tpc = ProcCtlg(tp);
    if (tpc && r != VexaShm::Load(tpc->moduleRunStates[tm])) {
        VexaShm::Store(tpc->moduleRunStates[tm], r);
        MarkStateChange(tp, tm);
    }
    return UploadHandled;
}

// A clock that jumped ahead is as often an instrument whose data stopped
// for a while (a cable out) as one that was reset: what it sends while its
// configuration is compared is kept, not lost, unless the comparison finds
// another configuration.
int VexaServer::HoldWhileComparing(const VexaPacket* pkt, unsigned char p, int bytes)
{
    const CompareState& cs = mCompare[p];
    QByteArray& held = mHeldData[p];
    const bool data = pkt->header.stream != 0 && pkt->header.stream != kVexaNoEntity;
    // A negative state means ConfigChanged has found another configuration, and what was held
    // goes. Otherwise data is appended up to 67108864 bytes: with 67108000 held, a 900-byte packet
    // is left out, though an 800-byte one still fits. Config packets are not kept, as the
    // comparison has already looked at them.
    if (cs.present && cs.state < 0)
        held.clear();
    else if (data && held.size() + bytes <= kHeldDataBytes)
        held.append(reinterpret_cast<const char*>(pkt), bytes);
    return UploadHeld;
}

void VexaServer::ReleaseHeld(unsigned char p, int mode, unsigned short port)
{
    QByteArray held;
    // The buffer is swapped out first because Upload may land in HoldWhileComparing, which appends
    // to or clears mHeldData[p] while this loop still points into the data.
    held.swap(mHeldData[p]);
    // Whole packets lie end to end, and each header gives the step to the next. Mode and port are
    // those of the packet that ended the comparison; they matter for config packets only, and none
    // are held.
    for (int at = 0; at + kVexaHeaderBytes <= held.size();) {
        auto* pkt = reinterpret_cast<VexaPacket*>(held.data() + at);
        at += VexaPacketBytes(&pkt->header);
        Upload(pkt, mode, port);
    }
}

void VexaServer::ResetProcessor(unsigned char p, quint32 time)
{
    VexaMasterCatalog* master = Master();
    VexaShm::Store(master->procClocks[p], 0u);
    StoreWallTime(master, p, QDateTime::currentMSecsSinceEpoch());
    if (mMetrics)
        mMetrics->CountProcReset(p);
    // A time this low means that the processor's clock started over, and its rings are reset. A
    // clock that jumped to a higher value leaves the rings and their contents alone.
    if (time >= kRingResetBelowTicks)
        return;
    const QList<quint8> modules = ModuleIDs(p);
    for (quint8 m : modules) {
        VexaModuleCatalog* mc = ModCtlg(p, m);
        if (!mc) {
            Log(VexaLogger::LOG_WARNING, QStringLiteral("NULL ModCtlg for pkt - proc[%1] mod[%2]").arg(p).arg(m),
                kUploadPlace);
            continue;
        }
        for (unsigned int i = 0; i < mc->streamCount; ++i) {
            if (VexaWriter* w = mc->RingEntry(i))
                w->Reset();
        }
    }
}

quint32* VexaServer::StreamHighs(unsigned char p, unsigned char m)
{
    // One block per module, made on first use: processor 2, module 3 has index 2 * 255 + 3 = 513.
    // The module number must stay below 255, or it would run into the next processor's blocks. The
    // server keeps ownership of what is returned.
    std::unique_ptr<quint32[]>& highs = mStreamHighs[size_t(p) * 255 + m];
    if (!highs) {
        highs.reset(new quint32[255]);
        std::memset(highs.get(), 0, 255 * sizeof(quint32));
    }
    return highs.get();
}

int VexaServer::StoreData(VexaPacket* pkt, unsigned char p, unsigned char m, unsigned char s, quint32 t,
                          VexaModuleCatalog* mc)
{
    // 7. Data of a discovered processor into its stream's ring.
    VexaMasterCatalog* master = Master();
    if (!VexaShm::Load(master->procDiscovered[p]))
        return UploadHandled;
    VexaWriter* e = mc->RingEntry(s - 1u);
    if (!e)
        return UploadHandled;
    int result = UploadHandled;
    quint64 n = 0;
    // Processor 1, module 2, stream 3 gives 0x01020300; the low byte stays 0.
    const quint32 guid = quint32(p) << 24 | quint32(m) << 16 | quint32(s) << 8;
    // The newest time (or counter) seen on the stream: a packet behind it
    // arrived out of order and says nothing about losses. The ring's own
    // latest time follows every packet written, reordered ones too.
    quint32& high = StreamHighs(p, m)[s - 1u];
    const bool written = VexaShm::Load(e->bytesWritten) != 0;
    const quint32 ticks = e->ticksPerPacket;
    if (ticks != 0) {
        // The first packet on a ring, and times soon after a clock has started over, have no
        // usable predecessor and are not checked for losses.
        if (written && t > kRingResetBelowTicks) {
            const quint32 d = t - high;
            if (d != ticks) {
                // Read as signed, the difference shows a late packet even across the wrap of the
                // 32-bit time. Late and repeated packets count as reordered, not as losses, and
                // are still written to the ring.
                if (d == 0 || qint32(d) < 0) {
                    mReordered.fetch_add(1, std::memory_order_relaxed);
                } else if (quint32(t - e->publishTime) > 2 * ticks) {
                    // With 10 ticks per packet, 100 as both newest time and publishTime, and 140
                    // arriving, d is 40 and n is 3: the packets for 110, 120 and 130. A gap ending
                    // within two periods of publishTime counts as a stream being enabled instead:
                    // with publishTime 125, 140 is only 15 ticks later.
                    n = d / ticks - 1;
                    if (n >= 1) {
                        if (mMetrics)
                            mMetrics->CountVexaDrop(guid, n);
                        result = UploadDropsCounted;
                    }
                } else if (mMetrics) {
                    mMetrics->CountStreamEnable(guid);
                }
            }
        }
        if (!written || qint32(t - high) > 0)
            high = t;
    } else {
        const quint16 q = pkt->header.size >= 3 ? ReadU16(reinterpret_cast<const unsigned char*>(pkt) + 10) : 0;
        const quint16 last = written ? quint16(high) : 0;
        // The step is taken modulo 65536, and one of 0x8000 or more means the packet is behind.
        // From 10 to 14 the step is 4, so 3 packets are missing; from 65535 to 2 it is 3, so 2 are
        // missing. After a last value of 0 no loss is counted.
        const quint16 step = quint16(q - last);
        if (written && step >= 0x8000u) {
            mReordered.fetch_add(1, std::memory_order_relaxed);
        } else {
            if (last != 0 && (last < q || last == 0xFFFFu) && step >= 2) {
                n = step - 1u;
                if (mMetrics)
                    mMetrics->CountVexaDrop(guid, n);
                result = UploadDropsCounted;
            }
            high = q;
        }
    }
    // Stream 1 of module 0 serves as the processor's heartbeat. A separate load and store is
    // enough as long as one thread does the counting.
    if (m == 0 && s == 1) {
        VexaShm::Store(master->heartbeatCounts[p], VexaShm::Load(master->heartbeatCounts[p]) + 1);
        VexaShm::Store(master->heartbeatTimes[p], t);
    }
    // The write comes after the checks, which need bytesWritten and publishTime as they were
    // before this packet.
    e->WritePacket(pkt);
    if (n)
        CountDrops(n);
    return result;
}

void VexaServer::CountDrops(quint64 n)
{
    mDroppedTotal.fetch_add(n, std::memory_order_relaxed);
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    // The span told is that of the drops counted, from the first of them.
    if (mDropCount == 0)
        mFirstDropMs = now;
    // Drops add up until the interval has passed since the last report. With an interval of 1000,
    // a report at 5000, 3 drops at 5200 and 2 at 6100, the call at 6100 logs 5 drops in the last
    // 900 msec and starts the count afresh. mDroppedTotal keeps running.
    mDropCount += qint64(n);
    if (mDropCount != 0 && now - mLastDropReport > mDropReportInterval) {
        VexaLogger::Log(int(gAppID), VexaLogger::LOG_ERROR,
                        QStringLiteral("Dropped [%1] vexa packets in the last [%2] msec")
                            .arg(mDropCount)
                            .arg(now - mFirstDropMs),
                        QLatin1String(kUploadPlace), false);
        mLastDropReport = now;
        mDropCount = 0;
    }
}

int VexaServer::UnknownEntity(const VexaPacket* pkt, unsigned char p, unsigned char m)
{
    // 9. Data of a source without catalogs is reported once for discovery.
    if (IsVexaConfigPacket(&pkt->header) || p == 0 || p == OperatorID())
        return UploadHandled;
    // The key picks one bit: processor 2, module 3 gives 513, which is bit 1 of byte 64. The
    // largest key, 255 * 255 + 255 = 65280, fits in 16 bits.
    const quint16 key = quint16(p * 255 + m);
    std::atomic<quint8>& cell = mUnknownBits[key / 8];
    const quint8 bit = quint8(1u << (key % 8));
    if (cell.load(std::memory_order_relaxed) & bit)
        return UploadHandled;
    VexaLogger::Log(int(gAppID), VexaLogger::LOG_CORE, QStringLiteral("Unknown data entity[%1][%2]").arg(p).arg(m),
                    QLatin1String(kUploadPlace), false);
    // The bit is set before the count rises, both with release order, so a thread that acquires
    // the new count finds the bit.
    cell.fetch_or(bit, std::memory_order_release);
    mUnknownDataEntityCnt.fetch_add(1, std::memory_order_release);
    return UploadHandled;
}

void VexaServer::HandleErrorMessage(const VexaConfigPacket* pkt, unsigned char p)
{
    const auto* record = reinterpret_cast<const VexaErrorMessage*>(&pkt->property);
    const int recordBytes = VexaPacketBytes(&pkt->header) - kVexaPropertyOffset;
    const QString uid = VexaErrWrapper::Uid(record, recordBytes, 0);
    if (uid.isEmpty()) {
        Log(VexaLogger::LOG_WARNING, QStringLiteral("Instrument error message too short from proc[%1]").arg(p),
            kUploadPlace);
        return;
    }
    if (HasVexaError(uid))
        return;
    const VexaErrWrapper err(record, recordBytes, p);
    // The uid is entered before the message is logged and emitted, so a repeat ends at the test
    // above and is not reported again while the entry exists.
    InsertVexaError(uid, err);
    VexaLogger::LogError(err.ToStr(this), QString());
    emit VexaErrMsg(err.Type(), err.Time(), p, err.Module(), err.Port(), err.Slot(), err.Msg());
}

// ---------------------------------------------------------------------------
// Rings by origin, property slots, counters

quint8 VexaServer::CacheConfigPacket(VexaConfigPacket* pkt, int mode, unsigned short port)
{
    VexaMasterCatalog* master = Master();
    if (!master || !pkt) {
        Log(VexaLogger::LOG_ERROR, tr("mMasterCatalog and/or pPkt was NULL!"), kCachePlace);
        return 1;
    }
    if (VexaPacketBytes(&pkt->header) < kVexaQueryBytes)
        return 1;
    const quint8 p = pkt->header.processor;
    const bool ack = IsAck(pkt, mode, port);
    int ring;
    // Processors 1 to 127 are treated as instruments, 0 and those from 128 up as applications.
    // Thus an acknowledgement from 200 goes to RingAppAcks, and one from 5 for a catalogued module
    // to RingInstrumentAcks. The module lookup pairs the target's processor with the header's
    // module.
    if (p == 0 || p >= 128) {
        ring = ack ? VexaMasterCatalog::RingAppAcks : VexaMasterCatalog::RingAppRequests;
    } else if (pkt->header.module == kVexaNoEntity || pkt->target.processor == kVexaNoEntity ||
               !ModCtlg(pkt->target.processor, pkt->header.module)) {
        ring = VexaMasterCatalog::RingUnknownModule;
    } else if (pkt->header.stream != 0) {
        Log(VexaLogger::LOG_WARNING, tr("Malformed VexaConfigPacket!"), kCachePlace);
        return 1;
    } else {
        ring = ack ? VexaMasterCatalog::RingInstrumentAcks : VexaMasterCatalog::RingInstrumentConfig;
    }
    master->RingEntry(ring)->WritePacket(pkt);
    return 0;
}

// Tells how many bytes may be written at a property without running into the next one. With
// offsets 1000 and 1064 the first holds 64 bytes; the last one, at 1160 in an area ending at 1200,
// holds 40. A result of 0 means no valid slot, and SetModuleProperty then refuses the packet.
quint32 VexaServer::SlotCapacity(const VexaModuleCatalog* mc, unsigned int id)
{
    const VexaPropertyIndexEntry* entry = mc ? mc->IndexEntry(id) : nullptr;
    if (!entry)
        return 0;
    const qint32 at = VexaShm::Load(entry->offset);
    if (at < 0 || quint32(at) < mc->packetAreaOffset)
        return 0;
    // Packets are packed in id order: the slot ends where the next stored
    // packet starts, or with the packet area.
    quint64 end = quint64(mc->packetAreaOffset) + mc->packetAreaSize;
    for (unsigned int next = id + 1; next < mc->propCount; ++next) {
        const VexaPropertyIndexEntry* e = mc->IndexEntry(next);
        if (!e)
            break;
        const qint32 o = VexaShm::Load(e->offset);
        if (o > at) {
            end = qMin<quint64>(end, quint64(o));
            break;
        }
    }
    end = qMin<quint64>(end, mc->dataSize);
    if (end <= quint64(at))
        return 0;
    return quint32(qMin<quint64>(end - quint64(at), quint64(kVexaMaxPacketBytes)));
}

quint8 VexaServer::SetModuleProperty(VexaConfigPacket* pkt)
{
    if (!pkt || VexaPacketBytes(&pkt->header) < kVexaQueryBytes)
        return 1;
    const quint8 p = pkt->target.processor;
    const quint8 m = pkt->header.module;
    if (p == kVexaNoEntity || !ProcCtlg(p)) {
        qDebug().nospace() << "ERROR:" << kSetPropPlace << " -> processor [" << pkt->header.processor
                           << "] does not exist";
        return 1;
    }
    VexaModuleCatalog* mc = ModCtlg(p, m);
    if (!mc) {
        qDebug().nospace() << "ERROR: " << kSetPropPlace << " -> no information for module [" << m
                           << "] in processor [" << p << "].";
        return 1;
    }
    const quint16 id = pkt->target.propId;
    VexaPropertyIndexEntry* entry = mc->IndexEntry(id);
    VexaConfigPacket* stored = mc->PacketSHMEM(id);
    const quint32 bytes = quint32(VexaPacketBytes(&pkt->header));
    QString text;
    quint32 code = 0;
    if (!entry || !stored) {
        code = ErrPropNotCatalogued;
        text = QStringLiteral("propertyID [%1] for module[%2] on processor[%3] does not exist!)").arg(id).arg(m).arg(p);
    } else if (bytes > SlotCapacity(mc, id)) {
        code = ErrPropTooLarge;
        text = QStringLiteral("Attempting to set property with packet of invalid size - property[%1] module[%2] "
                              "processor[%3]!)")
                   .arg(id)
                   .arg(m)
                   .arg(p);
    }
    if (code) {
        emit VexaServerError(code, text);
        qDebug().nospace() << "ERROR: " << kSetPropPlace << " -> \"" << text << "\"";
        return 1;
    }
    // Odd while the copy is under way; readers copy again later.
    const quint32 count = VexaShm::Load(entry->changeCount);
    // A count of 4 becomes 5 during the copy and 6 after it. The fence keeps the copy's writes
    // from becoming visible ahead of the odd count, and the release store keeps the even count
    // from becoming visible ahead of the copy. Loading and storing the count separately allows for
    // one writer at a time.
    VexaShm::Store(entry->changeCount, count + 1);
    std::atomic_thread_fence(std::memory_order_release);
    std::memcpy(stored, pkt, bytes);
    VexaShm::StoreRelease(entry->changeCount, count + 2);
    return 0;
}

void VexaServer::MarkPropChange(unsigned char p, unsigned char m, unsigned short)
{
    VexaMasterCatalog* master = Master();
    VexaProcessorCatalog* pc = ProcCtlg(p);
    if (!master || !pc || m == kVexaNoEntity)
        return;
    // Counters rise from the module up to the master, so a reader that starts from the master's
    // changeCounter and works its way down finds the lower ones already raised.
    Bump(pc->moduleChangeCounters[m]);
    Bump(pc->changeCounter);
    Bump(master->procChangeCounters[p]);
    Bump(master->changeCounter);
}

void VexaServer::MarkStateChange(unsigned char p, unsigned char m)
{
    VexaMasterCatalog* master = Master();
    if (!master)
        return;
    VexaProcessorCatalog* pc = p < 255 ? ProcCtlg(p) : nullptr;
    // Unlike the form that takes just a processor, this one leaves the master's procStateCounters
    // alone. Without a processor catalog the module part is skipped, and the master's counters
    // still rise.
    if (pc && m < 255) {
        Bump(pc->moduleStateCounters[m]);
        Bump(pc->moduleChangeCounters[m]);
        Bump(pc->stateChangeCounter);
        Bump(pc->changeCounter);
    }
    if (p < 255)
        Bump(master->procChangeCounters[p]);
    Bump(master->stateChangeCounter);
    Bump(master->changeCounter);
}

void VexaServer::MarkStateChange(unsigned char p)
{
    VexaMasterCatalog* master = Master();
    if (!master)
        return;
    VexaProcessorCatalog* pc = p < 255 ? ProcCtlg(p) : nullptr;
    if (pc) {
        // Index 0 stands for the processor itself, so its state change shows in module 0's
        // counters too.
        Bump(pc->moduleStateCounters[0]);
        Bump(pc->moduleChangeCounters[0]);
        Bump(pc->stateChangeCounter);
        Bump(pc->changeCounter);
    }
    if (p < 255) {
        Bump(master->procStateCounters[p]);
        Bump(master->procChangeCounters[p]);
    }
    Bump(master->stateChangeCounter);
    Bump(master->changeCounter);
}

// ---------------------------------------------------------------------------
// Queries

bool VexaServer::SendQuery(unsigned char p, unsigned char m, unsigned short id)
{
    quint8 buf[kVexaQueryBytes];
    return SendConfigReq(reinterpret_cast<const VexaConfigPacket*>(VexaEntityManager::QueryPkt(p, m, id, buf)),
                         Vexa::AddressModeAsIs);
}

bool VexaServer::QueryProcDesc(unsigned char p)
{
    // The low 16 bits of the guid are the property id: 0x0100002A asks module 0 for property 42. A
    // guid of 0 means there is no descriptor to ask for, and nothing is sent.
    const quint32 guid = ProcDescriptorGUID(p);
    if (!guid)
        return false;
    return SendQuery(p, 0, quint16(guid & 0xFFFFu));
}

bool VexaServer::QueryModuleDesc(unsigned char p, unsigned char m)
{
    return SendQuery(p, m, 0);
}

bool VexaServer::QueryAllProps(unsigned char p, unsigned char m)
{
    return SendQuery(p, m, kVexaAllPropertiesId);
}

// ---------------------------------------------------------------------------
// Configuration comparison

bool VexaServer::ConfigCompareComplete(VexaPacket* pkt, int mode, unsigned short port)
{
    // Works in stages over many calls, with cs.state as the stage: 0 waits for the processor
    // descriptor, a positive value is the number of module descriptors that must match, and a
    // negative one means the configuration differs. Returns true when all have matched or there is
    // nothing to compare with; Upload holds the packet on false.
    if (!pkt)
        return false;
    const quint8 p = pkt->header.processor;
    if (p < 1 || p > 127)
        return true;
    const VexaProcessorDesc* pd = ProcDescriptorSHMEM(p);
    if (!pd)
        return true;
    CompareState& cs = mCompare[p];
    if (cs.present && cs.state < 0)
        return false;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const bool expecting = cs.present && cs.state > 0;
    const auto* cfg = reinterpret_cast<const VexaConfigPacket*>(pkt);
    const bool property = IsVexaConfigPacket(&pkt->header) && VexaPacketBytes(&pkt->header) >= kVexaMinPropertyBytes;
    const bool ack = property && IsAck(cfg, mode, port);
    const bool procDescAnswer = ack && cfg->property.type == Vexa::TypeProcessorDesc;
    const bool modDescAnswer = ack && cfg->property.type == Vexa::TypeModuleDesc;

    if (!expecting && !procDescAnswer) {
        // The time of the last request keeps the query from going out again with each packet; it
        // is repeated only after kRequeryMsec without an answer.
        if (!cs.present || cs.procDescReq == 0 || now - cs.procDescReq >= kRequeryMsec) {
            QueryProcDesc(p);
            cs.present = true;
            cs.state = 0;
            cs.procDescReq = now;
        }
        return false;
    }
    if (!expecting) {
        if (VexaPacketBytes(&pkt->header) < Vexa::MinPacketBytes(Vexa::TypeProcessorDesc) ||
            reinterpret_cast<const VexaProcessorDesc*>(&cfg->property)->activeModules != pd->activeModules) {
            ConfigChanged(p, cs);
            return false;
        }
        const int n = pd->activeModules;
        // One query with kVexaNoEntity as module asks for the module descriptors. Noting the time
        // for each module holds back the single queries until kRequeryMsec has passed. With 3
        // active modules, state becomes 4, for modules 0 to 3.
        SendQuery(p, kVexaNoEntity, 0);
        cs.present = true;
        for (int m = 0; m <= n && m < 256; ++m)
            cs.modDescReq[m] = now;
        cs.state = qMin(n, 254) + 1;
        return CompletionTest(p, cs);
    }
    if (modDescAnswer) {
        const quint8 m = pkt->header.module;
        const VexaModuleDesc* md = ModuleDescSHMEM(p, m);
        const auto* got = reinterpret_cast<const VexaModuleDesc*>(&cfg->property);
        const int labelAt = int(offsetof(VexaModuleDesc, moduleLabel)) + kVexaPropertyOffset;
        // Type, property count and label stand for the whole module. Property values are not
        // compared, which is why CompletionTest asks for them all afterwards.
        if (!md || VexaPacketBytes(&pkt->header) < Vexa::MinPacketBytes(Vexa::TypeModuleDesc) ||
            got->moduleTypeId != md->moduleTypeId || got->totalPropCount != md->totalPropCount ||
            PktText(cfg, labelAt, kVexaLabelLen) !=
                PktText(ModuleDescPktSHMEM(p, m), labelAt, kVexaLabelLen)) {
            ConfigChanged(p, cs);
            return false;
        }
        // A descriptor may arrive more than once; counting it just the first time keeps
        // matchedCount comparable with state.
        if (!cs.matched[m]) {
            cs.matched[m] = true;
            ++cs.matchedCount;
        }
        return CompletionTest(p, cs);
    }
    if (ack)
        return CompletionTest(p, cs);
    // No acknowledgement: ask again for the descriptors still missing.
    if (now - cs.lastRequery >= kCompareRequeryStepMsec) {
        cs.lastRequery = now;
        for (int m = 0; m < cs.state && m < 256; ++m) {
            if (cs.matched[m] || (cs.modDescReq[m] != 0 && now - cs.modDescReq[m] < kRequeryMsec))
                continue;
            QueryModuleDesc(p, quint8(m));
            cs.modDescReq[m] = now;
        }
    }
    return false;
}

bool VexaServer::CompletionTest(unsigned char p, CompareState& cs)
{
    if (cs.matchedCount != cs.state)
        return false;
    for (int m = 0; m < 256; ++m) {
        // The answers come back as acknowledgements, and Upload writes them into the property
        // slots of running modules.
        if (cs.matched[m])
            QueryAllProps(p, quint8(m));
    }
    // A fresh state lets the next clock jump begin a comparison from the start.
    cs = CompareState();
    return true;
}

void VexaServer::ConfigChanged(unsigned char p, CompareState& cs)
{
    // The state is set before the signal and StopNetwork, so for a packet handled after that
    // ConfigCompareComplete returns false without further queries, and HoldWhileComparing clears
    // what was held.
    cs.present = true;
    cs.state = -1;
    emit HardwareChanged(p);
    Log(VexaLogger::LOG_WARNING, QStringLiteral("Instrument config changed. Stopping Network..."), kComparePlace);
    StopNetwork();
}

void VexaServer::NoteSignalEnable(const VexaConfigPacket* pkt, quint32 time)
{
    // A Bool that is no signal's on/off property finds no stream, and the
    // writer then does nothing.
    quint8 stream = 0;
    const VexaConfigPacket* desc = StreamDescPktFromSignalEnabledPropertySHMEM(pkt, &stream);
    // The time passed on is that of the acknowledgement packet, so the writer dates the change on
    // the processor's clock, the one its data packets use.
    UpdateStreamWriter(desc, stream, time);
}
