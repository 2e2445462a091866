/*
 * Releases, resets and names what one EDF+ file group holds. There are two depths of reset:
 * ClearRecordingInfo closes the file and zeroes the fill state but keeps streams, signals and
 * buffers, while Clear runs it first and then frees those too.
 */
#include "EdfRecInfo.h"

#include "EDFPlusEntity.h"
#include "EdfSignals.h"

#include <QFile>

EdfRecInfo::~EdfRecInfo()
{
    EdfRecInfo::Clear();
}

bool EdfRecInfo::FilesExists()
{
    return !mFileInfo.filePath().isEmpty() && QFileInfo::exists(mFileInfo.absoluteFilePath());
}

bool EdfRecInfo::FlushFiles()
{
    if (!mFile || !mFile->isOpen())
        return true;
    return mFile->flush();
}

bool EdfRecInfo::IsOpen() const
{
    return mFile && mFile->isOpen();
}

void EdfRecInfo::CloseFile()
{
    if (mFile) {
        if (mFile->isOpen())
            mFile->close();
        delete mFile;
        mFile = nullptr;
    }
}

void EdfRecInfo::ClearRecordingInfo()
{
    CloseFile();
    mFileInfo = QFileInfo();
    // Zeroes the entries and keeps the vector's size; Clear empties it.
    mFilled.fill(0);
    mFilledCnt = 0;
    mLastSampleTime = 0;
}

void EdfRecInfo::Clear()
{
    EdfRecInfo::ClearRecordingInfo();
    RecInfo::Clear();
    mFilled.clear();
    mStreamOffset.clear();
    mStreamBytes.clear();
    mSigMasks.clear();
    delete[] mSampleGroup;
    mSampleGroup = nullptr;
    mFrameBytes = 0;
    delete mEntity;
    mEntity = nullptr;
    qDeleteAll(mSignals);
    mSignals.clear();
    mFileStartTimes.clear();
}

QString EdfRecInfo::FilePath(quint32 index) const
{
    // One arg() call fills all four places, so a "%1" inside the base path stays as it is.
    return QString("%1%2%3%4").arg(mBasePath, mSegSuffix, index > 0 ? QString("_%1").arg(index) : QString(), ".edf");
}

void EdfRecInfo::SetFileEDF()
{
    mFileInfo = QFileInfo(FilePath(mFileIndex));
}
