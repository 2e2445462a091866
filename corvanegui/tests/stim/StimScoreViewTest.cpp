// The score view's layout, time scales, refresh and selection, and its
// host, on the stimulation model's catalog, shown on the Xvfb display.
#include "StimScoreTestSupport.h"

#include "CorvaneException.h"
#include "LogCapture.h"
#include "StimScoreView.h"

#include <QScrollBar>

#include <cfloat>

using namespace StimScoreTest;

namespace {

class StimScoreView_ : public Fixture
{
protected:
    // A host of the given size, shown, once its view has laid out.
    StimScoreView* Host(int w, int h)
    {
        mHost = std::make_unique<StimScoreView>(Network(), mScore.get(), mPlayer.get(), false, nullptr,
                                                QMap<QString, QVariant>());
        mHost->setFixedSize(w, h);
        mHost->move(Left, Top);
        mHost->show();
        EXPECT_TRUE(QTest::qWaitForWindowExposed(mHost.get(), 5000));
        EXPECT_TRUE(TestUtil::WaitUntil([&] {
            mHost->Update();
            return mHost->GL() && mHost->GL()->IsInitialised() && !mHost->GL()->LineRects().isEmpty();
        }));
        return mHost.get();
    }
    void TearDown() override
    {
        mHost.reset();
        Fixture::TearDown();
    }
    QWidget* ScrollColumn() const { return mHost->findChild<QWidget*>(QStringLiteral("widget_VScroll")); }
    QScrollBar* Scroll() const { return mHost->findChild<QScrollBar*>(QStringLiteral("vScroll")); }

    std::unique_ptr<StimScoreView> mHost;
    StimPattern* mEmpty = nullptr;  // a handle that holds no pattern
};

} // namespace

TEST_F(StimScoreView_, LinesFitOrScrollInTheHost)
{
    Lines(3);
    Host(504, 200);
    StimScoreGL* gl = mHost->GL();
    EXPECT_EQ(gl->height(), 200);
    EXPECT_EQ(gl->VisibleHeight(), 142.0f);
    EXPECT_EQ(gl->LineHeight(), 25.0f);
    EXPECT_EQ(gl->TotalHeight(), 75.0f);
    EXPECT_TRUE(ScrollColumn()->isHidden());
    mHost.reset();

    mScore->Clear();
    Lines(40);
    Host(504, 200);
    gl = mHost->GL();
    EXPECT_EQ(gl->LineHeight(), 15.0f);
    EXPECT_EQ(gl->TotalHeight(), 600.0f);
    EXPECT_FALSE(ScrollColumn()->isHidden());
    EXPECT_EQ(Scroll()->minimum(), 0);
    EXPECT_EQ(Scroll()->maximum(), 458);
    EXPECT_EQ(Scroll()->singleStep(), 7);
    EXPECT_EQ(Scroll()->pageStep(), 71);

    // The first line at the top; dragging the handle scrolls the view, and
    // the view's own wheel scrolling comes back to the handle.
    const TRect first = gl->LineRects().first();
    EXPECT_EQ(gl->ScoreHeightToY(first.top + 2), gl->PanelRgn().top);
    emit Scroll()->sliderMoved(100);
    EXPECT_EQ(gl->TrainViewOffset(), 100.0f);
    emit Scroll()->sliderMoved(10000);
    EXPECT_EQ(gl->TrainViewOffset(), 458.0f);
    QWheelEvent up(QPointF(300, 100), QPointF(gl->mapToGlobal(QPoint(300, 100))), QPoint(), QPoint(0, 120),
                   Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(gl, &up);
    // -120 / 8 = -15 eighteenths of the 7.1 px step: 5 px up.
    EXPECT_EQ(gl->TrainViewOffset(), 453.0f);
    EXPECT_EQ(Scroll()->value(), 453);
}

TEST_F(StimScoreView_, AHostNeverShownHasNoViewSettingsOrSelection)
{
    Lines(2);
    StimScoreView host(Network(), mScore.get(), mPlayer.get(), false, nullptr, QMap<QString, QVariant>());
    EXPECT_EQ(host.GL(), nullptr);
    EXPECT_TRUE(host.Settings().isEmpty());
    host.SelectItems(mScore->Items());
    EXPECT_TRUE(host.SelectedItems().isEmpty());
    EXPECT_TRUE(host.Update(true));

    // A null player shows up at the first show, as the view's exception.
    StimScoreView broken(Network(), mScore.get(), nullptr, false, nullptr, QMap<QString, QVariant>());
    try {
        broken.InitGL();
        ADD_FAILURE() << "no exception";
    } catch (const CorvaneException& e) {
        EXPECT_TRUE(e.Messages().join('|').contains("StimPlayer arg was NULL!")) << e.Messages().join('|').toStdString();
    }
}

TEST_F(StimScoreView_, NullArgumentsAreLoggedAndThrownScoreFirst)
{
    LogCapture log;
    const QMap<QString, QVariant> none;
    const auto message = [&](StimScore* s, StimPlayer* p) {
        try {
            StimScoreGL gl(Network(), s, p, nullptr, false, nullptr, none);
        } catch (const CorvaneException& e) {
            return e.Messages().join('|');
        }
        return QString();
    };
    EXPECT_TRUE(message(nullptr, nullptr).contains("StimScore arg was NULL!"));
    EXPECT_TRUE(message(mScore.get(), nullptr).contains("StimPlayer arg was NULL!"));
    EXPECT_TRUE(log.Has("StimPlayer arg was NULL!"));
    EXPECT_TRUE(log.Has("StimScoreGL::StimScoreGL(VexaCache *, StimScore *, StimPlayer *, QGLFormat *, bool, QWidget *, "
                        "QMap<QString, QVariant>)"));
}

TEST_F(StimScoreView_, ItemsLieEndToEndInScoreOrder)
{
    const unsigned int ch = Chan(1);
    StimPattern** a = Add(ch, 300);
    StimPattern** b = Add(ch, 700);
    Probe* w = Make();
    ASSERT_TRUE(Show(w));
    const QList<StimScoreGL::ScoreItem> items = w->ScoreItems().values(ch);
    ASSERT_EQ(items.size(), 2);
    // Last pattern first.
    EXPECT_EQ(items[0].item, StimItem(ch, b));
    EXPECT_EQ(items[1].item, StimItem(ch, a));
    EXPECT_EQ(items[1].rect.left, 0.0f);
    EXPECT_EQ(items[1].rect.right, 300.0f);
    EXPECT_EQ(items[0].rect.left, 300.0f);
    EXPECT_EQ(items[0].rect.right, 1000.0f);
    EXPECT_EQ(w->ScoreDuration(), 1000.0f);

    // A handle that lost its pattern takes no place; the items after it
    // close up.
    mScore->Add(ch, &mEmpty, false);
    Add(ch, 200);
    w->Update();
    const QList<StimScoreGL::ScoreItem> after = w->ScoreItems().values(ch);
    ASSERT_EQ(after.size(), 3);
    EXPECT_EQ(after[0].rect.left, 1000.0f);
    EXPECT_EQ(after[0].rect.right, 1200.0f);
}

TEST_F(StimScoreView_, TimeScalesFromSettingsLayoutAndPlay)
{
    // Without settings: 5000 ms shown; an empty score's first layout makes
    // the slider span max(5000, 2 x 2000) ms.
    Probe* w = Make();
    EXPECT_EQ(w->VisTime(), 5000.0f);
    EXPECT_EQ(w->AllTime(), 1000.0f);
    ASSERT_TRUE(Show(w));
    EXPECT_EQ(w->AllTime(), 5000.0f);
    EXPECT_EQ(w->Settings(), (QMap<QString, QVariant>{{"KEY_PatternViewTimeScaleIndex", 5},
                                                     {"KEY_TimeSliderTimeScaleIndex", 5}}));
    // The shifts keep visible <= all-time.
    w->ShiftAllTimeScale(-20);
    EXPECT_EQ(w->AllTimeScaleIdx(), 0);
    EXPECT_EQ(w->VisTimeScaleIdx(), 0);
    w->ShiftScoreTimeScale(5);
    EXPECT_EQ(w->VisTimeScaleIdx(), 0);
    w->ShiftAllTimeScale(2);
    w->ShiftScoreTimeScale(5);
    EXPECT_EQ(w->VisTimeScaleIdx(), 2);

    // Stored indexes outside the list are brought into it.
    Probe* clamped = Make({{"KEY_PatternViewTimeScaleIndex", 40}, {"KEY_TimeSliderTimeScaleIndex", -3}});
    EXPECT_EQ(clamped->VisTimeScaleIdx(), 12);
    EXPECT_EQ(clamped->AllTimeScaleIdx(), 0);

    // A continuous train widens the view to the last span when a play
    // starts; the play line is not drawn for it.
    Probe* v = Make({{"KEY_PatternViewTimeScaleIndex", 3}, {"KEY_TimeSliderTimeScaleIndex", 3}});
    Add(Chan(1), FLT_MAX);
    ASSERT_TRUE(Show(v));
    EXPECT_EQ(v->ScoreDuration(), FLT_MAX);
    EXPECT_EQ(v->VisTime(), 1000.0f);
    v->fakePlay = 2500;
    v->Update();
    EXPECT_EQ(v->VisTime(), 1000000.0f);
    EXPECT_EQ(v->AllTime(), 1000000.0f);
}

TEST_F(StimScoreView_, SelectionFollowsTheScore)
{
    StimPattern** a = Add(Chan(1));
    StimPattern** b = Add(Chan(2));
    Probe* w = Make();
    ASSERT_TRUE(Show(w));
    QSignalSpy changed(w, &StimScoreGL::SelectionChanged);

    w->SetSelected(StimItem(Chan(1), a));
    w->SetSelected(StimItem(Chan(1), b));  // not held: clears, announced
    EXPECT_TRUE(w->SelectedItems().isEmpty());
    w->SetSelected(StimItem(Chan(1), b));  // nothing selected before: silent
    EXPECT_EQ(changed.count(), 2);

    w->SelectLines({Chan(2), Chan(7)});
    EXPECT_EQ(w->SelectedLines(), QList<unsigned int>{Chan(2)});
    EXPECT_EQ(changed.count(), 2);
    w->ToggleSelected(QList<StimItem>{{Chan(1), a}, {Chan(2), b}, {Chan(2), a}});
    EXPECT_EQ(w->SelectedItems(), (QList<StimItem>{{Chan(1), a}, {Chan(2), b}}));
    EXPECT_TRUE(w->SelectedLines().isEmpty());
    EXPECT_EQ(changed.count(), 3);

    // A removed pattern leaves the selection at the next layout, silently.
    mScore->Remove(Chan(2), b);
    w->Update();
    EXPECT_EQ(w->SelectedItems(), (QList<StimItem>{{Chan(1), a}}));
    EXPECT_EQ(changed.count(), 3);
}

TEST_F(StimScoreView_, IdleTicksPaintNothing)
{
    Lines(3);
    Probe* w = Make();
    ASSERT_TRUE(Show(w));
    // Until the view settles (the window system's first exposes).
    ASSERT_TRUE(TestUtil::WaitUntil([&] {
        const int before = w->paints;
        w->Update();
        QCoreApplication::processEvents();
        return w->paints == before;
    }));
    const int before = w->paints;
    for (int i = 0; i < 20; ++i) {
        w->Update();
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(w->paints, before);

    // A score change paints once more.
    Add(Chan(4));
    w->Update();
    QCoreApplication::processEvents();
    EXPECT_GT(w->paints, before);
}
