// The signal selection tree on the full simulator model in a catalog
// fixture, bound to a saver block on the heap: the binding's requests, the
// rows with and without a channel map (names, order, childless types,
// stopped and starting processors), and editing by click, key and context
// menu, in descriptor and old-style mode. Requests are caught on a socket
// standing in for the main program's forwarding port.
#include "CorvaneScriptedPrompt.h"
#include "SelectionTreeTestSupport.h"

#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QElapsedTimer>
#include <QSignalSpy>

#include <algorithm>
#include <atomic>
#include <thread>

using namespace TreeTest;

namespace {

// Runs a VexaSignalSelectionTree in a QTreeWidget against a SaverBlock, which plays the owner of
// the selection descriptors. The tree reads the block and asks for changes by packets that
// ForwardPortCatcher collects; the block changes only when a test writes to it, and a later Update
// shows the result in the rows. A catcher has to exist before the action whose requests are
// counted, and Quiet after Take shows that no further packet came. Trees made without a binding
// work in the old style, where a click changes the signal set instead.
const QStringList kTypes{"Analog (1k)", "Analog (30k)", "Digital Events", "Hardware Samples", "LFP", "Spike",
                         "SpkPreview", "raw"};
// Raw signals of the A:1 front end (module 2, stream 1).
quint32 Raw(quint32 i)
{
    // The arguments are processor, module, stream and signal index. With stream 2 in place of 1,
    // the same front end's LFP signals are meant, as the tests below use them.
    return SigGuid(1, 2, 1, i);
}

// Holds the widget and the block that a tree refers to. The trees are locals of the tests, so they
// are destroyed before these members.
class SelectionTree : public Fixture
{
protected:
    void SetUp() override
    {
        Fixture::SetUp();
        NewBlock();
    }
    // The owner's block selects nothing at first, so every selection the
    // rows show is one the test made.
    void NewBlock()
    {
        // The descriptors are built from the cache as it is at this moment, so a test that loads
        // another model has to call this again.
        mBlock = std::make_unique<SaverBlock>(mCache.get());
        FileSaver::SetAllSigsSelected(kTrialId, mBlock->props, false);
    }
    // Descriptors of processor 1 that list a published signal.
    int PublishingDescriptors() const
    {
        // The count comes from a signal set of its own, so it does not depend on the state of the
        // tree being tested.
        VexaSignalSet set(mCache.get(), VexaSignalSet::NoneSelected, {});
        int n = 0;
        for (VexaConfigPacket* pkt : mBlock->Packets()) {
            const QList<quint32> guids = reinterpret_cast<QsFeSignalSelectionDesc*>(&pkt->property)->Signals();
            // Adds 0 or 1, so a descriptor counts once however many published signals it lists. A
            // GUID unknown to the set yields null and does not count.
            n += std::any_of(guids.begin(), guids.end(), [&](quint32 g) {
                return set.Signals().value(g) && set.Signals().value(g)->mPublished;
            });
        }
        return n;
    }
    // Makes a tree with its first rows already built. The filter, the childless types and the
    // binding are set before Update, so that the first generation takes them into account. With
    // bind false the tree stays in old-style mode.
    std::unique_ptr<VexaSignalSelectionTree> Tree(bool bind = true)
    {
        auto tree = std::make_unique<VexaSignalSelectionTree>(mCache.get(), &mWidget, nullptr, nullptr,
                                                              QMap<QString, QVariant>());
        tree->SetEnableFilter(Corvane::PublishedSignals);
        tree->SetChildlessNodes({QStringLiteral("Digital Events")});
        if (bind)
            tree->SetSelectionProps(mBlock->Packets(), mBlock->Counter());
        tree->Update();
        return tree;
    }
    // The invisible root is the parent of all top-level rows, so paths and walks that start here
    // cover the whole widget.
    QTreeWidgetItem* Top() const { return mWidget.invisibleRootItem(); }
    // Finds the hardware row that stands for a signal, or null. The test is for containment
    // because a childless row can carry the GUIDs of several signals.
    static QTreeWidgetItem* LeafIn(const VexaSignalSelectionTree& tree, quint32 guid)
    {
        for (QTreeWidgetItem* row : tree.HwLeafItems()) {
            if (ItemGuids(row).contains(guid))
                return row;
        }
        return nullptr;
    }
    // The label is written to the channel behind each signal, so it applies to the channel's other
    // signal types as well. Every GUID passed in must exist in the loaded model, since the lookup
    // result is used without a null check.
    void LabelChannels(const QList<QPair<quint32, QString>>& labels)
    {
        VexaSignalSet set(mCache.get(), VexaSignalSet::NoneSelected, {});
        for (const auto& l : labels)
            SetChannelLabel(set.Signals().value(l.first)->mSourceGUID, l.second, true);
    }
    // The descriptors requested since the last call, each applied to the
    // block as the owner would.
    QList<QByteArray> Answer(ForwardPortCatcher& requests, int n)
    {
        const QList<QByteArray> sent = requests.Take(n);
        for (const QByteArray& pkt : sent)
            mBlock->Apply(pkt);
        return sent;
    }

    QTreeWidget mWidget;
    std::unique_ptr<SaverBlock> mBlock;
};

// ---- Binding ---------------------------------------------------------------

TEST_F(SelectionTree, BindingRequestsThePublishedSignalsOncePerDescriptor)
{
    // Published before the tree is made, so that the tree's signal set has these states when the
    // binding asks for them.
    Publish(Raw(0), true);
    Publish(Raw(3), true);
    const QList<VexaConfigPacket*> pkts = mBlock->Packets();
    ASSERT_GE(pkts.size(), 5);

    // Binding itself sends requests, so the catcher comes first. The Tree helper is not used,
    // because its Update would come between the binding and the checks.
    ForwardPortCatcher requests;
    VexaSignalSelectionTree tree(mCache.get(), &mWidget, nullptr, nullptr, {});
    tree.SetSelectionProps(pkts, mBlock->Counter());
    EXPECT_TRUE(tree.DescriptorMode());
    EXPECT_TRUE(tree.RegenFlag());
    const QList<QByteArray> sent = requests.Take(pkts.size());
    ASSERT_EQ(sent.size(), pkts.size());
    EXPECT_TRUE(requests.Quiet());
    // Distinct property ids tell one request for each descriptor from one descriptor requested
    // twice; the number of packets alone would not.
    QSet<quint16> ids;
    for (const QByteArray& pkt : sent) {
        ids.insert(PropIdOf(pkt));
        // Asserted before the bytes are indexed and cast, since a shorter packet would be read
        // past its end.
        ASSERT_EQ(pkt.size(), VexaSignalSelectionTree::DescPacketBytes);
        // Mode 1: stamped with this process's operator and application ids.
        EXPECT_EQ(quint8(pkt[1]), quint8(gOperatorID));
        EXPECT_EQ(quint8(pkt[2]), quint8(gAppID));
        for (quint32 guid : DescIn(pkt)->Signals()) {
            const VexaSignalMetadata* md = tree.SignalSet()->Signals().value(guid);
            // A descriptor may list a GUID that the signal set does not have; there is no publish
            // state to compare for it.
            if (md) {
                EXPECT_EQ(BitIn(pkt, guid), md->mPublished) << std::hex << guid;
            }
        }
    }
    EXPECT_EQ(ids.size(), pkts.size());
    // BitIn is also false for a signal that the packet does not list, so this checks that the
    // first packet covers Raw(3) as well as that its bit is set.
    EXPECT_TRUE(BitIn(sent[0], Raw(3)));
    // The block itself is the owner's: the tree wrote nothing into it.
    EXPECT_FALSE(mBlock->Bit(Raw(3)));
}

// A descriptor with a wrong type, size or processor byte is left out of the binding, and with
// nothing bound the tree is not in descriptor mode. Listing no signals is no reason to refuse one.
TEST_F(SelectionTree, OnlyWholeInUseDescriptorsBind)
{
    ForwardPortCatcher requests;
    VexaSignalSelectionTree tree(mCache.get(), &mWidget, nullptr, nullptr, {});
    tree.SetSelectionProps({});
    EXPECT_FALSE(tree.DescriptorMode());
    EXPECT_TRUE(tree.RegenFlag());

    // A copy of one packet, so that the cases can spoil a byte without touching the block.
    const QByteArray good(reinterpret_cast<const char*>(mBlock->Packets().first()),
                          VexaSignalSelectionTree::DescPacketBytes);
    struct Case
    {
        const char* name;
        // Offset from the start of the packet. Offset 16 is the byte by which SaverBlock::Packets
        // tells used descriptors from unused ones.
        int at;
        char value;
    };
    const Case refused[] = {{"another type", 13, char(0x82)},
                            {"another size byte", 0, char(132)},
                            {"a size byte past the packet", 0, char(200)},
                            {"processor 0", 16, 0}};
    for (const Case& c : refused) {
        QByteArray bad = good;
        bad[c.at] = c.value;
        tree.SetSelectionProps({reinterpret_cast<VexaConfigPacket*>(bad.data())});
        EXPECT_FALSE(tree.DescriptorMode()) << c.name;
    }
    // In use but listing nothing: bound, never sent.
    QByteArray empty = good;
    // An entry whose first GUID is 0 is an unused one. Clearing them all leaves a descriptor that
    // is in use by its processor byte but covers no signal.
    std::memset(empty.data() + kVexaPropertyOffset + int(offsetof(QsFeSignalSelectionDesc, entries)), 0,
                sizeof(QsFeSignalSelectionDesc::entries));
    tree.SetSelectionProps({reinterpret_cast<VexaConfigPacket*>(empty.data())});
    EXPECT_TRUE(tree.DescriptorMode());
    tree.Update();
    // One click on the first enabled leaf will do: no entry covers its signal, so there is no bit
    // to ask for.
    for (QTreeWidgetItem* leaf : tree.HwLeafItems()) {
        if (leaf->flags() & Qt::ItemIsEnabled) {
            Click(leaf);
            break;
        }
    }
    EXPECT_TRUE(requests.Quiet());
    // Unbinds while the buffer of empty still exists; being declared after the tree, it is
    // destroyed before it.
    tree.ClearSelectionProps();
    EXPECT_FALSE(tree.DescriptorMode());
}

// ---- Rows ------------------------------------------------------------------

TEST_F(SelectionTree, AnEmptyNetworkShowsNoInstrumentsFound)
{
    // The block was built from the previous cache, so the tree is made unbound.
    mCache = std::make_unique<VexaCatalogFixture>();
    auto tree = Tree(false);
    ASSERT_EQ(TopTexts(&mWidget), QStringList{"No Instruments Found"});
    EXPECT_EQ(mWidget.topLevelItem(0)->flags(), Qt::NoItemFlags);
    EXPECT_TRUE(tree->HwLeafItems().isEmpty());
    EXPECT_TRUE(tree->MapLeafItems().isEmpty());
    // The placeholder row counts among all items but is a leaf of neither view.
    EXPECT_EQ(tree->AllItems().size(), 1);
}

TEST_F(SelectionTree, WithoutAMapTheHardwareRowsStandAtTheTop)
{
    auto tree = Tree();
    // The types stand in code-unit order, which puts "Spike" before "SpkPreview" ('i' before 'k')
    // and the lower-case "raw" last.
    EXPECT_EQ(TopTexts(&mWidget), kTypes);
    EXPECT_EQ(tree->HwLeafItems().size(), kFullSignals);
    // Digital Events is childless: its front-end row stands for its signals.
    QTreeWidgetItem* digital = At(Top(), {"Digital Events"});
    ASSERT_NE(digital, nullptr);
    for (QTreeWidgetItem* row : Descendants(digital)) {
        EXPECT_EQ(row->childCount(), 0);
        // Looking up any GUID of the row leads back to the row itself, not to a child or another
        // row.
        for (quint32 guid : ItemGuids(row))
            EXPECT_EQ(LeafIn(*tree, guid), row);
    }
    // Leaves: one per signal, by label, the GUID as their one entry.
    QTreeWidgetItem* rawA1 = At(Top(), {"raw", "A:1 (garrit2+stim)"});
    ASSERT_NE(rawA1, nullptr);
    EXPECT_EQ(rawA1->childCount(), 32);
    EXPECT_EQ(ItemGuids(rawA1->child(0)).size(), 1);
    EXPECT_EQ(rawA1->data(0, VexaNetworkTree::EntityClassRole).toInt(), VexaSignalSelectionTree::BranchRowKind);
}

TEST_F(SelectionTree, ElectrodeNamesAreDeduplicatedAndMappedOnesComeFirst)
{
    // Labelled before the tree is made, so its first Update already finds a map and builds both
    // views.
    LabelChannels({{Raw(0), "E2 [g] [1]"},
                   {Raw(1), "E1 [g] [2]"},
                   {Raw(2), "E10"},
                   {Raw(3), "E9"},
                   {Raw(4), "G.E1 [x]"},
                   {Raw(5), "E1"}});
    auto tree = Tree();
    ASSERT_EQ(TopTexts(&mWidget), (QStringList{"Mapped Signals", "All Signals"}));
    EXPECT_EQ(ChildTexts(mWidget.topLevelItem(1)), kTypes);
    // Channels outside a group sit under "Ungrouped"; "G.E1 [x]" is the
    // electrode E1 of group G.
    QTreeWidgetItem* mapped = mWidget.topLevelItem(0);
    EXPECT_EQ(ChildTexts(mapped), (QStringList{"G", "Ungrouped"}));
    EXPECT_EQ(ChildTexts(At(mapped, {"G", "raw"})), QStringList{"E1"});
    // Mapped names by position (E2 is 1, E1 is 2), then the rest as text.
    EXPECT_EQ(ChildTexts(At(mapped, {"Ungrouped", "raw"})), (QStringList{"E2", "E1", "E1(2)", "E10", "E9"}));
    // Raw(1) and Raw(5) both come out as E1. The one with a map position keeps the plain name and
    // the other gets the number.
    EXPECT_EQ(ItemGuids(At(mapped, {"Ungrouped", "raw", "E1(2)"})), QList<quint32>{Raw(5)});
    // Six labelled channels with five signal types each give 30 leaves.
    EXPECT_EQ(tree->MapLeafItems().size(), 6 * 5);
    EXPECT_EQ(tree->HwLeafItems().size(), kFullSignals);
    // Plain text order would put "E1(2)" before "E2", so the first comparison shows the mapped
    // rule at work. In the second, text decides: '1' comes before '9', hence E10 before E9.
    EXPECT_TRUE(VexaSignalSelectionTree::MappedElectrodeLessThan("E2", "E1(2)"));
    EXPECT_TRUE(VexaSignalSelectionTree::MappedElectrodeLessThan("E10", "E9"));
}

TEST_F(SelectionTree, AStoppedProcessorsRowsAreDisabledAndItsSignalsDeselected)
{
    auto tree = Tree();
    // Created after the tree, so the requests of the binding are not among those counted here.
    ForwardPortCatcher requests;
    QTreeWidgetItem* lfp = At(Top(), {"LFP"});
    QTreeWidgetItem* raw = At(Top(), {"raw"});
    ASSERT_EQ(lfp->checkState(0), Qt::Unchecked);  // the live block does not select them yet
    const int descriptors = PublishingDescriptors();

    SetRunning(1, false);
    tree->Update();
    for (QTreeWidgetItem* row : Descendants(Top()))
        EXPECT_FALSE(IsEnabled(row)) << row->text(0).toStdString();
    EXPECT_FALSE(tree->HwLeafItems().first()->toolTip(0).isEmpty());
    // Takes up the requests that stopping may have caused, without checking them, so that the
    // count after the restart begins at zero.
    requests.Take(descriptors, 500);

    // Generated while stopped: a row that stands for its signals shows
    // their publish state.
    tree->SetChildlessNodes({QStringLiteral("Digital Events"), QStringLiteral("LFP"),
                             QStringLiteral("Hardware Samples")});
    tree->Update();
    QTreeWidgetItem* lfpA1 = At(Top(), {"LFP", "A:1 (garrit2+stim)"});
    ASSERT_EQ(lfpA1->childCount(), 0);
    EXPECT_EQ(lfpA1->checkState(0), Qt::Checked);
    EXPECT_EQ(At(Top(), {"Hardware Samples", "A:1 (garrit2+stim)"})->checkState(0), Qt::Unchecked);
    EXPECT_FALSE(IsEnabled(lfpA1));
    // Back to the first list of childless types, so that LFP has a leaf for each signal again. Row
    // pointers taken before this Update are not used any more.
    tree->SetChildlessNodes({QStringLiteral("Digital Events")});
    tree->Update();
    (void)raw;
    (void)lfp;

    // It starts: its published signals' leaves are checked and their bits
    // asked for, one request per descriptor.
    SetRunning(1, true);
    tree->Update();
    const QList<QByteArray> sent = requests.Take(descriptors);
    EXPECT_TRUE(requests.Quiet());
    QSet<quint16> ids;
    for (const QByteArray& pkt : sent)
        ids.insert(PropIdOf(pkt));
    EXPECT_EQ(ids.size(), sent.size());
    EXPECT_EQ(sent.size(), descriptors);
    const quint32 lfp0 = SigGuid(1, 2, 2, 0);
    ASSERT_TRUE(tree->SignalSet()->Signals().value(lfp0)->mPublished);
    EXPECT_TRUE(std::any_of(sent.begin(), sent.end(), [&](const QByteArray& p) { return BitIn(p, lfp0); }));
    EXPECT_EQ(LeafIn(*tree, lfp0)->checkState(0), Qt::Checked);
    EXPECT_TRUE(IsEnabled(LeafIn(*tree, lfp0)));
    const quint32 hw0 = SigGuid(1, 1, 1, 0);
    ASSERT_FALSE(tree->SignalSet()->Signals().value(hw0)->mPublished);
    // The processor runs again, but this signal is not published, so the filter keeps its leaf
    // disabled.
    EXPECT_FALSE(IsEnabled(LeafIn(*tree, hw0)));
}

TEST_F(SelectionTree, OneProcessorStoppingAndAnotherStartingInOnePass)
{
    auto model = VexaCatalogFixture::EditableModel(QStringLiteral("full"));
    AddProcessorCopy(*model, 2);
    Load(*model);
    // The block made in SetUp describes the model before the second processor was added.
    NewBlock();
    // Owns the buffers that pkts points into. Declared before the tree, it is destroyed after it.
    QList<QByteArray> clones;
    QList<VexaConfigPacket*> pkts = mBlock->Packets();
    // The block has descriptors for processor 1 alone. A clone moves each listed GUID to processor
    // 2 by its top byte, 0x01 becoming 0x02, and gets a property id 1000 higher, so that requests
    // for the two can be told apart.
    for (VexaConfigPacket* pkt : mBlock->Packets())
        clones << CloneFor(pkt, 2);
    for (QByteArray& clone : clones)
        pkts << reinterpret_cast<VexaConfigPacket*>(clone.data());

    VexaSignalSelectionTree tree(mCache.get(), &mWidget, nullptr, nullptr, {});
    tree.SetEnableFilter(Corvane::PublishedSignals);
    tree.SetSelectionProps(pkts);
    // Processor 2 is stopped before the first Update, so its rows are generated in the stopped
    // state.
    SetRunning(2, false);
    tree.Update();
    ASSERT_EQ(TopTexts(&mWidget), (QStringList{"Processor[ID:1]", "Processor[ID:2]"}));
    ForwardPortCatcher requests;
    SetRunning(1, false);
    SetRunning(2, true);
    // Both changes reach the tree in this single refresh, which has to deselect for one processor
    // and select for the other.
    tree.Update();

    const quint32 lfp1 = SigGuid(1, 2, 2, 0);
    const quint32 lfp2 = SigGuid(2, 2, 2, 0);
    for (QTreeWidgetItem* row : tree.AllItems()) {
        const QList<quint32> guids = ItemGuids(row);
        if (guids.isEmpty() || row->parent() == nullptr)
            continue;
        // The top byte of a GUID is its processor. Below the top level the first GUID speaks for
        // the whole row.
        const bool p2 = guids.first() >> 24 == 2;
        const bool anyPublished = std::any_of(guids.begin(), guids.end(), [&](quint32 g) {
            return tree.SignalSet()->Signals().value(g)->mPublished;
        });
        // Processor 1 is stopped, so none of its rows may be enabled; on processor 2 one published
        // signal is enough to enable a row.
        EXPECT_EQ(IsEnabled(row), p2 && anyPublished) << row->text(0).toStdString();
    }
    EXPECT_EQ(LeafIn(tree, lfp2)->checkState(0), Qt::Checked);
    EXPECT_EQ(LeafIn(tree, lfp1)->checkState(0), Qt::Unchecked);
    // Every descriptor of both processors once: processor 1's clear, 2's set.
    const QList<QByteArray> sent = requests.Take(2 * PublishingDescriptors());
    // PublishingDescriptors counts the block's own descriptors, which are processor 1's; the
    // clones double that number.
    EXPECT_EQ(sent.size(), 2 * PublishingDescriptors());
    EXPECT_TRUE(requests.Quiet());
    for (const QByteArray& pkt : sent) {
        if (DescIn(pkt)->processor == 1) {
            EXPECT_FALSE(BitIn(pkt, lfp1));
        } else if (DescIn(pkt)->Signals().contains(lfp2)) {
            EXPECT_TRUE(BitIn(pkt, lfp2));
        }
    }
}

// ---- Editing ---------------------------------------------------------------

TEST_F(SelectionTree, CheckingALeafSendsItsOneDescriptorAndShowsOnceApplied)
{
    auto tree = Tree();
    ForwardPortCatcher requests;
    const quint32 lfp0 = SigGuid(1, 2, 2, 0);
    QTreeWidgetItem* leaf = LeafIn(*tree, lfp0);
    // The binding asked for the published signals, but no one applied those requests, so the block
    // still selects nothing.
    ASSERT_EQ(leaf->checkState(0), Qt::Unchecked);
    const QList<quint32> selectedBefore = tree->SignalSet()->SelectedSubset();

    Click(leaf);
    const QList<QByteArray> sent = requests.Take(1);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(requests.Quiet());
    EXPECT_TRUE(BitIn(sent[0], lfp0));
    // The request is the live descriptor with one bit changed. Had it been built on the earlier,
    // unapplied request, the neighbouring signal could be set as well.
    EXPECT_FALSE(BitIn(sent[0], lfp0 + 1));
    // In descriptor mode a click leaves the selection of the signal set alone. The lists are
    // sorted because their order does not matter here.
    EXPECT_EQ(Sorted(tree->SignalSet()->SelectedSubset()), Sorted(selectedBefore));

    // Not applied yet: a refresh shows the live descriptor's state.
    tree->Update();
    EXPECT_EQ(LeafIn(*tree, lfp0)->checkState(0), Qt::Unchecked);
    // Plays the owner accepting the request: the descriptor with the same property id takes over
    // its value.
    mBlock->Apply(sent[0]);
    tree->Update();
    EXPECT_EQ(LeafIn(*tree, lfp0)->checkState(0), Qt::Checked);
    EXPECT_TRUE(tree->SelectedSignals().contains(lfp0));
}

TEST_F(SelectionTree, CheckingABranchSendsOneRequestPerFrontEnd)
{
    auto tree = Tree();
    ForwardPortCatcher requests;
    QTreeWidgetItem* lfp = At(Top(), {"LFP"});
    // The row has one child for each front end, and each front end has a descriptor of its own,
    // hence six requests below.
    ASSERT_EQ(lfp->childCount(), 6);
    Click(lfp);
    const QList<QByteArray> sent = requests.Take(6);
    EXPECT_TRUE(requests.Quiet());
    ASSERT_EQ(sent.size(), 6);
    QSet<quint16> ids;
    for (const QByteArray& pkt : sent) {
        ids.insert(PropIdOf(pkt));
        for (quint32 guid : ItemGuids(lfp)) {
            // Each packet covers only its own front end's part of the signals under the row.
            if (DescIn(pkt)->Signals().contains(guid)) {
                EXPECT_TRUE(BitIn(pkt, guid));
            }
        }
    }
    EXPECT_EQ(ids.size(), 6);
}

TEST_F(SelectionTree, OldStyleClicksSelectInTheSignalSetOnlyWhatChanges)
{
    auto tree = Tree(false);
    QSignalSpy selected(tree->SignalSet(), &VexaSignalSet::SignalsSelected);
    QSignalSpy unselected(tree->SignalSet(), &VexaSignalSet::SignalsUnselected);
    QTreeWidgetItem* lfp = At(Top(), {"LFP", "A:1 (garrit2+stim)"});
    // The last argument keeps this selection silent: the spies, already connected, still count
    // zero below.
    tree->SignalSet()->SetSelected(ItemGuids(lfp), true, false);
    tree->Update();
    ASSERT_EQ(lfp->checkState(0), Qt::Checked);
    ForwardPortCatcher requests;

    // Already selected: clicking its text changes nothing.
    emit mWidget.itemClicked(lfp, 0);
    // The signal was emitted with the row still checked, as it is after a click beside the check
    // box, so row and signal set already agree.
    EXPECT_EQ(selected.count(), 0);
    EXPECT_EQ(unselected.count(), 0);
    Click(lfp);
    // The whole row changes with one signal, however many GUIDs it carries.
    EXPECT_EQ(unselected.count(), 1);
    EXPECT_TRUE(tree->SignalSet()->SelectedSubset(ItemGuids(lfp)).isEmpty());
    Click(lfp);
    EXPECT_EQ(selected.count(), 1);
    // An unbound tree has no descriptor to request, so nothing goes out on the port.
    EXPECT_TRUE(requests.Quiet());
}

TEST_F(SelectionTree, InsertAndDeleteClickOnlyTheRowsThatChange)
{
    auto tree = Tree();
    ForwardPortCatcher requests;
    // Three enabled leaves of three front ends: unchecked, partially
    // checked, checked.
    QList<QTreeWidgetItem*> rows;
    const Qt::CheckState states[] = {Qt::Unchecked, Qt::PartiallyChecked, Qt::Checked};
    QTreeWidgetItem* lfp = At(Top(), {"LFP"});
    for (int i = 0; i < lfp->childCount() && rows.size() < 3; ++i) {
        // One leaf from each front end, so that every changed row needs a request of its own and
        // the packets can be counted as rows.
        QTreeWidgetItem* leaf = lfp->child(i)->child(0);
        if (!(leaf->flags() & Qt::ItemIsEnabled))
            continue;   // A:4's LFP is not published
        // Setting the state directly is not a click, so it sends nothing; it only prepares what
        // the keys will find.
        leaf->setCheckState(0, states[rows.size()]);
        leaf->setSelected(true);
        rows << leaf;
    }
    ASSERT_EQ(rows.size(), 3);
    QKeyEvent insert(QEvent::KeyPress, Qt::Key_Insert, Qt::NoModifier);
    tree->OnTreeEvent(&mWidget, &insert);
    // Insert acts on the unchecked row alone. The partially checked one is left as it is.
    QList<QByteArray> sent = requests.Take(1);
    EXPECT_TRUE(requests.Quiet());
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(BitIn(sent[0], ItemGuids(rows[0]).first()));

    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    tree->OnTreeEvent(&mWidget, &del);
    sent = requests.Take(3);
    // Delete acts on every row that is not unchecked: the one Insert has just checked, the partial
    // one and the checked one.
    EXPECT_EQ(sent.size(), 3);  // the first row is checked by now
    for (QTreeWidgetItem* row : rows)
        EXPECT_EQ(row->checkState(0), Qt::Unchecked);
    // Events of other objects are not the tree's.
    QWidget other;
    tree->OnTreeEvent(&other, &insert);
    EXPECT_TRUE(requests.Quiet());
}

TEST_F(SelectionTree, TheContextMenuNamesItsSignalsAndOffersWhatCanChange)
{
    LabelChannels({{Raw(0), "E2 [g] [1]"}});
    auto tree = Tree();
    Publish(Raw(0), true);
    // The signal was published after the rows were made; this refresh lets the tree take that in
    // before the menu is asked for.
    tree->Update();
    QTreeWidgetItem* one = LeafIn(*tree, Raw(0));
    ASSERT_NE(one, nullptr);
    const VexaSignalMetadata* md = tree->SignalSet()->Signals().value(Raw(0));
    // The caller owns the returned menu.
    std::unique_ptr<QMenu> menu(tree->ContextMenu({one}));
    QStringList texts;
    for (QAction* a : menu->actions())
        if (!a->isSeparator())
            texts << a->text();
    EXPECT_EQ(texts, (QStringList{md->mChannelLabel + "/" + md->mSignalLabel, "Remove Line", "Add Line"}));
    // The first entry is a title and cannot be chosen.
    EXPECT_FALSE(menu->actions().first()->isEnabled());

    // Five signals over three rows, one of them checked: titled by the
    // count, both entries offered.
    QTreeWidgetItem* lfpA1 = At(Top(), {"All Signals", "LFP", "A:1 (garrit2+stim)"});
    QList<QTreeWidgetItem*> rows{lfpA1->child(0), lfpA1->child(1), lfpA1->child(2)};
    rows[0]->setData(0, VexaNetworkTree::GuidRole,
                     QStringList{QString::number(SigGuid(1, 2, 2, 0)), QString::number(SigGuid(1, 2, 2, 3)),
                                 QString::number(SigGuid(1, 2, 2, 4))});
    // Only the row's own state is changed, not the block, and it is this state that decides what
    // the menu offers.
    rows[1]->setCheckState(0, Qt::Checked);
    CorvaneScriptedPrompt prompt;
    // Has to be in force before the event is sent, because the menu is opened and answered inside
    // OnTreeEvent.
    CorvaneScriptedPrompt::Scope scope(&prompt);
    mWidget.clearSelection();
    for (QTreeWidgetItem* row : rows)
        row->setSelected(true);
    ForwardPortCatcher requests;
    prompt.AnswerMenu(QStringLiteral("Remove Lines"));
    QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(1, 1), QPoint(1, 1));
    // Qt delivers a scroll area's context menu events to its viewport, whereas the key events
    // above belong to the widget itself.
    tree->OnTreeEvent(mWidget.viewport(), &event);
    ASSERT_EQ(prompt.Count(), 1);
    const CorvaneScriptedPrompt::Question q = prompt.Last();
    // The count is of signals, not rows: the first row was given three GUIDs and the other two
    // have one each, so 3 + 1 + 1 = 5.
    EXPECT_EQ(q.entries, (QStringList{"Selected Signals (5)", "Remove Lines", "Add Lines"}));
    EXPECT_EQ(q.entriesEnabled, (QList<bool>{false, true, true}));
    EXPECT_EQ(q.text, "Remove Lines");
    // Only the checked row was clicked.
    EXPECT_EQ(requests.Take(1).size(), 1);
    EXPECT_TRUE(requests.Quiet());
    EXPECT_EQ(rows[1]->checkState(0), Qt::Unchecked);

    // Every row checked: nothing to add.
    for (QTreeWidgetItem* row : rows)
        row->setCheckState(0, Qt::Checked);
    menu.reset(tree->ContextMenu(rows));
    EXPECT_FALSE(menu->actions().last()->isEnabled());
    // The title is at index 0 and a separator at 1, so index 2 is the entry for removing.
    EXPECT_TRUE(menu->actions().at(2)->isEnabled());
}

TEST_F(SelectionTree, SelectingAnElectrodeSelectsItsHardwareRow)
{
    LabelChannels({{Raw(0), "E2 [g] [1]"}, {Raw(1), "E1 [g] [2]"}});
    auto tree = Tree();
    // More than one row must be selectable, because the electrode and its hardware row are
    // selected together.
    mWidget.setSelectionMode(QAbstractItemView::ExtendedSelection);
    int calls = 0;
    // The handler selects the partner row, which raises this same signal again from within the
    // handler. It therefore has to ignore the nested call, or the two views would keep answering
    // each other.
    QObject::connect(&mWidget, &QTreeWidget::itemSelectionChanged, [&] {
        ++calls;
        tree->OnItmSelectionChanged();
    });
    QTreeWidgetItem* e1 = At(Top(), {"Mapped Signals", "Ungrouped", "raw", "E1"});
    ASSERT_NE(e1, nullptr);
    mWidget.setCurrentItem(e1);
    EXPECT_TRUE(LeafIn(*tree, Raw(1))->isSelected());
    EXPECT_FALSE(LeafIn(*tree, Raw(0))->isSelected());
    EXPECT_TRUE(tree->SignalSet()->Signals().value(Raw(1))->mHighlighted);
    EXPECT_FALSE(tree->SignalSet()->Signals().value(Raw(0))->mHighlighted);
    // The hardware row's selection came back as a change of its own, which
    // found the handler busy.
    EXPECT_GE(calls, 2);

    // And back: selecting the hardware row of the other signal.
    mWidget.setCurrentItem(LeafIn(*tree, Raw(0)));
    EXPECT_TRUE(At(Top(), {"Mapped Signals", "Ungrouped", "raw", "E2"})->isSelected());
    // Setting a new current item replaced the old selection, so the highlight of the previous
    // signal has to go as well.
    EXPECT_FALSE(tree->SignalSet()->Signals().value(Raw(1))->mHighlighted);
}

// A writer rewrites a descriptor over and over under the block's counter,
// every entry's mask all zeros or all ones, while the tree copies and
// clicks: no request carries a descriptor that mixes the two.
TEST_F(SelectionTree, ClicksDuringAStormOfWritesNeverSendATornDescriptor)
{
    auto tree = Tree();
    const quint32 lfp0 = SigGuid(1, 2, 2, 0);
    QTreeWidgetItem* leaf = LeafIn(*tree, lfp0);
    VexaConfigPacket* live = nullptr;
    for (VexaConfigPacket* pkt : mBlock->Packets()) {
        if (reinterpret_cast<QsFeSignalSelectionDesc*>(&pkt->property)->Signals().contains(lfp0))
            live = pkt;
    }
    ASSERT_NE(live, nullptr);
    auto* desc = reinterpret_cast<QsFeSignalSelectionDesc*>(&live->property);
    int used = 0;
    // The used entries stand at the front; the first one whose GUID is 0 ends them.
    while (used < 32 && desc->entries[used].first != 0)
        ++used;
    // With one entry for the clicked signal and one as the reference, a third is needed before two
    // unclicked masks can disagree.
    ASSERT_GE(used, 3);
    ForwardPortCatcher requests;

    std::atomic<bool> stop{false};
    // No ASSERT may stand between here and the join: it would return from the test with the thread
    // still joinable, and its destructor would then end the program.
    std::thread writer([&] {
        for (quint32 round = 0; !stop.load(); ++round) {
            mBlock->Change([&] {
                for (int i = 0; i < used; ++i) {
                    // Odd rounds write all ones, even rounds all zeros. Each mask is stored
                    // atomically, so only the mixture of different entries is in question, and the
                    // order between entries is left to the block's counter.
                    __atomic_store_n(&desc->entries[i].mask, round & 1 ? 0xFFFFFFFFu : 0u, __ATOMIC_RELAXED);
                    // Stretches the time between two masks so that copies are likely to fall in
                    // the middle of a write. The fence keeps the compiler from dropping the empty
                    // loop.
                    for (int spin = 0; spin < 200; ++spin)
                        std::atomic_signal_fence(std::memory_order_seq_cst);
                }
            });
            std::this_thread::yield();
        }
    });
    QList<QByteArray> sent;
    QElapsedTimer timer;
    timer.start();
    // Bounded by clicks and by time, since a click whose copy fails sends nothing and makes Take
    // wait out its 50 ms.
    for (int click = 0; click < 200 && timer.elapsed() < 5000; ++click) {
        Click(leaf);
        sent << requests.Take(1, 50);
    }
    stop = true;
    writer.join();
    // Collects late packets, after the writer has ended and no new click can add any.
    sent << requests.Take(1000, 200);
    ASSERT_FALSE(sent.isEmpty());
    int bit = 0;
    const int clicked = DescIn(sent.first())->CoveringEntry(lfp0, &bit);
    for (const QByteArray& pkt : sent) {
        const QsFeSignalSelectionDesc* d = DescIn(pkt);
        // The clicked bit aside, every mask is the same one of the two.
        const quint32 other = d->entries[clicked == 0 ? 1 : 0].mask;
        EXPECT_TRUE(other == 0u || other == 0xFFFFFFFFu) << std::hex << other;
        for (int i = 0; i < used; ++i) {
            // Takes the clicked bit out of the comparison, as the click changes it on purpose. For
            // bit 5 the mask is 0xFFFFFFDF; all other entries are compared in full.
            const quint32 keep = i == clicked ? ~(1u << bit) : 0xFFFFFFFFu;
            EXPECT_EQ(d->entries[i].mask & keep, other & keep) << "torn at entry " << i;
        }
    }
}

TEST_F(SelectionTree, LooksFinished)
{
    // The labels give the picture a map view next to the hardware view.
    LabelChannels({{Raw(0), "E2 [g] [1]"}, {Raw(1), "E1 [g] [2]"}, {Raw(2), "E3 [g] [3]"}});
    mWidget.resize(380, 620);
    mWidget.setHeaderHidden(true);
    mWidget.setIconSize(QSize(40, 40));
    auto tree = Tree();
    Click(LeafIn(*tree, SigGuid(1, 2, 2, 0)));
    for (QTreeWidgetItem* row : tree->AllItems()) {
        if (row->text(0) == "Ungrouped" || row->text(0) == "raw" || row->text(0) == "LFP")
            row->setExpanded(true);
    }
    SetRunning(1, true);
    mWidget.show();
    // The test has no expectations of its own; its result is the picture.
    Screenshot(&mWidget, QStringLiteral("signal-selection-tree"));
}

// An odd counter marks a write in progress. While it lasts the tree cannot get a consistent copy,
// and a click then has to send nothing instead of half-written masks.
TEST_F(SelectionTree, ACopyThatCannotBeTakenConsistentlyIsNeverSent)
{
    auto tree = Tree();
    ForwardPortCatcher requests;
    requests.Take(PublishingDescriptors(), 500);
    const quint32 lfp0 = SigGuid(1, 2, 2, 0);
    // The owner stopped in the middle of a write: the counter stays odd.
    quint32* counter = FileSaver::CounterOf(mBlock->Desc());
    __atomic_fetch_add(counter, 1u, __ATOMIC_RELEASE);
    Click(LeafIn(*tree, lfp0));
    EXPECT_TRUE(requests.Quiet());
    // The failure is also reported to the caller, as false.
    EXPECT_FALSE(tree->UpdateSelectionPktCopies());
    // The write ends: the next click goes out whole.
    __atomic_fetch_add(counter, 1u, __ATOMIC_RELEASE);
    // The failed click may have left the row checked. The refresh puts it back to the live,
    // unselected state, so that the next click checks it again and the request carries a set bit.
    tree->Update();
    Click(LeafIn(*tree, lfp0));
    const QList<QByteArray> sent = requests.Take(1);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_TRUE(BitIn(sent[0], lfp0));
}

// Unlike the stop of a processor, which deselects its signals, switching the tree off changes only
// the rows' enabled flags and must not reach the owner's selection.
TEST_F(SelectionTree, SwitchingTheTreeOffAndOnRewritesNoSelection)
{
    auto tree = Tree();
    ForwardPortCatcher requests;
    // Clears away anything already under way, so that the final Quiet speaks for the switching
    // alone.
    requests.Take(PublishingDescriptors(), 500);
    tree->SetEnabled(false);
    tree->Update();
    // A second refresh, here and after switching on again, catches a request that would come only
    // when the state is seen unchanged.
    tree->Update();
    for (QTreeWidgetItem* row : Descendants(Top()))
        EXPECT_FALSE(IsEnabled(row)) << row->text(0).toStdString();
    tree->SetEnabled(true);
    tree->Update();
    tree->Update();
    EXPECT_TRUE(IsEnabled(LeafIn(*tree, SigGuid(1, 2, 2, 0))));
    EXPECT_TRUE(requests.Quiet());
}

} // namespace
