// The record of one continuous file of float samples (.nf1 to .nf7): its channel headers in
// frame order and its frame buffer.
#pragma once

#include "NxxRecInfo.h"

class NFxRecInfo : public NxxRecInfo
{
public:
    NFxRecInfo() = default;
    ~NFxRecInfo() override;

    void Clear() override;
    void* SampleGroup() override { return mSampleGroup; }
    bool IsFloat() const override { return true; }
    int ExtHeaderCount() const override { return mExtHdrs.size(); }
    const void* ExtHeaderData(int i) const override { return mExtHdrs.at(i); }
    // Makes the frame buffer for mFrameBytes (none when 0).
    void AllocateSampleGroup();

    QList<CNfxExtHdr_2pt2*> mExtHdrs;
    float* mSampleGroup = nullptr;
};
