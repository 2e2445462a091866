// One condition on the packets of a stream, built on a config packet that it
// reads in place (not owned): a monitor tests every packet it reads against
// its triggers.
#pragma once

#include <QObject>

#include "VexaPacket.h"

class CorvaneStreamTrigger : public QObject
{
    Q_OBJECT
public:
    // Throws CorvaneException for a null packet.
    explicit CorvaneStreamTrigger(VexaConfigPacket* pkt, QObject* parent = nullptr);
    ~CorvaneStreamTrigger() override;

    virtual bool Equals(CorvaneStreamTrigger* other) const = 0;
    // Takes the condition from a property of the trigger's own type.
    virtual bool SetValue(VexaPropertyHeader* property) = 0;
    virtual bool Matches(VexaPacket* pkt) = 0;

    VexaConfigPacket* Packet() const { return mPkt; }

protected:
    VexaConfigPacket* mPkt;
    // Packet byte 12, the property header.
    VexaPropertyHeader* mProperty;
};
