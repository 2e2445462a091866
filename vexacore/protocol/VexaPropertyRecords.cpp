/*
 * Supplies the display texts for enumerated property fields and the smallest packet size for each
 * property type. The label functions share one bounds-checked lookup, so a number taken from a
 * packet can be passed without a prior range test. The sizes come from the record layouts, so they
 * follow a changed struct by themselves.
 */
#include "VexaPropertyRecords.h"

// The position in each table is the enumeration value, so entries must keep the order of the
// matching enum in the header. The extern declarations there also give these const arrays external
// linkage.
const char* const VEXA_STREAM_LABELS_PRETTY[9] = {
    "Invalid", "Continuous", "Spike", "Digital", "Digest",
    "Multi-Part", "Nev Legacy", "Proprietary", "Float"};

const char* const VEXA_PHYSICAL_CHANNEL_TYPE_LABELS_PRETTY[3] = {
    "Invalid", "Continuous", "Digital"};

const char* const VEXA_MODULE_RUNSTATED_LABELS_PRETTY[9] = {
    "Absent", "Loading", "Running", "Paused", "Shutting Down",
    "Terminated", "Unresponsive", "Unknown", "Invalid Module ID"};

const char* const SyncStatusLabels[3] = {"Solo", "Master", "Slave"};

namespace {

// Fixed part of a record: from the packet start to the end of its last
// fixed field (the start of a trailing text or array).
template <typename T>
constexpr int Whole()
{
    // For VexaInt, a 4-byte header and three 4-byte numbers after packet byte 12 give 28.
    return static_cast<int>(sizeof(T)) + kVexaPropertyOffset;
}

// Stops where the named field starts: for VexaString up to value this is 20. Using the full size
// instead would demand nearly the largest packet, as the trailing array is declared that long.
#define VEXA_UPTO(T, f) (static_cast<int>(offsetof(T, f)) + kVexaPropertyOffset)

template <size_t N>
const char* Lookup(const char* const (&table)[N], unsigned int value)
{
    // The value is unsigned, so one comparison covers both ends of the range.
    return value < N ? table[value] : nullptr;
}

} // namespace

// Counts fixed fields only; a trailing text or array may be empty, and its length fields are not
// considered here.
int Vexa::MinPacketBytes(unsigned int type)
{
    switch (type) {
    case TypePropertyBlockDesc: return VEXA_UPTO(VexaPropertyBlockDesc, description);
    case TypeModuleScopePropertyDesc: return VEXA_UPTO(VexaModuleScopePropertyDesc, description);
    case TypeBool: return Whole<VexaBool>();
    case TypeInt: return Whole<VexaInt>();
    case TypeFloat: return Whole<VexaFloat>();
    case TypeString: return VEXA_UPTO(VexaString, value);
    case TypeComboBox: return VEXA_UPTO(VexaComboBox, label);
    case TypeClockDomainDesc: return VEXA_UPTO(VexaClockDomainDesc, label);
    case TypeModuleDesc: return VEXA_UPTO(VexaModuleDesc, vexaVersion);
    case TypeProcessorDesc: return Whole<VexaProcessorDesc>();
    case TypeNetworkDesc: return VEXA_UPTO(VexaNetworkDesc, label);
    case TypePhysicalChannelDesc: return Whole<VexaPhysicalChannelDesc>();
    case TypeInputConnectionDesc: return VEXA_UPTO(VexaInputConnectionDesc, label);
    case TypeSignalDesc: return VEXA_UPTO(VexaSignalDesc, userLabel);
    case TypeOutputStreamDesc: return VEXA_UPTO(VexaOutputStreamDesc, displaySuffix);
    case TypeComboBoxItem: return VEXA_UPTO(VexaComboBoxItem, label);
    case TypeWordArray: return VEXA_UPTO(VexaWordArray, words);
    case TypeCountdownTimer: return Whole<VexaCountdownTimer>();
    case TypeSosFilterDesc: return VEXA_UPTO(VexaSosFilterDesc, stages);
    case TypeHoopSortSetDesc: return VEXA_UPTO(VexaHoopSortSetDesc, hoops);
    case TypeFloatArray: return VEXA_UPTO(VexaFloatArray, values);
    // Measured by the error message layout, whose text starts at byte 32.
    case TypePropertyListDesc: return VEXA_UPTO(VexaErrorMessage, text);
    default: return kVexaMinPropertyBytes;
    }
}

#undef VEXA_UPTO

const char* Vexa::StreamTypeLabel(unsigned int value)
{
    return Lookup(VEXA_STREAM_LABELS_PRETTY, value);
}

const char* Vexa::PhysicalTypeLabel(unsigned int value)
{
    return Lookup(VEXA_PHYSICAL_CHANNEL_TYPE_LABELS_PRETTY, value);
}

const char* Vexa::RunStateLabel(unsigned int value)
{
    return Lookup(VEXA_MODULE_RUNSTATED_LABELS_PRETTY, value);
}

// Unlike the other label functions this one never returns null: 3 gives "Unknown".
const char* Vexa::SyncRoleLabel(unsigned int value)
{
    const char* label = Lookup(SyncStatusLabels, value);
    return label ? label : "Unknown";
}
