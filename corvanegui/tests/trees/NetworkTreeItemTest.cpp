// The network tree base's item operations on items made by hand: check
// states through subtrees, enabled flags, leaf-state records, the first
// items of each view, orphan signals, label order, highlighting and the
// Nuvar fold.
#include "ProbeTree.h"
#include "TreeTestSupport.h"

using namespace TreeTest;

namespace {

// Puts hand-made items into a QTreeWidget and runs the network tree base's own operations on them
// through ProbeTree, whose opened containers the tests fill directly. No test asks for a generated
// view, so each one sees just the items and maps it set up itself. The item flags matter to the
// results: with auto-tristate on, Qt computes a parent's check state from its children, so tests
// that need a stored state on a parent clear that flag first. The fold tests at the end run a
// table of cases on the same fixture.
constexpr Qt::ItemFlags kFlags =
    Qt::ItemIsSelectable | Qt::ItemIsUserCheckable | Qt::ItemIsAutoTristate | Qt::ItemIsEnabled;

// Without a parent the new item belongs to nobody: the caller adds it to a widget or to another
// item, or deletes it. The GUIDs are stored as a list of decimal texts, so {7, 3} becomes "7",
// "3".
QTreeWidgetItem* Item(const QString& text, const QList<quint32>& guids = {}, QTreeWidgetItem* parent = nullptr)
{
    auto* item = parent ? new QTreeWidgetItem(parent, QStringList{text}) : new QTreeWidgetItem(QStringList{text});
    item->setFlags(kFlags);
    // The state has to be stored even though it is the unchecked one: Qt's auto-tristate passes a
    // parent's state down only to children that already have a check state.
    item->setCheckState(0, Qt::Unchecked);
    QStringList texts;
    for (quint32 g : guids)
        texts << QString::number(g);
    item->setData(0, VexaNetworkTree::GuidRole, texts);
    return item;
}

// The item itself comes last, after everything below it.
QList<QTreeWidgetItem*> WithDescendants(QTreeWidgetItem* item)
{
    return Descendants(item) << item;
}

class NetworkTreeItems : public Fixture
{
protected:
    void SetUp() override
    {
        // The base goes first, because the tree is given its mCache.
        Fixture::SetUp();
        mTree = std::make_unique<ProbeTree>(mCache.get(), &mWidget);
    }
    // branch
    //   a (leaf)
    //   sub
    //     b, c (leaves)
    QTreeWidgetItem* Branch()
    {
        QTreeWidgetItem* branch = Item("branch");
        mWidget.addTopLevelItem(branch);
        Item("a", {}, branch);
        QTreeWidgetItem* sub = Item("sub", {}, branch);
        Item("b", {}, sub);
        Item("c", {}, sub);
        return branch;
    }

    // Declared before mTree so that it is destroyed after the tree, which was given its address.
    QTreeWidget mWidget;
    std::unique_ptr<ProbeTree> mTree;
};

TEST_F(NetworkTreeItems, SubtreeCheckStateLeavesTheItemItself)
{
    // Without auto-tristate the branch's own state is its own to keep.
    QTreeWidgetItem* branch = Branch();
    // With auto-tristate left on, checkState(0) of the branch would be computed from its children
    // and read Checked after the call, whatever was stored in the branch.
    for (QTreeWidgetItem* item : WithDescendants(branch))
        item->setFlags(item->flags() & ~Qt::ItemIsAutoTristate);
    branch->setCheckState(0, Qt::PartiallyChecked);
    mTree->SetSubtreeCheckState(branch, Qt::Checked, 0);
    EXPECT_EQ(branch->checkState(0), Qt::PartiallyChecked);
    for (QTreeWidgetItem* item : Descendants(branch))
        EXPECT_EQ(item->checkState(0), Qt::Checked) << item->text(0).toStdString();
    // Null and childless items change nothing.
    mTree->SetSubtreeCheckState(nullptr, Qt::Unchecked, 0);
    QTreeWidgetItem* leaf = branch->child(0);
    // The leaf was checked by the first call. It has no children for the call to reach, so it
    // stays checked.
    mTree->SetSubtreeCheckState(leaf, Qt::Unchecked, 0);
    EXPECT_EQ(leaf->checkState(0), Qt::Checked);
}

TEST_F(NetworkTreeItems, EnabledFlagsThroughBranches)
{
    QTreeWidgetItem* branch = Branch();
    QTreeWidgetItem* a = branch->child(0);
    QTreeWidgetItem* sub = branch->child(1);

    // The first child answers: the rest is neither visited nor corrected.
    sub->child(0)->setFlags(sub->child(0)->flags() & ~Qt::ItemIsEnabled);
    // b and c are now off while a is still on. A walk that reached sub would have cleared sub's
    // own flag.
    sub->child(1)->setFlags(sub->child(1)->flags() & ~Qt::ItemIsEnabled);
    EXPECT_TRUE(mTree->SubtreeHasEnabled(branch));
    EXPECT_TRUE(IsEnabled(sub));

    // Every leaf disabled: every branch of the subtree follows.
    a->setFlags(a->flags() & ~Qt::ItemIsEnabled);
    // The query also writes: with a, b and c all off it clears the enabled flag of sub and of
    // branch, besides answering false.
    EXPECT_FALSE(mTree->SubtreeHasEnabled(branch));
    EXPECT_FALSE(IsEnabled(branch));
    EXPECT_FALSE(IsEnabled(sub));
    EXPECT_FALSE(mTree->SubtreeHasEnabled(nullptr));

    // Disable then enable a branch: everything in it is enabled.
    mTree->TreeBranchSetEnabled(branch, false);
    for (QTreeWidgetItem* item : WithDescendants(branch))
        EXPECT_FALSE(IsEnabled(item));
    mTree->TreeBranchSetEnabled(branch, true);
    for (QTreeWidgetItem* item : WithDescendants(branch))
        EXPECT_TRUE(IsEnabled(item)) << item->text(0).toStdString();
    mTree->TreeBranchSetEnabled(nullptr, false);
}

// A leaf is saved once, under the first of its own GUIDs, however many map keys lead to it. If
// that first GUID is missing or is not a number, nothing is saved for the leaf.
TEST_F(NetworkTreeItems, LeafStatesAreKeyedByTheFirstGuid)
{
    QTreeWidgetItem* good = Item("good", {7, 3});
    good->setCheckState(0, Qt::PartiallyChecked);
    QTreeWidgetItem* empty = Item("empty");
    QTreeWidgetItem* garbage = Item("garbage");
    garbage->setData(0, VexaNetworkTree::GuidRole, QStringList{"x1", "5"});
    QTreeWidgetItem* mapLeaf = Item("map", {9});
    mapLeaf->setCheckState(0, Qt::Checked);
    for (QTreeWidgetItem* item : {good, empty, garbage, mapLeaf})
        mWidget.addTopLevelItem(item);
    // The keys do not decide what is saved. The item good is listed under 7 and 3 but saved under
    // 7; garbage is listed under 5, its second text, yet its first text "x1" is no number, so it
    // is skipped.
    mTree->mHwLeafByGuid = {{7, good}, {3, good}, {1, empty}, {5, garbage}};
    mTree->mMapLeafByGuid = {{9, mapLeaf}};
    mTree->SaveLeafSlctnState();
    EXPECT_EQ(mTree->HwLeafSlctnState(), (QMap<quint32, Qt::CheckState>{{7, Qt::PartiallyChecked}}));
    EXPECT_EQ(mTree->MapLeafSlctnState(), (QMap<quint32, Qt::CheckState>{{9, Qt::Checked}}));

    // This cache is keyed by the item instead of a GUID, and it covers what mAllItems lists.
    mTree->mAllItems = {good, mapLeaf};
    mTree->UpdateItmStateCache();
    EXPECT_EQ(mTree->ItmStateCache(),
              (QHash<QTreeWidgetItem*, Qt::CheckState>{{good, Qt::PartiallyChecked}, {mapLeaf, Qt::Checked}}));
}

TEST_F(NetworkTreeItems, FirstItemsOfEachView)
{
    QTreeWidgetItem* one = Item("one");
    QTreeWidgetItem* two = Item("two");
    mWidget.addTopLevelItems({one, two});
    Item("x", {}, one);
    Item("y", {}, two);
    Item("z", {}, two);
    // No map: the top level is the hardware view.
    EXPECT_EQ(mTree->TopHwItems(), (QList<QTreeWidgetItem*>{one, two}));
    EXPECT_TRUE(mTree->TopMapItems().isEmpty());

    // With a map: the first branch holds the map view, the second the
    // hardware view.
    VexaSignalSet set(mCache.get(), VexaSignalSet::NoneSelected, {});
    // One labelled channel is enough to give processor 1 a map. The label belongs to the channel
    // behind the signal, hence the lookup of mSourceGUID.
    SetChannelLabel(set.Signals().value(SigGuid(1, 2, 1, 0))->mSourceGUID, QStringLiteral("e1 [g] [1]"), true);
    ASSERT_TRUE(mCache->ProcHasMappedChannels(1));
    EXPECT_EQ(mTree->TopMapItems(), (QList<QTreeWidgetItem*>{one->child(0)}));
    EXPECT_EQ(mTree->TopHwItems(), (QList<QTreeWidgetItem*>{two->child(0), two->child(1)}));

    // Root-item mode reads the root item's children.
    QTreeWidgetItem* root = Item("root");
    mWidget.addTopLevelItem(root);
    // The root's two children take the places that the two top-level branches had above: m for the
    // map view, h for the hardware view.
    root->addChildren({Item("m"), Item("h")});
    Item("h1", {}, root->child(1));
    ProbeTree rooted(mCache.get(), root);
    EXPECT_EQ(rooted.TopHwItems(), (QList<QTreeWidgetItem*>{root->child(1)->child(0)}));
    EXPECT_TRUE(rooted.TopMapItems().isEmpty());  // "m" has no children
}

TEST_F(NetworkTreeItems, OrphansAreSignalsWithoutALeafThatAreNotExcluded)
{
    VexaSignalSet set(mCache.get(), VexaSignalSet::NoneSelected, {});
    QHash<quint32, QTreeWidgetItem*> leaves;
    QTreeWidgetItem* leaf = Item("leaf");
    mWidget.addTopLevelItem(leaf);
    // Every GUID leads to the same leaf, since what counts here is whether a GUID has an entry at
    // all.
    for (quint32 guid : set.GUIDs())
        leaves.insert(guid, leaf);
    EXPECT_FALSE(mTree->HasOrphanSignals(leaves, &set));
    const quint32 lfp = SigGuid(1, 2, 2, 0);
    leaves.remove(lfp);
    EXPECT_TRUE(mTree->HasOrphanSignals(leaves, &set));

    // The signal's stream is excluded by the tree's flags: no orphan.
    const quint16 flag = 0x0100;
    SetPropFlags(PropGuid(1, 2, sModel->Processor(1)->Module(2)->StreamDescId(2)), flag);
    VexaSignalSet flagged(mCache.get(), VexaSignalSet::NoneSelected, {});
    // Makes sure the flag reached the signal's metadata; without it the exclusion below would have
    // nothing to match.
    ASSERT_EQ(flagged.Signals().value(lfp)->mStreamFlags & flag, flag);
    mTree->SetExclusionFlags(flag);
    EXPECT_FALSE(mTree->HasOrphanSignals(leaves, &flagged));
}

// The order is neither numeric nor that of a dictionary: "10" precedes "2" because '1' is less
// than '2', and "B" (0x42) precedes "a" (0x61).
TEST_F(NetworkTreeItems, LabelsSortByCodeUnits)
{
    QStringList labels{"b", "10", "2", "B", "a", "1"};
    QStringList hierarchy;
    EXPECT_EQ(mTree->SortChildren(labels, 0, hierarchy), (QStringList{"1", "10", "2", "B", "a", "b"}));
    EXPECT_EQ(labels.first(), "b");  // a copy
}

TEST_F(NetworkTreeItems, HighlightingInWidgetModeKeepsTheListedBranchesAsTheyWere)
{
    QTreeWidgetItem* branch = Branch();
    QTreeWidgetItem* other = Item("other");
    mWidget.addTopLevelItem(other);
    Item("o1", {}, other);
    mWidget.setSelectionMode(QAbstractItemView::MultiSelection);
    // A branch listed here keeps its expansion state; the unlisted branch other gets expanded.
    mTree->mBranchItems = {branch};
    mTree->HighlightAllLeaves();
    // Seven is every item: branch, a, sub, b, c, other and o1. Rows inside the collapsed branch
    // count too.
    EXPECT_EQ(mWidget.selectedItems().size(), 7);
    EXPECT_FALSE(branch->isExpanded());
    EXPECT_TRUE(other->isExpanded());
    mTree->UnHighlightAllLeaves();
    EXPECT_TRUE(mWidget.selectedItems().isEmpty());
}

TEST_F(NetworkTreeItems, HighlightingInRootItemModeSelectsTheLeavesOnly)
{
    QTreeWidgetItem* root = Item("root");
    mWidget.addTopLevelItem(root);
    mWidget.setSelectionMode(QAbstractItemView::MultiSelection);
    QTreeWidgetItem* branch = Item("branch", {}, root);
    QTreeWidgetItem* hw = Item("hw", {1}, branch);
    QTreeWidgetItem* map = Item("map", {2}, root);
    QTreeWidgetItem* loose = Item("loose", {3});  // in no widget
    ProbeTree rooted(mCache.get(), root);
    // The leaf maps may hold an item whose treeWidget() is null, as loose here; highlighting has
    // to pass over it.
    rooted.mHwLeafByGuid = {{1, hw}, {3, loose}};
    rooted.mMapLeafByGuid = {{2, map}};
    rooted.HighlightAllLeaves();
    const QList<QTreeWidgetItem*> selected = mWidget.selectedItems();
    // Compared as sets, since the order of the selected items is not part of the rule.
    EXPECT_EQ(QSet<QTreeWidgetItem*>(selected.begin(), selected.end()), (QSet<QTreeWidgetItem*>{hw, map}));
    EXPECT_FALSE(branch->isExpanded());
    rooted.UnHighlightAllLeaves();
    EXPECT_TRUE(mWidget.selectedItems().isEmpty());
    // No widget or parent owns this item, so the test frees it.
    delete loose;
}

// ---------------------------------------------------------------------------
// The Nuvar fold

struct FoldCase
{
    // Becomes the suffix of the test's name, for which googletest accepts only unique names of
    // letters, digits and underscores.
    const char* name;
    quint8 processor;     // 1: the model's K70110 processor; 9: none
    const char* outer;
    const char* inner;    // the only child; null: two children
    int innerChildren;    // 0: the child is a leaf
    bool folds;
};

class NuvarFold : public NetworkTreeItems, public ::testing::WithParamInterface<FoldCase>
{
};

// A fold needs an only child, a processor the model has, and texts of the same kind on both
// levels. Each refused row breaks one of these. The capitals in the first row show that the case
// of the text does not matter.
const FoldCase kFoldCases[] = {
    {"BranchIntoBranch", 1, "Analog Input", "A:1 (ANALOG IO)", 2, true},
    {"BranchIntoLeaf", 1, "Digital Events", "C:1 (digital IO)", 0, true},
    {"MixedKinds", 1, "Analog Input", "C:1 (digital IO)", 2, false},
    {"TwoChildren", 1, "Analog Input", nullptr, 0, false},
    {"OtherKindOfText", 1, "LFP", "A:1 (garrit2+stim)", 2, false},
    {"NoSuchProcessor", 9, "Analog Input", "A:1 (analog IO)", 2, false},
};

TEST_P(NuvarFold, ARedundantLevelJoinsItsParent)
{
    const FoldCase& c = GetParam();
    // The processor is in the top byte and the signal index in the lowest one: processor 1 gives
    // 0x01210100, processor 9 gives 0x09210100.
    const quint32 g1 = quint32(c.processor) << 24 | 33u << 16 | 1u << 8;
    QTreeWidgetItem* outer = Item(c.outer, {g1, g1 + 1});
    mWidget.addTopLevelItem(outer);
    QHash<quint32, QTreeWidgetItem*> leaves;
    QList<QTreeWidgetItem*> items{outer};
    QList<QTreeWidgetItem*> grandchildren;
    QTreeWidgetItem* inner = nullptr;
    if (c.inner) {
        inner = Item(c.inner, {g1, g1 + 1}, outer);
        // Without this, an inner item with children would report their unchecked state instead of
        // the partial one stored next.
        inner->setFlags(inner->flags() & ~Qt::ItemIsAutoTristate);
        inner->setCheckState(0, Qt::PartiallyChecked);
        items << inner << inner;  // every occurrence goes
        for (int i = 0; i < c.innerChildren; ++i) {
            grandchildren << Item(QStringLiteral("s%1").arg(i), {g1 + quint32(i)}, inner);
            leaves.insert(g1 + quint32(i), grandchildren.last());
        }
        // A childless inner item is the leaf of both signals, so both GUIDs lead to it before the
        // fold.
        if (c.innerChildren == 0) {
            leaves.insert(g1, inner);
            leaves.insert(g1 + 1, inner);
        }
    } else {
        Item("x", {g1}, outer);
        Item("y", {g1 + 1}, outer);
    }
    const QHash<quint32, QTreeWidgetItem*> before = leaves;
    const int childrenBefore = outer->childCount();

    mTree->ObsucreNuvarInternals(outer, leaves, items);
    if (!c.folds) {
        EXPECT_EQ(outer->childCount(), childrenBefore);
        EXPECT_EQ(leaves, before);
        // A refused fold leaves both entries of inner in the list. In the case without an inner
        // item the null pointer is simply not found.
        EXPECT_EQ(items.count(inner), inner ? 2 : 0);
        return;
    }
    EXPECT_EQ(items, QList<QTreeWidgetItem*>{outer});
    EXPECT_EQ(outer->text(0), QString::fromLatin1(c.outer));
    if (c.innerChildren > 0) {
        QList<QTreeWidgetItem*> now;
        for (int i = 0; i < outer->childCount(); ++i)
            now << outer->child(i);
        // The grandchildren move up in their old order, s0 before s1.
        EXPECT_EQ(now, grandchildren);
        EXPECT_EQ(leaves, before);  // the leaves stay the leaves
    } else {
        EXPECT_EQ(outer->childCount(), 0);
        // outer was made unchecked, so the partial state can only have come from inner. Having no
        // children left, outer now reports its stored state.
        EXPECT_EQ(outer->checkState(0), Qt::PartiallyChecked);
        // Both GUIDs now lead to outer, which has become the leaf in place of inner.
        EXPECT_EQ(leaves, (QHash<quint32, QTreeWidgetItem*>{{g1, outer}, {g1 + 1, outer}}));
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, NuvarFold, ::testing::ValuesIn(kFoldCases),
                         [](const ::testing::TestParamInfo<FoldCase>& info) { return std::string(info.param.name); });

} // namespace
