// The mapped catalogs of one processor in this process: [0] the processor
// catalog, [1 + m] module m's catalog. An address is published only after
// its segment is completely written and cleared before the segment is
// released, so the stores and loads are ordered (the network thread reads
// the table while the discovery thread fills it). Owns nothing.
#pragma once

#include <atomic>

struct VexaModuleCatalog;
struct VexaProcessorCatalog;

class VexaEntityCtlgsSHMEM
{
public:
    static constexpr int Size = 256;

    VexaEntityCtlgsSHMEM();
    VexaEntityCtlgsSHMEM(const VexaEntityCtlgsSHMEM&) = delete;
    VexaEntityCtlgsSHMEM& operator=(const VexaEntityCtlgsSHMEM&) = delete;

    unsigned char* Get(int i) const { return mCtlgs[i].load(std::memory_order_acquire); }
    void Set(int i, unsigned char* data) { mCtlgs[i].store(data, std::memory_order_release); }

    VexaProcessorCatalog* Proc() const { return reinterpret_cast<VexaProcessorCatalog*>(Get(0)); }
    VexaModuleCatalog* Module(int m) const
    {
        return reinterpret_cast<VexaModuleCatalog*>(Get(1 + m));
    }

private:
    std::atomic<unsigned char*> mCtlgs[Size];
};
