#include "VexaMasterCatalog.h"

void VexaMasterCatalog::InitRings(quint32 ringBytes)
{
    for (int i = 0; i < RingCount; ++i) {
        VexaBufferCatalog cat{ringBytes, MaxPacketBytes, quint32(i) * ringBytes, 0, 0};
        VexaWriter* entry = RingEntry(i);
        entry->Init();
        entry->SetData(&cat, RingData() + cat.dataOffset, 0, 0, false, false, 0, 0);
    }
}
