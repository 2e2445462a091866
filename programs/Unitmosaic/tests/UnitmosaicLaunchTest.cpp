// The program as the main program's core runs it: the simulator's small
// model discovered by a cache server and the core started in this process
// (the core's applications folder a temporary one holding the program's
// bundle and, as "Wave Lens", the test application), the program a child
// on the X display driven with xdotool. A click on a view makes the core's
// focus record name its signal, and a second click sends nothing; Return
// and a double-click on that view each make the core launch "Wave Lens" on
// that signal (its spike preview published); a close request ends the
// program with 0.
#include "CorvaneAppDescriptions.h"
#include "CorvaneAppRecord.h"
#include "CorvaneCore.h"
#include "CorvaneCoreHarness.h"
#include "CorvaneFocusRecord.h"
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
#include "WindowDriver.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdio>

#include <signal.h>

namespace {

constexpr int kStartMs = 60000;  // a sanitized viewer of 32 GL views starts slowly under load

// "Wave Lens": the test application under that name, whatever its arguments.
void MakeWaveLensBundle(const QString& apps)
{
    const QString entry = QStringLiteral("Wavelens.app");
    QDir().mkpath(CorvaneAppDescriptions::ResourcesDirPath(apps, entry));
    QFile d(CorvaneAppDescriptions::DescriptionFilePath(apps, entry));
    ASSERT_TRUE(d.open(QIODevice::WriteOnly));
    d.write("<corvane_app><category>Viewers</category><name>Wave Lens</name><description>D</description>"
            "<app_icon>i</app_icon><app_screenshot>s</app_screenshot><vendor>V</vendor><version>1</version>"
            "<bin_path>B</bin_path><res_path>R</res_path></corvane_app>");
    d.close();
    const QString exe = CorvaneAppDescriptions::ExecutablePath(apps, entry);
    QDir().mkpath(QFileInfo(exe).absolutePath());
    QFile x(exe);
    ASSERT_TRUE(x.open(QIODevice::WriteOnly));
    x.write("#!/bin/sh\nexec '" + TestUtil::TestAppPath(QStringLiteral("corvane_testapp")).toUtf8() + "' \"$@\"\n");
    x.close();
    x.setPermissions(x.permissions() | QFileDevice::ExeOwner);
}

class UnitmosaicLaunch : public ::testing::Test, protected LaunchingCore<AppsCore>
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
        ASSERT_TRUE(TestUtil::LinkAppBundle(apps, QStringLiteral("Unitmosaic")));
        MakeWaveLensBundle(apps);

        ASSERT_TRUE(sim.Start({"--model", "small", "--mode", "localhost"})) << sim.Out().All().toStdString();
        SanitizeLaunchedPrograms();
        MakeCore(tmp.filePath(QStringLiteral("core.ini")), QStringLiteral("unitmosaiclaunch"), apps);
        ASSERT_NO_FATAL_FAILURE(StartCore());
        // The single-channel viewer shows a channel whose spike preview is
        // published, and the program asks for it only then: every preview
        // on, as a user enables them in the main program.
        VexaSignalSet set(server, VexaSignalSet::NoneSelected, QList<quint32>());
        set.Update(true);
        QList<quint32> previews;
        for (const VexaSignalMetadata* md : set.Signals())
            if (md->mTypeLabel == QLatin1String("SpkPreview"))
                previews << md->mGUID;
        ASSERT_EQ(previews.size(), 32);
        for (quint32 preview : previews)
            set.SetPublished(preview, true);
        ASSERT_TRUE(TestUtil::WaitUntil(
            [&] {
                set.Update(true);
                for (quint32 preview : previews)
                    if (!set.Signals().value(preview) || !set.Signals().value(preview)->mPublished)
                        return false;
                return true;
            },
            20000))
            << "previews not published";
    }
    void TearDown() override { EndCore(); }
    // The app ids the core gave "Wave Lens" so far.
    QList<quint16> WaveLenses()
    {
        QList<quint16> ids;
        for (quint16 id : core->AllocatedAppRecords())
            if (Info(id).name == QLatin1String("Wave Lens"))
                ids << id;
        return ids;
    }
    CorvaneFocusRecord::Focus Focus()
    {
        CorvaneFocusRecord::Focus f;
        EXPECT_TRUE(CorvaneFocusRecord::Read(server->MasterCatalog(), &f));
        return f;
    }

    QTemporaryDir tmp;
    QString apps;
    TestUtil::SimulatorProcess sim;
    LogCapture log;
};

TEST_F(UnitmosaicLaunch, FocusAndViewerRequestsReachTheCore)
{
    QString bin;
    for (const QDomDocument& doc : core->RunnableApps())
        if (CorvaneAppDescriptions::ElementText(doc, QStringLiteral("name")) == QLatin1String("Unit Mosaic"))
            bin = CorvaneAppDescriptions::ElementText(doc, QStringLiteral("bin_path"));
    ASSERT_FALSE(bin.isEmpty()) << "not listed";
    QMetaObject::invokeMethod(core, [this, bin] { core->HandleAppLaunchRequest(QStringLiteral("Unit Mosaic"), bin, {}); },
                              Qt::QueuedConnection);
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return Info(1).heartbeatCount > 0; }, kStartMs)) << "no heartbeat";

    TestUtil::WindowDriver driver(Info(1).processID);
    ASSERT_TRUE(driver.Available()) << "xdotool";
    ASSERT_TRUE(driver.Find(QStringLiteral("^Unit Mosaic$"), 200 * 200, kStartMs));
    const QRect g = driver.Geometry();
    // The left column of the grid, half way down: a view whatever the
    // tool bar's height (the last row of 32 views in 6 x 6 is the short one).
    const QPoint at(g.width() / 12, g.height() / 2);

    // The grid fills on the window's tick, later on a loaded machine: a
    // click before the views are there focuses nothing, and the user
    // clicks again.
    const quint32 before = Focus().counter;
    bool focused = false;
    for (int attempt = 0; attempt < 5 && !focused; ++attempt) {
        ASSERT_TRUE(driver.Click(at.x(), at.y()));
        focused = TestUtil::WaitUntil([&] { return Focus().counter != before; }, 10000);
    }
    ASSERT_TRUE(focused) << "no focus request";
    const CorvaneFocusRecord::Focus f = Focus();
    const quint32 signal = quint32(f.bytes[0]) << 24 | quint32(f.bytes[1]) << 16 | quint32(f.bytes[2]) << 8 | f.bytes[3];
    const quint32 source = quint32(f.bytes[4]) << 24 | quint32(f.bytes[5]) << 16 | quint32(f.bytes[7]) << 8 | f.bytes[6];
    EXPECT_EQ(signal >> 16, 0x0102u) << "a spike signal of processor 1's processing module: " << std::hex << signal;
    EXPECT_EQ(source >> 16, 0x0101u) << "a channel of its front end: " << std::hex << source;

    // The record names the signal already: a second click sends nothing.
    // It comes well after the first: within the double-click interval
    // (the focus answered at once) the two made a double-click, which
    // launched a viewer before the Return did.
    TestUtil::WaitUntil([] { return false; }, 1000);
    ASSERT_TRUE(driver.Click(at.x(), at.y()));
    const QStringList expectArgs = {QStringLiteral("SIGNAL_GUID=%1").arg(signal),
                                    QStringLiteral("SOURCE_PROPERTY_GUID=%1").arg(source)};

    // Return on the focused view, then a double-click on it.
    ASSERT_TRUE(driver.KeyToWindow(QStringLiteral("Return")));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return WaveLenses().size() == 1; }, 20000)) << "no viewer launched";
    EXPECT_EQ(Info(WaveLenses().first()).args.mid(0, 2), expectArgs);
    EXPECT_EQ(Focus().counter, f.counter) << "the second click sent a focus request";

    // The viewer's window maps a while after its launch, above the grid:
    // the double-click waits for it (the driver raises the grid first),
    // or the window mapping between raise and click takes the clicks. The
    // record has the viewer's process id once its launch thread started it;
    // the stand-in's window bears the test application's name.
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return Info(WaveLenses().first()).processID != 0; }, kStartMs));
    TestUtil::WindowDriver lens(Info(WaveLenses().first()).processID);
    ASSERT_TRUE(lens.Find(QStringLiteral("^corvane_testapp$"), 100 * 100, kStartMs)) << "the viewer shows no window";
    ASSERT_TRUE(driver.DoubleClick(at.x(), at.y()));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return WaveLenses().size() == 2; }, 20000)) << "no viewer launched";
    EXPECT_EQ(Info(WaveLenses().last()).args.mid(0, 2), expectArgs);

    QMetaObject::invokeMethod(core, [this] { core->HandleAppCloseRequest(1); }, Qt::QueuedConnection);
    EXPECT_TRUE(log.Has("App[Unit Mosaic][1] ended: exit code [0]", 30000));
}

// kill -9 from outside: the slot is free and the user is told which program
// ended within 2 s, not at the heartbeat time-out.
TEST_F(UnitmosaicLaunch, KilledFromOutsideItsSlotIsFreedAndTheUserToldAtOnce)
{
    QString name, bin;
    ASSERT_TRUE(core->FindAppByName(QStringLiteral("Unit Mosaic"), name, bin));
    QStringList warnings;
    QObject ctx;
    QObject::connect(core, &AbstractCorvaneProcess::Warning, &ctx, [&](const QString& w) { warnings << w; });
    QMetaObject::invokeMethod(core, [this, name, bin] { core->HandleAppLaunchRequest(name, bin, {}); },
                              Qt::QueuedConnection);
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return Info(1).heartbeatCount > 0; }, kStartMs)) << "no heartbeat";
    const qint64 pid = Info(1).processID;

    ASSERT_EQ(::kill(pid_t(pid), SIGKILL), 0);
    QElapsedTimer since;
    since.start();
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return !core->AppInfo(1, nullptr) && !warnings.isEmpty(); }, 20000))
        << "slot " << (core->AppInfo(1, nullptr) ? "taken" : "free") << ", " << warnings.size() << " warnings";
    std::printf("slot free and the user told %lld ms after the kill\n", since.elapsed());
    EXPECT_LE(since.elapsed(), 2000);
    EXPECT_EQ(warnings, QStringList{QStringLiteral(
                            "The application \"Unit Mosaic\" [AppID:1] ended unexpectedly: killed by signal 9 (Killed).")});
    EXPECT_TRUE(core->AllocatedAppRecords().isEmpty());
    EXPECT_TRUE(log.Has("App[Unit Mosaic][1] ended without closing: killed by signal 9 (Killed)"));
}

} // namespace
