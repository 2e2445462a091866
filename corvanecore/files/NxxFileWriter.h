// The NSx/NFx family of a recording: up to five NSx files of 16-bit samples
// and seven NFx files of float samples, one per sample period. Each pass
// fills frames from the streams' rings at the file's period (the fill value
// where a packet is missing) and appends them to the open data packet; a
// pause ends the packet and a resume begins the next one at its time.
//
// Frames go to the disk in blocks: on every pass, a file's waiting frames
// once the oldest is MaxWaitTicks behind the clock or they reach
// WriteBlockBytes (RecWriterContext), and before anything that reads or
// patches the file (safety patch, pause, trim, resume, flush, close), so
// the file on disk at each of those is what frame-by-frame writing left.
//
// The journal of open continuous files names each file with its open
// packet, so that a recording that is killed has its files repaired at the
// next start.
#pragma once

#include "NFxRecInfo.h"
#include "NSxRecInfo.h"
#include "OpenRecordingJournal.h"
#include "RecFormatWriter.h"
#include "RecWriterContext.h"

class NevFileWriter;

class NxxFileWriter : public RecFormatWriter
{
public:
    static constexpr int NsxCount = RecSelection::NsxCount;
    static constexpr int NfxCount = RecSelection::NfxCount;
    static constexpr int NsxPeriods[NsxCount] = {60, 30, 15, 3, 1};
    static constexpr int NfxPeriods[NfxCount] = {60, 30, 15, 3, 1, 4, 2};

    // events: where the NEV records of a continuous stream with a spike or
    // stimulation label go.
    NxxFileWriter(RecWriterContext& context, NevFileWriter& events);

    bool Setup(const RecSelection& selection) override;
    void AppendReaders(QList<VexaReader*>& readers) const override;
    void Clear() override;

    QList<QFileInfo> NameFiles(const QString& base, const QString& suffix) override;
    void ClearFileInfo() override;
    QStringList FileNames() const override;
    int Open(const SYSTEMTIME* startTime, quint32 t) override;
    int Write() override;
    bool Holds(quint32 t) const override;
    bool Flush() override;
    bool SafetyPatch() override;
    // Cuts every file to the shortest one's whole 60-tick span, or to the
    // stop time when that is not later.
    int Trim(const quint32* stopTime, bool* ok) override;
    void Pause(quint32 t) override;
    int Resume(quint32 t) override;
    void Close() override;

    // The shortest duration (ticks) of the open files with data.
    quint64 ShortestOpen() const;
    QString JournalPath() const { return mJournal.Path(); }

private:
    QList<NxxRecInfo*> Recs();
    QList<const NxxRecInfo*> Recs() const;
    bool SetupGroup(NxxRecInfo& rec, const QMultiMap<int, quint32>& keyToStreams,
                    const QMap<quint32, quint32>* streamMasks);
    // Appends the frames the readers have in full for one pass.
    int WriteGroup(int period, NxxRecInfo& rec);
    // One reader's part of the frame, looked up once per pass.
    struct FrameSlot;
    // Fills the frame's parts of the streams not yet read at time T.
    void ReadFrame(NxxRecInfo& rec, quint32 T, FrameSlot* parts, quint8* filled);
    // Appends, straight from the rings, up to steps frames from time T that
    // every stream has whole packets for (what ReadFrame would make of
    // them, with fewer checks of the rings); the frames appended.
    int ReadFrameRun(NxxRecInfo& rec, quint32 T, int period, int steps, FrameSlot* parts);
    // Writes the frames waiting in every open file; false (error added)
    // when the disk did not take them.
    bool WriteWaiting();
    // The same for the files whose frames may wait no longer.
    bool WriteDue();
    bool WriteWaiting(NxxRecInfo& rec);
    // Names the open files and their open packets in the journal; atFileEnd:
    // where the packets about to begin will lie.
    void WriteJournal(bool atFileEnd);

    NevFileWriter& mEvents;
    NSxRecInfo mNsxRecs[NsxCount];
    NFxRecInfo mNfxRecs[NfxCount];
    OpenRecordingJournal mJournal;
    // Packets of a stream with unrecorded signals, before their selection.
    QByteArray mRunScratch;
};
