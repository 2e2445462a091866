#include "AnnotationRecord.h"

#include <cstdio>
#include <cstring>
#include <string>

void AnnotationRecord::ResetRecord(quint32 time, quint32 segment)
{
    // Zeroed once; afterwards only the bytes the last group used, so that a
    // group per record does not clear a megabyte each time.
    if (!mText)
        mText.reset(new char[TextBytes]());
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
    if (duration)
        std::snprintf(head, sizeof(head), "%+1.6f%c%1.6f%c", onset, 0x15, double(*duration), 0x14);
    else
        std::snprintf(head, sizeof(head), "%+1.6f%c", onset, 0x14);
    std::string tal = std::string(head) + text;
    tal.push_back(char(0x14));
    const quint64 len = tal.size() + 1;  // with its 0 byte
    if (quint64(mTextLength) + len + 1 > TextBytes)
        return false;
    std::memcpy(mText.get() + mTextLength, tal.c_str(), size_t(len));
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
