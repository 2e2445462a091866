// The value records of the property types, as they follow a config packet's
// property header, and the enumerations and label tables their fields use.
//
// Each record starts at the property header (packet byte 12), so a pointer
// to a stored packet + 12 is a pointer to its record. The static_asserts pin
// every field to its packet byte. A text or array that ends a value runs to
// the packet's end: its declared size is only room up to the largest packet,
// and it must be read within the packet's real length (use
// Vexa::MinPacketBytes for the fixed part). Never copy a record by sizeof.
#pragma once

#include "VexaPacket.h"

#pragma pack(push, 1)

// Type 1: properties 1 to "Block Count" of every module.
struct VexaPropertyBlockDesc
{
    VexaPropertyHeader header;
    quint8 propVendor;
    quint8 propType;
    quint16 propCount;
    quint16 firstProp;
    quint16 extendedInfo;
    quint16 signalSourcePropId;
    qint16 displayIdx;
    quint8 reserved[4];
    char label[kVexaLabelLen];
    char description[kVexaMaxPacketBytes - 160];
};

// Type 2.
struct VexaModuleScopePropertyDesc
{
    VexaPropertyHeader header;
    quint8 itemVendor;
    quint8 itemType;
    quint16 itemCount;
    quint16 firstItem;
    quint16 sourcePropId;
    char label[kVexaLabelLen];
    char description[kVexaMaxPacketBytes - 152];
};

// Type 3 (signal on/off properties among others).
struct VexaBool
{
    VexaPropertyHeader header;
    quint8 value;
};

// Type 4.
struct VexaInt
{
    VexaPropertyHeader header;
    qint32 value;
    qint32 min;
    qint32 max;
};

// Type 5.
struct VexaFloat
{
    VexaPropertyHeader header;
    float value;
    float min;
    float max;
};

// Type 6.
struct VexaString
{
    VexaPropertyHeader header;
    quint16 maxLength;
    quint16 length;
    char value[kVexaMaxPacketBytes - 20];
};

// Type 7.
struct VexaComboBox
{
    VexaPropertyHeader header;
    quint16 currentItem;
    quint16 defaultItem;
    quint16 firstItemPropId;
    quint16 itemCount;
    char label[kVexaMaxPacketBytes - 24];
};

// Type 8.
struct VexaClockDomainDesc
{
    VexaPropertyHeader header;
    quint32 domainClockStreamGUID;
    quint32 clockFrequencyMillihertz;
    char label[kVexaMaxPacketBytes - 24];
};

// Type 9: property 0 of every module.
struct VexaModuleDesc
{
    VexaPropertyHeader header;
    quint8 reserved;
    quint8 state;  // Vexa::ModuleRunState
    quint16 processId;
    quint16 vendorId;
    quint16 moduleTypeId;
    quint16 blockCount;
    quint16 totalPropCount;
    quint32 clockDomainDescGUID;
    quint32 moduleSizeBytes;
    char vendorLabel[kVexaLabelLen];
    char moduleLabel[kVexaLabelLen];
    char softwareVersion[kVexaVersionLen];
    char hardwareVersion[kVexaVersionLen];
    char schemaVersion[kVexaVersionLen];
    char vexaVersion[kVexaMaxPacketBytes - 340];
};

// Type 12: the first property of module 0's block of type 12.
struct VexaProcessorDesc
{
    VexaPropertyHeader header;
    quint8 networkCount;
    quint8 runnableModules;
    quint16 activeModules;
    char vendor[kVexaLabelLen];
    char model[kVexaLabelLen];
    char serialNumber[kVexaLabelLen];
    char label[kVexaLabelLen];
    quint8 syncActive;
    quint8 syncRole;  // Vexa::SyncRole
    quint16 syncErrors;
};

// Type 13.
struct VexaNetworkDesc
{
    VexaPropertyHeader header;
    quint16 dataAckPort;
    quint16 configReqPort;
    quint16 bandwidthMbps;
    quint8 reserved[2];
    quint8 networkType;
    char logicalAddress[16];
    char physicalAddress[16];
    char routingAddress[16];
    char label[kVexaMaxPacketBytes - 73];
};

// Type 14: one electrode or input channel of a front end.
struct VexaPhysicalChannelDesc
{
    VexaPropertyHeader header;
    quint8 signalType;  // Vexa::PhysicalSignalType
    quint8 portIndex;
    quint8 frontEndIndex;
    quint8 adcBits;
    quint16 pinIndex;
    quint8 reserved[2];
    float minVoltage;
    float maxVoltage;
    float bitsToUnits;
    char units[8];
    char defaultLabel[kVexaLabelLen];
    char userLabel[kVexaLabelLen];
};

// Type 15.
struct VexaInputConnectionDesc
{
    VexaPropertyHeader header;
    quint8 expectedStreamType;  // Vexa::StreamDataType
    quint8 sourceProcessor;
    quint8 sourceModule;
    quint8 sourceStream;  // 1-based
    quint16 expectedSignalCount;
    quint16 sourceNetwork;
    char label[kVexaMaxPacketBytes - 24];
};

// Type 17.
struct VexaSignalDesc
{
    VexaPropertyHeader header;
    quint16 sourcePropId;
    quint16 indexInSource;
    quint16 onOffPropId;
    quint8 reserved[2];
    char userLabel[kVexaMaxPacketBytes - 24];
};

// Type 18.
struct VexaOutputStreamDesc
{
    VexaPropertyHeader header;
    quint8 dataType;  // Vexa::StreamDataType
    quint8 periodTicks;
    quint16 firstSignalDescId;
    quint16 signalCount;
    quint16 timeoutTicks;
    float bitsToUnits;
    char units[4];
    char label[kVexaLabelLen];
    char displaySuffix[kVexaMaxPacketBytes - 160];
};

// Type 23.
struct VexaComboBoxItem
{
    VexaPropertyHeader header;
    quint8 enabled;
    quint8 displayOrder;
    quint16 refPropId;
    quint32 itemValue;
    char label[kVexaMaxPacketBytes - 24];
};

// Type 24 (stimulation command words among others).
struct VexaWordArray
{
    VexaPropertyHeader header;
    quint16 maxLength;  // in 16-bit words
    quint16 length;
    quint16 defaultValue;
    quint8 reserved[6];
    quint16 words[(kVexaMaxPacketBytes - 28) / 2];
};

// Type 25.
struct VexaCountdownTimer
{
    VexaPropertyHeader header;
    quint32 currentValue;
    quint32 maximumValue;
    quint32 lastUserGUID;
};

// One second-order section: b0, b1, a1, a2.
struct SosStage
{
    float b0;
    float b1;
    float a1;
    float a2;
};

// Type 26.
struct VexaSosFilterDesc
{
    VexaPropertyHeader header;
    char label[kVexaLabelLen];
    float centerFrequency;
    float lowCutoff;
    float highCutoff;
    quint8 centerOrder;
    quint8 centerFlags;
    quint8 lowOrder;
    quint8 lowFlags;
    quint8 highOrder;
    quint8 highFlags;
    quint8 maxStages;
    quint8 stageCount;
    SosStage stages[(kVexaMaxPacketBytes - 164) / 16];
};

// One hoop of a hoop-sorted unit.
struct VexaHoop
{
    quint16 on;
    quint16 sample;
    qint16 min;
    qint16 max;
};

// Type 27: hoops unit after unit, hoopCount per unit.
struct VexaHoopSortSetDesc
{
    VexaPropertyHeader header;
    quint16 unitCount;
    quint16 hoopCount;
    quint32 flags;
    VexaHoop hoops[(kVexaMaxPacketBytes - 24) / 8];
};

// Type 29.
struct VexaFloatArray
{
    VexaPropertyHeader header;
    quint16 maxLength;
    quint16 length;
    float defaultValue;
    float minimum;
    float maximum;
    float values[(kVexaMaxPacketBytes - 32) / 4];
};

// Type 31: an instrument error message. The processor is the sender.
struct VexaErrorMessage
{
    VexaPropertyHeader header;
    quint32 errorType;
    quint32 time;
    quint8 reserved;
    quint8 module;  // 255: none
    quint8 port;    // 0-based
    quint8 slot;    // 0-based; 255: none
    quint16 reserved2;
    quint16 textLength;
    char text[kVexaMaxPacketBytes - 32];
};

#pragma pack(pop)

// Pins a record field to its packet byte.
#define VEXA_AT(T, f, packetByte)                                                  \
    static_assert(offsetof(T, f) + kVexaPropertyOffset == (packetByte), #T "." #f)

VEXA_AT(VexaPropertyBlockDesc, propVendor, 16);
VEXA_AT(VexaPropertyBlockDesc, propType, 17);
VEXA_AT(VexaPropertyBlockDesc, propCount, 18);
VEXA_AT(VexaPropertyBlockDesc, firstProp, 20);
VEXA_AT(VexaPropertyBlockDesc, extendedInfo, 22);
VEXA_AT(VexaPropertyBlockDesc, signalSourcePropId, 24);
VEXA_AT(VexaPropertyBlockDesc, displayIdx, 26);
VEXA_AT(VexaPropertyBlockDesc, label, 32);
VEXA_AT(VexaPropertyBlockDesc, description, 160);

VEXA_AT(VexaModuleScopePropertyDesc, itemVendor, 16);
VEXA_AT(VexaModuleScopePropertyDesc, itemType, 17);
VEXA_AT(VexaModuleScopePropertyDesc, itemCount, 18);
VEXA_AT(VexaModuleScopePropertyDesc, firstItem, 20);
VEXA_AT(VexaModuleScopePropertyDesc, sourcePropId, 22);
VEXA_AT(VexaModuleScopePropertyDesc, label, 24);
VEXA_AT(VexaModuleScopePropertyDesc, description, 152);

VEXA_AT(VexaBool, value, 16);
VEXA_AT(VexaInt, value, 16);
VEXA_AT(VexaInt, min, 20);
VEXA_AT(VexaInt, max, 24);
VEXA_AT(VexaFloat, value, 16);
VEXA_AT(VexaFloat, min, 20);
VEXA_AT(VexaFloat, max, 24);

VEXA_AT(VexaString, maxLength, 16);
VEXA_AT(VexaString, length, 18);
VEXA_AT(VexaString, value, 20);

VEXA_AT(VexaComboBox, currentItem, 16);
VEXA_AT(VexaComboBox, defaultItem, 18);
VEXA_AT(VexaComboBox, firstItemPropId, 20);
VEXA_AT(VexaComboBox, itemCount, 22);
VEXA_AT(VexaComboBox, label, 24);

VEXA_AT(VexaClockDomainDesc, domainClockStreamGUID, 16);
VEXA_AT(VexaClockDomainDesc, clockFrequencyMillihertz, 20);
VEXA_AT(VexaClockDomainDesc, label, 24);

VEXA_AT(VexaModuleDesc, state, 17);
VEXA_AT(VexaModuleDesc, processId, 18);
VEXA_AT(VexaModuleDesc, vendorId, 20);
VEXA_AT(VexaModuleDesc, moduleTypeId, 22);
VEXA_AT(VexaModuleDesc, blockCount, 24);
VEXA_AT(VexaModuleDesc, totalPropCount, 26);
VEXA_AT(VexaModuleDesc, clockDomainDescGUID, 28);
VEXA_AT(VexaModuleDesc, moduleSizeBytes, 32);
VEXA_AT(VexaModuleDesc, vendorLabel, 36);
VEXA_AT(VexaModuleDesc, moduleLabel, 164);
VEXA_AT(VexaModuleDesc, softwareVersion, 292);
VEXA_AT(VexaModuleDesc, hardwareVersion, 308);
VEXA_AT(VexaModuleDesc, schemaVersion, 324);
VEXA_AT(VexaModuleDesc, vexaVersion, 340);

VEXA_AT(VexaProcessorDesc, networkCount, 16);
VEXA_AT(VexaProcessorDesc, runnableModules, 17);
VEXA_AT(VexaProcessorDesc, activeModules, 18);
VEXA_AT(VexaProcessorDesc, vendor, 20);
VEXA_AT(VexaProcessorDesc, model, 148);
VEXA_AT(VexaProcessorDesc, serialNumber, 276);
VEXA_AT(VexaProcessorDesc, label, 404);
VEXA_AT(VexaProcessorDesc, syncActive, 532);
VEXA_AT(VexaProcessorDesc, syncRole, 533);
VEXA_AT(VexaProcessorDesc, syncErrors, 534);
static_assert(sizeof(VexaProcessorDesc) + kVexaPropertyOffset == 536, "VexaProcessorDesc");

VEXA_AT(VexaNetworkDesc, dataAckPort, 16);
VEXA_AT(VexaNetworkDesc, configReqPort, 18);
VEXA_AT(VexaNetworkDesc, bandwidthMbps, 20);
VEXA_AT(VexaNetworkDesc, networkType, 24);
VEXA_AT(VexaNetworkDesc, logicalAddress, 25);
VEXA_AT(VexaNetworkDesc, physicalAddress, 41);
VEXA_AT(VexaNetworkDesc, routingAddress, 57);
VEXA_AT(VexaNetworkDesc, label, 73);

VEXA_AT(VexaPhysicalChannelDesc, signalType, 16);
VEXA_AT(VexaPhysicalChannelDesc, portIndex, 17);
VEXA_AT(VexaPhysicalChannelDesc, frontEndIndex, 18);
VEXA_AT(VexaPhysicalChannelDesc, adcBits, 19);
VEXA_AT(VexaPhysicalChannelDesc, pinIndex, 20);
VEXA_AT(VexaPhysicalChannelDesc, minVoltage, 24);
VEXA_AT(VexaPhysicalChannelDesc, maxVoltage, 28);
VEXA_AT(VexaPhysicalChannelDesc, bitsToUnits, 32);
VEXA_AT(VexaPhysicalChannelDesc, units, 36);
VEXA_AT(VexaPhysicalChannelDesc, defaultLabel, 44);
VEXA_AT(VexaPhysicalChannelDesc, userLabel, 172);
static_assert(sizeof(VexaPhysicalChannelDesc) + kVexaPropertyOffset == 300,
              "VexaPhysicalChannelDesc");

VEXA_AT(VexaInputConnectionDesc, expectedStreamType, 16);
VEXA_AT(VexaInputConnectionDesc, sourceProcessor, 17);
VEXA_AT(VexaInputConnectionDesc, sourceModule, 18);
VEXA_AT(VexaInputConnectionDesc, sourceStream, 19);
VEXA_AT(VexaInputConnectionDesc, expectedSignalCount, 20);
VEXA_AT(VexaInputConnectionDesc, sourceNetwork, 22);
VEXA_AT(VexaInputConnectionDesc, label, 24);

VEXA_AT(VexaSignalDesc, sourcePropId, 16);
VEXA_AT(VexaSignalDesc, indexInSource, 18);
VEXA_AT(VexaSignalDesc, onOffPropId, 20);
VEXA_AT(VexaSignalDesc, userLabel, 24);

VEXA_AT(VexaOutputStreamDesc, dataType, 16);
VEXA_AT(VexaOutputStreamDesc, periodTicks, 17);
VEXA_AT(VexaOutputStreamDesc, firstSignalDescId, 18);
VEXA_AT(VexaOutputStreamDesc, signalCount, 20);
VEXA_AT(VexaOutputStreamDesc, timeoutTicks, 22);
VEXA_AT(VexaOutputStreamDesc, bitsToUnits, 24);
VEXA_AT(VexaOutputStreamDesc, units, 28);
VEXA_AT(VexaOutputStreamDesc, label, 32);
VEXA_AT(VexaOutputStreamDesc, displaySuffix, 160);

VEXA_AT(VexaComboBoxItem, enabled, 16);
VEXA_AT(VexaComboBoxItem, displayOrder, 17);
VEXA_AT(VexaComboBoxItem, refPropId, 18);
VEXA_AT(VexaComboBoxItem, itemValue, 20);
VEXA_AT(VexaComboBoxItem, label, 24);

VEXA_AT(VexaWordArray, maxLength, 16);
VEXA_AT(VexaWordArray, length, 18);
VEXA_AT(VexaWordArray, defaultValue, 20);
VEXA_AT(VexaWordArray, words, 28);

VEXA_AT(VexaCountdownTimer, currentValue, 16);
VEXA_AT(VexaCountdownTimer, maximumValue, 20);
VEXA_AT(VexaCountdownTimer, lastUserGUID, 24);

static_assert(sizeof(SosStage) == 16 && offsetof(SosStage, a2) == 12, "SosStage");
VEXA_AT(VexaSosFilterDesc, label, 16);
VEXA_AT(VexaSosFilterDesc, centerFrequency, 144);
VEXA_AT(VexaSosFilterDesc, lowCutoff, 148);
VEXA_AT(VexaSosFilterDesc, highCutoff, 152);
VEXA_AT(VexaSosFilterDesc, centerOrder, 156);
VEXA_AT(VexaSosFilterDesc, centerFlags, 157);
VEXA_AT(VexaSosFilterDesc, lowOrder, 158);
VEXA_AT(VexaSosFilterDesc, lowFlags, 159);
VEXA_AT(VexaSosFilterDesc, highOrder, 160);
VEXA_AT(VexaSosFilterDesc, highFlags, 161);
VEXA_AT(VexaSosFilterDesc, maxStages, 162);
VEXA_AT(VexaSosFilterDesc, stageCount, 163);
VEXA_AT(VexaSosFilterDesc, stages, 164);

static_assert(sizeof(VexaHoop) == 8 && offsetof(VexaHoop, sample) == 2
                  && offsetof(VexaHoop, min) == 4 && offsetof(VexaHoop, max) == 6,
              "VexaHoop");
VEXA_AT(VexaHoopSortSetDesc, unitCount, 16);
VEXA_AT(VexaHoopSortSetDesc, hoopCount, 18);
VEXA_AT(VexaHoopSortSetDesc, flags, 20);
VEXA_AT(VexaHoopSortSetDesc, hoops, 24);

VEXA_AT(VexaFloatArray, maxLength, 16);
VEXA_AT(VexaFloatArray, length, 18);
VEXA_AT(VexaFloatArray, defaultValue, 20);
VEXA_AT(VexaFloatArray, minimum, 24);
VEXA_AT(VexaFloatArray, maximum, 28);
VEXA_AT(VexaFloatArray, values, 32);

VEXA_AT(VexaErrorMessage, errorType, 16);
VEXA_AT(VexaErrorMessage, time, 20);
VEXA_AT(VexaErrorMessage, module, 25);
VEXA_AT(VexaErrorMessage, port, 26);
VEXA_AT(VexaErrorMessage, slot, 27);
VEXA_AT(VexaErrorMessage, textLength, 30);
VEXA_AT(VexaErrorMessage, text, 32);

#undef VEXA_AT

namespace Vexa {

// Stream data types ("Data Type ID", "Expected Output Stream Type").
enum StreamDataType : quint8
{
    StreamInvalid = 0,
    StreamContinuous = 1,
    StreamSpike = 2,
    StreamDigital = 3,
    StreamDigest = 4,
    StreamMultiPart = 5,
    StreamNevLegacy = 6,
    StreamProprietary = 7,
    StreamFloat = 8
};

// "Physical Signal Type" of a physical channel.
enum PhysicalSignalType : quint8
{
    PhysicalInvalid = 0,
    PhysicalContinuous = 1,
    PhysicalDigital = 2
};

// "State" of a module descriptor; a processor's is its module 0's.
enum ModuleRunState : quint8
{
    RunStateAbsent = 0,
    RunStateLoading = 1,
    RunStateRunning = 2,
    RunStatePaused = 3,
    RunStateShuttingDown = 4,
    RunStateTerminated = 5,
    RunStateUnresponsive = 6,
    RunStateUnknown = 7,
    RunStateInvalidModuleId = 8
};

// "2OPX Sync Role" of a processor descriptor.
enum SyncRole : quint8
{
    SyncSolo = 0,
    SyncMaster = 1,
    SyncSlave = 2
};

// Bytes a packet of the property type needs for every fixed field of its
// value (16 for types whose value the library does not read). A wrapper
// refuses a shorter packet.
int MinPacketBytes(unsigned int type);

// Table lookups; null outside the table.
const char* StreamTypeLabel(unsigned int value);
const char* PhysicalTypeLabel(unsigned int value);
const char* RunStateLabel(unsigned int value);
// "Unknown" for a role above 2.
const char* SyncRoleLabel(unsigned int value);

} // namespace Vexa

extern const char* const VEXA_STREAM_LABELS_PRETTY[9];
extern const char* const VEXA_PHYSICAL_CHANNEL_TYPE_LABELS_PRETTY[3];
extern const char* const VEXA_MODULE_RUNSTATED_LABELS_PRETTY[9];
extern const char* const SyncStatusLabels[3];
