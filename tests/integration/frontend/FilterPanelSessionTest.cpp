// A user's session with the filter panel: the simulator with the small
// model and the server host run as child processes; this process is an
// application whose panel shows the front end's filter selectors, sends the
// user's choices as requests and follows the simulated processor's answers
// at each refresh.
#include "FilterPackets.h"
#include "LiveNetwork.h"
#include "VexaFilterControl.h"
#include "VexaPropertyRecords.h"

#include <QComboBox>
#include <QTableWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

namespace {

// Checks that the filter panel ends up showing what the instrument has acknowledged, not what was
// last asked for. A choice in a combo, or a request sent past the panel, goes to the simulator;
// the test waits until the client's cache holds the new item and then calls Update, which brings
// it into the widgets. Calling Update before that wait could still show the old item. Counts of
// change requests tell what was sent apart from what is displayed.
constexpr quint8 kModule = 2;
using VFC = VexaFilterControl;

class FilterPanelSession : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const SimModelPtr model = VexaCatalogFixture::Model(QStringLiteral("small"));
        ASSERT_TRUE(model);
        if (!model->Processor(1)->Module(kModule)->names.contains(QStringLiteral("lfpFilter")))
            GTEST_SKIP() << "the model has no filter selectors";
        std::string why;
        ASSERT_TRUE(mNet.Start(QStringLiteral("small"), &why)) << why;
        mLfp = mNet.Guid(kModule, "lfpFilter");
        mNotch = mNet.Guid(kModule, "notchFilter");
        ASSERT_TRUE(mLfp && mNotch);
        mPanel = std::make_unique<VFC>(mNet.client.get(), QList<quint8>{1}, nullptr, QMap<QString, QVariant>());
        // The tests read rows and combos straight away, without a first Update of their own.
        mPanel->Update();
    }

    // Reads the packet in place, so each poll sees the latest value. The -1 for a missing packet
    // cannot equal an item number, so a wait does not end on it by mistake.
    int Current(quint32 selector) const
    {
        const VexaConfigPacket* pkt = FilterPackets::InPlace(mNet.client.get(), selector, Vexa::TypeComboBox);
        return pkt ? reinterpret_cast<const VexaComboBox*>(&pkt->property)->currentItem : -1;
    }
    bool Acknowledged(quint32 selector, int item)
    {
        return TestUtil::WaitUntil([&] { return Current(selector) == item; }, 5000);
    }
    // Another program asks for the item.
    void RequestElsewhere(quint32 selector, int item)
    {
        // Aligned because the bytes are used as a packet structure. The current packet is copied
        // in first, so the request differs from it only in the chosen item.
        alignas(4) quint8 buffer[kVexaMaxPacketBytes];
        ASSERT_TRUE(mNet.client->PropPkt(selector, buffer));
        reinterpret_cast<VexaComboBox*>(buffer + kVexaPropertyOffset)->currentItem = quint16(item);
        ASSERT_TRUE(VexaCache::SendConfigReq(reinterpret_cast<VexaConfigPacket*>(buffer), Vexa::AddressModeClear));
    }
    // Qt emits activated only for a user's pick, not for setCurrentIndex, so it is emitted by
    // hand, after the index is set so that a slot finds the new entry.
    static void Choose(QComboBox* combo, int index)
    {
        ASSERT_NE(combo, nullptr);
        combo->setCurrentIndex(index);
        emit combo->activated(index);
    }
    // Row 0 is the LFP stream.
    QComboBox* Combo(int col) const { return mPanel->Combo(0, col); }

    TestUtil::LiveNetwork mNet;
    std::unique_ptr<VFC> mPanel;
    quint32 mLfp = 0, mNotch = 0;
};

TEST_F(FilterPanelSession, TheFrontEndsStreamsAreTheRows)
{
    QTableWidget* table = mPanel->MainTable();
    ASSERT_EQ(table->rowCount(), 2);
    EXPECT_EQ(table->item(0, VFC::ColFrontEndId)->text(), "PROC[1] FE-A:1");
    EXPECT_EQ(table->item(0, VFC::ColFrontEndType)->text(), "garrit2+stim");
    EXPECT_EQ(table->item(0, VFC::ColStream)->text(), "LFP");
    EXPECT_EQ(table->item(1, VFC::ColStream)->text(), "Spike");
    EXPECT_EQ(table->item(1, VFC::ColSamplingRate)->text(), "30000 Hz");
    // The hardware corner and the inactive raw filter make no row; only
    // the LFP stream has a notch.
    EXPECT_EQ(mPanel->Prop(0, VFC::ColNotch), mNotch);
    EXPECT_EQ(table->item(1, VFC::ColNotch)->text(), "NA");
    EXPECT_EQ(Combo(VFC::ColHighPass)->itemText(Combo(VFC::ColHighPass)->count() - 1), "Custom");
    EXPECT_EQ(Combo(VFC::ColHighPass)->currentText(), "0.3 Hz");
}

TEST_F(FilterPanelSession, AChoiceIsShownOnceAcknowledgedAndRevertsWithout)
{
    // 1 Hz: "1 Hz - 150 Hz" is the first filter of that cut-off (item 3).
    const int hz1 = mPanel->FindHighPassIndex(0, 1.0f);
    ASSERT_GE(hz1, 0);
    Choose(Combo(VFC::ColHighPass), hz1);
    ASSERT_TRUE(Acknowledged(mLfp, 3));
    mPanel->Update();
    EXPECT_EQ(Combo(VFC::ColHighPass)->currentText(), "1 Hz");
    EXPECT_EQ(Combo(VFC::ColLowPass)->currentText(), " 150 Hz");

    // The answers are lost: the row shows the instrument's item again.
    mNet.sim.Run(QStringLiteral("fault config on"));
    mNet.sim.Run(QStringLiteral("fault drop 1"));
    Choose(Combo(VFC::ColLowPass), 1);
    // The second request, after the one for 1 Hz, did reach the simulator; only its answer is
    // missing.
    EXPECT_TRUE(TestUtil::WaitUntil([&] { return mNet.ChangeRequests(mLfp) == 2; }, 5000));
    // Until the next Update the combo keeps the user's pick. Update then reads the cache, which
    // still holds item 3.
    EXPECT_EQ(Combo(VFC::ColLowPass)->currentText(), " 250 Hz");
    mPanel->Update();
    EXPECT_EQ(Combo(VFC::ColLowPass)->currentText(), " 150 Hz");
    mNet.sim.Run(QStringLiteral("fault clear"));
}

TEST_F(FilterPanelSession, AfterAnOutsideChangeTheEarlierItemCanBeChosenAgain)
{
    const int hz1 = mPanel->FindHighPassIndex(0, 1.0f);
    Choose(Combo(VFC::ColHighPass), hz1);
    ASSERT_TRUE(Acknowledged(mLfp, 3));
    mPanel->Update();
    RequestElsewhere(mLfp, 2);
    ASSERT_TRUE(Acknowledged(mLfp, 2));
    mPanel->Update();
    EXPECT_EQ(Combo(VFC::ColHighPass)->currentText(), "0.3 Hz");
    // The same index as the first choice. A panel that compared it with its own last request, and
    // not with the instrument's item, would send nothing here.
    Choose(Combo(VFC::ColHighPass), hz1);
    EXPECT_TRUE(Acknowledged(mLfp, 3));
    // Two choices from the panel and one request from outside.
    EXPECT_EQ(mNet.ChangeRequests(mLfp), 3);
}

TEST_F(FilterPanelSession, AFocusedNotchComboKeepsItsEntryThroughARefresh)
{
    mPanel->show();
    mPanel->activateWindow();
    // A widget has keyboard focus only in the active window, so without this wait setFocus would
    // not make the combo the focused one.
    ASSERT_TRUE(QTest::qWaitForWindowActive(mPanel.get()));
    QComboBox* notch = Combo(VFC::ColNotch);
    ASSERT_EQ(notch->currentText(), "None");
    notch->setFocus();
    RequestElsewhere(mNotch, 1);
    ASSERT_TRUE(Acknowledged(mNotch, 1));
    mPanel->Update();
    // The cache already holds item 1, but Update leaves a focused combo alone so that the entry
    // does not change under the user.
    EXPECT_EQ(notch->currentIndex(), 0);
    // Moving the focus away releases the combo, and the next Update catches up both it and the
    // text of the table cell.
    mPanel->MainTable()->setFocus();
    mPanel->Update();
    EXPECT_EQ(notch->currentText(), "50 Hz Notch");
    EXPECT_EQ(mPanel->MainTable()->item(0, VFC::ColNotch)->text(), "50 Hz Notch");
}

} // namespace
