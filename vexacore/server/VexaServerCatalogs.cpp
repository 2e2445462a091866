// VexaServer: creation of the processor and module catalogs from completed
// discovery queries, and their two-phase teardown. Runs on the thread that
// runs Update; intake on the network thread reads the catalogs through the
// published addresses, which are set only after a segment is completely
// written and cleared before it is released.
#include "VexaServer.h"

#include "VexaEntityCtlgsSHMEM.h"
#include "VexaEntityQSharedMems.h"
#include "VexaLogger.h"
#include "VexaMasterCatalog.h"
#include "VexaModuleCatalog.h"
#include "VexaModuleQuery.h"
#include "VexaProcessorCatalog.h"

#include <QDebug>
#include <QSharedMemory>

#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace {

const char kUploadModulePlace[] = "quint8 VexaServer::UploadModule(VexaModuleQuery *)";

void Log(int level, const QString& msg, const char* place)
{
    VexaCache::RLog(level, msg, QLatin1String(place));
}

// Slot of a timed stream's packets as the instrument fills it, before the
// ring's own rounding: 2n + 12 (continuous) or 4n + 12 (float) bytes.
quint64 TimedSlotBytes(const VexaOutputStreamDesc* desc)
{
    const quint64 n = desc->signalCount;
    // Continuous sizes round up to a multiple of 4: 3 signals give 18 bytes and take 20. A raw
    // size of exactly 72 counts as 76, so 29 signals take 72 bytes while 30 and 31 both take 76.
    // The sum runs in 64 bits, so that a large signal count does not wrap to a small size.
    return desc->dataType == Vexa::StreamFloat ? 4 * n + 12 : ((2 * n + 12 == 72 ? 76 : 2 * n + 12) + 3) & ~3ull;
}

} // namespace

bool VexaServer::RefuseModule(unsigned char p, unsigned char m, const QString& why)
{
    const QString text = QStringLiteral("Module proc[%1] mod[%2] refused: %3").arg(p).arg(m).arg(why);
    Log(VexaLogger::LOG_ERROR, text, kUploadModulePlace);
    emit VexaServerError(ErrModuleRefused, text);
    return false;
}

// Builds one module's shared catalog from a finished query and returns 0 once it is published, 1
// otherwise. The checks and the size come first, without touching shared memory; then
// AcquireModuleShmem makes the segment, an image is filled in private memory, and
// WriteModuleToShmem copies and publishes it. Keep new checks ahead of AcquireModuleShmem: a
// segment once recorded for the module makes a later attempt fail as a duplicate.
quint8 VexaServer::UploadModule(VexaModuleQuery* query)
{
    if (!query)
        return 1;
    const quint8 p = query->Proc();
    const quint8 m = query->Module();
    if (p == kVexaNoEntity || m == kVexaNoEntity || !Master())
        return 1;

    // The descriptors are the instrument's word: every size and count taken
    // from them is checked before anything is made from it.
    const VexaConfigPacket* mdPkt = query->PropPkt(0);
    // The length is tested before property.type is read, because a packet that is too short may
    // not contain that field.
    if (!mdPkt || VexaPacketBytes(&mdPkt->header) < Vexa::MinPacketBytes(Vexa::TypeModuleDesc) ||
        mdPkt->property.type != Vexa::TypeModuleDesc) {
        RefuseModule(p, m, QStringLiteral("no usable module descriptor"));
        return 1;
    }
    const auto* md = reinterpret_cast<const VexaModuleDesc*>(&mdPkt->property);
    const quint32 P = md->totalPropCount;
    if (P == 0) {
        RefuseModule(p, m, QStringLiteral("the module descriptor lists no properties"));
        return 1;
    }
    // The packet area holds the packets actually stored, whatever "Module
    // Size in Bytes" says.
    quint64 packed = 0;
    // Each id below P needs a packet, because the index built further down has one entry per id
    // and is filled without another null test.
    for (quint32 id = 0; id < P; ++id) {
        const VexaConfigPacket* pkt = query->PropPkt(quint16(id));
        if (!pkt) {
            // Checked before the segment is made, so that a later complete
            // query can still create the module.
            Log(VexaLogger::LOG_ERROR, QStringLiteral("Query for proc[%1] mod[%2] missing prop[%3]").arg(p).arg(m).arg(id),
                kUploadModulePlace);
            return 1;
        }
        // The rounding is the same as in the copy loop further down, so the slots there fill
        // exactly the packet area that SetLayout is told about.
        packed += VexaModuleCatalog::PacketSlotBytes(quint32(VexaPacketBytes(&pkt->header)));
    }

    const VexaPropertyBlockDesc* block = query->OutputStreamPropBlockDesc();
    const int listed = block ? block->propCount : 0;
    if (listed > 254) {
        RefuseModule(p, m, QStringLiteral("[%1] output streams listed").arg(listed));
        return 1;
    }
    const int N = VexaModuleCatalog::OutputStreamCount(m, md, query->OutputSreamCount());
    const quint32 f0 = query->PropIDFirstOutputStreamDesc();
    const quint32 bufferMs = StreamBuffTime();
    std::vector<VexaRingGeometry> rings(size_t(N), VexaRingGeometry{0, 0, 0});
    std::vector<const VexaConfigPacket*> descs(size_t(N), nullptr);
    quint64 R = 0;
    for (int i = 0; i < N; ++i) {
        // Stream descriptors have consecutive ids from f0 on: with f0 at 40, the third stream (i =
        // 2) is looked up at id 42. An id past the last property gives a null packet and so a
        // refusal.
        const quint32 id = f0 + quint32(i);
        const VexaConfigPacket* pkt = id < P ? query->PropPkt(quint16(id)) : nullptr;
        if (!pkt || VexaPacketBytes(&pkt->header) < Vexa::MinPacketBytes(Vexa::TypeOutputStreamDesc) ||
            pkt->property.type != Vexa::TypeOutputStreamDesc) {
            RefuseModule(p, m, QStringLiteral("no descriptor for output stream [%1]").arg(i + 1));
            return 1;
        }
        const auto* desc = reinterpret_cast<const VexaOutputStreamDesc*>(&pkt->property);
        if (desc->dataType == Vexa::StreamContinuous || desc->dataType == Vexa::StreamFloat) {
            if (desc->periodTicks == 0) {
                RefuseModule(p, m, QStringLiteral("output stream [%1] has a period of 0").arg(i + 1));
                return 1;
            }
            if (TimedSlotBytes(desc) > quint64(kVexaMaxPacketBytes)) {
                RefuseModule(p, m, QStringLiteral("output stream [%1] of [%2] signals needs [%3]-byte packets")
                                       .arg(i + 1)
                                       .arg(desc->signalCount)
                                       .arg(TimedSlotBytes(desc)));
                return 1;
            }
        }
        rings[size_t(i)] = VexaModuleCatalog::StreamRing(desc, bufferMs);
        if (rings[size_t(i)].ringBytes == 0) {
            RefuseModule(p, m, QStringLiteral("output stream [%1] gets no ring").arg(i + 1));
            return 1;
        }
        descs[size_t(i)] = pkt;
        R += rings[size_t(i)].ringBytes;
    }
    // SizeFor gives the fixed part with both areas at zero, and the two areas are added in 64
    // bits. The limit is tested before packed and R are narrowed to 32 bits for SetLayout.
    const quint64 size = VexaModuleCatalog::SizeFor(P, quint32(N), 0, 0) + packed + R;
    if (size > MaxModuleCatalogBytes) {
        RefuseModule(p, m, QStringLiteral("[%1] bytes of shared memory needed, at most [%2] allowed")
                               .arg(size)
                               .arg(MaxModuleCatalogBytes));
        return 1;
    }

    // This also sets the processor up if it has no catalog yet, and returns null if the module
    // already has a segment or a catalog. The new segment is recorded, but its address is not yet
    // in the processor's table.
    QSharedMemory* segment = AcquireModuleShmem(p, m, (unsigned long)size);
    if (!segment)
        return 1;
    auto* data = static_cast<unsigned char*>(segment->data());

    // The image: everything before the rings (a new segment is zeroed).
    const quint64 imageBytes = size - R;
    std::vector<unsigned char> image(size_t(imageBytes), 0);
    auto* mc = reinterpret_cast<VexaModuleCatalog*>(image.data());
    mc->SetLayout(quint16(P), quint8(N), quint32(packed), quint32(R));
    quint32 ringAt = mc->ringAreaOffset;
    for (int i = 0; i < N; ++i) {
        const VexaRingGeometry& g = rings[size_t(i)];
        const auto* desc = reinterpret_cast<const VexaOutputStreamDesc*>(&descs[size_t(i)]->property);
        // ringAt counts from the end of the header. With the ring area at 1000 and rings of 4096
        // and 8192 bytes, the first ring starts at 1000 and the second at 5096.
        VexaBufferCatalog cat{g.ringBytes, VexaModuleCatalog::MaxPacketBytes, ringAt, g.slotBytes,
                              g.ticksPerPacket};
        VexaWriter* w = mc->RingEntry(quint32(i));
        w->Init();
        // The writer itself lies in the private image, but the ring address it is given is in the
        // segment, since the image ends before the rings.
        w->SetData(&cat, data + VexaModuleCatalog::HeaderBytes + ringAt, g.ticksPerPacket, desc->dataType, true,
                   true, descs[size_t(i)]->header.time, 0);
        ringAt += g.ringBytes;
    }
    quint32 at = mc->packetAreaOffset;
    for (quint32 id = 0; id < P; ++id) {
        const VexaConfigPacket* pkt = query->PropPkt(quint16(id));
        const quint32 bytes = quint32(VexaPacketBytes(&pkt->header));
        VexaPropertyIndexEntry* entry = mc->IndexEntry(id);
        // Offsets count from Data(), and ids are packed in rising order, which SlotCapacity relies
        // on to find where a slot ends. A change count of 0 is even, meaning a settled packet;
        // SetModuleProperty adds two for each update.
        entry->offset = qint32(at);
        entry->changeCount = 0;
        // The packet's real length is copied while the offset advances by the rounded slot size,
        // so the bytes in between stay zero from the image's initial fill.
        std::memcpy(mc->Data() + at, pkt, bytes);
        at += VexaModuleCatalog::PacketSlotBytes(bytes);
    }

    if (WriteModuleToShmem(p, m, (unsigned long)imageBytes, image.data()) != 0) {
        Log(VexaLogger::LOG_ERROR, QStringLiteral("Could not create shmem for proc[%1] mod[%4]").arg(p).arg(m),
            kUploadModulePlace);
        return 1;
    }

    // Discovered once every active module has its catalog.
    const VexaProcessorDesc* pd = ProcDescriptorSHMEM(p);
    // Module 0 exists beside the activeModules of the descriptor, hence the + 1: with 3 active
    // modules the flag is set when ModuleCount reaches 4. StoreData drops the processor's data
    // until then.
    if (pd && int(pd->activeModules) + 1 == ModuleCount(p)) {
        VexaShm::Store(Master()->procDiscovered[p], quint8(1));
        MarkStateChange(p);
    }
    return 0;
}

// Creates the holder for the processor's segments and an unpublished address table, then lets
// CreateProcCtlg make the catalog and publish the table. A processor that already has a holder, a
// table or a pending table is refused with 1, so nothing existing is replaced.
quint8 VexaServer::SetUpForNewProcessor(unsigned char p)
{
    const char* place = "quint8 VexaServer::SetUpForNewProcessor(quint8)";
    if (p != kVexaNoEntity && mQSharedMems[p]) {
        emit VexaServerError(ErrSegmentExists, QStringLiteral("Shmem struct for proc[%1] already exists!").arg(p));
        return 1;
    }
    if (p == kVexaNoEntity || Ctlgs(p) || mPendingCtlgs[p]) {
        const QString text = QStringLiteral("Shmem block for proc[%1] already exists").arg(p);
        Log(VexaLogger::LOG_ERROR, text, place);
        emit VexaServerError(ErrCatalogExists, text);
        return 1;
    }
    mQSharedMems[p] = new VexaEntityQSharedMems;
    // The table waits in mPendingCtlgs because it has no processor catalog in it yet, and intake
    // finds tables through Ctlgs.
    mPendingCtlgs[p] = new VexaEntityCtlgsSHMEM;
    VexaShm::Store(Master()->procRunStates[p], quint8(Vexa::RunStateLoading));
    std::vector<unsigned char> image(VexaProcessorCatalog::Bytes, 0);
    const quint8 result = CreateProcCtlg(p, VexaProcessorCatalog::Bytes, image.data());
    if (result == 0) {
        MarkStateChange(p);
    } else {
        const QString text = QStringLiteral("Could not generate shmem block for proc[%1]").arg(p);
        Log(VexaLogger::LOG_ERROR, text, place);
        emit VexaServerError(ErrProcSetup, text);
    }
    return result;
}

// Needs the holder and the pending table made by SetUpForNewProcessor; without them it warns and
// returns 1. If the segment cannot be made, the pending table stays where it is, and
// FinishProcTeardown deletes it.
quint8 VexaServer::CreateProcCtlg(unsigned char p, unsigned long size, unsigned char* image)
{
    const char* place = "quint8 VexaServer::CreateProcCtlg(quint8, unsigned long, quint8 *)";
    if (p == kVexaNoEntity || !mQSharedMems[p] || !mPendingCtlgs[p]) {
        const QString text = QStringLiteral("Must create entity shmems struct before creating catalog for proc[%1]").arg(p);
        Log(VexaLogger::LOG_WARNING, text, place);
        emit VexaServerError(ErrProcCatalog, text);
        return 1;
    }
    const QString key = ProcShmemKEY(p, Prefix());
    QSharedMemory* segment = AcquireAndWriteToShmem(key, size, image);
    if (!segment) {
        const QString text = QStringLiteral("Could not create shared memory segment [%1]").arg(key);
        Log(VexaLogger::LOG_ERROR, text, place);
        emit VexaServerError(ErrProcCatalog, text);
        return 1;
    }
    mQSharedMems[p]->Proc() = segment;
    // Slot 0 of the table, the processor catalog, is filled before SetCtlgs, because from then on
    // the network thread can reach the table. Modules take the slots from 1 + m.
    VexaEntityCtlgsSHMEM* table = mPendingCtlgs[p];
    mPendingCtlgs[p] = nullptr;
    table->Set(0, static_cast<unsigned char*>(segment->data()));
    SetCtlgs(p, table);
    VexaShm::Store(Master()->procRunStates[p], quint8(Vexa::RunStateLoading));
    MarkStateChange(p);
    return 0;
}

QSharedMemory* VexaServer::AcquireModuleShmem(unsigned char p, unsigned char m, unsigned long size)
{
    const char* place = "QSharedMemory *VexaServer::AcquireModuleShmem(quint8, quint8, unsigned long)";
    if (p == kVexaNoEntity || m == kVexaNoEntity)
        return nullptr;
    // A module's query can complete before its processor has a catalog, so the processor is set up
    // on demand. The holder and table are tested again afterwards, because the setup may have
    // failed.
    if (!mQSharedMems[p])
        SetUpForNewProcessor(p);
    if (!mQSharedMems[p] || !Ctlgs(p))
        return nullptr;
    if (mQSharedMems[p]->Module(m)) {
        const QString text = tr("QSharedMemory object already exists for mod[%1] proc[%2]").arg(m).arg(p);
        Log(VexaLogger::LOG_ERROR, text, place);
        emit VexaServerError(ErrSegmentExists, text);
        return nullptr;
    }
    if (Ctlgs(p)->Module(m)) {
        const QString text = tr("SHMEM ctlg already exists for mod[%1] proc[%2]").arg(m).arg(p);
        Log(VexaLogger::LOG_ERROR, text, place);
        emit VexaServerError(ErrCatalogExists, text);
        return nullptr;
    }
    QSharedMemory* segment = CreateZeroedShmem(ModShmemKEY(p, m, Prefix()), size);
    // Recording the segment here gives it an owner at once. If the module does not get published,
    // deleting the processor's holder in FinishProcTeardown releases it.
    if (segment)
        mQSharedMems[p]->Module(m) = segment;
    return segment;
}

QSharedMemory* VexaServer::CreateZeroedShmem(const QString& key, unsigned long size)
{
    // As CreateShmem, without clearing the segment: the system hands out a
    // new segment zero-filled, and touching every page of tens of megabytes
    // of rings here would hold up discovery for no gain.
    const char* place = "QSharedMemory *VexaServer::CreateZeroedShmem(const QString &, unsigned long)";
    auto segment = std::make_unique<QSharedMemory>(key);
    if (segment->attach(QSharedMemory::ReadOnly)) {
        segment->detach();
        Log(VexaLogger::LOG_ERROR, QStringLiteral("Cannot create shmem - it already exists. shmemKey[%1]").arg(key), place);
        return nullptr;
    }
    // QSharedMemory::create takes an int. The range test comes first, so a size of 3,000,000,000
    // is refused rather than turned negative by the cast.
    if (size > static_cast<unsigned long>(std::numeric_limits<int>::max()) || !segment->create(int(size), QSharedMemory::ReadWrite)) {
        Log(VexaLogger::LOG_ERROR,
            QStringLiteral("Unable to create shared memory segment [%1]. Reason[%2]").arg(key, segment->errorString()),
            place);
        return nullptr;
    }
    RegisterShmem(segment.get());
    return segment.release();
}

// The size may be smaller than the segment: UploadModule passes the image without its rings. When
// the module has no segment yet, one of exactly this size is acquired.
quint8 VexaServer::WriteModuleToShmem(unsigned char p, unsigned char m, unsigned long size, unsigned char* image)
{
    const char* place = "quint8 VexaServer::WriteModuleToShmem(quint8, quint8, unsigned long, quint8 *)";
    if (p == kVexaNoEntity || m == kVexaNoEntity)
        return 1;
    if (!mQSharedMems[p])
        SetUpForNewProcessor(p);
    if (!mQSharedMems[p] || !Ctlgs(p))
        return 1;
    QSharedMemory* segment = mQSharedMems[p]->Module(m);
    if (!segment)
        segment = AcquireModuleShmem(p, m, size);
    if (!segment)
        return 1;
    if (!WriteToShmem(segment, size, image)) {
        Log(VexaLogger::LOG_ERROR, tr("error while writing module data to shared memory!"), place);
        return 1;
    }
    // The address is entered after the copy, so the network thread does not find a half-written
    // catalog. The run state is read afterwards because PropPktSHMEM looks in the published
    // catalog.
    Ctlgs(p)->Set(1 + m, static_cast<unsigned char*>(segment->data()));

    quint8 state = Vexa::RunStateUnknown;
    const VexaConfigPacket* desc = PropPktSHMEM(p, m, 0);
    // value[1] holds the run state and is read only if the packet reaches past that byte.
    // Otherwise the state stays RunStateUnknown, and Upload passes on packets only for modules in
    // RunStateRunning.
    if (desc && VexaPacketBytes(&desc->header) > kVexaValueOffset + 1)
        state = desc->value[1];
    else
        Log(VexaLogger::LOG_ERROR, QStringLiteral("No mod desc for proc[%1] mod[%2]").arg(p).arg(m), place);
    VexaShm::Store(ProcCtlg(p)->moduleRunStates[m], state);
    if (m == 0) {
        VexaShm::Store(Master()->procRunStates[p], state);
        MarkStateChange(p);
    }
    MarkStateChange(p, m);
    mModCatalogsWritten.fetch_add(1);
    return 0;
}

// Copies to the start of the segment and leaves the bytes beyond size as they were. Returns false,
// with nothing written, if the segment is null, detached or too small, or if there is no image.
bool VexaServer::WriteToShmem(QSharedMemory* segment, unsigned long size, unsigned char* image)
{
    const char* place = "bool VexaServer::WriteToShmem(QSharedMemory *, unsigned long, quint8 *)";
    if (!segment)
        return false;
    if (!segment->isAttached()) {
        Log(VexaLogger::LOG_ERROR,
            tr("This process is not attached to the specified shared memory block: err[%1]!\n").arg(segment->errorString()),
            place);
        return false;
    }
    if (size > (unsigned long)segment->size()) {
        Log(VexaLogger::LOG_ERROR, tr("Data block is larger than the specified shared memory segment."), place);
        return false;
    }
    if (!image)
        return false;
    segment->lock();
    std::memcpy(segment->data(), image, size);
    segment->unlock();
    return true;
}

QSharedMemory* VexaServer::AcquireAndWriteToShmem(QString key, unsigned long size, unsigned char* image)
{
    QSharedMemory* segment = CreateShmem(key, size, QSharedMemory::ReadWrite);
    if (!segment)
        return nullptr;
    if (!WriteToShmem(segment, size, image)) {
        Log(VexaLogger::LOG_ERROR, tr("Unable to write to shared memory."),
            "QSharedMemory *VexaServer::AcquireAndWriteToShmem(QString, unsigned long, quint8 *)");
        // The segment is given up again on failure, so the caller gets either a filled segment
        // that it owns or null.
        DetachShmem(segment);
        delete segment;
        return nullptr;
    }
    return segment;
}

void VexaServer::IncrMasterCounter()
{
    // Release order: a reader that sees the new count through an acquiring load also sees what was
    // stored before it.
    if (VexaMasterCatalog* master = Master())
        __atomic_fetch_add(&master->changeCounter, 1u, __ATOMIC_RELEASE);
}

// ---------------------------------------------------------------------------
// Teardown

quint8 VexaServer::StartShmemTeardown()
{
    if (!mMasterQSharedMem || !Master()) {
        qDebug().nospace() << "ERROR: " << "quint8 VexaServer::StartShmemTeardown()"
                           << " -> mMasterQHELPER was NULL!";
        return 1;
    }
    // This phase only stores run states and raises counters, so readers can notice the shutdown
    // while the catalogs are still mapped; FinishShmemTeardown does the releasing. An error in one
    // processor is kept in the result and the loop goes on.
    quint8 result = 0;
    for (int p = 0; p < 255; ++p) {
        if (StartProcTeardown(quint8(p)) != 0)
            result = 1;
    }
    SetRunstate(VexaMasterCatalog::ServerTearingDown);
    IncrMasterCounter();
    return result;
}

quint8 VexaServer::StartProcTeardown(unsigned char p)
{
    if (p == kVexaNoEntity || !mQSharedMems[p] || !mQSharedMems[p]->Proc())
        return 0;
    if (!ProcCtlg(p)) {
        qDebug().nospace() << "ERROR: " << "quint8 VexaServer::StartProcTeardown(quint8)"
                           << " -> QHelper exists but SHMEM pointer is NULL!";
        return 1;
    }
    quint8 result = 0;
    for (int m = 0; m < 255; ++m) {
        if (ModCtlg(p, quint8(m)) && StartModTeardown(p, quint8(m)) != 0)
            result = 1;
    }
    VexaShm::Store(Master()->procRunStates[p], quint8(Vexa::RunStateShuttingDown));
    MarkStateChange(p);
    return result;
}

// Only announces the shutdown; the module's address and segment stay in place until
// FinishModTeardown removes them.
quint8 VexaServer::StartModTeardown(unsigned char p, unsigned char m)
{
    if (p == kVexaNoEntity || m == kVexaNoEntity || !mQSharedMems[p] || !mQSharedMems[p]->Module(m))
        return 0;
    if (!ProcCtlg(p) || !ModCtlg(p, m)) {
        Log(VexaLogger::LOG_ERROR, QStringLiteral("QHelper exists but one or more of the SHMEM pointers is NULL!"),
            "quint8 VexaServer::StartModTeardown(quint8, quint8)");
        return 1;
    }
    VexaShm::Store(ProcCtlg(p)->moduleRunStates[m], quint8(Vexa::RunStateShuttingDown));
    MarkStateChange(p, m);
    return 0;
}

void VexaServer::FinishShmemTeardown()
{
    Log(VexaLogger::LOG_DEBUG, QStringLiteral("Deleting shared memory resources used for master catalog"),
        "void VexaServer::FinishShmemTeardown()");
    if (!mMasterQSharedMem)
        return;
    // The processors go first because FinishProcTeardown stores their final states in the master
    // catalog. SetMaster(nullptr) then takes the address away before the segment under it is
    // detached.
    for (int p = 0; p < 255; ++p) {
        if (mQSharedMems[p])
            FinishProcTeardown(quint8(p));
    }
    SetMaster(nullptr);
    DetachShmem(mMasterQSharedMem);
    delete mMasterQSharedMem;
    mMasterQSharedMem = nullptr;
}

void VexaServer::FinishProcTeardown(unsigned char p)
{
    if (p == kVexaNoEntity || !mQSharedMems[p])
        return;
    Log(VexaLogger::LOG_DEBUG, QStringLiteral("Deleting shared memory resources used for processor[%1]").arg(p),
        "void VexaServer::FinishProcTeardown(quint8)");
    VexaMasterCatalog* master = Master();
    if (master)
        VexaShm::Store(master->procRunStates[p], quint8(Vexa::RunStateTerminated));
    for (int m = 0; m < 255; ++m) {
        if (ModCtlg(p, quint8(m)))
            FinishModTeardown(p, quint8(m));
    }
    // The address goes before the segment.
    VexaEntityCtlgsSHMEM* table = Ctlgs(p);
    SetCtlgs(p, nullptr);
    delete mQSharedMems[p];  // detaches the segments it still holds
    mQSharedMems[p] = nullptr;
    delete table;
    delete mPendingCtlgs[p];
    mPendingCtlgs[p] = nullptr;
    if (master) {
        // These are the four master counters that MarkStateChange(p) raises for a processor
        // without a catalog, which is what this one has become.
        __atomic_fetch_add(&master->procStateCounters[p], 1u, __ATOMIC_RELEASE);
        __atomic_fetch_add(&master->procChangeCounters[p], 1u, __ATOMIC_RELEASE);
        __atomic_fetch_add(&master->stateChangeCounter, 1u, __ATOMIC_RELEASE);
        __atomic_fetch_add(&master->changeCounter, 1u, __ATOMIC_RELEASE);
    }
}

void VexaServer::FinishModTeardown(unsigned char p, unsigned char m)
{
    if (p == kVexaNoEntity || m == kVexaNoEntity)
        return;
    Log(VexaLogger::LOG_DEBUG, QStringLiteral("Deleting shared memory resources used for proc[%1] mod[%2]").arg(p).arg(m),
        "void VexaServer::FinishModTeardown(quint8, quint8)");
    VexaEntityCtlgsSHMEM* table = Ctlgs(p);
    if (!table || !table->Module(m))
        return;
    // The order matters: the final state is written while the module is still listed, then the
    // address goes, then the segment. Clearing the holder's slot before the delete leaves no stale
    // pointer for the holder's own deletion and lets AcquireModuleShmem make the module anew.
    VexaShm::Store(ProcCtlg(p)->moduleRunStates[m], quint8(Vexa::RunStateTerminated));
    table->Set(1 + m, nullptr);
    if (mQSharedMems[p] && mQSharedMems[p]->Module(m)) {
        QSharedMemory* segment = mQSharedMems[p]->Module(m);
        mQSharedMems[p]->Module(m) = nullptr;
        DetachShmem(segment);
        delete segment;
    }
    MarkStateChange(p, m);
}
