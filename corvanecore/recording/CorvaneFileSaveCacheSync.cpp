// Recordings in step between installations: the sync configuration and its
// socket, the start, pause and stop commands and the heartbeats broadcast on
// the shared subnet, and the periodic pass that hears the other
// installations and carries out their commands at the times they carry.
#include "CorvaneFileSaveCache.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QThread>
#include <QUdpSocket>

#include <cstring>

#include "FileSaverInfo.h"
#include "VexaClock.h"
#include "VexaCache.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaNetUtil.h"

namespace {

using VexaLog::Log;

constexpr quint32 kSubnetMask = 0xFFFFFF00u;
constexpr int kCloseWaitMs = 1000;
constexpr qint64 kHeartbeatMs = 100;
constexpr qint64 kSyncTimeoutMs = 1000;
constexpr int kStampWaitMs = 3000;
// Commands further ahead of processor 1's clock than this are not ours.
constexpr qint64 kMaxAheadTicks = VexaClock::TicksPerSecond;
constexpr qint64 kTicksPerMs = VexaClock::TicksPerMs;

enum SyncCommand : quint32
{
    SyncStart = 1,
    SyncToggle = 2,
    SyncStop = 3
};

const char* const kNoOther = "No Other Corvane Instance Found";

QString SubnetText(quint32 subnet)
{
    return QStringLiteral("%1.%2.%3").arg(subnet >> 24).arg((subnet >> 16) & 0xFF).arg((subnet >> 8) & 0xFF);
}

void SetStatusText(CorvaneRemoteRecSyncCfg* cfg, const QString& text)
{
    // Longer texts (a translation) are cut, never written past the field.
    const QByteArray ascii = text.toLatin1().left(int(sizeof(cfg->statusText)) - 1);
    std::memset(cfg->statusText, 0, sizeof(cfg->statusText));
    std::memcpy(cfg->statusText, ascii.constData(), size_t(ascii.size()));
}

QString StatusText(const CorvaneRemoteRecSyncCfg* cfg)
{
    return QString::fromLatin1(cfg->statusText, int(Vexa::strnlen(cfg->statusText, sizeof(cfg->statusText))));
}

void CloseAndWait(QUdpSocket* socket)
{
    socket->close();
    if (socket->state() != QAbstractSocket::UnconnectedState)
        socket->waitForDisconnected(kCloseWaitMs);
}

// One 24-byte sync packet in the form of a config packet.
void FillSyncPacket(quint8* out, quint8 op, quint8 app, quint8 type, quint16 flags, const void* value)
{
    std::memset(out, 0, CorvaneFileSaveCache::SyncPacketBytes);
    out[0] = CorvaneFileSaveCache::SyncPacketBytes / kVexaWordBytes;
    out[1] = op;
    out[2] = app;
    out[8] = 0xFF;
    out[9] = 0xFF;
    out[10] = 0xFF;
    out[11] = 0xFF;
    out[12] = kVexaVendor;
    out[13] = type;
    out[14] = quint8(flags & 0xFF);
    out[15] = quint8(flags >> 8);
    std::memcpy(out + 16, value, 8);
}

qint64 Broadcast(const quint8* pkt, const CorvaneRemoteRecSyncCfg* cfg)
{
    QUdpSocket socket;
    const QHostAddress to((cfg->ip4Subnet & kSubnetMask) | 0xFFu);
    return socket.writeDatagram(reinterpret_cast<const char*>(pkt), CorvaneFileSaveCache::SyncPacketBytes, to,
                                cfg->udpPort);
}

} // namespace

quint8 CorvaneFileSaveCache::SyncPacketType(const quint8* pkt, int bytes)
{
    // Peers speak exactly this form; nothing of another size is read.
    if (!pkt || bytes != SyncPacketBytes || pkt[0] != SyncPacketBytes / kVexaWordBytes || pkt[12] != kVexaVendor)
        return 0;
    return (pkt[13] == Vexa::TypeRecordingSyncCmd || pkt[13] == Vexa::TypeRecordingSyncHeartBeat) ? pkt[13] : 0;
}

bool CorvaneFileSaveCache::ReadSyncDatagram(const quint8* data, int bytes, bool* heartbeat, quint8* cmd, bool* haveCmd)
{
    for (int at = 0; at < bytes;) {
        const int size = data[at] * kVexaWordBytes;
        if (size < kVexaQueryBytes || at + size > bytes)
            return false;
        const quint8 type = SyncPacketType(data + at, size);
        if (type == Vexa::TypeRecordingSyncHeartBeat) {
            *heartbeat = true;
        } else if (type == Vexa::TypeRecordingSyncCmd) {
            std::memcpy(cmd, data + at, SyncPacketBytes);
            *haveCmd = true;
        }
        at += size;
    }
    return true;
}

quint32 CorvaneFileSaveCache::DescTimeOf(const FileSaver* saver, DescTime field, int ms)
{
    const VexaRecordTrialDesc* desc = saver ? saver->TrialDesc() : nullptr;
    if (!desc)
        return 0;
    const volatile VexaRecordTrialDesc* d = desc;
    // Under the block's write mutex: the recording thread stamps the time
    // right after the status this caller waited for, and a packed field
    // that straddles a cache line can be seen half written (the new high
    // bytes over the old zero low bytes) by a reader spinning beside it.
    std::mutex* mutex = saver->BlockWriteMutex();
    auto read = [d, field, mutex]() -> quint32 {
        std::lock_guard<std::mutex> lock(*mutex);
        switch (field) {
        case StartTimeField:
            return d->startTime;
        case PauseTimeField:
            return d->pauseTime;
        case StopTimeField:
            return d->stopTime;
        }
        return 0;
    };
    QElapsedTimer timer;
    timer.start();
    quint32 value = read();
    while (value == 0 && ms > 0 && timer.elapsed() < ms && saver->isRunning()) {
        QThread::yieldCurrentThread();
        value = read();
    }
    return value;
}

bool CorvaneFileSaveCache::SyncTimeIsUsable(quint32 time) const
{
    if (time == 0)
        return true;
    const qint64 diff = qint32(time - mCache->ProcClock(1));
    return diff <= kMaxAheadTicks && -diff <= qint64(mCache->StreamBufferTimeMs()) * kTicksPerMs;
}

bool CorvaneFileSaveCache::ConfigSync(QString uuid, CorvaneRemoteRecSyncCfg* req)
{
    FileSaverInfo* info = mLocalSavers.value(uuid);
    FileSaver* saver = info ? info->saver : nullptr;
    CorvaneRemoteRecSyncCfg* cfg = saver ? FileSaver::SyncConfig(saver->TrialID(), saver->Props()) : nullptr;
    if (!cfg || !req)
        return false;
    // req may be the stored record itself.
    const bool wantEnabled = req->enabled != 0;
    const quint16 wantPort = req->udpPort;
    const quint32 wantAddr = req->ip4Subnet;

    const quint32 subnet = wantAddr & kSubnetMask;
    const QString text = SubnetText(subnet);
    QString message;
    const quint32 local = FindIP4Interface(subnet, kSubnetMask);
    const bool usable = local != 0 && local != Vexa::LocalhostIP4;
    QUdpSocket* socket = info->syncSocket;

    // The configuration in force sent again (the recording panel re-sends
    // it whenever the synchronisation state changes) changes nothing: its
    // status and the heartbeat heard from the others stay.
    const bool same = wantEnabled == (cfg->enabled != 0) && wantPort == cfg->udpPort && wantAddr == cfg->ip4Subnet;
    const bool inForce = !wantEnabled || (socket && socket->state() == QAbstractSocket::BoundState &&
                                          socket->localPort() == wantPort && usable &&
                                          local == ((cfg->ip4Subnet & kSubnetMask) | cfg->hostOctet));
    if (same && inForce)
        return true;
    bool bound = false;
    if (!socket) {
        message = tr("Invalid UDP Socket");
    } else if (!usable) {
        message = QStringLiteral("Cannot sync on subnet\n[%1]").arg(text);
    } else {
        bound = socket->state() == QAbstractSocket::BoundState;
        const quint32 stored = (cfg->ip4Subnet & kSubnetMask) | cfg->hostOctet;
        if (local != stored || wantPort != socket->localPort() || !bound) {
            if (socket->state() != QAbstractSocket::UnconnectedState)
                CloseAndWait(socket);
            bound = false;
            if (socket->state() == QAbstractSocket::UnconnectedState)
                bound = socket->bind(QHostAddress::AnyIPv4, wantPort,
                                     QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint);
            if (!bound)
                message = QStringLiteral("Error connecting to subnet [%1].").arg(text);
        }
    }

    cfg->enabled = (wantEnabled && usable && bound) ? 1 : 0;
    cfg->udpPort = wantPort > 1023 ? wantPort : 0;
    cfg->hostOctet = usable ? quint8(local & 0xFF) : 0;
    cfg->ip4Subnet = subnet;
    cfg->syncStatus = 1;
    if (cfg->enabled && message.isEmpty())
        message = QString::fromLatin1(kNoOther);
    SetStatusText(cfg, message);

    if (socket && !cfg->enabled && socket->state() != QAbstractSocket::UnconnectedState)
        CloseAndWait(socket);
    // A fresh configuration hears nobody yet.
    info->rcvdHtbt.wallMsec = 0;
    return (cfg->enabled != 0) == wantEnabled && cfg->udpPort == wantPort && cfg->ip4Subnet == wantAddr;
}

bool CorvaneFileSaveCache::SyncIsApplied(quint16 trialID) const
{
    // A stored configuration may come from a file; only one that
    // ConfigSync applied on this computer (socket bound) sends anything.
    FileSaverInfo* info = LocalInfo(trialID);
    const CorvaneRemoteRecSyncCfg* cfg = LocalSyncCfg(trialID);
    return cfg && cfg->enabled && info->syncSocket && info->syncSocket->state() == QAbstractSocket::BoundState;
}

void CorvaneFileSaveCache::SendSyncMsg(int cmd, quint32 time, quint16 trialID)
{
    const CorvaneRemoteRecSyncCfg* cfg = LocalSyncCfg(trialID);
    if (!SyncIsApplied(trialID))
        return;
    quint8 pkt[SyncPacketBytes];
    const quint32 value[2] = {quint32(cmd), time};
    FillSyncPacket(pkt, mCache->OperatorID(), mCache->AppID(), Vexa::TypeRecordingSyncCmd, 0, value);
    const qint64 sent = Broadcast(pkt, cfg);
    if (sent < SyncPacketBytes)
        Log(VexaLogger::LOG_ERROR,
            QStringLiteral("Failed to send recording sync command - sent [%1] of [%2] bytes").arg(sent).arg(SyncPacketBytes),
            Q_FUNC_INFO);
}

void CorvaneFileSaveCache::SendSyncHtBt(CorvaneRecSyncHeartbeat* hb, quint16 trialID)
{
    const CorvaneRemoteRecSyncCfg* cfg = LocalSyncCfg(trialID);
    if (!SyncIsApplied(trialID) || !hb)
        return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    hb->wallMsec = now;
    quint8 pkt[SyncPacketBytes];
    FillSyncPacket(pkt, mCache->OperatorID(), mCache->AppID(), Vexa::TypeRecordingSyncHeartBeat, 1, &now);
    const qint64 sent = Broadcast(pkt, cfg);
    if (sent < SyncPacketBytes)
        Log(VexaLogger::LOG_ERROR,
            QStringLiteral("Failed to send recording sync heartbeat - sent [%1] of [%2] bytes")
                .arg(sent)
                .arg(SyncPacketBytes),
            Q_FUNC_INFO);
}

void CorvaneFileSaveCache::WaitThenSync(quint16 trialID, quint32 oldStatus, quint32 newStatus, quint32 time)
{
    FileSaver* saver = LocalSaver(trialID);
    if (!saver)
        return;
    if (oldStatus == newStatus && newStatus != Corvane::RecStopped)
        return;
    int cmd = 0;
    DescTime field = StartTimeField;
    if (oldStatus == Corvane::RecStopped
        && (newStatus == Corvane::RecStartRequested || newStatus == Corvane::RecRecording)) {
        cmd = SyncStart;
    } else if (newStatus == Corvane::RecStopped || newStatus == Corvane::RecStopRequested) {
        cmd = SyncStop;
        field = StopTimeField;
    } else if ((oldStatus == Corvane::RecRecording
                && (newStatus == Corvane::RecPaused || newStatus == Corvane::RecPauseRequested))
               || (oldStatus == Corvane::RecPaused
                   && (newStatus == Corvane::RecRecording || newStatus == Corvane::RecUnpauseRequested))) {
        cmd = SyncToggle;
        field = PauseTimeField;
    }
    if (!cmd)
        return;
    if (time == 0) {
        // The other installations need the time the recording thread
        // stamps; so does the camera recorder for a start (it places its
        // video frames relative to it) and for a stop (its videos end where
        // the data files end, which the thread stamps as it takes the stop;
        // a start it had not yet taken gets no stamp). A pause without sync
        // is reported at once, so the cameras pause with the data rather
        // than once the writer has caught up with it.
        const bool stopStamped = field == StopTimeField && oldStatus != Corvane::RecStartRequested;
        const bool wait = SyncIsApplied(trialID) || field == StartTimeField || stopStamped;
        time = DescTimeOf(saver, field, wait ? kStampWaitMs : 0);
    }
    SendSyncMsg(cmd, time, trialID);
    emit RecordingChanged(newStatus, time, saver->FilePathBase(true));
}

void CorvaneFileSaveCache::MonitorSaverSync()
{
    if (!mCache->ProcSynkOk(1))
        return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const QList<FileSaverInfo*> infos = mLocalSavers.values();
    for (FileSaverInfo* info : infos) {
        FileSaver* saver = info->saver;
        if (!saver)
            continue;
        const quint16 t = saver->TrialID();
        const FileSaver::PropTable& props = saver->Props();
        CorvaneRemoteRecSyncCfg* cfg = FileSaver::SyncConfig(t, props);
        QUdpSocket* socket = info->syncSocket;
        if (!cfg || !cfg->enabled || !socket || socket->state() != QAbstractSocket::BoundState)
            continue;

        const bool silent = now - info->rcvdHtbt.wallMsec > kSyncTimeoutMs;
        cfg->syncStatus = silent ? 1 : 0;
        const QString shown = StatusText(cfg);
        if (silent && shown.isEmpty())
            SetStatusText(cfg, QString::fromLatin1(kNoOther));
        else if (!silent && shown == QLatin1String(kNoOther))
            SetStatusText(cfg, QString());

        if (!FileSaver::FilePathIsValid(saver->TrialDesc())
            || !FileSaver::HasRecordableSignals(mCache, mPubSigProps, t, props))
            continue;

        if (info->sentHtbt.wallMsec < now) {
            SendSyncHtBt(&info->sentHtbt, t);
            info->sentHtbt.wallMsec += kHeartbeatMs;
        }

        bool haveCmd = false;
        const quint32 subnet = cfg->ip4Subnet & kSubnetMask;
        while (socket->hasPendingDatagrams()) {
            QHostAddress from;
            const qint64 n = socket->readDatagram(reinterpret_cast<char*>(mSyncRxBuf), qint64(sizeof(mSyncRxBuf)), &from);
            if (n <= 0)
                continue;
            const quint32 sender = from.toIPv4Address();
            // Only the other installations on the subnet are heard.
            if ((sender & kSubnetMask) != subnet || quint8(sender & 0xFF) == cfg->hostOctet)
                continue;
            bool heartbeat = false;
            if (!ReadSyncDatagram(mSyncRxBuf, int(n), &heartbeat, mSyncCmdBuf, &haveCmd))
                Log(VexaLogger::LOG_ERROR, QStringLiteral("Malformed VEXA packet in UDP buffer"), Q_FUNC_INFO);
            if (heartbeat)
                info->rcvdHtbt.wallMsec = now;
        }
        if (!haveCmd)
            continue;
        quint32 cmd = 0, time = 0;
        std::memcpy(&cmd, mSyncCmdBuf + 16, 4);
        std::memcpy(&time, mSyncCmdBuf + 20, 4);
        if (!SyncTimeIsUsable(time)) {
            Log(VexaLogger::LOG_WARNING,
                QStringLiteral("Recording sync command [%1] ignored: time [%2] is too far from the clock [%3]")
                    .arg(cmd)
                    .arg(time)
                    .arg(mCache->ProcClock(1)),
                Q_FUNC_INFO);
            continue;
        }
        const QString uuid = saver->UUID();
        const bool inRec = saver->InRecBlock();
        const bool paused = saver->Paused();
        if (cmd == SyncStop && inRec)
            StopRec(uuid, time, false);
        else if (cmd == SyncToggle && inRec)
            ToggleRec(uuid, time, false);
        else if (cmd == SyncStart && paused)
            ToggleRec(uuid, time, false);
        else if (cmd == SyncStart && !inRec)
            StartRec(uuid, time, false);
    }
}
