// VexaServer: starting and stopping the network thread, the two local
// forwarding channels and the default channels of one instrument subnet,
// over UDP or TCP.
#include "VexaServer.h"

#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaMasterCatalog.h"
#include "VexaNetUtil.h"
#include "VexaNetworkManager.h"
#include "VexaServerWrapper.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QHostAddress>
#include <QThread>

namespace {

constexpr int kStopWaitMsec = 3000;
constexpr quint8 kReqFwdInfo = Vexa::InfoCfgReqOut | Vexa::InfoCfgReqFwd;  // 0x84
constexpr quint8 kAckFwdInfo = Vexa::InfoCfgAckOut | Vexa::InfoCfgAckFwd;  // 0x0A
constexpr quint8 kConfigBits = 0x66;

void Log(int level, const QString& msg, const char* place)
{
    VexaCache::RLog(level, msg, QLatin1String(place));
}

QString IP4Text(quint32 address)
{
    return QHostAddress(address).toString();
}

// The /24 network of an address, or the address itself for the local host.
QString SubnetText(quint32 address)
{
    return IP4Text(address == Vexa::LocalhostIP4 ? address : (address & 0xFFFFFF00u));
}

} // namespace

bool VexaServer::IsRunning() const
{
    return mNetMgr && mNetMgr->IsRunning();
}

bool VexaServer::StartNetwork()
{
    const char* place = "bool VexaServer::StartNetwork()";
    Log(VexaLogger::LOG_DEBUG, QStringLiteral("Network - STARTING..."), place);
    bool result = false;
    if (mNetMgr->isRunning()) {
        result = HasIntranetFwdChans();
    } else if (!mNetMgr->Start(QThread::TimeCriticalPriority)) {
        Log(VexaLogger::LOG_ERROR, QStringLiteral("Failed to start network manager"), place);
    }
    if (result)
        SetRunstate(VexaMasterCatalog::ServerRunning);
    Log(VexaLogger::LOG_DEBUG, QStringLiteral("Network - %1STARTED").arg(result ? QString() : QStringLiteral("NOT ")),
        place);
    return result;
}

void VexaServer::StopNetwork()
{
    const char* place = "void VexaServer::StopNetwork()";
    Log(VexaLogger::LOG_DEBUG, QStringLiteral("VexaServer Network - STOPPING..."), place);
    if (!mNetMgr || !mNetMgr->isRunning()) {
        Log(VexaLogger::LOG_DEBUG, QStringLiteral("VexaServer Network - NOT-RUNNING"), place);
    } else if (QThread::currentThread() == mNetMgr) {
        Log(VexaLogger::LOG_DEBUG, QStringLiteral("Network manager is running. Stopping..."), place);
        Log(VexaLogger::LOG_DEBUG, QStringLiteral("Inside network manager run thread"), place);
        StopOnNetworkThread();
    } else {
        Log(VexaLogger::LOG_DEBUG, QStringLiteral("Network manager is running. Stopping..."), place);
        mNetMgr->Clear();
        Log(VexaLogger::LOG_DEBUG, QStringLiteral("Not inside network manager run thread. Waiting for it to finish..."),
            place);
        // The manager's Stop waits up to 3 s and then terminates the thread.
        mNetMgr->Stop();
        if (mNetMgr->isRunning())
            Log(VexaLogger::LOG_DEBUG, QStringLiteral("Network manager did not stop. Terminating..."), place);
        Log(VexaLogger::LOG_DEBUG, QStringLiteral("VexaServer Network - STOPPED"), place);
    }
    SetRunstate(VexaMasterCatalog::ServerCreated);
}

void VexaServer::StopOnNetworkThread()
{
    // The network thread cannot wait for itself, and the TCP servers belong
    // to the owner's thread: every channel is marked for removal now (the
    // thread deletes them on its next pass), and the owner's thread ends the
    // thread as soon as it runs its event loop.
    mNetMgr->RemoveAllChannels();
    if (mStopQueued.exchange(true))
        return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            mStopQueued = false;
            StopNetwork();
        },
        Qt::QueuedConnection);
}

bool VexaServer::AddIP4Channels(unsigned int address, Vexa::IP4Mode mode, QMap<unsigned short, unsigned char> portInfo)
{
    bool ok = true;
    for (auto it = portInfo.cbegin(); it != portInfo.cend(); ++it)
        ok = mNetMgr->AddIP4Channel(address, it.key(), mode, it.value()) && ok;
    return ok;
}

bool VexaServer::RemoveIP4Channels(unsigned int address, Vexa::IP4Mode mode, QList<unsigned short> ports)
{
    bool ok = true;
    for (unsigned short port : qAsConst(ports))
        ok = mNetMgr->RemoveIP4Channel(address, port, mode) && ok;
    return ok;
}

void VexaServer::RemoveAllChannels()
{
    mNetMgr->RemoveAllChannels();
}

bool VexaServer::HasIntranetFwdChans()
{
    return mNetMgr->HasIP4Channel(Vexa::IntraNetIP4, Vexa::ReqFwdPort, Vexa::IP4ModeUdp, kReqFwdInfo) &&
           mNetMgr->HasIP4Channel(Vexa::IntraNetIP4, Vexa::AckFwdPort, Vexa::IP4ModeUdp, kAckFwdInfo);
}

bool VexaServer::InitIntranetFwdChans()
{
    const quint32 before = mNetMgr->ActiveChannelCount();
    int added = 0;
    if (!mNetMgr->HasIP4Channel(Vexa::IntraNetIP4, Vexa::ReqFwdPort, Vexa::IP4ModeUdp, kReqFwdInfo)) {
        mNetMgr->AddIP4Channel(Vexa::IntraNetIP4, Vexa::ReqFwdPort, Vexa::IP4ModeUdp, kReqFwdInfo);
        ++added;
    }
    if (!mNetMgr->HasIP4Channel(Vexa::IntraNetIP4, Vexa::AckFwdPort, Vexa::IP4ModeUdp, kAckFwdInfo)) {
        mNetMgr->AddIP4Channel(Vexa::IntraNetIP4, Vexa::AckFwdPort, Vexa::IP4ModeUdp, kAckFwdInfo);
        ++added;
    }
    if (added == 0)
        return true;
    mNetMgr->WaitForChannelCount(int(before) + added, VexaNetworkManager::EqualTo);
    return HasIntranetFwdChans();
}

QMap<unsigned short, unsigned char> VexaServer::CombinePortInfo(QMultiMap<unsigned short, unsigned char>& entries)
{
    QMap<unsigned short, unsigned char> combined;
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        combined[it.key()] = combined.value(it.key(), 0) | it.value();
    return combined;
}

QMap<unsigned short, unsigned char> VexaServer::DefaultUdpInfoByPort()
{
    QMultiMap<unsigned short, unsigned char> entries;
    entries.insert(Vexa::NetCRRPort, 0x44);
    entries.insert(Vexa::NetDACARPort, 0x22);
    entries.insert(Vexa::NetDACARPort, 0x11);
    return CombinePortInfo(entries);
}

QMap<unsigned short, unsigned char> VexaServer::DefaultTcpInfoByPort()
{
    QMultiMap<unsigned short, unsigned char> entries;
    entries.insert(Vexa::NetCRRPort, 0x44);
    entries.insert(Vexa::NetCRRPort, 0x22);
    entries.insert(Vexa::NetDACARPort, 0x11);
    return CombinePortInfo(entries);
}

bool VexaServer::InitDefaultUdp(unsigned int subnet)
{
    const char* place = "bool VexaServer::InitDefaultUdp(quint32)";
    if (!HasDefaultUdp(subnet)) {
        [&] {
            Log(VexaLogger::LOG_INFO, QStringLiteral("Clearing NetworkManager Connections"), place);
            if (!mNetMgr->Clear()) {
                Log(VexaLogger::LOG_ERROR, QStringLiteral("Failed to clear NetworkManager"), place);
                return;
            }
            mMetrics->mStartUTC = QDateTime::currentMSecsSinceEpoch();
            const quint32 iface = FindIP4Interface(subnet, 0xFFFFFF00u);
            if (iface == 0) {
                Log(VexaLogger::LOG_ERROR, QStringLiteral("Failed to find interface on subnet[%1]").arg(SubnetText(subnet)),
                    place);
                return;
            }
            Log(VexaLogger::LOG_INFO, QStringLiteral("Initializing Corvane App message forwarding channels"), place);
            if (!InitIntranetFwdChans()) {
                Log(VexaLogger::LOG_ERROR, QStringLiteral("Failed to initialize intranet forward channels"), place);
                return;
            }
            if (!mNetMgr->AddFwdExceptionHndlr(quint8(OperatorID()), mWrapper, true)) {
                Log(VexaLogger::LOG_ERROR, QStringLiteral("Failed to add message forward exception handler"), place);
                return;
            }
            if (!mNetMgr->AddIgnored(iface, quint8(OperatorID()), true)) {
                Log(VexaLogger::LOG_ERROR, QStringLiteral("Failed to add IP4 interface to ignore list"), place);
                return;
            }
            const quint32 before = mNetMgr->ActiveChannelCount();
            const QMap<unsigned short, unsigned char> table = DefaultUdpInfoByPort();
            Log(VexaLogger::LOG_INFO, QStringLiteral("Adding UDP Network channels for IP4[%1]").arg(IP4Text(subnet)), place);
            if (!AddIP4Channels(subnet, Vexa::IP4ModeUdp, table)) {
                Log(VexaLogger::LOG_ERROR, QStringLiteral("Failed to queue addition of IP4 UDP channels to Network"), place);
            } else if (!mNetMgr->WaitForChannelCount(int(before) + table.size(), VexaNetworkManager::EqualTo)) {
                Log(VexaLogger::LOG_ERROR, QStringLiteral("Failed to initialize default UDP channels"), place);
            }
        }();
    }
    Log(VexaLogger::LOG_INFO, QStringLiteral("Checking NetworkManager Connections"), place);
    const bool ok = HasDefaultUdp(subnet);
    if (ok) {
        // Where the instrument channel sends its requests: the loopback's
        // own address, or the subnet's broadcast.
        const quint32 target = subnet == Vexa::LocalhostIP4 ? subnet : ((subnet & 0xFFFFFF00u) | 0xFFu);
        SetInstrumentRoute(target, Vexa::NetCRRPort, Vexa::NetDACARPort);
        SetRunstate(VexaMasterCatalog::ServerRunning);
    } else {
        SetInstrumentRoute(0, 0, 0);
        Log(VexaLogger::LOG_ERROR, QStringLiteral("Failed to initialize UDP network configuration"), place);
    }
    return ok;
}

bool VexaServer::HasDefaultUdp(unsigned int subnet)
{
    const QMap<unsigned short, unsigned char> table = DefaultUdpInfoByPort();
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        if (!mNetMgr->HasIP4Channel(subnet, it.key(), Vexa::IP4ModeUdp, it.value())) {
            Log(VexaLogger::LOG_DEBUG,
                QStringLiteral("Network does not have default UDP channel: subnet[%1] port[%2] info[%3]")
                    .arg(IP4Text(subnet))
                    .arg(it.key())
                    .arg(InfoTypesStr(it.value())),
                "bool VexaServer::HasDefaultUdp(quint32)");
            return false;
        }
    }
    const quint8 op = OperatorID();
    if (op == 0)
        return true;
    if (mNetMgr->HasSpecialFwdHandler(op, mWrapper))
        return true;
    Log(VexaLogger::LOG_ERROR, QStringLiteral("Network Error: App Message Forward Handler is Missing"),
        "bool VexaServer::HasDefaultUdp(quint32)");
    return false;
}

bool VexaServer::InitDefaultTcp(unsigned int subnet)
{
    const char* place = "bool VexaServer::InitDefaultTcp(quint32)";
    const quint32 iface = FindIP4Interface(subnet, 0xFFFFFF00u);
    if (iface == 0) {
        Log(VexaLogger::LOG_ERROR, QStringLiteral("Could not find interface for subnet[%1]").arg(SubnetText(subnet)),
            place);
        return false;
    }
    // Requests to a TCP network travel on its connections only.
    SetInstrumentRoute(0, 0, 0);
    if (!mNetMgr->Clear()) {
        Log(VexaLogger::LOG_ERROR, QStringLiteral("Failed to clear NetworkManager"), place);
        return false;
    }
    mMetrics->mStartUTC = QDateTime::currentMSecsSinceEpoch();
    if (!InitIntranetFwdChans()) {
        Log(VexaLogger::LOG_ERROR, QStringLiteral("Failed to initialize intranet forward channels"), place);
        return false;
    }
    mNetMgr->AddFwdExceptionHndlr(quint8(OperatorID()), mWrapper, false);
    const QMap<unsigned short, unsigned char> table = DefaultTcpInfoByPort();
    if (!AddIP4Channels(subnet, Vexa::IP4ModeTcp, table)) {
        Log(VexaLogger::LOG_ERROR, QStringLiteral("Failed to init TCP channels for addr[%1]").arg(IP4Text(subnet)), place);
        return false;
    }
    for (auto it = table.cbegin(); it != table.cend(); ++it) {
        if (!(it.value() & kConfigBits))
            continue;
        if (!mNetMgr->AddTcpServer(iface, it.key(), true)) {
            Log(VexaLogger::LOG_ERROR,
                QStringLiteral("Failed to initialize TCP server: addr[%1] port[%2]").arg(IP4Text(iface)).arg(it.key()),
                place);
            return false;
        }
    }
    SetRunstate(VexaMasterCatalog::ServerRunning);
    return true;
}

void VexaServer::ClearNetConfig()
{
    SetInstrumentRoute(0, 0, 0);
    if (!mNetMgr->Clear())
        Log(VexaLogger::LOG_ERROR, QStringLiteral("Failed to clear network configuation"),
            "void VexaServer::ClearNetConfig()");
}

void VexaServer::SetInstrumentRoute(quint32 ip4, quint16 requestPort, quint16 answerPort)
{
    VexaMasterCatalog* master = Master();
    if (!master)
        return;
    VexaShm::Store(master->instrumentRequestIP4, ip4);
    VexaShm::Store(master->instrumentRequestPort, requestPort);
    VexaShm::Store(master->instrumentAnswerPort, answerPort);
}
