/*
 * Carries requests in and packets out over UDP or TCP, as the addressing mode decides. Open()
 * creates the sockets, then CollectFds() fills a poll set and Service() acts on the results,
 * passing received bytes to the handler. UDP uses one shared receiving socket and one sending
 * socket per processor, while TCP uses a data and a config listener per processor plus a list of
 * connections. That list is guarded by mConnMutex because sends may come from other threads; the
 * remaining sockets are not guarded by it.
 */
#include "SimTransport.h"

#include "SimRequestParser.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstring>

namespace {

constexpr int kRecvBatch = 32;
constexpr int kRecvSlot = 2048;   // larger than any valid datagram, to see oversized ones

// Takes host-order values, as SimAddressing returns them, and swaps them to network order. Port 0
// in a bind lets the system pick a free one.
sockaddr_in Addr(uint32_t a, uint16_t port)
{
    sockaddr_in s;
    std::memset(&s, 0, sizeof s);
    s.sin_family = AF_INET;
    s.sin_addr.s_addr = htonl(a);
    s.sin_port = htons(port);
    return s;
}

QString Text(const sockaddr_in& s)
{
    return QStringLiteral("%1:%2").arg(SimAddressing::AddressText(ntohl(s.sin_addr.s_addr))).arg(ntohs(s.sin_port));
}

// Reads errno, so it has to run before any other call, such as ::close(), can overwrite it.
QString Err(const char* what, uint32_t a, uint16_t port)
{
    return QStringLiteral("%1 %2:%3: %4").arg(QLatin1String(what), SimAddressing::AddressText(a)).arg(port)
        .arg(QString::fromLocal8Bit(strerror(errno)));
}

// The result is dropped on purpose of use: an option the system refuses does not make opening
// fail.
void SetInt(int fd, int level, int opt, int v)
{
    setsockopt(fd, level, opt, &v, sizeof v);
}

} // namespace

SimTransport::SimTransport() : mRecvBuf(size_t(kRecvBatch) * kRecvSlot) {}

SimTransport::~SimTransport()
{
    Close();
}

// Closes whatever was open first, so it can be called again to change the addressing. The range
// check comes before any socket exists, and a failure halfway through is undone by Close(), which
// finds the sockets already stored in the members.
bool SimTransport::Open(const SimAddressing& addressing, const std::vector<uint8_t>& procs, QString* error)
{
    Close();
    mAddressing = addressing;
    const QString check = addressing.Check(procs);
    if (!check.isEmpty()) {
        *error = check;
        return false;
    }
    const bool ok = addressing.mode == SimAddressing::Tcp ? OpenTcp(procs, error) : OpenUdp(procs, error);
    if (!ok)
        Close();
    return ok;
}

bool SimTransport::OpenUdp(const std::vector<uint8_t>& procs, QString* error)
{
    const uint32_t ra = mAddressing.RecvAddr();
    const uint16_t rp = mAddressing.RecvPort();
    mRecvFd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (mRecvFd < 0) {
        *error = Err("socket for", ra, rp);
        return false;
    }
    // The cache server binds the same port on all addresses with address
    // reuse; the more specific binding here receives what is sent to it.
    SetInt(mRecvFd, SOL_SOCKET, SO_REUSEADDR, 1);
    SetInt(mRecvFd, SOL_SOCKET, SO_RCVBUF, 4 << 20);
    sockaddr_in a = Addr(ra, rp);
    if (bind(mRecvFd, reinterpret_cast<sockaddr*>(&a), sizeof a) < 0) {
        *error = Err("cannot bind", ra, rp);
        return false;
    }
    socklen_t len = sizeof a;
    // Reads the port back, since a custom port of 0 is replaced by one the system chose.
    getsockname(mRecvFd, reinterpret_cast<sockaddr*>(&a), &len);
    mBoundRecvPort = ntohs(a.sin_port);
    fcntl(mRecvFd, F_SETFL, fcntl(mRecvFd, F_GETFL) | O_NONBLOCK);

    for (uint8_t p : procs) {
        const uint32_t from = mAddressing.SendFrom(p);
        const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            *error = Err("socket for", from, 0);
            return false;
        }
        // Stored before the bind, so that Close() releases it if a later step fails.
        mSendFds[p] = fd;
        // Without this option the system refuses sends to a broadcast address, which the subnet
        // mode uses as its destination.
        SetInt(fd, SOL_SOCKET, SO_BROADCAST, 1);
        SetInt(fd, SOL_SOCKET, SO_SNDBUF, 4 << 20);
        sockaddr_in s = Addr(from, 0);
        if (bind(fd, reinterpret_cast<sockaddr*>(&s), sizeof s) < 0) {
            *error = Err("cannot bind the sender of processor to", from, 0);
            return false;
        }
    }
    return true;
}

bool SimTransport::OpenTcp(const std::vector<uint8_t>& procs, QString* error)
{
    for (uint8_t p : procs) {
        for (Channel ch : {Data, Config}) {
            const uint32_t a = mAddressing.TcpAddr(p);
            const uint16_t port = ch == Data ? mAddressing.dataPort : mAddressing.configPort;
            const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (fd < 0) {
                *error = Err("socket for", a, port);
                return false;
            }
            // Listed before bind and listen for the same reason as the UDP senders: Close() must
            // find it on failure.
            mListeners.push_back({fd, p, ch});
            SetInt(fd, SOL_SOCKET, SO_REUSEADDR, 1);
            sockaddr_in s = Addr(a, port);
            if (bind(fd, reinterpret_cast<sockaddr*>(&s), sizeof s) < 0 || listen(fd, 8) < 0) {
                *error = Err("cannot listen on", a, port);
                return false;
            }
            // A client can vanish between poll and accept; a blocking listener would then hang the
            // servicing thread.
            fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
        }
    }
    return true;
}

// Opens a config connection from the processor's own address instead of waiting for one. Once
// listed in mConns it is polled, read and written like an accepted connection. The connect call
// blocks, and it runs before the mutex is taken.
bool SimTransport::ConnectConfig(uint8_t proc, uint32_t addr, uint16_t port, QString* error)
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        *error = Err("socket for", addr, port);
        return false;
    }
    sockaddr_in from = Addr(mAddressing.TcpAddr(proc), 0);
    sockaddr_in to = Addr(addr, port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) < 0
        || connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) < 0) {
        *error = Err("cannot connect to", addr, port);
        ::close(fd);
        return false;
    }
    SetInt(fd, IPPROTO_TCP, TCP_NODELAY, 1);
    // Half a second: a peer that stops reading makes the send fail, so a writer holding mConnMutex
    // does not wait for good.
    timeval tv{0, 500000};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    std::lock_guard<std::mutex> l(mConnMutex);
    Conn c;
    c.fd = fd;
    c.proc = proc;
    c.channel = Config;
    c.peer = Text(to);
    mConns.push_back(c);
    return true;
}

// Can be called repeatedly: the descriptor is reset to -1 and the lists are emptied, so nothing is
// closed twice.
void SimTransport::Close()
{
    if (mRecvFd >= 0)
        ::close(mRecvFd);
    mRecvFd = -1;
    for (auto& s : mSendFds)
        ::close(s.second);
    mSendFds.clear();
    for (const Listener& l : mListeners)
        ::close(l.fd);
    mListeners.clear();
    std::lock_guard<std::mutex> l(mConnMutex);
    for (const Conn& c : mConns)
        ::close(c.fd);
    mConns.clear();
}

void SimTransport::CollectFds(std::vector<pollfd>* fds) const
{
    if (mRecvFd >= 0)
        fds->push_back({mRecvFd, POLLIN, 0});
    for (const Listener& l : mListeners)
        fds->push_back({l.fd, POLLIN, 0});
    std::lock_guard<std::mutex> l(mConnMutex);
    for (const Conn& c : mConns)
        fds->push_back({c.fd, POLLIN, 0});
}

void SimTransport::Service(const std::vector<pollfd>& fds, const Handler& handler)
{
    for (const pollfd& p : fds) {
        // Errors and hang-ups count as readable too, so that the following read sees the failure
        // and the connection is removed.
        if (!(p.revents & (POLLIN | POLLERR | POLLHUP)))
            continue;
        if (p.fd == mRecvFd) {
            ReadUdp(handler);
            continue;
        }
        bool listener = false;
        for (const Listener& l : mListeners)
            if (l.fd == p.fd) {
                Accept(l);
                listener = true;
            }
        if (listener)
            continue;
        Conn copy;
        {
            std::lock_guard<std::mutex> l(mConnMutex);
            for (Conn& c : mConns)
                if (c.fd == p.fd)
                    copy = c;
        }
        // Send() may have dropped the connection after the poll set was built; it is then no
        // longer listed and is skipped.
        if (copy.fd < 0)
            continue;
        // Reading happens on this thread only; writers use the fd under the
        // mutex, so the buffer is handled on a copy and stored back.
        const bool keep = ReadConn(copy, handler);
        std::lock_guard<std::mutex> l(mConnMutex);
        // Searches again by descriptor, because the mutex was free during ReadConn() and entries
        // may have moved or gone. Leaving it free also lets the handler call Send(), which takes
        // the same mutex.
        for (size_t k = 0; k < mConns.size(); ++k) {
            if (mConns[k].fd != copy.fd)
                continue;
            if (keep) {
                mConns[k].in = copy.in;
            } else {
                ::close(mConns[k].fd);
                mConns.erase(mConns.begin() + long(k));
            }
            break;
        }
    }
}

void SimTransport::ReadUdp(const Handler& handler)
{
    for (;;) {
        mmsghdr msgs[kRecvBatch];
        iovec iov[kRecvBatch];
        sockaddr_in from[kRecvBatch];
        std::memset(msgs, 0, sizeof msgs);
        for (int i = 0; i < kRecvBatch; ++i) {
            iov[i].iov_base = mRecvBuf.data() + size_t(i) * kRecvSlot;
            iov[i].iov_len = kRecvSlot;
            msgs[i].msg_hdr.msg_iov = &iov[i];
            msgs[i].msg_hdr.msg_iovlen = 1;
            msgs[i].msg_hdr.msg_name = &from[i];
            msgs[i].msg_hdr.msg_namelen = sizeof from[i];
        }
        // Takes up to 32 datagrams in one call. A full batch may mean more are waiting, so the
        // loop repeats until a batch comes back short.
        const int n = recvmmsg(mRecvFd, msgs, kRecvBatch, MSG_DONTWAIT | MSG_TRUNC, nullptr);
        if (n <= 0)
            return;
        for (int i = 0; i < n; ++i) {
            // With MSG_TRUNC the length is the datagram's real one; the
            // parser refuses anything above 1440 bytes without reading it.
            const size_t len = msgs[i].msg_len;
            // The length may exceed the slot: a 3000-byte datagram reports 3000 with only 2048
            // bytes stored, so the handler must check it before reading. Processor 0 is passed
            // because the socket is shared.
            handler(mRecvBuf.data() + size_t(i) * kRecvSlot, len, Text(from[i]), false, 0);
        }
        if (n < kRecvBatch)
            return;
    }
}

void SimTransport::Accept(const Listener& l)
{
    sockaddr_in peer;
    socklen_t len = sizeof peer;
    // Takes one connection per call; poll reports the listener again while others wait. On Linux
    // the new socket does not inherit the listener's non-blocking flag, so writes to it wait, up
    // to the timeout below.
    const int fd = accept4(l.fd, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
    if (fd < 0)
        return;
    SetInt(fd, IPPROTO_TCP, TCP_NODELAY, 1);
    SetInt(fd, SOL_SOCKET, SO_SNDBUF, 4 << 20);
    timeval tv{0, 500000};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    Conn c;
    c.fd = fd;
    c.proc = l.proc;
    c.channel = l.channel;
    c.peer = Text(peer);
    std::lock_guard<std::mutex> lock(mConnMutex);
    mConns.push_back(c);
}

// Returns false when the connection is to be closed, which Service() does. A read of 0 bytes means
// the peer closed its side, while "nothing there yet" and an interrupted call keep the connection.
bool SimTransport::ReadConn(Conn& c, const Handler& handler)
{
    uint8_t buf[8192];
    const ssize_t n = recv(c.fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n == 0 || (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR))
        return false;
    if (n < 0)
        return true;
    // The bytes are still read and discarded, as otherwise poll would keep reporting them and a
    // close would go unnoticed.
    if (c.channel == Data)
        return true;   // nothing is expected from the data connection
    c.in.append(reinterpret_cast<const char*>(buf), int(n));
    // Hand over the complete packets; keep a cut-off one for the next read.
    size_t consumed = 0;
    bool fatal = false;
    const uint8_t* d = reinterpret_cast<const uint8_t*>(c.in.constData());
    SimRequestParser::ParsePackets(d, size_t(c.in.size()), true, &consumed, &fatal);
    if (fatal) {
        // A size byte below the header cannot be stepped over on a stream.
        handler(d, size_t(c.in.size()), c.peer, true, c.proc);
        return false;
    }
    // With 100 bytes buffered and 80 consumed, the handler gets 80 and 20 stay. The removal must
    // follow the handler call, since d points into this buffer.
    if (consumed > 0) {
        handler(d, consumed, c.peer, true, c.proc);
        c.in.remove(0, int(consumed));
    }
    return true;
}

// Loops because a stream send may accept only part of the data. MSG_NOSIGNAL turns a closed peer
// into an error return instead of a SIGPIPE that would end the process. A send timeout also ends
// in false.
bool SimTransport::WriteAll(int fd, const uint8_t* data, size_t length)
{
    while (length > 0) {
        const ssize_t n = send(fd, data, length, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        length -= size_t(n);
    }
    return true;
}

// Empties the batch whatever happens to its contents. The result counts the datagrams taken from
// the batch, not those delivered; it is 0 for an empty batch or a UDP processor without a sender.
int SimTransport::Send(uint8_t proc, Channel channel, SimDatagramBatch& batch)
{
    const int count = batch.Count();
    int sent = 0;
    if (count == 0)
        return 0;
    if (mAddressing.mode == SimAddressing::Tcp) {
        std::lock_guard<std::mutex> l(mConnMutex);
        for (size_t k = 0; k < mConns.size();) {
            Conn& c = mConns[k];
            bool ok = true;
            if (c.proc == proc && c.channel == channel)
                for (int i = 0; i < count && ok; ++i)
                    ok = WriteAll(c.fd, batch.Data(i), size_t(batch.Length(i)));
            if (!ok) {
                // A peer that stopped reading loses its connection, not the
                // whole processor.
                ::close(c.fd);
                mConns.erase(mConns.begin() + long(k));
                // The erase moved the next connection into position k, so k stays as it is.
                continue;
            }
            ++k;
        }
        batch.Clear();
        return count;
    }
    const auto it = mSendFds.find(proc);
    if (it == mSendFds.end()) {
        batch.Clear();
        return 0;
    }
    sockaddr_in to = Addr(mAddressing.DestAddr(), mAddressing.DestPort());
    std::vector<mmsghdr> msgs(static_cast<size_t>(count));
    std::vector<iovec> iov(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        iov[size_t(i)].iov_base = const_cast<uint8_t*>(batch.Data(i));
        iov[size_t(i)].iov_len = size_t(batch.Length(i));
        std::memset(&msgs[size_t(i)], 0, sizeof(mmsghdr));
        msgs[size_t(i)].msg_hdr.msg_iov = &iov[size_t(i)];
        msgs[size_t(i)].msg_hdr.msg_iovlen = 1;
        msgs[size_t(i)].msg_hdr.msg_name = &to;
        msgs[size_t(i)].msg_hdr.msg_namelen = sizeof to;
    }
    // sendmmsg stops at the first datagram that fails and reports an error only if that is the
    // first of the call. With 5 datagrams and the third failing, the calls return 2, then an error
    // that skips one, then 2.
    while (sent < count) {
        const int n = sendmmsg(it->second, msgs.data() + sent, unsigned(count - sent), 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ++sent;   // this datagram is lost (for example no route); go on with the rest
            continue;
        }
        sent += n;
    }
    batch.Clear();
    return count;
}

bool SimTransport::SendDatagram(uint8_t proc, Channel channel, const uint8_t* data, size_t length)
{
    if (mAddressing.mode == SimAddressing::Tcp) {
        std::lock_guard<std::mutex> l(mConnMutex);
        bool any = false;
        // WriteAll() stands first in the expression, so an earlier success does not short-circuit
        // the write to the remaining matching connections.
        for (const Conn& c : mConns)
            if (c.proc == proc && c.channel == channel)
                any = WriteAll(c.fd, data, length) || any;
        return any;
    }
    const auto it = mSendFds.find(proc);
    if (it == mSendFds.end())
        return false;
    sockaddr_in to = Addr(mAddressing.DestAddr(), mAddressing.DestPort());
    return sendto(it->second, data, length, 0, reinterpret_cast<sockaddr*>(&to), sizeof to) == ssize_t(length);
}

// A connection whose peer has gone still counts until a read or a failed batch send removes it.
int SimTransport::ConnectionCount(Channel channel) const
{
    std::lock_guard<std::mutex> l(mConnMutex);
    int n = 0;
    for (const Conn& c : mConns)
        n += c.channel == channel;
    return n;
}
