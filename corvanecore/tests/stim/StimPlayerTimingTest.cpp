// The player's clock-slip measurement and its play-time text.
#include "StimClockSlip.h"
#include "StimPlayer.h"
#include "StimTestSupport.h"

#include <gtest/gtest.h>

namespace {

// Samples whose differences from the first one are the given ticks.
void Feed(StimClockSlip& slip, qint64 reference, const std::vector<qint64>& differences)
{
    qint64 ms = 1000;
    for (qint64 d : differences) {
        slip.Add(reference + d + StimClockSlip::TicksPerMs * ms, ms);
        ms += 100;
    }
}

} // namespace

TEST(StimClockSlip, EveryThousandSamplesStoreTheirMean)
{
    StimClockSlip slip;
    // The first sample is the reference; a drift of 30,000 ticks on average
    // is one second.
    std::vector<qint64> drift(999, 30030);
    drift.insert(drift.begin(), 0);
    drift.back() += 30;
    Feed(slip, 123456, std::vector<qint64>(drift.begin(), drift.end() - 1));
    EXPECT_EQ(slip.Count(), 0);
    EXPECT_EQ(slip.CorrectionMs(), 0);
    Feed(slip, 123456, {drift.back()});
    EXPECT_EQ(slip.Count(), 1);
    EXPECT_EQ(slip.Diff(0), 30000.0f);
    EXPECT_EQ(slip.CorrectionMs(), 1000);

    // The reference stays: a clock that runs with the computer again gives
    // a mean of the drift reached.
    Feed(slip, 123456, std::vector<qint64>(1000, -3000));
    EXPECT_EQ(slip.Count(), 2);
    EXPECT_EQ(slip.Diff(1), -3000.0f);
    EXPECT_EQ(slip.CorrectionMs(), -100);
    EXPECT_EQ(slip.Diff(-1), 0.0f);

    slip.Reset();
    EXPECT_EQ(slip.Count(), 0);
    EXPECT_EQ(slip.Diff(0), 0.0f);
    EXPECT_EQ(slip.CorrectionMs(), 0);
    // After a reset the next sample is the new reference.
    Feed(slip, -777, std::vector<qint64>(1000, 0));
    EXPECT_EQ(slip.Diff(0), 0.0f);
}

TEST(StimClockSlip, RingKeepsTheLatestMeansAndCountsOn)
{
    StimClockSlip slip;
    for (int mean = 0; mean <= StimClockSlip::RingSize; ++mean) {
        std::vector<qint64> d(1000, mean);
        if (mean == 0)
            d[0] = 0;
        Feed(slip, 5, d);
    }
    EXPECT_EQ(slip.Count(), StimClockSlip::RingSize + 1);
    EXPECT_EQ(slip.Diff(StimClockSlip::RingSize), float(StimClockSlip::RingSize));
    EXPECT_EQ(slip.Diff(0), slip.Diff(StimClockSlip::RingSize));
    EXPECT_EQ(slip.Diff(1), 1.0f);
}

struct ElapsedCase
{
    const char* name;
    qint64 ms;
    const char* whole;
    const char* tenths;
};

class StimPlayElapsedText : public ::testing::TestWithParam<ElapsedCase>
{
};

TEST_P(StimPlayElapsedText, Table)
{
    const ElapsedCase& c = GetParam();
    EXPECT_EQ(StimPlayer::ElapsedText(c.ms, false), QLatin1String(c.whole));
    EXPECT_EQ(StimPlayer::ElapsedText(c.ms, true), QLatin1String(c.tenths));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StimPlayElapsedText,
    ::testing::Values(ElapsedCase{"zero", 0, "00:00:00", "00:00:00.0"},
                      ElapsedCase{"hour_minutes_seconds", 3725400, "01:02:05", "01:02:05.4"},
                      // Cut, not rounded: never "60" seconds.
                      ElapsedCase{"end_of_a_minute", 59960, "00:00:59", "00:00:59.9"},
                      ElapsedCase{"over_99_hours", 360000000 + 61000, "100:01:01", "100:01:01.0"},
                      ElapsedCase{"negative", -5, "00:00:00", "00:00:00.0"}),
    [](const ::testing::TestParamInfo<ElapsedCase>& i) { return std::string(i.param.name); });
