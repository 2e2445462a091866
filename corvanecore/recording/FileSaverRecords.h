// The records of a file saver's property block as they lie in shared memory:
// the saver block descriptor (type 19), the trial descriptor (type 21), the
// remote recording sync configuration (130), the front-end signal-selection
// descriptor (131), the digital trigger descriptor (128) and the recording
// sync heartbeat (132). Each record starts at the property header (packet
// byte 12), like the protocol's records, and is read in place.
#pragma once

#include "VexaPacket.h"

#include <QList>

#include <cstddef>

// The suite's own type numbers under the names the saver block uses.
#define CORVANE_TYPE_QS_DIGITAL_TRIGGER_DESCRIPTOR Vexa::TypeQsDigitalTriggerDesc
#define CORVANE_REMOTE_RECORDING_SYNC_CONFIG Vexa::TypeRemoteRecordingSyncConfig
#define CORVANE_TYPE_QS_FE_SIGNAL_SELECTION_DESC Vexa::TypeQsFeSignalSelectionDesc
#define CORVANE_TYPE_RECORDING_SYNC_HEARTBEAT Vexa::TypeRecordingSyncHeartBeat

// Offsets of the named properties from the trial id.
#define CORVANE_PROP_OFFSET_REC_OVERRUN_CNT 1
#define CORVANE_PROP_OFFSET_REC_DATA_GAP_CNT 2
#define CORVANE_PROP_OFFSET_REC_DATA_SRC_ERR_CNT 3
#define CORVANE_PROP_OFFSET_REC_REMOTE_SYNC_DESC 4
#define CORVANE_PROP_OFFSET_REC_PLAY_TONE_ON_CHANGE 5
#define CORVANE_PROP_OFFSET_REC_REMOTE_CTRL_ENABLED 6
#define CORVANE_PROP_OFFSET_REC_DIGITAL_TRIG_ENABLED 7
#define CORVANE_PROP_OFFSET_REC_SAVE_INST_CONFIG_ENABLED 8
#define CORVANE_PROP_OFFSET_REC_EXT_INFO_BLOCK_DESC 9
#define CORVANE_PROP_OFFSET_REC_FILE_NAMES_BLOCK_DESC 10
#define CORVANE_PROP_OFFSET_REC_PREV_PATHS_BLOCK_DESC 11
#define CORVANE_PROP_OFFSET_REC_SIG_SELECT_BLOCK_DESC 12
#define CORVANE_PROP_OFFSET_REC_DIGITAL_TRIG_BLOCK_DESC 13

namespace Corvane {

// Recording status of a trial descriptor. 1-3 are set by the recording
// thread, 4-7 by requests.
enum RecordingStatus : quint32
{
    RecStopped = 1,
    RecRecording = 2,
    RecPaused = 3,
    RecStopRequested = 4,
    RecStartRequested = 5,
    RecPauseRequested = 6,
    RecUnpauseRequested = 7
};

// The recording works this far behind the processor clock (20 ms), where
// every stream's packets have arrived.
constexpr quint32 RecSafeLagTicks = 600;
// Recordings start, pause, resume and close at multiples of 60 ticks (2 ms),
// which every file's sample period divides.
constexpr quint32 RecAlignTicks = 60;
constexpr quint32 RecAligned(quint64 t)
{
    return quint32(t - t % RecAlignTicks);
}

// The codes of the recording thread's Error and Warning signals (the
// writer reports a clock reset with the clock code too).
enum RecordingErrorCode : int
{
    RecErrorEnded = 12,  // the recording ended with errors
    RecErrorClock = 13   // the instrument clock stands still or restarted
};
enum RecordingWarningCode : int
{
    RecWarningLowDisk = 0,
    RecWarningSegmentIncomplete = 1  // a segment's files could not be completed
};

// Seconds per auto-stop unit: seconds, minutes, hours, days.
static constexpr float AutoStopUnitsToSec[4] = {1.0f, 60.0f, 3600.0f, 86400.0f};
// Their labels, and those of the segment-size units (MB, minutes, hours,
// days), as the recording panel lists them.
static constexpr const char* AutoStopUnitLbls[4] = {"Sec", "Min", "Hrs", "Days"};
static constexpr const char* FileSaveSegUnitLbls[4] = {"MB", "Min", "Hrs", "Days"};

// Where a saver keeps its property block.
enum MemLocation
{
    MemHeap = 0,
    MemShared = 1
};

} // namespace Corvane

#pragma pack(push, 1)

// Type 19: the saver's own block descriptor (not the instrument's type 1).
struct VexaPropertyBlock
{
    VexaPropertyHeader header;
    quint16 firstID;
    quint16 count;
    quint16 circStart;
    quint16 itemType;
    char label[128];
};

// Type 21: the trial descriptor; chngCnt guards the whole saver block.
struct VexaRecordingTrialDescriptor
{
    VexaPropertyHeader header;
    quint32 locked;
    quint32 chngCnt;
    quint32 fileFormat;
    quint32 autoStopSec;
    quint32 autoSegEnabled;
    float autoSegSize;
    quint32 autoSegUnits;
    quint32 autoIncrEnabled;
    quint32 autoIncrNo;
    quint16 extInfoBlkID;
    quint16 curFilesBlkID;
    quint16 prevFilesBlkID;
    quint16 sigSelectBlkID;
    quint16 digTrigBlkID;
    quint32 status;
    float dataRate;
    float diskFreeMB;
    quint32 startTime;
    quint32 pauseTime;
    quint32 stopTime;
    quint32 elapsedMs;
    float dataBytes;
    quint32 segCnt;
    quint32 segStartTime;
    quint32 segPauseTime;
    quint32 lastDataTime;
    quint32 segElapsedMs;
    float segBytes;
    char filePath[512];
    char fileErrMsg[256];
};
typedef VexaRecordingTrialDescriptor VexaRecordTrialDesc;

// Type 130: synchronisation of recordings between installations.
struct CorvaneRemoteRecSyncCfg
{
    VexaPropertyHeader header;
    quint8 enabled;
    quint8 hostOctet;
    quint16 udpPort;
    quint32 ip4Subnet;
    quint32 syncStatus;
    char statusText[128];
};

// One signal group of a front-end selection descriptor.
struct QsFeSignalSelectionEntry
{
    quint32 first;
    quint32 count;
    quint32 mask;
};

// Type 131: the signals of one front end selected for recording.
struct QsFeSignalSelectionDesc
{
    VexaPropertyHeader header;
    quint8 processor;  // 0: descriptor not in use
    quint8 port;
    quint8 frontEnd;
    char portLetter;
    char label[128];
    QsFeSignalSelectionEntry entries[32];

    // Every signal GUID of the entries in use, entry by entry (selection
    // bits ignored).
    QList<quint32> Signals() const;
    // The entry that holds a signal's bit, walking from the first entry to
    // the first one not in use; -1 when none covers the signal. A stream
    // entry gives signal index modulo 32 as the bit, a run of streams the
    // stream's place in the run modulo 32, whatever the signal index.
    int CoveringEntry(quint32 signalGuid, int* bit) const;
    // Sets or clears the signal's bit in the first entry that covers it;
    // whether one did.
    bool SetSelection(quint32 signalGuid, bool selected);
};

// Type 128: a digital-input trigger of a recording.
struct QSDigitalTriggerDesc
{
    VexaPropertyHeader header;
    quint16 input;
    quint16 transition;
    quint16 parallelMask;
    quint16 parallelCompare;
};

// Type 132: the heartbeat between synchronised installations.
struct CorvaneRecSyncHeartbeat
{
    VexaPropertyHeader header;
    qint64 wallMsec;
};

#pragma pack(pop)

static_assert(sizeof(VexaPropertyBlock) == 140, "VexaPropertyBlock");
static_assert(offsetof(VexaPropertyBlock, label) == 12, "label");
static_assert(sizeof(VexaRecordingTrialDescriptor) == 874, "VexaRecordingTrialDescriptor");
static_assert(offsetof(VexaRecordingTrialDescriptor, chngCnt) == 8, "chngCnt");
static_assert(offsetof(VexaRecordingTrialDescriptor, extInfoBlkID) == 40, "extInfoBlkID");
static_assert(offsetof(VexaRecordingTrialDescriptor, status) == 50, "status");
static_assert(offsetof(VexaRecordingTrialDescriptor, segBytes) == 102, "segBytes");
static_assert(offsetof(VexaRecordingTrialDescriptor, filePath) == 106, "filePath");
static_assert(offsetof(VexaRecordingTrialDescriptor, fileErrMsg) == 618, "fileErrMsg");
static_assert(sizeof(CorvaneRemoteRecSyncCfg) == 144, "CorvaneRemoteRecSyncCfg");
static_assert(offsetof(CorvaneRemoteRecSyncCfg, statusText) == 16, "statusText");
static_assert(sizeof(QsFeSignalSelectionDesc) == 520, "QsFeSignalSelectionDesc");
static_assert(offsetof(QsFeSignalSelectionDesc, entries) == 136, "entries");
static_assert(sizeof(QSDigitalTriggerDesc) == 12, "QSDigitalTriggerDesc");
static_assert(sizeof(CorvaneRecSyncHeartbeat) == 12, "CorvaneRecSyncHeartbeat");
