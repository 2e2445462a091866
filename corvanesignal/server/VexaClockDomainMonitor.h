// One clock domain inside the signal server: every output stream of the
// modules that share one clock. It watches the domain's heartbeat stream for
// the domain time and for jumps of that clock, owns one extractor per stream
// of the domain that has feeds, and passes the server's sync and update
// calls on to them. Used by one thread at a time (the server thread while it
// runs, otherwise the thread that calls the server).
#pragma once

#include "VexaClock.h"
#include "VexaObject.h"

#include <QMap>

#include <memory>

class VexaReader;
class VexaSignalExtractor;
class VexaSignalFeed;

class VexaClockDomainMonitor : public VexaObject
{
    Q_OBJECT
public:
    // A heartbeat step of more than this (or any step back) resets the domain.
    static constexpr quint32 ResetTicks = VexaClock::TicksPerSecond;
    // Bins each new extractor keeps, and its self-clocked bin width.
    static constexpr quint32 ExtractorBins = 8192;
    static constexpr int ExtractorUsecPerBin = 10000;

    // Throws VexaException (logged first) when the GUID is not a clock
    // domain descriptor or its heartbeat stream has no ring.
    VexaClockDomainMonitor(VexaCache* cache, quint32 clockDomainDescGUID, QObject* parent = nullptr);
    ~VexaClockDomainMonitor() override;

    bool IsActive() const { return mActive; }
    quint32 ClockDomainGUID() const { return mClockDomainGUID; }
    // The newest heartbeat time seen: the domain time the extractors bin by.
    quint32 LastHeartbeatTime() const { return mLastHeartbeatTime; }
    bool HasExtractors() const { return !mExtractors.isEmpty(); }

    // Reads the heartbeat ring; may emit ClockDomainReset.
    void UpdateClock();
    // UpdateClock, then every extractor's Sync in stream order; always true.
    bool Sync(quint32* pSyncTime);

    // The stream's extractor, or null (logged for a GUID with a signal byte).
    VexaSignalExtractor* Extractor(quint32 streamGUID);
    // A new extractor for the stream, not stored; null (logged) when the
    // stream, its descriptor or its ring is missing or it has no signals.
    VexaSignalExtractor* NewExtractor(quint32 streamGUID);

public slots:
    // A new feed of the signal; a new extractor is synced to the given time.
    // Null (logged) when no extractor can be made or it refuses the signal;
    // an extractor made for a refused feed is deleted again.
    VexaSignalFeed* GetFeed(quint32 signalGUID, quint32* pSyncTime = nullptr);
    // Deletes the feed, and its extractor with its stream's last feed.
    bool DeleteFeed(VexaSignalFeed* pFeedToDelete);
    // Server-clocked: every extractor is called; the AND of their results.
    bool Update(int binCount, quint32 from, quint32 to, bool catchUpFlag);
    // Self-clocked: stops at the first extractor that fails.
    bool Update(bool catchUpFlag);

signals:
    void ClockDomainReset(quint32 clockDomainDescGUID);

private:
    bool mActive = true;
    quint32 mClockDomainGUID;
    std::unique_ptr<VexaReader> mHeartbeatReader;
    quint32 mLastHeartbeatTime = 0;
    QMap<quint32, VexaSignalExtractor*> mExtractors;
};
