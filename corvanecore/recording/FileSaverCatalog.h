// The saver catalog in shared memory: every file saver of the machine with its
// owner, trial id, label and property-block key. Only the core process's
// catalog server writes it; every process reads it without a lock, noticing
// concurrent additions through changeCount.
#pragma once

#include "FileSaverCtlgEntry.h"

#pragma pack(push, 1)

struct FileSaverCatalog
{
    static constexpr int EntryCount = 32;

    quint32 addedCount;   // +1 for each filled entry; never decremented
    quint32 changeCount;  // raised together with addedCount
    FileSaverCtlgEntry entries[EntryCount];

    // The first entry in use (status 1 or 2) whose UUID is exactly uuid.
    FileSaverCtlgEntry* SaverInfo(QString uuid);
    bool HasSaver(QString uuid);
    // The first free entry, cleared, with uuid written; null for a uuid of
    // 64 or more bytes or when no entry is free. The status stays 0.
    FileSaverCtlgEntry* ReserveEntry(QString uuid);
};

#pragma pack(pop)

static_assert(sizeof(FileSaverCatalog) == 14472, "FileSaverCatalog");
