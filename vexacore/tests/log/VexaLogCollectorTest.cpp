/*
 * Runs the collector's thread on a temporary home folder and checks the log files it leaves. A
 * start message on the configuration port opens a client and its file, datagrams to that client's
 * own port become the file's body, and a close message ends the file after a short delay.
 * Destroying the collector then joins the finished files. Messages come from real client programs
 * or, for edge cases, as raw datagrams from the fixture's socket. Serving happens on another
 * thread, so the tests wait on the client count before they read a file.
 */
#include "LogTestSupport.h"
#include "VexaGlobals.h"
#include "VexaLogCfgMsg.h"
#include "VexaLogger.h"

#include <QDateTime>
#include <QDirIterator>
#include <QFile>
#include <QMutex>
#include <QProcess>
#include <QSet>
#include <gtest/gtest.h>

namespace {

const QString kBanner = QStringLiteral("\\|={97}\r\n");
// The time itself is unknown to the tests, so only its shape is matched, such as
// 2024/01/31-09:05:00.
const QString kStamp = QStringLiteral("[0-9]{4}/[0-9]{2}/[0-9]{2}-[0-9]{2}:[0-9]{2}:[0-9]{2}");

QString Latin1(const QByteArray& bytes)
{
    // The size is passed because entries hold zero bytes, at which a plain C string would end.
    // Latin-1 turns each byte into one character, so the patterns can match \x00.
    return QString::fromLatin1(bytes.constData(), bytes.size());
}

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    // A file that cannot be opened reads as empty, so a comparison with expected text fails
    // instead of stopping the test.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Every file (not folder) under root, as paths relative to it.
QSet<QString> FilesUnder(const QString& root)
{
    QSet<QString> files;
    // QDir::System is needed to list links whose target is missing; without it the dangling link
    // of a test would not show up.
    QDirIterator it(root, QDir::Files | QDir::System | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.insert(QDir(root).relativeFilePath(it.next()));
    return files;
}

// The main program's side: globals set, a fresh home folder, a running
// collector with the default base port.
class VexaLogCollectorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The globals come first, as the main program's start time is what the client programs and
        // file headers are timed from.
        InitAppGlobals(0, 0);
        mLogDir = VexaLogger::LogDirPath(true);
    }
    // The collector goes while the temporary home still exists, since its shutdown works on the
    // log files there. After a test that has already reset it, or never started it, this does
    // nothing.
    void TearDown() override { mCollector.reset(); }

    void StartCollector()
    {
        // 5000 is the base client port. A client's port is the base plus ten times its id, so
        // client 7 is served on 5070.
        mCollector.reset(new VexaLogger(QStringLiteral("9.9"), nullptr, 5000));
        mCollector->Start();
        ASSERT_TRUE(mCollector->isRunning());
    }
    void SendConfig(const QByteArray& msg)
    {
        // A failed ASSERT in a helper leaves the helper only, and the test that called it goes on.
        ASSERT_EQ(mSender.writeDatagram(msg, VexaLogger::LoggingHost, VexaLogger::ConfigPort), msg.size());
    }
    void SendEntry(quint8 clientId, const QByteArray& bytes)
    {
        ASSERT_EQ(mSender.writeDatagram(bytes, VexaLogger::LoggingHost, VexaLogger::ClientPort(clientId)),
                  bytes.size());
    }
    bool WaitClients(int count, int ms = 10000)
    {
        // The count changes on the collector's thread some time after a message is sent, so it is
        // polled up to the limit.
        return TestUtil::WaitUntil([&] { return mCollector->ClientCount() == count; }, ms);
    }
    // The regular expression of a whole client file around body.
    static QRegularExpression FilePattern(const QString& label, const QString& level, const QString& body)
    {
        // The label holds a dot, as in "Session - 9.9", and must be matched literally. Level and
        // body go into the pattern unescaped, so callers escape what is special in them.
        const QString l = QRegularExpression::escape(label);
        // \A and \z tie the pattern to the whole file, so a stray byte before the header or after
        // the trailer fails the match. Line ends differ on purpose: header and trailer use \r\n,
        // the level line and the entries a bare \n.
        return QRegularExpression("\\A" + kBanner + "\\| Program:\\[" + l + "\\] Time:\\[" + kStamp
                                  + "\\] Opened\r\n\\|\r\n\\|   CorvaneTime\\[[0-9]+\\] LogLevel\\[" + level
                                  + "\\]\n" + body + "\\|\r\n\\|\r\n\\| Program:\\[" + l + "\\] Time:\\[" + kStamp
                                  + "\\] - Closed\r\n" + kBanner + "\\z");
    }

    TempHome mHome;
    QString mLogDir;
    QUdpSocket mSender;
    // Declared last, so it is destroyed before the home folder it writes to.
    std::unique_ptr<VexaLogger> mCollector;
};

} // namespace

TEST_F(VexaLogCollectorTest, TwoClientProgramsGetTheirOwnFilesJoinedAtShutDown)
{
    StartCollector();
    const int entries = 20;
    const QString client = TestUtil::BinPath("vexalog_client");
    // Both programs get the main program's start time, as a real application would.
    const QString mainStart = QString::number(gCorvaneStartUTC);
    QProcess alpha, beta;
    alpha.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    beta.setProcessChannelMode(QProcess::ForwardedErrorChannel);

    // The second program starts once the first is a client, so their log
    // files are named by different start times.
    alpha.start(client, {"3", "Alpha", mainStart, QString::number(entries)});
    ASSERT_TRUE(WaitClients(1)) << "alpha never became a client";
    beta.start(client, {"4", "Beta", mainStart, QString::number(entries)});
    ASSERT_TRUE(WaitClients(2)) << "beta never became a client";
    // Each program blocks on its input until it gets this line, so neither logs before both are
    // clients.
    alpha.write("go\n");
    beta.write("go\n");
    for (QProcess* p : {&alpha, &beta}) {
        ASSERT_TRUE(p->waitForFinished(20000));
        EXPECT_EQ(p->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(p->exitCode(), 0);
    }
    // A program can end before the collector has served its close message. Only at a count of 0
    // are the trailers sure to be in the files.
    ASSERT_TRUE(WaitClients(0)) << "the close messages were not served";

    // The names differ only in their start times, which have the same number of digits, so sorting
    // by name gives the order of the starts and temps[i] belongs to names[i].
    const QStringList temps = QDir(mLogDir).entryList({"vexalog_client___*.log"}, QDir::Files, QDir::Name);
    ASSERT_EQ(temps.size(), 2) << qPrintable(temps.join(' '));
    QByteArray joined;
    const char* const names[] = {"Alpha", "Beta"};
    for (int i = 0; i < 2; ++i) {
        const QByteArray bytes = ReadAll(mLogDir + "/" + temps[i]);
        // Joining puts two newlines after each run, so the joined log is expected to be these
        // bytes exactly.
        joined += bytes + "\n\n";
        const QString text = Latin1(bytes);
        const QString label = QStringLiteral("%1 - 9.9").arg(names[i]);
        // The entries in the order sent; the client's own threshold note may
        // come first when it outran the collector's bind.
        QString body = "(?:\\| [^\n]*changing log level[^\n]*\\x00\n)?";
        // The elapsed time is right-aligned in eight places, hence seven blanks or digits and a
        // last digit. Each entry keeps its zero terminator, followed by the collector's newline.
        for (int n = 0; n < entries; ++n)
            body += "\\| [ 0-9]{7}[0-9]ms     INFO:\\[" + kStamp + "\\] Th\\[0x[0-9a-f]{16}\\] @ int main\\(int, char "
                    "\\*\\*\\) ---> entry " + QString::number(n) + " of " + names[i] + "\\x00\n";
        EXPECT_TRUE(FilePattern(label, "INFO", body).match(text).hasMatch())
            << names[i] << ":\n" << bytes.toPercentEncoding(" |:[]/=-*().#@>").constData();
    }

    mCollector.reset(); // stops the thread and joins the finished runs
    EXPECT_TRUE(QDir(mLogDir).entryList({"vexalog_client___*.log"}).isEmpty());
    EXPECT_EQ(ReadAll(mLogDir + "/vexalog_client.log"), joined);
}

// What a program prints on its console: each message once, also one copied to
// the main log, and the trace of the sends only at DEBUG. The collector's own
// notes show once as well.
TEST_F(VexaLogCollectorTest, TheConsoleShowsEachMessageOnceAndTheSendsOnlyAtDebug)
{
    // The collector's thread prints too.
    static QMutex mutex;
    // Static because a message handler is a plain function pointer, so the lambda cannot capture
    // locals.
    static QStringList notes;
    notes.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString& text) {
        QMutexLocker lock(&mutex);
        notes << text;
    });
    StartCollector();
    qInstallMessageHandler(previous);
    {
        // The handler is already replaced, but the collector's thread may still be inside it, so
        // the list is read under the lock.
        QMutexLocker lock(&mutex);
        EXPECT_EQ(notes.filter(QStringLiteral("VexaLogger - STARTED")).size(), 1) << qPrintable(notes.join('\n'));
    }

    const int entries = 5;
    const QString client = TestUtil::BinPath("vexalog_client");
    const struct
    {
        const char* name;
        QStringList flags;
        bool traced;
    } rows[] = {
        {"INFO", {}, false},
        {"INFO, copied to the main log", {"copy"}, false},
        {"DEBUG, copied to the main log", {"copy", "debug"}, true},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        QProcess program;
        // Merging the channels puts standard output and standard error into one text, so a message
        // printed on both would be counted twice and fail.
        program.setProcessChannelMode(QProcess::MergedChannels);
        program.start(client, QStringList{"7", "Gamma", QString::number(gCorvaneStartUTC), QString::number(entries)}
                                  + r.flags);
        ASSERT_TRUE(program.waitForReadyRead(20000));
        // Output alone does not prove that the start message was served, so the count is awaited
        // too.
        ASSERT_TRUE(WaitClients(1));
        program.write("go\n");
        ASSERT_TRUE(program.waitForFinished(20000));
        // The next row uses id 7 again, and its wait for one client must not be met by this
        // program.
        ASSERT_TRUE(WaitClients(0));
        const QStringList lines = QString::fromLatin1(program.readAll()).split('\n');
        for (int n = 0; n < entries; ++n)
            EXPECT_EQ(lines.filter(QStringLiteral("---> entry %1 of Gamma").arg(n)).size(), 1)
                << n << ":\n" << qPrintable(lines.join('\n'));
        const int sends = lines.filter(QStringLiteral(" bytes written of size ")).size();
        const int copies = lines.filter(QStringLiteral("Should copy to main log = ")).size();
        // The start and close messages may be traced too, so the number of sends has a lower bound
        // only: 10 for 5 copied entries. The verdict comes once per entry.
        if (r.traced) {
            // Two datagrams a copied entry, and its verdict.
            EXPECT_GE(sends, 2 * entries);
            EXPECT_EQ(lines.filter(QStringLiteral("Should copy to main log = TRUE")).size(), entries);
        } else {
            EXPECT_EQ(sends, 0) << qPrintable(lines.join('\n'));
            EXPECT_EQ(copies, 0);
        }
    }
}

TEST_F(VexaLogCollectorTest, StartMessagesOutsideTheLogFolderCreateNoFile)
{
    const QString home = mHome.Path();
    ASSERT_TRUE(QDir(mLogDir).mkdir("sub"));
    // The link's target does not exist, so a collector that opened the name for writing would
    // create absent.txt outside the log folder.
    QFile::link(home + "/absent.txt", mLogDir + "/dangling___1.log");
    {
        QFile kept(home + "/kept.txt");
        ASSERT_TRUE(kept.open(QIODevice::WriteOnly));
        kept.write("kept");
    }
    QFile::link(home + "/kept.txt", mLogDir + "/linked___1.log");
    // Taken after the links and kept.txt are in place, so a later difference comes from the
    // messages.
    const QSet<QString> before = FilesUnder(home);
    StartCollector();

    auto start = [](const QString& path) { return VexaLogCfgMsg::StartBytes(6, "Intruder", path, 3); };
    QByteArray noTerminator = start(mLogDir + "/unterminated___1.log");
    // The name field is bytes 8 to 135. Filling all 128 leaves no zero byte to end the name.
    noTerminator.replace(8, 128, QByteArray(128, 'n'));
    // The cut message of 120 bytes is shorter than the 136 bytes before the path, and the last one
    // has an id but no command.
    const QByteArray refused[] = {
        start(home + "/outside___1.log"),
        start(mLogDir + "/../outside___1.log"),
        start(mLogDir + "/sub/nested___1.log"),
        start(mLogDir + "/sub"),
        start(mLogDir + "/plain.log"),
        start(mLogDir + "/dangling___1.log"),
        start(mLogDir + "/linked___1.log"),
        noTerminator,
        start(mLogDir + "/short___1.log").left(120),
        QByteArray("\x06", 1),
    };
    for (const QByteArray& msg : refused)
        SendConfig(msg);

    // A valid start from another sender than 127.0.0.1 is dropped as well.
    QUdpSocket stranger;
    ASSERT_TRUE(stranger.bind(QHostAddress("127.0.0.2"), 0));
    const QByteArray foreign = start(mLogDir + "/foreign___1.log");
    ASSERT_EQ(stranger.writeDatagram(foreign, VexaLogger::LoggingHost, VexaLogger::ConfigPort), foreign.size());

    // Datagrams are served in order: once this one is served, so were the others.
    SendConfig(start(mLogDir + "/good___1.log"));
    // Each message uses id 6, so a wrongly accepted one would also have taken the id and kept
    // good___1.log from being created.
    ASSERT_TRUE(WaitClients(1));
    EXPECT_EQ(FilesUnder(home), before + QSet<QString>{"Corvane/logFiles/good___1.log"});
    // Unchanged bytes show that the link to this file was not written through either.
    EXPECT_EQ(ReadAll(home + "/kept.txt"), "kept");
}

TEST_F(VexaLogCollectorTest, ClientSessionEdgeCases)
{
    StartCollector();
    const QString path = mLogDir + "/Session___1.log";
    SendConfig(VexaLogCfgMsg::StartBytes(5, "Session", path, 4));
    ASSERT_TRUE(WaitClients(1));

    // A second start for an open id is ignored: its datagrams stay in the
    // first program's file.
    SendConfig(VexaLogCfgMsg::StartBytes(5, "Other", mLogDir + "/Other___2.log", 3));
    // The six bytes are "first" and its zero terminator.
    SendEntry(5, QByteArray("first", 6));
    QUdpSocket stranger;
    ASSERT_TRUE(stranger.bind(QHostAddress("127.0.0.2"), 0));
    stranger.writeDatagram(QByteArray("foreign", 8), VexaLogger::LoggingHost, VexaLogger::ClientPort(5));
    // Longer than the collector stores: 4096 of the 5000 bytes are expected in the file, followed
    // by a newline and no zero byte.
    SendEntry(5, QByteArray(5000, 'x'));
    // Entries that arrive within 500 ms of the close are still written.
    SendConfig(VexaLogCfgMsg::CloseBytes(5));
    SendEntry(5, QByteArray("after close", 12));
    ASSERT_TRUE(WaitClients(0));

    EXPECT_FALSE(QFileInfo::exists(mLogDir + "/Other___2.log"));
    const QString body = "first\\x00\n" + QString(4096, 'x') + "\nafter close\\x00\n";
    const QByteArray bytes = ReadAll(path);
    EXPECT_TRUE(FilePattern("Session - 9.9", "DEBUG", body).match(Latin1(bytes)).hasMatch())
        << bytes.toPercentEncoding(" |:[]/=-").constData();
}

// The main program closes the log of a program that died; the next program
// started in its slot may open its own before the close has been served.
TEST_F(VexaLogCollectorTest, AStartForAnIdWhoseCloseIsPendingGetsAFileOfItsOwn)
{
    StartCollector();
    const QString gone = mLogDir + "/Gone___1.log";
    const QString next = mLogDir + "/Next___2.log";
    SendConfig(VexaLogCfgMsg::StartBytes(6, "Gone", gone, 3));
    ASSERT_TRUE(WaitClients(1));
    // Sent before the close, so these words belong in the first file even though the id changes
    // hands right after.
    SendEntry(6, QByteArray("last words", 11));
    SendConfig(VexaLogCfgMsg::CloseBytes(6));
    SendConfig(VexaLogCfgMsg::StartBytes(6, "Next", next, 3));
    // The new file exists and the count is 1, not 2: a client whose close is pending no longer
    // counts once its id is taken over.
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return QFileInfo::exists(next) && mCollector->ClientCount() == 1; }, 10000))
        << "the start was ignored";
    SendEntry(6, QByteArray("first words", 12));
    // Past the close delay: the close of the program that went does not
    // take the new client with it.
    ASSERT_FALSE(TestUtil::WaitUntil([&] { return mCollector->ClientCount() != 1; }, 1500));
    // The wait above had to fail: the count stayed at 1 for 1500 ms, three times the close delay.
    // Only then is the new client closed.
    SendConfig(VexaLogCfgMsg::CloseBytes(6));
    ASSERT_TRUE(WaitClients(0));

    const QByteArray before = ReadAll(gone);
    EXPECT_TRUE(FilePattern("Gone - 9.9", "INFO", "last words\\x00\n").match(Latin1(before)).hasMatch())
        << before.toPercentEncoding(" |:[]/=-").constData();
    const QByteArray after = ReadAll(next);
    EXPECT_TRUE(FilePattern("Next - 9.9", "INFO", "first words\\x00\n").match(Latin1(after)).hasMatch())
        << after.toPercentEncoding(" |:[]/=-").constData();
}

TEST_F(VexaLogCollectorTest, ClientPortBindErrorReachesTheWindow)
{
    QUdpSocket holder;
    // Port 5070 is 5000 + 7 * 10, the port of client 7. It is held without sharing, so the
    // collector's bind must fail.
    ASSERT_TRUE(holder.bind(VexaLogger::LoggingHost, 5070, QAbstractSocket::DontShareAddress));
    StartCollector();
    QStringList messages;
    QObject receiver;
    // With receiver as the context object the lambda runs in this test's thread, so the list needs
    // no lock. The connection is made before the call below, so that no error is reported unheard.
    QObject::connect(mCollector.get(), &VexaLogger::BindMsgEncountered, &receiver,
                     [&](const QString& m) { messages << m; });
    mCollector->OnReadyToReceivePortErrors();

    SendConfig(VexaLogCfgMsg::StartBytes(7, "Blocked", mLogDir + "/Blocked___1.log", 3));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return !messages.isEmpty(); }, 10000));
    EXPECT_TRUE(messages[0].startsWith("Could not create socket 5070 - valuable logging information will not be saved."))
        << qPrintable(messages[0]);
    // A client whose port cannot be bound is not kept.
    EXPECT_EQ(mCollector->ClientCount(), 0);
}

TEST_F(VexaLogCollectorTest, ConfigurationPortTakenEndsTheThread)
{
    QUdpSocket holder;
    ASSERT_TRUE(holder.bind(VexaLogger::LoggingHost, VexaLogger::ConfigPort, QAbstractSocket::DontShareAddress));
    // A local collector is used because StartCollector asserts that the thread is running, which
    // need not hold here.
    VexaLogger collector(QStringLiteral("9.9"), nullptr, 5000);
    collector.Start();
    // Nothing tells the thread to stop, so a successful wait means that it ended by itself.
    EXPECT_TRUE(collector.wait(5000));
    EXPECT_FALSE(collector.isRunning());
    EXPECT_EQ(collector.ClientCount(), 0);
}

TEST_F(VexaLogCollectorTest, StartLogSizeLimit)
{
    // A plain listener takes the collector's place on the port, so the datagrams can be compared
    // byte for byte.
    LogListener config;
    ASSERT_TRUE(config.Bind(VexaLogger::ConfigPort));
    const QString stem = mLogDir + "/";
    // The ending "___1.log" has 8 characters, so the path comes to exactly 888. With the 136 bytes
    // before it the message is 1024 bytes, the largest allowed.
    const QString fits = stem + QString(888 - stem.size() - 8, 'p') + "___1.log";
    ASSERT_EQ(fits.size(), 888);

    VexaLogger::StartLog(9, "Sized", fits, VexaLogger::LOG_WARNING);
    EXPECT_EQ(VexaLogger::Threshold(), VexaLogger::LOG_WARNING);
    VexaLogger::StartLog(9, "Sized", fits + "p", VexaLogger::LOG_DEBUG);
    EXPECT_EQ(VexaLogger::Threshold(), VexaLogger::LOG_WARNING) << "a refused start leaves the threshold";
    VexaLogger::CloseLog(9);
    // The close is sent last, so when it has arrived the earlier messages have too. Two datagrams
    // then mean that the start with 889 characters was not sent.
    ASSERT_TRUE(config.WaitFor(QByteArray("\x09\x01", 2)));
    ASSERT_EQ(config.Got().size(), 2);
    EXPECT_EQ(config.Got()[0].size(), 1024);
    EXPECT_EQ(config.Got()[0], VexaLogCfgMsg::StartBytes(9, "Sized", fits, VexaLogger::LOG_WARNING));
    // The threshold is shared by the whole process, and this fixture does not restore it.
    VexaLogger::SetThreshold(VexaLogger::LOG_INFO);
}
