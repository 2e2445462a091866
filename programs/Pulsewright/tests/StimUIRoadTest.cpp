// The stimulation window's whole road on a live network, on the build's own
// applications folder, so that the real Haltlever runs beside it and is
// pressed on the X display: a channel's default pattern played, a score
// played in loops, ended by the kill switch and by a processor clock that
// stands still, and a restart that restores the selection. What the
// instrument did is judged by opxsim's request and stimulation logs.
#include "StimUISessionSupport.h"

#include "PlayerSignals.h"
#include "WindowDriver.h"

#include <QApplication>
#include <QCheckBox>
#include <QJsonDocument>
#include <QLineEdit>
#include <QProcess>
#include <QSettings>

#include <algorithm>

using namespace StimUITest;
using TestUtil::WaitUntil;

namespace {

const int kStartMs = 60000;  // a sanitized program under load starts slowly

class StimUIRoad : public StimUISession
{
protected:
    void Make()
    {
        StimUISession::Make(TestUtil::AppPath(QStringLiteral("Pulsewright")));
        window->SetScoreVis(true);
        QApplication::processEvents();
    }
    // The values "Stim Enable" took from the log's entry seq on.
    static QList<int> EnableValues(quint64 seq) { return StimLog::EnableValues(StimFrom(seq)); }
    // The editor's pattern of the channel made endless and put into the
    // score with the strip's button.
    void ScoreOf(unsigned int channel, float periodMs, float trainMs)
    {
        ClickChannel(channel);
        StimPattern** h = Shown(channel);
        ASSERT_TRUE(h && *h);
        (*h)->SetPeriod(periodMs);
        (*h)->SetTrainLength(trainMs);
        Click(ui()->pushButton_AddPatToScore);
    }
    // A box of the score panel's with this text, or with these words in
    // its details.
    bool Told(const QString& text, const QString& detail = QString()) const
    {
        for (const CorvaneScriptedPrompt::Question& q : prompt.Questions())
            if (q.text == text && (detail.isEmpty() || q.detailed.contains(detail)))
                return true;
        return false;
    }
};

TEST_F(StimUIRoad, TheDefaultPatternPlaysWithEnableWordsTriggerAndStop)
{
    Make();
    ClickChannel(A2(1));
    quint64 seq = 0;
    int enables = 0;
    ASSERT_TRUE(StartPattern([&] {
        seq = StimEnd();
        enables = sNet->ChangeRequests(Enable());
    }));
    ASSERT_TRUE(WaitUntil([&] { return !Entries(StimFrom(seq), "trigger").isEmpty(); }, 20000));
    // An endless default is stopped by the user; a finite one ends itself.
    if (!WaitUntil([&] { return !window->Player()->PatternIsPlaying(); }, 10000))
        Click(Button(window->EditUI(), "button_StopPatStim"));
    ASSERT_TRUE(WaitUntil([&] { return EnableValues(seq) == QList<int>({1, 0}); }, 10000)) << [&] {
        QStringList v;
        for (int e : EnableValues(seq))
            v << QString::number(e);
        return v.join(' ').toStdString();
    }();
    const QJsonArray log = StimFrom(seq);
    const QList<QJsonObject> requests = Entries(log, "request");
    ASSERT_GE(requests.size(), 2);
    EXPECT_EQ(requests.first().value("result").toString(), QStringLiteral("waits for a trigger"));
    EXPECT_GT(requests.first().value("words").toArray().size(), 0);
    EXPECT_EQ(Entries(log, "trigger").size(), 1);
    EXPECT_EQ(Field(requests, "mode").last(), 1);  // the stop
    EXPECT_EQ(Entries(log, "end").size(), 1);
    EXPECT_EQ(sNet->ChangeRequests(Enable()), enables + 2);
    EXPECT_TRUE(Asked().isEmpty());
}

TEST_F(StimUIRoad, ATwoLoopScorePlaysBothLoops)
{
    Make();
    ScoreOf(A2(1), 10.0f, 100.0f);
    QCheckBox* looping = window->ScoreUI()->findChild<QCheckBox*>("checkBox_LoopEnabled");
    QLineEdit* loops = window->ScoreUI()->findChild<QLineEdit*>("lineEdit_LoopCount");
    ASSERT_TRUE(looping && loops);
    if (!looping->isChecked())
        QTest::mouseClick(looping, Qt::LeftButton, {}, QPoint(8, looping->height() / 2));
    ASSERT_TRUE(looping->isChecked());
    loops->selectAll();
    QTest::keyClicks(loops, QStringLiteral("2"));
    QTest::keyClick(loops, Qt::Key_Return);
    ASSERT_EQ(loops->text(), QStringLiteral("2"));

    PlayerSignals sig(window->Player());
    const quint64 seq = StimEnd();
    ASSERT_TRUE(PlayWithTheButton(sig));
    ASSERT_TRUE(WaitUntil([&] { return sig.Count("ScorePlayCompleted") >= 1; }, 20000));
    EXPECT_EQ(sig.Count("ScorePlayError"), 0) << sig.Errors("ScorePlayError").join('|').toStdString();
    QJsonArray log;
    ASSERT_TRUE(WaitUntil([&] { return Entries(log = StimFrom(seq), "end").size() >= 1; }, 10000));
    // The second loop joined the sequence of the first; both played.
    const QList<QJsonObject> requests = Entries(log, "request");
    ASSERT_GE(requests.size(), 3);
    EXPECT_EQ(Field(requests, "mode").mid(requests.size() - 3), (QList<int>{3, 2, 1}));
    EXPECT_EQ(Field(requests, "cycles").mid(requests.size() - 3), (QList<int>{10, 10, 0}));
    EXPECT_EQ(requests[requests.size() - 2].value("result").toString(),
              QStringLiteral("queued behind the current sequence"));
    EXPECT_GT(Entries(log, "cycle").size(), 10);
    EXPECT_EQ(EnableValues(seq).last(), 0);
}

TEST_F(StimUIRoad, TheRealKillSwitchPressedEndsTheScoreForGood)
{
    Make();
    ScoreOf(A2(1), 10.0f, FLT_MAX);
    PlayerSignals sig(window->Player());
    const quint64 played = StimEnd();
    ASSERT_TRUE(PlayWithTheButton(sig));
    ASSERT_TRUE(WaitUntil([&] { return window->KillSwitchProcess() &&
                                       window->KillSwitchProcess()->state() == QProcess::Running; }, 10000));
    ASSERT_TRUE(WaitUntil([&] { return Sim(QStringLiteral("stim 0 0")).value("playing").toInt() == 1; }, 10000))
        << Story(sig) << '\n' << QJsonDocument(StimFrom(played)).toJson(QJsonDocument::Compact).toStdString();
    TestUtil::WindowDriver haltlever(window->KillSwitchProcess()->processId());
    ASSERT_TRUE(haltlever.Available()) << "xdotool drives the window (scripts/debian-packages.txt)";
    ASSERT_TRUE(haltlever.Find(QStringLiteral("^Haltlever$"), 320 * 280, kStartMs));
    const quint64 pressed = StimEnd();
    ASSERT_TRUE(haltlever.Click(160, 150));

    // The player ends the score: terminated, or refused by its scheduling
    // pass when that sees the switch first.
    ASSERT_TRUE(WaitUntil([&] {
        return Told(QStringLiteral("Stimulation stopped successfully.")) ||
               Told(QStringLiteral("An error occurred while playing the stim score."),
                    QStringLiteral("Stimulation capabilities are not enabled."));
    }, 20000)) << [&] {
        QStringList l;
        for (const auto& q : prompt.Questions())
            l << q.text + '|' + q.detailed;
        return l.join('\n').toStdString();
    }();
    EXPECT_TRUE(WaitUntil([&] { return !window->Player()->ScoreIsPlaying(); }, 10000));
    EXPECT_EQ(Sim(QStringLiteral("stim 0 0")).value("playing").toInt(), 0);
    // Off from the press on; nothing turns it on again.
    WaitUntil([] { return false; }, 1000);
    const QList<int> after = EnableValues(pressed);
    ASSERT_FALSE(after.isEmpty());
    EXPECT_FALSE(after.contains(1));
    EXPECT_EQ(StoredEnable(), 0);
    for (const QJsonObject& e : Entries(StimFrom(pressed), "end"))
        EXPECT_EQ(e.value("reason").toString(), QStringLiteral("stimulation disabled"));
}

TEST_F(StimUIRoad, AProcessorClockStandingStillEndsTheScore)
{
    Make();
    ScoreOf(A2(1), 10.0f, FLT_MAX);
    PlayerSignals sig(window->Player());
    ASSERT_TRUE(PlayWithTheButton(sig));
    Sim(QStringLiteral("clock pause"));
    const bool told = WaitUntil([&] {
        return Told(QStringLiteral("An error occurred while playing the stim score."),
                    QStringLiteral("The quellspan processor appears to be offline.\nAll stimulation has been "
                                   "terminated."));
    }, 10000);
    Sim(QStringLiteral("clock resume"));
    EXPECT_TRUE(told);
    EXPECT_TRUE(WaitUntil([&] { return !window->Player()->ScoreIsPlaying() && window->HwBrowser()->isEnabled(); },
                          10000));
    EXPECT_TRUE(WaitUntil([&] { return StoredEnable() == 0; }, 10000));
}

TEST_F(StimUIRoad, ARestartRestoresTheSelectionOfStimulationChannels)
{
    Make();
    ClickChannel(A2(1));
    ClickChannel(A2(3), Qt::ControlModifier);
    ASSERT_EQ(window->HwBrowser()->SelectedChannelCount(), 2);
    prompt.Answer(1);  // the unsaved patterns: discard them
    window->close();
    ASSERT_FALSE(window->isVisible());
    window.reset();

    // A saved address that is no stimulation channel is left out.
    {
        QSettings s(Ini(), QSettings::IniFormat);
        QList<quint32> saved;
        for (int i = 0, n = s.beginReadArray(StimUI::KEY_SelectedHw); i < n; ++i) {
            s.setArrayIndex(i);
            saved << s.value(StimUI::KEY_ArrayItm).toUInt();
        }
        s.endArray();
        ASSERT_EQ(saved.size(), 2);
        saved.prepend(Pin(3, 4, 9));
        s.beginWriteArray(StimUI::KEY_SelectedHw, saved.size());
        for (int i = 0; i < saved.size(); ++i) {
            s.setArrayIndex(i);
            s.setValue(StimUI::KEY_ArrayItm, saved.at(i));
        }
        s.endArray();
    }
    Make();
    ASSERT_TRUE(WaitUntil([&] { return window->HwBrowser()->SelectedChannelCount() == 2; }, 10000));
    QList<quint32> selected = window->HwBrowser()->SelectedChannels();
    std::sort(selected.begin(), selected.end());
    EXPECT_EQ(selected, (QList<quint32>{A2(1), A2(3)}));
    EXPECT_EQ(window->EditUI()->Channels(), (QList<unsigned int>{A2(1), A2(3)}));
}

} // namespace
