// The first saver's recording settings kept in the settings file across
// restarts, and the stored signal selections found again when a processor
// is discovered.
#include "CorvaneFileSaveCache.h"

#include <QSettings>

#include <cstring>

#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaProp.h"
#include "VexaPropertyRecords.h"

namespace {

using VexaLog::Log;

// SaveProps and both readers build their key here, so the names agree. With trialId 65530 and k 10
// the key is FileSaveProp_65540, while the property id used for table lookups wraps to 4.
QString Key(quint16 trialId, int k)
{
    // The plain sum, without the 16-bit wrap of property ids.
    return QStringLiteral("FileSaveProp_%1").arg(int(trialId) + k);
}

quint8 TypeOf(const VexaConfigPacket* pkt)
{
    return reinterpret_cast<const quint8*>(pkt)[13];
}

} // namespace

// Stores each live packet whole, header included, because the loaders check the length and type
// bytes inside the stored array. Does nothing without settings, without a first saver, or when the
// table has no packet for the trial id itself.
void CorvaneFileSaveCache::SaveProps(QSettings* settings)
{
    if (!settings)
        return;
    FileSaver* saver = FirstSaver();
    if (!saver)
        return;
    const quint16 t = saver->TrialID();
    const FileSaver::PropTable& props = saver->Props();
    if (!props.value(t))
        return;
    for (int k = 0; k < FileSaver::PropCnt(); ++k) {
        const VexaConfigPacket* pkt = props.value(quint16(t + k));
        // An offset with no packet is left alone, so a value stored under its key earlier stays in
        // the settings.
        if (!pkt)
            continue;
        settings->setValue(Key(t, k), QByteArray(reinterpret_cast<const char*>(pkt), pkt->header.size * kVexaWordBytes));
    }
}

// Compares a stored packet with the live one it would overwrite and changes neither. The offset is
// the distance from the trial id, and reason must not be null; it is written only when the result
// is false.
bool CorvaneFileSaveCache::RestoredPacketIsSound(const VexaConfigPacket* stored, const QByteArray& restored, int offset,
                                                 QString* reason)
{
    const int bytes = stored->header.size * kVexaWordBytes;
    if (restored.size() != bytes) {
        *reason = QStringLiteral("has incorrect bytes");
        return false;
    }
    // The first byte of a packet is its size in words, so it must agree with the array length that
    // has just been checked.
    if (quint8(restored.at(0)) * kVexaWordBytes != bytes) {
        *reason = QStringLiteral("pkt has incorrect length");
        return false;
    }
    const quint8* r = reinterpret_cast<const quint8*>(restored.constData());
    // The live packet's type picks the check, not the type byte in the stored data.
    switch (TypeOf(stored)) {
    case Vexa::TypePropertyBlock: {
        VexaPropertyBlock cur, got;
        std::memcpy(&cur, &stored->property, sizeof(cur));
        std::memcpy(&got, r + kVexaPropertyOffset, sizeof(got));
        const int index = offset - CORVANE_PROP_OFFSET_REC_EXT_INFO_BLOCK_DESC;
        const QList<quint8> caps = FileSaver::PropBlkCounts();
        // An index outside the table gives a capacity of 0, and then only a count of 0 with a
        // circStart of 0 passes.
        const int cap = index >= 0 && index < caps.size() ? caps.at(index) : 0;
        // With a cap of 10, a count of 10 passes and 11 fails, while circStart may be 0 to 9. The
        // separate test for 0 lets an empty block with cap 0 through.
        if (got.firstID != cur.firstID || got.itemType != cur.itemType || got.count > cap
            || (got.circStart != 0 && got.circStart >= cap)) {
            *reason = QStringLiteral("block descriptor does not fit the block");
            return false;
        }
        break;
    }
    case Vexa::TypeString: {
        VexaString cur, got;
        // Only the leading 8 bytes are copied, enough for the length fields compared here; the
        // rest of both locals stays unset and must not be read.
        std::memcpy(&cur, &stored->property, 8);
        std::memcpy(&got, r + kVexaPropertyOffset, 8);
        if (got.maxLength != cur.maxLength || got.length > cur.maxLength) {
            *reason = QStringLiteral("string does not keep its maximum length");
            return false;
        }
        break;
    }
    case Vexa::TypeRecordingTrialDescriptor: {
        VexaRecordTrialDesc cur, got;
        std::memcpy(&cur, &stored->property, sizeof(cur));
        std::memcpy(&got, r + kVexaPropertyOffset, sizeof(got));
        // The block ids must match the live layout, or the restored descriptor would point at
        // properties other than this saver's blocks.
        if (got.extInfoBlkID != cur.extInfoBlkID || got.curFilesBlkID != cur.curFilesBlkID
            || got.prevFilesBlkID != cur.prevFilesBlkID || got.sigSelectBlkID != cur.sigSelectBlkID
            || got.digTrigBlkID != cur.digTrigBlkID) {
            *reason = QStringLiteral("trial descriptor names other blocks");
            return false;
        }
        break;
    }
    // Other types have only the two length checks to pass.
    default:
        break;
    }
    return true;
}

// Overwrites the values of the saver's live packets in place. False means only that settings was
// null; the result is true even with no saver, or when nothing was found or every value was
// refused.
bool CorvaneFileSaveCache::LoadProps(QSettings* settings)
{
    if (!settings)
        return false;
    Log(VexaLogger::LOG_DEBUG, QStringLiteral("Loading file save props..."), Q_FUNC_INFO);
    FileSaver* saver = FirstSaver();
    if (!saver)
        return true;
    const quint16 t = saver->TrialID();
    const FileSaver::PropTable& props = saver->Props();
    QList<quint16> notFound;
    int found = 0;
    QByteArray trial;
    VexaConfigPacket* trialPkt = nullptr;
    for (int k = FileSaver::PropCnt() - 1; k >= 0; --k) {
        const quint16 id = quint16(t + k);
        VexaConfigPacket* pkt = props.value(id);
        // These offsets keep their live values. They are skipped before the key lookup, so they
        // are not reported as not found either, although SaveProps does store them.
        if (!pkt || k == CORVANE_PROP_OFFSET_REC_OVERRUN_CNT || k == CORVANE_PROP_OFFSET_REC_DATA_GAP_CNT
            || k == CORVANE_PROP_OFFSET_REC_DATA_SRC_ERR_CNT || k == CORVANE_PROP_OFFSET_REC_SIG_SELECT_BLOCK_DESC)
            continue;
        const QString key = Key(t, k);
        if (!settings->contains(key)) {
            notFound << id;
            continue;
        }
        const QByteArray value = settings->value(key).toByteArray();
        // Counts keys that exist, including those skipped or refused below.
        ++found;
        const quint8 type = TypeOf(pkt);
        // Signal selections are not written back here; SigSlctnsProps collects them from the same
        // keys.
        if (type == Vexa::TypeQsFeSignalSelectionDesc) {
            const char* label = type > 132 ? nullptr : VexaProp::TypeLabel(type);
            Log(VexaLogger::LOG_DEBUG,
                QStringLiteral("FileSave property [%1] - Skipping type[%2][%3]")
                    .arg(id)
                    .arg(type)
                    .arg(label ? QString::fromLatin1(label) : QStringLiteral("no-type-label")),
                Q_FUNC_INFO);
            continue;
        }
        // A stored value is outside input: it is written only when the block
        // still holds together afterwards.
        QString reason;
        if (!RestoredPacketIsSound(pkt, value, k, &reason)) {
            Log(VexaLogger::LOG_WARNING, QStringLiteral("FileSave prop[%1] %2").arg(id).arg(reason), Q_FUNC_INFO);
            continue;
        }
        const int bytes = pkt->header.size * kVexaWordBytes;
        // Held back until after the loop, since some of its fields must be reset before it reaches
        // the live packet.
        if (type == Vexa::TypeRecordingTrialDescriptor) {
            trial = value;
            trialPkt = pkt;
            continue;
        }
        // Copying starts at the value offset, so everything before it in the live packet stays as
        // it is.
        std::memcpy(reinterpret_cast<quint8*>(pkt) + kVexaValueOffset, value.constData() + kVexaValueOffset,
                    size_t(bytes - kVexaValueOffset));
    }
    // With no key present at all, as with a new settings file, the missing ones are not worth a
    // warning each.
    if (found > 0) {
        for (quint16 id : qAsConst(notFound))
            Log(VexaLogger::LOG_WARNING, QStringLiteral("FileSave property [%1] not found").arg(id), Q_FUNC_INFO);
    }
    if (trialPkt) {
        Log(VexaLogger::LOG_DEBUG, QStringLiteral("Loading recording trial descriptor prop"), Q_FUNC_INFO);
        // The resets go into the local array, and data() detaches it from any shared copy. The
        // live packet therefore changes once, in the final memcpy, and never shows the stored lock
        // or recording state. Value bytes 8 to 45, 54 to 61 and those from 102 on are restored as
        // stored.
        quint8* v = reinterpret_cast<quint8*>(trial.data()) + kVexaValueOffset;
        std::memset(v + 0, 0, 4);    // locked
        std::memset(v + 4, 0, 4);    // chngCnt
        const quint32 stopped = Corvane::RecStopped;
        std::memcpy(v + 46, &stopped, 4);
        std::memset(v + 50, 0, 4);   // dataRate
        std::memset(v + 62, 0, 40);  // pauseTime ... segBytes
        std::memcpy(reinterpret_cast<quint8*>(trialPkt) + kVexaValueOffset, v,
                    size_t(trialPkt->header.size * kVexaWordBytes - kVexaValueOffset));
    }
    return true;
}

// Works from the settings alone and needs no saver. The caller owns the returned packets, which
// were allocated as quint8 arrays and must be released with delete[] through that type.
QMap<quint32, VexaConfigPacket*> CorvaneFileSaveCache::SigSlctnsProps(QSettings* settings, quint16 trialID)
{
    QMap<quint32, VexaConfigPacket*> result;
    Log(VexaLogger::LOG_DEBUG, QStringLiteral("Looking for signal selection desc props..."), Q_FUNC_INFO);
    const int major = settings ? settings->value(QStringLiteral("Key_CorvaneVersionMajor"), -1).toInt() : -1;
    const int minor = settings ? settings->value(QStringLiteral("Key_CorvaneVersionMinor"), -1).toInt() : -1;
    // Versions 1.6, 1.10 and 2.0 pass; 1.5 does not, nor does a missing version, which reads as
    // -1.
    if (!settings || !(major > 1 || (major == 1 && minor >= 6))) {
        Log(VexaLogger::LOG_INFO, QStringLiteral("No file save selection properties before Corvane 1.6"), Q_FUNC_INFO);
        return result;
    }
    for (int k = 0; k < FileSaver::PropCnt(); ++k) {
        const quint16 id = quint16(trialID + k);
        const QString key = Key(trialID, k);
        if (!settings->contains(key))
            continue;
        const QByteArray value = settings->value(key).toByteArray();
        // No live packet is at hand, so the type comes from the stored bytes, at the same index
        // TypeOf uses. Arrays too short to hold it count as type 0.
        const quint8 type = value.size() > 13 ? quint8(value.at(13)) : 0;
        if (type != Vexa::TypeQsFeSignalSelectionDesc) {
            const char* label = type > 132 ? nullptr : VexaProp::TypeLabel(type);
            Log(VexaLogger::LOG_DEV,
                QStringLiteral("FileSave property [%1] - Skipping type[%2][%3]")
                    .arg(id)
                    .arg(type)
                    .arg(label ? QString::fromLatin1(label) : QStringLiteral("no-type-label")),
                Q_FUNC_INFO);
            continue;
        }
        const int bytes = quint8(value.at(0)) * kVexaWordBytes;
        // The merge reads a whole descriptor: a shorter one is refused too.
        if (value.size() != bytes || bytes < kVexaPropertyOffset + int(sizeof(QsFeSignalSelectionDesc))) {
            Log(VexaLogger::LOG_WARNING,
                QStringLiteral("Byte array for prop [%1] incorrect length actual[%2] expected[%3]")
                    .arg(id)
                    .arg(value.size())
                    .arg(bytes),
                Q_FUNC_INFO);
            continue;
        }
        const quint8* v = reinterpret_cast<const quint8*>(value.constData()) + kVexaValueOffset;
        // The key takes the first three value bytes, high byte first, and leaves the low byte
        // zero: 1, 2, 3 gives 0x01020300. If all three are zero the entry is dropped.
        const quint32 feKey = quint32(v[0]) << 24 | quint32(v[1]) << 16 | quint32(v[2]) << 8;
        if (feKey == 0)
            continue;
        // The array read from the settings ends with this pass of the loop, so the map needs its
        // own copy.
        quint8* copy = new quint8[size_t(bytes)];
        std::memcpy(copy, value.constData(), size_t(bytes));
        // When two offsets give the same key, the higher one wins and the earlier copy is freed
        // first. For a new key value() returns null, which delete[] ignores.
        delete[] reinterpret_cast<quint8*>(result.value(feKey));
        result.insert(feKey, reinterpret_cast<VexaConfigPacket*>(copy));
        Log(VexaLogger::LOG_DEBUG, QStringLiteral("Settings has selection desc at prop[%1]").arg(id), Q_FUNC_INFO);
    }
    return result;
}
