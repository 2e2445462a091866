#include "SignalFocusRecord.h"

#include "VexaCache.h"
#include "VexaMasterCatalog.h"

#include <QThread>

#include <atomic>
#include <cstring>

bool SignalFocusRecord::Read(const VexaCache* cache)
{
    const VexaMasterCatalog* master = cache ? cache->MasterCatalogSHMEM() : nullptr;
    if (!master)
        return false;
    // The record's three words sit at bytes 0, 4 and 8 of the page-aligned
    // catalog; they are read as words so that a torn copy is caught by the
    // counter check, never by a half-read word.
    const auto* words = reinterpret_cast<const quint32*>(master);
    for (int i = 0; i < MaxTries; ++i) {
        const quint32 before = __atomic_load_n(&words[0], __ATOMIC_ACQUIRE);
        if (!(before & 1u)) {
            const quint32 signal = __atomic_load_n(&words[1], __ATOMIC_RELAXED);
            const quint32 source = __atomic_load_n(&words[2], __ATOMIC_RELAXED);
            std::atomic_thread_fence(std::memory_order_acquire);
            if (__atomic_load_n(&words[0], __ATOMIC_RELAXED) == before) {
                std::memcpy(mPayload, &signal, 4);
                std::memcpy(mPayload + 4, &source, 4);
                mCounter = before;
                mValid = true;
                return true;
            }
        }
        QThread::yieldCurrentThread();
    }
    return false;
}

quint32 SignalFocusRecord::SignalGUID() const
{
    return quint32(mPayload[0]) << 24 | quint32(mPayload[1]) << 16 | quint32(mPayload[2]) << 8 | mPayload[3];
}

quint32 SignalFocusRecord::SourceGUID() const
{
    return quint32(mPayload[4]) << 24 | quint32(mPayload[5]) << 16 | quint32(mPayload[6]) |
           quint32(mPayload[7]) << 8;
}

bool SignalFocusRecord::IsFocusedSource(quint32 sourceGUID) const
{
    return mValid && SourceGUID() == sourceGUID;
}
