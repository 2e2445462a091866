/*
 * Reduces one stream's packets to bins, kept in a ring of rows with one value per signal or more,
 * and copies spike events into a second ring. The reader has to be placed first, by Sync or by the
 * first ExtractSignals call, which does nothing else. The server-clocked call then divides a given
 * interval into a given number of bins and publishes failed ones too, so that bins stay aligned
 * with time. The self-clocked call makes bins for as long as the reader delivers data, up to a
 * latency behind the heartbeat. In both, a row is filled before PublishBin is called.
 */
#include "VexaSignalExtractor.h"

#include "VexaClockDomainMonitor.h"
#include "VexaException.h"
#include "VexaLogger.h"
#include "VexaPropertyRecords.h"
#include "VexaReader.h"
#include "VexaSignal.h"
#include "VexaSignalFeed.h"

#include <algorithm>
#include <cstring>

namespace {

const char kCtorPlace[] = "VexaSignalExtractor::VexaSignalExtractor(VexaCache *, VexaClockDomainMonitor *, quint32, "
                          "const VexaOutputStreamDesc *, VexaReader *, quint32, int, QObject *)";

QString GuidText(quint32 guid)
{
    return VexaSignal::SigGuidToStr(guid, QStringLiteral("."));
}

template <typename T> std::unique_ptr<T[]> Zeroed(size_t n)
{
    return std::unique_ptr<T[]>(new T[n]());
}

} // namespace

VexaSignalExtractor::VexaSignalExtractor(VexaCache* cache, VexaClockDomainMonitor* monitor, quint32 streamGUID,
                                         const VexaOutputStreamDesc* desc, VexaReader* reader, quint32 binCount,
                                         int usecPerBin, QObject* parent)
    : VexaObject(cache, parent), mMonitor(monitor), mStreamGUID(streamGUID), mDesc(desc), mUsecPerBin(usecPerBin)
{
    QString error;
    // The order matters: desc is tested for null before the last test reads its signal count.
    if (streamGUID & 0xFFu)
        error = QStringLiteral("Stream[%1] is invalid.").arg(GuidText(streamGUID));
    else if (!desc)
        error = QStringLiteral("Output Stream Descriptor is NULL.");
    else if (!reader)
        error = QStringLiteral("Output Stream Reader is NULL.");
    else if (!monitor)
        error = QStringLiteral("Clock Domain Monitor is NULL.");
    else if (desc->signalCount == 0)
        error = QStringLiteral("Stream[%1] has no signals.").arg(GuidText(streamGUID));
    if (!error.isEmpty()) {
        // The reader is ours only once we exist.
        Log(VexaLogger::LOG_ERROR, error, QString::fromLatin1(kCtorPlace));
        throw VexaException(error, QString::fromLatin1(kCtorPlace));
    }
    mReader.reset(reader);

    // Doubling keeps a power of two a power of two, so that mBinCount - 1 works as an index mask:
    // 8192 bins give 0x1FFF. The second test stops the doubling at 0x80000000, which would
    // otherwise wrap to zero and loop forever.
    while (mBinCount < binCount && mBinCount < 0x80000000u)
        mBinCount *= 2;
    mMask = mBinCount - 1;

    // The type and signal count the arrays are laid out for; the binning
    // never writes past a row whatever the live descriptor says later.
    mType = desc->dataType;
    // Takes the larger of the descriptor's count and the reader's own, so that a row has room for
    // what BinNextN writes. A legacy NEV row has two values per signal: 16 signals make a stride
    // of 32.
    const quint32 signalCount = std::max<quint32>(desc->signalCount, quint32(mReader->BinSignalCount()));
    mBinStride = mType == Vexa::StreamNevLegacy ? 2 * signalCount : signalCount;

    // Widened before multiplying, so the product is not cut to 32 bits. 8192 bins with a stride of
    // 32 make 262,144 values in each array.
    const size_t values = size_t(mBinCount) * mBinStride;
    mMin = Zeroed<float>(values);
    mMax = Zeroed<float>(values);
    mUnitMasks = Zeroed<qint16>(values);
    mEventCounts = Zeroed<qint16>(values);
    mBinSamples = Zeroed<qint32>(mBinCount);
    mBinFactor = Zeroed<float>(mBinCount);
    mEventRing = Zeroed<VexaSegment>(EventSlots);
    for (quint32 i = 0; i < EventSlots; ++i)
        mEventTable[i] = &mEventRing[i];
    mEventScratch = Zeroed<unsigned char>(kVexaMaxPacketBytes);
}

VexaSignalExtractor::~VexaSignalExtractor()
{
    // Feeds have no QObject parent and hold a pointer to this extractor, so they are deleted here,
    // before its arrays go.
    qDeleteAll(mFeeds);
}

quint8 VexaSignalExtractor::DataType() const
{
    // Reads the live descriptor, whereas the extraction goes by mType, fixed when the arrays were
    // laid out.
    return mDesc->dataType;
}

bool VexaSignalExtractor::HasEvents() const
{
    const quint8 type = DataType();
    return type == Vexa::StreamSpike || type == Vexa::StreamDigital;
}

quint32 VexaSignalExtractor::OldestValidEventId() const
{
    const quint32 count = EventCount();
    // Ids count up from 0 and the ring keeps the last EventSlots of them: after EventSlots + 5
    // events, ids 0 to 4 are overwritten and 5 is the oldest.
    return count > EventSlots ? count - EventSlots : 0;
}

quint32 VexaSignalExtractor::NewestValidEventId() const
{
    const quint32 count = EventCount();
    // Gives 0 both for no event and for exactly one, so a caller must look at EventCount() to tell
    // an empty ring.
    return count ? count - 1 : 0;
}

bool VexaSignalExtractor::IsActive() const
{
    return mMonitor->IsActive();
}

// ---------------------------------------------------------------------------
// Syncing

bool VexaSignalExtractor::SeekBinStart(quint32 t)
{
    return mReader->SeekTime(t);
}

void VexaSignalExtractor::Sync(quint32* pSyncTime)
{
    // A given time moves the reader on every call. Without one, only the first sync moves it, to
    // the writer, so that old ring contents are not binned and a running stream keeps its place.
    if (pSyncTime)
        SeekBinStart(*pSyncTime);  // when the time is not in the ring, the first bin realigns
    else if (!mSynced)
        mReader->SeekWriter();
    mSynced = true;
}

// ---------------------------------------------------------------------------
// Server-clocked

bool VexaSignalExtractor::ExtractSignals(int binCount, quint32 from, quint32 to, bool catchUpFlag)
{
    if (!mSynced) {
        mReader->SeekWriter();
        mSynced = true;
        return true;
    }
    if (catchUpFlag) {
        // The skipped interval leaves no bins; the next ones start at `to`.
        if (!SeekBinStart(to))
            mReader->SeekWriter();
        return true;
    }
    switch (mType) {
    case Vexa::StreamContinuous:
    case Vexa::StreamFloat:
        ExtractContinuousStream(binCount, from, to);
        return true;
    case Vexa::StreamSpike:
        ExtractSegmentStream(binCount, from, to);
        return true;
    case Vexa::StreamNevLegacy:
        ExtractNevLegacyStream(binCount, from, to);
        return true;
    default:
        Log(VexaLogger::LOG_ERROR, QStringLiteral("Stream data type[%1] not recognized!").arg(mType),
            QStringLiteral("bool VexaSignalExtractor::ExtractSignals(int, quint32, quint32, bool)"));
        return false;
    }
}

void VexaSignalExtractor::CopyPreviousSlot(quint32 slot)
{
    // The slot before the write count is the newest published bin. Before the first bin any slot
    // is still zeroed from construction, so the copy gives zeros. The copy of a failed bin repeats
    // its code and its factor of 0.
    const quint32 prev = BufferIndex(mWriteCount.load(std::memory_order_relaxed) - 1);
    std::memcpy(MinRow(slot), MinRow(prev), sizeof(float) * mBinStride);
    std::memcpy(MaxRow(slot), MaxRow(prev), sizeof(float) * mBinStride);
    mBinSamples[slot] = mBinSamples[prev];
    mBinFactor[slot] = mBinFactor[prev];
}

void VexaSignalExtractor::FailSlot(quint32 slot, int code)
{
    std::fill_n(MinRow(slot), mBinStride, 0.0f);
    std::fill_n(MaxRow(slot), mBinStride, 0.0f);
    // The reader's result code takes the place of the sample count. The status stays 1 until a
    // continuous bin succeeds; a copied bin leaves it as it is.
    mBinSamples[slot] = code;
    mBinFactor[slot] = 0.0f;
    mStatus.store(1, std::memory_order_relaxed);
}

void VexaSignalExtractor::ExtractContinuousStream(int binCount, quint32 from, quint32 to)
{
    if (binCount < 1)
        return;
    // Taken once from the live descriptor, so that the zero test and the divisions below work on
    // the same value.
    const quint32 period = mDesc->periodTicks;
    if (period == 0) {
        // A continuous stream without a sample period carries nothing to bin.
        for (int i = 0; i < binCount; ++i) {
            FailSlot(BufferIndex(mWriteCount.load(std::memory_order_relaxed)), VexaReader::WrongStream);
            PublishBin();
        }
        return;
    }
    const quint32 samples = (to - from) / period;
    // Spreads the samples over the bins and carries the fraction in acc. With 100 ticks, a period
    // of 10 and 4 bins, there are 10 samples and step is 2.5, so the bins take 2, 3, 2 and 3.
    const float step = float(samples) / float(binCount);
    float acc = 0.0f;
    quint32 consumed = 0;
    quint32 t = from;
    for (int i = 1; i <= binCount; ++i) {
        acc += step;
        // The last bin takes what is left rather than the rounded share, so float rounding cannot
        // drop a sample of the interval.
        const quint32 k = i == binCount ? samples - consumed : quint32(acc);
        acc -= float(k);
        const quint32 slot = BufferIndex(mWriteCount.load(std::memory_order_relaxed));
        // With more bins than samples some bins get none and repeat the one before: 2 samples in 4
        // bins give 0, 1, 0, 1.
        if (k == 0) {
            CopyPreviousSlot(slot);
        } else {
            unsigned int start = t;
            int r = int(mReader->BinNextN(k, MinRow(slot), MaxRow(slot), &start, nullptr));
            // The reader is not where this bin starts (after a gap, or a seek
            // that found no packet at the sync time): move it there, so that
            // bins resume as soon as the ring holds their data.
            if (r == VexaReader::TimeMismatch && SeekBinStart(t)) {
                // Set again because the first call had the variable by address. There is one retry
                // only; if it fails too, the bin is marked failed with the new code.
                start = t;
                r = int(mReader->BinNextN(k, MinRow(slot), MaxRow(slot), &start, nullptr));
            }
            if (r == 1) {
                mBinSamples[slot] = qint32(k);
                mBinFactor[slot] = mDesc->bitsToUnits;
                mStatus.store(0, std::memory_order_relaxed);
            } else {
                FailSlot(slot, r);
            }
            // Every bin keeps its own interval, failed or not, so a failure
            // never shifts later bins onto earlier samples.
            t += k * period;
            consumed += k;
        }
        PublishBin();
    }
}

void VexaSignalExtractor::ExtractSegmentStream(int binCount, quint32 from, quint32 to)
{
    if (binCount < 1)
        return;
    const quint32 w = (to - from) / quint32(binCount);
    quint32 t = from;
    for (int i = 0; i < binCount; ++i, t += w) {
        const quint32 slot = BufferIndex(mWriteCount.load(std::memory_order_relaxed));
        // Events are counted for the stream as a whole, so mask and count go into the first value
        // of the row and the rest stays unused.
        const size_t at = size_t(slot) * mBinStride;
        unsigned short mask = 0;
        const unsigned int n = mReader->ReadEventCnt(t, t + w, &mask);
        mUnitMasks[at] = qint16(mask);
        mEventCounts[at] = qint16(n);
        // For event bins this is the bin's width in ticks, not a number of samples; the number of
        // events is in mEventCounts.
        mBinSamples[slot] = qint32(w);
        mBinFactor[slot] = 0.0f;
        PublishBin();
    }
}

void VexaSignalExtractor::ExtractNevLegacyStream(int binCount, quint32 from, quint32 to)
{
    if (binCount < 1)
        return;
    const quint32 w = (to - from) / quint32(binCount);
    quint32 t = from;
    for (int i = 0; i < binCount; ++i, t += w) {
        const quint32 slot = BufferIndex(mWriteCount.load(std::memory_order_relaxed));
        qint16* counts = mEventCounts.get() + size_t(slot) * mBinStride;
        // The slot may still hold counts from an earlier turn of the ring.
        std::fill_n(counts, mBinStride, qint16(0));
        mReader->ReadNevLegacyCnt(t, t + w, counts, int(mBinStride));
        mBinSamples[slot] = qint32(w);
        mBinFactor[slot] = 0.0f;
        PublishBin();
    }
}

// ---------------------------------------------------------------------------
// Self-clocked

bool VexaSignalExtractor::ExtractSignals(bool catchUpFlag)
{
    if (!mSynced) {
        mReader->SeekWriter();
        mSynced = true;
        return true;
    }
    if (catchUpFlag) {
        mReader->SeekWriter();
        return true;
    }
    quint32 now = 0;
    switch (mType) {
    case Vexa::StreamContinuous:
    case Vexa::StreamFloat:
        if (PassGate(&now)) {
            ExtractContinuousStream(now);
            // Set back one tick further than the latency, so the gate is open at the next call
            // even if the heartbeat stands still: the difference is then LatencyTicks + 1.
            mLastTime = mMonitor->LastHeartbeatTime() - (LatencyTicks + 1);
        }
        break;
    case Vexa::StreamSpike:
        if (PassGate(&now)) {
            ExtractSegmentStream();
            mLastTime = mMonitor->LastHeartbeatTime() - (LatencyTicks + 1);
        }
        break;
    // No bins are made, but the result is success, because a false would keep the monitor from
    // calling the streams after this one.
    case Vexa::StreamDigital:
        break;
    default:
        Log(VexaLogger::LOG_ERROR, QStringLiteral("Stream data type [%1] not recognized!").arg(mType),
            QStringLiteral("bool VexaSignalExtractor::ExtractSignals(bool)"));
        return false;
    }
    return true;
}

bool VexaSignalExtractor::PassGate(quint32* now)
{
    *now = mMonitor->LastHeartbeatTime();
    // Zero means not started: the first call only notes the time, and the gate opens once the
    // heartbeat is LatencyTicks further on. The unsigned difference stays right across a wrap of
    // the clock.
    if (mLastTime == 0) {
        mLastTime = *now;
        return false;
    }
    return *now - mLastTime >= LatencyTicks;
}

void VexaSignalExtractor::ExtractContinuousStream(quint32 now)
{
    const quint32 period = mDesc->periodTicks;
    if (period == 0)
        return;
    // Samples per bin, with 30 / period as the samples per millisecond: 10,000 microseconds at a
    // period of 30 give 10, at a period of 1 they give 300.
    const float perBin = float(mUsecPerBin) * (30.0f / float(period)) / 1000.0f;
    // Written as a negation so that NaN is caught as well. Without a positive step x would never
    // reach 1, and the copying branch below would loop forever.
    if (!(perBin > 0.0f))
        return;
    // The bound for BinNextN, which also ends the loop: the only way out is a result other than 1.
    unsigned int end = now - LatencyTicks;
    float x = mCarried;
    for (;;) {
        x += perBin;
        const quint32 k = quint32(x);
        const quint32 slot = BufferIndex(mWriteCount.load(std::memory_order_relaxed));
        // Less than one whole sample is due, so the last bin is repeated. With perBin at 0.25 and
        // nothing carried, three bins are copies and the fourth takes one sample. The second
        // condition makes sure there is a bin to copy.
        if (x < 1.0f && mWriteCount.load(std::memory_order_relaxed) > 0) {
            CopyPreviousSlot(slot);
            PublishBin();
            continue;
        }
        const int r = int(mReader->BinNextN(k, MinRow(slot), MaxRow(slot), nullptr, &end));
        if (r == 1) {
            mBinFactor[slot] = mDesc->bitsToUnits;
            mBinSamples[slot] = qint32(k);
            x -= float(k);
            PublishBin();
            continue;
        }
        // This slot is not published, so the next call fills the same one again and no gap or
        // error bin appears in the ring.
        mBinFactor[slot] = 0.0f;
        mBinSamples[slot] = 0;
        mCarried = x - float(k);
        // Without a start time a lapped reader is never moved by the
        // binning itself; start again from the newest data.
        if (r == VexaReader::Lapped)
            mReader->SeekWriter();
        return;
    }
}

void VexaSignalExtractor::ExtractSegmentStream()
{
    const quint32 count = mEventCount.load(std::memory_order_relaxed);
    quint32 n = 0;
    int r;
    // Read into a whole-packet buffer and keep one slot's worth, so that an
    // event longer than its slot never runs past it.
    while ((r = int(mReader->ReadNextEvent(mEventScratch.get(), nullptr))) == 1) {
        // A full slot is copied whatever the event's length, so bytes past a short event can come
        // from an earlier one. Reading must stop at SampleCount().
        std::memcpy(mEventTable[(count + n) % EventSlots], mEventScratch.get(), VexaSegment::Bytes);
        ++n;
    }
    // A lapped event reader goes on from the early end of the ring, to keep the events still
    // there, whereas the continuous path jumps to the writer.
    if (r == VexaReader::Lapped)
        mReader->SeekEarliest(false);
    // Stored once, after all copies: the release order makes the slots visible to a thread that
    // loads the new count with acquire.
    mEventCount.store(count + n, std::memory_order_release);
}

// ---------------------------------------------------------------------------
// Feeds

VexaSignalFeed* VexaSignalExtractor::GetFeed(quint32 signalGUID)
{
    const QString place = QStringLiteral("VexaSignalFeed *VexaSignalExtractor::GetFeed(quint32)");
    if ((signalGUID & ~0xFFu) != mStreamGUID) {
        Log(VexaLogger::LOG_ERROR,
            QStringLiteral("stream[%1] does not own signal[%2]").arg(GuidText(mStreamGUID), GuidText(signalGUID)),
            place);
        return nullptr;
    }
    const quint32 signal = signalGUID & 0xFFu;
    // The signal number is a column in a bin's row; with a stride of 32, number 32 would already
    // be the first value of the next bin.
    if (signal >= mBinStride) {
        Log(VexaLogger::LOG_ERROR,
            QStringLiteral("signal number[%1] is not below the stream's bin stride[%2]").arg(signal).arg(mBinStride),
            place);
        return nullptr;
    }
    auto* feed = new VexaSignalFeed(Cache(), signalGUID, this, nullptr);
    // Each call makes a new feed, and several for one signal can stand under the same GUID, which
    // is why DeleteFeed looks for the pair of GUID and pointer.
    mFeeds.insert(signalGUID, feed);
    return feed;
}

bool VexaSignalExtractor::DeleteFeed(VexaSignalFeed* feed)
{
    if (!feed)
        return false;
    // The feed is read before its ownership is checked, so the pointer must be to a feed that
    // still exists.
    const quint32 guid = feed->SignalGUID();
    if ((guid & ~0xFFu) != mStreamGUID || !mFeeds.contains(guid, feed)) {
        Log(VexaLogger::LOG_WARNING,
            QStringLiteral("stream[%1] does not own signal[%2]").arg(GuidText(mStreamGUID), GuidText(guid)),
            QStringLiteral("bool VexaSignalExtractor::DeleteFeed(VexaSignalFeed *)"));
        return false;
    }
    // Taken out before it is deleted, or the destructor would delete it a second time. The
    // extractor stays even without feeds; the monitor checks HasFeeds() and removes it.
    mFeeds.remove(guid, feed);
    delete feed;
    return true;
}
