// A TCP channel: a connection to a processor that listens (peer type 1,
// which this channel opens and re-opens), or one that this program's TCP
// server accepted (peer type 0, which cannot be re-opened). The byte stream
// is cut into packets by their size bytes; a packet split across reads is
// held until it is whole, wherever the stream was split.
//
// A size byte below 2 words means the stream has lost its framing: the
// channel then closes the connection and forgets its held bytes, so that the
// network manager reconnects (or, for an accepted connection, deletes it)
// instead of reading the rest of the stream as garbage.
#pragma once

#include "VexaIP4Channel.h"

#include <QElapsedTimer>

class QTcpSocket;

class VexaTcpChannel : public VexaIP4Channel
{
    Q_OBJECT
public:
    enum TcpPeerType : quint32
    {
        PeerClient = 0,  // the peer connected to us; its socket was accepted
        PeerServer = 1   // the peer listens; this channel connects to it
    };

    // Connects to address:port at once (blocking up to about 1 s); an
    // unconnected channel is simply not valid. Never throws.
    VexaTcpChannel(quint32 address, quint16 port, quint8 info, QObject* parent);
    // Takes over a socket that a TCP server accepted.
    VexaTcpChannel(quint32 address, quint16 port, quint8 info, QTcpSocket* socket, TcpPeerType peerType,
                   QObject* parent);
    ~VexaTcpChannel() override;

    bool IsValid() override;
    bool Init() override;
    void Send(VexaPacket* packet, VexaNetworkMetrics* metrics) override;
    void Send(quint8* buffer, int length, VexaNetworkMetrics* metrics) override;
    int Recv(VexaPacketHandler* handler, int max) override;
    bool HasData() override;

    bool InitSock();
    bool InitPrivate(quint32 address);
    void CloseAndDeleteSock();
    void ClearSendRecvState();
    // One bounded send of at most 8192 bytes.
    bool SendTcpBuff(quint8* buffer, int length, VexaNetworkMetrics* metrics);

    // Cuts one read's bytes into packets and hands over every whole one;
    // the packets handed over, or -1 after a framing error (which closes
    // the connection and drops the held bytes).
    int HandleStreamBytes(const quint8* data, int length, VexaPacketHandler* handler);

    TcpPeerType PeerType() const { return mPeerType; }
    int HeldBytes() const { return mHeld; }
    QTcpSocket* Socket() const { return mSocket; }

    static constexpr int ReadBytes = 8192;
    static constexpr int MaxSendBytes = 8192;

private:
    void FramingError(int packetBytes);

    QTcpSocket* mSocket = nullptr;
    TcpPeerType mPeerType;
    int mHeld = 0;
    quint8 mHoldBuf[1024];
    quint8 mReadBuf[ReadBytes];
    QElapsedTimer mSendTimer;
    quint8* mSendPos;
    quint8 mSendBuf[2 * MaxSendBytes];
};
