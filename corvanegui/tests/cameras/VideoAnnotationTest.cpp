// The annotation list and editor as the review panel wires them to the
// playback viewer, on a real video and its metadata file: where a note
// lands, the unsaved-changes box (answered by the scripted prompt), the
// table's rows, selection and colours, and play dropping edits.
#include "VideoReviewTestSupport.h"

#include <gtest/gtest.h>

namespace {

using namespace VideoReview;

const QString kUnsaved = QStringLiteral("Unsaved Changes");

class Annotations : public ReviewFixture
{
};

// Viewer frame n shows the file's n-th frame, serial n - 1, whose record
// is number n - 1: the note lands there, the table shows frame n and
// picking the row shows serial n - 1 again.
TEST_F(Annotations, ANoteLandsOnTheRecordOfTheFrameShown)
{
    ASSERT_NO_FATAL_FAILURE(Load());
    GoTo(40);
    ASSERT_EQ(ShownSerial(Viewer()), 39);
    Type("reach start", "left hand", "7");
    Press(EditorButton("btn_Save"));
    EXPECT_EQ(Stored(39), (Annotation{"reach start", "left_hand", "7"}));
    EXPECT_EQ(Stored(40), Annotation{});
    EXPECT_EQ(Rows(), QStringList{"40|" + QString::number(ClockOf(39)) + "|reach start|left_hand|7"});
    // The fields show what was stored.
    EXPECT_EQ(Fields(), (Annotation{"reach start", "left_hand", "7"}));

    // An edit left unsaved: leaving asks, and keeping stores it.
    Type("reach start", "right hand", "7");
    AnswerBox("Keep Changes");
    GoTo(10);
    ASSERT_EQ(Questions(kUnsaved), 1);
    EXPECT_EQ(prompt.Last().text, "Unsaved Changes To Annotation");
    boxButtons.sort();
    EXPECT_EQ(boxButtons, (QStringList{QStringLiteral("Ignore Changes:%1").arg(int(QMessageBox::RejectRole)),
                                       QStringLiteral("Keep Changes:%1").arg(int(QMessageBox::AcceptRole))}));
    EXPECT_EQ(Stored(39), (Annotation{"reach start", "right_hand", "7"}));
    EXPECT_EQ(Viewer()->CurrentFrameNumber(), 10);
    EXPECT_EQ(SelectedFrame(), "");
    EXPECT_EQ(Fields(), Annotation{});

    ASSERT_NO_FATAL_FAILURE(ClickRow(0));
    EXPECT_EQ(Viewer()->CurrentFrameNumber(), 40);
    EXPECT_EQ(ShownSerial(Viewer()), 39);
    EXPECT_EQ(Fields(), (Annotation{"reach start", "right_hand", "7"}));
    EXPECT_EQ(SelectedFrame(), "40");
    EXPECT_EQ(Questions(kUnsaved), 1);

    // Frame 0 (no picture) edits no record.
    GoTo(0);
    EXPECT_EQ(Fields(), Annotation{});
    Type("nowhere", "", "");
    Press(EditorButton("btn_Save"));
    EXPECT_EQ(Rows().size(), 1);
    EXPECT_EQ(Stored(0), Annotation{});
}

// Saved, then the next frame: nothing is asked, whatever the save changed
// in the text (spaces in scores, blanks around the note).
struct SaveCase
{
    const char* name;
    Annotation typed;
    Annotation stored;
};

class SaveThenSkip : public ReviewFixture, public ::testing::WithParamInterface<SaveCase>
{
};

TEST_P(SaveThenSkip, AsksNothing)
{
    const SaveCase& c = GetParam();
    ASSERT_NO_FATAL_FAILURE(Load());
    GoTo(20);
    Type(c.typed.note, c.typed.score1, c.typed.score2);
    Press(EditorButton("btn_Save"));
    EXPECT_EQ(Stored(19), c.stored);
    EXPECT_EQ(Fields(), c.stored);
    Press(ViewerButton("btn_Forward"));
    EXPECT_EQ(Viewer()->CurrentFrameNumber(), 20 + Viewer()->SkipCount());
    EXPECT_EQ(Questions(kUnsaved), 0);
    EXPECT_EQ(Stored(19), c.stored);
}

INSTANTIATE_TEST_SUITE_P(
    Scores, SaveThenSkip,
    ::testing::Values(SaveCase{"WithSpaces", {"reach", "high 2", "low  1"}, {"reach", "high_2", "low__1"}},
                      SaveCase{"WithoutSpaces", {"reach", "high2", "7"}, {"reach", "high2", "7"}},
                      SaveCase{"NoteWithBlanksAround", {"  grasp ", "", ""}, {"grasp", "", ""}}),
    [](const ::testing::TestParamInfo<SaveCase>& i) { return std::string(i.param.name); });

class AnnotatedClip : public ReviewFixture
{
protected:
    QMap<int, Annotation> Annotations() const override
    {
        return {{9, {"ten", "a", "b"}}, {29, {"thirty", "c", ""}}, {49, {"", "", "x"}}};
    }
};

TEST_F(AnnotatedClip, TheTableListsTheAnnotatedFramesWithGreyOddRows)
{
    ASSERT_NO_FATAL_FAILURE(Load());
    EXPECT_EQ(Rows(), (QStringList{"10|" + QString::number(ClockOf(9)) + "|ten|a|b",
                                   "30|" + QString::number(ClockOf(29)) + "|thirty|c|",
                                   "50|" + QString::number(ClockOf(49)) + "|||x"}));
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 5; ++c) {
            const QBrush bg = Table()->item(r, c)->background();
            if (r % 2)
                EXPECT_EQ(bg.color(), QColor(230, 230, 230)) << r << "," << c;
            else
                EXPECT_EQ(bg.style(), Qt::NoBrush) << r << "," << c;
            EXPECT_EQ(Table()->item(r, c)->textAlignment(), c == 2 ? 0 : int(Qt::AlignCenter));
        }
    EXPECT_EQ(Table()->editTriggers(), QAbstractItemView::NoEditTriggers);
    EXPECT_FALSE(Table()->verticalHeader()->isVisible());

    // Following the viewer: an annotated frame selects its row, another
    // frame none.
    GoTo(30);
    EXPECT_EQ(SelectedFrame(), "30");
    EXPECT_EQ(Fields(), (Annotation{"thirty", "c", ""}));
    GoTo(31);
    EXPECT_EQ(SelectedFrame(), "");
    ASSERT_NO_FATAL_FAILURE(ClickRow(2));
    EXPECT_EQ(ShownSerial(Viewer()), 49);
}

TEST_F(AnnotatedClip, ClearAndTheUnsavedChangesBox)
{
    ASSERT_NO_FATAL_FAILURE(Load());
    const QByteArray before = ReadAll(Meta());
    GoTo(10);
    EXPECT_EQ(Fields(), (Annotation{"ten", "a", "b"}));
    // Clear stores nothing; leaving asks, and a box closed without a
    // choice drops the edits.
    Press(EditorButton("btn_Clear"));
    EXPECT_EQ(Fields(), Annotation{});
    GoTo(11);
    EXPECT_EQ(Questions(kUnsaved), 1);
    EXPECT_EQ(ReadAll(Meta()), before);
    // Reset brings the stored annotation back.
    GoTo(10);
    Type("edited", "a", "b");
    Press(EditorButton("btn_Reset"));
    EXPECT_EQ(Fields(), (Annotation{"ten", "a", "b"}));
    EXPECT_EQ(Questions(kUnsaved), 1);

    // "Ignore Changes" drops, "Keep Changes" saves the frame left.
    Type("edited", "a", "b");
    AnswerBox("Ignore Changes");
    GoTo(12);
    EXPECT_EQ(ReadAll(Meta()), before);
    GoTo(10);
    Type("edited", "a", "b");
    AnswerBox("Keep Changes");
    GoTo(12);
    EXPECT_EQ(Stored(9), (Annotation{"edited", "a", "b"}));
    EXPECT_EQ(Questions(kUnsaved), 3);
}

// A frame's first annotation takes its row in frame order; a save that
// changes the rows keeps the selected frame selected by its number, while
// the viewer stays where it is.
TEST_F(AnnotatedClip, RowsAndSelectionAcrossSaves)
{
    ASSERT_NO_FATAL_FAILURE(Load());
    GoTo(20);
    EXPECT_EQ(SelectedFrame(), "");
    Type("twenty", "", "");
    // Picking the row of frame 30 leaves frame 20 with edits: kept, its row
    // comes before the one picked, and frame 30 stays selected and shown.
    AnswerBox("Keep Changes");
    ASSERT_NO_FATAL_FAILURE(ClickRow(1));
    EXPECT_EQ(Stored(19), (Annotation{"twenty", "", ""}));
    EXPECT_EQ(Rows().size(), 4);
    EXPECT_TRUE(Rows()[1].startsWith("20|"));
    EXPECT_EQ(SelectedFrame(), "30");
    EXPECT_EQ(Viewer()->CurrentFrameNumber(), 30);
    EXPECT_EQ(Fields(), (Annotation{"thirty", "c", ""}));

    // Saving an emptied annotation takes its row out; the viewer stays.
    GoTo(10);
    EXPECT_EQ(SelectedFrame(), "10");
    Press(EditorButton("btn_Clear"));
    Press(EditorButton("btn_Save"));
    EXPECT_EQ(Stored(9), Annotation{});
    EXPECT_EQ(Rows().size(), 3);
    EXPECT_TRUE(Rows()[0].startsWith("20|"));
    EXPECT_EQ(SelectedFrame(), "");
    EXPECT_EQ(Viewer()->CurrentFrameNumber(), 10);
    EXPECT_EQ(ShownSerial(Viewer()), 9);

    // A save of the selected frame keeps its row selected.
    GoTo(50);
    Type("fifty", "", "x");
    Press(EditorButton("btn_Save"));
    EXPECT_EQ(SelectedFrame(), "50");
    EXPECT_EQ(Viewer()->CurrentFrameNumber(), 50);
}

// Play drops edits without a question and disables the list and editor;
// pausing loads the frame reached.
TEST_F(AnnotatedClip, PlayDropsEditsAndPauseLoadsTheFrameReached)
{
    ASSERT_NO_FATAL_FAILURE(Load());
    const QByteArray before = ReadAll(Meta());
    GoTo(10);
    Type("lost", "", "");
    Press(ViewerButton("btn_PlayPause"));
    EXPECT_EQ(Questions(kUnsaved), 0);
    EXPECT_EQ(Fields(), Annotation{});
    EXPECT_EQ(SelectedFrame(), "");
    EXPECT_FALSE(panel.Editor()->isEnabled());
    EXPECT_FALSE(panel.List()->isEnabled());
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return Viewer()->CurrentFrameNumber() >= 12; }, 60000));
    Press(ViewerButton("btn_PlayPause"));
    const int reached = Viewer()->CurrentFrameNumber();
    EXPECT_TRUE(panel.Editor()->isEnabled());
    EXPECT_TRUE(panel.List()->isEnabled());
    EXPECT_EQ(panel.Editor()->EditedFrameNumber(), reached);
    EXPECT_EQ(ReadAll(Meta()), before);
}

} // namespace
