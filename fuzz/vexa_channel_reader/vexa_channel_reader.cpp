// Fuzz target: the network channels' reading of outside bytes.
//
// Byte 0 chooses the reader. Even: a UDP datagram; byte 1 picks the channel
// (instrument or forwarding, sequenced or not) and the sender, the rest is
// the datagram. It must be handed over whole, as exactly the packets a plain
// walk of it finds, or not at all. Odd: a TCP stream; byte 1 gives how many
// chunk-length bytes follow, and the stream behind them is fed to the reader
// in reads of those lengths, over and over. Whatever the cuts, the reader
// must hand over the same packets as one walk of the whole stream, up to the
// first bad size byte, where it must report the framing error.
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaPacket.h"
#include "VexaPacketHandler.h"
#include "VexaTcpChannel.h"
#include "VexaUdpChannel.h"

#include <QCoreApplication>
#include <QList>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

void Check(bool ok)
{
    if (!ok)
        std::abort();
}

class Recorder : public VexaPacketHandler
{
public:
    bool HandlePacket(VexaPacket* packet, VexaChannel*, Vexa::IP4Mode, unsigned int, short) override
    {
        mPackets << QByteArray(reinterpret_cast<const char*>(packet), packet->header.size * kVexaWordBytes);
        ++mCalls;
        return true;
    }
    bool HandlePackets(unsigned char* buffer, int length, VexaChannel*, Vexa::IP4Mode, unsigned int, short) override
    {
        mRuns << QByteArray(reinterpret_cast<const char*>(buffer), length);
        ++mCalls;
        return true;
    }
    QList<QByteArray> mPackets;
    QList<QByteArray> mRuns;
    int mCalls = 0;
};

// The reference: a plain walk. Returns the whole packets before the first
// bad one; *bad tells whether a size byte below 2 words stopped it, *tail
// how many bytes of a packet cut short are left at the end.
QList<QByteArray> Walk(const QByteArray& bytes, bool* bad, int* tail)
{
    QList<QByteArray> packets;
    *bad = false;
    *tail = 0;
    int at = 0;
    while (at < bytes.size()) {
        const int size = quint8(bytes[at]) * 4;
        if (size < 8) {
            *bad = true;
            break;
        }
        if (size > bytes.size() - at) {
            *tail = bytes.size() - at;
            break;
        }
        packets << bytes.mid(at, size);
        at += size;
    }
    return packets;
}

struct Channels
{
    VexaUdpChannel* udp[3];
    VexaTcpChannel* tcp;
};

Channels& Get()
{
    static Channels* channels = [] {
        static int argc = 1;
        static char name[] = "vexa_channel_reader";
        static char* argv[] = {name, nullptr};
        new QCoreApplication(argc, argv);
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        VexaLogger::SetThreshold(VexaLogger::LOG_CORE);
        auto* c = new Channels;
        c->udp[0] = new VexaUdpChannel(Vexa::LocalhostIP4, 0, 0x44, false, nullptr);
        c->udp[1] = new VexaUdpChannel(Vexa::LocalhostIP4, 0, 0x33, true, nullptr);
        c->udp[2] = new VexaUdpChannel(Vexa::LocalhostIP4, 0, 0x80, false, nullptr);
        // Nothing listens on port 1: the channel stays unconnected, and only
        // its reading of bytes is exercised.
        c->tcp = new VexaTcpChannel(Vexa::LocalhostIP4, 1, 0x66, nullptr);
        return c;
    }();
    return *channels;
}

void Datagram(const uint8_t* data, size_t size)
{
    if (size < 1)
        return;
    const quint8 pick = data[0];
    static const quint32 kSenders[] = {0x7F000001u, 0x7F000081u, 0x7F000002u, 0xFF000001u, 0xC0A82A01u};
    const quint32 sender = kSenders[(pick >> 2) % 5];
    VexaUdpChannel* channel = Get().udp[pick % 3];
    channel->ClearSendRecvState();
    QByteArray datagram(reinterpret_cast<const char*>(data + 1), int(size - 1));

    Recorder recorder;
    int count = 0;
    const VexaUdpChannel::DatagramResult result = channel->HandleDatagram(
        reinterpret_cast<quint8*>(datagram.data()), datagram.size(), sender, &recorder, &count);

    const bool accepted = (sender & channel->Mask()) == channel->SubnetIP4()
                       && (!channel->IsLocalOnly() || (sender >> 24) == 127);
    int offset = 0;
    if (channel->IsSequenced() && (sender & 0xFF) == 1)
        offset = 8;
    bool bad = false;
    int tail = 0;
    const QByteArray body = datagram.size() >= offset ? datagram.mid(offset) : QByteArray();
    const QList<QByteArray> packets = Walk(body, &bad, &tail);
    const bool good = accepted && !datagram.isEmpty() && datagram.size() <= 1440 && datagram.size() >= offset
                   && !bad && tail == 0;

    if (!good || packets.isEmpty()) {
        Check(recorder.mCalls == 0);
        Check(result != VexaUdpChannel::DatagramHandled || (good && packets.isEmpty()));
        return;
    }
    Check(result == VexaUdpChannel::DatagramHandled);
    Check(recorder.mCalls == 1);
    Check(count == packets.size());
    if (packets.size() == 1)
        Check(recorder.mPackets == packets);
    else
        Check(recorder.mRuns.size() == 1 && recorder.mRuns[0] == body);
}

void Stream(const uint8_t* data, size_t size)
{
    if (size < 2)
        return;
    const size_t nCuts = data[1] % 16;
    if (size < 2 + nCuts)
        return;
    QList<int> cuts;
    for (size_t i = 0; i < nCuts; ++i)
        cuts << qMin(1 + data[2 + i] * 33, VexaTcpChannel::ReadBytes);
    if (cuts.isEmpty())
        cuts << VexaTcpChannel::ReadBytes;
    const QByteArray stream(reinterpret_cast<const char*>(data + 2 + nCuts), int(size - 2 - nCuts));

    VexaTcpChannel* channel = Get().tcp;
    channel->ClearSendRecvState();
    Recorder recorder;
    bool failed = false;
    int handed = 0;
    for (int at = 0, i = 0; at < stream.size() && !failed; ++i) {
        const int n = qMin(cuts[i % cuts.size()], stream.size() - at);
        const int r = channel->HandleStreamBytes(reinterpret_cast<const quint8*>(stream.constData()) + at, n,
                                                 &recorder);
        failed = r < 0;
        handed += qMax(r, 0);
        at += n;
    }

    bool bad = false;
    int tail = 0;
    const QList<QByteArray> packets = Walk(stream, &bad, &tail);
    Check(recorder.mPackets == packets);
    Check(recorder.mRuns.isEmpty());
    Check(failed == bad);
    if (failed)
        Check(channel->HeldBytes() == 0);
    else
        Check(handed == packets.size() && channel->HeldBytes() == tail);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    if (data[0] % 2 == 0)
        Datagram(data + 1, size - 1);
    else
        Stream(data, size);
    return 0;
}
