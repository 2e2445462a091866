/*
 * Derives the listening, sending and destination endpoints of simulated processors from one
 * addressing mode, and converts modes and addresses to and from text. Addresses are plain
 * host-order integers throughout, so they can be built with arithmetic and masks; byte swapping is
 * left to the socket code. Check() holds the processor ranges that SendFrom() relies on but does
 * not test itself, so it has to pass before those addresses are used.
 */
#include "SimAddressing.h"

#include <QStringList>

uint32_t SimAddressing::RecvAddr() const
{
    switch (mode) {
    case Localhost:
        return 0x7F000001;        // 127.0.0.1
    case LoopbackSubnet:
        return 0x7F0000FF;        // 127.0.0.255
    case Subnet:
        return 0;                 // any: the subnet's broadcasts arrive here
    case Tcp:
        return 0;
    case Custom:
        return recvAddr;
    }
    return 0;
}

uint16_t SimAddressing::RecvPort() const
{
    return mode == Custom ? recvPort : configPort;
}

uint32_t SimAddressing::SendFrom(uint8_t proc) const
{
    switch (mode) {
    case Localhost:
        // Doubling keeps the last byte odd. Processor 64 gives 255, the highest value that fits;
        // 65 would carry into the next byte.
        return 0x7F000000u | uint32_t(127 + 2 * proc);   // 127.0.0.129 for processor 1: odd
    case LoopbackSubnet:
        return 0x7F000000u | uint32_t(127 + proc);       // 127.0.0.128 for processor 1
    case Subnet:
    case Tcp:
        return (subnet & 0xFFFFFF00u) | proc;
    case Custom:
        return sendFromAddr + uint32_t(proc - 1);
    }
    return 0;
}

uint32_t SimAddressing::DestAddr() const
{
    switch (mode) {
    case Localhost:
        return 0x7F000001;
    case LoopbackSubnet:
        return 0x7F0000FF;
    case Subnet:
    case Tcp:
        return (subnet & 0xFFFFFF00u) | 0xFF;
    case Custom:
        return destAddr;
    }
    return 0;
}

uint16_t SimAddressing::DestPort() const
{
    return mode == Custom ? destPort : dataPort;
}

QString SimAddressing::Check(const std::vector<uint8_t>& procs) const
{
    for (uint8_t p : procs) {
        if (mode == Localhost && p > 64)
            return QStringLiteral("processor %1 has no odd 127.0.0.x sender address").arg(p);
        if (mode == LoopbackSubnet && p > 127)
            return QStringLiteral("processor %1 has no 127.0.0.x sender address").arg(p);
        // Host numbers 0 and 255 are the network and broadcast addresses of the /24 subnet.
        if ((mode == Subnet || mode == Tcp) && (p < 1 || p > 254))
            return QStringLiteral("processor %1 has no address on the subnet").arg(p);
    }
    if (mode == Tcp && procs.empty())
        return QStringLiteral("no processors");
    return QString();
}

QString SimAddressing::Describe() const
{
    if (mode == Tcp)
        return QStringLiteral("tcp on %1 ports %2 and %3").arg(AddressText(subnet)).arg(dataPort).arg(configPort);
    // Each arg() call fills the lowest markers still left, so the calls must follow the numbering.
    return QStringLiteral("%1: requests on %2:%3, sending from %4 to %5:%6")
        .arg(ModeName(mode), AddressText(RecvAddr())).arg(RecvPort())
        .arg(AddressText(SendFrom(1)), AddressText(DestAddr())).arg(DestPort());
}

bool SimAddressing::ParseMode(const QString& text, Mode* m)
{
    const QString t = text.toLower();
    if (t == "localhost")
        *m = Localhost;
    else if (t == "loopback-subnet")
        *m = LoopbackSubnet;
    else if (t == "subnet")
        *m = Subnet;
    else if (t == "tcp")
        *m = Tcp;
    else if (t == "custom")
        *m = Custom;
    else
        return false;
    return true;
}

QString SimAddressing::ModeName(Mode m)
{
    switch (m) {
    case Localhost:
        return QStringLiteral("localhost");
    case LoopbackSubnet:
        return QStringLiteral("loopback-subnet");
    case Subnet:
        return QStringLiteral("subnet");
    case Tcp:
        return QStringLiteral("tcp");
    case Custom:
        return QStringLiteral("custom");
    }
    return QString();
}

bool SimAddressing::ParseAddress(const QString& text, uint32_t* addr)
{
    const QStringList parts = text.split('.');
    if (parts.size() != 4)
        return false;
    uint32_t a = 0;
    for (const QString& p : parts) {
        bool ok = false;
        const uint v = p.toUInt(&ok);
        if (!ok || v > 255)
            return false;
        a = a << 8 | v;
    }
    *addr = a;
    return true;
}

QString SimAddressing::AddressText(uint32_t a)
{
    return QStringLiteral("%1.%2.%3.%4").arg(a >> 24).arg((a >> 16) & 0xFF).arg((a >> 8) & 0xFF).arg(a & 0xFF);
}
