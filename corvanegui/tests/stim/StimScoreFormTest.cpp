// The score player's generated form on a bare widget, and what the panel
// makes of it before it is shown, its settings and its validation, on the
// stimulation model's catalog (offscreen: the view is not created).
#include "CorvaneException.h"
#include "LogCapture.h"
#include "StimPatternBank.h"
#include "StimPattern.h"
#include "StimPlayer.h"
#include "StimScore.h"
#include "StimScoreUI.h"
#include "StimScoreView.h"
#include "VexaCatalogFixture.h"
#include "ui_StimScoreUI.h"

#include <QApplication>
#include <QMouseEvent>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr unsigned int Chan(unsigned int pin)
{
    // Packs three fields into one id: 1 from bit 24 up, 1 from bit 8 up, and the pin in the low
    // byte. Pin 3 gives 0x01000103. The pin has to stay below 256, since a larger one would run
    // into the field at bit 8.
    return 1u << 24 | 1u << 8 | pin;
}

VexaCatalogFixture* Catalog()
{
    return VexaCatalogFixture::Shared(QStringLiteral("stim"));
}

// Builds the bank, score and player anew for each test, while the catalog comes from outside the
// fixture and is not released here. The panel is left to the test, which can choose its settings
// or what it puts in the score first.
class StimScoreForm : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterVexaMetatypes();
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a null
        // catalog.
        ASSERT_TRUE(Catalog());
        mBank = std::make_unique<StimPatternBank>(Catalog(), mSteps);
        mScore = std::make_unique<StimScore>(Catalog(), mSteps);
        mPlayer = std::make_unique<StimPlayer>(Catalog());
    }
    void TearDown() override
    {
        // The panel was given raw pointers to the score and the player, so it goes before both.
        // The score was handed pattern handles that came from the bank, so it goes before the
        // bank.
        mPanel.reset();
        mScore.reset();
        mBank.reset();
        mPlayer.reset();
    }
    StimScoreUI* Panel(QMap<QString, QVariant> settings = {})
    {
        // The new panel is constructed before the assignment destroys the previous one, so both
        // exist on the same score for a moment. A second call leaves the pointer returned by the
        // first one dangling, along with any form pointer taken from it.
        mPanel = std::make_unique<StimScoreUI>(Catalog(), mScore.get(), mPlayer.get(), nullptr, settings);
        return mPanel.get();
    }
    StimPattern** Add(unsigned int channel, float trainMs, float periodMs)
    {
        // Period and train are set through the handle before the score receives it, so the score
        // first meets the pattern in its final shape.
        StimPattern** h = mBank->New(channel, Stim::TypeBiPhasic, false);
        (*h)->SetPeriod(periodMs);
        (*h)->SetTrainLength(trainMs);
        mScore->Add(channel, h, false);
        return h;
    }

    // Members are destroyed in reverse order of declaration, so this map outlives the bank and the
    // score that were constructed with it.
    QMap<QString, float> mSteps;
    std::unique_ptr<StimPatternBank> mBank;
    std::unique_ptr<StimScore> mScore;
    std::unique_ptr<StimPlayer> mPlayer;
    std::unique_ptr<StimScoreUI> mPanel;
};

} // namespace

// Runs setupUi without a StimScoreUI, so the texts are the form's own placeholders, before the
// panel has changed them.
TEST_F(StimScoreForm, WidgetsNamesAndTexts)
{
    QWidget host;
    Ui_StimScoreUI ui;
    ui.setupUi(&host);
    EXPECT_EQ(host.windowTitle(), "Form");
    struct Row
    {
        const char* name;
        const char* className;
        // Null skips the text check, while "" demands that the text be empty.
        const char* text;
    };
    const Row rows[] = {
        {"widget_ScoreView", "QWidget", nullptr},      {"widget_Spacer", "QWidget", nullptr},
        {"widget_Controls", "QWidget", nullptr},       {"widget_EditCtrls", "QWidget", nullptr},
        {"widget_StartStop", "QWidget", nullptr},      {"widget_Loop", "QWidget", nullptr},
        {"widget_LoopTB", "QWidget", nullptr},         {"widget_LoopForm", "QWidget", nullptr},
        {"widget_LoopEnable", "QWidget", nullptr},     {"widget_Repeats", "QWidget", nullptr},
        {"widget_16", "QWidget", nullptr},             {"widget_LoopPlayStats", "QWidget", nullptr},
        {"widget_15", "QWidget", nullptr},             {"widget_11", "QWidget", nullptr},
        {"widget_8", "QWidget", nullptr},              {"widget_9", "QWidget", nullptr},
        {"label_LoopTitle", "QLabel", "Loop [-]"},     {"label_LoopStatus", "QLabel", "[Playing 1 of 1]"},
        {"label_scoreElapsedLbl", "QLabel", "Elapsed:"}, {"label_scoreElapsedVal", "QLabel", "<hh:mm:ss>"},
        {"checkBox_LoopEnabled", "QCheckBox", "Enabled"}, {"label_7", "QLabel", "Repeats"},
        {"lineEdit_LoopCount", "QLineEdit", ""},       {"listWidget_ScorePlayStats", "QListWidget", nullptr},
        {"label", "QLabel", "Stim Channels"},          {"combo_StimSet", "QComboBox", nullptr},
        {"button_PlayScore", "QPushButton", ""},       {"button_StopScore", "QPushButton", ""},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        // The search by QWidget matches a widget of any class with that object name, which is why
        // the exact class is compared separately below.
        QWidget* w = host.findChild<QWidget*>(QLatin1String(r.name));
        ASSERT_TRUE(w);
        EXPECT_STREQ(w->metaObject()->className(), r.className);
        EXPECT_TRUE(w->toolTip().isEmpty());
        if (r.text)
            EXPECT_EQ(w->property("text").toString(), QLatin1String(r.text));
    }
    EXPECT_EQ(ui.combo_StimSet->count(), 2);
    EXPECT_EQ(ui.combo_StimSet->itemText(0), "All");
    EXPECT_EQ(ui.combo_StimSet->itemText(1), "Selected");
    EXPECT_FALSE(ui.checkBox_LoopEnabled->isChecked());
    EXPECT_EQ(ui.lineEdit_LoopCount->size(), QSize(35, 20));
    // The alignment can carry vertical flags too, so only the horizontal centre bit is compared.
    EXPECT_EQ(ui.lineEdit_LoopCount->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    EXPECT_EQ(ui.button_PlayScore->iconSize(), QSize(40, 40));
    EXPECT_FALSE(ui.button_PlayScore->icon().isNull());
    EXPECT_FALSE(ui.button_StopScore->icon().isNull());
    // Equal minimum and maximum pin the height of this row at 65.
    EXPECT_EQ(ui.widget_StartStop->minimumHeight(), 65);
    EXPECT_EQ(ui.widget_StartStop->maximumHeight(), 65);
    EXPECT_EQ(ui.widget_LoopTB->maximumHeight(), 30);
    EXPECT_EQ(ui.widget_EditCtrls->minimumWidth(), 200);
}

TEST_F(StimScoreForm, PanelSetUpHidesThePlaceholders)
{
    StimScoreUI* p = Panel();
    const Ui_StimScoreUI* ui = p->Form();
    EXPECT_EQ(ui->label_LoopStatus->text(), "");
    // isHidden tells an explicit hide apart from a parent that is not shown yet. In a panel never
    // shown, isVisible would be false for every child and prove nothing.
    EXPECT_TRUE(ui->label_scoreElapsedVal->isHidden());
    EXPECT_TRUE(ui->label_scoreElapsedLbl->isHidden());
    EXPECT_TRUE(ui->widget_LoopPlayStats->isHidden());
    EXPECT_FALSE(ui->widget_Repeats->isEnabled());
    EXPECT_EQ(p->View()->parentWidget(), ui->widget_ScoreView);
    EXPECT_EQ(ui->widget_ScoreView->layout()->count(), 1);
    EXPECT_EQ(p->View()->GL(), nullptr);
}

TEST_F(StimScoreForm, NullArgumentsAreLoggedAndThrown)
{
    LogCapture log;
    // Returns the joined messages of the exception, or an empty string when the constructor does
    // not throw, which then fails the contains checks.
    const auto message = [&](StimScore* s, StimPlayer* pl) {
        try {
            StimScoreUI panel(Catalog(), s, pl, nullptr, {});
        } catch (const CorvaneException& e) {
            return e.Messages().join('|');
        }
        return QString();
    };
    EXPECT_TRUE(message(nullptr, nullptr).contains("StimScore arg was NULL!"));
    EXPECT_TRUE(log.Has("StimScore arg was NULL!"));
    EXPECT_TRUE(message(mScore.get(), nullptr).contains("StimPlayer arg was NULL!"));
    EXPECT_TRUE(log.Has("StimPlayer arg was NULL!"));
    // The log entry carries the constructor's full signature, so a change to its parameter list
    // has to be repeated in this text.
    EXPECT_TRUE(log.Has("StimScoreUI::StimScoreUI(VexaCache *, StimScore *, StimPlayer *, QWidget *, "
                        "QMap<QString, QVariant>)"));
}

TEST_F(StimScoreForm, SettingsAndLoopCount)
{
    // Stored values come back; the view adds nothing before it exists.
    StimScoreUI* p = Panel({{"KEY_StimSetComboIdx", 1}, {"KEY_LoopUiIsVisible", false}, {"KEY_LoopUiLoopCount", 0}});
    const Ui_StimScoreUI* ui = p->Form();
    EXPECT_EQ(ui->combo_StimSet->currentIndex(), 1);
    EXPECT_EQ(ui->lineEdit_LoopCount->text(), "0");  // shown as stored
    EXPECT_EQ(ui->label_LoopTitle->text(), "Loop [+]");
    // Compares the whole map, so one extra key would fail it. The stored count 0 is still in the
    // box but is reported as 1: the correction happens on reading the settings, not on loading
    // them.
    EXPECT_EQ(p->Settings(), (QMap<QString, QVariant>{{"KEY_StimSetComboIdx", 1},
                                                     {"KEY_LoopUiIsVisible", false},
                                                     {"KEY_LoopUiLoopCount", 1}}));

    // 0, -1 and "abc" become "1" when editing finishes and save as 1.
    for (const char* text : {"0", "-1", "abc"}) {
        SCOPED_TRACE(text);
        ui->lineEdit_LoopCount->setText(QLatin1String(text));
        // The saved value is already 1 while the box still holds the bad text. Only
        // editingFinished rewrites the box, and setText does not emit that signal, so the test
        // does.
        EXPECT_EQ(p->Settings().value("KEY_LoopUiLoopCount"), 1);
        emit ui->lineEdit_LoopCount->editingFinished();
        EXPECT_EQ(ui->lineEdit_LoopCount->text(), "1");
    }
    ui->lineEdit_LoopCount->setText("12");
    emit ui->lineEdit_LoopCount->editingFinished();
    EXPECT_EQ(p->Settings().value("KEY_LoopUiLoopCount"), 12);

    // The looping box enables the repeat count.
    ui->checkBox_LoopEnabled->click();
    EXPECT_TRUE(ui->widget_Repeats->isEnabled());
    ui->checkBox_LoopEnabled->click();
    EXPECT_FALSE(ui->widget_Repeats->isEnabled());

    // A play set index the box does not hold is the default.
    StimScoreUI* q = Panel({{"KEY_StimSetComboIdx", 7}});
    // The box holds indexes 0 and 1, so 7 falls back to 0, and 0 is also what gets saved.
    EXPECT_EQ(q->Form()->combo_StimSet->currentIndex(), 0);
    EXPECT_EQ(q->Settings().value("KEY_StimSetComboIdx"), 0);
}

// Play depends on two conditions: a score without errors and a play set that has something to
// play. Warnings alone do not block it.
TEST_F(StimScoreForm, ValidationReportsAndGatesPlay)
{
    StimScoreUI* p = Panel();
    QSignalSpy status(p, &StimScoreUI::StatusMsg);
    QPushButton* play = p->Form()->button_PlayScore;
    struct Case
    {
        const char* name;
        QList<QPair<float, float>> patterns;  // train, period (ms)
        QString message;
        bool playable;
    };
    // A train of 1000 ms with a 300 ms period holds three whole periods, 900 ms, and leaves 100 ms
    // unfinished, which counts as an error. With a 100 ms period it divides evenly into ten.
    const Case cases[] = {
        {"clean", {{1000, 100}}, "", true},
        {"warnings", {{20, 10}}, "The multi-channel stim score has warnings.", true},
        {"errors", {{1000, 300}}, "The multi-channel stim score has errors.", false},
        {"both", {{20, 10}, {1000, 300}}, "The multi-channel stim score has warnings and errors.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        mScore->Clear(false);
        // Each pattern of a case gets its own pin, so "both" spreads its warning and its error
        // over two channels.
        unsigned int pin = 1;
        for (const auto& pat : c.patterns)
            Add(Chan(pin++), pat.first, pat.second);
        // Drops anything emitted while the score was refilled, so the single status counted below
        // belongs to the Modified emitted next.
        status.clear();
        emit mScore->Modified();
        ASSERT_EQ(status.count(), 1);
        EXPECT_EQ(status.at(0).at(0).toString(), c.message);
        // A score without findings still sends a status, with an empty text and an empty list. The
        // list has entries exactly when there is a message.
        EXPECT_EQ(status.at(0).at(1).toStringList().isEmpty(), c.message.isEmpty());
        EXPECT_EQ(play->isEnabled(), c.playable);
        // Another change of the play set does not enable a score with errors.
        p->OnPlaySetChng(0);
        EXPECT_EQ(play->isEnabled(), c.playable);
    }

    // "Selected" needs a selected line, which a view never shown has none of.
    mScore->Clear(false);
    Add(Chan(1), 1000, 100);
    emit mScore->Modified();
    EXPECT_TRUE(play->isEnabled());
    // Changing the box is enough to disable play, with no Modified from the score. The Modified
    // that follows must not enable it again, although the score itself has no errors.
    p->Form()->combo_StimSet->setCurrentIndex(1);
    EXPECT_FALSE(play->isEnabled());
    emit mScore->Modified();
    EXPECT_FALSE(play->isEnabled());
}

TEST_F(StimScoreForm, FoldingTheLoopSection)
{
    StimScoreUI* p = Panel();
    const Ui_StimScoreUI* ui = p->Form();
    ASSERT_FALSE(ui->widget_LoopForm->isHidden());
    QMouseEvent press(QEvent::MouseButtonPress, QPoint(5, 5), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    // sendEvent delivers synchronously and does not take ownership, so the result can be checked
    // at once and the same stack event sent again.
    QApplication::sendEvent(ui->label_LoopTitle, &press);
    EXPECT_EQ(ui->label_LoopTitle->text(), "Loop [+]");
    EXPECT_TRUE(ui->widget_LoopForm->isHidden());
    QApplication::sendEvent(ui->label_LoopTitle, &press);
    EXPECT_EQ(ui->label_LoopTitle->text(), "Loop [-]");
    EXPECT_FALSE(ui->widget_LoopForm->isHidden());
    // Other events leave it alone.
    QMouseEvent release(QEvent::MouseButtonRelease, QPoint(5, 5), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    // A real click is a press followed by a release. If the release toggled as well, each click
    // would fold the section and unfold it again.
    QApplication::sendEvent(ui->label_LoopTitle, &release);
    EXPECT_EQ(ui->label_LoopTitle->text(), "Loop [-]");
    // A panel never shown records the form folded: what it shows.
    EXPECT_EQ(p->Settings().value("KEY_LoopUiIsVisible"), false);
}
