// The pattern preview's input through real Qt events: clicks, Control-
// clicks and the rubber band over the cells, the selection keys, the scale
// buttons and the wheel. Five items; item k (from 1) is pin k of A-1, and
// its cell is the k-th from the top.
#include "StimEditTestSupport.h"

#include <functional>

using namespace StimEditTest;

namespace {

// Each test gets a shown widget with items 1 to 5. Item 1 starts out selected: the scale test
// selects nothing and still ends with it.
class StimEditInput : public Fixture
{
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        w = Make();
        w->SetItems(NewItems(5));
        // A fatal failure in SetUp makes the framework skip the test body, so no cell position is
        // asked of a widget that failed to show.
        ASSERT_TRUE(Show(w));
    }
    // Keeps the order of the numbers. The lists are compared in order, so {4, 3, 2} and {2, 3, 4}
    // are different selections here.
    static UIntList Items(const QList<int>& numbers)
    {
        UIntList channels;
        for (int n : numbers)
            channels << Chan(unsigned(n));
        return channels;
    }
    // Asks the widget for the position at the time of the call, so the items must be set first.
    QPointF Centre(int item) const { return w->CellCentre(Chan(unsigned(item))); }
    // A point of the wave region, away from its controls.
    QPointF InWave() const { return QPointF(w->WaveRegion().left + 20, w->WaveRegion().top - 20); }

    Probe* w = nullptr;
};

// One row of the table: a starting selection, an input, the selection it leaves and the signals
// sent on the way.
struct InputCase
{
    const char* name;
    QList<int> start;  // items selected before
    // The table is built without a widget, so the action receives the widget and a function that
    // turns an item number into its cell's centre.
    std::function<void(Probe*, const std::function<QPointF(int)>&)> act;
    QList<int> selected;
    // One inner list for each SelectionChanged, in order. {} means no signal; {{}} means one
    // signal that carries an empty selection.
    QList<QList<int>> announced;
};

// The framework finds this by the namespace of its argument, so it must stay beside the struct.
// Failures then show the case name instead of raw bytes.
void PrintTo(const InputCase& c, std::ostream* os)
{
    *os << c.name;
}

class StimEditInputTable : public StimEditInput, public ::testing::WithParamInterface<InputCase>
{
};

using Mods = Qt::KeyboardModifiers;
const Mods Shift = Qt::ShiftModifier, Control = Qt::ControlModifier;

} // namespace

TEST_P(StimEditInputTable, ChangesTheSelectionAsTheUserExpects)
{
    const InputCase& c = GetParam();
    w->SetSelected(Items(c.start));
    // Attached after the starting selection is set, so a signal from that step is not counted.
    QSignalSpy spy(w, &StimEditGL::SelectionChanged);
    c.act(w, [this](int item) { return Centre(item); });
    EXPECT_EQ(w->SelectedChannels(), Items(c.selected));
    // Fatal on purpose: with more signals than expected, the loop would index past the end of
    // c.announced.
    ASSERT_EQ(spy.count(), c.announced.size());
    for (int i = 0; i < spy.count(); ++i)
        EXPECT_EQ(Announced(spy, i), Items(c.announced.at(i))) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StimEditInputTable,
    ::testing::Values(
        InputCase{"ClickSelectsOneItem", {2}, [](Probe* w, auto at) { w->Press(at(5)); }, {5}, {{5}}},
        InputCase{"ControlClickToggles", {2},
                  [](Probe* w, auto at) {
                      // From {2}, the first click appends 4 and announces {2, 4}; the second takes
                      // 2 out and announces {4}.
                      w->Press(at(4), Control);
                      w->Press(at(2), Control);
                  },
                  {4}, {{2, 4}, {4}}},
        InputCase{"ShiftClickChangesNothing", {2}, [](Probe* w, auto at) { w->Press(at(4), Shift); }, {2}, {}},
        InputCase{"RightClickChangesNothing", {2},
                  [](Probe* w, auto at) { w->Press(at(4), Qt::NoModifier, Qt::RightButton); }, {2}, {}},
        InputCase{"ClickOutsideTheCellsChangesNothing", {2},
                  [](Probe* w, auto) {
                      // Two misses: one in the wave region, one 3 above the preview. Region
                      // coordinates grow upward, so top - 30 is inside and top + 3 is outside.
                      w->Press(QPointF(w->WaveRegion().left + 30, w->WaveRegion().top - 30));
                      w->Press(QPointF(40, w->PreviewRegion().top + 3));
                  },
                  {2}, {}},
        // The press selects its cell; the band's channels come lowest cell
        // first.
        InputCase{"BandOverItems2To4", {1},
                  [](Probe* w, auto at) { w->Drag(at(2), at(4)); },
                  {4, 3, 2}, {{2}, {4, 3, 2}}},
        InputCase{"BandEqualToTheSelectionIsSilent", {2, 1},
                  [](Probe* w, auto at) { w->Drag(QPointF(40, w->PreviewRegion().top + 3), at(2)); },
                  {2, 1}, {}},
        // Over the column, but within the 3 pixels between two cells.
        InputCase{"BandTouchingNoCellChangesNothing", {1},
                  [](Probe* w, auto) {
                      // Rounding keeps both ends strictly inside the gap. With lower.top 100 and
                      // upper.bottom 103 the band runs from 101 to 102.
                      const TRect upper = w->Cell(Chan(2)), lower = w->Cell(Chan(3));
                      w->Drag(QPointF(10, std::floor(lower.top) + 1), QPointF(60, std::ceil(upper.bottom) - 1));
                  },
                  {1}, {}},
        InputCase{"ControlDragChangesNothing", {1},
                  [](Probe* w, auto at) {
                      // Starts above the column, so the Control press itself has no cell to toggle
                      // and the drag alone is tried.
                      w->Drag(QPointF(40, w->PreviewRegion().top + 3), at(3), Control);
                  },
                  {1}, {}},
        InputCase{"DownAtTheLastItemAnnouncesItAgain", {5}, [](Probe* w, auto) { w->Key(Qt::Key_Down); }, {5},
                  {{5}}},
        InputCase{"ShiftDownAtTheEndDropsTheDuplicate", {5}, [](Probe* w, auto) { w->Key(Qt::Key_Down, Shift); },
                  {5}, {{5}}},
        InputCase{"ShiftDownTwiceThenShiftUp", {2},
                  [](Probe* w, auto) {
                      // Down appends 3, then 4. Up steps from 4 back to 3, which is already
                      // selected, so 4 is dropped instead of 3 being added twice.
                      w->Key(Qt::Key_Down, Shift);
                      w->Key(Qt::Key_Down, Shift);
                      w->Key(Qt::Key_Up, Shift);
                  },
                  {2, 3}, {{2, 3}, {2, 3, 4}, {2, 3}}},
        InputCase{"ShiftUpFromOneItemGrowsUpward", {2}, [](Probe* w, auto) { w->Key(Qt::Key_Up, Shift); }, {2, 1},
                  {{2, 1}}},
        InputCase{"UpAndDownMoveTheLastSelected", {2, 4},
                  [](Probe* w, auto) {
                      // The step starts from 4, the last in the list, and replaces the whole
                      // selection: {2, 4} becomes {3}, then {2}.
                      w->Key(Qt::Key_Up);
                      w->Key(Qt::Key_Up);
                  },
                  {2}, {{3}, {2}}},
        InputCase{"UpFromNothingTakesTheLastItem", {}, [](Probe* w, auto) { w->Key(Qt::Key_Up); }, {5}, {{5}}},
        InputCase{"ShiftDownFromNothingTakesTheFirst", {}, [](Probe* w, auto) { w->Key(Qt::Key_Down, Shift); }, {1},
                  {{1}}},
        InputCase{"ControlASelectsAll", {2}, [](Probe* w, auto) { w->Key(Qt::Key_A, Control); }, {1, 2, 3, 4, 5},
                  {{1, 2, 3, 4, 5}}},
        InputCase{"EscapeClears", {2, 3}, [](Probe* w, auto) { w->Key(Qt::Key_Escape); }, {}, {{}}},
        InputCase{"EscapeOnNothingIsSilent", {}, [](Probe* w, auto) { w->Key(Qt::Key_Escape); }, {}, {}}),
    [](const ::testing::TestParamInfo<InputCase>& i) { return std::string(i.param.name); });

TEST_F(StimEditInput, UpAndDownWithoutItemsDoNothing)
{
    // Emptied before the spy is attached. Unlike the table's cases with nothing selected, there is
    // no first or last item to fall back on.
    w->SetItems({});
    QSignalSpy spy(w, &StimEditGL::SelectionChanged);
    w->Key(Qt::Key_Down, Shift);
    w->Key(Qt::Key_Up);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_TRUE(w->SelectedChannels().isEmpty());
}

TEST_F(StimEditInput, MinusWidensAndPlusNarrowsWithinTheLists)
{
    using S = StimEditGL;
    for (S::Scale s : {S::WaveTime, S::WaveAmp, S::PeriodTime, S::TrainTime}) {
        SCOPED_TRACE(s);
        const S::ScaleCtrl ctrl = w->ScaleControl(s);
        // Index 0 is the narrowest span and this one the widest, so plus lowers the index and
        // minus raises it.
        const int last = S::ScaleRanges(s).size() - 1;
        EXPECT_EQ(last, s == S::WaveAmp ? 9 : 13);
        const QPointF minus((ctrl.minus.left + ctrl.minus.right) / 2, (ctrl.minus.bottom + ctrl.minus.top) / 2);
        // The corner counts as inside.
        const QPointF plus(ctrl.plus.left, ctrl.plus.top);

        // The shift of -100 stops at 0, which puts the scale at its lower limit whatever it was
        // before. For the amplitude the index then runs 0, 0, 1, 9, 9, 8.
        w->ShiftScale(s, -100);
        w->Press(plus);
        EXPECT_EQ(w->ScaleIdx(s), 0);
        w->Press(minus);
        EXPECT_EQ(w->ScaleIdx(s), 1);
        w->ShiftScale(s, 100);
        EXPECT_EQ(w->ScaleIdx(s), last);
        w->Press(minus);
        EXPECT_EQ(w->ScaleIdx(s), last);
        w->Press(plus);
        EXPECT_EQ(w->ScaleIdx(s), last - 1);
        // Between the buttons: nothing.
        w->Press(QPointF(ctrl.body.left + 1, ctrl.body.bottom + 1));
        EXPECT_EQ(w->ScaleIdx(s), last - 1);
    }
    // Presses on the scale controls must not pass through to the selection, which is still the one
    // from SetUp.
    EXPECT_EQ(w->SelectedChannels(), UIntList{Chan(1)});
}

namespace {

struct WheelCase
{
    const char* name;
    // Index into the regions array of the test below; the two orders must agree.
    int region;  // 0 wave, 1 period, 2 train, 3 preview
    Qt::KeyboardModifiers mods;
    // 120 is one notch. A positive delta lowers the index, a negative one raises it: -240 gives
    // +2, and 119 gives no step.
    int delta;
    int shifts[StimEditGL::ScaleCount];  // change of each index
};

void PrintTo(const WheelCase& c, std::ostream* os)
{
    *os << c.name;
}

class StimEditWheel : public StimEditInput, public ::testing::WithParamInterface<WheelCase>
{
};

} // namespace

TEST_P(StimEditWheel, ShiftsTheSpanUnderTheCursor)
{
    const WheelCase& c = GetParam();
    const TRect regions[] = {w->WaveRegion(), w->PeriodRegion(), w->TrainRegion(), w->PreviewRegion()};
    const TRect& r = regions[c.region];
    // Changes are compared, not absolute indexes, so the table does not depend on the scales a new
    // widget starts with.
    int before[StimEditGL::ScaleCount];
    for (int s = 0; s < StimEditGL::ScaleCount; ++s)
        before[s] = w->ScaleIdx(StimEditGL::Scale(s));
    // Cleared just before the wheel event, so a redraw asked for earlier cannot satisfy the last
    // check.
    w->mRedrawRequested = false;
    w->Wheel(QPointF(r.left + 10, r.bottom + 10), c.delta, c.mods);
    for (int s = 0; s < StimEditGL::ScaleCount; ++s)
        EXPECT_EQ(w->ScaleIdx(StimEditGL::Scale(s)) - before[s], c.shifts[s]) << s;
    // Holds for the rows without a shift too: the wheel asks for a redraw even when no index
    // moves.
    EXPECT_TRUE(w->mRedrawRequested);
}

// Indexes: wave time, wave amplitude, period time, train time.
INSTANTIATE_TEST_SUITE_P(
    Cases, StimEditWheel,
    ::testing::Values(WheelCase{"ShiftAwayNarrowsWaveTime", 0, Qt::ShiftModifier, 120, {-1, 0, 0, 0}},
                      WheelCase{"AltTowardWidensWaveAmplitude", 0, Qt::AltModifier, -120, {0, 1, 0, 0}},
                      WheelCase{"ShiftBeatsAlt", 0, Qt::ShiftModifier | Qt::AltModifier, -120, {1, 0, 0, 0}},
                      WheelCase{"PlainWheelChangesNothing", 0, Qt::NoModifier, 120, {0, 0, 0, 0}},
                      WheelCase{"LessThanANotchChangesNothing", 0, Qt::ShiftModifier, 119, {0, 0, 0, 0}},
                      WheelCase{"TwoNotchesOnThePeriod", 1, Qt::ShiftModifier, -240, {0, 0, 2, 0}},
                      WheelCase{"AltOnThePeriodChangesNothing", 1, Qt::AltModifier, -120, {0, 0, 0, 0}},
                      WheelCase{"ShiftOnTheTrain", 2, Qt::ShiftModifier, 120, {0, 0, 0, -1}},
                      WheelCase{"ThePreviewHasNoScale", 3, Qt::ShiftModifier, 120, {0, 0, 0, 0}}),
    [](const ::testing::TestParamInfo<WheelCase>& i) { return std::string(i.param.name); });
