// The score view's mouse, key and wheel input as real Qt events, on a
// score of three lines of one 1000 ms pattern each (pins 1 to 3), shown
// at 5000 ms on the Xvfb display.
#include "StimScoreTestSupport.h"

using namespace StimScoreTest;

namespace {

using Lines_ = QList<unsigned int>;

class StimScoreInput : public Fixture
{
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        for (unsigned int pin = 1; pin <= 3; ++pin)
            h << Add(Chan(pin));
        w = Make();
        ASSERT_TRUE(Show(w));
        ASSERT_EQ(w->LineRects().size(), 3);
    }
    StimItem Item(int i) const { return StimItem(Chan(unsigned(i + 1)), h[i]); }
    // Beside line i in the label region, and in the panel after the items.
    QPointF Label(int i) const { return QPointF(3, w->At(Chan(unsigned(i + 1)), 0).y()); }
    QPointF Empty(int i, float ms = 3000) const { return w->At(Chan(unsigned(i + 1)), ms); }
    QPointF OnItem(int i) const { return w->At(Chan(unsigned(i + 1)), 500); }

    QList<StimPattern**> h;
    Probe* w = nullptr;
};

} // namespace

TEST_F(StimScoreInput, ClicksSelectLinesOrItems)
{
    QSignalSpy changed(w, &StimScoreGL::SelectionChanged);
    w->Press(Label(1));
    EXPECT_EQ(w->SelectedLines(), Lines_{Chan(2)});
    // Right of the items the line still answers.
    w->Press(Empty(2));
    EXPECT_EQ(w->SelectedLines(), Lines_{Chan(3)});
    w->Press(OnItem(0));
    EXPECT_EQ(w->SelectedItems(), QList<StimItem>{Item(0)});
    EXPECT_TRUE(w->SelectedLines().isEmpty());
    // Below the last line there is no line: the selection stays.
    w->Press(QPointF(w->PanelRgn().left + 5, w->PanelRgn().bottom + 2));
    EXPECT_EQ(w->SelectedItems(), QList<StimItem>{Item(0)});
    EXPECT_EQ(changed.count(), 3);

    // Control toggles and clears the other kind; Shift does nothing.
    w->Press(OnItem(2), Qt::ControlModifier);
    EXPECT_EQ(w->SelectedItems(), (QList<StimItem>{Item(0), Item(2)}));
    w->Press(OnItem(0), Qt::ControlModifier);
    EXPECT_EQ(w->SelectedItems(), QList<StimItem>{Item(2)});
    w->Press(Label(0), Qt::ControlModifier);
    EXPECT_EQ(w->SelectedLines(), Lines_{Chan(1)});
    EXPECT_TRUE(w->SelectedItems().isEmpty());
    w->Press(Label(2), Qt::ShiftModifier);
    w->Press(OnItem(1), Qt::ShiftModifier);
    EXPECT_EQ(w->SelectedLines(), Lines_{Chan(1)});
    EXPECT_TRUE(w->SelectedItems().isEmpty());

    // The right button does nothing.
    QMouseEvent right(QEvent::MouseButtonPress, w->Local(Label(2)), w->mapToGlobal(w->Local(Label(2))), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(w, &right);
    EXPECT_EQ(w->SelectedLines(), Lines_{Chan(1)});
}

TEST_F(StimScoreInput, RubberBand)
{
    // Over two lines right of the items: both lines, in ascending order.
    w->Drag(Empty(2), Empty(1, 4000));
    EXPECT_EQ(w->SelectedLines(), (Lines_{Chan(2), Chan(3)}));
    // Touching an item: the items, lines cleared; Shift changes nothing.
    w->Drag(Empty(0, 1500), Empty(1, 900), Qt::ShiftModifier);
    EXPECT_EQ(w->SelectedItems(), (QList<StimItem>{Item(0), Item(1)}));
    EXPECT_TRUE(w->SelectedLines().isEmpty());
    // With Control the band changes nothing (pressed below the lines,
    // where a Control press toggles nothing either).
    const QPointF below(Empty(2).x(), w->PanelRgn().bottom + 3);
    ASSERT_EQ(w->LineAtMouse(below.toPoint()), 0u);
    w->Drag(below, Empty(0), Qt::ControlModifier);
    EXPECT_EQ(w->SelectedItems(), (QList<StimItem>{Item(0), Item(1)}));
    // A band dragged out past the panel's top still takes what it covers.
    w->Drag(Empty(1, 3000), QPointF(Empty(0, 4000).x(), w->height() - 1));
    EXPECT_EQ(w->SelectedLines(), (Lines_{Chan(1), Chan(2)}));
}

TEST_F(StimScoreInput, Keys)
{
    struct Case
    {
        const char* name;
        Lines_ start;
        QList<QPair<int, Qt::KeyboardModifiers>> keys;
        Lines_ expected;
    };
    const Qt::KeyboardModifiers none = Qt::NoModifier, shift = Qt::ShiftModifier;
    const Case cases[] = {
        {"Up with nothing takes the last", {}, {{Qt::Key_Up, none}}, {Chan(3)}},
        {"Down with nothing takes the first", {}, {{Qt::Key_Down, none}}, {Chan(1)}},
        {"Down steps", {Chan(1)}, {{Qt::Key_Down, none}}, {Chan(2)}},
        {"Down stops at the last", {Chan(3)}, {{Qt::Key_Down, none}}, {Chan(3)}},
        {"Shift grows and shrinks back",
         {Chan(1)},
         {{Qt::Key_Down, shift}, {Qt::Key_Down, shift}, {Qt::Key_Up, shift}},
         {Chan(1), Chan(2)}},
        {"Left and Right do nothing", {Chan(2)}, {{Qt::Key_Left, none}, {Qt::Key_Right, none}}, {Chan(2)}},
        {"Escape clears", {Chan(2)}, {{Qt::Key_Escape, none}}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        w->SelectLines(c.start);
        for (const auto& k : c.keys)
            w->Key(k.first, k.second);
        EXPECT_EQ(w->SelectedLines(), c.expected);
    }

    // Items move with the keys to the next line's first pattern.
    w->SelectItems({Item(0)});
    w->Key(Qt::Key_Down, shift);
    EXPECT_EQ(w->SelectedItems(), (QList<StimItem>{Item(0), Item(1)}));
    w->Key(Qt::Key_Up);
    EXPECT_EQ(w->SelectedItems(), QList<StimItem>{Item(0)});

    w->Key(Qt::Key_A, Qt::ControlModifier);
    EXPECT_EQ(w->SelectedItems(), mScore->Items());
    QSignalSpy changed(w, &StimScoreGL::SelectionChanged);
    w->Key(Qt::Key_Escape);
    EXPECT_TRUE(w->SelectedItems().isEmpty());
    EXPECT_EQ(changed.count(), 1);

    // Without channels Up and Down do nothing.
    mScore->Clear();
    w->Update();
    w->Key(Qt::Key_Up);
    w->Key(Qt::Key_Down);
    EXPECT_TRUE(w->SelectedLines().isEmpty());
}

TEST_F(StimScoreInput, WheelAndScaleButtons)
{
    ASSERT_EQ(w->VisTimeScaleIdx(), 5);
    ASSERT_EQ(w->AllTimeScaleIdx(), 5);
    const QPointF axis((w->TimeAxisRgn().left + w->TimeAxisRgn().right) / 2, 10);
    const QPointF panel = Empty(1);

    // Shift+wheel down over the time axis widens only the all-time span.
    w->Wheel(axis, -120, Qt::ShiftModifier);
    EXPECT_EQ(w->AllTimeScaleIdx(), 6);
    EXPECT_EQ(w->VisTimeScaleIdx(), 5);
    // Elsewhere only the visible span, within the all-time span.
    w->Wheel(panel, -240, Qt::ShiftModifier);
    EXPECT_EQ(w->VisTimeScaleIdx(), 6);
    EXPECT_EQ(w->AllTimeScaleIdx(), 6);
    w->Wheel(panel, 120, Qt::ShiftModifier);
    EXPECT_EQ(w->VisTimeScaleIdx(), 5);
    // Less than a notch changes no scale.
    w->Wheel(axis, 119, Qt::ShiftModifier);
    w->Wheel(panel, -119, Qt::ShiftModifier);
    EXPECT_EQ(w->VisTimeScaleIdx(), 5);
    EXPECT_EQ(w->AllTimeScaleIdx(), 6);
    // Narrowing the all-time span takes the visible one along.
    w->Wheel(axis, 360, Qt::ShiftModifier);
    EXPECT_EQ(w->AllTimeScaleIdx(), 3);
    EXPECT_EQ(w->VisTimeScaleIdx(), 3);
    // The lines fit: a plain wheel does not scroll them.
    w->Wheel(panel, -120);
    EXPECT_EQ(w->TrainViewOffset(), 0.0f);

    // The zoom buttons act whether drawn or not.
    w->ShiftAllTimeScale(3);
    const auto centre = [](const TRect& r) { return QPointF((r.left + r.right) / 2, (r.bottom + r.top) / 2); };
    w->Press(centre(w->ZoomOutButton()));
    EXPECT_EQ(w->VisTimeScaleIdx(), 4);
    w->Press(centre(w->ZoomInButton()));
    w->Press(centre(w->ZoomInButton()));
    EXPECT_EQ(w->VisTimeScaleIdx(), 2);
}

TEST_F(StimScoreInput, SliderDragMovesTheWindow)
{
    w->ShiftAllTimeScale(2);  // 20000 ms over the axis, 5000 shown
    w->Frame();               // lays out the thumb
    const TRect thumb = w->SliderThumb();
    const float axis = w->TimeAxisRgn().right - w->TimeAxisRgn().left;
    const QPointF from(thumb.left + 2, (thumb.bottom + thumb.top) / 2);
    w->Drag(from, from + QPointF(std::round(axis / 4), 0));
    EXPECT_NEAR(w->TimeOffset(), 5000.0f, 30.0f);
    EXPECT_EQ(w->TimeOffset(), std::trunc(w->TimeOffset()));
    // Dragged far past the end: the window's start stops at 15000 ms.
    w->Frame();
    const TRect moved = w->SliderThumb();
    w->Drag(QPointF(moved.left + 2, moved.bottom + 5), QPointF(w->width() + 500, moved.bottom + 5));
    EXPECT_EQ(w->TimeOffset(), 15000.0f);
    // A narrower visible span keeps the window inside the all-time span.
    w->ShiftAllTimeScale(-1);
    w->ShiftScoreTimeScale(1);
    EXPECT_EQ(w->TimeOffset(), 0.0f);
}
