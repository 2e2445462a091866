/*
 * Loads an NSx or NFx file by checking the basic header against the file's size, then collecting
 * the channel headers and walking the packets to the end. The channel headers' type decides the
 * sample width, which fixes the frame size for the whole walk. A cut tail is flagged in
 * mTruncatedTail and still counts as success, while unreadable or inconsistent headers give
 * negative codes. Afterwards the getters decode channel header bytes on demand, and the stream can
 * be placed at a loaded packet to read it again piece by piece.
 */
#include "NxxFileData.h"

#include "NevHelper.h"

#include <cstdio>
#include <cstring>

namespace {
constexpr quint32 kBasicBytes = 314;
constexpr quint32 kExtBytes = 66;

// Copies the value out because header fields sit at unaligned offsets, such as 282 for a quint32.
// The caller keeps at + sizeof(T) within the buffer.
template <typename T> T Get(const char* p, int at)
{
    T v;
    std::memcpy(&v, p + at, sizeof(T));
    return v;
}
} // namespace

quint32 NxxFileData::ChannelCount() const { return quint32(mExtHeaders.size()); }
quint32 NxxFileData::Period() const { return Get<quint32>(mBasicHeader, 286); }
quint32 NxxFileData::StartTicks() const { return Get<quint32>(mBasicHeader, 282); }

int NxxFileData::read(std::string path, bool headersOnly)
{
    mName = path;
    if (mIn.is_open())
        mIn.close();
    mIn.clear();
    constexpr size_t kBuffer = 64 << 10;
    if (!mInBuffer) {
        mInBuffer.reset(new char[kBuffer]);
        // The buffer is handed over before open, since a library may ignore it later, and only
        // once: the stream goes on using it for every file opened after.
        mIn.rdbuf()->pubsetbuf(mInBuffer.get(), std::streamsize(kBuffer));
    }
    mIn.open(path, std::ios::in | std::ios::binary);
    if (!mIn.is_open())
        return -25;
    mFileSize = NevHelper::GetFileSize(path);
    return read(mIn, headersOnly);
}

int NxxFileData::read(std::ifstream& in, bool headersOnly)
{
    if (!in.is_open())
        return -14;
    mExtHeaders.clear();
    mPackets.clear();
    mTruncatedTail = false;
    in.clear();
    in.seekg(0, std::ios::end);
    const std::streamoff end = in.tellg();
    if (end < 0)
        return -15;
    mFileSize = quint64(end);
    in.seekg(0, std::ios::beg);
    quint64 bytesRead = 0;
    if (NevHelper::readFromStream(in, mBasicHeader, int(kBasicBytes)) < 0)
        return -15;
    bytesRead = kBasicBytes;
    // Counts, sizes and the period must agree with themselves and the file
    // before anything is read or divided on their word.
    const quint64 channels = Get<quint32>(mBasicHeader, 310);
    const quint64 headerBytes = Get<quint32>(mBasicHeader, 10);
    const quint32 period = Period();
    const quint32 resolution = Get<quint32>(mBasicHeader, 290);
    // Two channels, for example, require headerBytes to be exactly 314 + 132 = 446. A period above
    // the resolution is refused because the integer division below would give a rate of 0.
    if (channels == 0 || headerBytes != kBasicBytes + kExtBytes * channels ||
        headerBytes > mFileSize || period == 0 || resolution == 0 || period > resolution)
        return -15;
    for (quint64 i = 0; i < channels; ++i) {
        NxxExtendedHeader h;
        if (NevHelper::readFromStream(in, h.bytes, int(kExtBytes)) < 0)
            return -15;
        if ((h.bytes[0] != 'C' && h.bytes[0] != 'F') || h.bytes[1] != 'C')
            return -23;
        // Mixed types are refused because one mIs16Bit, and so one frame size, serves every
        // packet.
        if (!mExtHeaders.empty() && h.bytes[0] != mExtHeaders.front().bytes[0])
            return -24;
        mIs16Bit = h.bytes[0] == 'C';
        mExtHeaders.push_back(h);
        bytesRead += kExtBytes;
    }
    // A resolution of 30000 with a period of 15 gives 2000 samples per second and 0.0005 seconds
    // per sample.
    mSamplesPerSecond = resolution / period;
    mSecondsPerSample = 1.0 / double(mSamplesPerSecond);
    while (bytesRead < mFileSize) {
        const quint64 left = mFileSize - bytesRead;
        if (left < 9) {
            mTruncatedTail = true;
            break;
        }
        // A later packet must be whole: after the last counted points of a
        // recording cut short come frames, not packets.
        NxxDataPacketHeader peek;
        if (NevHelper::readFromStream(in, reinterpret_cast<char*>(&peek), 9) < 0)
            return -16;
        const quint64 frame = channels * (mIs16Bit ? 2 : 4);
        // The first packet is exempt from the size test, so a recording cut short within it still
        // loads, its count reduced by the packet's own read.
        if (peek.header != 1 || (!mPackets.empty() && quint64(peek.points) * frame > left - 9)) {
            mTruncatedTail = true;
            break;
        }
        // The peek consumed the header, which the packet reads again itself.
        in.seekg(-9, std::ios::cur);
        NxxDataPacket p(int(channels), mIs16Bit, headersOnly);
        p.mFilePos = bytesRead;
        const int r = p.read(in, left);
        if (r < 0)
            return -16;
        bytesRead += p.mBytesRead;
        if (p.mTruncated)
            mTruncatedTail = true;
        mPackets.push_back(std::move(p));
        if (mTruncatedTail)
            break;
    }
    return 0;
}

int NxxFileData::GetTimeStamp(quint32 n) const
{
    // An index past the last packet yields -1 here and 0xFFFFFFFF from GetNumDataPoints.
    return n < mPackets.size() ? int(mPackets[n].mHeader.timestamp) : -1;
}

quint32 NxxFileData::GetNumDataPoints(quint32 n) const
{
    return n < mPackets.size() ? mPackets[n].mHeader.points : 0xFFFFFFFFu;
}

void NxxFileData::GetDataPacketTimestamps(std::vector<quint32>& out) const
{
    out.clear();
    for (const NxxDataPacket& p : mPackets)
        out.push_back(quint32(p.mHeader.timestamp));
}

bool NxxFileData::SetStreamPosition(quint32 n)
{
    if (!mIn.is_open() || n >= mPackets.size())
        return false;
    // A read that ran into the end leaves failure bits that would make the seek fail, so they are
    // cleared first. The position is the packet's header: ReadNextpacketHeader has to come before
    // ReadNextDataRecord, or header bytes would be taken as samples.
    mIn.clear();
    mIn.seekg(std::streamoff(mPackets[n].mFilePos), std::ios::beg);
    return !mIn.fail();
}

int NxxFileData::ReadNextpacketHeader(NxxDataPacketHeader& h)
{
    return NevHelper::readFromStream(mIn, reinterpret_cast<char*>(&h), 9);
}

int NxxFileData::ReadNextDataRecord(NxxDataPoint& p)
{
    return p.read(mIn);
}

int NxxFileData::readNextDataPacket(std::ifstream& in, NxxDataPacket& p)
{
    const int r = p.read(in);
    // Only packets read successfully are counted.
    if (r >= 0)
        ++mPacketsRead;
    return r;
}

std::string NxxFileData::GetElectrodeLabel(quint32 i) const
{
    if (!IsValidElectrode(i))
        return "INVALID";
    // The 16-byte limit covers a label without a terminator; going through c_str drops the zero
    // padding after a shorter one.
    const std::string l = std::string(mExtHeaders[i].bytes + 4, 16).c_str();
    // Matching is case-sensitive and the first hit wins, so a label holding both "lfp" and "raw"
    // becomes "LFP". A label that matches nothing is returned as stored.
    if (l.find("lfp") != std::string::npos)
        return "LFP";
    if (l.find("raw") != std::string::npos)
        return "Raw Signal";
    if (l.find("hi-res") != std::string::npos)
        return "HiRes";
    if (l.find("freq") != std::string::npos)
        return "HiFreq";
    if (l.find("analog") != std::string::npos)
        return "Analog";
    return l;
}

std::string NxxFileData::GetUnits(quint32 i) const
{
    if (!IsValidElectrode(i))
        return "INVALID";
    return std::string(mExtHeaders[i].bytes + 30, 16).c_str();
}

char NxxFileData::GetFrontendIdentifier(quint32 i) const
{
    // Four consecutive connector values share a letter, and GetFrontendID numbers them 1 to 4:
    // connector 6 gives 'B' here (6 >> 2 = 1) and '3' there (6 & 3 = 2).
    return IsValidElectrode(i) ? char('A' + (quint8(mExtHeaders[i].bytes[20]) >> 2)) : 'X';
}

char NxxFileData::GetFrontendID(quint32 i) const
{
    return IsValidElectrode(i) ? char('1' + (quint8(mExtHeaders[i].bytes[20]) & 3)) : 'X';
}

std::string NxxFileData::GetFullElectrodeName(quint32 i) const
{
    if (!IsValidElectrode(i))
        return "INVALID";
    char tmp[96];
    std::snprintf(tmp, sizeof(tmp), "%c %c %d %s", GetFrontendIdentifier(i), GetFrontendID(i),
                  int(quint8(mExtHeaders[i].bytes[21])), GetElectrodeLabel(i).c_str());
    return tmp;
}

bool NxxFileData::GetFrontEndInfo(quint32 i, quint8& connector, quint8& pin) const
{
    if (!IsValidElectrode(i))
        return false;
    connector = quint8(mExtHeaders[i].bytes[20]);
    pin = quint8(mExtHeaders[i].bytes[21]);
    return true;
}

bool NxxFileData::GetPhysicalMinMax(quint32 i, short& min, short& max) const
{
    if (!IsValidElectrode(i))
        return false;
    min = Get<short>(mExtHeaders[i].bytes, 26);
    max = Get<short>(mExtHeaders[i].bytes, 28);
    return true;
}

bool NxxFileData::GetDigitalMinMax(quint32 i, short& min, short& max) const
{
    if (!IsValidElectrode(i))
        return false;
    min = Get<short>(mExtHeaders[i].bytes, 22);
    max = Get<short>(mExtHeaders[i].bytes, 24);
    return true;
}

bool NxxFileData::GetNFxMinMax(quint32 i, float& min, float& max) const
{
    if (!IsValidElectrode(i))
        return false;
    // These floats fill bytes 22 to 29, where a "CC" header keeps its four 16-bit limits, so the
    // values mean something only for "FC" headers.
    min = Get<float>(mExtHeaders[i].bytes, 22);
    max = Get<float>(mExtHeaders[i].bytes, 26);
    return true;
}
