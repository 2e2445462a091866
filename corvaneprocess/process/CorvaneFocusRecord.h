// The suite-wide signal focus: a 12-byte record at the start of the master
// catalog (a change counter, then the focused signal's four address bytes
// and the focused source property's processor, module and 16-bit id, in the
// order of the focus request). The core is its only writer; every program
// reads it. The catalog keeps the seqlock that makes a copy consistent
// (VexaMasterCatalog::WriteFocus, ReadFocus); the views read it through
// SignalFocusRecord.
#pragma once

#include <QtGlobal>

struct VexaMasterCatalog;

class CorvaneFocusRecord
{
public:
    // The eight payload bytes of a focus request, as they lie in the record.
    struct Focus
    {
        quint8 bytes[8] = {};
        quint32 counter = 0;
    };

    // Writes the eight bytes; the counter ends 2 higher. Nothing for null.
    static void Write(VexaMasterCatalog* master, const quint8* bytes);
    // A consistent copy; false when none could be taken within maxTries
    // (a writer that keeps the counter odd) or for a null catalog.
    static bool Read(const VexaMasterCatalog* master, Focus* out, int maxTries = 1000);
};
