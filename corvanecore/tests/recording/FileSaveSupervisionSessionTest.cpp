// Supervision with the real parts: digital-input packets written into the
// full model's ring fire the saver's triggers through the trigger manager,
// the cache starts, pauses, resumes and stops the recording thread at the
// packets' times, and an automatic stop of the thread is passed on.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <memory>

#include "ClockDriver.h"
#include "CorvaneTriggerManager.h"
#include "DigitalInputPkt.h"
#include "LocalSaveCache.h"
#include "QSDigitalInputMonitor.h"
#include "RecTestWriter.h"
#include "TestUtil.h"
#include "VexaCatalogFixture.h"
#include "VexaReader.h"

namespace {

constexpr quint16 kTrial = 400;
constexpr quint32 kDigitalIn = 0x01220100;

quint32 Round60(quint32 t)
{
    return t - t % 60;
}

} // namespace

TEST(SupervisionSession, DigitalTriggersDriveTheRecordingThread)
{
    gAppID = 9;
    VexaCatalogFixture vexa;
    QString error;
    ASSERT_TRUE(vexa.LoadModel(QStringLiteral("full"), &error)) << qPrintable(error);
    ClockDriver clock(&vexa, 3000000, 30);
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());

    LocalSaveCache files(&vexa);
    auto* w = new RecTestWriter(&vexa, kTrial, Corvane::MemHeap);
    w->SetPath(dir.path() + QStringLiteral("/triggered"));
    ASSERT_TRUE(files.RegisterFileSaver(w));
    w->StartThread(QThread::NormalPriority);
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return w->Settled(); }, 5000));
    const FileSaver::PropTable& props = w->Props();

    // SMA 1 rising starts and falling stops, SMA 2 rising pauses and
    // falling unpauses.
    const quint16 first = FileSaver::FirstDigTrigID(kTrial, props);
    const quint16 setup[4][2] = {{1, 1}, {1, 0}, {2, 1}, {2, 0}};
    CorvaneTriggerManager manager;
    auto* monitor = new QSDigitalInputMonitor;
    for (int action = 0; action < 4; ++action) {
        QSDigitalTriggerDesc* d = FileSaver::DigTrig(kTrial, props, action);
        d->input = setup[action][0];
        d->transition = setup[action][1];
        ASSERT_TRUE(monitor->AddTrigger(action, quint16(first + action), props.value(quint16(first + action))));
    }
    ASSERT_TRUE(manager.AddMonitor(kDigitalIn, monitor));
    std::unique_ptr<VexaReader> reader(vexa.NewStreamReader(kDigitalIn));
    ASSERT_NE(reader, nullptr);
    monitor->SetReader(kDigitalIn, reader.get());
    QObject::connect(&manager, &CorvaneTriggerManager::Triggered, &files, &CorvaneFileSaveCache::HandleTriggerFired);
    QSignalSpy changed(&files, &CorvaneFileSaveCache::RecordingChanged);

    auto fire = [&](quint8 flags, quint16 sma1, quint16 sma2, quint32 t) {
        QByteArray p = InputPkt(flags, 0, sma1, sma2, t);
        ASSERT_TRUE(vexa.WriteData(reinterpret_cast<const VexaPacket*>(p.constData())));
        // Writing the packet sets the processor clock to its (older) time.
        // Put the clock back at once: a starved driver thread would otherwise
        // leave the thread's safe time before the packet, and a request from
        // the future is carried out at the safe time instead.
        vexa.SetProcClock(1, clock.Now(), QDateTime::currentMSecsSinceEpoch());
        manager.Update();
    };

    // Triggers switched off: the rising edge does nothing.
    fire(0x02, 1, 0, clock.Now() - 1500);
    EXPECT_EQ(w->Status(), 1u);
    fire(0x02, 0, 0, clock.Now() - 1500);
    FileSaver::TrigEnable(kTrial, props)->value = 1;

    struct Step
    {
        const char* name;
        quint8 flags;
        quint16 sma1, sma2;
        quint32 status;     // afterwards
        const char* call;   // the thread's operation, at the packet's time
        quint32 announced;  // RecordingChanged status
    };
    const Step steps[] = {
        {"SMA 1 up: start", 0x02, 1, 0, 2, "start", 5},
        {"SMA 2 up: pause", 0x04, 1, 1, 3, "pause", 6},
        {"SMA 2 down: unpause", 0x04, 1, 0, 2, "unpause", 7},
        {"SMA 1 down: stop", 0x02, 0, 0, 1, "close", 4},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        const quint32 t = clock.Now() - 1500;
        changed.clear();
        fire(s.flags, s.sma1, s.sma2, t);
        ASSERT_TRUE(TestUtil::WaitUntil([&] { return w->Status() == s.status; }, 5000));
        ASSERT_FALSE(w->CallsOf(s.call).isEmpty());
        EXPECT_EQ(w->CallsOf(s.call).last().time, Round60(t));
        if (s.announced) {
            ASSERT_FALSE(changed.isEmpty());
            EXPECT_EQ(changed.first().at(0).toUInt(), s.announced);
            EXPECT_EQ(changed.first().at(1).toUInt(), t);
        }
    }

    // A recording that stops by itself is passed on with its stop time.
    w->Request([](VexaRecordTrialDesc* d) { d->autoStopSec = 1; });
    changed.clear();
    fire(0x02, 1, 0, clock.Now() - 600);
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return w->Status() == 2; }, 5000));
    ASSERT_TRUE(TestUtil::WaitUntil(
        [&] { return !changed.isEmpty() && changed.last().at(0).toUInt() == Corvane::RecStopped; }, 10000));
    EXPECT_EQ(w->Status(), 1u);
    EXPECT_EQ(changed.last().at(1).toUInt(), +w->Desc().stopTime);
    EXPECT_EQ(changed.last().at(2).toString(), w->FilePathBase(true));
    gAppID = 0;
}
