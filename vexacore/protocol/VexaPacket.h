// The Vexa packet on the wire, in shared memory and in request buffers: the
// 8-byte header, the config packet with its target and property header, the
// property and signal GUIDs, the property type numbers and flag bits, and the
// small free functions that fill and copy config packets.
//
// Every struct here is packed and laid out exactly as the bytes travel
// (little-endian, which the static_asserts below pin together with every
// offset). Packets are variable in length: a packet is byte 0 x 4 bytes long,
// and the trailing arrays are declared with room up to the largest packet
// (1020 bytes) only so that any byte of a packet can be addressed; never copy
// a packet or record by value or by sizeof, copy its real length.
#pragma once

#include <QtGlobal>

#include <cstddef>
#include <cstring>

class QString;

static_assert(Q_BYTE_ORDER == Q_LITTLE_ENDIAN,
              "Vexa packets are little-endian and are read in place");

// Sizes of the framing, in bytes.
constexpr int kVexaWordBytes = 4;
constexpr int kVexaHeaderBytes = 8;
constexpr int kVexaQueryBytes = 12;        // header + target, no property header
constexpr int kVexaPropertyOffset = 12;    // the property header starts here
constexpr int kVexaValueOffset = 16;       // the value starts here
constexpr int kVexaMinPropertyBytes = 16;  // a property packet is at least 4 words
constexpr int kVexaMaxPacketBytes = 255 * kVexaWordBytes;  // 1020
constexpr int kVexaLabelLen = 128;         // fixed-width label fields
constexpr int kVexaVersionLen = 16;        // fixed-width version fields
constexpr quint8 kVexaVendor = 1;          // the only vendor the suite understands
constexpr quint16 kVexaAllPropertiesId = 0xFFFF;  // all-properties query / app message
constexpr quint8 kVexaNoEntity = 255;      // processor or module 255: nobody

#pragma pack(push, 1)

// Bytes 0 to 7 of every packet.
struct VexaPacketHeader
{
    quint8 size;       // the whole packet in 32-bit words
    quint8 processor;  // sender (instrument packets) or what the address mode stamps
    quint8 module;     // sender module, or the application id / 0
    quint8 stream;     // 0 or 255: config packet; 1 to 254: data of that output stream
    quint32 time;      // processor clock, 30,000 ticks per second
};

// Bytes 8 to 11 of a config packet: the property it addresses.
struct VexaConfigTarget
{
    quint8 processor;
    quint8 module;
    quint16 propId;  // 0: module descriptor; 0xFFFF: all properties
};

// Bytes 12 to 15 of a config packet that carries a value.
struct VexaPropertyHeader
{
    quint8 vendor;
    quint8 type;     // Vexa::PropertyType
    quint16 flags;   // Vexa::Flag*
};

// A header and its payload.
struct VexaPacket
{
    VexaPacketHeader header;
    quint8 payload[kVexaMaxPacketBytes - kVexaHeaderBytes];
};

// A packet on stream 0 or 255. A query ends after the target.
struct VexaConfigPacket
{
    VexaPacketHeader header;
    VexaConfigTarget target;
    VexaPropertyHeader property;
    quint8 value[kVexaMaxPacketBytes - kVexaValueOffset];
};

// A property addressed by processor, module and id (same bytes as a target).
struct VexaPropertyGUID
{
    quint8 processor;
    quint8 module;
    quint16 propId;
};

// One signal (channel) of an output stream.
struct VexaSignalGUID
{
    quint8 processor;
    quint8 module;
    quint8 stream;
    quint8 signal;
};

#pragma pack(pop)

static_assert(sizeof(VexaPacketHeader) == 8, "VexaPacketHeader");
static_assert(offsetof(VexaPacketHeader, size) == 0, "size");
static_assert(offsetof(VexaPacketHeader, processor) == 1, "processor");
static_assert(offsetof(VexaPacketHeader, module) == 2, "module");
static_assert(offsetof(VexaPacketHeader, stream) == 3, "stream");
static_assert(offsetof(VexaPacketHeader, time) == 4, "time");
static_assert(sizeof(VexaConfigTarget) == 4, "VexaConfigTarget");
static_assert(offsetof(VexaConfigTarget, propId) == 2, "propId");
static_assert(sizeof(VexaPropertyHeader) == 4, "VexaPropertyHeader");
static_assert(offsetof(VexaPropertyHeader, type) == 1, "type");
static_assert(offsetof(VexaPropertyHeader, flags) == 2, "flags");
static_assert(sizeof(VexaPacket) == kVexaMaxPacketBytes, "VexaPacket");
static_assert(offsetof(VexaConfigPacket, target) == 8, "target");
static_assert(offsetof(VexaConfigPacket, property) == kVexaPropertyOffset, "property");
static_assert(offsetof(VexaConfigPacket, value) == kVexaValueOffset, "value");
static_assert(sizeof(VexaConfigPacket) == kVexaMaxPacketBytes, "VexaConfigPacket");
static_assert(sizeof(VexaPropertyGUID) == 4 && offsetof(VexaPropertyGUID, propId) == 2,
              "VexaPropertyGUID");
static_assert(sizeof(VexaSignalGUID) == 4 && offsetof(VexaSignalGUID, signal) == 3,
              "VexaSignalGUID");

namespace Vexa {

// How the send operations stamp header bytes 1 to 7 of outgoing packets.
enum VexaAddressMode
{
    AddressModeClear = 0,     // bytes 1 to 3 and the time cleared
    AddressModeOperator = 1,  // operator id, application id, stream and time 0
    AddressModeAsIs = 2       // sent unchanged
};

// Property type numbers (header byte 13). 1 to 31 are the instruments', 128
// to 132 the suite's own recording-control types.
enum PropertyType : quint8
{
    TypeInvalid = 0,
    TypePropertyBlockDesc = 1,
    TypeModuleScopePropertyDesc = 2,
    TypeBool = 3,
    TypeInt = 4,
    TypeFloat = 5,
    TypeString = 6,
    TypeComboBox = 7,
    TypeClockDomainDesc = 8,
    TypeModuleDesc = 9,
    TypeModuleMetaDesc = 10,
    TypeLoadModuleRequest = 11,
    TypeProcessorDesc = 12,
    TypeNetworkDesc = 13,
    TypePhysicalChannelDesc = 14,
    TypeInputConnectionDesc = 15,
    TypeDerivedSignalSetDesc = 16,
    TypeSignalDesc = 17,
    TypeOutputStreamDesc = 18,
    TypePropertyBlock = 19,
    TypeOperatorDescriptor = 20,
    TypeRecordingTrialDescriptor = 21,
    TypeSignalSelectionDescriptor = 22,
    TypeComboBoxItem = 23,
    TypeWordArray = 24,
    TypeCountdownTimer = 25,
    TypeSosFilterDesc = 26,
    TypeHoopSortSetDesc = 27,
    TypeTemplateSortEntryDesc = 28,
    TypeFloatArray = 29,
    TypeIntArray = 30,
    TypePropertyListDesc = 31,  // read as an instrument error message
    TypeQsDigitalTriggerDesc = 128,
    TypeRecordingSyncCmd = 129,
    TypeRemoteRecordingSyncConfig = 130,
    TypeQsFeSignalSelectionDesc = 131,
    TypeRecordingSyncHeartBeat = 132,
    TypeLast = 132
};

// The flag bits of the property header that the suite acts on; all others
// are carried unchanged.
constexpr quint16 FlagNoStreamStatus = 0x0004;  // stream left out of the stream status
constexpr quint16 FlagNoRecording = 0x000C;     // stream's signals not selectable for recording
constexpr quint16 FlagNoStimulation = 0x0004;   // channel / stim control block cannot stimulate
constexpr quint16 FlagNoStimCalibration = 0x0008;
constexpr quint16 FlagHardwareError = 0x1000;   // processor or module descriptor

// Number of characters before the first zero byte, at most n. Every
// fixed-width text field is read through it. (In this namespace because the
// C library's strnlen has a different width argument.)
unsigned int strnlen(const char* text, unsigned int n);
// A fixed-width text field as a string: the characters before its first zero
// byte, at most width.
QString FixedText(const char* text, int width);

// Host-order reads of unaligned packet fields.
inline quint16 ReadU16(const unsigned char* at)
{
    quint16 v;
    std::memcpy(&v, at, sizeof v);
    return v;
}
inline quint32 ReadU32(const unsigned char* at)
{
    quint32 v;
    std::memcpy(&v, at, sizeof v);
    return v;
}

} // namespace Vexa

// Stream 0 and stream 255 mark config packets; 1 to 254 are data packets.
inline bool IsVexaConfigPacket(const VexaPacketHeader* header)
{
    return header && (header->stream == 0 || header->stream == 255);
}

// Size of a packet in bytes as its size byte says (0 for null).
inline int VexaPacketBytes(const VexaPacketHeader* header)
{
    return header ? header->size * kVexaWordBytes : 0;
}

// Fills bytes 0 to 15: header and target copied, then size byte byteSize / 4,
// the time, the property id, vendor 1, the type and flags 0. The value is the
// caller's. All three pointers must be valid.
void InitPropCfgPkt(VexaConfigPacket* pkt, VexaPacketHeader* header, VexaConfigTarget* target,
                    unsigned short id, unsigned char type, int byteSize, unsigned int time);

// Copies the value byte of a VexaBool; nothing when either packet is null or
// too short (as its size byte says) to hold the byte.
void CopyVexaBool(VexaConfigPacket* to, VexaConfigPacket* from);

// Copies the text and its length of a VexaString when the source length fits
// the target's maximum length (and both packets, as their size bytes say,
// hold the text); otherwise nothing changes.
void CopyVexaString(VexaConfigPacket* to, VexaConfigPacket* from);
