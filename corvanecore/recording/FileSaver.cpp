/*
 * Lays out a saver's settings and state as one block of config packets, reads such a block back,
 * and starts and stops the saver's thread. WriteProps fills a block and returns a table from
 * property id to packet; PropsFromData rebuilds a table from existing memory and VerifyProps
 * checks it. The static accessors work on a trial id and such a table, where an id is the trial id
 * plus an offset. Those that take a buffer copy into it under the change counter of the trial
 * descriptor, or return a pointer into the live block when the buffer is null.
 */
#include "FileSaver.h"

#include <QElapsedTimer>
#include <QSharedMemory>
#include <QUuid>

#include <atomic>
#include <cstring>

#include "CorvaneException.h"
#include "VexaCache.h"
#include "VexaCheckedReads.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaPropertyRecords.h"

namespace {

// Sizes of the block's packets in bytes.
constexpr int kTrialDescBytes = 888;
// The sizes include the 12 bytes in front of the property: an int packet is 12 + 20 = 32 bytes.
constexpr int kIntBytes = 32;
constexpr int kSyncCfgBytes = 156;
constexpr int kBoolBytes = 20;
constexpr int kBlockDescBytes = 152;
constexpr int kExtInfoBytes = 276;
constexpr int kStringBytes = 532;
constexpr int kSelectionBytes = 532;
constexpr int kDigTrigBytes = 24;
// Largest String record of the block (maximum length 512 + 8), the cap of
// every string copy.
constexpr int kMaxStringRecord = 520;
// Place of the change counter in the trial descriptor's packet. One counter guards the whole
// block, and it takes 4 bytes, so a descriptor packet under 24 bytes cannot serve a guarded read.
constexpr int kChngCntOffset = 20;
constexpr qint64 kCopyTimeoutMs = 999;

// The 14 properties before the items: id - T, type and packet size.
struct NamedProp
{
    quint16 offset;
    quint8 type;
    int bytes;
};
// Entry n must have offset n, since VerifyProps uses the offset as an index into this table.
const NamedProp kHeadProps[] = {
    {0, Vexa::TypeRecordingTrialDescriptor, kTrialDescBytes},
    {1, Vexa::TypeInt, kIntBytes},
    {2, Vexa::TypeInt, kIntBytes},
    {3, Vexa::TypeInt, kIntBytes},
    {4, Vexa::TypeRemoteRecordingSyncConfig, kSyncCfgBytes},
    {5, Vexa::TypeBool, kBoolBytes},
    {6, Vexa::TypeBool, kBoolBytes},
    {7, Vexa::TypeBool, kBoolBytes},
    {8, Vexa::TypeBool, kBoolBytes},
    {9, Vexa::TypePropertyBlock, kBlockDescBytes},
    {10, Vexa::TypePropertyBlock, kBlockDescBytes},
    {11, Vexa::TypePropertyBlock, kBlockDescBytes},
    {12, Vexa::TypePropertyBlock, kBlockDescBytes},
    {13, Vexa::TypePropertyBlock, kBlockDescBytes},
};

// The five blocks of items, in block order.
enum BlockIndex { ExtInfoBlk = 0, CurFilesBlkIdx = 1, PrevPathsBlk = 2, SigSelectBlk = 3, DigTrigBlk = 4 };
// The capacity fixes how many packets are laid out, while defaultCount is what the block
// descriptor first reports. The current file names, for example, get 16 packets and a count of 0.
struct ItemBlock
{
    quint16 firstOffset;  // id - T of item 0
    int count;            // capacity
    int itemBytes;
    quint8 itemType;
    quint16 defaultCount;
    const char* label;
};
// Each firstOffset must be the one before plus its count, because WriteProps numbers the items in
// a single run: 14 + 4 = 18, 18 + 16 = 34, 34 + 128 = 162, 162 + 32 = 194, and 194 + 4 makes 198
// properties in all.
const ItemBlock kBlocks[] = {
    {14, 4, kExtInfoBytes, Vexa::TypeString, 4, "Properties containing extended recording trial information."},
    {18, 16, kStringBytes, Vexa::TypeString, 0, "Names of files created in this trial."},
    {34, 128, kStringBytes, Vexa::TypeString, 0, "Paths of previous files created by this file saver."},
    {162, 32, kSelectionBytes, Vexa::TypeQsFeSignalSelectionDesc, 32, "Selected Signals"},
    {194, 4, kDigTrigBytes, Vexa::TypeQsDigitalTriggerDesc, 4, "File Save Triggers"},
};

using VexaLog::Log;

quint8* Bytes(VexaConfigPacket* pkt)
{
    return reinterpret_cast<quint8*>(pkt);
}

// The header counts words, not bytes: 222 words are the 888 bytes of a trial descriptor.
int PacketBytes(const VexaConfigPacket* pkt)
{
    return pkt->header.size * kVexaWordBytes;
}

const quint32* Counter(VexaConfigPacket* trialPkt)
{
    return reinterpret_cast<const quint32*>(Bytes(trialPkt) + kChngCntOffset);
}

VexaRecordTrialDesc* DescOf(VexaConfigPacket* trialPkt)
{
    return reinterpret_cast<VexaRecordTrialDesc*>(Bytes(trialPkt) + kVexaPropertyOffset);
}

// The seqlock read of the block: the counter even before the copy and
// unchanged after it. Every wait, including one on a counter left odd by a
// writer that died mid-write, ends after one second.
bool GuardedCopy(const quint32* counter, const quint8* src, quint8* dst, int bytes, quint32 expected)
{
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() <= kCopyTimeoutMs) {
        // Say 6 is read here and a writer raises the counter to 7 during the copy: the second load
        // differs and the copy is dropped. The loop then yields while the value is odd, and
        // succeeds once 8 is read both before and after a copy.
        const quint32 before = __atomic_load_n(counter, __ATOMIC_ACQUIRE);
        if (before & 1u) {
            QThread::yieldCurrentThread();
            continue;
        }
        {
            const VexaCheckedReads checked;
            std::memcpy(dst, src, size_t(bytes));
        }
        // Keeps the second load of the counter from moving ahead of the copy, which would let a
        // mixed copy pass as whole.
        std::atomic_thread_fence(std::memory_order_acquire);
        const quint32 after = __atomic_load_n(counter, __ATOMIC_RELAXED);
        // An expected value of 0 accepts any even count that held still; any other value must
        // match the count as well.
        if (after == before && (expected == 0 || before == expected))
            return true;
        QThread::yieldCurrentThread();
    }
    // dst may hold a partial or mixed copy at this point, so it must not be used after false.
    return false;
}

// A fixed-size part of a property: pointer into the block, or a consistent
// copy. A packet too small for the part (a damaged block) is refused.
quint8* ReadPart(quint16 trialId, const FileSaver::PropTable& props, quint16 id, quint8* buffer, int from,
                 int bytes, const char* method)
{
    VexaConfigPacket* trial = props.value(trialId);
    VexaConfigPacket* pkt = props.value(id);
    if (!trial || !pkt)
        return nullptr;
    // Tested before the live pointer is handed out too, not just before a copy. A request for 20
    // bytes from byte 12 needs a packet of at least 32.
    if (PacketBytes(pkt) < from + bytes || PacketBytes(trial) < kChngCntOffset + 4) {
        Log(VexaLogger::LOG_ERROR, QStringLiteral("Property [%1] is too short: [%2] bytes").arg(id).arg(PacketBytes(pkt)),
            method);
        return nullptr;
    }
    quint8* src = Bytes(pkt) + from;
    // The live pointer goes around the counter, so values read through it can change from one read
    // to the next.
    if (!buffer)
        return src;
    if (!GuardedCopy(Counter(trial), src, buffer, bytes, 0)) {
        Log(VexaLogger::LOG_ERROR, QStringLiteral("Could not copy property [%1]").arg(id), method);
        return nullptr;
    }
    return buffer;
}

// A whole packet of at most maxBytes (the largest packet of its kind).
VexaConfigPacket* ReadPacket(quint16 trialId, const FileSaver::PropTable& props, quint16 id, quint8* buffer,
                             int maxBytes, const char* method)
{
    VexaConfigPacket* trial = props.value(trialId);
    VexaConfigPacket* pkt = props.value(id);
    if (!trial || !pkt)
        return nullptr;
    const int bytes = PacketBytes(pkt);
    // A packet above maxBytes is refused, not cut. The caller's buffer must hold maxBytes, as the
    // real size is known only from the block.
    if (bytes < kVexaMinPropertyBytes || bytes > maxBytes || PacketBytes(trial) < kChngCntOffset + 4) {
        Log(VexaLogger::LOG_ERROR, QStringLiteral("Property [%1] has a bad size: [%2] bytes").arg(id).arg(bytes),
            method);
        return nullptr;
    }
    if (!buffer)
        return pkt;
    if (!GuardedCopy(Counter(trial), Bytes(pkt), buffer, bytes, 0)) {
        Log(VexaLogger::LOG_ERROR, QStringLiteral("Could not copy property [%1]").arg(id), method);
        return nullptr;
    }
    return reinterpret_cast<VexaConfigPacket*>(buffer);
}

// The String record of a property: the maximum length + 8 bytes, bounded by
// the packet and by cap.
VexaString* ReadString(quint16 trialId, const FileSaver::PropTable& props, quint16 id, quint8* buffer, int cap,
                       const char* method)
{
    VexaConfigPacket* trial = props.value(trialId);
    VexaConfigPacket* pkt = props.value(id);
    if (!trial || !pkt) {
        Log(VexaLogger::LOG_ERROR, QStringLiteral("Property [%1] does not exist").arg(id), method);
        return nullptr;
    }
    const int room = PacketBytes(pkt) - kVexaPropertyOffset;
    if (room < 8 || PacketBytes(trial) < kChngCntOffset + 4) {
        Log(VexaLogger::LOG_ERROR, QStringLiteral("Property [%1] is too short: [%2] bytes").arg(id).arg(PacketBytes(pkt)),
            method);
        return nullptr;
    }
    VexaString* live = reinterpret_cast<VexaString*>(Bytes(pkt) + kVexaPropertyOffset);
    if (!buffer)
        return live;
    // maxLength comes from the block, so it does not set the size alone. In a 532-byte packet a
    // maximum of 512 gives 520 bytes, and a damaged value of 60000 still gives 520. The buffer
    // must hold cap bytes.
    const int bytes = qMin(qMin(int(live->maxLength) + 8, room), cap);
    if (!GuardedCopy(Counter(trial), Bytes(pkt) + kVexaPropertyOffset, buffer, bytes, 0)) {
        Log(VexaLogger::LOG_ERROR, QStringLiteral("Could not copy property [%1]").arg(id), method);
        return nullptr;
    }
    return reinterpret_cast<VexaString*>(buffer);
}

quint16 BlockIdOf(const VexaRecordTrialDesc* desc, int k)
{
    switch (k) {
    case ExtInfoBlk: return desc->extInfoBlkID;
    case CurFilesBlkIdx: return desc->curFilesBlkID;
    case PrevPathsBlk: return desc->prevFilesBlkID;
    case SigSelectBlk: return desc->sigSelectBlkID;
    default: return desc->digTrigBlkID;
    }
}

// The block descriptor that the trial descriptor names for block k.
VexaPropertyBlock* NamedBlock(quint16 trialId, const FileSaver::PropTable& props, int k)
{
    // The block ids lie inside the descriptor, so its full size is required before one of them is
    // read.
    VexaConfigPacket* trial = props.value(trialId);
    if (!trial || PacketBytes(trial) < kTrialDescBytes)
        return nullptr;
    VexaConfigPacket* blk = props.value(BlockIdOf(DescOf(trial), k));
    if (!blk || PacketBytes(blk) < kBlockDescBytes)
        return nullptr;
    return reinterpret_cast<VexaPropertyBlock*>(Bytes(blk) + kVexaPropertyOffset);
}

// Id of item index of block k; false (logged) for an index outside the
// block's capacity or a block that cannot be found.
bool ItemId(quint16 trialId, const FileSaver::PropTable& props, int k, int index, quint16* id, const char* method)
{
    // The limit is the capacity, not the count the block reports at present, so an item beyond
    // that count can still be addressed.
    if (index < 0 || index >= kBlocks[k].count) {
        Log(VexaLogger::LOG_ERROR,
            QStringLiteral("Item index [%1] outside block of [%2] items").arg(index).arg(kBlocks[k].count), method);
        return false;
    }
    // The id starts from the firstID stored in the block. With trial id 1000, item 5 of the
    // previous paths is 1034 + 5 = 1039.
    VexaPropertyBlock* blk = NamedBlock(trialId, props, k);
    if (!blk)
        return false;
    *id = quint16(blk->firstID + index);
    return true;
}

quint16 FirstIdOf(quint16 trialId, const FileSaver::PropTable& props, int k)
{
    VexaPropertyBlock* blk = NamedBlock(trialId, props, k);
    return blk ? blk->firstID : 0;
}

// The text with its terminating zero, cut at the field's size.
void SetText(char* field, int fieldBytes, const char* text)
{
    std::memcpy(field, text, qMin(std::strlen(text) + 1, size_t(fieldBytes)));
}

} // namespace

// ---------------------------------------------------------------------------

FileSaver::FileSaver(VexaCache* cache, quint16 trialId, QString uuid, QString label, Corvane::MemLocation memLoc,
                     QObject* parent)
    : QThread(parent), mUuid(uuid), mLabel(label), mMemLoc(memLoc), mCache(cache), mTrialId(trialId)
{
    VexaCache::RLog(VexaLogger::LOG_DEBUG, QStringLiteral("Constructing FileSaver instance"), QString::fromLatin1(Q_FUNC_INFO));
    if (!cache) {
        const QString message = QStringLiteral("VexaCache* is NULL.");
        VexaCache::RLog(VexaLogger::LOG_ERROR, message, QString::fromLatin1(Q_FUNC_INFO));
        throw CorvaneException(message, QString::fromLatin1(Q_FUNC_INFO));
    }
    // MemBlockName is built from the UUID, so a saver without one gets a fresh one to keep its
    // block name apart from others.
    if (mUuid.isEmpty())
        mUuid = QUuid::createUuid().toString();
}

FileSaver::~FileSaver()
{
    // The thread must have ended by now, since Qt aborts the program when a running QThread is
    // destroyed. Its last writes are picked up before the memory is released.
    SeeThreadEnd();
    ReleaseBlock();
    if (mPropShmem) {
        VexaCache::DetachShmem(mPropShmem);
        delete mPropShmem;
    }
    delete[] mPropHeap;
}

QString FileSaver::MemBlockName() const
{
    // AddSaverToCatalog in the server lists this name as the entry's key, so both must keep using
    // the same text.
    return QStringLiteral("FileSaverMem_%1").arg(mUuid);
}

VexaConfigPacket* FileSaver::TrialDescPkt() const
{
    return mProps.value(mTrialId);
}

VexaRecordTrialDesc* FileSaver::TrialDesc() const
{
    VexaConfigPacket* pkt = TrialDescPkt();
    return pkt ? DescOf(pkt) : nullptr;
}

void FileSaver::StartThread(QThread::Priority priority)
{
    // Raised before the thread runs: a stop that comes before run() begins
    // must still find the flag to clear, or the loop would never end.
    mRun = true;
    // Cleared before start(), so that a restarted saver does not carry the end mark of its
    // previous run.
    mEnded.store(false, std::memory_order_relaxed);
    start(priority);
}

// Works in two stages, each with its own time limit: first the recording, then the thread loop.
// False means that the thread is still running and the object must not be destroyed yet.
bool FileSaver::StopThread()
{
    if (!isRunning())
        return true;
    Log(VexaLogger::LOG_DEBUG, QStringLiteral("FileSaver[%1] thread STOPPING...").arg(mTrialId), Q_FUNC_INFO);
    if (mInRecBlock) {
        // End the recording first, so that its files are closed.
        Log(VexaLogger::LOG_DEBUG, QStringLiteral("FileSaver[%1] recording STOPPING...").arg(mTrialId), Q_FUNC_INFO);
        mStopTime = 0;
        mRecord = false;
        QElapsedTimer timer;
        timer.start();
        while (mInRecBlock && timer.elapsed() <= 3000)
            QThread::yieldCurrentThread();
        Log(VexaLogger::LOG_DEBUG,
            QStringLiteral("FileSaver[%1] recording %2")
                .arg(mTrialId)
                .arg(QLatin1String(mInRecBlock ? "FAILED TO STOP" : "STOPPED")),
            Q_FUNC_INFO);
    }
    // Only the call that finds the flag raised waits for the thread. A repeated call skips the
    // wait and just reports whether the thread still runs.
    if (mRun.exchange(false)) {
        const bool stopped = WaitTH(this, false, 3000);
        Log(VexaLogger::LOG_DEBUG,
            QStringLiteral("FileSaver[%1] thread %2").arg(mTrialId).arg(QLatin1String(stopped ? "STOPPED" : "FAILED TO STOP")),
            Q_FUNC_INFO);
    }
    // Asked anew instead of taken from WaitTH, because the branch above may have been skipped.
    const bool stopped = !isRunning();
    if (stopped)
        SeeThreadEnd();
    return stopped;
}

// The loaded value is not used; the load is there for its memory ordering alone.
void FileSaver::SeeThreadEnd() const
{
    // Pairs with the release store at the end of run(): QThread's own
    // hand-over of a finished thread happens inside Qt, out of the thread
    // sanitizer's sight.
    mEnded.load(std::memory_order_acquire);
}

// ---- Tables ----------------------------------------------------------------

QStringList FileSaver::PropNames()
{
    // PropNames, PropTypes and PropOffsets are parallel lists: entry i describes offset i + 1, so
    // a change to one needs the same change in the others. Offset 0, the trial descriptor, is left
    // out because VerifyProps tests it separately.
    return {QStringLiteral("REC_OVERRUN_CNT"),         QStringLiteral("REC_DATA_GAP_CNT"),
            QStringLiteral("REC_DATA_SRC_ERR_CNT"),    QStringLiteral("REC_REMOTE_SYNC_DESC"),
            QStringLiteral("REC_PLAY_TONE_ON_CHANGE"), QStringLiteral("REC_REMOTE_CTRL_ENABLED"),
            QStringLiteral("REC_DIGITAL_TRIG_ENABLED"), QStringLiteral("REC_SAVE_INST_CONFIG_ENABLED"),
            QStringLiteral("REC_EXT_INFO_BLOCK_DESC"), QStringLiteral("REC_FILE_NAMES_BLOCK_DESC"),
            QStringLiteral("REC_PREV_PATHS_BLOCK_DESC"), QStringLiteral("REC_SIG_SELECT_BLOCK_DESC"),
            QStringLiteral("REC_DIGITAL_TRIG_BLOCK_DESC")};
}

QList<quint8> FileSaver::PropTypes()
{
    return {Vexa::TypeInt,  Vexa::TypeInt,  Vexa::TypeInt,  Vexa::TypeRemoteRecordingSyncConfig,
            Vexa::TypeBool, Vexa::TypeBool, Vexa::TypeBool, Vexa::TypeBool,
            Vexa::TypePropertyBlock, Vexa::TypePropertyBlock, Vexa::TypePropertyBlock,
            Vexa::TypePropertyBlock, Vexa::TypePropertyBlock};
}

QList<quint16> FileSaver::PropOffsets()
{
    return {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13};
}

QList<quint8> FileSaver::PropBlkItmTypes()
{
    // One entry for each block, in the order of kBlocks; CheckBlock finds it by the descriptor's
    // offset minus 9.
    return {Vexa::TypeString, Vexa::TypeString, Vexa::TypeString, Vexa::TypeQsFeSignalSelectionDesc,
            Vexa::TypeQsDigitalTriggerDesc};
}

QList<quint8> FileSaver::PropBlkCounts()
{
    // Capacities, equal to the counts in kBlocks. WriteProps lays out from kBlocks and CheckBlock
    // compares with this list, so both have to change together.
    return {4, 16, 128, 32, 4};
}

// ---- Block -----------------------------------------------------------------

FileSaver::PropTable FileSaver::WriteProps(quint16 trialId, quint8* block, VexaCache* cache)
{
    Log(VexaLogger::LOG_DEBUG, QStringLiteral("Writing props for FileSaver with trialID[%1]").arg(trialId), Q_FUNC_INFO);
    // The table holds pointers into block and is good only as long as that memory stays. Null
    // arguments give an empty table.
    PropTable table;
    if (!block || !cache) {
        Log(VexaLogger::LOG_ERROR, QStringLiteral("Invalid Arguments"), Q_FUNC_INFO);
        return table;
    }
    const quint8 proc = cache->OperatorID();
    const quint8 mod = cache->AppID();
    Log(VexaLogger::LOG_DEV, QStringLiteral("Writing FileSaver props for proc[%1] mod[%2]").arg(proc).arg(mod),
        Q_FUNC_INFO);

    // The block must have room for PropBlockSize() bytes. Clearing it first makes every field that
    // is not set afterwards read as zero.
    std::memset(block, 0, size_t(PropBlockSize()));
    VexaPacketHeader header{0, proc, mod, 0, 0};
    VexaConfigTarget target{proc, mod, 0};
    int offset = 0;
    // Places the next packet and returns the start of its property. offset has already moved on by
    // then, hence the subtraction: the first call leaves offset at 888 and returns block + 12.
    auto add = [&](quint16 idOffset, quint8 type, int bytes) {
        VexaConfigPacket* pkt = reinterpret_cast<VexaConfigPacket*>(block + offset);
        // A sum above 65535 wraps to 16 bits. PropsFromData and ItemId cast in the same way, so
        // their ids still agree with these.
        const quint16 id = quint16(trialId + idOffset);
        InitPropCfgPkt(pkt, &header, &target, id, type, bytes, 0);
        table.insert(id, pkt);
        offset += bytes;
        return block + offset - bytes + kVexaPropertyOffset;
    };

    for (const NamedProp& p : kHeadProps)
        add(p.offset, p.type, p.bytes);

    VexaConfigPacket* trialPkt = table.value(trialId);
    Log(VexaLogger::LOG_DEV,
        QStringLiteral("Trial Desc propID[%1] pkt@mem[%2] prop@mem[%3]")
            .arg(trialId)
            .arg(quintptr(trialPkt))
            .arg(quintptr(Bytes(trialPkt) + kVexaPropertyOffset)),
        Q_FUNC_INFO);
    VexaRecordTrialDesc* desc = DescOf(trialPkt);
    desc->autoSegSize = 10.0f;
    // The descriptor names the five block descriptors at offsets 9 to 13. NamedBlock follows these
    // ids, so the item accessors find nothing without them.
    desc->extInfoBlkID = quint16(trialId + 9);
    desc->curFilesBlkID = quint16(trialId + 10);
    desc->prevFilesBlkID = quint16(trialId + 11);
    desc->sigSelectBlkID = quint16(trialId + 12);
    desc->digTrigBlkID = quint16(trialId + 13);
    desc->status = Corvane::RecStopped;

    CorvaneRemoteRecSyncCfg* sync =
        reinterpret_cast<CorvaneRemoteRecSyncCfg*>(Bytes(table.value(quint16(trialId + 4))) + kVexaPropertyOffset);
    sync->udpPort = 3000;

    for (int k = 0; k < 5; ++k) {
        VexaPropertyBlock* blk =
            reinterpret_cast<VexaPropertyBlock*>(Bytes(table.value(quint16(trialId + 9 + k))) + kVexaPropertyOffset);
        // With trial id 1000 the five blocks start at ids 1014, 1018, 1034, 1162 and 1194.
        blk->firstID = quint16(trialId + kBlocks[k].firstOffset);
        blk->count = kBlocks[k].defaultCount;
        blk->circStart = 0;
        blk->itemType = kBlocks[k].itemType;
        SetText(blk->label, int(sizeof(blk->label)), kBlocks[k].label);
    }

    // Runs on through all five blocks without a reset, which is what makes the item ids match the
    // firstID values set above.
    quint16 idOffset = 14;
    for (int k = 0; k < 5; ++k) {
        const ItemBlock& b = kBlocks[k];
        for (int i = 0; i < b.count; ++i, ++idOffset) {
            quint8* rec = add(idOffset, b.itemType, b.itemBytes);
            if (b.itemType == Vexa::TypeString) {
                // Takes off the 12 bytes before the property and the 8 before the text: 276 leaves
                // 256, and 532 leaves 512. ReadString adds the 8 back.
                reinterpret_cast<VexaString*>(rec)->maxLength = quint16(b.itemBytes - 20);
            } else if (b.itemType == Vexa::TypeQsDigitalTriggerDesc) {
                reinterpret_cast<QSDigitalTriggerDesc*>(rec)->parallelMask = 0xFFFF;
            }
        }
    }
    // Catches a change to the tables that PropBlockSize() does not follow, in builds with
    // assertions. The 14 head packets take 1980 bytes and the items 94832, together 96812.
    Q_ASSERT(offset == PropBlockSize());
    return table;
}

namespace {
// The checks of one property block packet at offset o of the saver's block:
// item count and type, and the trial descriptor's id of it.
void CheckBlock(VexaConfigPacket* pkt, quint16 o, quint16 id, const QString& name,
                const VexaRecordTrialDesc* desc, QStringList* problems)
{
    // The caller passes offsets 9 to 13 only, so k is 0 to 4. Offset 10, for example, gives k = 1,
    // a capacity of 16 and String items.
    const int k = o - 9;
    const VexaPropertyBlock* blk = reinterpret_cast<const VexaPropertyBlock*>(Bytes(pkt) + kVexaPropertyOffset);
    const int c = FileSaver::PropBlkCounts()[k];
    const quint8 itemType = FileSaver::PropBlkItmTypes()[k];
    // The count may equal the capacity, but circStart has to stay below it: for 16 items a count
    // of 16 passes and a circStart of 16 is reported.
    if (blk->count > c || blk->circStart >= c) {
        *problems << QStringLiteral("Prop blk [%1] at offset[%2] has bad item count: expected[%3] found[%4] "
                                   "circStart[%5]")
                        .arg(name)
                        .arg(o)
                        .arg(c)
                        .arg(blk->count)
                        .arg(blk->circStart);
    }
    if (blk->itemType != itemType) {
        *problems << QStringLiteral("Prop blk [%1] at offset[%2] has bad item type: expected[%3] found[%4]")
                        .arg(name)
                        .arg(o)
                        .arg(itemType)
                        .arg(blk->itemType);
    }
    // Item accessors follow the id in the trial descriptor, while CurFilesBlk and the like use
    // fixed offsets. This test makes sure that both ways lead to the same packet.
    const quint16 named = BlockIdOf(desc, k);
    if (named != id) {
        *problems << QStringLiteral("Block [%1] on Trial Desc (name [%2]) points to [%3] instead of [%4]")
                        .arg(k + 1)
                        .arg(name)
                        .arg(named)
                        .arg(id);
    }
}
} // namespace

// An empty list means that the table passed. Of the items only the number is checked, through the
// table's size; the read helpers test an item's packet size at each access.
QStringList FileSaver::VerifyProps(const PropTable& props, quint16 trialId)
{
    Log(VexaLogger::LOG_DEBUG, QStringLiteral("Verifying properties starting at ID[%1]").arg(trialId), Q_FUNC_INFO);
    QStringList problems;
    VexaConfigPacket* trial = props.value(trialId);
    // These first tests exclude one another, because the checks in the last branch read through
    // the trial descriptor and need it present and whole.
    if (props.size() != PropCnt()) {
        problems << QStringLiteral("Invalid number of properties: found[%1] expecting[%2]").arg(props.size()).arg(PropCnt());
    } else if (!trial) {
        problems << QStringLiteral("Could not find Trial Descriptor at ID[%1]").arg(trialId);
    } else if (PacketBytes(trial) != kTrialDescBytes) {
        // Every accessor reads the counter and the block ids from it.
        problems << QStringLiteral("Bad size of Trial Descriptor at ID[%1]: expected[%2] found[%3]")
                        .arg(trialId)
                        .arg(kTrialDescBytes)
                        .arg(PacketBytes(trial));
    } else {
        Log(VexaLogger::LOG_DEV,
            QStringLiteral("Trial Desc propID[%1] pkt@mem[%2] prop@mem[%3]")
                .arg(trialId)
                .arg(quintptr(trial))
                .arg(quintptr(Bytes(trial) + kVexaPropertyOffset)),
            Q_FUNC_INFO);
        const VexaRecordTrialDesc* desc = DescOf(trial);
        const QStringList names = PropNames();
        const QList<quint8> types = PropTypes();
        const QList<quint16> offsets = PropOffsets();
        for (int i = 0; i < offsets.size(); ++i) {
            const quint16 o = offsets[i];
            const quint16 id = quint16(trialId + o);
            VexaConfigPacket* pkt = props.value(id);
            if (!pkt) {
                problems << QStringLiteral("Could not find recording property offset[%1] name[%2]").arg(o).arg(names[i]);
                continue;
            }
            if (pkt->property.type != types[i]) {
                problems << QStringLiteral("Bad type of prop at offset[%1]: expected[%2] found[%3]")
                                .arg(o)
                                .arg(types[i])
                                .arg(pkt->property.type);
                continue;
            }
            const int expectedBytes = kHeadProps[o].bytes;
            // A packet of the wrong size is skipped here because CheckBlock reads the block
            // descriptor without a size test of its own.
            if (PacketBytes(pkt) != expectedBytes) {
                problems << QStringLiteral("Bad size of prop at offset[%1]: expected[%2] found[%3]")
                                .arg(o)
                                .arg(expectedBytes)
                                .arg(PacketBytes(pkt));
                continue;
            }
            if (types[i] != Vexa::TypePropertyBlock)
                continue;
            CheckBlock(pkt, o, id, names[i], desc, &problems);
        }
    }
    for (const QString& p : problems)
        Log(VexaLogger::LOG_WARNING, p, Q_FUNC_INFO);
    if (problems.isEmpty())
        Log(VexaLogger::LOG_DEV, QStringLiteral("Properties starting at ID[%1] are VALID").arg(trialId), Q_FUNC_INFO);
    return problems;
}

// The caller owns the returned table, and its pointers lead into data, which must outlive it. Null
// comes back only for null data; a short or damaged block gives a table with fewer entries, which
// VerifyProps reports by its size.
FileSaver::PropTable* FileSaver::PropsFromData(quint8* data, int size, quint16 trialId)
{
    if (!data)
        return nullptr;
    PropTable* table = new PropTable;
    int offset = 0;
    for (int n = 0; n < PropCnt() && size > 0; ++n) {
        // Another process's memory: take only packets that lie wholly inside
        // it, and stop at a size byte that cannot be a property.
        if (offset + kVexaMinPropertyBytes > size)
            break;
        VexaConfigPacket* pkt = reinterpret_cast<VexaConfigPacket*>(data + offset);
        const int bytes = PacketBytes(pkt);
        if (bytes < kVexaMinPropertyBytes || offset + bytes > size)
            break;
        // A packet with another id than the one due at this place is left out, but its size still
        // leads to the next packet.
        if (pkt->target.propId == quint16(trialId + n))
            table->insert(pkt->target.propId, pkt);
        offset += bytes;
        if (offset >= size)
            break;
    }
    return table;
}

// Picks one saver's ids out of a table that may hold more. An id missing from props gets an entry
// with a null pointer, so the size of the result does not reveal a gap.
FileSaver::PropTable FileSaver::FileSavePropsOnly(quint16 trialId, const PropTable& props)
{
    PropTable only;
    for (int n = 0; n < PropCnt(); ++n) {
        const quint16 id = quint16(trialId + n);
        only.insert(id, props.value(id));
    }
    return only;
}

bool FileSaver::CopyVolatileMem(const quint8* src, quint8* dst, int size, const quint32* counter, quint32 expected)
{
    if (!src || !dst || !counter || size < 0)
        return false;
    // A counter that is already off the expected value fails at once; GuardedCopy would keep
    // trying for a second.
    if (expected != 0 && __atomic_load_n(counter, __ATOMIC_ACQUIRE) != expected)
        return false;
    return GuardedCopy(counter, src, dst, size, expected);
}

// ---- Accessors -------------------------------------------------------------

VexaRecordTrialDesc* FileSaver::TrialDesc(quint16 trialId, const PropTable& props, quint8* buffer)
{
    // The buffer receives the property without the 12 bytes before it, so
    // sizeof(VexaRecordTrialDesc) bytes are enough.
    return reinterpret_cast<VexaRecordTrialDesc*>(
        ReadPart(trialId, props, trialId, buffer, kVexaPropertyOffset, int(sizeof(VexaRecordTrialDesc)), Q_FUNC_INFO));
}

VexaConfigPacket* FileSaver::TrialDescPkt(quint16 trialId, const PropTable& props, quint8* buffer)
{
    VexaConfigPacket* trial = props.value(trialId);
    // Asks for the exact size, where ReadPart accepts a longer packet. A buffer must hold all 888
    // bytes. A missing packet, a wrong size and a failed copy all end in the same log line.
    if (trial && PacketBytes(trial) == kTrialDescBytes) {
        if (!buffer)
            return trial;
        if (GuardedCopy(Counter(trial), Bytes(trial), buffer, kTrialDescBytes, 0))
            return reinterpret_cast<VexaConfigPacket*>(buffer);
    }
    Log(VexaLogger::LOG_ERROR, QStringLiteral("Could not copy packet for property [%1]").arg(trialId), Q_FUNC_INFO);
    return nullptr;
}

VexaInt* FileSaver::IntProp(quint16 trialId, const PropTable& props, quint16 id, quint8* buffer)
{
    // Header and the 16 value bytes.
    return reinterpret_cast<VexaInt*>(ReadPart(trialId, props, id, buffer, kVexaPropertyOffset, 20, Q_FUNC_INFO));
}

// A buffer for this or one of the other two counters needs 20 bytes, the part that IntProp copies.
VexaInt* FileSaver::OverrunCnt(quint16 trialId, const PropTable& props, quint8* buffer)
{
    return IntProp(trialId, props, quint16(trialId + 1), buffer);
}

VexaInt* FileSaver::DataGapCnt(quint16 trialId, const PropTable& props, quint8* buffer)
{
    return IntProp(trialId, props, quint16(trialId + 2), buffer);
}

VexaInt* FileSaver::DataSrcErrCnt(quint16 trialId, const PropTable& props, quint8* buffer)
{
    return IntProp(trialId, props, quint16(trialId + 3), buffer);
}

CorvaneRemoteRecSyncCfg* FileSaver::SyncConfig(quint16 trialId, const PropTable& props, quint8* buffer)
{
    return reinterpret_cast<CorvaneRemoteRecSyncCfg*>(ReadPart(trialId, props, quint16(trialId + 4), buffer,
                                                               kVexaPropertyOffset,
                                                               int(sizeof(CorvaneRemoteRecSyncCfg)), Q_FUNC_INFO));
}

// A 6-byte buffer is enough, and 12 + 6 = 18 bytes fit in the 20-byte packet.
VexaBool* FileSaver::BoolProp(quint16 trialId, const PropTable& props, quint16 id, quint8* buffer)
{
    // Header, the value byte and the next byte, as the block lays them out.
    return reinterpret_cast<VexaBool*>(ReadPart(trialId, props, id, buffer, kVexaPropertyOffset, 6, Q_FUNC_INFO));
}

VexaBool* FileSaver::PlayTone(quint16 trialId, const PropTable& props, quint8* buffer)
{
    return BoolProp(trialId, props, PlayToneID(trialId), buffer);
}

VexaBool* FileSaver::RemoteEnable(quint16 trialId, const PropTable& props, quint8* buffer)
{
    return BoolProp(trialId, props, RemoteEnabledID(trialId), buffer);
}

VexaBool* FileSaver::TrigEnable(quint16 trialId, const PropTable& props, quint8* buffer)
{
    return BoolProp(trialId, props, TrigEnabledID(trialId), buffer);
}

VexaBool* FileSaver::SaveInstConfig(quint16 trialId, const PropTable& props, quint8* buffer)
{
    return BoolProp(trialId, props, SaveInstConfigID(trialId), buffer);
}

// Checks that the packet is long enough, not that its type is a property block, so the caller must
// pass the id of a block descriptor.
VexaPropertyBlock* FileSaver::BlkProp(quint16 trialId, const PropTable& props, quint16 id, quint8* buffer)
{
    return reinterpret_cast<VexaPropertyBlock*>(
        ReadPart(trialId, props, id, buffer, kVexaPropertyOffset, int(sizeof(VexaPropertyBlock)), Q_FUNC_INFO));
}

VexaPropertyBlock* FileSaver::CurFilesBlk(quint16 trialId, const PropTable& props, quint8* buffer)
{
    // Uses the fixed offset 10, unlike CurFileName, which finds the same block through the id in
    // the trial descriptor.
    return BlkProp(trialId, props, quint16(trialId + 10), buffer);
}

VexaPropertyBlock* FileSaver::PrevFilesBlk(quint16 trialId, const PropTable& props, quint8* buffer)
{
    return BlkProp(trialId, props, quint16(trialId + 11), buffer);
}

VexaPropertyBlock* FileSaver::FeSigSelectnsBlk(quint16 trialId, const PropTable& props, quint8* buffer)
{
    return BlkProp(trialId, props, quint16(trialId + 12), buffer);
}

VexaConfigPacket* FileSaver::BlkPropPkt(quint16 trialId, const PropTable& props, quint16 id, quint8* buffer)
{
    // Gives the whole packet, so a buffer needs 152 bytes, while BlkProp gives only the property
    // inside it.
    return ReadPacket(trialId, props, id, buffer, kBlockDescBytes, Q_FUNC_INFO);
}

VexaConfigPacket* FileSaver::CurFilesBlkPkt(quint16 trialId, const PropTable& props, quint8* buffer)
{
    return BlkPropPkt(trialId, props, quint16(trialId + 10), buffer);
}

VexaConfigPacket* FileSaver::PrevFilesBlkPkt(quint16 trialId, const PropTable& props, quint8* buffer)
{
    return BlkPropPkt(trialId, props, quint16(trialId + 11), buffer);
}

VexaString* FileSaver::StringProp(quint16 trialId, const PropTable& props, quint16 id, quint8* buffer)
{
    // A buffer needs 520 bytes, the largest String record, even when the property at hand is
    // shorter.
    return ReadString(trialId, props, id, buffer, kMaxStringRecord, Q_FUNC_INFO);
}

VexaConfigPacket* FileSaver::StringPropPkt(quint16 trialId, const PropTable& props, quint16 id, quint8* buffer)
{
    // ReadPacket returns null for a missing property without a log line, so that case is logged
    // here first.
    if (!props.value(trialId) || !props.value(id)) {
        Log(VexaLogger::LOG_ERROR, QStringLiteral("Property [%1] does not exist").arg(id), Q_FUNC_INFO);
        return nullptr;
    }
    return ReadPacket(trialId, props, id, buffer, kStringBytes, Q_FUNC_INFO);
}

VexaString* FileSaver::ExtInfo(quint16 trialId, const PropTable& props, int index, quint8* buffer)
{
    quint16 id = 0;
    if (!ItemId(trialId, props, ExtInfoBlk, index, &id, Q_FUNC_INFO))
        return nullptr;
    // The cap is 276 - 12 = 264 bytes, 256 of text and 8 before it, so a buffer can be smaller
    // here than the 520 bytes of the file name accessors.
    return ReadString(trialId, props, id, buffer, kExtInfoBytes - 12, Q_FUNC_INFO);
}

VexaString* FileSaver::CurFileName(quint16 trialId, const PropTable& props, int index, quint8* buffer)
{
    quint16 id = 0;
    if (!ItemId(trialId, props, CurFilesBlkIdx, index, &id, Q_FUNC_INFO))
        return nullptr;
    return ReadString(trialId, props, id, buffer, kMaxStringRecord, Q_FUNC_INFO);
}

VexaString* FileSaver::PrevFilePath(quint16 trialId, const PropTable& props, int index, quint8* buffer)
{
    quint16 id = 0;
    // The index counts from the block's firstID; circStart plays no part in it.
    if (!ItemId(trialId, props, PrevPathsBlk, index, &id, Q_FUNC_INFO))
        return nullptr;
    return ReadString(trialId, props, id, buffer, kMaxStringRecord, Q_FUNC_INFO);
}

VexaConfigPacket* FileSaver::CurFileNamePkt(quint16 trialId, const PropTable& props, int index, quint8* buffer)
{
    quint16 id = 0;
    if (!ItemId(trialId, props, CurFilesBlkIdx, index, &id, Q_FUNC_INFO))
        return nullptr;
    return StringPropPkt(trialId, props, id, buffer);
}

VexaConfigPacket* FileSaver::PrevFilePathPkt(quint16 trialId, const PropTable& props, int index, quint8* buffer)
{
    quint16 id = 0;
    if (!ItemId(trialId, props, PrevPathsBlk, index, &id, Q_FUNC_INFO))
        return nullptr;
    return StringPropPkt(trialId, props, id, buffer);
}

QsFeSignalSelectionDesc* FileSaver::FeSigSelectionDesc(quint16 trialId, const PropTable& props, int index,
                                                       quint8* buffer)
{
    quint16 id = 0;
    if (!ItemId(trialId, props, SigSelectBlk, index, &id, Q_FUNC_INFO))
        return nullptr;
    return reinterpret_cast<QsFeSignalSelectionDesc*>(
        ReadPart(trialId, props, id, buffer, kVexaPropertyOffset, int(sizeof(QsFeSignalSelectionDesc)), Q_FUNC_INFO));
}

VexaConfigPacket* FileSaver::FeSigSelectionDescPkt(quint16 trialId, const PropTable& props, int index,
                                                   quint8* buffer)
{
    quint16 id = 0;
    if (!ItemId(trialId, props, SigSelectBlk, index, &id, Q_FUNC_INFO))
        return nullptr;
    return ReadPacket(trialId, props, id, buffer, kSelectionBytes, Q_FUNC_INFO);
}

QSDigitalTriggerDesc* FileSaver::DigTrig(quint16 trialId, const PropTable& props, int index, quint8* buffer)
{
    quint16 id = 0;
    // Indexes 0 to 3 are accepted; 4 is logged and gives null.
    if (!ItemId(trialId, props, DigTrigBlk, index, &id, Q_FUNC_INFO))
        return nullptr;
    return reinterpret_cast<QSDigitalTriggerDesc*>(
        ReadPart(trialId, props, id, buffer, kVexaPropertyOffset, int(sizeof(QSDigitalTriggerDesc)), Q_FUNC_INFO));
}

// Returns live pointers to the properties inside the packets, in the same order and with the same
// omissions as the packet list. Nothing is copied, so the change counter does not protect these
// reads.
QList<QsFeSignalSelectionDesc*> FileSaver::AllFeSigSelectionDescs(quint16 trialId, const PropTable& props)
{
    QList<QsFeSignalSelectionDesc*> descs;
    const QList<VexaConfigPacket*> pkts = AllFeSigSelectionDescPkts(trialId, props);
    for (VexaConfigPacket* pkt : pkts)
        descs << reinterpret_cast<QsFeSignalSelectionDesc*>(Bytes(pkt) + kVexaPropertyOffset);
    return descs;
}

QList<VexaConfigPacket*> FileSaver::AllFeSigSelectionDescPkts(quint16 trialId, const PropTable& props)
{
    QList<VexaConfigPacket*> pkts;
    VexaConfigPacket* blkPkt = props.value(quint16(trialId + 12));
    if (!blkPkt || PacketBytes(blkPkt) < kBlockDescBytes)
        return pkts;
    const VexaPropertyBlock* blk = reinterpret_cast<const VexaPropertyBlock*>(Bytes(blkPkt) + kVexaPropertyOffset);
    // The count comes from the block and is held to the 32 packets laid out; a larger one would
    // run on into the ids of the triggers, which start at offset 194.
    const int count = qMin<int>(blk->count, kBlocks[SigSelectBlk].count);
    for (int j = 0; j < count; ++j) {
        VexaConfigPacket* pkt = props.value(quint16(blk->firstID + j));
        // Missing or short packets are left out, so a position in the list can differ from the
        // item's index in the block.
        if (pkt && PacketBytes(pkt) >= kSelectionBytes)
            pkts << pkt;
    }
    return pkts;
}

// This and the other first-id lookups give 0 when the trial descriptor or the block descriptor is
// missing or too short, so test for 0 before adding an index.
quint16 FileSaver::FirstExtInfoID(quint16 trialId, const PropTable& props)
{
    return FirstIdOf(trialId, props, ExtInfoBlk);
}

quint16 FileSaver::FirstFileNameID(quint16 trialId, const PropTable& props)
{
    return FirstIdOf(trialId, props, CurFilesBlkIdx);
}

quint16 FileSaver::FirstPrevPathID(quint16 trialId, const PropTable& props)
{
    return FirstIdOf(trialId, props, PrevPathsBlk);
}

quint16 FileSaver::FirstSigSelectID(quint16 trialId, const PropTable& props)
{
    return FirstIdOf(trialId, props, SigSelectBlk);
}

quint16 FileSaver::FirstDigTrigID(quint16 trialId, const PropTable& props)
{
    // In a block written by WriteProps for trial id 1000 this is 1194, and the saver's last id is
    // 1197.
    return FirstIdOf(trialId, props, DigTrigBlk);
}
