#include "VexaPacketHandler.h"

VexaPacketHandler::VexaPacketHandler(VexaNetworkMetrics* metrics) : mMetrics(metrics) {}

VexaPacketHandler::~VexaPacketHandler() = default;

void VexaPacketHandler::AddSpecialHandler(unsigned char proc, VexaPacketHandler* handler)
{
    if (handler && !mSpecialHandlers.contains(proc, handler))
        mSpecialHandlers.insert(proc, handler);
}

bool VexaPacketHandler::HasSpecialHandler(unsigned char proc, VexaPacketHandler* handler) const
{
    return mSpecialHandlers.contains(proc, handler);
}

int VexaPacketHandler::SpecialHandlerCnt() const { return mSpecialHandlers.size(); }

int VexaPacketHandler::RemSpecialHandlers()
{
    const int n = mSpecialHandlers.size();
    mSpecialHandlers.clear();
    return n;
}

int VexaPacketHandler::RemSpecialHandler(unsigned char proc) { return mSpecialHandlers.remove(proc); }

int VexaPacketHandler::RemSpecialHandler(VexaPacketHandler* handler)
{
    if (!handler)
        return 0;
    int n = 0;
    for (auto it = mSpecialHandlers.begin(); it != mSpecialHandlers.end();) {
        if (it.value() == handler) {
            it = mSpecialHandlers.erase(it);
            ++n;
        } else {
            ++it;
        }
    }
    return n;
}

int VexaPacketHandler::RemSpecialHandler(unsigned char proc, VexaPacketHandler* handler)
{
    return handler ? mSpecialHandlers.remove(proc, handler) : 0;
}

void VexaPacketHandler::AddIgnored(unsigned int ip4, unsigned char proc)
{
    if (!mIgnored.contains(ip4, proc))
        mIgnored.insert(ip4, proc);
}

bool VexaPacketHandler::HasIgnored(unsigned int ip4, unsigned char proc) const
{
    return mIgnored.contains(ip4, proc);
}

int VexaPacketHandler::IgnoredCount() const { return mIgnored.size(); }

int VexaPacketHandler::RemIgnored()
{
    const int n = mIgnored.size();
    mIgnored.clear();
    return n;
}

int VexaPacketHandler::RemIgnored(unsigned int ip4) { return mIgnored.remove(ip4); }

int VexaPacketHandler::RemIgnored(unsigned int ip4, unsigned char proc) { return mIgnored.remove(ip4, proc); }
