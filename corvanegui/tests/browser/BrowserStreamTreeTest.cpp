// The stream tree over the full model: its levels and the fold of the
// K70110 processor's analog and digital levels, states from the published
// flags (filter 0), the published signals offered for selection (filter 1)
// with the choices kept across a processor's stop and restart and across
// regenerations, non-expanding streams, the selection interface of format
// 16, and a two-processor network.
#include "BrowserTestSupport.h"
#include "NetworkBrowserItems.h"

#include <QSignalSpy>

#include <algorithm>

using namespace BrowserTest;

namespace {

const QStringList kTypes{"Analog (1k)", "Analog (30k)", "Digital Events", "Hardware Samples", "LFP", "Spike",
                         "SpkPreview", "raw"};
const QStringList kLfpFrontEnds{"A:1 (garrit2+stim)", "A:2 (tovik2+stim)", "A:4 (garrit2+stim)",
                                "B:1 (sorvel2+stim)", "B:2 (garrit3+stim)", "B:4 (vond-32)"};

class StreamTreeTest : public Fixture
{
protected:
    std::unique_ptr<NetworkBrowser> StreamBrowser(Corvane::SignalFilter filter)
    {
        auto browser = Browser(NetworkBrowser::StreamsComboBoxView, NetworkBrowser::StreamsComboBoxView);
        browser->SetStreamTreeSignalFilter(filter);
        return browser;
    }
    // The user's click on an item's check box.
    static void Click(NetworkBrowser& b, QTreeWidgetItem* item)
    {
        item->setCheckState(0, item->checkState(0) == Qt::Checked ? Qt::Unchecked : Qt::Checked);
        emit b.StreamsTree()->itemClicked(item, 0);
    }
};

} // namespace

TEST_F(StreamTreeTest, OneProcessorStartsAtTheTypesAndFoldsItsAnalogAndDigitalLevels)
{
    auto b = StreamBrowser(Corvane::AllSignals);
    QTreeWidget* tree = b->StreamsTree();
    EXPECT_EQ(tree->selectionMode(), QAbstractItemView::NoSelection);
    EXPECT_TRUE(tree->isHeaderHidden());
    ASSERT_EQ(TopTexts(tree), kTypes);

    // The K70110's analog and digital inputs: the type item holds the
    // signals of its only front end.
    for (const char* type : {"Analog (1k)", "Analog (30k)", "Digital Events"}) {
        SCOPED_TRACE(type);
        QTreeWidgetItem* item = Find(tree, {type});
        EXPECT_EQ(item->childCount(), 0);
        for (const QString& text : item->data(0, Qt::UserRole).toStringList())
            EXPECT_EQ(b->StreamTreeItems().value(text.toUInt()), item);
    }
    EXPECT_EQ(Find(tree, {"Analog (30k)"})->data(0, Qt::UserRole).toStringList().size(), 16);
    // Front ends in port order; one stream each is where LFP stops.
    QTreeWidgetItem* lfp = Find(tree, {"LFP"});
    EXPECT_EQ(ChildTexts(lfp), kLfpFrontEnds);
    EXPECT_EQ(lfp->child(0)->childCount(), 0);
    EXPECT_EQ(b->StreamTreeItems().value(SigGuid(1, 2, 2, 0)), lfp->child(0));
    // Spikes go down to their 32 streams per front end.
    QTreeWidgetItem* spikeA1 = Find(tree, {"Spike", "A:1 (garrit2+stim)"});
    ASSERT_NE(spikeA1, nullptr);
    EXPECT_EQ(spikeA1->childCount(), 32);
    EXPECT_EQ(spikeA1->child(0)->text(0), QStringLiteral("spk 01"));
    // Every signal is held by exactly one item; data ascend.
    EXPECT_EQ(b->StreamTreeItems().size(), kFullSignals);
    QList<quint32> data;
    for (const QString& text : lfp->data(0, Qt::UserRole).toStringList())
        data << text.toUInt();
    EXPECT_TRUE(std::is_sorted(data.begin(), data.end()));
    // Fonts by level; flags of an enabled item.
    EXPECT_EQ(lfp->font(0).pointSize(), 13);
    EXPECT_EQ(lfp->child(0)->font(0).pointSize(), 12);
    EXPECT_EQ(spikeA1->child(0)->font(0).pointSize(), 11);
    EXPECT_EQ(int(lfp->child(0)->flags()), 0x71);

    // Another processor family (other port labels too): no fold.
    auto model = VexaCatalogFixture::EditableModel(QStringLiteral("full"));
    SimModuleDef* module0 = model->Processor(1)->Module(0);
    QByteArray& desc = module0->props[model->Processor(1)->ProcessorDescId()];
    const int at = kVexaPropertyOffset + int(offsetof(VexaProcessorDesc, serialNumber));
    desc.replace(at, 6, "K70200");
    b.reset();
    Load(*model);
    auto other = StreamBrowser(Corvane::AllSignals);
    QTreeWidgetItem* analog = Find(other->StreamsTree(), {"Analog (30k)"});
    ASSERT_EQ(analog->childCount(), 1);
    EXPECT_TRUE(analog->child(0)->text(0).endsWith(QLatin1String(":1 (analog IO)")));
    EXPECT_EQ(other->StreamTreeItems().value(SigGuid(1, 33, 1, 0)), analog->child(0));
}

TEST_F(StreamTreeTest, FilterZeroStatesFollowThePublishedFlags)
{
    auto b = StreamBrowser(Corvane::AllSignals);
    QTreeWidget* tree = b->StreamsTree();
    QTreeWidgetItem* hwA1 = Find(tree, {"Hardware Samples", "A:1 (garrit2+stim)"});
    ASSERT_NE(hwA1, nullptr);
    // LFP is published but for the wireless front end's companion.
    EXPECT_EQ(Find(tree, {"LFP"})->checkState(0), Qt::PartiallyChecked);
    EXPECT_EQ(Find(tree, {"LFP", "A:1 (garrit2+stim)"})->checkState(0), Qt::Checked);
    EXPECT_EQ(hwA1->checkState(0), Qt::Unchecked);

    // The instrument acknowledged two of A:1's samples, then all of them.
    Publish(SigGuid(1, 1, 1, 0), true);
    Publish(SigGuid(1, 1, 1, 1), true);
    b->Update();
    EXPECT_EQ(hwA1->checkState(0), Qt::PartiallyChecked);
    EXPECT_EQ(Find(tree, {"Hardware Samples"})->checkState(0), Qt::PartiallyChecked);
    for (quint32 i = 2; i < 32; ++i)
        Publish(SigGuid(1, 1, 1, i), true);
    b->Update();
    EXPECT_EQ(Find(tree, {"Hardware Samples", "A:1 (garrit2+stim)"}), hwA1);  // in place
    EXPECT_EQ(hwA1->checkState(0), Qt::Checked);

    // A click selects what it publishes; the item keeps the user's state
    // until the instrument answers.
    QSignalSpy chosen(b.get(), &NetworkBrowser::SelectionChanged);
    QTreeWidgetItem* hwB1 = Find(tree, {"Hardware Samples", "B:1 (sorvel2+stim)"});
    Click(*b, hwB1);
    EXPECT_EQ(chosen.count(), 1);
    EXPECT_EQ(hwB1->checkState(0), Qt::Checked);
    for (const QString& text : hwB1->data(0, Qt::UserRole).toStringList())
        EXPECT_TRUE(b->SignalSet()->IsSelected(text.toUInt()));
    EXPECT_EQ(b->StreamSelections().value(NetworkBrowserItems::FirstItemGUID(hwB1)), Qt::Checked);

    // A stopped processor disables everything; running again enables it.
    SetRunning(1, false);
    b->Update();
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        EXPECT_FALSE((*it)->flags() & Qt::ItemIsEnabled) << (*it)->text(0).toStdString();
    SetRunning(1, true);
    b->Update();
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        EXPECT_TRUE((*it)->flags() & Qt::ItemIsEnabled) << (*it)->text(0).toStdString();
}

TEST_F(StreamTreeTest, FilterOneOffersPublishedSignalsAndKeepsAStoppedProcessorsChoices)
{
    auto b = StreamBrowser(Corvane::PublishedSignals);
    QTreeWidget* tree = b->StreamsTree();
    // A type of one type label lists its signals directly.
    QTreeWidgetItem* lfp = Find(tree, {"LFP"});
    ASSERT_EQ(lfp->childCount(), 192);   // the wireless companion's and A:4's 32 offered, not published
    QTreeWidgetItem* first = lfp->child(0);
    EXPECT_EQ(first->data(0, Qt::UserRole).toStringList(), QStringList{QString::number(SigGuid(1, 2, 2, 0))});
    EXPECT_EQ(first->checkState(0), Qt::Checked);
    EXPECT_TRUE(first->flags() & Qt::ItemIsEnabled);
    EXPECT_EQ(first->font(0).pointSize(), 12);
    const VexaSignalMetadata* md = b->SignalSet()->Signals().value(SigGuid(1, 2, 2, 0));
    EXPECT_EQ(first->text(0), md->mSourceLabel);
    // Unpublished signals: disabled and unchecked, under a disabled type.
    QTreeWidgetItem* hw = Find(tree, {"Hardware Samples"});
    EXPECT_FALSE(hw->flags() & Qt::ItemIsEnabled);
    EXPECT_EQ(hw->child(0)->checkState(0), Qt::Unchecked);
    EXPECT_FALSE(hw->child(0)->flags() & Qt::ItemIsEnabled);
    const int published = 4 * 96 + 5;
    EXPECT_EQ(b->SelectedSignals().size(), published);

    // The user drops two LFP signals; clicks only select.
    QSignalSpy chosen(b.get(), &NetworkBrowser::SelectionChanged);
    Click(*b, lfp->child(0));
    Click(*b, lfp->child(1));
    EXPECT_EQ(chosen.count(), 2);
    EXPECT_EQ(b->SelectedSignals().size(), published - 2);
    EXPECT_EQ(b->StreamSelections().value(SigGuid(1, 2, 2, 1)), Qt::Unchecked);
    EXPECT_EQ(b->StreamSelections().value(SigGuid(1, 2, 2, 2)), Qt::Checked);

    // The processor stops: nothing is offered, the choices wait.
    SetRunning(1, false);
    b->Update();
    EXPECT_FALSE(lfp->child(2)->flags() & Qt::ItemIsEnabled);
    EXPECT_TRUE(b->SelectedSignals().isEmpty());
    EXPECT_EQ(b->StreamSelections().value(SigGuid(1, 2, 2, 0)), Qt::Unchecked);
    EXPECT_EQ(b->StreamSelections().value(SigGuid(1, 2, 2, 2)), Qt::Checked);
    // A click elsewhere meanwhile does not forget them.
    b->SaveStrmSelections();
    EXPECT_EQ(b->StreamSelections().value(SigGuid(1, 2, 2, 2)), Qt::Checked);

    // It runs again: the choices come back.
    SetRunning(1, true);
    b->Update();
    EXPECT_EQ(lfp->child(0)->checkState(0), Qt::Unchecked);
    EXPECT_EQ(lfp->child(1)->checkState(0), Qt::Unchecked);
    EXPECT_EQ(lfp->child(2)->checkState(0), Qt::Checked);
    EXPECT_TRUE(lfp->child(2)->flags() & Qt::ItemIsEnabled);
    EXPECT_EQ(b->SelectedSignals().size(), published - 2);

    // And across a regeneration.
    b->GenerateViews();
    EXPECT_EQ(b->SelectedSignals().size(), published - 2);
    EXPECT_FALSE(b->SelectedSignals().contains(SigGuid(1, 2, 2, 0)));
}

TEST_F(StreamTreeTest, FilterOneBranchChecksOnlyItsEnabledSignals)
{
    // Two of A:1's hardware samples published: their type offers them.
    Publish(SigGuid(1, 1, 1, 0), true);
    Publish(SigGuid(1, 1, 1, 1), true);
    auto b = StreamBrowser(Corvane::PublishedSignals);
    QTreeWidgetItem* hw = Find(b->StreamsTree(), {"Hardware Samples"});
    ASSERT_TRUE(hw->flags() & Qt::ItemIsEnabled);
    EXPECT_EQ(hw->checkState(0), Qt::PartiallyChecked);
    Click(*b, hw);
    EXPECT_EQ(hw->child(0)->checkState(0), Qt::Checked);
    EXPECT_EQ(hw->child(1)->checkState(0), Qt::Checked);
    for (int i = 2; i < hw->childCount(); ++i)
        ASSERT_EQ(hw->child(i)->checkState(0), Qt::Unchecked) << i;
    const QList<quint32> selected = b->SelectedSignals();
    EXPECT_TRUE(selected.contains(SigGuid(1, 1, 1, 0)));
    EXPECT_FALSE(selected.contains(SigGuid(1, 1, 1, 2)));
}

TEST_F(StreamTreeTest, NonExpandingStreamsStopAtTheirInnermostLevel)
{
    auto b = StreamBrowser(Corvane::PublishedSignals);
    b->StreamTreeSetNonExpandingStreams({QStringLiteral("Spike"), QStringLiteral("LFP")});
    QTreeWidget* tree = b->StreamsTree();
    QTreeWidgetItem* lfp = Find(tree, {"LFP"});
    ASSERT_EQ(lfp->childCount(), 6);
    EXPECT_EQ(lfp->child(0)->childCount(), 0);
    EXPECT_EQ(b->StreamTreeItems().value(SigGuid(1, 2, 2, 0)), lfp->child(0));
    QTreeWidgetItem* spk = Find(tree, {"Spike", "A:1 (garrit2+stim)", "spk 01"});
    ASSERT_NE(spk, nullptr);
    EXPECT_EQ(spk->childCount(), 0);
    // Case counts.
    b->StreamTreeSetNonExpandingStreams({QStringLiteral("lfp")});
    EXPECT_EQ(Find(b->StreamsTree(), {"LFP"})->childCount(), 192);
}

TEST_F(StreamTreeTest, SelectionInterfaceOfTheStreamsFormat)
{
    auto b = StreamBrowser(Corvane::AllSignals);
    VexaSignalSet* set = b->SignalSet();
    const quint32 lfp0 = SigGuid(1, 2, 2, 0);
    QTreeWidgetItem* a1 = Find(b->StreamsTree(), {"LFP", "A:1 (garrit2+stim)"});
    a1->setCheckState(0, Qt::Unchecked);

    b->SetSignalSelected(lfp0, true);
    EXPECT_TRUE(set->IsSelected(lfp0));
    // One selected of the item's 32: it reads checked.
    EXPECT_EQ(a1->checkState(0), Qt::Checked);
    b->SetSignalSelected(lfp0, false);
    EXPECT_EQ(a1->checkState(0), Qt::Unchecked);

    // Listed ones on, every other one off.
    set->SetSelected(SigGuid(1, 2, 1, 5), true, true);
    b->SetSignalsSelected({lfp0, SigGuid(1, 2, 2, 1)}, true, true, false);
    EXPECT_EQ(Sorted(set->SelectedSubset()), Sorted({lfp0, SigGuid(1, 2, 2, 1)}));
    // An empty list with others: every signal takes the fourth argument.
    b->SetSignalsSelected({}, true, true, false);
    EXPECT_EQ(set->SelectedCount(), 0);

    EXPECT_TRUE(b->ContainsSignal(lfp0));
    EXPECT_FALSE(b->ContainsSignal(SigGuid(9, 9, 9, 9)));
    // Highlight all in this format is the set's.
    b->HighlightAllItems();
    EXPECT_EQ(set->HighlightCount(), set->Signals().size());
    b->UnhighlightAllItems();
    EXPECT_EQ(set->HighlightCount(), 0);
}

TEST_F(StreamTreeTest, TwoProcessorsShowEverySignalOfBoth)
{
    auto model = VexaCatalogFixture::EditableModel(QStringLiteral("full"));
    SimProcessorDef second = *model->Processor(1);
    second.id = 2;
    model->processors.push_back(second);
    Load(*model);
    ASSERT_TRUE(mCache->ProcIsRunning(2));
    auto b = StreamBrowser(Corvane::AllSignals);
    QTreeWidget* tree = b->StreamsTree();
    ASSERT_EQ(TopTexts(tree), (QStringList{"Processor[ID:1]", "Processor[ID:2]"}));
    EXPECT_EQ(b->SignalSet()->Signals().size(), 2 * kFullSignals);
    EXPECT_EQ(b->StreamTreeItems().size(), 2 * kFullSignals);
    for (int p = 0; p < 2; ++p) {
        QTreeWidgetItem* proc = tree->topLevelItem(p);
        EXPECT_EQ(ChildTexts(proc), kTypes);
        // The front-end level is the third here, in port order.
        EXPECT_EQ(ChildTexts(proc->child(4)), kLfpFrontEnds);
    }
    // One processor stops: only its items are disabled.
    SetRunning(2, false);
    b->Update();
    EXPECT_TRUE(tree->topLevelItem(0)->flags() & Qt::ItemIsEnabled);
    EXPECT_FALSE(tree->topLevelItem(1)->flags() & Qt::ItemIsEnabled);
    EXPECT_TRUE(Find(tree, {"Processor[ID:1]", "LFP", "A:1 (garrit2+stim)"})->flags() & Qt::ItemIsEnabled);
    EXPECT_FALSE(Find(tree, {"Processor[ID:2]", "LFP", "A:1 (garrit2+stim)"})->flags() & Qt::ItemIsEnabled);
}

TEST_F(StreamTreeTest, NoSignalsFoundAndDecoratedRows)
{
    mCache = std::make_unique<VexaCatalogFixture>();
    auto empty = StreamBrowser(Corvane::AllSignals);
    EXPECT_EQ(TopTexts(empty->StreamsTree()), QStringList{"No Signals Found"});
    EXPECT_EQ(empty->StreamsTree()->indentation(), 4);
    EXPECT_TRUE(empty->StreamTreeItems().isEmpty());
    empty.reset();

    Load(*sModel);
    auto b = StreamBrowser(Corvane::AllSignals);
    b->SetStreamTreeDecorated(true);
    EXPECT_EQ(b->StreamsTree()->topLevelItem(0)->sizeHint(0), QSize(200, 22));
    EXPECT_EQ(b->StreamsTree()->indentation(), 16);
}
