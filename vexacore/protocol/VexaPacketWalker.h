// Walks packets laid back to back in a buffer of known length (a datagram, a
// TCP read, a request buffer), stepping by each packet's size byte x 4. It
// never reads past the buffer: a packet shorter than the least size asked for
// (a size byte of 0 included, which would never advance) or one that runs
// past the end stops the walk with a status that says which, so the caller
// can log it in its own words.
#pragma once

#include "VexaPacket.h"

class VexaPacketWalker
{
public:
    enum Status
    {
        Ok,       // the last Next() gave a whole packet
        End,      // the buffer is used up exactly
        BadSize,  // a packet smaller than the least size
        Partial   // a packet that runs past the buffer's end
    };

    // minBytes is the least packet size accepted; below a whole header it is
    // raised to one.
    VexaPacketWalker(const void* buffer, int length, int minBytes = kVexaHeaderBytes);

    // The next whole packet, or null at the end or at a bad packet (after
    // which the walk stays stopped).
    const VexaPacket* Next();

    Status LastStatus() const { return mStatus; }
    // Offset and size (size byte x 4) of the packet Next() last looked at.
    int Offset() const { return mOffset; }
    int PacketBytes() const { return mPacketBytes; }
    // Whole packets given so far.
    int Count() const { return mCount; }
    int Length() const { return mLength; }

private:
    const quint8* mBuffer;
    int mLength;
    int mMinBytes;
    int mNext = 0;
    int mOffset = 0;
    int mPacketBytes = 0;
    int mCount = 0;
    Status mStatus = Ok;
};
