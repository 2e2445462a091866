/*
 * Decides whether a digital-input packet fires a trigger, by comparing bytes at fixed offsets in
 * the packet with a descriptor that lies inside the trigger's own property. The constructor only
 * points mDesc at that property, so SetValue writes through it and the next Matches or Equals call
 * sees the new values.
 */
#include "QSDigitalInputTrigger.h"

#include <cstring>

namespace {

constexpr quint8 kDigitalInputWords = 7;

quint16 Get16(const VexaPacket* pkt, int at)
{
    const quint8* b = reinterpret_cast<const quint8*>(pkt);
    return quint16(b[at] | (b[at + 1] << 8));
}

} // namespace

QSDigitalInputTrigger::QSDigitalInputTrigger(VexaConfigPacket* pkt, QObject* parent)
    : CorvaneStreamTrigger(pkt, parent), mDesc(reinterpret_cast<QSDigitalTriggerDesc*>(mProperty))
{
    if (!QMetaType::isRegistered(QMetaType::type("QSDigitalTriggerDesc")))
        qRegisterMetaType<QSDigitalTriggerDesc>("QSDigitalTriggerDesc");
}

bool QSDigitalInputTrigger::Equals(CorvaneStreamTrigger* other) const
{
    const QSDigitalInputTrigger* o = qobject_cast<QSDigitalInputTrigger*>(other);
    if (!o || !mDesc || !o->mDesc)
        return false;
    return mDesc->input == o->mDesc->input && mDesc->transition == o->mDesc->transition &&
           mDesc->parallelMask == o->mDesc->parallelMask && mDesc->parallelCompare == o->mDesc->parallelCompare;
}

bool QSDigitalInputTrigger::SetValue(VexaPropertyHeader* property)
{
    if (!property || property->type != Vexa::TypeQsDigitalTriggerDesc)
        return false;
    // Input, transition, mask and compare value: property bytes 4-11.
    std::memcpy(reinterpret_cast<quint8*>(mDesc) + 4, reinterpret_cast<const quint8*>(property) + 4, 8);
    return true;
}

bool QSDigitalInputTrigger::Matches(VexaPacket* pkt)
{
    if (!pkt || !mDesc)
        return false;
    const quint16 input = mDesc->input;
    if (input == InputNone || pkt->header.size != kDigitalInputWords)
        return false;
    const quint8* b = reinterpret_cast<const quint8*>(pkt);
    // Bits outside the mask are ignored: mask 0x00F0 with compare value 0x0030 fires on 0x1234. A
    // compare bit outside the mask can never be met.
    if (input == InputParallel)
        return (Get16(pkt, 14) & mDesc->parallelMask) == mDesc->parallelCompare;
    if (input > InputParallel)
        return false;
    // SMA input n needs bit n of byte 12, and its level is a word counted from byte 16: input 3
    // tests bit 3 and reads bytes 20-21.
    if (!(b[12] & (1u << input)))
        return false;
    const quint16 level = Get16(pkt, 16 + 2 * (input - 1));
    switch (mDesc->transition) {
    case HighToLow: return level == 0;
    case LowToHigh: return level != 0;
    case EitherEdge: return true;
    default: return false;
    }
}
