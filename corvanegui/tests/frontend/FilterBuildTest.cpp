// The filter panel's table as built from the cache, and its texts and
// lookups.
#include "FilterPanelTestSupport.h"

#include <QCoreApplication>
#include <QHeaderView>
#include <QPointer>
#include <QSignalSpy>

#include <cmath>
#include <limits>

namespace {

using namespace PanelTest;
using VFC = VexaFilterControl;

// Build fills the cache with processors and their front ends, and Make then creates the panel for
// a list of processor numbers. The tests read the resulting table, combos and row records, so both
// calls have to come in this order.
class FilterBuild : public Fixture
{
};

TEST_F(FilterBuild, RowsFollowTheFrontEndIdTextWhateverTheSlots)
{
    // Processor 2: a front end on port B, slot 0, and one on port A, slot 1.
    Build({{10, {Standard(1, 0, 0)}}, {2, {Standard(1, 1, 0), Standard(3, 0, 1)}}});
    // The rows are sorted by text and not by number: "PROC[10]" comes before "PROC[2]" because "1"
    // sorts before "2", and "FE-A:2" before "FE-B:1" although its slot is the higher one. The slot
    // is counted from 1 in the text.
    Make({2, 10});
    QStringList ids;
    for (int r = 0; r < Table()->rowCount(); ++r)
        ids << Cell(r, VFC::ColFrontEndId) + QLatin1Char(' ') + Cell(r, VFC::ColStream);
    EXPECT_EQ(ids, (QStringList{"PROC[10] FE-A:1 LFP", "PROC[10] FE-A:1 Spike", "PROC[2] FE-A:2 LFP",
                                "PROC[2] FE-A:2 Spike", "PROC[2] FE-B:1 LFP", "PROC[2] FE-B:1 Spike"}));
    // The processor list keeps the order it was given, unlike the rows.
    EXPECT_EQ(mPanel->Processors(), (QList<quint8>{2, 10}));
    EXPECT_EQ(Cell(0, VFC::ColFrontEndType), "garrit2+stim");
    EXPECT_EQ(Cell(0, VFC::ColSamplingRate), "1000 Hz");
    EXPECT_EQ(Cell(1, VFC::ColSamplingRate), "30000 Hz");
    QStringList headers;
    for (int c = 0; c < Table()->columnCount(); ++c)
        headers << Table()->horizontalHeaderItem(c)->text();
    EXPECT_EQ(headers, (QStringList{"Front End ID", "Front End Type", "Stream", "Sampling Rate", "High-Pass Filter",
                                    "Low-Pass Filter", "Notch Filter"}));
    EXPECT_EQ(Table()->horizontalHeaderItem(VFC::ColNotch)->toolTip(),
              "The Notch Filter is applied in addition to the Filter");
    EXPECT_TRUE(mPanel->HasConfigurableFilters());
}

TEST_F(FilterBuild, OnlyActiveSelectorsOfStreamsMakeRows)
{
    FrontEnd fe = Standard(1, 0, 0);
    // Three of the eight selectors make a row of their own. The LFP notch selector joins the LFP
    // row instead, and the flagged Raw selector and the hardware corner do not even appear among
    // the filter labels.
    fe.selectors = {Sel(QStringLiteral("LFP Filter"), {0, 1, 2}),
                    Sel(QStringLiteral("LFP Notch Filter"), {12, 13}),
                    Sel(QStringLiteral("Hardware Filter High-Pass Corner"), {0}),
                    Sel(QStringLiteral("Raw Filter"), {0, 1}, 0, 0x0005),
                    Sel(QStringLiteral("Spike Notch Filter"), {12, 13}),
                    Sel(QStringLiteral("Filter Mode"), {0}),
                    Sel(QStringLiteral("EMG FILTERS"), {0, 1}),
                    Sel(QStringLiteral("Aux filter"), {0})};
    Build({{1, {fe}}});
    Make({1});
    QStringList rows;
    for (int r = 0; r < Table()->rowCount(); ++r)
        rows << Cell(r, VFC::ColStream) + QLatin1Char(':') + Cell(r, VFC::ColSamplingRate);
    // Capital and small letters in "filter" make no difference. A stream without a known rate has
    // rate 0, which is shown as "Off".
    EXPECT_EQ(rows, (QStringList{"Aux:Off", "EMG:2000 Hz", "LFP:1000 Hz"}));
    EXPECT_EQ(mPanel->FilterLabels(), (QStringList{"Aux filter", "EMG FILTERS", "Filter Mode", "LFP Filter",
                                                   "LFP Notch Filter", "Spike Notch Filter"}));
    // Only the LFP row has a notch combo; the others show "NA" there.
    for (int r = 0; r < 2; ++r) {
        EXPECT_EQ(Cell(r, VFC::ColNotch), "NA") << r;
        EXPECT_EQ(mPanel->Combo(r, VFC::ColNotch), nullptr) << r;
        EXPECT_FALSE(mPanel->CellGuids().contains(VFC::CellKey(r, VFC::ColNotch))) << r;
    }
    ASSERT_NE(mPanel->Combo(2, VFC::ColNotch), nullptr);
    // The notch cell carries the selector's own id; it is the second selector in the list, hence
    // index 1. The high-pass and low-pass cells share one selector and carry fixed ids instead,
    // and a column without a combo gives 0.
    EXPECT_EQ(mPanel->Prop(2, VFC::ColNotch), SelectorGuid(1, 1, 1));
    EXPECT_EQ(mPanel->Prop(2, VFC::ColHighPass), VFC::HIGH_PASS_SELECTOR_ID);
    EXPECT_EQ(mPanel->Prop(2, VFC::ColLowPass), VFC::LOW_PASS_SELECTOR_ID);
    EXPECT_EQ(mPanel->Prop(2, VFC::ColStream), 0u);
}

TEST_F(FilterBuild, CombosSplitTheSelectorByLowCutOff)
{
    Build({{1, {Standard(1, 0, 0, Lfp03to250, 2, 0)}}});
    Make({1});
    ASSERT_EQ(Table()->rowCount(), 2);
    // Equal cut-offs share an entry; the custom filters come last.
    EXPECT_EQ(Entries(mPanel->Combo(0, VFC::ColHighPass)), (QStringList{"Off", "0.3 Hz", "1 Hz", "Custom"}));
    // Lists only the filters that belong to the chosen high-pass entry. The leading blank is what
    // remains of a label after its dash has been cut.
    EXPECT_EQ(Entries(mPanel->Combo(0, VFC::ColLowPass)), (QStringList{" 250 Hz"}));
    EXPECT_EQ(Shown(0), "0.3 Hz| 250 Hz|None");
    EXPECT_EQ(mPanel->Rows()[0].groups.at(1.0f).items, (QVector<quint32>{3, 4}));
    EXPECT_EQ(mPanel->Rows()[0].groups.at(VFC::LOW_PASS_CUSTOM).items, (QVector<quint32>{5, 6}));
    EXPECT_EQ(Entries(mPanel->Combo(0, VFC::ColNotch)),
              (QStringList{"None", "50 Hz Notch", "60 Hz Notch", "Custom"}));
    EXPECT_EQ(Entries(mPanel->Combo(1, VFC::ColHighPass)), (QStringList{"Off", "250 Hz", "750 Hz", "Custom"}));
    // A label without a dash is shown whole, which is why "250 Hz Highpass" stands beside " 5
    // kHz".
    EXPECT_EQ(Entries(mPanel->Combo(1, VFC::ColLowPass)), (QStringList{"250 Hz Highpass", " 5 kHz"}));
    // The last part is "-" for a row without a notch combo.
    EXPECT_EQ(Shown(1), "250 Hz| 5 kHz|-");
    // Under the combos: "NA" until the first refresh.
    EXPECT_EQ(Cell(0, VFC::ColHighPass), "NA");
    // The cell texts under the combos are written by the refresh and not by the build.
    mPanel->Update();
    EXPECT_EQ(Cell(0, VFC::ColNotch), "None");
}

TEST_F(FilterBuild, ItemsThatReferToNoFilterKeepTheOthersIndexes)
{
    FrontEnd fe = Standard(1, 0, 0);
    // Item 1 refers to the module descriptor.
    fe.selectors = {Sel(QStringLiteral("LFP Filter"), {0, -1, 2, 3}, 3)};
    Build({{1, {fe}}});
    Make({1});
    EXPECT_EQ(Entries(mPanel->Combo(0, VFC::ColHighPass)), (QStringList{"Off", "0.3 Hz", "1 Hz"}));
    EXPECT_EQ(Shown(0), "1 Hz| 250 Hz|-");
    Choose(mPanel->Combo(0, VFC::ColHighPass), 1);
    // Entry 1 of the combo is "0.3 Hz", which is item 2 of the selector. The request has to carry
    // 2: counting only the usable items would give 1 and select the wrong item.
    EXPECT_EQ(Requests(1), (QList<QPair<quint32, int>>{{SelectorGuid(1, 1, 0), 2}}));
}

TEST_F(FilterBuild, TheSameProcessorsInAnotherOrderRebuildNothing)
{
    Build({{1, {Standard(1, 0, 0)}}, {2, {Standard(1, 0, 0)}}});
    Make({2, 1});
    // A QPointer becomes null when its object is deleted, so it can show both that the combo
    // survived and, further down, that it is gone.
    const QPointer<QComboBox> combo = mPanel->Combo(0, VFC::ColHighPass);
    mPanel->SetProcessors({1, 2});
    // A repeated number does not make a different set, so this causes no rebuild either, and the
    // first order {2, 1} is kept.
    mPanel->SetProcessors({1, 1, 2});
    EXPECT_EQ(mPanel->Combo(0, VFC::ColHighPass), combo.data());
    EXPECT_EQ(mPanel->Processors(), (QList<quint8>{2, 1}));

    // A processor the cache does not hold is skipped, and not remembered.
    mPanel->SetProcessors({1, 9, 1});
    EXPECT_EQ(mPanel->Processors(), (QList<quint8>{1}));
    EXPECT_EQ(Table()->columnCount(), 7);
    EXPECT_EQ(Table()->rowCount(), 2);
    // The rebuild took the old rows' combos with their rows.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(combo.isNull());
    EXPECT_NE(mPanel->Combo(0, VFC::ColHighPass), nullptr);
    // A list that holds only unknown processors empties the rows but keeps the seven columns. A
    // panel made without processors, as below, has no columns either.
    mPanel->SetProcessors({9});
    EXPECT_EQ(Table()->columnCount(), 7);
    EXPECT_EQ(Table()->rowCount(), 0);
    EXPECT_FALSE(mPanel->HasConfigurableFilters());

    Make({});
    EXPECT_EQ(Table()->columnCount(), 0);
    EXPECT_EQ(Table()->rowCount(), 0);
}

TEST_F(FilterBuild, DescriptionsAndItemCountsFromTheInstrumentAreReadWithinTheirPackets)
{
    FrontEnd fe = Standard(1, 0, 0);
    Filter nan = fe.filters[0];
    nan.label = QStringLiteral("No number");
    // NaN compares false with everything, itself included, so it cannot serve as a sorted cut-off
    // key and the filter gets no entry.
    nan.low = std::numeric_limits<float>::quiet_NaN();
    Filter claims = fe.filters[0];
    claims.label = QStringLiteral("5 Hz - 100 Hz");
    claims.low = 5;
    // The description claims 255 stages while its packet ends 16 bytes after the place where the
    // stages begin. The filter still gets its entry, so its label and cut-off have to be read
    // without relying on the claimed number.
    claims.maxStages = 255;
    claims.bytes = FiltTest::kStagesAt + 16;
    Filter cut = fe.filters[0];
    cut.label = QStringLiteral("Cut short");
    cut.low = 7;
    // A packet of only 100 bytes does not yield a usable description, and "7 Hz" is missing from
    // the entries below.
    cut.bytes = 100;
    // The braced list copies the old entries before the assignment replaces them, so reading
    // fe.filters on the right is fine. The custom filter moves to index 4.
    fe.filters = {fe.filters[0], nan, claims, cut, fe.filters[LfpCustom]};
    SelectorSpec lfp = Sel(QStringLiteral("LFP Filter"), {0, 1, 2, 3, 4}, 2);
    // Claims 65535 items where five are given, so reading has to stop at the end of the packet and
    // not at the count.
    lfp.count = 65535;
    fe.selectors = {lfp};
    Build({{1, {fe}}});
    Make({1});
    EXPECT_EQ(Entries(mPanel->Combo(0, VFC::ColHighPass)), (QStringList{"Off", "5 Hz", "Custom"}));
    // The current item is 2, the filter with the excessive stage number, and it is shown like any
    // other.
    EXPECT_EQ(Shown(0), "5 Hz| 100 Hz|-");
}

// ---------------------------------------------------------------------------
// Texts

struct HzCase
{
    const char* name;
    float hz;
    const char* text;
};

class HzString : public ::testing::TestWithParam<HzCase>
{
};

TEST_P(HzString, Formats)
{
    EXPECT_EQ(VFC::GetHzString(GetParam().hz), QLatin1String(GetParam().text));
}

// Six significant digits are kept, so a million already turns into "1e+06 Hz". The custom key is
// matched exactly: the next lower float is 9999998, which rounds to "1e+07 Hz" and is not taken
// for custom.
INSTANTIATE_TEST_SUITE_P(
    FilterTexts, HzString,
    ::testing::Values(HzCase{"Zero", 0, "Off"}, HzCase{"Negative", -3, "Off"}, HzCase{"Whole", 250, "250 Hz"},
                      HzCase{"Fraction", 0.3f, "0.3 Hz"}, HzCase{"Thousands", 7500, "7500 Hz"},
                      HzCase{"Million", 1e6f, "1e+06 Hz"}, HzCase{"CustomKey", 9999999.0f, "Custom"},
                      HzCase{"BelowCustomKey", std::nextafter(9999999.0f, 0.0f), "1e+07 Hz"}),
    [](const ::testing::TestParamInfo<HzCase>& info) { return std::string(info.param.name); });

struct TextCase
{
    const char* name;
    const char* in;
    const char* out;
};

class FilterTextFixture : public Fixture
{
protected:
    void SetUp() override
    {
        // The text functions need a panel to be called on but no rows, so an empty cache and an
        // empty processor list will do.
        Build({});
        Make({});
    }
};

class LowPassText : public FilterTextFixture, public ::testing::WithParamInterface<TextCase>
{
};

TEST_P(LowPassText, Strips)
{
    EXPECT_EQ(mPanel->StripLowPassString(QLatin1String(GetParam().in)), QLatin1String(GetParam().out));
}

// The text is cut after the first dash only, so "A-B-D" leaves "B-D", and a blank after the dash
// stays. A label with "[custom]" in brackets is kept whole, in capital or small letters; the bare
// word gives no such protection.
INSTANTIATE_TEST_SUITE_P(
    FilterTexts, LowPassText,
    ::testing::Values(TextCase{"NoDash", "250 Hz Lowpass", "250 Hz Lowpass"}, TextCase{"FirstDash", "A-B-D", "B-D"},
                      TextCase{"BlankKept", "0.3 Hz - 250 Hz", " 250 Hz"},
                      TextCase{"BracketedAnyCase", "x-my [custom] one", "x-my [custom] one"},
                      TextCase{"Custom", "x-Custom", "Custom"}, TextCase{"LowerCaseCustom", "x-custom", "custom"}),
    [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

struct RateCase
{
    const char* name;
    const char* stream;
    int hz;
};

class SamplingRate : public FilterTextFixture, public ::testing::WithParamInterface<RateCase>
{
};

TEST_P(SamplingRate, FollowsTheStreamName)
{
    EXPECT_EQ(mPanel->GetSamplingRate(QLatin1String(GetParam().stream)), GetParam().hz);
}

// The rate is looked up by names contained in the stream's text. "Raw LFP" contains two of them
// and gets 1000, so LFP has to be tested before Raw. An unknown or empty stream yields 0.
INSTANTIATE_TEST_SUITE_P(
    FilterTexts, SamplingRate,
    ::testing::Values(RateCase{"Emg", "EMG", 2000}, RateCase{"Lfp", "LFP", 1000}, RateCase{"HiRes", "HiRes", 2000},
                      RateCase{"HiFreq", "HiFreq", 7500}, RateCase{"Raw", "Raw", 30000},
                      RateCase{"SpikeLowerCase", "spike", 30000}, RateCase{"LfpBeforeRaw", "Raw LFP", 1000},
                      RateCase{"Empty", "", 0}, RateCase{"Unknown", "Aux", 0}),
    [](const ::testing::TestParamInfo<RateCase>& info) { return std::string(info.param.name); });

TEST_F(FilterBuild, CustomLabelsComeFromTheDescription)
{
    FrontEnd fe = Standard(1, 0, 0);
    fe.filters[LfpCustom].label = QStringLiteral("My Filter");
    fe.filters[LfpCustom2].label = QString();
    fe.filters[SpkCustom].label = QStringLiteral("Hum [Custom]");
    Build({{1, {fe}}});
    Make({1});
    // A label that already says "[Custom]" is reduced to "Custom"; another one gets " (Custom)"
    // added, even when it is empty. An id that is not a filter's, such as the selector's below,
    // falls back to "Custom".
    EXPECT_EQ(mPanel->CustomFltLabel(FilterGuid(1, 1, SpkCustom)), "Custom");
    EXPECT_EQ(mPanel->CustomFltLabel(FilterGuid(1, 1, LfpCustom)), "My Filter (Custom)");
    EXPECT_EQ(mPanel->CustomFltLabel(FilterGuid(1, 1, LfpCustom2)), " (Custom)");
    EXPECT_EQ(mPanel->CustomFltLabel(SelectorGuid(1, 1, LfpSel)), "Custom");
    // The Spike row's custom entry is its custom filter's label; the LFP
    // row's filters no longer say "Custom", so it has no custom group.
    EXPECT_EQ(mPanel->GetCustomFilterName(1), "Hum [Custom]");
    EXPECT_EQ(Entries(mPanel->Combo(1, VFC::ColHighPass)).last(), "Hum [Custom]");
    EXPECT_EQ(mPanel->GetCustomFilterName(0), "Custom");
    EXPECT_EQ(Entries(mPanel->Combo(0, VFC::ColHighPass)), (QStringList{"Off", "0.3 Hz", "1 Hz"}));
    // Row 7 does not exist and gives the default name.
    EXPECT_EQ(mPanel->GetCustomFilterName(7), "Custom");
}

// Row records set up as no build makes them.
class RowsPanel : public VexaFilterControl
{
public:
    using VexaFilterControl::RowRecords;
    using VexaFilterControl::VexaFilterControl;
};

TEST_F(FilterBuild, LookupsFindKeysAndItemsInKeyOrder)
{
    Build({});
    RowsPanel panel(mCache.get(), {}, nullptr, {});
    FilterControlRow row;
    // The sorted cut-offs; FindHighPassIndex returns positions in this list.
    row.highPassFreqs = {0.5f, 2.0f};
    // The higher key is inserted first on purpose, so a search in insertion order would be
    // noticed. Item 7 is in both groups.
    row.groups[2.0f] = FilterControlGuids{{"b"}, {7}, {0x01020022}};
    row.groups[0.5f] = FilterControlGuids{{"a", "c"}, {3, 7}, {0x01020011, 0x01020033}};
    panel.RowRecords() << row;
    float key = 0;
    // Start values that no successful lookup here gives, so an output left unwritten shows up.
    quint32 pos = 9, keyIdx = 9;
    // The search begins with group 0.5, where item 7 is at position 1, and returns that group's
    // second id. The 7 in group 2.0 is not reached.
    EXPECT_EQ(panel.FindMatchingSosGuid(7, 0, &key, &pos, &keyIdx), 0x01020033u);
    EXPECT_EQ(key, 0.5f);
    EXPECT_EQ(pos, 1u);
    EXPECT_EQ(keyIdx, 0u);
    key = 4;
    EXPECT_EQ(panel.FindMatchingSosGuid(8, 0, &key, &pos, &keyIdx), 0u);
    // A failed search returns 0 and leaves the caller's key as it was.
    EXPECT_EQ(key, 4.0f);
    // Row 1 does not exist, and null is accepted for each of the three outputs.
    EXPECT_EQ(panel.FindMatchingSosGuid(7, 1, nullptr, nullptr, nullptr), 0u);
    EXPECT_EQ(panel.FindHighPassIndex(0, 2.0f), 1);
    EXPECT_EQ(panel.FindHighPassIndex(0, 1.0f), -1);
    // NaN equals no stored cut-off, so it is reported as not found, like a missing row.
    EXPECT_EQ(panel.FindHighPassIndex(0, std::numeric_limits<float>::quiet_NaN()), -1);
    EXPECT_EQ(panel.FindHighPassIndex(3, 2.0f), -1);
}

TEST_F(FilterBuild, TheSameTypeSwitchTellsTheHost)
{
    Build({});
    Make({});
    // Watching begins after the panel is made, so only the calls below are counted.
    QSignalSpy spy(mPanel.get(), &VFC::SameTypeChanged);
    // The return value is the state before the call: off here, on for the next two calls.
    EXPECT_FALSE(mPanel->SetSameTypeSelected(true));
    ASSERT_EQ(spy.size(), 1);
    // The signal carries a check state as a number, and 2 is Qt::Checked.
    EXPECT_EQ(spy[0][0].toInt(), 2);
    EXPECT_TRUE(mPanel->SameType());
    EXPECT_TRUE(mPanel->SetSameTypeSelected(true));
    // Setting the state it already has emits nothing.
    EXPECT_EQ(spy.size(), 1);
    EXPECT_TRUE(mPanel->SetSameTypeSelected(false));
    EXPECT_EQ(spy.size(), 2);
    EXPECT_FALSE(mPanel->SameType());
}

} // namespace
