// The stream monitor of the processor's digital-input stream, whose triggers
// are digital-input triggers.
#pragma once

#include "CorvaneStreamMonitor.h"

class QSDigitalInputMonitor : public CorvaneStreamMonitor
{
    Q_OBJECT
public:
    explicit QSDigitalInputMonitor(QObject* parent = nullptr);

    // False for a null packet or a trigger id already used for the action.
    bool AddTrigger(int action, quint16 trigPropID, VexaConfigPacket* pkt) override;
};
