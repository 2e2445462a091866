/*
 * Checks the logger without a running collector: the text of an entry, the datagrams that a log
 * call sends, the configuration messages, and the client files with their joining. Listeners on
 * free ports take the collector's place, and the base client port is moved so that entries reach
 * them. Threshold, base port and start times are shared by the process, so the fixture puts them
 * back after each test. Counts of datagrams are checked after waiting for the last one sent, which
 * shows that nothing extra came before it.
 */
#include "LogTestSupport.h"
#include "VexaGlobals.h"
#include "VexaLogCfgMsg.h"
#include "VexaLogger.h"

#include <QDateTime>
#include <QFile>
#include <QtEndian>
#include <gtest/gtest.h>

#include <functional>

namespace {

// Given to Parse as the one permitted folder; the messages below name paths inside it, beside it
// and above it.
const char* const kLogDir = "/home/u/Corvane/logFiles";

// Each test starts as the main program with a fresh home folder, the default
// threshold and its own base client port.
class VexaLoggerTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitAppGlobals(0, 0);
        // Saved because most tests that send entries point the base port at their own listener.
        mBase = VexaLogger::mBaseClientPort;
    }
    void TearDown() override
    {
        // SetThreshold logs an entry of its own, so it is called only if the level changed, and
        // before the base port goes back, so that this entry still goes to the test's port.
        if (VexaLogger::Threshold() != VexaLogger::LOG_INFO)
            VexaLogger::SetThreshold(VexaLogger::LOG_INFO);
        VexaLogger::mBaseClientPort = mBase;
        InitAppGlobals(0, 0);
    }
    QString Entry(const QByteArray& datagram)
    {
        // An entry's datagram must hold one zero byte, at its very end. It is removed so that the
        // patterns see only the text.
        EXPECT_TRUE(datagram.endsWith('\0'));
        EXPECT_EQ(datagram.count('\0'), 1);
        return QString::fromLatin1(datagram.left(datagram.size() - 1));
    }
    static QByteArray ReadAll(const QString& path)
    {
        QFile f(path);
        // A missing file gives a marker text, so it cannot pass for an empty one.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    static void Write(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        // WriteOnly alone truncates, so an existing file is replaced, not extended.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }

    TempHome mHome;
    quint16 mBase = 0;
};

} // namespace

TEST_F(VexaLoggerTest, LevelLabelsAndClientPorts)
{
    struct Case { int level; const char* label; const char* padded; };
    // Levels outside 0 to 4 fall back to CORE, which includes the developer level 5. Padded labels
    // are right-aligned in eight places, such as three blanks before ERROR.
    const Case cases[] = {
        {0, "CORE", "    CORE"},   {1, "ERROR", "   ERROR"}, {2, "WARNING", " WARNING"},
        {3, "INFO", "    INFO"},   {4, "DEBUG", "   DEBUG"}, {5, "CORE", "    CORE"},
        {-1, "CORE", "    CORE"},  {99, "CORE", "    CORE"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(VexaLogger::LogLevelStr(c.level, false), QString::fromLatin1(c.label)) << c.level;
        EXPECT_EQ(VexaLogger::LogLevelStr(c.level, true), QString::fromLatin1(c.padded)) << c.level;
    }
    // The port is the base plus ten times the id, and the second argument has no effect: id 7
    // gives 5000 + 70 = 5070 with 123, id 255 gives 7550 with -4.
    VexaLogger::mBaseClientPort = 5000;
    EXPECT_EQ(VexaLogger::ClientPort(0, 0), 5000);
    EXPECT_EQ(VexaLogger::ClientPort(7, 123), 5070);
    EXPECT_EQ(VexaLogger::ClientPort(255, -4), 7550);
    VexaLogger::mBaseClientPort = 65000;
    // The sum 67550 does not fit 16 bits and wraps to 67550 - 65536 = 2014.
    EXPECT_EQ(VexaLogger::ClientPort(255, 0), quint16(65000 + 2550));
}

TEST_F(VexaLoggerTest, UserLevelsAreTheSixThresholdsWithTheirLabels)
{
    const QList<QVariant> levels = VexaLogger::UserLogLevelsQVariant();
    const QStringList labels = VexaLogger::UserLogLevelLabels();
    EXPECT_EQ(labels, (QStringList{"Core", "Errors", "Warnings", "Info", "Debug", "Dev"}));
    ASSERT_EQ(levels.size(), labels.size());
    // Each level's value equals its position, so a position in the label list can serve as the
    // level.
    for (int i = 0; i < levels.size(); ++i) {
        EXPECT_EQ(levels[i].userType(), QMetaType::Int) << i;
        EXPECT_EQ(levels[i].toInt(), i);
    }
    EXPECT_EQ(levels.last().toInt(), int(VexaLogger::LOG_DEV));
}

TEST_F(VexaLoggerTest, EntryFormat)
{
    const QString where = QStringLiteral("void VexaServer::Update()");
    struct Case { const char* name; std::function<QString()> make; QRegularExpression pattern; };
    // The rows cover what could change a message on its way: "%1" and "%2" must stay as they are
    // and not be filled in as place markers, a zero character ends the text, and a character
    // outside Latin-1 becomes one question mark while the micro sign survives. A last argument of
    // 7 adds the prefix that names the application.
    const Case cases[] = {
        {"ordinary", [&] { return VexaLogger::LogEntry(3, "started 100%1 %2", where, 0); },
         EntryPattern("    INFO", where, "started 100%1 %2")},
        {"dev level is labelled CORE", [&] { return VexaLogger::LogEntry(5, "x", where, 0); },
         EntryPattern("    CORE", where, "x")},
        {"cut at a zero character", [&] { return VexaLogger::LogEntry(1, QString("abc") + QChar(0) + "def", where, 0); },
         EntryPattern("   ERROR", where, "abc")},
        {"outside Latin-1 becomes ?", [&] { return VexaLogger::LogEntry(2, QString::fromUtf8("5 \xc2\xb5V \xe2\x82\xac"), where, 0); },
         EntryPattern(" WARNING", where, QString::fromUtf8("5 \xc2\xb5V ?"))},
        {"application form", [&] { return VexaLogger::LogEntry(4, "m", where, 7); },
         EntryPattern("   DEBUG", where, "m", "### App\\[7\\]@[0-9]+ LogMsg ### ")},
    };
    for (const Case& c : cases) {
        const QString entry = c.make();
        EXPECT_TRUE(c.pattern.match(entry).hasMatch()) << c.name << ": " << qPrintable(entry);
    }

    // An elapsed time of more than 8 digits is not cut.
    gStartUTC = QDateTime::currentMSecsSinceEpoch() - 1234567890123LL;
    // The start lies 1234567890123 ms back, a number of 13 digits, so the usual eight places are
    // exceeded. TearDown sets the start time again.
    const QString entry = VexaLogger::LogEntry(3, "late", where, 0);
    // Only the leading digits are compared, because the last ones move on while the test runs.
    EXPECT_TRUE(entry.startsWith("| 123456789")) << qPrintable(entry);
    EXPECT_TRUE(entry.contains(QRegularExpression("^\\| [0-9]{13}ms     INFO:")));
}

TEST_F(VexaLoggerTest, LogCallSendsOneDatagramPerEntry)
{
    LogListener listener;
    ASSERT_TRUE(listener.Bind());
    VexaLogger::mBaseClientPort = listener.Port(); // client 0's port

    VexaLogger::LogInfo("first %1", "void A::B()");
    VexaLogger::LogDebug("hidden debug", "void A::B()");
    VexaLogger::LogDev("hidden dev", "void A::B()");
    VexaLogger::LogError("last", "void A::C(int)");
    ASSERT_TRUE(listener.WaitFor("last"));
    // Four calls but two datagrams: at the INFO threshold the DEBUG and developer entries are not
    // sent at all. "last" was sent after them, so they would have been here by now.
    ASSERT_EQ(listener.Got().size(), 2);
    EXPECT_TRUE(EntryPattern("    INFO", "void A::B()", "first %1").match(Entry(listener.Got()[0])).hasMatch())
        << listener.Got()[0].constData();
    EXPECT_TRUE(EntryPattern("   ERROR", "void A::C(int)", "last").match(Entry(listener.Got()[1])).hasMatch());

    // Raising the threshold announces itself at CORE level and lets DEBUG
    // through, but not the developer level.
    VexaLogger::SetThreshold(VexaLogger::LOG_DEBUG);
    EXPECT_EQ(VexaLogger::Threshold(), 4);
    VexaLogger::LogDev("hidden dev", "void A::B()");
    VexaLogger::LogDebug("shown debug", "void A::B()");
    ASSERT_TRUE(listener.WaitFor("shown debug"));
    // Two earlier entries, the announcement of the new level and the DEBUG entry make four; the
    // developer entry is still held back.
    ASSERT_EQ(listener.Got().size(), 4);
    EXPECT_TRUE(EntryPattern("    CORE", "static void VexaLogger::SetThreshold(VexaLogger::LogLevel)",
                             "Entity[0] changing log level from[INFO] to[DEBUG]")
                    .match(Entry(listener.Got()[2]))
                    .hasMatch())
        << listener.Got()[2].constData();
    EXPECT_TRUE(Entry(listener.Got()[3]).contains("   DEBUG:"));
}

TEST_F(VexaLoggerTest, CopyToMainLogSendsAPrefixedSecondEntry)
{
    // The main program's port B and application 3's port B + 30.
    std::unique_ptr<LogListener> mainPtr, appPtr;
    // The system picks the first port, and the one 30 above it may be taken or lie beyond 65535. A
    // new pair is tried up to 20 times, and appPtr is set only when both are bound.
    for (int i = 0; i < 20 && !appPtr; ++i) {
        mainPtr.reset(new LogListener);
        auto candidate = std::make_unique<LogListener>();
        if (mainPtr->Bind() && mainPtr->Port() <= 65535 - 30 && candidate->Bind(mainPtr->Port() + 30))
            appPtr = std::move(candidate);
    }
    ASSERT_TRUE(appPtr);
    LogListener& main = *mainPtr;
    LogListener& app = *appPtr;
    VexaLogger::mBaseClientPort = main.Port();
    // The main program's start is put 200 seconds before the application's, so the entry's elapsed
    // time tells which of the two it was measured from.
    InitAppGlobals(3, QDateTime::currentMSecsSinceEpoch() - 200000);

    VexaLogger::LogWarning("copied", "void App::Run()", true);
    ASSERT_TRUE(app.WaitFor("copied"));
    ASSERT_TRUE(main.WaitFor("copied"));
    ASSERT_EQ(app.Got().size(), 1);
    ASSERT_EQ(main.Got().size(), 1);
    EXPECT_TRUE(EntryPattern(" WARNING", "void App::Run()", "copied").match(Entry(app.Got()[0])).hasMatch());
    // The copy goes to client 0's port with the same level, place and text, and differs in the
    // prefix that carries the application's id.
    const QString copy = Entry(main.Got()[0]);
    EXPECT_TRUE(EntryPattern(" WARNING", "void App::Run()", "copied", "### App\\[3\\]@[0-9]+ LogMsg ### ")
                    .match(copy)
                    .hasMatch())
        << qPrintable(copy);
    // Timed from the main program's start, not the application's.
    EXPECT_GE(copy.mid(2, 8).trimmed().toLongLong(), 200000);

    // Client 0 with the copy flag sends one datagram only.
    VexaLogger::Log(0, VexaLogger::LOG_INFO, "once", "void Main::Run()", true);
    ASSERT_TRUE(main.WaitFor("once"));
    // One copy from application 3 and this entry make two; a copy of client 0's own entry would be
    // a third.
    EXPECT_EQ(main.Got().size(), 2);
    // Reads whatever may still be waiting on the application's port, so that the count below is
    // not taken too early.
    app.Drain();
    EXPECT_EQ(app.Got().size(), 1);
}

TEST_F(VexaLoggerTest, WaitTHErrorsGoToTheLog)
{
    LogListener listener;
    ASSERT_TRUE(listener.Bind());
    VexaLogger::mBaseClientPort = listener.Port();
    // The thread waits for itself, which could never succeed, so WaitTH must refuse and log an
    // error instead of using up its 3000 ms.
    std::unique_ptr<QThread> t(QThread::create([] { WaitTH(QThread::currentThread(), false, 3000); }));
    t->start();
    ASSERT_TRUE(t->wait(5000));
    ASSERT_TRUE(listener.WaitFor("from within the thread"));
    // The false passed to WaitTH appears as [STOP] in the text, and the thread is named by its
    // address as ThreadToStr writes it.
    EXPECT_TRUE(EntryPattern("   ERROR", "bool WaitTH(QThread *, bool, qint64)",
                             QStringLiteral("Cannot wait for Thread[%1] to [STOP] from within the thread")
                                 .arg(ThreadToStr(t.get())))
                    .match(Entry(listener.Got().last()))
                    .hasMatch());
}

TEST_F(VexaLoggerTest, RegistersLogLevelMetaType)
{
    RegisterVexaMetatypes();
    // The second call checks that registering again does no harm.
    RegisterVexaMetatypes();
    EXPECT_NE(QMetaType::type("VexaLogger::LogLevel"), int(QMetaType::UnknownType));
    EXPECT_NE(QMetaType::type("UIntList"), int(QMetaType::UnknownType));
}

TEST_F(VexaLoggerTest, StartMessageLayout)
{
    // The folder, a slash, the filler and the 10 characters of "___123.log" add up to 888, the
    // longest path that fits a message of 1024 bytes.
    const QString path = QString(kLogDir) + "/" + QString(888 - int(strlen(kLogDir)) - 1 - 10, 'p') + "___123.log";
    ASSERT_EQ(path.size(), 888);
    const QByteArray msg = VexaLogCfgMsg::StartBytes(7, QString(200, 'n'), path, 4);
    ASSERT_EQ(msg.size(), 1024);
    const uchar* p = reinterpret_cast<const uchar*>(msg.constData());
    // The layout is fixed by byte offsets: id at 0, command at 1, total length at 2 in four bytes,
    // level at 6 in two bytes, name at 8 in 128 bytes, path from 136 to the end. Numbers are
    // little-endian on every machine.
    EXPECT_EQ(p[0], 7);
    EXPECT_EQ(p[1], 0);
    EXPECT_EQ(qFromLittleEndian<quint32>(p + 2), 1024u);
    EXPECT_EQ(qFromLittleEndian<quint16>(p + 6), 4);
    // A name longer than 127 characters is cut to keep its terminator.
    EXPECT_EQ(msg.mid(8, 128), QByteArray(127, 'n') + '\0');
    // The path has no terminator; its end follows from the message's length.
    EXPECT_EQ(msg.mid(136), path.toLatin1());

    VexaLogCfgMsg parsed;
    QString why;
    // Parsing the built message must give back the same values, except for the name, which stays
    // cut to 127 characters.
    ASSERT_TRUE(VexaLogCfgMsg::Parse(msg.constData(), msg.size(), kLogDir, &parsed, &why)) << qPrintable(why);
    EXPECT_EQ(parsed.clientId, 7);
    EXPECT_EQ(parsed.command, VexaLogCfgMsg::CMD_START);
    EXPECT_EQ(parsed.level, 4);
    EXPECT_EQ(parsed.name, QString(127, 'n'));
    EXPECT_EQ(parsed.path, path);

    // A close needs no more than the id and the command 1.
    EXPECT_EQ(VexaLogCfgMsg::CloseBytes(9), QByteArray("\x09\x01", 2));
}

TEST_F(VexaLoggerTest, ConfigurationMessagesAreCheckedBeforeUse)
{
    const QString dir = kLogDir;
    auto start = [](const QString& path) { return VexaLogCfgMsg::StartBytes(2, "Unitmosaic", path, 3); };
    // Overwrites the length field and leaves the datagram as it is, so the two disagree. Parse
    // must refuse a length that is too large and one that is too small.
    auto withLength = [&](quint32 length) {
        QByteArray m = start(dir + "/Unitmosaic___1.log");
        qToLittleEndian<quint32>(length, reinterpret_cast<uchar*>(m.data()) + 2);
        return m;
    };
    QByteArray noTerminator = start(dir + "/Unitmosaic___1.log");
    noTerminator.replace(8, 128, QByteArray(128, 'x'));
    QByteArray zeroInPath = start(dir + "/Unitmosaic___1.log");
    // The sixth byte from the end is the last underscore of "___1.log", so the zero byte falls
    // inside the path.
    zeroInPath[int(zeroInPath.size()) - 6] = '\0';
    // 890 characters are more than the 888 left for the whole path, even before the folder is
    // added.
    const QByteArray longName = QByteArray(890, 'a');

    struct Case { const char* name; QByteArray msg; bool accepted; };
    // The accepted rows show the three commands in their shortest valid forms or with an ordinary
    // path. The refused ones fall into two groups: messages whose size, length field or terminator
    // is wrong, and paths that are not a name, three underscores, digits and ".log" directly in
    // the log folder. The row of 135 bytes is one short of a start's fixed part.
    const Case cases[] = {
        {"valid start", start(dir + "/Unitmosaic___1700000000000.log"), true},
        {"close", VexaLogCfgMsg::CloseBytes(2), true},
        {"level change", QByteArray("\x02\x02\x04", 3), true},
        {"empty", QByteArray(), false},
        {"one byte", QByteArray("\x02", 1), false},
        {"start shorter than its fixed part", QByteArray(135, '\0'), false},
        {"level change without level", QByteArray("\x02\x02", 2), false},
        {"unknown command", QByteArray("\x02\x07", 2), false},
        {"length field beyond the datagram", withLength(2000), false},
        {"length field inside the datagram", withLength(140), false},
        {"length field below the fixed part", withLength(10), false},
        {"name without terminator", noTerminator, false},
        {"zero byte in path", zeroInPath, false},
        {"longer than 1024 bytes", start(dir + "/" + longName + "___1.log"), false},
        {"other folder", start("/tmp/Unitmosaic___1.log"), false},
        {"folder prefix only", start(dir + "X/Unitmosaic___1.log"), false},
        {"parent traversal", start(dir + "/../../.bashrc___1.log"), false},
        {"traversal after the folder", start(dir + "/../logFiles/Unitmosaic___1.log"), false},
        {"sub-folder", start(dir + "/sub/Unitmosaic___1.log"), false},
        {"doubled separator", start(dir + "//Unitmosaic___1.log"), false},
        {"relative", start("Unitmosaic___1.log"), false},
        {"the folder itself", start(dir), false},
        {"not a temporary log", start(dir + "/Unitmosaic.log"), false},
        {"letters for the time", start(dir + "/Unitmosaic___12a.log"), false},
        {"no name", start(dir + "/___1.log"), false},
        {"dots in the name", start(dir + "/..___1.log"), false},
        {"other extension", start(dir + "/Unitmosaic___1.log.sh"), false},
        {"trailing newline", start(dir + "/Unitmosaic___1.log\n"), false},
        {"backslash", start(dir + "/a\\b___1.log"), false},
    };
    for (const Case& c : cases) {
        VexaLogCfgMsg msg;
        QString why;
        EXPECT_EQ(VexaLogCfgMsg::Parse(c.msg.constData(), c.msg.size(), dir, &msg, &why), c.accepted)
            << c.name << ": " << qPrintable(why);
        // A reason is given exactly when a message is refused, so a caller can report it.
        EXPECT_EQ(why.isEmpty(), c.accepted) << c.name;
    }
}

TEST_F(VexaLoggerTest, ClientFileHeaderAndTrailer)
{
    const QString dir = VexaLogger::LogDirPath(true);
    ASSERT_EQ(dir, mHome.Path() + "/Corvane/logFiles");
    ASSERT_TRUE(QFileInfo(dir).isDir());
    // Moving the main start back 5000 ms makes the header's CorvaneTime at least 5000. The pattern
    // takes 5000 to 5099, which leaves 100 ms for opening the file.
    gCorvaneStartUTC -= 5000;
    const QString path = dir + "/Unitmosaic___42.log";

    QFile* file = VexaLogger::OpenClientFile(path, "Unitmosaic - 1.2", 4);
    ASSERT_NE(file, nullptr);
    // The length 9 is given because the entry holds a zero byte: seven characters, the zero and
    // the newline. Without it the write would stop after "entry".
    file->write("| entry\0\n", 9);
    VexaLogger::CloseLog(file, "Unitmosaic - 1.2");

    const QString banner = "\\|={97}\r\n";
    const QString stamp = "[0-9]{4}/[0-9]{2}/[0-9]{2}-[0-9]{2}:[0-9]{2}:[0-9]{2}";
    const QRegularExpression expected(
        "\\A" + banner + "\\| Program:\\[Unitmosaic - 1\\.2\\] Time:\\[" + stamp + "\\] Opened\r\n\\|\r\n"
        "\\|   CorvaneTime\\[50[0-9]{2}\\] LogLevel\\[DEBUG\\]\n\\| entry\\x00\n"
        "\\|\r\n\\|\r\n\\| Program:\\[Unitmosaic - 1\\.2\\] Time:\\[" + stamp + "\\] - Closed\r\n" + banner + "\\z");
    // Read after CloseLog, when the trailer has been written too.
    const QByteArray bytes = ReadAll(path);
    EXPECT_TRUE(expected.match(QString::fromLatin1(bytes.constData(), bytes.size())).hasMatch())
        << bytes.toPercentEncoding(" |:[]/=-").constData();
}

TEST_F(VexaLoggerTest, ClientFileIsNeverWrittenThroughAnExistingName)
{
    const QString dir = VexaLogger::LogDirPath(true);
    // An existing file keeps its bytes.
    const QString existing = dir + "/Unitmosaic___1.log";
    // Opening has to create the file itself; a name that is already there gives a null pointer,
    // not a truncated or extended file.
    Write(existing, "old");
    EXPECT_EQ(VexaLogger::OpenClientFile(existing, "x", 3), nullptr);
    EXPECT_EQ(ReadAll(existing), "old");

    // A link put in the file's place is not followed, dangling or not.
    const QString outside = mHome.Path() + "/outside.txt";
    // Nothing exists under this name, so a check that the link's target exists would report the
    // log's name as free, and creating the file through the link would make created.txt.
    const QString dangling = mHome.Path() + "/created.txt";
    Write(outside, "keep");
    ASSERT_TRUE(QFile::link(outside, dir + "/Unitmosaic___2.log"));
    ASSERT_TRUE(QFile::link(dangling, dir + "/Unitmosaic___3.log"));
    EXPECT_EQ(VexaLogger::OpenClientFile(dir + "/Unitmosaic___2.log", "x", 3), nullptr);
    EXPECT_EQ(VexaLogger::OpenClientFile(dir + "/Unitmosaic___3.log", "x", 3), nullptr);
    EXPECT_EQ(ReadAll(outside), "keep");
    // Its absence shows that the dangling link was not followed, beyond the null result above.
    EXPECT_FALSE(QFileInfo::exists(dangling));

    // A folder that does not exist.
    EXPECT_EQ(VexaLogger::OpenClientFile(dir + "/none/Unitmosaic___4.log", "x", 3), nullptr);
}

TEST_F(VexaLoggerTest, CatLogFilesJoinsFinishedRuns)
{
    EXPECT_FALSE(VexaLogger::CatLogFiles(gStartUTC, true)) << "no log folder";
    // Joining without a log folder fails and does not create one.
    EXPECT_FALSE(QFileInfo::exists(mHome.Path() + "/Corvane"));

    const QString dir = VexaLogger::LogDirPath(true);
    const QString run = QString::number(gStartUTC);
    // Written out of order, so the joined log shows that runs are ordered by the time in their
    // names and not by when they were written.
    Write(dir + "/Unitmosaic___200.log", "second");
    Write(dir + "/Unitmosaic___100.log", "first");
    // An empty run adds neither text nor the two newlines after it, but it is removed like the
    // others.
    Write(dir + "/Unitmosaic___150.log", "");
    Write(dir + "/Unitmosaic.log", "earlier\n\n");
    Write(dir + "/Corvane___100.log", "earlier run");
    // For the Corvane log only the run with the given start time is joined; the run with time 100
    // stays a file of its own.
    Write(dir + "/Corvane___" + run + ".log", "this run");
    Write(dir + "/CorvaneCrash___100.log", "crash");
    Write(dir + "/notes.log", "other");

    ASSERT_TRUE(VexaLogger::CatLogFiles(gStartUTC, true));
    // The existing log is extended and not replaced: its old text comes first, then runs 100 and
    // 200, each followed by two newlines.
    EXPECT_EQ(ReadAll(dir + "/Unitmosaic.log"), "earlier\n\nfirst\n\nsecond\n\n");
    EXPECT_EQ(ReadAll(dir + "/Corvane.log"), "this run\n\n");
    EXPECT_EQ(ReadAll(dir + "/Corvane___100.log"), "earlier run");
    // A crash log also ends in three underscores and a number, yet it is neither joined nor
    // removed.
    EXPECT_EQ(ReadAll(dir + "/CorvaneCrash___100.log"), "crash");
    EXPECT_EQ(ReadAll(dir + "/notes.log"), "other");
    for (const char* gone : {"/Unitmosaic___100.log", "/Unitmosaic___150.log", "/Unitmosaic___200.log"})
        EXPECT_FALSE(QFileInfo::exists(dir + gone)) << gone;
    EXPECT_FALSE(QFileInfo::exists(dir + "/Corvane___" + run + ".log"));

    // Without deleting, the temporary logs stay.
    Write(dir + "/Impedance___300.log", "kept");
    ASSERT_TRUE(VexaLogger::CatLogFiles(0, false));
    EXPECT_EQ(ReadAll(dir + "/Impedance.log"), "kept\n\n");
    // The run's text is now in both files, so the joined log was made by copying and the source
    // left alone.
    EXPECT_EQ(ReadAll(dir + "/Impedance___300.log"), "kept");
}
