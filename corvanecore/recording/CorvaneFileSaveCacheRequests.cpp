// Remote control of the savers: config requests for their properties from
// any program, judged by size, status, lock and remote-control permission,
// and the direct start, stop and pause requests.
#include "CorvaneFileSaveCache.h"

#include <QDir>
#include <QElapsedTimer>
#include <QThread>

#include <cstring>

#include "FileSaverInfo.h"
#include "VexaCache.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaPropertyRecords.h"

namespace {

using VexaLog::Log;

// The release order lets a reader that sees the new count also see the fields written before it. A
// change adds 2 in total, either in one step after the writes or as 1 before and 1 after them.
void AddCount(VexaRecordTrialDesc* desc, quint32 n)
{
    __atomic_add_fetch(FileSaver::CounterOf(desc), n, __ATOMIC_RELEASE);
}

// Yields between looks until the status passes the test or ms have passed.
template <typename Cond>
bool WaitStatus(const VexaRecordTrialDesc* desc, qint64 ms, Cond cond)
{
    QElapsedTimer timer;
    timer.start();
    while (!cond(FileSaver::LoadStatus(desc))) {
        // After the time is up the status is read once more, so a change that arrived during the
        // last yield still counts as success.
        if (timer.elapsed() >= ms)
            return cond(FileSaver::LoadStatus(desc));
        QThread::yieldCurrentThread();
    }
    return true;
}

// How long a request to a stopped saver waits for its recording thread to
// unlock the descriptor: as long as a start is waited for.
constexpr qint64 kUnlockWaitMs = 3000;

// The recording thread keeps a stopped saver's descriptor locked through the
// pass that takes a change (a stop's closing of files among it), which a
// loaded machine makes long: a request that comes then waits for the lock to
// clear, the block's mutex released so that the thread can clear it, rather
// than being lost. False when it is still locked after ms.
bool WaitUnlocked(const VexaRecordTrialDesc* d, std::unique_lock<std::mutex>& lock, qint64 ms)
{
    // The caller must hold the lock, and holds it again on return whatever the answer. Other
    // threads can change the descriptor during the wait, so values read before the call are stale
    // afterwards.
    QElapsedTimer timer;
    timer.start();
    while (d->locked) {
        if (timer.elapsed() >= ms)
            return false;
        lock.unlock();
        QThread::msleep(1);
        lock.lock();
    }
    return true;
}

// A change request for a stored packet must have exactly its size: the
// request's fields are read at the stored packet's offsets.
bool SameSize(const VexaConfigPacket* req, const VexaConfigPacket* stored)
{
    // False when either packet is null, so callers may use the stored packet once this has
    // answered true.
    return req && stored && req->header.size == stored->header.size;
}

// Only a view over the packet: it may be read only after SameSize has confirmed that the request
// is as long as a stored descriptor.
const VexaRecordTrialDesc* ReqDesc(const VexaConfigPacket* pkt)
{
    return reinterpret_cast<const VexaRecordTrialDesc*>(&pkt->property);
}

// A block without a first ID holds nothing. The sum is made as int so that it does not wrap at
// 65536. First ID 1300 with count 4 covers 1300 to 1303.
bool InBlock(quint16 id, const VexaPropertyBlock* blk)
{
    return blk && blk->firstID != 0 && id >= blk->firstID && int(id) < int(blk->firstID) + int(blk->count);
}

// Whether a requested status asks for a state, by the state or its request.
bool Asks(quint32 want, quint32 state, quint32 request)
{
    return want == state || want == request;
}

// A stopped saver's descriptor takes the request's settings and times.
void CopySettingsReq(VexaRecordTrialDesc* d, const VexaRecordTrialDesc* req)
{
    // The status, the lock and the change counter are left out on purpose. ApplyTrialDescReq
    // decides the status, and the other two belong to the handshake with the recording thread,
    // which a request must not overwrite.
    d->fileFormat = req->fileFormat;
    d->autoStopSec = req->autoStopSec;
    d->autoSegEnabled = req->autoSegEnabled;
    d->autoSegSize = req->autoSegSize;
    d->autoSegUnits = req->autoSegUnits;
    d->autoIncrEnabled = req->autoIncrEnabled;
    d->autoIncrNo = req->autoIncrNo;
    d->startTime = req->startTime;
    d->pauseTime = req->pauseTime;
    d->stopTime = req->stopTime;
    d->segStartTime = req->segStartTime;
    d->segPauseTime = req->segPauseTime;
    d->lastDataTime = req->lastDataTime;
    std::memcpy(d->fileErrMsg, req->fileErrMsg, sizeof(d->fileErrMsg));
    // A request whose path did not fit its field (no NUL) is kept as it
    // came, for the path check to refuse: cut, it would name another path.
    const QByteArray raw(req->filePath, int(Vexa::strnlen(req->filePath, sizeof(req->filePath))));
    // Separators are made native, so on Windows "C:/Data/run" is stored as "C:\Data\run". The raw
    // bytes were measured with a bound, because the request's field need not end in a NUL.
    FileSaver::SetFilePathField(d->filePath, FileSaver::FilePathFieldOverflows(req->filePath)
                                                 ? raw
                                                 : QDir::toNativeSeparators(QString::fromUtf8(raw)).toUtf8());
}

// The status a trial descriptor request asks for, as its transition from the
// saver's status.
void ApplyTrialDescReq(VexaRecordTrialDesc* d, const VexaRecordTrialDesc* req)
{
    const quint32 want = req->status;
    // The descriptor is given a requested status, not the final one: asking a stopped saver for
    // recording stores the start request, and the recording thread makes the state real. While a
    // request is still pending, the default case leaves it alone.
    switch (d->status) {
    case Corvane::RecStopped:
        // Settings are copied even when no start is asked for; this is how a plain change of path
        // or auto-stop arrives. In the other states they are not touched, so a running recording
        // keeps the settings it started with.
        CopySettingsReq(d, req);
        if (Asks(want, Corvane::RecRecording, Corvane::RecStartRequested))
            d->status = Corvane::RecStartRequested;
        break;
    case Corvane::RecRecording:
        if (Asks(want, Corvane::RecPaused, Corvane::RecPauseRequested))
            d->status = Corvane::RecPauseRequested;
        else if (Asks(want, Corvane::RecStopped, Corvane::RecStopRequested))
            d->status = Corvane::RecStopRequested;
        break;
    case Corvane::RecPaused:
        if (Asks(want, Corvane::RecRecording, Corvane::RecUnpauseRequested))
            d->status = Corvane::RecUnpauseRequested;
        else if (Asks(want, Corvane::RecStopped, Corvane::RecStopRequested))
            d->status = Corvane::RecStopRequested;
        break;
    default:
        break;
    }
}

// The log label of a property of the block by its offset from the trial
// descriptor; "No property" for the block items.
QString PropertyLabel(int offset)
{
    switch (offset) {
    case 0:
        return QStringLiteral("Trial Desc");
    case CORVANE_PROP_OFFSET_REC_OVERRUN_CNT:
        return QStringLiteral("Overrun Count [Read-Only]");
    case CORVANE_PROP_OFFSET_REC_DATA_GAP_CNT:
        return QStringLiteral("Data Gap Count [Read-Only]");
    case CORVANE_PROP_OFFSET_REC_DATA_SRC_ERR_CNT:
        return QStringLiteral("Data Source Error Cnt [Read-Only]");
    case CORVANE_PROP_OFFSET_REC_REMOTE_SYNC_DESC:
        return QStringLiteral("Recording IP4 Sync Cfg");
    case CORVANE_PROP_OFFSET_REC_PLAY_TONE_ON_CHANGE:
        return QStringLiteral("Play Tone on Change");
    case CORVANE_PROP_OFFSET_REC_REMOTE_CTRL_ENABLED:
        return QStringLiteral("Remote Control Enable");
    case CORVANE_PROP_OFFSET_REC_DIGITAL_TRIG_ENABLED:
        return QStringLiteral("Dig Trig Enabled");
    case CORVANE_PROP_OFFSET_REC_SAVE_INST_CONFIG_ENABLED:
        return QStringLiteral("Save Instrument Config Enabled");
    case CORVANE_PROP_OFFSET_REC_EXT_INFO_BLOCK_DESC:
        return QStringLiteral("Extended Info Block [Read-Only]");
    case CORVANE_PROP_OFFSET_REC_FILE_NAMES_BLOCK_DESC:
        return QStringLiteral("File Names Block [Read-Only]");
    case CORVANE_PROP_OFFSET_REC_PREV_PATHS_BLOCK_DESC:
        return QStringLiteral("Previous Files Block");
    case CORVANE_PROP_OFFSET_REC_SIG_SELECT_BLOCK_DESC:
        return QStringLiteral("Signal Selection Description Block [Read-Only]");
    case CORVANE_PROP_OFFSET_REC_DIGITAL_TRIG_BLOCK_DESC:
        return QStringLiteral("Digital Trigger Descriptor Block [Read-Only]");
    default:
        // ApplyCfgReqLocked starts with this label for items of a block, and ApplyBlockItemReq
        // replaces it when it finds the block that holds the ID.
        return QStringLiteral("No property");
    }
}

} // namespace

// Tests the size before the message type is read, since a shorter packet does not contain one.
// Both the all-properties target and the stop-thread type are required.
bool CorvaneFileSaveCache::IsMetaCfg(VexaConfigPacket* pkt) const
{
    if (!pkt || pkt->header.size < kVexaMinPropertyBytes / kVexaWordBytes)
        return false;
    quint32 type = 0;
    // Copied out because the property need not be aligned for a direct 32-bit read.
    std::memcpy(&type, reinterpret_cast<const quint8*>(pkt) + kVexaPropertyOffset, sizeof(type));
    return pkt->target.propId == kVexaAllPropertiesId && type == StopThreadMsgType;
}

// A cheap filter by target ID alone. It says nothing about the packet's size or permission, which
// HandleCfg checks later.
bool CorvaneFileSaveCache::IsRelevantCfg(VexaConfigPacket* pkt) const
{
    if (!pkt)
        return false;
    return LocalTrialID(pkt->target.propId) != 0 || IsMetaCfg(pkt);
}

void CorvaneFileSaveCache::HandleMetaCfg(VexaConfigPacket* pkt)
{
    // The message carries a whole catalog entry; a shorter or longer packet
    // is not one.
    if (!IsMetaCfg(pkt) || VexaPacketBytes(&pkt->header) != StopThreadRequestBytes)
        return;
    const char* text = reinterpret_cast<const char*>(pkt) + kVexaValueOffset + 4;
    // The name is at most 64 bytes and may fill its field without a NUL, so its length is bounded
    // before it is converted.
    const QString uuid = QString::fromLatin1(text, int(Vexa::strnlen(text, 64)));
    // A stop request that names another process's saver is ignored here; passing it to StopThread
    // would send a new request instead of stopping a thread.
    if (IsLocal(uuid))
        StopThread(uuid, true);
}

// Decides from the saver's own remote-control flag, with two exceptions for packets of the same
// operator: a request that switches the flag on, and any request from this program itself. An ID
// outside the local savers, or a saver without the flag's property, is refused.
bool CorvaneFileSaveCache::RemoteCfgIsOk(VexaConfigPacket* pkt) const
{
    if (!pkt)
        return false;
    const quint16 propId = pkt->target.propId;
    const quint16 t = LocalTrialID(propId);
    FileSaver* saver = t ? LocalSaver(t) : nullptr;
    if (!saver)
        return false;
    VexaConfigPacket* remote = saver->Props().value(FileSaver::RemoteEnabledID(t));
    if (!remote)
        return false;
    bool allowed = reinterpret_cast<VexaBool*>(&remote->property)->value != 0;
    const quint8 op = mCache->OperatorID();
    if (pkt->header.processor == op && remote->target.processor == op) {
        // A request for the flag itself is judged by the value it asks for. Otherwise remote
        // control that is off could not be switched on by another program of this operator.
        if (propId == FileSaver::RemoteEnabledID(t) && SameSize(pkt, remote))
            allowed = reinterpret_cast<VexaBool*>(&pkt->property)->value != 0;
        // This program's own requests, such as the settings loaded from a configuration, pass even
        // with remote control off.
        if (pkt->header.module == mCache->AppID() && remote->target.module == mCache->AppID())
            allowed = true;
    }
    return allowed;
}

// A packet passes through size, stop-thread message, owning saver, query, permission and lock
// before anything is changed. A stopped saver then goes to ApplyStoppedCfg, which takes settings;
// an active one takes only a status change or one of two flags.
void CorvaneFileSaveCache::HandleCfg(VexaConfigPacket* pkt)
{
    if (!pkt)
        return;
    const int words = pkt->header.size;
    // The fixed fields up to the target must be present before anything else of the packet is
    // read.
    if (words < kVexaQueryBytes / kVexaWordBytes)
        return;
    if (IsMetaCfg(pkt)) {
        HandleMetaCfg(pkt);
        return;
    }
    // A packet of exactly the query size carries no value, so it can ask or notify but not change
    // anything.
    const bool query = words == kVexaQueryBytes / kVexaWordBytes;
    const quint16 propId = pkt->target.propId;
    Log(VexaLogger::LOG_DEBUG,
        QStringLiteral("Handling %1 - target: %2")
            .arg(query ? QStringLiteral("query") : QStringLiteral("chng request"),
                 QStringLiteral("operator[%1] app[%2] prop[%3]")
                     .arg(pkt->target.processor)
                     .arg(pkt->target.module)
                     .arg(propId)),
        Q_FUNC_INFO);

    const quint16 t = LocalTrialID(propId);
    FileSaver* saver = t ? LocalSaver(t) : nullptr;
    if (!saver)
        return;
    VexaConfigPacket* dPkt = saver->Props().value(t);
    VexaRecordTrialDesc* d = dPkt ? reinterpret_cast<VexaRecordTrialDesc*>(&dPkt->property) : nullptr;
    if (!d) {
        Log(VexaLogger::LOG_DEBUG, QStringLiteral("Change request ignored - NOT A FILE SAVE PROP"), Q_FUNC_INFO);
        return;
    }
    // Held from here through the checks and the write, so that the status judged is the one acted
    // on. It is a unique_lock because the helpers must let go of it while they wait for the
    // recording thread, which needs the same mutex.
    std::unique_lock<std::mutex> lock(*FileSaver::BlockWriteMutex(dPkt));

    if (query) {
        // A query aimed at the trial descriptor counts as a notice that it changed: the counter
        // moves on by 2 with no field written, and whoever watches the counter looks again.
        if (propId == t) {
            Log(VexaLogger::LOG_DEBUG, QStringLiteral("FileSaver notice of trial property change"), Q_FUNC_INFO);
            AddCount(d, 2);
        }
        return;
    }

    Log(VexaLogger::LOG_DEV,
        QStringLiteral("trialID[%1] trialDesc[0x%2] value[0x%3]")
            .arg(t)
            .arg(quintptr(dPkt), 0, 16)
            .arg(quintptr(d), 0, 16),
        Q_FUNC_INFO);
    if (!RemoteCfgIsOk(pkt)) {
        VexaLogger::Log(int(gAppID), VexaLogger::LOG_DEBUG,
                        QStringLiteral("Change request ignored - REMOTE CONTROL NOT ENABLED"), QString(), false);
        return;
    }

    if (d->status == Corvane::RecStopped && !WaitUnlocked(d, lock, kUnlockWaitMs)) {
        Log(VexaLogger::LOG_WARNING,
            QStringLiteral("Cannot modify File Save property because trial descriptor is locked"), Q_FUNC_INFO);
        // Whoever asked (a Record press, a setting) is told, not only the log.
        const bool start = propId == t && SameSize(pkt, dPkt)
                           && Asks(ReqDesc(pkt)->status, Corvane::RecRecording, Corvane::RecStartRequested);
        // The user hears of the lost request in words that fit it: a start asks for Record to be
        // pressed again, anything else names the setting that was not changed.
        emit RecordingError(18, start ? QStringLiteral("Could not start recording: the recorder was still busy with "
                                                       "its previous request. Press Record again.")
                                      : QStringLiteral("The recording setting [%1] was not changed: the recorder was "
                                                       "still busy with its previous request.")
                                            .arg(PropertyLabel(int(propId) - int(t))));
        return;
    }
    // Read after the wait, not before: WaitUnlocked lets the mutex go, and the status may have
    // changed meanwhile.
    const quint32 cur = d->status;
    if (cur == Corvane::RecStopped) {
        ApplyStoppedCfg(pkt, t, dPkt, lock);
        return;
    }
    Log(VexaLogger::LOG_DEBUG, QStringLiteral("FileSaver active... only changes to status and remote control allowed."),
        Q_FUNC_INFO);
    QString reason;
    if (propId == t)
        reason = RequestStatusChange(pkt, t, dPkt, lock);
    else if (propId == FileSaver::RemoteEnabledID(t) || propId == FileSaver::PlayToneID(t))
        reason = ChangeActiveFlag(pkt, saver->Props().value(propId), t, d);
    else
        reason = QStringLiteral("File Save is active and this is not Trial Desc");
    // The helpers return an empty text when they took the request, so only refusals reach the log
    // as warnings.
    if (!reason.isEmpty())
        Log(VexaLogger::LOG_WARNING, QStringLiteral("Change request ignored - %1").arg(reason), Q_FUNC_INFO);
}

// A stopped saver takes every change; a status change is synchronised with
// the other installations once the recording thread took it.
void CorvaneFileSaveCache::ApplyStoppedCfg(VexaConfigPacket* pkt, quint16 t, VexaConfigPacket* dPkt,
                                           std::unique_lock<std::mutex>& lock)
{
    VexaRecordTrialDesc* d = reinterpret_cast<VexaRecordTrialDesc*>(&dPkt->property);
    const quint32 cur = d->status;
    Log(VexaLogger::LOG_DEV, QStringLiteral("Updating chngCnt from curVal[%1]").arg(d->chngCnt), Q_FUNC_INFO);
    // The two increments frame the change: a counter of 10 reads 11 while fields are being written
    // and 12 when they are complete.
    AddCount(d, 1);
    // The variant without locking is needed here, because HandleCfg already holds the block's
    // mutex.
    ApplyCfgReqLocked(pkt);
    AddCount(d, 1);
    const quint32 now = d->status;
    // Only a descriptor request that really moved the status is synchronised; a change of path or
    // comment ends here.
    if (pkt->target.propId == t && now != cur && SameSize(pkt, dPkt)) {
        // The recording thread stamps the time under the block's mutex.
        lock.unlock();
        WaitThenSync(t, cur, ReqDesc(pkt)->status, ReqDesc(pkt)->startTime);
    }
}

// A status request to an active saver: stop, pause or resume. Empty when
// taken, else why not.
QString CorvaneFileSaveCache::RequestStatusChange(VexaConfigPacket* pkt, quint16 t, VexaConfigPacket* dPkt,
                                                  std::unique_lock<std::mutex>& lock)
{
    if (!SameSize(pkt, dPkt)) {
        // Nothing of a descriptor of another size is read.
        return QStringLiteral("Trial Desc request size [%1] differs from [%2]")
            .arg(pkt->header.size)
            .arg(dPkt->header.size);
    }
    VexaRecordTrialDesc* d = reinterpret_cast<VexaRecordTrialDesc*>(&dPkt->property);
    VexaRecordTrialDesc* req = reinterpret_cast<VexaRecordTrialDesc*>(&pkt->property);
    // A leading exclamation mark marks an error text that the requester wants shown. It is
    // reported without its marks and then erased in the request itself, so the caller's packet is
    // modified.
    if (req->fileErrMsg[0] == '!') {
        QString text = QString::fromLatin1(req->fileErrMsg, int(Vexa::strnlen(req->fileErrMsg, 256)));
        text.remove(QLatin1Char('!'));
        emit RecordingError(18, text);
        req->fileErrMsg[0] = 0;
    }
    const quint32 cur = d->status;
    const quint32 want = req->status;
    quint32 next = 0;
    // Nothing has been written yet at this point, so a refusal leaves the descriptor and its
    // counter as they were.
    if (want == cur)
        return QStringLiteral("File Save is active and this prop is a Trial Desc but status did not change");
    // A stop is accepted from any active state, even while a start is still pending. Pause needs a
    // recording saver and resume a paused one: from paused, asking for recording gives the unpause
    // request, while asking for pause during a pending stop is refused.
    if (Asks(want, Corvane::RecStopped, Corvane::RecStopRequested))
        next = Corvane::RecStopRequested;
    else if (cur == Corvane::RecRecording && Asks(want, Corvane::RecPaused, Corvane::RecPauseRequested))
        next = Corvane::RecPauseRequested;
    else if (cur == Corvane::RecPaused && Asks(want, Corvane::RecRecording, Corvane::RecUnpauseRequested))
        next = Corvane::RecUnpauseRequested;
    else
        return QStringLiteral("Invalid file save status transition from[%1] to [%2]").arg(cur).arg(want);
    // Kept so that the counter can be set to an exact value at the end: 10 becomes 11 during the
    // change and 12 after it.
    const quint32 before = d->chngCnt;
    AddCount(d, 1);
    // A failed start's message is told once: the next request, a copy of
    // the stored descriptor, does not bring it back.
    if (d->fileErrMsg[0] == '!')
        d->fileErrMsg[0] = 0;
    // Pause and resume share one time field; a stop has its own.
    if (next == Corvane::RecStopRequested)
        d->stopTime = req->stopTime;
    else
        d->pauseTime = req->pauseTime;
    // The status comes after its time, so that a request is never in place with the time of an
    // earlier one.
    d->status = next;
    __atomic_store_n(FileSaver::CounterOf(d), before + 2, __ATOMIC_RELEASE);
    const quint32 time = next == Corvane::RecStopRequested ? req->stopTime : req->pauseTime;
    // WaitThenSync waits for the recording thread, which stamps its time under this mutex; still
    // holding it would keep the thread from answering.
    lock.unlock();
    WaitThenSync(t, cur, next, time);
    Log(VexaLogger::LOG_DEBUG, QStringLiteral("Trial STATUS changed from[%1] to[%2]").arg(cur).arg(want), Q_FUNC_INFO);
    return QString();
}

// Remote control and the tone may change while a saver is active. Empty
// when taken, else why not.
QString CorvaneFileSaveCache::ChangeActiveFlag(VexaConfigPacket* pkt, VexaConfigPacket* stored, quint16 t,
                                               VexaRecordTrialDesc* d)
{
    // A missing stored packet also fails the size test and is reported with size 0.
    if (!SameSize(pkt, stored)) {
        return QStringLiteral("Bool request size [%1] differs from [%2]")
            .arg(pkt->header.size)
            .arg(stored ? stored->header.size : 0);
    }
    AddCount(d, 1);
    CopyVexaBool(stored, pkt);
    AddCount(d, 1);
    const bool remote = pkt->target.propId == FileSaver::RemoteEnabledID(t);
    Log(VexaLogger::LOG_DEBUG,
        QStringLiteral("Changing %1 Enabled to [%2]")
            .arg(remote ? QStringLiteral("Remote Control") : QStringLiteral("Play Tone"))
            .arg(reinterpret_cast<VexaBool*>(&stored->property)->value),
        Q_FUNC_INFO);
    return QString();
}

// For callers that do not hold the block's mutex. A caller that does must use ApplyCfgReqLocked,
// because a std::mutex cannot be taken twice by one thread.
void CorvaneFileSaveCache::ApplyCfgReq(VexaConfigPacket* pkt)
{
    const quint16 t = pkt ? LocalTrialID(pkt->target.propId) : 0;
    FileSaver* saver = t ? LocalSaver(t) : nullptr;
    VexaConfigPacket* dPkt = saver ? saver->Props().value(t) : nullptr;
    if (!dPkt) {
        // Without a local trial descriptor there is no mutex to take; the call still runs so that
        // the refusal is logged in one place.
        ApplyCfgReqLocked(pkt);
        return;
    }
    std::unique_lock<std::mutex> lock(*FileSaver::BlockWriteMutex(dPkt));
    ApplyCfgReqLocked(pkt);
}

void CorvaneFileSaveCache::ApplyCfgReqLocked(VexaConfigPacket* pkt)
{
    if (!pkt || pkt->header.size < kVexaMinPropertyBytes / kVexaWordBytes)
        return;
    // Checked again although HandleCfg has done so, because ApplyCfgReq comes here without passing
    // through it.
    if (!RemoteCfgIsOk(pkt)) {
        Log(VexaLogger::LOG_INFO, QStringLiteral("File Save config request ignored [REMOTE CONTROL NOT ENABLED]"),
            Q_FUNC_INFO);
        return;
    }
    const quint16 propId = pkt->target.propId;
    const quint16 t = LocalTrialID(propId);
    FileSaver* saver = t ? LocalSaver(t) : nullptr;
    if (!saver) {
        Log(VexaLogger::LOG_DEBUG, QStringLiteral("Property [%1] is not a File Save property").arg(propId),
            Q_FUNC_INFO);
        return;
    }
    const FileSaver::PropTable& props = saver->Props();
    // Taken modulo 65536, as IDs wrap: property 4 of trial 65500 has offset 40.
    const int offset = quint16(propId - t);
    Log(VexaLogger::LOG_DEV, QStringLiteral("propID[%1] offset[%2]").arg(propId).arg(offset), Q_FUNC_INFO);
    VexaConfigPacket* stored = props.value(propId);
    VexaConfigPacket* dPkt = props.value(t);
    VexaRecordTrialDesc* d = dPkt ? reinterpret_cast<VexaRecordTrialDesc*>(&dPkt->property) : nullptr;
    // No branch below takes anything from a request whose size differs from the stored packet's;
    // such a request only leaves its log line.
    const bool same = SameSize(pkt, stored);
    QString label = PropertyLabel(offset);

    switch (offset) {
    case 0:
        if (same && d)
            ApplyTrialDescReq(d, ReqDesc(pkt));
        break;
    case CORVANE_PROP_OFFSET_REC_REMOTE_SYNC_DESC:
        // Taken by the synchronisation configuration, not written here.
        if (same)
            ConfigSync(saver->UUID(), reinterpret_cast<CorvaneRemoteRecSyncCfg*>(&pkt->property));
        break;
    case CORVANE_PROP_OFFSET_REC_PLAY_TONE_ON_CHANGE:
    case CORVANE_PROP_OFFSET_REC_REMOTE_CTRL_ENABLED:
    case CORVANE_PROP_OFFSET_REC_DIGITAL_TRIG_ENABLED:
    case CORVANE_PROP_OFFSET_REC_SAVE_INST_CONFIG_ENABLED:
        if (same)
            CopyVexaBool(stored, pkt);
        break;
    case CORVANE_PROP_OFFSET_REC_PREV_PATHS_BLOCK_DESC:
        if (same) {
            // Only emptying the list is taken.
            const auto* req = reinterpret_cast<const VexaPropertyBlock*>(&pkt->property);
            auto* blk = reinterpret_cast<VexaPropertyBlock*>(&stored->property);
            // Both the count and the start of the ring must be 0; a request with other values is
            // ignored rather than partly taken.
            if (req->count == 0 && req->circStart == 0) {
                blk->count = 0;
                blk->circStart = 0;
            }
        }
        break;
    case CORVANE_PROP_OFFSET_REC_OVERRUN_CNT:
    case CORVANE_PROP_OFFSET_REC_DATA_GAP_CNT:
    case CORVANE_PROP_OFFSET_REC_DATA_SRC_ERR_CNT:
    case CORVANE_PROP_OFFSET_REC_EXT_INFO_BLOCK_DESC:
    case CORVANE_PROP_OFFSET_REC_FILE_NAMES_BLOCK_DESC:
    case CORVANE_PROP_OFFSET_REC_SIG_SELECT_BLOCK_DESC:
    case CORVANE_PROP_OFFSET_REC_DIGITAL_TRIG_BLOCK_DESC:
        break;  // read-only
    default:
        // The blocks are located through the IDs in the trial descriptor, so without it an item
        // cannot be assigned to a block.
        if (d)
            ApplyBlockItemReq(t, props, d, stored, pkt, &label);
        break;
    }
    Log(VexaLogger::LOG_DEBUG, QStringLiteral("%1 found at offset[%2]").arg(label).arg(offset), Q_FUNC_INFO);
}

// An item of the comment, signal-selection or digital-trigger block.
void CorvaneFileSaveCache::ApplyBlockItemReq(quint16 t, const FileSaver::PropTable& props,
                                             const VexaRecordTrialDesc* d, VexaConfigPacket* stored,
                                             VexaConfigPacket* pkt, QString* label)
{
    // The blocks have no fixed offsets, so the ID is tested against the range of each in turn. The
    // label is set even when the size is wrong, so that the log still says what was asked for.
    const quint16 propId = pkt->target.propId;
    const bool same = SameSize(pkt, stored);
    if (InBlock(propId, FileSaver::BlkProp(t, props, d->extInfoBlkID))) {
        *label = QStringLiteral("Extended Info Property (i.e. Comment)");
        if (same)
            CopyVexaString(stored, pkt);
    } else if (InBlock(propId, FileSaver::BlkProp(t, props, d->sigSelectBlkID))) {
        *label = QStringLiteral("FE Signal Selection");
        if (same)
            ApplySelectionReq(stored, pkt);
    } else if (InBlock(propId, FileSaver::BlkProp(t, props, d->digTrigBlkID))) {
        *label = QStringLiteral("Digital Trigger");
        if (same)
            std::memcpy(stored->value, pkt->value, 8);
    }
}

void CorvaneFileSaveCache::ApplySelectionReq(VexaConfigPacket* stored, const VexaConfigPacket* req)
{
    auto* to = reinterpret_cast<QsFeSignalSelectionDesc*>(&stored->property);
    const auto* from = reinterpret_cast<const QsFeSignalSelectionDesc*>(&req->property);
    to->processor = from->processor;
    to->port = from->port;
    to->frontEnd = from->frontEnd;
    to->portLetter = from->portLetter;
    for (int i = 0; i < 32; ++i) {
        QsFeSignalSelectionEntry& e = to->entries[i];
        const QsFeSignalSelectionEntry& r = from->entries[i];
        // Entries are matched by position and GUID together. If the request was built for another
        // set of streams, the entries that differ keep their present mask.
        if (e.first == 0 || e.first != r.first)
            continue;
        const VexaConfigPacket* desc = mCache->StreamDescPktSHMEM(e.first);
        if (!desc) {
            Log(VexaLogger::LOG_DEBUG,
                QStringLiteral("No Stream Desc found for guid[0x%1]").arg(e.first, 8, 16, QLatin1Char('0')),
                Q_FUNC_INFO);
            continue;
        }
        // The GUID's low byte tells the two kinds of entry apart: non-zero stands for a group of
        // streams with one flag per stream, zero for a single stream with its own flags.
        const quint32 published = (e.first & 0xFFu) != 0
                                      ? mCache->StreamsPublishedFlags(mCache->EventStreamDescsSHMEM(e.first))
                                      : mCache->StreamPublishedFlags(desc);
        const quint8* bytes = reinterpret_cast<const quint8*>(desc);
        // The flags are put together from two bytes, the low one first, so neither alignment nor
        // byte order of the machine matters.
        const quint16 flags = quint16(bytes[14] | (bytes[15] << 8));
        const char* lbl = reinterpret_cast<const char*>(bytes) + 32;
        const QString streamText = QStringLiteral("Stream[%1]").arg(QString::fromLatin1(lbl, int(Vexa::strnlen(lbl, 128))));
        const QString guid = QStringLiteral("%1").arg(e.first, 8, 16, QLatin1Char('0'));
        QString line;
        // A stream with either of these two flag bits is reported in the log, and its stored mask
        // stays unchanged.
        if (flags & 0xCu) {
            line = QStringLiteral("struct[%1] guid[0x%2] signals of type[%3] are not selectable").arg(i).arg(guid, streamText);
        } else {
            // Only signals that are published can be selected: published 0x0F and requested 0x3C
            // leave 0x0C.
            const quint32 mask = published & r.mask;
            line = QStringLiteral("struct[%1]->selectns guid[0x%2]\tsigCnt[%3]\tfrom[%4] to[%5]%6 - %7")
                       .arg(i)
                       .arg(guid)
                       .arg(r.count)
                       .arg(QStringLiteral("0x%1").arg(e.mask, 8, 16, QLatin1Char('0')))
                       .arg(QStringLiteral("0x%1").arg(mask, 8, 16, QLatin1Char('0')))
                       .arg(mask != e.mask ? QStringLiteral(" <<<") : QStringLiteral("    "))
                       .arg(streamText);
            e.mask = mask;
        }
        Log(VexaLogger::LOG_DEBUG, line, Q_FUNC_INFO);
    }
    const int len = int(Vexa::strnlen(to->label, sizeof(to->label)));
    const QByteArray suffix = QStringLiteral(" Proc[%1] Port[%2] Slot[%3]")
                                  .arg(from->processor)
                                  .arg(from->port)
                                  .arg(from->frontEnd)
                                  .toLatin1();
    // The suffix is cut to the space left, with one byte kept for the NUL. A field that is already
    // full gives 0 or -1, and nothing is written.
    const int n = qMin(suffix.size(), int(sizeof(to->label)) - 1 - len);
    if (n > 0) {
        std::memcpy(to->label + len, suffix.constData(), size_t(n));
        to->label[len + n] = 0;
    }
}

// ---- Direct requests ---------------------------------------------------------

VexaRecordTrialDesc* CorvaneFileSaveCache::DescForRequest(QString uuid)
{
    // For a local saver the result may be written. For another process's saver it points into a
    // block mapped read-only, so callers must write through it only after LocalSaver has returned
    // a saver.
    FileSaver* saver = LocalSaver(uuid);
    VexaRecordTrialDesc* d = nullptr;
    if (saver) {
        d = saver->TrialDesc();
    } else {
        FileSaver::PropTable* table = PropPkts(uuid);
        d = table ? FileSaver::TrialDesc(TrialID(uuid), *table) : nullptr;
    }
    if (!d)
        emit RecordingError(0x200);
    return d;
}

// Writes the start request and waits until the recording thread has answered. True means that
// recording is on, or that the saver was already active, which is reported with error 0x80 as
// well.
bool CorvaneFileSaveCache::StartRec(QString uuid, quint32 opxTime, bool sync)
{
    if (!Exists(uuid))
        return false;
    FileSaver* saver = LocalSaver(uuid);
    if (!saver) {
        // Only the owner writes a block: a start of another process's saver
        // would do nothing, so it is not reported as one.
        Log(VexaLogger::LOG_WARNING, QStringLiteral("FileSaver[%1] is not local and cannot be started here").arg(uuid),
            Q_FUNC_INFO);
        return false;
    }
    VexaRecordTrialDesc* d = DescForRequest(uuid);
    if (!d)
        return false;
    const quint32 status = FileSaver::LoadStatus(d);
    // A stop that the thread has not yet taken does not block a start: the new request replaces
    // it.
    if (status != Corvane::RecStopped && status != Corvane::RecStopRequested) {
        emit RecordingError(0x80);
        Log(VexaLogger::LOG_WARNING, QStringLiteral("File save is already started"), Q_FUNC_INFO);
        return true;
    }
    // An empty base path is accepted only when automatic numbering is on.
    if (saver->FilePathBase(false).isEmpty() && d->autoIncrEnabled == 0) {
        emit RecordingError(0x40);
        return false;
    }
    Log(VexaLogger::LOG_INFO, QStringLiteral("File Save STARTING..."), Q_FUNC_INFO);
    // Without a running thread nobody would take the request, so this is reported at once instead
    // of after the full wait.
    if (!saver->isRunning() || !saver->RunFlag()) {
        Log(VexaLogger::LOG_ERROR, QStringLiteral("FileSaver trialID[%1] is invlid").arg(saver->TrialID()), Q_FUNC_INFO);
        emit RecordingError(0x8000);
        return false;
    }
    {
        // Time, status and counter change as one step under the mutex, so the thread does not find
        // a start with an old time.
        std::lock_guard<std::mutex> lock(*saver->BlockWriteMutex());
        d->startTime = opxTime;
        d->status = quint32(Corvane::RecStartRequested);
        AddCount(d, 2);
    }
    // Any status other than the request ends the wait, success or not; the check after it tells
    // the two apart.
    if (!WaitStatus(d, 3000, [](quint32 s) { return s != Corvane::RecStartRequested; })) {
        emit RecordingError(0x400);
        Log(VexaLogger::LOG_ERROR, QStringLiteral("File Save FAILED to START"), Q_FUNC_INFO);
        return false;
    }
    // The thread goes back to stopped when it could not start (it reports
    // why through its own error); that is no start.
    if (FileSaver::LoadStatus(d) == Corvane::RecStopped) {
        Log(VexaLogger::LOG_ERROR, QStringLiteral("File Save FAILED to START"), Q_FUNC_INFO);
        return false;
    }
    // The other installations need a real time: when the caller gave 0, the one stamped by the
    // recording thread is used, waited for up to 3000 ms. Commands 1, 2 and 3 stand for start,
    // pause or resume, and stop.
    if (sync)
        SendSyncMsg(1, opxTime ? opxTime : DescTimeOf(saver, StartTimeField, 3000), saver->TrialID());
    Log(VexaLogger::LOG_INFO, QStringLiteral("File Save STARTED"), Q_FUNC_INFO);
    return true;
}

// Having nothing to stop counts as success: an unknown or already stopped saver returns true.
// False means that the saver did not reach the stopped state in time.
bool CorvaneFileSaveCache::StopRec(QString uuid, quint32 opxTime, bool sync)
{
    if (!Exists(uuid))
        return true;
    VexaRecordTrialDesc* d = DescForRequest(uuid);
    if (!d) {
        Log(VexaLogger::LOG_ERROR, QStringLiteral("FileSaver[%1] trialDesc prop invalid").arg(TrialID(uuid)),
            Q_FUNC_INFO);
        return true;
    }
    if (FileSaver::LoadStatus(d) == Corvane::RecStopped) {
        Log(VexaLogger::LOG_WARNING, QStringLiteral("FileSaver is not in a state where it can be stopped"),
            Q_FUNC_INFO);
        return true;
    }
    Log(VexaLogger::LOG_INFO, QStringLiteral("FileSaver STOPPING..."), Q_FUNC_INFO);
    FileSaver* saver = LocalSaver(uuid);
    // Only a local saver's block is written. For another process's saver the steps below merely
    // watch its status.
    if (saver) {
        if (saver->isRunning() && saver->RunFlag()) {
            quint32 before;
            {
                std::lock_guard<std::mutex> lock(*saver->BlockWriteMutex());
                // The old status is needed after the lock is released, to know whether the thread
                // will stamp a stop time at all.
                before = d->status;
                d->stopTime = opxTime;
                d->status = quint32(Corvane::RecStopRequested);
                AddCount(d, 2);
            }
            // A stop without a time (a shut-down's) is announced with the
            // time the recording thread stamps as it takes it, so that the
            // videos end where the data files end; a start not yet taken
            // gets no stamp.
            const bool stamped = opxTime == 0 && before != Corvane::RecStartRequested;
            const quint32 announced = stamped ? DescTimeOf(saver, StopTimeField, 3000) : opxTime;
            // Sent before the wait for the stopped state, with the request's status, so that
            // listeners can react while the files are still being closed.
            emit RecordingChanged(Corvane::RecStopRequested, announced, saver->FilePathBase(true));
        } else {
            Log(VexaLogger::LOG_ERROR, QStringLiteral("FileSaver trialID[%1] is invlid").arg(saver->TrialID()),
                Q_FUNC_INFO);
            emit RecordingError(0x8000);
        }
    }
    if (!WaitStatus(d, 3000, [](quint32 s) { return s == Corvane::RecStopped; })) {
        emit RecordingError(0x400);
        Log(VexaLogger::LOG_ERROR, QStringLiteral("FileSaver FAILED to STOP"), Q_FUNC_INFO);
        return false;
    }
    if (sync && saver)
        SendSyncMsg(3, opxTime ? opxTime : DescTimeOf(saver, StopTimeField, 3000), saver->TrialID());
    Log(VexaLogger::LOG_INFO, QStringLiteral("FileSaver STOPPED"), Q_FUNC_INFO);
    return true;
}

// One call serves pause and resume; the present status decides which. The saver must have settled
// in one of the two states, so a toggle while a request is pending is refused and does not
// overwrite it.
bool CorvaneFileSaveCache::ToggleRec(QString uuid, quint32 opxTime, bool sync)
{
    if (!Exists(uuid))
        return false;
    FileSaver* saver = LocalSaver(uuid);
    if (!saver) {
        // As for a start: only the owner can pause or resume its saver.
        Log(VexaLogger::LOG_WARNING, QStringLiteral("FileSaver[%1] is not local and cannot be toggled here").arg(uuid),
            Q_FUNC_INFO);
        return false;
    }
    VexaRecordTrialDesc* d = DescForRequest(uuid);
    const quint16 t = TrialID(uuid);
    if (!d) {
        Log(VexaLogger::LOG_ERROR, QStringLiteral("FileSaver[%1] trialDesc prop invalid").arg(t), Q_FUNC_INFO);
        return false;
    }
    const quint32 status = FileSaver::LoadStatus(d);
    if (status == Corvane::RecStopped) {
        emit RecordingError(0x100);
        Log(VexaLogger::LOG_WARNING, QStringLiteral("FileSaver[%1] is stopped, can't toggle pause state.").arg(t),
            Q_FUNC_INFO);
        return false;
    }
    if (status != Corvane::RecRecording && status != Corvane::RecPaused) {
        Log(VexaLogger::LOG_WARNING,
            QStringLiteral("FileSaver is not in a state where it can be [%1]").arg(QStringLiteral("Pause")),
            Q_FUNC_INFO);
        return false;
    }
    // Decided once, from the status read above: the request, the state waited for and the log
    // texts all follow from it, whatever the thread changes meanwhile.
    const bool pause = status == Corvane::RecRecording;
    const QString action = pause ? QStringLiteral("Pause") : QStringLiteral("Unpause");
    Log(VexaLogger::LOG_DEBUG, QStringLiteral("Attempting to [%1] Recording").arg(action), Q_FUNC_INFO);
    if (!saver->isRunning() || !saver->RunFlag()) {
        Log(VexaLogger::LOG_ERROR, QStringLiteral("FileSaver trialID[%1] is invlid").arg(t), Q_FUNC_INFO);
        emit RecordingError(0x8000);
    } else {
        // The same time field is written for a pause and for a resume, matching
        // RequestStatusChange.
        std::lock_guard<std::mutex> lock(*saver->BlockWriteMutex());
        d->pauseTime = opxTime;
        d->status = quint32(pause ? Corvane::RecPauseRequested : Corvane::RecUnpauseRequested);
        AddCount(d, 2);
    }
    // Waits for exactly the opposite state. A recording that ends up stopped instead of paused
    // therefore counts as failed after 3 seconds.
    if (!WaitStatus(d, 3000, [pause](quint32 s) { return s == (pause ? Corvane::RecPaused : Corvane::RecRecording); })) {
        emit RecordingError(0x400);
        Log(VexaLogger::LOG_ERROR, QStringLiteral("FileSaver failed to [%1]").arg(action), Q_FUNC_INFO);
        return false;
    }
    // The command is the same for pause and resume; the time is the caller's or, for 0, the
    // thread's stamp.
    if (sync)
        SendSyncMsg(2, opxTime ? opxTime : DescTimeOf(saver, PauseTimeField, 3000), t);
    Log(VexaLogger::LOG_DEBUG,
        QStringLiteral("Recording is [%1]").arg(pause ? QStringLiteral("Paused") : QStringLiteral("Running")),
        Q_FUNC_INFO);
    return true;
}

void CorvaneFileSaveCache::StopLocalRecordings(bool sync)
{
    // Works on a copy of the keys, because StopRec emits signals whose receivers might change the
    // table during the loop.
    const QStringList uuids = mLocalSavers.keys();
    for (const QString& uuid : uuids)
        StopRec(uuid, 0, sync);
}

void CorvaneFileSaveCache::StopAllRecordings(bool sync)
{
    // 255 selects every owner, so savers of other processes are included. They are handled one
    // after another, and one that does not stop holds up the next by its 3-second wait.
    const QStringList uuids = SaverUUIDs(255);
    for (const QString& uuid : uuids)
        StopRec(uuid, 0, sync);
}
