// The offline converter's view of NSx/NFx data packets: the 9 header bytes,
// one data point (a frame of every channel, 16-bit or float) and a packet
// with its points (or its header alone).
#pragma once

#include <QtGlobal>

#include <fstream>
#include <vector>

#pragma pack(push, 1)
struct NxxDataPacketHeader
{
    quint8 header;
    quint32 timestamp;
    quint32 points;
};
#pragma pack(pop)
static_assert(sizeof(NxxDataPacketHeader) == 9, "NxxDataPacketHeader");

class NxxDataPoint
{
public:
    NxxDataPoint(int channels, bool is16bit);
    int read(std::ifstream& in);
    int write() { return 0; }
    bool GetFloatValue(quint32 i, float& value) const;
    bool GetInt16Value(quint32 i, short& value) const;
    int Bytes() const { return mChannels * mElementSize; }

    int mChannels;
    bool mIs16Bit;
    int mElementSize;
    std::vector<char> mBuffer;
};

class NxxDataPacket
{
public:
    NxxDataPacket(int channels, bool is16bit, bool headersOnly);
    // The bytes consumed, or -15 (header) / -16 (points) when unreadable.
    // maxBytes bounds what the packet may claim: points beyond it are a
    // truncated tail, counted down to the whole points present.
    int read(std::ifstream& in, quint64 maxBytes = ~quint64(0));
    int write() { return 0; }
    quint32 GetNumDataPoints() const { return mHeader.points; }

    NxxDataPacketHeader mHeader{};
    std::vector<NxxDataPoint> mPoints;
    quint64 mBytesRead = 0;
    quint64 mFilePos = 0;
    bool mHeadersOnly;
    bool mIs16Bit;
    int mChannels;
    bool mTruncated = false;
};
