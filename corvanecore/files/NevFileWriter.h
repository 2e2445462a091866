// The NEV family of a recording: the event file and its temporary time
// index. Event packets of the spike, stimulation and legacy-event streams are
// buffered by time key and written once they are older than the hold-back,
// so that packets of different streams land in time order. Due packets go
// to the disk together: once the oldest is MaxWaitTicks behind the clock or
// they reach WriteBlockBytes (RecWriterContext), and before anything that
// reads or cuts the files (safety patch, trim, flush, close).
//
// It also keeps the NEV headers of every recorded stream: a continuous
// stream with a spike or stimulation label gets its NEV records too.
#pragma once

#include "NevRecInfo.h"
#include "RecFormatWriter.h"

#include <QVector>

class RecHeaderBuilder;
struct RecStreamKind;
struct VexaOutputStreamDesc;

class NevFileWriter : public RecFormatWriter
{
public:
    explicit NevFileWriter(RecWriterContext& context);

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
    int Trim(const quint32* stopTime, bool* ok) override;
    // Drops buffered packets at or after the pause: the file holds exactly
    // the recorded intervals.
    void Pause(quint32 t) override;
    int Resume(quint32 t) override;
    void Close() override;

    // The NEV records of one stream (spike: NEUEVFLT and NEUEVWAV; stim:
    // NEUEVWAV; legacy events: DIGLABEL); false when one is missing.
    bool AddStreamHeaders(quint32 stream, const RecStreamKind& kind, const VexaOutputStreamDesc* sd,
                          RecHeaderBuilder& builder, quint16* electrode);
    // Writes every buffered packet before the close time; the bytes still
    // buffered after it.
    int WriteBuffered(quint32 closeTime);
    bool IsOpen() const { return mRec.IsOpen(); }
    // Reads the rings into the time-sorted buffer and writes nothing (unless
    // every buffer is taken); the bytes buffered.
    int BufferNewData();

private:
    // Writes the packets older than holdBack at the time key *now (the
    // clock when null); the bytes still buffered when countPending.
    int WriteBuffer(quint64 holdBack, quint64* now, bool countPending);
    void DropBufferedFrom(quint64 key);
    // Writes the due packets waiting for a block; false (error added) when
    // the disk did not take them.
    bool WriteWaiting();
    // Stamps and files one packet read from a ring; false when it is older
    // than the resume.
    bool TakePacket(const unsigned char* packet, int readerIndex, quint32 dataType);
    // The same for a packet already in the last free buffer, after its
    // first 8 bytes.
    bool StampPacket(int readerIndex, quint32 dataType);
    bool BeforeResume(quint32 t) const;
    bool TranslatePacket(const unsigned char* buf, unsigned char* out);

    NevRecInfo mRec;
    // The digital-event packet: its reserved fields stay as the last event
    // left them.
    unsigned char mEvtPkt[112];
    // Electrode id of each reader, kept with the reader it was set up for.
    QVector<quint16> mElectrodeIds;
    // Due packets and their time keys not yet written.
    QByteArray mWaitPkts, mWaitKeys;
};
