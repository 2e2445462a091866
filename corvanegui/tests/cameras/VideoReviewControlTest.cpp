// The review panel: its layouts with and without a video, the file dialog
// (through the scripted prompt), choosing the loaded file again and
// cancelling, which unloads the video after the unsaved-changes box.
#include "VideoReviewTestSupport.h"

#include <QDir>
#include <QSplitter>

#include <gtest/gtest.h>

namespace {

using namespace VideoReview;

class ReviewPanel : public ReviewFixture
{
protected:
    QLabel* FilePath() { return panel.findChild<QLabel*>(QStringLiteral("label_FilePath")); }
    QSplitter* Splitter() { return panel.findChild<QSplitter*>(QStringLiteral("splitter")); }
    QWidget* Child(const char* name) { return panel.findChild<QWidget*>(QLatin1String(name)); }
    void ExpectEmpty()
    {
        EXPECT_EQ(FilePath()->text(), "<select file>");
        EXPECT_TRUE(panel.CurrentFilePath().isEmpty());
        for (QWidget* w : {static_cast<QWidget*>(panel.List()), static_cast<QWidget*>(panel.Editor()),
                           Child("widget_Spacer1"), Child("widget_Spacer2")})
            EXPECT_FALSE(w->isVisible()) << w->objectName().toStdString();
        EXPECT_EQ(Splitter()->sizes().value(1), 0);
        EXPECT_EQ(panel.List()->minimumWidth(), 0);
        EXPECT_EQ(Table()->rowCount(), 0);
    }
};

TEST_F(ReviewPanel, EmptyAndLoadedLayouts)
{
    ExpectEmpty();
    EXPECT_TRUE(Viewer()->isVisible());
    EXPECT_EQ(Picture(Viewer())->text(), "No Video Loaded");
    SaveScreenshot(&panel, QStringLiteral("video-review-empty"));

    ASSERT_NO_FATAL_FAILURE(Load());
    const CorvaneScriptedPrompt::Question q = prompt.Last();
    EXPECT_EQ(q.kind, CorvaneScriptedPrompt::OpenFile);
    EXPECT_EQ(q.title, "Select AVI File");
    EXPECT_EQ(q.filter, "Video files (*avi *mp4);;");
    EXPECT_EQ(q.dir, QDir::homePath());
    EXPECT_EQ(FilePath()->text(), Clip());
    for (QWidget* w : {static_cast<QWidget*>(panel.List()), static_cast<QWidget*>(panel.Editor()),
                       Child("widget_Spacer1"), Child("widget_Spacer2")})
        EXPECT_TRUE(w->isVisible()) << w->objectName().toStdString();
    EXPECT_GE(panel.List()->width(), 600);
    EXPECT_EQ(panel.List()->minimumWidth(), 600);
    EXPECT_GT(Splitter()->sizes().value(1), Splitter()->sizes().value(0));
    // Under the file bar the viewer, under the separators the editor.
    EXPECT_LT(Viewer()->geometry().bottom(), Child("widget_Spacer2")->geometry().top());
    EXPECT_LT(Child("widget_Spacer2")->geometry().bottom(), panel.Editor()->geometry().top());

    GoTo(40);
    Type("reach start", "3", "left");
    Press(EditorButton("btn_Save"));
    GoTo(25);
    SaveScreenshot(&panel, QStringLiteral("video-review-loaded"));
}

TEST_F(ReviewPanel, TheLoadedFileAgainChangesNothing)
{
    ASSERT_NO_FATAL_FAILURE(Load());
    GoTo(40);
    Type("pending", "", "");
    ASSERT_NO_FATAL_FAILURE(Browse(Clip()));
    // The dialog opened in the loaded video's folder.
    EXPECT_EQ(prompt.Last().dir, QFileInfo(Clip()).absolutePath());
    EXPECT_EQ(Viewer()->CurrentFrameNumber(), 40);
    EXPECT_EQ(ShownSerial(Viewer()), 39);
    EXPECT_EQ(Fields(), (Annotation{"pending", "", ""}));
    EXPECT_EQ(prompt.Count(), 2);
}

// Cancelling with a video loaded unloads it ("Invalid File Type"), after
// asking about pending edits; with nothing loaded it changes nothing.
TEST_F(ReviewPanel, CancellingUnloads)
{
    ASSERT_NO_FATAL_FAILURE(Browse(QString()));
    ExpectEmpty();
    EXPECT_EQ(Picture(Viewer())->text(), "No Video Loaded");

    ASSERT_NO_FATAL_FAILURE(Load());
    GoTo(40);
    Type("kept", "", "");
    prompt.AnswerFiles({});
    AnswerBox("Keep Changes");
    Press(panel.findChild<QPushButton*>(QStringLiteral("btn_FileSelect")));
    QCoreApplication::processEvents();
    EXPECT_EQ(prompt.Last().title, "Unsaved Changes");
    EXPECT_EQ(Stored(39), (Annotation{"kept", "", ""}));
    ExpectEmpty();
    EXPECT_EQ(Picture(Viewer())->text(), "Invalid File Type");
    EXPECT_TRUE(Viewer()->VideoFilePath().isEmpty());

    // A refused file leaves the panel empty too.
    ASSERT_NO_FATAL_FAILURE(Load());
    ASSERT_NO_FATAL_FAILURE(Browse(mDir.filePath("clip.old.avi")));
    ExpectEmpty();
}

} // namespace
