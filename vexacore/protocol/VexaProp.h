// One property held as an owned copy of its config packet: the base of the
// typed wrappers, which add the attribute list for their property type.
// Also the home of the property-GUID functions and the type-name table.
//
// A packet is copied only within its real length. The constructors without a
// length take the packet's size byte as its length, so they are for whole
// packets (a catalog slot, a packet given by VexaPacketWalker); packets from
// anywhere else go through the constructors with a length. A packet shorter
// than 4 words, or one whose size byte claims more than the length, is
// refused: the object holds no packet and one line is logged.
#pragma once

#include "VexaPacket.h"

#include <QString>

#include <memory>

class VexaPropAttrList;
struct VexaAttrSpec;

class VexaProp
{
public:
    explicit VexaProp(VexaConfigPacket* pkt);
    explicit VexaProp(const VexaConfigPacket* pkt);
    VexaProp(const VexaConfigPacket* pkt, int length);
    // Builds a new zero-filled packet of propertyByteCount + 12 bytes rounded
    // up to whole words, copying each part whose pointer is given (value:
    // propertyByteCount - 4 bytes), then the size byte and the id.
    VexaProp(int propertyByteCount, VexaPacketHeader* header, VexaConfigTarget* target,
             VexaPropertyHeader* property, unsigned char* value, unsigned short id);
    virtual ~VexaProp();
    VexaProp(const VexaProp&) = delete;
    VexaProp& operator=(const VexaProp&) = delete;

    virtual void GenerateDescriptor() = 0;
    virtual void UpdateAttributeList() = 0;

    // GUIDs: processor<<24 | module<<16 | id.
    static quint32 GuidToU32(const VexaPropertyGUID& guid);
    static QString GuidToStr(const VexaPropertyGUID& guid);  // "1.2.7"
    static QString GuidToStr(unsigned int guid, QString separator);

    // Name of a property type; the empty text for 32 to 127, null above 132.
    static const char* TypeLabel(unsigned int type);

    // Checks for packets from outside, each logging one line under 'where'
    // when it fails. CheckPacket: a non-null packet of at least 4 words whose
    // size byte claims no more than 'length' bytes. CheckTypeLength: a packet
    // of 'bytes' bytes holds every fixed field of its type
    // (Vexa::MinPacketBytes).
    static bool CheckPacket(const VexaConfigPacket* pkt, int length, const char* where);
    static bool CheckTypeLength(unsigned int type, int bytes, const char* where);

    // Replaces the held packet by a copy; the attribute list is not rebuilt.
    // Null or a refused packet changes nothing.
    void Copy(VexaConfigPacket* pkt);
    void Copy(const VexaConfigPacket* pkt, int length);

    VexaPacket* XPacket() const { return reinterpret_cast<VexaPacket*>(mPacket.get()); }
    VexaConfigPacket* XConfigPacket() const
    {
        return reinterpret_cast<VexaConfigPacket*>(mPacket.get());
    }
    VexaPropertyHeader* XPropertyBase() const;

    int PacketByteCount() const;
    quint32 PropertyTotalByteCount() const { return mPacket ? mPropByteCount : 0; }
    quint8 Vendor() const;
    quint8 Type() const;
    quint16 Flags() const;
    quint16 ID() const;
    const char* IDLabel() const;
    const char* TypeLabel() const;

    void SetID(unsigned short id);
    void SetVendor(unsigned char vendor);
    void SetType(unsigned char type);
    void SetFlags(unsigned short flags);

    VexaPropAttrList* AttributeList() const { return mAttrList.get(); }

    // Releases the packet: no packet, byte count 0, id -1.
    void Invalidate();

protected:
    // For a wrapper's constructor: keeps the packet only when it is of the
    // wrapper's type and long enough for the type's fixed fields; otherwise
    // invalidates (a short packet also logs one line under 'where').
    void KeepOnlyType(unsigned char type, const char* where);
    void SetAttributeList(VexaPropAttrList* list);
    // GenerateDescriptor and UpdateAttributeList of a wrapper whose attributes
    // are the rows of a table (VexaAttrTable).
    void GenerateFromTable(const VexaAttrSpec* specs, int count);
    void FillFromTable(const VexaAttrSpec* specs, int count);
    // Bytes of the held packet (size byte x 4), null/0 when none.
    const quint8* Bytes() const { return mPacket.get(); }

private:
    void Take(const VexaConfigPacket* pkt, int bytes);
    void SetIdText(quint16 id);

    std::unique_ptr<quint8[]> mPacket;
    quint32 mPropByteCount = 0;
    qint32 mID = 0;
    char mIDLabel[8] = {};
    std::unique_ptr<VexaPropAttrList> mAttrList;
};
