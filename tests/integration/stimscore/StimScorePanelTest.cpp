// The score player panel playing on the simulated processor: opxsim on the
// stimulation model and the server host as child processes, this process
// the stimulation program with its window timer played by the tests
// (Update() every few milliseconds). Boxes are answered by a scripted
// prompt; what the instrument did is read from opxsim's stimulation log.
#include "LiveNetwork.h"

#include "CorvaneScriptedPrompt.h"
#include "GLTestSupport.h"
#include "StimDrawRecorder.h"
#include "StimLog.h"
#include "StimPattern.h"
#include "StimPatternBank.h"
#include "StimPlayer.h"
#include "StimScore.h"
#include "StimScoreGL.h"
#include "StimScoreUI.h"
#include "StimScoreView.h"
#include "VexaGlobals.h"
#include "VexaStimSwitch.h"
#include "ui_StimScoreUI.h"

#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>

#include <gtest/gtest.h>

#include <cfloat>
#include <functional>
#include <memory>
#include <ostream>

#include <signal.h>

inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}

namespace {

// Pin `pin` (from 1) of the front end at A-2 (module 1).
constexpr unsigned int Chan(unsigned int pin)
{
    return 1u << 24 | 1u << 8 | pin;
}

class StimScorePanel : public TestUtil::LiveNetworkSuite<StimScorePanel>
{
protected:
    static void SetUpTestSuite()
    {
        RegisterVexaMetatypes();
        InitAppGlobals(5, 0);
        StartNetwork(QStringLiteral("stim"));
    }
    void SetUp() override
    {
        ASSERT_TRUE(sNet) << sWhy;
        mBank = std::make_unique<StimPatternBank>(sNet->client.get(), mSteps);
        mScore = std::make_unique<StimScore>(sNet->client.get(), mSteps);
        mPlayer = std::make_unique<StimPlayer>(sNet->client.get());
        mLogFrom = LogEnd();
    }
    void TearDown() override
    {
        sNet->sim.Run(QStringLiteral("fault clear"));
        sNet->sim.Run(QStringLiteral("clock resume"));
        if (mPlayer)
            mPlayer->StopAllStim();
        mPanel.reset();
        mPlayer.reset();
        mScore.reset();
        mBank.reset();
    }

    // A bank pattern in the score; a train of FLT_MAX is endless.
    StimPattern** Add(unsigned int channel, float trainMs, float periodMs = 10)
    {
        StimPattern** h = mBank->New(channel, Stim::TypeBiPhasic, false);
        (*h)->SetPeriod(periodMs);
        (*h)->SetTrainLength(trainMs);
        mScore->Add(channel, h);
        return h;
    }
    StimScoreUI* Panel(QMap<QString, QVariant> settings = {})
    {
        mPanel = std::make_unique<StimScoreUI>(sNet->client.get(), mScore.get(), mPlayer.get(), nullptr, settings);
        mPanel->resize(900, 260);
        mPanel->move(20, 20);
        mPanel->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(mPanel.get(), 5000));
        EXPECT_TRUE(Tick([&] {
            return View() && View()->IsInitialised() && View()->LineRects().size() == mScore->ChannelCount();
        }));
        return mPanel.get();
    }
    StimScoreGL* View() const { return mPanel->View()->GL(); }
    const Ui_StimScoreUI* Ui() const { return mPanel->Form(); }
    // The window timer's ticks until `until` holds (bounded).
    bool Tick(const std::function<bool()>& until, int ms = 15000)
    {
        return TestUtil::WaitUntil(
            [&] {
                if (mPanel)
                    mPanel->Update();
                return until();
            },
            ms);
    }
    // Until a play has started and ended, the panel updated all along.
    bool PlayThrough(int ms = 20000)
    {
        bool started = false;
        return Tick(
            [&] {
                started = started || mPlayer->ScoreIsPlaying();
                return started && !mPlayer->ScoreIsPlaying() && mPlayer->isFinished();
            },
            ms);
    }

    quint64 LogEnd() { return sNet->sim.NextLogEntry(QStringLiteral("stim")); }
    // The channels the stimulation log's play requests since the start of
    // the test went to, as "module.channel".
    QStringList RequestedChannels()
    {
        QStringList out;
        const QJsonArray log = sNet->sim.LogEntries(QStringLiteral("stim"), mLogFrom);
        for (const QJsonValue& v : log) {
            const QJsonObject o = v.toObject();
            const QString c = QStringLiteral("%1.%2").arg(o.value("mod").toInt()).arg(o.value("channel").toInt());
            // Plays, not the closing stops (mode 1) sent to every channel.
            if (o.value("kind").toString() == "request" && o.value("mode").toInt() != 1 && !out.contains(c))
                out << c;
        }
        return out;
    }
    bool SwitchStimulation(bool on)
    {
        quint8 pkt[kVexaMaxPacketBytes] = {};
        if (!sNet->client->PropPkt(sNet->Guid(0, "stimEnable"), pkt))
            return false;
        pkt[0] = 5;
        pkt[kVexaValueOffset] = on ? 1 : 0;
        return VexaCache::SendConfigReq(reinterpret_cast<const VexaConfigPacket*>(pkt), Vexa::AddressModeClear);
    }
    void Screenshot(const QString& name)
    {
        const QString dir = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR");
        if (dir.isEmpty())
            return;
        QCoreApplication::processEvents();
        QDir().mkpath(dir);
        QGuiApplication::primaryScreen()->grabWindow(mPanel->winId()).save(QDir(dir).filePath(name + ".png"));
    }

    QMap<QString, float> mSteps;
    std::unique_ptr<StimPatternBank> mBank;
    std::unique_ptr<StimScore> mScore;
    std::unique_ptr<StimPlayer> mPlayer;
    std::unique_ptr<StimScoreUI> mPanel;
    CorvaneScriptedPrompt mPrompt;
    CorvaneScriptedPrompt::Scope mScope{&mPrompt};
    quint64 mLogFrom = 0;
};


} // namespace

TEST_F(StimScorePanel, SelectedPlayLeavesTheOtherChannelsOut)
{
    for (unsigned int pin = 1; pin <= 3; ++pin)
        Add(Chan(pin), 1500);
    Panel();
    QPushButton* play = Ui()->button_PlayScore;
    EXPECT_TRUE(play->isEnabled());
    Ui()->combo_StimSet->setCurrentIndex(1);
    EXPECT_FALSE(play->isEnabled());
    View()->SetSelected(Chan(2));
    EXPECT_TRUE(play->isEnabled());

    play->click();
    ASSERT_TRUE(Tick([&] { return mPlayer->ScoreIsPlaying() || mPrompt.Count() > 0; }));
    ASSERT_EQ(mPrompt.Count(), 0) << mPrompt.Last().text.toStdString() << mPrompt.Last().detailed.toStdString();
    // Playing: no selection, channel set or loop change, no second play.
    EXPECT_FALSE(View()->isEnabled());
    EXPECT_FALSE(Ui()->widget_EditCtrls->isEnabled());
    EXPECT_FALSE(play->isEnabled());
    EXPECT_TRUE(Ui()->label_scoreElapsedVal->isVisibleTo(mPanel.get()));
    EXPECT_EQ(Ui()->label_LoopStatus->text(), "[Playing 1 of 1]");
    ASSERT_TRUE(PlayThrough());
    ASSERT_TRUE(Tick([&] { return View()->isEnabled() && play->isEnabled(); }));
    EXPECT_FALSE(Ui()->label_scoreElapsedVal->isVisibleTo(mPanel.get()));
    EXPECT_TRUE(Tick([&] { return Ui()->label_LoopStatus->text().isEmpty(); }, 8000));
    EXPECT_EQ(mPrompt.Count(), 0) << mPrompt.Last().text.toStdString() << mPrompt.Last().detailed.toStdString();
    // Pin 2 is channel 1 of module 1.
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return !RequestedChannels().isEmpty(); }, 5000));
    EXPECT_EQ(RequestedChannels(), QStringList{"1.1"});
}

TEST_F(StimScorePanel, LoopsCountUpAndEveryFrameIsWhole)
{
    Add(Chan(1), 400);
    Add(Chan(2), 300);
    Panel();
    Ui()->checkBox_LoopEnabled->click();
    QLineEdit* count = const_cast<QLineEdit*>(Ui()->lineEdit_LoopCount);
    count->setText("3");
    emit count->editingFinished();

    StimDrawRecorder recorder;
    View()->SetDraw(&recorder);
    QStringList statuses;
    QStringList elapsed;
    int frames = 0, badFrames = 0;
    Ui()->button_PlayScore->click();
    bool started = false;
    ASSERT_TRUE(Tick([&] {
        recorder.Clear();
        // The view may still be laid out while the play begins: a frame is
        // whole at the size it had before the update or after it.
        const TRect before(0, 0, float(View()->width()), float(View()->height()));
        mPanel->Update();
        const bool playing = mPlayer->ScoreIsPlaying();
        if (playing && !recorder.ops.isEmpty()) {
            ++frames;
            const QStringList texts = [&] {
                QStringList t;
                for (const auto& op : recorder.ops)
                    if (op.kind == StimDrawRecorder::TextOp)
                        t << op.text;
                return t;
            }();
            const auto& first = recorder.ops.first();
            const TRect whole(0, 0, float(View()->width()), float(View()->height()));
            const bool bad =
                !((first.rect == whole || first.rect == before) && texts.contains(mScore->Label(Chan(1))));
            if (bad && badFrames++ == 0)
                ADD_FAILURE() << first.rect.left << "," << first.rect.bottom << "," << first.rect.right << ","
                              << first.rect.top << " " << texts.join('|').toStdString();
        }
        const QString s = Ui()->label_LoopStatus->text();
        if (statuses.isEmpty() || statuses.last() != s)
            statuses << s;
        const QString e = Ui()->label_scoreElapsedVal->text();
        if (playing && (elapsed.isEmpty() || elapsed.last() != e))
            elapsed << e;
        started = started || playing;
        return started && !playing && mPlayer->isFinished();
    }));
    View()->SetDraw(nullptr);
    // Shown at the end, then cleared with the player's statistics.
    ASSERT_TRUE(Tick([&] { return Ui()->label_LoopStatus->text().isEmpty(); }, 8000));

    // Whether "[Completed 3 of 3]" shows in between depends on when the
    // player clears its statistics after the end.
    statuses.removeAll(QString());
    statuses.removeAll(QStringLiteral("[Completed 3 of 3]"));
    EXPECT_EQ(statuses, (QStringList{"[Playing 1 of 3]", "[Playing 2 of 3]", "[Playing 3 of 3]"}));
    EXPECT_GT(frames, 5);
    EXPECT_EQ(badFrames, 0);
    // Below 10 s the elapsed time shows tenths.
    ASSERT_FALSE(elapsed.isEmpty());
    EXPECT_TRUE(elapsed.last().startsWith("00:00:0")) << elapsed.last().toStdString();
    EXPECT_EQ(elapsed.last().size(), QStringLiteral("00:00:00.0").size()) << elapsed.last().toStdString();
    EXPECT_EQ(mPrompt.Count(), 0) << mPrompt.Last().text.toStdString();
}

TEST_F(StimScorePanel, ARefusedPlayShowsThePlayersMessages)
{
    Panel();
    ASSERT_TRUE(Ui()->button_PlayScore->isEnabled());  // an empty score has no errors
    Ui()->button_PlayScore->click();
    ASSERT_EQ(mPrompt.Count(), 1);
    const CorvaneScriptedPrompt::Question q = mPrompt.Last();
    EXPECT_EQ(q.title, "Stim Error");
    EXPECT_EQ(q.text, "Failed to play stim score");
    EXPECT_EQ(q.detailed, "The StimScore has no patterns to play");
}

TEST_F(StimScorePanel, StimulationSwitchedOffElsewhereEndsThePlay)
{
    Add(Chan(1), FLT_MAX);
    Panel();
    Ui()->button_PlayScore->click();
    // Past the loop's own switch-on (its first pass has run): switched off
    // before it, the play would end as one that could not switch on.
    ASSERT_TRUE(Tick([&] { return mPlayer->ScoreIsPlaying() && mPlayer->ScorePlayElapsed() > 0; }));
    ASSERT_TRUE(SwitchStimulation(false));
    ASSERT_TRUE(Tick([&] { return mPrompt.Count() >= 1 && !mPlayer->ScoreIsPlaying(); }));
    const CorvaneScriptedPrompt::Question q = mPrompt.Questions().first();
    // Whichever of the player's checks saw it first.
    if (q.text == "Stimulation stopped successfully.") {
        EXPECT_TRUE(q.detailed.isEmpty());
    } else {
        EXPECT_EQ(q.text, "An error occurred while playing the stim score.");
        EXPECT_TRUE(q.detailed.contains("Stimulation capabilities are not enabled.")) << q.detailed.toStdString();
    }
    EXPECT_TRUE(q.title.isEmpty());
    ASSERT_TRUE(Tick([&] { return Ui()->button_PlayScore->isEnabled(); }));
}

TEST_F(StimScorePanel, AStopThatIsNotAcknowledgedAsksForARestart)
{
    Add(Chan(1), FLT_MAX);
    Panel();
    // On a loaded machine the simulator can stall long enough for the player
    // to end the play by itself, before the stop or between the check and
    // the click (its own prompt then comes instead, or nothing is left to
    // stop): such a round is played again.
    const QString restart =
        QStringLiteral("An error was encountered while stopping stimulation. Please restart the OPX and Corvane.");
    auto stopAsked = [&] { return mPrompt.Count() > 0 && mPrompt.Questions().first().text == restart; };
    for (int attempt = 0; attempt < 5 && !stopAsked(); ++attempt) {
        mPrompt.Clear();
        sNet->sim.Run(QStringLiteral("fault clear"));
        ASSERT_TRUE(Tick([&] { return Ui()->button_PlayScore->isEnabled(); }));
        Ui()->button_PlayScore->click();
        ASSERT_TRUE(Tick([&] { return mPlayer->ScoreIsPlaying() || mPrompt.Count() > 0; }));
        ASSERT_FALSE(sNet->sim.Run(QStringLiteral("change drop 0 stimEnable")).isEmpty());
        if (!mPlayer->ScoreIsPlaying() || mPrompt.Count() > 0)
            continue;
        Ui()->button_StopScore->click();
    }
    ASSERT_GE(mPrompt.Count(), 1);
    const CorvaneScriptedPrompt::Question q = mPrompt.Questions().first();
    EXPECT_EQ(q.title, "Stim Error");
    EXPECT_EQ(q.text, "An error was encountered while stopping stimulation. Please restart the OPX and Corvane.");
    EXPECT_TRUE(q.detailed.isEmpty());
}

// The main program (here the server host) hangs while a score plays: Stop's
// off goes straight to the instrument, and until the instrument's answer
// reaches the cache the panel says so and Play stays off.
TEST_F(StimScorePanel, AStopTheInstrumentDidNotConfirmKeepsPlayOffAndSaysSo)
{
    Add(Chan(1), FLT_MAX);
    Panel();
    Ui()->button_PlayScore->click();
    ASSERT_TRUE(Tick([&] { return mPlayer->ScoreIsPlaying() && mPlayer->ScorePlayElapsed() > 0; }));
    const quint64 mark = LogEnd();
    const pid_t host = pid_t(sNet->host.Out().Process().processId());
    ASSERT_EQ(::kill(host, SIGSTOP), 0);
    QElapsedTimer since;
    since.start();
    Ui()->button_StopScore->click();
    const auto offs = [&] { return StimLog::EnableValues(sNet->sim.LogEntries(QStringLiteral("stim"), mark)); };
    const bool off = Tick([&] { return offs().contains(0); }, 10000);
    const qint64 offMs = since.elapsed();
    const bool said = Tick([&] { return Ui()->label_LoopStatus->text() == VexaStimSwitch::NotConfirmedText; }, 5000);
    const bool playOff = !Ui()->button_PlayScore->isEnabled();
    ::kill(host, SIGCONT);
    ASSERT_TRUE(off) << "no Stim Enable 0 reached the instrument";
    EXPECT_LE(offMs, 2000);
    EXPECT_TRUE(said) << Ui()->label_LoopStatus->text().toStdString();
    EXPECT_TRUE(playOff);
    // The answer the host held reaches the cache: the panel is idle again.
    EXPECT_TRUE(Tick([&] { return Ui()->button_PlayScore->isEnabled(); }));
    EXPECT_NE(Ui()->label_LoopStatus->text(), VexaStimSwitch::NotConfirmedText);
    ASSERT_GE(mPrompt.Count(), 1);
    EXPECT_EQ(mPrompt.Questions().first().text,
              "An error was encountered while stopping stimulation. Please restart the OPX and Corvane.");
}

TEST_F(StimScorePanel, AStoppedClockReportsThePlayersMessages)
{
    Add(Chan(1), FLT_MAX);
    Panel();
    Ui()->button_PlayScore->click();
    ASSERT_TRUE(Tick([&] { return mPlayer->ScoreIsPlaying(); }));
    Screenshot(QStringLiteral("stimscore-panel-playing"));
    sNet->sim.Run(QStringLiteral("clock pause"));
    ASSERT_TRUE(Tick([&] { return mPrompt.Count() >= 1; }));
    sNet->sim.Run(QStringLiteral("clock resume"));
    const CorvaneScriptedPrompt::Question q = mPrompt.Questions().first();
    EXPECT_TRUE(q.title.isEmpty());
    EXPECT_EQ(q.text, "An error occurred while playing the stim score.");
    EXPECT_EQ(q.detailed, "The quellspan processor appears to be offline.\nAll stimulation has been terminated.");
}

TEST_F(StimScorePanel, ElapsedShowsWholeSecondsFromTenOn)
{
    Add(Chan(1), FLT_MAX);
    Panel();
    QStringList shown;
    // The player takes a processor clock that stands still for 100 ms as
    // the processor gone; a loaded machine can hold the simulator back that
    // long once in a while over 12 s. Such a play is tried again.
    const QString offline = QStringLiteral("An error occurred while playing the stim score.");
    for (int attempt = 0; attempt < 3; ++attempt) {
        mPrompt.Clear();
        shown.clear();
        ASSERT_TRUE(Tick([&] { return Ui()->button_PlayScore->isEnabled(); }));
        Ui()->button_PlayScore->click();
        ASSERT_TRUE(Tick(
            [&] {
                const QString e = Ui()->label_scoreElapsedVal->text();
                if (mPlayer->ScoreIsPlaying() && (shown.isEmpty() || shown.last() != e))
                    shown << e;
                return mPlayer->ScorePlayElapsed() > 11500 || mPrompt.Count() > 0;
            },
            30000))
            << mPlayer->ScorePlayElapsed();
        if (mPrompt.Count() == 0 || mPrompt.Last().text != offline)
            break;
    }
    ASSERT_EQ(mPrompt.Count(), 0) << mPrompt.Last().text.toStdString() << mPrompt.Last().detailed.toStdString();
    ASSERT_GE(shown.size(), 3);
    EXPECT_EQ(shown.last().size(), QStringLiteral("00:00:11").size()) << shown.last().toStdString();
    EXPECT_TRUE(shown.contains("00:00:10") || shown.contains("00:00:11")) << shown.join('|').toStdString();
    // Tenths before, each text once, and the stop ends it cleanly.
    EXPECT_TRUE(shown.first().contains('.')) << shown.first().toStdString();
    EXPECT_EQ(shown.removeDuplicates(), 0);
    Ui()->button_StopScore->click();
    EXPECT_EQ(mPrompt.Count(), 0) << mPrompt.Last().text.toStdString();
    ASSERT_TRUE(Tick([&] { return Ui()->button_PlayScore->isEnabled(); }));
    Screenshot(QStringLiteral("stimscore-panel-stopped"));
}

TEST_F(StimScorePanel, AFoldedLoopSectionStaysFoldedAfterARestart)
{
    Add(Chan(1), 200);
    Panel();
    QMouseEvent press(QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(const_cast<QLabel*>(Ui()->label_LoopTitle), &press);
    EXPECT_FALSE(Ui()->widget_LoopForm->isVisible());
    View()->ShiftScoreTimeScale(-1);
    const QMap<QString, QVariant> saved = mPanel->Settings();
    EXPECT_EQ(saved.value("KEY_LoopUiIsVisible"), false);
    EXPECT_TRUE(saved.contains("KEY_PatternViewTimeScaleIndex"));
    const int visIdx = View()->VisTimeScaleIdx();

    Panel(saved);
    EXPECT_EQ(Ui()->label_LoopTitle->text(), "Loop [+]");
    EXPECT_FALSE(Ui()->widget_LoopForm->isVisible());
    EXPECT_EQ(View()->VisTimeScaleIdx(), visIdx);
    QApplication::sendEvent(const_cast<QLabel*>(Ui()->label_LoopTitle), &press);
    EXPECT_TRUE(Ui()->widget_LoopForm->isVisible());
    EXPECT_EQ(mPanel->Settings().value("KEY_LoopUiIsVisible"), true);
}
