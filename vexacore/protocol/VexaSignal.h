// Home of the signal-GUID functions: a signal (channel) of an output stream
// is processor<<24 | module<<16 | stream<<8 | signal; a stream as a whole is
// the same with signal 0.
#pragma once

#include "VexaPacket.h"

#include <QString>

class VexaSignal
{
public:
    VexaSignal() = default;

    static quint32 SigGuidToU32(const VexaSignalGUID& guid);
    // "1.2.3.4"
    static QString SigGuidToStr(const VexaSignalGUID& guid);
    // The four bytes, highest first, in decimal, joined by the separator.
    static QString SigGuidToStr(unsigned int guid, QString separator);
};
