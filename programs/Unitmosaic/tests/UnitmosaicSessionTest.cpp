// The Unit Mosaic window in process against the simulated instrument: the
// simulator on its full model and the server host as child processes, the
// window attached to the host's shared memory as the program is. One view
// per spike signal; in heat-map mode the statistics line comes and, over
// highlighted views of published channels, reads the seeded spike rates;
// back in waveform mode it keeps its text.
#include "LiveNetwork.h"
#include "UnitmosaicTestSupport.h"
#include "VexaSignalMetadata.h"
#include "VexaSignalSet.h"

#include <QRegularExpression>
#include <QTest>

#include <QHash>
#include <QElapsedTimer>

#include <cmath>

using namespace UnitmosaicTest;

namespace {

constexpr double kTicksPerSecond = 30000.0;
constexpr qint64 kRefreshMs = 5000;

TEST(UnitmosaicSession, HeatMapStatisticsReadTheSeededSpikeRates)
{
    RegisterVexaMetatypes();
    InitAppGlobals(7, 0);
    TestUtil::LiveNetwork net;
    std::string why;
    ASSERT_TRUE(net.Start(QStringLiteral("full"), &why)) << why;
    const SimModelPtr model = VexaCatalogFixture::Model(QStringLiteral("full"));
    ASSERT_TRUE(model);
    const double clockRate = net.sim.Run(QStringLiteral("status")).value(QStringLiteral("rate")).toDouble(1.0);

    QTemporaryDir dir;
    const QString settings = dir.filePath(QStringLiteral("unitmosaic.ini"));
    {
        // A longer refresh period counts enough spikes for a 10 % reading.
        QSettings s(settings, QSettings::IniFormat);
        s.setValue(Unitmosaic::KEY_HeatMapRefreshTime, QString::number(kRefreshMs));
    }
    CorvaneScriptedPrompt prompt;
    CorvaneScriptedPrompt::Scope scope(&prompt);
    Window window(Unitmosaic::DisplayName, QStringLiteral("/bin/Unitmosaic"),
                  Identity(net.host.Prefix()) + QStringList{QStringLiteral("SETTINGS_FILE=") + settings}, 42);
    ASSERT_TRUE(window.mSignalsAvailable);
    const QList<VexaSignalMetadata*> spikes = window.SignalSet()->SpikeSignals();
    const QList<EventSignalView*> views = window.MultiView()->panel.SpikeViews();
    ASSERT_EQ(views.size(), spikes.size());
    ASSERT_GE(views.size(), 128) << "four 32-channel front ends";
    for (int i = 0; i < views.size(); ++i) {
        ASSERT_EQ(views.at(i)->Metadata(), spikes.at(i));
        EXPECT_EQ(views.at(i)->FocusFlags(), 1u);
        EXPECT_EQ(views.at(i)->HighlightFlags(), 2u);
    }
    // Small, so that a tick of 128 views stays short.
    window.resize(640, 400);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 10000));

    // Eight published channels whose signals carry spikes, highlighted.
    QList<double> rates;
    for (EventSignalView* v : views) {
        const VexaSignalMetadata* m = v->Metadata();
        const int wave = model->waveformByGuid.value(m->mSourceGUID, -1);
        if (!m->mPublished || wave < 0 || model->waveforms[size_t(wave)].spikeInterval == 0)
            continue;
        v->SetHighlighted(true);
        rates << kTicksPerSecond / model->waveforms[size_t(wave)].spikeInterval * clockRate;
        if (rates.size() == 8)
            break;
    }
    ASSERT_EQ(rates.size(), 8);
    double expected = 0;
    for (double r : rates)
        expected += r / rates.size();

    // A panel tick later than the panel's backlog limit skips the data
    // since the last one, as the panel is built to; on a loaded machine
    // (the sanitizers, software GL, other programs) that happens now and
    // then. The rates are compared over a stretch without such a tick.
    QElapsedTimer clock;
    clock.start();
    qint64 lastTick = 0;
    qint64 lastLate = 0;  // when the last late tick came
    QObject::connect(window.AnimateTimer(), &QTimer::timeout, &window, [&] {
        const qint64 now = clock.elapsed();
        if (lastTick > 0 && now - lastTick > qint64(MultiViewGlPanel::BacklogSkipMs))
            lastLate = now;
        lastTick = now;
    });

    Ui_Unitmosaic* ui = window.Form();
    ui->slider_SpikeOrHeat->setValue(1);
    // A pass every 501 ms; generous here, where a tick of 128 views under
    // the sanitizers can take longer than that.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ui->label_HeatMapFreq->text() != QLatin1String("TextLabel"); }, 10000));
    EXPECT_TRUE(ui->label_HeatMapFreq->text().startsWith(QStringLiteral("Spike Statistics (8 electrodes)")))
        << ui->label_HeatMapFreq->text().toStdString();

    // A view's first periods may start before its feed delivers: once
    // every target view has measured two periods with spikes, the next
    // pass reads whole periods.
    const QList<EventSignalView*> targets = window.TargetViews();
    ASSERT_EQ(targets.size(), 8);
    QHash<EventSignalView*, QList<double>> seen;
    auto measured = [&] {
        bool all = true;
        for (EventSignalView* v : targets) {
            const double interval = v->MeanInterval();
            QList<double>& s = seen[v];
            if (std::isfinite(interval) && interval != 10000.0 && (s.isEmpty() || s.last() != interval))
                s << interval;
            all = all && s.size() >= 2;
        }
        return all;
    };
    ASSERT_TRUE(QTest::qWaitFor(measured, 90000));
    // Every view's last period within the stretch: two periods and a pass
    // since the last late tick.
    const qint64 quiet = 2 * kRefreshMs + 1000;
    if (!QTest::qWaitFor([&] { return clock.elapsed() - lastLate > quiet; }, 120000))
        GTEST_SKIP() << "no " << quiet << " ms without a late panel tick in 2 min: the machine is too loaded";
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("mean\\[([0-9.]+)Hz\\]")).match(ui->label_HeatMapFreq->text());
    ASSERT_TRUE(m.hasMatch()) << ui->label_HeatMapFreq->text().toStdString();
    EXPECT_NEAR(m.captured(1).toDouble(), expected, 0.1 * expected) << ui->label_HeatMapFreq->text().toStdString();

    // Waveform mode: the line keeps its text.
    ui->slider_SpikeOrHeat->setValue(0);
    const QString kept = ui->label_HeatMapFreq->text();
    const qint64 switched = clock.elapsed();
    const qint64 ticks = window.UpdateCount();
    // Past two statistics periods, ticked.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return clock.elapsed() - switched > 2 * Unitmosaic::StatsIntervalMs && window.UpdateCount() > ticks + 4; },
        20000));
    EXPECT_EQ(ui->label_HeatMapFreq->text(), kept);
}

} // namespace
