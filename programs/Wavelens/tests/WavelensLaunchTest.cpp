// The program as the main program's core runs it: the simulator's full
// model discovered by a cache server and the core started in this process,
// the core's applications folder a temporary one holding the Wave Lens and
// Unit Mosaic bundles, which the core finds by name. Start-up arguments or a
// channel that cannot be shown end Wave Lens with 1; from Unit Mosaic,
// Return on a view whose preview is published opens the real Wave Lens on
// that channel, titled with its label. The window in process on that
// core's server follows the focus that the main program's views ask for,
// and goes on drawing while its warning is open.
#include "ChannelCombo.h"
#include "ContinuousSignalView.h"
#include "CorvaneAppDescriptions.h"
#include "CorvaneAppMessages.h"
#include "CorvaneAppRecord.h"
#include "CorvaneCore.h"
#include "CorvaneCoreHarness.h"
#include "CorvaneFocusRecord.h"
#include "CorvaneScriptedPrompt.h"
#include "EventSignalView.h"
#include "LaunchingCore.h"
#include "LogCapture.h"
#include "SimulatorProcess.h"
#include "TestUtil.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaMasterCatalog.h"
#include "VexaServer.h"
#include "VexaSignalMetadata.h"
#include "VexaSignalSet.h"
#include "SpikeViewerChannel.h"
#include "Wavelens.h"
#include "WindowDriver.h"
#include "ui_Wavelens.h"

#include <QDir>
#include <QRegularExpression>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

constexpr int kStartMs = 90000;  // sanitized viewers start slowly under load
constexpr quint32 kPreviewOffset = 32;  // a channel's preview stream follows its spike stream by 32

// Processor 1's first processing module: channel n's "Spike" stream.
quint32 Spike(int n)
{
    return 1u << 24 | 2u << 16 | (3u + quint32(n)) << 8;
}

// The server's update timer lives on the thread that made it, this one, as
// in the main program, whose GUI thread no client attaches from. While a
// window's client made here waits for the server's heartbeat to move, and
// whenever the window's work holds this thread, a timer on a thread of its
// own asks the server for its updates on the core's thread.
class ServerTicker
{
public:
    explicit ServerTicker(VexaServer* server)
    {
        mTimer.setInterval(VexaServer::UpdateIntervalMsec);
        QObject::connect(&mTimer, &QTimer::timeout, server, [server] { server->Update(); });
        mTimer.moveToThread(&mThread);
        QObject::connect(&mThread, &QThread::started, &mTimer, qOverload<>(&QTimer::start));
        mThread.start();
    }
    ~ServerTicker()
    {
        QMetaObject::invokeMethod(&mTimer, &QTimer::stop, Qt::BlockingQueuedConnection);
        mThread.quit();
        mThread.wait();
    }

private:
    QThread mThread;
    QTimer mTimer;
};

class WavelensLaunch : public ::testing::Test, protected LaunchingCore<AppsCore>
{
protected:
    void SetUp() override
    {
        if (qEnvironmentVariableIsEmpty("DISPLAY"))
            GTEST_SKIP() << "needs an X display (scripts/test starts Xvfb)";
        PastQuietStart();
        ASSERT_TRUE(tmp.isValid());
        apps = tmp.filePath(QStringLiteral("apps/"));
        QDir().mkpath(apps);
        for (const char* name : {"Wavelens", "Unitmosaic"})
            ASSERT_TRUE(TestUtil::LinkAppBundle(apps, QString::fromLatin1(name))) << name;
        ASSERT_TRUE(sim.Start({"--model", "full", "--mode", "localhost"})) << sim.Out().All().toStdString();
        // A sanitizer's report ends a child with a status of its own, never
        // taken for the program's 1.
        SanitizeLaunchedPrograms(86);
        MakeCore(tmp.filePath(QStringLiteral("core.ini")), QStringLiteral("wavelenslaunch"), apps);
        ASSERT_NO_FATAL_FAILURE(StartCore());
        // The test's signals through the server's own cache, as the main
        // program's views have them.
        set = std::make_unique<VexaSignalSet>(server, VexaSignalSet::NoneSelected, QList<quint32>());
        set->Update(true);
    }
    void TearDown() override
    {
        set.reset();
        EndCore();
    }
    quint16 AppId(const QString& name)
    {
        for (quint16 id : core->AllocatedAppRecords())
            if (Info(id).name == name)
                return id;
        return 0;
    }
    void Launch(const QString& part, const QStringList& args)
    {
        QString name;
        QString bin;
        ASSERT_TRUE(core->FindAppByName(part, name, bin)) << part.toStdString();
        QMetaObject::invokeMethod(core, [this, name, bin, args] { core->HandleAppLaunchRequest(name, bin, args); },
                                  Qt::QueuedConnection);
    }
    // The process has ended (gone, or a zombie not yet collected).
    static bool Ended(qint64 pid)
    {
        const char state = TestUtil::ProcessState(pid);
        return !state || state == 'Z';
    }
    // A focus request as the main program's own views send it (app id 0).
    void Focus(quint32 signal, quint32 source)
    {
        QByteArray m(1024, 0);
        const quint8 head[12] = {24 / 4, 150, 0, 0, 0, 0, 0, 0, 150, 0, 0xFF, 0xFF};
        std::memcpy(m.data(), head, sizeof(head));
        const quint32 type = CorvaneAppMessages::FocusRequest;
        std::memcpy(m.data() + 12, &type, 4);
        const quint8 payload[8] = {quint8(signal >> 24), quint8(signal >> 16), quint8(signal >> 8), quint8(signal),
                                   quint8(source >> 24), quint8(source >> 16), quint8(source), quint8(source >> 8)};
        std::memcpy(m.data() + 16, payload, 8);
        QMetaObject::invokeMethod(
            core, [this, m]() mutable { core->HandleConfigAck(reinterpret_cast<VexaConfigPacket*>(m.data())); },
            Qt::QueuedConnection);
    }
    bool Publish(quint32 preview)
    {
        set->SetPublished(preview, true);
        return TestUtil::WaitUntil(
            [&] {
                set->Update(true);
                const VexaSignalMetadata* md = set->Signals().value(preview);
                return md && md->mPublished;
            },
            20000);
    }

    QTemporaryDir tmp;
    QString apps;
    TestUtil::SimulatorProcess sim;
    LogCapture log;
    std::unique_ptr<VexaSignalSet> set;
};

// Each run ends by itself with 1 and shows nothing: its channel comes from
// its arguments, as from Unit Mosaic, which has warned already. The test
// watches the process, then has the core close it (nothing left to do once
// its closed notice freed the slot); the record's deletion logs its exit
// code.
TEST_F(WavelensLaunch, ArgumentsOrAChannelItCannotShowEndItWith1)
{
    // Processor 1's first channel: its spike signal and its source.
    const VexaSignalMetadata* md = set->Signals().value(Spike(0));
    ASSERT_NE(md, nullptr);
    const QString signal = QStringLiteral("SIGNAL_GUID=%1").arg(Spike(0));
    const QString source = QStringLiteral("SOURCE_PROPERTY_GUID=%1").arg(md->mSourceGUID);
    struct Case
    {
        const char* name;
        QStringList args;
    };
    const QList<Case> cases = {
        {"signal alone", {signal}},
        {"source alone", {source}},
        {"hexadecimal source", {signal, QStringLiteral("SOURCE_PROPERTY_GUID=0x10")}},
        {"empty source", {signal, QStringLiteral("SOURCE_PROPERTY_GUID=")}},
        {"unpublished preview", {signal, source}},
    };
    for (const Case& c : cases) {
        log.Clear();
        Launch(QStringLiteral("Wave Lens"), c.args);
        quint16 id = 0;
        ASSERT_TRUE(TestUtil::WaitUntil(
            [&] {
                id = AppId(QStringLiteral("Wave Lens"));
                return id != 0 && Info(id).processID != 0;
            },
            kStartMs))
            << c.name << ": not started";
        EXPECT_EQ(Info(id).args.mid(0, c.args.size()), c.args) << c.name;
        const qint64 pid = Info(id).processID;
        TestUtil::WindowDriver driver(pid);
        ASSERT_TRUE(driver.Available()) << "xdotool";
        int windows = 0;
        ASSERT_TRUE(TestUtil::WaitUntil(
            [&] {
                windows = qMax(windows, driver.VisibleWindows());
                return Ended(pid);
            },
            kStartMs))
            << c.name << ": still running";
        EXPECT_EQ(windows, 0) << c.name;
        QMetaObject::invokeMethod(core, [this, id] { core->HandleAppCloseRequest(id); }, Qt::QueuedConnection);
        EXPECT_TRUE(log.Has(QStringLiteral("App[Wave Lens][%1] ended: exit code [1]").arg(id).toUtf8(), 30000))
            << c.name;
        ASSERT_TRUE(TestUtil::WaitUntil([&] { return AppId(QStringLiteral("Wave Lens")) == 0; }, 30000)) << c.name;
    }
}

// Started as from the applications page, on the full model's defaults (no
// spike preview published): the warning shows before the program ends, its
// slot is free at once, and Unit Mosaic started next in that slot logs into
// a file of its own.
TEST_F(WavelensLaunch, WithoutAChannelItWarnsBeforeItEndsAndLeavesItsLogSlot)
{
    // The main program's log collector on the programs' own ports (the
    // test's log goes nowhere meanwhile).
    const quint16 captureBase = VexaLogger::mBaseClientPort;
    auto collector = std::make_unique<VexaLogger>(QStringLiteral("9.9"), nullptr, 5000);
    collector->Start();
    ASSERT_TRUE(collector->isRunning());
    const QDir logs(VexaLogger::LogDirPath(true));
    auto logOf = [&](const char* program) {
        const QStringList files = logs.entryList({QLatin1String(program) + QStringLiteral("___*.log")}, QDir::Files);
        QFile f(logs.filePath(files.value(0)));
        if (files.size() != 1 || !f.open(QIODevice::ReadOnly))
            return QString();
        // Every entry ends in its zero byte: read past them.
        const QByteArray bytes = f.readAll();
        return QString::fromLatin1(bytes.constData(), bytes.size());
    };
    auto print = [](QString text) { return text.replace(QChar(0), QChar(' ')).toStdString(); };

    Launch(QStringLiteral("Wave Lens"), {});
    quint16 id = 0;
    ASSERT_TRUE(TestUtil::WaitUntil(
        [&] {
            id = AppId(QStringLiteral("Wave Lens"));
            return id != 0 && Info(id).processID != 0;
        },
        kStartMs));
    const qint64 pid = Info(id).processID;
    TestUtil::WindowDriver box(pid);
    ASSERT_TRUE(box.Available()) << "xdotool";
    ASSERT_TRUE(box.Find(QStringLiteral("^Wave Lens Warning$"), 1, kStartMs)) << "ended without a word";
    EXPECT_FALSE(Ended(pid));
    ASSERT_TRUE(box.KeyToWindow(QStringLiteral("Return")));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return Ended(pid); }, 30000)) << "still running after OK";
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return AppId(QStringLiteral("Wave Lens")) == 0; }, 5000))
        << "its slot stays taken";
    const QString lens = logOf("Wavelens");
    EXPECT_TRUE(lens.contains(QStringLiteral("| Program:[Wave Lens - 9.9] Time:"))) << print(lens);

    Launch(QStringLiteral("Unit Mosaic"), {});
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return AppId(QStringLiteral("Unit Mosaic")) != 0; }, kStartMs));
    const quint16 mosaic = AppId(QStringLiteral("Unit Mosaic"));
    EXPECT_EQ(mosaic, id) << "not started in the slot Wave Lens left";
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return Info(mosaic).heartbeatCount > 0; }, kStartMs)) << "no heartbeat";
    QString own;
    EXPECT_TRUE(TestUtil::WaitUntil(
        [&] { return (own = logOf("Unitmosaic")).contains(QStringLiteral("| Program:[Unit Mosaic - 9.9] Time:")); },
        10000))
        << "Unit Mosaic has no log file of its own";
    const QString after = logOf("Wavelens");
    EXPECT_FALSE(after.contains(QStringLiteral("Unit Mosaic")) || after.contains(QStringLiteral("Unitmosaic")))
        << print(after);
    EXPECT_TRUE(after.contains(QStringLiteral("| Program:[Wave Lens - 9.9] Time:"))) << print(after);
    EXPECT_TRUE(after.contains(QStringLiteral("] - Closed\r\n"))) << print(after);

    QMetaObject::invokeMethod(core, [this, mosaic] { core->HandleAppCloseRequest(mosaic); }, Qt::QueuedConnection);
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return AppId(QStringLiteral("Unit Mosaic")) == 0; }, 30000));
    collector.reset();
    VexaLogger::mBaseClientPort = captureBase;
}

TEST_F(WavelensLaunch, ReturnOnAUnitMosaicViewOpensWaveLensOnItsChannel)
{
    Launch(QStringLiteral("Unit Mosaic"), {});
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return AppId(QStringLiteral("Unit Mosaic")) != 0; }, kStartMs));
    const quint16 mosaic = AppId(QStringLiteral("Unit Mosaic"));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return Info(mosaic).heartbeatCount > 0; }, kStartMs)) << "no heartbeat";
    TestUtil::WindowDriver driver(Info(mosaic).processID);
    ASSERT_TRUE(driver.Available()) << "xdotool";
    ASSERT_TRUE(driver.Find(QStringLiteral("^Unit Mosaic$"), 200 * 200, kStartMs));
    const QRect g = driver.Geometry();
    // A view of the grid's left column, half way down.
    const QPoint at(g.width() / 40, g.height() / 2);

    CorvaneFocusRecord::Focus f;
    ASSERT_TRUE(CorvaneFocusRecord::Read(server->MasterCatalog(), &f));
    const quint32 before = f.counter;
    ASSERT_TRUE(driver.Click(at.x(), at.y()));
    ASSERT_TRUE(TestUtil::WaitUntil(
        [&] { return CorvaneFocusRecord::Read(server->MasterCatalog(), &f) && f.counter != before; }, 30000))
        << "no focus request";
    const quint32 spike = quint32(f.bytes[0]) << 24 | quint32(f.bytes[1]) << 16 | quint32(f.bytes[2]) << 8 | f.bytes[3];
    const VexaSignalMetadata* md = set->Signals().value(spike);
    ASSERT_NE(md, nullptr) << std::hex << spike;
    ASSERT_TRUE(Publish(spike + (kPreviewOffset << 8))) << "preview not published";
    const QString label = set->SourceLabel(md->mSourceGUID);

    ASSERT_TRUE(driver.KeyToWindow(QStringLiteral("Return")));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return AppId(QStringLiteral("Wave Lens")) != 0; }, 30000))
        << "no viewer launched";
    const quint16 lens = AppId(QStringLiteral("Wave Lens"));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return Info(lens).heartbeatCount > 0; }, kStartMs)) << "no heartbeat";
    TestUtil::WindowDriver lensDriver(Info(lens).processID);
    EXPECT_TRUE(lensDriver.Find(QStringLiteral("^%1$").arg(QRegularExpression::escape(
                                    QStringLiteral("Wave Lens - %1").arg(label))),
                                200 * 200, kStartMs))
        << label.toStdString();
}

// The window in process on the core's server, its client attached as the
// program's is.
TEST_F(WavelensLaunch, TrackFocusFollowsPublishedChannelsAndWarnsForOthers)
{
    for (int n : {0, 1})
        ASSERT_TRUE(Publish(Spike(n) + (kPreviewOffset << 8))) << n;
    const quint32 source0 = set->Signals().value(Spike(0))->mSourceGUID;
    const quint32 source1 = set->Signals().value(Spike(1))->mSourceGUID;
    const quint32 source2 = set->Signals().value(Spike(2))->mSourceGUID;
    CorvaneScriptedPrompt prompt;
    CorvaneScriptedPrompt::Scope scope(&prompt);
    ServerTicker ticker(server);
    const QStringList args = {QStringLiteral("/bin/Wavelens"), QStringLiteral("APP_ID=7"),
                              QStringLiteral("CORVANE_ID=150"), QStringLiteral("SHMEM_PREFIX=") + server->Prefix(),
                              QStringLiteral("SETTINGS_FILE=") + tmp.filePath(QStringLiteral("wavelens.ini")),
                              QStringLiteral("SIGNAL_GUID=%1").arg(Spike(0)),
                              QStringLiteral("SOURCE_PROPERTY_GUID=%1").arg(source0)};
    auto window = std::make_unique<Wavelens>(Wavelens::DisplayName, args.first(), args, 42);
    ASSERT_TRUE(window->mSignalsAvailable);
    auto shown = [&](quint32 source) { return window->SpkView() && window->SpkView()->Metadata()->mSourceGUID == source; };
    window->resize(900, 400);
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return shown(source0); }, 30000));

    // The core's focus record, as the main program's views set it.
    auto focused = [&](quint32 source) {
        return TestUtil::WaitUntil(
            [&] {
                CorvaneFocusRecord::Focus f;
                return CorvaneFocusRecord::Read(server->MasterCatalog(), &f) &&
                       (quint32(f.bytes[4]) << 24 | quint32(f.bytes[5]) << 16 | quint32(f.bytes[7]) << 8 |
                        f.bytes[6]) == source;
            },
            30000);
    };
    Focus(Spike(0), source0);
    ASSERT_TRUE(focused(source0));
    window->Form()->cbx_Track->setChecked(true);
    EXPECT_FALSE(window->Picker()->isEnabled());

    // Another published channel: shown at the next tick, the picker on it,
    // no warning.
    window->AnimateTimer()->stop();
    Focus(Spike(1), source1);
    ASSERT_TRUE(focused(source1));
    window->OnAnimate();
    EXPECT_TRUE(shown(source1));
    EXPECT_EQ(window->Picker()->SelectedChannel(), source1);
    EXPECT_EQ(prompt.Count(), 0);
    window->AnimateTimer()->start(Wavelens::AnimateIntervalMs);

    // No channel (another program cleared its focus), then an unpublished
    // one: the warning, again after each "OK" (an unanswered box), the
    // channel kept.
    for (const quint32 source : {0u, source2}) {
        const int before = prompt.Count();
        Focus(source == 0 ? 0 : Spike(2), source);
        ASSERT_TRUE(focused(source));
        ASSERT_TRUE(QTest::qWaitFor([&] { return prompt.Count() >= before + 2; }, 30000)) << source;
        EXPECT_EQ(prompt.Last().title, Wavelens::WarningTitle);
        EXPECT_EQ(prompt.Last().text, Wavelens::WarningText);
        // It says where the data is published.
        EXPECT_EQ(prompt.Last().informative, SpikeViewerChannel::WarningWhere());
        EXPECT_TRUE(shown(source1)) << source;
        EXPECT_EQ(window->Picker()->SelectedChannel(), source1) << source;
    }

    // While a warning is open the window goes on drawing: the trace reads
    // on through the box's own event loop.
    auto* trace = dynamic_cast<ContinuousSignalView*>(window->SpkFiltView());
    ASSERT_NE(trace, nullptr);
    bool drew = false;
    prompt.AnswerWith([&](QDialog*) {
        const qint64 read = trace->BinsRead();
        drew = QTest::qWaitFor([&] { return trace->BinsRead() > read; }, 10000);
        return 0;
    });
    ASSERT_TRUE(QTest::qWaitFor([&] { return prompt.Pending() == 0; }, 30000));
    EXPECT_TRUE(drew) << "nothing drawn while the warning was open";

    // "Ignore": no box at the ticks after it.
    prompt.Answer(1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window->ShowNoSpikeWarning(); }, 30000));
    const int asked = prompt.Count();
    QSignalSpy ticks(window->AnimateTimer(), &QTimer::timeout);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ticks.count() >= 10; }, 30000));
    EXPECT_EQ(prompt.Count(), asked) << "a warning after Ignore";
    EXPECT_TRUE(shown(source1));

    // Saved on close, honoured at the next start.
    window.reset();
    auto again = std::make_unique<Wavelens>(Wavelens::DisplayName, args.first(), args, 42);
    EXPECT_FALSE(again->ShowNoSpikeWarning());
}

} // namespace
