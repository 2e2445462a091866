// The pattern editor's entries typed into its form on a live network: the
// range check, quantising, the fit-or-grow rule, the per-channel warnings,
// the duration options, the charge balance, the message line and an edit
// still pending when play is asked for.
#include "StimEditPanelTestSupport.h"
#include "StimWaveform.h"
#include "ui_StimEditUI.h"

#include <QApplication>
#include <QJsonArray>
#include <QScrollArea>
#include <QScrollBar>
#include <QSet>

#include <cmath>

using namespace StimEditPanelTest;

namespace {

const QString NoMessage = QStringLiteral(" <br> ");

} // namespace

TEST_F(StimEditPanel, BurstShorterThanAPeriodIsRaisedAndWarned)
{
    const QList<StimItem> items = Select({A2(1), A2(2)});
    ASSERT_EQ(mPanel->SelectedItems().size(), 2);
    (*items[1].pattern)->SetPeriod(200.0f);
    QLineEdit* const burst = Form()->lineEdit_BurstLen;
    ASSERT_TRUE(Form()->radio_Burst->isChecked());

    // Typing only marks the edit pending; Return applies it.
    ASSERT_TRUE(Enter(burst, "150", false));
    EXPECT_TRUE(mPanel->EditPending());
    EXPECT_EQ((*items[0].pattern)->TrainLength(), 1000.0f);
    QTest::keyClick(burst, Qt::Key_Return);
    EXPECT_FALSE(mPanel->EditPending());
    EXPECT_FLOAT_EQ((*items[0].pattern)->TrainLength(), 150.0f);
    EXPECT_FLOAT_EQ((*items[1].pattern)->TrainLength(), 200.0f);
    EXPECT_EQ(Form()->label_WarningMsg->text(),
              QStringLiteral("WARNING:<br>%1 train duration is not<br>an even multiple of period<br>"
                             "%2 ERROR: The train duration cannot<br>be less than the period (200.00 msec)<br>")
                  .arg(Key(A2(1)), Key(A2(2))));
    EXPECT_TRUE(Form()->btn_FreqWrn->isVisibleTo(mPanel.get()));

    Form()->btn_FreqWrn->click();
    EXPECT_EQ(Form()->label_WarningMsg->text(),
              QStringLiteral("The train duration is not an even<br>multiple of period on electrodes:<br>%1<br>")
                  .arg(Key(A2(1))));

    // The button lists mismatches above 0.05 ms only.
    struct Case
    {
        float train;
        bool listed;
    };
    for (const Case& c : {Case{1000.05f, false}, Case{1000.1f, true}}) {
        SCOPED_TRACE(c.train);
        (*items[0].pattern)->SetTrainLength(c.train);
        (*items[1].pattern)->SetTrainLength(400.0f);
        mPanel->HideFormMsg();
        Form()->btn_FreqWrn->click();
        EXPECT_EQ(Form()->label_WarningMsg->text().contains(Key(A2(1))), c.listed);
        EXPECT_FALSE(Form()->label_WarningMsg->text().contains(Key(A2(2))));
    }
}

TEST_F(StimEditPanel, EntriesAreCheckedAndQuantised)
{
    struct Case
    {
        const char* name;
        unsigned int channel;
        QLineEdit* Ui_StimEditUI::*field;
        const char* typed;
        std::function<float(RizavPattern*)> value;
        float expected;
        QString message;  // empty: none
    };
    const QString amp = QStringLiteral("At the stim resolution of 0.5 uA<br>the maximum amplitude allowed<br>is 63.5 uA");
    const QString note =
        QStringLiteral("Note: stimulation phase and IP interval<br>durations must be increments<br>of 33.33 us<br>");
    const auto amp1 = [](RizavPattern* p) { return p->Phase1Amp(); };
    const auto len1 = [](RizavPattern* p) { return p->Phase1Len(); };
    const QList<Case> cases{
        {"phase beyond its range", A2(1), &Ui_StimEditUI::lineEdit_RizavPh1Len, "1000", len1, 500.0f,
         "The maximum value allowed<br>is 500 usec. To change this limit<br> adjust the \"Max Value\" setting<br>to "
         "the right of the dial."},
        {"frequency beyond its range", A2(2), &Ui_StimEditUI::lineEdit_FreqHz, "250",
         [](RizavPattern* p) { return p->Frequency(); }, 100.0f,
         "The maximum value allowed<br>is 100 Hz. To change this limit<br> adjust the \"Max Value\" setting<br>to "
         "the right of the dial."},
        {"amplitude beyond 127 steps", B1(1), &Ui_StimEditUI::lineEdit_RizavPh1Amp, "70", amp1, 63.5f, amp},
        {"negative amplitude beyond", B1(2), &Ui_StimEditUI::lineEdit_RizavPh1Amp, "-70", amp1, -63.5f, amp},
        {"amplitude to the step", B1(3), &Ui_StimEditUI::lineEdit_RizavPh1Amp, "12.26", amp1, 12.5f, ""},
        {"phase off the tick grid", B2(1), &Ui_StimEditUI::lineEdit_RizavPh1Len, "120", len1, 133.33333f, note},
        {"phase on the tick grid", B2(2), &Ui_StimEditUI::lineEdit_RizavPh1Len, "100", len1, 100.0f, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QList<StimItem> items = Select({c.channel});
        ASSERT_EQ(mPanel->SelectedItems().size(), 1);
        ASSERT_EQ(Form()->label_WarningMsg->text(), NoMessage);
        QLineEdit* const field = Form()->*c.field;
        ASSERT_TRUE(Enter(field, c.typed));
        EXPECT_NEAR(c.value(Rizav(items[0])), c.expected, 0.02f);
        EXPECT_EQ(Form()->label_WarningMsg->text(), c.message.isEmpty() ? NoMessage : c.message);
    }
    EXPECT_EQ(Form()->lineEdit_RizavPh1Len->text(), "100");
}

TEST_F(StimEditPanel, LowFrequenciesAreAskedAsTheLowest)
{
    const QList<StimItem> items = Select({A2(1)});
    (*items[0].pattern)->SetTrainLength(FLT_MAX);
    mPanel->SelectItems(items);
    ASSERT_TRUE(Form()->radio_Contin->isChecked());
    ASSERT_TRUE(Enter(Form()->lineEdit_FreqHz, "0.05"));
    EXPECT_FLOAT_EQ((*items[0].pattern)->Period(), 100000.0f);
    EXPECT_EQ(Form()->lineEdit_FreqHz->text(), "0.01");

    // A train shorter than the period sets it.
    (*items[0].pattern)->SetPeriod(100.0f);
    (*items[0].pattern)->SetTrainLength(1000.0f);
    mPanel->SelectItems(items);
    ASSERT_TRUE(Enter(Form()->lineEdit_FreqHz, "0.05"));
    EXPECT_FLOAT_EQ((*items[0].pattern)->Period(), 1000.0f);
    EXPECT_EQ(Form()->lineEdit_FreqHz->text(), "1.00");
    EXPECT_EQ(Form()->label_WarningMsg->text(),
              QStringLiteral("WARNING:<br>%1 The period cannot be greater than the<br>train duration (1000.00 msec)<br>")
                  .arg(Key(A2(1))));
}

TEST_F(StimEditPanel, APhaseThatDoesNotFitGrowsOnlyASinglePulse)
{
    QLineEdit* const len1 = Form()->lineEdit_RizavPh1Len;
    struct Case
    {
        QRadioButton* Ui_StimEditUI::*option;
        float phase;
        float period;
    };
    unsigned int pin = 1;
    for (const Case& c : {Case{&Ui_StimEditUI::radio_Burst, 100.0f, 1.0f}, Case{&Ui_StimEditUI::radio_Once, 2000.0f, 0.0f}}) {
        const QList<StimItem> items = Select({A2(pin++)});
        RizavPattern* const p = Rizav(items[0]);
        p->SetPeriod(1.0f);
        mPanel->SelectItems(items);
        (Form()->*c.option)->click();
        ASSERT_TRUE((Form()->*c.option)->isChecked());
        // The "5 msec" range lets 2000 through to the pattern.
        ASSERT_TRUE(Focus(len1));
        Form()->slider_MaxVal->setValue(1);
        ASSERT_TRUE(Enter(len1, "2000"));
        EXPECT_FLOAT_EQ(p->Phase1Len(), c.phase);
        EXPECT_EQ(len1->text(), QString::number(c.phase));
        if (c.period > 0.0f)
            EXPECT_FLOAT_EQ(p->Period(), c.period);
        else
            EXPECT_GT(p->Period(), 2.0f);
    }
}

// An entry that is no finite number, or a negative time, is refused: every
// pattern keeps what it held, the field shows it again, and the message
// line says which field and why. 0 is a current; a parse failure never is.
TEST_F(StimEditPanel, EntriesThatAreNoFiniteNumberAreRefused)
{
    const QList<StimItem> items = Select({A2(1), A2(2)});
    Form()->combo_ChrgBal->setCurrentIndex(0);  // both second-phase fields open
    ASSERT_TRUE(Form()->lineEdit_RizavPh2Len->isEnabled());
    ASSERT_TRUE(Form()->radio_Burst->isChecked());  // the frequency and burst fields too
    struct Field
    {
        QLineEdit* field;
        const char* name;
        bool amplitude;
    };
    const Field fields[] = {
        {Form()->lineEdit_RizavOffset, "Offset", false},
        {Form()->lineEdit_RizavPh1Amp, "Phase-1 Amplitude", true},
        {Form()->lineEdit_RizavPh1Len, "Phase-1 Duration", false},
        {Form()->lineEdit_RizavPh2Amp, "Phase-2 Amplitude", true},
        {Form()->lineEdit_RizavPh2Len, "Phase-2 Duration", false},
        {Form()->lineEdit_RizavIPI, "Inter-Phase Interval", false},
        {Form()->lineEdit_Exhaust, "Exhaust Interval", false},
        {Form()->lineEdit_FreqHz, "Frequency", false},
        {Form()->lineEdit_BurstLen, "Burst Duration", false},
    };
    const QString notANumber = QStringLiteral("%1: [%2]<br>is not a finite number.<br>The last valid value was kept.");
    for (const Field& f : fields) {
        QStringList typed{"abc", "nan", "inf", "", "1e400", "5 mA"};
        if (!f.amplitude)
            typed << "-5";
        for (const QString& text : typed) {
            SCOPED_TRACE(f.field->objectName().toStdString() + " '" + text.toStdString() + "'");
            const QString shown = f.field->text();
            ASSERT_FALSE(shown.isEmpty());
            const QString before0 = StimContainer::PatternToString(items[0].pattern);
            const QString before1 = StimContainer::PatternToString(items[1].pattern);
            mPanel->HideFormMsg();
            ASSERT_TRUE(Focus(f.field));
            f.field->selectAll();
            if (text.isEmpty())
                QTest::keyClick(f.field, Qt::Key_Backspace);
            else
                QTest::keyClicks(f.field, text);
            QTest::keyClick(f.field, Qt::Key_Return);
            EXPECT_EQ(StimContainer::PatternToString(items[0].pattern), before0);
            EXPECT_EQ(StimContainer::PatternToString(items[1].pattern), before1);
            EXPECT_EQ(f.field->text(), shown);
            EXPECT_EQ(Form()->label_WarningMsg->text(),
                      text == "-5" ? QStringLiteral("%1: [-5]<br>cannot be negative.<br>The last valid value was kept.")
                                         .arg(f.name)
                                   : notANumber.arg(f.name, text));
            EXPECT_FALSE(mPanel->EditPending());
        }
    }

    // A field the form left blank for differing values, passed through
    // without typing, changes nothing and says nothing.
    Rizav(items[1])->SetPhase1Amp(-20.0f);
    mPanel->SelectItems(items);
    ASSERT_EQ(Form()->lineEdit_RizavPh1Amp->text(), "");
    mPanel->HideFormMsg();
    ASSERT_TRUE(Focus(Form()->lineEdit_RizavPh1Amp));
    ASSERT_TRUE(Focus(Form()->lineEdit_RizavPh1Len));
    EXPECT_EQ(Rizav(items[0])->Phase1Amp(), -3.0f);
    EXPECT_EQ(Rizav(items[1])->Phase1Amp(), -20.0f);
    EXPECT_EQ(Form()->label_WarningMsg->text(), NoMessage);

    // A long entry is named by its start; the message wraps in the panel.
    ASSERT_TRUE(Enter(Form()->lineEdit_RizavIPI, QString(60, QLatin1Char('x'))));
    EXPECT_EQ(Form()->label_WarningMsg->text(), notANumber.arg("Inter-Phase Interval", QString(24, QLatin1Char('x')) + "..."));
    QApplication::processEvents();
    EXPECT_TRUE(Form()->label_WarningMsg->wordWrap());
    const QRect inPanel(Form()->label_WarningMsg->mapTo(mPanel.get(), QPoint(0, 0)),
                        Form()->label_WarningMsg->size());
    EXPECT_TRUE(mPanel->rect().contains(inPanel)) << inPanel.right() << " " << mPanel->width();
}

// The user types over the first amplitude and plays before finishing the
// entry: a refused entry plays what the pattern held.
TEST_F(StimEditPanel, ARefusedAmplitudePlaysThePreviousOne)
{
    const QList<StimItem> items = Select({A2(1)});
    (*items[0].pattern)->SetTrainLength(300.0f);
    ASSERT_TRUE(Enter(Form()->lineEdit_RizavPh1Amp, "-20"));
    ASSERT_EQ(Rizav(items[0])->Phase1Amp(), -20.0f);
    ASSERT_TRUE(Enter(Form()->lineEdit_RizavPh1Amp, "abc", false));
    ASSERT_TRUE(mPanel->EditPending());
    mPrompt.Answer(QMessageBox::Ok);
    const quint64 from = StimLogEnd();
    Play();
    ASSERT_EQ(mPrompt.Count(), 1);
    EXPECT_EQ(mPrompt.Last().title, "Stim Warning");
    EXPECT_EQ(Form()->lineEdit_RizavPh1Amp->text(), "-20");
    ASSERT_TRUE(mPanel->StimPlaying());
    ASSERT_TRUE(Wait([this] { return Idle(); }, 15000));
    ASSERT_TRUE(Wait([from] { return StimLog("trigger", from).size() == 1; }));
    const QList<QJsonObject> requests = StimLog("request", from);
    ASSERT_FALSE(requests.isEmpty());
    QSet<int> amplitudes;
    for (const QJsonValue& w : requests.first().value("words").toArray())
        if (w.toObject().value("amplitude").toInt() != 0)
            amplitudes << w.toObject().value("amplitude").toInt();
    EXPECT_EQ(amplitudes, QSet<int>{20});
    EXPECT_EQ(Rizav(items[0])->Phase1Amp(), -20.0f);
}

TEST_F(StimEditPanel, BurstChosenWithABlankFieldRestoresEachTrain)
{
    const QList<StimItem> items = Select({A2(1), A2(2)});
    (*items[1].pattern)->SetPeriod(200.0f);
    (*items[1].pattern)->SetTrainLength(2000.0f);
    mPanel->SelectItems(items);
    ASSERT_EQ(Form()->lineEdit_BurstLen->text(), "");

    // Nothing remembered yet: each train becomes one period.
    Form()->radio_Burst->click();
    EXPECT_FLOAT_EQ((*items[0].pattern)->TrainLength(), 100.0f);
    EXPECT_FLOAT_EQ((*items[1].pattern)->TrainLength(), 200.0f);
    EXPECT_EQ(mPanel->DialTarget(), Form()->lineEdit_BurstLen);

    // Leaving burst remembers the trains; burst again brings them back.
    (*items[0].pattern)->SetTrainLength(1000.0f);
    (*items[1].pattern)->SetTrainLength(2000.0f);
    mPanel->SelectItems(items);
    Form()->radio_Once->click();
    EXPECT_FLOAT_EQ((*items[0].pattern)->TrainLength(), 100.0f);
    EXPECT_FLOAT_EQ((*items[1].pattern)->TrainLength(), 200.0f);
    EXPECT_FALSE(Form()->lineEdit_FreqHz->isEnabled());
    mPanel->SelectItems(items);
    ASSERT_EQ(Form()->lineEdit_BurstLen->text(), "");
    Form()->radio_Burst->click();
    EXPECT_FLOAT_EQ((*items[0].pattern)->TrainLength(), 1000.0f);
    EXPECT_FLOAT_EQ((*items[1].pattern)->TrainLength(), 2000.0f);
    EXPECT_TRUE(Form()->lineEdit_FreqHz->isEnabled());

    Form()->radio_Contin->click();
    EXPECT_EQ((*items[0].pattern)->CycleCount(), Stim::Continuous);
}

TEST_F(StimEditPanel, ChargeBalanceOpensAndLinksThePhases)
{
    const QList<StimItem> items = Select({A2(1)});
    const QImage link = QPixmap(":/corvane_global/gfx-common-link2.png").toImage();
    const QImage unlink = QPixmap(":/corvane_global/gfx-common-unlink2.png").toImage();
    Form()->combo_ChrgBal->setCurrentIndex(0);
    EXPECT_EQ(Rizav(items[0])->BalanceMode(), 0);
    EXPECT_TRUE(Form()->lineEdit_RizavPh2Amp->isEnabled());
    EXPECT_TRUE(Form()->lineEdit_RizavPh2Len->isEnabled());
    EXPECT_EQ(Form()->label_PhaseLink->pixmap(Qt::ReturnByValue).toImage(), unlink);

    ASSERT_TRUE(Focus(Form()->lineEdit_RizavPh2Amp));
    EXPECT_EQ(mPanel->DialTarget(), Form()->lineEdit_RizavPh2Amp);
    Form()->combo_ChrgBal->setCurrentIndex(2);
    EXPECT_EQ(Rizav(items[0])->BalanceMode(), 2);
    EXPECT_EQ(mPanel->DialTarget(), Form()->lineEdit_RizavPh1Amp);
    EXPECT_FALSE(Form()->lineEdit_RizavPh2Amp->isEnabled());
    EXPECT_EQ(Form()->label_PhaseLink->pixmap(Qt::ReturnByValue).toImage(), link);
    EXPECT_EQ(Form()->lineEdit_RizavPh2Amp->styleSheet().count("/*TARGET*/"), 0);
}

TEST_F(StimEditPanel, FormMessageFadesOverItsLastQuarter)
{
    QLabel* const label = Form()->label_WarningMsg;
    QElapsedTimer clock;
    clock.start();
    mPanel->ShowFormMsg("a note", 8000);
    const QString full = label->styleSheet();
    EXPECT_EQ(full, "QLabel {   color: rgb(200, 131, 0);  font: 13px;  font-weight: bold;}");
    qint64 firstFade = -1;
    QString lastSheet;
    ASSERT_TRUE(Wait(
        [&] {
            if (firstFade < 0 && label->styleSheet() != full)
                firstFade = clock.elapsed();
            if (label->text() == NoMessage)
                return true;
            lastSheet = label->styleSheet();
            return false;
        },
        30000));
    const qint64 cleared = clock.elapsed();
    EXPECT_GE(firstFade, 6000);
    EXPECT_GE(cleared, 8000);
    EXPECT_EQ(lastSheet, "QLabel {   color: rgba(200, 131, 0, 0);  font: 13px;  font-weight: bold;}");
}

// Widths and gaps the stimulator's ticks cannot time, typed into the form on
// the stimulation model and played: what the form takes plays with every
// change of output within a µs of the widths the form shows (the simulator
// decodes the words it was sent); what it cannot take is refused in the
// message line, the field keeps its value and nothing is played; and a score
// of the patterns the form took plays to its end.
TEST_F(StimEditPanel, WidthsAndGapsPlayAsTheFormShowsThemOrAreRefused)
{
    struct Entry
    {
        QLineEdit* Ui_StimEditUI::*field;
        const char* typed;
    };
    struct Row
    {
        const char* name;
        unsigned int channel;
        QList<Entry> entries;
        int balance;        // combo index chosen after the entries; -1: none
        QString message;    // the message line afterwards; empty: none
    };
    const auto width = &Ui_StimEditUI::lineEdit_RizavPh1Len;
    const auto gap = &Ui_StimEditUI::lineEdit_RizavIPI;
    const auto amp = &Ui_StimEditUI::lineEdit_RizavPh1Amp;
    const QList<Row> rows{
        {"width 60", A2(1), {{width, "60"}}, -1, ""},
        {"gap 34", A2(2), {{gap, "34"}}, -1, ""},
        {"gap 50", A2(3), {{gap, "50"}}, -1, ""},
        {"width 50, gap 40 at 0.5 uA", B1(1), {{width, "50"}, {gap, "40"}}, -1, ""},
        {"1:4 of 300 us at -30 uA", A2(5), {{width, "300"}, {amp, "-30"}}, 3, ""},
        {"gap 34 on the tick steps", B2(1), {{gap, "34"}}, -1,
         "Note: stimulation phase and IP interval<br>durations must be increments<br>of 33.33 us<br>"},
        // Moved by the pattern's repair onto the tick after the first phase.
        {"gap 5 after 60", A2(6), {{width, "60"}, {gap, "5"}}, -1,
         "Inter-Phase Interval: [5] was moved<br>to 7 us, the nearest the<br>stimulator's ticks can time."},
        {"width 32", A2(7), {{width, "32"}}, -1,
         "Phase-1 Duration: [32]<br>cannot be timed by the stimulator's<br>33.3 us ticks with these "
         "phases.<br>The last valid value was kept."},
    };
    QList<StimItem> played;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const QList<StimItem> items = Select({r.channel});
        ASSERT_EQ(mPanel->SelectedItems().size(), 1);
        RizavPattern* const p = Rizav(items[0]);
        mPanel->HideFormMsg();
        for (const Entry& e : r.entries)
            ASSERT_TRUE(Enter(Form()->*e.field, QString::fromLatin1(e.typed)));
        if (r.balance >= 0)
            Form()->combo_ChrgBal->setCurrentIndex(r.balance);
        EXPECT_EQ(Form()->label_WarningMsg->text(), r.message.isEmpty() ? NoMessage : r.message);
        if (r.message.contains(QLatin1String("kept"))) {
            EXPECT_EQ(Form()->lineEdit_RizavPh1Len->text(), "100");
            EXPECT_FLOAT_EQ(p->Phase1Len(), 100.0f);
            EXPECT_TRUE(p->Update());
            continue;
        }
        // The widths as the form shows them, the rest up to the period.
        const float step = p->AmpStepSize();
        const auto number = [this](QLineEdit* Ui_StimEditUI::*f) { return (Form()->*f)->text().toDouble(); };
        std::vector<std::pair<double, int>> drawn{
            {number(&Ui_StimEditUI::lineEdit_RizavOffset) * 1000.0, 0},
            {number(width), int(std::lround(number(amp) / double(step)))},
            {number(gap), 0},
            {number(&Ui_StimEditUI::lineEdit_RizavPh2Len),
             int(std::lround(number(&Ui_StimEditUI::lineEdit_RizavPh2Amp) / double(step)))},
            {number(&Ui_StimEditUI::lineEdit_Exhaust), 0}};
        double used = 0.0;
        for (const auto& d : drawn)
            used += d.first;
        drawn.push_back({1.0e6 / number(&Ui_StimEditUI::lineEdit_FreqHz) - used, 0});
        if (r.balance == 3) {
            EXPECT_EQ(Form()->lineEdit_RizavPh2Len->text(), "1125");
            EXPECT_EQ(Form()->lineEdit_RizavPh2Amp->text(), "8");
        }

        std::vector<uint32_t> words;
        ASSERT_NO_FATAL_FAILURE(PlayOnePeriod(p, &words));
        EXPECT_EQ(StimWaveform::WidthDifferences(StimWaveform::FromWords(words), StimWaveform::FromPhases(drawn)), "");
        played << items[0];
    }

    // A score of what was taken plays to its end on every channel, once the
    // player has ended the last pattern play (the panel shows idle first).
    ASSERT_TRUE(Wait([this] { return !mPlayer->PatternIsPlaying(); }, 15000));
    for (const StimItem& item : qAsConst(played))
        mScore->Add(item.channel, item.pattern, false);
    QStringList msgs;
    QList<StimItem> warnings;
    QList<StimItem> bad;
    EXPECT_TRUE(mPlayer->ValidateScore(mScore.get(), msgs, warnings, bad));
    EXPECT_TRUE(bad.isEmpty()) << msgs.join('|').toStdString();
    QSignalSpy completed(mPlayer.get(), &StimPlayer::ScorePlayCompleted);
    QSignalSpy failed(mPlayer.get(), &StimPlayer::ScorePlayError);
    const quint64 from = StimLogEnd();
    QStringList errs;
    ASSERT_GT(mPlayer->Play(mScore.get(), errs, 1, {}), 0.0f) << errs.join('|').toStdString();
    ASSERT_TRUE(Wait([&] { return completed.count() > 0 || failed.count() > 0; }, 15000));
    ASSERT_EQ(failed.count(), 0) << failed.first().first().toStringList().join('|').toStdString();
    QList<QJsonObject> ends;
    ASSERT_TRUE(Wait([&] { return (ends = StimLog("end", from)).size() >= played.size(); }));
    for (const QJsonObject& e : ends)
        EXPECT_EQ(e.value("reason").toString(), "completed");
}

// Exhaust intervals typed into the form for a front end with a resistor and
// played: the words the simulator received switch fast settle on exactly
// over the exhaust the form shows, from the first tick after the current
// ends, over no current; an exhaust the ticks cannot time is moved to the
// nearest whole tick with a message, and a pulse that ends inside a tick is
// moved onto its end with a message.
TEST_F(StimEditPanel, ExhaustsSettleAsTheFormShowsThem)
{
    struct Row
    {
        const char* name;
        const char* width;  // empty: left at 100
        const char* typed;
        QString shown;
        QString message;
    };
    const QString moved = QStringLiteral("Exhaust Interval: [%1] was moved<br>to %2 us, the nearest the<br>"
                                         "stimulator's ticks can time.");
    const QList<Row> rows{
        {"100", "", "100", "100", NoMessage},
        {"50", "", "50", "67", moved.arg(50).arg(67)},
        {"20", "", "20", "33", moved.arg(20).arg(33)},
        {"after a 60 us width", "60", "100", "100",
         "Offset was moved to 0.0133333 msec<br>so that the stimulator's ticks<br>can time the phases."},
    };
    int pin = 10;
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const QList<StimItem> items = Items({A2(++pin)});
        (*items[0].pattern)->SetExhaustResistance(100.0f);
        Select({items[0].channel});
        ASSERT_TRUE(Form()->widget_ExhaustEdit->isEnabled());
        if (*r.width)
            ASSERT_TRUE(Enter(Form()->lineEdit_RizavPh1Len, QString::fromLatin1(r.width)));
        mPanel->HideFormMsg();
        ASSERT_TRUE(Enter(Form()->lineEdit_Exhaust, QString::fromLatin1(r.typed)));
        EXPECT_EQ(Form()->label_WarningMsg->text(), r.message);
        EXPECT_EQ(Form()->lineEdit_Exhaust->text(), r.shown);

        RizavPattern* const p = Rizav(items[0]);
        std::vector<uint32_t> words;
        ASSERT_NO_FATAL_FAILURE(PlayOnePeriod(p, &words));
        ASSERT_FALSE(words.empty());
        // Where the form says the exhaust lies.
        const auto number = [this](QLineEdit* Ui_StimEditUI::*f) { return (Form()->*f)->text().toDouble(); };
        const double start = number(&Ui_StimEditUI::lineEdit_RizavOffset) * 1000.0
                             + number(&Ui_StimEditUI::lineEdit_RizavPh1Len) + number(&Ui_StimEditUI::lineEdit_RizavIPI)
                             + number(&Ui_StimEditUI::lineEdit_RizavPh2Len);
        const double exhaust = number(&Ui_StimEditUI::lineEdit_Exhaust);
        const std::vector<StimWaveform::Stretch> settle = StimWaveform::FastSettle(words);
        ASSERT_EQ(settle.size(), 1u) << StimWaveform::List(settle);
        EXPECT_NEAR(settle[0].start, start, 1.0);
        EXPECT_NEAR(settle[0].end, start + exhaust, 1.0);
        EXPECT_EQ(settle[0].steps, 0);
        // The current has ended where fast settle comes on.
        for (const StimWaveform::Stretch& s : StimWaveform::FromWords(words))
            if (s.steps != 0) {
                EXPECT_LE(s.end, settle[0].start + 1e-6) << StimWaveform::List(StimWaveform::FromWords(words));
            }
    }
}

// The form's longest messages (a refusal of four lines, a move of three)
// are read whole where they are shown, without scrolling, in the panel as
// tests show it, and the fields above keep their place.
TEST_F(StimEditPanel, TheLongestMessagesAreReadWithoutScrolling)
{
    Select({A2(7)});
    auto* scroll = mPanel->findChild<QScrollArea*>(QStringLiteral("scrollArea_WarningMsg"));
    ASSERT_TRUE(scroll);
    const QPoint field = Form()->lineEdit_Exhaust->mapTo(mPanel.get(), QPoint());
    ASSERT_TRUE(Enter(Form()->lineEdit_RizavPh1Len, QStringLiteral("60")));
    for (const auto& entry : {std::make_pair(&Ui_StimEditUI::lineEdit_RizavPh1Len, "32"),
                              std::make_pair(&Ui_StimEditUI::lineEdit_RizavIPI, "5")}) {
        SCOPED_TRACE(entry.second);
        mPanel->HideFormMsg();
        ASSERT_TRUE(Enter(Form()->*entry.first, QString::fromLatin1(entry.second)));
        QApplication::processEvents();
        ASSERT_NE(Form()->label_WarningMsg->text(), NoMessage);
        EXPECT_EQ(scroll->verticalScrollBar()->maximum(), 0) << Form()->label_WarningMsg->text().toStdString();
        EXPECT_LE(Form()->label_WarningMsg->heightForWidth(scroll->viewport()->width()), scroll->viewport()->height());
        EXPECT_EQ(Form()->lineEdit_Exhaust->mapTo(mPanel.get(), QPoint()), field);
    }
}

