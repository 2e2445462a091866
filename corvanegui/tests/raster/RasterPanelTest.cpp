// The chart-recorder panel over the full model's catalog, unshown on the
// Xvfb display: construction, signals in and out through the signal set's
// selection and its regeneration, the line defaults, colours, label texts,
// and the settings map with its limits on damaged input.
#include "CorvaneException.h"
#include "RasterTestSupport.h"

#include <QSignalSpy>

#include <algorithm>

namespace {

class RasterPanelTest : public RasterFullModel
{
protected:
    void SetUp() override
    {
        // The base set-up has to come first, because the panel is built on its cache and signal
        // set.
        RasterFullModel::SetUp();
        MakePanel();
    }
    // Raw signals of channels 0 .. n-1, each in a row of its own.
    void AddRaw(int n)
    {
        Select(Raws(n));
        panel->UpdateDisplayCache();
    }
};

// Packs the parts of a guid one byte each: Analog(0) is 0x01210100 and the channel index fills the
// lowest byte.
constexpr quint32 Analog(int i)
{
    return 1u << 24 | 33u << 16 | 1u << 8 | quint32(i);
}

TEST_F(RasterPanelTest, ANullSignalSetIsRefusedWithItsMessage)
{
    try {
        RasterGLPanel bad(fx, nullptr, false, nullptr, nullptr, {});
        FAIL() << "no exception";
    } catch (const CorvaneException& e) {
        EXPECT_EQ(e.Messages(), QStringList{QStringLiteral("VexaSignalSet arg was NULL!")});
        EXPECT_EQ(e.Location(), QStringLiteral("RasterGLPanel::RasterGLPanel(VexaCache *, VexaSignalSet *, bool, "
                                               "QGLFormat *, QWidget *, QMap<QString, QVariant>)"));
    }
    // The cache is required as well; the set is a good one here, so the null cache alone causes
    // the throw.
    EXPECT_THROW(RasterGLPanel(nullptr, set.get(), false, nullptr, nullptr, {}), CorvaneException);
}

TEST_F(RasterPanelTest, SelectedSignalsBecomeLinesWithTheirKindsDefaults)
{
    Select({Raw(0), Analog(0)});
    // Added directly: selected, a spike signal brings its preview along.
    ASSERT_TRUE(panel->AddSignal(Md(Spike(0))));
    ASSERT_EQ(panel->mGroupOfLine.size(), 3);
    EXPECT_EQ(panel->mGroups.size(), 3);
    EXPECT_EQ(panel->mNewLines.size(), 3);
    // The line added last is the one to bring into view.
    EXPECT_EQ(panel->mLineToReveal, panel->Line(Spike(0)));

    const struct
    {
        quint32 guid;
        int height, range, maxHeight;
        bool fixed;
    } rows[] = {
        {Raw(0), 31, 500, 2147483647, false},
        {Spike(0), 21, 500, 21, true},
        {Analog(0), 31, 1000, 2147483647, false},  // "mV"
    };
    for (const auto& r : rows) {
        const RasterLine* line = panel->Line(r.guid);
        ASSERT_NE(line, nullptr) << std::hex << r.guid;
        EXPECT_EQ(line->Height(), r.height) << std::hex << r.guid;
        EXPECT_EQ(line->mHalfDisplayRange, r.range) << std::hex << r.guid;
        EXPECT_EQ(line->mMaxHeight, r.maxHeight) << std::hex << r.guid;
        EXPECT_EQ(line->mDisplayRangeIsFixed, r.fixed) << std::hex << r.guid;
        EXPECT_EQ(line->mMetadata, Md(r.guid));
    }
    // The spike line's maximum of 21 holds against a later, larger request.
    panel->Line(Spike(0))->SetHeightGridUnits(100);
    EXPECT_EQ(panel->Line(Spike(0))->Height(), 21);

    // Announced again: no second line.
    EXPECT_TRUE(set->SelectSignal(Raw(0)));
    EXPECT_EQ(panel->mGroupOfLine.size(), 3);
    EXPECT_FALSE(panel->AddSignal(Md(Raw(0))));
    EXPECT_FALSE(panel->AddSignal(nullptr));

    // Ten signals, three of them shown: seven rows more, and true.
    SigMDataList ten;
    // The first three entries are the signals already shown; Raw(3) .. Raw(9) are new, so 3 + 7
    // rows result. The call returns true although three entries were refused.
    for (int i = 0; i < 10; ++i)
        ten << set->Signals().value(i < 3 ? rows[i].guid : Raw(i));
    EXPECT_TRUE(panel->AddSignals(ten));
    EXPECT_EQ(panel->mGroups.size(), 10);
    EXPECT_FALSE(panel->AddSignals({}));
}

TEST_F(RasterPanelTest, UnselectedSignalsLeaveAndTheViewStaysInRange)
{
    AddRaw(8);
    // Rows are 31 high, so a view of 40 shows one whole row and part of the next, out of 248
    // pixels in all.
    panel->mVportHeight = 40;
    panel->mVportOffsetY = panel->mGroupTops.at(2);
    ASSERT_EQ(panel->FirstVisibleGroupIdx(), 2);
    // A row above the first visible one goes: the view moves on to the row
    // after it.
    ASSERT_TRUE(set->UnselectSignal(Raw(0)));
    EXPECT_EQ(panel->Line(Raw(0)), nullptr);
    ASSERT_EQ(panel->mGroups.size(), 7);
    EXPECT_EQ(panel->mVportOffsetY, panel->mGroupTops.at(3));
    EXPECT_FALSE(panel->RemoveSignal(Raw(0)));

    // Down to one row, then none: the view back at the top.
    for (int i = 1; i < 8; ++i)
        set->UnselectSignal(Raw(i));
    // With the last row gone the total height and both offsets must be back at 0, or the next
    // added row could lie outside the view.
    EXPECT_TRUE(panel->mGroups.isEmpty());
    EXPECT_EQ(panel->mTotalHeight, 0);
    EXPECT_EQ(panel->mVportOffsetY, 0);
    EXPECT_EQ(panel->mVportOffsetX, 0);
    EXPECT_TRUE(panel->mHighlightedGroups.isEmpty());
}

TEST_F(RasterPanelTest, ALineAddedAndRemovedBeforeTheTickIsForgotten)
{
    Select({Raw(0), Raw(1)});
    ASSERT_EQ(panel->mNewLines.size(), 2);
    set->UnselectSignal(Raw(1));
    EXPECT_EQ(panel->mNewLines.size(), 1);
    // Raw(1) was added last and was therefore the line to reveal. New lines and the line to reveal
    // are held as pointers, so removal has to clear both before the tick uses them.
    EXPECT_EQ(panel->mLineToReveal, nullptr);
    EXPECT_TRUE(panel->mNewLines.contains(panel->Line(Raw(0))));
}

TEST_F(RasterPanelTest, AFullRowRefusesALineAndReleasesIt)
{
    AddRaw(1);
    // Row 0 already holds Raw(0); Raw(1) .. Raw(15) fill it to its sixteen lines, whose heights
    // add up to 496.
    for (int i = 1; i < RasterLineGroupCapacity; ++i)
        ASSERT_TRUE(panel->AddSignalToGroup(Md(Raw(i)), 0)) << i;
    ASSERT_EQ(panel->mGroups.at(0)->mLineCount, RasterLineGroupCapacity);
    EXPECT_EQ(panel->mGroups.at(0)->mHeight, 16 * 31);

    // The refusal must also undo what was set up for the line: it may not remain in the lookup by
    // guid, or a later AddSignal would take the signal as already shown.
    EXPECT_FALSE(panel->AddSignalToGroup(Md(Raw(16)), 0));
    EXPECT_EQ(panel->Line(Raw(16)), nullptr);
    EXPECT_EQ(panel->mGroupOfLine.size(), RasterLineGroupCapacity);
    // Row 0 is the sole row, so 1 is just past the end. Neither index creates a row.
    EXPECT_FALSE(panel->AddSignalToGroup(Md(Raw(17)), 1));
    EXPECT_FALSE(panel->AddSignalToGroup(Md(Raw(17)), -1));
    // Nothing is left behind: the signal can have a row of its own.
    EXPECT_TRUE(panel->AddSignal(Md(Raw(16))));

    // Inserted rows go where asked, or last.
    EXPECT_TRUE(panel->InsertSignal(Md(Raw(20)), 0));
    // A position past the end is no error and means last. Raw(21) is shown after this, so
    // inserting it again is refused even with a good position.
    EXPECT_TRUE(panel->InsertSignal(Md(Raw(21)), 99));
    EXPECT_FALSE(panel->InsertSignal(Md(Raw(21)), 0));
    EXPECT_EQ(panel->RowGUIDs().first(), Raw(20));
    EXPECT_EQ(panel->RowGUIDs().last(), Raw(21));
    // The last entry is the bottom edge of the last row, not its top. The rows hold 1 + 16 + 1 + 1
    // = 19 lines of 31 pixels, so the last row starts at 558 and ends at 589.
    EXPECT_EQ(panel->mGroupTops.last(), 18 * 31 + 31);
}

TEST_F(RasterPanelTest, RowRemovalGoesThroughTheSetsSelection)
{
    AddRaw(4);
    // Gives row 1 two lines, so that deleting one row has to unselect two signals.
    panel->AddSignalToGroup(Md(Raw(9)), 1);
    QSignalSpy unselected(set.get(), &VexaSignalSet::SignalUnselected);
    // Rows are deleted by key, not by position; an unknown key such as 12345 below returns false.
    EXPECT_TRUE(panel->DeleteGroup(panel->mGroups.at(1)->mKey));
    EXPECT_EQ(unselected.count(), 2);
    EXPECT_FALSE(set->IsSelected(Raw(1)));
    EXPECT_FALSE(set->IsSelected(Raw(9)));
    EXPECT_EQ(panel->RowGUIDs(), (QList<quint32>{Raw(0), Raw(2), Raw(3)}));
    EXPECT_FALSE(panel->DeleteGroup(12345));

    panel->SetGroupHighlighted(panel->mGroups.at(0), true, false);
    // Positions count the three rows that are left, so 0 and 2 are Raw(0) and Raw(3), and Raw(2)
    // remains.
    panel->SetGroupHighlighted(panel->mGroups.at(2), true, false);
    panel->DeleteHighlightedGroups();
    EXPECT_EQ(panel->RowGUIDs(), QList<quint32>{Raw(2)});
    EXPECT_TRUE(panel->mHighlightedGroups.isEmpty());
    EXPECT_EQ(set->SelectedCount(), 1);
}

TEST_F(RasterPanelTest, SignalsTheSetNoLongerFindsTakeTheirLines)
{
    Select({Raw(0), Lfp(0), SigGuid(1, 4, 1, 0), SigGuid(1, 4, 2, 0)});
    // Highlights a row that is about to vanish; a highlight left behind would refer to a group
    // that no longer exists.
    panel->SetGroupHighlighted(panel->mGroups.at(0), true, false);
    panel->UpdateDisplayCache();
    QSignalSpy gone(set.get(), &VexaSignalSet::SignalsUnavailable);
    ASSERT_TRUE(set->SetModIDFilterMode(VexaSignalSet::FilterExclude));
    // Excluding module 2 takes Raw(0) and Lfp(0) out of the set, and the set reports this in a
    // single signal. The two signals of module 4 stay.
    ASSERT_TRUE(set->AddModIDFilter(2));
    ASSERT_EQ(gone.count(), 1);
    EXPECT_TRUE(gone.at(0).at(0).value<UIntList>().contains(Raw(0)));
    EXPECT_EQ(panel->RowGUIDs(), (QList<quint32>{SigGuid(1, 4, 1, 0), SigGuid(1, 4, 2, 0)}));
    // All four lines were new; the two that went must be gone from this collection as well.
    EXPECT_EQ(panel->mNewLines.size(), 2);
    EXPECT_TRUE(panel->mHighlightedGroups.isEmpty());
    // Every other path still walks sound lines.
    panel->OnSortSignalsBySource();
    panel->UpdateDisplayCache();
    EXPECT_EQ(panel->Settings().value(RasterGLPanel::KEY_SelectedSigs).toList().size(), 2);
}

TEST_F(RasterPanelTest, ColoursFollowTheRowsOrBySourceTheSources)
{
    Select({Raw(0), Lfp(0), Raw(1), Lfp(1)});
    // Finds the palette entry that equals a line's signal colour, or -1 for a colour outside the
    // palette. Exact float comparison is enough if the colour is copied from the table.
    const auto colourIndex = [&](quint32 guid) {
        const float* rgb = panel->Line(guid)->mColorScheme.signal;
        for (int i = 0; i < CorvaneColorScheme::ColorSetCount; ++i)
            if (std::equal(rgb, rgb + 3, CorvaneColorScheme::ColorSet[i]))
                return i;
        return -1;
    };
    // Sorted by source, the raw and the LFP signal of one electrode share a colour, and the next
    // electrode gets another one.
    panel->OnSortSignalsBySource();
    panel->ReassignLineColors();
    EXPECT_EQ(colourIndex(Raw(0)), colourIndex(Lfp(0)));
    EXPECT_EQ(colourIndex(Raw(1)), colourIndex(Lfp(1)));
    EXPECT_NE(colourIndex(Raw(0)), colourIndex(Raw(1)));

    panel->OnSortSignalsByType();
    panel->ReassignLineColors();
    QList<int> indexes;
    for (quint32 g : panel->RowGUIDs())
        indexes << colourIndex(g);
    // Under the sort by type the colour follows the row number, whatever the signal is.
    EXPECT_EQ(indexes, (QList<int>{0, 1, 2, 3}));

    const float red[3] = {1.0f, 0.0f, 0.0f};
    EXPECT_TRUE(panel->SetLineColor(Raw(0), red));
    EXPECT_EQ(panel->Line(Raw(0))->mColorScheme.signal[0], 1.0f);
    // A null colour and a signal without a line are both refused with false.
    EXPECT_FALSE(panel->SetLineColor(Raw(0), nullptr));
    EXPECT_FALSE(panel->SetLineColor(Raw(5), red));
}

TEST_F(RasterPanelTest, SortPrefixesOfUserLabels)
{
    // The label carries two things: the name E7 A-007 and, in brackets, the number 23, by which
    // the sort type 1 below orders.
    SetUserLabel(1, 0, QStringLiteral("E7 A-007 [23]"));
    set->Update();
    // The index is built from the signals' labels, so the set has to be updated first.
    panel->BuildMapIndex();
    const VexaSignalMetadata* labelled = Md(Raw(0));
    ASSERT_EQ(labelled->mChannelLabel, QStringLiteral("E7 A-007"));
    const struct
    {
        int sortType;
        // The prefix before the @ makes a plain text sort follow the chosen order. The number is
        // padded to six digits, since as text 100 would otherwise come before 23. Type 7 has no
        // prefix, and a signal without a user label gives an empty text under all four types.
        const char* expected;
    } rows[] = {{0, " @E7 A-007"}, {1, " 000023@E7 A-007"}, {2, " elec1@E7 A-007"}, {7, "E7 A-007"}};
    for (const auto& r : rows) {
        panel->mMappedSortType = r.sortType;
        EXPECT_EQ(panel->GetPhysLabelUser(labelled), QString::fromLatin1(r.expected)) << r.sortType;
        EXPECT_EQ(panel->GetPhysLabelUser(Md(Raw(1))), QString()) << r.sortType;
    }
    EXPECT_EQ(panel->GetPhysLabelDef(Md(Raw(1))), QStringLiteral("elec2"));
    // A label missing from the index is no error; its number reads as 0.
    panel->mMapIndex.clear();
    panel->mMappedSortType = 1;
    EXPECT_EQ(panel->GetPhysLabelUser(labelled), QStringLiteral(" 000000@E7 A-007"));

    EXPECT_EQ(RasterGLPanel::StripSortPrefix(QStringLiteral("  @E7")), QStringLiteral("E7"));
    // Stripping removes blanks followed by the @. A prefix with digits or a name in it is left as
    // it is.
    EXPECT_EQ(RasterGLPanel::StripSortPrefix(QStringLiteral(" 000023@E7")), QStringLiteral(" 000023@E7"));
    EXPECT_EQ(RasterGLPanel::StripSortPrefix(QStringLiteral(" elec1@E7")), QStringLiteral(" elec1@E7"));
}

// ---------------------------------------------------------------------------
// Settings

TEST_F(RasterPanelTest, AnEmptyPanelsSettings)
{
    const QMap<QString, QVariant> map = panel->Settings();
    // Five lists with an entry per line, and six single values.
    EXPECT_EQ(map.size(), 11);
    for (const QString& key : {RasterGLPanel::KEY_SelectedSigs, RasterGLPanel::KEY_LineHights,
                               RasterGLPanel::KEY_LineRanges, RasterGLPanel::KEY_SigAvg, RasterGLPanel::KEY_AutoFitOn})
        EXPECT_TRUE(map.value(key).toList().isEmpty()) << key.toStdString();
    // The keys are spelled out from here on instead of using the constants: the text is what saved
    // settings are found by, so a changed constant has to fail here.
    EXPECT_EQ(map.value(QStringLiteral("KEY_FirstVisibleLine")), QVariant(0));
    EXPECT_EQ(map.value(QStringLiteral("KEY_RasterSpeed")), QVariant(10));
    EXPECT_EQ(map.value(QStringLiteral("KEY_LineSortingMode")), QVariant(1));
    EXPECT_EQ(map.value(QStringLiteral("KEY_LineColorsEnabled")), QVariant(false));
    EXPECT_EQ(map.value(QStringLiteral("KEY_SignalClippingEnabled")), QVariant(true));
    EXPECT_EQ(map.value(QStringLiteral("KEY_RasterMode")), QVariant(0));
}

struct SpeedCase
{
    const char* name;
    // An invalid QVariant means that the key is left out of the map altogether.
    QVariant saved;
    int msecPerBin;
};

class RasterSpeedTest : public RasterFullModel, public ::testing::WithParamInterface<SpeedCase>
{
protected:
    // The bin width needs no signals: the small model loads in a fraction of
    // the time.
    void SetUp() override
    {
        // Stands in for the base SetUp, which is not called. It also makes no panel, since each
        // case has to build one from its own map.
        const SimModelPtr small = VexaCatalogFixture::Model(QStringLiteral("small"));
        ASSERT_TRUE(small);
        Load(*small);
        fx = mCache.get();
        set = std::make_unique<VexaSignalSet>(fx, VexaSignalSet::NoneSelected, QList<quint32>());
    }
};

TEST_P(RasterSpeedTest, RestoredBinWidth)
{
    QMap<QString, QVariant> map;
    if (GetParam().saved.isValid())
        map.insert(RasterGLPanel::KEY_RasterSpeed, GetParam().saved);
    MakePanel(map);
    // The panel and its signal server keep the bin width separately and must agree, or bins would
    // be drawn at a width they were not made with.
    EXPECT_EQ(panel->mMsecPerBin, GetParam().msecPerBin);
    EXPECT_EQ(panel->mSignalServer.MsecPerBin(), GetParam().msecPerBin);
}

// The two ends are treated differently: a value that is too small is raised to 3, while one above
// 10000 is dropped for the default 10. A width missing from the speed table, such as 7, is kept.
INSTANTIATE_TEST_SUITE_P(Cases, RasterSpeedTest,
                         ::testing::Values(SpeedCase{"Missing", QVariant(), 10}, SpeedCase{"Zero", 0, 3},
                                           SpeedCase{"Negative", -40, 3}, SpeedCase{"Saved", 40, 40},
                                           SpeedCase{"SavedAsText", QStringLiteral("20"), 20},
                                           SpeedCase{"NotInTheTable", 7, 7},
                                           SpeedCase{"LongestAllowed", 10000, 10000},
                                           SpeedCase{"AboveTenSeconds", 10001, 10},
                                           SpeedCase{"NotANumber", QStringLiteral("fast"), 10},
                                           SpeedCase{"AList", QVariantList{20}, 10}),
                         [](const ::testing::TestParamInfo<SpeedCase>& info) { return std::string(info.param.name); });

TEST_F(RasterPanelTest, SavedLinesComeBackWithTheirValuesAndOrder)
{
    AddRaw(3);
    Select({Lfp(0)});
    // Every saved property gets a value other than its default, spread over different lines, so a
    // value restored to the wrong line or not at all is noticed.
    panel->Line(Raw(1))->SetHeightGridUnits(101);
    panel->Line(Raw(1))->SetDisplayRange(2000);
    panel->Line(Raw(2))->mRecentAvg = -12.5f;
    panel->Line(Raw(2))->mCenterOnAverage = true;
    // Sorting comes before saving, so the saved order is the sorted one and has to return with the
    // sort mode, 2.
    panel->OnSortSignalsBySource();
    panel->UpdateDisplayCache();
    panel->mRasterMode = 2;
    panel->mMsecPerBin = 20;
    panel->mColorEnabled = true;
    panel->mClipping = false;
    const QMap<QString, QVariant> saved = panel->Settings();
    EXPECT_EQ(saved.value(RasterGLPanel::KEY_RasterMode), QVariant(2)) << "a paused panel saves 2";

    // The old panel has to go before the new one is made: both would otherwise react to the same
    // signal set.
    panel.reset();
    MakePanel(saved);
    // The whole map is compared, so the order of the signals and the lists that belong to it by
    // position are checked in one go.
    EXPECT_EQ(panel->Settings(), saved);
    EXPECT_EQ(panel->mRasterMode, 2);
    // The mode before the pause is not among the saved values, so a restored panel needs one to
    // resume with.
    EXPECT_EQ(panel->mModeBeforePause, 0) << "a restored pause returns to sweeping";
    EXPECT_EQ(panel->mSortCriteria, 2);
    // Restored lines are not new: the next tick leaves them where they are.
    EXPECT_TRUE(panel->mNewLines.isEmpty());
    EXPECT_EQ(panel->mLineToReveal, nullptr);
}

TEST_F(RasterPanelTest, ASelectionThatAlreadyMatchesIsLeftAlone)
{
    Select({Raw(0), Raw(1)});
    const QMap<QString, QVariant> saved = panel->Settings();
    panel.reset();
    // The spies are in place before the panel is made, because the restoring happens in its
    // constructor.
    QSignalSpy selected(set.get(), &VexaSignalSet::SignalSelected);
    QSignalSpy unselected(set.get(), &VexaSignalSet::SignalUnselected);
    MakePanel(saved);
    EXPECT_EQ(selected.count(), 0);
    EXPECT_EQ(unselected.count(), 0);
    EXPECT_EQ(panel->RowGUIDs().size(), 2);

    // One more selected than saved: the selection is made to match.
    panel.reset();
    // Selected while no panel exists, so the set holds three signals against two saved; the new
    // panel has to unselect Raw(5).
    Select({Raw(5)});
    MakePanel(saved);
    EXPECT_FALSE(set->IsSelected(Raw(5)));
    EXPECT_EQ(set->SelectedCount(), 2);
}

TEST_F(RasterPanelTest, DamagedSavedValuesReadAsMissingOrAtTheirLimits)
{
    QMap<QString, QVariant> map;
    // Raw 0 .. 4, a duplicate, an unpublished analog input (dropped), text
    // and nonsense entries.
    map.insert(RasterGLPanel::KEY_SelectedSigs,
               QVariantList{uint(Raw(0)), QString::number(Raw(1)), uint(Raw(2)), uint(Raw(3)), uint(Raw(4)),
                            uint(Raw(0)), uint(Analog(0)), QStringLiteral("x")});
    // Zero, the word and the negative number fall back to 31, the text 51 is read as a number, and
    // 5000 is cut to 1001.
    map.insert(RasterGLPanel::KEY_LineHights, QVariantList{0, QStringLiteral("51"), 5000, QStringLiteral("tall"), -3});
    map.insert(RasterGLPanel::KEY_LineRanges, QVariantList{0, 200, 2000000000, QVariantList{1}});
    // The texts nan and inf would convert to floats, but neither is a usable average; both lines
    // get 0.
    map.insert(RasterGLPanel::KEY_SigAvg, QVariantList{1.5, QStringLiteral("nan"), QStringLiteral("inf"), 2});
    map.insert(RasterGLPanel::KEY_AutoFitOn, QVariantList{QStringLiteral("true"), QStringLiteral("maybe"), 1});
    map.insert(RasterGLPanel::KEY_ColorOn, QStringLiteral("maybe"));
    map.insert(RasterGLPanel::KEY_ClipOn, QStringLiteral("false"));
    map.insert(RasterGLPanel::KEY_SortMode, QStringLiteral("2"));
    // A map cannot be read as a number, so the mode is the default 0.
    map.insert(RasterGLPanel::KEY_RasterMode, QVariantMap());
    map.insert(RasterGLPanel::KEY_TopVisLine, -4);
    MakePanel(map);

    EXPECT_FALSE(panel->mColorEnabled);
    EXPECT_FALSE(panel->mClipping);
    EXPECT_EQ(panel->mSortCriteria, 2);
    EXPECT_EQ(panel->mRasterMode, 0);
    EXPECT_EQ(panel->mVportOffsetY, 0);
    // Eight entries, five lines: the duplicate, the dropped analog input and the text add none.
    ASSERT_EQ(panel->mGroupOfLine.size(), 5);
    EXPECT_EQ(set->SelectedCount(), 5);
    const struct
    {
        quint32 guid;
        int height, range;
        float average;
        bool autoFit;
    } rows[] = {
        {Raw(0), 31, 500, 1.5f, true},                  // 0 reads as missing
        {Raw(1), 51, 200, 0.0f, false},                 // text numbers are numbers
        {Raw(2), 1001, 50000000, 0.0f, true},           // held to the limits
        {Raw(3), 31, 500, 2.0f, false},                 // wrongly typed entries
        {Raw(4), 31, 500, 0.0f, false},                 // beyond the lists
    };
    for (const auto& r : rows) {
        const RasterLine* line = panel->Line(r.guid);
        ASSERT_NE(line, nullptr) << std::hex << r.guid;
        EXPECT_EQ(line->Height(), r.height) << std::hex << r.guid;
        EXPECT_EQ(line->mHalfDisplayRange, r.range) << std::hex << r.guid;
        EXPECT_EQ(line->mRecentAvg, r.average) << std::hex << r.guid;
        EXPECT_EQ(line->mCenterOnAverage, r.autoFit) << std::hex << r.guid;
    }

    // Lists of the wrong kind read as empty: the saved signals' defaults.
    panel.reset();
    // A bare value where a list belongs is not taken as a list of one. Raw(1) had 51 and 200
    // before, so the defaults below show that both lists were ignored.
    map.insert(RasterGLPanel::KEY_LineHights, QStringLiteral("51"));
    map.insert(RasterGLPanel::KEY_LineRanges, 7);
    MakePanel(map);
    EXPECT_EQ(panel->Line(Raw(1))->Height(), 31);
    EXPECT_EQ(panel->Line(Raw(1))->mHalfDisplayRange, 500);
}

TEST_F(RasterPanelTest, TheFirstVisibleRowIsRestoredWithinTheRows)
{
    AddRaw(6);
    panel->mVportOffsetY = panel->mGroupTops.at(4);
    QMap<QString, QVariant> saved = panel->Settings();
    // The row's position is saved, not the pixel offset; on restoring it is turned back into
    // pixels, 4 * 31 = 124.
    EXPECT_EQ(saved.value(RasterGLPanel::KEY_TopVisLine), QVariant(4));
    panel.reset();
    MakePanel(saved);
    EXPECT_EQ(panel->mVportOffsetY, 4 * 31);
    EXPECT_EQ(panel->FirstVisibleGroupIdx(), 4);

    panel.reset();
    // Six rows have the positions 0 .. 5, so 6 is the first one out of range. The view goes to the
    // top, not to the last row.
    saved.insert(RasterGLPanel::KEY_TopVisLine, 6);
    MakePanel(saved);
    EXPECT_EQ(panel->mVportOffsetY, 0);
}

TEST_F(RasterPanelTest, RestoringNoSignalsAddsNoLineButSortsAndResetsTheView)
{
    AddRaw(3);
    panel->mVportOffsetY = 31;
    panel->mVportOffsetX = 5;
    QSignalSpy sorting(panel.get(), &RasterGLPanel::SortingChanged);
    // The height for Raw(0) comes without Raw(0) in the list of signals, so the line already shown
    // keeps its 31. The sorting is still announced once, both offsets go to 0, and the empty list
    // does not clear the selection.
    panel->InitLines({}, {{Raw(0), 101}}, {}, {}, {});
    EXPECT_EQ(panel->mGroupOfLine.size(), 3);
    EXPECT_EQ(panel->Line(Raw(0))->Height(), 31);
    EXPECT_EQ(sorting.count(), 1);
    EXPECT_EQ(panel->mVportOffsetY, 0);
    EXPECT_EQ(panel->mVportOffsetX, 0);
    EXPECT_EQ(set->SelectedCount(), 3);
}

} // namespace
