// The offline converter of NEV and NSx/NFx recordings into EDF+ files. For
// now it holds only its empty state: the file saver builds one when asked
// for a conversion and converts nothing yet.
#pragma once

#include <QStringList>

class EDFPlusEntity;

class NevNxxConvert
{
public:
    // No source files, no destination, no EDF+ writer, no status callback,
    // the failed flag clear.
    NevNxxConvert();
    ~NevNxxConvert();
    NevNxxConvert(const NevNxxConvert&) = delete;
    NevNxxConvert& operator=(const NevNxxConvert&) = delete;

    QStringList SourceFiles() const { return mSourceFiles; }
    QString Destination() const { return mDestination; }
    bool Failed() const { return mFailed; }
    bool HasEdfWriter() const { return mEdfWriter != nullptr; }
    bool HasStatusCallback() const { return mStatusCallback != nullptr; }

private:
    QStringList mSourceFiles;
    QString mDestination;
    EDFPlusEntity* mEdfWriter = nullptr;
    void (*mStatusCallback)(int percent, void* context) = nullptr;
    bool mFailed = false;
};
