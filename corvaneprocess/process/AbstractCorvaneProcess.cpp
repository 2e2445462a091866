/*
 * Gives a process its common base: reading configuration traffic from the rings of the shared
 * catalog, a map from property id to packet, and the recording, trigger, settings and message
 * functions around them. The constructor makes the ring readers; InitBase() then adds the file
 * save cache, loads the settings and connects the signals. MonitorVexaTraffic() reads each ring
 * through ReadRing(), which hands on the requests that CfgPktMatters() accepts and all
 * acknowledgments. The map mixes packets this object frees, with ids below FirstSaverPropId, and
 * packets that belong to file savers.
 */
#include "AbstractCorvaneProcess.h"

#include <QDateTime>
#include <QFile>
#include <QSettings>

#include <cstring>
#include <utility>

#include "CorvaneAppMessages.h"
#include "CorvaneException.h"
#include "CorvaneFileSaveManager.h"
#include "FileSaver.h"
#include "FileSaverNev.h"
#include "QSDigitalInputMonitor.h"
#include "VexaCache.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaMasterCatalog.h"
#include "VexaNetworkConfigHelper.h"
#include "VexaReader.h"

// Used for both loading and saving; changing the text would orphan thresholds already stored.
const QString AbstractCorvaneProcess::Key_LogThreshold = QStringLiteral("Key_LoggingThreshold");

namespace {

// Process properties the file-save operations use.
constexpr quint16 kProcessDescId = 0;
// The trial list is the process's own property 1, next to its description, property 0.
constexpr quint16 kTrialListId = 1;
// Byte offsets from the start of the packet: a 16-bit slot count, then the 16-bit trial ids one
// after another, so slot 3 is at 20 + 2 * 3 = 26. A slot of 0 is empty.
constexpr int kTrialSlotCountByte = 18;
constexpr int kTrialSlotsByte = 20;

// Copies the bytes instead of casting the pointer, so the offset needs no alignment. There is no
// range check: the caller must know that both bytes lie inside the packet.
quint16 Get16(const VexaConfigPacket* pkt, int at)
{
    quint16 v;
    std::memcpy(&v, reinterpret_cast<const quint8*>(pkt) + at, 2);
    return v;
}

void Put16(VexaConfigPacket* pkt, int at, quint16 v)
{
    std::memcpy(reinterpret_cast<quint8*>(pkt) + at, &v, 2);
}

// Trial-id slots of the trial list that lie inside its packet.
int TrialSlotCount(const VexaConfigPacket* list)
{
    // The header counts in 32-bit words. A packet too short to reach the first slot has no slots,
    // and its count field is not read.
    const int bytes = list->header.size * 4;
    if (bytes < kTrialSlotsByte)
        return 0;
    // The packet's own count is not relied on beyond its size: 8 words are 32 bytes, which leave
    // (32 - 20) / 2 = 6 slots, so a count of 10 gives 6.
    return qMin(int(Get16(list, kTrialSlotCountByte)), (bytes - kTrialSlotsByte) / 2);
}

// Goes through a static call, so it needs no cache object.
void LogError(const QString& msg, const char* where)
{
    VexaCache::RLog(VexaLogger::LOG_ERROR, msg, QLatin1String(where));
}

} // namespace

AbstractCorvaneProcess::AbstractCorvaneProcess(VexaCache* cache, QSettings* settings, QObject* parent)
    : QThread(parent), mCache(cache), mSettings(settings), mTriggerManager(this)
{
    // Checked before anything is allocated, because the destructor does not run for an object
    // whose constructor throws.
    if (!cache) {
        const QString msg = QStringLiteral("VexaCache arg was NULL.");
        const QString location =
            QStringLiteral("AbstractCorvaneProcess::AbstractCorvaneProcess(VexaCache *, QSettings *, QObject *)");
        VexaCache::RLog(VexaLogger::LOG_ERROR, msg, location);
        throw CorvaneException(msg, location);
    }
    // Readers only ever read the catalog; the rings are the server's.
    mMaster = const_cast<VexaMasterCatalog*>(cache->MasterCatalogSHMEM());
    // The readers are built on the ring entries found here, so the writers come first.
    SetupWriters();
    SetupReaders();
}

AbstractCorvaneProcess::~AbstractCorvaneProcess()
{
    // The monitors go before the reader they poll.
    mTriggerManager.Clear();
    delete mDigInReader;
    // A cache that InitBase() did not create belongs to someone else and is only forgotten. After
    // this the saver entries in mProps may point to freed packets, so the loop below looks at
    // their keys alone.
    if (mOwnsFileSaveCache)
        delete mFileSaveCache;
    mFileSaveCache = nullptr;
    // Packets below FirstSaverPropId were handed over as arrays of quint8 and must be freed as
    // such; the rest belong to the savers.
    for (auto it = mProps.cbegin(); it != mProps.cend(); ++it)
        if (it.key() < FirstSaverPropId)
            delete[] reinterpret_cast<quint8*>(it.value());
    mProps.clear();
    for (VexaReader*& r : mReaders) {
        delete r;
        r = nullptr;
    }
}

// Without a master catalog each entry is null, and the process simply has no rings.
void AbstractCorvaneProcess::SetupWriters()
{
    for (int i = 0; i < RingCount; ++i)
        mWriters[i] = mMaster ? mMaster->RingEntry(i) : nullptr;
}

// May be called again: the old readers are deleted and new ones made from the current ring
// entries. A ring without an entry gets a null reader, which ReadRing() skips.
void AbstractCorvaneProcess::SetupReaders()
{
    for (int i = 0; i < RingCount; ++i) {
        delete mReaders[i];
        mReaders[i] = mWriters[i] ? new VexaReader(mWriters[i], mMaster) : nullptr;
    }
}

// Completes the setup that the constructor leaves open. A file save cache that is already there is
// kept and not owned. The settings are loaded after the cache exists, because the first saver in
// it takes part in loading. Returns false when there is no cache, though the settings have been
// loaded even then.
bool AbstractCorvaneProcess::InitBase()
{
    if (!mFileSaveCache) {
        try {
            mFileSaveCache = new CorvaneFileSaveManager(mCache, nullptr, nullptr);
            // Set only after the constructor has succeeded, so the destructor deletes just what
            // was made here.
            mOwnsFileSaveCache = true;
        } catch (const CorvaneException&) {
            LogError(QStringLiteral("Failed to initialize CorvaneFileSaveManger"), Q_FUNC_INFO);
        }
    }
    if (mSettings)
        LoadSettingsBase(mSettings);
    Connect();
    return mFileSaveCache != nullptr;
}

// Can be called repeatedly, since the unique connections are not doubled. Without a cache there is
// nothing to connect.
void AbstractCorvaneProcess::Connect()
{
    if (!mFileSaveCache)
        return;
    connect(mFileSaveCache, QOverload<quint32, QString>::of(&CorvaneFileSaveCache::RecordingError), this,
            &AbstractCorvaneProcess::HandleRecError, Qt::UniqueConnection);
    // A digital trigger starts, stops, pauses or resumes a recording through
    // the cache's trigger slot.
    connect(&mTriggerManager, &CorvaneTriggerManager::Triggered, mFileSaveCache,
            &CorvaneFileSaveCache::HandleTriggerFired, Qt::UniqueConnection);
}

// ---------------------------------------------------------------------------
// Settings

bool AbstractCorvaneProcess::LoadSettingsBase(QSettings* settings)
{
    if (!settings)
        return false;
    bool ok = false;
    int level = settings->value(Key_LogThreshold, int(VexaLogger::LOG_WARNING)).toInt(&ok);
    if (!ok)
        level = VexaLogger::LOG_WARNING;  // not a number: as if absent
    // The number comes from a file a user can edit, so it is held between LOG_CORE and LOG_DEV
    // before it is cast to the enum.
    VexaLogger::SetThreshold(VexaLogger::LogLevel(qBound(int(VexaLogger::LOG_CORE), level, int(VexaLogger::LOG_DEV))));
    // Only the saver with the first saver id shares these settings; it need not exist.
    if (mFileSaveCache)
        if (FileSaver* saver = mFileSaveCache->LocalSaver(FirstSaverPropId))
            saver->LoadSettings(settings);
    return true;
}

bool AbstractCorvaneProcess::LoadSettings(QSettings* settings)
{
    return LoadSettingsBase(settings);
}

// The counterpart of LoadSettingsBase(): the same key and the same first saver, so what is written
// here is read back there.
bool AbstractCorvaneProcess::SaveSettings(QSettings* settings)
{
    if (!settings)
        return false;
    settings->setValue(Key_LogThreshold, VexaLogger::Threshold());
    if (mFileSaveCache)
        if (FileSaver* saver = mFileSaveCache->LocalSaver(FirstSaverPropId))
            saver->SaveSettings(settings);
    return true;
}

// ---------------------------------------------------------------------------
// Traffic

void AbstractCorvaneProcess::MonitorVexaTraffic()
{
    // The largest config packet is 255 words.
    alignas(8) quint8 buf[1024];
    // Requests are taken before acknowledgments, and within each pair the application's ring
    // before the instrument's.
    static const int kOrder[RingCount] = {VexaMasterCatalog::RingAppRequests, VexaMasterCatalog::RingInstrumentConfig,
                                          VexaMasterCatalog::RingAppAcks, VexaMasterCatalog::RingInstrumentAcks};
    for (int ring : kOrder) {
        const bool requests =
            ring == VexaMasterCatalog::RingAppRequests || ring == VexaMasterCatalog::RingInstrumentConfig;
        if (!ReadRing(ring, requests, buf))
            continue;
        // A reader that was lapped would refuse every later read: what was
        // overwritten is gone, so go on from the oldest packet left.
        const QString what = requests ? QStringLiteral("requests") : QStringLiteral("acknowledgments");
        LogError(QStringLiteral("%1 Vexa config %2")
                     .arg(QStringLiteral("Corvane process[%1:%2] missed one or more")
                              .arg(mCache->OperatorID())
                              .arg(mCache->AppID()),
                          what),
                 Q_FUNC_INFO);
        // Done after logging, and only for the ring that was lapped; the others keep their place.
        mReaders[ring]->SeekEarliest(false);
    }
}

// Returns true only when the reader was lapped, not when packets were handled. The buffer must
// hold the largest packet, since the reader is given no size.
bool AbstractCorvaneProcess::ReadRing(int ring, bool requests, quint8* buf)
{
    VexaReader* reader = mReaders[ring];
    if (!reader)
        return false;
    int handled = 0;
    bool lapped = false;
    // The limit keeps one busy ring from holding up the others; what remains is read on the next
    // call. Packets that are skipped do not count towards it. Running() is asked before each
    // packet so that a stop takes effect quickly.
    while (Running() && handled < MaxPktsPerRing) {
        const unsigned int bytes = reader->ReadNextPkt(buf);
        // 0 means that there is nothing more to read, and all bits set means that the writer has
        // overtaken this reader.
        if (bytes == 0)
            break;
        if (bytes == 0xFFFFFFFFu) {
            lapped = true;
            break;
        }
        if (bytes < unsigned(kVexaQueryBytes))
            continue;  // not a config packet: nothing to hand on
        // Points into the buffer, which the next read overwrites, so a handler must copy whatever
        // it wants to keep.
        auto* pkt = reinterpret_cast<VexaConfigPacket*>(buf);
        // Requests are filtered by address, while acknowledgments are passed on whoever they are
        // for.
        if (requests) {
            if (!CfgPktMatters(pkt))
                continue;
            HandleConfigReq(pkt);
        } else {
            HandleConfigAck(pkt);
        }
        ++handled;
    }
    return lapped;
}

// A request matters when both module and processor name this process or are the wildcard
// kVexaNoEntity, and the property is one it holds. With application 3, a packet for module 3, any
// processor and a property in mProps passes; one for module 4 is refused before the property is
// looked at.
bool AbstractCorvaneProcess::CfgPktMatters(const VexaConfigPacket* pkt) const
{
    if (!pkt)
        return false;
    const quint8 appId = mCache->AppID();
    const quint8 op = mCache->OperatorID();
    if (pkt->target.module != appId && pkt->target.module != kVexaNoEntity)
        return false;
    if (pkt->target.processor != op && pkt->target.processor != kVexaNoEntity)
        return false;
    if (mProps.contains(pkt->target.propId))
        return true;
    // The one exception to holding the property: application 0 also takes application messages
    // whose header carries the same processor and module as their target.
    return pkt->header.processor == pkt->target.processor && pkt->header.module == pkt->target.module &&
           pkt->target.propId == CorvaneAppMessages::MessagePropId && appId == 0;
}

// The base handles nothing and says so with false; ReadRing() ignores the result and counts the
// packet all the same.
bool AbstractCorvaneProcess::HandleConfigReq(VexaConfigPacket*)
{
    return false;
}

bool AbstractCorvaneProcess::HandleConfigAck(VexaConfigPacket*)
{
    return false;
}

void AbstractCorvaneProcess::UpdateBase()
{
    mTriggerManager.Update();
}

// ---------------------------------------------------------------------------
// Own properties

bool AbstractCorvaneProcess::AddProp(quint16 id, VexaConfigPacket* pkt)
{
    // A duplicate is refused and the first packet stays. The new one is not freed here, so it
    // remains the caller's.
    if (mProps.contains(id)) {
        LogError(QStringLiteral("Could not add property [%1] it already exists.").arg(id), Q_FUNC_INFO);
        return false;
    }
    // From here on a packet with an id below FirstSaverPropId is owned by the map and must have
    // been allocated as an array of quint8.
    mProps.insert(id, pkt);
    return true;
}

bool AbstractCorvaneProcess::RemoveProp(quint16 id)
{
    auto it = mProps.find(id);
    if (it == mProps.end()) {
        LogError(QStringLiteral("Could not remove property [%1] it does not exist.").arg(id), Q_FUNC_INFO);
        return false;
    }
    // The same ownership rule as in the destructor: a saver's packet is only taken out of the map.
    if (id < FirstSaverPropId)
        delete[] reinterpret_cast<quint8*>(it.value());
    mProps.erase(it);
    return true;
}

// An id that is not there is logged and the remaining ones are still removed.
void AbstractCorvaneProcess::RemoveProps(QList<quint16> ids)
{
    for (quint16 id : qAsConst(ids))
        RemoveProp(id);
}

// ---------------------------------------------------------------------------
// File saving and triggers

quint16 AbstractCorvaneProcess::FileSaveNewID() const
{
    const VexaConfigPacket* list = mProps.value(kTrialListId);
    if (list) {
        // Takes the first slot in use and steps over one saver's properties: with 100 in that slot
        // and 20 properties per saver the result is 120. Without a trial list, or with empty slots
        // only, it is FirstSaverPropId.
        const int n = TrialSlotCount(list);
        for (int i = 0; i < n; ++i) {
            const quint16 id = Get16(list, kTrialSlotsByte + 2 * i);
            if (id != 0)
                return quint16(id + FileSaver::PropCnt());
        }
    }
    return FirstSaverPropId;
}

// Returns a saver that is registered and running, or null after FileSaveError has been emitted. A
// CorvaneException is also turned into a message for the user and does not leave this method.
FileSaverNev* AbstractCorvaneProcess::NewNevSaver(quint16 trialId, QString label)
{
    try {
        auto* saver = new FileSaverNev(mCache, trialId, QString(), label, Corvane::MemLocation(1), this);
        if (mFileSaveCache && mFileSaveCache->RegisterFileSaver(saver)) {
            // Connection and settings come before the thread starts, so the saver does not run
            // without them.
            connect(saver, &FileSaver::WroteWFG, this, &AbstractCorvaneProcess::WriteSettingsToWFG);
            saver->LoadSettings(mSettings);
            saver->StartThread(QThread::TimeCriticalPriority);
            return saver;
        }
        // A saver that was not registered has no other user yet, so it is deleted here.
        delete saver;
        LogError(QStringLiteral("Failed to register new FileSaver trialID[%1]").arg(trialId), Q_FUNC_INFO);
        emit FileSaveError(NoSaverError);
    } catch (const CorvaneException& e) {
        emit Message(QString::fromUtf8(e.What(QStringLiteral("\n\n"))));
        emit FileSaveError(NoSaverError);
    }
    return nullptr;
}

// Makes a saver's properties visible as the process's own, so that CfgPktMatters() accepts
// requests for them. Only the pointers are copied: the packets stay the saver's, and the saver
// must outlive their use through the map.
void AbstractCorvaneProcess::FileSaveRegisterSaverProps(FileSaver* saver)
{
    if (!saver)
        return;
    const FileSaver::PropTable props = saver->Props();
    const quint16 trialId = saver->TrialID();
    // The trial id stands for the whole block of properties; if it is present, nothing is added
    // and the count below is not raised twice.
    if (mProps.contains(trialId)) {
        LogError(QStringLiteral("FileSaver properties for trialID[%1] already exist.").arg(trialId), Q_FUNC_INFO);
        return;
    }
    for (auto it = props.cbegin(); it != props.cend(); ++it)
        mProps.insert(it.key(), it.value());
    FileSaveAddSaverTrialID(trialId);
    if (VexaConfigPacket* desc = mProps.value(kProcessDescId))
        if (desc->header.size * 4 >= kVexaValueOffset + 2)
            Put16(desc, kVexaValueOffset, quint16(Get16(desc, kVexaValueOffset) + props.size()));
}

bool AbstractCorvaneProcess::FileSaveAddSaverTrialID(quint16 id)
{
    VexaConfigPacket* list = mProps.value(kTrialListId);
    if (!list)
        return false;
    bool wrote = false;
    const int n = TrialSlotCount(list);
    for (int i = 0; i < n; ++i) {
        if (Get16(list, kTrialSlotsByte + 2 * i) == 0) {
            Put16(list, kTrialSlotsByte + 2 * i, id);
            wrote = true;
        }
    }
    return wrote;
}

// The saver's properties must already be in mProps, since the trigger settings are looked up
// there. The four actions use consecutive ids: if the first is 40, they are 40 to 43. An id that
// is not in the map is passed on as a null packet.
bool AbstractCorvaneProcess::FileSaveInitDigTrigs(quint16 trialId)
{
    auto* monitor = new QSDigitalInputMonitor(&mTriggerManager);
    const quint16 first = FileSaver::FirstDigTrigID(trialId, mProps);
    bool ok = true;
    for (int action = 0; action < 4; ++action) {
        const quint16 id = quint16(first + action);
        // The call stands before "&& ok", so that the remaining triggers are still added after one
        // has failed.
        ok = monitor->AddTrigger(action, id, mProps.value(id)) && ok;
    }
    // A refused monitor is still ours and is deleted. One that was accepted stays in place even if
    // a trigger failed and the result is false.
    if (!mTriggerManager.AddMonitor(DigInStreamGUID, monitor)) {
        delete monitor;
        return false;
    }
    return ok;
}

// Needs the monitor that FileSaveInitDigTrigs() adds, so that has to run first.
void AbstractCorvaneProcess::InitDigTrigReader()
{
    CorvaneStreamMonitor* monitor = mTriggerManager.GetMonitor(DigInStreamGUID);
    if (!monitor) {
        LogError(QStringLiteral("pMonitor was NULL"), Q_FUNC_INFO);
        return;
    }
    VexaReader* reader = mCache->NewStreamReader(DigInStreamGUID);
    if (!reader) {
        LogError(QStringLiteral("pReader was NULL"), Q_FUNC_INFO);
        return;
    }
    // The monitor gets the new reader before the old one is deleted, so it does not hold a freed
    // reader in between.
    monitor->SetReader(DigInStreamGUID, reader);
    delete std::exchange(mDigInReader, reader);
}

// Trial id 0 stands for the first saver. A missing configuration counts as not in order, and so
// does any status other than 0.
bool AbstractCorvaneProcess::FileSaveCorvaneSyncOk(quint16 trialId)
{
    const CorvaneRemoteRecSyncCfg* cfg = FileSaver::SyncConfig(trialId ? trialId : FirstSaverPropId, mProps);
    return cfg && cfg->syncStatus == 0;
}

// Points into the packet held by mProps, so it is valid only until that property is removed; null
// when there is none.
VexaPropertyHeader* AbstractCorvaneProcess::ProcessDesc() const
{
    VexaConfigPacket* pkt = mProps.value(kProcessDescId);
    return pkt ? &pkt->property : nullptr;
}

VexaPropertyHeader* AbstractCorvaneProcess::FileSaveTrialList() const
{
    VexaConfigPacket* pkt = mProps.value(kTrialListId);
    return pkt ? &pkt->property : nullptr;
}

void AbstractCorvaneProcess::HandleRecError(quint32 code, QString desc)
{
    // A recording that stopped by itself is told in a box that waits for
    // the user (its never-show choice does not silence it).
    emit Error(code, desc, code == CorvaneFileSaveCache::RecordingStoppedError);
}

// ---------------------------------------------------------------------------
// Focus and text messages

void AbstractCorvaneProcess::RequestCorvaneFocus(quint32 signalGUID, quint32 sourcePropGUID)
{
    if (mMaster) {
        // Read without a lock: a torn read only costs an extra or a skipped request.
        const auto* focus = reinterpret_cast<const volatile quint8*>(mMaster) + 4;
        // Skips the request when the signal already has the focus. The catalog keeps the id with
        // its highest byte first, so 0x01020304 is compared with the bytes 1, 2, 3, 4, independent
        // of the machine's byte order.
        if (focus[0] == quint8(signalGUID >> 24) && focus[1] == quint8(signalGUID >> 16) &&
            focus[2] == quint8(signalGUID >> 8) && focus[3] == quint8(signalGUID))
            return;
    }
    alignas(4) quint8 buf[CorvaneAppMessages::SignalMessageBytes];
    // Milliseconds since the start time, cut to 32 bits, so the value starts again from 0 after
    // about 49.7 days.
    const quint32 time = quint32(QDateTime::currentMSecsSinceEpoch() - gStartUTC);
    CorvaneAppMessages::SignalMessage(buf, CorvaneAppMessages::FocusRequest, mCache->OperatorID(), mCache->AppID(),
                                      time, signalGUID, sourcePropGUID);
    VexaCache::SendConfigAck(reinterpret_cast<const VexaConfigPacket*>(buf));
}

void AbstractCorvaneProcess::PublishMsg(QString text) const
{
    PublishMsg(text, mCache);
}

// Static, so code without a process object can publish too; a null cache makes it do nothing. The
// cache supplies only the sender's two ids. If sending fails, the log gets at most the first 64
// characters of the text.
void AbstractCorvaneProcess::PublishMsg(QString text, VexaCache* cache)
{
    if (!cache)
        return;
    alignas(4) quint8 buf[CorvaneAppMessages::TextMessageBytes];
    CorvaneAppMessages::Text(buf, cache->OperatorID(), cache->AppID(), text);
    if (!VexaCache::SendConfigAck(reinterpret_cast<const VexaConfigPacket*>(buf)))
        LogError(QStringLiteral("Failed to send application text message [%1]").arg(text.left(64)), Q_FUNC_INFO);
}

// For callers that hold a const cache. The cast selects the overload above, which only asks the
// cache for its ids.
void AbstractCorvaneProcess::PublishMsg(QString text, const VexaCache* cache)
{
    PublishMsg(text, const_cast<VexaCache*>(cache));
}

// ---------------------------------------------------------------------------
// Configuration files

void AbstractCorvaneProcess::WriteSettingsToWFG(QString filePath)
{
    // Connected to a saver's WroteWFG in NewNevSaver(), so each file a saver reports gets the
    // settings written, without a comment.
    WriteConfigToWFG(filePath, QString());
}

// Works in a fixed order: write the network configuration, make sure the file is there, append the
// file save properties, renew the checksum. A failure in the first two steps ends with
// WFGNotWritten and nothing is appended.
void AbstractCorvaneProcess::WriteConfigToWFG(QString filePath, QString comment)
{
    QString why;
    if (!VexaNetworkConfigHelper::SaveNetworkConfig(mCache, filePath, comment, &why)) {
        emit WFGNotWritten(filePath, why);
        return;
    }
    if (!QFile::exists(filePath)) {
        emit WFGNotWritten(filePath, QStringLiteral("the file is not there after it was written"));
        return;
    }
    const QString props = mFileSaveCache ? mFileSaveCache->SerializedProps() : QString();
    // The helper appends the section as a line of its own (whatever the
    // file ended with) and drops the checksum line, which it would make stale.
    if (VexaNetworkConfigHelper::AppendSection(filePath, QStringLiteral("FileSaveProps"), props)) {
        // Must come last, so that the checksum covers the appended section.
        VexaNetworkConfigHelper::UpdateChecksum(filePath);
    } else {
        const QString msg = QStringLiteral("Could not save network configuration file");
        emit Error(12, msg, false);
        LogError(msg, Q_FUNC_INFO);
    }
    // The network configuration was written before the section was tried, so this is sent even
    // when appending failed and Error has been emitted.
    emit WroteToWFG(filePath);
}

// True means that the file could be read, not that a section was found: a text whose section is
// absent keeps the value the caller gave it. The three pointers must not be null.
bool AbstractCorvaneProcess::ReadFileSaveSections(QString path, QString* props, QString* selection,
                                                  QString* options)
{
    if (path.isEmpty())
        return false;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // Each section is one line. "<!--[FileSaveProps]abc-->" loses the comment marks, the brackets
    // and the name, which leaves "abc" and the line end. Brackets inside the value are removed as
    // well. If a section occurs twice, the later line wins.
    while (!file.atEnd()) {
        QString line = QString::fromLatin1(file.readLine());
        line.remove(QStringLiteral("<!--")).remove(QStringLiteral("-->"));
        line.remove(QLatin1Char('[')).remove(QLatin1Char(']'));
        if (line.contains(QStringLiteral("FileSaveProps")))
            *props = line.remove(QStringLiteral("FileSaveProps"));
        else if (line.contains(QStringLiteral("FileSaveSelection")))
            *selection = line.remove(QStringLiteral("FileSaveSelection"));
        else if (line.contains(QStringLiteral("FileSaveOptions")))
            *options = line.remove(QStringLiteral("FileSaveOptions"));
    }
    return true;
}

void AbstractCorvaneProcess::LoadFileSaveFromWFG(QString filePath)
{
    // Left alone while anything is being recorded, so that loading a file cannot change the setup
    // of a running recording.
    if (!mFileSaveCache || mFileSaveCache->RecordingCount() != 0)
        return;
    QString props, selection, options;
    if (!ReadFileSaveSections(filePath, &props, &selection, &options))
        return;
    // A section that the file does not have leaves that part of the cache as it is.
    if (!props.isEmpty())
        mFileSaveCache->LoadSerializedProps(props);
    if (!selection.isEmpty())
        mFileSaveCache->LoadSerializedSigSelections(selection);
    if (!options.isEmpty())
        mFileSaveCache->LoadSerializedUiState(options);
}

// ---------------------------------------------------------------------------
// Text lists

void AbstractCorvaneProcess::AddError(QString text)
{
    // Errors, warnings and messages each have their own mutex, so threads that use different lists
    // do not wait for each other.
    QMutexLocker lock(&mErrorsMutex);
    mErrors << text;
}

void AbstractCorvaneProcess::AddWarning(QString text)
{
    QMutexLocker lock(&mWarningsMutex);
    mWarnings << text;
}

void AbstractCorvaneProcess::AddMessage(QString text)
{
    QMutexLocker lock(&mMessagesMutex);
    mMessages << text;
}

void AbstractCorvaneProcess::ClearErrors()
{
    QMutexLocker lock(&mErrorsMutex);
    mErrors.clear();
}

void AbstractCorvaneProcess::ClearWarnings()
{
    QMutexLocker lock(&mWarningsMutex);
    mWarnings.clear();
}

void AbstractCorvaneProcess::ClearMessages()
{
    QMutexLocker lock(&mMessagesMutex);
    mMessages.clear();
}

// Returns a copy taken under the lock, so the caller can go through it while other threads add or
// clear entries. The same holds for the two getters below.
QStringList AbstractCorvaneProcess::Errors() const
{
    QMutexLocker lock(&mErrorsMutex);
    return mErrors;
}

QStringList AbstractCorvaneProcess::Warnings() const
{
    QMutexLocker lock(&mWarningsMutex);
    return mWarnings;
}

QStringList AbstractCorvaneProcess::Messages() const
{
    QMutexLocker lock(&mMessagesMutex);
    return mMessages;
}
