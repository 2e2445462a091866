// Arbitrary bytes as a received buffer of Vexa packets: the whole buffer and
// every packet walked out of it go through the wrapper factory (attribute
// list included), the config packet debug text and the error record reader.
// Everything must stay within the bytes given.
#include "VexaConfigPacketWrapper.h"
#include "VexaErrWrapper.h"
#include "VexaHoopSortSetDescWrapper.h"
#include "VexaLogger.h"
#include "VexaPacketWalker.h"
#include "VexaProp.h"
#include "VexaPropAttrList.h"
#include "VexaPropertyWrapperFactory.h"

#include <QtGlobal>

#include <cstdint>
#include <cstring>
#include <memory>

namespace {

void Quiet(QtMsgType, const QMessageLogContext&, const QString&)
{
}

size_t Touch(const char* text)
{
    return text ? std::strlen(text) : 0;
}

void Exercise(const VexaConfigPacket* pkt, int length)
{
    std::unique_ptr<VexaProp> w(VexaPropertyWrapperFactory::WrapperFromPacket(pkt, length));
    if (w) {
        if (w->PacketByteCount() > length)
            __builtin_trap();
        size_t total = Touch(w->TypeLabel()) + Touch(w->IDLabel());
        if (const VexaPropAttrList* list = w->AttributeList()) {
            for (int i = 0; i < list->Count(); ++i)
                total += Touch(list->LabelAt(i)) + Touch(list->ValueAt(i));
        }
        if (auto* hoops = dynamic_cast<VexaHoopSortSetDescWrapper*>(w.get()))
            total += hoops->DefinedUnits();
        (void)total;
    }
    VexaConfigPacketWrapper cfg(pkt, length);
    (void)cfg.ToString();
    if (length >= kVexaPropertyOffset) {
        const auto* record = reinterpret_cast<const VexaErrorMessage*>(
            reinterpret_cast<const quint8*>(pkt) + kVexaPropertyOffset);
        const int recordBytes = length - kVexaPropertyOffset;
        const VexaErrWrapper err(record, recordBytes, pkt->header.processor);
        (void)VexaErrWrapper::Msg(record, recordBytes);
        (void)VexaErrWrapper::Uid(record, recordBytes, 1);
        if (err.Msg().size() > recordBytes)
            __builtin_trap();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // Malformed packets are logged at ERROR: above the threshold, each
    // would be a datagram from a socket made for it.
    static const bool quiet = [] {
        qInstallMessageHandler(Quiet);
        VexaLogger::SetThreshold(VexaLogger::LOG_CORE);
        return true;
    }();
    (void)quiet;
    if (size > 4 * kVexaMaxPacketBytes)
        return 0;
    // An exact copy, so that any read past the end is caught even when the
    // caller's buffer has slack behind it.
    std::unique_ptr<quint8[]> bytes(new quint8[size ? size : 1]);
    if (size)
        std::memcpy(bytes.get(), data, size);
    const int length = int(size);

    Exercise(reinterpret_cast<const VexaConfigPacket*>(bytes.get()), length);

    VexaPacketWalker walk(bytes.get(), length);
    while (const VexaPacket* p = walk.Next()) {
        const int rest = length - walk.Offset();
        if (walk.PacketBytes() > rest)
            __builtin_trap();
        Exercise(reinterpret_cast<const VexaConfigPacket*>(p), walk.PacketBytes());
    }
    return 0;
}
