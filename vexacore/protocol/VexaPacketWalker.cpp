#include "VexaPacketWalker.h"

#include <algorithm>

VexaPacketWalker::VexaPacketWalker(const void* buffer, int length, int minBytes)
    : mBuffer(static_cast<const quint8*>(buffer))
    , mLength(buffer ? std::max(length, 0) : 0)
    , mMinBytes(std::max(minBytes, kVexaHeaderBytes))
{
}

const VexaPacket* VexaPacketWalker::Next()
{
    if (mStatus != Ok)
        return nullptr;
    if (mNext >= mLength) {
        mStatus = End;
        return nullptr;
    }
    mOffset = mNext;
    // The size byte is byte 0, which lies inside the buffer here.
    mPacketBytes = mBuffer[mOffset] * kVexaWordBytes;
    if (mPacketBytes < mMinBytes) {
        mStatus = BadSize;
        return nullptr;
    }
    if (mPacketBytes > mLength - mOffset) {
        mStatus = Partial;
        return nullptr;
    }
    mNext = mOffset + mPacketBytes;
    ++mCount;
    return reinterpret_cast<const VexaPacket*>(mBuffer + mOffset);
}
