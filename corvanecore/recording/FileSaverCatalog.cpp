#include "FileSaverCatalog.h"

#include "VexaWriter.h"

#include <cstring>

FileSaverCtlgEntry* FileSaverCatalog::SaverInfo(QString uuid)
{
    for (FileSaverCtlgEntry& entry : entries) {
        const quint8 status = VexaShm::LoadAcquire(entry.status);
        if ((status == Corvane::CtlgEntryIdle || status == Corvane::CtlgEntryRunning) && entry.UUID() == uuid)
            return &entry;
    }
    return nullptr;
}

bool FileSaverCatalog::HasSaver(QString uuid)
{
    return SaverInfo(uuid) != nullptr;
}

FileSaverCtlgEntry* FileSaverCatalog::ReserveEntry(QString uuid)
{
    if (uuid.toLatin1().size() >= FileSaverCtlgEntry::UuidBytes)
        return nullptr;
    for (FileSaverCtlgEntry& entry : entries) {
        if (entry.status != Corvane::CtlgEntryFree)
            continue;
        std::memset(&entry, 0, sizeof(entry));
        entry.SetUUID(uuid);
        return &entry;
    }
    return nullptr;
}
