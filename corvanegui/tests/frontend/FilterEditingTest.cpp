// Filter choices and custom filters as config requests, and the refresh
// that follows the instrument: three front ends of one type on processor 1
// (rows 0, 2, 4 are their LFP rows, 1, 3, 5 their Spike rows).
#include "FilterPanelTestSupport.h"
#include "LogCapture.h"

#include <QSignalSpy>

namespace {

using namespace PanelTest;
using VFC = VexaFilterControl;
using Reqs = QList<QPair<quint32, int>>;

// Two stages of four floats, 16 bytes each in a packet. The last value, -0.0625, lies at byte 28
// of the stages.
const QList<float> kTwoStages{0.5f, 1, -0.25f, 0.125f, 1, -2, 0.75f, -0.0625f};

// A test calls Start before the other helpers, as they go through the panel and the catalogs.
// Index fe 0, 1 or 2 stands for module 1, 3 or 5 and for rows 2 * fe (LFP) and 2 * fe + 1 (Spike).
class FilterEditing : public Fixture
{
protected:
    // Current items of the three front ends' LFP, Spike and notch selectors.
    void Start(QList<quint16> lfp = {2, 2, 2}, QList<quint16> notch = {0, 0, 0}, quint8 lastCustomStages = 4)
    {
        // Module ids step by two because the fixture puts each processing module one id above its
        // front end, so the three take ids 1 to 6. Only the last front end gets lastCustomStages.
        Build({{1,
                {Standard(1, 0, 0, lfp[0], 2, notch[0]), Standard(3, 0, 1, lfp[1], 2, notch[1]),
                 Standard(5, 1, 0, lfp[2], 2, notch[2], lastCustomStages)}}});
        // The panel is built on the cache that Build has just replaced, so Build has to come
        // first.
        Make({1});
        ASSERT_EQ(Table()->rowCount(), 6);
        mPanel->Update();
    }
    quint32 Lfp(int fe) const { return SelectorGuid(1, quint8(1 + 2 * fe), LfpSel); }
    quint32 Notch(int fe) const { return SelectorGuid(1, quint8(1 + 2 * fe), NotchSel); }
    // f is a StdFilter value, which is also the filter's position in its module. An LFP filter's
    // value equals its selector item too; a Spike filter's does not: SpkCustom is filter 11 but
    // Spike item 4.
    quint32 Filter(int fe, int f) const { return FilterGuid(1, quint8(1 + 2 * fe), f); }
    QComboBox* HighPass(int row) const { return mPanel->Combo(row, VFC::ColHighPass); }
    QComboBox* LowPass(int row) const { return mPanel->Combo(row, VFC::ColLowPass); }
    QComboBox* NotchCombo(int row) const { return mPanel->Combo(row, VFC::ColNotch); }
    void Written(quint32 prop, const QList<float>& coeffs, const QString& label)
    {
        // Plays the editor announcing a finished write. Requests seen afterwards are the panel's
        // own, for siblings and not for prop itself.
        emit mPanel->CustomFiltCtrl()->CustomFilterWritten(prop, coeffs, label, true, true);
    }
};

TEST_F(FilterEditing, AHighPassChoiceRequestsTheFirstFilterOfItsCutOff)
{
    Start();
    // Entry 2 is 1 Hz, after 0 and 0.3 Hz. Two filters start there, items 3 (to 250 Hz) and 4 (to
    // 150 Hz), and the lower item is requested.
    Choose(HighPass(0), 2);
    EXPECT_EQ(Requests(1), (Reqs{{Lfp(0), Lfp1to250}}));
    EXPECT_EQ(Entries(LowPass(0)), (QStringList{" 250 Hz", " 150 Hz"}));
    EXPECT_EQ(Shown(0), "1 Hz| 250 Hz|None");
    // Again: the row is there already, and the request is pending.
    Choose(HighPass(0), 2);
    EXPECT_TRUE(mRequests.Quiet());
}

TEST_F(FilterEditing, WithSameTypeAChoiceGoesToEveryRowOfTheStream)
{
    Start();
    mPanel->SetSameTypeSelected(true);
    Choose(HighPass(0), 2);
    EXPECT_EQ(Requests(3), (Reqs{{Lfp(0), Lfp1to250}, {Lfp(1), Lfp1to250}, {Lfp(2), Lfp1to250}}));
    EXPECT_TRUE(mRequests.Quiet());
    EXPECT_EQ(Shown(2), "1 Hz| 250 Hz|None");
    // Row 3 is a Spike row, which the LFP choice leaves alone. The dash stands for a row without a
    // notch combo.
    EXPECT_EQ(Shown(3), "250 Hz| 5 kHz|-");
}

TEST_F(FilterEditing, ALowPassChoiceAlignsTheSiblingsHighPassFirst)
{
    // The third front end runs another cut-off.
    Start({Lfp1to250, Lfp1to250, Lfp03to250});
    mPanel->SetSameTypeSelected(true);
    Choose(LowPass(0), 1);
    // The first two front ends already run at 1 Hz, so one request takes each to item 4. The third
    // is at 0.3 Hz, which has no 150 Hz filter: it is moved to 1 Hz first (item 3), then to 150 Hz
    // (item 4).
    EXPECT_EQ(Requests(4), (Reqs{{Lfp(0), Lfp1to150}, {Lfp(1), Lfp1to150}, {Lfp(2), Lfp1to250}, {Lfp(2), Lfp1to150}}));
    EXPECT_EQ(Shown(4), "1 Hz| 150 Hz|None");
    // Without the switch only the row is asked.
    mPanel->SetSameTypeSelected(false);
    Choose(LowPass(4), 0);
    // Item 3 was asked of this selector before, but item 4 has been requested since, so this is no
    // pending repeat.
    EXPECT_EQ(Requests(1), (Reqs{{Lfp(2), Lfp1to250}}));
    EXPECT_TRUE(mRequests.Quiet());
}

TEST_F(FilterEditing, ANotchChoiceGoesOnlyToSiblingsShowingAnotherItem)
{
    Start({2, 2, 2}, {0, 1, 0});
    mPanel->SetSameTypeSelected(true);
    Choose(NotchCombo(0), 1);
    EXPECT_EQ(Requests(2), (Reqs{{Notch(0), 1}, {Notch(2), 1}}));
    EXPECT_TRUE(mRequests.Quiet());
    EXPECT_EQ(Cell(4, VFC::ColNotch), "None");
}

TEST_F(FilterEditing, AWrittenCustomLowPassReachesTheSiblingsCustomFilters)
{
    Start();
    // Puts row 0 on its custom filter, so that the new label has a row to show in.
    Answer(Lfp(0), LfpCustom);
    mPanel->Update();
    const QString label = QStringLiteral("Mine [Custom]");
    Written(Filter(0, LfpCustom), kTwoStages, label);
    // The switch is off: the row shows the label, nothing else is sent.
    EXPECT_EQ(Shown(0), "Mine [Custom]|Mine [Custom]|None");
    EXPECT_TRUE(mRequests.Quiet());

    mPanel->SetSameTypeSelected(true);
    Written(Filter(0, LfpCustom), kTwoStages, label);
    const QList<QByteArray> sent = mRequests.Take(4);
    ASSERT_EQ(sent.size(), 4);
    // Two siblings with two custom filters each make four requests. The second custom filter of
    // the front end that was edited is not among them.
    const QList<quint32> expected{Filter(1, LfpCustom), Filter(1, LfpCustom2), Filter(2, LfpCustom),
                                  Filter(2, LfpCustom2)};
    for (int i = 0; i < 4; ++i) {
        const QByteArray& pkt = sent[i];
        EXPECT_EQ(Target(pkt), expected[i]);
        EXPECT_EQ(quint8(pkt[FiltTest::kCountAt]), 2);
        // Offset 28 is the eighth float, so this checks that the second stage went out to its end.
        EXPECT_EQ(TP::GetFloat(pkt, FiltTest::kStagesAt + 28), -0.0625f);
        EXPECT_EQ(pkt.mid(FiltTest::kLabelAt, label.size() + 1), label.toLatin1() + QByteArray(1, '\0'));
    }
    EXPECT_TRUE(mRequests.Quiet());
}

TEST_F(FilterEditing, AWrittenCustomNotchReachesTheSiblingsWithTheSwitchOff)
{
    Start();
    Written(Filter(0, NotchCustom), kTwoStages, QStringLiteral("Hum"));
    const QList<QByteArray> sent = mRequests.Take(2);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(Target(sent[0]), Filter(1, NotchCustom));
    EXPECT_EQ(Target(sent[1]), Filter(2, NotchCustom));
    EXPECT_TRUE(mRequests.Quiet());
    // The siblings show their custom notch; their selectors are not asked.
    EXPECT_EQ(Cell(2, VFC::ColNotch), "Custom");
    EXPECT_EQ(NotchCombo(4)->currentIndex(), 3);
    // The selectors still stand on item 0 at the instrument, so the refresh takes the custom entry
    // back.
    mPanel->Update();
    EXPECT_EQ(NotchCombo(4)->currentIndex(), 0);
}

TEST_F(FilterEditing, ASiblingWithTooFewStageSlotsIsNotWritten)
{
    // The third front end's custom filters have one stage slot, while kTwoStages needs two. They
    // are skipped whole, not cut to the stage that fits.
    Start({2, 2, 2}, {0, 0, 0}, 1);
    LogCapture log;
    mPanel->SetSameTypeSelected(true);
    Written(Filter(0, LfpCustom), kTwoStages, QStringLiteral("Mine"));
    const QList<QByteArray> sent = mRequests.Take(2);
    ASSERT_EQ(sent.size(), 2);
    EXPECT_EQ(Target(sent[0]), Filter(1, LfpCustom));
    EXPECT_EQ(Target(sent[1]), Filter(1, LfpCustom2));
    EXPECT_TRUE(mRequests.Quiet());
    EXPECT_TRUE(log.Has("holds 1 stages; 2 not written"));
}

struct StageCase
{
    const char* name;
    // Only whole groups of four become stages: 10 values give 2, 3 values give 0.
    int coeffs;
    int labelChars;
    bool chngCoeffs;
    bool chngLbl;
    int stages;        // written
    // Leaves out the terminating null, and is not looked at when chngLbl is false.
    int labelWritten;  // characters
};

class CustomFilterWrite : public FilterEditing, public ::testing::WithParamInterface<StageCase>
{
};

TEST_P(CustomFilterWrite, WritesWholeStagesAndAtMost127Characters)
{
    Start();
    const StageCase& c = GetParam();
    // The values 0.25, 0.5, 0.75 and so on all differ, so a shifted one is noticed, and they are
    // exact in a float, so they can be compared for equality.
    QList<float> coeffs;
    for (int i = 0; i < c.coeffs; ++i)
        coeffs << 0.25f * float(i + 1);
    const QString label(c.labelChars, QLatin1Char('k'));
    // Kept from before the call as the reference for the bytes the request must carry over
    // unchanged.
    const QByteArray before = Stored(*mCache, Filter(1, SpkCustom));
    ASSERT_TRUE(mPanel->ModifyCustomFilter(Filter(1, SpkCustom), coeffs, label, c.chngCoeffs, c.chngLbl));
    // One request goes out even when neither coefficients nor label are to change, as in
    // NothingChanged.
    const QList<QByteArray> sent = mRequests.Take(1);
    ASSERT_EQ(sent.size(), 1);
    const QByteArray& pkt = sent[0];
    ASSERT_EQ(pkt.size(), before.size());
    EXPECT_EQ(quint8(pkt[FiltTest::kCountAt]), c.chngCoeffs ? c.stages : 0);
    for (int i = 0; i < 4 * c.stages; ++i)
        EXPECT_EQ(TP::GetFloat(pkt, FiltTest::kStagesAt + 4 * i), 0.25f * float(i + 1)) << i;
    // Slots beyond are left as they were.
    EXPECT_EQ(pkt.mid(FiltTest::kStagesAt + 16 * c.stages), before.mid(FiltTest::kStagesAt + 16 * c.stages));
    // The label field has 128 bytes, so 200 characters are cut to 127 and the null still fits.
    if (c.chngLbl)
        EXPECT_EQ(pkt.mid(FiltTest::kLabelAt, c.labelWritten + 1),
                  QByteArray(c.labelWritten, 'k') + QByteArray(1, '\0'));
    else
        EXPECT_EQ(pkt.mid(FiltTest::kLabelAt, 128), before.mid(FiltTest::kLabelAt, 128));
}

INSTANTIATE_TEST_SUITE_P(
    FilterEditing, CustomFilterWrite,
    ::testing::Values(StageCase{"TenValuesTwoStages", 10, 5, true, true, 2, 5},
                      StageCase{"ThreeValuesNoStage", 3, 5, true, true, 0, 5},
                      StageCase{"LongLabelCut", 8, 200, true, true, 2, 127},
                      StageCase{"LabelOf127", 0, 127, false, true, 0, 127},
                      StageCase{"NothingChanged", 8, 5, false, false, 0, 0}),
    [](const ::testing::TestParamInfo<StageCase>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------
// Refresh

TEST_F(FilterEditing, AChoiceHoldsOnlyOnceAcknowledged)
{
    Start();
    Choose(HighPass(0), 2);
    ASSERT_EQ(Requests(1).size(), 1);
    Answer(Lfp(0), Lfp1to250);
    EXPECT_TRUE(mPanel->Update(true));
    EXPECT_EQ(Shown(0), "1 Hz| 250 Hz|None");
    // Refused (or lost): the instrument's item comes back.
    Choose(HighPass(0), 1);
    EXPECT_EQ(Requests(1), (Reqs{{Lfp(0), Lfp03to250}}));
    EXPECT_EQ(Shown(0), "0.3 Hz| 250 Hz|None");
    // Item 2 was never acknowledged, so the refresh falls back to item 3, the last one answered.
    mPanel->Update();
    EXPECT_EQ(Shown(0), "1 Hz| 250 Hz|None");
}

TEST_F(FilterEditing, AnItemIsRequestedAgainOnlyOnceTheInstrumentAnswered)
{
    Start();
    Choose(HighPass(0), 2);
    ASSERT_EQ(Requests(1).size(), 1);
    mPanel->Update();
    ASSERT_EQ(Shown(0), "0.3 Hz| 250 Hz|None");
    // Pending: not sent twice.
    Choose(HighPass(0), 2);
    EXPECT_TRUE(mRequests.Quiet());
    // The instrument refused it (acknowledged with its old item).
    Answer(Lfp(0), Lfp03to250);
    // The answer repeats the old item under a newer stamp, which is what tells a refusal from
    // silence.
    mPanel->Update();
    Choose(HighPass(0), 2);
    EXPECT_EQ(Requests(1), (Reqs{{Lfp(0), Lfp1to250}}));
    Answer(Lfp(0), Lfp1to250);
    mPanel->Update();
    // Another program (or a restored configuration) moves it away; the
    // user's choice of the earlier item is sent again.
    Answer(Lfp(0), Lfp03to250);
    mPanel->Update();
    ASSERT_EQ(Shown(0), "0.3 Hz| 250 Hz|None");
    Choose(HighPass(0), 2);
    EXPECT_EQ(Requests(1), (Reqs{{Lfp(0), Lfp1to250}}));
}

TEST_F(FilterEditing, ACustomItemOfTheInstrumentShowsAsTheCustomEntry)
{
    Start();
    Answer(Lfp(0), LfpCustom2);
    mPanel->Update();
    // Entry 3 follows the three cut-offs and serves both custom filters. The low-pass combo tells
    // them apart by position only, as both entries read "Custom".
    EXPECT_EQ(HighPass(0)->currentIndex(), 3);
    EXPECT_EQ(Entries(LowPass(0)), (QStringList{"Custom", "Custom"}));
    EXPECT_EQ(LowPass(0)->currentIndex(), 1);
    // Stable: the next refreshes change nothing.
    QSignalSpy highPass(HighPass(0), QOverload<int>::of(&QComboBox::currentIndexChanged));
    QSignalSpy lowPass(LowPass(0), QOverload<int>::of(&QComboBox::currentIndexChanged));
    mPanel->Update();
    mPanel->Update();
    EXPECT_EQ(highPass.size(), 0);
    EXPECT_EQ(lowPass.size(), 0);
    EXPECT_EQ(mPanel->Rows()[0].highPassFreq, VFC::LOW_PASS_CUSTOM);
}

TEST_F(FilterEditing, NotchEntriesStandForTheirSelectorItems)
{
    FrontEnd fe = Standard(1, 0, 0);
    fe.filters[NotchCustom].label = QStringLiteral("Hum");
    // Item 0 refers to no filter.
    fe.selectors[NotchSel].items = {-1, NotchNone, Notch50, Notch60, NotchCustom};
    fe.selectors[NotchSel].itemLabels = QStringList{"Automatic", "None", "50 Hz", "60 Hz", "Custom"};
    fe.selectors[NotchSel].current = 2;
    Build({{1, {fe}}});
    Make({1});
    const quint32 notch = SelectorGuid(1, 1, NotchSel);
    // Before the first refresh the entries carry the filters' own labels, hence "Hum" for the
    // custom one.
    ASSERT_EQ(Entries(NotchCombo(0)), (QStringList{"None", "50 Hz Notch", "60 Hz Notch", "Hum"}));
    mPanel->Update();
    // The refresh names the entries as the items do.
    EXPECT_EQ(Entries(NotchCombo(0)), (QStringList{"None", "50 Hz", "60 Hz", "Custom"}));
    EXPECT_EQ(NotchCombo(0)->currentText(), "50 Hz");
    EXPECT_EQ(Cell(0, VFC::ColNotch), "50 Hz");
    Choose(NotchCombo(0), 2);
    EXPECT_EQ(Requests(1), (Reqs{{notch, 3}}));

    // The instrument's custom item shows its filter's label.
    Answer(notch, 4);
    mPanel->Update();
    EXPECT_EQ(NotchCombo(0)->currentIndex(), 3);
    EXPECT_EQ(Cell(0, VFC::ColNotch), "Hum (Custom)");
    EXPECT_EQ(NotchCombo(0)->currentText(), "Hum (Custom)");
    // An item that is no filter has no entry.
    Answer(notch, 0);
    mPanel->Update();
    EXPECT_EQ(NotchCombo(0)->currentIndex(), -1);
    EXPECT_EQ(Cell(0, VFC::ColNotch), "Automatic");
}

} // namespace
