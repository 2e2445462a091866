// Builds config packets byte by byte at their packet offsets, independently
// of the library's structs, and captures the debug output that log calls
// write, so tests can count the lines a refused packet logs.
#pragma once

#include "VexaPacket.h"

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <cstring>

// A config packet (a query below 16 bytes) of 'bytes' bytes (rounded up to whole words) from
// processor 1, module 2, stream 0, time 30000, for target 1.2.id.
class PacketBuilder
{
public:
    PacketBuilder(quint8 type, int bytes, quint16 id = 42)
        : mBytes((bytes + 3) / 4 * 4, '\0')
    {
        u8(0, quint8(mBytes.size() / 4));
        u8(1, 1);
        u8(2, 2);
        u8(3, 0);
        u32(4, 30000);
        u8(8, 1);
        u8(9, 2);
        u16(10, id);
        if (mBytes.size() >= 16) {  // a query has no property header
            u8(12, 1);
            u8(13, type);
        }
    }

    PacketBuilder& u8(int at, quint8 v) { return put(at, &v, 1); }
    PacketBuilder& u16(int at, quint16 v) { return put(at, &v, 2); }
    PacketBuilder& i16(int at, qint16 v) { return put(at, &v, 2); }
    PacketBuilder& u32(int at, quint32 v) { return put(at, &v, 4); }
    PacketBuilder& i32(int at, qint32 v) { return put(at, &v, 4); }
    PacketBuilder& f32(int at, float v) { return put(at, &v, 4); }
    PacketBuilder& text(int at, const char* t) { return put(at, t, int(std::strlen(t))); }
    PacketBuilder& fill(int at, int n, char c)
    {
        for (int i = 0; i < n; ++i)
            put(at + i, &c, 1);
        return *this;
    }
    PacketBuilder& flags(quint16 v) { return u16(14, v); }

    QByteArray bytes() const { return mBytes; }
    int size() const { return mBytes.size(); }
    const VexaConfigPacket* pkt() const
    {
        return reinterpret_cast<const VexaConfigPacket*>(mBytes.constData());
    }

private:
    PacketBuilder& put(int at, const void* v, int n)
    {
        Q_ASSERT(at + n <= mBytes.size());
        std::memcpy(mBytes.data() + at, v, n);
        return *this;
    }

    QByteArray mBytes;
};

// Collects every debug/warning line written while it lives.
class LogCapture
{
public:
    LogCapture();
    ~LogCapture();
    // Lines containing the fragment.
    int Count(const QString& fragment) const;
    QStringList Lines() const;
};
