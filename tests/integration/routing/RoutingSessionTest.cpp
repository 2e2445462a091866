// A user's session with the output routing table: the simulator with the
// full model and the server host run as child processes; this process is
// the main program whose analog table turns the user's choices into
// requests, and whose handler writes each requested signal into the
// output's connection and sends it. Rows follow what the simulated
// processor acknowledged.
#include "LiveNetwork.h"
#include "OutputRouting.h"
#include "VexaSignalRoutingItem.h"
#include "VexaSignalRoutingWidget.h"
#include "VexaSignalSet.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <memory>

namespace {

constexpr quint8 kAnalogModule = 33;
constexpr quint8 kAnalogModuleType = 4;
constexpr quint8 kFirstFrontEnd = 1;  // its first channel is the first source in channel order

class RoutingSession : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const SimModelPtr model = VexaCatalogFixture::Model(QStringLiteral("full"));
        ASSERT_TRUE(model);
        quint16 first = 0, count = 0;
        if (!model->Processor(1)->Module(kAnalogModule)->FindBlock(Vexa::TypeInputConnectionDesc, &first, &count))
            GTEST_SKIP() << "the model has no analog outputs";
        std::string why;
        ASSERT_TRUE(mNet.Start(QStringLiteral("full"), &why)) << why;
        mOut = mNet.Guid(kAnalogModule, "outputs[0]");
        ASSERT_NE(mOut, 0u);
        mTable = std::make_unique<VexaSignalRoutingWidget>(mNet.client.get(), nullptr, 1, kAnalogModuleType,
                                                           QStringList{"Audio Out", "Analog"});
        // The main program's handler.
        QObject::connect(mTable.get(), &VexaSignalRoutingWidget::RoutingChangeRequest, mTable.get(),
                         [this](quint32 out, quint32 signal) {
                             EXPECT_TRUE(TestUtil::SendRouting(mNet.client.get(), out, signal));
                         });
        mTable->Update();
        ASSERT_FALSE(mTable->Items().isEmpty());
        mRow = mTable->Items().first();
    }

    // The default signal of the source a row offers first, with its stream
    // switched on as the user would before routing it (a stream that is
    // off is not offered).
    quint32 SwitchOnDefault()
    {
        const quint32 wanted = mRow->DefaultSignal(mNet.Guid(kFirstFrontEnd, "phys[0]"));
        if (wanted == 0)
            return 0;
        mOther = std::make_unique<VexaSignalSet>(mNet.client.get(), VexaSignalSet::NoneSelected, QList<quint32>());
        mOther->SetPublished(wanted, true);
        if (!TestUtil::WaitUntil([&] { return mNet.client->SignalIsPublished(wanted); }, 5000))
            return 0;
        mTable->Update();
        return wanted;
    }
    quint32 Routed() const
    {
        alignas(4) quint8 pkt[kVexaMaxPacketBytes];
        if (!mNet.client->PropPkt(mOut, pkt))
            return 0xFFFFFFFFu;
        return TestUtil::RoutedSignal(QByteArray(reinterpret_cast<const char*>(pkt), kVexaMaxPacketBytes));
    }
    bool Acknowledged(quint32 signal)
    {
        return TestUtil::WaitUntil([&] { return Routed() == signal; }, 5000);
    }
    // The change requests the simulated processor received for the output.
    int Requests() { return mNet.ChangeRequests(mOut); }
    bool RequestsReach(int n)
    {
        return TestUtil::WaitUntil([&] { return Requests() >= n; }, 5000);
    }

    TestUtil::LiveNetwork mNet;
    std::unique_ptr<VexaSignalSet> mOther;
    std::unique_ptr<VexaSignalRoutingWidget> mTable;
    VexaSignalRoutingItem* mRow = nullptr;
    quint32 mOut = 0;
};

} // namespace

TEST_F(RoutingSession, EnableRoutesTheDefaultSignalAndUncheckingClearsIt)
{
    EXPECT_EQ(mRow->OutputLabel()->text(), "Audio Out 1");
    EXPECT_EQ(Routed(), 0u);
    const quint32 wanted = SwitchOnDefault();
    ASSERT_NE(wanted, 0u);
    QSignalSpy asked(mTable.get(), &VexaSignalRoutingWidget::RoutingChangeRequest);

    mRow->EnableBox()->setChecked(true);
    EXPECT_EQ(mRow->SourcePicker()->SelectedChannel(), mNet.Guid(kFirstFrontEnd, "phys[0]"));
    ASSERT_FALSE(asked.isEmpty());
    EXPECT_EQ(asked.last().at(1).toUInt(), wanted);
    ASSERT_TRUE(Acknowledged(wanted));

    // Acknowledged: the row shows it, and its polls ask nothing more.
    mTable->Update();
    EXPECT_EQ(mRow->OutputSignal(), wanted);
    EXPECT_EQ(mRow->SignalCombo()->currentData().toUInt(), wanted);
    const int sent = Requests();
    for (int i = 0; i < 5; ++i)
        mTable->Update();
    EXPECT_FALSE(RequestsReach(sent + 1));

    mRow->EnableBox()->setChecked(false);
    EXPECT_EQ(asked.last().at(1).toUInt(), 0u);
    ASSERT_TRUE(Acknowledged(0));
    mTable->Update();
    EXPECT_FALSE(mRow->EnableBox()->isChecked());
    EXPECT_TRUE(mRow->SignalCombo()->isHidden());
}

TEST_F(RoutingSession, AWithheldAcknowledgementIsAskedForOnEveryPoll)
{
    const quint32 wanted = SwitchOnDefault();
    ASSERT_NE(wanted, 0u);
    mNet.sim.Run(QStringLiteral("change drop %1 %2").arg(kAnalogModule).arg(mOut & 0xFFFF));
    mRow->EnableBox()->setChecked(true);
    ASSERT_TRUE(RequestsReach(1));
    for (int poll = 1; poll <= 3; ++poll) {
        const int before = Requests();
        mTable->Update();
        EXPECT_TRUE(RequestsReach(before + 1)) << "poll " << poll;
    }
    EXPECT_EQ(Routed(), 0u);
    EXPECT_TRUE(mRow->EnableBox()->isChecked());
    EXPECT_EQ(mRow->SignalCombo()->currentData().toUInt(), wanted);

    // Answered at last: the row follows and falls silent.
    mNet.sim.Run(QStringLiteral("change clear"));
    mTable->Update();
    ASSERT_TRUE(Acknowledged(wanted));
    mTable->Update();
    const int sent = Requests();
    mTable->Update();
    EXPECT_FALSE(RequestsReach(sent + 1));
}

TEST_F(RoutingSession, PollsLeaveAnOpenListAlone)
{
    const quint32 wanted = SwitchOnDefault();
    ASSERT_NE(wanted, 0u);
    mRow->EnableBox()->setChecked(true);
    ASSERT_TRUE(Acknowledged(wanted));
    mTable->Update();
    mTable->show();
    QComboBox* list = mRow->SignalCombo();
    QStringList shown;
    for (int i = 0; i < list->count(); ++i)
        shown << list->itemText(i);

    list->showPopup();
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return !mRow->ListClosed(); }, 2000));
    // Another program switches the listed signal's stream off meanwhile.
    mOther->SetPublished(wanted, false);
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return !mNet.client->SignalIsPublished(wanted); }, 5000));
    for (int i = 0; i < 3; ++i)
        mTable->Update();
    QStringList open;
    for (int i = 0; i < list->count(); ++i)
        open << list->itemText(i);
    EXPECT_EQ(open, shown);
    EXPECT_EQ(list->currentData().toUInt(), wanted);

    list->hidePopup();
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return mRow->ListClosed(); }, 2000));
    mTable->Update();
    EXPECT_EQ(list->findData(uint(wanted)), -1);
}
