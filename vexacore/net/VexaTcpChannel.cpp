/*
 * Carries packets over a TCP connection, which has no packet boundaries of its own. Going out,
 * packets are grouped into blocks of at most MaxSendBytes, and SendTcpBuff() pushes each block out
 * within a time limit. Coming in, Recv() reads blocks and HandleStreamBytes() cuts them into
 * packets, keeping an unfinished tail in mHoldBuf for the next read. InitSock() is the one place
 * that connects, and a new connection starts with cleared send and receive state. Read and framing
 * errors delete the socket, after which IsValid() is false until InitSock() succeeds again.
 */
#include "VexaTcpChannel.h"

#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaNetUtil.h"
#include "VexaNetworkMetrics.h"
#include "VexaPacket.h"
#include "VexaPacketHandler.h"
#include "VexaPacketWalker.h"

#include <QTcpSocket>
#include <QThread>

#include <sys/socket.h>

#include <algorithm>
#include <cstring>

namespace {

const char* const kInitSockWhere = "bool VexaTcpChannel::InitSock()";
const char* const kRecvWhere = "virtual int VexaTcpChannel::Recv(VexaPacketHandler *, int)";
const char* const kSendWhere = "virtual void VexaTcpChannel::Send(VexaPacket *, VexaNetworkMetrics *)";
const char* const kSendBufWhere = "virtual void VexaTcpChannel::Send(quint8 *, int, VexaNetworkMetrics *)";
const char* const kSendTcpBuffWhere = "bool VexaTcpChannel::SendTcpBuff(quint8 *, int, VexaNetworkMetrics *)";
const char* const kCloseWhere = "void VexaTcpChannel::CloseAndDeleteSock()";

const int kReceiveBufferSize = 3276800;
const int kConnectWaitMsec = 500;
const int kDisconnectWaitMsec = 1000;
const int kWriteWaitMsec = 10;
const int kSendTimeoutMsec = 500;

} // namespace

// The target and the local address must be set before Init(), which connects to mTargetAddr. A
// failed connection is no error here: the object exists with a null socket, and Init() can be
// called again later.
VexaTcpChannel::VexaTcpChannel(quint32 address, quint16 port, quint8 info, QObject* parent)
    : VexaIP4Channel(address, port, info, parent)
    , mPeerType(PeerServer)
    , mSendPos(mSendBuf)
{
    mMode = Vexa::IP4ModeTcp;
    SetTarget(address);
    SetLocal(FindIP4Interface(address, 0xFFFFFF00u));
    mSendTimer.start();
    Init();
}

// With an accepted socket Init() does not connect, it only sets the receive buffer.
VexaTcpChannel::VexaTcpChannel(quint32 address, quint16 port, quint8 info, QTcpSocket* socket,
                               TcpPeerType peerType, QObject* parent)
    : VexaIP4Channel(address, port, info, parent)
    , mSocket(socket)
    , mPeerType(peerType)
    , mSendPos(mSendBuf)
{
    mMode = Vexa::IP4ModeTcp;
    SetTarget(address);
    SetLocal(FindIP4Interface(address, 0xFFFFFF00u));
    mSendTimer.start();
    Init();
    // The channel owns the socket from here on, so that both move to the
    // network thread together.
    if (mSocket)
        mSocket->setParent(this);
}

VexaTcpChannel::~VexaTcpChannel()
{
    CloseAndDeleteSock();
}

bool VexaTcpChannel::IsValid()
{
    return mSocket && mSocket->state() == QAbstractSocket::ConnectedState;
}

bool VexaTcpChannel::Init()
{
    return InitSock();
}

bool VexaTcpChannel::HasData()
{
    return mSocket && mSocket->bytesAvailable() > 0;
}

// Safe to call repeatedly: a live connection is kept, a dead one is deleted, and a missing one is
// opened if the peer is a server. An accepted connection that was lost cannot be restored from
// this side, so that case logs an error and returns false.
bool VexaTcpChannel::InitSock()
{
    const QString where = QLatin1String(kInitSockWhere);
    if (mSocket && !IsValid())
        CloseAndDeleteSock();
    if (!mSocket) {
        if (mPeerType == PeerServer) {
            // Bytes held from the old connection are the start of a packet whose rest will never
            // come. Kept, they would be joined to the first bytes of the new stream and break its
            // framing.
            ClearSendRecvState();
            mSocket = new QTcpSocket(this);
            mSocket->connectToHost(mTargetAddr, mPort, QIODevice::ReadWrite);
            Log(VexaLogger::LOG_INFO,
                QStringLiteral("Attempting to connect to TCP server @ ip4[%1] port[%2]")
                    .arg(mTargetAddr.toString())
                    .arg(mPort),
                where);
            // The state only moves inside a wait or the event loop, so the
            // second half of the wait is one more bounded wait.
            if (!mSocket->waitForConnected(kConnectWaitMsec)
                && mSocket->state() == QAbstractSocket::ConnectingState)
                mSocket->waitForConnected(kConnectWaitMsec);
            // Covers refusal as well as timeout. The socket is deleted so that the next call finds
            // none and tries again with a new one.
            if (!IsValid()) {
                CloseAndDeleteSock();
                Log(VexaLogger::LOG_DEBUG, QStringLiteral("Connection to host FAILED"), where);
            } else {
                Log(VexaLogger::LOG_DEBUG, QStringLiteral("Connection to host SUCCEEDED"), where);
            }
        } else {
            Log(VexaLogger::LOG_ERROR, QStringLiteral("It is not possible to connect to a TCP client peer"), where);
        }
    }
    if (IsValid()) {
        const int fd = int(mSocket->socketDescriptor());
        int value = kReceiveBufferSize;
        // A failure is only logged, because the connection works with the default buffer too. The
        // system may also grant a different size than asked for; the value read back is not
        // compared.
        if (setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &value, sizeof value) != 0)
            Log(VexaLogger::LOG_ERROR,
                QStringLiteral("Call to set receive buff size on TCP sock failed -> addr[%1] port[%2]")
                    .arg(mTargetAddr.toString())
                    .arg(mPort),
                where);
        socklen_t len = sizeof value;
        if (getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &value, &len) == 0)
            Log(VexaLogger::LOG_INFO, QStringLiteral("Set TCP sock is open"), where);
        else
            Log(VexaLogger::LOG_ERROR,
                QStringLiteral("Could not read receive buffer size (SO_RCVBUF) option on socket [%1] for [%2] port "
                               "[%3]!\n")
                    .arg(fd)
                    .arg(mTargetAddr.toString())
                    .arg(mPort),
                where);
    }
    return IsValid();
}

// Points the channel at a peer and connects. If the address is unchanged and the connection is
// alive, InitSock() keeps the socket. Closing has to come before SetTarget(), while mTargetIP4
// still holds the previous peer.
bool VexaTcpChannel::InitPrivate(quint32 address)
{
    // A connection to the previous peer would otherwise stay in place.
    if (address != mTargetIP4)
        CloseAndDeleteSock();
    mMode = Vexa::IP4ModeTcp;
    SetTarget(address);
    SetLocal(FindIP4Interface(address, 0xFFFFFF00u));
    ClearSendRecvState();
    return Init();
}

// Does nothing without a socket, so the error paths and the destructor may all call it. It can
// block for up to kDisconnectWaitMsec.
void VexaTcpChannel::CloseAndDeleteSock()
{
    if (!mSocket)
        return;
    const QAbstractSocket::SocketState state = mSocket->state();
    if (state != QAbstractSocket::UnconnectedState && state != QAbstractSocket::ClosingState) {
        mSocket->close();
        // close() may leave the socket closing while it still has bytes to write; the wait gives
        // them a bounded time to leave.
        if (mSocket->state() != QAbstractSocket::UnconnectedState)
            mSocket->waitForDisconnected(kDisconnectWaitMsec);
    }
    if (QThread::currentThread() != mSocket->thread())
        Log(VexaLogger::LOG_WARNING,
            QStringLiteral("Warning - deleting QTcpSocket from thread[%1] but socket lives in thread[%2]")
                .arg(ThreadToStr(QThread::currentThread()), ThreadToStr(mSocket->thread())),
            QLatin1String(kCloseWhere));
    // Deleted at once rather than later, so that InitSock() can open a new socket straight away.
    delete mSocket;
    mSocket = nullptr;
}

void VexaTcpChannel::ClearSendRecvState()
{
    mSendPos = mSendBuf;
    mSendTimer.restart();
    mHeld = 0;
}

// False means that the block was too big or that time ran out. A null buffer, a missing socket or
// a length of 0 or less counts as nothing to do and returns true, so callers that care must check
// the socket themselves, as both Send() methods do. After a timeout part of the block may already
// have gone out.
bool VexaTcpChannel::SendTcpBuff(quint8* buffer, int length, VexaNetworkMetrics* metrics)
{
    const QString where = QLatin1String(kSendTcpBuffWhere);
    if (!buffer || !mSocket)
        return true;
    if (length > MaxSendBytes) {
        Log(VexaLogger::LOG_ERROR,
            QStringLiteral("Packet buffer too big: received [%1] bytes, limit is [%2] bytes.")
                .arg(length)
                .arg(MaxSendBytes),
            where);
        return false;
    }
    if (length <= 0)
        return true;
    std::memcpy(mSendBuf, buffer, size_t(length));
    mSendPos = mSendBuf;
    int sent = 0;
    for (int attempt = 0; sent < length; ++attempt) {
        // The clock starts with the second attempt, so a block that the socket takes at once never
        // touches it, and the limit covers the retries alone.
        if (attempt == 1)
            mSendTimer.restart();
        const qint64 n = mSocket->write(reinterpret_cast<const char*>(mSendPos + sent), length - sent);
        // Bytes written to a QTcpSocket wait in its own buffer. This pushes them to the system
        // without needing an event loop.
        if (mSocket->state() == QAbstractSocket::ConnectedState)
            mSocket->waitForBytesWritten(kWriteWaitMsec);
        if (n < 0)
            Log(VexaLogger::LOG_ERROR, QStringLiteral("Error attempting to send TCP data"), where);
        else
            sent += int(n);
        if (sent >= length) {
            // Metrics count only a block that was taken completely, packet by packet, from the
            // copy in mSendBuf.
            if (metrics) {
                VexaPacketWalker walker(mSendBuf, length);
                while (const VexaPacket* p = walker.Next()) {
                    metrics->CountUdpOut(mTargetIP4, mPort);
                    metrics->CountVexaOut(const_cast<VexaPacket*>(p), this);
                }
            }
            break;
        }
        if (attempt >= 1 && mSendTimer.elapsed() > kSendTimeoutMsec) {
            Log(VexaLogger::LOG_ERROR, QStringLiteral("Error TCP send took too long. Timing out."), where);
            return false;
        }
    }
    return true;
}

// A packet with size 0 is dropped silently, as it has no bytes to send.
void VexaTcpChannel::Send(VexaPacket* packet, VexaNetworkMetrics* metrics)
{
    if (!packet || !mSocket || packet->header.size == 0)
        return;
    if (!SendTcpBuff(reinterpret_cast<quint8*>(packet), VexaPacketBytes(&packet->header), metrics))
        Log(VexaLogger::LOG_ERROR, QStringLiteral("Error sending packet buffer via TCP."), QLatin1String(kSendWhere));
}

// Sends the block collected so far when the next packet would push it over the limit. Nine packets
// of 1000 bytes: the ninth ends at 9000, above 8192, so bytes 0 to 8000 go first and the last 1000
// after the loop. Cutting only at packet ends keeps each block readable for the metrics walk in
// SendTcpBuff().
void VexaTcpChannel::Send(quint8* buffer, int length, VexaNetworkMetrics* metrics)
{
    if (!buffer || length < 1 || !mSocket)
        return;
    // Whole packets, as many as fit into one bounded send.
    VexaPacketWalker walker(buffer, length);
    int start = 0;
    int end = 0;
    while (walker.Next()) {
        const int packetEnd = walker.Offset() + walker.PacketBytes();
        if (packetEnd - start > MaxSendBytes) {
            if (!SendTcpBuff(buffer + start, end - start, metrics)) {
                Log(VexaLogger::LOG_ERROR, QStringLiteral("Error sending packet buffer via TCP."),
                    QLatin1String(kSendBufWhere));
                return;
            }
            start = end;
        }
        end = packetEnd;
    }
    // A malformed or incomplete packet ends the walk. The whole packets before it are still sent,
    // and the bad rest is reported but not sent.
    if ((end > start && !SendTcpBuff(buffer + start, end - start, metrics))
        || walker.LastStatus() != VexaPacketWalker::End)
        Log(VexaLogger::LOG_ERROR, QStringLiteral("Error sending packet buffer via TCP."),
            QLatin1String(kSendBufWhere));
}

void VexaTcpChannel::FramingError(int packetBytes)
{
    const QString where = QLatin1String(kRecvWhere);
    Log(VexaLogger::LOG_ERROR, QStringLiteral("Received VexaPacket of invalid size - [%1] bytes").arg(packetBytes),
        where);
    Log(VexaLogger::LOG_ERROR, QStringLiteral("Received bad VexaPacket"), where);
    // Past a bad size byte there is no telling where the next packet starts;
    // a fresh connection starts at a packet boundary again.
    CloseAndDeleteSock();
    ClearSendRecvState();
}

// Finishes the held packet first, then walks the rest of the read. With 12 bytes held of a 20-byte
// packet and 50 new ones, take is 8, the packet is handed over and the walker gets the other 42
// bytes.
int VexaTcpChannel::HandleStreamBytes(const quint8* data, int length, VexaPacketHandler* handler)
{
    if (!data || length <= 0 || !handler)
        return 0;
    int count = 0;
    int pos = 0;
    if (mHeld > 0) {
        // The held packet's size byte was checked when it was held.
        const int size = mHoldBuf[0] * kVexaWordBytes;
        // A read may be shorter than what is missing; the packet then stays held and grows with
        // the next read.
        const int take = std::min(size - mHeld, length);
        std::memcpy(mHoldBuf + mHeld, data, size_t(take));
        mHeld += take;
        pos = take;
        if (mHeld == size) {
            mHeld = 0;
            handler->HandlePacket(reinterpret_cast<VexaPacket*>(mHoldBuf), this, Vexa::IP4ModeTcp, mTargetIP4,
                                  short(mPort));
            ++count;
        }
    }
    VexaPacketWalker walker(data + pos, length - pos);
    while (const VexaPacket* p = walker.Next()) {
        handler->HandlePacket(const_cast<VexaPacket*>(p), this, Vexa::IP4ModeTcp, mTargetIP4, short(mPort));
        ++count;
    }
    if (walker.LastStatus() == VexaPacketWalker::BadSize) {
        FramingError(walker.PacketBytes());
        return -1;
    }
    if (walker.LastStatus() == VexaPacketWalker::Partial) {
        // The tail begins where the walker stopped. It always fits: the size is one byte counting
        // words, so a packet has at most 255 * 4 = 1020 bytes, and mHoldBuf has 1024.
        mHeld = length - pos - walker.Offset();
        std::memcpy(mHoldBuf, data + pos + walker.Offset(), size_t(mHeld));
    }
    return count;
}

// Returns the number of packets handed over, or -1 once the connection has been closed. The limit
// is checked between reads only, so one read with many small packets can take the count past max.
// Held bytes are not counted until their packet is whole.
int VexaTcpChannel::Recv(VexaPacketHandler* handler, int max)
{
    if (!mSocket || !handler)
        return 0;
    int count = 0;
    qint64 n = 1;
    while (n > 0 && count < max) {
        n = mSocket->read(reinterpret_cast<char*>(mReadBuf), ReadBytes);
        if (n < 0) {
            Log(VexaLogger::LOG_ERROR,
                QStringLiteral("TCP socket addr[%1] port[%2] reported an error [%3]")
                    .arg(mLocalAddr.toString())
                    .arg(mPort)
                    .arg(mSocket->errorString()),
                QLatin1String(kRecvWhere));
            CloseAndDeleteSock();
            return -1;
        }
        if (n == 0)
            break;
        const int handed = HandleStreamBytes(mReadBuf, int(n), handler);
        // The socket is already deleted at this point, so the loop must not read again.
        if (handed < 0)
            return -1;
        count += handed;
    }
    return count;
}
