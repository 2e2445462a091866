// Impedance and the wireless link in a live session: the simulator with the
// full model and the server host as child processes; this process is the
// impedance program, its checker reading the server's shared memory through
// a client and its requests going through the server's forwarding. The
// simulator's request log says what reached the instrument, in what order,
// and how it was answered. Skipped where the model has no impedance
// properties or no wireless front end.
#include "ImpedanceChecker.h"
#include "ImpedanceTestSet.h"
#include "LiveNetwork.h"
#include "VexaGlobals.h"
#include "Vond32Monitor.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QSet>
#include <QtEndian>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>

namespace {

constexpr quint8 kProc = 1;

struct Change
{
    qint64 seq;
    quint32 guid;
    QString result;
};

class Session : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitAppGlobals(5, 0);
        std::string why;
        ASSERT_TRUE(mNet.Start(QStringLiteral("full"), &why)) << why;
        mCache = mNet.client.get();
        mChecker = std::make_unique<ImpedanceChecker>(mCache);
    }

    // Front ends of processor 1 that measure impedance, ascending.
    QList<quint32> ImpedanceFrontEnds() const
    {
        QList<quint32> found;
        for (quint32 fe : mCache->FrontEnds(kProc)) {
            if (mCache->ImpedanceCtrlPropGUID(fe) && mCache->ImpedanceTrigPropGUID(fe) &&
                mCache->ImpedanceValsPropGUID(fe))
                found << fe;
        }
        std::sort(found.begin(), found.end());
        return found;
    }

    // The change requests the simulated processor received, in order.
    QList<Change> Changes()
    {
        QList<Change> out;
        const QJsonArray log = mNet.sim.Run(QStringLiteral("requests 0 100000")).value("entries").toArray();
        for (const QJsonValue& v : log) {
            const QJsonObject e = v.toObject();
            if (e.value("kind").toString() != QLatin1String("change"))
                continue;
            out << Change{e.value("seq").toVariant().toLongLong(),
                          quint32(e.value("proc").toInt()) << 24 | quint32(e.value("mod").toInt()) << 16 |
                              quint32(e.value("id").toInt()),
                          e.value("result").toString()};
        }
        return out;
    }
    int IndexOf(const QList<Change>& changes, quint32 guid) const
    {
        for (int i = 0; i < changes.size(); ++i) {
            if (changes[i].guid == guid)
                return i;
        }
        return -1;
    }
    // Measurements and the wireless link take the simulator's time, which
    // runs slower in a ThreadSanitizer build: waits on them stretch with it.
    static int Scaled(int ms) { return int(ms / TestUtil::SessionClockRate()); }
    bool WaitForRequest(quint32 guid, int ms = 10000)
    {
        return TestUtil::WaitUntil([&] { return IndexOf(Changes(), guid) >= 0; }, Scaled(ms));
    }
    // Requests for the property are lost: not applied, not answered.
    bool Drop(quint32 guid)
    {
        const QJsonObject r =
            mNet.sim.Run(QStringLiteral("change drop %1 %2").arg((guid >> 16) & 0xFF).arg(guid & 0xFFFF));
        return !r.contains(QStringLiteral("error"));
    }

    void MakeSet(const QList<quint32>& pins)
    {
        mSet = std::make_unique<ImpedanceTestSet>(mCache);
        mSet->SetFreqOpts({1000});
        mSet->SetCurrOpts({3, 10, 30, 100});
        ASSERT_EQ(mSet->AddTests(pins, 0, 1, 10), pins.size());
    }
    static QList<quint32> Pins(quint32 fe, int first, int last)
    {
        QList<quint32> pins;
        for (int p = first; p <= last; ++p)
            pins << (fe | quint32(p));
        return pins;
    }
    bool WaitEnded(int ms = 60000)
    {
        return TestUtil::WaitUntil([&] { return mChecker->Status() >= 4; }, Scaled(ms));
    }
    // Where a run that did not end stands: a reply lost in transit keeps it
    // waiting until stopped, as it should.
    std::string Stalled()
    {
        QStringList out{QStringLiteral("progress=%1").arg(mChecker->Progress())};
        for (const Change& c : Changes())
            out << QStringLiteral("%1:%2").arg(c.guid, 8, 16, QLatin1Char('0')).arg(c.result);
        out << QStringLiteral("server dropped=%1").arg(mNet.host.Status().value(QStringLiteral("dropped")));
        return out.join(QLatin1Char(' ')).toStdString();
    }

    TestUtil::LiveNetwork mNet;
    VexaClient* mCache = nullptr;
    std::unique_ptr<ImpedanceTestSet> mSet;
    std::unique_ptr<ImpedanceChecker> mChecker;
};

const char kNoImpedance[] = "the model has fewer than two front ends with the impedance properties";

// The magnitude and phase bytes of a front end's measurements, as the
// simulated processor stores them, by pin.
QHash<quint32, QByteArray> SimResults(TestUtil::SimulatorProcess& sim, VexaCache* cache, quint32 fe)
{
    QHash<quint32, QByteArray> out;
    const quint32 control = cache->ImpedanceCtrlPropGUID(fe);
    const quint32 values = cache->ImpedanceValsPropGUID(fe);
    const auto stored = [&](quint32 guid) {
        return QByteArray::fromHex(sim.Run(QStringLiteral("get %1 %2").arg((guid >> 16) & 0xFF).arg(guid & 0xFFFF))
                                       .value("hex")
                                       .toString()
                                       .toLatin1());
    };
    const QByteArray c = stored(control);
    const QByteArray v = stored(values);
    if (c.size() < 28 || v.size() < 32)
        return out;
    const int records = qFromLittleEndian<quint16>(c.constData() + 18) / 4;
    for (int i = 0; i < records && 28 + 8 * i + 2 <= c.size() && 32 + 8 * i + 8 <= v.size(); ++i) {
        const quint16 channel = qFromLittleEndian<quint16>(c.constData() + 28 + 8 * i);
        out.insert(fe | ((channel + 1u) & 0xFFu), v.mid(32 + 8 * i, 8));
    }
    return out;
}

QByteArray Bytes(const ImpedanceTest* test)
{
    QByteArray b(8, '\0');
    std::memcpy(b.data(), &test->magnitude, 4);
    std::memcpy(b.data() + 4, &test->phase, 4);
    return b;
}

} // namespace

TEST_F(Session, TwoFrontEndsMeasured)
{
    const QList<quint32> fes = ImpedanceFrontEnds();
    if (fes.size() < 2)
        GTEST_SKIP() << kNoImpedance;
    const quint32 fe1 = fes[0];
    const quint32 fe2 = fes[1];
    MakeSet(Pins(fe1, 1, 32) + Pins(fe2, 1, 4));
    ASSERT_TRUE(mChecker->RunTests(mSet.get()).isEmpty());
    QSet<float> progress;
    ASSERT_TRUE(TestUtil::WaitUntil(
        [&] {
            progress.insert(mChecker->Progress());
            return mChecker->Status() >= 4;
        },
        Scaled(60000)))
        << Stalled();
    EXPECT_EQ(mChecker->Status(), 5) << mChecker->Errors().join('|').toStdString();
    EXPECT_EQ(mChecker->Progress(), 1.0f);
    EXPECT_TRUE(mChecker->Errors().isEmpty()) << mChecker->Errors().join('|').toStdString();
    progress.remove(0.0f);
    progress.remove(1.0f);
    EXPECT_GE(progress.size(), 2) << "results came in several updates";

    // Both controls applied, in ascending order, before the first trigger.
    const QList<Change> changes = Changes();
    const int c1 = IndexOf(changes, mCache->ImpedanceCtrlPropGUID(fe1));
    const int c2 = IndexOf(changes, mCache->ImpedanceCtrlPropGUID(fe2));
    const int t1 = IndexOf(changes, mCache->ImpedanceTrigPropGUID(fe1));
    const int t2 = IndexOf(changes, mCache->ImpedanceTrigPropGUID(fe2));
    ASSERT_TRUE(c1 >= 0 && c2 >= 0 && t1 >= 0 && t2 >= 0);
    EXPECT_LT(c1, c2);
    EXPECT_LT(c2, t1);
    EXPECT_LT(t1, t2);
    EXPECT_EQ(changes[c1].result, QStringLiteral("applied"));
    EXPECT_EQ(changes[c2].result, QStringLiteral("applied"));

    // The values are the instrument's, bit for bit, the codes included.
    int codes = 0;
    int open = 0;
    ASSERT_TRUE(mSet->Lock(500));
    for (quint32 fe : {fe1, fe2}) {
        const QHash<quint32, QByteArray> sim = SimResults(mNet.sim, mCache, fe);
        ASSERT_EQ(sim.size(), fe == fe1 ? 32 : 4);
        for (auto it = sim.cbegin(); it != sim.cend(); ++it) {
            const ImpedanceTest* test = mSet->Test(it.key());
            ASSERT_NE(test, nullptr);
            EXPECT_TRUE(test->hasResult);
            EXPECT_EQ(Bytes(test).toHex().toStdString(), it.value().toHex().toStdString()) << it.key();
            const quint32 bits = qFromLittleEndian<quint32>(it.value().constData());
            codes += bits == 0x7F7F0001u || bits == 0x7F7F0002u;
            open += bits == 0;
        }
    }
    EXPECT_TRUE(mSet->UnLock());
    EXPECT_GE(codes, 2);
    EXPECT_GE(open, 1);
}

TEST_F(Session, AFrontEndThatDoesNotAnswerItsControl)
{
    const QList<quint32> fes = ImpedanceFrontEnds();
    if (fes.size() < 2)
        GTEST_SKIP() << kNoImpedance;
    const quint32 fe1 = fes[0];
    const quint32 fe2 = fes[1];
    ASSERT_TRUE(Drop(mCache->ImpedanceCtrlPropGUID(fe1)));
    MakeSet(Pins(fe1, 1, 2) + Pins(fe2, 1, 2));
    ASSERT_TRUE(mChecker->RunTests(mSet.get()).isEmpty());
    ASSERT_TRUE(WaitForRequest(mCache->ImpedanceCtrlPropGUID(fe1)));

    // The checker holds the set while it waits; a save waits with it, no
    // longer: the control's limit and the other front end's start, which a
    // sanitizer build on a loaded machine takes seconds over.
    QElapsedTimer waited;
    waited.start();
    mSet->HasResults(true);
    EXPECT_LT(waited.elapsed(), ImpedanceChecker::ControlAckLimitMs + Scaled(3000));

    ASSERT_TRUE(WaitEnded()) << Stalled();
    EXPECT_EQ(mChecker->Status(), 4);
    const QString feText =
        QStringLiteral("%1.%2.%3").arg(fe1 >> 24).arg((fe1 >> 16) & 0xFF).arg((fe1 >> 8) & 0xFF);
    EXPECT_EQ(mChecker->Errors(),
              QStringList{QStringLiteral("Front end %1 did not acknowledge its impedance control within 5 s").arg(feText)});
    ASSERT_TRUE(mSet->Lock(500));
    EXPECT_FALSE(mSet->Test(fe1 | 1)->hasResult);
    EXPECT_TRUE(mSet->Test(fe2 | 1)->hasResult);
    EXPECT_TRUE(mSet->Test(fe2 | 2)->hasResult);
    EXPECT_TRUE(mSet->UnLock());
}

TEST_F(Session, StopWhileAnAnswerIsAwaited)
{
    const QList<quint32> fes = ImpedanceFrontEnds();
    if (fes.size() < 2)
        GTEST_SKIP() << kNoImpedance;
    const quint32 fe1 = fes[0];
    const quint32 fe2 = fes[1];
    ASSERT_TRUE(Drop(mCache->ImpedanceTrigPropGUID(fe2)));
    MakeSet(Pins(fe1, 1, 3) + Pins(fe2, 1, 3));
    ASSERT_TRUE(mChecker->RunTests(mSet.get()).isEmpty());
    ASSERT_TRUE(WaitForRequest(mCache->ImpedanceTrigPropGUID(fe2), 30000));

    QElapsedTimer stopping;
    stopping.start();
    mChecker->Stop(true);
    EXPECT_LT(stopping.elapsed(), 1000);
    EXPECT_EQ(mChecker->Status(), 4);
    EXPECT_EQ(mChecker->Progress(), 0.5f);
    ASSERT_TRUE(mSet->Lock(500));
    for (quint32 pin : Pins(fe1, 1, 3))
        EXPECT_TRUE(mSet->Test(pin)->hasResult) << pin;
    for (quint32 pin : Pins(fe2, 1, 3))
        EXPECT_FALSE(mSet->Test(pin)->hasResult) << pin;
    EXPECT_TRUE(mSet->UnLock());

    // And while a control is awaited.
    ASSERT_TRUE(Drop(mCache->ImpedanceCtrlPropGUID(fe1)));
    const int before = Changes().size();
    ASSERT_TRUE(mChecker->RunTests(mSet.get()).isEmpty());
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return Changes().size() > before; }, 10000));
    stopping.restart();
    mChecker->Stop(true);
    EXPECT_LT(stopping.elapsed(), 1000);
    EXPECT_EQ(mChecker->Status(), 4);
}

TEST_F(Session, WirelessLinkOnAndOff)
{
    quint8 vond = 0;
    for (quint8 m : mCache->ModuleIDs(kProc)) {
        if (mCache->ModuleLabel(kProc, m) == QLatin1String("vond-32 front end"))
            vond = m;
    }
    if (!vond)
        GTEST_SKIP() << "the model has no wireless front end";
    Vond32Monitor monitor(kProc, vond, mCache);
    EXPECT_EQ(monitor.PowerStatus().toStdString(), "Push Button");

    monitor.TurnOn();
    EXPECT_TRUE(TestUtil::WaitUntil(
        [&] { return monitor.IsConnected() && monitor.PowerStatus() == QLatin1String("Connected") &&
                     monitor.DataStatus() == QLatin1String("Good"); },
        Scaled(15000)))
        << monitor.PowerStatus().toStdString() << " " << monitor.DataStatus().toStdString();
    EXPECT_NE(monitor.ImpKNum(), 0);

    monitor.TurnOff();
    EXPECT_TRUE(TestUtil::WaitUntil(
        [&] {
            monitor.IsConnected();
            return monitor.PowerStatus() == QLatin1String("Push Button");
        },
        Scaled(10000)))
        << monitor.PowerStatus().toStdString();
    EXPECT_EQ(monitor.DataStatus().toStdString(), "No Data");
    EXPECT_EQ(monitor.ImpKNum(), 0);
}

// Continuous mode: the program runs the same set again once a run ended.
TEST_F(Session, TheSameSetRunAgain)
{
    const QList<quint32> fes = ImpedanceFrontEnds();
    if (fes.isEmpty())
        GTEST_SKIP() << kNoImpedance;
    mNet.sim.Run(QStringLiteral("impedance fast on"));
    QList<quint32> pins;
    for (quint32 fe : fes)
        pins += Pins(fe, 1, 32);
    MakeSet(pins);
    for (int run = 0; run < 3; ++run) {
        mSet->ClearResults();
        ASSERT_TRUE(mChecker->RunTests(mSet.get()).isEmpty());
        ASSERT_TRUE(WaitEnded()) << run << ": " << Stalled();
        EXPECT_EQ(mChecker->Status(), 5) << run << ": " << mChecker->Errors().join('|').toStdString();
    }
}
