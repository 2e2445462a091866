// A consistent copy of the system-wide signal focus that the main program
// keeps at the start of the master catalog: a change counter, the focused
// signal's GUID bytes (processor, module, stream, signal) and the focused
// source's processor, module and 16-bit property id (little-endian).
//
// The core process thread of the main program writes the record while the
// views of every program read it, without a lock: the counter is odd while
// a write is under way and moves with every write. A read retries a bounded
// number of times and, when the record never holds still, keeps the last
// copy it made, so a stuck writer cannot hang a GUI thread.
#pragma once

#include <QtGlobal>

class VexaCache;

class SignalFocusRecord
{
public:
    static constexpr int MaxTries = 100;

    // Refreshes the copy from the cache's master catalog; false (the copy
    // unchanged) without a catalog or when no try saw a stable record.
    bool Read(const VexaCache* cache);
    // Whether the focused source is this source property GUID
    // (processor << 24 | module << 16 | property id).
    bool IsFocusedSource(quint32 sourceGUID) const;
    // Whether the focused signal is this signal GUID.
    bool IsFocusedSignal(quint32 signalGUID) const;

    quint32 Counter() const { return mCounter; }
    // Focused signal as a GUID (processor << 24 | module << 16 | stream << 8 | signal).
    quint32 SignalGUID() const;
    // Focused source as a property GUID; 0 before the first good read.
    quint32 SourceGUID() const;

private:
    bool mValid = false;
    quint32 mCounter = 0;
    unsigned char mPayload[8] = {};
};
