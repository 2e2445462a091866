// Signal trees over the full model: a tree by processor label, then
// front-end class, then channel-map group, with its check and publish
// states; signals without a group, unpublished and excluded signals; and
// the tree's ownership.
#include "SignalSetTestSupport.h"

#include "VexaSignalTreeNode.h"

#include <QPointer>

#include <memory>

namespace {

const QString kProc = QStringLiteral("Processor Label");
const QString kGroup = QStringLiteral("Channel Map Group");

} // namespace

TEST_F(SignalSetTest, TreeByProcessorThenChannelMapGroup)
{
    // Channels 1-4 of the first front end form probe_08, 5-6 probe_09;
    // channel 7 is mapped without a group.
    for (int i = 0; i < 4; ++i)
        SetUserLabel(1, i, QStringLiteral("probe_08.%1").arg(i + 1));
    SetUserLabel(1, 4, QStringLiteral("probe_09.1"));
    SetUserLabel(1, 5, QStringLiteral("probe_09.2"));
    SetUserLabel(1, 6, QStringLiteral("E7"));
    VexaSignalSet set(mCache.get(), VexaSignalSet::NoneSelected, {});
    // probe_08: all of elec1's signals selected and some of elec2's;
    // probe_09 nothing.
    for (VexaSignalMetadata* md : set.SignalsFromSource(Guid(1, 1, Id(1, QStringLiteral("phys[0]")))))
        md->mSelected = true;
    set.SelectSignal(SigGuid(1, 2, 1, 1));

    std::unique_ptr<VexaSignalTreeNode> root(set.SignalTree({kProc, kGroup}, 0, true));
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(root->mLabel, kProc);
    EXPECT_EQ(root->mSignals.size(), kFullModelSignals);
    ASSERT_EQ(root->mChildren.keys(), QStringList{QStringLiteral("Processor[ID:1]")});
    VexaSignalTreeNode* proc = root->mChildren.value(QStringLiteral("Processor[ID:1]"));
    EXPECT_EQ(proc->mLabel, kGroup);
    // Signals without a group left the processor's node when it split.
    EXPECT_EQ(proc->mSignals.size(), 7 * 5);
    QStringList groups = proc->mChildren.keys();
    groups.sort();
    EXPECT_EQ(groups, (QStringList{"Ungrouped", "probe_08", "probe_09"}));

    struct Row
    {
        const char* group;
        int signalCount;
        int checkState;
        int publishState;
    };
    // Per channel: the front-end sample (unpublished), raw, LFP, spike
    // (published) and preview (unpublished).
    const Row rows[] = {
        {"probe_08", 20, 1, 1},
        {"probe_09", 10, 0, 1},
        {"Ungrouped", 5, 0, 1},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.group);
        const VexaSignalTreeNode* node = proc->mChildren.value(QString::fromLatin1(row.group));
        ASSERT_NE(node, nullptr);
        EXPECT_TRUE(node->mLabel.isEmpty());
        EXPECT_TRUE(node->mChildren.isEmpty());
        EXPECT_EQ(node->mSignals.size(), row.signalCount);
        EXPECT_EQ(node->CheckState(), row.checkState);
        EXPECT_EQ(node->PublishState(), row.publishState);
    }
    EXPECT_EQ(root->CheckState(), 1);
    EXPECT_EQ(root->PublishState(), 1);

    // Whole branches: every signal of probe_09 selected and published.
    for (const VexaSignalMetadata* md : proc->mChildren.value(QStringLiteral("probe_09"))->mSignals) {
        set.Signals().value(md->mGUID)->mSelected = true;
        set.Signals().value(md->mGUID)->mPublished = true;
    }
    const VexaSignalTreeNode* probe9 = proc->mChildren.value(QStringLiteral("probe_09"));
    EXPECT_EQ(probe9->CheckState(), 2);
    EXPECT_EQ(probe9->PublishState(), 2);
    QStringList texts = probe9->SignalGUIDStrings();
    EXPECT_EQ(texts.size(), 10);
    EXPECT_TRUE(texts.contains(QString::number(SigGuid(1, 2, 1, 4))));
}

TEST_F(SignalSetTest, TreeLevelsEmptyValuesPublicationAndExclusion)
{
    SetUserLabel(1, 0, QStringLiteral("probe_08.1"));
    VexaSignalSet set(mCache.get(), VexaSignalSet::NoneSelected, {});

    // No names: one root over everything.
    std::unique_ptr<VexaSignalTreeNode> flat(set.SignalTree({}, 0, false));
    EXPECT_TRUE(flat->mLabel.isEmpty());
    EXPECT_TRUE(flat->mChildren.isEmpty());
    EXPECT_EQ(flat->mSignals.size(), kFullModelSignals);

    // Only published signals reach the first level; they stay in the root.
    // Published: raw, LFP and spike of the processing modules, and the
    // digital inputs.
    std::unique_ptr<VexaSignalTreeNode> byClass(set.SignalTree({QStringLiteral("ModuleTypeLabel")}, 0, false));
    EXPECT_EQ(byClass->mSignals.size(), kFullModelSignals);
    QStringList classes = byClass->mChildren.keys();
    classes.sort();
    EXPECT_EQ(classes, (QStringList{"Digital Inputs", "Vuriz Processing"}));
    EXPECT_EQ(byClass->mChildren.value(QStringLiteral("Vuriz Processing"))->mSignals.size(), 4 * 96);

    // An empty value of another attribute is a key like any other.
    std::unique_ptr<VexaSignalTreeNode> byName(set.SignalTree({QStringLiteral("Channel Map Name")}, 0, true));
    EXPECT_EQ(byName->mChildren.size(), 2);
    EXPECT_EQ(byName->mChildren.value(QString())->mSignals.size(), kFullModelSignals - 5);
    EXPECT_EQ(byName->mChildren.value(QStringLiteral("1"))->mSignals.size(), 5);

    // Exclusion flags test the stream's flags as a signal was first built
    // with them: hide the analog streams, then list anew.
    for (const char* name : {"streams[0]", "streams[1]"}) {
        QByteArray stream = StoredPkt(33, Id(33, QLatin1String(name)));
        TP::Put16(stream, 14, VEXA_FLAG_HIDDEN);
        Rewrite(stream);
    }
    set.Update();
    std::unique_ptr<VexaSignalTreeNode> stale(set.SignalTree({QStringLiteral("Class")}, VEXA_FLAG_HIDDEN, true));
    EXPECT_TRUE(stale->mChildren.contains(QStringLiteral("Analog Inputs")));
    VexaSignalSet fresh(mCache.get(), VexaSignalSet::NoneSelected, {});
    std::unique_ptr<VexaSignalTreeNode> shown(
        fresh.SignalTree({QStringLiteral("Class"), QStringLiteral("Type")}, VEXA_FLAG_HIDDEN | VEXA_FLAG_INACTIVE, true));
    EXPECT_FALSE(shown->mChildren.contains(QStringLiteral("Analog Inputs")));
    const VexaSignalTreeNode* digital = shown->mChildren.value(QStringLiteral("Digital Inputs"));
    ASSERT_NE(digital, nullptr);
    EXPECT_EQ(digital->mLabel, QStringLiteral("Type"));
    EXPECT_EQ(digital->mChildren.keys(), QStringList{QStringLiteral("Digital Events")});
    std::unique_ptr<VexaSignalTreeNode> all(fresh.SignalTree({QStringLiteral("Class")}, 0, true));
    EXPECT_EQ(all->mChildren.value(QStringLiteral("Analog Inputs"))->mSignals.size(), 32);

    // A childless node counts as all checked and all published.
    VexaSignalTreeNode empty;
    EXPECT_EQ(empty.CheckState(), 2);
    EXPECT_EQ(empty.PublishState(), 2);
    EXPECT_TRUE(empty.SignalGUIDStrings().isEmpty());
}

TEST_F(SignalSetTest, DeletingATreeLeavesTheSignals)
{
    VexaSignalSet set(mCache.get(), VexaSignalSet::NoneSelected, {});
    QPointer<VexaSignalMetadata> md = set.Signals().value(SigGuid(1, 2, 1, 0));
    VexaSignalTreeNode* root = set.SignalTree({kProc, QStringLiteral("Class"), QStringLiteral("Type")}, 0, true);
    ASSERT_EQ(root->mChildren.size(), 1);
    delete root;  // the whole tree; LeakSanitizer checks the children went
    EXPECT_FALSE(md.isNull());
    EXPECT_EQ(set.Signals().size(), kFullModelSignals);
}
