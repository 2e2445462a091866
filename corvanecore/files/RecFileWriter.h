// The file side of one recording, as the file saver runs it on its thread:
// it sorts the selected signals into the NEV, EDF+, NSx and NFx file groups,
// synchronises the groups' stream readers, names and opens each segment's
// files, and pauses, resumes, trims and closes them to one common length.
// The work of each format family is done by its own writer behind the
// RecFormatWriter interface: NevFileWriter (events in time order),
// NxxFileWriter (continuous frames with fill values for missing samples)
// and EdfFileWriter (EDF+ records).
//
// It holds the writers and the recording's clock (RecWriterContext); what
// belongs to the saver's base (the error list, the latest-data time, the
// per-reader times, the recording's names, the read monitor, the stop
// request and the two signals) is reached through the Host, so the writer
// runs the same under the saver's thread and in a test that drives it
// directly.
//
// Every write is checked: a file the disk stops taking is cut back to its
// last whole frame, packet or record, keeps its open state and adds an
// error, and the data step returns -1 so that the recording ends and its
// close trims, patches and closes every file.
#pragma once

#include "EdfFileWriter.h"
#include "LeftOpenRecording.h"
#include "NevFileWriter.h"
#include "NxxFileWriter.h"
#include "RecWriterContext.h"

#include <QDateTime>
#include <QStringList>

class VexaCache;
class VexaReader;

class RecFileWriter
{
public:
    static constexpr float NSX_MIN_DIGITAL = -32768.0f;
    static constexpr float NSX_MAX_DIGITAL = 32767.0f;
    static constexpr float NFX_MIN_VALUE = -32768.0f;
    static constexpr float NFX_MAX_VALUE = 32767.0f;
    static constexpr int NsxCount = NxxFileWriter::NsxCount;
    static constexpr int NfxCount = NxxFileWriter::NfxCount;
    static constexpr const int (&NsxPeriods)[NsxCount] = NxxFileWriter::NsxPeriods;
    static constexpr const int (&NfxPeriods)[NfxCount] = NxxFileWriter::NfxPeriods;

    using Host = RecWriterHost;

    explicit RecFileWriter(const Host& host);
    ~RecFileWriter();
    RecFileWriter(const RecFileWriter&) = delete;
    RecFileWriter& operator=(const RecFileWriter&) = delete;

    // ---- Selection and readers ----
    bool Initialize();
    bool SetupOpxHrtbtReader();
    bool SyncReaders(quint32* time, quint8 period);
    // t, or where a continuous ring's data begin when that is later (a
    // stream that began after t), at a multiple of period: the earliest
    // start every stream can give.
    quint32 EarliestHeldTime(quint32 t, quint8 period);

    // ---- Names and start ----
    bool CreateFileInfo();
    int StartFiles(quint32* time, bool* ok);
    void ClearRecordingInfo();
    QStringList CurFileNames() const;

    // ---- Data ----
    int HandleStreamData(bool paused);
    int UpdateNetTime();
    int WriteNewData();
    quint32 LatestUnreadPktTime(QList<VexaReader*>& readers, bool* ok);
    static QDateTime ConvertSystemTimeToLocalTime(const SYSTEMTIME* utc);

    // ---- Pause, unpause, close ----
    int HandlePauseRequest(quint32* time, bool* ok);
    int HandleUnpauseRequest(quint32* time, bool* ok);
    int CloseFiles(quint32* time, bool* ok);
    bool FlushFiles();
    void ClearState();
    void ClearTimeInfo();
    void ClearInfoOpxHeartbeat();
    int TrimFiles(quint32* stopTime, bool* ok);
    // Makes what a killed recording leaves behind readable: due events
    // written, open packet counts and the EDF+ record count patched.
    bool SafetyPatch();

    // Record length of the EDF+ files: the least common multiple of 30
    // ticks and every recorded period.
    static int EdfRecordTicks(const QList<int>& periods);

    // ---- State (the saver and tests read it) ----
    quint32 StartTime() const { return mCtx.startTime; }
    quint32 ResumeTime() const { return mCtx.resumeTime; }
    quint32 NetClock() const { return mCtx.netClock; }
    quint64 NetClockWraps() const { return mCtx.netClockWraps; }
    VexaReader* HeartbeatReader() const { return mOpxHrtbtReader; }
    const SYSTEMTIME& StartSysTime() const { return mStartSysTime; }
    // The journal of the open segment's continuous files, and the one of
    // the segment.
    QString JournalPath() const { return mNxx.JournalPath(); }
    QString LeftOpenPath() const { return mLeftOpen.Path(); }

private:
    // The selected signals sorted into the file groups; false when none
    // can be recorded.
    bool SelectStreams(RecSelection* selection) const;
    // The segment's file name: base and segment suffix.
    QString SegmentSuffix() const;
    // Ends the recording when the instrument clock restarted.
    bool ClockReset();
    // Whether every family's files hold what their readers give before t.
    bool Holds(quint32 t) const;
    // Writes until the files hold everything before a pause or close time.
    void CatchUp(quint32 t);

    RecWriterContext mCtx;
    NevFileWriter mNev;
    NxxFileWriter mNxx;
    EdfFileWriter mEdf;
    SYSTEMTIME mStartSysTime{};
    quint32 mClockResetCnt = ~quint32(0);
    bool mClockRestarted = false;
    bool mPaused = false;
    VexaReader* mOpxHrtbtReader = nullptr;
    // Processor time of the last safety patch.
    quint32 mLastSafetyPatch = 0;
    // The open segment's path without extension, named while its files
    // are open for the repair of a recording that is killed.
    QString mSegmentBase;
    LeftOpenRecording mLeftOpen;
};
