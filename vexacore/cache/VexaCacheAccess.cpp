// VexaCache: construction, processors and modules, states and clocks, and
// property access under the change-counter rule. (Segments and the registry
// are in VexaCache.cpp, descriptor navigation in VexaCacheNavigation.cpp.)
#include "VexaCache.h"

#include "VexaEntityCtlgsSHMEM.h"
#include "VexaEntityQSharedMems.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaMasterCatalog.h"
#include "VexaModuleCatalog.h"
#include "VexaProcessorCatalog.h"
#include "VexaProp.h"
#include "VexaPropertyWrapperFactory.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QMutexLocker>
#include <QThread>

#include <atomic>
#include <cstddef>
#include <cstring>
#include <limits>

// Answers questions about processors, modules and properties from catalogs that a server keeps in
// shared memory and may rewrite while this process reads them. A lookup goes from the table of a
// processor to the catalog of a module and then to the index entry and packet of a property;
// packet 0 of a module leads to its property blocks, and these to the channel and processor
// descriptors. Methods ending in SHMEM return pointers into that live memory, while PropPkt, Prop,
// SettledPropPkt and PropWrapper work on a copy accepted only if its change counter held still.
// States and clocks come straight from the master catalog. The error list and the LOCAL
// descriptors belong to this process and have their own mutexes.
bool VexaCache::IgnoreInstSwVer = false;

namespace {

// A processor counts as online while its last clock update is less than this many milliseconds
// old.
constexpr int kOnlineMsec = 500;

// Packs processor, module and property id into one number, 8, 8 and 16 bits from the top.
// Processor 1, module 34, id 0x105 gives 0x01220105. The id is masked so that a larger value
// cannot spill into the module byte.
quint32 ProcGuidOf(unsigned char p, unsigned char m, unsigned int id)
{
    return quint32(p) << 24 | quint32(m) << 16 | (id & 0xFFFFu);
}

// A catalog field that the server may change at any moment: read once.
template <typename T> T LoadField(const T& field)
{
    return VexaShm::Load(field);
}

// An 8-byte field that the server writes while this process reads it; the
// catalog keeps such fields 8-byte aligned, so one load never tears.
qint64 LoadI64(const unsigned char* at)
{
    return __atomic_load_n(reinterpret_cast<const qint64*>(at), __ATOMIC_RELAXED);
}

} // namespace

// ---------------------------------------------------------------------------
// Construction and identity

VexaCache::VexaCache(QString prefix, unsigned char appId, QObject* parent)
    : QObject(parent), mAppID(appId), mPrefix(prefix), mMasterKey(MasterShmemKEY(prefix))
{
    // Relaxed stores are enough here because no other thread can know the object before its
    // constructor has finished.
    for (auto& t : mCtlgs)
        t.store(nullptr, std::memory_order_relaxed);
    for (auto& s : mQSharedMems)
        s = nullptr;
    VexaLogger::Log(mAppID, VexaLogger::LOG_CORE,
                    QStringLiteral("VexaCache ID[%1] starting...").arg(unsigned(appId)),
                    QStringLiteral("VexaCache::VexaCache(QString, quint8, QObject *)"), false);
}

// Tears down in a fixed order: the master pointer is cleared before its segment is detached, and
// the table slots are emptied before the processor segments are deleted, so a slot never leads to
// memory that has gone. The tables themselves are freed last, from the local array that took them
// over.
VexaCache::~VexaCache()
{
    SetMaster(nullptr);
    if (mMasterQSharedMem) {
        DetachShmem(mMasterQSharedMem);
        delete mMasterQSharedMem;
        mMasterQSharedMem = nullptr;
    }
    // Addresses go before their segments.
    VexaEntityCtlgsSHMEM* tables[255];
    // The exchange empties the slot and hands the table to this function in one step, so the
    // delete loop below owns what it frees.
    for (int p = 0; p < 255; ++p)
        tables[p] = mCtlgs[p].exchange(nullptr, std::memory_order_acq_rel);
    for (auto& s : mQSharedMems) {
        delete s;
        s = nullptr;
    }
    for (VexaEntityCtlgsSHMEM* t : tables)
        delete t;
}

quint64 VexaCache::ServerHeartbeatSHMEM() const
{
    const VexaMasterCatalog* master = Master();
    if (!master)
        return 0;
    // u64 on a 4-byte boundary: copied out; the barrier makes every poll
    // read the segment again.
    quint64 h;
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(&h, reinterpret_cast<const unsigned char*>(master) + offsetof(VexaMasterCatalog, serverHeartbeat),
                sizeof h);
    return h;
}

unsigned char VexaCache::OperatorID() const
{
    const VexaMasterCatalog* master = Master();
    return master ? LoadField(master->operatorId) : 0;
}

// Callable without an object, so it logs under the global application id and not under mAppID.
void VexaCache::RLog(int level, QString msg, QString method)
{
    VexaLogger::Log(int(gAppID), level, msg, method, false);
}

void VexaCache::RLog(int level, QString msg)
{
    RLog(level, msg, QString());
}

// Indexes count packets lying back to back in buffer by property id. The values point into buffer,
// so it must outlive the hash and must really hold that many packets. If an id occurs twice, the
// later packet replaces the earlier one.
QHash<quint16, VexaConfigPacket*> VexaCache::PropsInHash(unsigned char* buffer, int count)
{
    QHash<quint16, VexaConfigPacket*> hash;
    if (!buffer) {
        RLog(VexaLogger::LOG_ERROR, QStringLiteral("Invalid data pointer (NULL)"),
             QStringLiteral("QHash<quint16, VexaConfigPacket *> VexaCache::PropsInHash(quint8 *, int)"));
        return hash;
    }
    unsigned char* at = buffer;
    for (int i = 0; i < count; ++i) {
        auto* pkt = reinterpret_cast<VexaConfigPacket*>(at);
        hash.insert(pkt->target.propId, pkt);
        // Packets differ in length, so the next one is found from the size in this header.
        at += VexaPacketBytes(&pkt->header);
    }
    return hash;
}

int VexaCache::VexaErrorCnt() const
{
    QMutexLocker lock(&mErrorsMutex);
    return mErrors.size();
}

// Returns a snapshot: errors inserted after the lock is released do not show up in it.
QMultiHash<QString, VexaErrWrapper> VexaCache::VexaErrors() const
{
    QMutexLocker lock(&mErrorsMutex);
    return mErrors;
}

bool VexaCache::HasVexaError(const QString& uid) const
{
    QMutexLocker lock(&mErrorsMutex);
    return mErrors.contains(uid);
}

void VexaCache::InsertVexaError(const QString& uid, const VexaErrWrapper& err)
{
    QMutexLocker lock(&mErrorsMutex);
    // The container is a multi-hash, so a second error for the same uid is added beside the first
    // and does not replace it.
    mErrors.insert(uid, err);
}

// Keeps a private copy of the whole packet, header included, so pkt need not live longer than the
// call. A later call for the same processor replaces the copy. The bytes are copied before the
// lock is taken, which keeps the locked part short.
void VexaCache::StoreProcDescLOCAL(unsigned char p, const VexaConfigPacket* pkt)
{
    if (!pkt)
        return;
    const QByteArray copy(reinterpret_cast<const char*>(pkt), VexaPacketBytes(&pkt->header));
    QMutexLocker lock(&mLocalProcDescsMutex);
    mLocalProcDescs.insert(p, copy);
}

void VexaCache::StoreModDescLOCAL(unsigned char p, unsigned char m, const VexaConfigPacket* pkt)
{
    if (!pkt)
        return;
    const QByteArray copy(reinterpret_cast<const char*>(pkt), VexaPacketBytes(&pkt->header));
    QMutexLocker lock(&mLocalModDescsMutex);
    // Processor and module share one 16-bit key: processor 2, module 5 gives 0x0205, so no two
    // pairs collide.
    mLocalModDescs.insert(quint16(p << 8 | m), copy);
}

// Copies the stored packet at its full stored size, so out must have room for all of it and not
// just for its header. On false, out is left untouched.
bool VexaCache::ProcDescLOCAL(unsigned char p, VexaConfigPacket* out) const
{
    if (!out)
        return false;
    QMutexLocker lock(&mLocalProcDescsMutex);
    auto it = mLocalProcDescs.constFind(p);
    if (it == mLocalProcDescs.constEnd() || it->isEmpty())
        return false;
    std::memcpy(out, it->constData(), size_t(it->size()));
    return true;
}

bool VexaCache::ModDescLOCAL(unsigned char p, unsigned char m, VexaConfigPacket* out) const
{
    if (!out)
        return false;
    QMutexLocker lock(&mLocalModDescsMutex);
    auto it = mLocalModDescs.constFind(quint16(p << 8 | m));
    if (it == mLocalModDescs.constEnd() || it->isEmpty())
        return false;
    std::memcpy(out, it->constData(), size_t(it->size()));
    return true;
}

// ---------------------------------------------------------------------------
// Shared helpers of the lookups

VexaProcessorCatalog* VexaCache::ProcCtlg(unsigned char p) const
{
    VexaEntityCtlgsSHMEM* t = Ctlgs(p);
    return t ? t->Proc() : nullptr;
}

// Module ids run from 0 to 254. The value 255 is refused here, before it can be used as an index
// into the table.
VexaModuleCatalog* VexaCache::ModCtlg(unsigned char p, unsigned char m) const
{
    if (m >= 255)
        return nullptr;
    VexaEntityCtlgsSHMEM* t = Ctlgs(p);
    return t ? t->Module(m) : nullptr;
}

// Returns the stored packet only if it is long enough and of the wanted type, so a caller may cast
// its property afterwards. Type 0 accepts any type. A negative minBytes selects the minimum for
// the type, or the smallest property size when the type is 0. The pointer is live: the server can
// still change what it points to.
const VexaConfigPacket* VexaCache::StoredPkt(const VexaModuleCatalog* mc, unsigned int id,
                                             unsigned char type, int minBytes)
{
    if (!mc)
        return nullptr;
    const VexaConfigPacket* pkt = mc->PacketSHMEM(id);
    if (!pkt)
        return nullptr;
    if (minBytes < 0)
        minBytes = type ? Vexa::MinPacketBytes(type) : kVexaMinPropertyBytes;
    // The length comes first, because the type may be read only once the packet is known to reach
    // that far.
    if (VexaPacketBytes(&pkt->header) < minBytes)
        return nullptr;
    if (type && pkt->property.type != type)
        return nullptr;
    return pkt;
}

// The module descriptor is property 0 of its module, and it is the starting point for finding the
// blocks.
const VexaModuleDesc* VexaCache::ModDesc(const VexaModuleCatalog* mc)
{
    const VexaConfigPacket* pkt = StoredPkt(mc, 0, Vexa::TypeModuleDesc);
    return pkt ? reinterpret_cast<const VexaModuleDesc*>(&pkt->property) : nullptr;
}

// Finds the block descriptor that tells where properties of the given type start and how many
// there are. Block descriptors follow the module descriptor, at ids 1 to blockCount. The first
// match wins, and null means there is no such block.
const VexaPropertyBlockDesc* VexaCache::BlockByType(const VexaModuleCatalog* mc, unsigned char type)
{
    const VexaModuleDesc* md = ModDesc(mc);
    if (!md)
        return nullptr;
    const unsigned int blocks = md->blockCount;
    // The second bound keeps the walk inside the catalog even if blockCount is larger than the
    // number of properties. With blockCount 6 and propCount 4 only ids 1 to 3 are visited.
    for (unsigned int id = 1; id <= blocks && id < mc->propCount; ++id) {
        const VexaConfigPacket* pkt = StoredPkt(mc, id, Vexa::TypePropertyBlockDesc);
        if (!pkt)
            continue;
        const auto* block = reinterpret_cast<const VexaPropertyBlockDesc*>(&pkt->property);
        if (block->propType == type)
            return block;
    }
    return nullptr;
}

// Makes one attempt at a consistent copy, using the entry's change counter, which is odd during a
// rewrite. On false the buffer may already hold a mixture of old and new bytes and must not be
// used. It needs room for the largest packet, since the size is known only from the packet itself.
bool VexaCache::CopyPkt(const VexaModuleCatalog* mc, unsigned int id, unsigned char* buffer)
{
    if (!mc || !buffer)
        return false;
    const VexaPropertyIndexEntry* entry = mc->IndexEntry(id);
    if (!entry)
        return false;
    // The acquire load keeps the reads of the packet from moving ahead of this one. Otherwise
    // bytes from before the counter check could slip into the copy.
    const quint32 before = VexaShm::LoadAcquire(entry->changeCount);
    if (before & 1u)
        return false;  // the server is rewriting it
    const VexaConfigPacket* pkt = mc->PacketSHMEM(id);
    if (!pkt)
        return false;
    const int bytes = VexaPacketBytes(&pkt->header);
    if (bytes <= 0)
        return false;
    std::memcpy(buffer, pkt, size_t(bytes));
    // Seqlock read side: the copy is done before the counter is read again.
    std::atomic_thread_fence(std::memory_order_acquire);
    // Any movement rejects the copy: if the counter was 6 before, then 7 means a rewrite has begun
    // and 8 that one has come and gone.
    return VexaShm::Load(entry->changeCount) == before;
}

// Reads a fixed-width text field that may lack a closing zero. packetOffset counts from the start
// of the packet, not of the property. The length is capped by both the field and the packet: a
// field of 64 bytes that starts 20 bytes before the packet's end yields at most 20 characters.
QString VexaCache::PktText(const VexaConfigPacket* pkt, int packetOffset, int width)
{
    if (!pkt)
        return QString();
    const int room = VexaPacketBytes(&pkt->header) - packetOffset;
    if (room <= 0)
        return QString();
    const char* text = reinterpret_cast<const char*>(pkt) + packetOffset;
    const unsigned int n = Vexa::strnlen(text, unsigned(qMin(width, room)));
    return QString::fromLatin1(text, int(n));
}

// ---------------------------------------------------------------------------
// Processors and modules

bool VexaCache::EntityExists(unsigned char p) const
{
    return ProcCtlg(p) != nullptr;
}

bool VexaCache::EntityExists(unsigned char p, unsigned char m) const
{
    return ModCtlg(p, m) != nullptr;
}

// Checks only that the id lies within the catalog's range. A true result does not promise that a
// packet is stored there.
bool VexaCache::EntityExists(unsigned char p, unsigned char m, unsigned short id) const
{
    const VexaModuleCatalog* mc = ModCtlg(p, m);
    return mc && id < mc->propCount;
}

// Asks only for the processor's table, whereas EntityExists(p) also wants the processor catalog
// inside it.
bool VexaCache::ProcExists(unsigned int guid) const
{
    return Ctlgs(quint8(guid >> 24)) != nullptr;
}

bool VexaCache::ModuleExists(unsigned int guid) const
{
    return ModCtlg(quint8(guid >> 24), quint8(guid >> 16)) != nullptr;
}

bool VexaCache::ModuleExistsSomewhere(unsigned char m) const
{
    const QList<quint8> procs = ProcIDs();
    for (quint8 p : procs) {
        if (ModCtlg(p, m))
            return true;
    }
    return false;
}

// Lists processors by the server's discovery flags. ProcCount counts the tables this process
// holds, so the two can differ for a while.
QList<quint8> VexaCache::ProcIDs() const
{
    QList<quint8> ids;
    const VexaMasterCatalog* master = Master();
    if (!master)
        return ids;
    for (int p = 0; p < 255; ++p) {
        if (LoadField(master->procDiscovered[p]))
            ids.append(quint8(p));
    }
    return ids;
}

int VexaCache::ProcCount() const
{
    int n = 0;
    for (int p = 0; p < 255; ++p) {
        if (Ctlgs(quint8(p)))
            ++n;
    }
    return n;
}

int VexaCache::ProcsRunningCount() const
{
    const VexaMasterCatalog* master = Master();
    if (!master)
        return 0;
    int n = 0;
    for (int p = 0; p < 255; ++p) {
        if (LoadField(master->procRunStates[p]) == Vexa::RunStateRunning)
            ++n;
    }
    return n;
}

// True only if there is at least one table and the server has flagged each processor that has one.
// With tables for 1 and 2 and only 1 flagged the answer is false, and so it is with no tables.
bool VexaCache::ProcsFullyDiscovered() const
{
    bool seen = false;
    for (int p = 0; p < 255; ++p) {
        if (!Ctlgs(quint8(p)))
            continue;
        if (!ProcIsDiscoverd(quint8(p)))
            return false;
        seen = true;
    }
    return seen;
}

unsigned char VexaCache::ProcIsDiscoverd(unsigned char p) const
{
    const VexaMasterCatalog* master = Master();
    return (master && p < 255) ? LoadField(master->procDiscovered[p]) : 0;
}

QList<quint8> VexaCache::ModuleIDs(unsigned char p) const
{
    QList<quint8> ids;
    VexaEntityCtlgsSHMEM* t = Ctlgs(p);
    if (!t || !t->Proc())
        return ids;
    for (int m = 0; m < 255; ++m) {
        if (t->Module(m))
            ids.append(quint8(m));
    }
    return ids;
}

int VexaCache::ModuleCount(unsigned char p) const
{
    VexaEntityCtlgsSHMEM* t = Ctlgs(p);
    if (!t)
        return 0;
    int n = 0;
    for (int m = 0; m < 255; ++m) {
        if (t->Module(m))
            ++n;
    }
    return n;
}

// Returns 0xFFFFFFFF while the number is unknown, which includes the moment when the descriptor is
// being rewritten, because PropPkt tries only once. Otherwise it is activeModules plus one, so 3
// gives 4. Compare with the sentinel before using it as a count.
quint32 VexaCache::ModuleCountExpected(unsigned char p) const
{
    const quint32 guid = ProcDescriptorGUID(p);
    if (!guid)
        return 0xFFFFFFFFu;
    unsigned char buf[kVexaMaxPacketBytes];
    if (!PropPkt(guid, buf))
        return 0xFFFFFFFFu;
    const auto* pkt = reinterpret_cast<const VexaConfigPacket*>(buf);
    // PropPkt does not check what it copied, so the length must be confirmed before activeModules
    // is read.
    if (VexaPacketBytes(&pkt->header) < Vexa::MinPacketBytes(Vexa::TypeProcessorDesc))
        return 0xFFFFFFFFu;
    return quint32(reinterpret_cast<const VexaProcessorDesc*>(&pkt->property)->activeModules) + 1;
}

// ---------------------------------------------------------------------------
// States, clocks and versions

unsigned char VexaCache::ProcRunState(unsigned char p) const
{
    const VexaMasterCatalog* master = Master();
    return (master && p < 255) ? LoadField(master->procRunStates[p]) : 0;
}

bool VexaCache::ProcIsRunning(unsigned char p) const
{
    return ProcRunState(p) == Vexa::RunStateRunning;
}

unsigned char VexaCache::ModuleRunState(unsigned char p, unsigned char m) const
{
    const VexaProcessorCatalog* pc = ProcCtlg(p);
    return (pc && m < 255) ? LoadField(pc->moduleRunStates[m]) : 0;
}

quint32 VexaCache::ProcClock(unsigned char p) const
{
    const VexaMasterCatalog* master = Master();
    return (master && p < 255) ? LoadField(master->procClocks[p]) : 0;
}

quint32 VexaCache::StreamBufferTimeMs() const
{
    const VexaMasterCatalog* master = Master();
    return master ? LoadField(master->streamBufferTimeMs) : 0;
}

// Age of the processor's last clock update, in milliseconds of this machine's wall clock. Without
// a master or for id 255 it is the largest possible value, so such a processor is offline and not
// online. An update time ahead of the local clock gives a negative age, which counts as online.
qint64 VexaCache::ProcSilenceMsec(unsigned char p) const
{
    const VexaMasterCatalog* master = Master();
    if (!master || p >= 255)
        return std::numeric_limits<qint64>::max();
    const qint64 wall = LoadI64(reinterpret_cast<const unsigned char*>(master) +
                                offsetof(VexaMasterCatalog, procClockWallTimes) + 8u * p);
    return QDateTime::currentMSecsSinceEpoch() - wall;
}

bool VexaCache::ProcIsOnline(unsigned char p) const
{
    return ProcSilenceMsec(p) < kOnlineMsec;
}

// Not the plain opposite of ProcIsOnline. With an outage limit of 2000 ms, a processor silent for
// 1200 ms is neither online nor offline.
bool VexaCache::ProcIsOffline(unsigned char p) const
{
    return ProcSilenceMsec(p) > OutageMsec();
}

// The outage limit follows the length of the stream buffer, with the default standing in while the
// master is absent or reports 0.
qint64 VexaCache::OutageMsec() const
{
    const quint32 ringMs = StreamBufferTimeMs();
    return ringMs != 0 ? qint64(ringMs) : qint64(VexaMasterCatalog::DefaultStreamBufferMs);
}

quint32 VexaCache::ProcHeartBeatCnt(unsigned char p) const
{
    const VexaMasterCatalog* master = Master();
    return (master && p < 255) ? LoadField(master->heartbeatCounts[p]) : 0;
}

quint32 VexaCache::ProcHeartBeatTime(unsigned char p) const
{
    const VexaMasterCatalog* master = Master();
    return (master && p < 255) ? LoadField(master->heartbeatTimes[p]) : 0;
}

// The version is taken from module 0 of the processor, so only the top byte of guid matters. The
// field's offset is relative to the property, hence the added kVexaPropertyOffset.
QString VexaCache::ProcSwVer(unsigned int guid) const
{
    const VexaConfigPacket* pkt = StoredPkt(ModCtlg(quint8(guid >> 24), 0), 0, Vexa::TypeModuleDesc);
    return PktText(pkt, int(offsetof(VexaModuleDesc, softwareVersion)) + kVexaPropertyOffset,
                   kVexaVersionLen);
}

bool VexaCache::ProcSwIsOk(unsigned int guid) const
{
    if (IgnoreInstSwVer)
        return true;
    const QString version = ProcSwVer(guid);
    if (version.isEmpty())
        return false;
    const QStringList parts = version.split(QLatin1Char('.'), Qt::KeepEmptyParts);
    if (parts.size() < 3)
        return false;
    bool ok = false;
    const int major = parts[0].toInt(&ok, 10);
    if (!ok || major != 1)
        return false;
    const int minor = parts[1].toInt(&ok, 10);
    return (ok ? minor : 0) == 14;
}

bool VexaCache::ProcSynkOk(unsigned char p) const
{
    const VexaProcessorDesc* pd = ProcDescriptorSHMEM(p);
    return pd && pd->syncRole != Vexa::SyncSolo && pd->syncErrors < 8;
}

// A descriptor that cannot be found is reported as an error, so true does not always mean that the
// flag is set.
bool VexaCache::ProcHasHwErr(unsigned char p) const
{
    const VexaProcessorDesc* pd = ProcDescriptorSHMEM(p);
    return !pd || (pd->header.flags & Vexa::FlagHardwareError);
}

// ---------------------------------------------------------------------------
// Descriptors

quint32 VexaCache::ProcDescriptorGUID(unsigned char p) const
{
    const VexaPropertyBlockDesc* block = BlockByType(ModCtlg(p, 0), Vexa::TypeProcessorDesc);
    if (!block)
        return 0;
    return ProcGuidOf(p, 0, block->firstProp);
}

const VexaProcessorDesc* VexaCache::ProcDescriptorSHMEM(unsigned char p) const
{
    const quint32 guid = ProcDescriptorGUID(p);
    if (!guid)
        return nullptr;
    const VexaConfigPacket* pkt = StoredPkt(ModCtlg(p, 0), guid & 0xFFFFu, Vexa::TypeProcessorDesc);
    return pkt ? reinterpret_cast<const VexaProcessorDesc*>(&pkt->property) : nullptr;
}

const VexaModuleDesc* VexaCache::ModuleDescSHMEM(unsigned char p, unsigned char m) const
{
    return ModDesc(ModCtlg(p, m));
}

const VexaPropertyBlockDesc* VexaCache::PropBlockByTypeSHMEM(unsigned char p, unsigned char m,
                                                             unsigned char type) const
{
    return BlockByType(ModCtlg(p, m), type);
}

// Builds the GUIDs from the block's range alone: first 10 and count 3 give ids 10, 11 and 12. It
// does not look whether packets are stored there, so check each one when reading it.
QList<quint32> VexaCache::PhysChanPropGUIDs(unsigned char p, unsigned char m) const
{
    QList<quint32> guids;
    const VexaPropertyBlockDesc* block = BlockByType(ModCtlg(p, m), Vexa::TypePhysicalChannelDesc);
    if (!block)
        return guids;
    const unsigned int first = block->firstProp;
    const unsigned int count = block->propCount;
    for (unsigned int i = 0; i < count; ++i)
        guids.append(ProcGuidOf(p, m, first + i));
    return guids;
}

// ---------------------------------------------------------------------------
// Properties

const VexaPropertyIndexEntry* VexaCache::PropCtlg(unsigned char p, unsigned char m,
                                                  unsigned short id) const
{
    const VexaModuleCatalog* mc = ModCtlg(p, m);
    return mc ? mc->IndexEntry(id) : nullptr;
}

const VexaPropertyIndexEntry* VexaCache::PropCtlg(unsigned int guid) const
{
    // Undoes the packing of ProcGuidOf: 0x01220105 splits into processor 1, module 34 and id
    // 0x105. The narrowing casts drop the higher bits.
    return PropCtlg(quint8(guid >> 24), quint8(guid >> 16), quint16(guid));
}

// Returns the live packet without looking at its change counter or type. Fields read through it
// one after another may come from different rewrites; use PropPkt or SettledPropPkt where they
// must agree.
const VexaConfigPacket* VexaCache::PropPktSHMEM(unsigned char p, unsigned char m,
                                                unsigned short id) const
{
    const QString where =
        QStringLiteral("const VexaConfigPacket *VexaCache::PropPktSHMEM(quint8, quint8, quint16) const");
    if (!ProcCtlg(p)) {
        RLog(VexaLogger::LOG_WARNING, QStringLiteral("processor [%1] does not exist!").arg(p), where);
        return nullptr;
    }
    const VexaModuleCatalog* mc = ModCtlg(p, m);
    if (!mc) {
        RLog(VexaLogger::LOG_WARNING,
             QStringLiteral("module [%1] in processor [%2] does not exist!").arg(m).arg(p), where);
        return nullptr;
    }
    return mc->PacketSHMEM(id);
}

const VexaConfigPacket* VexaCache::PropPktSHMEM(unsigned int guid) const
{
    return PropPktSHMEM(quint8(guid >> 24), quint8(guid >> 16), quint16(guid));
}

const VexaPropertyHeader* VexaCache::PropSHMEM(unsigned char p, unsigned char m,
                                               unsigned short id) const
{
    const VexaConfigPacket* pkt = PropPktSHMEM(p, m, id);
    return pkt ? &pkt->property : nullptr;
}

const VexaPropertyHeader* VexaCache::PropSHMEM(unsigned int guid) const
{
    return PropSHMEM(quint8(guid >> 24), quint8(guid >> 16), quint16(guid));
}

// Tries one copy and does not wait, so false can also mean that the server was rewriting the
// property just then. buffer must hold kVexaMaxPacketBytes.
bool VexaCache::PropPkt(unsigned char p, unsigned char m, unsigned short id,
                        unsigned char* buffer) const
{
    if (!buffer)
        return false;
    const QString where = QStringLiteral("bool VexaCache::PropPkt(quint8, quint8, quint16, quint8 *) const");
    if (!Ctlgs(p)) {
        RLog(VexaLogger::LOG_ERROR, QStringLiteral("processor [%1] does not exist!").arg(p), where);
        return false;
    }
    const VexaModuleCatalog* mc = ModCtlg(p, m);
    if (!mc) {
        RLog(VexaLogger::LOG_ERROR,
             QStringLiteral("module [%1] in processor [%2] does not exist!").arg(m).arg(p), where);
        return false;
    }
    return CopyPkt(mc, id, buffer);
}

bool VexaCache::PropPkt(unsigned int guid, unsigned char* buffer) const
{
    return PropPkt(quint8(guid >> 24), quint8(guid >> 16), quint16(guid), buffer);
}

// Like PropPkt, but delivers the property without the packet header in front. The packet goes
// through a local buffer first, so the caller's buffer is written only after a consistent copy has
// been made.
bool VexaCache::Prop(unsigned char p, unsigned char m, unsigned short id, unsigned char* buffer) const
{
    if (!buffer)
        return false;
    unsigned char pkt[kVexaMaxPacketBytes];
    if (!PropPkt(p, m, id, pkt))
        return false;
    const int bytes = VexaPacketBytes(reinterpret_cast<const VexaPacketHeader*>(pkt));
    // Without this check a shorter packet would make the length below negative, and the cast to
    // size_t would turn that into a huge copy.
    if (bytes < kVexaPropertyOffset)
        return false;
    std::memcpy(buffer, pkt + kVexaPropertyOffset, size_t(bytes - kVexaPropertyOffset));
    return true;
}

bool VexaCache::Prop(unsigned int guid, unsigned char* buffer) const
{
    return Prop(quint8(guid >> 24), quint8(guid >> 16), quint16(guid), buffer);
}

int VexaCache::PropPktSize(unsigned char p, unsigned char m, unsigned short id) const
{
    const VexaModuleCatalog* mc = ModCtlg(p, m);
    const VexaConfigPacket* pkt = mc ? mc->PacketSHMEM(id) : nullptr;
    return pkt ? VexaPacketBytes(&pkt->header) : 0;
}

int VexaCache::PropPktSize(unsigned int guid) const
{
    return PropPktSize(quint8(guid >> 24), quint8(guid >> 16), quint16(guid));
}

bool VexaCache::PropExists(unsigned char p, unsigned char m, unsigned short id) const
{
    return ProcCtlg(p) && EntityExists(p, m, id);
}

bool VexaCache::PropExists(unsigned int guid) const
{
    return PropExists(quint8(guid >> 24), quint8(guid >> 16), quint16(guid));
}

quint16 VexaCache::PropCount(unsigned char p, unsigned char m) const
{
    const VexaModuleDesc* md = ModuleDescSHMEM(p, m);
    return md ? md->totalPropCount : 0;
}

quint32 VexaCache::PropTimeStamp(unsigned char p, unsigned char m, unsigned short id) const
{
    const VexaModuleCatalog* mc = ModCtlg(p, m);
    const VexaConfigPacket* pkt = mc ? mc->PacketSHMEM(id) : nullptr;
    return pkt ? pkt->header.time : 0;
}

quint32 VexaCache::PropTimeStamp(unsigned int guid) const
{
    return PropTimeStamp(quint8(guid >> 24), quint8(guid >> 16), quint16(guid));
}

// An odd value means a rewrite is under way. 0 is also returned for a property that does not
// exist, so it cannot serve as proof of existence.
quint32 VexaCache::PropChangeCount(unsigned char p, unsigned char m, unsigned short id) const
{
    const VexaPropertyIndexEntry* entry = PropCtlg(p, m, id);
    return entry ? VexaShm::LoadAcquire(entry->changeCount) : 0;
}

quint32 VexaCache::PropChangeCount(unsigned int guid) const
{
    return PropChangeCount(quint8(guid >> 24), quint8(guid >> 16), quint16(guid));
}

quint16 VexaCache::PropFlags(unsigned char p, unsigned char m, unsigned short id) const
{
    const VexaModuleCatalog* mc = ModCtlg(p, m);
    const VexaConfigPacket* pkt = StoredPkt(mc, id, 0);
    return pkt ? pkt->property.flags : 0;
}

quint16 VexaCache::PropFlags(unsigned int guid) const
{
    if (guid == 0)
        return 0;
    return PropFlags(quint8(guid >> 24), quint8(guid >> 16), quint16(guid));
}

// Builds the wrapper from a settled copy and not from live memory. It can therefore block for a
// short time while the server is rewriting the property, and returns null if no consistent copy is
// obtained.
VexaProp* VexaCache::PropWrapper(unsigned char p, unsigned char m, unsigned short id) const
{
    const char* where = "VexaProp *VexaCache::PropWrapper(quint8, quint8, quint16) const";
    if (!Ctlgs(p)) {
        qDebug() << "ERROR: " << where << " -> processor [" << p << "] does not exist!";
        return nullptr;
    }
    const VexaModuleCatalog* mc = ModCtlg(p, m);
    if (!mc) {
        qDebug() << "ERROR: " << where << " -> module [" << m << "] in processor [" << p
                 << "] does not exist!";
        return nullptr;
    }
    const VexaPropertyIndexEntry* entry = mc->IndexEntry(id);
    if (!entry || !mc->PacketSHMEM(id))
        return nullptr;
    unsigned char buf[kVexaMaxPacketBytes];
    if (!CopySettledPkt(mc, id, buf))
        return nullptr;
    auto* pkt = reinterpret_cast<const VexaConfigPacket*>(buf);
    return VexaPropertyWrapperFactory::WrapperFromPacket(pkt, VexaPacketBytes(&pkt->header));
}

// Makes at least one attempt and yields between attempts so that the writer can get on. A missing
// catalog or packet ends the loop at once, since waiting would not help; other failures are
// retried until RewriteStallMsec has passed.
bool VexaCache::CopySettledPkt(const VexaModuleCatalog* mc, unsigned int id, unsigned char* buffer)
{
    // Retry until one copy is consistent. A counter odd for longer than any
    // rewrite takes means the server died in the middle of one: give up
    // rather than hang the caller.
    QElapsedTimer timer;
    timer.start();
    for (;;) {
        if (CopyPkt(mc, id, buffer))
            return true;
        if (!mc || !mc->PacketSHMEM(id) || timer.elapsed() > RewriteStallMsec)
            return false;
        QThread::yieldCurrentThread();
    }
}

// The waiting counterpart of PropPkt: it rides out a rewrite and logs nothing when the processor
// or module is missing.
bool VexaCache::SettledPropPkt(unsigned char p, unsigned char m, unsigned short id, unsigned char* buffer) const
{
    return buffer && Ctlgs(p) && CopySettledPkt(ModCtlg(p, m), id, buffer);
}

bool VexaCache::SettledPropPkt(unsigned int guid, unsigned char* buffer) const
{
    return SettledPropPkt(quint8(guid >> 24), quint8(guid >> 16), quint16(guid), buffer);
}

VexaProp* VexaCache::PropWrapper(unsigned int guid) const
{
    return PropWrapper(quint8(guid >> 24), quint8(guid >> 16), quint16(guid));
}
