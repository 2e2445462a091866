#include "CorvaneFocusRecord.h"

#include <QThread>

#include <cstring>

#include "VexaMasterCatalog.h"

void CorvaneFocusRecord::Write(VexaMasterCatalog* master, const quint8* bytes)
{
    if (!master || !bytes)
        return;
    quint32 words[2];
    std::memcpy(words, bytes, sizeof words);
    const quint32 c = __atomic_load_n(&master->focusChangeCounter, __ATOMIC_RELAXED);
    // Odd while the bytes change; the fence keeps the payload stores after it.
    __atomic_store_n(&master->focusChangeCounter, c + 1, __ATOMIC_RELAXED);
    __atomic_thread_fence(__ATOMIC_RELEASE);
    __atomic_store_n(&master->focusSignalGUID, words[0], __ATOMIC_RELAXED);
    __atomic_store_n(&master->focusSourcePropGUID, words[1], __ATOMIC_RELAXED);
    __atomic_store_n(&master->focusChangeCounter, c + 2, __ATOMIC_RELEASE);
}

bool CorvaneFocusRecord::Read(const VexaMasterCatalog* master, Focus* out, int maxTries)
{
    if (!master || !out)
        return false;
    for (int i = 0; i < maxTries; ++i) {
        const quint32 before = __atomic_load_n(&master->focusChangeCounter, __ATOMIC_ACQUIRE);
        if (before & 1u) {
            QThread::yieldCurrentThread();
            continue;
        }
        quint32 words[2];
        words[0] = __atomic_load_n(&master->focusSignalGUID, __ATOMIC_RELAXED);
        words[1] = __atomic_load_n(&master->focusSourcePropGUID, __ATOMIC_RELAXED);
        __atomic_thread_fence(__ATOMIC_ACQUIRE);
        const quint32 after = __atomic_load_n(&master->focusChangeCounter, __ATOMIC_RELAXED);
        if (after == before) {
            std::memcpy(out->bytes, words, sizeof words);
            out->counter = before;
            return true;
        }
    }
    return false;
}
