#include "VexaCacheProxy.h"

#include "VexaCache.h"
#include "VexaShmemSignalTable.h"

VexaCacheProxy::VexaCacheProxy()
    : QObject(nullptr)
{
}

void VexaCacheProxy::OnShmemDestroyed(QObject* segment)
{
    try {
        // The object is being destroyed: its address is only a key now.
        QSharedMemory* key = reinterpret_cast<QSharedMemory*>(segment);
        // Lock-free: also when the registry stays locked after a crash.
        VexaShmemSignalTable::Remove(key);
        // Bounded, because the registry stays locked after the crash path.
        if (VexaCache::TryLockRegistry(VexaCache::RegistryLockWaitMsec)) {
            auto it = VexaCache::ShmemRegistry.find(key);
            if (it != VexaCache::ShmemRegistry.end() && it.value() == this)
                VexaCache::ShmemRegistry.erase(it);
            VexaCache::ShmemRegistryMUTEX.unlock();
        }
    } catch (...) {
    }
    delete this;
}
