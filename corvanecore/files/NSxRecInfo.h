// The record of one continuous file of 16-bit samples (.ns1 to .ns5): its channel headers in
// frame order and its frame buffer.
#pragma once

#include "NxxRecInfo.h"

class NSxRecInfo : public NxxRecInfo
{
public:
    NSxRecInfo() = default;
    ~NSxRecInfo() override;

    void Clear() override;
    void* SampleGroup() override { return mSampleGroup; }
    bool IsFloat() const override { return false; }
    int ExtHeaderCount() const override { return mExtHdrs.size(); }
    const void* ExtHeaderData(int i) const override { return mExtHdrs.at(i); }
    // Makes the frame buffer for mFrameBytes (none when 0).
    void AllocateSampleGroup();

    QList<CNsxExtHdr_2pt2*> mExtHdrs;
    qint16* mSampleGroup = nullptr;
};
