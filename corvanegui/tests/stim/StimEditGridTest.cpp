// The pattern preview's grid and host: the layout of its regions and cells,
// the selection operations and their announcements, the update cycle (what
// makes it paint, and that every paint draws the whole frame), its settings
// and the host view that forwards to it.
#include "StimEditTestSupport.h"

#include "CorvaneException.h"
#include "LogCapture.h"
#include "StimEditView.h"
#include "StimHardwareBrowser.h"

#include <QFontMetrics>

using namespace StimEditTest;

namespace {

// One view size and item count, with the layout expected for it. The name also becomes the suffix
// of the generated test's name, so it may hold only letters, digits and underscores and must
// differ from the other cases' names.
struct LayoutCase
{
    const char* name;
    int items;
    int width, height;
    // Expected results in pixels. The column is 0.15 of the view's width but at least 80: 800
    // gives 120, while 300 would give 45 and is raised to 80. The strip is the height set aside
    // for each of the two lower regions, half of what the wave's 0.76 of the height and 8 pixels
    // of spacing leave, held between 45 and 65: 500 gives (500 - 380 - 8) / 2 = 56, while 1000
    // would give 116 and is lowered to 65.
    float previewWidth, gap, strip;
};

// GoogleTest finds this overload through the argument's namespace and uses it to print the
// parameter. Without it a failure would show the struct as raw bytes.
void PrintTo(const LayoutCase& c, std::ostream* os)
{
    *os << c.name;
}

// Equal to float precision (a fraction of the width is rarely exact).
::testing::AssertionResult Near(const TRect& a, const TRect& b)
{
    // Compared edge by edge, in pixels. The AssertionResult carries both rectangles, so a failed
    // EXPECT_TRUE shows which edge is off.
    const float tol = 1e-3f;
    if (std::fabs(a.left - b.left) < tol && std::fabs(a.bottom - b.bottom) < tol && std::fabs(a.right - b.right) < tol &&
        std::fabs(a.top - b.top) < tol)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "(" << a.left << ", " << a.bottom << ", " << a.right << ", " << a.top
                                         << ") is not (" << b.left << ", " << b.bottom << ", " << b.right << ", "
                                         << b.top << ")";
}

// Adds a LayoutCase parameter to the shared fixture, so the test body below runs once for each
// case listed in the instantiation.
class StimEditLayout : public Fixture, public ::testing::WithParamInterface<LayoutCase>
{
};

} // namespace

TEST_P(StimEditLayout, RegionsFollowTheItemCountAndSize)
{
    const LayoutCase& c = GetParam();
    Probe* w = Make({}, c.width, c.height);
    w->SetItems(NewItems(c.items));
    const float L = float(w->LabelHeight());
    {
        // The label height comes from the widget's own font at 11 points plus 2 pixels. It is
        // worked out here rather than written as a number because font metrics differ between
        // machines.
        QFont f = w->font();
        f.setPointSize(11);
        EXPECT_EQ(L, QFontMetrics(f).height() + 2);
    }
    // The regions right of the column start at x0, which is 0 when there is no column. Coordinates
    // run upwards from the bottom edge, so the train region lies lowest and the wave region
    // highest.
    const float W = c.width, H = c.height, x0 = c.previewWidth + c.gap, h = c.strip;
    EXPECT_EQ(w->PreviewGap(), c.gap);
    EXPECT_TRUE(Near(w->WholeRegion(), TRect(0, 0, W, H)));
    EXPECT_TRUE(Near(w->PreviewRegion(), TRect(0, 0, c.previewWidth, H - L)));
    // Neighbouring regions are L + 8 pixels apart, L for a label line and 8 for spacing. With a
    // strip of 45 the train region ends at 41 - L, the period region runs from 49 to 90 - L, and
    // the wave region starts at 98.
    EXPECT_TRUE(Near(w->WaveRegion(), TRect(x0, 2 * h + 8, W, H - L)));
    EXPECT_TRUE(Near(w->PeriodRegion(), TRect(x0, h + 4, W, 2 * h - L)));
    EXPECT_TRUE(Near(w->TrainRegion(), TRect(x0, 0, W, h - L - 4)));

    // One cell per item from the top down, 3 pixels apart, inside the column.
    const UIntList channels = w->Channels();
    // A single item gets no preview cell and no column; the other regions then take the whole
    // width. The loop below starts at the second cell, so it does nothing when there are no cells.
    ASSERT_EQ(w->PreviewCells().size(), c.items >= 2 ? c.items : 0);
    for (int i = 1; i < w->PreviewCells().size(); ++i) {
        const TRect upper = w->Cell(channels.at(i - 1)), lower = w->Cell(channels.at(i));
        EXPECT_FLOAT_EQ(upper.bottom - lower.top, 3.0f) << i;
        EXPECT_FLOAT_EQ(upper.top - upper.bottom, lower.top - lower.bottom) << i;
        EXPECT_TRUE(Inside(w->PreviewRegion(), lower)) << i;
    }
    if (c.items >= 2) {
        EXPECT_FLOAT_EQ(w->Cell(channels.first()).top, H - L);
    }

    // Each control inside its region: the time controls centred across
    // them, the amplitude control at the right edge of the wave.
    using S = StimEditGL;
    EXPECT_TRUE(Inside(w->WaveRegion(), w->ScaleControl(S::WaveTime).body));
    EXPECT_TRUE(Inside(w->WaveRegion(), w->ScaleControl(S::WaveAmp).body));
    EXPECT_TRUE(Inside(w->PeriodRegion(), w->ScaleControl(S::PeriodTime).body));
    EXPECT_TRUE(Inside(w->TrainRegion(), w->ScaleControl(S::TrainTime).body));
    // Controls keep 3 pixels from the region's edge and are rounded to whole pixels: with a strip
    // of 45 the bottom is floor(101.5) = 101, and with a width of 600 the right edge below is
    // floor(597.5) = 597.
    EXPECT_EQ(w->ScaleControl(S::WaveTime).body.bottom, std::floor(2 * h + 8 + 3 + 0.5f));
    EXPECT_EQ(w->ScaleControl(S::WaveAmp).body.right, std::floor(W - 3 + 0.5f));
    const TRect& period = w->ScaleControl(S::PeriodTime).body;
    // The control's middle may miss the region's middle by up to 2 pixels, which leaves room for
    // the rounding to whole pixels.
    EXPECT_LE(std::fabs((period.bottom + period.top) / 2 - (h + 4 + 2 * h - L) / 2), 2.0f);
    for (S::Scale s : {S::WaveTime, S::WaveAmp, S::PeriodTime, S::TrainTime}) {
        const S::ScaleCtrl& ctrl = w->ScaleControl(s);
        EXPECT_TRUE(Inside(ctrl.body, ctrl.minus) && Inside(ctrl.body, ctrl.plus)) << s;
        EXPECT_EQ(ctrl.minus.right - ctrl.minus.left, 13.0f);
    }
    // The amplitude control stands upright with minus below plus, while the time control lies flat
    // with minus left of plus. The strict comparisons also prove that the two buttons don't
    // overlap.
    EXPECT_LT(w->ScaleControl(S::WaveAmp).minus.top, w->ScaleControl(S::WaveAmp).plus.bottom);
    EXPECT_LT(w->ScaleControl(S::WaveTime).minus.right, w->ScaleControl(S::WaveTime).plus.left);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StimEditLayout,
    ::testing::Values(
        // (400 - 0.76 x 400 - 8) / 2 = 44, raised to 45.
        LayoutCase{"TwoItems600x400", 2, 600, 400, 90, 5, 45},
        LayoutCase{"OneItemHasNoColumn", 1, 600, 400, 0, 0, 45},
        LayoutCase{"NarrowColumnStaysAt80", 3, 300, 400, 80, 5, 45},
        LayoutCase{"StripBetweenItsBounds", 4, 800, 500, 120, 5, 56},
        LayoutCase{"TallStripLoweredTo65", 2, 600, 1000, 90, 5, 65}),
    [](const ::testing::TestParamInfo<LayoutCase>& i) { return std::string(i.param.name); });

// ---- Selection ----

using StimEditSelection = Fixture;

// Items are handed over in reverse, so both the sorted channel list and the choice of channel 1
// must come from SetItems itself. An empty list is announced too, with an empty selection, so that
// listeners can clear what they show.
TEST_F(StimEditSelection, SetItemsSortsSelectsTheLowestChannelAndAlwaysAnnounces)
{
    Probe* w = Make();
    QSignalSpy spy(w, &StimEditGL::SelectionChanged);
    QList<StimItem> items = NewItems(3);
    std::reverse(items.begin(), items.end());
    EXPECT_TRUE(w->SetItems(items));
    EXPECT_EQ(w->Channels(), (UIntList{Chan(1), Chan(2), Chan(3)}));
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(Announced(spy, 0), UIntList{Chan(1)});

    EXPECT_TRUE(w->SetItems({}));
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(Announced(spy, 1), UIntList{});
    EXPECT_TRUE(w->PreviewCells().isEmpty());
}

TEST_F(StimEditSelection, ListSelectionKeepsTheGivenOrderAndDropsUnknownChannels)
{
    Probe* w = Make();
    const QList<StimItem> items = NewItems(4);
    w->SetItems(items);
    QSignalSpy spy(w, &StimEditGL::SelectionChanged);

    // Channel 9 has no item and the second 3 is a duplicate, so both are dropped and {3, 9, 1, 3}
    // becomes {3, 1}.
    w->SetSelected(UIntList{Chan(3), Chan(9), Chan(1), Chan(3)});
    EXPECT_EQ(w->SelectedChannels(), (UIntList{Chan(3), Chan(1)}));
    // Items in item order, whatever the selection's order.
    EXPECT_EQ(w->SelectedItems(), (QList<StimItem>{items[0], items[2]}));
    // Patterns follows the order of the items passed in, not of the channels: {3, 1} still yields
    // the pattern of channel 1 first.
    EXPECT_EQ(StimEditGL::Patterns(w->SelectedChannels(), items),
              (QList<StimPattern**>{items[0].pattern, items[2].pattern}));

    // Nothing known on an empty selection: silent; clearing one is announced.
    w->SetSelected(UIntList{});
    w->SetSelected(UIntList{Chan(9)});
    w->SetSelected(Chan(9));
    // The two announcements are the first selection and its clearing. The spy was attached after
    // SetItems, so that call's own announcement isn't among them.
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(Announced(spy, 1), UIntList{});

    w->ToggleSelected(UIntList{Chan(2), Chan(4)});
    EXPECT_EQ(w->SelectedChannels(), (UIntList{Chan(2), Chan(4)}));
    // Each channel in the list is toggled by itself: 4 was selected and leaves, 1 wasn't and is
    // appended after 2. The whole list makes one announcement, so the count ends at 4, and
    // toggling the unknown channel 9 adds none.
    w->ToggleSelected(UIntList{Chan(1), Chan(4)});
    EXPECT_EQ(w->SelectedChannels(), (UIntList{Chan(2), Chan(1)}));
    w->ToggleSelected(Chan(9));
    EXPECT_EQ(spy.count(), 4);
}

TEST_F(StimEditSelection, TwoPatternsOnOneChannelToggleAndLabelAsOne)
{
    Probe* w = Make();
    QList<StimItem> items = NewItems(2);
    StimPattern** second = mBank->New(Chan(1));
    ASSERT_TRUE(second);
    items << StimItem(Chan(1), second);
    w->SetItems(items);
    // Channels() has one entry per item, so the shared channel appears twice. The selection holds
    // channels, not items, and must list it once; toggling once per item would select it and
    // deselect it again at once.
    ASSERT_EQ(w->Channels(), (UIntList{Chan(1), Chan(1), Chan(2)}));

    w->SetSelected(Chan(2));
    w->ToggleSelected(Chan(1));
    EXPECT_EQ(w->SelectedChannels(), (UIntList{Chan(2), Chan(1)}));
    w->ToggleSelected(Chan(1));
    EXPECT_EQ(w->SelectedChannels(), UIntList{Chan(2)});

    // The channel's other item keeps its label.
    const QString label = Network()->ChannelPhysLabel(Chan(1));
    ASSERT_FALSE(label.isEmpty());
    w->SetSelected(UIntList{Chan(1)});
    ASSERT_TRUE(Show(w));
    EXPECT_EQ(w->RemoveItems({StimItem(Chan(1), second)}), 1);
    EXPECT_TRUE(Texts(w->Frame()).contains(label));
}

TEST_F(StimEditSelection, RemoveItemsCountsWhatWasHeldAndAnnouncesOnlyASelectionChange)
{
    Probe* w = Make();
    const QList<StimItem> items = NewItems(4);
    w->SetItems(items);
    w->SetSelected(UIntList{Chan(2), Chan(3)});
    QSignalSpy spy(w, &StimEditGL::SelectionChanged);

    EXPECT_EQ(w->RemoveItems({}), 0);
    // An item is matched by channel and pattern together. Each of these pairs has one half that is
    // held and one that doesn't belong to it, so nothing is removed.
    EXPECT_EQ(w->RemoveItems({StimItem(Chan(2), items[0].pattern), StimItem(Chan(9), items[1].pattern)}), 0);
    // Channel 4 wasn't selected, so its removal changes the cells but is not announced.
    EXPECT_EQ(w->RemoveItems({items[3]}), 1);
    EXPECT_EQ(spy.count(), 0);
    EXPECT_EQ(w->PreviewCells().size(), 3);

    // The same item given twice counts once. Channel 2 was selected, so the remaining selection
    // {3} is announced.
    EXPECT_EQ(w->RemoveItems({items[1], items[1]}), 1);
    ASSERT_EQ(spy.count(), 1);
    EXPECT_EQ(Announced(spy, 0), UIntList{Chan(3)});
    EXPECT_EQ(w->Channels(), (UIntList{Chan(1), Chan(3)}));
    EXPECT_EQ(w->PreviewCells().size(), 2);

    // Going from two items to one drops the preview column, and the wave region moves to the left
    // edge without a repaint being needed first.
    EXPECT_EQ(w->RemoveItems({items[0]}), 1);
    EXPECT_TRUE(w->PreviewCells().isEmpty());
    EXPECT_EQ(w->WaveRegion().left, 0.0f);
}

// ---- Update cycle ----

using StimEditUpdate = Fixture;

TEST_F(StimEditUpdate, PaintsOnlyForAChangeAndRepaintsWholeAfterAShow)
{
    Probe* w = Make();
    const QList<StimItem> items = NewItems(3);
    w->SetItems(items);
    ASSERT_TRUE(Show(w));
    ASSERT_TRUE(Settle(w));

    // Counts the paints caused by the change and the three updates after it. A result of 1
    // therefore also proves that the change was marked as handled and isn't painted again at each
    // update.
    auto paintsOver = [w](const std::function<void()>& change) {
        const int before = w->paints;
        change();
        for (int i = 0; i < 3; ++i)
            w->Update();
        return w->paints - before;
    };
    EXPECT_EQ(paintsOver([w] {
                  for (int i = 0; i < 17; ++i)
                      w->Update();
              }),
              0);
    // The pattern is changed directly, without telling the grid, which has to notice by itself in
    // Update. The static_cast makes no check at run time, so it depends on NewItems creating
    // RizavPattern objects.
    auto* pattern = static_cast<RizavPattern*>(*items[1].pattern);
    EXPECT_EQ(paintsOver([pattern] { pattern->SetPhase1Len(200, true); }), 1);
    EXPECT_EQ(paintsOver([&] { mScore->Add(items[2].channel, items[2].pattern); }), 1);
    EXPECT_EQ(paintsOver([w] { w->ManualUpdate(); }), 1);
    // A selection or scale change paints at the next update, not before.
    EXPECT_EQ(paintsOver([w] { w->ShiftWaveTimeScale(1); }), 1);
    // A shift by 0 leaves the scale index as it was and must not cost a paint.
    EXPECT_EQ(paintsOver([w] { w->ShiftWaveTimeScale(0); }), 0);
    EXPECT_EQ(paintsOver([w] { w->SetSelected(Chan(3)); }), 1);

    // The pointer entering and leaving the view each cost one paint. The second position is in
    // screen coordinates, so the test needs the window not to cover that point.
    ASSERT_TRUE(MoveCursor(w->mapToGlobal(QPoint(300, 200))));
    EXPECT_EQ(paintsOver([] {}), 1);
    EXPECT_TRUE(w->MouseInside());
    ASSERT_TRUE(MoveCursor(QPoint(1900, 1060)));
    EXPECT_EQ(paintsOver([] {}), 1);

    // Spoil the picture as a lost window would, then hide and show: the
    // expose paint, with no change marked, still draws every pixel.
    const TRect cell = w->Cell(Chan(3));
    // One pixel in from the right edge, at half height, lies on the outline of channel 3's cell.
    // That channel was selected above, which is why the highlight colour is expected here.
    const int x = int(cell.right) - 1, y = int((cell.bottom + cell.top) / 2);
    w->makeCurrent();
    ASSERT_TRUE(GLTest::Near(GLTest::ReadPixel(x, y), 1.0f, 0.8f, 0.2f)) << "selected cell outline";
    glClearColor(1, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    glFinish();
    ASSERT_TRUE(GLTest::Near(GLTest::ReadPixel(x, y), 1, 0, 0));
    w->hide();
    // Read after hiding, so that only a paint caused by the show can end the wait below.
    const int before = w->paints;
    ASSERT_TRUE(GLTest::ShowAndWait(w));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return w->paints > before; }));
    w->makeCurrent();
    EXPECT_TRUE(GLTest::Near(GLTest::ReadPixel(x, y), 1.0f, 0.8f, 0.2f))
        << GLTest::ReadPixel(x, y).name().toStdString();
    // A spot near the lower right corner, far from the cell, must be black again: redrawing the
    // cells alone would leave it red.
    EXPECT_TRUE(GLTest::Near(GLTest::ReadPixel(w->width() - 2, 2), 0, 0, 0));
}

TEST_F(StimEditUpdate, ALinkedBrowsersMapChangeRedrawsUntilItIsUnlinked)
{
    Probe* w = Make();
    w->SetItems(NewItems(2));
    ASSERT_TRUE(Show(w));
    ASSERT_TRUE(Settle(w));
    StimHardwareBrowser browser(Network(), mBank.get(), nullptr, {}, true);
    w->SetHwBrowser(&browser);
    const int before = w->paints;
    emit browser.MapChanged();
    // The signal paints at once, with no Update call in between. Frame() on the next line accounts
    // for the second paint, so the emit after unlinking must add none.
    EXPECT_EQ(w->paints, before + 1);
    EXPECT_TRUE(Texts(w->Frame()).contains(browser.ChannelLabel(Chan(1))));
    w->SetHwBrowser(nullptr);
    emit browser.MapChanged();
    EXPECT_EQ(w->paints, before + 2);  // the frame above only
}

// ---- Settings ----

using StimEditSettings = Fixture;

TEST_F(StimEditSettings, SixKeysRoundTripAndStoredIndexesAreClamped)
{
    using S = StimEditGL;
    Probe* fresh = Make();
    const QMap<QString, QVariant> defaults = fresh->Settings();
    QStringList keys{S::KEY_PrevWthFrac, S::KEY_WaveHgtFrac, S::KEY_WaveVoltIdx,
                     S::KEY_WaveTimeIdx, S::KEY_PrdTimeIdx,   S::KEY_TrainTimeIdx};
    // QMap returns its keys in ascending order, so the expected list has to be sorted before the
    // two are compared.
    keys.sort();
    EXPECT_EQ(defaults.keys(), keys);
    EXPECT_EQ(defaults.value(S::KEY_PrevWthFrac).userType(), int(QMetaType::Float));
    EXPECT_EQ(defaults.value(S::KEY_PrevWthFrac).toFloat(), 0.15f);
    EXPECT_EQ(defaults.value(S::KEY_WaveHgtFrac).toFloat(), 0.76f);
    EXPECT_EQ(S::TimeRanges.at(defaults.value(S::KEY_WaveTimeIdx).toInt()), 400);
    EXPECT_EQ(S::VoltRanges.at(defaults.value(S::KEY_WaveVoltIdx).toInt()), 160);
    EXPECT_EQ(S::TimeRanges.at(defaults.value(S::KEY_PrdTimeIdx).toInt()), 800);
    EXPECT_EQ(S::TimeRanges.at(defaults.value(S::KEY_TrainTimeIdx).toInt()), 1600);

    Probe* first = Make({{S::KEY_PrevWthFrac, 0.3f}, {S::KEY_WaveHgtFrac, 0.5f}});
    // The shifts move the scales off their defaults so that the round trip can't pass on defaults
    // alone: wave time goes from 3 to 5, period time from 4 to 8 and train time from 5 to 0.
    first->ShiftWaveTimeScale(2);
    first->ShiftWaveAmpScale(-1);
    first->ShiftPeriodTimeScale(4);
    first->ShiftTrainTimeScale(-5);
    Probe* second = Make(first->Settings());
    EXPECT_EQ(second->Settings(), first->Settings());
    EXPECT_EQ(second->ScaleIdx(S::WaveTime), 5);
    EXPECT_EQ(second->ScaleIdx(S::WaveAmp), 0);
    EXPECT_EQ(second->ScaleIdx(S::PeriodTime), 8);
    EXPECT_EQ(second->ScaleIdx(S::TrainTime), 0);
    second->SetItems(NewItems(2));
    // The stored fraction takes effect in the layout: 0.3 x 600 = 180, where the default 0.15
    // would give 90. Two items are needed for the column to exist at all.
    EXPECT_EQ(second->PreviewRegion().right, 180.0f);

    Probe* clamped = Make({{S::KEY_WaveTimeIdx, -1},
                           {S::KEY_WaveVoltIdx, 99},
                           {S::KEY_PrdTimeIdx, 99},
                           {S::KEY_TrainTimeIdx, QStringLiteral("wide")},
                           {S::KEY_PrevWthFrac, QStringLiteral("narrow")}});
    // A number out of range goes to the nearest end, so -1 becomes 0 and 99 becomes the last
    // index, 9 for the volt ranges and 13 for the time ranges. Text that is no number falls back
    // to the default instead, 5 for the train scale and 0.15 for the width.
    EXPECT_EQ(clamped->ScaleIdx(S::WaveTime), 0);
    EXPECT_EQ(clamped->ScaleIdx(S::WaveAmp), 9);
    EXPECT_EQ(clamped->ScaleIdx(S::PeriodTime), 13);
    EXPECT_EQ(clamped->ScaleIdx(S::TrainTime), 5);
    EXPECT_EQ(clamped->Settings().value(S::KEY_PrevWthFrac).toFloat(), 0.15f);
}

TEST_F(StimEditSettings, ANullScoreIsLoggedAndThrown)
{
    // Created before the constructor runs, so that the message logged ahead of the exception is
    // captured.
    LogCapture log;
    const QString where = QStringLiteral(
        "StimEditGL::StimEditGL(VexaCache *, StimScore *, QGLFormat *, bool, QWidget *, QMap<QString, QVariant>)");
    try {
        StimEditGL w(Network(), nullptr, nullptr, false, nullptr, {});
        FAIL() << "no exception";
    } catch (const CorvaneException& e) {
        // The message list and the location are both compared exactly, so a change to either text
        // has to be made here as well.
        EXPECT_EQ(e.Messages(), QStringList{"StimScore arg was NULL!"});
        EXPECT_EQ(e.Location(), where);
    }
    EXPECT_TRUE(log.Has("StimScore arg was NULL!"));
    // The host passes the failure on to its caller rather than existing without a grid, and it
    // refuses a null network in the same way.
    EXPECT_THROW(StimEditView(Network(), nullptr, false, nullptr, {}), CorvaneException);
    EXPECT_THROW(StimEditView(nullptr, mScore.get(), false, nullptr, {}), CorvaneException);
}

// ---- Host ----

using StimEditHost = Fixture;

TEST_F(StimEditHost, ForwardsToItsGridAndCountsWhatItHolds)
{
    StimEditView view(Network(), mScore.get(), false, nullptr, {{StimEditGL::KEY_WaveTimeIdx, 7}});
    ASSERT_TRUE(view.GL());
    EXPECT_EQ(view.GL()->parentWidget(), view.findChild<QWidget*>(QStringLiteral("widget_GLContainer")));
    EXPECT_TRUE(view.findChild<QWidget*>(QStringLiteral("widget_MainContents"))
                    ->styleSheet()
                    .contains(QStringLiteral("background-color: rgb(0,0,0);")));
    EXPECT_EQ(view.Settings(), view.GL()->Settings());
    EXPECT_EQ(view.Settings().value(StimEditGL::KEY_WaveTimeIdx).toInt(), 7);

    // Listens to the host's signal, not the grid's, so the counts below prove that announcements
    // are passed on. SelectItems keeps the order in which the items are given.
    QSignalSpy spy(&view, &StimEditView::SelectionChanged);
    const QList<StimItem> items = NewItems(3);
    EXPECT_TRUE(view.SetItems(items));
    view.SelectItems({items[2], items[0]});
    ASSERT_EQ(spy.count(), 2);
    EXPECT_EQ(Announced(spy, 1), (UIntList{Chan(3), Chan(1)}));
    EXPECT_EQ(view.GL()->SelectedChannels(), (UIntList{Chan(3), Chan(1)}));

    // Unlike the grid's RemoveItems, which returns how many items it removed, the host's returns
    // how many are left: 3 when nothing matches, then 2.
    EXPECT_EQ(view.RemoveItems({StimItem(Chan(7), items[0].pattern)}), 3);
    EXPECT_EQ(view.RemoveItems({items[0]}), 2);
    EXPECT_EQ(Announced(spy, spy.count() - 1), UIntList{Chan(3)});
    EXPECT_TRUE(view.Update(true));
    EXPECT_TRUE(view.Update());
}

TEST_F(StimEditHost, ANewViewSavesExactlyTheGridsSixDefaults)
{
    StimEditView view(Network(), mScore.get(), false, nullptr, {});
    Probe* grid = Make();
    // Comparing with a bare grid catches a host that adds a key of its own or changes a default on
    // the way through.
    EXPECT_EQ(view.Settings(), grid->Settings());
    EXPECT_EQ(view.Settings().size(), 6);
}
