// A user's session with the signal browser's stream tree: the simulator
// with the small model and the server host run as child processes; this
// process is an application whose browser, on a client of the server's
// shared memory, publishes streams on the simulated processor. Check states
// follow what the processor acknowledged.
#include "NetworkBrowser.h"
#include "DiscoveredClient.h"
#include "ServerHostProcess.h"
#include "SimulatorProcess.h"
#include "TestUtil.h"
#include "VexaCatalogFixture.h"
#include "VexaClient.h"
#include "VexaException.h"
#include "VexaSignalMetadata.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <memory>

namespace {

class BrowserSession : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterVexaMetatypes();
        RegisterSignalMetatypes();
        mModel = VexaCatalogFixture::Model(QStringLiteral("small"));
        ASSERT_TRUE(mModel);
        ASSERT_TRUE(mSim.Start({"--model", "small", "--mode", "localhost"})) << mSim.Out().All().toStdString();
        ASSERT_TRUE(mHost.Start({"--subnet", "127.0.0.1"})) << mHost.Out().All().toStdString();
        ASSERT_FALSE(mHost.Out().WaitLine(QStringLiteral("processor 1"), 20000).isEmpty())
            << mHost.Out().All().toStdString();
        std::string why;
        mClient = TestUtil::AttachWhenDiscovered(mHost.Prefix(), 5, 20000, &why);
        ASSERT_TRUE(mClient) << why;
        ASSERT_TRUE(TestUtil::WaitUntil([this] { return mClient->ProcIsRunning(1); }, 10000));
        mBrowser = std::make_unique<NetworkBrowser>(mClient.get(), VexaSignalSet::NoneSelected, nullptr,
                                                    NetworkBrowser::StreamsComboBoxView,
                                                    NetworkBrowser::StreamsComboBoxView, true, 0, QList<quint32>());
        mTree = mBrowser->StreamsTree();
    }
    void TearDown() override { mBrowser.reset(); }

    // The owner's timer, until the condition holds.
    bool UpdateUntil(const std::function<bool()>& done, int ms = 5000)
    {
        return TestUtil::WaitUntil(
            [&] {
                mBrowser->Update();
                return done();
            },
            ms);
    }
    QTreeWidgetItem* Item(const QString& type) const
    {
        const auto items = mTree->findItems(type, Qt::MatchExactly);
        return items.isEmpty() ? nullptr : items.first();
    }
    // The innermost item that holds a signal.
    QTreeWidgetItem* Holder(quint32 guid) const { return mBrowser->StreamTreeItems().value(guid); }
    int Published(const QTreeWidgetItem* item) const
    {
        int n = 0;
        for (const QString& text : item->data(0, Qt::UserRole).toStringList()) {
            const VexaSignalMetadata* md = mBrowser->SignalSet()->Signals().value(text.toUInt());
            n += md && md->mPublished ? 1 : 0;
        }
        return n;
    }
    // Change requests the simulated processor applied to module 2.
    int Changes()
    {
        const QJsonArray log = mSim.Run(QStringLiteral("requests 0 100000")).value(QStringLiteral("entries")).toArray();
        int n = 0;
        for (const QJsonValue& e : log) {
            const QJsonObject o = e.toObject();
            n += o.value("kind").toString() == "change" && o.value("mod").toInt() == 2 &&
                         o.value("result").toString() == "applied"
                     ? 1
                     : 0;
        }
        return n;
    }
    void Click(QTreeWidgetItem* item)
    {
        item->setCheckState(0, item->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
        emit mTree->itemClicked(item, 0);
    }

    SimModelPtr mModel;
    TestUtil::SimulatorProcess mSim;
    TestUtil::ServerHostProcess mHost;
    std::unique_ptr<VexaClient> mClient;
    std::unique_ptr<NetworkBrowser> mBrowser;
    QTreeWidget* mTree = nullptr;
};

} // namespace

TEST_F(BrowserSession, CheckingAStreamPublishesAndSelectsItsSignals)
{
    // Raw is not published in the small model: its item reads unchecked.
    const quint32 raw0 = 1u << 24 | 2u << 16 | 1u << 8;
    QTreeWidgetItem* raw = Holder(raw0);
    ASSERT_NE(raw, nullptr) << "types: " << mTree->topLevelItemCount();
    const int count = raw->data(0, Qt::UserRole).toStringList().size();
    ASSERT_EQ(count, 32);
    EXPECT_EQ(raw->checkState(0), Qt::Unchecked);
    EXPECT_EQ(Published(raw), 0);
    const int before = Changes();

    QSignalSpy chosen(mBrowser.get(), &NetworkBrowser::SelectionChanged);
    Click(raw);
    EXPECT_EQ(chosen.count(), 1);
    for (const QString& text : raw->data(0, Qt::UserRole).toStringList())
        EXPECT_TRUE(mBrowser->SignalSet()->IsSelected(text.toUInt()));
    // The instrument answers; the tree takes the acknowledged flags.
    ASSERT_TRUE(UpdateUntil([&] { return Holder(raw0) && Published(Holder(raw0)) == count; }))
        << Published(Holder(raw0));
    EXPECT_EQ(Holder(raw0)->checkState(0), Qt::Checked);
    EXPECT_TRUE(mBrowser->SelectedSignals().contains(raw0));
    EXPECT_EQ(Changes() - before, count);

    // Unchecked: unpublished and unselected.
    Click(Holder(raw0));
    ASSERT_TRUE(UpdateUntil([&] { return Published(Holder(raw0)) == 0; }));
    EXPECT_EQ(Holder(raw0)->checkState(0), Qt::Unchecked);
    EXPECT_FALSE(mBrowser->SignalSet()->IsSelected(raw0));
    EXPECT_FALSE(mBrowser->ViewSignals().contains(raw0));
    EXPECT_EQ(Changes() - before, 2 * count);
}

TEST_F(BrowserSession, ItemStatesFollowPublishingFromElsewhere)
{
    // Another program publishes half of raw: the item goes partial once
    // the processor has acknowledged, checked when all are on.
    const quint32 raw0 = 1u << 24 | 2u << 16 | 1u << 8;
    VexaSignalSet other(mClient.get(), VexaSignalSet::NoneSelected, {});
    for (quint32 i = 0; i < 16; ++i)
        other.SetPublished(raw0 | i, true);
    // The acknowledgements arrive one by one, the item partial from the
    // first on: wait for all sixteen.
    ASSERT_TRUE(UpdateUntil([&] {
        return Published(Holder(raw0)) == 16 && Holder(raw0)->checkState(0) == Qt::PartiallyChecked;
    })) << Published(Holder(raw0)) << " published, state " << Holder(raw0)->checkState(0);
    for (quint32 i = 16; i < 32; ++i)
        other.SetPublished(raw0 | i, true);
    ASSERT_TRUE(UpdateUntil([&] { return Holder(raw0)->checkState(0) == Qt::Checked; }));
    // Nothing was selected by that: only the browser's clicks select.
    EXPECT_FALSE(mBrowser->SignalSet()->IsSelected(raw0));
}
