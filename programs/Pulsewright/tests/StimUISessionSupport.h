// The stimulation window in process on a live network, shared by the
// session tests: opxsim on the stimulation model and the server host as
// child processes (one network for all of a program's tests), the window
// made on a program path (a temporary applications folder unless a test
// gives the build's own), boxes answered by a scripted prompt, and the
// user's ways into the window: clicks on channels of the browser's tree and
// on buttons. What the instrument was asked and did is read from opxsim's
// request and stimulation logs.
#pragma once

#include "StimUITestSupport.h"

#include "LiveNetwork.h"
#include "PlayerSignals.h"
#include "StimLog.h"
#include "StimEditGL.h"
#include "StimEditUI.h"
#include "StimEditView.h"
#include "StimHardwareBrowser.h"
#include "StimPattern.h"
#include "StimPlayer.h"
#include "StimScoreGL.h"
#include "StimScoreUI.h"
#include "StimScoreView.h"
#include "VexaPacket.h"

#include <QAbstractButton>
#include <QApplication>
#include <QJsonArray>
#include <QJsonObject>
#include <QTest>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

#include <cfloat>
#include <cstdio>
#include <memory>

namespace StimUITest {

using StimLog::Entries;
using StimLog::Field;

class StimUISession : public TestUtil::LiveNetworkSuite<StimUISession>
{
protected:
    static void SetUpTestSuite()
    {
        RegisterVexaMetatypes();
        qRegisterMetaType<UIntList>("UIntList");
        InitAppGlobals(5, 0);
        StartNetwork(QStringLiteral("stim"));
    }
    void SetUp() override
    {
        ASSERT_TRUE(sNet) << sWhy;
        Sim("hwerror off");
    }
    void TearDown() override
    {
        if (window && window->Player())
            window->Player()->StopAllStim();
        window.reset();
        if (sNet)
            Sim("hwerror off");
    }
    // The window on the program path (the temporary applications folder's
    // when empty) and the settings in the test's folder.
    void Make(const QString& programPath = QString())
    {
        SeedSteps(Ini());
        window = std::make_unique<Window>(StimUI::DisplayName, programPath.isEmpty() ? apps.ProgramPath() : programPath,
                                          Identity(sNet->host.Prefix()) + QStringList{"SETTINGS_FILE=" + Ini()}, 42);
        window->setWindowTitle(StimUI::DisplayName);
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get(), 10000));
    }
    QString Ini() const { return settings.filePath("pulsewright.ini"); }
    Ui_StimUI* ui() const { return window->Form(); }

    static QJsonObject Sim(const QString& command) { return sNet->sim.Run(command); }
    static quint32 Enable() { return sNet->Guid(0, "stimEnable"); }
    // "Stim Enable" as the instrument stores it.
    static int StoredEnable() { return StimLog::StoredEnable(sNet->sim); }
    // The stimulation log's next sequence number (not the last entry's: a
    // read from there would take in a switch-off that ended the test
    // before), and its entries from one.
    static quint64 StimEnd() { return sNet->sim.NextLogEntry(QStringLiteral("stim")); }
    static QJsonArray StimFrom(quint64 seq) { return sNet->sim.LogEntries(QStringLiteral("stim"), seq); }

    // An endless pattern of the channel, in the score when asked.
    StimPattern** Endless(unsigned int channel, bool inScore)
    {
        StimPattern** h = window->Bank()->New(channel, Stim::TypeBiPhasic, false);
        if (!h)
            return nullptr;
        (*h)->SetPeriod(10.0f);
        (*h)->SetTrainLength(FLT_MAX);
        if (inScore)
            window->Score()->Add(channel, h, false);
        return h;
    }
    bool PlayScore()
    {
        // Played again, the score keeps its pattern.
        if (!window->Score()->Contains(A2(1)) && !Endless(A2(1), true))
            return false;
        // Played again when the instrument answered the switch-on late (the
        // player looks for the answer a few times only), or when the player
        // ended it at once by itself (a clock standing still on a starved
        // host); a play that does not go says why.
        PlayerSignals sig(window->Player());
        QStringList errs;
        for (int attempt = 0; attempt < 3; ++attempt) {
            sig.Clear();
            if (!sig.PlayUntilStarted([&] { return window->Player()->Play(window->Score(), errs, 1, {}) > 0; }))
                break;
            if (TestUtil::WaitUntil([&] { return window->Player()->ScoreIsPlaying(); }, 10000))
                return true;
            std::printf("The score ended by itself (%s): played again\n", Story(sig).c_str());
            if (!window->Player()->wait(10000))
                break;
        }
        ADD_FAILURE() << "the score did not play: " << errs.join('|').toStdString() << '\n' << Story(sig);
        return false;
    }

    // The boxes shown but those of plays refused at the switch-on or ended
    // by the player at a clock standing still, which the tests play again:
    // what a test looks at.
    QList<CorvaneScriptedPrompt::Question> Asked() const
    {
        QList<CorvaneScriptedPrompt::Question> l;
        for (const CorvaneScriptedPrompt::Question& q : prompt.Questions()) {
            const QString said = q.text + q.detailed;
            if (!said.contains(StimPlayer::EnableFailureText()) && !said.contains(QLatin1String("appears to be offline")))
                l << q;
        }
        return l;
    }

    // What the player said and the boxes shown, for a play that did not go
    // as the test expects.
    std::string Story(const PlayerSignals& sig) const
    {
        QStringList l;
        for (const auto& e : sig.events)
            l << e.first + ':' + e.second.join('|');
        for (const CorvaneScriptedPrompt::Question& q : prompt.Questions())
            l << q.title + '|' + q.text + '|' + q.detailed;
        return l.join('\n').toStdString();
    }

    // The user's ways into the window.
    QTreeWidget* Tree() const { return window->HwBrowser()->findChild<QTreeWidget*>("treeWidget_HardwareTree"); }
    QTreeWidgetItem* ChannelItem(unsigned int channel) const
    {
        for (QTreeWidgetItemIterator it(Tree()); *it; ++it)
            if ((*it)->data(0, StimHardwareBrowser::ChannelRole).toUInt() == channel)
                return *it;
        return nullptr;
    }
    QString ChannelText(unsigned int channel) const
    {
        QTreeWidgetItem* item = ChannelItem(channel);
        return item ? item->text(0) : QString();
    }
    // A click on the channel's line in the hardware tree (with Ctrl it
    // joins or leaves the selection).
    void ClickChannel(unsigned int channel, Qt::KeyboardModifiers modifiers = Qt::NoModifier)
    {
        QTreeWidgetItem* item = ChannelItem(channel);
        ASSERT_TRUE(item) << std::hex << channel;
        for (QTreeWidgetItem* up = item->parent(); up; up = up->parent())
            up->setExpanded(true);
        Tree()->scrollToItem(item);
        QApplication::processEvents();
        QTest::mouseClick(Tree()->viewport(), Qt::LeftButton, modifiers, Tree()->visualItemRect(item).center());
    }
    static void Click(QAbstractButton* button)
    {
        ASSERT_TRUE(button->isVisible() && button->isEnabled()) << button->objectName().toStdString();
        QTest::mouseClick(button, Qt::LeftButton);
    }
    // The score started with its play button, played again when the
    // instrument answered the switch-on late.
    bool PlayWithTheButton(PlayerSignals& sig)
    {
        QAbstractButton* play = Button(window->ScoreUI(), "button_PlayScore");
        const bool started = sig.PlayUntilStarted([&] {
            if (!TestUtil::WaitUntil([&] { return play->isEnabled(); }, 10000))
                return false;
            QTest::mouseClick(play, Qt::LeftButton);
            return true;
        });
        if (!started)
            ADD_FAILURE() << Story(sig);
        return started;
    }
    // The pattern's Start pressed until it plays: a Start refused because
    // the instrument answered the switch-on after the player's few looks
    // (a loaded machine) is pressed again once the window is idle, as a
    // user would. before runs ahead of each press.
    bool StartPattern(const std::function<void()>& before = {})
    {
        QAbstractButton* start = Button(window->EditUI(), "button_StartPatStim");
        for (int press = 0; press < 3; ++press) {
            if (!TestUtil::WaitUntil([&] { return start->isEnabled(); }, 10000))
                return false;
            // The refused play's switch-on and off reach the instrument
            // before what before marks: its log stands still for a second.
            if (press > 0 && TestUtil::WaitUntil([] { return StoredEnable() == 0; }, 10000))
                for (int look = 0; look < 10; ++look) {
                    const quint64 end = StimEnd();
                    QTest::qWait(1000);
                    if (StimEnd() == end)
                        break;
                }
            if (before)
                before();
            const int boxes = prompt.Count();
            // Started, though a short pattern may have ended by the next look.
            bool started = false;
            QObject context;
            QObject::connect(window->Player(), &StimPlayer::PatternPlayStarted, &context, [&] { started = true; });
            QTest::mouseClick(start, Qt::LeftButton);
            const auto refused = [&] {
                return prompt.Count() > boxes && prompt.Last().text.contains(StimPlayer::EnableFailureText());
            };
            if (!TestUtil::WaitUntil([&] { return started || window->Player()->PatternIsPlaying() || refused(); },
                                     20000))
                return false;
            if (started || !refused())
                return true;
            std::printf("Start refused (%s): pressed again\n", qPrintable(prompt.Last().text));
        }
        return false;
    }
    template <class Panel>
    static QAbstractButton* Button(Panel* panel, const char* name)
    {
        return panel->template findChild<QAbstractButton*>(QLatin1String(name));
    }
    StimEditGL* EditGL() const { return window->EditUI()->Preview()->GL(); }
    StimScoreGL* ScoreGL() const { return window->ScoreUI()->View()->GL(); }
    // The editor's one item on the channel.
    StimPattern** Shown(unsigned int channel) const
    {
        for (const StimItem& item : window->EditUI()->Items())
            if (item.channel == channel)
                return item.pattern;
        return nullptr;
    }

    AppsFolder apps;
    QTemporaryDir settings;
    std::unique_ptr<Window> window;
    CorvaneScriptedPrompt prompt;
    CorvaneScriptedPrompt::Scope scope{&prompt};
};

} // namespace StimUITest
