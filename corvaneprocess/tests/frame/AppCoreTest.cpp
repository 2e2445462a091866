// The application process object: its start-up arguments, its settings files,
// the heartbeat and closing notices, requests addressed to it, and SIGINT and
// SIGTERM reaching the GUI thread through the signal pipe.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QFileInfo>
#include <QSettings>
#include <QTemporaryDir>

#include <csignal>
#include <memory>

#include "CorvaneAppCore.h"
#include "CorvaneAppMessages.h"
#include "CorvaneException.h"
#include "FrameTestSupport.h"
#include "LogCapture.h"
#include "VexaCatalogFixture.h"
#include "VexaClient.h"
#include "VexaLogger.h"

namespace {

TEST(AppCoreArgs, IdentityAndTimeArguments)
{
    // APP_ID appears twice to pin that the first one wins: 7, not 9.
    const QStringList args = {QStringLiteral("APP_ID=7"), QStringLiteral("APP_ID=9"),
                              QStringLiteral("CORVANE_ID=150"), QStringLiteral("SHMEM_PREFIX={abc}"),
                              QStringLiteral("CORVANE_START_TIME=1700000000123"),
                              QStringLiteral("APP_START_TIME=-5"), QStringLiteral("SETTINGS_FILE=/x/y.ini")};
    EXPECT_EQ(CorvaneAppCore::AppIdFromArgs(args), 7);
    EXPECT_EQ(CorvaneAppCore::CorvaneIdFromArgs(args), 150);
    EXPECT_EQ(CorvaneAppCore::ShmemPrefixFromArgs(args), QStringLiteral("{abc}"));
    // The value needs more than 32 bits, so it must be parsed as a 64-bit number; the -5 on the
    // next line shows that the sign is kept.
    EXPECT_EQ(CorvaneAppCore::CorvaneTimeFromArgs(args), 1700000000123LL);
    EXPECT_EQ(CorvaneAppCore::AppTimeFromArgs(args), -5);
    EXPECT_EQ(CorvaneAppCore::SettingsFilePathFromArgs(args), QStringLiteral("/x/y.ini"));

    // With no argument the numeric readers give 0, while the string readers give a marker text
    // that can't be mistaken for an empty value.
    const QStringList none;
    EXPECT_EQ(CorvaneAppCore::AppIdFromArgs(none), 0);
    EXPECT_EQ(CorvaneAppCore::CorvaneIdFromArgs(none), 0);
    EXPECT_EQ(CorvaneAppCore::ShmemPrefixFromArgs(none), QStringLiteral("SHMEM_PREFIX_ARG_NOT_FOUND"));
    EXPECT_EQ(CorvaneAppCore::CorvaneTimeFromArgs(none), 0);
    EXPECT_EQ(CorvaneAppCore::SettingsFilePathFromArgs(none), QStringLiteral("APP_SETTINGS_FILE_PATH_ARG_NOT_FOUND"));

    struct Row
    {
        const char* arg;
        quint16 id;
    };
    // Text, an empty value and a number too large for quint16 all end as 0. 70000 in particular
    // must not wrap to 70000 - 65536 = 4464.
    for (const Row& r : {Row{"APP_ID=0", 0}, Row{"APP_ID=abc", 0}, Row{"APP_ID=", 0}, Row{"APP_ID=253", 253},
                         Row{"APP_ID=70000", 0}})
        EXPECT_EQ(CorvaneAppCore::AppIdFromArgs({QString::fromLatin1(r.arg)}), r.id) << r.arg;

    LogCapture log;
    EXPECT_EQ(CorvaneAppCore::CorvaneTimeFromArgs({QStringLiteral("CORVANE_START_TIME=soon")}), 0);
    EXPECT_TRUE(log.Has("Failed to convert string[soon] to qint64"));
}

TEST(AppCoreArgs, AnyKeyTakesTheFirstNonEmptyValue)
{
    // The first value is blank once trimmed and is passed over, the second comes back without its
    // spaces, and the third loses to it.
    const QStringList args = {QStringLiteral("WINDOW_SIZE=  "), QStringLiteral("WINDOW_SIZE= 800:600 "),
                              QStringLiteral("WINDOW_SIZE=1:1")};
    EXPECT_EQ(CorvaneAppCore::AppArg(args, QStringLiteral("WINDOW_SIZE=")), QStringLiteral("800:600"));
    EXPECT_EQ(CorvaneAppCore::AppArg(args, QStringLiteral("OFFSET_TOP_LEFT=")), QStringLiteral("ARG_NOT_FOUND"));
}

// Starts the catalog's heartbeat before the client is built and stops it after the client is gone,
// so the client has a heartbeat for its whole life.
class AppCore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        fixture.StartHeartbeat();
        client = std::make_unique<VexaClient>(fixture.Prefix(), 3);
    }
    void TearDown() override
    {
        client.reset();
        fixture.StopHeartbeat();
    }
    // The core gets a raw pointer to the client. Tests keep the core in a local variable, so it is
    // destroyed before TearDown() resets the client.
    std::unique_ptr<CorvaneAppCore> Make(const QString& name, QStringList args = QStringList())
    {
        return std::make_unique<CorvaneAppCore>(client.get(), name, QStringLiteral("/bin/x"), args, 42, nullptr,
                                                nullptr);
    }

    VexaCatalogFixture fixture;
    std::unique_ptr<VexaClient> client;
};

TEST_F(AppCore, NullClientIsRefused)
{
    EXPECT_THROW(CorvaneAppCore(nullptr, QStringLiteral("A"), QString(), QStringList(), 1, nullptr, nullptr),
                 CorvaneException);
}

TEST_F(AppCore, SettingsFilesFollowTheMetaSettings)
{
    QString first;
    {
        // The named file does not exist, so the argument is passed over and the default path is
        // used. The space in "My App" is dropped from both file names.
        auto core = Make(QStringLiteral("My App"), {QStringLiteral("SETTINGS_FILE=/does/not/exist.ini")});
        EXPECT_EQ(gAppCore, core.get());
        EXPECT_TRUE(core->MetaSettings()->fileName().endsWith(QStringLiteral("/Velmar/MyApp_MetaSettings.ini")))
            << qPrintable(core->MetaSettings()->fileName());
        first = core->SettingsFilePath();
        EXPECT_TRUE(first.endsWith(QStringLiteral("/Velmar/MyApp.ini"))) << qPrintable(first);
        EXPECT_EQ(core->MetaSettings()->value(CorvaneAppCore::KEY_LastSettingsFile).toString(), first);
        // Written through this core and read through the next one, which shows that both work on
        // the same file and not just on equal path strings.
        core->AppSettings()->setValue(QStringLiteral("probe"), 1);
    }
    // The last file is used again; an existing SETTINGS_FILE wins over it.
    {
        auto core = Make(QStringLiteral("My App"));
        EXPECT_EQ(core->SettingsFilePath(), first);
        EXPECT_EQ(core->AppSettings()->value(QStringLiteral("probe")).toInt(), 1);
    }
    QTemporaryDir dir;
    const QString own = dir.filePath(QStringLiteral("own.ini"));
    // The temporary QSettings writes its file when it is destroyed at the end of this statement,
    // so own.ini exists before the core looks for it.
    QSettings(own, QSettings::IniFormat).setValue(QStringLiteral("x"), 1);
    auto core = Make(QStringLiteral("My App"), {QStringLiteral("SETTINGS_FILE=") + own});
    // Canonical paths are compared because a temporary directory may be reached through a symbolic
    // link.
    EXPECT_EQ(QFileInfo(core->SettingsFilePath()).canonicalFilePath(), QFileInfo(own).canonicalFilePath());
}

TEST_F(AppCore, RestoreFlagIsReadFromTheApplicationSettingsAndWrittenBack)
{
    {
        // Restoring is on at first. The inner scope ends this core before a second one of the same
        // name reads the saved flag.
        auto core = Make(QStringLiteral("Restore Probe"));
        EXPECT_TRUE(core->RestoreSettings());
        core->SetRestoreSettings(false);
        EXPECT_TRUE(core->SaveSettings(core->AppSettings()));
        EXPECT_EQ(core->AppSettings()->value(QStringLiteral("KEY_RestoreSettings")).toBool(), false);
        EXPECT_TRUE(core->AppSettings()->contains(QStringLiteral("Key_LoggingThreshold")));
    }
    auto core = Make(QStringLiteral("Restore Probe"));
    EXPECT_FALSE(core->RestoreSettings());
}

TEST_F(AppCore, HeartbeatOncePerSecondOfProgramTime)
{
    AckCapture acks;
    // The program start is a global, so it is saved here and put back at the end for the tests
    // that follow.
    const qint64 savedStart = gStartUTC;
    // A start 5.3 s in the past makes a heartbeat due at the first Update(). The second Update()
    // follows at once, within the same second, and must add none.
    gStartUTC = QDateTime::currentMSecsSinceEpoch() - 5300;
    auto core = Make(QStringLiteral("Beat"));
    EXPECT_TRUE(core->Update());
    EXPECT_TRUE(core->Update());
    QList<QByteArray> beats = acks.Heartbeats();
    ASSERT_EQ(beats.size(), 1);
    // The first byte is the packet's length in 32-bit words (3), then come 0x96 = 150 and the id
    // 3. Bytes 4 to 7 hold the time, which varies, and are left out.
    EXPECT_EQ(beats[0].left(4).toHex(), QByteArray("03960300"));
    EXPECT_EQ(beats[0].mid(8, 4).toHex(), QByteArray("96030000"));
    EXPECT_EQ(core->HeartbeatCount(), 1u);
    // The next one at the first tick more than a second later. Real time
    // passes too (the capture alone waits 50 ms): 400 ms on leaves a loaded
    // machine 600 ms before the second would be due.
    gStartUTC -= 400;
    core->Update();
    EXPECT_EQ(acks.Heartbeats().size(), 1);
    // With the 400 ms from before this makes at least 1100 ms since the first heartbeat, so the
    // next one is due.
    gStartUTC -= 700;
    core->Update();
    EXPECT_EQ(acks.Heartbeats().size(), 2);
    gStartUTC = savedStart;
}

TEST_F(AppCore, ClosingNoticesAndTimedEvents)
{
    AckCapture acks;
    auto core = Make(QStringLiteral("Closer"), {QStringLiteral("APP_START_TIME=0")});
    core->PublishClosing(CorvaneAppMessages::Closed, QStringLiteral("RS"));
    core->PublishTimedEvent(QStringLiteral("a"), QStringLiteral("b"));
    const QList<QByteArray> closing = acks.Messages(CorvaneAppMessages::ClosingNotice);
    ASSERT_EQ(closing.size(), 1);
    // Past the 16 header bytes stand the code 2 as a little-endian word and "RS" (52 53), filled
    // with zeros to four bytes.
    EXPECT_EQ(closing[0].mid(16).toHex(), QByteArray("0200000052530000"));
    const QList<QByteArray> text = acks.Messages(CorvaneAppMessages::TextMessage);
    ASSERT_EQ(text.size(), 1);
    EXPECT_TRUE(text[0].mid(20).startsWith("[")) << text[0].mid(20, 40).constData();
    // Rebuilding the array from the pointer cuts it at the terminating zero; otherwise endsWith()
    // would look at the rest of the fixed-size packet. The measured time in the middle is not
    // compared.
    EXPECT_TRUE(QByteArray(text[0].constData() + 20).endsWith("] msec: b - a"));
}

TEST_F(AppCore, RequestsAddressedToTheApplication)
{
    AckCapture acks;
    auto core = Make(QStringLiteral("Answers"));
    // A request for 150 and 3 is taken as the core's own. With 255 in place of 3, or 151 in place
    // of 150, it is not, and a null packet gives false as well.
    QByteArray req = CfgPkt(150, 0, 150, 3, 5);
    EXPECT_TRUE(core->HandleConfigReq(reinterpret_cast<VexaConfigPacket*>(req.data())));
    req = CfgPkt(150, 0, 150, 255, 5);
    EXPECT_FALSE(core->HandleConfigReq(reinterpret_cast<VexaConfigPacket*>(req.data())));
    req = CfgPkt(150, 0, 151, 3, 5);
    EXPECT_FALSE(core->HandleConfigReq(reinterpret_cast<VexaConfigPacket*>(req.data())));
    EXPECT_FALSE(core->HandleConfigReq(nullptr));
    EXPECT_TRUE(acks.Datagrams().isEmpty());

    // A property of its own is answered with the table's packet.
    QByteArray own = CfgPkt(150, 3, 150, 3, 5, 77);
    // The packet handed to AddProp() is a heap block, which the test does not free, and not the
    // buffer of the local QByteArray.
    auto* ownPkt = reinterpret_cast<VexaConfigPacket*>(new quint8[16]);
    std::memcpy(ownPkt, own.constData(), 16);
    ASSERT_TRUE(core->AddProp(5, ownPkt));
    req = CfgPkt(150, 0, 255, 3, 5);
    // The request is answered although the result is false, so the return value does not tell
    // whether a packet was sent.
    EXPECT_FALSE(core->HandleConfigReq(reinterpret_cast<VexaConfigPacket*>(req.data())));
    const QList<QByteArray> sent = acks.Datagrams();
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent[0], own);
}

TEST_F(AppCore, TerminationSignalsReachTheEventLoop)
{
    // The test finds the signal through a log line, so messages of the info level must pass the
    // threshold.
    VexaLogger::SetThreshold(VexaLogger::LOG_INFO);
    LogCapture log;
    auto core = Make(QStringLiteral("Signals"));
    for (int sig : {SIGTERM, SIGINT}) {
        log.Clear();
        // Needs the core's handlers in place: with the default action either signal would end the
        // test process.
        ASSERT_EQ(std::raise(sig), 0);
        const QByteArray line = QStringLiteral("signal handler called - sigID[%1]").arg(sig).toLatin1();
        EXPECT_TRUE(log.Has(line)) << sig;
    }
    core.reset();
    // Back to the default actions once the object is gone.
    struct sigaction now;
    // A null new action makes sigaction() report the current one without changing it.
    sigaction(SIGTERM, nullptr, &now);
    EXPECT_EQ(now.sa_handler, SIG_DFL);
}

} // namespace
