// FileSaveUI: reading the saver's block. Every copy goes through the file
// saver's guarded accessors; this file adds the panel's own bounds and log
// lines, and the values derived from the block and the form.
#include "FileSaveUI.h"

#include "ui_FileSaveUI.h"

#include <QDir>

#include "CorvaneFunctions.h"
#include "FileSaver.h"
#include "VexaCache.h"
#include "VexaLogger.h"
#include "VexaPropertyRecords.h"

namespace {

constexpr int kCurFilesCapacity = 16;
constexpr int kPrevPathsCapacity = 128;

void LogError(const QString& text, const char* method)
{
    VexaCache::RLog(VexaLogger::LOG_ERROR, text, QString::fromLatin1(method));
}

// A file name of a copied string (UTF-8, as the saver stores it): at most
// its capacity, so never beyond the copy.
QString StringText(const VexaString* s)
{
    return Utf8OrLatin1(s->value, qMin<int>(s->length, s->maxLength));
}

} // namespace

FileSaveUI::CopyPass::CopyPass(const FileSaveUI* panel) : mPanel(panel)
{
    ++mPanel->mCopyPassDepth;
}

FileSaveUI::CopyPass::~CopyPass()
{
    if (--mPanel->mCopyPassDepth > 0)
        return;
    if (mPanel->mCopiesSkipped > 0)
        VexaCache::RLog(VexaLogger::LOG_DEBUG,
                        QStringLiteral("[%1] copies skipped after a copy timed out").arg(mPanel->mCopiesSkipped),
                        QStringLiteral("FileSaveUI::CopyPass::~CopyPass()"));
    mPanel->mCopyTimedOut = false;
    mPanel->mCopiesSkipped = 0;
}

bool FileSaveUI::CopyAllowed() const
{
    if (mCopyPassDepth > 0 && mCopyTimedOut) {
        ++mCopiesSkipped;
        return false;
    }
    return true;
}

template <typename T, typename Read>
T* FileSaveUI::Guarded(quint16 id, const quint8* destination, const char* method, Read read) const
{
    if (!destination)
        return read();
    if (!CopyAllowed())
        return nullptr;
    T* result = read();
    if (!result && mPropPkts.value(id)) {
        LogError(QStringLiteral("Could not copy property [%1]").arg(id), method);
        if (mCopyPassDepth > 0)
            mCopyTimedOut = true;
    }
    return result;
}

bool FileSaveUI::CopyProp(const void* source, void* destination, int length) const
{
    const VexaRecordingTrialDescriptor* live = FileSaver::TrialDesc(mTrialID, mPropPkts);
    if (!source || !destination || !live || !CopyAllowed())
        return false;
    const bool copied = FileSaver::CopyVolatileMem(static_cast<const quint8*>(source),
                                                   static_cast<quint8*>(destination), length,
                                                   FileSaver::CounterOf(live), 0);
    if (!copied && mCopyPassDepth > 0)
        mCopyTimedOut = true;
    return copied;
}

VexaRecordingTrialDescriptor* FileSaveUI::TrialDesc(quint8* destination) const
{
    return Guarded<VexaRecordingTrialDescriptor>(mTrialID, destination, Q_FUNC_INFO, [&] {
        return FileSaver::TrialDesc(mTrialID, mPropPkts, destination);
    });
}

CorvaneRemoteRecSyncCfg* FileSaveUI::OperatorSyncConfig(quint8* destination) const
{
    const quint16 id = quint16(mTrialID + CORVANE_PROP_OFFSET_REC_REMOTE_SYNC_DESC);
    return Guarded<CorvaneRemoteRecSyncCfg>(id, destination, Q_FUNC_INFO, [&] {
        return FileSaver::SyncConfig(mTrialID, mPropPkts, destination);
    });
}

VexaBool* FileSaveUI::BoolProp(quint16 id, quint8* destination) const
{
    return Guarded<VexaBool>(id, destination, Q_FUNC_INFO,
                             [&] { return FileSaver::BoolProp(mTrialID, mPropPkts, id, destination); });
}

VexaBool* FileSaveUI::PlayTone(quint8* destination) const
{
    return BoolProp(FileSaver::PlayToneID(mTrialID), destination);
}

VexaBool* FileSaveUI::RemoteEnable(quint8* destination) const
{
    return BoolProp(FileSaver::RemoteEnabledID(mTrialID), destination);
}

VexaBool* FileSaveUI::TrigEnable(quint8* destination) const
{
    return BoolProp(FileSaver::TrigEnabledID(mTrialID), destination);
}

VexaBool* FileSaveUI::SaveInstConfig(quint8* destination) const
{
    return BoolProp(FileSaver::SaveInstConfigID(mTrialID), destination);
}

VexaString* FileSaveUI::StringProp(quint16 id, quint8* destination, int room) const
{
    const VexaConfigPacket* pkt = mPropPkts.value(id);
    if (!pkt || !mPropPkts.value(mTrialID)) {
        LogError(QStringLiteral("Property [%1] does not exist").arg(id), Q_FUNC_INFO);
        return nullptr;
    }
    VexaString* live = FileSaver::StringProp(mTrialID, mPropPkts, id);
    if (!live || !destination)
        return live;
    // The capacity decides the length of the copy: it must lie within the
    // packet and within the caller's buffer, and still be the same after it.
    const quint16 capacity = live->maxLength;
    const int bytes = 8 + capacity;
    if (bytes > VexaPacketBytes(&pkt->header) - kVexaPropertyOffset || bytes > room) {
        LogError(QStringLiteral("Property [%1] of capacity [%2] does not fit its packet or the buffer")
                     .arg(id)
                     .arg(capacity),
                 Q_FUNC_INFO);
        return nullptr;
    }
    return Guarded<VexaString>(id, destination, Q_FUNC_INFO, [&]() -> VexaString* {
        VexaString* copy = FileSaver::StringProp(mTrialID, mPropPkts, id, destination);
        return (copy && copy->maxLength == capacity) ? copy : nullptr;
    });
}

VexaString* FileSaveUI::ExtInfo(int index, quint8* destination) const
{
    return StringProp(quint16(FirstExtInfoID() + index), destination);
}

VexaString* FileSaveUI::CurFileName(int index, quint8* destination) const
{
    return StringProp(quint16(FirstFileNameID() + index), destination);
}

VexaString* FileSaveUI::PrevFilePath(int index, quint8* destination) const
{
    return StringProp(quint16(FirstPrevPathID() + index), destination);
}

QSDigitalTriggerDesc* FileSaveUI::DigTrig(int index, quint8* destination) const
{
    // An index outside the four triggers is refused (and logged) by the saver.
    const quint16 id = (index >= 0 && index < 4) ? quint16(FirstDigTrigID() + index) : 0;
    return Guarded<QSDigitalTriggerDesc>(id, destination, Q_FUNC_INFO, [&] {
        return FileSaver::DigTrig(mTrialID, mPropPkts, index, destination);
    });
}

QsFeSignalSelectionDesc* FileSaveUI::SigSelection(int index, quint8* destination) const
{
    const quint16 id = (index >= 0 && index < 32) ? quint16(FirstSigSelectID() + index) : 0;
    return Guarded<QsFeSignalSelectionDesc>(id, destination, Q_FUNC_INFO, [&] {
        return FileSaver::FeSigSelectionDesc(mTrialID, mPropPkts, index, destination);
    });
}

VexaPropertyBlock* FileSaveUI::CurFilesBlk(quint8* destination) const
{
    return Guarded<VexaPropertyBlock>(quint16(mTrialID + CORVANE_PROP_OFFSET_REC_FILE_NAMES_BLOCK_DESC), destination,
                                      Q_FUNC_INFO,
                                      [&] { return FileSaver::CurFilesBlk(mTrialID, mPropPkts, destination); });
}

VexaPropertyBlock* FileSaveUI::PrevFilesBlk(quint8* destination) const
{
    return Guarded<VexaPropertyBlock>(quint16(mTrialID + CORVANE_PROP_OFFSET_REC_PREV_PATHS_BLOCK_DESC), destination,
                                      Q_FUNC_INFO,
                                      [&] { return FileSaver::PrevFilesBlk(mTrialID, mPropPkts, destination); });
}

quint16 FileSaveUI::FirstExtInfoID() const
{
    return FileSaver::FirstExtInfoID(mTrialID, mPropPkts);
}

quint16 FileSaveUI::FirstFileNameID() const
{
    return FileSaver::FirstFileNameID(mTrialID, mPropPkts);
}

quint16 FileSaveUI::FirstPrevPathID() const
{
    return FileSaver::FirstPrevPathID(mTrialID, mPropPkts);
}

quint16 FileSaveUI::FirstSigSelectID() const
{
    return FileSaver::FirstSigSelectID(mTrialID, mPropPkts);
}

quint16 FileSaveUI::FirstDigTrigID() const
{
    return FileSaver::FirstDigTrigID(mTrialID, mPropPkts);
}

QString FileSaveUI::CurPath() const
{
    QString path = QDir::toNativeSeparators(mUi->lineEdit_FilePathBase->text());
    if (mUi->checkBox_AutoIncrEnable->isChecked()) {
        const NumberEntry number = Entry(mUi->lineEdit_AutoIncrNo, mUi->lineEdit_AutoIncrNo->text());
        if (number.IsTaken())
            path += QStringLiteral("%1").arg(number.value, 4, 'f', 0, QLatin1Char('0'));
    }
    if (mUi->checkBox_AutoSegEnable->isChecked())
        path += QStringLiteral("(1)");
    return path;
}

QFileInfo FileSaveUI::CurPathInfo() const
{
    return QFileInfo(CurPath());
}

QStringList FileSaveUI::CurNames() const
{
    QStringList names;
    RequestBuffer blk;
    const VexaPropertyBlock* desc = CurFilesBlk(blk.Prop());
    if (!desc)
        return names;
    const int count = qMin<int>(desc->count, kCurFilesCapacity);
    const quint16 first = FirstFileNameID();
    RequestBuffer item;
    for (int i = 0; i < count; ++i) {
        const VexaString* s = StringProp(quint16(first + i), item.Prop());
        if (s && qMin(s->length, s->maxLength) != 0)
            names << StringText(s);
    }
    return names;
}

QStringList FileSaveUI::PrevPaths() const
{
    QStringList paths;
    RequestBuffer blk;
    const VexaPropertyBlock* desc = PrevFilesBlk(blk.Prop());
    if (desc) {
        const int count = qMin<int>(desc->count, kPrevPathsCapacity);
        const int start = desc->circStart;
        const quint16 first = FirstPrevPathID();
        RequestBuffer item;
        for (int i = 0; i < count; ++i) {
            const VexaString* s = StringProp(quint16(first + (start + i) % kPrevPathsCapacity), item.Prop());
            if (s && qMin(s->length, s->maxLength) != 0)
                paths << StringText(s);
        }
    }
    VexaCache::RLog(VexaLogger::LOG_DEV, QStringLiteral("filePaths length is[%1]").arg(paths.size()),
                    QString::fromLatin1(Q_FUNC_INFO));
    return paths;
}

quint32 FileSaveUI::LiveStatus() const
{
    // Unaligned in the packed descriptor and rewritten by another thread or
    // process: read afresh through volatile.
    const VexaRecordingTrialDescriptor* live = FileSaver::TrialDesc(mTrialID, mPropPkts);
    return live ? static_cast<const volatile VexaRecordingTrialDescriptor*>(live)->status : 0;
}

quint32 FileSaveUI::LiveStartTime() const
{
    const VexaRecordingTrialDescriptor* live = FileSaver::TrialDesc(mTrialID, mPropPkts);
    return live ? static_cast<const volatile VexaRecordingTrialDescriptor*>(live)->startTime : 0;
}

quint32 FileSaveUI::LiveChangeCount() const
{
    const VexaRecordingTrialDescriptor* live = FileSaver::TrialDesc(mTrialID, mPropPkts);
    return live ? __atomic_load_n(FileSaver::CounterOf(live), __ATOMIC_ACQUIRE) : 0;
}

bool FileSaveUI::IsBound() const
{
    return FileSaver::TrialDesc(mTrialID, mPropPkts) != nullptr;
}

bool FileSaveUI::IsRecording() const
{
    const quint32 status = LiveStatus();
    return status != 0 && status != Corvane::RecStopped;
}

bool FileSaveUI::SaveInProgress() const
{
    return IsRecording();
}

bool FileSaveUI::IsHwErrorSoundMuted() const
{
    return mUi->checkBox_muteHwErrorSound->isChecked();
}

float FileSaveUI::AutoStopTime(quint32 seconds)
{
    return float(seconds) / Corvane::AutoStopUnitsToSec[AutoStopUnitIdx(seconds)];
}

int FileSaveUI::AutoStopUnitIdx(quint32 seconds)
{
    const float s = float(seconds);
    if (s < 60.0f)
        return 0;
    if (s < 3600.0f)
        return 1;
    if (s < 86400.0f)
        return 2;
    return 3;
}
