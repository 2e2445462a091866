// Byte-level vocabulary of the instrument protocol as the simulated
// processor speaks it: little-endian field access at packet offsets, the
// packet header, the property type numbers and the data packet sizes that
// the receiving rings expect. Written from the protocol's byte tables, on
// purpose independent of the suite's own protocol headers.
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <cstring>

class SimWire
{
public:
    static constexpr int kMaxDatagram = 1440;    // bytes of one UDP datagram
    static constexpr int kMaxPacketBytes = 1020; // 255 words
    static constexpr int kHeaderBytes = 8;
    static constexpr int kQueryBytes = 12;       // header + config target
    static constexpr uint32_t kTicksPerSecond = 30000;
    static constexpr uint16_t kAllProperties = 0xFFFF;
    static constexpr uint8_t kAll = 255;          // every processor / module
    static constexpr uint16_t kErrorMessageTarget = 0xFFFE;

    // Property types of the property header (byte 13).
    enum PropType : uint8_t {
        PropertyBlockDesc = 1,
        ModuleScopePropertyDesc = 2,
        Bool = 3,
        Int = 4,
        Float = 5,
        String = 6,
        ComboBox = 7,
        ClockDomainDesc = 8,
        ModuleDesc = 9,
        ModuleMetaDesc = 10,
        LoadModuleRequest = 11,
        ProcessorDesc = 12,
        NetworkDesc = 13,
        PhysicalChannelDesc = 14,
        InputConnectionDesc = 15,
        DerivedSignalSetDesc = 16,
        SignalDesc = 17,
        OutputStreamDesc = 18,
        PropertyBlock = 19,
        OperatorDescriptor = 20,
        RecordingTrialDescriptor = 21,
        SignalSelectionDescriptor = 22,
        ComboBoxItem = 23,
        WordArray = 24,
        CountdownTimer = 25,
        SosFilterDesc = 26,
        HoopSortSetDesc = 27,
        TemplateSortEntryDesc = 28,
        FloatArray = 29,
        IntArray = 30,
        ErrorMessage = 31,
    };

    // Stream data types ("Data Type ID" of an output stream descriptor).
    enum DataType : uint8_t {
        Continuous = 1,
        Spike = 2,
        Digital = 3,
        Digest = 4,
        MultiPart = 5,
        NevLegacy = 6,
        Proprietary = 7,
        FloatData = 8,
    };

    // Property header flags (bytes 14-15).
    static constexpr uint16_t kFlagMutable = 0x0001;
    static constexpr uint16_t kFlagNoRestore = 0x0002;
    static constexpr uint16_t kFlagInactive = 0x0004;
    static constexpr uint16_t kFlagHidden = 0x0008;
    static constexpr uint16_t kFlagHardwareError = 0x1000;
    static constexpr int kSpikeSamples = 52;

    static void Put8(uint8_t* p, int off, uint8_t v) { p[off] = v; }
    static void Put16(uint8_t* p, int off, uint16_t v)
    {
        p[off] = uint8_t(v);
        p[off + 1] = uint8_t(v >> 8);
    }
    static void Put32(uint8_t* p, int off, uint32_t v)
    {
        for (int i = 0; i < 4; ++i)
            p[off + i] = uint8_t(v >> (8 * i));
    }
    static void PutF32(uint8_t* p, int off, float v)
    {
        uint32_t u;
        std::memcpy(&u, &v, 4);
        Put32(p, off, u);
    }
    static uint8_t Get8(const uint8_t* p, int off) { return p[off]; }
    static uint16_t Get16(const uint8_t* p, int off) { return uint16_t(p[off] | (p[off + 1] << 8)); }
    static uint32_t Get32(const uint8_t* p, int off)
    {
        return uint32_t(p[off]) | uint32_t(p[off + 1]) << 8 | uint32_t(p[off + 2]) << 16
            | uint32_t(p[off + 3]) << 24;
    }
    static int32_t GetI32(const uint8_t* p, int off) { return int32_t(Get32(p, off)); }
    static float GetF32(const uint8_t* p, int off)
    {
        const uint32_t u = Get32(p, off);
        float v;
        std::memcpy(&v, &u, 4);
        return v;
    }

    // Writes text as 8-bit characters into a fixed field of `width` bytes,
    // zero-filling the rest; the text is cut at the field's width.
    static void PutText(uint8_t* p, int off, int width, const QByteArray& text);
    // Reads a fixed field up to its first zero byte and at most `width` bytes.
    static QByteArray GetText(const uint8_t* p, int off, int width);

    // Bytes 0 to 7: size in words, processor, module, stream, time.
    static void PutHeader(uint8_t* pkt, int bytes, uint8_t proc, uint8_t mod, uint8_t stream,
                          uint32_t time);

    // Size in bytes of one data packet of a stream, exactly the slot size of
    // the ring the receiving cache keeps for it; -1 for data types whose
    // packets have no fixed size (the simulator sends none of those).
    static int DataPacketBytes(uint8_t dataType, int signalCount);

    static int RoundUp4(int n) { return (n + 3) & ~3; }
    static int RoundUp8(int n) { return (n + 7) & ~7; }

    // Types that describe the instrument rather than set it: they carry no
    // flags unless the model gives some, and requests cannot change them
    // (a physical channel only takes its user label).
    static bool IsDescriptor(uint8_t type);

    static QString TypeName(uint8_t type);
    // Type number by name ("VexaBool", "Bool") or decimal text; -1 if unknown.
    static int TypeByName(const QString& name);
};
