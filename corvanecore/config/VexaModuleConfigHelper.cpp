/*
 * Turns the property elements of one saved module into request packets, filters and readdresses
 * them, and follows them until they are acknowledged or given up. InitProps runs in the
 * constructor and fills two maps with the same ids: mPkts holds the packets and mRetries what is
 * still awaited. Start must come before Update, since it records the clock that acknowledgements
 * are measured against. Update then shrinks mRetries on each call, and Restored judges by what is
 * left there.
 */
#include "VexaModuleConfigHelper.h"

#include "CorvaneException.h"
#include "VexaCache.h"
#include "VexaLogger.h"
#include "VexaNetworkConfigHelper.h"
#include "VexaPacket.h"
#include "VexaProp.h"
#include "VexaPropertyRecords.h"

#include <QDomDocument>
#include <QDomElement>

#include <cstring>
#include <vector>

namespace {

using H = VexaNetworkConfigHelper;

// Byte offsets into a raw packet. The size is one byte counting words of the whole packet, and the
// target id takes two bytes, 10 and 11.
constexpr int kSizeAt = 0;
constexpr int kTargetProcAt = 8;
constexpr int kTargetModAt = 9;
constexpr int kTargetIdAt = 10;
constexpr int kTypeAt = 13;
constexpr int kHwVersionAt = 308;  // of a module descriptor packet
// The low four flag bits must equal 1 exactly. 0x0011 passes because the higher bits are masked
// off; 0x0003 fails for its extra bit and 0x0000 for lacking the first.
constexpr quint16 kRestoreFlagsMask = 0x000F;
constexpr quint16 kRestorable = 0x0001;  // mutable; not no-restore, inactive or hidden

int PacketBytes(const quint8* pkt)
{
    return pkt[kSizeAt] * kVexaWordBytes;
}

quint16 PacketId(const quint8* pkt)
{
    quint16 id;
    // Copied bytewise because the buffer is a plain byte array, with no promise of alignment for a
    // quint16.
    std::memcpy(&id, pkt + kTargetIdAt, sizeof id);
    return id;
}

// A request packet: header bytes 1 to 7 zero, the target given.
void Address(quint8* pkt, quint8 proc, quint8 mod, quint16 id)
{
    // Byte 0 is left alone: it holds the packet's length, which PacketBytes still needs when the
    // packet is sent.
    std::memset(pkt + 1, 0, kVexaHeaderBytes - 1);
    pkt[kTargetProcAt] = proc;
    pkt[kTargetModAt] = mod;
    std::memcpy(pkt + kTargetIdAt, &id, sizeof id);
}

// A view of the same bytes, not a copy, so the buffer must outlive its use.
const VexaConfigPacket* AsPacket(const quint8* pkt)
{
    return reinterpret_cast<const VexaConfigPacket*>(pkt);
}

// The second "."-separated field of a version text; 0 without one.
int MinorVersion(const QString& version)
{
    // "7.6.1" gives 6 and "7" gives 0; a second field that is not a number also gives 0.
    const QStringList fields = version.split(QLatin1Char('.'));
    return fields.size() < 2 ? 0 : fields[1].toInt();
}

using Vexa::FixedText;

QString TypeLabel(quint8 type)
{
    const char* label = VexaProp::TypeLabel(type);
    return label ? QString::fromLatin1(label) : QStringLiteral("no-type-label");
}

} // namespace

VexaModuleConfigHelper::VexaModuleConfigHelper(VexaCache* cache, QDomNode module, QString& binData, quint8 proc,
                                               quint8 mod, QObject* parent)
    : QObject(parent), mCache(cache), mProc(proc), mMod(mod)
{
    // Both null checks come before InitProps, which uses the cache at once. Every failure is
    // logged and then thrown, so a helper with half its properties never reaches the caller.
    const QString where = QString::fromLatin1(Q_FUNC_INFO);
    auto fail = [&where](const QString& text) {
        VexaLogger::LogWarning(text, where);
        throw CorvaneException(text, where);
    };
    if (!cache)
        fail(QStringLiteral("VexaCache arg is NULL."));
    if (module.isNull())
        fail(QStringLiteral("QDomNode arg is NULL."));
    if (!InitProps(module, binData, mWarnings))
        fail(QStringLiteral("Cannot initialize property map."));
}

VexaModuleConfigHelper::~VexaModuleConfigHelper() = default;

// Fails on a null module, a missing property_set or a property that cannot be read. A property the
// connected module lacks is counted and warned about, and one that may not be restored is passed
// over; neither is a failure. The calibration ids are collected first, because the main loop has
// to know which positions to hold back when the calibration was saved from another unit.
bool VexaModuleConfigHelper::InitProps(QDomNode module, QString& binData, QStringList& warnings)
{
    if (module.isNull())
        return false;
    const QDomElement set = module.firstChildElement(QStringLiteral("property_set"));
    if (set.isNull())
        return false;
    // A missing or non-numeric type reads as 0, which rules out the id shift below.
    const int fileType = module.firstChildElement(QStringLiteral("type")).text().toInt();

    const QString where = QString::fromLatin1(Q_FUNC_INFO);
    VexaCache::RLog(VexaLogger::LOG_DEBUG,
                    QStringLiteral("Creating props from config for proc[%1] mod[%2]...").arg(mProc).arg(mMod), where);
    auto finished = [this, &where] {
        VexaCache::RLog(VexaLogger::LOG_DEBUG,
                        QStringLiteral("Finished creating props from config for proc[%1] mod[%2]").arg(mProc).arg(mMod),
                        where);
    };

    // The status item is the unit's calibration as much as the values are.
    // (Asked only of a module that has them: the look-ups log their absence.)
    QList<quint16> calibration;
    if (!mCache->ModuleScopedPropDescsBySubLabel(mProc, mMod, QStringLiteral("Stim Calibration")).isEmpty()) {
        // The low 16 bits of a GUID are the property id, with the processor and module above them:
        // 0x01050112 becomes 0x0112, which is 274.
        for (quint32 guid : mCache->StimCalStatusGUIDs(mProc, mMod) + mCache->StimCalValueGUIDs(mProc, mMod))
            calibration << quint16(guid);
    }
    // Module 0 describes the processor itself. Without its descriptor the minor version is 0 and
    // no shift is applied.
    const VexaModuleDesc* processor = mCache->ModuleDescSHMEM(mProc, 0);
    const int softwareMinor =
        processor ? MinorVersion(FixedText(processor->softwareVersion, kVexaVersionLen)) : 0;
    const int firmwareMinor = MinorVersion(H::InstFirmwareVer(module));
    // Without an identity for the connected unit, nothing shows whose calibration the file holds.
    // No property of this module is prepared then, not just the calibration ones, and the result
    // still counts as success.
    if (!calibration.isEmpty() && mCache->ModuleKnSnHwFwStr(mProc, mMod).isEmpty()) {
        finished();
        return true;
    }
    // With the shift on, position 272 stays id 272 while position 273 becomes id 274, so no file
    // property lands on 273.
    const bool shifted = (firmwareMinor == 4 || firmwareMinor == 5) && softwareMinor == 6 && fileType == 1;
    std::map<quint16, Packet> elsewhere;
    const Calibration source = calibration.isEmpty() ? Calibration::FromThisModule
                                                     : CalibrationSource(module, binData, &elsewhere);

    bool ok = true;
    int unmatched = 0;
    const QDomNodeList children = set.childNodes();
    // A property's position among the children is its id, so an unreadable child ends the whole
    // load. Each packet is owned by the loop turn and freed there unless Prepare keeps it.
    for (int position = 0; position < children.count(); ++position) {
        Packet pkt(H::PropPktFromNode(children.item(position), binData));
        if (!pkt) {
            ok = false;
            break;
        }
        // Held as an int so that the range check comes before the narrowing: 65536 cast to quint16
        // would turn into property 0.
        const int id = shifted && position >= ShiftedFromPosition ? position + 1 : position;
        // A file property beyond the connected module's is never read there.
        if (id > 0xFFFF || !mCache->PropPktSHMEM(mProc, mMod, quint16(id))) {
            ++unmatched;
            continue;
        }
        // Held back both for another unit and for an unreadable descriptor; in the latter case the
        // connected unit simply keeps the calibration it has.
        if (calibration.contains(quint16(id)) && source != Calibration::FromThisModule)
            LogIgnored(quint16(id), QString(), QStringLiteral(" [STIM-CAL]"), QString());
        else
            Prepare(std::move(pkt), quint16(id));
    }
    if (!ok) {
        finished();
        return false;
    }
    // One warning with the total, instead of one for each property.
    if (unmatched > 0) {
        const QString text =
            QStringLiteral("Module [%1] of processor [%2] has fewer properties than the configuration: %3 are not "
                           "restored")
                .arg(mMod)
                .arg(mProc)
                .arg(unmatched);
        VexaCache::RLog(VexaLogger::LOG_WARNING, text, where);
        warnings.append(text);
    }
    // Another unit at this place: its own calibration, saved elsewhere in
    // the file, whole, whether or not the file's module reached that far.
    if (source == Calibration::OfAnotherUnit) {
        // Runs after the main loop, which skipped these ids, so the unit's own items are not
        // overwritten by the file module's.
        const QString unit = mCache->ModuleKnSnHwFwStr(mProc, mMod);
        for (quint16 id : qAsConst(calibration)) {
            const auto own = elsewhere.find(id);
            if (elsewhere.empty()) {
                const QString text = QStringLiteral("Cannot restore stim calibration for front end [%1]").arg(unit);
                VexaCache::RLog(VexaLogger::LOG_WARNING, text, where);
                warnings.append(text);
            } else if (own == elsewhere.end()) {
                // The unit has saved calibration but not this item; the connected value stays as
                // it is and only the debug log tells.
                LogIgnored(id, QString(), QStringLiteral(" [STIM-CAL]"), QString());
            } else {
                VexaCache::RLog(
                    VexaLogger::LOG_WARNING,
                    QStringLiteral("Found stim calibration for front [%1] elswhere in the configuration").arg(unit),
                    where);
                // Passes the same flag and type checks as any other property, so finding an item
                // does not guarantee that it is sent.
                Prepare(std::move(own->second), id);
            }
        }
    }
    finished();
    return true;
}

// Compares the unit named in the file's module descriptor with the connected one and, if they
// differ, collects the connected unit's items from the whole document into elsewhere, keyed by
// property id. For the other two results elsewhere stays empty.
VexaModuleConfigHelper::Calibration VexaModuleConfigHelper::CalibrationSource(QDomNode module, QString& binData,
                                                                              std::map<quint16, Packet>* elsewhere)
{
    // The descriptor must be long enough to hold the full version field at its offset; a shorter
    // packet would be read past its end.
    const Packet desc(H::Prop(module, 0, binData, Vexa::TypeModuleDesc));
    if (!desc || PacketBytes(desc.get()) < kHwVersionAt + kVexaVersionLen)
        return Calibration::Unknown;
    // A unit's calibration belongs to that unit: the same part number with
    // another serial is another unit.
    const QString unit = mCache->ModuleKnSnHwFwStr(mProc, mMod);
    const QString saved = FixedText(reinterpret_cast<const char*>(desc.get()) + kHwVersionAt, kVexaVersionLen);
    if (H::KnSnOf(saved) == H::KnSnOf(unit))
        return Calibration::FromThisModule;

    QDomDocument doc = module.ownerDocument();
    // One front end per serial: every id comes once (a repeated one keeps
    // the last, the lowest item of the two).
    for (VexaConfigPacket* item : H::StimCalibrationPkts(&doc, binData, {unit})) {
        // Takes over the returned pointer, so the packet is freed with the map or with whoever it
        // is moved to.
        Packet copy(reinterpret_cast<quint8*>(item));
        const quint16 id = PacketId(copy.get());
        (*elsewhere)[id] = std::move(copy);
    }
    return Calibration::OfAnotherUnit;
}

// The packet must not be null. Flags and type are both checked before deciding, so the log line
// names both reasons when both apply. A rejected packet is freed on return and leaves no trace in
// either map.
void VexaModuleConfigHelper::Prepare(Packet pkt, quint16 id)
{
    QString flagsMark;
    if ((mCache->PropFlags(mProc, mMod, id) & kRestoreFlagsMask) != kRestorable)
        flagsMark = QStringLiteral(" [FLAGS]");
    QString typeMark;
    const quint8 connectedType = mCache->PropType(mProc, mMod, id);
    if (pkt[kTypeAt] != connectedType)
        typeMark = QStringLiteral(" [TYPE-MISMATCH]: src[%1] tgt[%2]").arg(pkt[kTypeAt]).arg(connectedType);
    if (!flagsMark.isEmpty() || !typeMark.isEmpty()) {
        LogIgnored(id, flagsMark, QString(), typeMark);
        return;
    }
    // Replaces the address saved in the file, which can differ from the target after module
    // matching or the id shift.
    Address(pkt.get(), mProc, mMod, id);
    // Both maps are always filled together; Update and Restored rely on every id in mRetries
    // having its packet in mPkts. Preparing an id again replaces the earlier packet.
    mPkts[id] = std::move(pkt);
    mRetries[id] = RetriesPerProperty;
    VexaCache::RLog(VexaLogger::LOG_DEBUG, QStringLiteral("CREATING Property [%1.%2.%3]").arg(mProc).arg(mMod).arg(id),
                    Q_FUNC_INFO);
}

// The three marks go into a single arg call, so a percent sign inside one of them is not taken for
// a placeholder. This goes to the debug log only, not to mWarnings.
void VexaModuleConfigHelper::LogIgnored(quint16 id, const QString& flags, const QString& calibration,
                                        const QString& type) const
{
    VexaCache::RLog(VexaLogger::LOG_DEBUG,
                    QStringLiteral("Ignoring Property [%1.%2.%3] -%4%5%6")
                        .arg(mProc)
                        .arg(mMod)
                        .arg(id)
                        .arg(flags, calibration, type),
                    Q_FUNC_INFO);
}

// Checks each prepared property against the cache again, since the connected module may have
// changed after construction, and packs the packets that pass into shared datagrams. The count
// covers packets placed in a datagram, even if sending that datagram failed; Update makes up for
// losses.
int VexaModuleConfigHelper::Start()
{
    VexaCache::RLog(VexaLogger::LOG_DEBUG, QStringLiteral("Starting module config loaders..."), Q_FUNC_INFO);
    // Acknowledgements count from now: the user may have read the load
    // warnings for any time since the helper was made.
    mStartClock = mCache->ProcClock(mProc);

    quint8 datagram[VexaCache::MaxDatagramBytes];
    int used = 0;
    int count = 0;
    // The ids are copied first because the loop erases from mPkts, which would invalidate an
    // iterator standing on the erased entry.
    std::vector<quint16> ids;
    for (const auto& entry : mPkts)
        ids.push_back(entry.first);
    for (quint16 id : ids) {
        const quint8* pkt = mPkts[id].get();
        if (!mCache->PropPktSHMEM(mProc, mMod, id)) {
            // Processor 1, module 5, property 274 gives 0x01050112, printed in decimal as
            // 17105170. The entry stays in both maps, so Update still tries it and Restored stays
            // false until it is acknowledged.
            const quint32 guid = quint32(mProc) << 24 | quint32(mMod) << 16 | id;
            const QString text = QStringLiteral("Error restoring prop[%1.%2.%3] guid[%4] - %5 prop pkt is NULL")
                                     .arg(mProc)
                                     .arg(mMod)
                                     .arg(id)
                                     .arg(guid)
                                     .arg(QStringLiteral("current"));
            VexaCache::RLog(VexaLogger::LOG_WARNING, text, Q_FUNC_INFO);
            mWarnings.append(text);
            continue;
        }
        const quint8 connectedType = mCache->PropType(mProc, mMod, id);
        if (pkt[kTypeAt] != connectedType) {
            const QString text =
                QStringLiteral("Cannot restore property[%1]. Configuration has wrong type. Found[%2] Expected[%3]")
                    .arg(id)
                    .arg(pkt[kTypeAt])
                    .arg(connectedType);
            // The text above is built before this line because pkt points into the entry being
            // erased. mDropped remembers the loss, which Restored could not see once the id is
            // gone from both maps.
            mPkts.erase(id);
            mRetries.erase(id);
            mDropped = true;
            VexaCache::RLog(VexaLogger::LOG_WARNING, text, Q_FUNC_INFO);
            mWarnings.append(text);
            continue;
        }
        // Not sent and not counted, but left in mRetries, where Update runs its counter down
        // without sending.
        if (connectedType == Vexa::TypeInvalid)
            continue;
        const int bytes = PacketBytes(pkt);
        // Flushes before a packet that would not fit, so no packet is split. With a limit of 1000
        // bytes and 960 used, a 60-byte packet sends the 960 and starts the next datagram. The
        // test for used keeps an empty datagram from being sent.
        if (used > 0 && used + bytes > VexaCache::MaxDatagramBytes) {
            if (!VexaCache::SendConfigReqs(datagram, used, Vexa::AddressModeAsIs))
                VexaCache::RLog(VexaLogger::LOG_ERROR,
                                QStringLiteral("Error while restoring property[0x%1]").arg(id, 8, 16, QLatin1Char('0')),
                                Q_FUNC_INFO);
            used = 0;
        }
        std::memcpy(datagram + used, pkt, size_t(bytes));
        used += bytes;
        ++count;
    }
    // The loop flushes only to make room, so the last, partly filled datagram goes out here.
    if (used > 0)
        VexaCache::SendConfigReqs(datagram, used, Vexa::AddressModeAsIs);
    // Set even when nothing was sent; the next Update finds mRetries empty and finishes.
    mStatus = StatusInProgress;
    return count;
}

// For each awaited property it either takes the acknowledgement, resends, or gives up. Resends go
// out one packet at a time, unlike the packed datagrams of Start. The spacing between calls is the
// caller's, so that spacing also sets how long a property has to answer.
int VexaModuleConfigHelper::Update()
{
    if (mRetries.empty()) {
        mStatus = StatusFinished;
        return 0;
    }
    int pending = 0;
    int resent = 0;
    std::vector<quint16> ids;
    for (const auto& entry : mRetries)
        ids.push_back(entry.first);
    for (quint16 id : ids) {
        // A stamp from before Start wraps to a huge difference and does not count: start 1000 and
        // stamp 900 give 4294967196. Across a clock wrap the result stays right: start 0xFFFFFF00
        // and stamp 0x00000100 give 512.
        const quint8* pkt = mPkts[id].get();
        // Modulo 2^32: the clock wraps after 39 hours.
        if (quint32(mCache->PropTimeStamp(mProc, mMod, id) - mStartClock) <= AckWindowTicks) {
            // Only the waiting entry goes; the packet stays in mPkts, so pkt is still valid for
            // the log line and RestoredPropCount can take the difference of the two sizes.
            mRetries.erase(id);
            VexaCache::RLog(VexaLogger::LOG_DEBUG, QStringLiteral("Config packet [%1] - RESTORED").arg(PacketText(pkt)),
                            Q_FUNC_INFO);
            continue;
        }
        int& left = mRetries[id];
        // The entry stays in mRetries, which keeps Restored false. If other properties keep the
        // restore going, a late acknowledgement can still clear it on a following call.
        if (left == 0) {
            VexaCache::RLog(VexaLogger::LOG_ERROR,
                            QStringLiteral("Failed to restore config packet [%1] type[%2] - NO MORE RETRIES")
                                .arg(PacketText(pkt), TypeLabel(pkt[kTypeAt])),
                            Q_FUNC_INFO);
            continue;
        }
        if (pkt[kTypeAt] != Vexa::TypeInvalid) {
            ++resent;
            if (!VexaCache::SendConfigReq(AsPacket(pkt), Vexa::AddressModeAsIs))
                VexaCache::RLog(VexaLogger::LOG_ERROR,
                                QStringLiteral("Error sending config packet [%1]").arg(PacketText(pkt)), Q_FUNC_INFO);
        }
        // Added before the countdown, so the call that makes the last resend still reports
        // progress and one more call can see its answer. A silent property goes 3, 2, 1 with a
        // resend each time, and the fourth call finds 0 and finishes.
        pending += left;
        --left;
    }
    mStatus = pending > 0 ? StatusInProgress : StatusFinished;
    return resent;
}

// True also when nothing was prepared, so properties passed over at construction do not show here.
// Before Start it is false as soon as one typed property is prepared.
bool VexaModuleConfigHelper::Restored() const
{
    if (mDropped)
        return false;
    for (const auto& entry : mRetries) {
        if (mPkts.at(entry.first)[kTypeAt] != Vexa::TypeInvalid)
            return false;
    }
    return true;
}

// Reads the address from the packet itself, which Prepare has rewritten, so the log names the
// connected target and not the place in the file.
QString VexaModuleConfigHelper::PacketText(const quint8* pkt) const
{
    return QStringLiteral("proc[%1] mod[%2] prop[%3]").arg(pkt[kTargetProcAt]).arg(pkt[kTargetModAt]).arg(PacketId(pkt));
}
