#include "AnnotationRecord.h"

#include "NevHelper.h"

#include <cstdio>
#include <cstring>

void AnnotationRecord::ResetRecord(quint32 time, quint32 segment)
{
    // Only the bytes a group used are ever written out, and every list
    // brings its own 0 byte: the megabyte is not cleared up front (that
    // would touch every page of it for groups of a few dozen bytes), and
    // afterwards only the bytes the last group used are.
    if (!mText)
        mText.reset(new char[TextBytes]);
    else
        std::memset(mText.get(), 0, mTextLength);
    mSize = HeaderBytes;
    mTextLength = 0;
    mHeaderBytes = HeaderBytes;
    mTime = time;
    mSegment = segment;
}

bool AnnotationRecord::AppendToAnnotation(double onset, const char* text, float* duration)
{
    if (!mText || !text)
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
    if (quint64(mTextLength) + len + 1 > TextBytes)
        return false;
    char* at = mText.get() + mTextLength;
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
    out.write(mText.get(), std::streamsize(mSize - HeaderBytes));
    ++mGroupsWritten;
    return !out.fail();
}
