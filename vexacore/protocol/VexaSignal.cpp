#include "VexaSignal.h"

quint32 VexaSignal::SigGuidToU32(const VexaSignalGUID& guid)
{
    return quint32(guid.processor) << 24 | quint32(guid.module) << 16
        | quint32(guid.stream) << 8 | guid.signal;
}

QString VexaSignal::SigGuidToStr(const VexaSignalGUID& guid)
{
    return QString("%1.%2.%3.%4").arg(guid.processor).arg(guid.module).arg(guid.stream).arg(guid.signal);
}

QString VexaSignal::SigGuidToStr(unsigned int guid, QString separator)
{
    // Built in one pass so that a separator holding "%n" is not re-substituted.
    return QString::number(guid >> 24) + separator + QString::number((guid >> 16) & 0xFF)
        + separator + QString::number((guid >> 8) & 0xFF) + separator
        + QString::number(guid & 0xFF);
}
