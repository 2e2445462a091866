// The stream-enable tree on the full simulator model in a catalog fixture:
// its layout with and without a channel map, clicks that publish and select
// (and the raw twin of a spike signal), check states that come only from
// acknowledged flags, enabled flags of stopped processors, regeneration when
// the network changes, and the Nuvar fold. Requests are caught on a socket
// standing in for the main program's forwarding port.
#include "TreeTestSupport.h"
#include "VexaStreamEnableTree.h"

#include <QSignalSpy>

#include <algorithm>

using namespace TreeTest;

namespace {

const QStringList kTypes{"Analog (1k)", "Analog (30k)", "Digital Events", "Hardware Samples", "LFP", "Spike",
                         "SpkPreview", "raw"};
// Module 4 processes the A:2 front end: raw on stream 1, LFP on 2, one
// spike stream per channel from 3 on. Channel elec64 spikes on stream 34.
const quint32 kSpike64 = SigGuid(1, 4, 34, 0);
const quint32 kRaw64 = SigGuid(1, 4, 1, 31);

class StreamEnableTree : public Fixture
{
protected:
    std::unique_ptr<VexaStreamEnableTree> Tree(QTreeWidget* widget = nullptr)
    {
        auto tree = std::make_unique<VexaStreamEnableTree>(mCache.get(), widget ? widget : &mWidget, QList<quint32>(),
                                                           nullptr, nullptr, QMap<QString, QVariant>());
        tree->Update();
        return tree;
    }
    QTreeWidgetItem* Top() const { return mWidget.invisibleRootItem(); }
    // The leaf that holds a signal.
    QTreeWidgetItem* LeafOf(quint32 guid) const
    {
        for (QTreeWidgetItem* item : Descendants(Top())) {
            if (item->childCount() == 0 && ItemGuids(item).contains(guid))
                return item;
        }
        return nullptr;
    }
    QList<QTreeWidgetItem*> Leaves(const QTreeWidgetItem* from) const
    {
        QList<QTreeWidgetItem*> leaves;
        for (QTreeWidgetItem* item : Descendants(from))
            if (item->childCount() == 0)
                leaves << item;
        return leaves;
    }
    void PublishAll(const QTreeWidgetItem* item, bool on)
    {
        for (quint32 guid : ItemGuids(item))
            Publish(guid, on);
    }
    void LoadMap()
    {
        VexaSignalSet set(mCache.get(), VexaSignalSet::NoneSelected, {});
        SetChannelLabel(set.Signals().value(SigGuid(1, 2, 1, 0))->mSourceGUID, QStringLiteral("e1 [g] [1]"), true);
        SetChannelLabel(set.Signals().value(SigGuid(1, 2, 1, 1))->mSourceGUID, QStringLiteral("e2 [g] [2]"), true);
    }

    QTreeWidget mWidget;
};

TEST_F(StreamEnableTree, OneProcessorStartsAtTheTypeLevel)
{
    auto tree = Tree();
    EXPECT_EQ(ChildTexts(Top()), kTypes);
    EXPECT_EQ(tree->HwLeafItems().size(), kFullSignals);
    EXPECT_TRUE(tree->MapLeafItems().isEmpty());
    // Every item: entity class 5, GUIDs ascending, a check box.
    for (QTreeWidgetItem* item : tree->AllItems()) {
        EXPECT_EQ(item->data(0, VexaNetworkTree::EntityClassRole).toInt(), 5);
        const QList<quint32> guids = ItemGuids(item);
        EXPECT_TRUE(std::is_sorted(guids.begin(), guids.end()));
        EXPECT_TRUE(item->flags() & Qt::ItemIsUserCheckable);
    }
    EXPECT_EQ(tree->AllItems().size(), Descendants(Top()).size());
    // A single front-end stream below level 0 is one leaf for its signals;
    // the spike streams are a level of their own.
    QTreeWidgetItem* lfpA1 = At(Top(), {"LFP", "A:1 (garrit2+stim)"});
    ASSERT_NE(lfpA1, nullptr);
    EXPECT_EQ(lfpA1->childCount(), 0);
    EXPECT_EQ(ItemGuids(lfpA1).size(), 32);
    EXPECT_EQ(At(Top(), {"Spike", "A:2 (tovik2+stim)"})->childCount(), 32);
    EXPECT_EQ(LeafOf(kSpike64)->parent()->text(0), "A:2 (tovik2+stim)");
    // States from the model's published flags; a level's font is one
    // point below its parent's.
    EXPECT_EQ(lfpA1->checkState(0), Qt::Checked);
    EXPECT_EQ(At(Top(), {"Hardware Samples", "A:1 (garrit2+stim)"})->checkState(0), Qt::Unchecked);
    EXPECT_EQ(lfpA1->font(0).pointSize(), At(Top(), {"LFP"})->font(0).pointSize() - 1);
}

TEST_F(StreamEnableTree, RootItemModeFillsOnlyTheRootsChildren)
{
    auto* processor = new QTreeWidgetItem(&mWidget, QStringList{"Processor 1"});
    auto* root = new QTreeWidgetItem(processor, QStringList{"Input Signals"});
    auto* details = new QTreeWidgetItem(processor, QStringList{"Details"});
    VexaStreamEnableTree tree(mCache.get(), root, {}, nullptr, nullptr, {});
    EXPECT_EQ(tree.StreamGuids(), mCache->StreamGUIDs(255, 255));
    tree.Update();
    EXPECT_EQ(ChildTexts(root), kTypes);
    tree.Update(true);
    EXPECT_EQ(ChildTexts(root), kTypes);
    EXPECT_EQ(ChildTexts(processor), (QStringList{"Input Signals", "Details"}));
    EXPECT_EQ(details->childCount(), 0);
}

TEST_F(StreamEnableTree, AChannelMapAddsTheMappedView)
{
    auto tree = Tree();
    QSignalSpy regen(tree.get(), &VexaNetworkTree::NetworkTreeRegenRequired);
    LoadMap();
    tree->Update();
    EXPECT_EQ(regen.count(), 1);
    ASSERT_EQ(ChildTexts(Top()), (QStringList{"Mapped Inputs", "All Inputs"}));
    QTreeWidgetItem* mapped = Top()->child(0);
    QTreeWidgetItem* all = Top()->child(1);
    EXPECT_TRUE(mapped->isExpanded());
    EXPECT_TRUE(all->isExpanded());
    EXPECT_FALSE(tree->AllItems().contains(mapped));
    EXPECT_EQ(ChildTexts(all), kTypes);
    EXPECT_EQ(tree->TopHwItems().size(), kTypes.size());
    // The map view descends to every electrode: group, type, front end,
    // electrode name.
    EXPECT_EQ(ChildTexts(mapped), QStringList{"Ungrouped"});
    QTreeWidgetItem* rawE1 = At(mapped, {"Ungrouped", "raw", "A:1 (garrit2+stim)", "e1"});
    ASSERT_NE(rawE1, nullptr);
    EXPECT_EQ(ItemGuids(rawE1), QList<quint32>{SigGuid(1, 2, 1, 0)});
    EXPECT_EQ(tree->MapLeafItems().size(), Leaves(mapped).size());
    EXPECT_EQ(VexaNetworkTree::OrderedMapByIndex().size(), 0);  // made when trees are made

    // A group item is no tree item: a click sends nothing.
    ForwardPortCatcher requests;
    Click(mapped);
    EXPECT_TRUE(requests.Quiet());

    // The map goes: the hardware view is the top level again, without the
    // signal.
    VexaSignalSet set(mCache.get(), VexaSignalSet::NoneSelected, {});
    for (quint32 guid : {SigGuid(1, 2, 1, 0), SigGuid(1, 2, 1, 1)})
        SetChannelLabel(set.Signals().value(guid)->mSourceGUID, QString(), true);
    tree->Update();
    EXPECT_EQ(ChildTexts(Top()), kTypes);
    EXPECT_EQ(regen.count(), 1);
}

TEST_F(StreamEnableTree, AChildlessLabelGivesALeaf)
{
    QTreeWidget widget;
    VexaStreamEnableTree tree(mCache.get(), &widget, {}, nullptr, nullptr, {});
    tree.SetChildlessNodes({"Spike", "raw"});
    tree.Update();
    QTreeWidgetItem* spike = At(widget.invisibleRootItem(), {"Spike"});
    ASSERT_NE(spike, nullptr);
    EXPECT_EQ(spike->childCount(), 0);
    EXPECT_EQ(ItemGuids(spike).size(), 6 * 32);
    EXPECT_EQ(At(widget.invisibleRootItem(), {"raw"})->childCount(), 0);
    EXPECT_EQ(At(widget.invisibleRootItem(), {"LFP"})->childCount(), 6);
}

TEST_F(StreamEnableTree, CheckingALeafPublishesAndSelectsAndShowsOnlyWhatWasAcknowledged)
{
    auto tree = Tree();
    QTreeWidgetItem* hwA1 = At(Top(), {"Hardware Samples", "A:1 (garrit2+stim)"});
    ASSERT_EQ(hwA1->checkState(0), Qt::Unchecked);
    const QList<quint32> guids = ItemGuids(hwA1);
    ForwardPortCatcher requests;
    Click(hwA1);
    const auto sent = Requests(requests.Take(guids.size()));
    ASSERT_EQ(sent.size(), guids.size());
    for (quint32 guid : guids) {
        EXPECT_TRUE(sent.contains({OnOffGuid(mCache.get(), guid), 1}));
        EXPECT_TRUE(tree->SignalSet()->IsSelected(guid));
    }
    // Not answered yet: the refresh shows the old state.
    EXPECT_EQ(hwA1->checkState(0), Qt::Unchecked);
    tree->Update();
    EXPECT_EQ(hwA1->checkState(0), Qt::Unchecked);
    PublishAll(hwA1, true);
    tree->Update();
    EXPECT_EQ(hwA1->checkState(0), Qt::Checked);
    // Its one stream, once, however often it is clicked.
    Click(hwA1);
    Click(hwA1);
    EXPECT_EQ(tree->GetDebounceStreams(), QList<quint32>{guids.first() & 0xFFFFFF00u});

    // Unchecking unpublishes and unselects.
    requests.Take(2 * guids.size(), 200);
    Click(hwA1);
    const auto off = Requests(requests.Take(guids.size()));
    EXPECT_TRUE(off.contains({OnOffGuid(mCache.get(), guids.first()), 0}));
    EXPECT_FALSE(tree->SignalSet()->IsSelected(guids.first()));
}

TEST_F(StreamEnableTree, APartiallyCheckedBranchClickUnchecksEverythingBelow)
{
    auto tree = Tree();
    Publish(SigGuid(1, 1, 1, 0), true);
    Publish(SigGuid(1, 1, 1, 1), true);
    tree->Update();
    QTreeWidgetItem* hw = At(Top(), {"Hardware Samples"});
    ASSERT_EQ(hw->checkState(0), Qt::PartiallyChecked);
    const int below = ItemGuids(hw).size();
    ASSERT_EQ(below, 6 * 32);
    ForwardPortCatcher requests;
    Click(hw);
    const auto sent = Requests(requests.Take(below));
    ASSERT_EQ(sent.size(), below);
    EXPECT_TRUE(std::all_of(sent.begin(), sent.end(), [](const QPair<quint32, int>& r) { return r.second == 0; }));
    EXPECT_EQ(tree->GetDebounceStreams().size(), 6);  // one stream per front end
    for (QTreeWidgetItem* leaf : Leaves(hw))
        EXPECT_NE(leaf->checkState(0), Qt::Checked);
}

TEST_F(StreamEnableTree, ACheckedSpikeAlsoPublishesItsRawTwin)
{
    // The LFP stream of module 4 carries the spike filter here.
    auto model = VexaCatalogFixture::EditableModel(QStringLiteral("full"));
    SetStreamLabel(*model, 1, 4, 2, "spkfilt");
    Load(*model);
    auto tree = Tree();
    QTreeWidgetItem* leaf = LeafOf(kSpike64);
    ASSERT_NE(leaf, nullptr);
    ASSERT_EQ(leaf->checkState(0), Qt::Checked);
    const quint32 rawOnOff = OnOffGuid(mCache.get(), kRaw64);
    ForwardPortCatcher requests;

    // Unchecking touches no raw signal.
    Click(leaf);
    auto sent = Requests(requests.Take(2));
    EXPECT_TRUE(sent.contains({OnOffGuid(mCache.get(), kSpike64), 0}));
    EXPECT_TRUE(requests.Quiet());
    for (const auto& r : sent)
        EXPECT_NE(r.first & 0xFFFFFF00u, rawOnOff & 0xFFFFFF00u);
    EXPECT_EQ(tree->GetDebounceStreams(), QList<quint32>{kSpike64 & 0xFFFFFF00u});
    Publish(kSpike64, false);
    tree->Update();
    ASSERT_EQ(leaf->checkState(0), Qt::Unchecked);

    // Checking publishes and selects the raw signal of its channel only;
    // the raw and spike-filter streams of its front end are touched.
    Click(leaf);
    sent = Requests(requests.Take(3));
    EXPECT_TRUE(sent.contains({OnOffGuid(mCache.get(), kSpike64), 1}));
    EXPECT_TRUE(sent.contains({rawOnOff, 1}));
    EXPECT_TRUE(requests.Quiet());
    EXPECT_TRUE(tree->SignalSet()->IsSelected(kRaw64));
    EXPECT_FALSE(tree->SignalSet()->IsSelected(kRaw64 - 1));
    EXPECT_EQ(tree->GetDebounceStreams(),
              (QList<quint32>{kSpike64 & 0xFFFFFF00u, SigGuid(1, 4, 2, 0), SigGuid(1, 4, 1, 0)}));
}

TEST_F(StreamEnableTree, AStoppedProcessorDisablesItsLeavesThenItsBranches)
{
    auto tree = Tree();
    SetRunning(1, false);
    tree->Update();
    for (QTreeWidgetItem* item : Descendants(Top()))
        EXPECT_FALSE(IsEnabled(item)) << item->text(0).toStdString();
    SetRunning(1, true);
    tree->Update();
    for (QTreeWidgetItem* item : Descendants(Top()))
        EXPECT_TRUE(IsEnabled(item)) << item->text(0).toStdString();
}

TEST_F(StreamEnableTree, NoStoppedLeafStaysEnabledBesideARunningProcessor)
{
    auto model = VexaCatalogFixture::EditableModel(QStringLiteral("full"));
    AddProcessorCopy(*model, 2);
    Load(*model);
    auto tree = Tree();
    ASSERT_EQ(ChildTexts(Top()), (QStringList{"Processor[ID:1]", "Processor[ID:2]"}));
    QTreeWidgetItem* p1 = Top()->child(0);
    QTreeWidgetItem* p2 = Top()->child(1);
    const auto enabledLeaves = [&](QTreeWidgetItem* proc) {
        const QList<QTreeWidgetItem*> leaves = Leaves(proc);
        return int(std::count_if(leaves.begin(), leaves.end(), IsEnabled));
    };
    const int leaves = Leaves(p1).size();

    // Both stop, then the second runs again: opening the branches for its
    // leaves must not leave the first one's leaves clickable.
    SetRunning(2, false);
    tree->Update();
    SetRunning(1, false);
    tree->Update();
    EXPECT_EQ(enabledLeaves(p1) + enabledLeaves(p2), 0);
    SetRunning(2, true);
    tree->Update();
    EXPECT_EQ(enabledLeaves(p1), 0);
    EXPECT_EQ(enabledLeaves(p2), leaves);
    EXPECT_FALSE(IsEnabled(p1));
    EXPECT_TRUE(IsEnabled(p2));
}

TEST_F(StreamEnableTree, DisabledTreeAndPublishedOnlyFilter)
{
    auto tree = Tree();
    tree->SetEnabled(false);
    tree->Update();
    for (QTreeWidgetItem* item : Descendants(Top()))
        EXPECT_FALSE(IsEnabled(item));
    tree->SetEnabled(true);
    tree->SetEnableFilter(Corvane::PublishedSignals);
    tree->Update();
    EXPECT_TRUE(IsEnabled(At(Top(), {"LFP", "A:1 (garrit2+stim)"})));
    EXPECT_FALSE(IsEnabled(At(Top(), {"Hardware Samples", "A:1 (garrit2+stim)"})));
}

TEST_F(StreamEnableTree, ARemovedModuleRebuildsTheTree)
{
    auto tree = Tree();
    QSignalSpy regen(tree.get(), &VexaNetworkTree::NetworkTreeRegenRequired);
    tree->Update();
    EXPECT_EQ(regen.count(), 0);
    ASSERT_NE(LeafOf(kSpike64), nullptr);
    ASSERT_TRUE(mCache->RemoveModule(1, 4));
    tree->Update();
    EXPECT_EQ(regen.count(), 1);
    EXPECT_EQ(LeafOf(kSpike64), nullptr);
    EXPECT_EQ(LeafOf(kRaw64), nullptr);
    EXPECT_EQ(tree->HwLeafItems().size(), tree->SignalSet()->Signals().size());
    tree->Update();
    EXPECT_EQ(regen.count(), 1);
}

TEST_F(StreamEnableTree, TheNuvarFoldDependsOnTheProcessorsPartNumber)
{
    // The model's processor is a K70110: its one analog front end folds
    // into the type, which becomes the leaf of the analog inputs.
    auto tree = Tree();
    QTreeWidgetItem* analog = At(Top(), {"Analog (30k)"});
    EXPECT_EQ(analog->childCount(), 0);
    EXPECT_EQ(ItemGuids(analog).size(), 16);
    EXPECT_EQ(LeafOf(SigGuid(1, 33, 1, 0)), analog);
    EXPECT_EQ(tree->AllItems().count(analog), 1);
    EXPECT_EQ(tree->HwLeafItems().count(analog), 16);

    auto model = VexaCatalogFixture::EditableModel(QStringLiteral("full"));
    SetSerial(*model, 1, "K70200-0001");
    tree.reset();
    mWidget.clear();
    Load(*model);
    tree = Tree();
    analog = At(Top(), {"Analog (30k)"});
    ASSERT_EQ(analog->childCount(), 1);
    EXPECT_EQ(LeafOf(SigGuid(1, 33, 1, 0)), analog->child(0));
}

TEST_F(StreamEnableTree, LooksFinished)
{
    LoadMap();
    mWidget.resize(360, 560);
    mWidget.setHeaderHidden(true);
    auto tree = Tree();
    At(Top(), {"All Inputs", "LFP"})->setExpanded(true);
    At(Top(), {"Mapped Inputs", "Ungrouped"})->setExpanded(true);
    At(Top(), {"Mapped Inputs", "Ungrouped", "raw"})->setExpanded(true);
    mWidget.show();
    Screenshot(&mWidget, QStringLiteral("stream-enable-tree"));
}

} // namespace
