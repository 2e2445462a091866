#include "VexaMasterCatalog.h"

#include <cstring>

void VexaMasterCatalog::InitRings(quint32 ringBytes)
{
    for (int i = 0; i < RingCount; ++i) {
        VexaBufferCatalog cat{ringBytes, MaxPacketBytes, quint32(i) * ringBytes, 0, 0};
        VexaWriter* entry = RingEntry(i);
        entry->Init();
        entry->SetData(&cat, RingData() + cat.dataOffset, 0, 0, false, false, 0, 0);
    }
}

bool VexaMasterCatalog::SetFileSaverShmemPrefix(const QString& prefix)
{
    if (prefix.size() >= int(sizeof fileSaverPrefix))
        return false;
    const QByteArray bytes = prefix.toLatin1();
    // A shorter prefix than the one before must not keep its tail.
    std::memset(fileSaverPrefix, 0, sizeof fileSaverPrefix);
    std::memcpy(fileSaverPrefix, bytes.constData(), size_t(bytes.size()));
    return true;
}
