// The record of a recording's EDF+ file group: its streams and readers, the
// EDF+ writer, the current file of the segment and the times that date and
// number the segment's files (a new file follows each unpause).
#pragma once

#include "RecInfo.h"

#include <QDateTime>
#include <QFileInfo>
#include <QVector>

class EDFPlusEntity;
struct EdfSignals;

class EdfRecInfo : public RecInfo
{
public:
    EdfRecInfo() = default;
    virtual ~EdfRecInfo();

    bool FilesExists() override;
    bool FlushFiles() override;
    void Clear() override;
    virtual qint16* SampleGroup() { return mSampleGroup; }
    virtual void ClearRecordingInfo();
    // Path of the segment's file of that index: base, segment suffix,
    // "_<index>" after the first file, ".edf".
    QString FilePath(quint32 index) const;
    // The current file's.
    void SetFileEDF();
    bool IsOpen() const;

    EDFPlusEntity* mEntity = nullptr;
    QFileInfo mFileInfo;
    QFile* mFile = nullptr;
    quint32 mFilledCnt = 0;
    QVector<quint8> mFilled;
    QVector<quint32> mStreamOffset;
    QVector<quint32> mStreamBytes;
    quint32 mFrameBytes = 0;
    quint32 mLastSampleTime = 0;
    QVector<quint32> mSigMasks;
    QVector<EdfSignals*> mSignals;
    quint32 mOriginTime = 0;
    quint32 mNextRecordTime = 0;
    quint32 mFileStartTime = 0;
    QVector<quint32> mFileStartTimes;
    qint16* mSampleGroup = nullptr;
    quint32 mFileIndex = 0;
    QDateTime mStartDateTime;
    QString mBasePath;
    QString mSegSuffix;

protected:
    void CloseFile();
};
