// The network tree base: when an Update generates the tree anew and when it
// only refreshes it, the setters that flag a regeneration, the channel-map
// fingerprint, the electrode order and the constructors. A probe subclass
// counts the generations and refreshes.
#include "CorvaneException.h"
#include "LogCapture.h"
#include "ProbeTree.h"
#include "TreeTestSupport.h"
#include "VexaLogger.h"

#include <QPointer>
#include <QSignalSpy>

#include <functional>

using namespace TreeTest;

namespace {

// Channel labels written here form the map that the trees read from the shared cache. Tests name
// channels by their index in Channels(), not by their identifiers.
class NetworkTreeBase : public Fixture
{
protected:
    // The physical channels behind processor 1's raw signals, in order.
    const QList<quint32>& Channels()
    {
        // Kept after the first call, so an index means the same channel throughout a test,
        // whatever labels are changed in between.
        if (!mChannels.isEmpty())
            return mChannels;
        VexaSignalSet set(mCache.get(), VexaSignalSet::NoneSelected, {});
        QList<quint32> sources;
        for (const VexaSignalMetadata* md : set.Signals()) {
            // Several signals can come from the same physical channel, so each source is taken
            // once.
            if (md->mStreamLabel == QLatin1String("raw") && !sources.contains(md->mSourceGUID))
                sources.append(md->mSourceGUID);
        }
        // Sorting makes the indexes independent of the order in which the set lists its signals.
        mChannels = Sorted(sources);
        return mChannels;
    }
    // Labels read "name [group] [position]"; an empty label takes the channel out of the map.
    void Label(int channel, const QString& label) { SetChannelLabel(Channels().at(channel), label, true); }
    void LoadMap()
    {
        // Two labels of equal form and one with two different letters: the regeneration cases swap
        // the first two and reverse the letters of the third, changes that leave the text length
        // as it was.
        Label(0, QStringLiteral("e1 [g] [1]"));
        Label(1, QStringLiteral("e2 [g] [2]"));
        Label(2, QStringLiteral("ab [g] [3]"));
    }

    QList<quint32> mChannels;
};

// ---------------------------------------------------------------------------
// Regeneration

struct RegenCase
{
    // One change made between two Updates, with the number of generations, refreshes and
    // regeneration signals it must lead to.
    const char* name;
    bool mapBefore;  // processor 1 carries a channel map before the first Update
    // A plain function pointer, so the lambdas in the table capture nothing and get the fixture
    // and tree as arguments.
    void (*act)(NetworkTreeBase& f, ProbeTree& tree);
    bool force;
    int generated;
    int updated;
    // Signals from the change and the Update after it together. A forced Update and a cleared map
    // generate the tree without one.
    int regenSignals;
};

// Makes the two label helpers public, because the lambdas in the table are not members. Their cast
// to this class holds since the test passes its own fixture object.
class Regeneration : public NetworkTreeBase, public ::testing::WithParamInterface<RegenCase>
{
public:
    using NetworkTreeBase::Label;
    using NetworkTreeBase::LoadMap;
};

// Setters given their current value lead to a refresh only, except SetChildlessNodes, which flags
// a regeneration even for an empty list. An empty height list is likewise no change. In the last
// row the refresh itself asks for a regeneration, and the same Update then generates, so both
// counts are 1.
const RegenCase kRegenCases[] = {
    {"UnchangedNetwork", false, [](NetworkTreeBase&, ProbeTree&) {}, false, 0, 1, 0},
    {"UnchangedMap", true, [](NetworkTreeBase&, ProbeTree&) {}, false, 0, 1, 0},
    {"Forced", false, [](NetworkTreeBase&, ProbeTree&) {}, true, 1, 0, 0},
    {"MapLoaded", false, [](NetworkTreeBase& f, ProbeTree&) { static_cast<Regeneration&>(f).LoadMap(); }, false,
     1, 0, 1},
    {"MapCleared", true,
     [](NetworkTreeBase& f, ProbeTree&) {
         // All three labels must go: with one left, the processor would still have a map.
         for (int i = 0; i < 3; ++i)
             static_cast<Regeneration&>(f).Label(i, QString());
     },
     false, 1, 0, 0},
    {"RenameChangingTheLength", true,
     [](NetworkTreeBase& f, ProbeTree&) { static_cast<Regeneration&>(f).Label(0, QStringLiteral("e10 [g] [1]")); },
     false, 1, 0, 1},
    {"RenameReorderingCharacters", true,
     [](NetworkTreeBase& f, ProbeTree&) { static_cast<Regeneration&>(f).Label(2, QStringLiteral("ba [g] [3]")); },
     false, 1, 0, 1},
    {"TwoLabelsSwapped", true,
     [](NetworkTreeBase& f, ProbeTree&) {
         // Afterwards the processor holds the same set of labels as before, only on other
         // channels, so the change is noticed only if the fingerprint ties each label to its
         // channel.
         static_cast<Regeneration&>(f).Label(0, QStringLiteral("e2 [g] [2]"));
         static_cast<Regeneration&>(f).Label(1, QStringLiteral("e1 [g] [1]"));
     },
     false, 1, 0, 1},
    {"SameFontSize", false, [](NetworkTreeBase&, ProbeTree& t) { t.SetBaseFontSize(13); }, false, 0, 1, 0},
    {"OtherFontSize", false, [](NetworkTreeBase&, ProbeTree& t) { t.SetBaseFontSize(11); }, false, 1, 0, 1},
    {"SameChildlessList", false, [](NetworkTreeBase&, ProbeTree& t) { t.SetChildlessNodes({}); }, false, 1, 0, 1},
    {"SameExclusionFlags", false, [](NetworkTreeBase&, ProbeTree& t) { t.SetExclusionFlags(0); }, false, 0, 1, 0},
    {"OtherExclusionFlags", false, [](NetworkTreeBase&, ProbeTree& t) { t.SetExclusionFlags(12); }, false, 1, 0, 1},
    {"EmptyItemHeights", false, [](NetworkTreeBase&, ProbeTree& t) { t.SetItemHeights({}); }, false, 0, 1, 0},
    {"OtherItemHeights", false, [](NetworkTreeBase&, ProbeTree& t) { t.SetItemHeights({26, 20}); }, false, 1, 0, 1},
    {"SameHierarchy", false,
     [](NetworkTreeBase&, ProbeTree& t) { t.SetHardwareViewHierarchy(t.HardwareViewHierarchy()); }, false, 0, 1, 0},
    {"OtherMapHierarchy", false,
     [](NetworkTreeBase&, ProbeTree& t) { t.SetChannelMapViewHierarchy({QStringLiteral("Type")}); }, false, 1, 0, 1},
    {"Disabled", false, [](NetworkTreeBase&, ProbeTree& t) { t.SetEnabled(false); }, false, 1, 0, 1},
    {"EnableFilter", false, [](NetworkTreeBase&, ProbeTree& t) { t.SetEnableFilter(Corvane::PublishedSignals); },
     false, 1, 0, 1},
    {"DigitalOutputsSeparated", false, [](NetworkTreeBase&, ProbeTree& t) { t.SetDigOutIsSeparated(true); }, false,
     1, 0, 1},
    {"ColoursChanged", false, [](NetworkTreeBase&, ProbeTree& t) { t.UpdateColors(); }, false, 1, 0, 1},
    {"RefreshAsksForIt", false, [](NetworkTreeBase&, ProbeTree& t) { t.askRegen = true; }, false, 1, 1, 1},
};

TEST_P(Regeneration, UpdateGeneratesOnlyWhenSomethingChanged)
{
    const RegenCase& c = GetParam();
    // The map has to be there before the tree's first Update, so that the change under test is
    // measured against it.
    if (c.mapBefore)
        LoadMap();
    QTreeWidget widget;
    ProbeTree tree(mCache.get(), &widget);
    tree.Update();
    ASSERT_EQ(tree.MapViewShown(), c.mapBefore);
    // The first Update's own work is not part of the case; the counts start again here, and the
    // spy is created only afterwards.
    tree.generated = tree.updated = 0;
    QSignalSpy regen(&tree, &VexaNetworkTree::NetworkTreeRegenRequired);

    c.act(*this, tree);
    EXPECT_TRUE(tree.Update(c.force));
    EXPECT_EQ(tree.generated, c.generated);
    EXPECT_EQ(tree.updated, c.updated);
    EXPECT_EQ(regen.count(), c.regenSignals);
    // Holds for every row: no request is left over once Update has returned.
    EXPECT_FALSE(tree.RegenFlag());

    // The next Update with nothing new only refreshes.
    tree.askRegen = false;
    // With askRegen still set, the last row's refresh would ask again and this Update would
    // generate too.
    tree.generated = tree.updated = 0;
    tree.Update();
    EXPECT_EQ(tree.generated, 0);
    EXPECT_EQ(tree.updated, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, Regeneration, ::testing::ValuesIn(kRegenCases),
                         [](const ::testing::TestParamInfo<RegenCase>& info) { return std::string(info.param.name); });

TEST_F(NetworkTreeBase, MapFingerprintIgnoresTheHashOrderAndIsNeverZeroWithAMap)
{
    QTreeWidget widget;
    // The tree is never updated here; the fingerprint is read from the cache at each call, so it
    // follows the labels directly.
    ProbeTree tree(mCache.get(), &widget);
    EXPECT_EQ(tree.GetMapCRC(1), 0u);
    EXPECT_EQ(tree.GetMapCRC(7), 0u);  // no such processor
    LoadMap();
    // Zero stands for no map, so a map that gave zero would look like none.
    const quint32 crc = tree.GetMapCRC(1);
    EXPECT_NE(crc, 0u);
    EXPECT_EQ(tree.GetMapCRC(1), crc);
    // The same map written in another order is the same map.
    for (int i = 0; i < 3; ++i)
        Label(i, QString());
    // Written in reverse, channel 2 first, which may leave the hash in another order with the same
    // content.
    Label(2, QStringLiteral("ab [g] [3]"));
    Label(1, QStringLiteral("e2 [g] [2]"));
    Label(0, QStringLiteral("e1 [g] [1]"));
    EXPECT_EQ(tree.GetMapCRC(1), crc);
    // A label moved to another channel is another map.
    Label(2, QString());
    // The text is the same as before but sits on channel 3 instead of 2; the fingerprint must
    // cover the channel as well.
    Label(3, QStringLiteral("ab [g] [3]"));
    EXPECT_NE(tree.GetMapCRC(1), crc);
}

TEST_F(NetworkTreeBase, SettersLogOnlyWhatTheyStore)
{
    QTreeWidget widget;
    ProbeTree tree(mCache.get(), &widget);
    // The threshold is global to the logger, so it is saved here and put back at the end for the
    // tests that follow.
    const int threshold = VexaLogger::Threshold();
    VexaLogger::SetThreshold(VexaLogger::LOG_DEBUG);
    {
        LogCapture log;
        // 13 is the default size, so nothing is stored, logged or flagged; 9 below is a real
        // change.
        tree.SetBaseFontSize(13);
        EXPECT_EQ(log.Count("Setting tree regen FLAG"), 0);
        EXPECT_FALSE(tree.RegenFlag());
        tree.SetBaseFontSize(9);
        EXPECT_TRUE(log.Has("void VexaNetworkTree::SetBaseFontSize(int)"));
        EXPECT_EQ(log.Count("Setting tree regen FLAG"), 1);
        EXPECT_TRUE(tree.RegenFlag());
        EXPECT_EQ(tree.BaseFontSize(), 9);
    }
    VexaLogger::SetThreshold(VexaLogger::LogLevel(threshold));
}

// ---------------------------------------------------------------------------
// Electrode order

struct OrderCase
{
    const char* name;
    const char* label;
    // The number in the third part of the label, which becomes the key of the index map.
    int position;  // -1: nothing entered
    const char* electrode;
};

class ElectrodeOrder : public NetworkTreeBase, public ::testing::WithParamInterface<OrderCase>
{
};

// The results fit a label split at every single blank: from three parts on, the first is the name
// and the third the position. "elec4  [front] [4]" has an empty second part, so "[front]" becomes
// the third and reads as 0, as does "[x3]". Fewer than three parts enter nothing.
const OrderCase kOrderCases[] = {
    {"NameGroupPosition", "elec7 [front] [7]", 7, "elec7"},
    {"MoreThanThreeParts", "elec9 [front] [9] spare", 9, "elec9"},
    {"TwoParts", "elec5 [5]", -1, ""},
    {"OnePart", "elec5", -1, ""},
    {"PositionNotANumber", "elec3 [front] [x3]", 0, "elec3"},
    {"DoubleBlankShiftsTheParts", "elec4  [front] [4]", 0, "elec4"},
};

TEST_P(ElectrodeOrder, LabelsGiveTheirPosition)
{
    const OrderCase& c = GetParam();
    // Labelled before the tree is made, because its constructor fills the two ordered maps.
    Label(0, QString::fromLatin1(c.label));
    QTreeWidget widget;
    ProbeTree tree(mCache.get(), &widget);
    if (c.position < 0) {
        // The maps are static, so being empty also shows that the constructor dropped entries left
        // by an earlier tree.
        EXPECT_TRUE(VexaNetworkTree::OrderedMapByIndex().isEmpty());
        EXPECT_TRUE(VexaNetworkTree::OrderedMapByName().isEmpty());
        EXPECT_FALSE(tree.BuildOrderedMapVector());
        return;
    }
    EXPECT_EQ(VexaNetworkTree::OrderedMapByIndex(), (QMap<int, QString>{{c.position, c.electrode}}));
    EXPECT_EQ(VexaNetworkTree::OrderedMapByName(), (QMap<QString, int>{{c.electrode, c.position}}));
    // The return value tells whether anything was entered: false for the one- and two-part labels
    // above.
    EXPECT_TRUE(tree.BuildOrderedMapVector());
}

INSTANTIATE_TEST_SUITE_P(Cases, ElectrodeOrder, ::testing::ValuesIn(kOrderCases),
                         [](const ::testing::TestParamInfo<OrderCase>& info) { return std::string(info.param.name); });

TEST_F(NetworkTreeBase, ElectrodeOrderIsSharedAndFollowsTheLastTreeMade)
{
    LoadMap();
    QTreeWidget widget;
    ProbeTree first(mCache.get(), &widget);
    // A QMap lists its values by key, so this is the order of positions 1, 2, 3; by name, "ab"
    // would come first.
    EXPECT_EQ(VexaNetworkTree::OrderedMapByIndex().values(), (QStringList{"e1", "e2", "ab"}));
    for (int i = 0; i < 3; ++i)
        Label(i, QString());
    // The first tree is still alive, yet its order is gone: there is one order for all trees,
    // replaced at each construction.
    ProbeTree second(mCache.get(), &widget);
    EXPECT_TRUE(VexaNetworkTree::OrderedMapByIndex().isEmpty());
}

// ---------------------------------------------------------------------------
// Construction

TEST_F(NetworkTreeBase, SignalSetIsOwnedOnlyWhenMadeByTheTree)
{
    QTreeWidget widget;
    auto own = std::make_unique<ProbeTree>(mCache.get(), &widget);
    ASSERT_TRUE(own->OwnsSignalSet());
    // A QPointer turns null when its object is destroyed, which makes the deletion visible after
    // the tree is gone.
    QPointer<VexaSignalSet> made = own->SignalSet();
    EXPECT_EQ(made->Signals().size(), kFullSignals);
    own.reset();
    EXPECT_TRUE(made.isNull());

    // This set lives on the stack, so a tree that deleted it would corrupt the test; it must still
    // list its signals after the tree is destroyed.
    VexaSignalSet given(mCache.get(), VexaSignalSet::NoneSelected, {});
    auto other = std::make_unique<ProbeTree>(mCache.get(), &widget, &given);
    EXPECT_FALSE(other->OwnsSignalSet());
    EXPECT_EQ(other->SignalSet(), &given);
    other.reset();
    EXPECT_EQ(given.Signals().size(), kFullSignals);
}

TEST_F(NetworkTreeBase, DefaultsAndClickConnection)
{
    QTreeWidget widget;
    auto* root = new QTreeWidgetItem(&widget, QStringList{"Input Signals"});
    // A tree can also be rooted at an item; it then listens to the widget that holds the item.
    ProbeTree tree(mCache.get(), root);
    EXPECT_EQ(tree.HardwareViewHierarchy(),
              (QStringList{"Processor Label", "Type", "Source FrontEnd Address", "Output Stream ID"}));
    EXPECT_EQ(tree.ChannelMapViewHierarchy(), (QStringList{"Processor Label", "Channel Map Group", "Type",
                                                           "Source FrontEnd Address", "Channel Map Name"}));
    EXPECT_EQ(tree.ItemHeights(), QList<int>{26});
    EXPECT_EQ(tree.BaseFontSize(), 13);
    EXPECT_TRUE(tree.Enabled());
    EXPECT_FALSE(tree.RegenFlag());

    // Clicks in the root item's widget reach the tree, once, also after the
    // root is set again; a widget left behind is no longer heard.
    emit widget.itemClicked(root, 0);
    EXPECT_EQ(tree.clicks, 1);
    // Setting the same root again must not add a second connection: the next click brings the
    // count to 2, not 3.
    tree.SetRoot(root);
    emit widget.itemClicked(root, 0);
    EXPECT_EQ(tree.clicks, 2);
    QTreeWidget other;
    tree.SetRoot(&other);
    // The click comes from the widget the tree has left, so the count stays at 2.
    emit widget.itemClicked(root, 0);
    EXPECT_EQ(tree.clicks, 2);
    EXPECT_EQ(tree.generated, 2);  // SetRoot generates at once
}

TEST_F(NetworkTreeBase, AnObjectRootMustBeATreeWidget)
{
    QTreeWidget widget;
    QObject notATree;
    // The casts give both list entries the type QObject*, which selects the constructor that
    // checks its root at run time. Null and an object of another class fail alike.
    for (QObject* root : {static_cast<QObject*>(&notATree), static_cast<QObject*>(nullptr)}) {
        try {
            ProbeTree tree(mCache.get(), root, nullptr);
            ADD_FAILURE() << "no exception";
        } catch (const CorvaneException& e) {
            // The exception leaves the constructor, so no tree exists in either failing case.
            EXPECT_EQ(e.Messages(), QStringList{"Invalid pRoot argument"});
        }
    }
    // The same constructor takes a real tree widget passed as a plain QObject. Construction alone
    // generates nothing, so the forced Update accounts for the single generation.
    ProbeTree tree(mCache.get(), static_cast<QObject*>(&widget), nullptr);
    tree.Update(true);
    EXPECT_EQ(tree.generated, 1);
}

} // namespace
