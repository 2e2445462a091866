// The Unit Mosaic window in process against the simulated instrument: the
// simulator on its full model and the server host as child processes, the
// window attached to the host's shared memory as the program is. One view
// per spike signal; in heat-map mode the statistics line comes and, over
// highlighted views of published channels, reads the seeded spike rates,
// and over all views the published electrodes' rates that the simulator
// counts, at refresh periods of 5000, 500 and 100 ms; back in waveform mode
// it keeps its text. Channel labels with grid positions, sent through the
// signal set, lay the grid out as the global map, which a local map file
// replaces only while "Use Global Maps" is off.
#include "CorvaneGLWidgetGridLayout.h"
#include "LiveNetwork.h"
#include "LogCapture.h"
#include "Screenshot.h"
#include "UnitmosaicTestSupport.h"
#include "VexaHardwareAddress.h"
#include "VexaSignalMetadata.h"
#include "VexaSignalSet.h"

#include <algorithm>

#include <QRegularExpression>
#include <QTest>

#include <QHash>
#include <QJsonArray>
#include <QJsonObject>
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

    // A panel tick later than the panel's backlog limit after timely ones
    // skips the data since the last one, as the panel is built to; on a
    // loaded machine (the sanitizers, software GL, other programs) that
    // happens now and then. The rates are compared over a stretch without
    // a late tick.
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

    // Every view, as the line first shows: the published electrodes only,
    // their mean averaged over 20 passes against what the simulator counted
    // as sent meanwhile, at each refresh period. Every spike counts in the
    // period it arrived in, however short the period.
    for (EventSignalView* v : targets)
        v->SetHighlighted(false);
    QStringList streams;
    for (EventSignalView* v : views) {
        const quint32 g = v->Metadata()->mGUID;
        if (v->Metadata()->mPublished)
            streams << QStringLiteral("%1.%2.%3").arg(g >> 24).arg((g >> 16) & 0xFF).arg((g >> 8) & 0xFF);
    }
    ASSERT_EQ(streams.size(), 128) << "the four front ends that publish";
    const QString electrodes = QStringLiteral("Spike Statistics (%1 electrodes)").arg(streams.size());
    // Spikes sent so far on each published spike stream, and when.
    const auto sent = [&](qint64* when) {
        const QJsonArray all = net.sim.Run(QStringLiteral("stats")).value(QStringLiteral("streams")).toArray();
        *when = clock.elapsed();
        QHash<QString, double> counts;
        for (const QJsonValue& e : all) {
            const QJsonObject o = e.toObject();
            if (streams.contains(o.value(QStringLiteral("stream")).toString()))
                counts.insert(o.value(QStringLiteral("stream")).toString(), o.value(QStringLiteral("sent")).toDouble());
        }
        return counts;
    };
    for (const int refresh : {int(kRefreshMs), 500, 100}) {
        SCOPED_TRACE(refresh);
        // The views have measured whole periods at the first setting above.
        const bool changed = views.first()->HeatRefresh() != refresh;
        ui->lineEdit_HeatMapRefreshTime->setText(QString::number(refresh));
        emit ui->lineEdit_HeatMapRefreshTime->editingFinished();
        ASSERT_EQ(views.first()->HeatRefresh(), refresh);
        // A pass every 501 ms, as the window makes them; quicker where a
        // period is shorter, so that each pass reads new periods.
        const qint64 spacing = std::min<qint64>(Unitmosaic::StatsIntervalMs, refresh + 100);
        bool measured = false;
        for (int attempt = 0; attempt < 3 && !measured; ++attempt) {
            // One whole period under a new setting before the first pass.
            const qint64 settled =
                clock.elapsed() + (changed || attempt > 0 ? refresh + 2 * Unitmosaic::AnimateIntervalMs + 100 : 0);
            ASSERT_TRUE(QTest::qWaitFor([&] { return clock.elapsed() >= settled; }, refresh + 10000));
            qint64 t0 = 0;
            qint64 t1 = 0;
            const QHash<QString, double> before = sent(&t0);
            double sum = 0;
            for (int pass = 0; pass < 20; ++pass) {
                const qint64 due = t0 + pass * spacing;
                ASSERT_TRUE(QTest::qWaitFor([&] { return clock.elapsed() >= due; }, 10000));
                window.UpdateStatistics();
                const QString line = ui->label_HeatMapFreq->text();
                ASSERT_TRUE(line.startsWith(electrodes)) << line.toStdString();
                const QRegularExpressionMatch mean =
                    QRegularExpression(QStringLiteral("mean\\[([0-9.]+)Hz\\]")).match(line);
                ASSERT_TRUE(mean.hasMatch()) << line.toStdString();
                sum += mean.captured(1).toDouble();
            }
            const QHash<QString, double> after = sent(&t1);
            // A late panel tick within the periods read skips data, as the
            // panel is built to: such a stretch is measured again.
            if (lastLate >= t0 - refresh - 1000)
                continue;
            double rate = 0;
            for (const QString& stream : qAsConst(streams))
                rate += (after.value(stream) - before.value(stream)) * 1000.0 / double(t1 - t0) / streams.size();
            ASSERT_GT(rate, 0.5) << "the simulator sent spikes";
            EXPECT_NEAR(sum / 20, rate, 0.1 * rate);
            measured = true;
        }
        if (!measured)
            GTEST_SKIP() << "a late panel tick in every stretch at " << refresh << " ms: the machine is too loaded";
    }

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

// The global map on the live instrument: labels sent through the signal
// set reach the simulated processor, come back in the cache and lay out
// the grid; a local file and a clear follow the "Use Global Maps" box.
TEST(UnitmosaicSession, ChannelLabelsLayOutTheGlobalMap)
{
    RegisterVexaMetatypes();
    InitAppGlobals(7, 0);
    LogCapture log;
    TestUtil::LiveNetwork net;
    std::string why;
    ASSERT_TRUE(net.Start(QStringLiteral("full"), &why)) << why;

    QTemporaryDir dir;
    const QString settings = dir.filePath(QStringLiteral("unitmosaic.ini"));
    CorvaneScriptedPrompt prompt;
    CorvaneScriptedPrompt::Scope scope(&prompt);
    Window window(Unitmosaic::DisplayName, QStringLiteral("/bin/Unitmosaic"),
                  Identity(net.host.Prefix()) + QStringList{QStringLiteral("SETTINGS_FILE=") + settings}, 42);
    ASSERT_TRUE(window.mSignalsAvailable);
    ASSERT_TRUE(window.UseGlobalMap());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Unit Mosaic")) << "the model's channels carry no labels";
    VexaSignalSet* set = window.SignalSet();
    const QList<VexaSignalMetadata*> spikes = set->SpikeSignals();
    const int spikeCount = spikes.size();
    VexaClient* cache = window.Client();
    window.resize(900, 600);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window, 10000));
    MultiViewGlPanel& panel = window.MultiView()->panel;

    // Seven channels of processor 1 by ascending hardware address.
    struct Channel
    {
        quint32 address;
        VexaSignalMetadata* md;
    };
    QList<Channel> channels;
    for (VexaSignalMetadata* md : spikes)
        if ((md->mGUID >> 24) == 1)
            channels.append({VexaHardwareAddress::ToUint32(cache->SignalHwAddress(md->mGUID)), md});
    std::sort(channels.begin(), channels.end(),
              [](const Channel& a, const Channel& b) { return a.address < b.address; });
    ASSERT_GE(channels.size(), 7);
    const QStringList labels = {
        QStringLiteral("a1 [1.1] [x]"), QStringLiteral("a2 [2.1] [x]"), QStringLiteral("b1 [1.2] [x]"),
        QStringLiteral("e12 [3.2]"),    QStringLiteral("e13 [] [7]"),   QStringLiteral("e14"),
        QStringLiteral("c1 [1.1] [x]"),  // a cell the lower address holds
    };
    const auto labelsArrived = [&](bool set) {
        const QHash<quint32, QString> map = cache->ProcChannelMap(1);
        for (int i = 0; i < labels.size(); ++i)
            if (map.value(channels.at(i).address) != (set ? labels.at(i) : QString()))
                return false;
        return true;
    };
    const auto sendLabels = [&](bool on) {
        for (int i = 0; i < labels.size(); ++i)
            ASSERT_TRUE(set->SetSourceLabel(channels.at(i).md->mGUID, on ? labels.at(i) : QString()));
    };

    // Sent while the box is off, so that the map comes whole when it is
    // ticked; meanwhile the watch leaves the grid alone.
    window.Form()->checkBox_UseGlobal->click();
    ASSERT_FALSE(window.UseGlobalMap());
    sendLabels(true);
    ASSERT_TRUE(QTest::qWaitFor([&] { return labelsArrived(true); }, 20000));
    EXPECT_FALSE(window.GlobalMapLoaded());
    window.Form()->checkBox_UseGlobal->click();
    ASSERT_TRUE(window.GlobalMapLoaded());
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Unit Mosaic - Global Map Loaded"));
    CorvaneGLWidgetGridLayout* grid = panel.GridLayout();
    ASSERT_NE(grid, nullptr);
    EXPECT_EQ(grid->CellPositions(), (QList<QPoint>{{0, 0}, {1, 0}, {0, 1}}));
    EXPECT_EQ(grid->GUID(0, 0), channels.at(0).md->mGUID);
    EXPECT_EQ(grid->GUID(0, 1), channels.at(1).md->mGUID);
    EXPECT_EQ(grid->GUID(1, 0), channels.at(2).md->mGUID);
    QStringList titles;
    for (EventSignalView* v : panel.SpikeViews())
        titles << v->TitleText();
    EXPECT_EQ(titles, (QStringList{"a1", "a2", "b1"}));
    EXPECT_EQ(channels.at(5).md->mViewLabel, QStringLiteral("e14")) << "every spike signal named by its channel";
    // A few ticks draw the views before the picture.
    const qint64 shown = window.UpdateCount();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.UpdateCount() > shown + 10; }, 30000));
    TestUtil::Screenshot(&window, QStringLiteral("unitmosaic_global_map"));
    // The window's grab leaves the GL panel out: the panel on its own.
    TestUtil::Screenshot(&panel, QStringLiteral("unitmosaic_global_map_panel"));

    // The two labels without a usable position are logged; the one
    // without brackets is not.
    EXPECT_TRUE(log.Has("Channel[e12 [3.2]] has empty or invalid grid coordinates"));
    EXPECT_TRUE(log.Has("Channel[e13 [] [7]] has empty or invalid grid coordinates"));
    QStringList messages;
    std::unique_ptr<CorvaneGLWidgetGridLayout> again(window.ParseGlobalMap(messages));
    EXPECT_EQ(messages, (QStringList{"Channel[e12 [3.2]] has empty or invalid grid coordinates",
                                     "Channel[e13 [] [7]] has empty or invalid grid coordinates"}));
    EXPECT_EQ(log.Count("Channel[e14"), 0);

    // Unticked: the global grid goes at once, and the views' labels with it.
    window.Form()->checkBox_UseGlobal->click();
    EXPECT_FALSE(window.GlobalMapLoaded());
    EXPECT_EQ(panel.GridLayout(), nullptr);
    EXPECT_EQ(panel.SpikeViews().size(), spikeCount);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Unit Mosaic"));
    EXPECT_TRUE(channels.at(0).md->mViewLabel.isEmpty());

    // A local file while the box is off stays, whatever the instrument
    // offers; its clear gives back what it replaced.
    VexaSignalMetadata* named = channels.at(3).md;
    VexaSignalMetadata* other = channels.at(4).md;
    VexaSignalMetadata* untouched = channels.at(5).md;
    named->mViewLabel = QStringLiteral("kept");
    const QString path = dir.filePath(QStringLiteral("local.map"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("%1;  f1;  1.1\n%2;  f2;  2.1\n")
                       .arg(cache->SignalHwAddress(named->mGUID), cache->SignalHwAddress(other->mGUID))
                       .toLatin1());
    }
    prompt.AnswerFiles({path});
    window.OnSelectMapFile();
    EXPECT_EQ(prompt.Count(), 1) << "no box";
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Unit Mosaic - Local Map [ local.map ]"));
    const qint64 ticks = window.UpdateCount();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window.UpdateCount() > ticks + 12; }, 30000));
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Unit Mosaic - Local Map [ local.map ]"));
    EXPECT_EQ(named->mViewLabel, QStringLiteral("f1"));
    window.OnClearMapFile();
    EXPECT_EQ(named->mViewLabel, QStringLiteral("kept"));
    EXPECT_EQ(other->mViewLabel, other->mSourceLabel);
    EXPECT_EQ(untouched->mViewLabel, untouched->mSourceLabel);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Unit Mosaic"));

    // Ticked again the global map returns; removing the labels takes it
    // away by the watch, back to one view per spike signal.
    window.Form()->checkBox_UseGlobal->click();
    ASSERT_TRUE(window.GlobalMapLoaded());
    sendLabels(false);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !window.GlobalMapLoaded(); }, 20000));
    EXPECT_TRUE(labelsArrived(false));
    EXPECT_EQ(panel.GridLayout(), nullptr);
    EXPECT_EQ(panel.SpikeViews().size(), spikeCount);
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Unit Mosaic"));
}

} // namespace
