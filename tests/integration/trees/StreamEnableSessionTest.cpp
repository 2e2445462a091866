// A user's session with the stream-enable tree: the simulator with the
// small model and the server host run as child processes; this process is
// an application whose tree, on a client of the server's shared memory,
// publishes signals on the simulated processor. A leaf shows checked only
// once the processor has acknowledged; withheld acknowledgements leave it
// as it was.
#include "LiveNetwork.h"
#include "VexaGlobals.h"
#include "VexaPropertyRecords.h"
#include "VexaReader.h"
#include "VexaSignalMetadata.h"
#include "VexaSignalSet.h"
#include "VexaStreamEnableTree.h"

#include <QJsonArray>
#include <QJsonObject>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <functional>
#include <memory>

namespace {

// Module 2 processes the small model's one front end; stream 1 is raw.
const quint32 kRaw0 = 1u << 24 | 2u << 16 | 1u << 8;
constexpr int kRawSignals = 32;

class StreamEnableSession : public ::testing::Test
{
protected:
    void SetUp() override
    {
        InitAppGlobals(5, 0);
        RegisterSignalMetatypes();
        std::string why;
        ASSERT_TRUE(mNet.Start(QStringLiteral("small"), &why)) << why;
        ASSERT_TRUE(TestUtil::WaitUntil([this] { return mNet.client->ProcIsRunning(1); }, 10000));
        mTree = std::make_unique<VexaStreamEnableTree>(mNet.client.get(), &mWidget, QList<quint32>(), nullptr,
                                                       nullptr, QMap<QString, QVariant>());
        mTree->Update();
    }
    void TearDown() override { mTree.reset(); }

    // The page's refresh, until the condition holds.
    bool UpdateUntil(const std::function<bool()>& done, int ms = 5000)
    {
        return TestUtil::WaitUntil(
            [&] {
                mTree->Update();
                return done();
            },
            ms);
    }
    // The leaf holding the raw signals (after any rebuild).
    QTreeWidgetItem* RawLeaf() const
    {
        const auto items = mWidget.findItems(QStringLiteral("*"), Qt::MatchWildcard | Qt::MatchRecursive);
        for (QTreeWidgetItem* item : items) {
            if (item->childCount() == 0 &&
                item->data(0, VexaNetworkTree::GuidRole).toStringList().contains(QString::number(kRaw0)))
                return item;
        }
        return nullptr;
    }
    QTreeWidgetItem* RawBranch() const
    {
        const auto items = mWidget.findItems(QStringLiteral("raw"), Qt::MatchExactly);
        return items.isEmpty() ? nullptr : items.first();
    }
    int Published() const
    {
        int n = 0;
        for (quint32 i = 0; i < kRawSignals; ++i)
            n += mNet.client->SignalIsPublished(kRaw0 | i) ? 1 : 0;
        return n;
    }
    // Change requests for module 2 the simulator logged with a result that
    // starts with the given text.
    int Changes(const QString& result)
    {
        const QJsonArray log =
            mNet.sim.Run(QStringLiteral("requests 0 100000")).value(QStringLiteral("entries")).toArray();
        int n = 0;
        for (const QJsonValue& e : log) {
            const QJsonObject o = e.toObject();
            n += o.value("kind").toString() == "change" && o.value("mod").toInt() == 2 &&
                 o.value("result").toString().startsWith(result);
        }
        return n;
    }
    quint16 OnOffId(quint32 signalGuid) const
    {
        QByteArray desc(kVexaMaxPacketBytes, '\0');
        if (!mNet.client->SignalDescPktSHMEM(signalGuid, reinterpret_cast<unsigned char*>(desc.data())))
            return 0;
        quint16 id = 0;
        std::memcpy(&id, desc.constData() + kVexaPropertyOffset + offsetof(VexaSignalDesc, onOffPropId), 2);
        return id;
    }
    // The header time of a property's packet as the cache holds it: the
    // time of the acknowledgement that stored it.
    quint32 AckTime(quint32 propGuid) const
    {
        unsigned char buf[kVexaMaxPacketBytes];
        return mNet.client->PropPkt(propGuid, buf) ? reinterpret_cast<const VexaPacket*>(buf)->header.time : 0;
    }
    void Click(QTreeWidgetItem* item)
    {
        item->setCheckState(0, item->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
        emit mWidget.itemClicked(item, 0);
    }

    TestUtil::LiveNetwork mNet;
    QTreeWidget mWidget;
    std::unique_ptr<VexaStreamEnableTree> mTree;
};

} // namespace

TEST_F(StreamEnableSession, ALeafShowsCheckedOnlyAfterTheAcknowledgement)
{
    QTreeWidgetItem* leaf = RawLeaf();
    ASSERT_NE(leaf, nullptr);
    ASSERT_EQ(leaf->checkState(0), Qt::Unchecked);
    ASSERT_EQ(Published(), 0);
    const int before = Changes(QStringLiteral("applied"));

    Click(leaf);
    // Sent, not yet answered: the tree shows what the cache holds.
    EXPECT_EQ(leaf->checkState(0), Qt::Unchecked);
    for (quint32 i = 0; i < kRawSignals; ++i)
        EXPECT_TRUE(mTree->SignalSet()->IsSelected(kRaw0 | i));
    ASSERT_TRUE(UpdateUntil([&] { return RawLeaf()->checkState(0) == Qt::Checked; }));
    EXPECT_EQ(Published(), kRawSignals);
    EXPECT_EQ(Changes(QStringLiteral("applied")) - before, kRawSignals);

    Click(RawLeaf());
    ASSERT_TRUE(UpdateUntil([&] { return RawLeaf()->checkState(0) == Qt::Unchecked; }));
    EXPECT_EQ(Published(), 0);
    EXPECT_EQ(mTree->GetDebounceStreams(), QList<quint32>{kRaw0});
}

TEST_F(StreamEnableSession, WithheldAcknowledgementsLeaveTheLeafUnchecked)
{
    for (quint32 i = 0; i < kRawSignals; ++i) {
        const QJsonObject reply = mNet.sim.Run(QStringLiteral("change drop 2 %1").arg(OnOffId(kRaw0 | i)));
        if (!reply.value(QStringLiteral("ok")).toBool())
            GTEST_SKIP() << "the simulator cannot withhold acknowledgements here: "
                         << reply.value(QStringLiteral("error")).toString().toStdString();
    }
    Click(RawLeaf());
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return Changes(QStringLiteral("dropped")) == kRawSignals; }, 5000));
    // Polled for a while: nothing comes back, so nothing shows checked.
    EXPECT_FALSE(UpdateUntil([&] { return RawLeaf()->checkState(0) != Qt::Unchecked; }, 1000));
    EXPECT_EQ(Published(), 0);
}

TEST_F(StreamEnableSession, APartiallyCheckedBranchClickUnpublishesEverythingBelow)
{
    // Another program published half of raw.
    VexaSignalSet other(mNet.client.get(), VexaSignalSet::NoneSelected, {});
    for (quint32 i = 0; i < kRawSignals / 2; ++i)
        other.SetPublished(kRaw0 | i, true);
    ASSERT_TRUE(UpdateUntil([&] { return RawBranch() && RawBranch()->checkState(0) == Qt::PartiallyChecked; }));

    Click(RawBranch());
    ASSERT_TRUE(UpdateUntil([&] { return Published() == 0; }));
    EXPECT_TRUE(UpdateUntil([&] { return RawBranch()->checkState(0) == Qt::Unchecked; }));
    EXPECT_EQ(mTree->GetDebounceStreams(), QList<quint32>{kRaw0});
    for (quint32 i = 0; i < kRawSignals; ++i)
        EXPECT_FALSE(mTree->SignalSet()->IsSelected(kRaw0 | i));
}

// The raw stream's ring entry keeps its published state as the trees'
// requests change it: the stream's last signal switched off and on again
// flips the flag and stamps the acknowledgement's time into the matching
// field; a Bool that is no signal's on/off property, and a request that
// leaves the state as it was, change nothing.
TEST_F(StreamEnableSession, TheRingEntryFollowsTheStreamsLastSignal)
{
    std::unique_ptr<VexaReader> reader(mNet.client->NewStreamReader(kRaw0));
    ASSERT_TRUE(reader);
    const VexaWriter* entry = reader->Writer();
    struct State
    {
        quint8 published;
        quint32 publishTime, unpublishTime;
        bool operator==(const State& o) const
        {
            return published == o.published && publishTime == o.publishTime && unpublishTime == o.unpublishTime;
        }
    };
    auto state = [&] {
        const quint8 published = VexaShm::LoadAcquire(entry->published);
        return State{published, VexaShm::Load(entry->publishTime), VexaShm::Load(entry->unpublishTime)};
    };
    const quint32 signal = kRaw0 | 7;
    const quint32 onOff = 1u << 24 | 2u << 16 | OnOffId(signal);
    const quint32 mirror = mNet.Guid(2, "threshMirror[0]");
    ASSERT_NE(OnOffId(signal), 0);
    ASSERT_NE(mirror, 0u);
    VexaSignalSet set(mNet.client.get(), VexaSignalSet::NoneSelected, {});
    auto acknowledged = [&](quint32 guid, auto send) {
        const quint32 count = mNet.client->PropChangeCount(guid);
        send();
        return TestUtil::WaitUntil([&] { return mNet.client->PropChangeCount(guid) != count; }, 5000);
    };

    // Discovery leaves the entry published; a first signal keeps it so.
    ASSERT_EQ(state().published, 1);
    const State discovered = state();
    ASSERT_TRUE(acknowledged(onOff, [&] { set.SetPublished(signal, true); }));
    EXPECT_EQ(state(), discovered);

    // Off: the unpublished time is the acknowledgement's.
    ASSERT_TRUE(acknowledged(onOff, [&] { set.SetPublished(signal, false); }));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return state().published == 0; }, 5000));
    const State off = state();
    EXPECT_EQ(off.unpublishTime, AckTime(onOff));
    EXPECT_NE(off.unpublishTime, discovered.unpublishTime);
    EXPECT_EQ(off.publishTime, discovered.publishTime);

    // The same state again, and another Bool of the module: nothing moves.
    ASSERT_TRUE(acknowledged(onOff, [&] { set.SetPublished(signal, false); }));
    unsigned char buf[kVexaMaxPacketBytes];
    ASSERT_TRUE(mNet.client->PropPkt(mirror, buf));
    auto* req = reinterpret_cast<VexaConfigPacket*>(buf);
    ASSERT_EQ(req->property.type, Vexa::TypeBool);
    req->value[0] ^= 1;
    ASSERT_TRUE(acknowledged(mirror, [&] { VexaCache::SendConfigReq(req, Vexa::AddressModeClear); }));
    EXPECT_EQ(state(), off);

    // On again: the published time is that acknowledgement's.
    ASSERT_TRUE(acknowledged(onOff, [&] { set.SetPublished(signal, true); }));
    ASSERT_TRUE(TestUtil::WaitUntil([&] { return state().published == 1; }, 5000));
    const State on = state();
    EXPECT_EQ(on.publishTime, AckTime(onOff));
    EXPECT_GT(qint32(on.publishTime - off.unpublishTime), 0);
    EXPECT_EQ(on.unpublishTime, off.unpublishTime);
}
