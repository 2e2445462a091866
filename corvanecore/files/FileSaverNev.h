// The suite's one file saver: the recording thread's file side. It writes
// each segment of a recording as an NEV event file, up to five NSx and
// seven NFx continuous files and EDF+ files, and pauses, resumes, trims and
// closes them in step (the work is done by its RecFileWriter).
//
// The operations below are the file saver's virtual operations; the base's
// recording loop calls them in the order the recording's life gives. Until
// that loop is part of the base, the fields it would share (error list,
// latest-data time, per-reader times, segment number, file format, selected
// signals) live in the writer and are reached through the accessors here.
#pragma once

#include "FileSaver.h"
#include "RecFileWriter.h"

#include <memory>

class FileSaverNev : public FileSaver
{
    Q_OBJECT
public:
    static constexpr float NFX_MIN_VALUE = -32768.0f;
    static constexpr float NFX_MAX_VALUE = 32767.0f;
    static constexpr float NSX_MIN_DIGITAL = -32768.0f;
    static constexpr float NSX_MAX_DIGITAL = 32767.0f;

    // Throws CorvaneException for a null cache or when the property block
    // cannot be made.
    FileSaverNev(VexaCache* cache, quint16 trialId, QString uuid, QString label,
                 Corvane::MemLocation location, QObject* parent = nullptr);
    ~FileSaverNev() override;

    bool InitProps();

    // ---- The saver's virtual operations ----
    virtual QString RecordingLabel();
    virtual QStringList CurFileNames();
    virtual void ClearState();
    virtual bool ValidateSettings();
    virtual bool Initialize();
    virtual int StartFiles(quint32* time, bool* ok);
    virtual int HandleStreamData(bool paused);
    virtual int HandlePauseRequest(quint32* time, bool* ok);
    virtual int HandleUnpauseRequest(quint32* time, bool* ok);
    virtual bool HandleConfigChange();
    virtual bool FlushFiles();
    virtual int CloseFiles(quint32* time, bool* ok);

    // ---- Header builders and names ----
    static quint16 NevChannelID(quint32 guid, VexaCache* cache);
    CNEUEVWAV* MakeNEUEVWAV(quint32 streamGuid);
    CNEUEVFLT* MakeNEUEVFLT(quint32 streamGuid);
    CDIGLABEL* MakeDIGLABEL(quint32 signalGuid);
    CNEUEVLBL* MakeNEUEVLBL(quint32 streamGuid);
    QList<CNsxExtHdr_2pt2*> MakeNsxExtHdrs(quint32 streamGuid, quint32 signalMask);
    QList<CNfxExtHdr_2pt2*> MakeNfxExtHdrs(quint32 streamGuid, quint32 signalMask);
    // The directory of the recording's base path (the trial descriptor's
    // file path), with its separator.
    QString FileDirPath();

    // ---- State shared with the recording loop ----
    RecFileWriter& Writer() { return *mWriter; }
    QStringList& Errors() { return mErrors; }
    void SetSelectedSignals(const QList<quint32>& guids) { mSelected = guids; }
    void SetSegment(int segment) { mSegment = segment; }
    quint32 FileFormat() const { return mFileFormat; }
    quint32 LatestDataTime() const { return mLatest; }
    // The writer asked for the recording to stop (the instrument clock was
    // reset).
    bool StopAsked() const { return mStopAsked; }

signals:
    void EDFMerge(QString basePath, int fileCount);

private:
    QString Comment();

    std::unique_ptr<RecFileWriter> mWriter;
    QStringList mErrors;
    quint32 mLatest = 0;
    QHash<VexaReader*, unsigned long long> mTimes;
    qint64 mElapsedMs = 0;
    quint8 mLargestPeriod = 0;
    quint32 mErrorFlags = 0;
    int mSegment = 0;
    quint32 mFileFormat = 0;
    QList<quint32> mSelected;
    bool mStopAsked = false;
};
