/*
 * Creates and tunes the sockets that the network code runs on, and answers small questions about
 * subnets and info bytes. Both public bind functions go through one internal Bind, which retries
 * the bind, sets the socket options, reads them back, and destroys the socket if a step other than
 * the buffer size check fails. GrowReceiveBuffer works on a descriptor that is already open and
 * reports what the kernel really granted. Apart from a flag that limits one log message to the
 * first caller, the functions share no changing state.
 */
#include "VexaNetUtil.h"

#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaThreadPriority.h"

#include <QDebug>
#include <QFile>
#include <QNetworkInterface>
#include <QStringList>
#include <QThread>
#include <QUdpSocket>

#include <sys/socket.h>

#include <atomic>

namespace {

const int kReceiveBufferSize = 3276800;
// Bind sleeps after every failed attempt, the last one included, so a port that stays taken blocks
// the caller for about 4 x 30 = 120 ms before null comes back.
const int kBindAttempts = 4;
const int kBindRetryMsec = 30;

// The intake thread's real-time priority: above every thread of normal
// policy, below the kernel's own real-time threads (50 and up).
const int kIntakeRtPriority = 20;
// Without the right to a real-time one, as high a nice value as this.
const int kIntakeNice = -10;

const char* const kGrowWhere = "int GrowReceiveBuffer(int, int)";
const char* const kBindWhere =
    "QUdpSocket *BindUdpSocket(const QHostAddress &, quint16, QObject *, bool, QString *)";
const char* const kBindUnsharedWhere =
    "QUdpSocket *BindUdpSocketUnshared(const QHostAddress &, quint16, QObject *, QString *)";

void LogBind(const char* where, int level, const QString& message)
{
    VexaLogger::Log(int(gAppID), level, message, QLatin1String(where), false);
}

// Sets the socket options and reads them back; returns the problems found.
// An unshared socket must keep address reuse off, or a later socket that
// asks for reuse could bind beside it and take its datagrams.
QStringList SetAndCheckOptions(QUdpSocket* socket, const QHostAddress& address, quint16 port,
                               bool reuse, const char* where)
{
    // Problems are collected instead of returned one at a time, so that a single log entry can
    // name all of them. Bind gives the socket up when the list is not empty. A buffer smaller than
    // wanted is logged as a warning and left out of the list, so the socket survives it.
    QStringList problems;
    const int fd = int(socket->socketDescriptor());
    const QString addr = address.toString();

    int value = kReceiveBufferSize;
    if (setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &value, sizeof value) != 0)
        problems << QStringLiteral("Could not set the receive buffer size (SO_RCVBUF) on socket [%1] "
                                   "bound to [%2] port [%3]!\n")
                        .arg(fd).arg(addr).arg(port);
    value = 1;
    if (reuse && setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &value, sizeof value) != 0)
        problems << QStringLiteral("Could not set set socket option SO_REUSEADDR");

    int readBack = 0;
    socklen_t len = sizeof readBack;
    if (getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &readBack, &len) != 0) {
        problems << QStringLiteral("Could not read the receive buffer size (SO_RCVBUF) option on socket "
                                   "[%1] bound to addr[%2] port[%3]!\n")
                        .arg(fd).arg(addr).arg(port);
    } else if (readBack < kReceiveBufferSize) {
        // Linux reports twice the granted size and caps the grant at
        // net.core.rmem_max, so only a read-back below the request means the
        // socket really got less than asked for.
        LogBind(where, VexaLogger::LOG_WARNING,
                QStringLiteral("Incorrect size for receive buff on socket bound to addr[%1] port[%2] - "
                               "expected[%3] vs actual[%4]!\n")
                    .arg(addr).arg(port).arg(kReceiveBufferSize).arg(readBack));
    } else {
        LogBind(where, VexaLogger::LOG_DEBUG,
                QStringLiteral("UDD Socket buffer size is set correctly to [%1] bytes").arg(readBack));
    }

    // getsockopt writes through both variables, and len is also an input that gives the room
    // available, so both are set again before the second query.
    readBack = 0;
    len = sizeof readBack;
    if (getsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &readBack, &len) != 0)
        problems << QStringLiteral("Could not read the port reuse flag (SO_REUSEADDR) option on socket "
                                   "[%1] bound to addr[%2] port[%3]!\n")
                        .arg(fd).arg(addr).arg(port);
    else if ((readBack != 0) != reuse)
        problems << QStringLiteral("Incorrect value for port reuse flag on socket bound to addr[%1] "
                                   "port[%2] - expected[%3] vs actual[%4]!\n")
                        .arg(addr).arg(port).arg(reuse ? 1 : 0).arg(readBack);
    else
        LogBind(where, VexaLogger::LOG_DEBUG,
                QStringLiteral("UDP Sock opt SO_REUSEADDR is set CORRECTLY to [%1]").arg(readBack));
    return problems;
}

} // namespace

// The number is in host byte order, 0xC0A82A00, so it can be masked and compared directly with
// toIPv4Address() results.
quint32 VexaWiredSubnet()
{
    return QHostAddress(QStringLiteral("192.168.42.0")).toIPv4Address();
}

quint32 VexaWirelessSubnet()
{
    return QHostAddress(QStringLiteral("192.168.43.0")).toIPv4Address();
}

namespace {

// The result is either a fully checked socket or null. errorText is filled when the bind itself
// fails; a socket that binds but fails its option checks also yields null, with errorText left
// empty. Callers therefore have to test the pointer and not the text.
QUdpSocket* Bind(const QHostAddress& address, quint16 port, QObject* parent,
                 QAbstractSocket::BindMode mode, bool reuse, QString* errorText, const char* where)
{
    if (errorText)
        errorText->clear();
    QStringList problems;
    auto* socket = new QUdpSocket(parent);
    const int modeNumber = int(mode);
    const QString addr = address.toString();

    VexaLogger::Trace(QStringLiteral("Attempting to bind socket at %1 %2 %3- count %4")
                          .arg(addr).arg(port).arg(modeNumber).arg(0));
    for (int attempt = 0; attempt < kBindAttempts; ++attempt) {
        if (socket->bind(address, port, mode))
            break;
        qDebug().noquote() << QStringLiteral("Socket not bound at %1 %2 %3- count %4")
                                  .arg(addr).arg(port).arg(modeNumber).arg(attempt);
        qDebug() << "";
        QThread::msleep(kBindRetryMsec);
    }

    // The loop ends the same way after success and after the last failure, so the socket's state
    // decides which of the two it was.
    if (socket->state() != QAbstractSocket::BoundState) {
        LogBind(where, VexaLogger::LOG_ERROR,
                QStringLiteral("Could not create socket - addr[%1] port[%2] sock state[%3] error %4!")
                    .arg(addr).arg(port).arg(int(socket->state())).arg(socket->errorString()));
        const QString message =
            QStringLiteral("Could not create socket %1 - valuable logging information will not be saved.\n"
                           "This is not a critical error. Please contact support.")
                .arg(port);
        problems << message;
        qDebug().noquote() << message << "Debug:  " << where;
        if (errorText)
            *errorText = message;
    } else {
        problems << SetAndCheckOptions(socket, address, port, reuse, where);
    }

    if (problems.isEmpty())
        return socket;
    LogBind(where, VexaLogger::LOG_ERROR, QStringLiteral("[%1]").arg(problems.join(QStringLiteral("] ["))));
    // The socket is deleted here even when it has a parent. A QObject takes itself out of its
    // parent's child list on destruction, so the parent does not delete it a second time.
    socket->close();
    delete socket;
    return nullptr;
}

} // namespace

QUdpSocket* BindUdpSocket(const QHostAddress& address, quint16 port, QObject* parent, bool shared,
                          QString* errorText)
{
    // The shared flag changes the bind mode alone. SO_REUSEADDR is requested and checked for both
    // settings, because the fifth argument of the Bind call is true either way.
    const QAbstractSocket::BindMode mode = shared
        ? QAbstractSocket::BindMode(QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint)
        : QAbstractSocket::BindMode(QAbstractSocket::DontShareAddress);
    return Bind(address, port, parent, mode, true, errorText, kBindWhere);
}

QUdpSocket* BindUdpSocketUnshared(const QHostAddress& address, quint16 port, QObject* parent,
                                  QString* errorText)
{
    // With reuse false the option is not set, and a read-back that shows it switched on counts as
    // a problem, so the socket is then refused.
    return Bind(address, port, parent, QAbstractSocket::DontShareAddress, false, errorText,
                kBindUnsharedWhere);
}

// The first IPv4 address that agrees with the given one in the mask bits wins, in the order Qt
// lists the interfaces. Localhost comes back unchanged without a search, and 0 means that nothing
// matched.
quint32 FindIP4Interface(quint32 address, quint32 mask)
{
    if (address == Vexa::LocalhostIP4)
        return address;
    const QList<QNetworkInterface> interfaces = QNetworkInterface::allInterfaces();
    for (const QNetworkInterface& iface : interfaces) {
        if (!(iface.flags() & QNetworkInterface::IsUp))
            continue;
        const QList<QNetworkAddressEntry> entries = iface.addressEntries();
        for (const QNetworkAddressEntry& entry : entries) {
            const QHostAddress ip = entry.ip();
            if (ip.protocol() != QAbstractSocket::IPv4Protocol)
                continue;
            if (((ip.toIPv4Address() ^ address) & mask) == 0)
                return ip.toIPv4Address();
        }
    }
    return 0;
}

// The order of names is that of the table, not of the bit values: 0x66 gives "CfgAckIn CfgAckOut
// CfgReqIn CfgReqOut". An info byte of 0 gives an empty string.
QString InfoTypesStr(quint8 info)
{
    static const struct { quint8 bit; const char* name; } kNames[] = {
        {0x10, "DataIn"},   {0x01, "DataOut"},   {0x20, "CfgAckIn"},  {0x02, "CfgAckOut"},
        {0x40, "CfgReqIn"}, {0x04, "CfgReqOut"}, {0x80, "CfgReqFwd"}, {0x08, "CfgAckFwd"},
    };
    QString text;
    for (const auto& n : kNames) {
        if (!(info & n.bit))
            continue;
        if (!text.isEmpty())
            text += QLatin1Char(' ');
        text += QLatin1String(n.name);
    }
    return text;
}

namespace {

// The value serves the warning text of GrowReceiveBuffer. It is 0 when the file cannot be opened
// or does not hold a number.
int ReadRmemMax()
{
    QFile f(QStringLiteral("/proc/sys/net/core/rmem_max"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().trimmed().toInt() : 0;
}

} // namespace

int GrowReceiveBuffer(int fd, int bytes)
{
    if (fd < 0 || bytes <= 0)
        return 0;
#ifdef SO_RCVBUFFORCE
    // The kernel refuses the forced form to a process without the privilege, and the plain request
    // below then takes over. Its result is not checked, because the read-back tells what the
    // socket ended up with.
    const bool forced = setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &bytes, sizeof bytes) == 0;
#else
    const bool forced = false;
#endif
    if (!forced)
        setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof bytes);
    int reported = 0;
    socklen_t len = sizeof reported;
    if (getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &reported, &len) != 0)
        return 0;
    // Linux doubles the size for its own bookkeeping and reports the doubled figure. A grant of
    // 212,992 bytes reads back as 425,984, and halving makes it comparable with the request.
    const int granted = reported / 2;
    // The exchange lets exactly one caller through, even when several threads get here together. A
    // failed read-back returns earlier and so does not use up the one message.
    static std::atomic<bool> logged{false};
    if (!logged.exchange(true)) {
        // What the socket got is a core line: the user looks for it whatever
        // the log threshold (WARNING by default) lets through.
        if (granted >= bytes)
            LogBind(kGrowWhere, VexaLogger::LOG_CORE,
                    QStringLiteral("Instrument data socket: receive buffer of [%1] bytes%2")
                        .arg(granted)
                        .arg(forced ? QStringLiteral(" (past net.core.rmem_max)") : QString()));
        else
            LogBind(kGrowWhere, VexaLogger::LOG_WARNING,
                    QStringLiteral("Instrument data socket: receive buffer of [%1] bytes, [%2] asked for: "
                                   "net.core.rmem_max is [%3]. Raise it to at least [%2] "
                                   "(sysctl -w net.core.rmem_max=%2) so that a busy computer loses no data.")
                        .arg(granted)
                        .arg(bytes)
                        .arg(ReadRmemMax()));
    }
    return granted;
}

// The priority goes to whichever thread makes the call, so it has to come from the intake thread
// itself, as VexaNetworkManager::run does.
QString RaiseIntakePriority()
{
    return RaiseThreadPriority({"Network thread", kIntakeRtPriority, kIntakeNice});
}
