/*
 * Receives packets for the tests on a thread of its own and builds and sends their requests.
 * ListenUdp() or ConnectTcp() opens the socket and starts Run(), which hands what arrives to Add()
 * to be cut into packets; a mutex guards the stored data, and readers get copies. Query() and
 * Change() make the bytes for SendUdp(), which opens its own socket, or SendTcp(), which needs the
 * connection. A peer serves one session, because the stop flag is not reset after Stop().
 */
#include "SimTestPeer.h"

#include "SimClock.h"
#include "SimWire.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QThread>

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

using W = SimWire;

namespace {

// Takes address and port in host byte order. Address 0 binds to all interfaces, and port 0 lets
// the system choose one.
sockaddr_in Addr(uint32_t a, uint16_t port)
{
    sockaddr_in s;
    std::memset(&s, 0, sizeof s);
    s.sin_family = AF_INET;
    s.sin_addr.s_addr = htonl(a);
    s.sin_port = htons(port);
    return s;
}

} // namespace

uint32_t SimTestPeer::Packet::Time() const
{
    return W::Get32(data(), 4);
}

// In data packets the stream tests read the running counter from these same two bytes.
uint16_t SimTestPeer::Packet::Id() const
{
    return W::Get16(data(), 10);
}

// The thread uses this object, and destroying a std::thread that is still joinable would terminate
// the program.
SimTestPeer::~SimTestPeer()
{
    Stop();
}

bool SimTestPeer::ListenUdp(uint32_t addr, uint16_t port)
{
    mFd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int one = 1, size = 16 << 20;
    setsockopt(mFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    setsockopt(mFd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    // Root may exceed the system's buffer limit; others get what they get.
    if (setsockopt(mFd, SOL_SOCKET, SO_RCVBUFFORCE, &size, sizeof size) < 0)
        setsockopt(mFd, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    sockaddr_in a = Addr(addr, port);
    if (bind(mFd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0)
        return false;
    // Started only after the bind; on failure there is no thread, and Stop() closes the socket.
    mThread = std::thread([this] { Run(); });
    return true;
}

bool SimTestPeer::ConnectTcp(uint32_t addr, uint16_t port)
{
    // Set before the thread starts, because Run() chooses its way of reading by it.
    mTcp = true;
    mFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in a = Addr(addr, port);
    // The simulator may still be starting: a bounded number of tries.
    for (int k = 0; k < 100; ++k) {
        if (connect(mFd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
            mThread = std::thread([this] { Run(); });
            return true;
        }
        ::close(mFd);
        // A socket whose connect failed can't portably be used again, so each try gets a new one.
        // A hundred tries with 50 ms pauses give the simulator about five seconds.
        mFd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        QThread::msleep(50);
    }
    return false;
}

// The thread is joined before the descriptor is closed, so it never polls a closed or reused one.
// A second call finds nothing left to do.
void SimTestPeer::Stop()
{
    mStop = true;
    if (mThread.joinable())
        mThread.join();
    if (mFd >= 0)
        ::close(mFd);
    mFd = -1;
}

void SimTestPeer::Run()
{
    // Larger than any UDP payload, so no datagram is cut short.
    std::vector<uint8_t> buf(65536);
    while (!mStop.load()) {
        pollfd p{mFd, POLLIN, 0};
        // The 50 ms limit brings the loop back to the stop flag even when nothing arrives.
        if (poll(&p, 1, 50) <= 0)
            continue;
        if (mTcp) {
            const ssize_t n = recv(mFd, buf.data(), buf.size(), 0);
            // The connection has closed or failed: the thread ends, and the packets received so
            // far stay available.
            if (n <= 0)
                return;
            Add(buf.data(), size_t(n), 0, true);
            continue;
        }
        sockaddr_in from;
        socklen_t len = sizeof from;
        const ssize_t n = recvfrom(mFd, buf.data(), buf.size(), 0, reinterpret_cast<sockaddr*>(&from), &len);
        if (n >= 0)
            Add(buf.data(), size_t(n), ntohl(from.sin_addr.s_addr), false);
    }
}

void SimTestPeer::Add(const uint8_t* d, size_t n, uint32_t from, bool stream)
{
    std::lock_guard<std::mutex> l(mMutex);
    QByteArray bytes;
    if (stream) {
        // TCP keeps no packet boundaries, so the bytes join whatever an earlier read left over.
        mPending.append(reinterpret_cast<const char*>(d), int(n));
        bytes = mPending;
    } else {
        mDatagrams.push_back(int(n));
        bytes = QByteArray(reinterpret_cast<const char*>(d), int(n));
    }
    // Taken once, so all packets completed by one read carry the same arrival time.
    const int64_t arrivalNs = SimClock::MonotonicNs();
    int off = 0;
    while (off < bytes.size()) {
        // The first byte gives the size in 32-bit words: 3 means 12 bytes, and 255 allows at most
        // 1020.
        const int size = uint8_t(bytes[off]) * 4;
        // A size of 0 would never move on, and Time() needs 8 bytes. If 17 stream bytes start with
        // a 12-byte packet, the other 5 wait for the next read; in a datagram such a rest is
        // dropped.
        if (size < 8 || off + size > bytes.size())
            break;
        Packet p;
        p.bytes = bytes.mid(off, size);
        p.from = from;
        p.datagramBytes = stream ? 0 : int(n);
        p.arrivalNs = arrivalNs;
        mPackets.push_back(p);
        off += size;
    }
    if (stream)
        mPending.remove(0, off);
}

bool SimTestPeer::SendUdp(uint32_t addr, uint16_t port, const QByteArray& datagram, uint32_t fromAddr)
{
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(fd, SOL_SOCKET, SO_BROADCAST, &one, sizeof one);
    // Binding to a given address makes the datagram appear to come from it.
    if (fromAddr) {
        sockaddr_in f = Addr(fromAddr, 0);
        bind(fd, reinterpret_cast<sockaddr*>(&f), sizeof f);
    }
    sockaddr_in a = Addr(addr, port);
    const ssize_t n = sendto(fd, datagram.constData(), size_t(datagram.size()), 0, reinterpret_cast<sockaddr*>(&a), sizeof a);
    ::close(fd);
    return n == datagram.size();
}

bool SimTestPeer::SendTcp(const QByteArray& bytes)
{
    // MSG_NOSIGNAL turns a closed connection into a false result instead of a SIGPIPE that would
    // end the test program.
    return send(mFd, bytes.constData(), size_t(bytes.size()), MSG_NOSIGNAL) == bytes.size();
}

// Polls about every 5 ms, each time with a fresh copy of all packets. The predicate is tried
// before the time is checked, so it runs at least once.
bool SimTestPeer::WaitFor(const std::function<bool(const std::vector<Packet>&)>& pred, int timeoutMs)
{
    QElapsedTimer t;
    t.start();
    for (;;) {
        // The predicate may call back into the peer: no lock held here.
        if (pred(Packets()))
            return true;
        if (t.elapsed() > timeoutMs)
            return false;
        QThread::msleep(5);
    }
}

std::vector<SimTestPeer::Packet> SimTestPeer::Packets() const
{
    std::lock_guard<std::mutex> l(mMutex);
    return mPackets;
}

std::vector<int> SimTestPeer::DatagramSizes() const
{
    std::lock_guard<std::mutex> l(mMutex);
    return mDatagrams;
}

void SimTestPeer::Clear()
{
    // Stream bytes still waiting for the rest of their packet are kept, so the next read can
    // complete it.
    std::lock_guard<std::mutex> l(mMutex);
    mPackets.clear();
    mDatagrams.clear();
}

std::vector<SimTestPeer::Packet> SimTestPeer::Config(uint8_t proc, uint8_t type) const
{
    std::vector<Packet> out;
    std::lock_guard<std::mutex> l(mMutex);
    // Packets under 16 bytes, which have less than 4 bytes after the 12-byte header, are left out.
    for (const Packet& p : mPackets)
        if (p.IsConfig() && p.bytes.size() >= 16 && p.Proc() == proc && p.Type() == type)
            out.push_back(p);
    return out;
}

QByteArray SimTestPeer::Query(uint8_t proc, uint8_t mod, uint16_t id)
{
    QByteArray q(12, '\0');
    uint8_t* p = reinterpret_cast<uint8_t*>(q.data());
    // The size in words, 12 / 4; Change() overwrites it once the property is attached.
    p[0] = 3;
    p[8] = proc;
    p[9] = mod;
    W::Put16(p, 10, id);
    return q;
}

// The property's length must be a multiple of 4, and the whole at most 1020 bytes to fit the size
// byte. A property of 8 bytes gives 20 / 4 = 5.
QByteArray SimTestPeer::Change(uint8_t proc, uint8_t mod, uint16_t id, const QByteArray& property)
{
    QByteArray q = Query(proc, mod, id) + property;
    q[0] = char(q.size() / 4);
    return q;
}

// Returns the exit code, or -1 if the program doesn't start, crashes or runs longer than ten
// seconds. On a timeout the output is left untouched.
int RunCommand(const QString& program, const QStringList& args, QByteArray* output)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(10000)) {
        p.kill();
        p.waitForFinished(1000);
        return -1;
    }
    if (output)
        *output = p.readAll();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}
