// The pattern editor's dial, range options, settings, layout and keys on a
// live network: fields focused and typed into as a user does, the dial
// turned through its own actions, plays read from opxsim's log.
#include "StimEditPanelTestSupport.h"
#include "ui_StimEditUI.h"

#include <QAbstractSlider>
#include <QPushButton>

using namespace StimEditPanelTest;

namespace {

// Marker text in the style sheet of the field that the dial serves. The tests count it and match
// what follows it, so it must stay equal to the panel's own string.
const QString Frame = QStringLiteral("/*TARGET*/");

// Asks whether w would show if top were shown, so the answer does not depend on the window being
// on screen. A hidden parent between the two also gives false.
bool Shown(QWidget* w, QWidget* top)
{
    return w->isVisibleTo(top);
}

} // namespace

// The dial holds whole numbers, so the frequency is scaled by 100: 50 ms is 20 Hz and the dial
// stands at 2000, with the 100 Hz limit at 10000.
TEST_F(StimEditPanel, FrequencyDialTurnsInHundredthsOfAHertz)
{
    const QList<StimItem> items = Select({A2(1)});
    (*items[0].pattern)->SetPeriod(50.0f);
    // The period was written straight to the pattern, so the items are selected again before the
    // field is read.
    mPanel->SelectItems(items);
    QLineEdit* const frequency = Form()->lineEdit_FreqHz;
    ASSERT_EQ(frequency->text(), "20.00");
    // Focus is what makes the field the dial's target. Everything below reads the dial on that
    // basis, hence the assertion.
    ASSERT_TRUE(Focus(frequency));
    QDial* const dial = Form()->dial_ParamEdit;
    EXPECT_EQ(mPanel->DialTarget(), frequency);
    EXPECT_EQ(dial->minimum(), 0);
    EXPECT_EQ(dial->maximum(), 10000);
    EXPECT_EQ(dial->value(), 2000);
    // The ×100 increment is the one in force at first: 100 dial counts of 0.01 Hz, labelled 1.00.
    EXPECT_TRUE(Form()->toggle_IncrBy100->isChecked());
    EXPECT_EQ(Form()->toggle_IncrBy100->text(), "1.00");
    EXPECT_EQ(Form()->toggle_IncrBy1->text(), "0.01");
    EXPECT_EQ(Form()->label_Incr->text(), "Increment (Hz)");
    EXPECT_EQ(Form()->label_DialFieldLabel->text(), "Frequency");
    EXPECT_EQ((QStringList{Form()->label_ParamLim1->text(), Form()->label_ParamLim2->text(),
                           Form()->label_ParamLim3->text()}),
              (QStringList{"100 Hz", "500 Hz", "1000 Hz"}));
    EXPECT_TRUE(frequency->styleSheet().endsWith(Frame + " border: 2px solid rgb(255,100,0); border-radius: 3px;"));

    // The action moves the dial as a user's step would, from 2000 to 2100, and the change has to
    // reach both the field and the pattern.
    dial->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(frequency->text(), "21.00");
    // 21 Hz is a period of about 47.62 ms, which has no exact value, so the frequency is compared
    // with a tolerance.
    EXPECT_NEAR((*items[0].pattern)->Frequency(), 21.0f, 0.01f);

    // ×1 chosen: one step is 0.01 Hz, and the field keeps the choice.
    Form()->toggle_IncrBy1->click();
    // The choice is stored on the field as an index, 0 for ×1. The next step then goes from 2100
    // to 2101.
    EXPECT_EQ(frequency->property(StimEditUI::PRP_IncrIdx).toInt(), 0);
    dial->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(frequency->text(), "21.01");

    // A second target call on the field stacks no second frame; none
    // leaves no frame and a disabled dial.
    mPanel->SetDialTarget(frequency);
    EXPECT_EQ(frequency->styleSheet().count(Frame), 1);
    // Clearing the target must also empty the label and disable the toggles, or the dial would
    // seem to serve a field it has left.
    mPanel->SetDialTarget(nullptr);
    EXPECT_EQ(frequency->styleSheet().count(Frame), 0);
    EXPECT_EQ(Form()->label_DialFieldLabel->text(), "");
    EXPECT_FALSE(dial->isEnabled());
    EXPECT_FALSE(Form()->widget_DialIncrToggles->isEnabled());
}

TEST_F(StimEditPanel, AmplitudeDialCountsTheUnitsSteps)
{
    // The K70107 at C-2 has 75 usable steps of the typed 1 µA.
    const QList<StimItem> items = Select({C2(1)});
    ASSERT_EQ(mPanel->SelectedItems().size(), 1);
    QLineEdit* const amp = Form()->lineEdit_RizavPh1Amp;
    ASSERT_TRUE(Focus(amp));
    QDial* const dial = Form()->dial_ParamEdit;
    // A phase may have either sign, so the range is symmetric. The default amplitude of -3 steps
    // at 1 µA puts the dial at -3.
    EXPECT_EQ(dial->minimum(), -75);
    EXPECT_EQ(dial->maximum(), 75);
    EXPECT_EQ(dial->value(), -3);
    EXPECT_FALSE(Shown(Form()->widget_IncrBy100, mPanel.get()));
    EXPECT_TRUE(Shown(Form()->widget_IncrBy10, mPanel.get()));
    EXPECT_TRUE(Shown(Form()->widget_IncrBy1, mPanel.get()));
    EXPECT_EQ(Form()->toggle_IncrBy10->text(), "10");
    EXPECT_EQ(Form()->toggle_IncrBy1->text(), "1");
    // The limit comes from the unit's usable steps here, so there are no range options to choose
    // and their labels show a dash.
    EXPECT_EQ(Form()->label_ParamLim1->text(), "-");
    EXPECT_FALSE(Form()->widget_ParamLimit->isEnabled());

    // One step of 10 from -3 gives 7, so the dial carries the phase through zero and changes its
    // sign.
    Form()->toggle_IncrBy10->click();
    dial->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(Rizav(items[0])->Phase1Amp(), 7.0f);
    EXPECT_EQ(amp->text(), "7");
}

TEST_F(StimEditPanel, RangeSliderSetsTheLimitAndCouplesOffsetAndBurst)
{
    const QList<StimItem> items = Select({A2(1)});
    QSlider* const slider = Form()->slider_MaxVal;
    QLineEdit* const offset = Form()->lineEdit_RizavOffset;
    QLineEdit* const burst = Form()->lineEdit_BurstLen;
    // Each field keeps its chosen range option as a property, which lets the test read the option
    // of a field that is not the dial's target.
    const auto index = [](QLineEdit* f) { return f->property(StimEditUI::PRP_RangeIdx).toInt(); };

    ASSERT_TRUE(Focus(offset));
    EXPECT_FALSE(Shown(Form()->widget_IncrBy100, mPanel.get()));
    EXPECT_EQ(Form()->label_Incr->text(), "Increment (msec)");
    // The slider acts on the focused field, but moving the offset to option 2 must also bring the
    // burst length to 1.
    slider->setValue(2);
    EXPECT_EQ(index(offset), 2);
    EXPECT_EQ(index(burst), 1);
    EXPECT_EQ(Form()->dial_ParamEdit->maximum(), 10000);

    ASSERT_TRUE(Focus(burst));
    // The slider takes over the option stored on the newly focused field, here the 1 that the
    // coupling has just set.
    EXPECT_EQ(slider->value(), 1);
    slider->setValue(0);
    // The coupling works in the other direction too: burst at 0 pulls the offset from 2 down to 1.
    // After both moves the offset stands one option above the burst.
    EXPECT_EQ(index(offset), 1);

    // A phase above the new range's limit is cut to it.
    QLineEdit* const len1 = Form()->lineEdit_RizavPh1Len;
    ASSERT_TRUE(Focus(len1));
    // The widest option is chosen first, because 2000 lies above the 500 limit of option 0 and
    // would not be taken as typed.
    slider->setValue(2);
    ASSERT_TRUE(Enter(len1, "2000"));
    ASSERT_EQ(Rizav(items[0])->Phase1Len(), 2000.0f);
    // Narrowing the range changes the pattern itself and not just the display: 2000 becomes 500 in
    // the field, the pattern and the dial.
    slider->setValue(0);
    EXPECT_EQ(len1->text(), "500");
    EXPECT_EQ(Rizav(items[0])->Phase1Len(), 500.0f);
    EXPECT_EQ(Form()->dial_ParamEdit->value(), 500);
}

TEST_F(StimEditPanel, ALoadedConfigurationFitsTheRangeOptions)
{
    // Just the second item's period changes below, so a range fitted to the first item alone would
    // fail the cases.
    const QList<StimItem> items = Select({A2(1), A2(2)});
    QLineEdit* const frequency = Form()->lineEdit_FreqHz;
    struct Case
    {
        float hz;
        int index;
    };
    // With limits of 100, 500 and 1000 Hz, 250 needs option 1. 1250 is above them all and gets the
    // last option, and 50 must bring the field back to 0.
    for (const Case& c : {Case{250.0f, 1}, Case{1250.0f, 2}, Case{50.0f, 0}}) {
        SCOPED_TRACE(c.hz);
        (*items[1].pattern)->SetPeriod(1000.0f / c.hz);
        // The signal is raised by name, without loading a configuration. The name is looked up at
        // run time, so the compiler does not notice if it is renamed.
        QMetaObject::invokeMethod(mBank.get(), "ConfigLoaded");
        EXPECT_EQ(frequency->property(StimEditUI::PRP_RangeIdx).toInt(), c.index);
    }
    // 250 Hz keeps its frequency when the field becomes the dial target.
    (*items[0].pattern)->SetPeriod(4.0f);
    (*items[1].pattern)->SetPeriod(4.0f);
    QMetaObject::invokeMethod(mBank.get(), "ConfigLoaded");
    ASSERT_TRUE(Focus(frequency));
    // Option 1 allows 500 Hz, which is 50000 in hundredths. With the 100 Hz limit the pattern
    // would have been cut to a period of 10 ms.
    EXPECT_EQ(Form()->dial_ParamEdit->maximum(), 50000);
    EXPECT_EQ(frequency->text(), "250.00");
    EXPECT_FLOAT_EQ((*items[0].pattern)->Period(), 4.0f);
}

TEST_F(StimEditPanel, SettingsRoundTripThroughANewPanel)
{
    Select({A2(1)});
    ASSERT_TRUE(Focus(Form()->lineEdit_RizavOffset));
    // Option 2 for the offset sets the burst length to 1 as well, so the saved map must hold both
    // indices.
    Form()->slider_MaxVal->setValue(2);
    Form()->checkBox_CloseStimOnStop->click();
    mPanel->ToggleParamFormVisiblity();
    mPanel->ToggleGLViewVisibility();
    EXPECT_FALSE(Shown(Form()->groupBox_StimParameters, mPanel.get()));
    EXPECT_FALSE(Shown(Form()->widget_StimGlPanel, mPanel.get()));

    const QMap<QString, QVariant> saved = mPanel->Settings();
    // True is expected under these two keys although both parts have just been hidden, so a saved
    // true does not mean that the part is showing.
    EXPECT_EQ(saved.value("KEY_PatternFormVisible"), QVariant(true));
    EXPECT_EQ(saved.value("KEY_GLViewVisible"), QVariant(true));
    EXPECT_EQ(saved.value("KEY_DisableStimOnStop"), QVariant(false));
    EXPECT_EQ(saved.value("KEY_OffsetRangeLimitsIdx"), QVariant(2));
    EXPECT_EQ(saved.value("KEY_BurstLengthRangeLimitsIdx"), QVariant(1));
    // The preview's settings travel in the same map as the panel's. The size check below also
    // shows that the two sets share no key.
    const QMap<QString, QVariant> preview = mPanel->Preview()->Settings();
    EXPECT_EQ(preview.size(), 6);
    for (auto p = preview.cbegin(); p != preview.cend(); ++p)
        EXPECT_EQ(saved.value(p.key()), p.value()) << p.key().toStdString();
    // Thirteen settings are the panel's own. The number has to change along with the panel
    // whenever a setting is added or dropped.
    EXPECT_EQ(saved.size(), 13 + preview.size());

    std::unique_ptr<StimEditUI> again = NewPanel(saved);
    EXPECT_EQ(again->Settings(), saved);
    EXPECT_FALSE(again->Form()->checkBox_CloseStimOnStop->isChecked());
    EXPECT_TRUE(again->Form()->checkBox_ParamDialToggle->isChecked());
    EXPECT_FALSE(again->Form()->checkBox_ParamDialToggle->isVisibleTo(again.get()));

    // Stored values out of their range.
    struct Case
    {
        int increment;
        int range;
        int expectedIncrement;
        int expectedRange;
    };
    // An increment of 0 or -5 falls back to 1 while 10 is kept. A range index is cut to the
    // nearest end: 5 becomes 2 and -1 becomes 0.
    for (const Case& c : {Case{0, 5, 1, 2}, Case{-5, -1, 1, 0}, Case{10, 1, 10, 1}}) {
        SCOPED_TRACE(c.increment);
        // Each case starts from a fresh copy of the saved map, so the two replaced values are all
        // that differs.
        QMap<QString, QVariant> settings = saved;
        settings.insert("KEY_ParamDialIncrement", c.increment);
        settings.insert("KEY_FrequencyRangeLimitsIdx", c.range);
        std::unique_ptr<StimEditUI> panel = NewPanel(settings);
        EXPECT_EQ(panel->DialIncrement(), c.expectedIncrement);
        EXPECT_EQ(panel->Form()->lineEdit_FreqHz->property(StimEditUI::PRP_RangeIdx).toInt(), c.expectedRange);
    }
}

TEST_F(StimEditPanel, ToolbarTogglesAndNoItems)
{
    // No item: the form toggle hides the group either way, and flips.
    std::unique_ptr<QWidget> bar(mPanel->Toolbar());
    // The test relies on the order of the buttons in the bar: the first switches the GL view, the
    // second the parameter form.
    QList<QPushButton*> buttons = bar->findChildren<QPushButton*>();
    ASSERT_EQ(buttons.size(), 2);
    EXPECT_TRUE(buttons[0]->text().isEmpty());
    EXPECT_TRUE(buttons[1]->styleSheet().startsWith(".QPushButton"));
    buttons[1]->click();
    EXPECT_FALSE(mPanel->ParamFormVisible());
    EXPECT_FALSE(Shown(Form()->groupBox_StimParameters, mPanel.get()));
    buttons[1]->click();
    EXPECT_TRUE(mPanel->ParamFormVisible());
    EXPECT_FALSE(Shown(Form()->groupBox_StimParameters, mPanel.get()));

    Select({A2(1)});
    buttons[0]->click();
    EXPECT_FALSE(mPanel->GLViewVisible());
    EXPECT_FALSE(Shown(Form()->widget_StimGlPanel, mPanel.get()));
    buttons[0]->click();
    EXPECT_TRUE(Shown(Form()->widget_StimGlPanel, mPanel.get()));
    // Two clicks bring the flag back to on. With an item selected the group now really shows,
    // unlike the same state above.
    buttons[1]->click();
    buttons[1]->click();
    EXPECT_TRUE(Shown(Form()->groupBox_StimParameters, mPanel.get()));

    mPanel->OpenCmdEditor();
    EXPECT_TRUE(mPanel->CmdEditorOpened());
}

TEST_F(StimEditPanel, DialColumnMovesBelowTheFormOnATallPanel)
{
    Select({A2(1)});
    QWidget* const params = Form()->widget_StimParams;
    QWidget* const dial = Form()->widget_DialAndStartStop;
    // The dial column counts as below once it belongs to the parameter area's own layout; indexOf
    // gives -1 while it sits elsewhere.
    const auto below = [&] { return params->layout()->indexOf(dial) >= 0; };
    // The panel's height that gives the parameter area h pixels.
    const auto sizeTo = [&](int h) {
        // Moving the dial column changes how much of the panel's height the parameter area gets,
        // so one resize may miss and the correction is repeated up to five times.
        for (int i = 0; i < 5 && params->height() != h; ++i) {
            mPanel->resize(mPanel->width(), mPanel->height() + h - params->height());
            Wait(
                [&] {
                    // Layout requests are posted events. They are delivered here first, so the
                    // height read below is that of the new layout.
                    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
                    QCoreApplication::processEvents();
                    return params->height() == h;
                },
                2000);
        }
        return params->height() == h;
    };
    EXPECT_FALSE(below());
    // The second round shows that the column can move there and back again, with the separators
    // following each time.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // 655 and 654 are the two sides of the switch, so a threshold that is off by one pixel
        // fails.
        ASSERT_TRUE(sizeTo(655)) << params->height();
        EXPECT_TRUE(below());
        EXPECT_TRUE(Shown(Form()->line_ParamDialSepV, mPanel.get()));
        EXPECT_FALSE(Shown(Form()->line_ParamDialSepH, mPanel.get()));
        ASSERT_TRUE(sizeTo(654)) << params->height();
        EXPECT_FALSE(below());
        EXPECT_TRUE(Shown(Form()->line_ParamDialSepH, mPanel.get()));
        EXPECT_FALSE(Shown(Form()->line_ParamDialSepV, mPanel.get()));
    }
    // Tall: the form's rows keep their height.
    ASSERT_TRUE(sizeTo(800));
    EXPECT_GE(Form()->widget_StimParamsFormInner->height(),
              Form()->widget_StimParamsFormInner->minimumSizeHint().height());
    Screenshot(mPanel.get(), "StimEditPanelTall");
}

TEST_F(StimEditPanel, SpaceBarPlaysOnlyWithTheOptionOn)
{
    const QList<StimItem> items = Select({A2(1)});
    (*items[0].pattern)->SetTrainLength(300.0f);
    QLineEdit* const len1 = Form()->lineEdit_RizavPh1Len;
    // Plays are counted from a single mark in the simulator's log that is never moved on, so the
    // expected totals below run 1, 2, 3.
    const auto plays = [](quint64 from) { return StimLog("trigger", from).size(); };

    // Off: nothing plays.
    quint64 from = StimLogEnd();
    QTest::keyClick(mPanel.get(), Qt::Key_Space);
    ASSERT_TRUE(Focus(len1));
    QTest::keyClick(len1, Qt::Key_Space);
    EXPECT_FALSE(mPanel->StimPlaying());
    EXPECT_EQ(plays(from), 0);

    Form()->checkBox_StimOnKeyPress->click();
    ASSERT_TRUE(mPanel->StimOnSpaceBar());
    // A refused play is reported once.
    Sim("change refuse 0 stimEnable");
    // The simulator refuses the enable, so the play fails with a message. It must leave no trigger
    // in the log, or the count of 1 below would be wrong.
    QTest::keyClick(mPanel.get(), Qt::Key_Space);
    EXPECT_EQ(mPrompt.Count(), 1);
    EXPECT_EQ(mPrompt.Last().title, "Stim Error");
    EXPECT_FALSE(mPanel->StimPlaying());
    Sim("fault clear");
    mPrompt.Clear();
    QTest::keyClick(mPanel.get(), Qt::Key_Space);
    EXPECT_TRUE(mPanel->StimPlaying());
    // Three things are waited for before the next key press: the panel being idle, the trigger
    // appearing in the log and the player's own flag going down.
    ASSERT_TRUE(Wait([this] { return Idle(); }, 15000));
    ASSERT_TRUE(Wait([&] { return plays(from) == 1; }));

    // In a watched field: plays, and the field keeps its value.
    ASSERT_TRUE(Wait([this] { return !mPlayer->PatternIsPlaying(); }));
    ASSERT_TRUE(Focus(len1));
    QTest::keyClick(len1, Qt::Key_Space);
    EXPECT_TRUE(mPanel->StimPlaying());
    EXPECT_FALSE(len1->text().contains(' '));
    EXPECT_EQ(Rizav(items[0])->Phase1Len(), 100.0f);
    ASSERT_TRUE(Wait([this] { return Idle(); }, 15000));
    ASSERT_TRUE(Wait([&] { return plays(from) == 2; }));

    // A pending entry that the form corrects asks first; Cancel plays
    // nothing.
    ASSERT_TRUE(Wait([this] { return !mPlayer->PatternIsPlaying(); }));
    mPrompt.Clear();
    // The last argument leaves the text typed but not committed, so it is the space bar that makes
    // the form take it.
    ASSERT_TRUE(Enter(len1, "1000", false));
    QTest::keyClick(len1, Qt::Key_Space);
    ASSERT_EQ(mPrompt.Count(), 1);
    EXPECT_EQ(mPrompt.Last().title, "Stim Warning");
    EXPECT_TRUE(mPrompt.Last().text.contains("It has been set to the closest<br>valid value [500]<br>"))
        << mPrompt.Last().text.toStdString();
    // The correction from 1000 to 500 stays in the pattern even though the play itself was
    // cancelled.
    EXPECT_EQ(Rizav(items[0])->Phase1Len(), 500.0f);
    EXPECT_FALSE(mPanel->StimPlaying());

    // OK plays what the form set.
    mPrompt.Answer(QMessageBox::Ok);
    ASSERT_TRUE(Enter(len1, "2000", false));
    QTest::keyClick(len1, Qt::Key_Space);
    // The prompts were not cleared since the cancelled try, so this is the second warning, not two
    // at once.
    EXPECT_EQ(mPrompt.Count(), 2);
    EXPECT_TRUE(mPanel->StimPlaying());
    ASSERT_TRUE(Wait([this] { return Idle(); }, 15000));
    // A total of 3 also confirms that the cancelled try sent no trigger.
    ASSERT_TRUE(Wait([&] { return plays(from) == 3; }));
}
