// A UDP channel: one socket bound to a port, serving one /24 subnet (sending
// to its broadcast address) or the local host alone. Every datagram is read
// whole, checked packet by packet and handed over whole: one packet to
// HandlePacket, several to HandlePackets. A datagram with a bad size byte, a
// partial packet, or more than 1,440 bytes is dropped whole and counted.
//
// Datagrams are read in batches, one system call for up to kRecvBatch of
// them; those a call leaves unhandled (its budget reached, a bad datagram)
// wait in the batch for the next call, ahead of the socket.
//
// A forwarding channel (one with CfgAckFwd or CfgReqFwd) carries requests
// from the suite's own programs to the instruments, so it binds to 127.0.0.1
// alone, without address sharing, and accepts only loopback senders. Every
// other channel binds to 0.0.0.0 with address sharing, so that a simulated
// instrument may bind beside it.
#pragma once

#include "VexaIP4Channel.h"

#include <memory>

class QUdpSocket;

class VexaUdpChannel : public VexaIP4Channel
{
    Q_OBJECT
public:
    // Binds at once; throws VexaException when it cannot.
    VexaUdpChannel(quint32 address, quint16 port, quint8 info, bool sequenced, QObject* parent);
    ~VexaUdpChannel() override;

    bool IsValid() override;
    bool Init() override;
    void Send(VexaPacket* packet, VexaNetworkMetrics* metrics) override;
    void Send(quint8* buffer, int length, VexaNetworkMetrics* metrics) override;
    int Recv(VexaPacketHandler* handler, int max) override;
    bool HasData() override;
    int WaitDescriptor() const override;
    bool HasBufferedData() const override { return mBatchNext < mBatchCount; }

    bool InitSock();
    void CloseAndDeleteSock();
    void ClearSendRecvState();

    enum DatagramResult
    {
        DatagramHandled,  // handed over (or the handler refused it, which is logged)
        DatagramSkipped,  // empty, or from a sender this channel does not serve
        DatagramBad       // a bad size byte, a partial packet, or too long
    };
    // Checks one datagram of length bytes from sender and hands its packets
    // to the handler; count grows by the packets walked. A length above
    // Vexa::MaxDatagramBytes means the datagram was longer than that.
    DatagramResult HandleDatagram(quint8* data, int length, quint32 sender, VexaPacketHandler* handler,
                                  int* count);

    // Whether the channel listens on the loopback only (a forwarding channel).
    bool IsLocalOnly() const { return mLocalOnly; }
    bool IsSequenced() const { return mSequenced; }
    static constexpr int kRecvBatch = 32;
    quint64 LastSequence() const { return mLastSequence; }
    // Datagrams dropped since construction.
    quint64 DroppedDatagrams() const { return mDropped; }
    QUdpSocket* Socket() const { return mSocket; }

private:
    void Drop(quint32 sender, VexaPacketHandler* handler);
    // Reads the next batch from the socket: datagrams read (0: none
    // waiting), or -1 on a socket error (*error says which).
    int ReadBatch(QString* error);

    QUdpSocket* mSocket = nullptr;
    // One byte more than the largest datagram per slot, so that a longer
    // one shows.
    static constexpr int kSlotBytes = Vexa::MaxDatagramBytes + 1;
    struct Batch
    {
        quint8 data[kRecvBatch][kSlotBytes];
        int length[kRecvBatch];
        quint32 sender[kRecvBatch];
    };
    std::unique_ptr<Batch> mBatch;
    int mBatchCount = 0;   // datagrams in the batch
    int mBatchNext = 0;    // the first not yet handled
    bool mSequenced;
    quint64 mLastSequence = 0;
    bool mLocalOnly;
    quint64 mDropped = 0;
};
