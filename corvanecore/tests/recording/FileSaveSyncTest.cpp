// Recordings in step between installations, through real sockets: the sync
// configuration on a subnet of a veth pair, heartbeats and commands of a
// peer installation sent from another address of the subnet, strict
// judging of what arrives, and two installations in two network namespaces
// that start, pause and stop together. Also the .wfg selection and option
// texts, which turn into change requests on the local request port.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUdpSocket>

#include <chrono>
#include <cstring>
#include <memory>
#include <vector>

#include "ClockDriver.h"
#include "ChildProcess.h"
#include "LocalSaveCache.h"
#include "LogCapture.h"
#include "RecTestWriter.h"
#include "TestFileSaver.h"
#include "TestUtil.h"
#include "VexaCatalogFixture.h"
#include "VexaPropertyRecords.h"

namespace {

constexpr quint16 kTrial = 5000;
constexpr quint16 kSyncPort = 3000;

int RunTool(const QString& program, const QStringList& args, QByteArray* out = nullptr)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(10000))
        return -1;
    if (out)
        *out = p.readAll();
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

// Links may be made only in a namespace of the test's own: one whose only
// link was the loopback when the program first looked (each test removes
// the links it made).
bool OwnNetworkNamespace()
{
    static const bool own = [] {
        QByteArray out;
        return RunTool(QStringLiteral("ip"), {"-o", "link", "show"}, &out) == 0
               && out.trimmed().split('\n').size() == 1;
    }();
    return own;
}

void RemoveVeth()
{
    RunTool(QStringLiteral("ip"), {"link", "del", "v0"});
}

quint32 Stream(quint8 m, quint8 s)
{
    return quint32(1) << 24 | quint32(m) << 16 | quint32(s) << 8;
}

// A 24-byte sync packet as a peer installation sends it.
QByteArray SyncPacket(quint8 type, quint32 a, quint32 b, quint8 size = 6, quint8 vendor = 1)
{
    QByteArray p(size * 4, 0);
    p[0] = char(size);
    p[1] = char(150);
    p[2] = char(1);
    p[8] = p[9] = p[10] = p[11] = char(0xFF);
    p[12] = char(vendor);
    p[13] = char(type);
    std::memcpy(p.data() + 16, &a, 4);
    std::memcpy(p.data() + 20, &b, 4);
    return p;
}
QByteArray Heartbeat()
{
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    return SyncPacket(132, quint32(now), quint32(now >> 32));
}
QByteArray Command(quint32 cmd, quint32 time)
{
    return SyncPacket(129, cmd, time);
}

quint32 Round60(quint32 t)
{
    return t - t % 60;
}

// ---- .wfg selection and option texts: change requests ---------------------

class ConfigTextRequests : public ::testing::Test
{
protected:
    void SetUp() override
    {
        gAppID = 9;
        QString error;
        ASSERT_TRUE(vexa.LoadModel(QStringLiteral("small"), &error)) << qPrintable(error);
        cache.reset(new LocalSaveCache(&vexa));
        saver = new TestFileSaver(&vexa, kTrial, {}, QStringLiteral("saver"), Corvane::MemHeap);
        ASSERT_TRUE(cache->RegisterFileSaver(saver));
        ASSERT_TRUE(requests.bind(QHostAddress(QHostAddress::LocalHost), Vexa::ReqFwdPort));
    }
    void TearDown() override
    {
        cache.reset();
        gAppID = 0;
    }
    // Requests that arrive within ms after the last one.
    QList<QByteArray> Received(int expected, int ms = 3000)
    {
        QList<QByteArray> got;
        auto drain = [&] {
            while (requests.hasPendingDatagrams()) {
                QByteArray d(int(requests.pendingDatagramSize()), 0);
                requests.readDatagram(d.data(), d.size());
                got << d;
            }
            return got.size() >= expected;
        };
        TestUtil::WaitUntil(drain, ms);
        TestUtil::WaitUntil([] { return false; }, 150);
        drain();
        return got;
    }
    static quint16 PropId(const QByteArray& pkt) { return quint16(quint8(pkt[10]) | quint8(pkt[11]) << 8); }
    template <typename T>
    static const T* Rec(const QByteArray& pkt)
    {
        return reinterpret_cast<const T*>(pkt.constData() + kVexaPropertyOffset);
    }

    VexaCatalogFixture vexa;
    std::unique_ptr<LocalSaveCache> cache;
    TestFileSaver* saver = nullptr;
    QUdpSocket requests;
};

TEST_F(ConfigTextRequests, SelectionTextSetsTheNamedSignalsOnly)
{
    const FileSaver::PropTable& props = saver->Props();
    FileSaver::InitSigSelectionProps(kTrial, props, &vexa, 1);
    const quint16 sel = FileSaver::FirstSigSelectID(kTrial, props);
    // Signal 3 of the raw stream (a single-stream group), signal 0 of the
    // second stream of the spike group, a piece that is no number, and a
    // signal no descriptor covers.
    cache->LoadSerializedSigSelections(
        QStringLiteral("%1 %2 junk 77 \n").arg(Stream(2, 1) | 3).arg(Stream(2, 4)));
    QList<QByteArray> got = Received(1);
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(PropId(got[0]), sel);
    EXPECT_EQ(got[0].size(), props.value(sel)->header.size * 4);
    const auto* d = Rec<QsFeSignalSelectionDesc>(got[0]);
    for (int i = 0; i < 32; ++i) {
        const quint32 want = i == 4 ? 1u << 3 : i == 2 ? 1u << 1 : 0;
        EXPECT_EQ(+d->entries[i].mask, want) << i;
    }
    EXPECT_EQ(+d->entries[4].first, Stream(2, 1));

    // One blank: every descriptor that covers signals, nothing selected.
    cache->LoadSerializedSigSelections(QStringLiteral(" "));
    got = Received(1);
    ASSERT_EQ(got.size(), 1);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(+Rec<QsFeSignalSelectionDesc>(got[0])->entries[i].mask, 0u) << i;

    // Nothing while the saver is not stopped.
    saver->TrialDesc()->status = 2;
    cache->LoadSerializedSigSelections(QStringLiteral("%1").arg(Stream(2, 1) | 3));
    EXPECT_TRUE(Received(1, 300).isEmpty());
}

TEST_F(ConfigTextRequests, OptionTextSendsThePanelsFields)
{
    const FileSaver::PropTable& props = saver->Props();
    const QString triggers = QStringLiteral("<1><1><0><0><0><1><0><0><0><0xFFFF><0xFFFF><0xFFFF><0xFFFF>"
                                            "<0x0000><0x0000><0x0000><0x0000>");
    cache->LoadSerializedUiState(QStringLiteral(" {/data/x}{1}{7}{my comment}{1}{2}{1}{1}{0}{1}{%1}\n").arg(triggers));
    QList<QByteArray> got = Received(10);
    ASSERT_EQ(got.size(), 10);
    const quint16 dig = FileSaver::FirstDigTrigID(kTrial, props);
    const quint16 order[] = {kTrial,
                             FileSaver::FirstExtInfoID(kTrial, props),
                             FileSaver::PlayToneID(kTrial),
                             FileSaver::SaveInstConfigID(kTrial),
                             FileSaver::RemoteEnabledID(kTrial),
                             dig,
                             quint16(dig + 1),
                             quint16(dig + 2),
                             quint16(dig + 3),
                             FileSaver::TrigEnabledID(kTrial)};
    for (int i = 0; i < 10; ++i)
        EXPECT_EQ(PropId(got[i]), order[i]) << i;
    const auto* d = Rec<VexaRecordTrialDesc>(got[0]);
    EXPECT_STREQ(d->filePath, "/data/x");
    EXPECT_EQ(+d->autoIncrEnabled, 1u);
    EXPECT_EQ(+d->autoIncrNo, 7u);
    EXPECT_EQ(+d->autoStopSec, 120u);
    EXPECT_EQ(+d->status, 1u);
    const auto* comment = Rec<VexaString>(got[1]);
    EXPECT_EQ(comment->length, 10);
    EXPECT_STREQ(comment->value, "my comment");
    EXPECT_EQ(got[2][kVexaValueOffset], char(1));
    EXPECT_EQ(got[3][kVexaValueOffset], char(0));
    EXPECT_EQ(got[4][kVexaValueOffset], char(1));
    for (int i = 0; i < 4; ++i) {
        const auto* t = Rec<QSDigitalTriggerDesc>(got[5 + i]);
        EXPECT_EQ(t->input, i == 0 ? 1 : 0) << i;
        EXPECT_EQ(t->transition, i == 0 ? 1 : 0) << i;
        EXPECT_EQ(t->parallelMask, 0xFFFF) << i;
        EXPECT_EQ(t->parallelCompare, 0) << i;
    }
    EXPECT_EQ(got[9][kVexaValueOffset], char(1));

    // Auto-stop off; triggers of 16 fields leave the triggers alone.
    cache->LoadSerializedUiState(QStringLiteral("{p}{0}{0}{c}{0}{2}{1}{0}{0}{0}{%1}").arg(triggers.mid(3)));
    got = Received(5);
    ASSERT_EQ(got.size(), 5);
    EXPECT_EQ(+Rec<VexaRecordTrialDesc>(got[0])->autoStopSec, 0u);
    // A negative amount and a unit past the table stop nothing either.
    cache->LoadSerializedUiState(QStringLiteral("{p}{0}{0}{c}{1}{-2}{1}{0}{0}{0}{}"));
    cache->LoadSerializedUiState(QStringLiteral("{p}{0}{0}{c}{1}{2}{9}{0}{0}{0}{}"));
    got = Received(10);
    ASSERT_EQ(got.size(), 10);
    EXPECT_EQ(+Rec<VexaRecordTrialDesc>(got[0])->autoStopSec, 0u);
    EXPECT_EQ(+Rec<VexaRecordTrialDesc>(got[5])->autoStopSec, 0u);

    // Ten fields, or a saver that is not stopped: nothing at all.
    cache->LoadSerializedUiState(QStringLiteral("{p}{0}{0}{c}{0}{2}{1}{0}{0}{0}"));
    saver->TrialDesc()->status = 3;
    cache->LoadSerializedUiState(QStringLiteral("{p}{0}{0}{c}{0}{2}{1}{0}{0}{0}{}"));
    EXPECT_TRUE(Received(1, 300).isEmpty());
}

// ---- One installation and a peer on the subnet of a veth pair -------------

class SyncOnSubnet : public ::testing::Test
{
protected:
    void SetUp() override
    {
        if (!OwnNetworkNamespace())
            GTEST_SKIP() << "no network namespace of the test's own";
        QByteArray out;
        if (RunTool("ip", {"link", "add", "v0", "type", "veth", "peer", "name", "v1"}, &out) != 0)
            GTEST_SKIP() << "no veth pair: " << out.toStdString();
        ASSERT_EQ(RunTool("ip", {"addr", "add", "192.168.42.5/24", "dev", "v0"}), 0);
        ASSERT_EQ(RunTool("ip", {"addr", "add", "192.168.42.7/24", "dev", "v0"}), 0);
        ASSERT_EQ(RunTool("ip", {"addr", "add", "10.1.2.3/24", "dev", "v0"}), 0);
        ASSERT_EQ(RunTool("ip", {"link", "set", "v0", "up"}), 0);
        ASSERT_EQ(RunTool("ip", {"link", "set", "v1", "up"}), 0);

        gAppID = 9;
        QString error;
        ASSERT_TRUE(vexa.LoadModel(QStringLiteral("small"), &error)) << qPrintable(error);
        SetSyncRole(Vexa::SyncMaster);
        clock.reset(new ClockDriver(&vexa, 3000000, 30));
        ASSERT_TRUE(dir.isValid());
        cache.reset(new LocalSaveCache(&vexa));
        w = new RecTestWriter(&vexa, 500, Corvane::MemHeap);
        w->SetPath(dir.path() + QStringLiteral("/trial"));
        ASSERT_TRUE(cache->RegisterFileSaver(w));
        w->StartThread(QThread::NormalPriority);
        ASSERT_TRUE(TestUtil::WaitUntil([&] { return w->Settled(); }, 5000));
        cache->HandleNewProc(1);
        cache->UpdatePubSigs();
        ASSERT_TRUE(peer.bind(QHostAddress(QStringLiteral("192.168.42.7")), 0));
        ASSERT_TRUE(outsider.bind(QHostAddress(QStringLiteral("10.1.2.3")), 0));
        ASSERT_TRUE(listener.bind(QHostAddress::AnyIPv4, kSyncPort,
                                  QAbstractSocket::ShareAddress | QAbstractSocket::ReuseAddressHint));
    }
    void TearDown() override
    {
        cache.reset();  // stops the writer's thread
        clock.reset();
        gAppID = 0;
        if (OwnNetworkNamespace())
            RemoveVeth();
    }
    void SetSyncRole(quint8 role)
    {
        const auto* raw = reinterpret_cast<const quint8*>(vexa.ProcDescriptorSHMEM(1)) - kVexaPropertyOffset;
        QByteArray bytes(reinterpret_cast<const char*>(raw), raw[0] * 4);
        bytes[int(kVexaPropertyOffset + offsetof(VexaProcessorDesc, syncRole))] = char(role);
        ASSERT_TRUE(vexa.RewriteProperty(bytes));
    }
    CorvaneRemoteRecSyncCfg* Cfg() const { return FileSaver::SyncConfig(500, w->Props()); }
    bool Configure(quint32 address, quint16 port = kSyncPort, bool enabled = true)
    {
        CorvaneRemoteRecSyncCfg req = *Cfg();
        req.enabled = enabled ? 1 : 0;
        req.udpPort = port;
        req.ip4Subnet = address;
        return cache->ConfigSync(w->UUID(), &req);
    }
    QString Text() const { return QString::fromLatin1(Cfg()->statusText); }
    // Periodic passes, as the core's timer runs them, until pred or ms.
    bool Passes(const std::function<bool()>& pred, int ms)
    {
        return TestUtil::WaitUntil(
            [&] {
                cache->Update();
                return pred();
            },
            ms);
    }
    void Passes(int ms) { Passes([] { return false; }, ms); }
    void Send(QUdpSocket& from, const QByteArray& datagram)
    {
        ASSERT_EQ(from.writeDatagram(datagram, QHostAddress(QStringLiteral("192.168.42.255")), kSyncPort),
                  datagram.size());
    }
    quint32 Status() const { return w->Status(); }
    // Our own sync packets heard on the subnet, by type.
    QList<QByteArray> Heard(quint8 type)
    {
        QList<QByteArray> got;
        while (listener.hasPendingDatagrams()) {
            QByteArray d(int(listener.pendingDatagramSize()), 0);
            QHostAddress from;
            listener.readDatagram(d.data(), d.size(), &from);
            if (from.toIPv4Address() == 0xC0A82A05u && d.size() >= 14 && quint8(d[13]) == type)
                got << d;
        }
        return got;
    }

    VexaCatalogFixture vexa;
    std::unique_ptr<ClockDriver> clock;
    QTemporaryDir dir;
    std::unique_ptr<LocalSaveCache> cache;
    RecTestWriter* w = nullptr;  // the cache's
    QUdpSocket peer, outsider, listener;
};

TEST_F(SyncOnSubnet, ConfigurationFollowsTheSubnet)
{
    // A record that says "on" but was never applied here sends nothing.
    Cfg()->enabled = 1;
    Cfg()->ip4Subnet = 0xC0A82A00u;
    Cfg()->udpPort = kSyncPort;
    cache->SendSyncMsg(1, 600, 500);
    EXPECT_FALSE(TestUtil::WaitUntil([&] { return listener.hasPendingDatagrams(); }, 300));
    Cfg()->enabled = 0;

    struct Case
    {
        const char* name;
        quint32 address;
        quint16 port;
        bool result;
        quint8 enabled;
        quint16 storedPort;
        const char* text;
    };
    const Case cases[] = {
        {"a host address of the subnet", 0xC0A82A11u, kSyncPort, false, 1, kSyncPort, "No Other Corvane Instance Found"},
        {"the subnet address", 0xC0A82A00u, kSyncPort, true, 1, kSyncPort, "No Other Corvane Instance Found"},
        {"a privileged port", 0xC0A82A00u, 500, false, 1, 0, "No Other Corvane Instance Found"},
        {"the local host", 0x7F000005u, kSyncPort, false, 0, kSyncPort, "Cannot sync on subnet\n[127.0.0]"},
        {"no interface on the subnet", 0x0A090900u, kSyncPort, false, 0, kSyncPort, "Cannot sync on subnet\n[10.9.9]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Configure(c.address, c.port), c.result);
        EXPECT_EQ(Cfg()->enabled, c.enabled);
        EXPECT_EQ(Cfg()->udpPort, c.storedPort);
        EXPECT_EQ(+Cfg()->ip4Subnet, c.address & 0xFFFFFF00u);
        EXPECT_EQ(Cfg()->hostOctet, c.enabled ? 5 : 0);
        EXPECT_EQ(+Cfg()->syncStatus, 1u);
        EXPECT_EQ(Text(), QString::fromLatin1(c.text));
    }

    // Sending on port 0 fails, and says so on every attempt.
    {
        LogCapture log;
        ASSERT_FALSE(Configure(0xC0A82A00u, 500));
        cache->SendSyncMsg(1, 600, 500);
        cache->SendSyncMsg(1, 600, 500);
        EXPECT_EQ(log.Count("Failed to send recording sync command - sent [-1] of [24] bytes", 300), 2);
    }

    // A request that changes neither address nor port keeps the socket: a
    // heartbeat waiting in it before is still heard after.
    ASSERT_TRUE(Configure(0xC0A82A00u));
    Send(peer, Heartbeat());
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return listener.hasPendingDatagrams(); }, 2000));
    ASSERT_TRUE(Configure(0xC0A82A00u));
    EXPECT_EQ(+Cfg()->syncStatus, 1u);
    EXPECT_TRUE(Passes([&] { return Cfg()->syncStatus == 0; }, 500));
    // The configuration in force sent again (the recording panel does so
    // whenever the sync state changes) keeps what was heard.
    ASSERT_TRUE(Configure(0xC0A82A00u));
    EXPECT_EQ(+Cfg()->syncStatus, 0u);
    EXPECT_EQ(Text(), QString());

    // A configuration file's record is applied as a request is.
    auto restore = [&](quint32 subnet) {
        const VexaConfigPacket* pkt = w->Props().value(504);
        QByteArray bytes(reinterpret_cast<const char*>(pkt), pkt->header.size * 4);
        auto* rec = reinterpret_cast<CorvaneRemoteRecSyncCfg*>(bytes.data() + kVexaPropertyOffset);
        rec->enabled = 1;
        rec->ip4Subnet = subnet;
        rec->hostOctet = 99;
        rec->syncStatus = 0;
        cache->LoadSerializedProps(QStringLiteral("CorvanePropID_504=") + QString::fromLatin1(bytes.toHex()));
    };
    restore(0x0A090900u);
    EXPECT_EQ(Cfg()->enabled, 0);
    EXPECT_EQ(Text(), QStringLiteral("Cannot sync on subnet\n[10.9.9]"));
    restore(0xC0A82A00u);
    EXPECT_EQ(Cfg()->enabled, 1);
    EXPECT_EQ(Cfg()->hostOctet, 5);
    EXPECT_EQ(+Cfg()->syncStatus, 1u);

    // Switched off: the socket is closed and the pass leaves it alone.
    EXPECT_TRUE(Configure(0xC0A82A00u, kSyncPort, false));
    EXPECT_EQ(Cfg()->enabled, 0);
    Heard(132);
    Passes(300);
    EXPECT_TRUE(Heard(132).isEmpty());
}

TEST_F(SyncOnSubnet, HeartbeatsAndStatus)
{
    ASSERT_TRUE(Configure(0xC0A82A00u));
    // Our own heartbeats go out every 100 ms and are not taken for a peer's.
    Passes(600);
    const QList<QByteArray> own = Heard(132);
    EXPECT_GE(own.size(), 3);
    for (const QByteArray& hb : own) {
        ASSERT_EQ(hb.size(), 24);
        EXPECT_EQ(CorvaneFileSaveCache::SyncPacketType(reinterpret_cast<const quint8*>(hb.constData()), 24), 132);
        qint64 ms = 0;
        std::memcpy(&ms, hb.constData() + 16, 8);
        EXPECT_LE(qAbs(ms - QDateTime::currentMSecsSinceEpoch()), 5000);
    }
    EXPECT_EQ(+Cfg()->syncStatus, 1u);
    EXPECT_EQ(Text(), QStringLiteral("No Other Corvane Instance Found"));

    // Heartbeats from outside the subnet, forged sizes and other vendors
    // change nothing.
    Send(outsider, Heartbeat());
    Send(peer, SyncPacket(132, 1, 2, 7));
    Send(peer, SyncPacket(132, 1, 2, 6, 2));
    Passes(300);
    EXPECT_EQ(+Cfg()->syncStatus, 1u);

    // A peer beating every 100 ms: status 0 and the text cleared; silence
    // for more than a second brings both back.
    QElapsedTimer beat;
    beat.start();
    for (int i = 0; i < 5; ++i) {
        Send(peer, Heartbeat());
        Passes(100);
    }
    EXPECT_EQ(+Cfg()->syncStatus, 0u);
    EXPECT_EQ(Text(), QString());
    QElapsedTimer silent;
    silent.start();
    ASSERT_TRUE(Passes([&] { return Cfg()->syncStatus == 1; }, 3000));
    EXPECT_GE(silent.elapsed(), 850);
    EXPECT_EQ(Text(), QStringLiteral("No Other Corvane Instance Found"));

    // A size byte of 2 is malformed; the rest of the datagram is dropped.
    LogCapture log;
    Send(peer, SyncPacket(132, 0, 0, 2) + Heartbeat());
    Passes(200);
    EXPECT_TRUE(log.Has("Malformed VEXA packet in UDP buffer"));
    EXPECT_EQ(+Cfg()->syncStatus, 1u);

    // Processor 1 running solo: the pass does nothing at all.
    SetSyncRole(Vexa::SyncSolo);
    Heard(132);
    Send(peer, Heartbeat());
    Send(peer, Command(1, 0));
    Passes(300);
    EXPECT_TRUE(Heard(132).isEmpty());
    EXPECT_EQ(+Cfg()->syncStatus, 1u);
    EXPECT_EQ(Status(), 1u);
}

TEST_F(SyncOnSubnet, PeerCommandsAreCarriedOutAtTheirTimes)
{
    ASSERT_TRUE(Configure(0xC0A82A00u));
    const quint32 ringTicks = vexa.StreamBufferTimeMs() * 30;

    // Far times, forged sizes and outsiders are ignored; a command of a
    // stopped saver other than start does nothing.
    Send(peer, Command(1, clock->Now() + 60000));
    Passes(200);
    Send(peer, Command(1, clock->Now() - ringTicks - 30000));
    Passes(200);
    Send(outsider, Command(1, 0));
    Send(peer, SyncPacket(129, 1, 0, 7));
    Send(peer, Command(2, 0));
    Passes(200);
    Send(peer, Command(3, 0));
    Passes(200);
    EXPECT_EQ(Status(), 1u);
    EXPECT_TRUE(w->CallsOf("start").isEmpty());

    // A heartbeat and a start in one datagram: both handled; the start at
    // the peer's time.
    quint32 t = clock->Now() - 3000;
    Send(peer, Heartbeat() + Command(1, t));
    ASSERT_TRUE(Passes([&] { return Status() == 2; }, 5000));
    ASSERT_EQ(w->CallsOf("start").size(), 1);
    EXPECT_EQ(w->CallsOf("start")[0].time, Round60(t));
    // The heartbeat counts from the next pass on.
    EXPECT_TRUE(Passes([&] { return Cfg()->syncStatus == 0; }, 500));

    // A start while recording does nothing; a toggle pauses at its time.
    Send(peer, Command(1, 0));
    Passes(100);
    t = clock->Now() - 2000;
    Send(peer, Command(2, t));
    ASSERT_TRUE(Passes([&] { return Status() == 3; }, 5000));
    ASSERT_EQ(w->CallsOf("pause").size(), 1);
    EXPECT_EQ(w->CallsOf("pause")[0].time, Round60(t));
    // A start while paused resumes.
    t = clock->Now() - 1000;
    Send(peer, Command(1, t));
    ASSERT_TRUE(Passes([&] { return Status() == 2 && !w->Paused(); }, 5000));
    ASSERT_EQ(w->CallsOf("unpause").size(), 1);

    // Two commands in one pass: only the later one.
    t = clock->Now() - 600;
    Send(peer, Command(2, t));
    Send(peer, Command(3, t));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return listener.hasPendingDatagrams(); }, 2000));
    ASSERT_TRUE(Passes([&] { return Status() == 1; }, 5000));
    EXPECT_EQ(w->CallsOf("pause").size(), 1);
    ASSERT_EQ(w->CallsOf("close").size(), 1);
    EXPECT_EQ(w->CallsOf("close")[0].time, Round60(t));
}

TEST_F(SyncOnSubnet, RequestedChangesAreSentOnWithTheThreadsTimes)
{
    ASSERT_TRUE(Configure(0xC0A82A00u));
    // A start request from the panel, then a pause and a stop: each goes
    // to the other installations with the time the thread stamped.
    auto request = [&](quint32 status) {
        const VexaConfigPacket* stored = w->TrialDescPkt();
        QByteArray r(reinterpret_cast<const char*>(stored), stored->header.size * 4);
        auto* d = reinterpret_cast<VexaRecordTrialDesc*>(r.data() + kVexaPropertyOffset);
        d->status = status;
        d->startTime = d->pauseTime = d->stopTime = 0;
        cache->HandleCfg(reinterpret_cast<VexaConfigPacket*>(r.data()));
    };
    auto commands = [&] {
        QList<QPair<quint32, quint32>> got;
        for (const QByteArray& c : Heard(129)) {
            quint32 cmd = 0, time = 0;
            std::memcpy(&cmd, c.constData() + 16, 4);
            std::memcpy(&time, c.constData() + 20, 4);
            got << qMakePair(cmd, time);
        }
        return got;
    };
    Heard(129);
    QSignalSpy changed(cache.get(), &CorvaneFileSaveCache::RecordingChanged);
    request(Corvane::RecStartRequested);
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return Status() == 2; }, 5000));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return listener.hasPendingDatagrams(); }, 2000));
    QList<QPair<quint32, quint32>> got = commands();
    ASSERT_EQ(got.size(), 1);
    EXPECT_EQ(got[0].first, 1u);
    EXPECT_EQ(got[0].second, +w->Desc().startTime);
    EXPECT_NE(got[0].second, 0u);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(1).toUInt(), got[0].second);

    request(Corvane::RecPauseRequested);
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return Status() == 3; }, 5000));
    request(Corvane::RecStopRequested);
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return Status() == 1; }, 5000));
    TestUtil::WaitUntil([] { return false; }, 200);
    got = commands();
    ASSERT_EQ(got.size(), 2);
    EXPECT_EQ(got[0].first, 2u);
    EXPECT_EQ(got[0].second, w->CallsOf("pause").last().time);
    EXPECT_EQ(got[1].first, 3u);
    EXPECT_EQ(got[1].second, w->CallsOf("close").last().time);

    // Without sync a stop is still announced (to the camera recorder) with
    // the time the thread stamps as it takes it, where the files end.
    ASSERT_TRUE(Configure(0xC0A82A00u, kSyncPort, false));
    request(Corvane::RecStartRequested);
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return Status() == 2; }, 5000));
    changed.clear();
    request(Corvane::RecStopRequested);
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return Status() == 1; }, 5000));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toUInt(), quint32(Corvane::RecStopRequested));
    EXPECT_NE(changed.at(0).at(1).toUInt(), 0u);
    EXPECT_EQ(changed.at(0).at(1).toUInt(), w->CallsOf("close").last().time);

    // So is a shut-down's stop, which has no time either.
    request(Corvane::RecStartRequested);
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return Status() == 2; }, 5000));
    changed.clear();
    cache->StopLocalRecordings(false);
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return Status() == 1; }, 5000));
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed.at(0).at(0).toUInt(), quint32(Corvane::RecStopRequested));
    EXPECT_NE(changed.at(0).at(1).toUInt(), 0u);
    EXPECT_EQ(changed.at(0).at(1).toUInt(), w->CallsOf("close").last().time);
}

// ---- Two installations --------------------------------------------------------

// An installation in a network namespace of its own, joined to the test's
// namespace by a veth pair, at 192.168.42.1.
class RemoteInstallation
{
public:
    ~RemoteInstallation()
    {
        Kill();
        RemoveVeth();
    }
    QString Start(const QStringList& peerArgs)
    {
        const QString script = QStringLiteral(
            "echo ns-ready; read go; ip link set lo up || exit 3; ip addr add 192.168.42.1/24 dev v1 || exit 3; "
            "ip link set v1 up || exit 3; exec \"$@\"");
        QStringList args = {"--net", "sh", "-c", script, "sh", TestUtil::BinPath("recording_peer")};
        mProc.start("unshare", args + peerArgs);
        if (Line("ns-ready", 20000).isNull())
            return QStringLiteral("no network namespace: ") + mProc.readAllStandardError();
        QByteArray out;
        if (RunTool("ip", {"link", "add", "v0", "type", "veth", "peer", "name", "v1", "netns",
                       QString::number(mProc.processId())},
                &out) != 0)
            return QStringLiteral("no veth pair: ") + out;
        if (RunTool("ip", {"addr", "add", "192.168.42.200/24", "dev", "v0"}) != 0 || RunTool("ip", {"link", "set", "v0", "up"}) != 0)
            return QStringLiteral("cannot configure v0");
        mProc.write("go\n");
        return QString();
    }
    // The rest of the first line from now that starts with prefix; null when
    // none came within ms.
    QString Line(const QString& prefix, int ms)
    {
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) {
            while (mProc.canReadLine()) {
                const QString line = QString::fromUtf8(mProc.readLine()).trimmed();
                if (line.startsWith(prefix))
                    return line.mid(prefix.size()).trimmed();
            }
            if (mProc.state() == QProcess::NotRunning)
                return QString();
            mProc.waitForReadyRead(50);
        }
        return QString();
    }
    void Write(const QByteArray& line) { mProc.write(line + '\n'); }
    void Kill()
    {
        if (mProc.state() != QProcess::NotRunning) {
            mProc.kill();
            mProc.waitForFinished(5000);
        }
    }

private:
    QProcess mProc;
};

// "s start pause stop" of a status line.
QList<quint32> StatusFields(const QString& rest)
{
    QList<quint32> v;
    for (const QString& f : rest.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        v << f.toUInt();
    return v;
}

TEST(TwoInstallations, StartPauseAndStopTogetherAndNoticeAPeerGone)
{
    if (!OwnNetworkNamespace())
        GTEST_SKIP() << "no network namespace of the test's own";
    QTemporaryDir dirA, dirB;
    const qint64 base =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count()
        - 10LL * 1000000000LL;
    const QString baseText = QString::number(base);

    RemoteInstallation b;
    const QString problem = b.Start({"sync", dirB.path(), "192.168.42.0", baseText, "2"});
    if (problem.startsWith("no "))
        GTEST_SKIP() << problem.toStdString();
    ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
    TestUtil::ChildProcess a;
    ASSERT_TRUE(a.Start(QStringLiteral("recording_peer"), {"sync", dirA.path(), "192.168.42.0", baseText, "1"}));
    EXPECT_EQ(a.WaitLine("ready", 30000), QStringLiteral("ready 1 No Other Corvane Instance Found")) << qPrintable(a.All());
    EXPECT_EQ(b.Line("ready", 30000), QStringLiteral("1 No Other Corvane Instance Found"));
    // Each hears the other.
    ASSERT_FALSE(a.WaitLine("sync 0", 20000).isEmpty()) << qPrintable(a.All());
    ASSERT_FALSE(b.Line("sync 0", 20000).isNull());

    struct Step
    {
        const char* command;
        const char* status;
        int field;  // 1 start, 2 pause, 3 stop
    };
    const Step steps[] = {{"start", "status 2", 1}, {"pause", "status 3", 2}, {"pause", "status 2", 2}, {"stop", "status 1", 3}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.command);
        a.Mark();
        a.Write(s.command);
        const QList<quint32> atA = StatusFields(a.WaitLine(s.status, 20000).mid(7));
        const QList<quint32> atB = StatusFields(QString::fromLatin1(s.status).mid(7) + QLatin1Char(' ') + b.Line(s.status, 20000));
        ASSERT_EQ(atA.size(), 4) << qPrintable(a.All());
        ASSERT_EQ(atB.size(), 4);
        EXPECT_NE(atA[s.field], 0u);
        // B follows at A's ticks.
        EXPECT_EQ(atB[s.field], atA[s.field]);
    }
    EXPECT_FALSE(QDir(dirA.path()).entryList(QDir::Files).isEmpty());
    EXPECT_FALSE(QDir(dirB.path()).entryList(QDir::Files).isEmpty());

    // B gone: A's sync status is in fault about a second later.
    a.Mark();
    QElapsedTimer gone;
    gone.start();
    b.Kill();
    ASSERT_FALSE(a.WaitLine("sync 1", 5000).isEmpty()) << qPrintable(a.All());
    std::printf("sync fault after %lld ms\n", gone.elapsed());
    EXPECT_LT(gone.elapsed(), 2500);
    a.Write("quit");
}

} // namespace
