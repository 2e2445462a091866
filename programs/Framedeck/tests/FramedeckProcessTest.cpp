// Framedeck as a process: started without "APP_ID=" on catalogs of the
// test, its start-up error box is found on the X display by its title and
// closed with Return; the program then ends with -1 (seen as 255), and the
// log collector's port of this test's namespace has the log's start and
// then its close.
#include "TestUtil.h"
#include "VexaCatalogFixture.h"
#include "VexaLogger.h"
#include "WindowDriver.h"

#include <QFileInfo>
#include <QNetworkDatagram>
#include <QProcess>
#include <QUdpSocket>

#include <gtest/gtest.h>

namespace {

const int kStartMs = 60000;  // a sanitized build under load starts slowly

TEST(FramedeckProcess, WithoutAnIdTheErrorBoxEndsTheProgramWith255)
{
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        GTEST_SKIP() << "needs an X display (scripts/test starts Xvfb)";
    const QString program = TestUtil::AppPath(QStringLiteral("Framedeck"));
    ASSERT_TRUE(QFileInfo(program).isExecutable());
    // Catalogs to attach to: the missing id is what is refused.
    VexaCatalogFixture fixture;
    fixture.StartHeartbeat();
    QUdpSocket collector;
    ASSERT_TRUE(collector.bind(QHostAddress::LocalHost, VexaLogger::ConfigPort));

    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
    p.setProcessEnvironment(env);
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, {QStringLiteral("SHMEM_PREFIX=") + fixture.Prefix()});
    ASSERT_TRUE(p.waitForStarted(10000));
    QByteArray output;
    const auto said = [&] { return QString::fromLocal8Bit(output += p.readAll()).toStdString(); };

    TestUtil::WindowDriver box(p.processId());
    ASSERT_TRUE(box.Available()) << "xdotool drives the window (scripts/debian-packages.txt)";
    // The box has no title of its own: the window system shows the
    // application's name.
    ASSERT_TRUE(box.Find(QStringLiteral("^Frame Deck$"), 1, kStartMs)) << said();
    EXPECT_EQ(p.state(), QProcess::Running);
    box.KeyToWindow(QStringLiteral("Return"));
    ASSERT_TRUE(p.waitForFinished(kStartMs)) << said();
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 255) << said();
    EXPECT_TRUE(QString::fromStdString(said()).contains(QStringLiteral("Client ID [0] is invalid.")));

    // Byte 1 of a collector message is its command: 0 start, 1 close.
    QList<QByteArray> messages;
    TestUtil::WaitUntil(
        [&] {
            while (collector.hasPendingDatagrams())
                messages << collector.receiveDatagram().data();
            return messages.size() >= 2;
        },
        10000);
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0].at(1), 0);
    EXPECT_TRUE(messages[0].contains("Frame Deck"));
    EXPECT_EQ(messages[1].at(1), 1);
    fixture.StopHeartbeat();
}

} // namespace
