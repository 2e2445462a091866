// The cache server's end of the wire as the simulator's tests need it, with
// nothing but sockets: a UDP listener (port 2046 by default) whose thread
// collects every datagram with its sender, a TCP reader for the same, and
// builders of query and change request packets.
#pragma once

#include <QByteArray>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

class SimTestPeer
{
public:
    struct Packet
    {
        QByteArray bytes;
        uint32_t from = 0;       // sender address (UDP)
        int datagramBytes = 0;   // size of the datagram that carried it (UDP)
        int64_t arrivalNs = 0;   // when it was read (SimClock::MonotonicNs)

        const uint8_t* data() const { return reinterpret_cast<const uint8_t*>(bytes.constData()); }
        uint8_t Proc() const { return data()[1]; }
        uint8_t Mod() const { return data()[2]; }
        uint8_t Stream() const { return data()[3]; }
        uint32_t Time() const;
        uint16_t Id() const;       // config packets: target property id
        uint8_t Type() const { return data()[13]; }
        bool IsConfig() const { return Stream() == 0 || Stream() == 255; }
    };

    SimTestPeer() = default;
    ~SimTestPeer();

    // Listens on UDP addr:port and collects on a thread.
    bool ListenUdp(uint32_t addr, uint16_t port);
    // Connects to a TCP port and collects the packets of the byte stream.
    bool ConnectTcp(uint32_t addr, uint16_t port);
    void Stop();

    bool SendUdp(uint32_t addr, uint16_t port, const QByteArray& datagram, uint32_t from = 0);
    bool SendTcp(const QByteArray& bytes);

    // Waits (bounded) until pred holds over everything received so far.
    bool WaitFor(const std::function<bool(const std::vector<Packet>&)>& pred, int timeoutMs);
    std::vector<Packet> Packets() const;
    std::vector<int> DatagramSizes() const;
    void Clear();

    // Config packets matching a filter.
    std::vector<Packet> Config(uint8_t proc, uint8_t type) const;

    static QByteArray Query(uint8_t proc, uint8_t mod, uint16_t id);
    // A change request carrying `property` (property header and value,
    // packet bytes 12 on) for the target.
    static QByteArray Change(uint8_t proc, uint8_t mod, uint16_t id, const QByteArray& property);

private:
    void Run();
    void Add(const uint8_t* d, size_t n, uint32_t from, bool stream);

    int mFd = -1;
    bool mTcp = false;
    std::thread mThread;
    std::atomic<bool> mStop{false};
    mutable std::mutex mMutex;
    std::vector<Packet> mPackets;
    std::vector<int> mDatagrams;
    QByteArray mPending;   // TCP bytes of a packet not yet complete
};

// Runs a command, returns its exit code (-1 when it could not run).
int RunCommand(const QString& program, const QStringList& args, QByteArray* output = nullptr);
