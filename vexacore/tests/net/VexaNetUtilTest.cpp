#include "VexaNetUtil.h"

#include "VexaGlobals.h"

#include <QElapsedTimer>
#include <QMutex>
#include <QNetworkInterface>
#include <QUdpSocket>
#include <gtest/gtest.h>

#include <sys/socket.h>

namespace {

// Collects the debug output of the code under test.
class MessageCapture
{
public:
    MessageCapture() { sSelf = this; mPrevious = qInstallMessageHandler(&MessageCapture::Handler); }
    ~MessageCapture()
    {
        qInstallMessageHandler(mPrevious);
        sSelf = nullptr;
    }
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
        QString error = QStringLiteral("stale");
        QElapsedTimer t;
        t.start();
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
        EXPECT_EQ(capture.Count(QStringLiteral("Incorrect size for receive buff")), granted ? 0 : 1);
    }
}

TEST(VexaNetUtil, BindToPortHeldExclusivelyFailsAfterRetries)
{
    QUdpSocket holder;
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
