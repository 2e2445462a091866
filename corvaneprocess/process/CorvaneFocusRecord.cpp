/*
 * Passes focus writes and reads on to the master catalog, and stops null pointers before they
 * reach it.
 */
#include "CorvaneFocusRecord.h"

#include "VexaMasterCatalog.h"

void CorvaneFocusRecord::Write(VexaMasterCatalog* master, const quint8* bytes)
{
    if (master && bytes)
        master->WriteFocus(bytes);
}

bool CorvaneFocusRecord::Read(const VexaMasterCatalog* master, Focus* out, int maxTries)
{
    return master && out && master->ReadFocus(out->bytes, &out->counter, maxTries);
}
