// The amplitude step-size prompt for front ends whose step the user types,
// answered through the scripted prompt (catalog fixture, offscreen).
#include "StimBrowserTestSupport.h"

#include <QDialog>
#include <QLocale>
#include <QSignalSpy>

using namespace StimBrowserTest;

namespace {

// The scripted answers wait in mPrompt, the stored steps sit in mSteps under the unit's serial,
// and CheckStimHwStepSize ties the two together. Tests queue their answers first, then run the
// check, then compare what was asked with what was stored.
class Prompt : public Fixture
{
protected:
    // A browser built with the step stored, then the step set to `step`.
    std::unique_ptr<Probe> Asking(float step = 0.0f)
    {
        // The browser has to exist before the step is lowered, because construction runs the check
        // too and would use up an answer meant for the explicit call.
        auto b = Make();
        mSteps.insert(TypedSerial, step);
        return b;
    }
    // Gets one entry for each box answered through Type, in the order asked, so its size is the
    // number of questions put.
    QList<Asked> mAsked;
};

// Both wordings are compared as whole strings, line breaks included, so a change to the prompt's
// text must be made here as well.
const QString kFirst = QStringLiteral("You must specify the amplitude step size<br>for a stim front end before you can "
                                      "use it.<br>");
const QString kAgain = QStringLiteral("Invalid Input. Re-enter the amplitude step size<br>for a stim front end before "
                                      "you can use it.<br>");

} // namespace

TEST_F(Prompt, ConstructionAsksOnceWithTheWholeQuestion)
{
    // Queued before the browser is made, since the question comes up inside its constructor.
    mPrompt.AnswerWith(Type(QStringLiteral("7.5"), &mAsked));
    auto b = Make(true, false);
    ASSERT_EQ(mAsked.size(), 1);
    const Asked& a = mAsked.first();
    EXPECT_EQ(a.title, "Stim Info Required");
    EXPECT_EQ(a.message, kFirst);
    EXPECT_EQ(a.inputLabel, QStringLiteral("Enter the step size in \u00B5A for<br>front end [K70104-0005v3.17]"));
    EXPECT_EQ(a.inputText, "7.5");
    EXPECT_TRUE(a.inputShown);
    EXPECT_FALSE(a.neverShowShown);
    EXPECT_FALSE(a.alwaysShown);
    EXPECT_EQ(a.buttons, QDialogButtonBox::StandardButtons(QDialogButtonBox::Ok));
    EXPECT_EQ(mPrompt.Count(), 1);
    EXPECT_EQ(mSteps.value(TypedSerial), 7.5f);
}

// Each parameter is a text typed at the first question that must not be taken as a step.
class InvalidEntry : public Prompt, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(InvalidEntry, AsksAgainWithTheDefaultUntilAValidStepIsStored)
{
    auto b = Asking();
    mPrompt.AnswerWith(Type(QString::fromUtf8(GetParam()), &mAsked));
    // 0.011 lies just above the excluded minimum of 0.01, so this second answer ends the
    // questions.
    mPrompt.AnswerWith(Type(QStringLiteral("0.011"), &mAsked));
    b->CheckStimHwStepSize(TypedSerial);
    ASSERT_EQ(mAsked.size(), 2);
    EXPECT_EQ(mAsked[0].message, kFirst);
    EXPECT_EQ(mAsked[1].message, kAgain);
    // The text is recorded before the answer is typed: it shows the default 7.5, neither the
    // refused entry nor the 0.011 about to be entered.
    EXPECT_EQ(mAsked[1].inputText, "7.5");
    EXPECT_EQ(mSteps.value(TypedSerial), 0.011f);
}

// The limits are exclusive at the bottom, so 0.01 itself is refused. 1e39 is a valid number but
// exceeds the largest float, about 3.4e38. The entries with commas must not pass as 1000 or 7.5.
INSTANTIATE_TEST_SUITE_P(Entries, InvalidEntry,
                         ::testing::Values("abc", "", "-1", "0", "0.01", "inf", "-inf", "nan", "1e39", "1,000",
                                           "7,5", "0x10"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             // Test names may hold only letters, digits and underscores, so the
                             // index stands in for entries such as "-1" or the empty one.
                             return "Entry" + std::to_string(info.index);
                         });

// A step is one amplitude step of the front end: larger than its largest
// amplitude (1,500 µA for this unit), no current could be sent with it.
struct StepRow
{
    const char* name;
    const char* entry;
    // True if the entry is taken at the first question; otherwise the second answer, 2.5, is the
    // one stored.
    bool stored;
};

class StepBound : public Prompt, public ::testing::WithParamInterface<StepRow>
{
};

TEST_P(StepBound, TheLargestAmplitudeIsTheLargestStep)
{
    const StepRow& row = GetParam();
    auto b = Asking();
    // The rows are chosen around this limit and would prove nothing with another one, so the test
    // stops here if it differs.
    ASSERT_EQ(mCache->FrontEndStimAmpMax(mCache->FrontEndAddrFromSerial(TypedSerial, 0)), 1500.0f);
    mPrompt.AnswerWith(Type(QString::fromLatin1(row.entry), &mAsked));
    mPrompt.AnswerWith(Type(QStringLiteral("2.5"), &mAsked));
    // Created after the browser, so it counts only the changes made by the check below. One signal
    // is expected either way: a refused entry is not announced.
    QSignalSpy changed(mBank.get(), &StimContainer::StimStepChanged);
    b->CheckStimHwStepSize(TypedSerial);
    ASSERT_EQ(mAsked.size(), row.stored ? 1 : 2);
    if (row.stored) {
        EXPECT_EQ(mSteps.value(TypedSerial), QLocale::c().toFloat(QString::fromLatin1(row.entry)));
        EXPECT_EQ(changed.count(), 1);
    } else {
        // Refused: asked again with the prompt's own words; nothing kept.
        EXPECT_EQ(mAsked[1].message, kAgain);
        EXPECT_EQ(mSteps.value(TypedSerial), 2.5f);
        EXPECT_EQ(changed.count(), 1);
    }
}

// Floats near 1500 are about 0.00012 apart, so 1500.001 stays distinct from 1500 after conversion
// and really tests the upper bound.
INSTANTIATE_TEST_SUITE_P(Entries, StepBound,
                         ::testing::Values(StepRow{"Smallest", "0.01", false}, StepRow{"Largest", "1500", true},
                                           StepRow{"JustAbove", "1500.001", false},
                                           StepRow{"Huge", "1e30", false}, StepRow{"Infinite", "inf", false}),
                         [](const ::testing::TestParamInfo<StepRow>& info) { return std::string(info.param.name); });

TEST_F(Prompt, EveryInvalidEntryKeepsTheRepeatedMessage)
{
    auto b = Asking();
    for (const char* entry : {"abc", "-1", "", "2.5"})
        mPrompt.AnswerWith(Type(QString::fromLatin1(entry), &mAsked));
    b->CheckStimHwStepSize(TypedSerial);
    ASSERT_EQ(mAsked.size(), 4);
    // Question 0 carries the first wording; 1 to 3 follow the refused "abc", "-1" and empty
    // entries.
    for (int i = 1; i < 4; ++i)
        EXPECT_EQ(mAsked[i].message, kAgain) << i;
    EXPECT_EQ(mSteps.value(TypedSerial), 2.5f);
}

TEST_F(Prompt, LeavingTheBoxWithoutOkTakesTheDefault)
{
    struct Row
    {
        const char* name;
        // Leaves the box and returns its result; null means that no answer is scripted at all.
        std::function<int(QDialog*)> leave;
    } rows[] = {
        {"escape",
         [](QDialog* d) {
             QTest::keyClick(d, Qt::Key_Escape);
             return d->result();
         }},
        {"closed",
         [](QDialog* d) {
             d->close();
             return d->result();
         }},
        {"unanswered", nullptr},
    };
    for (const Row& r : rows) {
        auto b = Asking();
        // Drops the count of the previous row, so each row expects exactly one question.
        mPrompt.Clear();
        if (r.leave)
            mPrompt.AnswerWith(r.leave);
        b->CheckStimHwStepSize(TypedSerial);
        EXPECT_EQ(mPrompt.Count(), 1) << r.name;
        // The step was 0 before the check, so 7.5 can only have come from the box's default.
        EXPECT_EQ(mSteps.value(TypedSerial), 7.5f) << r.name;
    }
}

TEST_F(Prompt, AStoredStepAboveTheMinimumIsNotAskedFor)
{
    struct Row
    {
        float stored;
        int asked;
    } rows[] = {{0.5f, 0}, {0.011f, 0}, {0.01f, 1}, {0.0f, 1}, {-3.0f, 1}};
    // 0.01f equals the minimum and is asked for, while 0.011f is not. No answer is queued, so an
    // asked row ends after one question with the default.
    for (const Row& r : rows) {
        auto b = Asking(r.stored);
        mPrompt.Clear();
        b->CheckStimHwStepSize(TypedSerial);
        EXPECT_EQ(mPrompt.Count(), r.asked) << r.stored;
    }
}

TEST_F(Prompt, OnlyTheTwoModelsInCapitalsAreAskedFor)
{
    // The step is left at 0, so a missing question is not explained by a step already stored for
    // the typed unit.
    auto b = Asking();
    for (const char* text : {"k70104-0005v3.17", "K70116-0003v3.17", "", "K7010-0005", "70107"})
        b->CheckStimHwStepSize(QString::fromLatin1(text));
    EXPECT_EQ(mPrompt.Count(), 0);
}

TEST_F(Prompt, AUnitThatLeavesWhileAskedEndsTheQuestion)
{
    // A valid and an invalid entry take different paths: "3" must not be stored for the missing
    // unit, and "abc" must not bring the question up again.
    for (const char* entry : {"3", "abc"}) {
        // The previous pass removed the module, so the model is loaded afresh.
        Load(StimModelWith(3, TwoProcessors()));
        mSteps.clear();
        mAsked.clear();
        auto b = Asking();
        // Asking left a 0 under this serial; without the key, contains() shows whether the check
        // wrote anything.
        mSteps.remove(TypedSerial);
        mPrompt.AnswerWith(Type(QString::fromLatin1(entry), &mAsked, [this] { ASSERT_TRUE(mCache->RemoveModule(1, 5)); }));
        b->CheckStimHwStepSize(TypedSerial);
        EXPECT_EQ(mAsked.size(), 1) << entry;
        EXPECT_FALSE(mSteps.contains(TypedSerial)) << entry;
        // A unit that is gone is not asked for at all.
        b->CheckStimHwStepSize(TypedSerial);
        EXPECT_EQ(mAsked.size(), 1) << entry;
    }
}
