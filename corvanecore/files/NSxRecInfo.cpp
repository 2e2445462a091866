/*
 * Owns a 16-bit file's channel headers and zeroed frame buffer, freed together by Clear; 64 frame
 * bytes give 32 samples.
 */
#include "NSxRecInfo.h"

NSxRecInfo::~NSxRecInfo()
{
    NSxRecInfo::Clear();
}

void NSxRecInfo::Clear()
{
    NxxRecInfo::Clear();
    qDeleteAll(mExtHdrs);
    mExtHdrs.clear();
    delete[] mSampleGroup;
    mSampleGroup = nullptr;
}

void NSxRecInfo::AllocateSampleGroup()
{
    delete[] mSampleGroup;
    mSampleGroup = nullptr;
    const quint32 n = mFrameBytes / sizeof(qint16);
    if (n)
        mSampleGroup = new qint16[n]();
}
