// Arbitrary text through both hardware-address parsers. The first byte picks
// the channel-map separator; the rest is the text. An address parsed from
// the dotted form must read back the same from its own text.
#include "VexaHardwareAddress.h"

#include <QString>

#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > 4096)
        return 0;
    const char* separators[] = {".", "-", ":", "", "..", "A"};
    const QString separator = separators[data[0] % (sizeof separators / sizeof *separators)];
    const QString text = QString::fromLatin1(reinterpret_cast<const char*>(data + 1), int(size - 1));

    const quint32 a = VexaHardwareAddress::ToUint32(text);
    const quint32 b = VexaHardwareAddress::String2UInt(text, separator);
    (void)VexaHardwareAddress::IsValid(b);
    (void)VexaHardwareAddress::ToStringCustom(b, true, text.left(8), QChar('#'), QChar('/'), true);
    (void)VexaHardwareAddress::FeString(b, false);

    if (VexaHardwareAddress::ToUint32(VexaHardwareAddress::ToString(a, true)) != a)
        __builtin_trap();
    const VexaHardwareAddress held(nullptr, text);
    if (held.Uint32() != a)
        __builtin_trap();
    return 0;
}
