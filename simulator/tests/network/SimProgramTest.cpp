// The program opxsim as later tests use it: started as a child process,
// driven over its control port or standard input, and in network
// namespaces of its own for the 192.168.42.0 subnet, several processors and
// TCP.
#include "SimControlClient.h"
#include "SimModelLoader.h"
#include "SimTestPeer.h"
#include "SimWire.h"
#include "TestUtil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

using W = SimWire;
using Packets = std::vector<SimTestPeer::Packet>;

namespace {

// Reads lines of a child's standard output until one matches (bounded).
QString WaitForLine(QProcess& p, const QString& start, int timeoutMs = 20000)
{
    // An empty result stands for both a time-out and a child that ended, so callers print its
    // standard error to tell why. Lines that do not match are read and dropped, so a later call
    // cannot find them.
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < timeoutMs) {
        while (p.canReadLine()) {
            const QString line = QString::fromUtf8(p.readLine()).trimmed();
            if (line.startsWith(start))
                return line;
        }
        // Checked only after the buffered lines are used up, so a matching last line of a child
        // that has just ended is still found.
        if (p.state() == QProcess::NotRunning)
            return QString();
        // Waiting also moves the pipes without an event loop: it fetches output and sends what was
        // queued with write(). Slices of 100 ms keep the overrun past timeoutMs small.
        p.waitForReadyRead(100);
    }
    return QString();
}

// A module-0 descriptor from `proc` among the received packets, sent from `from`.
bool HasDescriptorFrom(const Packets& all, uint8_t proc, uint32_t from)
{
    for (const SimTestPeer::Packet& p : all)
        if (p.IsConfig() && p.Proc() == proc && p.Mod() == 0 && p.Type() == W::ModuleDesc && p.from == from)
            return true;
    return false;
}

} // namespace

TEST(SimProgram, ControlPortCommandsAndDump)
{
    // The peer listens before the program starts, so packets sent early are not missed.
    SimTestPeer peer;
    ASSERT_TRUE(peer.ListenUdp(0, 2046));
    QTemporaryDir dir;
    const QString dump = dir.filePath("dump.json");
    QProcess sim;
    sim.start(TestUtil::BinPath("opxsim"), {"--model", "small", "--control-port", "0", "--dump", dump});
    const QString ready = WaitForLine(sim, "opxsim ready");
    ASSERT_FALSE(ready.isEmpty()) << sim.readAllStandardError().toStdString();
    // The program was started with control port 0, so the number to connect to is known only from
    // its ready line.
    const QRegularExpressionMatch m = QRegularExpression("control port (\\d+)").match(ready);
    ASSERT_TRUE(m.hasMatch());
    TestUtil::SimControlClient c(10000);
    ASSERT_TRUE(c.Connect(uint16_t(m.captured(1).toUInt())));

    // Every thread (the data engine's, the requests') runs ahead of ordinary
    // programs where permitted, as an instrument is not held back by the
    // host's load.
    if (TestUtil::MayRaiseThreads().nice) {
        const QList<TestUtil::ThreadStat> threads = TestUtil::ThreadStats(sim.processId());
        EXPECT_GE(threads.size(), 2);
        for (const TestUtil::ThreadStat& t : threads)
            EXPECT_LT(t.nice, 0) << "thread " << t.id;
    }

    QJsonObject st = c.Run("status");
    EXPECT_TRUE(st.value("ok").toBool());
    EXPECT_EQ(st.value("model").toString(), "small");
    EXPECT_EQ(st.value("mode").toString(), "localhost");
    // Refused commands are answered with ok false and leave the connection usable, as the commands
    // that follow rely on it.
    EXPECT_FALSE(c.Run("frobnicate").value("ok").toBool());
    EXPECT_FALSE(c.Run("fault drop 1.5").value("ok").toBool());

    // Paused, the clock moves only when told.
    ASSERT_TRUE(c.Run("clock pause").value("ok").toBool());
    // Two equal readings show that the clock stands still. The advance must then add exactly 300,
    // which a double holds without rounding for any realistic tick count.
    const double t0 = c.Run("status").value("ticks").toDouble();
    EXPECT_EQ(c.Run("status").value("ticks").toDouble(), t0);
    EXPECT_EQ(c.Run("clock advance 300").value("ticks").toDouble(), t0 + 300);
    ASSERT_TRUE(c.Run("clock resume").value("ok").toBool());

    // Instrument error message: type, module, port, slot, text as recorded.
    ASSERT_TRUE(c.Run("error 6 1 0 255 sync lost").value("ok").toBool());
    ASSERT_TRUE(peer.WaitFor([&](const Packets&) { return !peer.Config(1, W::ErrorMessage).empty(); }, 5000));
    const SimTestPeer::Packet e = peer.Config(1, W::ErrorMessage)[0];
    // The command's numbers in their places: 6 is the 32-bit type at byte 16, then module 1, port
    // 0 and slot 255 at bytes 25 to 27. The length at byte 30 counts the nine characters of "sync
    // lost" without a terminator, and the text starts at byte 32.
    EXPECT_EQ(W::Get32(e.data(), 16), 6u);
    EXPECT_EQ(e.data()[25], 1);
    EXPECT_EQ(e.data()[26], 0);
    EXPECT_EQ(e.data()[27], 255);
    EXPECT_EQ(W::Get16(e.data(), 30), 9);
    EXPECT_EQ(e.bytes.mid(32, 9), QByteArray("sync lost"));

    // Hardware error flag, sync role and errors, another software version:
    // each announced with the changed descriptor.
    ASSERT_TRUE(c.Run("hwerror on").value("ok").toBool());
    ASSERT_TRUE(c.Run("sync 2 9").value("ok").toBool());
    ASSERT_TRUE(c.Run("version 1.13.2").value("ok").toBool());
    // Two processor descriptors are due, one for hwerror and one for sync, and a module descriptor
    // for the version.
    ASSERT_TRUE(peer.WaitFor([&](const Packets&) {
        return peer.Config(1, W::ProcessorDesc).size() >= 2 && !peer.Config(1, W::ModuleDesc).empty();
    }, 5000));
    const Packets pd = peer.Config(1, W::ProcessorDesc);
    // Descriptors are taken in the order of the commands: the first shows the error flag, the
    // second role 2 at byte 533 and the error count 9 at byte 534.
    EXPECT_TRUE(W::Get16(pd[0].data(), 14) & 0x1000);
    EXPECT_EQ(pd[1].data()[533], 2);
    EXPECT_EQ(W::Get16(pd[1].data(), 534), 9);
    EXPECT_EQ(W::GetText(peer.Config(1, W::ModuleDesc)[0].data(), 292, 16), QByteArray("1.13.2"));

    // Malformed and oversized datagrams reach the server's port as sent.
    peer.Clear();
    // The received packets were cleared first, so the sizes seen belong to this step. Other
    // traffic may arrive in between, hence "at least one" of each size and not an exact list.
    ASSERT_TRUE(c.Run("malformed zero").value("ok").toBool());
    ASSERT_TRUE(c.Run("oversize 2000").value("ok").toBool());
    ASSERT_TRUE(peer.WaitFor([&](const Packets&) {
        const std::vector<int> d = peer.DatagramSizes();
        return std::count(d.begin(), d.end(), 8) >= 1
            && std::count_if(d.begin(), d.end(), [](int n) { return n > 1440; }) >= 1;
    }, 5000));

    // The request log names every request.
    ASSERT_TRUE(peer.SendUdp(0x7F000001, 2047, SimTestPeer::Query(1, 255, 0)));
    // UDP gives no sign that the query was handled, so the log is polled. A total of 1 also shows
    // that the control commands sent so far are not counted as requests.
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return c.Run("requests").value("total").toInt() == 1; }, 5000));
    EXPECT_EQ(c.Run("requests").value("entries").toArray()[0].toObject().value("kind").toString(), "processor query");

    EXPECT_TRUE(c.Run("quit").value("ok").toBool());
    // The dump is read only after the process has ended. Its counts must match this run: one query
    // and one error message.
    ASSERT_TRUE(sim.waitForFinished(10000));
    EXPECT_EQ(sim.exitCode(), 0);
    QFile f(dump);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QJsonObject d = QJsonDocument::fromJson(f.readAll()).object();
    EXPECT_EQ(d.value("requests").toArray().size(), 1);
    EXPECT_EQ(d.value("stats").toObject().value("counters").toObject().value("errorMessagesSent").toInt(), 1);
}

TEST(SimProgram, SoftwareVersionOptionReportsAVersionTheModelCheckWouldRefuse)
{
    SimTestPeer peer;
    ASSERT_TRUE(peer.ListenUdp(0, 2046));
    QProcess sim;
    // Without a control port the program takes its commands from standard input, which is how quit
    // reaches it below.
    sim.start(TestUtil::BinPath("opxsim"), {"--model", "small", "--control-port", "-1", "--stdin-control",
                                            "--software-version", "1.13.2"});
    ASSERT_FALSE(WaitForLine(sim, "opxsim ready").isEmpty()) << sim.readAllStandardError().toStdString();
    ASSERT_TRUE(peer.SendUdp(0x7F000001, 2047, SimTestPeer::Query(1, 0, W::kAllProperties)));
    ASSERT_TRUE(peer.WaitFor([&](const Packets&) { return !peer.Config(1, W::ModuleDesc).empty(); }, 5000));
    EXPECT_EQ(W::GetText(peer.Config(1, W::ModuleDesc)[0].data(), 292, 16), QByteArray("1.13.2"));
    sim.write("quit\n");
    ASSERT_TRUE(sim.waitForFinished(10000));

    QByteArray out;
    // The text has 20 characters, while the descriptor field read above has 16. A bad option value
    // ends with exit code 2, a rejected model file in the next test with 1.
    EXPECT_EQ(RunCommand(TestUtil::BinPath("opxsim"), {"--software-version", "1.14.3-much-too-long"}, &out), 2);
    EXPECT_TRUE(out.contains("1 to 16 characters")) << out.toStdString();
}

TEST(SimProgram, ValidatesModelFiles)
{
    QByteArray out;
    EXPECT_EQ(RunCommand(TestUtil::BinPath("opxsim"), {"--validate", "--model", "full"}, &out), 0) << out.toStdString();
    QTemporaryDir dir;
    QFile f(dir.filePath("broken.json"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{\"processors\": []}");
    // Closing writes out QFile's buffer, so the child reads the whole file.
    f.close();
    EXPECT_EQ(RunCommand(TestUtil::BinPath("opxsim"), {"--validate", "--model", f.fileName()}, &out), 1);
    EXPECT_TRUE(out.contains("no processors"));
}

// A simulator in a network namespace of its own, joined to this test's
// namespace by a veth pair: the instrument side has the given addresses on
// 192.168.42.0/24, this side 192.168.42.200.
class NamespaceSim
{
public:
    ~NamespaceSim()
    {
        // If Start gave up before sending "go", the shell is still at its read and takes "quit" in
        // its place. The script then goes on and ends with status 3 when v1 does not exist;
        // whatever is still running after five seconds is killed.
        if (mProc.state() != QProcess::NotRunning) {
            mProc.write("quit\n");
            if (!mProc.waitForFinished(5000)) {
                mProc.kill();
                mProc.waitForFinished(2000);
            }
        }
    }

    // Empty on success, else why it could not be set up.
    QString Start(const QStringList& addresses, const QStringList& simArgs)
    {
        // The script stops at read until v1 has been moved into its namespace, as the address
        // commands after it need that interface. Each failing ip command ends the script, so no
        // ready line follows.
        QString script = QStringLiteral("echo ns-ready; read go; ip link set lo up || exit 3; ");
        for (const QString& a : addresses)
            script += QStringLiteral("ip addr add %1/24 dev v1 || exit 3; ").arg(a);
        script += QStringLiteral("ip link set v1 up || exit 3; exec \"$@\"");
        // The second "sh" becomes $0 of the script, so "$@" is opxsim with its arguments. exec
        // then puts the program in the shell's place, with the same process id and pipes.
        QStringList args = {"--net", "sh", "-c", script, "sh", TestUtil::BinPath("opxsim")};
        args << simArgs << "--control-port" << "-1" << "--stdin-control";
        mProc.start("unshare", args);
        // The process id is of use only after this line: before unshare has done its work, it
        // still names this test's own namespace, and v1 would end up here.
        if (WaitForLine(mProc, "ns-ready").isEmpty())
            return QStringLiteral("no network namespace: ") + mProc.readAllStandardError();
        const QString pid = QString::number(mProc.processId());
        QByteArray out;
        // v1 is created directly in the child's namespace and v0 stays here. The kernel removes
        // the pair together with that namespace, so the destructor deletes nothing.
        if (RunCommand("ip", {"link", "add", "v0", "type", "veth", "peer", "name", "v1", "netns", pid}, &out) != 0)
            return QStringLiteral("no veth pair: ") + out;
        if (RunCommand("ip", {"addr", "add", "192.168.42.200/24", "dev", "v0"}) != 0
            || RunCommand("ip", {"link", "set", "v0", "up"}) != 0)
            return QStringLiteral("cannot configure v0");
        mProc.write("go\n");
        if (WaitForLine(mProc, "opxsim ready").isEmpty())
            return QStringLiteral("opxsim did not start: ") + mProc.readAllStandardError();
        return QString();
    }

    QJsonObject Command(const QString& line)
    {
        // Replies carry no mark of their command, so commands go one at a time and the next line
        // starting with "{" is taken as the answer. Without a reply the object is empty.
        mProc.write(line.toUtf8() + '\n');
        const QString reply = WaitForLine(mProc, "{", 10000);
        return QJsonDocument::fromJson(reply.toUtf8()).object();
    }

private:
    QProcess mProc;
};

TEST(SimProgramNamespace, TwoProcessorsOnTheInstrumentSubnet)
{
    // The small model with a second processor.
    QString e;
    QJsonObject root = QJsonDocument::fromJson(SimModelLoader::ReadSource("small", &e)).object();
    QJsonArray procs = root.value("processors").toArray();
    // The copy keeps the modules of the first processor. QJson values are copies, so the changed
    // array has to be put back into root.
    QJsonObject second = procs[0].toObject();
    second.insert("id", 2);
    second.insert("label", "OPX 2");
    procs.append(second);
    root.insert("processors", procs);
    QTemporaryDir dir;
    QFile f(dir.filePath("two.json"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(QJsonDocument(root).toJson());
    f.close();

    SimTestPeer peer;
    ASSERT_TRUE(peer.ListenUdp(0, 2046));
    NamespaceSim ns;
    const QString problem = ns.Start({"192.168.42.1", "192.168.42.2"}, {"--mode", "subnet", "--model", f.fileName()});
    // Start's messages beginning with "no " mean that the host does not permit namespaces or veth
    // pairs, and skip the test. Its other messages fail it.
    if (problem.startsWith("no "))
        GTEST_SKIP() << problem.toStdString();
    ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
    const uint32_t bcast = 0xC0A82AFF, p1 = 0xC0A82A01, p2 = 0xC0A82A02;

    // The whole-network query: module 0's descriptor from each processor,
    // each from its own address.
    ASSERT_TRUE(peer.SendUdp(bcast, 2047, SimTestPeer::Query(255, 0, 0)));
    ASSERT_TRUE(peer.WaitFor([&](const Packets& all) {
        return HasDescriptorFrom(all, 1, p1) && HasDescriptorFrom(all, 2, p2);
    }, 10000));
    // A query for processor 2 is answered by processor 2 alone.
    peer.Clear();
    // Without clearing, processor 1's descriptor from the whole-network query would fail the check
    // that it stays silent.
    ASSERT_TRUE(peer.SendUdp(bcast, 2047, SimTestPeer::Query(2, 255, 0)));
    ASSERT_TRUE(peer.WaitFor([&](const Packets&) { return peer.Config(2, W::ModuleDesc).size() >= 3; }, 10000));
    EXPECT_TRUE(peer.Config(1, W::ModuleDesc).empty());
    // Both processors stream their heartbeats.
    ASSERT_TRUE(peer.WaitFor([&](const Packets& all) {
        int seen = 0;
        // One bit for each processor number: 1 sets 2 and 2 sets 4, so 6 means both and no other.
        for (const SimTestPeer::Packet& p : all)
            seen |= (!p.IsConfig() && p.Mod() == 0 && p.Stream() == 1) ? (1 << p.Proc()) : 0;
        return seen == 6;
    }, 10000));
    const QJsonObject st = ns.Command("stats");
    // One query to 255 counts once though two processors answered it; the query to processor 2 is
    // not counted.
    EXPECT_EQ(st.value("counters").toObject().value("networkQueries").toInt(), 1);
}

TEST(SimProgramNamespace, TcpMode)
{
    // This side listens too, for the connection the processor makes itself.
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int one = 1;
    setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(2047);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&any), sizeof any), 0);
    ASSERT_EQ(listen(listener, 2), 0);
    NamespaceSim ns;
    const QString problem = ns.Start({"192.168.42.1"}, {"--mode", "tcp", "--tcp-connect", "192.168.42.200:2047"});
    if (problem.startsWith("no "))
        GTEST_SKIP() << problem.toStdString();
    ASSERT_TRUE(problem.isEmpty()) << problem.toStdString();
    const uint32_t proc = 0xC0A82A01;

    SimTestPeer config, data;
    ASSERT_TRUE(config.ConnectTcp(proc, 2047));
    ASSERT_TRUE(data.ConnectTcp(proc, 2046));
    ASSERT_TRUE(config.SendTcp(SimTestPeer::Query(1, 255, 0)));
    ASSERT_TRUE(config.WaitFor([&](const Packets&) { return config.Config(1, W::ModuleDesc).size() == 3; }, 10000));

    // A Bool change over the config connection is acknowledged on it.
    QStringList errors;
    // The program gets no --model option here, so this lookup holds only while its default model
    // gives stimEnable the same id.
    const SimModelPtr model = SimModelLoader::Load("small", &errors);
    ASSERT_TRUE(model) << errors.join('\n').toStdString();
    // The payload starts at byte 12 of the packet, so prop[4] is byte 16, where the
    // acknowledgement is read below.
    QByteArray prop(8, '\0');
    prop[4] = 1;
    ASSERT_TRUE(config.SendTcp(SimTestPeer::Change(1, 0, model->Processor(1)->Module(0)->names.value("stimEnable"), prop)));
    ASSERT_TRUE(config.WaitFor([&](const Packets&) { return !config.Config(1, W::Bool).empty(); }, 10000));
    EXPECT_EQ(config.Config(1, W::Bool)[0].data()[16], 1);

    // Data arrives on the data connection only.
    ASSERT_TRUE(data.WaitFor([](const Packets& all) {
        return std::count_if(all.begin(), all.end(), [](const SimTestPeer::Packet& p) {
            return !p.IsConfig() && p.Mod() == 0 && p.Stream() == 1;
        }) >= 10;
    }, 10000));
    // By now ten heartbeats have come in on the data connection, so stray ones would have had time
    // to show up here.
    for (const SimTestPeer::Packet& p : config.Packets())
        EXPECT_TRUE(p.IsConfig());

    // The connection the processor made to this side's listener carries
    // requests and answers as well.
    pollfd pl{listener, POLLIN, 0};
    // The poll bounds the wait; accept alone would block forever if the processor never connected.
    ASSERT_EQ(poll(&pl, 1, 10000), 1);
    const int conn = accept(listener, nullptr, nullptr);
    ASSERT_GE(conn, 0);
    const QByteArray q = SimTestPeer::Query(1, 0, 0);
    ASSERT_EQ(send(conn, q.constData(), size_t(q.size()), MSG_NOSIGNAL), q.size());
    QByteArray got;
    QElapsedTimer t;
    t.start();
    // TCP keeps no packet borders: one recv may bring part of a packet or several. All bytes are
    // gathered and scanned again from the start after each round.
    while (t.elapsed() < 10000) {
        pollfd pc{conn, POLLIN, 0};
        if (poll(&pc, 1, 100) == 1) {
            char buf[4096];
            const ssize_t n = recv(conn, buf, sizeof buf, 0);
            if (n <= 0)
                break;
            got.append(buf, int(n));
        }
        // Skip whole packets until the module descriptor.
        int off = 0;
        bool found = false;
        // Byte 0 is the packet length in 32-bit words, so 85 means 340 bytes. The cast keeps
        // lengths above 127 from turning negative, a packet not yet complete waits for more bytes,
        // and a length of 0 must stop the scan, as off would never move.
        while (off + 16 <= got.size() && off + uint8_t(got.at(off)) * 4 <= got.size() && got.at(off) != 0) {
            found = found || (got.at(off + 13) == char(W::ModuleDesc) && got.at(off + 3) == 0);
            off += uint8_t(got.at(off)) * 4;
        }
        if (found)
            break;
    }
    EXPECT_GE(got.size(), 340);
    close(conn);
    close(listener);
}
