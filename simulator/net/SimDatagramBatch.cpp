/*
 * Packs packets into fixed 1,440-byte slots: Reserve() extends the current slot or opens the next,
 * and Clear() rewinds while keeping the memory.
 */
#include "SimDatagramBatch.h"

SimDatagramBatch::SimDatagramBatch(int maxDatagrams)
    : mBuf(size_t(maxDatagrams) * kCapacity), mLen(size_t(maxDatagrams), 0)
{
}

uint8_t* SimDatagramBatch::Reserve(int bytes)
{
    if (bytes <= 0 || bytes > kCapacity)
        return nullptr;
    if (mCur < 0 || mLen[size_t(mCur)] + bytes > kCapacity) {
        if (mCur + 1 >= int(mLen.size()))
            return nullptr;
        ++mCur;
        // Clear() leaves old lengths behind, so a slot is zeroed when it is opened.
        mLen[size_t(mCur)] = 0;
    }
    uint8_t* p = mBuf.data() + size_t(mCur) * kCapacity + mLen[size_t(mCur)];
    mLen[size_t(mCur)] += bytes;
    ++mPackets;
    return p;
}

int SimDatagramBatch::TotalBytes() const
{
    int n = 0;
    for (int i = 0; i <= mCur; ++i)
        n += mLen[size_t(i)];
    return n;
}

void SimDatagramBatch::Clear()
{
    mCur = -1;
    mPackets = 0;
}
