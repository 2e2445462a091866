// The fixed-layout records of the NSx 2.2 continuous files (16-bit samples)
// and of the NFx files (float samples, same layout, own type ids): the
// 66-byte channel headers and the in-memory record of one data packet.
#pragma once

#include "VexaClock.h"

#include <QtGlobal>

#include <cstddef>

namespace NxxFormat {
constexpr int BasicHeaderBytes = 314;
constexpr int ExtHeaderBytes = 66;
constexpr int PacketHeaderBytes = 9;
constexpr int TimeResolution = int(VexaClock::TicksPerSecond);
constexpr int OffHeaderBytes = 10;
constexpr int OffLabel = 14;
constexpr int LabelBytes = 16;
constexpr int OffComment = 30;
constexpr int CommentBytes = 252;
constexpr int OffStartTicks = 282;
constexpr int OffPeriod = 286;
constexpr int OffResolution = 290;
constexpr int OffTimeOrigin = 294;
constexpr int OffChannelCount = 310;
// Point count of a packet: its header's bytes 5 to 8.
constexpr int OffPointCount = 5;
} // namespace NxxFormat

#pragma pack(push, 1)

// Channel header of an NSx file ("CC").
struct CNsxExtHdr_2pt2
{
    char type[2];  // "CC"
    quint16 electrodeId;
    char label[16];  // at most 15 characters
    quint8 connector;  // front-end index, 0-based
    quint8 pin;        // signal index + 1
    qint16 minDigital;
    qint16 maxDigital;
    qint16 minAnalog;
    qint16 maxAnalog;
    char units[16];
    quint32 hpFreq;  // mHz
    quint32 hpOrder;
    quint16 hpType;
    quint32 lpFreq;
    quint32 lpOrder;
    quint16 lpType;
};

// Channel header of an NFx file ("FC").
struct CNfxExtHdr_2pt2
{
    char type[2];  // "FC"
    quint16 electrodeId;
    char label[16];
    quint8 connector;
    quint8 pin;
    float minAnalog;
    float maxAnalog;
    char units[16];
    quint32 hpFreq;
    quint32 hpOrder;
    quint16 hpType;
    quint32 lpFreq;
    quint32 lpOrder;
    quint16 lpType;
};

// The 9 header bytes of a data packet.
struct CNxxPktHeader
{
    quint8 header;     // 1
    quint32 timestamp; // first point's time - file start
    quint32 points;
};

// One data packet begun in the current file: where its header is, and the
// header as it will be patched (the point count grows with every frame).
struct CNxxPkt_2pt2
{
    quint64 filePos;
    CNxxPktHeader hdr;
};

#pragma pack(pop)

static_assert(sizeof(CNsxExtHdr_2pt2) == 66 && offsetof(CNsxExtHdr_2pt2, connector) == 20 &&
                  offsetof(CNsxExtHdr_2pt2, minDigital) == 22 &&
                  offsetof(CNsxExtHdr_2pt2, units) == 30 && offsetof(CNsxExtHdr_2pt2, hpFreq) == 46 &&
                  offsetof(CNsxExtHdr_2pt2, hpType) == 54 && offsetof(CNsxExtHdr_2pt2, lpFreq) == 56 &&
                  offsetof(CNsxExtHdr_2pt2, lpType) == 64,
              "CNsxExtHdr_2pt2");
static_assert(sizeof(CNfxExtHdr_2pt2) == 66 && offsetof(CNfxExtHdr_2pt2, minAnalog) == 22 &&
                  offsetof(CNfxExtHdr_2pt2, maxAnalog) == 26 && offsetof(CNfxExtHdr_2pt2, units) == 30,
              "CNfxExtHdr_2pt2");
static_assert(sizeof(CNxxPktHeader) == 9 && sizeof(CNxxPkt_2pt2) == 17, "CNxxPkt_2pt2");
