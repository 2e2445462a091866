// Typed wrapper of the hoop-sort set of one spike channel (property type 27): its units,
// each a list of hoops (on flag, sample, minimum, maximum).
#pragma once

#include "VexaProp.h"

class VexaHoopSortSetDescWrapper : public VexaProp
{
public:
    explicit VexaHoopSortSetDescWrapper(const VexaConfigPacket* pkt);
    VexaHoopSortSetDescWrapper(const VexaConfigPacket* pkt, int length);

    void GenerateDescriptor() override;
    void UpdateAttributeList() override;

    // Units that have at least one hoop switched on; 0 without a packet.
    quint32 DefinedUnits() const;

private:
    // Units whose hoops lie wholly within the packet.
    int UnitsInPacket() const;
};
