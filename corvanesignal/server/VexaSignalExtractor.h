// Turns the packets of one output stream's ring into data that displays read
// cheaply and many times over: per signal and time bin the minimum and
// maximum sample (continuous and float streams) or the event counts (spike
// and NEV-legacy streams), and, for spike streams binned on a display's own
// clock, a ring of the events themselves.
//
// It belongs to the clock-domain monitor of its stream, which creates it on
// the stream's first feed and deletes it with its last. It is written by one
// thread at a time (the signal server thread, or the thread that drives
// self-clocked updates); its feeds read the bins and events from other
// threads without a lock. The bin and event counts are published with
// release order after the data they count, so a reader that sees a count
// also sees what it counts; a reader that falls a whole ring behind may read
// a slot that is being rewritten, which its read calls report.
#pragma once

#include "VexaObject.h"
#include "VexaSegment.h"

#include <QMultiMap>

#include <atomic>
#include <memory>

class VexaClockDomainMonitor;
class VexaReader;
class VexaSignalFeed;
struct VexaOutputStreamDesc;

class VexaSignalExtractor : public VexaObject
{
    Q_OBJECT
public:
    static constexpr quint32 EventSlots = 512;
    // Self-clocked bins end this many ticks before the domain's heartbeat.
    static constexpr quint32 LatencyTicks = 600;

    // Throws VexaException (logged first) for a stream GUID with a signal
    // byte, a null descriptor, reader or monitor, or a stream without
    // signals. Takes the reader; the bin ring holds the next power of two of
    // at least binCount (and 2) bins.
    VexaSignalExtractor(VexaCache* cache, VexaClockDomainMonitor* monitor, quint32 streamGUID,
                        const VexaOutputStreamDesc* desc, VexaReader* reader, quint32 binCount, int usecPerBin,
                        QObject* parent = nullptr);
    // Deletes every feed still held and the reader.
    ~VexaSignalExtractor() override;

    // With a time: moves the reader to the packet stamped then, so the next
    // server-clocked bins start there (also when already synced: a resync of
    // the server moves every stream to the new bin start). Without one: the
    // first sync moves the reader to the writer, later ones do nothing.
    void Sync(quint32* pSyncTime);

    // A new feed of one signal of this stream, owned by this extractor; null
    // (logged) for a signal of another stream or beyond the stream's signals.
    VexaSignalFeed* GetFeed(quint32 signalGUID);
    // Removes and destroys exactly that feed; false for null or a feed of
    // another stream.
    bool DeleteFeed(VexaSignalFeed* feed);
    bool HasFeeds() const { return !mFeeds.isEmpty(); }

    quint32 StreamGUID() const { return mStreamGUID; }
    quint32 BufferBinCount() const { return mBinCount; }
    quint32 BufferIndex(quint64 bin) const { return quint32(bin & mMask); }
    quint64 BinWriteCount() const { return mWriteCount.load(std::memory_order_acquire); }
    float UsecPerBin() const { return float(mUsecPerBin); }
    quint8 DataType() const;
    bool HasEvents() const;
    quint32 EventCapacity() const { return EventSlots; }
    quint32 EventCount() const { return mEventCount.load(std::memory_order_acquire); }
    quint32 OldestValidEventId() const;
    quint32 NewestValidEventId() const;
    bool IsActive() const;
    // 1 after a server-clocked continuous bin failed, 0 after one succeeded.
    int Status() const { return mStatus.load(std::memory_order_relaxed); }

public slots:
    // Server-clocked: binCount bins of the interval [from, to) in ticks.
    // A catch-up writes no bins and moves the reader to `to`, where the next
    // bins start. False (logged) for a stream type that cannot be binned.
    bool ExtractSignals(int binCount, quint32 from, quint32 to, bool catchUpFlag);
    // Self-clocked: every whole bin of the configured width whose samples lie
    // before the domain's heartbeat time less LatencyTicks, or the events
    // read since the last call.
    bool ExtractSignals(bool catchUpFlag);

private:
    friend class VexaSignalFeed;

    void ExtractContinuousStream(int binCount, quint32 from, quint32 to);
    void ExtractSegmentStream(int binCount, quint32 from, quint32 to);
    void ExtractNevLegacyStream(int binCount, quint32 from, quint32 to);
    void ExtractContinuousStream(quint32 now);
    void ExtractSegmentStream();
    // Self-clocked gate: false while the domain time has not moved on enough.
    bool PassGate(quint32* now);
    // Moves the reader to the packet stamped t; false when it is not in the
    // ring.
    bool SeekBinStart(quint32 t);
    void CopyPreviousSlot(quint32 slot);
    void FailSlot(quint32 slot, int code);
    void PublishBin() { mWriteCount.store(mWriteCount.load(std::memory_order_relaxed) + 1, std::memory_order_release); }
    float* MinRow(quint32 slot) { return mMin.get() + size_t(slot) * mBinStride; }
    float* MaxRow(quint32 slot) { return mMax.get() + size_t(slot) * mBinStride; }
    VexaSegment* Event(quint32 id) const { return mEventTable[id % EventSlots]; }

    VexaClockDomainMonitor* mMonitor;
    quint32 mStreamGUID;
    const VexaOutputStreamDesc* mDesc;
    std::unique_ptr<VexaReader> mReader;
    QMultiMap<quint32, VexaSignalFeed*> mFeeds;
    quint8 mType = 0;  // the data type the arrays were laid out for

    quint32 mBinCount = 2;  // N
    quint64 mMask = 1;
    quint32 mBinStride = 0;
    std::atomic<quint64> mWriteCount{0};
    std::unique_ptr<float[]> mMin;
    std::unique_ptr<float[]> mMax;
    std::unique_ptr<qint16[]> mUnitMasks;
    std::unique_ptr<qint16[]> mEventCounts;
    std::unique_ptr<qint32[]> mBinSamples;
    std::unique_ptr<float[]> mBinFactor;

    std::unique_ptr<VexaSegment[]> mEventRing;
    VexaSegment* mEventTable[EventSlots];
    std::atomic<quint32> mEventCount{0};
    std::unique_ptr<unsigned char[]> mEventScratch;  // one whole packet

    int mUsecPerBin;
    float mCarried = 0.0f;
    quint32 mLastTime = 0;
    bool mSynced = false;
    std::atomic<int> mStatus{0};
};
