/*
 * Copies the focus record out of the master catalog and compares GUIDs with that copy, so one Read
 * must succeed before either focus test can be true.
 */
#include "SignalFocusRecord.h"

#include "VexaCache.h"
#include "VexaMasterCatalog.h"

bool SignalFocusRecord::Read(const VexaCache* cache)
{
    const VexaMasterCatalog* master = cache ? cache->MasterCatalogSHMEM() : nullptr;
    if (!master || !master->ReadFocus(mPayload, &mCounter, MaxTries))
        return false;
    mValid = true;
    return true;
}

quint32 SignalFocusRecord::SignalGUID() const
{
    return quint32(mPayload[0]) << 24 | quint32(mPayload[1]) << 16 | quint32(mPayload[2]) << 8 | mPayload[3];
}

quint32 SignalFocusRecord::SourceGUID() const
{
    // The low id byte comes first: bytes 1, 2, 0x34, 0x12 give 0x01021234.
    return quint32(mPayload[4]) << 24 | quint32(mPayload[5]) << 16 | quint32(mPayload[6]) |
           quint32(mPayload[7]) << 8;
}

bool SignalFocusRecord::IsFocusedSource(quint32 sourceGUID) const
{
    return mValid && SourceGUID() == sourceGUID;
}

bool SignalFocusRecord::IsFocusedSignal(quint32 signalGUID) const
{
    return mValid && SignalGUID() == signalGUID;
}
