// The signal tree over the full model: group order and item data, flags of
// a stopped processor, what a generation does with unpublished and excluded
// signals, the in-place update (texts, selection one by one or in bulk with
// the expansion kept) against regeneration, clicks, the context menu through
// the scripted prompt, and the two special trees. Also the address-label
// ordering shared with the stream tree.
#include "BrowserTestSupport.h"
#include "CorvaneScriptedPrompt.h"
#include "NetworkBrowserItems.h"

#include <QItemSelectionModel>
#include <QSignalSpy>

#include <algorithm>

using namespace BrowserTest;

namespace {

const QString kProc = QStringLiteral("Processor[ID:1]");

class SignalTreeTest : public Fixture
{
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        b = Browser(NetworkBrowser::SignalTreeView, NetworkBrowser::SignalTreeView);
        tree = b->SignalsTree();
        set = b->SignalSet();
    }
    QList<quint32> SelectedLeaves() const { return Sorted(b->SignalGUIDsOfSelectedTreeItems()); }
    QList<quint32> Highlighted() const { return Sorted(set->HighlightedSubset()); }
    // Every group's expanded flag, in tree order (a leaf's means nothing).
    QList<bool> Expansion() const
    {
        QList<bool> flags;
        for (QTreeWidgetItemIterator it(tree); *it; ++it) {
            if ((*it)->childCount() > 0)
                flags << (*it)->isExpanded();
        }
        return flags;
    }
    QList<quint32> Leaves() const { return Sorted(b->SignalTreeItems().keys()); }

    std::unique_ptr<NetworkBrowser> b;
    QTreeWidget* tree = nullptr;
    VexaSignalSet* set = nullptr;
};

} // namespace

TEST_F(SignalTreeTest, GroupsOrderedWithTheirSignalsAndLeavesByGUID)
{
    EXPECT_EQ(tree->columnCount(), 1);
    EXPECT_EQ(tree->columnWidth(0), 150);
    EXPECT_TRUE(tree->isHeaderHidden());
    EXPECT_EQ(tree->indentation(), 16);
    EXPECT_EQ(tree->contextMenuPolicy(), Qt::CustomContextMenu);
    EXPECT_EQ(tree->selectionMode(), QAbstractItemView::ExtendedSelection);

    ASSERT_EQ(TopTexts(tree), QStringList{kProc});
    QTreeWidgetItem* proc = tree->topLevelItem(0);
    // Unpublished types (hardware samples, spike previews, analog inputs)
    // have no group; the others in text order.
    EXPECT_EQ(ChildTexts(proc), (QStringList{"Digital Events", "LFP", "Spike", "raw"}));
    QTreeWidgetItem* lfp = proc->child(1);
    EXPECT_EQ(ChildTexts(lfp), (QStringList{"A:1 (garrit2+stim)", "A:2 (tovik2+stim)", "B:1 (sorvel2+stim)",
                                            "B:2 (garrit3+stim)"}));
    QTreeWidgetItem* a1 = lfp->child(0);
    ASSERT_EQ(a1->childCount(), 32);
    QList<quint32> order;
    for (int i = 0; i < a1->childCount(); ++i) {
        const QStringList data = a1->child(i)->data(0, Qt::UserRole).toStringList();
        ASSERT_EQ(data.size(), 1);
        order << data[0].toUInt();
    }
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));

    QTreeWidgetItem* leaf = a1->child(0);
    const VexaSignalMetadata* md = set->Signals().value(order[0]);
    EXPECT_EQ(leaf->text(0), md->mSourceLabel + QLatin1Char(' ') + md->mStreamLabel);
    EXPECT_EQ(leaf->data(0, Qt::TextAlignmentRole).toInt(), int(Qt::AlignLeft));
    EXPECT_EQ(int(leaf->flags()), 0x31);
    EXPECT_EQ(int(proc->flags()), 0x70);
    EXPECT_EQ(leaf->checkState(0), Qt::Unchecked);
    // Group data hold every leaf below them.
    EXPECT_EQ(a1->data(0, Qt::UserRole).toStringList().size(), 32);
    EXPECT_EQ(lfp->data(0, Qt::UserRole).toStringList().size(), 128);
    EXPECT_EQ(proc->data(0, Qt::UserRole).toStringList().size(), b->SignalTreeItems().size());
    EXPECT_EQ(b->SignalTreeItems().size(), 4 * 96 + 5);
    // New groups start collapsed, no leaf selected.
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        EXPECT_FALSE((*it)->isExpanded());
        EXPECT_FALSE((*it)->isSelected());
    }
}

TEST_F(SignalTreeTest, AStoppedProcessorShowsItsTreeDisabled)
{
    set->SetSelected(SigGuid(1, 2, 2, 3), true, false);
    SetRunning(1, false);
    b->GenerateViews();
    QTreeWidgetItem* proc = tree->topLevelItem(0);
    ASSERT_NE(proc, nullptr);
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        const bool leaf = (*it)->childCount() == 0;
        EXPECT_EQ(int((*it)->flags()), leaf ? 0x11 : 0x50) << (*it)->text(0).toStdString();
    }
    // The leaves keep their check boxes.
    EXPECT_EQ(b->SignalTreeItems().value(SigGuid(1, 2, 2, 3))->checkState(0), Qt::Checked);
    EXPECT_EQ(proc->checkState(0), Qt::PartiallyChecked);
}

TEST_F(SignalTreeTest, GenerationUnselectsUnpublishedSignalsButNotExcludedOnes)
{
    quint32 hidden = 0;
    for (const VexaSignalMetadata* md : set->Signals()) {
        if (!md->mPublished && md->mTypeLabel == QLatin1String("Hardware Samples")) {
            hidden = md->mGUID;
            break;
        }
    }
    ASSERT_NE(hidden, 0u);
    set->Signals().value(hidden)->mSelected = true;
    set->Signals().value(SigGuid(1, 34, 1, 0))->mSelected = true;
    QSignalSpy unselected(set, &VexaSignalSet::SignalUnselected);
    b->GenerateViews();
    EXPECT_FALSE(set->IsSelected(hidden));
    ASSERT_EQ(unselected.count(), 1);
    EXPECT_EQ(unselected[0][0].toUInt(), hidden);
    EXPECT_FALSE(b->SignalTreeItems().contains(hidden));
    EXPECT_EQ(b->SignalTreeItems().value(SigGuid(1, 34, 1, 0))->checkState(0), Qt::Checked);
}

TEST_F(SignalTreeTest, ALabelChangeIsUpdatedInPlaceAnUnpublishedSignalRegenerates)
{
    const quint32 guid = SigGuid(1, 2, 2, 0);
    QTreeWidgetItem* leaf = b->SignalTreeItems().value(guid);
    ASSERT_NE(leaf, nullptr);
    tree->topLevelItem(0)->setExpanded(true);
    const QList<bool> expansion = Expansion();

    SetChannelLabel(set->Signals().value(guid)->mSourceGUID, QStringLiteral("chan-renamed"), false);
    b->Update();
    EXPECT_EQ(b->SignalTreeItems().value(guid), leaf);
    EXPECT_EQ(leaf->text(0), QStringLiteral("chan-renamed ") + set->Signals().value(guid)->mStreamLabel);
    EXPECT_EQ(Expansion(), expansion);

    Publish(guid, false);
    b->Update();
    EXPECT_FALSE(b->SignalTreeItems().contains(guid));
    EXPECT_EQ(b->SignalTreeItems().size(), 4 * 96 + 5 - 1);
    EXPECT_FALSE(tree->topLevelItem(0)->isExpanded());

    // A signal that leaves the set (its module went) takes its leaf along.
    ASSERT_TRUE(mCache->RemoveModule(1, 34));
    b->Update();
    EXPECT_FALSE(b->SignalTreeItems().contains(SigGuid(1, 34, 1, 0)));
    EXPECT_FALSE(ChildTexts(tree->topLevelItem(0)).contains(QStringLiteral("Digital Events")));
}

TEST_F(SignalTreeTest, HighlightReachesTheTreeOneByOneOrInBulkKeepingTheExpansion)
{
    tree->topLevelItem(0)->setExpanded(true);
    Find(tree, {kProc, "LFP"})->setExpanded(true);
    const QList<bool> expansion = Expansion();
    QSignalSpy selectionSteps(tree->selectionModel(), &QItemSelectionModel::selectionChanged);
    const QList<quint32> leaves = Leaves();
    const int n = leaves.size();
    ASSERT_GT(n, 100);

    struct Row
    {
        const char* name;
        QList<quint32> highlight;
        int steps;
    };
    const Row rows[] = {
        // 16 changes: one at a time.
        {"16 changed", leaves.mid(0, 16), 16},
        // 33 changes, 17 highlighted: clear, then select the 17.
        {"17 new, fewer highlighted than changed", leaves.mid(16, 17), 1 + 17},
        // n - 27 changes, 10 not highlighted: select all, unselect the 10.
        {"all but 10", leaves.mid(10), 1 + 10},
        // 20 changes, 30 not highlighted: one at a time again.
        {"20 changed, more unhighlighted than changed", leaves.mid(30), 20},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        set->SetHighlighted(row.highlight, true);
        selectionSteps.clear();
        b->Update();
        EXPECT_EQ(selectionSteps.count(), row.steps);
        const QList<quint32> want = Sorted(row.highlight);
        EXPECT_EQ(SelectedLeaves(), want);
        EXPECT_EQ(Highlighted(), want);
        EXPECT_EQ(Expansion(), expansion);
    }
    // The user's selection becomes the highlight, and the focus.
    QSignalSpy focus(b.get(), &NetworkBrowser::SignalFocusIn);
    tree->clearSelection();
    EXPECT_EQ(set->HighlightCount(), 0);
    QTreeWidgetItem* leaf = b->SignalTreeItems().value(leaves[40]);
    leaf->setSelected(true);
    EXPECT_EQ(Highlighted(), QList<quint32>{leaves[40]});
    ASSERT_EQ(focus.count(), 1);
    EXPECT_EQ(focus[0][0].toUInt(), leaves[40]);
    EXPECT_EQ(focus[0][1].toUInt(), set->Signals().value(leaves[40])->mSourceGUID);

    // A regeneration shows the highlight the set keeps.
    Publish(leaves[0], false);
    b->Update();
    EXPECT_EQ(SelectedLeaves(), QList<quint32>{leaves[40]});
}

TEST_F(SignalTreeTest, ChecksOnLeavesAndGroupsSelectInTheSet)
{
    QTreeWidgetItem* lfp = Find(tree, {kProc, "LFP"});
    const quint32 one = SigGuid(1, 2, 2, 5);
    set->SetSelected(one, true, true);
    EXPECT_EQ(b->SignalTreeItems().value(one)->checkState(0), Qt::Checked);
    EXPECT_EQ(lfp->checkState(0), Qt::PartiallyChecked);

    // A click on the text of a partially checked group changes nothing.
    emit tree->itemClicked(lfp, 0);
    EXPECT_EQ(set->SelectedCount(), 1);
    // A click on its check box checks it and everything below.
    lfp->setCheckState(0, Qt::Checked);
    emit tree->itemClicked(lfp, 0);
    EXPECT_EQ(set->SelectedCount(), 128);
    EXPECT_TRUE(set->IsSelected(SigGuid(1, 2, 2, 31)));
    // And off again.
    lfp->setCheckState(0, Qt::Unchecked);
    emit tree->itemClicked(lfp, 0);
    EXPECT_EQ(set->SelectedCount(), 0);
    // A leaf on its own.
    QTreeWidgetItem* leaf = b->SignalTreeItems().value(one);
    leaf->setCheckState(0, Qt::Checked);
    emit tree->itemClicked(leaf, 0);
    EXPECT_EQ(set->SelectedSubset(), QList<quint32>{one});
}

TEST_F(SignalTreeTest, ContextMenuAddsAndRemovesTheSelectedLeaves)
{
    CorvaneScriptedPrompt prompt;
    CorvaneScriptedPrompt::Scope scope(&prompt);
    const quint32 a = SigGuid(1, 2, 2, 1);
    const quint32 c = SigGuid(1, 2, 2, 2);
    b->SignalTreeItems().value(a)->setSelected(true);

    prompt.AnswerMenu(QStringLiteral("Add Signal"));
    emit tree->customContextMenuRequested(QPoint(4, 4));
    ASSERT_EQ(prompt.Count(), 1);
    EXPECT_EQ(prompt.Last().kind, CorvaneScriptedPrompt::PopupMenu);
    EXPECT_EQ(prompt.Last().entries, QStringList{"Add Signal"});
    EXPECT_TRUE(set->IsSelected(a));
    EXPECT_EQ(b->SignalTreeItems().value(a)->checkState(0), Qt::Checked);

    // One selected and one not: both entries, the add entry first.
    b->SignalTreeItems().value(c)->setSelected(true);
    prompt.AnswerMenu(QStringLiteral("Remove Signals"));
    emit tree->customContextMenuRequested(QPoint(4, 4));
    EXPECT_EQ(prompt.Last().entries, (QStringList{"Add Signals", "Remove Signals"}));
    EXPECT_EQ(prompt.Last().text, QStringLiteral("Remove Signals"));
    EXPECT_FALSE(set->IsSelected(a));
    EXPECT_FALSE(set->IsSelected(c));
    EXPECT_EQ(b->SignalTreeItems().value(a)->checkState(0), Qt::Unchecked);

    // Closed without a choice: nothing changes.
    emit tree->customContextMenuRequested(QPoint(4, 4));
    EXPECT_EQ(prompt.Last().text, QString());
    EXPECT_EQ(set->SelectedCount(), 0);

    // GUIDs the set does not hold: a menu without entries.
    b->ShowCustomContextMenu(tree, {SigGuid(9, 9, 9, 9)}, QPoint());
    EXPECT_TRUE(prompt.Last().entries.isEmpty());
    // No GUID at all: no menu.
    const int asked = prompt.Count();
    tree->clearSelection();
    emit tree->customContextMenuRequested(QPoint(4, 4));
    EXPECT_EQ(prompt.Count(), asked);
}

TEST_F(SignalTreeTest, NetworkUnavailableAndAllSignalsExcluded)
{
    // A cache without processors, then the network arrives.
    b.reset();
    mCache = std::make_unique<VexaCatalogFixture>();
    CorvaneScriptedPrompt prompt;
    CorvaneScriptedPrompt::Scope scope(&prompt);
    auto empty = Browser(NetworkBrowser::SignalTreeView, NetworkBrowser::SignalTreeView);
    QTreeWidget* t = empty->SignalsTree();
    EXPECT_EQ(TopTexts(t), QStringList{"Network Unavailable"});
    EXPECT_EQ(t->indentation(), 4);
    // Selecting it opens no menu and clears every highlight.
    t->topLevelItem(0)->setSelected(true);
    emit t->customContextMenuRequested(QPoint(2, 2));
    EXPECT_EQ(prompt.Count(), 0);
    ASSERT_TRUE(mCache->LoadModel(*sModel));
    empty->GenerateViews();
    EXPECT_EQ(TopTexts(t), QStringList{kProc});
    EXPECT_EQ(t->indentation(), 16);

    // Every stream flagged and excluded.
    auto model = VexaCatalogFixture::EditableModel(QStringLiteral("full"));
    for (SimModuleDef& mod : model->Processor(1)->modules) {
        for (const SimStreamDef& stream : mod.streams)
            mod.props[stream.descId][15] = char(mod.props[stream.descId][15] | 0x04);  // flags 0x0400
    }
    empty.reset();
    Load(*model);
    auto excluded = Browser(NetworkBrowser::SignalTreeView, NetworkBrowser::SignalTreeView, nullptr, 0x0400);
    QTreeWidget* x = excluded->SignalsTree();
    ASSERT_EQ(TopTexts(x), QStringList{"All Signals"});
    EXPECT_EQ(x->topLevelItem(0)->childCount(), 0);
    EXPECT_EQ(int(x->topLevelItem(0)->flags()), 0x71);
}

TEST(NetworkBrowserItems, AddressLabelsOrderByTheirPortWord)
{
    using NetworkBrowserItems::OrderedAddressLabels;
    struct Row
    {
        const char* name;
        QStringList labels;
        bool keylessLast;
        QStringList ordered;
    };
    const Row rows[] = {
        {"by key, not by text", {"B:1 (a)", "A:2 (z)", "A:1 (y)"}, false, {"A:1 (y)", "A:2 (z)", "B:1 (a)"}},
        {"the last word with a colon", {"x A:9 B:1", "C:1"}, false, {"x A:9 B:1", "C:1"}},
        {"equal keys all kept, by text", {"A:1 (z)", "A:1 (b)", "A:1 (b)"}, false, {"A:1 (b)", "A:1 (z)"}},
        {"keyless first", {"B:1", "digital", "analog"}, false, {"analog", "digital", "B:1"}},
        {"keyless last", {"B:1", "digital", "analog", "A:1"}, true, {"A:1", "B:1", "analog", "digital"}},
        {"nothing", {}, true, {}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(OrderedAddressLabels(row.labels, row.keylessLast), row.ordered);
    }
    EXPECT_EQ(NetworkBrowserItems::AddressSortKey(QStringLiteral("Analog:1 (analog IO)")), QStringLiteral("Analog:1"));
    EXPECT_EQ(NetworkBrowserItems::AddressSortKey(QStringLiteral("  ")), QString());
}
