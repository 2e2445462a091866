// One display's read handle on one signal: its own read positions in the
// bins and the event ring of the extractor of the signal's stream. Many
// feeds, of the same signal too, read one extractor without disturbing each
// other. Feeds are obtained and released only through the signal server; the
// extractor creates and owns them.
//
// A feed is read on its display's thread while the extractor writes on the
// server thread, without a lock: the extractor publishes its counts after
// the data, and a feed that fell a whole ring behind is told so.
#pragma once

#include "VexaObject.h"
#include "VexaSegment.h"

#include <QList>

class VexaSignalExtractor;
struct VexaOutputStreamDesc;

class VexaSignalFeed : public VexaObject
{
    Q_OBJECT
public:
    // Results of the bin reads.
    static constexpr int NoNewBin = -3;
    static constexpr int BinNotAvailable = -4;
    static constexpr int BinsLost = -5;
    static constexpr int EmptyBin = -6;
    // Results of ReadEvents and PreviousEvents.
    static constexpr int EventsLost = 0;
    static constexpr int SomeEventsMissing = 1;
    static constexpr int EventsComplete = 3;

    // Throws VexaException without an extractor. Starts at the extractor's
    // next bin and next event.
    VexaSignalFeed(VexaCache* cache, quint32 signalGUID, VexaSignalExtractor* extractor, QObject* parent = nullptr);
    ~VexaSignalFeed() override;

    quint32 SignalGUID() const { return mSignalGUID; }
    // The stream's descriptor in shared memory (property header on).
    const VexaOutputStreamDesc* StreamDesc() const;
    bool IsActive() const;
    int Status() const;
    VexaSignalExtractor* Extractor() const { return mExtractor; }
    // The bin ReadBin reads next (the extractor's write count when the feed
    // was made, then one on per bin read).
    qint64 BinReadPos() const { return qint64(mBinPos); }

    // The next bin: 1 and the outputs written; NoNewBin (nothing moves);
    // BinsLost when the feed fell more than a ring behind (it now stands at
    // the newest bin); EmptyBin for a failed or empty bin (skipped). For
    // continuous streams min and max are raw sample values and factor
    // converts them to physical units; for spike streams min is the unit
    // mask, max the count, samples the bin width in ticks.
    int ReadBin(float* min, float* max, float* factor, int* samples);
    // A bin already passed, n = 0 the last one, without moving:
    // 1, BinNotAvailable or EmptyBin.
    int PrevBin(int n, float* min, float* max, float* factor, int* samples);

    // Events point into the extractor's event ring and stay valid until
    // their slot is reused, EventSlots events later.
    VexaSegment* ReadEvent();
    VexaSegment* PreviousEvent(quint32 n);
    // Appends every unread event: EventsComplete, or EventsLost when the
    // ring had overwritten some first.
    int ReadEvents(QList<VexaSegment*>& events);
    // Appends the event n back for each offset (null when gone):
    // EventsComplete, or SomeEventsMissing.
    int PreviousEvents(QList<int>& offsets, QList<VexaSegment*>& events);

private:
    // After reading bin's slot: whether the extractor wrote it again
    // meanwhile.
    bool SlotReused(quint64 bin) const;
    void WriteBin(quint32 slot, float* min, float* max, float* factor, int* samples, bool byType) const;

    quint32 mSignalGUID;
    VexaSignalExtractor* mExtractor;
    quint64 mBinPos;
    quint32 mEventPos;
};
