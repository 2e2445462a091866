// How a typed wrapper turns its packet into attribute texts: one row per
// attribute (label, packet byte, how to format it). Every read stays within
// the packet's length; the wrappers only build rows for packets that hold
// all fixed fields of their type.
#pragma once

#include <QByteArray>

class VexaPropAttrList;

enum class VexaAttrKind
{
    U8,          // "%u"
    U16,         // "%u"
    U32,         // "%u"
    I16,         // "%d"
    I32,         // "%d"
    F32,         // "%.2f"
    F32Fine,     // "%.8f"
    Text,        // up to its zero byte, the field width (0: the packet's end) and the packet's end
    StreamType,  // u8 through the stream data type labels
    PhysType,    // u8 through the physical signal type labels
    RunState,    // u8 through the module run state labels
    SyncRole,    // u8 through the sync role labels
    Guid,        // u32 as "%d.%d.%d"
    HwError,     // flags bit 12 as 1 or 0
    Custom       // filled by the wrapper itself
};

struct VexaAttrSpec
{
    const char* label;
    int offset;  // packet byte
    VexaAttrKind kind;
    int width = 0;  // Text only
};

class VexaAttrTable
{
public:
    // A new list with the rows' labels and no values. The labels are kept in
    // place: a table is a type's static one and outlives every list.
    static VexaPropAttrList* NewList(const VexaAttrSpec* specs, int count);
    // Formats every row but the Custom ones from a packet of 'length' bytes.
    static void Fill(VexaPropAttrList* list, const quint8* packet, int length,
                     const VexaAttrSpec* specs, int count);
    // A text field from offset, at most width bytes (0: to the end) and never
    // past 'length'; cut at its first zero byte.
    static QByteArray Text(const quint8* packet, int length, int offset, int width);
};
