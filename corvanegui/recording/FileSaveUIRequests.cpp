// FileSaveUI: change requests to the saver. Each copies the property from
// the block into a zeroed request buffer, changes fields and sends the whole
// property; a failed copy sends nothing.
#include "FileSaveUI.h"

#include "ui_FileSaveUI.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "CorvaneFunctions.h"
#include "FileSaver.h"
#include "VexaCache.h"
#include "VexaLogger.h"
#include "VexaPropertyRecords.h"

namespace {

// Request sizes in bytes: a trial descriptor as copied (12 + 874) for a
// status change, padded to words for a configuration change; one Bool; a
// block descriptor; a digital trigger; the synchronisation configuration.
constexpr int kStatusRequestBytes = 886;
constexpr int kTrialRequestBytes = 888;
constexpr int kBoolRequestBytes = 20;
constexpr int kBlockRequestBytes = 152;
constexpr int kDigTrigRequestBytes = 24;
constexpr int kSyncRequestBytes = 156;
// Bytes of the recording path, its terminating NUL included.
constexpr int kPathBytes = 512;
constexpr float kDefaultSegSize = 100.0f;

} // namespace

quint32 FileSaveUI::StoredSeconds(double seconds)
{
    if (!(seconds > 0.0))
        return 0;
    if (seconds >= 4294967296.0)
        return std::numeric_limits<quint32>::max();
    return quint32(seconds);
}

bool FileSaveUI::SendConfigRequest(VexaConfigPacket* packet, int length, quint16 propId) const
{
    const VexaConfigPacket* trial = mPropPkts.value(mTrialID);
    if (!packet || !trial || length < kVexaPropertyOffset || length > RequestBytes)
        return false;
    quint8* bytes = reinterpret_cast<quint8*>(packet);
    const int words = (length + kVexaWordBytes - 1) / kVexaWordBytes;
    // The padding to a whole word carries nothing of the caller's.
    for (int i = length; i < words * kVexaWordBytes; ++i)
        bytes[i] = 0;
    packet->header.size = quint8(words);
    packet->header.processor = mCache->OperatorID();
    packet->header.module = mCache->AppID();
    packet->header.stream = 0;
    packet->header.time = 0;
    packet->target.processor = trial->target.processor;
    packet->target.module = trial->target.module;
    packet->target.propId = propId;
    return VexaCache::SendConfigReq(packet, Vexa::AddressModeAsIs);
}

bool FileSaveUI::SendTrialChng(int bytes, const std::function<bool(VexaRecordingTrialDescriptor*)>& change)
{
    RequestBuffer buf;
    VexaRecordingTrialDescriptor* d = TrialDesc(buf.Prop());
    if (!d || !change(d))
        return false;
    return SendConfigRequest(buf.Packet(), bytes, mTrialID);
}

bool FileSaveUI::SendStatusChngRequest(int status, quint32 startTime)
{
    return SendTrialChng(kStatusRequestBytes, [status, startTime](VexaRecordingTrialDescriptor* d) {
        d->status = quint32(status);
        // The recording core stamps the times it is not given.
        d->startTime = startTime;
        d->pauseTime = 0;
        d->stopTime = 0;
        return true;
    });
}

void FileSaveUI::RequestStart()
{
    // The recording starts with the data of the press (the rings hold
    // seconds of it), however long the request takes to reach the
    // recording thread on a loaded machine: the processor's time now, less
    // the lag of its newest data, where a recording can start. Without a
    // clock the core takes its own.
    const quint32 clock = mCache->ProcClock(1);
    SendStatusChngRequest(Corvane::RecStartRequested,
                          clock != 0 ? Corvane::RecAligned(quint32(clock - Corvane::RecSafeLagTicks)) : 0);
}

void FileSaveUI::RequestStop()
{
    SendStatusChngRequest(Corvane::RecStopRequested);
}

void FileSaveUI::RequestPauseToggle()
{
    const quint32 status = LiveStatus();
    if (status == Corvane::RecRecording)
        SendStatusChngRequest(Corvane::RecPauseRequested);
    else if (status == Corvane::RecPaused)
        SendStatusChngRequest(Corvane::RecUnpauseRequested);
}

bool FileSaveUI::RequestEdfChng()
{
    return SendTrialChng(kTrialRequestBytes, [](VexaRecordingTrialDescriptor*) { return true; });
}

bool FileSaveUI::SendTrialConfigRequest(VexaConfigPacket* packet)
{
    return SendConfigRequest(packet, kTrialRequestBytes, mTrialID);
}

bool FileSaveUI::RequestSegCfgChng()
{
    float size = 0.0f;
    if (!NumberEntry::FloatIn(mUi->lineEdit_AutoSegSize->text(), &size))
        size = kDefaultSegSize;
    const int unit = mUi->comboBox_AutoSegUnits->currentIndex();
    const bool enabled = mUi->checkBox_AutoSegEnable->isChecked();
    return SendTrialChng(kTrialRequestBytes, [=](VexaRecordingTrialDescriptor* d) {
        d->autoSegSize = size;
        if (unit >= 0)
            d->autoSegUnits = quint32(unit);
        d->autoSegEnabled = enabled ? 1 : 0;
        return true;
    });
}

bool FileSaveUI::RequestAutoIncrChng(quint32 number)
{
    return SendTrialChng(kTrialRequestBytes, [number](VexaRecordingTrialDescriptor* d) {
        if (d->autoIncrNo == number)
            return false;
        d->autoIncrNo = number;
        return true;
    });
}

bool FileSaveUI::RequestAutoIncrEnableChng(bool enabled)
{
    return SendTrialChng(kTrialRequestBytes, [enabled](VexaRecordingTrialDescriptor* d) {
        const quint32 value = enabled ? 1 : 0;
        if (d->autoIncrEnabled == value)
            return false;
        d->autoIncrEnabled = value;
        return true;
    });
}

bool FileSaveUI::RequestTrialPathChng(QString path)
{
    const QByteArray utf8 = TruncateUtf8(path, kPathBytes - 1);
    return SendTrialChng(kTrialRequestBytes, [&utf8](VexaRecordingTrialDescriptor* d) {
        std::memcpy(d->filePath, utf8.constData(), size_t(utf8.size()));
        d->filePath[utf8.size()] = 0;
        d->filePath[kPathBytes - 1] = 0;
        return true;
    });
}

bool FileSaveUI::RequestUserPathChng(QString path)
{
    const QByteArray utf8 = path.toUtf8();
    // Kept whole for the field: the descriptor can hold only its first bytes.
    mOverflowPath = utf8.size() < kPathBytes ? QByteArray() : utf8;
    if (utf8.size() < kPathBytes)
        return RequestTrialPathChng(path);
    return SendTrialChng(kTrialRequestBytes, [&utf8](VexaRecordingTrialDescriptor* d) {
        FileSaver::SetFilePathField(d->filePath, utf8);
        return true;
    });
}

bool FileSaveUI::RequestAutoStopCfgChng(float seconds)
{
    if (std::isnan(seconds))
        return false;
    return SendTrialChng(kTrialRequestBytes, [seconds](VexaRecordingTrialDescriptor* d) {
        if (float(d->autoStopSec) == seconds)
            return false;
        d->autoStopSec = StoredSeconds(seconds);
        return true;
    });
}

bool FileSaveUI::RequestPlayToneChng(bool on)
{
    return RequestBoolChange(on, FileSaver::PlayToneID(mTrialID));
}

bool FileSaveUI::RequestRemoteEnableChng(bool on)
{
    return RequestBoolChange(on, FileSaver::RemoteEnabledID(mTrialID));
}

bool FileSaveUI::RequestDigTrigEnableChng(bool on)
{
    return RequestBoolChange(on, FileSaver::TrigEnabledID(mTrialID));
}

bool FileSaveUI::RequestSaveInstCfgEnabledChng(bool on)
{
    return RequestBoolChange(on, FileSaver::SaveInstConfigID(mTrialID));
}

bool FileSaveUI::RequestBoolChange(bool value, quint16 id)
{
    RequestBuffer buf;
    VexaBool* b = BoolProp(id, buf.Prop());
    if (!b)
        return false;
    b->value = value ? 1 : 0;
    return SendConfigRequest(buf.Packet(), kBoolRequestBytes, id);
}

bool FileSaveUI::RequestExtInfChng(int index, QString text)
{
    RequestBuffer buf;
    VexaString* s = ExtInfo(index, buf.Prop());
    if (!s)
        return false;
    // At most capacity - 1 characters, so that the NUL fits.
    const int capacity = s->maxLength;
    const int n = qMax(0, qMin(capacity - 1, text.size()));
    const QByteArray latin1 = text.left(n).toLatin1();
    std::memcpy(s->value, latin1.constData(), size_t(n));
    if (n < capacity)
        s->value[n] = 0;
    s->length = quint16(n);
    return SendConfigRequest(buf.Packet(), kVexaPropertyOffset + 8 + capacity, quint16(FirstExtInfoID() + index));
}

bool FileSaveUI::RequestDigTrigChange(int index, QSDigitalTriggerDesc* desc)
{
    if (!desc) {
        VexaCache::RLog(VexaLogger::LOG_ERROR, QStringLiteral("QSDigitalTriggerDesc arg was NULL"),
                        QString::fromLatin1(Q_FUNC_INFO));
        return false;
    }
    RequestBuffer buf;
    if (!DigTrig(index, buf.Prop()))
        return false;
    std::memcpy(buf.Prop(), desc, sizeof(QSDigitalTriggerDesc));
    return SendConfigRequest(buf.Packet(), kDigTrigRequestBytes, quint16(FirstDigTrigID() + index));
}

bool FileSaveUI::RequestPrevFilesClear()
{
    RequestBuffer buf;
    VexaPropertyBlock* blk = PrevFilesBlk(buf.Prop());
    if (!blk)
        return false;
    blk->count = 0;
    blk->circStart = 0;
    return SendConfigRequest(buf.Packet(), kBlockRequestBytes,
                             quint16(mTrialID + CORVANE_PROP_OFFSET_REC_PREV_PATHS_BLOCK_DESC));
}

bool FileSaveUI::RequestSyncChng(bool enable, quint16 port, quint32 subnet)
{
    RequestBuffer buf;
    CorvaneRemoteRecSyncCfg* cfg = OperatorSyncConfig(buf.Prop());
    if (!cfg)
        return false;
    cfg->enabled = enable ? 1 : 0;
    cfg->udpPort = port;
    cfg->ip4Subnet = subnet;
    return SendConfigRequest(buf.Packet(), kSyncRequestBytes,
                             quint16(mTrialID + CORVANE_PROP_OFFSET_REC_REMOTE_SYNC_DESC));
}

QByteArray FileSaveUI::TruncateUtf8(QString text, int limit)
{
    return Utf8Prefix(text, limit);
}
