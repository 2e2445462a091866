/*
 * Keeps one extractor per stream in a map keyed by stream GUID and sends each feed request to the
 * one found by clearing the GUID's low byte, the signal number. An extractor enters the map with
 * its stream's first feed and leaves it with the last. Sync and both Update calls read the
 * heartbeat before they touch an extractor, because self-clocked extractors take their present
 * time from the value that read leaves behind. Ownership runs downwards through raw pointers: the
 * monitor deletes extractors and they delete their feeds.
 */
#include "VexaClockDomainMonitor.h"

#include "VexaCache.h"
#include "VexaException.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaPropertyRecords.h"
#include "VexaReader.h"
#include "VexaSignal.h"
#include "VexaSignalExtractor.h"
#include "VexaSignalFeed.h"

namespace {

const char kCtorPlace[] = "VexaClockDomainMonitor::VexaClockDomainMonitor(VexaCache *, quint32, QObject *)";

QString GuidText(quint32 guid)
{
    return VexaSignal::SigGuidToStr(guid, QStringLiteral("."));
}

void LogAt(int level, const QString& message, const char* place)
{
    VexaLogger::Log(int(gAppID), level, message, QString::fromLatin1(place), false);
}

} // namespace

VexaClockDomainMonitor::VexaClockDomainMonitor(VexaCache* cache, quint32 clockDomainDescGUID, QObject* parent)
    : VexaObject(cache, parent), mClockDomainGUID(clockDomainDescGUID)
{
    // The descriptor's property part: header, then the domain clock stream
    // GUID. A config packet is at most 255 words, so 1,008 bytes at most.
    alignas(4) unsigned char desc[1024] = {};
    // The type byte is looked at only after Prop succeeded; a GUID that names another kind of
    // record is refused like an unknown one.
    if (!cache->Prop(clockDomainDescGUID, desc) || desc[1] != Vexa::TypeClockDomainDesc) {
        const QString error = QStringLiteral("ClockDomainDescGUID[%1] is not valid").arg(clockDomainDescGUID);
        Log(VexaLogger::LOG_ERROR, error, QString::fromLatin1(kCtorPlace));
        throw VexaException(error, QString::fromLatin1(kCtorPlace));
    }
    const quint32 heartbeatStream = reinterpret_cast<const VexaClockDomainDesc*>(desc)->domainClockStreamGUID;
    mHeartbeatReader.reset(cache->NewStreamReader(heartbeatStream));
    if (!mHeartbeatReader) {
        const QString error =
            QStringLiteral("The clock domain heartbeat stream[%1] does not exist!").arg(GuidText(heartbeatStream));
        Log(VexaLogger::LOG_ERROR, error, QString::fromLatin1(kCtorPlace));
        throw VexaException(error, QString::fromLatin1(kCtorPlace));
    }
}

VexaClockDomainMonitor::~VexaClockDomainMonitor()
{
    // Extractors are made without a QObject parent, so nothing else deletes them. This runs before
    // the members go, while an extractor's pointer back to the monitor still holds.
    qDeleteAll(mExtractors);
}

void VexaClockDomainMonitor::UpdateClock()
{
    mHeartbeatReader->SeekLatest(true);
    // Zero in mLastHeartbeatTime means that no time was seen yet, so the first reading, however
    // large, is stored without a reset.
    const quint32 t = mHeartbeatReader->LatestTime();
    if (t == mLastHeartbeatTime)
        return;
    // Modulo 2^32: a step back is a huge step forward; a wrap of the clock
    // within one second is normal progress.
    if (mLastHeartbeatTime != 0 && t - mLastHeartbeatTime > ResetTicks)
        emit ClockDomainReset(mClockDomainGUID);
    // Stored after the signal: a slot that runs directly inside the emit still gets the time
    // before the jump from LastHeartbeatTime().
    mLastHeartbeatTime = t;
}

bool VexaClockDomainMonitor::Sync(quint32* pSyncTime)
{
    UpdateClock();
    for (VexaSignalExtractor* extractor : qAsConst(mExtractors))
        extractor->Sync(pSyncTime);
    return true;
}

VexaSignalExtractor* VexaClockDomainMonitor::Extractor(quint32 streamGUID)
{
    // A stream GUID has a zero low byte: 0x01020300 is a stream, 0x01020305 its signal 5.
    if (streamGUID & 0xFFu) {
        LogAt(VexaLogger::LOG_ERROR, QStringLiteral("invalid stream[%1]!").arg(GuidText(streamGUID)),
              "VexaSignalExtractor *VexaClockDomainMonitor::Extractor(quint32)");
        return nullptr;
    }
    return mExtractors.value(streamGUID, nullptr);
}

VexaSignalExtractor* VexaClockDomainMonitor::NewExtractor(quint32 streamGUID)
{
    const char* place = "VexaSignalExtractor *VexaClockDomainMonitor::NewExtractor(quint32)";
    if (streamGUID & 0xFFu) {
        LogAt(VexaLogger::LOG_WARNING, QStringLiteral("invalid stream[%1]").arg(GuidText(streamGUID)), place);
        return nullptr;
    }
    const VexaConfigPacket* pkt = Cache()->StreamDescPktSHMEM(streamGUID);
    if (!pkt) {
        LogAt(VexaLogger::LOG_WARNING,
              QStringLiteral("could not find descriptor for stream[%1]").arg(GuidText(streamGUID)), place);
        return nullptr;
    }
    // The extractor keeps this pointer, not a copy, and reads period and scale through it on later
    // calls, so the packet must stay in place while the extractor lives.
    const auto* desc = reinterpret_cast<const VexaOutputStreamDesc*>(&pkt->property);
    // A stream without signals (a heartbeat) has nothing a feed could read.
    if (desc->signalCount == 0) {
        LogAt(VexaLogger::LOG_WARNING, QStringLiteral("stream[%1] has no signals").arg(GuidText(streamGUID)), place);
        return nullptr;
    }
    VexaReader* reader = Cache()->NewStreamReader(streamGUID);
    if (!reader) {
        LogAt(VexaLogger::LOG_WARNING, QStringLiteral("stream[%1] does not exist!").arg(GuidText(streamGUID)), place);
        return nullptr;
    }
    try {
        return new VexaSignalExtractor(Cache(), this, streamGUID, desc, reader, ExtractorBins, ExtractorUsecPerBin,
                                       nullptr);
    } catch (const VexaException&) {
        delete reader;  // refused before the extractor took it; already logged
        return nullptr;
    }
}

VexaSignalFeed* VexaClockDomainMonitor::GetFeed(quint32 signalGUID, quint32* pSyncTime)
{
    const quint32 streamGUID = signalGUID & ~0xFFu;
    VexaSignalExtractor* extractor = mExtractors.value(streamGUID, nullptr);
    const bool made = !extractor;
    if (made) {
        extractor = NewExtractor(streamGUID);
        if (!extractor) {
            LogAt(VexaLogger::LOG_ERROR, QStringLiteral("Cannot creat extractor for sig[%1]").arg(GuidText(signalGUID)),
                  "VexaSignalFeed *VexaClockDomainMonitor::GetFeed(quint32, quint32 *)");
            return nullptr;
        }
        mExtractors.insert(streamGUID, extractor);
        // Only a new extractor is synced; one already in the map serves other feeds, whose bins
        // would jump. Without a time, the extractor's first ExtractSignals call places the reader
        // and makes no bins.
        if (pSyncTime)
            extractor->Sync(pSyncTime);
    }
    VexaSignalFeed* feed = extractor->GetFeed(signalGUID);
    if (!feed && made) {
        // Nobody would ever delete a feed of it: it must not be read forever.
        mExtractors.remove(streamGUID);
        delete extractor;
    }
    return feed;
}

bool VexaClockDomainMonitor::DeleteFeed(VexaSignalFeed* pFeedToDelete)
{
    if (!pFeedToDelete)
        return false;
    // Read while the feed is alive: the extractor's DeleteFeed frees it on success, and the stream
    // GUID is still needed after that.
    const quint32 guid = pFeedToDelete->SignalGUID();
    const quint32 streamGUID = guid & ~0xFFu;
    VexaSignalExtractor* extractor = mExtractors.value(streamGUID, nullptr);
    if (!extractor || !extractor->DeleteFeed(pFeedToDelete)) {
        LogAt(VexaLogger::LOG_ERROR, QStringLiteral("cannot delete feed for sig[%1]").arg(GuidText(guid)),
              "bool VexaClockDomainMonitor::DeleteFeed(VexaSignalFeed *)");
        return false;
    }
    if (!extractor->HasFeeds()) {
        mExtractors.remove(streamGUID);
        delete extractor;
    }
    return true;
}

bool VexaClockDomainMonitor::Update(int binCount, quint32 from, quint32 to, bool catchUpFlag)
{
    UpdateClock();
    bool ok = true;
    // The call stands left of the && so that it runs even when ok is already false; the other way
    // round, one failing stream would leave all later ones unread.
    for (VexaSignalExtractor* extractor : qAsConst(mExtractors))
        ok = extractor->ExtractSignals(binCount, from, to, catchUpFlag) && ok;
    return ok;
}

bool VexaClockDomainMonitor::Update(bool catchUpFlag)
{
    UpdateClock();
    // Runs in ascending GUID order, so after a failure the streams with higher GUIDs make no bins
    // in this call.
    for (VexaSignalExtractor* extractor : qAsConst(mExtractors)) {
        if (!extractor->ExtractSignals(catchUpFlag))
            return false;
    }
    return true;
}
