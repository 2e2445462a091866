/*
 * Keeps one display's cursor into the bin and event rings that a stream's extractor fills, and
 * reads both without a lock. Bin reads load the published count, check that the bin is still held,
 * copy its values, then check the count again and report a loss if the writer came round
 * meanwhile. Event reads hand out pointers into the ring instead of copies, limited to the latest
 * EventSlots ids. Forward reads move the cursor; backward reads work relative to it and leave it
 * alone.
 */
#include "VexaSignalFeed.h"

#include "VexaCheckedReads.h"
#include "VexaException.h"
#include "VexaPropertyRecords.h"
#include "VexaSignalExtractor.h"

#include <atomic>

namespace {

// Runs inside the constructor's initializer list, so a null extractor throws before the bin and
// event positions are read through it. That relies on mExtractor being declared ahead of mBinPos
// and mEventPos.
VexaSignalExtractor* CheckedExtractor(VexaSignalExtractor* extractor)
{
    if (!extractor)
        throw VexaException(
            QStringLiteral("%1 - VexaSignalExtractor was NULL!")
                .arg(QStringLiteral(
                    "VexaSignalFeed::VexaSignalFeed(VexaCache *, quint32, VexaSignalExtractor *, QObject *)")),
            QString());
    return extractor;
}

} // namespace

VexaSignalFeed::VexaSignalFeed(VexaCache* cache, quint32 signalGUID, VexaSignalExtractor* extractor, QObject* parent)
    : VexaObject(cache, parent),
      mSignalGUID(signalGUID),
      mExtractor(CheckedExtractor(extractor)),
      mBinPos(extractor->BinWriteCount()),
      mEventPos(extractor->EventCount())
{
}

VexaSignalFeed::~VexaSignalFeed() = default;

const VexaOutputStreamDesc* VexaSignalFeed::StreamDesc() const
{
    return mExtractor->mDesc;
}

bool VexaSignalFeed::IsActive() const
{
    return mExtractor->IsActive();
}

int VexaSignalFeed::Status() const
{
    return mExtractor->Status();
}

void VexaSignalFeed::WriteBin(quint32 slot, float* min, float* max, float* factor, int* samples, bool byType) const
{
    const VexaSignalExtractor* x = mExtractor;
    // Rows are per slot, and the GUID's low byte picks the signal: with a stride of 32, signal 5
    // in slot 3 is at 3 * 32 + 5 = 101. Factor and samples are shared by the whole slot.
    const size_t i = size_t(slot) * x->mBinStride + (mSignalGUID & 0xFFu);
    if (!byType || x->mType == Vexa::StreamContinuous || x->mType == Vexa::StreamFloat) {
        if (min)
            *min = x->mMin[i];
        if (max)
            *max = x->mMax[i];
    } else if (x->mType == Vexa::StreamSpike || x->mType == Vexa::StreamNevLegacy) {
        if (min)
            *min = float(x->mUnitMasks[i]);
        if (max)
            *max = float(x->mEventCounts[i]);
    }
    if (factor)
        *factor = x->mBinFactor[slot];
    if (samples)
        *samples = x->mBinSamples[slot];
}

int VexaSignalFeed::ReadBin(float* min, float* max, float* factor, int* samples)
{
    const quint64 written = mExtractor->BinWriteCount();
    if (mBinPos >= written)
        return NoNewBin;
    // In a ring of 8, a feed at bin 11 with 20 written is 9 behind: it moves to bin 19 and leaves
    // the outputs untouched, so the next call reads that bin.
    if (written - mBinPos > mExtractor->BufferBinCount()) {
        mBinPos = written - 1;
        return BinsLost;
    }
    const quint32 slot = mExtractor->BufferIndex(mBinPos);
    bool filled;
    {
        const VexaCheckedReads checked;
        filled = mExtractor->mBinSamples[slot] > 0;
        if (filled)
            WriteBin(slot, min, max, factor, samples, true);
    }
    // The outputs may already hold mixed values here, so a caller must ignore them on BinsLost.
    if (SlotReused(mBinPos)) {
        mBinPos = mExtractor->BinWriteCount() - 1;
        return BinsLost;
    }
    // Empty bins are passed too, otherwise a failed bin would hold the feed in place.
    ++mBinPos;
    return filled ? 1 : EmptyBin;
}

int VexaSignalFeed::PrevBin(int n, float* min, float* max, float* factor, int* samples)
{
    if (n < 0)
        return BinNotAvailable;
    // With position 10 and n = 2, k is 3 and the bin is 7. In a ring of 8 it is available at 12
    // written (distance 5) but gone at 16 (distance 9).
    const quint64 k = quint64(n) + 1;
    const quint64 written = mExtractor->BinWriteCount();
    // Bin (position - k) must exist and not have been overwritten since.
    if (k > mExtractor->BufferBinCount() || k > mBinPos || written + k - mBinPos > mExtractor->BufferBinCount())
        return BinNotAvailable;
    const quint32 slot = mExtractor->BufferIndex(mBinPos - k);
    bool filled;
    {
        const VexaCheckedReads checked;
        filled = mExtractor->mBinSamples[slot] > 0;
        if (filled)
            WriteBin(slot, min, max, factor, samples, false);
    }
    if (SlotReused(mBinPos - k))
        return BinNotAvailable;
    return filled ? 1 : EmptyBin;
}

bool VexaSignalFeed::SlotReused(quint64 bin) const
{
    // The extractor publishes its count after each bin's data: a count more
    // than a ring past the bin after the reads means its slot was written
    // again meanwhile, as the same count before them would have said.
    std::atomic_thread_fence(std::memory_order_acquire);
    // In a ring of 8, bin 4 shares its slot with bin 12, whose publication raises the count to 13,
    // and 13 - 4 exceeds 8.
    return mExtractor->BinWriteCount() - bin > mExtractor->BufferBinCount();
}

VexaSegment* VexaSignalFeed::ReadEvent()
{
    const quint32 count = mExtractor->EventCount();
    const quint32 oldest = count > VexaSignalExtractor::EventSlots ? count - VexaSignalExtractor::EventSlots : 0;
    // Skips overwritten events without telling the caller; ReadEvents reports them.
    const quint32 id = qMax(mEventPos, oldest);
    if (id >= count)
        return nullptr;
    mEventPos = id + 1;
    return mExtractor->Event(id);
}

VexaSegment* VexaSignalFeed::PreviousEvent(quint32 n)
{
    const quint32 count = mExtractor->EventCount();
    const quint32 oldest = count > VexaSignalExtractor::EventSlots ? count - VexaSignalExtractor::EventSlots : 0;
    // Here n = 1 is the event last passed and n = 0 the next unread one. An n beyond the position
    // wraps to a huge id, which the count test rejects.
    const quint32 id = mEventPos - n;
    if (id < oldest || id >= count)
        return nullptr;
    return mExtractor->Event(id);
}

int VexaSignalFeed::ReadEvents(QList<VexaSegment*>& events)
{
    const quint32 count = mExtractor->EventCount();
    const quint32 oldest = count > VexaSignalExtractor::EventSlots ? count - VexaSignalExtractor::EventSlots : 0;
    int result = EventsComplete;
    if (mEventPos < oldest) {
        mEventPos = oldest;
        result = EventsLost;
    }
    for (; mEventPos < count; ++mEventPos)
        events.append(mExtractor->Event(mEventPos));
    return result;
}

int VexaSignalFeed::PreviousEvents(QList<int>& offsets, QList<VexaSegment*>& events)
{
    int result = EventsComplete;
    for (int n : qAsConst(offsets)) {
        VexaSegment* event = PreviousEvent(quint32(n));
        if (!event)
            result = SomeEventsMissing;
        // Null is appended as well, so entries added here stay in step with the offsets.
        events.append(event);
    }
    return result;
}
