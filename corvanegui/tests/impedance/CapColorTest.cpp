// The zone colour rule, and the cap viewer's colour and result operations
// over a small layout: which limits apply, when nothing is coloured, the
// two-key lookups, the disc colours each update leaves, and values that
// have no colour at all.
#include "CapTestSupport.h"

#include <cmath>
#include <limits>

namespace {

using ImpedanceColor::FromBits;

// The fills are slightly transparent, alpha 200, while the text colours are opaque. QColor
// compares alpha too, so a wrong one fails the test.
const QColor kBlueBack(0, 0, 255, 200);
const QColor kBlackBack(0, 0, 0, 200);
const QColor kRedBack(255, 0, 0, 200);
const QColor kGreenBack(0, 255, 0, 200);
const QColor kWhiteText(255, 255, 255, 255);
const QColor kBlackText(0, 0, 0, 255);
const float kNaN = std::numeric_limits<float>::quiet_NaN();
const float kInf = std::numeric_limits<float>::infinity();

struct RuleCase
{
    const char* name;
    float value;
    // When false, back and text are not read and may stay empty.
    bool colours;
    QColor back;
    QColor text;
};

class ZoneRule : public ::testing::TestWithParam<RuleCase>
{
};

TEST_P(ZoneRule, LimitsZeroFiftyHundredThousand)
{
    const RuleCase& c = GetParam();
    // Two colours that no rule yields. Finding them again afterwards shows that a refused value
    // leaves both arguments untouched.
    QColor back(1, 2, 3, 4);
    QColor text(5, 6, 7, 8);
    EXPECT_EQ(ImpedanceColor::ZoneColor(c.value, 0, 50, 100, 1000, back, text), c.colours);
    if (!c.colours) {
        EXPECT_EQ(back, QColor(1, 2, 3, 4));
        EXPECT_EQ(text, QColor(5, 6, 7, 8));
        return;
    }
    EXPECT_EQ(back, c.back) << CapTest::Rgba(back);
    EXPECT_EQ(text, c.text) << CapTest::Rgba(text);
}

// 25 is halfway from green 0 to yellow 50, so red is 127.5, cut to 127. 75 is halfway from yellow
// to red, which takes 127 from green and leaves 128. A limit belongs to the zone below it: 1000 is
// still red and 1000.5 black. Only a positive zero means open; -0.0 compares equal to it yet must
// come out green, so the sign has to be looked at.
INSTANTIATE_TEST_SUITE_P(
    Cases, ZoneRule,
    ::testing::Values(
        RuleCase{"GreenToYellowBlend", 25.0f, true, QColor(127, 255, 0, 200), kBlackText},
        RuleCase{"YellowToRedBlend", 75.0f, true, QColor(255, 128, 0, 200), kBlackText},
        RuleCase{"YellowLimit", 50.0f, true, QColor(255, 255, 0, 200), kBlackText},
        RuleCase{"RedLimit", 100.0f, true, kRedBack, kBlackText},
        RuleCase{"BlackLimitIsRed", 1000.0f, true, kRedBack, kBlackText},
        RuleCase{"AboveBlack", 1000.5f, true, kBlackBack, kWhiteText},
        RuleCase{"Open", 0.0f, true, kBlueBack, kWhiteText},
        RuleCase{"NegativeZeroIsGreen", -0.0f, true, kGreenBack, kBlackText},
        RuleCase{"BelowGreen", -1.0f, true, kGreenBack, kBlackText},
        RuleCase{"TooLowCode", FromBits(ImpedanceColor::kTooLowBits), true, kBlueBack, kWhiteText},
        RuleCase{"TooHighCode", FromBits(ImpedanceColor::kTooHighBits), true, kBlackBack, kWhiteText},
        RuleCase{"NaNHasNoColour", kNaN, false, {}, {}},
        RuleCase{"InfinityIsBlack", kInf, true, kBlackBack, kWhiteText}),
    [](const ::testing::TestParamInfo<RuleCase>& info) { return std::string(info.param.name); });

// A blend divides by the distance between two limits, so limits can spoil it even when the value
// is an ordinary number. In the last call the distance from -3e38 to 3.4e38 is 6.4e38, more than a
// float holds, and becomes infinite.
TEST(ZoneRuleLimits, LimitsThatAreNotNumbersGiveNoColour)
{
    // Default colours are invalid, so isValid further down tells whether either of the two calls
    // before it wrote to the fill.
    QColor back, text;
    // A yellow limit "nan" from a label: the yellow-to-red blend is NaN.
    EXPECT_FALSE(ImpedanceColor::ZoneColor(75.0f, 0, kNaN, 100, 1000, back, text));
    // Green "-inf": the green-to-yellow blend is inf / inf.
    EXPECT_FALSE(ImpedanceColor::ZoneColor(25.0f, -kInf, 50, 100, 1000, back, text));
    EXPECT_FALSE(back.isValid());
    // Limits near the float limit whose difference overflows.
    EXPECT_FALSE(ImpedanceColor::ZoneColor(3e38f, -3e38f, 3.4e38f, kInf, kInf, back, text));
}

// A viewer without a client, laid out by hand: "Grp.E1" with the standard
// limits, "E2" with limits 10 / 20 / 30 / 40.
class CapColors : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mViewer.AddElectrode(QStringLiteral("Grp.E1"), 1, 0, 0, 1, 2, 2, 0, 50, 100, 1000);
        // Placed at x 1, y 1 with radius 1 and width 2, the numbers the scaling test starts from.
        mViewer.AddElectrode(QStringLiteral("E2"), 2, 1, 1, 1, 2, 2, 10, 20, 30, 40);
    }
    // The label must be one that SetUp laid out, since the result of find is used without a test
    // for the end.
    const CapElectrodeInfo& Electrode(const char* label) const
    {
        return mViewer.Data().electrodes.find(QString::fromLatin1(label)).value();
    }

    // The viewer works on this very record: tests change it after the viewer is built and expect
    // the change to count. It is declared first so that it exists before the viewer and outlives
    // it.
    ImpedanceColor::MapColorData mColors = CapTest::StandardColors();
    CapViewer mViewer{nullptr, nullptr, mColors};
};

struct GetColorCase
{
    const char* name;
    bool enable;
    bool override_;
    const char* group;  // null: the single-label form
    const char* label;
    float value;
    // Asks for a colour although colouring is switched off. It does not help an unknown label or a
    // NaN value.
    bool force;
    bool colours;
    QColor back;
};

class CapGetColor : public CapColors, public ::testing::WithParamInterface<GetColorCase>
{
};

TEST_P(CapGetColor, Case)
{
    const GetColorCase& c = GetParam();
    // Set after the viewer was built, so GetColor has to read the record at the time of the call.
    mColors.current.enableColorization = c.enable;
    mColors.current.overrideColor = c.override_;
    QColor back(1, 2, 3, 4);
    QColor text(5, 6, 7, 8);
    const QString label = QString::fromLatin1(c.label);
    const bool got = c.group ? mViewer.GetColor(QString::fromLatin1(c.group), label, c.value, back, text, c.force)
                             : mViewer.GetColor(label, c.value, back, text, c.force);
    EXPECT_EQ(got, c.colours);
    EXPECT_EQ(back, c.colours ? c.back : QColor(1, 2, 3, 4)) << CapTest::Rgba(back);
    if (!c.colours) {
        EXPECT_EQ(text, QColor(5, 6, 7, 8));
    }
}

// 25 lies halfway between green 0 and yellow 50.
const QColor kE1At25(127, 255, 0, 200);   // standard limits
// The same 25 lies halfway between yellow 20 and red 30, so the two constants tell which limits
// were used.
const QColor kE2At25(255, 128, 0, 200);   // 10 / 20 / 30 / 40

// The order of the tests shows in the cases. The switch comes first, so an override has no effect
// while it is off. An override then uses the record's limits and needs no known label. Otherwise
// the electrode is looked up, with two keys first as "Grp.E1" and then by the name alone.
INSTANTIATE_TEST_SUITE_P(
    Cases, CapGetColor,
    ::testing::Values(
        GetColorCase{"OwnLimits", true, false, nullptr, "E2", 25, false, true, kE2At25},
        GetColorCase{"OffUnforced", false, false, nullptr, "E2", 25, false, false, {}},
        GetColorCase{"OffForced", false, false, nullptr, "E2", 25, true, true, kE2At25},
        GetColorCase{"UnknownLabel", true, false, nullptr, "E9", 25, true, false, {}},
        GetColorCase{"OverrideUnknownLabel", true, true, nullptr, "E9", 25, false, true, kE1At25},
        GetColorCase{"OverrideBeatsOwnLimits", true, true, nullptr, "E2", 25, false, true, kE1At25},
        GetColorCase{"OverrideStillNeedsTheSwitch", false, true, nullptr, "E9", 25, false, false, {}},
        GetColorCase{"TwoKeysGroupAndName", true, false, "Grp", "E1", 25, false, true, kE1At25},
        GetColorCase{"TwoKeysFallBackToName", true, false, "Other", "E2", 25, false, true, kE2At25},
        GetColorCase{"TwoKeysUnknown", true, false, "Grp", "E9", 25, true, false, {}},
        GetColorCase{"NaNValue", true, false, nullptr, "E2", kNaN, true, false, {}}),
    [](const ::testing::TestParamInfo<GetColorCase>& info) { return std::string(info.param.name); });

TEST_F(CapColors, UpdateElectrodeWithoutTextColoursTakesTheInverseOfTheFill)
{
    const QColor border(9, 9, 9, 255);
    const QColor text(1, 1, 1, 255);
    ASSERT_TRUE(mViewer.UpdateElectrode(QStringLiteral("E2"), 12.5f, QColor(10, 20, 30, 200), &border, &text));
    EXPECT_EQ(Electrode("E2").borderColor, border);
    EXPECT_EQ(Electrode("E2").textColor, text);

    // A null border keeps the old one, while a null text colour is worked out from the fill.
    ASSERT_TRUE(mViewer.UpdateElectrode(QStringLiteral("E2"), 7.0f, QColor(10, 20, 30, 200), nullptr, nullptr));
    EXPECT_EQ(Electrode("E2").value, 7.0f);
    EXPECT_EQ(Electrode("E2").backColor, QColor(10, 20, 30, 200));
    // 255 minus each part of the fill, 10, 20 and 30. The alpha is 255 and not the fill's 200, so
    // the text stays opaque.
    EXPECT_EQ(Electrode("E2").textColor, QColor(245, 235, 225, 255));
    EXPECT_EQ(Electrode("E2").borderColor, border);  // left as it was

    // The two-key form falls back to the name; unknown labels change nothing.
    EXPECT_TRUE(mViewer.UpdateElectrode(QStringLiteral("Grp"), QStringLiteral("E2"), 8.0f, Qt::red, nullptr,
                                        nullptr));
    EXPECT_EQ(Electrode("E2").value, 8.0f);
    EXPECT_FALSE(mViewer.UpdateElectrode(QStringLiteral("E9"), 1.0f, Qt::red, nullptr, nullptr));
    EXPECT_FALSE(mViewer.UpdateElectrodeValue(QStringLiteral("Grp"), QStringLiteral("E9"), 1.0f));
    // The failed updates did not add an electrode for the label they could not find.
    EXPECT_EQ(mViewer.Data().electrodes.size(), 2);
}

TEST_F(CapColors, ResultsColourTheDiscWhateverTheSwitchSays)
{
    mColors.current.enableColorization = false;
    ASSERT_TRUE(mViewer.UpdateElectrodeValue(QStringLiteral("Grp"), QStringLiteral("E1"), 25.0f));
    EXPECT_EQ(Electrode("Grp.E1").value, 25.0f);
    // The switch governs GetColor, but a result that comes in is coloured all the same, and the
    // border turns opaque red.
    EXPECT_EQ(Electrode("Grp.E1").backColor, kE1At25);
    EXPECT_EQ(Electrode("Grp.E1").textColor, kBlackText);
    EXPECT_EQ(Electrode("Grp.E1").borderColor, QColor(255, 0, 0, 255));
}

// A NaN magnitude from the instrument leaves the disc as it was drawn.
TEST_F(CapColors, NaNResultKeepsTheColoursTheDiscHad)
{
    ASSERT_TRUE(mViewer.UpdateElectrodeValue(QStringLiteral("E2"), 25.0f));
    // The update still succeeds and stores the NaN; only the colouring is left out.
    ASSERT_TRUE(mViewer.UpdateElectrodeValue(QStringLiteral("E2"), kNaN));
    // NaN is unequal to itself, so an equality check could not pass.
    EXPECT_TRUE(std::isnan(Electrode("E2").value));
    EXPECT_EQ(Electrode("E2").backColor, kE2At25);
    EXPECT_EQ(Electrode("E2").textColor, kBlackText);
}

TEST_F(CapColors, RecolorFollowsTheRecordAndClearStatusRestoresTheDefaults)
{
    ASSERT_TRUE(mViewer.UpdateElectrodeValue(QStringLiteral("E2"), 25.0f));
    // Without a result, a disc takes the zone colour of -1 once recoloured.
    mColors.current.overrideColor = true;
    // With the override on, the record's limits apply to both discs. A value of -1 now sits
    // exactly on the green limit and gives plain green.
    mColors.current.greenZone = -1;
    mViewer.RecolorElectrodes();
    EXPECT_EQ(Electrode("Grp.E1").value, -1.0f);
    EXPECT_EQ(Electrode("Grp.E1").backColor, kGreenBack);
    // Recolouring changes the colours only; the result stays.
    EXPECT_EQ(Electrode("E2").value, 25.0f);
    mColors.current.greenZone = -2;
    mViewer.RecolorElectrodes();
    // From -2 to yellow 50 is 52, and -1 is 1/52 of the way: 255 / 52 is 4.9, cut to 4 in red.
    EXPECT_EQ(Electrode("Grp.E1").backColor, QColor(4, 255, 0, 200));

    mViewer.ClearStatus();
    // E2 had a result of 25, so this also shows that its value is dropped along with its colours.
    for (const CapElectrodeInfo& e : mViewer.Data().electrodes) {
        EXPECT_EQ(e.value, -1.0f);
        EXPECT_EQ(e.backColor, CapViewer::DEFAULT_BACK_COLOR);
        EXPECT_EQ(e.borderColor, CapViewer::DEFAULT_BORDER_COLOR);
        EXPECT_EQ(e.textColor, CapViewer::DEFAULT_TEXT_COLOR);
    }
    EXPECT_EQ(CapViewer::DEFAULT_BACK_COLOR, QColor(255, 255, 255, 200));
}

TEST_F(CapColors, ElectrodeIndexOfAnUnknownAddressIsADash)
{
    EXPECT_EQ(mViewer.GetElectrodeIndex(0x01000001), QStringLiteral("-"));
}

TEST_F(CapColors, ScaleTranslateNeedsAnElectrode)
{
    ImpedanceColor::MapColorData colors = CapTest::StandardColors();
    CapViewer empty(nullptr, nullptr, colors);
    // With no electrode laid out there is nothing to move, which is reported as false.
    EXPECT_FALSE(empty.ScaleTranslateElectrodes(2, 1, 1));
    ASSERT_TRUE(mViewer.ScaleTranslateElectrodes(2, 1, -1));
    // The shift comes before the scaling: (1 + 1) * 2 is 4, where scaling first would give 3.
    // Likewise y is (1 - 1) * 2, which is 0.
    EXPECT_EQ(Electrode("E2").x, 4.0f);
    EXPECT_EQ(Electrode("E2").y, 0.0f);
    // Sizes are scaled but not shifted.
    EXPECT_EQ(Electrode("E2").radius, 2.0f);
    EXPECT_EQ(Electrode("E2").width, 4.0f);
}

} // namespace
