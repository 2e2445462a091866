// Every process's view of the instrument network in named shared memory.
//
// The static part holds the segment keys, the creation and attachment of
// segments, and the process-wide registry of every segment this process
// created or attached, which detaches them all at exit or from the crash
// handler. No lock is shared between processes; the registry's mutex only
// guards this process's map.
//
// An object is one process's read view of one run's catalogs: which
// processors and modules exist, their states and clocks, every property,
// and the walk through a module's own descriptors to its streams, signals
// and their sources. It is the base of the server (which creates and fills
// the catalogs) and of the client (which attaches to them read-only); a bare
// cache has no catalogs and answers every question with its neutral result.
//
// Lookups never throw and never lock: a missing piece gives 0, 0xFFFF or
// 0xFFFFFFFF, false, an empty text or list, or a null pointer. Operations
// ending in SHMEM return pointers into shared memory, valid while the
// catalog stays attached, which the server may rewrite at any time; those
// that take a buffer copy a property under the change-counter rule, so a
// copy is either whole and consistent or refused. Buffers for whole packets
// must hold 1,020 bytes.
#pragma once

#include "VexaErrWrapper.h"
#include "VexaPropertyRecords.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QMap>
#include <QMultiHash>
#include <QMutex>
#include <QObject>
#include <QSharedMemory>
#include <QString>
#include <QStringList>

#include <atomic>
#include <iosfwd>
#include <mutex>

class VexaCacheProxy;
class VexaEntityCtlgsSHMEM;
class VexaEntityQSharedMems;
class VexaProp;
class VexaReader;
struct VexaMasterCatalog;
struct VexaModuleCatalog;
struct VexaProcessorCatalog;
struct VexaPropertyIndexEntry;

class VexaCache : public QObject
{
    Q_OBJECT
public:
    // ---- Keys, segments and the segment registry (static) ----

    // Keys: prefix + a fixed text (+ decimal ids).
    static QString MasterShmemKEY(QString prefix);
    static QString ProcShmemKEY(unsigned char procId, QString prefix);
    static QString ModShmemKEY(unsigned char procId, unsigned char modId, QString prefix);

    // A new segment, attached, zeroed (read-write) and registered; null when
    // it exists already or cannot be made, with the error code and text.
    static QSharedMemory* CreateShmem(QString key, unsigned long size,
                                      QSharedMemory::AccessMode mode,
                                      QSharedMemory::SharedMemoryError* error = nullptr,
                                      QString* errorText = nullptr);
    // A handle attached to an existing segment and registered, or null.
    static QSharedMemory* AttachToShmem(QString key, QSharedMemory::AccessMode mode,
                                        QSharedMemory::SharedMemoryError* error = nullptr,
                                        QString* errorText = nullptr);
    // The same for a segment that may not exist yet (its owner attaches to
    // it or makes it): a segment not found is no fault, and is not logged.
    static QSharedMemory* AttachToShmemIfAny(QString key, QSharedMemory::AccessMode mode,
                                             QSharedMemory::SharedMemoryError* error = nullptr,
                                             QString* errorText = nullptr);
    static void RegisterShmem(QSharedMemory* segment);
    // Unregisters and detaches; the caller deletes the handle.
    static void DetachShmem(QSharedMemory* segment);
    // Detaches every registered segment, with notes to the log stream when
    // given. Never blocks: when the registry cannot be locked within
    // RegistryLockWaitMsec (a thread died holding it, or it was left locked)
    // nothing is detached and the note says so. With keepLocked the registry
    // stays locked on return, so no other thread registers anything after.
    static void DetachAllRegisteredSharedMemory(bool keepLocked, std::ofstream* log);
    // Diagnostic of the system's segment limits: size -> bytes that could
    // be had in segments of that size.
    static QMap<int, float> TestShmem();

    static QMap<QSharedMemory*, VexaCacheProxy*> ShmemRegistry;
    // A standard mutex, so that the thread sanitizer sees the registry's
    // hand-overs between threads (a contended QMutex waits inside Qt).
    static std::mutex ShmemRegistryMUTEX;
    static constexpr int RegistryLockWaitMsec = 250;
    // Tries the registry's mutex for ms: try_lock between yields (a timed
    // mutex waits on a clock the thread sanitizer does not see).
    static bool TryLockRegistry(int ms);

    // ---- The cache object ----

    // When set, every processor's software version counts as acceptable.
    static bool IgnoreInstSwVer;
    // The longest a wrapper waits for the server to finish rewriting a
    // property; a counter left odd longer than this means the writer died.
    static constexpr int RewriteStallMsec = 100;

    // Keeps the prefix and application id; creates and attaches nothing.
    VexaCache(QString prefix, unsigned char appId, QObject* parent = nullptr);
    // Detaches and deletes every segment this cache holds.
    ~VexaCache() override;

    unsigned char AppID() const { return mAppID; }
    // The master catalog's operator id; 0 without a master catalog.
    unsigned char OperatorID() const;
    QString Prefix() const { return mPrefix; }
    QString MasterShmemKey() const { return mMasterKey; }
    // The master catalog as mapped in this process, for readers of its
    // change counters (read them with VexaShm::Load); null without one.
    const VexaMasterCatalog* MasterCatalogSHMEM() const { return Master(); }
    // The server's heartbeat in the master catalog (0 without one): a count
    // that stops moving means a server that hangs or is gone.
    quint64 ServerHeartbeatSHMEM() const;
    // Logging through the logger under the process's application id.
    static void RLog(int level, QString msg, QString method);
    static void RLog(int level, QString msg);

    // Packets back to back in a buffer, by property id (a later packet with
    // the same id wins). The pointers point into the buffer.
    static QHash<quint16, VexaConfigPacket*> PropsInHash(unsigned char* buffer, int count);

    // Instrument error messages the server received, by their uid text.
    int VexaErrorCnt() const;
    QMultiHash<QString, VexaErrWrapper> VexaErrors() const;

    // The latest processor and module descriptor packets the server received
    // (whatever the catalogs hold), copied into the buffer.
    bool ProcDescLOCAL(unsigned char p, VexaConfigPacket* out) const;
    bool ModDescLOCAL(unsigned char p, unsigned char m, VexaConfigPacket* out) const;

    // ---- Processors and modules ----
    bool EntityExists(unsigned char p) const;  // processor catalog attached
    bool EntityExists(unsigned char p, unsigned char m) const;  // module catalog attached
    bool EntityExists(unsigned char p, unsigned char m, unsigned short id) const;
    bool ProcExists(unsigned int guid) const;
    bool ModuleExists(unsigned int guid) const;
    bool ModuleExistsSomewhere(unsigned char m) const;
    // Processors whose discovered flag is set, ascending.
    QList<quint8> ProcIDs() const;
    int ProcCount() const;
    int ProcsRunningCount() const;
    bool ProcsFullyDiscovered() const;
    unsigned char ProcIsDiscoverd(unsigned char p) const;
    // Modules with a catalog, ascending; empty without a processor catalog.
    QList<quint8> ModuleIDs(unsigned char p) const;
    int ModuleCount(unsigned char p) const;
    // "Number of Active Modules" + 1; 0xFFFFFFFF when it cannot be told.
    quint32 ModuleCountExpected(unsigned char p) const;

    // ---- States, clocks and versions ----
    unsigned char ProcRunState(unsigned char p) const;
    bool ProcIsRunning(unsigned char p) const;
    unsigned char ModuleRunState(unsigned char p, unsigned char m) const;
    quint32 ProcClock(unsigned char p) const;
    // How long the stream rings hold data (the master catalog's stream
    // buffer time); 0 without a master catalog.
    quint32 StreamBufferTimeMs() const;
    // The processor's clock was written less than 500 ms ago.
    bool ProcIsOnline(unsigned char p) const;
    // The processor has sent nothing for longer than the stream rings hold
    // (or never): an outage. A loaded host or network holds packets back
    // for a moment, and what comes late within the rings' time loses
    // nothing, so a shorter silence is a stall; the recording pauses its
    // files at the same time (OutageMsec).
    bool ProcIsOffline(unsigned char p) const;
    // The silence that makes an outage: the stream buffer time, or its
    // default without a master catalog.
    qint64 OutageMsec() const;
    // Milliseconds since the processor's clock was last written; the largest
    // value without a master catalog.
    qint64 ProcSilenceMsec(unsigned char p) const;
    quint32 ProcHeartBeatCnt(unsigned char p) const;
    quint32 ProcHeartBeatTime(unsigned char p) const;
    QString ProcSwVer(unsigned int guid) const;
    // Software version 1.14.x (or IgnoreInstSwVer).
    bool ProcSwIsOk(unsigned int guid) const;
    bool ProcSynkOk(unsigned char p) const;
    // True without a processor descriptor or with its hardware-error flag.
    bool ProcHasHwErr(unsigned char p) const;

    // ---- Descriptors ----
    const VexaProcessorDesc* ProcDescriptorSHMEM(unsigned char p) const;
    quint32 ProcDescriptorGUID(unsigned char p) const;
    const VexaModuleDesc* ModuleDescSHMEM(unsigned char p, unsigned char m) const;
    const VexaPropertyBlockDesc* PropBlockByTypeSHMEM(unsigned char p, unsigned char m,
                                                      unsigned char type) const;
    // The run of the block of physical channel descriptors (type 14).
    QList<quint32> PhysChanPropGUIDs(unsigned char p, unsigned char m) const;

    // ---- Properties ----
    const VexaPropertyIndexEntry* PropCtlg(unsigned char p, unsigned char m, unsigned short id) const;
    const VexaPropertyIndexEntry* PropCtlg(unsigned int guid) const;
    const VexaConfigPacket* PropPktSHMEM(unsigned char p, unsigned char m, unsigned short id) const;
    const VexaConfigPacket* PropPktSHMEM(unsigned int guid) const;
    const VexaPropertyHeader* PropSHMEM(unsigned char p, unsigned char m, unsigned short id) const;
    const VexaPropertyHeader* PropSHMEM(unsigned int guid) const;
    // The whole packet, copied under the change-counter rule: false (buffer
    // possibly written) when the property is absent or the server is
    // rewriting it. Never waits; call again later.
    bool PropPkt(unsigned char p, unsigned char m, unsigned short id, unsigned char* buffer) const;
    bool PropPkt(unsigned int guid, unsigned char* buffer) const;
    // The same copy, read again while the server rewrites the packet (up to
    // RewriteStallMsec): for a request built from the stored packet, which
    // a rewrite at that moment must not drop.
    bool SettledPropPkt(unsigned char p, unsigned char m, unsigned short id, unsigned char* buffer) const;
    bool SettledPropPkt(unsigned int guid, unsigned char* buffer) const;
    // The property part (packet bytes 12 on), under the same rule.
    bool Prop(unsigned char p, unsigned char m, unsigned short id, unsigned char* buffer) const;
    bool Prop(unsigned int guid, unsigned char* buffer) const;
    int PropPktSize(unsigned char p, unsigned char m, unsigned short id) const;
    int PropPktSize(unsigned int guid) const;
    // A fixed-width Latin-1 text field of a packet (up to its first zero
    // byte), cut at the packet's end as its size byte gives it.
    static QString PktText(const VexaConfigPacket* pkt, int packetOffset, int width);
    bool PropExists(unsigned char p, unsigned char m, unsigned short id) const;
    bool PropExists(unsigned int guid) const;
    // The module descriptor's "Total Property Count".
    quint16 PropCount(unsigned char p, unsigned char m) const;
    quint32 PropTimeStamp(unsigned char p, unsigned char m, unsigned short id) const;
    quint32 PropTimeStamp(unsigned int guid) const;
    quint32 PropChangeCount(unsigned char p, unsigned char m, unsigned short id) const;
    quint32 PropChangeCount(unsigned int guid) const;
    quint16 PropFlags(unsigned char p, unsigned char m, unsigned short id) const;
    quint16 PropFlags(unsigned int guid) const;
    // A new typed wrapper of a consistent copy, owned by the caller; null
    // when absent (or when the server stalls mid-rewrite).
    VexaProp* PropWrapper(unsigned char p, unsigned char m, unsigned short id) const;
    VexaProp* PropWrapper(unsigned int guid) const;

    // ---- Module-scope settings and property blocks ----
    QList<quint32> ModuleScopedPropDescGUIDs(unsigned char p, unsigned char m) const;
    // Match n (0-based) among the module-scope descriptors whose label
    // contains text (ignoring case; empty matches all), its property part
    // copied into the buffer when given; the last match when there are
    // fewer. False without any match.
    bool ModuleScopedPropDescBySubLabel(unsigned char p, unsigned char m, QString text,
                                        unsigned char* buffer, int n) const;
    QList<const VexaModuleScopePropertyDesc*> ModuleScopedPropDescsBySubLabel(
        unsigned char p, unsigned char m, QString text) const;
    quint32 ModuleScopedPropTargetGUID(unsigned char p, unsigned char m, QString text) const;
    // The property part of the property behind the current item of the
    // module-scope combo box whose label contains text.
    bool PropForCurComboItem(unsigned int moduleGuid, QString text, unsigned char* buffer) const;
    const VexaPropertyBlockDesc* PropBlockByLabelSHMEM(unsigned char p, unsigned char m,
                                                       QString text) const;
    const VexaPropertyBlockDesc* PropBlockByLabelSHMEM(unsigned int moduleGuid, QString text) const;
    // The first property after all blocks and their runs.
    unsigned int SingletonPropStart(unsigned char p, unsigned char m, bool* ok = nullptr) const;
    int SingletonPropCount(unsigned char p, unsigned char m) const;
    QList<VexaConfigPacket*> PropPktsSHMEM(unsigned char p, unsigned char m) const;
    // Heap copies (delete[]) in id order; null where absent or being rewritten.
    QList<quint32*> PropPktsCOPY(unsigned char p, unsigned char m) const;

    // ---- Modules ----
    const VexaModuleDesc* ModuleDescSHMEM(unsigned int moduleGuid) const;
    const VexaConfigPacket* ModuleDescPktSHMEM(unsigned char p, unsigned char m) const;
    // Modules of p in id order whose "Module Label" is one of labels
    // (exactly); every module when labels is empty.
    QList<const VexaModuleDesc*> ModuleDescsSHMEM(unsigned char p, QStringList labels) const;
    QList<quint8> ModuleIDs(unsigned char p, QStringList labels) const;
    QList<const VexaConfigPacket*> ModuleDescPktsSHMEM(unsigned char p, QStringList labels) const;
    QString ModuleLabel(unsigned char p, unsigned char m) const;

    // ---- Streams (stream GUID: p << 24 | m << 16 | s << 8, s from 1) ----
    // 0xFFFFFFFF for an absent module, 0 without a stream block.
    quint32 StreamCount(unsigned char p, unsigned char m) const;
    // p = 255: processors 1 to 128; m = 255: modules 1 to 254.
    QList<quint32> StreamGUIDs(unsigned char p, unsigned char m) const;
    quint32 StreamDescGUIDByLbl(unsigned char p, unsigned char m, QString label) const;
    const VexaConfigPacket* StreamDescPktSHMEM(unsigned char p, unsigned char m, unsigned char s) const;
    const VexaConfigPacket* StreamDescPktSHMEM(unsigned int streamGuid) const;
    const VexaOutputStreamDesc* StreamDescSHMEM(unsigned char p, unsigned char m, unsigned char s) const;
    const VexaOutputStreamDesc* StreamDescSHMEM(unsigned int streamGuid) const;
    QList<const VexaConfigPacket*> StreamDescPktsSHMEM(unsigned char p, unsigned char m) const;
    QList<const VexaOutputStreamDesc*> StreamDescsSHMEM(unsigned char p, unsigned char m) const;
    QList<const VexaOutputStreamDesc*> StreamDescsSHMEM(unsigned int moduleGuid) const;
    // Index of a spike stream among the module's event streams; 0xFFFFFFFF
    // when it is not one of the first 32.
    quint32 EventStreamIdx(unsigned int streamGuid) const;
    QList<const VexaConfigPacket*> EventStreamDescsSHMEM(unsigned int streamGuid) const;
    // Stream label -> signal GUIDs of that stream (several values per key).
    QMultiHash<QString, quint32> SignalsInModByStrmLabel(unsigned char p, unsigned char m) const;
    // A new reader on the stream's ring (nothing unread), owned by the caller.
    VexaReader* NewStreamReader(unsigned char p, unsigned char m, unsigned char s) const;
    VexaReader* NewStreamReader(unsigned int streamGuid) const;

    // ---- Signals (signal GUID: stream GUID | i, i from 0) ----
    quint32 SignalDescPropGUID(unsigned char p, unsigned char m, unsigned char s, unsigned char i) const;
    quint32 SignalDescPropGUID(unsigned int signalGuid) const;
    const VexaConfigPacket* SignalDescPktSHMEM(unsigned char p, unsigned char m, unsigned char s,
                                               unsigned char i) const;
    const VexaConfigPacket* SignalDescPktSHMEM(unsigned int signalGuid) const;
    bool SignalDescPktSHMEM(unsigned char p, unsigned char m, unsigned char s, unsigned char i,
                            unsigned char* buffer) const;
    bool SignalDescPktSHMEM(unsigned int signalGuid, unsigned char* buffer) const;
    // Descriptor property GUID -> descriptor packet, for the stored ones.
    QMap<quint32, const VexaConfigPacket*> SignalDescPktsSHMEM(unsigned char p, unsigned char m,
                                                               unsigned char s) const;
    QMap<quint32, const VexaConfigPacket*> SignalDescPktsSHMEM(unsigned int streamGuid) const;
    // Traces signal descriptor id of (p, m) through input connections to the
    // property that produces it: its module and property GUID.
    bool SigHasSrc(unsigned char p, unsigned char m, unsigned short id, unsigned char* srcModule,
                   unsigned int* srcGuid) const;
    bool SignalSourceDescPkt(unsigned char p, unsigned char m, unsigned short id,
                             unsigned char* buffer) const;
    bool SignalSourceDescPkt(unsigned int descGuid, unsigned char* buffer) const;
    // The source's whole packet; empty when there is none.
    QByteArray SignalSourceDescPkt(unsigned char p, unsigned char m, unsigned short id) const;
    QByteArray SignalSourceDescPkt(unsigned int descGuid) const;
    const VexaPropertyHeader* SignalSourceDescSHMEM(unsigned char p, unsigned char m,
                                                    unsigned short id) const;
    quint32 SignalPhysSrcDescGUID(unsigned int signalGuid) const;
    // The buffer after copying the source's packet into it, or null.
    unsigned char* SignalPhysSrcDescPkt(unsigned int signalGuid, unsigned char* buffer) const;

    // ---- Input connections, physical channels and clock domains ----
    // Property GUID -> the descriptor's property part (header on), whole, for
    // every input connection of the module that could be copied.
    QMap<quint32, QByteArray> InputConnections(unsigned char p, unsigned char m) const;
    unsigned char SourceModuleOfProcessingModule(unsigned char p, unsigned char m) const;
    QMap<quint32, QByteArray> InputConnectionsByLabelSubStr(unsigned char p, QString text) const;
    QMap<quint32, QByteArray> InputsByModTypeAndLabelSubStr(unsigned char p, unsigned char moduleType,
                                                            QString text) const;
    QList<quint32> PhysChanPropInputGUIDs(unsigned char p, unsigned char m) const;
    QList<const VexaPhysicalChannelDesc*> PhysChanDescsSHMEM(unsigned char p, unsigned char m) const;
    bool PhysChansExists(unsigned char p, unsigned char m) const;
    QString PhysChanLabel(unsigned int guid) const;
    quint32 ClockDomainGUID(unsigned int moduleGuid) const;
    quint32 ClockDomainGUID(unsigned char p, unsigned char m) const;
    // Property part of the module's clock domain descriptor (type 8).
    bool ClockDomainDesc(unsigned int moduleGuid, unsigned char* buffer) const;
    bool ClockDomainDesc(unsigned char p, unsigned char m, unsigned char* buffer) const;

    // ---- Channel maps ----
    // A channel map gives electrodes their names: the "User Specified Label"
    // of each physical channel descriptor, which lives on the instrument and
    // changes only through change requests. Processor 255, or one without a
    // catalog, gives the empty or false result everywhere.

    // Parses a map file into physical channel GUID -> map label text. ok is
    // true when the file was found and read to its end; unresolvable lines
    // are skipped with a line warning and leave ok alone. Errors and
    // warnings are appended to the lists given.
    QHash<quint32, QString> ProcParseChannelMap(QString path, bool* ok = nullptr,
                                                QStringList* errors = nullptr,
                                                QStringList* warnings = nullptr) const;
    // Parses, applies and verifies; nothing is sent when the parse fails.
    // Blocks the calling thread up to about 130 ms while the instrument
    // confirms; a map it does not confirm is cleared again.
    bool ProcLoadChannelMap(quint8 p, QString path, QStringList& errors, QStringList& warnings) const;
    bool ProcLoadChannelMap(quint8 p, QString path) const;
    // Sends every label and verifies; a label that cannot be stored as
    // written (over 127 characters, or beyond Latin-1) is sent as the
    // instrument holds it, named in warnings, and verified in that form.
    // Every other message goes to errors. Also for ProcLoadChannelMap.
    bool ProcApplyChannelMap(quint8 p, QHash<quint32, QString>& map, QStringList& errors,
                             QStringList& warnings) const;
    // Sends an empty label for every physical channel; true while some label
    // is still there 10 ms later (poll ProcHasMappedChannels to see it go).
    bool ProcClearChannelMap(quint8 p) const;
    // Every mapped channel carries its text (an empty map: any channel is
    // labelled); each differing channel adds a message to mismatches.
    bool ProcHasChannelMap(quint8 p, QHash<quint32, QString> map,
                           QStringList* mismatches = nullptr) const;
    // False for a file that cannot be read.
    bool ProcHasChannelMap(quint8 p, QString path) const;
    bool ProcHasMappedChannels(quint8 p) const;
    // Hardware address -> label of every labelled channel.
    QHash<quint32, QString> ProcChannelMap(quint8 p) const;
    // The physical channel descriptor at a hardware address; 0 when none.
    quint32 ChannelPhysPropGUID(quint32 address) const;
    // "p.AIO|DIO.group.number" -> physical channel GUID of the analog and
    // digital IO modules' input channels.
    void BuildAnalogDigitalList(unsigned char p, QMap<QString, unsigned int>& list) const;
    // Nothing needs this text: always empty.
    QString GetAnalogDigitalGUIDStr(unsigned char p, QString kind, unsigned char unused,
                                    unsigned char pin) const;

    // ---- Stimulation calibration ----
    // A stim-calibrated front end keeps one status and five value word
    // arrays, named by its "Stim Calibration" module-scope descriptor. With
    // processor 255 the packet maps cover every discovered processor; with
    // module 255 every stim-capable module.
    QList<quint32> StimCalStatusGUIDs(quint8 p, quint8 m) const;
    QList<quint32> StimCalValueGUIDs(quint8 p, quint8 m) const;
    // KNum-SNum text -> packet in shared memory.
    QMap<QString, const VexaConfigPacket*> StimCalStatusPktsSHMEM(quint8 p, quint8 m) const;
    QMultiMap<QString, const VexaConfigPacket*> StimCalValuePktsSHMEM(quint8 p, quint8 m) const;
    // Request packets made from a .cal file for the front end of that
    // KNum-SNum on processor 1: new 1,024-byte buffers allocated as
    // quint8[], which the caller releases with
    // delete[] reinterpret_cast<quint8*>(pkt). Null / empty on any error,
    // with one warning logged.
    VexaConfigPacket* StimCalStatusPktFromFile(QString path, QString knSn) const;
    QMap<quint16, VexaConfigPacket*> StimCalValuePktsFromFile(QString path, QString knSn) const;
    quint8 ModIDFromKnSn(QString knSn, unsigned char p) const;
    bool ModuleHasStimCal(unsigned char p, unsigned char m) const;

    // ---- Sending requests and acknowledgements (any thread, any process) ----
    // Whole packets back to back, at most MaxDatagramBytes, to 127.0.0.1 and
    // the forwarding port given (Vexa::ReqFwdPort, Vexa::AckFwdPort are read
    // at every call). Modes other than AddressModeAsIs stamp a copy; the
    // caller's bytes never change. True when the whole datagram left.
    static constexpr int MaxDatagramBytes = 1440;
    static bool SendVexaBuff(const quint8* buffer, int length, quint16 port, Vexa::VexaAddressMode mode);
    static bool SendVexaPkt(const VexaPacket* pkt, quint16 port, Vexa::VexaAddressMode mode);
    // Stamps header bytes 1 to 7 of every packet in the buffer in place.
    static void SetVexaAddress(quint8* buffer, int length, Vexa::VexaAddressMode mode);
    static bool SendConfigReq(const VexaConfigPacket* pkt, Vexa::VexaAddressMode mode);
    static bool SendConfigReqs(const quint8* buffer, int length, Vexa::VexaAddressMode mode);
    static bool SendConfigAck(const VexaConfigPacket* pkt);
    static bool SendConfigAcks(const quint8* buffer, int length);
    // A change request from the cached packet with the caller's property
    // bytes (packet bytes 12 on; the cached length exactly).
    bool RequestPropChange(quint32 guid, const quint8* bytes, int length) const;
    // Stimulation of processor p on or off as a whole ("Stim Enable" of
    // processor 1). Sends nothing when processor 1 does not have it; true
    // when the request was sent.
    bool SetGlobalStimEnable(bool enable, quint8 p) const;
    // Echo of digital output events on processor 1, module 34.
    bool SetDigEchoEnabled(bool enable) const;
    // A bit per signal (i mod 32) of an output stream descriptor packet
    // whose on/off property is set.
    quint32 StreamPublishedFlags(const VexaConfigPacket* streamDesc) const;
    bool StreamIsPublished(const VexaConfigPacket* streamDesc) const;
    // Bit i: stream descriptor i (of the first 32) has a published signal.
    quint32 StreamsPublishedFlags(QList<const VexaConfigPacket*> streamDescs) const;
    // The server's bookkeeping after a signal on/off property changed: the
    // stream's ring entry follows its published state with the time of the
    // change (stream from 1).
    void UpdateStreamWriter(const VexaConfigPacket* streamDesc, quint8 stream, quint32 time);

    // ---- Front ends, stimulation and impedance ----
    // A front end: hardware address p << 24 | port << 16 | slot << 8 (pin
    // byte 0), or within a processor its key port * 4 + slot.
    static const QStringList StimCapableModules;
    static const QStringList ImpedanceCapableModules;
    bool ModuleHasStim(quint8 p, quint8 m) const;       // label in the list, any case
    bool ModuleHasImpedance(quint8 p, quint8 m) const;  // label in the list, any case
    QString ModuleLabel(quint32 guid) const;
    // Port and slot of the module's first physical channel; 0 without.
    quint8 Port(quint8 p, quint8 m) const;
    quint8 Slot(quint8 p, quint8 m) const;
    static quint8 Port(quint8 frontEndKey) { return quint8(frontEndKey >> 2); }
    static quint8 Slot(quint8 frontEndKey) { return quint8(frontEndKey & 3); }
    // The first module serving the address's front end; 0 when none.
    quint8 FrontEndModuleID(quint32 address) const;
    // Front-end address of the module whose "Hardware Version" is the text
    // (processor 0: every processor); 0 when none.
    quint32 FrontEndAddrFromSerial(QString hwVersion, quint8 p) const;
    // Front-end key -> modules serving it; the module after a front end
    // (its processing module) counts as serving it too.
    QMultiMap<quint8, quint8> ModulesByFrontEnd(quint8 p) const;
    QList<quint8> ModulesForFrontEnd(quint8 p, quint8 port, quint8 slot) const;
    // "PART-SERIALvHW.FW"; ModuleKnSn is the part before the first "v".
    QString ModuleKnSnHwFwStr(quint8 p, quint8 m) const;
    QString ModuleKnSnHwFwStr(quint32 guid) const;
    QString ModuleKnSn(quint8 p, quint8 m) const;
    QString ModuleKnSn(quint32 guid) const;
    static bool ModuleHwFw(const VexaModuleDesc* desc, int* hw, int* fw);
    bool ModuleHwFw(quint8 p, quint8 m, int* hw, int* fw) const;
    // Amplitude step (uA) and exhaust resistance: the values behind the
    // current items of the "Stim Resolution" and "Stim Exhausting Resistor"
    // combo boxes; 0 when anything is missing.
    float FrontEndStimStep(quint32 address) const;
    float FrontEndExhaust(quint32 address) const;
    float FrontEndStimStep(QString hwVersion) const;
    float FrontEndExhaust(QString hwVersion) const;
    float ChannelStimStep(quint32 address) const;
    float ChannelStimAmpMax(quint32 address) const;
    // Largest amplitude in uA, by front-end model.
    float FrontEndStimAmpMax(quint32 address) const;
    bool FrontEndLastStimResSelected(quint8 p, quint8 m) const;
    // Largest amplitude in steps at the current resolution, by model.
    quint8 FrontEndStimMaxCurrentStimStep(quint32 address) const;
    // The channel's stimulation control word array; 0 when it has none.
    quint32 ChannelStimPropGUID(quint32 address) const;
    // 32-bit command words the channel holds; 0xFFFFFFFF without.
    quint32 ChannelStimCmd32Max(quint32 address) const;
    bool ChannelHasStim(quint32 physGuid) const;
    QList<quint32> StimCtlPropGUIDs(quint8 p, quint8 m) const;
    // The impedance properties of the front end at an address; 0 when none.
    quint32 ImpedancePropGUID(quint32 address, QString label) const;
    quint32 ImpedanceTrigPropGUID(quint32 address) const;
    quint32 ImpedanceCtrlPropGUID(quint32 address) const;
    quint32 ImpedanceValsPropGUID(quint32 address) const;
    // Index within the "Physical Descriptor Block"; -1 when not one.
    int PhysChanDescIdx(quint32 physGuid) const;
    const VexaPhysicalChannelDesc* PhysChanDescByIdx(quint8 p, quint8 m, int idx) const;
    // The physical channel a signal descriptor traces to on its processor.
    const VexaPhysicalChannelDesc* SignalSource(quint8 p, quint8 m, int signalDescId) const;
    // Position among the module's streams of the same label; 0xFFFFFFFF
    // when the stream is absent.
    quint32 PinIdx(quint32 streamGuid) const;
    quint8 PropType(quint32 guid) const;
    quint8 PropType(quint8 p, quint8 m, quint16 id) const;

    // ---- Ports, labels and published signals ----
    // Port labels by the processor's part number (its "Serial Number").
    static QStringList PortLabels(const VexaProcessorDesc* desc);
    QStringList PortLabels(quint8 p) const;
    QList<int> Ports(quint8 p) const;
    // Empty, with a warning logged, when unknown.
    QString PortLabel(quint8 p, int idx) const;
    static QString PortLabel(const VexaProcessorDesc* desc, int idx);
    quint16 ModuleType(quint8 p, quint8 m) const;
    QList<quint8> FrontEndModules(quint8 p) const;
    // Processor 0: every processor.
    QList<quint32> FrontEnds(quint8 p) const;
    QStringList FrontEndSerials(quint8 p) const;
    bool FrontEndHasStim(quint32 address) const;
    QString FrontEndAddrToSerial(quint32 address) const;
    quint32 FrontEndChannelCnt(quint32 guid) const;
    // Front-end key of the physical channel feeding a signal; 0xFFFFFFFF
    // when it is not fed by one.
    quint32 FrontEndIdx(quint32 signalGuid) const;
    // "A-1", or "Port-A Slot-1" in the long form; "Err" for unknown ports.
    QString FrontEndLabel(quint8 p, quint8 m, bool longForm) const;
    QMultiHash<QString, quint32> SignalsInFeByStreamLabel(quint32 address) const;
    // "1.A.1.005" of the channel feeding a signal; empty when none.
    QString SignalHwAddress(quint32 signalGuid) const;
    // The label of an electrode channel: the map label, else its default.
    QString ChannelPhysLabel(quint32 address) const;
    // Signals behind the "Audio Out" connections and their physical
    // sources; true when either list changed.
    bool AudioOutputs(QList<quint32>& sources, QList<quint32>& physSources) const;
    bool SignalIsPublished(quint32 signalGuid) const;
    bool SignalIsPublished(quint8 p, quint8 m, quint8 s, quint8 i) const;
    const VexaBool* SignalPublishedPropSHMEM(quint32 signalGuid) const;
    const VexaBool* SignalPublishedPropSHMEM(quint8 p, quint8 m, quint8 s, quint8 i) const;
    QHash<quint32, const VexaBool*> SignalPublishedPropsSHMEM(quint8 p) const;
    // Published signals of the streams, labelled with the text, of every
    // module of that type; an unknown on/off state counts as published.
    QList<quint32> PublishedSignalsOfType(quint8 p, quint16 moduleType, QString streamLabel) const;
    // The output stream whose signals a Bool switches on and off, and its
    // number (from 1) when the out-byte is given; null when none.
    const VexaConfigPacket* StreamDescPktFromSignalEnabledPropertySHMEM(const VexaConfigPacket* pkt,
                                                                        quint8* stream = nullptr) const;

signals:
    void VexaErrMsg(quint32 type, quint32 time, quint8 proc, quint8 mod, quint8 port, quint8 slot,
                    QString msg);
    void HardwareError(quint8 procID);
    void HardwareError(quint8 procID, quint8 modID);

protected:
    // Catalog addresses. An address is published (release) only after its
    // segment is completely written and cleared before the segment goes, so
    // any thread may read them (acquire) without a lock.
    VexaMasterCatalog* Master() const { return mMasterCatalog.load(std::memory_order_acquire); }
    void SetMaster(VexaMasterCatalog* master) { mMasterCatalog.store(master, std::memory_order_release); }
    VexaEntityCtlgsSHMEM* Ctlgs(unsigned char p) const
    {
        return p < 255 ? mCtlgs[p].load(std::memory_order_acquire) : nullptr;
    }
    void SetCtlgs(unsigned char p, VexaEntityCtlgsSHMEM* table)
    {
        mCtlgs[p].store(table, std::memory_order_release);
    }
    VexaProcessorCatalog* ProcCtlg(unsigned char p) const;
    VexaModuleCatalog* ModCtlg(unsigned char p, unsigned char m) const;
    // A stored packet of the module at least minBytes long (its type's fixed
    // fields by default) and, unless type is 0, of that type; else null.
    static const VexaConfigPacket* StoredPkt(const VexaModuleCatalog* mc, unsigned int id,
                                             unsigned char type, int minBytes = -1);
    // The module descriptor, when stored and whole.
    static const VexaModuleDesc* ModDesc(const VexaModuleCatalog* mc);
    // The first block descriptor among properties 1 to "Block Count" whose
    // items have the type.
    static const VexaPropertyBlockDesc* BlockByType(const VexaModuleCatalog* mc, unsigned char type);
    // Output stream s (from 1) of the module: the block scan over its blocks
    // of output stream descriptors.
    static const VexaConfigPacket* StreamPkt(const VexaModuleCatalog* mc, unsigned int s);
    // Copies a property's packet under the change-counter rule.
    static bool CopyPkt(const VexaModuleCatalog* mc, unsigned int id, unsigned char* buffer);
    static bool CopySettledPkt(const VexaModuleCatalog* mc, unsigned int id, unsigned char* buffer);
    // The server's records of what it received.
    void StoreProcDescLOCAL(unsigned char p, const VexaConfigPacket* pkt);
    void StoreModDescLOCAL(unsigned char p, unsigned char m, const VexaConfigPacket* pkt);
    bool HasVexaError(const QString& uid) const;
    void InsertVexaError(const QString& uid, const VexaErrWrapper& err);

    mutable QMutex mErrorsMutex;
    QMultiHash<QString, VexaErrWrapper> mErrors;
    mutable QMutex mLocalProcDescsMutex;
    QMap<quint8, QByteArray> mLocalProcDescs;
    mutable QMutex mLocalModDescsMutex;
    QMap<quint16, QByteArray> mLocalModDescs;  // key p << 8 | m

    std::atomic<VexaMasterCatalog*> mMasterCatalog{nullptr};
    std::atomic<VexaEntityCtlgsSHMEM*> mCtlgs[255];
    unsigned char mAppID = 0;
    QSharedMemory* mMasterQSharedMem = nullptr;
    VexaEntityQSharedMems* mQSharedMems[255];
    QString mPrefix;
    QString mMasterKey;

private:
    // AttachToShmem's work; mayBeAbsent: a segment not found is not logged.
    static QSharedMemory* Attach(const QString& key, QSharedMemory::AccessMode mode,
                                 QSharedMemory::SharedMemoryError* error, QString* errorText, bool mayBeAbsent);
    QMap<quint32, QByteArray> InputsByModTypeAndLabelSubStr(unsigned char p, unsigned char moduleType,
                                                            QString text, bool byType) const;
};

// The library's share of crash handling: detaches every registered segment
// and leaves the registry locked. The signal number is not used.
void VexaCore_HandleSigFromOS(int signal, std::ofstream* crashLog);
