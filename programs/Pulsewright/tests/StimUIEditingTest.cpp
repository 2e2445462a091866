// The stimulation window's editing flow, tool strips and play lock, driven
// as a user drives it (clicks on the browser's channels and the strips'
// buttons) on a live network: the patterns the channels get and lose, the
// selections of browser, editor and score in step, the strips' texts, the
// score's status line, and the panels locked while the player plays.
#include "StimUISessionSupport.h"

#include "PlayerSignals.h"
#include "StimFileBrowser.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QRegion>
#include <QAbstractSlider>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QMessageBox>
#include <QVector>

#include <algorithm>

using namespace StimUITest;
using TestUtil::WaitUntil;

namespace {

// The receivers of an object's signal: a connection cut and not made again,
// or made twice, shows here.
struct Peek : QObject
{
    static int Receivers(const QObject* sender, const char* signal) { return (sender->*(&Peek::receivers))(signal); }
};

class StimUIEditing : public StimUISession
{
protected:
    void Make()
    {
        StimUISession::Make();
        window->SetScoreVis(true);
        QApplication::processEvents();
        bank = window->Bank();
        browser = window->HwBrowser();
        wiring = Wiring();
    }
    // The connections that an editing slot cuts for a while, counted (the
    // browser's MapChanged() left out: the score view joins it when it is
    // first drawn).
    QList<int> Wiring() const
    {
        return {Peek::Receivers(browser, SIGNAL(HardwareSelected(UIntList))),
                Peek::Receivers(browser, SIGNAL(HardwareSelected(quint32))),
                Peek::Receivers(browser, SIGNAL(ViewChanged())),
                Peek::Receivers(window->EditUI(), SIGNAL(SelectionChanged())),
                Peek::Receivers(window->ScoreUI(), SIGNAL(SelectionChanged()))};
    }
    QList<unsigned int> EditChannels() const { return window->EditUI()->Channels(); }

    StimPatternBank* bank = nullptr;
    StimHardwareBrowser* browser = nullptr;
    QList<int> wiring;
};

TEST_F(StimUIEditing, SelectedChannelsGetTheirNewestPatternOrATemporaryOne)
{
    Make();
    ClickChannel(A2(1));
    ASSERT_EQ(bank->PatternCount(A2(1)), 1);
    StimPattern** first = bank->LatestPattern(A2(1), false, false);
    ASSERT_TRUE(first && *first);
    EXPECT_EQ((*first)->ChangeCount(), 0u);
    EXPECT_TRUE(ChannelText(A2(1)).endsWith(QLatin1String("  *"))) << ChannelText(A2(1)).toStdString();
    EXPECT_EQ(Shown(A2(1)), first);
    EXPECT_TRUE(window->EditUI()->isEnabled());

    // Another channel instead: the unchanged pattern goes with its channel.
    ClickChannel(A2(2));
    EXPECT_EQ(bank->PatternCount(A2(1)), 0);
    EXPECT_FALSE(ChannelText(A2(1)).contains(QLatin1Char('*')));
    EXPECT_EQ(EditChannels(), QList<unsigned int>{A2(2)});
    StimPattern** second = Shown(A2(2));
    ASSERT_TRUE(second && *second);

    // An edited one stays.
    (*second)->SetPeriod(20.0f);
    ClickChannel(A2(1));
    EXPECT_EQ(bank->Patterns(A2(2)), QList<StimPattern**>{second});
    EXPECT_TRUE(WaitUntil([&] { return ChannelText(A2(2)).endsWith(QLatin1String("  (1)")); }, 5000))
        << ChannelText(A2(2)).toStdString();

    // Deselecting the last channel keeps the editor's items, deletes
    // nothing and disables the editor.
    ClickChannel(A2(1), Qt::ControlModifier);
    EXPECT_EQ(browser->SelectedChannelCount(), 0);
    EXPECT_EQ(EditChannels(), QList<unsigned int>{A2(1)});
    EXPECT_EQ(bank->PatternCount(A2(1)), 1);
    EXPECT_FALSE(window->EditUI()->isEnabled());
    EXPECT_TRUE(prompt.Questions().isEmpty());
}

TEST_F(StimUIEditing, ChannelsOfTwoStepSizesAreRefusedOnceAndKeepTheirPatterns)
{
    Make();
    ClickChannel(A2(1));  // 1 uA
    StimPattern** kept = Shown(A2(1));
    ClickChannel(B1(1), Qt::ControlModifier);  // 0.5 uA
    QApplication::processEvents();
    QStringList asked;
    for (const CorvaneScriptedPrompt::Question& q : prompt.Questions())
        asked << q.title + QStringLiteral(": ") + q.text;
    ASSERT_EQ(prompt.Count(), 1) << asked.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(prompt.Last().title, QStringLiteral("Stim Error"));
    QList<quint32> selected = browser->SelectedChannels();
    std::sort(selected.begin(), selected.end());
    EXPECT_EQ(selected, (QList<quint32>{A2(1), B1(1)}));
    EXPECT_EQ(EditChannels(), QList<unsigned int>{A2(1)});
    EXPECT_EQ(Shown(A2(1)), kept);
    EXPECT_EQ(bank->PatternCount(A2(1)), 1);
    EXPECT_EQ(bank->PatternCount(B1(1)), 1);
}

TEST_F(StimUIEditing, NewAndThePatternSteps)
{
    Make();
    ClickChannel(A2(1));
    StimPattern** temporary = Shown(A2(1));
    EXPECT_EQ(ui()->label_PatternTBLabel->text(), QStringLiteral("Pattern:"));
    EXPECT_EQ(ui()->label_SegmentNofM->text(), QStringLiteral("1 of 1"));
    EXPECT_EQ(ui()->label_ChannelLabel->text(), QStringLiteral("[ %1 ]").arg(browser->ChannelLabel(A2(1))));

    Click(ui()->pushButton_PatternNew);
    const QList<StimPattern**> patterns = bank->Patterns(A2(1));
    ASSERT_EQ(patterns.size(), 2);
    EXPECT_EQ(patterns.first(), temporary);
    for (StimPattern** h : patterns)
        EXPECT_GT((*h)->ChangeCount(), 0u);
    EXPECT_EQ(Shown(A2(1)), patterns.last());
    EXPECT_EQ(ui()->label_SegmentNofM->text(), QStringLiteral("2 of 2"));
    EXPECT_TRUE(ui()->widget_PreviousSegment->isEnabled());
    EXPECT_FALSE(ui()->widget_NextSegment->isEnabled());

    Click(ui()->pushButton_PreviousSegment);
    EXPECT_EQ(Shown(A2(1)), temporary);
    EXPECT_EQ(ui()->label_SegmentNofM->text(), QStringLiteral("1 of 2"));
    EXPECT_FALSE(ui()->widget_PreviousSegment->isEnabled());
    window->OnPrevPattern();  // at the first: no wrapping
    EXPECT_EQ(Shown(A2(1)), temporary);
    EXPECT_EQ(ui()->label_SegmentNofM->text(), QStringLiteral("1 of 2"));

    // Two channels selected in the editor: no place, no steps.
    ClickChannel(A2(2), Qt::ControlModifier);
    EditGL()->SetSelected(UIntList{A2(1), A2(2)});
    EXPECT_EQ(ui()->label_PatternTBLabel->text(), QStringLiteral("Multiple channels selected"));
    EXPECT_TRUE(ui()->label_SegmentNofM->text().isEmpty());
    EXPECT_TRUE(ui()->label_ChannelLabel->text().isEmpty());
    EXPECT_TRUE(ui()->widget_PreviousSegment->isHidden());
    EXPECT_TRUE(ui()->widget_NextSegment->isHidden());
    window->OnNextPattern();
    EXPECT_EQ(bank->PatternCount(A2(1)), 2);
    EXPECT_EQ(Wiring(), wiring);
}

TEST_F(StimUIEditing, DeleteSelected)
{
    Make();
    // A channel's only pattern, in the score: the browser lets the channel
    // go without the window's selection slot hearing of it.
    ClickChannel(A2(1));
    StimPattern** only = Shown(A2(1));
    Click(ui()->pushButton_AddPatToScore);
    ASSERT_TRUE(window->Score()->Contains(StimItem(A2(1), only)));
    int receiversDuring = -1;
    const QMetaObject::Connection watch =
        QObject::connect(browser, QOverload<UIntList>::of(&StimHardwareBrowser::HardwareSelected),
                         [&](UIntList) { receiversDuring = Peek::Receivers(browser, SIGNAL(HardwareSelected(UIntList))); });
    Click(ui()->pushButton_PatternDelete);
    QObject::disconnect(watch);
    EXPECT_EQ(receiversDuring, wiring[0]);  // the editor's and this one's
    EXPECT_FALSE(browser->IsSelected(A2(1)));
    EXPECT_TRUE(window->EditUI()->Items().isEmpty());
    EXPECT_EQ(window->Score()->PatternCount(), 0);
    EXPECT_EQ(bank->PatternCount(A2(1)), 0);

    // One of several: the newest remaining shows, no longer temporary.
    ClickChannel(A2(2));
    StimPattern** shown = Shown(A2(2));
    StimPattern** later = bank->New(A2(2), Stim::TypeBiPhasic, false);
    ASSERT_TRUE(later && *later);
    EXPECT_EQ((*later)->ChangeCount(), 0u);
    Click(ui()->pushButton_PatternDelete);
    EXPECT_EQ(bank->Patterns(A2(2)), QList<StimPattern**>{later});
    EXPECT_FALSE(bank->Contains(StimItem(A2(2), shown)));
    EXPECT_EQ(Shown(A2(2)), later);
    EXPECT_GT((*later)->ChangeCount(), 0u);
    EXPECT_TRUE(browser->IsSelected(A2(2)));
    EXPECT_EQ(EditGL()->SelectedItems(), QList<StimItem>{StimItem(A2(2), later)});
    EXPECT_EQ(ui()->label_SegmentNofM->text(), QStringLiteral("1 of 1"));
    EXPECT_EQ(Wiring(), wiring);
}

TEST_F(StimUIEditing, DeleteAllAsksUnlessThereIsNothing)
{
    Make();
    window->OnClearAll();
    EXPECT_TRUE(prompt.Questions().isEmpty());
    EXPECT_TRUE(ui()->pushButton_DeleteAllPats->isHidden());

    ClickChannel(A2(1));
    Click(ui()->pushButton_AddPatToScore);
    ClickChannel(A2(2), Qt::ControlModifier);
    Click(ui()->pushButton_DeleteAllPats);  // unanswered: Cancel
    ASSERT_EQ(prompt.Count(), 1);
    EXPECT_EQ(prompt.Last().title, QStringLiteral("Stim Warning"));
    EXPECT_EQ(prompt.Last().text, QStringLiteral("All patterns currently defined will be deleted.<br>Proceed?"));
    EXPECT_EQ(bank->ChannelCount(), 2);
    EXPECT_EQ(window->Score()->PatternCount(), 1);
    EXPECT_EQ(window->EditUI()->Items().size(), 2);

    prompt.Answer(QMessageBox::Ok);
    Click(ui()->pushButton_DeleteAllPats);
    EXPECT_EQ(prompt.Count(), 2);
    EXPECT_EQ(bank->ChannelCount(), 0);
    EXPECT_EQ(window->Score()->ChannelCount(), 0);
    EXPECT_TRUE(window->EditUI()->Items().isEmpty());
    EXPECT_EQ(browser->SelectedChannelCount(), 0);
    EXPECT_TRUE(ui()->pushButton_DeleteAllPats->isHidden());
    EXPECT_FALSE(window->ScoreUI()->isVisible());
    EXPECT_EQ(Wiring(), wiring);
}

TEST_F(StimUIEditing, TheScoreStripStatusLineAndSelections)
{
    Make();
    ClickChannel(A2(1));
    EXPECT_FALSE(window->ScoreUI()->isEnabled());
    EXPECT_FALSE(ui()->widget_AddPatToScore->isHidden());
    EXPECT_TRUE(ui()->widget_RemPatFromScore->isHidden());
    StimPattern** shortTrain = Shown(A2(1));
    (*shortTrain)->SetPeriod(10.0f);
    (*shortTrain)->SetTrainLength(30.0f);
    Click(ui()->pushButton_AddPatToScore);
    EXPECT_TRUE(window->ScoreUI()->isEnabled());
    EXPECT_TRUE(ui()->widget_AddPatToScore->isHidden());

    // The warning stays on the status line; its details are the checks'.
    ASSERT_TRUE(WaitUntil([&] { return !ui()->label_ScoreStatusMsg->text().isEmpty(); }, 5000));
    EXPECT_EQ(ui()->label_ScoreStatusMsg->text(), QStringLiteral("The multi-channel stim score has warnings."));
    EXPECT_FALSE(ui()->widget_ScoreStatusMsgInf->isHidden());
    Click(ui()->pushButton_ScoreStatusMsgInf);
    ASSERT_EQ(prompt.Count(), 1);
    EXPECT_EQ(prompt.Last().title, QStringLiteral("Message Details"));
    EXPECT_TRUE(prompt.Last().text.startsWith(QLatin1String("The Pulse Wright may<br>have trouble playing scores")))
        << prompt.Last().text.toStdString();
    EXPECT_TRUE(prompt.Last().text.contains(QLatin1String("<br>Channel [")));
    QTest::qWait(1500);
    EXPECT_EQ(ui()->label_ScoreStatusMsg->text(), QStringLiteral("The multi-channel stim score has warnings."));

    // A score pattern of a channel that is not selected: the channel joins
    // the browser's selection and the editor shows that pattern, not the
    // channel's newest.
    ASSERT_TRUE(ScoreGL());
    StimPattern** scored = bank->New(A2(3), Stim::TypeBiPhasic, false);
    StimPattern** newest = bank->New(A2(3), Stim::TypeBiPhasic, false);
    ASSERT_TRUE(scored && newest);
    (*scored)->Touch();
    (*newest)->Touch();
    window->Score()->Add(A2(3), scored, false);
    emit bank->Modified();
    emit window->Score()->Modified();
    ScoreGL()->SetSelected(StimItem(A2(3), scored));
    EXPECT_TRUE(browser->IsSelected(A2(1)));
    EXPECT_TRUE(browser->IsSelected(A2(3)));
    EXPECT_EQ(Shown(A2(3)), scored);
    EXPECT_EQ(EditGL()->SelectedItems(), QList<StimItem>{StimItem(A2(3), scored)});
    EXPECT_EQ(ui()->label_SegmentNofM->text(), QStringLiteral("1 of 2"));
    EXPECT_TRUE(ui()->widget_AddPatToScore->isHidden());

    // Out of the score again; the bank keeps it.
    Click(ui()->pushButton_RemPatFromScore);
    EXPECT_FALSE(window->Score()->Contains(StimItem(A2(3), scored)));
    EXPECT_TRUE(bank->Contains(StimItem(A2(3), scored)));
    EXPECT_FALSE(ui()->widget_AddPatToScore->isHidden());

    // A selection made in the editor is the score's.
    window->Score()->Add(A2(3), scored, false);
    emit window->Score()->Modified();
    EditGL()->SetSelected(UIntList{A2(1)});
    EXPECT_EQ(ScoreGL()->SelectedItems(), QList<StimItem>{StimItem(A2(1), shortTrain)});

    // The window as it is seen mid-edit, when CORVANE_SCREENSHOT_DIR is set.
    const QString shots = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR");
    if (!shots.isEmpty()) {
        QDir().mkpath(shots);
        QTest::qWait(300);
        window->grab().save(QDir(shots).filePath(QStringLiteral("pulsewright-editing.png")));
    }
    EXPECT_EQ(Wiring(), wiring);
}

TEST_F(StimUIEditing, ALoadWithoutAnEditedChannelsPatternsLetsTheChannelGo)
{
    Make();
    ClickChannel(A2(2));
    (*Shown(A2(2)))->SetPeriod(20.0f);
    const QString saved = settings.filePath("two.stm");
    ASSERT_TRUE(window->FileBrowser()->Save(true, true, saved));
    ClickChannel(A2(1));
    (*Shown(A2(1)))->SetPeriod(30.0f);
    ASSERT_TRUE(browser->IsSelected(A2(1)));

    const QString other = settings.filePath("other.stm");
    ASSERT_TRUE(QFile::copy(saved, other));
    prompt.AnswerWith([](QDialog* dialog) {
        // The unsaved patterns: discard them.
        return dialog->windowTitle() == QLatin1String("Stim Config Save") ? 1 : int(QMessageBox::Ok);
    });
    EXPECT_TRUE(window->FileBrowser()->Load(other));
    EXPECT_EQ(bank->PatternCount(A2(1)), 0);
    EXPECT_EQ(bank->PatternCount(A2(2)), 1);
    EXPECT_FALSE(EditChannels().contains(A2(1)));
    EXPECT_FALSE(browser->IsSelected(A2(1)));
    EXPECT_EQ(Wiring(), wiring);
}

// A file whose line holds a 1:1 pattern with unequal phases: loaded, the
// second phase is balanced against the first with a warning, the editor
// shows it, and the instrument receives equal amplitudes.
TEST_F(StimUIEditing, AnUnbalancedLineLoadsAndPlaysBalanced)
{
    Make();
    ClickChannel(A2(1));
    StimPattern** h = Shown(A2(1));
    ASSERT_TRUE(h && *h);
    (*h)->SetTrainLength(300.0f);
    const QString path = settings.filePath("unbalanced.stm");
    ASSERT_TRUE(window->FileBrowser()->Save(true, false, path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QString text = QString::fromLatin1(file.readAll());
    file.close();
    const QString balanced = "(100.000000,-3.000000)(100.000000,0.000000)(100.000000,3.000000)";
    ASSERT_TRUE(text.contains(balanced)) << text.toStdString();
    text.replace(balanced, "(200.000000,-50.000000)(100.000000,0.000000)(200.000000,10.000000)");
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toLatin1());
    file.close();

    prompt.AnswerWith([](QDialog* dialog) {
        return dialog->windowTitle() == QLatin1String("Stim Config Save") ? 1 : int(QMessageBox::Ok);
    });
    EXPECT_TRUE(window->FileBrowser()->Load(path));
    ASSERT_FALSE(prompt.Questions().isEmpty());
    const CorvaneScriptedPrompt::Question result = prompt.Last();
    EXPECT_EQ(result.text, "The stimulation configuration file was loaded but there are warnings.");
    EXPECT_TRUE(result.detailed.contains("Phase[3]: Original amplitude [10.000000 uA] is now [50.000000 uA].\n"))
        << result.detailed.toStdString();

    ClickChannel(A2(1));
    h = Shown(A2(1));
    ASSERT_TRUE(h && *h);
    EXPECT_EQ((*h)->PhaseAmp(3), 50.0f);
    EXPECT_EQ(window->EditUI()->findChild<QLineEdit*>("lineEdit_RizavPh2Amp")->text(), "50");
    EXPECT_EQ(window->EditUI()->findChild<QComboBox*>("combo_ChrgBal")->currentIndex(), 1);

    quint64 seq = 0;
    ASSERT_TRUE(StartPattern([&] { seq = StimEnd(); }));
    ASSERT_TRUE(WaitUntil([&] { return !Entries(StimFrom(seq), "trigger").isEmpty(); }, 20000));
    ASSERT_TRUE(WaitUntil([&] { return !window->Player()->PatternIsPlaying(); }, 10000));
    const QList<QJsonObject> requests = Entries(StimFrom(seq), "request");
    ASSERT_FALSE(requests.isEmpty());
    QList<int> amplitudes;
    for (const QJsonValue& w : requests.first().value("words").toArray())
        if (w.toObject().value("amplitude").toInt() != 0)
            amplitudes << w.toObject().value("amplitude").toInt();
    ASSERT_FALSE(amplitudes.isEmpty());
    for (int a : amplitudes)
        EXPECT_EQ(a, 50);
}

TEST_F(StimUIEditing, PlaysLockThePanelsTheyMustNotTouch)
{
    ASSERT_TRUE(apps.AddStub());
    Make();
    ClickChannel(A2(1));
    StimPattern** h = Shown(A2(1));
    (*h)->SetPeriod(10.0f);
    (*h)->SetTrainLength(FLT_MAX);
    Click(ui()->pushButton_AddPatToScore);
    // The file browser's buttons enabled: a current file, changed since,
    // and another file selected in its list.
    StimFileBrowser* const files = window->FileBrowser();
    ASSERT_TRUE(files->Save(true, true, settings.filePath("lock.stm")));
    ASSERT_TRUE(QFile::copy(settings.filePath("lock.stm"), settings.filePath("other.stm")));
    (*h)->SetPeriod(20.0f);
    files->Update(false);
    files->UpdateUI();
    auto* list = files->findChild<QListWidget*>("listWidget");
    const QList<QListWidgetItem*> other = list->findItems("other.stm", Qt::MatchExactly);
    ASSERT_EQ(other.size(), 1);
    other.first()->setSelected(true);
    QList<QPushButton*> fileButtons;
    for (const char* name : {"button_New", "button_Save", "button_SaveAs", "button_Load"})
        fileButtons << files->findChild<QPushButton*>(name);
    // Each button disabled itself (it looks disabled only then), or all
    // enabled again.
    const auto fileButtonsOwnState = [&](bool enabled) {
        for (QPushButton* b : fileButtons)
            if (b->isEnabledTo(files) != enabled)
                return false;
        return true;
    };
    ASSERT_TRUE(fileButtonsOwnState(true));
    QWidget* const shared[] = {browser, window->FileBrowser(), ui()->widget_HardwareAndFileNavBar};
    const auto enabled = [](std::initializer_list<QWidget*> widgets) {
        QVector<bool> out;
        for (QWidget* w : widgets)
            out << w->isEnabled();
        return out;
    };
    const auto locked = [&](QWidget* box, QWidget* strip) {
        return enabled({shared[0], shared[1], shared[2], box, strip}) == QVector<bool>(5, false);
    };
    const auto free = [&] {
        return enabled({shared[0], shared[1], shared[2], ui()->widget_StimScoreBox, ui()->widget_PatternTB,
                        ui()->widget_StimPatternBox, ui()->widget_MultiChannelTB}) == QVector<bool>(7, true);
    };
    ASSERT_TRUE(free());

    // A pattern play: browsers, column, score box and pattern strip.
    ASSERT_TRUE(StartPattern());
    ASSERT_TRUE(WaitUntil([&] { return locked(ui()->widget_StimScoreBox, ui()->widget_PatternTB); }, 10000));
    EXPECT_TRUE(window->Player()->PatternIsPlaying());
    EXPECT_TRUE(ui()->widget_StimPatternBox->isEnabled());
    EXPECT_TRUE(fileButtonsOwnState(false));
    // A handler goes by the player, not by the signal that ran it.
    ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "OnPatternPlayCompleted"));
    EXPECT_TRUE(locked(ui()->widget_StimScoreBox, ui()->widget_PatternTB));
    Click(Button(window->EditUI(), "button_StopPatStim"));
    EXPECT_TRUE(WaitUntil([&] { return !window->Player()->PatternIsPlaying() && free(); }, 10000));
    EXPECT_TRUE(fileButtonsOwnState(true));

    // A score play: browsers, column, pattern box and score strip, and the
    // kill switch. On a starved host the player ends a score by itself (a
    // processor clock that seems to stand still for 100 ms, an entry too
    // late to play): the handler must unlock then, and the score is played
    // again to see the lock kept.
    PlayerSignals sig(window->Player());
    for (int attempt = 0;; ++attempt) {
        sig.Clear();
        ASSERT_TRUE(PlayWithTheButton(sig));
        ASSERT_TRUE(WaitUntil([&] { return locked(ui()->widget_StimPatternBox, ui()->widget_MultiChannelTB); }, 10000))
            << Story(sig);
        EXPECT_TRUE(ui()->widget_StimScoreBox->isEnabled());
        EXPECT_TRUE(fileButtonsOwnState(false));
        EXPECT_TRUE(WaitUntil([&] { return !apps.Starts().isEmpty(); }, 10000));
        ASSERT_TRUE(QMetaObject::invokeMethod(window.get(), "OnScorePlayCompleted"));
        const bool playing = window->Player()->ScoreIsPlaying();
        const bool keptLock = locked(ui()->widget_StimPatternBox, ui()->widget_MultiChannelTB);
        if (playing || keptLock || attempt == 2) {
            EXPECT_TRUE(keptLock) << Story(sig);
            break;
        }
        std::printf("The score ended by itself (%s): played again\n", Story(sig).c_str());
        EXPECT_TRUE(WaitUntil([&] { return free(); }, 10000)) << Story(sig);
    }
    Click(Button(window->ScoreUI(), "button_StopScore"));
    EXPECT_TRUE(WaitUntil([&] { return !window->Player()->ScoreIsPlaying() && free(); }, 10000));
    EXPECT_TRUE(fileButtonsOwnState(true));
}

// A pattern whose phases no word can write (a 5 µs silent phase inside the
// tick the phase before it ends in, as a file of an earlier version could
// hold): Play is refused in one box, nothing reaches the instrument, not even
// "Stim Enable", and the score will not take it either.
TEST_F(StimUIEditing, ARefusedPlaySwitchesNothingOnAndShowsOneBox)
{
    Make();
    ClickChannel(A2(4));
    StimPattern** h = Shown(A2(4));
    ASSERT_TRUE(h && *h);
    (*h)->SetPhases({{0, 0}, {60, -3}, {100, 0}, {100, 3}, {5, 0}, {99735, 0}});
    // With the front end's resistor, as its exhaust phase needs: the editor
    // leaves the phase alone.
    (*h)->SetExhaustResistance(100.0f);
    (*h)->SetTrainLength(300.0f);
    ASSERT_FALSE((*h)->Update());
    // Off at the instrument and in the window's copy: an off still on its
    // way from the test before (a loaded machine) would be asked for again.
    ASSERT_TRUE(WaitUntil([&] { return StoredEnable() == 0 && !window->Player()->GobalStimIsEnabled(); }, 10000));
    const quint64 from = StimEnd();
    Click(Button(window->EditUI(), "button_StartPatStim"));
    QApplication::processEvents();
    ASSERT_EQ(prompt.Count(), 1);
    EXPECT_EQ(prompt.Last().title, QStringLiteral("Stim Error"));
    EXPECT_EQ(prompt.Last().text,
              QStringLiteral("Failed to play stim patterns.<br>Could not update cmds for channel [1.A.2.04]"));
    EXPECT_FALSE(window->Player()->PatternIsPlaying());
    // The simulator logs what reaches it a moment after it is sent.
    WaitUntil([] { return false; }, 500);
    const QJsonArray log = StimFrom(from);
    EXPECT_TRUE(Entries(log, "enable").isEmpty()) << QJsonDocument(log).toJson().toStdString();
    EXPECT_TRUE(Entries(log, "request").isEmpty());
    EXPECT_EQ(StoredEnable(), 0);

    // In the score: listed among the errors, and Play stays disabled.
    Click(ui()->pushButton_AddPatToScore);
    ASSERT_TRUE(WaitUntil(
        [&] { return ui()->label_ScoreStatusMsg->text() == QStringLiteral("The multi-channel stim score has errors."); },
        5000))
        << ui()->label_ScoreStatusMsg->text().toStdString();
    EXPECT_FALSE(Button(window->ScoreUI(), "button_PlayScore")->isEnabled());
    EXPECT_EQ(prompt.Count(), 1);
}

// The pattern form keeps its place and size whatever message its line
// shows and whatever field the dial edits: every field and button of the
// editor stays where it was, whole, and the saved-files list beside it
// keeps its rows (a message that grew the editor squeezed the window's
// column).
TEST_F(StimUIEditing, TheFormStaysPutUnderMessagesAndDialTitles)
{
    Make();
    ClickChannel(A2(1));
    StimEditUI* const edit = window->EditUI();
    QListWidget* const files = window->FileBrowser()->findChild<QListWidget*>("listWidget");
    ASSERT_TRUE(files);
    for (int i = 0; i < 12; ++i)
        files->addItem(QStringLiteral("saved-%1.stm").arg(i));
    // Where every control of the editor is on the screen, and whether it is
    // whole (not cut by its parents).
    struct Place
    {
        QRect at;
        bool whole;
    };
    const auto places = [&] {
        QMap<QString, Place> out;
        const QList<QWidget*> controls = edit->findChildren<QWidget*>();
        for (QWidget* w : controls) {
            if (!w->isVisible() || w->objectName().isEmpty()
                || !(qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w)
                     || qobject_cast<QAbstractSlider*>(w)))
                continue;
            out.insert(w->objectName(), {QRect(w->mapToGlobal(QPoint(0, 0)), w->size()),
                                         w->visibleRegion() == QRegion(w->rect())});
        }
        return out;
    };
    const auto text = [](const QRect& r) {
        return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height()).toStdString();
    };
    const auto rows = [&] { return files->viewport()->height() / qMax(1, files->sizeHintForRow(0)); };
    // The longest messages the form shows.
    const QStringList messages{
        QStringLiteral("WARNING:<br>[elec1] train duration is not<br>an even multiple of period<br>[elec2] ERROR: The "
                       "train duration cannot<br>be less than the period (200.00 msec)<br>"),
        QStringLiteral("Given the current period of 100 msec<br>and waveform of 0.30 msec, the<br>offset must be 99.67 "
                       "msec or less<br>."),
        QStringLiteral("Phase-1 Duration: [32]<br>cannot be timed by the stimulator's<br>33.3 us ticks with these "
                       "phases.<br>The last valid value was kept."),
        QStringLiteral("Inter-Phase Interval: [xxxxxxxxxxxxxxxxxxxxxxxx...]<br>is not a finite number.<br>The last "
                       "valid value was kept."),
        QStringLiteral("The maximum value allowed<br>is 500 usec. To change this limit<br> adjust the \"Max Value\" "
                       "setting<br>to the right of the dial.")};
    const QString shots = qEnvironmentVariable("CORVANE_SCREENSHOT_DIR");
    // The window as it starts, smaller, and with the score folded (the
    // editor then has the height to put the dial below the form).
    const QSize start = window->size();
    struct Layout
    {
        QSize size;
        bool score;
    };
    for (const Layout& layout : {Layout{start, true}, Layout{QSize(1280, 800), true}, Layout{start, false}}) {
        const QSize size = layout.size;
        const std::string where = std::to_string(size.width()) + "x" + std::to_string(size.height())
                                  + (layout.score ? "" : ", score folded");
        window->SetScoreVis(layout.score);
        window->resize(size);
        edit->SetDialTarget(nullptr);
        // Past the window's restoring of its selection, which it does a
        // moment after it shows, and the layouts that sets off: a loaded
        // machine runs them late, so the form counts as placed once three
        // polls in a row find every control where it was.
        const auto placed = [&] {
            QStringList out;
            const QMap<QString, Place> now = places();
            for (auto it = now.cbegin(); it != now.cend(); ++it)
                out << it.key() + QLatin1Char(' ') + QString::fromStdString(text(it->at)) + (it->whole ? "" : " cut");
            return out;
        };
        QElapsedTimer settling;
        settling.start();
        QStringList last = placed();
        for (int still = 0; (still < 3 || settling.elapsed() < 600) && settling.elapsed() < 15000;) {
            WaitUntil([] { return false; }, 200);
            QApplication::processEvents();
            const QStringList now = placed();
            still = now == last ? still + 1 : 0;
            last = now;
        }
        const QMap<QString, Place> before = places();
        const int rowsBefore = rows();
        ASSERT_GT(before.size(), 20) << where;
        for (auto it = before.cbegin(); it != before.cend(); ++it)
            EXPECT_TRUE(it->whole) << where << ": " << it.key().toStdString();

        const auto expectStill = [&](const std::string& what) {
            QApplication::processEvents();
            const QMap<QString, Place> now = places();
            for (auto it = before.cbegin(); it != before.cend(); ++it) {
                // The increments a field's range does not offer hide in place.
                if (!now.contains(it.key()) && it.key().startsWith(QLatin1String("toggle_IncrBy")))
                    continue;
                const Place p = now.value(it.key());
                EXPECT_EQ(text(p.at), text(it->at)) << where << ", " << what << ": " << it.key().toStdString();
                EXPECT_TRUE(p.whole) << where << ", " << what << ": " << it.key().toStdString();
            }
            EXPECT_EQ(rows(), rowsBefore) << where << ", " << what;
        };
        for (int i = 0; i < messages.size(); ++i) {
            edit->ShowFormMsg(messages[i], 8000);
            expectStill("message " + std::to_string(i));
            if (!shots.isEmpty() && i == 0) {
                QDir().mkpath(shots);
                window->grab().save(QDir(shots).filePath(
                    QStringLiteral("pulsewright-form-message-%1.png").arg(QString::fromStdString(where)).remove(' ')));
            }
            edit->HideFormMsg();
            expectStill("no message");
        }
        for (QObject* o : edit->WatchedFields()) {
            auto* field = qobject_cast<QLineEdit*>(o);
            if (!field || !field->isEnabled())
                continue;
            edit->SetDialTarget(field);
            expectStill("dial on " + field->objectName().toStdString());
        }
    }
}

} // namespace
