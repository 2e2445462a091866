// The program as the main program's core finds and runs it: the core's
// applications folder is the build's, where the bundle lies with its
// description and icon, and its server has found opxsim's stimulation
// model; "Pulse Wright Station" is found by name, launched with the
// identity arguments, sends its heartbeat, and ends with exit code 0 on a
// close request.
#include "CorvaneAppDescriptions.h"
#include "CorvaneAppRecord.h"
#include "CorvaneCore.h"
#include "CorvaneCoreHarness.h"
#include "LogCapture.h"
#include "SimulatorProcess.h"
#include "TestUtil.h"
#include "VexaGlobals.h"
#include "VexaLogger.h"
#include "VexaServer.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

TEST(PulsewrightLaunch, FoundLaunchedAndClosedByTheCore)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X display (scripts/test starts Xvfb)";
    InitAppGlobals(0, 0);
    gStartUTC -= CorvaneCore::QuietStartMsec + 1000;
    TestUtil::SimulatorProcess sim;
    ASSERT_TRUE(sim.Start({"--model", "stim", "--mode", "localhost"})) << sim.Out().All().toStdString();
    QTemporaryDir tmp;
    LogCapture log;
    QSettings settings(tmp.filePath(QStringLiteral("core.ini")), QSettings::IniFormat);
    VexaLogger logger(QStringLiteral("pulsewrightlaunch"), nullptr, VexaLogger::mBaseClientPort);
    auto* server = new VexaServer(&logger);
    server->SetVexaID(150);
    const QString program = TestUtil::AppPath(QStringLiteral("Pulsewright"));
    QDir apps = QFileInfo(program).dir();
    for (int up = 0; up < 3; ++up)
        apps.cdUp();
    auto* core = new AppsCore(server, &settings, apps.path() + QLatin1Char('/'));

    QString name, bin;
    ASSERT_TRUE(core->FindAppByName(QStringLiteral("Pulse Wright"), name, bin));
    EXPECT_EQ(name, QStringLiteral("Pulse Wright Station"));
    EXPECT_EQ(bin, QFileInfo(program).canonicalFilePath());
    const QString resources = CorvaneAppDescriptions::ResourcesDirPath(apps.path() + '/', "Pulsewright.app");
    const QImage icon(resources + QStringLiteral("Pulsewright.png"));
    ASSERT_FALSE(icon.isNull());
    EXPECT_EQ(icon, QImage(QStringLiteral(":/apps/Pulsewright/Pulsewright.png")).convertToFormat(icon.format()));

    ASSERT_TRUE(core->Start());
    VexaLogger::SetThreshold(VexaLogger::LOG_DEBUG);
    // The program refuses to start without a processor.
    ASSERT_TRUE(log.Has("Proc[1] discovered in", 60000)) << "no processor found";
    // Its settings hold the step sizes of the front ends that report none,
    // so that it asks nothing.
    const QString ini = tmp.filePath(QStringLiteral("pulsewright.ini"));
    {
        QSettings steps(ini, QSettings::IniFormat);
        steps.setValue(QStringLiteral("KEY_StimHardwareAmplitudeStepSizes"),
                       QVariantMap{{"K70107-0071v3.17", 5.0f}, {"K70107-0072v3.17", 1.0f}, {"K70104-0081v3.17", 1.0f}});
    }
    const QStringList args{QStringLiteral("SETTINGS_FILE=") + ini};
    QMetaObject::invokeMethod(core, [core, name, bin, args] { core->HandleAppLaunchRequest(name, bin, args); },
                              Qt::QueuedConnection);
    const auto beats = [core] {
        CorvaneAppInfo i;
        return core->AppInfo(1, &i) ? i.heartbeatCount : -1;
    };
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return beats() > 0; }, 90000)) << "no heartbeat";
    QMetaObject::invokeMethod(core, [core] { core->HandleAppCloseRequest(1); }, Qt::QueuedConnection);
    EXPECT_TRUE(log.Has("App[Pulse Wright Station][1] ended: exit code [0]", 60000));
    EXPECT_TRUE(TestUtil::WaitUntil([core] { return !core->AppInfo(1, nullptr); }, 10000));

    core->CloseAllApps(true);
    core->Stop();
    delete core;
    delete server;
}

} // namespace
