// A trigger on the processor's digital-input packets: an SMA input's change
// in a given direction, or the parallel port's value under a mask. It reads
// its digital trigger descriptor in place, so a trigger built on a packet of
// a saver block follows every change of that property.
#pragma once

#include <QMetaType>

#include "CorvaneStreamTrigger.h"
#include "FileSaverRecords.h"

Q_DECLARE_METATYPE(QSDigitalTriggerDesc)

class QSDigitalInputTrigger : public CorvaneStreamTrigger
{
    Q_OBJECT
public:
    // Inputs of the descriptor.
    enum Input { InputNone = 0, InputSma1 = 1, InputSma4 = 4, InputParallel = 5 };
    // Transitions of an SMA input.
    enum Transition { HighToLow = 0, LowToHigh = 1, EitherEdge = 2 };

    explicit QSDigitalInputTrigger(VexaConfigPacket* pkt, QObject* parent = nullptr);

    bool Equals(CorvaneStreamTrigger* other) const override;
    bool SetValue(VexaPropertyHeader* property) override;
    bool Matches(VexaPacket* pkt) override;

    QSDigitalTriggerDesc* Desc() const { return mDesc; }

private:
    QSDigitalTriggerDesc* mDesc;
};
