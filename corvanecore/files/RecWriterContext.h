// What the format writers of one recording share, owned by RecFileWriter:
// the saver's base as the writer reaches it (RecWriterHost), the recording's
// clock (start, resume, the processor clock with its wraps) and the flag of
// a write the disk did not take.
//
// RecStreamKind decides once, from a stream's data type and label, which
// files the stream goes to and how its packets are laid out there.
//
// Used on the recording thread only, like the writers.
#pragma once

#include "VexaClock.h"

#include <QHash>
#include <QList>
#include <QMap>
#include <QMultiMap>
#include <QString>
#include <QStringList>

#include <functional>

class VexaCache;
class VexaReader;
struct VexaOutputStreamDesc;

// What the writer uses of the saver's base. Pointers point at the base's own
// fields; the functions may be empty (tests).
struct RecWriterHost
{
    VexaCache* cache = nullptr;
    QStringList* errors = nullptr;
    quint32* latestDataTime = nullptr;
    QHash<VexaReader*, quint64>* readerTimes = nullptr;
    const qint64* elapsedMs = nullptr;
    quint8* largestReaderPeriod = nullptr;
    quint32* errorFlags = nullptr;
    const int* segment = nullptr;
    const quint32* fileFormat = nullptr;
    const QList<quint32>* selectedSignals = nullptr;
    const qint16* nsxFill = nullptr;  // 512 values
    const float* nfxFill = nullptr;   // 512 values
    const int* suffixType = nullptr;  // 1: date-time segment suffix
    const bool* outOfRoom = nullptr;  // the disk watch stopped the recording: no room left to merge into
    std::function<QString()> recordingLabel;
    std::function<QString()> fileDirPath;
    std::function<QString()> comment;
    QString version;
    std::function<void(VexaReader*, int, int, quint32)> monitor;
    std::function<void(quint32)> stopRec;
    std::function<void(int, QString)> error;
    std::function<void(QString, int)> edfMerge;
};

// The kind of a recorded stream.
struct RecStreamKind
{
    bool continuous = false;  // data type 1 (int16 samples) or 8 (float)
    bool floatSamples = false;
    bool spike = false;         // label "Spike"
    bool spikeHeaders = false;  // a spike stream with NEUEVFLT/NEUEVWAV records: not "Spike (30 kHz)"
    bool stim = false;          // label "Stim"
    bool legacy = false;        // label "NEV Legacy Events"

    static RecStreamKind Of(const VexaOutputStreamDesc* sd);
    static bool IsContinuous(quint8 dataType);
    // An event stream goes to the NEV file in every format.
    bool EventRecorded() const { return !continuous && (legacy || spike || stim); }
    // A continuous stream with a signal of its own in the EDF+ files.
    bool EdfSignal() const { return continuous && !stim && !legacy; }
    int SampleBytes() const { return floatSamples ? 4 : 2; }
};

// The selected streams sorted into the file groups, keyed by front-end
// position (16: legacy events), with the selected signals of each stream.
struct RecSelection
{
    static constexpr int NsxCount = 5;
    static constexpr int NfxCount = 7;
    QMultiMap<int, quint32> nev, edf, nsx[NsxCount], nfx[NfxCount];
    QMap<quint32, quint32> edfMask, nsxMask[NsxCount], nfxMask[NfxCount];

    // The streams of a group in file order: by key, then by GUID, once each.
    static QList<quint32> StreamOrder(const QMultiMap<int, quint32>& map);
    // The selected signals of the stream in a mask map; all when absent.
    static quint32 MaskOf(const QMap<quint32, quint32>* masks, quint32 stream);
    // The signals of a stream of signalCount that the mask selects.
    static int SelectedCount(quint32 mask, int signalCount);
    // Takes a continuous group's streams in file order and sizes its
    // per-stream rows; false when it has none.
    template <typename Group>
    static bool BeginGroup(Group& rec, const QMultiMap<int, quint32>& keyToStreams)
    {
        rec.mStreams = StreamOrder(keyToStreams);
        const int n = rec.mStreams.size();
        if (n == 0)
            return false;
        rec.mFilled.fill(0, n);
        rec.mStreamOffset.fill(0, n);
        rec.mStreamBytes.fill(0, n);
        rec.mSigMasks.fill(0, n);
        return true;
    }
};

class RecWriterContext
{
public:
    explicit RecWriterContext(const RecWriterHost& host);

    // Frames and event packets are written in blocks, but none stays in
    // memory once its time is this far behind the clock: it bounds what a
    // killed recording loses. A block is written sooner once it reaches
    // WriteBlockBytes.
    static constexpr quint64 MaxWaitTicks = 600;
    static constexpr int WriteBlockBytes = 256 * 1024;

    RecWriterHost host;
    quint32 startTime = 0;
    quint32 resumeTime = 0;
    quint32 netClock = 0;
    quint64 netClockWraps = ~quint64(0);
    bool writeFailed = false;

    void AddError(const QString& text);
    void Monitor(VexaReader* reader, int result, int index, quint32 time);
    // Reads the processor clock; 1 when it wrapped since the last read.
    int UpdateNetTime();
    // The 64-bit key of a time near the clock, and of the clock itself.
    quint64 KeyFor(quint32 t) const;
    quint64 NowKey() const { return VexaClock::Unwrapped(netClockWraps, netClock); }
    // Data of this time key may wait in memory no longer (MaxWaitTicks).
    static bool MustWrite(quint64 key, quint64 now) { return now >= key + MaxWaitTicks; }
    // The key of a time at or before the clock (a pause or stop).
    quint64 KeyAtOrBefore(quint32 t) const;
    // Moves the latest-data time forward (never back by more than a day).
    void AdvanceLatest(quint32 t);
    void RaisePeriod(quint32 period);
    quint32 FileFormat() const { return host.fileFormat ? *host.fileFormat : 0; }
    // Formats 1 (EDF+ only) and 2 (all) write EDF+ files.
    bool WritesEdf() const { return FileFormat() == 1 || FileFormat() == 2; }
    QString Comment() const { return host.comment ? host.comment() : QString(); }

private:
    quint32 mOwnLatest = 0;
    QHash<VexaReader*, quint64> mOwnReaderTimes;
    quint8 mOwnLargestPeriod = 0;
    quint32 mOwnErrorFlags = 0;
    QStringList mOwnErrors;
};
