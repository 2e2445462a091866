// The master catalog: one shared-memory segment per run of the cache
// server. It carries the change counters that every process watches, the
// server's run state and heartbeat, each processor's clock, heartbeat and
// run state, and the five rings of config packets by origin. The server
// writes it; every other process attaches read-only.
//
// The struct is the segment's layout (little-endian, offsets pinned below);
// the five 120-byte ring entries and then the rings follow the fixed part.
#pragma once

#include "VexaWriter.h"

#include <QString>
#include <QtGlobal>

#include <cstddef>

// The heartbeat (u64 at 2076) sits on a 4-byte boundary.
#pragma pack(push, 4)

struct VexaMasterCatalog
{
    // The rings by origin.
    enum Ring
    {
        RingInstrumentConfig = 0,  // instrument config packets that are no acknowledgements
        RingInstrumentAcks = 1,
        RingAppRequests = 2,
        RingAppAcks = 3,
        RingUnknownModule = 4,  // instrument packets for a module without catalog
        RingCount = 5
    };
    // Server run states (byte 2060).
    enum ServerRunState : quint8
    {
        ServerCreated = 1,  // also after the network stopped
        ServerRunning = 2,
        ServerTearingDown = 3
    };
    static constexpr quint32 HeaderBytes = 8424;           // where ring 0 starts
    static constexpr quint32 MaxPacketBytes = 1024;        // M of every ring
    static constexpr quint32 DefaultRingBytes = 1024000;   // the main program's ring size
    static constexpr quint32 DefaultStreamBufferMs = 2000;

    // Segment size for rings of ringBytes each: 8,424 + 5 x ringBytes.
    static quint64 SizeFor(quint32 ringBytes) { return HeaderBytes + quint64(RingCount) * ringBytes; }

    // Initialises the five ring entries for rings of ringBytes each (variable
    // size, M = 1024, untimed, no stream type, no missing-packet check, not
    // published), pointed at their rings in this process.
    void InitRings(quint32 ringBytes);

    VexaWriter* RingEntry(int i)
    {
        return reinterpret_cast<VexaWriter*>(ringEntries + 120 * i);
    }
    const VexaWriter* RingEntry(int i) const
    {
        return reinterpret_cast<const VexaWriter*>(ringEntries + 120 * i);
    }
    // Base of the rings' data offsets.
    unsigned char* RingData() { return reinterpret_cast<unsigned char*>(this) + HeaderBytes; }

    // Writes the file savers' shared-memory key prefix (its ASCII bytes,
    // zero-filled after); false, changing nothing, for a prefix of 128
    // characters or more.
    bool SetFileSaverShmemPrefix(const QString& prefix);

    // The suite-wide signal focus (bytes 0 to 11) is a seqlock across
    // processes: the one writer makes the counter odd, stores the eight
    // payload bytes (focused signal, focused source) and makes it even
    // again, 2 higher; a reader takes the bytes only when the counter was
    // even before and the same after. No lock is shared between processes.
    void WriteFocus(const quint8* bytes);
    // A consistent copy of the eight payload bytes and the counter they go
    // with; false, out untouched, when none of maxTries tries (yielding in
    // between) saw the record still.
    bool ReadFocus(quint8* bytes, quint32* counter, int maxTries) const;

    quint32 focusChangeCounter;       // 0: +2 for each focus change
    quint32 focusSignalGUID;          // 4
    quint32 focusSourcePropGUID;      // 8
    quint32 changeCounter;            // 12: any change below, and teardown
    quint32 stateChangeCounter;       // 16: any processor or module state change
    quint32 procChangeCounters[255];  // 20: per processor, state or property change
    quint32 procStateCounters[255];   // 1040: per processor, its own state
    quint8 serverRunState;            // 2060
    quint8 operatorId;                // 2061
    quint8 reserved2062[2];
    // Where the instruments of a UDP network take requests (0: none known,
    // a TCP network) and the port they answer to on this computer: the way
    // to them that does not pass the main program, for switching
    // stimulation off when it is gone or hangs.
    quint32 instrumentRequestIP4;     // 2064
    quint16 instrumentRequestPort;    // 2068
    quint16 instrumentAnswerPort;     // 2070
    quint32 streamBufferTimeMs;       // 2072: sizes the module rings
    quint64 serverHeartbeat;          // 2076
    char fileSaverPrefix[128];        // 2084
    quint32 procClocks[255];          // 2212: time of the latest packet, 30 kHz ticks
    qint64 procClockWallTimes[255];   // 3232: ms since the epoch of that write
    quint32 heartbeatCounts[255];     // 5272
    quint32 heartbeatTimes[255];      // 6292
    quint8 procRunStates[255];        // 7312: Vexa::ModuleRunState
    quint8 procDiscovered[255];       // 7567: 1 once every module has a catalog
    quint8 reserved7822[2];
    quint8 ringEntries[RingCount * 120];  // 7824
};

#pragma pack(pop)

static_assert(sizeof(VexaMasterCatalog) == VexaMasterCatalog::HeaderBytes, "master catalog size");
static_assert(offsetof(VexaMasterCatalog, changeCounter) == 12 &&
                  offsetof(VexaMasterCatalog, procChangeCounters) == 20 &&
                  offsetof(VexaMasterCatalog, procStateCounters) == 1040 &&
                  offsetof(VexaMasterCatalog, serverRunState) == 2060 &&
                  offsetof(VexaMasterCatalog, operatorId) == 2061 &&
                  offsetof(VexaMasterCatalog, instrumentRequestIP4) == 2064 &&
                  offsetof(VexaMasterCatalog, instrumentRequestPort) == 2068 &&
                  offsetof(VexaMasterCatalog, instrumentAnswerPort) == 2070 &&
                  offsetof(VexaMasterCatalog, streamBufferTimeMs) == 2072 &&
                  offsetof(VexaMasterCatalog, serverHeartbeat) == 2076 &&
                  offsetof(VexaMasterCatalog, fileSaverPrefix) == 2084 &&
                  offsetof(VexaMasterCatalog, procClocks) == 2212 &&
                  offsetof(VexaMasterCatalog, procClockWallTimes) == 3232 &&
                  offsetof(VexaMasterCatalog, heartbeatCounts) == 5272 &&
                  offsetof(VexaMasterCatalog, heartbeatTimes) == 6292 &&
                  offsetof(VexaMasterCatalog, procRunStates) == 7312 &&
                  offsetof(VexaMasterCatalog, procDiscovered) == 7567 &&
                  offsetof(VexaMasterCatalog, ringEntries) == 7824,
              "master catalog offsets");
