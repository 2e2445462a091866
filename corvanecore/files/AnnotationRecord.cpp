#include "AnnotationRecord.h"

#include "NevHelper.h"

#include <cstdio>
#include <cstring>

namespace {
// The text buffer of a first group; it doubles as groups need, up to
// TextBytes.
constexpr size_t kFirstTextBytes = 4096;
} // namespace

void AnnotationRecord::ResetRecord(quint32 time, quint32 segment)
{
    // Only the bytes a group used are ever written out, and every list
    // brings its own 0 byte: only the bytes the last group used are cleared.
    if (mText.empty())
        mText.assign(kFirstTextBytes, 0);
    else
        std::memset(mText.data(), 0, mTextLength);
    mSize = HeaderBytes;
    mTextLength = 0;
    mHeaderBytes = HeaderBytes;
    mTime = time;
    mSegment = segment;
}

bool AnnotationRecord::AppendToAnnotation(double onset, const char* text, float* duration)
{
    if (mText.empty() || !text)
        return false;
    char head[96];
    int headBytes;
    if (duration) {
        headBytes = std::snprintf(head, sizeof(head), "%+1.6f%c%1.6f%c", onset, 0x15, double(*duration), 0x14);
        headBytes = qBound(0, headBytes, int(sizeof(head)) - 1);
    } else {
        headBytes = NevHelper::FormatOnset(onset, head, sizeof(head) - 1);
        head[headBytes++] = 0x14;
    }
    // The list: its head, the text, 0x14 and its 0 byte.
    const size_t textBytes = std::strlen(text);
    const quint64 len = quint64(headBytes) + textBytes + 2;
    const quint64 needed = quint64(mTextLength) + len + 1;
    if (needed > TextBytes)
        return false;
    if (needed > mText.size())
        mText.resize(size_t(qMin<quint64>(TextBytes, qMax<quint64>(needed, 2 * quint64(mText.size())))), 0);
    char* at = mText.data() + mTextLength;
    std::memcpy(at, head, size_t(headBytes));
    std::memcpy(at + headBytes, text, textBytes);
    at[headBytes + textBytes] = 0x14;
    at[headBytes + textBytes + 1] = 0;
    mTextLength += quint32(len);
    mSize += quint32(len);
    if (mSize > mLargestSize)
        mLargestSize = mSize;
    return true;
}

bool AnnotationRecord::WriteAnnotationRecord(std::ofstream& out)
{
    if (!out.is_open())
        return false;
    const quint32 header[3] = {mTime, mSize, mSegment};
    out.write(reinterpret_cast<const char*>(header), sizeof(header));
    if (out.fail())
        return false;
    out.write(mText.data(), std::streamsize(mSize - HeaderBytes));
    ++mGroupsWritten;
    return !out.fail();
}
