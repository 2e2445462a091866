// Framedeck as the main program finds and runs it, over the build's
// applications folder: the core lists the bundle as "Frame Deck Video",
// launches it with the identity arguments and closes it (exit code 0 after
// its heartbeat); the applications page of the main window shows the
// cameras' panel for Framedeck only.
#include "../../Corvane/tests/close/CloseTestSupport.h"

#include "CorvaneAppDescriptions.h"
#include "CorvaneAppRecord.h"
#include "CorvaneCoreHarness.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QListWidget>

namespace {

// Makes the selection handler callable, so the test can select each application directly instead
// of through mouse clicks.
class AppsWindow : public TestWindow
{
public:
    using TestWindow::TestWindow;
    using CorvaneGUI::OnAppListSelection;
};

// The build's applications folder, where Framedeck's bundle lies.
QString BuildAppsDir()
{
    QDir apps = QFileInfo(TestUtil::AppPath(QStringLiteral("Framedeck"))).dir();
    // Climbs from the folder of the executable to the one that holds the bundles: /b/apps/F/x/y
    // becomes /b/apps. The slash is added afterwards because QDir::path() returns no trailing one.
    for (int up = 0; up < 3; ++up)
        apps.cdUp();
    return apps.path() + QLatin1Char('/');
}

// Replaces the core that the base fixture started by one that looks for applications in the
// build's own folder. The old core is stopped and deleted before the new one is created on the
// same server and settings.
class FramedeckLaunch : public WindowFixture
{
protected:
    void SetUp() override
    {
        WindowFixture::SetUp();
        core->Stop();
        delete core;
        core = new AppsCore(server, settings.get(), BuildAppsDir());
        ASSERT_TRUE(core->Start());
        VexaLogger::SetThreshold(VexaLogger::LOG_DEBUG);
    }
};

TEST_F(FramedeckLaunch, ListedLaunchedAndClosedByTheCore)
{
    QDomDocument description;
    // The description stays a null document when no listed name matches, which the assertion below
    // turns into a clear failure.
    for (const QDomDocument& doc : core->RunnableApps())
        if (CorvaneAppDescriptions::ElementText(doc, QStringLiteral("name")) == QLatin1String("Frame Deck Video"))
            description = doc;
    ASSERT_FALSE(description.isNull());
    const QString bin = CorvaneAppDescriptions::ElementText(description, QStringLiteral("bin_path"));
    // canonicalFilePath() resolves symbolic links, so the listed path must be the real one.
    EXPECT_EQ(bin, QFileInfo(TestUtil::AppPath(QStringLiteral("Framedeck"))).canonicalFilePath());
    const QImage icon(CorvaneAppDescriptions::ElementText(description, QStringLiteral("res_path")) +
                      CorvaneAppDescriptions::ElementText(description, QStringLiteral("app_icon")));
    ASSERT_FALSE(icon.isNull());
    // QImage compares unequal when the formats differ, so the resource is converted first and the
    // check is about the pixels.
    EXPECT_EQ(icon, QImage(QStringLiteral(":/apps/Framedeck/Framedeck.png")).convertToFormat(icon.format()));

    // Queued, so the request runs in the core's thread and not in the test's; bin is captured by
    // value for that later call.
    QMetaObject::invokeMethod(
        core, [this, bin] { core->HandleAppLaunchRequest(QStringLiteral("Frame Deck Video"), bin, {}); },
        Qt::QueuedConnection);
    // Gives -1 while application 1 is not known yet, so waiting for a count above 0 covers both
    // its registration and its first heartbeat.
    const auto heartbeats = [this] {
        CorvaneAppInfo i;
        return core->AppInfo(1, &i) ? i.heartbeatCount : -1;
    };
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return heartbeats() > 0; }, 90000)) << "no heartbeat";
    QMetaObject::invokeMethod(core, [this] { core->HandleAppCloseRequest(1); }, Qt::QueuedConnection);
    EXPECT_TRUE(log->Has("App[Frame Deck Video][1] ended: exit code [0]", 60000));
    // The null argument asks just whether the record exists; it has to disappear too, and is
    // polled because that need not coincide with the log line.
    EXPECT_TRUE(TestUtil::WaitUntil([this] { return !core->AppInfo(1, nullptr); }, 10000));
}

TEST_F(FramedeckLaunch, ApplicationsPageShowsTheCamerasForFramedeckOnly)
{
    AppsWindow* w = MakeWindow<AppsWindow>();
    QListWidget* list = w->ApplicationsForm()->listWidget_Apps;
    ASSERT_GE(list->count(), 1);
    QStringList withCameras;
    for (int i = 0; i < list->count(); ++i) {
        w->OnAppListSelection(list->item(i));
        // isHidden() tells whether the widget itself was hidden. isVisible() would also be false
        // when a parent is not showing, whatever was selected.
        if (!w->ApplicationsForm()->widget_AppPageControls->isHidden())
            withCameras << list->item(i)->text();
    }
    // Comparing the whole list checks both directions: Framedeck must show the panel, and one more
    // application showing it would fail the test.
    EXPECT_EQ(withCameras, QStringList{QStringLiteral("Frame Deck Video")});
}

} // namespace
