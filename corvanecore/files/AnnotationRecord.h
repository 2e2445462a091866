// One group of EDF+ annotations being built from NEV events: the group's
// first event time, its segment and its text of time-stamped annotation
// lists, written to an .ano file as a 12-byte header and the text. A group
// holds at most TextBytes of text; its buffer grows to what the group needs,
// so the usual groups of a few dozen bytes never touch a megabyte.
#pragma once

#include <QtGlobal>

#include <fstream>
#include <vector>

class AnnotationRecord
{
public:
    static constexpr quint32 TextBytes = 1048576;
    static constexpr quint32 HeaderBytes = 12;

    void ResetRecord(quint32 time, quint32 segment);
    // False, changing nothing, when the list no longer fits in the text.
    bool AppendToAnnotation(double onsetSeconds, const char* text, float* duration);
    bool WriteAnnotationRecord(std::ofstream& out);
    bool HasText() const { return mTextLength > 0; }

    quint32 mTime = 0;
    quint32 mSize = HeaderBytes;
    quint32 mSegment = 0;
    std::vector<char> mText;  // zero past the text; empty before the first group
    quint32 mLargestSize = 0;
    quint32 mTextLength = 0;
    quint32 mHeaderBytes = HeaderBytes;
    quint32 mGroupsWritten = 0;
};
