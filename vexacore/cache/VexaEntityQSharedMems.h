// The segment objects of one processor in this process: [0] the processor
// catalog's segment, [1 + m] module m's. Deleting the table detaches and
// deletes every segment it holds.
#pragma once

class QSharedMemory;

class VexaEntityQSharedMems
{
public:
    static constexpr int Size = 256;

    VexaEntityQSharedMems();
    ~VexaEntityQSharedMems();
    VexaEntityQSharedMems(const VexaEntityQSharedMems&) = delete;
    VexaEntityQSharedMems& operator=(const VexaEntityQSharedMems&) = delete;

    QSharedMemory*& operator[](int i) { return mSegments[i]; }
    QSharedMemory* operator[](int i) const { return mSegments[i]; }
    QSharedMemory*& Proc() { return mSegments[0]; }
    QSharedMemory*& Module(int m) { return mSegments[1 + m]; }

private:
    QSharedMemory* mSegments[Size];
};
