// The core process object on a real cache server, not started (its
// operations run on the test's thread): construction, network
// configuration, settings, its own properties answered to requests, and the
// application messages with their size and sender checks; launching into
// slots with the identity arguments, refused launches, closing.
#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QProcess>
#include <QSettings>
#include <QTemporaryDir>
#include <QThread>
#include <QUdpSocket>

#include <cstring>
#include <memory>
#include <vector>

#include "CameraManager.h"
#include "CameraRecorder.h"
#include "CorvaneAppDescriptions.h"
#include "CorvaneAppMessages.h"
#include "CorvaneCore.h"
#include "CorvaneException.h"
#include "CorvaneFocusRecord.h"
#include "FileSaver.h"
#include "LogCapture.h"
#include "TestUtil.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaMasterCatalog.h"
#include "VexaNetworkManager.h"
#include "VexaServer.h"

namespace {

// The core with the test's applications folder and short periods.
class TestCore : public CorvaneCore
{
public:
    using CorvaneCore::CorvaneCore;
    void SetAppsDir(const QString& dir) { mAppsDirPath = dir; }
};

// Datagrams sent to the acknowledgement-forward port while alive.
class AckPort
{
public:
    AckPort() : mOld(Vexa::AckFwdPort)
    {
        mSocket.bind(QHostAddress(QHostAddress::LocalHost), 0);
        Vexa::AckFwdPort = mSocket.localPort();
    }
    ~AckPort() { Vexa::AckFwdPort = mOld; }
    QList<QByteArray> Got(int settleMs = 100)
    {
        TestUtil::WaitUntil([] { return false; }, settleMs);
        QList<QByteArray> got;
        while (mSocket.hasPendingDatagrams()) {
            QByteArray d(int(mSocket.pendingDatagramSize()), 0);
            mSocket.readDatagram(d.data(), d.size());
            got << d;
        }
        return got;
    }

private:
    quint16 mOld;
    QUdpSocket mSocket;
};

// A bundle whose program is a shell script that sleeps, whatever its arguments.
QString MakeSleeperBundle(const QString& apps, const QString& entry, const QString& name)
{
    const QString res = CorvaneAppDescriptions::ResourcesDirPath(apps, entry);
    QDir().mkpath(res);
    QFile d(CorvaneAppDescriptions::DescriptionFilePath(apps, entry));
    d.open(QIODevice::WriteOnly);
    d.write("<corvane_app><category>T</category><name>" + name.toLatin1() +
            "</name><description>D</description><app_icon>i</app_icon><app_screenshot>s</app_screenshot>"
            "<vendor>V</vendor><version>1</version><bin_path>B</bin_path><res_path>R</res_path></corvane_app>");
    d.close();
    const QString exe = CorvaneAppDescriptions::ExecutablePath(apps, entry);
    QDir().mkpath(QFileInfo(exe).absolutePath());
    QFile x(exe);
    x.open(QIODevice::WriteOnly);
    x.write("#!/bin/sh\nexec sleep 60\n");
    x.close();
    x.setPermissions(x.permissions() | QFileDevice::ExeOwner);
    return QFileInfo(exe).canonicalFilePath();
}

class Core : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitAppGlobals(0, 0);
        ASSERT_TRUE(tmp.isValid());
        apps = tmp.filePath(QStringLiteral("apps/"));
        settings = std::make_unique<QSettings>(tmp.filePath(QStringLiteral("core.ini")), QSettings::IniFormat);
        logger = std::make_unique<VexaLogger>(QStringLiteral("coretest"), nullptr, VexaLogger::mBaseClientPort);
        server = new VexaServer(logger.get());
        server->SetVexaID(150);
    }
    void TearDown() override
    {
        // Records whose programs still run (a closing notice without an
        // end) go with the core, which ends their processes.
        if (core)
            core->DeleteAllApps(false);
        delete core;
        core = nullptr;
        delete server;
        server = nullptr;
    }
    void MakeCore()
    {
        core = new TestCore(server, settings.get());
        core->SetAppsDir(apps);
        // The core's settings set the threshold to WARNING; the tests read DEBUG entries.
        VexaLogger::SetThreshold(VexaLogger::LOG_DEBUG);
    }
    // A config packet of n bytes (a multiple of 4), head filled in.
    static QByteArray Pkt(int n, quint8 hp, quint8 hm, quint8 tp, quint8 tm, quint16 prop)
    {
        QByteArray p(n, 0);
        p[0] = char(n / 4);
        p[1] = char(hp);
        p[2] = char(hm);
        p[8] = char(tp);
        p[9] = char(tm);
        std::memcpy(p.data() + 10, &prop, 2);
        return p;
    }
    // An application message of appId: n bytes, type at 12; the buffer is
    // 1024 bytes so that reads past the packet would find bytes.
    static QByteArray Msg(int n, quint8 appId, quint32 type)
    {
        QByteArray p = Pkt(n, 150, appId, 150, appId, 0xFFFF);
        std::memcpy(p.data() + 12, &type, 4);
        return p;
    }
    bool Ack(QByteArray pkt)
    {
        pkt.resize(1024);
        return core->HandleConfigAck(reinterpret_cast<VexaConfigPacket*>(pkt.data()));
    }
    bool Req(QByteArray pkt)
    {
        pkt.resize(1024);
        return core->HandleConfigReq(reinterpret_cast<VexaConfigPacket*>(pkt.data()));
    }
    // Launches the sleeper into the next slot and waits until it runs.
    quint16 LaunchSleeper(const QString& bin, const QStringList& args = {})
    {
        const QList<quint16> before = core->AllocatedAppRecords();
        core->HandleAppLaunchRequest(QStringLiteral("Sleeper"), bin, args);
        quint16 id = 0;
        for (quint16 i : core->AllocatedAppRecords())
            if (!before.contains(i))
                id = i;
        CorvaneAppInfo info;
        EXPECT_TRUE(TestUtil::WaitUntil([&] { return core->AppInfo(id, &info) && info.processID != 0; }, 20000));
        return id;
    }
    CorvaneAppInfo Info(quint16 id)
    {
        CorvaneAppInfo info;
        core->AppInfo(id, &info);
        return info;
    }

    QTemporaryDir tmp;
    QString apps;
    std::unique_ptr<QSettings> settings;
    std::unique_ptr<VexaLogger> logger;
    VexaServer* server = nullptr;
    TestCore* core = nullptr;
};

TEST_F(Core, NullServerIsRefusedWithItsOwnMessage)
{
    try {
        CorvaneCore c(nullptr, settings.get());
        FAIL() << "no exception";
    } catch (const CorvaneException& e) {
        EXPECT_EQ(e.Messages(), QStringList{QStringLiteral("VexaServer arg was NULL.")});
        EXPECT_EQ(e.Location(), QStringLiteral("CorvaneCore::CorvaneCore(VexaServer *, QSettings *, QObject *)"));
    }
}

TEST_F(Core, ConstructionSetsUpSaverPrefixMainSaverNetworkAndOwnProperties)
{
    MakeCore();
    const VexaMasterCatalog* master = server->MasterCatalog();
    const QString prefix = QString::fromLatin1(master->fileSaverPrefix, int(qstrnlen(master->fileSaverPrefix, 128)));
    EXPECT_EQ(prefix.size(), 38);
    EXPECT_TRUE(prefix.startsWith(QLatin1Char('{')) && prefix.endsWith(QLatin1Char('}')));

    ASSERT_NE(core->MainFileSaver(), nullptr);
    EXPECT_EQ(core->MainFileSaver()->Label(), QStringLiteral("Main Corvane FileSave instance"));
    EXPECT_EQ(core->MainFileSaver()->TrialID(), AbstractCorvaneProcess::FirstSaverPropId);
    // The camera manager is the core's child, so its slots follow the core
    // to the core thread.
    ASSERT_NE(core->CamManager(), nullptr);
    EXPECT_EQ(core->CamManager()->parent(), core);
    EXPECT_NE(core->CamManager()->Cameras(), nullptr);
    ASSERT_NE(core->CamRecorder(), nullptr);
    EXPECT_EQ(core->CamRecorder()->parent(), core);

    // No instrument subnet here: UDP on the local host.
    EXPECT_EQ(core->NetMode(), int(CorvaneCore::NetModeUdp));
    EXPECT_EQ(core->NetAddress(), Vexa::LocalhostIP4);

    const auto* desc = reinterpret_cast<const quint8*>(core->Props().value(0));
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(desc[0], 17);
    EXPECT_EQ(desc[1], 150);
    EXPECT_EQ(desc[8], 150);
    EXPECT_EQ(desc[13], 20);
    quint16 count, three;
    std::memcpy(&count, desc + 16, 2);
    std::memcpy(&three, desc + 18, 2);
    EXPECT_EQ(count, 2 + FileSaver::PropCnt());
    EXPECT_EQ(three, 3);
    EXPECT_STREQ(reinterpret_cast<const char*>(desc + 20), "Velmar");
    EXPECT_STREQ(reinterpret_cast<const char*>(desc + 36), "Corvane");
    EXPECT_EQ(desc[67], 0);
    const auto* list = reinterpret_cast<const quint8*>(core->Props().value(1));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list[0], 21);
    EXPECT_EQ(list[13], 133);
    EXPECT_EQ(list[16], 1);
    EXPECT_EQ(list[17], 21);
    quint16 entries, first;
    std::memcpy(&entries, list + 18, 2);
    std::memcpy(&first, list + 20, 2);
    EXPECT_EQ(entries, 32);
    EXPECT_EQ(first, AbstractCorvaneProcess::FirstSaverPropId);
}

// The server's heartbeat beats while the core's thread runs, however long
// the main thread (where the server's own timer lives) is busy: the
// applications judge Corvane alive by it.
TEST_F(Core, TheHeartbeatBeatsWhileTheMainThreadIsBusy)
{
    MakeCore();
    core->SetServerBeat(true);
    ASSERT_TRUE(core->Start());
    const quint64 start = server->Heartbeat();
    QElapsedTimer busy;  // no event of this thread is processed meanwhile
    busy.start();
    while (server->Heartbeat() < start + 10 && busy.elapsed() < 5000)
        QThread::yieldCurrentThread();
    EXPECT_GE(server->Heartbeat(), start + 10) << "after " << busy.elapsed() << " ms";
    core->Stop();
}

TEST_F(Core, NetworkConfiguration)
{
    MakeCore();
    int changed = 0;
    QObject::connect(core, &CorvaneCore::NetCfgChanged, [&] { ++changed; });
    const quint32 channels = server->NetworkManager()->ActiveChannelCount();
    ASSERT_GT(channels, 0u);

    LogCapture log;
    EXPECT_FALSE(core->SetNetCfg(Vexa::LocalhostIP4, 3));
    EXPECT_TRUE(log.Has("Invalid IP4 mode [3]"));
    EXPECT_EQ(changed, 1);
    EXPECT_EQ(core->NetMode(), int(CorvaneCore::NetModeUdp));
    EXPECT_EQ(server->NetworkManager()->ActiveChannelCount(), channels);

    EXPECT_FALSE(core->SetNetCfg(Vexa::LocalhostIP4, 1));
    EXPECT_TRUE(log.Has("Invalid IP4 addr/mode combo - addr[127.0.0.1] mode[TCP]"));
    EXPECT_EQ(changed, 2);
    EXPECT_EQ(core->NetMode(), int(CorvaneCore::NetModeNone));
    EXPECT_EQ(core->NetAddress(), 0u);
    EXPECT_EQ(server->NetworkManager()->ActiveChannelCount(), 0u);
    // Without an address the interface watch has nothing to follow.
    core->UpdateNetCfg();
    EXPECT_EQ(core->NetAddress(), 0u);

    EXPECT_TRUE(core->SetNetCfg(Vexa::LocalhostIP4, 0));
    EXPECT_EQ(changed, 3);
    EXPECT_EQ(core->NetMode(), int(CorvaneCore::NetModeUdp));
    EXPECT_EQ(core->NetAddress(), Vexa::LocalhostIP4);
    EXPECT_GT(server->NetworkManager()->ActiveChannelCount(), 0u);
}

TEST_F(Core, StoredModeWithoutConfigurationStartsWithUdp)
{
    settings->setValue(CorvaneCore::Key_IP4ModePrev, 2);
    settings->setValue(CorvaneCore::Key_IP4AddrPrev, 0u);
    MakeCore();
    EXPECT_EQ(core->NetMode(), int(CorvaneCore::NetModeUdp));
    EXPECT_EQ(core->NetAddress(), Vexa::LocalhostIP4);
}

// An address of this test's own network namespace, on the loopback device,
// removed again when the guard goes.
class LoopbackAddress
{
public:
    explicit LoopbackAddress(const QString& cidr) : mCidr(cidr)
    {
        mOk = QProcess::execute(QStringLiteral("ip"), {QStringLiteral("addr"), QStringLiteral("add"), cidr,
                                                       QStringLiteral("dev"), QStringLiteral("lo")}) == 0;
    }
    ~LoopbackAddress()
    {
        if (mOk)
            QProcess::execute(QStringLiteral("ip"), {QStringLiteral("addr"), QStringLiteral("del"), mCidr,
                                                     QStringLiteral("dev"), QStringLiteral("lo")});
    }
    bool Ok() const { return mOk; }

private:
    QString mCidr;
    bool mOk = false;
};

TEST_F(Core, WirelessSubnetGivesTcpAndAnInterfaceChangeIsFollowed)
{
    auto wireless = std::make_unique<LoopbackAddress>(QStringLiteral("192.168.43.5/24"));
    if (!wireless->Ok())
        GTEST_SKIP() << "no address can be added in this namespace";
    // The stored (wired) subnet has no interface; the wireless one has.
    MakeCore();
    EXPECT_EQ(core->NetMode(), int(CorvaneCore::NetModeTcp));
    EXPECT_EQ(core->NetAddress(), QHostAddress(QStringLiteral("192.168.43.5")).toIPv4Address());

    LogCapture log;
    wireless.reset();
    LoopbackAddress moved(QStringLiteral("192.168.43.9/24"));
    ASSERT_TRUE(moved.Ok());
    core->UpdateNetCfg();
    EXPECT_TRUE(log.Has("The network IPv4 interface changed from[192.168.43.5] to[192.168.43.9]"));
    EXPECT_EQ(core->NetMode(), int(CorvaneCore::NetModeTcp));
    EXPECT_EQ(core->NetAddress(), QHostAddress(QStringLiteral("192.168.43.9")).toIPv4Address());
}

TEST_F(Core, Settings)
{
    MakeCore();
    EXPECT_FALSE(core->SaveSettings(nullptr));
    EXPECT_TRUE(core->LoadSettings(nullptr));
    QSettings out(tmp.filePath(QStringLiteral("out.ini")), QSettings::IniFormat);
    ASSERT_TRUE(core->SaveSettings(&out));
    EXPECT_EQ(out.value(QStringLiteral("Key_CorvaneVersionMajor")).toInt(), 1);
    EXPECT_EQ(out.value(QStringLiteral("Key_CorvaneVersionMinor")).toInt(), 14);
    EXPECT_EQ(out.value(QStringLiteral("Key_IP4Mode")).toInt(), 0);
    EXPECT_EQ(out.value(QStringLiteral("Key_IP4Addr")).toUInt(), Vexa::LocalhostIP4);
    EXPECT_TRUE(out.contains(QStringLiteral("Key_LoggingThreshold")));
    EXPECT_TRUE(core->LoadSettings(&out));
}

// The core thread keeps its own object on the caller's settings file: a
// settings change is read from the file, whatever object the signal carries.
TEST_F(Core, SettingsChangesAreReadThroughTheCoresOwnObject)
{
    settings->setValue(QStringLiteral("Key_LoggingThreshold"), 2);
    MakeCore();
    QSettings* own = core->ProcessSettings();
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, settings.get());
    EXPECT_EQ(own->fileName(), settings->fileName());

    QSettings writer(settings->fileName(), QSettings::IniFormat);
    writer.setValue(QStringLiteral("Key_LoggingThreshold"), 4);
    writer.sync();
    QSettings stranger(tmp.filePath(QStringLiteral("other.ini")), QSettings::IniFormat);
    stranger.setValue(QStringLiteral("Key_LoggingThreshold"), 1);
    core->OnSettingsChanged(&stranger);
    EXPECT_EQ(VexaLogger::Threshold(), 4);

    writer.setValue(QStringLiteral("Key_LoggingThreshold"), 3);
    writer.sync();
    core->OnSettingsChanged();
    EXPECT_EQ(VexaLogger::Threshold(), 3);
}

TEST_F(Core, OwnPropertiesAnsweredToInstrumentsOnly)
{
    MakeCore();
    AckPort acks;
    // An instrument processor asks for the descriptor.
    EXPECT_TRUE(Req(Pkt(12, 1, 0, 150, 0, 0)));
    QList<QByteArray> got = acks.Got();
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got.first().size(), 68);
    EXPECT_EQ(got.first(), QByteArray(reinterpret_cast<const char*>(core->Props().value(0)), 68));
    // The trial list to "all processors".
    EXPECT_FALSE(Req(Pkt(12, 1, 0, 255, 0, 1)));
    got = acks.Got();
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got.first().size(), 84);
    // A program of this installation, another module, another processor, a
    // property the core does not have: no answer.
    EXPECT_TRUE(Req(Pkt(12, 150, 3, 150, 0, 0)));
    EXPECT_FALSE(Req(Pkt(12, 1, 0, 150, 4, 0)));
    EXPECT_FALSE(Req(Pkt(12, 1, 0, 7, 0, 0)));
    EXPECT_TRUE(Req(Pkt(12, 1, 0, 150, 0, 5)));
    EXPECT_TRUE(acks.Got().isEmpty());
}

TEST_F(Core, FocusMessagesWriteTheRecordAndAreCheckedFirst)
{
    MakeCore();
    VexaMasterCatalog* master = server->MasterCatalog();
    const quint32 before = master->focusChangeCounter;
    auto focus = [&](quint8 app, quint8 sigProc, int bytes) {
        QByteArray m = Msg(bytes, app, CorvaneAppMessages::FocusRequest);
        m.resize(1024);
        const quint8 payload[8] = {sigProc, 2, 3, 4, 1, 5, 0x34, 0x12};
        std::memcpy(m.data() + 16, payload, 8);
        return Ack(m);
    };
    // The main program's own views (id 0).
    EXPECT_TRUE(focus(0, 1, 24));
    EXPECT_TRUE(focus(0, 9, 24));
    CorvaneFocusRecord::Focus f;
    ASSERT_TRUE(CorvaneFocusRecord::Read(master, &f));
    EXPECT_EQ(f.counter, before + 4);
    const quint8 expected[8] = {9, 2, 3, 4, 1, 5, 0x34, 0x12};
    EXPECT_EQ(std::memcmp(f.bytes, expected, 8), 0);
    // Too short for its payload, or from an id that holds no slot: nothing.
    EXPECT_FALSE(focus(0, 7, 20));
    EXPECT_TRUE(focus(12, 7, 24));
    ASSERT_TRUE(CorvaneFocusRecord::Read(master, &f));
    EXPECT_EQ(f.counter, before + 4);
    EXPECT_EQ(f.bytes[0], 9);
}

TEST_F(Core, MessagesFromIdsWithoutSlotAndOfUnknownTypes)
{
    MakeCore();
    LogCapture log;
    // A heartbeat of an empty slot, of an id past the table.
    EXPECT_FALSE(Ack(Pkt(12, 150, 3, 150, 3, 0)));
    EXPECT_FALSE(Ack(Pkt(12, 150, 254, 150, 254, 0)));
    EXPECT_EQ(core->ActiveAppCount(), 0);
    // Header and target disagree: not a message.
    EXPECT_FALSE(Ack(Pkt(16, 150, 3, 150, 4, 0xFFFF)));
    EXPECT_FALSE(Ack(Msg(16, 3, 99)));
    EXPECT_TRUE(Ack(Msg(532, 3, CorvaneAppMessages::TextMessage)));

    QByteArray launch = Msg(64, 9, CorvaneAppMessages::LaunchByText);
    std::strcpy(launch.data() + 16, "Sleeper /bin/sleep 5");
    EXPECT_TRUE(Ack(launch));
    EXPECT_TRUE(log.Has("Refused launch request type[6] of app id[9] that holds no slot"));
    EXPECT_TRUE(core->AllocatedAppRecords().isEmpty());

    QByteArray closing = Msg(24, 9, CorvaneAppMessages::ClosingNotice);
    EXPECT_FALSE(Ack(Msg(20, 9, CorvaneAppMessages::ClosingNotice)));
    EXPECT_TRUE(Ack(closing));
    EXPECT_TRUE(log.Has("Received closing msg for nonexistant AppID[9]"));

    QByteArray logMsg = Msg(160, 9, CorvaneAppMessages::LogMessage);
    EXPECT_FALSE(Ack(Msg(148, 9, CorvaneAppMessages::LogMessage)));
    EXPECT_TRUE(Ack(logMsg));
    EXPECT_TRUE(log.Has("Dropped log message of app id[9] that holds no slot"));

    EXPECT_TRUE(core->DeleteApp(5, true));
    EXPECT_TRUE(log.Has("App[5] does not exist."));
}

TEST_F(Core, LaunchIntoSlotsWithIdentityArgumentsAndRefusals)
{
    const QString bin = MakeSleeperBundle(apps, QStringLiteral("Sleeper.app"), QStringLiteral("Sleeper"));
    MakeCore();
    QStringList errors;
    QStringList failed;
    QObject::connect(core, &AbstractCorvaneProcess::Error, [&](quint32 code, QString msg, bool) {
        errors << QStringLiteral("%1 %2").arg(code).arg(msg);
    });
    QObject::connect(core, &CorvaneCore::AppFailedToStart, [&](QString msg) { failed << msg; });

    core->HandleAppLaunchRequest(QStringLiteral("Ghost"), tmp.filePath(QStringLiteral("nothing")), {});
    ASSERT_EQ(errors.size(), 1);
    EXPECT_EQ(errors.first(), QStringLiteral("8 Could not launch application [Ghost] from binary [%1] because file "
                                             "does not exist")
                                  .arg(tmp.filePath(QStringLiteral("nothing"))));
    EXPECT_TRUE(core->AllocatedAppRecords().isEmpty());

    core->SetAppsStartPaused(true);
    const quint16 a = LaunchSleeper(bin, {QStringLiteral("X=1")});
    const quint16 b = LaunchSleeper(bin);
    const quint16 c = LaunchSleeper(bin);
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(c, 3);
    const QStringList argsA = Info(a).args;
    ASSERT_EQ(argsA.size(), 6);
    EXPECT_EQ(argsA.mid(0, 5),
              (QStringList{QStringLiteral("X=1"), QStringLiteral("DELAYED_START"), QStringLiteral("APP_ID=1"),
                           QStringLiteral("CORVANE_ID=150"), QStringLiteral("SHMEM_PREFIX=") + server->Prefix()}));
    EXPECT_EQ(argsA.at(5), QStringLiteral("CORVANE_START_TIME=%1").arg(gCorvaneStartUTC));
    // Later instances of the same program: the same offset, after the pause.
    for (quint16 id : {b, c})
        EXPECT_EQ(Info(id).args.mid(0, 3), (QStringList{QStringLiteral("DELAYED_START"),
                                                        QStringLiteral("OFFSET_TOP_LEFT=30:30"),
                                                        QStringLiteral("APP_ID=%1").arg(id)}));
    core->SetAppsStartPaused(false);

    // A program that cannot start: reported by name, its slot freed.
    QFile notExe(tmp.filePath(QStringLiteral("notexe")));
    ASSERT_TRUE(notExe.open(QIODevice::WriteOnly));
    notExe.close();
    core->HandleAppLaunchRequest(QStringLiteral("Broken"), notExe.fileName(), {});
    EXPECT_EQ(core->AllocatedAppRecords().size(), 4);
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return failed.contains(QStringLiteral("Broken")); }, 40000));
    EXPECT_EQ(core->AllocatedAppRecords(), (QList<quint16>{1, 2, 3}));

    // Closing frees the slot; the lowest free one is taken next.
    core->HandleAppCloseRequest(b);
    EXPECT_EQ(core->AllocatedAppRecords(), (QList<quint16>{1, 3}));
    EXPECT_EQ(LaunchSleeper(bin), 2);
}

TEST_F(Core, FullTableRefusesThe254thLaunch)
{
    MakeCore();
    QStringList failed;
    QObject::connect(core, &CorvaneCore::AppFailedToStart, [&](QString msg) { failed << msg; });
    // A program that ends at once keeps its slot until it is closed.
    QFile exe(tmp.filePath(QStringLiteral("quick")));
    ASSERT_TRUE(exe.open(QIODevice::WriteOnly));
    exe.write("#!/bin/sh\nexit 0\n");
    exe.close();
    exe.setPermissions(exe.permissions() | QFileDevice::ExeOwner);
    for (int i = 0; i < 253; ++i)
        core->HandleAppLaunchRequest(QStringLiteral("Quick"), exe.fileName(), {});
    EXPECT_EQ(core->AllocatedAppRecords().size(), 253);
    core->HandleAppLaunchRequest(QStringLiteral("Quick"), exe.fileName(), {});
    ASSERT_EQ(failed.size(), 1);
    EXPECT_EQ(failed.first(),
              QStringLiteral("NOTE: void CorvaneCore::HandleAppLaunchRequest(QString, QString, QStringList) -> Could "
                             "not start application: [Quick] because the maximum number of running Corvane "
                             "Applications [254] has already been reached!"));
    EXPECT_TRUE(core->DeleteAllApps(false));
    EXPECT_TRUE(core->AllocatedAppRecords().isEmpty());
}

TEST_F(Core, MessagesOfAnApplicationThatHoldsASlot)
{
    const QString bin = MakeSleeperBundle(apps, QStringLiteral("Sleeper.app"), QStringLiteral("Sleeper"));
    MakeSleeperBundle(apps, QStringLiteral("Wavelens.app"), QStringLiteral("Wave Lens"));
    MakeCore();
    LogCapture log;
    const quint16 app = LaunchSleeper(bin);
    ASSERT_EQ(app, 1);

    EXPECT_TRUE(Ack(Pkt(12, 150, app, 150, app, 0)));
    EXPECT_TRUE(Ack(Pkt(12, 150, app, 150, app, 0)));
    EXPECT_EQ(Info(app).heartbeatCount, 2);
    EXPECT_EQ(core->ActiveAppCount(), 1);
    EXPECT_EQ(core->ActiveApps().values(QStringLiteral("Sleeper")).size(), 1);

    // Launch by text: two words give one empty argument, four give the last
    // two joined.
    QByteArray two = Msg(256, app, CorvaneAppMessages::LaunchByText);
    std::strcpy(two.data() + 16, qPrintable(QStringLiteral("  Second   %1 ").arg(bin)));
    EXPECT_TRUE(Ack(two));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return Info(2).processID != 0; }, 20000));
    EXPECT_EQ(Info(2).name, QStringLiteral("Second"));
    EXPECT_EQ(Info(2).args.mid(0, 2), (QStringList{QString(), QStringLiteral("OFFSET_TOP_LEFT=30:30")}));
    QByteArray four = Msg(256, app, CorvaneAppMessages::LaunchByText);
    std::strcpy(four.data() + 16, qPrintable(QStringLiteral("Third %1 a b").arg(bin)));
    EXPECT_TRUE(Ack(four));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return Info(3).processID != 0; }, 20000));
    EXPECT_EQ(Info(3).args.first(), QStringLiteral("a b"));

    // One word, or a program no description names: nothing.
    QByteArray one = Msg(64, app, CorvaneAppMessages::LaunchByText);
    std::strcpy(one.data() + 16, "Lonely");
    EXPECT_TRUE(Ack(one));
    QByteArray stranger = Msg(64, app, CorvaneAppMessages::LaunchByText);
    std::strcpy(stranger.data() + 16, "Shell /bin/sh -c true");
    EXPECT_TRUE(Ack(stranger));
    EXPECT_TRUE(log.Has("Refused launch request of app id[1]: [/bin/sh] is not the program of a runnable application"));
    EXPECT_EQ(core->AllocatedAppRecords().size(), 3);

    // The text ends where the packet ends, NUL or not: what follows in the
    // buffer is not read.
    QString text = QStringLiteral("Fourth %1 tail").arg(bin);
    while ((16 + text.size()) % 4)
        text += QLatin1Char('x');
    QByteArray bounded = Msg(16 + text.size(), app, CorvaneAppMessages::LaunchByText);
    bounded.resize(1024);
    std::memcpy(bounded.data() + 16, text.toLatin1().constData(), size_t(text.size()));
    std::strcpy(bounded.data() + 16 + text.size(), " EXTRA");
    EXPECT_TRUE(core->HandleConfigAck(reinterpret_cast<VexaConfigPacket*>(bounded.data())));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return Info(4).processID != 0; }, 20000));
    EXPECT_TRUE(Info(4).args.first().startsWith(QLatin1String("tail")));
    EXPECT_FALSE(Info(4).args.first().contains(QLatin1String("EXTRA")));

    // A viewer request: the single-channel viewer with the GUID arguments.
    QByteArray viewer = Msg(24, app, CorvaneAppMessages::OpenEventViewer);
    const quint8 payload[8] = {1, 2, 3, 4, 1, 5, 0x02, 0x01};
    std::memcpy(viewer.data() + 16, payload, 8);
    EXPECT_TRUE(Ack(viewer));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return Info(5).processID != 0; }, 20000));
    EXPECT_EQ(Info(5).name, QStringLiteral("Wave Lens"));
    EXPECT_EQ(Info(5).args.mid(0, 2), (QStringList{QStringLiteral("SIGNAL_GUID=%1").arg(0x01020304u),
                                                   QStringLiteral("SOURCE_PROPERTY_GUID=%1").arg(0x01050102u)}));
    // No raster viewer installed: nothing.
    EXPECT_TRUE(Ack(Msg(24, app, CorvaneAppMessages::OpenRasterViewer)));
    EXPECT_EQ(core->AllocatedAppRecords().size(), 5);

    // A log message: the sender's name and method, control characters gone,
    // the length field bounded by the packet.
    QByteArray logMsg = Msg(12 + 140 + 16, app, CorvaneAppMessages::LogMessage);
    const quint32 level = VexaLogger::LOG_ERROR;
    const quint32 length = 5000;
    std::memcpy(logMsg.data() + 16, &level, 4);
    std::memcpy(logMsg.data() + 20, &length, 4);
    std::strcpy(logMsg.data() + 24, "Meth\nod");
    std::memcpy(logMsg.data() + 152, "line\none\rtwo\x1b[", 14);
    logMsg.resize(1024);
    std::strcpy(logMsg.data() + 168, "BEYOND");
    EXPECT_TRUE(core->HandleConfigAck(reinterpret_cast<VexaConfigPacket*>(logMsg.data())));
    ASSERT_TRUE(log.Has("[Sleeper]Method"));
    bool seen = false;
    for (const QByteArray& e : log.Entries())
        if (e.contains("[Sleeper]Method")) {
            seen = true;
            EXPECT_TRUE(e.contains("lineonetwo["));
            EXPECT_FALSE(e.contains("BEYOND"));
            EXPECT_FALSE(e.contains('\x1b'));
        }
    EXPECT_TRUE(seen);
}

TEST_F(Core, ClosingNoticeWithRestartRelaunchesInTheLowestFreeSlot)
{
    const QString bin = MakeSleeperBundle(apps, QStringLiteral("Sleeper.app"), QStringLiteral("Sleeper"));
    MakeCore();
    QList<quint16> shuttingDown;
    QObject::connect(core, &CorvaneCore::AppShuttingDown, [&](QString, quint16 id) { shuttingDown << id; });
    ASSERT_EQ(LaunchSleeper(bin, {QStringLiteral("ORIGINAL")}), 1);
    ASSERT_EQ(LaunchSleeper(bin), 2);
    core->HandleAppCloseRequest(1);

    QByteArray closing = Msg(24, 2, CorvaneAppMessages::ClosingNotice);
    const qint32 status = CorvaneAppMessages::Closed;
    std::memcpy(closing.data() + 16, &status, 4);
    std::memcpy(closing.data() + 20, "RS", 3);
    EXPECT_TRUE(Ack(closing));
    EXPECT_EQ(shuttingDown, (QList<quint16>{1, 2}));
    // Restarted in slot 1, without the caller's arguments; the old record
    // waits for its process to end.
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return Info(1).processID != 0; }, 20000));
    EXPECT_EQ(Info(1).args.first(), QStringLiteral("APP_ID=1"));
    EXPECT_EQ(core->AllocatedAppRecords(), QList<quint16>{1});
    EXPECT_GE(core->PendingDeletionCount(), 1);

    // "RS" must be the whole text.
    ASSERT_EQ(LaunchSleeper(bin), 2);
    std::memcpy(closing.data() + 20, "RSX", 4);
    EXPECT_TRUE(Ack(closing));
    EXPECT_EQ(core->AllocatedAppRecords(), QList<quint16>{1});
}

} // namespace
