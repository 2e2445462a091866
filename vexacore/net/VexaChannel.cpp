/*
 * Supplies a channel's defaults: it counts as valid, needs no initialising, and logs under gAppID
 * without a copy to the main log.
 */
#include "VexaChannel.h"

#include "VexaGlobals.h"
#include "VexaLogger.h"

VexaChannel::VexaChannel(quint8 info, QObject* parent) : QObject(parent), mInfo(info) {}

VexaChannel::~VexaChannel() = default;

bool VexaChannel::IsValid() { return true; }

bool VexaChannel::Init() { return true; }

void VexaChannel::Log(int level, QString message, QString where) const
{
    VexaLogger::Log(int(gAppID), level, message, where, false);
}
