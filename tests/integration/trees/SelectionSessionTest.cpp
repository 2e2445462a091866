// A user's session with the signal selection tree: the simulator with the
// small model and the server host with the file saver beside it run as
// child processes; this process is an application whose tree is bound to
// the saver's real selection descriptors through the saver catalog. A click
// leaves as one mode-1 request, the host applies it to the block, and the
// row shows the new state only once the live descriptor says so.
#include "CorvaneException.h"
#include "CorvaneFileSaveManager.h"
#include "FileSaver.h"
#include "LiveNetwork.h"
#include "LookupTestSupport.h"
#include "VexaGlobals.h"
#include "VexaSignalSelectionTree.h"
#include "VexaSignalSet.h"

#include <QScopeGuard>
#include <QTreeWidget>
#include <QUdpSocket>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

// Module 2 processes the small model's one front end; stream 1 is raw.
const quint32 kRaw0 = 1u << 24 | 2u << 16 | 1u << 8;
constexpr int kRawSignals = 32;

class SelectionSession : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RegisterSignalMetatypes();
        std::string why;
        ASSERT_TRUE(mNet.Start(QStringLiteral("small"), &why, {QStringLiteral("--record")})) << why;
        mNet.host.Out().Mark();
        mNet.host.Out().Write(QByteArrayLiteral("rec init"));
        ASSERT_TRUE(mNet.host.Out().WaitLine(QStringLiteral("rec "), 15000).startsWith(QStringLiteral("rec ready")))
            << mNet.host.Out().All().toStdString();
        // Requests leave stamped with this application's ids.
        mAppBefore = gAppID;
        gAppID = mNet.client->AppID();
        try {
            mSavers = std::make_unique<CorvaneFileSaveManager>(mNet.client.get(), nullptr);
        } catch (const CorvaneException& e) {
            FAIL() << e.Messages().join(QLatin1Char('|')).toStdString();
        }
        ASSERT_TRUE(TestUtil::WaitUntil([&] { return mSavers->SaverUUIDs().size() == 1; }, 10000));
        mUuid = mSavers->SaverUUIDs().first();
        mTrial = mSavers->TrialID(mUuid);
        mProps = mSavers->PropPkts(mUuid);
        ASSERT_TRUE(mProps);
        // The saver lists the front ends once it has seen them.
        ASSERT_TRUE(TestUtil::WaitUntil([&] { return Covered(kRaw0); }, 15000));

        // Another program publishes raw; remote control goes on, as the
        // saver takes other programs' requests only then.
        VexaSignalSet other(mNet.client.get(), VexaSignalSet::NoneSelected, {});
        for (quint32 i = 0; i < kRawSignals; ++i)
            other.SetPublished(kRaw0 | i, true);
        ASSERT_TRUE(TestUtil::WaitUntil([&] { return mNet.client->SignalIsPublished(kRaw0 | (kRawSignals - 1)); },
                                        10000));
        const VexaConfigPacket* remote = mProps->value(FileSaver::RemoteEnabledID(mTrial));
        ASSERT_TRUE(remote);
        QByteArray enable(reinterpret_cast<const char*>(remote), VexaPacketBytes(&remote->header));
        enable[kVexaValueOffset] = 1;
        // Sent again while untaken: a stopped saver refuses changes for the
        // rest of a recording-thread pass that found its block being written.
        ASSERT_TRUE(TestUtil::SendUntil(
            [&] {
                return VexaCache::SendConfigReq(reinterpret_cast<const VexaConfigPacket*>(enable.constData()),
                                                Vexa::AddressModeOperator);
            },
            [&] {
                quint8 b[kVexaMaxPacketBytes];
                const VexaBool* v = FileSaver::RemoteEnable(mTrial, *mProps, b);
                return v && v->value == 1;
            },
            20000));

        mTree = std::make_unique<VexaSignalSelectionTree>(mNet.client.get(), &mWidget, nullptr, nullptr,
                                                          QMap<QString, QVariant>());
        mTree->SetEnableFilter(Corvane::PublishedSignals);
        mTree->SetChildlessNodes({QStringLiteral("Digital Events")});
        mTree->ClearSelectionProps();
        mTree->SetSelectionProps(mSavers->SelectionDescPkts(mUuid),
                                 FileSaver::CounterOf(FileSaver::TrialDesc(mTrial, *mProps)));
        mTree->Update();
    }
    void TearDown() override
    {
        mTree.reset();
        mSavers.reset();
        gAppID = mAppBefore;
    }

    // The live bit of a signal, from a copy taken under the block's counter.
    bool LiveBit(quint32 guid, bool* covered = nullptr) const
    {
        for (int i = 0;; ++i) {
            quint8 b[kVexaMaxPacketBytes];
            const QsFeSignalSelectionDesc* d = FileSaver::FeSigSelectionDesc(mTrial, *mProps, i, b);
            if (!d)
                break;
            int bit = 0;
            const int entry = d->processor ? d->CoveringEntry(guid, &bit) : -1;
            if (entry >= 0) {
                if (covered)
                    *covered = true;
                return d->entries[entry].mask & (1u << bit);
            }
        }
        if (covered)
            *covered = false;
        return false;
    }
    bool Covered(quint32 guid) const
    {
        bool covered = false;
        LiveBit(guid, &covered);
        return covered;
    }
    bool UpdateUntil(const std::function<bool()>& done, int ms = 10000)
    {
        return TestUtil::WaitUntil(
            [&] {
                mTree->Update();
                return done();
            },
            ms);
    }
    QTreeWidgetItem* Leaf(quint32 guid) const
    {
        for (QTreeWidgetItem* row : mTree->HwLeafItems()) {
            if (row->data(0, VexaNetworkTree::GuidRole).toStringList() == QStringList{QString::number(guid)})
                return row;
        }
        return nullptr;
    }

    TestUtil::LiveNetwork mNet;
    std::unique_ptr<CorvaneFileSaveManager> mSavers;
    QString mUuid;
    quint16 mTrial = 0;
    FileSaver::PropTable* mProps = nullptr;
    qint64 mAppBefore = 0;
    QTreeWidget mWidget;
    std::unique_ptr<VexaSignalSelectionTree> mTree;
};

} // namespace

TEST_F(SelectionSession, AClickShowsOnceTheHostAppliedIt)
{
    // Binding asked for the published signals; the host applied it.
    ASSERT_TRUE(UpdateUntil([&] { return Leaf(kRaw0) && Leaf(kRaw0)->checkState(0) == Qt::Checked; }));
    ASSERT_TRUE(LiveBit(kRaw0));

    // The click's request is held back: one datagram, mode 1.
    const quint16 hostPort = Vexa::ReqFwdPort;
    QByteArray request;
    {
        ForwardPortCatcher requests;
        // A click finds no consistent copy of the descriptor while the host
        // is amid a write of it (the tree never waits for one on the GUI
        // thread) and sends nothing: on a loaded machine the user clicks
        // again.
        QList<QByteArray> sent;
        for (int attempt = 0; attempt < 5 && sent.isEmpty(); ++attempt) {
            mTree->Update();
            QTreeWidgetItem* leaf = Leaf(kRaw0);
            ASSERT_TRUE(leaf);
            leaf->setCheckState(0, Qt::Unchecked);
            emit mWidget.itemClicked(leaf, 0);
            sent = requests.Take(1);
        }
        ASSERT_EQ(sent.size(), 1);
        EXPECT_TRUE(requests.Quiet());
        request = sent.first();
        EXPECT_EQ(quint8(request[1]), quint8(gOperatorID));
        EXPECT_EQ(quint8(request[2]), quint8(gAppID));
        // Not applied: a refresh shows the row's old state.
        mTree->Update();
        EXPECT_EQ(Leaf(kRaw0)->checkState(0), Qt::Checked);
    }
    ASSERT_EQ(Vexa::ReqFwdPort, hostPort);
    QUdpSocket socket;
    ASSERT_TRUE(TestUtil::SendUntil(
        [&] {
            return socket.writeDatagram(request, QHostAddress(QHostAddress::LocalHost), hostPort) == request.size();
        },
        [&] { return !LiveBit(kRaw0); }, 20000));
    EXPECT_TRUE(LiveBit(kRaw0 | 1));
    EXPECT_TRUE(UpdateUntil([&] { return Leaf(kRaw0)->checkState(0) == Qt::Unchecked; }));
    // It holds: later refreshes read the same live descriptor.
    mTree->Update();
    EXPECT_EQ(Leaf(kRaw0)->checkState(0), Qt::Unchecked);
    EXPECT_EQ(Leaf(kRaw0 | 1)->checkState(0), Qt::Checked);
    EXPECT_FALSE(mTree->SelectedSignals().contains(kRaw0));
    EXPECT_TRUE(mTree->SelectedSignals().contains(kRaw0 | 1));
}
