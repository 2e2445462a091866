// The pattern editor panel: items, the checks of a selection, the form
// filled from the patterns, playing and stopping.
#include "StimEditPanelTestSupport.h"
#include "ui_StimEditUI.h"

using namespace StimEditPanelTest;

// ---- Items ----

TEST_F(StimEditPanel, SetItemsSortsTakesTheSharedStepAndSelectsTheFirst)
{
    EXPECT_EQ(mPanel->StimStep(A2(1)), 1.0f);  // before any selection
    // Given in falling channel order, so items[1], on pin 3, has to come first after sorting.
    const QList<StimItem> items = Items({A2(7), A2(3)});
    EXPECT_EQ(mPanel->SetItems(items), 1.0f);
    EXPECT_EQ(mPanel->Items(), (QList<StimItem>{items[1], items[0]}));
    EXPECT_EQ(mPanel->SelectedItems(), QList<StimItem>{items[1]});
    // Channel 0 yields the step of the current selection: 1 here, and 0 in a later test once
    // nothing is selected.
    EXPECT_EQ(mPanel->StimStep(0), 1.0f);
    EXPECT_EQ(mPrompt.Count(), 0);

    // An empty list changes nothing.
    EXPECT_EQ(mPanel->SetItems(QList<StimItem>()), 0.0f);
    // The returned 0 alone would not show that the old items and their selection were kept.
    EXPECT_EQ(mPanel->Items().size(), 2);
    EXPECT_EQ(mPanel->SelectedItems(), QList<StimItem>{items[1]});

    // A new item on 7 replaces the old one and joins the selection, which
    // is checked once.
    const StimItem added(A2(7), mBank->New(A2(7)));
    // Checked before use, since the bank has to supply a pattern for a channel that already has an
    // item.
    ASSERT_TRUE(added.pattern);
    QSignalSpy selection(mPanel.get(), &StimEditUI::SelectionChanged);
    mPanel->AddItem(added);
    EXPECT_EQ(mPanel->Items(), (QList<StimItem>{items[1], added}));
    EXPECT_EQ(mPanel->SelectedItems(), (QList<StimItem>{items[1], added}));
    EXPECT_EQ(selection.count(), 1);
    // The preview holds a selection of its own, as channels, and must follow the panel's items.
    EXPECT_EQ(mPanel->Preview()->GL()->SelectedChannels(), (UIntList{A2(3), A2(7)}));

    // Removing an item not held still reaches the preview and changes nothing.
    mPanel->RemoveItems({StimItem(A2(9), added.pattern)});
    // The removed item shares its pattern with the held one but names pin 9, so a match on the
    // pattern alone would wrongly take out pin 7.
    EXPECT_EQ(mPanel->Items().size(), 2);
    mPanel->RemoveItems({added});
    EXPECT_EQ(mPanel->Items(), QList<StimItem>{items[1]});
    EXPECT_EQ(mPanel->SelectedItems(), QList<StimItem>{items[1]});
}

TEST_F(StimEditPanel, KindComboReplacesMixedPatternsWithDefaults)
{
    QList<StimItem> items = Items({A2(1), A2(2)});
    // An edit that marks the first pattern. It shows later whether choosing a kind also resets a
    // pattern that already has that kind.
    Rizav(items[0])->SetOffset(2.0f, false);
    // The item's pattern member points to a pointer. The bank clears the inner one, so the item
    // stays usable while *pattern is null.
    ASSERT_TRUE(mBank->Change(items[1].channel, items[1].pattern, Stim::TypeNone, false));
    ASSERT_EQ(*items[1].pattern, nullptr);
    ASSERT_GT(mPanel->SetItems(items), 0.0f);
    // SetItems selects the first item by itself, so both are selected explicitly here.
    mPanel->SelectItems(items);
    ASSERT_EQ(mPanel->SelectedItems().size(), 2);
    // 0 stands for items that do not share a kind; the form's stack then shows its page 0.
    EXPECT_EQ(mPanel->PatternType(), 0);
    EXPECT_EQ(Form()->stacked_PattternTypes->currentIndex(), 0);

    // " " is no kind: nothing changes.
    StimPattern* const before = *items[0].pattern;
    // Index 0 is the blank entry. Comparing the pointer shows that the pattern object itself was
    // left in place.
    mPanel->SetTypeCombo(0, true);
    EXPECT_EQ(*items[0].pattern, before);
    EXPECT_EQ(*items[1].pattern, nullptr);

    // Both items get a default pattern: the empty one is filled, and the offset of 2 on the other
    // goes back to 0.
    mPanel->SetTypeCombo(1, true);
    ASSERT_NE(*items[1].pattern, nullptr);
    EXPECT_EQ(Rizav(items[0])->Offset(), 0.0f);
    // The items still compare equal after their patterns were replaced, because the outer pointers
    // they hold did not change.
    EXPECT_EQ(mPanel->Items(), items);
    EXPECT_EQ(mPanel->PatternType(), 1);
    EXPECT_EQ(Form()->stacked_PattternTypes->currentIndex(), 1);
}

// ---- Step, phase-step and exhaust checks ----

TEST_F(StimEditPanel, DifferentStepsAreRefusedWithTheirChannels)
{
    const QList<StimItem> first = Items({A2(5)});
    ASSERT_EQ(mPanel->SetItems(first), 1.0f);
    // Drops what the accepted SetItems may have recorded, so the size check below counts the
    // refused call alone.
    mBrowserSelections.clear();

    // K70179 at 1 µA and K70116 at 0.5 µA: the box, the old items kept, and
    // the browser selects the lower channel alone.
    mHostAnswers = false;
    // A result of 0 or less means refusal; an accepted list returns its shared step.
    EXPECT_LE(mPanel->SetItems(Items({B1(1), A2(3)})), 0.0f);
    EXPECT_EQ(mPanel->Items(), first);
    ASSERT_EQ(mBrowserSelections.size(), 1);
    EXPECT_EQ(mBrowserSelections.first(), UIntList{A2(3)});

    // The host hands the browser's selection in as it comes.
    mHostAnswers = true;
    mBrowserSelections.clear();
    mPrompt.Clear();
    EXPECT_LE(mPanel->SetItems(Items({B1(1), A2(3)})), 0.0f);
    ASSERT_GE(mPrompt.Count(), 1);
    // The first box is examined, since handing the selection back may lead to more of them.
    const CorvaneScriptedPrompt::Question box = mPrompt.Questions().first();
    EXPECT_EQ(box.title, "Stim Error");
    EXPECT_EQ(box.text, "Editing channels with different step sizes, at the same time, is not currently supported. "
                        "You must select and edit them separately.");
    // The channels are listed in sorted order, A.2.03 first, although B1(1) was passed first.
    EXPECT_EQ(box.detailed, QString::fromUtf8("Selected channels:\nelec-1.A.2.03 - 1 µA\nelec-1.B.1.01 - 0.5 µA\n"));
    ASSERT_EQ(mBrowserSelections.size(), 1);
    EXPECT_EQ(mBrowserSelections.first(), UIntList{A2(3)});
    // With the host answering, the refusal ends in a new item list: the lower channel replaces pin
    // 5.
    EXPECT_EQ(mPanel->Channels(), QList<unsigned int>{A2(3)});

    // A unit without any step beside a stepped one is refused too.
    mPrompt.Clear();
    EXPECT_LE(mPanel->SetItems(Items({A2(1), C4(1)})), 0.0f);
    EXPECT_EQ(mPrompt.Count(), 1);
    EXPECT_EQ(mPrompt.Last().title, "Stim Error");

    // An empty selection asks nothing and disables the panel.
    mPrompt.Clear();
    // Goes in through the preview, so the change has to travel from there to the panel.
    mPanel->Preview()->GL()->SetSelected(UIntList());
    EXPECT_EQ(mPrompt.Count(), 0);
    EXPECT_TRUE(mPanel->SelectedItems().isEmpty());
    EXPECT_EQ(mPanel->StimStep(0), 0.0f);
    EXPECT_FALSE(mPanel->isEnabled());
    EXPECT_FALSE(Form()->widget_StimParamsFormInner->isVisibleTo(mPanel.get()));
    EXPECT_EQ(Form()->label_StimInfo->text(), "0 patterns selected to play");
}

TEST_F(StimEditPanel, PhaseStepFollowsTheLastItem)
{
    Select({B2(1)});
    EXPECT_EQ(mPanel->PhaseStepSize(), 33.33f);
    // The typed 5 µA of the K70107 matches the sorvel unit's step; its
    // channels sort after it.
    Select({B2(1), C1(1)});
    // Confirms that the step check let both units through; otherwise the phase step below would
    // belong to a smaller selection.
    ASSERT_EQ(mPanel->SelectedItems().size(), 2);
    EXPECT_EQ(mPanel->PhaseStepSize(), 0.0f);
    // This call takes the list as given, without sorting. With B2(1) last the answer is 33.33,
    // while the sorted selection above ends in C1(1) and gives 0.
    EXPECT_EQ(mPanel->CheckPhaseStepSize(Items({C1(1), B2(1)})), 33.33f);
    EXPECT_EQ(mPanel->CheckPhaseStepSize(QList<StimItem>()), 0.0f);
}

TEST_F(StimEditPanel, ExhaustKindsMixedShowTheWarningRebuilt)
{
    QLabel* const warning = Form()->label_ExhaustWarning;
    // The text before the first full stop, read before any selection, so the expected tips below
    // do not repeat the form's wording.
    const QString head = warning->toolTip().left(warning->toolTip().indexOf('.'));
    Select({A2(1), A3(1)});
    ASSERT_EQ(mPanel->SelectedItems().size(), 2);
    EXPECT_TRUE(warning->isVisibleTo(mPanel.get()));
    // 0 marks mixed kinds and disables the field. Units that have resistors of different values
    // give -1 instead, as the next test shows.
    EXPECT_EQ(mPanel->ExhaustResistanceValue(), 0.0f);
    EXPECT_FALSE(Form()->widget_ExhaustEdit->isEnabled());
    const QString tip = warning->toolTip();
    EXPECT_EQ(tip, head + ".\nelec-1.A.3.01,elec-1.A.2.01,</span></p></body></html>");

    // Another selection: the same list again, not appended.
    Select({A2(1)});
    EXPECT_FALSE(warning->isVisibleTo(mPanel.get()));
    Select({A2(1), A3(1)});
    // Equality with the first tip catches a list appended to the old text, which would name the
    // channels twice.
    EXPECT_EQ(warning->toolTip(), tip);
    EXPECT_TRUE(warning->isVisibleTo(mPanel.get()));

    // A resistor unit beside one without.
    mSteps.insert(TypedSerial, 1.0f);
    Select({A3(1), C1(2)});
    EXPECT_EQ(warning->toolTip(), head + ".\nelec-1.C.1.02,</span></p></body></html>");
}

TEST_F(StimEditPanel, ExhaustResistanceDecidesTheField)
{
    const QString unit5 = QStringLiteral("K70146-0051v3.17"), unit7 = QStringLiteral("K70146-0052v3.17");
    // Kept for the whole test: the edits made through these items show in the form after Select is
    // called with the same channels.
    QList<StimItem> items = Items({A3(1), A4(1)});
    for (const StimItem& item : items) {
        (*item.pattern)->SetExhaustResistance(5000.0f);
        Rizav(item)->SetExhaustLen(200.0f, false);
    }
    // Makes sure the phase was taken, so the shared 200 in the form and the later loss of one
    // phase mean something.
    ASSERT_EQ(Rizav(items[0])->Exhaust(), 200.0f);

    // Both at 5 kΩ (the first choice): enabled, with the shared phase.
    Select({A3(1), A4(1)});
    EXPECT_EQ(mPanel->ExhaustResistanceValue(), 5000.0f);
    EXPECT_TRUE(Form()->widget_ExhaustEdit->isEnabled());
    EXPECT_EQ(Form()->lineEdit_Exhaust->text(), "200");

    // 5 and 10 kΩ: enabled and blank (the phases differ too).
    Rizav(items[1])->SetExhaustLen(300.0f, false);
    // Moves one unit to 10 kΩ while the other stays at 5 kΩ. The handler is then called directly
    // so that the panel reads the combos again.
    SetCombo(7, "exhaust", 1, unit7, 10000.0f);
    mPanel->OnStimExhaustResistanceChanged();
    // -1 means that both have a resistor but the values differ. The field stays usable, unlike
    // with mixed kinds.
    EXPECT_EQ(mPanel->ExhaustResistanceValue(), -1.0f);
    EXPECT_TRUE(Form()->widget_ExhaustEdit->isEnabled());
    EXPECT_EQ(Form()->lineEdit_Exhaust->text(), "");

    // No resistor on either: disabled, and a pattern carrying "no
    // resistor" loses its exhaust phase.
    SetCombo(5, "exhaust", 2, unit5, 1e9f);
    SetCombo(7, "exhaust", 2, unit7, 1e9f);
    (*items[1].pattern)->SetExhaustResistance(1e9f);
    mPanel->OnStimExhaustResistanceChanged();
    // 1e9 is the "no resistor" value. Both units share it, so it is returned as a common value,
    // yet the field is disabled.
    EXPECT_EQ(mPanel->ExhaustResistanceValue(), 1e9f);
    EXPECT_FALSE(Form()->widget_ExhaustEdit->isEnabled());
    EXPECT_EQ(Rizav(items[1])->Exhaust(), 0.0f);
    // The first pattern still carries 5000, so its phase stays at 200. The value stored in the
    // pattern decides, not the unit's combo.
    EXPECT_EQ(Rizav(items[0])->Exhaust(), 200.0f);
    // Puts both combos back to the first choice, where the test found them.
    SetCombo(5, "exhaust", 0, unit5, 5000.0f);
    SetCombo(7, "exhaust", 0, unit7, 5000.0f);
}

// ---- The form from the patterns ----

TEST_F(StimEditPanel, FormShowsWhatThePatternsShare)
{
    // edit changes the patterns before they are selected; check reads the form that the selection
    // filled.
    struct Case
    {
        const char* name;
        std::function<void(QList<StimItem>&)> edit;
        std::function<void(Ui_StimEditUI*)> check;
    };
    const QList<Case> cases{
        {"offsets 1 and 2 ms",
         [](QList<StimItem>& it) {
             Rizav(it[0])->SetOffset(1.0f, false);
             Rizav(it[1])->SetOffset(2.0f, false);
         },
         [](Ui_StimEditUI* f) {
             // A field whose values differ goes blank by itself; amplitudes and length are shared
             // and stay filled.
             EXPECT_EQ(f->lineEdit_RizavOffset->text(), "");
             EXPECT_EQ(f->lineEdit_RizavPh1Amp->text(), "-3");
             EXPECT_EQ(f->lineEdit_RizavPh2Amp->text(), "3");
             EXPECT_EQ(f->lineEdit_RizavPh1Len->text(), "100");
         }},
        {"only the second of three differs",
         [](QList<StimItem>& it) { Rizav(it[1])->SetOffset(2.0f, false); },
         [](Ui_StimEditUI* f) {
             // The first and third patterns agree, so comparing just the ends of the selection
             // would miss the difference.
             EXPECT_EQ(f->lineEdit_RizavOffset->text(), "");
             EXPECT_EQ(f->lineEdit_RizavIPI->text(), "100");
         }},
        {"10 and 20 cycles",
         [](QList<StimItem>& it) {
             (*it[0].pattern)->SetTrainLength(10 * (*it[0].pattern)->Period());
             (*it[1].pattern)->SetTrainLength(20 * (*it[1].pattern)->Period());
         },
         [](Ui_StimEditUI* f) {
             // Both are bursts, so the mode is shared although the counts are not: the radio is
             // set and the length left blank.
             EXPECT_TRUE(f->radio_Burst->isChecked());
             EXPECT_FALSE(f->radio_Once->isChecked());
             EXPECT_EQ(f->lineEdit_BurstLen->text(), "");
             EXPECT_EQ(f->lineEdit_FreqHz->text(), "10.00");
         }},
        {"10 cycles and continuous",
         [](QList<StimItem>& it) {
             (*it[1].pattern)->SetTrainLength(FLT_MAX);
         },
         [](Ui_StimEditUI* f) {
             // One burst and one continuous train share no mode, so no radio is checked, but the
             // frequency is common and stays editable.
             EXPECT_FALSE(f->radio_Once->isChecked());
             EXPECT_FALSE(f->radio_Burst->isChecked());
             EXPECT_FALSE(f->radio_Contin->isChecked());
             EXPECT_EQ(f->lineEdit_FreqHz->text(), "10.00");
             EXPECT_TRUE(f->lineEdit_FreqHz->isEnabled());
         }},
        {"single pulses",
         [](QList<StimItem>& it) {
             for (StimItem& i : it)
                 (*i.pattern)->SetCycleCount(1);
         },
         [](Ui_StimEditUI* f) {
             EXPECT_TRUE(f->radio_Once->isChecked());
             EXPECT_EQ(f->lineEdit_FreqHz->text(), "");
             EXPECT_FALSE(f->lineEdit_FreqHz->isEnabled());
             // The blanked field keeps its 10 Hz in a property, so the value is not lost while
             // single pulses hide it.
             EXPECT_FLOAT_EQ(f->lineEdit_FreqHz->property("PRP_HiddenFieldValue").toFloat(), 10.0f);
             EXPECT_FALSE(f->widget_BurstForm->isVisibleTo(f->widget_19));
         }},
        {"charge balances differ",
         [](QList<StimItem>& it) { Rizav(it[1])->SetChargeBalanceMode(2); },
         [](Ui_StimEditUI* f) {
             // Index 5 is the blank entry at the end of the combo's list, used when the modes
             // differ.
             EXPECT_EQ(f->combo_ChrgBal->currentIndex(), 5);
             EXPECT_EQ(f->combo_ChrgBal->currentText(), "");
             EXPECT_FALSE(f->lineEdit_RizavPh2Amp->isEnabled());
         }},
        {"balancing open",
         [](QList<StimItem>& it) {
             for (StimItem& i : it)
                 Rizav(i)->SetChargeBalanceMode(0);
         },
         [](Ui_StimEditUI* f) {
             EXPECT_EQ(f->combo_ChrgBal->currentText(), " Open");
             EXPECT_TRUE(f->lineEdit_RizavPh2Amp->isEnabled());
             EXPECT_TRUE(f->lineEdit_RizavPh2Len->isEnabled());
         }},
    };
    // Runs on across the cases so that each gets channels of its own. The seven cases use pins 1
    // to 15, and pin 30 below is still unedited.
    unsigned int pin = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int n = QString(c.name).startsWith("only") ? 3 : 2;
        QList<unsigned int> channels;
        for (int i = 0; i < n; ++i)
            channels << A2(pin++);
        QList<StimItem> items = Items(channels);
        // The edit has to come before Select, because the form is filled when the selection
        // changes.
        c.edit(items);
        Select(channels);
        ASSERT_EQ(mPanel->SelectedItems().size(), n);
        EXPECT_EQ(mPanel->PatternType(), 1);
        c.check(Form());
    }
    QStringList balance;
    for (int i = 0; i < Form()->combo_ChrgBal->count(); ++i)
        balance << Form()->combo_ChrgBal->itemText(i);
    EXPECT_EQ(balance, (QStringList{" Open", " 1:1", " 1:2", " 1:4", " 1:8", ""}));

    // Defaults bring a changed pattern back and show it.
    const QList<StimItem> items = Select({A2(30)});
    Rizav(items[0])->SetOffset(3.0f, false);
    // Clicks the real button, which must both reset the pattern and refresh the form: the offset
    // goes from 3 back to 0.
    Form()->pushButton_Defaults->click();
    EXPECT_EQ(Rizav(items[0])->Offset(), 0.0f);
    EXPECT_EQ(Form()->lineEdit_RizavOffset->text(), "0");
    EXPECT_EQ(Form()->combo_ChrgBal->currentIndex(), 1);
}

// ---- Playing ----

TEST_F(StimEditPanel, PlaysTheSelectedPatternsUntilTheLongestEnds)
{
    Select({A2(1), A2(2)});
    ASSERT_EQ(mPanel->SelectedItems().size(), 2);
    EXPECT_EQ(Form()->label_StimInfo->text(), "2 patterns selected to play");
    // Marks the end of the log, so entries from before this play are not counted below.
    const quint64 from = StimLogEnd();
    QElapsedTimer clock;
    clock.start();
    Play();
    ASSERT_TRUE(mPanel->StimPlaying()) << mPrompt.Last().text.toStdString();
    EXPECT_FALSE(Form()->button_StartPatStim->isEnabled());
    EXPECT_FALSE(Form()->widget_StimParamsForm->isEnabled());
    EXPECT_FALSE(mPanel->Preview()->isEnabled());
    ASSERT_TRUE(Wait([this] { return Idle(); }, 15000));
    // Ten cycles at 10 Hz take 1000 ms. The clock was started before Play, so a shorter time means
    // the panel gave up early.
    EXPECT_GE(clock.elapsed(), 1000);
    EXPECT_TRUE(Form()->widget_StimParamsForm->isEnabled());
    EXPECT_TRUE(mPanel->Preview()->isEnabled());

    // The log may lag behind the panel, so the test waits for the final disable before it reads
    // the entries.
    ASSERT_TRUE(Wait([from] {
        const QList<QJsonObject> enables = StimLog("enable", from);
        return !enables.isEmpty() && enables.last().value("value").toInt() == 0;
    }));
    QList<int> enables;
    for (const QJsonObject& o : StimLog("enable", from))
        enables << o.value("value").toInt();
    // One enable and one disable for the whole play, not a pair for each pattern.
    EXPECT_EQ(enables, (QList<int>{1, 0}));
    const QList<QJsonObject> requests = StimLog("request", from);
    ASSERT_GE(requests.size(), 2);
    EXPECT_EQ(requests[0].value("cycles").toInt(), 10);
    EXPECT_EQ(requests[1].value("cycles").toInt(), 10);
    // Both patterns start on one shared trigger.
    EXPECT_EQ(StimLog("trigger", from).size(), 1);
    // Requests with mode 1 are the stops; the two patterns need one each.
    int stops = 0;
    for (const QJsonObject& r : requests)
        stops += r.value("mode").toInt() == 1;
    EXPECT_EQ(stops, 2);
}

TEST_F(StimEditPanel, ElapsedTimeOnlyForLongPlays)
{
    struct Case
    {
        float trainMs;
        bool elapsedShown;
    };
    unsigned int pin = 1;
    // One train on each side of the limit for showing the time: 2.5 s must not show it, 4 s must.
    for (const Case& c : {Case{2500.0f, false}, Case{4000.0f, true}}) {
        SCOPED_TRACE(c.trainMs);
        // The player ends its play on its own clock, after the panel.
        ASSERT_TRUE(Wait([this] { return !mPlayer->PatternIsPlaying(); }));
        // A new pin for each case, so the train length set for the first does not carry over.
        const QList<StimItem> items = Select({A2(pin++)});
        EXPECT_EQ(Form()->label_StimInfo->text(), "1 pattern selected to play");
        (*items[0].pattern)->SetTrainLength(c.trainMs);
        QElapsedTimer clock;
        clock.start();
        Play();
        ASSERT_TRUE(mPanel->StimPlaying());
        qint64 firstShown = -1;
        QStringList seen;
        // The condition also samples the label: every poll notes a text not seen before and the
        // moment the elapsed time first appears.
        ASSERT_TRUE(Wait(
            [&] {
                const QString text = Form()->label_StimInfo->text();
                if (firstShown < 0 && text.startsWith("Elapsed time: ["))
                    firstShown = clock.elapsed();
                if (!seen.contains(text))
                    seen << text;
                return Idle();
            },
            20000));
        EXPECT_GE(clock.elapsed(), qint64(c.trainMs));
        if (c.elapsedShown) {
            EXPECT_GE(firstShown, 200);
            // Two different matching texts prove that the time advances. The pattern admits values
            // below 10 s, enough for a 4 s train.
            EXPECT_TRUE(seen.filter(QRegularExpression("^Elapsed time: \\[00:00:0\\d\\.\\d\\]$")).size() >= 2)
                << seen.join('|').toStdString();
        } else {
            // -1 is the starting value, so the elapsed text did not turn up in any poll.
            EXPECT_EQ(firstShown, -1) << seen.join('|').toStdString();
        }
    }
}

TEST_F(StimEditPanel, AStoppedPlaysTimerDoesNotEndTheNext)
{
    const QList<StimItem> items = Select({A2(1)});
    (*items[0].pattern)->SetTrainLength(4000.0f);
    // Not restarted for the second play. The first play's 4000 ms would run out at about 4 s on
    // this clock.
    QElapsedTimer clock;
    clock.start();
    Play();
    ASSERT_TRUE(mPanel->StimPlaying());
    ASSERT_TRUE(Wait([&] { return clock.elapsed() >= 1000; }));
    Stop();
    EXPECT_TRUE(Idle());

    // A continuous train with "Disable Stim on Stop" cleared: it plays past
    // the first play's end, and Stop leaves stimulation enabled.
    (*items[0].pattern)->SetTrainLength(FLT_MAX);
    Form()->checkBox_CloseStimOnStop->click();
    // Shows that the box started out checked and that the click cleared it.
    ASSERT_FALSE(Form()->checkBox_CloseStimOnStop->isChecked());
    Play();
    ASSERT_TRUE(mPanel->StimPlaying());
    // 5500 is well past the first play's end. The second condition leaves the wait at once if the
    // old timer does end the new play.
    ASSERT_TRUE(Wait([&] { return clock.elapsed() >= 5500 || !mPanel->StimPlaying(); }, 15000));
    EXPECT_TRUE(mPanel->StimPlaying());
    EXPECT_FALSE(Form()->checkBox_CloseStimOnStop->isEnabled());
    Stop();
    EXPECT_TRUE(Idle());
    // With the box cleared, Stop ends the play but must not switch the global enable off.
    EXPECT_TRUE(StimEnabled());
    EXPECT_EQ(mPrompt.Count(), 0);
}

TEST_F(StimEditPanel, PlayAndStopFailures)
{
    // The train set next is continuous, so the play cannot end by itself before Stop is tried.
    const QList<StimItem> items = Select({A2(1)});
    (*items[0].pattern)->SetTrainLength(FLT_MAX);

    // "Stim Enable" refused: the box, and the panel stays idle.
    Sim("change refuse 0 stimEnable");
    Play();
    EXPECT_FALSE(mPanel->StimPlaying());
    // Fatal, because the checks below read the last box and need one to exist.
    ASSERT_EQ(mPrompt.Count(), 1);
    EXPECT_EQ(mPrompt.Last().title, "Stim Error");
    EXPECT_TRUE(mPrompt.Last().text.startsWith("Failed to play stim patterns.<br>")) << mPrompt.Last().text.toStdString();
    EXPECT_TRUE(Form()->button_StartPatStim->isEnabled());

    // Dropped while stopping: the restart box, and the panel still plays.
    Sim("fault clear");
    mPrompt.Clear();
    Play();
    ASSERT_TRUE(mPanel->StimPlaying()) << mPrompt.Last().text.toStdString();
    // Set after Play has succeeded, since starting has to change the same parameter.
    Sim("change drop 0 stimEnable");
    Stop();
    ASSERT_EQ(mPrompt.Count(), 1);
    EXPECT_EQ(mPrompt.Last().title, "Stim Error");
    EXPECT_EQ(mPrompt.Last().text,
              "An error was encountered while stopping stimulation. Please restart the OPX and Corvane.");
    // The switch-off did not go through, so the panel keeps its playing state and a new start
    // stays blocked.
    EXPECT_TRUE(mPanel->StimPlaying());
    EXPECT_FALSE(Form()->button_StartPatStim->isEnabled());
    Sim("fault clear");
}

// ---- Relays and links ----

TEST_F(StimEditPanel, RelaysHardwareAndStepSignals)
{
    QSignalSpy hardware(mPanel.get(), &StimEditUI::OnHardwareSelected);
    mPanel->OnHardwareChange(UIntList{A2(1), A2(2)});
    ASSERT_EQ(hardware.count(), 1);
    EXPECT_EQ(hardware.at(0).at(0).value<UIntList>(), (UIntList{A2(1), A2(2)}));

    // The selection reaches the step panel after the panel's own checks.
    Select({A2(1), A2(2)});
    EXPECT_EQ(mPanel->StepPanel()->Selection(), (UIntList{A2(1), A2(2)}));

    QSignalSpy step(mPanel.get(), &StimEditUI::UpdateStimStep);
    QSignalSpy exhaust(mPanel.get(), &StimEditUI::UpdateExhaust);
    // Called by name through the meta-object, with the arguments in the types of the signature. A
    // call that finds no match shows up as a missing signal below.
    QMetaObject::invokeMethod(mPanel.get(), "OnStepSizeUpdated", Q_ARG(float, 2.0f), Q_ARG(quint32, 7u));
    QMetaObject::invokeMethod(mPanel.get(), "OnExhaustUpdated", Q_ARG(float, 5000.0f), Q_ARG(quint32, 9u));
    ASSERT_EQ(step.count(), 1);
    EXPECT_EQ(step.at(0).at(0).toFloat(), 2.0f);
    EXPECT_EQ(step.at(0).at(1).toUInt(), 7u);
    ASSERT_EQ(exhaust.count(), 1);
    EXPECT_EQ(exhaust.at(0).at(1).toUInt(), 9u);

    // A loaded configuration checks the selection again.
    QSignalSpy selection(mPanel.get(), &StimEditUI::SelectionChanged);
    QMetaObject::invokeMethod(mBank.get(), "ConfigLoaded");
    // Exactly one signal: the reload checks the selection once and keeps both items.
    EXPECT_EQ(selection.count(), 1);
    EXPECT_EQ(mPanel->SelectedItems().size(), 2);

    // A replaced browser's map changes no longer reach the panel.
    StimHardwareBrowser other(Cache(), mBank.get(), nullptr, QMap<QString, QVariant>(), true);
    mPanel->SetHwBrowser(&other);
    // disconnect returns false when there is no such connection, which makes it a probe for the
    // old browser's link.
    EXPECT_FALSE(QObject::disconnect(mBrowser.get(), QOverload<>::of(&StimHardwareBrowser::MapChanged), mPanel.get(),
                                     QOverload<>::of(&StimEditUI::Update)));
    // True proves that the new browser was connected; the call also removes that link.
    EXPECT_TRUE(QObject::disconnect(&other, QOverload<>::of(&StimHardwareBrowser::MapChanged), mPanel.get(),
                                    QOverload<>::of(&StimEditUI::Update)));
    // other is a local and is destroyed before the fixture's panel, so the panel must let go of it
    // first.
    mPanel->SetHwBrowser(nullptr);
}

TEST_F(StimEditPanel, LayoutKeepsTheColumnsAtAnyWidth)
{
    Select({A2(1), A2(2)});
    for (int width : {1087, 1500, 1900}) {
        SCOPED_TRACE(width);
        mPanel->resize(width, 451);
        // A resize takes effect through events, so they are processed until the panel has its
        // width and the preview has been laid out.
        ASSERT_TRUE(Wait([&] {
            QCoreApplication::processEvents();
            return mPanel->width() == width && Form()->widget_StimGlPanel->width() > 0;
        }));
        // Delivers the pending layout requests, so the child widths read below are final.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        EXPECT_EQ(Form()->widget_StimParamsForm->width(), 265);
        EXPECT_EQ(Form()->dial_ParamEdit->size(), QSize(120, 120));
        EXPECT_GE(Form()->widget_StimGlPanel->width(), 500);
        // The three columns fill the panel without a gap. The form keeps its 265, so extra width
        // goes elsewhere.
        EXPECT_EQ(Form()->widget_StimGlPanel->width() + Form()->widget_42->width() +
                      Form()->groupBox_StimParameters->width(),
                  width);
        if (width == 1087) {
            // Updates until the GL widget is initialised, so the screenshot is not taken of an
            // undrawn preview.
            ASSERT_TRUE(Wait([&] {
                mPanel->Update();
                return mPanel->Preview()->GL()->IsInitialised();
            }));
            Screenshot(mPanel.get(), "StimEditPanel");
        }
    }
    EXPECT_EQ(Form()->stacked_PattternTypes->currentIndex(), 1);
    EXPECT_FALSE(Form()->widget_FixIPI->isVisibleTo(mPanel.get()));
    EXPECT_FALSE(Form()->btn_FreqWrn->isVisibleTo(mPanel.get()));
    EXPECT_EQ(Form()->label_WarningMsg->text(), " <br> ");
    EXPECT_FALSE(Form()->combo_PatternType->isEnabled());
    // The step panel has to be the first widget in its placeholder's layout.
    EXPECT_EQ(Form()->widget_StimStep->layout()->itemAt(0)->widget(), mPanel->StepPanel());
}

// ---- Construction ----

TEST(StimEditPanelConstruction, ArgumentErrors)
{
    // A plain TEST has no fixture, so the types are registered and the cache is loaded here.
    RegisterVexaMetatypes();
    SimModelPtr model = VexaCatalogFixture::Model(QStringLiteral("stim"));
    ASSERT_TRUE(model);
    VexaCatalogFixture cache;
    QString error;
    ASSERT_TRUE(cache.LoadModel(*model, &error)) << error.toStdString();
    QMap<QString, float> steps;
    StimScore score(&cache, steps);
    try {
        StimEditUI panel(&cache, nullptr, &score, nullptr, QList<StimItem>(), false, nullptr,
                         QMap<QString, QVariant>());
        FAIL() << "no exception";
    } catch (const CorvaneException& e) {
        // Both missing arguments are named in one message, so the check goes through the arguments
        // before it throws.
        EXPECT_EQ(e.Messages().join('|'), "StimPatternBank * arg was NULL<br>StimPlayer * arg was NULL");
    }

    // Processor 1 without "Stim Enable": the step panel's refusal passes out.
    QFile file(TestUtil::SourcePath(QStringLiteral("simulator/models/stim.json")));
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    QByteArray json = file.readAll();
    // Renaming the label in a copy of the model takes the parameter away without touching the
    // source file. If nothing matched, no exception would come and FAIL below would report it.
    json.replace("\"label\": \"Stim Enable\"", "\"label\": \"Stim Armed\"");
    QTemporaryDir dir;
    QFile out(dir.filePath("noenable.json"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly) && out.write(json) == json.size());
    // Closed before the model is read back by name, so that the buffered text is on disk.
    out.close();
    SimModelPtr bare = VexaCatalogFixture::Model(out.fileName(), &error);
    ASSERT_TRUE(bare) << error.toStdString();
    VexaCatalogFixture bareCache;
    ASSERT_TRUE(bareCache.LoadModel(*bare, &error)) << error.toStdString();
    // Valid bank, score and player objects get the constructor past its argument check, leaving
    // the step panel as the one to refuse.
    StimPatternBank bank(&bareCache, steps);
    StimScore bareScore(&bareCache, steps);
    StimPlayer player(&bareCache);
    try {
        StimEditUI panel(&bareCache, &bank, &bareScore, &player, QList<StimItem>(), false, nullptr,
                         QMap<QString, QVariant>());
        FAIL() << "no exception";
    } catch (const CorvaneException& e) {
        EXPECT_EQ(e.Messages().join('|'), "Could not initialize Global Stim Enable");
    }
}
