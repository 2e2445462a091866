// The sockets of the simulated processors. UDP: one socket receiving the
// requests (bound where the addressing mode says, with address reuse so the
// cache server's own binding of the port can coexist) and one sending
// socket per processor, bound to that processor's address; datagrams go out
// in batches through sendmmsg. TCP (namespaces only): every processor
// listens on its address at the data and the config port and writes to
// every connection it accepted (or made) on that port.
#pragma once

#include "SimAddressing.h"
#include "SimDatagramBatch.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <map>
#include <mutex>
#include <vector>

struct pollfd;

class SimTransport
{
public:
    enum Channel { Data, Config };

    SimTransport();
    ~SimTransport();
    SimTransport(const SimTransport&) = delete;
    SimTransport& operator=(const SimTransport&) = delete;

    bool Open(const SimAddressing& addressing, const std::vector<uint8_t>& procs, QString* error);
    void Close();
    const SimAddressing& Addressing() const { return mAddressing; }
    uint16_t BoundRecvPort() const { return mBoundRecvPort; }

    // A TCP connection to a listener of the cache server, made by processor
    // `proc`; it then carries requests and acknowledgements like an
    // accepted config connection.
    bool ConnectConfig(uint8_t proc, uint32_t addr, uint16_t port, QString* error);

    // Received request bytes: a whole datagram, or the complete packets
    // gathered from one TCP connection (`stream`); `proc` is the processor
    // whose TCP connection carried them, 0 for UDP.
    using Handler = std::function<void(const uint8_t* data, size_t length, const QString& from,
                                       bool stream, uint8_t proc)>;

    void CollectFds(std::vector<pollfd>* fds) const;
    void Service(const std::vector<pollfd>& fds, const Handler& handler);

    // Sends every datagram of the batch from processor `proc` and clears
    // it; returns the number of datagrams that went out.
    int Send(uint8_t proc, Channel channel, SimDatagramBatch& batch);
    bool SendDatagram(uint8_t proc, Channel channel, const uint8_t* data, size_t length);

    int ConnectionCount(Channel channel) const;

private:
    struct Conn
    {
        int fd = -1;
        uint8_t proc = 0;
        Channel channel = Config;
        QByteArray in;
        QString peer;
    };
    struct Listener
    {
        int fd = -1;
        uint8_t proc = 0;
        Channel channel = Config;
    };

    bool OpenUdp(const std::vector<uint8_t>& procs, QString* error);
    bool OpenTcp(const std::vector<uint8_t>& procs, QString* error);
    void ReadUdp(const Handler& handler);
    void Accept(const Listener& l);
    bool ReadConn(Conn& c, const Handler& handler);   // false: close it
    bool WriteAll(int fd, const uint8_t* data, size_t length);
    void CloseConn(int fd);

    SimAddressing mAddressing;
    int mRecvFd = -1;
    uint16_t mBoundRecvPort = 0;
    std::map<uint8_t, int> mSendFds;
    std::vector<Listener> mListeners;
    mutable std::mutex mConnMutex;
    std::vector<Conn> mConns;
    std::vector<uint8_t> mRecvBuf;
};
