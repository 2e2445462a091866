/*
 * Checks the helper functions for addresses, info bytes and UDP sockets against the real network
 * stack, with the sockets bound to ports on this computer. What a helper promises is compared with
 * what the kernel reports through getsockopt, and its warnings are counted through a Qt message
 * handler that lives as long as its scope. Expected values that depend on the computer, such as
 * the first IPv4 address or the permitted receive buffer, are worked out at run time, so the tests
 * hold with and without extra rights.
 */
#include "VexaNetUtil.h"

#include "VexaGlobals.h"
#include "VexaUdpChannel.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QNetworkInterface>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include <QFile>

#include <sys/socket.h>

#include <algorithm>
#include <memory>

namespace {

// Collects the debug output of the code under test.
class MessageCapture
{
public:
    // One instance at a time: Qt's message handler is process-wide and, being a static function,
    // finds its object through sSelf, which the destructor sets back to null.
    MessageCapture() { sSelf = this; mPrevious = qInstallMessageHandler(&MessageCapture::Handler); }
    ~MessageCapture()
    {
        // The previous handler goes back first, so that later messages reach it and not a handler
        // whose object is on its way out.
        qInstallMessageHandler(mPrevious);
        sSelf = nullptr;
    }
    // Counts messages, not occurrences: a message holding the needle twice adds one.
    int Count(const QString& needle) const
    {
        QMutexLocker lock(&mMutex);
        int n = 0;
        for (const QString& m : mMessages)
            n += m.contains(needle) ? 1 : 0;
        return n;
    }

private:
    static void Handler(QtMsgType, const QMessageLogContext&, const QString& msg)
    {
        // A captured message is not passed on to the previous handler. The lock is needed because
        // Qt calls the handler in whichever thread logs.
        if (sSelf) {
            QMutexLocker lock(&sSelf->mMutex);
            sSelf->mMessages << msg;
        }
    }
    static MessageCapture* sSelf;
    QtMessageHandler mPrevious = nullptr;
    mutable QMutex mMutex;
    QStringList mMessages;
};
MessageCapture* MessageCapture::sSelf = nullptr;

int IntOption(QUdpSocket* s, int option)
{
    // Stays -1 if getsockopt fails, which keeps a failed read apart from an option that is off
    // (0).
    int value = -1;
    socklen_t len = sizeof value;
    getsockopt(int(s->socketDescriptor()), SOL_SOCKET, option, &value, &len);
    return value;
}

} // namespace

TEST(VexaNetUtil, Subnets)
{
    EXPECT_EQ(VexaWiredSubnet(), 0xC0A82A00u);
    EXPECT_EQ(VexaWirelessSubnet(), 0xC0A82B00u);
}

TEST(VexaNetUtil, InfoTypesStr)
{
    struct Case { quint8 info; const char* text; };
    // The names come in a fixed order with single spaces between them: 0x84 is 0x80 (CfgReqFwd)
    // plus 0x04 (CfgReqOut), and the text names CfgReqOut first. No bits give an empty string.
    const Case cases[] = {
        {0x00, ""},
        {0x33, "DataIn DataOut CfgAckIn CfgAckOut"},
        {0x84, "CfgReqOut CfgReqFwd"},
        {0x08, "CfgAckFwd"},
        {0xFF, "DataIn DataOut CfgAckIn CfgAckOut CfgReqIn CfgReqOut CfgReqFwd CfgAckFwd"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InfoTypesStr(c.info), QString::fromLatin1(c.text)) << int(c.info);
}

TEST(VexaNetUtil, FindIP4Interface)
{
    // Localhost is answered without looking at the interfaces.
    EXPECT_EQ(FindIP4Interface(Vexa::LocalhostIP4, 0xFFFFFF00u), Vexa::LocalhostIP4);
    // Another loopback address finds the loopback interface's address.
    EXPECT_EQ(FindIP4Interface(0x7F000005u, 0xFF000000u), Vexa::LocalhostIP4);
    // A subnet no interface is on (TEST-NET-2).
    EXPECT_EQ(FindIP4Interface(0xC6336400u, 0xFFFFFF00u), 0u);

    // Mask 0 matches the first IPv4 address of the first interface that is up.
    quint32 first = 0;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& iface : interfaces) {
        if (!(iface.flags() & QNetworkInterface::IsUp))
            continue;
        // An interface that is up but has no IPv4 address leaves first at 0, and the search goes
        // on to the next one.
        const QList<QNetworkAddressEntry> entries = iface.addressEntries();
        for (const QNetworkAddressEntry& e : entries)
            if (!first && e.ip().protocol() == QAbstractSocket::IPv4Protocol)
                first = e.ip().toIPv4Address();
        if (first)
            break;
    }
    EXPECT_EQ(FindIP4Interface(0x0A000001u, 0), first);
}

TEST(VexaNetUtil, BindSetsAndChecksOptions)
{
    for (const bool shared : {true, false}) {
        MessageCapture capture;
        QObject owner;
        // Filled beforehand so that the check below shows a successful bind clearing the string.
        QString error = QStringLiteral("stale");
        QElapsedTimer t;
        t.start();
        // Port 0 lets the kernel pick a free port, so the test cannot collide with a running
        // program.
        QUdpSocket* s = BindUdpSocket(QHostAddress(QHostAddress::LocalHost), 0, &owner, shared, &error);
        ASSERT_NE(s, nullptr) << shared;
        EXPECT_LT(t.elapsed(), 1000);
        EXPECT_EQ(s->parent(), &owner);
        EXPECT_EQ(s->state(), QAbstractSocket::BoundState);
        EXPECT_TRUE(error.isEmpty());
        EXPECT_EQ(capture.Count(QStringLiteral("Socket not bound")), 0) << "bound at the first attempt";
        EXPECT_NE(IntOption(s, SO_REUSEADDR), 0);
        // Linux reports twice the grant, capped by net.core.rmem_max: at or
        // above the request is fine, only below it is warned about.
        const bool granted = IntOption(s, SO_RCVBUF) >= 3276800;
        // With a cap of 1000000 the option reads back as 2000000, below 3276800, and one warning
        // is due; with a cap of 2000000 it reads back as 4000000 and none is.
        EXPECT_EQ(capture.Count(QStringLiteral("Incorrect size for receive buff")), granted ? 0 : 1);
    }
}

TEST(VexaNetUtil, BindToPortHeldExclusivelyFailsAfterRetries)
{
    QUdpSocket holder;
    // Stays bound through both rounds below, so that sharing and not sharing meet the same
    // refusal.
    ASSERT_TRUE(holder.bind(QHostAddress(QHostAddress::LocalHost), 0, QAbstractSocket::DontShareAddress));
    const quint16 port = holder.localPort();

    for (const bool shared : {true, false}) {
        MessageCapture capture;
        QString error;
        QElapsedTimer t;
        t.start();
        QUdpSocket* s = BindUdpSocket(QHostAddress(QHostAddress::LocalHost), port, nullptr, shared, &error);
        const qint64 elapsed = t.elapsed();
        EXPECT_EQ(s, nullptr) << shared;
        EXPECT_EQ(capture.Count(QStringLiteral("Socket not bound at")), 4) << shared;
        // The floor is 115 ms: 30 ms for each of the four failed attempts, less 5 ms for timer
        // rounding.
        EXPECT_GE(elapsed, 4 * 30 - 5) << shared;
        EXPECT_TRUE(error.startsWith(
            QStringLiteral("Could not create socket %1 - valuable logging information will not be saved.").arg(port)))
            << qPrintable(error);
    }
}

TEST(VexaNetUtil, UnsharedBindKeepsOthersOut)
{
    QString error = QStringLiteral("stale");
    QObject owner;
    QUdpSocket* s = BindUdpSocketUnshared(QHostAddress(QHostAddress::LocalHost), 0, &owner, &error);
    ASSERT_NE(s, nullptr);
    EXPECT_TRUE(error.isEmpty());
    EXPECT_EQ(s->parent(), &owner);
    EXPECT_EQ(IntOption(s, SO_REUSEADDR), 0) << "reuse would let another socket bind beside it";
    const quint16 port = s->localPort();

    // Neither a socket asking to share nor the shared factory gets the port.
    QUdpSocket other;
    EXPECT_FALSE(other.bind(QHostAddress(QHostAddress::LocalHost), port,
                            QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint));
    EXPECT_EQ(BindUdpSocket(QHostAddress(QHostAddress::AnyIPv4), port, nullptr, true, &error), nullptr);
    EXPECT_FALSE(error.isEmpty());

    // And the unshared factory fails on a port that is held.
    EXPECT_EQ(BindUdpSocketUnshared(QHostAddress(QHostAddress::LocalHost), port, nullptr, &error), nullptr);
}

namespace {

// What a socket may get: anything, where the process may pass the kernel's
// cap (SO_RCVBUFFORCE), else at most net.core.rmem_max.
int Grantable(int bytes)
{
    // Thrown away on return; it is bound first because a QUdpSocket has no descriptor before that.
    QUdpSocket probe;
    probe.bind(QHostAddress(QHostAddress::LocalHost), 0);
    // The kernel grants this option just to a process with the network administration capability;
    // for others the call fails and the cap applies.
    if (setsockopt(int(probe.socketDescriptor()), SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) == 0)
        return bytes;
    QFile f(QStringLiteral("/proc/sys/net/core/rmem_max"));
    // An unreadable cap gives 0, which makes the comparisons in the test fail rather than pass by
    // chance.
    return f.open(QIODevice::ReadOnly) ? std::min(bytes, f.readAll().trimmed().toInt()) : 0;
}

} // namespace

// A channel that takes instrument data gets the receive buffer it needs, or
// what the kernel allows; the other channels keep the usual size.
TEST(VexaNetUtil, DataChannelsGetTheReceiveBufferTheyNeedWherePermitted)
{
    struct Row
    {
        const char* name;
        quint8 info;
        int bytes;
    } rows[] = {{"instrument data", 0x33, VexaDataReceiveBufferBytes},
                {"acknowledgements only", 0x22, 3276800},
                {"requests forwarded", 0x80, 3276800}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::unique_ptr<VexaUdpChannel> channel(new VexaUdpChannel(Vexa::LocalhostIP4, 0, row.info, false, nullptr));
        ASSERT_TRUE(channel->IsValid());
        // Halved because Linux reports double the grant: with a cap of 212992, a request for
        // 3276800 reads back as 425984, and half of that is what Grantable returns.
        EXPECT_EQ(IntOption(channel->Socket(), SO_RCVBUF) / 2, Grantable(row.bytes));
    }
    QUdpSocket s;
    ASSERT_TRUE(s.bind(QHostAddress(QHostAddress::LocalHost), 0));
    const int granted = GrowReceiveBuffer(int(s.socketDescriptor()), 1 << 20);
    EXPECT_EQ(granted, Grantable(1 << 20));
    EXPECT_EQ(granted, IntOption(&s, SO_RCVBUF) / 2);
    // An invalid descriptor is answered with 0 bytes granted.
    EXPECT_EQ(GrowReceiveBuffer(-1, 1 << 20), 0);
}
