// The pattern editor's entries typed into its form on a live network: the
// range check, quantising, the fit-or-grow rule, the per-channel warnings,
// the duration options, the charge balance, the message line and an edit
// still pending when play is asked for.
#include "StimEditPanelTestSupport.h"
#include "ui_StimEditUI.h"

#include <cmath>

using namespace StimEditPanelTest;

namespace {

const QString NoMessage = QStringLiteral(" <br> ");

bool Finite(const RizavPattern* p)
{
    for (float v : {p->Offset(), p->Phase1Amp(), p->Phase1Len(), p->IPI(), p->Phase2Amp(), p->Phase2Len(),
                    p->Exhaust(), p->Period(), p->TrainLength()})
        if (std::isnan(v) || (std::isinf(v)))
            return false;
    return true;
}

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

TEST_F(StimEditPanel, EntriesThatAreNoFiniteNumberActAsZero)
{
    const QList<StimItem> items = Select({A2(1), A2(2)});
    Form()->combo_ChrgBal->setCurrentIndex(0);  // both second-phase fields open
    ASSERT_TRUE(Form()->lineEdit_RizavPh2Len->isEnabled());
    const QList<QLineEdit*> fields{Form()->lineEdit_RizavOffset, Form()->lineEdit_RizavPh1Amp,
                                   Form()->lineEdit_RizavPh1Len, Form()->lineEdit_RizavPh2Amp,
                                   Form()->lineEdit_RizavPh2Len, Form()->lineEdit_RizavIPI,
                                   Form()->lineEdit_FreqHz,      Form()->lineEdit_BurstLen};
    for (QLineEdit* field : fields) {
        for (const char* typed : {"nan", "-inf", "inf", "abc"}) {
            SCOPED_TRACE(field->objectName().toStdString() + " " + typed);
            ASSERT_TRUE(Enter(field, typed));
            for (const StimItem& item : items)
                EXPECT_TRUE(Finite(Rizav(item)));
            EXPECT_NE(field->text(), typed);
        }
    }
    EXPECT_EQ(Rizav(items[0])->Offset(), 0.0f);
    EXPECT_EQ(Rizav(items[0])->Phase1Amp(), 0.0f);
    EXPECT_FLOAT_EQ((*items[0].pattern)->TrainLength(), (*items[0].pattern)->Period());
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
