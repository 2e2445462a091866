/*
 * Keeps the caller's packet and a pointer to the property inside it, as the common base for
 * triggers.
 */
#include "CorvaneStreamTrigger.h"

#include "CorvaneException.h"

CorvaneStreamTrigger::CorvaneStreamTrigger(VexaConfigPacket* pkt, QObject* parent)
    : QObject(parent), mPkt(pkt), mProperty(pkt ? reinterpret_cast<VexaPropertyHeader*>(reinterpret_cast<quint8*>(pkt) + kVexaPropertyOffset) : nullptr)
{
    // The initializer list runs before this test, so mProperty needs its own null check there.
    if (!pkt)
        throw CorvaneException(QStringLiteral("%1 - VexaConfigPacket arg was NULL")
                                   .arg(QLatin1String("CorvaneStreamTrigger::CorvaneStreamTrigger(VexaConfigPacket *, QObject *)")),
                               QString());
}

CorvaneStreamTrigger::~CorvaneStreamTrigger() = default;
