/*
 * Exchanges packets as UDP datagrams with the hosts of one subnet, or with this computer alone.
 * Recv() takes datagrams from a batch that ReadBatch() fills with a single system call, and
 * HandleDatagram() checks the sender, size, sequence number and packet framing before the handler
 * sees anything. Unlike a byte stream, every datagram must hold whole packets, so a bad one is
 * dropped and the next starts clean. Batch and socket belong together: closing the socket also
 * discards the datagrams read but not yet handled. Sending makes one datagram per call, without
 * splitting or retrying.
 */
#include "VexaUdpChannel.h"

#include "VexaException.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaNetUtil.h"
#include "VexaNetworkMetrics.h"
#include "VexaPacket.h"
#include "VexaPacketHandler.h"
#include "VexaPacketWalker.h"

#include <QDebug>
#include <QElapsedTimer>
#include <QThread>
#include <QUdpSocket>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstring>

namespace {

const char* const kCtorWhere = "VexaUdpChannel::VexaUdpChannel(uint32_t, uint16_t, uint8_t, bool, QObject *)";
const char* const kInitSockWhere = "bool VexaUdpChannel::InitSock()";
const char* const kRecvWhere = "virtual int VexaUdpChannel::Recv(VexaPacketHandler *, int)";
const char* const kSendWhere = "virtual void VexaUdpChannel::Send(VexaPacket *, VexaNetworkMetrics *)";
const char* const kSendBufWhere = "virtual void VexaUdpChannel::Send(quint8 *, int, VexaNetworkMetrics *)";
const char* const kCloseWhere = "void VexaUdpChannel::CloseAndDeleteSock()";

const int kSequenceBytes = 8;
const int kCloseWaitMsec = 199;

// The whole 127 block counts as loopback, not just the one usual address.
bool IsLoopback(quint32 ip4) { return (ip4 >> 24) == 127; }

// The IPv4 address of a datagram's sender (of a mapped one on an IPv6
// socket); 0 for anything else.
quint32 SenderIP4(const sockaddr_storage& from)
{
    if (from.ss_family == AF_INET)
        return ntohl(reinterpret_cast<const sockaddr_in&>(from).sin_addr.s_addr);
    if (from.ss_family == AF_INET6) {
        const in6_addr& a = reinterpret_cast<const sockaddr_in6&>(from).sin6_addr;
        if (IN6_IS_ADDR_V4MAPPED(&a)) {
            quint32 v;
            // The last four of the sixteen bytes hold the IPv4 address in network order. They are
            // copied because the byte array need not be aligned for a 32-bit read.
            std::memcpy(&v, a.s6_addr + 12, sizeof v);
            return ntohl(v);
        }
    }
    return 0;
}

} // namespace

// Unlike the TCP channel, this one does not exist without a working socket: the constructor throws
// if Init() returns false, and an exception from InitSock() passes straight through.
VexaUdpChannel::VexaUdpChannel(quint32 address, quint16 port, quint8 info, bool sequenced, QObject* parent)
    : VexaIP4Channel(address, port, info, parent)
    , mSequenced(sequenced)
    , mLocalOnly((info & Vexa::InfoFwdMask) != 0)
{
    mMode = Vexa::IP4ModeUdp;
    // Setting all host bits turns the address into the subnet's broadcast address, so one send
    // reaches all of its hosts. The localhost address is used as it is.
    SetTarget(address == Vexa::LocalhostIP4 ? address : (address | ~mMask));
    SetLocal(mLocalOnly ? Vexa::LocalhostIP4 : Vexa::AnyHostIP4);
    if (!Init())
        throw VexaException(QStringLiteral("Failed to initialize UDP channel"), QLatin1String(kCtorWhere));
}

VexaUdpChannel::~VexaUdpChannel()
{
    CloseAndDeleteSock();
}

bool VexaUdpChannel::IsValid()
{
    return mSocket && mSocket->state() == QAbstractSocket::BoundState;
}

bool VexaUdpChannel::Init()
{
    return InitSock();
}

// Looks at the batch as well as the socket: datagrams already read are gone from the system's
// queue, and a caller that asked only the socket would leave them lying.
bool VexaUdpChannel::HasData()
{
    return mSocket && (mBatchNext < mBatchCount || mSocket->hasPendingDatagrams());
}

// The descriptor tells only of datagrams still in the system's queue. Those waiting in the batch
// do not make it readable, so HasData() should be asked before waiting on it.
int VexaUdpChannel::WaitDescriptor() const
{
    return mSocket ? int(mSocket->socketDescriptor()) : -1;
}

// A bound socket is kept as it is. The two failures differ: no interface on the subnet returns
// false, while a failed bind throws, so callers must be ready for both.
bool VexaUdpChannel::InitSock()
{
    if (mSocket && mSocket->state() != QAbstractSocket::BoundState)
        CloseAndDeleteSock();
    if (mSocket)
        return true;
    // A new socket starts a new sequence; 0 keeps the first number from being compared with an old
    // one.
    mLastSequence = 0;
    if (FindIP4Interface(mTargetIP4, 0xFFFFFF00u) == 0) {
        Log(VexaLogger::LOG_ERROR,
            QStringLiteral("Could not find interface on subnet [%1]").arg(mTargetAddr.toString()),
            QLatin1String(kInitSockWhere));
        return false;
    }
    QString message;
    // A local-only channel binds its port unshared, so no second socket can take it at the same
    // time.
    mSocket = mLocalOnly ? BindUdpSocketUnshared(mLocalAddr, mPort, this, &message)
                         : BindUdpSocket(mLocalAddr, mPort, this, true, &message);
    if (mSocket) {
        // Only a channel that takes in data asks for the larger receive buffer.
        if (Info() & Vexa::InfoDataIn)
            GrowReceiveBuffer(int(mSocket->socketDescriptor()), VexaDataReceiveBufferBytes);
        VexaLogger::Trace(QStringLiteral("VexaUdpChannel::InitSock() %1").arg(message));
        Log(VexaLogger::LOG_INFO,
            QStringLiteral("Bound to addr[%1] on port[%2]").arg(mLocalAddr.toString()).arg(mPort),
            QLatin1String(kInitSockWhere));
        return true;
    }
    CloseAndDeleteSock();
    const QString error =
        QStringLiteral("Could not bind to address[%1] on port[%2]").arg(mLocalAddr.toString()).arg(mPort);
    Log(VexaLogger::LOG_ERROR, error, QLatin1String(kInitSockWhere));
    throw VexaException(error, QLatin1String(kInitSockWhere));
}

// Closes, waits at most kCloseWaitMsec for the unbound state and deletes the socket. Without a
// socket it does nothing, so it may be called twice.
void VexaUdpChannel::CloseAndDeleteSock()
{
    if (!mSocket)
        return;
    mSocket->close();
    QElapsedTimer timer;
    timer.start();
    while (mSocket->state() != QAbstractSocket::UnconnectedState && timer.elapsed() <= kCloseWaitMsec)
        QThread::yieldCurrentThread();
    if (QThread::currentThread() != mSocket->thread())
        Log(VexaLogger::LOG_WARNING,
            QStringLiteral("Warning - deleting QUdpSocket from thread[%1] but socket lives in thread[%2]")
                .arg(ThreadToStr(QThread::currentThread()), ThreadToStr(mSocket->thread())),
            QLatin1String(kCloseWhere));
    delete mSocket;
    mSocket = nullptr;
    // Without this the next socket would begin by handing out datagrams received on the old one.
    mBatchCount = mBatchNext = 0;
}

void VexaUdpChannel::ClearSendRecvState()
{
    mLastSequence = 0;
}

// Counts a refused datagram in the channel and, if the handler has metrics, under its sender and
// port.
void VexaUdpChannel::Drop(quint32 sender, VexaPacketHandler* handler)
{
    ++mDropped;
    if (handler && handler->Metrics())
        handler->Metrics()->CountUdpDrop(sender, mPort);
}

// Skipped and bad differ for the caller: Recv() goes on after a skipped or handled datagram but
// returns after a bad one. The handler sees a datagram only if all of its packets are well formed,
// so none is handled in part. *count is added to, not set.
VexaUdpChannel::DatagramResult VexaUdpChannel::HandleDatagram(quint8* data, int length, quint32 sender,
                                                              VexaPacketHandler* handler, int* count)
{
    if (!data || length <= 0 || !handler)
        return DatagramSkipped;
    const QLatin1String where(kRecvWhere);
    // Broadcast traffic from other networks can reach the same port. A local-only channel also
    // demands a loopback sender, whatever the subnet says.
    if ((sender & mMask) != mSubnet || (mLocalOnly && !IsLoopback(sender))) {
        Log(VexaLogger::LOG_DEBUG,
            QStringLiteral("Bad subnet expected[%1] actual[%2]").arg(mSubnetText, QHostAddress(sender).toString()),
            where);
        Drop(sender, handler);
        return DatagramSkipped;
    }
    if (length > Vexa::MaxDatagramBytes) {
        // Cut short, its last packets would be lost or read as garbage.
        Log(VexaLogger::LOG_ERROR,
            QStringLiteral("Received UDP datagram of more than [%1] bytes").arg(Vexa::MaxDatagramBytes), where);
        Log(VexaLogger::LOG_ERROR, QStringLiteral("Received bad VexaPacket"), where);
        Drop(sender, handler);
        return DatagramBad;
    }

    int offset = 0;
    // Only the host whose address ends in 1 puts a sequence number in front of its packets.
    // Datagrams from other hosts on the same channel begin with a packet right away.
    if (mSequenced && (sender & 0xFFu) == 1) {
        if (length < kSequenceBytes) {
            Log(VexaLogger::LOG_ERROR,
                QStringLiteral("Partial pkt - UDP sz[%1] idx[%2] VEXA sz[%3]").arg(length).arg(0).arg(kSequenceBytes),
                where);
            Log(VexaLogger::LOG_ERROR, QStringLiteral("Received bad VexaPacket"), where);
            Drop(sender, handler);
            return DatagramBad;
        }
        quint64 sequence = 0;
        std::memcpy(&sequence, data, sizeof sequence);  // little-endian, as the host
        // A gap is only reported; the datagram is still handled. With 10 as the last number, 13
        // logs a difference of 3, which means two are missing, and 9 logs -1, a late or repeated
        // one.
        if (mLastSequence != 0 && sequence != mLastSequence + 1)
            Log(VexaLogger::LOG_ERROR,
                QStringLiteral("UDP sequence error - prev[%1] cur[%2] diff[%3]")
                    .arg(mLastSequence)
                    .arg(sequence)
                    .arg(qint64(sequence - mLastSequence)),
                where);
        mLastSequence = sequence;
        offset = kSequenceBytes;
    }

    // The first walk only counts and checks. Nothing is handed over until the walker has reached
    // the exact end of the datagram.
    VexaPacketWalker walker(data + offset, length - offset);
    while (walker.Next())
        ++*count;
    if (walker.LastStatus() != VexaPacketWalker::End) {
        if (walker.LastStatus() == VexaPacketWalker::BadSize)
            Log(VexaLogger::LOG_ERROR,
                QStringLiteral("Received VexaPacket with bad size - [%1] bytes").arg(walker.PacketBytes()), where);
        else
            Log(VexaLogger::LOG_ERROR,
                QStringLiteral("Partial pkt - UDP sz[%1] idx[%2] VEXA sz[%3]")
                    .arg(length)
                    .arg(offset + walker.Offset())
                    .arg(walker.PacketBytes()),
                where);
        Log(VexaLogger::LOG_ERROR, QStringLiteral("Received bad VexaPacket"), where);
        Drop(sender, handler);
        return DatagramBad;
    }

    bool ok = false;
    // Taken from the walker, because *count also includes packets of earlier datagrams in the same
    // Recv() call.
    const int packets = walker.Count();
    // A single packet goes through the plain call, several go as one block that the handler cuts
    // up itself.
    if (packets == 1)
        ok = handler->HandlePacket(reinterpret_cast<VexaPacket*>(data + offset), this, Vexa::IP4ModeUdp, sender,
                                   short(mPort));
    else if (packets > 1)
        ok = handler->HandlePackets(data + offset, length - offset, this, Vexa::IP4ModeUdp, sender, short(mPort));
    if (!ok)
        Log(VexaLogger::LOG_ERROR,
            QStringLiteral("Error handling pkt(s) - UDP sz[%1] idx[%2] VEXA cnt[%3]").arg(length).arg(length).arg(*count),
            where);
    // Also returned when the handler refused the packets. The datagram was sound, so it is neither
    // counted as dropped nor a reason to stop receiving.
    return DatagramHandled;
}

// Reads up to kRecvBatch datagrams without blocking. Returns how many came, 0 when none is
// waiting, or -1 with the system's reason in *error. It overwrites the slots, so it may be called
// only when the last batch is used up.
int VexaUdpChannel::ReadBatch(QString* error)
{
    // Allocated at the first read and then reused, so a channel that only sends never pays for it.
    if (!mBatch)
        mBatch.reset(new Batch);
    mmsghdr msgs[kRecvBatch];
    iovec iov[kRecvBatch];
    sockaddr_storage from[kRecvBatch];
    for (int i = 0; i < kRecvBatch; ++i) {
        iov[i].iov_base = mBatch->data[i];
        iov[i].iov_len = kSlotBytes;
        std::memset(&msgs[i], 0, sizeof msgs[i]);
        msgs[i].msg_hdr.msg_iov = &iov[i];
        msgs[i].msg_hdr.msg_iovlen = 1;
        msgs[i].msg_hdr.msg_name = &from[i];
        // The system reads this as the room for the address and writes back the length used, so it
        // has to be set before every call.
        msgs[i].msg_hdr.msg_namelen = sizeof from[i];
    }
    int n;
    // A signal may interrupt the call before anything is read; that is no error, so it is
    // repeated.
    do
        n = recvmmsg(int(mSocket->socketDescriptor()), msgs, kRecvBatch, MSG_DONTWAIT, nullptr);
    while (n < 0 && errno == EINTR);
    if (n < 0) {
        if (errno == EAGAIN || errno == EWOULDBLOCK)
            return 0;
        *error = QString::fromLocal8Bit(std::strerror(errno));
        return -1;
    }
    for (int i = 0; i < n; ++i) {
        // A truncated datagram shows as one byte more than the largest.
        mBatch->length[i] = int(msgs[i].msg_len);
        mBatch->sender[i] = SenderIP4(from[i]);
    }
    mBatchCount = n;
    mBatchNext = 0;
    return n;
}

// Handles datagrams until none is waiting, max packets are reached, or a bad one turns up. A
// datagram is never split over two calls, so the count can pass max: with max 10 and datagrams of
// 4 packets each, it goes 4, 8, 12 and returns 12. What is left in the batch is taken first by the
// next call.
int VexaUdpChannel::Recv(VexaPacketHandler* handler, int max)
{
    if (!handler) {
        Log(VexaLogger::LOG_ERROR, QStringLiteral("No VexaPacketHandler to receive UDP packets"), QLatin1String(kRecvWhere));
        return 0;
    }
    if (!mSocket) {
        Log(VexaLogger::LOG_ERROR, QStringLiteral("No QUdpSocket to receive UDP packets"), QLatin1String(kRecvWhere));
        return 0;
    }
    if (max < 1)
        return 0;
    int count = 0;
    for (;;) {
        // Both are 0 at the start and after closing, so this also triggers the first read.
        if (mBatchNext == mBatchCount) {
            QString error;
            const int n = ReadBatch(&error);
            if (n == 0)
                return count;
            if (n < 0) {
                // Also empties the batch. IsValid() is false from here until InitSock() binds
                // again.
                CloseAndDeleteSock();
                Log(VexaLogger::LOG_ERROR,
                    QStringLiteral("UDP socket addr[%1] port[%2] reported an error [%3]")
                        .arg(mLocalAddr.toString())
                        .arg(mPort)
                        .arg(error),
                    QLatin1String(kRecvWhere));
                return -1;
            }
        }
        // Advanced before the datagram is handled, so a bad one is not met again by the next call.
        const int i = mBatchNext++;
        if (HandleDatagram(mBatch->data[i], mBatch->length[i], mBatch->sender[i], handler, &count) == DatagramBad)
            return count;
        if (count >= max)
            return count;
    }
}

// A packet whose header gives size 0 is dropped silently. A short or failed send is not repeated;
// it is counted as an error and logged.
void VexaUdpChannel::Send(VexaPacket* packet, VexaNetworkMetrics* metrics)
{
    if (!packet || !mSocket)
        return;
    const int size = VexaPacketBytes(&packet->header);
    if (size == 0)
        return;
    const qint64 sent = mSocket->writeDatagram(reinterpret_cast<const char*>(packet), size, mTargetAddr, mPort);
    if (sent == size) {
        if (metrics) {
            metrics->CountUdpOut(mTargetIP4, mPort);
            metrics->CountVexaOut(packet, this);
        }
        return;
    }
    if (metrics)
        metrics->CountVexaOutErr(packet, this);
    // writeDatagram() returns -1 on failure, which is shown as 0 bytes sent.
    Log(VexaLogger::LOG_ERROR, QStringLiteral("Only sent [%1] of [%2] pkt bytes").arg(qMax<qint64>(sent, 0)).arg(size),
        QLatin1String(kSendWhere));
}

// The whole buffer goes out as one datagram, so the caller must keep it within a datagram's size.
// The datagram is counted once and its packets one by one, as sent or as failed, since they share
// one fate.
void VexaUdpChannel::Send(quint8* buffer, int length, VexaNetworkMetrics* metrics)
{
    if (!buffer || length < 1 || !mSocket)
        return;
    const qint64 sent = mSocket->writeDatagram(reinterpret_cast<const char*>(buffer), length, mTargetAddr, mPort);
    const bool ok = sent == length;
    if (metrics) {
        if (ok)
            metrics->CountUdpOut(mTargetIP4, mPort);
        // The walk serves the metrics alone; without them the buffer's framing is not looked at.
        VexaPacketWalker walker(buffer, length);
        while (const VexaPacket* p = walker.Next()) {
            if (ok)
                metrics->CountVexaOut(const_cast<VexaPacket*>(p), this);
            else
                metrics->CountVexaOutErr(const_cast<VexaPacket*>(p), this);
        }
    }
    if (!ok)
        Log(VexaLogger::LOG_ERROR,
            QStringLiteral("Only sent [%1] of [%2] pkt bytes").arg(qMax<qint64>(sent, 0)).arg(length),
            QLatin1String(kSendBufWhere));
}
