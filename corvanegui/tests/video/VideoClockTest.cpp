// The cameras on a simulator's time base: opxsim started with a known
// --clock-base reports it in its status, the camera table takes it as
// "clockbase=", and every frame's tick lies within a frame period of the
// processor clock the status reports around the read.
#include "CorvaneVideoCapture.h"
#include "SimulatorProcess.h"
#include "VideoTestSupport.h"

#include <QJsonObject>

#include <gtest/gtest.h>


namespace {

const quint32 kTicksPerFrame = 1000;  // 30 kHz at 30 fps


TEST(CameraClock, FramesCarryTheTickOfTheSimulatorsClock)
{
    // A base 20 s ago: the processor clock reads about 600,000.
    const qint64 base = CorvaneSteadyVideoClock().NowNs() - 20000000000LL;
    TestUtil::SimulatorProcess sim;
    ASSERT_TRUE(sim.Start({"--model", "small", "--mode", "localhost", "--clock-base", QString::number(base)}))
        << qPrintable(sim.Out().All());
    const QJsonObject status = sim.Run(QStringLiteral("status"));
    ASSERT_EQ(status.value(QStringLiteral("clockBaseNs")).toString(), QString::number(base));

    CameraTableScope table("0=synthetic:640x480@30;clockbase=" + QByteArray::number(base));
    CorvaneVideoCapture cap;
    ASSERT_TRUE(cap.open(0, cv::CAP_ANY));
    cv::Mat frame;
    for (int k = 0; k < 20; ++k) {
        const quint32 before = quint32(sim.Run(QStringLiteral("status")).value(QStringLiteral("clock")).toDouble());
        ASSERT_TRUE(cap.read(frame));
        const quint32 after = quint32(sim.Run(QStringLiteral("status")).value(QStringLiteral("clock")).toDouble());
        const CorvaneFrameCode::Reading r = CorvaneFrameCode::Read(frame);
        ASSERT_TRUE(r.Whole() && r.hasTick) << "frame " << k;
        // Taken at or before the read returned, and at most a period
        // before it began (a tick of rounding either way).
        EXPECT_LE(qint32(r.tick - after), 1) << "frame " << k << " tick " << r.tick << " clock after " << after;
        EXPECT_GE(qint32(r.tick - before), -qint32(kTicksPerFrame) - 1)
            << "frame " << k << " tick " << r.tick << " clock before " << before;
    }
}

} // namespace
