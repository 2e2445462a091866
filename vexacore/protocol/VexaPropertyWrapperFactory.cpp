/*
 * Turns a config packet into the typed wrapper for its property type, or returns null when there
 * is none to make. The packet is checked first, then its vendor and type, then the length its type
 * needs, and only then is a wrapper allocated. Callers must therefore handle null as a normal
 * result.
 */
#include "VexaPropertyWrapperFactory.h"

#include "VexaPropertyRecords.h"
#include "VexaPropertyWrappers.h"

namespace {

// Expects a non-null packet that has passed the checks in WrapperFromPacket. The result is a plain
// new object, so whoever receives it must see to its deletion.
VexaProp* Make(const VexaConfigPacket* pkt, int length)
{
    switch (pkt->property.type) {
    case Vexa::TypePropertyBlockDesc: return new VexaPropertyBlockDescWrapper(pkt, length);
    case Vexa::TypeModuleScopePropertyDesc: return new VexaModuleScopePropertyDescWrapper(pkt, length);
    case Vexa::TypeBool: return new VexaBoolWrapper(pkt, length);
    case Vexa::TypeInt: return new VexaIntWrapper(pkt, length);
    case Vexa::TypeFloat: return new VexaFloatWrapper(pkt, length);
    case Vexa::TypeString: return new VexaStringWrapper(pkt, length);
    case Vexa::TypeComboBox: return new VexaComboBoxWrapper(pkt, length);
    case Vexa::TypeClockDomainDesc: return new VexaClockDomainDescWrapper(pkt, length);
    case Vexa::TypeModuleDesc: return new VexaModuleDescWrapper(pkt, length);
    case Vexa::TypeModuleMetaDesc: return new VexaModuleMetaDescWrapper(pkt, length);
    case Vexa::TypeLoadModuleRequest: return new VexaLoadModuleRequestWrapper(pkt, length);
    case Vexa::TypeProcessorDesc: return new VexaProcessorDescWrapper(pkt, length);
    case Vexa::TypeNetworkDesc: return new VexaNetworkDescWrapper(pkt, length);
    case Vexa::TypePhysicalChannelDesc: return new VexaPhysicalChannelDescWrapper(pkt, length);
    case Vexa::TypeInputConnectionDesc: return new VexaInputConnectionDescWrapper(pkt, length);
    case Vexa::TypeDerivedSignalSetDesc: return new VexaDerivedSignalSetDescWrapper(pkt, length);
    case Vexa::TypeSignalDesc: return new VexaSignalDescWrapper(pkt, length);
    case Vexa::TypeOutputStreamDesc: return new VexaOutputStreamDescWrapper(pkt, length);
    case Vexa::TypeComboBoxItem: return new VexaComboBoxItemWrapper(pkt, length);
    case Vexa::TypeWordArray: return new VexaWordArrayWrapper(pkt, length);
    case Vexa::TypeCountdownTimer: return new VexaCountdownTimerWrapper(pkt, length);
    case Vexa::TypeSosFilterDesc: return new VexaSosFilterDescWrapper(pkt, length);
    case Vexa::TypeHoopSortSetDesc: return new VexaHoopSortSetDescWrapper(pkt, length);
    case Vexa::TypeFloatArray: return new VexaFloatArrayWrapper(pkt, length);
    default: return nullptr;
    }
}

// Has to agree with the switch in Make. A type accepted here without a case there ends as null
// after all checks, and a case whose type is refused here is never reached, so a new wrapper needs
// both places.
bool HasWrapper(unsigned int type)
{
    return (type >= Vexa::TypePropertyBlockDesc && type <= Vexa::TypeOutputStreamDesc)
        || (type >= Vexa::TypeComboBoxItem && type <= Vexa::TypeFloatArray
            && type != Vexa::TypeTemplateSortEntryDesc);
}

} // namespace

VexaProp* VexaPropertyWrapperFactory::WrapperFromPacket(VexaConfigPacket* pkt)
{
    // The length comes from the packet's own header, so the memory behind the pointer must hold
    // that many bytes.
    return pkt ? WrapperFromPacket(pkt, VexaPacketBytes(&pkt->header)) : nullptr;
}

VexaProp* VexaPropertyWrapperFactory::WrapperFromPacket(const VexaConfigPacket* pkt, int length)
{
    if (!pkt)
        return nullptr;
    // Checked here, once, so that a refused packet logs exactly one line and
    // no wrapper is made for it.
    if (!VexaProp::CheckPacket(pkt, length, Q_FUNC_INFO))
        return nullptr;
    // Another vendor's property or a type without a wrapper ends here, before the type length
    // check.
    if (pkt->property.vendor != kVexaVendor || !HasWrapper(pkt->property.type))
        return nullptr;
    // From here on the size given by the header replaces the caller's length, so both the type
    // check and the wrapper work with the packet's own size rather than that of the buffer around
    // it.
    const int bytes = VexaPacketBytes(&pkt->header);
    if (!VexaProp::CheckTypeLength(pkt->property.type, bytes, Q_FUNC_INFO))
        return nullptr;
    return Make(pkt, bytes);
}
