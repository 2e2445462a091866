// One transport endpoint of the main program's network thread: the base of
// the UDP, TCP and placeholder SSL channels. A channel carries an info byte
// (the Vexa::Info* bits) that says what traffic it carries; the channel never
// reads it itself, the network manager and the forwarder do.
//
// Only the network manager's thread initialises, reads, writes and deletes a
// channel once it is staged, so channels hold no lock.
#pragma once

#include <QObject>
#include <QString>

class VexaNetworkMetrics;
class VexaPacketHandler;
struct VexaPacket;

class VexaChannel : public QObject
{
    Q_OBJECT
public:
    VexaChannel(quint8 info, QObject* parent);
    ~VexaChannel() override;

    virtual bool IsValid();
    virtual bool Init();
    virtual void Send(VexaPacket* packet, VexaNetworkMetrics* metrics) = 0;
    virtual void Send(quint8* buffer, int length, VexaNetworkMetrics* metrics) = 0;
    // Reads until max packets were counted; the packet count, or -1 when
    // the channel failed and must be deactivated.
    virtual int Recv(VexaPacketHandler* handler, int max) = 0;
    virtual bool HasData() = 0;
    // The descriptor whose readiness says data waits, for the network thread
    // to sleep on between passes; -1 when the channel has none (it is read
    // at the thread's next pass as before). Data the channel already holds
    // does not show there: HasBufferedData says so.
    virtual int WaitDescriptor() const { return -1; }
    virtual bool HasBufferedData() const { return false; }

    quint8 Info() const { return mInfo; }
    // The network manager adds the output bit that goes with a forwarding
    // bit when it activates a forwarding channel.
    void SetInfo(quint8 info) { mInfo = info; }

    void Log(int level, QString message, QString where) const;

private:
    quint8 mInfo;
};
