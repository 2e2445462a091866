#include "VexaMasterCatalog.h"

#include <QThread>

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

void VexaMasterCatalog::WriteFocus(const quint8* bytes)
{
    quint32 words[2];
    std::memcpy(words, bytes, sizeof words);
    const quint32 c = __atomic_load_n(&focusChangeCounter, __ATOMIC_RELAXED);
    // Odd while the bytes change; the fence keeps the payload stores after it.
    __atomic_store_n(&focusChangeCounter, c + 1, __ATOMIC_RELAXED);
    __atomic_thread_fence(__ATOMIC_RELEASE);
    __atomic_store_n(&focusSignalGUID, words[0], __ATOMIC_RELAXED);
    __atomic_store_n(&focusSourcePropGUID, words[1], __ATOMIC_RELAXED);
    __atomic_store_n(&focusChangeCounter, c + 2, __ATOMIC_RELEASE);
}

bool VexaMasterCatalog::ReadFocus(quint8* bytes, quint32* counter, int maxTries) const
{
    for (int i = 0; i < maxTries; ++i) {
        const quint32 before = __atomic_load_n(&focusChangeCounter, __ATOMIC_ACQUIRE);
        if (!(before & 1u)) {
            // Whole words, so that a torn copy is caught by the counter
            // check, never by a half-read word.
            quint32 words[2];
            words[0] = __atomic_load_n(&focusSignalGUID, __ATOMIC_RELAXED);
            words[1] = __atomic_load_n(&focusSourcePropGUID, __ATOMIC_RELAXED);
            __atomic_thread_fence(__ATOMIC_ACQUIRE);
            if (__atomic_load_n(&focusChangeCounter, __ATOMIC_RELAXED) == before) {
                std::memcpy(bytes, words, sizeof words);
                *counter = before;
                return true;
            }
        }
        QThread::yieldCurrentThread();
    }
    return false;
}
