#include "VexaEntityQSharedMems.h"

#include "VexaCache.h"

VexaEntityQSharedMems::VexaEntityQSharedMems()
{
    for (QSharedMemory*& s : mSegments)
        s = nullptr;
}

VexaEntityQSharedMems::~VexaEntityQSharedMems()
{
    for (QSharedMemory*& s : mSegments) {
        if (s) {
            VexaCache::DetachShmem(s);
            delete s;
            s = nullptr;
        }
    }
}
