// The stimulation window in process on a live network: opxsim on the
// stimulation model and the server host as child processes, the window's
// applications folder a temporary one (with a stub kill switch that records
// its arguments, or without), boxes answered by a scripted prompt. What the
// instrument was asked and did is read from opxsim's request and
// stimulation logs.
#include "StimUISessionSupport.h"

#include "StimEditUI.h"
#include "StimFileBrowser.h"
#include "StimHardwareBrowser.h"
#include "StimPattern.h"
#include "StimPlayer.h"
#include "VexaPacket.h"

#include <QAbstractButton>
#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QMouseEvent>
#include <QMessageBox>
#include <QProcess>
#include <QTest>

#include <cfloat>
#include <cstdio>
#include <csignal>
#include <memory>

using namespace StimUITest;
using TestUtil::WaitUntil;

namespace {

TEST_F(StimUISession, TheKillSwitchRunsWhileAScorePlays)
{
    ASSERT_TRUE(apps.AddStub());
    // Found from the program's path, whatever the working directory.
    QTemporaryDir elsewhere;
    const QString before = QDir::currentPath();
    QDir::setCurrent(elsewhere.path());
    Make();
    const QString id = QString::number(Enable() & 0xFFFF);
    // The player ends a score by itself when the processor's clock stands
    // still for 100 ms (a starved host): then the switch is closed, its starts
    // forgotten, the titles put back and the score played again.
    PlayerSignals sig(window->Player());
    QWidget* scoreBox = window->Form()->widget_StimScoreBox;
    QWidget* files = window->Form()->widget_FileBrowserContainer;
    // By its own id only: a process not running has id 0, the test's group.
    const auto killSwitch = [&] {
        if (QProcess* p = window->KillSwitchProcess(); p && p->processId() > 0)
            ::kill(pid_t(p->processId()), SIGKILL);
    };
    const auto clickTitle = [](QObject* title) {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(title, &press);
    };
    for (int attempt = 0;; ++attempt) {
        ASSERT_TRUE(PlayScore());
        sig.Clear();
        const bool up = WaitUntil([&] { return apps.Starts().size() == 1; }, 10000);
        // The boxes' titles take no clicks during the play (the labels stay
        // enabled until the player's start signal locks the column).
        for (QObject* title : {window->Form()->label_ScoreShowHide, window->Form()->label_FilesTitle})
            clickTitle(title);
        const bool locked = scoreBox->isHidden() && !files->isHidden() &&
                            WaitUntil([&] { return !window->HwBrowser()->isEnabled(); }, 10000);
        // Killed, it comes back on the next tick.
        if (up)
            killSwitch();
        const bool back = up && WaitUntil([&] { return apps.Starts().size() == 2; }, 5000);
        if ((up && locked && back) || window->Player()->ScoreIsPlaying() || attempt == 2) {
            ASSERT_TRUE(up) << Story(sig);
            EXPECT_EQ(apps.Starts().first(), id);
            EXPECT_TRUE(locked) << Story(sig);
            ASSERT_TRUE(back) << Story(sig);
            EXPECT_EQ(apps.Starts().last(), id);
            ASSERT_NE(window->KillSwitchProcess(), nullptr);
            EXPECT_EQ(window->KillSwitchProcess()->state(), QProcess::Running);
            EXPECT_TRUE(Asked().isEmpty()) << Story(sig);
            break;
        }
        std::printf("The score ended by itself (%s): played again\n", Story(sig).c_str());
        ASSERT_TRUE(WaitUntil([&] { return window->HwBrowser()->isEnabled(); }, 10000));
        killSwitch();
        if (QProcess* p = window->KillSwitchProcess())
            ASSERT_TRUE(WaitUntil([&] { return p->state() == QProcess::NotRunning; }, 5000));
        QFile::remove(apps.LogPath());
        if (!scoreBox->isHidden())
            clickTitle(window->Form()->label_ScoreShowHide);
        if (files->isHidden())
            clickTitle(window->Form()->label_FilesTitle);
        ASSERT_TRUE(scoreBox->isHidden() && !files->isHidden());
    }

    // After the score a closed kill switch stays closed.
    window->Player()->StopAllStim();
    ASSERT_TRUE(WaitUntil([&] { return !window->Player()->ScoreIsPlaying() && window->HwBrowser()->isEnabled(); },
                          10000));
    killSwitch();
    QTest::qWait(500);
    EXPECT_EQ(apps.Starts().size(), 2);
    QDir::setCurrent(before);
}

TEST_F(StimUISession, WithoutAKillSwitchOneBoxAtATimeAndTheScorePlaysOn)
{
    Make();
    int asked = 0;
    // Ticks run while the box is open: none opens another.
    prompt.AnswerWith([&](QDialog*) {
        QTest::qWait(500);
        asked = Asked().size();
        return int(QMessageBox::Ok);
    });
    ASSERT_TRUE(PlayScore());
    ASSERT_TRUE(WaitUntil([&] { return asked > 0; }, 10000));
    EXPECT_EQ(asked, 1);
    const CorvaneScriptedPrompt::Question first = Asked().first();
    EXPECT_EQ(first.text, QStringLiteral("Failed to start Haltlever application at path [%1]").arg(apps.StubPath()));
    // The first tick after it closed tries again; the score goes on.
    EXPECT_TRUE(WaitUntil([&] { return Asked().size() > 1; }, 5000));
    EXPECT_TRUE(window->Player()->ScoreIsPlaying());
}

TEST_F(StimUISession, AHardwareErrorTurnsStimulationOffOnceAndDisablesTheWindow)
{
    Make();
    const int before = sNet->ChangeRequests(Enable());
    for (int onset = 1; onset <= 2; ++onset) {
        SCOPED_TRACE(onset);
        Sim(QStringLiteral("hwerror on"));
        ASSERT_TRUE(WaitUntil([&] { return window->HwError(); }, 10000));
        QTest::qWait(300);  // several ticks in the error state
        EXPECT_EQ(sNet->ChangeRequests(Enable()), before + onset);
        EXPECT_EQ(StoredEnable(), 0);
        EXPECT_FALSE(window->isEnabled());
        EXPECT_EQ(window->windowTitle(), StimUI::DisplayName + QString(" [Hardware ERROR]").repeated(onset));
        Sim(QStringLiteral("hwerror off"));
        ASSERT_TRUE(WaitUntil([&] { return !window->HwError(); }, 10000));
        EXPECT_FALSE(window->isEnabled());
    }
}

TEST_F(StimUISession, ClosingAsksAboutUnsavedPatternsThenAboutActiveStimulation)
{
    Make();
    ASSERT_NO_FATAL_FAILURE(SelectEndless(window.get(), A2(1)));

    // Unsaved patterns: the file browser asks first; Cancel keeps the window.
    window->close();
    ASSERT_EQ(prompt.Count(), 1);
    EXPECT_EQ(prompt.Last().title, QStringLiteral("Stim Config Save"));
    EXPECT_TRUE(window->isVisible());

    ASSERT_TRUE(QMetaObject::invokeMethod(window->EditUI(), "PlayStim"));
    ASSERT_TRUE(WaitUntil([&] { return window->EditUI()->StimPlaying() && window->Player()->PatternIsPlaying(); }, 10000));
    const quint64 stimFrom = StimEnd();

    // Escape and "Do Not Exit App" keep it open and stimulating.
    const auto press = [](const QString& text) {
        return [text](QDialog* dialog) {
            auto* box = static_cast<QMessageBox*>(dialog);
            if (text.isEmpty()) {
                QTest::keyClick(box, Qt::Key_Escape);
            } else {
                for (QAbstractButton* b : box->buttons())
                    if (b->text() == text)
                        b->click();
            }
            return box->result();
        };
    };
    for (const QString& answer : {QString(), QStringLiteral("Do Not Exit App")}) {
        SCOPED_TRACE(answer.toStdString());
        prompt.Clear();
        prompt.Answer(1);  // Discard
        prompt.AnswerWith(press(answer));
        window->close();
        ASSERT_EQ(prompt.Count(), 2);
        const CorvaneScriptedPrompt::Question warning = prompt.Last();
        EXPECT_EQ(warning.title, QStringLiteral("Stim Warning"));
        EXPECT_EQ(warning.text, QStringLiteral("The stimulation hardware is currently active. You cannot exit<br>from "
                                               "the Pulse Wright Station unless you stop all stimulation."));
        EXPECT_TRUE(window->isVisible());
        EXPECT_TRUE(window->Player()->PatternIsPlaying());
    }

    prompt.Clear();
    prompt.Answer(1);
    prompt.AnswerWith(press(QStringLiteral("Stop Stim And Exit")));
    window->close();
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(WaitUntil([&] { return !window->Player()->PatternIsPlaying(); }, 5000));
    EXPECT_TRUE(WaitUntil([&] { return StoredEnable() == 0; }, 5000));
    bool stopped = false;
    const QJsonArray log =
        Sim(QStringLiteral("stim %1 100000").arg(stimFrom)).value("entries").toArray();
    for (const QJsonValue& v : log)
        stopped |= v.toObject().value("kind").toString() == "request" &&
                   v.toObject().value("result").toString() == "stops after the current cycle";
    EXPECT_TRUE(stopped);
}

} // namespace
