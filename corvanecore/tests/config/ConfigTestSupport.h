// Helpers for the configuration file tests: the log entries this process
// sends, files as bytes, packets of a cache, and a way to make a folder
// unwritable even for root.
#pragma once

#include "LogCapture.h"
#include "TestUtil.h"
#include "VexaCache.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaPacket.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QUdpSocket>

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

inline QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

inline bool WriteAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The whole cached packet of a property, or empty.
inline QByteArray CachedPacket(const VexaCache& cache, quint8 p, quint8 m, quint16 id)
{
    QByteArray pkt(kVexaMaxPacketBytes, '\0');
    if (!cache.PropPkt(p, m, id, reinterpret_cast<unsigned char*>(pkt.data())))
        return QByteArray();
    pkt.truncate(quint8(pkt[0]) * kVexaWordBytes);
    return pkt;
}

// While alive, this thread writes to files only as their permissions say,
// root included (root's override of file permissions is dropped from the
// thread's effective capabilities and given back after).
class NoPermissionOverride
{
public:
    NoPermissionOverride()
    {
        mHeader.version = _LINUX_CAPABILITY_VERSION_3;
        mHeader.pid = 0;
        if (syscall(SYS_capget, &mHeader, mSaved) != 0)
            return;
        __user_cap_data_struct reduced[2] = {mSaved[0], mSaved[1]};
        reduced[0].effective &= ~(1u << CAP_DAC_OVERRIDE | 1u << CAP_DAC_READ_SEARCH | 1u << CAP_FOWNER);
        mDropped = syscall(SYS_capset, &mHeader, reduced) == 0;
    }
    ~NoPermissionOverride()
    {
        if (mDropped)
            syscall(SYS_capset, &mHeader, mSaved);
    }
    bool Dropped() const { return mDropped || geteuid() != 0; }

private:
    __user_cap_header_struct mHeader{};
    __user_cap_data_struct mSaved[2]{};
    bool mDropped = false;
};
