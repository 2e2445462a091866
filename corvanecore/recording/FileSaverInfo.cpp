/*
 * Starts a saver's sync state with its own new socket and identical zero-time heartbeats for both
 * directions.
 */
#include "FileSaverInfo.h"

#include <QUdpSocket>

namespace {

CorvaneRecSyncHeartbeat EmptyHeartbeat()
{
    CorvaneRecSyncHeartbeat hb;
    hb.header.vendor = kVexaVendor;
    hb.header.type = CORVANE_TYPE_RECORDING_SYNC_HEARTBEAT;
    hb.header.flags = 1;
    // The field has no default initialiser, so skipping this would leave it indeterminate.
    hb.wallMsec = 0;
    return hb;
}

} // namespace

FileSaverInfo::FileSaverInfo(FileSaver* s)
    : saver(s), syncSocket(new QUdpSocket), sentHtbt(EmptyHeartbeat()), rcvdHtbt(EmptyHeartbeat())
{
}
