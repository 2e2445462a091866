// Where the simulated processors listen and where they send, by addressing
// mode. Without privileges the suite reaches a local processor in two ways:
// the main program's localhost mode (requests to 127.0.0.1:2047, senders
// accepted from 127.x.x.odd) and a 127.0.0.0 subnet (requests broadcast to
// 127.0.0.255:2047). A real subnet (192.168.42.0 by default) and TCP run only
// inside network namespaces. The simulator never binds UDP 2046 on the
// loopback: that port belongs to the cache server.
#pragma once

#include <QString>

#include <cstdint>
#include <vector>

struct SimAddressing
{
    enum Mode { Localhost, LoopbackSubnet, Subnet, Tcp, Custom };

    Mode mode = Localhost;
    uint32_t subnet = 0xC0A82A00;   // 192.168.42.0, host order (Subnet, Tcp)
    uint16_t dataPort = 2046;       // where data and acknowledgements go
    uint16_t configPort = 2047;     // where requests arrive
    // Custom mode only: explicit addresses (ports 0 = any free port).
    uint32_t recvAddr = 0x7F000001;
    uint16_t recvPort = 0;
    uint32_t sendFromAddr = 0x7F000081;
    uint32_t destAddr = 0x7F000001;
    uint16_t destPort = 0;

    uint32_t RecvAddr() const;
    uint16_t RecvPort() const;
    uint32_t SendFrom(uint8_t proc) const;
    uint32_t DestAddr() const;
    uint16_t DestPort() const;
    uint32_t TcpAddr(uint8_t proc) const { return (subnet & 0xFFFFFF00u) | proc; }

    // Empty when the processors can be addressed in this mode.
    QString Check(const std::vector<uint8_t>& procs) const;
    QString Describe() const;

    static bool ParseMode(const QString& text, Mode* mode);
    static QString ModeName(Mode mode);
    static bool ParseAddress(const QString& text, uint32_t* addr);
    static QString AddressText(uint32_t addr);
};
