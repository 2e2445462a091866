// Helpers for the cache tests: the log datagrams this process sends,
// caught on a loopback port, and packet bytes from a catalog.
#pragma once

#include "LogCapture.h"
#include "TestUtil.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaPacket.h"

#include <QByteArray>
#include <QList>
#include <QUdpSocket>

inline QByteArray PacketBytes(const void* pkt)
{
    const auto* h = static_cast<const VexaPacketHeader*>(pkt);
    return QByteArray(static_cast<const char*>(pkt), VexaPacketBytes(h));
}

inline quint32 Guid(unsigned p, unsigned m, unsigned id)
{
    return p << 24 | m << 16 | id;
}

inline quint32 StreamGuid(unsigned p, unsigned m, unsigned s)
{
    return p << 24 | m << 16 | s << 8;
}
