// Helpers for the network transport tests: packet builders, a packet
// handler that records what it is given (from any thread), a channel that
// records what it is asked to send, and a capture of the log's debug output.
#pragma once

#include "TestUtil.h"
#include "VexaChannel.h"
#include "VexaPacket.h"
#include "VexaPacketHandler.h"

#include <QByteArray>
#include <QList>
#include <QStringList>

#include <functional>
#include <mutex>

namespace NetTest {

// A packet of words x 4 bytes: header (size, processor, module, stream,
// time), then for config packets the target processor, module and property
// id, then a running byte pattern so that every packet is recognisable.
inline QByteArray Packet(int words, quint8 stream = 0, quint8 targetProc = 1, quint8 seed = 0)
{
    QByteArray p(words * kVexaWordBytes, '\0');
    for (int i = 0; i < p.size(); ++i)
        p[i] = char(quint8(seed + i * 7));
    p[0] = char(quint8(words));
    p[1] = 1;      // processor
    p[2] = 2;      // module
    p[3] = char(stream);
    if (p.size() >= 12) {
        p[8] = char(targetProc);
        p[9] = 3;
    }
    return p;
}

struct Call
{
    QByteArray bytes;
    bool many = false;
    Vexa::IP4Mode mode = Vexa::IP4ModeUdp;
    unsigned int ip4 = 0;
    short port = 0;
    VexaChannel* channel = nullptr;
};

class RecordingHandler : public VexaPacketHandler
{
public:
    bool HandlePacket(VexaPacket* packet, VexaChannel* channel, Vexa::IP4Mode mode, unsigned int ip4,
                      short port) override
    {
        Record({QByteArray(reinterpret_cast<const char*>(packet), VexaPacketBytes(&packet->header)), false, mode,
                ip4, port, channel});
        return mResult;
    }
    bool HandlePackets(unsigned char* buffer, int length, VexaChannel* channel, Vexa::IP4Mode mode,
                       unsigned int ip4, short port) override
    {
        Record({QByteArray(reinterpret_cast<const char*>(buffer), length), true, mode, ip4, port, channel});
        return mResult;
    }

    // A copy that shares nothing with the list the network thread appends to.
    QList<Call> Calls() const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        QList<Call> copy = mCalls;
        copy.detach();
        return copy;
    }
    int Count() const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        return mCalls.size();
    }
    void Reset()
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mCalls.clear();
    }
    // Runs on the calling (network) thread after each call is recorded.
    std::function<void(const Call&)> mOnCall;
    bool mResult = true;

private:
    void Record(const Call& call)
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mCalls << call;
        }
        if (mOnCall)
            mOnCall(call);
    }
    mutable std::mutex mMutex;  // standard: the thread sanitizer sees it
    QList<Call> mCalls;
};

// A channel that only records sends.
class FakeChannel : public VexaChannel
{
public:
    explicit FakeChannel(quint8 info) : VexaChannel(info, nullptr) {}
    void Send(VexaPacket* packet, VexaNetworkMetrics*) override
    {
        mSent << QByteArray(reinterpret_cast<const char*>(packet), VexaPacketBytes(&packet->header));
    }
    void Send(quint8* buffer, int length, VexaNetworkMetrics*) override
    {
        mSent << QByteArray(reinterpret_cast<const char*>(buffer), length);
    }
    int Recv(VexaPacketHandler*, int) override { return 0; }
    bool HasData() override { return false; }
    QList<QByteArray> mSent;
};

// Collects the debug output (where every log entry is also written).
class MessageCapture
{
public:
    MessageCapture()
    {
        sSelf = this;
        mPrevious = qInstallMessageHandler(&MessageCapture::Handler);
    }
    ~MessageCapture()
    {
        qInstallMessageHandler(mPrevious);
        sSelf = nullptr;
    }
    int Count(const QString& needle) const
    {
        std::lock_guard<std::mutex> lock(mMutex);
        int n = 0;
        for (const QString& m : mMessages)
            n += m.contains(needle) ? 1 : 0;
        return n;
    }

private:
    static void Handler(QtMsgType, const QMessageLogContext&, const QString& msg)
    {
        if (sSelf) {
            std::lock_guard<std::mutex> lock(sSelf->mMutex);
            sSelf->mMessages << msg;
        }
    }
    static inline MessageCapture* sSelf = nullptr;
    QtMessageHandler mPrevious = nullptr;
    mutable std::mutex mMutex;
    QStringList mMessages;
};

} // namespace NetTest
