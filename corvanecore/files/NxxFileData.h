// The offline converter's reader of NSx and NFx continuous files: the basic
// header, the channel headers and the index of data packets.
//
// Header fields are checked against the file's size and sane limits before
// they are used; data after the last whole packet (a recording cut short)
// is a truncated tail, reported by TruncatedTail(), not a refusal.
#pragma once

#include "NxxDataPacket.h"

#include <QtGlobal>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

struct NxxExtendedHeader
{
    char bytes[66];
};

class NxxFileData
{
public:
    int read(std::string path, bool headersOnly);
    int read(std::ifstream& in, bool headersOnly);
    int write() { return 0; }

    bool IsValidElectrode(quint32 i) const { return i < ChannelCount(); }
    quint32 GetNumberDataPackets() const { return quint32(mPackets.size()); }
    quint32 GetNumDataPackets() const { return quint32(mPackets.size()); }
    int GetTimeStamp(quint32 n) const;
    quint32 GetNumDataPoints(quint32 n) const;
    void GetDataPacketTimestamps(std::vector<quint32>& out) const;
    bool SetStreamPosition(quint32 n);
    int ReadNextpacketHeader(NxxDataPacketHeader& h);
    int ReadNextDataRecord(NxxDataPoint& p);
    int readNextDataPacket(std::ifstream& in, NxxDataPacket& p);

    std::string GetElectrodeLabel(quint32 i) const;
    std::string GetUnits(quint32 i) const;
    char GetFrontendIdentifier(quint32 i) const;
    char GetFrontendID(quint32 i) const;
    std::string GetFullElectrodeName(quint32 i) const;
    bool GetFrontEndInfo(quint32 i, quint8& connector, quint8& pin) const;
    bool GetPhysicalMinMax(quint32 i, short& min, short& max) const;
    bool GetDigitalMinMax(quint32 i, short& min, short& max) const;
    bool GetNFxMinMax(quint32 i, float& min, float& max) const;

    quint32 ChannelCount() const;
    quint32 Period() const;
    quint32 StartTicks() const;
    const char* BasicHeader() const { return mBasicHeader; }
    bool Is16Bit() const { return mIs16Bit; }
    bool TruncatedTail() const { return mTruncatedTail; }
    const std::vector<NxxDataPacket>& Packets() const { return mPackets; }
    const std::vector<NxxExtendedHeader>& ChannelHeaders() const { return mExtHeaders; }

    char mBasicHeader[314] = {};
    std::vector<NxxExtendedHeader> mExtHeaders;
    std::vector<NxxDataPacket> mPackets;
    bool mIs16Bit = true;
    quint32 mSamplesPerSecond = 0;
    double mSecondsPerSample = 0.0;
    quint64 mFileSize = 0;
    quint32 mPacketsRead = 0;
    std::string mName;
    // The stream's buffer, for the headers, the packet index and points
    // read one by one; it outlives the stream that uses it. The converter
    // reads its points in blocks larger than the buffer, which go straight
    // into its own memory.
    std::unique_ptr<char[]> mInBuffer;
    std::ifstream mIn;
    bool mTruncatedTail = false;
};
