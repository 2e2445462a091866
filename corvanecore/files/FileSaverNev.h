// The suite's one file saver: the recording thread's file side. It writes
// each segment of a recording as an NEV event file, up to five NSx and
// seven NFx continuous files and EDF+ files, and pauses, resumes, trims and
// closes them in step (the work is done by its RecFileWriter).
//
// The operations below are the file saver's virtual operations; the base's
// recording loop calls them in the order the recording's life gives. The
// writer works on the base's own fields (error list, latest-data time,
// per-reader times, segment number, file format, selected signals, recorded
// time, missing-sample rows) and reports reads and stops to the base.
#pragma once

#include "FileSaver.h"
#include "RecFileWriter.h"

#include <memory>
#include <mutex>

class FileSaverNev : public FileSaver
{
    Q_OBJECT
public:
    static constexpr float NFX_MIN_VALUE = -32768.0f;
    static constexpr float NFX_MAX_VALUE = 32767.0f;
    static constexpr float NSX_MIN_DIGITAL = -32768.0f;
    static constexpr float NSX_MAX_DIGITAL = 32767.0f;

    // Throws CorvaneException for a null cache or when the property block
    // cannot be made. Repairs the files that recordings of programs no
    // longer running left open (OpenRecordingJournal, LeftOpenRecording).
    FileSaverNev(VexaCache* cache, quint16 trialId, QString uuid, QString label,
                 Corvane::MemLocation location, QObject* parent = nullptr);
    ~FileSaverNev() override;

    // The recordings that the construction found interrupted and repaired;
    // given once, empty after that (or for none).
    QList<LeftOpenRecording::Report> TakeInterrupted();

    bool InitProps();

    // ---- The saver's virtual operations ----
    QString RecordingLabel() override;
    QStringList CurFileNames() override;
    void ClearState() override;
    bool ValidateSettings() override;
    bool Initialize() override;
    quint32 EarliestStart(quint32 asked) override;
    int StartFiles(quint32* time, bool* ok) override;
    int HandleStreamData(bool paused) override;
    int HandlePauseRequest(quint32* time, bool* ok) override;
    int HandleUnpauseRequest(quint32* time, bool* ok) override;
    // Does nothing: 0.
    int HandleConfigChange() override;
    // 1 when every open file was flushed, else 0.
    int FlushFiles() override;
    int CloseFiles(quint32* time, bool* ok) override;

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
    quint32 FileFormat() const { return mFileFormat; }
    quint32 LatestDataTime() const { return mLatestDataTime; }

private:
    QString Comment();

    std::unique_ptr<RecFileWriter> mWriter;
    QList<LeftOpenRecording::Report> mInterrupted;
    std::mutex mInterruptedMutex;
    // The writer's error-flag word (4: the files of a start already exist).
    quint32 mErrorFlags = 0;
};
