// The Wave Lens window in process against the simulated instrument: the
// simulator on its full model and the server host as child processes, the
// window attached to the host's shared memory as the program is, the
// previews of the first two channels of processor 1 published. The views
// and the title; the display range against the thresholds; the range and
// hold count kept per channel; the linked thresholds; the border between
// the views, presses near it elsewhere, and the tool-bar strip.
#include "ChannelCombo.h"
#include "ContinuousSignalView.h"
#include "CorvaneVexaFloatArrayControl.h"
#include "CorvaneAppMessages.h"
#include "CorvaneScriptedPrompt.h"
#include "EventSignalView.h"
#include "FrameTestSupport.h"
#include "LiveNetwork.h"
#include "LogCapture.h"
#include "MultiViewWidget.h"
#include "QSVurizThresholdControl.h"
#include "Screenshot.h"
#include "VexaGlobals.h"
#include "VexaSignalMetadata.h"
#include "LayoutCheck.h"
#include "Screenshot.h"
#include "VexaSignalSet.h"
#include "Wavelens.h"
#include "ui_Wavelens.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSplitter>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Processor 1's first processing module: stream 3 is channel 1's "Spike",
// stream 35 its "SpkPreview".
constexpr quint32 kModule = 2;
constexpr quint32 kFirstSpike = 3;
constexpr quint32 kFirstPreview = 35;
constexpr int kWaitMs = 20000;

quint32 Spike(int n)
{
    return 1u << 24 | kModule << 16 | (kFirstSpike + quint32(n)) << 8;
}

quint32 Preview(int n)
{
    return 1u << 24 | kModule << 16 | (kFirstPreview + quint32(n)) << 8;
}

class Window : public Wavelens
{
public:
    using Wavelens::Wavelens;
    using Wavelens::OnAnimate;
};

class WavelensWindow : public TestUtil::LiveNetworkSuite<WavelensWindow>
{
protected:
    static void SetUpTestSuite()
    {
        RegisterVexaMetatypes();
        InitAppGlobals(7, 0);
        StartNetwork(QStringLiteral("full"));
        if (!sNet)
            return;
        // The first two channels' previews; the third stays unpublished.
        VexaSignalSet set(sNet->client.get(), VexaSignalSet::NoneSelected, QList<quint32>());
        for (int n : {0, 1})
            set.SetPublished(Preview(n), true);
        const bool published = TestUtil::WaitUntil(
            [&] {
                set.Update(true);
                const VexaSignalMetadata* a = set.Signals().value(Preview(0));
                const VexaSignalMetadata* b = set.Signals().value(Preview(1));
                return a && b && a->mPublished && b->mPublished;
            },
            kWaitMs);
        if (!published)
            sWhy = "the previews were not published";
    }
    void SetUp() override
    {
        ASSERT_TRUE(sNet && sWhy.empty()) << sWhy;
        VexaSignalSet set(sNet->client.get(), VexaSignalSet::NoneSelected, QList<quint32>());
        source0 = set.Signals().value(Spike(0))->mSourceGUID;
        source1 = set.Signals().value(Spike(1))->mSourceGUID;
        source2 = set.Signals().value(Spike(2))->mSourceGUID;
        label0 = set.SourceLabel(source0);
    }

    void Make(const QStringList& extra = {})
    {
        window = std::make_unique<Window>(
            Wavelens::DisplayName, QStringLiteral("/bin/Wavelens"),
            QStringList{QStringLiteral("/bin/Wavelens"), QStringLiteral("APP_ID=7"), QStringLiteral("CORVANE_ID=150"),
                        QStringLiteral("SHMEM_PREFIX=") + sNet->host.Prefix(),
                        QStringLiteral("SETTINGS_FILE=") + dir.filePath(QStringLiteral("wavelens.ini"))}
                + extra,
            42);
        ui = window->Form();
        // As the program's start-up installs it.
        qApp->installEventFilter(window.get());
    }
    QStringList Channel(int n, quint32 source) const
    {
        return {QStringLiteral("SIGNAL_GUID=%1").arg(Spike(n)), QStringLiteral("SOURCE_PROPERTY_GUID=%1").arg(source)};
    }
    // Shown, and the views built for the channel.
    bool ShowOn(quint32 source, int width = 900)
    {
        window->resize(width, 400);
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get(), 10000))
            return false;
        return QTest::qWaitFor([&] { return Shown(source); }, kWaitMs);
    }
    bool Shown(quint32 source) const
    {
        return window->SpkView() && window->SpkView()->Metadata()->mSourceGUID == source;
    }
    QString Range() const { return ui->label_SpikeViewVoltageRange->text(); }
    void Press(QWidget* w, QPoint at)
    {
        QTest::mousePress(w, Qt::LeftButton, Qt::NoModifier, at);
        QTest::mouseRelease(w, Qt::LeftButton, Qt::NoModifier, at);
    }

    QTemporaryDir dir;
    CorvaneScriptedPrompt prompt;
    CorvaneScriptedPrompt::Scope scope{&prompt};
    std::unique_ptr<Window> window;
    Ui_Wavelens* ui = nullptr;
    quint32 source0 = 0;
    quint32 source1 = 0;
    quint32 source2 = 0;
    QString label0;
};

TEST_F(WavelensWindow, OpensOnTheNamedChannelWithATraceLeftAndSpikesRight)
{
    Make(Channel(0, source0));
    ASSERT_TRUE(window->mSignalsAvailable);
    ASSERT_TRUE(ShowOn(source0));
    ASSERT_NE(dynamic_cast<ContinuousSignalView*>(window->SpkFiltView()), nullptr);
    EXPECT_EQ(window->SpkFiltView()->Metadata()->mGUID, Preview(0));
    EXPECT_EQ(window->SpkView()->Metadata()->mGUID, Spike(0));
    EXPECT_LT(window->SpkFiltView()->geometry().left(), window->SpkView()->geometry().left());
    EXPECT_EQ(Range(), QStringLiteral("+/- 200 uV"));
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Wave Lens - %1").arg(label0));
    EXPECT_EQ(window->SignalGUID(), Spike(0));
    // Threshold lines of the two views move together.
    auto* left = dynamic_cast<QSVurizThresholdControl*>(window->SpkFiltView()->ThreshCtrl());
    auto* right = dynamic_cast<QSVurizThresholdControl*>(window->SpkView()->ThreshCtrl());
    ASSERT_TRUE(left && right);
    EXPECT_TRUE(left->SynchronizedControls().contains(right));
    EXPECT_TRUE(right->SynchronizedControls().contains(left));
    // Both views' tool bars sit in the strip.
    EXPECT_EQ(ui->widget_WavelensScrollSpeedControlsContainer->layout()->count(), 1);
    EXPECT_EQ(ui->widget_WavelensWidgetControlsToolbarContainer->layout()->count(), 1);
    // The first split: a third of the window left, once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->ViewsSized(); }, kWaitMs));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->SpkFiltView()->width() == window->width() / 3; }, kWaitMs));
    // Both views' tool bars show in the strip.
    for (QWidget* section :
         {ui->widget_WavelensScrollSpeedControlsContainer, ui->widget_WavelensWidgetControlsToolbarContainer}) {
        EXPECT_TRUE(section->isVisible());
        EXPECT_TRUE(QTest::qWaitFor([&] { return section->layout()->itemAt(0)->widget()->isVisible(); }, kWaitMs))
            << section->objectName().toStdString();
    }
    EXPECT_GT(ui->widget_WavelensWidgetControlsToolbarContainer->width(), 6);
    // The trace reads the published preview (late ticks skip a backlog, so
    // any reading counts).
    auto* trace = dynamic_cast<ContinuousSignalView*>(window->SpkFiltView());
    const qint64 read = trace->BinsRead();
    EXPECT_TRUE(QTest::qWaitFor([&] { return trace->BinsRead() > read; }, kWaitMs));
    TestUtil::Screenshot(window.get(), QStringLiteral("wavelens_window"));
    const QString shots = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR");
    if (!shots.isEmpty())
        window->MultiView()->panel.Picture().save(QDir(shots).filePath(QStringLiteral("wavelens_views.png")));
}

TEST_F(WavelensWindow, StartupArgumentsNameAShowableChannelOrFail)
{
    Make(Channel(0, source0));
    ASSERT_TRUE(window->mSignalsAvailable);
    const QString path = QStringLiteral("/bin/Wavelens");
    const QString signal = QStringLiteral("SIGNAL_GUID=%1").arg(Spike(0));
    const QString source = QStringLiteral("SOURCE_PROPERTY_GUID=%1").arg(source0);
    struct Case
    {
        const char* name;
        QStringList args;
        bool ok;
    };
    const QList<Case> cases = {
        {"neither key", {path, QStringLiteral("APP_ID=7")}, true},
        {"both keys", {path, signal, source}, true},
        {"keys inside longer text", {path, QStringLiteral("x") + signal, QStringLiteral("--") + source}, true},
        {"signal alone", {path, signal}, false},
        {"source alone", {path, source}, false},
        {"hexadecimal source", {path, signal, QStringLiteral("SOURCE_PROPERTY_GUID=0x10")}, false},
        {"letters in the source", {path, signal, QStringLiteral("SOURCE_PROPERTY_GUID=12ab")}, false},
        {"empty source", {path, signal, QStringLiteral("SOURCE_PROPERTY_GUID=")}, false},
        {"unpublished preview", {path, signal, QStringLiteral("SOURCE_PROPERTY_GUID=%1").arg(source2)}, false},
        {"a bad value after a good one", {path, signal, source, QStringLiteral("SIGNAL_GUID=x")}, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(window->ProcessStartupArgs(c.args), c.ok) << c.name;

    // Two "=": logged with its position (the path is 1), the text between
    // them taken as the value.
    LogCapture log;
    EXPECT_TRUE(window->ProcessStartupArgs({path, signal, source + QStringLiteral("=junk")}));
    EXPECT_TRUE(log.Has(QStringLiteral("Wavelens argument [3] : [%1=junk] is malformed").arg(source).toUtf8()));
    EXPECT_EQ(window->SourcePropGUID(), source0);
}

TEST_F(WavelensWindow, TheRangeStepsWithinWhatTheThresholdsNeed)
{
    Make(Channel(0, source0));
    ASSERT_TRUE(ShowOn(source0));
    // The model's low threshold, -50 uV, needs 50 uV.
    for (int i = 0; i < 8; ++i)
        QTest::mouseClick(ui->btn_DecrRange, Qt::LeftButton);
    EXPECT_EQ(Range(), QStringLiteral("+/- 50 uV"));
    EXPECT_EQ(window->StoredRangeIdx(source0), 8);
    for (int i = 0; i < 14; ++i)
        QTest::mouseClick(ui->btn_IncrRange, Qt::LeftButton);
    EXPECT_EQ(Range(), QStringLiteral("+/- 10000 uV"));
    EXPECT_EQ(window->StoredRangeIdx(source0), 20);
    // Past the end asks for the last range again.
    EXPECT_EQ(window->SetDisplayRange(21), 20);
}

TEST_F(WavelensWindow, ChannelsKeepTheirRangeAndHoldCount)
{
    Make(Channel(0, source0));
    ASSERT_TRUE(ShowOn(source0));
    QTest::mouseClick(ui->btn_IncrRange, Qt::LeftButton);
    ASSERT_EQ(Range(), QStringLiteral("+/- 300 uV"));
    window->SpkView()->SetPersistCount(5);

    // B through the picker: its own default range and hold count.
    QComboBox* combo = window->Picker()->Combo();
    ASSERT_NE(combo, nullptr);
    window->Picker()->SelectChannel(source1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Shown(source1); }, kWaitMs));
    EXPECT_EQ(Range(), QStringLiteral("+/- 200 uV"));
    EXPECT_EQ(window->SpkView()->PersistCount(), EventSignalView::PersistCntDefault);

    window->Picker()->SelectChannel(source0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Shown(source0); }, kWaitMs));
    EXPECT_EQ(Range(), QStringLiteral("+/- 300 uV"));
    EXPECT_EQ(window->SpkView()->PersistCount(), 5);
}

// Plus or minus 1 uV, reachable once the channel's thresholds are off,
// counts as no stored range: the channel comes back at the adjusted one.
TEST_F(WavelensWindow, AChannelLeftAtOneMicrovoltComesBackAdjusted)
{
    Make(Channel(1, source1));
    ASSERT_TRUE(ShowOn(source1));
    const auto setLow = [&](const QString& text, const std::function<bool(QSVurizThresholdControl*)>& done) {
        auto* threshold = dynamic_cast<QSVurizThresholdControl*>(window->SpkView()->ThreshCtrl());
        if (!threshold)
            return false;
        QLineEdit* low = threshold->HiLoCtrl()->RowField(1);
        low->setText(text);
        emit low->editingFinished();
        return QTest::qWaitFor([&] { return done(threshold); }, kWaitMs);
    };
    // The low threshold at its minimum is off; the high one is off already.
    ASSERT_TRUE(setLow(QStringLiteral("-8192"), [](QSVurizThresholdControl* t) { return t->LowIsOff(); }));
    for (int i = 0; i < 12; ++i)
        QTest::mouseClick(ui->btn_DecrRange, Qt::LeftButton);
    EXPECT_EQ(Range(), QStringLiteral("+/- 1 uV"));
    EXPECT_EQ(window->StoredRangeIdx(source1), 0);

    window->Picker()->SelectChannel(source0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Shown(source0); }, kWaitMs));
    window->Picker()->SelectChannel(source1);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Shown(source1); }, kWaitMs));
    EXPECT_EQ(Range(), QStringLiteral("+/- 200 uV"));
    EXPECT_EQ(window->StoredRangeIdx(source1), 12);

    // The model's threshold again, for the tests that follow.
    EXPECT_TRUE(setLow(QStringLiteral("-50"), [](QSVurizThresholdControl* t) { return t->Low() == -50.0f; }));
}

TEST_F(WavelensWindow, PickingAnUnpublishedChannelWarnsAndPutsThePickerBack)
{
    Make(Channel(0, source0));
    ASSERT_TRUE(ShowOn(source0));
    prompt.Answer(1);  // "Ignore"
    window->Picker()->SelectChannel(source2);
    ASSERT_EQ(prompt.Count(), 1);
    EXPECT_EQ(prompt.Last().title, Wavelens::WarningTitle);
    EXPECT_EQ(window->Picker()->SelectedChannel(), source0);
    EXPECT_EQ(window->SourcePropGUID(), source0);
    EXPECT_FALSE(window->ShowNoSpikeWarning());
    // Ignored: no further box, the setting written on close.
    window->Picker()->SelectChannel(source2);
    EXPECT_EQ(prompt.Count(), 1);
    window.reset();
    QSettings s(dir.filePath(QStringLiteral("wavelens.ini")), QSettings::IniFormat);
    EXPECT_EQ(s.value(Wavelens::KEY_ShowNoSpikeWarning).toBool(), false);
}

TEST_F(WavelensWindow, TheBorderDragKeepsBothViewsAtLeast100Px)
{
    Make(Channel(0, source0));
    ASSERT_TRUE(ShowOn(source0, 600));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->ViewsSized() && window->SpkFiltView()->width() == 200; }, kWaitMs));
    QWidget* panel = &window->MultiView()->panel;
    const int y = panel->height() / 2;
    struct Drag
    {
        int to;
        int left;
    };
    for (Drag d : {Drag{20, 100}, Drag{590, 500}, Drag{300, 300}}) {
        const int border = window->SpkFiltView()->width();
        QTest::mousePress(panel, Qt::LeftButton, Qt::NoModifier, QPoint(border, y));
        QMouseEvent move(QEvent::MouseMove, QPointF(d.to, y), Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(panel, &move);
        QTest::mouseRelease(panel, Qt::LeftButton, Qt::NoModifier, QPoint(d.to, y));
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->SpkFiltView()->width() == d.left; }, kWaitMs))
            << "to " << d.to << ": " << window->SpkFiltView()->width();
        EXPECT_EQ(window->SpkView()->width(), 600 - d.left);
    }
}

TEST_F(WavelensWindow, PressesNearTheBorderElsewhereReachTheirWidgets)
{
    Make(Channel(0, source0));
    ASSERT_TRUE(ShowOn(source0, 600));
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->ViewsSized() && window->SpkFiltView()->width() == 200; }, kWaitMs));
    // No core writes the focus record here: every press asks for the focus.
    AckCapture acks;
    auto focusAsked = [&] {
        return TestUtil::WaitUntil([&] { return !acks.Messages(CorvaneAppMessages::FocusRequest, 0).isEmpty(); },
                                   kWaitMs);
    };
    // The buttons are 24 px wide: made wider than the border's x, each is
    // pressed 2 px to one side of it in its own coordinates.
    const int border = window->SpkFiltView()->width();
    struct Case
    {
        QPushButton* button;
        int dx;
        int step;
    };
    for (Case c : {Case{ui->btn_IncrRange, 2, 1}, Case{ui->btn_DecrRange, -2, -1}}) {
        c.button->setFixedWidth(border + 10);
        QSignalSpy pressed(c.button, &QPushButton::pressed);
        ASSERT_TRUE(pressed.isValid());
        const int before = window->StoredRangeIdx(source0);
        acks.Clear();
        QTest::mouseClick(c.button, Qt::LeftButton, Qt::NoModifier, QPoint(border + c.dx, 5));
        EXPECT_EQ(pressed.count(), 1) << c.step;
        EXPECT_EQ(window->StoredRangeIdx(source0), before + c.step);
        EXPECT_TRUE(focusAsked()) << c.step;
    }

    // The Help menu's first entry, "About Wave Lens...", its menu made wider
    // than the border's x: the about box comes.
    QMenu* help = ui->menuBar->actions().first()->menu();
    ASSERT_NE(help, nullptr);
    help->setMinimumWidth(border + 20);
    help->popup(window->mapToGlobal(QPoint(0, 0)));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(help, 10000));
    const QRect about = help->actionGeometry(help->actions().first());
    const int asked = prompt.Count();
    acks.Clear();
    QTest::mouseClick(help, Qt::LeftButton, Qt::NoModifier, QPoint(border - 2, about.center().y()));
    ASSERT_TRUE(QTest::qWaitFor([&] { return prompt.Count() > asked; }, kWaitMs));
    EXPECT_EQ(prompt.Last().className, QStringLiteral("AboutDialog"));
    EXPECT_TRUE(focusAsked());
}

TEST_F(WavelensWindow, TheStripFoldsAndItsSectionsHide)
{
    Make(Channel(0, source0));
    ASSERT_TRUE(ShowOn(source0, 900));
    QSplitter* outer = ui->spltr_Main;
    QMetaObject::invokeMethod(outer, "splitterMoved", Q_ARG(int, 0), Q_ARG(int, 1));
    EXPECT_TRUE(ui->widget_WavelensToolBar->isHidden());
    QMetaObject::invokeMethod(outer, "splitterMoved", Q_ARG(int, 70), Q_ARG(int, 1));
    EXPECT_FALSE(ui->widget_WavelensToolBar->isHidden());

    QSplitter* strip = ui->spltr_ToolBar;
    QList<int> sizes = strip->sizes();
    ASSERT_EQ(sizes.size(), 6);
    // The range section shut: its contents hide, nothing else does.
    sizes[3] += sizes[2];
    sizes[2] = 0;
    strip->setSizes(sizes);
    QMetaObject::invokeMethod(strip, "splitterMoved", Q_ARG(int, sizes[0] + sizes[1]), Q_ARG(int, 3));
    EXPECT_TRUE(ui->widget_WavelensDualViewControls->isHidden());
    EXPECT_FALSE(ui->widget_SignalSelectorContainer->isHidden());
    // The first section shut: all four reset to at least 6 px.
    sizes = strip->sizes();
    sizes[1] += sizes[0];
    sizes[0] = 0;
    strip->setSizes(sizes);
    QMetaObject::invokeMethod(strip, "splitterMoved", Q_ARG(int, 0), Q_ARG(int, 1));
    EXPECT_TRUE(ui->widget_SignalSelectorContainer->isHidden());
    const QList<int> reset = strip->sizes();
    for (int i = 0; i < 4; ++i)
        EXPECT_GE(reset.at(i), Wavelens::HiddenSectionPx) << "section " << i;
}

// At the window's default size and at 420 x 260 every group of the tool
// bar is whole or shut: no text cut, no control past a group's edge or over
// another; the Channel group always shows, at the left.
TEST_F(WavelensWindow, TheToolBarsGroupsAreWholeOrShut)
{
    Make(Channel(0, source0));
    window->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), 10000));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Shown(source0); }, kWaitMs));
    for (QSize size : {window->size(), QSize(420, 260)}) {
        SCOPED_TRACE(QStringLiteral("%1 x %2").arg(size.width()).arg(size.height()).toStdString());
        window->resize(size);
        QStringList faults;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] { return window->width() == size.width() && (faults = TestUtil::LayoutFaults(ui->widget_WavelensToolBar)).isEmpty(); },
            3000))
            << faults.join('\n').toStdString();
        QWidget* channel = ui->widget_SignalSelectorContainer;
        EXPECT_TRUE(channel->isVisible());
        EXPECT_GE(channel->mapTo(window.get(), QPoint(0, 0)).x(), 0);
        TestUtil::Screenshot(window.get(), QStringLiteral("wavelens_toolbar_%1").arg(size.width()));
    }
    // The groups that were shut come back with the room.
    window->resize(900, 500);
    EXPECT_TRUE(QTest::qWaitFor([&] { return ui->widget_WavelensWidgetControlsToolbarContainer->isVisible(); }, 3000));
}

} // namespace
