// The chart-recorder panel against a live instrument network: the
// simulator with the full model and the server host run as child processes;
// this process is an application whose panel follows a signal set over the
// server's shared memory, with its own signal server making the feeds.
#include "LiveNetwork.h"
#include "RasterProbePanel.h"
#include "VexaPropertyRecords.h"
#include "VexaSignalMetadata.h"
#include "VexaSignalSet.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

class RasterSession : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::string why;
        ASSERT_TRUE(net.Start(QStringLiteral("full"), &why)) << why;
        cache = net.client.get();
        set = std::make_unique<VexaSignalSet>(cache, VexaSignalSet::NoneSelected, QList<quint32>());
        ASSERT_FALSE(set->Signals().isEmpty());
        panel = std::make_unique<ProbePanel>(cache, set.get(), false, nullptr, nullptr, QMap<QString, QVariant>());
    }
    void TearDown() override
    {
        panel.reset();
        set.reset();
    }

    static quint32 Guid(quint32 m, quint32 s, quint32 i) { return 1u << 24 | m << 16 | s << 8 | i; }
    const VexaSignalMetadata* Md(quint32 guid) const { return set->Signals().value(guid); }

    TestUtil::LiveNetwork net;
    VexaCache* cache = nullptr;
    std::unique_ptr<VexaSignalSet> set;
    std::unique_ptr<ProbePanel> panel;
};

} // namespace

TEST_F(RasterSession, EverySelectedSignalGetsOneLineWithItsKindsDefaultsAndUnselectingReleasesEveryFeed)
{
    // Three shown, then ten of which those three: seven more rows.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE(panel->AddSignal(Md(Guid(2, 1, quint32(i)))));
    SigMDataList ten;
    for (int i = 0; i < 10; ++i)
        ten << set->Signals().value(Guid(2, 1, quint32(i)));
    EXPECT_TRUE(panel->AddSignals(ten));
    EXPECT_EQ(panel->mGroups.size(), 10);

    ASSERT_TRUE(set->SetAllSelected(true));
    ASSERT_EQ(panel->mGroupOfLine.size(), set->Signals().size());
    EXPECT_EQ(panel->mGroups.size(), set->Signals().size());
    int spikes = 0;
    int millivolts = 0;
    for (const VexaSignalMetadata* md : set->Signals()) {
        SCOPED_TRACE(md->GUIDString().toStdString());
        const RasterLine* line = panel->Line(md->mGUID);
        ASSERT_NE(line, nullptr);
        const bool continuous = md->mStreamType == Vexa::StreamContinuous || md->mStreamType == Vexa::StreamFloat;
        EXPECT_EQ(line->Height(), continuous ? 31 : 21);
        EXPECT_EQ(line->mDisplayRangeIsFixed, !continuous);
        EXPECT_EQ(line->mMaxHeight, continuous ? 2147483647 : 21);
        EXPECT_EQ(line->mHalfDisplayRange, md->mUnits == QLatin1String("mV") ? 1000 : 500);
        spikes += md->mStreamType == Vexa::StreamSpike;
        if ((md->mGUID >> 16 & 0xFF) == 33) {
            EXPECT_EQ(line->mHalfDisplayRange, 1000);
            ++millivolts;
        }
    }
    EXPECT_GT(spikes, 0);
    EXPECT_EQ(millivolts, 32) << "module 33's inputs at two rates";

    ASSERT_TRUE(set->SetAllSelected(false));
    EXPECT_TRUE(panel->mGroupOfLine.isEmpty());
    EXPECT_TRUE(panel->mGroups.isEmpty());
    EXPECT_EQ(panel->mSignalServer.MonitorCount(), 0) << "no feed left with the signal server";
}

TEST_F(RasterSession, SavedSettingsGiveANewPanelTheSameLines)
{
    QList<quint32> shown;
    for (int i = 0; i < 4; ++i)
        shown << Guid(2, 1, quint32(i)) << Guid(4, 2, quint32(i));
    shown << Guid(34, 1, 0) << Guid(34, 1, 4);
    for (quint32 g : shown) {
        ASSERT_TRUE(cache->SignalIsPublished(g)) << std::hex << g;
        ASSERT_TRUE(set->SetSelected(g, true, true));
    }
    panel->Line(shown.at(1))->SetHeightGridUnits(101);
    panel->Line(shown.at(2))->SetDisplayRange(20000);
    panel->Line(shown.at(3))->mRecentAvg = 3.25f;
    panel->Line(shown.at(3))->mCenterOnAverage = true;
    panel->Line(shown.at(8))->SetHeightGridUnits(9);
    panel->OnSortSignalsBySource();
    panel->UpdateDisplayCache();
    const QMap<QString, QVariant> saved = panel->Settings();
    ASSERT_EQ(saved.value(RasterGLPanel::KEY_SelectedSigs).toList().size(), shown.size());

    panel.reset();
    panel = std::make_unique<ProbePanel>(cache, set.get(), false, nullptr, nullptr, saved);
    EXPECT_EQ(panel->Settings(), saved);
    EXPECT_EQ(panel->mSortCriteria, 2);
}

TEST_F(RasterSession, LinesOfSignalsTheSetDropsGoWithThemWhileTheServerRuns)
{
    panel->mSignalServer.start(QThread::HighestPriority);
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return panel->mSignalServer.CurrentBinEnd() != 0; }, 10000));
    QList<quint32> shown;
    for (int i = 0; i < 6; ++i)
        shown << Guid(2, 1, quint32(i)) << Guid(4, 1, quint32(i)) << Guid(6, 2, quint32(i));
    set->SetSelected(shown, true);  // one list: made while the server pauses
    ASSERT_EQ(panel->mGroupOfLine.size(), shown.size());

    // A line added and removed before the next tick leaves nothing behind.
    ASSERT_TRUE(set->SetSelected(Guid(8, 3, 0), true, true));
    ASSERT_TRUE(set->SetSelected(Guid(8, 3, 0), false, true));
    EXPECT_EQ(panel->Line(Guid(8, 3, 0)), nullptr);
    EXPECT_EQ(panel->mLineToReveal, nullptr);
    EXPECT_EQ(panel->mNewLines.size(), shown.size());

    // The set is told to leave out module 4: its lines go with its metadata.
    ASSERT_TRUE(set->SetModIDFilterMode(VexaSignalSet::FilterExclude));
    ASSERT_TRUE(set->AddModIDFilter(4));
    EXPECT_EQ(panel->mGroupOfLine.size(), 12);
    for (int i = 0; i < 6; ++i)
        EXPECT_EQ(panel->Line(Guid(4, 1, quint32(i))), nullptr);
    EXPECT_EQ(panel->mNewLines.size(), 12);

    // Every walk over the lines still finds sound ones.
    panel->OnSortSignalsBySourceOverlaid();
    panel->SetGroupsHighlighted(true);
    panel->ReassignLineColors();
    EXPECT_EQ(panel->Settings().value(RasterGLPanel::KEY_SelectedSigs).toList().size(), 12);
    // The bins keep coming for the lines that stayed.
    RasterLine* line = panel->Line(Guid(2, 1, 0));
    ASSERT_NE(line, nullptr);
    ASSERT_TRUE(TestUtil::WaitUntil(
        [&] {
            line->Advance();
            return line->mBinCount >= 5;
        },
        10000));
}
