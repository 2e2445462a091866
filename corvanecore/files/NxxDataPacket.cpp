/*
 * Reads one packet from a stream's current position: nine header bytes, then either a raw buffer
 * per point or, for headers only, a seek over the points. The point count is first cut to the
 * whole frames that fit the caller's byte limit, and samples stay raw until the getter of the
 * matching width copies one out.
 */
#include "NxxDataPacket.h"

#include "NevHelper.h"

#include <climits>
#include <cstring>

NxxDataPoint::NxxDataPoint(int channels, bool is16bit)
    : mChannels(qMax(0, channels)), mIs16Bit(is16bit), mElementSize(is16bit ? 2 : 4),
      mBuffer(size_t(qMax(0, channels)) * (is16bit ? 2 : 4))
{
}

int NxxDataPoint::read(std::ifstream& in)
{
    return NevHelper::readFromStream(in, mBuffer.data(), Bytes());
}

bool NxxDataPoint::GetFloatValue(quint32 i, float& value) const
{
    if (mIs16Bit || i >= quint32(mChannels))
        return false;
    std::memcpy(&value, mBuffer.data() + size_t(i) * 4, 4);
    return true;
}

bool NxxDataPoint::GetInt16Value(quint32 i, short& value) const
{
    if (!mIs16Bit || i >= quint32(mChannels))
        return false;
    std::memcpy(&value, mBuffer.data() + size_t(i) * 2, 2);
    return true;
}

NxxDataPacket::NxxDataPacket(int channels, bool is16bit, bool headersOnly)
    : mHeadersOnly(headersOnly), mIs16Bit(is16bit), mChannels(qMax(0, channels))
{
}

int NxxDataPacket::read(std::ifstream& in, quint64 maxBytes)
{
    if (NevHelper::readFromStream(in, reinterpret_cast<char*>(&mHeader), 9) < 0)
        return -15;
    const quint64 frame = quint64(mChannels) * (mIs16Bit ? 2 : 4);
    quint64 points = mHeader.points;
    const quint64 room = maxBytes > 9 ? maxBytes - 9 : 0;
    // Four 16-bit channels make a frame of 8 bytes: with maxBytes 100 the room is 91, so 11 points
    // stay and 88 bytes follow the header. Testing frame first avoids dividing by zero without
    // channels.
    if (frame && points * frame > room) {
        // A recording cut short: keep the whole points that are there.
        points = room / frame;
        mHeader.points = quint32(points);
        mTruncated = true;
    }
    const quint64 bytes = points * frame;
    if (mHeadersOnly) {
        // Seeking beyond the end need not fail on a file stream, so the cut above is what notices
        // a short file.
        in.seekg(std::streamoff(bytes), std::ios::cur);
        if (in.fail())
            return -16;
    } else {
        mPoints.clear();
        mPoints.reserve(size_t(points));
        for (quint64 j = 0; j < points; ++j) {
            NxxDataPoint p(mChannels, mIs16Bit);
            if (p.read(in) < 0)
                return -16;
            mPoints.push_back(std::move(p));
        }
    }
    mBytesRead = 9 + bytes;
    // The result saturates at INT_MAX; mBytesRead keeps the full count.
    return int(qMin<quint64>(mBytesRead, quint64(INT_MAX)));
}
