/*
 * Turns the bytes of a property packet into attribute texts, driven by a table of rows. NewList
 * makes a list whose entry i carries the label of row i. Fill walks a table the same way, formats
 * each field by its kind and stores the text at the row's index, so both need the same rows in the
 * same order. Nothing is kept between calls.
 */
#include "VexaAttrTable.h"

#include "VexaPropAttrList.h"
#include "VexaPropertyRecords.h"

#include <cstdio>
#include <cstring>

namespace {

// Copies the bytes out instead of casting the pointer, as a field may sit at an offset misaligned
// for T. The caller checks the bounds.
template <typename T>
T At(const quint8* packet, int offset)
{
    T v;
    std::memcpy(&v, packet + offset, sizeof v);
    return v;
}

// A null label still shows its code: 77 gives "Unknown (77)".
QByteArray Labelled(const char* label, unsigned int value)
{
    return label ? QByteArray(label) : QByteArray("Unknown (") + QByteArray::number(value) + ")";
}

QByteArray Format(const char* format, double value)
{
    // 3.4e38 with 8 decimals needs about 50 characters.
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return QByteArray(text);
}

} // namespace

VexaPropAttrList* VexaAttrTable::NewList(const VexaAttrSpec* specs, int count)
{
    auto* list = new VexaPropAttrList(count);
    for (int i = 0; i < count; ++i)
        list->SetStaticLabelAt(i, specs[i].label);
    return list;
}

QByteArray VexaAttrTable::Text(const quint8* packet, int length, int offset, int width)
{
    if (!packet || offset >= length)
        return QByteArray("");
    // With length 40 and offset 24, room is 16; a width of 8 cuts it to 8, while 0 or 20 leaves it
    // at 16. A field that fills its room needs no zero byte.
    int room = length - offset;
    if (width > 0 && width < room)
        room = width;
    const char* text = reinterpret_cast<const char*>(packet + offset);
    return QByteArray(text, int(Vexa::strnlen(text, unsigned(room))));
}

void VexaAttrTable::Fill(VexaPropAttrList* list, const quint8* packet, int length,
                         const VexaAttrSpec* specs, int count)
{
    if (!list || !packet)
        return;
    for (int i = 0; i < count; ++i) {
        const VexaAttrSpec& s = specs[i];
        // Rows lie within the type's fixed fields, which the wrapper has
        // checked; this guards a table that ever says otherwise.
        const int need = s.kind == VexaAttrKind::U16 || s.kind == VexaAttrKind::I16 ? 2
            : s.kind == VexaAttrKind::U32 || s.kind == VexaAttrKind::I32
                || s.kind == VexaAttrKind::F32 || s.kind == VexaAttrKind::F32Fine
                || s.kind == VexaAttrKind::Guid ? 4
            : s.kind == VexaAttrKind::HwError ? 0
            : 1;
        // A U32 row at offset 20 needs 24 bytes, so in a packet of 22 it is skipped and its list
        // entry stays as it was. Text rows are exempt because Text clamps to the packet itself.
        if (s.kind != VexaAttrKind::Text && s.kind != VexaAttrKind::Custom
            && s.offset + need > length)
            continue;
        QByteArray v;
        switch (s.kind) {
        case VexaAttrKind::U8: v = QByteArray::number(packet[s.offset]); break;
        case VexaAttrKind::U16: v = QByteArray::number(At<quint16>(packet, s.offset)); break;
        case VexaAttrKind::U32: v = QByteArray::number(At<quint32>(packet, s.offset)); break;
        case VexaAttrKind::I16: v = QByteArray::number(At<qint16>(packet, s.offset)); break;
        case VexaAttrKind::I32: v = QByteArray::number(At<qint32>(packet, s.offset)); break;
        case VexaAttrKind::F32: v = Format("%.2f", double(At<float>(packet, s.offset))); break;
        case VexaAttrKind::F32Fine: v = Format("%.8f", double(At<float>(packet, s.offset))); break;
        case VexaAttrKind::Text: v = Text(packet, length, s.offset, s.width); break;
        case VexaAttrKind::StreamType:
            v = Labelled(Vexa::StreamTypeLabel(packet[s.offset]), packet[s.offset]);
            break;
        case VexaAttrKind::PhysType:
            v = Labelled(Vexa::PhysicalTypeLabel(packet[s.offset]), packet[s.offset]);
            break;
        case VexaAttrKind::RunState:
            v = Labelled(Vexa::RunStateLabel(packet[s.offset]), packet[s.offset]);
            break;
        case VexaAttrKind::SyncRole: v = Vexa::SyncRoleLabel(packet[s.offset]); break;
        case VexaAttrKind::Guid: {
            // Top byte, next byte, low 16 bits: 0x01020003 gives "1.2.3".
            const quint32 guid = At<quint32>(packet, s.offset);
            char text[24];
            std::snprintf(text, sizeof text, "%d.%d.%d", int(guid >> 24), int((guid >> 16) & 0xFF),
                          int(guid & 0xFFFF));
            v = text;
            break;
        }
        case VexaAttrKind::HwError:
            // The flags are read from packet byte 14; the row's own offset plays no part here.
            v = (At<quint16>(packet, 14) & Vexa::FlagHardwareError) ? "1" : "0";
            break;
        // Continues the row loop, skipping SetValueAt, so a value set by the wrapper is not
        // overwritten.
        case VexaAttrKind::Custom: continue;
        }
        list->SetValueAt(i, v);
    }
}
