#include "VexaEntityCtlgsSHMEM.h"

VexaEntityCtlgsSHMEM::VexaEntityCtlgsSHMEM()
{
    for (auto& c : mCtlgs)
        c.store(nullptr, std::memory_order_relaxed);
}
