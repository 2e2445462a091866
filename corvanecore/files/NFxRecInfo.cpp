/*
 * Owns a float file's channel headers and frame buffer: Clear and the destructor free both, and a
 * new allocation replaces the buffer.
 */
#include "NFxRecInfo.h"

NFxRecInfo::~NFxRecInfo()
{
    NFxRecInfo::Clear();
}

void NFxRecInfo::Clear()
{
    NxxRecInfo::Clear();
    qDeleteAll(mExtHdrs);
    mExtHdrs.clear();
    delete[] mSampleGroup;
    mSampleGroup = nullptr;
}

void NFxRecInfo::AllocateSampleGroup()
{
    delete[] mSampleGroup;
    mSampleGroup = nullptr;
    const quint32 n = mFrameBytes / sizeof(float);
    if (n)
        mSampleGroup = new float[n]();
}
