// The program as the main program's core finds and runs it: the core's
// applications folder is the build's, where the bundle lies with its
// description and icon; "Ohm Sentry" is listed, launched with the identity
// arguments, sends its heartbeat, and ends with exit code 0 on a close
// request.
#include "CorvaneAppDescriptions.h"
#include "CorvaneAppRecord.h"
#include "CorvaneCore.h"
#include "CorvaneCoreHarness.h"
#include "LogCapture.h"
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

#include <memory>

namespace {

TEST(ImpedanceLaunch, ListedLaunchedAndClosedByTheCore)
{
    InitAppGlobals(0, 0);
    // Past the core's quiet start: its work begins with the first tick.
    gStartUTC -= CorvaneCore::QuietStartMsec + 1000;
    QTemporaryDir tmp;
    LogCapture log;
    QSettings settings(tmp.filePath(QStringLiteral("core.ini")), QSettings::IniFormat);
    VexaLogger logger(QStringLiteral("impedancelaunch"), nullptr, VexaLogger::mBaseClientPort);
    auto* server = new VexaServer(&logger);
    server->SetVexaID(150);
    const QString program = TestUtil::AppPath(QStringLiteral("Impedance"));
    QDir apps = QFileInfo(program).dir();
    for (int up = 0; up < 3; ++up)
        apps.cdUp();
    auto* core = new AppsCore(server, &settings, apps.path() + QLatin1Char('/'));

    QDomDocument description;
    for (const QDomDocument& doc : core->RunnableApps())
        if (CorvaneAppDescriptions::ElementText(doc, QStringLiteral("name")) == QLatin1String("Ohm Sentry"))
            description = doc;
    ASSERT_FALSE(description.isNull());
    const QString bin = CorvaneAppDescriptions::ElementText(description, QStringLiteral("bin_path"));
    EXPECT_EQ(bin, QFileInfo(program).canonicalFilePath());
    const QImage icon(CorvaneAppDescriptions::ElementText(description, QStringLiteral("res_path")) +
                      CorvaneAppDescriptions::ElementText(description, QStringLiteral("app_icon")));
    EXPECT_FALSE(icon.isNull());
    EXPECT_EQ(icon, QImage(QStringLiteral(":/apps/Impedance/Impedance.png")).convertToFormat(icon.format()));

    ASSERT_TRUE(core->Start());
    // The core's start sets the threshold from its settings.
    VexaLogger::SetThreshold(VexaLogger::LOG_DEBUG);
    QMetaObject::invokeMethod(core, [core, bin] { core->HandleAppLaunchRequest(QStringLiteral("Ohm Sentry"), bin, {}); },
                              Qt::QueuedConnection);
    const auto info = [core] {
        CorvaneAppInfo i;
        return core->AppInfo(1, &i) ? i.heartbeatCount : -1;
    };
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return info() > 0; }, 60000)) << "no heartbeat";
    QMetaObject::invokeMethod(core, [core] { core->HandleAppCloseRequest(1); }, Qt::QueuedConnection);
    EXPECT_TRUE(log.Has("App[Ohm Sentry][1] ended: exit code [0]", 30000));
    EXPECT_TRUE(TestUtil::WaitUntil([core] { return !core->AppInfo(1, nullptr); }, 10000));

    core->CloseAllApps(true);
    core->Stop();
    delete core;
    delete server;
}

} // namespace
