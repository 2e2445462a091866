// The fixed-layout records of an NEV 2.2 event file: the start time of a
// file (SYSTEMTIME), the 32-byte extended headers written unchanged into the
// file, and the data packet's size. Every field sits at the byte offset the
// published layout gives it; the static_asserts pin them.
#pragma once

#include "VexaClock.h"

#include <QtGlobal>

#include <cstddef>

// Start date and time of a recording file: UTC wall-clock time, eight u16.
typedef struct _SYSTEMTIME
{
    quint16 wYear;
    quint16 wMonth;      // 1 to 12
    quint16 wDayOfWeek;  // Sunday 0
    quint16 wDay;
    quint16 wHour;
    quint16 wMinute;
    quint16 wSecond;
    quint16 wMilliseconds;
} SYSTEMTIME;

namespace NevFormat {
constexpr int BasicHeaderBytes = 336;
constexpr int ExtHeaderBytes = 32;
constexpr int PacketBytes = 112;
constexpr int TimeResolution = int(VexaClock::TicksPerSecond);
// Offsets of the basic header.
constexpr int OffHeaderBytes = 12;
constexpr int OffTimeOrigin = 28;
constexpr int OffApplication = 44;
constexpr int ApplicationBytes = 32;
constexpr int OffComment = 76;
constexpr int CommentBytes = 252;
constexpr int OffStartTicks = 328;
constexpr int OffExtHeaderCount = 332;
} // namespace NevFormat

#pragma pack(push, 1)

// One spike or stimulation channel's waveform description.
struct CNEUEVWAV
{
    char type[8];           // "NEUEVWAV"
    quint16 electrodeId;
    quint8 connector;       // front-end index + 1
    quint8 pin;             // pin index + 1
    quint16 digFactor;      // nV per bit
    quint16 energyThresh;
    qint16 highThresh;
    qint16 lowThresh;
    quint8 sortedUnits;
    quint8 bytesPerSample;  // 2
    float stimFactor;       // stimulation streams: bits-to-units factor
    quint8 reserved[6];
};

// The spike filter of one channel.
struct CNEUEVFLT
{
    char type[8];  // "NEUEVFLT"
    quint16 electrodeId;
    quint32 hpFreq;  // mHz
    quint32 hpOrder;
    quint16 hpType;
    quint32 lpFreq;  // mHz
    quint32 lpOrder;
    quint16 lpType;
    quint8 reserved[2];
};

// The label of one digital input signal of the NEV-legacy stream.
struct CDIGLABEL
{
    char type[8];    // "DIGLABEL"
    char label[16];  // at most 15 characters
    quint8 mode;     // 1
    quint16 electrodeId;
    quint8 reserved[5];
};

// The label of one physical source of the spike and stimulation streams.
struct CNEUEVLBL
{
    CNEUEVLBL(quint16 electrodeId, char* label);

    char type[8];  // "NEUEVLBL"
    quint16 electrodeId;
    char label[16];  // no terminator when 16 characters long
    quint8 reserved[6];
};

#pragma pack(pop)

static_assert(sizeof(SYSTEMTIME) == 16, "SYSTEMTIME");
static_assert(sizeof(CNEUEVWAV) == 32 && offsetof(CNEUEVWAV, digFactor) == 12 &&
                  offsetof(CNEUEVWAV, highThresh) == 16 && offsetof(CNEUEVWAV, sortedUnits) == 20 &&
                  offsetof(CNEUEVWAV, stimFactor) == 22,
              "CNEUEVWAV");
static_assert(sizeof(CNEUEVFLT) == 32 && offsetof(CNEUEVFLT, hpFreq) == 10 &&
                  offsetof(CNEUEVFLT, hpType) == 18 && offsetof(CNEUEVFLT, lpFreq) == 20 &&
                  offsetof(CNEUEVFLT, lpType) == 28,
              "CNEUEVFLT");
static_assert(sizeof(CDIGLABEL) == 32 && offsetof(CDIGLABEL, mode) == 24 &&
                  offsetof(CDIGLABEL, electrodeId) == 25,
              "CDIGLABEL");
static_assert(sizeof(CNEUEVLBL) == 32 && offsetof(CNEUEVLBL, label) == 10, "CNEUEVLBL");
