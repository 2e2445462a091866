// The Unit Mosaic window in process over the small model's catalogs: its
// form and views, the first animation tick, the statistics line, the tool
// bar's groups against the window's width and the expand button, the
// settings, closing and About; the entry without spike signals.
#include "BatteryIndicator.h"
#include "CorvaneAppCore.h"
#include "CorvaneAppMessages.h"
#include "CorvaneFocusRecord.h"
#include "FrameTestSupport.h"
#include "LayoutCheck.h"
#include "Screenshot.h"
#include "UnitmosaicMain.h"
#include "UnitmosaicTestSupport.h"
#include "VexaClient.h"
#include "VexaSignalSet.h"

#include <QAction>
#include <QLabel>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <limits>

using namespace UnitmosaicTest;

namespace {

constexpr double kNone = std::numeric_limits<double>::infinity();

TEST(UnitmosaicStatistics, TextForTheViewsConsidered)
{
    const struct
    {
        QList<double> intervals;
        const char* text;
    } cases[] = {
        {{}, "Spike Statistics (0 electrodes): mean[0.0Hz]"},
        {{80.0}, "Spike Statistics (1 electrode): mean[12.5Hz]"},
        {{200.0, 100.0}, "Spike Statistics (2 electrodes): mean[7.5Hz]  min[5.0Hz]  max[10.0Hz]"},
        {{kNone}, "Spike Statistics (1 electrode): mean[0.0Hz]"},
        {{kNone, 50.0, 25.0}, "Spike Statistics (3 electrodes): mean[20.0Hz]  min[0.0Hz]  max[40.0Hz]"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Unitmosaic::StatisticsText(c.intervals), QString::fromLatin1(c.text));
}

using UnitmosaicWindow = CatalogWindow;

TEST_F(UnitmosaicWindow, OneViewPerSpikeSignalWithTheWindowsLook)
{
    Make();
    ASSERT_TRUE(window->mSignalsAvailable);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Unit Mosaic"));
    EXPECT_EQ(window->AppVersion(), QStringLiteral("1.1"));
    EXPECT_TRUE(window->AppIcon().isNull());
    EXPECT_TRUE(window->Constructed());

    const QList<VexaSignalMetadata*> spikes = window->SignalSet()->SpikeSignals();
    ASSERT_EQ(spikes.size(), 32);
    const QList<EventSignalView*> views = Views();
    ASSERT_EQ(views.size(), spikes.size());
    EXPECT_EQ(Panel().ViewList().size(), spikes.size()) << "spike views only";
    for (int i = 0; i < views.size(); ++i) {
        EventSignalView* v = views.at(i);
        SCOPED_TRACE(i);
        EXPECT_EQ(v->Metadata(), spikes.at(i));
        EXPECT_FALSE(spikes.at(i)->mSelected) << "nothing selected";
        EXPECT_EQ(v->FocusFlags(), 1u);
        EXPECT_EQ(v->HighlightFlags(), 2u);
        const CorvaneColorScheme* c = v->ColorScheme();
        EXPECT_EQ(QList<float>({c->bgHlght[0], c->bgHlght[1], c->bgHlght[2]}), QList<float>({0.25f, 0.25f, 0.25f}));
        EXPECT_EQ(QList<float>({c->borderHlght[0], c->borderHlght[1], c->borderHlght[2]}),
                  QList<float>({1.0f, 0.0f, 1.0f}));
        EXPECT_EQ(QList<float>({c->border[0], c->border[1], c->border[2]}), QList<float>({0.5f, 0.5f, 0.5f}));
        EXPECT_EQ(QList<float>({c->xAxes[0], c->xAxes[1], c->xAxes[2]}), QList<float>({0.2f, 0.2f, 0.2f}));
        // Decorations 36: x axis and title only.
        EXPECT_TRUE(v->XAxisOn());
        EXPECT_TRUE(v->TitleOn());
        EXPECT_FALSE(v->GridOn());
        EXPECT_FALSE(v->Decoration3On());
        EXPECT_FALSE(v->Decoration4On());
        EXPECT_EQ(v->DisplayStyleValue(), 0);
    }
    EXPECT_FALSE(Panel().TrackingEnabled());
    EXPECT_FALSE(Panel().ViewsGetDisplayCtrls());
    EXPECT_FALSE(Panel().ViewsGetDataCtrls());
    EXPECT_FALSE(Panel().GridVisible());
    EXPECT_TRUE(Panel().HighlightEnabled());
    const float* bg = window->MultiView()->Colors()->bg;
    EXPECT_EQ(QList<float>({bg[0], bg[1], bg[2]}), QList<float>({0, 0, 0}));

    // Form texts, the tool tips of the scale buttons included as they read.
    EXPECT_EQ(ui->pushButton_DecrRange->toolTip(), QStringLiteral("Increase Voltage Range of Selected Spike Views"));
    EXPECT_EQ(ui->pushButton_IncrRange->toolTip(), QStringLiteral("Decrease Voltage Range of Selected Spike Views"));
    EXPECT_EQ(ui->pushButton_ClearSelected->toolTip(), QStringLiteral("Clear All Spike Views"));
    EXPECT_EQ(ui->pushButton_LoadMap->toolTip(), QStringLiteral("Load Unit Mosaic Map File"));
    EXPECT_TRUE(ui->widget_GlPanelToolbar->isHidden());
    EXPECT_TRUE(ui->checkBox_UseGlobal->isChecked());
    EXPECT_FALSE(ui->widget_MapLpadClear->isEnabled());
    EXPECT_EQ(ui->label_HeatMapFreq->text(), QStringLiteral("TextLabel"));

    // The gauges: internal first, then external, in the tool bar's layout.
    ASSERT_NE(window->InternalBattery(), nullptr);
    ASSERT_NE(window->ExternalBattery(), nullptr);
    EXPECT_FALSE(window->InternalBattery()->IsExternal());
    EXPECT_TRUE(window->ExternalBattery()->IsExternal());

    // Both 50 ms timers run; the first tick collapses the splitter's left pane.
    EXPECT_TRUE(window->AnimateTimer()->isActive());
    EXPECT_EQ(window->AnimateTimer()->interval(), 50);
    window->resize(1200, 500);
    ASSERT_TRUE(Show());
    EXPECT_TRUE(QTest::qWaitFor([&] { return window->SplitterLaidOut(); }, 5000));
    EXPECT_EQ(ui->splitter_Main->sizes().value(0), 0);
    EXPECT_GT(ui->splitter_Main->sizes().value(1), 0);
}

TEST_F(UnitmosaicWindow, StatisticsCoverTheTargetViewsInHeatMapModeOnly)
{
    Make();
    QList<EventSignalView*> views = Views();
    ASSERT_GE(views.size(), 3);
    window->Update();
    EXPECT_EQ(ui->label_HeatMapFreq->text(), QStringLiteral("TextLabel")) << "waveform mode";

    ui->slider_SpikeOrHeat->setValue(1);
    ASSERT_EQ(window->DisplayMode(), 1);
    for (EventSignalView* v : views)
        EXPECT_EQ(v->DisplayStyleValue(), 1);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return ui->label_HeatMapFreq->text().startsWith(QStringLiteral("Spike Statistics (32 electrodes)")); },
        3000))
        << ui->label_HeatMapFreq->text().toStdString();

    views.at(1)->SetHighlighted(true);
    views.at(2)->SetHighlighted(true);
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return ui->label_HeatMapFreq->text().startsWith(QStringLiteral("Spike Statistics (2 electrodes)")); },
        3000))
        << ui->label_HeatMapFreq->text().toStdString();

    ui->slider_SpikeOrHeat->setValue(0);
    views.at(2)->SetHighlighted(false);
    QElapsedTimer since;
    since.start();
    const qint64 ticks = window->UpdateCount();
    // Past a statistics period, ticked.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return since.elapsed() > Unitmosaic::StatsIntervalMs + 100 && window->UpdateCount() > ticks + 2; },
        10000));
    EXPECT_TRUE(ui->label_HeatMapFreq->text().startsWith(QStringLiteral("Spike Statistics (2 electrodes)")))
        << "kept in waveform mode";
}

// A spike signal the instrument does not stream keeps its view but has no
// rate: the statistics name the published electrodes only, highlighted or
// not.
TEST_F(UnitmosaicWindow, StatisticsCountOnlyPublishedSignals)
{
    Make();
    const QList<EventSignalView*> views = Views();
    ASSERT_EQ(views.size(), 32);
    const QList<quint32> silent = {views.at(0)->Metadata()->mGUID, views.at(5)->Metadata()->mGUID};
    for (quint32 guid : silent)
        SetPublished(guid, false);
    ui->slider_SpikeOrHeat->setValue(1);
    const auto reads = [&](const char* start) {
        return QTest::qWaitFor([&] { return ui->label_HeatMapFreq->text().startsWith(QLatin1String(start)); }, 3000);
    };
    EXPECT_TRUE(reads("Spike Statistics (30 electrodes)")) << ui->label_HeatMapFreq->text().toStdString();
    EXPECT_EQ(Views().size(), 32) << "the views stay";
    for (int i : {0, 1, 5})
        views.at(i)->SetHighlighted(true);
    EXPECT_TRUE(reads("Spike Statistics (1 electrode)")) << ui->label_HeatMapFreq->text().toStdString();
    // Streamed again: counted again.
    for (quint32 guid : silent)
        SetPublished(guid, true);
    EXPECT_TRUE(reads("Spike Statistics (3 electrodes)")) << ui->label_HeatMapFreq->text().toStdString();
}

// The groups shown at a width, left to right.
QStringList Shown(Ui_Unitmosaic* ui)
{
    QStringList shown;
    for (QWidget* w : {ui->widget_MapFileCtrls, ui->widget_SpikeWaveHeatSelector, ui->widget_SpikeHeatCtrls,
                       ui->widget_ColorMap, ui->widget_SpikeStats, ui->widget_SpikeWaveCtrls,
                       ui->widget_MenuHiddenIcon})
        if (!w->isHidden())
            shown << w->objectName().mid(7);
    return shown;
}

TEST_F(UnitmosaicWindow, GroupsHideAsTheWindowNarrows)
{
    Make();
    window->resize(1700, 500);
    ASSERT_TRUE(Show());
    const int m = ui->widget_MapFileCtrls->sizeHint().width();
    ASSERT_GT(m, 0);
    const struct
    {
        int mode;
        int room;
        const char* shown;
    } cases[] = {
        {0, 200, "MapFileCtrls MenuHiddenIcon"},
        {0, 281, "MapFileCtrls SpikeWaveHeatSelector MenuHiddenIcon"},
        {0, 750, "MapFileCtrls SpikeWaveHeatSelector MenuHiddenIcon"},
        {0, 751, "MapFileCtrls SpikeWaveHeatSelector SpikeWaveCtrls"},
        {1, 280, "MapFileCtrls MenuHiddenIcon"},
        {1, 741, "MapFileCtrls SpikeWaveHeatSelector SpikeHeatCtrls MenuHiddenIcon"},
        {1, 1016, "MapFileCtrls SpikeWaveHeatSelector SpikeHeatCtrls ColorMap MenuHiddenIcon"},
        {1, 1426, "MapFileCtrls SpikeWaveHeatSelector SpikeHeatCtrls ColorMap SpikeStats"},
    };
    for (const auto& c : cases) {
        ui->slider_SpikeOrHeat->setValue(c.mode);
        window->resize(m + c.room, 500);
        ASSERT_EQ(window->width(), m + c.room) << "the window's minimum width is larger";
        // The window system confirms the size before the resize event.
        auto shown = [&] {
            QStringList s = Shown(ui);
            // The legend and statistics sit inside the heat-map group.
            if (!s.contains(QStringLiteral("SpikeHeatCtrls"))) {
                s.removeAll(QStringLiteral("ColorMap"));
                s.removeAll(QStringLiteral("SpikeStats"));
            }
            return s.join(QLatin1Char(' '));
        };
        (void)QTest::qWaitFor([&] { return shown() == QString::fromLatin1(c.shown); }, 2000);
        EXPECT_EQ(shown(), QString::fromLatin1(c.shown)) << c.mode << " " << c.room;
    }
}

TEST_F(UnitmosaicWindow, TheExpandButtonWidensStepByStep)
{
    Make();
    window->resize(1700, 500);
    ASSERT_TRUE(Show());
    const int m = ui->widget_MapFileCtrls->sizeHint().width();
    for (int mode : {0, 1}) {
        ui->slider_SpikeOrHeat->setValue(mode);
        window->resize(m + 100, 500);
        const QList<int> steps = mode == 0 ? QList<int>{281, 751} : QList<int>{281, 741, 1016, 1426};
        QList<int> rooms;
        for (int i = 0; i < steps.size(); ++i) {
            ASSERT_TRUE(QTest::qWaitFor([&] { return !ui->widget_MenuHiddenIcon->isHidden(); }, 2000))
                << mode << " step " << i;
            window->OnMenuExpand();
            rooms << window->width() - m;
        }
        EXPECT_EQ(rooms, steps) << mode;
        EXPECT_TRUE(QTest::qWaitFor([&] { return ui->widget_MenuHiddenIcon->isHidden(); }, 2000))
            << "nothing left out";
    }
}

// On a screen 1600 pixels wide the expand button widens the window up to
// the screen's width and no further, and keeps it on the screen; a group
// that still does not fit stays left out, the button showing it.
TEST_F(UnitmosaicWindow, TheExpandButtonStopsAtTheScreensEdge)
{
    Make();
    const QRect screen(0, 0, 1600, 900);
    window->screenRoom = screen;
    window->resize(600, 500);
    ASSERT_TRUE(Show());
    window->move(300, 50);
    ui->slider_SpikeOrHeat->setValue(1);
    const int m = ui->widget_MapFileCtrls->sizeHint().width();
    QList<int> widths;
    for (int i = 0; i < 6; ++i) {
        window->OnMenuExpand();
        widths << window->width();
        EXPECT_LE(window->width(), 1600) << "step " << i;
        EXPECT_TRUE(screen.contains(window->frameGeometry())) << "step " << i;
    }
    EXPECT_EQ(widths.last(), std::min(1600, m + Unitmosaic::StatsRoom + 1));
    const bool statsFit = m + Unitmosaic::StatsRoom + 1 <= 1600;
    EXPECT_TRUE(QTest::qWaitFor([&] { return ui->widget_SpikeStats->isHidden() != statsFit; }, 2000)) << m;
    EXPECT_EQ(ui->widget_MenuHiddenIcon->isHidden(), statsFit) << m;
    EXPECT_FALSE(ui->widget_ColorMap->isHidden());

    // A screen narrower than the first step: as wide as it, never narrower
    // than the window was.
    window->resize(m + 100, 500);
    window->screenRoom = QRect(0, 0, m + 150, 900);
    window->OnMenuExpand();
    EXPECT_EQ(window->width(), m + 150);
    window->screenRoom = QRect(0, 0, m + 50, 900);
    window->OnMenuExpand();
    EXPECT_EQ(window->width(), m + 150);
}

TEST_F(UnitmosaicWindow, SettingsRoundTrip)
{
    // Nothing stored: the form's texts and the members' defaults.
    Make();
    EXPECT_EQ(ui->lineEdit_HeatMapRefreshTime->text(), QStringLiteral("500"));
    EXPECT_EQ(ui->lineEdit_HeatMapColdFreq->text(), QStringLiteral("1.0"));
    EXPECT_EQ(ui->lineEdit_HeatMapHotFreq->text(), QStringLiteral("100.0"));
    EXPECT_EQ(window->LatestMapDir(), QDir::homePath());
    EXPECT_TRUE(window->UseGlobalMap());

    // Twelve recent maps keep the first ten; text that is no number is 0.
    {
        QSettings s(SettingsPath(), QSettings::IniFormat);
        QStringList twelve;
        for (int i = 1; i <= 12; ++i)
            twelve << QStringLiteral("/maps/m%1.map").arg(i);
        s.setValue(Unitmosaic::KEY_RecentMaps, twelve);
        s.setValue(Unitmosaic::KEY_UseGlobalMap, false);
        s.setValue(Unitmosaic::KEY_LatestMapDir, QStringLiteral("/maps"));
        s.setValue(Unitmosaic::KEY_DisplayMode, 1);
        s.setValue(Unitmosaic::KEY_HeatMapColdFreq, QStringLiteral("2.5"));
        s.setValue(Unitmosaic::KEY_HeatMapHotFreq, QStringLiteral("40"));
    }
    Make();
    EXPECT_FALSE(window->UseGlobalMap());
    EXPECT_TRUE(ui->widget_MapLpadClear->isEnabled());
    EXPECT_EQ(window->DisplayMode(), 1);
    EXPECT_EQ(ui->slider_SpikeOrHeat->value(), 1);
    EXPECT_EQ(Views().first()->DisplayStyleValue(), 1);
    EXPECT_EQ(ui->lineEdit_HeatMapColdFreq->text(), QStringLiteral("2.5"));
    EXPECT_FLOAT_EQ(Views().first()->ColdBound(), 400.0f);
    EXPECT_FLOAT_EQ(Views().first()->HotBound(), 25.0f);
    ui->lineEdit_HeatMapRefreshTime->setText(QStringLiteral("soon"));
    EXPECT_TRUE(window->AcceptCloseRequest());
    {
        QSettings s(SettingsPath(), QSettings::IniFormat);
        const QStringList recent = s.value(Unitmosaic::KEY_RecentMaps).toStringList();
        ASSERT_EQ(recent.size(), 10);
        EXPECT_EQ(recent.first(), QStringLiteral("/maps/m1.map"));
        EXPECT_EQ(recent.last(), QStringLiteral("/maps/m10.map"));
        EXPECT_EQ(s.value(Unitmosaic::KEY_HeatMapRefreshTime).toString(), QStringLiteral("0"));
        EXPECT_EQ(s.value(Unitmosaic::KEY_HeatMapColdFreq).toDouble(), 2.5);
        EXPECT_EQ(s.value(Unitmosaic::KEY_HeatMapHotFreq).toDouble(), 40.0);
        EXPECT_EQ(s.value(Unitmosaic::KEY_DisplayMode).toInt(), 1);
        EXPECT_FALSE(s.value(Unitmosaic::KEY_UseGlobalMap).toBool());
        EXPECT_EQ(s.value(Unitmosaic::KEY_LatestMapDir).toString(), QStringLiteral("/maps"));
    }

    // A file edited badly: an unknown mode shows waveforms, and numbers
    // that are none pass through the fields' corrections.
    {
        QSettings s(SettingsPath(), QSettings::IniFormat);
        s.setValue(Unitmosaic::KEY_DisplayMode, 7);
        s.setValue(Unitmosaic::KEY_HeatMapRefreshTime, QStringLiteral("inf"));
        s.setValue(Unitmosaic::KEY_HeatMapColdFreq, QStringLiteral("nan"));
        s.setValue(Unitmosaic::KEY_HeatMapHotFreq, QStringLiteral("inf"));
    }
    Make();
    EXPECT_EQ(window->DisplayMode(), 0);
    EXPECT_EQ(ui->lineEdit_HeatMapRefreshTime->text(), QStringLiteral("100"));
    EXPECT_EQ(ui->lineEdit_HeatMapColdFreq->text(), QStringLiteral("0.0"));
    EXPECT_EQ(ui->lineEdit_HeatMapHotFreq->text(), QStringLiteral("0.0"));
    for (EventSignalView* v : Views()) {
        ASSERT_TRUE(std::isfinite(v->ColdBound()));
        ASSERT_TRUE(std::isfinite(v->HotBound()));
        EXPECT_EQ(v->HeatRefresh(), 100);
    }

    // Restoring turned off: the stored values stay unread.
    {
        QSettings s(SettingsPath(), QSettings::IniFormat);
        s.setValue(Unitmosaic::KEY_DisplayMode, 1);
        s.setValue(Unitmosaic::KEY_HeatMapRefreshTime, QStringLiteral("900"));
    }
    Make();
    ASSERT_NE(window->AppCore(), nullptr);
    window->AppCore()->SetRestoreSettings(false);
    ui->lineEdit_HeatMapRefreshTime->setText(QStringLiteral("500"));
    window->LoadSettings(window->AppSettings());
    EXPECT_EQ(ui->lineEdit_HeatMapRefreshTime->text(), QStringLiteral("500"));
    EXPECT_EQ(window->DisplayMode(), 1) << "restored by the first Make, with restoring on";
}

// A double-click or Return on a view asks the core for the single-channel
// viewer only when the viewer can show the channel: with the channel's
// spike preview unpublished (the small model's default) the user gets the
// viewer's warning from here and nothing is launched.
TEST_F(UnitmosaicWindow, AViewerOnlyForAChannelItCanShow)
{
    Make();
    window->resize(900, 500);
    ASSERT_TRUE(Show());
    EventSignalView* view = Views().at(3);
    VexaSignalMetadata* preview = nullptr;
    for (VexaSignalMetadata* md : window->SignalSet()->SignalsFromSource(view->Metadata()->mSourceGUID))
        if (md->mTypeLabel == QLatin1String("SpkPreview"))
            preview = md;
    ASSERT_NE(preview, nullptr);
    ASSERT_FALSE(preview->mPublished);
    const quint32 previewGuid = preview->mGUID;
    ASSERT_TRUE(view->Metadata()->mPublished);
    // Laid out in the panel: a view has a size of its own before the panel
    // has one and places it (an optimised build gets here that early).
    QWidget* panel = &Panel();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !panel->rect().isEmpty() && panel->rect().contains(view->geometry()); },
                                5000));
    const QPoint at = view->geometry().center();
    // The view focused, as the core records it after a click on it: Return
    // acts on the focused view.
    const quint32 signal = view->Metadata()->mGUID;
    const quint32 source = view->Metadata()->mSourceGUID;
    const quint8 focus[8] = {quint8(signal >> 24), quint8(signal >> 16), quint8(signal >> 8), quint8(signal),
                             quint8(source >> 24), quint8(source >> 16), quint8(source), quint8(source >> 8)};
    CorvaneFocusRecord::Write(sFixture->MasterW(), focus);
    AckCapture acks;
    const auto launches = [&] { return acks.Messages(CorvaneAppMessages::OpenEventViewer, 300).size(); };

    struct Step
    {
        const char* name;
        bool published;
        bool byKey;
    };
    const Step steps[] = {
        {"double-click, preview off", false, false},
        {"Return, preview off", false, true},
        {"double-click, preview on", true, false},
        {"Return, preview on", true, true},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        SetPublished(previewGuid, step.published);
        prompt.Clear();
        acks.Clear();
        if (step.byKey) {
            panel->setFocus();
            QTest::keyClick(panel, Qt::Key_Return);
        } else {
            QTest::mouseDClick(panel, Qt::LeftButton, Qt::NoModifier, at);
        }
        if (step.published) {
            EXPECT_EQ(prompt.Count(), 0);
            // The request crosses the loopback: a loaded machine takes its time.
            EXPECT_TRUE(QTest::qWaitFor([&] { return launches() > 0; }, 10000));
            EXPECT_EQ(launches(), 1);
        } else {
            ASSERT_EQ(prompt.Count(), 1);
            EXPECT_EQ(prompt.Last().title, QStringLiteral("Wave Lens Warning"));
            EXPECT_EQ(prompt.Last().text, QStringLiteral("The spike data for this channel must be enabled in "
                                                         "Corvane before it can be viewed here."));
            EXPECT_EQ(launches(), 0);
        }
    }
    SetPublished(previewGuid, false);
    const quint8 none[8] = {};
    CorvaneFocusRecord::Write(sFixture->MasterW(), none);
}

TEST_F(UnitmosaicWindow, AboutDoesNothing)
{
    Make();
    ASSERT_NE(window->HelpMenu(), nullptr);
    QAction* about = nullptr;
    for (QAction* a : window->HelpMenu()->actions())
        if (a->text().startsWith(QStringLiteral("&About")))
            about = a;
    ASSERT_NE(about, nullptr);
    about->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(prompt.Questions().isEmpty());
    const QWidgetList tops = QApplication::topLevelWidgets();
    EXPECT_TRUE(std::none_of(tops.begin(), tops.end(), [](QWidget* w) { return w->isVisible(); }));
}

} // namespace

namespace {

// The program's entry in process on catalogs without a processor: only
// the information box, then 1.
TEST(UnitmosaicEntry, NoSpikeSignalShowsOnlyTheInfoBoxAndEndsWith1)
{
    RegisterVexaMetatypes();
    VexaCatalogFixture empty;
    empty.StartHeartbeat();
    CorvaneScriptedPrompt prompt;
    CorvaneScriptedPrompt::Scope scope(&prompt);
    QList<QByteArray> args = {"/bin/Unitmosaic", "APP_ID=9", "CORVANE_ID=150",
                              "SHMEM_PREFIX=" + empty.Prefix().toLatin1()};
    std::vector<char*> argv;
    for (QByteArray& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    int argc = int(args.size());
    EXPECT_EQ(UnitmosaicMain(argc, argv.data()), 1);
    empty.StopHeartbeat();
    const QList<CorvaneScriptedPrompt::Question> asked = prompt.Questions();
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.first().title, QStringLiteral("Corvane App Info"));
    EXPECT_EQ(asked.first().text, QStringLiteral("There are no spike signals for Unit Mosaic to display."));
    EXPECT_EQ(asked.first().icon, QMessageBox::Information);
}

} // namespace

// A local map with a long file name over the first spike signals.
QString WriteLongNamedMap(Unitmosaic& window, const QTemporaryDir& dir)
{
    const QList<VexaSignalMetadata*> spikes = window.SignalSet()->SpikeSignals();
    const QString path = dir.filePath(QStringLiteral("Unitmosaic_Full_Model_Map.map"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return QString();
    for (int i = 0; i < 4 && i < spikes.size(); ++i)
        f.write(QStringLiteral("%1;  e%2;  %3.1\n")
                    .arg(window.Client()->SignalHwAddress(spikes.at(i)->mGUID))
                    .arg(i)
                    .arg(i + 1)
                    .toLatin1());
    return path;
}

// On a screen 1600 x 900 with the heat map on, ">>" widened as far as it
// goes: the statistics line can be read, whole, in the tool bar or in the
// status line, with and without a map name in the tool bar.
TEST_F(UnitmosaicWindow, TheStatisticsCanBeReadOnA1600By900Screen)
{
    Make();
    window->screenRoom = QRect(0, 0, 1600, 900);
    window->resize(600, 500);
    ASSERT_TRUE(Show());
    window->move(100, 50);
    QTemporaryDir dir;
    const QString map = WriteLongNamedMap(*window, dir);
    ASSERT_FALSE(map.isEmpty());
    ui->slider_SpikeOrHeat->setValue(1);
    for (bool named : {false, true}) {
        SCOPED_TRACE(named ? "with a map name" : "without a map name");
        if (named) {
            ASSERT_EQ(window->LoadMapFile(map), map);
        }
        window->resize(600, 500);
        for (int i = 0; i < 8; ++i)
            window->OnMenuExpand();
        EXPECT_LE(window->width(), 1600);
        // The statistics come with the next pass.
        QLabel* line = nullptr;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                window->Update();
                line = !ui->widget_SpikeStats->isHidden() && ui->widget_SpikeStats->isVisible() ? ui->label_HeatMapFreq
                                                                                                : window->StatusStatistics();
                return line && line->isVisible() && line->text().startsWith(QStringLiteral("Spike Statistics ("));
            },
            3000))
            << window->width();
        ASSERT_TRUE(line);
        EXPECT_EQ(line->text(), ui->label_HeatMapFreq->text());
        const QStringList faults = TestUtil::LayoutFaults(window.get());
        EXPECT_TRUE(faults.isEmpty()) << faults.join('\n').toStdString();
        EXPECT_TRUE(window->rect().contains(QRect(line->mapTo(window.get(), QPoint(0, 0)), line->size())));
        TestUtil::Screenshot(window.get(), QStringLiteral("unitmosaic_statistics_1600_%1").arg(named));
    }
}

// At 420 pixels, in either mode and with or without a map name, every text
// the window shows is whole and nothing covers anything else: the name goes
// below its width + 250, the groups that do not fit go, ">>" shows.
TEST_F(UnitmosaicWindow, AtFourHundredTwentyPixelsEveryTextShowsWhole)
{
    Make();
    window->resize(420, 500);
    ASSERT_TRUE(Show());
    QTemporaryDir dir;
    const QString map = WriteLongNamedMap(*window, dir);
    ASSERT_FALSE(map.isEmpty());
    for (bool named : {false, true}) {
        if (named) {
            ASSERT_EQ(window->LoadMapFile(map), map);
        }
        for (int mode : {0, 1}) {
            SCOPED_TRACE(QStringLiteral("mode %1, %2").arg(mode).arg(named ? "named" : "no name").toStdString());
            ui->slider_SpikeOrHeat->setValue(mode);
            window->resize(420, 500);
            QStringList faults;
            EXPECT_TRUE(QTest::qWaitFor([&] { return (faults = TestUtil::LayoutFaults(window.get())).isEmpty(); }, 2000))
                << faults.join('\n').toStdString();
            EXPECT_FALSE(ui->widget_MenuHiddenIcon->isHidden());
            TestUtil::Screenshot(window.get(), QStringLiteral("unitmosaic_420_%1_%2").arg(mode).arg(named));
        }
    }
}
