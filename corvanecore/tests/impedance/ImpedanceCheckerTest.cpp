// The impedance checker on the impedance model's catalogs, with the
// acknowledging instrument of tests/support on the request-forward port
// (every answer stamped with a new time word) and the test standing in for
// the measuring front end: it writes "Impedance Measurements" when a trigger
// arrives, or when the test says so. The instrument answers on the test's
// thread, so the test waits while processing events.
#include "ImpedanceChecker.h"
#include "ImpedanceTestSet.h"
#include "ImpedanceTestSupport.h"
#include "Instrument.h"

#include <QElapsedTimer>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

using namespace ImpTest;

namespace {

constexpr quint32 kA1 = Pin(0, 0, 1);
constexpr quint32 kA2 = Pin(0, 0, 2);
constexpr quint32 kA32 = Pin(0, 0, 32);
constexpr quint32 kB1 = Pin(0, 1, 1);
constexpr quint32 kB2 = Pin(0, 1, 2);
constexpr quint32 kB3 = Pin(0, 1, 3);
constexpr quint32 kOskelPin = Pin(0, 2, 4);
constexpr quint32 kAbsent = Pin(0, 3, 1);

class Checker : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mCache = LoadedFixture();
        mInstrument = std::make_unique<Instrument>(mCache.get());
        mSet = std::make_unique<ImpedanceTestSet>(mCache.get());
        mChecker = std::make_unique<ImpedanceChecker>(mCache.get());
        mInstrument->onRequest = [this](const QByteArray& request) { Measure(request); };
    }

    // Tests on the pins, with frequency code 0, current code 2, 5 cycles.
    void Tests(const QList<unsigned int>& pins) { ASSERT_EQ(mSet->AddTests(pins, 0, 2, 5), pins.size()); }

    // Standing in for the measuring front end: a trigger of a module in
    // `measured` is answered with one result per stored control record.
    void Measure(const QByteArray& request)
    {
        const quint32 target = Instrument::Target(request);
        const quint8 module = quint8(target >> 16);
        if (target != Guid(module, "impCycle") || !measured.contains(module))
            return;
        const QByteArray control = Stored(*mCache, Guid(module, "impControl"));
        QList<Result> results;
        for (int i = 0; i < Word16(control, 18) / 4; ++i)
            results << Result(ResultFor(module, Word16(control, 28 + 8 * i)), -45.0f);
        ASSERT_TRUE(WriteResults(mCache.get(), module, results, ++mTime));
    }
    static float ResultFor(quint8 module, quint16 channel) { return 1000.0f * module + channel; }

    // The requests, as the properties they were for.
    QList<quint32> Targets() const
    {
        QList<quint32> targets;
        for (const QByteArray& r : mInstrument->requests)
            targets << Instrument::Target(r);
        return targets;
    }
    bool WaitStatus(int status, int ms = 5000)
    {
        return TestUtil::WaitUntil([&] { return mChecker->Status() == status; }, ms);
    }

    QSet<quint8> measured{kGarrit, kTovik};
    quint32 mTime = 1000000;
    std::unique_ptr<VexaCatalogFixture> mCache;
    std::unique_ptr<Instrument> mInstrument;
    std::unique_ptr<ImpedanceTestSet> mSet;
    std::unique_ptr<ImpedanceChecker> mChecker;
};

} // namespace

TEST_F(Checker, TwoFrontEndsStartedBeforeTheFirstTrigger)
{
    Tests({kB1, kA32, kA1, kA2, kB2});
    QSignalSpy states(mChecker.get(), &ImpedanceChecker::StateChanged);
    QSignalSpy results(mChecker.get(), &ImpedanceChecker::NewTestResults);
    EXPECT_EQ(mChecker->DateCompleted(), nullptr);
    ASSERT_TRUE(mChecker->RunTests(mSet.get()).isEmpty());
    EXPECT_EQ(states.count(), 1);
    ASSERT_TRUE(WaitStatus(5)) << mChecker->Status() << " " << mChecker->Errors().join('|').toStdString();
    EXPECT_EQ(mChecker->Progress(), 1.0f);
    EXPECT_TRUE(mChecker->Errors().isEmpty());
    EXPECT_EQ(Targets(), (QList<quint32>{Guid(kGarrit, "impControl"), Guid(kTovik, "impControl"),
                                         Guid(kGarrit, "impCycle"), Guid(kTovik, "impCycle")}));

    // The control request: ascending pins, pin byte 1 as channel index 0.
    const QByteArray control = mInstrument->requests[0];
    ASSERT_EQ(control.size(), 28 + 8 * 3);
    EXPECT_EQ(quint8(control[0]), 7 + 2 * 3);
    EXPECT_EQ(control.mid(1, 7), QByteArray(7, '\0'));
    EXPECT_EQ(Word16(control, 16), 128);
    EXPECT_EQ(Word16(control, 18), 12);
    const QList<quint16> records = {0, 0, 2, 5, 1, 0, 2, 5, 31, 0, 2, 5};
    for (int w = 0; w < records.size(); ++w)
        EXPECT_EQ(Word16(control, 28 + 2 * w), records[w]) << "word " << w;
    // The trigger: the cached packet with bytes 1 to 7 cleared and value 1.
    const QByteArray trigger = mInstrument->requests[2];
    ASSERT_EQ(trigger.size(), quint8(trigger[0]) * 4);
    EXPECT_EQ(trigger.mid(1, 7), QByteArray(7, '\0'));
    EXPECT_EQ(quint8(trigger[16]), 1);

    // Channel index 0 comes back to the pin with pin byte 1.
    ASSERT_TRUE(mSet->Lock(500));
    for (quint32 pin : {kA1, kA2, kA32, kB1, kB2}) {
        const ImpedanceTest* test = mSet->Test(pin);
        EXPECT_TRUE(test->hasResult) << pin;
        EXPECT_EQ(test->magnitude, ResultFor(quint8(((pin >> 8) & 0xFF) + 1), quint16((pin & 0xFF) - 1))) << pin;
        EXPECT_EQ(test->phase, -45.0f);
    }
    EXPECT_TRUE(mSet->UnLock());
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return results.count() > 0; }));
    ASSERT_NE(mChecker->DateCompleted(), nullptr);
    EXPECT_EQ(*mChecker->DateCompleted(), QDate::currentDate());
    ASSERT_NE(mChecker->TimeCompleted(), nullptr);
}

TEST_F(Checker, PauseInTheControlPhaseTakesEffectAtTheFirstTrigger)
{
    Tests({kA1, kB1});
    ASSERT_TRUE(mChecker->RunTests(mSet.get()).isEmpty());
    // No event has been processed yet: no control is acknowledged.
    mChecker->Pause();
    EXPECT_FALSE(mChecker->IsPaused());
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return mChecker->IsPaused(); }));
    EXPECT_EQ(mChecker->Status(), 2);
    EXPECT_TRUE(mInstrument->Quiet());
    EXPECT_EQ(Targets(), (QList<quint32>{Guid(kGarrit, "impControl"), Guid(kTovik, "impControl")}));

    QSignalSpy states(mChecker.get(), &ImpedanceChecker::StateChanged);
    mChecker->UnPause(true);
    EXPECT_EQ(states.count(), 1);
    EXPECT_FALSE(mChecker->IsPaused());
    ASSERT_TRUE(WaitStatus(5));
    EXPECT_EQ(Targets().size(), 4);
}

TEST_F(Checker, RunTestsDuringARunAsksForTheNext)
{
    measured.clear();
    Tests({kA1, kA2});
    ASSERT_TRUE(mChecker->RunTests(mSet.get()).isEmpty());
    ASSERT_TRUE(mInstrument->WaitRequests(2));  // control and trigger
    QSignalSpy states(mChecker.get(), &ImpedanceChecker::StateChanged);
    ASSERT_TRUE(mChecker->RunTests(mSet.get()).isEmpty());
    EXPECT_EQ(states.count(), 1);
    EXPECT_EQ(mChecker->Status(), 3);

    ASSERT_TRUE(WriteResults(mCache.get(), kGarrit, {{1.0f, 2.0f}, {3.0f, 4.0f}}, ++mTime));
    ASSERT_TRUE(WaitStatus(1));
    EXPECT_EQ(mChecker->Progress(), 1.0f);
    EXPECT_EQ(mChecker->DateCompleted(), nullptr);

    // The next call starts the next run.
    measured = {kGarrit};
    ASSERT_TRUE(mChecker->RunTests(mSet.get()).isEmpty());
    ASSERT_TRUE(WaitStatus(5));
    EXPECT_EQ(mInstrument->requests.size(), 4);
}

TEST_F(Checker, ResultsInSeveralUpdates)
{
    measured.clear();
    Tests({kA1, kA2, kA32, Pin(0, 0, 20)});
    QSignalSpy results(mChecker.get(), &ImpedanceChecker::NewTestResults);
    ASSERT_TRUE(mChecker->RunTests(mSet.get()).isEmpty());
    ASSERT_TRUE(mInstrument->WaitRequests(2));
    ASSERT_TRUE(WriteResults(mCache.get(), kGarrit, {{10.0f, 1.0f}, {20.0f, 2.0f}}, ++mTime));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return mChecker->Progress() == 0.5f; }));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return results.count() == 1; }));
    EXPECT_EQ(mChecker->Status(), 3);

    // The next update repeats the first two results and adds the rest.
    ASSERT_TRUE(
        WriteResults(mCache.get(), kGarrit, {{99.0f, 9.0f}, {99.0f, 9.0f}, {30.0f, 3.0f}, {40.0f, 4.0f}}, ++mTime));
    ASSERT_TRUE(WaitStatus(5));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return results.count() == 2; }));
    ASSERT_TRUE(mSet->Lock(500));
    EXPECT_EQ(mSet->Test(kA1)->magnitude, 10.0f);
    EXPECT_EQ(mSet->Test(kA2)->magnitude, 20.0f);
    EXPECT_EQ(mSet->Test(Pin(0, 0, 20))->magnitude, 30.0f);
    EXPECT_EQ(mSet->Test(kA32)->phase, 4.0f);
    EXPECT_TRUE(mSet->UnLock());
}

// Only results wholly inside the packet, and named by the control, count.
TEST_F(Checker, AnUpdateClaimingMoreThanItHolds)
{
    measured.clear();
    Tests({kA1, kA2, Pin(0, 0, 3)});
    ASSERT_TRUE(mChecker->RunTests(mSet.get()).isEmpty());
    ASSERT_TRUE(mInstrument->WaitRequests(2));
    QByteArray pkt = Stored(*mCache, Guid(kGarrit, "impMeas"));
    pkt.truncate(32 + 8 * 2 + 4);  // two results and half of a third
    pkt[0] = char(pkt.size() / 4);
    qToLittleEndian<quint16>(64, pkt.data() + 18);
    qToLittleEndian<float>(10.0f, pkt.data() + 32);
    qToLittleEndian<float>(20.0f, pkt.data() + 40);
    qToLittleEndian<float>(30.0f, pkt.data() + 48);
    qToLittleEndian<quint32>(++mTime, pkt.data() + 4);
    ASSERT_TRUE(mCache->RewriteProperty(pkt));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return mChecker->Progress() > 0.0f; }));
    EXPECT_FALSE(TestUtil::WaitUntil([&] { return mChecker->Progress() > 2.0f / 3.0f; }, 300));
    mChecker->Stop(true);
    EXPECT_EQ(mChecker->Status(), 4);
    ASSERT_TRUE(mSet->Lock(500));
    EXPECT_EQ(mSet->Test(kA2)->magnitude, 20.0f);
    EXPECT_FALSE(mSet->Test(Pin(0, 0, 3))->hasResult);
    EXPECT_TRUE(mSet->UnLock());
}

TEST_F(Checker, PinsThatFailTheirChecksAreReported)
{
    Tests({kA1, kOskelPin, kAbsent, kB1, kB2, kB3});
    ASSERT_EQ(mSet->SetEnabledTests({kA1, kOskelPin, kAbsent, kB1, kB2, kB3}), 0);
    ASSERT_TRUE(mChecker->RunTests(mSet.get()).isEmpty());
    ASSERT_TRUE(WaitStatus(5)) << mChecker->Status();
    // Module 2's control takes two tests: the third is reported.
    EXPECT_EQ(mChecker->Errors(),
              (QStringList{QStringLiteral("Pin [1.A.4.01] does not exists"),
                           QStringLiteral("Pin [1.A.3.04] does not support impedance testing"),
                           QStringLiteral("Pin [1.A.2.03] not measured: front end 1.0.1 takes at most 2 tests")}));
    EXPECT_EQ(Word16(mInstrument->requests[1], 18), 8);
    ASSERT_TRUE(mSet->Lock(500));
    EXPECT_TRUE(mSet->Test(kA1)->hasResult);
    EXPECT_TRUE(mSet->Test(kB2)->hasResult);
    EXPECT_FALSE(mSet->Test(kB3)->hasResult);
    EXPECT_FALSE(mSet->Test(kOskelPin)->hasResult);
    EXPECT_TRUE(mSet->UnLock());
}

TEST_F(Checker, NothingToMeasure)
{
    QSignalSpy states(mChecker.get(), &ImpedanceChecker::StateChanged);
    QSignalSpy results(mChecker.get(), &ImpedanceChecker::NewTestResults);
    EXPECT_EQ(mChecker->RunTests(nullptr), QStringList{QStringLiteral("TestRun arg was NULL")});
    EXPECT_EQ(states.count(), 0);
    EXPECT_EQ(mChecker->Status(), 0);

    Tests({kA1});
    ASSERT_EQ(mSet->SetEnabledTests({}), 1);
    ASSERT_TRUE(mChecker->RunTests(mSet.get()).isEmpty());
    ASSERT_TRUE(WaitStatus(4));
    EXPECT_EQ(mChecker->Progress(), 0.0f);
    EXPECT_TRUE(mInstrument->Quiet());
    EXPECT_TRUE(mInstrument->requests.isEmpty());
    EXPECT_EQ(results.count(), 0);
    EXPECT_NE(mChecker->DateCompleted(), nullptr);

    // Clear drops the set: two state changes, the last fraction stays.
    states.clear();
    mChecker->Clear();
    EXPECT_EQ(states.count(), 2);
    EXPECT_EQ(mChecker->Status(), 0);
    EXPECT_EQ(mChecker->DateCompleted(), nullptr);
    EXPECT_EQ(mChecker->TimeCompleted(), nullptr);
}

TEST_F(Checker, ClearAfterAFullRunKeepsTheProgress)
{
    Tests({kA1});
    ASSERT_TRUE(mChecker->RunTests(mSet.get()).isEmpty());
    ASSERT_TRUE(WaitStatus(5));
    QSignalSpy states(mChecker.get(), &ImpedanceChecker::StateChanged);
    mChecker->Clear();
    EXPECT_EQ(states.count(), 2);
    EXPECT_EQ(mChecker->Status(), 0);
    EXPECT_EQ(mChecker->Progress(), 1.0f);
}

// A front end that never acknowledges its control is given up after 5 s,
// with a message, and its tests count as left. The set is held meanwhile, so
// a save on the GUI thread (HasResults(true)) waits that long and no longer.
TEST_F(Checker, AnUnansweredControlIsGivenUp)
{
    mInstrument->withheld.insert(Guid(kTovik, "impControl"));
    Tests({kA1, kB1});
    ASSERT_TRUE(mChecker->RunTests(mSet.get()).isEmpty());
    ASSERT_TRUE(mInstrument->WaitRequests(2));
    QElapsedTimer waited;
    waited.start();
    EXPECT_FALSE(mSet->HasResults(true));
    EXPECT_LT(waited.elapsed(), ImpedanceChecker::ControlAckLimitMs + 2000);
    ASSERT_TRUE(WaitStatus(4, 10000));
    EXPECT_EQ(mChecker->Errors(), QStringList{QStringLiteral(
                                      "Front end 1.0.1 did not acknowledge its impedance control within 5 s")});
    EXPECT_EQ(mChecker->Progress(), 0.5f);
    EXPECT_TRUE(mSet->HasResults(false));
    EXPECT_EQ(Targets(), (QList<quint32>{Guid(kGarrit, "impControl"), Guid(kTovik, "impControl"),
                                         Guid(kGarrit, "impCycle")}));
}

TEST_F(Checker, StopWhileAnAcknowledgementIsAwaited)
{
    // In the control phase.
    mInstrument->withheld.insert(Guid(kGarrit, "impControl"));
    Tests({kA1, kB1});
    ASSERT_TRUE(mChecker->RunTests(mSet.get()).isEmpty());
    ASSERT_TRUE(mInstrument->WaitRequests(1));
    QSignalSpy states(mChecker.get(), &ImpedanceChecker::StateChanged);
    QElapsedTimer stopping;
    stopping.start();
    mChecker->Stop(true);
    EXPECT_LT(stopping.elapsed(), 1000);
    EXPECT_EQ(states.count(), 1);
    EXPECT_EQ(mChecker->Status(), 4);
    EXPECT_EQ(mInstrument->requests.size(), 1);

    // Awaiting the second trigger's answer: the first front end's results stay.
    mInstrument->withheld = {Guid(kTovik, "impCycle")};
    ASSERT_TRUE(mChecker->RunTests(mSet.get()).isEmpty());
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return Targets().contains(Guid(kTovik, "impCycle")); }));
    stopping.restart();
    mChecker->Stop(true);
    EXPECT_LT(stopping.elapsed(), 1000);
    EXPECT_EQ(mChecker->Status(), 4);
    EXPECT_EQ(mChecker->Progress(), 0.5f);
    ASSERT_TRUE(mSet->Lock(500));
    EXPECT_TRUE(mSet->Test(kA1)->hasResult);
    EXPECT_FALSE(mSet->Test(kB1)->hasResult);
    EXPECT_TRUE(mSet->UnLock());
}

TEST_F(Checker, StopWhilePaused)
{
    Tests({kA1, kB1});
    ASSERT_TRUE(mChecker->RunTests(mSet.get()).isEmpty());
    mChecker->Pause();
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return mChecker->IsPaused(); }));
    QSignalSpy states(mChecker.get(), &ImpedanceChecker::StateChanged);
    mChecker->Stop(false);
    mChecker->UnPause(false);
    EXPECT_EQ(states.count(), 0);
    mChecker->Stop(true);
    EXPECT_EQ(states.count(), 1);
    EXPECT_EQ(mChecker->Status(), 4);
    EXPECT_TRUE(mInstrument->Quiet());
    EXPECT_EQ(mInstrument->requests.size(), 2);  // the controls, no trigger
}
